// Consistent creation of snapshot groups on storage-sim: a group over volumes of two systems is
// taken through one consistency group per system (flush, start on both, then commit on both),
// with one table of contents per snapshot and none left on the live volumes; every failure of
// the attempt falls back to best effort with one warning and no error of its own; groups that
// cannot use consistency groups go best effort without the warning; the timeout class is
// checked; a failed group takes the snapshots of the groups before it away. Also what the
// simulator promises these tests: an uncommitted group holds nothing, creation times in
// microseconds.
#include <cstdlib>
#include <fstream>
#include <regex>
#include <list>
#include <string>
#include <vector>

#include "log/trace.h"
#include "tests/sbl/snapshot/snap_group_fixture.h"

namespace {

using sgtest::GroupList;
using sgtest::messageNumbers;

constexpr int kFallbackWarning = 1904;
constexpr int kBadTimeoutWarning = 1906;

const std::vector<std::string> kThree = {"sys1:vol1", "sys1:vol2", "sys2:vol1"};
// The command's file systems: NFS exports of two of the volumes.
const std::pair<const char*, const char*> kMounts[] = {{"/cg/a", "sys1:/vol/vol1"},
                                                       {"/cg/b", "sys2:/vol/vol1"}};

class CgFixture : public sgtest::GroupFixture {
  protected:
    // The snapshots of keys, each with a LUN of its own and the command's file systems as
    // their filespec list, in one group; answers the group (owned by groups).
    SnapshotGroup* oneGroup(const std::vector<std::string>& keys) {
        prepare(keys);
        SoftPointerList members;
        members.splice(members.end(), snapSps(keys));
        groups.push_back(new SnapshotGroup(members));
        return groups.back();
    }
    void prepare(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            std::string lunName = "lun_" + k.substr(k.find(':') + 1);
            lun(k, lunName, false);
        }
        SoftPointerList fileSpecs;
        for (const auto& [mnt, exported] : kMounts)
            fileSpecs.push_back(new SoftPointer(fileSystem(mnt, "nfs", exported)));
        for (const std::string& k : keys) ASSERT_EQ(snap(k)->setFilespecDevList(fileSpecs), 0);
    }
    // The text of a leaf of the last request of the call on the system.
    std::string lastRequest(const std::string& system, const std::string& call) {
        return world().sim(sgtest::address(system),
                           "<sim-last-request><call>" + call + "</call></sim-last-request>");
    }
    // The snapshot's own copy of its volume's table of contents.
    std::string tableInSnapshot(const std::string& key) {
        const std::string system = key.substr(0, key.find(':'));
        const std::string volume = key.substr(key.find(':') + 1);
        std::string all;
        onSystem(system, [&](FilerQuillon* q) {
            for (int32_t offset = 0;;) {
                int32_t got = 0;
                char* data = nullptr;
                const int rc =
                    q->ascii_file_read("/vol/" + volume + "/.snapshot/" + kShort + "/.stoc.xml",
                                       4096, offset, got, data);
                if (rc != 0 || got <= 0 || data == nullptr) {
                    free(data);
                    break;
                }
                all.append(data, got);
                offset += got;
                free(data);
            }
        });
        return all;
    }
    static std::string snapIdOf(const std::string& table) {
        return simenv::World::between(table, "<snap-id>", "</snap-id>");
    }
    // Every snapshot taken, no table or lock file left on the live volumes.
    void expectTakenAndClean(const std::vector<std::string>& keys) {
        for (const std::string& k : keys) {
            EXPECT_TRUE(snapshotOnSystem(k)) << k;
            EXPECT_FALSE(liveFile(k, ".stoc.xml")) << k;
            EXPECT_FALSE(liveFile(k, ".kelvane_lock")) << k;
        }
    }

    GroupList groups;
};

TEST_F(CgFixture, GroupOverTwoSystemsIsTakenThroughOneConsistencyGroupPerSystem) {
    SnapshotGroup* group = oneGroup(kThree);
    ASSERT_EQ(group->getState(), SG_STATE_FILERFENCE);

    // The file systems stay frozen from before any start until after every commit.
    int startsAtFreeze = -1, snapshotsAtFreeze = -1, commitsAtThaw = -1, snapshotsAtThaw = -1;
    auto taken = [&] {
        int n = 0;
        for (const std::string& k : kThree) n += snapshotOnSystem(k) ? 1 : 0;
        return n;
    };
    nfs->onFreeze = [&](const std::string&) {
        if (startsAtFreeze >= 0) return;
        startsAtFreeze = calls("sys1", "cg-start") + calls("sys2", "cg-start");
        snapshotsAtFreeze = taken();
    };
    nfs->onThaw = [&](const std::string&) {
        if (commitsAtThaw >= 0) return;
        commitsAtThaw = calls("sys1", "cg-commit") + calls("sys2", "cg-commit");
        snapshotsAtThaw = taken();
    };

    ASSERT_EQ(SnapshotGroup::createSnapshots(op.get(), groups, true), 0) << op->dump();
    EXPECT_EQ(log, (sgtest::Calls{"freeze /cg/a", "freeze /cg/b", "thaw /cg/a", "thaw /cg/b"}));
    EXPECT_EQ(startsAtFreeze, 0);
    EXPECT_EQ(snapshotsAtFreeze, 0);
    EXPECT_EQ(commitsAtThaw, 2);
    EXPECT_EQ(snapshotsAtThaw, 3);

    EXPECT_EQ(group->getState(), SG_STATE_PROCESSED);
    for (const char* system : {"sys1", "sys2"}) {
        EXPECT_EQ(calls(system, "strafs-sync"), 1) << system;
        EXPECT_EQ(calls(system, "cg-start"), 1) << system;
        EXPECT_EQ(calls(system, "cg-commit"), 1) << system;
        EXPECT_EQ(calls(system, "snapshot-create"), 0) << system;
    }
    const std::string start1 = lastRequest("sys1", "cg-start");
    EXPECT_NE(start1.find("<volume-name>vol1</volume-name><volume-name>vol2</volume-name>"),
              std::string::npos)
        << start1;
    EXPECT_NE(start1.find("<timeout>medium</timeout>"), std::string::npos) << start1;
    EXPECT_NE(start1.find("<snapshot>grp</snapshot>"), std::string::npos) << start1;
    const std::string start2 = lastRequest("sys2", "cg-start");
    EXPECT_NE(start2.find("<volume-name>vol1</volume-name>"), std::string::npos) << start2;
    EXPECT_EQ(start2.find("vol2"), std::string::npos) << start2;

    expectTakenAndClean(kThree);
    // One snap id for the whole group, in every snapshot's own table.
    const std::string id = snapIdOf(tableInSnapshot(kThree[0]));
    EXPECT_FALSE(id.empty());
    for (const std::string& k : kThree) {
        EXPECT_EQ(snapIdOf(tableInSnapshot(k)), id) << k;
        EXPECT_TRUE(snap(k)->exists()) << k;
    }
    EXPECT_TRUE(op->getErrorReports().empty());
    EXPECT_TRUE(op->getWarningReports().empty());
    EXPECT_TRUE(group->getFilerCgList().empty());
}

// A failure anywhere in the attempt: the attempt's own errors are dropped, warning 1904, and
// best effort takes the group. Where a commit had already made snapshots, they were deleted by
// name before best effort ran.
struct FaultCase {
    const char* name;
    const char* system;
    const char* call;
    bool fallsBack;
    int deletesOnSys1, deletesOnSys2;  // at least: the snapshots a successful commit made
};

class CgFault : public CgFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(CgFault, AttemptFailureFallsBackToBestEffort) {
    const FaultCase& c = GetParam();
    SnapshotGroup* group = oneGroup(kThree);
    if (c.system != nullptr && std::string(c.call) == "file-delete-file") {
        // The second deletion of vol1's table on sys1: the clean-up after the commit.
        ASSERT_FALSE(
            world()
                .sim(sgtest::address(c.system),
                     "<sim-fault-add><call>file-delete-file</call><pattern>/vol/vol1/.stoc.xml"
                     "</pattern><action>fail</action><errno>13115</errno><nth>2</nth>"
                     "<times>1</times></sim-fault-add>")
                .empty());
    } else if (c.system != nullptr) {
        ASSERT_FALSE(
            world().fault(sgtest::address(c.system), c.call, "fail", 13114, "injected").empty());
    } else {
        // The host: the first write lock ("lockfs -w") or unlock ("lockfs -u") of /cg/b fails.
        const bool onFreeze = std::string(c.call) == "lockfs -w";
        auto& failing = onFreeze ? nfs->failFreeze : nfs->failThaw;
        auto once = [&failing, fired = false](const std::string& path) mutable {
            if (path != "/cg/b") return;
            if (fired)
                failing.erase(path);
            else
                failing.insert(path);
            fired = true;
        };
        (onFreeze ? nfs->onFreeze : nfs->onThaw) = once;
    }

    ASSERT_EQ(SnapshotGroup::createSnapshots(op.get(), groups, true), 0);

    EXPECT_EQ(group->getState(), SG_STATE_PROCESSED);
    EXPECT_TRUE(op->getErrorReports().empty()) << op->dump();
    EXPECT_EQ(messageNumbers(op->getWarningReports()),
              c.fallsBack ? std::vector<int>{kFallbackWarning} : std::vector<int>{});
    const int bestEffortCreates = c.fallsBack ? 1 : 0;
    EXPECT_EQ(calls("sys1", "snapshot-create"), 2 * bestEffortCreates);
    EXPECT_EQ(calls("sys2", "snapshot-create"), bestEffortCreates);
    // At least what a successful commit had made; volumes where nothing was made may be
    // asked too (the deletion goes by name over the whole group).
    EXPECT_GE(calls("sys1", "snapshot-delete"), c.deletesOnSys1);
    EXPECT_GE(calls("sys2", "snapshot-delete"), c.deletesOnSys2);
    if (!c.fallsBack) {
        EXPECT_EQ(calls("sys1", "snapshot-delete"), 0);
        EXPECT_EQ(calls("sys2", "snapshot-delete"), 0);
    }
    // Every file system ends unlocked: the last lock action on each is an unlock.
    for (const auto& [mnt, exported] : kMounts) {
        std::string last;
        for (const std::string& entry : log)
            if (entry.substr(entry.find(' ') + 1) == mnt) last = entry;
        EXPECT_EQ(last, std::string("thaw ") + mnt);
    }
    if (std::string(c.call) == "cg-start") {
        // No system commits unless every system started.
        EXPECT_EQ(calls("sys1", "cg-commit"), 0);
        EXPECT_EQ(calls("sys2", "cg-commit"), 0);
    }
    expectTakenAndClean(kThree);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, CgFault,
    ::testing::Values(FaultCase{"FlushFailureIsIgnored", "sys2", "strafs-sync", false, 0, 0},
                      FaultCase{"StartFailsOnTheFirstSystem", "sys1", "cg-start", true, 0, 0},
                      FaultCase{"StartFailsOnTheSecondSystem", "sys2", "cg-start", true, 0, 0},
                      FaultCase{"CommitFailsOnTheFirstSystem", "sys1", "cg-commit", true, 0, 1},
                      FaultCase{"CommitFailsOnTheSecondSystem", "sys2", "cg-commit", true, 2, 0},
                      FaultCase{"TableWriteFails", "sys1", "file-write-file", true, 0, 0},
                      FaultCase{"TableCleanupFails", "sys1", "file-delete-file", true, 2, 1},
                      FaultCase{"WriteLockFails", nullptr, "lockfs -w", true, 0, 0},
                      FaultCase{"UnlockFails", nullptr, "lockfs -u", true, 2, 1}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(CgFixture, CommitOnOneSystemThenFailureOnTheOtherLeavesOnlyBestEffortsSnapshots) {
    SnapshotGroup* group = oneGroup(kThree);
    ASSERT_FALSE(world().fault(sgtest::address("sys2"), "cg-commit", "fail", 13114, "x").empty());
    // Best effort may not run either: the group fails and nothing of it stays.
    ASSERT_FALSE(
        world().fault(sgtest::address("sys2"), "snapshot-create", "fail", 13114, "x", 0).empty());

    EXPECT_NE(SnapshotGroup::createSnapshots(op.get(), groups, true), 0);
    EXPECT_EQ(group->getState(), SG_STATE_FAILED);
    for (const std::string& k : kThree) {
        EXPECT_FALSE(snapshotOnSystem(k)) << k;
        EXPECT_FALSE(liveFile(k, ".stoc.xml")) << k;
        EXPECT_FALSE(liveFile(k, ".kelvane_lock")) << k;
    }
    const std::vector<int> warnings = messageNumbers(op->getWarningReports());
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), kFallbackWarning), 1);
}

// Another command takes a snapshot of the same name on sys1:vol1 while this group is under way:
// before the starts, or between the starts and the commits (sys1's commit then refuses the name,
// as the simulator answers when the name was taken meanwhile; the other command's snapshot is
// there by the thaw). Nothing of this group was made there, so nothing of that name is deleted
// there: the group fails with the storage system's refusal, the other command's snapshot stays,
// and nothing of this group is left anywhere.
class NameTakenMeanwhile : public CgFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(NameTakenMeanwhile, OtherCommandsSnapshotIsLeftAlone) {
    const bool beforeStart = GetParam();
    SnapshotGroup* group = oneGroup(kThree);
    if (!beforeStart) {
        ASSERT_FALSE(
            world()
                .fault(sgtest::address("sys1"), "cg-commit", "fail", 13020,
                       std::string("Snapshot ") + kShort + " already exists in volume vol1")
                .empty());
    }
    bool taken = false;
    auto otherCommand = [&](const std::string&) {
        if (taken) return;
        taken = true;
        onSystem("sys1",
                 [&](FilerQuillon* q) { EXPECT_EQ(q->snapshot_create(kShort, "vol1"), 0); });
    };
    (beforeStart ? nfs->onFreeze : nfs->onThaw) = otherCommand;

    const int status = SnapshotGroup::createSnapshots(op.get(), groups, true);

    EXPECT_EQ(CRBL_SUBERROR(status), CRBL_ERROR_EALREADY) << status << op->dump();
    EXPECT_EQ(group->getState(), SG_STATE_FAILED);
    EXPECT_EQ(messageNumbers(op->getErrorReports()), std::vector<int>{1123}) << op->dump();
    EXPECT_EQ(messageNumbers(op->getWarningReports()), std::vector<int>{kFallbackWarning});
    EXPECT_TRUE(snapshotOnSystem("sys1:vol1"));
    EXPECT_EQ(calls("sys1", "snapshot-delete"), 0);
    // The other command's create and best effort's refused one: the snapshot is not taken again.
    EXPECT_EQ(calls("sys1", "snapshot-create"), 2);
    EXPECT_FALSE(snapshotOnSystem("sys1:vol2"));
    EXPECT_FALSE(snapshotOnSystem("sys2:vol1"));
    for (const std::string& k : kThree) {
        EXPECT_FALSE(liveFile(k, ".stoc.xml")) << k;
        EXPECT_FALSE(liveFile(k, ".kelvane_lock")) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(When, NameTakenMeanwhile, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "BeforeTheStarts" : "BeforeTheCommits";
                         });

// Without consistency groups (the command says so, or a system cannot) the probe still runs and
// the group is taken best effort, with no warning.
TEST_F(CgFixture, NoFilerFenceOrNoSupportGoesBestEffortWithoutWarning) {
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row == 0 ? "nofilerfence" : "not supported");
        testpoint_disarm_all();
        op->record.nofilerfence = row == 0 ? 1 : 0;
        if (row == 1) testpoint_arm("SnapshotGroup", "isCgSupported", 0);
        const std::vector<std::string> keys =
            row == 0 ? std::vector<std::string>{"sys1:vol1", "sys2:vol1"}
                     : std::vector<std::string>{"sys1:vol2", "sys2:vol2"};
        groups.clear();
        SnapshotGroup* group = oneGroup(keys);
        const int startsBefore = calls("sys1", "cg-start") + calls("sys2", "cg-start");

        ASSERT_EQ(SnapshotGroup::createSnapshots(op.get(), groups, false), 0);
        EXPECT_EQ(group->getState(), SG_STATE_PROCESSED);
        EXPECT_EQ(calls("sys1", "cg-start") + calls("sys2", "cg-start"), startsBefore);
        EXPECT_TRUE(op->getWarningReports().empty());
        EXPECT_TRUE(op->getErrorReports().empty());
        expectTakenAndClean(keys);
    }
}

class BadTimeout : public CgFixture {
  protected:
    credtest::Settings settings() const override { return {{"snapcreate-cg-timeout", "Urgent"}}; }
};

TEST_F(BadTimeout, WarnsOncePerSystemAndStartsWithMedium) {
    oneGroup(kThree);
    ASSERT_EQ(SnapshotGroup::createSnapshots(op.get(), groups, true), 0);
    EXPECT_EQ(messageNumbers(op->getWarningReports()),
              (std::vector<int>{kBadTimeoutWarning, kBadTimeoutWarning}));
    for (const char* system : {"sys1", "sys2"}) {
        const std::string start = lastRequest(system, "cg-start");
        EXPECT_NE(start.find("<timeout>medium</timeout>"), std::string::npos) << start;
    }
    expectTakenAndClean(kThree);
}

// The third of four single-snapshot groups fails (neither method can take it): the snapshots of
// the first two go, the fourth is never tried.
TEST_F(CgFixture, FailedGroupTakesAwayTheGroupsBeforeItAndLeavesTheRest) {
    const std::vector<std::string> keys = {"sys1:vol1", "sys1:vol2", "sys2:vol1", "sys2:vol2"};
    prepare(keys);
    for (const std::string& k : keys) {
        SoftPointerList one;
        one.splice(one.end(), snapSps({k}));
        groups.push_back(new SnapshotGroup(one));
    }
    const char* sys2 = sgtest::address("sys2");
    ASSERT_FALSE(world().fault(sys2, "cg-start", "fail", 13114, "x", 0).empty());
    ASSERT_FALSE(world().fault(sys2, "snapshot-create", "fail", 13114, "x", 0).empty());

    EXPECT_NE(SnapshotGroup::createSnapshots(op.get(), groups, true), 0);
    std::vector<SnapshotGroupState> states;
    for (SnapshotGroup* g : groups) states.push_back(g->getState());
    EXPECT_EQ(states, (std::vector<SnapshotGroupState>{SG_STATE_PROCESSED, SG_STATE_PROCESSED,
                                                       SG_STATE_FAILED, SG_STATE_INIT}));
    for (const std::string& k : keys) EXPECT_FALSE(snapshotOnSystem(k)) << k;
    EXPECT_EQ(calls("sys1", "cg-commit"), 2);
    EXPECT_EQ(calls("sys1", "snapshot-delete"), 2);
    // The fourth group's volume was never asked for anything of its own.
    const std::string lastStart = lastRequest("sys2", "cg-start");
    EXPECT_EQ(lastStart.find("vol2"), std::string::npos) << lastStart;
}

// A table that cannot be removed does not keep the other snapshots' tables on their volumes.
TEST_F(CgFixture, TableCleanupGoesOnPastAFailure) {
    prepare(kThree);
    SoftPointerList members;
    members.splice(members.end(), snapSps(kThree));
    HeldList<Snapshot> snaps;
    ASSERT_EQ(Snapshot::acquireList(op.get(), members, snaps), 0);
    HeldList<Viziz> luns;
    SoftPointerList named, all;
    ASSERT_EQ(SnapshotGroup::getAllLuns(op.get(), snaps, luns, named), 0);
    EXPECT_TRUE(named.empty());
    for (Viziz* l : luns) all.push_back(new SoftPointer(l));
    ASSERT_EQ(SnapshotGroup::createStocs(op.get(), snaps, named, all), 0);
    for (const std::string& k : kThree) EXPECT_TRUE(liveFile(k, ".stoc.xml")) << k;
    ASSERT_FALSE(world()
                     .sim(sgtest::address("sys1"),
                          "<sim-fault-add><call>file-delete-file</call><pattern>/vol/vol1/"
                          ".stoc.xml</pattern><action>fail</action><errno>13115</errno><times>0"
                          "</times></sim-fault-add>")
                     .empty());

    SnapshotGroup group(members);
    EXPECT_NE(group.deleteStocs(snaps), 0);
    EXPECT_TRUE(liveFile("sys1:vol1", ".stoc.xml"));
    EXPECT_FALSE(liveFile("sys1:vol2", ".stoc.xml"));
    EXPECT_FALSE(liveFile("sys2:vol1", ".stoc.xml"));
    EXPECT_FALSE(liveFile("sys2:vol1", ".kelvane_lock"));
    world().clearFaults(sgtest::address("sys1"));
    luns.clear();
    snaps.clear();
}

// A holmrack takes the group's volumes through its own consistency group.
TEST_F(CgFixture, HolmrackGroupIsTakenThroughItsConsistencyGroup) {
    const std::vector<std::string> keys = {"holm1:vol1", "sys1:vol1"};
    SnapshotGroup* group = oneGroup(keys);
    ASSERT_EQ(SnapshotGroup::createSnapshots(op.get(), groups, true), 0) << op->dump();
    EXPECT_EQ(group->getState(), SG_STATE_PROCESSED);
    for (const char* system : {"holm1", "sys1"}) {
        EXPECT_EQ(calls(system, "cg-start"), 1) << system;
        EXPECT_EQ(calls(system, "cg-commit"), 1) << system;
        EXPECT_EQ(calls(system, "snapshot-create"), 0) << system;
    }
    EXPECT_TRUE(op->getWarningReports().empty());
    expectTakenAndClean(keys);
}

// Under a restore command type (rollback snapshots) the attempt writes its recovery records:
// begin before the commits, end after them.
class RestoreCommandGroup : public CgFixture {
  protected:
    int commandType() const override { return SNAP_RESTORE; }
    credtest::Settings settings() const override {
        return {{"recovery-log-file", world().dir + "/group-recovery.log"}};
    }
    static std::vector<std::string> recoveryLines() {
        std::ifstream in(world().dir + "/group-recovery.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

TEST_F(RestoreCommandGroup, WritesCreateSnapshotRecoveryRecords) {
    CrblCloseLogs();
    const size_t before = recoveryLines().size();
    oneGroup(kThree);
    ASSERT_EQ(SnapshotGroup::createSnapshots(op.get(), groups, false), 0) << op->dump();
    CrblCloseLogs();
    std::vector<std::string> lines = recoveryLines();
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_TRUE(std::regex_match(lines[before],
                                 std::regex("[0-9]+: BEGIN .* create snapshot:  grp on sys1,sys2")))
        << lines[before];
    EXPECT_TRUE(std::regex_match(lines[before + 1],
                                 std::regex("[0-9]+: END   .* create snapshot:  grp on sys1,sys2 "
                                            "successful")))
        << lines[before + 1];
}

// What the consistency-group tests rely on in the simulator.
TEST_F(CgFixture, SimulatorUncommittedGroupHoldsNothingAndTimesAreMicroseconds) {
    onSystem("sys1", [&](FilerQuillon* q) {
        int32_t first = -1, second = -1;
        ASSERT_EQ(q->cg_start("held", "medium", {"vol1"}, first), 0);
        EXPECT_EQ(q->snapshot_create("held", "vol1"), 0);
        ASSERT_EQ(q->cg_start("other", "relaxed", {"vol1"}, second), 0);
        EXPECT_NE(first, second);
        EXPECT_EQ(q->cg_commit(second), 0);
        // The first group's snapshot exists by now: its commit cannot take it again.
        EXPECT_NE(q->cg_commit(first), 0);
    });
    volumesUsed.insert({"sys1", "vol1"});
    const std::string dump = world().sim(sgtest::address("sys1"), "<sim-state-dump/>");
    const std::string snapshotsPart = simenv::World::between(dump, "<snapshots>", "</snapshots>");
    const std::string created = simenv::World::between(snapshotsPart, "<created>", "</created>");
    ASSERT_FALSE(created.empty()) << dump;
    const long long micros = std::atoll(created.c_str());
    EXPECT_GT(micros, 1000000000000000LL);
    onSystem("sys1", [&](FilerQuillon* q) {
        std::list<QuillonSnapshotInfo> list;
        ASSERT_EQ(q->snapshot_list_info(list, true, "vol1"), 0);
        ASSERT_FALSE(list.empty());
        EXPECT_EQ(list.front().accessTime, micros / 1000000);
    });
}

}  // namespace
