// The cluster dialect: get-iter paging, queries and desired attributes; holmracks at their own
// addresses; the admin server; and the families whose storage logic classic mode shares.
#include "SimFixture.h"

using namespace simtest;

namespace {

// Most tests read their expected values from this declaration. What it leaves out matters too: v1
// and tmp1 give no junction-path and are mounted at their own names, while um gives an empty one
// and stays unmounted. hr3 sits in another cluster so that the admin server has a system it must
// not list. Changing a volume, policy, share or echoline here changes the lists expected below.
const char* kCluster = R"(<storage-sim>
  <system name="hr1" address="127.0.0.21" mode="cluster" cluster="cl1" node="cl1-02"
          user="hradmin" password="pw1" api="1.30"
          release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026"
          uuid="11111111-2222-4333-8444-555555555555">
    <aggregate name="aggr1" size="100g"/>
    <aggregate name="aggr2" size="10g"/>
    <volume name="v1" size="1g"><qtree name="q1"/><file path="etc/notes">hello</file></volume>
    <volume name="v2" size="1g" junction-path="/v1/v2mnt" export-policy="pol1"/>
    <volume name="tmp1" size="1g" type="tmp"/>
    <volume name="um" size="1g" junction-path=""/>
    <igroup name="ig1" type="iscsi" os-type="linux" use-partner="true" vsa="true">
      <initiator name="iqn.host1"/><initiator name="iqn.host2"/>
    </igroup>
    <igroup name="ig2" type="fcp" os-type="linux"><initiator name="10:00:00:00:c9:aa:bb:01"/></igroup>
    <portset name="ps1" type="iscsi" ports="2"/>
    <portset name="ps2" type="fcp" ports="4"/>
    <interface address="127.0.0.21"/>
    <echoline source-location="hr1:v1" destination-location="hr9:v1_m" state="mirrored"
              status="idle" base-snapshot="hr9_v1_m.1"/>
    <echoline source-location="hr8:src" destination-location="hr1:v2" state="broken-off"
              status="transferring"/>
    <export-policy name="pol1">
      <rule client-match="10.0.0.0/8" ro-rule="sys" rw-rule="sys,krb5" super-user="none"
            protocol="nfs"/>
      <rule client-match="host7" ro-rule="any" rw-rule="never"/>
    </export-policy>
    <export pathname="/v1"><read-write name="10.1.1.5"/><root name="10.1.1.5"/></export>
    <cifs-share name="sh1" mount-point="/v1"/>
    <cifs-share name="sh2" mount-point="/v1/v2mnt" description="second"/>
  </system>
  <system name="hr2" address="127.0.0.22" mode="cluster" cluster="cl1" user="hradmin2"
          password="pw2" release="Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026"/>
  <system name="hr3" address="127.0.0.23" mode="cluster" cluster="other" user="u3" password="pw3"/>
  <admin-server name="cs1" address="127.0.0.30" user="admin" password="apw" cluster="cl1">
    <node name="cl1-01"/><node name="cl1-02"/>
  </admin-server>
</storage-sim>)";

// These must repeat the addresses in kCluster. The systems are told apart by address alone, since
// every call goes to port 80, so each needs a loopback address of its own.
constexpr const char* kHr1 = "127.0.0.21";
constexpr const char* kHr2 = "127.0.0.22";
constexpr const char* kCs1 = "127.0.0.30";

using Strings = std::vector<std::string>;

// The text at a slash-separated path of child names ("volume-id-attributes/*/name", where "*"
// is the record element inside a record field), or "<none>".
std::string at(const Elem& e, const std::string& path) {
    const Elem* cur = &e;
    size_t i = 0;
    while (cur && i <= path.size()) {
        size_t j = std::min(path.find('/', i), path.size());
        std::string part = path.substr(i, j - i);
        // Only the first entry is followed. A check on a list with several entries has to walk the
        // children itself, as the rw-rule check of the export policy test does.
        if (part == "*")
            cur = cur->children.empty() ? nullptr : &cur->children.front();
        else
            cur = cur->child(part);
        i = j + 1;
    }
    return cur ? cur->text : "<none>";
}

Strings column(const Result& r, const std::string& path) {
    Strings out;
    if (const Elem* l = r.child("attributes-list"))
        for (const auto& e : l->children) out.push_back(at(e, path));
    return out;
}

// The names keep the order of the reply, so comparing them checks the order of the fields as well
// as which ones are there.
Strings childNames(const Elem& e) {
    Strings out;
    for (const auto& c : e.children) out.push_back(c.name);
    return out;
}

// <query><TYPE>fields</TYPE></query> and the same for desired-attributes.
std::string query(const std::string& type, const std::string& fields) {
    // The fields are pasted in as XML, which lets callers nest records. Volume fields need their
    // element twice, once for the field and once for the record inside it; the "*" in the paths
    // given to at() steps over that second level.
    return "<query><" + type + ">" + fields + "</" + type + "></query>";
}
std::string desired(const std::string& type, const std::string& fields) {
    return "<desired-attributes><" + type + ">" + fields + "</" + type + "></desired-attributes>";
}

// Runs each test against a freshly started simulator that serves kCluster. Tests use ok1 for calls
// that must pass and hr1 for calls whose failure they examine; both go to hr1 with its own
// credentials, while admin goes to the admin server and sim1 to the control path of the simulator.
class Cluster : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        // The declaration has to be in place before start(), because the simulator reads it while
        // starting and refuses to run with a bad one.
        writeConfig(kCluster);
        start();
    }
    Result hr1(const std::string& xml) {
        return post(kHr1, 80, "/qapi/storage", xml, "hradmin", "pw1");
    }
    Result ok1(const std::string& xml) {
        Result r = hr1(xml);
        // This has to be an EXPECT, since the fatal ASSERT macros only work in functions returning
        // void. A refused call is therefore reported here with its request and reason, and the
        // test carries on with the failed Result.
        EXPECT_TRUE(r.passed) << xml << " -> " << r.http << " errno " << r.errnum << ": "
                              << r.reason;
        return r;
    }
    // Control calls go to /sim without a user or password. The result is not checked here, so a
    // test sees a refused control call only through its own assertion or the missing effect.
    Result sim1(const std::string& xml) { return post(kHr1, 80, "/sim", xml); }
    Result admin(const std::string& xml, const std::string& enclave = "") {
        httplib::Client cli(kCs1, 80);
        cli.set_basic_auth("admin", "apw");
        // The envelope is built by hand because the enclave is an attribute of the root element.
        // An empty enclave leaves the attribute out altogether, which lets a test send a call that
        // names no node.
        std::string body = "<qapi version=\"1.7\"" +
                           (enclave.empty() ? std::string() : " enclave=\"" + enclave + "\"") +
                           ">" + xml + "</qapi>";
        auto res = cli.Post("/qapi/storage", body, "text/xml");
        // When no HTTP answer arrives there is nothing to parse, and the caller gets a default
        // Result.
        return res ? parseResult(res->status, res->body) : Result{};
    }
    void createLun(const std::string& path, const std::string& size = "4096") {
        ok1("<lun-create-by-size>" + el("path", path) + el("size", size) + el("ostype", "linux") +
            "</lun-create-by-size>");
    }
    // Every page of a get-iter call: the records' values at `field` in page order, and the
    // size of each page.
    std::pair<Strings, std::vector<size_t>> walk(const std::string& call, const std::string& rest,
                                                 int max, const std::string& field) {
        Strings all;
        std::vector<size_t> sizes;
        std::string tag;
        // The bound stops a server that keeps handing out tags from hanging the test. A walk cut
        // off at 100 pages still returns what it gathered, and the comparison in the caller then
        // fails.
        for (int guard = 0; guard < 100; ++guard) {
            // The first request carries no tag and so starts at the beginning. Later ones repeat
            // the same query and page size along with the tag, because the filter is sent anew for
            // every page.
            Result r = ok1("<" + call + ">" + el("max-records", std::to_string(max)) +
                           (tag.empty() ? "" : el("tag", tag)) + rest + "</" + call + ">");
            Strings page = column(r, field);
            // num-records counts the records of this page, not of the whole listing: four LUNs
            // read three at a time report 3 and then 1.
            EXPECT_EQ(r.text("num-records"), std::to_string(page.size()));
            sizes.push_back(page.size());
            all.insert(all.end(), page.begin(), page.end());
            // Only the absence of next-tag ends the walk, not a short page. If a full last page
            // still carried a tag, the walk would fetch an empty page more and the sizes for four
            // records at two a page would read 2, 2, 0 instead of 2, 2.
            if (!r.child("next-tag")) break;
            tag = r.text("next-tag");
            // An empty tag would be left out of the next request, and the walk would begin again
            // at the first page.
            EXPECT_FALSE(tag.empty());
        }
        return {all, sizes};
    }
};

// ---------------------------------------------------------------- get-iter machinery

TEST_F(Cluster, PagesFollowTheTagAndTheLastPageHasNoNextTag) {
    Strings paths;
    // The names are in alphabetical order and are also created in that order, so the expected
    // paths can be collected while creating them.
    for (const char* n : {"la", "lb", "lc", "ld"}) {
        createLun(std::string("/vol/v1/") + n);
        paths.push_back(std::string("/vol/v1/") + n);
    }
    // Page sizes are chosen around the four LUNs: 1 and 2 divide them evenly, 3 leaves a rest of
    // one, 4 fits exactly, and 10000 is far more than there are. The even ones show that a full
    // last page carries no tag.
    struct Case {
        int max;
        std::vector<size_t> pages;
    } cases[] = {{1, {1, 1, 1, 1}}, {2, {2, 2}}, {3, {3, 1}}, {4, {4}}, {10000, {4}}};
    for (const auto& c : cases) {
        auto [all, sizes] =
            walk("lun-get-iter", query("lun-info", el("volume", "v1")), c.max, "path");
        EXPECT_EQ(all, paths) << "max-records " << c.max;
        EXPECT_EQ(sizes, c.pages) << "max-records " << c.max;
    }
    // A LUN added between pages shows in the later page.
    Result first = ok1("<lun-get-iter>" + el("max-records", "2") + "</lun-get-iter>");
    // lz sorts after the LUNs already there, so it lies beyond the point the first page reached.
    // The first page took la and lb, and the second has room for ten and returns the remaining two
    // and the new one.
    createLun("/vol/v1/lz");
    Result second = ok1("<lun-get-iter>" + el("max-records", "10") +
                        el("tag", first.text("next-tag")) + "</lun-get-iter>");
    EXPECT_EQ(column(second, "path"), (Strings{"/vol/v1/lc", "/vol/v1/ld", "/vol/v1/lz"}));
}

TEST_F(Cluster, BadPagingInputIsRefused) {
    // A page size of zero could never make progress, so it is refused like one that is not a
    // number. A tag belongs to the call that issued it: a well-formed tag under another call's
    // name, a negative position and plain garbage all give the same error.
    struct Case {
        std::string children;
        int errnum;
    } cases[] = {{el("max-records", "0"), 13115},
                 {el("max-records", "x"), 13115},
                 {el("tag", "volume-get-iter:1"), 13115},  // another call's tag
                 {el("tag", "lun-get-iter:-1"), 13115},
                 {el("tag", "garbage"), 13115}};
    for (const auto& c : cases) {
        // Sent through hr1 rather than ok1, because ok1 would count the expected refusal as a
        // failure.
        Result r = hr1("<lun-get-iter>" + c.children + "</lun-get-iter>");
        EXPECT_FALSE(r.passed) << c.children;
        EXPECT_EQ(r.errnum, c.errnum) << c.children;
    }
}

// Every listing answers an empty page with an empty attributes-list, zero records, no tag.
TEST_F(Cluster, EmptyListingsCarryAnEmptyAttributesList) {
    // Every row filters on a value that nothing in kCluster has. adminServer picks the host, since
    // holmrack-get-iter is asked of the admin server and the storage listings of hr1.
    struct Case {
        bool adminServer;
        std::string call, query;
    } cases[] = {
        {false, "lun-get-iter", query("lun-info", el("volume", "nosuch"))},
        {false, "lun-stats-get-iter", query("lun-stats-info", el("path", "/vol/v1/none"))},
        {false, "volume-get-iter",
         query("volume-attributes", "<volume-id-attributes><volume-id-attributes>" +
                                        el("name", "nosuch") +
                                        "</volume-id-attributes></volume-id-attributes>")},
        {false, "igroup-get-iter", query("initiator-group-info", el("initiator-group-name", "x"))},
        {false, "portset-get-iter", query("portset-info", el("portset-name", "x"))},
        {false, "net-interface-get-iter", query("net-interface-info", el("address", "1.2.3.4"))},
        {false, "qtree-list-iter", query("qtree-info", el("volume", "nosuch"))},
        {false, "echoline-get-iter", query("echoline-info", el("source-volume", "x"))},
        {false, "cifs-share-get-iter", query("cifs-share", el("path", "/nosuch"))},
        {false, "export-rule-get-iter", query("export-rule-info", el("policy-name", "x"))},
        {false, "file-list-directory-iter",
         el("path", "/vol/v1") + query("file-info", el("name", "x"))},
        {true, "holmrack-get-iter", query("holmrack-info", el("holmrack-name", "hr9"))},
    };
    for (const auto& c : cases) {
        std::string xml =
            "<" + c.call + ">" + el("max-records", "10") + c.query + "</" + c.call + ">";
        Result r = c.adminServer ? admin(xml) : hr1(xml);
        // This and the next ASSERT stop the test before the list pointer is used, and name the
        // call that went wrong.
        ASSERT_TRUE(r.passed) << c.call << ": " << r.errnum << " " << r.reason;
        const Elem* list = r.child("attributes-list");
        ASSERT_NE(list, nullptr) << c.call;
        // The element is inspected directly because column() would give the same empty answer if
        // the list were missing altogether.
        EXPECT_TRUE(list->children.empty()) << c.call;
        EXPECT_EQ(r.text("num-records"), "0") << c.call;
        EXPECT_EQ(r.child("next-tag"), nullptr) << c.call;
    }
}

TEST_F(Cluster, QueriesFilterRecordsByPlainNestedAndListFields) {
    // The three LUNs differ in just the ways the filters look at: la lies directly in v1 and is
    // taken offline, lb lies in qtree q1 of the same volume, and lc lies in another volume.
    createLun("/vol/v1/la");
    createLun("/vol/v1/q1/lb");
    createLun("/vol/v2/lc");
    ok1("<lun-offline>" + el("path", "/vol/v1/la") + "</lun-offline>");
    struct Case {
        std::string call, query, field;
        Strings want;
    } cases[] = {
        {"lun-get-iter", query("lun-info", el("path", "/vol/v1/q1/lb")), "path", {"/vol/v1/q1/lb"}},
        {"lun-get-iter",
         query("lun-info", el("volume", "v1")),
         "path",
         {"/vol/v1/la", "/vol/v1/q1/lb"}},
        {"lun-get-iter", query("lun-info", el("path", "*/q1/l?")), "path", {"/vol/v1/q1/lb"}},
        {"lun-get-iter", query("lun-info", el("online", "false")), "path", {"/vol/v1/la"}},
        {"lun-get-iter",
         query("lun-info", el("volume", "v1") + el("qtree", "q1")),
         "path",
         {"/vol/v1/q1/lb"}},
        {"volume-get-iter",
         query("volume-attributes", "<volume-export-attributes><volume-export-attributes>" +
                                        el("policy", "pol1") +
                                        "</volume-export-attributes></volume-export-attributes>"),
         "volume-id-attributes/*/name",
         {"v2"}},
        {"igroup-get-iter",
         query("initiator-group-info", "<initiators><initiator-info>" +
                                           el("initiator-name", "iqn.host2") +
                                           "</initiator-info></initiators>"),
         "initiator-group-name",
         {"ig1"}},
        {"portset-get-iter",
         query("portset-info", el("portset-type", "fcp")),
         "portset-name",
         {"ps2"}},
    };
    for (const auto& c : cases) {
        // The whole column is compared, so a record that should have been filtered out fails the
        // case just as a missing one does.
        Result r =
            ok1("<" + c.call + ">" + el("max-records", "100") + c.query + "</" + c.call + ">");
        EXPECT_EQ(column(r, c.field), c.want) << c.call << " " << c.query;
    }
}

TEST_F(Cluster, DesiredAttributesReturnOnlyTheFieldsAsked) {
    createLun("/vol/v1/la");
    Result r =
        ok1("<lun-get-iter>" + desired("lun-info", "<path/><size/><mapped/>") + "</lun-get-iter>");
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(r.child("attributes-list")->children.size(), 1u);
    EXPECT_EQ(childNames(r.child("attributes-list")->children[0]),
              (Strings{"path", "size", "mapped"}));

    // Nested records are cut to their own template; a record not asked for is left out.
    Result v = ok1("<volume-get-iter>" +
                   query("volume-attributes",
                         "<volume-id-attributes><volume-id-attributes>" + el("name", "v2") +
                             "</volume-id-attributes></volume-id-attributes>") +
                   desired("volume-attributes",
                           "<volume-id-attributes><volume-id-attributes><name/><junction-path/>"
                           "</volume-id-attributes></volume-id-attributes>"
                           "<volume-export-attributes/>") +
                   "</volume-get-iter>");
    ASSERT_EQ(v.child("attributes-list")->children.size(), 1u);
    const Elem& rec = v.child("attributes-list")->children[0];
    // The record has more parts than these two, such as the state and space attributes read in the
    // volume listing test; the template names two, so only two come back.
    EXPECT_EQ(childNames(rec), (Strings{"volume-id-attributes", "volume-export-attributes"}));
    // The outer volume-id-attributes is the field and its first child the record of the same name,
    // so the cut fields are found one level further down.
    EXPECT_EQ(childNames(rec.child("volume-id-attributes")->children[0]),
              (Strings{"name", "junction-path"}));
    // The template held volume-export-attributes as an empty element. That asks for the whole
    // record, so policy is returned although it was not named.
    EXPECT_EQ(at(rec, "volume-export-attributes/*/policy"), "pol1");

    // A list field's template cuts every entry.
    Result g =
        ok1("<igroup-get-iter>" + query("initiator-group-info", el("initiator-group-name", "ig1")) +
            desired("initiator-group-info",
                    "<initiator-group-name/><initiators><initiator-info><initiator-name/>"
                    "</initiator-info></initiators>") +
            "</igroup-get-iter>");
    const Elem& ig = g.child("attributes-list")->children.at(0);
    EXPECT_EQ(childNames(ig), (Strings{"initiator-group-name", "initiators"}));
    // The template shows a single initiator-info, yet both initiators of ig1 remain: it limits the
    // fields of an entry, not the number of entries.
    EXPECT_EQ(ig.child("initiators")->children.size(), 2u);
}

// ---------------------------------------------------------------- system, holmracks, admin

TEST_F(Cluster, EachHolmrackAnswersAtItsOwnAddressWithItsOwnCredentials) {
    // Each system is asked for its version at its own address with its own user. The release texts
    // differ, so an answer from the wrong system would show even if the login were accepted.
    struct Case {
        const char* addr;
        const char* user;
        const char* pass;
        const char* release;
    } cases[] = {{kHr1, "hradmin", "pw1", "Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026"},
                 {kHr2, "hradmin2", "pw2", "Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026"}};
    for (const auto& c : cases) {
        Result v = post(c.addr, 80, "/qapi/storage", "<system-get-version/>", c.user, c.pass);
        ASSERT_TRUE(v.passed) << c.addr;
        EXPECT_EQ(v.text("version"), c.release);
        EXPECT_EQ(v.text("is-clustered"), "true");
    }
    // One holmrack's credentials do not open another.
    EXPECT_EQ(post(kHr2, 80, "/qapi/storage", "<system-get-version/>", "hradmin", "pw1").http, 401);
    EXPECT_EQ(post(kCs1, 80, "/qapi/storage", "<system-get-version/>", "hradmin", "pw1").http, 401);

    // holmrack-get describes just the system that was asked, so its reply holds one record under
    // attributes rather than an attributes-list.
    Result h = ok1("<holmrack-get/>");
    const Elem* info = h.child("attributes")->child("holmrack-info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(at(*info, "holmrack-name"), "hr1");
    EXPECT_EQ(at(*info, "uuid"), "11111111-2222-4333-8444-555555555555");
    // Names and free space are collected in the same loop, which keeps the two lists matched by
    // position.
    Strings aggrs, avail;
    for (const auto& a : info->child("holmrack-aggr-info-list")->children) {
        aggrs.push_back(at(a, "aggr-name"));
        avail.push_back(at(a, "aggr-availsize"));
    }
    EXPECT_EQ(aggrs, (Strings{"aggr1", "aggr2"}));
    // vol0 and the four volumes of 1 GiB sit on the first aggregate.
    EXPECT_EQ(avail, (Strings{std::to_string((100ull - 5) << 30), std::to_string(10ull << 30)}));
}

TEST_F(Cluster, AdminServerListsItsClusterAndKeepsPhoneHomeForTheNode) {
    // The version comes back in two fields, joined here for one comparison. It is the same version
    // that the admin helper writes into its envelope.
    Result v = admin("<system-get-cadmosi-version/>");
    EXPECT_EQ(v.text("major-version") + "." + v.text("minor-version"), "1.7");
    // The admin server belongs to cl1, so it lists hr1 and hr2 but not hr3. Its declared nodes
    // appear in the same listing with type node. Asking for nodes with a page size of 1 returns
    // only the first of the two.
    struct Case {
        std::string query;
        int max;
        Strings names, types;
    } cases[] = {
        {el("holmrack-name", "hr1"), 1, {"hr1"}, {"data"}},
        {el("holmrack-name", "hr2"), 1, {"hr2"}, {"data"}},
        {el("holmrack-name", "hr3"), 1, {}, {}},  // another cluster's holmrack
        {el("holmrack-type", "node"), 1, {"cl1-01"}, {"node"}},
        {el("holmrack-type", "node"), 10, {"cl1-01", "cl1-02"}, {"node", "node"}},
    };
    for (const auto& c : cases) {
        Result r = admin("<holmrack-get-iter>" + el("max-records", std::to_string(c.max)) +
                         query("holmrack-info", c.query) + "</holmrack-get-iter>");
        ASSERT_TRUE(r.passed) << c.query;
        EXPECT_EQ(column(r, "holmrack-name"), c.names) << c.query;
        EXPECT_EQ(column(r, "holmrack-type"), c.types) << c.query;
    }
    // The description is the one part that varies. The first event puts a tab in it to show that
    // the character survives both the request and the state dump.
    auto event = [](const std::string& desc) {
        return "<ems-homecall-log>" + el("app-version", "Kelvane 1.0") + el("home-call", "false") +
               el("category", "c") + el("computer-name", "h1") + el("event-description", desc) +
               el("event-id", "3") + el("event-source", "kelvane") + el("log-level", "6") +
               "</ems-homecall-log>";
    };
    // The enclave has to name a node declared under the admin server. Leaving it out and naming an
    // unknown node are both refused with 13115.
    EXPECT_TRUE(admin(event("tab\there"), "cl1-02").passed);
    Result noNode = admin(event("x"));
    EXPECT_EQ(noNode.errnum, 13115);
    Result badNode = admin(event("x"), "cl9-01");
    EXPECT_EQ(badNode.errnum, 13115);
    // Storage calls belong to the holmracks.
    EXPECT_EQ(admin("<lun-get-iter/>").errnum, 13001);

    // The control path is asked at the admin server's own address, where the logged event is found
    // together with its node.
    Result dump = post(kCs1, 80, "/sim", "<sim-state-dump/>");
    const Elem* rows = dump.child("state")->child("node-homecall-events");
    ASSERT_NE(rows, nullptr);
    // Three events were sent but only the first was accepted. A single row shows that the two
    // refused ones left no trace.
    ASSERT_EQ(rows->children.size(), 1u);
    EXPECT_EQ(at(rows->children[0], "node"), "cl1-02");
    EXPECT_EQ(at(rows->children[0], "event-description"), "tab\there");
}

// ---------------------------------------------------------------- LUNs and igroups

TEST_F(Cluster, LunCallsShareClassicLogicWithClusterFields) {
    // The path alone places the LUN: from /vol/v1/q1/lunA the listing derives volume v1 and qtree
    // q1. The type and the reservation flag are sent with values that the checks below can
    // recognise.
    ok1("<lun-create-by-size>" + el("path", "/vol/v1/q1/lunA") + el("size", "8192") +
        el("ostype", "windows") + el("space-reservation-enabled", "false") +
        "</lun-create-by-size>");
    Result l = ok1("<lun-get-iter>" + query("lun-info", el("path", "/vol/v1/q1/lunA")) +
                   "</lun-get-iter>");
    ASSERT_EQ(column(l, "path").size(), 1u);
    EXPECT_EQ(column(l, "multiprotocol-type"), Strings{"windows"});
    EXPECT_EQ(column(l, "is-space-reservation-enabled"), Strings{"false"});
    EXPECT_EQ(column(l, "volume"), Strings{"v1"});
    EXPECT_EQ(column(l, "qtree"), Strings{"q1"});
    EXPECT_EQ(column(l, "backing-snapshot"), Strings{"<none>"});

    // The attribute has to be set before the snapshot is taken and the clone made from it, since
    // the test goes on to expect the clone to carry it.
    ok1("<lun-set-attribute>" + el("name", "k") + el("path", "/vol/v1/q1/lunA") + el("value", "v") +
        "</lun-set-attribute>");
    ok1("<snapshot-create>" + el("snapshot", "nightly") + el("volume", "v1") +
        "</snapshot-create>");
    // Clone paths are relative to the volume, which is named separately, while LUN calls take the
    // full /vol path. The clone of q1/lunA therefore appears to lun-get-iter as /vol/v1/q1/lunB.
    ok1("<clone-create>" + el("source-path", "q1/lunA") + el("destination-path", "q1/lunB") +
        el("snapshot-name", "nightly") + el("volume", "v1") + "</clone-create>");
    Result b = ok1("<lun-get-iter>" + query("lun-info", el("path", "/vol/v1/q1/lunB")) +
                   "</lun-get-iter>");
    // The backing path is put together from the volume, the snapshot and the source path inside
    // it, so it names lunA as it was in nightly and not the live LUN.
    EXPECT_EQ(column(b, "backing-snapshot"), Strings{"/vol/v1/.snapshot/nightly/q1/lunA"});
    EXPECT_EQ(column(b, "multiprotocol-type"), Strings{"windows"});  // the source's type
    EXPECT_EQ(ok1("<lun-get-attribute>" + el("name", "k") + el("path", "/vol/v1/q1/lunB") +
                  "</lun-get-attribute>")
                  .text("value"),
              "v");

    // Clone paths are inside the volume; anything else is refused before any change.
    for (const char* bad : {"/vol/v1/q1/lunC", "../lunC", "q1//lunC", "q1/./lunC", "q1/"}) {
        // The source, snapshot and volume are all valid, so the destination alone causes the
        // refusal. The cases are a full path, a step to the parent, an empty part, a dot part and
        // a trailing slash.
        Result r =
            hr1("<clone-create>" + el("source-path", "q1/lunA") + el("destination-path", bad) +
                el("snapshot-name", "nightly") + el("volume", "v1") + "</clone-create>");
        EXPECT_EQ(r.errnum, 13115) << bad;
    }
    Result missing =
        hr1("<clone-create>" + el("source-path", "q1/nolun") + el("destination-path", "q1/lunC") +
            el("snapshot-name", "nightly") + el("volume", "v1") + "</clone-create>");
    // The path here is well formed but names no LUN, which gives a different error from the
    // malformed paths above.
    EXPECT_EQ(missing.errnum, 9017);

    // Maps list the igroups with their use-partner and VSA flags.
    for (const char* ig : {"ig1", "ig2"})
        ok1("<lun-map>" + el("initiator-group", ig) + el("path", "/vol/v1/q1/lunA") + "</lun-map>");
    // Both groups are mapped to the same LUN and come back in the order ig1, ig2. The checks by
    // index below depend on that order.
    Result m = ok1("<lun-map-list-info>" + el("path", "/vol/v1/q1/lunA") + "</lun-map-list-info>");
    const Elem* groups = m.child("initiator-groups");
    ASSERT_NE(groups, nullptr);
    ASSERT_EQ(groups->children.size(), 2u);
    // ig1 declares both flags as true; ig2 declares neither and shows the default of false.
    EXPECT_EQ(at(groups->children[0], "initiator-group-use-partner"), "true");
    EXPECT_EQ(at(groups->children[0], "initiator-group-vsa-enabled"), "true");
    EXPECT_EQ(at(groups->children[1], "initiator-group-use-partner"), "false");
    EXPECT_EQ(groups->children[0].child("initiators")->children.size(), 2u);

    // Traffic counters are set through the control path, since these tests do no real reads or
    // writes on a LUN. The values 7 and 9 differ so that swapped counters would be noticed.
    sim1("<sim-lun-add-stats>" + el("path", "/vol/v1/q1/lunA") + el("read-blocks", "7") +
         el("write-blocks", "9") + "</sim-lun-add-stats>");
    Result s = ok1("<lun-stats-get-iter>" + query("lun-stats-info", el("path", "/vol/v1/q1/lunA")) +
                   desired("lun-stats-info", "<path/><read-blocks/><write-blocks/>") +
                   "</lun-stats-get-iter>");
    EXPECT_EQ(column(s, "read-blocks"), Strings{"7"});
    EXPECT_EQ(column(s, "write-blocks"), Strings{"9"});

    // lunA is still mapped to both igroups here, and a plain destroy is refused. The same call
    // with force goes through, so the refusal must have left the LUN in place.
    EXPECT_EQ(hr1("<lun-destroy>" + el("path", "/vol/v1/q1/lunA") + "</lun-destroy>").errnum, 9029);
    ok1("<lun-destroy>" + el("force", "true") + el("path", "/vol/v1/q1/lunA") + "</lun-destroy>");
}

TEST_F(Cluster, IgroupPortsetAndInterfaceListings) {
    // The group is built up step by step, each call changing one thing, and a single listing then
    // checks them all. The group has to exist before an initiator, a portset or an attribute can
    // be given to it.
    ok1("<igroup-create>" + el("initiator-group-name", "ig3") +
        el("initiator-group-type", "iscsi") + el("os-type", "linux") + "</igroup-create>");
    ok1("<igroup-add>" + el("initiator-group-name", "ig3") + el("initiator", "iqn.host9") +
        el("force", "false") + "</igroup-add>");
    // ps1 and ig3 are both of type iscsi; the other portset, ps2, is declared as fcp.
    ok1("<igroup-bind-portset>" + el("initiator-group-name", "ig3") + el("portset-name", "ps1") +
        "</igroup-bind-portset>");
    ok1("<igroup-set-attribute>" + el("initiator-group-name", "ig3") + el("force", "false") +
        el("value", "true") + el("attribute", "alua") + "</igroup-set-attribute>");
    Result g =
        ok1("<igroup-get-iter>" + query("initiator-group-info", el("initiator-group-name", "ig3")) +
            "</igroup-get-iter>");
    EXPECT_EQ(column(g, "initiator-group-os-type"), Strings{"linux"});
    EXPECT_EQ(column(g, "initiator-group-alua-enabled"), Strings{"true"});
    EXPECT_EQ(column(g, "initiator-group-portset-name"), Strings{"ps1"});
    EXPECT_EQ(column(g, "initiators/*/initiator-name"), Strings{"iqn.host9"});
    EXPECT_EQ(column(g, "initiator-group-use-partner"), Strings{"false"});
    // The group is destroyed without force although it still has an initiator and a bound portset.
    // It was never mapped to a LUN.
    ok1("<igroup-destroy>" + el("initiator-group-name", "ig3") + "</igroup-destroy>");

    Result p = ok1("<portset-get-iter>" + query("portset-info", el("portset-name", "ps2")) +
                   "</portset-get-iter>");
    EXPECT_EQ(column(p, "portset-port-total"), Strings{"4"});
    Result n = ok1(
        "<net-interface-get-iter>" +
        desired("net-interface-info", "<address/><holmrack/><firewall-policy/><current-node/>") +
        "</net-interface-get-iter>");
    // The address comes from the interface declaration, while the holmrack and the current node
    // come from the system element around it.
    EXPECT_EQ(column(n, "address"), Strings{"127.0.0.21"});
    EXPECT_EQ(column(n, "holmrack"), Strings{"hr1"});
    EXPECT_EQ(column(n, "current-node"), Strings{"cl1-02"});
    EXPECT_EQ(ok1("<iscsi-service-status/>").text("is-available"), "true");
}

// ---------------------------------------------------------------- volumes and files

TEST_F(Cluster, VolumeListShowsJunctionsPoliciesTypesAndClones) {
    // Both clones name this snapshot as their parent, so it has to exist first.
    ok1("<snapshot-create>" + el("snapshot", "base") + el("volume", "v1") + "</snapshot-create>");
    ok1("<volume-clone-create>" + el("parent-volume", "v1") + el("parent-snapshot", "base") +
        el("volume", "c1") + el("space-reserve", "none") + el("junction-path", "/c1") +
        el("junction-active", "true") + "</volume-clone-create>");
    ok1("<volume-clone-create>" + el("parent-volume", "v1") + el("parent-snapshot", "base") +
        el("volume", "c2") + el("space-reserve", "none") + "</volume-clone-create>");
    Result r = ok1("<volume-get-iter>" + el("max-records", "100") + "</volume-get-iter>");
    Strings names = column(r, "volume-id-attributes/*/name");
    // The listing is sorted by name, which fixes the index of each volume in the columns below: c1
    // is first and vol0 last. vol0 is not declared in kCluster but still exists.
    EXPECT_EQ(names, (Strings{"c1", "c2", "tmp1", "um", "v1", "v2", "vol0"}));
    // Four cases meet here: c1 takes the path it was created with, v1 and tmp1 are mounted under
    // their own names by default, v2 sits below v1, and vol0 is the root. c2, created without a
    // path, and um, declared with an empty one, are present but unmounted.
    EXPECT_EQ(column(r, "volume-id-attributes/*/junction-path"),
              (Strings{"/c1", "", "/tmp1", "", "/v1", "/v1/v2mnt", "/"}));
    EXPECT_EQ(column(r, "volume-id-attributes/*/type"),
              (Strings{"rw", "rw", "tmp", "rw", "rw", "rw", "rw"}));
    EXPECT_EQ(column(r, "volume-export-attributes/*/policy"),
              (Strings{"default", "default", "default", "default", "default", "pol1", "default"}));
    EXPECT_EQ(column(r, "volume-clone-attributes/*/volume-clone-parent-attributes/*/name"),
              (Strings{"v1", "v1", "<none>", "<none>", "<none>", "<none>", "<none>"}));
    EXPECT_EQ(
        column(r, "volume-clone-attributes/*/volume-clone-parent-attributes/*/snapshot-name")[0],
        "base");
    EXPECT_EQ(column(r, "volume-space-attributes/*/space-guarantee")[0], "none");
    EXPECT_EQ(column(r, "volume-state-attributes/*/state")[0], "online");

    // One volume per junction path; an unmounted volume can be taken offline and destroyed.
    Result taken =
        hr1("<volume-clone-create>" + el("parent-volume", "v1") + el("parent-snapshot", "base") +
            el("volume", "c3") + el("junction-path", "/c1") + "</volume-clone-create>");
    // The name c3 is free and the parent is valid, so the occupied junction path is what causes
    // the refusal.
    EXPECT_EQ(taken.errnum, 13020);
    // The three steps go in this order: the volume leaves the name space, goes offline, and is
    // then destroyed. A destroy of v1 while it is online and mounted is among the calls that must
    // fail in the volume-move test.
    ok1("<volume-unmount>" + el("volume-name", "c1") + el("force", "true") + "</volume-unmount>");
    ok1("<volume-offline>" + el("name", "c1") + "</volume-offline>");
    ok1("<volume-destroy>" + el("name", "c1") + "</volume-destroy>");
    Result after = ok1("<volume-get-iter>" +
                       query("volume-attributes",
                             "<volume-id-attributes><volume-id-attributes>" + el("name", "c1") +
                                 "</volume-id-attributes></volume-id-attributes>") +
                       "</volume-get-iter>");
    EXPECT_TRUE(after.child("attributes-list")->children.empty());
    // The name is free again, and so is the junction path.
    ok1("<volume-clone-create>" + el("parent-volume", "v1") + el("parent-snapshot", "base") +
        el("volume", "c1") + el("junction-path", "/c1") + "</volume-clone-create>");

    // c2 is still a clone at this point, so there is something to estimate, and the reply holds
    // one entry for it.
    EXPECT_EQ(
        ok1("<volume-clone-split-estimate>" + el("volume", "c2") + "</volume-clone-split-estimate>")
            .child("clone-split-estimate")
            ->children.size(),
        1u);
    // v2 declares no aggregate and was placed on the first one, which is why aggr1 is expected.
    EXPECT_EQ(ok1("<volume-container>" + el("volume", "v2") + "</volume-container>")
                  .text("containing-aggregate"),
              "aggr1");
}

TEST_F(Cluster, BusyParentMakesCloneCreateAnswerVolumeInUse) {
    ok1("<snapshot-create>" + el("snapshot", "base") + el("volume", "v1") + "</snapshot-create>");
    // With times set to 1 the busy state covers a single call. The first clone attempt uses it up
    // and the second finds the volume normal again.
    sim1("<sim-volume-set-state>" + el("volume", "v1") + el("state", "busy") + el("times", "1") +
         "</sim-volume-set-state>");
    // The request is kept in a string so that exactly the same call is sent twice. Its success the
    // second time also shows that the refused attempt left no volume c1 behind.
    std::string clone = "<volume-clone-create>" + el("parent-volume", "v1") +
                        el("parent-snapshot", "base") + el("volume", "c1") +
                        "</volume-clone-create>";
    Result busy = hr1(clone);
    EXPECT_FALSE(busy.passed);
    EXPECT_NE(busy.reason.find("Volume in use."), std::string::npos) << busy.reason;
    ok1(clone);
}

TEST_F(Cluster, DirectoryListingShowsDotsSnapshotDirectoryAndJunctions) {
    ok1("<file-create-directory>" + el("path", "/vol/v1/d") + el("perm", "755") +
        "</file-create-directory>");
    // Paging works here as in the record listings: the call's own path takes the place of the
    // query in the repeated part, and seven entries at two a page give 2, 2, 2, 1.
    auto [names, sizes] = walk("file-list-directory-iter", el("path", "/vol/v1"), 2, "name");
    // The entries come from different sources: d was just created, etc is the parent of the seeded
    // file etc/notes, q1 is a qtree, and v2mnt is the place where v2 is mounted below v1.
    EXPECT_EQ(names, (Strings{".", "..", ".snapshot", "d", "etc", "q1", "v2mnt"}));
    EXPECT_EQ(sizes, (std::vector<size_t>{2, 2, 2, 1}));
    Result all =
        ok1("<file-list-directory-iter>" + el("path", "/vol/v1") + el("max-records", "100") +
            desired("file-info", "<name/><file-type/><is-junction/><perm/>") +
            "</file-list-directory-iter>");
    EXPECT_EQ(column(all, "is-junction"),
              (Strings{"false", "false", "false", "false", "false", "false", "true"}));
    // Index 6 is v2mnt. A junction counts as a directory, and only is-junction tells it from an
    // ordinary one.
    EXPECT_EQ(column(all, "file-type")[6], "directory");
    // The template asked for is-junction before perm, but the reply has them the other way round.
    // Fields come back in the record's own order, not in that of the request.
    EXPECT_EQ(childNames(all.child("attributes-list")->children[0]),
              (Strings{"name", "file-type", "perm", "is-junction"}));
    EXPECT_EQ(hr1("<file-list-directory-iter>" + el("path", "/vol/v1/none") +
                  "</file-list-directory-iter>")
                  .errnum,
              2);

    ok1("<qtree-create>" + el("qtree", "q2") + el("volume", "v1") + "</qtree-create>");
    Result q = ok1("<qtree-list-iter>" + query("qtree-info", el("volume", "v1")) +
                   desired("qtree-info", "<qtree/><status/>") + "</qtree-list-iter>");
    // The first entry has an empty name and stands for the volume outside any named qtree. Both q1
    // from the declaration and the newly created q2 follow it.
    EXPECT_EQ(column(q, "qtree"), (Strings{"", "q1", "q2"}));
    EXPECT_EQ(column(q, "status"), (Strings{"normal", "normal", "normal"}));
}

TEST_F(Cluster, SnapshotsFilesAndConsistencyGroupsWorkAsInClassicMode) {
    Result r = ok1("<file-read-file>" + el("path", "/vol/v1/etc/notes") + el("length", "100") +
                   el("offset", "0") + "</file-read-file>");
    // File contents travel as hex text, so hello is compared in its encoded form and data is
    // encoded before it is written.
    EXPECT_EQ(r.text("data"), hex("hello"));
    ok1("<file-write-file>" + el("path", "/vol/v1/etc/notes") + el("data", hex("!")) +
        el("offset", "-1") + "</file-write-file>");
    // Reading or deleting a file that does not exist gives 2, the number of ENOENT on Linux.
    // Writing fails the same way when the directory is missing, so a write does not create the
    // directories on its path.
    struct Case {
        std::string call;
        int errnum;
    } missing[] = {
        {"<file-read-file>" + el("path", "/vol/v1/etc/none") + el("length", "1") +
             el("offset", "0") + "</file-read-file>",
         2},
        {"<file-delete-file>" + el("path", "/vol/v1/etc/none") + "</file-delete-file>", 2},
        {"<file-write-file>" + el("path", "/vol/v1/nodir/f") + el("data", "00") +
             el("offset", "0") + "</file-write-file>",
         2},
    };
    for (const auto& c : missing) EXPECT_EQ(hr1(c.call).errnum, c.errnum) << c.call;

    ok1("<snapshot-create>" + el("snapshot", "s1") + el("volume", "v1") + "</snapshot-create>");
    Result list = ok1("<snapshot-list-info>" + el("volume", "v1") + el("terse", "true") +
                      "</snapshot-list-info>");
    // s1 is the only snapshot of v1 so far; taking the count before cg-start keeps cg1 out of it.
    ASSERT_EQ(list.child("snapshots")->children.size(), 1u);
    ok1("<snapshot-rename>" + el("current-name", "s1") + el("new-name", "s2") + el("volume", "v1") +
        "</snapshot-rename>");
    ok1("<strafs-sync><volumes><volume-name>v1</volume-name><volume-name>v2</volume-name></volumes>"
        "</strafs-sync>");
    // Volume lists are read whatever their entries are called.
    Result cg = ok1("<cg-start>" + el("snapshot", "cg1") + el("timeout", "relaxed") +
                    "<volumes><vol-name>v1</vol-name><vol-name>v2</vol-name></volumes></cg-start>");
    // A consistency group takes two calls: cg-start returns an id, and cg-commit has to be given
    // that same id. The snapshots are looked for only after the commit.
    ok1("<cg-commit>" + el("cg-id", cg.text("cg-id")) + "</cg-commit>");
    for (const char* v : {"v1", "v2"}) {
        Result s = ok1("<snapshot-list-info>" + el("volume", v) + "</snapshot-list-info>");
        // The snapshot is searched for by name because v1 also holds s2, renamed from s1 above, so
        // neither the count nor the position would be the same for both volumes.
        bool found = false;
        for (const auto& e : s.child("snapshots")->children) found |= at(e, "name") == "cg1";
        EXPECT_TRUE(found) << v;
    }

    Result e = ok1("<echoline-get-iter>" +
                   desired("echoline-info",
                           "<source-volume/><destination-volume/><mirror-state/>"
                           "<relationship-status/><transfer-snapshot/>") +
                   "</echoline-get-iter>");
    // Locations have the form system:volume, and only the part after the colon is shown here. hr1
    // is the source of the first echoline and the destination of the second, and it lists both.
    EXPECT_EQ(column(e, "source-volume"), (Strings{"v1", "src"}));
    EXPECT_EQ(column(e, "destination-volume"), (Strings{"v1_m", "v2"}));
    EXPECT_EQ(column(e, "mirror-state"), (Strings{"mirrored", "broken-off"}));
    EXPECT_EQ(column(e, "relationship-status"), (Strings{"idle", "transferring"}));
    // The second echoline declares no base-snapshot, so the field is left out of its record rather
    // than sent empty.
    EXPECT_EQ(column(e, "transfer-snapshot"), (Strings{"hr9_v1_m.1", "<none>"}));
}

// ---------------------------------------------------------------- NFS, CIFS, export policies

TEST_F(Cluster, PathExportRulesListAppendModifyAndDelete) {
    Result svc =
        ok1("<nfs-service-get>" +
            desired("nfs-info", "<is-nfsv2-enabled/><is-nfsv3-enabled/><is-nfsv40-enabled/>") +
            "</nfs-service-get>");
    const Elem* info = svc.child("attributes")->child("nfs-info");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(childNames(*info),
              (Strings{"is-nfsv2-enabled", "is-nfsv3-enabled", "is-nfsv40-enabled"}));
    EXPECT_EQ(at(*info, "is-nfsv3-enabled"), "true");
    EXPECT_EQ(at(*info, "is-nfsv40-enabled"), "false");

    // The rules are read again after each change, so every check sees what the simulator holds at
    // that moment and not an earlier reply.
    auto rules = [&](const std::string& path) {
        return ok1("<nfs-exportfs-list-rules-2>" + el("pathname", path) +
                   "</nfs-exportfs-list-rules-2>");
    };
    Result r = rules("/v1");
    const Elem& rule = r.child("rules")->children.at(0);
    EXPECT_EQ(rule.name, "exports-rule-info-2");
    EXPECT_EQ(at(rule, "pathname"), "/v1");
    const Elem& sec = rule.child("security-rules")->children.at(0);
    // The declared export names no security flavor, so sys is the default. nosuid is not declared
    // either and shows as false.
    EXPECT_EQ(at(sec, "sec-flavor/*/flavor"), "sys");
    EXPECT_EQ(at(sec, "read-write/*/name"), "10.1.1.5");
    EXPECT_EQ(at(sec, "nosuid"), "false");
    // A path that exists but has no rule passes and answers with an empty rules element. The
    // append below needs v2mnt to start out this way.
    EXPECT_TRUE(rules("/v1/v2mnt").child("rules")->children.empty());

    // The lambda is called at once, so host is the finished XML for one host entry. The same text
    // then serves the read-write list, the root list and the refused append.
    std::string host = [](const std::string& n) {
        return "<exports-hostname-info>" + el("all-hosts", "false") + el("name", n) +
               el("negate", "false") + "</exports-hostname-info>";
    }("10.1.1.9");
    ok1("<nfs-exportfs-append-rules>" + el("persistent", "true") + "<rules><exports-rule-info>" +
        el("pathname", "/v1/v2mnt") + "<read-write>" + host +
        "</read-write></exports-rule-info></rules>"
        "</nfs-exportfs-append-rules>");
    // The permission is asked for the host that was just appended, which shows that the rule takes
    // effect and is not merely listed.
    EXPECT_TRUE(ok1("<nfs-exportfs-check-permission>" + el("host", "10.1.1.9") +
                    el("pathname", "/v1/v2mnt") + el("permission", "read-write") +
                    "</nfs-exportfs-check-permission>")
                    .text("is-permissible") == "true");
    // The new rule leaves out read-write on purpose: a modify that merged with the old rule would
    // keep that list, and one that replaces it drops the list.
    ok1("<nfs-exportfs-modify-rule>" + el("persistent", "true") + "<rule><exports-rule-info>" +
        el("pathname", "/v1/v2mnt") + "<root>" + host + "</root>" + el("nosuid", "true") +
        "</exports-rule-info></rule></nfs-exportfs-modify-rule>");
    Result m = rules("/v1/v2mnt");
    const Elem& msec = m.child("rules")->children.at(0).child("security-rules")->children.at(0);
    EXPECT_EQ(msec.child("read-write"), nullptr);  // the modify sent the whole new rule
    EXPECT_EQ(at(msec, "root/*/name"), "10.1.1.9");
    EXPECT_EQ(at(msec, "nosuid"), "true");

    std::string del = "<nfs-exportfs-delete-rules>" + el("persistent", "true") +
                      "<pathnames><pathname-info>" + el("name", "/v1/v2mnt") +
                      "</pathname-info></pathnames></nfs-exportfs-delete-rules>";
    // The same request is sent twice. The first removes the rule; the second finds none left for
    // the path and gives 13021.
    ok1(del);
    EXPECT_TRUE(rules("/v1/v2mnt").child("rules")->children.empty());
    EXPECT_EQ(hr1(del).errnum, 13021);
    // Only a path of the name space can be exported.
    Result outside = hr1("<nfs-exportfs-append-rules><rules><exports-rule-info>" +
                         el("pathname", "/nowhere") + "<read-write>" + host +
                         "</read-write></exports-rule-info></rules></nfs-exportfs-append-rules>");
    // The host entry is the one accepted earlier, so the path is what is refused: /nowhere is not
    // in the name space of hr1.
    EXPECT_EQ(outside.errnum, 13115);

    Result sh = ok1("<cifs-share-get-iter>" + el("max-records", "10000") +
                    query("cifs-share", el("path", "/v1/v2mnt")) +
                    desired("cifs-share", "<share-name/>") + "</cifs-share-get-iter>");
    // The query's path is compared with the mount point of each share, so sh1 at /v1 is not
    // returned for /v1/v2mnt even though its tree contains that path.
    EXPECT_EQ(column(sh, "share-name"), Strings{"sh2"});
    // With neither a query nor a page size the call still works and returns both shares.
    EXPECT_EQ(ok1("<cifs-share-get-iter/>").text("num-records"), "2");
}

TEST_F(Cluster, ExportPolicyRulesAreListedCreatedAtTheirIndexAndDestroyed) {
    // An empty policy name sends no filter at all, only a template that keeps policy-name. Such a
    // reply covers the rules of every policy but holds no other field to check.
    auto list = [&](const std::string& policy) {
        return ok1("<export-rule-get-iter>" + el("max-records", "10000") +
                   (policy.empty() ? desired("export-rule-info", el("policy-name", ""))
                                   : query("export-rule-info", el("policy-name", policy))) +
                   "</export-rule-get-iter>");
    };
    Result seeded = list("pol1");
    EXPECT_EQ(column(seeded, "client-match"), (Strings{"10.0.0.0/8", "host7"}));
    // Rules are numbered from 1 in the order of their declaration. The declared rules carry no
    // number themselves.
    EXPECT_EQ(column(seeded, "rule-index"), (Strings{"1", "2"}));
    EXPECT_EQ(column(seeded, "anonymous-user-id")[0], "65534");
    // The declaration writes the list as "sys,krb5" and the reply holds one entry for each. The
    // entries are gathered by hand because at() would see only the first.
    Strings rw;
    for (const auto& f : seeded.child("attributes-list")->children[0].child("rw-rule")->children)
        rw.push_back(f.text);
    EXPECT_EQ(rw, (Strings{"sys", "krb5"}));
    EXPECT_EQ(column(list(""), "policy-name"), (Strings{"pol1", "pol1"}));  // every policy

    // rule-index 1 is already taken. The new rule is put in front of the old holder instead of
    // replacing it, so the two seeded rules move from 1 and 2 to 2 and 3.
    std::string rule =
        el("anonymous-user-id", "0") + el("client-match", "10.2.0.0/16") +
        el("policy-name", "pol1") + el("is-allow-set-uid-enabled", "false") +
        el("is-allow-dev-is-enabled", "true") + el("export-ntfs-unix-security-ops", "ignore") +
        el("export-chown-mode", "unrestricted") + el("rule-index", "1") +
        "<protocol><proto>nfs3</proto></protocol><ro-rule><flavour>sys</flavour></ro-rule>"
        "<rw-rule/><super-user-security><flavour>none</flavour></super-user-security>";
    ok1("<export-rule-create>" + rule + "</export-rule-create>");
    Result after = list("pol1");
    EXPECT_EQ(column(after, "client-match"), (Strings{"10.2.0.0/16", "10.0.0.0/8", "host7"}));
    EXPECT_EQ(column(after, "rule-index"), (Strings{"1", "2", "3"}));
    EXPECT_EQ(column(after, "protocol/proto")[0], "nfs3");  // list entries come back as sent
    EXPECT_EQ(column(after, "is-allow-set-uid-enabled")[0], "false");
    // An empty rw-rule was sent and comes back as an empty element, not filled with a default.
    EXPECT_TRUE(after.child("attributes-list")->children[0].child("rw-rule")->children.empty());

    // Index 2 now means the rule that was first before the insert. Removing it leaves the new rule
    // and host7.
    ok1("<export-rule-destroy>" + el("policy-name", "pol1") + el("rule-index", "2") +
        "</export-rule-destroy>");
    EXPECT_EQ(column(list("pol1"), "client-match"), (Strings{"10.2.0.0/16", "host7"}));
    // An index or a policy that does not exist gives 13021, for a create as well as for a destroy.
    // A create on a known policy without client-match is bad input instead and gives 13115.
    struct Case {
        std::string call;
        int errnum;
    } bad[] = {
        {"<export-rule-destroy>" + el("policy-name", "pol1") + el("rule-index", "9") +
             "</export-rule-destroy>",
         13021},
        {"<export-rule-destroy>" + el("policy-name", "nosuch") + el("rule-index", "1") +
             "</export-rule-destroy>",
         13021},
        {"<export-rule-create>" + el("policy-name", "nosuch") + el("client-match", "h") +
             "</export-rule-create>",
         13021},
        {"<export-rule-create>" + el("policy-name", "pol1") + "</export-rule-create>", 13115},
    };
    for (const auto& c : bad) EXPECT_EQ(hr1(c.call).errnum, c.errnum) << c.call;
    // The default policy exists for every holmrack, empty until rules are made.
    EXPECT_EQ(list("default").text("num-records"), "0");
}

// Junction paths and policy rules are storage state: a restart keeps what the calls made of
// them instead of seeding them again.
TEST_F(Cluster, ClusterStateSurvivesARestart) {
    // Both changes go against the declaration, which mounts v2 at a path and gives pol1 two rules.
    // Seeding again at the restart would undo them, so it could not go unnoticed.
    ok1("<volume-unmount>" + el("volume-name", "v2") + el("force", "true") + "</volume-unmount>");
    // Without a rule-index the rule goes to the end, which is why h9 is expected third.
    ok1("<export-rule-create>" + el("policy-name", "pol1") + el("client-match", "h9") +
        "</export-rule-create>");
    // The config is not written again between the two calls, so the second start meets the same
    // declaration with state already present.
    stop();
    start();
    Result v = ok1("<volume-get-iter>" +
                   query("volume-attributes",
                         "<volume-id-attributes><volume-id-attributes>" + el("name", "v2") +
                             "</volume-id-attributes></volume-id-attributes>") +
                   "</volume-get-iter>");
    EXPECT_EQ(column(v, "volume-id-attributes/*/junction-path"), Strings{""});
    Result r = ok1("<export-rule-get-iter>" + query("export-rule-info", el("policy-name", "pol1")) +
                   "</export-rule-get-iter>");
    EXPECT_EQ(column(r, "client-match"), (Strings{"10.0.0.0/8", "host7", "h9"}));
}

// A cluster declaration the simulator cannot serve stops it at start with the reason.
TEST(ClusterConfig, BadDeclarationsAreRefusedWithTheReason) {
    // Each body is wrapped in the root element and should trip one check. The last rows need two
    // declarations to clash: the admin server shares the name space of the systems, and so do its
    // nodes.
    struct Case {
        std::string body, reason;
    } cases[] = {
        {R"(<admin-server name="cs1" cluster="c"/>)",
         "admin-server cs1: address must be dotted IPv4"},
        {R"(<admin-server name="cs1" address="127.0.0.30"><node name="a b"/></admin-server>)",
         "node needs a name"},
        {R"(<system name="h" address="127.0.0.21" mode="cluster"><volume name="v" junction-path="v"/></system>)",
         "junction-path begins with /"},
        {R"(<system name="h" address="127.0.0.21" mode="cluster"><export-policy name="p"><rule/></export-policy></system>)",
         "a rule needs client-match"},
        {R"(<system name="h" address="127.0.0.21" mode="cluster"/><admin-server name="h" address="127.0.0.30"/>)",
         "system h twice"},
        {R"(<system name="h" address="127.0.0.21" mode="cluster"><export-policy name="p"/><export-policy name="p"/></system>)",
         "export-policy p twice"},
        {R"(<system name="h" address="127.0.0.21" mode="cluster"/><admin-server name="cs" address="127.0.0.30"><node name="h"/></admin-server>)",
         "node h has the name of a system"},
    };
    // Called before the first popen so that the simulator started by the shell runs in the private
    // network too.
    privateNetwork();
    // mkdtemp writes the name it chose over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/storage-sim-config.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    for (const auto& c : cases) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the simulator reads it. Each case overwrites the one before.
        std::ofstream(dir / "config.xml") << "<storage-sim>" << c.body << "</storage-sim>";
        // A declaration taken by mistake would serve for ever: bounded, in a private network.
        // The build tree may lie in a path with a blank: quoted for the shell.
        std::string cmd = "timeout 20 '" + std::string(KV_BINARY_DIR) +
                          "/sim/storage/storage-sim' --state " + (dir / "state").string() +
                          " --config " + (dir / "config.xml").string() + " 2>&1";
        // The command ends in 2>&1 because popen captures only standard output, and the reason may
        // be printed on standard error.
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        // The output is read to its end first, so that the child is not cut off while writing;
        // pclose then waits for it and returns its wait status.
        int st = pclose(p);
        // The exit code must be exactly 1. When the time limit runs out, timeout itself exits with
        // 124, so a declaration accepted by mistake fails here too.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 1) << c.body;
        EXPECT_NE(out.find(c.reason), std::string::npos) << c.body << " -> " << out;
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- volume-move texts

// The client re-sends any call whose reason holds one of these texts, taking it for a volume
// in the cut-over of a move; only an injected fault may answer with one.
TEST_F(Cluster, VolumeMoveReasonsAppearOnlyInInjectedFaults) {
    // The texts are looked for as parts of the whole reason, so even a harmless sentence with
    // "moved" in it would count. Anyone rewording an error of the simulator has to keep clear of
    // all of them.
    const char* moveTexts[] = {"moved",
                               "Generic API error",
                               "Volume lock operation failed",
                               "quiesced",
                               "not mounted in the namespace",
                               "Stale NFS file handle",
                               "Volume does not exist",
                               "find message catalog entry"};
    // The list spreads over many calls so that their different error texts are covered. Most name
    // a volume that does not exist, where a text from the list would come most easily. Others ask
    // for something the state forbids, such as bringing v1 online when it already is or splitting
    // v1, which is not a clone.
    std::string failing[] = {
        "<volume-offline>" + el("name", "nosuch") + "</volume-offline>",
        "<volume-online>" + el("name", "v1") + "</volume-online>",
        "<volume-destroy>" + el("name", "v1") + "</volume-destroy>",
        "<volume-unmount>" + el("volume-name", "nosuch") + "</volume-unmount>",
        "<volume-container>" + el("volume", "nosuch") + "</volume-container>",
        "<volume-options-list-info>" + el("volume", "nosuch") + "</volume-options-list-info>",
        "<volume-clone-create>" + el("parent-volume", "nosuch") + el("parent-snapshot", "s") +
            el("volume", "c9") + "</volume-clone-create>",
        "<volume-clone-split-start>" + el("volume", "v1") + "</volume-clone-split-start>",
        "<snapshot-create>" + el("snapshot", "s") + el("volume", "nosuch") + "</snapshot-create>",
        "<snapshot-list-info>" + el("volume", "nosuch") + "</snapshot-list-info>",
        "<lun-create-by-size>" + el("path", "/vol/nosuch/l") + el("size", "4096") +
            "</lun-create-by-size>",
        "<lun-destroy>" + el("path", "/vol/v1/nolun") + "</lun-destroy>",
        "<clone-create>" + el("source-path", "l") + el("destination-path", "m") +
            el("snapshot-name", "s") + el("volume", "nosuch") + "</clone-create>",
        "<file-read-file>" + el("path", "/vol/nosuch/f") + el("length", "1") + el("offset", "0") +
            "</file-read-file>",
        "<qtree-create>" + el("qtree", "q") + el("volume", "nosuch") + "</qtree-create>",
        "<file-list-directory-iter>" + el("path", "/vol/nosuch") + "</file-list-directory-iter>",
        "<igroup-destroy>" + el("initiator-group-name", "nosuch") + "</igroup-destroy>",
        "<no-such-call/>",
    };
    for (const auto& call : failing) {
        Result r = hr1(call);
        // The call has to fail for the check to mean anything, as a call that passes has no error
        // text to examine.
        ASSERT_FALSE(r.passed) << call;
        for (const char* t : moveTexts)
            EXPECT_EQ(r.reason.find(t), std::string::npos) << call << " answered: " << r.reason;
    }
    // The fault is tied to the name of the call. volume-offline also heads the list above, where
    // its ordinary failure must be free of these texts, so the same call is seen with and without
    // the fault.
    ASSERT_TRUE(sim1("<sim-fault-add>" + el("call", "volume-offline") +
                     el("reason", "Volume v1 is being moved") + el("errno", "13001") +
                     "</sim-fault-add>")
                    .passed);
    Result injected = hr1("<volume-offline>" + el("name", "v1") + "</volume-offline>");
    EXPECT_EQ(injected.errnum, 13001);
    // The reason and the number come back just as they were given to sim-fault-add, and the reason
    // contains "moved", the first text of the list.
    EXPECT_EQ(injected.reason, "Volume v1 is being moved");
}

}  // namespace
