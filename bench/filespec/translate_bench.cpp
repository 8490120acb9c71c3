// The engine's translation of a command's host entities (FileSpecOperation::translateAll): 1, 10
// and 50 UFS file systems, each mounted from the device of its own LUN, the SCSI probes in the
// calling thread (g_enableSlsScaleable 0) and in parallel threads (1). Each probe waits
// --probe-delay-ms (default 20) in a double of the SCSI library, as a real device's answer
// takes its time; the LUNs' storage volume is on a storage-sim the run starts in a private
// network namespace (needs root and the storage-sim target). Every run starts from an empty
// registry, so every device is probed and every storage object looked up again.
//
// Figures per translation: seconds, SCSI requests, calls of the OS, multipath, volume-manager
// and file-system assistant doubles, and storage calls the simulator answered.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include "tests/sbl/filespec/translate_world.h"

namespace {

int g_probeDelayMs = 20;

// The storage calls fs1 has answered so far (the simulator's own calls left out).
long storageCalls() {
    std::string dump = storagetest::started().world.sim("127.0.0.2", "<sim-state-dump/>");
    return simenv::productCallCount(dump);
}

void BM_TranslateAll(benchmark::State& state, int scaleable) {
    trtest::World w;
    if (!w.error.empty()) {
        state.SkipWithError(w.error.why.c_str());
        return;
    }
    g_enableSlsScaleable = scaleable;
    const int count = static_cast<int>(state.range(0));
    std::list<SoftPointer*> entities;
    for (int i = 0; i < count; ++i)
        entities.push_back(
            w.rawFs("/mnt/fs" + std::to_string(i), "d" + std::to_string(i), g_probeDelayMs));

    long runs = 0, scsi = 0, assistants = 0, storage = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SblDataBank::removeAll();
        const int scsiBefore = w.scsi.totalRequests();
        const int callsBefore = w.calls.total() + static_cast<int>(w.vm->calls.size());
        const long storageBefore = storageCalls();
        {
            trtest::EngineOp op(SNAP_CREATE);
            std::list<SoftPointer*> files, volumes;
            SoftPointerList metaDevs;
            state.ResumeTiming();
            const int status = op.translateAll(entities, metaDevs, files, volumes);
            state.PauseTiming();
            if (status != 0 || static_cast<int>(metaDevs.size()) != count || volumes.size() != 1)
                state.SkipWithError(("translation failed: " + op.reports()).c_str());
            metaDevs.clear();
        }
        scsi += w.scsi.totalRequests() - scsiBefore;
        assistants += w.calls.total() + static_cast<int>(w.vm->calls.size()) - callsBefore;
        storage += storageCalls() - storageBefore;
        ++runs;
        state.ResumeTiming();
    }
    const double n = runs > 0 ? double(runs) : 1.0;
    state.counters["file_systems"] = count;
    state.counters["scsi_requests"] = double(scsi) / n;
    state.counters["assistant_calls"] = double(assistants) / n;
    state.counters["storage_calls"] = double(storage) / n;
    state.counters["most_in_flight"] = w.scsi.mostInFlight();
}

BENCHMARK_CAPTURE(BM_TranslateAll, serial, 0)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_TranslateAll, parallel, 1)
    ->Arg(1)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--probe-delay-ms=", 17) == 0) {
            g_probeDelayMs = std::atoi(argv[i] + 17);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SblDataBank::removeAll();
    return 0;
}
