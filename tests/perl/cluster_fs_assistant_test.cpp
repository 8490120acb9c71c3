// The Perl cluster and file-system assistants: the base modules' defaults, the sun cluster
// flavour, the ufs flavour's identity and registration, the nfs flavours, and the refusals of
// the cluster-wide remote execution.
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// A private directory for one test's files.
struct TempDir {
    // Holds the directory's full path without a trailing slash, so callers append "/name"
    // themselves.
    std::string path;
    TempDir() {
        // A writable array, not a pointer to a literal, because mkdtemp replaces the six X
        // characters in place.
        char templ[] = "/tmp/kvP-clfsXXXXXX";
        // mkdtemp creates the directory and returns a pointer into templ, so the text is copied
        // into path before templ goes out of scope.
        path = mkdtemp(templ);
    }
    // The removal is recursive, so tests can leave files behind. It also runs when a fatal
    // assertion returns early from the test body.
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Defines main::kvDump once: a result hash as "key=value" words in key order. A value that
// the bridge would not take as a text (a number) is written with a leading '#', a list as
// [a,b], an undefined value as undef.
void defineDump() {
    // The sub stays defined in the Perl interpreter between perlEval calls, so one flag for the
    // whole process is enough.
    static bool done = false;
    if (done) return;
    // A result {RETVAL => 1, error_string => ''} becomes "RETVAL=#1 error_string=": 1 has no text
    // flag and gets the '#', while the empty text prints as nothing. Keys sort by character code,
    // so RETVAL comes before the lower-case names. List elements are joined without the '#' mark,
    // any other reference shows just its type, and something that is not a hash gives "no hash". A
    // fatal assertion needs a void function, hence no return value here.
    ASSERT_EQ(perlEval("require B; sub kvDump { my ($rh) = @_; "
                       "return 'no hash' unless ref $rh eq 'HASH'; "
                       "join ' ', map { my $v = $rh->{$_}; $_ . '=' . (!defined $v ? 'undef' "
                       ": ref $v eq 'ARRAY' ? '[' . join(',', @$v) . ']' : ref $v ? ref $v "
                       ": (B::svref_2object(\\$v)->FLAGS() & B::SVf_POK()) ? $v : \"#$v\") } "
                       "sort keys %$rh } 'ok'"),
              "ok");
    // Reached only when the definition worked; after a failure the next call tries again.
    done = true;
}

// The dump of what code returns, and what Perl wrote on standard error meanwhile.
std::string dumpWithStderr(const std::string& code, std::string* err) {
    // Done before the capture starts, so anything written while B is loaded is not counted as
    // output of the code under test.
    defineDump();
    testing::internal::CaptureStderr();
    // The do block lets code hold several statements: the value of the last one is dumped, and
    // each "my" or "local" in it ends with the block. Tests rely on this to replace %ENV entries
    // or subs for a single call.
    std::string result = perlEval("kvDump(do { " + code + " })");
    // Flushed while the capture is still active, so that output Perl may be holding back counts
    // for this call and does not turn up in a later one.
    kvtest::perlFlush();
    *err = testing::internal::GetCapturedStderr();
    return result;
}

// One method call and what it must answer.
struct Call {
    // Pasted into Perl source after "->", so it may use Perl literals and variables such as
    // $sblapi::eFsCanFreeze.
    const char* call;      // method and arguments, called on the object
    // The keys must stand in kvDump's order, and '#' marks a number: "okp=#1" and "okp=1" are
    // different answers.
    const char* expected;  // kvDump of the result hash
    // Compared as a whole, line end included, so "" demands that the call stays silent.
    const char* err;       // standard error
};

// Runs the calls in the half-open range [begin, end). The object is Perl source rather than a live
// object: it is evaluated again for each call, so a constructor or Lookup expression runs once per
// row. The checks are non-fatal, so one wrong row does not hide the rows after it.
void checkCalls(const std::string& object, const Call* begin, const Call* end) {
    for (const Call* c = begin; c != end; ++c) {
        std::string err;
        // This call also fills err, so it has to come before the check of err below.
        EXPECT_EQ(dumpWithStderr(object + "->" + c->call, &err), c->expected)
            << object << "->" << c->call;
        EXPECT_EQ(err, c->err) << object << "->" << c->call;
    }
}

}  // namespace

// Pins the contract that a flavour inherits when it does not override a method. A refusal is
// RETVAL 1 with an empty error_string, and the other result fields are filled with a numeric 0 or
// an empty list. hasCapability differs: it answers 6 with an undefined hasCap and prints nothing.
// Two file-system operations, replaceInOptions and getDefaultMountOptions, succeed already in the
// base.
TEST(AssistantBaseModules, DefaultsOfEveryOperation) {
    // Both strings are constructor expressions, so checkCalls builds source like
    // "Crbl::ClusterAssistant->new->init" and each row starts with a fresh object.
    const std::string cluster = "Crbl::ClusterAssistant->new";
    const std::string fs = "Crbl::FsAssistant->new";
    struct Case {
        // Refers to cluster or fs above; both are declared before the table and so outlive it.
        const std::string& object;
        Call call;
    } cases[] = {
        {cluster,
         {"init",
          "RETVAL=#1 error_string=", "This function ClusterAssistant::init NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"deinit", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::deinit NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"getLibraryVersion", "RETVAL=#1 buildstring=#0 error_string= majorminor=#0",
          "This function ClusterAssistant::getLibraryVersion NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"getVersion", "RETVAL=#1 buildstring=#0 error_string= majorminor=#0 printablestring=#0",
          "This function ClusterAssistant::getVersion NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"getType", "RETVAL=#1 error_string= type=#0",
          "This function ClusterAssistant::getType NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"isVersionOkay", "RETVAL=#1 error_string= okp=#0",
          "This function ClusterAssistant::isVersionOkay NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"checkConfig", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::checkConfig NOT IMPLEMENTED!!!\n"}},
        {cluster, {"hasCapability(1)", "RETVAL=#6 error_string= hasCap=undef", ""}},
        {cluster,
         {"isClusteredHost", "RETVAL=#1 clusterp=#0 error_string=",
          "This function ClusterAssistant::isClusteredHost NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"promptOnRestore", "RETVAL=#1 error_string= promptp=#0",
          "This function ClusterAssistant::promptOnRestore NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"isMaster", "RETVAL=#1 error_string= master=#0",
          "This function ClusterAssistant::isMaster NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"getAllNodes", "RETVAL=#1 error_string= master=#0 slaves=[]",
          "This function ClusterAssistant::getAllNodes NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"isClusterAvailable('c1')", "RETVAL=#1 clusterAvailable=#0 error_string=",
          "This function ClusterAssistant::isClusterAvailable NOT IMPLEMENTED!!!\n"}},
        // fd is numeric: the bridge reads it on failure too.
        {cluster,
         {"executeOnNode('ls', 'n2', 0, 'root')", "RETVAL=#1 error_string= fd=#0 output=#0",
          "This function ClusterAssistant::executeOnNode NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"executeOnMaster('ls', 0, 'root')", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::executeOnMaster NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"isNameAvailableInCluster('dg', 'dg1')", "RETVAL=#1 error_string= nameAvail=#0",
          "This function ClusterAssistant::isNameAvailableInCluster NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"setRemoteExecMethod(1)", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::setRemoteExecMethod NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"checkFilespecOnMaster('/mnt/a', 'v1', 'dg1')",
          "RETVAL=#1 error_string= presentOnMaster=#0",
          "This function ClusterAssistant::checkFilespecOnMaster NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"checkLunsOnMaster('dg1', ['l1'], 'root')", "RETVAL=#1 error_string= presentOnMaster=#0",
          "This function ClusterAssistant::checkLunsOnMaster NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"remoteCopyFile('n2:/a', '/b')", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::remoteCopyFile NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"readConfigEntry('/f', 'v')", "RETVAL=#1 configEntry=#0 error_string=",
          "This function ClusterAssistant::readConfigEntry NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"checkGabStatus(2)", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::checkGabStatus NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"checkClusterStatus([])", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::checkClusterStatus NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"checkCvmStatus(['n1'])", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::checkCvmStatus NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"deleteTemporaryFiles('/tmp/x')", "RETVAL=#1 error_string=",
          "This function ClusterAssistant::deleteTemporaryFiles NOT IMPLEMENTED!!!\n"}},
        {cluster,
         {"getKelvaneConfigVariablesToCompare",
          "RETVAL=#1 configValues=[] configVariables=[] error_string=",
          "This function ClusterAssistant::getKelvaneConfigVariablesToCompare NOT "
          "IMPLEMENTED!!!\n"}},

        {fs,
         {"init",
          "RETVAL=#1 error_string=", "This function FsAssistant::init NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"deinit",
          "RETVAL=#1 error_string=", "This function FsAssistant::deinit NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"getLibraryVersion", "RETVAL=#1 buildstring=#0 error_string= majorminor=#0",
          "This function FsAssistant::getLibraryVersion NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"getVersion", "RETVAL=#1 buildstring=#0 error_string= majorminor=#0 printablestring=#0",
          "This function FsAssistant::getVersion NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"getType", "RETVAL=#1 error_string= type=#0",
          "This function FsAssistant::getType NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"isVersionOkay", "RETVAL=#1 error_string= okp=#0",
          "This function FsAssistant::isVersionOkay NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"checkConfig", "RETVAL=#1 error_string=",
          "This function FsAssistant::checkConfig NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"freezeFileSystem('/mnt/db', 30)", "RETVAL=#1 error_string= freeze_cookie=#0",
          "This function FsAssistant::freezeFileSystem NOT IMPLEMENTED!!!\n"}},
        {fs, {"hasCapability(3)", "RETVAL=#6 error_string= hasCap=undef", ""}},
        {fs,
         {"makeFileSystem('/dev/dsk/c1t0d0s0', '')", "RETVAL=#1 error_string=",
          "This function FsAssistant::makeFileSystem NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"needsFsckAfterRestore", "RETVAL=#1 error_string= needsFsck=#0",
          "This function FsAssistant::needsFsckAfterRestore NOT IMPLEMENTED!!!\n"}},
        {fs,
         {"thawFileSystem('/mnt/db', '/mnt/db')", "RETVAL=#1 error_string=",
          "This function FsAssistant::thawFileSystem NOT IMPLEMENTED!!!\n"}},
        // The cookie operations refuse without a word.
        {fs,
         {"getFileSystemCookie('/dev/dsk/c1t0d0s0')", "RETVAL=#1 error_string= fileSystemCookie=#0",
          ""}},
        {fs,
         {"setFileSystemCookie('/dev/dsk/c1t0d0s0', 1, '')",
          "RETVAL=#1 error_string= generatedFileSystemCookie=#0", ""}},
        {fs,
         {"getFileSystemCookiePrintableString('c')", "RETVAL=#1 error_string= printString=#0", ""}},
        {fs,
         {"makeFileSystemCookie('c', '/dev/dsk/c1t0d0s0')",
          "RETVAL=#1 error_string= newFsCookie=#0", ""}},
        {fs,
         {"getMountEntryDevice('c', '/dev/dsk/c1t0d0s0')",
          "RETVAL=#1 error_string= mountEntryDevice=#0", ""}},
        // Options that name the old device are handed back as they came.
        {fs,
         {"replaceInOptions('/dev/dsk/c1t0d0s0', '/dev/dsk/c2t0d0s0', "
          "'rw,logging,dev=/dev/dsk/c1t0d0s0')",
          "RETVAL=#0 error_string= newMountOptions=rw,logging,dev=/dev/dsk/c1t0d0s0", ""}},
        {fs, {"replaceInOptions('a', 'b', '')", "RETVAL=#0 error_string= newMountOptions=", ""}},
        {fs,
         {"getDefaultMountOptions('/mnt/db', '/dev/dsk/c1t0d0s0')",
          "RETVAL=#0 error_string= mountOptions=", ""}},
    };
    // A single object counts as an array of one, so &c.call and &c.call + 1 form a valid range
    // with just this row's call.
    for (const Case& c : cases) checkCalls(c.object, &c.call, &c.call + 1);
}

// checkConfig decides from the answer to a package query, which is faked here so that the result
// does not depend on the packages of the test host. In these cases it accepts a successful query
// that lists SUNWscr, and turns a successful one into 6 when the output lacks the package or also
// holds an ERROR line.
TEST(SunClusterAssistant, RegistersOnlyWithTheClusterPackage) {
    struct Case {
        const char* name;
        // Only zero or non-zero matters: 0 is handed to Perl as RETVAL 0, anything else as 901.
        int status;          // exit status of the query
        // The fake execute returns this text in error_string for successful queries too; the
        // accepted case shows that checkConfig then gives back an empty error_string.
        const char* output;  // what it prints
        const char* expected;
    } cases[] = {
        {"installed", 0, "system      SUNWscr        Cluster framework\n",
         "RETVAL=#0 error_string="},
        // A failing query comes back unchanged: 901 and what pkginfo said.
        {"absent", 1, "ERROR: information for \"SUNWscr\" was not found\n",
         "RETVAL=#901 error_string=ERROR: information for \"SUNWscr\" was not found\n"},
        {"error in a successful query", 0, "system SUNWscr Cluster\nERROR: damaged database\n",
         "RETVAL=#6 error_string="},
        {"another package listed", 0, "system      SUNWkvq        Other package\n",
         "RETVAL=#6 error_string="},
        {"no output", 0, "", "RETVAL=#6 error_string="},
    };
    for (const Case& c : cases) {
        std::string out = c.output;
        // The output goes into a single-quoted Perl literal, where only the quote and the
        // backslash need escaping. Double quotes and line ends, as in the "absent" case, pass
        // through as they are.
        std::string quoted;
        for (char ch : out) {
            if (ch == '\'' || ch == '\\') quoted += '\\';
            quoted += ch;
        }
        std::string err;
        // The replacement is made with local, so the real execute is back when the do block ends.
        // The sub is called as a method: $_[0] is the object and $_[1] the command. @commands is
        // lexical and vanishes with the block, so the list is copied to $main::commands, where the
        // later perlEval can read it. $rh stands last because the value of the block is what gets
        // dumped.
        std::string result = dumpWithStderr(
            "my @commands; local *Crbl::Assistant::execute = sub { push @commands, $_[1]; "
            "return {RETVAL => " +
                std::string(c.status == 0 ? "0" : "901") + ", error_string => '" + quoted +
                "'} }; my $rh = Crbl::Assistant::Lookup('cluster', 'sun', 'checkConfig')"
                "->checkConfig; $main::commands = join('|', @commands); $rh",
            &err);
        EXPECT_EQ(result, c.expected) << c.name;
        // The commands are joined with '|', so this exact text also proves that a single command
        // ran; a second one would show up after a '|'.
        EXPECT_EQ(perlEval("$main::commands"), "pkginfo SUNWscr") << c.name;
        EXPECT_EQ(err, "") << c.name;
    }
}

// The module name in the notice tells which module answered: SunClusterAssistant for a method the
// flavour overrides, ClusterAssistant for one it inherits. Moving a method between the two changes
// the expected text even though the result hash stays the same. "majorminor=1.0" has no '#', so
// the version must be a text; the number 1.0 would be dumped as "#1".
TEST(SunClusterAssistant, AnswersAndRefusals) {
    const Call calls[] = {
        {"init", "RETVAL=#0 error_string=", ""},
        {"deinit", "RETVAL=#0 error_string=", ""},
        {"getLibraryVersion", "RETVAL=#0 buildstring= error_string= majorminor=1.0", ""},
        {"getVersion", "RETVAL=#0 buildstring= error_string= majorminor=1.0 printablestring=", ""},
        {"getType", "RETVAL=#0 error_string= type=SUNCLUSTER", ""},
        {"isVersionOkay", "RETVAL=#0 error_string= okp=#1", ""},
        {"isClusteredHost", "RETVAL=#0 clusterp=#1 error_string=", ""},
        {"promptOnRestore", "RETVAL=#0 error_string= promptp=#1", ""},
        // Shared operations: the query succeeds and answers false.
        {"hasCapability($sblapi::eClusterCanDoSharedOperation)",
         "RETVAL=#0 error_string= hasCap=#0", ""},
        {"hasCapability(2)", "RETVAL=#6 error_string= hasCap=undef", ""},
        // Refused in the flavour's own name.
        {"isClusterAvailable('c1')", "RETVAL=#1 clusterAvailable=#0 error_string=",
         "This function SunClusterAssistant::isClusterAvailable NOT IMPLEMENTED!!!\n"},
        {"checkLunsOnMaster('dg1', [], 'root')", "RETVAL=#1 error_string= presentOnMaster=#0",
         "This function SunClusterAssistant::checkLunsOnMaster NOT IMPLEMENTED!!!\n"},
        {"executeOnMaster('ls', 0, 'root')", "RETVAL=#1 error_string=",
         "This function SunClusterAssistant::executeOnMaster NOT IMPLEMENTED!!!\n"},
        {"isMaster", "RETVAL=#1 error_string= master=#0",
         "This function SunClusterAssistant::isMaster NOT IMPLEMENTED!!!\n"},
        {"getAllNodes", "RETVAL=#1 error_string= master=#0 slaves=[]",
         "This function SunClusterAssistant::getAllNodes NOT IMPLEMENTED!!!\n"},
        {"checkFilespecOnMaster('/mnt/a', 'v1', 'dg1')",
         "RETVAL=#1 error_string= presentOnMaster=#0",
         "This function SunClusterAssistant::checkFilespecOnMaster NOT IMPLEMENTED!!!\n"},
        {"setRemoteExecMethod(1)", "RETVAL=#1 error_string=",
         "This function SunClusterAssistant::setRemoteExecMethod NOT IMPLEMENTED!!!\n"},
        {"isNameAvailableInCluster('dg', 'dg1')", "RETVAL=#1 error_string= nameAvail=#0",
         "This function SunClusterAssistant::isNameAvailableInCluster NOT IMPLEMENTED!!!\n"},
        {"deleteTemporaryFiles('/tmp/x')", "RETVAL=#1 error_string=",
         "This function SunClusterAssistant::deleteTemporaryFiles NOT IMPLEMENTED!!!\n"},
        // Left to the base module.
        {"executeOnNode('ls', 'n2', 1, 'root')", "RETVAL=#1 error_string= fd=#0 output=#0",
         "This function ClusterAssistant::executeOnNode NOT IMPLEMENTED!!!\n"},
        {"readConfigEntry('/f', 'v')", "RETVAL=#1 configEntry=#0 error_string=",
         "This function ClusterAssistant::readConfigEntry NOT IMPLEMENTED!!!\n"},
        {"checkGabStatus(2)", "RETVAL=#1 error_string=",
         "This function ClusterAssistant::checkGabStatus NOT IMPLEMENTED!!!\n"},
        {"checkCvmStatus(['n1'])", "RETVAL=#1 error_string=",
         "This function ClusterAssistant::checkCvmStatus NOT IMPLEMENTED!!!\n"},
        {"checkClusterStatus(['n1'])", "RETVAL=#1 error_string=",
         "This function ClusterAssistant::checkClusterStatus NOT IMPLEMENTED!!!\n"},
        {"getKelvaneConfigVariablesToCompare",
         "RETVAL=#1 configValues=[] configVariables=[] error_string=",
         "This function ClusterAssistant::getKelvaneConfigVariablesToCompare NOT "
         "IMPLEMENTED!!!\n"},
        {"remoteCopyFile('n2:/a', '/b')", "RETVAL=#1 error_string=",
         "This function ClusterAssistant::remoteCopyFile NOT IMPLEMENTED!!!\n"},
    };
    checkCalls("Crbl::Assistant::Lookup('cluster', 'sun', 'x')", std::begin(calls),
               std::end(calls));
}

// The flavour learns the release from uname, found through PATH, so a script placed first in PATH
// can play any host. The threshold is minor release 9: for "5.10" the part after the separator is
// 10, and 10 >= 9 is accepted, while "5.8" is refused. A release with no minor digits is refused
// with the same code and message as one that is too old.
TEST(UfsFsAssistant, RegistrationFollowsTheMinorRelease) {
    TempDir dir;
    // A stand-in uname that prints the release given in the environment.
    std::string uname = dir.path + "/uname";
    // The stream is a temporary, so the script is flushed and closed at the end of this statement;
    // a file still open for writing can fail to execute. The script exits with 2 unless its first
    // argument is -r, so a query with another option would get no release.
    std::ofstream(uname)
        << "#!/bin/sh\n[ \"$1\" = -r ] || exit 2\nprintf '%s\\n' \"$KV_RELEASE\"\n";
    // A newly created file has no execute permission, and without it the PATH search would pass
    // over the script and find the host's own uname.
    chmod(uname.c_str(), 0755);
    // The old PATH stays behind the private directory so that other programs are still found. The
    // text ends in "; " because it is put in front of further statements, and local limits the
    // change to one dumped block.
    std::string env = "local $ENV{PATH} = '" + dir.path + ":" + getenv("PATH") + "'; ";
    const char* refused = "RETVAL=#13 error_string=UfsFsAssistant: Host OS version is less than 9.";
    struct Case {
        const char* release;
        const char* checkConfig;
    } cases[] = {
        {"5.8", refused},
        {"5.9", "RETVAL=#0 error_string="},
        // The minor release is compared as a number: as text "10" would come before "9".
        {"5.10", "RETVAL=#0 error_string="},
        {"5.11", "RETVAL=#0 error_string="},
        // Only the digits after the first separator count.
        {"5.10.1", "RETVAL=#0 error_string="},
        {"5.", refused},
        {"", refused},
    };
    for (const Case& c : cases) {
        // The release travels through the environment, which the script inherits, so one script
        // serves all cases.
        std::string set = env + "local $ENV{KV_RELEASE} = '" + c.release + "'; ";
        std::string err;
        EXPECT_EQ(
            dumpWithStderr(set + "Crbl::Assistant::Lookup('fs', 'ufs', 'x')->checkConfig", &err),
            c.checkConfig)
            << c.release;
        EXPECT_EQ(err, "") << c.release;
    }
    // The version is the release without its line end.
    std::string err;
    // The script prints a line end after the release and kvDump trims nothing, so a line end left
    // in either field would fail the comparison. The version must also remain a text: as a number
    // 5.10 would be dumped as "#5.1".
    EXPECT_EQ(dumpWithStderr(env + "local $ENV{KV_RELEASE} = '5.10'; "
                                   "Crbl::Assistant::Lookup('fs', 'ufs', 'x')->getVersion",
                             &err),
              "RETVAL=#0 buildstring= error_string= majorminor=5.10 printablestring=5.10");
}

// Rows that depend on the host's release, checkConfig and getVersion, are in the test above with
// its own uname. For hasCapability there are two kinds of no: a known capability that is absent
// gives RETVAL 0 with hasCap 0, as for eFsSupportsId, while an unknown id such as 0 or 8 gives
// RETVAL 6 with hasCap undefined.
TEST(UfsFsAssistant, IdentityAndFixedAnswers) {
    const Call calls[] = {
        {"init", "RETVAL=#0 error_string=", ""},
        {"deinit", "RETVAL=#0 error_string=", ""},
        {"getLibraryVersion", "RETVAL=#0 buildstring= error_string= majorminor=1.0", ""},
        {"getType", "RETVAL=#0 error_string= type=ufs", ""},
        {"isVersionOkay", "RETVAL=#0 error_string= okp=#1", ""},
        {"needsFsckAfterRestore", "RETVAL=#0 error_string= needsFsck=#0", ""},
        {"hasCapability($sblapi::eFsCanResizeMountedFs)", "RETVAL=#0 error_string= hasCap=#1", ""},
        {"hasCapability($sblapi::eFsCanResizeUnmountedFs)", "RETVAL=#0 error_string= hasCap=#1",
         ""},
        {"hasCapability($sblapi::eFsCanFreeze)", "RETVAL=#0 error_string= hasCap=#1", ""},
        {"hasCapability($sblapi::eFsCanCreate)", "RETVAL=#0 error_string= hasCap=#1", ""},
        {"hasCapability($sblapi::eFsSupportsId)", "RETVAL=#0 error_string= hasCap=#0", ""},
        {"hasCapability($sblapi::eFsCanConnect)", "RETVAL=#0 error_string= hasCap=#1", ""},
        {"hasCapability($sblapi::eFsCannotFreezeRecursiveMounts)",
         "RETVAL=#0 error_string= hasCap=#1", ""},
        {"hasCapability(8)", "RETVAL=#6 error_string= hasCap=undef", ""},
        {"hasCapability(0)", "RETVAL=#6 error_string= hasCap=undef", ""},
        {"replaceInOptions('/dev/dsk/c1t0d0s0', '/dev/dsk/c2t0d0s0', 'rw,logging')",
         "RETVAL=#0 error_string= newMountOptions=rw,logging", ""},
        {"getDefaultMountOptions('/mnt/db', '/dev/dsk/c1t0d0s0')",
         "RETVAL=#0 error_string= mountOptions=", ""},
        {"getFileSystemCookie('/dev/dsk/c1t0d0s0')", "RETVAL=#1 error_string= fileSystemCookie=#0",
         ""},
    };
    checkCalls("Crbl::Assistant::Lookup('fs', 'ufs', 'x')", std::begin(calls), std::end(calls));
}

// Both flavours must give the same answers apart from the type name and the Perl class. Freeze and
// thaw succeed with nothing executed, whereas makeFileSystem refuses with RETVAL 1 and, unlike the
// base module, without a notice.
TEST(NfsFsAssistants, SameAnswersUnderTheirOwnTypeWithoutHostWork) {
    std::string caps;
    // Builds "1=0|0 2=0|0 ... 7=0|0 ", one id=RETVAL|hasCap word per capability: each query
    // succeeds and answers false. The space at the end is cut off before the comparison.
    for (int id = 1; id <= 7; ++id) caps += std::to_string(id) + "=0|0 ";
    for (const char* flavour : {"nfs", "nfs4"}) {
        std::string object = std::string("Crbl::Assistant::Lookup('fs', '") + flavour + "', 'x')";
        // Kept in a named variable because the table stores only the pointer from type.c_str();
        // the string has to live as long as calls.
        std::string type = std::string("RETVAL=#0 error_string= type=") + flavour;
        const Call calls[] = {
            {"init", "RETVAL=#0 error_string=", ""},
            {"deinit", "RETVAL=#0 error_string=", ""},
            {"getLibraryVersion", "RETVAL=#0 buildstring=1.0 error_string= majorminor=1.0", ""},
            // The numbers reach the native caller as empty texts.
            {"getVersion",
             "RETVAL=#0 buildstring=#0 error_string= majorminor=1.0 printablestring=#0", ""},
            {"getType", type.c_str(), ""},
            {"isVersionOkay", "RETVAL=#0 error_string= okp=#1", ""},
            {"checkConfig", "RETVAL=#0 error_string=", ""},
            {"freezeFileSystem('/mnt/home', 30)", "RETVAL=#0 error_string= freeze_cookie=#0", ""},
            {"thawFileSystem('/mnt/home', '')", "RETVAL=#0 error_string=", ""},
            {"needsFsckAfterRestore", "RETVAL=#0 error_string= needsFsck=#0", ""},
            {"makeFileSystem('/dev/dsk/c1t0d0s0', '-b 8192')", "RETVAL=#1 error_string=", ""},
            {"hasCapability(8)", "RETVAL=#6 error_string= hasCap=undef", ""},
            {"replaceInOptions('srv:/a', 'srv:/b', 'rw,vers=3')",
             "RETVAL=#0 error_string= newMountOptions=rw,vers=3", ""},
            {"getDefaultMountOptions('/mnt/home', 'srv:/home')",
             "RETVAL=#0 error_string= mountOptions=", ""},
            {"setFileSystemCookie('srv:/home', 1, '')",
             "RETVAL=#1 error_string= generatedFileSystemCookie=#0", ""},
        };
        // Nothing of this runs a host command.
        perlEval(
            "$main::ran = ''; *main::kvSavedExecute = \\&Crbl::Assistant::execute; "
            "no warnings; *Crbl::Assistant::execute = sub { $main::ran .= \"$_[1]\\n\"; "
            "return {RETVAL => 901, error_string => 'not here'} }; 1");
        // From here until the restore below, execute is a recorder that adds each command to
        // $main::ran and answers 901. It is saved and put back by hand because a local would end
        // with its own perlEval, before these calls run.
        checkCalls(object, std::begin(calls), std::end(calls));
        // Also runs under the recorder, so the capability queries are covered by the check that no
        // command was executed.
        EXPECT_EQ(perlEval("my $o = " + object +
                           "; join ' ', map { my $rh = $o->hasCapability($_); "
                           "\"$_=$rh->{RETVAL}|$rh->{hasCap}\" } 1 .. 7"),
                  caps.substr(0, caps.size() - 1))
            << flavour;
        // Restores execute and then returns the recorded commands, which must be empty. The
        // restore has to happen before the next flavour's turn: otherwise the recorder itself
        // would be saved as the original and the real sub would be lost. The checks before this
        // point are non-fatal, so a failed row cannot skip it.
        EXPECT_EQ(perlEval("no warnings; *Crbl::Assistant::execute = \\&main::kvSavedExecute; "
                           "$main::ran"),
                  "")
            << flavour;
        // ref gives the exact class and isa the base, so nfs4 must be a class of its own and not
        // the nfs one reporting another type. The flavour is compared through std::string because
        // == on two char pointers would compare addresses.
        EXPECT_EQ(perlEval("my $o = " + object +
                           "; ref($o) . ' ' . ($o->isa('Crbl::FsAssistant') "
                           "? 'fs' : 'other')"),
                  std::string(flavour == std::string("nfs") ? "Crbl::NfsFsAssistant"
                                                            : "Crbl::Nfs4FsAssistant") +
                      " fs");
    }
}

// Each entry point must return the same refusal whatever it is given, without a Perl warning and
// without touching the host.
TEST(RemoteExecutionAssistant, EveryCallRefusesWithoutDyingOrRunning) {
    TempDir dir;
    // Serves as a trap: several calls below would create or edit this file if their command or
    // edit were carried out.
    std::string ran = dir.path + "/ran";
    // The whole dump is compared, so the refusal has exactly these two keys.
    const std::string refusal =
        "RETVAL=#1 error_string=Remote execution on cluster nodes is not available on this host";
    // As the OS flavour calls them (the assistant object first), as methods, and with missing
    // or odd arguments.
    const std::string os = "my $os = Crbl::Assistant::Lookup('os', 'solaris', 'x'); ";
    // The two call styles shift the arguments: with "::" the first one is $os, with "->" the class
    // name comes first and $os second. The pattern '(' is not a valid regular expression, and 'not
    // a list' stands where a list reference is expected, so code that compiled or dereferenced
    // them before refusing could die instead of returning the hash.
    const std::string calls[] = {
        "Crbl::RemoteExecutionAssistant::remoteExecCommand($os, 'touch " + ran +
            "', 'node1', 0, 'root')",
        "Crbl::RemoteExecutionAssistant->remoteExecCommand($os, 'touch " + ran +
            "', 'node1', 0, 'root')",
        "Crbl::RemoteExecutionAssistant::remoteEditFile($os, '" + ran +
            "', ['node1', 'node2'], \"#entry\\n\", 0)",
        "Crbl::RemoteExecutionAssistant::remoteEditFile($os, '/etc/vfstab', ['node1'], "
        "\"^\\\\s*/dev/dsk/c1t0d0s0\\\\s.*\\n\", 1)",
        "Crbl::RemoteExecutionAssistant::checkUniformityOnNodes($os, '/usr/bin/cat /etc/mnttab', "
        "['node1', 'node2'], '^\\\\S+\\\\s+/mnt/db\\\\s+')",
        "Crbl::RemoteExecutionAssistant->checkUniformityOnNodes($os, 'touch " + ran + "', [], '(')",
        "Crbl::RemoteExecutionAssistant::remoteExecCommand()",
        "Crbl::RemoteExecutionAssistant::remoteEditFile(undef, undef, undef, undef, 7)",
        "Crbl::RemoteExecutionAssistant::checkUniformityOnNodes($os, undef, 'not a list')",
    };
    // Fatal on failure, since the calls below use the module's full name and rely on it being
    // loaded. The trailing 'loaded' gives the evaluation a known value in place of whatever
    // require returns.
    ASSERT_EQ(perlEval("require Crbl::RemoteExecutionAssistant; 'loaded'"), "loaded");
    for (const std::string& call : calls) {
        std::string err;
        EXPECT_EQ(dumpWithStderr(os + call, &err), refusal) << call;
        // Silence is part of the contract, also for the calls with missing or undefined arguments,
        // where Perl could warn about uninitialized values.
        EXPECT_EQ(err, "") << call;
    }
    // The callers take a true answer as "the nodes differ": a refusal never passes for
    // uniform nodes.
    EXPECT_EQ(perlEval("Crbl::RemoteExecutionAssistant::checkUniformityOnNodes("
                       "Crbl::Assistant::Lookup('os', 'solaris', 'x'), '/usr/sbin/mount', "
                       "['n1'], '^/mnt\\\\s+') ? 'differ' : 'uniform'"),
              "differ");
    // Checked after all the calls and before dir is destroyed, since its destructor would remove
    // the evidence.
    EXPECT_FALSE(std::filesystem::exists(ran));
}
