// Argument vectors: the command reader, copies, joins, the trailer checks and the debug switch.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "cli/cli_stdio.h"
#include "log/trace.h"

namespace {

struct Read {
    int count = 0;
    std::vector<std::string> words;
    std::string command;
    int status = -1;  // -1: left unchanged
    std::string errors;
};

// Reads one command from text, checks the trailer and frees the vector.
Read readOne(const std::string& text, bool commandMode, const char* program = "kelvane") {
    Read r;
    FILE* in = text.empty() ? fopen("/dev/null", "r")
                            : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    int argc = -1;
    char** argv = reinterpret_cast<char**>(1);
    testing::internal::CaptureStderr();
    r.count = argv_read1cmd(in, program, commandMode ? 1 : 0, &argc, &argv, &r.status);
    r.errors = testing::internal::GetCapturedStderr();
    fclose(in);
    EXPECT_EQ(argc, r.count);
    if (r.count == 0) {
        EXPECT_EQ(argv, nullptr);
        return r;
    }
    for (int i = 0; i < argc; ++i) r.words.push_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    EXPECT_NE(argv[argc + 1], nullptr);
    EXPECT_EQ(argv[argc + 3], nullptr);
    r.command = argv_command_string(argc, argv);
    argv_destroy(&argc, &argv);
    EXPECT_EQ(argc, 0);
    EXPECT_EQ(argv, nullptr);
    return r;
}

using Words = std::vector<std::string>;

}  // namespace

TEST(ArgvRead, CommandMode) {
    struct Case {
        const char* input;
        Words words;
        int status;
        const char* errors;
    } cases[] = {
        {"snap show \"my vol\" # a remark\n", {"kelvane", "snap", "show", "my vol"}, -1, ""},
        {"!ls -l\n", {"kelvane", "shell", "ls", "-l"}, -1, ""},
        {"source file1\n", {"kelvane", "run", "file1"}, -1, ""},
        {"one \\\ntwo\n", {"kelvane", "one", "two"}, -1, ""},
        {"\n", {"kelvane"}, -1, ""},
        {"", {"kelvane"}, ARGV_STATUS_EOF, ""},
        {"last words", {"kelvane", "last", "words"}, ARGV_STATUS_EOF, ""},
        {"  spaced\t out  \r\n", {"kelvane", "spaced", "out"}, -1, ""},
        {"a\\ b \\\"c\\\" 'd e' \"\" f#g\n", {"kelvane", "a b", "\"c\"", "d e", "f"}, -1, ""},
        {"don't stop\n", {"kelvane", "don't", "stop"}, -1, ""},
        {"\"a 'b' c\" '\"q\"'\n", {"kelvane", "a 'b' c", "\"q\""}, -1, ""},
        {"# only a remark \\\nstill\n", {"kelvane", "still"}, -1, ""},
        {"echo 'abc\n",
         {},
         ARGV_STATUS_UNTERMINATED,
         "Error (Command error 9000-008): Unterminated quoted string (abc)\n"},
        {"\"\n",
         {},
         ARGV_STATUS_UNTERMINATED,
         "Error (Command error 9000-007): Unterminated empty string\n"},
        {"echo \"abc",
         {},
         ARGV_STATUS_UNTERMINATED,
         "Error (Command error 9000-006): Unterminated quoted string (abc)\n"},
        {"echo '",
         {},
         ARGV_STATUS_UNTERMINATED,
         "Error (Command error 9000-005): Unterminated empty string\n"},
    };
    for (const Case& c : cases) {
        Read r = readOne(c.input, true);
        EXPECT_EQ(r.words, c.words) << c.input;
        EXPECT_EQ(r.count, static_cast<int>(c.words.size())) << c.input;
        EXPECT_EQ(r.status, c.status) << c.input;
        EXPECT_EQ(r.errors, c.errors) << c.input;
        std::string joined;
        for (const std::string& w : c.words) joined += (joined.empty() ? "" : " ") + w;
        EXPECT_EQ(r.command, joined) << c.input;
    }
}

TEST(ArgvRead, PlainMode) {
    struct Case {
        const char* input;
        Words words;
        int status;
    } cases[] = {
        {"   \n", {}, -1},
        {"", {}, ARGV_STATUS_EOF},
        {"a  b\tc\n", {"a", "b", "c"}, -1},
        {"x", {"x"}, ARGV_STATUS_EOF},
        {"\"q r\" #x\n", {"\"q", "r\"", "#x"}, -1},
    };
    for (const Case& c : cases) {
        Read r = readOne(c.input, false);
        EXPECT_EQ(r.words, c.words) << c.input;
        EXPECT_EQ(r.status, c.status) << c.input;
    }
}

TEST(ArgvRead, SuccessiveCommandsOfOneStream) {
    std::string text = "first one\n\"broken\nsecond\n";
    FILE* in = fmemopen(text.data(), text.size(), "r");
    std::vector<std::string> commands;
    std::vector<int> statuses;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        int argc, status = 0;
        char** argv;
        argv_read1cmd(in, "kv", 1, &argc, &argv, &status);
        statuses.push_back(status);
        commands.push_back(argv ? argv_command_string(argc, argv) : "-");
        argv_destroy(&argc, &argv);
    }
    testing::internal::GetCapturedStderr();
    fclose(in);
    // A dropped command leaves the next one readable.
    EXPECT_EQ(commands, (Words{"kv first one", "-", "kv second", "kv"}));
    EXPECT_EQ(statuses, (std::vector<int>{0, ARGV_STATUS_UNTERMINATED, 0, ARGV_STATUS_EOF}));
}

TEST(ArgvRead, BuffersGrowAndWordsFollow) {
    std::string longWord(5000, 'w');
    std::string input = "x " + longWord;
    for (int i = 0; i < 2000; ++i) input += " w" + std::to_string(i);
    input += "\n";
    Read r = readOne(input, true);
    ASSERT_EQ(r.count, 2003);
    EXPECT_EQ(r.words[1], "x");
    EXPECT_EQ(r.words[2], longWord);
    EXPECT_EQ(r.words[2002], "w1999");
    EXPECT_EQ(r.command, "kelvane " + input.substr(0, input.size() - 1));
}

TEST(ArgvRead, CommandTextHoldsALongProgramName) {
    // The program name is no part of the character buffer, yet the command text holds it.
    std::string program(6000, 'p');
    Read r = readOne("x\n", true, program.c_str());
    ASSERT_EQ(r.count, 2);
    EXPECT_EQ(r.command, program + " x");
}

TEST(ArgvClone, CopiesTheWords) {
    char ignored[] = "ignored";
    char a[] = "a b";
    char c[] = "c";
    char* vector[] = {ignored, a, c};
    int argc = -1;
    char** argv = nullptr;
    ASSERT_EQ(argv_clone("prog", 3, vector, &argc, &argv), 3);
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "a b");
    EXPECT_STREQ(argv[2], "c");
    EXPECT_EQ(argv[3], nullptr);
    EXPECT_EQ(memcmp(argv[4], "prog\0a b\0c\0", 11), 0);
    EXPECT_STREQ(argv_command_string(argc, argv), "prog a b c");
    EXPECT_NE(argv[1], a);
    argv_destroy(&argc, &argv);

    EXPECT_EQ(argv_clone("prog", 0, vector, &argc, &argv), 0);
    EXPECT_EQ(argv, nullptr);
    EXPECT_EQ(argv_command_string(0, nullptr), nullptr);
    argv_destroy(&argc, &argv);  // nothing to free
}

TEST(ArgvConcatenate, JoinsWordsOneOnwards) {
    struct Case {
        const char* input;
        const char* joined;
    } cases[] = {
        {"echo a b  c\n", "echo a b c"},
        // The words the reader rewrites ("shell", "run") are joined like any other.
        {"!ls -l\n", "shell ls -l"},
        {"source f g\n", "run f g"},
        {"only\n", "only"},
    };
    for (const Case& c : cases) {
        FILE* in = fmemopen(const_cast<char*>(c.input), strlen(c.input), "r");
        int argc, status;
        char** argv;
        argv_read1cmd(in, "kelvane", 1, &argc, &argv, &status);
        fclose(in);
        argv_concatenate(argc, argv);
        EXPECT_STREQ(argv[1], c.joined);
        EXPECT_STREQ(argv[0], "kelvane");
        argv_destroy(&argc, &argv);
    }
}

TEST(ArgvTrailer, ABrokenTrailerStopsTheProgram) {
    char word[] = "x";
    char* broken[] = {word, word, nullptr, nullptr, nullptr};
    EXPECT_EXIT(argv_command_string(1, broken), testing::ExitedWithCode(127),
                "Assertion detected in production code");
    EXPECT_EXIT(
        {
            int argc = 1;
            char** v = broken;
            argv_destroy(&argc, &v);
        },
        testing::ExitedWithCode(127), "Assertion detected in production code");
}

TEST(CliDebugSwitch, SwitchesInAndOutOfDebugMode) {
    auto sw = [](std::vector<std::string> words) {
        std::vector<char*> v;
        for (std::string& w : words) v.push_back(w.data());
        v.push_back(nullptr);
        return cli_debug_switch(static_cast<int>(words.size()), v.data());
    };
    int savedDebug = g_DebugModeEnabled;
    g_DebugModeEnabled = 0;
    _cli_debug = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sw({"x", "malloc_trace"}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error (Command error 9000-014): x: cannot debug malloc_trace\n");
    EXPECT_EQ(sw({"x", "parser_test"}), 0);
    EXPECT_EQ(_cli_debug, 0);  // no word 2: nothing changes
    EXPECT_EQ(sw({"x", "parser_test", "on"}), 0);
    EXPECT_EQ(_cli_debug, CLI_DEBUG_PARSER_TEST);
    EXPECT_EQ(sw({"x", "parser_test", "off"}), 0);
    EXPECT_EQ(_cli_debug, 0);
    EXPECT_EQ(sw({"x"}), 0);

    g_DebugModeEnabled = 1;
    EXPECT_EQ(sw({"x", "parser_lines", "1"}), 0);
    EXPECT_EQ(sw({"x", "parser_stubs", "1"}), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sw({"x", "malloc_trace", "yes"}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ECHO  [x] [malloc_trace] [yes]\n");
    EXPECT_EQ(_cli_debug, CLI_DEBUG_PARSER_LINES | CLI_DEBUG_PARSER_STUBS | CLI_DEBUG_MALLOC_TRACE);
    // With the allocation trace on, the reader shows its blocks.
    std::string input = "a\n";
    FILE* in = fmemopen(input.data(), input.size(), "r");
    int argc, status;
    char** argv;
    testing::internal::CaptureStderr();
    argv_read1cmd(in, "kv", 1, &argc, &argv, &status);
    argv_destroy(&argc, &argv);
    std::string trace = testing::internal::GetCapturedStderr();
    fclose(in);
    EXPECT_EQ(trace.rfind("Alloc Argv=", 0), 0u) << trace;
    EXPECT_NE(trace.find("Read1Cmd argc=2 "), std::string::npos) << trace;
    EXPECT_NE(trace.find("Destroy argc=2 "), std::string::npos) << trace;
    testing::internal::CaptureStderr();
    EXPECT_EQ(sw({"x", "off"}), 0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(_cli_debug, 0);
    g_DebugModeEnabled = savedDebug;
}
