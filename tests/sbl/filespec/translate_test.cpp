// Translation of a command's host entities down to multipath devices, LUNs, storage directories,
// volumes and storage-system names, over the assistant and SCSI doubles and storage-sim: what
// each output holds, how unreachable devices are reported per host entity, and that a failed
// translation leaves no half-filled outputs.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "sbl/host/MetaDevice.h"
#include "tests/sbl/filespec/translate_world.h"

namespace {

using trtest::EngineOp;
using trtest::names;
using trtest::World;

#define WORLD_OR_SKIP(w)                               \
    World w;                                           \
    do {                                               \
        KV_REQUIRE(w.error); \
    } while (0)

struct Outputs {
    std::list<SoftPointer*> files, volumes;
    SoftPointerList metaDevs;
    ~Outputs() { metaDevs.clear(); }
};

// NFS mounts, raw LUN file systems and a disk group together, probing serially and in
// parallel: the directories come first (each once), then one LUN per device; one volume.
TEST(FileSpecTranslate, AllKindsToDevicesLunsVolumesAndSystemNames) {
    for (int scaleable : {0, 1}) {
        SCOPED_TRACE(scaleable ? "parallel" : "serial");
        WORLD_OR_SKIP(w);
        g_enableSlsScaleable = scaleable;
        w.mp->ports = 2;
        for (int port : {0, 1}) {
            w.node("g0", port, "lun-g0");
            w.node("g1", port, "lun-g1");
        }
        const std::list<SoftPointer*> specs = {
            w.nfsFs("/mnt/n1", "fs1:/vol/vol1/exports"), w.rawFs("/mnt/r1", "a"),
            w.nfsFs("/mnt/n2", "fs1:/vol/vol1/exports"), w.rawFs("/mnt/r2", "b"),
            w.diskGroup("dg1", {"g0", "g1"}, {"hv0"})};
        EngineOp op(SNAP_CREATE);
        EXPECT_FALSE(op.isNfsFileSpec({specs.back()}));
        EXPECT_TRUE(op.isNfsFileSpec(specs));
        Outputs out;
        ASSERT_EQ(op.translateAll(specs, out.metaDevs, out.files, out.volumes), 0) << op.reports();
        EXPECT_EQ(names(out.metaDevs),
                  "fs1:/vol/vol1/lun-a;fs1:/vol/vol1/lun-b;fs1:/vol/vol1/lun-g0;"
                  "fs1:/vol/vol1/lun-g1;");
        EXPECT_EQ(names(out.files),
                  "fs1:/vol/vol1/exports;fs1:/vol/vol1/lun-a;fs1:/vol/vol1/lun-b;"
                  "fs1:/vol/vol1/lun-g0;fs1:/vol/vol1/lun-g1;");
        EXPECT_EQ(names(out.volumes), "fs1:/vol/vol1;");
        std::list<std::string> systems;
        op.getFilerAccessNames(out.volumes, systems);
        EXPECT_EQ(systems, std::list<std::string>{"fs1"});
        EXPECT_EQ(op.reports(), "");
        // Every path was probed once, whichever way.
        EXPECT_EQ(w.scsi.inquiries(dgtest::MpDouble::path("g1", 1)), 1);
        EXPECT_EQ(w.scsi.inquiries(dgtest::MpDouble::path("a", 0)), 1);
    }
}

// Only NFS: no device is looked for; a host file in an NFS mount names the same directory
// once. Host files on local file systems contribute nothing.
TEST(FileSpecTranslate, NfsHostFilesAndNothingToTranslate) {
    WORLD_OR_SKIP(w);
    EngineOp op(SNAP_CREATE);
    struct Case {
        const char* mountPoint;
        const char* exported;
        const char* directory;
    } cases[] = {{"/mnt/n1", "fs1:/vol/vol1/", "fs1:/vol/vol1"},
                 {"/mnt/n2", "fs1:/vol/vol1/exports", "fs1:/vol/vol1/exports"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exported);
        const std::string dir = c.directory;
        SoftPointer* fs = w.nfsFs(c.mountPoint, c.exported);
        SoftPointer* file =
            w.keep(new SoftPointer("HostFile", std::string(c.mountPoint) + "/data", ""));
        Outputs out;
        ASSERT_EQ(op.translateAll({file, fs}, out.metaDevs, out.files, out.volumes), 0)
            << op.reports();
        EXPECT_TRUE(out.metaDevs.empty());
        EXPECT_EQ(names(out.files), dir + ";");
        EXPECT_EQ(names(out.volumes), "fs1:/vol/vol1;");
        EXPECT_EQ(w.scsi.totalRequests(), 0);
    }
    {
        // A host file on a LUN's file system contributes nothing, the file system its LUN.
        SoftPointer* raw = w.rawFs("/mnt/r1", "a");
        SoftPointer* file = w.keep(new SoftPointer("HostFile", "/mnt/r1/data", ""));
        EXPECT_TRUE(op.isNfsFileSpec({raw, file}));
        Outputs out;
        ASSERT_EQ(op.translateAll({file, raw}, out.metaDevs, out.files, out.volumes), 0)
            << op.reports();
        EXPECT_EQ(names(out.files), "fs1:/vol/vol1/lun-a;");
        // Alone it leaves the command without storage.
        Outputs none;
        EXPECT_EQ(op.translateAll({file}, none.metaDevs, none.files, none.volumes),
                  CRBL_ERROR_DEVICE_NOT_FOUND);
        EXPECT_EQ(op.numbers(), std::vector<int>{2008});
        op.clearErrorReports();
    }
    {
        // Nothing under the command reaches storage: a clear failure, not a crash.
        Outputs out;
        EXPECT_EQ(op.translateAll({}, out.metaDevs, out.files, out.volumes),
                  CRBL_ERROR_DEVICE_NOT_FOUND);
        EXPECT_EQ(op.reports(), "2008/11:Devices are not found or not supported\n|");
        EXPECT_TRUE(out.files.empty() && out.volumes.empty());
    }
}

// Devices that stop answering: one report per host entity naming its lost paths, the device's
// status as the result, and outputs emptied by translateAll; a path the multipath layer still
// reaches another way is no loss.
TEST(FileSpecTranslate, UnreachableDevicesAreReportedPerFileSpec) {
    const std::string lost =
        std::string("\nPlease check the LUN status on the storage system and bring the LUN ") +
        "online if necessary or add the host to the trusted hosts (options " + "trusted.hosts) ";
    struct Case {
        const char* what;
        bool https;
        bool reachableElsewhere;
        bool fails;
        const char* text;  // the 1023 text after "Devices not responding: <paths>"
    } cases[] = {
        {"http", false, false, true,
         "on the storage system or retry after changing kelvane.conf to use https for storage "
         "system communication and restarting kelvane daemon."},
        {"https", true, false, true,
         "and enable SSL on the storage system or retry after changing kelvane.conf to use http "
         "for storage system communication and restarting kelvane daemon."},
        {"alternate path", false, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WORLD_OR_SKIP(w);
        g_useHttps = c.https;
        w.mp->ports = 2;
        for (int port : {0, 1}) {
            w.node("g0", port, "lun-g0");
            w.silent("g1", port);
        }
        if (c.reachableElsewhere)
            w.mp->stillReachable = {dgtest::MpDouble::path("g1", 0),
                                    dgtest::MpDouble::path("g1", 1)};
        SoftPointer* dg = w.diskGroup("dg1", {"g0", "g1"}, {"hv0"});
        SoftPointer* fine = w.rawFs("/mnt/r1", "a");
        EngineOp op(STORAGE_DELETE);
        Outputs out;
        const int status = op.translateAll({fine, dg}, out.metaDevs, out.files, out.volumes);
        if (!c.fails) {
            EXPECT_EQ(status, 0) << op.reports();
            EXPECT_EQ(op.reports(), "");
            EXPECT_EQ(names(out.metaDevs), "fs1:/vol/vol1/lun-a;fs1:/vol/vol1/lun-g0;");
            continue;
        }
        EXPECT_NE(status, 0);
        ASSERT_EQ(op.getErrorReports().size(), 1u) << op.reports();
        const ErrorReport* r = op.getErrorReports().front();
        EXPECT_EQ(r->getMessageNumber(), 1023);
        EXPECT_EQ(r->getSeverity(), 2);
        EXPECT_EQ(r->getCode(), status);
        EXPECT_EQ(r->getMessage(),
                  "Unable to discover all LUNs in disk group dg1.\nDevices not responding: " +
                      dgtest::MpDouble::path("g1", 0) + ", " + dgtest::MpDouble::path("g1", 1) +
                      lost + c.text);
        EXPECT_TRUE(out.metaDevs.empty() && out.files.empty() && out.volumes.empty());
        // The multipath layer was asked about exactly the lost paths.
        EXPECT_EQ(w.mp->lastFailedAsked.size(), 2u);
    }
}

// translateToMetaDevices keeps what it found when it fails, and goes on past a host entity that
// does not translate; a device of another maker is named as such.
TEST(FileSpecTranslate, MetaDevicesStepFailuresAndSkips) {
    WORLD_OR_SKIP(w);
    {
        // The first cannot be translated (not mounted), the second can: success.
        SoftPointer* gone = w.keep(new SoftPointer("FileSystem", "/mnt/gone", ""));
        SoftPointer* fine = w.rawFs("/mnt/r1", "a");
        EngineOp op(SNAP_CREATE);
        std::list<SoftPointer*> mds;
        EXPECT_EQ(op.translateToMetaDevices({gone, fine}, mds), 0) << op.reports();
        EXPECT_EQ(names(mds), "fs1:/vol/vol1/lun-a;");
        SoftPointer::clearList(mds);
    }
    {
        devtest::NodeAnswer other;
        other.vendor = "OTHERCO";
        w.scsi.set(dgtest::MpDouble::path("x", 0), other);
        w.os->mounted["/mnt/x"] = {dgtest::MpDouble::path("x", 0), "ufs"};
        SoftPointer* foreign = w.keep(new SoftPointer("FileSystem", "/mnt/x", ""));
        SoftPointer* fine = w.rawFs("/mnt/r2", "b");
        EngineOp op(SNAP_CREATE);
        std::list<SoftPointer*> mds;
        const int status = op.translateToMetaDevices({foreign, fine}, mds);
        EXPECT_EQ(CRBL_SUBERROR(status), CRBL_ERROR_NOT_TESSALY_DEV) << op.reports();
        EXPECT_EQ(op.numbers(), std::vector<int>{1508});
        EXPECT_EQ(op.getErrorReports().front()->getMessage(),
                  "Unable to discover all LUNs in file system /mnt/x.\nDevice, " +
                      dgtest::MpDouble::path("x", 0) + ", is not a TESSALY LUN\n");
        EXPECT_EQ(names(mds), "fs1:/vol/vol1/lun-b;") << "kept on failure";
        SoftPointer::clearList(mds);
    }
    {
        w.mp->alternateStatus = CRBL_ERROR_SBL_DEV_ERROR;
        w.silent("y", 0);
        w.os->mounted["/mnt/y"] = {dgtest::MpDouble::path("y", 0), "ufs"};
        EngineOp op(SNAP_CREATE);
        std::list<SoftPointer*> mds;
        EXPECT_EQ(
            op.translateToMetaDevices({w.keep(new SoftPointer("FileSystem", "/mnt/y", ""))}, mds),
            CRBL_ERROR_SBL_DEV_ERROR);
        EXPECT_EQ(op.reports(), "2056/" + std::to_string(CRBL_ERROR_SBL_DEV_ERROR) +
                                    ":Internal error in Mp::checkAlternatePaths : multipath "
                                    "daemon down\n|");
        SoftPointer::clearList(mds);
        w.mp->alternateStatus = 0;
    }
}

// A disabled disk group: its own report, then the empty-list one with its status.
TEST(FileSpecTranslate, DisabledDiskGroup) {
    WORLD_OR_SKIP(w);
    SoftPointer* dg = w.diskGroup("dg1", {"g0"}, {"hv0"});
    w.vm->disabled = true;
    EngineOp op(SNAP_CREATE);
    Outputs out;
    EXPECT_EQ(op.translateAll({dg}, out.metaDevs, out.files, out.volumes), CRBL_ERROR_DG_DISABLED);
    // The disk group's own translation report, then the engine's two.
    const std::vector<int> numbers = op.numbers();
    ASSERT_GE(numbers.size(), 2u) << op.reports();
    EXPECT_EQ(std::vector<int>(numbers.end() - 2, numbers.end()), (std::vector<int>{2007, 2008}));
    const ErrorReport* first = *std::next(op.getErrorReports().rbegin());
    EXPECT_EQ(first->getObjectName(), dgtest::longDg("dg1"));
    EXPECT_EQ(first->getClassName(), "DiskGroup");
    EXPECT_EQ(op.getErrorReports().back()->getCode(), CRBL_ERROR_DG_DISABLED);
}

TEST(FileSpecTranslate, AllScsiConnectedLuns) {
    WORLD_OR_SKIP(w);
    w.mp->ports = 2;
    for (int port : {0, 1}) w.node("a", port, "lun-a");
    w.node("b", 0, "lun-b");
    {
        EngineOp op(STORAGE_SHOW);
        w.mp->all = {dgtest::MpDouble::path("a", 0), dgtest::MpDouble::path("b", 0),
                     dgtest::MpDouble::path("a", 1)};
        std::list<SoftPointer*> luns;
        ASSERT_EQ(op.getAllScsiConnectedLuns(luns), 0) << op.reports();
        EXPECT_EQ(names(luns), "fs1:/vol/vol1/lun-a;fs1:/vol/vol1/lun-b;");
        EXPECT_EQ(op.m_allHostDeviceNames.size(), 3u);
    }
    {
        EngineOp op(STORAGE_SHOW);
        op.m_allHostDeviceNames = {"stale"};
        w.mp->all.clear();
        std::list<SoftPointer*> luns;
        EXPECT_EQ(op.getAllScsiConnectedLuns(luns), 0);
        EXPECT_TRUE(luns.empty());
        EXPECT_TRUE(op.m_allHostDeviceNames.empty());
    }
    {
        EngineOp op(STORAGE_SHOW);
        w.mp->allStatus = CRBL_ERROR_SBL_DEV_ERROR;
        std::list<SoftPointer*> luns;
        EXPECT_EQ(op.getAllScsiConnectedLuns(luns), CRBL_ERROR_SBL_DEV_ERROR);
        EXPECT_EQ(op.reports(),
                  "1625/" + std::to_string(CRBL_ERROR_SBL_DEV_ERROR) +
                      ":Could not get the list of all devices: cannot list devices\n|");
    }
}

// Storage-system names by exact text, each once, in first-seen order.
TEST(FileSpecTranslate, FilerAccessNames) {
    SoftPointer a("FilerVolume", "fs1:/vol/a", "fs1"), b("FilerVolume", "fs1:/vol/b", "fs1"),
        c("FilerVolume", "fs1:/vol/c", "fs1-data"), d("FilerVolume", "fs1:/vol/d", "FS1");
    EngineOp op(SNAP_CREATE);
    std::list<std::string> out;
    op.getFilerAccessNames({&a, &b, &c, &d, &a}, out);
    EXPECT_EQ(out, (std::list<std::string>{"fs1", "fs1-data", "FS1"}));
}

}  // namespace
