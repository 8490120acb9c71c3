// The mount table and file-system mounts of the Solaris OS assistant, and the freeze, thaw and
// make of the ufs file-system flavour. Tables live in a private directory; host commands are
// answered by a recorder, or by small stand-in scripts on PATH where what the shell makes of a
// command line is the point.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bounded_wait.h"
#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Perl helpers of these tests, package MntTest:
//   dump(hash)   the hash as "key=value" words in key order; lists as [a,b], undef as undef
//   fake(cmd)    stands for execute: records the command line, answers %replies{cmd}
//                ([status, output]) or 901 for a command nobody expected
//   slice(dev)   stands for both slice routines: %slices{dev}, or the device unchanged
//   edit/uniform/remote  stand for the cluster-wide functions: they record their arguments
//                and answer $edit_answer, $nodes_differ, a success
const char* kHelpers = R"PL(
package MntTest;
our (@commands, %replies, %slices, $edit_answer, $nodes_differ);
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
sub slice {
    my ($self, $dev) = @_;
    return {RETVAL => 0, error_string => '', DEVNAME => $slices{$dev}} if exists $slices{$dev};
    return {RETVAL => 1, error_string => '', DEVNAME => $dev};
}
sub edit {
    my ($self, $path, $nodes, $text, $mode) = @_;
    push @commands, "edit $path [" . join(',', @$nodes) . "] $mode $text";
    return $edit_answer || {RETVAL => 0, error_string => ''};
}
sub uniform {
    my ($self, $cmd, $nodes, $pattern) = @_;
    push @commands, "uniform $cmd [" . join(',', @$nodes) . "] $pattern";
    return $nodes_differ;
}
sub remote {
    my ($self, $cmd, $node, $flag, $user) = @_;
    push @commands, "remote $node $flag $user: $cmd";
    return {RETVAL => 0, error_string => "ran on $node"};
}
sub os { return Crbl::Assistant::Lookup('os', 'solaris', 'test') }
sub ufs { return Crbl::Assistant::Lookup('fs', 'ufs', 'test') }
package main;
'defined';
)PL";

// Runs Perl text with the MntTest helpers in place. They are loaded once, at the first call,
// because the interpreter keeps the package for later calls; loading them each time would only
// define the same subs again. Code that needs the helpers must come through here and not call
// perlEval directly.
std::string eval(const std::string& code) {
    static bool defined = false;
    if (!defined) {
        EXPECT_EQ(perlEval(kHelpers), "defined");
        // Set even if the check above failed, so a broken helper text is reported once and not
        // again with each later call.
        defined = true;
    }
    return perlEval(code);
}

// Any text as a Perl expression (hexadecimal inside), so that no value needs quoting here.
std::string pl(const std::string& s) {
    // Two digits stand for each byte, high half first: "a" followed by a line end is 0x61 0x0a and
    // gives pack('H*', '610a').
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // The loop variable must be unsigned: where plain char is signed, a byte such as 0xc3 would be
    // negative and the shift below would index before the start of the digits.
    for (unsigned char ch : s) {
        hex += digits[ch >> 4];
        hex += digits[ch & 15];
    }
    // The result is an expression, not a quoted word. It can stand as an argument, as a hash
    // subscript or before "=>" in a replies list, where Perl quotes only a bare identifier and so
    // evaluates this call.
    return "pack('H*', '" + hex + "')";
}

// A private directory for one test's files, by its physical path.
struct TempDir {
    // Expected texts embed this path literally, so it is resolved first: were /tmp a symbolic
    // link, a path the assistant resolved would differ from the one the test expects.
    std::string path;
    TempDir() {
        // mkdtemp writes the name it chose over the six X, so the template has to be a writable
        // array and not a string literal.
        char templ[] = "/tmp/kvP-mntXXXXXX";
        path = std::filesystem::canonical(mkdtemp(templ)).string();
        // Only "mnt" itself is made, not the mount points the tests name below it. Tests that list
        // the directory therefore expect "mnt" beside the tables.
        std::filesystem::create_directories(path + "/mnt");
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// A file that cannot be opened reads as an empty text, without an error. A check for an empty
// table therefore cannot tell it from a missing one; exists() does that. The scan of /proc relies
// on this for entries that are no process or have just ended.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks at the name itself and does not follow a symbolic link, so a link whose target is missing
// still counts as existing.
bool exists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// The files of a directory, by name, one per line.
std::string listing(const std::string& dir) {
    // Directory order is unspecified, so the names are sorted before they are compared. Hidden
    // files are included, only "." and ".." are not, so a temporary file left under a dotted name
    // would show up too.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::string text;
    for (const std::string& n : names) text += n + "\n";
    return text;
}

// The Perl text that points the tables at dir, answers commands from replies and stands in
// for the slice routines and the cluster-wide functions. The assistant the lookup keeps for
// the program's later cases is made first, so that it keeps the host's own tables.
std::string hostIn(const std::string& dir, const std::string& replies = "") {
    // Everything is set with local and so ends with the Perl text it stands in: this prefix must
    // be in the same eval as the call under test, and nothing leaks into the next one. Replies is
    // the inside of a Perl list, such as 'pwd' => [0, "/\n"]. Setup text that fills %slices or
    // sets the cluster answers must follow it, or it would change the outer variables instead.
    return "MntTest::os(); local *Crbl::Assistant::execute = \\&MntTest::fake; local @MntTest::commands; "
           "local %MntTest::replies = (" +
           replies +
           "); local %MntTest::slices; "
           "local $Crbl::SolarisOsAssistant::MountEntryFile = " +
           pl(dir + "/vfstab") +
           "; local $Crbl::OsAssistant::MountTableFile = " + pl(dir + "/mnttab") +
           "; local $Crbl::OsAssistant::FstabFile = " + pl(dir + "/fstab") +
           "; local $Crbl::SolarisOsAssistant::TmpDir = " + pl(dir + "/tmp") +
           "; local *Crbl::SolarisOsAssistant::_get_mntdev_for_raw_fs = \\&MntTest::slice; "
           "local *Crbl::SolarisOsAssistant::_check_raw_fs_existence = \\&MntTest::slice; "
           "local *Crbl::RemoteExecutionAssistant::remoteEditFile = \\&MntTest::edit; "
           "local *Crbl::RemoteExecutionAssistant::checkUniformityOnNodes = \\&MntTest::uniform; "
           "local *Crbl::RemoteExecutionAssistant::remoteExecCommand = \\&MntTest::remote; "
           "local $MntTest::edit_answer; local $MntTest::nodes_differ; ";
}

// The dumped result of call, " | " and the command lines it ran, joined by "|".
std::string run(const std::string& dir, const std::string& call, const std::string& replies = "",
                const std::string& setup = "") {
    // The keys are sorted by character code, so the capital RETVAL comes first: a call that runs
    // nothing gives "RETVAL=0 error_string= | ". As the fake records every command, also one
    // without a reply, comparing the whole text proves as well that nothing else was run and that
    // the order was right.
    return eval(hostIn(dir, replies) + setup + " my $rh = " + call +
                "; MntTest::dump($rh) . ' | ' . join('|', @MntTest::commands)");
}

// A stand-in command on PATH that appends its name and its arguments, each in brackets, to
// log, prints out and exits with status.
void standIn(const std::string& dir, const std::string& name, const std::string& log,
             const std::string& out = "", int status = 0) {
    writeFile(dir + "/" + name,
              "#!/bin/sh\n{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf "
              "'[%s]' \"$a\"; done; echo; } >> '" +
                  log + "'\nprintf '%s' '" + out + "'\nexit " + std::to_string(status) + "\n",
              0755);
}

// Must equal the assistant's own marker line byte for byte, line end included: tests both expect
// it in written tables and put it into prepared ones, where it makes the following line an entry
// that removal treats as the system's own.
const std::string kMarker = "#The following entry has been added by Tessaly (KVX)\n";

}  // namespace

// Each case goes round twice: create, compare the table, remove by device, create again, remove by
// mount point. The table must be back to its first text after each removal. The fields of an entry
// are device, raw device, mount point, type, fsck pass, mount at boot and options, with "-" for an
// empty one.
TEST(MountEntries, CreateWritesMarkedEntryThatRemovalTakesBack) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string initial =
        "#device\tdevice\tmount\tFS\tfsck\tmount\tmount\n"
        "/dev/dsk/c0t0d0s0\t/dev/rdsk/c0t0d0s0\t/\tufs\t1\tno\t-\n";
    // The raw device is derived from the block device: dsk becomes rdsk and dmp becomes rdmp,
    // while an NFS resource has none and gets "-". The type is put in lower case. Of the options "
    // -o  crw,mntlock=VCS,ro " the leading -o and the two cluster options go and "ro" remains;
    // "cluster" alone leaves nothing and is written as "-".
    struct Case {
        const char* mntPoint;  // below the directory
        const char* devName;
        const char* fsType;
        const char* options;
        const char* line;  // the entry after the marker; MP stands for the canonical mount point
    } cases[] = {
        {"/mnt/a", "/dev/dsk/c1t0d0s0", "UFS", "-o logging",
         "/dev/dsk/c1t0d0s0\t/dev/rdsk/c1t0d0s0\tMP\tufs\t-\tyes\tlogging"},
        {"/mnt/n", "host:/vol/v", "NFS", "", "host:/vol/v\t-\tMP\tnfs\t-\tyes\t-"},
        {"/mnt/a", "/dev/dsk/c1t0d0s0", "ufs", "cluster,logging",
         "/dev/dsk/c1t0d0s0\t/dev/rdsk/c1t0d0s0\tMP\tufs\t-\tyes\tlogging"},
        {"/mnt/a", "/dev/dsk/c1t0d0s0", "ufs", "cluster",
         "/dev/dsk/c1t0d0s0\t/dev/rdsk/c1t0d0s0\tMP\tufs\t-\tyes\t-"},
        {"/mnt/v", "/dev/vx/dsk/dg1/vol1", "VxFS", " -o  crw,mntlock=VCS,ro ",
         "/dev/vx/dsk/dg1/vol1\t/dev/vx/rdsk/dg1/vol1\tMP\tvxfs\t-\tyes\tro"},
        {"/mnt/p", "/dev/vx/dmp/c1t0d0s2", "vxfs", "ro",
         "/dev/vx/dmp/c1t0d0s2\t/dev/vx/rdmp/c1t0d0s2\tMP\tvxfs\t-\tyes\tro"},
        // A whole-disk name is written as the slice that holds the file system.
        {"/mnt/s", "/dev/dsk/c2t0d0s2", "ufs", "",
         "/dev/dsk/c2t0d0s0\t/dev/rdsk/c2t0d0s0\tMP\tufs\t-\tyes\t-"},
        // Canonical: no trailing "/". (A blank in a mount point is refused: see below.)
        {"/mnt/x/", "/dev/dsk/c1t0d0s3", "ufs", "-o ro",
         "/dev/dsk/c1t0d0s3\t/dev/rdsk/c1t0d0s3\tMP\tufs\t-\tyes\tro"},
    };
    const std::string slices = "$MntTest::slices{'/dev/dsk/c2t0d0s2'} = '/dev/dsk/c2t0d0s0';";
    for (const Case& c : cases) {
        // 0640 differs from the 0644 a new file commonly gets, so a rewrite that forgot to carry
        // the mode over would be noticed below.
        writeFile(d + "/vfstab", initial, 0640);
        std::string mp = d + c.mntPoint;
        // Turns "/mnt/x/" into "/mnt/x", the form expected in the table and the one given to the
        // removal by mount point.
        std::string canonical = mp.back() == '/' ? mp.substr(0, mp.size() - 1) : mp;
        std::string line = c.line;
        // Replaces the first "MP". That is the placeholder, as the device names before it hold
        // these letters only in lower case, as in "/dev/vx/dmp".
        line.replace(line.find("MP"), 2, canonical);
        std::string create = "MntTest::os()->createMountEntry(" + pl(mp) + ", " + pl(c.devName) +
                             ", " + pl(c.fsType) + ", " + pl(c.options) + ", '', 0)";
        // Nothing follows the bar: the table is changed from within Perl, without a host command.
        EXPECT_EQ(run(d, create, "", slices), "RETVAL=0 error_string= | ")
            << c.mntPoint << " " << c.options;
        EXPECT_EQ(readFile(d + "/vfstab"), initial + kMarker + line + "\n") << c.mntPoint;
        // The rewrite keeps the table's mode and leaves no file of its own beside it.
        struct stat st;
        ASSERT_EQ(stat((d + "/vfstab").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(listing(d), "mnt\nvfstab\n");

        // The entry is the system's own: removing it by device or by mount point takes the
        // marker along and gives back the table as it was.
        std::string device = line.substr(0, line.find('\t'));
        // The device is read back from the written line and not taken from the case: asked to add
        // c2t0d0s2, the assistant wrote c2t0d0s0, and that is the name under which the entry can
        // be found.
        EXPECT_EQ(run(d, "MntTest::os()->destroyMountEntry('', " + pl(device) + ", 0)"),
                  "RETVAL=0 error_string= | ");
        EXPECT_EQ(readFile(d + "/vfstab"), initial) << c.mntPoint;
        // Puts the entry back for the second kind of removal. The slices have to be passed again,
        // since the local hash ended with the first eval.
        run(d, create, "", slices);
        EXPECT_EQ(run(d, "MntTest::os()->destroyMountEntryByMountPoint(" + pl(canonical) + ", 0)"),
                  "RETVAL=0 error_string= | ");
        EXPECT_EQ(readFile(d + "/vfstab"), initial) << c.mntPoint;
    }

    // An old last line without its line end gets one before the marker; a missing table is
    // made.
    writeFile(d + "/vfstab", "/dev/dsk/c0t0d0s0 /dev/rdsk/c0t0d0s0 / ufs 1 no -");
    run(d,
        "MntTest::os()->createMountEntry(" + pl(d + "/mnt/a") + ", 'host:/v', 'nfs', '', '', 0)");
    EXPECT_EQ(readFile(d + "/vfstab"), "/dev/dsk/c0t0d0s0 /dev/rdsk/c0t0d0s0 / ufs 1 no -\n" +
                                           kMarker + "host:/v\t-\t" + d +
                                           "/mnt/a\tnfs\t-\tyes\t-\n");
    std::filesystem::remove(d + "/vfstab");
    run(d,
        "MntTest::os()->createMountEntry(" + pl(d + "/mnt/a") + ", 'host:/v', 'nfs', '', '', 0)");
    EXPECT_EQ(readFile(d + "/vfstab"), kMarker + "host:/v\t-\t" + d + "/mnt/a\tnfs\t-\tyes\t-\n");
}

// Refused values all answer RETVAL=260, run no command and leave the table's bytes alone. What
// matters is that the check comes before the write: a blank or a line end inside a field would
// shift the fields of its line or start a new one.
TEST(MountEntries, ValuesThatWouldBreakTheTableAreRefused) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string initial = "/dev/dsk/c0t0d0s0\t/dev/rdsk/c0t0d0s0\t/\tufs\t1\tno\t-\n";
    // Two checks show in the messages. A control character in the mount point, a tab included,
    // makes it an invalid mount point whatever the table is. A plain blank passes that check and
    // is refused with the message that names the table, as are unfit devices and options.
    struct Case {
        std::string mntPoint, devName, options, message;
    } cases[] = {
        // A line end in the mount point would add an entry of the caller's making.
        {d + "/mnt/a\n/dev/dsk/c9t0d0s0", "/dev/dsk/c1t0d0s0", "",
         "Invalid mount point \"" + d +
             "/mnt/a\n/dev/dsk/c9t0d0s0\": it holds a control character"},
        {d + "/mnt/a", "/dev/dsk/c1t0d0s0", "ro\n#x",
         "The mount options \"ro\n#x\" cannot be written to " + d + "/vfstab"},
        {d + "/mnt/a", "/dev/dsk/c1 t0d0s0", "",
         "The device \"/dev/dsk/c1 t0d0s0\" cannot be written to " + d + "/vfstab"},
        {d + "/mnt/a", "", "", "The device \"\" cannot be written to " + d + "/vfstab"},
        // The host would read "/mnt/kv" as the mount point and "data" as the type.
        {d + "/mnt/kv data", "/dev/dsk/c1t0d0s0", "",
         "The mount point \"" + d + "/mnt/kv data\" cannot be written to " + d + "/vfstab"},
        {d + "/mnt/kv\tdata", "/dev/dsk/c1t0d0s0", "",
         "Invalid mount point \"" + d + "/mnt/kv\tdata\": it holds a control character"},
    };
    for (const Case& c : cases) {
        writeFile(d + "/vfstab", initial);
        EXPECT_EQ(run(d, "MntTest::os()->createMountEntry(" + pl(c.mntPoint) + ", " +
                             pl(c.devName) + ", 'ufs', " + pl(c.options) + ", '', 0)"),
                  "RETVAL=260 error_string=" + c.message + " | ");
        EXPECT_EQ(readFile(d + "/vfstab"), initial);
    }
}

// Removal reads from the top and drops every matching line until it has dropped the first one that
// follows a marker, then keeps the rest. If no matching line has a marker, all matching lines go.
// Both calls answer success also when nothing matched.
TEST(MountEntries, RemovalWalksUpToTheFirstOwnEntry) {
    TempDir dir;
    const std::string& d = dir.path;
    // The name must be followed by a blank to match: c1t1d0s0 does not take c1t1d0s01, nor /mnt/a
    // the entries of /mnt/a2 and /mnt/a/b. Names are compared literally: read as a pattern,
    // "dg.1/v+1" would also match "dgX1/vv1", the dot taking the X and "v+" both letters v, and
    // the wrong entry would be lost.
    struct Case {
        const char* what;
        std::string call;
        // In the first case the user's /home line matches and goes, the marker and its entry go
        // next and end the search, and so the /mnt/later line for the same device stays although
        // it would match.
        std::string before, after;
    } cases[] = {
        {"a user's line for the device, the own entry with its marker; a later line stays",
         "destroyMountEntry('', '/dev/dsk/c1t1d0s0', 0)",
         "#device to mount\n"
         "/dev/dsk/c1t1d0s0 /dev/rdsk/c1t1d0s0 /home ufs 2 yes -\n" +
             kMarker + "/dev/dsk/c1t1d0s0\t/dev/rdsk/c1t1d0s0\t/mnt/a\tufs\t-\tyes\t-\n" +
             "/dev/dsk/c1t1d0s0 - /mnt/later ufs - no -\n",
         "#device to mount\n/dev/dsk/c1t1d0s0 - /mnt/later ufs - no -\n"},
        {"leading blanks; a comment that is no marker stays, the next device is another",
         "destroyMountEntry('', '/dev/dsk/c1t1d0s0', 0)",
         "#my own note\n   /dev/dsk/c1t1d0s0 - /mnt/b ufs - no -\n"
         "/dev/dsk/c1t1d0s01 - /mnt/c ufs - no -\n",
         "#my own note\n/dev/dsk/c1t1d0s01 - /mnt/c ufs - no -\n"},
        {"the device is plain text, not a pattern",
         "destroyMountEntry('', '/dev/vx/dsk/dg.1/v+1', 0)",
         "/dev/vx/dsk/dgX1/vv1 - /mnt/x vxfs - no -\n" + kMarker +
             "/dev/vx/dsk/dg.1/v+1\t/dev/vx/rdsk/dg.1/v+1\t/mnt/y\tvxfs\t-\tyes\t-\n",
         "/dev/vx/dsk/dgX1/vv1 - /mnt/x vxfs - no -\n"},
        {"by mount point a comment naming it between blanks goes too",
         "destroyMountEntryByMountPoint('/mnt/a', 0)",
         "# old home of /mnt/a here\n/dev/dsk/c1t0d0s1 - /mnt/a2 ufs - no -\n"
         "/dev/dsk/c1t0d0s2 - /mnt/a/b ufs - no -\n" +
             kMarker + "/dev/dsk/c1t0d0s0\t/dev/rdsk/c1t0d0s0\t/mnt/a\tufs\t-\tyes\t-\n",
         "/dev/dsk/c1t0d0s1 - /mnt/a2 ufs - no -\n/dev/dsk/c1t0d0s2 - /mnt/a/b ufs - no -\n"},
        {"the mount point is plain text, and is used as given",
         "destroyMountEntryByMountPoint('/mnt/a.b', 0)",
         "/dev/dsk/c1t0d0s1 - /mnt/aXb ufs - no -\n/dev/dsk/c1t0d0s0 - /mnt/a.b ufs - no -\n",
         "/dev/dsk/c1t0d0s1 - /mnt/aXb ufs - no -\n"},
        {"nothing matches: the table stays as it is",
         "destroyMountEntryByMountPoint('/mnt/none', 0)",
         kMarker + "h:/v\t-\t/mnt/a\tnfs\t-\tyes\t-\n",
         kMarker + "h:/v\t-\t/mnt/a\tnfs\t-\tyes\t-\n"},
    };
    for (const Case& c : cases) {
        writeFile(d + "/vfstab", c.before);
        EXPECT_EQ(run(d, "MntTest::os()->" + c.call), "RETVAL=0 error_string= | ") << c.what;
        EXPECT_EQ(readFile(d + "/vfstab"), c.after) << c.what;
    }

    // The base module's table: the device counts anywhere in a line.
    writeFile(d + "/fstab", "# moved /dev/sdb1 to /data\n/dev/sdb1 /data ext4 defaults 0 2\n" +
                                kMarker +
                                "/dev/sdb1\t/srv\text4\tdefaults\t0\t0\n/dev/sdc1 /x ext4 0 0\n");
    // Four lines go here: the comment and the user's line, which both name /dev/sdb1, then the
    // marker and its entry. Only the line of /dev/sdc1 is left. The Solaris table, in contrast,
    // keeps lines that have the device anywhere but in front.
    EXPECT_EQ(run(d, "Crbl::OsAssistant->new->destroyMountEntry('', '/dev/sdb1', 0)"),
              "RETVAL=0 error_string= | ");
    EXPECT_EQ(readFile(d + "/fstab"), "/dev/sdc1 /x ext4 0 0\n");
    writeFile(d + "/fstab", "/dev/sdb1 /data ext4 defaults 0 2\n/dev/sdc1 /x ext4 0 0\n");
    // An entry without a marker can be removed by mount point as well, here the last line of the
    // table.
    EXPECT_EQ(run(d, "Crbl::OsAssistant->new->destroyMountEntryByMountPoint('/x', 0)"),
              "RETVAL=0 error_string= | ");
    EXPECT_EQ(readFile(d + "/fstab"), "/dev/sdb1 /data ext4 defaults 0 2\n");

    // A missing table has nothing to remove, and is not made.
    std::filesystem::remove(d + "/vfstab");
    EXPECT_EQ(run(d, "MntTest::os()->destroyMountEntry('', '/dev/dsk/c1t0d0s0', 0)"),
              "RETVAL=0 error_string= | ");
    EXPECT_FALSE(exists(d + "/vfstab"));
}

// The new table must be complete before it takes the place of the old one. If writing fails half
// way, the caller gets RETVAL=38 with the system's reason, the old table is untouched and no
// partial file is left beside it.
TEST(MountEntries, AFailedRewriteLeavesTheOldTableWhole) {
    TempDir dir;
    const std::string& d = dir.path;
    std::string table;
    // Each of these lines is 64 bytes long with its line end, 512 bytes for the eight. The limit
    // of 64 set below is thus used up by the first line, and a table with one entry less or more
    // cannot fit either.
    for (int i = 0; i < 8; ++i)
        table += "/dev/dsk/c1t" + std::to_string(i) + "d0s0\t/dev/rdsk/c1t" + std::to_string(i) +
                 "d0s0\t/mnt/fs" + std::to_string(i) + "\tufs\t2\tyes\tlogging\n";
    table += kMarker + "/dev/dsk/c2t0d0s0\t/dev/rdsk/c2t0d0s0\t/mnt/z\tufs\t-\tyes\t-\n";
    // Loads the helpers in this process first, so that the child starts with them already defined
    // and does not load them under the limit.
    eval("1");
    // A file-size limit far below the table's size makes every write of a new table fail, as
    // a full file system would.
    const std::string calls[] = {
        "destroyMountEntry('', '/dev/dsk/c2t0d0s0', 0)",
        "createMountEntry(" + pl(d + "/mnt/n") + ", 'host:/v', 'nfs', '', '', 0)",
    };
    for (const std::string& call : calls) {
        writeFile(d + "/vfstab", table);
        // The limit is set in a child because it holds for the whole process, and a lowered hard
        // limit cannot be raised again without privilege; later tests could no longer write their
        // files.
        kvtest::ChildResult child = kvtest::inChild([&] {
            // By default the signal sent at the size limit ends the process. Ignored, it lets the
            // write return the error "File too large", which is the path to be tested.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {64, 64};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::string result = run(d, "MntTest::os()->" + call);
            fputs(result.c_str(), stdout);
            return 0;
        });
        EXPECT_EQ(child.status, 0);
        // Searching backwards from position 0 can match only at the start, so this compares the
        // beginning of the output. The rest depends on the system's error text and is checked
        // separately.
        EXPECT_EQ(
            child.output.rfind("RETVAL=38 error_string=Could not rewrite " + d + "/vfstab: ", 0),
            0u)
            << child.output;
        EXPECT_NE(child.output.find("File too large"), std::string::npos) << child.output;
        EXPECT_EQ(readFile(d + "/vfstab"), table) << call;
        EXPECT_EQ(listing(d), "mnt\nvfstab\n") << call;
    }
}

// Lookups in the persistent table answer from the file alone and run no command. Not found is
// RETVAL=6 with empty fields, which differs from an error in that error_string is empty too.
TEST(MountEntries, PersistentLookups) {
    TempDir dir;
    const std::string& d = dir.path;
    // Before the real entry for /mnt/a stand two decoys with the same mount point: a commented-out
    // line and one whose device is "-". An entry search that looked only at the mount point would
    // answer one of these. The last entry has a blank in its mount point, which the lookups must
    // read in full although creating such an entry is refused.
    writeFile(d + "/vfstab",
              "#/dev/dsk/c9t0d0s0 /dev/rdsk/c9t0d0s0 " + d + "/mnt/a ufs - yes -\n" + "- - " + d +
                  "/mnt/a ufs - yes -\n" + kMarker + "/dev/dsk/c1t0d0s0\t/dev/rdsk/c1t0d0s0\t" + d +
                  "/mnt/a\tufs\t-\tyes\t-\n" + "/dev/dsk/c1t0d0s1 /dev/rdsk/c1t0d0s1 " + d +
                  "/mnt/slash/ ufs - yes -\n" + kMarker + "host:/vol/v\t-\t" + d +
                  "/mnt/my data\tnfs\t-\tyes\t-\n");
    // A trailing "/" is dropped from the argument but not from the table: "/mnt/my data/" finds
    // its entry, "/mnt/slash" does not find "/mnt/slash/". By device the full name counts, so
    // c1t0d0 does not find c1t0d0s0, and c9t0d0s0, which is only in the comment, is not found at
    // all.
    struct Case {
        std::string call, answer;
    } cases[] = {
        // The first non-comment entry whose device has two characters or more.
        {"getFileSystemMountEntryDevice(" + pl(d + "/mnt/a") + ", 0)",
         "RETVAL=0 error_string= isPersistent=1 specialPath=/dev/dsk/c1t0d0s0"},
        {"getFileSystemMountEntryDevice(" + pl(d + "/mnt/my data/") + ", 0)",
         "RETVAL=0 error_string= isPersistent=1 specialPath=host:/vol/v"},
        // Written with a trailing "/" in the table: not the canonical mount point.
        {"getFileSystemMountEntryDevice(" + pl(d + "/mnt/slash") + ", 0)",
         "RETVAL=6 error_string= isPersistent=0 specialPath="},
        {"getFileSystemMountEntryDevice(" + pl(d + "/mnt/none") + ", 0)",
         "RETVAL=6 error_string= isPersistent=0 specialPath="},
        {"getMountEntryPoint('/dev/dsk/c1t0d0s0', 0)",
         "RETVAL=0 error_string= mount_point=" + d + "/mnt/a"},
        {"getMountEntryPoint('host:/vol/v', 0)",
         "RETVAL=0 error_string= mount_point=" + d + "/mnt/my data"},
        {"getMountEntryPoint('/dev/dsk/c9t0d0s0', 0)", "RETVAL=6 error_string= mount_point="},
        {"getMountEntryPoint('/dev/dsk/c1t0d0', 0)", "RETVAL=6 error_string= mount_point="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(d, "MntTest::os()->" + c.call), c.answer + " | ") << c.call;
}

// The first half replaces only execute and keeps the host's paths, so it pins the command lines
// while nothing on the host is copied. In the failing restore the mv has no reply and gets 901 as
// well, yet the answer carries the text of cp: the copy decides the result.
TEST(MountEntries, BackupAndRestore) {
    // The command lines, on the host's own paths.
    EXPECT_EQ(eval("local *Crbl::Assistant::execute = \\&MntTest::fake; local @MntTest::commands;"
                   " local %MntTest::replies = ('cp -f /etc/vfstab /etc/vfstab.kvx' => [0, '']);"
                   " MntTest::dump(MntTest::os()->backupMountEntryFile) . ' | ' . "
                   "join('|', @MntTest::commands)"),
              "RETVAL=0 error_string= | cp -f /etc/vfstab /etc/vfstab.kvx");
    // A restore without a backup fails with the copy's output and still puts the backup aside.
    EXPECT_EQ(eval("local *Crbl::Assistant::execute = \\&MntTest::fake; local @MntTest::commands;"
                   " local %MntTest::replies = ('cp -f /etc/vfstab.kvx /etc/vfstab' => [901, "
                   "'cp: cannot access /etc/vfstab.kvx']); MntTest::dump(MntTest::os()->"
                   "restoreMountEntryFile) . ' | ' . join('|', @MntTest::commands)"),
              "RETVAL=901 error_string=cp: cannot access /etc/vfstab.kvx | "
              "cp -f /etc/vfstab.kvx /etc/vfstab|mv /etc/vfstab.kvx /tmp");

    // Run for real on a table of the test's own.
    TempDir dir;
    const std::string& d = dir.path;
    // The directory must exist: mv then puts the backup into it under its own name. Without it, mv
    // would rename the backup to a file called "tmp".
    std::filesystem::create_directories(d + "/tmp");
    // Execute is not replaced here, so cp and mv really run. The paths are repeated in front of
    // each eval because the local values end with it.
    const std::string paths =
        "local $Crbl::SolarisOsAssistant::MountEntryFile = " + pl(d + "/vfstab") +
        "; local $Crbl::SolarisOsAssistant::TmpDir = " + pl(d + "/tmp") + "; ";
    writeFile(d + "/vfstab", "original\n");
    EXPECT_EQ(eval(paths + "MntTest::dump(MntTest::os()->backupMountEntryFile)"),
              "RETVAL=0 error_string=");
    EXPECT_EQ(readFile(d + "/vfstab.kvx"), "original\n");
    writeFile(d + "/vfstab", "changed\n");
    EXPECT_EQ(eval(paths + "MntTest::dump(MntTest::os()->restoreMountEntryFile)"),
              "RETVAL=0 error_string=");
    EXPECT_EQ(readFile(d + "/vfstab"), "original\n");
    EXPECT_FALSE(exists(d + "/vfstab.kvx"));
    EXPECT_EQ(readFile(d + "/tmp/vfstab.kvx"), "original\n");
    // The first restore moved the backup away, so a second one has nothing to copy. It must fail
    // and leave the table as it is, not empty it.
    std::string again = eval(paths + "MntTest::dump(MntTest::os()->restoreMountEntryFile)");
    EXPECT_EQ(again.rfind("RETVAL=901 error_string=cp: ", 0), 0u) << again;
    EXPECT_EQ(readFile(d + "/vfstab"), "original\n");
}

// These lookups read the table of what is mounted now, in contrast to the persistent one. The
// not-found status depends on the question: 6 when a mount point is looked up, 7 when a device is.
TEST(MountedFileSystems, LookupsInTheMountTable) {
    TempDir dir;
    const std::string& d = dir.path;
    // The fields are separated by tabs: device, mount point, type, options, time. Blanks are
    // therefore part of a field, as in "/mnt/my data". The dev= option stands last in some lines
    // and in the middle of the vxfs line, so that both positions are covered.
    writeFile(d + "/mnttab",
              "/dev/dsk/c0t0d0s0\t/\tufs\trw,intr,largefiles,logging,xattr,onerror=panic,"
              "dev=1d80008\t1700000000\n"
              "/dev/dsk/c1t0d0s6\t" +
                  d +
                  "/mnt/a\tufs\trw,intr,largefiles,logging,xattr,onerror=panic,dev=1d80040\t1\n"
                  "/dev/vx/dsk/dg1/vol1\t" +
                  d + "/mnt/my data\tvxfs\trw,suid,delaylog,dev=4b5d4e21,largefiles\t1\n" +
                  "filer:/vol/v\t" + d + "/mnt/nfs\tnfs\trw,xattr,dev=5a00001\t1\n" +
                  "filer:/vol/w\t" + d + "/mnt/nfs4\tnfs4\trw,dev=5a00002\t1\n" +
                  "/dev/dsk/c3t0d0s0\t" + d + "/mnt/x:y\tufs\trw,dev=1\t1\n");
    // The dev= option is taken out wherever it stands: "rw,suid,delaylog,dev=4b5d4e21,largefiles"
    // is answered as "rw,suid,delaylog,largefiles", without a doubled comma. The type vxfs is
    // answered as "VxFS", others as they stand in the table.
    struct Case {
        std::string call, answer;
    } cases[] = {
        {"getFileSystemDevice(" + pl(d + "/mnt/a/") + ", 0)",
         "RETVAL=0 error_string= specialPath=/dev/dsk/c1t0d0s6"},
        {"getFileSystemDevice(" + pl(d + "/mnt/my data") + ", 0)",
         "RETVAL=0 error_string= specialPath=/dev/vx/dsk/dg1/vol1"},
        {"getFileSystemDevice(" + pl(d + "/mnt/none") + ", 0)",
         "RETVAL=6 error_string= specialPath="},
        {"getFileSystemMountOptions(" + pl(d + "/mnt/a") + ", 0)",
         "RETVAL=0 error_string= fsType=ufs "
         "mountOptions=rw,intr,largefiles,logging,xattr,onerror=panic"},
        {"getFileSystemMountOptions(" + pl(d + "/mnt/my data") + ", 0)",
         "RETVAL=0 error_string= fsType=VxFS mountOptions=rw,suid,delaylog,largefiles"},
        {"getFileSystemMountOptions(" + pl(d + "/mnt/none") + ", 0)",
         "RETVAL=6 error_string= fsType= mountOptions="},
        {"getMountPoint('/dev/dsk/c1t0d0s6', 0)",
         "RETVAL=0 error_string= mount_point=" + d + "/mnt/a"},
        // The mounted slice of a whole disk.
        {"getMountPoint('/dev/dsk/c1t0d0s2', 0)",
         "RETVAL=0 error_string= mount_point=" + d + "/mnt/a"},
        {"getMountPoint('/dev/dsk/c1t0d0', 0)", "RETVAL=7 error_string= mount_point="},
        {"getMountPointForPhysicalDevice('/dev/vx/dsk/dg1/vol1')",
         "RETVAL=0 error_string= mountPoint=" + d + "/mnt/my data"},
        {"getMountPointForPhysicalDevice('/dev/dsk/c7t0d0s0')",
         "RETVAL=7 error_string= mountPoint="},
        {"isBootDev('/dev/dsk/c0t0d0s0')", "RETVAL=0 error_string= isBootDev=1"},
        // The table names block devices: the raw twin of the root device is the boot device too.
        {"isBootDev('/dev/rdsk/c0t0d0s0')", "RETVAL=0 error_string= isBootDev=1"},
        {"isBootDev('/dev/rdsk/c1t0d0s6')", "RETVAL=0 error_string= isBootDev=0"},
        {"isBootDev('/dev/dsk/c5t0d0s0')", "RETVAL=0 error_string= isBootDev=0"},
        {"isDeviceMountedViaNfs(" + pl(d + "/mnt/nfs") + ")", "RETVAL=0 error_string= mounted=1"},
        {"isDeviceMountedViaNfs(" + pl(d + "/mnt/nfs4") + ")", "RETVAL=0 error_string= mounted=1"},
        {"isDeviceMountedViaNfs(" + pl(d + "/mnt/a") + ")", "RETVAL=0 error_string= mounted=0"},
        // A colon in the mount point makes no remote resource.
        {"isDeviceMountedViaNfs(" + pl(d + "/mnt/x:y") + ")", "RETVAL=0 error_string= mounted=0"},
    };
    // The whole-disk name c1t0d0s2 is mapped to the mounted slice c1t0d0s6, which leads to /mnt/a.
    // The name c1t0d0 has no mapping and no line of its own, and so answers 7.
    for (const Case& c : cases)
        EXPECT_EQ(run(d, "MntTest::os()->" + c.call, "",
                      "$MntTest::slices{'/dev/dsk/c1t0d0s2'} = '/dev/dsk/c1t0d0s6';"),
                  c.answer + " | ")
            << c.call;

    std::filesystem::remove(d + "/mnttab");
    // With the table missing, "mounted" is 0 just as for a local file system. Only RETVAL tells
    // the two apart, so a caller has to look at it before using the answer.
    EXPECT_EQ(run(d, "MntTest::os()->isDeviceMountedViaNfs('/mnt/nfs')"),
              "RETVAL=6 error_string=Could not open mount table. mounted=0 | ");
}

TEST(MountedFileSystems, RemoteMountsFromTheMountListing) {
    // The trailing blank belongs to the command. The fake looks up replies by the exact text, so
    // any difference would be answered as an unexpected command. In a line "/mnt/nfs on
    // filer:/vol/v ..." the third word is the resource and the first is the mount point that gets
    // printed.
    const std::string command = "mount |awk '$3 ~ /[:alnum:]*:/ {print $1}' ";
    EXPECT_EQ(eval("local *Crbl::Assistant::execute = \\&MntTest::fake; local @MntTest::commands;"
                   " local %MntTest::replies = (" +
                   pl(command) +
                   " => [901, 'mount: no']); MntTest::dump(MntTest::os()->getAllMounts) . ' | ' "
                   ". join('|', @MntTest::commands)"),
              "RETVAL=901 error_string=mount: no | " + command);

    // The awk program itself, on the mount listing's own format.
    TempDir dir;
    // Only mount is replaced; the shell and awk are the host's own. The here-document's end word
    // is quoted, so the shell prints the listing as it stands. Two of the four lines have a remote
    // resource, and their mount points come back as a list in the listing's order.
    writeFile(dir.path + "/mount",
              "#!/bin/sh\ncat <<'EOF'\n"
              "/ on /dev/dsk/c0t0d0s0 read/write/setuid/devices/logging/dev=1d80008 on Mon Jan  "
              "1 00:00:00 2024\n"
              "/mnt/nfs on filer:/vol/v remote/read/write/setuid/xattr/dev=5a00001 on Mon Jan  1 "
              "00:00:00 2024\n"
              "/mnt/a on /dev/dsk/c1t0d0s6 read/write/setuid/dev=1d80040 on Mon Jan  1 00:00:00 "
              "2024\n"
              "/mnt/nfs4 on filer:/vol/w remote/read/write/dev=5a00002 on Mon Jan  1 00:00:00 "
              "2024\nEOF\n",
              0755);
    EXPECT_EQ(eval("local $ENV{PATH} = " + pl(dir.path + ":") +
                   " . $ENV{PATH}; MntTest::dump(MntTest::os()->getAllMounts)"),
              "RETVAL=0 error_string= mntPoint=[/mnt/nfs,/mnt/nfs4]");
}

// Each case states the exact command line twice, once as the key of its reply and once in the
// expected text. If the assistant built another line, the fake would answer 901 and the recorded
// list would show the difference.
TEST(MountedFileSystems, MountAndUnmountCommandLines) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string mp = d + "/mnt/a";
    // The mount point as the shell gets it. The directory's name has no single quote in it, so
    // plain quotes are enough here.
    const std::string q = "'" + mp + "'";
    // The assistant translates some failures: a failed mount becomes 7, a failed umount 12 and a
    // failed pwd 3, while fsck hands on the command's own 901. An unmount first asks pwd, then
    // looks into the mount table, and runs umount only if the mount point is listed; each early
    // answer shows in how few commands were recorded.
    struct Case {
        const char* what;
        std::string call, replies, answer;
    } cases[] = {
        {"options with their own -o are not passed",
         "mountFileSystem(" + pl(mp) + ", '/dev/dsk/c1t0d0s0', 'ufs', '-o ro', 0)",
         pl("mount -F 'ufs' '/dev/dsk/c1t0d0s0' " + q) + " => [0, '']",
         "RETVAL=0 error_string= | mount -F 'ufs' '/dev/dsk/c1t0d0s0' " + q},
        {"plain options follow -o, each word quoted",
         "mountFileSystem(" + pl(mp + "/") + ", '/dev/dsk/c1t0d0s0', 'ufs', 'ro', 0)",
         pl("mount -F 'ufs' -o 'ro' '/dev/dsk/c1t0d0s0' " + q) + " => [0, '']",
         "RETVAL=0 error_string= | mount -F 'ufs' -o 'ro' '/dev/dsk/c1t0d0s0' " + q},
        {"the cluster file system's options are left out; VxFS is vxfs",
         "mountFileSystem(" + pl(mp) + ", '/dev/vx/dsk/dg/v', 'VxFS', 'cluster,crw,ro', 0)",
         pl("mount -F 'vxfs' -o 'ro' '/dev/vx/dsk/dg/v' " + q) + " => [0, '']",
         "RETVAL=0 error_string= | mount -F 'vxfs' -o 'ro' '/dev/vx/dsk/dg/v' " + q},
        {"nothing remains of the options: no -o",
         "mountFileSystem(" + pl(mp) + ", '/dev/dsk/c1t0d0s2', 'ufs', 'cluster', 0)",
         pl("mount -F 'ufs' '/dev/dsk/c1t0d0s0' " + q) + " => [0, '']",
         "RETVAL=0 error_string= | mount -F 'ufs' '/dev/dsk/c1t0d0s0' " + q},
        {"a failed mount answers with mount's output",
         "mountFileSystem(" + pl(mp) + ", '/dev/dsk/c1t0d0s0', 'ufs', '', 0)",
         pl("mount -F 'ufs' '/dev/dsk/c1t0d0s0' " + q) + " => [901, 'mount: no such device\n']",
         "RETVAL=7 error_string=mount: no such device\n | mount -F 'ufs' '/dev/dsk/c1t0d0s0' " + q},
        {"fsck with its options as words", "fsck('/dev/rdsk/c1t0d0s2', 'VxFS', '-o  full')",
         pl("fsck -y -F 'vxfs' '-o' 'full' '/dev/rdsk/c1t0d0s0'") + " => [901, 'bad']",
         "RETVAL=901 error_string=bad | fsck -y -F 'vxfs' '-o' 'full' '/dev/rdsk/c1t0d0s0'"},
        {"fsck without options", "fsck('/dev/rdsk/c1t0d0s3', 'ufs', '')",
         pl("fsck -y -F 'ufs' '/dev/rdsk/c1t0d0s3'") + " => [0, 'ok']",
         "RETVAL=0 error_string=ok | fsck -y -F 'ufs' '/dev/rdsk/c1t0d0s3'"},
        {"a busy file system stays mounted: 12 and umount's own words",
         "unmountFileSystem(" + pl(mp) + ", '', 0)",
         "pwd => [0, \"/\\n\"], " + pl("umount " + q + " 2>&1") + " => [901, \"umount: " + mp +
             " busy\\n\"]",
         "RETVAL=12 error_string=umount: " + mp + " busy\n | pwd|umount " + q + " 2>&1"},
        {"unmounted", "unmountFileSystem(" + pl(mp) + ", '', 0)",
         "pwd => [0, \"/\\n\"], " + pl("umount " + q + " 2>&1") + " => [0, '']",
         "RETVAL=0 error_string= | pwd|umount " + q + " 2>&1"},
        {"the process's own directory is busy without asking umount",
         "unmountFileSystem(" + pl(mp) + ", '', 0)", "pwd => [0, " + pl(mp + "\n") + "]",
         "RETVAL=12 error_string=cd out of the Mount Point and try command once again | pwd"},
        {"a mount point that is not mounted: nothing to do",
         "unmountFileSystem(" + pl(d + "/mnt/b") + ", '', 0)", "pwd => [0, \"/\\n\"]",
         "RETVAL=0 error_string= | pwd"},
        {"a lock of the cluster service is lifted by the unmount",
         "unmountFileSystem(" + pl(d + "/mnt/v") + ", '', 0)",
         "pwd => [0, \"/\\n\"], " + pl("umount -o mntunlock=VCS '" + d + "/mnt/v' 2>&1") +
             " => [0, '']",
         "RETVAL=0 error_string= | pwd|umount -o mntunlock=VCS '" + d + "/mnt/v' 2>&1"},
        {"pwd fails", "unmountFileSystem(" + pl(mp) + ", '', 0)", "pwd => [901, 'no pwd']",
         "RETVAL=3 error_string=no pwd | pwd"},
        {"a line end in the mount point: nothing is run",
         "unmountFileSystem(" + pl(mp + "\n") + ", '', 0)", "",
         "RETVAL=260 error_string=Invalid mount point \"" + mp +
             "\n\": it holds a control character | "},
    };
    // Only the unmount cases read this table. /mnt/b is not in it, so nothing has to be done for
    // that one. The mntlock=VCS among the options of /mnt/v is what turns its command into "umount
    // -o mntunlock=VCS".
    writeFile(d + "/mnttab", "/dev/dsk/c1t0d0s0\t" + mp + "\tufs\trw,dev=1\t1\n" +
                                 "/dev/vx/dsk/dg/v\t" + d +
                                 "/mnt/v\tvxfs\trw,mntlock=VCS,dev=2\t1\n");
    for (const Case& c : cases)
        EXPECT_EQ(run(d, "MntTest::os()->" + c.call, c.replies,
                      "$MntTest::slices{'/dev/dsk/c1t0d0s2'} = '/dev/dsk/c1t0d0s0'; "
                      "$MntTest::slices{'/dev/rdsk/c1t0d0s2'} = '/dev/rdsk/c1t0d0s0';"),
                  c.answer)
            << c.what;

    // A mount table that cannot be read leaves the decision to umount.
    std::filesystem::remove(d + "/mnttab");
    EXPECT_EQ(run(d, "MntTest::os()->unmountFileSystem(" + pl(mp) + ", '', 0)",
                  "pwd => [0, \"/\\n\"], " + pl("umount " + q + " 2>&1") + " => [901, 'busy']"),
              "RETVAL=12 error_string=busy | pwd|umount " + q + " 2>&1");
}

TEST(MountedFileSystems, HostileMountPointsReachEveryCommandAsOneWord) {
    TempDir dir;
    const std::string& d = dir.path;
    // This file appears only if a shell ran a part of a name as a command; the last check of the
    // test looks for it.
    const std::string owned = d + "/owned";
    const std::string log = d + "/log";
    for (const char* name : {"mount", "umount", "fsck"}) standIn(d, name, log);
    const std::string names[] = {
        "my data",
        "it's",
        "$(touch " + owned + ")",
        "a;touch " + owned,
        "`touch " + owned + "`",
        "*",
        "a\"b\\c",
        "-o",
    };
    std::string mnttab;
    // Every name must be listed as mounted, or the unmount would answer success without calling
    // umount and its line would be missing from the log.
    for (const std::string& n : names)
        mnttab += "/dev/dsk/c1t0d0s0\t" + d + "/mnt/" + n + "\tufs\trw,dev=1\t1\n";
    writeFile(d + "/mnttab", mnttab);
    // Execute stays the real one. The slice lookup is still replaced, as the devices do not exist;
    // with no mapping given, each device is used unchanged.
    const std::string host =
        "local $ENV{PATH} = " + pl(d + ":") +
        " . $ENV{PATH}; local $Crbl::OsAssistant::MountTableFile = " + pl(d + "/mnttab") +
        "; local *Crbl::SolarisOsAssistant::_get_mntdev_for_raw_fs = \\&MntTest::slice; ";
    for (const std::string& n : names) {
        std::string mp = d + "/mnt/" + n;
        std::filesystem::remove(log);
        EXPECT_EQ(eval(host + "MntTest::dump(MntTest::os()->mountFileSystem(" + pl(mp) +
                       ", '/dev/dsk/c1t0d0s0', 'ufs', " + pl("ro, " + n) + ", 0))"),
                  "RETVAL=0 error_string=")
            << n;
        EXPECT_EQ(
            eval(host + "MntTest::dump(MntTest::os()->unmountFileSystem(" + pl(mp) + ", '', 0))"),
            "RETVAL=0 error_string=")
            << n;
        EXPECT_EQ(eval(host + "MntTest::dump(MntTest::os()->fsck(" + pl("/dev/rdsk/" + n) +
                       ", 'ufs', " + pl("-o " + n) + "))"),
                  "RETVAL=0 error_string=")
            << n;
        // Option lists split at blanks only; options that hold their own "-o" are not passed.
        std::string optionWords;
        // Splits the name at blanks as the assistant splits option lists: "my data" becomes
        // "[my][data]". The quotes and other special characters stay inside their words.
        std::istringstream words(n);
        for (std::string w; words >> w;) optionWords += "[" + w + "]";
        // For "my data" the options are "ro, my data" and reach mount as "[-o][ro,][my][data]".
        // For the name "-o" they are "ro, -o", a text with its own -o, so mount gets no options at
        // all.
        std::string mountOptions = n == "-o" ? "" : "[-o][ro,]" + optionWords;
        // One line from each of mount, umount and fsck, in that order. The mount point is a single
        // bracketed word in the first two, however many blanks it holds, and so is the raw device
        // in the last.
        EXPECT_EQ(readFile(log), "mount[-F][ufs]" + mountOptions + "[/dev/dsk/c1t0d0s0][" + mp +
                                     "]\numount[" + mp + "]\nfsck[-y][-F][ufs][-o]" + optionWords +
                                     "[/dev/rdsk/" + n + "]\n")
            << n;
    }
    EXPECT_FALSE(exists(owned));
}

// The last argument 1 asks for the operation on all nodes. Table changes then go to the remote
// edit function, and lookups first ask whether the nodes agree: if they differ the local table is
// not used, if they agree it gives the answer.
TEST(MountTableOnAllNodes, SharedOperationsGoThroughTheClusterFunctions) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string mp = d + "/mnt/c";
    // Perl's hash order is not fixed, and the expected texts have n1 before n2. The assistant
    // therefore has to put the nodes in order before it uses them.
    const std::string nodes = "local %Crbl::SolarisOsAssistant::ClusterNodes = (n1 => 1, n2 => 1);";
    // In the recorded edits, mode 0 comes with the text to add and mode 1 with the pattern of the
    // lines to remove. For a cluster mount "/dev/vx/dsk/dg1//vol1" is split into the group dg1 and
    // the volume vol1, the doubled slash counting as one. A registration that is already there, or
    // already gone on unmounting, is taken as success, so both operations can be repeated.
    struct Case {
        const char* what;
        std::string call, setup, replies, answer;
    } cases[] = {
        {"a new entry: not mounted at boot, options kept",
         "createMountEntry(" + pl(mp) + ", '/dev/vx/dsk/dg/v', 'vxfs', 'cluster,crw', '', 1)", "",
         "",
         "RETVAL=0 error_string= | edit " + d + "/vfstab [n1,n2] 0 " + kMarker +
             "/dev/vx/dsk/dg/v\t/dev/vx/rdsk/dg/v\t" + mp + "\tvxfs\t-\tno\tcluster,crw\n"},
        {"a failed edit is answered as it is",
         "createMountEntry(" + pl(mp) + ", 'h:/v', 'nfs', '', '', 1)",
         "$MntTest::edit_answer = {RETVAL => 69, error_string => 'node n2 refused'};", "",
         "RETVAL=69 error_string=node n2 refused | edit " + d + "/vfstab [n1,n2] 0 " + kMarker +
             "h:/v\t-\t" + mp + "\tnfs\t-\tno\t-\n"},
        {"removal by device: the device as plain text in the pattern",
         "destroyMountEntry('', '/dev/vx/dsk/dg.1/v+1', 1)", "", "",
         "RETVAL=0 error_string= | edit " + d +
             "/vfstab [n1,n2] 1 ^\\s*\\/dev\\/vx\\/dsk\\/dg\\.1\\/v\\+1\\s.*\\n"},
        {"removal by mount point", "destroyMountEntryByMountPoint('/mnt/a.b', 1)", "", "",
         "RETVAL=0 error_string= | edit " + d +
             "/vfstab [n1,n2] 1 [^#]\\S+\\s+\\S+\\s+\\/mnt\\/a\\.b\\s.*\\n"},
        {"mounted device differs between nodes", "getFileSystemDevice(" + pl(mp) + ", 1)",
         "$MntTest::nodes_differ = 1;", "",
         "RETVAL=6 error_string=File system attributes in /etc/mnttab is not same across "
         "cluster specialPath= | uniform /usr/bin/cat " +
             d + "/mnttab [n1,n2] ^\\S+\\s+MPQ\\s+"},
        {"mount options differ", "getFileSystemMountOptions(" + pl(mp) + ", 1)",
         "$MntTest::nodes_differ = 1;", "",
         "RETVAL=69 error_string=File system attributes in /etc/mnttab is not same across "
         "cluster fsType= mountOptions= | uniform /usr/bin/cat " +
             d + "/mnttab [n1,n2] ^\\S+\\s+MPQ\\s+\\S+\\s+\\S+dev="},
        {"mount point of a device differs", "getMountPoint('/dev/vx/dsk/dg/v', 1)",
         "$MntTest::nodes_differ = 1;", "",
         "RETVAL=7 error_string=Device attributes in /etc/mnttab is not same across cluster "
         "mount_point= | uniform /usr/bin/cat " +
             d + "/mnttab [n1,n2] ^\\/dev\\/vx\\/dsk\\/dg\\/v\\s+\\S+"},
        {"persistent device differs", "getFileSystemMountEntryDevice(" + pl(mp) + ", 1)",
         "$MntTest::nodes_differ = 1;", "",
         "RETVAL=69 error_string=File system attributes in /etc/vfstab is not same across "
         "cluster isPersistent=0 specialPath= | uniform /usr/bin/cat " +
             d + "/vfstab [n1,n2] ^[^#]\\S+\\s+\\S+\\s+MPQ\\s+"},
        {"persistent mount point differs", "getMountEntryPoint('/dev/vx/dsk/dg/v', 1)",
         "$MntTest::nodes_differ = 1;", "",
         "RETVAL=6 error_string=File system device name in /etc/vfstab is not same across "
         "cluster mount_point= | uniform /usr/bin/cat " +
             d + "/vfstab [n1,n2] ^\\/dev\\/vx\\/dsk\\/dg\\/v\\s+\\S+\\s+\\S+"},
        {"the same on all nodes: the local table answers",
         "getMountEntryPoint('/dev/vx/dsk/dg/v', 1)", "", "",
         "RETVAL=6 error_string= mount_point= | uniform /usr/bin/cat " + d +
             "/vfstab [n1,n2] ^\\/dev\\/vx\\/dsk\\/dg\\/v\\s+\\S+\\s+\\S+"},
        {"a cluster mount: registered once, mounted on each node, checked",
         "mountFileSystem(" + pl(mp) + ", '/dev/vx/dsk/dg1//vol1', 'vxfs', 'ro', 1)", "",
         pl("/opt/VRTS/bin/cfsmntadm add 'dg1' 'vol1' '" + mp + "' all=rw") +
             " => [901, 'Mount Point is already registered with the cluster configuration']",
         "RETVAL=0 error_string= | /opt/VRTS/bin/cfsmntadm add 'dg1' 'vol1' '" + mp +
             "' all=rw|remote n1 0 root: /opt/VRTS/bin/cfsmount '" + mp +
             "'|remote n2 0 root: /opt/VRTS/bin/cfsmount '" + mp +
             "'|uniform /usr/sbin/mount [n1,n2] ^MPQ\\s+"},
        {"a cluster mount that differs afterwards answers the last node's text",
         "mountFileSystem(" + pl(mp) + ", 'dg1/vol1', 'vxfs', '', 1)",
         "$MntTest::nodes_differ = 1;",
         pl("/opt/VRTS/bin/cfsmntadm add 'dg1' 'vol1' '" + mp + "' all=rw") + " => [0, '']",
         "RETVAL=7 error_string=ran on n2 | /opt/VRTS/bin/cfsmntadm add 'dg1' 'vol1' '" + mp +
             "' all=rw|remote n1 0 root: /opt/VRTS/bin/cfsmount '" + mp +
             "'|remote n2 0 root: /opt/VRTS/bin/cfsmount '" + mp +
             "'|uniform /usr/sbin/mount [n1,n2] ^MPQ\\s+"},
        {"a device without disk group", "mountFileSystem(" + pl(mp) + ", 'vol1', 'vxfs', '', 1)",
         "", "", "RETVAL=7 error_string=Device name vol1 invalid | "},
        {"a cluster unmount: only the removal from the configuration decides",
         "unmountFileSystem(" + pl(mp) + ", '', 1)", "",
         "pwd => [0, \"/\\n\"], " + pl("/opt/VRTS/bin/cfsumount '" + mp + "'") +
             " => [901, 'failed'], " + pl("/opt/VRTS/bin/cfsmntadm delete '" + mp + "'") +
             " => [901, 'Mount Point not present in cluster-configuration']",
         "RETVAL=0 error_string= | pwd|/opt/VRTS/bin/cfsumount '" + mp +
             "'|/opt/VRTS/bin/cfsmntadm delete '" + mp + "'"},
        {"a cluster unmount that fails is busy", "unmountFileSystem(" + pl(mp) + ", '', 1)", "",
         "pwd => [0, \"/\\n\"], " + pl("/opt/VRTS/bin/cfsumount '" + mp + "'") + " => [0, ''], " +
             pl("/opt/VRTS/bin/cfsmntadm delete '" + mp + "'") + " => [901, 'in use']",
         "RETVAL=12 error_string=in use | pwd|/opt/VRTS/bin/cfsumount '" + mp +
             "'|/opt/VRTS/bin/cfsmntadm delete '" + mp + "'"},
    };
    // The mount point as it stands in the patterns: every character that is special there
    // with a backslash.
    std::string quoted;
    // Gives the form Perl's quotemeta gives such a path: "/mnt/c" becomes "\/mnt\/c". Letters,
    // digits and "_" stay as they are; the "-" in the directory's name gets a backslash too.
    for (char ch : mp) {
        // The cast is needed because isalnum is defined only for values of unsigned char and EOF,
        // and a plain char can be negative.
        if (!isalnum(static_cast<unsigned char>(ch)) && ch != '_') quoted += '\\';
        quoted += ch;
    }
    // Taken by reference and not const, since the placeholders in the expected answers are filled
    // in here, once the directory's name is known.
    for (Case& c : cases) {
        for (size_t at; (at = c.answer.find("MPQ")) != std::string::npos;)
            c.answer.replace(at, 3, quoted);
        // The node list comes first in the setup, so that each case runs with the same two nodes
        // and its own text can add to that.
        EXPECT_EQ(run(d, "MntTest::os()->" + c.call, c.replies, nodes + c.setup), c.answer)
            << c.what;
    }
}

// ---------- ufs flavour: freeze, thaw, make ----------

namespace {

// Perl text for a freeze or thaw in dir at second 1700000000, the watchdog only recorded.
std::string ufsIn(const std::string& dir, const std::string& replies) {
    // The fixed second makes the script's name predictable. The replaced starter writes "start"
    // and the script's path into the same list as the commands, so its place after lock and flush
    // can be checked, and no process is left running. The hash thawScripts is not made local here:
    // what a freeze enters there outlives the eval, and the tests empty it themselves.
    return "local *Crbl::Assistant::execute = \\&MntTest::fake; local @MntTest::commands; "
           "local %MntTest::replies = (" +
           replies + "); local $Crbl::UfsFsAssistant::TmpDir = " + pl(dir) +
           "; local *Crbl::UfsFsAssistant::_now = sub { 1700000000 }; "
           "local *Crbl::UfsFsAssistant::_startWatchdog = sub { push @MntTest::commands, "
           "\"start $_[1]\" }; ";
}

// Does for the ufs assistant what run does for the OS assistant, with the same form of answer.
std::string ufsRun(const std::string& dir, const std::string& call, const std::string& replies) {
    return eval(ufsIn(dir, replies) + "my $rh = MntTest::ufs()->" + call +
                "; MntTest::dump($rh) . ' | ' . join('|', @MntTest::commands)");
}

// Ends with a blank, as the quoted mount point is appended directly to it.
const std::string kLock = "lockfs -w -c 'Locked by kelvane.' ";

}  // namespace

// The order to keep is script, lock, flush, watchdog. The cookie of a successful freeze is the
// mount point itself, and the script left behind unlocks the file system if nobody thaws it in
// time.
TEST(UfsFreeze, LocksFlushesAndLeavesAWatchdog) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string ok = "[0, '']";
    // Each "/" of the mount point becomes "_" in the script's name: "/mnt/db" gives "kvx_mnt_db"
    // and "/" just "kvx_". In the commands a single quote closes the quoted word, is added escaped
    // and opens it again, so "it's" becomes 'it'\''s'. A negative time-out such as -5 is written
    // as a sleep of 0.
    struct Case {
        std::string pathname, quoted, script;
        std::string timeout, sleep;
    } cases[] = {
        {"/mnt/db", "'/mnt/db'", "kvx_mnt_db-1700000000.sh", "30", "30"},
        {"/", "'/'", "kvx_-1700000000.sh", "0", "0"},
        {"/mnt/it's here", "'/mnt/it'\\''s here'", "kvx_mnt_it's here-1700000000.sh", "-5", "0"},
    };
    for (const Case& c : cases) {
        std::string replies =
            pl(kLock + c.quoted) + " => " + ok + ", " + pl("lockfs -f " + c.quoted) + " => " + ok;
        std::string script = d + "/" + c.script;
        EXPECT_EQ(ufsRun(d, "freezeFileSystem(" + pl(c.pathname) + ", " + c.timeout + ")", replies),
                  "RETVAL=0 error_string= freeze_cookie=" + c.pathname + " | " + kLock + c.quoted +
                      "|lockfs -f " + c.quoted + "|start " + script)
            << c.pathname;
        // The script quotes the mount point in the same way as the commands do, since a shell
        // reads it later.
        EXPECT_EQ(readFile(script), "sleep " + c.sleep + "\nlockfs -u " + c.quoted + "\n");
        struct stat st;
        ASSERT_EQ(stat(script.c_str(), &st), 0);
        // No execute permission is needed, because the script is given to /bin/sh as an argument.
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        // This entry is how a later thaw in the same process finds the script, and through it the
        // watchdog.
        EXPECT_EQ(eval("$Crbl::UfsFsAssistant::thawScripts{" + pl(c.pathname) + "}"), script);
        std::filesystem::remove(script);
    }
    // The hash lives as long as the interpreter, so entries for these directories have to go
    // before the next test looks at it.
    eval("%Crbl::UfsFsAssistant::thawScripts = (); 1");

    // The script itself, run by the shell: the unlock gets the mount point as one word.
    const std::string hostile = "/mnt/$(touch " + d + "/owned) `id` x;y";
    // The second replacement of execute overrides the recorder, so that every command succeeds
    // without a reply for each being written out. The time-out 0 lets the script run through
    // without a wait.
    eval(ufsIn(d, "") +
         "local *Crbl::Assistant::execute = sub { {RETVAL => 0, error_string => ''} }; "
         "MntTest::ufs()->freezeFileSystem(" +
         pl(hostile) + ", 0)");
    const std::string log = d + "/log";
    standIn(d, "lockfs", log);
    // Only slashes are replaced, so the file's name keeps the blanks, the dollar sign and the
    // backquotes of the mount point. The path of the private directory inside it is flattened as
    // well.
    std::string flat = hostile;
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::string script = d + "/kvx" + flat + "-1700000000.sh";
    ASSERT_TRUE(exists(script)) << listing(d);
    EXPECT_EQ(eval("local $ENV{PATH} = " + pl(d + ":") + " . $ENV{PATH}; system('/bin/sh', " +
                   pl(script) + ")"),
              "0");
    EXPECT_EQ(readFile(log), "lockfs[-u][" + hostile + "]\n");
    EXPECT_FALSE(exists(d + "/owned"));
    eval("%Crbl::UfsFsAssistant::thawScripts = (); 1");
}

// The first two candidate names are taken, one by a file and one by a symbolic link, so the freeze
// moves on to the suffix "-2". It must not stop with an error, as the name is only a matter of
// chance.
TEST(UfsFreeze, WatchdogScriptIsNeverWrittenIntoAnExistingName) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string base = d + "/kvx_mnt_db-1700000000";
    writeFile(base + ".sh", "someone else's\n");
    // The link's target does not exist. Opening the name for writing in the usual way would follow
    // the link and create the target, which the check for "victim" below would reveal.
    std::filesystem::create_symlink(d + "/victim", base + "-1.sh");
    std::string replies =
        pl(kLock + "'/mnt/db'") + " => [0, ''], " + pl("lockfs -f '/mnt/db'") + " => [0, '']";
    EXPECT_EQ(ufsRun(d, "freezeFileSystem('/mnt/db', 60)", replies),
              "RETVAL=0 error_string= freeze_cookie=/mnt/db | " + kLock +
                  "'/mnt/db'|lockfs -f '/mnt/db'|start " + base + "-2.sh");
    EXPECT_EQ(readFile(base + ".sh"), "someone else's\n");
    EXPECT_FALSE(exists(d + "/victim"));
    EXPECT_EQ(readFile(base + "-2.sh"), "sleep 60\nlockfs -u '/mnt/db'\n");
    eval("%Crbl::UfsFsAssistant::thawScripts = (); 1");
}

// The script is written before the lock is tried, so a file system is not locked without a way to
// release it. If the lock or the flush fails, an unlock follows at once and the answer keeps the
// first error, even if that unlock fails too.
TEST(UfsFreeze, FailuresBeforeAndAfterTheLock) {
    TempDir dir;
    const std::string& d = dir.path;
    struct Case {
        const char* what;
        std::string tmp, replies, answer;
        bool scriptStays;
    } cases[] = {
        // No watchdog, no lock: nothing is run at all.
        {"the watchdog cannot be written", d + "/missing", "",
         "RETVAL=22 error_string=Could not freeze /mnt/db: could not write the watchdog script " +
             d + "/missing/kvx_mnt_db-1700000000.sh: No such file or directory | ",
         false},
        {"the lock fails: unlocked again, no watchdog", d,
         pl(kLock + "'/mnt/db'") + " => [901, 'lockfs: /mnt/db: Device busy\n'], " +
             pl("lockfs -u '/mnt/db'") + " => [0, '']",
         "RETVAL=22 error_string=Could not lock /mnt/db: lockfs: /mnt/db: Device busy\n | " +
             kLock + "'/mnt/db'|lockfs -u '/mnt/db'",
         true},
        {"the flush fails: unlocked again, no watchdog", d,
         pl(kLock + "'/mnt/db'") + " => [0, ''], " + pl("lockfs -f '/mnt/db'") +
             " => [901, 'lockfs: I/O error\n'], " + pl("lockfs -u '/mnt/db'") + " => [901, 'x']",
         "RETVAL=22 error_string=Could not freeze /mnt/db: lockfs: I/O error\n | " + kLock +
             "'/mnt/db'|lockfs -f '/mnt/db'|lockfs -u '/mnt/db'",
         true},
    };
    for (const Case& c : cases) {
        // An entry left by the case before would otherwise be carried into this one.
        eval("%Crbl::UfsFsAssistant::thawScripts = (); 1");
        // TmpDir is set a second time after ufsIn, and the later value counts. The first case
        // points it to a directory that does not exist, so the script cannot be written.
        EXPECT_EQ(eval(ufsIn(d, c.replies) + "local $Crbl::UfsFsAssistant::TmpDir = " + pl(c.tmp) +
                       "; my $rh = MntTest::ufs()->freezeFileSystem('/mnt/db', 30); "
                       "MntTest::dump($rh) . ' | ' . join('|', @MntTest::commands)"),
                  c.answer)
            << c.what;
        // The script has been written by the time the lock or flush fails and stays on disk,
        // though no "start" was recorded for it. Only the missing directory leaves none.
        EXPECT_EQ(exists(d + "/kvx_mnt_db-1700000000.sh"), c.scriptStays) << c.what;
        // Frees the name for the next case, which would otherwise get the suffix "-1" and not
        // match the path looked for.
        std::filesystem::remove(d + "/kvx_mnt_db-1700000000.sh");
    }
    // Mount points that lockfs would take for options.
    EXPECT_EQ(ufsRun(d, "freezeFileSystem('-u', 30)", ""),
              "RETVAL=260 error_string=Invalid mount point \"-u\" | ");
    // An empty mount point is refused in the same way, before a script is written or a command
    // run.
    EXPECT_EQ(ufsRun(d, "freezeFileSystem('', 30)", ""),
              "RETVAL=260 error_string=Invalid mount point \"\" | ");
    eval("%Crbl::UfsFsAssistant::thawScripts = (); 1");
}

// Thawing unlocks first and looks for the watchdog afterwards, so the file system is released
// without waiting for that search. The script and its entry are gone afterwards whether or not the
// unlock succeeded.
TEST(UfsThaw, UnlocksAndStopsTheWatchdog) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string script = d + "/kvx_mnt_db-1700000000.sh";
    // In this listing 4242 is the shell that runs the script and 4243 its sleep. 5555 runs the
    // script of /mnt/dbx, whose name begins alike, and must be left alone. The expected "pkill -9
    // -P 4242" hits the children of the shell, not the shell itself, which then goes on to its
    // unlock.
    const std::string ps =
        "     UID   PID  PPID   C    STIME TTY         TIME CMD\n"
        "    root  4242     1   0 10:00:00 ?           0:00 /bin/sh " +
        script +
        "\n    root  4243  4242   0 10:00:00 ?           0:00 sleep 30\n"
        "    root  5555     1   0 10:00:00 ?           0:00 /bin/sh " +
        d + "/kvx_mnt_dbx-1700000000.sh\n";
    struct Case {
        const char* what;
        bool frozen;
        std::string unlock, answer;
    } cases[] = {
        {"no freeze in this process: only the unlock", false, "[0, '']",
         "RETVAL=0 error_string= | lockfs -u '/mnt/db'"},
        {"after a freeze", true, "[0, '']",
         "RETVAL=0 error_string= | lockfs -u '/mnt/db'|ps -ef|pkill -9 -P 4242"},
        {"an unlock that fails still stops the watchdog", true, "[901, 'lockfs: not locked\n']",
         "RETVAL=40 error_string=Could not unfreeze /mnt/db. Please unfreeze it manually using "
         "'lockfs': lockfs: not locked\n | lockfs -u '/mnt/db'|ps -ef|pkill -9 -P 4242"},
    };
    for (const Case& c : cases) {
        std::string setup = "%Crbl::UfsFsAssistant::thawScripts = (); ";
        if (c.frozen) {
            // Puts in place by hand what a freeze leaves behind, the script and its entry, so that
            // the case does not depend on the freeze.
            writeFile(script, "sleep 30\n", 0600);
            setup += "$Crbl::UfsFsAssistant::thawScripts{'/mnt/db'} = " + pl(script) + "; ";
        }
        // The suffix " entry kept" appears only if the thaw left its entry in the hash; the
        // comparison would then fail.
        EXPECT_EQ(eval(ufsIn(d, "\"lockfs -u '/mnt/db'\" => " + c.unlock + ", 'ps -ef' => [0, " +
                                    pl(ps) + "], 'pkill -9 -P 4242' => [0, '']") +
                       setup +
                       "my $rh = MntTest::ufs()->thawFileSystem('/mnt/db', '/mnt/db'); "
                       "MntTest::dump($rh) . ' | ' . join('|', @MntTest::commands) . "
                       "(exists $Crbl::UfsFsAssistant::thawScripts{'/mnt/db'} ? ' entry kept' : "
                       "'')"),
                  c.answer)
            << c.what;
        EXPECT_FALSE(exists(script)) << c.what;
    }
}

namespace {

// A real freeze of dir/fs for the given seconds, lockfs a stand-in that logs to dir/log: the
// mount point, the Perl text that puts the stand-in first (host) and the watchdog's script.
struct RealFreeze {
    std::string mp, host, script;
};
RealFreeze freezeForReal(const std::string& d, int seconds) {
    standIn(d, "lockfs", d + "/log");
    std::filesystem::create_directories(d + "/fs");
    RealFreeze f;
    f.mp = d + "/fs";
    f.host = "local $ENV{PATH} = " + pl(d + ":") +
             " . $ENV{PATH}; local $Crbl::UfsFsAssistant::TmpDir = " + pl(d) + "; ";
    EXPECT_EQ(eval(f.host + "MntTest::dump(MntTest::ufs()->freezeFileSystem(" + pl(f.mp) + ", " +
                   std::to_string(seconds) + "))"),
              "RETVAL=0 error_string= freeze_cookie=" + f.mp);
    // The clock is not fixed in this case, so the script's name cannot be worked out in advance
    // and is read from the hash.
    f.script = eval("$Crbl::UfsFsAssistant::thawScripts{" + pl(f.mp) + "}");
    return f;
}

}  // namespace

TEST(UfsThaw, RealWatchdogUnlocksAtOnceWhenThawed) {
    TempDir dir;
    const std::string& d = dir.path;
    const std::string log = d + "/log";
    // 120 seconds is far longer than the test should take, so an unlock by the watchdog within the
    // wait can only come from the thaw. The other real freeze uses 121, which keeps the two sleeps
    // apart when processes are searched by command line.
    const auto [mp, host, script] = freezeForReal(d, 120);
    ASSERT_TRUE(exists(script));
    // Waits (bounded) for the watchdog's sleep to have started, then thaws.
    const std::string sleeping = "pgrep -fx 'sleep 120' >/dev/null";
    EXPECT_TRUE(
        kvtest::WaitUntil([&] { return system(sleeping.c_str()) == 0; }, "the watchdog's sleep"));
    // Thawing ends the sleep, the child of the watchdog's shell. Before the sleep has started
    // there would be no child to end, and the shell would still sleep its full time afterwards;
    // hence the wait above.
    EXPECT_EQ(eval(host + "MntTest::dump(MntTest::ufs()->thawFileSystem(" + pl(mp) + ", ''))"),
              "RETVAL=0 error_string=");
    EXPECT_FALSE(exists(script));
    // The watchdog's own unlock follows at once, not after the time-out.
    std::string expected = "lockfs[-w][-c][Locked by kelvane.][" + mp + "]\nlockfs[-f][" + mp +
                           "]\nlockfs[-u][" + mp + "]\nlockfs[-u][" + mp + "]\n";
    // The result of the wait is not used: if the time runs out, the comparison below fails and
    // prints what the log really holds. Of the four expected lines the first two are the freeze,
    // the third is the thaw's unlock and the fourth the watchdog's.
    kvtest::WaitUntil([&] { return readFile(log) == expected; }, "the watchdog's own unlock");
    EXPECT_EQ(readFile(log), expected);
    // A watchdog left by a failure above must not outlive the test.
    int ignored = system(("pkill -f '" + script + "' 2>/dev/null").c_str());
    (void)ignored;
}

// The programs the assistants start inherit none of the daemon's descriptors: a child daemon
// killed while its file system is frozen must not leave its sockets (its job port, storage
// connections) open in the watchdog's shell and sleep, or its callers hang until the sleep
// ends. The socket here is made without close-on-exec, as the daemon's are.
TEST(UfsFreeze, ProgramsAndTheWatchdogHoldNoDescriptorOfTheDaemon) {
    int socketFd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 3);
    ASSERT_EQ(0, listen(socketFd, 1));
    // The inner quotes make this a Perl string in single quotes, so that "$$" reaches the shell
    // and means the shell's own process and not Perl's. The command succeeds when that shell has
    // no descriptor of this number.
    const std::string gone = "'test ! -e /proc/$$/fd/" + std::to_string(socketFd) + "'";
    for (const char* run : {"execute", "execute_nord", "execute_in_background"}) {
        SCOPED_TRACE(run);
        EXPECT_EQ(eval(std::string("MntTest::os()->") + run + "(" + gone + ")->{RETVAL}"), "0");
    }

    TempDir dir;
    const auto [mp, host, script] = freezeForReal(dir.path, 121);
    // A named copy for the lambda below: clang 14 cannot capture a structured binding.
    const std::string shellScript = script;
    // The watchdog's shell and its sleep: none of their descriptors is the socket (the shell
    // keeps its script open, nothing else).
    const std::string socketLink =
        std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(socketFd)).string();
    // Finds the two processes by their exact arguments, which /proc lists with a zero byte after
    // each. The literal is split because "\0121" would be read as the octal escape \012 and a "1".
    // The length 10 is given, six bytes for "sleep" and four for "121" with their zeros, since the
    // text would otherwise end at the first zero.
    auto watchdog = [&] {
        std::vector<std::string> pids;
        for (const auto& proc : std::filesystem::directory_iterator("/proc")) {
            std::string argv = readFile(proc.path().string() + "/cmdline");
            if (argv == std::string("sleep\0"
                                    "121\0",
                                    10) ||
                argv == "/bin/sh" + std::string(1, '\0') + shellScript + std::string(1, '\0'))
                pids.push_back(proc.path().filename());
        }
        return pids;
    };
    std::vector<std::string> pids;
    // The assignment inside the condition keeps the process numbers of the last look, which the
    // checks below use.
    kvtest::WaitUntil([&] { return (pids = watchdog()).size() >= 2; },
                      "the watchdog's shell and its sleep");
    ASSERT_EQ(pids.size(), 2u);
    for (const std::string& pid : pids) {
        std::vector<std::string> held;
        // A link that cannot be read, because the descriptor has been closed meanwhile, gives an
        // empty path and not an exception, and so does not count as the socket.
        std::error_code gone;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + pid + "/fd"))
            if (std::filesystem::read_symlink(entry.path(), gone).string() == socketLink)
                held.push_back(entry.path().filename());
        // The message is put together only if the check fails, and then held has at least one
        // element, so held[0] exists whenever it is read.
        EXPECT_TRUE(held.empty()) << "process " << pid << " holds the socket as fd " << held[0];
    }
    EXPECT_EQ(eval(host + "MntTest::dump(MntTest::ufs()->thawFileSystem(" + pl(mp) + ", ''))"),
              "RETVAL=0 error_string=");
    // Ends a watchdog that the thaw did not stop, so that it does not run on after its directory
    // is gone. The status is ignored, as usually no such process is left.
    int ignored = system(("pkill -f '" + script + "' 2>/dev/null").c_str());
    (void)ignored;
    close(socketFd);
}

TEST(UfsMake, NewfsAnsweredYes) {
    // The second argument, the options, does not show up in the newfs command: only the device is
    // passed. A failed newfs is answered with its own status and output.
    EXPECT_EQ(eval("local *Crbl::Assistant::execute = \\&MntTest::fake; local @MntTest::commands; "
                   "local %MntTest::replies = (\"echo y | newfs '/dev/rdsk/c1t0d0s0'\" => [901, "
                   "'newfs: bad']); MntTest::dump(MntTest::ufs()->makeFileSystem("
                   "'/dev/rdsk/c1t0d0s0', '-T -b 8192')) . ' | ' . join('|', @MntTest::commands)"),
              "RETVAL=901 error_string=newfs: bad | echo y | newfs '/dev/rdsk/c1t0d0s0'");
    // A device that begins with "-" would be read by newfs as an option, so it is refused. No fake
    // is needed in this eval because the answer comes before any command.
    EXPECT_EQ(eval("MntTest::dump(MntTest::ufs()->makeFileSystem('-N', ''))"),
              "RETVAL=260 error_string=Invalid device \"-N\"");

    // Through the shell: the device is one word and newfs reads the answer.
    TempDir dir;
    writeFile(dir.path + "/newfs", "#!/bin/sh\nprintf '[%s] ' \"$@\"; echo \"answer=$(cat)\"\n",
              0755);
    // The device holds a blank and a command substitution, yet arrives in one pair of brackets, so
    // the shell neither split nor ran it. The text "answer=y" shows that the echoed line reached
    // newfs as its input, and the output is handed back on success as well.
    EXPECT_EQ(eval("local $ENV{PATH} = " + pl(dir.path + ":") +
                   " . $ENV{PATH}; MntTest::dump(MntTest::ufs()->makeFileSystem("
                   "'/dev/rdsk/c1t0d0s0 $(id)', 'x'))"),
              "RETVAL=0 error_string=[/dev/rdsk/c1t0d0s0 $(id)] answer=y\n");
}
