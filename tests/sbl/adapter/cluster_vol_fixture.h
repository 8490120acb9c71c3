// What the tests of the cluster-mode volume, directory, snapshot, file, replication, NFS, CIFS
// and export-policy operations share: a holmrack of their own (volumes mounted in its name
// space, one inside another, one not mounted, a transient one; qtrees, files, relationships,
// path rules, shares and an export policy), an adapter initialised on it, and an adapter aimed
// at a server of the test's own whose answers the test writes per call (long listings, pages
// that fail, replies no holmrack gives) and whose storage OS release the test sets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/sbl/adapter/cluster_ops_fixture.h"

namespace clustervol {

constexpr const char* kHv1 = "127.0.0.51";
inline const char* const kSystems = R"(<storage-sim>
  <system name="hv1" address="127.0.0.51" mode="cluster" cluster="clu5" user="hradmin"
          password="hvpw" api="1.21" holmrack="hv1" uuid="6a1e0c52-0000-4000-8000-0000000000b1"
          release="Cadmos Release 8.3.1: Mon Mar 02 10:00:00 PST 2026" nfs="true">
    <aggregate name="aggr1" size="100g"/>
    <volume name="vol1" aggregate="aggr1" size="1g" junction-path="/vol1">
      <qtree name="q1"/>
      <qtree name="q2"/>
      <file path="etc/notes">first line</file>
      <file path="dir1/a.txt">alpha</file>
    </volume>
    <volume name="vol2" aggregate="aggr1" size="1g" junction-path="/vol1/vol2"/>
    <volume name="vol3" aggregate="aggr1" size="1g" junction-path="/vol3" export-policy="pol1"/>
    <volume name="loose" aggregate="aggr1" size="1g" junction-path=""/>
    <volume name="mv_tmp" aggregate="aggr1" size="1g" type="tmp" junction-path="/mv_tmp"/>
    <echoline source-location="hv1:vol1" destination-location="hv9:vol1_m" state="mirrored"
              status="idle" base-snapshot="hv9_vol1_m.1"/>
    <echoline source-location="hv8:src" destination-location="hv1:vol3" state="broken-off"
              status="idle"/>
    <export pathname="/vol1" anon="0">
      <read-only name="10.1.0.0/16"/>
      <read-write name="10.1.1.5"/>
      <root name="10.1.1.5"/>
    </export>
    <cifs-share name="s1" mount-point="/vol1"/>
    <cifs-share name="s2" mount-point="/vol3"/>
    <cifs-share name="s3" mount-point="/vol1"/>
    <export-policy name="pol1">
      <rule client-match="10.0.0.0/8" protocol="nfs3,nfs4" ro-rule="sys" rw-rule="sys,krb5"
            super-user="none"/>
    </export-policy>
  </system>
</storage-sim>
)";
inline const char* const kHosts = "127.0.0.51 hv1\n";

inline clusterops::ClusterStarted& started() {
    return clusterops::startedFor(kSystems, kHosts);
}

// An adapter initialised on hv1.
class VolOps : public ::testing::Test {
  protected:
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        CLUSTER_WORLD_OR_SKIP(started());
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
        g_contactSSL_port = 443;
        ASSERT_EQ(adapter.init(&op, "hv1", "hradmin", "hvpw", nullptr), 0)
            << optest::messages(op.errorReports);
        ASSERT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        heldAtStart = simenv::madeOf(hv1.dump());
        ready = true;
    }
    void TearDown() override {
        if (!adaptertest::started().error.empty() || !started().error.empty()) return;
        hv1.clearFaults();
        if (ready) adaptertest::giveBack(adapter, hv1.address, heldAtStart);
    }

    optest::TestOperation op{SNAP_CREATE};
    FilerQuillonHolmrack adapter{"hv1", "FilerQuillonHolmrack"};
    clusterops::SimView hv1{kHv1};
    simenv::Made heldAtStart;  // what hv1 held when the case began
    bool ready = false;
};

// A holmrack adapter on a server of the test's own. answer(call, body) gives the reply of
// each request (empty: passed without outputs); requests(call) what was sent.
class FakeHv {
  public:
    using Answer = std::function<std::string(const std::string& call, const std::string& body)>;

    explicit FakeHv(Operation* operation) {
        fake.setHandler([this](const httplib::Request& req, httplib::Response& res) {
            std::string reply;
            if (answer) reply = answer(clusterops::FakeHolmrack::callOf(req.body), req.body);
            if (reply.empty()) reply = passed("");
            res.set_content(reply, "text/xml");
        });
        adapter.use(fake.port(), operation);
    }

    std::vector<std::string> requests(const std::string& call) const {
        std::vector<std::string> out;
        for (const auto& r : fake.seen())
            if (clusterops::FakeHolmrack::callOf(r.body) == call) out.push_back(r.body);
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
            setRelease(8, 3);
        }
        void setRelease(int major, int minor) {
            m_osMajor = major;
            m_osMinor = minor;
        }
    };

    Answer answer;
    qapitest::FakeQapiServer fake;
    Adapter adapter;
};

// A page of a get-iter answer: the entries (XML of each record), the count and the next tag
// (empty: the last page).
inline std::string iterPage(const std::vector<std::string>& entries, const std::string& nextTag) {
    std::string list;
    for (const auto& e : entries) list += e;
    return FakeHv::passed("<attributes-list>" + list + "</attributes-list><num-records>" +
                          std::to_string(entries.size()) + "</num-records>" +
                          (nextTag.empty() ? "" : "<next-tag>" + nextTag + "</next-tag>"));
}

// The value of the first <name>…</name> in a request body (empty: none).
inline std::string field(const std::string& body, const std::string& name) {
    return simenv::World::between(body, "<" + name + ">", "</" + name + ">");
}

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace clustervol
