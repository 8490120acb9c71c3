// The Perl HBA and multipath assistants: the defaults of both base modules, the identities and
// start-up checks of the iSCSI and multipath flavours, the software initiator's names and
// override file, the cookie handling and the EFI slice lookup.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// The directory lives exactly as long as the object, and everything beneath it goes with it, so an
// object must outlive each evaluation that uses its files. Pass it by reference, as withListing
// does, because the destructor of a copy would remove the directory while the first object still
// names it.
struct TempDir {
    std::string path;
    TempDir() {
        char templ[] = "/tmp/kvP-hbampXXXXXX";
        path = mkdtemp(templ);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Replaces the whole content of a file that is already there; the directory must exist. The stream
// is a temporary, so it is closed and flushed at the end of its statement, before the mode is set.
// The chmod makes the mode exact whatever the umask, which the scripts need for their execute
// bits.
void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

// A Perl single-quoted literal of the text.
std::string lit(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Within single quotes Perl gives a meaning to these two characters alone, so dollar
        // signs, at signs, backticks and line breaks pass through unchanged. For example, it's
        // becomes 'it\'s'. Without the escape, such a text would end the literal early and the
        // rest would be run as code.
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// Evaluates code whose last value is a result hash and shows the hash as "key=value" pairs in
// key order; a list shows as [a|b], an undefined value as undef.
std::string show(const std::string& code) {
    // The formatter is defined on first use and found again by later evaluations. The code runs
    // inside a do block, so its my variables and local overrides are gone before the hash is
    // formatted. Keys sort by character code, capitals first: RETVAL comes before answer, but
    // HBAHasDroppedSessions comes before RETVAL. An empty text shows as nothing after the equals
    // sign, which keeps it apart from undef.
    return perlEval(
        "*main::kvShow = sub { my ($rh) = @_; return 'not a hash: ' . (defined $rh ? $rh : "
        "'undef') unless ref $rh eq 'HASH'; join ' ', map { my $v = $rh->{$_}; \"$_=\" . "
        "(!defined $v ? 'undef' : ref $v eq 'ARRAY' ? '[' . join('|', map { defined $_ ? $_ : "
        "'undef' } @$v) . ']' : $v) } sort keys %$rh } unless defined &main::kvShow; "
        "main::kvShow(do { " +
        code + " })");
}

// As show, also giving what Perl wrote on its standard error meanwhile.
std::string showWithStderr(const std::string& code, std::string* err) {
    // The capture must begin before the code runs and end after the flush: text flushed later
    // would go to the real standard error and be missing from err. GoogleTest allows one such
    // capture at a time, so calls must not be nested.
    testing::internal::CaptureStderr();
    std::string r = show(code);
    kvtest::perlFlush();
    *err = testing::internal::GetCapturedStderr();
    return r;
}

// A listing of the initiator node in the layout the host's iSCSI administration prints.
std::string initiatorNode(const std::string& name, const std::string& alias = "-") {
    // Listings can be joined to stand for several initiators, one name each. The alias line starts
    // with the same two words as the name line, so a filter that matched too loosely would count a
    // port too many.
    return "Initiator node name: " + name + "\nInitiator node alias: " + alias +
           "\n        Login Parameters (Default/Configured):\n"
           "                Header Digest: NONE/-\n"
           "                Data Digest: NONE/-\n"
           "        Authentication Type: NONE\n"
           "        RADIUS Server: NONE\n"
           "        RADIUS access: unknown\n"
           "        Configured Sessions: 1\n";
}

// These four are pieces of Perl source and not objects: a test appends an arrow and a method, and
// the lookup runs again in each evaluation. Whatever must carry over from one evaluation to the
// next has to live in package variables.
const char kIscsi[] = "Crbl::Assistant::Lookup('hba', 'solarisiscsi', 'x')";
const char kHwiscsi[] = "Crbl::Assistant::Lookup('hba', 'solarishwiscsi', 'x')";
const char kNull[] = "Crbl::Assistant::Lookup('mp', 'solarisnull', 'x')";
const char kMpxio[] = "Crbl::Assistant::Lookup('mp', 'solarismpxio', 'x')";

}  // namespace

TEST(HbaMpAssistants, DefaultsAndFixedAnswers) {
    // Parenthesis-free class calls chain directly, so appending ->init to this text constructs a
    // fresh base object and calls the method on it. The flavours go through Lookup instead, which
    // lets one table treat both kinds alike.
    const std::string hba = "Crbl::HbaAssistant->new";
    const std::string mp = "Crbl::MpAssistant->new";
    const std::string iscsi = kIscsi, hw = kHwiscsi, null = kNull, mpxio = kMpxio;
    // Builds the exact line, newline included, that an unimplemented method of the base writes on
    // standard error. Rows of a derived flavour may expect it too: the no-multipathing flavour's
    // spGetVizizAttr answers with the base's line, which shows that the flavour does not replace
    // that method.
    auto hbaNi = [](const char* m) {
        return std::string("This function HbaAssistant::") + m + " NOT IMPLEMENTED!!!\n";
    };
    auto mpNi = [](const char* m) {
        return std::string("This function MpAssistant::") + m + " NOT IMPLEMENTED!!!\n";
    };
    // This refusal has the same RETVAL of 1 as an unimplemented method. The two differ in that
    // this one fills error_string and writes nothing on standard error, so both columns of the
    // table are needed to tell them apart.
    const std::string unsupported = "RETVAL=1 error_string=This functionality is not supported.";
    // The members are strings and not pointers because many rows build their text with hbaNi or
    // mpNi, whose temporary results end with the initialiser. The call is pasted in as Perl
    // source, so arguments and constants such as $sblapi::eMpNeedsAluaSupport are evaluated by
    // Perl. An unknown capability gives RETVAL=6 with hasCap undefined, unlike a known but absent
    // one, which gives RETVAL=0 and hasCap=0.
    struct Case {
        std::string object;
        std::string call;
        std::string result;
        std::string err;
    } cases[] = {
        // The HBA base: not implemented, every out key 0.
        {hba, "init", "RETVAL=1 error_string=", hbaNi("init")},
        {hba, "deinit", "RETVAL=1 error_string=", hbaNi("deinit")},
        {hba, "getLibraryVersion", "RETVAL=1 buildstring=0 error_string= majorminor=0",
         hbaNi("getLibraryVersion")},
        {hba, "getVersion", "RETVAL=1 buildstring=0 error_string= majorminor=0 printablestring=0",
         hbaNi("getVersion")},
        {hba, "getType", "RETVAL=1 error_string= type=0", hbaNi("getType")},
        {hba, "isVersionOkay", "RETVAL=1 error_string= okp=0", hbaNi("isVersionOkay")},
        {hba, "checkConfig", "RETVAL=1 error_string=", hbaNi("checkConfig")},
        {hba, "checkFilerMapped(0, 'iqn.2001-04.com.example:sys1')",
         "RETVAL=1 error_string= isMapped=0 isRebootRequired=0 targetId=0",
         hbaNi("checkFilerMapped")},
        {hba, "getEndpointId(0)", "RETVAL=1 error_string= hostEptId=0", hbaNi("getEndpointId")},
        {hba, "getHbaType", "RETVAL=1 error_string= hbaCount=0 hbaType=0", hbaNi("getHbaType")},
        {hba, "mapFiler(0, 'iqn.2001-04.com.example:sys1', 5)",
         "RETVAL=1 error_string= isRebootRequired=0 targetIdMapped=0", hbaNi("mapFiler")},
        // The HBA base's quiet defaults.
        {hba, "getControllers", unsupported, ""},
        {hba, "checkControllers(['0', '1'])", unsupported, ""},
        {hba, "getOsDevNames", "RETVAL=0 error_string= osDevNames=", ""},
        {hba, "areDroppedSessionsPresent", "HBAHasDroppedSessions=0 RETVAL=0 error_string=", ""},
        {hba, "getHostidListForNodeNames(['node1'])", "HostidList=[] RETVAL=0 error_string=", ""},
        {hba, "hasCapability($sblapi::eTransportCanHandleDroppedSessions)",
         "RETVAL=0 error_string= hasCap=1", ""},
        {hba, "hasCapability(2)", "RETVAL=6 error_string= hasCap=undef", ""},
        // The software iSCSI flavour's fixed answers, and what it takes from the base.
        {iscsi, "init", "RETVAL=0 error_string=", ""},
        {iscsi, "deinit", "RETVAL=0 error_string=", ""},
        {iscsi, "getLibraryVersion", "RETVAL=0 buildstring=0 error_string= majorminor=0", ""},
        {iscsi, "getVersion", "RETVAL=0 buildstring=0 error_string= majorminor=0 printablestring=0",
         ""},
        {iscsi, "getType", "RETVAL=0 error_string= type=iscsi", ""},
        {iscsi, "isVersionOkay", "RETVAL=0 error_string= okp=1", ""},
        {iscsi, "checkFilerMapped(1, 'iqn.2001-04.com.example:sys1')",
         "RETVAL=0 error_string= isMapped=1 isRebootRequired=0 targetId=-1", ""},
        {iscsi, "mapFiler(0, 'iqn.2001-04.com.example:sys1', 7)",
         "RETVAL=0 error_string= isRebootRequired=0 targetIdMapped=7", ""},
        {iscsi, "getControllers", unsupported, ""},
        {iscsi, "checkControllers(['0'])", unsupported, ""},
        {iscsi, "areDroppedSessionsPresent", "HBAHasDroppedSessions=0 RETVAL=0 error_string=", ""},
        {iscsi, "getHostidListForNodeNames(['node1'])", "HostidList=[] RETVAL=0 error_string=", ""},
        {iscsi, "getOsDevNames", "RETVAL=0 error_string= osDevNames=", ""},
        {iscsi, "hasCapability(1)", "RETVAL=0 error_string= hasCap=1", ""},
        // The hardware iSCSI flavour's identity.
        {hw, "init", "RETVAL=0 error_string=", ""},
        {hw, "deinit", "RETVAL=0 error_string=", ""},
        {hw, "getLibraryVersion", "RETVAL=0 buildstring=0 error_string= majorminor=0", ""},
        {hw, "getVersion", "RETVAL=0 buildstring=0 error_string= majorminor=0 printablestring=0",
         ""},
        {hw, "getType", "RETVAL=0 error_string= type=iscsi", ""},
        {hw, "isVersionOkay", "RETVAL=0 error_string= okp=1", ""},
        {hw, "hasCapability(1)", "RETVAL=0 error_string= hasCap=1", ""},
        {hw, "checkControllers(['0'])", unsupported, ""},
        // The multipath base: not implemented (getVersion's line has two blanks).
        {mp, "init", "RETVAL=1 error_string=", mpNi("init")},
        {mp, "deinit", "RETVAL=1 error_string=", mpNi("deinit")},
        {mp, "getLibraryVersion", "RETVAL=1 buildstring=0 error_string= majorminor=0",
         mpNi("getLibraryVersion")},
        {mp, "getVersion", "RETVAL=1 buildstring=0 error_string= majorminor=0 printablestring=0",
         "This function MpAssistant::getVersion  NOT IMPLEMENTED!!!\n"},
        {mp, "getType", "RETVAL=1 error_string= type=0", mpNi("getType")},
        {mp, "isVersionOkay", "RETVAL=1 error_string= okp=0", mpNi("isVersionOkay")},
        {mp, "checkConfig", "RETVAL=1 error_string=", mpNi("checkConfig")},
        {mp, "doSpScsiIoctl('inquiry', '/dev/rdsk/c1t0d0s2')",
         "RETVAL=1 err_no= error_string=", mpNi("doSpScsiIoctl")},
        {mp, "spGetVizizAttr('/dev/dsk/c1t0d0s2')",
         "RETVAL=1 error_string= filerName=0 lunName=0 lunState=0", mpNi("spGetVizizAttr")},
        {mp, "getAllDevices", "RETVAL=1 devices=0 error_string=", mpNi("getAllDevices")},
        {mp, "changePathOrder('/dev/dsk/c1t0d0s2', ['/dev/dsk/c1t0d0s2'])",
         "RETVAL=1 error_string=", mpNi("changePathOrder")},
        // The multipath base's working defaults.
        {mp, "getMpluCorrespondingDevice('/dev/dsk/c1t0d0s2')",
         "RETVAL=0 device=/dev/dsk/c1t0d0s2 error_string=", ""},
        {mp, "getSpluCorrespondingDevice('/dev/dsk/c2t0d0s2')",
         "RETVAL=0 device=/dev/dsk/c2t0d0s2 error_string=", ""},
        {mp, "getSplus('/dev/dsk/c1t0d0s2, /dev/dsk/c2t0d0s2')",
         "RETVAL=0 error_string= splus=[/dev/dsk/c1t0d0s2, /dev/dsk/c2t0d0s2]", ""},
        {mp, "getAssociatedDevices('/dev/dsk/c1t0d0s2, /dev/dsk/c2t0d0s2,,')",
         "RETVAL=0 devices=[/dev/dsk/c1t0d0s2| /dev/dsk/c2t0d0s2] error_string=", ""},
        {mp, "makeMpluCookie(['/dev/rdsk/c1t0d0s2'])",
         "RETVAL=0 error_string= mpluCookie=/dev/rdsk/c1t0d0s2", ""},
        {mp, "makeMpluCookie([])", "RETVAL=260 error_string=Number of input devices not 1", ""},
        {mp, "makeMpluCookie(['/dev/dsk/c1t0d0s2', '/dev/dsk/c2t0d0s2'])",
         "RETVAL=260 error_string=Number of input devices not 1", ""},
        {mp, "prepPathRemoval('/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2')",
         "RETVAL=0 devicesToRemove=[/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2] error_string=", ""},
        {mp, "unconfigureMpluDevice('/dev/dsk/c1t0d0s2', 1)", "RETVAL=0 error_string=", ""},
        {mp, "isPartitionDevice('/dev/dsk/c1t0d0s2')", "RETVAL=0 answer=0 error_string=", ""},
        {mp, "checkAlternatePaths(['/dev/dsk/c1t0d0s2'])",
         "RETVAL=0 deviceList=[] error_string=", ""},
        {mp, "getDeviceForFileSystem('/dev/dsk/c1t0d0s2')",
         "RETVAL=0 device=/dev/dsk/c1t0d0s2 error_string=", ""},
        {mp, "rescan", "RETVAL=0 error_string=", ""},
        {mp, "SetPathPriorityForLuns", "RETVAL=0 error_string=", ""},
        {mp, "deleteFromCache", "RETVAL=0 error_string=", ""},
        {mp, "hasCapability($sblapi::eMpCanSafelyConfigureClones)",
         "RETVAL=0 error_string= hasCap=1", ""},
        {mp, "hasCapability($sblapi::eMpNeedsAluaSupport)", "RETVAL=0 error_string= hasCap=0", ""},
        {mp, "hasCapability(7)", "RETVAL=6 error_string= hasCap=undef", ""},
        // The MPxIO flavour's identity; ALUA support is its one capability change.
        {mpxio, "deinit", "RETVAL=0 error_string=", ""},
        {mpxio, "getLibraryVersion", "RETVAL=0 buildstring=0 error_string= majorminor=1.0", ""},
        {mpxio, "getType", "RETVAL=0 error_string= type=mpxio", ""},
        {mpxio, "isVersionOkay", "RETVAL=0 error_string= okp=1", ""},
        {mpxio, "checkConfig", "RETVAL=0 error_string=", ""},
        {mpxio, "hasCapability($sblapi::eMpNeedsAluaSupport)", "RETVAL=0 error_string= hasCap=1",
         ""},
        {mpxio, "hasCapability($sblapi::eMpCanSafelyConfigureClones)",
         "RETVAL=0 error_string= hasCap=1", ""},
        {mpxio, "hasCapability($sblapi::eMpNeedRescanAfterSingleLunRemoval)",
         "RETVAL=0 error_string= hasCap=0", ""},
        {mpxio, "getSplus('/dev/dsk/c4t60000000000000000000000000000001d0s2')",
         "RETVAL=0 error_string= splus=[/dev/dsk/c4t60000000000000000000000000000001d0s2]", ""},
        // The no-multipathing flavour's fixed answers.
        {null, "init", "RETVAL=0 error_string=", ""},
        {null, "deinit", "RETVAL=0 error_string=", ""},
        {null, "getLibraryVersion", "RETVAL=0 buildstring=0 error_string= majorminor=1.0", ""},
        {null, "getVersion",
         "RETVAL=0 buildstring= error_string= majorminor=0 printablestring=", ""},
        {null, "getType", "RETVAL=0 error_string= type=none", ""},
        {null, "isVersionOkay", "RETVAL=0 error_string= okp=1", ""},
        {null, "checkConfig", "RETVAL=0 error_string=", ""},
        {null, "hasCapability($sblapi::eMpNeedsAluaSupport)", "RETVAL=0 error_string= hasCap=0",
         ""},
        {null, "hasCapability($sblapi::eMpNeedsMpathDeviceForPrepPathRemoval)",
         "RETVAL=0 error_string= hasCap=0", ""},
        {null, "spGetVizizAttr('/dev/dsk/c1t0d0s2')",
         "RETVAL=1 error_string= filerName=0 lunName=0 lunState=0", mpNi("spGetVizizAttr")},
        {null, "getMpluCorrespondingDevice('/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2')",
         "RETVAL=0 device=/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2 error_string=", ""},
    };
    for (const Case& c : cases) {
        std::string err;
        // The call fills err as a side effect, so this check has to come before the one that reads
        // err.
        EXPECT_EQ(showWithStderr(c.object + "->" + c.call, &err), c.result)
            << c.object << "->" << c.call;
        // An empty expectation is a check in its own right: a method that answers correctly but
        // prints a warning fails here.
        EXPECT_EQ(err, c.err) << c.object << "->" << c.call;
    }
}

// ---------- Software iSCSI flavour ----------

TEST(SolarisiscsiHbaAssistant, CheckConfigNeedsSolarisAndTheInitiator) {
    TempDir dir;
    // A host's iSCSI administration: the listing of the initiator node when the state file
    // says so, else the failure of a host without the initiator service.
    writeFile(dir.path + "/iscsiadm",
              "#!/bin/sh\necho \"$*\" >> " + dir.path + "/calls\nif [ -f " + dir.path +
                  "/node ]; then cat " + dir.path +
                  "/node; exit 0; fi\necho 'iscsiadm: initiator service not available' >&2\n"
                  "exit 1\n",
              0755);
    writeFile(dir.path + "/node", initiatorNode("iqn.1986-03.com.example:01:kvhost1"));
    std::string env = "local $ENV{PATH} = " + lit(dir.path) + " . ':' . $ENV{PATH}; ";
    // The rows vary the two conditions separately. The spelling with a capital S shows that the
    // system name is compared without regard to case, and the linux row keeps the node file, so
    // its refusal can come from the system name alone.
    struct Case {
        const char* os;
        bool node;
        const char* expected;
    } cases[] = {
        {"solaris", true, "RETVAL=0 error_string="},
        {"Solaris", true, "RETVAL=0 error_string="},
        {"solaris", false,
         "RETVAL=901 error_string=SolarisiscsiHbaAssistant: initiator name could not be "
         "obtained.\n"},
        {"linux", true,
         "RETVAL=1 error_string=SolarisiscsiHbaAssistant: host OS is not Solaris.\n"},
    };
    for (const Case& c : cases) {
        if (c.node) {
            writeFile(dir.path + "/node", initiatorNode("iqn.1986-03.com.example:01:kvhost1"));
        } else {
            std::filesystem::remove(dir.path + "/node");
        }
        // Perl reports its platform in $^O, so overriding that variable is enough to make the
        // module believe it runs on Solaris or elsewhere.
        EXPECT_EQ(show(env + "local $^O = " + lit(c.os) + "; " + kIscsi + "->checkConfig"),
                  c.expected)
            << c.os << " node=" << c.node;
    }
    // The OS is tested first: the non-Solaris case ran nothing.
    EXPECT_EQ(perlEval("my @l = `cat " + dir.path + "/calls`; join '', @l"),
              "list initiator-node\nlist initiator-node\nlist initiator-node\n");
}

namespace {

// Runs code with the software flavour's name listing produced by a stand-in iscsiadm that
// prints listing (the real grep and awk of the command then pick the names), or failing
// when listing is null; the override file is override, absent when null. The listing is run
// afresh each time: the process-wide cache of command results is set aside.
std::string withListing(const TempDir& dir, const char* listing, const char* override_text,
                        const std::string& code) {
    std::string script = "#!/bin/sh\n[ \"$*\" = 'list initiator-node' ] || exit 2\n";
    // Null and an empty text are different cases. An empty listing is a command that succeeds
    // without naming anything, giving hbaCount=0 with hbaType=1; null is a command that fails,
    // giving hbaType=2.
    if (listing != nullptr) {
        writeFile(dir.path + "/listing", listing);
        script += "cat " + dir.path + "/listing\n";
    }
    writeFile(dir.path + "/iscsiadm", script, 0755);
    std::string conf = dir.path + "/kelvane.conf.override";
    // One directory serves a whole table of cases, so an override left by the previous row must go
    // first. Removing a file that is not there is no error.
    std::filesystem::remove(conf);
    if (override_text != nullptr) writeFile(conf, override_text);
    return show(
        "local $ENV{PATH} = " + lit(dir.path) +
        " . ':' . $ENV{PATH}; local $Crbl::SolarisiscsiHbaAssistant::Config_file = " + lit(conf) +
        "; local *Crbl::Assistant::execute_and_cache = sub { my ($s, $c) = @_; " +
        (listing == nullptr ? "{RETVAL => 901, error_string => \"iscsiadm: no initiator\\n\"} "
                            : "$s->execute($c) ") +
        "}; my $o = " + kIscsi + "; " + code);
}

}  // namespace

TEST(SolarisiscsiHbaAssistant, PortsFromTheInitiatorNames) {
    TempDir dir;
    // The alias has a blank in it and begins on a line much like the name's. The rows with this
    // listing still expect one port.
    const std::string one = initiatorNode("iqn.1986-03.com.example:01:kvhost1", "kv host");
    const std::string two = one + initiatorNode("iqn.1986-03.com.example:01:kvhost2");
    // Port numbers count from 0, so two names make ports 0 and 1, and port 2 is the first to give
    // this message. The rows complete the text with the port number asked for.
    const std::string notConfigured = "RETVAL=11 error_string=SolarisiscsiHbaAssistant: NIC ";
    // The text pointers refer to one and two, which outlive the table. For an override with count
    // 3, port 3 is refused with 11 as not configured, while port 0 gives 13 and an empty text, as
    // the probe with -1 does. A failed listing leaves getHbaType's RETVAL at 0 and shows in
    // hbaType=2 and error_string, even when an override gives a count.
    struct Case {
        const char* what;
        const char* listing;
        const char* override_text;
        const char* call;
        std::string expected;
    } cases[] = {
        {"two names", two.c_str(), nullptr, "getHbaType",
         "RETVAL=0 error_string= hbaCount=2 hbaType=1"},
        {"two names", two.c_str(), nullptr, "getEndpointId(0)",
         "RETVAL=0 error_string= hostEptId=iqn.1986-03.com.example:01:kvhost1"},
        {"two names", two.c_str(), nullptr, "getEndpointId(1)",
         "RETVAL=0 error_string= hostEptId=iqn.1986-03.com.example:01:kvhost2"},
        {"two names", two.c_str(), nullptr, "getEndpointId(2)",
         notConfigured + "2 not configured.\n"},
        // The storage layer's probe of remote endpoints ends at once.
        {"two names", two.c_str(), nullptr, "getEndpointId(-1)", "RETVAL=13 error_string="},
        {"one name", one.c_str(), nullptr, "getHbaType",
         "RETVAL=0 error_string= hbaCount=1 hbaType=1"},
        {"one name", one.c_str(), nullptr, "getEndpointId(1)",
         notConfigured + "1 not configured.\n"},
        {"no name", "", nullptr, "getHbaType", "RETVAL=0 error_string= hbaCount=0 hbaType=1"},
        {"no name", "", nullptr, "getEndpointId(0)", notConfigured + "0 not configured.\n"},
        {"failed listing", nullptr, nullptr, "getHbaType",
         "RETVAL=0 error_string=iscsi initiator name not found hbaCount=0 hbaType=2"},
        {"failed listing", nullptr, nullptr, "getEndpointId(0)",
         notConfigured + "0 not configured.\n"},
        // An override of this type sets the count; the names are then not looked up.
        {"override", one.c_str(),
         "use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=3\n",
         "getHbaType", "RETVAL=0 error_string= hbaCount=3 hbaType=1"},
        {"override", one.c_str(),
         "use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=3\n",
         "getEndpointId(0)", "RETVAL=13 error_string="},
        {"override", one.c_str(),
         "use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=3\n",
         "getEndpointId(3)", notConfigured + "3 not configured.\n"},
        {"override, failed listing", nullptr,
         "use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=3\n",
         "getHbaType", "RETVAL=0 error_string=iscsi initiator name not found hbaCount=0 hbaType=2"},
        // An override of another type, or without a device, is ignored.
        {"other type", one.c_str(),
         "use-adapter-type=fcp\nuse-adapter-device=/dev/fc0\nuse-adapter-count=3\n", "getHbaType",
         "RETVAL=0 error_string= hbaCount=1 hbaType=1"},
        {"no device", one.c_str(), "use-adapter-type=iscsi\nuse-adapter-count=3\n", "getHbaType",
         "RETVAL=0 error_string= hbaCount=1 hbaType=1"},
        {"no device", one.c_str(), "use-adapter-type=iscsi\nuse-adapter-count=3\n",
         "getEndpointId(0)", "RETVAL=0 error_string= hostEptId=iqn.1986-03.com.example:01:kvhost1"},
        // Not a port number at all.
        {"bad port", one.c_str(), nullptr, "getEndpointId('0; reboot')",
         "RETVAL=260 error_string=SolarisiscsiHbaAssistant: the port number is not an "
         "integer.\n"},
    };
    for (const Case& c : cases) {
        // Each row writes its own tool, listing and override file, so the rows do not depend on
        // their order. The call is made on $o, which withListing has set up.
        EXPECT_EQ(withListing(dir, c.listing, c.override_text, "$o->" + std::string(c.call)),
                  c.expected)
            << c.what << ": " << c.call;
    }
    // getHbaType leaves no count behind for the next caller.
    EXPECT_EQ(withListing(dir, two.c_str(), nullptr,
                          "$o->getHbaType; {RETVAL => 0, count => "
                          "$Crbl::SolarisiscsiHbaAssistant::Adapter_count}"),
              "RETVAL=0 count=0");
}

TEST(SolarisiscsiHbaAssistant, OverrideFileLines) {
    TempDir dir;
    const std::string one = initiatorNode("iqn.1986-03.com.example:01:kvhost1");
    // The expected number is the count that remains after the whole file is read. A matching type
    // and a device are both required, and then a missing count means 1; otherwise the count is 0.
    // In the fifth row the type ends as fcp, so 0 remains although the file also asks for 5.
    struct Case {
        const char* override_text;
        const char* count;
    } cases[] = {
        // Blanks before the key, around the sign and after the value are not part of them.
        {"  use-adapter-type  =  iscsi  \n\tuse-adapter-device = /dev/iscsi0\t\n", "1"},
        // A comment, a line with two signs and a line without a value are ignored.
        {"use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\n  # use-adapter-count=9\n"
         "use-adapter-count=2=4\nuse-adapter-count=\n",
         "1"},
        // A later line replaces an earlier one.
        {"use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=2\n"
         "use-adapter-count = 4\n",
         "4"},
        {"use-adapter-type=fcp\nuse-adapter-device=/dev/iscsi0\nuse-adapter-type=iscsi\n", "1"},
        {"use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-type=fcp\n"
         "use-adapter-count=5\n",
         "0"},
        {"#use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=5\n", "0"},
    };
    for (const Case& c : cases) {
        // The file reader is called directly because getHbaType does not leave its count behind.
        // The count is a package variable shared by all the rows, so the reader must set it anew
        // each time: the row that gives 4 is followed by one that must give 1.
        EXPECT_EQ(withListing(dir, one.c_str(), c.override_text,
                              "$o->_checkConfigFile; {count => "
                              "$Crbl::SolarisiscsiHbaAssistant::Adapter_count}"),
                  std::string("count=") + c.count)
            << c.override_text;
    }
    // A file that cannot be read counts as absent.
    EXPECT_EQ(
        show("local $Crbl::SolarisiscsiHbaAssistant::Config_file = " + lit(dir.path + "/missing") +
             "; $Crbl::SolarisiscsiHbaAssistant::Adapter_count = 7; " + kIscsi +
             "->_checkConfigFile; {count => $Crbl::SolarisiscsiHbaAssistant::Adapter_count}"),
        "count=0");
}

TEST(SolarisiscsiHbaAssistant, UnitTestModeReadsTheCannedFiles) {
    TempDir dir;
    // The path below the test directory has to match what the module opens relative to its working
    // directory, which is why the later calls change directory first.
    std::string canned = dir.path + "/test/Corbel/Unittest/Assistant/HbaAssistant";
    std::filesystem::create_directories(canned);
    // The names contain the word canned and there are two of them, so an answer taken from a real
    // tool or from another test's listing cannot be mistaken for this one.
    writeFile(canned + "/iscsi_iscsi_iname_output.input",
              initiatorNode("iqn.1986-03.com.example:01:canned1") +
                  initiatorNode("iqn.1986-03.com.example:01:canned2"));
    // Asking for the mode is done through an impossible port number. The rows pin the border: -128
    // and -500 ask for it, while -127 and the ordinary port 0 do not.
    struct Case {
        int port;
        const char* expected;
    } wants[] = {{-128, "1"}, {-127, "0"}, {-500, "1"}, {0, "0"}};
    for (const auto& w : wants) {
        EXPECT_EQ(
            perlEval(std::string(kIscsi) + "->_wantUnittestMode(" + std::to_string(w.port) + ")"),
            w.expected)
            << w.port;
    }
    // The canned files lie below the working directory; the cache of command results is set
    // aside so that the canned listing is read here and now.
    std::string around = "my $cwd = `pwd`; chomp $cwd; chdir " + lit(dir.path) +
                         " or die; local *Crbl::Assistant::execute_and_cache = sub { "
                         "$_[0]->execute($_[1]) }; my @r = eval { ";
    // Unlike a local override, a directory change is not undone when the block ends. The eval
    // holds back an error until the old directory is restored, and then the error is raised again.
    // Without this, one failing call would leave the following evaluations in a directory that is
    // about to be removed. The result waits in $r[0] meanwhile.
    std::string after = " }; chdir $cwd; die $@ if $@; ";
    // This call switches the mode on and answers with the endpoint -1 and not with a name. The
    // checks that follow depend on it, since ports 0 and up do not turn the mode on by themselves.
    EXPECT_EQ(show(around + std::string(kIscsi) + "->getEndpointId(-128)" + after + "$r[0]"),
              "RETVAL=0 error_string= hostEptId=-1");
    // The mode is the module's: the other flavour sees it too.
    EXPECT_EQ(perlEval(std::string(kHwiscsi) + "->_inUnittestMode"), "1");
    EXPECT_EQ(show(around + std::string(kIscsi) + "->getHbaType" + after + "$r[0]"),
              "RETVAL=0 error_string= hbaCount=2 hbaType=1");
    // Port 1 is the second name in the order of the listing, as with the real tool's output.
    EXPECT_EQ(show(around + std::string(kIscsi) + "->getEndpointId(1)" + after + "$r[0]"),
              "RETVAL=0 error_string= hostEptId=iqn.1986-03.com.example:01:canned2");
    // The canned override file counts as soon as it is there.
    writeFile(canned + "/iscsi_kelvane.conf.override",
              "use-adapter-type=iscsi\nuse-adapter-device=/dev/iscsi0\nuse-adapter-count=6\n");
    // The listing still holds two names, so the 6 can come from the override alone. It also shows
    // that the file is looked for again on each call and that its earlier absence is not
    // remembered.
    EXPECT_EQ(show(around + std::string(kIscsi) + "->getHbaType" + after + "$r[0]"),
              "RETVAL=0 error_string= hbaCount=6 hbaType=1");
    perlEval(std::string(kIscsi) + "->_resetUnittest");
    // The state is read through the other flavour on purpose: the reset must clear the shared mode
    // and not something kept by one object.
    EXPECT_EQ(perlEval(std::string(kHwiscsi) + "->_inUnittestMode"), "0");
    // With the mode off, the module must again point at its standard override file. This also
    // confirms that the local replacements made by the earlier tests have ended.
    EXPECT_EQ(perlEval("$Crbl::SolarisiscsiHbaAssistant::Config_file"),
              "/opt/Tessaly/kelvane/kelvane.conf.override");
}

// ---------- Hardware iSCSI flavour ----------

TEST(SolarishwiscsiHbaAssistant, CheckConfigNeedsAReadableAdapterTool) {
    TempDir dir;
    std::string tool = dir.path + "/iscli";
    std::string calls = dir.path + "/calls";
    // The name is the third blank-separated word of its line, after "iSCSI" and "Name:", which is
    // the field the awk command prints. The instance line before it has to be dropped by the grep.
    writeFile(tool,
              "#!/bin/sh\necho \"$*\" >> " + calls +
                  "\necho 'Instance 0'\necho '  iSCSI Name: iqn.2000-04.com.example:hw0'\n",
              0755);
    // The text ends in an unfinished assignment: each use must continue it with a quoted path and
    // a semicolon.
    std::string with = "local $^O = 'solaris'; local $Crbl::SolarishwiscsiHbaAssistant::iscli = ";
    EXPECT_EQ(show(with + lit(tool) + "; " + kHwiscsi + "->checkConfig"), "RETVAL=0 error_string=");
    // One line holding the single option shows that the check ran the tool once and passed nothing
    // else.
    EXPECT_EQ(perlEval("my @l = `cat " + calls + "`; join '', @l"), "-i\n");
    // The listing ends in awk: a tool that is readable but cannot even run still passes, which
    // is why a host without the tool's real form keeps the flavour.
    std::string inert = dir.path + "/inert";
    // Mode 0444 keeps the file readable while leaving it without an execute bit, so the
    // readability test and the ability to run come apart. The shell's failure to start it is
    // hidden because awk, the last command of the pipe, still succeeds on empty input.
    writeFile(inert, "not a program\n", 0444);
    EXPECT_EQ(show(with + lit(inert) + "; " + kHwiscsi + "->checkConfig"),
              "RETVAL=0 error_string=");
    std::string missing = dir.path + "/missing";
    // The complaint names the configured path, so the expected text is built from the same
    // variable. The code is 13 here, which keeps an unreadable tool apart from a failed listing
    // with 901.
    EXPECT_EQ(show(with + lit(missing) + "; " + kHwiscsi + "->checkConfig"),
              "RETVAL=13 error_string=SolarisHwiscsiHbaAssistant: " + missing + " not found.\n");
    // The working tool is given, so only the system name can cause the refusal. The assignments
    // are written out because the shared prefix would set the system to solaris.
    EXPECT_EQ(show("local $^O = 'linux'; local $Crbl::SolarishwiscsiHbaAssistant::iscli = " +
                   lit(tool) + "; " + kHwiscsi + "->checkConfig"),
              "RETVAL=1 error_string=SolarisHwiscsiHbaAssistant: host OS is not Solaris.\n");
    // The listing itself failing, and the command text it is run as.
    EXPECT_EQ(show(with + lit(tool) +
                   "; my $cmd; local *Crbl::Assistant::execute = sub { $cmd = $_[1]; "
                   "{RETVAL => 901, error_string => \"awk: broken\\n\"} }; my $rh = " +
                   kHwiscsi + "->checkConfig; $rh->{cmd} = $cmd; $rh"),
              "RETVAL=901 cmd=" + tool +
                  " -i |grep \"iSCSI Name:\" | awk '{print $3}' error_string="
                  "SolarisHwiscsiHbaAssistant: initiator name could not be obtained.\n");
}

// ---------- Multipath cookies and the EFI slice lookup ----------

TEST(MpAssistant, CompareMpluCookies) {
    // The cookie with fewer paths is looked for in the other, and each of its paths must be found
    // there. So c2 alone matches c1,c2 in either order of the arguments, while c1,c2 against c2,c3
    // fails on c1. An empty cookie has no path that could be missing and therefore matches. A
    // leading /dev/ and blanks around a path make no difference in these rows.
    struct Case {
        const char* first;
        const char* second;
        const char* match;
    } cases[] = {
        {"/dev/dsk/c1t0d0s2", "dsk/c1t0d0s2", "1"},
        {"  /dev/dsk/c1t0d0s2", "/dev/dsk/c1t0d0s2", "1"},
        {"/dev/dsk/c1t0d0s2", "/dev/dsk/c2t0d0s2", "0"},
        {"/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "/dev/dsk/c2t0d0s2 , /dev/dsk/c1t0d0s2", "1"},
        {"/dev/dsk/c2t0d0s2", "/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "1"},
        {"/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "/dev/dsk/c2t0d0s2", "1"},
        {"/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "/dev/dsk/c2t0d0s2,/dev/dsk/c3t0d0s2", "0"},
        // On equal counts the first cookie's paths are the ones looked for.
        {"/dev/dsk/c1t0d0s2,/dev/dsk/c1t0d0s2", "/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "1"},
        {"/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "/dev/dsk/c1t0d0s2,/dev/dsk/c1t0d0s2", "0"},
        {"", "/dev/dsk/c1t0d0s2", "1"},
        {"/dev/dsk/c1t0d0s2", "", "1"},
        // Path texts are compared as texts, never as patterns.
        {"/dev/dsk/c1t0d0s.", "/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2", "0"},
    };
    for (const Case& c : cases) {
        // The base and the no-multipathing flavour must agree on each case, so a flavour that
        // gained a comparison of its own with other results would fail here.
        for (const char* object : {"Crbl::MpAssistant->new", kNull}) {
            EXPECT_EQ(show(std::string(object) + "->compareMpluCookie(" + lit(c.first) + ", " +
                           lit(c.second) + ")"),
                      std::string("RETVAL=0 error_string= match=") + c.match)
                << object << ": '" << c.first << "' '" << c.second << "'";
        }
    }
}

TEST(SolarisnullMpAssistant, CookiesOfPathDevices) {
    // This flavour joins the paths with a bare comma, and getSplus takes them apart again: two
    // devices become c1t0d0s2,c2t0d0s2 and then a list of two. On the way back, blanks around the
    // comma and an empty last entry are dropped. The base differs by refusing to make a cookie
    // from more than one device. A first device under /dev/rdsk is refused as badly formed, as is
    // an empty list.
    struct Case {
        const char* call;
        const char* expected;
    } cases[] = {
        {"makeMpluCookie(['/dev/dsk/c1t0d0s2', '/dev/dsk/c2t0d0s2'])",
         "RETVAL=0 error_string= mpluCookie=/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2"},
        // Only the first device is checked.
        {"makeMpluCookie(['/dev/dsk/c1t0d0s2', 'c2t0d0s2'])",
         "RETVAL=0 error_string= mpluCookie=/dev/dsk/c1t0d0s2,c2t0d0s2"},
        {"makeMpluCookie([])", "RETVAL=260 error_string=Bad format"},
        {"makeMpluCookie(['/dev/rdsk/c1t0d0s2'])", "RETVAL=260 error_string=Bad format"},
        {"getSplus('/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2')",
         "RETVAL=0 error_string= splus=[/dev/dsk/c1t0d0s2|/dev/dsk/c2t0d0s2]"},
        {"getSplus('/dev/dsk/c1t0d0s2 ,  /dev/dsk/c2t0d0s2,')",
         "RETVAL=0 error_string= splus=[/dev/dsk/c1t0d0s2|/dev/dsk/c2t0d0s2]"},
        {"prepPathRemoval('/dev/dsk/c1t0d0s2,/dev/dsk/c2t0d0s2, /dev/dsk/c3t0d0s2')",
         "RETVAL=0 devicesToRemove=[/dev/dsk/c1t0d0s2|/dev/dsk/c2t0d0s2|/dev/dsk/c3t0d0s2] "
         "error_string="},
        // The base's split keeps the blanks.
        {"getAssociatedDevices('/dev/dsk/c1t0d0s2, /dev/dsk/c2t0d0s2')",
         "RETVAL=0 devices=[/dev/dsk/c1t0d0s2| /dev/dsk/c2t0d0s2] error_string="},
        {"changePathOrder('/dev/dsk/c1t0d0s2', ['/dev/dsk/c1t0d0s2'])", "RETVAL=0 error_string="},
        {"changePathOrder('/dev/dsk/c1t0d0s2', [])",
         "RETVAL=260 error_string=Number of SPLU cookies not 1"},
        {"changePathOrder('/dev/dsk/c1t0d0s2', ['/dev/dsk/c1t0d0s2', '/dev/dsk/c2t0d0s2'])",
         "RETVAL=260 error_string=Number of SPLU cookies not 1"},
    };
    for (const Case& c : cases) {
        // Each expression looks the assistant up again, so no row can rely on what an earlier one
        // did.
        EXPECT_EQ(show(std::string(kNull) + "->" + c.call), c.expected) << c.call;
    }
}

TEST(SolarisnullMpAssistant, AllDevicesFromTheListing) {
    // The replacement records the command text in $cmd and hands back a prepared result, so no
    // real listing of the host's devices takes part. The variable $cmd must be declared before the
    // replacement, which refers to it.
    std::string replace =
        "my $cmd; local *Crbl::Assistant::execute = sub { $cmd = $_[1]; $main::kvListing }; ";
    // The prepared result is a package variable because a my variable would be gone by the next
    // evaluation. A successful command delivers its output in error_string, the same key that
    // carries the message of a failed one. The output ends in a newline, which must not produce an
    // empty fourth device.
    perlEval(
        "$main::kvListing = {RETVAL => 0, error_string => "
        "\"/dev/dsk/c0d0s2\\n/dev/dsk/c1t0d0s2\\n/dev/dsk/c4t60000000000000000000000000000001d0s2"
        "\\n\"}");
    // The recorded command is put into the result hash so that one comparison covers both. On
    // success the listing must have moved out of error_string, which is empty here, into devices.
    EXPECT_EQ(show(replace + "my $rh = " + kNull + "->getAllDevices; $rh->{cmd} = $cmd; $rh"),
              "RETVAL=0 cmd=ls -1 /dev/dsk/c*s2 devices=[/dev/dsk/c0d0s2|/dev/dsk/c1t0d0s2|"
              "/dev/dsk/c4t60000000000000000000000000000001d0s2] error_string=");
    // No matching entry: the listing's failure comes back as it is.
    perlEval(
        "$main::kvListing = {RETVAL => 901, error_string => "
        "\"ls: cannot access '/dev/dsk/c*s2': No such file or directory\\n\"}");
    // Comparing the two references tests whether the very hash of the listing was returned and not
    // one with equal content. The extra key goes into a copy, so the prepared result stays
    // unchanged, and the leading plus makes Perl read the braces as a hash and not as a block.
    EXPECT_EQ(show(replace + "my $rh = " + kNull +
                   "->getAllDevices; "
                   "+{%$rh, same => ($rh == $main::kvListing ? 1 : 0)}"),
              "RETVAL=901 error_string=ls: cannot access '/dev/dsk/c*s2': No such file or "
              "directory\n same=1");
}

TEST(SolarisnullMpAssistant, EfiSliceOfTheFileSystem) {
    // The columns are slice, tag, flags, first sector, sector count and last sector. Slice 6 is
    // the one to be found, with tag 4 and first sector 34; its last sector is 34 + 41926623 - 1 =
    // 41926656. The slices before and after it carry other tags and must be passed over, as must
    // the heading lines with a star.
    const std::string efi =
        "*                          First     Sector    Last\n"
        "* Partition  Tag  Flags    Sector     Count    Sector  Mount Directory\n"
        "       0      2    00        256    524288    524543\n"
        "       6      4    00         34  41926623  41926656\n"
        "       8     11    00   41926657     16384  41943040\n";
    // The same area under slice number 0 shows that the number is taken from the listing and is
    // not fixed at 6. Zero must also count as a slice that was found, not as none.
    const std::string efiSlice0 = "       0      4    00         34  41926623  41926656\n";
    // A label without a match: neither line has tag 4 or first sector 34. The slice that starts at
    // sector 0 and spans the disk must not be taken in its place.
    const std::string vtoc =
        "       0      2    00    1060290  10474380  11534669   /\n"
        "       2      5    01          0  41929650  41929649\n";
    // The new slice is appended after the old one is cut away: c1t0d0s2 becomes c1t0d0 and then
    // c1t0d0s6. From c1t0d0s0 nothing is cut, which gives c1t0d0s0s6. When no slice is found the
    // uncut path comes back, so the s2 is still there. A nonzero status stands for a failed
    // command, which the result does not report: RETVAL stays 0.
    struct Case {
        const char* path;
        std::string output;
        int status;
        const char* device;
    } cases[] = {
        {"/dev/dsk/c1t0d0s2", efi, 0, "/dev/dsk/c1t0d0s6"},
        {"/dev/rdsk/c2t1d0s2", efi, 0, "/dev/rdsk/c2t1d0s6"},
        // Every s2 and s6 goes, in either case; other slices stay and get the slice after them.
        {"/dev/dsk/c1t0d0s0", efi, 0, "/dev/dsk/c1t0d0s0s6"},
        {"/dev/dsk/c1t0d0S2", efi, 0, "/dev/dsk/c1t0d0s6"},
        {"/dev/dsk/c1t0d0s2", efiSlice0, 0, "/dev/dsk/c1t0d0s0"},
        // No slice at sector 34 with tag 4, or a failing label listing: the path as it is.
        {"/dev/dsk/c1t0d0s2", vtoc, 0, "/dev/dsk/c1t0d0s2"},
        {"/dev/dsk/c1t0d0s2", "prtvtoc: /dev/dsk/c1t0d0s2: No such file or directory\n", 1,
         "/dev/dsk/c1t0d0s2"},
        // A failing listing is parsed all the same.
        {"/dev/dsk/c1t0d0s2", efi, 1, "/dev/dsk/c1t0d0s6"},
    };
    for (const Case& c : cases) {
        // Replacing execute keeps the label text under the test's control, and no command is run
        // for these paths. How the path is handed to the real command is the subject of the next
        // test.
        EXPECT_EQ(show("local *Crbl::Assistant::execute = sub { {RETVAL => " +
                       std::string(c.status ? "901" : "0") + ", error_string => " + lit(c.output) +
                       "} }; " + kNull + "->getDeviceForFileSystem(" + lit(c.path) + ")"),
                  std::string("RETVAL=0 device=") + c.device + " error_string=")
            << c.path << " / " << c.output;
    }
}

TEST(SolarisnullMpAssistant, HostilePathsReachPrtvtocAsOneWord) {
    TempDir dir;
    // A stand-in label lister that records its arguments, one per line after their count.
    writeFile(dir.path + "/prtvtoc",
              "#!/bin/sh\n{ echo $#; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " +
                  dir.path + "/args\necho '       6      4    00         34  41926623  41926656'\n",
              0755);
    // The file that the command text inside the paths would create. It must never appear, because
    // that text is part of a file name and not something to run.
    const std::string owned = dir.path + "/owned";
    // The paths cover the ways a shell could split or expand a word: semicolons, both forms of
    // command substitution, single and double quotes, blanks, a star and a line break. The last
    // one closes a single quote first, so simply putting quotes around the path would not be
    // enough. All of them begin with the nine characters /dev/dsk/, which the expected argument
    // below relies on.
    const std::string paths[] = {
        "/dev/dsk/c1t0d0s2; touch " + owned,
        "/dev/dsk/$(touch " + owned + ")s2",
        "/dev/dsk/`touch " + owned + "`s2",
        "/dev/dsk/it's s2",
        "/dev/dsk/\"c1 t0\" *s2",
        "/dev/dsk/c1t0d0s2\ntouch " + owned,
        "/dev/dsk/c1t0d0s2' ; touch " + owned + " ; '",
    };
    for (const std::string& path : paths) {
        // The record of the previous path is removed so that a run in which the lister is not
        // started cannot pass on old content.
        std::filesystem::remove(dir.path + "/args");
        std::string r = show("local $ENV{PATH} = " + lit(dir.path) + " . ':' . $ENV{PATH}; " +
                             kNull + "->getDeviceForFileSystem(" + lit(path) + ")");
        // Searching backwards from position 0 can match only at the start, so this tests the
        // prefix. The rest of the result is left open because it holds the unusual path itself.
        EXPECT_EQ(r.rfind("RETVAL=0 device=", 0), 0u) << r;
        std::ifstream in(dir.path + "/args");
        // If the lister never ran, the file is missing, the text stays empty and the comparison
        // fails. The extra parentheses around the first iterator keep the line from being read as
        // a function declaration.
        std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The label is read through the raw node of the block node named.
        EXPECT_EQ(args, "2\n-h\n/dev/rdsk/" + path.substr(9) + "\n") << path;
        // Checked in addition to the arguments because a shell could run the embedded command and
        // still pass on an argument that looks right.
        EXPECT_FALSE(std::filesystem::exists(owned)) << path;
    }
}

// ---------- MPxIO flavour ----------

TEST(SolarismpxioMpAssistant, InitDecidesWhetherMpxioIsOn) {
    TempDir dir;
    // Three separate files are used because the release decides which of them count: iscsi.conf
    // and fp.conf for 5.10 and 5.11, scsi_vhci.conf for 5.9. The rows fill the files that should
    // not matter as well, to show that they are ignored.
    const std::string iscsiConf = dir.path + "/iscsi.conf";
    const std::string fpConf = dir.path + "/fp.conf";
    const std::string vhciConf = dir.path + "/scsi_vhci.conf";
    // The two sentences of the message meet without a blank between them, and the comparison is
    // exact, so the text must be kept as it stands.
    const char* off =
        "RETVAL=6 error_string=mpxio is not enabled.mpxio-disable not set in both iscsi.conf and "
        "fp.conf";
    // The setting is phrased as a negative: a disable value of "no" means that multipathing is on.
    const char* on = "mpxio-disable=\"no\";\n";
    // On 5.10 and 5.11 one of the two files is enough, as the row with yes in fp.conf and no in
    // iscsi.conf shows. The setting must start its line apart from blanks, so an entry that begins
    // with a driver name and ends with the setting does not count. On 5.9 both the package and its
    // own file are needed. Releases 5.8 and 6.0 are refused with all files on, while a release
    // without a number passes.
    struct Case {
        const char* what;
        const char* release;
        const char* iscsi;  // file text; null: no file
        const char* fp;
        const char* vhci;
        bool package;
        const char* expected;
    } cases[] = {
        {"5.10, FC port driver only", "5.10", nullptr, on, nullptr, true, "RETVAL=0 error_string="},
        {"5.10, iSCSI driver with blanks and a comment after", "5.10",
         "# global\n  mpxio-disable = \"no\" ; # on\n", "mpxio-disable=\"yes\";\n", nullptr, true,
         "RETVAL=0 error_string="},
        {"5.11", "5.11", nullptr, on, nullptr, true, "RETVAL=0 error_string="},
        {"5.10, per-port entry only", "5.10", nullptr,
         "name=\"fp\" parent=\"/pci@0,0/pci1022,7450@2/pci1077,101@1\" port=0 "
         "mpxio-disable=\"no\";\n",
         nullptr, true, off},
        {"5.10, commented out", "5.10", "#mpxio-disable=\"no\";\n", "# mpxio-disable=\"no\";\n",
         nullptr, true, off},
        {"5.10, disabled in both", "5.10", "mpxio-disable=\"yes\";\n", "mpxio-disable=\"yes\";\n",
         nullptr, true, off},
        {"5.10, no files", "5.10", nullptr, nullptr, nullptr, true, off},
        {"5.10, the 5.9 file does not count", "5.10", nullptr, nullptr, on, true, off},
        {"5.9", "5.9", nullptr, nullptr, on, true, "RETVAL=0 error_string="},
        {"5.9, disabled", "5.9", on, on, "mpxio-disable=\"yes\";\n", true,
         "RETVAL=6 error_string=mpxio is not enabled in scsi_vhci.conf"},
        {"5.9 without the package", "5.9", nullptr, nullptr, on, false,
         "RETVAL=6 error_string=MPXIO is not installed"},
        {"5.8", "5.8", on, on, on, true,
         "RETVAL=6 error_string=MPxIO is not supported on this version of Solaris"},
        {"6.0", "6.0", on, on, on, true,
         "RETVAL=6 error_string=MPxIO is not supported on this version of Solaris"},
        {"no release number", "unknown", nullptr, nullptr, nullptr, false,
         "RETVAL=0 error_string="},
    };
    for (const Case& c : cases) {
        writeFile(dir.path + "/uname",
                  std::string("#!/bin/sh\n[ \"$*\" = -r ] || exit 2\necho ") + c.release + "\n",
                  0755);
        // Pairing each path with its row's text lets one loop bring all three files into the state
        // the row describes.
        std::pair<const std::string*, const char*> files[] = {
            {&iscsiConf, c.iscsi}, {&fpConf, c.fp}, {&vhciConf, c.vhci}};
        for (const auto& [file, text] : files) {
            // The file is removed even when it is written again straight away, since for a null
            // text an earlier row's file would otherwise still count.
            std::filesystem::remove(*file);
            if (text != nullptr) writeFile(*file, text);
        }
        // The package query is answered from the row and so does not depend on what the host has
        // installed. Any other command sent through the cached call dies with its text, which
        // makes an unexpected query visible.
        EXPECT_EQ(show("local $ENV{PATH} = " + lit(dir.path) +
                       " . ':' . $ENV{PATH}; "
                       "local $Crbl::SolarismpxioMpAssistant::Iscsi_conf = " +
                       lit(iscsiConf) +
                       "; local $Crbl::SolarismpxioMpAssistant::Fp_conf = " + lit(fpConf) +
                       "; local $Crbl::SolarismpxioMpAssistant::Vhci_conf = " + lit(vhciConf) +
                       "; local *Crbl::Assistant::execute_and_cache = sub { "
                       "$_[1] eq 'pkginfo -l SUNWmdi' or die \"unexpected $_[1]\"; {RETVAL => " +
                       (c.package ? "0" : "901") + ", error_string => ''} }; " + kMpxio + "->init"),
                  c.expected)
            << c.what;
    }
}

TEST(SolarismpxioMpAssistant, VersionOfTheMultipathPackage) {
    // The version is cut at its comma: 1.2,REV=3 gives majorminor=1.2 and buildstring=REV=3, with
    // the REV= kept, and the whole text as printablestring. The first output also has a comma in
    // its NAME line, so the cut must apply to the VERSION line. When the query fails, its code and
    // message come back and the three version keys are absent.
    struct Case {
        const char* status;
        const char* output;
        const char* expected;
    } cases[] = {
        {"0",
         "   PKGINST:  SUNWmdi\n      NAME:  Solaris Volume Manager, (Kernel)\n"
         "   VERSION:  11.10.0,REV=2006.05.18.01.46\n    STATUS:  completely installed\n",
         "RETVAL=0 buildstring=REV=2006.05.18.01.46 error_string= majorminor=11.10.0 "
         "printablestring=11.10.0,REV=2006.05.18.01.46"},
        {"0", "   VERSION:  1.2,REV=3\n",
         "RETVAL=0 buildstring=REV=3 error_string= majorminor=1.2 "
         "printablestring=1.2,REV=3"},
        // No comma, or no version line: three empty texts.
        {"0", "   VERSION:  1.2\n",
         "RETVAL=0 buildstring= error_string= majorminor= printablestring="},
        {"0", "   PKGINST:  SUNWmdi\n",
         "RETVAL=0 buildstring= error_string= majorminor= printablestring="},
        {"901", "ERROR: information for \"SUNWmdi\" was not found\n",
         "RETVAL=901 error_string=ERROR: information for \"SUNWmdi\" was not found\n"},
    };
    for (const Case& c : cases) {
        // The status is pasted in as a bare number and the output as a quoted literal, so line
        // breaks and double quotes in the package listing reach the parser unchanged. Replacing
        // the cached call also keeps a result remembered from another test out of these rows.
        EXPECT_EQ(show(std::string("my $cached = {RETVAL => ") + c.status + ", error_string => " +
                       lit(c.output) +
                       "}; local *Crbl::Assistant::execute_and_cache = sub { "
                       "$_[1] eq 'pkginfo -l SUNWmdi' or die \"unexpected $_[1]\"; $cached }; " +
                       kMpxio + "->getVersion"),
                  c.expected)
            << c.output;
    }
}
