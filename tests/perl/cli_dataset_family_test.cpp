// The dataset and clone split families of the command language: command lines to command type
// and option hash (access points with the snapshot they belong to, metadata lists, normalised
// file-system names), to status and first message (the access-point and metadata grammar, the
// family checks), and the dedicated name-change routines. The language runs in an interpreter
// started as the daemon starts it, with the client's native entry replaced by one that records
// what it is given.
#include <ctype.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// The last line leaves the value 1, which parse() uses to tell that the text compiled and ran.
// Evaluating it also swaps the native entry for a recorder that stores its argument list in @sent
// and returns 0. run() empties @sent first, so the list holds the sends of the latest command line
// alone. canon() prints the hash with its keys sorted, because Perl's hash order is not stable,
// and shows a key without a value as "undef". Element slots keep their index: a name in slot 4 is
// printed as E4, and undefined slots are left out.
const char kHarness[] = R"PERL(
package DsFamilyTest;
our @sent;
{
    no warnings 'redefine';
    *cliapi::crbl_command_cli = sub { push @sent, [@_]; return 0 };
}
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
        push @parts, "E$i=" . join(",", @{$e->[$i]{names}});
    }
    return join(" ", @parts);
}
sub run {
    my (@words) = @_;
    @sent = ();
    local $::progname = 'kelvane';
    return Crbl::CLI->new(0)->parse([@words]);
}
1;
)PERL";

// Turns a word into a Perl single-quoted literal, so that "$" and "@" in it stay plain characters.
// Inside such quotes only the quote and the backslash need escaping: a'b becomes 'a\'b'.
std::string quote(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        if (c == '\'' || c == '\\') q += '\\';
        q += c;
    }
    return q + "'";
}

// What one command line led to. The status stays -1 when the interpreter gave back no number, and
// no row expects that value.
struct Parsed {
    int status = -1;
    std::string out, err, sent;
    // Standard error wins whenever it holds anything, so usage text on standard output is seen
    // only if no error was printed. With no newline in the text, find() gives npos and substr()
    // returns the whole of it.
    std::string first() const {
        const std::string& s = err.empty() ? out : err;
        return s.substr(0, s.find('\n'));
    }
};

// Runs one command line through the language and gathers its status, both output streams and what
// reached the recorder. Words are split at white space, so a line cannot hold an empty word or one
// with a space in it.
Parsed parse(const std::string& line) {
    static bool installed = false;
    // The interpreter outlives the single tests, so it is set up at the first call only. The order
    // matters: Perl has to run before the module can be loaded, and the recorder goes in after the
    // module so that loading cannot put the real entry back.
    if (!installed) {
        kvtest::startPerl();
        EXPECT_EQ(perlEval("require Crbl::CLI; 1"), "1");
        std::string r = perlEval(kHarness);
        EXPECT_EQ(r, "1") << r;
        installed = true;
    }
    std::istringstream in(line);
    std::string list;
    bool firstWord = true;
    for (std::string w; in >> w;) {
        // Builds the argument list of the Perl call: "dataset help" becomes 'dataset', 'help'.
        list += (firstWord ? "" : ", ") + quote(w);
        firstWord = false;
    }
    Parsed r;
    // Capturing begins after the setup, so messages from loading the module cannot be mistaken for
    // output of the command.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string st = perlEval("DsFamilyTest::run(" + list + ")");
    // Perl buffers its output apart from the C library, so text still held there has to be pushed
    // out before the captures are read; otherwise it would be missing here and turn up in a later
    // run.
    kvtest::perlFlush();
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(!st.empty() && isdigit(static_cast<unsigned char>(st[0]))) << st;
    // std::stoi throws on text that does not begin with a number, such as a Perl error message.
    // The same test as in the expectation above turns that case into -1, because a failed EXPECT
    // does not leave the function.
    r.status = st.empty() || !isdigit(static_cast<unsigned char>(st[0])) ? -1 : std::stoi(st);
    // Read after the captures have ended; @sent keeps its content until the next run() clears it.
    // Several sends would be joined with " | ", so a match with a single record also shows that
    // the command was sent just once.
    r.sent = perlEval("join(' | ', map { DsFamilyTest::canon(@$_) } @DsFamilyTest::sent)");
    return r;
}

// E4 file systems, E6 host volumes, E7 LUNs, E10 snapshot names, E15 names, E16 values.
TEST(CliDatasetFamily, CommandLinesParseIntoTypeAndRecord) {
    // In the expected text a switch without a value reads "=1". An access-point keyword given once
    // is stored without a value, as in "ap=undef", and one given again holds "-newkwd". Names from
    // several access points gather in the slot of their kind in the order typed: "-sap -mp /a -dap
    // -mp /b" gives E4=/a,/b. The "clone split start" rows show the clean-up of file-system names:
    // "//mnt//data/" becomes "/mnt/data", while a lone "/" keeps its slash.
    struct Case {
        const char* line;
        const char* sent;
    } cases[] = {
        {"dataset add_members -dn ds1 -ap -mp /mnt/a -ap -hv dg1/hv1",
         "type=42 ap=-newkwd dn=ds1 E4=/mnt/a E6=dg1/hv1"},
        {"dataset add_members -dn ds1 -ap -dv sys1:/vol/v/l1 -fstype ufs",
         "type=42 ap=undef dn=ds1 fstype=ufs E7=sys1:/vol/v/l1"},
        // the access point given with -ap carries the snapshot it belongs to
        {"dataset restore -dn ds1 -bv 3 -s snap1 -ap -mp /mnt/a -sap -mp /mnt/b",
         "type=56 ap=undef bv=3 dn=ds1 sap=undef E4=/mnt/a -snapname snap1,/mnt/b E10=snap1"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -sap -mp /a -dap -mp /b -sap -mp /c -dap -mp /d",
         "type=56 bv=3 dap=-newkwd dn=ds1 sap=-newkwd E4=/a,/b,/c,/d E10=s1"},
        {"dataset restore -dn ds1 -bi 4 -s s1 -sap -mp /a -dap -mp /b -p -systemvol v2",
         "type=56 bi=4 dap=undef dn=ds1 p=undef sap=undef systemvol=v2 E4=/a,/b E10=s1"},
        {"dataset mount_backup -dn ds1 -bi 4 -s s1 -ap -hv dg/a -sap -hv dg/b -dap -hv dg/c "
         "-fv v -shared",
         "type=57 ap=undef bi=4 dap=undef dn=ds1 fv=v sap=undef shared=1 "
         "E6=dg/a -snapname s1,dg/b,dg/c E10=s1"},
        {"dataset set_metadata -dn ds1 -md -name a -value 1 -name b -value 2",
         "type=45 dn=ds1 md=undef E15=a,b E16=1,2"},
        {"dataset backup_set_metadata -bi 9 -filename /tmp/md", "type=47 bi=9 filename=/tmp/md"},
        {"dataset backup_delete -bi 17", "type=50 bi=17"},
        {"dataset protect -dn ds1 -protect -suspend", "type=60 dn=ds1 protect=1 suspend=1"},
        {"dataset job_status -job 123 -result", "type=49 job=123 result=1"},
        {"dataset create -dn ds1 -an app -dd text", "type=38 an=app dd=text dn=ds1"},
        {"dataset backup_start -dn ds1 -rt daily -propagate",
         "type=52 dn=ds1 propagate=1 rt=daily"},
        {"dataset create_local_backup -dn ds1 -bv 2 -s s1 -ap -mp /a -standalone",
         "type=54 ap=undef bv=2 dn=ds1 standalone=1 E4=/a E10=s1"},
        {"dataset get_available_policies -anything", "type=62"},
        {"dataset rename -dn a -newdn b", "type=30 E2=a,b"},
        {"dataset changehostname -dn d -oldname h1 -newname h2", "type=31 E2=d,h1,h2"},
        {"clone split start -fs //mnt//data/ -force -noprompt",
         "type=67 force=1 noprompt=1 E4=/mnt/data"},
        {"clone split start -fs /", "type=67 E4=/"},
        {"clone split estimate -snapname sys1:/vol/vol1:s1 -lunclone",
         "type=69 lunclone=1 E10=sys1:/vol/vol1:s1"},
        {"clone split status -all -lun l1", "type=70 all=1 E7=l1"},
        {"clone split stop -job 12", "type=68 job=12"},
        {"clone split result -lvol dg/lv", "type=71 E8=dg/lv"},
    };
    // The failing line is added to the message because the rows share these expectations; EXPECT
    // lets the remaining rows run after a mismatch.
    for (const Case& c : cases) {
        Parsed r = parse(c.line);
        EXPECT_EQ(r.status, 0) << c.line << "\n" << r.out << r.err;
        EXPECT_EQ(r.sent, c.sent) << c.line;
    }
}

TEST(CliDatasetFamily, GrammarAndChecksReportTheFirstFailure) {
    // Here a numbered command error goes with status 1 and usage for missing words with status 3.
    // Rows that differ in one option mark the edge of a rule. For backup_delete, a dataset and
    // version need exactly one of -all, -remote and -local, so giving none and giving two fail
    // with the same message; with -all but no version the complaint is about the version instead.
    // The whole first line is compared, so a change of wording in a message fails the row.
    struct Case {
        const char* line;
        int status;
        const char* first;
    } cases[] = {
        {"dataset add_members -dn ds1 -mp /mnt/a", 1,
         "9000-023 Command error: Access point -mp will have to be preceded by -ap or -sap or "
         "-dap"},
        {"dataset add_members -dn ds1 -ap /mnt/a", 1,
         "9000-023 Command error: Access point -ap will have to be succeeded by -mp or -hv or -dg "
         "or -dv"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -ap -mp /a -file /a/f", 1,
         "9000-023 Command error: Access point -file will have to be preceded by -sap"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -sap -mp /a -dap -mp /b -sap -mp /c", 1,
         "9000-023 Command error: All source access points -sap must have a corresponding "
         "destination access point -dap"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -sap -mp /a -sap -mp /c -dap -mp /d", 1,
         "9000-023 Command error: All source access points -sap must have a corresponding "
         "destination access point -dap"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -sap -mp /a -dap -hv x", 1,
         "9000-023 Command error: Destination access point must be of corresponding source access "
         "point type"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -sap -mp /a -ap -mp /b", 1,
         "9000-023 Command error: Access point -ap will have to be preceded by -s <snapshot name>"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -dap -mp /b", 1,
         "9000-023 Command error: Destination access point -dap must have a corresponding source "
         "access point -sap"},
        {"dataset restore -dn ds1 -bv 3 -s s1 -sap -mp /a -dap -mp /b -systemvol v", 1,
         "9000-023 Command error: New path -p must be followed by -systemname <systemname> and / "
         "or -systemvol <systemvol>"},
        {"dataset set_metadata -dn ds1 -md -name a -value 1 -name b", 1,
         "9000-224 Command error: -name <md name> must have a corresponding -value <md value>"},
        {"dataset set_metadata -dn ds1 -md -filename f", 1,
         "9000-023 Command error: -md will have to be succeeded by -name"},
        {"dataset set_metadata -dn ds1 -md -value 1", 1,
         "9000-023 Command error: Metadata value will have to be preceded by -name <md name>"},
        {"dataset set_metadata -dn ds1 -filename f -md -name a -value 1", 1,
         "9000-023 Command error: -filename and -md option may not be specified together."},
        {"dataset set_metadata -dn ds1", 1,
         "9000-222 Command error: -filename <filename> or -md must be specified"},
        {"dataset list_members -verbose", 1,
         "9000-220 Command error: -dn <dataset name> must be specified"},
        {"dataset backup_add -dn ds1 -s s1", 1,
         "9000-221 Command error: -bv <backup version> must be specified"},
        {"dataset backup_info -dn ds1", 1,
         "9000-221 Command error: Either [-bv <backup version>] or [-bi <backup id>] must be "
         "specified"},
        {"dataset mount_backup -dn ds1 -s s1 -sap -mp /a -dap -mp /b", 1,
         "9000-234 Command error: Backup id -bi <backup id> or Backup version -bv <backup version> "
         "must be specified"},
        {"dataset backup_delete -dn ds1 -bv 2", 1,
         "9000-227 Command error: Either one of -all or -remote or -local must be specified"},
        {"dataset backup_delete -dn ds1 -bv 2 -all -local", 1,
         "9000-227 Command error: Either one of -all or -remote or -local must be specified"},
        {"dataset backup_delete -dn ds1 -all", 1,
         "9000-235 Command error: Need to specify backup id or both dataset name and backup "
         "version."},
        {"dataset backup_add -dn ds1 -bv 1 -s a b -ap -mp /m", 1,
         "9000-231 Command error: Only one snapshot may be specified with access points"},
        {"dataset restore -dn ds1 -bv 1 -s s1", 1,
         "9000-232 Command error: Source access points -sap not specified"},
        {"dataset mount_backup -dn ds1 -bi 1 -s s1 -sap -mp /a", 1,
         "9000-233 Command error: Destination access points -dap not specified"},
        {"dataset transfer_now -dn ds1", 1,
         "9000-230 Command error: -rt <retention-type> must be specified"},
        {"dataset protect -dn ds1", 1,
         "9000-236 Command error: Either of -protect or -suspend must be provided"},
        {"dataset job_status -result", 1,
         "9000-226 Command error: -job <job-id> must be specified"},
        {"dataset create -dn ds1 -bv 2", 1, "9000-124 Command error: Invalid keyword '-bv'"},
        // name changes: an unknown keyword is an invalid option; missing words the usage
        {"dataset rename -dn a -newdn", 3,
         "Usage: kelvane dataset rename -dn dsname -newdn newdsname"},
        {"dataset rename -dn a -xx b", 1, "9000-124 Command error: Invalid option -xx"},
        {"dataset changevolumename -dn d -oldname a", 3,
         "Usage: kelvane dataset changevolumename -dn dsname -oldname storagesystemX:/vol/volX "
         "-newname storagesystemY:/vol/volY"},
        {"dataset help", 1, "kelvane: For detailed syntax of individual commands, type"},
        {"clone split estimate -snapname sys1:/vol/vol1:s1 -lunclone -volclone", 1,
         "9000-238 Command error: either -lunclone or -volclone should be specified"},
        {"clone split estimate -snapname sys1:/vol/vol1:s1", 1,
         "9000-239 Command error: missing -lunclone or -volclone"},
        {"clone split estimate -snapname sys1:/vol/vol1:s1 -lunclone -v", 1,
         "9000-012 Command error: -v or -verbose not applicable with -snapname"},
        {"clone split estimate -dump", 1,
         "9000-035 Command error: At least one argument is required"},
        {"clone split stop", 3, "Usage:"},
        {"clone split stop -v", 1,
         "9000-032 Command error: Must specify either filespec or job id"},
        {"clone split stop -job 12 -fs /mnt/a", 1,
         "9000-032 Command error: Must specify either filespec or job id"},
        {"clone split result -job 3 -lun l1", 1,
         "9000-241 Command error: Must specify either filespec or job id"},
        {"clone split start -lun l1 -fs /mnt/a", 1,
         "9000-030 Command error: -lun may not be combined with other keywords"},
        {"clone split start -noprompt -lun l1", 1,
         "9000-019 Command error: -noprompt requires -force"},
        {"clone help", 1, "9000-014 Command error: unknown command: clone help"},
        {"clone split help", 1, "9000-014 Command error: unknown command: clone split help"},
    };
    for (const Case& c : cases) {
        Parsed r = parse(c.line);
        EXPECT_EQ(r.status, c.status) << c.line << "\n" << r.out << r.err;
        EXPECT_EQ(r.first(), c.first) << c.line;
        // A message alone would not prove that the command was held back, so the recorder must be
        // empty as well.
        EXPECT_EQ(r.sent, "") << c.line;
    }
}

// Asking a command for help succeeds with status 0, while giving it no arguments prints its usage
// with status 3. Both texts go to standard output.
TEST(CliDatasetFamily, UsageOfALeaf) {
    Parsed r = parse("dataset protect help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("kelvane dataset protect -dn dataset_name {-protect | -suspend}"),
              std::string::npos)
        << r.out;
    Parsed restore = parse("dataset restore");
    EXPECT_EQ(restore.status, 3);
    // "Or:" at the start of a line introduces a further form of the command, so finding it shows
    // that more than one form is printed.
    EXPECT_NE(restore.out.find("\nOr:"), std::string::npos) << restore.out;
}

}  // namespace
