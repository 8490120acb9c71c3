// Snapshot groups: state texts and the count rule, the merge rule, and the grouping of an
// "-unrelated" snapshot create over snapshots on storage-sim (filespecs and directly named
// LUNs, merged while two share a volume), with the stop-I/O mode of single-snapshot groups.
#include <list>
#include <set>
#include <string>
#include <vector>

#include "tests/sbl/snapshot/snap_group_fixture.h"

namespace {

using sgtest::GroupList;

// Builds one heap-allocated soft pointer per volume, in the order given: "vol1" becomes
// "sys1:/vol/vol1:grp" in context "sys1". The caller owns the result and has to free it with
// SoftPointer::clearList.
std::list<SoftPointer*> sps(const std::vector<std::string>& volumes) {
    std::list<SoftPointer*> out;
    for (const std::string& v : volumes)
        out.push_back(new SoftPointer("Snapshot", "sys1:/vol/" + v + ":grp", "sys1"));
    return out;
}

// How many snapshots the group holds (its copies freed again).
size_t heldCount(const SnapshotGroup& group) {
    // getSnapshotSps hands out fresh copies on each call, so this helper must free them. The size
    // is read first, while the list is still whole.
    std::list<SoftPointer*> copies = group.getSnapshotSps();
    size_t count = copies.size();
    SoftPointer::clearList(copies);
    return count;
}

// Reduces a list to its names, so that two lists holding different pointers can be compared by
// content and order.
std::vector<std::string> names(const std::list<SoftPointer*>& list) {
    std::vector<std::string> out;
    for (const SoftPointer* sp : list) out.push_back(sp->getName());
    return out;
}

TEST(SnapshotGroupObject, StateTextsCountRuleNamesAndCopies) {
    // The last two rows, 5 and -1, stand for values without a named state: the look-up has to
    // answer them with the fallback text.
    const std::pair<int, const char*> texts[] = {{SG_STATE_FILERFENCE, "sg-state-filerfence"},
                                                 {SG_STATE_BESTEFFORT, "sg-state-besteffort"},
                                                 {SG_STATE_INIT, "sg-state-init"},
                                                 {SG_STATE_PROCESSED, "sg-state-processed"},
                                                 {SG_STATE_FAILED, "sg-state-failed"},
                                                 {5, "sg-state-?????"},
                                                 {-1, "sg-state-?????"}};
    for (const auto& [value, text] : texts)
        EXPECT_STREQ(SnapshotGroup::getStateName(static_cast<SnapshotGroupState>(value)), text);

    // The count rule: a group made without an explicit state starts as SG_STATE_INIT with no or
    // one snapshot, and as SG_STATE_FILERFENCE with two.
    const struct {
        std::vector<std::string> volumes;
        SnapshotGroupState state;
    } counts[] = {
        {{}, SG_STATE_INIT}, {{"vol1"}, SG_STATE_INIT}, {{"vol1", "vol2"}, SG_STATE_FILERFENCE}};
    // Outlives the groups, each of which is destroyed at the end of its round, so a name may not
    // come back even after its first owner is gone.
    std::set<std::string> seen;
    for (const auto& c : counts) {
        std::list<SoftPointer*> given = sps(c.volumes);
        SnapshotGroup group(given);
        EXPECT_EQ(group.getState(), c.state) << c.volumes.size();
        // rfind with start position 0 can match only at the very beginning, which makes this a
        // prefix test.
        EXPECT_EQ(group.getName().rfind("sg", 0), 0u) << group.getName();
        EXPECT_TRUE(seen.insert(group.getName()).second) << "name reused: " << group.getName();

        // The group keeps copies of its own and hands out copies again.
        std::list<SoftPointer*> out = group.getSnapshotSps();
        // Has to come before given is freed below, as both lists are read here.
        EXPECT_EQ(names(out), names(given));
        for (SoftPointer* sp : out)
            EXPECT_EQ(std::find(given.begin(), given.end(), sp), given.end());
        // Freeing the caller's pointers before asking the group again shows that it does not lean
        // on them. The copies in out are separate as well and are freed on their own.
        SoftPointer::clearList(given);
        EXPECT_EQ(heldCount(group), c.volumes.size());
        SoftPointer::clearList(out);

        // An explicitly set state replaces the one derived from the count, also for the empty
        // group.
        group.setState(SG_STATE_PROCESSED);
        EXPECT_EQ(group.getState(), SG_STATE_PROCESSED);
        EXPECT_EQ(group.findFilerCg(nullptr), nullptr);
    }
}

TEST(SnapshotGroupObject, MergeKeepsTheFirstGroupsOrderAndCombinesStates) {
    // The merged state does not depend on which side brings the stronger one: fence wins over
    // init, best effort over both, and a processed or failed side gives failed. Two init groups
    // stay init although the result holds four snapshots, so the count rule is not applied again
    // on a merge.
    const struct {
        SnapshotGroupState first, second, merged;
    } rules[] = {
        {SG_STATE_INIT, SG_STATE_INIT, SG_STATE_INIT},
        {SG_STATE_INIT, SG_STATE_FILERFENCE, SG_STATE_FILERFENCE},
        {SG_STATE_FILERFENCE, SG_STATE_INIT, SG_STATE_FILERFENCE},
        {SG_STATE_FILERFENCE, SG_STATE_BESTEFFORT, SG_STATE_BESTEFFORT},
        {SG_STATE_BESTEFFORT, SG_STATE_INIT, SG_STATE_BESTEFFORT},
        {SG_STATE_PROCESSED, SG_STATE_BESTEFFORT, SG_STATE_FAILED},
        {SG_STATE_INIT, SG_STATE_FAILED, SG_STATE_FAILED},
    };
    for (const auto& r : rules) {
        // Both lists contain vol1. That makes the groups mergeable and also tests that the shared
        // snapshot ends up in the result once.
        std::list<SoftPointer*> a = sps({"vol2", "vol1"});
        std::list<SoftPointer*> b = sps({"vol3", "vol1", "vol4"});
        // This constructor form takes the state from the table, so the count rule does not decide
        // it for these groups of two and three snapshots.
        SnapshotGroup first(a, r.first), second(b, r.second);
        SoftPointer::clearList(a);
        SoftPointer::clearList(b);
        ASSERT_TRUE(SnapshotGroup::isCommonFilerVol(&first, &second));
        // add returns a new group that the caller owns, hence the unique_ptr; first and second
        // remain ordinary locals.
        std::unique_ptr<SnapshotGroup> merged(SnapshotGroup::add(&first, &second));
        EXPECT_EQ(merged->getState(), r.merged) << SnapshotGroup::getStateName(r.first) << " + "
                                                << SnapshotGroup::getStateName(r.second);
        std::list<SoftPointer*> out = merged->getSnapshotSps();
        // The first group's vol2, vol1 keep their unsorted order, then the second adds vol3 and
        // vol4; its vol1 is dropped as already present.
        EXPECT_EQ(names(out),
                  (std::vector<std::string>{"sys1:/vol/vol2:grp", "sys1:/vol/vol1:grp",
                                            "sys1:/vol/vol3:grp", "sys1:/vol/vol4:grp"}));
        SoftPointer::clearList(out);
        EXPECT_NE(merged->getName(), first.getName());
        EXPECT_NE(merged->getName(), second.getName());
        // Both arguments stay whole.
        EXPECT_EQ(heldCount(first), 2u);
    }

    // The opposite case: the groups are on the same storage system but on different volumes, and a
    // shared system alone does not make them mergeable.
    std::list<SoftPointer*> a = sps({"vol1"});
    std::list<SoftPointer*> b = sps({"vol2"});
    SnapshotGroup one(a), other(b);
    SoftPointer::clearList(a);
    SoftPointer::clearList(b);
    EXPECT_FALSE(SnapshotGroup::isCommonFilerVol(&one, &other));
}

// One grouping case: filespecs (mount point → the snapshots holding it), LUNs linked to a
// snapshot (named or not), the groups expected in order and the filespecs whose stop-I/O flag
// ends cleared.
struct FileSpecIn {
    std::string mount;
    // Short keys of the form system:volume, such as "sys1:vol1"; objName turns them into full
    // snapshot names.
    std::vector<std::string> snapshots;
};
struct LunIn {
    std::string snapshot, name;
    // Passed on to the fixture's lun(). A LUN with false is still linked to its snapshot but is
    // expected to start no group.
    bool named;
};
struct GroupOut {
    SnapshotGroupState state;
    std::vector<std::string> snapshots;
};
struct GroupingCase {
    const char* name;
    std::vector<FileSpecIn> fileSpecs;
    std::vector<LunIn> luns;
    std::vector<GroupOut> groups;
    std::set<std::string> stopIoCleared;
};

// Expands a key to the name the groups report: "sys2:vol1" gives "sys2:/vol/vol1:grp". The key
// must contain a colon; without one the whole text would serve as both system and volume.
std::string objName(const std::string& key) {
    const std::string system = key.substr(0, key.find(':'));
    return system + ":/vol/" + key.substr(key.find(':') + 1) + ":grp";
}

class Grouping : public sgtest::GroupFixture, public ::testing::WithParamInterface<GroupingCase> {};

TEST_P(Grouping, MakeSgList) {
    const GroupingCase& c = GetParam();
    // Each snapshot's base filespecs are the filespecs that hold it.
    std::vector<std::string> keys;
    // Collects each snapshot once, in order of first appearance, which a std::set would lose. With
    // two filespecs on sys1:vol1 the key is added by the first and skipped for the second.
    for (const FileSpecIn& f : c.fileSpecs)
        for (const std::string& k : f.snapshots)
            if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    // Snapshots reached only through a LUN follow after those of the filespecs.
    for (const LunIn& l : c.luns)
        if (std::find(keys.begin(), keys.end(), l.snapshot) == keys.end())
            keys.push_back(l.snapshot);
    SoftPointerList fsDevSps;
    for (const FileSpecIn& f : c.fileSpecs)
        fsDevSps.push_back(new SoftPointer(fileSystem(f.mount, "nfs")));
    // Gives every snapshot its base filespecs before the grouping runs. In the /g2 case sys1:vol1
    // gets only /g2/a, while sys1:vol2 gets both /g2/a and /g2/b. A snapshot with LUNs only gets
    // an empty list, and the call must still succeed.
    for (const std::string& k : keys) {
        SoftPointerList held;
        for (const FileSpecIn& f : c.fileSpecs)
            if (std::find(f.snapshots.begin(), f.snapshots.end(), k) != f.snapshots.end())
                held.push_back(new SoftPointer("FileSystem", f.mount, ""));
        SoftPointerList devList;
        ASSERT_EQ(snap(k)->createFilespecDevList(held, devList), 0) << k;
    }
    SoftPointerList ffileSps;
    for (const LunIn& l : c.luns)
        ffileSps.push_back(new SoftPointer(lun(l.snapshot, l.name, l.named)));
    SoftPointerList snapshotSps;
    // splice moves the list nodes instead of copying them, so each pointer ends up in just one
    // list.
    snapshotSps.splice(snapshotSps.end(), snapSps(keys));

    GroupList groups;
    ASSERT_EQ(SnapshotGroup::makeSgList(op.get(), fsDevSps, ffileSps, snapshotSps, groups), 0);

    // Each group is flattened to one line, such as "sg-state-init sys1:/vol/vol1:grp". A single
    // comparison then covers the number and order of groups, their states and their members, and a
    // failure prints readable text.
    std::vector<std::string> got, want;
    for (SnapshotGroup* g : groups) {
        std::string text = SnapshotGroup::getStateName(g->getState());
        SoftPointerList members;
        members.splice(members.end(), g->getSnapshotSps());
        for (const SoftPointer* sp : members) text += " " + sp->getName();
        got.push_back(text);
    }
    for (const GroupOut& g : c.groups) {
        std::string text = SnapshotGroup::getStateName(g.state);
        for (const std::string& k : g.snapshots) text += " " + objName(k);
        want.push_back(text);
    }
    EXPECT_EQ(got, want);

    for (const FileSpecIn& f : c.fileSpecs) {
        FileSystem* fs = heldFs(f.mount);
        ASSERT_NE(fs, nullptr);
        // The flag is negative: false means that I/O is to be stopped. The comparison works both
        // ways, so a filespec missing from stopIoCleared must still have its flag set.
        EXPECT_EQ(!fs->m_ioNotStopped, c.stopIoCleared.count(f.mount) == 1) << f.mount;
    }
}

// In the chained case /g4/a and /g4/b share nothing until /g4/c, on sys1:vol2 and sys2:vol1,
// bridges them, so merging has to go on until no two groups overlap. No group there ever had a
// single snapshot, hence no cleared flag. The lambda makes the case name part of the test name, so
// names must be unique and limited to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    UnrelatedCreate, Grouping,
    ::testing::Values(
        GroupingCase{"ThreeFileSpecsEachOnItsOwnVolume",
                     {{"/g1/a", {"sys1:vol1"}}, {"/g1/b", {"sys1:vol2"}}, {"/g1/c", {"sys2:vol1"}}},
                     {},
                     {{SG_STATE_INIT, {"sys1:vol1"}},
                      {SG_STATE_INIT, {"sys1:vol2"}},
                      {SG_STATE_INIT, {"sys2:vol1"}}},
                     {"/g1/a", "/g1/b", "/g1/c"}},
        // The single group of vol2 was prepared before the merge: the filespec spanning both
        // volumes is among vol2's base filespecs, so its flag is cleared too.
        GroupingCase{"SpanningFileSpecMergesWithOneOnItsSecondVolume",
                     {{"/g2/a", {"sys1:vol1", "sys1:vol2"}}, {"/g2/b", {"sys1:vol2"}}},
                     {},
                     {{SG_STATE_FILERFENCE, {"sys1:vol1", "sys1:vol2"}}},
                     {"/g2/a", "/g2/b"}},
        GroupingCase{"TwoSingleGroupsOnOneVolume",
                     {{"/g3/a", {"sys1:vol1"}}, {"/g3/b", {"sys1:vol1"}}},
                     {},
                     {{SG_STATE_INIT, {"sys1:vol1"}}},
                     {"/g3/a", "/g3/b"}},
        GroupingCase{"GroupsChainedBySharedVolumesEndAsOne",
                     {{"/g4/a", {"sys1:vol1", "sys1:vol2"}},
                      {"/g4/b", {"sys2:vol1", "sys2:vol2"}},
                      {"/g4/c", {"sys1:vol2", "sys2:vol1"}}},
                     {},
                     {{SG_STATE_FILERFENCE, {"sys1:vol1", "sys1:vol2", "sys2:vol1", "sys2:vol2"}}},
                     {}},
        GroupingCase{
            "UnrelatedGroupsStayApartInOrder",
            {{"/g5/a", {"sys2:vol1", "sys2:vol2"}}, {"/g5/b", {"sys1:vol1"}}},
            {},
            {{SG_STATE_FILERFENCE, {"sys2:vol1", "sys2:vol2"}}, {SG_STATE_INIT, {"sys1:vol1"}}},
            {"/g5/b"}},
        GroupingCase{"LunNotNamedByTheCommandFormsNoGroup",
                     {{"/g6/a", {"sys1:vol1"}}},
                     {{"sys1:vol2", "g6lun", false}},
                     {{SG_STATE_INIT, {"sys1:vol1"}}},
                     {"/g6/a"}},
        GroupingCase{"NamedLunFormsAGroupOfItsOwn",
                     {{"/g7/a", {"sys1:vol1"}}},
                     {{"sys1:vol2", "g7lun", true}},
                     {{SG_STATE_INIT, {"sys1:vol1"}}, {SG_STATE_INIT, {"sys1:vol2"}}},
                     {"/g7/a"}},
        GroupingCase{"NamedLunMergesWithAFileSpecOnItsVolume",
                     {{"/g8/a", {"sys1:vol1", "sys1:vol2"}}},
                     {{"sys1:vol1", "g8lun", true}},
                     {{SG_STATE_FILERFENCE, {"sys1:vol1", "sys1:vol2"}}},
                     {"/g8/a"}}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) { return info.param.name; });

// Stop-I/O mode sets the check-I/O flag of a single group's LUNs from the configuration; a
// group of two snapshots is left as it is (best effort checks its LUNs).
class StopIo : public sgtest::GroupFixture {};

TEST_F(StopIo, CheckIoFlagOfLunsFollowsTheConfiguration) {
    for (int setting : {0, 1}) {
        g_unrelatedLunCheckIo = setting;
        // Goes into the LUN and mount names, so the second round works on new objects and not on
        // ones whose flags the first round changed.
        const std::string tag = std::to_string(setting);
        // vol1: a named LUN alone; vol2 and sys2's vol1: a filespec over both, with a LUN each.
        SoftPointerList ffileSps;
        ffileSps.push_back(new SoftPointer(lun("sys1:vol1", "single" + tag, true)));
        const SoftPointer fs = fileSystem("/s" + tag, "nfs");
        SoftPointerList fsDevSps;
        fsDevSps.push_back(new SoftPointer(fs));
        // Both snapshots get the same filespec, which ties them into one group of two. Their LUNs
        // are passed as not named, so that they form no groups of their own.
        for (const char* k : {"sys1:vol2", "sys2:vol1"}) {
            SoftPointerList devList;
            ASSERT_EQ(snap(k)->createFilespecDevList(fsDevSps, devList), 0);
            ffileSps.push_back(new SoftPointer(lun(k, "pair" + tag, false)));
        }
        SoftPointerList snapshotSps;
        snapshotSps.splice(snapshotSps.end(), snapSps({"sys1:vol1", "sys1:vol2", "sys2:vol1"}));
        GroupList groups;
        ASSERT_EQ(SnapshotGroup::makeSgList(op.get(), fsDevSps, ffileSps, snapshotSps, groups), 0);
        // front() and back() below need this to hold. The filespec's group comes first even though
        // the LUN's snapshot leads snapshotSps.
        ASSERT_EQ(groups.size(), 2u);
        EXPECT_EQ(groups.front()->getState(), SG_STATE_FILERFENCE);
        EXPECT_EQ(groups.back()->getState(), SG_STATE_INIT);

        // Only the single group's LUN follows the setting. The pair's LUNs keep a true flag in
        // both rounds, so round 0 is the one that tells the two treatments apart.
        EXPECT_EQ(heldLun("sys1:/vol/vol1/single" + tag)->m_checkIo, setting == 1);
        EXPECT_TRUE(heldLun("sys1:/vol/vol2/pair" + tag)->m_checkIo);
        EXPECT_TRUE(heldLun("sys2:/vol/vol1/pair" + tag)->m_checkIo);
        EXPECT_TRUE(heldFs("/s" + tag)->m_ioNotStopped);

        // The member form over the pair clears the filespec's flag and sets the LUNs' flags.
        ASSERT_EQ(groups.front()->setStopIoMode(op.get()), 0);
        EXPECT_FALSE(heldFs("/s" + tag)->m_ioNotStopped);
        // Called directly, the mode is applied to the pair too: in round 0 this LUN's flag goes
        // from true to false. The group's state is not touched by it.
        EXPECT_EQ(heldLun("sys2:/vol/vol1/pair" + tag)->m_checkIo, setting == 1);
        EXPECT_EQ(groups.front()->getState(), SG_STATE_FILERFENCE);
        for (auto& [key, s] : snapshots) {
            // Unlink so that the next round's LUNs are the only ones.
            SoftPointerList linked(s->getFfileSoftPtrList());
            // Walks the separate list linked, so that unlinking cannot disturb the iteration.
            for (const SoftPointer* sp : linked) s->unlinkFfile(op.get(), *sp);
        }
    }
}

}  // namespace
