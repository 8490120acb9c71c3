// Access checks per second: a hit of the shared cache, a miss that visits a full ring of
// 1,024 entries, and a check asked of storage-sim's management server over loopback, with the
// ratio of the asked check to the cached one; and the "rbac-access-check" calls of the check a
// snapshot create makes over 1 and 10 volumes.
//
//   sudo build/bench/owm/owm_bench [benchmark options]
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/hostlocks.h"
#include "sbl/owm/COWMRbac.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

std::unique_ptr<COWMRbac> g_rbac;

// Seconds per check of each benchmark, for the ratio.
std::map<std::string, double> g_secondsPerCheck;

class Keeper : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && r.run_type == Run::RT_Iteration)
                g_secondsPerCheck[r.benchmark_name()] = r.real_accumulated_time / r.iterations;
        ConsoleReporter::ReportRuns(runs);
    }
};

void fillRing() {
    for (int i = 0; i < kRbacCacheEntries; ++i)
        updateCache(g_rbac.get(), {"fs1:/vol/v" + std::to_string(i), "KV.Storage.Read", 3}, 0);
}

void BM_CachedHit(benchmark::State& state) {
    fillRing();
    const RbacResource newest{"fs1:/vol/v1023", "KV.Storage.Read", 3};
    for (auto _ : state) {
        int result = -1;
        if (lookupCache(g_rbac.get(), newest, result) != 0) state.SkipWithError("no hit");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedHit);

void BM_MissOverFullRing(benchmark::State& state) {
    fillRing();
    const RbacResource absent{"fs1:/vol/none", "KV.Storage.Read", 3};
    for (auto _ : state) {
        int result = -1;
        if (lookupCache(g_rbac.get(), absent, result) == 0) state.SkipWithError("a hit");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MissOverFullRing);

void BM_UncachedCheck(benchmark::State& state) {
    g_rbac->cacheEnabled = false;
    const RbacResource filer{"fs1", "KV.Config.Read", 1};
    for (auto _ : state) {
        std::list<std::string> messages;
        if (g_rbac->checkRbac(filer, messages) != 0) state.SkipWithError("not granted");
    }
    g_rbac->cacheEnabled = true;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UncachedCheck);

// The check of a snapshot create: one volume record per storage volume of the snapshot.
void snapCreateCheckCalls() {
    for (int volumes : {1, 10}) {
        optest::TestOperation op(SNAP_CREATE);
        op.setCaller(1001, "kvuser");
        RbacResourceList records;
        for (int v = 1; v <= volumes; ++v)
            addUniqueRbacResource(records,
                                  {"fs1:/vol/b" + std::to_string(v), "KV.SnapShot.Write", 3});
        int before = owmtest::calls("owm1", "rbac-access-check");
        int status = op.checkRbac(records);
        printf("snap create check over %d volume(s): status %d, %d rbac-access-check call(s)\n",
               volumes, status, owmtest::calls("owm1", "rbac-access-check") - before);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    if (!kvbench::initialize(argc, argv, {"--benchmark_min_time=0.5"}, args)) return 1;
    if (!owmtest::started().error.empty()) {
        fprintf(stderr, "owm_bench: %s\n", owmtest::started().error.why.c_str());
        return 1;
    }
    if (!owmtest::configure({"owm1"}, {{"rbac-cache", "on"}}) ||
        access_set("fs1", "root", "simpw", 0) != 0 || initSharedMemory() != 0) {
        fprintf(stderr, "owm_bench: configuration failed\n");
        return 1;
    }
    g_rbac = std::make_unique<COWMRbac>(true);
    g_rbac->userName = "dom\\kvuser";
    g_rbac->cacheTimeout = 3600;
    Keeper keeper;
    benchmark::RunSpecifiedBenchmarks(&keeper);
    auto cached = g_secondsPerCheck.find("BM_CachedHit");
    auto asked = g_secondsPerCheck.find("BM_UncachedCheck");
    if (cached != g_secondsPerCheck.end() && asked != g_secondsPerCheck.end() && cached->second > 0)
        printf("uncached / cached time per check: %.0f\n", asked->second / cached->second);
    snapCreateCheckCalls();
    g_rbac.reset();
    SblDataBank::removeAll();
    destroySharedMemory();
    benchmark::Shutdown();
    return 0;
}
