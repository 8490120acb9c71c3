// The restore of one storage volume by storage-sim's management server, as the dataset
// operation runs it: the volume's dataset lock around the server's job, the job's outcomes and
// the failure of each call in turn, where a restore to new paths put each path, and units of
// several volumes in threads of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/qapi/qapi.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "sbl/owm/OwmElem.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// One storage call on fs1; the reply's text, or "failed: reason".
std::string onFs1(const std::string& call) {
    qa_server_t* s = qa_server_open("fs1", 1, 0);
    qa_server_set_admin_user(s, "root", "simpw");
    qa_elem_t* req = qa_qapi_get_elem_from_raw_xmlinput(call.c_str());
    qa_elem_t* reply = qa_server_invoke_elem(s, req);
    char* text = qa_elem_sprintf(reply);
    std::string got =
        qa_results_status(reply) == 1 ? text : "failed: " + owm::textOf(qa_results_reason(reply));
    qa_free(text);
    qa_elem_free(reply);
    qa_elem_free(req);
    qa_server_close(s);
    return got;
}

void putFile(const std::string& path, const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (unsigned char ch : data) {
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    ASSERT_EQ(onFs1("<file-write-file><path>" + path + "</path><data>" + hex +
                    "</data></file-write-file>")
                  .rfind("failed", 0),
              std::string::npos);
}

// The file's first bytes, or "failed: ...".
std::string fileOf(const std::string& path) {
    std::string got = onFs1("<file-read-file><path>" + path +
                            "</path><offset>0</offset><length>64</length></file-read-file>");
    const size_t a = got.find("<data>");
    if (a == std::string::npos) return got;
    const size_t b = got.find("</data>", a);
    const std::string h = got.substr(a + 6, b - a - 6);
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

// A simulator-only call on fs1.
std::string fs1Sim(const std::string& call) {
    return owmtest::started().world.sim(owmtest::addressOf("fs1"), call);
}

int fs1Calls(const std::string& call) {
    return owmtest::started().world.calls(owmtest::addressOf("fs1"), call);
}

// The operation a snapshot command ties its dataset work to.
class Parent : public optest::TestOperation {
  public:
    Parent() : optest::TestOperation(KVAPI_DATASET_SNAP_RESTORE) { setCaller(0, "root"); }
    std::string getDatasetName() override { return "ur1"; }
    std::string getBackupId() override { return backupId; }
    std::string backupId;
};

// No pauses between the looks at a job; the clock moves on by step seconds per reading.
class RestoreOp : public DatasetOperation {
  public:
    explicit RestoreOp(Parent& parent) { EXPECT_EQ(setParams(&parent), 0); }
    ~RestoreOp() override { clearErrorReports(); }
    std::string reports() { return optest::messages(getErrorReports()); }
    std::atomic<int> pauses{0};
    long long step = 0;
    // With pauseMs, each pause lasts that long; mostAtOnce: the most units pausing together.
    int pauseMs = 0;
    std::atomic<int> pausing{0}, mostAtOnce{0};

  protected:
    void restorePollPause(unsigned) override {
        ++pauses;
        const int now = ++pausing;
        for (int seen = mostAtOnce; now > seen && !mostAtOnce.compare_exchange_weak(seen, now);) {
        }
        if (pauseMs > 0) usleep(static_cast<useconds_t>(pauseMs) * 1000);
        --pausing;
    }
    long long restoreClock() override { return clock += step; }

  private:
    std::atomic<long long> clock{1000};
};

class StorageRestore : public ::testing::Test {
  protected:
    void SetUp() override {
        OWM_WORLD_OR_SKIP();
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"rbac-method", "native"}}));
        ASSERT_EQ(access_set("fs1", "root", "simpw", 0), 0);
        ASSERT_EQ(initSharedMemory(), 0);
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::sim("owm1", "<sim-mgmt-job-set/>");
        fs1Sim("<sim-fault-clear/>");
        ASSERT_NO_FATAL_FAILURE(backupOnce());
        for (const char* vol : {"b1", "b2", "b3"})
            putFile(std::string("/vol/") + vol + "/f", "changed");
        parent.backupId = std::to_string(backupId);
    }
    void TearDown() override {
        if (!owmtest::started().error.empty()) return;
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::sim("owm1", "<sim-mgmt-job-set/>");
        fs1Sim("<sim-fault-clear/>");
        SblDataBank::removeAll();
        destroySharedMemory();
    }

    // Dataset ur1 over the volumes b1 to b3, each with file f "backed up" in snapshot us1.
    void backupOnce() {
        static int32_t made = 0;
        if (made != 0) {
            backupId = made;
            return;
        }
        Parent owner;
        RestoreOp op(owner);
        ASSERT_NE(op.getOWMDatasetLayer(), nullptr);
        COWM* layer = op.getOWMDatasetLayer()->getFirstServer();
        int32_t id = 0, lock = 0;
        layer->qapi_dataset_create("ur1", id, nullptr, nullptr, nullptr, nullptr);
        layer->qapi_dataset_edit_begin("ur1", lock, false);
        layer->qapi_dataset_add_member({"fs1:/b1/-", "fs1:/b2/-", "fs1:/b3/-"}, lock, false);
        layer->qapi_dataset_edit_commit(lock, false, nullptr);
        std::list<OwmVersionMemberSpec> members;
        for (const char* vol : {"b1", "b2", "b3"}) {
            putFile(std::string("/vol/") + vol + "/f", std::string("backed up ") + vol);
            ASSERT_EQ(onFs1(std::string("<snapshot-create><volume>") + vol +
                            "</volume><snapshot>us1</snapshot></snapshot-create>")
                          .rfind("failed", 0),
                      std::string::npos);
            OwmVersionMemberSpec m;
            m.volumeName = vol;
            m.snapshotName = "us1";
            m.snapshotUniqueId = std::string("us1-") + vol;
            OwmSnapshotContentSpec content;
            content.primaryName = std::string("fs1:/") + vol + "/-";
            content.primarySnapshotName = "us1";
            content.primarySnapshotUniqueId = m.snapshotUniqueId;
            m.contents = std::list<OwmSnapshotContentSpec>{content};
            members.push_back(m);
        }
        const std::string dataset = "ur1";
        const bool yes = true;
        layer->qapi_dp_backup_version_create(1, 5000, made, &members, &dataset, nullptr, nullptr,
                                             &yes, nullptr, nullptr, nullptr);
        ASSERT_GT(made, 0);
        backupId = made;
    }

    static AsyncRestoreParams primaryUnit(DatasetOperation& op, const std::string& vol) {
        AsyncRestoreParams unit;
        unit.owner = &op;
        unit.filerVolume = "fs1:/vol/" + vol;
        unit.primaryPaths.push_back({"fs1:/" + vol + "/-", "f", std::string("us1"), std::nullopt});
        return unit;
    }

    static std::string lockFile(const std::string& vol) {
        return fileOf("/vol/" + vol + "/.dataset_lock");
    }

    Parent parent;
    int32_t backupId = 0;
};

// The outcomes of the server's job: only a completed job with progress "success" restores the
// unit; every other ends as a failure with the job's first error message. The lock is gone in
// every case.
TEST_F(StorageRestore, TheJobsOutcomeDecidesTheUnit) {
    struct Case {
        const char* setting;  // sim-mgmt-job-set for the restore's job
        bool restored;
        const char* text;  // the beginning of errorText
    };
    const Case cases[] = {
        {"<steps>2</steps>", true, ""},
        {"<outcome>failure</outcome>", false, "Restore failed - "},
        {"<outcome>partial_success</outcome>", false, "Restore failed - "},
        {"<steps>2</steps><outcome>aborted</outcome>", false, "Restore failed - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        putFile("/vol/b1/f", "changed");
        owmtest::sim("owm1", std::string("<sim-mgmt-job-set>") + c.setting + "</sim-mgmt-job-set>");
        RestoreOp op(parent);
        AsyncRestoreParams unit = primaryUnit(op, "b1");
        DatasetOperation::startAsyncSafeguardManagerRestore(&unit);
        EXPECT_EQ(unit.succeeded, c.restored ? 1 : 0);
        EXPECT_EQ(unit.errorText.substr(0, strlen(c.text)), c.text) << unit.errorText;
        if (!c.restored) {
            EXPECT_GT(unit.errorText.size(), strlen(c.text)) << "no job message";
        }
        // The file is restored when the job starts on this server, whatever it reports.
        EXPECT_EQ(fileOf("/vol/b1/f"), "backed up b1");
        EXPECT_EQ(lockFile("b1").rfind("failed", 0), 0u) << "lock left: " << lockFile("b1");
        EXPECT_GE(op.pauses.load(), 1);
    }
}

// A failure of each call of the unit in turn: the unit fails with its text (a look at the job
// that fails alone only delays the wait), the server is not asked once the lock is not held,
// and the lock is released in every case.
TEST_F(StorageRestore, EachFailingCallFailsTheUnitAndReleasesTheLock) {
    struct Case {
        const char* server;  // "owm1" or "fs1"
        const char* call;
        int nth;
        int times;            // 0: every call from the nth on
        const char* outcome;  // the job's, for sim-mgmt-job-set
        bool restored;
        const char* text;  // contained in errorText
        bool serverAsked;  // whether the restore reached the management server
    };
    const Case cases[] = {
        // The storage system's file writes: the lock's, then its refreshes (the adapter
        // retries a failed write, so these fail from then on).
        {"fs1", "file-write-file", 1, 0, "", false,
         "Failed to acquire dataset volume lock on fs1:/vol/b2", false},
        {"fs1", "file-write-file", 2, 0, "", false,
         "Refresh volume lock failed for volume fs1:/vol/b2", true},
        {"owm1", "dp-restore-to-primary", 1, 1, "", false, "restore refused", true},
        // Both looks of one poll fail: the wait ends; one alone: the next poll reads the job.
        {"owm1", "dp-job-list-iter-start", 1, 2, "", false, "Restore failed - ", true},
        {"owm1", "dp-job-list-iter-start", 2, 1, "", true, "", true},
        // A failed job whose error message cannot be read.
        {"owm1", "dp-job-progress-event-list-iter-start", 1, 1, "failure", false,
         "Restore failed - also failed to get error information for job id ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " #" + std::to_string(c.nth));
        const std::string outcome =
            *c.outcome ? std::string("<outcome>") + c.outcome + "</outcome>" : "";
        owmtest::sim("owm1",
                     "<sim-mgmt-job-set><steps>3</steps>" + outcome + "</sim-mgmt-job-set>");
        const int before = owmtest::calls("owm1", "dp-restore-to-primary");
        const std::string rule = "<sim-fault-add><call>" + std::string(c.call) + "</call><nth>" +
                                 std::to_string(c.nth) + "</nth><times>" + std::to_string(c.times) +
                                 "</times><errno>22255</errno><reason>restore refused</reason>"
                                 "</sim-fault-add>";
        if (std::string(c.server) == "fs1")
            ASSERT_FALSE(fs1Sim(rule).empty());
        else
            ASSERT_FALSE(owmtest::sim("owm1", rule).empty());
        RestoreOp op(parent);
        AsyncRestoreParams unit = primaryUnit(op, "b2");
        op.restorePrimaryInParallel(unit);
        EXPECT_EQ(unit.succeeded, c.restored ? 1 : 0);
        EXPECT_NE(unit.errorText.find(c.text), std::string::npos) << unit.errorText;
        if (c.restored) {
            EXPECT_EQ(unit.errorText, "");
        }
        EXPECT_EQ(owmtest::calls("owm1", "dp-restore-to-primary") != before, c.serverAsked);
        owmtest::sim("owm1", "<sim-fault-clear/>");
        fs1Sim("<sim-fault-clear/>");
        EXPECT_EQ(lockFile("b2").rfind("failed", 0), 0u) << "lock left: " << lockFile("b2");
    }
}

// The lock file is rewritten at most once in 30 seconds while the job runs, the first time at
// the first look.
TEST_F(StorageRestore, TheLockIsRefreshedAtMostEveryThirtySeconds) {
    for (long long step : {1LL, 31LL}) {
        SCOPED_TRACE(step);
        owmtest::sim("owm1", "<sim-mgmt-job-set><steps>6</steps></sim-mgmt-job-set>");
        const int before = fs1Calls("file-write-file");
        RestoreOp op(parent);
        op.step = step;
        AsyncRestoreParams unit = primaryUnit(op, "b3");
        op.restorePrimaryInParallel(unit);
        EXPECT_EQ(unit.succeeded, 1) << unit.errorText;
        EXPECT_GE(op.pauses.load(), 3);
        // The take, then one refresh per look at a running job when 31 s pass between looks,
        // else the first; the look that finds the job ended refreshes nothing.
        EXPECT_EQ(fs1Calls("file-write-file") - before, step == 1 ? 2 : op.pauses.load());
    }
}

// A refresh is for a job still running: one the server has ended is not failed by the lock's
// writes failing once the lock is taken.
TEST_F(StorageRestore, NoRefreshAfterTheJobEnded) {
    owmtest::sim("owm1", "<sim-mgmt-job-set><steps>1</steps></sim-mgmt-job-set>");
    ASSERT_FALSE(fs1Sim("<sim-fault-add><call>file-write-file</call><nth>2</nth><times>0</times>"
                        "<errno>22255</errno><reason>refused</reason></sim-fault-add>")
                     .empty());
    RestoreOp op(parent);
    op.step = 31;
    AsyncRestoreParams unit = primaryUnit(op, "b1");
    op.restorePrimaryInParallel(unit);
    fs1Sim("<sim-fault-clear/>");
    EXPECT_EQ(unit.succeeded, 1) << unit.errorText;
    EXPECT_EQ(unit.errorText, "");
    EXPECT_EQ(lockFile("b1").rfind("failed", 0), 0u) << "lock left: " << lockFile("b1");
}

// To new paths: each original path gets where the job's restore-end event put it; a unit
// whose caller holds the lock leaves it alone.
TEST_F(StorageRestore, ANewPathUnitReadsWhereEachPathWent) {
    ASSERT_NE(onFs1("<file-create-directory><path>/vol/b1/copy</path><perm>755</perm>"
                    "</file-create-directory>"),
              "");
    for (bool callerLocked : {false, true}) {
        SCOPED_TRACE(callerLocked);
        RestoreOp op(parent);
        AsyncRestoreParams unit;
        unit.owner = &op;
        unit.filerVolume = "fs1:/vol/b1";
        unit.skipDatasetLock = callerLocked ? 1 : 0;
        unit.newPathMembers.push_back(
            {"fs1", "/vol/b1/copy", "fs1:/b1/-", "/f", std::string("us1"), std::nullopt});
        unit.originalPaths = {"fs1:/vol/b1/f", "fs1:/vol/b1/elsewhere"};
        if (callerLocked) putFile("/vol/b1/.dataset_lock", "held by the caller");
        DatasetOperation::startAsyncSafeguardManagerRestoreNewPath(&unit);
        EXPECT_EQ(unit.succeeded, 1) << unit.errorText;
        EXPECT_EQ(unit.restoredPaths, (std::list<std::string>{"/vol/b1/copy/f", ""}));
        EXPECT_EQ(fileOf("/vol/b1/copy/f"), "backed up b1");
        EXPECT_EQ(lockFile("b1"), callerLocked ? "held by the caller" : lockFile("b1"));
        if (!callerLocked) {
            EXPECT_EQ(lockFile("b1").rfind("failed", 0), 0u);
        }
        onFs1("<file-delete-file><path>/vol/b1/.dataset_lock</path></file-delete-file>");
    }
}

// A job that names no restored path fails the unit with report 2622.
TEST_F(StorageRestore, NoRestoreEndEventFailsTheNewPathUnit) {
    RestoreOp op(parent);
    std::list<std::string> restored;
    // A transfer's job has events, but none of a restore.
    int32_t jobId = 0;
    op.getOWMDatasetLayer()->qapi_dp_backup_start("ur1", 1, jobId, nullptr, nullptr);
    EXPECT_EQ(
        op.getRestorePathFromJob(static_cast<uint32_t>(jobId), false, {"fs1:/vol/b1/f"}, restored),
        CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(op.reports().substr(0, 5), "2622:");
    EXPECT_TRUE(restored.empty());
}

// Three volumes in three threads at once: each its own lock and job, all restored.
TEST_F(StorageRestore, ThreeVolumesRestoreInThreeThreads) {
    owmtest::sim("owm1", "<sim-mgmt-job-set><steps>2</steps></sim-mgmt-job-set>");
    RestoreOp op(parent);
    op.pauseMs = 300;
    std::vector<AsyncRestoreParams> units;
    for (const char* vol : {"b1", "b2", "b3"}) {
        putFile(std::string("/vol/") + vol + "/f", "changed");
        units.push_back(primaryUnit(op, vol));
    }
    ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
    scinitattr attr{};
    ASSERT_EQ(port->initScaleableExecutionPort(attr, static_cast<int>(units.size())), 0);
    ScaleableExecutionStatus status{};
    for (AsyncRestoreParams& unit : units)
        ASSERT_EQ(port->startScaleableExecution(
                      attr, &DatasetOperation::startAsyncSafeguardManagerRestore, &unit, status),
                  0);
    EXPECT_EQ(port->checkCompletionStatus(attr, status), 0);
    port->destroyScaleableExecutionPort(attr);
    // The three jobs were waited for at the same time.
    EXPECT_EQ(op.mostAtOnce.load(), 3);
    for (const AsyncRestoreParams& unit : units) {
        SCOPED_TRACE(unit.filerVolume);
        EXPECT_EQ(unit.succeeded, 1) << unit.errorText;
        const std::string vol = unit.filerVolume.substr(unit.filerVolume.rfind('/') + 1);
        EXPECT_EQ(fileOf("/vol/" + vol + "/f"), "backed up " + vol);
        EXPECT_EQ(lockFile(vol).rfind("failed", 0), 0u);
    }
}

}  // namespace
