// The Solaris OS assistant's devices, slices and disk labels, and its LUN discovery and
// preparation: what it reads out of the host commands' listings, the keystrokes it gives
// format, where new sd.conf entries go, and that a preparation that fails leaves sd.conf as
// it was. Host commands are answered by a recorder; files live in a private directory that
// the modules' path variables point at.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Perl helpers of these tests, package OsDevTest:
//   dump(hash)   the hash as "key=value" words in key order; lists as [a,b], undef as undef
//   fake(cmd)    stands for execute: records the command line and answers %replies{cmd}
//                ([status, output]), or 901 for a command nobody expected. Two commands are
//                played instead: a "prtvtoc -h" listing of a whole disk prints the file
//                $VtocDir/<disk> (no file: prtvtoc fails), and
//                "format < IN > OUT" notes how it finds its two scratch files in $Scratch
//                and writes $FormatListing to OUT.
//   os()         the flavour object
const char* kHelpers = R"PL(
package OsDevTest;
our (@commands, %replies, $VtocDir, $FormatListing, $Scratch);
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
sub slurp {
    my ($path) = @_;
    open(my $fh, '<', $path) or return undef;
    local $/;
    my $text = <$fh>;
    close($fh);
    return $text;
}
sub fake {
    my ($self, $cmd) = @_;
    push @commands, $cmd;
    if (defined $VtocDir && $cmd =~ m{^prtvtoc -h '/dev/rdsk/(\w+)s2'$}) {
        my $output = slurp("$VtocDir/$1");
        return {RETVAL => 901, error_string => "prtvtoc: /dev/rdsk/$1s2: No such file\n"}
            unless defined $output;
        return {RETVAL => 0, error_string => $output};
    }
    if ($cmd =~ m{^format < '([^']+)' > '([^']+)'$}) {
        my ($in, $out) = ($1, $2);
        my @i = lstat($in);
        my @o = lstat($out);
        $Scratch = sprintf("%s %04o %s | %s %04o %d", $in, $i[2] & 07777,
                           val(slurp($in)) =~ s/\n/\\n/gr, $out, $o[2] & 07777, $o[7]);
        open(my $fh, '>', $out) or die "cannot write $out";
        print $fh $FormatListing;
        close($fh);
        return {RETVAL => 0, error_string => ''};
    }
    my $r = $replies{$cmd};
    return {RETVAL => 901, error_string => "unexpected command: $cmd"} unless $r;
    return {RETVAL => $r->[0], error_string => $r->[1]};
}
sub os { return Crbl::Assistant::Lookup('os', 'solaris', 'test') }
package main;
'defined';
)PL";

std::string os(const std::string& code) {
    static bool defined = false;
    if (!defined) {
        EXPECT_EQ(perlEval(kHelpers), "defined");
        defined = true;
    }
    return perlEval(code);
}

// Runs call (a Perl expression giving a result hash) with host commands answered by replies
// (a Perl list of command => [status, output]) after setup; the answer is the dumped hash,
// " | " and the command lines run, joined by "|".
std::string withReplies(const std::string& replies, const std::string& call,
                        const std::string& setup = "") {
    return os(
        "local *Crbl::Assistant::execute = \\&OsDevTest::fake; local @OsDevTest::commands; "
        "local %OsDevTest::replies = (" +
        replies + "); " + setup + " my $rh = " + call +
        "; OsDevTest::dump($rh) . ' | ' . join('|', @OsDevTest::commands)");
}

// A Perl single-quoted literal of the text.
std::string lit(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/kvP-osdevXXXXXX";
        path = std::filesystem::canonical(mkdtemp(templ)).string();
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

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The names in a directory that begin with prefix, in order.
std::vector<std::string> namesWith(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// An entry of sd.conf as the Emulex driver's form writes it.
std::string lpfc(int target, int lun) {
    return "name=\"sd\" parent=\"lpfc\" target=" + std::to_string(target) +
           " lun=" + std::to_string(lun) + ";\n";
}

// format's disk listing when every disk is labelled.
const char* kFormatListing =
    "Searching for disks...done\n"
    "\n"
    "AVAILABLE DISK SELECTIONS:\n"
    "       0. c0t0d0 <DEFAULT cyl 2085 alt 2 hd 255 sec 63>\n"
    "          /pci@0,0/pci-ide@1f,1/ide@0/cmdk@0,0\n"
    "Specify disk (enter its number): \n";

// A host for the LUN-id operations: sd.conf, the raw device directory, the scratch directory,
// the boot-time marker and a uname that prints the release, all below one directory.
struct LunHost {
    TempDir dir;
    std::string sdConf() const { return dir.path + "/drv/sd.conf"; }
    std::string rdsk() const { return dir.path + "/rdsk"; }
    std::string tmp() const { return dir.path + "/tmp"; }
    std::string marker() const { return dir.path + "/drv/sd.conf.CADMOS.BOOT_TIME"; }

    LunHost(const std::string& sdconf, const std::string& release = "5.10") {
        std::filesystem::create_directories(dir.path + "/drv");
        std::filesystem::create_directories(rdsk());
        std::filesystem::create_directories(tmp());
        writeFile(sdConf(), sdconf);
        setRelease(release);
        writeFile(dir.path + "/uname", "#!/bin/sh\ncat " + dir.path + "/release\n", 0755);
    }
    void setRelease(const std::string& release) {
        writeFile(dir.path + "/release", release + "\n");
    }
    // A disk that opens and reads: an active LUN id.
    void activeDisk(int target, int lun, int controller = 2) {
        writeFile(rdsk() + "/c" + std::to_string(controller) + "t" + std::to_string(target) + "d" +
                      std::to_string(lun) + "s2",
                  std::string(512, 'L'));
    }
    // A device node of another slice: the id has nodes, but no whole disk of it is active.
    void nodeOnly(int target, int lun) {
        writeFile(rdsk() + "/c2t" + std::to_string(target) + "d" + std::to_string(lun) + "s0", "");
    }
    // The Perl settings that point the module at this host; the entry form is detected anew.
    std::string setup(const std::string& listing = kFormatListing) const {
        const std::string m = "$Crbl::SolarisOsAssistant::";
        return "local " + m + "Sys_sd_conf = " + lit(sdConf()) + "; local " + m +
               "Device_dir = " + lit(rdsk()) + "; local " + m + "TmpDir = " + lit(tmp()) +
               "; local " + m + "Boot_file = " + lit(marker()) + "; local " + m +
               "Uname = " + lit(dir.path + "/uname") + "; local " + m + "SdConfEntryForm; local " +
               m + "ReserveCount = 0; local " + "$OsDevTest::FormatListing = " + lit(listing) +
               "; ";
    }
};

// The answer of the Emulex driver query: the driver is loaded.
const std::string kLpfcLoaded =
    "'/usr/sbin/modinfo | grep lpfc | grep -i emulex' => [0, \"123 fffffffff7e5c000 7c2a8 "
    "136 1 lpfc (Emulex FC adapter driver 6.21f)\\n\"]";
const std::string kUpdateDrv = "'/usr/sbin/update_drv -f sd' => [0, '']";

}  // namespace

TEST(OsDevicesSlices, ResolutionThroughTheTableOfContents) {
    // prtvtoc -h prints one line per slice: number, tag, flags, first sector, count, last
    // sector and, when mounted, the mount directory.
    TempDir vtoc;
    writeFile(vtoc.path + "/c1t0d0",
              "       0      2    00          0   4194304   4194303   /export/data\n"
              "       1      3    01    4194304   2097152   6291455\n"
              "       2      5    01          0  41943040  41943039\n"
              "       6      4    00    6291456  35651584  41943039   /srv/app\n"
              "       8      1    01          0     16065     16064\n");
    writeFile(vtoc.path + "/c2t1d3",
              "       2      5    01          0  41943040  41943039\n"
              "       4      0    00          0  41943040  41943039\n");
    // A drive as the volume manager lays it out for a disk set (EFI): the replica in slice 7
    // first, the data in slice 0 right after it.
    writeFile(vtoc.path + "/c3t0d0",
              "       0      4    00       8226    188189    196414\n"
              "       7      0    01         34      8192      8225\n"
              "       8     11    01     196415     16384    212798\n");
    const std::string setup = "local $OsDevTest::VtocDir = " + lit(vtoc.path) + ";";
    struct Case {
        std::string call;
        std::string replies;
        std::string answer;
    } cases[] = {
        // The whole disk holds no file system itself; slice 0 does (s1 does not get tried).
        {"_get_mntdev_for_raw_fs('/dev/dsk/c1t0d0s2')",
         "\"fstyp '/dev/dsk/c1t0d0s0'\" => [0, \"ufs\\n\"]",
         "DEVNAME=/dev/dsk/c1t0d0s0 RETVAL=0 error_string= | prtvtoc -h '/dev/rdsk/c1t0d0s2'|fstyp "
         "'/dev/dsk/c1t0d0s2'|fstyp '/dev/dsk/c1t0d0s0'"},
        // The name itself holds one: it is answered unchanged.
        {"_get_mntdev_for_raw_fs('/dev/dsk/c1t0d0s2')",
         "\"fstyp '/dev/dsk/c1t0d0s2'\" => [0, \"ufs\\n\"]",
         "DEVNAME=/dev/dsk/c1t0d0s2 RETVAL=0 error_string= | prtvtoc -h '/dev/rdsk/c1t0d0s2'|fstyp "
         "'/dev/dsk/c1t0d0s2'"},
        // Multipath names count too; the slice that the name holds is not tried twice.
        {"_get_mntdev_for_raw_fs('/dev/vx/dmp/c2t1d3s2')", "",
         "DEVNAME=/dev/vx/dmp/c2t1d3s2 RETVAL=1 error_string= | prtvtoc -h "
         "'/dev/rdsk/c2t1d3s2'|fstyp '/dev/vx/dmp/c2t1d3s2'|fstyp '/dev/vx/dmp/c2t1d3s4'"},
        // No table of contents, a raw name, a name without a slice: unchanged, nothing tried.
        {"_get_mntdev_for_raw_fs('/dev/dsk/c9t9d9s2')", "",
         "DEVNAME=/dev/dsk/c9t9d9s2 RETVAL=1 error_string= | prtvtoc -h '/dev/rdsk/c9t9d9s2'"},
        {"_get_mntdev_for_raw_fs('/dev/rdsk/c1t0d0s2')", "",
         "DEVNAME=/dev/rdsk/c1t0d0s2 RETVAL=1 error_string= | "},
        {"_get_mntdev_for_raw_fs('/dev/dsk/c1t0d0')", "",
         "DEVNAME=/dev/dsk/c1t0d0 RETVAL=1 error_string= | "},
        // The mounted slice: the first one listed in place of "s2"; a slice name stays as it is.
        {"_check_raw_fs_existence('/dev/dsk/c1t0d0s2')", "",
         "DEVNAME=/dev/dsk/c1t0d0s0 RETVAL=0 error_string= | prtvtoc -h '/dev/rdsk/c1t0d0s2'"},
        {"_check_raw_fs_existence('/dev/dsk/c1t0d0s6')", "",
         "DEVNAME=/dev/dsk/c1t0d0s6 RETVAL=0 error_string= | prtvtoc -h '/dev/rdsk/c1t0d0s2'"},
        {"_check_raw_fs_existence('/dev/dsk/c2t1d3s2')", "",
         "DEVNAME=/dev/dsk/c2t1d3s2 RETVAL=1 error_string= | prtvtoc -h '/dev/rdsk/c2t1d3s2'"},
        // hasFileSystem: found through the slice search, whose answer for the slice found
        // stands (the slice is asked once); fstyp's "unknown" is an answer, any other failure
        // is the command's.
        {"hasFileSystem('/dev/dsk/c1t0d0s2')", "\"fstyp '/dev/dsk/c1t0d0s0'\" => [0, \"ufs\\n\"]",
         "RETVAL=0 answer=1 error_string= | prtvtoc -h '/dev/rdsk/c1t0d0s2'"
         "|fstyp '/dev/dsk/c1t0d0s2'|fstyp '/dev/dsk/c1t0d0s0'"},
        // The file system of a metadevice over a disk set drive's data slice is not one on
        // the raw device, also once the drive has left its set.
        {"hasFileSystem('/dev/dsk/c3t0d0s2')", "\"fstyp '/dev/dsk/c3t0d0s0'\" => [0, \"ufs\\n\"]",
         "RETVAL=0 answer=0 error_string= | prtvtoc -h '/dev/rdsk/c3t0d0s2'"
         "|fstyp '/dev/dsk/c3t0d0s2'|fstyp '/dev/dsk/c3t0d0s0'"},
        {"hasFileSystem('/dev/rdsk/c1t0d0s2')",
         "\"fstyp '/dev/rdsk/c1t0d0s2'\" => [901, \"unknown_fstyp (no matches)\\n\"]",
         "RETVAL=0 answer=0 error_string= | fstyp '/dev/rdsk/c1t0d0s2'"},
        {"hasFileSystem('/dev/rdsk/c1t0d0s2')",
         "\"fstyp '/dev/rdsk/c1t0d0s2'\" => [901, \"fstyp: cannot stat\\n\"]",
         "RETVAL=901 answer=0 error_string=fstyp: cannot stat\n | fstyp '/dev/rdsk/c1t0d0s2'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withReplies(c.replies, "OsDevTest::os()->" + c.call, setup), c.answer) << c.call;
    }
    // A device name with blanks and quotes reaches fstyp as one word.
    EXPECT_EQ(withReplies("", "OsDevTest::os()->hasFileSystem(q{/mnt/it's a file})", setup),
              "RETVAL=901 answer=0 error_string=unexpected command: fstyp '/mnt/it'\\''s a file' | "
              "fstyp '/mnt/it'\\''s a file'");
}

TEST(OsDevicesLabels, PrepareLunForUseWritesTheScriptToFormat) {
    // format stands in on PATH: it notes its arguments and its whole input, and ends with
    // the status in a file.
    TempDir dir;
    writeFile(dir.path + "/status", "0");
    writeFile(dir.path + "/format",
              "#!/bin/sh\necho \"$@\" > " + dir.path + "/args\ncat > " + dir.path +
                  "/stdin\nexit $(cat " + dir.path + "/status)\n",
              0755);
    const std::string path = "local $ENV{PATH} = " + lit(dir.path + ":") + " . $ENV{PATH};";
    const std::string unreadable =
        "\"prtvtoc '/dev/rdsk/c1t0d0s2'\" => [901, \"prtvtoc: /dev/rdsk/c1t0d0s2: Unable to "
        "read Disk geometry errno = 0x5\\n\"]";
    const std::string labelled =
        "\"prtvtoc '/dev/rdsk/c1t0d0s2'\" => [0, \"* /dev/rdsk/c1t0d0s2 partition map\\n\"]";
    const std::string x86 =
        "'uname -p' => [0, \"i386\\n\"], \"echo y|fdisk '/dev/rdsk/c1t0d0p0'\" => [0, '']";
    const std::string sparc = "'uname -p' => [0, \"sparc\\n\"]";
    struct Case {
        const char* isLuncreation;
        std::string replies;
        const char* args;
        const char* script;
        bool fdisk;
    } cases[] = {
        {"1", unreadable + ", " + x86, "-e -d c1t0d0",
         "label\n1\nyes\np\nm\n1\n\n\n\n\n\n\n\n\n\ny\nq\nq\n", true},
        {"0", unreadable + ", " + x86, "-s -d c1t0d0", "label\nyes\nquit\n", true},
        {"1", labelled + ", " + sparc, "-e -d c1t0d0",
         "type\n0\n\n\n\n\nl\n1\nyes\np\nm\n1\n\n\n\n\n\n\n\n\n\ny\nq\nq\n", false},
        {"0", labelled + ", " + sparc, "-s -d c1t0d0",
         "type\n0\np\nm\n1\n\n\n\n\n\n\n\n\n\nMyPart\ny\n\nq\nquit\n", false},
    };
    for (const Case& c : cases) {
        std::string result =
            withReplies(c.replies,
                        std::string("OsDevTest::os()->prepareLunForUse('/dev/dsk/c1t0d0s2', ") +
                            c.isLuncreation + ")",
                        path);
        std::string commands = "prtvtoc '/dev/rdsk/c1t0d0s2'|uname -p";
        if (c.fdisk) commands += "|echo y|fdisk '/dev/rdsk/c1t0d0p0'";
        EXPECT_EQ(result, "RETVAL=0 error_string= | " + commands) << c.args << " " << c.script;
        EXPECT_EQ(readFile(dir.path + "/args"), std::string(c.args) + "\n");
        EXPECT_EQ(readFile(dir.path + "/stdin"), c.script);
    }
    // A multipath name is a whole disk too.
    EXPECT_EQ(withReplies(labelled + ", " + sparc,
                          "OsDevTest::os()->prepareLunForUse('/dev/vx/dmp/c1t0d0s2', 1)", path),
              "RETVAL=0 error_string= | prtvtoc '/dev/rdsk/c1t0d0s2'|uname -p");

    // Only block names of the whole disk are labelled; nothing runs for any other.
    for (const char* name : {"/dev/rdsk/c1t0d0s2", "/dev/dsk/c1t0d0s0", "c1t0d0", ""}) {
        EXPECT_EQ(
            withReplies("", std::string("OsDevTest::os()->prepareLunForUse('") + name + "', 1)"),
            std::string("RETVAL=823 error_string=Pathname ") + name +
                " not of the format /dev/dsk/cNtNdNs2 | ")
            << name;
    }

    // format refusing the script is seen through its status alone.
    writeFile(dir.path + "/status", "3");
    EXPECT_EQ(withReplies(labelled + ", " + sparc,
                          "OsDevTest::os()->prepareLunForUse('/dev/dsk/c1t0d0s2', 0)", path),
              "RETVAL=901 error_string='format -s -d c1t0d0' execution failed:  | "
              "prtvtoc '/dev/rdsk/c1t0d0s2'|uname -p");
}

TEST(OsDevicesListings, DiscoveredDevicesEfiFormatAndDeviceRemoval) {
    struct Case {
        std::string replies;
        std::string call;
        std::string answer;
    } cases[] = {
        {"'ls /dev/dsk/*s2' => [0, \"/dev/dsk/c0t0d0s2\\n/dev/dsk/c2t1d0s2\\n\"]",
         "getAllDiscoveredDevices",
         "RETVAL=0 devices=[/dev/dsk/c0t0d0s2,/dev/dsk/c2t1d0s2] "
         "error_string=/dev/dsk/c0t0d0s2\n/dev/dsk/c2t1d0s2\n | ls /dev/dsk/*s2"},
        {"'ls /dev/dsk/*s2' => [901, \"/dev/dsk/*s2: No such file or directory\\n\"]",
         "getAllDiscoveredDevices",
         "RETVAL=901 error_string=/dev/dsk/*s2: No such file or directory\n | ls /dev/dsk/*s2"},
        {"", "getFormatForEfi('vxvm', 1)", "RETVAL=0 error_string= format=sliced | "},
        {"", "getFormatForEfi('vxvm', 0)", "RETVAL=0 error_string= format=undef | "},
        {"", "getFormatForEfi('svm', 1)", "RETVAL=0 error_string= format=undef | "},
        {"", "getFormatForEfi('VXVM', 1)", "RETVAL=0 error_string= format=undef | "},
        // Under the Emulex driver nothing is taken offline; otherwise the raw name, one word.
        {kLpfcLoaded, "removeDeviceNode('/dev/dsk/c2t1d0s2')",
         "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex"},
        {"", "removeDeviceNode(q{/dev/dsk/c2t1d0s2; touch x})",
         "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex|"
         "luxadm -e offline '/dev/rdsk/c2t1d0s2; touch x'"},
        // A query that succeeds without output does not show the driver.
        {"'/usr/sbin/modinfo | grep lpfc | grep -i emulex' => [0, '']",
         "removeDeviceNode('/dev/dsk/c2t1d0s2')",
         "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex|"
         "luxadm -e offline '/dev/rdsk/c2t1d0s2'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withReplies(c.replies, "OsDevTest::os()->" + c.call), c.answer) << c.call;
    }
}

TEST(OsDevicesListings, SwapDevicesMatchByDeviceNumber) {
    // Links stand for device nodes: stat follows them to the node they name.
    TempDir dir;
    const std::string& t = dir.path;
    std::filesystem::create_directories(t + "/dsk");
    std::filesystem::create_directories(t + "/rdsk");
    std::filesystem::create_directories(t + "/my dir");
    std::filesystem::create_symlink("/dev/null", t + "/dsk/c0t0d0s1");
    std::filesystem::create_symlink("/dev/null", t + "/rdsk/c0t0d0s1");
    std::filesystem::create_symlink("/dev/zero", t + "/rdsk/c0t0d0s3");
    writeFile(t + "/swapfile", "");
    writeFile(t + "/otherfile", "");
    const std::string listing = "swapfile             dev    swaplo   blocks     free\n" + t +
                                "/dsk/c0t0d0s1   136,1      16  1638608  1600528\n" + t +
                                "/swapfile          -       16   204784   204784\n";
    const std::string reply = "'swap -l' => [0, " + lit(listing) + "]";
    struct Case {
        std::string replies;
        std::string device;
        int answer;
    } cases[] = {
        {reply, t + "/rdsk/c0t0d0s1", 1},
        {reply, t + "/dsk/c0t0d0s1", 1},
        {reply, t + "/rdsk/c0t0d0s3", 0},
        {reply, t + "/swapfile", 1},
        // Two plain files are not one device, though neither has a device number.
        {reply, t + "/otherfile", 0},
        {reply, t + "/rdsk/c9t9d9s1", 0},
        {reply, "", 0},
        {"'swap -l' => [0, \"No swap devices configured\\n\"]", t + "/rdsk/c0t0d0s1", 0},
        {"'swap -l' => [901, " + lit(t + "/rdsk/c0t0d0s1: swap failed\n") + "]",
         t + "/rdsk/c0t0d0s1", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withReplies(c.replies, "OsDevTest::os()->isSwapDev(" + lit(c.device) + ")"),
                  "RETVAL=0 error_string= isSwapDev=" + std::to_string(c.answer) + " | swap -l")
            << c.device;
    }
}

TEST(OsLunIds, EntryFormOfTheLoadedDriver) {
    const std::string qla2 =
        "'/usr/sbin/modinfo | grep qla2 | grep -i qlogic' => [0, \"x qla2777 (QLogic FC)\\n\"]";
    const std::string qla2Module = "q{/usr/sbin/modinfo | awk '{print $6}' | grep -i qla2}";
    struct Case {
        std::string replies;
        std::string answer;
    } cases[] = {
        {kLpfcLoaded, "RETVAL=0 error_string= prefix=name=\"sd\" parent=\"lpfc\""},
        {"'/usr/sbin/modinfo | grep qla4 | grep -i qlogic' => [0, \"qla4xxx (QLogic iSCSI)\\n\"]",
         "RETVAL=0 error_string= prefix=name=\"sd\" parent=\"qla4xxx\""},
        {"'/usr/sbin/modinfo | grep qlc ' => [0, \"qlc (SunFC Qlogic FCA)\\n\"]",
         "RETVAL=0 error_string= prefix=name=\"sd\" parent=\"qlc\""},
        {qla2 + ", " + qla2Module + " => [0, \"qla2777\\nqla2778\\n\"]",
         "RETVAL=0 error_string= prefix=name=\"sd\" parent=\"qla2777\""},
        // A module name that could not stand between the entry's quotes is no form.
        {qla2 + ", " + qla2Module + " => [0, \"qla2\\\"x\\n\"]",
         "RETVAL=6 error_string=Unknown HBA type"},
        {"'iscsiadm list initiator-node' => [0, \"Initiator node name: "
         "iqn.1986-03.com.example\\n\"]",
         "RETVAL=1 error_string=The software iSCSI initiator needs no sd.conf entries"},
        {"", "RETVAL=6 error_string=Unknown HBA type"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(withReplies(
                      c.replies,
                      "do { my $f = OsDevTest::os()->_get_sd_conf_entry; delete $f->{parent}; $f }",
                      "local $Crbl::SolarisOsAssistant::SdConfEntryForm;")
                      .substr(0, c.answer.size() + 3),
                  c.answer + " | ")
            << c.replies;
    }
    // The form found is kept for the process: the second look runs nothing. The lack of one
    // is not kept, so every look asks again; within one command the module listings it asks
    // are answered as before, only the initiator's listing runs again.
    const std::string twice =
        "do { my $o = OsDevTest::os(); $o->_get_sd_conf_entry; $o->_get_sd_conf_entry; {} }";
    const std::string fresh = "local $Crbl::SolarisOsAssistant::SdConfEntryForm;";
    EXPECT_EQ(withReplies(kLpfcLoaded, twice, fresh),
              " | /usr/sbin/modinfo | grep lpfc | grep -i emulex");
    const std::string lookups =
        "/usr/sbin/modinfo | grep lpfc | grep -i emulex|/usr/sbin/modinfo | grep qla4 | grep -i "
        "qlogic|/usr/sbin/modinfo | grep qlc |/usr/sbin/modinfo | grep qla2 | grep -i "
        "qlogic|iscsiadm list initiator-node";
    EXPECT_EQ(withReplies("", twice, fresh), " | " + lookups + "|iscsiadm list initiator-node");
    EXPECT_EQ(withReplies("", "do { OsDevTest::os()->_get_sd_conf_entry; {} }", fresh),
              " | " + lookups);
}

TEST(OsLunIds, ActiveDisksAndTheFormatScratchFiles) {
    LunHost host(lpfc(1, 0));
    host.activeDisk(1, 0);
    // Listed by format as of unknown type, and unreadable: not in use.
    writeFile(host.rdsk() + "/c2t1d1s2", "");
    // Opens, reads nothing, but format knows it: in use.
    writeFile(host.rdsk() + "/c2t1d2s2", "");
    // Gone (ENOENT): not in use; an error other than a missing device: in use.
    std::filesystem::create_symlink(host.dir.path + "/none", host.rdsk() + "/c2t1d3s2");
    std::filesystem::create_symlink(host.sdConf() + "/x", host.rdsk() + "/c2t1d4s2");
    // Only whole disks count; another target counts only for any target.
    writeFile(host.rdsk() + "/c2t1d5s0", std::string(512, 'x'));
    host.activeDisk(3, 0);
    host.activeDisk(1, 0, 5);  // the same id on a second controller
    const std::string listing = std::string(kFormatListing) +
                                "       1. c2t1d1 <drive type unknown>\n"
                                "          /pci@0,0/pci1234,5d@e/fibre-channel@0/sd@1,1\n";
    const std::string call =
        "do { my $rh = OsDevTest::os()->_get_active_luns(TARGET); $rh->{keys} = "
        "[sort keys %{$rh->{keys}}]; $rh }";
    auto active = [&](const std::string& target) {
        std::string c = call;
        c.replace(c.find("TARGET"), 6, target);
        return withReplies("", c, host.setup(listing));
    };
    std::string one = active("1");
    EXPECT_EQ(one.substr(0, one.find(" | ")), "RETVAL=0 error_string= keys=[t1d0,t1d2,t1d4]");
    std::string any = active("-1");
    EXPECT_EQ(any.substr(0, any.find(" | ")), "RETVAL=0 error_string= keys=[t1d0,t1d2,t1d4,t3d0]");

    // format found both scratch files made for it alone, the input holding the two characters
    // ^D and a line end; afterwards both are gone.
    std::string scratch =
        os("local *Crbl::Assistant::execute = \\&OsDevTest::fake; local $OsDevTest::Scratch; " +
           host.setup() + "OsDevTest::os()->_get_active_luns(1); $OsDevTest::Scratch");
    const std::string in = host.tmp() + "/KVfmtin" + std::to_string(getpid()) + "_";
    ASSERT_EQ(scratch.rfind(in, 0), 0u) << scratch;
    std::string n = scratch.substr(in.size(), scratch.find(' ') - in.size());
    EXPECT_EQ(scratch, in + n + " 0600 ^D\\n | " + host.tmp() + "/KVfmtout" +
                           std::to_string(getpid()) + "_" + n + " 0600 0");
    EXPECT_TRUE(namesWith(host.tmp(), "KV").empty());

    // A name already taken, by a link to a file elsewhere say, is never opened: the call
    // fails, the other file stays as it was, and no scratch file is left behind.
    writeFile(host.dir.path + "/victim", "keep\n");
    for (const char* which : {"in", "out"}) {
        std::string result = os(
            "local *Crbl::Assistant::execute = \\&OsDevTest::fake; local @OsDevTest::commands; " +
            host.setup() + "srand(42); my $n = int(rand(10000)); srand(42); my $name = " +
            lit(host.tmp() + "/KVfmt" + which) + " . $$ . '_' . $n; symlink(" +
            lit(host.dir.path + "/victim") +
            ", $name) or die; my $rh = OsDevTest::os()->_get_active_luns(1); unlink($name); "
            "($rh->{error_string} eq \"Could not open file $name\" ? 'named' : "
            "$rh->{error_string}) . \" $rh->{RETVAL} \" . scalar(@OsDevTest::commands)");
        EXPECT_EQ(result, "named 127 0") << which;
        EXPECT_EQ(readFile(host.dir.path + "/victim"), "keep\n");
        EXPECT_TRUE(namesWith(host.tmp(), "KV").empty()) << which;
    }

    // Fewer than four lines from format: it did not run.
    std::string shortListing =
        withReplies("", "OsDevTest::os()->_get_active_luns(1)", host.setup("format: not found\n"));
    EXPECT_EQ(shortListing.substr(0, shortListing.find(" | ")),
              "RETVAL=1 error_string=Could not execute format");
    std::filesystem::remove_all(host.rdsk());
    std::string noDir = withReplies("", "OsDevTest::os()->_get_active_luns(1)", host.setup());
    EXPECT_EQ(noDir.substr(0, noDir.find(" | ")),
              "RETVAL=38 error_string=cannot read device list\n");
}

TEST(OsLunIds, CountsAndReadiness) {
    // Entries for LUN ids 0 to 7 on target 1 with device nodes, LUNs on ids 0 to 2; LUN 6 has
    // an entry but no device node yet.
    std::string sdconf = "# disk driver configuration\n";
    for (int lun = 0; lun < 8; ++lun) sdconf += lpfc(1, lun);
    sdconf += lpfc(4, 0);
    LunHost host(sdconf);
    for (int lun = 0; lun < 3; ++lun) host.activeDisk(1, lun);
    for (int lun : {3, 4, 5, 7}) host.nodeOnly(1, lun);
    const std::string setup = host.setup();
    struct Case {
        std::string replies;
        std::string call;
        std::string answer;
    } cases[] = {
        {kLpfcLoaded, "getLunIdCounts(1, 0)",
         "RETVAL=0 availCount=5 error_string= inUseCount=3 isRebootRequired=0"},
        {kLpfcLoaded, "getLunIdCounts(4, 0)",
         "RETVAL=0 availCount=1 error_string= inUseCount=0 isRebootRequired=0"},
        // The Solaris Fibre Channel stack needs no entries: unlimited, sd.conf unread. The
        // drivers are looked for in one listing of the modules, whatever its status; with the
        // Emulex driver loaded as well the entries count.
        {"'/usr/sbin/modinfo' => [0, \" 83 f7a9e000 1b0d8 186 1 qlc (SunFC Qlogic FCA)\\n\"]",
         "getLunIdCounts(1, 0)",
         "RETVAL=0 availCount=-1 error_string= inUseCount=0 isRebootRequired=0"},
        {"'/usr/sbin/modinfo' => [1, \" 84 f7a9f000 1b0d8 187 1 emlxs (SunFC emlxs FCA)\\n\"]",
         "getLunIdCounts(1, 0)",
         "RETVAL=0 availCount=-1 error_string= inUseCount=0 isRebootRequired=0"},
        {"'/usr/sbin/modinfo' => [0, \" 83 f7a9e000 1b0d8 186 1 qlc (SunFC Qlogic FCA)\\n"
         "123 f7e5c000 7c2a8 136 1 lpfc (Emulex FC adapter driver 6.21f)\\n\"]",
         "getLunIdCounts(1, 0)",
         "RETVAL=6 error_string=Unable to determine HBA type\n isRebootRequired=0"},
        {"'/usr/sbin/modinfo' => [0, \" 83 f7a9e000 1b0d8 186 1 qlc (Qlogic FCA)\\n\"]",
         "getLunIdCounts(1, 0)",
         "RETVAL=6 error_string=Unable to determine HBA type\n isRebootRequired=0"},
        // The software iSCSI initiator: every id but the reserve, less the LUNs in use.
        {"'iscsiadm list initiator-node' => [0, \"Initiator node name: iqn.x\\n\"]",
         "getLunIdCounts(1, 7)",
         "RETVAL=0 availCount=4087 error_string= inUseCount=3 isRebootRequired=0"},
        {"", "getLunIdCounts(1, 0)",
         "RETVAL=6 error_string=Unable to determine HBA type\n isRebootRequired=0"},
        {kLpfcLoaded, "getNextLunReadyOnHost(1, 2)",
         "RETVAL=0 error_string= idState=0 isRebootRequired=0 lunId=3"},
        {kLpfcLoaded, "getNextLunReadyOnHost(1, 0)",
         "RETVAL=0 error_string= idState=0 isRebootRequired=0 lunId=3"},
        {kLpfcLoaded, "getNextLunReadyOnHost(1, 5)",
         "RETVAL=0 error_string= idState=2 isRebootRequired=0 lunId=6"},
        {kLpfcLoaded, "getNextLunReadyOnHost(1, 7)",
         "RETVAL=0 error_string= idState=2 isRebootRequired=0 lunId=8"},
        {kLpfcLoaded, "checkLunReadyOnHost(1, 1)",
         "RETVAL=0 error_string= idState=1 isRebootRequired=0"},
        {kLpfcLoaded, "checkLunReadyOnHost(1, 4)",
         "RETVAL=0 error_string= idState=0 isRebootRequired=0"},
        {kLpfcLoaded, "checkLunReadyOnHost(1, 6)",
         "RETVAL=0 error_string= idState=2 isRebootRequired=0"},
        {kLpfcLoaded, "checkLunReadyOnHost(1, 9)",
         "RETVAL=0 error_string= idState=2 isRebootRequired=0"},
        {"", "checkLunReadyOnHost(1, 1)", "RETVAL=6 error_string=Unable to determine HBA type\n"},
        {"", "getMaxSupportedLunId", "RETVAL=0 error_string= maxSupported=4096"},
    };
    for (const Case& c : cases) {
        std::string result = withReplies(c.replies, "OsDevTest::os()->" + c.call, setup);
        EXPECT_EQ(result.substr(0, result.find(" | ")), c.answer) << c.call << " " << c.replies;
    }
    std::string fc = withReplies(
        "'/usr/sbin/modinfo' => [0, \" 83 f7a9e000 1b0d8 186 1 qlc (SunFC Qlogic FCA)\\n\"]",
        "OsDevTest::os()->getLunIdCounts(1, 0)", setup);
    EXPECT_EQ(fc.substr(fc.find(" | ") + 3), "/usr/sbin/modinfo");

    // On 5.8 and 5.9 a pending change wants a reboot: the marker holds the boot time as long
    // as the host has not rebooted since.
    host.setRelease("5.9");
    const std::string boot =
        "'/bin/who -b' => [0, \"   .       system boot  Jan  5 10:02\\n\"], \"/usr/bin/cat '" +
        host.marker() + "'\" => [0, MARKER]";
    struct Pending {
        const char* marker;  // Perl expression; undef: no marker file
        const char* answer;
    } pendings[] = {
        {"\"   .       system boot  Jan  5 10:02\\n\"",
         "RETVAL=0 availCount=5 error_string= inUseCount=3 isRebootRequired=1"},
        {"\"   .       system boot  Jan  9 08:15\\n\"",
         "RETVAL=0 availCount=5 error_string= inUseCount=3 isRebootRequired=0"},
        {"undef", "RETVAL=0 availCount=5 error_string= inUseCount=3 isRebootRequired=0"},
    };
    for (const Pending& p : pendings) {
        std::filesystem::remove(host.marker());
        if (std::string(p.marker) != "undef") writeFile(host.marker(), "");
        std::string replies = kLpfcLoaded + ", " + boot;
        replies.replace(replies.find("MARKER"), 6, p.marker);
        std::string result = withReplies(replies, "OsDevTest::os()->getLunIdCounts(1, 0)", setup);
        EXPECT_EQ(result.substr(0, result.find(" | ")), p.answer) << p.marker;
    }
    std::string next =
        withReplies(kLpfcLoaded, "OsDevTest::os()->getNextLunReadyOnHost(1, 7)", setup);
    EXPECT_EQ(next.substr(0, next.find(" | ")),
              "RETVAL=0 error_string= idState=2 isRebootRequired=1 lunId=8");
    std::string whoFails =
        withReplies(kLpfcLoaded + ", '/bin/who -b' => [901, \"who: no utmpx\\n\"]",
                    "OsDevTest::os()->getLunIdCounts(1, 0)", setup);
    EXPECT_EQ(
        whoFails.substr(0, whoFails.find(" | ")),
        "RETVAL=901 availCount=5 error_string=who: no utmpx\n inUseCount=3 isRebootRequired=0");
}

TEST(OsLunIds, UnitTestModeReadsTheCopies) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/rdsk");
    writeFile(dir.path + "/sd.conf", lpfc(2, 0) + lpfc(2, 1));
    writeFile(dir.path + "/rdsk/c2t2d0s2", std::string(512, 'x'));
    writeFile(dir.path + "/rdsk/c2t2d1s0", "");
    writeFile(dir.path + "/format.out", kFormatListing);
    writeFile(dir.path + "/uname", "#!/bin/sh\necho 5.10\n", 0755);
    // A target id below 0 switches the mode on for the rest of the process: the test switches
    // it off again in the same breath. The host's own sd.conf and devices are never looked at,
    // and the driver update is an echo.
    const std::string m = "$Crbl::SolarisOsAssistant::";
    EXPECT_EQ(
        withReplies(kLpfcLoaded + ", 'echo' => [0, \"\\n\"]",
                    "do { my $o = OsDevTest::os(); my %r = (first => "
                    "$o->getNextLunReadyOnHost(-1, 0)); $r{next} = "
                    "$o->getNextLunReadyOnHost(2, 0); $r{prep} = $o->prepareHostForLun(2, 1, "
                    "1); $o->_clearUnittestMode; +{map { ($_ => OsDevTest::dump($r{$_})) } "
                    "keys %r} }",
                    "local " + m + "UnittestDir = " + lit(dir.path) + "; local " + m +
                        "SdConfEntryForm; local " + m + "Sys_sd_conf = '/nonexistent'; local " + m +
                        "Device_dir = '/nonexistent'; local " + m +
                        "Uname = " + lit(dir.path + "/uname") + ";"),
        "first=RETVAL=0 error_string= idState=1 isRebootRequired=0 lunId=-1 "
        "next=RETVAL=0 error_string= idState=0 isRebootRequired=0 lunId=1 "
        "prep=RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=1 | "
        "/usr/sbin/modinfo | grep lpfc | grep -i emulex|echo");
    EXPECT_EQ(os("OsDevTest::os()->_isUnittestMode ? 'on' : 'off'"), "off");
}

namespace {

// One preparation on a host: the call's answer, sd.conf afterwards, and what was left beside it.
struct Prepared {
    std::string answer;
    std::string commands;
    std::string sdconf;
    std::vector<std::string> backups;
    std::vector<std::string> leftovers;  // new copies of sd.conf that stayed
};

Prepared prepare(LunHost& host, const std::string& call, const std::string& replies,
                 const std::string& extraSetup = "") {
    std::string result =
        withReplies(replies, "OsDevTest::os()->" + call, host.setup() + extraSetup);
    Prepared p;
    p.answer = result.substr(0, result.find(" | "));
    p.commands = result.substr(result.find(" | ") + 3);
    p.sdconf = readFile(host.sdConf());
    p.backups = namesWith(host.dir.path + "/drv", "sd.conf.CADMOS.");
    std::erase(p.backups, "sd.conf.CADMOS.BOOT_TIME");
    p.leftovers = namesWith(host.dir.path + "/drv", "sd.conf.new.");
    return p;
}

}  // namespace

TEST(OsLunIds, PreparationInsertsEntriesInOrder) {
    // target 1: LUN ids 0 to 7; target 4: two, behind a comment; a non-driver entry and
    // comments between them.
    std::string base =
        "#\n# Copyright (c) 1992, by Example Systems, Inc.\n#\n"
        "name=\"sd\" class=\"scsi\" target=0 lun=0;\n\n"
        "# Emulex LUNs of target 1\n";
    for (int lun = 0; lun < 8; ++lun) base += lpfc(1, lun);
    const std::string target4 = "\n# target 4\n" + lpfc(4, 0) + lpfc(4, 1);
    const std::string trailer = "# end of file\n";
    const std::string eight = base + target4 + trailer;
    std::string upTo7 = base;

    // LUN ids 0, 1, 2 and 5 with entries for target 1.
    const std::string gap = lpfc(1, 0) + lpfc(1, 1) + lpfc(1, 2) + "# five\n" + lpfc(1, 5) +
                            "\n# target 4\n" + lpfc(4, 0);

    struct Case {
        const char* name;
        std::string sdconf;
        std::vector<int> active;  // LUN ids of target 1 in use
        std::string call;
        std::string answer;
        std::string after;  // "" when sd.conf must stay as it was
    } cases[] = {
        {"after the target's last entry",
         eight,
         {0, 1, 2},
         "prepareHostForLun(1, 8, 2)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=8",
         upTo7 + lpfc(1, 8) + lpfc(1, 9) + target4 + trailer},
        {"a new target between two others",
         eight,
         {0, 1, 2},
         "prepareHostForLun(2, 0, 2)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=0",
         upTo7 + "\n" + lpfc(2, 0) + lpfc(2, 1) + target4 + trailer},
        {"a new target above all others",
         eight,
         {},
         "prepareHostForLun(6, 3, 1)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=3",
         eight.substr(0, eight.size() - trailer.size()) + "\n" + lpfc(6, 3) + trailer},
        {"around an id in use",
         gap,
         {0, 1, 2, 5},
         "prepareHostForLun(1, 3, 3)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=3",
         lpfc(1, 0) + lpfc(1, 1) + lpfc(1, 2) + "# five\n" + lpfc(1, 3) + lpfc(1, 4) + lpfc(1, 5) +
             lpfc(1, 6) + "\n# target 4\n" + lpfc(4, 0)},
        {"a free id with an entry counts",
         gap,
         {0, 1, 2},
         "prepareHostForLun(1, 3, 3)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=3",
         lpfc(1, 0) + lpfc(1, 1) + lpfc(1, 2) + "# five\n" + lpfc(1, 3) + lpfc(1, 4) + lpfc(1, 5) +
             "\n# target 4\n" + lpfc(4, 0)},
        // Other drivers' entries are plain lines; blanks around the words do not matter; a
        // last line without its line end gets one.
        {"other parents and spacing",
         "  name=\"sd\"   parent=\"lpfc\"\ttarget=1 lun=0 ;  \nname=\"sd\" parent=\"glm\" "
         "target=1 lun=1;\nname=\"sd\" parent=\"lpfc\" target=1 lun=2;",
         {0},
         "prepareHostForLun(1, 1, 1)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=1",
         "  name=\"sd\"   parent=\"lpfc\"\ttarget=1 lun=0 ;  \nname=\"sd\" parent=\"glm\" "
         "target=1 lun=1;\n" +
             lpfc(1, 1) + lpfc(1, 2)},
        {"appended after a last line without its end",
         lpfc(1, 0).substr(0, lpfc(1, 0).size() - 1),
         {0},
         "prepareHostForLun(1, 1, 1)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=1",
         lpfc(1, 0) + lpfc(1, 1)},
        // Enough free ids with entries: nothing written, and no backup.
        {"enough prepared ids",
         eight,
         {0, 1, 2},
         "prepareHostForLun(1, 3, 5)",
         "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=3",
         ""},
        {"the requested id in use",
         eight,
         {0, 1, 2},
         "prepareHostForLun(1, 2, 1)",
         "RETVAL=12 error_string=requested LUN ID already in use isRebootRequired=0 lunIdUsed=0",
         ""},
        {"any LUN id",
         eight,
         {},
         "prepareHostForLun(1, -1, 1)",
         "RETVAL=10 error_string=CRBL_ANY_LUN_ID not allowed to prepareHostForLun "
         "isRebootRequired=0 lunIdUsed=0",
         ""},
    };
    for (const Case& c : cases) {
        LunHost host(c.sdconf);
        for (int lun : c.active) host.activeDisk(1, lun);
        chmod(host.sdConf().c_str(), 0644);
        Prepared p = prepare(host, c.call, kLpfcLoaded + ", " + kUpdateDrv);
        EXPECT_EQ(p.answer, c.answer) << c.name;
        EXPECT_EQ(p.sdconf, c.after.empty() ? c.sdconf : c.after) << c.name;
        EXPECT_TRUE(p.leftovers.empty()) << c.name;
        bool changed = !c.after.empty();
        ASSERT_EQ(p.backups.size(), changed ? 1u : 0u) << c.name;
        if (changed) {
            // The backup holds the text before the change, under the date and time.
            EXPECT_EQ(readFile(host.dir.path + "/drv/" + p.backups[0]), c.sdconf) << c.name;
            EXPECT_EQ(p.backups[0].size(), std::string("sd.conf.CADMOS.MMDD_HHMMSS").size());
            struct stat st {};
            stat(host.sdConf().c_str(), &st);
            EXPECT_EQ(st.st_mode & 07777, 0644u) << c.name;
        }
        // The driver re-reads sd.conf whenever the ids are there, added or not.
        bool ready = c.answer.rfind("RETVAL=0 ", 0) == 0;
        EXPECT_EQ(p.commands.find("/usr/sbin/update_drv -f sd") != std::string::npos, ready)
            << c.name << ": " << p.commands;
    }

    // On 5.8 the driver reads sd.conf only at boot: no update, a reboot when entries were added.
    {
        LunHost host(eight, "5.8");
        for (int lun : {0, 1, 2}) host.activeDisk(1, lun);
        const std::string mark = "\"/bin/who -b >'" + host.marker() + "'\" => [0, '']";
        Prepared added = prepare(host, "prepareHostForLun(1, 8, 1)", kLpfcLoaded + ", " + mark);
        EXPECT_EQ(added.answer, "RETVAL=0 error_string= isRebootRequired=1 lunIdUsed=8");
        EXPECT_EQ(added.commands.find("update_drv"), std::string::npos);
        EXPECT_NE(added.commands.find("/bin/who -b >'" + host.marker() + "'"), std::string::npos);
        Prepared none = prepare(host, "prepareHostForLun(1, 3, 1)", kLpfcLoaded);
        EXPECT_EQ(none.answer, "RETVAL=0 error_string= isRebootRequired=0 lunIdUsed=3");
    }
    // The driver update failing.
    {
        LunHost host(eight);
        Prepared p = prepare(host, "prepareHostForLun(1, 3, 1)", kLpfcLoaded);
        EXPECT_EQ(p.answer,
                  "RETVAL=13 error_string=cannot update sd driver\n isRebootRequired=0 "
                  "lunIdUsed=0");
    }
}

TEST(OsLunIds, FailedPreparationLeavesSdConfAsItWas) {
    std::string sdconf = "# sd.conf\n";
    for (int lun = 0; lun < 4; ++lun) sdconf += lpfc(1, lun);
    sdconf += "# trailing comment without a line end";
    struct Case {
        const char* name;
        std::string replies;
        std::string extraSetup;
        std::string answer;
        bool backup;
    } cases[] = {
        // The software iSCSI initiator has no entry form: nothing is backed up either.
        {"no entry form", "'iscsiadm list initiator-node' => [0, \"Initiator node name: x\\n\"]",
         "", "RETVAL=6 error_string=Unable to determine HBA type\n isRebootRequired=0 lunIdUsed=0",
         false},
        {"backup fails", kLpfcLoaded, "local $Crbl::SolarisOsAssistant::Cp = '/bin/false';",
         "RETVAL=38 error_string=cannot create backup copy of SDCONF\n isRebootRequired=0 "
         "lunIdUsed=0",
         false},
        // The new copy is written, but the boot-time marker cannot be set on a reboot release.
        {"marker fails", kLpfcLoaded + ", \"/bin/who -b >'MARKER'\" => [901, \"who: no utmpx\\n\"]",
         "", "RETVAL=901 error_string=who: no utmpx\n isRebootRequired=0 lunIdUsed=0", true},
        {"sd.conf unreadable", kLpfcLoaded,
         "local $Crbl::SolarisOsAssistant::Sys_sd_conf = 'NONE';",
         "RETVAL=38 error_string=cannot open NONE\n isRebootRequired=0 lunIdUsed=0", false},
    };
    for (const Case& c : cases) {
        LunHost host(sdconf, "5.9");
        host.activeDisk(1, 0);
        auto fill = [&](std::string text) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"SDCONF", host.sdConf()},
                                      {"MARKER", host.marker()},
                                      {"NONE", host.dir.path + "/drv/none"}}) {
                for (size_t at; (at = text.find(key)) != std::string::npos;)
                    text.replace(at, key.size(), value);
            }
            return text;
        };
        Prepared p =
            prepare(host, "prepareHostForLun(1, 4, 2)", fill(c.replies), fill(c.extraSetup));
        EXPECT_EQ(p.answer, fill(c.answer)) << c.name;
        EXPECT_EQ(p.sdconf, sdconf) << c.name;
        EXPECT_TRUE(p.leftovers.empty()) << c.name;
        EXPECT_EQ(p.backups.size(), c.backup ? 1u : 0u) << c.name;
    }

    // A new copy's name that is already taken is never written through: a link placed there
    // leaves its target alone, and sd.conf stays as it was.
    LunHost host(sdconf);
    writeFile(host.dir.path + "/victim", "keep\n");
    std::string newCopy = host.sdConf() + ".new." + std::to_string(getpid());
    std::filesystem::create_symlink(host.dir.path + "/victim", newCopy);
    std::string result = withReplies(kLpfcLoaded + ", " + kUpdateDrv,
                                     "OsDevTest::os()->prepareHostForLun(1, 4, 1)", host.setup());
    EXPECT_EQ(result.substr(0, result.find(" | ")),
              "RETVAL=38 error_string=cannot open temp copy of " + host.sdConf() +
                  "\n isRebootRequired=0 lunIdUsed=0");
    EXPECT_EQ(readFile(host.dir.path + "/victim"), "keep\n");
    EXPECT_EQ(readFile(host.sdConf()), sdconf);
    EXPECT_TRUE(std::filesystem::is_symlink(newCopy));
}

TEST(OsLunDiscovery, RescanForcedDiscoveryAndRemoval) {
    const std::string devfsadm =
        "'devfsadm -Cv' => [0, \"devfsadm[2811]: verbose: symlink /dev/dsk/c2t1d5s0 -> "
        "../../devices/pci@0,0/fibre-channel@0/sd@1,5:a\\n"
        "devfsadm[2811]: verbose: symlink /dev/dsk/c2t1d5s2 -> "
        "../../devices/pci@0,0/fibre-channel@0/sd@1,5:c\\n"
        "devfsadm[2811]: verbose: symlink /dev/rdsk/c2t1d5s2 -> "
        "../../devices/pci@0,0/fibre-channel@0/sd@1,5:c,raw\\n"
        "devfsadm[2811]: verbose: symlink /dev/dsk/c4t60000000ABCD01d0s2 -> "
        "../../devices/scsi_vhci\\n"
        "devfsadm[2811]: verbose: symlink /dev/dsk/c3t0d12s2 -> ../../devices/x:c\\n"
        "devfsadm[2811]: verbose: removing file: /dev/dsk/c2t1d9s2\\n\"]";
    const std::string unusable =
        "'cfgadm -alo show_SCSI_LUN' => [0, \"Ap_Id                Type    Receptacle   Occupant   "
        "  Condition\\nc2::2000000000aa0012,0 disk connected configured unusable\\n"
        "c2::2000000000aa0012,1 disk connected configured UNUSABLE\\n"
        "c3::2000000000bb0099,4 disk connected configured unusable\\n"
        "c3::2000000000bb0099,5 disk connected configured unknown\\n\"]";
    const std::string guest =
        "\"cfgadm -al -s 'select=type(disk)'\" => [0, \"Ap_Id Type Receptacle Occupant "
        "Condition\\nc2::dsk/c2t0d0 disk connected configured unknown\\n"
        "c2::dsk/c2t1d0 disk connected unconfigured unknown\\n"
        "c2::dsk/c2t2d0 disk connected unconfigured unknown\\n\"]";
    struct Case {
        std::string replies;
        std::string call;
        std::string setup;
        std::string answer;
    } cases[] = {
        {devfsadm, "rescanLuns(1, ['3'], [])", "",
         "RETVAL=0 array=[/dev/dsk/c2t1d5s2,/dev/dsk/c3t0d12s2] error_string=*"},
        {"'devfsadm -Cv' => [901, \"devfsadm: not privileged\\n\"]", "rescanLuns(1, [], [])", "",
         "RETVAL=901 array=[] error_string=devfsadm: not privileged\n | devfsadm -Cv"},
        // Attachment points as the Fibre Channel adapter flavour names them, each one word.
        {"\"cfgadm -c configure 'c2' 'c3' 2>/dev/null\" => [0, '']", "forceDiscovery('c2 c3 ')", "",
         "RETVAL=0 error_string= | cfgadm -c configure 'c2' 'c3' 2>/dev/null"},
        {"", "forceDiscovery(q{c2 $(reboot)})", "",
         "RETVAL=901 error_string=unexpected command: cfgadm -c configure 'c2' '$(reboot)' "
         "2>/dev/null | cfgadm -c configure 'c2' '$(reboot)' 2>/dev/null"},
        // No names (the adapter flavour had none to give) or an option among them: refused.
        {"", "forceDiscovery('')", "",
         "RETVAL=260 error_string=No attachment points given to discover devices on | "},
        {"", "forceDiscovery(' ')", "",
         "RETVAL=260 error_string=No attachment points given to discover devices on | "},
        {"", "forceDiscovery('c2 -f')", "",
         "RETVAL=260 error_string=Not an attachment point: -f | "},
        // Unusable LUNs are cleared first when the daemon is configured so, each point once.
        {unusable + ", \"cfgadm -c configure 'c2' 2>/dev/null\" => [0, '']", "forceDiscovery('c2')",
         "local $sblapi::g_disableOsStackClearance = 1;",
         "RETVAL=0 error_string= | cfgadm -alo show_SCSI_LUN|cfgadm -c unconfigure -o "
         "unusable_SCSI_LUN 'c2::2000000000aa0012'|cfgadm -c unconfigure -o unusable_SCSI_LUN "
         "'c3::2000000000bb0099'|cfgadm -c configure 'c2' 2>/dev/null"},
        {"'cfgadm -alo show_SCSI_LUN' => [901, \"cfgadm: no such option\\n\"]",
         "forceDiscovery('c2')", "local $sblapi::g_disableOsStackClearance = 1;",
         "RETVAL=901 error_string=cfgadm: no such option\n | cfgadm -alo show_SCSI_LUN"},
        // A virtual guest configures its first unconfigured disk.
        {"", "reconfigDevices(0)", "", "RETVAL=1 error_string= | "},
        {guest + ", \"cfgadm -c configure 'c2::dsk/c2t1d0'\" => [0, '']", "reconfigDevices(1)", "",
         "RETVAL=0 error_string= | cfgadm -al -s 'select=type(disk)'|cfgadm -c configure "
         "'c2::dsk/c2t1d0'"},
        {"\"cfgadm -al -s 'select=type(disk)'\" => [0, \"Ap_Id Type\\n\"], 'cfgadm -c configure' "
         "=> [901, \"Usage: cfgadm\\n\"]",
         "reconfigDevices(1)", "",
         "RETVAL=901 error_string=Usage: cfgadm\n | cfgadm -al -s 'select=type(disk)'|cfgadm -c "
         "configure"},
        {"\"cfgadm -f -c unconfigure 'c3::dsk/c3t5d2' 2>/dev/null\" => [0, '']",
         "forceUnDiscovery(1, '/dev/dsk/c3t5d2s2')", "",
         "RETVAL=0 error_string= | cfgadm -fyx remove_device 'c3::dsk/c3t5d2' 2>/dev/null|cfgadm "
         "-f -c unconfigure 'c3::dsk/c3t5d2' 2>/dev/null"},
        {"\"cfgadm -f -c unconfigure 'c12::dsk/c12t6000abcd00d7' 2>/dev/null\" => [0, '']",
         "forceUnDiscovery(1, '/dev/vx/dmp/C12T6000ABCD00D7s2')", "",
         "RETVAL=0 error_string= | cfgadm -fyx remove_device 'c12::dsk/c12t6000abcd00d7' "
         "2>/dev/null|cfgadm -f -c unconfigure 'c12::dsk/c12t6000abcd00d7' 2>/dev/null"},
        {"", "forceUnDiscovery(0, '/dev/dsk/c3t5d2s2')", "", "RETVAL=1 error_string= | "},
        {"", "forceUnDiscovery(1, '/dev/rdsk/c3t5d2s2')", "",
         "RETVAL=6 error_string=Invalid Physical Device Name | "},
        {"", "forceUnDiscovery(0, '/dev/dsk/c3t5d2s0')", "",
         "RETVAL=6 error_string=Invalid Physical Device Name | "},
        {kLpfcLoaded + ", 'update_drv -f sd' => [901, '']", "updateHbaDevice", "",
         "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex|update_drv -f "
         "sd"},
        {"", "updateHbaDevice", "",
         "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex"},
    };
    for (const Case& c : cases) {
        std::string result = withReplies(c.replies, "OsDevTest::os()->" + c.call, c.setup);
        if (c.answer.back() == '*') {
            EXPECT_EQ(result.substr(0, c.answer.size() - 1),
                      c.answer.substr(0, c.answer.size() - 1))
                << c.call;
        } else {
            EXPECT_EQ(result, c.answer) << c.call;
        }
    }
}

TEST(OsLunDiscovery, EmulexRescansEveryRemotePort) {
    TempDir dir;
    std::filesystem::create_directories(dir.path + "/HBAnyware");
    // The listings run straight through the shell; here a recorder answers them.
    const std::string shell =
        "local *Crbl::SolarisOsAssistant::_shell = sub { my ($cmd) = @_; push "
        "@OsDevTest::commands, \"shell $cmd\"; my %out = ("
        "'hbacmd list' => \"Adapters\\nPort WWN   : 10:00:00:00:00:aa:00:01\\n"
        "Node WWN   : 20:00:00:00:00:aa:00:01\\nPort WWN   : 10:00:00:00:00:aa:00:02\\n\", "
        "\"hbacmd allnodelist '10:00:00:00:00:aa:00:01'\" => \"Port WWN   : "
        "20:00:00:0b:00:00:00:01\\n"
        "Port WWN   : 10:00:00:00:00:AA:00:02\\n\", "
        "\"hbacmd allnodelist '10:00:00:00:00:aa:00:02'\" => \"Port WWN   : "
        "20:00:00:0c:00:00:00:01\\n\"); "
        "return (defined $out{$cmd} ? $out{$cmd} : '', 1) };";
    const std::string path = "local $ENV{PATH} = " + lit(dir.path + "/HBAnyware:/usr/bin") + ";";
    const std::string driver = [](const char* version) {
        return std::string(
                   "'/usr/sbin/modinfo | grep lpfc | grep -i emulex' => [0, \"lpfc (Emulex "
                   "FC adapter driver ") +
               version + ")\\n\"]";
    }("6.21f");
    const std::string rescans =
        "\"hbacmd rescanluns '10:00:00:00:00:aa:00:01' '20:00:00:0b:00:00:00:01'\" => [0, "
        "\"first\\n\"], \"hbacmd rescanluns '10:00:00:00:00:aa:00:02' '20:00:00:0c:00:00:00:01'\" "
        "=> [0, \"last\\n\"]";
    const std::string call = "OsDevTest::os()->forceDiscovery('lpfc')";
    // No hbacmd where the vendor's directory says: nothing can be rescanned.
    EXPECT_EQ(withReplies(driver, call, shell + path),
              "RETVAL=6 error_string=hbacmd not found, lun discovery may fail for LPFC | "
              "/usr/sbin/modinfo | grep lpfc | grep -i emulex");
    writeFile(dir.path + "/HBAnyware/hbacmd", "#!/bin/sh\n", 0755);
    // Every remote port of each adapter port but the host's own ports (in any case); the
    // answer is the last rescan's.
    EXPECT_EQ(withReplies(driver + ", " + rescans, call, shell + path),
              "RETVAL=0 error_string=last\n | /usr/sbin/modinfo | grep lpfc | grep -i emulex|"
              "shell hbacmd list|shell hbacmd allnodelist '10:00:00:00:00:aa:00:01'|"
              "hbacmd rescanluns '10:00:00:00:00:aa:00:01' '20:00:00:0b:00:00:00:01'|"
              "shell hbacmd allnodelist '10:00:00:00:00:aa:00:02'|"
              "hbacmd rescanluns '10:00:00:00:00:aa:00:02' '20:00:00:0c:00:00:00:01'");
    // Drivers before 6.20 find new LUNs themselves; without the driver there is nothing to do.
    for (const char* version : {"6.11c", "5.01g"}) {
        std::string old =
            "'/usr/sbin/modinfo | grep lpfc | grep -i emulex' => [0, \"lpfc (Emulex "
            "FC adapter driver " +
            std::string(version) + ")\\n\"]";
        EXPECT_EQ(withReplies(old, call, shell + path),
                  "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex")
            << version;
    }
    EXPECT_EQ(withReplies("", call, shell + path),
              "RETVAL=0 error_string= | /usr/sbin/modinfo | grep lpfc | grep -i emulex");
    // Without the vendor's directory on PATH, hbacmd found anywhere on it will do.
    std::filesystem::create_directories(dir.path + "/sbin");
    writeFile(dir.path + "/sbin/hbacmd", "#!/bin/sh\n", 0755);
    std::string elsewhere =
        withReplies(driver + ", " + rescans, call,
                    shell + "local $ENV{PATH} = " + lit(dir.path + "/sbin") + ";");
    EXPECT_EQ(elsewhere.substr(0, elsewhere.find(" | ")), "RETVAL=0 error_string=last\n");
}
