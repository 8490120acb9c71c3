// Data-file decryption, checked against an independent DES (Crypt::DES with the classic
// string-to-key written out), and the encipher tool against the same reference.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "confchecker/encryption/DESDecryptor.h"
#include "confchecker/exceptions/EncryptionException.h"
#include "tests/confchecker/datafiles/datafile_util.h"

namespace {

// Each 8-byte block, zero-padded, enciphered on its own as E(K, plain ^ IV).
const char* kReferenceCipher = R"PERL(
use strict;
use warnings;
use Crypt::DES;
my ($phrasehex, $ivhex, $in, $out) = @ARGV;
my $phrase = pack('H*', $phrasehex);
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
    $p .= "\0" x (8 - length $p);
    $cipher .= $des->encrypt($p ^ $iv);
}
open(my $oh, '>:raw', $out) or die "$out: $!";
print $oh $cipher;
)PERL";

std::string header(const std::string& algo, const std::string& length) {
    // The result stays at 512 bytes because both replacements swap equal lengths. The length text
    // starts at offset 4, so `algo` has to be 4 bytes; the zeros that follow end the length.
    std::string h(512, '\0');
    h.replace(0, algo.size(), algo);
    h.replace(4, length.size(), length);
    return h;
}

class DecryptionTest : public ::testing::Test {
  protected:
    // The reference cipher text of `plain` (no header).
    std::string referenceBlocks(const std::string& plain) {
        // The run needs perl with Crypt::DES. It puts out whole 8-byte blocks, so 11 bytes of text
        // give 16 of cipher, and empty text gives none. The check is an EXPECT because an ASSERT
        // cannot be used in a function that returns a value.
        const std::string in = dir / "plain", out = dir / "cipher";
        kvxtest::writeFile(in, plain);
        EXPECT_EQ(kvxdata::run({"perl", "-e", kReferenceCipher, KVX_TEST_PASSPHRASE_HEX,
                                KVX_TEST_IV_HEX, in, out}),
                  0);
        return kvxdata::readAll(out);
    }

    std::string decipher(const std::string& container) {
        // The file is written before the decryptor is made, whose constructor opens it. It stays
        // in place until a later call overwrites it, and the header test reopens the one its last
        // call left.
        const std::string path = dir / "data.xml.enc";
        kvxtest::writeFile(path, container);
        encryption::DESDecryptor decryptor(path);
        std::stringstream plain;
        EXPECT_EQ(decryptor.Decrypt(plain), 0);
        return plain.str();
    }

    kvxtest::ScratchDir dir;
};

TEST_F(DecryptionTest, BlocksDecipherOnTheirOwnAndStopAtTheirFirstNul) {
    // The NUL case needs the explicit length 16, since a plain literal would end at the NUL. Its
    // first block yields ab and drops defgh, and the second starts afresh with I. The same rule
    // removes the padding: xyz is enciphered with five zeros behind it, and deciphering stops at
    // the first.
    struct Case {
        const char* what;
        std::string plain;
        std::string expected;
    } cases[] = {
        {"whole blocks, no NUL", "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"},
        {"short last block", "ABCDEFGHxyz", "ABCDEFGHxyz"},
        {"NUL in third position", std::string("ab\0defghIJKLMNOP", 16), "abIJKLMNOP"},
        {"two equal blocks", "SAMEBLK!SAMEBLK!tail", "SAMEBLK!SAMEBLK!tail"},
        {"no blocks at all", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string blocks = referenceBlocks(c.plain);
        // The header says 16 for texts of 16, 11, 20 and 0 bytes; the result follows the blocks,
        // not this number.
        EXPECT_EQ(decipher(header("DES ", "16") + blocks), c.expected);
    }
    // Without chaining, equal plain blocks are equal cipher blocks.
    const std::string twin = referenceBlocks("SAMEBLK!SAMEBLK!");
    // Checked first because substr throws when the start lies beyond the end.
    ASSERT_EQ(twin.size(), 16u);
    EXPECT_EQ(twin.substr(0, 8), twin.substr(8, 8));
}

TEST_F(DecryptionTest, HeaderFieldsDoNotCutOrChangeTheText) {
    const std::string text = "0123456789012345678901234567890123456789";  // 40 bytes
    const std::string blocks = referenceBlocks(text);
    for (const char* algo : {"DES ", "\x01\xff\x7f?", "XXXX"}) {
        // All 40 bytes come back from five blocks although the header says 10, and the four
        // algorithm bytes make no difference.
        EXPECT_EQ(decipher(header(algo, "10") + blocks), text);
    }
    encryption::DESDecryptor d(dir / "data.xml.enc");
    std::stringstream s;
    d.Decrypt(s);
    // getLastRead gives the number from the header, not the 40 bytes deciphered.
    EXPECT_EQ(d.getLastRead(), 10);
}

TEST_F(DecryptionTest, EncipherToolMatchesTheReferenceAndRoundTrips) {
    const std::string text =
        "<EntityRecord>\n<Name>SunOS</Name>\n</EntityRecord>\n";  // not a multiple of 8
    const std::string plainPath = dir / "entities.xml", encPath = dir / "entities.xml.enc";
    kvxtest::writeFile(plainPath, text);
    ASSERT_EQ(kvxdata::run({KVX_TOOL_DATAENC, plainPath, encPath}), 0);
    const std::string made = kvxdata::readAll(encPath);
    // The text has 50 bytes, so (50 + 7) / 8 = 7 blocks take 56 bytes, 568 with the header.
    ASSERT_EQ(made.size(), 512 + (text.size() + 7) / 8 * 8);
    EXPECT_EQ(made.substr(0, 4), "DES ");
    // The round trip below would also succeed if the tool and the decryptor shared a mistake;
    // comparing with the reference excludes that.
    EXPECT_EQ(made.substr(512), referenceBlocks(text));

    encryption::DESDecryptor decryptor(encPath);
    std::stringstream plain;
    decryptor.Decrypt(plain);
    EXPECT_EQ(plain.str(), text);

    EXPECT_NE(kvxdata::run({KVX_TOOL_DATAENC, dir / "missing", encPath}), 0);
}

TEST_F(DecryptionTest, FailuresRaiseTheirCatalogueRecords) {
    kvxdata::useShippedCatalogues();
    try {
        encryption::DESDecryptor decryptor(dir / "missing.xml.enc");
        FAIL() << "a missing file was opened";
    } catch (exceptions::EncryptionException* error) {
        // The number is read before report, which deletes the error.
        EXPECT_EQ(error->getErrNo(), exceptions::eDECRYPTOR_SOURCE_FILE_OPEN_ERROR);
        EXPECT_EQ(kvxdata::report(error),
                  kvxdata::expectedReport(
                      "A data file of the checker could not be opened for reading.",
                      "Check that the data directory of the installation is complete and "
                      "readable,\nor import the data bundle again."));
    }
    // A directory opens for reading but cannot be read.
    encryption::DESDecryptor decryptor(dir.path());
    std::stringstream plain;
    try {
        // The constructor has succeeded, because a directory can be opened read-only; the failure
        // comes with the first read, that of the header.
        decryptor.Decrypt(plain);
        FAIL() << "reading a directory succeeded";
    } catch (exceptions::EncryptionException* error) {
        EXPECT_EQ(error->getErrNo(), exceptions::eDECRYPTOR_HEADER_READ_ERROR);
        EXPECT_EQ(kvxdata::report(error),
                  kvxdata::expectedReport("A data file of the checker could not be read.",
                                          "Check the file system holding the installation, "
                                          "then import the data bundle again."));
    }
    // The header is read before any text is put out, so a failure there leaves the stream empty.
    EXPECT_TRUE(plain.str().empty());
}

}  // namespace
