// The class-blind host-entity helpers (dispatch by class, type names, the volume-manager test
// and lock, free-name choice, host-entity set records), the disk-group name checker, and what
// file systems and host files already answer, over doubles of the assistants.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroupNameChecker.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSpecNameChecker.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using hvtest::FakeCluster;
using hvtest::FakeOs;
using hvtest::FakeVm;
using optest::TestOperation;

// Builds one small consistent host for each test: volume d10 of group dg1 is known to the volume
// manager double, and the OS double has it mounted at /mnt/acct. A host volume, a file system and
// a file below the mount point can therefore all be acquired and lead to one another.
class FileSpecTest : public ::testing::Test {
  protected:
    void SetUp() override {
        assttest::useInstalledDescription();
        // The type is set on a singleton, so a test that switches it would affect the next one if
        // it were not set again here.
        StorageInterface::Instance().SetVMType("solarissvm");
        vm = doubles.reg<VmAssistant, FakeVm>();
        os = doubles.reg<OsAssistant, FakeOs>();
        doubles.reg<FsAssistant, hvtest::UfsFlavour>();
        vm->volumes["dg1"]["d10"] = HOSTVOL_AVAIL;
        os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/acct";
        // The setting is a global that the lock tests overwrite. It is saved here and put back in
        // TearDown, which gtest runs even when an ASSERT ends the test early.
        savedParallelOps = g_enableParallelOps;
    }
    void TearDown() override {
        g_enableParallelOps = savedParallelOps;
        // Several tests never release what they acquire. Without this, the next test could find
        // their leftover objects under the same class and name.
        SblDataBank::removeAll();
    }

    // Acquires through the fixture's operation, so reports from several calls pile up in op. The
    // status starts at -1, so an acquire that never sets it fails the check. That check is not
    // fatal, which is why callers still test the pointer before using it.
    FileSpec* acquire(const char* className, const char* name) {
        int status = -1;
        FileSpec* fileSpec = FileSpec::acquire(&op, status, SoftPointer(className, name, ""));
        EXPECT_EQ(status, 0) << className << " " << name;
        return fileSpec;
    }

    assttest::Doubles doubles;
    FakeVm* vm = nullptr;
    FakeOs* os = nullptr;
    TestOperation op;
    int savedParallelOps = 0;
};

TEST_F(FileSpecTest, AcquireDispatchesByClassAndNamesTheType) {
    struct Case {
        const char* className;
        const char* name;
        const char* typeName;
        // The words for messages are not just the type name in lower case: a HostFile is "Host
        // File" by type name but plain "file" as its word.
        const char* typeWord;
        bool volMgr;
    } cases[] = {
        {"HostVolume", "/dev/md/dg1/dsk/d10", "Host Volume", "host volume", true},
        {"FileSystem", "/mnt/acct", "File System", "file system", false},
        {"HostFile", "/mnt/acct/report.txt", "Host File", "file", false},
    };
    std::list<SoftPointer*> softPointers;
    for (const Case& c : cases) {
        FileSpec* fileSpec = acquire(c.className, c.name);
        ASSERT_NE(fileSpec, nullptr) << c.className;
        EXPECT_STREQ(fileSpec->getClassName(), c.className);
        EXPECT_NE(SblDataBank::find(c.name, c.className), nullptr);
        EXPECT_EQ(FileSpec::getTypeName(fileSpec), c.typeName);
        EXPECT_EQ(fileSpec->getTypeWord(), c.typeWord);
        // A file system's answer needs its translation (below).
        if (std::string(c.className) != "FileSystem") {
            // Starts as the opposite of the expected answer, so a call that returns 0 without
            // setting it is caught.
            bool volMgr = !c.volMgr;
            EXPECT_EQ(FileSpec::isVolMgr(fileSpec, volMgr), 0) << c.className;
            EXPECT_EQ(volMgr, c.volMgr) << c.className;
        }
        EXPECT_EQ(FileSpec::release(fileSpec), 0);
        softPointers.push_back(new SoftPointer(c.className, c.name, ""));
    }
    // A null pointer gets a name too and is not dereferenced.
    EXPECT_EQ(FileSpec::getTypeName(nullptr), "Unknown");

    HeldList<FileSpec> fileSpecs;
    ASSERT_EQ(FileSpec::acquireList(&op, softPointers, fileSpecs), 0);
    ASSERT_EQ(fileSpecs.size(), 3u);
    // The host file was the last soft pointer in the list, so finding it last shows that the order
    // is kept.
    EXPECT_STREQ(fileSpecs.back()->getClassName(), "HostFile");
    // The pointers are taken out of the holder before they are released by hand, so each reference
    // is given back once and the result of releaseList can be checked.
    std::list<FileSpec*> taken = fileSpecs.take();
    EXPECT_EQ(FileSpec::releaseList(taken), 0);
    SoftPointer::clearList(softPointers);
}

TEST_F(FileSpecTest, FileSystemLiesOnAVolumeManagerOnlyWithAHostVolume) {
    // The cast relies on the dispatch by class name: asking for "FileSystem" yields a FileSystem
    // object.
    auto* fs = static_cast<FileSystem*>(acquire("FileSystem", "/mnt/acct"));
    ASSERT_NE(fs, nullptr);
    EXPECT_TRUE(fs->exists()) << "mounted";
    EXPECT_EQ(fs->getFsType(), "ufs");
    // Starts true, so the check below shows that the failing call itself sets the answer to false.
    bool volMgr = true;
    EXPECT_NE(FileSpec::isVolMgr(fs, volMgr), 0) << "nothing known below it yet";
    EXPECT_FALSE(volMgr);

    // The host volume's upward translation links it.
    auto* hv = static_cast<HostVolume*>(acquire("HostVolume", "/dev/md/dg1/dsk/d10"));
    ASSERT_NE(hv, nullptr);
    // The OS double maps the device path of d10 to /mnt/acct, the name under which fs is already
    // registered. The translation reaches that same object, so the answer for fs changes although
    // fs itself was not called.
    ASSERT_EQ(hv->translate_up(), 0);
    EXPECT_EQ(FileSpec::isVolMgr(fs, volMgr), 0);
    EXPECT_TRUE(volMgr);

    // Nothing is mounted at /mnt/later, yet the helper still expects status 0. Callers must ask
    // exists() separately, as a successful acquire does not prove a mount.
    FileSystem* unmounted = static_cast<FileSystem*>(acquire("FileSystem", "/mnt/later"));
    ASSERT_NE(unmounted, nullptr);
    EXPECT_FALSE(unmounted->exists()) << "not mounted: a valid object that does not exist";
}

// Both paths are compared with a slash at the end. "/mnt/a" becomes "/mnt/a/", which equals
// "/mnt/a/" but not "/mnt/a//", and "/mnt/ab/" differs from "/mnt/a/", so a shared prefix is not a
// match. "/" already ends in one and stays as it is.
TEST(FileSystemNames, SamePathIgnoresOneTrailingSlash) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"/mnt/a", "/mnt/a", true},    {"/mnt/a/", "/mnt/a", true},  {"/mnt/a", "/mnt/a/", true},
        {"/mnt/a//", "/mnt/a", false}, {"/mnt/ab", "/mnt/a", false}, {"/", "/", true},
    };
    for (const Case& c : cases) {
        // Copies are needed because isSamePath may append a slash to either argument.
        std::string a = c.a, b = c.b;
        EXPECT_EQ(FileSystem::isSamePath(a, b), c.same) << c.a << " vs " << c.b;
    }
    std::string a = "/mnt/a", b = "/mnt/a/";
    ASSERT_TRUE(FileSystem::isSamePath(a, b));
    EXPECT_EQ(a, "/mnt/a/") << "both end in / afterwards";
    EXPECT_EQ(b, "/mnt/a/");
}

TEST_F(FileSpecTest, FileSystemCnameIsTheCanonicalMountPoint) {
    SoftPointer* sp = nullptr;
    ASSERT_EQ(FileSystem::makeCname(&op, "/mnt/acct", sp), 0);
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->getClassName(), "FileSystem");
    EXPECT_EQ(sp->getName(), "/mnt/acct");
    // The caller owns the soft pointer it was given.
    delete sp;
    // sp still holds the deleted address at this point, so the failing call has to set it to null,
    // or the caller would be left with a dangling pointer.
    EXPECT_EQ(FileSystem::makeCname(&op, "relative", sp), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(sp, nullptr);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2033);
    EXPECT_EQ(op.errorReports.front()->getMessage(), "not an absolute path");
}

TEST_F(FileSpecTest, HostFileHasNoDevicesAndNeedsAFullPath) {
    HostFile* file = static_cast<HostFile*>(acquire("HostFile", "/mnt/acct/report.txt"));
    ASSERT_NE(file, nullptr);
    // Its translation asked the file system of /mnt/acct, which this fixture cannot translate
    // down (no multipath assistant): those reports are not the host file's.
    op.clearErrorReports();
    EXPECT_FALSE(file->exists());
    std::list<SoftPointer*> list;
    SoftPointer* sp = nullptr;
    // The device questions are refused by return code alone: the checks after them require that
    // the list stays empty and that no report is added.
    EXPECT_EQ(file->getHostVolumeSoftPtrs(list), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(file->getDiskGroupSoftPtr(sp), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(file->getMetaDeviceSoftPtrs(list), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(file->linkMetaDevices(), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(file->getPhysicalDeviceSoftPtrs(list), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(file->probeAllAndLinkMdsPds(list), CRBL_ERROR_NOT_SUPPORTED);
    // Unlike the device questions, activation and deactivation succeed with nothing to do, so a
    // host file in a list of file specs does not stop the walk over it.
    EXPECT_EQ(file->activate(), 0);
    EXPECT_EQ(file->deactivate(), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(op.errorReports.empty());

    // The helper expects status 0 here as well, so a name without a path shows up only as a
    // report, not as a failed acquire.
    HostFile* bare = static_cast<HostFile*>(acquire("HostFile", "report.txt"));
    ASSERT_NE(bare, nullptr) << "registered all the same";
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getCode(), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1821);
    EXPECT_EQ(op.errorReports.front()->getMessage(),
              "Invalid file name: report.txt -- Please specify the file's full pathname\n");
}

TEST_F(FileSpecTest, VmLockIsSkippedOrTakenByTheRules) {
    // capabilityCalls tells two ways of not locking apart. With {2, 5} the command type settles it
    // and the volume manager is never asked (0 calls); with {2, 0, false} it is asked once and its
    // answer rules the lock out.
    struct Case {
        int parallelOps;
        int cmdType;
        bool canFabricate;
        bool held;
        int capabilityCalls;
    } cases[] = {
        {0, 0, true, false, 0},  // parallel operations off
        {2, 5, true, false, 0},  // snapshot connects never lock
        {2, 44, true, false, 0}, {2, 76, true, false, 0},
        {2, 0, false, false, 1},  // the volume manager cannot fabricate groups
        {2, 0, true, true, 1},    // held without a semaphore unless the setting is exactly 1
    };
    for (const Case& c : cases) {
        g_enableParallelOps = c.parallelOps;
        // Each case needs an operation of its own because the command type is given at
        // construction. That is also why the fixture's acquire helper, which is tied to op, is not
        // used.
        TestOperation cmd(c.cmdType);
        int status = 0;
        HostVolume* hv =
            HostVolume::acquire(&cmd, status, SoftPointer("HostVolume", "/dev/md/dg1/dsk/d10", ""));
        ASSERT_NE(hv, nullptr);
        vm->canFabricate = c.canFabricate;
        // Reset after the volume is acquired, so only questions asked by acquireVmLock are
        // counted.
        vm->capabilityCalls = 0;
        bool held = !c.held;
        EXPECT_EQ(FileSpec::acquireVmLock(hv, &cmd, held), 0);
        EXPECT_EQ(held, c.held) << c.parallelOps << "/" << c.cmdType;
        EXPECT_EQ(vm->capabilityCalls, c.capabilityCalls) << c.parallelOps << "/" << c.cmdType;
        // Called for every case, held or not: releasing with held false must succeed too, so
        // callers can pass the flag on without testing it.
        EXPECT_EQ(FileSpec::releaseVmLock(hv, &cmd, held), 0);
        HostVolume::release(hv);
        // cmd ends with this pass of the loop. Clearing the data bank makes the next case start
        // with a new volume, not one acquired under an operation that is gone.
        SblDataBank::removeAll();
    }
}

TEST_F(FileSpecTest, VmLockKeepsTheReportsAsTheyWere) {
    // With 2 the lock code gets as far as the volume manager without needing a semaphore, so the
    // results below depend only on the lookup and the capability.
    g_enableParallelOps = 2;
    auto* hv = acquire("HostVolume", "/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    // A report that was there before shows that only the lookup's own report is removed, not the
    // whole list.
    op.reportError("earlier", "Test", 1, 2, 1, "an earlier report");

    // No volume manager of the selected type: its lookup report goes again.
    StorageInterface::Instance().SetVMType("othervm");
    bool held = true;
    // A volume manager that cannot be found is not a failure here: the result is 0 and the lock is
    // simply not held.
    EXPECT_EQ(FileSpec::acquireVmLock(hv, &op, held), 0);
    EXPECT_FALSE(held);
    EXPECT_EQ(optest::messages(op.errorReports), "1:an earlier report|");

    // The capability cannot be read: that report stays.
    StorageInterface::Instance().SetVMType("solarissvm");
    vm->capabilityStatus = CRBL_ERROR_VOLUME_MGR_ERROR;
    // A failed capability query, in contrast, becomes the result of the call, and held is still
    // set to false.
    EXPECT_EQ(FileSpec::acquireVmLock(hv, &op, held), CRBL_ERROR_VOLUME_MGR_ERROR);
    EXPECT_FALSE(held);
    EXPECT_EQ(optest::messages(op.errorReports),
              "1:an earlier report|2633:Failed to read Volume Manager's capability : capability "
              "unknown|");
}

TEST_F(FileSpecTest, VmLockThatCannotBeTakenIsNotHeld) {
    // The value 1 is the one that calls for a real semaphore; with 2 the same call would succeed
    // and report the lock as held.
    g_enableParallelOps = 1;  // no semaphore set was opened for this operation
    auto* hv = acquire("HostVolume", "/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    bool held = true;
    EXPECT_NE(FileSpec::acquireVmLock(hv, &op, held), 0);
    EXPECT_FALSE(held);
    EXPECT_NE(optest::messages(op.errorReports).find("Acquiring of lock failed"),
              std::string::npos);
}

// Names from a list of taken ones; "bad" names are invalid; counts its questions.
class ListChecker : public FileSpecNameChecker {
  public:
    ListChecker() : FileSpecNameChecker(nullptr) {}
    // Records the question first, so a name that fails is listed too. On failure isAvailable is
    // left untouched, so callers must look at the status before the flag.
    int available(const std::string& name, bool& isAvailable) override {
        asked.push_back(name);
        if (failOn == name) return CRBL_ERROR_VOLUME_MGR_ERROR;
        isAvailable = taken.count(name) == 0;
        return 0;
    }
    bool isValid(const std::string& name) override { return name.find("bad") == std::string::npos; }
    // Hands itself to the generator, which can then put its candidates to the overrides above.
    std::list<std::string> generateNames(const std::string& name) override {
        return FileSpec::generateUniqueNames(*this, name, reserved);
    }
    std::set<std::string> taken;
    // The checker's own reserved names. After a success they replace the caller's list, followed
    // by the chosen name: {"old"} becomes {"kept", "acct"}. After a failure the caller still has
    // {"old"}.
    std::list<std::string> reserved = {"kept"};
    std::vector<std::string> asked;
    std::string failOn;
};

TEST(FileSpecNames, CheckAndGenerateNameTable) {
    // An empty given name means one is built from base. "acct" gives "acct_KvDg", then
    // "acct-1_KvDg" and "acct-2_KvDg" while names are taken; tag 7 gives "acct_7" instead. With
    // maxLength 6, "a_KvDg" just fits but is taken, and "a-1_KvDg" has 8 characters, so the search
    // ends in a conflict. A limit or tag of -1 means none.
    struct Case {
        const char* given;
        const char* base;
        int maxLength;
        int tag;
        std::set<std::string> taken;
        std::string failOn;
        int status;
        const char* name;
        std::list<std::string> reserved;
    } cases[] = {
        {"acct", "", -1, -1, {}, "", 0, "acct", {"kept", "acct"}},
        {"acct", "", -1, -1, {"acct"}, "", CRBL_ERROR_NAME_INUSE, "acct", {"old"}},
        {"bad", "", -1, -1, {}, "", CRBL_ERROR_INVALID_NAME, "bad", {"old"}},
        {"acct", "", -1, -1, {}, "acct", CRBL_ERROR_VOLUME_MGR_ERROR, "acct", {"old"}},
        {"", "acct", -1, -1, {}, "", 0, "acct_KvDg", {"kept", "acct_KvDg"}},
        {"",
         "acct",
         -1,
         -1,
         {"acct_KvDg", "acct-1_KvDg"},
         "",
         0,
         "acct-2_KvDg",
         {"kept", "acct-2_KvDg"}},
        {"", "acct", -1, 7, {}, "", 0, "acct_7", {"kept", "acct_7"}},
        {"", "bad", -1, -1, {}, "", CRBL_ERROR_INVALID_NAME, "bad_KvDg", {"old"}},
        {"", "a", 6, -1, {"a_KvDg"}, "", CRBL_ERROR_CONFLICTING_ENTITY, "a_KvDg", {"old"}},
    };
    for (const Case& c : cases) {
        ListChecker checker;
        checker.taken = c.taken;
        checker.failOn = c.failOn;
        std::list<std::string> reserved = {"old"};
        std::string name = c.given;
        EXPECT_EQ(FileSpec::checkAndGenerateName(reserved, name, "DiskGroup", checker, c.base,
                                                 c.maxLength, c.tag),
                  c.status)
            << c.given << "|" << c.base;
        // Checked on failures too: the name keeps the last value tried, such as "bad_KvDg", so a
        // non-empty name is no sign of success.
        EXPECT_EQ(name, c.name) << c.given << "|" << c.base;
        EXPECT_EQ(reserved, c.reserved) << c.given << "|" << c.base;
    }
}

TEST(FileSpecNames, CheckerThatFindsNothingFreeStillStops) {
    // Without a length limit the candidates never run out.
    class NothingFree : public ListChecker {
      public:
        int available(const std::string&, bool& isAvailable) override {
            ++calls;
            isAvailable = false;
            return 0;
        }
        int calls = 0;
    } checker;
    std::list<std::string> reserved;
    std::string name;
    EXPECT_EQ(FileSpec::checkAndGenerateName(reserved, name, "DiskGroup", checker, "x", -1, -1),
              CRBL_ERROR_CONFLICTING_ENTITY);
    // More than one question shows that the search went past its first candidate before giving up.
    EXPECT_GT(checker.calls, 1);
    EXPECT_TRUE(reserved.empty());
}

TEST(FileSpecRecords, FindFileSpecRecordCopiesTheFirstMatch) {
    // dg1 has the same path as fs2 but another class and comes first, so the lookup for "/mnt/b/"
    // has to compare both class and path to reach fs2. The different destfs values show which
    // record was found.
    FileSpecSet fs1, dg1, fs2;
    fs1.src = "/mnt/a/";
    fs1.className = "FileSystem";
    fs1.destfs = "/mnt/a_clone";
    fs1.softPtr.reset(new SoftPointer("FileSystem", "/mnt/a", ""));
    dg1.src = "/mnt/b";
    dg1.className = "DiskGroup";
    fs2.src = "/mnt/b";
    fs2.className = "FileSystem";
    fs2.destfs = "second";
    std::list<FileSpecSet*> records = {&fs1, &dg1, &fs2};
    struct Case {
        // Paths match apart from one trailing slash, but "/mnt" does not match the records below
        // it, and the class name is case-sensitive.
        const char* className;
        const char* path;
        const char* destfs;  // null: no match
    } cases[] = {
        {"FileSystem", "/mnt/a", "/mnt/a_clone"}, {"FileSystem", "/mnt/b/", "second"},
        {"FileSystem", "/mnt", nullptr},          {"HostVolume", "/mnt/a", nullptr},
        {"filesystem", "/mnt/a", nullptr},
    };
    for (const Case& c : cases) {
        // The result is a new record that the caller must delete.
        std::unique_ptr<FileSpecSet> found(
            FileSpec::findFileSpecRecord(records, c.className, c.path));
        if (c.destfs == nullptr) {
            EXPECT_EQ(found, nullptr) << c.className << " " << c.path;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.className << " " << c.path;
        EXPECT_EQ(found->destfs, c.destfs);
    }
    std::unique_ptr<FileSpecSet> copy(
        FileSpec::findFileSpecRecord(records, "FileSystem", "/mnt/a"));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->softPtr, nullptr);
    // Each record deletes its soft pointer, so a copy sharing the address would lead to a double
    // delete.
    EXPECT_NE(copy->softPtr.get(), fs1.softPtr.get()) << "the copy owns a soft pointer of its own";
    EXPECT_EQ(copy->softPtr->getName(), "/mnt/a");
    EXPECT_EQ(fs1.src, "/mnt/a/") << "the record is left as it was";
    // The copy keeps src as recorded, with its slash, not the path that was asked for. Empty
    // fields are printed as nothing after their label.
    EXPECT_EQ(
        copy->print(),
        " FileSpecSet: class: FileSystem src: /mnt/a/ destdg:  destlv:  destfs: /mnt/a_clone");
}

// The checker is handed the volume manager double directly but finds the cluster through the
// registry, so the registry's content decides whether there is a cluster to ask.
class DiskGroupNameCheckerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        vm = doubles.reg<VmAssistant, FakeVm>();
        assttest::emptyRegistry<ClusterAssistant>();  // as the start-up leaves it on such a host
    }
    assttest::Doubles doubles;
    FakeVm* vm = nullptr;
};

TEST_F(DiskGroupNameCheckerTest, VolumeManagerFailureIsReportedAndTheCheckGoesOn) {
    TestOperation op;
    // Type 0 means dedicated devices, which keeps the cluster out of this test and leaves the
    // volume manager's failure as the only report.
    op.setDeviceType(0);
    vm->availableStatus = CRBL_ERROR_VOLUME_MGR_ERROR;
    DiskGroupNameChecker checker(&op, vm, {}, {});
    bool available = true;
    EXPECT_EQ(checker.available("acct", available), CRBL_ERROR_VOLUME_MGR_ERROR);
    ASSERT_EQ(op.errorReports.size(), 1u);
    const ErrorReport* report = op.errorReports.front();
    EXPECT_EQ(report->getMessageNumber(), 1901);
    EXPECT_EQ(report->getClassName(), "DiskGroup");
    EXPECT_EQ(report->getCode(), CRBL_ERROR_VOLUME_MGR_ERROR);
    EXPECT_EQ(report->getMessage(),
              "Unable to check whether disk group name acct\nis available:\nmetaset failed");
    // Validity is judged from the name alone, so it can still be answered while the volume manager
    // fails. The slash makes "a/b" invalid.
    EXPECT_TRUE(checker.isValid("acct"));
    EXPECT_FALSE(checker.isValid("a/b"));
}

TEST_F(DiskGroupNameCheckerTest, ClusterIsAskedForSharedOrUndecidedDevices) {
    // Fills the registry that SetUp left empty, so in this test there is a cluster to ask.
    FakeCluster* cluster = doubles.reg<ClusterAssistant, FakeCluster>();
    cluster->taken = {"elsewhere"};
    vm->takenNames = {"here"};
    struct Case {
        int deviceType;
        const char* name;
        bool available;
        bool clusterAsked;
        // A name found taken, here or in the cluster, joins the checker's reserved names; a free
        // one does not. For "here" the cluster is asked even though this host already has the
        // name.
        bool reserved;
    } cases[] = {
        {0, "elsewhere", true, false, false},  // dedicated: the cluster is not asked
        {1, "elsewhere", false, true, true},
        {2, "elsewhere", false, true, true},  // not decided yet: asked as well
        {1, "fresh", true, true, false},
        {1, "here", false, true, true},  // taken on this host, whatever the cluster says
    };
    for (const Case& c : cases) {
        TestOperation op;
        op.setDeviceType(c.deviceType);
        // The cluster double lives through all cases, so its record of questions must be emptied
        // for each.
        cluster->asked.clear();
        DiskGroupNameChecker checker(&op, vm, {"old"}, {});
        bool available = !c.available;
        EXPECT_EQ(checker.available(c.name, available), 0) << c.deviceType << " " << c.name;
        EXPECT_EQ(available, c.available) << c.deviceType << " " << c.name;
        EXPECT_EQ(!cluster->asked.empty(), c.clusterAsked) << c.deviceType << " " << c.name;
        const auto& reserved = checker.getReservedDgNames();
        EXPECT_EQ(std::find(reserved.begin(), reserved.end(), c.name) != reserved.end(), c.reserved)
            << c.deviceType << " " << c.name;
    }
}

TEST_F(DiskGroupNameCheckerTest, UndecidedDevicesOnAHostOutsideAClusterNeedNoCluster) {
    TestOperation op;  // device type 2 at construction
    DiskGroupNameChecker checker(&op, vm, {}, {});
    bool available = false;
    // The same device type asks the cluster in the test above. With none registered, the check
    // must still succeed and rest on this host's answer alone.
    EXPECT_EQ(checker.available("acct", available), 0);
    EXPECT_TRUE(available);
    // A free name comes back as the only candidate, without a suffix or number.
    EXPECT_EQ(checker.generateNames("acct"), std::list<std::string>{"acct"});
}

}  // namespace
