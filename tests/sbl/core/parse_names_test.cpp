// Storage name forms: their name type and every numbered component.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include <libxml/parser.h>

#include "sbl/core/ParseNames.h"
#include "tests/sbl/trace_everything.h"

namespace {

// getComponent returns this status in two situations: the name has no valid form at all, or its
// form lacks the component asked for.
constexpr int kInvalidName = 224010;
constexpr const char* X = nullptr;  // the component does not exist: 224010

// One row of the table: a name, the type getNameType must give it, and its components, indexed by
// the number passed to getComponent. Type 0 means the name is refused. An empty initialiser leaves
// all twelve entries null, so such a row expects every component to fail.
struct NameForm {
    const char* name;
    int type;
    const char* component[12];
};

// clang-format off
const NameForm kForms[] = {
    // name                       type   0       1          2                     3       4       5            6                 7      8       9       10         11
    {"sys1:/vol/vol1",            6, {"sys1", X,        "/vol/vol1",          "vol1", "vol1", "/vol/vol1", "sys1:/vol/vol1", X,     X,      X,      X,         X}},
    {"sys1:/vol/vol1/lun1",       2, {"sys1", X,        "/vol/vol1/lun1",     "lun1", "vol1", "/vol/vol1", "sys1:/vol/vol1", "lun1","lun1", "lun1", "lun1",    "/vol/vol1"}},
    {"sys1:/vol/vol1/qt1/lun1",   2, {"sys1", X,        "/vol/vol1/qt1/lun1", "lun1", "vol1", "/vol/vol1", "sys1:/vol/vol1", "qt1", "lun1", "lun1", "qt1/lun1","/vol/vol1/qt1"}},
    {"sys1:/vol/vol1/a/b/c",      1, {"sys1", X,        "/vol/vol1/a/b/c",    "c",    "vol1", "/vol/vol1", "sys1:/vol/vol1", "a",   "c",    "c",    "a/b/c",   "/vol/vol1/a/b"}},
    {"sys1:/vol/vol1:snap1",      9, {"sys1", "snap1",  "/vol/vol1",          "vol1", "vol1", "/vol/vol1", "sys1:/vol/vol1", X,     X,      X,      X,         X}},
    {"sys1:/vol/vol1:snap1:x",    9, {"sys1", "snap1:x","/vol/vol1",          "vol1", "vol1", "/vol/vol1", "sys1:/vol/vol1", X,     X,      X,      X,         X}},
    {"/vol/vol1:snap1",          10, {X,      "snap1",  "/vol/vol1",          "vol1", "vol1", "/vol/vol1", X,                X,     X,      X,      X,         X}},
    {"vol/vol1:snap1",           10, {X,      "snap1",  "vol/vol1",           "vol1", "vol1", "/vol/vol1", X,                X,     X,      X,      X,         X}},
    {"vol1",                     12, {X,      "vol1",   "vol1",               "vol1", X,      X,           X,                X,     X,      X,      X,         X}},
    {"/vol1",                    12, {X,      "vol1",   "/vol1",              "vol1", X,      X,           X,                X,     X,      X,      X,         X}},
    {"vol1/",                    12, {X,      "vol1",   "vol1/",              "vol1", X,      X,           X,                X,     X,      X,      X,         X}},
    {"/vol/vol1",                 7, {X,      X,        "/vol/vol1",          "vol1", "vol1", "/vol/vol1", X,                X,     X,      X,      X,         X}},
    {"/vol//vol1/",               7, {X,      X,        "/vol//vol1/",        "vol1", "vol1", "/vol/vol1", X,                X,     X,      X,      X,         X}},
    {"vol1/lun1",                14, {X,      X,        "vol1/lun1",          "lun1", "lun1", "/vol1/lun1",X,                X,     X,      X,      X,         X}},
    {"/vol/vol1/lun1",           13, {X,      X,        "/vol/vol1/lun1",     "lun1", "vol1", "/vol/vol1", X,                "lun1","lun1", "lun1", "lun1",    "/vol/vol1"}},
    {"/a/b/c",                   13, {X,      X,        "/a/b/c",             "c",    "b",    "/a/b",      X,                "c",   "c",    "c",    "c",       "/a/b"}},
    {"/vol/vol1/qt1/lun1",        4, {X,      X,        "/vol/vol1/qt1/lun1", "lun1", "vol1", "/vol/vol1", X,                "qt1", "lun1", "lun1", "qt1/lun1","/vol/vol1/qt1"}},
    {"/vol/v/a/b/c",              3, {X,      X,        "/vol/v/a/b/c",       "c",    "v",    "/vol/v",    X,                "a",   "c",    "c",    "a/b/c",   "/vol/v/a/b"}},
    // Not storage names: every component fails.
    {"sys1:/vol/vol1/qt1:snap1",  0, {}},  // a snapshot needs a two-token path
    {"sys1:/vol/vol1/:snap1",     0, {}},  // the path ends with "/"
    {"sys1:/vol/vol1:a/b",        0, {}},  // a snapshot name holds no "/"
    {"sys1:vol/vol1/lun1",        0, {}},  // three tokens without a leading "/"
    {"vol1:snap1",                0, {}},  // one-token path with a snapshot
    {"sys1:vol1",                 0, {}},  // read as path sys1 with snapshot vol1
    {"vol/vol1/lun1",             0, {}},  // three tokens without a leading "/"
    {":/vol/vol1",                0, {}},  // begins with ":"
    {"sys1::snap1",               0, {}},  // holds "::"
    {"fe80::1:/vol/vol1",         0, {}},  // so does an IPv6 address
    {"",                          0, {}},
};
// clang-format on

TEST(ParseNamesTest, NameFormsClassifyAndSplitIntoComponents) {
    TraceEverything traces;
    for (const NameForm& form : kForms) {
        SCOPED_TRACE(std::string("name \"") + form.name + "\"");
        // Two rows show how the numbers depend on depth. "sys1:/vol/vol1/qt1/lun1" has component 7
        // "qt1", 10 "qt1/lun1" and 11 "/vol/vol1/qt1". Without the qtree, 7 and 10 are both "lun1"
        // and 11 falls back to "/vol/vol1". Both names have type 2.
        EXPECT_EQ(ParseNames::getNameType(form.name), form.type);
        for (unsigned int n = 0; n < 12; ++n) {
            SCOPED_TRACE("component " + std::to_string(n));
            // The pointer starts at a non-null dummy, so a null afterwards proves that
            // getComponent cleared it on failure. Starting from null would hide a call that leaves
            // the out parameter untouched.
            char* text = reinterpret_cast<char*>(1);
            int ret = ParseNames::getComponent(form.name, &text, n);
            if (form.component[n]) {
                EXPECT_EQ(ret, 0);
                // A null text has to end the test here, before the string comparison.
                ASSERT_NE(text, nullptr);
                EXPECT_STREQ(text, form.component[n]);
            } else {
                EXPECT_EQ(ret, kInvalidName);
                EXPECT_EQ(text, nullptr);
            }
            // The text belongs to the caller and comes from malloc. After a failure the pointer is
            // null, which free accepts; a dummy left in place would crash here.
            free(text);
        }
        // Numbers above 11 name no component: success without a text.
        char* text = reinterpret_cast<char*>(1);
        // The name is judged before the number: "vol1" with 12 succeeds without a text, while
        // "vol1:snap1", whose type is 0, still gives 224010.
        EXPECT_EQ(ParseNames::getComponent(form.name, &text, 12), form.type ? 0 : kInvalidName);
        EXPECT_EQ(text, nullptr);
    }
}

// The splitters over string objects, with the forms their callers hand them.
TEST(ParseNamesTest, StringSplittersAndComposers) {
    TraceEverything traces;
    std::string a, b, c, d;
    // An IPv6 address holds colons of its own, so the split must fall at the colon after the
    // address, not at the first one. getNameType refuses this same text, so callers with such
    // addresses depend on this splitter.
    EXPECT_EQ(ParseNames::parseFilerName("fe80::1:/vol/vol1", a, b), 0);
    // Joining the parts with "|" checks them in one comparison and also shows an empty part, or
    // one cut at the wrong place.
    EXPECT_EQ(a + "|" + b, "fe80::1|/vol/vol1");
    EXPECT_EQ(ParseNames::parseFilerName("fe80::1:viaRPC.x", a, b), 0);
    EXPECT_EQ(a + "|" + b, "fe80::1|viaRPC.x");
    EXPECT_EQ(ParseNames::parseFilerName("sys1:igroup1", a, b), 0);
    EXPECT_EQ(a + "|" + b, "sys1|igroup1");
    // Without a colon there is no storage system to split off, and the splitters report that with
    // 10, not with the 224010 of getComponent.
    EXPECT_EQ(ParseNames::parseFilerName("vol1", a, b), 10);

    // The cut comes after the volume: the first part keeps its "/vol/" prefix, and the second
    // holds everything below it, qtree included, without a leading "/".
    EXPECT_EQ(ParseNames::parseLunName("/vol/vol1/qt1/lun1", a, b), 0);
    EXPECT_EQ(a + "|" + b, "/vol/vol1|qt1/lun1");
    EXPECT_EQ(ParseNames::parseLunName("/vol/vol1", a, b), 10);
    EXPECT_EQ(ParseNames::parseLunName("/vol/vol1/", a, b), 10);  // nothing below the volume

    // The third part is whatever lies between the volume and the last token, however deep. It is
    // empty when the LUN sits directly in the volume, which still counts as success.
    EXPECT_EQ(ParseNames::splitLunPath("sys1:/vol/vol1/a/b/lun1", a, b, c, d), 0);
    EXPECT_EQ(a + "|" + b + "|" + c + "|" + d, "sys1|vol1|a/b|lun1");
    EXPECT_EQ(ParseNames::splitLunPath("sys1:/vol/vol1/lun1", a, b, c, d), 0);
    EXPECT_EQ(a + "|" + b + "|" + c + "|" + d, "sys1|vol1||lun1");
    EXPECT_EQ(ParseNames::splitLunPath("sys1:/vol/vol1", a, b, c, d), 10);
    EXPECT_EQ(ParseNames::splitLunPath("sys1:/vol/vol1/", a, b, c, d), 10);  // no LUN name
    // Unlike splitLunPath, this one keeps the volume as a path and leaves everything below it in
    // one piece.
    EXPECT_EQ(ParseNames::splitFilerRelativePath("sys1:/vol/vol1/qt1/lun1", a, b, c), 0);
    EXPECT_EQ(a + "|" + b + "|" + c, "sys1|/vol/vol1|qt1/lun1");
    EXPECT_EQ(ParseNames::splitFilerRelativePath("sys1:/vol/vol1", a, b, c), 10);
    EXPECT_EQ(ParseNames::splitFilerVolume("sys1:/vol/vol1", a, b), 0);
    EXPECT_EQ(a + "|" + b, "sys1|vol1");
    // A path of a single token names no volume here, so it is refused.
    EXPECT_EQ(ParseNames::splitFilerVolume("sys1:/v", a, b), 10);

    EXPECT_EQ(ParseNames::parseSnapshotName("sys1:/vol/vol1:snap1", a, b, c), 0);
    EXPECT_EQ(a + "|" + b + "|" + c, "sys1|/vol/vol1|snap1");
    EXPECT_EQ(ParseNames::parseSnapshotName("sys1:/vol/vol1", a, b, c), 10);
    // The status only says whether the name could be judged; the answer is in the flag. It starts
    // false, is set to true and then back to false, so both calls are seen to write it.
    bool isShort = false;
    EXPECT_EQ(ParseNames::isShortSnapshotName("snap1", isShort), 0);
    EXPECT_TRUE(isShort);
    EXPECT_EQ(ParseNames::isShortSnapshotName("sys1:/vol/vol1:snap1", isShort), 0);
    EXPECT_FALSE(isShort);

    EXPECT_EQ(ParseNames::getQtreeNameOfPath("sys1:/vol/vol1/qt1/lun1"), "qt1");
    // With one token below the volume, that token is the LUN, so the qtree is empty.
    EXPECT_EQ(ParseNames::getQtreeNameOfPath("sys1:/vol/vol1/lun1"), "");
    // A qtree that shares its LUN's name is still a qtree.
    EXPECT_EQ(ParseNames::getQtreeNameOfPath("sys1:/vol/vol1/x/x"), "x");
    // Takes the first token below the volume, whichever kind it is. A bare volume is no error
    // here: it gives status 0 and an empty name, where parseLunName returns 10.
    for (const auto& [path, name] :
         {std::pair{"sys1:/vol/vol1/qt1/lun1", "qt1"}, std::pair{"sys1:/vol/vol1/lun1", "lun1"},
          std::pair{"sys1:/vol/vol1", ""}}) {
        EXPECT_EQ(ParseNames::getQtreeOrLunName(path, a), 0) << path;
        // The string is reused between rounds, so the last round also shows that "lun1" from the
        // round before is cleared.
        EXPECT_EQ(a, name) << path;
    }
    // The snapshot directory goes in directly after the volume, and the rest of the path follows
    // unchanged.
    EXPECT_EQ(ParseNames::getFilePathInSnapshot("/vol/vol1/dir1/file1", "snap1", a), 0);
    EXPECT_EQ(a, "/vol/vol1/.snapshot/snap1/dir1/file1");

    // A bare volume name and a full "/vol/" path give the same long name. Anything with a further
    // token, such as "vol1/lun1", gives null. The result is the caller's to free.
    char* text = ParseNames::makeLongVolumeName("sys1", "vol1");
    EXPECT_STREQ(text, "sys1:/vol/vol1");
    free(text);
    text = ParseNames::makeLongVolumeName("sys1", "/vol/vol1");
    EXPECT_STREQ(text, "sys1:/vol/vol1");
    free(text);
    EXPECT_EQ(ParseNames::makeLongVolumeName("sys1", "vol1/lun1"), nullptr);
    text = ParseNames::joinPath("vol1", "qt1", "snap1");
    EXPECT_STREQ(text, "vol1/qt1:snap1");
    free(text);
    // An empty middle part drops its "/" as well, so no "vol1/:snap1" arises.
    text = ParseNames::joinPath("vol1", "", "snap1");
    EXPECT_STREQ(text, "vol1:snap1");
    free(text);
    text = nullptr;
    EXPECT_EQ(ParseNames::makeSnapshotName("vol1:snap1", &text), 0);  // no "/": taken whole
    EXPECT_STREQ(text, "vol1:snap1");
    free(text);

    std::set<std::string> renamed;
    ParseNames::replaceFilerNames({"sys1:/vol/vol1", "sys2:/vol/vol1", "vol1"}, "sys9", renamed);
    // Three names become two. The first two differ only in the storage system, so they coincide
    // after the replacement and the set keeps one. "vol1" has no colon and is taken as a system
    // name with nothing after it, which leaves "sys9:".
    EXPECT_EQ(renamed, (std::set<std::string>{"sys9:/vol/vol1", "sys9:"}));
}

}  // namespace

// A text the client lets through must be one a request can carry: libxml2 reads the byte in
// a document's text (as the daemon does) exactly when the check finds nothing in it.
TEST(ParseNamesTest, UnsendableCharactersAreThoseXmlCannotCarry) {
    // The range ends before 0x80 because a lone byte from there on is not valid UTF-8; such
    // characters are covered below as complete sequences.
    for (int byte = 1; byte < 0x80; ++byte) {
        SCOPED_TRACE(byte);
        const std::string name = std::string("a") + static_cast<char>(byte) + "b";
        std::string escaped = name;
        // These two are markup when written raw and would break the document although XML can
        // carry them. As a reference, "<" becomes "a&#60;b", so a parse failure always means the
        // character itself is not allowed.
        if (byte == '<' || byte == '&') escaped = std::string("a&#") + std::to_string(byte) + ";b";
        const std::string document = "<n>" + escaped + "</n>";
        // Without a recovery option the parser returns null for a document that is not well
        // formed, and that null is the whole verdict. The flags only keep it quiet and off the
        // network.
        xmlDocPtr doc =
            xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        const bool carried = doc != nullptr;
        xmlFreeDoc(doc);
        // Byte 0x01 fails to parse and must be reported; tab, line feed and carriage return parse
        // and must pass, so a plain control-character test would not do.
        EXPECT_EQ(ParseNames::hasUnsendableCharacter(name), !carried);
    }
    EXPECT_FALSE(ParseNames::hasUnsendableCharacter("/mnt/d\xc3\xa4t\xc3\xa4 1"));
    // One "?" stands in for the unsendable byte, so the text can be shown in a message with its
    // length unchanged.
    EXPECT_EQ(ParseNames::printable("cc\x01lun"), "cc?lun");
}
