// The snapshot names of a snapshot command on storage-sim's sys1 and sys2: the command's own
// names with wildcard expansion and the rollback and fallback names snap delete adds, the
// storage-volume and storage-system listings with their recorded bad names, the volume of a
// name in each form, snapshot objects, and a rename that later look-ups see.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kInvalidName = 206010;
constexpr const char* kVol1 = "sys1:/vol/vol1";

// A snapshot command whose caller is root; it gives its objects back when it ends.
class NamesOp : public SnapOperation {
  public:
    explicit NamesOp(int type) : SnapOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    ~NamesOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
};

// A command-record element holding the given names (a null entry for each nullptr).
class Element {
  public:
    explicit Element(const std::vector<const char*>& names) {
        for (const char* n : names) texts.push_back(n != nullptr ? strdup(n) : nullptr);
        element.type = CMD_ELEMENT_SNAPNAME;
        element.count = static_cast<int>(texts.size());
        element.names = texts.data();
    }
    ~Element() {
        for (char* t : texts) free(t);
    }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;
    cmd_element element = {};

  private:
    std::vector<char*> texts;
};

std::string joined(const std::list<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return "[" + text + "]";
}

class SnapNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials());
        start(SNAP_SHOW);
        // On sys1:/vol/vol1, in this order: two "nm.a" snapshots, one "nm.b", a snapshot with
        // a rollback and a fallback snapshot of its own.
        for (const char* name :
             {"nm.a1", "nm.a2", "nm.b1", "nm.r1", "nm.r1.RESTORE_ROLLBACK_12272026_101010_77",
              "nm.r1-kvxvbbsfallback"})
            take(kVol1, name);
    }
    void TearDown() override {
        op.reset();
        for (const auto& entry : taken)
            onVolume(entry.first, [&](FilerVolume* v) { v->deleteSnapshot(entry.second); });
        taken.clear();
        SblDataBank::removeAll();
        g_supportWildcardSnapNames = 0;
        g_removeRollbackSnaps = 0;
        g_createVbbsFallbackSnaps = 0;
    }
    void start(int type) { op = std::make_unique<NamesOp>(type); }
    template <class F>
    void onVolume(const std::string& name, F body) {
        SoftPointer sp("FilerVolume", name, name.substr(0, name.find(':')));
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(op.get(), status, sp);
        ASSERT_NE(volume, nullptr) << status;
        body(volume);
        FilerVolume::release(volume);
    }
    void take(const std::string& volume, const std::string& name) {
        onVolume(volume, [&](FilerVolume* v) { ASSERT_EQ(v->takeSnapshot(name), 0) << name; });
        taken.emplace_back(volume, name);
    }
    // The full names of every snapshot of the volume, as the storage system lists them.
    std::list<std::string> listed(const std::string& volume) {
        std::list<std::string> names;
        onVolume(volume, [&](FilerVolume* v) {
            std::list<std::string> shortNames;
            ASSERT_EQ(v->getSnapshotNames(shortNames), 0);
            for (const std::string& s : shortNames) names.push_back(volume + ":" + s);
        });
        return names;
    }
    std::string numbers() {
        std::string text;
        for (const ErrorReport* r : op->getErrorReports())
            text += (text.empty() ? "" : " ") + std::to_string(r->getMessageNumber());
        return text;
    }
    std::string messages() {
        std::string text;
        for (const ErrorReport* r : op->getErrorReports()) text += r->getMessage() + "|";
        return text;
    }

    std::unique_ptr<NamesOp> op;
    std::vector<std::pair<std::string, std::string>> taken;
};

// The command's own names: what lands in the name list, the status and the report numbers
// for each name form, wildcard setting and snap delete's extra names.
TEST_F(SnapNamesTest, CommandNamesByFormAndSetting) {
    TOC_WORLD_OR_SKIP();
    const std::string v = std::string(kVol1) + ":";
    struct Case {
        const char* what;
        int type;
        bool wildcards;
        bool removeRollback;
        int fallback;
        std::vector<const char*> names;
        int status;
        std::list<std::string> expected;
        const char* reports;
    };
    const std::vector<Case> cases = {
        {"prefix keeps matching snapshots in volume order",
         SNAP_SHOW,
         true,
         false,
         0,
         {"sys1:/vol/vol1:nm.a*"},
         0,
         {v + "nm.a1", v + "nm.a2"},
         ""},
        {"a prefix matching nothing leaves no name",
         SNAP_SHOW,
         true,
         false,
         0,
         {"sys1:/vol/vol1:nm.zz*"},
         0,
         {},
         ""},
        {"star inside the snapshot part is refused",
         SNAP_SHOW,
         true,
         false,
         0,
         {"sys1:/vol/vol1:nm.*1"},
         kInvalidName,
         {},
         "1164"},
        {"create refuses a wildcard name",
         SNAP_CREATE,
         true,
         false,
         0,
         {"sys1:/vol/vol1:nm.a*"},
         kInvalidName,
         {},
         "1147"},
        {"rename refuses a wildcard name",
         SNAP_RENAME,
         true,
         false,
         0,
         {"sys1:/vol/vol1:nm.a*"},
         kInvalidName,
         {},
         "1147"},
        {"create refuses a line end in the new name",
         SNAP_CREATE,
         false,
         false,
         0,
         {"sys1:/vol/vol1:a\nb"},
         kInvalidName,
         {},
         "1612"},
        {"the web service's create refuses the first and last control characters",
         KVAPI_SNAPSHOT_CREATE,
         false,
         false,
         0,
         {"sys1:/vol/vol1:\x01"
          "a",
          "b\x7f"},
         kInvalidName,
         {},
         "1612"},
        {"rename refuses a control character in the new name",
         SNAP_RENAME,
         false,
         false,
         0,
         {"sys1:/vol/vol1:nm.a1",
          "sys1:/vol/vol1:nm\x1f"
          "a"},
         kInvalidName,
         {},
         "1612"},
        {"an existing name with a control character stays reachable",
         SNAP_RENAME,
         false,
         false,
         0,
         {"sys1:/vol/vol1:c\nd", "sys1:/vol/vol1:cd"},
         0,
         {v + "c\nd", v + "cd"},
         ""},
        {"delete takes such a name as it is",
         SNAP_DELETE,
         false,
         false,
         0,
         {"sys1:/vol/vol1:c\td"},
         0,
         {v + "c\td"},
         ""},
        {"wildcards off keep the name as typed",
         SNAP_SHOW,
         false,
         false,
         0,
         {"sys1:/vol/vol1:nm.a*"},
         0,
         {v + "nm.a*"},
         ""},
        {"a short wildcard takes the volume of the expansion before it",
         SNAP_SHOW,
         true,
         false,
         0,
         {"sys1:/vol/vol1:nm.a*", "nm.b*"},
         0,
         {v + "nm.a1", v + "nm.a2", v + "nm.b1"},
         ""},
        {"a short wildcard without a volume stays, reported",
         SNAP_SHOW,
         true,
         false,
         0,
         {"nm.b*"},
         0,
         {"nm.b*"},
         "1046"},
        {"empty and missing names",
         SNAP_DELETE,
         true,
         false,
         0,
         {"", nullptr, "sys1:/vol/vol1:nm.b*"},
         0,
         {"", v + "nm.b1"},
         ""},
        {"delete adds the rollback snapshots, expanded with wildcards off",
         SNAP_DELETE,
         false,
         true,
         1,
         {"sys1:/vol/vol1:nm.r1"},
         0,
         {v + "nm.r1", v + "nm.r1.RESTORE_ROLLBACK_12272026_101010_77",
          v + "nm.r1-kvxvbbsfallback"},
         ""},
        {"delete adds the rollback snapshots with wildcards on",
         SNAP_DELETE,
         true,
         true,
         0,
         {"sys1:/vol/vol1:nm.r1"},
         0,
         {v + "nm.r1", v + "nm.r1.RESTORE_ROLLBACK_12272026_101010_77"},
         ""},
        {"no rollback snapshots to add",
         SNAP_DELETE,
         false,
         true,
         0,
         {"sys1:/vol/vol1:nm.a1"},
         0,
         {v + "nm.a1"},
         ""},
        {"a short name's rollback snapshots come from the volume before",
         SNAP_DELETE,
         false,
         true,
         0,
         {"sys1:/vol/vol1:nm.a1", "nm.r1"},
         0,
         {v + "nm.a1", "nm.r1", v + "nm.r1.RESTORE_ROLLBACK_12272026_101010_77"},
         ""},
        {"a fallback name gets no second suffix",
         SNAP_DELETE,
         false,
         false,
         1,
         {"sys1:/vol/vol1:nm.r1-kvxvbbsfallback"},
         0,
         {v + "nm.r1-kvxvbbsfallback"},
         ""},
        {"rollback names only for snap delete",
         SNAP_SHOW,
         false,
         true,
         1,
         {"sys1:/vol/vol1:nm.r1"},
         0,
         {v + "nm.r1"},
         ""},
        {"a delete wildcard covers the fallback snapshots it matches",
         SNAP_DELETE,
         true,
         true,
         1,
         {"sys1:/vol/vol1:nm.r*"},
         0,
         {v + "nm.r1", v + "nm.r1.RESTORE_ROLLBACK_12272026_101010_77",
          v + "nm.r1-kvxvbbsfallback"},
         ""},
        {"a delete wildcard keeps its own rollback names out",
         SNAP_DELETE,
         true,
         true,
         0,
         {"sys1:/vol/vol1:nm.a*"},
         0,
         {v + "nm.a1", v + "nm.a2"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.type);
        g_supportWildcardSnapNames = c.wildcards;
        g_removeRollbackSnaps = c.removeRollback;
        g_createVbbsFallbackSnaps = c.fallback;
        Element names(c.names);
        EXPECT_EQ(op->saveSnapshotNames(names.element), c.status) << messages();
        if (c.status == 0) {
            EXPECT_EQ(joined(op->m_snapNames), joined(c.expected));
        }
        EXPECT_EQ(numbers(), c.reports) << messages();
    }
    start(SNAP_SHOW);
    Element none({});
    EXPECT_EQ(op->saveSnapshotNames(none.element), 0);
    EXPECT_TRUE(op->m_snapNames.empty());
}

// "<system>:/vol/<volume>:*" stands for every snapshot of the volume; the refusal names the
// name and the symbol.
TEST_F(SnapNamesTest, WholeVolumeWildcardAndRefusalTexts) {
    TOC_WORLD_OR_SKIP();
    g_supportWildcardSnapNames = 1;
    Element all({"sys1:/vol/vol1:*"});
    ASSERT_EQ(op->saveSnapshotNames(all.element), 0) << messages();
    EXPECT_EQ(joined(op->m_snapNames), joined(listed(kVol1)));

    // A control character is shown as "?", so the report stays on its line.
    start(SNAP_CREATE);
    Element control({"sys1:/vol/vol1:a\nb"});
    EXPECT_EQ(op->saveSnapshotNames(control.element), kInvalidName);
    EXPECT_EQ(messages(), "Invalid snapshot name: sys1:/vol/vol1:a?b\n|");

    start(SNAP_CREATE);
    Element create({"sys1:/vol/vol1:nm*"});
    EXPECT_EQ(op->saveSnapshotNames(create.element), kInvalidName);
    EXPECT_EQ(messages(),
              "Invalid snapshot name sys1:/vol/vol1:nm* -- '*' symbol is not allowed in "
              "snapname\n|");
    start(SNAP_SHOW);
    Element middle({"sys1:/vol/vol1:n*m"});
    EXPECT_EQ(op->saveSnapshotNames(middle.element), kInvalidName);
    EXPECT_EQ(messages(),
              "Invalid snapshot name sys1:/vol/vol1:n*m -- '*' symbol cannot be used in the "
              "middle of snapname\n|");
}

// The longest name a command would give a snapshot: the name itself, the multi-volume
// temporary name (34 characters more) and the fallback copy's (16 more), against the 255 a
// storage system takes; the short part of a long name is what counts.
TEST_F(SnapNamesTest, LongestDerivedNameWithinWhatAStorageSystemTakes) {
    TOC_WORLD_OR_SKIP();
    struct Row {
        const char* what;
        std::string name;
        bool temporary, fallback, refused;
    };
    const std::string volume = std::string(kVol1) + ":";
    const Row rows[] = {
        {"255 alone", std::string(255, 'a'), false, false, false},
        {"256 alone", std::string(256, 'a'), false, false, true},
        {"a long form's short part counts", volume + std::string(255, 'a'), false, false, false},
        {"221 with its temporary name", std::string(221, 'a'), true, false, false},
        {"222 with its temporary name", std::string(222, 'a'), true, false, true},
        {"239 with its fallback copy", std::string(239, 'a'), false, true, false},
        {"240 with its fallback copy", std::string(240, 'a'), false, true, true},
        {"222 with both", std::string(222, 'a'), true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(SNAP_CREATE);
        EXPECT_EQ(SnapOperation::snapNameTooLong(row.name, row.temporary, row.fallback),
                  row.refused);
        EXPECT_EQ(op->checkSnapNameLengths(row.name, row.temporary, row.fallback),
                  row.refused ? kInvalidName : 0);
        EXPECT_EQ(numbers(), row.refused ? "2961" : "");
    }
    // The name shown with the longest form it would give.
    start(SNAP_RENAME);
    EXPECT_NE(op->checkSnapNameLengths(std::string(240, 'b'), false, true), 0);
    EXPECT_EQ(messages(), "Invalid snapshot name: " + std::string(240, 'b') +
                              "\nThis command would also name a snapshot " + std::string(240, 'b') +
                              "-kvxvbbsfallback, which has 256 characters; a snapshot name may "
                              "have at most 255.\n|");
}

// The volume of a snapshot name in each form, with and without a default volume.
TEST_F(SnapNamesTest, VolumeOfEachNameForm) {
    TOC_WORLD_OR_SKIP();
    int found = -1;
    FilerVolume* vol1 = op->findFilerVolume("sys1:/vol/vol1:x", nullptr, found);
    ASSERT_NE(vol1, nullptr) << found;
    struct Case {
        const char* name;
        bool withDefault;
        const char* volume;  // null: none
        int status;
        const char* reports;
    };
    const std::vector<Case> cases = {
        {"sys2:/vol/vol3:s1", false, "sys2:/vol/vol3", 0, ""},
        {"sys2:/vol/vol3:s1", true, "sys2:/vol/vol3", 0, ""},
        {"/vol/vol2:s1", true, "sys1:/vol/vol2", 0, ""},
        {"/vol/vol2:s1", false, nullptr, kInvalidName, "1045"},
        {"s1", true, "sys1:/vol/vol1", 0, ""},
        {"s1", false, nullptr, kInvalidName, "1046"},
        {"sys1:/vol/vol1", true, nullptr, kInvalidName, "1844"},
        {"sys1:/vol/vol1/lun0", true, nullptr, kInvalidName, "1098"},
        {"sys1:vol1:s1:s2", true, nullptr, kInvalidName, "1047"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.withDefault ? " with default" : ""));
        op->clearErrorReports();
        int status = -1;
        FilerVolume* v = op->findFilerVolume(c.name, c.withDefault ? vol1 : nullptr, status);
        EXPECT_EQ(status, c.status);
        if (c.volume == nullptr) {
            EXPECT_EQ(v, nullptr);
        } else {
            ASSERT_NE(v, nullptr);
            EXPECT_STREQ(v->getObjectName(), c.volume);
        }
        FilerVolume::release(v);
        EXPECT_EQ(numbers(), c.reports) << messages();
    }
    FilerVolume::release(vol1);
}

// Snapshot objects of a full name and of a short name with a default volume; a name without a
// volume has none.
TEST_F(SnapNamesTest, SnapshotObjects) {
    TOC_WORLD_OR_SKIP();
    start(SNAP_DELETE);
    int status = -1;
    Snapshot* full = op->makeSnapshotObject("sys1:/vol/vol1:nm.a1", nullptr, status);
    ASSERT_NE(full, nullptr) << status << messages();
    EXPECT_EQ(status, 0);
    EXPECT_STREQ(full->getObjectName(), "sys1:/vol/vol1:nm.a1");
    EXPECT_TRUE(full->exists());

    const SoftPointer vol1("FilerVolume", kVol1, "sys1");
    Snapshot* shortOne = op->makeSnapshotObject("nm.none", &vol1, status);
    ASSERT_NE(shortOne, nullptr) << status << messages();
    EXPECT_STREQ(shortOne->getObjectName(), "sys1:/vol/vol1:nm.none");
    EXPECT_FALSE(shortOne->exists());
    // A short name on the volume of a full one is the same object.
    Snapshot* again = op->makeSnapshotObject("nm.a1", &vol1, status);
    EXPECT_EQ(again, full) << status << messages();
    Snapshot::release(again);
    Snapshot::release(full);
    Snapshot::release(shortOne);

    EXPECT_EQ(op->makeSnapshotObject("nm.a1", nullptr, status), nullptr);
    EXPECT_EQ(status, kInvalidName);
    EXPECT_EQ(numbers(), "1046");
}

// After a rename the volume's snapshot list and both names' objects of this process show it;
// a rename the storage system refuses changes nothing and is reported.
TEST_F(SnapNamesTest, RenameIsSeenByLaterLookups) {
    TOC_WORLD_OR_SKIP();
    start(SNAP_RENAME);
    take(kVol1, "nm.old");
    int status = 0;
    // Both names looked up first, as a rename's checks do: the volume's cache and the objects
    // hold the state before the rename.
    Snapshot* before = op->makeSnapshotObject("sys1:/vol/vol1:nm.old", nullptr, status);
    Snapshot* target = op->makeSnapshotObject("sys1:/vol/vol1:nm.new", nullptr, status);
    ASSERT_NE(before, nullptr);
    ASSERT_NE(target, nullptr);
    ASSERT_TRUE(before->exists());
    ASSERT_FALSE(target->exists());

    ASSERT_EQ(op->renameSnapshotInVol("sys1:/vol/vol1:nm.old", "nm.new"), 0) << messages();
    taken.emplace_back(kVol1, "nm.new");
    EXPECT_FALSE(before->exists());
    EXPECT_TRUE(target->exists());
    onVolume(kVol1, [](FilerVolume* v) {
        EXPECT_TRUE(v->isSnapshotInList("nm.new"));
        EXPECT_FALSE(v->isSnapshotInList("nm.old"));
    });
    Snapshot::release(before);
    Snapshot::release(target);

    // Renaming the old name again: the storage system no longer has it.
    EXPECT_NE(op->renameSnapshotInVol("sys1:/vol/vol1:nm.old", "nm.other"), 0);
    EXPECT_FALSE(op->getErrorReports().empty());
    onVolume(kVol1, [](FilerVolume* v) { EXPECT_TRUE(v->hasSnapshot("nm.new")); });

    op->clearErrorReports();
    EXPECT_EQ(op->renameSnapshotInVol("nm.new", "nm.other"), kInvalidName);
    EXPECT_EQ(numbers(), "1046");
}

// Snap show by storage volumes: every snapshot of a good volume; bad names and missing
// volumes are recorded with their reports and do not fail.
TEST_F(SnapNamesTest, VolumeListingRecordsBadVolumes) {
    TOC_WORLD_OR_SKIP();
    std::list<std::string> names = {"sys1:/vol/vol1", "/vol/vol1", "sys1:/vol/none",
                                    "sys2:/vol/vol3/qa"};
    EXPECT_EQ(op->saveSnapshotNamesFromFilerVol(names, 4), 0) << messages();
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(joined(op->m_snapNames), joined(listed(kVol1)));
    EXPECT_EQ(joined(op->m_errorFilerVolNames), "[/vol/vol1, sys1:/vol/none, sys2:/vol/vol3/qa]");
    EXPECT_TRUE(op->m_errorFilerNames.empty());
    EXPECT_EQ(numbers(), "1210 1603 1210");
    EXPECT_EQ(messages(),
              "Bad storage system volume name: /vol/vol1\n|storage system volume sys1:/vol/none "
              "does not exist\n|Bad storage system volume name: sys2:/vol/vol3/qa\n|");
    for (const ErrorReport* r : op->getErrorReports()) EXPECT_EQ(r->getClassName(), "FilerVolume");
}

// Snap show by storage systems: the snapshots of every volume of a reachable system, in the
// system's volume order; a system that cannot be reached is recorded.
TEST_F(SnapNamesTest, SystemListing) {
    TOC_WORLD_OR_SKIP();
    take("sys2:/vol/vol3", "nm.f1");
    Element systems({"sys2", "nosuch"});
    EXPECT_EQ(op->saveSnapshotNamesFromFiler(systems.element), 0) << messages();
    std::list<std::string> expected;
    for (const char* volume : {"sys2:/vol/vol1", "sys2:/vol/vol2", "sys2:/vol/vol3"})
        expected.splice(expected.end(), listed(volume));
    EXPECT_EQ(joined(op->m_snapNames), joined(expected));
    EXPECT_NE(joined(op->m_snapNames).find("sys2:/vol/vol3:nm.f1"), std::string::npos);
    EXPECT_EQ(joined(op->m_errorFilerNames), "[nosuch]");
    EXPECT_FALSE(op->getErrorReports().empty()) << "the unreachable system's report is kept";
}

}  // namespace
