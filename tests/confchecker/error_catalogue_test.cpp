#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "confchecker/exceptions/CliException.h"
#include "confchecker/exceptions/CompressException.h"
#include "confchecker/exceptions/ConfCheckEngineException.h"
#include "confchecker/exceptions/ConfigReaderException.h"
#include "confchecker/exceptions/EncryptionException.h"
#include "confchecker/exceptions/HttpDownloadLibException.h"
#include "confchecker/exceptions/TarLibException.h"
#include "confchecker/exceptions/SysError.h"
#include "confchecker/exceptions/XmlReaderException.h"
#include "tests/confchecker/confcheck_fixtures.h"

namespace {

using exceptions::kCatalogueInvalidText;
using exceptions::kCatalogueMissingText;

const std::string kSig = "void engine::ConfCheckEngine::ValidateInput(const cli::CheckInfo&)";

std::string record(const std::string& cls, const std::string& code, const std::string& desc,
                   const std::string& fix, const std::string& after = "\n") {
    return "<EntityErrorRecord>\n<ClassException>" + cls + "</ClassException>\n<errorCode>" + code +
           "</errorCode>\n<errorDescription>" + desc + "</errorDescription>\n<errorFix>" + fix +
           "</errorFix>\n</EntityErrorRecord>\n" + after;
}

std::string report(const std::string& desc, const std::string& fix) {
    return "\nProblem Description  : \n-----------------------\n" + desc +
           "\nFix Information  :\n--------------------\n" + fix + "\n";
}

class ErrorCatalogue : public ::testing::Test {
  protected:
    void SetUp() override { exceptions::StdException::setXMLRootDir(dir.path()); }
    void TearDown() override {
        exceptions::StdException::setXMLRootDir("../../../data/exceptions/");
    }

    // Prints the error through the base class pointer, as the start-up does, and deletes it.
    std::string print(exceptions::StdException* e) {
        kvxtest::TerminalCapture capture;
        e->dumpErrorOnScreen();
        delete e;
        return capture.text();
    }
    exceptions::StdException* engineError(
        exceptions::ConfCheckEngineException::ENGINE_ERROR_NUMBER n,
        const std::string& sig = kSig) {
        return new exceptions::ConfCheckEngineException(sig, 42, n);
    }
    void engineCatalogue(const std::string& text) {
        kvxtest::writeFile(dir / "ConfCheckEngineException.xml", text);
    }

    kvxtest::ScratchDir dir;
};

TEST_F(ErrorCatalogue, PrintsTheMatchingRecordExactly) {
    using E = exceptions::ConfCheckEngineException;
    engineCatalogue(record(kSig, "WRONG_FS_TYPE", "fs text", "fs fix") +
                    record(kSig, "WRONG_VM_TYPE", "vm text", "vm fix") +
                    record(kSig, "WRONG_VM_TYPE", "second vm text", "second fix", ""));
    EXPECT_EQ(print(engineError(E::WRONG_VM_TYPE)), report("vm text", "vm fix"));
    EXPECT_EQ(print(engineError(E::WRONG_FS_TYPE)), report("fs text", "fs fix"));
    // No record for the error: nothing at all.
    EXPECT_EQ(print(engineError(E::NEED_TO_DOWNLOAD)), "");
}

TEST_F(ErrorCatalogue, SignatureMustMatchCharacterForCharacter) {
    using E = exceptions::ConfCheckEngineException;
    // Without an empty line after the last record, so that a miss prints nothing at all.
    engineCatalogue(record(kSig, "WRONG_FS_TYPE", "d", "f", ""));
    for (const std::string& sig :
         {std::string("void engine::ConfCheckEngine::ValidateInput(const cli::CheckInfo &)"),
          std::string("void engine::ConfCheckEngine::ValidateInput(cli::CheckInfo&)"),
          std::string("void  engine::ConfCheckEngine::ValidateInput(const cli::CheckInfo&)")})
        EXPECT_EQ(print(engineError(E::WRONG_FS_TYPE, sig)), "") << sig;
}

TEST_F(ErrorCatalogue, MultiLineValuesKeepInnerBreaksAndDropTextOutsideTheTags) {
    using E = exceptions::ConfCheckEngineException;
    engineCatalogue("<EntityErrorRecord> trailing ignored\n<ClassException>" + kSig +
                    "</ClassException>\n<errorCode>WRONG_MP_TYPE</errorCode>\n"
                    "before <errorDescription>first\n second \nthird</errorDescription> after\n"
                    "<errorFix> spaced fix </errorFix>\n</EntityErrorRecord>\n\n");
    EXPECT_EQ(print(engineError(E::WRONG_MP_TYPE)),
              report("first\n second \nthird", " spaced fix "));
}

// A name the table does not hold reads as the enumeration's 0, so it answers for the error
// with value 0 and for no other.
TEST_F(ErrorCatalogue, UnknownErrorNamesReadAsZero) {
    using E = exceptions::ConfCheckEngineException;
    engineCatalogue(record(kSig, " WRONG_VM_TYPE", "blank before", "f", ""));
    EXPECT_EQ(print(engineError(E::WRONG_VM_TYPE)), "");
    EXPECT_EQ(print(engineError(E::WRONG_FS_TYPE)), report("blank before", "f"));

    using T = exceptions::TarLibException;
    const std::string tarSig = "void archive::ConfcheckTarImpl::Extract(const std::string&)";
    kvxtest::writeFile(dir / "TarLibException.xml",
                       record(tarSig, "FILE_WRITE_ERROR", "w", "f", ""));
    EXPECT_EQ(print(new T(tarSig, 1, T::FILE_OPEN_ERROR)), report("w", "f"));
    EXPECT_EQ(print(new T(tarSig, 1, T::FILE_WRITE_ERROR)), "");
}

TEST_F(ErrorCatalogue, EveryClassReadsItsOwnCatalogue) {
    const std::string sig = "int f()";
    struct Case {
        const char* file;
        const char* name;
        exceptions::StdException* error;
    } cases[] = {
        {"CompressException.xml", "eDECOMPRESS_DEST_FILE_OPEN_ERROR",
         new exceptions::CompressException(sig, 1, exceptions::eDECOMPRESS_DEST_FILE_OPEN_ERROR)},
        {"XmlReaderException.xml", "INVALID_TAG_FORMAT",
         new exceptions::XmlReaderException(
             sig, 1, exceptions::XmlReaderException::INVALID_TAG_FORMAT, "<name>")},
        {"CliException.xml", "ePARSE_CLI_ERROR",
         new exceptions::CliException(sig, 1, "parse", exceptions::ePARSE_CLI_ERROR)},
        {"EncryptionException.xml", "eDECRYPTOR_HEADER_READ_ERROR",
         new exceptions::EncryptionException(sig, 1, exceptions::eDECRYPTOR_HEADER_READ_ERROR)},
        {"ConfigReaderException.xml", "INVALID_CONF_FILE",
         new exceptions::ConfigReaderException(
             sig, 1, exceptions::ConfigReaderException::INVALID_CONF_FILE, "f.conf")},
        {"TarLibException.xml", "DIR_WALKTHROUGH_ERROR",
         new exceptions::TarLibException(sig, 1,
                                         exceptions::TarLibException::DIR_WALKTHROUGH_ERROR)},
        {"HttpDownloadLibException.xml", "WGET_NOT_INSTALLED",
         new exceptions::HttpDownloadLibException(
             sig, 1, exceptions::HttpDownloadLibException::WGET_NOT_INSTALLED)},
        {"ConfCheckEngineException.xml", "NEED_TO_DOWNLOAD",
         new exceptions::ConfCheckEngineException(
             sig, 1, exceptions::ConfCheckEngineException::NEED_TO_DOWNLOAD)},
    };
    for (auto& c : cases) {
        kvxtest::writeFile(dir / c.file, record(sig, c.name, c.file, c.name));
        EXPECT_EQ(c.error->getXMLFile(), dir.path() + "/" + c.file);
        EXPECT_EQ(print(c.error), report(c.file, c.name)) << c.file;
    }
}

TEST_F(ErrorCatalogue, BrokenCatalogueLines) {
    using E = exceptions::ConfCheckEngineException;
    const std::string good = record(kSig, "WRONG_CL_TYPE", "d", "f");
    const std::string other = record(kSig, "WRONG_FS_TYPE", "x", "y");
    const std::string noTrailer = other.substr(0, other.size() - 1);
    std::string badClose = good;
    badClose.replace(badClose.find("</EntityErrorRecord>"), 20, "</EntityError>");
    struct Case {
        const char* what;
        std::string catalogue;
        std::string expected;
    } cases[] = {
        {"stray first line", "<?xml version=\"1.0\"?>\n" + good,
         kCatalogueInvalidText + report("d", "f")},
        {"empty file", "", kCatalogueInvalidText},
        {"no record, last one followed by an empty line", other, kCatalogueInvalidText},
        {"no record, nothing after the last one", noTrailer, ""},
        {"a wrong closing line is still compared", badClose,
         kCatalogueInvalidText + report("d", "f")},
    };
    for (auto& c : cases) {
        engineCatalogue(c.catalogue);
        EXPECT_EQ(print(engineError(E::WRONG_CL_TYPE)), c.expected) << c.what;
    }
}

TEST_F(ErrorCatalogue, MissingOrUnreadableCatalogue) {
    using E = exceptions::ConfCheckEngineException;
    EXPECT_EQ(print(engineError(E::WRONG_FS_TYPE)), kCatalogueMissingText);
    // A directory in place of the file opens but reads nothing: the search still ends.
    kvxtest::writeFile(dir / "ConfCheckEngineException.xml/x", "");
    const std::string text = print(engineError(E::WRONG_FS_TYPE));
    EXPECT_TRUE(text == kCatalogueMissingText || text == kCatalogueInvalidText) << text;
}

TEST(ErrorModel, DefaultRootDirectoryAndBaseText) {
    exceptions::CliException e("int cli::f()", 7, "msg", exceptions::eFILE_OPEN_ERROR);
    EXPECT_EQ(e.getXMLFile(), "../../../data/exceptions//CliException.xml");
    EXPECT_EQ(e.getFunctionName(), "int cli::f()");
    EXPECT_EQ(e.getLineNo(), 7);
    EXPECT_EQ(e.getParseError(), "msg");

    exceptions::StdException base("f", 1);
    std::ostringstream out;
    auto* saved = std::cout.rdbuf(out.rdbuf());
    base.dumpErrorOnScreen();
    std::cout.rdbuf(saved);
    EXPECT_EQ(out.str(),
              "\n error string from StdException\nshould never have been caughtSome programming "
              "error");
}

TEST(ErrorModel, SysErrorCarriesTheSystemText) {
    errno = ENOENT;
    exceptions::SysError current;
    EXPECT_EQ(current.getErrNo(), ENOENT);
    EXPECT_EQ(current.getErrDesc(), std::strerror(ENOENT));
    exceptions::SysError given(EACCES);
    EXPECT_EQ(given.getErrDesc(), std::strerror(EACCES));
}

}  // namespace
