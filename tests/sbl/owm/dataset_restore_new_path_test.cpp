// The restore of snapshot LUNs and NFS files to new paths by storage-sim's management server,
// as a snapshot connect asks the dataset operation for it: one job per destination volume, run
// one after the other or in threads, every path paired with its copy; a failing unit, or any
// failing call, ends the call with its text, no new path and no lock left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// The active file system of a volume of fs1, as the simulator keeps it.
std::string fs1File(const std::string& vol, const std::string& rel) {
    return owmtest::started().world.state + "/systems/fs1/volumes/" + vol + "/files/" + rel;
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::trunc) << text;
}

// The file's text, or "(none)".
std::string readText(const std::string& path) {
    std::ifstream in(path);
    if (!in) return "(none)";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A storage call of fs1 that must succeed.
void fs1Call(const std::string& call) {
    qa_server_t* server = qa_server_open("fs1", 1, 0);
    qa_server_set_admin_user(server, "root", "simpw");
    qa_elem_t* request = qa_qapi_get_elem_from_raw_xmlinput(call.c_str());
    qa_elem_t* reply = qa_server_invoke_elem(server, request);
    EXPECT_EQ(qa_results_status(reply), 1) << call;
    qa_elem_free(reply);
    qa_elem_free(request);
    qa_server_close(server);
}

// Looks at the server's jobs without pausing in between.
class NewPathOp : public DatasetOperation {
  public:
    explicit NewPathOp(Operation& parent) { EXPECT_EQ(setParams(&parent), 0); }
    ~NewPathOp() override { clearErrorReports(); }

  protected:
    void restorePollPause(unsigned) override {}
};

class RestoreNewPath : public ::testing::Test {
  protected:
    void SetUp() override {
        OWM_WORLD_OR_SKIP();
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"rbac-method", "native"}}));
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        ASSERT_EQ(initSharedMemory(), 0);
        clearSettings();
        ASSERT_NO_FATAL_FAILURE(backupOnce());
        // The snapshot command the dataset operation works for: dataset np1 and its backup.
        backupText = std::to_string(backupId);
        record.dn = const_cast<char*>("np1");
        record.bi = const_cast<char*>(backupText.c_str());
        parent.setCaller(0, "root");
        ASSERT_EQ(parent.initCommand(&record), 0);
        for (const char* vol : {"b4", "b5"}) writeText(fs1File(vol, "d/f"), "changed");
        savedParallel = g_enableDatasetParallelRestore;
    }
    void TearDown() override {
        if (!owmtest::started().error.empty()) return;
        g_enableDatasetParallelRestore = savedParallel;
        clearSettings();
        SblDataBank::removeAll();
        destroySharedMemory();
    }
    static void clearSettings() {
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::sim("owm1", "<sim-mgmt-job-set/>");
        owmtest::started().world.clearFaults(owmtest::addressOf("fs1"));
    }

    // Dataset np1 over b4, b5 (directory d in each) and b6 (LUN l1), backed up in snapshot
    // ns1 with a table of contents in each volume.
    void backupOnce() {
        static int32_t made = 0;
        backupId = made;
        if (made != 0) return;
        optest::TestOperation owner(KVAPI_DATASET_SNAP_CONNECT);
        owner.setCaller(0, "root");
        NewPathOp op(owner);
        COWM* layer = op.getOWMDatasetLayer()->getFirstServer();
        int32_t id = 0, lock = 0;
        layer->qapi_dataset_create("np1", id, nullptr, nullptr, nullptr, nullptr);
        layer->qapi_dataset_edit_begin("np1", lock, false);
        layer->qapi_dataset_add_member({"fs1:/b4/-", "fs1:/b5/-", "fs1:/b6/-"}, lock, false);
        layer->qapi_dataset_edit_commit(lock, false, nullptr);
        fs1Call(
            "<lun-create-by-size><path>/vol/b6/l1</path><size>4194304</size>"
            "</lun-create-by-size>");
        std::list<OwmVersionMemberSpec> members;
        for (const char* vol : {"b4", "b5", "b6"}) {
            std::filesystem::create_directories(fs1File(vol, "d"));
            writeText(fs1File(vol, "d/f"), std::string("directory of ") + vol);
            writeText(fs1File(vol, ".stoc.xml"), std::string("table of ") + vol);
            fs1Call(std::string("<snapshot-create><volume>") + vol +
                    "</volume><snapshot>ns1</snapshot></snapshot-create>");
            OwmVersionMemberSpec m;
            m.volumeName = vol;
            m.snapshotName = "ns1";
            OwmSnapshotContentSpec content;
            content.primaryName = std::string("fs1:/") + vol + "/-";
            content.primarySnapshotName = "ns1";
            m.contents = std::list<OwmSnapshotContentSpec>{content};
            members.push_back(m);
        }
        const std::string dataset = "np1";
        const bool yes = true;
        layer->qapi_dp_backup_version_create(1, 6000, made, &members, &dataset, nullptr, nullptr,
                                             &yes, nullptr, nullptr, nullptr);
        ASSERT_GT(made, 0);
        backupId = made;
    }

    // The volume path of a new path "fs1:/vol/VOL/REST" in the simulator's files.
    static std::string copyFile(const std::string& newPath) {
        const std::string prefix = "fs1:/vol/";
        if (newPath.rfind(prefix, 0) != 0) return "(not on fs1: " + newPath + ")";
        const std::string rest = newPath.substr(prefix.size());
        return fs1File(rest.substr(0, rest.find('/')), rest.substr(rest.find('/') + 1));
    }

    optest::TestOperation parent{KVAPI_DATASET_SNAP_CONNECT};
    command_info record = {};
    std::string backupText;
    int32_t backupId = 0;
    int savedParallel = 0;
};

// Directories of two volumes, asked in the other order than their volumes come: a job per volume,
// one after the other or at once, and each path's copy handed back in the paths' order; the
// originals stay as they are and no lock is left.
TEST_F(RestoreNewPath, EveryVolumeIsRestoredAndEachPathPairedWithItsCopy) {
    for (int parallel : {0, 1}) {
        SCOPED_TRACE(parallel);
        g_enableDatasetParallelRestore = parallel;
        const int jobsBefore = owmtest::calls("owm1", "dp-restore-to-new-path");
        NewPathOp op(parent);
        std::string error;
        std::list<std::string> newPaths = {"before"};
        ASSERT_EQ(op.dataset_restore_to_new_path(error, "fs1:/vol/b5:ns1",
                                                 {"fs1:/vol/b5/d", "fs1:/vol/b4/d"}, newPaths, "",
                                                 "", true, false, false),
                  0)
            << error;
        EXPECT_EQ(owmtest::calls("owm1", "dp-restore-to-new-path") - jobsBefore, 2);
        ASSERT_EQ(newPaths.size(), 3u);
        EXPECT_EQ(newPaths.front(), "before");
        newPaths.pop_front();
        const char* vols[] = {"b5", "b4"};
        int i = 0;
        for (const std::string& copy : newPaths) {
            const std::string vol = vols[i++];
            EXPECT_EQ(copy.rfind("fs1:/vol/" + vol + "/restore_", 0), 0u) << copy;
            EXPECT_EQ(copy.substr(copy.size() - 2), "/d") << copy;
            EXPECT_EQ(readText(copyFile(copy) + "/f"), "directory of " + vol) << copy;
            EXPECT_EQ(readText(fs1File(vol, "d/f")), "changed");
            EXPECT_EQ(readText(fs1File(vol, ".dataset_lock")), "(none)");
        }
    }
}

// A path named by a data-path address of its storage system is asked by the system's name and
// still paired with its copy.
TEST_F(RestoreNewPath, ADataPathAddressIsAskedByItsSystemsName) {
    ASSERT_EQ(access_set("__KVX__fs1", "127.0.0.2", "127.0.0.2", 1), 0);
    NewPathOp op(parent);
    std::list<AsyncRestoreParams> units;
    std::string error;
    ASSERT_EQ(op.makeNewPathUnits(error, "ns1", {"127.0.0.2:/vol/b4/d"}, "", "", true, false, false,
                                  units),
              0);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.front().filerVolume, "fs1:/vol/b4");
    EXPECT_EQ(units.front().originalPaths, std::list<std::string>{"fs1:/vol/b4/d"});
    EXPECT_EQ(units.front().newPathMembers.front().memberNameOrId, "fs1:/b4/-");

    std::list<std::string> newPaths;
    ASSERT_EQ(op.dataset_restore_to_new_path(error, "fs1:/vol/b4:ns1", {"127.0.0.2:/vol/b4/d"},
                                             newPaths, "", "", true, false, false),
              0)
        << error;
    ASSERT_EQ(newPaths.size(), 1u);
    EXPECT_EQ(readText(copyFile(newPaths.front()) + "/f"), "directory of b4") << newPaths.front();
}

// A LUN's copy is named by the qtree the job reports and the LUN's own name.
TEST_F(RestoreNewPath, ALunsCopyIsNamedInItsNewQtree) {
    NewPathOp op(parent);
    std::string error;
    std::list<std::string> newPaths;
    ASSERT_EQ(op.dataset_restore_to_new_path(error, "fs1:/vol/b6:ns1", {"fs1:/vol/b6/l1"}, newPaths,
                                             "", "", false, false, false),
              0)
        << error;
    ASSERT_EQ(newPaths.size(), 1u);
    const std::string& copy = newPaths.front();
    EXPECT_EQ(copy.rfind("fs1:/vol/b6/restore_", 0), 0u) << copy;
    EXPECT_EQ(copy.substr(copy.size() - 3), "/l1") << copy;
}

// A failing unit does not keep the next from being restored; the call still fails, with that
// unit's text, and hands back no new path.
TEST_F(RestoreNewPath, AFailingUnitFailsTheCallButNotTheNextUnit) {
    g_enableDatasetParallelRestore = 0;
    owmtest::sim("owm1", "<sim-mgmt-job-set><outcome>failure</outcome></sim-mgmt-job-set>");
    const int jobsBefore = owmtest::calls("owm1", "dp-restore-to-new-path");
    NewPathOp op(parent);
    std::string error;
    std::list<std::string> newPaths;
    EXPECT_EQ(
        op.dataset_restore_to_new_path(error, "fs1:/vol/b5:ns1", {"fs1:/vol/b5/d", "fs1:/vol/b4/d"},
                                       newPaths, "", "", true, false, false),
        CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(owmtest::calls("owm1", "dp-restore-to-new-path") - jobsBefore, 2);
    EXPECT_EQ(error.rfind("Restore failed - ", 0), 0u) << error;
    EXPECT_EQ(error.back(), ' ');
    EXPECT_EQ(error.find("Restore failed - ", 1), std::string::npos) << "one unit failed";
    EXPECT_TRUE(newPaths.empty());
    for (const char* vol : {"b4", "b5"}) {
        EXPECT_EQ(readText(fs1File(vol, "d/f")), "changed");
        EXPECT_EQ(readText(fs1File(vol, ".dataset_lock")), "(none)");
    }
}

// A failure of each management-server call of a one-volume restore in turn: the call fails
// with the unit's text and no new path, the original stays and the volume's lock is gone.
TEST_F(RestoreNewPath, EachFailingCallFailsTheRestoreAndLeavesNoLock) {
    struct Case {
        const char* call;
        int nth;
        const char* text;  // in the error text
    };
    const Case cases[] = {
        {"dp-restore-to-new-path", 1, "restore refused"},
        {"dp-job-list-iter-start", 1, "Restore failed - "},
        {"dp-job-list-iter-next", 1, "Restore failed - "},
        {"dp-job-progress-event-list-iter-start", 1, "Failed to get path information"},
        {"dp-job-progress-event-list-iter-next", 1, "Failed to get path information"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        const std::string rule = "<sim-fault-add><call>" + std::string(c.call) + "</call><nth>" +
                                 std::to_string(c.nth) +
                                 "</nth><errno>22255</errno><reason>restore refused</reason>"
                                 "</sim-fault-add>";
        owmtest::sim("owm1", rule);
        NewPathOp op(parent);
        std::string error;
        std::list<std::string> newPaths;
        EXPECT_EQ(op.dataset_restore_to_new_path(error, "fs1:/vol/b4:ns1", {"fs1:/vol/b4/d"},
                                                 newPaths, "", "", true, false, false),
                  CRBL_ERROR_DATASET_OPERATION);
        EXPECT_NE(error.find(c.text), std::string::npos) << error;
        EXPECT_TRUE(newPaths.empty());
        EXPECT_EQ(readText(fs1File("b4", "d/f")), "changed");
        EXPECT_EQ(readText(fs1File("b4", ".dataset_lock")), "(none)");
        clearSettings();
    }
}

// The table of contents of a snapshot only the backup holds: its copy on the primary volume is
// read where the server put it; a snapshot the backup does not hold, or a failing job, fails
// with report 2675 and no path.
TEST_F(RestoreNewPath, ATableOfContentsIsReadFromItsRestoredCopy) {
    {
        NewPathOp op(parent);
        std::string error, path;
        ASSERT_EQ(op.dataset_restore_stoc_to_new_path(error, "fs1:/vol/b4:ns1", "fs1", "b4", path),
                  0)
            << error;
        EXPECT_EQ(path.rfind("/vol/b4/restore_", 0), 0u) << path;
        EXPECT_EQ(path.substr(path.size() - 10), "/.stoc.xml") << path;
        EXPECT_EQ(readText(copyFile("fs1:" + path)), "table of b4");
        EXPECT_TRUE(op.getErrorReports().empty());
    }
    struct Case {
        const char* what;
        const char* snapshot;
        const char* jobSetting;
        int status;
        const char* text;
    };
    const Case cases[] = {
        {"a snapshot the backup does not hold", "fs1:/vol/b4:other", "", CRBL_ERROR_NOT_FOUND, ""},
        {"a job that fails", "fs1:/vol/b4:ns1", "<outcome>failure</outcome>",
         CRBL_ERROR_DATASET_OPERATION, "Restore failed - "},
        {"a snapshot name without its snapshot", "fs1:/vol/b4", "", CRBL_ERROR_INVALID_NAME,
         "Internal Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        owmtest::sim("owm1",
                     std::string("<sim-mgmt-job-set>") + c.jobSetting + "</sim-mgmt-job-set>");
        NewPathOp op(parent);
        std::string error, path = "untouched";
        EXPECT_EQ(op.dataset_restore_stoc_to_new_path(error, c.snapshot, "fs1", "b4", path),
                  c.status);
        EXPECT_EQ(error.rfind(c.text, 0), 0u) << error;
        EXPECT_EQ(path, "untouched");
        const std::string reports = optest::messages(op.getErrorReports());
        EXPECT_NE(reports.find("2675:" + std::string(c.text)), std::string::npos) << reports;
    }
}

}  // namespace
