// A file system made directly on the raw device of a LUN: it is recorded on the LUN's
// MetaDevice, a device that carries one refuses another, and a make or mount that fails leaves
// no mount-table entry, no mount and no new mount point behind.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "tests/sbl/host/dg_world.h"

namespace {

using dgtest::World;

// The host's directories, mount table file and mounts as the OS assistant keeps them.
class HostOs : public dgtest::OsDouble {
  public:
    // /mnt exists from the start but /mnt/raw does not, so a mount point below it counts as
    // available. The failure test compares this set before and after a make.
    std::set<std::string> dirs = {"/", "/mnt"};
    std::map<std::string, std::string> entries;  // mount point → device
    // Neither a make nor a mount in these doubles adds to this set. A test that wants a device to
    // look used inserts its path by hand.
    std::set<std::string> withFileSystem;        // devices that carry a file system
    bool failMount = false;

    // A path is available when it does not exist yet. The whole path is handed back as the missing
    // part, whatever its parents are: for /mnt/a/b the answer is /mnt/a/b even when /mnt/a is
    // missing too.
    int pathNameAvailable(const std::string& path, bool, bool, bool& avail,
                          std::string& firstMissing) override {
        avail = dirs.count(path) == 0;
        firstMissing.clear();
        if (avail) firstMissing = path;
        return 0;
    }
    // The parent is not checked, and making a directory that exists succeeds without change.
    int mkdir(const std::string& dir, bool, std::string&) override {
        dirs.insert(dir);
        return 0;
    }
    int rmdir(const std::string& dir, bool, std::string& error) override {
        // The mounts are keyed by device, so the mount point has to be searched among the values.
        // An undo that removes the directory before it unmounts gets the busy error, and the
        // directory stays in the set.
        for (const auto& [device, mp] : mounts)
            if (mp == dir) {
                error = "still mounted";
                return CRBL_ERROR_BUSY;
            }
        dirs.erase(dir);
        return 0;
    }
    int getFileSystemMountEntryDevice(const std::string& mntPoint, bool, std::string& device,
                                      bool& persistent, std::string&) override {
        auto it = entries.find(mntPoint);
        // The outputs are left untouched here, so a caller must look at the status before it uses
        // the device.
        if (it == entries.end()) return CRBL_ERROR_NOT_FOUND;
        device = it->second;
        persistent = true;
        return 0;
    }
    int createMountEntry(const std::string& mntPoint, const std::string& device, const std::string&,
                         const std::string&, const std::string&, bool, std::string&) override {
        // A second entry for the same mount point replaces the first instead of failing.
        entries[mntPoint] = device;
        return 0;
    }
    int destroyMountEntry(const std::string& mntPoint, const std::string&, bool,
                          std::string&) override {
        // Erasing an entry that is not there still counts as success, so an undo may call this
        // without knowing how far the make came.
        entries.erase(mntPoint);
        return 0;
    }
    int mountFileSystem(const std::string& mntPoint, const std::string& device, const std::string&,
                        const std::string&, bool, std::string& error) override {
        // The switch is looked at before the mount is noted, so a failed mount leaves nothing in
        // the map to undo.
        if (failMount) {
            error = "mount: I/O error";
            return CRBL_ERROR_FS_MGR_ERROR;
        }
        mounts[device] = mntPoint;
        return 0;
    }
    int unmountFileSystem(const std::string& mntPoint, const std::string&, bool,
                          std::string&) override {
        for (auto it = mounts.begin(); it != mounts.end(); ++it)
            if (it->second == mntPoint) {
                // The erase invalidates the iterator, so the method has to return at once and not
                // step the loop further.
                mounts.erase(it);
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    int hasFileSystem(const std::string& device, bool& answer, std::string&) override {
        answer = withFileSystem.count(device) != 0;
        return 0;
    }
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        // One capability is granted. Any other question gets a no with status 0, since a missing
        // capability is an answer and not an error.
        has = cap == eOsCanSupportPersistentMountWithoutPartition;
        return 0;
    }
};

// The multipath double of the world that also names the device a file system is made on (the
// path itself) and has no file-system identity support.
class PathMp : public dgtest::MpDouble {
  public:
    using MpDouble::MpDouble;
    int hasCapability(MpAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    int getDeviceForFileSystem(const std::string& path, std::string& device,
                               std::string&) override {
        // The path comes back unchanged, which lets the tests look for the same string in the list
        // of made file systems and in the mounts.
        device = path;
        return 0;
    }
};

// Stands in for the program that makes the file system: it notes the device instead of writing to
// it. The type it reports, ufs, is the one the tests pass to createFileSystem; the name given to
// the base class is a different string.
class UfsMaker : public FsAssistantDouble {
  public:
    UfsMaker() : FsAssistantDouble("solarisufs") {}
    bool failNewfs = false;
    std::vector<std::string> made;
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
    int makeFileSystem(const std::string& device, const std::string&, std::string& error) override {
        // A failed make returns before the device is noted, so the list counts successful makes
        // only.
        if (failNewfs) {
            error = "newfs: cannot open";
            return CRBL_ERROR_FS_MGR_ERROR;
        }
        made.push_back(device);
        return 0;
    }
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eFsCanCreate || cap == eFsCanConnect;
        return 0;
    }
};

// Gives each test a world with one LUN and doubles whose state the test can read and switch. The
// OS, multipath and file-system doubles are put in place before the LUN is added, so its device is
// set up with them.
class RawLunFileSystem : public ::testing::Test {
  protected:
    void SetUp() override {
        // The OS double of the world is replaced by one that keeps directories and entries.
        assttest::emptyRegistry<OsAssistant>();
        os = w.doubles.reg<OsAssistant, HostOs>();
        assttest::emptyRegistry<MpAssistant>();
        // The world's own pointer has to follow the exchange, or code that goes through the world
        // would not reach the double now registered.
        w.mp = w.doubles.reg<MpAssistant, PathMp>(StorageInterface::Instance().GetMPType());
        ufs = w.doubles.reg<FsAssistant, UfsMaker>();
        w.op.setCaller(0, "root");
        lun = w.addLun("lunR");
        path = dgtest::MpDouble::path("lunR", 0);
        // The cast gives null both when nothing is found and when the object has another class.
        // The fatal check in SetUp then keeps gtest from running the test body, so the tests can
        // use the device unchecked.
        device = dynamic_cast<PhysicalDevice*>(SblDataBank::find(path.c_str(), "PhysicalDevice"));
        ASSERT_NE(device, nullptr);
    }

    std::string messages() { return optest::messages(w.op.getErrorReports()); }

    World w;
    HostOs* os = nullptr;
    UfsMaker* ufs = nullptr;
    SoftPointer* lun = nullptr;
    std::string path;
    PhysicalDevice* device = nullptr;
};

TEST_F(RawLunFileSystem, MadeMountedAndRecordedOnTheLunThenRefusedASecondTime) {
    std::string mountOptions;
    SoftPointer* fs = nullptr;
    ASSERT_EQ(device->createFileSystem("/mnt/raw", "", "ufs", true, mountOptions, fs), 0)
        << messages();
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->getClassName(), "FileSystem");
    EXPECT_EQ(fs->getName(), "/mnt/raw");
    // Comparing the whole list proves that there was exactly one make and that it went to the raw
    // path.
    EXPECT_EQ(ufs->made, std::vector<std::string>{path});
    EXPECT_EQ(os->mounts[path], "/mnt/raw");
    EXPECT_EQ(os->entries.count("/mnt/raw"), 1u);
    const MetaDevice* md = w.device(lun);
    ASSERT_NE(md, nullptr);
    ASSERT_NE(md->getParentFileSpecSoftPtr(), nullptr) << "the file system is the LUN's parent";
    EXPECT_EQ(md->getParentFileSpecSoftPtr()->getName(), "/mnt/raw");
    const SoftPointer* recorded = nullptr;
    EXPECT_EQ(device->getFileSystem(recorded), 0);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->getName(), "/mnt/raw");
    // The test deletes the object createFileSystem handed out. The pointer from getFileSystem is
    // only looked at and must not be deleted.
    delete fs;

    // The device now carries a file system: nothing more is made.
    os->withFileSystem.insert(path);
    SoftPointer* again = nullptr;
    EXPECT_EQ(device->createFileSystem("/mnt/raw2", "", "ufs", true, mountOptions, again),
              CRBL_ERROR_EALREADY);
    EXPECT_EQ(again, nullptr);
    bool reported = false;
    // The message may stand among other reports, so all are searched. Without the flag the checks
    // inside the loop would pass unnoticed if no report matched.
    for (const ErrorReport* r : w.op.getErrorReports())
        if (r->getMessageNumber() == 1777) {
            reported = true;
            EXPECT_EQ(r->getMessage(), "Device " + path + " already associated with a file system");
            EXPECT_EQ(r->getClassName(), "PhysicalDevice");
        }
    EXPECT_TRUE(reported) << messages();
    // The count is still one from the first make, so the refusal came before a second make could
    // be noted.
    EXPECT_EQ(ufs->made.size(), 1u);
    EXPECT_EQ(os->dirs.count("/mnt/raw2"), 0u);
}

TEST_F(RawLunFileSystem, FailedMakeOrMountLeavesNoEntryNoMountAndNoNewMountPoint) {
    struct Case {
        const char* what;
        bool newfsFails;
        bool mountFails;
    } cases[] = {{"newfs fails", true, false}, {"mount fails after the entry", false, true}};
    for (const Case& c : cases) {
        // Both switches are set in each round, so the failure of the first case does not carry
        // over into the second.
        ufs->failNewfs = c.newfsFails;
        os->failMount = c.mountFails;
        const std::set<std::string> dirsBefore = os->dirs;
        std::string mountOptions;
        SoftPointer* fs = nullptr;
        EXPECT_EQ(device->createFileSystem("/mnt/raw", "", "ufs", true, mountOptions, fs),
                  CRBL_ERROR_FS_MGR_ERROR)
            << c.what << ": " << messages();
        // A failed mount comes after a successful make, hence one noted device in the second case.
        // The undo covers the entry, the mount and the directory, not the make itself.
        EXPECT_EQ(ufs->made.size(), c.newfsFails ? 0u : 1u) << c.what;
        EXPECT_EQ(fs, nullptr) << c.what;
        EXPECT_TRUE(os->entries.empty()) << c.what;
        EXPECT_TRUE(os->mounts.empty()) << c.what;
        EXPECT_EQ(os->dirs, dirsBefore) << c.what;
        const MetaDevice* md = w.device(lun);
        ASSERT_NE(md, nullptr);
        EXPECT_EQ(md->getParentFileSpecSoftPtr(), nullptr) << c.what;
        // Reports and noted makes would otherwise add up over the rounds and spoil the messages
        // and the count of a later case.
        w.op.clearErrorReports();
        ufs->made.clear();
    }
}

}  // namespace
