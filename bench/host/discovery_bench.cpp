// Discovery of the LUN devices behind host disk paths (PhysicalDevice::discoverMetaDevices):
// 1 and 100 LUNs with two paths each, the SCSI probes in the calling thread
// (g_enableSlsScaleable 0) and in parallel threads (1). Each probe waits --probe-delay-ms
// (default 20) in a double of the SCSI library, as a real device's answer takes its time; the
// LUN objects the devices link to are on a storage-sim the run starts in a private network
// namespace (needs root and the storage-sim target). Every run starts from an empty registry,
// so it probes every path and names and links every device.
//
// Figures: seconds per discovery, paths per second, SCSI requests per discovery and the most
// requests that were in flight at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

#include <benchmark/benchmark.h>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/host/PhysicalDevice.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/scsi_double.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace {

int g_probeDelayMs = 20;

const char* const kSystems = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="simpw" serial="7100000002">
    <volume name="vol1" size="100g"/>
  </system>
</storage-sim>
)";

const char* const kStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
    "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"fcp\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" transport=\"fcp\"/>"
    "</stacks></storagestack>";

class Os : public OsAssistantDouble {
  public:
    Os() : OsAssistantDouble("solaris") {}
    int isPartition(const std::string&, bool& answer, std::string&) override {
        answer = false;
        return 0;
    }
};

class Mp : public MpAssistantDouble {
  public:
    Mp() : MpAssistantDouble("solarisnull") {}
    int makeMpluCookie(const StringList& devices, std::string& cookie, std::string&) override {
        cookie.clear();
        for (const std::string& d : devices) cookie += (cookie.empty() ? "" : ",") + d;
        return 0;
    }
};

simenv::World& world() {
    static simenv::World w;
    return w;
}

struct Setup {
    std::string error;
    devtest::ScsiDouble scsi;
    assttest::Doubles doubles;
    std::unique_ptr<assttest::Description> description;
};

Setup& setup() {
    static Setup* s = [] {
        auto* st = new Setup;
        st->error = world().start(kSystems, "127.0.0.2 fs1\n").why;
        if (st->error.empty() && !world().configure({{"storage-api-attempts", "1"}}))
            st->error = "configuration unusable";
        if (st->error.empty() && access_set("fs1", "root", "simpw", 0) != 0)
            st->error = "credential not stored";
        st->description = std::make_unique<assttest::Description>(kStack);
        assttest::everythingAvailable();
        st->doubles.reg<OsAssistant, Os>();
        st->doubles.reg<MpAssistant, Mp>();
        return st;
    }();
    return *s;
}

// Two paths (controllers 3 and 4) per LUN, the LUNs lun0 … lunN-1 of vol1.
std::list<std::string> lunPaths(int luns) {
    std::list<std::string> paths;
    for (int c : {3, 4})
        for (int i = 0; i < luns; ++i) {
            const std::string node =
                "/dev/dsk/c" + std::to_string(c) + "t1d" + std::to_string(i) + "s2";
            devtest::NodeAnswer a;
            a.lunPath = "/vol/vol1/lun" + std::to_string(i);
            a.preferred = c == 4;
            a.delayMs = g_probeDelayMs;
            setup().scsi.set(node, a);
            paths.push_back(node);
        }
    return paths;
}

void BM_Discovery(benchmark::State& state, int scaleable) {
    if (!setup().error.empty()) {
        state.SkipWithError(setup().error.c_str());
        return;
    }
    const int luns = static_cast<int>(state.range(0));
    const std::list<std::string> nodes = lunPaths(luns);
    g_enableSlsScaleable = scaleable;
    int before = setup().scsi.totalRequests();
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SblDataBank::removeAll();
        optest::TestOperation op(STORAGE_SHOW);
        std::list<SoftPointer*> paths, found, failed;
        PhysicalDevice::makeCnameList(&op, nodes, paths);
        state.ResumeTiming();
        int status = PhysicalDevice::discoverMetaDevices(&op, paths, found, failed);
        state.PauseTiming();
        if (status != 0 || static_cast<int>(found.size()) != luns || !failed.empty())
            state.SkipWithError("discovery did not find every LUN");
        for (auto* l : {&paths, &found, &failed}) SoftPointer::clearList(*l);
        op.deinit();
        ++runs;
        state.ResumeTiming();
    }
    const double requests = runs ? double(setup().scsi.totalRequests() - before) / runs : 0;
    state.counters["paths"] = double(nodes.size());
    state.counters["paths/s"] =
        benchmark::Counter(double(nodes.size()), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["scsi_requests"] = requests;
    state.counters["most_in_flight"] = setup().scsi.mostInFlight();
}

BENCHMARK_CAPTURE(BM_Discovery, sequential, 0)
    ->Arg(1)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Discovery, parallel, 1)
    ->Arg(1)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "--probe-delay-ms=", 17) == 0) {
            g_probeDelayMs = atoi(argv[i] + 17);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            --i;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (setup().error.empty()) {
        SblDataBank::removeAll();
        world().stop();
    }
    return 0;
}
