// Single-file restores that last: what the status calls say while a restore is said to run,
// the restore slots others take, and the owners and modes a snapshot and a restore keep.
#include <sys/stat.h>
#include <unistd.h>

#include "SimFixture.h"

using namespace simtest;

namespace {

// Every test starts its own simulator with the fixture's one-system configuration, so
// running-calls and busy-answers settings do not carry over from one test to the next.
class Restores : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kOneSystem);
        start();
    }
    // Maps a path inside vol1 to the simulator's own files: /vol/vol1/q1/f is q1/f here.
    fs::path live(const std::string& rel) const {
        return dir / "state/systems/fs1/volumes/vol1/files" / rel;
    }
    // Writes straight into the state directory, past the API. The temporary stream closes at the
    // end of its statement, so the text is in the file before a snapshot is taken.
    void spill(const std::string& rel, const std::string& text) {
        fs::create_directories(live(rel).parent_path());
        std::ofstream(live(rel)) << text;
    }
    Result status(const std::string& path) {
        return call("<lun-restore-status>" + el("path", path) + "</lun-restore-status>");
    }
    // Each query uses up one of the running-calls, so how often this is called matters.
    std::string running(const std::string& path) {
        Result r = status(path);
        EXPECT_TRUE(r.passed) << path << " errno " << r.errnum << ": " << r.reason;
        return r.text("is-running");
    }
    // Also checks the limit of 8 slots that goes with every answer.
    std::string slotsInUse() {
        Result r = ok("<snapshot-restore-file-info/>");
        EXPECT_EQ(r.text("max-pelt-limit"), "8");
        return r.text("pelt-in-progress");
    }
    void restore(const std::string& path, const std::string& snap) {
        ok("<snapshot-restore-file>" + el("path", path) + el("snapshot", snap) +
           "</snapshot-restore-file>");
    }
};

TEST_F(Restores, ARestoreSaysItRunsForTheCallsSetAndTakesASlotMeanwhile) {
    spill("q1/f", "then");
    ok("<snapshot-create>" + el("snapshot", "s1") + el("volume", "vol1") + "</snapshot-create>");
    // By default a restore has ended when its call returns; files are asked about too.
    restore("/vol/vol1/q1/f", "s1");
    EXPECT_EQ(running("/vol/vol1/q1/f"), "false");
    EXPECT_EQ(slotsInUse(), "0");
    // A path that names nothing is no LUN.
    EXPECT_EQ(status("/vol/vol1/q1/none").errnum, 9017);

    ASSERT_TRUE(sim("<sim-restore-set>" + el("running-calls", "2") + "</sim-restore-set>").passed);
    restore("/vol/vol1/q1/f", "s1");
    // Asking for the slots does not use up a running call, as two "true" answers still follow.
    EXPECT_EQ(slotsInUse(), "1");
    EXPECT_EQ(running("/vol/vol1/q1/f"), "true");
    EXPECT_EQ(running("/vol/vol1/q1/f"), "true");
    // The third status query finds the restore ended, and its slot is free again.
    EXPECT_EQ(running("/vol/vol1/q1/f"), "false");
    EXPECT_EQ(slotsInUse(), "0");

    // Slots others hold, for the next answers only.
    ASSERT_TRUE(sim("<sim-restore-set>" + el("busy-slots", "8") + el("busy-answers", "2") +
                    "</sim-restore-set>")
                    .passed);
    EXPECT_EQ(slotsInUse(), "8");
    EXPECT_EQ(slotsInUse(), "8");
    EXPECT_EQ(slotsInUse(), "0");
    // Nine is more than the limit of 8 slots.
    EXPECT_EQ(sim("<sim-restore-set>" + el("busy-slots", "9") + "</sim-restore-set>").errnum,
              13115);
}

TEST_F(Restores, SnapshotsAndRestoresKeepOwnersGroupsAndModes) {
    spill("q1/d/f", "then");
    // Changing the owner to another user needs root. All four ids differ, so a swapped user and
    // group, or a file taking its directory's owner, would show.
    ASSERT_EQ(chown(live("q1/d").c_str(), 1001, 2002), 0);
    ASSERT_EQ(chmod(live("q1/d").c_str(), 0750), 0);
    ASSERT_EQ(chown(live("q1/d/f").c_str(), 1003, 2004), 0);
    ASSERT_EQ(chmod(live("q1/d/f").c_str(), 0640), 0);
    ok("<snapshot-create>" + el("snapshot", "s2") + el("volume", "vol1") + "</snapshot-create>");
    // With the whole directory gone, owners and modes can only come from the snapshot.
    fs::remove_all(live("q1/d"));
    restore("/vol/vol1/q1/d", "s2");
    struct Want {
        const char* rel;
        uid_t uid;
        gid_t gid;
        mode_t mode;
    };
    for (const Want& w : {Want{"q1/d", 1001, 2002, 0750}, Want{"q1/d/f", 1003, 2004, 0640}}) {
        struct stat st {};
        ASSERT_EQ(lstat(live(w.rel).c_str(), &st), 0) << w.rel;
        EXPECT_EQ(st.st_uid, w.uid) << w.rel;
        EXPECT_EQ(st.st_gid, w.gid) << w.rel;
        // The mask drops the file type bits: a regular file's 0100640 becomes 0640.
        EXPECT_EQ(st.st_mode & 07777, w.mode) << w.rel;
    }
}

}  // namespace
