// Calls per second through the storage-API client: on one kept-alive connection and with a new
// connection (new handle) per call, over HTTP and HTTPS.
//
// By default the calls go to an in-process server on 127.0.0.1. To measure against a running
// storage simulator instead, set QAPI_BENCH_HOST, QAPI_BENCH_HTTP_PORT, QAPI_BENCH_HTTPS_PORT,
// QAPI_BENCH_USER, QAPI_BENCH_PASSWORD and QAPI_BENCH_CA (its CA certificate file).
#include <cstdlib>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/qapi/qapi.h"
#include "tests/platform/qapi/FakeQapiServer.h"

namespace {

struct Target {
    std::string host = "127.0.0.1";
    int httpPort = 0, httpsPort = 0;
    std::string user = "root", password = "bench", caFile;
    std::string api = "system-get-version";
};

const char* env(const char* name) {
    return std::getenv(name);
}

// The in-process servers live for the whole run.
Target& target() {
    static Target t = [] {
        Target t;
        if (env("QAPI_BENCH_HOST")) {
            t.host = env("QAPI_BENCH_HOST");
            t.httpPort =
                std::atoi(env("QAPI_BENCH_HTTP_PORT") ? env("QAPI_BENCH_HTTP_PORT") : "80");
            t.httpsPort =
                std::atoi(env("QAPI_BENCH_HTTPS_PORT") ? env("QAPI_BENCH_HTTPS_PORT") : "443");
            t.user = env("QAPI_BENCH_USER") ? env("QAPI_BENCH_USER") : "root";
            t.password = env("QAPI_BENCH_PASSWORD") ? env("QAPI_BENCH_PASSWORD") : "";
            t.caFile = env("QAPI_BENCH_CA") ? env("QAPI_BENCH_CA") : "";
            return t;
        }
        static qapitest::Pki pki = qapitest::makePki();
        static qapitest::FakeQapiServer http;
        static qapitest::FakeQapiServer https(pki.certFile, pki.keyFile);
        const std::string reply = qapitest::FakeQapiServer::passed(
            "<version>Cadmos Release 8.1.0: Mon Jan 1 00:00:00 UTC 2024</version>"
            "<is-clustered>false</is-clustered>");
        http.setReply(reply);
        https.setReply(reply);
        t.httpPort = http.port();
        t.httpsPort = https.port();
        t.caFile = pki.caFile;
        std::atexit([] { qapitest::removePki(pki); });
        return t;
    }();
    return t;
}

qa_server_t* openHandle(bool https) {
    const Target& t = target();
    qa_server_t* s = qa_server_open(t.host.c_str(), 1, 3);
    if (https) {
        qa_server_set_transport_type(s, 1, 0);
        qa_server_set_port(s, t.httpsPort);
        if (!t.caFile.empty()) qa_server_set_ca_location(s, t.caFile.c_str(), nullptr);
    } else {
        qa_server_set_port(s, t.httpPort);
    }
    qa_server_set_style(s, 0);
    qa_server_set_server_type(s, 0);
    qa_server_set_admin_user(s, t.user.c_str(), t.password.c_str());
    return s;
}

bool call(benchmark::State& state, qa_server_t* s) {
    qa_elem_t* r = qa_server_invoke(s, target().api.c_str(), nullptr);
    bool ok = qa_results_status(r) == 1;
    if (!ok) state.SkipWithError(qa_results_reason(r) ? qa_results_reason(r) : "call failed");
    qa_elem_free(r);
    return ok;
}

void BM_KeptAlive(benchmark::State& state) {
    bool https = state.range(0) != 0;
    state.SetLabel(https ? "https" : "http");
    qa_server_t* s = openHandle(https);
    for (auto _ : state)
        if (!call(state, s)) break;
    qa_server_close(s);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_NewConnectionPerCall(benchmark::State& state) {
    bool https = state.range(0) != 0;
    state.SetLabel(https ? "https" : "http");
    for (auto _ : state) {
        qa_server_t* s = openHandle(https);
        bool ok = call(state, s);
        qa_server_close(s);
        if (!ok) break;
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KeptAlive)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_NewConnectionPerCall)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    char err[256] = {};
    if (!qa_startup(err, sizeof err)) {
        std::fprintf(stderr, "qa_startup: %s\n", err);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    target();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
