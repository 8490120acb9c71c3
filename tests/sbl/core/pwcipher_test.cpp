/*
 * Checks the cipher behind the credential files from three sides: the stored bytes, the block
 * functions and the settings they accept. Entries are written through access_set under several
 * configurations, and the resulting file is compared with what a separate Perl implementation
 * makes of the same plain text. The raw functions are then run in both directions over data with
 * zero bytes. The remaining cases feed in vectors and pass phrases that must be refused. The
 * configuration has to be loaded before any call that takes its pass phrase and vector from there.
 */
#include "sbl/core/pwcipher.h"

#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"
#include "sbl/core/pwfile.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/credtest_util.h"

namespace {

// An independent encipherment of a stored file: the DES block cipher of Crypt::DES, with the
// key derivation (the classic string-to-key: folded bytes, odd parity, CBC checksum of the
// phrase under that key, odd parity) and the PCBC chaining written out here.
const char* kReferenceCipher = R"PERL(
use strict;
use warnings;
use Crypt::DES;
my ($phrase, $ivhex, $in, $out) = @ARGV;
sub parity { map { my $b = $_ & 0xfe; my $n = unpack('%32b*', chr $b); $n % 2 ? $b : $b | 1 } @_ }
my @k = (0) x 8;
my @c = unpack('C*', $phrase);
for my $i (0 .. $#c) {
    my $j = $c[$i];
    if ($i % 16 < 8) {
        $k[$i % 8] ^= ($j << 1) & 0xff;
    } else {
        $j = (($j << 4) & 0xf0) | (($j >> 4) & 0x0f);
        $j = (($j << 2) & 0xcc) | (($j >> 2) & 0x33);
        $j = (($j << 1) & 0xaa) | (($j >> 1) & 0x55);
        $k[7 - $i % 8] ^= $j;
    }
}
my $key = pack('C*', parity(@k));
my $des = Crypt::DES->new($key);
my $data = $phrase . ("\0" x ((8 - length($phrase) % 8) % 8));
my $v = $key;
for (my $o = 0; $o < length $data; $o += 8) { $v = $des->encrypt(substr($data, $o, 8) ^ $v) }
$des = Crypt::DES->new(pack('C*', parity(unpack('C*', $v))));
open(my $fh, '<:raw', $in) or die "$in: $!";
my $plain = do { local $/; <$fh> };
my $iv = pack('H16', $ivhex);
my $cipher = '';
for (my $o = 0; $o < length $plain; $o += 8) {
    my $p = substr($plain, $o, 8);
    my $c = $des->encrypt($p ^ $iv);
    $iv = $p ^ $c;
    $cipher .= $c;
}
open(my $oh, '>:raw', $out) or die "$out: $!";
print $oh $cipher;
)PERL";

// Runs the reference over plainFile into cipherFile; true when perl succeeded.
bool referenceEncipher(const std::string& phrase, const std::string& iv,
                       const std::string& plainFile, const std::string& cipherFile) {
    // The arguments go to perl directly and not through a shell, so a pass phrase with blanks or
    // quotes arrives unchanged.
    pid_t pid = fork();
    if (pid == 0) {
        // After -e and the script, the remaining arguments fill @ARGV in the order the script
        // unpacks them: phrase, vector, input, output.
        execlp("perl", "perl", "-e", kReferenceCipher, phrase.c_str(), iv.c_str(),
               plainFile.c_str(), cipherFile.c_str(), static_cast<char*>(nullptr));
        // Reached only when perl could not be started. _exit ends the child without running the
        // exit handlers or flushing the buffers it copied from the test process.
        _exit(127);
    }
    if (pid < 0) return false;
    int status = kvtest::WaitChildWithin(pid, "the reference cipher (perl)");
    // A negative status means the wait itself failed, so it is ruled out before the macros take
    // the value apart.
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PwCipherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = credtest::makeTempDir();
        ASSERT_FALSE(dir_.empty());
    }
    void TearDown() override {
        config_deinit();
        std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

// The stored file is byte for byte what an independent DES-PCBC produces from the padded
// plain text, with the default settings and with others.
TEST_F(PwCipherTest, StoredFileMatchesIndependentImplementation) {
    struct Case {
        const char* phrase;  // null: the installation default
        const char* iv;
    } cases[] = {
        {nullptr, nullptr},
        {"short", "0001020304050607"},
        {"exactly sixteen!", "FFEEDDCCBBAA9988"},
    };
    // Each round loads a fresh configuration. A null field leaves its setting out, so the first
    // round runs on the defaults.
    for (const Case& c : cases) {
        auto settings = credtest::credentialFiles(dir_);
        if (c.phrase != nullptr) settings.push_back({"credential-passphrase", c.phrase});
        if (c.iv != nullptr) settings.push_back({"credential-iv", c.iv});
        ASSERT_TRUE(credtest::loadConfig(dir_, settings));
        // The values in force are read back, so the reference gets the same phrase and vector even
        // when they are defaults.
        std::string phrase = config_get_string("credential-passphrase");
        std::string iv = config_get_string("credential-iv");
        // Pins the defaults: a file stored under them could no longer be deciphered if either one
        // changed.
        if (c.phrase == nullptr) {
            EXPECT_EQ(phrase, "Seven quiet herons fished below the old mill.");
            EXPECT_EQ(iv, "3c71a9e0d24b8f56");
        }

        // The file of the round before was enciphered with other settings, and access_set refuses
        // to write over a file it cannot decipher.
        std::filesystem::remove(dir_ + "/.pwfile");
        ASSERT_EQ(access_set("filer1", "root", "pa ss", 0), 0);
        ASSERT_EQ(access_set("filer2", "admin", "x", 0), 0);
        // One line per entry: name, user, then the password up to the line end, which may hold
        // blanks. The 33 bytes of text are filled with zeros to 4096.
        std::string plain = "filer1 root pa ss\nfiler2 admin x\n";
        plain.resize(4096, '\0');
        credtest::writeFile(dir_ + "/plain", plain);
        ASSERT_TRUE(referenceEncipher(phrase, iv, dir_ + "/plain", dir_ + "/expected"));
        std::string expected = credtest::readFile(dir_ + "/expected");
        ASSERT_EQ(expected.size(), 4096u);
        // Comparing inside EXPECT_TRUE keeps a failure from printing 4096 binary bytes; the phrase
        // tells which round it was.
        EXPECT_TRUE(expected == credtest::readFile(dir_ + "/.pwfile")) << phrase;
    }
}

TEST_F(PwCipherTest, RunsOverWholeBlocks) {
    ASSERT_TRUE(credtest::loadConfig(dir_, {}));
    // Zero bytes inside the data survive both directions; a short tail counts as zero-padded.
    const unsigned char input[13] = {'a', 0, 'b', 0, 0, 'c', 1, 2, 3, 0, 0xff, 0x80, 'z'};
    unsigned char* cipher = nullptr;
    // do_encryption1 allocates its result and pads the input, so 13 bytes give 16. do_encryption
    // below needs whole blocks and a buffer from the caller. The last argument is 1 to encipher
    // and 0 to decipher.
    ASSERT_EQ(do_encryption1(input, &cipher, sizeof input, 1), 0);
    unsigned char padded[16] = {};
    memcpy(padded, input, sizeof input);
    unsigned char direct[16];
    ASSERT_EQ(do_encryption(padded, direct, 16, 1), 0);
    EXPECT_EQ(memcmp(cipher, direct, 16), 0);
    unsigned char* back = nullptr;
    // The length is now 16: the original 13 is not stored anywhere, so what comes back is the
    // padded form.
    ASSERT_EQ(do_encryption1(cipher, &back, 16, 0), 0);
    EXPECT_EQ(memcmp(back, padded, 16), 0);
    free(cipher);
    crush(back, 16);
}

TEST(PwCipherSettings, RefusesUnusableVectors) {
    // In order: empty, one digit short, one too many, a last character that is not hexadecimal,
    // and a "0x" prefix that brings the length to 16 but is no digit pair.
    const char* bad[] = {"", "3c71a9e0d24b8f5", "3c71a9e0d24b8f567", "3c71a9e0d24b8f5g",
                         "0x3c71a9e0d24b8f"};
    unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const char* iv : bad) {
        // Filled with nines so that the zeros expected below prove the output is cleared on
        // refusal, not merely left alone.
        unsigned char out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(pwcipher_run("phrase", iv, in, out, 8, 1), CRBL_ERROR_CONFIG_FILE_ERROR) << iv;
        EXPECT_EQ(memcmp(out, "\0\0\0\0\0\0\0\0", 8), 0) << iv;
    }
    unsigned char iv[8];
    // Digits of either case are accepted, and the first pair becomes the first byte.
    ASSERT_EQ(pwcipher_parse_iv("3C71a9E0d24b8f56", iv), 0);
    const unsigned char want[8] = {0x3c, 0x71, 0xa9, 0xe0, 0xd2, 0x4b, 0x8f, 0x56};
    EXPECT_EQ(memcmp(iv, want, 8), 0);
}

// What a configuration tool asks before it accepts new settings; the reason never holds them.
TEST(PwCipherSettings, CheckNamesWhatTheCipherCannotUse) {
    struct Case {
        const char* phrase;
        const char* iv;
        const char* reason;  // null: usable
    };
    const Case cases[] = {
        {"Seven quiet herons fished below the old mill.", "3c71a9e0d24b8f56", nullptr},
        {"x", "0011223344556677", nullptr},
        {"x", "not-hex-ZZZ", "16 hexadecimal digits"},
        {"x", "3c71a9e0d24b8f5", "16 hexadecimal digits"},
        {"", "3c71a9e0d24b8f56", "must not be empty"},
        {nullptr, "3c71a9e0d24b8f56", "must not be empty"},
    };
    for (const auto& c : cases) {
        // Reset for each case, so a reason left from the case before cannot satisfy the check.
        const char* reason = nullptr;
        int rc = pwcipher_check_settings(c.phrase, c.iv, &reason);
        if (c.reason == nullptr) {
            EXPECT_EQ(rc, 0) << c.iv;
        } else {
            // The refusal is a plain -1 with a text, unlike pwcipher_run, which returns a CRBL
            // code. A null phrase gets the same reason as an empty one.
            EXPECT_EQ(rc, -1) << c.iv;
            ASSERT_NE(reason, nullptr);
            EXPECT_NE(strstr(reason, c.reason), nullptr) << reason;
        }
    }
}

}  // namespace
