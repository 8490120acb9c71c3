// The Perl framework of the assistants: flavour lookup, command execution and its cache,
// capabilities, the root class and the Solaris package version.
#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// A private directory for one test's files.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp overwrites the six X characters with the name it picked, so the template has to
        // be a writable array and not a string literal.
        char templ[] = "/tmp/kvP-fwXXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// The stream is a temporary that closes at the end of its statement, so the text is on file before
// chmod runs. The explicit chmod gives exactly the requested mode whatever the umask is, which
// matters for files that must be executable.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// What Perl printed on its standard output while code ran.
std::string perlStdout(const std::string& code, std::string* result = nullptr) {
    testing::internal::CaptureStdout();
    std::string r = perlEval(code);
    // Perl keeps its own output buffer. Without this flush before the capture ends, the text could
    // be missing here and turn up in a later test's output.
    kvtest::perlFlush();
    std::string out = testing::internal::GetCapturedStdout();
    if (result != nullptr) *result = r;
    return out;
}

}  // namespace

// Walks a table of kind and flavour pairs and checks, for each, the class name built from them,
// its inheritance and the state of the fresh object. For example, 'fs' with 'nfs4' must yield
// Crbl::Nfs4FsAssistant, which is both a Crbl::FsAssistant and a Crbl::Assistant.
TEST(AssistantLookup, EveryStoredFlavourHasOneObject) {
    struct Flavour {
        const char* kind;
        const char* flavour;
        const char* cls;
        const char* base;
    } flavours[] = {
        {"os", "solaris", "Crbl::SolarisOsAssistant", "Crbl::OsAssistant"},
        {"cluster", "sun", "Crbl::SunClusterAssistant", "Crbl::ClusterAssistant"},
        {"vm", "solarissvm", "Crbl::SolarissvmVmAssistant", "Crbl::SolarisSupport"},
        {"fs", "ufs", "Crbl::UfsFsAssistant", "Crbl::SolarisSupport"},
        {"fs", "nfs", "Crbl::NfsFsAssistant", "Crbl::FsAssistant"},
        {"fs", "nfs4", "Crbl::Nfs4FsAssistant", "Crbl::FsAssistant"},
        {"hba", "solarisiscsi", "Crbl::SolarisiscsiHbaAssistant", "Crbl::HbaAssistant"},
        {"hba", "solarishwiscsi", "Crbl::SolarishwiscsiHbaAssistant", "Crbl::HbaAssistant"},
        {"mp", "solarisnull", "Crbl::SolarisnullMpAssistant", "Crbl::MpAssistant"},
        {"mp", "solarismpxio", "Crbl::SolarismpxioMpAssistant", "Crbl::MpAssistant"},
    };
    for (const Flavour& f : flavours) {
        // This call text is pasted into the Perl snippet twice. There == compares two references
        // by address, so same=1 holds only if the second lookup hands back the very object of the
        // first.
        std::string call = std::string("Crbl::Assistant::Lookup('") + f.kind + "', '" + f.flavour +
                           "', 'getVersion')";
        std::string expected =
            std::string(f.cls) + " base=1 assistant=1 caps=HASH name=undef same=1";
        EXPECT_EQ(perlEval("my $o = " + call + "; ref($o) . ' base=' . ($o->isa('" + f.base +
                           "') ? 1 : 0) . ' assistant=' . ($o->isa('Crbl::Assistant') ? 1 : 0) "
                           ". ' caps=' . ref($o->{capability_list}) . ' name=' . "
                           "(defined $o->name ? $o->name : 'undef') . ' same=' . ($o == " +
                           call + " ? 1 : 0)"),
                  expected);
    }
    EXPECT_EQ(perlEval("ref Crbl::Assistant::Lookup('mp', 'solarisnull', 'x')->deleteFromCache"),
              "HASH");
}

// Covers two failures that look different to the caller: a missing module surfaces as an error
// from perlEval, matched by its prefix only, while a constructor that dies is caught and gives
// undef. In the flaky class $made++ yields a false value on the first call, so new dies once, and
// a true value afterwards, so the second call succeeds.
TEST(AssistantLookup, LoadAndConstructionFailures) {
    // A flavour without a module dies with the store's error.
    EXPECT_EQ(perlEval("Crbl::Assistant::Lookup('vm', 'nosuch', 'x'); 1")
                  .rfind("ERROR: No code defined for \"\" from Crbl/NosuchVmAssistant.pm", 0),
              0u);
    // A constructor that dies: "ERROR ---- " on standard output, nothing cached, the next
    // lookup tries again.
    ASSERT_EQ(kvtest::defineStoreModule(
                  "Crbl/FlakyTestAssistant.pm",
                  "package Crbl::FlakyTestAssistant; our @ISA = ('Crbl::Assistant'); our $made; "
                  "sub new { die \"not yet\\n\" unless $made++; Crbl::SblCommon::new(shift) }"),
              "defined");
    std::string result;
    std::string out = perlStdout(
        "defined Crbl::Assistant::Lookup('test', 'flaky', 'x') ? 'object' : 'undef'", &result);
    EXPECT_EQ(result, "undef");
    // The first newline belongs to the die message, and because the message ends in one, Perl
    // appends no "at ... line ..." text. The second newline comes from the code that prints the
    // error.
    EXPECT_EQ(out, "ERROR ---- not yet\n\n");
    // The same lookup now returns an object, which shows that the earlier failure was not
    // remembered.
    EXPECT_EQ(perlEval("ref Crbl::Assistant::Lookup('test', 'flaky', 'x')"),
              "Crbl::FlakyTestAssistant");
}

// Pins how each way of running a command reports failure. execute and execute_nord turn a non-zero
// exit into RETVAL 901, whether the command ended with 3 or 1, and leave its output in
// error_string. execute_in_background puts the raw wait status there instead: exit code 1 sits in
// the high byte, so 'false' gives 1 * 256 = 256.
TEST(AssistantExecution, CommandsAndTheirResults) {
    struct Case {
        const char* call;
        const char* expected;  // RETVAL|error_string
    } cases[] = {
        // " 2>&1" is appended to the command as it stands.
        {"execute('sh -c \"echo out; echo err >&2\"')", "0|out\nerr\n"},
        {"execute('echo out')", "0|out\n"},
        {"execute('sh -c \"echo failed >&2; exit 3\"')", "901|failed\n"},
        {"execute_nord('sh -c \"echo out; echo err >&2\" 2>/dev/null')", "0|out\n"},
        {"execute_nord('false')", "901|"},
        {"execute_in_background('false')", "901|256"},
        {"execute_in_background('true')", "0|0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(perlEval(std::string("my $rh = Crbl::Assistant::Lookup('os', 'solaris', 'x')->") +
                           c.call + "; \"$rh->{RETVAL}|$rh->{error_string}\""),
                  c.expected)
            << c.call;
    }
}

// The variable counts by being defined, not by being true: an empty string still turns the trace
// on. The func shown is the third argument of the latest Lookup, so it changes from getVersion to
// x between the two commands.
TEST(AssistantExecution, TraceLinesWithTheVariableSetEvenEmpty) {
    // The interpreter's %ENV is its own copy of the environment.
    std::string out = perlStdout(
        "local $ENV{CORBEL_TRACE_ASSISTANT_COMMANDS} = ''; "
        "Crbl::Assistant::Lookup('os', 'solaris', 'getVersion')->execute('echo hi'); "
        "Crbl::Assistant::Lookup('os', 'solaris', 'x')->execute_nord('echo ho'); 1");
    EXPECT_EQ(out,
              "Asst SolarisOs func getVersion\n"
              "  Executing 'echo hi', ...\n"
              "  ... returned 0, string hi\n exit code 0\n"
              "Asst SolarisOs func x\n"
              "  Execute 'echo ho', return 0, string ho\n\n");
    // The local assignment ended with the previous snippet, so this command runs without the
    // variable and must print nothing.
    EXPECT_EQ(perlStdout("Crbl::Assistant::Lookup('os', 'solaris', 'x')->execute('true'); 1"), "");
}

// Replaces the trace call with a recorder for the length of the snippet and joins the arguments of
// each call with bars. Level 7 lets the messages of level 6 through; at level 5 'echo quiet' must
// record nothing. The trace settings are put back because later cases use the same interpreter,
// and the varying timestamp is replaced by T.
TEST(AssistantExecution, TracedCommandsKeepTheirPercentSigns) {
    // Tracing goes through the binding's trace call, whose text is a format.
    std::string r = perlEval(
        "my @calls; local *sblapi::CrblTrace = sub { push @calls, join('|', @_) }; "
        "$sblapi::CRBL_VERBOSE_LEVEL = 6 unless defined $sblapi::CRBL_VERBOSE_LEVEL; "
        "$sblapi::CRBL_ASSTLIB = 9 unless defined $sblapi::CRBL_ASSTLIB; "
        "my ($on, $level) = ($sblapi::g_traceEnabled, $sblapi::g_traceLevel); "
        "$sblapi::g_traceEnabled = 1; $sblapi::g_traceLevel = 7; "
        "Crbl::Assistant::Lookup('os', 'solaris', 'x')->execute('printf 100%%'); "
        "$sblapi::g_traceLevel = 5; "
        "Crbl::Assistant::Lookup('os', 'solaris', 'x')->execute('echo quiet'); "
        "($sblapi::g_traceEnabled, $sblapi::g_traceLevel) = ($on, $level); "
        "join \"\\n\", map { s/at \\d+\\.\\d{6}\\)/at T)/r } @calls");
    // Every percent sign is doubled before it reaches the format. The command text 'printf 100%%'
    // therefore appears as 100%%%%, and its output, 100%, as 100%%.
    EXPECT_EQ(r,
              "6|9|0|ASSISTANT EXECUTION (at T): printf 100%%%%\n"
              "6|9|0|ASSISTANT EXECUTION (at T): Output:\n100%%");
}

TEST(AssistantExecution, OnlySuccessfulResultsAreCached) {
    TempDir dir;
    std::string count = dir.path + "/count";
    std::string flag = dir.path + "/flag";
    // Each real run adds a line to the count file, and the existence of the flag file decides the
    // exit status. Runs can so be counted apart from calls, and success switched on midway.
    std::string cmd = "echo x >> " + count + "; test -f " + flag;
    std::string call =
        "Crbl::Assistant::Lookup('os', 'solaris', 'x')->execute_and_cache('" + cmd + "')";
    auto runs = [&] { return perlEval("my @l = `cat " + count + "`; scalar @l"); };
    EXPECT_EQ(perlEval(call + "->{RETVAL}"), "901");
    EXPECT_EQ(perlEval(call + "->{RETVAL}"), "901");
    // Two failing calls made two runs, so a failure is not served from the cache.
    EXPECT_EQ(runs(), "2");
    writeFile(flag, "");
    EXPECT_EQ(perlEval(call + "->{RETVAL}"), "0");
    EXPECT_EQ(perlEval("(" + call + " == " + call + ") ? 'same hash' : 'new hash'"), "same hash");
    // Only the first successful call ran the command, as run three; the two calls compared above
    // shared its stored hash.
    EXPECT_EQ(runs(), "3");
    // The cache entry is addressed by the same command text that was passed to execute_and_cache.
    // Once it is dropped, the next call has to run the command a fourth time.
    perlEval("Crbl::Assistant::Lookup('os', 'solaris', 'x')->invalidate_execution_cache('" + cmd +
             "')");
    EXPECT_EQ(perlEval(call + "->{RETVAL}"), "0");
    EXPECT_EQ(runs(), "4");
}

// Separates "listed as 0" from "not listed": capability 1 is known and off, giving RETVAL 0 with
// value 0, while capability 3 is unknown, giving RETVAL 6 with an undefined value. An unknown
// property also gives 6, but with value 0.
TEST(AssistantCapabilities, ListedUnlistedAndProperties) {
    ASSERT_EQ(
        kvtest::defineStoreModule(
            "Crbl/CapsTestAssistant.pm",
            "package Crbl::CapsTestAssistant; our @ISA = ('Crbl::Assistant'); "
            "sub new { my $s = Crbl::SblCommon::new(shift); "
            "$s->{capability_list} = {1 => 0, 2 => 1}; $s->{property_list} = {7 => 31}; $s }"),
        "defined");
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"hasCapability(1)", "0|0|"},     {"hasCapability(2)", "0|1|"},
        {"hasCapability(3)", "6|undef|"}, {"getProperty(7)", "0|31|"},
        {"getProperty(8)", "6|0|"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            perlEval(std::string("my $rh = Crbl::Assistant::Lookup('test', 'caps', 'x')->") +
                     c.call +
                     "; my $v = exists $rh->{hasCap} ? $rh->{hasCap} : $rh->{value}; "
                     "\"$rh->{RETVAL}|\" . (defined $v ? $v : 'undef') . \"|$rh->{error_string}\""),
            c.expected)
            << c.call;
    }
}

// Calling new on an object makes a separate object of the same class, so renaming the second must
// leave the first one's name alone.
TEST(SblCommon, NameAndClass) {
    EXPECT_EQ(perlEval("my $o = Crbl::SblCommon->new('first'); my $c = $o->new('second'); "
                       "$c->setName('third'); join ',', ref $c, $o->name, $c->name"),
              "Crbl::SblCommon,first,third");
    testing::internal::CaptureStderr();
    perlEval("Crbl::SblCommon->new->errmsg('went wrong')");
    kvtest::perlFlush();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: went wrong\n");
}

TEST(SolarisSupport, PackageVersionFromTheCommand) {
    TempDir dir;
    std::string count = dir.path + "/count";
    writeFile(dir.path + "/pkginfo",
              "#!/bin/sh\necho x >> " + count +
                  "\n[ \"$2\" = SUNWmdr ] || exit 1\n"
                  "echo '   PKGINST:  SUNWmdr'\necho '   VERSION:  11.10.0,REV=2005.01.21.15.53'\n",
              0755);
    // The test directory comes first so that its pkginfo is found ahead of an installed one; the
    // rest of the path stays for ordinary tools.
    std::string path = dir.path + ":" + getenv("PATH");
    // A fresh object each time: the version is read once per object. The command's answer
    // kept by an earlier case of the program is dropped before and after, so that this case
    // reads its own command and leaves its answer to no later case.
    const std::string forget = "Crbl::Assistant->invalidate_execution_cache('pkginfo -l SUNWmdr')";
    perlEval(forget);
    std::string get =
        "local $ENV{PATH} = '" + path + "'; my $o = Crbl::SolarissvmVmAssistant->new; ";
    EXPECT_EQ(
        perlEval(get +
                 "my $rh = $o->_get_pkginfo('SUNWmdr'); my $again = $o->_get_pkginfo('SUNWmdr'); "
                 "join '|', $rh->{RETVAL}, $rh->{majorminor}, $rh->{buildstring}, "
                 "$rh->{printablestring}, $rh->{error_string}, ($rh == $again ? 'kept' : 'new')"),
        "0|11.10.0|REV=2005.01.21.15.53|11.10.0,REV=2005.01.21.15.53||kept");
    // A failing query hands its result back and stores nothing.
    EXPECT_EQ(perlEval(get + "my $rh = $o->_get_pkginfo('SUNWother'); "
                             "join '|', $rh->{RETVAL}, defined $o->{getvers} ? 'stored' : 'none'"),
              "901|none");
    // One run for SUNWmdr, whose second query was answered from the object, and one for SUNWother.
    EXPECT_EQ(perlEval("my @l = `cat " + count + "`; scalar @l"), "2");
    // A name that is no plain package name reaches neither a path nor the shell.
    EXPECT_EQ(perlEval(get + "$o->_get_pkginfo('x; touch " + dir.path + "/owned')->{RETVAL}"),
              "821");
    EXPECT_EQ(perlEval(get + "$o->_get_pkginfo('../../etc')->{RETVAL}"), "821");
    // Had the shell seen the first name, the part after its semicolon would have created this
    // file.
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/owned"));
    // The count has not moved, so both names were refused before pkginfo was run.
    EXPECT_EQ(perlEval("my @l = `cat " + count + "`; scalar @l"), "2");
    perlEval(forget);
}

TEST(SolarisSupport, PackageVersionFromThePackageRecord) {
    kvtest::startPerl();
    // The record lies at a literal host path: put it in a private mount namespace.
    kvtest::ChildResult child = kvtest::inChild([] {
        // Status 77 marks a set-up step that the system refused, typically for lack of privilege,
        // so that the parent can skip instead of fail.
        if (unshare(CLONE_NEWNS) != 0) return 77;
        // Mounts may be shared between namespaces. Without making the whole tree private first,
        // the tmpfs below could spread to the host's own /var.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        // An empty tmpfs hides the host's /var from the child, so the records written next are the
        // only ones there.
        if (mount("tmpfs", "/var", "tmpfs", 0, "mode=0755") != 0) return 77;
        std::filesystem::create_directories("/var/sadm/pkg/SUNWmdr");
        std::ofstream("/var/sadm/pkg/SUNWmdr/pkginfo") << "PKG=SUNWmdr\nVERSION=11.10.0,REV=7\n";
        std::filesystem::create_directories("/var/sadm/pkg/SUNWnover");
        std::ofstream("/var/sadm/pkg/SUNWnover/pkginfo") << "PKG=SUNWnover\n";
        // The brackets mark both ends of the value, so the search in the parent matches a whole
        // result and not a part of a longer number.
        printf("[%s]\n",
               perlEval("my $o = Crbl::UfsFsAssistant->new; my $rh = $o->_get_pkginfo('SUNWmdr'); "
                        "join '|', $rh->{RETVAL}, $rh->{majorminor}, $rh->{buildstring}")
                   .c_str());
        printf("[%s]\n",
               perlEval("Crbl::UfsFsAssistant->new->_get_pkginfo('SUNWnover')->{RETVAL}").c_str());
        return 0;
    });
    // This has to come before the status check, which would otherwise report a refused mount as a
    // failure.
    if (child.status == 77) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.output.find("[0|11.10.0|REV=7]"), std::string::npos) << child.output;
    // A record without a version is reported, not handed out as a version.
    EXPECT_NE(child.output.find("[257]"), std::string::npos) << child.output;
}
