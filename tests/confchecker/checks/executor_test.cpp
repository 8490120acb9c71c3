// The four executors: the built-in table, the shell command line and its quoting, shared
// libraries with and without the symbol, and Perl subroutines (several in one process).
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "confchecker/executor/Executor.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

using executor::Args;

// Values fill A1 onwards in order, and the rest keep their default. To set A10 alone, a caller has
// to write nine empty strings before it.
Args args(std::initializer_list<std::string> values) {
    Args a;
    std::string* slots[] = {&a.A1, &a.A2, &a.A3, &a.A4, &a.A5, &a.A6, &a.A7, &a.A8, &a.A9, &a.A10};
    std::size_t i = 0;
    for (const auto& v : values) *slots[i++] = v;
    return a;
}

template <class E>
int run(const std::string& file, const std::string& function, const Args& a) {
    // The executor is built, used once through the base class and destroyed, so each run starts
    // with a new object. Whatever carries over between runs has to live outside it.
    std::unique_ptr<executor::Executor> e = std::make_unique<E>(file, function);
    return e->Execute(a);
}

int first(const char*, const char*, const char*, const char*, const char*, const char*, const char*,
          const char*, const char*, const char* a10) {
    // Adding one to the tenth argument shows that it arrived in the right place: "41" gives 42.
    return std::atoi(a10) + 1;
}
int second(const char*, const char*, const char*, const char*, const char*, const char*,
           const char*, const char*, const char*, const char*) {
    // A fixed answer unlike that of first, so the result tells which of the two functions ran.
    return 99;
}

// A second registration under the same name doesn't replace the first: 42 comes back and not 99. A
// name that was never registered gives 0 and no error.
TEST(InternalExecutorTest, CallsTheFirstRegisteredFunction) {
    executor::InternalFunctionExecutor::RegisterFunction("kvxTestFirst", first);
    executor::InternalFunctionExecutor::RegisterFunction("kvxTestFirst", second);
    EXPECT_EQ(run<executor::InternalFunctionExecutor>(
                  "", "kvxTestFirst", args({"", "", "", "", "", "", "", "", "", "41"})),
              42);
    EXPECT_EQ(run<executor::InternalFunctionExecutor>("", "kvxTestNeverRegistered", args({})), 0);
}

TEST(ShellExecutorTest, CommandLineForms) {
    // Eight empty quoted words, which with two real arguments make ten. Each takes three
    // characters with its leading blank, so the first 18 characters are six words, enough to
    // follow four arguments.
    const std::string empties = R"( "" "" "" "" "" "" "" "")";
    // There are two layers of quoting. An argument goes in double quotes, or in single quotes if
    // it holds a dollar sign, a double quote or a backquote. The whole command is then
    // single-quoted for -c, so each inner single quote becomes '\''. A semicolon needs only double
    // quotes. With ksh on SunOS, or with no shell named, the line is just the shell and the
    // script, without the function or its arguments.
    struct Case {
        const char* what;
        std::string shell, os, file, function;
        Args a;
        std::string expected;
    } cases[] = {
        {"bash", "/bin/bash", "SunOS", "/d/s.sh", "f", args({"x", "y"}),
         "/bin/bash -c 'source /d/s.sh;f \"x\" \"y\"" + empties + "' "},
        {"ksh on SunOS", "/bin/ksh", "SunOS", "/d/s.sh", "f", args({"x", "y"}), "/bin/ksh /d/s.sh"},
        {"ksh on Linux", "/bin/ksh", "Linux", "/d/s.sh", "f", args({"x", "y"}),
         "/bin/ksh -c 'source /d/s.sh;f \"x\" \"y\"" + empties + "' "},
        {"blanks and a single quote", "/bin/bash", "SunOS", "/d/s.sh", "f",
         args({"two words", "it's"}),
         "/bin/bash -c 'source /d/s.sh;f \"two words\" \"it'\\''s\"" + empties + "' "},
        {"specials inside double quotes", "/bin/bash", "SunOS", "/d/s.sh", "f",
         args({"$(id)", "a\"b", "`id`", "x;y"}),
         "/bin/bash -c 'source /d/s.sh;f '\\''$(id)'\\'' '\\''a\"b'\\'' '\\''`id`'\\'' \"x;y\"" +
             empties.substr(0, 18) + "' "},
        {"script path and name", "/bin/ksh", "SunOS", "/d/my script.sh", "f", args({}),
         "/bin/ksh '/d/my script.sh'"},
        {"no shell named", "", "SunOS", "/d/s.sh", "f", args({}), "/bin/sh /d/s.sh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        executor::ShellFunctionExecutor e(c.file, c.function);
        // Shell and system name are passed in, so each form is checked whatever the host and its
        // environment.
        EXPECT_EQ(e.CommandLine(c.a, c.shell, c.os), c.expected);
    }
}

class ShellRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* saved = std::getenv("SHELL");
        // Copied before setenv runs, since that call may invalidate the pointer from getenv.
        m_saved = saved != nullptr ? saved : "";
        setenv("SHELL", "/bin/bash", 1);
    }
    void TearDown() override { setenv("SHELL", m_saved.c_str(), 1); }
    std::string m_saved;
    const std::string script = KVX_CHECK_FIXTURES "/checks.sh";
};

TEST_F(ShellRunTest, FunctionsGetTheTenArgumentsAsLiteralWords) {
    // Two arguments are given but ten are counted, because empty ones are passed as quoted empty
    // words and not dropped.
    EXPECT_EQ(run<executor::ShellFunctionExecutor>(script, "count_args", args({"x", "y"})), 10);
    EXPECT_EQ(run<executor::ShellFunctionExecutor>(script, "answer", args({"3"})), 3);

    kvxtest::ScratchDir dir;
    const std::string marker = dir / "ran";
    // Each text would create the marker file if a shell ran any part of it: by command
    // substitution in two notations, or by closing a single or a double quote early.
    const std::string hostile[] = {"$(touch " + marker + ")", "`touch " + marker + "`",
                                   "'; touch " + marker + "; '", "\"; touch " + marker + "; \""};
    // The environment carries the same texts to the script without passing through the quoting
    // under test, which gives it an independent copy to compare with.
    setenv("KVX_EXPECT_1", hostile[0].c_str(), 1);
    setenv("KVX_EXPECT_2", hostile[1].c_str(), 1);
    setenv("KVX_EXPECT_3", hostile[2].c_str(), 1);
    setenv("KVX_EXPECT_4", hostile[3].c_str(), 1);
    EXPECT_EQ(run<executor::ShellFunctionExecutor>(
                  script, "same_args", args({hostile[0], hostile[1], hostile[2], hostile[3]})),
              0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // A function name is one word too: it names no second command.
    EXPECT_NE(run<executor::ShellFunctionExecutor>(script, "answer 0; touch " + marker, args({})),
              0);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_NE(run<executor::ShellFunctionExecutor>(dir / "missing.sh", "answer", args({"0"})), 0);
}

TEST(LibraryExecutorTest, CallsTheExportedFunction) {
    // The sum is 2 + 3 + 4 = 9, so the first, second and tenth arguments all arrive. A missing
    // symbol and a missing library both give 0.
    EXPECT_EQ(run<executor::DLLFunctionExecutor>(KVX_CHECK_LIBRARY, "kvx_sum_check",
                                                 args({"2", "3", "", "", "", "", "", "", "", "4"})),
              9);
    EXPECT_EQ(run<executor::DLLFunctionExecutor>(KVX_CHECK_LIBRARY, "kvx_absent", args({"2"})), 0);
    EXPECT_EQ(
        run<executor::DLLFunctionExecutor>("/nonexistent/lib.so", "kvx_sum_check", args({"2"})), 0);
}

// Every case runs in this one process: the interpreter library is set up once and survives
// interpreters made and destroyed one after another.
TEST(PerlExecutorTest, SubroutineAnswersBecomeIntegers) {
    const std::string script = KVX_CHECK_FIXTURES "/checks.pl";
    // Text that isn't a number, a die, a missing subroutine, a broken script and an absent file
    // all end as 0. In the sum, "x" counts as zero, so 1 + 2 + 0 + 4 = 7. The last row repeats the
    // first to show that the failures in between leave later interpreters working.
    struct Case {
        const char* file;
        const char* function;
        Args a;
        int expected;
    } cases[] = {
        {"checks.pl", "seven", args({}), 7},
        {"checks.pl", "text", args({}), 0},
        {"checks.pl", "dies", args({}), 0},
        {"checks.pl", "sum", args({"1", "2", "x", "", "", "", "", "", "", "4"}), 7},
        {"checks.pl", "count", args({}), 10},
        {"checks.pl", "missing_sub", args({}), 0},
        {"broken.pl", "broken", args({}), 0},
        {"absent.pl", "seven", args({}), 0},
        {"checks.pl", "seven", args({}), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.function);
        EXPECT_EQ(run<executor::PerlFunctionExecutor>(std::string(KVX_CHECK_FIXTURES "/") + c.file,
                                                      c.function, c.a),
                  c.expected);
    }
}

}  // namespace
