// What the tests of the classic volume, directory, snapshot and file operations share: an
// adapter initialised on the simulated system avol1 (or avol2), what the simulator received
// (call counts, the last request of a call, its state), fault rules, and a system of the test's
// own that answers each call with a scripted reply, for answers no simulated system gives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/command_info.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/adapter/classic_ops_fixture.h"
#include "tests/sbl/adapter/adapter_world.h"
#include "tests/sbl/operation_test_util.h"

namespace volops {

constexpr const char* kAvol1 = "127.0.0.31";
constexpr const char* kAvol2 = "127.0.0.32";
constexpr int kBadArgument = classicops::kBadInput;

// The parsed simulator answers and their XML lines of the other classic families' tests.
using classicops::Doc;
using classicops::xml;

// A classic adapter whose API version, handle and operation a test may set.
class TestAdapter : public FilerQuillonClassic {
  public:
    explicit TestAdapter(const char* name) : FilerQuillonClassic(name, "FilerQuillonClassic") {}
    void setApiVersion(int major, int minor) {
        m_apiMajor = major;
        m_apiMinor = minor;
    }
    void use(qa_server_t* server, Operation* operation, const char* name) {
        m_server = server;
        m_operation = operation;
        m_filerName = name;
    }
};

// The reports an operation holds, as "message code severity text|" each.
inline std::string reports(const ErrorReportList& list) {
    std::string out;
    for (const ErrorReport* r : list)
        out += std::to_string(r->getMessageNumber()) + " " + std::to_string(r->getCode()) + " " +
               std::to_string(r->getSeverity()) + " " + r->getMessage() + "|";
    return out;
}

class SimulatedSystem : public ::testing::Test {
  protected:
    // address and name: the system the adapter works on.
    void open(const char* address, const char* name) {
        addr = address;
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
        g_contactSSL_port = 443;
        server = adaptertest::openHandle(address, false, 80);
        adapter = std::make_unique<TestAdapter>(name);
        ASSERT_EQ(adapter->init(&op, name, "root", "simpw", server), 0) << reports(op.errorReports);
        op.clearErrorReports();
        heldAtStart = simenv::madeOf(world().sim(address, "<sim-state-dump/>"));
        ready = true;
    }
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        open(kAvol1, "avol1");
    }
    void TearDown() override {
        if (adaptertest::started().error.empty() && addr != nullptr) {
            world().clearFaults(addr);
            if (ready) adaptertest::giveBack(*adapter, addr, heldAtStart);
        }
        adapter.reset();
        if (server != nullptr) qa_server_close(server);
    }

    static simenv::World& world() { return adaptertest::started().world; }

    // A fault rule: the nth matching call and the times - 1 after it fail (times 0: all).
    void fault(const char* call, long errorNumber, const char* reason, int times = 0, int nth = 1) {
        std::string body = std::string("<sim-fault-add><call>") + call + "</call><errno>" +
                           std::to_string(errorNumber) + "</errno>" +
                           (*reason != '\0' ? std::string("<reason>") + reason + "</reason>" : "") +
                           "<nth>" + std::to_string(nth) + "</nth><times>" + std::to_string(times) +
                           "</times></sim-fault-add>";
        ASSERT_NE(world().sim(addr, body), "") << call;
    }
    int sent(const char* call) { return world().calls(addr, call); }
    // How often each call was sent while f ran.
    std::map<std::string, int> sentDuring(const std::vector<const char*>& calls,
                                          const std::function<void()>& f) {
        std::map<std::string, int> before;
        for (const char* c : calls) before[c] = sent(c);
        f();
        std::map<std::string, int> made;
        for (const char* c : calls) made[c] = sent(c) - before[c];
        return made;
    }
    // The last request of a call as the system received it, one line of XML (empty: never).
    std::string lastRequest(const char* call) {
        Doc d(world().sim(
            addr, std::string("<sim-last-request><call>") + call + "</call></sim-last-request>"));
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(d.root, "request"));
        return xml(qa_iterator_next(&it));
    }
    // One table of the system's state (sim-state-dump), as one line of XML.
    std::string state(const char* table) {
        Doc d(world().sim(addr, "<sim-state-dump/>"));
        return xml(qa_elem_child(qa_elem_child(d.root, "state"), table));
    }
    std::string onlyReport() {
        if (op.errorReports.size() != 1) return "reports: " + reports(op.errorReports);
        return reports(op.errorReports);
    }

    const char* addr = nullptr;
    optest::TestOperation op{SNAP_CREATE};
    std::unique_ptr<TestAdapter> adapter;
    qa_server_t* server = nullptr;
    simenv::Made heldAtStart;  // what the system held when the case began
    bool ready = false;
};

// A system of the test's own: each call is answered with the outputs scripted for its name
// (a passed answer without outputs when none is), and every call name is recorded in order.
class ScriptedSystem {
  public:
    explicit ScriptedSystem(Operation* operation) : adapter("fake1") {
        server = qa_server_open("127.0.0.1", 1, 3);
        qa_server_set_port(server, fake.port());
        qa_server_set_admin_user(server, "root", "pw");
        adapter.use(server, operation, "fake1");
        fake.setHandler([this](const httplib::Request& req, httplib::Response& res) {
            std::string call = callName(req.body);
            std::string body = qapitest::FakeQapiServer::passed("");
            {
                std::lock_guard<std::mutex> g(mu);
                calls.push_back(call);
                auto it = replies.find(call);
                if (it != replies.end() && !it->second.empty())
                    body = it->second[next[call]++ % it->second.size()];
            }
            res.set_content(body, "text/xml");
        });
    }
    ~ScriptedSystem() { qa_server_close(server); }

    // Passed answers with these outputs, one per call in turn, round and round.
    void on(const std::string& call, const std::vector<std::string>& outputs) {
        std::lock_guard<std::mutex> g(mu);
        auto& list = replies[call];
        list.clear();
        next[call] = 0;
        for (const std::string& o : outputs) list.push_back(qapitest::FakeQapiServer::passed(o));
    }
    std::vector<std::string> made() {
        std::lock_guard<std::mutex> g(mu);
        return calls;
    }
    std::string lastBody() {
        auto seen = fake.seen();
        return seen.empty() ? "" : seen.back().body;
    }

    static std::string callName(const std::string& body) {
        size_t qapi = body.find("<qapi");
        size_t open = qapi == std::string::npos ? qapi : body.find('<', qapi + 1);
        if (open == std::string::npos) return "";
        size_t end = body.find_first_of(" />", open + 1);
        return body.substr(open + 1, end == std::string::npos ? end : end - open - 1);
    }

    qapitest::FakeQapiServer fake;
    qa_server_t* server = nullptr;
    TestAdapter adapter;

  private:
    std::mutex mu;
    std::map<std::string, std::vector<std::string>> replies;
    std::map<std::string, size_t> next;
    std::vector<std::string> calls;
};

}  // namespace volops
