// The call surface: error numbers, fault rules, version behaviour, HTTPS, many clients.
#include <atomic>
#include <optional>
#include <thread>

#include "SimFixture.h"

using namespace simtest;

namespace {

// Error numbers the client answers at once; anything else it retries with sleeps.
const std::set<int> kNoRetry = {2,    22,    9003,  9004,  9005,  9006,  9008,  9009, 9012,
                                9014, 9015,  9017,  9023,  9024,  9025,  9026,  9028, 9029,
                                9032, 13001, 13002, 13020, 13021, 13042, 13114, 13115};

// The systems differ in API version, release text, HTTPS port, mode and login, so one running
// simulator shows which answers depend on the system addressed. Both classic systems have a vol1,
// and fs1's login is not valid on hr1.
const char* kTwoSystems = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw" api="1.15">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="old13" address="127.0.0.3" user="root" password="pw" api="1.3"
          release="Cadmos Release 7.3.1: Thu Jan 1 00:00:00 PST 2009" https-port="8443">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="hr1" address="127.0.0.4" mode="cluster" user="admin" password="pw2" api="1.21"
          holmrack="svm1" uuid="11111111-2222-3333-4444-555555555555">
    <aggregate name="aggr_a" size="1t"/>
  </system>
</storage-sim>)";

class Protocol : public StorageSim {
  protected:
    // The configuration has to be written before start(), since the simulator started there is the
    // one that serves these three systems.
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kTwoSystems);
        start();
    }
    // Returns the id under which the rule can later be found in sim-fault-list or cleared. A
    // refused rule is reported with EXPECT, as gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    std::string addFault(const std::string& children) {
        Result r = sim("<sim-fault-add>" + children + "</sim-fault-add>");
        EXPECT_TRUE(r.passed) << r.reason;
        return r.text("fault-id");
    }
    // Hands back the answer without judging it: the fault test expects one of these calls to fail,
    // and the client threads count failures themselves.
    Result snapshotCreate(const std::string& name) {
        return call("<snapshot-create>" + el("snapshot", name) + el("volume", "vol1") +
                    "</snapshot-create>");
    }
};

TEST_F(Protocol, UnknownCallsMissingChildrenAndBadLogins) {
    Result unknown = call("<no-such-call/>");
    // 13001 stands for a call that is not served. The version and mode checks further down rely on
    // the same number.
    EXPECT_EQ(unknown.errnum, 13001);
    EXPECT_NE(unknown.reason.find("Unable to find API"), std::string::npos);

    // Served calls with missing children fail with a number that is not retried, and is not
    // the unknown-call number (the volume-restore probe tells the two apart).
    for (const char* c :
         {"<snapshot-restore-volume/>", "<file-read-file/>",
          "<lun-map><path>/vol/vol1/x</path></lun-map>",
          "<lun-create-by-size><path>/vol/vol1/l</path></lun-create-by-size>", "<igroup-create/>",
          "<volume-clone-create/>", "<snapshot-create/>", "<file-write-file/>", "<lun-read-raw/>",
          "<volume-list-info-iter-next/>"}) {
        // Each request lacks something the call needs. The lun-map, for example, names a path and
        // no initiator group.
        Result r = call(c);
        EXPECT_FALSE(r.passed) << c;
        EXPECT_NE(r.errnum, 13001) << c;
        // A number outside kNoRetry would make the client sleep and repeat a request that can
        // never succeed.
        EXPECT_TRUE(kNoRetry.count(r.errnum)) << c << " answered " << r.errnum;
        EXPECT_EQ(r.reason.find("Unable to find API"), std::string::npos) << c;
        EXPECT_FALSE(r.reason.empty()) << c;
    }

    // The user exists and only the password is wrong. The refusal comes as HTTP status 401, not as
    // an errnum in a 200 answer.
    EXPECT_EQ(post("127.0.0.2", 80, "/qapi/storage", "<system-get-version/>", "root", "wrong").http,
              401);
    // This login is right for fs1 but not for hr1, so logins must be kept per system. The next
    // check uses hr1's own login at the same address and passes, which ties the 401 to the login
    // alone.
    EXPECT_EQ(post("127.0.0.4", 80, "/qapi/storage", "<system-get-version/>", "root", "pw").http,
              401);
    EXPECT_TRUE(
        post("127.0.0.4", 80, "/qapi/storage", "<system-get-version/>", "admin", "pw2").passed);
    // The element is never closed, so the body is not well-formed XML. The answer must still carry
    // a number, and 13115 is one that kNoRetry holds.
    Result malformed = call("<unclosed>");
    EXPECT_EQ(malformed.errnum, 13115);
}

TEST_F(Protocol, ModesAndApiVersions) {
    Result v = callOn("127.0.0.3", "<system-get-cadmosi-version/>");
    // The configured api="1.3" is split at the dot into major 1 and minor 3.
    EXPECT_EQ(v.text("major-version"), "1");
    EXPECT_EQ(v.text("minor-version"), "3");
    // The release attribute comes back unchanged, blanks and colons included.
    EXPECT_EQ(callOn("127.0.0.3", "<system-get-version/>").text("version"),
              "Cadmos Release 7.3.1: Thu Jan 1 00:00:00 PST 2009");
    // old13 has no mode attribute, so classic mode is what a system gets when none is configured.
    EXPECT_EQ(callOn("127.0.0.3", "<system-get-version/>").text("is-clustered"), "false");
    Result info = callOn("127.0.0.3", "<system-get-info/>");
    EXPECT_EQ(info.child("system-info")->childText("system-name"), "old13");
    // The configuration names only vol1, yet a file on vol0 can be read: the simulator provides
    // that volume and its etc/hosts by itself.
    EXPECT_TRUE(callOn("127.0.0.3",
                       "<file-read-file><length>1</length><offset>0</offset>"
                       "<path>/vol/vol0/etc/hosts</path></file-read-file>")
                    .passed);

    // At API 1.3 the reservation flag means the opposite of what it says.
    for (auto [addr, sent, stored] :
         {std::tuple{"127.0.0.3", "true", "false"}, std::tuple{"127.0.0.3", "false", "true"},
          std::tuple{"127.0.0.2", "true", "true"}}) {
        // The path carries the value sent, giving /vol/vol1/ltrue and /vol/vol1/lfalse, so the two
        // LUNs made on old13 do not collide. The ltrue on fs1 belongs to another system.
        std::string lun = std::string("/vol/vol1/l") + sent;
        ASSERT_TRUE(callOn(addr, "<lun-create-by-size>" + el("path", lun) + el("size", "4096") +
                                     el("space-reservation-enabled", sent) + el("type", "solaris") +
                                     "</lun-create-by-size>")
                        .passed);
        // On old13, sending "true" must read back as "false" and sending "false" as "true"; on fs1
        // at API 1.15, "true" stays "true".
        EXPECT_EQ(callOn(addr, "<lun-get-space-reservation-info>" + el("path", lun) +
                                   "</lun-get-space-reservation-info>")
                      .text("is-enabled"),
                  stored)
            << addr << " sent " << sent;
    }

    // Consistency groups only above 1.5.
    std::string cg = "<cg-start>" + el("snapshot", "cg1") + el("timeout", "relaxed") +
                     "<volumes><volume-name>vol1</volume-name></volumes></cg-start>";
    // The very same request is an unknown call on old13 at 1.3 and succeeds on fs1 at 1.15, so
    // only the API version decides.
    EXPECT_EQ(callOn("127.0.0.3", cg).errnum, 13001);
    Result started = ok(cg);
    // The commit below needs this id, so the test stops here if the start gave none.
    ASSERT_FALSE(started.text("cg-id").empty());
    ok("<cg-commit>" + el("cg-id", started.text("cg-id")) + "</cg-commit>");
    // Once the group is committed, vol1 must list a snapshot. The check is for a snapshot-info
    // element, not for its name.
    EXPECT_TRUE(
        call("<snapshot-list-info><terse>1</terse><volume>vol1</volume></snapshot-list-info>")
            .child("snapshots")
            ->child("snapshot-info"));

    // Cluster mode answers the raw start-up calls and nothing of classic mode.
    auto hr = [&](const std::string& c) {
        // hr1 takes only its own login, so these calls name the user and password themselves.
        return post("127.0.0.4", 80, "/qapi/storage", c, "admin", "pw2");
    };
    EXPECT_EQ(hr("<system-get-version/>").text("is-clustered"), "true");
    Result h = hr("<holmrack-get/>");
    const Elem* hi = h.child("attributes")->child("holmrack-info");
    EXPECT_EQ(hi->childText("holmrack-name"), "svm1");
    EXPECT_EQ(hi->childText("uuid"), "11111111-2222-3333-4444-555555555555");
    // The aggregate element of the configuration must appear beneath the holmrack that hr1
    // declares.
    EXPECT_EQ(
        hi->child("holmrack-aggr-info-list")->child("holmrack-aggr-info")->childText("aggr-name"),
        "aggr_a");
    EXPECT_EQ(hr("<lun-list-info/>").errnum, 13001);
    // Sent without children, the call fails in any case; what counts is that the number is not
    // 13001, so cluster mode does serve it.
    EXPECT_NE(hr("<file-read-file/>").errnum, 13001);
}

TEST_F(Protocol, HttpsWithTheSimulatorCa) {
    std::string ca = (dir / "state" / "ca" / "ca.crt").string();
    // The CA certificate lies in the state directory and must exist by the time start() has
    // returned, or a client could not load it before connecting.
    ASSERT_TRUE(fs::exists(ca));
    // fs1 sets no https-port and is reached at 443, while old13 is reached at the 8443 it
    // configures.
    for (auto [addr, port] : {std::pair{"127.0.0.2", 443}, std::pair{"127.0.0.3", 8443}}) {
        httplib::SSLClient cli(addr, port);
        cli.set_ca_cert_path(ca.c_str());
        // With verification on, the handshake fails unless the server's certificate chains to the
        // CA file given above.
        cli.enable_server_certificate_verification(true);
        cli.set_basic_auth("root", "pw");
        auto res = cli.Post("/qapi/storage", envelope("<system-get-info/>"), "text/xml");
        // An httplib result is false when no response arrived, so a failed handshake stops the
        // test here, before res is dereferenced.
        ASSERT_TRUE(res) << addr << ":" << port << " " << httplib::to_string(res.error());
        EXPECT_TRUE(parseResult(res->status, res->body).passed);
    }
    // A client that does not trust the CA is refused.
    httplib::SSLClient untrusting("127.0.0.2", 443);
    // An empty file holds no root certificate, so no chain can be verified. This shows that the
    // passes above depended on the CA.
    untrusting.set_ca_cert_path("/dev/null");
    untrusting.enable_server_certificate_verification(true);
    EXPECT_FALSE(untrusting.Post("/qapi/storage", envelope("<system-get-info/>"), "text/xml"));
}

TEST_F(Protocol, FaultRulesFireExactlyWhenAsked) {
    // Third snapshot-create only, with the migration wait's reason text.
    addFault(el("call", "snapshot-create") + el("nth", "3") + el("errno", "13114") +
             el("reason", "Volume vol1 of enclave vf1 is being migrated"));
    // The rule counts matching calls: a is the first, b the second, and c the third, which it
    // answers.
    EXPECT_TRUE(snapshotCreate("a").passed);
    EXPECT_TRUE(snapshotCreate("b").passed);
    Result third = snapshotCreate("c");
    EXPECT_EQ(third.errnum, 13114);
    EXPECT_EQ(third.reason, "Volume vol1 of enclave vf1 is being migrated");
    // The rule was added without times and is now spent, so a fourth call passes under the name
    // that was just refused.
    EXPECT_TRUE(snapshotCreate("c").passed);

    // Path pattern: only calls whose children match, every time (times 0), until cleared.
    std::string id = addFault(el("call", "*") + el("pattern", "/vol/vol1/secret*") +
                              el("times", "0") + el("errno", "13021") + el("reason", "gone"));
    // Three matching reads in a row show that times 0 sets no limit. The fired count checked below
    // depends on this number.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call("<file-read-file>" + el("length", "1") + el("offset", "0") +
                       el("path", "/vol/vol1/secret.txt") + "</file-read-file>")
                      .errnum,
                  13021);
    // The call name matches "*" but the path does not match the pattern, so the file is read
    // normally and errnum is 0.
    EXPECT_EQ(call("<file-read-file>" + el("length", "1") + el("offset", "0") +
                   el("path", "/vol/vol0/etc/hosts") + "</file-read-file>")
                  .errnum,
              0);
    // The rule is looked up by its id, since the snapshot-create rule from above may stand in the
    // same list.
    Result list = sim("<sim-fault-list/>");
    bool found = false;
    for (const auto& f : list.child("faults")->children)
        if (f.childText("fault-id") == id) {
            found = true;
            // Only the three secret.txt reads count; the read of etc/hosts passed the rule by and
            // must not raise the number.
            EXPECT_EQ(f.childText("fired"), "3");
        }
    EXPECT_TRUE(found);
    sim("<sim-fault-clear>" + el("fault-id", id) + "</sim-fault-clear>");
    EXPECT_EQ(call("<file-read-file>" + el("length", "1") + el("offset", "0") +
                   el("path", "/vol/vol1/secret.txt") + "</file-read-file>")
                  .errnum,
              2);  // now the file's own absence, not the rule
    EXPECT_NE(call("<file-read-file>" + el("length", "1") + el("offset", "0") +
                   el("path", "/vol/vol1/secret.txt") + "</file-read-file>")
                  .reason,
              "gone");

    // Drop: the client sees no answer; the next call is served normally.
    addFault(el("call", "system-get-version") + el("action", "drop"));
    // The fixture reports HTTP status 0 when the connection ends without an answer. The rule has
    // no times, so it is spent after this call.
    EXPECT_EQ(call("<system-get-version/>").http, 0);
    EXPECT_TRUE(call("<system-get-version/>").passed);

    // Delay: the call still runs, after the wait.
    addFault(el("call", "system-get-info") + el("action", "delay") + el("delay-ms", "300"));
    // steady_clock does not jump when the host's clock is set, so the measured wait can be relied
    // on.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(call("<system-get-info/>").passed);
    // Only the lower bound is checked, so a slow host cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));

    // Rules belong to one system.
    addFault(el("call", "system-get-cadmosi-version") + el("times", "0"));
    // The rule went to fs1 and never runs out. old13 passing the same call while fs1 fails it
    // shows that neither the rule nor its count is shared.
    EXPECT_TRUE(callOn("127.0.0.3", "<system-get-cadmosi-version/>").passed);
    EXPECT_FALSE(call("<system-get-cadmosi-version/>").passed);
}

TEST_F(Protocol, AnyCallRuleFailsOnlyTheNthCallAndNamesIt) {
    // With "*" the calls are counted together whatever their names: get-version is the first,
    // get-info the second and so the one that fails, and the repeated get-info is the third.
    addFault(el("call", "*") + el("nth", "2") + el("times", "1"));
    EXPECT_TRUE(call("<system-get-version/>").passed);
    EXPECT_FALSE(call("<system-get-info/>").passed);
    EXPECT_TRUE(call("<system-get-info/>").passed);
    Result list = sim("<sim-fault-list/>");
    // f refers into list, which must stay alive as long as f is used. This test adds a single
    // rule, so index 0 is the right one.
    const auto& f = list.child("faults")->children.at(0);
    EXPECT_EQ(f.childText("fired"), "1");
    // The rule itself only says "*", so this field is the one way to learn which call it hit.
    EXPECT_EQ(f.childText("fired-call"), "system-get-info");
}

TEST_F(Protocol, FaultRuleWithoutAReasonAnswersNone) {
    struct Case {
        std::string children;
        int errnum;
        std::optional<std::string> reason;  // nullopt: the answer carries no reason
    } cases[] = {
        {el("errno", "13021"), 13021, std::nullopt},
        {"", 13114, std::nullopt},  // no number either: the storage-side failure
        {el("errno", "16") + el("reason", "Device busy"), 16, "Device busy"},
    };
    // Each rule fires once and is spent, which the second call proves by passing. Otherwise an
    // earlier case's rule could answer for a later one.
    for (const auto& c : cases) {
        addFault(el("call", "system-get-info") + c.children);
        Result r = call("<system-get-info/>");
        EXPECT_FALSE(r.passed) << c.children;
        EXPECT_EQ(r.errnum, c.errnum) << c.children;
        // Compared as an optional, so a reason attribute that is present but empty does not count
        // as an absent one.
        EXPECT_EQ(r.out.childText("@reason"), c.reason) << c.children;
        EXPECT_TRUE(call("<system-get-info/>").passed) << c.children;
    }
    Result list = sim("<sim-fault-list/>");
    // A spent rule stays in the list. There the missing reason appears as an empty text, unlike in
    // the faulted answer, where the attribute is absent.
    EXPECT_EQ(list.child("faults")->children.at(0).childText("reason"), "");
}

TEST_F(Protocol, VolumeConditionsForTheWaits) {
    // Each use sends one lun-list-info, and each such answer uses up one of the times given to a
    // volume state. An extra call between the checks would shift the counts.
    auto lunList = [&] { return call("<lun-list-info/>"); };
    sim("<sim-volume-set-state>" + el("volume", "vol1") + el("state", "onlining") +
        el("times", "2") + "</sim-volume-set-state>");
    // With times 2 the first two answers say "true" and the third says "false", with no clear
    // needed.
    EXPECT_EQ(lunList().text("are-vols-onlining"), "true");
    EXPECT_EQ(lunList().text("are-vols-onlining"), "true");
    EXPECT_EQ(lunList().text("are-vols-onlining"), "false");

    sim("<sim-volume-set-state>" + el("volume", "vol1") + el("state", "busy") +
        "</sim-volume-set-state>");
    // Set without times, the busy state lasts over several calls: it is still there for the clone
    // below and ends only with "clear".
    EXPECT_EQ(lunList().text("are-vols-busy"), "true");
    // Taking a snapshot must work on a busy volume; only the clone made from it is refused.
    ok("<snapshot-create><snapshot>s</snapshot><volume>vol1</volume></snapshot-create>");
    Result clone =
        call("<volume-clone-create>" + el("parent-volume", "vol1") + el("parent-snapshot", "s") +
             el("volume", "c1") + el("space-reserve", "none") + "</volume-clone-create>");
    EXPECT_NE(clone.reason.find("volume is not currently available"), std::string::npos);
    sim("<sim-volume-set-state>" + el("volume", "vol1") + el("state", "clear") +
        "</sim-volume-set-state>");
    EXPECT_EQ(lunList().text("are-vols-busy"), "false");

    sim("<sim-volume-set-state>" + el("volume", "vol1") + el("state", "moving") + el("times", "1") +
        "</sim-volume-set-state>");
    Result moving =
        call("<snapshot-list-info><terse>1</terse><volume>vol1</volume></snapshot-list-info>");
    // 13158 is not in kNoRetry, so a client would retry it, and with times 1 the second attempt
    // passes.
    EXPECT_EQ(moving.errnum, 13158);
    EXPECT_NE(moving.reason.find("quiesced"), std::string::npos);
    EXPECT_TRUE(
        call("<snapshot-list-info><terse>1</terse><volume>vol1</volume></snapshot-list-info>")
            .passed);

    // The offline state comes last because it is not cleared again. Its number, 13042, is one the
    // client does not retry.
    sim("<sim-volume-set-state>" + el("volume", "vol1") + el("state", "offline") +
        "</sim-volume-set-state>");
    EXPECT_EQ(call("<snapshot-create><snapshot>t</snapshot><volume>vol1</volume></snapshot-create>")
                  .errnum,
              13042);
}

TEST_F(Protocol, TheLastRequestOfEachCallIsKeptAsReceived) {
    // A missing request element gives "none", which differs from the "<request/>" of a call that
    // was never received, so the two cannot be confused.
    auto last = [&](const std::string& name) {
        Result r = sim("<sim-last-request>" + el("call", name) + "</sim-last-request>");
        EXPECT_TRUE(r.passed) << r.reason;
        const Elem* request = r.child("request");
        return request != nullptr ? storagesim::toXml(*request) : std::string("none");
    };
    // Asked before any lun-destroy was sent: the answer passes and its request element is empty.
    EXPECT_EQ(last("lun-destroy"), "<request/>");
    const std::string first = "<lun-destroy>" + el("path", "/vol/vol1/a") + "</lun-destroy>";
    const std::string second =
        "<lun-destroy>" + el("path", "/vol/vol1/b") + el("force", "true") + "</lun-destroy>";
    // No LUN exists at either path and the results are ignored, as a request is recorded whether
    // or not it succeeds.
    call(first);
    call(second);
    // Only the second request is kept, with path and force in the order in which they were sent.
    EXPECT_EQ(last("lun-destroy"), "<request>" + second + "</request>");
    // A faulted request is recorded too; a system keeps its own; simulator calls are not kept.
    addFault(el("call", "lun-offline"));
    EXPECT_FALSE(call("<lun-offline>" + el("path", "/vol/vol1/c") + "</lun-offline>").passed);
    EXPECT_EQ(last("lun-offline"),
              "<request><lun-offline><path>/vol/vol1/c</path></lun-offline>"
              "</request>");
    // fs1 has received two lun-destroy calls by now, yet old13 must still report none.
    EXPECT_EQ(post("127.0.0.3", 80, "/sim",
                   "<sim-last-request>" + el("call", "lun-destroy") + "</sim-last-request>")
                  .child("request")
                  ->children.size(),
              0u);
    // The helper has itself sent sim-last-request several times, so an empty answer proves that
    // such calls are not recorded.
    EXPECT_EQ(last("sim-last-request"), "<request/>");
    // Without a call child there is nothing to look up, and the request is refused.
    EXPECT_FALSE(sim("<sim-last-request/>").passed);
}

TEST_F(Protocol, ManyConcurrentClients) {
    constexpr int kThreads = 16, kEach = 10;
    // Written by all client threads, hence atomic. A round counts once however many of its three
    // calls fail.
    std::atomic<int> failures{0};
    std::vector<kvtest::BoundedThread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // Thread 3 in round 7 uses t3_7, so no two rounds share a LUN, file or snapshot
                // name and every call is expected to pass.
                std::string n = "t" + std::to_string(t) + "_" + std::to_string(i);
                Result a = call("<lun-create-by-size>" + el("path", "/vol/vol1/" + n) +
                                el("size", "4096") + el("space-reservation-enabled", "true") +
                                el("type", "solaris") + "</lun-create-by-size>");
                // Offset -1 appends, and the file does not exist yet, so the write also has to
                // create it.
                Result b = call("<file-write-file>" + el("path", "/vol/vol1/" + n + ".txt") +
                                el("data", hex(n)) + el("offset", "-1") + "</file-write-file>");
                Result c = snapshotCreate(n);
                if (!a.passed || !b.passed || !c.passed) ++failures;
            }
        });
    // The threads refer to this function's locals and must all end before it returns. Each join is
    // limited to 120 seconds, so a hung call becomes a named failure.
    for (auto& th : threads)
        th.join("a client thread calling the simulator", std::chrono::seconds(120));
    EXPECT_EQ(failures.load(), 0);
    Result luns = ok("<lun-list-info/>");
    std::set<std::string> serials;
    for (const auto& l : luns.child("luns")->children)
        serials.insert(l.childText("serial-number").value_or(""));
    // 16 threads with 10 LUNs each must give 160 different serial numbers. A number handed out
    // twice under load would leave the set smaller.
    EXPECT_EQ(serials.size(), static_cast<size_t>(kThreads * kEach));
}

}  // namespace
