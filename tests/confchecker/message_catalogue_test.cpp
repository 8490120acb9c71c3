/*
 * Writes small catalogues into a scratch directory and checks which text messageParse gives for a
 * tag. The directory is set through a static function, so it is process-wide state: the fixture
 * sets it before a test body runs and clears it afterwards, and the tests build their parsers in
 * between. Lookups that merely find no tag return kInvalidTag, whereas an unreadable or malformed
 * catalogue ends the process, which is why those cases run as death tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "confchecker/messageinfo/messageParse.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

using messageinfo::messageParse;

// By default an empty line follows the closing tag line: record("K", "v") ends in
// "</EntityRecord>\n\n". Passing "" as the last argument makes the record's own closing line the
// end of the file.
std::string record(const std::string& key, const std::string& text,
                   const std::string& after = "\n") {
    return "<EntityRecord>\n<messageTag>" + key + "</messageTag>\n<messageDescription>" + text +
           "</messageDescription>\n</EntityRecord>\n" + after;
}

class MessageCatalogue : public ::testing::Test {
  protected:
    void SetUp() override { messageParse::setMessageFilePath(dir.path()); }
    void TearDown() override { messageParse::setMessageFilePath(""); }
    std::string file(const std::string& name = "Entities.xml") { return dir / name; }

    // Being a member, it is created before SetUp and removed after TearDown, so the static path
    // does not outlive the directory.
    kvxtest::ScratchDir dir;
};

TEST_F(MessageCatalogue, FindsKeysWritesThemAndCachesWhatItFound) {
    // SECOND occurs twice and the first record in file order wins, so "shadowed" must not come
    // back.
    kvxtest::writeFile(file(), record("FIRST", "one") + record("SECOND", "two") +
                                   record("SECOND", "shadowed") + record("LAST", "end", ""));
    messageParse m("Entities.xml");
    EXPECT_EQ(m.getMessageDesc("LAST"), "end");
    // After the last record, and after a miss, the next lookup starts from the top again.
    EXPECT_EQ(m.getMessageDesc("SECOND"), "two");
    EXPECT_EQ(m.getMessageDesc("ABSENT"), messageParse::kInvalidTag);
    EXPECT_EQ(m.getMessageDesc("ABSENT"), messageParse::kInvalidTag);
    EXPECT_EQ(m.getMessageDesc("FIRST"), "one");

    // Rewritten in place, the file now says otherwise: found keys answer from the object's
    // cache, a key not looked up yet reads the new file.
    kvxtest::writeFile(file(), record("FIRST", "changed") + record("LAST", "changed too", ""));
    kvxtest::TerminalCapture capture;
    // Streaming a tag writes its text with no separator or line break, for character and string
    // arguments alike: "one" and "end" give "oneend".
    m << "FIRST" << std::string("LAST");
    EXPECT_EQ(capture.text(), "oneend");
    EXPECT_EQ(m.getMessageDesc("NEW"), messageParse::kInvalidTag);
    // The cache belongs to one object, so a new parser reads the rewritten file.
    messageParse fresh("Entities.xml");
    EXPECT_EQ(fresh.getMessageDesc("FIRST"), "changed");
}

TEST_F(MessageCatalogue, MultiLineTextKeepsInnerBreaksOnly) {
    // Only what lies between the description tags counts: "lead " and " tail" are dropped, while
    // the line breaks and the blanks around b stay.
    kvxtest::writeFile(file("Configuration.xml"),
                       "<EntityRecord>\n<messageTag>SUPPORTED_CONFIG</messageTag>\n"
                       "lead <messageDescription>a\n b \nc</messageDescription> tail\n"
                       "</EntityRecord>\n");
    messageParse m("Configuration.xml");
    EXPECT_EQ(m.getMessageDesc("SUPPORTED_CONFIG"), "a\n b \nc");
}

TEST_F(MessageCatalogue, EndsOfFileYieldTheInvalidTagText) {
    struct Case {
        const char* what;
        std::string catalogue;
    } cases[] = {
        {"empty file", ""},
        {"one empty line after the last record", record("K", "v")},
        {"blank lines between and after records", record("K", "v", "\n\n  \n") + record("L", "w")},
    };
    for (auto& c : cases) {
        kvxtest::writeFile(file(), c.catalogue);
        messageParse m("Entities.xml");
        EXPECT_EQ(m.getMessageDesc("ABSENT"), messageParse::kInvalidTag) << c.what;
    }
}

TEST_F(MessageCatalogue, WithoutADirectoryTheBareNameIsOpenedInTheWorkingDirectory) {
    // Undoes what SetUp set, leaving the parser nothing to put before the file name.
    messageParse::setMessageFilePath("");
    kvxtest::writeFile(dir / "ImportCommand.xml", record("IMPORT_COMPLETE", "done", ""));
    kvxtest::CwdGuard cwd(dir.path());
    messageParse m("ImportCommand.xml");
    EXPECT_EQ(m.getMessageDesc("IMPORT_COMPLETE"), "done");
}

// A broken catalogue stops the checker: one line on standard error naming the catalogue, exit
// status 1, and nothing of the report it was to print.
TEST_F(MessageCatalogue, BrokenCatalogueEndsTheProgramWithStatusOne) {
    struct Case {
        const char* what;
        const char* name;
        std::string catalogue;
    } cases[] = {
        {"record without its closing line", "Entities.xml",
         record("A", "a") + "<EntityRecord>\n<messageTag>B</messageTag>\n</EntityRecord>\n\n"},
        {"truncated after the text", "Entities.xml",
         record("A", "a") + "<EntityRecord>\n<messageTag>B</messageTag>\n"},
        {"text never closed", "Entities.xml",
         "<EntityRecord>\n<messageTag>B</messageTag>\n<messageDescription>open\nmore\n"},
        {"stray first line", "Entities.xml", "<?xml version=\"1.0\"?>\n" + record("B", "b")},
        {"catalogue missing", "Missing.xml", ""},
    };
    for (auto& c : cases) {
        // The last case needs the file to be absent, so nothing is written for it.
        if (std::string(c.name) != "Missing.xml") kvxtest::writeFile(file(c.name), c.catalogue);
        const std::string expected =
            "^kvxconf: the message catalogue " + file(c.name) + " [^\n]*\n$";
        // The block runs in a child process. If the parser carried on, the child would print what
        // was captured and exit with 0, so the case would fail on the status.
        EXPECT_EXIT(
            {
                kvxtest::TerminalCapture capture;
                messageParse m(c.name);
                m << "B";
                std::fputs(capture.text().c_str(), stderr);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), ::testing::ContainsRegex(expected))
            << c.what;
    }
}

}  // namespace
