// Freeze and thaw, deactivation and activation of file systems one by one and as lists, the
// nested-mount search and deferred activation, over doubles of the OS and file-system
// assistants that keep a small mount table.
#include <gtest/gtest.h>

#include <stdint.h>

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/FileSystemNesting.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestOperation;

// A refused unmount in MountTableOs answers this status, and deactivateFileSystems is expected to
// hand back the same one: the rollback that follows a failure must not replace the status of the
// step that failed.
constexpr int kBusy = CRBL_ERROR_BUSY;

// A UFS-like flavour: it cannot be frozen together with file systems nested in it.
class FakeUfs : public FsAssistantDouble {
  public:
    FakeUfs() : FsAssistantDouble("ufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
    // Capabilities other than the two named here are answered with "no" and status 0, so the code
    // under test sees a plain answer and not a failed query.
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = (cap == eFsCannotFreezeRecursiveMounts && cannotFreezeNested) || cap == eFsCanFreeze;
        return 0;
    }
    // The call is logged before the outcome is decided, so a refused freeze shows up in the log as
    // well. On refusal the cookie is left untouched.
    int freezeFileSystem(const std::string& path, int timeout, void*& cookie,
                         std::string& error) override {
        calls.push_back("freeze " + path + " " + std::to_string(timeout));
        if (freezeStatus != 0) {
            error = "lockfs: busy";
            return freezeStatus;
        }
        // 0x2a is 42 in decimal, and thawFileSystem prints the cookie as a decimal number. A log
        // line "thaw /mnt/data 42" therefore proves that the very cookie made here came back.
        cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(0x2a));
        return 0;
    }
    // Logged first and refused afterwards, like the freeze: a test can see that a thaw was tried
    // with the right cookie even when it is told to fail.
    int thawFileSystem(const std::string& path, void* cookie, std::string& error) override {
        calls.push_back("thaw " + path + " " + std::to_string(reinterpret_cast<uintptr_t>(cookie)));
        if (thawStatus != 0) {
            error = "lockfs: not locked";
            return thawStatus;
        }
        return 0;
    }
    int needsFsckAfterRestore(bool& needs) override {
        needs = false;
        return 0;
    }
    // These options differ on purpose from the plain "rw" that MountTableOs reports for a mounted
    // file system, so a test can tell from the result which of the two sources was used.
    int getDefaultMountOptions(const std::string&, const std::string&, std::string& options,
                               std::string&) override {
        options = "rw,largefiles";
        return 0;
    }
    bool cannotFreezeNested = true;
    // A non-zero status makes each later freeze fail until a test sets it back to 0; thawStatus
    // works the same way for thaws.
    int freezeStatus = 0;
    int thawStatus = 0;
    std::vector<std::string> calls;
};

// Directories, mounts and mount-table entries of one host; the calls that change them are logged.
class MountTableOs : public OsAssistantDouble {
  public:
    // With "/" and "/mnt" present, a path such as /mnt/new/deep/fs is missing from /mnt/new
    // downwards, which gives an undo a clear limit between old and new directories.
    MountTableOs() : OsAssistantDouble("solaris") { dirs = {"/", "/mnt"}; }

    int hasCapability(OsAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    // The path is taken as it comes, with no trailing "/" cut off, so tests give mount points in
    // the spelling that the maps use as keys.
    int canonicalizePath(const std::string& path, std::string& absolute, std::string&) override {
        absolute = path;
        return 0;
    }
    // Being a key in mounts is what makes a file system mounted here; a missing key answers
    // CRBL_ERROR_NOT_FOUND. The mount-table entries play no part in it.
    int getFileSystemMountOptions(const std::string& mntPoint, bool, std::string& type,
                                  std::string& options, std::string&) override {
        if (mounts.count(mntPoint) == 0) return CRBL_ERROR_NOT_FOUND;
        type = "ufs";
        options = "rw";
        return 0;
    }
    // The entries are keyed by device, so a search by mount point has to walk them. The comparison
    // is exact: an entry written as "/mnt/gone/" is not found under "/mnt/gone".
    int getFileSystemMountEntryDevice(const std::string& mntPoint, bool, std::string& device,
                                      bool& persistent, std::string&) override {
        for (const auto& [dev, mp] : entries)
            if (mp == mntPoint) {
                device = dev;
                persistent = true;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    int getMountPoint(const std::string& device, bool, std::string& mntPoint,
                      std::string&) override {
        for (const auto& [mp, dev] : mounts)
            if (dev == device) {
                mntPoint = mp;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    // The mount point asked about is ignored: once a test fills multipleMounts, this answer holds
    // for every path.
    int hasMultipleMounts(const std::string&, bool& answer, StringList& devices,
                          std::string&) override {
        answer = !multipleMounts.empty();
        devices = multipleMounts;
        return 0;
    }
    // A refused unmount is logged but leaves the mount in place, so a test can check both that the
    // attempt was made and that the file system is still there.
    int unmountFileSystem(const std::string& mntPoint, const std::string&, bool,
                          std::string& error) override {
        calls.push_back("umount " + mntPoint);
        if (failUmount.count(mntPoint) != 0) {
            error = "umount: " + mntPoint + " busy";
            return kBusy;
        }
        mounts.erase(mntPoint);
        // Another file system lands on the mount point right after.
        auto next = mountAfterUmount.find(mntPoint);
        // The new mount replaces the one just erased, so code that looks at the mount point again
        // after its own unmount finds it occupied by another device.
        if (next != mountAfterUmount.end()) mounts[mntPoint] = next->second;
        return 0;
    }
    // An occupied mount point is overwritten without complaint. The refusal to mount over another
    // file system must therefore come from FileSystem, before this call is reached.
    int mountFileSystem(const std::string& mntPoint, const std::string& device, const std::string&,
                        const std::string&, bool, std::string& error) override {
        calls.push_back("mount " + mntPoint);
        if (failMount.count(mntPoint) != 0) {
            error = "mount: no such device";
            return CRBL_ERROR_FS_MGR_ERROR;
        }
        mounts[mntPoint] = device;
        return 0;
    }
    // Walks the path one component at a time and answers the first missing prefix with a "/"
    // added. For /mnt/new/deep/fs it finds /mnt present, then /mnt/new missing, and answers
    // "/mnt/new/". An empty answer means the whole path exists.
    int getFirstNonExistentDirectory(const std::string& path, std::string& answer,
                                     std::string&) override {
        answer.clear();
        for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            // When no further slash is found, substr with npos yields the whole path, so the last
            // component is checked too before the loop ends. The leading "/" is skipped because
            // the search starts at position 1.
            const std::string prefix = path.substr(0, slash);
            if (dirs.count(prefix) == 0) {
                answer = prefix + "/";
                return 0;
            }
            if (slash == std::string::npos) return 0;
        }
    }
    // Available means that at least one directory of the path is missing. firstMissing carries the
    // topmost one, which is as far up as a later undo may remove.
    int pathNameAvailable(const std::string& path, bool, bool, bool& available,
                          std::string& firstMissing) override {
        std::string error;
        getFirstNonExistentDirectory(path, firstMissing, error);
        available = !firstMissing.empty();
        return 0;
    }
    // Adds each prefix of the path, as a recursive mkdir would: /mnt/u/fs puts /mnt, /mnt/u and
    // /mnt/u/fs into the set. Those already there are unaffected.
    int mkdir(const std::string& dirName, bool, std::string&) override {
        calls.push_back("mkdir " + dirName);
        for (size_t slash = dirName.find('/', 1);; slash = dirName.find('/', slash + 1)) {
            dirs.insert(dirName.substr(0, slash));
            if (slash == std::string::npos) return 0;
        }
    }
    // The removal is logged but dirs keeps its content. A test that runs the same path twice has
    // to erase the directories itself, or the second round finds them and makes none.
    int rmdir(const std::string& dirName, bool, std::string&) override {
        calls.push_back("rmdir " + dirName);
        return 0;
    }
    int directoryOkForMount(const std::string&, bool& ok, std::string&) override {
        ok = true;
        return 0;
    }
    // Unlike the other changing calls, this one logs just when it removed something. An activation
    // on a host without an entry for the mount point therefore leaves no "entries-" line in the
    // log.
    int destroyMountEntryByMountPoint(const std::string& mntPoint, bool, std::string&) override {
        bool removed = false;
        for (auto it = entries.begin(); it != entries.end();) {
            removed = removed || it->second == mntPoint;
            // erase returns the iterator after the removed element, so the walk goes on correctly
            // in both branches; stepping from an erased iterator would be undefined.
            it = it->second == mntPoint ? entries.erase(it) : std::next(it);
        }
        if (!removed) return CRBL_ERROR_NOT_FOUND;
        calls.push_back("entries- " + mntPoint);
        return 0;
    }
    int getMountEntryPoint(const std::string& device, bool, std::string& mntPoint,
                           std::string&) override {
        auto found = entries.find(device);
        if (found == entries.end()) return CRBL_ERROR_NOT_FOUND;
        mntPoint = found->second;
        return 0;
    }
    // Keyed by device: writing an entry for a device that already has one replaces it, so an entry
    // written again does not show up as a duplicate.
    int createMountEntry(const std::string& mntPoint, const std::string& device, const std::string&,
                         const std::string&, const std::string&, bool, std::string&) override {
        calls.push_back("entry+ " + mntPoint);
        entries[device] = mntPoint;
        return 0;
    }
    // The device alone decides what goes; the mount point is just logged. The word "entry-" keeps
    // this call apart from "entries-", the removal by mount point.
    int destroyMountEntry(const std::string& mntPoint, const std::string& device, bool,
                          std::string&) override {
        calls.push_back("entry- " + mntPoint);
        entries.erase(device);
        return 0;
    }

    std::set<std::string> dirs;
    std::map<std::string, std::string> mounts;   // mount point → device
    std::map<std::string, std::string> entries;  // device → mount point
    // Mount points listed here refuse to be unmounted, and those in failMount refuse to be
    // mounted. Failures are set per path, so one member of a list can fail while its neighbours
    // succeed.
    std::set<std::string> failUmount;
    std::set<std::string> failMount;
    StringList multipleMounts;
    std::map<std::string, std::string> mountAfterUmount;
    std::vector<std::string> calls;
};

class FileSystemListsTest : public ::testing::Test {
  protected:
    // The doubles are registered before a test acquires its first file system, and the globals are
    // saved before they are changed. Each test starts with root as caller and both nested-mount
    // settings off, so a test that needs nesting has to switch it on.
    void SetUp() override {
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        vm = doubles.reg<VmAssistant, hvtest::FakeVm>();
        os = doubles.reg<OsAssistant, MountTableOs>();
        ufs = doubles.reg<FsAssistant, FakeUfs>();
        op.setCaller(0, "root");
        op.setNfsOnlyFlag(true);  // no multipath layer in these cases
        // The position in this list is the contract with TearDown, which puts the values back by
        // index: 0 and 1 are the nested settings, 2 the freeze timeout, 3 the parallel flag.
        saved = {g_enableRecursiveMounts, g_processRecursiveMounts, g_freezeTimeout,
                 g_enableParallelOps};
        g_enableRecursiveMounts = 0;
        g_processRecursiveMounts = 0;
        // This value reappears in the freeze log: "freeze /mnt/data 15" shows that the global
        // timeout was passed down to the assistant.
        g_freezeTimeout = 15;
        g_enableParallelOps = 0;
    }
    // The file systems are released while the data bank still stands, and the bank is emptied
    // after that. A test that releases a file system itself must take it out of held first, or it
    // would be released a second time here.
    void TearDown() override {
        for (FileSystem* fs : held) FileSystem::release(fs);
        for (SoftPointer* sp : softPtrs) delete sp;
        SblDataBank::removeAll();
        g_enableRecursiveMounts = saved[0];
        g_processRecursiveMounts = saved[1];
        g_freezeTimeout = saved[2];
        g_enableParallelOps = saved[3];
    }

    // A UFS file system on a host volume, mounted when the mount table says so.
    FileSystem* fileSystem(const std::string& mntPoint, bool mounted = true) {
        // The volume and its device share one flat name: /mnt/data becomes "_mnt_data" in group
        // "dg" and the device /dev/md/dg/dsk/_mnt_data. Tests that spell out a device rely on this
        // rule.
        vm->volumes["dg"][leaf(mntPoint)] = HOSTVOL_AVAIL;
        if (mounted) {
            // Mount and directory are entered before acquire runs, so the object is built against
            // a host that already has them.
            os->mounts[mntPoint] = "/dev/md/dg/dsk/" + leaf(mntPoint);
            os->dirs.insert(mntPoint);
        }
        // Starts at -1 so that the check for 0 proves acquire really wrote a status.
        int status = -1;
        FileSystem* fs = FileSystem::acquire(&op, status, SoftPointer("FileSystem", mntPoint, ""));
        EXPECT_EQ(status, 0) << mntPoint;
        if (fs == nullptr) return nullptr;
        held.push_back(fs);
        // Type, protocol and host volume are set by hand, so these cases can freeze, mount and
        // unmount without running a translation of the device first.
        fs->m_fsType = "ufs";
        fs->m_protocol = kFsProtocolLun;
        fs->setHostVolumeSoftPtr(
            new SoftPointer("HostVolume", "/dev/md/dg/dsk/" + leaf(mntPoint), "solarissvm"));
        return fs;
    }
    // The fixture keeps ownership and deletes the pointer in TearDown; the lists built from these
    // pointers in the tests merely borrow them.
    SoftPointer* softPointer(const std::string& mntPoint) {
        softPtrs.push_back(new SoftPointer("FileSystem", mntPoint, ""));
        return softPtrs.back();
    }
    static std::string leaf(const std::string& path) {
        std::string out;
        for (char c : path) out += c == '/' ? '_' : c;
        return out;
    }
    // Looks through errors and warnings alike and needs both the number and the text in the same
    // report. The text may be any part of the message, so the match does not say which of the two
    // lists it came from.
    bool hasReport(int messageNumber, const std::string& text) {
        for (auto* list : {&op.errorReports, &op.warningReports})
            for (ErrorReport* report : *list)
                if (report->getMessageNumber() == messageNumber &&
                    report->getMessage().find(text) != std::string::npos)
                    return true;
        return false;
    }

    assttest::Doubles doubles;
    hvtest::FakeVm* vm = nullptr;
    MountTableOs* os = nullptr;
    FakeUfs* ufs = nullptr;
    TestOperation op;
    std::list<FileSystem*> held;
    std::list<SoftPointer*> softPtrs;
    std::vector<int> saved;
};

TEST(NestedMountSearch, FindsAnyMountPointBelowAnotherAndKeepsDescendingOrder) {
    // The expected order is descending by character, which puts a child ahead of its parent. The
    // pair /a and /ab guards the other side: a shared prefix is no nesting unless a "/" follows
    // it.
    struct Case {
        std::list<std::string> names;
        bool nested;
        std::list<std::string> order;
    } cases[] = {
        {{"/a", "/a/b", "/c"}, true, {"/c", "/a/b", "/a"}},
        {{"/a", "/ab"}, false, {"/ab", "/a"}},
        // "." sorts before "/": the sibling stands between the child and its parent.
        {{"/a", "/a.x", "/a/b"}, true, {"/a/b", "/a.x", "/a"}},
        {{"/mnt/n", "/mnt/n/in"}, true, {"/mnt/n/in", "/mnt/n"}},
        {{"/mnt/x", "/mnt/y"}, false, {"/mnt/y", "/mnt/x"}},
        {{"/a/b/c", "/a"}, true, {"/a/b/c", "/a"}},
    };
    for (Case& c : cases) {
        // The search sorts the list it is handed, so each case works on a copy, and the result is
        // compared with the expected order afterwards.
        std::list<std::string> names = c.names;
        std::string child, parent;
        EXPECT_EQ(fsnesting::sortAndFindNested(names, child, parent), c.nested) << c.names.front();
        EXPECT_EQ(names, c.order);
        if (c.nested) {
            // With parent "/a" the first three characters of the child must be "/a/". This accepts
            // /a/b and would reject /a.x, which a bare prefix test would let through.
            EXPECT_EQ(child.compare(0, parent.size() + 1, parent + "/"), 0) << child;
        }
    }
}

TEST_F(FileSystemListsTest, FreezeAndThawHandTheCookieOverAndAFailedThawStillEndsTheFreeze) {
    FileSystem* fs = fileSystem("/mnt/data");
    ASSERT_NE(fs, nullptr);
    ASSERT_EQ(fs->freeze(), 0);
    EXPECT_TRUE(fs->isFrozen());
    // Set after the freeze succeeded, so just the thaw fails. Its status is passed on, yet the
    // object must drop both its frozen state and the cookie, which is spent once a thaw has been
    // tried with it.
    ufs->thawStatus = CRBL_ERROR_FS_MGR_ERROR;
    EXPECT_EQ(fs->thaw(), CRBL_ERROR_FS_MGR_ERROR);
    EXPECT_FALSE(fs->isFrozen());
    EXPECT_EQ(fs->m_freezeCookie, nullptr);
    EXPECT_TRUE(hasReport(1033, "failed to thaw File System /mnt/data: lockfs: not locked"));
    EXPECT_EQ(ufs->calls, (std::vector<std::string>{"freeze /mnt/data 15", "thaw /mnt/data 42"}));

    // A failed freeze leaves it thawed, so it can be tried again.
    ufs->freezeStatus = CRBL_ERROR_FS_FREEZE_FAILED;
    EXPECT_EQ(fs->freeze(), CRBL_ERROR_FS_FREEZE_FAILED);
    EXPECT_FALSE(fs->isFrozen());
    EXPECT_TRUE(hasReport(1032, "failed to freeze File System /mnt/data: lockfs: busy"));
}

// Each operation has its own status and report for an unmounted file system, and the two empty
// call logs at the end show that the refusal comes before either assistant is asked to change
// something.
TEST_F(FileSystemListsTest, FreezeThawAndDeactivateRefuseAFileSystemThatIsNotMounted) {
    // The mount point is outside text: a "%" in it is reported as it stands.
    FileSystem* fs = fileSystem("/mnt/100%s", false);
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->freeze(), CRBL_ERROR_FS_FREEZE_FAILED);
    EXPECT_TRUE(hasReport(1190, "Unable to freeze File System: /mnt/100%s."));
    EXPECT_EQ(fs->thaw(), 1);
    EXPECT_TRUE(hasReport(1191, "Unable to thaw File System: /mnt/100%s."));
    // The same number comes back from a second disconnect further down: it is the answer for a
    // file system that is no longer mounted.
    EXPECT_EQ(fs->deactivate(), 210850);
    EXPECT_TRUE(hasReport(1281, "Cannot find file system /mnt/100%s\n"));
    EXPECT_TRUE(ufs->calls.empty());
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(FileSystemListsTest, DeactivatingAListRollsBackInReverseOrderWhenTheThirdUnmountFails) {
    // The fixture mounts all three. The first two unmounts succeed and the third is refused, so
    // exactly /mnt/b and /mnt/a have to be mounted again, the last one taken down first.
    std::list<FileSystem*> list = {fileSystem("/mnt/a"), fileSystem("/mnt/b"),
                                   fileSystem("/mnt/c")};
    os->failUmount = {"/mnt/c"};
    // Deferral is switched on to show that it does not hold up a rollback: the mounts must run at
    // once, and the flag is expected to be off afterwards. Otherwise a and b would stay unmounted.
    op.setDeferredActivation(true);
    EXPECT_EQ(FileSystem::deactivateFileSystems(list, &op), kBusy);
    EXPECT_EQ(os->calls,
              (std::vector<std::string>{"umount /mnt/a", "umount /mnt/b", "umount /mnt/c",
                                        "mount /mnt/b", "mount /mnt/a"}));
    // Nothing is lost: all three are mounted again, the failure is reported.
    EXPECT_EQ(os->mounts.size(), 3u);
    EXPECT_FALSE(op.isDeferredActivation());
    EXPECT_TRUE(hasReport(1035, "unmount failed: umount: /mnt/c busy"));
}

TEST_F(FileSystemListsTest, AFailedMountTakesBackTheEntryAndOnlyTheDirectoriesItMade) {
    FileSystem* fs = fileSystem("/mnt/new/deep/fs", false);
    ASSERT_NE(fs, nullptr);
    // Asks for a mount-table entry, which adds one more step for the undo to take back.
    fs->m_persistent = true;
    os->failMount = {"/mnt/new/deep/fs"};
    EXPECT_EQ(fs->activate(), CRBL_ERROR_FS_MGR_ERROR);
    // The undo runs backwards: entry first, then directories. mkdir made new, deep and fs, so the
    // removal starts at the topmost new one, "/mnt/new/", and leaves /mnt, which was there before.
    EXPECT_EQ(os->calls,
              (std::vector<std::string>{"mkdir /mnt/new/deep/fs", "entry+ /mnt/new/deep/fs",
                                        "mount /mnt/new/deep/fs", "entry- /mnt/new/deep/fs",
                                        "rmdir /mnt/new/"}));
    EXPECT_TRUE(os->entries.empty());
    EXPECT_TRUE(hasReport(1034, "mount failed: mount: no such device."));

    // On an existing directory nothing is removed.
    os->calls.clear();
    // Not persistent this time, so no entry is written either, and the log holds nothing but the
    // failed mount.
    FileSystem* old = fileSystem("/mnt/old", false);
    os->dirs.insert("/mnt/old");
    os->failMount = {"/mnt/old"};
    EXPECT_EQ(old->activate(), CRBL_ERROR_FS_MGR_ERROR);
    EXPECT_EQ(os->calls, (std::vector<std::string>{"mount /mnt/old"}));
}

// A restore takes its file systems off line with their entries and mounts them again; when the
// mount fails the host keeps the entry, and the command that mounts the file system by hand
// names the entry's device.
TEST_F(FileSystemListsTest, AFailedMountKeepsTheHostsOwnEntryForTheMountPoint) {
    struct Case {
        bool persistent;
        std::vector<std::string> calls;
    } cases[] = {
        // The entry written again names the same device: it stays.
        {true, {"entries- /mnt/kept", "entry+ /mnt/kept", "mount /mnt/kept"}},
        // None written: the host's own is put back.
        {false, {"entries- /mnt/kept", "mount /mnt/kept", "entry+ /mnt/kept"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.persistent);
        os->calls.clear();
        FileSystem* fs = fileSystem("/mnt/kept", false);
        ASSERT_NE(fs, nullptr);
        os->dirs.insert("/mnt/kept");
        // The device is the one the fixture derives from /mnt/kept. That lets the entry written by
        // the activation replace this one in the map instead of standing beside it.
        os->entries = {{"/dev/md/dg/dsk/_mnt_kept", "/mnt/kept"}};
        fs->m_persistent = c.persistent;
        // Options set on the object take the place of the flavour's defaults; the mount command
        // checked below has to repeat them.
        fs->m_mountOptions = "rw,logging";
        os->failMount = {"/mnt/kept"};
        EXPECT_EQ(fs->activate(), CRBL_ERROR_FS_MGR_ERROR);
        EXPECT_EQ(os->calls, c.calls);
        // Both cases must end with the table they began with; they differ in when the entry is
        // written, before the mount or after it failed.
        EXPECT_EQ(os->entries,
                  (std::map<std::string, std::string>{{"/dev/md/dg/dsk/_mnt_kept", "/mnt/kept"}}));
        EXPECT_EQ(fs->remountCommand(),
                  "mount -F ufs -o rw,logging /dev/md/dg/dsk/_mnt_kept /mnt/kept");
        // Taken out of held before the release so that TearDown does not release it again.
        // Emptying the data bank lets the next round acquire the same name afresh.
        held.remove(fs);
        FileSystem::release(fs);
        SblDataBank::removeAll();
    }
    // Without an entry the command names the device the activation mounted from.
    os->entries.clear();
    FileSystem* fs = fileSystem("/mnt/bare", false);
    ASSERT_NE(fs, nullptr);
    os->failMount = {"/mnt/bare"};
    EXPECT_EQ(fs->activate(), CRBL_ERROR_FS_MGR_ERROR);
    EXPECT_TRUE(os->entries.empty());
    // No options were set on this object, so the command shows the flavour's defaults,
    // "rw,largefiles", together with the device derived from the mount point.
    EXPECT_EQ(fs->remountCommand(),
              "mount -F ufs -o rw,largefiles /dev/md/dg/dsk/_mnt_bare /mnt/bare");
}

TEST_F(FileSystemListsTest, AFailureAfterTheMountKeepsTheDataOfAFileSystemThatStaysMounted) {
    // An empty caller name makes the activation fail at a step after the mount, the one way in
    // these tests to reach the undo with the file system already mounted.
    op.setCaller(0, "");  // the requesting user cannot be read once mounted
    struct Case {
        bool umountFails;
        std::vector<std::string> undo;
    } cases[] = {
        {false, {"umount /mnt/u/fs", "rmdir /mnt/u/"}},
        // Still mounted: removing its directories would remove its data.
        {true, {"umount /mnt/u/fs"}},
    };
    for (const Case& c : cases) {
        os->calls.clear();
        // The double's rmdir leaves dirs alone, so the directories made by the previous round are
        // erased here. Without this the second round would log no mkdir.
        os->dirs.erase("/mnt/u");
        os->dirs.erase("/mnt/u/fs");
        os->failUmount.clear();
        if (c.umountFails) os->failUmount.insert("/mnt/u/fs");
        FileSystem* fs = fileSystem("/mnt/u/fs", false);
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->activate(), CRBL_ERROR_INTERNAL_ERROR);
        // Both rounds share the same beginning; just the undo differs, so it is appended from the
        // case.
        std::vector<std::string> expected = {"mkdir /mnt/u/fs", "mount /mnt/u/fs"};
        expected.insert(expected.end(), c.undo.begin(), c.undo.end());
        EXPECT_EQ(os->calls, expected);
        EXPECT_EQ(os->mounts.count("/mnt/u/fs"), c.umountFails ? 1u : 0u);
        os->mounts.clear();
        held.remove(fs);
        FileSystem::release(fs);
    }
}

TEST_F(FileSystemListsTest, AnOccupiedMountPointIsRefusedAndNotMountedOver) {
    FileSystem* fs = fileSystem("/mnt/busy");
    ASSERT_NE(fs, nullptr);
    // The fixture has already mounted something at this path. The refusal has to come before any
    // change on the host, hence the empty call log.
    EXPECT_EQ(fs->activate(), CRBL_ERROR_NAME_INUSE);
    EXPECT_TRUE(hasReport(1594, "Error mounting file system /mnt/busy. Mount point is already"));
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(FileSystemListsTest, ActivationWithoutOptionsTakesTheDefaultsAndNoEntry) {
    FileSystem* fs = fileSystem("/mnt/plain", false);
    ASSERT_NE(fs, nullptr);
    // Neither options nor persistence were set: the options come from FakeUfs, and nothing may be
    // written to the mount table.
    EXPECT_EQ(fs->activate(), 0);
    EXPECT_TRUE(fs->exists());
    EXPECT_EQ(fs->getMountOptions(), "rw,largefiles");
    EXPECT_EQ(os->mounts["/mnt/plain"], "/dev/md/dg/dsk/_mnt_plain");
    EXPECT_TRUE(os->entries.empty());
}

TEST_F(FileSystemListsTest, NestedFileSystemsGoDownInnerFirstAndComeUpOuterFirst) {
    g_processRecursiveMounts = 1;
    FileSystem* outer = fileSystem("/mnt/n");
    FileSystem* inner = fileSystem("/mnt/n/in");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    // Outer first on purpose: the inner-first results below then come from the sorting and not
    // from the order given.
    const std::list<SoftPointer*> list = {softPointer("/mnt/n"), softPointer("/mnt/n/in")};

    bool nested = false;
    HeldList<FileSystem> fileSystems;
    std::list<SoftPointer*> fileSpecs;
    ASSERT_EQ(FileSystem::getRecursiveFileSystemMounts(list, &op, nested, fileSystems, fileSpecs),
              0);
    EXPECT_TRUE(nested);
    ASSERT_EQ(fileSystems.size(), 2u);
    EXPECT_STREQ(fileSystems.front()->getObjectName(), "/mnt/n/in");
    EXPECT_EQ(fileSpecs.size(), 2u);
    for (FileSystem* fs : fileSystems) FileSystem::release(fs);

    EXPECT_EQ(FileSpec::deactivateFilespecs(list, &op), 0);
    // A fatal check, since the next two lines index the log and would read past its end if fewer
    // calls had been made.
    ASSERT_GE(os->calls.size(), 2u);
    EXPECT_EQ(os->calls[0], "umount /mnt/n/in");
    EXPECT_EQ(os->calls[1], "umount /mnt/n");
    EXPECT_TRUE(os->mounts.empty());

    // Deferred while the list runs; then mounted parent first, whatever the list order.
    os->calls.clear();
    op.setDeferredActivation(true);
    // With deferral on, the activation mounts nothing and just notes the mount points in the order
    // given, here inner before outer.
    EXPECT_EQ(FileSystem::activateFileSystems({inner, outer}, &op), 0);
    EXPECT_TRUE(os->calls.empty());
    op.setDeferredActivation(false);
    EXPECT_EQ(op.getDeferredMountPoints(), (std::list<std::string>{"/mnt/n/in", "/mnt/n"}));
    // The noted list still has the child first, so this call has to turn it round. Mounting /mnt/n
    // after /mnt/n/in would cover the inner mount point with the outer file system.
    EXPECT_EQ(FileSystem::activateRecursiveFileSystems(op.getDeferredMountPoints(), &op), 0);
    EXPECT_EQ(os->calls, (std::vector<std::string>{"mount /mnt/n", "mount /mnt/n/in"}));
}

TEST_F(FileSystemListsTest, WithoutTheNestedSettingsNoFileSystemIsDeferredOrReordered) {
    FileSystem* outer = fileSystem("/mnt/n");
    FileSystem* inner = fileSystem("/mnt/n/in");
    ASSERT_NE(inner, nullptr);
    const std::list<SoftPointer*> list = {softPointer("/mnt/n"), softPointer("/mnt/n/in")};
    // Preset to the opposite of the expected answer, so the check fails if the search leaves the
    // flag unwritten.
    bool nested = true;
    HeldList<FileSystem> fileSystems;
    std::list<SoftPointer*> fileSpecs;
    EXPECT_EQ(FileSystem::getRecursiveFileSystemMounts(list, &op, nested, fileSystems, fileSpecs),
              0);
    EXPECT_FALSE(nested);
    EXPECT_TRUE(fileSystems.empty());
    EXPECT_TRUE(fileSpecs.empty());

    EXPECT_EQ(FileSpec::deactivateFilespecs(list, &op), 0);
    EXPECT_EQ(os->calls, (std::vector<std::string>{"umount /mnt/n", "umount /mnt/n/in"}));
    os->calls.clear();
    // Deferral is requested, but with both nested settings at 0 it has no effect: nothing is
    // noted, and the mounts run at once in list order.
    op.setDeferredActivation(true);
    EXPECT_EQ(FileSystem::activateFileSystems({outer, inner}, &op), 0);
    EXPECT_TRUE(op.getDeferredMountPoints().empty());
    EXPECT_EQ(os->calls, (std::vector<std::string>{"mount /mnt/n", "mount /mnt/n/in"}));
}

TEST_F(FileSystemListsTest, DeactivationRefusesAMountPointWithSeveralMounts) {
    FileSystem* fs = fileSystem("/mnt/twice");
    ASSERT_NE(fs, nullptr);
    // The double reports these for any path. Both devices must appear in the message, joined by ",
    // ", and the unmount must not be tried since it is unclear which mount would go.
    os->multipleMounts = {"/dev/dsk/c1t0d0s0", "/dev/dsk/c1t1d0s0"};
    EXPECT_EQ(fs->deactivate(), CRBL_ERROR_MTAB_CONFLICT);
    EXPECT_TRUE(hasReport(1911,
                          "Multiple mounts exist for this mount point:\n\t"
                          "/dev/dsk/c1t0d0s0, /dev/dsk/c1t1d0s0"));
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(FileSystemListsTest, DisconnectRemovesEntryAndEmptyMountPointOnceOnly) {
    FileSystem* fs = fileSystem("/mnt/gone");
    ASSERT_NE(fs, nullptr);
    os->entries["/dev/md/dg/dsk/_mnt_gone"] = "/mnt/gone/";  // the table's trailing "/"
    EXPECT_EQ(fs->disconnect(), 0);
    EXPECT_FALSE(fs->exists());
    // The entry is removed between the unmount and the directory, and the entry spelt "/mnt/gone/"
    // is recognised as belonging to /mnt/gone.
    EXPECT_EQ(os->calls, (std::vector<std::string>{"umount /mnt/gone", "entry- /mnt/gone",
                                                   "rmdir /mnt/gone"}));
    EXPECT_TRUE(os->entries.empty());
    // A second disconnect finds nothing to unmount.
    EXPECT_EQ(fs->disconnect(), 210850);
}

TEST_F(FileSystemListsTest, DisconnectKeepsAMountPointThatIsInUseAgain) {
    FileSystem* fs = fileSystem("/mnt/reused");
    ASSERT_NE(fs, nullptr);
    // Something else is mounted there once this one is off: the directory stays.
    os->mountAfterUmount["/mnt/reused"] = "/dev/dsk/other";
    EXPECT_EQ(fs->disconnect(), 0);
    EXPECT_TRUE(hasReport(1912, "Mount point /mnt/reused was not deleted. Another file system"));
    // rfind with position 0 looks for a match at the very start, so 0 means the call begins with
    // "rmdir". Each logged call is checked.
    for (const std::string& call : os->calls) EXPECT_NE(call.rfind("rmdir", 0), 0u) << call;
}

TEST_F(FileSystemListsTest, NestedSearchAnswersTheFailedAcquire) {
    g_processRecursiveMounts = 1;
    fileSystem("/mnt/n");
    softPtrs.push_back(new SoftPointer("FileSystem", "", ""));
    // The nameless pointer was pushed first, so it stays at the front while softPointer appends
    // /mnt/n behind it. The valid file system thus comes first in the list and the failure second.
    const std::list<SoftPointer*> list = {softPointer("/mnt/n"), softPtrs.front()};
    bool nested = true;
    HeldList<FileSystem> fileSystems;
    std::list<SoftPointer*> fileSpecs;
    EXPECT_EQ(FileSystem::getRecursiveFileSystemMounts(list, &op, nested, fileSystems, fileSpecs),
              CRBL_ERROR_INVALID_ARGUMENTS);
    EXPECT_FALSE(nested);
    // The caller stops too, and unmounts nothing.
    EXPECT_EQ(FileSpec::deactivateFilespecs(list, &op), CRBL_ERROR_INVALID_ARGUMENTS);
    EXPECT_TRUE(os->calls.empty());
}

// A host entity whose device query answers as a case wants.
class DeviceListSpec : public FileSpec {
  public:
    DeviceListSpec(int status) : FileSpec("/mnt/spec", "FileSystem"), status(status) {}
    std::string dump() override { return ""; }
    std::string getContext() override { return ""; }
    int init() override { return 0; }
    int deinit() override { return 0; }
    int translate() override { return 0; }
    int freeze() override { return 0; }
    int thaw() override { return 0; }
    int activate() override { return 0; }
    int deactivate() override { return 0; }
    int getFileSystemSoftPtrs(std::list<SoftPointer*>&) override { return 0; }
    int getHostVolumeSoftPtrs(std::list<SoftPointer*>&) override { return 0; }
    int getDiskGroupSoftPtr(SoftPointer*& softPointer) override {
        softPointer = nullptr;
        return 0;
    }
    // The one answer that varies. The list is left empty in either case, so status 0 means that
    // the query worked and found no device.
    int getMetaDeviceSoftPtrs(std::list<SoftPointer*>&) override { return status; }
    int linkMetaDevices() override { return 0; }
    int getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>&) override { return 0; }
    std::string getTypeWord() override { return "file system"; }
    int probeAllAndLinkMdsPds(const std::list<SoftPointer*>&) override { return 0; }
    int status;
};

TEST_F(FileSystemListsTest, CapabilitiesNeedALunBelowTheFileSpec) {
    struct Case {
        int devicesStatus;
        int expected;
        int messageNumber;
    } cases[] = {
        {CRBL_ERROR_SBL_DEV_ERROR, CRBL_ERROR_SBL_DEV_ERROR, 2247},
        {0, CRBL_ERROR_NOT_FOUND, 2248},  // no LUN at all
    };
    for (const Case& c : cases) {
        DeviceListSpec spec(c.devicesStatus);
        spec.setOwnerOperation(&op);
        // Prefilled so that a failing call which clears or overwrites the caller's string is
        // noticed.
        std::string capabilities = "kept";
        EXPECT_EQ(FileSpec::determineCapabilities(&spec, capabilities), c.expected);
        EXPECT_EQ(capabilities, "kept");
        ASSERT_FALSE(op.errorReports.empty());
        // Reports pile up in op over both cases, so the newest one, at the back, belongs to the
        // current case; the check before it keeps back() off an empty list.
        ErrorReport* report = op.errorReports.back();
        EXPECT_EQ(report->getMessageNumber(), c.messageNumber);
        EXPECT_EQ(report->getObjectName(), "FileSpec::determineCapabilities");
        EXPECT_EQ(report->getClassName(), "FileSystem");
        EXPECT_EQ(report->getMessage(), "Kelvane internal error");
        // The spec lives for one round while op belongs to the fixture, so the two are separated
        // before the spec is destroyed.
        spec.unsetOwnerOperation(&op);
    }
}

TEST_F(FileSystemListsTest, ActivatingAnEmptyListDoesNothing) {
    EXPECT_EQ(FileSpec::activateFilespecs({}, &op), 0);
    EXPECT_TRUE(op.errorReports.empty());
    EXPECT_TRUE(os->calls.empty());
}

}  // namespace
