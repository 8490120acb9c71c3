// The clean-up of the files a brought-back copy carries from its snapshot, on storage-sim's
// systems: which directory each kind of path gives, what is deleted there and below it, the
// once-per-directory rule (per storage system), and failed deletions in each mode.
#include <gtest/gtest.h>

#include <list>
#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

using snapcmd::SnapCommandTest;

// The files the fixture lays out in <system>:/vol/vol2: the unwanted ones at the volume root,
// the same names in a directory below, a user's file, and a directory named like the table.
const std::vector<std::string> kTopFiles = {"/vol/vol2/.stoc.xml", "/vol/vol2/restore_symboltable",
                                            "/vol/vol2/.kelvane_lock"};
const std::vector<std::string> kBelowFiles = {
    "/vol/vol2/qx/.stoc.xml", "/vol/vol2/qx/restore_symboltable", "/vol/vol2/qx/.kelvane_lock"};
constexpr const char* kUserFile = "/vol/vol2/data.txt";
constexpr const char* kTableNamedDir = "/vol/vol2/qy/.stoc.xml";

class UnwantedFiles : public SnapCommandTest {
  protected:
    void SetUp() override {
        SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* system : {"sys1", "sys2"}) layOut(system);
    }
    void TearDown() override {
        // A world that did not start failed the set-up: nothing of it is there to undo.
        if (!IsSkipped() && toctest::started().error.empty())
            for (const char* system : {"sys1", "sys2"}) {
                onSystem(system, [](FilerQuillon* q) {
                    for (const auto& f : kTopFiles) q->file_delete(f, false);
                    for (const auto& f : kBelowFiles) q->file_delete(f, false);
                    q->file_delete(kUserFile, false);
                    q->file_delete_dir(kTableNamedDir, false);
                    q->file_delete_dir("/vol/vol2/qy", false);
                    q->file_delete_dir("/vol/vol2/qx", false);
                    q->file_delete("/vol/vol2/.dataset_lock", false);
                });
            }
        SnapCommandTest::TearDown();
    }
    template <class F>
    void onSystem(const std::string& system, F body) {
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(helper.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    void layOut(const std::string& system) {
        onSystem(system, [](FilerQuillon* q) {
            q->file_create_directory("/vol/vol2/qx", "0755");
            q->file_create_directory("/vol/vol2/qy", "0755");
            q->file_create_directory(kTableNamedDir, "0755");
            for (const auto& f : kTopFiles) ASSERT_EQ(q->ascii_file_write(f, "x", false), 0) << f;
            for (const auto& f : kBelowFiles) ASSERT_EQ(q->ascii_file_write(f, "x", false), 0) << f;
            ASSERT_EQ(q->ascii_file_write(kUserFile, "data", false), 0);
        });
    }
    // The laid-out files still there.
    std::set<std::string> remaining(const std::string& system) {
        std::set<std::string> left;
        onSystem(system, [&](FilerQuillon* q) {
            for (const char* dir : {"/vol/vol2", "/vol/vol2/qx", "/vol/vol2/qy"}) {
                std::list<QuillonFileInfo> files;
                ASSERT_EQ(q->file_list_directory(dir, files), 0) << dir;
                for (const QuillonFileInfo& f : files)
                    if (f.name != "." && f.name != ".." && f.fileType == "file")
                        left.insert(std::string(dir) + "/" + f.name);
                    else if (std::string(dir) + "/" + f.name == kTableNamedDir)
                        left.insert(kTableNamedDir);
            }
        });
        return left;
    }
    static std::set<std::string> all() {
        std::set<std::string> files(kTopFiles.begin(), kTopFiles.end());
        files.insert(kBelowFiles.begin(), kBelowFiles.end());
        files.insert(kUserFile);
        files.insert(kTableNamedDir);
        return files;
    }
    static std::set<std::string> without(std::set<std::string> files,
                                         const std::vector<std::string>& gone) {
        for (const auto& f : gone) files.erase(f);
        return files;
    }
};

// Each kind of path and mode cleans its own directory, and descends one level only where the
// kind asks for it; the user's file and a directory named like the table always stay.
TEST_F(UnwantedFiles, EachPathKindCleansItsDirectory) {
    struct Case {
        const char* what;
        std::string path;
        bool nfs;
        std::list<bool> flags;
        const char* mode;
        std::vector<std::string> deleted;
    };
    const std::vector<Case> cases = {
        {"LUN in the volume, LUN entities",
         "sys1:/vol/vol2/lun1",
         false,
         {},
         "restore_new_path",
         kTopFiles},
        {"LUN in the volume as NFS entity: root with descent",
         "sys1:/vol/vol2/lun1",
         true,
         {false},
         "restore_new_path",
         {kTopFiles[0], kTopFiles[1], kTopFiles[2], "/vol/vol2/qx/restore_symboltable"}},
        {"NFS volume: root with descent",
         "sys1:/vol/vol2",
         true,
         {true},
         "restore_new_path",
         {kTopFiles[0], kTopFiles[1], kTopFiles[2], "/vol/vol2/qx/restore_symboltable"}},
        {"NFS qtree, new path: the qtree",
         "sys1:/vol/vol2/qx",
         true,
         {true},
         "restore_new_path",
         kBelowFiles},
        {"NFS qtree, primary: the qtree",
         "sys1:/vol/vol2/qx",
         true,
         {true},
         "restore_primary",
         kBelowFiles},
        {"missing flag counts as a directory",
         "sys1:/vol/vol2/qx",
         true,
         {},
         "restore_new_path",
         kBelowFiles},
        {"LUN in a qtree: the qtree, no descent",
         "sys1:/vol/vol2/qx/lun1",
         true,
         {false},
         "restore_new_path",
         kBelowFiles},
        {"mount_backup: the directory holding the entry, no descent",
         "sys1:/vol/vol2/qx",
         true,
         {true},
         "mount_backup",
         kTopFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layOut("sys1");
        EXPECT_EQ(
            helper->removeUnwantedFiles(std::list<std::string>{c.path}, c.nfs, c.flags, c.mode), 0)
            << snapcmd::reportMessages(helper->getErrorReports());
        EXPECT_EQ(remaining("sys1"), without(all(), c.deleted));
        EXPECT_EQ(remaining("sys2"), all()) << "another system is never touched";
    }
}

// Two systems holding a volume of the same name are both cleaned; the same directory named
// twice on one system is cleaned once.
TEST_F(UnwantedFiles, SameVolumePathOnTwoSystemsIsCleanedOnEach) {
    // A deletion that fails shows how often a directory is cleaned: one warning per clean-up.
    fault("sys1", "file-delete-file", "*restore_symboltable", 0);
    helper->clearWarningReports();
    EXPECT_EQ(helper->removeUnwantedFiles(
                  std::list<std::string>{"sys1:/vol/vol2/lun1", "sys1:/vol/vol2/lun2",
                                         "sys2:/vol/vol2/lun1"},
                  false, {}, "restore_new_path"),
              0);
    EXPECT_EQ(remaining("sys1"), without(all(), {kTopFiles[0], kTopFiles[2]}));
    EXPECT_EQ(remaining("sys2"), without(all(), kTopFiles));
    toctest::started().world.clearFaults(address("sys1"));
    EXPECT_EQ(snapcmd::reportNumbers(helper->getWarningReports()), "2806")
        << "the second LUN of the same directory adds no clean-up";
    helper->clearWarningReports();
    // The dataset lock taken around each clean-up is gone again.
    onSystem("sys1", [](FilerQuillon* q) {
        std::list<QuillonFileInfo> files;
        ASSERT_EQ(q->file_list_directory("/vol/vol2", files), 0);
        for (const QuillonFileInfo& f : files) EXPECT_NE(f.name, ".dataset_lock");
    });
}

// Failed deletions: every other file is still deleted, the storage system's own reports go,
// earlier reports stay; one summary naming each failed file, a warning outside "mount_backup"
// (status 0) and the read-only error 906 in it.
TEST_F(UnwantedFiles, FailedDeletionsAreSummarisedByMode) {
    struct Case {
        const char* mode;
        int status;
        bool asWarning;
    };
    for (const Case& c : {Case{"restore_new_path", 0, true},
                          Case{"mount_backup", CRBL_ERROR_DATASET_READONLY_CLONE, false}}) {
        SCOPED_TRACE(c.mode);
        layOut("sys1");
        helper->clearErrorReports();
        helper->clearWarningReports();
        helper->reportError("Earlier", "???", 1, 2, 4242, "an earlier report");
        fault("sys1", "file-delete-file", "*restore_symboltable", 0);
        const int status = helper->removeUnwantedFiles(std::list<std::string>{"sys1:/vol/vol2"},
                                                       true, {true}, c.mode);
        toctest::started().world.clearFaults(address("sys1"));
        EXPECT_EQ(status, c.status);
        const ErrorReportList errors = helper->getErrorReports();
        const ErrorReportList warnings = helper->getWarningReports();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.front()->getMessageNumber(), 4242);
        const ErrorReportList& summaryList = c.asWarning ? warnings : errors;
        const ErrorReport* summary = summaryList.back();
        EXPECT_EQ(summary->getMessageNumber(), c.asWarning ? 2806 : 2805);
        EXPECT_EQ(snapcmd::reportNumbers(errors), c.asWarning ? "4242" : "4242 2805")
            << "the storage system's own deletion reports are dropped";
        const std::string text = summary->getMessage();
        // "mount_backup" looks at the directory itself only.
        EXPECT_EQ(text, std::string(c.mode) == "mount_backup"
                            ? "The following files could not be deleted: "
                              "sys1:/vol/vol2/restore_symboltable,  The corresponding volumes "
                              "might be read-only. Retry the command with older snapshots."
                            : "The following files could not be deleted: "
                              "sys1:/vol/vol2/restore_symboltable, "
                              "sys1:/vol/vol2/qx/restore_symboltable, ");
        EXPECT_EQ(remaining("sys1"), without(all(), {kTopFiles[0], kTopFiles[2]}));
    }
    helper->clearErrorReports();
    helper->clearWarningReports();
}

// A directory that cannot be listed stops the clean-up with its status and deletes nothing.
TEST_F(UnwantedFiles, UnlistableDirectoryDeletesNothing) {
    EXPECT_NE(
        helper->checkAndDeleteUnwantedFiles("sys1", "/vol/nosuchvol", false, "restore_new_path"),
        0);
    fault("sys1", "file-list-directory-iter-start", "/vol/vol2", 1);
    EXPECT_NE(helper->removeUnwantedFiles(std::list<std::string>{"sys1:/vol/vol2/lun1"}, false, {},
                                          "mount_backup"),
              0);
    EXPECT_EQ(remaining("sys1"), all());
    helper->clearErrorReports();
}

// The entity form: in "restore_primary" a volume is no NFS directory (its root is cleaned with
// descent), a directory is one (itself, without descent); an entity that cannot be acquired is
// left out and the others are still cleaned.
TEST_F(UnwantedFiles, EntityFormTellsDirectoriesFromVolumesByClass) {
    SoftPointer volume("FilerVolume", "sys1:/vol/vol2", "sys1");
    SoftPointer directory("FilerDirectory", "sys2:/vol/vol2/qx", "sys2");
    SoftPointer unknown("FilerDirectory", "nosuch:/vol/vol2/qx", "nosuch");
    std::list<SoftPointer*> entities = {&unknown, &volume, &directory};
    EXPECT_EQ(helper->removeUnwantedFiles(entities, true, "restore_primary"), 0)
        << snapcmd::reportMessages(helper->getErrorReports());
    EXPECT_EQ(remaining("sys1"), without(all(), {kTopFiles[0], kTopFiles[1], kTopFiles[2],
                                                 "/vol/vol2/qx/restore_symboltable"}));
    EXPECT_EQ(remaining("sys2"), without(all(), kBelowFiles));
    helper->clearErrorReports();
}

}  // namespace
