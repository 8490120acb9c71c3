// Restores of a dataset backup by storage-sim's management server, one unit per storage
// volume, run one after another and in one thread per volume: 1 and 4 volumes to the primary,
// 4 to new paths, each job taking a fixed time on the server. Reported per run: wall seconds,
// the management-server calls and the lock-file writes per unit; the serial/parallel ratio
// is the quotient of the two wall times of one volume count.
//
//   sudo build/bench/owm/dataset_restore_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "platform/qapi/qapi.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// Seconds each restore job runs on the server.
constexpr int kJobSeconds = 6;
// prepare() fills all four volumes, while a run of BM_Restore takes the first state.range(0) of
// them, so the volumes argument must stay within 1 to 4.
const char* const kVolumes[] = {"b1", "b2", "b3", "b4"};

// The operation the benchmarked DatasetOperation works for: setParams() receives it, and it
// answers with the dataset name and the backup id. backupId is empty until prepare() has created
// the backup version.
class Parent : public optest::TestOperation {
  public:
    Parent() : optest::TestOperation(KVAPI_DATASET_SNAP_RESTORE) { setCaller(0, "root"); }
    std::string getDatasetName() override { return "bench1"; }
    std::string getBackupId() override { return backupId; }
    std::string backupId;
};

// Made once by prepare() and lent to the DatasetOperation of each run, so it has to outlive them
// all.
Parent* g_parent = nullptr;

// Sends one raw XML request to fs1 over a connection opened and closed here. Request and reply are
// separate trees, and both are freed after the status has been read; status 1 means the call
// passed.
std::string storageCall(const std::string& call) {
    qa_server_t* s = qa_server_open("fs1", 1, 0);
    qa_server_set_admin_user(s, "root", "simpw");
    qa_elem_t* req = qa_qapi_get_elem_from_raw_xmlinput(call.c_str());
    qa_elem_t* reply = qa_server_invoke_elem(s, req);
    std::string got = qa_results_status(reply) == 1 ? "ok" : "failed";
    qa_elem_free(reply);
    qa_elem_free(req);
    qa_server_close(s);
    return got;
}

// Dataset bench1 over b1 to b4, each volume's file f in snapshot bs1 of backup version 1.
bool prepare() {
    // The order matters: the simulators must be up before the configuration and the credentials
    // for them are set, and the shared memory is in place before an operation is made. main()
    // destroys that memory.
    if (!owmtest::started().error.empty()) return false;
    if (!owmtest::configure({"owm1"}, {{"rbac-method", "native"}})) return false;
    if (access_set("fs1", "root", "simpw", 0) != 0 || initSharedMemory() != 0) return false;
    g_parent = new Parent;
    DatasetOperation op;
    op.setParams(g_parent);
    if (op.getOWMDatasetLayer() == nullptr) return false;
    COWM* c = op.getOWMDatasetLayer()->getFirstServer();
    int32_t id = 0, lock = 0;
    c->qapi_dataset_create("bench1", id, nullptr, nullptr, nullptr, nullptr);
    // edit_begin fills in the lock that add_member and edit_commit take, so the three calls belong
    // together in this order.
    c->qapi_dataset_edit_begin("bench1", lock, false);
    std::list<std::string> members;
    // Gives "fs1:/b1/-" for volume b1. The same form returns in content.primaryName below and in
    // the units of BM_Restore, so the three have to change together.
    for (const char* vol : kVolumes) members.push_back(std::string("fs1:/") + vol + "/-");
    c->qapi_dataset_add_member(members, lock, false);
    c->qapi_dataset_edit_commit(lock, false, nullptr);
    std::list<OwmVersionMemberSpec> spec;
    for (const char* vol : kVolumes) {
        // The file is written before the snapshot is made, so that bs1 holds the f which the
        // restores ask for.
        storageCall(std::string("<file-write-file><path>/vol/") + vol +
                    "/f</path><data>6f6e65</data></file-write-file>");
        storageCall(std::string("<snapshot-create><volume>") + vol +
                    "</volume><snapshot>bs1</snapshot></snapshot-create>");
        OwmVersionMemberSpec m;
        m.volumeName = vol;
        m.snapshotName = "bs1";
        // A made-up id such as "bs1-b1", distinct per volume. The member and its content must
        // carry the same one, which is why the content copies it from here.
        m.snapshotUniqueId = std::string("bs1-") + vol;
        OwmSnapshotContentSpec content;
        content.primaryName = std::string("fs1:/") + vol + "/-";
        content.primarySnapshotName = "bs1";
        content.primarySnapshotUniqueId = m.snapshotUniqueId;
        m.contents = std::list<OwmSnapshotContentSpec>{content};
        spec.push_back(m);
    }
    const std::string dataset = "bench1";
    const bool yes = true;
    int32_t backup = 0;
    c->qapi_dp_backup_version_create(1, 7000, backup, &spec, &dataset, nullptr, nullptr, &yes,
                                     nullptr, nullptr, nullptr);
    // The operations of the runs read the id through g_parent, so it is stored before a benchmark
    // starts. An id still at its initial 0 makes prepare() fail.
    g_parent->backupId = std::to_string(backup);
    return backup > 0;
}

// Sums the calls that start restores and those that follow jobs and their progress events. The
// result is a running total of the server, so a caller needs the difference of two readings.
int managementCalls() {
    int total = 0;
    for (const char* call :
         {"dp-restore-to-primary", "dp-restore-to-new-path", "dp-job-list-iter-start",
          "dp-job-list-iter-next", "dp-job-list-iter-end", "dp-job-progress-event-list-iter-start",
          "dp-job-progress-event-list-iter-next", "dp-job-progress-event-list-iter-end"})
        total += owmtest::calls("owm1", call);
    return total;
}

// Counts the file writes arriving at fs1, whatever file they go to. prepare() writes its f files
// with the same call, so here too only a difference says something about a run.
int lockWrites() {
    return owmtest::started().world.calls(owmtest::addressOf("fs1"), "file-write-file");
}

// state.range(0): volumes; range(1): 1 parallel; range(2): 1 to new paths.
void BM_Restore(benchmark::State& state) {
    const size_t volumes = static_cast<size_t>(state.range(0));
    const bool parallel = state.range(1) == 1;
    const bool newPath = state.range(2) == 1;
    // Set before the timing starts. With jobs of 6 seconds and units that wait for their job, four
    // units in a row take at least 24 seconds, while four side by side can come near 6.
    owmtest::sim("owm1", "<sim-mgmt-job-set><seconds>" + std::to_string(kJobSeconds) +
                             "</seconds></sim-mgmt-job-set>");
    double seconds = 0;
    int calls = 0, writes = 0, failed = 0;
    for (auto _ : state) {
        DatasetOperation op;
        op.setParams(g_parent);
        // Sized at once because the threads are given pointers to the elements: the vector must
        // not grow or move while they run.
        std::vector<AsyncRestoreParams> units(volumes);
        for (size_t i = 0; i < volumes; ++i) {
            const std::string vol = kVolumes[i];
            AsyncRestoreParams& unit = units[i];
            unit.owner = &op;
            unit.filerVolume = "fs1:/vol/" + vol;
            if (newPath) {
                // Two notations meet here: the storage path "/vol/b1/copy" for the target and the
                // dataset member "fs1:/b1/-" for the source. originalPaths names the file in the
                // storage notation.
                unit.newPathMembers.push_back(
                    {"fs1", "/vol/" + vol + "/copy", "fs1:/" + vol + "/-", "f", "bs1", {}});
                unit.originalPaths = {"fs1:/vol/" + vol + "/f"};
            } else {
                unit.primaryPaths.push_back({"fs1:/" + vol + "/-", "f", "bs1", {}});
            }
        }
        // Both counters are read before the clock starts, and again after it has stopped, so
        // asking the simulators is not part of the wall time.
        const int callsBefore = managementCalls(), writesBefore = lockWrites();
        const auto since = std::chrono::steady_clock::now();
        // Serial and parallel runs go through the same entry routine, so their times differ by the
        // scheduling alone.
        ScaleableExecutionPort::StartRoutine entry =
            newPath ? &DatasetOperation::startAsyncSafeguardManagerRestoreNewPath
                    : &DatasetOperation::startAsyncSafeguardManagerRestore;
        if (parallel) {
            ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
            scinitattr attr{};
            ScaleableExecutionStatus status{};
            port->initScaleableExecutionPort(attr, static_cast<int>(units.size()));
            for (AsyncRestoreParams& unit : units)
                port->startScaleableExecution(attr, entry, &unit, status);
            // The clock, the counters and the succeeded flags are read after this, and op and
            // units die with the iteration. All of that relies on the threads having finished
            // here.
            port->checkCompletionStatus(attr, status);
            port->destroyScaleableExecutionPort(attr);
        } else {
            for (AsyncRestoreParams& unit : units) entry(&unit);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
        calls += managementCalls() - callsBefore;
        writes += lockWrites() - writesBefore;
        for (const AsyncRestoreParams& unit : units) failed += unit.succeeded ? 0 : 1;
        op.clearErrorReports();
        // Empties the data bank, so that the next run does not start with objects left by this
        // one.
        SblDataBank::removeAll();
    }
    if (failed != 0) state.SkipWithError("a unit failed");
    const double runs = static_cast<double>(state.iterations());
    // Wall time is divided by runs, the calls by units: one run over 4 volumes with 40 calls gives
    // 10 calls/unit, while wall_s stays the time of the whole run.
    const double units = runs * static_cast<double>(volumes);
    state.counters["wall_s"] = seconds / runs;
    state.counters["calls/unit"] = calls / units;
    state.counters["lock_writes/unit"] = writes / units;
}

// The rows come in pairs that differ in "parallel" alone, which is what the serial/parallel ratio
// needs. Real time is used because the main thread mostly waits, and its CPU time would not show
// the jobs.
BENCHMARK(BM_Restore)
    ->ArgNames({"volumes", "parallel", "newpath"})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Args({4, 0, 0})
    ->Args({4, 1, 0})
    ->Args({4, 0, 1})
    ->Args({4, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    if (!kvbench::initialize(argc, argv, {}, storage)) return 1;
    if (!prepare()) {
        fprintf(stderr, "dataset_restore_bench: the simulators could not be prepared: %s\n",
                owmtest::started().error.why.c_str());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    destroySharedMemory();
    return 0;
}
