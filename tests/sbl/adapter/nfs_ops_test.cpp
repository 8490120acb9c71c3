// NFS exports in classic mode against a simulated system: the service and its versions,
// permission checks, which rules a path's listing takes, what append and modify leave in the
// system's rules (modify replaces the whole rule, so nothing the rule held may be lost), and
// the export path's resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "tests/sbl/adapter/classic_ops_fixture.h"

namespace {

using classicops::ClassicOps;
using classicops::kBadInput;
using Strings = std::vector<std::string>;

using Nfs = ClassicOps;

// Entries are joined by commas in list order. Each one is written as "-" if negated, "*" if it
// covers all hosts, then its name, so a negated all-hosts entry reads "-*". The name is printed
// even after "*", so a name left on an all-hosts entry by mistake would show up in the comparison.
// An empty list gives an empty string.
std::string hosts(const std::list<QuillonExportHost>& list) {
    std::string text;
    for (const QuillonExportHost& h : list)
        text += (text.empty() ? "" : ",") + std::string(h.negate ? "-" : "") +
                (h.allHosts ? "*" : "") + h.name;
    return text;
}

// One rule as "pathname actual anon nosuid ro=… rw=… root=…".
std::string describe(const QuillonExportRule& r) {
    // Empty fields get no placeholder, so the number of spaces in the expected strings matters.
    // With an empty actual path, "/vol/vol1  0 -" has two spaces after the pathname; with an empty
    // anon as well, "/vol/vol3   -" has three.
    return r.pathname + " " + r.actualPathname + " " + r.anon + " " + (r.nosuid ? "nosuid" : "-") +
           " ro=" + hosts(r.readOnly) + " rw=" + hosts(r.readWrite) + " root=" + hosts(r.root);
}

// List order is kept, so comparing the results also checks the order in which the rules arrive.
Strings describe(const std::list<QuillonExportRule>& rules) {
    Strings out;
    for (const QuillonExportRule& r : rules) out.push_back(describe(r));
    return out;
}

TEST_F(Nfs, ServiceStateAndProtocolVersions) {
    bool enabled = false, drained = false;
    // Both flags start false and are expected true, so a call that returned 0 without setting them
    // would fail here.
    EXPECT_EQ(adapter.nfs_status(enabled, drained), 0);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(drained);

    // As the storage-system object asks: every version false first. net1 lists v2 "on",
    // v3 "ON" (not "on") and v4 "on"; entry 1 is never written.
    std::map<int32_t, bool> versions = {{1, true}, {2, false}, {3, true}, {4, false}};
    EXPECT_EQ(adapter.get_nfs_options(versions), 0);
    // Version 3 goes from true to false and 2 and 4 from false to true, so each listed version is
    // seen to be overwritten whatever it held before.
    EXPECT_EQ(versions, (std::map<int32_t, bool>{{1, true}, {2, true}, {3, false}, {4, true}}));
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    classicops::FakeSystem fake(&op);
    // None of the three listed: version 2 counts as enabled, 3 and 4 stay as they were.
    fake.answer(
        "<options><option-info><name>nfs.tcp.enable</name><value>on</value></option-info>"
        "</options>");
    // Only version 3 is in the map beforehand. The result gains an entry for 2 but none for 4,
    // which shows that a version the system doesn't list is not added, apart from 2.
    versions = {{3, true}};
    EXPECT_EQ(fake.adapter.get_nfs_options(versions), 0);
    EXPECT_EQ(versions, (std::map<int32_t, bool>{{2, true}, {3, true}}));
    // A version option without a value is not "on".
    fake.answer("<options><option-info><name>nfs.v2.enable</name></option-info></options>");
    // The map is carried over from the previous call, so version 2 has to change from true to
    // false here, while 3 again keeps its value.
    EXPECT_EQ(fake.adapter.get_nfs_options(versions), 0);
    EXPECT_EQ(versions, (std::map<int32_t, bool>{{2, false}, {3, true}}));
}

TEST_F(Nfs, PermissionChecksFollowTheRulesAndNameTheKind) {
    struct Case {
        const char* host;
        const char* path;
        int32_t kind;
        bool permitted;
    };
    const Case cases[] = {
        {"10.1.1.5", "/vol/vol1", CRBL_NFS_RW, true},
        {"10.1.1.6", "/vol/vol1", CRBL_NFS_RW, false},  // excluded by a negated entry
        {"10.1.1.7", "/vol/vol1", CRBL_NFS_RW, true},   // in 10.1.1.0/24
        {"10.1.2.3", "/vol/vol1", CRBL_NFS_RO, true},
        {"10.1.2.3", "/vol/vol1", CRBL_NFS_RW, false},
        {"10.1.1.5", "/vol/vol1", CRBL_NFS_ROOT, true},
        {"10.1.1.7", "/vol/vol1", CRBL_NFS_ROOT, false},
        {"10.1.1.5", "/vol/vol2", CRBL_NFS_RO, true},  // through /exp/alias's all-hosts
    };
    // Indexed by the kind itself, so the order of the words has to match the values of the
    // constants: 0 read-only, 1 read-write, 2 root. The same words are expected in the request.
    const char* words[] = {"read-only", "read-write", "root"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.path + " " + words[c.kind]);
        // Starting from the opposite of the expected answer makes a call that never writes its
        // output fail.
        bool permitted = !c.permitted;
        EXPECT_EQ(adapter.nfs_export_check_permission(c.host, c.path, c.kind, permitted), 0);
        EXPECT_EQ(permitted, c.permitted);
        EXPECT_EQ(lastRequest("nfs-exportfs-check-permission"),
                  std::string("<nfs-exportfs-check-permission><host>") + c.host +
                      "</host><pathname>" + c.path + "</pathname><permission>" + words[c.kind] +
                      "</permission></nfs-exportfs-check-permission>");
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// The expected lists show how a rule is matched: by its actual path if it has one, otherwise by
// its pathname. That is why /vol/vol2 yields two rules whose pathnames are aliases, while
// /exp/alias yields none.
TEST_F(Nfs, AListingTakesTheRulesThatExportThePath) {
    struct Case {
        const char* path;
        Strings rules;
    };
    const Case cases[] = {
        {"/vol/vol1",
         {"/vol/vol1  0 - ro=10.1.0.0/16 rw=10.1.1.5,-10.1.1.6,10.1.1.0/24 root=10.1.1.5"}},
        // Both aliases really export /vol/vol2; each record holds only its own rule, and the
        // all-hosts entry after a named one has no name.
        {"/vol/vol2",
         {"/exp/alias /vol/vol2  nosuid ro=* rw=10.2.2.2 root=",
          "/exp/alias2 /vol/vol2  - ro= rw=10.2.2.3,-* root="}},
        // An alias's own path: its actual path differs, so it is not taken.
        {"/exp/alias", {}},
        {"/vol/vol9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The list starts with one default rule. Its description must still come first in the
        // result, so a listing that cleared or replaced the caller's list would fail.
        std::list<QuillonExportRule> rules(1);  // the caller's list is appended to
        EXPECT_EQ(adapter.nfs_exportfs_list_rules(c.path, rules), 0);
        Strings expected = {describe(QuillonExportRule())};
        expected.insert(expected.end(), c.rules.begin(), c.rules.end());
        EXPECT_EQ(describe(rules), expected);
        FilerQuillon::freeExportRuleList(rules);
        // What counts after freeing is that no rule still in the list holds any host entries,
        // including the default rule the test put there.
        for (const QuillonExportRule& r : rules)
            EXPECT_TRUE(r.readOnly.empty() && r.readWrite.empty() && r.root.empty());
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    classicops::FakeSystem fake(&op);
    // The first rule names another path and no actual path, so its pathname decides and it is
    // dropped. The second has only an anon value and nothing to compare.
    fake.answer(
        "<rules><exports-rule-info><pathname>/vol/other</pathname></exports-rule-info>"
        "<exports-rule-info><anon>65534</anon></exports-rule-info></rules>");
    std::list<QuillonExportRule> rules;
    EXPECT_EQ(fake.adapter.nfs_exportfs_list_rules("/vol/vol1", rules), 0);
    // A rule that names no path is taken.
    EXPECT_EQ(describe(rules), (Strings{"  65534 - ro= rw= root="}));
}

// The path's rule as the system now holds it.
std::string ruleOf(FilerQuillonClassic& adapter, const std::string& path) {
    std::list<QuillonExportRule> rules;
    // This text can't equal a described rule, so a failed listing shows up as a readable mismatch
    // in the caller's comparison.
    if (adapter.nfs_exportfs_list_rules(path, rules) != 0) return "listing failed";
    Strings all = describe(rules);
    // A single rule is returned as plain text. With none or several, the whole list is printed
    // instead, so the comparison fails and shows what was there.
    return all.size() == 1 ? all.front() : ::testing::PrintToString(all);
}

TEST_F(Nfs, AppendGivesANewPathItsRuleAndAnExportedOneMoreHosts) {
    ASSERT_EQ(adapter.nfs_exportfs_add_rules("/vol/vol2/new", {"10.5.5.1", "host5"}, {"10.5.5.1"}),
              0);
    // The whole request is compared, so element order counts too. Each host goes out as a plain
    // name with all-hosts and negate both false, and no read-only element is sent when only
    // read-write and root hosts are given.
    EXPECT_EQ(lastRequest("nfs-exportfs-append-rules"),
              "<nfs-exportfs-append-rules><persistent>true</persistent><verbose>false</verbose>"
              "<rules><exports-rule-info><pathname>/vol/vol2/new</pathname><read-write>"
              "<exports-hostname-info><name>10.5.5.1</name><all-hosts>false</all-hosts>"
              "<negate>false</negate></exports-hostname-info><exports-hostname-info><name>host5"
              "</name><all-hosts>false</all-hosts><negate>false</negate></exports-hostname-info>"
              "</read-write><root><exports-hostname-info><name>10.5.5.1</name><all-hosts>false"
              "</all-hosts><negate>false</negate></exports-hostname-info></root>"
              "</exports-rule-info></rules></nfs-exportfs-append-rules>");
    EXPECT_EQ(ruleOf(adapter, "/vol/vol2/new"),
              "/vol/vol2/new   - ro= rw=10.5.5.1,host5 root=10.5.5.1");
    // An empty root list is sent as an empty list.
    ASSERT_EQ(adapter.nfs_exportfs_add_rules("/vol/vol3", {"10.3.3.4"}, {}), 0);
    EXPECT_NE(lastRequest("nfs-exportfs-append-rules").find("<root/>"), std::string::npos);
    EXPECT_EQ(ruleOf(adapter, "/vol/vol3"), "/vol/vol3   - ro= rw=10.3.3.3,10.3.3.4 root=");
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Because a modify replaces the rule, the caller hands over the current one and the adapter has to
// merge the new hosts into it. Each case compares the full rule afterwards and then asks the
// system about single hosts, so both the stored text and its effect are checked.
TEST_F(Nfs, ModifyKeepsEverythingTheRuleHeldAndAddsTheNewHosts) {
    struct Case {
        const char* path;
        Strings readWrite, root;
        const char* after;  // the rule the system holds afterwards
        // Hosts whose access must not have changed: host, kind, permitted.
        std::vector<std::tuple<const char*, int32_t, bool>> access;
    };
    // All cases run against the same simulated system and their changes stay in it, so each uses a
    // path of its own. New hosts are expected at the end of their list, behind the entries already
    // there.
    const Case cases[] = {
        // Read-only hosts and the excluded host stay; the new hosts join.
        {"/vol/vol1",
         {"10.8.8.8"},
         {"10.8.8.8"},
         "/vol/vol1  0 - ro=10.1.0.0/16 rw=10.1.1.5,-10.1.1.6,10.1.1.0/24,10.8.8.8 "
         "root=10.1.1.5,10.8.8.8",
         {{"10.1.2.3", CRBL_NFS_RO, true},
          {"10.1.1.6", CRBL_NFS_RW, false},
          {"10.8.8.8", CRBL_NFS_RW, true},
          {"10.8.8.8", CRBL_NFS_ROOT, true}}},
        // Every host already has read-write: the exclusion after it stays, no name is added
        // there; the root list (not all-hosts) gets the new host on its own.
        {"/vol/vol1/q2",
         {"10.8.8.9"},
         {"10.8.8.9"},
         "/vol/vol1/q2   - ro= rw=*,-10.9.9.9 root=10.9.9.1,10.8.8.9",
         {{"10.9.9.9", CRBL_NFS_RW, false},
          {"10.8.8.9", CRBL_NFS_RW, true},
          {"10.8.8.9", CRBL_NFS_ROOT, true}}},
        // An alias keeps the storage path it really exports and its nosuid.
        {"/exp/alias",
         {"10.2.2.9"},
         {},
         "/exp/alias /vol/vol2  nosuid ro=* rw=10.2.2.2,10.2.2.9 root=",
         {{"10.7.7.7", CRBL_NFS_RO, true}, {"10.2.2.9", CRBL_NFS_RW, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The current rule as the caller has it: from the listing of what it exports.
        std::list<QuillonExportRule> rules;
        ASSERT_EQ(adapter.nfs_exportfs_list_rules(c.path, rules), 0);
        // Stays a default rule, with an empty pathname, until a listed rule with the case's own
        // pathname is found.
        QuillonExportRule current;
        for (const QuillonExportRule& r : rules)
            if (r.pathname == c.path) current = r;
        // Only the /exp/alias case gets here. Listing /vol/vol2 returns both /exp/alias and
        // /exp/alias2, so the pathname comparison is needed to pick the right one.
        if (rules.empty()) {
            // An alias is listed under its actual path.
            ASSERT_EQ(adapter.nfs_exportfs_list_rules("/vol/vol2", rules), 0);
            for (const QuillonExportRule& r : rules)
                if (r.pathname == c.path) current = r;
        }
        // Stops the test if no rule was found. Otherwise a default rule would be passed to the
        // modify call, and the failure would look like lost hosts.
        ASSERT_EQ(current.pathname, c.path);
        std::list<std::string> readWrite(c.readWrite.begin(), c.readWrite.end());
        std::list<std::string> root(c.root.begin(), c.root.end());
        ASSERT_EQ(adapter.nfs_exportfs_modify_rules(c.path, readWrite, root, current), 0)
            << optest::messages(op.errorReports);
        // The changed rule has to be looked up where a listing finds it: under /vol/vol2 for
        // /exp/alias, and under the case's own path for rules without an actual path.
        std::string listed = current.actualPathname.empty() ? c.path : current.actualPathname;
        std::list<QuillonExportRule> after;
        ASSERT_EQ(adapter.nfs_exportfs_list_rules(listed, after), 0);
        Strings all = describe(after);
        // A search rather than an equality check, since the listing of /vol/vol2 also holds the
        // rule of /exp/alias2.
        EXPECT_NE(std::find(all.begin(), all.end(), c.after), all.end())
            << ::testing::PrintToString(all);
        const std::string storagePath = listed;
        for (const auto& [host, kind, permitted] : c.access) {
            // Inverted first, so an answer that is never written counts as wrong.
            bool got = !permitted;
            EXPECT_EQ(adapter.nfs_export_check_permission(host, storagePath, kind, got), 0);
            EXPECT_EQ(got, permitted) << host << " kind " << kind;
        }
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// An alias is resolved by its leading part, with the remainder kept: /exp/alias exports /vol/vol2,
// so /exp/alias/data becomes /vol/vol2/data. A path below a rule without an actual path comes back
// as it went in.
TEST_F(Nfs, ExportPathsResolveToWhatTheyReallyExport) {
    struct Case {
        const char* exportPath;
        int status;
        const char* actual;
    };
    const Case cases[] = {
        {"/exp/alias/data", 0, "/vol/vol2/data"},
        {"/vol/vol1/q2/x", 0, "/vol/vol1/q2/x"},
        {"/nowhere", 218006, "unchanged"},  // only traced
        {"", kBadInput, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exportPath);
        // A recognisable start value shows that the failing cases leave the output alone.
        std::string actual = "unchanged";
        EXPECT_EQ(adapter.getActualExportPath(c.exportPath, actual), c.status);
        EXPECT_EQ(actual, c.actual);
    }
    // Two of the cases fail, yet no error report is expected. Callers learn of these failures from
    // the status only.
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    // A system that names no actual path: the export path is what it exports.
    classicops::FakeSystem fake(&op);
    fake.answer("");
    std::string actual;
    EXPECT_EQ(fake.adapter.getActualExportPath("/exp/x", actual), 0);
    EXPECT_EQ(actual, "/exp/x");
}

TEST_F(Nfs, FailuresAndBadInputAreReportedAndLeaveTheOutputs) {
    struct Case {
        const char* what;
        const char* api;
        bool fail;  // a fault rule fails the call
        std::function<int()> run;
        int status;
        const char* report;
    };
    // These variables are captured by reference and shared by the calls below. Their start values
    // are compared again after the loop, so a single failing call that wrote to its output would
    // be noticed.
    bool flag = true, drained = true;
    std::list<QuillonExportRule> rules;
    std::map<int32_t, bool> versions = {{2, false}};
    const Case cases[] = {
        {"status", "nfs-status", true, [&] { return adapter.nfs_status(flag, drained); }, 218629,
         "1867 218629 2 Failed to check NFS permissions on storage system net1 : Testpoint "
         "error\n"},
        {"check", "nfs-exportfs-check-permission", true,
         [&] { return adapter.nfs_export_check_permission("10.1.1.5", "/vol/vol1", 1, flag); },
         218629,
         "1857 218629 2 Failed to check NFS permissions on storage system net1 : Testpoint "
         "error\n"},
        {"list", "nfs-exportfs-list-rules", true,
         [&] { return adapter.nfs_exportfs_list_rules("/vol/vol1", rules); }, 218629,
         "2306 218629 2 Failed to get NFS export list on storage system net1 : Testpoint error\n"},
        {"options", "options-list-info", true, [&] { return adapter.get_nfs_options(versions); },
         218629, "9803 218629 2 Failed to get option  on filer net1 : Testpoint error\n"},
        {"append to a path of no volume", "nfs-exportfs-append-rules", false,
         [&] { return adapter.nfs_exportfs_add_rules("/vol/vol9", {"h"}, {}); }, 218006,
         "2680 218006 2 Failed to set NFS permissions on storage system net1 : "},
        {"modify a path without a rule", "nfs-exportfs-modify-rule", false,
         [&] { return adapter.nfs_exportfs_modify_rules("/vol/vol2/none", {"h"}, {}, {}); }, 218006,
         "2713 218006 2 Failed to modify NFS permissions on storage system net1 : "},
        {"unknown kind", "nfs-exportfs-check-permission", false,
         [&] { return adapter.nfs_export_check_permission("10.1.1.5", "/vol/vol1", 3, flag); },
         kBadInput,
         "1857 241260 2 Failed to check NFS permissions on storage system net1 : unknown "
         "permission kind\n"},
        {"no host", "nfs-exportfs-check-permission", false,
         [&] { return adapter.nfs_export_check_permission("", "/vol/vol1", 0, flag); }, kBadInput,
         "1857 241260 2 Failed to check NFS permissions on storage system net1 : no host "
         "given\n"},
        {"no path to list", "nfs-exportfs-list-rules", false,
         [&] { return adapter.nfs_exportfs_list_rules("", rules); }, kBadInput,
         "2306 241260 2 Failed to get NFS export list on storage system net1 : no path given\n"},
        {"an empty host", "nfs-exportfs-append-rules", false,
         [&] { return adapter.nfs_exportfs_add_rules("/vol/vol2", {"h1"}, {""}); }, kBadInput,
         "2680 241260 2 Failed to set NFS permissions on storage system net1 : empty host "
         "name\n"},
        {"no path to modify", "nfs-exportfs-modify-rule", false,
         [&] { return adapter.nfs_exportfs_modify_rules("", {"h1"}, {}, {}); }, kBadInput,
         "2713 241260 2 Failed to modify NFS permissions on storage system net1 : no path "
         "given\n"},
        {"a host XML cannot carry", "nfs-exportfs-append-rules", false,
         [&] { return adapter.nfs_exportfs_add_rules("/vol/vol2", {"h\x02"}, {}); }, 218626,
         "2680 218626 2 Failed to set NFS permissions on storage system net1 : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reports from the previous case have to go first, because the check below expects exactly
        // one.
        op.clearErrorReports();
        if (c.fail) fault(c.api, 13114);
        const int before = sent(c.api);
        EXPECT_EQ(c.run(), c.status);
        // A request is expected to go out when a fault is injected or when the system itself
        // refuses with 218006. The other cases, bad input and the host that XML cannot carry, must
        // be stopped before anything is sent, so their count stays the same.
        const bool reached = c.fail || c.status == 218006;
        EXPECT_EQ(sent(c.api) - before, reached ? 1 : 0);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Some expected texts end after ": " because the system's own message follows there.
        EXPECT_EQ(onlyReport().rfind(c.report, 0), 0u) << onlyReport();
        // A fault left in place would also hit later cases that use the same call: "unknown kind"
        // uses the one that "check" makes fail.
        world().clearFaults(classicops::kNet1);
    }
    EXPECT_TRUE(flag);
    EXPECT_TRUE(drained);
    EXPECT_TRUE(rules.empty());
    EXPECT_EQ(versions, (std::map<int32_t, bool>{{2, false}}));
}

TEST_F(Nfs, RuleDeletionAndExportPoliciesAreNotClassicOperations) {
    std::list<QuillonExportPolicyRule> policies;
    // These operations return 1 without filing an error report, unlike the failures tested above,
    // which each file one.
    EXPECT_EQ(adapter.nfs_exportfs_delete_rules("/vol/vol1"), 1);
    EXPECT_EQ(adapter.export_rule_create(QuillonExportPolicyRule()), 1);
    EXPECT_EQ(adapter.export_rule_destroy("default", 1), 1);
    EXPECT_EQ(adapter.export_rule_get_iter(policies, ""), 1);
    EXPECT_TRUE(op.errorReports.empty());
    // The rule must still be there after the refused deletion. The prefix ends in a space, so
    // neither "listing failed" nor a printed list of none or several rules can match it.
    EXPECT_EQ(ruleOf(adapter, "/vol/vol1").rfind("/vol/vol1 ", 0), 0u);
}

}  // namespace
