// The volume-manager assistants in Perl: the base module's defaults, name checks, name
// availability, resize increment and key/value records, and the identity of the Solaris
// Volume Manager flavour. Host commands are replaced by recorders fed with canned output.
#include <filesystem>
#include <string>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Perl helpers shared by the tests, defined once in package main:
//  vm_show(result)    "RETVAL|out=value,...|error_string", out keys sorted, undef shown as
//                     "undef", a missing error_string as "NONE";
//  vm_host(code)      runs code with execute and execute_and_cache replaced: every command
//                     lands in @vm_cmds, execute_and_cache answers a copy of $vm_pkg (the
//                     package query's result) and execute fails.
void definePerlHelpers() {
    static const std::string defined = perlEval(R"perl(
        package main;
        our @vm_cmds;
        our $vm_pkg = {RETVAL => 1, error_string => "not installed"};
        sub vm_show {
            my ($rh) = @_;
            return 'NOHASH' unless ref $rh eq 'HASH';
            my @keys = sort grep { $_ ne 'RETVAL' && $_ ne 'error_string' } keys %$rh;
            my $outs = join ',', map {
                my $v = $rh->{$_};
                "$_=" . (!defined $v ? 'undef' : ref $v eq 'ARRAY' ? '[' . join(';', @$v) . ']' : $v)
            } @keys;
            return join '|', (defined $rh->{RETVAL} ? $rh->{RETVAL} : 'undef'), $outs,
                (exists $rh->{error_string} ? $rh->{error_string} : 'NONE');
        }
        sub vm_host {
            my ($code) = @_;
            no warnings 'redefine';
            local *Crbl::Assistant::execute_and_cache = sub {
                push @vm_cmds, $_[1];
                return {%$vm_pkg};
            };
            local *Crbl::Assistant::execute = sub {
                push @vm_cmds, "execute $_[1]";
                return {RETVAL => 901, error_string => "no host here"};
            };
            return $code->();
        }
        require Crbl::SolarissvmVmAssistant;
        'ok';
    )perl");
    ASSERT_EQ(defined, "ok");
}

// The result of code and what Perl wrote on standard error meanwhile.
std::string perlWithStderr(const std::string& code, std::string* err) {
    testing::internal::CaptureStderr();
    std::string result = perlEval(code);
    kvtest::perlFlush();
    *err = testing::internal::GetCapturedStderr();
    return result;
}

// What the package query prints for an installed volume manager.
const char* const kPkginfoOutput =
    "   PKGINST:  SUNWmdr\n"
    "      NAME:  Volume Manager, (Root)\n"
    "   VERSION:  11.10.0,REV=2005.01.21.15.53\n"
    "    STATUS:  completely installed\n";

// Sets the package query's answer: exit status 0 with text, or a failure with text.
std::string setPackageQuery(int retval, const std::string& text) {
    return "$main::vm_pkg = {RETVAL => " + std::to_string(retval) + ", error_string => \"" + text +
           "\"}; ";
}

// The package record lies at a fixed host path that would take the place of the query.
bool hostHasPackageRecord() {
    return std::filesystem::exists("/var/sadm/pkg/SUNWmdr/pkginfo");
}

}  // namespace

TEST(VmAssistantBase, DefaultsAnswerFromOneTable) {
    definePerlHelpers();
    struct Case {
        const char* method;
        const char* result;  // vm_show of the answer
        const char* line;    // standard error; nullptr: the usual NOT IMPLEMENTED line
    } cases[] = {
        // Fixed answers, given silently.
        {"getDiskGroupFormat", "0|format=|", ""},
        {"freezeDiskGroup", "1|freeze_cookie=|", ""},
        {"thawDiskGroup", "1||", ""},
        {"makeDefaultDiskGroupConfigInfo", "0|configInfo=|", ""},
        {"initDiskWithConfigInfo", "1||", ""},
        {"getDeviceConfigInfo", "0|deviceConfigInfo=0|", ""},
        {"deviceConfigInfoOkForConnect", "1||", ""},
        {"hasDiskGroupCheckExported", "0|hasDG=0|", ""},
        {"checkDiskTypeAndLunSize", "0||", ""},
        // Not implemented: every out-value present and 0, the numeric ones included.
        {"init", "1||", nullptr},
        {"deinit", "1||", nullptr},
        {"getLibraryVersion", "1|buildstring=0,majorminor=0|", nullptr},
        {"getVersion", "1|buildstring=0,majorminor=0,printablestring=0|",
         "This function VmAssistant::getVersion  NOT IMPLEMENTED!!!\n"},
        {"getType", "1|type=0|", nullptr},
        {"isVersionOkay", "1|okp=0|", nullptr},
        {"checkConfig", "1||", nullptr},
        {"getDiskGroupNames", "1|array=0|", nullptr},
        {"getLvmVersion", "1|lvm_version=0|", nullptr},
        {"isDgConfigInRestoreCheckNeeded", "1|answer=0|", nullptr},
        {"isPathNamesCheckNeeded", "1|answer=0|", nullptr},
        {"getAllVmDisks", "1|mpluCookies=0|", nullptr},
        {"getDiskGroupIdOnDisk", "1|dgidCookie=0|", nullptr},
        {"getDgcfgbackupInfo", "1|dgcfgInfo=0|", nullptr},
        {"initDisk", "1||", nullptr},
        {"checkDiskGroupConfigInfo", "1|match=0|", nullptr},
        {"configInfoHasCapability", "1|hasCap=0|", nullptr},
        {"dgSize", "1|dgSize=0|", nullptr},
        {"getDiskGroupConfigInfo", "1|configInfo=0|", nullptr},
        {"getDiskDiskGroup", "1|dgName=0|", nullptr},
        {"getDiskGroupDisks", "1|mpluCookieList=0|", nullptr},
        {"getDiskGroupId", "1|dgidCookie=0|", nullptr},
        {"getDiskGroupStatus", "1|status=0|", nullptr},
        {"getHostVolNames", "1|array=0|", nullptr},
        {"getLongDiskGroupName", "1|outputName=0|", nullptr},
        {"getShortDiskGroupName", "1|dgName=0|", nullptr},
        {"hasDiskGroup", "1|hasDG=0|", nullptr},
        {"isDiskGroupExclusive", "1|exclusive=0|", nullptr},
        {"isDiskGroupRoot", "1|isDiskGroupRoot=0|", nullptr},
        {"isSharedDiskGroup", "1|isShared=0|", nullptr},
        {"lunSizeForDgCreation", "1|lunSize=0|", nullptr},
        // Without a declared LUN unit the resize increment is not implemented either.
        {"lunIncrementForDgResize", "1|lunSizeIncrement=0|", nullptr},
        {"activateDiskGroup", "1||", nullptr},
        {"addDiskGroupDisk", "1||", nullptr},
        {"createDiskGroup", "1||", nullptr},
        {"deactivateDiskGroup", "1||", nullptr},
        {"deleteDiskGroup", "1||", nullptr},
        {"deportDiskGroup", "1||", nullptr},
        {"exclusiveActivateDiskGroup", "1||", nullptr},
        {"fabricateDiskGroup", "1||", nullptr},
        {"handleDgActivateIfReboot", "1||", nullptr},
        {"vmConfFilePristine", "1|pristine=0|", nullptr},
        {"getDeviceNameFromDeviceConfig", "1|deviceName=0|", nullptr},
        {"importDiskGroup", "1||", nullptr},
        {"renameDiskGroup", "1||",
         "This function VmAssistant::renameDiskGroup NOT IMPLEMENTED!!!!\n"},
        {"lunResized", "1||", nullptr},
        {"getHostVolDisks", "1|array=0|", nullptr},
        {"getHostVolStatus", "1|status=0|", nullptr},
        {"getLongHostVolName", "1|outputName=0|", nullptr},
        {"getShortHostVolName", "1|dgName=0,hvName=0|", nullptr},
        {"hasHostVol", "1|hasHV=0|", nullptr},
        {"hostVolNameAvailable", "1|nameAvail=0|", nullptr},
        {"isHostVolResizable", "1|valid=0|", nullptr},
        {"generateHostVolName", "1|outputName=|", nullptr},
        {"createHostVol", "1||", nullptr},
        {"deleteHostVol", "1||", nullptr},
        {"resizeHostVol", "1||", nullptr},
        {"stopHostVol", "1||", nullptr},
        {"startHostVol", "1||", nullptr},
        {"checkDiskgroupMirroringLvol", "1|running=0|", nullptr},
    };
    for (const Case& c : cases) {
        std::string err;
        std::string result =
            perlWithStderr(std::string("vm_show(Crbl::VmAssistant->new->") + c.method + ")", &err);
        EXPECT_EQ(result, c.result) << c.method;
        std::string line = c.line != nullptr ? c.line
                                             : std::string("This function VmAssistant::") +
                                                   c.method + " NOT IMPLEMENTED!!!\n";
        EXPECT_EQ(err, line) << c.method;
    }
    // The device configuration default is the number 0, which reaches the caller as an empty
    // text; the text "0" would reach it as "0".
    EXPECT_EQ(perlEval("require B; my $rh = Crbl::VmAssistant->new->getDeviceConfigInfo; "
                       "(B::svref_2object(\\$rh->{deviceConfigInfo})->FLAGS & B::SVf_POK()) "
                       "? 'text' : 'number'"),
              "number");
}

TEST(VmAssistantBase, EveryInterfaceOperationAnswersWithItsOutKeys) {
    definePerlHelpers();
    // The generated signature table names each operation's out-values; the base object must
    // answer every operation, each with exactly those keys. The availability test answers
    // with its flavour's failure here, so it is checked on its own below.
    std::string err;
    std::string bad = perlWithStderr(R"perl(
        require Crbl::FuncHash;
        my $ops = FuncHash::get_func_hash()->{vm};
        my $o = Crbl::VmAssistant->new;
        my @bad;
        push @bad, 'no operations' unless $ops && %$ops;
        foreach my $op (sort keys %$ops) {
            next if $op eq 'diskGroupNameAvailable';
            unless ($o->can($op)) { push @bad, "$op: no body"; next; }
            my $rh = $o->$op();
            my $want = join ',', sort map { $_->{name} }
                grep { $_->{out} && $_->{name} ne 'error_string' } @{$ops->{$op}};
            my $got = join ',', sort grep { $_ ne 'RETVAL' && $_ ne 'error_string' } keys %$rh;
            push @bad, "$op: [$got] instead of [$want]" unless $got eq $want;
            push @bad, "$op: no error_string" unless exists $rh->{error_string};
        }
        join "\n", @bad;
    )perl",
                                     &err);
    EXPECT_EQ(bad, "");
}

TEST(VmAssistantBase, NameChecks) {
    definePerlHelpers();
    struct Case {
        const char* name;  // Perl expression
        const char* valid;
    } cases[] = {
        {"''", "0"},
        {"undef", "0"},
        {"'.'", "0"},
        {"'.hidden'", "0"},
        {"'..'", "0"},
        {"'a/b'", "0"},
        {"'/a'", "0"},
        {"'a/'", "0"},
        {"'a b'", "0"},
        {"' a'", "0"},
        {"'a '", "0"},
        {"'*'", "0"},
        {"'dg*'", "0"},
        {"'d?g'", "0"},
        {"'?'", "0"},
        {"'1'", "1"},
        {"'a.'", "1"},
        {"'dg.1-b_c'", "1"},
        {"'-'", "1"},
        {"'d,g;x$'", "1"},
        {"\"a\\tb\"", "1"},
        {"\"d\\xc3\\xa9g\"", "1"},
        // One line end at the very end is tolerated.
        {"\"dg\\n\"", "1"},
    };
    for (const Case& c : cases) {
        // The base applies one rule to both kinds of names; the SVM flavour keeps the base's
        // disk-group check (its host-volume names have a rule of their own, tested with it).
        const std::string name = c.name;
        EXPECT_EQ(perlEval("my $o = Crbl::VmAssistant->new; vm_show($o->isDiskGroupNameValid(" +
                           name + ")) . ' ' . vm_show($o->isHostVolNameValid(" + name + "))"),
                  std::string("0|valid=") + c.valid + "| 0|valid=" + c.valid + "|")
            << c.name;
        EXPECT_EQ(perlEval("my $o = vm_host(sub { Crbl::SolarissvmVmAssistant->new }); "
                           "vm_show($o->isDiskGroupNameValid(" +
                           name + "))"),
                  std::string("0|valid=") + c.valid + "|")
            << c.name;
    }
}

TEST(VmAssistantBase, DiskGroupNameAvailability) {
    definePerlHelpers();
    // A flavour whose disk-group queries answer what the case says and record their calls.
    ASSERT_EQ(perlEval(R"perl(
        package VmAvailFake;
        our @ISA = ('Crbl::VmAssistant');
        sub hasDiskGroup { my ($s, $n) = @_; push @{$s->{calls}}, "has($n)"; return {%{$s->{has}}}; }
        sub hasDiskGroupCheckExported {
            my ($s, $n) = @_;
            push @{$s->{calls}}, "exported($n)";
            return {%{$s->{exported}}};
        }
        'ok';
    )perl"),
              "ok");
    const std::string absent = "{RETVAL => 0, hasDG => 0, error_string => ''}";
    const std::string present = "{RETVAL => 0, hasDG => 1, error_string => ''}";
    struct Case {
        const char* name;
        const char* reservedDg;
        const char* reservedHv;
        std::string has;
        std::string exported;
        const char* expected;  // vm_show of the answer, then the calls made
    } cases[] = {
        // A reserved name is taken before the volume manager is asked.
        {"dg1", "['x', 'dg1']", "[]", absent, absent, "0|nameAvail=0|  "},
        // The comparison is exact text: case counts, and a reserved name is no pattern.
        {"DG1", "['dg1']", "[]", absent, absent, "0|nameAvail=1|  has(DG1) exported(DG1)"},
        {"dgx1", "['dg.1']", "[]", absent, absent, "0|nameAvail=1|  has(dgx1) exported(dgx1)"},
        // Host-volume reservations do not concern disk-group names.
        {"dg1", "[]", "['dg1']", absent, absent, "0|nameAvail=1|  has(dg1) exported(dg1)"},
        {"dg1", "[]", "[]", present, absent, "0|nameAvail=0|  has(dg1)"},
        {"dg1", "[]", "[]", absent, present, "0|nameAvail=0|  has(dg1) exported(dg1)"},
        // The flavour's failures come back unchanged, text included.
        {"dg1", "[]", "[]", "{RETVAL => 901, hasDG => 0, error_string => 'metaset: no access'}",
         absent, "901|hasDG=0|metaset: no access  has(dg1)"},
        {"dg1", "[]", "[]", absent, "{RETVAL => 9, hasDG => 0, error_string => 'busy'}",
         "9|hasDG=0|busy  has(dg1) exported(dg1)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            perlEval("my $o = VmAvailFake->new; $o->{calls} = []; $o->{has} = " + c.has +
                     "; $o->{exported} = " + c.exported + "; vm_show($o->diskGroupNameAvailable('" +
                     c.name + "', " + c.reservedDg + ", " + c.reservedHv +
                     ")) . '  ' . join(' ', @{$o->{calls}})"),
            c.expected)
            << c.name << " " << c.reservedDg;
    }
}

TEST(VmAssistantBase, ResizeIncrementInWholeUnits) {
    definePerlHelpers();
    struct Case {
        const char* fields;  // the flavour's declarations
        const char* args;    // dgName, dgSizeIncrement, addLun
        const char* expected;
    } cases[] = {
        {"lunUnitSize => 4096, lunOverhead => 100", "'dg', '0', 0", "0|lunSizeIncrement=4096|"},
        {"lunUnitSize => 4096, lunOverhead => 100", "'dg', '1', 0", "0|lunSizeIncrement=4096|"},
        {"lunUnitSize => 4096, lunOverhead => 100", "'dg', '4096', 0", "0|lunSizeIncrement=4096|"},
        {"lunUnitSize => 4096, lunOverhead => 100", "'dg', '4097', 0", "0|lunSizeIncrement=8192|"},
        {"lunUnitSize => 4096, lunOverhead => 100", "'dg', '4097', 1", "0|lunSizeIncrement=8292|"},
        {"lunUnitSize => 4096, lunOverhead => 100", "undef, '0', 1", "0|lunSizeIncrement=4196|"},
        // Sizes beyond the precision of a floating-point number stay exact.
        {"lunUnitSize => 2, lunOverhead => 0", "'dg', '1152921504606846979', 0",
         "0|lunSizeIncrement=1152921504606846980|"},
        {"lunUnitSize => 2, lunOverhead => 0", "'dg', '1152921504606846980', 0",
         "0|lunSizeIncrement=1152921504606846980|"},
        {"lunUnitSize => 1048576, lunOverhead => 8388608", "'dg', '9007199254740993', 1",
         "0|lunSizeIncrement=9007199264178176|"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(
            perlWithStderr(std::string("my $o = Crbl::VmAssistant->new; %$o = (%$o, ") + c.fields +
                               "); vm_show($o->lunIncrementForDgResize(" + c.args + "))",
                           &err),
            c.expected)
            << c.fields << " / " << c.args;
        EXPECT_EQ(err, "") << c.fields << " / " << c.args;
    }
    // Half a declaration, or a unit of 0, is no declaration: reported, not a division by 0.
    for (const char* fields :
         {"lunUnitSize => 4096", "lunOverhead => 100", "lunUnitSize => 0, lunOverhead => 100"}) {
        std::string err;
        EXPECT_EQ(perlWithStderr(std::string("my $o = Crbl::VmAssistant->new; %$o = (%$o, ") +
                                     fields + "); vm_show($o->lunIncrementForDgResize('dg', 5, 1))",
                                 &err),
                  "1|lunSizeIncrement=0|")
            << fields;
        EXPECT_EQ(err, "This function VmAssistant::lunIncrementForDgResize NOT IMPLEMENTED!!!\n")
            << fields;
    }
}

TEST(VmAssistantBase, KeyValueRecords) {
    definePerlHelpers();
    EXPECT_EQ(perlEval("Crbl::VmAssistant->new->_print_keyvalue('name', 'abc')"),
              "_KVXKey: name\nValue length:          3\nabc\n");
    // A text of records: a key that is also a pattern comes after one it would match, and a
    // value holds line ends and something that looks like a record.
    std::string records =
        "my $o = Crbl::VmAssistant->new; my $t = $o->_print_keyvalue('axb', 'zz') . "
        "$o->_print_keyvalue('a.b', \"x\\ny\") . "
        "$o->_print_keyvalue('v', \"_KVXKey: name\\nValue length: 1\\nq\") . "
        "$o->_print_keyvalue('name', 'abc') . $o->_print_keyvalue('empty', ''); ";
    struct Case {
        const char* key;
        const char* expected;
    } cases[] = {
        // The text is searched, not walked record by record: the first place where a record
        // of the key stands is inside the value of v.
        {"'name'", "[q]"}, {"'nam'", "undef"}, {"'ame'", "undef"},  {"'a.b'", "[x\ny]"},
        {"'axb'", "[zz]"}, {"'empty'", "[]"},  {"'none'", "undef"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(perlEval(records + "my $v = $o->_lookupPhonyHash($t, " + c.key +
                           "); defined $v ? \"[$v]\" : 'undef'"),
                  c.expected)
            << c.key;
    }
    // A text that ends early gives what there is.
    EXPECT_EQ(perlEval("Crbl::VmAssistant->new->_lookupPhonyHash(\"_KVXKey: k\\nValue length: "
                       "10\\nabc\", 'k')"),
              "abc");

    // Keys and values by position; lists of different lengths store nothing.
    EXPECT_EQ(perlEval("my %h = (x => 1); my $rh = Crbl::VmAssistant->new->_arraysToHash("
                       "['a', 'b'], [1, 2, 3], \\%h); join '|', vm_show($rh), "
                       "join(',', map { \"$_=$h{$_}\" } sort keys %h)"),
              "821||NONE|x=1");
    EXPECT_EQ(perlEval("my %h = (x => 1); my $rh = Crbl::VmAssistant->new->_arraysToHash("
                       "['a', 'b'], [1, 2], \\%h); join '|', vm_show($rh), "
                       "join(',', map { \"$_=$h{$_}\" } sort keys %h)"),
              "0||NONE|a=1,b=2,x=1");
}

TEST(SolarissvmVmAssistant, CreationReadsTheVersionOnce) {
    definePerlHelpers();
    if (hostHasPackageRecord()) GTEST_SKIP() << "this host has a real package record";
    // A failed reading at creation does not stop the object, and is tried again later; a
    // successful one stays.
    EXPECT_EQ(perlEval(setPackageQuery(901, "ERROR: information for SUNWmdr was not found") +
                       "@vm_cmds = (); $main::vm_svm = vm_host(sub { "
                       "Crbl::SolarissvmVmAssistant->new }); "
                       "join '|', ref $main::vm_svm, scalar(@vm_cmds), "
                       "join(' ', @Crbl::SolarissvmVmAssistant::ISA), "
                       "ref $main::vm_svm->{validDgName}, ref $main::vm_svm->{validHvName}, "
                       "exists $main::vm_svm->{property_list} ? 'properties' : 'none', "
                       "join(',', map { \"$_=$main::vm_svm->{capability_list}{$_}\" } "
                       "sort { $a <=> $b } keys %{$main::vm_svm->{capability_list}})"),
              "Crbl::SolarissvmVmAssistant|1|Crbl::VmAssistant Crbl::SolarisSupport|Regexp|"
              "Regexp|none|1=0,2=1,3=0,4=1,5=0,6=0,7=0,8=0,9=1,10=1,11=0,12=0");
    struct Step {
        int retval;
        const char* output;
        const char* expected;  // vm_show of getVersion, then the commands run so far
    } steps[] = {
        {901, "ERROR: information for SUNWmdr was not found",
         "901||ERROR: information for SUNWmdr was not found  pkginfo -l SUNWmdr,"
         "pkginfo -l SUNWmdr"},
        {0, kPkginfoOutput,
         "0|buildstring=REV=2005.01.21.15.53,majorminor=11.10.0,"
         "printablestring=11.10.0,REV=2005.01.21.15.53|  "
         "pkginfo -l SUNWmdr,pkginfo -l SUNWmdr,pkginfo -l SUNWmdr"},
        // Kept: the package is not asked again.
        {901, "pkginfo: broken",
         "0|buildstring=REV=2005.01.21.15.53,majorminor=11.10.0,"
         "printablestring=11.10.0,REV=2005.01.21.15.53|  "
         "pkginfo -l SUNWmdr,pkginfo -l SUNWmdr,pkginfo -l SUNWmdr"},
    };
    for (const Step& s : steps) {
        std::string output = s.output;
        std::string escaped;
        for (char ch : output) escaped += ch == '\n' ? std::string("\\n") : std::string(1, ch);
        EXPECT_EQ(perlEval(setPackageQuery(s.retval, escaped) +
                           "vm_show(vm_host(sub { $main::vm_svm->getVersion })) . '  ' . "
                           "join(',', @vm_cmds)"),
                  s.expected);
    }
}

TEST(SolarissvmVmAssistant, IdentityAnswersWhateverTheInstalledVersion) {
    definePerlHelpers();
    if (hostHasPackageRecord()) GTEST_SKIP() << "this host has a real package record";
    struct Package {
        int retval;
        const char* output;
    } packages[] = {
        {0, "   VERSION:  11.10.0,REV=2005.01.21.15.53\\n"},
        {0, "   VERSION:  11.9.0,REV=2002.04.06.15.27\\n"},
        // Not installed: the flavour is still usable and says so.
        {1, "ERROR: information for SUNWmdr was not found\\n"},
    };
    struct Case {
        const char* call;
        const char* expected;
        const char* line;  // standard error
    } cases[] = {
        {"init", "0||", ""},
        {"deinit", "0||", ""},
        {"checkConfig", "0||", ""},
        {"isVersionOkay", "0|okp=1|", ""},
        {"getLibraryVersion", "0|buildstring=,majorminor=1.0|", ""},
        {"getType", "0|type=svm|", ""},
        {"isPathNamesCheckNeeded", "0|answer=0|", ""},
        {"isDgConfigInRestoreCheckNeeded", "0|answer=0|", ""},
        {"initDisk('/dev/dsk/c0t0d0s2', 'any')", "0||", ""},
        {"hasCapability(1)", "0|hasCap=0|", ""},
        {"hasCapability(2)", "0|hasCap=1|", ""},
        {"hasCapability(0)", "6|hasCap=undef|", ""},
        {"hasCapability(13)", "6|hasCap=undef|", ""},
        // No property is listed, the name lengths included.
        {"getProperty(1)", "6|value=0|", ""},
        {"getProperty(2)", "6|value=0|", ""},
        // Bodies kept from the base.
        {"getDiskGroupFormat('set1')", "0|format=|", ""},
        {"hasDiskGroupCheckExported('set1')", "0|hasDG=0|", ""},
        {"getLvmVersion", "1|lvm_version=0|",
         "This function VmAssistant::getLvmVersion NOT IMPLEMENTED!!!\n"},
        {"renameDiskGroup('a', 'b')", "1||",
         "This function VmAssistant::renameDiskGroup NOT IMPLEMENTED!!!!\n"},
    };
    for (const Package& p : packages) {
        // A fresh object per package state; none of the answers may run a host command.
        ASSERT_EQ(perlEval(setPackageQuery(p.retval, p.output) +
                           "$main::vm_svm = vm_host(sub { Crbl::SolarissvmVmAssistant->new }); "
                           "@vm_cmds = (); 'made'"),
                  "made");
        for (const Case& c : cases) {
            std::string err;
            EXPECT_EQ(perlWithStderr(std::string("vm_show(vm_host(sub { $main::vm_svm->") + c.call +
                                         " })) . ' ' . join(',', @vm_cmds)",
                                     &err),
                      std::string(c.expected) + " ")
                << c.call << " / " << p.output;
            EXPECT_EQ(err, c.line) << c.call;
        }
    }
}
