// The check log's rotation, the downloader, the check command's selections and configuration
// file, and the import with its signature check.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "confchecker/engine/CheckCommand.h"
#include "confchecker/engine/ImportCommand.h"
#include "confchecker/engine/Log.h"
#include "confchecker/exceptions/EncryptionException.h"
#include "confchecker/exceptions/HttpDownloadLibException.h"
#include "confchecker/exceptions/SysError.h"
#include "confchecker/httpdownloader/HttpDownload.h"
#include "tests/confchecker/engine/engine_fixture.h"

namespace {

namespace fs = std::filesystem;
using exceptions::HttpDownloadLibException;

TEST(CheckLog, RotationKeepsAHundredAndMovesGapsUp) {
    kvxtest::ScratchDir dir;
    const std::string path = dir / "kvconfcheck.out";
    {
        // The inner blocks end a log's life before its file is rotated or read.
        Logger::Log log(path);
        ASSERT_EQ(log.LogFileCreation(), 0);
        log << "first";
    }
    EXPECT_FALSE(fs::exists(path + ".0"));  // nothing to rotate on a clean system
    // Numbers 3 and 5 to 97 are missing. Rotation moves a copy up by one: .2 becomes .3, .4
    // becomes .5, so the gap at 3 becomes one at 4, and .98 takes the place of .99. The log of the
    // last run becomes .0.
    for (int n : {0, 1, 2, 4, 98, 99})
        kvxtest::writeFile(path + "." + std::to_string(n), std::to_string(n));
    {
        Logger::Log log(path);
        ASSERT_EQ(log.LogFileCreation(), 0);
        log << std::string("second") << " run";
    }
    EXPECT_EQ(kvxdata::readAll(path), "second run");
    EXPECT_EQ(kvxdata::readAll(path + ".0"), "first");
    EXPECT_EQ(kvxdata::readAll(path + ".1"), "0");
    EXPECT_EQ(kvxdata::readAll(path + ".3"), "2");
    EXPECT_FALSE(fs::exists(path + ".4"));  // the gap moved up with the rest
    EXPECT_EQ(kvxdata::readAll(path + ".5"), "4");
    EXPECT_EQ(kvxdata::readAll(path + ".99"), "98");  // the old .99 is gone
    EXPECT_FALSE(fs::exists(path + ".100"));

    // A log that cannot be opened drops what is written, quietly.
    Logger::Log lost(dir / "no/such/dir/log");
    // The result is 0 here too, so it does not tell whether a file is open.
    EXPECT_EQ(lost.LogFileCreation(), 0);
    lost << "dropped";
}

// A wget of our own on PATH for the test: records its arguments, one per line, and serves
// the file named by KVX_TEST_SERVE, or fails with a partial output file.
class FakeWget {
  public:
    // The script relies on the argument order -q, address, -O, file: its fourth argument is the
    // output path. PATH holds only the fake's directory, so cat is called by its full path.
    // Without KVX_TEST_SERVE the script leaves a partial file and exits with 8, which is the state
    // a new object starts in.
    FakeWget() {
        kvxtest::writeFile(m_dir / "bin/wget",
                           "#!/bin/sh\n"
                           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$KVX_TEST_ARGS\"\n"
                           "out=\"$4\"\n"
                           "if [ -n \"$KVX_TEST_SERVE\" ]; then /bin/cat \"$KVX_TEST_SERVE\" > "
                           "\"$out\"; exit 0; fi\n"
                           "printf partial > \"$out\"; exit 8\n");
        chmod((m_dir / "bin/wget").c_str(), 0755);
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (m_dir / "bin").c_str(), 1);
        setenv("KVX_TEST_ARGS", (m_dir / "args").c_str(), 1);
        unsetenv("KVX_TEST_SERVE");
    }
    // The environment belongs to the whole process, so later tests depend on PATH being put back.
    ~FakeWget() {
        setenv("PATH", m_savedPath.c_str(), 1);
        unsetenv("KVX_TEST_SERVE");
    }
    void serve(const std::string& file) { setenv("KVX_TEST_SERVE", file.c_str(), 1); }
    std::string args() const { return kvxdata::readAll(m_dir / "args"); }
    const kvxtest::ScratchDir& dir() const { return m_dir; }

  private:
    kvxtest::ScratchDir m_dir;
    std::string m_savedPath;
};

// The number is copied out before the error object is deleted, so the caller owns nothing; -1
// means that no downloader error was raised.
template <class F>
int downloadError(F&& call) {
    try {
        call();
    } catch (HttpDownloadLibException* error) {
        const int code = error->getErrNo();
        delete error;
        return code;
    }
    return -1;
}

TEST(Downloader, FetchesIntoTheWorkingDirectoryWithLiteralArguments) {
    FakeWget wget;
    kvxtest::ScratchDir work;
    // Made after `work`, so it is destroyed before the directory object it refers to.
    kvxtest::CwdGuard cwd(work.path());
    kvxtest::writeFile(wget.dir() / "doc", "document");
    wget.serve(wget.dir() / "doc");

    // A shell would split this address at the blank and the semicolon and expand $(x). The
    // recorded arguments below show it arriving as one unchanged argument.
    const std::string address = "http://host/a b;'q'$(x)\"/bundle.tar.gz";
    const std::string file = engine::CheckCommand::GetLocalFile(address);
    // The local name is the working directory, the last component of the address and "temp" joined
    // without a dot.
    EXPECT_EQ(file, work / "bundle.tar.gztemp");
    EXPECT_EQ(kvxdata::readAll(file), "document");
    EXPECT_EQ(wget.args(), "-q\n" + address + "\n-O\n" + file + "\n");

    // Trailing slashes are dropped; the last component names the file.
    EXPECT_EQ(engine::CheckCommand::GetLocalFile("http://host/dir//"), work / "dirtemp");

    // From here on the fake fails after writing a partial file, which has to be gone by the time
    // the error reaches the caller.
    unsetenv("KVX_TEST_SERVE");
    EXPECT_EQ(downloadError([] { engine::CheckCommand::GetLocalFile("http://host/missing"); }),
              HttpDownloadLibException::URL_NOT_REACHABLE);
    EXPECT_FALSE(fs::exists(work / "missingtemp"));  // no partial file left
}

TEST(Downloader, NeedsAnExecutableWget) {
    kvxtest::ScratchDir dir;
    kvxtest::writeFile(dir / "bin/wget", "#!/bin/sh\nexit 0\n");  // not executable
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Only this directory is searched, so a wget installed on the machine cannot be found instead.
    setenv("PATH", (dir / "bin").c_str(), 1);
    EXPECT_EQ(downloadError([] { httpdownloader::WgetImpl w("http://h/x"); }),
              HttpDownloadLibException::WGET_NOT_INSTALLED);
    unsetenv("PATH");
    EXPECT_EQ(downloadError([] { httpdownloader::WgetImpl w("http://h/x"); }),
              HttpDownloadLibException::WGET_NOT_INSTALLED);
    // Reached even after a failed check, since EXPECT does not leave the test; an ASSERT above
    // could leave later tests with the changed PATH.
    setenv("PATH", saved.c_str(), 1);
}

TEST(CheckCommand, SelectionsBecomeExpressions) {
    cli::CheckInfo info;
    info.fstype = "ufs";
    info.TransProtocols[0] = "fcp";
    info.TransProtocols[1] = "iscsi";
    // A chosen value becomes an anchored expression, so ufs does not match ufs2, and an empty one
    // becomes .*, which accepts any value. The protocols are joined with | in slot 0, while slot 1
    // keeps its raw text. An empty version stays empty instead of becoming .*.
    engine::CheckCommand::UpdateValues(info);
    EXPECT_EQ(info.fstype, "^ufs$");
    EXPECT_EQ(info.vmtype, ".*");
    EXPECT_EQ(info.mptype, ".*");
    EXPECT_EQ(info.cltype, ".*");
    EXPECT_EQ(info.TransProtocols[0], "^fcp$|^iscsi$");
    EXPECT_EQ(info.TransProtocols[1], "iscsi");

    cli::CheckInfo none;
    engine::CheckCommand::UpdateValues(none);
    EXPECT_EQ(none.TransProtocols[0], ".*");
    EXPECT_EQ(none.kvxversion, "");
}

TEST(CheckCommand, ConfigurationFileCopiesAreRemoved) {
    kvxtest::ScratchDir dir;
    const std::string conf = dir / "kelvane.conf";
    kvxtest::writeFile(conf, "# Version 5.2\nfstype=\"ufs\"\nvmtype=svm\n");
    kvxtest::writeFile(conf + ".gunzip", "left over from an earlier run");
    cli::CheckInfo info;
    info.datafile = conf;
    info.cltype = "";
    // The values checked below come from `conf`, so the stale .gunzip copy must not be what is
    // parsed. The version is taken from the leading # line, and the quotes around a value are
    // dropped.
    engine::CheckCommand::GetConfigFromRemoteFile(info);
    EXPECT_EQ(info.fstype, "ufs");
    EXPECT_EQ(info.vmtype, "svm");
    EXPECT_EQ(info.kvxversion, "5.2");
    EXPECT_EQ(info.TransProtocols[0], "");
    EXPECT_TRUE(fs::exists(conf));
    EXPECT_FALSE(fs::exists(conf + ".gunzip"));

    // A downloaded file that is no configuration: both copies go, then the error.
    FakeWget wget;
    // Downloads go to the working directory, so this puts the temporary copies into `dir`, where
    // the last two checks look for them.
    kvxtest::CwdGuard cwd(dir.path());
    kvxtest::writeFile(wget.dir() / "bad", "not a configuration\n");
    wget.serve(wget.dir() / "bad");
    cli::CheckInfo remote;
    remote.dataurl = "http://host/conf/kelvane.conf";
    bool raised = false;
    try {
        engine::CheckCommand::GetConfigFromRemoteFile(remote);
    } catch (exceptions::StdException* error) {
        raised = true;
        delete error;
    }
    EXPECT_TRUE(raised);
    EXPECT_FALSE(fs::exists(dir / "kelvane.conftemp"));
    EXPECT_FALSE(fs::exists(dir / "kelvane.conftemp.gunzip"));
}

// An installation whose program file is <inst>/bin/kvxconf, the build's data bundle, its
// signature and the public key in <inst>/etc.
class Installation {
  public:
    // No data directory is made here, so finding one after an import shows that something was
    // unpacked. The signature lies beside the bundle, under the same name with .sig added. The
    // message path points below data and so names nothing until an import has succeeded.
    Installation() {
        fs::create_directories(m_inst / "bin");
        kvxtest::writeFile(m_inst / "bin/kvxconf", "");
        fs::create_directories(m_inst / "etc");
        fs::copy_file(KVX_TEST_PUBKEY, m_inst / "etc/kvxconf-bundle.pem");
        fs::copy_file(KVX_TEST_BUNDLE, m_work / "data.bundle");
        fs::copy_file(KVX_TEST_BUNDLE ".sig", m_work / "data.bundle.sig");
        messageinfo::messageParse::setMessageFilePath(m_inst / "data/messages");
    }
    std::string program() const { return m_inst / "bin/kvxconf"; }
    const kvxtest::ScratchDir& inst() const { return m_inst; }
    const kvxtest::ScratchDir& work() const { return m_work; }

  private:
    kvxtest::ScratchDir m_inst;
    kvxtest::ScratchDir m_work;
};

// The error a run of the import raises: -1 for none, else the encryption code or 100.
int runImport(const Installation& inst, const std::string& what) {
    kvxengine::SavedCommandLine line({"import", "-file", what});
    std::string program = inst.program();
    // argv[0] names the program file of this installation. It points into `program`, which
    // therefore has to live until Execute has returned.
    argv[0] = program.data();
    cli::CLICommand record(argc, argv);
    engine::ImportCommand command(&record);
    kvxtest::TerminalCapture out;
    // EncryptionException is caught before StdException, its base, whose handler would otherwise
    // take it and hide the code behind 100. System errors arrive as objects, not pointers, so
    // there is nothing to delete; they mark the test as failed and return 101.
    try {
        command.Execute();
    } catch (exceptions::EncryptionException* error) {
        const int code = error->getErrNo();
        delete error;
        return code;
    } catch (exceptions::StdException* error) {
        delete error;
        return 100;
    } catch (const exceptions::SysError& error) {
        ADD_FAILURE() << "system error " << error.getErrNo() << ": " << error.getErrDesc();
        return 101;
    }
    return -1;
}

TEST(ImportCommand, OnlyASignedBundleIsUnpacked) {
    {
        Installation inst;
        EXPECT_EQ(runImport(inst, inst.work() / "data.bundle"), -1);
        EXPECT_TRUE(fs::exists(inst.inst() / "data/support/ARCH.xml.enc"));
        EXPECT_TRUE(fs::exists(inst.work() / "data.bundle"));  // given with -file: kept
        EXPECT_FALSE(fs::exists(inst.work() / "data.bundle.gunzip"));
    }
    // A spoil function breaks one thing in an installation made for its case alone, so the damage
    // does not add up. Plain function pointers are enough because the lambdas capture nothing.
    struct Case {
        const char* what;
        void (*spoil)(const Installation&);
    } cases[] = {
        {"no signature", [](const Installation& i) { fs::remove(i.work() / "data.bundle.sig"); }},
        {"changed bundle",
         [](const Installation& i) {
             // The temporary stream closes at the end of the statement, so the extra byte is in
             // the file before the import starts.
             std::ofstream(i.work() / "data.bundle", std::ios::app) << "x";
         }},
        {"signature of something else",
         [](const Installation& i) {
             kvxtest::writeFile(i.work() / "data.bundle.sig", std::string(64, 'A'));
         }},
        {"no publisher key",
         [](const Installation& i) { fs::remove(i.inst() / "etc/kvxconf-bundle.pem"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installation inst;
        c.spoil(inst);
        // The four cases expect the same code: a missing signature or key refuses the bundle just
        // as a wrong signature does.
        EXPECT_EQ(runImport(inst, inst.work() / "data.bundle"),
                  exceptions::eBUNDLE_SIGNATURE_ERROR);
        // The check is on the whole directory, so even a partial extraction would show.
        EXPECT_FALSE(fs::exists(inst.inst() / "data"));  // nothing unpacked
        EXPECT_TRUE(fs::exists(inst.work() / "data.bundle"));
        EXPECT_FALSE(fs::exists(inst.work() / "data.bundle.gunzip"));
    }
}

}  // namespace
