// Cluster-mode NFS exports, CIFS shares and export policy rules against a simulated holmrack,
// and against a server of the test's own for security rules and pages no holmrack gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sbl/adapter/cluster_vol_fixture.h"

using namespace clustervol;
using clusterops::onlyReport;

namespace {

// The adapter returns this status when it refuses an argument itself. The same number follows the
// message number in the report, as in "9031 242260 2 ".
constexpr int kBadInput = 242260;
// Status of a listing whose page passed but held no record list. The paging test also shows that
// no error report goes with it.
constexpr int kInternal = 629;

// Flattens a host list into one string so that a single comparison covers order, names and flags.
// An all-hosts entry prints as "*" whatever its name, and a negated one gets a trailing "!": a
// negated r1 followed by an all-hosts entry gives "r1!,*". An empty list gives an empty string.
std::string hostNames(const std::list<QuillonExportHost>& hosts) {
    std::string out;
    for (const auto& h : hosts)
        out += (out.empty() ? "" : ",") + (h.allHosts ? std::string("*") : h.name) +
               (h.negate ? "!" : "");
    return out;
}

// Gives null for no rule as well as for several, so callers assert on the pointer before reading
// it. The pointer leads into the caller's list and dangles once that list is cleared.
const QuillonExportRule* onlyRule(const std::list<QuillonExportRule>& rules) {
    return rules.size() == 1 ? &rules.front() : nullptr;
}

// An empty flavour leaves out the whole sec-flavor element instead of sending an empty one, which
// is how the "no flavour" case is built. The text in more is pasted in as it is, so it must
// already be well-formed XML.
std::string securityRule(const std::string& flavour, const std::string& more) {
    return "<security-rule-info>" +
           (flavour.empty() ? std::string()
                            : "<sec-flavor><sec-flavor-info><flavor>" + flavour +
                                  "</flavor></sec-flavor-info></sec-flavor>") +
           more + "</security-rule-info>";
}

// Takes the security rules as ready-made XML, so several securityRule() results can be joined to
// put more than one rule under a single path.
std::string pathRule(const std::string& path, const std::string& securityRules) {
    return "<exports-rule-info-2><pathname>" + path + "</pathname><security-rules>" +
           securityRules + "</security-rules></exports-rule-info-2>";
}

std::string shareRecord(const std::string& name) {
    return "<cifs-share><share-name>" + name + "</share-name></cifs-share>";
}

// The client match is derived from the index, so index 2 yields client "c2" and records stay
// distinct across pages.
std::string policyRule(const std::string& policy, int index) {
    return "<export-rule-info><policy-name>" + policy + "</policy-name><rule-index>" +
           std::to_string(index) + "</rule-index><client-match>c" + std::to_string(index) +
           "</client-match></export-rule-info>";
}

}  // namespace

// ---- against the simulated holmrack ----

TEST_F(VolOps, ServiceVersionsAndPermissionChecks) {
    // Both flags start as the opposite of what is expected, so a call that returns 0 without
    // writing them fails the test.
    bool enabled = false, drained = true;
    ASSERT_EQ(adapter.nfs_status(enabled, drained), 0) << onlyReport(op);
    EXPECT_TRUE(enabled);
    EXPECT_FALSE(drained);
    // The keys say which versions are asked about and the values are overwritten. Versions 3 and 4
    // start with the wrong value, so their expected results can only come from the call.
    std::map<int32_t, bool> versions{{1, true}, {2, true}, {3, false}, {4, true}};
    ASSERT_EQ(adapter.get_nfs_options(versions), 0) << onlyReport(op);
    // Version 1 is never written; 2 and 3 are on and 4.0 off unless configured.
    EXPECT_EQ(versions, (std::map<int32_t, bool>{{1, true}, {2, true}, {3, true}, {4, false}}));

    struct Case {
        const char* host;
        int32_t kind;
        bool permitted;
    } cases[] = {
        {"10.1.1.5", CRBL_NFS_RW, true},  {"10.1.1.5", CRBL_NFS_ROOT, true},
        {"10.1.2.9", CRBL_NFS_RO, true},  {"10.1.2.9", CRBL_NFS_RW, false},
        {"10.9.9.9", CRBL_NFS_RO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " kind " + std::to_string(c.kind));
        // Starting from the opposite answer proves that the call writes the result, also where the
        // answer is a refusal.
        bool permitted = !c.permitted;
        ASSERT_EQ(adapter.nfs_export_check_permission(c.host, "/vol1", c.kind, permitted), 0)
            << onlyReport(op);
        EXPECT_EQ(permitted, c.permitted);
    }
    // The last request belongs to the last row of the table, which asks for CRBL_NFS_RO.
    // Reordering the rows or adding one at the end changes what is expected here.
    EXPECT_EQ(field(hv1.lastRequest("nfs-exportfs-check-permission"), "permission"), "read-only");
}

TEST_F(VolOps, PathRulesListedAppendedModifiedAndDeleted) {
    std::list<QuillonExportRule> rules;
    ASSERT_EQ(adapter.nfs_exportfs_list_rules("/vol1", rules), 0) << onlyReport(op);
    const QuillonExportRule* rule = onlyRule(rules);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->pathname, "/vol1");
    EXPECT_EQ(rule->actualPathname, "/vol1");
    EXPECT_EQ(rule->anon, "0");
    EXPECT_EQ(hostNames(rule->readOnly), "10.1.0.0/16");
    EXPECT_EQ(hostNames(rule->readWrite), "10.1.1.5");
    EXPECT_EQ(hostNames(rule->root), "10.1.1.5");
    EXPECT_EQ(field(hv1.lastRequest("nfs-exportfs-list-rules-2"), "pathname"), "/vol1");

    // Adding a host keeps what the rule held: its read-only hosts above all.
    const QuillonExportRule current = *rule;
    // The two lists are the read-write and the root hosts to add. The current rule is passed as a
    // copy because the listing it came from is cleared next.
    ASSERT_EQ(adapter.nfs_exportfs_modify_rules("/vol1", {"10.7.7.7"}, {"10.7.7.7"}, current), 0)
        << onlyReport(op);
    // This destroys the element that rule points to, so rule must not be read until it is assigned
    // again from the new listing.
    rules.clear();
    ASSERT_EQ(adapter.nfs_exportfs_list_rules("/vol1", rules), 0);
    rule = onlyRule(rules);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(hostNames(rule->readOnly), "10.1.0.0/16");
    EXPECT_EQ(hostNames(rule->readWrite), "10.1.1.5,10.7.7.7");
    EXPECT_EQ(hostNames(rule->root), "10.1.1.5,10.7.7.7");
    EXPECT_EQ(rule->anon, "0");

    // A path without rules lists nothing; appending gives it one.
    rules.clear();
    ASSERT_EQ(adapter.nfs_exportfs_list_rules("/vol3", rules), 0);
    EXPECT_TRUE(rules.empty());
    // Only a read-write host is given; the root list stays empty.
    ASSERT_EQ(adapter.nfs_exportfs_add_rules("/vol3", {"10.3.3.3"}, {}), 0) << onlyReport(op);
    EXPECT_FALSE(has(hv1.lastRequest("nfs-exportfs-append-rules"), "verbose"));
    ASSERT_EQ(adapter.nfs_exportfs_list_rules("/vol3", rules), 0);
    ASSERT_NE(onlyRule(rules), nullptr);
    EXPECT_EQ(hostNames(rules.front().readWrite), "10.3.3.3");
    EXPECT_EQ(FilerQuillon::freeExportRuleList(rules), 0);

    ASSERT_EQ(adapter.nfs_exportfs_delete_rules("/vol3"), 0) << onlyReport(op);
    rules.clear();
    ASSERT_EQ(adapter.nfs_exportfs_list_rules("/vol3", rules), 0);
    EXPECT_TRUE(rules.empty());
    // The rules are already gone after the first delete, so a second one on the same path is an
    // error and not a silent success. The text is checked only up to the colon that precedes the
    // cause.
    EXPECT_NE(adapter.nfs_exportfs_delete_rules("/vol3"), 0);
    EXPECT_TRUE(has(onlyReport(op),
                    "9704 218006 2 Failed to delete NFS permissions on storage "
                    "system hv1 : "))
        << onlyReport(op);
}

TEST_F(VolOps, SharesOfAPathAndTheCifsState) {
    std::string state;
    ASSERT_EQ(adapter.cifs_status(state), 0) << onlyReport(op);
    EXPECT_EQ(state, "STARTED");
    // The entry put in beforehand shows that the call appends to the caller's list and does not
    // replace it.
    std::list<std::string> shares{"earlier"};
    ASSERT_EQ(adapter.cifs_share_list("/vol1", shares), 0) << onlyReport(op);
    EXPECT_EQ(shares, (std::list<std::string>{"earlier", "s1", "s3"}));
    shares.clear();
    // A path that no share uses is a success with an empty list, not an error.
    ASSERT_EQ(adapter.cifs_share_list("/vol2", shares), 0);
    EXPECT_TRUE(shares.empty());
}

TEST_F(VolOps, ExportPolicyRulesCreatedListedAndDestroyed) {
    std::list<QuillonExportPolicyRule> rules;
    ASSERT_EQ(adapter.export_rule_get_iter(rules, "pol1"), 0) << onlyReport(op);
    ASSERT_EQ(rules.size(), 1u);
    // A reference into the list, so these checks have to come before rules is cleared further
    // down.
    const QuillonExportPolicyRule& seeded = rules.front();
    EXPECT_EQ(seeded.policyName, "pol1");
    EXPECT_EQ(seeded.clientMatch, "10.0.0.0/8");
    EXPECT_EQ(seeded.ruleIndex, 1u);
    EXPECT_EQ(seeded.protocols, (std::list<std::string>{"nfs3", "nfs4"}));
    EXPECT_EQ(seeded.rwRules, (std::list<std::string>{"sys", "krb5"}));
    EXPECT_EQ(seeded.superUserSecurity, (std::list<std::string>{"none"}));

    // No rule index is set here. The listing afterwards shows the new rule at index 2, behind the
    // seeded rule at index 1.
    QuillonExportPolicyRule added;
    added.policyName = "pol1";
    added.clientMatch = "10.5.5.5";
    added.anonymousUserId = "65534";
    added.protocols = {"nfs"};
    added.roRules = {"sys"};
    added.rwRules = {"sys"};
    added.superUserSecurity = {"sys"};
    added.allowSetUid = false;
    ASSERT_EQ(adapter.export_rule_create(added), 0) << onlyReport(op);
    rules.clear();
    ASSERT_EQ(adapter.export_rule_get_iter(rules, "pol1"), 0);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules.back().clientMatch, "10.5.5.5");
    EXPECT_EQ(rules.back().ruleIndex, 2u);
    EXPECT_FALSE(rules.back().allowSetUid);
    EXPECT_EQ(rules.back().superUserSecurity, (std::list<std::string>{"sys"}));

    // Without a policy name every policy's rules come back, whole.
    rules.clear();
    ASSERT_EQ(adapter.export_rule_get_iter(rules, ""), 0);
    // A lower bound only: pol1 alone accounts for two rules, and other policies on the simulated
    // holmrack may add more.
    EXPECT_GE(rules.size(), 2u);
    for (const auto& r : rules) {
        EXPECT_FALSE(r.policyName.empty());
        EXPECT_FALSE(r.clientMatch.empty()) << r.policyName << " " << r.ruleIndex;
        EXPECT_FALSE(r.protocols.empty()) << r.policyName << " " << r.ruleIndex;
    }
    EXPECT_TRUE(has(hv1.lastRequest("export-rule-get-iter"), "desired-attributes"));
    // An empty policy name must leave the query out altogether. The tag is searched without its
    // closing bracket, so a query element with attributes would be caught too.
    EXPECT_FALSE(has(hv1.lastRequest("export-rule-get-iter"), "<query"));

    // Index 1 is the seeded rule, so the one left over must be the rule created above.
    ASSERT_EQ(adapter.export_rule_destroy("pol1", 1), 0) << onlyReport(op);
    rules.clear();
    ASSERT_EQ(adapter.export_rule_get_iter(rules, "pol1"), 0);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules.front().clientMatch, "10.5.5.5");

    // No rule of pol1 has index 9, so the call must fail and name both the index and the policy in
    // its report.
    EXPECT_NE(adapter.export_rule_destroy("pol1", 9), 0);
    EXPECT_TRUE(has(onlyReport(op),
                    "9757 218006 2 Failed to destroy the rule with index 9 for export policy pol1 "
                    ": "))
        << onlyReport(op);
    EXPECT_FALSE(has(onlyReport(op), "hv1")) << "the text names no storage system";
}

// ---- against a server of the test's own ----

TEST(ClusterNfsReplies, OnlyTheSysSecurityRulesOfThePathBecomeRecords) {
    // Each expected string is the nosuid digit, the anon value and the read-write hosts, parted by
    // blanks. In "1 7 h1" the 1 comes from a rule without a nosuid element, so a missing one
    // counts as true. In "0  *" the two blanks stand around an empty anon. The last row shows that
    // paths are compared whole: a rule for /vol/a/b is not taken for /vol/a.
    struct Case {
        const char* name;
        std::string rules;
        std::vector<std::string> expected;  // per record: nosuid, anon, read-write hosts
    } cases[] = {
        {"one sys rule without nosuid",
         pathRule("/vol/a", securityRule("sys",
                                         "<anon>7</anon><read-write><exports-hostname-info>"
                                         "<name>h1</name></exports-hostname-info>"
                                         "</read-write>")),
         {"1 7 h1"}},
        {"first flavour not sys", pathRule("/vol/a", securityRule("krb5", "")), {}},
        {"no flavour", pathRule("/vol/a", securityRule("", "")), {}},
        {"sys and krb5 rules",
         pathRule("/vol/a",
                  securityRule("krb5", "") + securityRule("sys",
                                                          "<nosuid>false</nosuid><read-write>"
                                                          "<exports-hostname-info><all-hosts>true"
                                                          "</all-hosts></exports-hostname-info>"
                                                          "</read-write>")),
         {"0  *"}},
        {"another path's rule", pathRule("/vol/a/b", securityRule("sys", "")), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before hv, which is given its address and reports into it, so that op is
        // destroyed last.
        optest::TestOperation op{SNAP_CREATE};
        FakeHv hv(&op);
        hv.answer = [&](const std::string&, const std::string&) {
            return FakeHv::passed("<rules>" + c.rules + "</rules>");
        };
        std::list<QuillonExportRule> rules;
        // The status is 0 in the rows that yield no record as well: rules that are passed over are
        // not an error.
        ASSERT_EQ(hv.adapter.nfs_exportfs_list_rules("/vol/a", rules), 0);
        std::vector<std::string> got;
        for (const auto& r : rules)
            got.push_back(std::to_string(r.nosuid) + " " + r.anon + " " + hostNames(r.readWrite));
        EXPECT_EQ(got, c.expected);
    }
}

TEST(ClusterNfsReplies, ModifySendsTheWholeRuleAndVersionsWithoutAnswer) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    // The handler captures this string by reference, so each assignment further down changes what
    // the next call is answered.
    std::string reply;
    hv.answer = [&](const std::string&, const std::string&) { return reply; };

    // Host entries are written as all-hosts flag, name, negate flag. The rule mixes an all-hosts
    // entry with a named one and holds a negated root host, and its anon is left unset so that its
    // absence from the request can be checked.
    QuillonExportRule current;
    current.pathname = current.actualPathname = "/vol/a";
    current.readOnly = {{false, "ro1", false}};
    current.readWrite = {{true, "", false}, {false, "rw1", false}};
    current.root = {{false, "r1", true}};
    current.nosuid = true;
    // The same new host goes to both lists with different results: read-write already admits all
    // hosts and collapses to that entry, while root keeps r1 with its negation and gains the new
    // host.
    ASSERT_EQ(hv.adapter.nfs_exportfs_modify_rules("/vol/a", {"new"}, {"new"}, current), 0);
    std::string sent = hv.requests("nfs-exportfs-modify-rule").back();
    std::string readWrite = field(sent, "read-write"), root = field(sent, "root");
    // An all-hosts list stays that one entry; the read-only hosts are sent along.
    EXPECT_TRUE(has(readWrite, "<all-hosts>true</all-hosts>") && !has(readWrite, "rw1") &&
                !has(readWrite, "new"))
        << readWrite;
    EXPECT_TRUE(has(root, "r1") && has(root, "<negate>true</negate>") && has(root, "new")) << root;
    EXPECT_TRUE(has(field(sent, "read-only"), "ro1")) << sent;
    EXPECT_FALSE(has(sent, "<anon")) << sent;
    EXPECT_EQ(field(sent, "nosuid"), "true");
    // The caller has no parameter for this; the adapter adds it to the request by itself.
    EXPECT_EQ(field(sent, "persistent"), "true");

    // A service that names no version serves none of the three.
    std::map<int32_t, bool> versions{{2, true}, {3, true}, {4, true}};
    reply = FakeHv::passed("");
    // The three versions start as true, so false in the result proves that the call wrote each of
    // them.
    ASSERT_EQ(hv.adapter.get_nfs_options(versions), 0);
    EXPECT_EQ(versions, (std::map<int32_t, bool>{{2, false}, {3, false}, {4, false}}));

    // A path with no rule at all succeeds with nothing added.
    std::list<QuillonExportRule> rules;
    reply = FakeHv::passed("<rules></rules>");
    EXPECT_EQ(hv.adapter.nfs_exportfs_list_rules("/vol/a", rules), 0);
    EXPECT_TRUE(rules.empty());

    // No storage call resolves an export path here, and CIFS pages by itself.
    const size_t before = hv.requestCount();
    std::string actual;
    EXPECT_EQ(hv.adapter.getActualExportPath("/vol/a/q", actual), 0);
    EXPECT_EQ(actual, "/vol/a/q");
    int32_t records = 0;
    std::string tag;
    std::list<std::string> shares;
    // The three iterator calls return 1 without sending a request or leaving a report, as the two
    // checks at the end confirm.
    EXPECT_EQ(hv.adapter.cifs_share_list_iter_start(records, tag), 1);
    EXPECT_EQ(hv.adapter.cifs_share_list_iter_next("/vol/a", 10, "t", shares), 1);
    EXPECT_EQ(hv.adapter.cifs_share_list_iter_end("t"), 1);
    EXPECT_EQ(hv.requestCount(), before);
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
}

TEST(ClusterNfsReplies, SharesAndPolicyRulesPageByTag) {
    // second picks how the second page is answered, and the two counts are the records left in the
    // caller's lists. A good second page gives 2 + 1 = 3. In the other rows the first page's 2
    // records stay in the list although the call returns an error.
    struct Case {
        const char* name;
        std::string second;
        int status;
        size_t shares, rules;
    } cases[] = {
        {"last page", "", 0, 3, 3},
        {"second page fails", "fail", 218626, 2, 2},
        {"page without its list", "empty", kInternal, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optest::TestOperation op{SNAP_CREATE};
        FakeHv hv(&op);
        hv.answer = [&](const std::string& call, const std::string& body) {
            const bool share = call == "cifs-share-get-iter";
            // A request without a tag asks for the first page. That page hands out "n1", so a
            // request carrying a tag gets the second page, whose empty next tag ends the loop.
            if (field(body, "tag").empty())
                return share ? iterPage({shareRecord("a"), shareRecord("b")}, "n1")
                             : iterPage({policyRule("p", 1), policyRule("p", 2)}, "n1");
            if (c.second == "fail") return FakeHv::failed(13115, "stale tag");
            if (c.second == "empty") return FakeHv::passed("<num-records>1</num-records>");
            return share ? iterPage({shareRecord("c")}, "") : iterPage({policyRule("p", 3)}, "");
        };
        std::list<std::string> shares;
        EXPECT_EQ(hv.adapter.cifs_share_list("/vol/a", shares), c.status);
        EXPECT_EQ(shares.size(), c.shares);
        std::list<QuillonExportPolicyRule> rules;
        EXPECT_EQ(hv.adapter.export_rule_get_iter(rules, "p"), c.status);
        EXPECT_EQ(rules.size(), c.rules);
        // Index 1 is the second request of this call. It must carry the tag that the first page
        // returned.
        EXPECT_EQ(field(hv.requests("cifs-share-get-iter")[1], "tag"), "n1");
        EXPECT_EQ(field(hv.requests("export-rule-get-iter")[1], "tag"), "n1");
        EXPECT_TRUE(has(hv.requests("export-rule-get-iter")[0], "<query>"));
        if (c.second == "fail") {
            // Both listings report into the same op, so there is one report from each, in call
            // order: 9072 for the shares, then 9759 for the policy rules.
            ASSERT_EQ(op.errorReports.size(), 2u) << optest::messages(op.errorReports);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 9072);
            EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 9759);
        } else {
            // This branch also covers the page without its list, which returns kInternal but
            // leaves no report.
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        }
    }

    // The share count of the holmrack decides the CIFS state.
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    // A page with no share records stands for a holmrack without shares, which has to read as
    // STOPPED. The simulated one has shares and reads as STARTED.
    hv.answer = [](const std::string&, const std::string&) { return iterPage({}, ""); };
    std::string state;
    EXPECT_EQ(hv.adapter.cifs_status(state), 0);
    EXPECT_EQ(state, "STOPPED");
}

TEST(ClusterNfsInput, RefusedBeforeAnyRequest) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    FilerQuillonHolmrack& a = hv.adapter;
    bool flag = false;
    std::list<QuillonExportRule> rules;
    std::list<std::string> shares;
    // The client match is filled in so that the missing policy name is the only thing left to
    // refuse.
    QuillonExportPolicyRule noPolicy;
    noPolicy.clientMatch = "c";
    // message is the number that each operation's report must start with. The calls are wrapped in
    // lambdas so that one loop can run operations with different signatures; flag, rules and
    // shares only serve as output arguments.
    struct Case {
        const char* name;
        std::function<int()> call;
        int32_t message;
    } cases[] = {
        {"check without host", [&] { return a.nfs_export_check_permission("", "/p", 0, flag); },
         9034},
        {"check of unknown kind", [&] { return a.nfs_export_check_permission("h", "/p", 7, flag); },
         9034},
        {"list", [&] { return a.nfs_exportfs_list_rules("", rules); }, 9031},
        {"append with an empty host", [&] { return a.nfs_exportfs_add_rules("/p", {""}, {}); },
         9032},
        {"modify", [&] { return a.nfs_exportfs_modify_rules("", {}, {}, QuillonExportRule()); },
         9033},
        {"delete", [&] { return a.nfs_exportfs_delete_rules(""); }, 9704},
        {"shares", [&] { return a.cifs_share_list("", shares); }, 9072},
        {"rule of no policy", [&] { return a.export_rule_create(noPolicy); }, 9758},
        {"destroy", [&] { return a.export_rule_destroy("", 1); }, 9757},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports pile up in the shared op, so they are cleared to leave only the one from the
        // current row.
        op.clearErrorReports();
        EXPECT_EQ(c.call(), kBadInput);
        // For the "list" row this looks for "9031 242260 2 ": the message number, then the same
        // status that the call returned.
        EXPECT_TRUE(has(onlyReport(op), std::to_string(c.message) + " 242260 2 "))
            << onlyReport(op);
    }
    // Checked once after the loop, since hv is shared: a single request from any row would make
    // the count differ from zero.
    EXPECT_EQ(hv.requestCount(), 0u);
}
