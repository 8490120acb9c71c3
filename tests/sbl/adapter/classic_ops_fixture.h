// What the tests of the classic operation families share: an adapter initialised on a
// simulated system, the simulator's record of what it was sent (its state, its call counts,
// the last request of a call), fault rules, and an adapter aimed at a server of the test's own
// for answers no simulated system gives.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "sbl/core/command_info.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/adapter/adapter_world.h"
#include "tests/sbl/operation_test_util.h"

namespace classicops {

constexpr const char* kNet1 = "127.0.0.21";
constexpr int kBadInput = 241260;

// A parsed result element of the simulator, freed with it.
struct Doc {
    explicit Doc(const std::string& body)
        : root(body.empty() ? nullptr : qa_qapi_get_elem_from_raw_xmlinput(body.c_str())) {}
    ~Doc() { qa_elem_free(root); }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;
    qa_elem_t* root;
};

// One line of XML of an element, or empty.
inline std::string xml(qa_elem_t* elem) {
    char* text = qa_elem_sprintf(elem);
    std::string out = text != nullptr ? text : "";
    qa_free(text);
    return out;
}

// A classic adapter whose handle and operation the test sets: for a server of its own.
class BareAdapter : public FilerQuillonClassic {
  public:
    BareAdapter() : FilerQuillonClassic("fake1", "FilerQuillonClassic") {}
    void use(qa_server_t* server, Operation* operation) {
        m_server = server;
        m_operation = operation;
        m_filerName = "fake1";
    }
};

class ClassicOps : public ::testing::Test {
  protected:
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
        g_contactSSL_port = 443;
        server = adaptertest::openHandle(kNet1, false, 80);
        ASSERT_EQ(adapter.init(&op, "net1", "root", "simpw", server), 0)
            << optest::messages(op.errorReports);
        op.clearErrorReports();
        heldAtStart = simenv::madeOf(world().sim(kNet1, "<sim-state-dump/>"));
        ready = true;
    }
    void TearDown() override {
        if (adaptertest::started().error.empty()) {
            world().clearFaults(kNet1);
            if (ready) adaptertest::giveBack(adapter, kNet1, heldAtStart);
        }
        if (server != nullptr) qa_server_close(server);
    }

    static simenv::World& world() { return adaptertest::started().world; }

    // A fault rule on net1 (reason empty: the answer carries none).
    void fault(const char* call, long errorNumber, const char* reason = "", int times = 0) {
        ASSERT_FALSE(world().fault(kNet1, call, "fail", errorNumber, reason, times).empty())
            << call;
    }
    int sent(const char* call) { return world().calls(kNet1, call); }

    // The simulator's state of net1 (sim-state-dump), one part of it.
    std::unique_ptr<Doc> dump() {
        return std::make_unique<Doc>(world().sim(kNet1, "<sim-state-dump/>"));
    }
    static qa_elem_t* part(const Doc& d, const char* name) {
        return qa_elem_child(qa_elem_child(d.root, "state"), name);
    }
    // The last request of a call as net1 received it, as one line of XML (empty: never).
    std::string lastRequest(const char* call) {
        Doc d(world().sim(
            kNet1, std::string("<sim-last-request><call>") + call + "</call></sim-last-request>"));
        qa_elem_iter_t it = qa_child_iterator(qa_elem_child(d.root, "request"));
        return xml(qa_iterator_next(&it));
    }

    // The one report the operation holds: message number, code and text.
    std::string onlyReport() {
        if (op.errorReports.size() != 1) return "reports: " + optest::messages(op.errorReports);
        const ErrorReport* r = op.errorReports.front();
        return std::to_string(r->getMessageNumber()) + " " + std::to_string(r->getCode()) + " " +
               std::to_string(r->getSeverity()) + " " + r->getMessage();
    }

    optest::TestOperation op{SNAP_CREATE};
    FilerQuillonClassic adapter{"net1", "FilerQuillonClassic"};
    qa_server_t* server = nullptr;
    simenv::Made heldAtStart;  // what net1 held when the case began
    bool ready = false;
};

// An adapter aimed at a server of the test's own, answering one reply to every call.
class FakeSystem {
  public:
    explicit FakeSystem(Operation* operation) {
        server = qa_server_open("127.0.0.1", 1, 3);
        qa_server_set_port(server, fake.port());
        qa_server_set_admin_user(server, "root", "pw");
        adapter.use(server, operation);
    }
    ~FakeSystem() { qa_server_close(server); }
    void answer(const std::string& outputs) {
        fake.setReply(qapitest::FakeQapiServer::passed(outputs));
    }

    qapitest::FakeQapiServer fake;
    qa_server_t* server = nullptr;
    BareAdapter adapter;
};

}  // namespace classicops
