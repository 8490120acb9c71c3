// putFile and readFile of a 64 KiB table of contents through the storage volume object, against
// a classic and a clustered simulated system: transfers per second, bytes per second, storage
// calls per second and storage calls per transfer (one call per 1024 bytes is the design, so a
// 64 KiB put makes 64 writes and a read 65 reads, the last one finding the end). The adapters'
// own call rates (adapter_bench, qapicluster_bench) are the figures to set these beside.
//
// The run makes its own world: a private network namespace with a storage-sim serving one
// system of each dialect (needs root and the storage-sim target).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/storagesim_env.h"

namespace {

const char* const kSystems = R"(<storage-sim>
  <system name="cbench" address="127.0.0.2" user="root" password="simpw" api="1.15">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="hbench" address="127.0.0.5" mode="cluster" user="root" password="simpw"
          holmrack="hbench">
    <volume name="vol1" size="1g"/>
  </system>
</storage-sim>
)";

constexpr size_t kTocSize = 64 * 1024;
const char* const kTocPath = "/vol/vol1/.stoc.xml";

simenv::World& world() {
    static simenv::World w;
    return w;
}

std::string& localToc() {
    static std::string path;
    return path;
}

// The storage calls a system has answered so far (the simulator's own calls left out).
long storageCalls(const std::string& address) {
    std::string dump = world().sim(address, "<sim-state-dump/>");
    return simenv::productCallCount(dump);
}

// The volume vol1 of a system, acquired for one benchmark run by an operation of its own.
struct Volume {
    explicit Volume(const std::string& system) {
        std::string name = system + ":/vol/vol1";
        SoftPointer* sp = nullptr;
        if (FilerVolume::makeCname(&op, name, sp) != 0 || sp == nullptr) return;
        int status = 0;
        volume = FilerVolume::acquire(&op, status, *sp);
        delete sp;
    }
    ~Volume() {
        if (volume != nullptr) FilerVolume::release(volume);
        op.deinit();
        op.clearErrorReports();
    }
    Operation op{2};  // a snapshot-create command
    FilerVolume* volume = nullptr;
};

void report(benchmark::State& state, long calls, size_t bytesPerTransfer) {
    const double n = static_cast<double>(state.iterations());
    state.counters["transfers/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters["bytes/s"] =
        benchmark::Counter(n * static_cast<double>(bytesPerTransfer), benchmark::Counter::kIsRate);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kIsRate);
    if (state.iterations() > 0) state.counters["calls/transfer"] = static_cast<double>(calls) / n;
}

void putFile(benchmark::State& state, std::string system, std::string address) {
    Volume v(system);
    if (v.volume == nullptr) {
        state.SkipWithError("volume not acquired");
        return;
    }
    const long before = storageCalls(address);
    for (auto _ : state) {
        if (v.volume->putFile(kTocPath, localToc()) != 0) {
            state.SkipWithError("putFile failed");
            break;
        }
    }
    // Each put also deletes the old file first: that call is counted too.
    report(state, storageCalls(address) - before, kTocSize);
}

void readFile(benchmark::State& state, std::string system, std::string address) {
    Volume v(system);
    if (v.volume == nullptr || v.volume->putFile(kTocPath, localToc()) != 0) {
        state.SkipWithError("table of contents not stored");
        return;
    }
    const long before = storageCalls(address);
    size_t size = 0;
    for (auto _ : state) {
        std::string contents;
        if (v.volume->readFile(kTocPath, contents) != 0) {
            state.SkipWithError("readFile failed");
            break;
        }
        size = contents.size();
        benchmark::DoNotOptimize(contents);
    }
    report(state, storageCalls(address) - before, size);
}

std::string prepare() {
    std::string error = world().start(kSystems, "127.0.0.2 cbench\n127.0.0.5 hbench\n").why;
    if (!error.empty()) return error;
    credtest::Settings settings = {{"storage-api-retry-sleep", "0"},
                                   {"storage-api-retry-sleep-long", "0"},
                                   {"trace-enabled", "off"}};
    if (!world().configure(settings)) return "configuration not loaded";
    std::atexit([] {
        SblDataBank::removeAll();
        world().stop();
        if (!localToc().empty()) unlink(localToc().c_str());
    });
    for (const char* system : {"cbench", "hbench"})
        if (access_set(system, "root", "simpw", 0) != 0)
            return std::string("credentials of ") + system + " not stored";
    // A table of contents as its writer makes it: text lines.
    char path[] = "/tmp/kv_toc_bench_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "no local file";
    close(fd);
    localToc() = path;
    std::ofstream out(path, std::ios::binary);
    std::string toc;
    for (int i = 0; toc.size() < kTocSize; ++i)
        toc += "<entry n=\"" + std::to_string(i) + "\">/vol/vol1/lun" + std::to_string(i) +
               "</entry>\n";
    toc.resize(kTocSize);
    out << toc;
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::string error = prepare();
    if (!error.empty()) {
        std::fprintf(stderr, "storage_files_bench: %s\n", error.c_str());
        return 1;
    }
    struct Dialect {
        const char* label;
        const char* system;
        const char* address;
    };
    for (const Dialect& d :
         {Dialect{"classic", "cbench", "127.0.0.2"}, Dialect{"cluster", "hbench", "127.0.0.5"}}) {
        benchmark::RegisterBenchmark((std::string("putFile/64KiB/") + d.label).c_str(), putFile,
                                     std::string(d.system), std::string(d.address))
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("readFile/64KiB/") + d.label).c_str(), readFile,
                                     std::string(d.system), std::string(d.address))
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
