// kvxset and the credential files: a new pass phrase or vector re-enciphers every credential
// file as part of the change, or the change is refused and nothing is written.
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <map>
#include <random>

namespace {

using kvtest::ReadFile;
using kvtest::RunProgram;
using kvtest::WriteFile;

const std::string kSet = KVXSET_PATH;

class KvxsetCredentials : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!kvtest::PrepareProductDir()) GTEST_SKIP() << "needs root (mount namespace)";
        dir_ = kvtest::MakeTempDir();
        creds_ = dir_ + "/creds";
        confDir_ = dir_ + "/conf";
        ASSERT_EQ(mkdir(creds_.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(confDir_.c_str(), 0755), 0);
        conf_ = confDir_ + "/kelvane.conf";
        WriteFile(conf_, "# site settings\npassword-file=\"" + File(0) +
                             "\"\nkvx-password-file=\"" + File(1) + "\"\nvif-password-file=\"" +
                             File(2) + "\"\n");
        Load();
        g_enableParallelOps = 0;
        ASSERT_EQ(access_set("f1", "root", "storage pw", 0), 0);
        ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "daemon-pw", 1), 0);
        ASSERT_EQ(access_set("v1", "admin", "vif pw", 2), 0);
        config_deinit();
    }
    void TearDown() override {
        config_deinit();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string File(int type) const {
        return creds_ + (type == 0 ? "/.pwfile" : type == 1 ? "/.kvxpwfile" : "/.vifpwfile");
    }
    void Load() {
        config_deinit();
        ASSERT_TRUE(config_init(kvtest::Description().c_str(), conf_.c_str()));
    }
    // Every entry as read with the settings of the configuration file now.
    std::string Entries() {
        Load();
        std::string all;
        for (auto [name, type] :
             {std::pair{"f1", 0}, std::pair{KVX_DAEMON_ENTRY, 1}, std::pair{"v1", 2}}) {
            char* user = nullptr;
            char* pass = nullptr;
            int rc = get_userpass(name, &user, &pass, type);
            all += rc == 0 ? std::string(user) + "|" + pass + ";"
                           : "status " + std::to_string(rc) + ";";
            free(user);
            free(pass);
        }
        config_deinit();
        return all;
    }
    std::map<std::string, std::string> Snapshot() {
        std::map<std::string, std::string> files;
        for (const auto& f : {File(0), File(1), File(2), conf_}) files[f] = ReadFile(f);
        return files;
    }
    std::string dir_, creds_, confDir_, conf_;
};

const char kEntries[] = "root|storage pw;kvx-daemon|daemon-pw;admin|vif pw;";

TEST_F(KvxsetCredentials, NewKeyReEnciphersEveryCredentialFile) {
    ASSERT_EQ(Entries(), kEntries);
    auto before = Snapshot();
    auto r = RunProgram(kSet, {"--input-file", conf_, "credential-passphrase=A new phrase, my own",
                               "credential-iv=0011223344556677"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    auto after = Snapshot();
    for (int type : {0, 1, 2}) {
        EXPECT_NE(after[File(type)], before[File(type)]) << File(type);
        EXPECT_EQ(after[File(type)].size(), 4096u);
    }
    EXPECT_EQ(Entries(), kEntries);  // read with the new settings

    // Back to the default vector alone: the files follow again.
    r = RunProgram(kSet, {"--input-file", conf_, "credential-iv=default"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(), kEntries);
    EXPECT_EQ(ReadFile(conf_).rfind("# site settings\n", 0), 0u);
}

// Every way the change can fail leaves the credential files and the configuration file as they
// were, and the entries readable.
TEST_F(KvxsetCredentials, RefusedChangeWritesNothing) {
    struct Case {
        const char* label;
        std::vector<std::string> pairs;
        std::vector<std::string> reported;
        bool corruptVif = false;
        bool readOnlyConf = false;
        bool daemonRuns = false;  // the pid-file lock is held, as the running daemon holds it
    };
    const Case cases[] = {
        {"vector not hex",
         {"credential-iv=not-hex-ZZZ"},
         {"Attempt to set an invalid value.", "16 hexadecimal digits",
          "Variable Name         : credential-iv"}},
        {"vector too short", {"credential-iv=3c71a9e0d24b8f5"}, {"16 hexadecimal digits"}},
        {"empty pass phrase",
         {"credential-passphrase="},
         {"at least one character", "Variable Name         : credential-passphrase"}},
        {"a credential file that does not decipher",
         {"credential-passphrase=Another phrase"},
         {File(2) + " does not decipher", "were not changed", conf_ + " was not changed"},
         true},
        {"the configuration file cannot be rewritten",
         {"credential-passphrase=Another phrase"},
         {"Read-only", conf_ + " was not changed"},
         false,
         true},
        {"a daemon runs",
         {"credential-passphrase=Another phrase"},
         {"the Kelvane daemon is running (process " + std::to_string(getpid()) + ")",
          "Stop it first (kelvaned stop)", "were not changed", conf_ + " was not changed"},
         false,
         false,
         true},
    };
    // The daemon's pid file lies beside the product's data directory.
    const std::string pidFile = kvtest::kProductDir + "/.kelvaned.pid";
    mkdir((kvtest::kProductDir + "/xml").c_str(), 0755);
    std::string goodVif = ReadFile(File(2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string garbage(4096, '\0');
        std::mt19937 random(7);
        for (char& ch : garbage) ch = static_cast<char>(random());
        WriteFile(File(2), c.corruptVif ? garbage : goodVif);
        if (c.readOnlyConf) {
            ASSERT_TRUE(kvtest::MakeReadOnly(confDir_));
        }
        int daemonLock = -1;
        if (c.daemonRuns) {
            daemonLock = open(pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_NE(daemonLock, -1);
            struct flock fl = {};
            fl.l_type = F_WRLCK;
            fl.l_whence = SEEK_SET;
            ASSERT_EQ(fcntl(daemonLock, F_SETLK, &fl), 0);
        }
        auto before = Snapshot();
        std::vector<std::string> args{"--input-file", conf_};
        args.insert(args.end(), c.pairs.begin(), c.pairs.end());
        auto r = RunProgram(kSet, args);
        if (c.readOnlyConf) umount2(confDir_.c_str(), MNT_DETACH);
        if (daemonLock != -1) close(daemonLock);
        EXPECT_EQ(r.status, 1);
        for (const auto& text : c.reported)
            EXPECT_NE(r.err.find(text), std::string::npos) << text << " in: " << r.err;
        EXPECT_EQ(r.err.find("Another phrase"), std::string::npos) << "a secret in: " << r.err;
        EXPECT_EQ(Snapshot(), before);
        for (const auto& e : std::filesystem::directory_iterator(creds_))
            EXPECT_EQ(e.path().filename().string().find(".XXX"), std::string::npos);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(creds_),
                                std::filesystem::directory_iterator()),
                  3);  // no temporary file left behind
    }
    WriteFile(File(2), goodVif);
    EXPECT_EQ(Entries(), kEntries);
    // Once the daemon is gone the same change goes through.
    auto r = RunProgram(kSet, {"--input-file", conf_, "credential-passphrase=Another phrase"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Entries(), kEntries);
}

// How clients reach the daemon is read by the daemon at its start only: changed under it, no
// client would find it any more, its stop and restart included. Such a change is refused while
// it runs, as a new pass phrase is; the same value again, or another setting, is not.
TEST_F(KvxsetCredentials, HowClientsReachARunningDaemonIsNotChangedUnderIt) {
    const std::string pidFile = kvtest::kProductDir + "/.kelvaned.pid";
    mkdir((kvtest::kProductDir + "/xml").c_str(), 0755);
    struct Case {
        const char* pair;
        const char* name;  // the setting the refusal names; null: the change goes through
    } cases[] = {
        {"daemon-http-port=4100", "daemon-http-port"},
        {"daemon-https-port=4101", "daemon-https-port"},
        {"use-https-to-daemon=on", "use-https-to-daemon"},
        {"daemon-http-port=4094", nullptr},  // the value it has already (the default)
        {"daemon-request-receive-timeout=40", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pair);
        // The pid-file lock is held, as the running daemon holds it.
        int daemonLock = open(pidFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_NE(daemonLock, -1);
        struct flock fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(daemonLock, F_SETLK, &fl), 0);
        const std::string before = ReadFile(conf_);
        auto r = RunProgram(kSet, {"--input-file", conf_, c.pair});
        close(daemonLock);
        if (!c.name) {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> reported = {
            "the Kelvane daemon is running (process " + std::to_string(getpid()) + ")",
            "no client would reach it any more",
            "Stop it first (kelvaned stop), change " + std::string(c.name),
            conf_ + " was not changed"};
        for (const std::string& text : reported)
            EXPECT_NE(r.err.find(text), std::string::npos) << text << " in: " << r.err;
        EXPECT_EQ(ReadFile(conf_), before);
        // Once the daemon is gone the same change goes through.
        r = RunProgram(kSet, {"--input-file", conf_, c.pair});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(ReadFile(conf_), before);
        r = RunProgram(kSet, {"--input-file", conf_, std::string(c.name) + "=default"});
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

}  // namespace
