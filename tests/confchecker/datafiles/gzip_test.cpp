// Gzip decompression into a sibling file, and the reports of its failures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <string>

#include "confchecker/compression/gzDeCompress.h"
#include "confchecker/exceptions/CompressException.h"
#include "tests/confchecker/datafiles/datafile_util.h"

namespace {

void gzipTo(const std::string& path, const std::string& content) {
    // Empty content skips gzwrite, and gzclose still completes a valid gzip stream holding
    // nothing. A failed ASSERT leaves only this helper; the calling test goes on.
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    if (!content.empty()) gzwrite(out, content.data(), static_cast<unsigned>(content.size()));
    gzclose(out);
}

// Bigger than a page and not repetitive, so the stream spans several reads.
std::string sample(std::size_t size) {
    std::string s;
    // The fixed start makes the text the same on every run, and unsigned arithmetic wraps at 2^32
    // by definition. The upper half is used because the low bits of such a generator repeat
    // quickly. The first step gives 3554416254, whose upper half 54236 is 26 * 2086, so the text
    // begins with the letter a.
    unsigned x = 12345;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += static_cast<char>('a' + (x >> 16) % 26);
    }
    return s;
}

exceptions::CompressException* decompressError(const std::string& source,
                                               const std::string& destination) {
    try {
        // Decompression happens in the constructor, so making the object is the whole run. The
        // caller owns the error returned below.
        compression::gzDeCompress run(source, destination);
    } catch (exceptions::CompressException* error) {
        return error;
    }
    return nullptr;
}

TEST(GzipTest, DecompressesIntoTheDestination) {
    kvxtest::ScratchDir dir;
    // 3 * 4096 + 17 = 12305 bytes leave a short rest after three full pages. Input that is not
    // gzip has to arrive unchanged.
    struct Case {
        const char* what;
        std::string content;
        bool compressed;
    } cases[] = {
        {"several pages", sample(3 * 4096 + 17), true},
        {"empty", "", true},
        {"plain data passes through", "not gzip at all\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir / "in.gz", dest = dir / "in.gz.gunzip";
        if (c.compressed)
            gzipTo(source, c.content);
        else
            kvxtest::writeFile(source, c.content);
        kvxtest::writeFile(dest, std::string(50000, 'X'));  // truncated and rewritten
        compression::gzDeCompress run(source, dest);
        // Read while `run` still exists, so the destination must be complete once the constructor
        // returns.
        EXPECT_EQ(kvxdata::readAll(dest), c.content);
    }
    // A new destination is made with mode 0600; an empty one is the source less ".gz".
    gzipTo(dir / "bundle.tar.gz", "payload");
    compression::gzDeCompress run(dir / "bundle.tar.gz", "");
    EXPECT_EQ(kvxdata::readAll(dir / "bundle.tar"), "payload");
    struct stat st;
    ASSERT_EQ(stat((dir / "bundle.tar").c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(GzipTest, FailuresRaiseTheirOwnRecords) {
    kvxdata::useShippedCatalogues();
    kvxtest::ScratchDir dir;
    gzipTo(dir / "good.gz", sample(20000));
    std::string damaged = kvxdata::readAll(dir / "good.gz");
    const std::string truncated = damaged.substr(0, damaged.size() / 2);
    // The truncated copy is taken before this line alters the data. The middle byte lies well past
    // the gzip header, so the file still opens as gzip and the damage shows only during
    // decompression.
    damaged[damaged.size() / 2] ^= 0x55;
    kvxtest::writeFile(dir / "damaged.gz", damaged);
    kvxtest::writeFile(dir / "truncated.gz", truncated);

    // A missing source shares its code with a damaged one, and a destination that cannot be
    // created with one that cannot be filled, so the description has to separate them. /dev/full
    // opens normally but refuses writes.
    struct Case {
        const char* what;
        std::string source, destination;
        exceptions::COMPRESSION_ERROR code;
        const char* description;
    } cases[] = {
        {"missing source", dir / "missing.gz", dir / "out",
         exceptions::eDECOMPRESS_SOURCE_FILE_OPEN_ERROR,
         "The compressed file could not be opened for reading."},
        {"destination not creatable", dir / "good.gz", dir / "no/such/dir/out",
         exceptions::eDECOMPRESS_DEST_FILE_OPEN_ERROR,
         "The file to decompress into could not be created."},
        {"damaged stream", dir / "damaged.gz", dir / "out1",
         exceptions::eDECOMPRESS_SOURCE_FILE_OPEN_ERROR,
         "The compressed file is damaged or incomplete: it could not be decompressed to its end."},
        {"truncated stream", dir / "truncated.gz", dir / "out2",
         exceptions::eDECOMPRESS_SOURCE_FILE_OPEN_ERROR,
         "The compressed file is damaged or incomplete: it could not be decompressed to its end."},
        {"full device", dir / "good.gz", "/dev/full", exceptions::eDECOMPRESS_DEST_FILE_OPEN_ERROR,
         "The decompressed data could not be written completely."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        exceptions::CompressException* error = decompressError(c.source, c.destination);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrNo(), c.code);
        const std::string text = kvxdata::report(error);
        // With a start of 0, rfind can match only at the beginning, so this is a prefix test.
        EXPECT_EQ(text.rfind("\nProblem Description  : \n-----------------------\n", 0), 0u)
            << text;
        EXPECT_NE(text.find(std::string(c.description) + "\nFix Information  :\n"),
                  std::string::npos)
            << text;
    }
    // A source that cannot be opened leaves no destination behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
