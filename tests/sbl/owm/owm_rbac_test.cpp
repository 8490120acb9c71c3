// Access checks through the management servers: the request of each resource type as the
// server receives it, the outcomes of one server's answers (allow, deny, another word, an
// object it does not know, a dropped session, failures), the order of several servers, the
// texts handed back, and the shared cache as the answer of last resort.
#include <gtest/gtest.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "sbl/core/hostlocks.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/COWMRbac.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

using owmtest::configure;
using owmtest::sim;

// The domain and name match the "*\kvuser" pattern of the rules, and the same text is expected in
// the requests and in the messages.
const char* const kUser = "dom\\kvuser";

// The simulated servers live as long as the test process, so rules and faults set by one test
// would reach the next; they are put back both before and after each test. The checker is not made
// in SetUp, because each test chooses its own servers and settings through checker().
class OwmRbac : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first because reset() already talks to the servers.
        OWM_WORLD_OR_SKIP();
        reset();
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp skipped or failed, and without a started world
        // there is no server to send the clean-up calls to.
        if (!owmtest::started().error.empty()) return;
        destroySharedMemory();
        for (const char* s : {"owm1", "owm2"}) sim(s, "<sim-fault-clear/>");
        owmtest::restoreRules();
    }
    // Both servers as the world configures them: owm1's rules, owm2 denying everything.
    void reset() {
        // Faults go first, since one added with a times value of 0 stays in force until it is
        // cleared. The rule set that follows replaces the old one as a whole; a rule without a
        // result attribute allows.
        for (const char* s : {"owm1", "owm2"}) sim(s, "<sim-fault-clear/>");
        sim("owm1",
            "<sim-rbac-set><rbac admin=\"*\\kvuser\" operation=\"KV.Config.Read\" type=\"filer\" "
            "resource=\"fs1\"/><rbac admin=\"*\\kvuser\" operation=\"KV.Storage.Read\" "
            "type=\"volume\" resource=\"fs*:/vol/vol1\"/><rbac admin=\"*\" "
            "operation=\"KV.Storage.Write\" type=\"volume\" resource=\"fs1:/vol/vol1\" "
            "result=\"deny\"/><unknown system=\"fs2\"/></sim-rbac-set>");
        sim("owm2", "<sim-rbac-set/>");
    }
    // A checker of the servers with the settings, the cache made as the daemon makes it.
    std::unique_ptr<COWMRbac> checker(const std::vector<std::string>& servers,
                                      const credtest::Settings& settings = {}) {
        // Two retries mean at most three sends per check. The caller's settings are appended, so a
        // name given again, such as owm-rbac-retries "0", comes after its default here.
        credtest::Settings all = {{"rbac-cache", "on"}, {"owm-rbac-retries", "2"}};
        all.insert(all.end(), settings.begin(), settings.end());
        // Null stands for a failed set-up, which the tests assert on before they use the checker.
        if (!configure(servers, all)) return nullptr;
        // The cache lives in this shared memory. Making it anew after the configuration and before
        // the checker keeps decisions of an earlier test from answering for this one.
        destroySharedMemory();
        if (initSharedMemory() != 0) return nullptr;
        auto c = std::make_unique<COWMRbac>(true);
        c->userName = kUser;
        return c;
    }
    // Returns what stands between the resource-identifier tags of the last access check the server
    // received; 21 is the length of the opening tag. If either tag is missing the whole answer is
    // returned, so that the failed comparison prints it.
    static std::string lastCheck(const char* server) {
        std::string last = sim(server,
                               "<sim-last-request><call>rbac-access-check</call>"
                               "</sim-last-request>");
        size_t a = last.find("<resource-identifier>");
        size_t b = last.find("</resource-identifier>");
        return a == std::string::npos || b == std::string::npos ? last
                                                                : last.substr(a + 21, b - a - 21);
    }
};

TEST_F(OwmRbac, EachResourceTypeIsAskedInItsOwnForm) {
    // Without retries a check is sent once, which keeps the last request on the server the one of
    // the current row.
    auto rbac = checker({"owm1"}, {{"owm-rbac-retries", "0"}});
    ASSERT_TRUE(rbac);
    // The volume as it is nested inside a qtree or a LUN request. A check of the volume itself has
    // the same inner elements but "volume" as its outermost tag, so that row spells it out.
    const std::string vol =
        "<volume-identifier><volume-resource><host-identifier><host-resource><host-name>fs1"
        "</host-name></host-resource></host-identifier><volume-identifier-name-or-id>"
        "<volume-name-or-id><volume-name>vol1</volume-name></volume-name-or-id>"
        "</volume-identifier-name-or-id></volume-resource></volume-identifier>";
    struct Case {
        // Name, capability and type. The type number picks the form: 1 filer, 2 aggregate, 3
        // volume, 4 qtree, 5 LUN, 8 dataset, 9 policy, 10 group. A LUN has no qtree element; its
        // name carries the path from the volume on, such as vol1/qt1/lun0.
        RbacResource resource;
        std::string sent;
    } cases[] = {
        {{"fs1", "KV.Config.Read", 1},
         "<filer><filer-resource><filer-name>fs1</filer-name></filer-resource></filer>"},
        {{"fs1:/aggr1", "KV.Storage.Read", 2},
         "<aggregate><aggregate-resource><aggregate-resource-name-or-id><aggregate-name-or-id>"
         "<aggregate-name>aggr1</aggregate-name></aggregate-name-or-id>"
         "</aggregate-resource-name-or-id><filer-identifier><filer-resource><filer-name>fs1"
         "</filer-name></filer-resource></filer-identifier></aggregate-resource></aggregate>"},
        {{"fs1:/vol/vol1", "KV.Storage.Read", 3},
         "<volume><volume-resource><host-identifier><host-resource><host-name>fs1</host-name>"
         "</host-resource></host-identifier><volume-identifier-name-or-id><volume-name-or-id>"
         "<volume-name>vol1</volume-name></volume-name-or-id></volume-identifier-name-or-id>"
         "</volume-resource></volume>"},
        {{"fs1:/vol/vol1/qt1", "KV.Storage.Read", 4},
         "<qtree><qtree-resource>" + vol +
             "<qtree-identifier-name-or-id><qtree-name-or-id><qtree-name>qt1</qtree-name>"
             "</qtree-name-or-id></qtree-identifier-name-or-id></qtree-resource></qtree>"},
        {{"fs1:/vol/vol1/lun0", "KV.Storage.Read", 5},
         "<lun><lun-resource>" + vol +
             "<lun-identifier-name-or-id><lun-name-or-id><lun-name>vol1/lun0</lun-name>"
             "</lun-name-or-id></lun-identifier-name-or-id></lun-resource></lun>"},
        {{"fs1:/vol/vol1/qt1/lun0", "KV.Storage.Read", 5},
         "<lun><lun-resource>" + vol +
             "<lun-identifier-name-or-id><lun-name-or-id><lun-name>vol1/qt1/lun0</lun-name>"
             "</lun-name-or-id></lun-identifier-name-or-id></lun-resource></lun>"},
        {{"ds1", "KV.Dataset.Read", 8},
         "<dataset><dataset-resource><dataset-name>ds1</dataset-name></dataset-resource>"
         "</dataset>"},
        {{"pol1", "KV.Policy.Read", 9},
         "<policy><policy-resource><policy-name>pol1</policy-name></policy-resource></policy>"},
        {{"grp1", "KV.Group.Read", 10},
         "<group><group-resource><group-name>grp1</group-name></group-resource></group>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource.name);
        std::list<std::string> messages;
        // The outcome is ignored: rows that no rule allows are denied, which returns a code and
        // does not throw, and only the request matters here.
        rbac->checkRbac(c.resource, messages);
        EXPECT_EQ(lastCheck("owm1"), c.sent);
        std::string last = sim("owm1",
                               "<sim-last-request><call>rbac-access-check</call>"
                               "</sim-last-request>");
        // User and capability travel outside the resource identifier that lastCheck cuts out, so
        // they are looked up in the full request.
        EXPECT_NE(last.find("<admin-name-or-id>dom\\kvuser</admin-name-or-id><operation>" +
                            c.resource.capability + "</operation>"),
                  std::string::npos);
    }
    // Names that do not split are not asked, and end as if no server answered.
    for (RbacResource bad : {RbacResource{"fs1:vol1", "KV.Storage.Read", 3},
                             RbacResource{"fs1:/vol/vol1", "KV.Storage.Read", 4},
                             RbacResource{"fs1", "KV.Storage.Read", 2},
                             RbacResource{"fs1:/vol/vol1", "KV.Storage.Read", 6}}) {
        // The four fail for different reasons: no "/vol/" after the system, a qtree check without
        // a qtree, an aggregate check without an aggregate, and a type that has no request form.
        SCOPED_TRACE(bad.name + " " + std::to_string(bad.type));
        // An unchanged call count proves that the name was turned down before anything was sent.
        // The exception alone would not, as code 5 also ends a check that no server and no cache
        // entry decides.
        int before = owmtest::calls("owm1", "rbac-access-check");
        std::list<std::string> messages;
        try {
            rbac->checkRbac(bad, messages);
            ADD_FAILURE() << "checked";
        } catch (const _tagKVXException& e) {
            EXPECT_EQ(e.code, 5);
        }
        EXPECT_EQ(owmtest::calls("owm1", "rbac-access-check"), before);
    }
}

TEST_F(OwmRbac, OneServersAnswersDecideOrNot) {
    // One checker serves all rows, so the cache fills as they run. The first row caches a grant
    // for KV.Config.Read on fs1, yet the later rows with failing sends return the failure: while a
    // client is there to ask, a cached grant does not stand in for its errors.
    auto rbac = checker({"owm1"});
    ASSERT_TRUE(rbac);
    struct Case {
        const char* what;
        RbacResource resource;
        const char* fault;  // sim-fault-add body, or null
        // 0 is allowed and 6 denied. A word that is neither gives CRBL_ERROR_UNKNOWN, and a failed
        // call gives its own error number, so errno 2 on all three sends ends as 2.
        int outcome;
        int sends;
        // An unknown volume costs one refresh per check, however many sends follow. For
        // fs2:/vol/vol1 the first send fails, the refresh makes fs2 known and the second send is
        // allowed: 2 sends, 1 refresh. For vol9, which does not exist, the sends run out at 3,
        // still with 1 refresh.
        int refreshes;
        std::string text;  // the text handed back; {reason} stands for the server's reason
    } cases[] = {
        {"allowed", {"fs1", "KV.Config.Read", 1}, nullptr, 0, 1, 0, ""},
        {"allowed by a glob, on another system",
         {"fs1:/vol/vol1", "KV.Storage.Read", 3},
         nullptr,
         0,
         1,
         0,
         ""},
        {"denied by a rule",
         {"fs1:/vol/vol1", "KV.Storage.Write", 3},
         nullptr,
         6,
         1,
         0,
         "KV.Storage.Write access denied on volume fs1:/vol/vol1 for user dom\\kvuser on "
         "Overwatch server owm1"},
        {"denied with no rule",
         {"fs1:/vol/vol10", "KV.Storage.Read", 3},
         nullptr,
         6,
         1,
         0,
         "KV.Storage.Read access denied on volume fs1:/vol/vol10 for user dom\\kvuser on "
         "Overwatch server owm1"},
        {"another word does not decide",
         {"ds7", "KV.Dataset.Read", 8},
         nullptr,
         CRBL_ERROR_UNKNOWN,
         1,
         0,
         "Could not check KV.Dataset.Read access on dataset ds7 for user dom\\kvuser on "
         "Overwatch server(s) owm1\nReason: maybe on Overwatch server owm1\n"},
        {"a session dropped by the server is opened again",
         {"fs1", "KV.Config.Read", 1},
         "<call>rbac-access-check</call><errno>113</errno><reason>gone</reason>",
         0,
         2,
         0,
         ""},
        {"an error number three times",
         {"fs1", "KV.Config.Read", 1},
         "<call>rbac-access-check</call><errno>2</errno><reason>no entry</reason><times>0</times>",
         2,
         3,
         0,
         "Could not check KV.Config.Read access on filer fs1 for user dom\\kvuser on Overwatch "
         "server(s) owm1\nReason: no entry on Overwatch server owm1\n"},
        {"a dropped connection three times",
         {"fs1", "KV.Config.Read", 1},
         "<call>rbac-access-check</call><action>drop</action><times>0</times>",
         QA_ERRNO_RESET,
         3,
         0,
         "Could not check KV.Config.Read access on filer fs1 for user dom\\kvuser on Overwatch "
         "server(s) owm1\nReason: {reason} on Overwatch server owm1\n"},
        {"an unknown volume: one refresh, then the retries",
         {"fs2:/vol/vol1", "KV.Storage.Read", 3},
         nullptr,
         0,
         2,
         1,
         ""},
        {"an unknown filer gets no refresh",
         {"fs2", "KV.Config.Read", 1},
         nullptr,
         21041,
         1,
         0,
         "Could not check KV.Config.Read access on filer fs2 for user dom\\kvuser on Overwatch "
         "server(s) owm1\nReason: There is no filer named fs2 on Overwatch server owm1\n"},
        {"a volume that stays unknown",
         {"fs1:/vol/vol9", "KV.Storage.Read", 3},
         nullptr,
         21041,
         3,
         1,
         "Could not check KV.Storage.Read access on volume fs1:/vol/vol9 for user dom\\kvuser on "
         "Overwatch server(s) owm1\nReason: There is no volume named fs1:/vol/vol9 on Overwatch "
         "server owm1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each row: it drops the fault of the row before, and setting the rules again
        // makes fs2 unknown once more. The row that refreshes fs2 is followed by one that needs it
        // unknown.
        reset();
        // The filer rule covers fs* here, so the check on fs2 fails because the server does not
        // know the system and not for want of a grant.
        sim("owm1",
            "<sim-rbac-set><rbac admin=\"*\\kvuser\" operation=\"KV.Config.Read\" type=\"filer\" "
            "resource=\"fs*\"/><rbac admin=\"*\\kvuser\" operation=\"KV.Storage.Read\" "
            "type=\"volume\" resource=\"fs*:/vol/vol1\"/><rbac admin=\"*\" "
            "operation=\"KV.Dataset.Read\" type=\"dataset\" resource=\"ds*\" "
            "result=\"maybe\"/><unknown system=\"fs2\"/>"
            "</sim-rbac-set>");
        // Added after reset(), which would clear it.
        if (c.fault != nullptr) {
            ASSERT_FALSE(
                sim("owm1", std::string("<sim-fault-add>") + c.fault + "</sim-fault-add>").empty());
        }
        // The servers count over their whole life, so the row compares differences.
        int sends = owmtest::calls("owm1", "rbac-access-check");
        int refreshes = owmtest::calls("owm1", "owm-object-refresh");
        std::list<std::string> messages;
        EXPECT_EQ(rbac->checkRbac(c.resource, messages), c.outcome);
        EXPECT_EQ(owmtest::calls("owm1", "rbac-access-check") - sends, c.sends);
        EXPECT_EQ(owmtest::calls("owm1", "owm-object-refresh") - refreshes, c.refreshes);
        std::string expected = c.text;
        // The wording for a dropped connection comes from the client, so it is read back from
        // there instead of being fixed in the table; 8 is the length of the placeholder.
        size_t at = expected.find("{reason}");
        if (at != std::string::npos)
            expected.replace(at, 8, rbac->servers.front()->getFailureReason());
        // A grant leaves the list empty, and any other outcome adds exactly one text, even after
        // three failed sends.
        EXPECT_EQ(messages,
                  c.text.empty() ? std::list<std::string>{} : std::list<std::string>{expected});
    }
    // This looks at the refresh of the last row that caused one, the vol9 row, so a row added
    // below it that refreshes another system would change the answer. The refresh names the
    // storage system fs1 and not the volume.
    std::string refresh = sim("owm1",
                              "<sim-last-request><call>owm-object-refresh</call>"
                              "</sim-last-request>");
    EXPECT_NE(refresh.find("<object-name-or-id>fs1</object-name-or-id><monitor-names>"
                           "<monitor-name>lun</monitor-name><monitor-name>qtree</monitor-name>"
                           "<monitor-name>file_system</monitor-name></monitor-names>"),
              std::string::npos)
        << refresh;
}

TEST_F(OwmRbac, ServersAreAskedInOrderAndTheDecidingOneIsNamedAndCached) {
    auto rbac = checker({"owm1", "owm2"});
    ASSERT_TRUE(rbac);
    const RbacResource filer{"fs1", "KV.Snapshot.Write", 1};
    // owm1 fails every send with an error number, owm2 denies: owm2 decides.
    ASSERT_FALSE(owmtest::fault("owm1", "rbac-access-check", "fail", 2, "no entry", 0).empty());
    // Only the deciding server appears in the text; the failed sends to owm1 leave no trace in it.
    std::list<std::string> messages;
    EXPECT_EQ(rbac->checkRbac(filer, messages), 6);
    EXPECT_EQ(messages, (std::list<std::string>{
                            "KV.Snapshot.Write access denied on filer fs1 for user dom\\kvuser on "
                            "Overwatch server owm2"}));
    // Starts at a value that is no outcome, so the 6 must come from the cache. Denials are cached
    // as well as grants.
    int cached = -1;
    EXPECT_EQ(lookupCache(rbac.get(), filer, cached), 0);
    EXPECT_EQ(cached, 6);

    // Both answer without deciding: both are named, each with its reason.
    sim("owm2",
        "<sim-rbac-set><rbac operation=\"KV.Config.Read\" type=\"filer\" "
        "result=\"unsure\"/></sim-rbac-set>");
    // owm1's fault is still in force here, which is where "no entry" comes from. The list is
    // emptied so that the comparison sees this check's text alone.
    messages.clear();
    EXPECT_NE(rbac->checkRbac({"fs1", "KV.Config.Read", 1}, messages), 0);
    EXPECT_EQ(messages, (std::list<std::string>{
                            "Could not check KV.Config.Read access on filer fs1 for user "
                            "dom\\kvuser on Overwatch server(s) owm1, owm2\nReason: no entry on "
                            "Overwatch server owm1\nunsure on Overwatch server owm2\n"}));

    // A list: every resource is asked, the last failure is the answer, one text per denial.
    sim("owm1", "<sim-fault-clear/>");
    messages.clear();
    RbacResourceList list{{"fs1", "KV.Config.Read", 1},
                          {"fs1:/vol/vol1", "KV.Storage.Write", 3},
                          {"fs1:/vol/vol1", "KV.Storage.Read", 3}};
    // The second resource is denied and the third granted, and the answer is still 6: a later
    // success does not cover an earlier failure. The two grants add no text.
    EXPECT_EQ(rbac->checkRbac(list, messages), 6);
    EXPECT_EQ(messages.size(), 1u);
    // An empty list is refused with an exception; returning 0 would read as access granted.
    EXPECT_THROW(rbac->checkRbac(RbacResourceList{}, messages), _tagKVXException);
}

TEST_F(OwmRbac, WithNoServerAnsweringTheCacheDecides) {
    auto rbac = checker({"owm1"});
    ASSERT_TRUE(rbac);
    std::list<std::string> messages;
    const RbacResource volume{"fs1:/vol/vol1", "KV.Storage.Read", 3};
    ASSERT_EQ(rbac->checkRbac(volume, messages), 0);  // granted by owm1 and cached
    // No client is left to ask.
    COWMFactory::deinit(rbac->servers);
    // A cached decision counts for the type and capability it was made for. vol10 begins with the
    // same characters as vol1 but is a different volume, so comparing name prefixes alone would
    // wrongly grant it.
    struct Case {
        RbacResource resource;
        bool cached;
    } cases[] = {
        {volume, true},
        {{"fs1:/vol/vol1/qt1", "KV.Storage.Read", 4}, false},  // another type
        {{"fs1:/vol/vol10", "KV.Storage.Read", 3}, false},     // not inside the cached volume
        {{"fs1:/vol/vol1", "KV.Storage.Write", 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.resource.name + " " + c.resource.capability);
        // Both ways out are tested: a return must belong to a row marked as cached, an exception
        // to one that is not. With no client and no entry the check throws code 5 instead of
        // returning a denial.
        try {
            EXPECT_EQ(rbac->checkRbac(c.resource, messages), 0);
            EXPECT_TRUE(c.cached);
        } catch (const _tagKVXException& e) {
            EXPECT_FALSE(c.cached);
            EXPECT_EQ(e.code, 5);
            EXPECT_EQ(e.status, CRBL_ERROR_INTERNAL_ERROR);
        }
    }
    // Without the cache nothing is decided.
    rbac->cacheEnabled = false;
    // The same volume was granted from the cache in the first row, so the switch alone makes the
    // difference.
    EXPECT_THROW(rbac->checkRbac(volume, messages), _tagKVXException);
    // The list was never cleared in this test, so this covers all its checks: neither cached
    // grants nor undecided checks leave a text, and the latter report through the exception alone.
    EXPECT_TRUE(messages.empty());
}

}  // namespace
