// Classic calls per second through the storage API adapter and through the client library
// alone, in the same run, on one kept-alive handle, over HTTP and HTTPS; then a typical
// listing (volumes, LUNs, one volume's snapshots) with the number of calls it takes. At the
// end the adapter's rate is printed as a share of the library's (it should keep 80 % or more).
// Every benchmark runs five times, interleaved at random with the others, and the medians are
// the figures (--benchmark_repetitions and the other flags change that).
//
// By default the run makes its own world: a private network namespace with a storage-sim
// serving one classic system (needs root and the storage-sim target). To measure against a
// storage-sim that already runs (in the same network namespace, e.g. `simhost enter`), set
// ADAPTER_BENCH_HOST (the system's address), ADAPTER_BENCH_NAME (its name, for HTTPS the name
// its certificate carries), ADAPTER_BENCH_PASSWORD and, for HTTPS, ADAPTER_BENCH_CA (the
// simulator's CA file); user root, ports 80 and 443. That system needs a volume vol1.
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_args.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "tests/sbl/storagesim_env.h"

namespace {

const char* const kSystem = R"(<storage-sim>
  <system name="bench1" address="127.0.0.2" user="root" password="simpw" api="1.15">
    <volume name="vol1" size="10g"><qtree name="q1"/></volume>
    <volume name="vol2" size="10g"/>
    <volume name="vol3" size="10g"/>
    <volume name="vol4" size="10g"/>
    <export pathname="/vol/vol1"><read-write name="10.1.1.5"/><root name="10.1.1.5"/></export>
  </system>
</storage-sim>
)";

struct Target {
    std::string address = "127.0.0.2", name = "bench1", password = "simpw", caFile;
    simenv::World* world = nullptr;  // the run's own, when it made one
};

Target& target() {
    static Target t;
    return t;
}

const char* env(const char* name) {
    return std::getenv(name);
}

// A kept-alive handle as the storage-system object opens one.
qa_server_t* openHandle(bool https) {
    const Target& t = target();
    // Over HTTPS the certificate names the system; over HTTP the address is enough.
    qa_server_t* s = qa_server_open(https ? t.name.c_str() : t.address.c_str(), 1, 3);
    if (https) {
        qa_server_set_transport_type(s, QA_TRANSPORT_HTTPS, 0);
        qa_server_set_port(s, 443);
        if (!t.caFile.empty()) qa_server_set_ca_location(s, t.caFile.c_str(), nullptr);
    } else {
        qa_server_set_port(s, 80);
    }
    qa_server_set_style(s, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(s, QA_SERVER_TYPE_STORAGE);
    qa_server_set_admin_user(s, "root", t.password.c_str());
    return s;
}

// One call straight through the library: true when it passed.
bool send(qa_server_t* s, qa_elem_t* request, const char* api) {
    qa_elem_t* r = request != nullptr ? qa_server_invoke_elem(s, request)
                                      : qa_server_invoke(s, api, static_cast<const char*>(nullptr));
    bool ok = qa_results_status(r) == 1;
    qa_elem_free(r);
    return ok;
}

// Seeds what the listing reads: LUNs in every volume, snapshots of vol1.
void seed() {
    qa_server_t* s = openHandle(false);
    for (const char* vol : {"vol1", "vol2", "vol3", "vol4"})
        for (int i = 0; i < 3; ++i) {
            qa_elem_t* q = qa_elem_new("lun-create-by-size");
            std::string path = std::string("/vol/") + vol + "/lun" + std::to_string(i);
            qa_child_add_string(q, "path", path.c_str());
            qa_child_add_int64(q, "size", 64 << 20);
            qa_child_add_bool(q, "space-reservation-enabled", 0);
            qa_child_add_string(q, "type", "solaris");
            send(s, q, nullptr);
            qa_elem_free(q);
        }
    for (int i = 0; i < 8; ++i) {
        qa_elem_t* q = qa_elem_new("snapshot-create");
        qa_child_add_string(q, "snapshot", ("bench_snap." + std::to_string(i)).c_str());
        qa_child_add_string(q, "volume", "vol1");
        send(s, q, nullptr);
        qa_elem_free(q);
    }
    qa_server_close(s);
}

// The storage calls the system has answered so far (the simulator's own calls left out).
long storageCalls() {
    const Target& t = target();
    if (t.world == nullptr) return -1;
    std::string dump = t.world->sim(t.address, "<sim-state-dump/>");
    return simenv::productCallCount(dump);
}

// An adapter initialised on a kept-alive handle, as the storage-system object makes it.
struct Adapter {
    explicit Adapter(bool https)
        : server(openHandle(https)), adapter("bench1", "FilerQuillonClassic") {
        g_useHttps = https;
        status = adapter.init(nullptr, target().name, "root", target().password, server);
    }
    ~Adapter() { qa_server_close(server); }
    qa_server_t* server;
    FilerQuillonClassic adapter;
    int status;
};

void setRate(benchmark::State& state) {
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- the same two classic calls, by the library and by the adapter ----

void libraryVersion(benchmark::State& state, bool https) {
    qa_server_t* s = openHandle(https);
    for (auto _ : state) {
        qa_elem_t* r = qa_server_invoke(s, "system-get-version", static_cast<const char*>(nullptr));
        bool ok = qa_results_status(r) == 1;
        const char* v = qa_child_get_string(r, "version");
        std::string version = v != nullptr ? v : "";
        benchmark::DoNotOptimize(version);
        qa_elem_free(r);
        if (!ok) {
            state.SkipWithError("system-get-version failed");
            break;
        }
    }
    qa_server_close(s);
    setRate(state);
}

void adapterVersion(benchmark::State& state, bool https) {
    Adapter a(https);
    if (a.status != 0) state.SkipWithError("adapter init failed");
    for (auto _ : state) {
        std::string version;
        if (a.adapter.system_get_version(version) != 0) {
            state.SkipWithError("system_get_version failed");
            break;
        }
        benchmark::DoNotOptimize(version);
    }
    setRate(state);
}

void libraryCheck(benchmark::State& state, bool https) {
    qa_server_t* s = openHandle(https);
    for (auto _ : state) {
        qa_elem_t* q = qa_elem_new("nfs-exportfs-check-permission");
        qa_child_add_string(q, "host", "10.1.1.5");
        qa_child_add_string(q, "pathname", "/vol/vol1");
        qa_child_add_string(q, "permission", "read-write");
        qa_elem_t* r = qa_server_invoke_elem(s, q);
        bool ok = qa_results_status(r) == 1;
        bool permitted = qa_child_get_bool(r, "is-permissible", 0) != 0;
        benchmark::DoNotOptimize(permitted);
        qa_elem_free(r);
        qa_elem_free(q);
        if (!ok) {
            state.SkipWithError("nfs-exportfs-check-permission failed");
            break;
        }
    }
    qa_server_close(s);
    setRate(state);
}

void adapterCheck(benchmark::State& state, bool https) {
    Adapter a(https);
    if (a.status != 0) state.SkipWithError("adapter init failed");
    for (auto _ : state) {
        bool permitted = false;
        if (a.adapter.nfs_export_check_permission("10.1.1.5", "/vol/vol1", CRBL_NFS_RW,
                                                  permitted) != 0) {
            state.SkipWithError("nfs_export_check_permission failed");
            break;
        }
        benchmark::DoNotOptimize(permitted);
    }
    setRate(state);
}

// ---- a typical listing: volumes, LUNs, one volume's snapshots ----

void listing(benchmark::State& state, bool https) {
    Adapter a(https);
    if (a.status != 0) state.SkipWithError("adapter init failed");
    size_t volumes = 0, luns = 0, snapshots = 0;
    long before = storageCalls();
    for (auto _ : state) {
        std::list<QuillonVolumeInfo> vols;
        QuillonJunctionMap junctions;
        std::list<QuillonLunInfo*> lunList;
        std::list<QuillonSnapshotInfo> snaps;
        if (a.adapter.volume_list_info(vols, junctions) != 0 ||
            a.adapter.lun_list_info("", false, lunList) != 0 ||
            a.adapter.snapshot_list_info(snaps, false, "vol1") != 0) {
            FilerQuillon::freeLunInfoList(lunList);
            state.SkipWithError("a listing call failed (or is not built yet)");
            break;
        }
        volumes = vols.size();
        luns = lunList.size();
        snapshots = snaps.size();
        a.adapter.free_volume_list_info(vols, junctions);
        FilerQuillon::freeLunInfoList(lunList);
        FilerQuillon::freeSnapshotInfoList(snaps);
    }
    long after = storageCalls();
    setRate(state);
    state.counters["volumes"] = static_cast<double>(volumes);
    state.counters["luns"] = static_cast<double>(luns);
    state.counters["snapshots"] = static_cast<double>(snapshots);
    if (before >= 0 && state.iterations() > 0)
        state.counters["calls/listing"] =
            static_cast<double>(after - before) / static_cast<double>(state.iterations());
}

// Prints as the console does and keeps each run's rate for the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions the median (reported after the single runs) is the figure.
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            auto it = run.counters.find("calls/s");
            if (it != run.counters.end()) rates[run.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        std::printf("\nadapter rate as a share of the library's (goal: 80 %% or more)\n");
        for (const char* call : {"system-get-version", "nfs-exportfs-check-permission"})
            for (const char* proto : {"http", "https"}) {
                auto lib = rates.find(std::string("library/") + call + "/" + proto);
                auto ad = rates.find(std::string("adapter/") + call + "/" + proto);
                if (lib == rates.end() || ad == rates.end() || lib->second <= 0) continue;
                double share = ad->second / lib->second;
                std::printf("  %-31s %-5s library %8.0f/s  adapter %8.0f/s  %5.1f %%  %s\n", call,
                            proto, lib->second, ad->second, 100.0 * share,
                            share >= 0.8 ? "ok" : "BELOW GOAL");
            }
    }
    std::map<std::string, double> rates;
};

// Where the run measures: its own simulator, or the one the environment names. The
// settings are the product's with no sleeps between retries and tracing off.
std::string prepare() {
    Target& t = target();
    credtest::Settings settings = {{"storage-api-retry-sleep", "0"},
                                   {"storage-api-retry-sleep-long", "0"},
                                   {"trace-enabled", "off"}};
    if (env("ADAPTER_BENCH_HOST") != nullptr) {
        t.address = env("ADAPTER_BENCH_HOST");
        t.name = env("ADAPTER_BENCH_NAME") ? env("ADAPTER_BENCH_NAME") : t.address;
        t.password = env("ADAPTER_BENCH_PASSWORD") ? env("ADAPTER_BENCH_PASSWORD") : "";
        t.caFile = env("ADAPTER_BENCH_CA") ? env("ADAPTER_BENCH_CA") : "";
        char errors[256] = {};
        if (qa_startup(errors, sizeof errors) == 0) return std::string("qa_startup: ") + errors;
        std::string dir = credtest::makeTempDir();
        if (dir.empty() || !credtest::loadConfig(dir, settings)) return "configuration not loaded";
        return "";
    }
    static simenv::World world;
    std::string error = world.start(kSystem, "127.0.0.2 bench1\n").why;
    if (!error.empty()) return error;
    if (!world.configure(settings)) return "configuration not loaded";
    t.world = &world;
    std::atexit([] { target().world->stop(); });
    seed();
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    // The two rates are compared under the same load: repetitions of every benchmark run
    // interleaved at random, and the medians count. Arguments given win over these.
    std::vector<std::string> args;
    if (!kvbench::initialize(
            argc, argv,
            {"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
             "--benchmark_report_aggregates_only=true"},
            args))
        return 1;
    std::string error = prepare();
    if (!error.empty()) {
        std::fprintf(stderr, "adapter_bench: %s\n", error.c_str());
        return 1;
    }
    for (bool https : {false, true}) {
        const std::string proto = https ? "https" : "http";
        benchmark::RegisterBenchmark(("library/system-get-version/" + proto).c_str(),
                                     libraryVersion, https)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("adapter/system-get-version/" + proto).c_str(),
                                     adapterVersion, https)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("library/nfs-exportfs-check-permission/" + proto).c_str(),
                                     libraryCheck, https)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("adapter/nfs-exportfs-check-permission/" + proto).c_str(),
                                     adapterCheck, https)
            ->UseRealTime();
    }
    for (bool https : {false, true})
        benchmark::RegisterBenchmark(
            (std::string("adapter/listing/") + (https ? "https" : "http")).c_str(), listing, https)
            ->UseRealTime();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
