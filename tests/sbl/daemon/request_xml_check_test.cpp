// The check of a request's text before the SOAP runtime parses it: a table of bodies, each fed
// whole, a byte at a time and in pieces of two, three and seven bytes and then ended, which must
// all give one verdict and the envelope version the root names; and what the check gives before
// the body has ended.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "sbl/daemon/request_xml_check.h"

namespace {

// Both limits go to each RequestXmlCheck built here, and both are inclusive: an element with 100
// attributes is Fine, and the 101st turns the verdict to TooManyAttributes.
constexpr size_t kBound = 100;
// Counted over the whole qualified name, prefix and colon included. The rows spell out lengths
// that fit this value (1014, 1015 and 1024 letters), so a new limit means new rows as well.
constexpr size_t kNameBytes = 1023;

// The root's namespace alone sets the expected version, whatever its prefix: this one gives 1,
// kV12 gives 2, and a root in neither gives 0.
const std::string kV11 = "http://schemas.xmlsoap.org/soap/envelope/";
const std::string kV12 = "http://www.w3.org/2003/05/soap-envelope";

// The body is pasted in unescaped, so a row can plant any fault in an envelope that is otherwise
// well-formed. The prefix N is declared on the root because an undeclared prefix is itself a
// fault, as the row with M shows.
std::string envelope(const std::string& ns, const std::string& body,
                     const std::string& prefix = "SOAP-ENV") {
    // The prefix sets the length of the longest name: 1014 letters and the 9 bytes of ":Envelope"
    // make 1023, just allowed, while 1015 make 1024. That second name is the root's own, so the
    // row expects version 0.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + prefix + ":Envelope xmlns:" + prefix +
           "=\"" + ns + "\" xmlns:N=\"http://localhost/Kelvane/CLI/v_1.0\"><" + prefix + ":Body>" +
           body + "</" + prefix + ":Body></" + prefix + ":Envelope>";
}

// attributes(2) gives " a0='1' a1='1'". The names must differ, since XML forbids the same
// attribute twice on an element and the verdict would then be NotWellFormed. The leading space
// lets the text follow an element name directly.
std::string attributes(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "='1'";
    return text;
}

// The text in UTF-16, little-endian, with its byte-order mark (ASCII text only).
std::string utf16le(const std::string& ascii) {
    std::string out = "\xff\xfe";
    // The braces build a string of two characters, the letter and a NUL, so "a" becomes the bytes
    // 61 00. With parentheses the letter would be taken as a count of NULs.
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

// Copied out before the check that produced it is destroyed. The version stays meaningful beside a
// refusal: a fault after the root's start tag still leaves 1 or 2.
struct Outcome {
    RequestXmlCheck::Verdict verdict;
    int version;
};

// A piece must be at least 1, or the loop would never advance over a text that is not empty. With
// end false the verdict is read as it stands in mid-body, without finish().
Outcome feedInPieces(const std::string& bytes, size_t piece, bool end = true) {
    RequestXmlCheck check(kBound, kNameBytes);
    // Ten bytes in pieces of three go in as 3, 3, 3 and 1. The loop does not stop at a refusal, so
    // the later pieces also show that the verdict holds. An empty text is never fed, and its
    // verdict comes from finish() alone.
    for (size_t at = 0; at < bytes.size(); at += piece)
        check.feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    if (end) check.finish();
    return {check.verdict(), check.envelopeVersion()};
}

TEST(RequestXmlCheck, SameVerdictWhateverThePieces) {
    using V = RequestXmlCheck;
    // These 24 bytes start at offset 176 of a 1.1 envelope, so the row that keeps the first 200
    // bytes ends right after this element, with Body and Envelope still open.
    const std::string status = "<N:DaemonStatusRequest/>";
    // Where a text has two faults, the row fixes which one wins. An attribute overrun after a
    // mismatched end tag stays NotWellFormed, and a bad byte beats a too long name only when it
    // lies inside that same tag. Literals holding a NUL pass their length (20 and 10), as the
    // string would otherwise end at the NUL.
    const struct {
        const char* what;
        std::string text;
        V::Verdict verdict;
        int version;
    } cases[] = {
        {"a 1.1 request", envelope(kV11, "<N:StatusTag><tag>x</tag></N:StatusTag>"), V::Fine, 1},
        {"a 1.2 request", envelope(kV12, "<N:StatusTag><tag>x</tag></N:StatusTag>"), V::Fine, 2},
        {"an empty element, spaces in tags, \">\" in a value and in text",
         envelope(kV11, "<N:DaemonStatusRequest /><a  b = \"1>\" >2 > 1</a >"), V::Fine, 1},
        {"a root in the default namespace", "<Envelope xmlns=\"" + kV12 + "\"><x/></Envelope>",
         V::Fine, 2},
        {"no envelope namespace", "<notsoap><x/></notsoap>", V::Fine, 0},
        {"entities, references, a comment, CDATA and an instruction",
         envelope(kV11,
                  "<!-- </x> - --><a b='&lt;&#65;&#x42;'>&amp;&gt;&quot;&apos;"
                  "<![CDATA[</b> ]] &x <c>]]><?pi </d> ?\?></a>"),
         V::Fine, 1},
        {"a UTF-8 byte-order mark and text", "\xef\xbb\xbf" + envelope(kV11, "<a>\xc3\xa9</a>"),
         V::Fine, 1},
        {"attributes at the bound", envelope(kV11, "<a" + attributes(kBound) + "/>"), V::Fine, 1},
        {"one attribute above the bound", envelope(kV11, "<a" + attributes(kBound + 1) + "/>"),
         V::TooManyAttributes, 1},
        {"a fault before attributes above the bound",
         envelope(kV11, "<x></y><a" + attributes(kBound + 1) + "/>"), V::NotWellFormed, 1},
        // A ">" in a value makes libxml2 read the tag at once when the text comes whole, not
        // when it comes in small pieces.
        {"a fault in the same tag, before a \"><\" in a value",
         envelope(kV11, std::string("<a x='1' y=\0 z=\"><b\"", 20) + attributes(kBound) + "/>"),
         V::NotWellFormed, 1},
        {"a name at the runtime's length", envelope(kV11, status, std::string(1014, 'p')), V::Fine,
         1},
        {"a name above it", envelope(kV11, status, std::string(1015, 'p')), V::NameTooLong, 0},
        {"an attribute name above it", envelope(kV11, "<a " + std::string(1024, 'b') + "='1'/>"),
         V::NameTooLong, 1},
        {"a document type", "<!DOCTYPE x>" + envelope(kV11, status), V::DocumentType, 0},
        {"a document type with entities",
         "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>" + envelope(kV11, "<a>&e;</a>"),
         V::DocumentType, 0},
        {"UTF-16 with its mark", utf16le(envelope(kV11, status)), V::UnsupportedEncoding, 0},
        {"a mismatched end tag (1.1)", envelope(kV11, "<N:JobId>x</N:Jobx>"), V::NotWellFormed, 1},
        {"a mismatched end tag (1.2)", envelope(kV12, "<N:JobId>x</N:Jobx>"), V::NotWellFormed, 2},
        {"an end tag with nothing open", "</a>", V::NotWellFormed, 0},
        {"plain text", "plain text, not XML at all", V::NotWellFormed, 0},
        {"elements crossed", envelope(kV11, "<a><b></a></b>"), V::NotWellFormed, 1},
        {"an unquoted attribute value", envelope(kV11, "<a b=1/>"), V::NotWellFormed, 1},
        {"a stray \"<\" in text", envelope(kV11, "<a>1 < 2</a>"), V::NotWellFormed, 1},
        {"a NUL", envelope(kV11, std::string("<a>x\0y</a>", 10)), V::NotWellFormed, 1},
        {"a control character", envelope(kV11, "<a>x\x01y</a>"), V::NotWellFormed, 1},
        {"invalid UTF-8", envelope(kV11, "<a>x\xc3(y</a>"), V::NotWellFormed, 1},
        {"a byte no character begins with, in a document type's name", "<!DOCTYPE y\xa2\">]><a/>",
         V::NotWellFormed, 0},
        {"the same byte after the name", "<!DOCTYPE y [ \xa2 ]><a/>", V::DocumentType, 0},
        {"a byte that is no UTF-8 last", "<a/>\xa2", V::NotWellFormed, 0},
        {"a character cut by the end", "<a/>\xe2\x82", V::NotWellFormed, 0},
        {"a bad byte after a tag that is too long", "<" + std::string(1024, 'a') + "/>\xa2",
         V::NameTooLong, 0},
        {"a bad byte inside a tag whose name is too long",
         "<" + std::string(1024, 'a') + " b='1' \xa2/>", V::NotWellFormed, 0},
        {"an overlong form", envelope(kV11, "<a>\xc0\xaf</a>"), V::NotWellFormed, 1},
        {"a surrogate", envelope(kV11, "<a>\xed\xa0\x80</a>"), V::NotWellFormed, 1},
        {"above U+10FFFF", envelope(kV11, "<a>\xf4\x90\x80\x80</a>"), V::NotWellFormed, 1},
        {"characters of two, three and four bytes",
         envelope(kV11, "<a>\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80</a>"), V::Fine, 1},
        // The runtime reads UTF-8 whatever the declaration says.
        {"declared Latin-1, with a Latin-1 letter",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\xe9</a>", V::NotWellFormed, 0},
        {"declared Latin-1, in ASCII", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
         V::Fine, 0},
        {"&#0;", envelope(kV11, "<a>&#0;</a>"), V::NotWellFormed, 1},
        {"an undefined entity", envelope(kV11, "<a>&nbsp;</a>"), V::NotWellFormed, 1},
        {"\"--\" in a comment", envelope(kV11, "<!-- a -- b -->"), V::NotWellFormed, 1},
        {"text after the envelope", envelope(kV11, status) + "x", V::NotWellFormed, 1},
        {"an element after the envelope", envelope(kV11, status) + "<b/>", V::NotWellFormed, 1},
        {"an XML declaration in the middle", envelope(kV11, "<?xml version=\"1.0\"?>"),
         V::NotWellFormed, 1},
        {"an undeclared prefix", envelope(kV11, "<M:DaemonStatusRequest/>"), V::NotWellFormed, 1},
        {"an attribute twice through two prefixes",
         envelope(kV11, "<a xmlns:p='urn:x' xmlns:q='urn:x' p:b='1' q:b='2'/>"), V::NotWellFormed,
         1},
        {"the root never closed", envelope(kV11, status).substr(0, 200), V::NotWellFormed, 1},
        {"cut inside a tag", envelope(kV11, "<N:DaemonStatusRequest"), V::NotWellFormed, 1},
        {"an unterminated comment", envelope(kV11, status) + "<!-- x", V::NotWellFormed, 1},
        {"an unterminated CDATA section", envelope(kV11, "<a><![CDATA[x</a>"), V::NotWellFormed, 1},
        {"an unterminated instruction", envelope(kV11, status) + "<?pi x", V::NotWellFormed, 1},
        {"a raw \"&\"", envelope(kV11, "<a>x & y</a>"), V::NotWellFormed, 1},
        {"nothing", "", V::NotWellFormed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The first size is the whole text in one call, raised to 1 for the empty row. Small
        // pieces split multi-byte characters, names and markers such as "]]>" between calls.
        for (size_t piece :
             {std::max(c.text.size(), size_t(1)), size_t(1), size_t(2), size_t(3), size_t(7)}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            Outcome got = feedInPieces(c.text, piece);
            EXPECT_EQ(got.verdict, c.verdict);
            EXPECT_EQ(got.version, c.version);
        }
    }
}

// Before the body has ended, a well-formed start is no fault, and a fault in the text is one at
// once: the check does not wait for the end to refuse.
TEST(RequestXmlCheck, FaultsAreGivenAsTheyArrive) {
    // The cut at 150 falls inside the value of xmlns:N on the root, which runs from offset 125 to
    // 159, so even the root's start tag is incomplete.
    const std::string start = envelope(kV11, "<N:DaemonStatusRequest/>").substr(0, 150);
    EXPECT_EQ(feedInPieces(start, 7, false).verdict, RequestXmlCheck::Fine);
    // Because the start ends within a quoted value, the fault is the "<" there, which XML does not
    // allow in an attribute value; no end tag is matched at all.
    EXPECT_EQ(feedInPieces(start + "</wrong>", 7, false).verdict, RequestXmlCheck::NotWellFormed);
    EXPECT_EQ(feedInPieces("<!DOCTYPE x [<!ENTITY e 'x'>]><x>", 1, false).verdict,
              RequestXmlCheck::DocumentType);
    // Thousands of attributes are refused at the first above the bound: the element is never
    // read whole.
    EXPECT_EQ(feedInPieces("<a" + attributes(50000), 4096, false).verdict,
              RequestXmlCheck::TooManyAttributes);
}

// A verdict stays: the text after a refusal changes nothing, and the words name the fault and
// the limit or encoding it was refused for.
TEST(RequestXmlCheck, ARefusalStaysAndNamesItsCause) {
    RequestXmlCheck check(kBound, kNameBytes);
    const std::string bad = envelope(kV11, "<a></b>");
    EXPECT_EQ(check.feed(bad.data(), bad.size()), RequestXmlCheck::NotWellFormed);
    const std::string good = envelope(kV11, "<a/>");
    // This text alone would be accepted, as the last row below shows, so the refusal can only come
    // from the earlier feed to the same object.
    EXPECT_EQ(check.feed(good.data(), good.size()), RequestXmlCheck::NotWellFormed);
    EXPECT_EQ(check.finish(), RequestXmlCheck::NotWellFormed);
    EXPECT_STREQ(check.words(), "The request is not well-formed XML");
    // The parser's error and line must also survive the second feed and finish(). The line is 1
    // because the text holds no line break.
    EXPECT_NE(check.parserError(), 0);
    EXPECT_EQ(check.parserLine(), 1);

    const struct {
        std::string text;
        const char* words;
    } cases[] = {
        {envelope(kV11, "<a" + attributes(kBound + 1) + "/>"),
         "Too many attributes on one element"},
        {envelope(kV11, "<" + std::string(1024, 'a') + "/>"),
         "A name in the request is longer than 1023 bytes, the longest the daemon reads"},
        {"<!DOCTYPE x>" + good, "A SOAP request must not declare a document type"},
        {utf16le(good), "The request is in UTF-16; the daemon reads requests in UTF-8 only"},
        {good, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // A new check for each row, since a refusal would carry over to the next. Accepted text
        // must leave the words empty, not null.
        RequestXmlCheck one(kBound, kNameBytes);
        one.feed(c.text.data(), c.text.size());
        one.finish();
        EXPECT_STREQ(one.words(), c.words);
    }
}

}  // namespace
