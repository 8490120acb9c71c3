// Restoring a verified snapshot on storage-sim: byte ranges copied back in chunks no larger
// than the storage system allows (the result says 57 once any call of the restore wrote data,
// and a system allowing no bytes ends the range before any call), storage files restored one
// by one (56 until a restore was started, 57 after), the whole volume reverted without keeping
// the lock file or the tables of contents the snapshot carried, and the volume's guarantee.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/snapshot/snap_restore_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

using namespace snaprestore;

constexpr int kFailed = CRBL_ERROR_RESTORE_FAILED;
constexpr int kPartial = CRBL_ERROR_RESTORE_FAILED_PARTIAL;

class RestoreTest : public ::testing::Test, protected snaprestore::StorageSteps {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"space-reservations-volume-enabled", guaranteeSetting}}));
        for (const char* s : {"rst4", "rst0"}) ASSERT_EQ(access_set(s, "root", "simpw", 0), 0);
        op = std::make_unique<toctest::Command>(type);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        testpoint_disarm_all();
        releaseHeld();
        cleanStorage();
        op.reset();
        SblDataBank::removeAll();
        config_deinit();
    }
    Operation* stepsOperation() override { return op.get(); }

    // A fresh command of another type; the objects of the previous one are given back.
    void newCommand(int cmdType) {
        releaseHeld();
        op.reset();
        SblDataBank::removeAll();
        type = cmdType;
        op = std::make_unique<toctest::Command>(type);
    }

    int type = KVAPI_SNAPSHOT_RESTORE;
    const char* guaranteeSetting = "";
    std::unique_ptr<toctest::Command> op;
};

// Ranges are copied back in calls of at most the system's maximum (4 bytes on rst4): 10 bytes
// take calls of 4, 4 and 2, an exact multiple takes full calls only; the LUN holds the
// snapshot's bytes again inside the ranges and keeps its own outside them.
TEST_F(RestoreTest, PartialRestoreCopiesRangesInChunks) {
    struct Case {
        std::list<std::pair<uint64_t, uint64_t>> ranges;
        int calls;
        const char* after;
    } cases[] = {
        {{{0, 10}}, 3, "0123456789xxxxxx"},
        {{{0, 8}}, 2, "01234567xxxxxxxx"},
        {{{2, 4}, {12, 16}}, 2, "xx23xxxxxxxxcdef"},
    };
    makeLun("rst4", "/vol/vol1/lunA", "0123456789abcdef");
    takeSnapshot("rst4", "snapP");
    Snapshot* s = snapshot("rst4", "snapP");
    ASSERT_NE(s, nullptr);
    FilerFile* lun = link(s, "rst4", "Viziz", "/vol/vol1/lunA");
    ASSERT_NE(lun, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        overwrite("rst4", "/vol/vol1/lunA", "xxxxxxxxxxxxxxxx");
        setRanges(lun, c.ranges);
        const int before = calls("rst4", "snapshot-partial-restore-file");
        EXPECT_EQ(s->restore(op.get(), "partialRestore"), 0);
        EXPECT_EQ(calls("rst4", "snapshot-partial-restore-file") - before, c.calls);
        EXPECT_EQ(lunData("rst4", "/vol/vol1/lunA", 16), c.after);
    }
}

// 57 as soon as any partial-restore call of this restore has written data, whichever file it
// belonged to and however short it was; 56 only when nothing was written. The second file
// failing on its first call after the first file was fully restored is 57: the data of the
// first file is back and there is no rollback.
TEST_F(RestoreTest, PartialRestoreFailureSaysWhetherDataWasWritten) {
    struct Case {
        const char* name;
        std::list<std::pair<uint64_t, uint64_t>> rangesA;
        const char* failPattern;
        int nth;
        int result;
    } cases[] = {
        {"second file fails at once", {{0, 10}}, "*lunB", 1, kPartial},
        {"first file had one short call", {{0, 2}}, "*lunB", 1, kPartial},
        {"first call of all fails", {{0, 10}}, "*lunA", 1, kFailed},
        {"first file fails on its third call", {{0, 10}}, "*lunA", 3, kPartial},
    };
    makeLun("rst4", "/vol/vol1/lunA", "0123456789abcdef");
    makeLun("rst4", "/vol/vol1/lunB", "ABCDEFGHIJKLMNOP");
    takeSnapshot("rst4", "snapQ");
    Snapshot* s = snapshot("rst4", "snapQ");
    ASSERT_NE(s, nullptr);
    FilerFile* a = link(s, "rst4", "Viziz", "/vol/vol1/lunA");
    FilerFile* b = link(s, "rst4", "Viziz", "/vol/vol1/lunB");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toctest::started().world.clearFaults(address("rst4"));
        setRanges(a, c.rangesA);
        setRanges(b, {{0, 8}});
        failCall("rst4", "snapshot-partial-restore-file", c.failPattern, c.nth);
        EXPECT_EQ(s->restore(op.get(), "partialRestore"), c.result);
    }
}

// A storage system allowing no bytes per call: the range ends with an error before any call
// (the remaining length could never shrink); a failing maximum query is 56 likewise.
TEST_F(RestoreTest, PartialRestoreWithoutUsableMaximumMakesNoCall) {
    makeLun("rst0", "/vol/vol1/lunZ", "0123456789");
    takeSnapshot("rst0", "snapZ");
    Snapshot* s = snapshot("rst0", "snapZ");
    ASSERT_NE(s, nullptr);
    FilerFile* lun = link(s, "rst0", "Viziz", "/vol/vol1/lunZ");
    ASSERT_NE(lun, nullptr);
    setRanges(lun, {{0, 10}});
    const int before = calls("rst0", "snapshot-partial-restore-file");
    EXPECT_EQ(s->restore(op.get(), "partialRestore"), kFailed);
    EXPECT_EQ(calls("rst0", "snapshot-partial-restore-file"), before);

    failCall("rst0", "snapshot-partial-restore-file-list-info", "");
    EXPECT_EQ(s->restore(op.get(), "partialRestore"), kFailed);
    EXPECT_EQ(calls("rst0", "snapshot-partial-restore-file"), before);
}

// The method text and the command type choose the kind of restore: "execute" exactly reverts
// the volume, "partialRestore" copies ranges only for the web-service snapshot restore, any
// other text (the empty one included) restores file by file.
TEST_F(RestoreTest, MethodAndCommandTypeChooseTheRestore) {
    struct Case {
        int type;
        const char* method;
        const char* call;
    } cases[] = {
        {KVAPI_SNAPSHOT_RESTORE, "partialRestore", "snapshot-partial-restore-file"},
        {SNAP_RESTORE, "partialRestore", "snapshot-restore-file"},
        {SNAP_RESTORE, "", "snapshot-restore-file"},
        {SNAP_RESTORE, "Execute", "snapshot-restore-file"},
        {SNAP_RESTORE, "execute", "snapshot-restore-volume"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.type));
        newCommand(c.type);
        const std::string lunPath = "/vol/vol1/lunM" + std::to_string(n);
        const std::string snapName = "snapM" + std::to_string(n++);
        makeLun("rst4", lunPath, "0123456789");
        putFile("rst4", "/vol/vol1/.kelvane_lock", "lock");
        Snapshot* s = snapshot("rst4", snapName);
        ASSERT_NE(s, nullptr);
        putTable("rst4", "/vol/vol1/.stoc.xml", s);
        takeSnapshot("rst4", snapName);
        for (const char* p : {"/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock"})
            deleteFile("rst4", p);
        FilerFile* lun = link(s, "rst4", "Viziz", lunPath);
        ASSERT_NE(lun, nullptr);
        setRanges(lun, {{0, 4}});
        overwrite("rst4", lunPath, "xxxxxxxxxx");
        const int before = calls("rst4", c.call);
        EXPECT_EQ(s->restore(op.get(), c.method), 0);
        EXPECT_EQ(calls("rst4", c.call) - before, 1);
        EXPECT_EQ(lunData("rst4", lunPath, 4), "0123");
    }
}

// File by file: every start first, then every completion. A failing first start restored
// nothing (56); a failing second start or a failing completion left something restored (57);
// without a readable table of contents nothing is started (56); a snapshot without storage
// files and with a table restores nothing and succeeds.
TEST_F(RestoreTest, FileRestoreResultCodes) {
    makeLun("rst4", "/vol/vol1/lunF1", "0123456789");
    makeLun("rst4", "/vol/vol1/lunF2", "abcdefghij");
    Snapshot* s = snapshot("rst4", "snapF");
    ASSERT_NE(s, nullptr);
    putTable("rst4", "/vol/vol1/.stoc.xml", s);
    takeSnapshot("rst4", "snapF");
    deleteFile("rst4", "/vol/vol1/.stoc.xml");
    takeSnapshot("rst4", "snapNoTable");

    Snapshot* empty = snapshot("rst4", "snapF");
    EXPECT_EQ(empty->restore(op.get(), "copy"), 0);

    ASSERT_NE(link(s, "rst4", "Viziz", "/vol/vol1/lunF1"), nullptr);
    ASSERT_NE(link(s, "rst4", "Viziz", "/vol/vol1/lunF2"), nullptr);

    overwrite("rst4", "/vol/vol1/lunF1", "xxxxxxxxxx");
    overwrite("rst4", "/vol/vol1/lunF2", "yyyyyyyyyy");
    EXPECT_EQ(s->restore(op.get(), ""), 0);
    EXPECT_EQ(lunData("rst4", "/vol/vol1/lunF1", 10), "0123456789");
    EXPECT_EQ(lunData("rst4", "/vol/vol1/lunF2", 10), "abcdefghij");

    struct Case {
        const char* name;
        int startFailsAt;        // 0: no start fails
        const char* armedPoint;  // test point failing a step that itself succeeded
        int result;
    } cases[] = {
        {"first start fails", 1, nullptr, kFailed},
        {"second start fails", 2, nullptr, kPartial},
        {"start test point", 0, "ffile-restore-start", kFailed},
        {"completion fails", 0, "ffile-restore-complete", kPartial},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toctest::started().world.clearFaults(address("rst4"));
        testpoint_disarm_all();
        if (c.startFailsAt > 0) failCall("rst4", "snapshot-restore-file", "", c.startFailsAt);
        if (c.armedPoint != nullptr) testpoint_arm("Snapshot", c.armedPoint, 5);
        EXPECT_EQ(s->restore(op.get(), ""), c.result);
    }
    testpoint_disarm_all();
    toctest::started().world.clearFaults(address("rst4"));

    Snapshot* noTable = snapshot("rst4", "snapNoTable");
    ASSERT_NE(noTable, nullptr);
    ASSERT_NE(link(noTable, "rst4", "Viziz", "/vol/vol1/lunF1"), nullptr);
    const int before = calls("rst4", "snapshot-restore-file");
    EXPECT_EQ(noTable->restore(op.get(), ""), kFailed);
    EXPECT_EQ(calls("rst4", "snapshot-restore-file"), before);
}

class VolumeRestoreTest : public RestoreTest {
  protected:
    void SetUp() override {
        type = SNAP_RESTORE;
        RestoreTest::SetUp();
    }
};

// The reverted volume keeps neither the lock file nor the tables of contents the snapshot
// carried: the root table and each qtree's once, whether the qtree is named by LUNs or by a
// directory; a LUN right under the volume names no qtree.
TEST_F(VolumeRestoreTest, RevertedVolumeKeepsNoLockOrTables) {
    makeLun("rst4", "/vol/vol1/qt1/lunV1", "0123456789");
    makeLun("rst4", "/vol/vol1/qt1/lunV2", "abcdefghij");
    makeLun("rst4", "/vol/vol1/lunV3", "ABCDEFGHIJ");
    putFile("rst4", "/vol/vol1/.kelvane_lock", "lock");
    Snapshot* s = snapshot("rst4", "snapV");
    ASSERT_NE(s, nullptr);
    putTable("rst4", "/vol/vol1/.stoc.xml", s);
    putTable("rst4", "/vol/vol1/qt1/.stoc.xml", s);
    takeSnapshot("rst4", "snapV");
    for (const char* p :
         {"/vol/vol1/.kelvane_lock", "/vol/vol1/.stoc.xml", "/vol/vol1/qt1/.stoc.xml"})
        deleteFile("rst4", p);
    overwrite("rst4", "/vol/vol1/qt1/lunV1", "xxxxxxxxxx");

    for (const char* p : {"/vol/vol1/qt1/lunV1", "/vol/vol1/qt1/lunV2", "/vol/vol1/lunV3"})
        EXPECT_EQ(
            s->linkFfile(op.get(), new SoftPointer("Viziz", std::string("rst4:") + p, "rst4")), 0);
    EXPECT_EQ(
        s->linkFfile(op.get(), new SoftPointer("FilerDirectory", "rst4:/vol/vol1/qt1", "rst4")), 0);

    const int deletes = calls("rst4", "file-delete-file");
    EXPECT_EQ(s->restore(op.get(), "execute"), 0);
    // The lock, the root table, the qt1 table: nothing else.
    EXPECT_EQ(calls("rst4", "file-delete-file") - deletes, 3);
    for (const char* p :
         {"/vol/vol1/.kelvane_lock", "/vol/vol1/.stoc.xml", "/vol/vol1/qt1/.stoc.xml"})
        EXPECT_FALSE(fileExists("rst4", p)) << p;
    EXPECT_EQ(lunData("rst4", "/vol/vol1/qt1/lunV1", 10), "0123456789");
    EXPECT_TRUE(op->errorReports.empty()) << numbers(op->errorReports).size();
    EXPECT_TRUE(op->warningReports.empty());
}

// Table files the snapshot did not hold: a missing root table is warning 2627 and the restore
// still succeeds; a missing qtree table is silent. The deletions' own error reports are
// dropped, earlier reports of the command stay.
TEST_F(VolumeRestoreTest, MissingTablesAreWarningsOnly) {
    makeLun("rst4", "/vol/vol1/qt2/lunW", "0123456789");
    putFile("rst4", "/vol/vol1/.kelvane_lock", "lock");
    takeSnapshot("rst4", "snapW");
    deleteFile("rst4", "/vol/vol1/.kelvane_lock");
    Snapshot* s = snapshot("rst4", "snapW");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->linkFfile(op.get(), new SoftPointer("Viziz", "rst4:/vol/vol1/qt2/lunW", "rst4")),
              0);
    op->reportError("Earlier", "???", 1, CRBL_ADMINERROR_LEVEL, 1, "an earlier report");

    EXPECT_EQ(s->restore(op.get(), "execute"), 0);
    EXPECT_EQ(numbers(op->warningReports), std::vector<int>{2627});
    EXPECT_EQ(numbers(op->errorReports), std::vector<int>{1});
    EXPECT_FALSE(fileExists("rst4", "/vol/vol1/.kelvane_lock"));
}

// A snapshot that holds no lock file (taken without one, or by another program): there is no
// lock to remove and no report telling the user to delete one.
TEST_F(VolumeRestoreTest, SnapshotWithoutLockFile) {
    Snapshot* s = snapshot("rst4", "snapNoLock");
    ASSERT_NE(s, nullptr);
    putTable("rst4", "/vol/vol1/.stoc.xml", s);
    takeSnapshot("rst4", "snapNoLock");
    deleteFile("rst4", "/vol/vol1/.stoc.xml");

    EXPECT_EQ(s->restore(op.get(), "execute"), 0);
    EXPECT_TRUE(op->errorReports.empty()) << numbers(op->errorReports).front();
    EXPECT_TRUE(op->warningReports.empty());
    EXPECT_FALSE(fileExists("rst4", "/vol/vol1/.stoc.xml"));
}

// A failing revert restored nothing (56).
TEST_F(VolumeRestoreTest, FailingRevertIsNothingRestored) {
    putFile("rst4", "/vol/vol1/.kelvane_lock", "lock");
    takeSnapshot("rst4", "snapR");
    deleteFile("rst4", "/vol/vol1/.kelvane_lock");
    Snapshot* s = snapshot("rst4", "snapR");
    ASSERT_NE(s, nullptr);
    failCall("rst4", "snapshot-restore-volume", "");
    EXPECT_EQ(s->restore(op.get(), "execute"), kFailed);
}

class GuaranteeTest : public VolumeRestoreTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        guaranteeSetting = GetParam();
        VolumeRestoreTest::SetUp();
    }
};

// "volume" and "none" set the volume's guarantee after the revert; other values leave it; a
// guarantee that cannot be set answers 82 although the volume was reverted.
TEST_P(GuaranteeTest, GuaranteeSetAfterRevert) {
    const std::string setting = GetParam();
    const bool sets = setting == "volume" || setting == "none";
    putFile("rst4", "/vol/vol1/.kelvane_lock", "lock");
    takeSnapshot("rst4", "snapG");
    deleteFile("rst4", "/vol/vol1/.kelvane_lock");
    Snapshot* s = snapshot("rst4", "snapG");
    ASSERT_NE(s, nullptr);

    int before = calls("rst4", "volume-set-option");
    EXPECT_EQ(s->restore(op.get(), "execute"), 0);
    EXPECT_EQ(calls("rst4", "volume-set-option") - before, sets ? 1 : 0);
    if (sets) {
        const std::string last = toctest::started().world.sim(
            address("rst4"), "<sim-last-request><call>volume-set-option</call></sim-last-request>");
        EXPECT_NE(last.find("guarantee"), std::string::npos) << last;
        EXPECT_NE(last.find(">" + setting + "<"), std::string::npos) << last;

        putFile("rst4", "/vol/vol1/.kelvane_lock", "lock");
        takeSnapshot("rst4", "snapG2");
        deleteFile("rst4", "/vol/vol1/.kelvane_lock");
        Snapshot* again = snapshot("rst4", "snapG2");
        ASSERT_NE(again, nullptr);
        failCall("rst4", "volume-set-option", "");
        EXPECT_EQ(again->restore(op.get(), "execute"), CRBL_ERROR_SET_SPACE_OPTION_VOL);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, GuaranteeTest, ::testing::Values("volume", "none", "file", ""));

}  // namespace
