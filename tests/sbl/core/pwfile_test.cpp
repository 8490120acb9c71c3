#include "sbl/core/pwfile.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"
#include "sbl/core/hostlocks.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"

namespace {

using credtest::readFile;

std::vector<std::string> takeNames(char** list) {
    std::vector<std::string> names;
    for (char** p = list; *p != nullptr; p++) {
        names.push_back(*p);
        free(*p);
    }
    free(list);
    return names;
}

std::string plainText(int pw_type) {
    char* text = nullptr;
    EXPECT_EQ(pwfile_read(&text, pw_type), 0);
    std::string s = text != nullptr ? text : "";
    free(text);
    return s;
}

// The user and password of an entry, or the status as text when there is none.
std::string lookup(const char* name, int pw_type = 0) {
    char* user = nullptr;
    char* pass = nullptr;
    int status = get_userpass(name, &user, &pass, pw_type);
    if (status != 0) return "status " + std::to_string(status);
    std::string s = std::string(user) + "|" + pass;
    free(user);
    free(pass);
    return s;
}

class PwFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = credtest::makeTempDir();
        ASSERT_FALSE(dir_.empty());
        savedParallel_ = g_enableParallelOps;
        ASSERT_TRUE(credtest::loadConfig(dir_, credtest::credentialFiles(dir_)));
        g_enableParallelOps = 0;
    }
    void TearDown() override {
        // Some cases switch parallel operations on: it goes back as the case found it.
        g_enableParallelOps = savedParallel_;
        // The unreadable files these cases make on purpose are this thread's to report: the
        // next command of the process must not name them.
        pwfile_take_problems();
        config_deinit();
        std::filesystem::remove_all(dir_);
    }

    int savedParallel_ = 0;

    std::string file(int pw_type) const {
        return dir_ + (pw_type == 0 ? "/.pwfile" : pw_type == 1 ? "/.kvxpwfile" : "/.vifpwfile");
    }
    std::string dir_;
};

TEST_F(PwFileTest, StoresLooksUpAndReplacesEntries) {
    ASSERT_EQ(access_set("f10", "root", "pass with  blanks ", 0), 0);
    // "f1" is a prefix of "f10" but not its name.
    EXPECT_EQ(lookup("f1"), "status 33");
    ASSERT_EQ(access_set("f1", "admin", "secret", 0), 0);
    ASSERT_EQ(access_set("f2", "u2", "p2", 0), 0);
    EXPECT_EQ(lookup("f10"), "root|pass with  blanks ");
    EXPECT_EQ(lookup("f1"), "admin|secret");

    // Replacing moves the entry to the end, the others keep their order.
    ASSERT_EQ(access_set("f1", "admin2", "new", 0), 0);
    EXPECT_EQ(plainText(0), "f10 root pass with  blanks \nf2 u2 p2\nf1 admin2 new\n");
    char** list = nullptr;
    ASSERT_EQ(get_configured_filer_list(&list), 0);
    EXPECT_EQ(takeNames(list), (std::vector<std::string>{"f10", "f2", "f1"}));

    struct stat st;
    ASSERT_EQ(stat(file(0).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 4096);
    // No temporary file is left beside it.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find(".pwfile."), std::string::npos) << e.path();
    // The stored bytes are not the plain text.
    EXPECT_EQ(readFile(file(0)).find("secret"), std::string::npos);
}

TEST_F(PwFileTest, DeletesEntriesAndLeavesFileUntouchedWhenAbsent) {
    ASSERT_EQ(access_set("a", "ua", "pa", 0), 0);
    ASSERT_EQ(access_set("b", "ub", "pb", 0), 0);
    ASSERT_EQ(access_set("c", "uc", "pc", 0), 0);
    ASSERT_EQ(access_delete("b", 0), 0);
    EXPECT_EQ(plainText(0), "a ua pa\nc uc pc\n");
    EXPECT_EQ(lookup("b"), "status 33");

    std::string before = readFile(file(0));
    struct stat st1, st2;
    ASSERT_EQ(stat(file(0).c_str(), &st1), 0);
    EXPECT_EQ(access_delete("b", 0), CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_EQ(access_delete("", 0), CRBL_ERROR_PW_FILE_NO_ENTRY);
    ASSERT_EQ(stat(file(0).c_str(), &st2), 0);
    EXPECT_EQ(st1.st_ino, st2.st_ino);
    EXPECT_EQ(readFile(file(0)), before);

    // Deleting from a store that has no file yet creates nothing.
    EXPECT_EQ(access_delete("x", 1), CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_FALSE(std::filesystem::exists(file(1)));
}

TEST_F(PwFileTest, RefusesFieldsThatWouldBreakTheLineFormat) {
    ASSERT_EQ(access_set("f1", "u1", "p1", 0), 0);
    std::string before = readFile(file(0));
    struct Case {
        const char* name;
        const char* user;
        const char* pass;
    } cases[] = {
        {"", "u", "p"},                       // empty name
        {"a b", "u", "p"},                    // blank in the name
        {"a\nevil", "u", "p"},                // newline in the name
        {"f1", "", "p"},                      // empty user
        {"f1", "u v", "p"},                   // blank in the user
        {"f1", "u\nevil x", "p"},             // newline in the user
        {"f1", "u", "p\nevil root hunter2"},  // newline in the password: a second entry
    };
    for (const Case& c : cases) {
        EXPECT_EQ(access_set(c.name, c.user, c.pass, 0), CRBL_ERROR_INVALID_ARGUMENTS)
            << c.name << "/" << c.user;
    }
    EXPECT_EQ(readFile(file(0)), before);
    EXPECT_EQ(lookup("evil"), "status 33");
    EXPECT_EQ(lookup("f1"), "u1|p1");
}

TEST_F(PwFileTest, PadsToBlocksWithAtLeastOneNul) {
    struct Case {
        size_t length;
        off_t stored;
    } cases[] = {{0, 4096}, {4094, 4096}, {4095, 8192}, {8190, 8192}, {8191, 12288}};
    for (const Case& c : cases) {
        std::string text(c.length, 'x');
        if (c.length > 0) text.back() = '\n';
        ASSERT_EQ(pwfile_write(strdup(text.c_str()), 0), 0);
        struct stat st;
        ASSERT_EQ(stat(file(0).c_str(), &st), 0);
        EXPECT_EQ(st.st_size, c.stored) << c.length;
        EXPECT_EQ(plainText(0), text) << c.length;
    }
}

TEST_F(PwFileTest, MissingFilesAreAnEmptyStore) {
    EXPECT_EQ(lookup("f1"), "status 33");
    char** list = nullptr;
    ASSERT_EQ(get_configured_filer_list(&list), 0);
    EXPECT_TRUE(takeNames(list).empty());
    char* text = nullptr;
    ASSERT_EQ(get_owmservers(&text), CRBL_ERROR_NOT_FOUND);
    EXPECT_STREQ(text, "");
    free(text);
    ASSERT_EQ(get_vifserver(&text), CRBL_ERROR_NOT_FOUND);
    EXPECT_STREQ(text, "");
    free(text);
    EXPECT_EQ(isOWMAppliance("m1"), CRBL_ERROR_PW_FILE_NO_ENTRY);
    EXPECT_EQ(isVIFServer("v1"), CRBL_ERROR_VIF_FILE_NO_ENTRY);
    appliance_info** apps = nullptr;
    ASSERT_EQ(get_configured_appliances(&apps), 0);
    EXPECT_EQ(apps[0], nullptr);
    free(apps);
}

TEST_F(PwFileTest, UnreadableAndForeignFiles) {
    // A directory where the file should be cannot be read.
    std::filesystem::create_directory(file(0));
    EXPECT_EQ(lookup("f1"), "status 31");
    EXPECT_EQ(access_set("f1", "u", "p", 0), CRBL_ERROR_PW_FILE_ERROR);

    // A file enciphered with another pass phrase cannot be read, and is not written over.
    ASSERT_EQ(access_set("f1", "u", "p", 1), 0);
    auto settings = credtest::credentialFiles(dir_);
    settings.push_back({"credential-passphrase", "another phrase"});
    ASSERT_TRUE(credtest::loadConfig(dir_, settings));
    std::string before = readFile(file(1));
    testing::internal::CaptureStderr();
    EXPECT_EQ(lookup("f1", 1), "status 31");
    EXPECT_EQ(access_set("f2", "u", "p", 1), CRBL_ERROR_PW_FILE_ERROR);
    EXPECT_EQ(access_delete("f1", 1), CRBL_ERROR_PW_FILE_ERROR);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(file(1)), before);
    EXPECT_NE(err.find("the credential file " + file(1) + " cannot be read"), std::string::npos)
        << err;
    EXPECT_EQ(err.find("another phrase"), std::string::npos);

    // A vector the cipher cannot use is refused where the configuration is read.
    settings.push_back({"credential-iv", "3c71a9e0d24b8f5"});
    testing::internal::CaptureStderr();
    ASSERT_TRUE(credtest::loadConfig(dir_, settings));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config_file_errors(), 1);
    EXPECT_NE(err.find("16 hexadecimal digits"), std::string::npos) << err;
}

// Bytes that do not decipher to the stored form (damage, a cut, another key) are not an empty
// store: every read and write refuses the file, names it once, and leaves it as it is.
TEST_F(PwFileTest, FilesThatDoNotDecipherAreRefusedAndKept) {
    ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "dpw", 1), 0);
    ASSERT_EQ(access_set("m1", "admin", "mpw", 1), 0);
    const std::string good = readFile(file(1));
    ASSERT_EQ(good.size(), 4096u);
    std::string random(4096, '\0');
    unsigned seed = 12345;
    for (char& c : random) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 16);
    std::string flipped = good;
    flipped[100] ^= 0x01;  // PCBC carries the damage to the end of the run
    struct Case {
        const char* label;
        std::string bytes;
        const char* why;
    };
    const Case cases[] = {
        {"random bytes", random, "does not decipher"},
        {"cut inside a block", good.substr(0, 4093), "truncated"},
        {"cut before the text's end", good.substr(0, 8), "does not decipher"},
        {"one bit flipped", flipped, "does not decipher"},
        {"empty", "", "empty or truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        credtest::writeFile(file(1), c.bytes);
        testing::internal::CaptureStderr();
        EXPECT_EQ(lookup(KVX_DAEMON_ENTRY, 1), "status 31");
        EXPECT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "new", 1), CRBL_ERROR_PW_FILE_ERROR);
        char* servers = nullptr;
        EXPECT_EQ(get_owmservers(&servers), CRBL_ERROR_PW_FILE_ERROR);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(readFile(file(1)), c.bytes);
        // Named once per process: the first case says it, later ones stay quiet.
        if (&c == &cases[0]) {
            EXPECT_EQ(err, "Error: the credential file " + file(1) +
                               " cannot be read: it does not decipher with the configured pass "
                               "phrase and vector (damaged, truncated or written with other "
                               "settings); it was left as it is.\n");
        }
    }
    credtest::writeFile(file(1), good);
    EXPECT_EQ(lookup(KVX_DAEMON_ENTRY, 1), "kvx-daemon|dpw");
}

// A kept file is reused only once it has been left unchanged for two seconds: until then a
// change could carry the time stamp the file has. Waits (at most a few seconds) until each of
// the files has settled so.
void waitUntilSettled(const std::vector<std::string>& paths) {
    for (int tries = 0; tries < 100; ++tries) {
        struct timespec now {};
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        bool settled = true;
        for (const std::string& path : paths) {
            struct stat st {};
            if (stat(path.c_str(), &st) != 0) continue;
            settled = settled && std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 2 <= now.tv_sec;
        }
        if (settled) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the credential files did not settle";
}

// In a private IPC namespace with the credential lock: a read that goes to a file waits while
// the lock is held, one answered from what was kept does not.
bool takeCredentialLock() {
    if (unshare(CLONE_NEWIPC) != 0) return false;
    g_enableParallelOps = 1;
    return createLock(KVX_PWFILE_LOCK) == 0 && pwfile_lock() == 0;
}

// Within a request scope the file is deciphered once and kept while it is unchanged: a read
// while another holds the credential lock is answered from what the scope kept (a read of the
// file would wait for the lock). A write through the store, bytes written over the file and a
// damaged file are each read afresh.
TEST_F(PwFileTest, ARequestScopeKeepsTheFileUntilItChanges) {
    ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "dpw", 1), 0);
    waitUntilSettled({file(1)});
    int kept = kvtest::RunInChildWithin(
        [] {
            PwFileRequestScope scope;
            if (lookup(KVX_DAEMON_ENTRY, 1) != "kvx-daemon|dpw") return 12;
            if (!takeCredentialLock()) return 13;
            bool same = lookup(KVX_DAEMON_ENTRY, 1) == "kvx-daemon|dpw";  // blocks if read again
            pwfile_unlock();
            return same ? 0 : 14;
        },
        "a kept read while the credential lock is held", std::chrono::seconds(10));
    EXPECT_EQ(kept, 0);

    PwFileRequestScope scope;
    EXPECT_EQ(lookup(KVX_DAEMON_ENTRY, 1), "kvx-daemon|dpw");
    const std::string first = readFile(file(1));
    ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "second", 1), 0);
    EXPECT_EQ(lookup(KVX_DAEMON_ENTRY, 1), "kvx-daemon|second");
    credtest::writeFile(file(1), first);  // same size, same file, written in place
    EXPECT_EQ(lookup(KVX_DAEMON_ENTRY, 1), "kvx-daemon|dpw");
    testing::internal::CaptureStderr();
    credtest::writeFile(file(1), std::string(4096, 'x'));
    EXPECT_EQ(lookup(KVX_DAEMON_ENTRY, 1), "status 31");
    testing::internal::GetCapturedStderr();
}

// A process that keeps the files (the daemon) answers later requests, and the processes it
// forks, from what it read, without a request scope; each kind of change to a kept file is
// seen by the next read. One file of each type takes one kind of change.
TEST_F(PwFileTest, AProcessKeepsTheFilesUntilEachChanges) {
    struct Case {
        const char* change;
        int pw_type;
        std::string expected;
    };
    const Case cases[] = {
        {"rewritten in place with the same size", 0, "u|new"},
        {"replaced by a rename", 1, "u|new"},
        {"removed", 2, "status 33"},
    };
    std::string newer[3];
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        ASSERT_EQ(access_set("e", "u", "new", c.pw_type), 0);
        newer[c.pw_type] = readFile(file(c.pw_type));
        ASSERT_EQ(access_set("e", "u", "old", c.pw_type), 0);
        ASSERT_EQ(readFile(file(c.pw_type)).size(), newer[c.pw_type].size());
        paths.push_back(file(c.pw_type));
    }
    waitUntilSettled(paths);
    int status = kvtest::RunInChildWithin(
        [&] {
            pwfile_keep_for_process();
            for (const Case& c : cases)
                if (lookup("e", c.pw_type) != "u|old") return 10 + c.pw_type;
            if (!takeCredentialLock()) return 20;
            for (const Case& c : cases)  // each would block if it read its file again
                if (lookup("e", c.pw_type) != "u|old") return 30 + c.pw_type;
            int inherited =
                kvtest::RunInChildWithin([] { return lookup("e", 1) == "u|old" ? 0 : 1; },
                                         "a forked process's read", std::chrono::seconds(5));
            if (inherited != 0) return 40;
            pwfile_unlock();

            credtest::writeFile(file(0), newer[0]);
            const std::string beside = file(1) + ".new";
            credtest::writeFile(beside, newer[1]);
            if (rename(beside.c_str(), file(1).c_str()) != 0) return 50;
            if (unlink(file(2).c_str()) != 0) return 51;
            for (const Case& c : cases) {
                if (lookup("e", c.pw_type) != c.expected) {
                    fprintf(stderr, "file %s: %s\n", c.change, lookup("e", c.pw_type).c_str());
                    return 60 + c.pw_type;
                }
            }
            return 0;
        },
        "reads of kept credential files", std::chrono::seconds(20));
    EXPECT_EQ(status, 0);
}

// A FIFO in a credential file's place would block every reader in its open; a device would be
// read without end. Both are refused at once.
TEST_F(PwFileTest, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(mkfifo(file(0).c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", file(1).c_str()), 0);
    int status = kvtest::RunInChildWithin(
        [&] {
            bool refused = lookup("f1", 0) == "status 31" && lookup("k", 1) == "status 31" &&
                           access_set("f1", "u", "p", 0) == CRBL_ERROR_PW_FILE_ERROR;
            return refused ? 0 : 1;
        },
        "credential reads of a FIFO and /dev/zero", std::chrono::seconds(10));
    EXPECT_EQ(status, 0);
    struct stat st {};
    ASSERT_EQ(lstat(file(0).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(PwFileTest, AppendKeepsALastLineWithoutNewlineWhole) {
    ASSERT_EQ(pwfile_write(strdup("a ua pa"), 0), 0);
    EXPECT_EQ(lookup("a"), "ua|pa");
    ASSERT_EQ(access_set("b", "ub", "pb", 0), 0);
    EXPECT_EQ(lookup("a"), "ua|pa");
    EXPECT_EQ(lookup("b"), "ub|pb");
}

TEST_F(PwFileTest, ManagementEntriesAndTheirLists) {
    ASSERT_EQ(access_set("f0", "root", "p0", 0), 0);
    ASSERT_EQ(access_set(KVX_DAEMON_ENTRY, "kvx-daemon", "dpw", 1), 0);
    ASSERT_EQ(access_set("__CSERVER__c1", "cu", "cp", 1), 0);
    ASSERT_EQ(access_set("__KVX__f1", "10.1.1.1", "10.0.0.1|10.0.0.2", 1), 0);
    ASSERT_EQ(access_set("__MIGPATH__SYS__f2", "f2new", "SystemName", 1), 0);
    ASSERT_EQ(access_set("__MIGPATH__INT__10.9.9.9", "10.9.9.8", "InterfaceName", 1), 0);
    ASSERT_EQ(access_set("m1", "mu", "mp", 1), 0);
    ASSERT_EQ(access_set("m2", "mu", "mp", 1), 0);
    ASSERT_EQ(access_set("v1", "vu", "vp", 2), 0);
    ASSERT_EQ(access_set("v2", "vu", "vp", 2), 0);

    appliance_info** apps = nullptr;
    ASSERT_EQ(get_configured_appliances(&apps), 0);
    std::vector<std::string> rows;
    for (appliance_info** a = apps; *a != nullptr; a++) {
        rows.push_back(std::string((*a)->name) + " " + (*a)->user + " " + (*a)->type);
        free((*a)->name);
        free((*a)->user);
        free((*a)->type);
        free(*a);
    }
    free(apps);
    EXPECT_EQ(rows, (std::vector<std::string>{"f0 root StorageSystem", "c1 cu CServer", "m1 mu OWM",
                                              "m2 mu OWM", "v1 vu VirtualInterface"}));

    char* text = nullptr;
    ASSERT_EQ(get_owmservers(&text), 0);
    EXPECT_STREQ(text, "m1 m2");
    free(text);
    ASSERT_EQ(get_vifserver(&text), 0);
    EXPECT_STREQ(text, "v1");
    free(text);
    char** list = nullptr;
    ASSERT_EQ(get_cservers(&list), 0);
    EXPECT_EQ(takeNames(list), std::vector<std::string>{"c1"});

    struct Membership {
        int status;
        int expected;
    } checks[] = {
        {isOWMAppliance("m1"), 0},
        {isOWMAppliance("__CSERVER__c1"), CRBL_ERROR_NOT_FOUND},
        {isOWMAppliance("c1"), CRBL_ERROR_PW_FILE_NO_ENTRY},
        {isCserverAppliance("c1"), 0},
        {isCserverAppliance("m1"), CRBL_ERROR_NOT_FOUND},
        {isVIFServer("v2"), 0},
        {isVIFServer("m1"), CRBL_ERROR_VIF_FILE_NO_ENTRY},
    };
    for (size_t i = 0; i < sizeof checks / sizeof checks[0]; i++)
        EXPECT_EQ(checks[i].status, checks[i].expected) << "check " << i;

    char* out = nullptr;
    char* out2 = nullptr;
    ASSERT_EQ(get_datapath_from_sysname("f1", &out), 0);
    EXPECT_STREQ(out, "10.0.0.1");
    free(out);
    ASSERT_EQ(get_mgmtpath_from_sysname("f1", &out), 0);
    EXPECT_STREQ(out, "10.1.1.1");
    free(out);
    EXPECT_EQ(get_mgmtpath_from_sysname("f9", &out), CRBL_ERROR_PW_FILE_NO_ENTRY);
    ASSERT_EQ(get_sysmgmt_from_datapath("10.0.0.2", &out, &out2), 0);
    EXPECT_STREQ(out, "f1");
    EXPECT_STREQ(out2, "10.1.1.1");
    free(out);
    free(out2);
    EXPECT_EQ(get_sysmgmt_from_datapath("10.0.0.3", &out, &out2), CRBL_ERROR_PW_FILE_NO_ENTRY);
    ASSERT_EQ(get_sys_from_mgmtpath("10.1.1.1", &out), 0);
    EXPECT_STREQ(out, "f1");
    free(out);
    EXPECT_EQ(get_sys_from_mgmtpath("10.0.0.1", &out), CRBL_ERROR_NOT_FOUND);

    ASSERT_EQ(get_migration_newname_from_oldname("f2", &out, 1), 0);
    EXPECT_STREQ(out, "f2new");
    free(out);
    ASSERT_EQ(get_migration_newname_from_oldname("10.9.9.9", &out, 0), 0);
    EXPECT_STREQ(out, "10.9.9.8");
    free(out);
    EXPECT_EQ(get_migration_newname_from_oldname("f2", &out, 0), CRBL_ERROR_PW_FILE_NO_ENTRY);

    datapath_info** paths = nullptr;
    ASSERT_EQ(get_configured_datapaths(&paths), 0);
    ASSERT_NE(paths[0], nullptr);
    EXPECT_STREQ(paths[0]->sysname, "f1");
    EXPECT_STREQ(paths[0]->mgmtpath, "10.1.1.1");
    EXPECT_STREQ(paths[0]->datapath, "10.0.0.1|10.0.0.2");
    EXPECT_EQ(paths[1], nullptr);
    free(paths[0]->sysname);
    free(paths[0]->mgmtpath);
    free(paths[0]->datapath);
    free(paths[0]);
    free(paths);

    migrationpath_info** migs = nullptr;
    ASSERT_EQ(get_configured_migrationpaths(&migs), 0);
    std::vector<std::string> mrows;
    for (migrationpath_info** m = migs; *m != nullptr; m++) {
        mrows.push_back(std::string((*m)->oldname) + " " + (*m)->newname + " " + (*m)->type);
        free((*m)->oldname);
        free((*m)->newname);
        free((*m)->type);
        free(*m);
    }
    free(migs);
    EXPECT_EQ(mrows,
              (std::vector<std::string>{"f2 f2new SystemName", "10.9.9.9 10.9.9.8 InterfaceName"}));
}

TEST(PwFileResolve, NamesAndAddresses) {
    char* address = nullptr;
    ASSERT_EQ(pwfile_resolve_host("localhost", &address), 0);
    EXPECT_STREQ(address, "127.0.0.1");
    free(address);
    EXPECT_EQ(pwfile_resolve_host("no-such-host.invalid", &address),
              CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NOT_FOUND));
}

// The rewrite goes through a new file: when the disk is full, the stored entries survive.
TEST(PwFileAtomic, FullDiskKeepsTheOldFile) {
    KV_REQUIRE(credtest::enterPrivateNamespaces(false));
    std::string small = credtest::makeTempDir();
    ASSERT_EQ(mount("kvtest", small.c_str(), "tmpfs", 0, "size=16k"), 0);
    auto settings = credtest::credentialFiles(small);
    ASSERT_TRUE(credtest::loadConfig(small, settings));
    ASSERT_EQ(access_set("f1", "u1", "p1", 0), 0);
    std::string before = readFile(small + "/.pwfile");
    // Fill what is left of the file system.
    {
        std::ofstream fill(small + "/fill", std::ios::binary);
        std::string block(1024, 'z');
        for (int i = 0; i < 64 && fill; i++) fill << block << std::flush;
    }
    EXPECT_EQ(access_set("f2", "u2", "p2", 0), CRBL_ERROR_PW_FILE_ERROR);
    EXPECT_EQ(readFile(small + "/.pwfile"), before);
    EXPECT_EQ(lookup("f1"), "u1|p1");
    std::vector<std::string> leftovers;
    for (const auto& e : std::filesystem::directory_iterator(small))
        leftovers.push_back(e.path().filename().string());
    std::sort(leftovers.begin(), leftovers.end());
    EXPECT_EQ(leftovers, (std::vector<std::string>{".pwfile", "fill", "kelvane.conf"}));
}

TEST(PwFileDefaults, StorageSystemFileLivesInTheProductDirectory) {
    KV_REQUIRE(credtest::enterPrivateNamespaces(false));
    ASSERT_EQ(mount("kvtest", "/opt", "tmpfs", 0, nullptr), 0);
    ASSERT_TRUE(std::filesystem::create_directory("/opt/TSLYkelvane"));
    std::string dir = credtest::makeTempDir();
    ASSERT_TRUE(credtest::loadConfig(dir, {}));
    EXPECT_STREQ(config_get_string("password-file"), "/opt/TSLYkelvane/.pwfile");
    ASSERT_EQ(access_set("f1", "u1", "p1", 0), 0);
    EXPECT_TRUE(std::filesystem::exists("/opt/TSLYkelvane/.pwfile"));
    config_deinit();
}

// With parallel operations on, writers of the whole host are serialised from their read to
// their write, so concurrent changes of different entries all survive.
TEST(PwFileLock, ConcurrentWritersLoseNoEntry) {
    KV_REQUIRE(credtest::enterPrivateNamespaces(true));
    std::string dir = credtest::makeTempDir();
    ASSERT_TRUE(credtest::loadConfig(dir, credtest::credentialFiles(dir)));
    g_enableParallelOps = 1;
    ASSERT_EQ(createLock(KVX_PWFILE_LOCK), 0);

    std::vector<kvtest::BoundedThread> writers;
    for (int t = 0; t < 4; t++) {
        writers.emplace_back([t] {
            for (int i = 0; i < 10; i++) {
                std::string name = "f" + std::to_string(t) + "_" + std::to_string(i);
                EXPECT_EQ(access_set(name.c_str(), "u", "p", 0), 0);
            }
        });
    }
    for (auto& w : writers) w.join("a credential writer thread");
    char** list = nullptr;
    ASSERT_EQ(get_configured_filer_list(&list), 0);
    EXPECT_EQ(takeNames(list).size(), 40u);

    // A lock set that root did not make is not used: the store goes on without it instead
    // of waiting on a semaphore somebody else holds.
    ASSERT_EQ(destroyLock(KVX_PWFILE_LOCK), 0);
    EXPECT_EQ(pwfile_lock(), CRBL_ERROR_INTERNAL_ERROR);  // no set at all
    int semid = semget(ftok("/tmp", KVX_PWFILE_LOCK), 1, IPC_CREAT | 0700);
    ASSERT_NE(semid, -1);  // value 0: taken
    struct semid_ds ds;
    ASSERT_EQ(semctl(semid, 0, IPC_STAT, &ds), 0);
    ds.sem_perm.uid = 1001;
    ASSERT_EQ(semctl(semid, 0, IPC_SET, &ds), 0);
    EXPECT_EQ(pwfile_lock(), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(access_set("late", "u", "p", 0), 0);
    EXPECT_EQ(lookup("late"), "u|p");
    g_enableParallelOps = 0;
}

}  // namespace
