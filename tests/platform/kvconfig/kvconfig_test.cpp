/*
 * Tests the configuration library from loading to rewriting. Most tests write a small file, load
 * it through config_init, and then compare the C functions, the typed globals and the ConfigReader
 * singleton, which should all show the same settings. Later tests feed the loaded variables to the
 * printers or edit the file text, and check that the result loads again or keeps its untouched
 * lines. The last group covers replacing and locking the file on disk. Because the settings are
 * process-wide, the fixture calls config_deinit after each test, and loops that load several texts
 * mostly do so between cases too.
 */
#include "platform/kvconfig/ConfigPrinters.h"
#include "platform/kvconfig/ConfigReader.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/kvconfig/kvconfig_internal.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "tests/bounded_wait.h"
#include "tests/platform/kvconfig/private_mount.h"
#include "tools/VariableVisit.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

namespace {

using Configuration::ConfigReader;
using kvtest::ReadFile;
using kvtest::WriteFile;

// Repeats the default passphrase of the description, so the tests can check both that it is
// returned and that it never appears in output.
const char kPassphrase[] = "Seven quiet herons fished below the old mill.";

// Gives each test its own directory and a configuration path inside it. The file itself is not
// created here, so a test that never writes conf_ runs with an absent file.
class KvConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = kvtest::MakeTempDir();
        ASSERT_FALSE(dir_.empty());
        conf_ = dir_ + "/kelvane.conf";
    }
    void TearDown() override {
        // Unloads first, so the next test does not start with settings or globals taken from this
        // test's file.
        config_deinit();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Loads `text` as the configuration file; returns what the library wrote on stderr.
    std::string Load(const std::string& text, bool expectOk = true) {
        WriteFile(conf_, text);
        // Capturing starts after the file is written and ends before the check below, so err holds
        // only what config_init printed and can be shown when the result is unexpected.
        testing::internal::CaptureStderr();
        bool ok = config_init(kvtest::Description().c_str(), conf_.c_str());
        std::string err = testing::internal::GetCapturedStderr();
        // Non-fatal because GoogleTest's ASSERT macros need a function returning void; the caller
        // still gets the messages.
        EXPECT_EQ(ok, expectOk) << err;
        return err;
    }
    std::string dir_, conf_;
};

TEST(PathManagement, ProductPaths) {
    EXPECT_STREQ(GetConfigFilePath(), "/opt/TSLYkelvane/kelvane.conf");
    EXPECT_STREQ(GetDefaultConfigXMLFile(), "/opt/TSLYkelvane/etc/kelvane.conf.xml");
    EXPECT_STREQ(GetConfigHeaderFilePath(), "/opt/TSLYkelvane/etc/kelvane.conf.header");
    std::string xmlDir = GetXmlDataDirectory();
    // Calling back() on an empty string is undefined, hence the fatal check before it.
    ASSERT_FALSE(xmlDir.empty());
    EXPECT_EQ(xmlDir.back(), '/');
}

// Every key the product reads by name, and every typed global, must have an entry.
TEST_F(KvConfigTest, DescriptionCoversEveryKeyReadByName) {
    Load("");
    const char* keys[] = {"kvx-daemon-certificate-path",
                          "fstype",
                          "vmtype",
                          "multipathing-type",
                          "default-transport",
                          "rbac-method",
                          "rbac-cache-timeout",
                          "owm-api-timeout",
                          "rbac-vol-name",
                          "igroup-file",
                          "portset-file",
                          "migrate-file",
                          "password-file",
                          "kvx-password-file",
                          "vif-password-file",
                          "trace-log-file",
                          "audit-log-file",
                          "recovery-log-file",
                          "daemon-trace-log-file",
                          "client-trace-log-file",
                          "vol-restore",
                          "space-reservations-volume-enabled",
                          "enable-split-clone",
                          "san-clone-method",
                          "allow-partial-clone-connect",
                          "twinvol-writereserve-enabled",
                          "credential-passphrase",
                          "credential-iv"};
    auto& reader = ConfigReader::Instance();
    for (const char* key : keys) {
        const auto* var = reader.Find(key);
        ASSERT_NE(var, nullptr) << key;
        EXPECT_TRUE(var->IsDescribed()) << key;
    }
    // GlobalKeys ends with a null pointer instead of giving a count, so the loop stops at that
    // entry.
    for (const char* const* g = Configuration::detail::GlobalKeys(); *g; ++g) {
        const auto* var = reader.Find(*g);
        ASSERT_NE(var, nullptr) << *g;
        // The typed globals hold numbers or switches, so a description entry of type String could
        // not feed one.
        EXPECT_NE(var->GetType(), Configuration::VariableType::String) << *g;
    }
}

TEST_F(KvConfigTest, DefaultsWithoutAConfigurationFile) {
    // A missing configuration file is no error and leaves all defaults in force.
    // InitFailsOnUnusableInputs shows the contrast: a path that exists but cannot be read as a
    // file does fail.
    ASSERT_TRUE(config_init(kvtest::Description().c_str(), (dir_ + "/absent.conf").c_str()));
    EXPECT_STREQ(config_get_string("password-file"), "/opt/TSLYkelvane/.pwfile");
    EXPECT_STREQ(config_get_string("credential-passphrase"), kPassphrase);
    // Pins the length as well, so shortening or padding the text in both places at once is still
    // noticed.
    EXPECT_EQ(std::strlen(kPassphrase), 45u);
    EXPECT_STREQ(config_get_string("credential-iv"), "3c2d8ebef89c52d4");
    EXPECT_STREQ(config_get_string("san-clone-method"), "lunclone");
    EXPECT_STREQ(config_get_string("vmtype"), "");
    EXPECT_EQ(config_get_int("rbac-cache-timeout"), 24);
    EXPECT_EQ(g_contactHTTP_port_daemon, 4094);
    EXPECT_EQ(g_contactHTTPS_port_daemon, 4095);
    EXPECT_EQ(g_useHttps_daemon, 0);
    EXPECT_EQ(g_traceEnabled, 1);
    EXPECT_EQ(g_traceLogMaxSize, 10485760L);
    EXPECT_EQ(g_enable_secure_communication, 1);
    EXPECT_EQ(g_allAccessNoRbac, 0);
    EXPECT_EQ(g_faultinjectiontimeout, 0);
    // Unknown keys answer without a null pointer.
    EXPECT_STREQ(config_get_string("no-such-key"), "");
    EXPECT_STREQ(config_get_string_lwr("no-such-key"), "");
    EXPECT_EQ(config_get_int("no-such-key"), 0);
    EXPECT_EQ(config_is_set("no-such-key"), 0);
    // A null name is answered like an unknown one, with an empty string.
    EXPECT_STREQ(config_get_string(nullptr), "");
}

TEST_F(KvConfigTest, FileOverridesDefaultsWithCaseInsensitiveNames) {
    std::string err = Load(
        "# comment\n"
        "\n"
        "   VMTYPE=\"VxVM\"\n"
        "fstype = ufs   # trailing comment\n"
        "Daemon-HTTP-Port=\"5000\"\r\n"
        "trace-enabled=\"off\"\n"
        "trace-log-max-size=\"3000000000\"\n"
        "rbac-method=\"OWM\"\n"
        "vmtype=\"SVM\"\n"  // a later line wins
        "allow-partial-clone-connect=\"no\"\n"
        "twinvol-writereserve-enabled=\"Yes\"\n"
        "site-specific-key=\"kept\"\n");
    // Used, but each with a warning naming its line.
    EXPECT_EQ(err, "Warning: " + conf_ +
                       ":5: the line ends with a carriage return (DOS line end); it is read "
                       "without it\n"
                       "Warning: " +
                       conf_ +
                       ":9: \"vmtype\" is set again (first at line 3); the last value is used\n"
                       "Warning: " +
                       conf_ +
                       ":12: unknown variable \"site-specific-key\"; the line is kept but no "
                       "setting reads it\n");
    // Three warnings were printed, yet the count stays 0: it covers rejected lines only.
    EXPECT_EQ(config_file_errors(), 0);
    EXPECT_STREQ(config_get_string("vmtype"), "SVM");
    EXPECT_STREQ(config_get_string("VmType"), "SVM");
    // The _lwr form lowers the value, not just the name: SVM is stored as written above and comes
    // back as svm.
    EXPECT_STREQ(config_get_string_lwr("vmtype"), "svm");
    EXPECT_STREQ(config_get_string("fstype"), "ufs");
    EXPECT_STREQ(config_get_string_lwr("rbac-method"), "owm");
    EXPECT_EQ(g_contactHTTP_port_daemon, 5000);
    EXPECT_EQ(config_get_int("daemon-http-port"), 5000);
    EXPECT_EQ(g_traceEnabled, 0);
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so this fails if the number
    // passes through an int on its way to the global.
    EXPECT_EQ(g_traceLogMaxSize, 3000000000L);
    EXPECT_EQ(config_is_set("allow-partial-clone-connect"), 0);
    EXPECT_EQ(config_is_set("twinvol-writereserve-enabled"), 1);
    EXPECT_EQ(g_twinvol_writereserve_enabled, 1);
    // A name the description lacks can still be read back, although Update refuses it, as
    // UpdateAndResetCheckNamesAndValues shows.
    EXPECT_STREQ(config_get_string("site-specific-key"), "kept");
}

TEST_F(KvConfigTest, IsSetReadsSwitchWords) {
    struct Case {
        const char* value;
        int expected;
    };
    // Switch words match in any letter case and a non-zero number such as 42 counts as set. Empty
    // text and words outside the list, such as maybe or volume, answer 0 rather than an error.
    const Case cases[] = {{"on", 1}, {"ON", 1}, {"yes", 1},   {"true", 1},  {"enabled", 1},
                          {"1", 1},  {"42", 1}, {"off", 0},   {"no", 0},    {"false", 0},
                          {"0", 0},  {"", 0},   {"maybe", 0}, {"volume", 0}};
    for (const auto& c : cases) {
        Load(std::string("space-reservations-volume-enabled=\"") + c.value + "\"\n");
        EXPECT_EQ(config_is_set("space-reservations-volume-enabled"), c.expected) << c.value;
        // Unloading between cases keeps a value from one pass from answering for the next.
        config_deinit();
    }
}

TEST_F(KvConfigTest, MalformedLinesAreReportedAndTheRestLoads) {
    std::string err = Load(
        "vmtype=\"vxvm\"\n"
        "just-a-word\n"
        "credential-passphrase=\"unterminated secret words\n"
        "trace-level=\"lots\"\n"
        "daemon-https-port=\"70000\"\n"
        "fstype=\"vxfs\" trailing junk\n"
        "default-transport=\"fcp\"\n");
    // Searches for the path followed by the line number and a colon, which ties each message to
    // its line without fixing its wording.
    for (int line : {2, 3, 4, 5, 6})
        EXPECT_NE(err.find(conf_ + ":" + std::to_string(line) + ":"), std::string::npos)
            << "line " << line << " in: " << err;
    EXPECT_EQ(err.find(conf_ + ":1:"), std::string::npos);
    EXPECT_EQ(err.find(conf_ + ":7:"), std::string::npos);
    // The text of a rejected line may be a secret: it is never echoed.
    EXPECT_EQ(err.find("unterminated"), std::string::npos);
    EXPECT_STREQ(config_get_string("vmtype"), "vxvm");
    EXPECT_STREQ(config_get_string("default-transport"), "fcp");
    // A rejected line leaves its variable at the default, here and in the three checks that
    // follow; for fstype the default is empty.
    EXPECT_STREQ(config_get_string("credential-passphrase"), kPassphrase);
    EXPECT_EQ(g_traceLevel, 7);
    EXPECT_EQ(g_contactHTTPS_port_daemon, 4095);
    EXPECT_STREQ(config_get_string("fstype"), "");
    // The reader's list and the C function must agree: five rejected lines, each counted once.
    EXPECT_EQ(ConfigReader::Instance().RejectedLines().size(), 5u);
    EXPECT_EQ(config_file_errors(), 5);
}

TEST_F(KvConfigTest, InitFailsOnUnusableInputs) {
    // The configuration file exists but cannot be read.
    testing::internal::CaptureStderr();
    // Passes the directory itself as the configuration file: it exists, so the rule for absent
    // files does not apply, and the message must name it.
    EXPECT_FALSE(config_init(kvtest::Description().c_str(), dir_.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(dir_), std::string::npos);

    struct Case {
        const char* name;
        const char* xml;
    };
    // Each description is broken in one way. The last case shows that variable names are compared
    // without regard to case, so a and A are the same variable twice.
    const Case cases[] = {
        {"not xml", "<kvconfig><variable"},
        {"wrong root", "<other/>"},
        {"unknown type",
         "<kvconfig><variable name=\"a\" type=\"float\" default=\"1\"/></kvconfig>"},
        {"bad default",
         "<kvconfig><variable name=\"a\" type=\"integer\" default=\"x\"/></kvconfig>"},
        {"twice", "<kvconfig><variable name=\"a\"/><variable name=\"A\"/></kvconfig>"},
    };
    for (const auto& c : cases) {
        std::string xml = dir_ + "/bad.xml";
        WriteFile(xml, c.xml);
        testing::internal::CaptureStderr();
        // conf_ is never written in this test, and an absent file is acceptable, so the failure
        // can only come from the description.
        EXPECT_FALSE(config_init(xml.c_str(), conf_.c_str())) << c.name;
        EXPECT_NE(testing::internal::GetCapturedStderr(), "") << c.name;
        // After a failed load the name must read as unknown, so nothing of a half-read description
        // stays usable.
        EXPECT_STREQ(config_get_string("a"), "") << c.name;
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config_init((dir_ + "/missing.xml").c_str(), conf_.c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("missing.xml"), std::string::npos);
}

TEST_F(KvConfigTest, UpdateAndResetCheckNamesAndValues) {
    Load("trace-level=\"3\"\nsite-specific-key=\"x\"\n");
    auto& reader = ConfigReader::Instance();
    using Kind = Configuration::Exception::Kind;
    struct Case {
        const char* name;
        const char* value;
        Kind kind;
    };
    // Covers both kinds of refusal. The initialisation vector needs exactly 16 hexadecimal digits,
    // so the 15-digit and 17-digit values fail by length and the other by its characters. A double
    // quote or line break is refused in plain text too, since a setting is stored as one quoted
    // line.
    const Case refused[] = {
        {"no-such-variable", "1", Kind::UnknownVariable},
        {"", "b", Kind::UnknownVariable},
        {"site-specific-key", "y", Kind::UnknownVariable},  // only in the file: not settable
        {"trace-level", "high", Kind::InvalidValue},
        {"trace-level", "11", Kind::InvalidValue},
        {"daemon-http-port", "0", Kind::InvalidValue},
        {"trace-enabled", "sometimes", Kind::InvalidValue},
        {"san-clone-method", "fastest", Kind::InvalidValue},
        {"vmtype", "a\"b", Kind::InvalidValue},
        {"vmtype", "a\nb", Kind::InvalidValue},
        {"credential-iv", "not-hex-ZZZ", Kind::InvalidValue},
        {"credential-iv", "3c71a9e0d24b8f5", Kind::InvalidValue},
        {"credential-iv", "3c84c22bca176f102", Kind::InvalidValue},
        {"credential-passphrase", "", Kind::InvalidValue},
    };
    for (const auto& c : refused) {
        try {
            reader.Update(c.name, c.value);
            // Reached only if Update did not throw. ADD_FAILURE records that and lets the
            // remaining cases run.
            ADD_FAILURE() << c.name << "=" << c.value << " was accepted";
        } catch (const Configuration::Exception& e) {
            EXPECT_EQ(e.GetKind(), c.kind) << c.name << "=" << c.value;
        }
    }
    // The refused updates above included two for trace-level; the value loaded from the file must
    // have survived both.
    EXPECT_EQ(g_traceLevel, 3);

    // Update finds the variable in any letter case and writes through to the typed global at once,
    // with no reload.
    reader.Update("TRACE-LEVEL", "9");
    EXPECT_EQ(g_traceLevel, 9);
    EXPECT_TRUE(reader.Find("trace-level")->IsSet());
    reader.Update("san-clone-method", "Optimal");
    EXPECT_STREQ(config_get_string_lwr("san-clone-method"), "optimal");
    // Empty text is a valid value for vmtype, unlike credential-passphrase, which refused it
    // above.
    reader.Update("vmtype", "");
    EXPECT_STREQ(config_get_string("vmtype"), "");
    // Reset returns to the described default, 7, and not to the 3 that the file gave before the
    // update.
    reader.Reset("trace-level");
    EXPECT_EQ(g_traceLevel, 7);
    EXPECT_FALSE(reader.Find("trace-level")->IsSet());
    EXPECT_THROW(reader.Reset("no-such-variable"), Configuration::Exception);
}

TEST_F(KvConfigTest, ExceptionReportNamesTheVariableButNotTheValue) {
    Load("");
    try {
        // The double quote makes the value unacceptable, and the word before it is the marker
        // searched for in the output below.
        ConfigReader::Instance().Update("credential-iv", "secret\"value");
        FAIL() << "accepted";
    } catch (const Configuration::Exception& e) {
        std::ostringstream os;
        e.Print(os);
        EXPECT_NE(os.str().find("Variable Name         : credential-iv"), std::string::npos);
        EXPECT_NE(os.str().find("Corrective Action"), std::string::npos);
        EXPECT_EQ(os.str().find("secret"), std::string::npos) << os.str();
        // The short what() text is checked besides the printed report, because callers may log
        // either one.
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos);
    }
}

TEST_F(KvConfigTest, DumpListsSettingsButNoSecrets) {
    Load("vmtype=\"vxvm\"\ncredential-passphrase=\"a chosen pass phrase\"\n");
    std::string dumpFile = dir_ + "/dump";
    config_dump(kvtest::HeaderFile().c_str(), dumpFile.c_str());
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    config_dump_stream(kvtest::HeaderFile().c_str(), stream);
    // The dump leaves the stream at its end, so without this the loop below would read nothing.
    rewind(stream);
    std::string streamed;
    // c has to be an int: stored in a char, a byte of 0xFF could be mistaken for EOF.
    for (int c; (c = fgetc(stream)) != EOF;) streamed += static_cast<char>(c);
    fclose(stream);
    for (const std::string& dump : {ReadFile(dumpFile), streamed}) {
        // rfind with position 0 can match only at the start, so a result of 0 means that the dump
        // begins with the header text.
        EXPECT_EQ(dump.rfind(ReadFile(kvtest::HeaderFile()), 0), 0u);
        EXPECT_NE(dump.find("vmtype=\"vxvm\"\n"), std::string::npos);
        // The dump includes this variable, although ScriptPrinter leaves it out unless hidden
        // variables are requested or it is named.
        EXPECT_NE(dump.find("fault-injection-timeout=\"0\"\n"), std::string::npos);
        // Looks for the names as well as the values: a secret variable must be missing altogether,
        // whether it was set in the file or left at its default.
        for (const char* secret : {"credential-passphrase", "credential-iv", "a chosen pass",
                                   "3c2d8ebef89c52d4", "Seven quiet"})
            EXPECT_EQ(dump.find(secret), std::string::npos) << secret;
    }
    config_dump_stream(nullptr, nullptr);  // no stream: nothing happens
}

TEST_F(KvConfigTest, EnvironmentGetsOnlyMarkedVariables) {
    std::string xml = dir_ + "/env.xml";
    // Uses its own small description: a is marked for export, s is marked for export but also
    // secret, and b has no environment attribute.
    WriteFile(xml,
              "<kvconfig>"
              "<variable name=\"a\" default=\"one\" environment=\"KVTEST_A\"/>"
              "<variable name=\"s\" default=\"hush\" secret=\"true\" environment=\"KVTEST_S\"/>"
              "<variable name=\"b\" default=\"two\"/>"
              "</kvconfig>");
    WriteFile(conf_, "a=\"changed\"\n");
    ASSERT_TRUE(config_init(xml.c_str(), conf_.c_str()));
    // Cleared first, so whatever is found afterwards was put there by config_set_environment and
    // not inherited from the shell.
    unsetenv("KVTEST_A");
    unsetenv("KVTEST_S");
    config_set_environment();
    ASSERT_NE(getenv("KVTEST_A"), nullptr);
    // The exported text is the value from the file, which replaced the default "one".
    EXPECT_STREQ(getenv("KVTEST_A"), "changed");
    // Being secret wins over the environment attribute, so s is not exported.
    EXPECT_EQ(getenv("KVTEST_S"), nullptr);
}

// What the set printer writes must load again with the same values.
TEST_F(KvConfigTest, SetPrinterOutputReadsBackTheSameSettings) {
    // Mixes the cases a rewrite has to carry: a good line, a line that cannot be parsed, an
    // unknown name and a setting that is reset below.
    Load(
        "vmtype=\"vxvm\"\nnot a setting\nsite-specific-key=\"kept\"\n"
        "trace-level=\"5\"\n");
    auto& reader = ConfigReader::Instance();
    reader.Update("fstype", "vxfs");
    reader.Update("credential-iv", "0011223344556677");
    reader.Reset("trace-level");
    std::ostringstream os;
    Configuration::ConfigSetPrinter printer(kvtest::HeaderFile(), '#', '#',
                                            {"fstype", "credential-iv", "trace-level"}, os);
    VisitVariables(reader, printer, &Configuration::ConfigSetPrinter::PrintVariable);
    const std::string text = os.str();
    // True because credential-iv now differs from its default. The passphrase, still at its
    // default, is left out of the text, as checked below.
    EXPECT_TRUE(printer.WroteSecret());
    EXPECT_EQ(text.rfind(ReadFile(kvtest::HeaderFile()), 0), 0u);
    EXPECT_NE(text.find("\n# not a setting\n"), std::string::npos);  // kept as a comment
    // The reset variable is written commented out and with its default, 7, not the 5 from the
    // file, so loading the text gives the default again.
    EXPECT_NE(text.find("\n#trace-level=\"7\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nfstype=\"vxfs\"\n"), std::string::npos);
    EXPECT_EQ(text.find("credential-passphrase"), std::string::npos);  // secret at its default
    EXPECT_EQ(text.find("Seven quiet"), std::string::npos);

    std::map<std::string, std::string> before;
    // Copies the values before config_deinit, which empties the reader; references into it would
    // not outlive that call.
    for (const auto& [name, var] : reader.Variables()) before[name] = var.GetValue();
    config_deinit();
    std::string err = Load(text);
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    // Equal first and last positions mean that the word occurs at most once, and the next check
    // shows that the one warning is about the unknown name.
    EXPECT_EQ(err.find("Warning"), err.rfind("Warning")) << err;  // only the unknown name
    EXPECT_NE(err.find("\"site-specific-key\""), std::string::npos) << err;
    for (const auto& [name, var] : ConfigReader::Instance().Variables())
        EXPECT_EQ(var.GetValue(), before[name]) << name;
    EXPECT_EQ(ConfigReader::Instance().Variables().size(), before.size());
}

TEST_F(KvConfigTest, ScriptPrinterSelection) {
    Load("vmtype=\"vxvm\"\n");
    auto& reader = ConfigReader::Instance();
    // endedEarly is the expected result of VisitVariables; allShown is what checkEmpty should
    // answer, and is compared only when the walk reaches the end.
    struct Case {
        std::vector<std::string> names;
        bool hidden;
        bool endedEarly;
        bool allShown;
        std::vector<std::string> shown, notShown;
    };
    // A hidden variable appears if hidden is true or if it is asked for by name. A secret appears
    // in neither case: asking for credential-iv prints nothing and leaves allShown false, just as
    // an unknown name does.
    const Case cases[] = {
        {{}, false, false, true, {"vmtype:vxvm:\n"}, {"fault-injection-timeout", "credential"}},
        {{}, true, false, true, {"fault-injection-timeout:0:0\n"}, {"credential"}},
        {{"VMTYPE"}, false, true, true, {"vmtype:vxvm:\n"}, {"fstype"}},
        {{"fault-injection-timeout"}, false, true, true, {"fault-injection-timeout:0:0\n"}, {}},
        {{"vmtype", "no-such"}, false, false, false, {"vmtype:vxvm:\n"}, {}},
        {{"credential-iv"}, true, false, false, {}, {"credential", "3c71"}},
    };
    for (const auto& c : cases) {
        std::ostringstream os;
        Configuration::ScriptPrinter printer(c.names, ':', c.hidden, false, os);
        // The walk stops as soon as every requested name has been printed. With "vmtype" and
        // "no-such" one name stays open, so it runs through all variables.
        bool ended = VisitVariables(reader, printer, &Configuration::ScriptPrinter::PrintVariable);
        std::string label = c.names.empty() ? std::string("(all)") : c.names.front();
        EXPECT_EQ(ended, c.endedEarly) << label;
        if (!ended) {
            EXPECT_EQ(printer.checkEmpty(), c.allShown) << label;
        }
        for (const auto& s : c.shown) EXPECT_NE(os.str().find(s), std::string::npos) << label;
        for (const auto& s : c.notShown) EXPECT_EQ(os.str().find(s), std::string::npos) << label;
    }
    std::ostringstream os;
    Configuration::ScriptPrinter printer({}, '|', false, true, os);
    // No variable was visited, so the heading comes from the constructor itself when its fourth
    // argument is true.
    EXPECT_EQ(os.str(), "Name|Value|Default\n");
}

TEST(VariableVisit, ResultFollowsTheCallbacks) {
    // This test has no fixture, so it unloads for itself in order to start with no variables, and
    // again at its end.
    config_deinit();
    struct Counter {
        int calls = 0, stopAt = -1;
        // Returning false stops the walk. calls goes up before the comparison, so with stopAt 2
        // the first call gives true and the second false; with -1 the two never match and the walk
        // runs to the end.
        bool Visit(const Configuration::Variable&) { return ++calls != stopAt; }
    };
    Counter empty;
    // With nothing to visit the result is true, the same as for a walk that was stopped; only a
    // full walk over at least one variable gives false.
    EXPECT_TRUE(VisitVariables(ConfigReader::Instance(), empty, &Counter::Visit));
    EXPECT_EQ(empty.calls, 0);
    // An absent configuration file is enough here, since the variables come from the description.
    ASSERT_TRUE(config_init(kvtest::Description().c_str(), "/nonexistent/kelvane.conf"));
    Counter all, stop;
    stop.stopAt = 2;
    EXPECT_FALSE(VisitVariables(ConfigReader::Instance(), all, &Counter::Visit));
    EXPECT_EQ(static_cast<size_t>(all.calls), ConfigReader::Instance().Variables().size());
    EXPECT_TRUE(VisitVariables(ConfigReader::Instance(), stop, &Counter::Visit));
    EXPECT_EQ(stop.calls, 2);
    config_deinit();
}

// ---- atomic rewrite ----

std::vector<std::string> DirEntries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // directory_iterator gives names in no fixed order, so they are sorted before tests compare
    // whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(KvConfigTest, AtomicWriteReplacesKeepingModeAndLinks) {
    WriteFile(conf_, "old\n");
    // 0640 differs from the 0644 that a new file gets below, so a rewrite that did not copy the
    // old mode would show.
    chmod(conf_.c_str(), 0640);
    std::string link = dir_ + "/link.conf";
    ASSERT_EQ(symlink(conf_.c_str(), link.c_str()), 0);
    std::string error;
    // Writes through the link: the content must land in the target while the link stays a link.
    ASSERT_TRUE(Configuration::WriteFileAtomically(link, "new\n", false, error)) << error;
    EXPECT_EQ(ReadFile(conf_), "new\n");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report the target's type.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(conf_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The third argument asks for a private file, which overrides the old mode: 0640 becomes 0600.
    ASSERT_TRUE(Configuration::WriteFileAtomically(conf_, "secret\n", true, error)) << error;
    ASSERT_EQ(stat(conf_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string fresh = dir_ + "/fresh.conf";
    ASSERT_TRUE(Configuration::WriteFileAtomically(fresh, "x\n", false, error)) << error;
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Comparing the full list also proves that three successful rewrites left no temporary file in
    // the directory.
    EXPECT_EQ(DirEntries(dir_),
              (std::vector<std::string>{"fresh.conf", "kelvane.conf", "link.conf"}));
    EXPECT_FALSE(Configuration::WriteFileAtomically(dir_, "x\n", false, error));
}

// A rewrite that cannot finish leaves the old file as it was and no temporary file behind.
TEST_F(KvConfigTest, FailedAtomicWriteKeepsTheOldFile) {
    if (!kvtest::EnterPrivateMountNamespace()) GTEST_SKIP() << "needs root (mount namespace)";
    const std::string old = "vmtype=\"vxvm\"\n";

    std::string full = dir_ + "/full";
    ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
    // The file system holds 64 KiB and the new text is 256 KiB, so the write must run out of space
    // partway.
    ASSERT_TRUE(kvtest::MountTmpfs(full, "size=64k"));
    WriteFile(full + "/kelvane.conf", old);
    std::string error;
    EXPECT_FALSE(Configuration::WriteFileAtomically(full + "/kelvane.conf",
                                                    std::string(256 * 1024, '#'), false, error));
    EXPECT_NE(error.find("No space left"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(full + "/kelvane.conf"), old);
    EXPECT_EQ(DirEntries(full), std::vector<std::string>{"kelvane.conf"});

    std::string ro = dir_ + "/ro";
    ASSERT_EQ(mkdir(ro.c_str(), 0755), 0);
    // The old file has to be written before MakeReadOnly, after which nothing can be created in
    // the directory.
    WriteFile(ro + "/kelvane.conf", old);
    ASSERT_TRUE(kvtest::MakeReadOnly(ro));
    EXPECT_FALSE(Configuration::WriteFileAtomically(ro + "/kelvane.conf", "new\n", false, error));
    EXPECT_NE(error.find("Read-only"), std::string::npos) << error;
    EXPECT_EQ(ReadFile(ro + "/kelvane.conf"), old);
    // Both mounts have to go before TearDown, because a directory that is still a mount point
    // cannot be removed. MNT_DETACH takes a mount away even if it is still busy.
    umount2(ro.c_str(), MNT_DETACH);
    umount2(full.c_str(), MNT_DETACH);
}

// Lines that are used but look wrong are named with their line; none counts as an error.
TEST_F(KvConfigTest, SuspiciousLinesWarnWithTheirLine) {
    struct Case {
        std::string text;
        std::string warning;  // after "Warning: FILE"; "" for none
        const char* name;
        std::string value;  // what the variable reads afterwards
    };
    // A near miss such as trace-levl gets a suggestion, and a name unlike the known ones gets
    // none. The UTF-8 check covers comment lines as well as settings, and the last case passes
    // well-formed two-, three- and four-byte characters without a warning. When adding bytes, note
    // that a hex escape runs on through following hex digits, so the next character must not be
    // one.
    const Case cases[] = {
        {"trace-levl=\"3\"\n",
         ":1: unknown variable \"trace-levl\" (did you mean \"trace-level\"?); the line is kept",
         "trace-level", "7"},
        {"wholly-unknown-name=\"x\"\n",
         ":1: unknown variable \"wholly-unknown-name\"; the line is kept", "vmtype", ""},
        {"vmtype=\"vxvm\"\n# note\nVMTYPE=\"svm\"\n",
         ":3: \"vmtype\" is set again (first at line 1); the last value is used", "vmtype", "svm"},
        {"vmtype=\"vxvm\"\r\n", ":1: the line ends with a carriage return", "vmtype", "vxvm"},
        {"trace-log-file=\"/var/log/k\xffx\"\n", ":1: the line is not valid UTF-8",
         "trace-log-file", "/var/log/k\xffx"},
        {"# \xc0\xaf overlong slash\n", ":1: the line is not valid UTF-8", "vmtype", ""},
        {"#\n# \xed\xa0\x80 surrogate\n", ":2: the line is not valid UTF-8", "vmtype", ""},
        {"# \xe2\x82 cut short\n", ":1: the line is not valid UTF-8", "vmtype", ""},
        {"# caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x80\nvmtype=\"vxvm\"\n", "", "vmtype", "vxvm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string err = Load(c.text);
        if (c.warning.empty())
            EXPECT_EQ(err, "");
        else
            EXPECT_EQ(err.rfind("Warning: " + conf_ + c.warning, 0), 0u) << err;
        // Counts line breaks to make sure that one doubtful line gives one warning and not
        // several.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.warning.empty() ? 0 : 1) << err;
        EXPECT_EQ(config_file_errors(), 0);
        // The right side is a std::string, so this compares text and not pointers. The value
        // holding an invalid byte must come back unchanged.
        EXPECT_EQ(config_get_string(c.name), c.value);
        config_deinit();
    }
}

// A FIFO would block the open and a device such as /dev/zero never ends: only regular files of
// a sane size are read, and the refusal names the file. Each load runs in a child process so
// that a hang fails the test instead of stopping it.
TEST_F(KvConfigTest, OnlyRegularFilesOfASaneSizeAreRead) {
    std::string fifo = dir_ + "/fifo", big = dir_ + "/big.conf", errFile = dir_ + "/err";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // One byte over the limit, which is the smallest size that has to be refused.
    WriteFile(big, std::string(Configuration::kMaxConfigFileSize + 1, '#'));
    struct Case {
        std::string description, file, named, message;
    };
    // The last case puts the FIFO in the place of the description, which shows that both inputs
    // are held to the same rule.
    const Case cases[] = {
        {kvtest::Description(), fifo, fifo, "is a FIFO, not a regular file"},
        {kvtest::Description(), "/dev/zero", "/dev/zero", "is a character device"},
        {kvtest::Description(), dir_, dir_, "is a directory"},
        {kvtest::Description(), big, big, "is larger than 1048576 bytes"},
        {fifo, conf_, fifo, "is a FIFO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Inside the child, 3 means that stderr could not be redirected, 0 that the file loaded
        // and 1 that it was refused, so 1 below cannot come from a setup problem.
        int status = kvtest::RunInChildWithin(
            [&] {
                // The child's messages go through a file because its memory is not shared with the
                // test. O_TRUNC clears what the case before wrote.
                int fd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd < 0 || dup2(fd, 2) < 0) return 3;
                return config_init(c.description.c_str(), c.file.c_str()) ? 0 : 1;
            },
            "config_init of " + c.file, std::chrono::seconds(10));
        EXPECT_EQ(status, 1);
        std::string err = ReadFile(errFile);
        EXPECT_NE(err.find(c.named + " " + c.message), std::string::npos) << err;
    }
}

// A rewrite changes the lines of the changed variables only; the rest stays byte for byte.
TEST_F(KvConfigTest, EditKeepsEveryLineItDoesNotChange) {
    struct Case {
        const char* label;
        std::string original;
        std::vector<std::pair<std::string, std::string>> changes;  // "default" resets
        std::string expected;
        bool secret;
    };
    // With several settings of one name the last takes an update, since that is the one the loader
    // uses. A reset comments out all of them but rewrites only the last to the default: 3 stays 3,
    // while 5 becomes 7. A new setting is added at the end after a blank line and its description
    // as a comment, and a last line without a line end is completed first.
    const Case cases[] = {
        {"comments, blanks and an earlier duplicate stay; the last setting changes",
         "# mine\nvmtype=\"vxvm\"\n\n   # indented\nvmtype=\"svm\"\nfstype=\"ufs\"  # fs\n",
         {{"vmtype", "vxvm"}},
         "# mine\nvmtype=\"vxvm\"\n\n   # indented\nvmtype=\"vxvm\"\nfstype=\"ufs\"  # fs\n",
         false},
        {"a commented-out default takes the setting",
         "# Version 5.2\n#fstype=\"\"\nvmtype=\"vxvm\"\n",
         {{"FSTYPE", "vxfs"}},
         "# Version 5.2\nfstype=\"vxfs\"\nvmtype=\"vxvm\"\n",
         false},
        {"a reset comments out every setting of the name",
         "trace-level=\"3\"\n# x\ntrace-level=\"5\"\nvmtype=\"vxvm\"\n",
         {{"trace-level", "default"}},
         "#trace-level=\"3\"\n# x\n#trace-level=\"7\"\nvmtype=\"vxvm\"\n",
         false},
        {"a secret back at its default leaves the file",
         "credential-iv=\"0011223344556677\"\nvmtype=\"vxvm\"\n",
         {{"credential-iv", "default"}},
         "vmtype=\"vxvm\"\n",
         false},
        {"a secret set makes the file private",
         "vmtype=\"vxvm\"\n",
         {{"credential-iv", "0011223344556677"}},
         "vmtype=\"vxvm\"\n\n# Initialisation vector of the credential cipher, 16 hexadecimal "
         "digits.\ncredential-iv=\"0011223344556677\"\n",
         true},
        {"line ends, lines not understood and unknown names stay",
         "not a setting\r\nsite-key=\"mine\"\r\nvmtype=\"vxvm\"\r\nfstype=\"ufs\"",
         {{"vmtype", "svm"}, {"fstype", ""}},
         "not a setting\r\nsite-key=\"mine\"\r\nvmtype=\"svm\"\r\nfstype=\"\"",
         false},
        {"a new setting goes to the end, after a last line without a line end",
         "vmtype=\"vxvm\"",
         {{"trace-log-file", "/var/log/x y.trace"}},
         "vmtype=\"vxvm\"\n\n# " + std::string("TRACE") +
             "\ntrace-log-file=\"/var/log/x y.trace\"\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Loading keeps the original text in the reader, and EditConfigText later works on that
        // text rather than on the file.
        Load(c.original);
        auto& reader = ConfigReader::Instance();
        std::vector<std::string> names;
        for (const auto& [name, value] : c.changes) {
            // The word "default" is a marker of this table, so a case cannot use it as a real
            // value.
            if (value == "default")
                reader.Reset(name);
            else
                reader.Update(name, value);
            // Passes on the name as the case spells it, so the FSTYPE case also checks that the
            // edit finds fstype without regard to case.
            names.push_back(name);
        }
        std::string expected = c.expected;
        if (size_t at = expected.find("TRACE"); at != std::string::npos)
            expected.replace(at, 5, reader.Find("trace-log-file")->GetDescription());
        // Starts at the opposite of the expected answer, so the check fails if EditConfigText
        // leaves the flag untouched.
        bool secret = !c.secret;
        EXPECT_EQ(Configuration::EditConfigText(reader.FileText(), reader, names, secret),
                  expected);
        EXPECT_EQ(secret, c.secret);
        config_deinit();
    }
}

// The writers' lock: a missing file is created to be locked and goes again unless a rewrite
// followed; what cannot be locked safely is refused, naming the file.
TEST_F(KvConfigTest, FileLockCreatesOnlyWhatARewriteKeeps) {
    std::string error;
    {
        // The inner block sets the lock's lifetime: leaving it runs the destructor, which removes
        // the file that Acquire created.
        Configuration::ConfigFileLock lock;
        ASSERT_TRUE(lock.Acquire(conf_, error)) << error;
        EXPECT_EQ(ReadFile(conf_), "");  // an empty file reads as all defaults
    }
    EXPECT_NE(access(conf_.c_str(), F_OK), 0);
    {
        Configuration::ConfigFileLock lock;
        ASSERT_TRUE(lock.Acquire(conf_, error)) << error;
        ASSERT_TRUE(Configuration::WriteFileAtomically(conf_, "vmtype=\"vxvm\"\n", false, error));
        // Has to come before the lock goes out of scope; it records that the file now holds a
        // rewrite, so the destructor keeps it.
        lock.Written();
    }
    EXPECT_EQ(ReadFile(conf_), "vmtype=\"vxvm\"\n");

    std::string fifo = dir_ + "/fifo", dangling = dir_ + "/dangling";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link points into a directory that does not exist, so it has no target to open and lock.
    ASSERT_EQ(symlink((dir_ + "/nowhere/x").c_str(), dangling.c_str()), 0);
    // Each pair holds a path and the start of its message. Both members are std::string, which
    // gives all the pairs the one type that a braced list in a range loop needs.
    for (const auto& [path, message] :
         {std::pair{fifo, fifo + " is a FIFO, not a regular file"},
          std::pair{dangling, dangling + " is a symbolic link to a missing file"}}) {
        Configuration::ConfigFileLock lock;
        EXPECT_FALSE(lock.Acquire(path, error)) << path;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
}

}  // namespace
