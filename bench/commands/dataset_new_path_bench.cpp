// The connects of a restore to new paths over 4 restore units, one after the other and one
// thread each: the command's fan-out and collection with a loopback connect that answers after
// a fixed time (a connect job of the daemon). Reported: wall time per restore, the
// serial/parallel ratio of the last parallel run against the serial one (near the unit count
// when the units run at once), and the loopback calls per unit.
//
//   build/bench/commands/dataset_new_path_bench [benchmark options]
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"

namespace {

constexpr int kUnits = 4;
constexpr auto kConnectTime = std::chrono::milliseconds(50);
double g_serialSeconds = 0;

class TimedConnectOp : public DatasetOperation {
  public:
    TimedConnectOp() : DatasetOperation(KVAPI_DATASET_RESTORE_NEW_PATH) {}
    std::atomic<long> calls{0};
    using DatasetOperation::connectNewPathUnits;
    int callNewPathConnect(struct soap* soap, const std::string&,
                           _KVXCLI__KVXInternalKVSnapshotConnect* request,
                           _KVSnapshotV11__KVSnapshotConnectResponse& answer) override {
        ++calls;
        std::this_thread::sleep_for(kConnectTime);
        answer.Message = soap_new_KVCommon__KVMessage(soap);
        answer.ConnectedResources = soap_new_KVSnapshotV11__ArrayOfConnectedResource(soap);
        for (KVCommonV11__StorageResourceMapping* m :
             request->SnapshotConnectParams->StorageResourceMappings->StorageResourceMapping) {
            auto* c = soap_new_KVSnapshotV11__ConnectedResource(soap);
            c->StorageResourceMapping = m;
            answer.ConnectedResources->ConnectedResource.push_back(c);
        }
        return SOAP_OK;
    }
};

void BM_RestoreNewPathUnits(benchmark::State& state) {
    const bool parallel = state.range(0) != 0;
    g_enableDatasetParallelRestore = parallel ? 1 : 0;
    struct soap* soap = soap_new();
    soap->userid = "admin";
    soap->passwd = "secret";
    TimedConnectOp op;
    long restores = 0;
    const auto since = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<RestoreNewPathUnit> units(kUnits);
        for (int i = 0; i < kUnits; ++i) {
            UniqueRestoreNewPathParam& p = units[i].param;
            p.remoteSnapName = "sys1:/vol/vol" + std::to_string(i) + ":dataset_snap_1";
            p.accessPointTypes = {"FileSystem"};
            p.srcAccessPointNames = {"/mnt/db" + std::to_string(i)};
            p.dstAccessPointNames = {"/mnt/db_new" + std::to_string(i)};
            units[i].operation = &op;
            units[i].requestContext = soap;
        }
        auto* mappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(soap);
        std::string failureText;
        if (op.connectNewPathUnits(units, failureText, soap, mappings) != 0 ||
            mappings->StorageResourceMapping.size() != kUnits)
            state.SkipWithError("the units did not all connect");
        soap_destroy(soap);
        soap_end(soap);
        ++restores;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() /
        static_cast<double>(restores);
    if (!parallel) g_serialSeconds = seconds;
    state.counters["s/restore"] = seconds;
    state.counters["serial/parallel"] = parallel && seconds > 0 ? g_serialSeconds / seconds : 1;
    state.counters["calls/unit"] =
        static_cast<double>(op.calls.load()) / static_cast<double>(restores * kUnits);
    soap->userid = soap->passwd = nullptr;
    soap_free(soap);
    g_enableDatasetParallelRestore = 0;
}
BENCHMARK(BM_RestoreNewPathUnits)->Arg(0)->Arg(1)->ArgName("parallel")->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> storage;
    if (!kvbench::initialize(argc, argv, {}, storage)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
