#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <regex.h>
#include <sys/stat.h>

#include <map>
#include <sstream>

namespace {

using kvtest::kProductConf;
using kvtest::ReadFile;
using kvtest::RunProgram;
using kvtest::WriteFile;

const std::string kSet = KVXSET_PATH;
const std::string kShow = KVXSHOW_PATH;

class KvxsetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kvtest::PrepareProductDir()) GTEST_SKIP() << "needs root (mount namespace)";
        unlink(kProductConf.c_str());
        dir_ = kvtest::MakeTempDir();
        conf_ = dir_ + "/my.conf";
    }
    void TearDown() override {
        config_deinit();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // Values as the library reads the file back.
    std::map<std::string, std::string> ReadBack(const std::string& file) {
        testing::internal::CaptureStderr();
        bool ok = config_init(kvtest::Description().c_str(), file.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok);
        EXPECT_EQ(err, "") << "rewritten file does not read back cleanly";
        std::map<std::string, std::string> values;
        for (const auto& [name, var] : Configuration::ConfigReader::Instance().Variables())
            values[name] = var.GetValue();
        config_deinit();
        return values;
    }
    std::string dir_, conf_;
};

TEST_F(KvxsetTest, UsageWithHelpOrWithoutPairs) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--help"}, {"--input-file", "/x"}, {"--help", "vmtype=svm"}}) {
        auto r = RunProgram(kSet, args, "my-kvxset");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: my-kvxset [options]\nAllowed options:\n", 0), 0u) << r.out;
        for (const char* text :
             {"--help", "Produces this help message", "--input-file",
              "kelvane.conf file to read from", "--set", "Configuration Variables to set in",
              "name=value format(Mandatory)\n", "If value is default, then the variable",
              "reset to it's default value.\n"})
            EXPECT_NE(r.out.find(text), std::string::npos) << text;
        EXPECT_NE(r.out.find("(=/opt/TSLYkelvane/kelvane.conf)"), std::string::npos);
        EXPECT_EQ(r.err, "");
    }
    EXPECT_NE(access(kProductConf.c_str(), F_OK), 0);
    EXPECT_NE(access("/x", F_OK), 0);
}

// Bad options and arguments keep their messages but exit 2, before any file is touched.
TEST_F(KvxsetTest, BadArgumentsExitTwoAndChangeNothing) {
    WriteFile(conf_, "vmtype=\"vxvm\"\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"a=b=c"}, "only name=value pairs are allowed\n"},
        {{"a"}, "only name=value pairs are allowed\n"},
        {{"vmtype=svm", "fstype"}, "only name=value pairs are allowed\n"},
        {{"--bogus", "vmtype=svm"}, "unrecognised option"},
        {{"vmtype=svm", "--input-file"}, "input-file"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--input-file", conf_};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = RunProgram(kSet, args);
        EXPECT_EQ(r.status, 2) << c.args.front();
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(ReadFile(conf_), "vmtype=\"vxvm\"\n");
    }
}

TEST_F(KvxsetTest, SetsResetsAndRewritesTheFile) {
    WriteFile(conf_, "trace-level=\"3\"\nvol-restore=\"execute\"\nsite-key=\"mine\"\n");
    auto r = RunProgram(
        kSet, {"--input-file", conf_, "VMTYPE=vxvm", "--set", "fstype=", "trace-level=default",
               "vol-restore=Default", "default-transport=fcp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    auto values = ReadBack(conf_);
    EXPECT_EQ(values["vmtype"], "vxvm");
    EXPECT_EQ(values["fstype"], "");
    EXPECT_EQ(values["trace-level"], "7");        // back to the default
    EXPECT_EQ(values["vol-restore"], "Default");  // only the exact word resets
    EXPECT_EQ(values["default-transport"], "fcp");
    EXPECT_EQ(values["site-key"], "mine");  // unknown to the description, still kept
    const std::string text = ReadFile(conf_);
    EXPECT_EQ(text.rfind(ReadFile(kvtest::HeaderFile()), 0), 0u);
    EXPECT_NE(text.find("\n#trace-level=\"7\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nfstype=\"\"\n"), std::string::npos);
}

TEST_F(KvxsetTest, RefusedChangeLeavesTheFileAsItWas) {
    const std::string old = "# mine\nvmtype=\"vxvm\"\n";
    struct Case {
        std::vector<std::string> pairs;
        std::string reported;
    };
    const Case cases[] = {
        {{"fstype=ufs", "no-such-variable=1"}, "Variable Name         : no-such-variable"},
        {{"fstype=ufs", "=b"}, "Attempt to set un-recognized configuration variable."},
        {{"a="}, "Variable Name         : a\n"},
        {{"fstype=ufs", "trace-level=loud"}, "Variable Name         : trace-level"},
        {{"credential-iv=default", "daemon-http-port=99999"}, "between 1 and 65535"},
    };
    for (const auto& c : cases) {
        WriteFile(conf_, old);
        std::vector<std::string> args{"--input-file", conf_};
        args.insert(args.end(), c.pairs.begin(), c.pairs.end());
        auto r = RunProgram(kSet, args);
        EXPECT_EQ(r.status, 1) << c.pairs.back();
        EXPECT_NE(r.err.find(c.reported), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(conf_), old);
    }
}

TEST_F(KvxsetTest, WithoutInputFileTheProductFileIsReadAndRewritten) {
    WriteFile(kProductConf, "fstype=\"vxfs\"\n");
    auto r = RunProgram(kSet, {"vmtype=vxvm"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto values = ReadBack(kProductConf);
    EXPECT_EQ(values["fstype"], "vxfs");
    EXPECT_EQ(values["vmtype"], "vxvm");
}

TEST_F(KvxsetTest, BrokenConfigurationSetupExitsTwo) {
    // The configuration file exists but cannot be read (a directory).
    auto r = RunProgram(kSet, {"--input-file", dir_, "vmtype=vxvm"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(dir_), std::string::npos) << r.err;
}

// A rewrite that cannot be completed says so, exits 1 and keeps the old file.
TEST_F(KvxsetTest, FailedRewriteKeepsTheOldFile) {
    const std::string old = "vmtype=\"vxvm\"\n";
    std::string ro = dir_ + "/ro", full = dir_ + "/full";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    WriteFile(ro + "/kelvane.conf", old);
    ASSERT_TRUE(kvtest::MakeReadOnly(ro));
    ASSERT_TRUE(kvtest::MountTmpfs(full, "size=8k"));
    WriteFile(full + "/kelvane.conf", old);
    WriteFile(full + "/filler", std::string(8192, 'x'));  // as much as the tmpfs will take

    for (const std::string& dir : {ro, full}) {
        auto r = RunProgram(kSet, {"--input-file", dir + "/kelvane.conf", "fstype=ufs"});
        EXPECT_EQ(r.status, 1) << dir;
        EXPECT_NE(r.err.find(dir + "/kelvane.conf was not changed"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir + "/kelvane.conf"), old);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(full),
                            std::filesystem::directory_iterator()),
              2);  // no temporary file left behind
    umount2(ro.c_str(), MNT_DETACH);
    umount2(full.c_str(), MNT_DETACH);
}

TEST_F(KvxsetTest, MalformedLinesAreReportedAndKeptAsComments) {
    WriteFile(conf_, "vmtype=\"vxvm\"\nthis is not a setting\n");
    auto r = RunProgram(kSet, {"--input-file", conf_, "fstype=ufs"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(conf_ + ":2: malformed line"), std::string::npos) << r.err;
    EXPECT_NE(ReadFile(conf_).find("\n# this is not a setting\n"), std::string::npos);
    EXPECT_EQ(ReadBack(conf_)["vmtype"], "vxvm");
}

TEST_F(KvxsetTest, SecretsAreWrittenOnlyWhenSetAndThenPrivately) {
    WriteFile(conf_, "");
    chmod(conf_.c_str(), 0644);
    auto r = RunProgram(kSet, {"--input-file", conf_, "vmtype=vxvm"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string text = ReadFile(conf_);
    for (const char* s : {"credential-passphrase", "credential-iv", "Seven quiet", "3c71a9e0"})
        EXPECT_EQ(text.find(s), std::string::npos) << s;

    r = RunProgram(kSet, {"--input-file", conf_, "credential-passphrase=another pass phrase"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(ReadFile(conf_).find("credential-passphrase=\"another pass phrase\""),
              std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(conf_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);
    EXPECT_EQ(ReadBack(conf_)["credential-passphrase"], "another pass phrase");
}

// The configuration checker reads the product file with its own small reader: every line must be
// blank, a comment or match its variable-line expression, and the values it takes must come out
// as kvxset stored them. This replays that reader on what kvxset writes.
struct CheckerView {
    bool valid = true;
    std::string version, vmtype, fstype, mptype, protocol;
};

CheckerView ReadLikeTheChecker(const std::string& text) {
    CheckerView view;
    regex_t matchversion, matchconf;
    EXPECT_EQ(
        regcomp(&matchversion, "(Version)[[:space:]]*([0-9]+.[0-9]+(.[0-9]+)?)", REG_EXTENDED), 0);
    EXPECT_EQ(regcomp(&matchconf, "^[[:space:]]*(.*)[[:space:]]*=[[:space:]]*\"*([^\"# \t]*)",
                      REG_EXTENDED),
              0);
    std::istringstream in(text);
    for (std::string line; view.valid && std::getline(in, line);) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        line.erase(0, start);
        regmatch_t m[4];
        if (line[0] == '#') {
            if (regexec(&matchversion, line.c_str(), 4, m, 0) == 0)
                view.version = line.substr(m[2].rm_so, m[2].rm_eo - m[2].rm_so);
            continue;
        }
        if (regexec(&matchconf, line.c_str(), 3, m, 0) != 0) {
            ADD_FAILURE() << "checker would refuse: " << line;
            view.valid = false;
            break;
        }
        std::string name = line.substr(m[1].rm_so, m[1].rm_eo - m[1].rm_so);
        std::string value = line.substr(m[2].rm_so, m[2].rm_eo - m[2].rm_so);
        if (name.find("Version") != std::string::npos)
            view.version = value;
        else if (name.find("vmtype") != std::string::npos)
            view.vmtype = value;
        else if (name.find("fstype") != std::string::npos)
            view.fstype = value;
        else if (name.find("multipathing-type") != std::string::npos)
            view.mptype = value;
        else if (name.find("default-transport") != std::string::npos)
            view.protocol = value;
    }
    regfree(&matchversion);
    regfree(&matchconf);
    return view;
}

TEST_F(KvxsetTest, WrittenFileSuitsTheCheckersReader) {
    WriteFile(conf_, "");
    auto r = RunProgram(kSet, {"--input-file", conf_, "vmtype=vxvm", "fstype=vxfs",
                               "multipathing-type=mpxio", "trace-log-file=/var/log/x y.trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    CheckerView view = ReadLikeTheChecker(ReadFile(conf_));
    EXPECT_TRUE(view.valid);
    EXPECT_EQ(view.version, "5.2");
    EXPECT_EQ(view.vmtype, "vxvm");
    EXPECT_EQ(view.fstype, "vxfs");
    EXPECT_EQ(view.mptype, "mpxio");
    EXPECT_EQ(view.protocol, "");  // at its default: a commented-out line

    r = RunProgram(kSet, {"--input-file", conf_, "default-transport=fcp", "fstype=default"});
    ASSERT_EQ(r.status, 0) << r.err;
    view = ReadLikeTheChecker(ReadFile(conf_));
    EXPECT_TRUE(view.valid);
    EXPECT_EQ(view.protocol, "fcp");
    EXPECT_EQ(view.fstype, "");
    EXPECT_EQ(view.vmtype, "vxvm");
}

}  // namespace
