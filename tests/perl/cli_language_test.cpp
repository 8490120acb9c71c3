// The command language: command lines to exit status and first message, to command type and
// option hash, the usage layout, the dedicated configuration routines, the password prompt,
// and the version and test commands. The language runs in an interpreter started as the daemon
// starts it, where the client's native entry is replaced by one that records what it is given.
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// The recording entry and a runner that returns the status, both streams and the commands
// handed to the native entry, each in a canonical form.
const char kHarness[] = R"PERL(
package CliTest;
our (@sent, $reply);
sub canon {
    my ($type, $h) = @_;
    my @parts = ("type=$type");
    for my $k (sort keys %$h) {
        next if $k eq 'cmd_elements' || $k eq 'version' || $k eq 'cmd_line';
        push @parts, "$k=" . (defined $h->{$k} ? $h->{$k} : 'undef');
    }
    my $e = $h->{cmd_elements};
    for my $i (0 .. $#$e) {
        next unless defined $e->[$i];
        my $slot = $e->[$i];
        push @parts, "E$i" . ($slot->{type} == $i ? "" : "(type $slot->{type})") . "="
            . join(",", @{$slot->{names}}) . (exists $slot->{count} ? "#$slot->{count}" : "");
    }
    return join(" ", @parts);
}
sub run {
    my ($input, $debug, @words) = @_;
    @sent = ();
    # Other tests of this process may have put their own recorder in place.
    no warnings 'redefine';
    *cliapi::crbl_command_cli = sub { push @sent, [@_]; return defined $reply ? $reply : 0 };
    local $::progname = 'kelvane';
    local *STDIN;
    open STDIN, '<', $input or die "cannot read $input";
    my $status = Crbl::CLI->new($debug)->parse([@words]);
    close STDIN;
    return $status;
}
1;
)PERL";

// Makes a Perl single-quoted literal of a word or path. Only the quote and the backslash are
// escaped, so C:\x becomes 'C:\\x' and a "$" is not taken for a variable.
std::string quote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'' || c == '\\') q += '\\';
        q += c;
    }
    return q + "'";
}

// Cuts a line at runs of white space. Empty words and words with spaces cannot come out of it;
// tests that need them call runWords() with a list of their own.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The outcome of one run. "sent" is the canonical text of the recorded commands, joined with " |
// ", and is empty when nothing reached the native entry.
struct CliRun {
    int status = -1;
    std::string out, err, sent;
    // The first line of what went to standard error, else of standard output.
    std::string first() const {
        // Output on standard error hides standard output here, so a test that cares which stream
        // was used looks at "out" or "err" itself.
        const std::string& s = err.empty() ? out : err;
        return s.substr(0, s.find('\n'));
    }
};

// Runs the words as one command with "input" as its standard input, and returns all that can be
// observed. "debug" is handed to the constructor of the command language. The steps depend on
// their order: the input file has to exist before the call, and the recorded commands have to be
// read before the next call clears them.
CliRun runWords(const std::vector<std::string>& words, const std::string& input = "",
                bool debug = false) {
    static bool installed = false;
    // Evaluating the harness defines its subs, which is needed once per process. The recorder
    // itself is put in place by each CliTest::run.
    if (!installed) {
        std::string r = perlEval(kHarness);
        EXPECT_EQ(r, "1") << r;
        installed = true;
    }
    // The input goes through a real file because the harness reopens STDIN by path. It is made
    // even when the input is empty, so that a command asking for a password meets end of file at
    // once and does not wait on the terminal. mkstemp() writes the final name into this array,
    // which is why it is not a pointer to a literal.
    char path[] = "/tmp/kvP-cliXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);
    std::string list;
    // Each word brings its own leading comma, since it follows the path and the debug flag. For
    // "snap show" the call reads CliTest::run('/tmp/...', 0, 'snap', 'show').
    for (const std::string& w : words) list += ", " + quote(w);
    CliRun r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string st =
        perlEval("CliTest::run(" + quote(path) + ", " + (debug ? "1" : "0") + list + ")");
    // Text still in Perl's own output buffers would miss the capture and show up in the next run,
    // so it is flushed before the streams are read.
    kvtest::perlFlush();
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    // The harness has opened, read and closed the file by now, so the name can go.
    unlink(path);
    // A Perl error would come back as text or as nothing, not as a status. The cast is needed
    // because isdigit() is undefined for negative char values.
    EXPECT_TRUE(!st.empty() && isdigit(static_cast<unsigned char>(st[0]))) << st;
    // Guards std::stoi, which throws when no number stands at the front; the run then counts as
    // status -1 and the test goes on.
    r.status = st.empty() || !isdigit(static_cast<unsigned char>(st[0])) ? -1 : std::stoi(st);
    // This second evaluation comes after the captures, so it cannot add to the recorded output.
    r.sent = perlEval("join(' | ', map { CliTest::canon(@$_) } @CliTest::sent)");
    return r;
}

// Shorthand for words without spaces. The empty line gives no words at all, which is how the tests
// call the program without arguments.
CliRun runLine(const std::string& line, const std::string& input = "") {
    return runWords(split(line), input);
}

}  // namespace

// Covers what is decided while the words are read, before the checks on how options combine. Help
// that was asked for correctly gives 0, most command errors give 1, and usage for an incomplete
// command gives 3.
TEST(CliLanguage, BadWordsGiveStatusAndFirstMessage) {
    // An empty "first" means that the command went through without a message. Similar rows
    // separate similar errors: for "snap show", "-f" is a keyword known elsewhere but not valid
    // here (9000-012), "-xyz" is unknown (9000-124) and "-igroup" is unexpected (9000-031).
    // "-destdg" fails in three ways: "snap create" does not know it, "snap connect" finds no
    // keyword before it, or the keyword before it has no argument yet.
    struct Case {
        const char* line;
        int status;
        const char* first;
    } cases[] = {
        {"", 0, "kelvane: For detailed syntax of individual commands, type"},
        {"-h", 0, "kelvane: For detailed syntax of individual commands, type"},
        {"?", 0, "kelvane: For detailed syntax of individual commands, type"},
        {"-h x", 1, "9000-014 Command error: unknown command: -h"},
        {"snap", 0, "kelvane: For detailed syntax of individual commands, type"},
        {"snap help", 1, "kelvane: For detailed syntax of individual commands, type"},
        {"help snap", 1, "kelvane: For detailed syntax of individual commands, type"},
        {"snap show", 3, "Usage:"},
        {"snap show -h", 0, "Usage:"},
        {"snap bogus", 1, "9000-014 Command error: unknown command: snap bogus"},
        {"config bogus", 3, "9000-186 Command error: Invalid config operation: config bogus"},
        {"portset bogus", 3, "9000-186 Command error: Invalid portset operation: portset bogus"},
        {"igroup add x y z bogus", 0, ""},
        {"config access", 3, "Usage:"},
        {"snap create -f -fs /mnt/a -snapname s1", 0, ""},
        {"snap show -f x", 1, "9000-012 Command error: Invalid keyword '-f'"},
        {"snap show -xyz a", 1, "9000-124 Command error: Invalid keyword '-xyz'"},
        {"snap show -igroup a", 1, "9000-031 Command error: Unexpected keyword '-igroup'"},
        {"snap show -host a", 1, "9000-031 Command error: Unexpected keyword '-host'"},
        {"snap show -fs -snapname s", 1, "9000-023 Command error: No arguments for keyword -fs"},
        {"snap show -filer x -filer y", 1, "9000-092 Command error: Duplicate keyword '-filer'"},
        {"snap show -fs a -fstype ufs -fstype ufs", 1,
         "9000-067 Command error: Duplicate '-fstype' option"},
        {"snap create /mnt/a", 1, "9000-039 Command error: Missing keyword for argument '/mnt/a'"},
        {"snap create -fs /mnt/a -snapname s#1", 3,
         "9000-021 Command error: \"-snapname\" arguments may not contain '#'"},
        {"snap show -fs /mnt/a -fstype", 1,
         "9000-023 Command error: No arguments for keyword -fstype"},
        {"snap create -fs /a -destdg d -snapname s", 1,
         "9000-124 Command error: Invalid keyword '-destdg'"},
        {"snap connect -destdg d -fs /a -snapname s", 1,
         "9000-010 Command error: No previous keyword for -destdg"},
        {"snap connect -fs -destdg d /a -snapname s", 1,
         "9000-023 Command error: No arguments for keyword -fs"},
    };
    // The line and both streams are printed on a status mismatch, because the status alone would
    // not tell which rule fired.
    for (const Case& c : cases) {
        CliRun r = runLine(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out << r.err;
        EXPECT_EQ(r.first(), c.first) << c.line;
    }
    CliRun bogus = runLine("snap bogus");
    // The table sees first lines only, so the whole text is compared here: an unknown command is
    // followed by a hint on a second line.
    EXPECT_EQ(bogus.err,
              "9000-014 Command error: unknown command: snap bogus\n"
              "\tType 'kelvane help' to see a list of supported commands.\n");
    // A bad operation of the config family gets an empty line where an unknown command gets the
    // hint.
    EXPECT_EQ(runLine("config bogus").err,
              "9000-186 Command error: Invalid config operation: config bogus\n\n");
    EXPECT_EQ(runLine("snap show").out.substr(0, 6), "Usage:");  // usage on standard output
    // The same kind of request sends its usage to standard error in the config family. first()
    // would hide this difference between the two streams.
    EXPECT_EQ(runLine("config access").err.substr(0, 6), "Usage:");
    EXPECT_EQ(runLine("snap show -filer x -filer y").err,
              "9000-092 Command error: Duplicate keyword '-filer'\n\n");
}

// Covers the rules on how options combine and what values they take. A line may break several
// rules, and the row then fixes which one is reported, so reordering the checks can fail rows even
// though each check still works.
TEST(CliLanguage, ChecksReportTheFirstFailure) {
    // A row may give just the start of a message, such as "9000-044". Pairs of rows mark limits. A
    // LUN of 909t is 999456069648384 bytes and passes, while 910t is 1000555581276160 bytes and is
    // too large, so the limit lies between the two. "10gb" is refused, as a size takes a single
    // unit letter. For "snap connect -lun", names have to form pairs: three or five names fail,
    // and two pairs split over two -lun keywords pass.
    struct Case {
        const char* line;
        const char* first;  // "" when the command is sent
    } cases[] = {
        {"storage create -lun l -lunsize 0 -dg d",
         "9000-145 Command error: Missing or invalid lunsize"},
        {"storage create -lun l -lunsize 10x -dg d",
         "9000-145 Command error: Missing or invalid lunsize"},
        {"storage create -lun l -lunsize 10gb -dg d",
         "9000-145 Command error: Missing or invalid lunsize"},
        {"storage create -lun l -lunsize 909t -dg d", ""},
        {"storage create -lun l -lunsize 910t -dg d",
         "9000-146 Command error: Requested lunsize is too large."},
        {"storage resize -dg d -growby 2000t",
         "9000-146 Command error: Requested size is too large."},
        {"storage resize -vg d -growto 0", "9000-145 Command error: Missing or invalid growto"},
        {"snap show -fs a -fstype ufs vxfs",
         "9000-009 Command error: Key -fstype can have only one argument"},
        {"snap create -dg dg/1 -snapname s", "9000-009 Command error:  Invalid dg name dg/1"},
        {"snap create -fs /mnt/a:b -snapname s",
         "9000-009 Command error:  Invalid FS name /mnt/a:b"},
        {"snap create -lvol dg/1 -snapname s", ""},
        {"snap connect -fs /a -snapname s -clone full",
         "9000-009 Command error: Unrecognized value full"},
        {"storage create -lun l -lunsize 1g -devicetype shared -igroup ig1",
         "9000-208 Command error: -devicetype may not be combined with -nolvm or -igroup"},
        {"snap connect -clone optimal -fs /a", "Usage:"},
        {"snap connect -clone optimal -fs /a -snapname", "9000-023"},
        {"storage show -all -fs /mnt/a",
         "9000-027 Command error: -all or -devices must be given alone"},
        {"storage show -dg a -fs b", ""},
        {"storage create -fs /mnt/a -nolvm -lun sys1:/vol/vol1/lun1", ""},
        {"storage create -lun sys1:/vol/vol1/lun1 -igroup ig1",
         "9000-016 Command error: With -lun, specify LUN size using -lunsize"},
        {"storage create -lun sys1:/vol/vol1/lun1", "Usage:"},
        {"snap delete -f", "9000-057 Command error: Missing required -snapname argument"},
        {"snap rename a b c",
         "9000-064 Command error: Exactly two -snapname arguments are required"},
        {"storage show -status",
         "9000-106 Command error: At least one -keyword argument is required"},
        {"storage show -all", ""},
        {"snap restore -fs /mnt/a -snapname s -vbbs now",
         "9000-009 Command error: Unrecognized value now"},
        {"snap disconnect -full -split",
         "9000-085 Command error: At least one '-keyword file_spec' is required"},
        {"snap connect -fs /a /b /c -snapname s",
         "9000-022 Command error: No extra file_spec allowed following /b (expected format: fs "
         "src_fspec [dest_fspec])"},
        {"snap connect -vg a b -destlv c d -snapname s",
         "9000-013 Command error: Following c, expect optional [-destvg vg_name] [-destlv "
         "lv_name]"},
        {"snap connect -lun l1 l2 l3 -lun l4 l5 -snapname s",
         "9000-044 Command error: Arguments with -lun must be: -lun "
         "s_lun_name d_lun_name [[-lun] s_lun_name d_lun_name ...] -snapname long_snap_name "
         "[-igroup i_name [i_name ...]]"},
        {"snap connect -lun l1 l2 l3 -snapname s", "9000-044"},
        {"snap connect -lun l1 l2 -fs /mnt/a -snapname s", "9000-044"},
        {"snap connect -lun l1 l2 -readonly -snapname s", "9000-044"},
        {"snap connect -lun l1 l2 -lun l3 l4 -snapname s", ""},
        {"snap connect -snapname s -igroup ig1",
         "9000-043 Command error: Must name at least one file_spec to be connected"},
        {"snap create -fs /mnt/a -snapname s1 s2",
         "9000-047 Command error: More than one -snapname argument given"},
        {"snap create -fs /mnt/a -f -noprompt -unrelated",
         "9000-057 Command error: Missing required -snapname argument"},
        {"snap create -fs /mnt/a -noprompt -snapname s",
         "9000-019 Command error: -noprompt requires -force"},
        {"snap show -filer sys1 -snapname s",
         "9000-029 Command error: Only one of -filer, -filervol or snapshot name may be given"},
        {"snap show -fstype ufs -snapname s",
         "9000-033 Command error: -vmtype and -fstype may be used only with -dg, -vg, -lvol, "
         "-hostvol, -fs"},
        {"snap show -lun l1 -filervol sys1:/vol/vol1", ""},
        {"snap create -fs /a -dump -dumpall -snapname s",
         "9000-240 Command error: Either -dump or -dumpall only is allowed"},
        {"storage create -fs /mnt/a -lun l1 -lunsize 1g -dgsize 1g",
         "9000-020 Command error: -dgsize or -vgsize may not be combined with -lunsize"},
        {"storage create -fs /mnt/a -dgsize 1g -igroup ig1",
         "9000-018 Command error: Specify filer storage with either -lun or -filervol"},
        {"storage create -lvol a b -filervol v -dgsize 1g",
         "9000-015 Command error: Only one file_spec may be given with -lvol"},
        {"storage create -fs /mnt/a -filervol vol1 vol2 -dgsize 1g",
         "9000-058 Command error: Only one filer volume can be specified after the key word "
         "-filervol"},
        {"storage create -fs /mnt/a -nolvm -dg dg1 -lun l1 -lunsize 1g",
         "9000-036 Command error: With -nolvm, -fs must be given (and other keywords must not be "
         "given)"},
        {"storage resize -dg dg1 -growby 1g -growto 2g",
         "9000-025 Command error: Exactly one of -growto or -growby must be given"},
        {"storage resize -dg dg1 -growby 1g -igroup ig1",
         "9000-024 Command error: -igroup may not be given without -addlun"},
        {"storage resize -dg dg1 -vg vg1 -growby 1g",
         "9000-049 Command error: -dg and -vg may not be combined"},
        {"storage resize -igroup i -growby 1g",
         "9000-049 Command error: Must Specify either -dg or -vg"},
        {"storage connect -fs /mnt/a -lun l1",
         "9000-034 Command error: One of two sets of options must be given: -fs plus -nolvm, or "
         "-fs plus -hostvol or -lvol"},
        {"storage connect -fs /mnt/a -nolvm -hostvol dg/hv -lun l1", "9000-036"},
        {"storage connect -nolvm -fs /mnt/a", "9000-046 Command error: Must specify LUN with -lun"},
        {"storage delete -lun l1 -full",
         "9000-026 Command error: -lun may not be combined with -full -- name a host-side entity "
         "instead"},
        {"storage delete -lun l1 -fs /mnt/a",
         "9000-030 Command error: -lun may not be combined with other keywords"},
        {"storage show -filer s1 -lun l1",
         "9000-028 Command error: Only one of -filer, -filervol, -lun or file_spec is allowed"},
        {"storage show -devices -vmtype vxvm",
         "9000-027 Command error: -fstype or -vmtype may not be combined with -all, -devices, "
         "-filer or -filervol"},
        {"storage show -lun l1 -devicetype shared",
         "9000-209 Command error: -devicetype may not be combined with -lun, lvol, hostvol, vg, dg "
         "or fs "},
        {"storage show -all -devices",
         "9000-041 Command error: only one of -all and -devices may be given"},
        {"host connect -lun l -fs /a -nolvm -nopersist -mntopts -ro", ""},
        {"host disconnect -lun l -mntopts x", "9000-124 Command error: Invalid keyword '-mntopts'"},
        {"storage connect -lun l -nopersist",
         "9000-037 Command error: -nopersist allowed only with -fs"},
        {"snap restore -lun l -snapname s -mntopts ro",
         "9000-038 Command error: -mntopts allowed only with -fs"},
        {"snap restore -lun l -snapname s -reserve -noreserve",
         "9000-042 Command error: only one of -reserve and -noreserve may be given"},
        {"storage create -fs /a -lun l -lunsize 1g -fsopts", ""},
        {"snap show -lun l -dgsize 1g",
         "9000-052 Command error: -lun may not be combined with -dgsize or -vgsize"},
        {"storage create -lun l -lunsize 1g -fsopts -o",
         "9000-040 Command error: -fsopts allowed only with -fs"},
    };
    for (const Case& c : cases) {
        CliRun r = runLine(c.line);
        std::string first = r.first();
        // The empty text needs a branch of its own, because as a prefix it would match any
        // message.
        if (std::string(c.first).empty()) {
            EXPECT_EQ(r.status, 0) << c.line << "\n" << r.out << r.err;
            // It is enough here that something was sent; the exact records are compared in the
            // next test.
            EXPECT_NE(r.sent, "") << c.line;
        } else {
            // Compares only as many characters as the row gives. substr() stops at the end of a
            // shorter message, which then fails the comparison without throwing.
            EXPECT_EQ(first.substr(0, std::string(c.first).size()), c.first) << c.line;
            // Status 1 holds for the "Usage:" rows too. Usage printed because a check failed
            // differs in this from usage for a command without arguments, which gives 3.
            EXPECT_EQ(r.status, 1) << c.line;
            // A line that breaks a rule must be stopped before the native entry is called.
            EXPECT_EQ(r.sent, "") << c.line;
        }
    }
}

// Checks the translation of accepted lines: the command type, the options with their values
// converted, and the names sorted into element slots. Spellings with one meaning must give one
// record, so "list" and "show" share a type.
TEST(CliLanguage, FamiliesParseIntoCommandTypeAndRecord) {
    // Sizes are turned into bytes: "1.5G" becomes 1.5 * 1073741824 = 1610612736, and "512" without
    // a unit stays 512. Some options are stored under another key: -vgsize and -growto as dgsize,
    // -growby as delta. A second name after -fs or -vg is a destination and gets a marker before
    // it, so "-fs /mnt/a /mnt/b" gives "/mnt/a,-destfs,/mnt/b". Repeating -fs adds another source
    // and no marker, giving "/mnt/a,/mnt/b". A bare -vbbs stands for "preview".
    struct Case {
        const char* line;
        const char* sent;
    } cases[] = {
        {"snap show -v sys1:/vol/vol1:s", "type=1 verbose=1 E10=sys1:/vol/vol1:s"},
        {"snap list -count 2k -fs /mnt/a", "type=1 count=2048 E4=/mnt/a"},
        {"snap create -fs /mnt/a -fs /mnt/b -lvol dg/lv -snapname s1 -f -noprompt",
         "type=2 force=1 noprompt=1 E4=/mnt/a,/mnt/b E8=dg/lv E10=s1"},
        {"snap delete s1 s2 -q", "type=3 quiet=1 E10=s1,s2"},
        {"snap rename old new", "type=4 E10=old,new"},
        {"snap connect -fs /mnt/a /mnt/b -snapname s", "type=5 E4=/mnt/a,-destfs,/mnt/b E10=s"},
        {"snap connect -vg vg1 vg2 -destlv lv2 -snapname s",
         "type=5 E10=s E11=vg1,-destdg,vg2,-destlv,lv2"},
        // A modifier's value is taken whatever it looks like.
        {"snap connect -vg a -destlv -x -snapname s", "type=5 E10=s E11=a,-destlv,-x"},
        {"snap connect -fs /mnt/a -fs /mnt/b -snapname s -mntopts -ro",
         "type=5 mntopts=-ro E4=/mnt/a,/mnt/b E10=s"},
        {"snap connect -lun l1 l2 l3 l4 -snapname s -igroup i1 i2 -clone optimal -split",
         "type=5 clone=optimal split=1 E7=l1,l2,l3,l4 E10=s E12=i1,i2"},
        {"snap connect -fs /mnt/nfs -destfv filer:/vol/vol1 vol2 -snapname s",
         "type=5 E4=/mnt/nfs E10=s E14=filer:/vol/vol1,-destfv,vol2"},
        {"snap disconnect -lun l1 l2 -split", "type=6 split=1 E7=l1,l2"},
        {"snap restore -fs /mnt/a -snapname s -vbbs", "type=7 vbbs=preview E4=/mnt/a E10=s"},
        {"snap restore -file /a/b -snapname s -vbbs execute -force",
         "type=7 force=1 vbbs=execute E10=s E13=/a/b"},
        {"storage show -all -capabilities", "type=8 all=1 capabilities=1"},
        {"storage list -dev", "type=8 devices=1"},
        {"storage create -lun sys1:/vol/vol1/lun1 -lunsize 2g -dg dg1",
         "type=9 lunsize=2147483648 E1=dg1 E7=sys1:/vol/vol1/lun1"},
        {"storage create -lvol dg1/lv1 -vgsize 10g -filervol sys1:/vol/vol1",
         "type=9 dgsize=10737418240 E3=sys1:/vol/vol1 E8=dg1/lv1"},
        {"storage create -lun l -lunsize 1.5G -fs /mnt/a -fsopts -o",
         "type=9 fsopts=-o lunsize=1610612736 E4=/mnt/a E7=l"},
        {"storage create -lun l -lunsize 512 1g", "type=9 lunsize=512 E7=l"},
        {"storage delete -dg dg1 -full", "type=10 full=1 E1=dg1"},
        {"storage resize -dg dg1 -growby 1g -addlun -reserve",
         "type=11 addlun=1 delta=1073741824 reserve=1 E1=dg1"},
        {"storage resize -vg vg1 -growto 2m", "type=11 dgsize=2097152 E11=vg1"},
        {"storage connect -fs /a -lvol dg/lv -lun l -onenode",
         "type=12 onenode=1 E4=/a E7=l E8=dg/lv"},
        {"storage disconnect -lun l1 l2", "type=13 E7=l1,l2"},
        {"host connect -lun l -fs /a -nolvm", "type=25 nolvm=1 E4=/a E7=l"},
        {"host disconnect -hostvol dg/hv", "type=26 E6=dg/hv"},
    };
    for (const Case& c : cases) {
        CliRun r = runLine(c.line);
        EXPECT_EQ(r.status, 0) << c.line << "\n" << r.out << r.err;
        // The harness would add "(type n)" to a slot whose stored type differs from its index, so
        // a plain "E4=" also shows that the two agree.
        EXPECT_EQ(r.sent, c.sent) << c.line;
    }
    // The whole record of one command.
    CliRun r = runLine("snap create -fs /mnt/a -snapname s1");
    // canon() leaves out these two keys, so they are read straight from the hash of the first
    // recorded call. The command line starts with the program name that the harness sets, not with
    // the name of the test binary.
    EXPECT_EQ(perlEval("my $h = $CliTest::sent[0][1]; \"$h->{version}|$h->{cmd_line}\""),
              "27|kelvane snap create -fs /mnt/a -snapname s1");
    // The native entry's status is the command's.
    perlEval("$CliTest::reply = 72");
    EXPECT_EQ(runLine("storage show -all").status, 72);
    // $reply is a package variable and outlasts this test; without the reset, later commands would
    // end with status 72 as well.
    perlEval("$CliTest::reply = undef");
    // Debug mode runs every check but sends nothing.
    EXPECT_EQ(runWords(split("storage show -all"), "", true).sent, "");
    // With no native entry called, there is no status to pass on and success is reported.
    EXPECT_EQ(runWords(split("storage show -all"), "", true).status, 0);
    // A failed check keeps its own status in debug mode, so a bad command line can still be told
    // from a good one.
    EXPECT_EQ(runWords(split("storage show -status"), "", true).status, 1);
    // Words are stripped of white space around them, and looked up however they look.
    EXPECT_EQ(runWords({" snap ", "list\t", "-all"}).first(),
              "9000-012 Command error: Invalid keyword '-all'");
    // An empty word is still a word: it is looked up as an operation and leaves the message ending
    // in a space. "snap" alone shows the general help with status 0.
    EXPECT_EQ(runWords({"snap", ""}).first(), "9000-014 Command error: unknown command: snap ");
}

// These families read most of their words by position and not as keyword lists, so the names end
// up together in slot 2. Which word is an option, a name or a mistake therefore depends on where
// it stands.
TEST(CliLanguage, ConfigurationIgroupAndPortsetRoutines) {
    // "#2" after a slot is the count stored with it, which the "config access" rows carry. There
    // "help" is an ordinary name once the operation is known: "config access list help" sends
    // E2=help#1, while "config access help" prints the usage. -migratepath records how its names
    // are meant, 4 with -interface and 2 with -systemname, and becomes 1 as a bare switch of
    // "config list". Names after "config set -mgmtpath" come in pairs, so a single one leads to
    // the usage.
    struct Case {
        const char* line;
        int status;
        const char* sent;   // "" when nothing is sent
        const char* first;  // first message when nothing is sent
    } cases[] = {
        {"config access show sys1 sys2", 0, "type=21 E2=sys1,sys2#2", ""},
        {"config access list help", 0, "type=21 E2=help#1", ""},
        {"config access show", 3, "", "Usage:"},
        {"config access help", 3, "", "Usage:"},
        {"config prepare help", 3, "", "Usage:"},
        {"config prepare luns -count 2k", 0, "type=22 count=2048", ""},
        {"config prepare luns -count 2 -devicetype shared", 0, "type=22 count=2 devicetype=shared",
         ""},
        {"config prepare luns -count", 1, "",
         "9000-023 Command error: No arguments for keyword -count"},
        {"config check luns anything", 0, "type=23", ""},
        {"config check cluster", 0, "type=24", ""},
        {"config check cluster -onenode", 0, "type=24 onenode=1", ""},
        {"config check", 3, "", "Usage:"},
        {"config show", 0, "type=17", ""},
        {"config show /tmp/f", 0, "type=17 filename=/tmp/f", ""},
        {"config show a b", 3, "", "Usage:"},
        {"config help", 1, "", "kelvane: For detailed syntax of individual commands, type"},
        {"config", 0, "", "kelvane: For detailed syntax of individual commands, type"},
        {"config migrate", 0, "", "kelvane: For detailed syntax of individual commands, type"},
        {"config set -mgmtpath m1 d1 m2 d2", 0, "type=19 mgmtpath=1 E2=m1,d1,m2,d2", ""},
        {"config set -mgmtpath m1", 3, "", "Usage:"},
        {"config set -migratepath -interface a b", 0, "type=19 migratepath=4 E2=a,b", ""},
        {"config set -migratepath -systemname a b", 0, "type=19 migratepath=2 E2=a,b", ""},
        {"config set -migratepath -other a b", 3, "", "Usage:"},
        {"config set root", 3, "", "Usage:"},
        {"config delete", 3, "", "Usage:"},
        {"config delete sys1 sys2", 0, "type=20 E2=sys1,sys2", ""},
        {"config delete -mgmtpath sys3", 0, "type=20 mgmtpath=1 E2=sys3", ""},
        {"config delete -mgmtpath", 3, "", "Usage:"},
        {"config delete -migratepath -interface a", 0, "type=20 migratepath=4 E2=a", ""},
        {"config delete -migratepath -bogus a", 3, "", "Usage:"},
        {"config delete -x sys1", 1, "", "9000-124 Command error: Invalid option -x"},
        {"config list", 0, "type=18", ""},
        {"config list -version", 0, "type=18 verbose=1", ""},
        {"config list -migratepath", 0, "type=18 migratepath=1", ""},
        {"config list a b", 1, "", "9000-124 Command error: Invalid option a"},
        {"config migrate set a b", 0, "type=14 E2=a,b", ""},
        {"config migrate set a", 3, "", "Usage:"},
        {"config migrate delete a b", 0, "type=15 E2=a,b", ""},
        {"config migrate delete", 3, "", "Usage:"},
        {"config migrate delete -x", 1, "", "9000-124 Command error: Invalid option -x"},
        {"config migrate list", 0, "type=16", ""},
        {"config migrate list x", 1, "", "9000-124 Command error: Invalid option"},
        {"igroup add fc_igroup sys1 sys2", 0, "type=33 E2=fc_igroup,sys1,sys2", ""},
        {"igroup add fc_igroup", 3, "", "Usage:"},
        {"igroup delete sys1", 0, "type=34 E2=sys1", ""},
        {"igroup delete", 3, "", "Usage:"},
        {"igroup list", 0, "type=35", ""},
        {"igroup list extra", 1, "", "9000-124 Command error: Invalid option"},
        {"igroup bogus", 3, "", "9000-186 Command error: Invalid igroup operation: igroup bogus"},
        {"portset add ps1 sys1", 0, "type=27 E2=ps1,sys1", ""},
        {"portset delete", 3, "", "Usage:"},
        {"portset list", 0, "type=28", ""},
        {"portset list extra", 1, "", "9000-124 Command error: Invalid option"},
    };
    for (const Case& c : cases) {
        CliRun r = runLine(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out << r.err;
        EXPECT_EQ(r.sent, c.sent) << c.line;
        // Rows that send a command leave this empty and make no claim about output. Rows that send
        // nothing name their message.
        if (*c.first) {
            EXPECT_EQ(r.first(), c.first) << c.line;
        }
    }
    // A bad option is followed by the usage of that one operation, starting on the same line as
    // "Usage:". A usage request prints "Usage:" on a line of its own.
    EXPECT_EQ(runLine("config delete -x sys1").err,
              "9000-124 Command error: Invalid option -x\n"
              "Usage: kelvane config delete [-mgmtpath ] appliance_name [appliance_name ...]\n");
    // For "list" the message does not name the extra word, unlike the message of "config delete"
    // above.
    EXPECT_EQ(runLine("igroup list extra").err,
              "9000-124 Command error: Invalid option\nUsage: kelvane igroup list \n");
    // Every usage request of these families shows the whole family text.
    EXPECT_NE(runLine("config set").err.find("kelvane config set [-owm] user_name"),
              std::string::npos);
    EXPECT_NE(runLine("portset add").err.find("kelvane portset add portset_name"),
              std::string::npos);
}

// The password has to be typed twice and both answers have to agree before anything is sent. The
// answers come from the file that runWords() puts in place of standard input.
TEST(CliLanguage, ConfigSetAsksForThePasswordTwice) {
    CliRun r = runLine("config set root sys1 sys2", "secret\nsecret\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // Both prompts stand on one line of standard error because neither ends in a newline; the line
    // breaks go to standard output, one after each answer.
    EXPECT_EQ(r.err, "Password for root: Retype password: ");
    EXPECT_EQ(r.out, "\n\n");
    // The password is sent without the newline that ended the answer, and the user name is stored
    // as an option, apart from the system names in slot 2.
    EXPECT_EQ(r.sent, "type=19 password=secret user=root E2=sys1,sys2");

    // The option before the user name becomes a switch in the record, as in "owm=1". The failing
    // rows cover two answers that differ, a second answer cut off before its newline, and no input
    // at all. "one\none" fails though the letters agree, so an answer counts only when its line is
    // complete.
    struct Case {
        const char* line;
        const char* input;
        int status;
        const char* sent;
    } cases[] = {
        {"config set -owm admin mgrhost1", "pw\npw\n", 0,
         "type=19 owm=1 password=pw user=admin E2=mgrhost1"},
        {"config set -cserver admin c1", "pw\npw\n", 0,
         "type=19 cserver=1 password=pw user=admin E2=c1"},
        {"config set -viadmin vi vs", "\n\n", 0, "type=19 password= user=vi viadmin=1 E2=vs"},
        {"config set root sys1", "one\ntwo\n", 3, ""},
        {"config set root sys1", "one\none", 3, ""},
        {"config set root sys1", "", 3, ""},
    };
    for (const Case& c : cases) {
        CliRun run = runLine(c.line, c.input);
        EXPECT_EQ(run.status, c.status) << c.line << " " << c.input;
        EXPECT_EQ(run.sent, c.sent) << c.line << " " << c.input;
        // The prompts come first on the same stream and their number depends on how far the input
        // reached, so the message is searched for and not compared from the start.
        if (c.status != 0) {
            EXPECT_NE(run.err.find("9000-181 Command error: Failure to get password\n"),
                      std::string::npos);
        }
    }
}

// Spaces and tabs are part of the expected text here, as the layout itself is under test. "-h",
// "help" and "?" after a command are three ways to ask for the same kind of text.
TEST(CliLanguage, UsageLayout) {
    CliRun r = runLine("snap delete -h");
    EXPECT_EQ(r.status, 0);
    // The invocation ends in column 31, the text starts in column 33; examples repeat the
    // invocation ending in column 30.
    EXPECT_EQ(r.out,
              "Usage:\n"
              "            kelvane snap delete [-verbose] [-snapname] long_snap_name "
              "[snap_name...] [-force [-noprompt]]\n"
              "           kelvane snap delete -v -snapname filer:/vol/volX:snap_name1 snapname2\n"
              "           kelvane snap delete -snapname filer:/vol/volX:my_snap\n\n");
    // The heading "Cluster:" has a line of its own, and the invocation below it keeps the usual
    // column: 9 spaces and the 22 characters of "kelvane storage resize" end in column 31.
    CliRun show = runLine("storage resize help");
    EXPECT_NE(show.out.find("\nCluster:\n         kelvane storage resize [-vg | -dg] dg_name"),
              std::string::npos)
        << show.out;
    // "Or:" stands on the line of the invocation and takes up part of its padding: 3 characters, 8
    // spaces and the 20 of "kelvane snap connect" again make 31.
    CliRun connect = runLine("snap connect ?");
    EXPECT_NE(connect.out.find("\n\nOr:        kelvane snap connect fspec_set"), std::string::npos)
        << connect.out;
    CliRun config = runLine("config access");
    // Four tabs of eight columns reach column 32, so the continued text begins in column 33, below
    // the text of the first line.
    EXPECT_NE(config.err.find("\n\t\t\t\tset root sys1\n"), std::string::npos) << config.err;

    // Without words the general help is printed, with the commands set out in padded columns. The
    // runs of spaces in the lines below belong to that table.
    CliRun main = runLine("");
    EXPECT_NE(main.out.find("kelvane:\t\t'kelvane command operation help'\n"), std::string::npos);
    EXPECT_NE(main.out.find("\t\tkelvane  snap     wizard    connect\n"), std::string::npos)
        << main.out;
    EXPECT_NE(main.out.find("\t\tkelvane  clone    split   estimate\n"), std::string::npos);
    EXPECT_NE(main.out.find("\t\tkelvane  version\n"), std::string::npos);
    // The general help says nothing of the dataset family, although its commands are accepted by
    // the language.
    EXPECT_EQ(main.out.find("dataset"), std::string::npos);
}

// "version" prints its own line and then the output of a daemon program found through PATH. The
// test supplies that program itself, so the result does not depend on what is installed on the
// machine.
TEST(CliLanguage, VersionAndTestCommands) {
    // A stand-in daemon program on the search path that names the words it was given.
    char dir[] = "/tmp/kvP-verXXXXXX";
    // mkdtemp() fills in the name inside the array. The later steps need the directory, so a
    // failure here ends the test.
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string program = std::string(dir) + "/kelvaned";
    FILE* f = fopen(program.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // "$*" repeats the arguments the script was called with, which lets the test see the exact
    // words passed to the daemon program.
    fputs("#!/bin/sh\necho \"stand-in daemon: $*\"\n", f);
    // Closing writes out the buffered text and releases the file; Linux refuses to execute a file
    // that is still open for writing.
    fclose(f);
    // fopen() creates files without execute permission, and the script could not be started
    // without it.
    chmod(program.c_str(), 0755);
    std::string path = perlEval("$ENV{PATH}");
    // Changes PATH inside the interpreter, from where child processes inherit it. The new
    // directory goes in front, so the script is found before a program of the same name elsewhere,
    // and the old path is kept for the other tools.
    perlEval("$ENV{PATH} = " + quote(std::string(dir) + ":" + path));
    CliRun plain = runLine("version");
    EXPECT_EQ(plain.status, 0);
    // The first line carries the version and is skipped up to its newline; the rest has to match
    // exactly, including the empty line at the end.
    EXPECT_EQ(plain.out.substr(plain.out.find('\n')), "\nstand-in daemon: version\n\n")
        << plain.out;
    // rfind() with position 0 can match only at the very start, which makes it a test for a
    // prefix.
    EXPECT_EQ(plain.out.rfind("kelvane Version ", 0), 0u) << plain.out;
    EXPECT_EQ(plain.err, "");
    CliRun extra = runLine("version x");
    // The warning precedes the version line, and an extra word is ignored without stopping the
    // command.
    EXPECT_EQ(
        extra.out.rfind("Warning: extra arguments to \"version\" ignored\nkelvane Version ", 0),
        0u);
    // A tab and an opening bracket mark the detail that only the verbose form prints; the run with
    // -v below has to show it.
    EXPECT_EQ(extra.out.find("\t("), std::string::npos);
    CliRun verbose = runLine("version -v x");
    EXPECT_EQ(verbose.out.rfind("Warning: extra arguments to \"version\" ignored\n", 0), 0u);
    EXPECT_NE(verbose.out.find("\t("), std::string::npos);
    // The short "-v" reaches the daemon program as "-verbose", placed before the command word, and
    // the extra "x" is not passed on.
    EXPECT_NE(verbose.out.find("stand-in daemon: -verbose version\n"), std::string::npos);
    // The daemon program's failure does not change the status.
    perlEval("$ENV{PATH} = '/nonexistent'");
    // With this PATH the daemon program cannot be found at all, and the command still succeeds.
    EXPECT_EQ(runLine("version").status, 0);
    // The interpreter is shared with the tests that follow, so its search path has to be put back.
    // The C++ string has held the old value since before the first change.
    perlEval("$ENV{PATH} = " + quote(path));
    // rmdir() removes empty directories only, so the script is deleted first.
    unlink(program.c_str());
    rmdir(dir);

    // All failures of "test" give status 3. The prefix of a -brain function is checked before the
    // function is looked up: "help" is refused for its name (9000-201), while "sbltest_help"
    // passes that check and is then found undefined (9000-202). With -c, names starting with
    // releaseString are turned away for the name itself.
    struct Case {
        const char* line;
        int status;
        const char* first;
    } cases[] = {
        {"test", 3,
         "Usage: kelvane test [[-c|-perl] lib_type lib_inst | -brain] function_name [args ...]"},
        {"test -perl os solaris", 3, "Usage: kelvane test"},
        {"test -brain sbltest_help", 3,
         "9000-202 Command error: SBL function sbltest_help not defined"},
        {"test -brain help", 3,
         "9000-201 Command error: ERROR: sblunittest function names must start with 'sbltest_'"},
        {"test os solaris getNoSuchMethod", 3,
         "9000-205 Command error: function os solaris getNoSuchMethod not defined"},
        {"test -c os solaris releaseStringX", 3,
         "9000-204 Command error: ERROR: can not access releaseString* functions"},
    };
    for (const Case& c : cases) {
        CliRun r = runLine(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out << r.err;
        // Only the length given in the row is compared, so the row that ends at "Usage: kelvane
        // test" accepts the longer usage line.
        EXPECT_EQ(r.first().substr(0, std::string(c.first).size()), c.first) << c.line;
    }
}
