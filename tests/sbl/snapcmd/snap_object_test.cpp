// The snapshot command object: the volume-manager lock around snap connect, the refusals of the
// commands it does not run, the dataset forwarders (one dataset operation per command, the
// reports of the failing slots), and what deinit and the destructor give back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

class ObjectOp : public SnapOperation {
  public:
    explicit ObjectOp(int type) : SnapOperation(type) {}
    ~ObjectOp() override {
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    void setRootCaller() {
        uid = 0;
        gid = 0;
        userName = "root";
    }
};

std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

// The volume-manager lock is taken only with parallel operations on and a volume manager that
// fabricates disk groups; a host without a volume manager connects unlocked and keeps no report
// of the look-up; a failed capability query stops the connect with report 2641.
TEST(SnapObject, VolumeManagerLockAroundConnect) {
    struct Row {
        const char* label;
        int parallel;
        bool vmRegistered;
        bool fabricates;
        int capabilityStatus;
        int status;
        bool held;
        std::vector<int> reports;
    } rows[] = {
        {"parallel operations off", 0, true, true, 0, 0, false, {}},
        {"no volume manager", 2, false, false, 0, 0, false, {}},
        {"cannot fabricate disk groups", 2, true, false, 0, 0, false, {}},
        {"fabricates, lock setting other than 1", 2, true, true, 0, 0, true, {}},
        {"capability query fails",
         2,
         true,
         true,
         CRBL_ERROR_VOLUME_MGR_ERROR,
         CRBL_ERROR_VOLUME_MGR_ERROR,
         false,
         {2641}},
    };
    const int saved = g_enableParallelOps;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        assttest::Doubles doubles;
        assttest::emptyRegistry<VmAssistant>();
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        hvtest::FakeVm* vm = nullptr;
        if (row.vmRegistered) {
            vm = doubles.reg<VmAssistant, hvtest::FakeVm>();
            vm->canFabricate = row.fabricates;
            vm->capabilityStatus = row.capabilityStatus;
        }
        g_enableParallelOps = row.parallel;
        ObjectOp op(SNAP_CONNECT);
        op.reportError("earlier", "Operation", 5, CRBL_COMMANDERROR_LEVEL, 4242, "kept\n");
        bool held = true;
        EXPECT_EQ(op.acquireVmLock(held), row.status);
        EXPECT_EQ(held, row.held);
        std::vector<int> expected = {4242};
        expected.insert(expected.end(), row.reports.begin(), row.reports.end());
        EXPECT_EQ(numbers(op.errorReports), expected);
        if (vm != nullptr && row.parallel == 0) {
            EXPECT_EQ(vm->capabilityCalls, 0);
        }
        if (row.status == 0) {
            EXPECT_EQ(op.releaseVmLock(held), 0);
        }
        g_enableParallelOps = saved;
    }
}

// What this build does not run is refused with a report naming the command; snap disconnect
// belongs to the storage commands.
TEST(SnapObject, RefusedCommands) {
    {
        ObjectOp op(SNAP_DISCONNECT);
        EXPECT_EQ(op.disconnect(), CRBL_ERROR_NOT_SUPPORTED);
        ASSERT_EQ(numbers(op.errorReports), std::vector<int>{1168});
        EXPECT_EQ(op.errorReports.front()->getMessage(), std::string("Command '") +
                                                             getCommandTypeName(SNAP_DISCONNECT) +
                                                             "' is not supported\n");
    }
    {
        // Snap connect runs; without the snapshot name its set-up gives it is refused.
        ObjectOp op(SNAP_CONNECT);
        EXPECT_EQ(op.snapConnect(nullptr, nullptr), 206003);
        ASSERT_EQ(numbers(op.errorReports), std::vector<int>{1184});
    }
}

// The dataset forwarders make the command's dataset operation once and reuse it; the failures
// of the restore and backup slots get the command's own report beside the dataset operation's
// (a command without a dataset name, here), the name look-ups only the dataset operation's.
TEST(SnapObject, DatasetForwarders) {
    ASSERT_TRUE(optest::configure({}));
    ObjectOp op(SNAP_CONNECT);
    op.setRootCaller();
    std::string remote;
    std::string qtree;
    EXPECT_EQ(op.m_datasetOp, nullptr);
    EXPECT_NE(op.getRemoteSnapNameForSnapshot("sys1:/vol/vol1:s1", remote), 0);
    DatasetOperation* first = op.m_datasetOp;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getOwner(), &op);
    EXPECT_NE(op.getRemoteQtreeNameForSnapshot("sys1:/vol/vol1:s1", qtree), 0);
    EXPECT_EQ(op.m_datasetOp, first);
    EXPECT_EQ(op.errorReports.size(), 0u);
    // setParams tried the connection (no server here: 2369), then each look-up refused.
    EXPECT_EQ(numbers(first->getErrorReports()), (std::vector<int>{2369, 2851, 2851}));

    struct Row {
        const char* label;
        int (*call)(ObjectOp&);
        int ownMessage;
        size_t ownReports;  // reports on the command itself
    } rows[] = {
        {"table of contents to a new path",
         [](ObjectOp& o) {
             std::string error, path;
             return o.dataset_restore_stoc_to_new_path(error, "sys1:/vol/vol1:s1", "sys1",
                                                       "/vol/vol1", path);
         },
         2690, 1},
        {"qtree backup records",
         [](ObjectOp& o) {
             std::list<QtreeSnapBackupRecord> records;
             return o.getQtreeSnapBackupInfo(records);
         },
         2860, 1},
        {"table-of-contents qtree",
         [](ObjectOp& o) {
             std::string q;
             return o.getStocQtreeOnPrimary("s1", q);
         },
         2789, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        op.clearErrorReports();
        EXPECT_NE(row.call(op), 0);
        EXPECT_EQ(op.m_datasetOp, first);
        ASSERT_EQ(op.errorReports.size(), row.ownReports);
        EXPECT_EQ(op.errorReports.back()->getMessageNumber(), row.ownMessage);
    }
    first->clearErrorReports();
}

// deinit gives back every snapshot object the command acquired (fallback snapshots too) and
// empties the names; the
// destructor deletes the file-spec sets (with their soft pointers) without touching the
// snapshot objects again.
TEST(SnapObject, DeinitReleasesSnapshotsDestructorFreesSets) {
    TOC_WORLD_OR_SKIP();
    ASSERT_TRUE(toctest::configureWithCredentials());
    std::vector<Snapshot*> held;
    {
        ObjectOp op(SNAP_DELETE);
        // Each object is acquired twice by the command: the list's reference, and one the test
        // keeps to watch the count (an object belongs to one operation).
        for (const char* name : {"a", "b", "b-fallback"}) {
            SoftPointer* sp = nullptr;
            ASSERT_EQ(Snapshot::makeCname(&op, "sys1:/vol/vol1", "", name, sp), 0);
            int status = 0;
            Snapshot* watched = Snapshot::acquire(&op, status, *sp);
            ASSERT_NE(watched, nullptr) << status;
            Snapshot* listed = Snapshot::acquire(&op, status, *sp);
            ASSERT_EQ(listed, watched);
            delete sp;
            held.push_back(watched);
            (std::string(name).find("fallback") == std::string::npos ? op.m_snapshotList
                                                                     : op.m_rollbackSnapList)
                .push_back(listed);
        }
        for (Snapshot* s : held) EXPECT_EQ(s->getRefCount(), 2);
        op.m_snapNames = {"sys1:/vol/vol1:a", "sys1:/vol/vol1:b"};
        auto* set = new FileSpecSet();
        set->src = "/mnt/acct";
        set->className = "FileSystem";
        set->softPtr.reset(new SoftPointer("FileSystem", "/mnt/acct", ""));
        op.m_cliFileSpecSetList.push_back(set);

        EXPECT_EQ(op.deinit(), 0);
        EXPECT_TRUE(op.m_snapshotList.empty());
        EXPECT_TRUE(op.m_rollbackSnapList.empty());
        EXPECT_TRUE(op.m_snapNames.empty());
        for (Snapshot* s : held) EXPECT_EQ(s->getRefCount(), 1);
    }
    // The destructor left the objects alone.
    for (Snapshot* s : held) {
        EXPECT_EQ(s->getRefCount(), 1);
        Snapshot::release(s);
    }
    SblDataBank::removeAll();
    config_deinit();
}

}  // namespace
