// The check of a request's text before the SOAP runtime parses it: a table of texts, each fed
// whole, a byte at a time and in pieces of seven bytes, which must all give one verdict and the
// envelope version the root declares.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "sbl/daemon/request_xml_check.h"

namespace {

constexpr size_t kBound = 100;

const std::string kV11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kV12 = "http://www.w3.org/2003/05/soap-envelope";

std::string envelope(const std::string& ns, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + ns +
           "\" xmlns:N=\"http://localhost/Kelvane/CLI/v_1.0\"><SOAP-ENV:Body>" + body +
           "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

std::string attributes(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='1'";
    return text;
}

struct Outcome {
    RequestXmlCheck::Verdict verdict;
    int version;
};

Outcome feedInPieces(const std::string& bytes, size_t piece) {
    RequestXmlCheck check(kBound);
    RequestXmlCheck::Verdict verdict = RequestXmlCheck::Fine;
    for (size_t at = 0; at < bytes.size(); at += piece)
        verdict = check.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    return {verdict, check.envelopeVersion()};
}

TEST(RequestXmlCheck, SameVerdictWhateverThePieces) {
    using V = RequestXmlCheck;
    const struct {
        const char* what;
        std::string text;
        V::Verdict verdict;
        int version;
    } cases[] = {
        {"a 1.1 request", envelope(kV11, "<N:StatusTag><tag>x</tag></N:StatusTag>"), V::Fine, 1},
        {"a 1.2 request", envelope(kV12, "<N:StatusTag><tag>x</tag></N:StatusTag>"), V::Fine, 2},
        {"an empty element, spaces in tags",
         envelope(kV11, "<N:DaemonStatusRequest /><a  b = \"1\" ></a >"), V::Fine, 1},
        {"a root in the default namespace", "<Envelope xmlns=\"" + kV12 + "\"><x/></Envelope>",
         V::Fine, 2},
        {"no envelope namespace", "<notsoap><x/></notsoap>", V::Fine, 0},
        {"plain text", "plain text, not XML at all", V::Fine, 0},
        {"markup in comments, sections, instructions and a declaration",
         "<!DOCTYPE x [<!ENTITY e \"</y>\">]><!-- </x> -- -->" +
             envelope(kV11, "<a><![CDATA[</b> ]] <c>]]><?pi </d> ?\?></a>"),
         V::Fine, 1},
        {"attributes at the bound", envelope(kV11, "<a" + attributes(kBound) + "/>"), V::Fine, 1},
        {"one attribute above the bound", envelope(kV11, "<a" + attributes(kBound + 1) + "/>"),
         V::TooManyAttributes, 1},
        {"a mismatched end tag (1.1)", envelope(kV11, "<N:JobId>x</N:Jobx>"), V::NotWellFormed, 1},
        {"a mismatched end tag (1.2)", envelope(kV12, "<N:JobId>x</N:Jobx>"), V::NotWellFormed, 2},
        {"the envelope closed by another name",
         "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + kV11 + "\"><SOAP-ENV:Body/></SOAP-ENV:Envelopx>",
         V::NotWellFormed, 1},
        {"an end tag with nothing open", "</a>", V::NotWellFormed, 0},
        {"elements crossed", envelope(kV11, "<a><b></a></b>"), V::NotWellFormed, 1},
        {"an unquoted attribute value", envelope(kV11, "<a b=1/>"), V::NotWellFormed, 1},
        {"an attribute without a value", envelope(kV11, "<a b/>"), V::NotWellFormed, 1},
        {"a \"<\" in an attribute value", envelope(kV11, "<a b=\"<\"/>"), V::NotWellFormed, 1},
        {"a stray \"<\" in text", envelope(kV11, "<a>1 < 2</a>"), V::NotWellFormed, 1},
        {"a tag that is not closed", envelope(kV11, "<a <b/>"), V::NotWellFormed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (size_t piece : {c.text.size(), size_t(1), size_t(7)}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            Outcome got = feedInPieces(c.text, piece);
            EXPECT_EQ(got.verdict, c.verdict);
            EXPECT_EQ(got.version, c.version);
        }
    }
}

// Text after the root element has closed starts a document of its own (what follows a
// request on a kept connection, when the runtime hands it on with the request's last piece).
TEST(RequestXmlCheck, TextAfterTheRootStartsAnotherDocument) {
    const std::string two =
        envelope(kV11, "<a/>") + "\r\nPOST / HTTP/1.1\r\nHost: x\r\n\r\n" + envelope(kV12, "<b/>");
    for (size_t piece : {two.size(), size_t(1), size_t(7)}) {
        Outcome got = feedInPieces(two, piece);
        EXPECT_EQ(got.verdict, RequestXmlCheck::Fine);
        EXPECT_EQ(got.version, 2);
    }
}

// A verdict stays: the text after a refusal changes nothing, and the words name the fault.
TEST(RequestXmlCheck, ARefusalStays) {
    RequestXmlCheck check(kBound);
    const std::string bad = envelope(kV11, "<a></b>");
    EXPECT_EQ(check.feed(bad.data(), bad.size()), RequestXmlCheck::NotWellFormed);
    const std::string good = envelope(kV11, "<a/>");
    EXPECT_EQ(check.feed(good.data(), good.size()), RequestXmlCheck::NotWellFormed);
    EXPECT_STREQ(RequestXmlCheck::text(RequestXmlCheck::NotWellFormed),
                 "The request is not well-formed XML");
    EXPECT_STREQ(RequestXmlCheck::text(RequestXmlCheck::TooManyAttributes),
                 "Too many attributes on one element");
}

}  // namespace
