// The walk a whole-volume restore makes for files other than LUNs, over a volume holding 1,000
// directories (10 qtrees of 99 subdirectories, each subdirectory with one file and each qtree
// with one LUN), on a classic and a clustered system of a storage-sim that the run starts in a
// private network namespace (needs root and the storage-sim target):
//   - normal-files/full-walk: the whole tree walked (any restore method but "execute");
//     directories per second, and the storage listings one walk takes (each directory is
//     listed once when its parent examines it and once when it is walked itself);
//   - normal-files/first-only: the restore method "execute", which stops at the first normal
//     file found.
// Every benchmark runs five times and the medians are the figures (--benchmark_repetitions and
// the other flags change that).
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

const int kQtrees = 10;
const int kSubdirectories = 99;
const int kDirectories = kQtrees * (kSubdirectories + 1);

const char* const kSystems = R"(<storage-sim>
  <system name="wc1" address="127.0.0.2" user="root" password="simpw" serial="7100000002">
    <volume name="walkvol" size="100g"/>
  </system>
  <system name="wm1" address="127.0.0.5" mode="cluster" user="root" password="simpw"
          holmrack="vsw" uuid="4f2c8a10-0000-4000-8000-0000000be7c2">
    <volume name="walkvol" size="100g"/>
  </system>
</storage-sim>
)";

struct Dialect {
    const char* system;
    const char* address;
    const char* label;
    const char* listCall;  // the storage call that starts (classic) or pages a listing
};
const Dialect kDialects[] = {{"wc1", "127.0.0.2", "classic", "file-list-directory-iter-start"},
                             {"wm1", "127.0.0.5", "cluster", "file-list-directory-iter"}};

simenv::World& world() {
    static simenv::World w;
    return w;
}

class Command : public optest::TestOperation {
  public:
    Command() : TestOperation(SNAP_RESTORE) {}
    ~Command() override { deinit(); }
};

FilerVolume* acquireVolume(Command& op, const Dialect& d) {
    std::string name = std::string(d.system) + ":/vol/walkvol";
    SoftPointer* sp = nullptr;
    if (FilerVolume::makeCname(&op, name, sp) != 0) return nullptr;
    int status = 0;
    FilerVolume* fv = FilerVolume::acquire(&op, status, *sp);
    delete sp;
    return status == 0 ? fv : nullptr;
}

std::string seed(const Dialect& d) {
    Command op;
    SoftPointer sp("Filer", d.system, d.system);
    int status = 0;
    Filer* filer = Filer::acquire(&op, status, sp);
    if (filer == nullptr) return std::string(d.system) + ": no storage system object";
    FilerQuillon* q = filer->getQuillon();
    std::string error;
    for (int t = 0; t < kQtrees && error.empty(); ++t) {
        const std::string qtree = "qt" + std::to_string(t);
        const std::string base = "/vol/walkvol/" + qtree;
        if (q->file_create_qtree(qtree, "walkvol") != 0 ||
            q->lun_create_by_size(base + "/lun0", 4 << 20, false, "solaris") != 0)
            error = std::string(d.system) + ": cannot make " + base;
        for (int s = 0; s < kSubdirectories && error.empty(); ++s) {
            const std::string dir = base + "/d" + std::to_string(s);
            if (q->file_create_directory(dir, "0755") != 0 ||
                q->ascii_file_write(dir + "/f", "data", false) != 0)
                error = std::string(d.system) + ": cannot make " + dir;
        }
    }
    Filer::release(filer);
    return error;
}

void walk(benchmark::State& state, const Dialect& d, bool firstOnly) {
    if (!world().configure(
            {{"vol-restore", firstOnly ? "execute" : "none"}, {"trace-enabled", "off"}})) {
        state.SkipWithError("configuration not loaded");
        return;
    }
    Command op;
    FilerVolume* fv = acquireVolume(op, d);
    if (fv == nullptr || fv->reloadVizizCache(true) != 0) {
        state.SkipWithError("no volume");
        return;
    }
    const int before = world().calls(d.address, d.listCall);
    int64_t walks = 0;
    size_t found = 0;
    for (auto _ : state) {
        std::list<std::string> normal, unmapped;
        if (fv->checkforNormalFiles({}, normal, unmapped) != 0) {
            state.SkipWithError("walk failed");
            break;
        }
        found = normal.size();
        ++walks;
    }
    const int after = world().calls(d.address, d.listCall);
    state.counters["normal files"] = static_cast<double>(found);
    state.counters["listings/walk"] = walks > 0 ? static_cast<double>(after - before) / walks : 0;
    if (!firstOnly)
        state.counters["directories/s"] = benchmark::Counter(
            static_cast<double>(walks) * kDirectories, benchmark::Counter::kIsRate);
    FilerVolume::release(fv);
}

std::string prepare() {
    std::string error = world().start(kSystems, "127.0.0.2 wc1\n127.0.0.5 wm1\n").why;
    if (!error.empty()) return error;
    if (!world().configure()) return "configuration not loaded";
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
        std::fprintf(stderr, "normal_files_bench: %s\n", error.c_str());
        return 1;
    }
    for (const Dialect& d : kDialects) {
        const std::string label = d.label;
        benchmark::RegisterBenchmark(("normal-files/full-walk/" + label).c_str(), walk, d, false)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("normal-files/first-only/" + label).c_str(), walk, d, true)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
