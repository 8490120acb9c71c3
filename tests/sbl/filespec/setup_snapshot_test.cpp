// The snapshot side of the set-up against storage-sim: long names of NFS file systems (the
// junction path in cluster mode) and the restore and connect preparation of a snapshot that
// the storage system has, with a table of contents the test hands in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/filespec/setup_world.h"

namespace {

using enginetest::messageText;
using setuptest::addNames;
using setuptest::numbers;
using setuptest::Os;
using setuptest::Record;
using setuptest::SetupOp;
using setuptest::TypedFs;
using setuptest::TypedMp;
using setuptest::Vm;

// What the table of contents the test hands in records.
struct Recorded {
    // When false, readSTOC fails with CRBL_ERROR_NOT_FOUND and hands out a null pointer.
    bool read = true;
    bool nfs = true;
    bool versionServed = true;
    // An empty string means that nothing is recorded for that layer, and the caller's type stays
    // as it was.
    std::string fsType, vmType, mpType;
    // What the preparation asked.
    int nfsQuestions = 0;
    bool versionAsked = false;
};
// Global because the table of contents is made through a plain function pointer, which cannot
// carry a test's data. SetUp resets it, so no test inherits the answers or counters of another.
Recorded g_recorded;

// Replaces the three questions the preparation asks of a table of contents with answers from
// g_recorded, so no table has to be stored with the snapshot.
class RecordedToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    // The pointer handed out refers to this object's own member and is valid only as long as the
    // object lives.
    int readSTOC(STOC_info*& stoc) override {
        stoc = g_recorded.read ? &m_STOC : nullptr;
        return g_recorded.read ? 0 : CRBL_ERROR_NOT_FOUND;
    }
    // Gives the same answer for any name, and sets versionSupported even if no version check was
    // wanted; whether one was is only noted.
    int isNfsFileSpec(const std::string&, bool& isNfs, bool checkVersion,
                      bool& versionSupported) override {
        ++g_recorded.nfsQuestions;
        // Once set the flag stays set, so a single question with a version check is seen even if
        // later ones come without.
        g_recorded.versionAsked = g_recorded.versionAsked || checkVersion;
        isNfs = g_recorded.nfs;
        versionSupported = g_recorded.versionServed;
        return 0;
    }
    int getStackTypesFromSTOC(std::string& fs, std::string& vm, std::string& mp) override {
        // The arguments go in and out: they are overwritten only where a type is recorded, so the
        // caller's defaults survive.
        if (!g_recorded.fsType.empty()) fs = g_recorded.fsType;
        if (!g_recorded.vmType.empty()) vm = g_recorded.vmType;
        if (!g_recorded.mpType.empty()) mp = g_recorded.mpType;
        return 0;
    }
};

// Has the signature of FileSpecOperation::s_makeSnapshotTOC so that it can stand in for it; the
// new object belongs to the caller.
SnapshotTOC* makeRecordedToc(Snapshot* snapshot, const std::string& qtree) {
    return new RecordedToc(snapshot, qtree);
}

class SetupSnapshotTest : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Each registry is emptied before its doubles go in, so that assistants registered earlier
        // cannot answer for a type the tests expect to be unknown.
        assttest::emptyRegistry<OsAssistant>();
        os = doubles->reg<OsAssistant, Os>();
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        assttest::emptyRegistry<FsAssistant>();
        doubles->reg<VmAssistant, Vm>("solarissvm", "svm");
        // An assistant's registered name and its type differ on purpose in these doubles: recorded
        // "OTHERFS" matches the type otherfs, yet the selection becomes the name otherflavour.
        // Recorded "SolarisNull" is found by the name solarisnull.
        doubles->reg<MpAssistant, TypedMp>("solarismpxio", "mpxio");
        doubles->reg<MpAssistant, TypedMp>("solarisnull", "none");
        doubles->reg<FsAssistant, TypedFs>("ufs", "ufs");
        doubles->reg<FsAssistant, TypedFs>("otherflavour", "otherfs");
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        onSystem([](FilerQuillon* q) { q->snapshot_create("nightly", "vol1"); });
        g_recorded = Recorded();
    }
    void TearDown() override {
        // The factory is a static member, so a replacement left in place would reach every later
        // test in the process. It is put back before anything else here can fail.
        FileSpecOperation::s_makeSnapshotTOC = saved;
        // After a skipped SetUp there may be no storage system to ask, and then no snapshot was
        // made either.
        if (storagetest::started().error.empty())
            onSystem([](FilerQuillon* q) { q->snapshot_delete("nightly", "vol1"); });
        EngineWorld::TearDown();
    }

    Os* os = nullptr;
    // Initialised when the fixture is built, before any test body can replace the factory, so it
    // holds the real one.
    SnapshotTOC* (*saved)(Snapshot*, const std::string&) = FileSpecOperation::s_makeSnapshotTOC;
};

// NFS file systems lead to their storage volume; in cluster mode through the junction path;
// an export of a storage system nobody can reach ends the walk with the lookup's failure.
TEST_F(SetupSnapshotTest, NfsFileSystemLongNames) {
    os->mount("/mnt/classic", "fs1:/vol/vol1/data");
    // Here /vol1 is a junction path, not a volume path; the volume behind it gives the long name
    // cm1:/vol/vol1:nightly, and the deeper directories drop out.
    os->mount("/mnt/cluster", "cm1:/vol1/data/deeper");
    os->mount("/mnt/nowhere", "nosuchsystem:/vol/v/data");
    struct Row {
        const char* fileSystem;
        bool ok;
        const char* longName;
    } rows[] = {
        {"/mnt/classic", true, "fs1:/vol/vol1:nightly"},
        {"/mnt/cluster", true, "cm1:/vol/vol1:nightly"},
        {"/mnt/nowhere", false, "nightly"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileSystem);
        Record record;
        record.names(CMD_ELEMENT_FS, {row.fileSystem});
        // The LUN lies in another volume on purpose. Names ending in /vol/vol1 show that the file
        // system decides, and the row with the unreachable system shows that there is no falling
        // back to the LUN.
        record.names(CMD_ELEMENT_LUN, {"fs1:/vol/other/lun0"});
        SetupOp op(SNAP_RESTORE);
        op.attach(&record.info);
        // Passed in and out, so it is set afresh for each row; on failure it must still be the
        // short name.
        std::string name = "nightly";
        const int status = op.getSnapshotLongName(&record.info, name, false);
        EXPECT_EQ(status == 0, row.ok) << status << optest::messages(op.errorReports);
        EXPECT_NE(status, 1);
        EXPECT_EQ(name, row.longName);
    }
}

// The preparation of a restore or connect once the snapshot name is whole: the snapshot must
// exist, its table of contents be read, a restore's NFS file systems pass the version check,
// and the recorded types have assistants; they then become the library's selection.
TEST_F(SetupSnapshotTest, RestoreAndConnectPreparation) {
    os->mount("/mnt/classic", "fs1:/vol/vol1/data");
    struct Row {
        const char* label;
        int cmdType;
        const char* snapshot;
        // False keeps the real factory, which finds no table of contents for this snapshot, since
        // the fixture made it directly on the storage system.
        bool recordedToc;
        Recorded recorded;
        bool migrate;
        const char* mntopts;
        int status;
        // The message numbers in the order reported; an empty list demands that there be no report
        // at all.
        std::vector<int> reports;
        // The file-system assistant selected in the library afterwards. A failed preparation must
        // leave the selection as it was, hence ufs in the rows that end in an error.
        const char* fsAfter;
        const char* mpAfter;
    };
    Recorded plain;
    Recorded oldNfs;
    oldNfs.versionServed = false;
    Recorded mixedCaseFs;
    mixedCaseFs.fsType = "OTHERFS";
    Recorded unknownFs;
    unknownFs.fsType = "zfs";
    Recorded unknownVm;
    unknownVm.vmType = "othervm";
    Recorded unknownMp;
    unknownMp.mpType = "othermp";
    Recorded nullMp;
    nullMp.mpType = "SolarisNull";
    Recorded unread;
    unread.read = false;
    // clang-format off
    const std::vector<Row> rows = {
        {"snapshot the volume does not have", SNAP_RESTORE, "fs1:/vol/vol1:gone", true, plain,
         false, nullptr, 207006, {1089}, "ufs", "solarismpxio"},
        {"a snapshot without a table of contents", SNAP_RESTORE, "fs1:/vol/vol1:nightly",
         false, plain, false, nullptr, 225006, {1067}, "ufs", "solarismpxio"},
        {"a table of contents that does not read", SNAP_CONNECT, "fs1:/vol/vol1:nightly", true,
         unread, false, nullptr, CRBL_ERROR_NOT_FOUND, {}, "ufs", "solarismpxio"},
        {"short name made whole from the file system", SNAP_RESTORE, "nightly", true, plain,
         false, nullptr, 0, {}, "ufs", "solarismpxio"},
        {"NFS version no longer served", SNAP_RESTORE, "fs1:/vol/vol1:nightly", true, oldNfs,
         false, nullptr, CRBL_ERROR_NOT_SUPPORTED, {9801}, "ufs", "solarismpxio"},
        {"NFS version not checked under mount options", SNAP_RESTORE, "fs1:/vol/vol1:nightly",
         true, oldNfs, false, "vers=3", 0, {}, "ufs", "solarismpxio"},
        {"NFS check skipped with the migrate setting", SNAP_RESTORE, "fs1:/vol/vol1:nightly",
         true, oldNfs, true, nullptr, 0, {}, "ufs", "solarismpxio"},
        {"connects are not checked for NFS", SNAP_CONNECT, "fs1:/vol/vol1:nightly", true, oldNfs,
         false, nullptr, 0, {}, "ufs", "solarismpxio"},
        {"recorded file system in other letter case", KVAPI_SNAPSHOT_RESTORE,
         "fs1:/vol/vol1:nightly", true, mixedCaseFs, false, nullptr, 0, {}, "otherflavour",
         "solarismpxio"},
        {"recorded file system without assistant", SNAP_RESTORE, "fs1:/vol/vol1:nightly", true,
         unknownFs, false, nullptr, CRBL_ERROR_FS_TYPE, {2103}, "ufs", "solarismpxio"},
        {"recorded volume manager without assistant", KVAPI_DATASET_SNAP_CONNECT,
         "fs1:/vol/vol1:nightly", true, unknownVm, false, nullptr, CRBL_ERROR_DG_TYPE, {2104},
         "ufs", "solarismpxio"},
        {"recorded multipathing without assistant", KVAPI_SNAPSHOT_CONNECT,
         "fs1:/vol/vol1:nightly", true, unknownMp, false, nullptr, CRBL_ERROR_MP_TYPE, {2105},
         "ufs", "solarismpxio"},
        {"recorded multipathing selected", SNAP_CONNECT, "fs1:/vol/vol1:nightly", true, nullMp,
         false, nullptr, 0, {}, "ufs", "solarisnull"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Repeated for each row because the selection is shared by the whole process: the row with
        // the other letter case ends on otherflavour, and the next one expects ufs again.
        assttest::everythingAvailable();
        // The copy also sets the question counters back to zero, so the checks below see this row
        // alone.
        g_recorded = row.recorded;
        FileSpecOperation::s_makeSnapshotTOC = row.recordedToc ? makeRecordedToc : saved;
        Record record;
        record.names(CMD_ELEMENT_SNAPNAME, {row.snapshot});
        // The mount of this file system is what completes the short name: nightly becomes
        // fs1:/vol/vol1:nightly by way of fs1:/vol/vol1/data.
        record.names(CMD_ELEMENT_FS, {"/mnt/classic"});
        if (row.mntopts) record.info.mntopts = record.keep(row.mntopts);
        SetupOp op(row.cmdType);
        // The record is attached without running init, so that the preparation is tested by itself
        // and its status is not mixed with the rest of the set-up.
        op.attach(&record.info);
        op.setMigrateNfsVersion(row.migrate);
        EXPECT_EQ(op.prepareSnapshotRestoreAndConnect(&record.info), row.status)
            << optest::messages(op.errorReports);
        EXPECT_EQ(numbers(op.errorReports), row.reports) << optest::messages(op.errorReports);
        EXPECT_EQ(StorageInterface::Instance().GetFSType(), row.fsAfter);
        EXPECT_EQ(StorageInterface::Instance().GetMPType(), row.mpAfter);
        // No row is a dataset command, so the table of contents must not be kept, whether the
        // preparation succeeded or failed.
        EXPECT_EQ(op.m_stoc_p, nullptr);
        // The two ways round the version check differ: the migrate setting suppresses the NFS
        // question altogether, while mount options only forbid asking it with a version check.
        if (row.migrate) {
            EXPECT_EQ(g_recorded.nfsQuestions, 0);
        }
        if (row.mntopts) {
            EXPECT_FALSE(g_recorded.versionAsked);
        }
        if (row.status == CRBL_ERROR_NOT_SUPPORTED) {
            EXPECT_EQ(messageText(op.errorReports, 9801).rfind("The version of NFS used", 0), 0u);
        }
        // The text names the type as recorded in the snapshot, zfs, for which no assistant is
        // registered.
        if (row.status == CRBL_ERROR_FS_TYPE) {
            EXPECT_EQ(messageText(op.errorReports, 2103),
                      "Unable to initialize filesystem assistant zfs as present in the snapshot\n");
        }
        SblDataBank::removeAll();
    }
}

// In NFS-only mode a restore whose table of contents records a file system that was not on
// NFS ends with the deferred status and the kept reports back; a host-file restore is marked.
TEST_F(SetupSnapshotTest, NfsOnlyRestoreOfALocalFileSystem) {
    os->mount("/mnt/classic", "fs1:/vol/vol1/data");
    FileSpecOperation::s_makeSnapshotTOC = makeRecordedToc;
    // The recorded file system was local, which in NFS-only mode leaves nothing to restore and
    // brings the deferred outcome back.
    g_recorded.nfs = false;
    Record record;
    record.names(CMD_ELEMENT_SNAPNAME, {"fs1:/vol/vol1:nightly"});
    record.names(CMD_ELEMENT_FS, {"/mnt/classic"});
    record.names(CMD_ELEMENT_FILE, {"/mnt/classic/f"});
    SetupOp op(SNAP_RESTORE);
    op.attach(&record.info);
    op.setNfsOnlyFlag(true);
    op.deferredStatus = 28;
    // Report, save and clear, in this order: the report moves to the deferred list and the current
    // list is empty. A 1877 found after the preparation can therefore only have been brought back
    // from there.
    op.reportError("???", "Operation", 28, 2, 1877, "kept aside");
    op.saveErrorReportList(op.deferredErrorReports);
    op.clearErrorReports();
    EXPECT_EQ(op.prepareSnapshotRestoreAndConnect(&record.info), 28);
    EXPECT_EQ(numbers(op.errorReports), std::vector<int>{1877});
    // The marking comes from the CMD_ELEMENT_FILE name in the record, and is made even though the
    // preparation ends with the deferred status.
    EXPECT_EQ(op.m_nfsRestoreType, "file");
}

// A web-service partial restore hands each LUN the byte ranges that name it, in request order;
// a LUN that gets none stops the set-up with 6 and no report.
TEST_F(SetupSnapshotTest, PartialRestoreRangesGoToTheirLuns) {
    makeLun("/vol/vol1/setup_r0");
    makeLun("/vol/vol1/setup_r1");
    FileSpecOperation::s_makeSnapshotTOC = makeRecordedToc;
    const std::string r0 = "fs1:/vol/vol1/setup_r0";
    const std::string r1 = "fs1:/vol/vol1/setup_r1";
    struct Row {
        const char* label;
        std::vector<cmd_range> ranges;
        int status;
        size_t r0Ranges;
    };
    // Owns the names the ranges point to. It lives outside the loop because the rows are used
    // through all its turns, while each turn's own record is gone at its end.
    Record names;
    char* n0 = names.keep(r0);
    char* n1 = names.keep(r1);
    char* other = names.keep("fs1:/vol/vol1/elsewhere");
    // In the first row r0 gets 0 to 512 and 1024 to 2048, and r1 gets 4096 to 8192. In the second
    // r1 is left without a range, and in the third the only range names neither LUN, so both fail.
    const std::vector<Row> rows = {
        {"each LUN its own", {{n0, 0, 512}, {n1, 4096, 8192}, {n0, 1024, 2048}}, 0, 2},
        {"second LUN without range", {{n0, 0, 512}}, CRBL_ERROR_NOT_FOUND, 1},
        {"ranges of a LUN not named", {{other, 0, 512}}, CRBL_ERROR_NOT_FOUND, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        record.names(CMD_ELEMENT_SNAPNAME, {"fs1:/vol/vol1:nightly"});
        record.names(CMD_ELEMENT_LUN, {r0, r1});
        record.ranges(CMD_ELEMENT_LUN, row.ranges);
        record.info.partial_restore = 1;
        SetupOp op(KVAPI_SNAPSHOT_RESTORE);
        EXPECT_EQ(op.init(&record.info), row.status) << optest::messages(op.errorReports);
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        // Both LUNs are listed even when the set-up fails over the ranges; the assertion also
        // guards the call of front below.
        ASSERT_EQ(op.m_vizizSoftPointerList.size(), 2u);
        int status = 0;
        // Acquiring the LUN by the set-up's own soft pointer yields the object that the ranges
        // were stored in, so they can be counted here.
        Viziz* lun = Viziz::acquire(&op, status, *op.m_vizizSoftPointerList.front());
        ASSERT_NE(lun, nullptr) << status;
        EXPECT_EQ(lun->m_ranges.size(), row.r0Ranges);
        // The end of the first range and the start of the last are enough to prove that request
        // order was kept.
        if (row.r0Ranges == 2) {
            EXPECT_EQ(lun->m_ranges.front().end, 512u);
            EXPECT_EQ(lun->m_ranges.back().start, 1024u);
        }
        Viziz::release(lun);
        // The test frees the soft pointers itself and then clears the list, so that the operation
        // is not left holding dangling pointers.
        for (SoftPointer* sp : op.m_vizizSoftPointerList) delete sp;
        op.m_vizizSoftPointerList.clear();
        // The LUN objects carry their ranges, so they must go before the next row, which names the
        // same two LUNs.
        SblDataBank::removeAll();
    }
}

// A dataset command keeps the snapshot's table of contents for the rest of the command.
TEST_F(SetupSnapshotTest, DatasetCommandKeepsTheTableOfContents) {
    FileSpecOperation::s_makeSnapshotTOC = makeRecordedToc;
    // The value 0 serves as the counter-check: the same connect outside a dataset keeps nothing.
    for (int dataset : {0, 1}) {
        SCOPED_TRACE(dataset);
        Record record;
        record.names(CMD_ELEMENT_SNAPNAME, {"fs1:/vol/vol1:nightly"});
        record.info.dataset_context = dataset;
        SetupOp op(SNAP_CONNECT);
        op.attach(&record.info);
        // Fatal, because the kept table of contents is only worth looking at after a preparation
        // that succeeded.
        ASSERT_EQ(op.prepareSnapshotRestoreAndConnect(&record.info), 0)
            << optest::messages(op.errorReports);
        if (dataset == 1) {
            ASSERT_NE(op.m_stoc_p, nullptr);
            EXPECT_EQ(std::string(op.m_stoc_p->getSnapshot()->getObjectName()),
                      "fs1:/vol/vol1:nightly");
        } else {
            EXPECT_EQ(op.m_stoc_p, nullptr);
        }
    }
}

// A connect's objects come from its snapshot: file-system names make no file specs here.
TEST_F(SetupSnapshotTest, ConnectMakesNoFileSpecsFromNames) {
    os->mount("/mnt/classic", "fs1:/vol/vol1/data");
    FileSpecOperation::s_makeSnapshotTOC = makeRecordedToc;
    Record record;
    record.names(CMD_ELEMENT_SNAPNAME, {"fs1:/vol/vol1:nightly"});
    record.names(CMD_ELEMENT_FS, {"/mnt/classic"});
    record.names(CMD_ELEMENT_IGROUP, {"ig1"});
    SetupOp op(SNAP_CONNECT);
    // The file system is mounted and could be resolved, so the empty lists below mean that its
    // name was passed over, not that a lookup failed. The igroup name is still taken from the
    // record.
    EXPECT_EQ(op.init(&record.info), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(op.m_fileSpecList.empty());
    EXPECT_TRUE(op.m_unresolvedNames.empty());
    EXPECT_EQ(op.m_igroupNameList, std::list<std::string>{"ig1"});
}

}  // namespace
