// What the assistants keep of the host for the rest of one command (Crbl::Assistant's
// execute_query): which command texts are queries that may be kept, a disk's label read once
// whoever reads it, the host's release and modules once, disk-set listings until any other
// step outside the process, and everything dropped after a command that may change it. The
// host commands are stand-ins on PATH that log their words and print what the test put beside
// them; each perlEval stands for one command.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;
using kvtest::readText;
using kvtest::ScratchDir;
using kvtest::writeText;

namespace {

const char* const kPrograms[] = {"prtvtoc", "fstyp",    "uname",   "modinfo",
                                 "metaset", "metastat", "pkginfo", "metaimport",
                                 "luxadm",  "swap",     "prtdiag", "newfs"};

// A directory of stand-ins: each appends "name words" to log and prints out.<name> (when
// there) with the status in rc.<name> (0 when not).
struct StandIns {
    ScratchDir dir;
    StandIns() {
        writeText(dir.path + "/standin",
                  "#!/bin/sh\nd=$(dirname \"$0\"); n=$(basename \"$0\")\n"
                  "echo \"$n $*\" >> \"$d/log\"\n"
                  "[ -f \"$d/out.$n\" ] && cat \"$d/out.$n\"\n"
                  "[ -f \"$d/rc.$n\" ] && exit $(cat \"$d/rc.$n\")\nexit 0\n",
                  0755);
        for (const char* name : kPrograms)
            std::filesystem::create_symlink(dir.path + "/standin", dir.path + "/" + name);
    }
    void answer(const std::string& name, const std::string& output, int status = 0) {
        writeText(dir.path + "/out." + name, output);
        writeText(dir.path + "/rc." + name, std::to_string(status));
    }
    // The log so far, one command a line; emptied.
    std::string take() {
        std::string text = readText(dir.path + "/log");
        std::filesystem::remove(dir.path + "/log");
        return text;
    }
    // Code run with the stand-ins first on PATH.
    std::string run(const std::string& code) {
        return perlEval("local $ENV{PATH} = '" + dir.path + ":' . $ENV{PATH}; " + code);
    }
};

const char kOs[] = "Crbl::Assistant::Lookup('os', 'solaris', 'x')";
const char kMp[] = "Crbl::Assistant::Lookup('mp', 'solarisnull', 'x')";
const char kVm[] = "Crbl::Assistant::Lookup('vm', 'solarissvm', 'x')";

TEST(HostAnswers, WhichCommandsAreQueriesThatMayBeKept) {
    struct Case {
        const char* command;
        const char* kind;  // "change": a command after which nothing kept stands
    } cases[] = {
        {"prtvtoc -h '/dev/rdsk/c1t0d0s2'", "device"},
        {"prtvtoc '/dev/rdsk/c1t0d0s2'", "device"},
        {"uname -r", "host"},
        {"/usr/sbin/modinfo | grep qlc ", "host"},
        {"/usr/sbin/modinfo | awk '{print $6}' | grep -i qla2", "host"},
        {"metaset -s 'dg1'", "diskset"},
        {"metastat -s 'dg1'", "diskset"},
        {"fstyp '/dev/dsk/c1t0d0s0' 2>/dev/null", "device"},
        {"prtdiag | grep SVGA | grep VMware", "host"},
        {"swap -l", "device"},
        {"swap -a '/dev/dsk/c1t0d0s1'", "change"},
        {"metaset", "diskset"},
        // Read-only, but not kept.
        {"iscsiadm list initiator-node", ""},
        {"/usr/bin/iscli -i ", ""},
        {"/usr/bin/iscli -t '0'", ""},
        {"/usr/bin/iscli -i |grep \"iSCSI Name:\" | awk '{print $3}'", ""},
        {"/usr/bin/iscli -i |grep \"$(rm x)\"", "change"},
        {"iscsiadm add discovery-address 10.0.0.1", "change"},
        {"/usr/bin/iscli -n 0", "change"},
        // Changes, or may.
        {"metaset -s 'dg1' -a '/dev/dsk/c1t0d0s2'", "change"},
        {"metaset -s 'dg1' -r", "change"},
        {"format -e -d 'c1t0d0' 2>/dev/null", "change"},
        {"echo y|fdisk '/dev/rdsk/c1t0d0p0'", "change"},
        {"devfsadm -C", "change"},
        {"prtvtoc -h '/dev/rdsk/c1t0d0s2' > /tmp/label", "change"},
        {"uname -r; newfs '/dev/rdsk/c1t0d0s0'", "change"},
        {"prtvtoc -h $(touch /tmp/x)", "change"},
        {"/usr/sbin/modinfo | awk '{system(\"rm x\")}'", "change"},
    };
    for (const Case& c : cases) {
        std::string quoted;
        for (const char* p = c.command; *p; ++p) {
            if (*p == '\'' || *p == '\\') quoted += '\\';
            quoted += *p;
        }
        EXPECT_EQ(perlEval("my $k = Crbl::Assistant::_queryKind('" + quoted +
                           "'); defined $k ? $k : 'change'"),
                  c.kind)
            << c.command;
    }
}

TEST(HostAnswers, ALabelIsReadOncePerCommandUntilTheCommandChangesTheDisk) {
    StandIns host;
    host.answer("prtvtoc",
                "       0      4    00         34  41926623  41926656   /mnt/data\n"
                "       8     11    00  41926657     16384  41943040\n");
    host.answer("fstyp", "ufs\n");
    // The slice search, the mounted slice, the file-system check and the multipath flavour's
    // slice all read the one label.
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs +
                       "; join(',', $os->_listSlices('c1t0d0', sub { $_[0] =~ /[0-7]/ }), "
                       "$os->_check_raw_fs_existence('/dev/dsk/c1t0d0s2')->{DEVNAME}, "
                       "$os->_check_raw_fs_existence('/dev/dsk/c1t0d0s2')->{DEVNAME}, " +
                       kMp + "->getDeviceForFileSystem('/dev/dsk/c1t0d0s2')->{device})"),
              "s0,/dev/dsk/c1t0d0s0,/dev/dsk/c1t0d0s0,/dev/dsk/c1t0d0s0");
    EXPECT_EQ(host.take(), "prtvtoc -h /dev/rdsk/c1t0d0s2\n");

    // Adding the disk to a set repartitions it: the next reader reads the label again. Another
    // disk's label is its own.
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs +
                       "; $os->_listSlices('c1t0d0', sub { 1 }); "
                       "$os->_listSlices('c2t0d0', sub { 1 }); "
                       "$os->execute(q{metaset -s 'dg1' -a '/dev/dsk/c1t0d0s2'}); "
                       "$os->_listSlices('c1t0d0', sub { 1 }); "
                       "$os->_listSlices('c1t0d0', sub { 1 }); 'done'"),
              "done");
    EXPECT_EQ(host.take(),
              "prtvtoc -h /dev/rdsk/c1t0d0s2\nprtvtoc -h /dev/rdsk/c2t0d0s2\n"
              "metaset -s dg1 -a /dev/dsk/c1t0d0s2\nprtvtoc -h /dev/rdsk/c1t0d0s2\n");

    // The storage layer moved the epoch on (a LUN under the disk was restored): read again.
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs +
                       "; $os->_listSlices('c1t0d0', sub { 1 }); "
                       "$Crbl::Assistant::AnswersEpoch++; "
                       "$os->_listSlices('c1t0d0', sub { 1 }); 'done'"),
              "done");
    EXPECT_EQ(host.take(), "prtvtoc -h /dev/rdsk/c1t0d0s2\nprtvtoc -h /dev/rdsk/c1t0d0s2\n");

    // The release triple, once; a disk-set change leaves it, a rescan (which may load drivers)
    // does not.
    host.answer("uname", "SunOS\n");
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs +
                       "; my @names = map { $os->getOsInfo()->{osName} } 1 .. 2; "
                       "$os->execute(q{metaset -s 'dg1' -a '/dev/dsk/c1t0d0s2'}); "
                       "push @names, $os->getOsInfo()->{osName}; "
                       "$Crbl::Assistant::AnswersEpoch++; "
                       "push @names, $os->getOsInfo()->{osName}; "
                       "$os->execute(q{devfsadm}); "
                       "push @names, $os->getOsInfo()->{osName}; join(',', @names)"),
              "SunOS,SunOS,SunOS,SunOS,SunOS");
    EXPECT_EQ(host.take(),
              "uname \nuname -v\nuname -r\nmetaset -s dg1 -a /dev/dsk/c1t0d0s2\n"
              "uname \nuname -v\nuname -r\n");
}

// A disk set's listing stands while the process did nothing outside itself since but ask the
// host read-only questions, or while the lock that orders disk-set changes is held; a change
// of the command's own drops it either way, and a question whether a name is free asks each
// time.
TEST(HostAnswers, DiskSetListingsStandUntilAStepOutsideTheProcessThatMayChangeSomething) {
    StandIns host;
    host.answer("metaset",
                "Set name = dg1, Set number = 1\n\nHost                Owner\n  node1   Yes\n\n"
                "Drive                                            Dbase\n\n"
                "/dev/dsk/c1t0d0                                  Yes\n");
    host.answer("metastat", "dg1/d0: Concat/Stripe\n    Size: 2048 blocks\n");
    host.answer("prtvtoc", "       0      4    00         34  41926623  41926656\n");
    // One round of listings: the set's disks, then its metadevices (which lists the set again).
    const std::string round =
        "push @seen, join(';', @{$vm->getDiskGroupDisks('dg1')->{mpluCookieList}}), "
        "join(';', @{$vm->getHostVolNames('dg1')->{array}}); ";
    const std::string once = "metaset -s dg1\nmetastat -s dg1\n";
    struct Case {
        const char* between;
        const char* code;
        const char* logged;  // what the step between logs
        bool again;
        int ordered;  // $DiskSetsOrdered during the rounds
    } cases[] = {
        {"nothing", "", "", false, 0},
        {"a listing of another set", "$vm->getDiskGroupDisks('dg2');", "metaset -s dg2\n", false,
         0},
        {"questions whether names are free",
         "$vm->hasDiskGroup('dg1'); $vm->hostVolNameAvailable('dg1', 'd0');",
         "metaset -s dg1\nmetaset -s dg1\nmetastat -s dg1\n", false, 0},
        {"read-only host queries, kept or not",
         "$vm->execute_query(q{prtvtoc -h '/dev/rdsk/c1t0d0s2'}); "
         "$vm->execute(q{fstyp '/dev/dsk/c1t0d0s0'}); $vm->execute(q{pkginfo SUNWscr}); "
         "Crbl::Assistant::host_release();",
         "prtvtoc -h /dev/rdsk/c1t0d0s2\nfstyp /dev/dsk/c1t0d0s0\npkginfo SUNWscr\nuname -r\n",
         false, 0},
        {"the listing of all sets", "$vm->getAllVmDisks();", "metaset \n", false, 0},
        {"a read-only listing the modules run themselves",
         "Crbl::Assistant::note_outside_step(q{ls -l '/dev/dsk' 2>&1});", "", false, 0},
        {"another program the modules run themselves",
         "Crbl::Assistant::note_outside_step(q{cp '/kernel/drv/sd.conf' '/tmp/x'});", "", true, 0},
        {"a device read without execute", "Crbl::Assistant::note_outside_step();", "", true, 0},
        {"a storage call, program or device command of the native side",
         "$Crbl::Assistant::NativeSteps++;", "", true, 0},
        {"a change of the set", "$vm->execute(q{metaset -s 'dg1' -a '/dev/dsk/c2t0d0s2'});",
         "metaset -s dg1 -a /dev/dsk/c2t0d0s2\n", true, 0},
        {"a command that may change a disk", "$vm->execute(q{luxadm insert_device});",
         "luxadm insert_device\n", true, 0},
        {"a read-only host query, under the lock",
         "$vm->execute_query(q{prtvtoc -h '/dev/rdsk/c1t0d0s2'});",
         "prtvtoc -h /dev/rdsk/c1t0d0s2\n", false, 1},
        {"a change of the set, under the lock",
         "$vm->execute(q{metaset -s 'dg1' -a '/dev/dsk/c2t0d0s2'});",
         "metaset -s dg1 -a /dev/dsk/c2t0d0s2\n", true, 1},
        {"the lock let go", "$Crbl::Assistant::DiskSetsOrdered = 0;", "", true, 1},
    };
    host.run(std::string(kVm) + "; 1");
    for (const Case& c : cases) {
        host.take();
        // Each case is a command of its own: nothing kept comes from the one before.
        EXPECT_EQ(
            host.run("local $Crbl::Assistant::DiskSetsOrdered = " + std::to_string(c.ordered) +
                     "; Crbl::Assistant::forget_host_answers(); "
                     "my $vm = " +
                     kVm + "; my @seen; " + round + c.code + round + "join(',', @seen)"),
            "/dev/dsk/c1t0d0s2,d0,/dev/dsk/c1t0d0s2,d0")
            << c.between;
        EXPECT_EQ(host.take(), once + c.logged + (c.again ? once : "")) << c.between;
    }
    // What a question whether a name is free heard replaces the kept listing: a later ask
    // never gets an older answer than an earlier one.
    host.take();
    EXPECT_EQ(host.run("Crbl::Assistant::forget_host_answers(); my $vm = " + std::string(kVm) +
                       "; my @seen; " + round + "{ open(my $f, '>', '" + host.dir.path +
                       "/out.metaset') or die; print $f \"Set name = dg1, Set number = 1\\n\\n"
                       "Drive Dbase\\n\\n/dev/dsk/c3t0d0 Yes\\n\"; close($f); } "
                       "$vm->hasDiskGroup('dg1'); " +
                       round + "join(',', @seen)"),
              "/dev/dsk/c1t0d0s2,d0,/dev/dsk/c3t0d0s2,d0");
    EXPECT_EQ(host.take(), once + "metaset -s dg1\n");
    // Which set each disk is in, one disk after the other with its label and file systems read
    // between (the checks before LUNs go): one listing of all sets. The listings of all sets
    // that look for free names or disk-group ids ask each time.
    host.answer("metaset",
                "Set name = dg1, Set number = 1\n\nDrive    Dbase\n\n/dev/dsk/c1t0d0   Yes\n");
    host.take();
    EXPECT_EQ(host.run("Crbl::Assistant::forget_host_answers(); my $vm = " + std::string(kVm) +
                       "; my $os = " + kOs +
                       "; my @in; for my $disk ('c1t0d0', 'c2t0d0') { "
                       "$os->_listSlices($disk, sub { 1 }); "
                       "$os->hasFileSystem(\"/dev/dsk/${disk}s0\"); "
                       "push @in, $vm->getDiskDiskGroup(\"/dev/dsk/${disk}s2\")->{dgName}; } "
                       "$vm->getDiskGroupNames() for 1 .. 2; $vm->getAllVmDisks(); "
                       "join(',', @in)"),
              "dg1,");
    EXPECT_EQ(host.take(),
              "prtvtoc -h /dev/rdsk/c1t0d0s2\nfstyp /dev/dsk/c1t0d0s0\nmetaset \n"
              "prtvtoc -h /dev/rdsk/c2t0d0s2\nfstyp /dev/dsk/c2t0d0s0\n"
              "metaset \nmetaset \nmetaset \n");
    // A set that is not there is never kept: it may be made next.
    host.answer("metaset", "metaset: node1: setname \"dg2\": no such set\n", 1);
    EXPECT_EQ(host.run("my $vm = " + std::string(kVm) +
                       "; join('', map { $vm->getDiskGroupDisks('dg2')->{RETVAL} ? 'f' : 'o' } "
                       "1 .. 2)"),
              "ff");
    EXPECT_EQ(host.take(), "metaset -s dg2\nmetaset -s dg2\n");
}

TEST(HostAnswers, AChildDaemonKeepsOnlyTheReleaseItsParentAskedFor) {
    // A command runs in a child of the daemon: what its parent kept is dropped there, but the
    // host's release, which changes only with a reboot.
    StandIns host;
    host.answer("uname", "5.10\n");
    host.answer("modinfo", " 83 fffffffff7a9e000  1b0d8 186   1  qlc (SunFC Qlogic FCA)\n");
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs +
                       "; Crbl::Assistant::host_release(); $os->execute_query('modinfo'); "
                       "my $pid = fork(); if (defined $pid && $pid == 0) { "
                       "my $r = Crbl::Assistant::host_release(); $os->execute_query('modinfo'); "
                       "require POSIX; POSIX::_exit($r eq \"5.10\\n\" ? 0 : 1); } "
                       "waitpid($pid, 0); $? == 0 ? 'done' : 'child saw ' . $?"),
              "done");
    EXPECT_EQ(host.take(), "uname -r\nmodinfo \nmodinfo \n");
}

// Every change the command makes between two asks drops what it may have touched: a disk-set
// change or a path taken offline re-reads the disk's label and file-system type; only what may
// load or unload a driver re-reads the modules and the release. The storage layer moving the
// epoch on (a LUN mapped, unmapped or restored under the host's devices) drops the device
// answers.
TEST(HostAnswers, EachChangeOfTheCommandsOwnBetweenTwoAsksAsksAgain) {
    StandIns host;
    host.answer("prtvtoc", "       0      4    00         34  41926623  41926656   /mnt/data\n");
    host.answer("fstyp", "ufs\n");
    host.answer("uname", "5.10\n");
    host.answer("modinfo",
                " 83 fffffffff7a9e000  1b0d8 186   1  qlc (SunFC Qlogic FCA v20090415)\n");
    const std::string asks =
        "$os->_listSlices('c1t0d0', sub { 1 }); $os->hasFileSystem('/dev/dsk/c1t0d0s0'); "
        "$os->execute_query('modinfo'); $os->execute_query('modinfo | grep qlc'); "
        "Crbl::Assistant::host_release(); $os->isSwapDev('/dev/rdsk/c1t0d0s1'); ";
    const std::string device = "prtvtoc -h /dev/rdsk/c1t0d0s2\nfstyp /dev/dsk/c1t0d0s0\n";
    const std::string hostOnes = "modinfo \nmodinfo \nuname -r\n";
    const std::string swap = "swap -l\n";
    struct Case {
        const char* change;
        std::string code;
        const char* logged;  // what the change itself logs
        bool hostAgain;
        bool deviceAgain = true;  // the label and file-system type of c1t0d0 asked again
        bool swapAgain = true;
    } cases[] = {
        {"metaimport", "$os->execute(q{metaimport -s 'dg1' '/dev/dsk/c1t0d0s2'});",
         "metaimport -s dg1 /dev/dsk/c1t0d0s2\n", false},
        {"metaset -r", "$os->execute(q{metaset -s 'dg1' -r});", "metaset -s dg1 -r\n", false},
        {"luxadm -e offline", "$os->execute(q{luxadm -e offline '/dev/rdsk/c1t0d0s2'});",
         "luxadm -e offline /dev/rdsk/c1t0d0s2\n", false},
        // Other forms may attach devices and load their drivers.
        {"luxadm insert_device", "$os->execute(q{luxadm insert_device});", "luxadm insert_device\n",
         true},
        {"a LUN mapped, unmapped or restored", "$Crbl::Assistant::AnswersEpoch++;", "", false},
        // A change of another disk leaves what this disk said; the swap devices may have
        // changed with it.
        {"metaimport of another disk", "$os->execute(q{metaimport -s 'dg1' '/dev/dsk/c1t9d0s2'});",
         "metaimport -s dg1 /dev/dsk/c1t9d0s2\n", false, false},
        {"a file system made on another disk", "$os->execute(q{newfs '/dev/rdsk/c1t10d0s0'});",
         "newfs /dev/rdsk/c1t10d0s0\n", false, false},
        // A mount point made between a disk's label and its mount entry changes no answer.
        {"a directory made", "$os->mkdir('" + host.dir.path + "/mnt/new', 1);", "", false, false,
         false},
    };
    for (const Case& c : cases) {
        host.take();
        EXPECT_EQ(host.run(std::string("my $os = ") + kOs + "; " + asks + asks + c.code + asks +
                           "'done'"),
                  "done")
            << c.change;
        EXPECT_EQ(host.take(), device + hostOnes + swap + c.logged + (c.deviceAgain ? device : "") +
                                   (c.hostAgain ? hostOnes : "") + (c.swapAgain ? swap : ""))
            << c.change;
    }
    // What no rule keeps asks each time, with nothing between.
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs +
                       "; for (1 .. 2) { $os->execute_query($_) for ('pkginfo SUNWscr', "
                       "'luxadm display \\'/dev/rdsk/c1t0d0s2\\''); } 'done'"),
              "done");
    EXPECT_EQ(host.take(),
              "pkginfo SUNWscr\nluxadm display /dev/rdsk/c1t0d0s2\n"
              "pkginfo SUNWscr\nluxadm display /dev/rdsk/c1t0d0s2\n");
}

// A file system made on one disk: that disk's file-system type is asked again and found, where
// the answer kept from before the change would say there is none; the other disk, unchanged,
// is not asked again.
TEST(HostAnswers, AFileSystemMadeOnADiskIsSeenThereAndTheOtherDiskIsNotAskedAgain) {
    StandIns host;
    host.answer("prtvtoc", "       0      4    00         34  41926623  41926656\n");
    host.answer("fstyp", "Unknown_fstyp (no matches)\n", 1);
    const std::string has =
        "join(',', map { $os->hasFileSystem(\"/dev/dsk/${_}s0\")->{answer} } qw(c1t0d0 c1t1d0))";
    const std::string made = "{ open(my $f, '>', '" + host.dir.path +
                             "/out.fstyp'); print $f \"ufs\\n\"; close $f; open($f, '>', '" +
                             host.dir.path + "/rc.fstyp'); print $f '0'; close $f; }";
    EXPECT_EQ(host.run(std::string("my $os = ") + kOs + "; my $before = " + has +
                       "; $os->execute(q{newfs '/dev/rdsk/c1t1d0s0'}); " + made +
                       " $before . ' ' . " + has),
              "0,0 0,1");
    const std::string log = host.take();
    EXPECT_EQ(log.find("fstyp /dev/dsk/c1t0d0s0"), log.rfind("fstyp /dev/dsk/c1t0d0s0")) << log;
    const size_t newfs = log.find("newfs ");
    ASSERT_NE(newfs, std::string::npos) << log;
    EXPECT_NE(log.find("fstyp /dev/dsk/c1t1d0s0", newfs), std::string::npos) << log;
    EXPECT_NE(log.find("prtvtoc -h /dev/rdsk/c1t1d0s2", newfs), std::string::npos) << log;
}

}  // namespace
