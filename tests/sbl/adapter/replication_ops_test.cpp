// Replication and backup relationship status in classic mode against a simulated system:
// what each listing appends and in which order, how the volume flags read, and how each
// operation reports a failure its own way (status only, reason handed back, or a report).
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "tests/sbl/adapter/classic_ops_fixture.h"

namespace {

using classicops::ClassicOps;
using classicops::kBadInput;

using Replication = ClassicOps;

std::string line(const EcholineStatusInfo& r) {
    return r.source + ">" + r.destination + " " + r.state + "/" + r.status + " [" + r.baseSnapshot +
           "]";
}

std::string line(const HoldfastStatusInfo& r) {
    return r.sourceHost + ":" + r.sourcePath + ">" + r.destinationHost + ":" + r.destinationPath +
           " " + r.state + "/" + r.status + " [" + r.baseSnapshot + "]";
}

template <typename T>
std::vector<std::string> lines(const std::list<T>& list) {
    std::vector<std::string> out;
    for (const T& r : list) out.push_back(line(r));
    return out;
}

using Lines = std::vector<std::string>;

TEST_F(Replication, EcholineListingsAppendEachRelationshipInTheSystemsOrder) {
    // The storage-volume object asks for the volume, then for each qtree, into one list.
    struct Step {
        const char* location;
        bool byLocation;
        Lines added;
    };
    const Step steps[] = {
        {"vol1", false, {"net1:vol1>fs2:vol1_m source/idle [fs2_vol1_m.3]"}},
        {"net1:/vol/vol1/q1",
         true,
         {"net1:/vol/vol1/q1>fs2:/vol/m/q1 source/idle [qs.1]",
          // no base snapshot: empty, the other fields still there
          "net1:/vol/vol1/q1>fs3:/vol/m3/q1 mirrored/idle []"}},
        {"net1:/vol/vol1/q2", true, {}},  // no relationship: nothing appended
        {"vol2", false, {"fs9:src>net1:vol2 broken-off/idle []"}},
    };
    std::list<EcholineStatusInfo> list;
    Lines expected;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.location);
        EXPECT_EQ(adapter.echoline_get_status(s.location, list, s.byLocation), 0);
        expected.insert(expected.end(), s.added.begin(), s.added.end());
        EXPECT_EQ(lines(list), expected);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(Replication, BackupListingsReadBothSidesAndKeepStateApartFromStatus) {
    struct Case {
        bool primary;
        const char* path;
        Lines added;
    };
    const Case cases[] = {
        {true,
         "net1:/vol/vol1/-",
         {"net1:/vol/vol1/->bk1:/vol/bk/vol1 backed-up/quiescing [bk1_bk.2]"}},
        {true, "net1:/vol/vol1/q1", {"net1:/vol/vol1/q1>bk1:/vol/bk/q1 backed-up/idle []"}},
        {true, "net1:/vol/vol1/q2", {}},
        {false, "net1:/vol/vol2/q", {"bk9:/vol/x/q>net1:/vol/vol2/q broken-off/idle []"}},
        {false, "net1:/vol/vol1/-", {}},  // that path is a primary only
    };
    std::list<HoldfastStatusInfo> list;
    Lines expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason = "untouched";
        int status = c.primary ? adapter.holdfast_primary_get_status(c.path, list, reason)
                               : adapter.holdfast_secondary_get_status(c.path, list, reason);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(reason, "untouched");  // written on failure only
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(lines(list), expected);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(Replication, ListingFailuresAnswerTheirStatusAndLeaveNoReport) {
    struct Case {
        const char* what;
        const char* api;  // the call a fault rule fails (null: none)
        long errorNumber;
        const char* reason;
        const char* argument;
        int status;
        const char* reasonBack;  // the backup listings' reason text
    };
    const Case cases[] = {
        {"system without the backup calls", "holdfast-primary-get-relationship-status", 13001,
         "Unable to find API: holdfast-primary-get-relationship-status", "net1:/vol/vol1/-", 218622,
         "Unable to find API: holdfast-primary-get-relationship-status"},
        {"failure without a reason", "holdfast-primary-get-relationship-status", 13114, "",
         "net1:/vol/vol1/-", 218629, ""},
        {"echoline failure", "echoline-get-status", 13114, "mirror database busy", "vol1", 218629,
         nullptr},
        {"no path", nullptr, 0, "", "", kBadInput, "no storage system path given"},
        {"no location", nullptr, 0, "", "", kBadInput, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.api != nullptr) fault(c.api, c.errorNumber, c.reason);
        const bool echoline = c.reasonBack == nullptr;
        const char* api =
            echoline ? "echoline-get-status" : "holdfast-primary-get-relationship-status";
        const int before = sent(api);
        std::list<EcholineStatusInfo> relationships(1);
        std::list<HoldfastStatusInfo> backups(1);
        std::string reason = "untouched";
        int status = echoline ? adapter.echoline_get_status(c.argument, relationships, false)
                              : adapter.holdfast_primary_get_status(c.argument, backups, reason);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(relationships.size(), 1u);
        EXPECT_EQ(backups.size(), 1u);
        EXPECT_EQ(reason, echoline ? "untouched" : c.reasonBack);
        EXPECT_EQ(sent(api) - before, c.api != nullptr ? 1 : 0);  // bad input sends nothing
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        world().clearFaults(classicops::kNet1);
    }
}

TEST_F(Replication, VolumeFlagsReadAsTheSystemSaysAndStayOnFailure) {
    struct Case {
        const char* volume;
        bool fail;  // a fault rule fails the call
        int status;
        bool flags[4];       // destination, source, broken, in progress
        const char* report;  // start of the one report, null: none
    };
    const Case cases[] = {
        {"vol1", false, 0, {false, true, false, false}, nullptr},
        {"vol2", false, 0, {true, false, true, false}, nullptr},
        {"vol3", false, 0, {false, true, false, true}, nullptr},
        // The caller's values stay on every failure.
        {"vol1",
         true,
         218629,
         {true, true, true, true},
         "1566 218629 2 Failed to get echoline status for volume vol1 on storage system net1: "
         "Testpoint error\n"},
        {"vol9",
         false,
         218006,
         {true, true, true, true},
         "1566 218006 2 Failed to get echoline status for volume vol9 on storage system net1: "},
        {"",
         false,
         kBadInput,
         {true, true, true, true},
         "1566 241260 2 Failed to get echoline status for volume  on storage system net1: no "
         "volume name given\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        op.clearErrorReports();
        if (c.fail) fault("echoline-get-volume-status", 13114);
        const int before = sent("echoline-get-volume-status");
        bool f[4] = {true, true, true, true};
        EXPECT_EQ(adapter.echoline_volume_status(c.volume, f[0], f[1], f[2], f[3]), c.status);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(f[i], c.flags[i]) << "flag " << i;
        EXPECT_EQ(sent("echoline-get-volume-status") - before, *c.volume != '\0' ? 1 : 0);
        if (c.report == nullptr)
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        else
            EXPECT_EQ(onlyReport().rfind(c.report, 0), 0u) << onlyReport();
        world().clearFaults(classicops::kNet1);
    }
}

TEST_F(Replication, AnAnswerWithoutFlagsReadsFalse) {
    classicops::FakeSystem fake(&op);
    fake.answer("<is-source>true</is-source>");
    bool f[4] = {true, false, true, true};
    EXPECT_EQ(fake.adapter.echoline_volume_status("vol1", f[0], f[1], f[2], f[3]), 0);
    EXPECT_FALSE(f[0]);
    EXPECT_TRUE(f[1]);
    EXPECT_FALSE(f[2]);
    EXPECT_FALSE(f[3]);
    // An answer without the list appends nothing.
    fake.answer("");
    std::list<EcholineStatusInfo> list;
    EXPECT_EQ(fake.adapter.echoline_get_status("vol1", list, false), 0);
    EXPECT_TRUE(list.empty());
}

}  // namespace
