// The generated cluster-mode bindings against a server of the test's own: what a request puts
// on the wire, how a reply reads back (absent and empty lists, numbers that do not read),
// paging fields, failures, the connection's settings, and the generator's refusals.
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/qapi-cluster/QapiServerConnection.h"
#include "qapi_cluster/QapiIf_holmrack.h"
#include "qapi_cluster/QapiIf_probe.h"
#include "qapi_cluster/QapiIf_system.h"
#include "tests/platform/qapi/FakeQapiServer.h"

namespace {

using namespace QapiNS_filer;
using qapitest::FakeQapiServer;
using Probe = QapiIf_probe;
using PutReq = QapiFields_probe::probe_put_Request;
using GetReq = QapiFields_probe::probe_get_Request;
using GetResp = QapiFields_probe::probe_get_Response;
using QapiTypeDefs::probe_box;
using QapiTypeDefs::probe_item;

// The text between <tag> and </tag> (or "<tag/>" when the element is empty), or "".
std::string element(const std::string& body, const std::string& tag) {
    // An element with no content may be written self-closed, so both spellings are looked for. The
    // open form wins when the body holds both.
    size_t empty = body.find("<" + tag + "/>");
    size_t b = body.find("<" + tag + ">");
    if (b == std::string::npos) return empty != std::string::npos ? "<" + tag + "/>" : "";
    // The first closing tag after the opening one ends the match, so an element nested in another
    // of the same name would cut the result short. An opening tag with attributes is not found at
    // all, because the search text includes the ">".
    size_t e = body.find("</" + tag + ">", b);
    if (e == std::string::npos) return "";
    // The closing tag is tag.size() + 3 characters long. For "<a>x</a>", b is 0 and e is 4, so 4 +
    // 1 + 3 = 8 characters are returned.
    return body.substr(b, e + tag.size() + 3 - b);
}

// Strips the outer tags from what element() returns. A missing element and a self-closed one both
// give "", so callers that must tell them apart use element() instead.
std::string inner(const std::string& body, const std::string& tag) {
    std::string whole = element(body, tag);
    if (whole.empty() || whole.back() != '>' || whole.find("/>") == whole.size() - 2) return "";
    // The opening tag takes tag.size() + 2 characters and the closing one tag.size() + 3. For
    // "<tag>4</tag>" that is 12 - 2 * 3 - 5 = 1 character from offset 5, which is "4".
    return whole.substr(tag.size() + 2, whole.size() - 2 * tag.size() - 5);
}

// GoogleTest builds a new fixture object for every test, so each one starts with its own server
// and seen()[0] is that test's first request. The server is a member and the connections are
// locals of the test body, so a connection is destroyed before the server it talks to.
class Bindings : public ::testing::Test {
  protected:
    // Runs once, before the first test of the suite and thus before any fixture has created its
    // server.
    static void SetUpTestSuite() {
        // A private network where we may; the servers bind free ports either way.
        if (geteuid() == 0) qapitest::enterPrivateNetwork();
    }

    // Only the port is required. The defaults give version 1.0 over transport 0 to the loopback
    // address; the paging test raises the minor version, the HTTPS test passes transport 1, and
    // the failure test swaps the host.
    std::unique_ptr<QapiServerConnection> connect(int port, int major = 1, int minor = 0,
                                                  int transport = 0,
                                                  const char* host = "127.0.0.1") {
        auto c = std::make_unique<QapiServerConnection>(host, major, minor, 0, transport, port, 0,
                                                        180, 5, 2, "root", "");
        c->setUser("admin", "pw-secret");
        return c;
    }

    FakeQapiServer server;
};

// ---- requests on the wire ----

TEST_F(Bindings, RequestCarriesSetFieldsInTableOrderWithDashes) {
    auto c = connect(server.port());
    Probe probe(c.get(), false, nullptr, nullptr);

    probe_item tagged;
    tagged.set_name("i0");
    tagged.set_count(1);
    tagged.set_tags(std::vector<std::string>{"a", "b"});
    // One item has only a name and the other only a count, so the expected text shows that unset
    // fields are left out item by item.
    probe_item items[2];
    items[0].set_name("i1");
    items[1].set_count(2);
    probe_box box;
    box.set_flag(false);  // set out of table order: sent in table order
    box.set_label("L");
    box.set_item(tagged);
    box.set_items(2, items);
    // Lies below INT32_MIN (-2147483648), so a value squeezed through 32 bits on its way to the
    // wire would show up in the comparison.
    box.set_big(-9000000000LL);

    PutReq req;
    req.set_name("n1");
    req.set_secret_word("pw");
    req.set_enabled(true);
    req.set_size(5000000000LL);
    req.set_limit(-3);
    req.set_box(box);
    req.set_items(0, nullptr);               // present and empty
    box.set_label("changed after set_box");  // the request holds its own copy

    apiResult r = probe.qapi_probe_put(req);
    ASSERT_EQ(r.status, 0) << r.reason;
    ASSERT_EQ(server.seen().size(), 1u);
    // The whole element is compared, which pins order as well as content. A record field holds an
    // element named after its record type (<box><probe-box>), a list repeats one such element per
    // entry, and underscores become dashes. The paths field was never set, so it is missing, while
    // items was set to zero entries and appears as <items/>.
    EXPECT_EQ(element(server.seen()[0].body, "probe-put"),
              "<probe-put><name>n1</name><secret-word>pw</secret-word><enabled>true</enabled>"
              "<size>5000000000</size><limit>-3</limit><box><probe-box><label>L</label><item>"
              "<probe-item><name>i0</name><count>1</count><tags><tag-name>a</tag-name>"
              "<tag-name>b</tag-name></tags></probe-item></item><items><probe-item><name>i1"
              "</name></probe-item><probe-item><count>2</count></probe-item></items><big>"
              "-9000000000</big><flag>false</flag></probe-box></box><items/></probe-put>");

    // Traces show the fields but never the secret one.
    std::string trace = req.toString(1);
    EXPECT_NE(trace.find("<name>n1</name>"), std::string::npos) << trace;
    EXPECT_NE(trace.find("<secret-word>********</secret-word>"), std::string::npos) << trace;
    // The angle brackets make this look for the secret as a complete element text, so the check
    // fails if the value is shown unmasked anywhere in the trace.
    EXPECT_EQ(trace.find(">pw<"), std::string::npos) << trace;
    // Level 0 gives the name of the call alone, without any fields.
    EXPECT_EQ(req.toString(0), "probe-put");

    // Unset, null texts and cleared requests send nothing of those fields.
    req.clear();
    // A null text counts as not set, unlike an empty one, which is sent. The cast gives the bare
    // null the type of a text pointer.
    req.set_name(static_cast<const char*>(nullptr));
    // Zero is an ordinary value here: once set it goes out, so "unset" cannot be judged by
    // comparing a number with 0.
    req.set_limit(0);
    ASSERT_EQ(probe.qapi_probe_put(req).status, 0);
    EXPECT_EQ(element(server.seen()[1].body, "probe-put"),
              "<probe-put><limit>0</limit></probe-put>");
    req.clear();
}

TEST_F(Bindings, EveryFieldRoundTripsThroughTheWire) {
    // What a put sends is served back as the reply of a get with the same fields.
    auto c = connect(server.port());
    Probe probe(c.get(), false, nullptr, nullptr);
    probe_item item;
    // Holds all five characters that XML treats specially, so both the escaping on the way out and
    // the unescaping on the way in are exercised.
    item.set_name("x <&> \"y\" 'z'");
    item.set_count(INT32_MIN);
    // The empty first entry must come back as an entry of its own; dropping it would shorten the
    // list and shift the others.
    item.set_tags(std::vector<std::string>{"", "t & u"});
    probe_box box;
    box.set_label("");
    box.set_item(item);
    box.set_items(std::vector<probe_item>{item, probe_item()});
    box.set_big(INT64_MAX);
    box.set_flag(true);
    PutReq put;
    put.set_name("naïve\ttab");
    put.set_box(box);
    put.set_items(1, &item);
    put.set_paths(std::vector<std::string>{"/vol/a", "/vol/b"});
    put.set_size(INT64_MIN);
    put.set_limit(INT32_MAX);
    ASSERT_EQ(probe.qapi_probe_put(put).status, 0);
    // The wrapper named after the call is removed because a reply carries its fields directly
    // inside the results element. at() throws if no request was recorded, where [] would read past
    // the end.
    std::string sent = inner(server.seen().at(0).body, "probe-put");
    ASSERT_FALSE(sent.empty());
    server.setReply(FakeQapiServer::passed(sent));

    GetReq req;
    GetResp resp;
    ASSERT_EQ(probe.qapi_probe_get(req, resp).status, 0);
    std::string name;
    EXPECT_TRUE(resp.get_name(name));
    EXPECT_EQ(name, "naïve\ttab");
    int64_t size = 0;
    EXPECT_TRUE(resp.get_size(size));
    EXPECT_EQ(size, INT64_MIN);
    int32_t limit = 0;
    EXPECT_TRUE(resp.get_limit(limit));
    EXPECT_EQ(limit, INT32_MAX);
    std::vector<std::string> paths;
    EXPECT_TRUE(resp.get_paths(paths));
    EXPECT_EQ(paths, (std::vector<std::string>{"/vol/a", "/vol/b"}));

    probe_box gotBox;
    ASSERT_TRUE(resp.get_box(gotBox));
    // Starts with a value the reply does not contain, so the check below proves that the getter
    // really wrote the empty text.
    std::string label = "unset";
    EXPECT_TRUE(gotBox.get_label(label));
    EXPECT_EQ(label, "");
    int64_t big = 0;
    EXPECT_TRUE(gotBox.get_big(big));
    EXPECT_EQ(big, INT64_MAX);
    bool flag = false;
    EXPECT_TRUE(gotBox.get_flag(flag));
    EXPECT_TRUE(flag);
    int count = -1;
    const probe_item* got = nullptr;
    ASSERT_TRUE(gotBox.get_items(count, got));
    ASSERT_EQ(count, 2);
    // The same item was sent twice, once in the list and once as the single field. The null
    // pointer stands for the second: the loop body then fetches it into a local and points at
    // that, so one set of checks covers both.
    for (const probe_item* it : {&got[0], static_cast<const probe_item*>(nullptr)}) {
        // Declared inside the loop body so that it outlives every use of the pointer that may be
        // set to it.
        probe_item one;
        if (it == nullptr) {
            ASSERT_TRUE(gotBox.get_item(one));
            it = &one;
        }
        std::string n;
        EXPECT_TRUE(it->get_name(n));
        EXPECT_EQ(n, "x <&> \"y\" 'z'");
        int32_t cnt = 0;
        EXPECT_TRUE(it->get_count(cnt));
        EXPECT_EQ(cnt, INT32_MIN);
        std::vector<std::string> tags;
        EXPECT_TRUE(it->get_tags(tags));
        EXPECT_EQ(tags, (std::vector<std::string>{"", "t & u"}));
    }
    // The second listed item was sent with no fields: every getter says absent.
    std::string n = "unset";
    EXPECT_FALSE(got[1].get_name(n));
    // A getter that answers false also resets its output, so the old "unset" must be gone.
    EXPECT_EQ(n, "");
    // Reuses count and got for the top-level list, which was sent with one item. The pointer is
    // not used again after resp is cleared below.
    ASSERT_TRUE(resp.get_items(count, got));
    EXPECT_EQ(count, 1);
    resp.clear();
    req.clear();
    put.clear();
}

// ---- replies ----

struct ReadCase {
    const char* name;
    const char* outputs;  // inside <results status="passed">
    // Run only after the call itself has succeeded, so a check deals with the fields and not with
    // the call's status.
    std::function<void(const GetResp&)> check;
};

// Each case serves one piece of reply text and reads it back. The outputs are preset to values the
// getters should not leave behind, which shows whether they are overwritten even when the answer
// is false.
TEST_F(Bindings, RepliesTellAbsentFromEmptyAndRefuseWhatDoesNotRead) {
    const ReadCase cases[] = {
        {"list absent", "<name>n</name>",
         [](const GetResp& r) {
             int count = 7;
             probe_item dummy;
             const probe_item* a = &dummy;
             EXPECT_FALSE(r.get_items(count, a));
             EXPECT_EQ(count, 0);
             EXPECT_EQ(a, nullptr);
             std::vector<std::string> p{"old"};
             EXPECT_FALSE(r.get_paths(p));
             EXPECT_TRUE(p.empty());
         }},
        {"list present and empty", "<items></items><paths/>",
         [](const GetResp& r) {
             int count = 7;
             const probe_item* a = nullptr;
             // Count and pointer come out just as they do for an absent list, 0 and null. Only the
             // return value tells the two apart, so callers must look at it.
             EXPECT_TRUE(r.get_items(count, a));
             EXPECT_EQ(count, 0);
             EXPECT_EQ(a, nullptr);
             std::vector<std::string> p{"old"};
             EXPECT_TRUE(r.get_paths(p));
             EXPECT_TRUE(p.empty());
         }},
        {"foreign elements inside a list are not items",
         "<items><probe-item><name>a</name></probe-item><other/><probe-item/></items>"
         "<paths><path-name>/p</path-name><junk>x</junk></paths>",
         [](const GetResp& r) {
             int count = 0;
             const probe_item* a = nullptr;
             EXPECT_TRUE(r.get_items(count, a));
             // <probe-item/> counts as an item although it has no fields, while <other/> is
             // skipped: the named item plus the bare one make 2.
             EXPECT_EQ(count, 2);
             std::vector<std::string> p;
             EXPECT_TRUE(r.get_paths(p));
             EXPECT_EQ(p, std::vector<std::string>{"/p"});
         }},
        {"integers that do not read are absent", "<limit>12x</limit><size>1e3</size>",
         [](const GetResp& r) {
             int32_t l = 5;
             int64_t s = 5;
             EXPECT_FALSE(r.get_limit(l));
             // The digits before the "x" are not kept: a number must read as a whole, and a failed
             // read gives 0, neither 12 nor the preset 5.
             EXPECT_EQ(l, 0);
             EXPECT_FALSE(r.get_size(s));
             EXPECT_EQ(s, 0);
         }},
        {"32-bit field out of range is absent, 64-bit one reads",
         "<limit>2147483648</limit><size>2147483648</size>",
         [](const GetResp& r) {
             int32_t l = 0;
             int64_t s = 0;
             // 2147483648 is INT32_MAX + 1. It is refused instead of wrapping to a negative limit,
             // while the 64-bit size takes the same text.
             EXPECT_FALSE(r.get_limit(l));
             EXPECT_TRUE(r.get_size(s));
             EXPECT_EQ(s, 2147483648LL);
         }},
        {"empty integer text is absent", "<limit></limit>",
         [](const GetResp& r) {
             int32_t l = 1;
             EXPECT_FALSE(r.get_limit(l));
         }},
        {"blanks around a number are read", "<limit> -42 </limit>",
         [](const GetResp& r) {
             int32_t l = 0;
             EXPECT_TRUE(r.get_limit(l));
             EXPECT_EQ(l, -42);
         }},
        {"truth values: only true/false/1/0", "<flag>yes</flag>",
         [](const GetResp& r) {
             bool f = true;
             EXPECT_FALSE(r.get_flag(f));
             // The preset is true, so this shows that a refused text resets the output. The next
             // case also ends in false but returns true, so the return value is what separates "0"
             // from nonsense.
             EXPECT_FALSE(f);
         }},
        {"truth value 0 reads false", "<flag>0</flag>",
         [](const GetResp& r) {
             bool f = true;
             EXPECT_TRUE(r.get_flag(f));
             EXPECT_FALSE(f);
         }},
        {"record field without its record element is absent", "<box><label>L</label></box>",
         [](const GetResp& r) {
             probe_box b;
             // The label sits directly in <box>, without the <probe-box> element that a request
             // writes around a record's fields, so the record is not recognised.
             EXPECT_FALSE(r.get_box(b));
         }},
        {"empty text is present", "<name></name>",
         [](const GetResp& r) {
             std::string n = "old";
             EXPECT_TRUE(r.get_name(n));
             EXPECT_EQ(n, "");
         }},
    };
    auto c = connect(server.port());
    Probe probe(c.get(), false, nullptr, nullptr);
    for (const ReadCase& rc : cases) {
        SCOPED_TRACE(rc.name);
        // The reply must be in place before the call is made; the connection and the server are
        // shared by all the cases.
        server.setReply(FakeQapiServer::passed(rc.outputs));
        GetReq req;
        GetResp resp;
        apiResult r = probe.qapi_probe_get(req, resp);
        ASSERT_EQ(r.status, 0) << r.reason;
        rc.check(resp);
        resp.clear();
    }
}

TEST_F(Bindings, FailedCallsAnswerReasonAndErrorNumberAndLeaveTheResponseEmpty) {
    auto c = connect(server.port());
    Probe probe(c.get(), false, nullptr, nullptr);
    GetReq req;
    GetResp resp;
    // A successful call first fills resp, so that the failing call after it has something to
    // clear. With a fresh response the check on name would prove nothing.
    server.setReply(FakeQapiServer::passed("<name>before</name>"));
    ASSERT_EQ(probe.qapi_probe_get(req, resp).status, 0);

    server.setReply(FakeQapiServer::failed(13158, "Volume is being moved"));
    apiResult r = probe.qapi_probe_get(req, resp);
    EXPECT_EQ(r.status, 1);
    // The error number and the reason come from the server's reply unchanged, whereas status is
    // just 1 for every failure in this test.
    EXPECT_EQ(r.error_number, 13158);
    EXPECT_EQ(r.reason, "Volume is being moved");
    std::string name = "x";
    EXPECT_FALSE(resp.get_name(name)) << "a failed call must not leave the last reply's fields";

    // A failure without reason text.
    server.setReply("<qapi version=\"1.0\"><results status=\"failed\" errno=\"16\"/></qapi>");
    r = probe.qapi_probe_get(req, resp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error_number, 16);
    EXPECT_EQ(r.reason, "");

    // A refused login is the client's 13002, as for every other call of the product.
    server.setHandler([](const httplib::Request&, httplib::Response& res) { res.status = 401; });
    r = probe.qapi_probe_get(req, resp);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.error_number, QA_ERRNO_LOGIN_FAILED);
}

TEST_F(Bindings, TransportFailuresComeFromTheClientTable) {
    int closedPort = 0;
    {
        // Takes a free port and gives it up at the end of the block, which leaves a number where
        // nothing listens. The refused case relies on no other process binding it in the meantime.
        FakeQapiServer gone;
        closedPort = gone.port();
    }
    struct Case {
        const char* host;
        int port;
        long errorNumber;
    } cases[] = {
        {"127.0.0.1", closedPort, QA_ERRNO_REFUSED},
        {"bad host!", 80, QA_ERRNO_NO_CONNECTION},
        {"", 80, QA_ERRNO_NO_CONNECTION},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.host);
        // The host is the last parameter of connect(), so version and transport are spelled out
        // with their default values.
        auto c = connect(k.port, 1, 0, 0, k.host);
        QapiIf_system sys(c.get(), false, nullptr, nullptr);
        QapiFields_system::system_get_version_Response resp;
        apiResult r = sys.qapi_system_get_version(resp);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.error_number, k.errorNumber) << r.reason;
    }
}

// ---- paging fields, with the product's own holmrack table ----

TEST_F(Bindings, PagedListingFollowsTheNextTagToTheLastPage) {
    // Five names at two per page give pages of 2, 2 and 1, so the last page is only partly filled.
    const std::vector<std::string> names = {"h1", "h2", "h3", "h4", "h5"};
    server.setHandler([&](const httplib::Request& req, httplib::Response& res) {
        int max = std::stoi(inner(req.body, "max-records"));
        std::string tag = inner(req.body, "tag");
        // This server's tag is simply the index of the next name as text, and no tag means start
        // at 0. The client must hand it back untouched.
        size_t from = tag.empty() ? 0 : std::stoul(tag);
        std::string out = "<attributes-list>";
        size_t i = from;
        for (; i < names.size() && i < from + static_cast<size_t>(max); ++i)
            out += "<holmrack-info><holmrack-name>" + names[i] +
                   "</holmrack-name><holmrack-type>node</holmrack-type></holmrack-info>";
        out += "</attributes-list><num-records>" + std::to_string(i - from) + "</num-records>";
        // A tag is sent only while names remain. The pages end at i = 2, 4 and 5, so the replies
        // carry "2", then "4", then none.
        if (i < names.size()) out += "<next-tag>" + std::to_string(i) + "</next-tag>";
        res.set_content(FakeQapiServer::passed(out), "text/xml");
    });
    auto c = connect(server.port(), 1, 7);
    QapiIf_holmrack hr(c.get(), false, nullptr, nullptr);
    std::vector<std::string> got;
    std::string tag;
    int calls = 0;
    do {
        // Built anew for each page, so the tag of an earlier page cannot linger in the request.
        QapiFields_holmrack::holmrack_get_iter_Request req;
        req.set_max_records(2);
        if (!tag.empty()) req.set_tag(tag);
        QapiTypeDefs::holmrack_info query;
        query.set_holmrack_type("node");
        req.set_query(query);
        QapiFields_holmrack::holmrack_get_iter_Response resp;
        apiResult r = hr.qapi_holmrack_get_iter(req, resp);
        ASSERT_EQ(r.status, 0) << r.reason;
        ++calls;
        int count = 0;
        const QapiTypeDefs::holmrack_info* recs = nullptr;
        ASSERT_TRUE(resp.get_attributes_list(count, recs));
        int32_t num = -1;
        EXPECT_TRUE(resp.get_num_records(num));
        EXPECT_EQ(num, count);
        for (int i = 0; i < count; ++i) {
            std::string n;
            EXPECT_TRUE(recs[i].get_holmrack_name(n));
            got.push_back(n);
        }
        // The loop ends on an empty tag, so get_next_tag() has to clear this text on the last
        // page. If it left "stale" there, the loop would go on to ask for a page that does not
        // exist.
        tag = "stale";
        bool more = resp.get_next_tag(tag);
        EXPECT_EQ(more, !tag.empty());
        req.clear();
        resp.clear();
    } while (!tag.empty() && calls < 10);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(got, names);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(element(seen[0].body, "tag"), "") << "the first page is asked without a tag";
    // The third request returns the tag of the second reply: 2 names from index 2 lead to index 4.
    EXPECT_EQ(inner(seen[2].body, "tag"), "4");
    EXPECT_NE(seen[0].body.find("<query><holmrack-info><holmrack-type>node</holmrack-type>"
                                "</holmrack-info></query>"),
              std::string::npos)
        << seen[0].body;
    EXPECT_NE(seen[0].body.find("version=\"1.7\""), std::string::npos) << seen[0].body;
}

// ---- the connection ----

TEST_F(Bindings, ConnectionUsesItsLoginEnclaveAndReopensAfterClose) {
    auto c = connect(server.port());
    QapiIf_system sys(c.get(), false, nullptr, nullptr);
    QapiFields_system::system_get_version_Response resp;
    ASSERT_EQ(sys.qapi_system_get_version(resp).status, 0);
    // Set on a connection that has already been used, and expected to take effect from the next
    // call on.
    c->setEnclave("node-2");
    ASSERT_EQ(sys.qapi_system_get_version(resp).status, 0);
    c->close();
    EXPECT_FALSE(c->isOpen());
    ASSERT_EQ(sys.qapi_system_get_version(resp).status, 0) << "a closed connection reopens";
    c->setUser("other", "pw2");
    ASSERT_EQ(sys.qapi_system_get_version(resp).status, 0);

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].path, "/qapi/storage");
    EXPECT_EQ(seen[0].body.find("enclave="), std::string::npos);
    EXPECT_NE(seen[1].body.find("enclave=\"node-2\""), std::string::npos) << seen[1].body;
    EXPECT_NE(seen[2].body.find("enclave=\"node-2\""), std::string::npos)
        << "the enclave survives a reopen";
    // These two requests were sent before and after setUser(), so the new login must have reached
    // the header without building a new connection object.
    EXPECT_NE(seen[0].authorization, seen[3].authorization);
    // The server sees the client's port. Request 1 came before close() and request 2 after it, so
    // differing ports show that a new socket was opened.
    EXPECT_NE(seen[1].remotePort, seen[2].remotePort) << "close ended the first connection";
    // The tag is left open in the search text, so <system-get-version/> and <system-get-version>
    // both match.
    EXPECT_NE(seen[2].body.find("<system-get-version"), std::string::npos);
}

TEST_F(Bindings, HttpsChecksThePeerAsTheClientDoes) {
    qapitest::Pki pki = qapitest::makePki();
    {
        // Lives in a block of its own so that the server is gone before its certificate and key
        // files are removed.
        FakeQapiServer tls(pki.certFile, pki.keyFile);
        struct Case {
            const char* what;
            std::string ca;
            int status;
            long errorNumber;
        } cases[] = {
            {"trusted CA", pki.caFile, 0, 0},
            {"CA that signed nothing here", pki.otherCaFile, 1, QA_ERRNO_UNREACHABLE},
        };
        for (const Case& k : cases) {
            SCOPED_TRACE(k.what);
            auto c = connect(tls.port(), 1, 0, 1);
            // Must come before the first call, because the CA is what the server's certificate is
            // checked against when the connection is made.
            c->setCaLocation(k.ca, "");
            QapiIf_system sys(c.get(), false, nullptr, nullptr);
            QapiFields_system::system_get_version_Response resp;
            apiResult r = sys.qapi_system_get_version(resp);
            // Both cases use the same server and certificate; only the CA differs. The second must
            // therefore fail because of the peer check, and it is reported as an unreachable
            // server.
            EXPECT_EQ(r.status, k.status) << r.reason;
            EXPECT_EQ(r.error_number, k.errorNumber) << r.reason;
        }
    }
    qapitest::removePki(pki);
}

// ---- the generator ----

struct Generated {
    // Is -1 when the temporary directory could not be made or the command did not exit normally,
    // so a caller cannot mistake that for success.
    int exitCode;
    std::string messages;
};

// Writes each table to a file in a new directory, runs the generator on them in the given order,
// and returns its exit code and error output. The directory is removed again before returning.
Generated generate(const std::vector<std::pair<std::string, std::string>>& tables) {
    // A writable array, because mkdtemp() replaces the X characters in place and the result is
    // used as the path from then on.
    char dir[] = "/tmp/qapic-gen-XXXXXX";
    if (mkdtemp(dir) == nullptr) return {-1, "mkdtemp"};
    // Bounded: a generator that loops fails the test (exit 124) instead of hanging it.
    // The checkout may lie in a path with a blank: quoted for the shell.
    std::string cmd = std::string("timeout 120 ") + PERL_EXECUTABLE + " '" + KV_SOURCE_DIR +
                      "/platform/qapi-cluster/gen_qapi_cluster.pl' " + dir + "/out " + dir +
                      "/stamp";
    for (const auto& [name, text] : tables) {
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // file before the generator starts. Names go into the command unquoted and must not
        // contain blanks.
        std::ofstream(std::string(dir) + "/" + name) << text;
        cmd += std::string(" ") + dir + "/" + name;
    }
    cmd += std::string(" 2>") + dir + "/err";
    // system() returns a wait status, not the exit code itself, hence the WIFEXITED and
    // WEXITSTATUS macros below.
    int rc = std::system(cmd.c_str());
    std::ifstream err(std::string(dir) + "/err");
    // The extra parentheses around the first argument keep the line from being parsed as a
    // function declaration. The text must be read before the directory is deleted.
    std::string messages((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    std::system((std::string("rm -rf ") + dir).c_str());
    if (WIFEXITED(rc) && WEXITSTATUS(rc) == 124)
        ADD_FAILURE() << "the binding generator did not end within 120 s";
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, messages};
}

TEST(Generator, RefusesTablesItCannotTurnIntoCode) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> tables;
        std::vector<std::string> messages;  // each must appear
    } cases[] = {
        {"record defined in two families",
         {{"one.tbl", "record thing\n  a string\n"}, {"two.tbl", "\n\nrecord thing\n  b int32\n"}},
         {"two.tbl:3", "record thing defined twice", "one.tbl:1"}},
        {"unknown field type",
         {{"one.tbl", "call a-b\n  in x float\n"}},
         {"one.tbl:2", "unknown type"}},
        {"record type nobody defines",
         {{"one.tbl", "call a-b\n  out x list nothing\n"}},
         {"one.tbl:2", "unknown record type nothing"}},
        {"call that could not be called", {{"one.tbl", "call a-b\n"}}, {"a-b has neither"}},
        {"records holding each other",
         {{"one.tbl", "record p\n  q record q\nrecord q\n  p list p\n"}},
         {"hold each other"}},
        {"field twice", {{"one.tbl", "record p\n  a string\n  a int32\n"}}, {"field a twice"}},
        {"call defined twice",
         {{"one.tbl", "call a-b +request\n"}, {"two.tbl", "call a-b +request\n"}},
         {"call a-b defined twice"}},
        {"field outside a record or call", {{"one.tbl", "  a string\n"}}, {"outside"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Generated g = generate(k.tables);
        // A nonzero exit alone could also mean that the generator never ran, so every case also
        // names texts its messages must contain. In the first case, "two.tbl:3" shows that the two
        // blank lines at the top of that table are counted.
        EXPECT_NE(g.exitCode, 0);
        for (const std::string& m : k.messages)
            EXPECT_NE(g.messages.find(m), std::string::npos) << g.messages;
    }
    // The counter-check: a table with comments, a trailing comment and a blank line must pass, so
    // the refusals above cannot come from a generator that rejects everything.
    Generated ok =
        generate({{"one.tbl",
                   "# comment\nrecord p  # trailing\n  a string\n\ncall a-b\n  in p record p\n"}});
    EXPECT_EQ(ok.exitCode, 0) << ok.messages;
}

}  // namespace
