// The restore of snapshot LUNs and NFS files to new paths, the parts that need no management
// server: what each path becomes in the server's request and which destination volume's unit
// it joins, and how the new paths the units report are paired with the paths given.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "tests/sbl/operation_test_util.h"

namespace {

class NewPathOp : public DatasetOperation {
  public:
    NewPathOp() : DatasetOperation(KVAPI_DATASET_SNAP_CONNECT) {}
    ~NewPathOp() override { clearErrorReports(); }
};

// A unit as text: key, then per entry "host|path|member|item|snapshot" and the source name.
std::string unitText(const AsyncRestoreParams& unit) {
    std::string text = unit.filerVolume + (unit.isNfsRestore ? " nfs" : "") +
                       (unit.skipDatasetLock ? " nolock" : "");
    auto source = unit.originalPaths.begin();
    for (const OwmRecoverMemberSpec& m : unit.newPathMembers) {
        text += " [" + m.destinationHost + "|" + m.destinationPath + "|" + m.memberNameOrId + "|" +
                m.path + "|" + m.primarySnapshotName.value_or("(none)") +
                (m.primarySnapshotUniqueId ? "|id" : "") + "] <- " +
                (source != unit.originalPaths.end() ? *source++ : std::string("(missing)"));
    }
    return text;
}

TEST(DatasetRestoreNewPath, PathsBecomeMembersOfTheirDestinationVolumesUnit) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* what;
        std::list<std::string> paths;
        const char* newSystem;
        const char* newVolume;
        bool nfs, onQtree, noLock;
        std::vector<std::string> units;
    };
    const Case cases[] = {
        {"two LUNs of one volume, one in a qtree: one unit of their volume",
         {"st1:/vol/db/q1/lunA", "st1:/vol/db/lunB"},
         "",
         "",
         false,
         false,
         false,
         {"st1:/vol/db [st1|/db|st1:/db/q1|lunA|s1] <- st1:/vol/db/q1/lunA "
          "[st1|/db|st1:/db/-|lunB|s1] <- st1:/vol/db/lunB"}},
        {"LUNs of two volumes: two units, in the order first used",
         {"st1:/vol/b/l1", "st1:/vol/a/l2", "st1:/vol/b/q/l3"},
         "",
         "",
         false,
         false,
         true,
         {"st1:/vol/b nolock [st1|/b|st1:/b/-|l1|s1] <- st1:/vol/b/l1 "
          "[st1|/b|st1:/b/q|l3|s1] <- st1:/vol/b/q/l3",
          "st1:/vol/a nolock [st1|/a|st1:/a/-|l2|s1] <- st1:/vol/a/l2"}},
        {"a new system and volume gather every path in their one unit",
         {"st1:/vol/b/l1", "st2:/vol/a/q/l2"},
         "st9",
         "new",
         false,
         false,
         false,
         {"st9:/vol/new [st9|/new|st1:/b/-|l1|s1] <- st1:/vol/b/l1 "
          "[st9|/new|st2:/a/q|l2|s1] <- st2:/vol/a/q/l2"}},
        {"only a new volume: each path's own system",
         {"st1:/vol/b/l1", "st2:/vol/a/l2"},
         "",
         "new",
         false,
         false,
         false,
         {"st1:/vol/new [st1|/new|st1:/b/-|l1|s1] <- st1:/vol/b/l1",
          "st2:/vol/new [st2|/new|st2:/a/-|l2|s1] <- st2:/vol/a/l2"}},
        {"NFS on a qtree: the first directory is the member's qtree",
         {"st1:/vol/home/q1/dir/file", "st1:/vol/home/q1", "st1:/vol/home"},
         "",
         "",
         true,
         true,
         false,
         {"st1:/vol/home nfs [st1|/home|st1:/home/q1|dir/file|s1] <- st1:/vol/home/q1/dir/file "
          "[st1|/home|st1:/home/q1|/|s1] <- st1:/vol/home/q1 "
          "[st1|/home|st1:/home/-|/|s1] <- st1:/vol/home"}},
        {"NFS without qtrees: the volume's own data",
         {"st1:/vol/home/q1/dir/file", "st1:/vol/home"},
         "",
         "",
         true,
         false,
         false,
         {"st1:/vol/home nfs [st1|/home|st1:/home/-|q1/dir/file|s1] <- st1:/vol/home/q1/dir/file "
          "[st1|/home|st1:/home/-|/|s1] <- st1:/vol/home"}},
        {"no paths: no units", {}, "", "", false, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewPathOp op;
        std::list<AsyncRestoreParams> units;
        std::string error = "untouched";
        EXPECT_EQ(op.makeNewPathUnits(error, "s1", c.paths, c.newSystem, c.newVolume, c.nfs,
                                      c.onQtree, c.noLock, units),
                  0);
        EXPECT_EQ(error, "untouched");
        std::vector<std::string> got;
        for (const AsyncRestoreParams& unit : units) {
            got.push_back(unitText(unit));
            EXPECT_EQ(unit.owner, &op);
            EXPECT_EQ(unit.succeeded, 0);
            EXPECT_TRUE(unit.errorText.empty());
            EXPECT_TRUE(unit.primaryPaths.empty());
            EXPECT_TRUE(unit.restoredPaths.empty());
        }
        EXPECT_EQ(got, c.units);
    }
}

// A path that does not split ends the call before anything is asked of the server: no new
// path, the error text alone, and the caller's list as it was.
TEST(DatasetRestoreNewPath, APathThatDoesNotSplitRestoresNothing) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* what;
        const char* snapshot;
        std::list<std::string> paths;
        bool nfs;
    };
    const Case cases[] = {
        {"a LUN without a volume", "st1:/vol/db:s1", {"st1:/vol/db/l1", "st1:lunonly"}, false},
        {"a LUN path that is only a volume", "st1:/vol/db:s1", {"st1:/vol/db"}, false},
        {"an NFS path without a volume", "st1:/vol/db:s1", {"st1:/vol/db/f", "st1"}, true},
        {"a snapshot name without its snapshot", "st1:/vol/db", {"st1:/vol/db/l1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewPathOp op;
        std::list<std::string> newPaths = {"kept"};
        std::string error;
        EXPECT_EQ(op.dataset_restore_to_new_path(error, c.snapshot, c.paths, newPaths, "", "",
                                                 c.nfs, false, false),
                  CRBL_ERROR_DATASET_OPERATION);
        EXPECT_EQ(error, "Internal Error");
        EXPECT_EQ(newPaths, std::list<std::string>{"kept"});
        EXPECT_TRUE(op.getErrorReports().empty());
    }
    // Nothing to restore is no failure.
    NewPathOp op;
    std::list<std::string> newPaths;
    std::string error = "untouched";
    EXPECT_EQ(op.dataset_restore_to_new_path(error, "st1:/vol/db:s1", {}, newPaths, "", "", false,
                                             false, false),
              0);
    EXPECT_TRUE(newPaths.empty());
    EXPECT_EQ(error, "untouched");
}

AsyncRestoreParams restoredUnit(const std::list<std::string>& sources,
                                const std::list<std::string>& copies) {
    AsyncRestoreParams unit;
    unit.originalPaths = sources;
    unit.restoredPaths = copies;
    unit.succeeded = 1;
    return unit;
}

// Every given path, in its own order, gets the new path of the unit that restored it; one that
// no unit reports fails the pairing.
TEST(DatasetRestoreNewPath, NewPathsArePairedWithTheGivenPathsInTheirOrder) {
    ASSERT_TRUE(optest::configure({}));
    struct Case {
        const char* what;
        std::list<std::string> paths;
        std::list<AsyncRestoreParams> units;
        bool nfs;
        int status;
        std::list<std::string> newPaths;
        const char* error;
    };
    const Case cases[] = {
        {"paths of two units, asked across them",
         {"st1:/vol/b/l2", "st1:/vol/a/l1", "st1:/vol/b/l3"},
         {restoredUnit({"st1:/vol/a/l1"}, {"st1:/vol/a/r_1/l1"}),
          restoredUnit({"st1:/vol/b/l2", "st1:/vol/b/l3"},
                       {"st1:/vol/b/r_1/l2", "st1:/vol/b/r_1/l3"})},
         false,
         0,
         {"st1:/vol/b/r_1/l2", "st1:/vol/a/r_1/l1", "st1:/vol/b/r_1/l3"},
         ""},
        {"a path whose job named no copy gets the empty text the job gave",
         {"st1:/vol/a/l1"},
         {restoredUnit({"st1:/vol/a/l1"}, {""})},
         false,
         0,
         {""},
         ""},
        {"a unit that reports fewer copies than it had paths",
         {"st1:/vol/a/l1", "st1:/vol/a/l2"},
         {restoredUnit({"st1:/vol/a/l1", "st1:/vol/a/l2"}, {"st1:/vol/a/r_1/l1"})},
         false,
         CRBL_ERROR_DATASET_OPERATION,
         {},
         "before Internal Error"},
        {"a path no unit holds",
         {"st1:/vol/a/l1", "st1:/vol/c/l9"},
         {restoredUnit({"st1:/vol/a/l1"}, {"st1:/vol/a/r_1/l1"})},
         false,
         CRBL_ERROR_DATASET_OPERATION,
         {},
         "before Internal Error"},
        {"an NFS path that is no storage name",
         {"nocolon"},
         {restoredUnit({"st1:/vol/a/f"}, {"st1:/vol/a/r_1/f"})},
         true,
         CRBL_ERROR_DATASET_OPERATION,
         {},
         "Internal Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NewPathOp op;
        std::list<std::string> newPaths;
        std::string error = "before";
        const int status = op.pairNewPaths(c.paths, c.units, c.nfs, newPaths, error);
        EXPECT_EQ(status, c.status);
        if (status == 0) {
            EXPECT_EQ(newPaths, c.newPaths);
            EXPECT_EQ(error, "before");
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
}

}  // namespace
