// The self-tests' shared routines and the refusals they make before touching anything: sizes
// as text, undefined or short arguments, hosts with no or several assistants of a kind, the
// removal of leftover test disk groups and the disk-group id conflict test's set-up.
#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>

#include "sbl/selftest/sbltest.h"
#include "sbl/selftest/sbltest_internal.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/selftest/selftest_streams.h"

namespace {

using Streams = SelfTestStreams;

// A size is divided by 1024 only while it divides evenly, and the unit letter counts the
// divisions. 209715200 goes to 204800 and then 200, which no longer divides, so the text is
// "200m". 1536 leaves a remainder at once and keeps a blank where the letter would be. Zero always
// divides evenly and so ends at "t", and 1 << 50 stops after four divisions with 1024 left.
TEST(SelfTestHarness, FormatSizeDividesByKibibytesFourTimesAtMost) {
    const struct {
        uint64_t size;
        const char* text;
    } cases[] = {
        {209715200, "200m"}, {1048576, "1m"},    {3072, "3k"}, {1536, "1536 "},
        {1000, "1000 "},     {1073741824, "1g"}, {0, "0t"},    {1ULL << 50, "1024t"},
        {1ULL << 40, "1t"},  {1, "1 "},
    };
    for (const auto& c : cases) EXPECT_EQ(formatSize(c.size), c.text) << c.size;
}

// A volume manager holding the given disk groups; deletions are recorded.
class ListingVm : public VmAssistantDouble {
  public:
    ListingVm(const std::string& name, std::list<std::string> groups)
        : VmAssistantDouble(name), groups(std::move(groups)) {}
    // Hands out the list in the order given, which fixes the order of the deletions the tests
    // expect.
    int getDiskGroupNames(StringList& names, std::string&) override {
        names = groups;
        return 0;
    }
    // Records the request before answering, so a refused deletion shows up in the record too. The
    // groups themselves stay listed, so a second removal in the same test meets the same names.
    // The "/shared" suffix makes a deletion asked for as shared differ from the plain names
    // expected.
    int deleteDiskGroup(const std::string& name, bool shared, std::string&) override {
        deleted.push_back(name + (shared ? "/shared" : ""));
        return failDelete;
    }
    // The query itself succeeds for each capability; only eVmCanGetDgid can be present, and only
    // once a test has set canGetDgid.
    int hasCapability(VmAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eVmCanGetDgid && canGetDgid;
        return 0;
    }
    std::list<std::string> groups, deleted;
    bool canGetDgid = false;
    int failDelete = 0;
};

// The match is on the start of the name: "sbltest_dg_1" and "sbltest_dg" itself go, while
// "sbltest" is shorter than the prefix and stays, as does "data". Each registered volume manager
// is searched, not just the first.
TEST(SelfTestHarness, RemovePrefixedDgsDeletesOnlyWholePrefixMatches) {
    Streams out;
    assttest::Doubles doubles;
    auto* first = doubles.reg<VmAssistant, ListingVm>(
        "solarissvm", std::list<std::string>{"sbltest_dg_1", "sbltest", "data", "sbltest_dg"});
    auto* second =
        doubles.reg<VmAssistant, ListingVm>("othervm", std::list<std::string>{"sbltest_dg_2"});
    EXPECT_EQ(removePrefixedDgs("sbltest_dg"), 0);
    EXPECT_EQ(first->deleted, (std::list<std::string>{"sbltest_dg_1", "sbltest_dg"}));
    EXPECT_EQ(second->deleted, (std::list<std::string>{"sbltest_dg_2"}));
    EXPECT_EQ(out.failure.str(), "");

    // The first failing deletion ends the removal with its code.
    first->deleted.clear();
    // The records pile up over calls, so both are emptied; otherwise the names from the first
    // removal would hide what the second one did.
    second->deleted.clear();
    first->failDelete = 9;
    EXPECT_EQ(removePrefixedDgs("sbltest_dg"), 9);
    // Two names match here, but the code 9 for the first one stops the loop, so neither
    // "sbltest_dg" nor the other volume manager's group is tried.
    EXPECT_EQ(first->deleted, (std::list<std::string>{"sbltest_dg_1"}));
    EXPECT_TRUE(second->deleted.empty());
    EXPECT_EQ(out.failure.str(),
              "** vmAssistant->deleteDiskGroup(*st_it, false, error_string) returned 9 rather "
              "than CRBL_SUCCESS\n");
}

// Undefined texts and lists shorter than a test reads are refused before anything is asked of
// the host or a storage system.
TEST(SelfTestHarness, UndefinedAndShortArgumentsAreRefusedByName) {
    Streams out;
    assttest::Doubles doubles;
    auto* vm = doubles.reg<VmAssistant, ListingVm>("solarissvm", std::list<std::string>{});
    char one[] = "dg1";
    // Argument lists end with a null pointer, and the count in the messages is the number of
    // entries before it: one here. A null list counts as 0 entries.
    char* shortList[] = {one, nullptr};
    char* empty[] = {nullptr};
    char volume[] = "sys1:/vol/vol1";
    // The calls run while this table is being initialised, in the order of the rows, before the
    // loop below starts. The failure stream therefore already holds all the lines, which is why
    // they are compared as one joined text. A new row may be added anywhere, since its line is
    // appended to the expected text in the same order.
    const struct {
        int rc;
        const char* line;
    } cases[] = {
        {sbltest_hostVolumeProvisioning(shortList),
         "sbltest_hostVolumeProvisioning: argument diskGroup needs 2 entries, has 1\n"},
        {sbltest_fileSystemProvisioning(shortList),
         "sbltest_fileSystemProvisioning: argument hostVol needs 4 entries, has 1\n"},
        {sbltest_hostVolumeProvisioning(nullptr),
         "sbltest_hostVolumeProvisioning: argument diskGroup needs 2 entries, has 0\n"},
        {sbltest_lunBasicOps(nullptr),
         "sbltest_lunBasicOps: argument filerVolumeFullName is not given\n"},
        {sbltest_igroupHighLevelOps(nullptr),
         "sbltest_igroupHighLevelOps: argument filerVolumeFullName is not given\n"},
        {sbltest_igroupListOps(nullptr, empty),
         "sbltest_igroupListOps: argument filerVolumeFullName is not given\n"},
        {sbltest_igroupBasicOps(volume, nullptr, nullptr, empty),
         "sbltest_igroupBasicOps: argument transportType is not given\n"},
        {sbltest_lunCreate(empty, nullptr),
         "sbltest_lunCreate: argument sizeString is not given\n"},
        {sbltest_fileOps(nullptr), "sbltest_fileOps: argument mountPoint is not given\n"},
        {sbltest_diskGroupResizing(volume, volume, nullptr),
         "sbltest_diskGroupResizing: argument lunName3 is not given\n"},
    };
    std::string expected;
    for (const auto& c : cases) {
        EXPECT_EQ(c.rc, CRBL_ERROR_BAD_PARAM) << c.line;
        expected += c.line;
    }
    EXPECT_EQ(out.failure.str(), expected);
    EXPECT_EQ(out.success.str(), "");
    // The resize test did not remove leftover disk groups either.
    EXPECT_TRUE(vm->deleted.empty());
}

// Tests that need one assistant of a kind say how many the host has, and the process lives.
TEST(SelfTestHarness, HostsWithNoneOrSeveralAssistantsOfAKindAreRefused) {
    char dg[] = "dg1", hv[] = "hv1", mnt[] = "/mnt/x", ufs[] = "ufs", opt[] = "";
    // Both lists are just long enough, two entries and four, to pass the length check, so the
    // calls get as far as counting the assistants.
    char* dgArgs[] = {dg, hv, nullptr};
    char* fsArgs[] = {dg, mnt, ufs, opt, nullptr};
    // The two counts lie on either side of the one assistant that is needed. Streams and doubles
    // are made anew in each round, so neither messages nor registrations carry over.
    for (int count : {0, 2}) {
        Streams out;
        assttest::Doubles doubles;
        // Emptied before the doubles are registered, so that the number registered below is
        // exactly the number the messages report.
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        for (int i = 0; i < count; ++i) {
            doubles.reg<VmAssistant, ListingVm>("vm" + std::to_string(i), std::list<std::string>{});
            doubles.reg<MpAssistant, MpAssistantDouble>("mp" + std::to_string(i));
        }
        // Having none and having too many are told apart by the code; the message has the same
        // wording for both and differs only in the number.
        const int expectedRc = count == 0 ? CRBL_ERROR_NOT_FOUND : CRBL_ERROR_FOUND_TOO_MANY;
        EXPECT_EQ(sbltest_hostVolumeProvisioning(dgArgs), expectedRc);
        EXPECT_EQ(sbltest_fileSystemProvisioning(fsArgs), expectedRc);
        EXPECT_EQ(sbltest_discoverScsiToLunsToScsi(), expectedRc);
        const std::string n = std::to_string(count);
        EXPECT_EQ(
            out.failure.str(),
            "sbltest_hostVolumeProvisioning: needs exactly one volume manager assistant, "
            "the host has " +
                n +
                "\n"
                "sbltest_fileSystemProvisioning: needs exactly one volume manager assistant, "
                "the host has " +
                n +
                "\n"
                "sbltest_discoverScsiToLunsToScsi: needs exactly one multipath assistant, the "
                "host has " +
                n + "\n")
            << count;
        EXPECT_EQ(out.success.str(), "");
    }
}

// In each of these set-ups the self-test returns 0, so the return code can't tell them apart; the
// failure stream is what shows why no id was made.
TEST(SelfTestHarness, DiskGroupIdConflictTestWithoutAUsableVolumeManager) {
    assttest::Doubles doubles;
    assttest::emptyRegistry<VmAssistant>();
    char vxvm[] = "vxvm";
    char* onlyType[] = {vxvm, nullptr};
    char* none[] = {nullptr};
    {
        // Each case has its own block because the end of a Streams object routes the output back
        // to standard output. If two overlapped, the end of one would cut off the other's capture.
        Streams out;
        EXPECT_EQ(sbltest_detectDiskGroupIdConflict(none), 0);
        EXPECT_EQ(out.failure.str(),
                  "Detect DgId Conflict: Could not generate test disk group id. No Volume "
                  "Manager on this system\n");
    }
    // Found on the host, but canGetDgid is still false, so the search stops at the missing
    // capability.
    auto* svm = doubles.reg<VmAssistant, ListingVm>("solarissvm", std::list<std::string>{"dg1"});
    {
        Streams out;
        EXPECT_EQ(sbltest_detectDiskGroupIdConflict(none), 0);
        EXPECT_EQ(out.trace.str(),
                  "Starting Detect DgId Conflict => DiskGroup::canAvoidDgIdConflict\n"
                  "Detect DgId Conflict: generating test disk group id for any Volume Manager on "
                  "this system\n");
        EXPECT_EQ(out.failure.str(),
                  "Detect DgId Conflict: Cannot generate test disk group id. Volume Manager "
                  "solarissvm does not have capability to get DgId on this system\n");
    }
    {
        Streams out;
        // Naming a type narrows the search to it: solarissvm is registered, yet the message
        // reports that vxvm wasn't found.
        EXPECT_EQ(sbltest_detectDiskGroupIdConflict(onlyType), 0);
        EXPECT_EQ(out.failure.str(),
                  "Detect DgId Conflict: Could not generate test disk group id. Failed to find "
                  "Volume Manager vxvm on this system\n");
    }
    // A volume manager without disk groups gives no id: the last query's code, 0.
    svm->canGetDgid = true;
    // Listing the groups now succeeds with an empty list, and since the double sets no error text,
    // the message ends right after its colon.
    svm->groups.clear();
    {
        Streams out;
        EXPECT_EQ(sbltest_detectDiskGroupIdConflict(none), 0);
        EXPECT_EQ(out.failure.str(),
                  "Detect DgId Conflict: Could not generate test disk group id: \n");
    }
}

TEST(SelfTestHarness, TestsGivenTooFewLunsReportWithoutTouchingAnything) {
    assttest::Doubles doubles;
    auto* vm =
        doubles.reg<VmAssistant, ListingVm>("solarissvm", std::list<std::string>{"sbltest_dg_1"});
    char lun[] = "sys1:/vol/vol1/st1";
    char* one[] = {lun, nullptr};
    char* none[] = {nullptr};
    char size[] = "1";
    {
        Streams out;
        // The LUNs given are listed in the trace before their number is judged. The volume manager
        // holds a group with the test prefix, so its empty deletion record shows that the refusal
        // came before any removal.
        EXPECT_EQ(sbltest_diskGroupProvisioning(one), CRBL_ERROR_BAD_PARAM);
        EXPECT_EQ(out.trace.str(), "\tsys1:/vol/vol1/st1\n");
        EXPECT_EQ(out.failure.str(), "No error reports...\n");
        EXPECT_TRUE(vm->deleted.empty());
    }
    {
        // No Streams object in this case: the output goes through the verbosity setting to
        // standard output, where at level 1 only the failure text appears. The code 821 in it is
        // CRBL_ERROR_BAD_PARAM.
        sbltest_set_verbosity(1);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(sbltest_lunCreate(none, size), CRBL_ERROR_BAD_PARAM);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "TEST ERROR: Input lun list is empty.\nError code: 821\nNo error reports...\n");
        // Put back by hand, since there is no Streams object whose end would do it for the tests
        // that follow.
        sbltest_set_verbosity(3);
    }
}

}  // namespace
