// Storage files and directories against simulated systems of both dialects: names and links,
// the class an acquire makes, whether an entry exists, directory listings and tree removal.
#include <gtest/gtest.h>

#include <cctype>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// A simulated system as the tests see it. The system name serves as credential key, as context of
// the soft pointers and as prefix of every full object name; the address selects the same system
// when call counts are read or faults are cleared.
struct Dialect {
    const char* system;
    const char* address;
};
// Each TEST_P below runs once per entry. JunctionPathsFollowTheDialect compares the name with
// "cm1" literally, so renaming an entry here would silently send it down the other branch there.
const Dialect kDialects[] = {{"fs1", "127.0.0.2"}, {"cm1", "127.0.0.5"}};

// Gives each test a directory tree of its own on /vol/vol1. The tree is prepared through the
// adapter (getQuillon), past the registered file objects, so emptying SblDataBank afterwards is
// what makes those objects see it.
class FilerFiles : public ::testing::TestWithParam<Dialect> {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(GetParam().system, "root", "simpw", 0), 0);
        // Listings are kept by the registered objects: every test starts from none.
        SblDataBank::removeAll();
        // The directory name takes the first 16 letters and digits of the test name, so
        // NamesLinksAndTheClassAnAcquireMakes on fs1 works in /vol/vol1/t_NamesLinksAndThe_fs1.
        // Two tests that share those 16 characters would share a directory.
        std::string tag;
        for (char ch : std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()))
            if (isalnum(static_cast<unsigned char>(ch)) && tag.size() < 16) tag += ch;
        root = "/vol/vol1/t_" + tag + "_" + GetParam().system;
        Command op(SNAP_CREATE);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        // Clears what an interrupted run may have left, since the directory is created anew on the
        // next line and must start empty.
        clear(f, root);
        ASSERT_EQ(f->getQuillon()->file_create_directory(root, "0755"), 0)
            << optest::messages(op.errorReports);
        Filer::release(f);
    }
    void TearDown() override {
        // With a start error recorded there is no simulated system to clean up.
        if (!started().error.empty()) return;
        // Faults go first, or a fault left by a test could hit the cleanup calls below.
        started().world.clearFaults(GetParam().address);
        {
            // The inner block ends the command and gives the system object back before the
            // registry is emptied and the configuration is closed.
            Command op(SNAP_CREATE);
            if (Filer* f = filer(op)) {
                clear(f, root);
                Filer::release(f);
            }
        }
        SblDataBank::removeAll();
        config_deinit();
    }

    // Returns null when the acquire fails and drops the status, so callers test the pointer. A
    // non-null result must be given back with Filer::release.
    Filer* filer(Command& op) {
        SoftPointer sp("Filer", GetParam().system, GetParam().system);
        int status = 0;
        return Filer::acquire(&op, status, sp);
    }
    // Deletes the tree below path, and path.
    static void clear(Filer* f, const std::string& path) {
        std::list<QuillonFileInfo> files;
        // A path that cannot be listed ends the walk quietly. This is the normal case in SetUp,
        // where the tree does not exist yet.
        if (f->getQuillon()->file_list_directory(path, files) != 0) return;
        for (const QuillonFileInfo& e : files) {
            // Listings may carry the entries for the directory itself and its parent; following
            // them would recurse without end or climb out of the tree.
            if (e.name == "." || e.name == "..") continue;
            if (e.fileType == "directory")
                clear(f, path + "/" + e.name);
            else
                f->getQuillon()->file_delete(path + "/" + e.name, false);
        }
        // Reached only after the loop has dealt with the entries, so the directory is empty by
        // now.
        f->getQuillon()->file_delete_dir(path, false);
    }
    // Makes the files (paths below root; a trailing "/" makes a directory), then forgets
    // every object so that the listings are read afresh.
    void make(std::initializer_list<const char*> entries) {
        {
            Command op(SNAP_CREATE);
            Filer* f = filer(op);
            ASSERT_NE(f, nullptr);
            // Entries are made in the order given, so a directory has to stand before what lies in
            // it: "docs/" before "docs/b".
            for (const char* e : entries) {
                std::string path = root + "/" + e;
                if (path.back() == '/') {
                    // The slash is only the marker for a directory and is cut before the path goes
                    // to the storage system.
                    path.pop_back();
                    ASSERT_EQ(f->getQuillon()->file_create_directory(path, "0755"), 0) << e;
                } else {
                    ASSERT_EQ(f->getQuillon()->ascii_file_write(path, "data", false), 0) << e;
                }
            }
            Filer::release(f);
        }
        SblDataBank::removeAll();
    }
    bool present(Command& op, const std::string& path) {
        // The parent's listing tells (both dialects list files and directories alike).
        Filer* f = filer(op);
        // For root + "/gone/deep" this lists root + "/gone" and looks for "deep". If the parent
        // itself cannot be listed, the answer is false.
        const size_t slash = path.rfind('/');
        std::list<QuillonFileInfo> files;
        bool there = false;
        if (f != nullptr && f->getQuillon()->file_list_directory(path.substr(0, slash), files) == 0)
            for (const QuillonFileInfo& e : files)
                there = there || e.name == path.substr(slash + 1);
        if (f != nullptr) Filer::release(f);
        // Listing a parent that is gone may leave a report, which would upset later checks on op.
        // All reports of op are dropped, earlier ones too, so check those before calling this.
        op.clearErrorReports();
        return there;
    }
    std::string full(const std::string& below) const {
        // An empty argument names the tree's top without a trailing slash; on fs1, full("docs")
        // ends in "/docs" after "fs1:" and root.
        return std::string(GetParam().system) + ":" + root + (below.empty() ? "" : "/" + below);
    }
    // Listings asked of the storage system (each dialect has its own call).
    int listings() {
        // Adding both counters lets the same test run on either dialect without knowing which call
        // it uses.
        return sent("file-list-directory-iter-start") + sent("file-list-directory-iter");
    }
    // The count belongs to the world shared by the tests and keeps growing, so compare two
    // readings and never rely on an absolute value.
    int sent(const char* call) { return started().world.calls(GetParam().address, call); }

    // The class name in the soft pointer decides what the acquire makes, and the cast to T is
    // unchecked, so T must fit cls. A failure is recorded without ending the test and null comes
    // back; callers assert before use and release the object themselves.
    template <typename T>
    T* get(Command& op, const char* cls, const std::string& below) {
        SoftPointer sp(cls, full(below), GetParam().system);
        int status = -1;
        FilerFile* obj = FilerFile::acquire(&op, status, sp);
        EXPECT_NE(obj, nullptr) << cls << " " << below << " " << status << " "
                                << optest::messages(op.errorReports);
        return static_cast<T*>(obj);
    }
    // Acquired through FilerDirectory, yet the object made is a FilerVolume, as
    // NamesLinksAndTheClassAnAcquireMakes checks.
    FilerDirectory* volume(Command& op) {
        SoftPointer sp("FilerVolume", std::string(GetParam().system) + ":/vol/vol1",
                       GetParam().system);
        int status = -1;
        FilerDirectory* fv = FilerDirectory::acquire(&op, status, sp);
        EXPECT_NE(fv, nullptr) << status << " " << optest::messages(op.errorReports);
        return fv;
    }
    // Reduces each entry to its class and last path component, such as "FilerFile /a", and sorts
    // them, so expectations hold for both systems and do not depend on listing order.
    static std::list<std::string> names(const FilerDirectory* dir) {
        std::list<std::string> out;
        for (const SoftPointer* sp : dir->getFileSoftPtrs())
            out.push_back(sp->getClassName() + " " +
                          sp->getName().substr(sp->getName().rfind('/')));
        out.sort();
        return out;
    }

    // The path on the storage system, without the system name; full() adds that.
    std::string root;
};

// The system name becomes the suffix of the test name. Google Test accepts only letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(Dialects, FilerFiles, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.system); });

TEST_P(FilerFiles, NamesLinksAndTheClassAnAcquireMakes) {
    make({"a", "docs/", "docs/b"});
    Command op(SNAP_CREATE);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(FilerFile::makeCname(&op, full("docs/b"), sp), 0);
    EXPECT_EQ(sp->getClassName(), "FilerFile");
    EXPECT_EQ(sp->getName(), full("docs/b"));
    EXPECT_EQ(sp->getContext(), GetParam().system);
    // makeCname hands over a new soft pointer, which the caller deletes.
    delete sp;
    EXPECT_EQ(FilerFile::makeCname(&op, "no colon here", sp), CRBL_ERROR_INVALID_NAME);

    struct Case {
        const char* name;  // below the system name
        int status;
        bool isVolume;
    };
    for (const Case& c : {Case{":/vol/vol1", 0, true}, Case{":/vol/vol1/a/b", 0, false},
                          Case{":/etc/passwd", CRBL_ERROR_NOT_FOUND, false}}) {
        // Starts as the opposite of the expected value, so a call that never sets it is caught.
        bool isVolume = !c.isVolume;
        EXPECT_EQ(FilerFile::interpretNfsPath(GetParam().system + std::string(c.name), isVolume),
                  c.status)
            << c.name;
        // After a failure the flag carries no promise, so it is compared only on success.
        if (c.status == 0) {
            EXPECT_EQ(isVolume, c.isVolume) << c.name;
        }
    }

    auto* vol = volume(op);
    auto* file = get<FilerFile>(op, "FilerFile", "a");
    auto* docs = get<FilerDirectory>(op, "FilerDirectory", "docs");
    auto* inDocs = get<FilerFile>(op, "FilerFile", "docs/b");
    // Acquiring an entry that is not there succeeds; whether it exists is a separate question,
    // asked with exists() below. The same goes for lun0.
    auto* missing = get<FilerFile>(op, "FilerFile", "docs/nothing");
    auto* lun = get<FilerFile>(op, "Viziz", "lun0");
    // Asserted apart from the others because it is used and released before they are checked.
    ASSERT_NE(lun, nullptr);
    EXPECT_NE(dynamic_cast<Viziz*>(lun), nullptr);
    EXPECT_FALSE(lun->exists());
    EXPECT_EQ(FilerFile::release(lun), 0);
    ASSERT_TRUE(vol && file && docs && inDocs && missing);
    EXPECT_STREQ(vol->getClassName(), "FilerVolume");
    // Going up to FilerFile first and then down by dynamic_cast tests the real type of the object,
    // not the type of the pointer.
    EXPECT_NE(dynamic_cast<FilerVolume*>(static_cast<FilerFile*>(vol)), nullptr);
    EXPECT_STREQ(docs->getClassName(), "FilerDirectory");
    EXPECT_EQ(file->getPathName(), root + "/a");
    EXPECT_EQ(docs->getParentSoftPtr()->getClassName(), "FilerDirectory");  // root's tree dir
    EXPECT_EQ(inDocs->getParentSoftPtr()->getName(), full("docs"));
    EXPECT_EQ(inDocs->getFilerVolSoftPtr()->getClassName(), "FilerVolume");
    EXPECT_EQ(inDocs->getFilerVolSoftPtr()->getName(),
              std::string(GetParam().system) + ":/vol/vol1");
    EXPECT_TRUE(file->exists());
    EXPECT_TRUE(inDocs->exists());
    EXPECT_FALSE(missing->exists());
    // The context is left empty here although the object was acquired with the system's name as
    // context: kinship is decided without it.
    EXPECT_TRUE(inDocs->isChildOf(SoftPointer("FilerDirectory", full("docs"), "")));
    // The directory two levels up counts as an ancestor, while isChildOf above asks about the
    // direct parent.
    EXPECT_TRUE(inDocs->isDescendantOf(SoftPointer("FilerDirectory", full(""), "")));
    EXPECT_FALSE(inDocs->isDescendantOf(SoftPointer("FilerDirectory", full("a"), "")));
    EXPECT_EQ(file->dump(), "FilerFile: " + full("a") + "\n");

    // A missing file is not removed, and nothing is asked of the storage system.
    const int deletes = sent("file-delete-file");
    EXPECT_EQ(missing->remove(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(sent("file-delete-file"), deletes);
    // The casts give the list one element type; without them the mixed pointer types would not
    // compile.
    for (FilerFile* o :
         {static_cast<FilerFile*>(vol), file, static_cast<FilerFile*>(docs), inDocs, missing})
        EXPECT_EQ(FilerFile::release(o), 0);
}

TEST_P(FilerFiles, AVolumeRootAndItsSnapshotAreaAreListedWhateverTheListingSays) {
    Command op(SNAP_CREATE);
    std::string volName = std::string(GetParam().system) + ":/vol/vol1";
    // Nothing in this test makes .snapshot and no listing is prepared for it, yet exists() has to
    // say yes.
    SoftPointer sp("FilerFile", volName + "/.snapshot", GetParam().system);
    int status = -1;
    FilerFile* snap = FilerFile::acquire(&op, status, sp);
    ASSERT_NE(snap, nullptr) << status;
    EXPECT_TRUE(snap->isInSnapshotDir());
    EXPECT_TRUE(snap->exists());
    // Directly below the volume the parent is a FilerVolume, whereas deeper entries have a
    // FilerDirectory as parent.
    EXPECT_EQ(snap->getParentSoftPtr()->getClassName(), "FilerVolume");
    FilerFile::release(snap);
}

TEST_P(FilerFiles, AListingLeavesOutTheSystemsOwnFilesAndIsReadOnce) {
    make({"a", "d/", ".kelvane_lock", ".stoc.xml"});
    {
        Command op(SNAP_CREATE);
        // Taken before the acquire, because the acquire itself reads the listing: names() below
        // works without a call to listDirectory.
        const int before = listings();
        auto* dir = get<FilerDirectory>(op, "FilerDirectory", "");
        ASSERT_NE(dir, nullptr);
        const int asked = listings();
        EXPECT_GT(asked, before);
        EXPECT_EQ(names(dir), (std::list<std::string>{"FilerDirectory /d", "FilerFile /a"}));
        // The switch brings back .stoc.xml alone; .kelvane_lock stays hidden. It takes effect with
        // the next listDirectory, which filters the kept entries again.
        dir->setIncludeStocFile(true);
        EXPECT_EQ(dir->listDirectory(), 0);
        EXPECT_EQ(names(dir), (std::list<std::string>{"FilerDirectory /d", "FilerFile /.stoc.xml",
                                                      "FilerFile /a"}));
        // Served from the kept listing: the storage system is not asked again, and a file
        // made since does not show until the listing is refreshed.
        EXPECT_EQ(listings(), asked);
        Filer* f = filer(op);
        ASSERT_NE(f, nullptr);
        // Written through the adapter, so the directory object learns nothing of it.
        ASSERT_EQ(f->getQuillon()->ascii_file_write(root + "/late", "x", false), 0);
        Filer::release(f);
        dir->setIncludeStocFile(false);
        EXPECT_EQ(dir->listDirectory(), 0);
        EXPECT_EQ(names(dir), (std::list<std::string>{"FilerDirectory /d", "FilerFile /a"}));
        // The refresh asks the storage system again, and "late" appears with no further
        // listDirectory.
        EXPECT_EQ(dir->refreshDirectoryCache(), 0);
        EXPECT_EQ(names(dir),
                  (std::list<std::string>{"FilerDirectory /d", "FilerFile /a", "FilerFile /late"}));
        // Only the first line of the dump is compared. The count of 3 is d, a and late; the hidden
        // files do not enter it.
        EXPECT_EQ(dir->dump().substr(0, dir->dump().find('\n')),
                  "FilerDirectory: " + full("") + " (3 files and subdirectories)");
        FilerFile::release(dir);
    }
}

TEST_P(FilerFiles, RemovalSwitchesKeepWhatTheyNameAndRemoveTheRest) {
    // Three rounds follow on the same tree. Each starts with make(), which also drops the objects
    // of the round before, so none works from an outdated listing.
    make({"f1", "sub/", "sub/f2", "keep", "gone/", "gone/deep/", "gone/deep/f3"});
    {
        Command op(SNAP_CREATE);
        auto* top = get<FilerDirectory>(op, "FilerDirectory", "");
        ASSERT_NE(top, nullptr);
        // A directory with entries is not removed, and the storage system is not asked.
        const int dirDeletes = sent("file-delete-directory");
        auto* sub = get<FilerDirectory>(op, "FilerDirectory", "sub");
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->remove(), CRBL_ERROR_NOT_EMPTY);
        EXPECT_EQ(sent("file-delete-directory"), dirDeletes);
        FilerFile::release(sub);

        // Files go, directories stay, at any depth.
        EXPECT_EQ(top->removeFiles(), 0) << optest::messages(op.errorReports);
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        EXPECT_FALSE(present(op, root + "/f1"));
        EXPECT_FALSE(present(op, root + "/sub/f2"));
        EXPECT_FALSE(present(op, root + "/keep"));
        EXPECT_FALSE(present(op, root + "/gone/deep/f3"));
        EXPECT_TRUE(present(op, root + "/sub"));
        EXPECT_TRUE(present(op, root + "/gone/deep"));
        FilerFile::release(top);
    }
    // The directories sub and gone/deep are still there from the first round, so the tree now
    // holds two files and these empty directories.
    make({"keep", "other"});
    {
        Command op(SNAP_CREATE);
        auto* top = get<FilerDirectory>(op, "FilerDirectory", "");
        ASSERT_NE(top, nullptr);
        // The helper empties this list, as checked below, so the test keeps no pointer to delete.
        std::list<SoftPointer*> spares{new SoftPointer("FilerFile", full("keep"), "")};
        // The not-empty status is the expected end: "keep" is spared, so the top directory cannot
        // go, although the rest was removed.
        EXPECT_EQ(top->removeHelper(spares, false, false, false), CRBL_ERROR_NOT_EMPTY)
            << optest::messages(op.errorReports);
        EXPECT_TRUE(spares.empty());
        // Read from the object with no new listing call, so the removal also has to update what
        // the object holds.
        EXPECT_EQ(names(top), (std::list<std::string>{"FilerFile /keep"}));
        EXPECT_TRUE(present(op, root + "/keep"));
        EXPECT_FALSE(present(op, root + "/other"));
        EXPECT_FALSE(present(op, root + "/gone"));
        EXPECT_TRUE(present(op, root));
        FilerFile::release(top);
    }
    // Without entries this makes nothing and only forgets the registered objects.
    make({});
    {
        // Everything, the directory itself included.
        Command op(SNAP_CREATE);
        auto* top = get<FilerDirectory>(op, "FilerDirectory", "");
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->removeAll(), 0) << optest::messages(op.errorReports);
        EXPECT_FALSE(present(op, root));
        // The object outlives its directory and has to know that it is gone.
        EXPECT_FALSE(top->exists());
        FilerFile::release(top);

        // A volume root is never removed by the directory code.
        auto* vol = volume(op);
        ASSERT_NE(vol, nullptr);
        EXPECT_TRUE(vol->isVolumeRoot());
        // The qualified name bypasses virtual dispatch, so the directory's own code runs on the
        // volume object. For a volume root it answers 0.
        EXPECT_EQ(vol->FilerDirectory::remove(), 0);
        FilerFile::release(vol);
    }
}

TEST_P(FilerFiles, AListOfObjectsIsAcquiredWholeOrNotAtAll) {
    make({"a", "b"});
    Command op(SNAP_CREATE);
    SoftPointer a("FilerFile", full("a"), GetParam().system);
    SoftPointer b("FilerDirectory", full(""), GetParam().system);
    // Placed last in the list, so two objects are already held when the acquire fails and have to
    // be given back.
    SoftPointer bad("FilerFile", "nosuchsystem:/vol/v/x", "nosuchsystem");
    HeldList<FilerFile> objects;
    EXPECT_NE(FilerFile::acquireList(&op, {&a, &b, &bad}, objects), 0);
    EXPECT_TRUE(objects.empty());  // what was had before the failure went back
    op.clearErrorReports();
    ASSERT_EQ(FilerFile::acquireList(&op, {&a, &b}, objects), 0);
    EXPECT_EQ(objects.size(), 2u);
    // take() moves the objects out of the holder, which makes the test responsible for releasing
    // them.
    std::list<FilerFile*> taken = objects.take();
    EXPECT_EQ(FilerFile::releaseList(taken), 0);
    SoftPointer lun("Viziz", full("lun0"), GetParam().system);
    EXPECT_TRUE(FilerFile::getVizizSoftPtrs({&a, &b}).empty());
    // Selection goes by class name and nothing is acquired, so lun0 need not exist. The result
    // holds the caller's own pointers, not copies, as the comparison of addresses shows.
    EXPECT_EQ(FilerFile::getVizizSoftPtrs({&a, &lun, &b}), (std::list<SoftPointer*>{&lun}));
}

TEST_P(FilerFiles, JunctionPathsFollowTheDialect) {
    make({"docs/"});
    Command op(SNAP_CREATE);
    auto* docs = get<FilerDirectory>(op, "FilerDirectory", "docs");
    ASSERT_NE(docs, nullptr);
    // Cuts the "/vol/vol1" prefix from root. On cm1 this leaves "/t_JunctionPathsFol_cm1/docs",
    // which is expected after the junction "/vol1".
    const std::string below = root.substr(std::string("/vol/vol1").size()) + "/docs";
    if (std::string(GetParam().system) == "cm1") {
        EXPECT_EQ(docs->getJunctionPathName(), "/vol1" + below);
        EXPECT_EQ(docs->getVolumeJunctionPathName(), "/vol1");
    } else {
        EXPECT_EQ(docs->getJunctionPathName(), root + "/docs");
        // On this dialect the volume question returns the object's full name, system name
        // included, and not a mount path.
        EXPECT_EQ(docs->getVolumeJunctionPathName(), full("docs"));
    }
    FilerFile::release(docs);
}

TEST(FilerDirectoryNames, SubdirectoryAndPrefixTestsCompareWholeComponents) {
    FilerDirectory d("a:/vol/v/d", "a");
    FilerDirectory d2("a:/vol/v/d2", "a");
    FilerDirectory dx("a:/vol/v/d/x", "a");
    SoftPointer spD("FilerDirectory", "a:/vol/v/d", "a");
    // The text "a:/vol/v/d" begins "a:/vol/v/d2" as well, but the next character is no slash, so
    // d2 is a sibling.
    EXPECT_FALSE(d2.isSubDirectoryOf(spD));
    EXPECT_TRUE(dx.isSubDirectoryOf(spD));
    EXPECT_FALSE(d.isSubDirectoryOf(spD));
    // Unlike isSubDirectoryOf, this test goes by characters: d is a prefix of d2 although they are
    // siblings. An equal name does not count, as the next line shows.
    EXPECT_TRUE(d.isPrefixOf(SoftPointer("FilerDirectory", "a:/vol/v/d2", "a")));
    EXPECT_FALSE(d.isPrefixOf(spD));
}

}  // namespace
