// The Solaris Volume Manager flavour in Perl: disk-set queries and sizes, host volumes with the
// per-process stop mark, and the disk-set life cycle (create, add a disk, import with host-volume
// renames, deport, delete). Host commands never run: execute is replaced by a recorder that
// hands every command line to the shell's own word splitting (printf '<%s>') and answers by the
// words the command would have received, so a value that is not one quoted word shows up as a
// command nobody expected.
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Perl helpers of these tests, package SvmTest:
//   show(hash)     "RETVAL|key=value,...|error_string", out keys sorted, lists as [a;b], undef
//                  as undef, a missing error_string as NONE
//   argv(cmd)      the program and, as "<word>", each word the shell makes of the rest
//   run(host, code) runs code with execute (and execute_and_cache) answered from host, a hash
//                  from argv(cmd) to [failed, output] (a command not in it fails); answers
//                  show(result), "\x1e", the argv of every command run, joined by " ; ".
//                  The raw command texts stay in @SvmTest::raw.
//   $svm           the flavour object
const char* kHelpers = R"PL(
package SvmTest;
our (@cmds, @raw, $host, $svm);
sub val {
    my ($v) = @_;
    return 'undef' unless defined $v;
    return '[' . join(';', map { val($_) } @$v) . ']' if ref($v) eq 'ARRAY';
    return $v;
}
sub show {
    my ($rh) = @_;
    return 'not a hash: ' . val($rh) unless ref($rh) eq 'HASH';
    my @keys = sort grep { $_ ne 'RETVAL' && $_ ne 'error_string' } keys %$rh;
    return join('|', val($rh->{RETVAL}), join(',', map { "$_=" . val($rh->{$_}) } @keys),
        exists $rh->{error_string} ? val($rh->{error_string}) : 'NONE');
}
sub argv {
    my ($cmd) = @_;
    my ($prog, $rest) = $cmd =~ /\A([^ ]*)(.*)\z/s;
    return $prog if $rest eq '';
    return $prog . `printf '<%s>'$rest`;
}
sub execute {
    my ($self, $cmd) = @_;
    push @raw, $cmd;
    my $argv = argv($cmd);
    push @cmds, $argv;
    my $reply = $host->{$argv};
    return {RETVAL => 901, error_string => "unexpected command"} unless $reply;
    return {RETVAL => $reply->[0] ? 901 : 0, error_string => $reply->[1]};
}
sub run {
    my ($replies, $code) = @_;
    @cmds = ();
    @raw = ();
    local $host = $replies;
    no warnings 'redefine';
    local *Crbl::Assistant::execute = \&execute;
    local *Crbl::Assistant::execute_and_cache = \&execute;
    my $rh = $code->();
    return show($rh) . "\x1e" . join(' ; ', @cmds);
}
require Crbl::SolarissvmVmAssistant;
run({}, sub { $svm = Crbl::SolarissvmVmAssistant->new; {} });
'defined';
)PL";

void defineHelpers() {
    static const std::string defined = perlEval(kHelpers);
    ASSERT_EQ(defined, "defined");
}

// A Perl double-quoted literal of text, byte for byte.
std::string pl(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\\' || c == '"' || c == '$' || c == '@') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

// A Perl list of texts.
std::string plList(const std::vector<std::string>& items) {
    std::string out = "[";
    for (const std::string& item : items) out += pl(item) + ", ";
    return out + "]";
}

// The words a command receives, as SvmTest::argv writes them: cmd({"metaset", "-s", "set1"}) is
// "metaset<-s><set1>".
std::string cmd(std::initializer_list<std::string> words) {
    auto word = words.begin();
    std::string out = *word++;
    for (; word != words.end(); ++word) out += "<" + *word + ">";
    return out;
}

struct Reply {
    std::string argv;
    bool fails;
    std::string output;
};
using Host = std::vector<Reply>;

Host operator+(Host a, const Host& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Outcome {
    std::string result;    // SvmTest::show of the answer
    std::string commands;  // the argv of each command run, " ; " between them
};

// Calls a method of the flavour object (method: its name and Perl arguments) on the host; a
// later reply for the same command replaces an earlier one.
Outcome call(const Host& host, const std::string& method) {
    std::string replies = "{";
    for (const Reply& r : host)
        replies += pl(r.argv) + " => [" + (r.fails ? "1" : "0") + ", " + pl(r.output) + "], ";
    replies += "}";
    std::string out =
        perlEval("SvmTest::run(" + replies + ", sub { $SvmTest::svm->" + method + " })");
    size_t at = out.find('\x1e');
    if (at == std::string::npos) return {out, "<no run>"};
    return {out.substr(0, at), out.substr(at + 1)};
}

std::string pad(const std::string& text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text + " ";
}

// What "metaset -s SET" prints for one set (and "metaset" for each set in turn): with one host
// the drive header stands three lines below the host header, with more hosts further down.
std::string setListing(const std::string& set, const std::vector<std::string>& hosts,
                       const std::vector<std::string>& drives,
                       const std::string& owner = "Yes (auto)", int number = 1) {
    std::string s = "\nSet name = " + set + ", Set number = " + std::to_string(number) +
                    "\n\nHost                Owner\n";
    for (size_t i = 0; i < hosts.size(); ++i)
        s += "  " + (i == 0 ? pad(hosts[i], 18) + owner : hosts[i]) + "\n";
    if (!drives.empty()) {
        s += "\nDrive    Dbase\n";
        for (const std::string& drive : drives) s += "\n" + pad(drive, 9) + "Yes\n";
    }
    return s;
}

// Every set of a host: set1 lists bare disk names, set2 (two hosts) a "/dev/dsk/" path.
const std::string kMpxioDisk = "c4t60A98000486E2F34576F2F51715A4D69d0";
const std::string kAllSets =
    setListing("set1", {"host1"}, {"c1t1d0", "c1t2d10"}) +
    setListing("set2", {"host1", "host2"}, {"/dev/dsk/" + kMpxioDisk}, "Yes", 2);

// What "metastat -s SET" prints: every metadevice heads its block with "SET/NAME: ".
std::string concatBlock(const std::string& set, const std::string& hv,
                        const std::vector<std::string>& slices) {
    std::string s = set + "/" + hv + ": Concat/Stripe\n    Size: 4194304 blocks (2.0 GB)\n";
    for (size_t i = 0; i < slices.size(); ++i)
        s += "    Stripe " + std::to_string(i) +
             ":\n        Device     Start Block  Dbase        State Reloc Hot Spare\n        " +
             pad(slices[i], 17) + "0     No            Okay   Yes\n";
    return s + "\n";
}
const std::string kRelocation =
    "Device Relocation Information:\n"
    "Device   Reloc  Device ID\n"
    "c1t1d0   Yes    id1,sd@n60a98000486e2f34576f2f51715a4d69\n";
// A mirror with its submirror, a concatenation and a hot-spare pool.
const std::string kMirrorSet =
    "set1/d1: Mirror\n"
    "    Submirror 0: set1/d11\n"
    "      State: Okay\n"
    "    Pass: 1\n"
    "    Read option: roundrobin (default)\n"
    "    Size: 2097152 blocks (1.0 GB)\n"
    "\n"
    "set1/d11: Submirror of set1/d1\n"
    "    State: Okay\n"
    "    Size: 2097152 blocks (1.0 GB)\n"
    "    Stripe 0:\n"
    "        Device     Start Block  Dbase        State Reloc Hot Spare\n"
    "        c1t1d0s0          0     No            Okay   Yes\n"
    "\n" +
    concatBlock("set1", "d10", {"c1t2d0s0", "c1t3d0s0"}) +
    "set1/hsp000: 1 hot spare\n"
    "        Device     Status      Length           Reloc\n"
    "        c1t4d0s0   Available    2097152 blocks   Yes\n"
    "\n" +
    kRelocation;

// What "prtvtoc /dev/dsk/DISKs0" prints: partition 0 holds sectors0 sectors (none: no line).
std::string prtvtoc(const std::string& disk, long sectors0) {
    std::string s = "* /dev/dsk/" + disk +
                    "s0 partition map\n*\n* Dimensions:\n*     512 bytes/sector\n*\n"
                    "*                          First     Sector    Last\n"
                    "* Partition  Tag  Flags    Sector     Count    Sector  Mount Directory\n";
    char line[128];
    if (sectors0 > 0) {
        snprintf(line, sizeof line, "      %2d %6d    %02x %10d %9ld %9ld\n", 0, 2, 0, 16065,
                 sectors0, 16065 + sectors0 - 1);
        s += line;
    }
    snprintf(line, sizeof line, "      %2d %6d    %02x %10d %9d %9d\n", 2, 5, 1, 0, 4209030,
             4209029);
    return s + line;
}

const std::string kNotProper =
    " not in proper /dev/dsk/cNtNdNsN format, where N is a string of digits and alphabets.";

}  // namespace

TEST(SvmDisks, CookieToDiskName) {
    defineHelpers();
    struct Case {
        std::string cookie;
        std::string device;  // empty: refused
    } cases[] = {
        {"/dev/dsk/c1t2d0s2", "c1t2d0"},
        {"/dev/dsk/c10t0dFs2", "c10t0dF"},
        {"/dev/dsk/" + kMpxioDisk + "s2", kMpxioDisk},
        // Anywhere in the cookie; of several paths, the first of the right form.
        {"/devices/x:/dev/dsk/c1t0d0s2", "c1t0d0"},
        {"/dev/rdsk/c1t1d0s2,/dev/dsk/c2t1d0s2,/dev/dsk/c3t1d0s2", "c2t1d0"},
        {"/dev/dsk/c1t1d0s0,/dev/dsk/c2t1d0s2", "c2t1d0"},
        // Lower-case hexadecimal, another slice, the raw device, a bare name: refused.
        {"/dev/dsk/c4t60a98000486e2f34576f2f51715a4d69d0s2", ""},
        {"/dev/dsk/C1T2D0s2", ""},
        {"/dev/dsk/c1t2d0s0", ""},
        {"/dev/rdsk/c1t2d0s2", ""},
        {"c1t2d0s2", ""},
        {"c1t2d0", ""},
        {"", ""},
        // The disk name is no pattern of the cookie's making.
        {"/dev/dsk/c.t.d.s2", ""},
        {"/dev/dsk/c1t2d0 s2", ""},
        {"/dev/dsk/c1t2ds2", ""},
    };
    for (const Case& c : cases) {
        Outcome o = call({}, "_mpluCookieToSvmDevice(" + pl(c.cookie) + ")");
        std::string want = c.device.empty() ? "823|device=|" + c.cookie + kNotProper
                                            : "0|device=" + c.device + "|";
        EXPECT_EQ(o.result, want) << c.cookie;
        EXPECT_EQ(o.commands, "") << c.cookie;
    }
}

TEST(SvmDisks, BadDiskNamesAreRefusedBeforeAnyCommand) {
    defineHelpers();
    const std::string good = "/dev/dsk/c1t1d0s2";
    for (const std::string bad :
         {"/dev/dsk/c4t60a98000d0s2", "/dev/dsk/c1t1d0s0", "/dev/dsk/c1t1d0;reboot s2", "x'y"}) {
        struct Case {
            std::string method;
            std::string result;
        } cases[] = {
            {"getDiskDiskGroup(" + pl(bad) + ")",
             "6|dgName=|" + bad + " does not belong to any imported disk group"},
            {"addDiskGroupDisk('set1', " + pl(bad) + ", 0)", "823||" + bad + kNotProper},
            {"createDiskGroup('set1', " + plList({good, bad}) + ", 0, 1, 0, 0)",
             "823||Entries in mpluCookieList (" + bad + ") not in  /dev/dsk format "},
            {"createDiskGroup('set1', " + plList({bad, good, bad + "2"}) + ", 0, 1, 0, 0)",
             "823||Entries in mpluCookieList (" + bad + " " + bad + "2) not in  /dev/dsk format "},
            // Only the first cookie of an import counts.
            {"importDiskGroup('set1', '', " + plList({bad, good}) + ", [], 0, [], [], 0, '', '')",
             "823||" + bad + kNotProper},
        };
        for (const Case& c : cases) {
            Outcome o = call({}, c.method);
            EXPECT_EQ(o.result, c.result) << c.method;
            EXPECT_EQ(o.commands, "") << c.method;
        }
    }
    // An import without any disk is refused the same way.
    Outcome o = call({}, "importDiskGroup('set1', '', [], [], 0, [], [], 0, '', '')");
    EXPECT_EQ(o.result, "823||" + kNotProper);
    EXPECT_EQ(o.commands, "");
}

TEST(SvmSets, SetNamesAndDisksFromTheListings) {
    defineHelpers();
    const std::string all = cmd({"metaset"});
    const std::string set1 = cmd({"metaset", "-s", "set1"});
    struct Case {
        Host host;
        std::string method;
        std::string result;
    } cases[] = {
        // Set names: the fourth word of each "Set name" line, without its comma.
        {{{all, false, ""}}, "getDiskGroupNames", "0|array=[]|"},
        {{{all, false, kAllSets}}, "getDiskGroupNames", "0|array=[set1;set2]|"},
        {{{all, false, setListing("my-set.1", {"h"}, {})}},
         "getDiskGroupNames",
         "0|array=[my-set.1]|"},
        {{{all, false, "Set name = s1, Set number = 1, Master = host1\n"}},
         "getDiskGroupNames",
         "0|array=[s1]|"},
        // A failing listing reads as an empty one.
        {{{all, true, kAllSets}}, "getDiskGroupNames", "0|array=[]|"},

        // Disks of a set: "/dev/dsk/" paths as they stand, bare names under /dev/dsk, both
        // with s2; the path form wins when both appear.
        {{{set1, false, setListing("set1", {"host1"}, {"c1t1d0", "c1t2d10"})}},
         "getDiskGroupDisks('set1')",
         "0|mpluCookieList=[/dev/dsk/c1t1d0s2;/dev/dsk/c1t2d10s2]|"},
        {{{set1, false, setListing("set1", {"host1"}, {kMpxioDisk})}},
         "getDiskGroupDisks('set1')",
         "0|mpluCookieList=[/dev/dsk/" + kMpxioDisk + "s2]|"},
        {{{set1, false, setListing("set1", {"host1"}, {"/dev/dsk/c2t1d0", "/dev/dsk/c2t2d0"})}},
         "getDiskGroupDisks('set1')",
         "0|mpluCookieList=[/dev/dsk/c2t1d0s2;/dev/dsk/c2t2d0s2]|"},
        {{{set1, false, setListing("set1", {"host1"}, {"c1t1d0", "/dev/dsk/c2t1d0"})}},
         "getDiskGroupDisks('set1')",
         "0|mpluCookieList=[/dev/dsk/c2t1d0s2]|"},
        {{{set1, false, setListing("set1", {"host1"}, {})}},
         "getDiskGroupDisks('set1')",
         "0|mpluCookieList=[]|"},
        {{{set1, true, "metaset: host1: setname \"set1\": no such set\n"}},
         "getDiskGroupDisks('set1')",
         "6|mpluCookieList=[]|"},

        // Every disk name anywhere in the listing of all sets, bare, duplicates kept.
        {{{all, false, kAllSets}},
         "getAllVmDisks",
         "0|mpluCookies=[c1t1d0;c1t2d10;" + kMpxioDisk + "]|"},
        {{{all, false, kAllSets + setListing("set3", {"h"}, {"c1t1d0"}, "Yes", 3)}},
         "getAllVmDisks",
         "0|mpluCookies=[c1t1d0;c1t2d10;" + kMpxioDisk + ";c1t1d0]|"},
        {{{all, false, ""}}, "getAllVmDisks", "0|mpluCookies=[]|"},
        {{{all, true, "metaset: permission denied\n"}},
         "getAllVmDisks",
         "901||metaset: permission denied\n"},
    };
    for (const Case& c : cases) {
        Outcome o = call(c.host, c.method);
        EXPECT_EQ(o.result, c.result) << c.method << "\n" << c.host[0].output;
        EXPECT_EQ(o.commands, c.host[0].argv) << c.method;
    }
}

TEST(SvmSets, SetOfADisk) {
    defineHelpers();
    const std::string all = cmd({"metaset"});
    struct Case {
        std::string cookie;
        bool fails;
        std::string result;
    } cases[] = {
        {"/dev/dsk/c1t1d0s2", false, "0|dgName=set1|"},
        {"/dev/dsk/c1t2d10s2", false, "0|dgName=set1|"},
        {"/dev/dsk/" + kMpxioDisk + "s2", false, "0|dgName=set2|"},
        {"/dev/rdsk/c0t0d0s2,/dev/dsk/" + kMpxioDisk + "s2", false, "0|dgName=set2|"},
        // A disk whose name begins another disk's name is not that disk.
        {"/dev/dsk/c1t2d1s2", false,
         "6|dgName=|/dev/dsk/c1t2d1s2 does not belong to any disk group."},
        {"/dev/dsk/c9t0d0s2", false,
         "6|dgName=|/dev/dsk/c9t0d0s2 does not belong to any disk group."},
        {"/dev/dsk/c1t1d0s2", true,
         "6|dgName=|/dev/dsk/c1t1d0s2 does not belong to any disk group."},
    };
    for (const Case& c : cases) {
        Outcome o = call({{all, c.fails, kAllSets}}, "getDiskDiskGroup(" + pl(c.cookie) + ")");
        EXPECT_EQ(o.result, c.result) << c.cookie;
        EXPECT_EQ(o.commands, all) << c.cookie;
    }
}

TEST(SvmSets, SharedExclusiveAndExistence) {
    defineHelpers();
    const std::string set1 = cmd({"metaset", "-s", "set1"});
    struct Case {
        const char* what;
        bool fails;
        std::string listing;
        bool shared;
    } cases[] = {
        {"one host", false, setListing("set1", {"host1"}, {"c1t1d0"}), false},
        {"two hosts", false, setListing("set1", {"host1", "host2"}, {"c1t1d0"}), true},
        {"three hosts", false, setListing("set1", {"host1", "host2", "host3"}, {"c1t1d0"}), true},
        {"no drive header", false, setListing("set1", {"host1", "host2"}, {}), false},
        // No such set, whatever the refusal prints.
        {"refused", true, setListing("set1", {"host1", "host2"}, {"c1t1d0"}), false},
    };
    for (const Case& c : cases) {
        Outcome o = call({{set1, c.fails, c.listing}}, "isSharedDiskGroup('set1')");
        EXPECT_EQ(o.result, std::string("0|isShared=") + (c.shared ? "1" : "0") + "|") << c.what;
        EXPECT_EQ(o.commands, set1) << c.what;
        o = call({{set1, c.fails, c.listing}}, "isDiskGroupExclusive('set1')");
        EXPECT_EQ(o.result, std::string("0|exclusive=") + (c.shared ? "0" : "1") + "|") << c.what;
        // The set exists exactly when metaset accepts its name; a refusal is no failure.
        o = call({{set1, c.fails, c.listing}}, "hasDiskGroup('set1')");
        EXPECT_EQ(o.result, std::string("0|hasDG=") + (c.fails ? "0" : "1") + "|") << c.what;
        EXPECT_EQ(o.commands, set1) << c.what;
    }
    // Name availability through the flavour's existence test: a reserved name is taken
    // without asking the host.
    Outcome o = call({{set1, false, ""}}, "diskGroupNameAvailable('set1', ['set1'], [])");
    EXPECT_EQ(o.result, "0|nameAvail=0|");
    EXPECT_EQ(o.commands, "");
    o = call({{set1, false, ""}}, "diskGroupNameAvailable('set1', ['SET1'], ['set1'])");
    EXPECT_EQ(o.result, "0|nameAvail=0|");
    EXPECT_EQ(o.commands, set1);
    o = call({{set1, true, ""}}, "diskGroupNameAvailable('set1', [], [])");
    EXPECT_EQ(o.result, "0|nameAvail=1|");
}

TEST(SvmSets, AnswersWithoutHostWork) {
    defineHelpers();
    struct Case {
        const char* method;
        const char* result;
    } cases[] = {
        {"isDiskGroupRoot('set1')", "0|isDiskGroupRoot=0|"},
        {"getDiskGroupId('set1')", "1|dgidCookie=|"},
        {"getDiskGroupConfigInfo('set1')", "0|configInfo=|"},
        {"checkDiskGroupConfigInfo('', '')", "0|match=1|"},
        {"checkDiskGroupConfigInfo('', 'x')", "0|match=0|"},
        {"checkDiskGroupConfigInfo('a b', 'a b')", "0|match=1|"},
        {"checkDiskGroupConfigInfo('a', 'a ')", "0|match=0|"},
        {"checkDiskGroupConfigInfo('.', 'x')", "0|match=0|"},
        {"configInfoHasCapability('', 1)", "0|hasCap=1|NONE"},
        {"configInfoHasCapability('anything', 7)", "0|hasCap=1|NONE"},
        {"isHostVolResizable('set1', 'd1')", "0|valid=1|"},
        // Sizes: 8 MB of set records beyond each LUN's share, the share rounded up, exact
        // beyond the precision of a floating-point number.
        {"lunSizeForDgCreation('104857600', 3)", "0|lunSize=43341142|NONE"},
        {"lunSizeForDgCreation('104857600', 1)", "0|lunSize=113246208|NONE"},
        {"lunSizeForDgCreation('0', 2)", "0|lunSize=8388608|NONE"},
        {"lunSizeForDgCreation('3', 2)", "0|lunSize=8388610|NONE"},
        {"lunSizeForDgCreation('9007199254740993', 1)", "0|lunSize=9007199263129601|NONE"},
        {"lunSizeForDgCreation('9223372036854775806', 2)", "0|lunSize=4611686018435776511|NONE"},
        // No LUN to share the size out of: refused rather than a division by zero.
        {"lunSizeForDgCreation('1048576', 0)", "260|lunSize=0|NONE"},
        {"lunIncrementForDgResize('set1', '0', 0)", "0|lunSizeIncrement=8388608|NONE"},
        {"lunIncrementForDgResize('x', '1048576', 1)", "0|lunSizeIncrement=9437184|NONE"},
        {"lunIncrementForDgResize(undef, '9007199254740993', 0)",
         "0|lunSizeIncrement=9007199263129601|NONE"},
        // A LUN size that would not fit in 64 bits is refused, not wrapped or rounded: the
        // largest share that fits, the first that does not, and sizes no 64-bit number holds.
        {"lunSizeForDgCreation('18446744073701163007', 1)", "0|lunSize=18446744073709551615|NONE"},
        {"lunSizeForDgCreation('18446744073701163008', 1)", "260|lunSize=0|NONE"},
        {"lunSizeForDgCreation('18446744073709551615', 1)", "260|lunSize=0|NONE"},
        {"lunSizeForDgCreation('18446744073709551615', 3)", "0|lunSize=6148914691244905813|NONE"},
        {"lunSizeForDgCreation('18446744073709551616', 4)", "260|lunSize=0|NONE"},
        {"lunIncrementForDgResize('set1', '18446744073701163007', 1)",
         "0|lunSizeIncrement=18446744073709551615|NONE"},
        {"lunIncrementForDgResize('set1', '18446744073701163008', 0)",
         "260|lunSizeIncrement=0|NONE"},
        {"lunIncrementForDgResize('set1', '99999999999999999999999', 1)",
         "260|lunSizeIncrement=0|NONE"},
    };
    for (const Case& c : cases) {
        Outcome o = call({}, c.method);
        EXPECT_EQ(o.result, c.result) << c.method;
        EXPECT_EQ(o.commands, "") << c.method;
    }
}

TEST(SvmSets, SizeCountsSliceZeroOfEveryDisk) {
    defineHelpers();
    const std::string set1 = cmd({"metaset", "-s", "set1"});
    const Host twoDisks = {{set1, false, setListing("set1", {"host1"}, {"c1t1d0", "c1t2d0"})}};
    const std::string vtoc1 = cmd({"prtvtoc", "/dev/dsk/c1t1d0s0"});
    const std::string vtoc2 = cmd({"prtvtoc", "/dev/dsk/c1t2d0s0"});
    struct Case {
        const char* what;
        Host host;
        std::string result;
        std::string commands;
    } cases[] = {
        {"two disks",
         twoDisks + Host{{vtoc1, false, prtvtoc("c1t1d0", 2097152)},
                         {vtoc2, false, prtvtoc("c1t2d0", 2097152)}},
         "0|dgSize=2147483648|NONE", set1 + " ; " + vtoc1 + " ; " + vtoc2},
        {"one label unreadable",
         twoDisks + Host{{vtoc1, true, "prtvtoc: /dev/dsk/c1t1d0s0: Unable to read Disk geometry"},
                         {vtoc2, false, prtvtoc("c1t2d0", 2097152)}},
         "0|dgSize=1073741824|NONE", set1 + " ; " + vtoc1 + " ; " + vtoc2},
        {"no slice 0",
         twoDisks +
             Host{{vtoc1, false, prtvtoc("c1t1d0", 0)}, {vtoc2, false, prtvtoc("c1t2d0", 8)}},
         "0|dgSize=4096|NONE", set1 + " ; " + vtoc1 + " ; " + vtoc2},
        {"no such set", {{set1, true, "no such set"}}, "6|dgSize=0|NONE", set1},
    };
    for (const Case& c : cases) {
        Outcome o = call(c.host, "dgSize('set1')");
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.commands, c.commands) << c.what;
    }
}

TEST(SvmNames, LongAndShortNames) {
    defineHelpers();
    struct Case {
        const char* method;
        const char* result;
    } cases[] = {
        {"getLongDiskGroupName('set1')", "0|outputName=/dev/md/set1|"},
        {"getShortDiskGroupName('/dev/md/set1')", "0|dgName=set1|"},
        {"getShortDiskGroupName('/dev/md/set1/dsk/d10')", "0|dgName=set1/dsk/d10|"},
        {"getShortDiskGroupName('x/dev/md/a/dev/md/b')", "0|dgName=a/dev/md/b|"},
        {"getShortDiskGroupName('/dev/dsk/c1t1d0s2')", "823|dgName=|"},
        {"getShortDiskGroupName('/dev/mdx/set1')", "823|dgName=|"},
        {"getLongHostVolName('set1', 'd10')", "0|outputName=/dev/md/set1/dsk/d10|"},
        {"getShortHostVolName('/dev/md/set1/dsk/d10')", "0|dgName=set1,hvName=d10|NONE"},
        {"getShortHostVolName('/dev/md/a/dsk/b/dsk/d1')", "0|dgName=a/dsk/b,hvName=d1|NONE"},
        {"getShortHostVolName('/dev/md/set1/rdsk/d10')", "823|dgName=,hvName=|"},
        {"getShortHostVolName('/dev/md/dsk/d10')", "823|dgName=,hvName=|"},
        {"getShortHostVolName('/dev/dsk/set1/dsk/d10')", "823|dgName=,hvName=|"},
        // Metadevice names: "d" and a number up to 8191, leading zeros allowed.
        {"isHostVolNameValid('d0')", "0|valid=1|"},
        {"isHostVolNameValid('d8191')", "0|valid=1|"},
        {"isHostVolNameValid('d0010')", "0|valid=1|"},
        {"isHostVolNameValid('d000008191')", "0|valid=1|"},
        {"isHostVolNameValid('d8192')", "0|valid=0|"},
        {"isHostVolNameValid('d99999999999999999999999')", "0|valid=0|"},
        {"isHostVolNameValid('d')", "0|valid=0|"},
        {"isHostVolNameValid('D5')", "0|valid=0|"},
        {"isHostVolNameValid('dx1')", "0|valid=0|"},
        {"isHostVolNameValid('vol1')", "0|valid=0|"},
        {"isHostVolNameValid('d-1')", "0|valid=0|"},
        {"isHostVolNameValid(\"d1\\n\")", "0|valid=0|"},
        {"isHostVolNameValid(\"d\\x{663}\")", "0|valid=0|"},
        {"isHostVolNameValid(undef)", "0|valid=0|"},
        {"generateHostVolName(0)", "0|outputName=d0|"},
        {"generateHostVolName(8191)", "0|outputName=d8191|"},
        {"generateHostVolName(8192)", "10|outputName=d8192|"},
        {"generateHostVolName(-1)", "10|outputName=d-1|"},
    };
    for (const Case& c : cases) {
        Outcome o = call({}, c.method);
        EXPECT_EQ(o.result, c.result) << c.method;
        EXPECT_EQ(o.commands, "") << c.method;
    }
}

TEST(SvmHostVols, ListingAndExistence) {
    defineHelpers();
    const std::string set1 = cmd({"metaset", "-s", "set1"});
    const std::string stat1 = cmd({"metastat", "-s", "set1"});
    const Host exists = {{set1, false, setListing("set1", {"host1"}, {"c1t1d0"})}};
    const Host onlyD10 = exists + Host{{stat1, false, concatBlock("set1", "d10", {"c1t1d0s0"})}};
    const Host mirror = exists + Host{{stat1, false, kMirrorSet}};
    const Host statFails = exists + Host{{stat1, true, "metastat: set1: no such set\n"}};
    const Host noSet = {{set1, true, "no such set"}};
    struct Case {
        Host host;
        std::string method;
        std::string result;
        std::string commands;
    } cases[] = {
        {onlyD10, "hasHostVol('set1', 'd10')", "0|hasHV=1|", stat1},
        {onlyD10, "hasHostVol('set1', 'd1')", "0|hasHV=0|", stat1},
        {mirror, "hasHostVol('set1', 'd11')", "0|hasHV=1|", stat1},
        {mirror, "hasHostVol('set1', 'd12')", "0|hasHV=0|", stat1},
        {statFails, "hasHostVol('set1', 'd1')", "901||metastat: set1: no such set\n", stat1},
        // Plain text: a set name with a pattern character finds only itself.
        {{{cmd({"metastat", "-s", "s.t"}), false, concatBlock("sxt", "d1", {"c1t1d0s0"})}},
         "hasHostVol('s.t', 'd1')",
         "0|hasHV=0|",
         cmd({"metastat", "-s", "s.t"})},
        {{{cmd({"metastat", "-s", "s.t"}), false, concatBlock("s.t", "d1", {"c1t1d0s0"})}},
         "hasHostVol('s.t', 'd1')",
         "0|hasHV=1|",
         cmd({"metastat", "-s", "s.t"})},

        {mirror, "getHostVolNames('set1')", "0|array=[d1;d11;d10;hsp000]|", set1 + " ; " + stat1},
        {onlyD10, "getHostVolNames('set1')", "0|array=[d10]|", set1 + " ; " + stat1},
        {exists + Host{{stat1, false, ""}}, "getHostVolNames('set1')", "0|array=[]|",
         set1 + " ; " + stat1},
        {noSet, "getHostVolNames('set1')", "6||", set1},
        {statFails, "getHostVolNames('set1')", "901||metastat: set1: no such set\n",
         set1 + " ; " + stat1},

        {noSet, "hostVolNameAvailable('set1', 'd10', [], [])", "0|nameAvail=1|", set1},
        {onlyD10, "hostVolNameAvailable('set1', 'd10', [], [])", "0|nameAvail=0|",
         set1 + " ; " + stat1},
        {onlyD10, "hostVolNameAvailable('set1', 'd1', [], ['d1'])", "0|nameAvail=1|",
         set1 + " ; " + stat1},
        {statFails, "hostVolNameAvailable('set1', 'd10', [], [])", "0|nameAvail=1|",
         set1 + " ; " + stat1},
    };
    for (const Case& c : cases) {
        Outcome o = call(c.host, c.method);
        EXPECT_EQ(o.result, c.result) << c.method;
        EXPECT_EQ(o.commands, c.commands) << c.method;
    }
}

TEST(SvmHostVols, CreateAndDelete) {
    defineHelpers();
    const std::string set1 = cmd({"metaset", "-s", "set1"});
    const Host twoDisks = {{set1, false, setListing("set1", {"host1"}, {"c1t1d0", "c1t2d0"})}};
    const std::string init =
        cmd({"metainit", "-s", "set1", "d5", "2", "1", "c1t1d0s0", "1", "c1t2d0s0"});
    const std::string clear = cmd({"metaclear", "-s", "set1", "d5"});
    struct Case {
        Host host;
        std::string method;
        std::string result;
        std::string commands;
    } cases[] = {
        // A concatenation of slice 0 of every disk, in the set's order; the size asked for
        // plays no part.
        {twoDisks + Host{{init, false, "set1/d5: Concat/Stripe is setup\n"}},
         "createHostVol('set1', 'd5', '-1')", "0||", set1 + " ; " + init},
        {twoDisks + Host{{init, false, "set1/d5: Concat/Stripe is setup\n"}},
         "createHostVol('set1', 'd5', '1073741824')", "0||", set1 + " ; " + init},
        {twoDisks + Host{{init, true, "metainit: set1/d5: unit already set up\n"}},
         "createHostVol('set1', 'd5', '-1')", "901||metainit: set1/d5: unit already set up\n",
         set1 + " ; " + init},
        // No set, no disks: metainit is asked for none and refuses.
        {{{set1, true, "no such set"}},
         "createHostVol('set1', 'd5', '-1')",
         "901||unexpected command",
         set1 + " ; " + cmd({"metainit", "-s", "set1", "d5", "0"})},
        // A drive the set lists in a form that is no disk path stops before metainit.
        {{{set1, false, setListing("set1", {"host1"}, {"/dev/dsk/c1t1d0s0"})}},
         "createHostVol('set1', 'd5', '-1')",
         "823||/dev/dsk/c1t1d0s0s2" + kNotProper,
         set1},
        // A name the commands would read as an option never reaches them.
        {twoDisks, "createHostVol('set1', '-a', '-1')",
         "10||Host volume name -a is not a metadevice name", ""},

        // metaclear's own result, its output on success included.
        {{{clear, false, "set1/d5: Concat/Stripe is cleared\n"}},
         "deleteHostVol('set1', 'd5')",
         "0||set1/d5: Concat/Stripe is cleared\n",
         clear},
        {{{clear, true, "metaclear: set1/d5: metadevice in use\n"}},
         "deleteHostVol('set1', 'd5')",
         "901||metaclear: set1/d5: metadevice in use\n",
         clear},
        {{}, "deleteHostVol('set1', '-a')", "10||Host volume name -a is not a metadevice name", ""},
    };
    for (const Case& c : cases) {
        Outcome o = call(c.host, c.method);
        EXPECT_EQ(o.result, c.result) << c.method;
        EXPECT_EQ(o.commands, c.commands) << c.method;
    }
    // The command text itself: every name one single-quoted word.
    call(twoDisks + Host{{init, false, ""}}, "createHostVol('set1', 'd5', '-1')");
    EXPECT_EQ(perlEval("join ' ; ', @SvmTest::raw"),
              "metaset -s 'set1' ; metainit -s 'set1' 'd5' 2 1 'c1t1d0s0' 1 'c1t2d0s0'");
}

TEST(SvmHostVols, StopMarkLastsForTheProcess) {
    defineHelpers();
    const std::string stat = cmd({"metastat", "-s", "stopset"});
    const Host host = {
        {stat, false,
         concatBlock("stopset", "d1", {"c1t1d0s0"}) + concatBlock("stopset", "d2", {"c1t2d0s0"})}};
    struct Step {
        Host host;
        std::string method;
        std::string result;
        std::string commands;
    } steps[] = {
        // No host work for the status; a host volume that does not exist is available.
        {host, "getHostVolStatus('stopset', 'd1')", "0|status=0|", ""},
        {host, "getHostVolStatus('stopset', 'd9')", "0|status=0|", ""},
        {host, "stopHostVol('stopset', 'd1')", "0||", stat},
        {host, "getHostVolStatus('stopset', 'd1')", "0|status=1|", ""},
        // A start checks existence only: the mark stays.
        {host, "startHostVol('stopset', 'd1')", "0||", stat},
        {host, "getHostVolStatus('stopset', 'd1')", "0|status=1|", ""},
        {host, "stopHostVol('stopset', 'd1')", "0||", stat},
        {host, "getHostVolStatus('stopset', 'd2')", "0|status=0|", ""},
        // Missing host volumes, or a listing that fails, cannot be stopped or started.
        {host, "stopHostVol('stopset', 'd3')", "6||", stat},
        {host, "startHostVol('stopset', 'd3')", "6||", stat},
        {{{stat, true, "metastat: error"}}, "stopHostVol('stopset', 'd2')", "6||", stat},
        {{{stat, true, "metastat: error"}}, "startHostVol('stopset', 'd1')", "6||", stat},
        {host, "getHostVolStatus('stopset', 'd2')", "0|status=0|", ""},
    };
    for (const Step& s : steps) {
        Outcome o = call(s.host, s.method);
        EXPECT_EQ(o.result, s.result) << s.method;
        EXPECT_EQ(o.commands, s.commands) << s.method;
    }
    // Every object of the module shares the marks of its process.
    EXPECT_EQ(
        perlEval("my $o; SvmTest::run({}, sub { $o = Crbl::SolarissvmVmAssistant->new; {} }); "
                 "SvmTest::show($o->getHostVolStatus('stopset', 'd1'))"),
        "0|status=1|");

    // Stop and deport in one process: a forked daemon that stops d2 may deport the set, its
    // parent, which never stopped d2, may not.
    const std::string set = cmd({"metaset", "-s", "stopset"});
    const Host deportable =
        host + Host{{set, false, setListing("stopset", {"host1"}, {"c1t1d0"})},
                    {cmd({"metaset", "-s", "stopset", "-A", "disable"}), false, ""},
                    {cmd({"metaset", "-s", "stopset", "-r"}), false, ""},
                    {cmd({"metaset", "-s", "stopset", "-P"}), false, ""}};
    kvtest::ChildResult child = kvtest::inChild([&] {
        std::string out = call(deportable, "stopHostVol('stopset', 'd2')").result;
        out += " " + call(deportable, "deportDiskGroup('stopset', 0)").result;
        fputs(out.c_str(), stdout);
        return 0;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.output, "0|| 0||");
    EXPECT_EQ(call(host, "getHostVolStatus('stopset', 'd2')").result, "0|status=0|");
    Outcome o = call(deportable, "deportDiskGroup('stopset', 0)");
    EXPECT_EQ(o.result, "9||Host volume d2 not stopped");
    EXPECT_EQ(o.commands, set + " ; " + stat);
}

TEST(SvmLifeCycle, CreateDiskGroup) {
    defineHelpers();
    const std::string hostname = cmd({"hostname"});
    const std::string addHost = cmd({"metaset", "-s", "set1", "-a", "-h", "host1"});
    const std::string pkg = cmd({"pkginfo", "SUNWscr"});
    const std::string enable = cmd({"metaset", "-s", "set1", "-A", "enable"});
    const std::string addDisks =
        cmd({"metaset", "-s", "set1", "-a", "c1t1d0", "c1t2d0", kMpxioDisk});
    const std::string list = cmd({"metaset", "-s", "set1"});
    const std::string init = cmd({"metainit", "-s", "set1", "d3", "3", "1", "c1t1d0s0", "1",
                                  "c1t2d0s0", "1", kMpxioDisk + "s0"});
    const std::string undo = cmd({"metaset", "-s", "set1", "-d", "-h", "host1"});
    const Host host = {
        {hostname, false, "host1\n"},
        {addHost, false, ""},
        {pkg, true, "ERROR: information for \"SUNWscr\" was not found\n"},
        {enable, false, ""},
        {addDisks, false, ""},
        {list, false, setListing("set1", {"host1"}, {"c1t1d0", "c1t2d0", kMpxioDisk})},
        {init, false, "set1/d3: Concat/Stripe is setup\n"},
        {undo, false, ""},
    };
    const std::string upToDisks =
        hostname + " ; " + addHost + " ; " + pkg + " ; " + enable + " ; " + addDisks;
    const std::string withVolume = upToDisks + " ; " + list + " ; " + init;
    const std::string cookies = plList({"/dev/dsk/c1t1d0s2", "/dev/rdsk/c9t9d9s2,/dev/dsk/c1t2d0s2",
                                        "/dev/dsk/" + kMpxioDisk + "s2"});
    struct Case {
        const char* what;
        const char* flags;  // fsOption, dgOption, hvOption, shared_dgtype
        Host changes;
        std::string result;
        std::string commands;
    } cases[] = {
        // The disk group alone gets a default host volume named after its number of disks.
        {"disk group only", "0, 1, 0, 0", {}, "0||", withVolume},
        {"shared flag ignored", "0, 1, 0, 1", {}, "0||", withVolume},
        {"with host volume", "0, 1, 1, 0", {}, "0||", upToDisks},
        {"with file system", "1, 1, 0, 0", {}, "0||", upToDisks},
        {"no option", "0, 0, 0, 0", {}, "0||", upToDisks},
        // With the cluster framework's package the set keeps its take-over setting.
        {"cluster package",
         "0, 1, 1, 0",
         {{pkg, false, ""}},
         "0||",
         hostname + " ; " + addHost + " ; " + pkg + " ; " + addDisks},
        // Failures before the host entry leave nothing to undo.
        {"hostname fails",
         "0, 1, 0, 0",
         {{hostname, true, "hostname: error\n"}},
         "901||hostname: error\n",
         hostname},
        {"host entry refused",
         "0, 1, 0, 0",
         {{addHost, true, "metaset: set1: in use\n"}},
         "901||metaset: set1: in use\n",
         hostname + " ; " + addHost},
        // Later failures take the host entry back and answer the failed step.
        {"take-over refused",
         "0, 1, 0, 0",
         {{enable, true, "enable refused\n"}},
         "901||enable refused\n",
         hostname + " ; " + addHost + " ; " + pkg + " ; " + enable + " ; " + undo},
        {"disks refused",
         "0, 1, 0, 0",
         {{addDisks, true, "metaset: c1t2d0: in use\n"}},
         "901||metaset: c1t2d0: in use\n",
         upToDisks + " ; " + undo},
        {"metainit refused",
         "0, 1, 0, 0",
         {{init, true, "metainit: no space\n"}},
         "901||metainit: no space\n",
         withVolume + " ; " + undo},
        {"undo refused",
         "0, 1, 0, 0",
         {{addDisks, true, "metaset: c1t2d0: in use\n"}, {undo, true, "metaset: busy\n"}},
         "901||Cleanup of disk group set1 failed. Please delete disk group set1",
         upToDisks + " ; " + undo},
        // A drive listed in a form that is no disk path: answered at once, no undo.
        {"odd drive listed",
         "0, 1, 0, 0",
         {{list, false, setListing("set1", {"host1"}, {"/dev/dsk/c1t1d0s0"})}},
         "823||/dev/dsk/c1t1d0s0s2" + kNotProper,
         upToDisks + " ; " + list},
    };
    for (const Case& c : cases) {
        Outcome o =
            call(host + c.changes, "createDiskGroup('set1', " + cookies + ", " + c.flags + ")");
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.commands, c.commands) << c.what;
    }
}

TEST(SvmLifeCycle, ImportWithRenames) {
    defineHelpers();
    const std::string scan = cmd({"metaimport", "-r", "c1t1d0"});
    const std::string import = cmd({"metaimport", "-s", "newset", "c1t1d0"});
    const std::string pkg = cmd({"pkginfo", "SUNWscr"});
    const std::string enable = cmd({"metaset", "-s", "newset", "-A", "enable"});
    auto rename = [](const std::string& from, const std::string& to) {
        return cmd({"metarename", "-s", "newset", from, to});
    };
    Host host = {
        {scan, false, "Drives in regular diskset including disk c1t1d0:\n  c1t1d0\n"},
        {import, false, ""},
        {pkg, true, "ERROR: information for \"SUNWscr\" was not found\n"},
        {enable, false, ""},
    };
    for (const char* pair : {"d1 d2", "d2 d3", "d5 d6", "d1 d9", "d2 d1", "d9 d2"}) {
        std::string p = pair;
        host.push_back({rename(p.substr(0, 2), p.substr(3)), false, ""});
    }
    const std::string imported = scan + " ; " + import + " ; " + pkg + " ; " + enable;
    struct Case {
        const char* what;
        std::string lists;  // old_hvnames, new_hvnames
        Host changes;
        std::string result;
        std::string commands;
    } cases[] = {
        {"no renames", "[], []", {}, "0||", imported},
        // Each chain from its end: no host volume takes a name another still has.
        {"chain",
         "['d1', 'd2'], ['d2', 'd3']",
         {},
         "0||",
         imported + " ; " + rename("d2", "d3") + " ; " + rename("d1", "d2")},
        {"chain listed backwards",
         "['d2', 'd1'], ['d3', 'd2']",
         {},
         "0||",
         imported + " ; " + rename("d2", "d3") + " ; " + rename("d1", "d2")},
        {"chain and a single rename",
         "['d1', 'd5', 'd2'], ['d2', 'd6', 'd3']",
         {},
         "0||",
         imported + " ; " + rename("d2", "d3") + " ; " + rename("d5", "d6") + " ; " +
             rename("d1", "d2")},
        {"unchanged names", "['d1', 'd2'], ['d1', 'd2']", {}, "0||", imported},
        {"unchanged name in a chain",
         "['d4', 'd1', 'd2'], ['d4', 'd2', 'd3']",
         {},
         "0||",
         imported + " ; " + rename("d2", "d3") + " ; " + rename("d1", "d2")},
        // Refusals of the lists come after the import: the set stays imported.
        {"swap",
         "['d1', 'd2'], ['d2', 'd1']",
         {},
         "260||Loop found in host volume names.",
         imported},
        {"ring of three",
         "['d1', 'd2', 'd9'], ['d9', 'd1', 'd2']",
         {},
         "260||Loop found in host volume names.",
         imported},
        {"lengths differ",
         "['d1'], ['d2', 'd3']",
         {},
         "260||Number of old(1) and new(2) host volumes do not match.",
         imported},
        {"same new name twice",
         "['d1', 'd2'], ['d3', 'd3']",
         {},
         "260||More than one host volumes cannot be renamed to the same name.",
         imported},
        // A failing rename ends the import; the renames made stay.
        {"rename refused",
         "['d1', 'd2'], ['d2', 'd3']",
         {{rename("d1", "d2"), true, "metarename: d2: in use\n"}},
         "901||metarename: d2: in use\n",
         imported + " ; " + rename("d2", "d3") + " ; " + rename("d1", "d2")},
        {"scan refused",
         "[], []",
         {{scan, true, "metaimport: c1t1d0: no set found\n"}},
         "901||metaimport: c1t1d0: no set found\n",
         scan},
        {"import refused",
         "[], []",
         {{import, true, "metaimport: newset: exists\n"}},
         "901||metaimport: newset: exists\n",
         scan + " ; " + import},
        {"cluster package",
         "[], []",
         {{pkg, false, ""}},
         "0||",
         scan + " ; " + import + " ; " + pkg},
        {"take-over refused",
         "[], []",
         {{enable, true, "metaset: refused\n"}},
         "901||metaset: refused\n",
         imported},
        // A name the commands would read as an option: refused before anything runs.
        {"option-like name",
         "['d1'], ['-x']",
         {},
         "10||Host volume name -x is not a metadevice name",
         ""},
    };
    for (const Case& c : cases) {
        Outcome o = call(host + c.changes,
                         "importDiskGroup('newset', 'config', ['/dev/dsk/c1t1d0s2', "
                         "'/dev/dsk/c9t9d9s2'], ['x'], 1, " +
                             c.lists + ", 1, 'oldset', '11.10.0')");
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.commands, c.commands) << c.what;
    }
}

TEST(SvmLifeCycle, DeportDeleteAndAddDisk) {
    defineHelpers();
    const std::string set = cmd({"metaset", "-s", "depset"});
    const std::string stat = cmd({"metastat", "-s", "depset"});
    const std::string disable = cmd({"metaset", "-s", "depset", "-A", "disable"});
    const std::string release = cmd({"metaset", "-s", "depset", "-r"});
    const std::string purge = cmd({"metaset", "-s", "depset", "-P"});
    const Host host = {
        {set, false, setListing("depset", {"host1"}, {"c1t1d0"})},
        {stat, false, concatBlock("depset", "d1", {"c1t1d0s0"})},
        {disable, false, ""},
        {release, false, ""},
        {purge, false, ""},
    };
    // Nothing changes on the host before the set's one host volume was stopped here.
    Outcome o = call(host, "deportDiskGroup('depset', 0)");
    EXPECT_EQ(o.result, "9||Host volume d1 not stopped");
    EXPECT_EQ(o.commands, set + " ; " + stat);
    ASSERT_EQ(call(host, "stopHostVol('depset', 'd1')").result, "0||");

    // The set's listing, read once: nothing but the metadevices' listing was asked since.
    const std::string checked = set + " ; " + stat;
    struct Case {
        const char* what;
        Host changes;
        std::string result;
        std::string commands;
    } cases[] = {
        {"automatic take-over",
         {},
         "0||",
         checked + " ; " + disable + " ; " + release + " ; " + purge},
        {"take-over in capitals",
         {{set, false, setListing("depset", {"host1"}, {"c1t1d0"}, "YES (AUTO)")}},
         "0||",
         checked + " ; " + disable + " ; " + release + " ; " + purge},
        {"no take-over",
         {{set, false, setListing("depset", {"host1"}, {"c1t1d0"}, "Yes")}},
         "0||",
         checked + " ; " + release + " ; " + purge},
        {"disable refused",
         {{disable, true, "metaset: refused\n"}},
         "901||metaset: refused\n",
         checked + " ; " + disable},
        {"release refused",
         {{release, true, "metaset: busy\n"}},
         "901||metaset: busy\n",
         checked + " ; " + disable + " ; " + release},
        {"purge refused",
         {{purge, true, "metaset: busy\n"}},
         "901||metaset: busy\n",
         checked + " ; " + disable + " ; " + release + " ; " + purge},
        {"no such set", {{set, true, "no such set\n"}}, "6||", set},
        {"a listing that fails",
         {{stat, true, "metastat: error\n"}},
         "901||metastat: error\n",
         set + " ; " + stat},
    };
    for (const Case& c : cases) {
        o = call(host + c.changes, "deportDiskGroup('depset', 0)");
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.commands, c.commands) << c.what;
    }

    // Delete: every disk in one forced removal, then the host entry.
    const std::string hostname = cmd({"hostname"});
    const std::string drop = cmd({"metaset", "-s", "depset", "-d", "-f", "c1t1d0", "c1t2d0"});
    const std::string unhost = cmd({"metaset", "-s", "depset", "-d", "-h", "host1"});
    const Host del = {
        {set, false, setListing("depset", {"host1"}, {"c1t1d0", "c1t2d0"})},
        {hostname, false, "host1\n"},
        {drop, false, "dropped\n"},
        {unhost, false, "removed\n"},
    };
    const std::string deleted = set + " ; " + hostname + " ; " + drop + " ; " + unhost;
    struct DeleteCase {
        const char* what;
        Host changes;
        std::string result;
        std::string commands;
    } deletes[] = {
        {"two disks", {}, "0||", deleted},
        // A drive listed as a slice path is no disk of the set: it is left out.
        {"odd drive left out",
         {{set, false,
           setListing("depset", {"host1"},
                      {"/dev/dsk/c1t1d0", "/dev/dsk/c1t1d0s0", "/dev/dsk/c1t2d0"})}},
         "0||",
         deleted},
        {"host entry refused",
         {{unhost, true, "metaset: busy\n"}},
         "901||metaset: busy\n",
         deleted},
        {"disks refused",
         {{drop, true, "metaset: in use\n"}},
         "901||metaset: in use\n",
         set + " ; " + hostname + " ; " + drop},
        {"hostname fails",
         {{hostname, true, "hostname: error\n"}},
         "901||hostname: error\n",
         set + " ; " + hostname},
        // No set, no disks: the forced removal names none and is refused.
        {"no such set",
         {{set, true, "no such set\n"}},
         "901||unexpected command",
         set + " ; " + hostname + " ; " + cmd({"metaset", "-s", "depset", "-d", "-f"})},
    };
    for (const DeleteCase& c : deletes) {
        o = call(del + c.changes, "deleteDiskGroup('depset', 0)");
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.commands, c.commands) << c.what;
    }

    // Add a disk: the command's status, its output only when it failed.
    const std::string add = cmd({"metaset", "-s", "depset", "-a", kMpxioDisk});
    o = call({{add, false, "added\n"}},
             "addDiskGroupDisk('depset', '/dev/dsk/" + kMpxioDisk + "s2', 1)");
    EXPECT_EQ(o.result, "0||");
    EXPECT_EQ(o.commands, add);
    o = call({{add, true, "metaset: in use\n"}},
             "addDiskGroupDisk('depset', '/dev/dsk/" + kMpxioDisk + "s2', 0)");
    EXPECT_EQ(o.result, "901||metaset: in use\n");
}

TEST(SvmQuoting, HostileNamesReachCommandsAsOneWord) {
    defineHelpers();
    // A metadevice name holds no blank: the listing ends a name at the first one.
    const std::string hv = "d1';echo|$(id)`id`\"#>x";
    for (const std::string set :
         {"it's", "a b", "$(echo INJECTED)", "`echo INJECTED`", "x;echo INJECTED", "*", "-a",
          "tab\there", "new\nline", "back\\slash", "\"dq\"", "a|b&c>d", "{a,b}", "~root"}) {
        const std::string list = cmd({"metaset", "-s", set});
        const std::string stat = cmd({"metastat", "-s", set});
        const Host host = {
            {list, false, setListing(set, {"host1"}, {"c1t1d0"})},
            {stat, false,
             concatBlock(set, "d1", {"c1t1d0s0"}) + concatBlock(set, hv, {"c1t1d0s0"})},
            {cmd({"metainit", "-s", set, hv, "1", "1", "c1t1d0s0"}), false, ""},
            {cmd({"metaclear", "-s", set, hv}), false, ""},
            {cmd({"metaset", "-s", set, "-a", "c1t2d0"}), false, ""},
            {cmd({"hostname"}), false, "host1\n"},
            {cmd({"metaset", "-s", set, "-d", "-f", "c1t1d0"}), false, ""},
            {cmd({"metaset", "-s", set, "-d", "-h", "host1"}), false, ""},
            {cmd({"metaimport", "-r", "c1t1d0"}), false, ""},
            {cmd({"metaimport", "-s", set, "c1t1d0"}), false, ""},
            {cmd({"pkginfo", "SUNWscr"}), false, ""},
            {cmd({"metarename", "-s", set, hv, "d2"}), false, ""},
            {cmd({"metaset", "-s", set, "-A", "disable"}), false, ""},
            {cmd({"metaset", "-s", set, "-r"}), false, ""},
            {cmd({"metaset", "-s", set, "-P"}), false, ""},
        };
        const std::string s = pl(set);
        const std::string h = pl(hv);
        struct Case {
            std::string method;
            std::string result;  // empty: not compared
            std::string commands;
        } cases[] = {
            {"hasDiskGroup(" + s + ")", "0|hasDG=1|", list},
            {"isSharedDiskGroup(" + s + ")", "0|isShared=0|", list},
            {"getDiskGroupDisks(" + s + ")", "0|mpluCookieList=[/dev/dsk/c1t1d0s2]|", list},
            {"hasHostVol(" + s + ", " + h + ")", "0|hasHV=1|", stat},
            {"getHostVolNames(" + s + ")",
             set.find('\n') == std::string::npos ? "0|array=[d1;" + hv + "]|" : "",
             list + " ; " + stat},
            {"createHostVol(" + s + ", " + h + ", -1)", "0||",
             list + " ; " + cmd({"metainit", "-s", set, hv, "1", "1", "c1t1d0s0"})},
            {"deleteHostVol(" + s + ", " + h + ")", "0||", cmd({"metaclear", "-s", set, hv})},
            {"addDiskGroupDisk(" + s + ", '/dev/dsk/c1t2d0s2', 0)", "0||",
             cmd({"metaset", "-s", set, "-a", "c1t2d0"})},
            {"deleteDiskGroup(" + s + ", 0)", "0||",
             list + " ; " + cmd({"hostname"}) + " ; " +
                 cmd({"metaset", "-s", set, "-d", "-f", "c1t1d0"}) + " ; " +
                 cmd({"metaset", "-s", set, "-d", "-h", "host1"})},
            {"importDiskGroup(" + s + ", '', ['/dev/dsk/c1t1d0s2'], [], 0, [" + h +
                 "], ['d2'], 0, '', '')",
             "0||",
             cmd({"metaimport", "-r", "c1t1d0"}) + " ; " +
                 cmd({"metaimport", "-s", set, "c1t1d0"}) + " ; " + cmd({"pkginfo", "SUNWscr"}) +
                 " ; " + cmd({"metarename", "-s", set, hv, "d2"})},
            {"stopHostVol(" + s + ", 'd1')", "0||", stat},
            {"stopHostVol(" + s + ", " + h + ")", "0||", stat},
            // The set's listing is read once, unless its quoted name holds what the check of
            // read-only queries does not look into (a quote, a back-quote, a redirection).
            {"deportDiskGroup(" + s + ", 0)", "0||",
             list + " ; " + stat + " ; " +
                 (set.find_first_of("'`>") == std::string::npos ? "" : list + " ; ") +
                 cmd({"metaset", "-s", set, "-A", "disable"}) + " ; " +
                 cmd({"metaset", "-s", set, "-r"}) + " ; " + cmd({"metaset", "-s", set, "-P"})},
        };
        for (const Case& c : cases) {
            Outcome o = call(host, c.method);
            if (!c.result.empty()) {
                EXPECT_EQ(o.result, c.result) << c.method;
            }
            EXPECT_EQ(o.commands, c.commands) << c.method;
        }
    }
}
