#include "tools/ehup.h"

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwcipher.h"
#include "tests/tools/tool_runner.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>

#include <string>
#include <vector>

namespace {

using ehup::Kind;
using ehup::Parse;

const std::string kEhup = EHUP_PATH;

const char kUsageText[] =
    "Usage:\n"
    "       ehup <echoline> <update> <destFiler>:<dest_vol_name|dest_qtree_path>\n"
    "       ehup <holdfast> <update> <destFiler>:<dest_qtree_path>\n";

struct ParseCase {
    std::vector<const char*> args;  // after the program name
    Parse result;
    Kind kind;
    const char* filer;
};

TEST(EhupCommandLine, KindActionAndTarget) {
    const std::vector<ParseCase> cases = {
        {{"echoline", "update", "fs1:/vol/dst"}, Parse::Ok, Kind::Echoline, "fs1"},
        {{"ECHOLINE", "UPDATE", "fs1:/vol/dst"}, Parse::Ok, Kind::Echoline, "fs1"},
        {{"HoldFast", "Update", "fs1:/vol/v/q"}, Parse::Ok, Kind::Holdfast, "fs1"},
        // The name is everything before the LAST colon.
        {{"echoline", "update", "fs1:/vol/v:x"}, Parse::Ok, Kind::Echoline, "fs1:/vol/v"},
        {{"echoline", "update", ":/vol/dst"}, Parse::Ok, Kind::Echoline, ""},
        {{"echoline", "update", "fs1:"}, Parse::Ok, Kind::Echoline, "fs1"},
        {{"echoline", "update", "fs1/vol/dst"}, Parse::InvalidPath, Kind::Echoline, nullptr},
        {{"holdfast", "update", ""}, Parse::InvalidPath, Kind::Holdfast, nullptr},
        {{"echoline", "resync", "fs1:/vol/dst"}, Parse::Usage, Kind::Echoline, nullptr},
        {{"quirrelmap", "update", "fs1:/vol/dst"}, Parse::Usage, Kind::Echoline, nullptr},
        {{"echolines", "update", "fs1:/vol/dst"}, Parse::Usage, Kind::Echoline, nullptr},
        {{"echoline", "update"}, Parse::Usage, Kind::Echoline, nullptr},
        {{"echoline", "update", "fs1:/vol/dst", "extra"}, Parse::Usage, Kind::Echoline, nullptr},
        {{}, Parse::Usage, Kind::Echoline, nullptr},
    };
    for (const auto& c : cases) {
        std::vector<const char*> argv{"ehup"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const char* a : c.args) shown += std::string(" '") + a + "'";
        ehup::Command command;
        Parse result =
            ehup::parse_command_line(static_cast<int>(argv.size()), argv.data(), &command);
        EXPECT_EQ(result, c.result) << shown;
        if (result != Parse::Ok || c.result != Parse::Ok) continue;
        EXPECT_EQ(command.kind, c.kind) << shown;
        EXPECT_EQ(command.filer, c.filer) << shown;
        EXPECT_EQ(command.target, c.args[2]) << shown;  // the whole target, untouched
    }
}

TEST(EhupCommandLine, UsageText) {
    testing::internal::CaptureStdout();
    ehup::print_usage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kUsageText);
}

// The program's own exits for command lines it refuses before touching the network.
TEST(EhupProgram, RefusedCommandLinesExit255) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Case> cases = {
        {{"echoline", "update", "fs1:/vol/dst", "more"}, kUsageText},
        {{"holdfast", "sync", "fs1:/vol/v/q"}, kUsageText},
        {{}, kUsageText},
        {{"echoline", "update", "fs1/vol/dst"}, "Invalid path specified for update\n"},
    };
    for (const auto& c : cases) {
        auto r = kvtest::RunProgram(kEhup, c.args);
        EXPECT_EQ(r.status, 255) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.out) << testing::PrintToString(c.args);
        EXPECT_EQ(r.err, "");
    }
}

struct Found {
    bool match;
    std::string user, password;
    long offset;  // where the matching line starts, -1 for none
};

Found Scan(const std::string& text, const char* filer) {
    char* user = nullptr;
    char* password = nullptr;
    const char* line = nullptr;
    EXPECT_EQ(ehup::scan_for(text.c_str(), filer, &user, &password, &line), 0);
    Found f{line != nullptr, "", "", line != nullptr ? line - text.c_str() : -1};
    if (line != nullptr) {
        f.user = user;
        f.password = password;
        crush(user, strlen(user) + 1);
        crush(password, strlen(password) + 1);
    } else {
        EXPECT_EQ(user, nullptr);
        EXPECT_EQ(password, nullptr);
    }
    return f;
}

TEST(EhupPasswordLines, FirstWellFormedLineOfTheExactName) {
    struct Case {
        const char* what;
        std::string text;
        const char* filer;
        Found want;
    };
    const std::vector<Case> cases = {
        {"plain", "fs1 root secret\n", "fs1", {true, "root", "secret", 0}},
        {"longer name first", "fs10 u10 p10\nfs1 u1 p1\n", "fs1", {true, "u1", "p1", 13}},
        {"only a longer name", "fs10 u10 p10\n", "fs1", {false, "", "", -1}},
        {"shorter name only", "fs1 u1 p1\n", "fs10", {false, "", "", -1}},
        {"case matters", "FS1 u p\n", "fs1", {false, "", "", -1}},
        {"first match wins", "fs1 a pa\nfs1 b pb\n", "fs1", {true, "a", "pa", 0}},
        {"password keeps blanks", "fs1 root two words \n", "fs1", {true, "root", "two words ", 0}},
        {"empty user", "fs1  pw\n", "fs1", {true, "", "pw", 0}},
        {"empty password", "fs1 root \n", "fs1", {true, "root", "", 0}},
        {"no second blank: skipped", "fs1 root\nfs1 u p\n", "fs1", {true, "u", "p", 9}},
        {"no newline: skipped", "fs2 a b\nfs1 root pw", "fs1", {false, "", "", -1}},
        {"name inside another line", "x fs1 u p\n", "fs1", {false, "", "", -1}},
        {"empty line in between", "fs2 a b\n\nfs1 u p\n", "fs1", {true, "u", "p", 9}},
        {"empty text", "", "fs1", {false, "", "", -1}},
        {"empty name needs a leading blank", "fs1 u p\n", "", {false, "", "", -1}},
    };
    for (const auto& c : cases) {
        Found f = Scan(c.text, c.filer);
        EXPECT_EQ(f.match, c.want.match) << c.what;
        EXPECT_EQ(f.offset, c.want.offset) << c.what;
        EXPECT_EQ(f.user, c.want.user) << c.what;
        EXPECT_EQ(f.password, c.want.password) << c.what;
    }
}

TEST(EhupPasswordLines, MatchWithoutOutputsNeedsOnlyTheName) {
    int match = -1;
    EXPECT_EQ(ehup::check_line("fs1 root\n", "fs1", nullptr, nullptr, &match), 0);
    EXPECT_EQ(match, 1);
    EXPECT_EQ(ehup::check_line("fs10 root x\n", "fs1", nullptr, nullptr, &match), 0);
    EXPECT_EQ(match, 0);
    // With the outputs wanted the same short line does not match, and nothing is handed out.
    char* user = nullptr;
    char* password = nullptr;
    EXPECT_EQ(ehup::check_line("fs1 root\n", "fs1", &user, &password, &match), 0);
    EXPECT_EQ(match, 0);
    EXPECT_EQ(user, nullptr);
    EXPECT_EQ(password, nullptr);
}

// The password file next to the product configuration file, under a private /opt.
class EhupPasswordFile : public ::testing::Test {
  protected:
    static constexpr const char* kPhrase = "another pass phrase for this installation";
    static constexpr const char* kIv = "0011223344556677";

    void SetUp() override {
        if (!kvtest::PrepareProductDir()) GTEST_SKIP() << "needs root (mount namespace)";
        unlink(kPwFile.c_str());
        kvtest::WriteFile(kvtest::kProductConf, std::string("credential-passphrase=\"") + kPhrase +
                                                    "\"\ncredential-iv=\"" + kIv + "\"\n");
        ASSERT_TRUE(config_init(kvtest::Description().c_str(), kvtest::kProductConf.c_str()));
    }
    void TearDown() override {
        config_deinit();
        unlink(kPwFile.c_str());
    }
    // Stored as the credential store stores it: NUL-padded to whole 4096-byte blocks.
    void WritePwFile(const std::string& text, const char* phrase, const char* iv) {
        size_t length = (text.size() + 1 + 4095) / 4096 * 4096;
        std::string plain;
        plain.reserve(length);  // one buffer, cleared below
        plain.assign(text);
        plain.resize(length, '\0');
        std::string cipher(plain.size(), '\0');
        ASSERT_EQ(pwcipher_run(phrase, iv, reinterpret_cast<const unsigned char*>(plain.data()),
                               reinterpret_cast<unsigned char*>(cipher.data()),
                               static_cast<long>(plain.size()), 1),
                  0);
        kvtest::WriteFile(kPwFile, cipher);
        // Only the program's own copies of the plain text may be looked for in its memory.
        OPENSSL_cleanse(plain.data(), plain.size());
    }
    // get_userpass with what it printed.
    int Get(const char* filer, std::string* user, std::string* password, std::string* out) {
        char* u = nullptr;
        char* p = nullptr;
        testing::internal::CaptureStdout();
        int rc = ehup::get_userpass(filer, &u, &p);
        *out = testing::internal::GetCapturedStdout();
        if (rc == 0) {
            *user = u;
            *password = p;
            crush(u, strlen(u) + 1);
            crush(p, strlen(p) + 1);
        }
        return rc;
    }
    const std::string kPwFile = kvtest::kProductDir + "/.pwfile";
};

TEST_F(EhupPasswordFile, ReadsWithTheConfiguredCipherSettings) {
    WritePwFile("fs10 u10 p10\nfs1 root pass word\n", kPhrase, kIv);
    std::string user, password, out;
    EXPECT_EQ(Get("fs1", &user, &password, &out), 0);
    EXPECT_EQ(user, "root");
    EXPECT_EQ(password, "pass word");
    EXPECT_EQ(out, "");
}

TEST_F(EhupPasswordFile, MissingFileNoEntryAndOtherSettings) {
    const std::string noEntry =
        "Could not get password for the filer.\nUse kelvane config set command to set the "
        "password for the filer.\n";
    std::string user, password, out;
    EXPECT_EQ(Get("fs1", &user, &password, &out), -1);
    EXPECT_EQ(out, "KVX password file not available.\n");

    WritePwFile("fs10 u10 p10\n", kPhrase, kIv);
    EXPECT_EQ(Get("fs1", &user, &password, &out), -1);
    EXPECT_EQ(out, noEntry);

    // A file enciphered with other settings (here the shipped defaults) holds no line for us.
    WritePwFile("fs1 root secret\n", "Seven quiet herons fished below the old mill.",
                "3c71a9e0d24b8f56");
    EXPECT_EQ(Get("fs1", &user, &password, &out), -1);
    EXPECT_EQ(out, noEntry);
}

// True when the heap of this process holds the bytes of needle anywhere.
bool HeapHolds(const char* needle) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find("[heap]") == std::string::npos) continue;
        unsigned long from = 0, to = 0;
        if (sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2) return false;
        std::string heap(to - from, '\0');
        std::ifstream mem("/proc/self/mem", std::ios::binary);
        mem.seekg(static_cast<std::streamoff>(from));
        mem.read(heap.data(), static_cast<std::streamsize>(heap.size()));
        return heap.find(needle) != std::string::npos;
    }
    return false;
}

TEST_F(EhupPasswordFile, PlainTextIsClearedAfterUse) {
    // Put together on the stack, so that the only copies in the heap are the ones made from
    // the file (the test's own heap copies are cleared before the program runs).
    char password[64];
    snprintf(password, sizeof password, "%s%s%s", "zq-", "unmistakable-heap-", "marker-7731");
    std::string text;
    text.reserve(128);
    text += "fs2 other other-password\nfs1 root ";
    text += password;
    text += "\n";
    WritePwFile(text, kPhrase, kIv);
    OPENSSL_cleanse(text.data(), text.size());

    pid_t pid = fork();
    if (pid == 0) {
        char* u = nullptr;
        char* p = nullptr;
        int rc = ehup::get_userpass("fs1", &u, &p);
        bool got = rc == 0 && strcmp(p, password) == 0;
        if (got) {
            crush(u, strlen(u) + 1);
            crush(p, strlen(p) + 1);
        }
        _exit(!got ? 2 : HeapHolds(password) ? 1 : 0);
    }
    int ws = kvtest::WaitChildWithin(pid, "the child reading the password file");
    ASSERT_TRUE(ws >= 0 && WIFEXITED(ws));
    EXPECT_NE(WEXITSTATUS(ws), 2) << "the password was not read";
    EXPECT_EQ(WEXITSTATUS(ws), 0) << "plain text of the password file left in freed memory";
}

TEST_F(EhupPasswordFile, UnreadableFile) {
    WritePwFile("fs1 root secret\n", kPhrase, kIv);
    unlink(kPwFile.c_str());
    ASSERT_EQ(mkdir(kPwFile.c_str(), 0700), 0);  // examinable, but not a readable file
    std::string user, password, out;
    EXPECT_EQ(Get("fs1", &user, &password, &out), -1);
    EXPECT_EQ(out, "Could not open KVX password file.\n");
    rmdir(kPwFile.c_str());
}

// A FIFO in the file's place would block the open for good; a device would be read without
// end. Both are refused at once (each read runs in a child, so that a hang fails the test).
TEST_F(EhupPasswordFile, FifoOrDeviceIsRefusedAtOnce) {
    for (const std::string kind : {"fifo", "device"}) {
        unlink(kPwFile.c_str());
        if (kind == "fifo")
            ASSERT_EQ(mkfifo(kPwFile.c_str(), 0600), 0);
        else
            ASSERT_EQ(symlink("/dev/zero", kPwFile.c_str()), 0);
        int status = kvtest::RunInChildWithin(
            [&] {
                std::string user, password, out;
                int rc = Get("fs1", &user, &password, &out);
                return rc == -1 && out == "Could not open KVX password file.\n" ? 0 : 1;
            },
            "ehup reading a " + kind + " as its password file", std::chrono::seconds(10));
        EXPECT_EQ(status, 0) << kind;
    }
}

}  // namespace
