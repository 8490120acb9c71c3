/*
 * Runs the kvxset program as a child process on configuration files in a temporary directory, then
 * checks its exit status, its messages and the text it leaves behind. Where values matter, the
 * file is loaded again through the configuration library in this process, so a rewrite counts only
 * if the library can read it. The statuses keep one pattern: 0 for a completed change or the usage
 * text, 1 for a change refused or not written, 2 for bad arguments or a configuration file that
 * cannot be taken in. A separate regex reader near the end replays what the configuration checker
 * makes of the same text.
 */
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <regex.h>
#include <sys/stat.h>

#include <map>
#include <sstream>
#include <utility>

namespace {

using kvtest::kProductConf;
using kvtest::ReadFile;
using kvtest::RunProgram;
using kvtest::WriteFile;

const std::string kSet = KVXSET_PATH;
const std::string kShow = KVXSHOW_PATH;

// Gives each test a fresh directory and a file name inside it. conf_ is only a name after SetUp: a
// test that wants the file to exist writes it, and a test of a new file leaves it absent.
class KvxsetTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kvtest::PrepareProductDir()) GTEST_SKIP() << "needs root (mount namespace)";
        // The product file lies outside dir_, so a copy written by one test would outlast
        // TearDown. Removing it here lets a test take its absence, or its own content, for
        // granted.
        unlink(kProductConf.c_str());
        dir_ = kvtest::MakeTempDir();
        conf_ = dir_ + "/my.conf";
    }
    void TearDown() override {
        config_deinit();
        std::error_code ec;
        // TearDown runs even when SetUp skipped the test; dir_ is still empty then and there is
        // nothing to remove. The error_code overload keeps a failed removal from throwing.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    // Values as the library reads the file back.
    std::map<std::string, std::string> ReadBack(const std::string& file) {
        // Standard error is captured around config_init alone, so that problems the library
        // reports while loading can fail the test. Three checks must hold: the load succeeds, the
        // error count is zero and no text with "Error" was printed. A warning without that word
        // passes.
        testing::internal::CaptureStderr();
        bool ok = config_init(kvtest::Description().c_str(), file.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(ok);
        EXPECT_EQ(config_file_errors(), 0) << err;
        EXPECT_EQ(err.find("Error"), std::string::npos) << "rewritten file does not read back";
        std::map<std::string, std::string> values;
        // The values go into a map of strings owned by the caller before config_deinit ends the
        // library's use of the file. The map covers every variable the reader holds, names unknown
        // to the description included.
        for (const auto& [name, var] : Configuration::ConfigReader::Instance().Variables())
            values[name] = var.GetValue();
        config_deinit();
        return values;
    }
    std::string dir_, conf_;
};

TEST_F(KvxsetTest, UsageWithHelpOrWithoutPairs) {
    // Four ways to get the usage text: no arguments, the help option, a file without any pair, and
    // the help option beside a valid pair. The last shows that help wins and the pair is not
    // applied.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--help"}, {"--input-file", "/x"}, {"--help", "vmtype=svm"}}) {
        auto r = RunProgram(kSet, args, "my-kvxset");
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match only at the start, so this is a prefix test. The program
        // name in the text must be the one the run was started under, not the name of the
        // executable.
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
    // Asking for usage must not create a file, neither the product file, which SetUp removed, nor
    // the one named by the option.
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
        // A valid --input-file comes first in each run, so that a pair wrongly applied would show
        // up in conf_. In the last case the option comes a second time, now without its value.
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
    // One run mixes the forms a pair can take: a name in capitals, an empty value, which is stored
    // as such, and the exact word default, which resets. Pairs before and after --set are treated
    // alike.
    auto r = RunProgram(
        kSet, {"--input-file", conf_, "VMTYPE=vxvm", "--set", "fstype=", "trace-level=default",
               "vol-restore=Default", "default-transport=fcp"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The 3 is the place of site-key in the file written above. The whole of standard error is
    // compared, so no second warning may appear, and the warning leaves the exit status at 0.
    EXPECT_EQ(r.err, "Warning: " + conf_ +
                         ":3: unknown variable \"site-key\"; the line is kept but no setting "
                         "reads it\n");
    auto values = ReadBack(conf_);
    EXPECT_EQ(values["vmtype"], "vxvm");
    EXPECT_EQ(values["fstype"], "");
    EXPECT_EQ(values["trace-level"], "7");        // back to the default
    EXPECT_EQ(values["vol-restore"], "Default");  // only the exact word resets
    EXPECT_EQ(values["default-transport"], "fcp");
    EXPECT_EQ(values["site-key"], "mine");  // unknown to the description, still kept
    // The file's own lines keep their places; settings it did not have follow them.
    const std::string text = ReadFile(conf_);
    // A reset setting stays in its place as a commented-out line with the default value, here 7
    // instead of the 3 it had. The blank line after site-key separates the old lines from the
    // settings added below.
    EXPECT_EQ(text.rfind("#trace-level=\"7\"\nvol-restore=\"Default\"\nsite-key=\"mine\"\n\n", 0),
              0u)
        << text;
    EXPECT_NE(text.find("\nvmtype=\"vxvm\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nfstype=\"\"\n"), std::string::npos);
}

// A new file is written in full: the header, then every variable with its description.
TEST_F(KvxsetTest, NewFileGetsTheHeaderAndEveryVariable) {
    // A file with nothing but a blank line is treated like a missing one: both get the full text.
    // A file with a line of its own is instead kept and added to, as the test above shows.
    for (bool exists : {false, true}) {
        unlink(conf_.c_str());
        if (exists) WriteFile(conf_, "\n");
        auto r = RunProgram(kSet, {"--input-file", conf_, "vmtype=vxvm"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string text = ReadFile(conf_);
        EXPECT_EQ(text.rfind(ReadFile(kvtest::HeaderFile()), 0), 0u) << exists;
        EXPECT_NE(text.find("\n#trace-level=\"7\"\n"), std::string::npos) << exists;
        EXPECT_NE(text.find("\nvmtype=\"vxvm\"\n"), std::string::npos) << exists;
    }
}

TEST_F(KvxsetTest, RefusedChangeLeavesTheFileAsItWas) {
    const std::string old = "# mine\nvmtype=\"vxvm\"\n";
    struct Case {
        std::vector<std::string> pairs;
        std::string reported;
    };
    // Most cases put a valid pair before the bad one: fstype=ufs must not reach the file when a
    // later pair is refused. In the "a=" case the line break after the name keeps a longer name
    // starting with a from matching.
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
    // The fstype line proves that the product file was read before it was rewritten; a file made
    // from scratch would lack the value vxfs.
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
    // The file has to be in place before its directory turns read-only. The tmpfs likewise is
    // mounted before its file is written, since a mount hides what the directory held.
    ASSERT_TRUE(kvtest::MakeReadOnly(ro));
    ASSERT_TRUE(kvtest::MountTmpfs(full, "size=8k"));
    WriteFile(full + "/kelvane.conf", old);
    // With 4 KiB pages the tmpfs holds two: the small configuration file takes one, and the filler
    // asks for two but finds only one left. A new copy of the configuration then has no room.
    WriteFile(full + "/filler", std::string(8192, 'x'));  // as much as the tmpfs will take

    for (const std::string& dir : {ro, full}) {
        auto r = RunProgram(kSet, {"--input-file", dir + "/kelvane.conf", "fstype=ufs"});
        EXPECT_EQ(r.status, 1) << dir;
        EXPECT_NE(r.err.find(dir + "/kelvane.conf was not changed"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(dir + "/kelvane.conf"), old);
    }
    // The two entries are kelvane.conf and filler.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(full),
                            std::filesystem::directory_iterator()),
              2);  // no temporary file left behind
    // Both mounts go before TearDown, because a directory that is still a mount point cannot be
    // removed. MNT_DETACH takes the mount out of the tree even if something still uses it.
    umount2(ro.c_str(), MNT_DETACH);
    umount2(full.c_str(), MNT_DETACH);
}

// A file that could not be read as a whole is not rewritten: the run fails and the file stays
// as its owner wrote it. Warnings alone do not stop a run; every line not changed stays.
TEST_F(KvxsetTest, FileNotReadWholeIsNotRewritten) {
    struct Case {
        const char* label;
        std::string text;
        std::string message;
        int status;
    };
    const Case cases[] = {
        {"malformed line", "vmtype=\"vxvm\"\nthis is not a setting\n", ":2: malformed line", 2},
        {"invalid value", "# mine\ntrace-level=\"loud\"\n", ":2: invalid value", 2},
        {"warnings only", "# my comment\nvmtyp=\"x\"\nvmtype=\"vxvm\"\nvmtype=\"svm\"\r\n",
         ":2: unknown variable \"vmtyp\" (did you mean \"vmtype\"?)", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        WriteFile(conf_, c.text);
        auto r = RunProgram(kSet, {"--input-file", conf_, "fstype=ufs"});
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(conf_ + c.message), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_NE(r.err.find(conf_ + " could not be read as a whole"), std::string::npos);
            EXPECT_EQ(ReadFile(conf_), c.text);
        } else {
            // The old text must be a prefix of the new one, so the added fstype setting can only
            // follow it.
            EXPECT_EQ(ReadFile(conf_).rfind(c.text, 0), 0u) << ReadFile(conf_);
            EXPECT_EQ(ReadBack(conf_)["fstype"], "ufs");
        }
    }
}

// A FIFO would block the read and /dev/zero never ends: both are refused at once, naming the
// file, and nothing is created or changed.
TEST_F(KvxsetTest, OnlyARegularFileIsReadAndRewritten) {
    const std::string fifo = dir_ + "/fifo.conf", link = dir_ + "/zero.conf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    // The link case expects two names: the reason gives the target, /dev/zero, while the closing
    // message gives the path as the user typed it.
    for (const auto& [file, message] :
         {std::pair{fifo, fifo + " is a FIFO, not a regular file"},
          std::pair{link, std::string("/dev/zero is a character device, not a regular file")}}) {
        // The ten-second limit is there for a run that opens the FIFO and waits for a writer, or
        // reads /dev/zero without end.
        auto r =
            RunProgram(kSet, {"--input-file", file, "vmtype=vxvm"}, "", std::chrono::seconds(10));
        EXPECT_EQ(r.status, 2) << file;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(file + " was not changed"), std::string::npos) << r.err;
    }
    // lstat looks at the link itself, where stat would follow it to the device. A rewrite that put
    // a regular file in the place of either name would be caught here.
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Parallel runs each hold the file from their read to their rewrite: no change is lost.
TEST_F(KvxsetTest, TwelveParallelRunsKeepEveryChange) {
    // Each run changes a different variable, so the right end result holds all twelve values
    // whatever the order of the runs. If two runs read the same old file, the later rewrite would
    // drop the earlier one's change.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"vmtype", "vxvm"},
        {"fstype", "vxfs"},
        {"multipathing-type", "mpxio"},
        {"default-transport", "fcp"},
        {"trace-log-file", "/var/log/t1"},
        {"daemon-trace-log-file", "/var/log/t2"},
        {"client-trace-log-file", "/var/log/t3"},
        {"audit-log-file", "/var/log/t4"},
        {"recovery-log-file", "/var/log/t5"},
        {"rbac-vol-name", "vol9"},
        {"igroup-file", "/var/t6"},
        {"portset-file", "/var/t7"},
    };
    for (bool exists : {true, false}) {
        SCOPED_TRACE(exists ? "existing file" : "no file yet");
        unlink(conf_.c_str());
        if (exists) WriteFile(conf_, "# mine\nrbac-vol-name=\"vol0\"\n");
        // The pipe holds the children back until both ends are closed here. Without it the first
        // runs could finish before the last ones start, and the test would hardly overlap them.
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> pids;
        for (size_t i = 0; i < changes.size(); ++i) {
            // Separate output files keep the messages of the runs apart, so a failure can be
            // traced to its own run.
            std::string out = dir_ + "/out" + std::to_string(i);
            pids.push_back(kvtest::StartProgram(
                kSet, {"--input-file", conf_, changes[i].first + "=" + changes[i].second}, out,
                out + ".err", "", gate));
        }
        close(gate[0]);
        close(gate[1]);  // all start now
        for (size_t i = 0; i < pids.size(); ++i) {
            int ws = kvtest::WaitChildWithin(pids[i], "kvxset " + changes[i].first,
                                             std::chrono::seconds(60));
            // A negative result is not a wait status, so it is ruled out before the macros take it
            // apart.
            EXPECT_TRUE(ws >= 0 && WIFEXITED(ws) && WEXITSTATUS(ws) == 0)
                << changes[i].first << ": " << ReadFile(dir_ + "/out" + std::to_string(i) + ".err");
        }
        auto values = ReadBack(conf_);
        for (const auto& [name, value] : changes) EXPECT_EQ(values[name], value) << name;
        if (exists) {
            EXPECT_EQ(ReadFile(conf_).rfind("# mine\n", 0), 0u);
        }
        // No temporary file is left behind.
        for (const auto& e : std::filesystem::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().rfind(".my.conf", 0), std::string::npos)
                << e.path();
    }
}

// A change refused or failed where the file did not exist leaves no file behind.
TEST_F(KvxsetTest, RefusedChangeCreatesNoFile) {
    unlink(conf_.c_str());
    auto r = RunProgram(kSet, {"--input-file", conf_, "trace-level=loud"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(access(conf_.c_str(), F_OK), 0);
}

TEST_F(KvxsetTest, SecretsAreWrittenOnlyWhenSetAndThenPrivately) {
    WriteFile(conf_, "");
    // Starts the file readable by everyone, so that the check of the mode below has something to
    // find: 0644 & 077 is 044, not 0.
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
    // The mask 077 covers all group and other bits; once a pass phrase is in the file, only the
    // owner may have access.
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
    // Group 2 is the whole version number and group 3 its optional third part. With the full match
    // that makes four entries, the size of m below.
    EXPECT_EQ(
        regcomp(&matchversion, "(Version)[[:space:]]*([0-9]+.[0-9]+(.[0-9]+)?)", REG_EXTENDED), 0);
    // The value skips opening quotes and ends at the next quote, hash sign, space or tab, so
    // "/var/log/x y.trace" comes out as /var/log/x. The name group is greedy and also takes blanks
    // before the equals sign.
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
            // A comment can supply the version but no other value. A setting at its default is
            // written as a comment, so its field in the view stays empty.
            if (regexec(&matchversion, line.c_str(), 4, m, 0) == 0)
                view.version = line.substr(m[2].rm_so, m[2].rm_eo - m[2].rm_so);
            continue;
        }
        if (regexec(&matchconf, line.c_str(), 3, m, 0) != 0) {
            // ADD_FAILURE marks the test as failed without leaving the function, so the break
            // still leads to the two regfree calls.
            ADD_FAILURE() << "checker would refuse: " << line;
            view.valid = false;
            break;
        }
        std::string name = line.substr(m[1].rm_so, m[1].rm_eo - m[1].rm_so);
        std::string value = line.substr(m[2].rm_so, m[2].rm_eo - m[2].rm_so);
        // The names are searched for within the group, not compared for equality, so blanks taken
        // along with the name do no harm.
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
    // The path with a space tests that such a line still matches the checker's expression; its
    // shortened value goes into no field.
    auto r = RunProgram(kSet, {"--input-file", conf_, "vmtype=vxvm", "fstype=vxfs",
                               "multipathing-type=mpxio", "trace-log-file=/var/log/x y.trace"});
    ASSERT_EQ(r.status, 0) << r.err;
    CheckerView view = ReadLikeTheChecker(ReadFile(conf_));
    EXPECT_TRUE(view.valid);
    // No pair sets a version and the file was empty, so this number must come from text that
    // kvxset wrote itself.
    EXPECT_EQ(view.version, "5.2");
    EXPECT_EQ(view.vmtype, "vxvm");
    EXPECT_EQ(view.fstype, "vxfs");
    EXPECT_EQ(view.mptype, "mpxio");
    EXPECT_EQ(view.protocol, "");  // at its default: a commented-out line

    // Swaps the two states: the transport goes from default to set, fstype from set to default.
    // The view must follow both, while vmtype, not named in this run, stays.
    r = RunProgram(kSet, {"--input-file", conf_, "default-transport=fcp", "fstype=default"});
    ASSERT_EQ(r.status, 0) << r.err;
    view = ReadLikeTheChecker(ReadFile(conf_));
    EXPECT_TRUE(view.valid);
    EXPECT_EQ(view.protocol, "fcp");
    EXPECT_EQ(view.fstype, "");
    EXPECT_EQ(view.vmtype, "vxvm");
}

}  // namespace
