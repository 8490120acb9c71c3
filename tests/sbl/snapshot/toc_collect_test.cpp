// Collection of a table from the live host objects, over the assistant and SCSI doubles of the
// translation tests and storage-sim: the cookie a file system is recorded with, the records of
// each kind of host entity, and that a failed collection leaves an empty table that cannot be
// written.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/filespec/translate_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kNotFound = 225006;

class CollectTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::SnapshotTOC;
};

// The OS double of the translation tests, answering also the mount-table entry of a
// persistent file system and the host's OS.
class Os : public trtest::Os {
  public:
    using trtest::Os::Os;
    int entryStatus = 0;
    bool entryFound = true;
    int entryQueries = 0;
    int getFileSystemMountEntryDevice(const std::string&, bool, std::string& device, bool& found,
                                      std::string& error) override {
        ++entryQueries;
        found = entryFound;
        if (entryFound) device = "/dev/dsk/c9t0d0s0";
        if (entryStatus != 0) error = "mount table unreadable";
        return entryStatus;
    }
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic_147148-26";
        release = "5.10";
        return 0;
    }
};

class Fs : public trtest::Fs {
  public:
    using trtest::Fs::Fs;
    bool supportsId = false;
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eFsSupportsId && supportsId;
        return 0;
    }
    int makeFileSystemCookie(const std::string& cookie, const std::string& device,
                             std::string& combined) override {
        combined = cookie + "@" + device;
        return 0;
    }
};

class Mp : public trtest::Mp {
  public:
    using trtest::Mp::Mp;
    bool byUuid = false;
    int capabilityQueries = 0;
    int hasCapability(MpAssistantCapability cap, bool& has, std::string&) override {
        ++capabilityQueries;
        has = cap == eMpCanSupportPersistentMountWithUUId && byUuid;
        return 0;
    }
};

class Vm : public trtest::Vm {
  public:
    using trtest::Vm::Vm;
    int getVersion(std::string& majorMinor, std::string&, std::string&, std::string&) override {
        majorMinor = "4.2";
        return 0;
    }
    int getDeviceConfigInfo(const std::string& cookie, std::string& text, std::string&) override {
        text = "config of " + cookie;
        return 0;
    }
};

class CollectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        vm = doubles.reg<VmAssistant, Vm>(calls);
        mp = doubles.reg<MpAssistant, Mp>(StorageInterface::Instance().GetMPType(), calls);
        os = doubles.reg<OsAssistant, Os>(calls);
        ufs = doubles.reg<FsAssistant, Fs>("ufs", calls);
        nfs = doubles.reg<FsAssistant, Fs>("nfs", calls);
        assttest::emptyRegistry<ClusterAssistant>();
        doubles.reg<HbaAssistant, assttest::IscsiHba>("solarisiscsi");
        op = std::make_unique<trtest::EngineOp>(SNAP_CREATE);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", "", "snapG", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (FileSystem* fs : heldFs) FileSystem::release(fs);
        if (!madeLuns.empty())
            onSystem([&](FilerQuillon* q) {
                for (const std::string& path : madeLuns) q->lun_destroy(path, true);
            });
        if (snapshot != nullptr) Snapshot::release(snapshot);
        op.reset();
        ScsiDevice::enableScsiCache();
        SblDataBank::removeAll();
        config_deinit();
    }

    template <class F>
    void onSystem(F body) {
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    void makeLun(const std::string& name) {
        const std::string path = "/vol/vol1/" + name;
        onSystem([&](FilerQuillon* q) {
            q->lun_destroy(path, true);
            ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
        });
        madeLuns.push_back(path);
    }
    // The host sees LUN "lun-<disk>" of sys1's vol1 through "/dev/rdsk/<disk>p0s2".
    void node(const std::string& disk) {
        devtest::NodeAnswer a;
        a.lunPath = "/vol/vol1/lun-" + disk;
        a.filer = "sys1";
        scsi.set(dgtest::MpDouble::path(disk, 0), a);
    }
    SoftPointer* rawFs(const std::string& mountPoint, const std::string& disk) {
        node(disk);
        os->mounted[mountPoint] = {dgtest::MpDouble::path(disk, 0), "ufs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* nfsFs(const std::string& mountPoint, const std::string& exported) {
        os->mounted[mountPoint] = {exported, "nfs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* fsOnHv(const std::string& mountPoint, const std::string& dg,
                        const std::string& hv) {
        os->mounted[mountPoint] = {dgtest::longDg(dg) + "/dsk/" + hv, "ufs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* keep(SoftPointer* sp) {
        kept.emplace_back(sp);
        return sp;
    }
    // What the command's set-up does before any table is collected: the host entities translated
    // down to their devices, LUNs and storage directories.
    void translate(const std::list<SoftPointer*>& specs) {
        std::list<SoftPointer*> files, volumes;
        SoftPointerList metaDevs;
        ASSERT_EQ(op->translateAll(specs, metaDevs, files, volumes), 0) << op->reports();
        metaDevs.clear();
        op->clearErrorReports();
    }
    FileSystem* acquireFs(const SoftPointer& sp) {
        int status = 0;
        FileSystem* fs = FileSystem::acquire(op.get(), status, sp);
        EXPECT_NE(fs, nullptr) << status << op->reports();
        if (fs != nullptr) heldFs.push_back(fs);
        return fs;
    }

    trtest::Calls calls;
    devtest::ScsiDouble scsi;
    assttest::Doubles doubles;
    Vm* vm = nullptr;
    Mp* mp = nullptr;
    Os* os = nullptr;
    Fs* ufs = nullptr;
    Fs* nfs = nullptr;
    std::unique_ptr<trtest::EngineOp> op;
    Snapshot* snapshot = nullptr;
    std::vector<HeldSoftPointer> kept;
    std::vector<FileSystem*> heldFs;
    std::vector<std::string> madeLuns;
};

// The cookie a connect finds the file system again by: combined with the mount entry for a
// persistent file system on a LUN whose multipath flavour mounts by id, its own without a
// persistent entry, none for a file system on a host volume or over NFS (whose multipath
// flavour is not asked). A persistent file system whose entry is not found keeps no cookie
// and reports 1831, yet the collection goes on.
TEST_F(CollectTest, FileSystemCookie) {
    enum Kind { kRaw, kNfs, kOnHostVolume };
    struct Case {
        const char* name;
        Kind kind;
        bool supportsId, byUuid, persistent;
        const char* fsCookie;
        int entryStatus;
        bool entryFound;
        int status;
        const char* cookie;  // null: none recorded
        std::vector<int> reports;
        int entryQueries;
    } cases[] = {
        {"persistent, combined",
         kRaw,
         true,
         true,
         true,
         "id-1",
         0,
         true,
         0,
         "id-1@/dev/dsk/c9t0d0s0",
         {},
         1},
        {"not persistent, own cookie", kRaw, true, true, false, "id-1", 0, true, 0, "id-1", {}, 0},
        {"persistent, entry not found",
         kRaw,
         true,
         true,
         true,
         "id-1",
         0,
         false,
         0,
         nullptr,
         {1831},
         1},
        {"persistent, entry query failed",
         kRaw,
         true,
         true,
         true,
         "id-1",
         6,
         false,
         6,
         nullptr,
         {1831},
         1},
        {"no cookie to record",
         kRaw,
         true,
         true,
         false,
         "",
         0,
         true,
         kNotFound,
         nullptr,
         {1736},
         0},
        {"file system without ids", kRaw, false, true, true, "id-1", 0, true, 0, "", {}, 0},
        {"multipath without ids", kRaw, true, false, true, "id-1", 0, true, 0, "", {}, 0},
        {"over NFS", kNfs, true, true, true, "id-1", 0, true, 0, "", {}, 0},
        {"on a host volume", kOnHostVolume, true, true, true, "id-1", 0, true, 0, "", {}, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string mountPoint = "/mnt/c" + std::to_string(index);
        const std::string disk = "c" + std::to_string(index++);
        SoftPointer* sp = nullptr;
        if (c.kind == kRaw) {
            sp = rawFs(mountPoint, disk);
        } else if (c.kind == kNfs) {
            sp = nfsFs(mountPoint, "sys1:/vol/vol1/qt1");
        } else {
            vm->groups["dg" + disk].disks.push_back("mplu:" + disk);
            vm->groups["dg" + disk].hostVolumes = {"hv0"};
            node(disk);
            sp = fsOnHv(mountPoint, "dg" + disk, "hv0");
        }
        FileSystem* fs = acquireFs(*sp);
        ASSERT_NE(fs, nullptr);
        bool onHostVolume = false;
        ASSERT_EQ(fs->isVolMgr(onHostVolume), 0) << op->reports();
        ASSERT_EQ(onHostVolume, c.kind == kOnHostVolume);
        fs->m_persistent = c.persistent;
        fs->m_fsCookie = c.fsCookie;
        ufs->supportsId = nfs->supportsId = c.supportsId;
        mp->byUuid = c.byUuid;
        os->entryStatus = c.entryStatus;
        os->entryFound = c.entryFound;
        os->entryQueries = 0;
        mp->capabilityQueries = 0;
        op->clearErrorReports();

        CollectTOC toc(snapshot, "");
        STOC_fsinfo record;
        EXPECT_EQ(toc.collectFileSystemInfo(fs, record), c.status);
        EXPECT_EQ(op->numbers(), c.reports) << op->reports();
        EXPECT_EQ(os->entryQueries, c.entryQueries);
        if (c.cookie == nullptr) {
            EXPECT_EQ(record.fs_cookie, nullptr);
        } else {
            EXPECT_STREQ(record.fs_cookie, c.cookie);
        }
        if (c.kind == kNfs) {
            EXPECT_EQ(mp->capabilityQueries, 0);
        }
        if (c.status == 0) {
            EXPECT_STREQ(record.fs_mntpt, mountPoint.c_str());
            EXPECT_STREQ(record.fs_type, c.kind == kNfs ? "nfs" : "ufs");
            EXPECT_EQ(record.has_mnt_entry, c.persistent);
        } else {
            // A failed collection hands out no half-filled record.
            EXPECT_EQ(record.fs_type, nullptr);
            EXPECT_EQ(record.fs_mntpt, nullptr);
        }
    }
}

// One collection of every kind: a disk group named twice (itself and through the file system
// on its host volume) with its LUNs in device order, a file system directly on a LUN, NFS
// exports at a qtree, at the volume root and below a plain directory, a LUN named directly; the
// LUNs of the volume that the snapshot does not cover are listed as inconsistent.
TEST_F(CollectTest, EveryKindOfFileSpec) {
    for (const char* lun : {"lun-a", "lun-g0", "lun-g1", "lun-r", "lun-x"}) makeLun(lun);
    {
        // The volume object met the volume before these LUNs were made.
        SoftPointer volSp("FilerVolume", "sys1:/vol/vol1", "sys1");
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(op.get(), status, volSp);
        ASSERT_NE(volume, nullptr) << status;
        EXPECT_EQ(volume->reloadVizizCache(true), 0);
        FilerVolume::release(volume);
    }
    vm->groups["dg1"].disks = {"mplu:g0", "mplu:g1"};
    vm->groups["dg1"].hostVolumes = {"hv0", "hv1"};
    node("g0");
    node("g1");
    SoftPointer* dg = keep(new SoftPointer("DiskGroup", dgtest::longDg("dg1"), vm->getName()));
    const std::list<SoftPointer*> specs = {dg,
                                           fsOnHv("/mnt/h0", "dg1", "hv0"),
                                           rawFs("/mnt/r1", "a"),
                                           nfsFs("/mnt/n1", "sys1:/vol/vol1/qt1"),
                                           nfsFs("/mnt/n2", "sys1:/vol/vol1"),
                                           nfsFs("/mnt/n3", "sys1:/vol/vol1/plain/sub")};
    onSystem([](FilerQuillon* q) {
        q->file_create_directory("/vol/vol1/plain", "0755");
        q->file_create_directory("/vol/vol1/plain/sub", "0755");
    });
    ufs->supportsId = true;

    SoftPointer* raw = keep(new SoftPointer("Viziz", "sys1:/vol/vol1/lun-r", "sys1"));
    {
        int status = 0;
        Viziz* lun = Viziz::acquire(op.get(), status, *raw);
        ASSERT_NE(lun, nullptr) << status;
        lun->m_givenName = "lun-r";
        Viziz::release(lun);
    }
    std::list<SoftPointer*> snapLuns;
    for (const char* name : {"lun-a", "lun-g1", "lun-g0", "lun-r"})
        snapLuns.push_back(
            keep(new SoftPointer("Viziz", std::string("sys1:/vol/vol1/") + name, "sys1")));
    // A LUN of the volume that the command reaches but does not name directly adds no record.
    std::list<SoftPointer*> rawLuns = {raw, snapLuns.front()};
    translate(specs);

    CollectTOC toc(snapshot, "");
    ASSERT_EQ(toc.collectSTOCInfo(specs, rawLuns, snapLuns), 0) << op->reports();
    EXPECT_TRUE(toc.isStocDataCollected());
    const STOC_info& s = toc.getSTOC();
    EXPECT_STREQ(s.stoc_version, "1.7");
    EXPECT_STREQ(s.host_os_name, "SunOS");
    EXPECT_STREQ(s.host_os_release, "5.10");
    EXPECT_STREQ(s.snap_name, "snapG");
    EXPECT_STREQ(s.snap_filervol_name, "sys1:/vol/vol1");
    EXPECT_STREQ(s.twinvol_type, "");
    EXPECT_EQ(s.snap_id, nullptr);
    EXPECT_STREQ(s.inconsistent_luns, "sys1:/vol/vol1/lun-x,");
    ASSERT_NE(s.snap_date, nullptr);
    EXPECT_EQ(std::string(s.snap_date).find('\n'), std::string::npos);

    ASSERT_EQ(stocCount(s.dg_info), 1u);
    const STOC_dginfo* d = s.dg_info;
    EXPECT_STREQ(d->dg_name, "dg1");
    EXPECT_STREQ(d->vm_name, vm->getName().c_str());
    EXPECT_STREQ(d->vm_version, "4.2");
    EXPECT_STREQ(d->dg_type, "dedicated");
    EXPECT_STREQ(d->lun_list, "/vol/vol1/lun-g0,/vol/vol1/lun-g1");
    ASSERT_EQ(stocCount(d->lun_info), 2u);
    EXPECT_STREQ(d->lun_info->lun_name, "lun-g0");
    EXPECT_STREQ(d->lun_info->filer_name, "sys1");
    EXPECT_STREQ(d->lun_info->filervol_name, "/vol/vol1");
    EXPECT_STREQ(d->lun_info->path_list, dgtest::MpDouble::path("g0", 0).c_str());
    EXPECT_STREQ(d->lun_info->device_config, "config of mplu:g0");
    EXPECT_STREQ(d->lun_info->data_size, "0");
    ASSERT_EQ(stocCount(d->hv_info), 2u);
    EXPECT_STREQ(d->hv_info->hv_name, "hv0");
    EXPECT_STREQ(d->hv_info->fs_info.fs_mntpt, "/mnt/h0");
    EXPECT_STREQ(d->hv_info->fs_info.fs_cookie, "");
    // A host volume without a file system is recorded by its name alone.
    EXPECT_STREQ(d->hv_info->next->hv_name, "hv1");
    EXPECT_EQ(d->hv_info->next->fs_info.fs_mntpt, nullptr);

    ASSERT_EQ(stocCount(s.basedevice_info), 2u);
    const STOC_basedeviceinfo* b = s.basedevice_info;
    ASSERT_NE(b->fsinfo, nullptr);
    EXPECT_EQ(b->partition_info, nullptr);
    EXPECT_STREQ(b->fsinfo->fs_mntpt, "/mnt/r1");
    EXPECT_STREQ(b->lun_info->lun_name, "lun-a");
    const STOC_basedeviceinfo* r = b->next;
    EXPECT_EQ(r->fsinfo, nullptr);
    EXPECT_EQ(r->partition_info, nullptr);
    ASSERT_NE(r->lun_info, nullptr);
    EXPECT_STREQ(r->lun_info->lun_name, "lun-r");
    EXPECT_STREQ(r->lun_info->path_list, "");
    EXPECT_STREQ(r->lun_info->mptype, "");
    EXPECT_EQ(r->lun_info->device_config, nullptr);
    EXPECT_FALSE(r->lun_info->lun_serial_number == nullptr);

    ASSERT_EQ(stocCount(s.nfs_info), 3u);
    const STOC_nfsinfo* n = s.nfs_info;
    EXPECT_STREQ(n->filerdir_name, "sys1:/vol/vol1/qt1");
    ASSERT_EQ(stocCount(n->qtree_info), 1u);
    EXPECT_STREQ(n->qtree_info->qtree_name, "qt1");
    EXPECT_STREQ(n->fsinfo->fs_type, "nfs");
    EXPECT_STREQ(n->next->filerdir_name, "sys1:/vol/vol1");
    ASSERT_EQ(stocCount(n->next->qtree_info), 1u);
    EXPECT_STREQ(n->next->qtree_info->qtree_name, "qt1");
    // An export below a plain directory of the volume root lies in no qtree.
    EXPECT_STREQ(n->next->next->filerdir_name, "sys1:/vol/vol1/plain/sub");
    EXPECT_EQ(n->next->next->qtree_info, nullptr);
    onSystem([](FilerQuillon* q) {
        q->file_delete_dir("/vol/vol1/plain/sub", false);
        q->file_delete_dir("/vol/vol1/plain", false);
    });
}

// A collection failing in its NFS step leaves an empty table, not marked collected, that the
// writer refuses: nothing reaches the volume.
TEST_F(CollectTest, FailedCollectionLeavesAnEmptyTable) {
    makeLun("lun-a");
    const std::list<SoftPointer*> specs = {rawFs("/mnt/r1", "a"),
                                           nfsFs("/mnt/n1", "sys1:/vol/vol1/qt1")};
    translate(specs);
    // The NFS file system's type has no assistant any more.
    assttest::emptyRegistry<FsAssistant>();
    ufs = doubles.reg<FsAssistant, Fs>("ufs", calls);
    CollectTOC toc(snapshot, "");
    EXPECT_NE(toc.collectSTOCInfo(specs, {}, {}), 0);
    EXPECT_EQ(op->numbers(), std::vector<int>{1755}) << op->reports();
    EXPECT_FALSE(toc.isStocDataCollected());
    const STOC_info& s = toc.getSTOC();
    EXPECT_EQ(s.stoc_version, nullptr);
    EXPECT_EQ(s.dg_info, nullptr);
    EXPECT_EQ(s.basedevice_info, nullptr);
    EXPECT_EQ(s.nfs_info, nullptr);
    EXPECT_EQ(toc.createSTOC(true), 225256);
}

// A file system on a LUN of several partitions cannot be recorded: 1734, and the table stays
// empty.
TEST_F(CollectTest, FileSystemOnSeveralPartitions) {
    makeLun("lun-a");
    const std::list<SoftPointer*> specs = {rawFs("/mnt/r1", "a")};
    translate(specs);
    testpoint_arm("SnapshotTOC", "numOfPartitions", 2);
    CollectTOC toc(snapshot, "");
    const int status = toc.collectSTOCInfo(specs, {}, {});
    testpoint_disarm_all();
    EXPECT_EQ(status, 225008);
    EXPECT_EQ(op->numbers(), std::vector<int>{1734}) << op->reports();
    EXPECT_FALSE(toc.isStocDataCollected());
    EXPECT_EQ(toc.getSTOC().basedevice_info, nullptr);
}

}  // namespace
