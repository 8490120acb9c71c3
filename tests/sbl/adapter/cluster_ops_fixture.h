// What the tests of the cluster-mode operation families share: cluster-mode systems served by
// a storage-sim of their own beside the adapter tests' systems (same private network, same CA,
// names added to the same hosts file), a FilerQuillonHolmrack initialised on a holmrack of
// them, the simulator's record of what it was sent, fault rules, and a holmrack adapter aimed
// at a server of the test's own for answers no simulated system gives (long listings, broken
// replies).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi-cluster/QapiServerConnection.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/command_info.h"
#include "tests/bounded_wait.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/adapter/adapter_world.h"
#include "tests/sbl/operation_test_util.h"

namespace clusterops {

// hr1: a holmrack of cluster clu1 at release 8.3 with two LUN volumes (a qtree in the first),
// two igroups (one with
// two initiators, bound to ps1, use-partner on), two portsets and two interfaces.
constexpr const char* kHr1 = "127.0.0.41";
inline const char* const kSystems = R"(<storage-sim>
  <system name="hr1" address="127.0.0.41" mode="cluster" cluster="clu1" user="hradmin"
          password="hrpw" api="1.21" holmrack="hr1" uuid="6a1e0c52-0000-4000-8000-0000000000a1"
          release="Cadmos Release 8.3.1: Mon Mar 02 10:00:00 PST 2026"
          iscsi-node-name="iqn.1992-08.com.example:sn.hr1" fcp="false">
    <aggregate name="aggr1" size="100g"/>
    <volume name="lvol1" aggregate="aggr1" size="2g"><qtree name="qt"/></volume>
    <volume name="lvol2" aggregate="aggr1" size="1g"/>
    <igroup name="ig_a" type="iscsi" os-type="solaris" portset="ps1" use-partner="true">
      <initiator name="iqn.1986-03.com.example:01:a1"/>
      <initiator name="iqn.1986-03.com.example:01:a2"/>
    </igroup>
    <igroup name="ig_b" type="fcp" os-type="linux"/>
    <portset name="ps1" type="iscsi" ports="2"/>
    <portset name="ps2" type="mixed" ports="0"/>
    <interface address="127.0.0.41"/>
    <interface address="10.0.4.1"/>
  </system>
</storage-sim>
)";
inline const char* const kHosts = "127.0.0.41 hr1\n";

// One more storage-sim in the adapter tests' world: its own state directory and config, the
// world's CA (so HTTPS peers check alike), its names appended to the world's hosts file.
class ExtraSim {
  public:
    // The reason it cannot run, or empty once it is ready.
    credtest::Refusal start(const std::string& config, const std::string& hosts) {
        const adaptertest::Started& base = adaptertest::started();
        if (!base.error.empty()) return base.error;
        namespace fs = std::filesystem;
        dir = credtest::makeTempDir(base.world.dir.c_str());
        if (dir.empty()) return credtest::errnoText("a directory for the cluster systems in " + base.world.dir);
        const std::string state = dir + "/state";
        std::error_code ec;
        fs::create_directories(state + "/ca", ec);
        for (const char* f : {"ca.crt", "ca.key"})
            fs::copy_file(base.world.state + "/ca/" + f, state + "/ca/" + f, ec);
        if (ec) return "cannot share the world's CA: " + ec.message();
        credtest::writeFile(dir + "/config.xml", config);
        // Appended in place: /etc/hosts is a bind mount of this very file.
        int fd = open((base.world.dir + "/hosts").c_str(), O_WRONLY | O_APPEND);
        if (fd < 0 || write(fd, hosts.data(), hosts.size()) != static_cast<ssize_t>(hosts.size()))
            return credtest::errnoText("cannot add the cluster systems' names to " +
                                       base.world.dir + "/hosts");
        close(fd);

        return simenv::serve(base.world.simulator, state, dir + "/config.xml",
                             dir + "/storage-sim.errors", pid);
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            kvtest::WaitChildWithin(pid, "the cluster systems' storage-sim after SIGTERM",
                                    std::chrono::seconds(60));
            pid = -1;
        }
    }

    std::string dir;
    pid_t pid = -1;
};

struct ClusterStarted {
    ExtraSim sim;
    credtest::Refusal error;
};

// The simulator of a config, started once per test process (configs of other families may
// have their own; their addresses must differ).
inline ClusterStarted& startedFor(const char* config, const char* hosts) {
    // Never destroyed: the simulators live until the process ends, and the leak check at exit
    // must still find them.
    static auto& all = *new std::map<const char*, ClusterStarted*>;
    auto it = all.find(config);
    if (it != all.end()) return *it->second;
    auto* st = new ClusterStarted;
    st->error = st->sim.start(config, hosts);
    all[config] = st;
    if (all.size() == 1)
        atexit([] {
            for (auto& [c, s] : all) s->sim.stop();
        });
    return *st;
}

inline ClusterStarted& started() {
    return startedFor(kSystems, kHosts);
}

#define CLUSTER_WORLD_OR_SKIP(started) KV_REQUIRE((started).error)

// What the simulator at an address saw and does, through its own calls.
struct SimView {
    std::string address;

    static simenv::World& world() { return adaptertest::started().world; }
    std::string sim(const std::string& call) const { return world().sim(address, call); }
    // A fault rule: call fails with errorNumber (and reason; empty: none) on its nth matching
    // call, times times (0: always); pattern narrows it to requests with a matching leaf.
    std::string fault(const std::string& call, long errorNumber, const std::string& reason = "",
                      int nth = 1, int times = 1, const std::string& pattern = "") const {
        std::string body = "<sim-fault-add><call>" + call + "</call>" +
                           (pattern.empty() ? "" : "<pattern>" + pattern + "</pattern>") +
                           "<action>fail</action><errno>" + std::to_string(errorNumber) +
                           "</errno>" + (reason.empty() ? "" : "<reason>" + reason + "</reason>") +
                           "<nth>" + std::to_string(nth) + "</nth><times>" + std::to_string(times) +
                           "</times></sim-fault-add>";
        return simenv::World::between(sim(body), "<fault-id>", "</fault-id>");
    }
    void clearFaults() const { sim("<sim-fault-clear/>"); }
    int calls(const std::string& call) const { return world().calls(address, call); }
    // The last request of a call as received, as XML text inside <request> (empty: never).
    std::string lastRequest(const std::string& call) const {
        return simenv::World::between(
            sim("<sim-last-request><call>" + call + "</call></sim-last-request>"), "<request>",
            "</request>");
    }
    std::string dump() const { return sim("<sim-state-dump/>"); }
};

// The one report the operation holds: "message code severity text", or what it holds.
inline std::string onlyReport(const optest::TestOperation& op) {
    if (op.errorReports.size() != 1) return "reports: " + optest::messages(op.errorReports);
    const ErrorReport* r = op.errorReports.front();
    return std::to_string(r->getMessageNumber()) + " " + std::to_string(r->getCode()) + " " +
           std::to_string(r->getSeverity()) + " " + r->getMessage();
}

// A holmrack adapter initialised on hr1 (or another system of a config of the caller's).
class ClusterOps : public ::testing::Test {
  protected:
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        CLUSTER_WORLD_OR_SKIP(started());
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
        g_contactSSL_port = 443;
        ASSERT_EQ(adapter.init(&op, "hr1", "hradmin", "hrpw", nullptr), 0)
            << optest::messages(op.errorReports);
        ASSERT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        heldAtStart = simenv::madeOf(hr1.dump());
        ready = true;
    }
    void TearDown() override {
        if (!adaptertest::started().error.empty() || !started().error.empty()) return;
        hr1.clearFaults();
        if (ready) adaptertest::giveBack(adapter, hr1.address, heldAtStart);
    }

    optest::TestOperation op{SNAP_CREATE};
    FilerQuillonHolmrack adapter{"hr1", "FilerQuillonHolmrack"};
    SimView hr1{kHr1};
    simenv::Made heldAtStart;  // what hr1 held when the case began
    bool ready = false;
};

// A holmrack adapter whose connection goes to a server of the test's own. The server answers
// each call with what the test's function gives for its name and request body (an empty text:
// a passed call without outputs).
class FakeHolmrack {
  public:
    using Answer = std::function<std::string(const std::string& call, const std::string& body)>;

    explicit FakeHolmrack(Operation* operation) {
        fake.setHandler([this](const httplib::Request& req, httplib::Response& res) {
            std::string call = callOf(req.body);
            std::string reply;
            if (answer) reply = answer(call, req.body);
            if (reply.empty()) reply = qapitest::FakeQapiServer::passed("");
            res.set_content(reply, "text/xml");
        });
        adapter.use(fake.port(), operation);
    }

    // The name of the call a request body carries.
    static std::string callOf(const std::string& body) {
        size_t q = body.find("<qapi");
        size_t open =
            q == std::string::npos ? std::string::npos : body.find('<', body.find('>', q));
        if (open == std::string::npos) return "";
        size_t end = body.find_first_of(" />", open + 1);
        return body.substr(open + 1, end - open - 1);
    }
    // The bodies of the requests of one call, in order.
    std::vector<std::string> requests(const std::string& call) const {
        std::vector<std::string> out;
        for (const auto& r : fake.seen())
            if (callOf(r.body) == call) out.push_back(r.body);
        return out;
    }
    size_t requestCount() const { return fake.seen().size(); }

    static std::string passed(const std::string& outputs) {
        return qapitest::FakeQapiServer::passed(outputs);
    }
    static std::string failed(long errorNumber, const std::string& reason) {
        return qapitest::FakeQapiServer::failed(errorNumber, reason);
    }

    class Adapter : public FilerQuillonHolmrack {
      public:
        Adapter() : FilerQuillonHolmrack("fake1", "FilerQuillonHolmrack") {}
        void use(int port, Operation* operation) {
            m_connection = std::make_unique<QapiServerConnection>("127.0.0.1", 1, 21, 0, 0, port, 0,
                                                                  180, 5, 2, "root", "");
            m_connection->setUser("root", "fakepw");
            m_operation = operation;
            m_filerName = "fake1";
            setApi(1, 21);
        }
        void setApi(int major, int minor) {
            m_apiMajor = major;
            m_apiMinor = minor;
        }
    };

    Answer answer;
    qapitest::FakeQapiServer fake;
    Adapter adapter;
};

}  // namespace clusterops
