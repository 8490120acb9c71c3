// Built-in checks that this machine can answer itself (its own uname, files, commands); the
// package database and Solaris answers are checked in a simulated host.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "confchecker/Externals/Externals.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

// Calls a built-in with up to ten texts, the rest empty.
template <class F>
int call(F f, const std::vector<std::string>& values) {
    // The ten strings live in this array until the built-in returns, so the pointers handed over
    // are valid only during the call. Slots the list doesn't reach stay empty strings, so a
    // built-in sees "" and not a null pointer for an argument left out.
    std::string a[10];
    std::size_t i = 0;
    for (const auto& v : values) a[i++] = v;
    return f(a[0].c_str(), a[1].c_str(), a[2].c_str(), a[3].c_str(), a[4].c_str(), a[5].c_str(),
             a[6].c_str(), a[7].c_str(), a[8].c_str(), a[9].c_str());
}

// A file that can't be opened gives an empty string, the same as an empty file. Newlines are kept,
// which lets callers count lines or compare a whole log.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lambda takes an unsigned char because toupper is undefined for negative values, which a
// plain char can hold.
std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return s;
}

struct utsname host() {
    struct utsname u;
    uname(&u);
    return u;
}

// The result is 0 for a match and 1 for a mismatch. The wanted major and minor are read from
// args[1] and args[2]. An empty minor matches any minor, so "5" with "" accepts 5 and 7. An empty
// major matches any major only when the minor is empty too: "" with "1" refuses 5 and 1. The
// comparison is of text, so "5" differs from "05".
TEST(CheckVersionTest, ComparesTextForEquality) {
    struct Case {
        const char* a2;
        const char* a3;
        const char* major;
        const char* minor;
        int expected;
    } cases[] = {
        {"", "", "9", "9", 0},   {"5", "", "5", "7", 0},  {"5", "1", "5", "1", 0},
        {"5", "1", "5", "2", 1}, {"5", "", "05", "0", 1}, {"", "1", "5", "1", 1},
        {"", "1", "", "1", 0},
    };
    for (const Case& c : cases) {
        const char* args[] = {"", c.a2, c.a3, "", "", "", "", "", "", ""};
        EXPECT_EQ(checkVersion(args, c.major, c.minor), c.expected) << c.a2 << "/" << c.a3;
    }
}

// Expected values are worked out from the running machine's uname, so the cases hold on any host.
// The tenth text is the pass value: a check that holds returns it as a number, and one that
// doesn't returns 0.
TEST(OsChecksTest, NameAndArchitectureOfThisMachine) {
    const struct utsname u = host();
    const std::string sys = u.sysname, machine = u.machine;
    // The rows differ in how strict each name is. "X86" finds its pattern in the machine field
    // whatever the case, but the name itself must be upper case. "PPC" looks at the system name,
    // "SPARC" at the whole uname -a text with case kept, and "IA64" also needs the machine to be
    // ia64, so ".*" alone isn't enough.
    struct Case {
        const char* what;
        // The built-ins tested here share one signature, ten C strings in and an int out, so one
        // pointer type holds each of them.
        decltype(&InternalArch) f;
        std::vector<std::string> a;
        int expected;
    } cases[] = {
        {"name, exact case", InternalUNAME, {sys, "", "", "", "", "", "", "", "", "5"}, 5},
        {"name, other case", InternalUNAME, {upper(sys), "", "", "", "", "", "", "", "", "5"}, 0},
        {"X86 ignores case",
         InternalArch,
         {"X86", upper(machine), "", "", "", "", "", "", "", "3"},
         3},
        {"X64 anywhere in machine",
         InternalArch,
         {"X64", machine.substr(1, 2), "", "", "", "", "", "", "", "3"},
         3},
        {"lower-case x86", InternalArch, {"x86", machine, "", "", "", "", "", "", "", "3"}, 0},
        {"unknown name", InternalArch, {"ARM", ".*", "", "", "", "", "", "", "", "3"}, 0},
        {"PPC matches the system name",
         InternalArch,
         {"PPC", sys, "", "", "", "", "", "", "", "3"},
         3},
        {"IA64 wants machine ia64",
         InternalArch,
         {"IA64", ".*", "", "", "", "", "", "", "", "3"},
         machine == "ia64" ? 3 : 0},
        {"SPARC uname -a, case kept",
         InternalArch,
         {"SPARC", sys, "", "", "", "", "", "", "", "3"},
         3},
        {"SPARC uname -a, other case",
         InternalArch,
         {"SPARC", "^" + upper(sys) + " ", "", "", "", "", "", "", "", "3"},
         upper(sys) == sys ? 3 : 0},
        {"pass value 7 then letters",
         InternalUNAME,
         {sys, "", "", "", "", "", "", "", "", "7abc"},
         7},
        {"empty pass value", InternalUNAME, {sys, "", "", "", "", "", "", "", "", ""}, 0},
    };
    // Only the leading digits of the pass value count, so "7abc" gives 7. An empty pass value
    // gives 0 even though the name matches, which a caller can't tell from a failed check.
    for (const Case& c : cases) EXPECT_EQ(call(c.f, c.a), c.expected) << c.what;
}

TEST(FileChecksTest, FileExistsAndPatternInFile) {
    kvxtest::ScratchDir dir;
    // Two lines match the version pattern with different numbers, so a case can tell whether the
    // search stops at the first match or goes on to a line that fits the wanted values.
    kvxtest::writeFile(dir / "release", "header line\nversion 4 rev 2\nversion 5 rev 1\n");
    kvxtest::writeFile(dir / "sub/f", "");
    // Declared after the scratch directory, so it is destroyed first: the old working directory is
    // restored before the scratch directory is removed. The relative-path case resolves against
    // this directory.
    kvxtest::CwdGuard cwd(dir.path());
    // A missing file gives -1 from isFileExists but 0 from isPatternInFile. For the pattern check,
    // the texts after the pattern are compared with its groups. Wanting "5" fails, because the
    // first matching line holds 4 and the later line with 5 isn't tried. Comparing stops at the
    // first empty value, so "" then "9" compares nothing and passes. Values beyond the pattern's
    // groups are ignored.
    struct Case {
        const char* what;
        decltype(&InternalArch) f;
        std::vector<std::string> a;
        int expected;
    } cases[] = {
        {"regular file", isFileExists, {dir / "sub/f", "", "", "", "", "", "", "", "", "2"}, 2},
        {"directory", isFileExists, {dir / "sub", "", "", "", "", "", "", "", "", "2"}, 2},
        {"relative path", isFileExists, {"sub/../sub/f", "", "", "", "", "", "", "", "", "2"}, 2},
        {"missing", isFileExists, {dir / "none", "", "", "", "", "", "", "", "", "2"}, -1},
        {"first matching line decides",
         isPatternInFile,
         {dir / "release", "version ([0-9]+) rev ([0-9]+)", "5", "", "", "", "", "", "", "1"},
         0},
        {"first line holds",
         isPatternInFile,
         {dir / "release", "version ([0-9]+) rev ([0-9]+)", "4", "2", "", "", "", "", "", "1"},
         1},
        {"count stops at the first empty",
         isPatternInFile,
         {dir / "release", "version ([0-9]+)", "", "9", "", "", "", "", "", "1"},
         1},
        {"more values than groups",
         isPatternInFile,
         {dir / "release", "version ([0-9]+)", "4", "9", "9", "", "", "", "", "1"},
         1},
        {"no line matches",
         isPatternInFile,
         {dir / "release", "^absent", "", "", "", "", "", "", "", "1"},
         0},
        {"file missing", isPatternInFile, {dir / "none", ".*", "", "", "", "", "", "", "", "1"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.f, c.a), c.expected) << c.what;
}

// The output is searched as one text and not line by line. "^second" therefore fails although a
// line starts with it, and the dot in "first.second" matches the newline between the two. No match
// gives -1 here, not 0.
TEST(CommandChecksTest, PatternsMatchTheWholeOutput) {
    struct Case {
        const char* what;
        std::string command, pattern;
        int expected;
    } cases[] = {
        {"caret anchors at the start of the output", "printf 'first\\nsecond\\n'", "^second", -1},
        {"caret at the start", "printf 'first\\nsecond\\n'", "^first", 4},
        {"across lines", "printf 'first\\nsecond\\n'", "first.second", 4},
        {"no output", "true", "x", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(CheckPatternInCmd, {c.command, c.pattern, "", "", "", "", "", "", "", "4"}),
                  c.expected)
            << c.what;
}

// The package query with a `pkg` of our own first on the search path; each call it gets is
// logged, so the test sees which queries ran.
TEST(CommandChecksTest, PackageQueryRunsOncePerNameThatAnswered) {
    kvxtest::ScratchDir dir;
    const std::string log = dir / "calls";
    kvxtest::writeFile(
        dir / "bin/pkg",
        "#!/bin/sh\necho \"$*\" >> '" + log +
            "'\nprintf 'system/storage/mpxio   0.5.11  i--\\nvolume/kvm 1.0 i--\\n'\n");
    // The script needs its execute bit, or the shell would not run it as a command.
    std::filesystem::permissions(dir / "bin/pkg", std::filesystem::perms::owner_all);
    // Copied into a string before PATH changes, because setenv may invalidate the pointer getenv
    // returned.
    const std::string savedPath = std::getenv("PATH");
    setenv("PATH", (dir / "bin:" + savedPath).c_str(), 1);
    const std::string marker = dir / "injected";
    // The query counts are running totals, so the order of the rows matters. The second "mpxio"
    // adds no query because its answer is remembered, while "nosuch" is asked again each time. The
    // memory is per name: "kvm" needs its own query although earlier output already listed it.
    // "--" is found because the output contains "i--".
    struct Case {
        std::string name;
        int expected;
        std::size_t queriesAfter;
    } cases[] = {
        {"mpxio", 6, 1},   {"mpxio", 6, 1}, {"nosuch", -1, 2},
        {"nosuch", -1, 3}, {"kvm", 6, 4},   {"x; touch " + marker, -1, 5},
        {"--", 6, 6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(CheckSolaris11VmMp, {c.name, "", "", "", "", "", "", "", "", "6"}),
                  c.expected)
            << c.name;
        // The log doesn't exist until the first query has run, and that counts as no calls.
        std::string calls = std::filesystem::exists(log) ? readFile(log) : "";
        EXPECT_EQ(static_cast<std::size_t>(std::count(calls.begin(), calls.end(), '\n')),
                  c.queriesAfter)
            << c.name;
    }
    // The marker would exist if the semicolon in the package name had reached the shell as a
    // command separator.
    EXPECT_FALSE(std::filesystem::exists(marker));
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(SoftwareChecksTest, HostUtilitiesVersionAndHbaLibrary) {
    kvxtest::ScratchDir dir;
    // The directory name holds a blank, so the tool runs only if its path reaches the shell as one
    // word.
    const std::string tool = dir / "host utils/version";
    kvxtest::writeFile(tool, "#!/bin/sh\necho 'Host Utilities 5.1.2 build'\n");
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    const std::string absent = dir / "absent";
    const std::string odd = dir / "odd";
    kvxtest::writeFile(odd, "#!/bin/sh\necho 'kit 5x1'\n");
    std::filesystem::permissions(odd, std::filesystem::perms::owner_all);
    // The first two texts are candidate paths for the tool, the next three the version parts, and
    // the sixth a library; an empty sixth text skips the adapter check. The parts are joined with
    // dots into a regular expression, so 5 and 1 also match "5x1". A library that lacks the calls
    // still passes, but one that reports no adapters, or can't be loaded, gives -1.
    struct Case {
        const char* what;
        std::vector<std::string> a;
        int expected;
    } cases[] = {
        {"tool only at a2", {absent, tool, "5", "1", "", "", "", "", "", "8"}, 8},
        {"three components", {tool, absent, "5", "1", "2", "", "", "", "", "8"}, 8},
        {"other version", {tool, absent, "5", "2", "", "", "", "", "", "8"}, -1},
        {"regular-expression dot", {odd, absent, "5", "1", "", "", "", "", "", "8"}, 8},
        {"no tool", {absent, absent, "5", "1", "", "", "", "", "", "8"}, -1},
        {"library without the calls",
         {tool, absent, "5", "1", "", KVX_HBA_NONE, "", "", "", "8"},
         8},
        {"two adapters", {tool, absent, "5", "1", "", KVX_HBA_TWO, "", "", "", "8"}, 8},
        {"no adapter", {tool, absent, "5", "1", "", KVX_HBA_ZERO, "", "", "", "8"}, -1},
        {"library missing", {tool, absent, "5", "1", "", dir / "none.so", "", "", "", "8"}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(call(isSANVersion, c.a), c.expected) << c.what;

    // A second path left empty names no tool: nothing is run for it (an empty word would reach
    // the shell and fail there, telling the user so).
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(isSANVersion, {absent, "", "5", "1", "", "", "", "", "", "8"}), -1);
    // The capture redirects the standard error descriptor itself, so a complaint from a child
    // shell would show up here as well.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // The three calls, in order, also when no adapter is found.
    const std::string log = dir / "hba-calls";
    // Set only now, so the log holds the calls of this one check and none from the cases above.
    setenv("HBACHECK_CALL_LOG", log.c_str(), 1);
    call(isSANVersion, {tool, absent, "5", "1", "", KVX_HBA_ZERO, "", "", "", "8"});
    unsetenv("HBACHECK_CALL_LOG");
    // HBA_FreeLibrary must appear even though the adapter count was zero: the load has to be
    // undone on the failing path too.
    EXPECT_EQ(readFile(log), "HBA_LoadLibrary\nHBA_GetNumberOfAdapters\nHBA_FreeLibrary\n");
}

}  // namespace
