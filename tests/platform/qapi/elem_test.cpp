// Element trees and the wire format of the storage-API client, without a server.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/globals.h>

#include "platform/qapi/qapi.h"
#include "platform/qapi/wire.h"

namespace {

// Drives the client's tree functions and its request and reply codec purely in memory, comparing
// printed XML and values read back. Trees are built or parsed into an Elem, which frees the root
// when it goes out of scope; children are handled as raw pointers because the tree they were added
// to owns them. Most checks go through text(), which prints a tree, or reply(), which runs the
// reply parser. The tests share no state apart from the trace list near the end, which a
// process-wide hook fills under a mutex.
struct ElemDeleter {
    void operator()(qa_elem_t* e) const { qa_elem_free(e); }
};
using Elem = std::unique_ptr<qa_elem_t, ElemDeleter>;

// The printed text is a separate allocation that goes back through qa_free. A null result turns
// into "<null>", so a failed print shows up as a mismatch instead of building a std::string from
// null.
std::string text(qa_elem_t* e) {
    char* s = qa_elem_sprintf(e);
    std::string out = s ? s : "<null>";
    qa_free(s);
    return out;
}

// No deadline is passed here; the deadline test calls parseReplyBody itself with a third argument.
// A body that cannot be read still gives an element, one whose status is failed.
Elem reply(const std::string& body) {
    return Elem(qapi::parseReplyBody(body.data(), body.size()));
}

// Goes one level deep: each direct child is printed with everything below it. The iterator is a
// local value advanced through its address, and the children stay owned by e.
std::vector<std::string> childTexts(qa_elem_t* e) {
    std::vector<std::string> out;
    qa_elem_iter_t it = qa_child_iterator(e);
    while (qa_elem_t* c = qa_iterator_next(&it)) out.push_back(text(c));
    return out;
}

TEST(QapiElem, BuildsLeavesInOrderAndReadsThemBack) {
    Elem req(qa_elem_new("lun-create-by-size"));
    ASSERT_TRUE(req);
    EXPECT_EQ(0, qa_child_add_string(req.get(), "path", "/vol/v1/lun0"));
    // 10737418240 is 10 * 2^30 and needs more than 32 bits; cut to 32 bits it would come back as
    // 2147483648 or its negative, so this value shows that the 64-bit path is used throughout.
    EXPECT_EQ(0, qa_child_add_int64(req.get(), "size", INT64_C(10737418240)));
    EXPECT_EQ(0, qa_child_add_int(req.get(), "count", -3));
    EXPECT_EQ(0, qa_child_add_bool(req.get(), "space-reservation-enabled", 1));
    EXPECT_EQ(0, qa_child_add_bool(req.get(), "force", 0));
    // A null value still adds the child. It reads back as "" further down, which sets it apart
    // from a missing child, where the lookup gives null.
    EXPECT_EQ(0, qa_child_add_string(req.get(), "comment", nullptr));  // empty text
    qa_elem_t* inner = qa_elem_new("initiators");
    qa_child_add_string(inner, "initiator", "iqn.1986-03.com.example:a");
    qa_child_add_string(inner, "initiator", "iqn.1986-03.com.example:b");
    // From here req owns inner. The raw pointer stays usable for reading as long as req lives, but
    // it must not be freed separately.
    EXPECT_EQ(0, qa_child_add(req.get(), inner));

    // A leaf with empty text prints as an opening and a closing tag, whereas an element without
    // any content prints in the short form, as <b/> does in the ownership test.
    EXPECT_EQ(
        "<lun-create-by-size><path>/vol/v1/lun0</path><size>10737418240</size>"
        "<count>-3</count><space-reservation-enabled>true</space-reservation-enabled>"
        "<force>false</force><comment></comment><initiators>"
        "<initiator>iqn.1986-03.com.example:a</initiator>"
        "<initiator>iqn.1986-03.com.example:b</initiator></initiators></lun-create-by-size>",
        text(req.get()));

    EXPECT_STREQ("/vol/v1/lun0", qa_child_get_string(req.get(), "path"));
    EXPECT_STREQ("", qa_child_get_string(req.get(), "comment"));
    EXPECT_EQ(INT64_C(10737418240), qa_child_get_int64(req.get(), "size", 0));
    EXPECT_EQ(-3, qa_child_get_int(req.get(), "count", 0));
    // The defaults in these lookups differ from the stored values, here 0 against true, so a
    // lookup that wrongly fell back to its default would fail the test.
    EXPECT_EQ(1, qa_child_get_bool(req.get(), "space-reservation-enabled", 0));
    EXPECT_EQ(0, qa_child_get_bool(req.get(), "force", 1));
    // Compares pointers: the tree holds the very element that was added, not a copy.
    EXPECT_EQ(inner, qa_elem_child(req.get(), "initiators"));

    // The first child of a repeated name; the iterator gives all, in document order.
    EXPECT_STREQ("iqn.1986-03.com.example:a", qa_child_get_string(inner, "initiator"));
    // The extra parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its comma.
    EXPECT_EQ((std::vector<std::string>{"<initiator>iqn.1986-03.com.example:a</initiator>",
                                        "<initiator>iqn.1986-03.com.example:b</initiator>"}),
              childTexts(inner));
}

TEST(QapiElem, MissingChildrenAndAbsentElementsGiveNoneOrTheDefault) {
    Elem e(qa_elem_new("results"));
    // Runs every lookup twice, on an element without children and on null. The cast gives the null
    // a pointer type, so that both list entries have the same type.
    for (qa_elem_t* where : {e.get(), static_cast<qa_elem_t*>(nullptr)}) {
        SCOPED_TRACE(where ? "missing child" : "absent element");
        EXPECT_EQ(nullptr, qa_elem_child(where, "volume-info"));
        EXPECT_EQ(nullptr, qa_child_get_string(where, "name"));
        EXPECT_EQ(-1, qa_child_get_int(where, "records", -1));
        EXPECT_EQ(INT64_C(-5), qa_child_get_int64(where, "size", -5));
        EXPECT_EQ(1, qa_child_get_bool(where, "is-clustered", 1));
        // An iterator over nothing is valid and is exhausted at the first call, so callers can
        // loop without testing the element first.
        qa_elem_iter_t it = qa_child_iterator(where);
        EXPECT_EQ(nullptr, qa_iterator_next(&it));
    }
    // A nested lookup through a missing level stays harmless.
    EXPECT_EQ(nullptr, qa_child_get_string(qa_elem_child(e.get(), "system-info"), "system-name"));
    EXPECT_EQ(nullptr, qa_elem_new(nullptr));
    EXPECT_EQ(-1, qa_child_add_string(nullptr, "a", "b"));
    EXPECT_EQ(-1, qa_child_add_int(e.get(), nullptr, 1));
}

TEST(QapiElem, NumbersAndBooleansThatDoNotReadGiveTheDefault) {
    // Where intOk or int64Ok is false, the lookup has to return the caller's default and the value
    // beside it is not used.
    struct Case {
        const char* text;
        bool intOk;
        int intValue;
        bool int64Ok;
        int64_t int64Value;
    };
    // Blanks around a number are skipped, but anything else left over rejects the whole text.
    // 2147483648 is one above INT_MAX, so the int lookup gives the default while the 64-bit one
    // reads it; 9223372036854775808 is one above INT64_MAX and both give the default rather than a
    // clamped value.
    const Case cases[] = {
        {"42", true, 42, true, 42},
        {" -7\n", true, -7, true, -7},
        {"+5", true, 5, true, 5},
        {"", false, 0, false, 0},
        {"abc", false, 0, false, 0},
        {"12x", false, 0, false, 0},
        {"1 2", false, 0, false, 0},
        {"2147483648", false, 0, true, INT64_C(2147483648)},
        {"-2147483649", false, 0, true, INT64_C(-2147483649)},
        {"9223372036854775807", false, 0, true, INT64_MAX},
        {"9223372036854775808", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Elem e(qa_elem_new("r"));
        qa_child_add_string(e.get(), "n", c.text);
        // 99 is the value of no case, so a default cannot be mistaken for a number that was read.
        EXPECT_EQ(c.intOk ? c.intValue : 99, qa_child_get_int(e.get(), "n", 99));
        EXPECT_EQ(c.int64Ok ? c.int64Value : INT64_C(99), qa_child_get_int64(e.get(), "n", 99));
    }
    // 7 is neither 0 nor 1 and marks the texts that must not read as a boolean. It also shows that
    // the default is handed back unchanged, not reduced to 1.
    const std::pair<const char*, int> bools[] = {
        {"true", 1}, {"false", 0}, {"TRUE", 1}, {" false ", 0}, {"1", 1},
        {"0", 0},    {"yes", 7},   {"", 7},     {"truex", 7},
    };
    for (const auto& [t, want] : bools) {
        SCOPED_TRACE(t);
        Elem e(qa_elem_new("r"));
        qa_child_add_string(e.get(), "b", t);
        EXPECT_EQ(want, qa_child_get_bool(e.get(), "b", 7));
    }
}

TEST(QapiElem, OwnershipRulesHold) {
    Elem root(qa_elem_new("root"));
    qa_elem_t* a = qa_elem_new("a");
    qa_elem_t* b = qa_elem_new("b");
    ASSERT_EQ(0, qa_child_add(root.get(), a));
    ASSERT_EQ(0, qa_child_add(a, b));
    EXPECT_EQ(-1, qa_child_add(root.get(), a)) << "a child has one parent";
    // root is already above b, so accepting this would close the loop root, a, b, root, and a walk
    // or a free would never end.
    EXPECT_EQ(-1, qa_child_add(b, root.get())) << "no cycles";
    EXPECT_EQ(-1, qa_child_add(a, a));
    // The three refused calls must have left the tree exactly as it was.
    EXPECT_EQ("<root><a><b/></a></root>", text(root.get()));

    // Freeing an element that hangs in a tree takes it out first; the tree stays sound.
    qa_elem_free(a);
    // b went with a, so neither pointer may be used from here on. root no longer lists a, which
    // keeps the Elem destructor from freeing it a second time.
    EXPECT_EQ("<root/>", text(root.get()));
    EXPECT_EQ(nullptr, qa_elem_child(root.get(), "a"));
    EXPECT_EQ(nullptr, qa_elem_sprintf(nullptr));
    qa_elem_free(nullptr);
}

TEST(QapiWire, RequestBodyIsTheEnvelopeAroundTheCall) {
    Elem call(qa_elem_new("volume-size"));
    qa_child_add_string(call.get(), "volume", "vol<1>&\"x\"");
    std::string body, why;
    // The numbers 1 and 3 become version="1.3", and an empty fourth argument leaves the enclave
    // attribute out altogether.
    ASSERT_TRUE(qapi::buildRequestBody(call.get(), 1, 3, "", body, why)) << why;
    EXPECT_EQ(
        "<qapi version=\"1.3\"><volume-size><volume>vol&lt;1&gt;&amp;\"x\"</volume>"
        "</volume-size></qapi>",
        body);

    // The same body string is used again: finding the new envelope at position 0 shows that the
    // old content was replaced, not appended to. Inside an attribute the double quote has to be
    // escaped too, while in element text above it stays as it is.
    ASSERT_TRUE(qapi::buildRequestBody(call.get(), 1, 21, "vs\"1&", body, why)) << why;
    EXPECT_EQ(0u, body.find("<qapi version=\"1.21\" enclave=\"vs&quot;1&amp;\">")) << body;

    // Non-ASCII text travels as UTF-8 or character references; either reads back the same.
    Elem utf(qa_elem_new("file-read"));
    qa_child_add_string(utf.get(), "path", "/vol/v/caf\xc3\xa9");
    ASSERT_TRUE(qapi::buildRequestBody(utf.get(), 1, 3, "", body, why)) << why;
    // The envelope is stripped on the way back in, so back is the file-read element itself and
    // path is its direct child.
    Elem back(qa_qapi_get_elem_from_raw_xmlinput(body.c_str()));
    ASSERT_TRUE(back);
    EXPECT_STREQ("/vol/v/caf\xc3\xa9", qa_child_get_string(back.get(), "path"));
}

TEST(QapiWire, RequestsXmlCannotCarryAreRefused) {
    struct Case {
        const char* what;
        const char* name;
        const char* child;
        const char* value;
    };
    // The bytes \xff and \xfe never occur in UTF-8, and \xc0\xaf spells a slash in two bytes where
    // UTF-8 demands one. In the last case z is no hex digit, so the escape ends at \x01.
    const Case cases[] = {
        {"element name with a blank", "bad name", "x", "1"},
        {"element name with markup", "a><b", "x", "1"},
        {"child name empty", "call", "", "1"},
        {"text not UTF-8", "call", "path", "/vol/\xff\xfe"},
        {"overlong UTF-8", "call", "path", "\xc0\xaf"},
        {"control character", "call", "path", "a\x01z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Building the tree does not check names or text; the refusal comes when the body is made,
        // and why then has to say something.
        Elem call(qa_elem_new(c.name));
        qa_child_add_string(call.get(), c.child, c.value);
        std::string body, why;
        EXPECT_FALSE(qapi::buildRequestBody(call.get(), 1, 3, "", body, why));
        EXPECT_FALSE(why.empty());
    }
    std::string body, why;
    EXPECT_FALSE(qapi::buildRequestBody(nullptr, 1, 3, "", body, why));
    Elem ok(qa_elem_new("call"));
    // Tab, newline and carriage return are the control characters below the blank that XML 1.0
    // permits, so this text passes where \x01 did not.
    qa_child_add_string(ok.get(), "text", "tab\tnewline\ncr\r");
    EXPECT_TRUE(qapi::buildRequestBody(ok.get(), 1, 3, "", body, why)) << why;
}

TEST(QapiWire, RepliesAreReadIntoResponses) {
    Elem ok = reply(
        "<?xml version=\"1.0\"?>\n<qapi version=\"1.3\">\n  <results status=\"passed\">\n"
        "    <!-- layout as a server may send it -->\n"
        "    <version>Cadmos Release 8.1 &amp; more</version>\n"
        "    <is-clustered>false</is-clustered>\n"
        "    <blank>  </blank>\n"
        "    <data><![CDATA[<raw>]]></data>\n"
        "    <system-info>\n      <system-name>fs1</system-name>\n    </system-info>\n"
        "  </results>\n</qapi>\n");
    EXPECT_EQ(1, qa_results_status(ok.get()));
    EXPECT_EQ(0, qa_results_errno(ok.get()));
    EXPECT_EQ(nullptr, qa_results_reason(ok.get()));
    EXPECT_STREQ("Cadmos Release 8.1 & more", qa_child_get_string(ok.get(), "version"));
    EXPECT_EQ(0, qa_child_get_bool(ok.get(), "is-clustered", 1));
    EXPECT_STREQ("  ", qa_child_get_string(ok.get(), "blank")) << "leaf text is kept as sent";
    EXPECT_STREQ("<raw>", qa_child_get_string(ok.get(), "data"));
    EXPECT_STREQ("fs1", qa_child_get_string(qa_elem_child(ok.get(), "system-info"), "system-name"));
    // The five are version, is-clustered, blank, data and system-info; system-name sits one level
    // further down and is not counted. Blanks between elements are dropped, but those inside the
    // leaf named blank are kept.
    EXPECT_EQ(5u, childTexts(ok.get()).size()) << "layout blanks and comments are no children";
    EXPECT_EQ(0u, text(ok.get()).find("<results status=\"passed\"><version>")) << text(ok.get());

    Elem bad = reply(
        "<qapi version=\"1.3\"><results status=\"failed\" errno=\"9017\" "
        "reason=\"LUN &quot;/vol/v/l&quot; &lt;not&gt; found\"/></qapi>");
    EXPECT_EQ(0, qa_results_status(bad.get()));
    EXPECT_EQ(9017, qa_results_errno(bad.get()));
    EXPECT_STREQ("LUN \"/vol/v/l\" <not> found", qa_results_reason(bad.get()));

    // A failure without an errno reads as errno 0, the same as a passed reply, so success has to
    // be judged by the status and not by the errno.
    Elem noErrno = reply("<qapi version=\"1.3\"><results status=\"failed\"/></qapi>");
    EXPECT_EQ(0, qa_results_status(noErrno.get()));
    EXPECT_EQ(0, qa_results_errno(noErrno.get()));
    EXPECT_EQ(nullptr, qa_results_reason(noErrno.get()));
}

TEST(QapiWire, MalformedRepliesBecome13114) {
    const char* bodies[] = {
        "",
        "not xml at all",
        "<qapi><results status=\"passed\">",                        // cut short
        "<other><results status=\"passed\"/></other>",              // wrong root
        "<qapi version=\"1.3\"/>",                                  // no results
        "<qapi><results/></qapi>",                                  // no status
        "<qapi><results status=\"ok\"/></qapi>",                    // unknown status
        "<qapi><results status=\"failed\" errno=\"13x\"/></qapi>",  // errno not a number
        "<!DOCTYPE qapi [<!ENTITY e \"x\">]><qapi><results status=\"passed\"><a>&e;</a>"
        "</results></qapi>",  // document type
        "<qapi><results status=\"passed\"><a>&undefined;</a></results></qapi>",
    };
    for (const char* b : bodies) {
        SCOPED_TRACE(b);
        Elem r = reply(b);
        // Unreadable input gives a made-up failed result rather than null, so callers handle it in
        // the same way as a failure reported by the server.
        ASSERT_TRUE(r);
        EXPECT_EQ(0, qa_results_status(r.get()));
        EXPECT_EQ(QA_ERRNO_MALFORMED_REPLY, qa_results_errno(r.get()));
        // Has to stop the test on null, because the next line builds a std::string from the
        // reason.
        ASSERT_NE(nullptr, qa_results_reason(r.get()));
        EXPECT_NE(std::string::npos, std::string(qa_results_reason(r.get())).find("malformed"));
    }
}

TEST(QapiWire, RawRequestTextIsParsedIntoAnElement) {
    Elem bare(qa_qapi_get_elem_from_raw_xmlinput(
        "<dataset-create>\n  <dataset-name>ds1</dataset-name>\n</dataset-create>"));
    ASSERT_TRUE(bare);
    EXPECT_EQ("<dataset-create><dataset-name>ds1</dataset-name></dataset-create>",
              text(bare.get()));

    Elem wrapped(qa_qapi_get_elem_from_raw_xmlinput("<qapi version=\"1.0\"><owm-about/></qapi>"));
    ASSERT_TRUE(wrapped);
    EXPECT_EQ("<owm-about/>", text(wrapped.get()));

    // A parsed element is an ordinary tree: it can take children and go into another tree.
    EXPECT_EQ(0, qa_child_add_int(bare.get(), "records", 5));
    EXPECT_EQ(5, qa_child_get_int(bare.get(), "records", 0));

    // Unlike reply parsing, this function answers bad input with null. An envelope with no call
    // inside counts as bad input as well.
    for (const char* t : {"", "<a>", "<qapi/>", "text", "<a></b>"}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(nullptr, qa_qapi_get_elem_from_raw_xmlinput(t));
    }
    EXPECT_EQ(nullptr, qa_qapi_get_elem_from_raw_xmlinput(nullptr));
}

// Both arguments are pasted in unescaped, and attrs follows the status value directly, so it has
// to begin with a blank, as the output of attributes() does.
std::string passedWith(const std::string& attrs, const std::string& inner) {
    return "<qapi version=\"1.3\"><results status=\"passed\"" + attrs + ">" + inner +
           "</results></qapi>";
}

// attributes(2) gives a0="1" a1="1", each with a blank before it. The names differ because XML
// forbids repeating an attribute, which would get the reply refused for another reason than the
// count.
std::string attributes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += " a" + std::to_string(i) + "=\"1\"";
    return out;
}

std::string repeat(const std::string& piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// The parser compares the attributes of one element pairwise, and every node costs some
// hundred bytes: a reply far beyond any real one is refused before it is parsed.
TEST(QapiWire, RepliesWithMoreMarkupThanAnyRealReplyAreRefused) {
    struct Case {
        const char* what;
        std::string body;
        long err;  // 0: passes
    };
    // The limit lies between 100 and 101 attributes. In the quotes case b and 99 more make exactly
    // 100, so the equals sign and double quote inside b's value must not count as another
    // attribute. The large listing holds about 900,000 elements, three per entry, and has to pass.
    const Case cases[] = {
        {"200,000 attributes on one element", passedWith(attributes(200000), ""),
         QA_ERRNO_MALFORMED_REPLY},
        {"101 attributes on one element", passedWith("", "<a" + attributes(101) + "/>"),
         QA_ERRNO_MALFORMED_REPLY},
        {"100 attributes on one element", passedWith("", "<a" + attributes(100) + "/>"), 0},
        {"quotes hide nothing", passedWith("", "<a b='x=\"y' " + attributes(99) + "/>"), 0},
        {"2,000,001 empty elements", passedWith("", repeat("<a/>", 2000001)),
         QA_ERRNO_MALFORMED_REPLY},
        {"2,000,001 comments", passedWith("", repeat("<!---->", 2000001)),
         QA_ERRNO_MALFORMED_REPLY},
        {"a large real listing",
         passedWith(
             "", "<luns>" +
                     repeat("<lun-info><path>/vol/v/l</path><size>1024</size></lun-info>", 300000) +
                     "</luns>"),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Elem r = reply(c.body);
        ASSERT_TRUE(r);
        EXPECT_EQ(c.err == 0 ? 1 : 0, qa_results_status(r.get())) << qa_results_reason(r.get());
        EXPECT_EQ(c.err, qa_results_errno(r.get()));
    }
}

TEST(QapiWire, AReplyStillBeingReadAtTheDeadlineAnswersTheTimeOut) {
    std::string body = passedWith("", repeat("<lun-info><path>/vol/v/l</path></lun-info>", 50000));
    // The deadline is over before parsing starts, so the outcome does not depend on how fast the
    // machine is.
    auto past = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    Elem late(qapi::parseReplyBody(body.data(), body.size(), past));
    EXPECT_EQ(0, qa_results_status(late.get()));
    EXPECT_EQ(QA_ERRNO_TIMED_OUT, qa_results_errno(late.get()));
    ASSERT_NE(nullptr, qa_results_reason(late.get()));
    EXPECT_NE(std::string::npos, std::string(qa_results_reason(late.get())).find("time-out"));

    // The same body passes with time to spare, which shows that the deadline alone caused the
    // failure above.
    auto ahead = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Elem inTime(qapi::parseReplyBody(body.data(), body.size(), ahead));
    EXPECT_EQ(1, qa_results_status(inTime.get())) << qa_results_reason(inTime.get());
}

// Built from the bottom up: each new parent takes the tree so far.
Elem chain(int levels) {
    // The innermost element counts as level 1 and the loop adds levels - 1 parents, so chain(3)
    // nests three elements with the leaf below them.
    qa_elem_t* top = qa_elem_new("level");
    qa_child_add_string(top, "leaf", "x");
    for (int i = 1; i < levels; ++i) {
        qa_elem_t* parent = qa_elem_new("level");
        EXPECT_EQ(0, qa_child_add(parent, top));
        top = parent;
    }
    return Elem(top);
}

// A tree built by the caller may be as deep as memory allows; walking it must not take one
// stack frame per level.
TEST(QapiWire, DeepRequestTreesAreRefusedWithoutRecursion) {
    struct Case {
        int levels;  // elements nested, the leaf below them not counted
        bool sent;
    };
    // With the leaf counted, 199 levels make a depth of 200, which is still sent, and 200 levels
    // make 201, which is refused. 50,000 levels would strain the stack if each took a frame.
    for (const Case& c : {Case{199, true}, Case{200, false}, Case{50000, false}}) {
        SCOPED_TRACE(c.levels);
        // The tree is freed at the end of each round, so releasing 50,000 nested levels is
        // exercised here as well as walking them.
        Elem tree = chain(c.levels);
        std::string body, why;
        EXPECT_EQ(c.sent, qapi::buildRequestBody(tree.get(), 1, 3, "", body, why));
        if (!c.sent) {
            EXPECT_NE(std::string::npos, why.find("deeper than 200")) << why;
        }
        // Also a valid deep branch followed by a sibling with a bad name is found.
        if (c.sent) {
            // The new child comes after the deep branch, so the walk has to climb back from the
            // bottom to the top level to find it.
            qa_child_add(tree.get(), qa_elem_new("bad name"));
            EXPECT_FALSE(qapi::buildRequestBody(tree.get(), 1, 3, "", body, why));
            EXPECT_NE(std::string::npos, why.find("not a valid XML name")) << why;
        }
    }
}

std::mutex g_traced_mu;
std::vector<std::string> g_traced;
// The hook is a plain function pointer that carries no context, hence the global list. The line is
// copied into a string, so nothing depends on how long the caller's buffer lives.
void collectTrace(const char* line) {
    std::lock_guard<std::mutex> lock(g_traced_mu);
    g_traced.push_back(line);
}

// What libxml2 says while the library uses it goes to the trace, never to standard error,
// and the handlers of other libxml2 users come back afterwards.
TEST(QapiWire, XmlLayerMessagesGoToTheTraceHook) {
    char path[] = "/tmp/qapi-stderr-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The unlinked file lives on until its descriptor is closed, so nothing stays in /tmp even if
    // the test ends early.
    unlink(path);
    qa_set_trace_hook(collectTrace);
    xmlGenericErrorFunc genericBefore = xmlGenericError;
    xmlStructuredErrorFunc structuredBefore = xmlStructuredError;
    // Text buffered earlier has to go out before the switch, or it would land in the file and
    // count as output of the parse.
    fflush(stderr);
    int saved = dup(2);
    // Redirecting descriptor 2 itself catches direct writes as well as those made through stderr.
    dup2(fd, 2);
    Elem r =
        reply("<?xml version='1.0' encoding='EBCDIC-US'?><qapi><results status='passed'/></qapi>");
    // Flushed before switching back; text still buffered would otherwise reach the real standard
    // error and leave the file looking empty.
    fflush(stderr);
    // The checks wait until standard error is back, so their own failure messages are not written
    // into the file.
    dup2(saved, 2);
    close(saved);
    qa_set_trace_hook(nullptr);
    EXPECT_EQ(QA_ERRNO_MALFORMED_REPLY, qa_results_errno(r.get()));
    // The offset of the end of the file is its size, so 0 means that nothing was written.
    EXPECT_EQ(0, lseek(fd, 0, SEEK_END)) << "nothing on standard error";
    close(fd);
    std::lock_guard<std::mutex> lock(g_traced_mu);
    // Has to stop the test when the list is empty, since front() is called on it below.
    ASSERT_FALSE(g_traced.empty());
    bool encoding = false;
    for (const auto& l : g_traced) {
        EXPECT_EQ(0u, l.find("qapi: libxml2: ")) << l;
        // Every line needs the prefix, but one line mentioning the encoding is enough.
        encoding |= l.find("encod") != std::string::npos;
    }
    EXPECT_TRUE(encoding) << g_traced.front();
    EXPECT_EQ(genericBefore, xmlGenericError);
    EXPECT_EQ(structuredBefore, xmlStructuredError);
}

}  // namespace
