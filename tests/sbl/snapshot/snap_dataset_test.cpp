// The questions dataset operations ask about a snapshot, through an operation that answers the
// remote-name questions as a test double: present or not by command type (73 to 76), following
// a remote copy where the type needs one; whether this product took the snapshot, leaving the
// operation's reports as they were; what depends on it; its table-of-contents file.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "tests/sbl/snapshot/snap_restore_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

using namespace snaprestore;

constexpr int kRemoteFailed = 13;

// A dataset command that answers the remote-name question from its settings and records the
// names it was asked about.
class DatasetOp : public FileSpecOperation {
  public:
    enum Answer { kSame, kOther, kFail };
    explicit DatasetOp(int type) : FileSpecOperation(type) {
        info = {};
        cmdInfo = &info;
    }
    ~DatasetOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    bool isDatasetOperation() override { return true; }
    int getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote) override {
        asked.push_back(snapName);
        if (answer == kFail) return kRemoteFailed;
        remote = answer == kSame ? snapName : "backup1:/vol/bk:" + snapName;
        return 0;
    }
    std::string getDatasetSystemName() override { return systemOption; }
    std::string getDatasetSystemVolume() override { return volumeOption; }

    command_info info;
    Answer answer = kSame;
    std::string systemOption, volumeOption;
    std::vector<std::string> asked;
};

class DatasetTest : public ::testing::Test, protected StorageSteps {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        for (const char* s : {"rst4", "rst0"}) ASSERT_EQ(access_set(s, "root", "simpw", 0), 0);
        newCommand(KVAPI_DATASET_RESTORE);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        releaseHeld();
        cleanStorage();
        op.reset();
        SblDataBank::removeAll();
        config_deinit();
    }
    Operation* stepsOperation() override { return op.get(); }
    void newCommand(int type) {
        releaseHeld();
        op.reset();
        SblDataBank::removeAll();
        op = std::make_unique<DatasetOp>(type);
    }

    std::unique_ptr<DatasetOp> op;
};

// Present by command type and remote answer; the flag of a remote snapshot; the long name
// asked; a failing question for a restore to a new path is report 2676 and leaves the present
// flag alone. snapD exists on the volume, snapX does not.
TEST_F(DatasetTest, PresentByCommandType) {
    struct Case {
        const char* name;
        int type;
        const char* clone;
        const char* systemOption;
        const char* volumeOption;
        DatasetOp::Answer answer;
        const char* snapshot;
        int status;
        bool present;
        bool remote;
        const char* asked;  // the name asked about, empty when none is asked
    } cases[] = {
        {"restore, same name", KVAPI_DATASET_RESTORE, nullptr, "", "", DatasetOp::kSame, "snapD", 0,
         true, false, "rst4:/vol/vol1:snapD"},
        {"restore, same name, absent", KVAPI_DATASET_RESTORE, nullptr, "", "", DatasetOp::kSame,
         "snapX", 0, false, false, "rst4:/vol/vol1:snapX"},
        {"restore, question fails: local decides", KVAPI_DATASET_RESTORE, nullptr, "", "",
         DatasetOp::kFail, "snapD", 0, true, false, "rst4:/vol/vol1:snapD"},
        {"restore, question fails, absent", KVAPI_DATASET_RESTORE, nullptr, "", "",
         DatasetOp::kFail, "snapX", 0, false, false, "rst4:/vol/vol1:snapX"},
        {"restore, remote copy", KVAPI_DATASET_RESTORE, nullptr, "", "", DatasetOp::kOther, "snapX",
         0, true, true, "rst4:/vol/vol1:snapX"},
        {"snap restore, remote copy", KVAPI_DATASET_SNAP_RESTORE, nullptr, "", "",
         DatasetOp::kOther, "snapX", 0, true, true, "rst4:/vol/vol1:snapX"},
        {"new path, same name", KVAPI_DATASET_RESTORE_NEW_PATH, nullptr, "", "", DatasetOp::kSame,
         "snapD", 0, true, false, "rst4:/vol/vol1:snapD"},
        {"new path, volume option", KVAPI_DATASET_RESTORE_NEW_PATH, nullptr, "", "volB",
         DatasetOp::kSame, "snapX", 0, true, true, "rst4:/vol/volB:snapX"},
        {"new path, question fails", KVAPI_DATASET_RESTORE_NEW_PATH, nullptr, "", "",
         DatasetOp::kFail, "snapX", kRemoteFailed, true, false, "rst4:/vol/vol1:snapX"},
        {"connect lunclone, system option", KVAPI_DATASET_SNAP_CONNECT, "lunclone", "rst0", "",
         DatasetOp::kSame, "snapX", 0, true, true, "rst0:/vol/vol1:snapX"},
        {"connect lunclone, remote copy", KVAPI_DATASET_SNAP_CONNECT, "lunclone", "", "",
         DatasetOp::kOther, "snapX", 0, true, true, "rst4:/vol/vol1:snapX"},
        {"connect without lunclone", KVAPI_DATASET_SNAP_CONNECT, "volclone", "", "",
         DatasetOp::kOther, "snapX", 0, false, false, ""},
        {"another dataset type", KVAPI_DATASET_BACKUP_START, nullptr, "", "", DatasetOp::kOther,
         "snapD", 0, true, false, ""},
    };
    makeLun("rst4", "/vol/vol1/lunD", "data");
    takeSnapshot("rst4", "snapD");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCommand(c.type);
        // Acquired while the question succeeds: a failing one would fail the object's set-up.
        Snapshot* s = snapshot("rst4", c.snapshot);
        ASSERT_NE(s, nullptr);
        s->setRemoteSnapshot(false);
        op->answer = c.answer;
        op->systemOption = c.systemOption;
        op->volumeOption = c.volumeOption;
        std::string clone = c.clone != nullptr ? c.clone : "";
        op->info.clone = c.clone != nullptr ? clone.data() : nullptr;
        op->asked.clear();
        op->clearErrorReports();

        bool present = true;  // a failure must leave it as it was
        EXPECT_EQ(s->isSnapshotPresentForDatasetOp(present), c.status);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(s->isRemoteSnapshot(), c.remote);
        EXPECT_EQ(op->asked,
                  *c.asked ? std::vector<std::string>{c.asked} : std::vector<std::string>{});
        if (c.status != 0) {
            ASSERT_EQ(numbers(op->errorReports), std::vector<int>{2676});
            EXPECT_EQ(op->errorReports.front()->getMessage(),
                      std::string("Unable to verify snapshot ") + c.asked + "\n");
            EXPECT_EQ(op->errorReports.front()->getObjectName(), "Snapshot");
        } else {
            EXPECT_TRUE(op->errorReports.empty());
        }
        op->info.clone = nullptr;
    }
}

// Taken by this product when the snapshot holds a readable table; a snapshot without one is
// not, and the operation's error reports afterwards are exactly those it had before.
TEST_F(DatasetTest, CreatedByKelvaneLeavesTheReportsAsTheyWere) {
    newCommand(SNAP_DELETE);
    Snapshot* with = snapshot("rst4", "snapT");
    ASSERT_NE(with, nullptr);
    putTable("rst4", "/vol/vol1/.stoc.xml", with);
    takeSnapshot("rst4", "snapT");
    deleteFile("rst4", "/vol/vol1/.stoc.xml");
    takeSnapshot("rst4", "snapBare");
    Snapshot* bare = snapshot("rst4", "snapBare");
    ASSERT_NE(bare, nullptr);

    op->reportError("Earlier", "Cls", 5, CRBL_ADMINERROR_LEVEL, 11, "earlier report");
    EXPECT_FALSE(bare->isCreatedByKelvane());
    ASSERT_EQ(op->errorReports.size(), 1u);
    EXPECT_EQ(op->errorReports.front()->getObjectName(), "Earlier");
    EXPECT_EQ(op->errorReports.front()->getMessage(), "earlier report");

    EXPECT_TRUE(with->isCreatedByKelvane());
    EXPECT_EQ(numbers(op->errorReports), std::vector<int>{11});
}

// A dataset command holding its own table answers from it without reading the storage system,
// and keeps it usable.
TEST_F(DatasetTest, CreatedByKelvaneFromTheCommandsOwnTable) {
    newCommand(KVAPI_DATASET_SNAP_CONNECT);
    takeSnapshot("rst4", "snapOwn");
    Snapshot* s = snapshot("rst4", "snapOwn");
    ASSERT_NE(s, nullptr);
    auto* own = new GeneralTOC(s, "");
    own->m_STOC.product_version = stocStrdup("5.2");
    own->m_STOC.stoc_version = stocStrdup("1.7");
    own->m_STOC.host_name = stocStrdup("host1");
    op->m_stoc_p = own;

    const int reads = calls("rst4", "file-read-file");
    EXPECT_TRUE(s->isCreatedByKelvane());
    EXPECT_EQ(calls("rst4", "file-read-file"), reads);
    ASSERT_EQ(op->m_stoc_p, own);
    EXPECT_STREQ(op->m_stoc_p->getSTOC().product_version, "5.2");
}

// What depends on a snapshot (nothing here) and its table file as text; a snapshot the volume
// does not have is not found, one without a table has no file to give.
TEST_F(DatasetTest, DependencyAndTableFile) {
    newCommand(SNAP_DELETE);
    Snapshot* s = snapshot("rst4", "snapF");
    ASSERT_NE(s, nullptr);
    putTable("rst4", "/vol/vol1/.stoc.xml", s);
    takeSnapshot("rst4", "snapF");
    deleteFile("rst4", "/vol/vol1/.stoc.xml");

    std::string text = "unchanged";
    EXPECT_EQ(s->snapshotDependency(text), 0);
    EXPECT_EQ(text, "");
    std::string contents;
    EXPECT_EQ(s->getStocFile(contents), 0);
    EXPECT_NE(contents.find("<kelvane-version> 5.2 </kelvane-version>"), std::string::npos)
        << contents;

    Snapshot* missing = snapshot("rst4", "snapMissing");
    ASSERT_NE(missing, nullptr);
    text = "unchanged";
    EXPECT_EQ(missing->snapshotDependency(text), CRBL_ERROR_NOT_FOUND);
    contents.clear();
    EXPECT_NE(missing->getStocFile(contents), 0);
}

}  // namespace
