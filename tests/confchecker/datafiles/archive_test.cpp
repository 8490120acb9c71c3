// The checker's archive: writing a tree, extracting it, refusing damaged or hostile archives,
// and the bundle tool's round trip through gzip.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "confchecker/archive/ConfcheckTarImpl.h"
#include "confchecker/compression/gzDeCompress.h"
#include "confchecker/exceptions/TarLibException.h"
#include "tests/confchecker/datafiles/datafile_util.h"

namespace {

namespace fs = std::filesystem;
using archive::ConfcheckTarImpl;
using exceptions::TarLibException;

// One entry as the archive holds it: a 500-byte header, then the data of a regular file.
std::string entry(const std::string& name, char type, const std::string& data,
                  const std::string& size = "", const char version[2] = "CC") {
    // The header is zeroed first, so a name shorter than its field ends in NUL and fields not set
    // here stay zero. An empty `size` stands for the real length of the data; a test passes its
    // own text to pad the number or to contradict it. That text is copied without a length check
    // and must fit the size field, while a long name is cut to its field.
    ConfcheckTarImpl::TarFileHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.name, name.data(), std::min(name.size(), sizeof h.name));
    const std::string sizeText = size.empty() ? std::to_string(data.size()) : size;
    std::memcpy(h.size, sizeText.data(), sizeText.size());
    h.typeflag = type;
    h.version[0] = version[0];
    h.version[1] = version[1];
    return std::string(reinterpret_cast<const char*>(&h), sizeof h) + data;
}

// The error the call raises, or null.
template <class F>
TarLibException* tarError(F call) {
    // Errors are thrown as pointers, so ownership passes to the caller, who deletes the object or
    // hands it to kvxdata::report, which does so. Another kind of exception passes through and
    // fails the test.
    try {
        call();
    } catch (TarLibException* error) {
        return error;
    }
    return nullptr;
}

// SetUp selects the shipped catalogues before a test can make an error object. The first argument
// of ConfcheckTarImpl is a directory, the tree to read for Archive and the place to write to for
// Extract; the second is the archive file.
class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override { kvxdata::useShippedCatalogues(); }

    void extract(const std::string& content) {
        kvxtest::writeFile(tar, content);
        ConfcheckTarImpl(target, tar).Extract();
    }
    TarLibException* extractError(const std::string& content) {
        kvxtest::writeFile(tar, content);
        return tarError([&] { ConfcheckTarImpl(target, tar).Extract(); });
    }

    // Declared before `tar` and `target`, whose initialisers use it. Neither path exists yet:
    // extract and extractError write the archive, and makeTarget makes the directory.
    kvxtest::ScratchDir dir;
    std::string tar = dir / "x.tar";
    std::string target = dir / "t";
    void makeTarget() { fs::create_directories(target); }
};

TEST_F(ArchiveTest, WritesEntriesDepthFirstAndExtractsThem) {
    kvxtest::writeFile(dir / "a/b/f", "twelve bytes");
    ConfcheckTarImpl(dir / "a/b", tar).Archive();
    const std::string written = kvxdata::readAll(tar);
    // Nothing pads the entries: the file takes a header and 12 bytes, its directory a bare header,
    // 1012 bytes in all. Offset 512 below is therefore 500 + 12, not a block boundary.
    ASSERT_EQ(written.size(), 500u + 12u + 500u);
    EXPECT_STREQ(written.c_str(), "/b/f");
    EXPECT_EQ(written[156], 1);
    // The size is decimal text ended by NUL; in octal the same length would read 14.
    EXPECT_EQ(std::string(written.c_str() + 124), "12");
    EXPECT_EQ(written.substr(263, 2), "CC");
    EXPECT_EQ(written.substr(500, 12), "twelve bytes");
    EXPECT_STREQ(written.c_str() + 512, "/b");
    EXPECT_EQ(written[512 + 156], 0);

    makeTarget();
    // The file's entry comes before that of its directory and the target is empty, so this passes
    // only if /b is made before /b/f is written.
    ConfcheckTarImpl(target, tar).Extract();
    EXPECT_EQ(kvxdata::readAll(target + "/b/f"), "twelve bytes");

    // Writing again replaces the archive instead of appending to it.
    ConfcheckTarImpl(dir / "a/b", tar).Archive();
    EXPECT_EQ(kvxdata::readAll(tar), written);
}

TEST_F(ArchiveTest, NamesUpToNinetyNineCharacters) {
    // "/t/" and the name: entry names begin with "/t/".
    for (std::size_t length : {99u, 100u}) {
        SCOPED_TRACE(length);
        const std::string root = dir / "n" + std::to_string(length);
        // 96 letters after the 3 characters of "/t/" make a name of 99, and 97 make one of 100. A
        // root per length keeps the first tree out of the second archive.
        const std::string leaf(length - 3, 'x');
        kvxtest::writeFile(root + "/t/" + leaf, "x");
        TarLibException* error = tarError([&] { ConfcheckTarImpl(root + "/t", tar).Archive(); });
        if (length == 99) {
            EXPECT_EQ(error, nullptr);
            EXPECT_EQ(std::string(kvxdata::readAll(tar).c_str()), "/t/" + leaf);
        } else {
            ASSERT_NE(error, nullptr);
            EXPECT_EQ(error->getErrNo(), TarLibException::FILENAME_NOT_SUPPORTED);
            EXPECT_EQ(error->getFunctionName(),
                      "void archive::ConfcheckTarImpl::CreateHeader(const std::string&)");
            delete error;
        }
    }
}

TEST_F(ArchiveTest, ReadsTheFormatAsWritten) {
    makeTarget();
    // These 25 bytes are replaced by 3, so an extraction that did not truncate would leave the
    // tail of the old text.
    kvxtest::writeFile(target + "/d/old", "a much longer old content");
    // The directory /d exists already and must not cause an error. The size 00012 has to be read
    // as decimal: as octal it would be 10, and the two bytes left over would be taken for the
    // start of the next header. Version CX is accepted like CC.
    extract(entry("/d", 0, "") + entry("/d/old", 1, "new") +
            entry("/d/padded", 1, "exactly12!!!", "00012") + entry("/d/cx", 1, "one C", "", "CX") +
            entry("/d/last", 1, "last entry"));
    EXPECT_EQ(kvxdata::readAll(target + "/d/old"), "new");
    EXPECT_EQ(kvxdata::readAll(target + "/d/padded"), "exactly12!!!");
    EXPECT_EQ(kvxdata::readAll(target + "/d/cx"), "one C");
    EXPECT_EQ(kvxdata::readAll(target + "/d/last"), "last entry");

    // An empty archive extracts nothing and raises nothing.
    extract("");
    EXPECT_EQ(kvxdata::readAll(target + "/d/old"), "new");
}

TEST_F(ArchiveTest, DamagedOrHostileArchivesAreRefusedBeforeFilesAreWritten) {
    // Three cases break a header field, the fourth the path. In two of them the bad entry follows
    // a good /d/f, so the absence of that file shows that the archive is checked before files are
    // written. A size of -500 would take a reader that added it to its position from the end of
    // the header back to its start. The path /d/../../esc climbs out of `target` into the scratch
    // directory, where the last check looks.
    struct Case {
        const char* what;
        std::string content;
        TarLibException::TARLIB_ERROR_NUMBER code;
        const char* description;
    } cases[] = {
        {"version XX", entry("/d", 0, "") + entry("/d/f", 1, "data", "", "XX"),
         TarLibException::FILE_CORRUPTION_ERROR,
         "The data bundle is damaged or not a bundle of this tool."},
        {"type flag 2", entry("/d", 0, "") + entry("/d/f", 1, "data") + entry("/d/l", 2, ""),
         TarLibException::FILE_CORRUPTION_ERROR,
         "The data bundle is damaged or not a bundle of this tool."},
        {"negative size", entry("/d", 0, "") + entry("/d/f", 1, "", "-500"),
         TarLibException::FILE_CORRUPTION_ERROR,
         "The data bundle is damaged or not a bundle of this tool."},
        {"parent component",
         entry("/d", 0, "") + entry("/d/f", 1, "data") + entry("/d/../../esc", 1, "x"),
         TarLibException::FILENAME_NOT_SUPPORTED,
         "The data bundle holds a path that leads outside the installation directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a fresh target, the /d left by the case before would satisfy the directory
        // check.
        fs::remove_all(target);
        makeTarget();
        TarLibException* error = extractError(c.content);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrNo(), c.code);
        // The heading takes 1 + 23 + 1 + 23 + 1 = 49 characters, line breaks included. report
        // deletes the error, so its number is read first.
        EXPECT_EQ(kvxdata::report(error).find(c.description), 49u);  // right after the rule
        // Directories of earlier entries exist; no file was written.
        EXPECT_TRUE(fs::is_directory(target + "/d"));
        EXPECT_FALSE(fs::exists(target + "/d/f"));
        EXPECT_FALSE(fs::exists(dir / "esc"));
    }
}

TEST_F(ArchiveTest, FilesThatCannotBeWrittenAreReportedAfterTheRest) {
    makeTarget();
    fs::create_directories(target + "/d/blocked");  // a directory where a file should go
    // Opening /d/blocked fails, but its 4 data bytes still have to be stepped over for /d/next to
    // be found.
    TarLibException* error = extractError(entry("/d", 0, "") + entry("/d/blocked", 1, "lost") +
                                          entry("/d/next", 1, "still written"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->getErrNo(), TarLibException::FILE_OPEN_ERROR);
    EXPECT_EQ(kvxdata::readAll(target + "/d/next"), "still written");
    EXPECT_EQ(kvxdata::report(error),
              kvxdata::expectedReport("Some files of the data bundle could not be written; the "
                                      "import is not complete.",
                                      "Check that the installation directory and its files are "
                                      "writable, then import the bundle again."));
}

TEST_F(ArchiveTest, OtherFailuresPrintRecordsOfTheirOwn) {
    kvxtest::writeFile(dir / "tree/f", "x");
    kvxtest::writeFile(dir / "plainfile", "x");
    // FILE_OPEN_ERROR covers both an archive that cannot be written and one that cannot be read,
    // so the description is what tells them apart.
    struct Case {
        const char* what;
        std::function<void()> call;
        TarLibException::TARLIB_ERROR_NUMBER code;
        const char* description;
    } cases[] = {
        {"archive not writable",
         [&] { ConfcheckTarImpl(dir / "tree", dir / "none/x.tar").Archive(); },
         TarLibException::FILE_OPEN_ERROR, "The archive file could not be written."},
        {"tree missing", [&] { ConfcheckTarImpl(dir / "absent", tar).Archive(); },
         TarLibException::DIR_WALKTHROUGH_ERROR,
         "The directory tree to archive could not be read."},
        {"archive to extract missing",
         [&] { ConfcheckTarImpl(target, dir / "absent.tar").Extract(); },
         TarLibException::FILE_OPEN_ERROR, "The data bundle could not be read."},
        {"directory under a file",
         [&] {
             // plainfile is a regular file, so no directory can be made below it, whatever the
             // permissions.
             kvxtest::writeFile(tar, entry("/plainfile/d", 0, ""));
             ConfcheckTarImpl(dir.path(), tar).Extract();
         },
         TarLibException::DIR_CREATION_ERROR,
         "A directory of the data bundle could not be created."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TarLibException* error = tarError(c.call);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->getErrNo(), c.code);
        EXPECT_EQ(kvxdata::report(error).find(c.description), 49u);  // right after the rule
    }
}

TEST_F(ArchiveTest, BundleToolRoundTripsATree) {
    const std::string data = dir / "src/data";
    kvxtest::writeFile(data + "/exceptions/TarLibException.xml", "<EntityErrorRecord>\n");
    kvxtest::writeFile(data + "/entities.xml.enc",
                       std::string(512, '\0') + "\x01\x02\x03\x04\x05\x06\x07\x08");
    kvxtest::writeFile(data + "/scripts/check.sh", std::string(9000, 's'));
    // With no file inside, this directory can only come back through an entry of its own.
    fs::create_directories(data + "/empty");
    const std::string bundle = dir / "bundle.tar.gz";
    ASSERT_EQ(kvxdata::run({KVX_TOOL_BUNDLE, data, bundle}), 0);

    // The constructor does the decompression, so a temporary is enough and the output is complete
    // before Extract opens it.
    compression::gzDeCompress(bundle, bundle + ".gunzip");
    makeTarget();
    ConfcheckTarImpl(target, bundle + ".gunzip").Extract();
    // Entry names begin with the last component of the archived directory, hence the extra /data
    // on the extracted side.
    for (const char* rel :
         {"/exceptions/TarLibException.xml", "/entities.xml.enc", "/scripts/check.sh"})
        EXPECT_EQ(kvxdata::readAll(target + "/data" + rel), kvxdata::readAll(data + rel)) << rel;
    EXPECT_TRUE(fs::is_directory(target + "/data/empty"));

    EXPECT_NE(kvxdata::run({KVX_TOOL_BUNDLE, dir / "absent", bundle}), 0);
}

}  // namespace
