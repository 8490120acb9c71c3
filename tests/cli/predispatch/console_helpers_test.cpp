// The wizard console helpers: the text checks and parsers, and the three prompt styles fed
// through standard input.
#include "cli/predispatch/console_helpers.h"

#include <gtest/gtest.h>

#include "tests/cli/dataclient/service_double.h"

namespace {

// Trim changes its argument and also returns the result, so both are checked. It strips spaces,
// tabs and newlines, but a carriage return stays.
TEST(ConsoleHelpers, TrimAndNameChecks) {
    struct {
        std::string in, out;
    } trims[] = {{" \t name \n", "name"}, {"\r", "\r"}, {" \t\n ", ""}, {"a b", "a b"}};
    for (auto& c : trims) {
        std::string text = c.in;
        EXPECT_EQ(Trim(text), c.out);
        EXPECT_EQ(text, c.out);
    }
    EXPECT_EQ(IsValidName("vol_1.{a}"), 1);
    EXPECT_EQ(IsValidName("vol 1"), 0);
    // The empty string splits the two checks: it is no valid name, yet it contains no blank.
    EXPECT_EQ(IsValidName(""), 0);
    EXPECT_EQ(HasNoBlank(""), 1);
    EXPECT_EQ(HasNoBlank("a\tb"), 0);
}

TEST(ConsoleHelpers, IpAddresses) {
    struct {
        const char* text;
        int expected;
    } cases[] = {{"10.1.2.3", 1},        {"0.1.2.3", 0},   {"1.2.3", 0},   {"1..2.3", 0},
                 {"255.255.255.255", 0}, {"1.2.3.256", 0}, {"a.b.c.d", 0}, {"1.2.3.4.5", 0}};
    for (auto& c : cases) EXPECT_EQ(IsIpAddress(c.text), c.expected) << c.text;
}

// Without a unit the number counts as megabytes: "10" gives 10 * 1048576 = 10485760, the same as
// "10m". Units work in either case and fractions are allowed. Empty text is valid and means 0
// bytes, while an explicit zero, a negative or an overflowing number is refused.
TEST(ConsoleHelpers, ParseSize) {
    struct {
        const char* text;
        int valid;
        double bytes;
    } cases[] = {
        {"10m", 1, 10485760.0},
        {"10", 1, 10485760.0},
        {"1.5g", 1, 1.5 * 1073741824.0},
        {"2K", 1, 2048.0},
        {"1t", 1, 1099511627776.0},
        {"", 1, 0},
        {"5", 0, 0},
        {"10x", 0, 0},
        {"-1m", 0, 0},
        {"0m", 0, 0},
        {"1e999m", 0, 0},
        {"m", 0, 0},
    };
    for (auto& c : cases) {
        double bytes = -1;
        EXPECT_EQ(ParseSize(c.text, bytes), c.valid) << c.text;
        // For refused texts the result is not compared, so the 0 in those rows says nothing about
        // what ParseSize leaves behind.
        if (c.valid) {
            EXPECT_DOUBLE_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(ConsoleHelpers, SplittersAndPaths) {
    std::string snapshot = "-", system = "-", volume = "-";
    // Success is 0 here but 1 for SplitAtSlash below, so the two results must not be tested alike.
    // The volume loses its /vol/ prefix and the blanks around the snapshot name go.
    EXPECT_EQ(SplitSnapshotName("filer1:/vol/vol1: snap1 ", snapshot, system, volume), 0);
    EXPECT_EQ(system, "filer1");
    EXPECT_EQ(volume, "vol1");
    EXPECT_EQ(snapshot, "snap1");
    snapshot = system = volume = "-";
    EXPECT_EQ(SplitSnapshotName("filer1:/vol/vol1", snapshot, system, volume), 1);
    // On failure all three outputs keep the "-" they had before the call.
    EXPECT_EQ(system + volume + snapshot, "---");

    std::string first, second;
    EXPECT_EQ(SplitAtSlash("dg1/hv1", first, second), 1);
    EXPECT_EQ(first + "|" + second, "dg1|hv1");
    // Both sides of the slash must be present: a leading slash leaves the first one empty, and the
    // split is refused.
    EXPECT_EQ(SplitAtSlash("/dg1", first, second), 0);
    EXPECT_EQ(SplitAtSlash("dg1", first, second), 0);

    // With a set name the dsk part is dropped, giving setA/d10; without one it stays, giving
    // dsk/d10. A path of neither family is left unchanged.
    struct {
        std::string in, out;
    } paths[] = {{"/dev/md/setA/dsk/d10", "setA/d10"},
                 {"/dev/md/dsk/d10", "dsk/d10"},
                 {"/dev/md/d10", "d10"},
                 {"/dev/vx/dsk/dg1/vol1", "dg1/vol1"},
                 {"/dev/x", "/dev/x"}};
    for (auto& c : paths) {
        std::string path = c.in;
        MetaDevicePathToName(path);
        EXPECT_EQ(path, c.out) << c.in;
    }

    std::string list = "  b , a,, a ,  ";
    std::set<std::string> names;
    SplitCommaList(list, names);
    // Blanks around the entries are trimmed, empty entries are skipped, and the set merges the
    // repeated a.
    EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
    std::string blank = " \t ";
    names.clear();
    SplitCommaList(blank, names);
    EXPECT_TRUE(names.empty());

    std::string vol = "/vol/vol1";
    StripVolPrefix(vol);
    EXPECT_EQ(vol, "vol1");
}

// Words match in any letter case. An empty word selects 3, the same code as lun, while an unknown
// word such as "volume" leaves the code at its starting value, here 7.
TEST(ConsoleHelpers, EntityWords) {
    struct {
        const char* word;
        int start, expected;
    } cases[] = {{"Disk Group", -1, 2}, {"", -1, 3},   {"volume", 7, 7},
                 {"LVOL", -1, 1},       {"fs", -1, 0}, {"lun", -1, 3}};
    for (auto& c : cases) {
        int code = c.start;
        EntityTypeFromWord(c.word, code);
        EXPECT_EQ(code, c.expected) << c.word;
    }
    EXPECT_STREQ(YesNoText(true), "yes");
    EXPECT_STREQ(YesNoText(false), "no");
}

TEST(ConsoleHelpers, PromptStyles) {
    std::string answer;
    // The empty line brings the prompt again. The question mark prints the help, and the next line
    // is read without a new prompt, hence two prompts and then HELP.
    cstest::Outcome o = cstest::capturedWithInput(
        "\n?\n  data \n", [&] { return PromptAnswer("Name: ", answer, true, "HELP", false); });
    EXPECT_EQ(answer, "data");
    EXPECT_EQ(o.out, "Name: Name: HELP");

    // With no help text to show, a question mark is an ordinary answer.
    o = cstest::capturedWithInput("?\n",
                                  [&] { return PromptAnswer("Q: ", answer, true, "", false); });
    EXPECT_EQ(answer, "?");

    // The question mark is itself a choice, so it prints the help and is also returned. Other
    // answers match in any letter case but come back as typed, and an empty line gives the
    // default.
    const char* const choices[] = {"connect", "restore", "disconnect", "?"};
    struct {
        const char* input;
        const char* answer;
        const char* out;
    } selections[] = {
        {"?\n", "?", "P: H\n"},
        {"RESTORE\n", "RESTORE", "P: "},
        {"\n", "connect", "P: "},
        {"x\nrestore\n", "restore", "P: Enter a valid selection.\nP: "},
    };
    for (auto& c : selections) {
        o = cstest::capturedWithInput(
            c.input, [&] { return PromptSelection("P: ", "H", choices, 4, answer, "connect"); });
        EXPECT_EQ(answer, c.answer) << c.input;
        EXPECT_EQ(o.out, c.out) << c.input;
    }

    // The starting value is the default that an empty line accepts. Only the single letter counts:
    // "yes" is refused and asked again.
    struct {
        const char* input;
        bool start, value;
        const char* out;
    } yesNo[] = {
        {"Y\n", false, true, "Ok? "},
        {"\n", true, true, "Ok? "},
        {"yes\nn\n", true, false,
         "Ok? \nEnter a valid selection. Enter 'y' or 'n' based on your preference.\nOk? "},
        {"?\nn\n", true, false, "Ok? H\nOk? "},
    };
    for (auto& c : yesNo) {
        bool value = c.start;
        o = cstest::capturedWithInput(c.input, [&] { return PromptYesNo("Ok? ", value, "H"); });
        EXPECT_EQ(value, c.value) << c.input;
        EXPECT_EQ(o.out, c.out) << c.input;
    }
}

// An answer that never comes ends the wizard: no endless loop, no default taken for it.
TEST(ConsoleHelpersDeathTest, EndOfInputEndsTheWizard) {
    // The threadsafe style runs each death check in a freshly started copy of the test program
    // instead of a bare fork, which matters in a process that may have other threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The exit code tells the outcomes apart: a prompt that ends the wizard exits with 1, one that
    // returns reaches the exit with 0 and fails the check.
    auto atEnd = [](const std::function<void()>& prompt) {
        cstest::capturedWithInput("", [&] {
            prompt();
            return 0;
        });
        exit(0);  // reached only when the prompt returned
    };
    std::string answer;
    bool value = true;
    const char* const choices[] = {"a"};
    EXPECT_EXIT(atEnd([&] { PromptAnswer("Q: ", answer, true, "", false); }),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(atEnd([&] { PromptAnswer("Q: ", answer, false, "", true); }),
                testing::ExitedWithCode(1), "");
    // A default is on offer in this call and the next, "a" and true, so treating end of input like
    // an empty line would return normally and be caught.
    EXPECT_EXIT(atEnd([&] { PromptSelection("P: ", "", choices, 1, answer, "a"); }),
                testing::ExitedWithCode(1), "");
    EXPECT_EXIT(atEnd([&] { PromptYesNo("Ok? ", value, ""); }), testing::ExitedWithCode(1), "");
}

}  // namespace
