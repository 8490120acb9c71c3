// The snapshot object: its names, the typed-name checks, init's view of the volume, acquiring
// lists of snapshots. Runs against the storage-sim systems of toc_world.h.
#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kInvalidName = 207010;

// A dataset operation whose remote-name question the test answers.
class DatasetCommand : public toctest::Command {
  public:
    using toctest::Command::Command;
    bool isDatasetOperation() override { return true; }
    int getRemoteSnapNameForSnapshot(const std::string& name, std::string& remote) override {
        remote = remoteName.empty() ? name : remoteName;
        return remoteStatus;
    }
    int remoteStatus = 0;
    std::string remoteName;  // empty: the name asked
};

class SnapObjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        // Objects an earlier test left registered would answer from their old state.
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials());
        start(0);
    }
    void TearDown() override { stop(); }
    void stop() {
        for (Snapshot* s : held) Snapshot::release(s);
        held.clear();
        for (const std::string& name : taken)
            onVolume([&](FilerVolume* v) { v->deleteSnapshot(name); });
        taken.clear();
        op.reset();
        SblDataBank::removeAll();
    }
    void start(int cmdType) {
        for (Snapshot* s : held) Snapshot::release(s);
        held.clear();
        op = std::make_unique<toctest::Command>(cmdType);
        op->setCaller(0, "root");
    }
    template <class F>
    void onVolume(F body) {
        SoftPointer sp("FilerVolume", "sys1:/vol/vol1", "sys1");
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(op.get(), status, sp);
        ASSERT_NE(volume, nullptr) << status;
        body(volume);
        FilerVolume::release(volume);
    }
    void takeSnapshot(const std::string& name) {
        onVolume([&](FilerVolume* v) { ASSERT_EQ(v->takeSnapshot(name), 0); });
        taken.push_back(name);
    }
    Snapshot* snapshot(const std::string& qtree, const std::string& name) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", qtree, name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        EXPECT_NE(s, nullptr) << status << " " << reports();
        if (s != nullptr) held.push_back(s);
        return s;
    }
    std::vector<int> reportNumbers() {
        std::vector<int> numbers;
        for (const ErrorReport* r : op->getErrorReports()) numbers.push_back(r->getMessageNumber());
        return numbers;
    }
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : op->getErrorReports()) text += r->getMessage();
        return text;
    }
    std::string reportText() {
        return op->getErrorReports().empty() ? "" : op->getErrorReports().front()->getMessage();
    }

    std::unique_ptr<toctest::Command> op;
    std::vector<Snapshot*> held;
    std::vector<std::string> taken;
};

// A snapshot named through a qtree: its parts, what init asked the storage system, and the
// exists flag following the volume's snapshot list (absent is still a valid object).
TEST_F(SnapObjectTest, NamesAndExistenceAfterInit) {
    TOC_WORLD_OR_SKIP();
    takeSnapshot("so.there");
    struct Case {
        const char* qtree;
        const char* shortName;
        bool exists;
        const char* objectName;
    };
    const std::vector<Case> cases = {
        {"", "so.there", true, "sys1:/vol/vol1:so.there"},
        {"qt1", "so.there", true, "sys1:/vol/vol1/qt1:so.there"},
        {"", "so.absent", false, "sys1:/vol/vol1:so.absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectName);
        Snapshot* s = snapshot(c.qtree, c.shortName);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->getObjectName(), c.objectName);
        EXPECT_EQ(s->exists(), c.exists);
        EXPECT_EQ(s->getShortName(), c.shortName);
        EXPECT_EQ(s->getFilerVolumeName(), "sys1:/vol/vol1");
        EXPECT_EQ(s->getSnapQtree(), c.qtree);
        EXPECT_EQ(s->getQtreeName(), "") << "the table's qtree is the path code's to set";
        EXPECT_EQ(s->getFilerName(), "sys1");
        EXPECT_EQ(s->getContext(), "sys1");
        EXPECT_EQ(s->getSystemName(), "sys1");
        EXPECT_EQ(s->getSerialNumber(), "7000000001");
        EXPECT_EQ(s->getPrintedName(), std::string("sys1:/vol/vol1:") + c.shortName);
        EXPECT_EQ(s->dump(), std::string("Snapshot: ") + c.objectName + "\n");
        EXPECT_FALSE(s->isVerified());
        EXPECT_FALSE(s->isRemoteSnapshot());
        EXPECT_EQ(s->getStoc(), nullptr);
    }
    EXPECT_TRUE(op->getErrorReports().empty()) << reports();
}

// In a dataset operation (but backup add) existence is the dataset's answer: a snapshot known
// only by its remote copy exists as such; a failed look-up fails init and leaves the snapshot
// not existing; backup add asks the volume.
TEST_F(SnapObjectTest, ExistenceInDatasetOperations) {
    TOC_WORLD_OR_SKIP();
    takeSnapshot("so.ds");
    constexpr int kLookupFailed = 9925;
    struct Case {
        int cmdType;
        const char* shortName;
        int remoteStatus;
        const char* remoteName;
        int status;
        bool exists;
        bool remote;
    };
    const std::vector<Case> cases = {
        {KVAPI_DATASET_SNAP_RESTORE, "so.ds", 0, "", 0, true, false},
        {KVAPI_DATASET_SNAP_RESTORE, "so.none", 0, "", 0, false, false},
        {KVAPI_DATASET_SNAP_RESTORE, "so.none", 0, "bk1:/vol/bk:so.none", 0, true, true},
        {KVAPI_DATASET_RESTORE_NEW_PATH, "so.ds", kLookupFailed, "", kLookupFailed, false, false},
        {KVAPI_DATASET_BACKUP_ADD, "so.ds", kLookupFailed, "", 0, true, false},
        {KVAPI_DATASET_BACKUP_ADD, "so.none", 0, "bk1:/vol/bk:so.none", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cmdType) + " " + c.shortName + " " + c.remoteName);
        SblDataBank::removeAll();
        DatasetCommand command(c.cmdType);
        command.setCaller(0, "root");
        command.remoteStatus = c.remoteStatus;
        command.remoteName = c.remoteName;
        SoftPointer sp("Snapshot", std::string("sys1:/vol/vol1:") + c.shortName, "sys1");
        // The object is kept past a failed init to read its flag.
        Snapshot probe(sp.getName().c_str(), "sys1");
        probe.setExists(true);
        probe.setOwnerOperation(&command);
        EXPECT_EQ(probe.init(), c.status);
        EXPECT_EQ(probe.exists(), c.exists);
        EXPECT_EQ(probe.isRemoteSnapshot(), c.remote);
        probe.unsetOwnerOperation(&command);
        probe.deinit();
    }
}

// Before init a snapshot knows no volume: the names that need one say "???".
TEST_F(SnapObjectTest, NamesBeforeInit) {
    TOC_WORLD_OR_SKIP();
    Snapshot bare("sys1:/vol/vol1:nightly", "sys1");
    EXPECT_EQ(bare.getFilerVolumeName(), "???");
    EXPECT_EQ(bare.getFilerVolumePrintedName(), "???");
    EXPECT_EQ(bare.getPrintedName(), "???:nightly");
    EXPECT_EQ(bare.getShortName(), "nightly");
    EXPECT_EQ(bare.getFilerVolSoftPtr(), nullptr);
}

// Canonical names from typed names: the storage-system part becomes the name the system is
// known by; a name without a storage system does not parse and says how it should look.
TEST_F(SnapObjectTest, CanonicalNamesFromTypedNames) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* typed;
        int status;
        const char* canonical;
        const char* context;
    };
    const std::vector<Case> cases = {
        {"sys1:/vol/vol1:nightly", 0, "sys1:/vol/vol1:nightly", "sys1"},
        {"sys1:/vol/vol1/qt1:nightly", 0, "sys1:/vol/vol1/qt1:nightly", "sys1"},
        {"sys1-alias:/vol/vol1:nightly", 0, "sys1:/vol/vol1:nightly", "sys1-alias"},
        {"nightly", CRBL_ERROR_INVALID_NAME, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        op->clearErrorReports();
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op.get(), c.typed, sp), c.status) << reports();
        HeldSoftPointer owned(sp);
        if (c.status != 0) {
            EXPECT_EQ(sp, nullptr);
            EXPECT_EQ(reportNumbers(), std::vector<int>{1543});
            EXPECT_EQ(reportText(), std::string("Invalid snapshot name ") + c.typed +
                                        ".Correct format is mystoragesystem:/vol/myvol:snapname\n");
            continue;
        }
        ASSERT_NE(sp, nullptr);
        EXPECT_EQ(sp->getClassName(), "Snapshot");
        EXPECT_EQ(sp->getName(), c.canonical);
        EXPECT_EQ(sp->getContext(), c.context);
    }

    // Known volume: volume name, qtree when given, short name; the volume's context.
    SoftPointer volume("FilerVolume", "sys1:/vol/vol1", "sys1-alias");
    SoftPointer* sp = nullptr;
    ASSERT_EQ(Snapshot::makeCname(op.get(), volume, "qt1", "s", sp), 0);
    EXPECT_EQ(sp->getName(), "sys1:/vol/vol1/qt1:s");
    EXPECT_EQ(sp->getContext(), "sys1-alias");
    delete sp;

    // A list of objects named by full snapshot names; the first failure stops it.
    Snapshot a("sys1:/vol/vol1:a", "sys1");
    Snapshot b("sys1:/vol/vol2:b", "sys1");
    Snapshot bad("nightly", "sys1");
    SoftPointerList sps;
    EXPECT_EQ(Snapshot::makeCnameList(op.get(), {&a, &b}, sps), 0);
    ASSERT_EQ(sps.size(), 2u);
    EXPECT_EQ(sps.back()->getName(), "sys1:/vol/vol2:b");
    sps.clear();
    EXPECT_EQ(Snapshot::makeCnameList(op.get(), {&a, &bad, &b}, sps), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(sps.size(), 1u);
    sps.clear();
}

// The typed-name checks by name type; the volume check compares storage systems by their own
// names and lets the restore commands name a snapshot of another volume.
TEST_F(SnapObjectTest, TypedNameChecks) {
    TOC_WORLD_OR_SKIP();
    enum Check { kSyntax, kOnVolume };
    struct Case {
        Check check;
        const char* name;
        int cmdType;
        int status;
        int report;  // 0: none
    };
    const std::vector<Case> cases = {
        {kSyntax, "sys1:/vol/vol1/lun0", 0, kInvalidName, 1098},
        {kSyntax, "sys1:/vol/vol1/qt1/lun0", 0, 0, 0},
        {kSyntax, "sys1:/vol/vol1:n", 0, 0, 0},
        {kSyntax, "sys1:/vol/vol1/qt1:n", 0, 0, 0},
        {kSyntax, "/vol/vol1:n", 0, 0, 0},
        {kSyntax, "n", 0, 0, 0},
        {kSyntax, "/vol/vol1/x", 0, 0, 0},
        {kSyntax, "sys1:/vol/vol1", 0, kInvalidName, 1612},
        {kSyntax, "vol1:nightly", 0, kInvalidName, 1612},
        {kOnVolume, "sys1:/vol/vol1/lun0", 0, kInvalidName, 1098},
        {kOnVolume, "sys1:/vol/vol1", 0, kInvalidName, 1839},
        {kOnVolume, "nightly", 0, 0, 0},
        {kOnVolume, "sys1:/vol/vol1:n", 0, 0, 0},
        {kOnVolume, "sys1-alias:/vol/vol1:n", 0, 0, 0},
        {kOnVolume, "sys1:/vol/vol1/qt1:n", 0, 0, 0},
        {kOnVolume, "sys1:/vol/vol1/qt1/lun0", 0, 0, 0},
        {kOnVolume, "sys1:/vol/vol2:n", 0, kInvalidName, 1099},
        {kOnVolume, "sys2:/vol/vol1:n", 0, kInvalidName, 1099},
        {kOnVolume, "sys1:/vol/vol2:n", SNAP_RESTORE, 0, 0},
        {kOnVolume, "sys1:/vol/vol2:n", KVAPI_SNAPSHOT_RESTORE, 0, 0},
        {kOnVolume, "sys1:/vol/vol2:n", KVAPI_DATASET_SNAP_RESTORE, 0, 0},
        {kOnVolume, "/vol/vol1:n", 0, 0, 0},
        {kOnVolume, "/vol/vol1/x", 0, 0, 0},
        {kOnVolume, "/vol/vol2:n", 0, kInvalidName, 1101},
        {kOnVolume, "/vol/vol2:n", SNAP_RESTORE, kInvalidName, 1101},
        {kOnVolume, "vol1:nightly", 0, kInvalidName, 1102},
    };
    SoftPointer volume("FilerVolume", "sys1:/vol/vol1", "sys1");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.check == kSyntax ? "syntax " : "on volume ") + c.name + " cmd " +
                     std::to_string(c.cmdType));
        start(c.cmdType);
        const int status = c.check == kSyntax ? Snapshot::checkSnapnameSyntax(op.get(), c.name)
                                              : Snapshot::checkSnapname(op.get(), c.name, volume);
        EXPECT_EQ(status, c.status) << reports();
        EXPECT_EQ(reportNumbers(), c.report == 0 ? std::vector<int>{} : std::vector<int>{c.report});
        for (const ErrorReport* r : op->getErrorReports()) {
            EXPECT_EQ(r->getObjectName(), "Snapshot");
            EXPECT_EQ(r->getClassName(), "???");
        }
    }

    // The LUN-name message names the snapshot the user probably meant.
    start(0);
    EXPECT_EQ(Snapshot::checkSnapname(op.get(), "sys1:/vol/vol1/lun0", volume), kInvalidName);
    EXPECT_EQ(
        reportText(),
        "Invalid snapshot name: sys1:/vol/vol1/lun0, correct format is sys1:/vol/vol1:lun0\n");
    start(0);
    EXPECT_EQ(Snapshot::checkSnapname(op.get(), "sys1:/vol/vol2:n", volume), kInvalidName);
    EXPECT_EQ(reportText(),
              "Invalid snapshot name: sys1:/vol/vol2:n doesn't match storage system "
              "volume name sys1:/vol/vol1\n");
}

// Acquiring a list: each name once more referenced; at the first failure every snapshot this
// call acquired is released again, and the caller's list is left as it was.
TEST_F(SnapObjectTest, AcquireListReleasesOnFailure) {
    TOC_WORLD_OR_SKIP();
    SoftPointer good("Snapshot", "sys1:/vol/vol1:so.a", "sys1");
    SoftPointer other("Snapshot", "sys1:/vol/vol2:so.b", "sys1");
    SoftPointer badName("Snapshot", "sys1:/vol:so.d", "sys1");

    HeldList<Snapshot> snapshots;
    const std::list<SoftPointer*> pair = {&good, &other};
    ASSERT_EQ(Snapshot::acquireList(op.get(), pair, snapshots), 0) << reports();
    ASSERT_EQ(snapshots.size(), 2u);
    Snapshot* first = snapshots.front();
    EXPECT_EQ(first->getRefCount(), 1);

    HeldList<Snapshot> more;
    const std::list<SoftPointer*> three = {&good, &badName, &other};
    EXPECT_EQ(Snapshot::acquireList(op.get(), three, more), kInvalidName);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(first->getRefCount(), 1) << "the namesake acquired by the failed call is released";
    start(0);
    const std::list<SoftPointer*> bad = {&badName};
    EXPECT_NE(Snapshot::acquireList(op.get(), bad, snapshots), 0);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1086});
    EXPECT_EQ(snapshots.size(), 2u);
    // An empty name is refused, not taken for a programming error.
    SoftPointer empty("Snapshot", "", "sys1");
    int status = 0;
    EXPECT_EQ(Snapshot::acquire(op.get(), status, empty), nullptr);
    EXPECT_EQ(status, kInvalidName);
    snapshots.clear();
}

}  // namespace
