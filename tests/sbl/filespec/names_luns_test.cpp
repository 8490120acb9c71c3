// The LUN names of a file-spec command against simulated storage systems: the short-hand name
// forms resolved into LUN soft pointers (and each refused form with its report), the LUNs'
// existence, their mapped LUN IDs, one storage volume for a volume group, and a snapshot's
// existence on its volume.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/filespec/names_util.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using namestest::messageNumbers;
using namestest::messages;
using namestest::NamesOp;

// One storage-sim world serves every case of the process (a second would take the process
// into a network namespace of its own, away from the first): s1 with two volumes, s2.
using storagetest::started;

// The LUNs every case finds: a and b in s1's dbvol, c in its logvol, x in s2's vol1; and the
// snapshot snap1 of dbvol.
class LunNames : public ::testing::Test {
  protected:
    // Brings the shared storage world back to the same starting state before each case, since what
    // an earlier case created there outlives that case. A fatal assertion in this body makes gtest
    // skip the test body but still call TearDown.
    void SetUp() override {
        KV_REQUIRE(started().error);
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        // The paths of both password files come from the configuration, so this has to follow
        // configure(). Removing the files before access_set leaves only the two logins set below.
        for (const char* key : {"password-file", "kvx-password-file"})
            unlink(config_get_string(key));
        ASSERT_EQ(access_set("s1", "root", "simpw", 0), 0);
        ASSERT_EQ(access_set("s2", "root", "simpw", 0), 0);
        NamesOp op(STORAGE_CREATE);
        for (const char* path : {"/vol/dbvol/a", "/vol/dbvol/b", "/vol/logvol/c"})
            makeLun(op, "s1", path);
        makeLun(op, "s2", "/vol/vol1/x");
        // The result of snapshot_delete is ignored on purpose: the first case finds no snap1 to
        // delete, while later ones may find it left over. Only the creation has to succeed.
        withFiler(op, "s1", [](Filer* f) {
            f->getQuillon()->snapshot_delete("snap1", "dbvol");
            ASSERT_EQ(f->getQuillon()->snapshot_create("snap1", "dbvol"), 0);
        });
        // The setup operation and the objects it loaded are dropped, so that a test body reads its
        // LUNs and systems anew instead of finding the ones cached here.
        op.deinit();
        SblDataBank::removeAll();
    }
    void TearDown() override {
        // gtest calls TearDown even when SetUp stopped early. If the world never started, there is
        // no configuration or data bank to undo.
        if (!started().error.empty()) return;
        SblDataBank::removeAll();
        config_deinit();
    }

    // Runs body on the storage system's Filer, which is acquired and released around the call. The
    // ASSERT macros return only from the function they stand in, which must be void. A failure
    // here therefore marks the test as failed, but the caller carries on with its next statement.
    template <class Body>
    static void withFiler(NamesOp& op, const char* system, Body body) {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Filer::makeCname(&op, system, sp), 0) << messages(op.errorReports);
        int status = -1;
        Filer* f = Filer::acquire(&op, status, *sp);
        // The soft pointer belongs to this function and is needed only for the acquire. Deleting
        // it before the assertion below keeps it from leaking when that assertion returns.
        delete sp;
        ASSERT_NE(f, nullptr) << status;
        // An ASSERT that fails inside a lambda body leaves just the lambda, so the release on the
        // next line still happens.
        body(f);
        Filer::release(f);
    }
    static void makeLun(NamesOp& op, const char* system, const std::string& path) {
        withFiler(op, system, [&](Filer* f) {
            // Destroying first makes the call repeatable: a LUN left by an earlier case, perhaps
            // with a map, is replaced by a new one. The result is ignored because the LUN may not
            // be there. The size passed next is 8 * 1048576 = 8388608.
            f->getQuillon()->lun_destroy(path, true);
            ASSERT_EQ(f->getQuillon()->lun_create_by_size(path, 8u << 20, false, "solaris"), 0);
        });
    }
    // The LUN soft pointers of full names (the caller's).
    static std::list<SoftPointer*> lunSps(NamesOp& op, const std::vector<std::string>& full) {
        // EXPECT is used in this function because ASSERT does not compile in one that returns a
        // value. A name that fails to resolve is reported and simply missing from the result.
        std::list<SoftPointer*> out;
        for (const std::string& name : full) {
            // Every name goes in through a call of its own, so none can lean on the system or
            // volume of the one before it; that is why the names must be full. The operation's
            // list grows by one entry with each successful call.
            EXPECT_EQ(op.buildVizizSoftPointerList({name}, "", false), 0)
                << messages(op.errorReports);
        }
        // Swapping with the empty list moves the entries out of the operation, so they have one
        // owner: the caller, who frees them with SoftPointer::clearList.
        out.swap(op.m_vizizSoftPointerList);
        return out;
    }
};

std::vector<std::string> names(const std::list<SoftPointer*>& sps) {
    std::vector<std::string> out;
    for (const SoftPointer* sp : sps) out.push_back(sp->getName());
    return out;
}

// Some refusals return a code that also carries the layer and class, others the bare
// CRBL_ERROR_INVALID_NAME. The tables keep the two apart, so a change from one to the other fails
// a case.
constexpr int kBadName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
constexpr int kSnapBadName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INVALID_NAME);

// Every name form, accepted or refused: the LUNs listed (those of earlier names stay when a
// later one is refused) and the one report of a refusal.
TEST_F(LunNames, EachFormResolvesOrIsRefusedWithItsReport) {
    // One call of buildVizizSoftPointerList and its outcome. An empty snapName stands for a
    // command without a snapshot name, and messages holds message numbers, not texts.
    struct Case {
        const char* title;
        int cmdType;
        const char* snapName;
        std::vector<std::string> lunNames;
        bool shortNamesOnly;
        int status;
        std::vector<int> messages;
        std::vector<std::string> listed;
    };
    const int split = KVAPI_CLONE_SPLIT_START;
    // Names are read left to right against a current storage system and volume. In the first case
    // "b" takes s1 and dbvol from the full name; "/vol/logvol/c" keeps s1 but switches the volume,
    // so "d" lands in logvol. A qtree is not carried along: after "s1:/vol/dbvol/q1/e", "f"
    // becomes /vol/dbvol/f. LUNs such as d, y and e were not created by SetUp, yet they resolve
    // with status 0, so this step works on names without asking for existence.
    const Case cases[] = {
        {"full, short, volume-relative and short again keep the storage system",
         STORAGE_CONNECT,
         "",
         {"s1:/vol/dbvol/a", "b", "/vol/logvol/c", "d"},
         false,
         0,
         {},
         {"s1:/vol/dbvol/a", "s1:/vol/dbvol/b", "s1:/vol/logvol/c", "s1:/vol/logvol/d"}},
        {"a full name on another system switches both",
         STORAGE_CONNECT,
         "",
         {"s1:/vol/dbvol/a", "s2:/vol/vol1/x", "y"},
         false,
         0,
         {},
         {"s1:/vol/dbvol/a", "s2:/vol/vol1/x", "s2:/vol/vol1/y"}},
        {"qtree and directory names",
         STORAGE_CONNECT,
         "",
         {"s1:/vol/dbvol/q1/e", "f", "q2/g", "/vol/logvol/q3/h"},
         false,
         0,
         {},
         {"s1:/vol/dbvol/q1/e", "s1:/vol/dbvol/f", "s1:/vol/dbvol/q2/g", "s1:/vol/logvol/q3/h"}},
        {"two names of one LUN give two entries",
         STORAGE_CONNECT,
         "",
         {"s1:/vol/dbvol/a", "a"},
         false,
         0,
         {},
         {"s1:/vol/dbvol/a", "s1:/vol/dbvol/a"}},
        {"the snapshot's volume is current",
         SNAP_CONNECT,
         "s1:/vol/dbvol:snap1",
         {"a", "q1/b"},
         true,
         0,
         {},
         {"s1:/vol/dbvol/a", "s1:/vol/dbvol/q1/b"}},
        {"a short snapshot name makes nothing current",
         SNAP_CONNECT,
         "snap1",
         {"a"},
         false,
         kBadName,
         {1371},
         {}},
        {"volume-relative without a storage system",
         STORAGE_CONNECT,
         "",
         {"/vol/logvol/c"},
         false,
         CRBL_ERROR_INVALID_NAME,
         {1424},
         {}},
        {"short name first", STORAGE_CONNECT, "", {"a"}, false, kBadName, {1371}, {}},
        {"directory name first", STORAGE_CONNECT, "", {"q1/b"}, false, kBadName, {1920}, {}},
        {"full name with short names only",
         SNAP_CONNECT,
         "",
         {"s1:/vol/dbvol/a"},
         true,
         kInvalidCmd,
         {1815},
         {}},
        {"volume-relative name with short names only",
         SNAP_CONNECT,
         "s1:/vol/dbvol:snap1",
         {"a", "/vol/dbvol/b"},
         true,
         kInvalidCmd,
         {1816},
         {"s1:/vol/dbvol/a"}},
        {"a volume without LUN",
         STORAGE_CONNECT,
         "",
         {"s1:/vol/dbvol/a", "s1:/vol/dbvol"},
         false,
         kBadName,
         {1852},
         {"s1:/vol/dbvol/a"}},
        {"too deep a path",
         STORAGE_CONNECT,
         "",
         {"s1:/vol/dbvol/q/r/s"},
         false,
         kBadName,
         {1372},
         {}},
        {"an empty name", STORAGE_CONNECT, "", {""}, false, kBadName, {1372}, {}},
        {"clone split: only full names, even after one",
         split,
         "",
         {"s1:/vol/dbvol/a", "a"},
         false,
         kBadName,
         {9724},
         {"s1:/vol/dbvol/a"}},
        {"clone split: a full name whatever shortNamesOnly says",
         split,
         "",
         {"s1:/vol/dbvol/a"},
         true,
         0,
         {},
         {"s1:/vol/dbvol/a"}},
        {"snapshot name without its short name",
         SNAP_CONNECT,
         "s1:/vol/dbvol",
         {"a"},
         false,
         kBadName,
         {1851},
         {}},
        {"snapshot name without storage system",
         SNAP_CONNECT,
         "/vol/dbvol:snap1",
         {"a"},
         false,
         CRBL_ERROR_INVALID_NAME,
         {1813},
         {}},
        {"a LUN name as snapshot name",
         SNAP_CONNECT,
         "s1:/vol/dbvol/a",
         {"a"},
         false,
         kSnapBadName,
         {1098},
         {}},
        {"a snapshot name of no known form",
         SNAP_CONNECT,
         "s1:/vol/dbvol/q/r/s",
         {"a"},
         false,
         kBadName,
         {1814},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A new operation for each case starts with no reports and an empty LUN list, so both can
        // be compared as a whole.
        NamesOp op(c.cmdType);
        const std::list<std::string> lunNames(c.lunNames.begin(), c.lunNames.end());
        EXPECT_EQ(op.buildVizizSoftPointerList(lunNames, c.snapName, c.shortNamesOnly), c.status);
        EXPECT_EQ(messageNumbers(op.errorReports), c.messages) << messages(op.errorReports);
        EXPECT_EQ(names(op.m_vizizSoftPointerList), c.listed);
        // Whatever the refusal, its report has severity 3. For accepted cases the loop has nothing
        // to visit.
        for (const ErrorReport* r : op.errorReports) EXPECT_EQ(r->getSeverity(), 3);
    }
}

TEST_F(LunNames, ReportsQuoteTheNameAndLunsKeepItAsTyped) {
    NamesOp op(STORAGE_CONNECT);
    ASSERT_EQ(op.buildVizizSoftPointerList({"s1:/vol/dbvol/a", "b"}, "", false), 0);
    ASSERT_EQ(op.m_vizizSoftPointerList.size(), 2u);
    int status = -1;
    // The soft pointer holds the full name, yet the LUN acquired from it still knows the "b" that
    // was typed. The entries are in the order given, so back() is the second name.
    Viziz* b = Viziz::acquire(&op, status, *op.m_vizizSoftPointerList.back());
    ASSERT_NE(b, nullptr) << status;
    EXPECT_EQ(b->m_givenName, "b");
    EXPECT_TRUE(b->exists());
    Viziz::release(b);

    // The current system lasts for one call only. The first call ended on s1, but this
    // volume-relative name is refused all the same, because nothing before it in its own call
    // names a storage system.
    EXPECT_EQ(op.buildVizizSoftPointerList({"/vol/logvol/c"}, "", false), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(op.buildVizizSoftPointerList({"s1:/vol/dbvol"}, "", false), kBadName);
    ASSERT_EQ(op.errorReports.size(), 2u);
    // Reports are kept oldest first: the front one is from the volume-relative name, the back one
    // from the volume without a LUN.
    const ErrorReport* first = op.errorReports.front();
    EXPECT_EQ(first->getMessage(),
              "Bad lun name: /vol/logvol/c : missing storage system name. Correct format is "
              "storage system name:/vol/logvol/c\n");
    EXPECT_EQ(first->getObjectName(), "???");
    EXPECT_EQ(first->getClassName(), "FileSpecOperation");
    // The suggestion is built from the name as given, with a sample LUN name appended, so the user
    // can see which part was left out.
    EXPECT_EQ(op.errorReports.back()->getMessage(),
              "Bad lun name: s1:/vol/dbvol - format not recognized, missing lun short name. "
              "Correct format is s1:/vol/dbvol/mylun\n");
    EXPECT_EQ(op.m_vizizSoftPointerList.size(), 2u);  // a later call's refusal keeps them
}

TEST_F(LunNames, ExistenceIsCheckedEitherWay) {
    // The same check serves both directions: with mustExist the missing LUNs are the offenders,
    // without it the present ones are.
    struct Case {
        std::vector<std::string> luns;
        bool mustExist;
        int status;
        const char* message;  // empty: no report
    };
    // A report counts and lists only the offenders. In the first case a exists, so the count is 2
    // for m1 and m2. In the last, m1 is free and x is taken, so the count is 1.
    const Case cases[] = {
        {{"s1:/vol/dbvol/a", "s1:/vol/dbvol/m1", "s1:/vol/dbvol/m2"},
         true,
         CRBL_ERROR_NOT_FOUND,
         "The following required 2 LUN(s) not found:\n\t\ts1:/vol/dbvol/m1\n\t\ts1:/vol/dbvol/"
         "m2\n\n"},
        {{"s1:/vol/dbvol/a", "s1:/vol/logvol/c"}, true, 0, ""},
        {{"s1:/vol/dbvol/m1", "s1:/vol/dbvol/m2"}, false, 0, ""},
        {{"s1:/vol/dbvol/m1", "s2:/vol/vol1/x"},
         false,
         CRBL_ERROR_EALREADY,
         "The following 1 LUN(s) already exist and cannot be created:\n\t\ts2:/vol/vol1/x\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.luns.front() + (c.mustExist ? " must exist" : " must not exist"));
        NamesOp op(STORAGE_CREATE);
        // These soft pointers are the test's own and are freed at the end of the iteration;
        // checkLunsExistence only looks at them.
        std::list<SoftPointer*> sps = lunSps(op, c.luns);
        EXPECT_EQ(op.checkLunsExistence(sps, c.mustExist), c.status);
        if (*c.message == '\0') {
            EXPECT_TRUE(op.errorReports.empty()) << messages(op.errorReports);
        } else {
            ASSERT_EQ(op.errorReports.size(), 1u);
            EXPECT_EQ(op.errorReports.front()->getMessage(), c.message);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.mustExist ? 1373 : 1374);
        }
        SoftPointer::clearList(sps);
    }
}

TEST_F(LunNames, MappedLunIdsAreListedOnce) {
    NamesOp op(STORAGE_CONNECT);
    // The storage system picks the LUN IDs. They are recorded as assigned, so the expectation
    // below does not depend on particular numbers.
    std::vector<int32_t> assigned;
    withFiler(op, "s1", [&](Filer* f) {
        for (const char* ig : {"names_ig1", "names_ig2"}) {
            SoftPointer* sp = nullptr;
            ASSERT_EQ(f->createIgroup(ig, "iscsi", "solaris",
                                      {std::string("iqn.2026-01.example:") + ig}, sp),
                      0)
                << messages(op.errorReports);
            delete sp;
        }
        // LUNs a and c go into the same igroup and b into another. An ID has to be unique within
        // an igroup only, so b can receive the number a already has.
        const std::pair<const char*, const char*> maps[] = {{"/vol/dbvol/a", "names_ig1"},
                                                            {"/vol/dbvol/b", "names_ig2"},
                                                            {"/vol/logvol/c", "names_ig1"}};
        for (const auto& m : maps) {
            int32_t id = -1;
            ASSERT_EQ(f->getQuillon()->lun_map(m.first, m.second, id), 0);
            assigned.push_back(id);
        }
    });
    op.deinit();
    SblDataBank::removeAll();  // the LUNs are read again with their maps

    // The distinct IDs in order of first appearance, since the final comparison is sensitive to
    // order. If a, b and c were given 0, 0 and 1, this would be "0", "1".
    std::vector<std::string> expected;
    for (int32_t id : assigned)
        if (std::find(expected.begin(), expected.end(), std::to_string(id)) == expected.end())
            expected.push_back(std::to_string(id));
    // Without a repeated ID the test could not show that duplicates are dropped, so that
    // precondition is asserted first.
    ASSERT_LT(expected.size(), assigned.size());  // two maps under one ID into two igroups

    NamesOp again(STORAGE_CONNECT);
    // LUN x on s2 has no map. It must neither add an ID nor turn the status into an error.
    std::list<SoftPointer*> sps =
        lunSps(again, {"s1:/vol/dbvol/a", "s1:/vol/dbvol/b", "s1:/vol/logvol/c", "s2:/vol/vol1/x"});
    std::list<std::string> ids = {};
    EXPECT_EQ(again.getMappedLunIds(sps, ids), 0);
    EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.end()), expected);
    SoftPointer::clearList(sps);
}

TEST_F(LunNames, AVolumeGroupNeedsOneStorageVolume) {
    struct Case {
        std::vector<std::string> luns;
        int status;
        std::vector<int> messages;
    };
    // Two LUNs on different volumes of one system and two LUNs on different systems return the
    // same status; only the message number, 1557 or 1556, tells them apart.
    const Case cases[] = {
        {{"s1:/vol/dbvol/a", "s1:/vol/dbvol/b"}, 0, {}},
        {{"s1:/vol/dbvol/a"}, 0, {}},
        {{"s1:/vol/dbvol/a", "s1:/vol/logvol/c"}, CRBL_ERROR_NOT_SUPPORTED, {1557}},
        {{"s1:/vol/dbvol/a", "s2:/vol/vol1/x"}, CRBL_ERROR_NOT_SUPPORTED, {1556}},
    };
    for (const Case& c : cases) {
        // The first LUN is the same in every case, so the last one labels the trace.
        SCOPED_TRACE(c.luns.back());
        NamesOp op(STORAGE_CREATE);
        std::list<SoftPointer*> sps = lunSps(op, c.luns);
        EXPECT_EQ(op.checkLunsOnOneFilerVolume(sps), c.status);
        EXPECT_EQ(messageNumbers(op.errorReports), c.messages) << messages(op.errorReports);
        SoftPointer::clearList(sps);
    }
}

TEST_F(LunNames, ASnapshotExistsWhenItsVolumeListsIt) {
    // One operation serves both names, so its reports add up. The single report expected after the
    // loop also proves that snap1 produced none.
    NamesOp op(SNAP_RESTORE);
    for (const char* shortName : {"snap1", "nosuch"}) {
        SCOPED_TRACE(shortName);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(&op, "s1:/vol/dbvol", "", shortName, sp), 0);
        int status = -1;
        Snapshot* snapshot = Snapshot::acquire(&op, status, *sp);
        delete sp;
        // Acquiring succeeds even for a snapshot the volume does not list. A non-null object says
        // nothing about existence; that takes exists() or checkExistence().
        ASSERT_NE(snapshot, nullptr) << status;
        const bool present = std::string(shortName) == "snap1";
        EXPECT_EQ(snapshot->exists(), present);
        // exists() only answers the question, while checkExistence() also files the report
        // examined after the loop.
        EXPECT_EQ(snapshot->checkExistence(),
                  present ? 0 : CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND));
        Snapshot::release(snapshot);
    }
    ASSERT_EQ(op.errorReports.size(), 1u) << messages(op.errorReports);
    EXPECT_EQ(op.errorReports.front()->getMessage(),
              "snapshot nosuch doesn't exist on a storage system volume s1:/vol/dbvol\n");
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1089);
    EXPECT_EQ(op.errorReports.front()->getClassName(), "Snapshot");
}

}  // namespace
