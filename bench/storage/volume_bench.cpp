// The LUN cache of a storage volume holding 1,000 LUNs, on a classic and a clustered system of
// a storage-sim that the run starts in a private network namespace (needs root and the
// storage-sim target):
//   - lun-cache/reload: a forced reload of the whole cache (one listing, 1,000 records and
//     linked soft pointers); LUNs per second and the storage calls one reload takes;
//   - lun-cache/refresh-one: a single LUN asked again (classic mode lists every LUN of the
//     system and keeps the one asked for; cluster mode asks for that path);
//   - lun-cache/lookup: a LUN question answered from memory (no storage call).
// Every benchmark runs five times and the medians are the figures (--benchmark_repetitions and
// the other flags change that). The adapters' own figures are adapter_bench's.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_args.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace {

const int kLuns = 1000;

const char* const kSystems = R"(<storage-sim>
  <system name="bc1" address="127.0.0.2" user="root" password="simpw" serial="7100000001">
    <volume name="lunvol" size="100g"/>
    <volume name="other" size="10g"/>
  </system>
  <system name="bm1" address="127.0.0.5" mode="cluster" user="root" password="simpw"
          holmrack="vsb" uuid="4f2c8a10-0000-4000-8000-0000000be7c1">
    <volume name="lunvol" size="100g"/>
    <volume name="other" size="10g"/>
  </system>
</storage-sim>
)";

struct Dialect {
    const char* system;
    const char* address;
    const char* label;
    const char* listCall;  // the storage call that lists LUNs
};
const Dialect kDialects[] = {{"bc1", "127.0.0.2", "classic", "lun-list-info"},
                             {"bm1", "127.0.0.5", "cluster", "lun-get-iter"}};

simenv::World& world() {
    static simenv::World w;
    return w;
}

// An operation that hands its storage-layer objects back when it ends.
class Command : public optest::TestOperation {
  public:
    Command() : TestOperation(SNAP_CREATE) {}
    ~Command() override { deinit(); }
};

FilerVolume* acquireVolume(Command& op, const Dialect& d) {
    std::string name = std::string(d.system) + ":/vol/lunvol";
    SoftPointer* sp = nullptr;
    if (FilerVolume::makeCname(&op, name, sp) != 0) return nullptr;
    int status = 0;
    FilerVolume* fv = FilerVolume::acquire(&op, status, *sp);
    delete sp;
    return status == 0 ? fv : nullptr;
}

std::string lunPath(int i) {
    return "/vol/lunvol/lun" + std::to_string(i);
}

// The volume's LUNs and a few on another volume, which a classic listing returns as well.
std::string seed(const Dialect& d) {
    Command op;
    SoftPointer sp("Filer", d.system, d.system);
    int status = 0;
    Filer* filer = Filer::acquire(&op, status, sp);
    if (filer == nullptr) return std::string(d.system) + ": no storage system object";
    std::string error;
    for (int i = 0; i < kLuns && error.empty(); ++i)
        if (filer->getQuillon()->lun_create_by_size(lunPath(i), 4 << 20, false, "solaris") != 0)
            error = std::string(d.system) + ": cannot create " + lunPath(i);
    for (int i = 0; i < 10 && error.empty(); ++i)
        filer->getQuillon()->lun_create_by_size("/vol/other/l" + std::to_string(i), 4 << 20, false,
                                                "solaris");
    Filer::release(filer);
    return error;
}

void reload(benchmark::State& state, const Dialect& d) {
    Command op;
    FilerVolume* fv = acquireVolume(op, d);
    if (fv == nullptr) {
        state.SkipWithError("no volume");
        return;
    }
    const int before = world().calls(d.address, d.listCall);
    int64_t reloads = 0;
    for (auto _ : state) {
        if (fv->reloadVizizCache(true) != 0) {
            state.SkipWithError("reload failed");
            break;
        }
        ++reloads;
    }
    const int after = world().calls(d.address, d.listCall);
    state.counters["luns"] = static_cast<double>(fv->getLunInfoList().size());
    state.counters["luns/s"] =
        benchmark::Counter(static_cast<double>(reloads) * kLuns, benchmark::Counter::kIsRate);
    state.counters["calls/reload"] =
        reloads > 0 ? static_cast<double>(after - before) / reloads : 0;
    FilerVolume::release(fv);
}

void refreshOne(benchmark::State& state, const Dialect& d) {
    Command op;
    FilerVolume* fv = acquireVolume(op, d);
    if (fv == nullptr || fv->reloadVizizCache(true) != 0) {
        state.SkipWithError("no volume");
        return;
    }
    SoftPointer lun("Viziz", std::string(fv->getFilerSoftPtr()->getName()) + ":" + lunPath(500),
                    fv->getFilerSoftPtr()->getContext());
    for (auto _ : state) {
        if (fv->refreshVizizData(lun) != 0) {
            state.SkipWithError("refresh failed");
            break;
        }
    }
    state.counters["refreshes/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    FilerVolume::release(fv);
}

void lookup(benchmark::State& state, const Dialect& d) {
    Command op;
    FilerVolume* fv = acquireVolume(op, d);
    if (fv == nullptr || fv->reloadVizizCache(true) != 0) {
        state.SkipWithError("no volume");
        return;
    }
    // The last LUN linked: the lookup walks the whole list.
    SoftPointer lun("Viziz",
                    std::string(fv->getFilerSoftPtr()->getName()) + ":" + lunPath(kLuns - 1),
                    fv->getFilerSoftPtr()->getContext());
    const int before = world().calls(d.address, d.listCall);
    for (auto _ : state) {
        bool present = false;
        fv->hasViziz(lun, present, false);
        benchmark::DoNotOptimize(present);
    }
    const int after = world().calls(d.address, d.listCall);
    state.counters["storage calls"] = after - before;
    FilerVolume::release(fv);
}

std::string prepare() {
    std::string error = world().start(kSystems, "127.0.0.2 bc1\n127.0.0.5 bm1\n").why;
    if (!error.empty()) return error;
    if (!world().configure({{"storage-api-retry-sleep", "0"},
                            {"storage-api-retry-sleep-long", "0"},
                            {"trace-enabled", "off"}}))
        return "configuration not loaded";
    std::atexit([] {
        SblDataBank::removeAll();
        world().stop();
    });
    for (const Dialect& d : kDialects) {
        if (access_set(d.system, "root", "simpw", 0) != 0) return "cannot store credentials";
        error = seed(d);
        if (!error.empty()) return error;
    }
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args;
    if (!kvbench::initialize(
            argc, argv, {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"},
            args))
        return 1;
    std::string error = prepare();
    if (!error.empty()) {
        std::fprintf(stderr, "volume_bench: %s\n", error.c_str());
        return 1;
    }
    for (const Dialect& d : kDialects) {
        const std::string label = d.label;
        benchmark::RegisterBenchmark(("lun-cache/reload/" + label).c_str(), reload, d)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("lun-cache/refresh-one/" + label).c_str(), refreshOne, d)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("lun-cache/lookup/" + label).c_str(), lookup, d)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
