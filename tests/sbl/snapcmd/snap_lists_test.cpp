// The snapshot objects of one name on a command's storage volumes, on storage-sim's sys1 and
// sys2: one per distinct volume in order, the name checks, a volume named twice, a storage
// system reached under two names with and without multiple data paths, and the list of a
// command's named LUNs.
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
#include "sbl/core/pwfile.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kDuplicated = 206004;
constexpr int kNotDiscovered = 206840;
constexpr int kOneNameOnly = 206259;

class ListsOp : public SnapOperation {
  public:
    explicit ListsOp(int type) : SnapOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    ~ListsOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using SnapOperation::m_vizizSoftPointerList;
};

// Soft pointers a test owns.
struct Sps {
    ~Sps() { SoftPointer::clearList(list); }
    Sps& add(const char* cls, const std::string& name) {
        list.push_back(new SoftPointer(cls, name, name.substr(0, name.find(':'))));
        return *this;
    }
    std::list<SoftPointer*> list;
};

std::string objectNames(const std::list<Snapshot*>& snapshots) {
    std::string text;
    for (const Snapshot* s : snapshots)
        text += (text.empty() ? "" : ", ") + std::string(s->getObjectName());
    return "[" + text + "]";
}

class SnapListsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials());
        // The second name sys1 is reached by (one address, one system).
        ASSERT_EQ(access_set("sys1-alias", "root", "simpw", 0), 0);
        op = std::make_unique<ListsOp>(SNAP_CREATE);
    }
    void TearDown() override {
        Snapshot::releaseList(made);
        made.clear();
        op.reset();
        SblDataBank::removeAll();
        g_enableMultipleDatapaths = 0;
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

    std::unique_ptr<ListsOp> op;
    std::list<Snapshot*> made;
};

// Name forms and volume lists to the objects made, the status and the reports.
TEST_F(SnapListsTest, OneSnapshotPerVolume) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        const char* name;
        std::vector<const char*> volumes;
        int status;  // -1: any refusal
        const char* objects;
        const char* reports;  // null: not compared
    };
    std::string rejected;
    const std::vector<Case> cases = {
        {"short name on two systems",
         "ls.s1",
         {"sys1:/vol/vol1", "sys2:/vol/vol1"},
         0,
         "[sys1:/vol/vol1:ls.s1, sys2:/vol/vol1:ls.s1]",
         ""},
        {"full name of its own volume",
         "sys1:/vol/vol1:ls.s1",
         {"sys1:/vol/vol1"},
         0,
         "[sys1:/vol/vol1:ls.s1]",
         ""},
        {"full name of another volume",
         "sys1:/vol/vol1:ls.s1",
         {"sys1:/vol/vol2"},
         -1,
         "[]",
         nullptr},
        {"a snapshot name the name parser rejects",
         "sys2:/vol/vol3/qa:ls.s1",
         {"sys2:/vol/vol3"},
         CRBL_ERROR_INVALID_NAME,
         "[]",
         "9702"},
        {"a volume listed twice",
         "ls.s1",
         {"sys1:/vol/vol1", "sys2:/vol/vol2", "sys1:/vol/vol1"},
         kDuplicated,
         "[sys1:/vol/vol1:ls.s1, sys2:/vol/vol2:ls.s1]",
         "1044"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op->clearErrorReports();
        Sps volumes;
        for (const char* v : c.volumes) volumes.add("FilerVolume", v);
        Sps files;
        HeldList<Snapshot> snapshots;
        const int status = op->makeSnapshotList(c.name, files.list, volumes.list, snapshots);
        if (c.status < 0) {
            EXPECT_NE(status, 0);
            EXPECT_FALSE(op->getErrorReports().empty());
        } else {
            EXPECT_EQ(status, c.status) << messages();
        }
        EXPECT_EQ(objectNames(snapshots), c.objects);
        if (c.reports != nullptr) {
            EXPECT_EQ(numbers(), c.reports) << messages();
        }
        made.splice(made.end(), snapshots.take());
        if (c.status == CRBL_ERROR_INVALID_NAME) rejected = messages();
    }
    // The refusal texts: the rejected name followed by a blank, the duplicate by its object.
    EXPECT_EQ(rejected, "Invalid snapshot name: sys2:/vol/vol3/qa:ls.s1 |");
    EXPECT_EQ(messages().find("snapshot argument sys1:/vol/vol1:ls.s1 duplicated on command "
                              "line\n"),
              0u)
        << messages();
}

// One volume reached under two names of its storage system: with multiple data paths one
// snapshot holds the files of both entries, without them each entry has its own snapshot.
TEST_F(SnapListsTest, SameVolumeUnderTwoNames) {
    TOC_WORLD_OR_SKIP();
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "multiple data paths" : "single data path");
        SblDataBank::removeAll();
        op = std::make_unique<ListsOp>(SNAP_CREATE);
        g_enableMultipleDatapaths = merge;
        Sps volumes;
        volumes.add("FilerVolume", "sys1:/vol/vol1").add("FilerVolume", "sys1-alias:/vol/vol1");
        Sps files;
        files.add("Viziz", "sys1:/vol/vol1/lsa").add("Viziz", "sys1-alias:/vol/vol1/lsb");
        HeldList<Snapshot> snapshots;
        ASSERT_EQ(op->makeSnapshotList("ls.m1", files.list, volumes.list, snapshots), 0)
            << messages();
        if (merge) {
            ASSERT_EQ(objectNames(snapshots), "[sys1:/vol/vol1:ls.m1]");
            std::string linked;
            for (const SoftPointer* sp : snapshots.front()->getFfileSoftPtrList())
                linked += sp->getName() + " ";
            EXPECT_NE(linked.find("sys1:/vol/vol1/lsa"), std::string::npos) << linked;
            EXPECT_NE(linked.find("sys1-alias:/vol/vol1/lsb"), std::string::npos) << linked;
        } else {
            EXPECT_EQ(objectNames(snapshots), "[sys1:/vol/vol1:ls.m1, sys1-alias:/vol/vol1:ls.m1]");
        }
        snapshots.clear();
    }
}

// The command's snapshot list from its named LUNs; a command naming nothing on storage, or
// more than one snapshot name, is refused with a report.
TEST_F(SnapListsTest, ListOfTheCommandsLuns) {
    TOC_WORLD_OR_SKIP();
    op = std::make_unique<ListsOp>(SNAP_RESTORE);
    op->m_snapNames = {"ls.r1", "ls.r2"};
    EXPECT_EQ(op->makeSnapshotListFromFileSpecs(), kOneNameOnly);
    EXPECT_TRUE(op->m_snapshotList.empty());
    EXPECT_EQ(numbers(), "1042");

    op = std::make_unique<ListsOp>(SNAP_RESTORE);
    op->m_snapNames = {"ls.r1"};
    EXPECT_EQ(op->makeSnapshotListFromFileSpecs(), kNotDiscovered);
    EXPECT_EQ(messages(), "Failed to gather information about filespecs\n|");

    op = std::make_unique<ListsOp>(SNAP_RESTORE);
    op->m_snapNames = {"ls.r1"};
    Sps luns;
    luns.add("Viziz", "sys1:/vol/vol2/lsl0").add("Viziz", "sys2:/vol/vol1/lsl1");
    luns.add("Viziz", "sys1:/vol/vol2/lsl2");
    op->m_vizizSoftPointerList = luns.list;
    luns.list.clear();  // the command deletes its LUN soft pointers
    EXPECT_EQ(op->makeSnapshotListFromFileSpecs(), 0) << messages();
    EXPECT_EQ(objectNames(op->m_snapshotList), "[sys1:/vol/vol2:ls.r1, sys2:/vol/vol1:ls.r1]");
    op.reset();  // its deinit releases the list
}

}  // namespace
