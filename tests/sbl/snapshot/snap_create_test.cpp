// Taking a snapshot with its tables of contents on storage-sim: one table at the volume root and
// one per qtree holding the snapshot's LUNs, all in the snapshot and none left on the live
// volume after the clean-up; a qtree table that cannot be written; the fallback snapshot; the
// snap id; remove, rename and clone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// Statuses the tests expect back: the first from createStoc with no LUN linked, the second from
// remove on an absent snapshot, the third from clone onto the snapshot's own name.
constexpr int kInternal = 207259;
constexpr int kNotFound = 207006;
constexpr int kInvalidName = 207010;

// These paths are the ones liveFiles probes on the live volume, so a table or lock written to
// another directory would go unnoticed until it is added here and to liveFiles.
const char* const kRootTable = "/vol/vol3/.stoc.xml";
const char* const kRootLock = "/vol/vol3/.kelvane_lock";
const char* const kQtreeTables[] = {"/vol/vol3/qa/.stoc.xml", "/vol/vol3/qb/.stoc.xml"};
const char* const kQtreeLocks[] = {"/vol/vol3/qa/.kelvane_lock", "/vol/vol3/qb/.kelvane_lock"};

// Keeps list order and duplicates, so one comparison with a vector checks which reports were made,
// how many and in what order.
std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

// The host as the table of contents records it.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    // Fixed answers with status 0 keep the recorded host the same on whatever machine runs the
    // tests.
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic_147148-26";
        release = "5.10";
        return 0;
    }
};

class CreateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        doubles.reg<OsAssistant, HostOs>();
        // TearDown restores these by position: 0 is the fallback flag, 1 the qtree table flag, 2
        // the parallel flag. Keep both orders in step, and save before the zeroing below.
        saved = {g_createVbbsFallbackSnaps, g_mustCreateStocOnQtree, g_enableParallelOps};
        g_createVbbsFallbackSnaps = 0;
        g_mustCreateStocOnQtree = 0;
        g_enableParallelOps = 0;
        op = std::make_unique<toctest::Command>(SNAP_CREATE);
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp stopped early. After a start-up error op and saved
        // may still be unset, and indexing an empty saved would be undefined, so nothing below is
        // touched.
        if (!toctest::started().error.empty()) return;
        testpoint_disarm_all();
        // The references go back while op and the bank still exist. The held list covers snapshots
        // from snapshot() as well as the clone a test adds itself.
        for (Snapshot* s : held) Snapshot::release(s);
        held.clear();
        // Removes what a test left on the volume, so that the next one starts from an empty state.
        // The results are ignored because most of these files are usually gone already.
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonSnapshotInfo> list;
            if (q->snapshot_list_info(list, true, "vol3") == 0)
                for (const QuillonSnapshotInfo& s : list) q->snapshot_delete(s.name, "vol3");
            for (const std::string& lun : luns) q->lun_destroy(lun, true);
            for (const char* p : {kRootTable, kRootLock, kQtreeTables[0], kQtreeTables[1]})
                q->file_delete(p, false);
        });
        // Only now can op go: onSystem above acquires its Filer through it.
        op.reset();
        g_createVbbsFallbackSnaps = saved[0];
        g_mustCreateStocOnQtree = saved[1];
        g_enableParallelOps = saved[2];
        SblDataBank::removeAll();
        config_deinit();
    }

    // Acquires the Filer for one call of body and releases it afterwards. A failed ASSERT inside
    // body returns from the lambda only, so the release still runs and the calling test continues.
    // If the Filer cannot be acquired, the test is marked failed and body is not run.
    template <class F>
    void onSystem(F body) {
        SoftPointer sp("Filer", "sys2", "sys2");
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // Returns a snapshot object for the volume without taking a snapshot there; that needs
    // create() or takeOnSystem. The fixture holds the reference and releases it in TearDown, so
    // callers must not. On failure it returns null, which callers check with ASSERT_NE.
    Snapshot* snapshot(const std::string& name) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op.get(), "sys2:/vol/vol3", "", name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
        // The soft pointer from makeCname belongs to the caller and is needed only for the
        // acquire.
        delete sp;
        EXPECT_NE(s, nullptr) << status;
        if (s != nullptr) held.push_back(s);
        return s;
    }
    // A LUN of the path ("/vol/vol3/..."), linked to the snapshot.
    void linkLun(Snapshot* snap, const std::string& path) {
        // A LUN is created once per test and reused by later rounds. For example, the "one.qtree"
        // case finds qa/l1 from the case before it and creates only qa/l3. The size is 8 MiB (8 <<
        // 20 bytes).
        if (std::find(luns.begin(), luns.end(), path) == luns.end()) {
            onSystem([&](FilerQuillon* q) {
                ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
            });
            luns.push_back(path);
        }
        lunSoftPtrs.push_back(HeldSoftPointer(new SoftPointer("Viziz", "sys2:" + path, "sys2")));
        // The snapshot is handed a separate heap copy, so clearing lunSoftPtrs between rounds does
        // not touch what was linked.
        ASSERT_EQ(snap->linkFfile(op.get(), new SoftPointer(*lunSoftPtrs.back())), 0) << path;
    }
    // The pointers are borrowed from lunSoftPtrs: the caller must not delete them, and they are
    // valid only until that vector is cleared.
    std::list<SoftPointer*> lunList() const {
        std::list<SoftPointer*> list;
        for (const auto& sp : lunSoftPtrs) list.push_back(sp.get());
        return list;
    }
    // Passes the same LUNs as second and fourth argument and an empty first list. With nothing
    // linked both lists are empty, which is how the internal error test gets its case.
    int createStoc(Snapshot* snap, const std::string& snapId = "id-1") {
        return snap->createStoc({}, lunList(), snapId, lunList());
    }
    // Reads the whole file in pieces of up to 4096 bytes. A file of 5000 bytes gives 4096, then
    // 904, and the read at offset 5000 yields nothing and ends the loop.
    std::string remote(const std::string& path, bool& exists) {
        std::string all;
        exists = false;
        onSystem([&](FilerQuillon* q) {
            for (int32_t offset = 0;;) {
                int32_t got = 0;
                char* data = nullptr;
                int rc = q->ascii_file_read(path, 4096, offset, got, data);
                // One successful read is enough, so an empty file counts as existing although the
                // returned text is empty.
                if (rc == 0) exists = true;
                if (rc != 0 || got <= 0 || data == nullptr) {
                    // The buffer is freed on this way out too; free accepts the null pointer that
                    // a failed read may leave.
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
    bool remoteExists(const std::string& path) {
        bool exists = false;
        remote(path, exists);
        return exists;
    }
    // The table files and lock files on the live volume.
    std::set<std::string> liveFiles() {
        std::set<std::string> out;
        for (const char* p : {kRootTable, kRootLock, kQtreeTables[0], kQtreeTables[1],
                              kQtreeLocks[0], kQtreeLocks[1]})
            if (remoteExists(p)) out.insert(p);
        return out;
    }
    std::set<std::string> snapshotNames() {
        std::set<std::string> names;
        onSystem([&](FilerQuillon* q) {
            std::list<QuillonSnapshotInfo> list;
            ASSERT_EQ(q->snapshot_list_info(list, true, "vol3"), 0);
            for (const QuillonSnapshotInfo& s : list) names.insert(s.name);
        });
        return names;
    }
    // Takes the snapshot directly on the storage system, bypassing the Snapshot class, so no table
    // or fallback snapshot comes with it.
    void takeOnSystem(const std::string& name) {
        onSystem([&](FilerQuillon* q) { ASSERT_EQ(q->snapshot_create(name, "vol3"), 0); });
    }

    assttest::Doubles doubles;
    std::unique_ptr<toctest::Command> op;
    std::vector<Snapshot*> held;
    // Paths created so far in this test. It is not cleared between rounds, because TearDown
    // destroys the LUNs from it.
    std::vector<std::string> luns;
    // The links of the current round only; tests with several rounds clear it before linking
    // again.
    std::vector<HeldSoftPointer> lunSoftPtrs;
    std::vector<int> saved;
};

// One table at the root and one per qtree that holds a linked LUN, each qtree once; the
// snapshot keeps every table with the group's snap id, and the clean-up leaves no table or
// lock file on the live volume.
TEST_F(CreateTest, TablesAtTheRootAndOncePerQtreeKeptOnlyBySnapshot) {
    struct Case {
        const char* snap;
        std::vector<std::string> luns;
        std::set<std::string> qtreeTables;
    } cases[] = {
        {"two.qtrees",
         {"/vol/vol3/lroot", "/vol/vol3/qa/l1", "/vol/vol3/qb/l2"},
         {kQtreeTables[0], kQtreeTables[1]}},
        {"one.qtree", {"/vol/vol3/qa/l1", "/vol/vol3/qa/l3"}, {kQtreeTables[0]}},
        {"root.only", {"/vol/vol3/lroot"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snap);
        lunSoftPtrs.clear();
        Snapshot* snap = snapshot(c.snap);
        ASSERT_NE(snap, nullptr);
        for (const std::string& lun : c.luns) linkLun(snap, lun);
        // An id of its own for each round, so finding it in the snapshot's table shows that this
        // round wrote the table.
        const std::string snapId = std::string("id-of-") + c.snap;

        ASSERT_EQ(createStoc(snap, snapId), 0) << optest::messages(op->getErrorReports());
        ASSERT_NE(snap->getStoc(), nullptr);
        EXPECT_EQ(snap->getQtreeStocList().size(), c.qtreeTables.size());
        std::set<std::string> expected = c.qtreeTables;
        // The root table is expected in every case, even for "one.qtree", whose two LUNs both lie
        // in qa and share a single qtree table.
        expected.insert(kRootTable);
        expected.insert(kRootLock);  // the root table is written under the put-file lock
        EXPECT_EQ(liveFiles(), expected);

        // The order matters: a snapshot captures the volume as it is at that moment, so the tables
        // must be written before create() and deleted only after it.
        ASSERT_EQ(snap->create(), 0) << optest::messages(op->getErrorReports());
        EXPECT_TRUE(snap->exists());
        EXPECT_EQ(snap->cleanupStocs(), 0) << optest::messages(op->getErrorReports());
        EXPECT_EQ(snap->getStoc(), nullptr);
        EXPECT_TRUE(snap->getQtreeStocList().empty());
        EXPECT_EQ(liveFiles(), std::set<std::string>{});

        std::vector<std::string> inSnapshot = {std::string("/vol/vol3/.snapshot/") + c.snap +
                                               "/.stoc.xml"};
        for (const std::string& table : c.qtreeTables) {
            // Cuts the file name off: "/vol/vol3/qa/.stoc.xml" gives "/vol/vol3/qa", and the table
            // is then looked for at "/vol/vol3/qa/.snapshot/two.qtrees/.stoc.xml".
            const std::string qtreeDir = table.substr(0, table.rfind('/'));
            inSnapshot.push_back(qtreeDir + "/.snapshot/" + c.snap + "/.stoc.xml");
        }
        bool exists = false;
        // Only the root table's text is searched for the id; the qtree tables are checked for
        // existence alone.
        EXPECT_NE(remote(inSnapshot.front(), exists).find(snapId), std::string::npos);
        for (const std::string& path : inSnapshot) EXPECT_TRUE(remoteExists(path)) << path;
        EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{});
    }
}

// A qtree table that cannot be written cleans up every qtree table; by default the create goes
// on with a warning in place of the earlier errors, the root table in place; when qtree tables
// are required the root table goes too and the failure is answered.
TEST_F(CreateTest, QtreeTableFailureWarnsOrFailsAndLeavesNoQtreeTable) {
    // The code the test point is armed with. It must come back as the status when qtree tables are
    // required, and otherwise as the code of the warning.
    constexpr int kArmed = 225017;
    struct Case {
        int mustCreate;
        int status;
        bool rootInPlace;
    } cases[] = {{0, 0, true}, {1, kArmed, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mustCreate);
        g_mustCreateStocOnQtree = c.mustCreate;
        lunSoftPtrs.clear();
        // Both rounds share op, so reports from the first would otherwise be counted in the
        // second.
        op->clearErrorReports();
        op->clearWarningReports();
        Snapshot* snap = snapshot(std::string("qtfail.") + std::to_string(c.mustCreate));
        ASSERT_NE(snap, nullptr);
        for (const char* lun : {"/vol/vol3/lroot", "/vol/vol3/qa/l1", "/vol/vol3/qb/l2"})
            linkLun(snap, lun);
        // Planted to tell the two outcomes apart: the tolerated failure must empty the error list,
        // this report included, while the required one must leave it as the only entry.
        op->reportError("earlier", "Test", 1, 3, 9999, "an earlier failure");
        testpoint_arm("Snapshot", "qtree-create-stoc", kArmed);

        EXPECT_EQ(createStoc(snap), c.status);
        testpoint_disarm_all();
        EXPECT_TRUE(snap->getQtreeStocList().empty());
        EXPECT_EQ(snap->getStoc() != nullptr, c.rootInPlace);
        std::set<std::string> expected;
        // The lock file stays beside the root table until cleanupStocs, as after a successful
        // createStoc.
        if (c.rootInPlace) expected = {kRootTable, kRootLock};
        EXPECT_EQ(liveFiles(), expected);
        if (c.mustCreate == 0) {
            EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{});
            ASSERT_EQ(numbers(op->getWarningReports()), std::vector<int>{1088});
            EXPECT_EQ(op->getWarningReports().front()->getCode(), kArmed);
        } else {
            EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{9999});
        }
        // In the second round the root table is already gone, so this also checks that a clean-up
        // with nothing to delete answers 0.
        EXPECT_EQ(snap->cleanupStocs(), 0);
        EXPECT_EQ(liveFiles(), std::set<std::string>{});
    }
}

// A root table the storage system refuses to delete once: the failure is answered with its
// report, and still no table or lock file stays on the live volume (the qtree tables go too).
TEST_F(CreateTest, RefusedRootCleanupIsAnsweredAndLeavesNothingBehind) {
    Snapshot* snap = snapshot("refused.cleanup");
    ASSERT_NE(snap, nullptr);
    for (const char* lun : {"/vol/vol3/lroot", "/vol/vol3/qa/l1"}) linkLun(snap, lun);
    ASSERT_EQ(createStoc(snap), 0) << optest::messages(op->getErrorReports());
    ASSERT_EQ(liveFiles(), (std::set<std::string>{kRootTable, kRootLock, kQtreeTables[0]}));
    auto& world = toctest::started().world;
    // Set only after the tables are written, so the refusal falls in the clean-up, and cleared
    // before the live volume is checked.
    ASSERT_NE(world.fault("127.0.0.3", "file-delete-file", "fail", 13002, "refused", 1), "");
    EXPECT_NE(snap->cleanupStocs(), 0);
    world.clearFaults("127.0.0.3");
    // The volume's report of the refused call and, once, the table's.
    const std::vector<int> reported = numbers(op->getErrorReports());
    EXPECT_EQ(std::count(reported.begin(), reported.end(), 1066), 1)
        << optest::messages(op->getErrorReports());
    // The table object is dropped even though the clean-up answered a failure.
    EXPECT_EQ(snap->getStoc(), nullptr);
    EXPECT_TRUE(snap->getQtreeStocList().empty());
    EXPECT_EQ(liveFiles(), std::set<std::string>{});
}

TEST_F(CreateTest, TableWithoutLinkedStorageFilesIsAnInternalError) {
    Snapshot* snap = snapshot("nofiles");
    ASSERT_NE(snap, nullptr);
    const int savedAssert = g_doAssert;
    // Switched off only around the call. The check is an EXPECT, not an ASSERT, because a failure
    // must still reach the line that restores the global.
    g_doAssert = 0;
    EXPECT_EQ(createStoc(snap), kInternal);
    g_doAssert = savedAssert;
    EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{1597});
    EXPECT_EQ(snap->getStoc(), nullptr);
    EXPECT_EQ(liveFiles(), std::set<std::string>{});
}

// The fallback snapshot is taken only when configured, and its own failure does not fail the
// create.
TEST_F(CreateTest, FallbackSnapshotWhenConfiguredItsFailureIgnored) {
    struct Case {
        const char* name;
        int fallback;
        bool fallbackExists;
        std::set<std::string> names;
    } cases[] = {
        {"plain", 0, false, {"plain"}},
        {"nightly", 1, false, {"nightly", "nightly-kvxvbbsfallback"}},
        {"again", 1, true, {"again", "again-kvxvbbsfallback"}},
    };
    // Snapshots of earlier rounds stay on the volume, so the expected names add up: one after
    // "plain", three after "nightly", five after "again".
    std::set<std::string> all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_createVbbsFallbackSnaps = c.fallback;
        lunSoftPtrs.clear();
        // With the fallback name already taken, the fallback inside create() must fail, while
        // create() itself still has to answer 0.
        if (c.fallbackExists) takeOnSystem(std::string(c.name) + "-kvxvbbsfallback");
        Snapshot* snap = snapshot(c.name);
        ASSERT_NE(snap, nullptr);
        linkLun(snap, "/vol/vol3/lroot");
        ASSERT_EQ(createStoc(snap), 0) << optest::messages(op->getErrorReports());
        EXPECT_EQ(snap->create(), 0) << optest::messages(op->getErrorReports());
        EXPECT_TRUE(snap->exists());
        EXPECT_EQ(snap->cleanupStocs(), 0);
        all.insert(c.names.begin(), c.names.end());
        EXPECT_EQ(snapshotNames(), all);
        op->clearErrorReports();
    }
}

TEST_F(CreateTest, SnapIdNamesSnapshotHostProcessLocalTimeAndRandom) {
    const char* savedTz = getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv returned.
    const std::string keep = savedTz != nullptr ? savedTz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    tm when = {};
    // tm_year counts from 1900 and tm_mon from 0, so these fields mean 3 March 2011, 09:05:07,
    // stamped as 03032011_090507. With TZ set to UTC, the local time in the id equals the time
    // given to timegm.
    when.tm_year = 2011 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 3;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    const time_t t = timegm(&when);
    EXPECT_EQ(Snapshot::formatSnapId("nightly", "hostA", 4242, t, 0xbeef),
              "nightly::hostA::4242::03032011_090507::beef");
    // An unset TZ and an empty one mean different things, so the unset state is restored as such.
    if (savedTz != nullptr)
        setenv("TZ", keep.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();

    Snapshot* snap = snapshot("nightly");
    ASSERT_NE(snap, nullptr);
    char* savedHost = g_localHostName;
    g_localHostName = const_cast<char*>("hostB");
    const std::string id = Snapshot::makeSnapId(snap);
    g_localHostName = savedHost;
    const std::string prefix = "nightly::hostB::" + std::to_string(getpid()) + "::";
    ASSERT_EQ(id.compare(0, prefix.size(), prefix), 0) << id;
    const std::string rest = id.substr(prefix.size());  // <stamp>::<hex>
    // The time and the random part vary, so only the shape is checked: 8 date digits, an
    // underscore and 6 time digits make 15 characters, "::" follows, and the hex starts at 17. The
    // size test comes first because compare throws when the position is past the end.
    ASSERT_EQ(rest.size() > 17 && rest.compare(15, 2, "::") == 0, true) << id;
    EXPECT_EQ(rest.substr(17).find_first_not_of("0123456789abcdef"), std::string::npos) << id;
}

TEST_F(CreateTest, RemoveAndRenameOnTheVolume) {
    // A snapshot that is not on the volume is refused without a storage call.
    Snapshot* missing = snapshot("missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->exists());
    EXPECT_EQ(missing->remove(), kNotFound);
    ASSERT_EQ(numbers(op->getErrorReports()), std::vector<int>{1091});
    EXPECT_NE(op->getErrorReports().front()->getMessage().find(
                  "snapshot missing doesn't exist on a storage system volume sys2:/vol/vol3"),
              std::string::npos)
        << op->getErrorReports().front()->getMessage();
    op->clearErrorReports();

    takeOnSystem("old.name");
    takeOnSystem("gone");
    Snapshot* gone = snapshot("gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_TRUE(gone->exists());
    EXPECT_EQ(gone->remove(), 0) << optest::messages(op->getErrorReports());
    EXPECT_FALSE(gone->exists());

    Snapshot* old = snapshot("old.name");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->rename(nullptr, "new.name"), 0) << optest::messages(op->getErrorReports());
    // The object keeps the name it was acquired under, so the second rename below still concerns
    // old.name, which the volume no longer has.
    EXPECT_EQ(std::string(old->getObjectName()), "sys2:/vol/vol3:old.name");
    EXPECT_EQ(snapshotNames(), std::set<std::string>{"new.name"});
    // The storage system's refusal comes back.
    EXPECT_NE(old->rename(nullptr, "other.name"), 0);
    EXPECT_EQ(snapshotNames(), std::set<std::string>{"new.name"});
}

TEST_F(CreateTest, CloneCarriesListsAndQtreeButNoTable) {
    Snapshot* snap = snapshot("source");
    ASSERT_NE(snap, nullptr);
    linkLun(snap, "/vol/vol3/lroot");
    std::list<SoftPointer*> specs = {new SoftPointer("FileSystem", "/mnt/a", ""),
                                     new SoftPointer("FileSystem", "/mnt/b", "")};
    ASSERT_EQ(snap->setFilespecDevList(specs), 0);
    // The test frees its entries here and the list is read again further down, so the snapshot
    // must hold copies of its own.
    SoftPointer::clearList(specs);
    snap->setVerified(true);
    ASSERT_EQ(createStoc(snap), 0) << optest::messages(op->getErrorReports());

    // Starts at a value that is neither expected result, so the checks show that clone set it.
    int status = -1;
    SoftPointer self("Snapshot", snap->getObjectName(), "sys2");
    EXPECT_EQ(snap->clone(self, status), nullptr);
    EXPECT_EQ(status, kInvalidName);

    SoftPointer* other = nullptr;
    ASSERT_EQ(Snapshot::makeCname(op.get(), "sys2:/vol/vol3", "", "copy", other), 0);
    Snapshot* copy = snap->clone(*other, status);
    delete other;
    ASSERT_NE(copy, nullptr) << status;
    // The clone is released in TearDown like an acquired snapshot.
    held.push_back(copy);
    EXPECT_EQ(status, 0);
    EXPECT_NE(copy, snap);
    // Compares by name, because the two lists hold different pointers.
    auto names = [](const std::list<SoftPointer*>& list) {
        std::vector<std::string> out;
        for (const SoftPointer* sp : list) out.push_back(sp->getName());
        return out;
    };
    EXPECT_EQ(names(copy->getFileSpecDevSoftPtrList()), names(snap->getFileSpecDevSoftPtrList()));
    EXPECT_EQ(names(copy->getFfileSoftPtrList()), names(snap->getFfileSoftPtrList()));
    // Copies, not shared entries.
    EXPECT_NE(copy->getFileSpecDevSoftPtrList().front(), snap->getFileSpecDevSoftPtrList().front());
    EXPECT_TRUE(copy->isVerified());
    EXPECT_EQ(copy->getSnapQtree(), snap->getSnapQtree());
    EXPECT_EQ(copy->getStoc(), nullptr);
    EXPECT_NE(snap->getStoc(), nullptr);
    // Only the source has a table to clean up; the copy was made without one.
    EXPECT_EQ(snap->cleanupStocs(), 0);
}

}  // namespace
