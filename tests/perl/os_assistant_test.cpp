// The operating-system assistant's Perl modules: the base module's defaults, the Solaris
// flavour's object, identity and cluster node list, the shell quoting of values, host paths and
// directories, and host identity, network and the system log. Host commands are replaced by a
// recorder that answers canned output, except where a real shell run shows the point better.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Perl helpers of these tests, package OsTest:
//   dump(hash)     the hash as "key=value" words in key order; lists as [a,b], undef as undef
//   fake(cmd)      stands for execute: records the command line, answers %replies{cmd}
//                  ([status, output]) or 901 for a command nobody expected
//   os()           the flavour object
const char* kHelpers = R"PL(
package OsTest;
our (@commands, %replies);
sub val {
    my ($v) = @_;
    return 'undef' unless defined $v;
    return '[' . join(',', map { val($_) } @$v) . ']' if ref($v) eq 'ARRAY';
    return $v;
}
sub dump {
    my ($h) = @_;
    return 'not a hash: ' . val($h) unless ref($h) eq 'HASH';
    return join(' ', map { "$_=" . val($h->{$_}) } sort keys %$h);
}
sub fake {
    my ($self, $cmd) = @_;
    push @commands, $cmd;
    my $r = $replies{$cmd};
    return {RETVAL => 901, error_string => "unexpected command: $cmd"} unless $r;
    return {RETVAL => $r->[0], error_string => $r->[1]};
}
sub os { return Crbl::Assistant::Lookup('os', 'solaris', 'test') }
package main;
'defined';
)PL";

// Evaluates code after making sure the helpers exist.
std::string os(const std::string& code) {
    // The helpers are defined on the first call and found again by later ones, which relies on the
    // interpreter outliving a single evaluation. Each test can therefore run alone or in any order
    // without setting them up itself.
    static bool defined = false;
    if (!defined) {
        // The helper text ends with the bare string 'defined', and the value of its last statement
        // is what comes back. A Perl syntax error in the helpers therefore shows up here, not as
        // odd answers in the tests that use them. It also switches back to package main, where the
        // tests' own code is meant to run.
        EXPECT_EQ(perlEval(kHelpers), "defined");
        // EXPECT_EQ does not stop the test, so the flag is set even when the definition failed.
        // The failure is reported once and not again with each call.
        defined = true;
    }
    return perlEval(code);
}

// Runs call (a Perl expression giving a result hash) with host commands answered by replies
// (a Perl list of command => [status, output]); the answer is the dumped hash, " | " and the
// command lines run, joined by "|".
std::string withReplies(const std::string& replies, const std::string& call,
                        const std::string& setup = "") {
    // Each replacement is made with local, so the real execute, the command list and the replies
    // come back when this evaluation ends, even if the call dies. The setup text runs after those
    // locals and before the call, so it can add its own replacements with the same lifetime. With
    // empty replies the hash is () and each command gets 901. A call that runs no command leaves
    // nothing after the last " | ", as in "RETVAL=6 nisdomain= | ".
    return os(
        "local *Crbl::Assistant::execute = \\&OsTest::fake; local @OsTest::commands; "
        "local %OsTest::replies = (" +
        replies + "); " + setup + " my $rh = " + call +
        "; OsTest::dump($rh) . ' | ' . join('|', @OsTest::commands)");
}

// What Perl printed on standard error while code ran.
std::string perlStderr(const std::string& code, std::string* result) {
    // The capture has to begin before the code runs, since gtest collects only what reaches the
    // descriptor between this call and GetCapturedStderr.
    testing::internal::CaptureStderr();
    *result = os(code);
    // Perl keeps its own output buffers apart from those of C++. They are flushed before the
    // capture is read, so that a notice still held there is counted for this call and not for a
    // later one.
    kvtest::perlFlush();
    return testing::internal::GetCapturedStderr();
}

// A private directory for one test's files, by its physical path.
struct TempDir {
    // Tests build both their inputs and their expected answers from this string, so it has to be
    // free of symbolic links itself.
    std::string path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char templ[] = "/tmp/kvP-osXXXXXX";
        // On a system where /tmp is itself a link, canonicalizePath would answer with the link's
        // target. Resolving the name here keeps such answers equal to the expected text, which is
        // put together from path.
        path = std::filesystem::canonical(mkdtemp(templ)).string();
    }
    // Cleanup reports nothing: both calls take an error_code, so a directory that is already gone
    // cannot make the destructor throw.
    ~TempDir() {
        std::error_code ignored;
        // Gives the owner back the right to read, write and enter the directory, without which
        // remove_all could not list or empty it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        // remove_all deletes symbolic links themselves and does not follow them, so the looping
        // and dangling links that tests leave here do no harm to it.
        std::filesystem::remove_all(path, ignored);
    }
};

// Creates or replaces a file. The stream is a temporary that is closed at the end of its
// statement, so the text is written out before the mode is set. The explicit chmod makes the mode
// exact whatever the umask is; scripts pass 0755 so that they can be executed.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// Tells whether the name itself is present. A symbolic link counts even when its target is
// missing, because symlink_status looks at the link and does not follow it.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

}  // namespace

// Calls the methods on a plain base object, $B, and a few on the Solaris object, $S, that answers
// with the same defaults. Status, out-values and the text on standard error are all compared
// exactly, so adding an out-value to a default means changing its row here.
TEST(OsAssistantBase, DefaultsFromOneTable) {
    // notice: the line after "This function OsAssistant::" on standard error ("" for none).
    struct Case {
        // A Perl expression using $B or $S, pasted as the argument of OsTest::dump.
        const char* call;
        const char* notice;
        // The dumped hash. Its keys are in Perl's default string order, where capitals sort before
        // small letters, so RETVAL comes first and the others follow alphabetically.
        const char* result;
    } cases[] = {
        {"$B->init", "init NOT IMPLEMENTED!!!", "RETVAL=1 error_string="},
        {"$B->deinit", "deinit NOT IMPLEMENTED!!!", "RETVAL=1 error_string="},
        {"$B->getLibraryVersion", "getLibraryVersion NOT IMPLEMENTED!!!",
         "RETVAL=1 buildstring=0 error_string= majorminor=0"},
        {"$B->getVersion", "getVersion  NOT IMPLEMENTED!!!",
         "RETVAL=1 buildstring=0 error_string= majorminor=0 printablestring=0"},
        {"$B->getType", "getType NOT IMPLEMENTED!!!", "RETVAL=1 error_string= type=0"},
        {"$B->isVersionOkay", "isVersionOkay NOT IMPLEMENTED!!!", "RETVAL=1 error_string= okp=0"},
        {"$B->checkConfig", "checkConfig NOT IMPLEMENTED!!!", "RETVAL=1 error_string="},
        {"$B->getFileSystemDevice('/mnt', 0)", "getFileSystemDevice NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= specialPath=0"},
        {"$B->getFileSystemMountOptions('/mnt', 0)", "getFileSystemMountOptions NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= fsType=0 mountOptions=0"},
        {"$B->getMountPoint('/dev/dsk/c1t0d0s0', 0)", "getMountPoint NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= mount_point=0"},
        {"$B->mountFileSystem('/mnt', '/dev/dsk/c1t0d0s0', 'ufs', '', 0)",
         "mountFileSystem NOT IMPLEMENTED!!!", "RETVAL=1 error_string="},
        {"$B->unmountFileSystem('/mnt', '/dev/dsk/c1t0d0s0', 0)",
         "unmountFileSystem NOT IMPLEMENTED!!!", "RETVAL=1 error_string="},
        {"$B->isBootDev('/dev/rdsk/c1t0d0s0')", "isBootDev NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= isBootDev=0"},
        {"$B->isSwapDev('/dev/rdsk/c1t0d0s1')", "isSwapDev NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= isSwapDev=0"},
        {"$B->fsck('/dev/rdsk/c1t0d0s0', 'ufs', '-y')", "fsck NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string="},
        {"$B->rescanLuns(0, [], [])", "rescanLuns  NOT IMPLEMENTED!!!",
         "RETVAL=1 array=[] error_string="},
        {"$B->prepareLunForUse('/dev/rdsk/c2t0d1s2', 1)", "prepareLunForUse  NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string="},
        {"$B->getAllDiscoveredDevices", "getAllDiscoveredDevices NOT IMPLEMENTED!!!",
         "RETVAL=1 devices=0 error_string="},
        {"$B->removeDeviceNode('/dev/rdsk/c2t0d1s2')", "removeDeviceNode  NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string="},
        {"$B->createMountEntry('/mnt', '/dev/dsk/c1t0d0s0', 'ufs', '-', 'yes', 0)",
         "createMountEntry NOT IMPLEMENTED!!!", "RETVAL=1 error_string="},
        {"$B->getFileSystemMountEntryDevice('/mnt', 0)",
         "getFileSystemMountEntryDevice NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= isPersistent=0 specialPath=0"},
        {"$B->getMountEntryPoint('/dev/dsk/c1t0d0s0', 0)", "getMountEntryPoint NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= mount_point=0"},
        {"$B->verifyMountTableFormat", "verifyMountTableFormat NOT IMPLEMENTED!!!",
         "RETVAL=1 badEntries=0 error_string= hasBadEntries=0"},
        {"$B->backupMountEntryFile", "backupMountEntryFile NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string="},
        {"$B->restoreMountEntryFile", "restoreMountEntryFile NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string="},
        {"$B->setClusterNodeList('n1', ['n2'])", "setClusterNodeList NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string="},
        {"$B->isDeviceMountedViaNfs('/mnt')", "isDeviceMountedViaNfs NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= mounted=0"},
        {"$B->getAllMounts", "getAllMounts NOT IMPLEMENTED!!!",
         "RETVAL=1 error_string= mntPoint=0"},
        // A notice, but a successful answer.
        {"$B->getVirtualEnvironment", "getVirtualEnvironment NOT IMPLEMENTED!!!",
         "RETVAL=0 error_string= isVirtual=0 os_arch= os_name= os_version= virtualOsType="},
        {"$B->isDevicePresent('/dev/dsk/c1t0d0s2')", "isDevicePresent always returns TRUE!!!",
         "RETVAL=0 error_string= isDevicePresent=1"},
        // Silently not supported.
        {"$B->hasFileSystem('/dev/dsk/c1t0d0s2')", "", "RETVAL=1 answer=0 error_string="},
        {"$B->createPartition('/dev/dsk/c1t0d0s2')", "",
         "RETVAL=1 error_string= partitionDevName= partitionSize=0"},
        {"$B->disableMountEntry('/mnt', '')", "", "RETVAL=1 error_string= nEntriesDisabled=0"},
        {"$B->enableMountEntry('/mnt', '')", "", "RETVAL=1 error_string= nEntriesEnabled=0"},
        {"$B->getBaseDevice('/dev/dsk/c1t0d0s3')", "", "RETVAL=1 devName= error_string="},
        {"$B->isPartition('/dev/dsk/c1t0d0s3')", "", "RETVAL=1 answer=0 error_string="},
        {"$B->getPartitionNames('/dev/dsk/c1t0d0s2')", "",
         "RETVAL=1 error_string= partitionNames=[]"},
        {"$B->forceDiscovery('/dev/dsk/c1t0d0s2')", "", "RETVAL=1 error_string="},
        {"$B->reconfigDevices(0)", "", "RETVAL=1 error_string="},
        {"$B->forceUnDiscovery(0, '/dev/dsk/c1t0d0s2')", "", "RETVAL=1 error_string="},
        {"$B->getOSUID", "", "RETVAL=1 error_string= os_uid="},
        // Silent fixed answers.
        {"$B->refreshLunInfo('/dev/rdsk/c1t0d0s2')", "", "RETVAL=0 error_string="},
        {"$B->isDeviceInUse('/dev/rdsk/c1t0d0s2')", "", "RETVAL=0 error_string="},
        {"$B->updateHbaDevice", "", "RETVAL=0 error_string="},
        {"$B->hasMultipleMounts('/mnt')", "",
         "RETVAL=0 answer=0 error_string= mountEntryDevices=[]"},
        {"$B->getFormatForEfi('svm', 1)", "", "RETVAL=0 error_string= format="},
        {"$B->getIgroupOsType", "", "RETVAL=0 error_string= igroupOsType=default"},
        {"$B->getLunOsType", "", "RETVAL=0 error_string= lunOsType=image"},
        {"$B->checkLunReadyOnHost(1, 2)", "",
         "RETVAL=0 error_string= idState=0 isRebootRequired=0"},
        {"$B->getNextLunReadyOnHost(-1, 7)", "",
         "RETVAL=0 error_string= idState=1 isRebootRequired=0 lunId=-1"},
        {"$B->getNextLunReadyOnHost(3, 7)", "",
         "RETVAL=0 error_string= idState=0 isRebootRequired=0 lunId=8"},
        {"$B->prepareHostForLun(2, 9, 1)", "",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=9"},
        {"$B->getLunIdCounts(1, 4)", "",
         "RETVAL=0 availCount=-1 error_string= inUseCount=0 isRebootRequired=0"},
        {"$B->getMaxSupportedLunId", "", "RETVAL=0 error_string= maxSupported=-1"},
        // Defaults the Solaris flavour keeps.
        {"$S->getPersistentMountFile", "", "RETVAL=0 error_string= mountFile=/etc/vfstab"},
        {"$S->verifyMountTableFormat", "verifyMountTableFormat NOT IMPLEMENTED!!!",
         "RETVAL=1 badEntries=0 error_string= hasBadEntries=0"},
        {"$S->createPartition('/dev/dsk/c1t0d0s2')", "",
         "RETVAL=1 error_string= partitionDevName= partitionSize=0"},
        {"$S->isDevicePresent('/dev/dsk/c1t0d0s2')", "isDevicePresent always returns TRUE!!!",
         "RETVAL=0 error_string= isDevicePresent=1"},
    };
    for (const Case& c : cases) {
        std::string result;
        // Both objects are made anew for each row, so nothing stored in an object by one call can
        // colour the next answer.
        std::string err = perlStderr(
            std::string("my $S = OsTest::os(); my $B = Crbl::OsAssistant->new; OsTest::dump(") +
                c.call + ")",
            &result);
        // An empty notice means that standard error must be empty, so a silent default that starts
        // to print fails too. The text is matched to the character: getVersion, rescanLuns,
        // prepareLunForUse and removeDeviceNode have two blanks before NOT.
        std::string notice =
            c.notice[0] ? std::string("This function OsAssistant::") + c.notice + "\n" : "";
        EXPECT_EQ(err, notice) << c.call;
        EXPECT_EQ(result, c.result) << c.call;
    }
    // A list out-value is the caller's own: filling one answer's list leaves the next empty.
    EXPECT_EQ(
        os("OsTest::os(); my $B = Crbl::OsAssistant->new; push @{$B->hasMultipleMounts('/a')->"
           "{mountEntryDevices}}, 'x'; scalar @{$B->hasMultipleMounts('/a')->"
           "{mountEntryDevices}}"),
        "0");
}

// Asks about each id from 1 to 15 and about the neighbours 0 and 16. A known id gives status 0
// with hasCap 0 or 1, and an id outside the range gives status 6 with hasCap undefined. The ids
// answered with 1 are 2, 3, 5, 6, 8 and 14.
TEST(SolarisOsAssistant, CapabilityList) {
    struct Case {
        int id;
        // The status, a blank and the capability. An undefined capability is spelled undef, so
        // that it cannot be mistaken for 0 or for an empty string.
        const char* answer;  // RETVAL hasCap
    } cases[] = {
        {1, "0 0"},  {2, "0 1"},  {3, "0 1"},  {4, "0 0"},     {5, "0 1"},      {6, "0 1"},
        {7, "0 0"},  {8, "0 1"},  {9, "0 0"},  {10, "0 0"},    {11, "0 0"},     {12, "0 0"},
        {13, "0 0"}, {14, "0 1"}, {15, "0 0"}, {0, "6 undef"}, {16, "6 undef"},
    };
    for (const Case& c : cases) {
        // The answer is put together by hand because only two keys matter here; OsTest::val turns
        // a missing hasCap into the word undef without a Perl warning.
        EXPECT_EQ(os("my $rh = OsTest::os()->hasCapability(" + std::to_string(c.id) +
                     "); \"$rh->{RETVAL} \" . OsTest::val($rh->{hasCap})"),
                  c.answer)
            << c.id;
    }
    // The ids are the binding's own numbers, not a copy that could drift from them.
    EXPECT_EQ(os("join ',', map { OsTest::val(${\"sblapi::$_\"}) } qw(eOsCanAvoidLunPrepare "
                 "eOsNeedMpDeviceTranslation eFsMountPointMultiLine)"),
              "1,14,15");
}

TEST(SolarisOsAssistant, IdentityAndVersion) {
    EXPECT_EQ(os("my $o = OsTest::os(); join ' / ', map { OsTest::dump($o->$_) } "
                 "qw(init deinit checkConfig getLibraryVersion getType getIgroupOsType "
                 "getLunOsType)"),
              "RETVAL=0 error_string= / RETVAL=0 error_string= / RETVAL=0 error_string= / "
              "RETVAL=0 buildstring= error_string= majorminor=1.0 / "
              "RETVAL=0 error_string= type=solaris / "
              "RETVAL=0 error_string= igroupOsType=solaris / "
              "RETVAL=0 error_string= lunOsType=solaris");

    // The release comes from "uname -r" run through the shell: a stand-in on PATH prints it.
    TempDir dir;
    // The script prints a neighbouring file whatever its arguments are, so a case changes the
    // release by rewriting that file, and the script itself is written once.
    writeFile(dir.path + "/uname", "#!/bin/sh\ncat " + dir.path + "/release\n", 0755);
    struct Case {
        // What uname prints, line end included. The empty string stands for a command that
        // succeeds but prints nothing.
        const char* release;
        // The release is judged by its numeric parts and not as a decimal: 5.10 and 5.11 pass
        // although 5.10 read as a decimal would be below 5.8. The lowest passing release in the
        // table is 5.8, 5.7 and 4.12 fail, and so do "10", which has no minor part, and an empty
        // answer.
        int okp;
    } cases[] = {
        {"5.10\n", 1}, {"6.0\n", 1},  {"5.7\n", 0}, {"5.8\n", 1},
        {"5.11\n", 1}, {"4.12\n", 0}, {"10\n", 0},  {"", 0},
    };
    std::string path = "local $ENV{PATH} = '" + dir.path + ":' . $ENV{PATH}; ";
    for (const Case& c : cases) {
        // Rewritten before both calls of the round, so getVersion and isVersionOkay judge the same
        // release.
        writeFile(dir.path + "/release", c.release);
        // getVersion hands the release back as printed, its line end included.
        EXPECT_EQ(os(path + "OsTest::dump(OsTest::os()->getVersion)"),
                  std::string("RETVAL=0 buildstring=0 error_string= majorminor=") + c.release +
                      " printablestring=1.0")
            << c.release;
        // The line end that getVersion keeps must not disturb the comparison: "5.10\n" still gives
        // okp=1.
        EXPECT_EQ(os(path + "OsTest::dump(OsTest::os()->isVersionOkay)"),
                  "RETVAL=0 error_string= okp=" + std::to_string(c.okp))
            << c.release;
    }
}

// Sends awkward values through a real shell, once as an argument of printf and once as a directory
// name for mkdir. Recorded command lines would show only the quoting text; a real run shows what
// the shell makes of it.
TEST(OsAssistantQuoting, HostileValuesReachTheShellAsOneWord) {
    TempDir dir;
    // A marker file that three of the values would create if the shell ran the command text inside
    // them. The check at the end of the test looks for it.
    const std::string owned = dir.path + "/owned";
    const std::string values[] = {
        "a b",
        "it's",
        "$(touch " + owned + ")",
        "x; touch " + owned,
        "`touch " + owned + "`",
        "'",
        "",
        "two\nlines",
        "back\\slash",
        "-n",
        "*",
        "a\"b",
    };
    // Each value reaches Perl in hexadecimal, so that the test's own Perl text needs no quoting.
    auto hex = [](const std::string& s) {
        // Turns each byte into two digits, high half first: 'a' is 0x61 and becomes "61". The loop
        // variable is an unsigned char so that a byte above 127 cannot give a negative index.
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char ch : s) {
            out += digits[ch >> 4];
            out += digits[ch & 15];
        }
        return out;
    };
    for (const std::string& v : values) {
        // pack with H* turns the digits back into the bytes, so quotes, dollar signs and line ends
        // in a value never meet Perl's own string syntax. The empty value becomes pack('H*', ''),
        // which is the empty string.
        std::string value = "pack('H*', '" + hex(v) + "')";
        // printf %s adds no line end, so the output must equal the value byte for byte. The empty
        // value must still be passed as an argument, and "*" must come back as a star and not as a
        // list of file names.
        EXPECT_EQ(os("my $v = " + value +
                     "; my $rh = OsTest::os()->execute('printf %s ' . "
                     "Crbl::OsAssistant::shellQuote($v)); "
                     "($rh->{RETVAL} == 0 && $rh->{error_string} eq $v) ? 'same' : "
                     "\"changed: $rh->{error_string}\""),
                  "same")
            << v;
        // mkdir makes a directory of exactly that name (with parents: some values hold "/").
        EXPECT_EQ(os("OsTest::os()->mkdir('" + dir.path + "/' . " + value + ", 1)->{RETVAL}"), "0")
            << v;
        // Looks for the directory by its raw name from C++, without a shell. For the empty value
        // this is the test's own directory, which exists already; mkdir still answers 0 there
        // because parents were asked for.
        EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/" + v)) << v;
    }
    // A directory name that begins with "-" is no option of mkdir.
    EXPECT_EQ(os("use Cwd (); my $back = Cwd::getcwd(); chdir('" + dir.path +
                 "') or die; my $rh = OsTest::os()->mkdir('-p', 0); chdir($back); "
                 "$rh->{RETVAL}"),
              "0");
    // The name is given relative to the changed directory because only then does the argument
    // start with "-"; an absolute path would start with "/" and prove nothing. The process returns
    // to its old directory before the result is looked at.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path + "/-p"));
    // Checked after the printf and mkdir runs of all the values, so one marker is enough for both
    // uses.
    EXPECT_FALSE(exists(owned));

    // Option lists: one quoted word per option, whatever the white space between them.
    EXPECT_EQ(os("my $w = Crbl::OsAssistant::shellQuoteWords(\"-o  ro,log\\t'x' \\$(id) \"); "
                 "OsTest::os()->execute(\"printf '[%s]' $w\")->{error_string}"),
              "[-o][ro,log]['x'][$(id)]");
    // A list of white space alone gives no words at all, not one empty quoted word, which a
    // command would receive as an extra empty argument. In the check above, printf repeats its
    // format for each argument, so four pairs of brackets mean four words.
    EXPECT_EQ(os("Crbl::OsAssistant::shellQuoteWords('  ')"), "");
}

// Checks that rmdir decides before any command is run, for local and for shared removal alike. The
// refusals are 12 for a tree holding a mount, 260 for the root or an empty name, and 38 when the
// path or the mount table cannot be resolved or read.
TEST(OsAssistantDirectories, RmdirRefusesTreesHoldingMountedFileSystems) {
    TempDir dir;
    const std::string& t = dir.path;
    // The tree /data/fs has its mount below the top, while "/with blank" is a mount point itself.
    // The pair /plain and /plainer shares a prefix, and /kept serves the ".." path and the case
    // without a table.
    for (const char* d : {"/data/fs", "/with blank/x", "/plain", "/plainer", "/kept"})
        std::filesystem::create_directories(t + d);
    // This file is the proof at the end of the test that the mounted tree was left alone.
    writeFile(t + "/data/fs/precious", "data");
    // Naming the link must be refused like naming /data, so the comparison with the mount table
    // has to use the resolved path.
    std::filesystem::create_directory_symlink(t + "/data", t + "/link");
    // A link to itself can never be resolved; a removal through it must end with a failure status
    // and not guess at a path.
    std::filesystem::create_symlink(t + "/loop", t + "/loop");
    // Solaris separates the fields with tabs; a mount point may hold blanks.
    writeFile(t + "/mnttab", "/dev/dsk/c1t0d0s0\t" + t + "/data/fs\tufs\trw,intr\t1700000000\n" +
                                 "/dev/dsk/c1t0d0s1\t" + t + "/with blank\tufs\trw\t1700000000\n" +
                                 "/dev/dsk/c1t0d0s3\t" + t + "/plainer\tufs\trw\t1700000000\n");
    // The test's own table takes the place of the system's, so the mounts are known and none has
    // to be real. It is a separate string because the removals at the end use it without the
    // recorder.
    const std::string table = "local $Crbl::OsAssistant::MountTableFile = '" + t + "/mnttab';";
    // Commands are only recorded here: a refusal that failed would show as a command line
    // instead of deleting anything.
    const std::string setup =
        table +
        "local *Crbl::RemoteExecutionAssistant::remoteExecCommand = sub { "
        "push @OsTest::commands, \"remote $_[2]: $_[1]\"; return {RETVAL => 0, error_string => "
        "''} }; local %Crbl::SolarisOsAssistant::ClusterNodes = (n1 => 1);";
    struct Case {
        std::string dir;
        // The whole output of withReplies, so a refusal's expected text ends in " | " with no
        // command after it.
        std::string answer;  // for sharedOperation false; "" when only the status counts
        // The status expected of the shared call. A "0" also marks the one case that is allowed to
        // go ahead.
        const char* status;
    } cases[] = {
        {t + "/data",
         "RETVAL=12 error_string=Refusing to remove " + t + "/data: a file system is mounted on " +
             t + "/data/fs | ",
         "12"},
        {t + "/data/fs/", "", "12"},
        {t + "/link", "", "12"},
        {t + "/kept/../data", "", "12"},
        {t + "/with blank", "", "12"},
        {"/", "RETVAL=260 error_string=Refusing to remove /: it is the root directory | ", "260"},
        {"//", "", "260"},
        {"/tmp/..", "", "260"},
        {"", "RETVAL=260 error_string=No directory given to remove | ", "260"},
        {t + "/loop/x", "", "38"},
        // A name that merely begins like a mount point is no parent of it.
        {t + "/plain",
         "RETVAL=901 error_string=unexpected command: rm -rf '" + t + "/plain' | rm -rf '" + t +
             "/plain'",
         "0"},
    };
    for (const Case& c : cases) {
        // No replies are given, so a removal that goes ahead is recorded and answered with 901.
        // That is why the expected local answer for /plain is 901 although nothing is wrong with
        // the request.
        std::string local = withReplies("", "OsTest::os()->rmdir('" + c.dir + "', 0)", setup);
        if (!c.answer.empty()) {
            EXPECT_EQ(local, c.answer) << c.dir;
        }
        // The same request as a shared operation goes to the recorded node list, here n1 alone,
        // through remoteExecCommand and not through execute.
        std::string shared = withReplies("", "OsTest::os()->rmdir('" + c.dir + "', 1)", setup);
        // The dump starts with RETVAL, so the text up to the first blank is the status: "RETVAL=12
        // error_string=..." gives "RETVAL=12".
        EXPECT_EQ(shared.substr(0, shared.find(' ')), std::string("RETVAL=") + c.status)
            << c.dir << ": " << shared;
        bool refused = std::string(c.status) != "0";
        // Skips the three characters of " | " to reach the list of commands. A refusal must leave
        // it empty, so no node was contacted; otherwise exactly one remote line for n1 is
        // expected.
        EXPECT_EQ(shared.substr(shared.find(" | ") + 3),
                  refused ? "" : "remote n1: rm -rf '" + c.dir + "'")
            << c.dir;
    }

    // The real removal: the mounted tree stays, the plain one goes.
    EXPECT_EQ(os(table + "OsTest::os()->rmdir('" + t + "/data', 0)->{RETVAL}"), "12");
    // Only the table is replaced from here on, so execute really runs rm on the test's
    // directories.
    EXPECT_EQ(os(table + "OsTest::dump(OsTest::os()->rmdir('" + t + "/plain', 0))"),
              "RETVAL=0 error_string=");
    EXPECT_TRUE(exists(t + "/data/fs/precious"));
    EXPECT_FALSE(exists(t + "/plain"));
    // The neighbour with the longer name must outlive the removal of /plain.
    EXPECT_TRUE(exists(t + "/plainer"));
    // Without a readable mount table nothing is removed.
    EXPECT_EQ(os("local $Crbl::OsAssistant::MountTableFile = '" + t +
                 "/none'; OsTest::os()->rmdir('" + t + "/kept', 0)->{RETVAL}"),
              "38");
    // An unreadable table must not be taken for one without mounts: /kept holds no mount, and it
    // is still left in place.
    EXPECT_TRUE(exists(t + "/kept"));
}

// Follows a shared removal through the node list: what is sent to each node, in which order, whose
// answer is returned, and what happens when the remote call itself breaks.
TEST(OsAssistantDirectories, SharedRmdirRunsOnEveryClusterNode) {
    TempDir dir;
    std::string remote =
        "local *Crbl::RemoteExecutionAssistant::remoteExecCommand = sub { "
        "my ($self, $cmd, $node, $zero, $user) = @_; "
        "push @OsTest::commands, join(',', ref($self), $cmd, $node, $zero, $user); "
        "return {RETVAL => ($node eq 'n1' ? 901 : 0), error_string => \"out of $node\"} }; "
        "local $Crbl::OsAssistant::MountTableFile = '/dev/null'; ";
    // The directory name holds a single quote, so the Perl text puts the path in double quotes,
    // and the command line shows whether the name was quoted for the remote shell.
    std::string call = "OsTest::os()->rmdir(\"" + dir.path + "/it's\", 1)";
    // No node recorded: nothing runs, and that is a success.
    EXPECT_EQ(withReplies("", call, remote + "local %Crbl::SolarisOsAssistant::ClusterNodes;"),
              "RETVAL=0 error_string= | ");
    // The node list only grows and holds every node once; the answer is the last node's.
    std::string list =
        "local %Crbl::SolarisOsAssistant::ClusterNodes; my $o = OsTest::os(); "
        "$o->setClusterNodeList('n2', ['n1', 'n2', '']); $o->setClusterNodeList('n1', []);";
    // A quote inside a single-quoted word is written by closing the word, adding an escaped quote
    // and opening it again: it's becomes 'it'\''s'.
    std::string cmd = "rm -rf '" + dir.path + "/it'\\''s'";
    // The list was given n2 first, then n1, n2 again and an empty name. Two calls result, n1
    // before n2, so the duplicate and the empty name are dropped. The failure of n1 neither stops
    // the loop nor shows in the result, which is that of n2.
    EXPECT_EQ(withReplies("", call, remote + list),
              "RETVAL=0 error_string=out of n2 | Crbl::SolarisOsAssistant," + cmd +
                  ",n1,0,root|Crbl::SolarisOsAssistant," + cmd + ",n2,0,root");
    EXPECT_TRUE(std::filesystem::is_directory(dir.path));

    // The cluster functions failing, or answering no hash, give a failure hash, never a die.
    struct Case {
        // Replaces remoteExecCommand with a function that dies, returns a plain string, or returns
        // a hash without RETVAL.
        const char* function;
        const char* status;
    } cases[] = {
        {"sub { die \"no route to node\\n\" }", "127"},
        {"sub { 'done' }", "127"},
        {"sub { return {error_string => 'no status'} }", "127"},
    };
    for (const Case& c : cases) {
        // The list has to be filled in the same evaluation, since its local ends with it. With no
        // nodes the broken function would not be called and the answer would be 0.
        EXPECT_EQ(os(list + "local *Crbl::RemoteExecutionAssistant::remoteExecCommand = " +
                     c.function + "; local $Crbl::OsAssistant::MountTableFile = '/dev/null'; " +
                     "OsTest::os()->rmdir('" + dir.path + "', 1)->{RETVAL}"),
                  c.status)
            << c.function;
    }
    // The message of the die must survive in error_string, because status 127 alone does not tell
    // what went wrong. Only a part of the text is searched for, which leaves the wording around it
    // free.
    EXPECT_NE(os(list +
                 "local *Crbl::RemoteExecutionAssistant::remoteExecCommand = sub { die "
                 "\"no route to node\\n\" }; local $Crbl::OsAssistant::MountTableFile = "
                 "'/dev/null'; OsTest::os()->rmdir('" +
                 dir.path + "', 1)->{error_string}")
                  .find("no route to node"),
              std::string::npos);
}

// Covers links, "..", repeated and trailing slashes, names that do not exist yet, and loops. A
// missing name is no error by itself: /a/b/c comes back unchanged though none of it exists.
TEST(OsAssistantPaths, CanonicalizePath) {
    TempDir dir;
    const std::string& t = dir.path;
    std::filesystem::create_directories(t + "/real/inner");
    std::filesystem::create_directories(t + "/sub");
    writeFile(t + "/file", "");
    std::filesystem::create_directory_symlink(t + "/real", t + "/mnt");
    // A relative target counts from the directory holding the link and not from the process's
    // current one, so this must resolve to /real under the test's directory.
    std::filesystem::create_directory_symlink("real", t + "/rel");
    // The target climbs out of /sub and ends in a name that does not exist: /sub/up becomes
    // /sub/../real/y and then /real/y. Its parent exists, so this succeeds.
    std::filesystem::create_symlink("../real/y", t + "/sub/up");
    // Two links that name each other, so the loop shows only after a second step; /self below is
    // the one-step kind.
    std::filesystem::create_symlink("loopB", t + "/loopA");
    std::filesystem::create_symlink("loopA", t + "/loopB");
    std::filesystem::create_symlink(t + "/self", t + "/self");
    // Here the directory of the target is missing too. Unlike /sub/up this gives 38, and the error
    // text names the directory that could not be entered.
    std::filesystem::create_symlink("nowhere/x", t + "/dangling");
    struct Case {
        std::string path;
        std::string answer;  // RETVAL|absolutePath|error_string
    } cases[] = {
        {t + "/mnt/x/", "0|" + t + "/real/x|"},
        {t + "/mnt", "0|" + t + "/real|"},
        {t + "/rel", "0|" + t + "/real|"},
        {t + "/sub/up", "0|" + t + "/real/y|"},
        {t + "/a/b/c", "0|" + t + "/a/b/c|"},
        {t + "/real/../mnt/inner", "0|" + t + "/real/inner|"},
        {t + "/mnt/inner/..", "0|" + t + "/real|"},
        {"/", "0|/|"},
        // A name ending in a line end once sent the resolution round in circles.
        {t + "/a\n/b", "0|" + t + "/a\n/b|"},
        {t + "/file/x", "38||Parent path " + t + "/file/ exists but is not a directory"},
        {"", "38||Attempted to canonicalize empty path"},
        {t + "/dangling", "38||Can't chdir to " + t + "/nowhere"},
    };
    for (const Case& c : cases) {
        // The three values are joined with "|" in a fixed order, so a failure shows at once that
        // absolutePath was left empty.
        EXPECT_EQ(os("my $rh = OsTest::os()->canonicalizePath('" + c.path +
                     "'); \"$rh->{RETVAL}|$rh->{absolutePath}|$rh->{error_string}\""),
                  c.answer)
            << c.path;
    }
    // Link loops, in the last component and in a directory on the way, end with 38.
    for (const std::string& loop : {t + "/loopA", t + "/self/x", t + "/loopB/y/z"}) {
        // Reaching the comparison at all is part of the check, as an unbounded resolution would
        // hang the test. Only the status is compared.
        EXPECT_EQ(os("OsTest::os()->canonicalizePath('" + loop + "')->{RETVAL}"), "38") << loop;
    }

    // The process's current directory is never changed: a relative path counts from it, it
    // stays the same directory, and a current directory that has been removed (which no
    // change of directory could return to) does not disturb the call.
    std::filesystem::create_directories(t + "/gone");
    // Element 1 of stat is the inode number, which shows that the first call left the process
    // where it was. The process then moves into /gone and removes it; element 3 is the link count,
    // and its 0 at the end shows that the process still stands in the removed directory.
    // CORE::rmdir names Perl's builtin and not the method. The old directory is restored last
    // because it is shared by the whole test process.
    EXPECT_EQ(os("use Cwd (); my $back = Cwd::getcwd(); chdir('" + t +
                 "') or die; my @before = stat('.'); "
                 "my $rh = OsTest::os()->canonicalizePath('rel/z'); my @after = stat('.'); "
                 "chdir('" +
                 t + "/gone') or die; CORE::rmdir('" + t +
                 "/gone') or die; "
                 "my $gone = OsTest::os()->canonicalizePath('" +
                 t +
                 "/mnt/z'); "
                 "my $ok = OsTest::os()->directoryOkForMount('" +
                 t +
                 "/real/inner'); "
                 "my $still = (stat('.'))[3]; chdir($back); "
                 "join '|', $rh->{absolutePath}, ($before[1] == $after[1] ? 'same' : 'moved'), "
                 "$gone->{RETVAL}, $gone->{absolutePath}, $ok->{RETVAL}, $ok->{okp}, $still"),
              t + "/real/z|same|0|" + t + "/real/z|0|1|0");
}

// Checks the path questions asked before mounting, against real files. Most of them keep two
// things apart: a negative answer comes with status 0, while a path that cannot be judged, such as
// one through a loop, gives 38.
TEST(OsAssistantPaths, MountPointFitnessExistenceAndAvailability) {
    TempDir dir;
    const std::string& t = dir.path;
    std::filesystem::create_directories(t + "/empty");
    std::filesystem::create_directories(t + "/full");
    // Stays empty throughout, so names below it are missing from the first level on: for /m/a/b
    // the first missing directory is /m/a.
    std::filesystem::create_directories(t + "/m");
    writeFile(t + "/full/one", "");
    writeFile(t + "/file", "");
    // The two questions treat this name differently: testFileExists says that it exists, since the
    // link is there, while pathNameAvailable reports it as free because its target is missing.
    std::filesystem::create_symlink(t + "/missing", t + "/dangling");
    std::filesystem::create_directory_symlink(t + "/empty", t + "/toempty");
    // Must give status 38 from directoryOkForMount and not okp=0, because nothing could be found
    // out about the directory.
    std::filesystem::create_symlink(t + "/loop", t + "/loop");
    struct Case {
        // A method call without the object, which the loop puts in front. The answers keep their
        // exact form: getFirstNonExistentDirectory folds repeated slashes and ends its answer with
        // "/", so "//m//a/b" gives "/m/a/", while pathNameAvailable names the directory without
        // the final slash.
        std::string call;
        std::string answer;
    } cases[] = {
        {"directoryOkForMount('" + t + "/empty')", "RETVAL=0 error_string= okp=1 reason="},
        {"directoryOkForMount('" + t + "/toempty/')", "RETVAL=0 error_string= okp=1 reason="},
        {"directoryOkForMount('" + t + "/full')", "RETVAL=0 error_string= okp=0 reason="},
        {"directoryOkForMount('" + t + "/file')",
         "RETVAL=0 error_string= okp=0 reason=" + t + "/file is not a directory"},
        {"directoryOkForMount('" + t + "/loop')",
         "RETVAL=38 error_string=Too many levels of symbolic links in " + t +
             "/loop (a link loop?)"},
        {"testFileExists('" + t + "/dangling')", "RETVAL=0 error_string= fileExists=1"},
        {"testFileExists('" + t + "/file')", "RETVAL=0 error_string= fileExists=1"},
        {"testFileExists('" + t + "/nothing')", "RETVAL=0 error_string= fileExists=0"},
        {"pathNameAvailable('" + t + "/m/new', 1, 0)",
         "RETVAL=0 pathAvailP=1 pathToFirstNonexistentDirectory=" + t + "/m/new"},
        {"pathNameAvailable('" + t + "/m/a/b', 0, 0)",
         "RETVAL=0 pathAvailP=1 pathToFirstNonexistentDirectory=" + t + "/m/a"},
        {"pathNameAvailable('" + t + "/m/a/b/c', 1, 1)",
         "RETVAL=0 pathAvailP=0 pathToFirstNonexistentDirectory=" + t + "/m/a/b"},
        {"pathNameAvailable('" + t + "/m', 0, 0)",
         "RETVAL=0 pathAvailP=0 pathToFirstNonexistentDirectory=0"},
        {"pathNameAvailable('" + t + "/file', 0, 0)",
         "RETVAL=38 pathAvailP=0 pathToFirstNonexistentDirectory=0"},
        {"pathNameAvailable('" + t + "/file/x', 0, 0)",
         "RETVAL=38 pathAvailP=0 pathToFirstNonexistentDirectory=0"},
        {"pathNameAvailable('" + t + "/dangling', 1, 0)",
         "RETVAL=0 pathAvailP=1 pathToFirstNonexistentDirectory=" + t + "/dangling"},
        {"pathNameAvailable('/kvP-os-new', 1, 0)",
         "RETVAL=0 pathAvailP=1 pathToFirstNonexistentDirectory=/kvP-os-new"},
        {"getFirstNonExistentDirectory('" + t + "//m//a/b')",
         "RETVAL=0 answer=" + t + "/m/a/ error_string="},
        {"getFirstNonExistentDirectory('" + t + "/file/x/y')",
         "RETVAL=38 answer=" + t + "/file/ error_string=A file exists at " + t + "/file/"},
        {"getFirstNonExistentDirectory('" + t + "/m/')", "RETVAL=0 answer= error_string="},
    };
    for (const Case& c : cases) {
        // A new object is looked up for each row, and the calls only inspect the tree, so the rows
        // can be reordered or extended freely.
        EXPECT_EQ(os("OsTest::dump(OsTest::os()->" + c.call + ")"), c.answer) << c.call;
    }

    // mkdir: parents only when asked; the command's output when it fails.
    EXPECT_EQ(os("OsTest::os()->mkdir('" + t + "/p/q', 0)->{RETVAL}"), "901");
    // The call just before asked for the same directory without parents and got 901 from the real
    // command, since /p was missing. This one differs only in the last argument, and it creates
    // both levels.
    EXPECT_EQ(os("OsTest::dump(OsTest::os()->mkdir('" + t + "/p/q', 1))"),
              "RETVAL=0 error_string=");
    EXPECT_TRUE(std::filesystem::is_directory(t + "/p/q"));
    // /p exists by now, so a plain mkdir fails. Its message must reach error_string, which shows
    // that the command's standard error is collected and not lost.
    EXPECT_NE(os("OsTest::os()->mkdir('" + t + "/p', 0)->{error_string}").find("exists"),
              std::string::npos);
}

// Feeds canned command output to the parsers and compares both the answer and the exact commands
// run. The order and number of the commands matter: an early failure has to stop the rest.
TEST(OsAssistantIdentity, AnswersParsedFromCommandOutput) {
    TempDir dir;
    // The banner is indented and followed by a second line, so the parser must skip leading blanks
    // and stop after the first line. Its last word is X86, from which os_arch 32 follows.
    writeFile(dir.path + "/release",
              "                       Solaris 10 10/09 s10x_u8wos_08a X86\n"
              "           Copyright 2009 Example Systems, Inc.  All Rights Reserved.\n");
    // The same kind of banner without the indent, ending in SPARC, for which os_arch 64 is
    // expected.
    writeFile(dir.path + "/release-sparc", "Solaris 10 5/08 s10s_u5wos_10 SPARC\n");
    // The recorder answers in place of this script, so its exit status is never used. What counts
    // is that it is there: the program is then asked, and the prtdiag pipeline is not run.
    writeFile(dir.path + "/checkvm", "#!/bin/sh\nexit 0\n", 0755);
    // The replies carry the line ends that uname prints, and the answers must come back without
    // them. The keys are whole command lines, so 'uname' and 'uname -v' are separate entries.
    const std::string uname =
        "'uname' => [0, \"SunOS\\n\"], 'uname -v' => [0, \"Generic_141445-09\\n\"], "
        "'uname -r' => [0, \"5.10\\n\"]";
    // VMWARE_CHECKVM names a file that does not exist, which makes getVirtualEnvironment fall back
    // to the prtdiag pipeline.
    const std::string release = "local $Crbl::SolarisOsAssistant::ReleaseFile = '" + dir.path +
                                "/release'; local $Crbl::SolarisOsAssistant::VMWARE_CHECKVM = '" +
                                dir.path + "/absent';";
    // The same release file with the program present, so only the way of detecting the guest
    // changes between the two setups.
    const std::string checkvm = "local $Crbl::SolarisOsAssistant::ReleaseFile = '" + dir.path +
                                "/release'; local $Crbl::SolarisOsAssistant::VMWARE_CHECKVM = '" +
                                dir.path + "/checkvm';";
    // The whole pipeline is one command for execute and thus one key; changing a blank in it would
    // turn the answer into 901.
    const std::string smbios = "'/usr/sbin/smbios | grep UUID'";
    const std::string prtdiag = "'prtdiag | grep SVGA | grep VMware'";
    struct Case {
        // The Perl list for withReplies. A command left out fails with 901, which the cases use on
        // purpose: without an entry for domainname the user is found but the answer is 1, and
        // without one for ypmatch it is 6.
        std::string replies;
        std::string call;
        // Perl statements run before the call. The SPARC case sets ReleaseFile a second time on
        // top of the shared setup, and the later local wins.
        std::string setup;
        // Includes the commands run, so it also proves what was not asked: the user names root and
        // -d, and a missing release file, all end with status 6 before any command.
        std::string answer;
    } cases[] = {
        {uname, "OsTest::os()->getOsInfo", "",
         "RETVAL=0 osName=SunOS osRelease=5.10 osVersion=Generic_141445-09 | "
         "uname|uname -v|uname -r"},
        {"'uname' => [0, \"SunOS\\n\"], 'uname -v' => [901, \"bad\\n\"]", "OsTest::os()->getOsInfo",
         "", "RETVAL=3 osName= osRelease= osVersion= | uname|uname -v"},
        {uname, "OsTest::os()->isOsCompatible('SunOS')", "",
         "RETVAL=0 hostOsName=SunOS isCompatible=1 | uname|uname -v|uname -r"},
        {uname, "OsTest::os()->isOsCompatible('sunos')", "",
         "RETVAL=0 hostOsName=SunOS isCompatible=0 | uname|uname -v|uname -r"},
        {"", "OsTest::os()->isOsCompatible('SunOS')", "",
         "RETVAL=3 hostOsName= isCompatible=0 | uname"},
        // NIS: root is never looked up; the user name is one word of the command.
        {"", "OsTest::os()->getNisUserDomain('root')", "", "RETVAL=6 nisdomain= | "},
        {"\"ypmatch 'o'\\\\''neil' passwd.byname\" => [0, \"x\\n\"], "
         "'domainname' => [0, \"eng.example.com\\n\"]",
         "OsTest::os()->getNisUserDomain(\"o'neil\")", "",
         "RETVAL=0 nisdomain=eng.example.com | ypmatch 'o'\\''neil' passwd.byname|domainname"},
        {"", "OsTest::os()->getNisUserDomain('nobody')", "",
         "RETVAL=6 nisdomain= | ypmatch 'nobody' passwd.byname"},
        {"\"ypmatch 'ann' passwd.byname\" => [0, \"x\\n\"]",
         "OsTest::os()->getNisUserDomain('ann')", "",
         "RETVAL=1 nisdomain= | ypmatch 'ann' passwd.byname|domainname"},
        {"", "OsTest::os()->getNisUserDomain('-d')", "", "RETVAL=6 nisdomain= | "},
        // The hardware UUID follows the colon and blank after UUID.
        {smbios + " => [0, \"  UUID: 4c4c4544-0031-3510-8052-b4c04f4d4e31\\n\"]",
         "OsTest::os()->getOSUID", "",
         "RETVAL=0 error_string= os_uid=4c4c4544-0031-3510-8052-b4c04f4d4e31 | "
         "/usr/sbin/smbios | grep UUID"},
        {smbios + " => [901, '']", "OsTest::os()->getOSUID", "",
         "RETVAL=901 error_string= os_uid= | /usr/sbin/smbios | grep UUID"},
        // Virtual guest: the release's first line gives name, version and architecture.
        {prtdiag + " => [901, '']", "OsTest::os()->getVirtualEnvironment", release,
         "RETVAL=901 error_string= isVirtual=0 os_arch=32 os_name=Solaris os_version=10 "
         "virtualOsType= | prtdiag | grep SVGA | grep VMware"},
        {prtdiag + " => [0, \"VMware SVGA II\\n\"]", "OsTest::os()->getVirtualEnvironment", release,
         "RETVAL=0 error_string= isVirtual=1 os_arch=32 os_name=Solaris os_version=10 "
         "virtualOsType=VMware | prtdiag | grep SVGA | grep VMware"},
        {prtdiag + " => [0, '']", "OsTest::os()->getVirtualEnvironment", release,
         "RETVAL=0 error_string= isVirtual=0 os_arch=32 os_name=Solaris os_version=10 "
         "virtualOsType= | prtdiag | grep SVGA | grep VMware"},
        {"'" + dir.path + "/checkvm' => [0, '']", "OsTest::os()->getVirtualEnvironment", checkvm,
         "RETVAL=0 error_string= isVirtual=1 os_arch=32 os_name=Solaris os_version=10 "
         "virtualOsType=VMware | " +
             dir.path + "/checkvm"},
        {"'" + dir.path + "/checkvm' => [901, \"not a guest\\n\"]",
         "OsTest::os()->getVirtualEnvironment", checkvm,
         "RETVAL=901 error_string= isVirtual=0 os_arch=32 os_name=Solaris os_version=10 "
         "virtualOsType= | " +
             dir.path + "/checkvm"},
        {prtdiag + " => [901, '']", "OsTest::os()->getVirtualEnvironment",
         release + "local $Crbl::SolarisOsAssistant::ReleaseFile = '" + dir.path +
             "/release-sparc';",
         "RETVAL=901 error_string= isVirtual=0 os_arch=64 os_name=Solaris os_version=10 "
         "virtualOsType= | prtdiag | grep SVGA | grep VMware"},
        {"", "OsTest::os()->getVirtualEnvironment",
         "local $Crbl::SolarisOsAssistant::ReleaseFile = '" + dir.path + "/none';",
         "RETVAL=6 isVirtual=0 os_arch= os_name= os_version= virtualOsType= | "},
    };
    for (const Case& c : cases) {
        // The replies are printed along with the call on a failure, since several cases share one
        // call and differ only in them.
        EXPECT_EQ(withReplies(c.replies, c.call, c.setup), c.answer) << c.call << " " << c.replies;
    }
}

// Checks that addresses are taken from what ifconfig prints for each interface, and that the
// addresses already known from the interface list are used only when no listing gives one.
TEST(OsAssistantNetwork, AddressesFromTheInterfacesRunning) {
    // The interfaces kept (up, running, not loopback) stand in for the socket listing.
    const std::string interfaces =
        "local *Crbl::OsAssistant::_listInterfaces = sub { [['e1000g0', '192.0.2.10'], "
        "['e1000g0:1', '192.0.2.11'], ['bge1', '10.1.1.1'], ['eth0', '10.2.2.2']] };";
    const std::string ifconfig =
        "'ifconfig \\'e1000g0\\'' => [0, \"e1000g0: flags=1000843<UP,BROADCAST,RUNNING> mtu "
        "1500 index 2\\n\\tinet 192.0.2.10 netmask ffffff00 broadcast 192.0.2.255\\n"
        "\\tinet6 fe80::1/10\\n\"], "
        "'ifconfig \\'e1000g0:1\\'' => [0, \"e1000g0:1: flags=1000843<UP> mtu 1500 index 2\\n"
        "\\tinet 192.0.2.11 netmask ffffff00 broadcast 192.0.2.255\\n\"], "
        "'ifconfig \\'eth0\\'' => [0, \"eth0      Link encap:Ethernet\\n"
        "          inet addr:10.2.2.2  Bcast:10.2.2.255  Mask:255.255.255.0\\n\"]";
    EXPECT_EQ(withReplies(ifconfig, "OsTest::os()->getHostNetworkAddresses", interfaces),
              "RETVAL=0 error_string= netAddrs=[192.0.2.10,192.0.2.11,10.2.2.2] "
              "netInterfaces=[e1000g0,e1000g0:1,eth0] | ifconfig 'e1000g0'|ifconfig "
              "'e1000g0:1'|ifconfig 'bge1'|ifconfig 'eth0'");
    // No address from any listing: the interfaces' primary addresses.
    EXPECT_EQ(withReplies("", "OsTest::os()->getHostNetworkAddresses", interfaces),
              "RETVAL=0 error_string= netAddrs=[192.0.2.10,192.0.2.11,10.1.1.1,10.2.2.2] "
              "netInterfaces=[e1000g0,e1000g0:1,bge1,eth0] | ifconfig 'e1000g0'|ifconfig "
              "'e1000g0:1'|ifconfig 'bge1'|ifconfig 'eth0'");
    // The real listing, through the modules of the store: never the loopback interface.
    EXPECT_EQ(os("my $l = Crbl::OsAssistant->new->_listInterfaces; ref($l) eq 'ARRAY' ? "
                 "join(',', grep { $_->[1] eq '127.0.0.1' } @$l) : OsTest::dump($l)"),
              "");
    // The name depends on the machine running the test, so only its being non-empty can be
    // checked.
    EXPECT_EQ(os("my $rh = OsTest::os()->getLocalHostname; "
                 "\"$rh->{RETVAL}|\" . ($rh->{hostname} ne '' ? 'named' : 'empty')"),
              "0|named");
}

// Checks how many attempts ping makes and when it gives up, using a scripted pinger, and then
// tries a real echo if the system allows one.
TEST(OsAssistantNetwork, PingAttemptsAndPauses) {
    // A pinger that answers from a list (1 answer, 0 none, undef name not resolved).
    ASSERT_EQ(os("package OsTest::Pinger; sub ping { my ($s, $dest, $wait) = @_; "
                 "push @OsTest::commands, \"ping $dest $wait\"; shift @{$s->{answers}} } "
                 "sub close { } package main; 'defined'"),
              "defined");
    struct Case {
        // A Perl list with one entry per attempt. Each ping shifts one off, so the list must be at
        // least as long as the attempts expected; an exhausted list would yield undef and read as
        // a name that was not resolved.
        const char* answers;
        // Shows the order of pings and pauses. Five silent attempts give five pauses, the last one
        // included, while an answer or an unresolved name ends the loop at once with no pause
        // after it.
        std::string result;
    } cases[] = {
        {"0, 0, 0, 0, 0",
         "RETVAL=0 alive=0 error_string= | ping filer 5|sleep 3|ping filer 5|sleep 3|ping filer "
         "5|sleep 3|ping filer 5|sleep 3|ping filer 5|sleep 3"},
        {"0, 0, 1",
         "RETVAL=0 alive=1 error_string= | ping filer 5|sleep 3|ping filer 5|sleep "
         "3|ping filer 5"},
        {"1", "RETVAL=0 alive=1 error_string= | ping filer 5"},
        {"undef", "RETVAL=6 alive=0 error_string=host not found or IP error | ping filer 5"},
    };
    for (const Case& c : cases) {
        // The pause is a command run through execute, so the recorder answers it and the test does
        // not wait the fifteen seconds. _newPinger is the point where the scripted object replaces
        // the real one.
        EXPECT_EQ(withReplies("'sleep 3' => [0, '']", "OsTest::os()->ping('192.0.2.2', 'filer')",
                              std::string("local *Crbl::OsAssistant::_newPinger = sub { bless "
                                          "{answers => [") +
                                  c.answers + "]}, 'OsTest::Pinger' };"),
                  c.result)
            << c.answers;
    }
    // An empty destination gives the same answer as a name that cannot be resolved, with no pause
    // and no second attempt.
    EXPECT_EQ(withReplies("", "OsTest::os()->ping('127.0.0.1', '')"),
              "RETVAL=6 alive=0 error_string=host not found or IP error | ");

    // A real echo over the loopback interface, where raw sockets are allowed.
    std::string loopback = os("OsTest::dump(OsTest::os()->ping('127.0.0.1', '127.0.0.1'))");
    // Status 17 is what comes back where the process may not open such a socket, so it is no
    // failure of the code. The blank after 17 keeps longer numbers from matching, and rfind with
    // position 0 tests only the start of the text. GTEST_SKIP leaves the test, so the source
    // address check below is skipped as well.
    if (loopback.rfind("RETVAL=17 ", 0) == 0) GTEST_SKIP() << "no ICMP here: " << loopback;
    EXPECT_EQ(loopback, "RETVAL=0 alive=1 error_string=");
    // A source address the host does not own cannot be bound, and nothing is sent from another.
    EXPECT_EQ(os("OsTest::os()->ping('198.51.100.77', '127.0.0.1')->{RETVAL}"), "260");
}

// Compares the logger command line to the character: priority, tag and message each have to stay a
// single quoted word whatever the message holds.
TEST(OsAssistantLog, MessageAndTagAreOneWordEach) {
    // The interpreter runs in this process: its process id is ours.
    const std::string tag = "'kelvaned[" + std::to_string(getpid()) + "]'";
    struct Case {
        // Placed inside Perl's q{}, which leaves $ and quotes alone but needs any braces in the
        // message to be balanced.
        const char* message;
        // The quoted form expected on the command line. For "-f /etc/shadow" it starts with a
        // blank inside the quotes: quoting alone would not stop logger from reading a word that
        // begins with "-" as an option.
        const char* word;
    } cases[] = {
        {"disk c1t0d0 failed", "'disk c1t0d0 failed'"},
        {"it's $(reboot); rm -rf / `id`", "'it'\\''s $(reboot); rm -rf / `id`'"},
        // A message that would read as an option of logger stays a message.
        {"-f /etc/shadow", "' -f /etc/shadow'"},
    };
    for (const Case& c : cases) {
        // The tag is the program name and the process id in square brackets, taken from
        // $main::progname, which each call sets with local.
        std::string command = "logger -p '3' -t " + tag + " " + c.word;
        // No reply is registered, so the recorder's error text repeats the command. The line is
        // therefore expected twice, once in error_string and once in the list of commands.
        EXPECT_EQ(withReplies("", std::string("OsTest::os()->logError(3, q{") + c.message + "})",
                              "local $main::progname = 'kelvaned';"),
                  "RETVAL=901 error_string=unexpected command: " + command + " | " + command)
            << c.message;
    }
    // The command's status and output are the answer.
    EXPECT_EQ(withReplies("\"logger -p '6' -t " + tag + " 'up'\" => [0, '']",
                          "OsTest::os()->logError(6, 'up')", "local $main::progname = 'kelvaned';"),
              "RETVAL=0 error_string= | logger -p '6' -t " + tag + " 'up'");
}
