// Calls per second through the storage-API client: on one kept-alive connection and with a new
// connection (new handle) per call, over HTTP and HTTPS; over HTTPS also with a trust bundle of
// the system store's size (the system's bundle with the server's CA appended), as a host's
// default trust store is.
//
// By default the calls go to an in-process server on 127.0.0.1. To measure against a running
// storage simulator instead, set QAPI_BENCH_HOST, QAPI_BENCH_HTTP_PORT, QAPI_BENCH_HTTPS_PORT,
// QAPI_BENCH_USER, QAPI_BENCH_PASSWORD and QAPI_BENCH_CA (its CA certificate file).
#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    std::string bundle;  // the system's bundle and caFile in one file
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
        t.bundle = pki.dir + "/bundle.pem";
        {
            std::ofstream out(t.bundle);
            out << std::ifstream("/etc/ssl/certs/ca-certificates.crt").rdbuf();
            out << std::ifstream(pki.caFile).rdbuf();
        }
        std::atexit([] {
            std::remove(target().bundle.c_str());
            qapitest::removePki(pki);
        });
        return t;
    }();
    return t;
}

// 0: HTTP, 1: HTTPS with the CA file alone, 2: HTTPS with the system-sized bundle.
const char* labelOf(int mode) {
    return mode == 0 ? "http" : mode == 1 ? "https" : "https, system-sized bundle";
}

qa_server_t* openHandle(int mode) {
    const Target& t = target();
    qa_server_t* s = qa_server_open(t.host.c_str(), 1, 3);
    if (mode != 0) {
        const std::string& ca = mode == 2 && !t.bundle.empty() ? t.bundle : t.caFile;
        qa_server_set_transport_type(s, 1, 0);
        qa_server_set_port(s, t.httpsPort);
        if (!ca.empty()) qa_server_set_ca_location(s, ca.c_str(), nullptr);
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
    const int mode = static_cast<int>(state.range(0));
    state.SetLabel(labelOf(mode));
    qa_server_t* s = openHandle(mode);
    for (auto _ : state)
        if (!call(state, s)) break;
    qa_server_close(s);
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_NewConnectionPerCall(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    state.SetLabel(labelOf(mode));
    for (auto _ : state) {
        qa_server_t* s = openHandle(mode);
        bool ok = call(state, s);
        qa_server_close(s);
        if (!ok) break;
    }
    state.counters["calls/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_KeptAlive)->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_NewConnectionPerCall)->Arg(0)->Arg(1)->Arg(2)->UseRealTime();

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
