// The module store, the replaced require and the main script, in an interpreter started as the
// daemon starts it.
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "perl/i86pc/xs_init.h"
#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes a text reachable through require under name, as store entry number (past the real
// store): the store accessor is wrapped so that it answers that number with the text.
void addTestModuleText(const std::string& name, int number, const std::string& text) {
    // The text travels through a Perl variable so that no quoting is needed.
    kvtest::startPerl();
    crbl_perl_lock();
    crbl_perl_set_context();
    {
        dTHXa(g_perlInterpreter);
        sv_setpvn(get_sv("main::test_text", GV_ADD), text.data(), text.size());
    }
    crbl_perl_unlock();
    std::string key = "test:" + name;
    std::string r = perlEval(
        "{ no warnings 'redefine'; our %test_texts; $test_texts{" + std::to_string(number) +
        "} = $main::test_text; our $real_get_string ||= \\&perl_string::get_string; "
        "*perl_string::get_string = sub { exists $test_texts{$_[0]} ? $test_texts{$_[0]} "
        ": $real_get_string->(@_) }; my $t = $main::_module_lookup; $t->{lookup}{'" +
        name + "'} = '" + key + "'; $t->{code}{'" + key + "'} = " + std::to_string(number) +
        "; } 'added'");
    ASSERT_EQ(r, "added");
}

}  // namespace

TEST(MainScript, RunsAsTheDaemonAndLoadsBindingLanguageAndAssistants) {
    ASSERT_EQ(kvtest::startPerl(), 0);
    EXPECT_EQ(perlEval("$::executable_path"), "/opt/TSLYkelvane/bin/kelvaned");
    EXPECT_EQ(perlEval("$::dir"), "/opt/TSLYkelvane/bin");
    EXPECT_EQ(perlEval("$::progname"), "kelvaned");
    EXPECT_EQ(perlEval("join ',', @ARGV"), "start");
    EXPECT_EQ(perlEval("defined $main::status ? 'defined' : 'undef'"), "undef");
    // The binding is loaded first: the first module loaded gets locator number 2.
    EXPECT_EQ(perlEval("$main::_module_lookup->{count}{'../perl/i86pc/Crbl/sblapi.pm'}"), "2");
    for (const char* key : {"../perl/Crbl/CLI.pm", "../perl/i86pc/Crbl/AllAssts.pm",
                            "../perl/Crbl/SolarisOsAssistant.pm", "../perl/i86pc/Crbl/Errors.pm",
                            "../scripts/stringify_util/diagnostics.pm"}) {
        EXPECT_EQ(perlEval(std::string("$main::_module_lookup->{already}{'") + key + "'}"), "1")
            << key;
    }
    EXPECT_EQ(perlEval("defined &sblapic::boot_sblapi ? 1 : 0"), "1");
}

TEST(ModuleStore, NumbersNamesAndPathKeysFollowTheTable) {
    kvtest::startPerl();
    struct Entry {
        const char* name;
        const char* key;
        int number;
    } entries[] = {
        {"Devel/Coverage.pm", "../perl/Devel/Coverage.pm", 2},
        {"Devel/Coverage/prefs.pm", "../perl/Devel/Coverage/prefs.pm", 4},
        {"Crbl/Assistant.pm", "../perl/Crbl/Assistant.pm", 5},
        {"Crbl/SblCommon.pm", "../perl/Crbl/SblCommon.pm", 14},
        {"Crbl/VmAssistant.pm", "../perl/Crbl/VmAssistant.pm", 24},
        {"Crbl/AllAssts.pm", "../perl/i86pc/Crbl/AllAssts.pm", 26},
        {"Crbl/Errors.pm", "../perl/i86pc/Crbl/Errors.pm", 27},
        {"Crbl/sblapi.pm", "../perl/i86pc/Crbl/sblapi.pm", 30},
        {"diagnostics.pm", "../scripts/stringify_util/diagnostics.pm", 31},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(perlEval(std::string("$main::_module_lookup->{lookup}{'") + e.name + "'}"),
                  e.key);
        EXPECT_EQ(perlEval(std::string("$main::_module_lookup->{code}{'") + e.key + "'}"),
                  std::to_string(e.number));
    }
    EXPECT_EQ(perlEval("$main::_module_lookup->{code}{'../perl/Crbl/kelvane.pl'}"), "25");
    // The standard library: 32 to 85 in the listed order, keyed by the installed location.
    EXPECT_EQ(
        perlEval("$main::_module_lookup->{code}{$main::_module_lookup->{lookup}{'AutoLoader.pm'}}"),
        "32");
    EXPECT_EQ(perlEval("$main::_module_lookup->{code}{$main::_module_lookup->{lookup}{'warnings/"
                       "register.pm'}}"),
              "85");
    EXPECT_EQ(
        perlEval("$main::_module_lookup->{lookup}{'Carp.pm'} =~ m{^/usr/.*/Carp\\.pm$} ? 1 : 0"),
        "1");
    // Every name has a path key with a number, and every number has a text.
    EXPECT_EQ(
        perlEval(
            "my $t = $main::_module_lookup; join ',', grep { !defined $t->{code}{$t->{lookup}{$_}} "
            "|| !defined perl_string::get_string($t->{code}{$t->{lookup}{$_}}) } "
            "keys %{$t->{lookup}}"),
        "");
}

TEST(ModuleStore, TextsAreTheModuleSourcesUnchanged) {
    kvtest::startPerl();
    const std::string src = KV_SOURCE_DIR;
    const std::string bin = KV_BINARY_DIR;
    struct Text {
        int number;
        std::string path;
    } texts[] = {
        {5, src + "/perl/Crbl/Assistant.pm"},       {25, src + "/perl/Crbl/kelvane.pl"},
        {26, src + "/perl/i86pc/Crbl/AllAssts.pm"}, {27, bin + "/perl/i86pc/Crbl/Errors.pm"},
        {30, src + "/perl/i86pc/Crbl/sblapi.pm"},   {31, src + "/perl/diagnostics.pm"},
    };
    for (const Text& t : texts) {
        ASSERT_LT(t.number, perl_string_array_count);
        EXPECT_EQ(perl_string_array[t.number], readFile(t.path)) << t.path;
    }
    std::string carp = perlEval("$main::_module_lookup->{lookup}{'Carp.pm'}");
    EXPECT_EQ(perl_string_array[33], readFile(carp));
    // The bootstrap ends with the main script.
    std::string bootstrap = perl_get_main_script();
    std::string main = readFile(src + "/perl/Crbl/kelvane.pl");
    EXPECT_EQ(bootstrap.compare(0, 6, "# Boot"), 0);
    ASSERT_GT(bootstrap.size(), main.size());
    EXPECT_EQ(bootstrap.substr(bootstrap.size() - main.size()), main);
}

TEST(ModuleStore, AccessorAnswersEveryIndex) {
    kvtest::startPerl();
    EXPECT_EQ(perlEval("my $s = perl_string::get_string(0); defined $s ? \"[$s]\" : 'undef'"),
              "[]");
    EXPECT_EQ(perlEval("perl_string::get_string(1)"), std::string(perl_get_main_script()));
    EXPECT_EQ(perlEval("defined perl_string::get_string(-1) ? 1 : 0"), "0");
    EXPECT_EQ(perlEval("defined perl_string::get_string(" +
                       std::to_string(perl_string_array_count) + ") ? 1 : 0"),
              "0");
    EXPECT_NE(perlEval("eval { perl_string::get_string(); 1 } ? 'no error' : $@").find("Usage"),
              std::string::npos);
}

TEST(ModuleStore, EveryModuleLoadsFromTheStore) {
    kvtest::startPerl();
    std::string check = readFile(std::string(KV_SOURCE_DIR) + "/perl/check_store.pl");
    ASSERT_FALSE(check.empty());
    testing::internal::CaptureStderr();
    std::string r = perlEval(check + "; $main::store_check_failures");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, "0") << errors;
    // Every module of the store has been compiled once, each with its own locator number.
    EXPECT_EQ(perlEval("my $t = $main::_module_lookup; my %n; $n{$_}++ for values %{$t->{count}}; "
                       "join ',', grep { $n{$_} > 1 } keys %n"),
              "");
    EXPECT_EQ(
        perlEval(
            "my $t = $main::_module_lookup; join ',', grep { !$t->{already}{$t->{lookup}{$_}} } "
            "sort keys %{$t->{lookup}}"),
        "");
}

TEST(ReplacedRequire, VersionRequirementsLoadNothing) {
    kvtest::startPerl();
    std::string before = perlEval("scalar keys %{$main::_module_lookup->{already}}");
    EXPECT_EQ(perlEval("require 5.006"), "1");
    EXPECT_EQ(perlEval("use 5.008_001; 'ok'"), "ok");
    // A v-string (Socket says "use v5.6.1;") is a version requirement too.
    EXPECT_EQ(perlEval("use v5.6.1; 'ok'"), "ok");
    EXPECT_EQ(perlEval("scalar keys %{$main::_module_lookup->{already}}"), before);
}

TEST(ReplacedRequire, MissingNamesFailEveryTimeAndMarkNothing) {
    kvtest::startPerl();
    std::string before = perlEval("scalar keys %{$main::_module_lookup->{already}}");
    for (const char* name : {"Nothing/Here.pm", "Nor/There.pm", "Nothing/Here.pm"}) {
        std::string r = perlEval(std::string("require '") + name + "'; 'loaded'");
        EXPECT_EQ(r.rfind(std::string("ERROR: No code defined for \"\" from ") + name, 0), 0u) << r;
    }
    // A name whose path key has no number fails the same way, naming the key.
    perlEval("$main::_module_lookup->{lookup}{'Half/Known.pm'} = 'nowhere'");
    EXPECT_EQ(perlEval("require Half::Known; 1")
                  .rfind("ERROR: No code defined for \"nowhere\" from Half/Known.pm", 0),
              0u);
    // The interpreter serves the program's later cases: the table is given back as it was.
    perlEval("delete $main::_module_lookup->{lookup}{'Half/Known.pm'}");
    EXPECT_EQ(perlEval("scalar keys %{$main::_module_lookup->{already}}"), before);
}

TEST(ReplacedRequire, AModuleIsEvaluatedOncePerInterpreter) {
    kvtest::startPerl();
    addTestModuleText("Test/Once.pm", 9001, "package Test::Once; our $evaluated; $evaluated++; 1;");
    EXPECT_EQ(perlEval("package First; require Test::Once; $Test::Once::evaluated"), "1");
    EXPECT_EQ(perlEval("package Second; require Test::Once; $Test::Once::evaluated"), "1");
    EXPECT_EQ(perlEval("require Test::Once"), "1");
}

TEST(ReplacedRequire, TextWithoutPackageCompilesInTheRequiringPackage) {
    kvtest::startPerl();
    addTestModuleText("Test/NoPackage.pm", 9002, "sub where_am_i { __PACKAGE__ } 1;");
    EXPECT_EQ(perlEval("package Requirer; require Test::NoPackage; Requirer::where_am_i()"),
              "Requirer");
}

TEST(ReplacedRequire, TextEndingInEndMarkerLoads) {
    kvtest::startPerl();
    // The appended locator is cut off by __END__: loading must not call it.
    addTestModuleText("Test/Ended.pm", 9003,
                      "package Test::Ended; sub ok { 'fine' } 1;\n__END__\n=head1 NAME\n");
    EXPECT_EQ(perlEval("require Test::Ended; Test::Ended::ok()"), "fine");
    addTestModuleText("Test/Data.pm", 9004,
                      "package Test::Data; sub ok { 'data' } 1;\n__DATA__\nx\n");
    EXPECT_EQ(perlEval("require Test::Data; Test::Data::ok()"), "data");
}

TEST(ReplacedRequire, CyclesFailuresAndFalseResults) {
    kvtest::startPerl();
    // A module required again while it still loads gets 1 at once.
    addTestModuleText("Test/CycleA.pm", 9005,
                      "package Test::CycleA; our $inner = require Test::CycleA; 1;");
    EXPECT_EQ(perlEval("require Test::CycleA; $Test::CycleA::inner"), "1");

    // A module that fails to compile dies with its error, and is not evaluated again.
    addTestModuleText("Test/Broken.pm", 9006,
                      "package Test::Broken; our $tries; $tries++; die 'broken on purpose';");
    EXPECT_NE(perlEval("require Test::Broken; 1").find("broken on purpose"), std::string::npos);
    EXPECT_EQ(perlEval("require Test::Broken"), "1");
    EXPECT_EQ(perlEval("$Test::Broken::tries"), "1");

    addTestModuleText("Test/False.pm", 9007, "package Test::False; 0;\n__END__\n");
    EXPECT_EQ(perlEval("require Test::False; 1")
                  .rfind("ERROR: test:Test/False.pm did not return true value", 0),
              0u);
}

TEST(Interpreter, CommandLineAndEnvironment) {
    // The coverage mode is on only for the exact value "1"; a program name without '/'
    // leaves the directory empty; the client's program name parses the command.
    struct Case {
        const char* coverage;  // null: unset
        const char* program;
        const char* expected;
    } cases[] = {
        {nullptr, "kelvaned", "P=0 dir=[] prog=kelvaned ARGV=[start] status=0"},
        {"", "/x/kelvaned", "P=0 dir=[/x] prog=kelvaned ARGV=[start] status=0"},
        {"0", "/x/kelvaned", "P=0 dir=[/x] prog=kelvaned ARGV=[start] status=0"},
        {"11", "/x/kelvaned", "P=0 dir=[/x] prog=kelvaned ARGV=[start] status=0"},
        {"1", "/x/kelvaned", "P=1 dir=[/x] prog=kelvaned ARGV=[start] status=0"},
    };
    for (const Case& c : cases) {
        kvtest::ChildResult child = kvtest::inChild([&] {
            if (c.coverage == nullptr)
                unsetenv("CORBEL_PERL_CODE_COVERAGE");
            else
                setenv("CORBEL_PERL_CODE_COVERAGE", c.coverage, 1);
            char program[64];
            snprintf(program, sizeof program, "%s", c.program);
            char word[] = "start";
            char* argv[] = {program, word, nullptr};
            crbl_perl_init(2, argv);
            int status = crbl_perl_run_main();
            std::string line =
                perlEval("($^P ? 'P=1' : 'P=0') . \" dir=[$::dir] prog=$::progname ARGV=[@ARGV]\"");
            printf("%s status=%d\n", line.c_str(), status);
            return 0;
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_NE(child.output.find(c.expected), std::string::npos)
            << (c.coverage ? c.coverage : "(unset)") << ": " << child.output;
    }
}

TEST(Interpreter, ClientParsesItsCommandAfterTheDashedWords) {
    kvtest::ChildResult child = kvtest::inChild([] {
        unsetenv("CORBEL_PERL_CODE_COVERAGE");
        char program[] = "/opt/TSLYkelvane/bin/kelvane";
        char a1[] = "--debug";
        char a2[] = "--other";
        char a3[] = "snap";
        char a4[] = "list";
        char* argv[] = {program, a1, a2, a3, a4, nullptr};
        crbl_perl_init(5, argv);
        int status = crbl_perl_run_main();
        printf("status=%d ARGV=[%s]\n", status, perlEval("\"@ARGV\"").c_str());
        return 0;
    });
    EXPECT_EQ(child.status, 0);
    // snap list without a keyword prints its usage and ends with 3.
    EXPECT_NE(child.output.find("status=3 ARGV=[snap list]"), std::string::npos) << child.output;
}

// The client compiles the command language and what it uses, not the storage layer's binding or
// the assistant classes (nor the standard modules only they need); one of those is still loaded
// from the store when first used. Neither the command language's base class nor the status-code
// module (with the constant pragma its 186 lines use) is compiled for a command that does not
// run them: together they were half of the client's start.
TEST(Interpreter, TheClientCompilesTheCommandLanguageAlone) {
    const std::vector<std::vector<std::string>> commands = {{"help"}, {"--debug", "config", "list"}};
    for (const auto& words : commands) {
        kvtest::ChildResult child = kvtest::inChild([&words] {
            unsetenv("CORBEL_PERL_CODE_COVERAGE");
            // In debug mode the parser does not send the command: what it loaded is all a
            // command of its kind loads before it is sent.
            std::vector<std::string> args = {"/opt/TSLYkelvane/bin/kelvane"};
            args.insert(args.end(), words.begin(), words.end());
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            crbl_perl_init(static_cast<int>(args.size()), argv.data());
            crbl_perl_run_main();
            printf("\nloaded=[%s]\n",
                   perlEval("join ' ', sort keys %{$main::_module_lookup->{already}}").c_str());
            printf("later=[%s]\n",
                   perlEval("require Crbl::SolarisOsAssistant; "
                            "defined &Crbl::SolarisOsAssistant::new ? 'loaded' : 'missing'")
                       .c_str());
            return 0;
        });
        std::string command;
        for (const auto& w : words) command += (command.empty() ? "" : " ") + w;
        EXPECT_EQ(child.status, 0) << command;
        size_t at = child.output.find("\nloaded=[");
        ASSERT_NE(at, std::string::npos) << command << ": " << child.output;
        const std::string loaded = child.output.substr(at, child.output.find(']', at) - at);
        EXPECT_NE(loaded.find("../perl/Crbl/CLI.pm"), std::string::npos) << loaded;
        for (const char* key :
             {"sblapi.pm", "AllAssts.pm", "OsAssistant.pm", "VmAssistant.pm", "FsAssistant.pm",
              "HbaAssistant.pm", "MpAssistant.pm", "POSIX.pm", "Net/Ping.pm", "IO/Socket.pm",
              "File/Temp.pm", "Data/Dumper.pm", "Crbl/Assistant.pm", "Crbl/Errors.pm",
              "/constant.pm", "Exporter/Heavy.pm"})
            EXPECT_EQ(loaded.find(key), std::string::npos)
                << command << ": " << key << " in " << loaded;
        EXPECT_NE(child.output.find("later=[loaded]"), std::string::npos) << child.output;
    }
}

// The command language returns three of the status codes without compiling their module: its
// values must stay those of the module.
TEST(Interpreter, TheCommandLanguagesStatusCodesAreThoseOfTheStatusModule) {
    kvtest::ChildResult child = kvtest::inChild([] {
        unsetenv("CORBEL_PERL_CODE_COVERAGE");
        char program[] = "/opt/TSLYkelvane/bin/kelvane";
        char a1[] = "help";
        char* argv[] = {program, a1, nullptr};
        crbl_perl_init(2, argv);
        crbl_perl_run_main();
        printf("\nsame=[%s]\n",
               perlEval("require Crbl::CLI; require Crbl::Errors; join ',', map { "
                        "Crbl::CLI->can($_)->() == Crbl::Errors->can($_)->() ? 1 : 0 } "
                        "qw(CRBL_SUCCESS CRBL_ERROR_NOT_SUPPORTED CRBL_ERROR_INVALID_CMD)")
                   .c_str());
        return 0;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.output.find("same=[1,1,1]"), std::string::npos) << child.output;
}
