// The generated native flavour operations: what they hand the Perl method and what they copy
// back into the caller's values, on success and on failure. The Perl methods are replaced by the
// test so that each case controls the result hash exactly.
#include <string>

#include "assistant/i86pc/SolarisOsAssistant.h"
#include "assistant/i86pc/SolarisnullMpAssistant.h"
#include "log/trace.h"
#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Replaces a method of the Solaris OS flavour with Perl code of the test's own.
void defineOs(const std::string& method, const std::string& body) {
    ASSERT_EQ(perlEval("no warnings 'redefine'; *Crbl::SolarisOsAssistant::" + method +
                       " = sub { " + body + " }; 1"),
              "1");
}

std::string join(const StringList& l) {
    std::string s;
    for (const std::string& t : l) s += "[" + t + "]";
    return s;
}

}  // namespace

TEST(FlavourWrapper, ListsAreAppendedAndArgumentsArriveInOrder) {
    kvtest::startPerl();
    SolarisOsAssistant os;
    defineOs("getAllMounts", "{RETVAL => 0, mntPoint => ['/a', '/b c'], error_string => ''}");
    StringList mounts = {"/old1", "/old2"};
    std::string error = "earlier text";
    EXPECT_EQ(os.getAllMounts(mounts, error), 0);
    EXPECT_EQ(join(mounts), "[/old1][/old2][/a][/b c]");
    EXPECT_EQ(error, "earlier text");  // a success leaves the error text alone

    defineOs("getHostNetworkAddresses",
             "{RETVAL => 0, netAddrs => ['10.0.0.1', '10.0.0.2'], netInterfaces => ['e0', 'e1']}");
    StringList addrs, ifs = {"lo0"};
    EXPECT_EQ(os.getHostNetworkAddresses(addrs, ifs, error), 0);
    EXPECT_EQ(join(addrs), "[10.0.0.1][10.0.0.2]");
    EXPECT_EQ(join(ifs), "[lo0][e0][e1]");

    // Every in-value reaches Perl in order; empty lists as empty arrays.
    defineOs("rescanLuns",
             "my ($self, $flags, $ids, $hosts) = @_; {RETVAL => 0, array => [$flags, "
             "ref($ids) . scalar(@$ids), ref($hosts) . scalar(@$hosts)]}");
    StringList none, found;
    EXPECT_EQ(os.rescanLuns(3, none, none, found, error), 0);
    EXPECT_EQ(join(found), "[3][ARRAY0][ARRAY0]");

    defineOs("mountFileSystem",
             "my ($self, @a) = @_; {RETVAL => 1, error_string => join('|', @a)}");
    EXPECT_EQ(os.mountFileSystem("/mnt/x y", "/dev/dsk/c1t0d0s6", "ufs", "-o ro", true, error), 1);
    EXPECT_EQ(error, "/mnt/x y|/dev/dsk/c1t0d0s6|ufs|-o ro|1");
}

TEST(FlavourWrapper, FailuresKeepTheCallersTextsAndTakeTheNumbers) {
    kvtest::startPerl();
    SolarisOsAssistant os;
    std::string special = "unchanged";
    std::string error = "old";
    defineOs("getFileSystemDevice",
             "{RETVAL => 901, error_string => 'mount failed', specialPath => 'x'}");
    EXPECT_EQ(os.getFileSystemDevice("/mnt", false, special, error), 901);
    EXPECT_EQ(special, "unchanged");
    EXPECT_EQ(error, "mount failed");

    // No error text from the method: the caller's old one does not survive.
    defineOs("getFileSystemDevice", "{RETVAL => 6}");
    error = "old";
    EXPECT_EQ(os.getFileSystemDevice("/mnt", false, special, error), 6);
    EXPECT_EQ(error, "");

    // A failure hash without the first number: 900 with the method's text, the numbers are
    // zero and the truth value keeps the caller's value.
    defineOs("getLunIdCounts", "{RETVAL => 12, error_string => 'sd.conf unreadable'}");
    unsigned short inUse = 5, avail = 6;
    bool reboot = true;
    EXPECT_EQ(os.getLunIdCounts(1, 2, inUse, avail, reboot, error), 900);
    EXPECT_EQ(error, "sd.conf unreadable");
    EXPECT_EQ(inUse, 0);
    EXPECT_EQ(avail, 0);
    EXPECT_TRUE(reboot);

    // Numbers of a failure hash still reach the caller.
    defineOs("getNextLunReadyOnHost",
             "{RETVAL => 1, lunId => 9, idState => 2, isRebootRequired => 1}");
    unsigned short lun = 0;
    crbl_lun_id_state state = CRBL_LUN_ID_READY;
    reboot = false;
    EXPECT_EQ(os.getNextLunReadyOnHost(1, 3, lun, state, reboot, error), 1);
    EXPECT_EQ(lun, 9);
    EXPECT_EQ(state, CRBL_LUN_ID_OS_PREP_NEEDED);
    EXPECT_FALSE(reboot);
}

TEST(FlavourWrapper, ValuesConvertLikeTheirTypes) {
    kvtest::startPerl();
    SolarisOsAssistant os;
    std::string error;
    bool has = false;
    defineOs("hasCapability", "{RETVAL => 0, hasCap => 2}");
    EXPECT_EQ(os.hasCapability(eOsCanKeepDeviceNames, has, error), 0);
    EXPECT_TRUE(has);

    unsigned long long size = 1;
    std::string dev;
    // A size that is not a whole decimal number is refused (900), not read as its digits.
    struct {
        const char* perl;
        int status;
        unsigned long long size;
    } sizes[] = {{"'1073741824'", 0, 1073741824ULL},
                 {"'abc'", 900, 0},
                 {"'18446744073709551615'", 0, 18446744073709551615ULL}};
    for (const auto& c : sizes) {
        defineOs("createPartition", std::string("{RETVAL => 0, partitionSize => ") + c.perl +
                                        ", partitionDevName => 5}");
        testing::internal::CaptureStderr();
        EXPECT_EQ(os.createPartition("/dev/rdsk/c1t0d0s2", size, dev, error), c.status) << c.perl;
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(size, c.size) << c.perl;
        EXPECT_EQ(dev, "");  // a number where a text belongs gives the empty text
    }

    // A texts-only operation without an error text reports only its status.
    defineOs("getType", "{RETVAL => 0, type => 'Solaris'}");
    std::string type;
    EXPECT_EQ(os.getType(type), 0);
    EXPECT_EQ(type, "Solaris");

    // A constant list argument is copied like any other.
    defineOs("setClusterNodeList",
             "my ($self, $m, $s) = @_; {RETVAL => 1, error_string => \"$m:\" . join(',', @$s)}");
    const StringList slaves = {"n2", "n3"};
    EXPECT_EQ(os.setClusterNodeList("n1", slaves, error), 1);
    EXPECT_EQ(error, "n1:n2,n3");
}

TEST(FlavourWrapper, EachFlavourReachesItsOwnObject) {
    kvtest::startPerl();
    SolarisnullMpAssistant mp;
    ASSERT_EQ(perlEval("no warnings 'redefine'; *Crbl::SolarisnullMpAssistant::getType = sub { "
                       "{RETVAL => 0, type => ref($_[0])} }; 1"),
              "1");
    std::string type;
    EXPECT_EQ(mp.getType(type), 0);
    EXPECT_EQ(type, "Crbl::SolarisnullMpAssistant");
    EXPECT_EQ(mp.getName(), "solarisnull");
}

TEST(FlavourWrapper, TheAssertionHandlerLogsThroughTheOneOsAssistant) {
    kvtest::startPerl();
    ASSERT_EQ(OsAssistant::assistantList, nullptr);
    OsAssistant::assistantList = new std::list<OsAssistant*>;
    SolarisOsAssistant first, second;
    OsAssistant::addAssistant(&first);
    ASSERT_NE(g_assertOsLogError, nullptr);
    ASSERT_EQ(perlEval("no warnings 'redefine'; *Crbl::SolarisOsAssistant::logError = sub { "
                       "$main::logged = \"$_[1]: $_[2]\"; {RETVAL => 0} }; 1"),
              "1");
    EXPECT_EQ(g_assertOsLogError(3, "from the handler"), 0);
    EXPECT_EQ(perlEval("$main::logged"), "3: from the handler");
    // With two OS assistants there is no telling which one the handler should use.
    OsAssistant::addAssistant(&second);
    EXPECT_EQ(g_assertOsLogError, nullptr);
    OsAssistant::removeAssistant(&second);
    EXPECT_NE(g_assertOsLogError, nullptr);
    OsAssistant::removeAssistant(&first);
    EXPECT_EQ(g_assertOsLogError, nullptr);
    delete OsAssistant::assistantList;
    OsAssistant::assistantList = nullptr;
}
