// Cluster calls per second on one kept-alive connection, over HTTP and HTTPS: through the
// client library alone, through the generated bindings, and through the cluster adapter
// (call_qapi with its traces and test point); then a lun-get-iter listing of 25,000 LUNs in
// pages of 10,000 through the adapter, with its time and number of calls. The server is an
// in-process one answering fixed replies, so the figures are the client side's own cost.
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi-cluster/QapiServerConnection.h"
#include "platform/qapi/qapi.h"
#include "qapi_cluster/QapiIf_system.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "tests/platform/qapi/FakeQapiServer.h"

namespace {

using namespace QapiNS_filer;
using qapitest::FakeQapiServer;

// 25,000 LUNs in pages of 10,000 make three pages, of 10,000, 10,000 and 5,000. The size of
// Servers::pages and the tags its handler looks for are written out for these two values, so they
// change together.
constexpr int kLuns = 25000;
constexpr int kPage = 10000;

const std::string kVersionReply = FakeQapiServer::passed(
    "<version>Cadmos Release 8.3.1: Mon Mar 02 10:00:00 PST 2026</version>"
    "<is-clustered>true</is-clustered>");

// The three pages of the listing, chosen by the request's tag.
std::string lunPage(int from) {
    std::string out = "<attributes-list>";
    // The last page is cut at kLuns: from 20000 the end is 25000, not 30000, and num-records
    // becomes 5000.
    int to = std::min(from + kPage, kLuns);
    for (int i = from; i < to; ++i) {
        std::string n = std::to_string(i);
        out += "<lun-info><path>/vol/lvol1/lun" + n +
               "</path><volume>lvol1</volume><serial-number>HnC8f" + n +
               "</serial-number><share-state>none</share-state><size>1073741824</size>"
               "<read-only>false</read-only><online>true</online><mapped>true</mapped>"
               "</lun-info>";
    }
    out += "</attributes-list><num-records>" + std::to_string(to - from) + "</num-records>";
    // The tag names the first LUN of the following page, "page10000" after the first and
    // "page20000" after the second. The last page has none, which tells the client that the
    // listing is complete.
    if (to < kLuns) out += "<next-tag>page" + std::to_string(to) + "</next-tag>";
    return FakeQapiServer::passed(out);
}

// The HTTP and HTTPS servers with their prepared replies. pki must stay declared before https,
// whose initialiser uses its files. The pages are built once, so making the XML does not weigh on
// the measured calls.
struct Servers {
    qapitest::Pki pki = qapitest::makePki();
    FakeQapiServer http;
    FakeQapiServer https{pki.certFile, pki.keyFile};
    std::string pages[3] = {lunPage(0), lunPage(kPage), lunPage(2 * kPage)};
    Servers() {
        // Both servers share this handler, which keeps a pointer to the object and reads its
        // pages, so the object must stay where it is while they run. A request other than
        // lun-get-iter gets the version reply.
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            if (req.body.find("<lun-get-iter>") == std::string::npos) {
                res.set_content(kVersionReply, "text/xml");
                return;
            }
            // A request without a known tag is the first of a listing and gets page 0.
            int page = 0;
            if (req.body.find("<tag>page10000</tag>") != std::string::npos) page = 1;
            if (req.body.find("<tag>page20000</tag>") != std::string::npos) page = 2;
            res.set_content(pages[page], "text/xml");
        };
        http.setHandler(handler);
        https.setHandler(handler);
    }
    ~Servers() { qapitest::removePki(pki); }
    int port(bool tls) const { return tls ? https.port() : http.port(); }
};

// Built on first use, which comes after qa_startup() in main(), and then shared by all the
// benchmarks.
Servers& servers() {
    static Servers* s = new Servers;
    return *s;
}

// A connection to the in-process server, owned by the caller. The TLS flag and the port must come
// from the same choice; for HTTPS the CA file of the generated keys is set as well.
std::unique_ptr<QapiServerConnection> connection(bool tls) {
    auto c = std::make_unique<QapiServerConnection>("127.0.0.1", 1, 21, 0, tls ? 1 : 0,
                                                    servers().port(tls), 0, 180, 5, 2, "root", "");
    c->setUser("root", "bench");
    if (tls) c->setCaLocation(servers().pki.caFile, "");
    return c;
}

// A cluster adapter on a connection of the bench's own.
class BenchAdapter : public FilerQuillonHolmrack {
  public:
    // "bench1" is just a name here: the calls go where the connection placed in m_connection
    // leads, to the in-process server.
    explicit BenchAdapter(bool tls) : FilerQuillonHolmrack("bench1", "FilerQuillonHolmrack") {
        m_connection = connection(tls);
        m_filerName = "bench1";
    }
};

// The baseline for the two benchmarks after it, which ask for the same version through more
// layers. The handle is opened outside the loop, so that its connection can be reused from call to
// call.
void BM_ClientLibrary(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    qa_server_t* s = qa_server_open("127.0.0.1", 1, 21);
    qa_server_set_port(s, servers().port(tls));
    if (tls) {
        qa_server_set_transport_type(s, QA_TRANSPORT_HTTPS, 0);
        qa_server_set_ca_location(s, servers().pki.caFile.c_str(), nullptr);
    }
    qa_server_set_admin_user(s, "root", "bench");
    for (auto _ : state) {
        // The null ends the variable argument list; the cast makes sure that it is passed as a
        // pointer.
        qa_elem_t* r = qa_server_invoke(s, "system-get-version", static_cast<const char*>(nullptr));
        if (qa_results_status(r) != 1) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(qa_child_get_string(r, "version"));
        qa_elem_free(r);
    }
    qa_server_close(s);
    state.counters["calls/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

// The binding object borrows the connection, so c is declared first and destroyed last. A new
// response per pass keeps the parsing and the copying of the version in the figure.
void BM_Bindings(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    auto c = connection(tls);
    QapiIf_system sys(c.get(), false, nullptr, nullptr);
    for (auto _ : state) {
        QapiFields_system::system_get_version_Response resp;
        apiResult r = sys.qapi_system_get_version(resp);
        if (r.status != 0) state.SkipWithError("call failed");
        std::string v;
        resp.get_version(v);
        benchmark::DoNotOptimize(v);
    }
    state.counters["calls/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void BM_Adapter(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    BenchAdapter adapter(tls);
    for (auto _ : state) {
        std::string v;
        if (adapter.system_get_version(v) != 0) state.SkipWithError("call failed");
        benchmark::DoNotOptimize(v);
    }
    state.counters["calls/s"] = benchmark::Counter(state.iterations(), benchmark::Counter::kIsRate);
}

void BM_LunListing25000(benchmark::State& state) {
    const bool tls = state.range(0) != 0;
    BenchAdapter adapter(tls);
    // seen() holds the requests of earlier benchmarks too, so the difference over the loop is
    // taken. The server sets the page size, and a listing that follows the tags needs three calls.
    size_t before = (tls ? servers().https : servers().http).seen().size();
    size_t listed = 0;
    for (auto _ : state) {
        std::list<QuillonLunInfo*> luns;
        if (adapter.lun_list_info("lvol1", false, luns) != 0) state.SkipWithError("failed");
        listed = luns.size();
        // The list holds pointers to infos that the caller has to free. This happens inside the
        // loop, so the time per listing includes it.
        FilerQuillon::freeLunInfoList(luns);
    }
    size_t calls = (tls ? servers().https : servers().http).seen().size() - before;
    state.counters["luns"] = static_cast<double>(listed);
    // Guards against dividing by zero when no iteration was run.
    state.counters["calls/listing"] =
        state.iterations() > 0 ? static_cast<double>(calls) / state.iterations() : 0;
}

// The argument picks the server, 0 for HTTP and 1 for HTTPS. With real time, the calls/s rate is
// per second of wall time and so includes the wait for the server's threads.
BENCHMARK(BM_ClientLibrary)->Arg(0)->Arg(1)->ArgName("https")->UseRealTime();
BENCHMARK(BM_Bindings)->Arg(0)->Arg(1)->ArgName("https")->UseRealTime();
BENCHMARK(BM_Adapter)->Arg(0)->Arg(1)->ArgName("https")->UseRealTime();
BENCHMARK(BM_LunListing25000)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("https")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    char err[256] = {};
    // Here 0 means failure, unlike in the adapter calls above, and err then holds the reason.
    if (qa_startup(err, sizeof err) == 0) {
        std::fprintf(stderr, "qa_startup: %s\n", err);
        return 1;
    }
    // Both globals are set before the first adapter is made, so all the adapter benchmarks run
    // under the same settings, with traces off.
    g_traceEnabled = 0;
    g_QuillonNumRetries = 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
