// The name generator self-test: its lines per category, the test error report of a failing
// category, and a volume manager whose host-volume names the generator cannot take apart.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "sbl/selftest/sbltest.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/selftest/selftest_streams.h"

namespace {

// With a count of 0 the six categories are still gone through in order, each with its start and
// success line but without a name in between.
TEST(SelfTestNameGeneratorTest, NoNamesOnlyStartAndSuccessLines) {
    SelfTestStreams out;
    char base[] = "data";
    EXPECT_EQ(sbltest_nameGenerator(base, 0), 0);
    const char* labels[] = {"host volume", "host volume (15 char limit)",
                            "disk group",  "disk group (15 char limit)",
                            "lun",         "igroup"};
    std::string trace, success;
    for (const char* label : labels) {
        trace += std::string("Name generator test: generate ") + label + " name \n";
        success += std::string("Name generator test: generate ") + label + " name succeeded.\n";
    }
    EXPECT_EQ(out.trace.str(), trace);
    EXPECT_EQ(out.success.str(), success);
    EXPECT_EQ(out.failure.str(), "");
}

TEST(SelfTestNameGeneratorTest, GeneratedNamesAreParsedBack) {
    SelfTestStreams out;
    char base[] = "verylongbasename";
    // A count of 2 gives the indexes 0 and 1. Index 0 leaves no number in the name, while index 1
    // adds "-1" before the suffix.
    EXPECT_EQ(sbltest_nameGenerator(base, 2), 0) << out.failure.str();
    const std::string trace = out.trace.str();
    // The limited names show how the base is cut to fit 15 characters. "_KvHv" takes 5 and leaves
    // 10 of the 16 for "verylongba"; "-1_KvDg" takes 7 and leaves 8 for "verylong". Parsing gives
    // back the shortened base, not the one passed in, so the base can differ between two indexes
    // of one category.
    for (const char* line : {"Generated host volume name: verylongbasename_KvHv\n",
                             "Parsed base name: \"verylongbasename\" and index: 0\n",
                             "Generated host volume (15 char limit) name: verylongba_KvHv\n",
                             "Parsed base name: \"verylongba\" and index: 0\n",
                             "Generated disk group (15 char limit) name: verylong-1_KvDg\n",
                             "Parsed base name: \"verylong\" and index: 1\n",
                             "Generated lun name: verylongbasename-1_KvLun\n",
                             "Generated igroup name: verylongbasename_KvIg\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << trace;
    const std::string success = out.success.str();
    // One success line per category, however many names each of them generated.
    EXPECT_EQ(std::count(success.begin(), success.end(), '\n'), 6) << success;
    EXPECT_EQ(out.failure.str(), "");
}

// An empty base name already fails in the first category. The code 10 is both returned and
// reported, and the trace shows that no second category was started.
TEST(SelfTestNameGeneratorTest, FailingCategoryEndsTheTest) {
    SelfTestStreams out;
    char empty[] = "";
    EXPECT_EQ(sbltest_nameGenerator(empty, 1), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(out.failure.str(),
              "Name generator test: generate host volume name failed with 10\n"
              "TEST ERROR: Failed to generate host volume name\n"
              "Error code: 10\n");
    EXPECT_EQ(out.trace.str(), "Name generator test: generate host volume name \n");
    EXPECT_EQ(out.success.str(), "");
}

// A volume manager that may build host-volume names of its own ("d10"), which the generator
// cannot take apart: those are judged by the volume manager's own rule.
class RestrictingVm : public VmAssistantDouble {
  public:
    // The name equals the flavour of the volume manager in the description used below, which ties
    // this double to that component.
    RestrictingVm() : VmAssistantDouble("solarissvm") {}
    // Claims the name restriction only while restricts is set; without it the generator builds and
    // parses the host-volume names itself.
    int hasCapability(VmAssistantCapability cap, bool& hasCap, std::string&) override {
        hasCap = restricts && cap == eVmHasHostVolNameRestriction;
        return 0;
    }
    // Builds the name from the count alone, so the counts 0 and 1 give "d10" and "d11" and the
    // base name plays no part.
    int generateHostVolName(int count, std::string& name, std::string&) override {
        name = "d" + std::to_string(count + 10);
        return 0;
    }
    // Notes each name before judging it, so a refused name is on record too.
    int isHostVolNameValid(const std::string& name, bool& valid, std::string&) override {
        checked.push_back(name);
        valid = accepts;
        return 0;
    }
    // Shared by all objects of the class, so a test can set them without holding the registered
    // double. They also outlive it and have to be set anew for each row.
    static inline bool restricts = false, accepts = false;
    static inline std::vector<std::string> checked;
};

TEST(SelfTestNameGeneratorTest, RestrictedHostVolumeNamesAreJudgedByTheVolumeManager) {
    struct Row {
        const char* what;
        bool restricts, accepts;
        int status;
        std::vector<std::string> checked;  // the names the volume manager was asked about
        std::vector<std::string> lines;    // in the trace or, failing, the failure output
    };
    // With a count of 2 the accepted row is asked about "d10" and "d11" twice, once for the plain
    // host-volume category and once for the limited one. In the refused row the first "d10" ends
    // the test, so it is the only name asked about. Disk groups, LUNs and igroups keep generated
    // names even under the restriction, as the "data_KvDg" line shows.
    const Row rows[] = {
        {"no restriction: every name is parsed back",
         false,
         false,
         0,
         {},
         {"Generated host volume name: data_KvHv\nParsed base name: \"data\" and index: 0\n",
          "Generated disk group name: data_KvDg\n"}},
        {"restricted names the volume manager takes",
         true,
         true,
         0,
         {"d10", "d11", "d10", "d11"},
         {"Generated host volume name: d10\nValid for the volume manager: yes\n",
          "Generated host volume (15 char limit) name: d11\nValid for the volume manager: yes\n",
          "Generated disk group name: data_KvDg\nParsed base name: \"data\" and index: 0\n",
          "Generated igroup name: data_KvIg\n"}},
        {"a restricted name the volume manager refuses",
         true,
         false,
         201127,
         {"d10"},
         {"Name generator test: generate host volume name failed with 201127\n"
          "TEST ERROR: Generated name was not recognized\n"
          "Error code: 201127\n"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Describes a single stack whose volume manager has the flavour solarissvm.
        assttest::Description description(
            "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
            "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
            "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
            "<transports><component name=\"iscsi\"/></transports><stacks><stack "
            "filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"none\" "
            "transport=\"iscsi\"/></stacks></storagestack>");
        assttest::Doubles doubles;
        doubles.reg<VmAssistant, RestrictingVm>();
        assttest::everythingAvailable();
        RestrictingVm::restricts = row.restricts;
        RestrictingVm::accepts = row.accepts;
        // The record is static, so without this the names of the previous row would be counted in
        // this one.
        RestrictingVm::checked.clear();
        SelfTestStreams out;
        char base[] = "data";
        EXPECT_EQ(sbltest_nameGenerator(base, 2), row.status) << out.failure.str();
        EXPECT_EQ(RestrictingVm::checked, row.checked);
        // A successful row shows its names in the trace, while the refused one is recognised by
        // its error report, so the lines are looked up in a different stream.
        const std::string text = row.status == 0 ? out.trace.str() : out.failure.str();
        for (const std::string& line : row.lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        // Only successful rows must leave the failure stream empty; in the refused row it holds
        // the report just checked.
        if (row.status == 0) {
            EXPECT_EQ(out.failure.str(), "");
        }
    }
}

}  // namespace
