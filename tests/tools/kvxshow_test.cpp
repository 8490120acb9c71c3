/*
 * Runs the kvxshow program as a child process against configuration files laid out below a private
 * /opt, and checks its exit status, standard output and error output. The fixture writes a fresh
 * kelvane.conf before a test body starts, and RunProgram then returns what the child printed. The
 * product directory is set up once per process and shared, so a test that removes something other
 * than kelvane.conf has to put it back. Status 0 stands for a complete listing or the help text, 1
 * for a name that cannot be shown, and 2 for bad options or unreadable configuration.
 */
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

namespace {

using kvtest::kProductConf;
using kvtest::kProductDir;
using kvtest::RunProgram;
using kvtest::WriteFile;

const std::string kShow = KVXSHOW_PATH;

// A final newline adds no empty entry, and empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Compares whole lines, so "vmtype:vxvm:" does not match a line that goes on with a default value.
bool HasLine(const std::string& text, const std::string& line) {
    auto lines = Lines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class KvxshowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kvtest::PrepareProductDir()) GTEST_SKIP() << "needs root (mount namespace)";
        // The timeout differs from its default of 0, so the hidden variable's line,
        // "fault-injection-timeout:5:0", proves that the file was read.
        WriteFile(kProductConf,
                  "vmtype=\"vxvm\"\n"
                  "credential-passphrase=\"a local pass phrase\"\n"
                  "fault-injection-timeout=\"5\"\n");
    }
};

TEST_F(KvxshowTest, ListsVariablesButNeverSecrets) {
    struct Case {
        std::vector<std::string> args;
        bool hiddenShown;
    };
    const Case cases[] = {
        {{}, false}, {{"--hidden", "false"}, false}, {{"--hidden", "true"}, true}};
    for (const auto& c : cases) {
        auto r = RunProgram(kShow, c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(HasLine(r.out, "vmtype:vxvm:"));
        // Not set in the file, so the value and default columns agree.
        EXPECT_TRUE(
            HasLine(r.out, "password-file:/opt/TSLYkelvane/.pwfile:/opt/TSLYkelvane/.pwfile"));
        EXPECT_EQ(HasLine(r.out, "fault-injection-timeout:5:0"), c.hiddenShown);
        // "credential" catches the names of the secret variables as well as their values: not even
        // --hidden true may list them.
        for (const char* secret : {"credential", "a local pass phrase", "Seven quiet", "3c71a9e0"})
            EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
        std::vector<std::string> names;
        // Cuts at the first colon, because values and defaults would otherwise take part in the
        // ordering check.
        for (const auto& line : Lines(r.out)) names.push_back(line.substr(0, line.find(':')));
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
}

TEST_F(KvxshowTest, DelimiterAndHeaderReachThePrinter) {
    // The names are given in upper case and out of order; the output has them in lower case and
    // sorted. vmtype has an empty default, so its line ends with the delimiter.
    auto r = RunProgram(kShow, {"--delimiter", "|", "--header", "true", "VMTYPE", "rbac-method"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Name|Value|Default\nrbac-method|native|native\nvmtype|vxvm|\n");
}

TEST_F(KvxshowTest, NamedVariablesAndTheNotShownReport) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string reportedName;  // empty: no report
    };
    // A secret variable gets the same report as an unknown name, so the output does not reveal
    // that it exists.
    const Case cases[] = {
        {{"vmtype", "fstype"}, 0, ""},
        {{"--variable", "fault-injection-timeout"}, 0, ""},  // named: hidden ones show
        {{"vmtype", "no-such"}, 1, "vmtype"},                // the first name given is reported
        {{"no-such", "vmtype"}, 1, "no-such"},
        {{"credential-passphrase"}, 1, "credential-passphrase"},
    };
    for (const auto& c : cases) {
        auto r = RunProgram(kShow, c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.find("a local pass phrase"), std::string::npos);
        const std::string report =
            "Error:\n------\n Failed validation checks.\n\nCause:\n------\n"
            "Attempt to get un-recognized configuration variable.\n\nDetails\n-------\n"
            "Variable Name         : " +
            c.reportedName +
            "\n\n\nCorrective Action\n-----------------\n"
            "Check if the variable name has a typo and retry.\n";
        if (c.reportedName.empty()) {
            EXPECT_EQ(r.out.find("Error:"), std::string::npos) << r.out;
        } else {
            // Must come first: with shorter output the unsigned subtraction below would wrap and
            // substr would throw.
            ASSERT_GE(r.out.size(), report.size());
            // Only the tail is compared, so variables printed ahead of the report do not matter.
            EXPECT_EQ(r.out.substr(r.out.size() - report.size()), report) << r.out;
        }
    }
}

// The help text is a successful run, as it is for kvxset; option errors exit 2.
TEST_F(KvxshowTest, HelpExitsZeroAndOptionErrorsTwo) {
    // The made-up argv[0] shows that the usage line repeats the name the program was started
    // under, not its path.
    auto r = RunProgram(kShow, {"--help"}, "kvxshow-here");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("Usage: kvxshow-here [options]\nAllowed options:\n", 0), 0u);
    for (const char* text :
         {"Produces this help message", "Use delimiter instead of : between fields",
          "Displays field header in the first line", "Display hidden configuration Variables",
          "Configuration Variables to be printed"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    EXPECT_EQ(r.out.find("vmtype"), std::string::npos);

    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--header", "perhaps"}, {"--delimiter", "ab"}, {"--delimiter"}}) {
        r = RunProgram(kShow, args);
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
}

TEST_F(KvxshowTest, ConfigurationThatCannotBeReadExitsTwo) {
    const std::string xml = kProductDir + "/etc/kelvane.conf.xml";
    const std::string saved = kvtest::ReadFile(xml);
    unlink(xml.c_str());
    auto r = RunProgram(kShow, {});
    // Restored before the checks, since PrepareProductDir writes this file only once per process
    // and later tests need it.
    WriteFile(xml, saved);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(xml), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

// A file that could not be read as a whole fails the listing: values not read would show as
// their defaults. A FIFO or a device in the file's place is refused at once, naming it.
TEST_F(KvxshowTest, FileNotReadWholeExitsTwo) {
    const std::string fifo = kProductDir + "/conf.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* label;
        std::string text;     // written to the file, unless a link target is given
        std::string linkTo;   // kelvane.conf becomes a link to this
        std::string message;  // in the error output
        int status;
    };
    const Case cases[] = {
        {"malformed line", "vmtype=\"vxvm\"\nnot a setting\n", "", kProductConf + ":2: malformed",
         2},
        {"invalid value", "trace-level=\"loud\"\n", "", kProductConf + ":1: invalid value", 2},
        {"FIFO", "", fifo, kProductConf + " is a FIFO, not a regular file", 2},
        {"device", "", "/dev/zero", kProductConf + " is a character device", 2},
        {"warnings only", "vmtype=\"vxvm\"\nvmtyp=\"svm\"\n", "", kProductConf + ":2: unknown", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // symlink fails when the name already exists, and the previous case or SetUp has left a
        // file or link here.
        unlink(kProductConf.c_str());
        if (c.linkTo.empty())
            WriteFile(kProductConf, c.text);
        else
            ASSERT_EQ(symlink(c.linkTo.c_str(), kProductConf.c_str()), 0);
        // Opening a FIFO without a writer blocks, and /dev/zero never ends; the short limit turns
        // such a hang into a failure.
        auto r = RunProgram(kShow, {"vmtype"}, "", std::chrono::seconds(10));
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // On failure even the correctly read vmtype line must be absent.
        EXPECT_EQ(r.out, c.status == 0 ? "vmtype:vxvm:\n" : "");
    }
    unlink(kProductConf.c_str());
    // A leftover FIFO would make mkfifo fail if the test were repeated in the same process.
    unlink(fifo.c_str());
}

}  // namespace
