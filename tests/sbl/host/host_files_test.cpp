// Host files (their translation and the slots they do not support), file systems removed from
// host volumes, the volume-manager family of the host-volume record, and the parts of LUN
// preparation that need no storage system, over doubles of the volume manager and the OS.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "soap/soapH.h"
#include "tests/sbl/host/host_volume_doubles.h"
#include "tests/sbl/operation_test_util.h"

// Runs host volumes, host files, file systems and physical devices against doubles that
// HostStackFixture registers before each test. Objects are acquired through the fixture's
// operation, op, and the error reports left there are looked up by message number. The OS double
// logs its calls in order, so a test can prove which steps ran and where a sequence stopped.
// SblDataBank is emptied after each test, and also between the cases of the delete test that
// acquires one volume name repeatedly.
extern int g_ostype;

namespace {

using hvtest::FakeVm;
using optest::TestOperation;

// Scans in list order, so the earliest report with the number wins, and null means none was
// raised. The pointer is the one held in the operation's list, not a copy, so look it up again
// after clearErrorReports.
const ErrorReport* reportNumbered(const TestOperation& op, int number) {
    for (const ErrorReport* report : op.errorReports)
        if (report->getMessageNumber() == number) return report;
    return nullptr;
}

// The OS double of host_volume_doubles.h that also logs unmounts, mount-entry removals and
// directory removals, each of which can be made to fail.
class RecordingOs : public hvtest::FakeOs {
  public:
    int unmountFileSystem(const std::string& mntPoint, const std::string& dev, bool,
                          std::string& error) override {
        // Logged before the status is looked at, so a failing unmount still shows in calls; the
        // failure cases count on that.
        calls.push_back("umount " + mntPoint + " " + dev);
        // A failed unmount returns here and leaves the mount table as it was.
        if (umountStatus != 0) {
            error = "device busy";
            return umountStatus;
        }
        // The table is keyed by device, so the mount point has to be searched for by value. An
        // unknown mount point changes nothing and still returns 0.
        for (auto it = mounts.begin(); it != mounts.end(); ++it)
            if (it->second == mntPoint) {
                mounts.erase(it);
                // The erase invalidates the iterator, so the loop must not advance it.
                break;
            }
        return 0;
    }
    int destroyMountEntry(const std::string& mntPoint, const std::string& dev, bool,
                          std::string& error) override {
        calls.push_back("unentry " + mntPoint + " " + dev);
        // The entry removal does not touch mounts; only the unmount changes that table.
        if (entryStatus != 0) error = "vfstab is read-only";
        return entryStatus;
    }
    int rmdir(const std::string& dir, bool, std::string& error) override {
        calls.push_back("rmdir " + dir);
        // This text reappears at the end of report 1346, which the delete test compares word for
        // word.
        if (rmdirStatus != 0) error = "directory not empty";
        return rmdirStatus;
    }
    // One string per call: the verb, the mount point and, except for rmdir, the device.
    std::vector<std::string> calls;
    // Zero lets the step succeed; another value is returned unchanged by the matching method and
    // comes with error text.
    int umountStatus = 0;
    int entryStatus = 0;
    int rmdirStatus = 0;
};

// The volume-manager double of host_volume_doubles.h that also names and describes its sets,
// as a translation down to the disk group asks.
class SetVm : public FakeVm {
  public:
    using FakeVm::FakeVm;
    int getLongDiskGroupName(const std::string& dg, std::string& out) override {
        // No separator is added, so the prefix must end in a slash: "/dev/vx/" and "dg1" give
        // "/dev/vx/dg1".
        out = prefix + dg;
        return 0;
    }
    int getShortDiskGroupName(const std::string& path, std::string& dg) override {
        // A path shorter than the prefix also compares unequal, so the substr below never starts
        // past the end.
        if (path.compare(0, prefix.size(), prefix) != 0) return CRBL_ERROR_INVALID_NAME;
        dg = path.substr(prefix.size());
        // Only a bare group path is accepted: "/dev/vx/dg1" yields "dg1", while
        // "/dev/vx/dg1/dsk/v1" leaves "dg1/dsk/v1" and is refused for its slash. On refusal dg
        // still holds that remainder.
        return dg.empty() || dg.find('/') != std::string::npos ? CRBL_ERROR_INVALID_NAME : 0;
    }
    int getHostVolNames(const std::string& dg, StringList& out, std::string&) override {
        // Indexing an unknown group adds it empty, so the answer is success with no names rather
        // than an error.
        for (const auto& [name, state] : volumes[dg]) out.push_back(name);
        return 0;
    }
    // Succeeds without touching the list, so every group appears to have no disks.
    int getDiskGroupDisks(const std::string&, StringList&, std::string&) override { return 0; }
    int isSharedDiskGroup(const std::string&, bool& shared, std::string&) override {
        shared = false;
        return 0;
    }
};

// Registered under the name "solarisufs" but answers "ufs" as its file system type.
class UfsAssistant : public FsAssistantDouble {
  public:
    UfsAssistant() : FsAssistantDouble("solarisufs") {}
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
};

// Sets up one disk group with two volumes and no mounts; a test that needs a mounted file system
// adds it to os->mounts before acquiring the volume.
class HostStackFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        assttest::useInstalledDescription();
        StorageInterface::Instance().SetVMType("solarissvm");
        vm = doubles.reg<VmAssistant, SetVm>();
        os = doubles.reg<OsAssistant, RecordingOs>();
        doubles.reg<FsAssistant, UfsAssistant>();
        vm->volumes["dg1"]["d10"] = HOSTVOL_AVAIL;
        vm->volumes["dg1"]["d20"] = HOSTVOL_AVAIL;
    }
    void TearDown() override {
        // Reports are printed only once a test has failed, as extra diagnosis. Expected reports
        // still held by op are then listed too.
        for (const ErrorReport* report : op.errorReports)
            if (::testing::Test::HasFailure())
                ADD_FAILURE() << report->getMessageNumber() << " " << report->getMessage();
        // TearDown runs before the fixture's members are destroyed, so the stored objects go while
        // the doubles and op still exist.
        SblDataBank::removeAll();
    }

    // The status starts at -1 so that an acquire that never sets it is noticed. A fatal assertion
    // cannot be used in a function that returns a value, so callers check the pointer for null
    // themselves.
    HostVolume* volume(const std::string& longName) {
        int status = -1;
        HostVolume* hv = HostVolume::acquire(&op, status, SoftPointer("HostVolume", longName, ""));
        EXPECT_EQ(status, 0) << longName;
        return hv;
    }
    // Expects success even for a path that cannot be translated, because acquiring a host file
    // does not depend on its translation.
    HostFile* hostFile(const std::string& path) {
        int status = -1;
        HostFile* file = HostFile::acquire(&op, status, SoftPointer("HostFile", path, ""));
        EXPECT_EQ(status, 0) << path;
        return file;
    }

    // Declared before op, so it is destroyed after it.
    assttest::Doubles doubles;
    SetVm* vm = nullptr;
    RecordingOs* os = nullptr;
    TestOperation op;
};

// ---- host files ------------------------------------------------------------------------------

TEST_F(HostStackFixture, HostFileWithoutAFullPathIsRefusedWithReport1821) {
    HostFile* file = hostFile("notes.txt");
    ASSERT_NE(file, nullptr) << "init ignores the translation: a registered object";
    EXPECT_FALSE(file->exists());
    // Drops whatever the acquire and exists calls reported, so the 1821 found below can only come
    // from this translate call.
    op.clearErrorReports();
    EXPECT_EQ(file->translate(), CRBL_ERROR_INVALID_NAME);
    const ErrorReport* report = reportNumbered(op, 1821);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getCode(), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(report->getSeverity(), 2);
    EXPECT_EQ(report->getClassName(), "HostFile");
    EXPECT_EQ(report->getObjectName(), "notes.txt");
    EXPECT_EQ(report->getMessage(),
              "Invalid file name: notes.txt -- Please specify the file's full pathname\n");
}

TEST_F(HostStackFixture, HostFileOutsideAnyStorageDirectoryDoesNotTranslate) {
    // Directly under the root (the root is never tried), below a directory that is no mount
    // point, and on a file system over LUNs (which has no storage directory).
    os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/ufs";
    for (const char* path : {"/file", "/var/tmp/file", "/mnt/ufs/dir/file"}) {
        HostFile* file = hostFile(path);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_FALSE(file->exists()) << path;
        EXPECT_NE(file->translate(), 0) << path;
        // A failed translation must leave no storage-side pointer behind.
        EXPECT_EQ(file->m_filerFileSoftPtr, nullptr) << path;
        std::list<SoftPointer*> list;
        EXPECT_NE(file->getFileSystemSoftPtrs(list), 0) << path;
        EXPECT_TRUE(list.empty()) << path;
        EXPECT_NE(file->freeze(), 0) << path << ": nothing to freeze";
    }
    HostFile* root = hostFile("/file");
    // A full path that leads nowhere gives "not found" and no 1821; that report is kept for names
    // that are not full paths.
    EXPECT_EQ(root->translate(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(reportNumbered(op, 1821), nullptr);
}

TEST_F(HostStackFixture, HostFileAnswersTheSlotsItDoesNotSupport) {
    HostFile* file = hostFile("/mnt/nfs/a");
    ASSERT_NE(file, nullptr);
    std::list<SoftPointer*> list;
    SoftPointer* dg = nullptr;
    // The calls are wrapped so that one loop can check them all. Unsupported slots answer 1, while
    // activate, deactivate and collectInfo do nothing and answer 0.
    struct Case {
        const char* slot;
        std::function<int()> call;
        int status;
    } cases[] = {
        {"getHostVolumeSoftPtrs", [&] { return file->getHostVolumeSoftPtrs(list); }, 1},
        {"getDiskGroupSoftPtr", [&] { return file->getDiskGroupSoftPtr(dg); }, 1},
        {"getMetaDeviceSoftPtrs", [&] { return file->getMetaDeviceSoftPtrs(list); }, 1},
        {"linkMetaDevices", [&] { return file->linkMetaDevices(); }, 1},
        {"getPhysicalDeviceSoftPtrs", [&] { return file->getPhysicalDeviceSoftPtrs(list); }, 1},
        {"probeAllAndLinkMdsPds", [&] { return file->probeAllAndLinkMdsPds({}); }, 1},
        {"activate", [&] { return file->activate(); }, 0},
        {"deactivate", [&] { return file->deactivate(); }, 0},
        {"collectInfo", [&] { return file->collectInfo(); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.status) << c.slot;
    // The slots that answer 1 must also leave their output arguments untouched.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(dg, nullptr);
    EXPECT_EQ(file->getTypeWord(), "file");
    EXPECT_EQ(file->dump(), "");
    // Starts true so that the check fails unless isVolMgr really writes false.
    bool volMgr = true;
    EXPECT_EQ(file->isVolMgr(volMgr), 0);
    EXPECT_FALSE(volMgr);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(HostFile::makeCname(&op, "/mnt/nfs/a", sp), 0);
    EXPECT_EQ(sp->getClassName(), "HostFile");
    EXPECT_EQ(sp->getName(), "/mnt/nfs/a");
    EXPECT_EQ(sp->getContext(), "");
    // makeCname hands a newly allocated pointer to the caller, who has to delete it.
    delete sp;
}

// ---- file systems on host volumes ------------------------------------------------------------

TEST_F(HostStackFixture, DeleteRefusesAVolumeWithoutOrWithAnotherFileSystem) {
    // Only d10 is mounted: d20 therefore has no file system at all (1340), and d10 has one other
    // than the one named (1341). Status and wording are the same, so only the number tells them
    // apart.
    os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/acct";
    struct Case {
        const char* volume;
        const char* fileSystem;
        int message;
    } cases[] = {
        {"/dev/md/dg1/dsk/d20", "/mnt/acct", 1340},
        {"/dev/md/dg1/dsk/d10", "/mnt/other", 1341},
    };
    for (const Case& c : cases) {
        op.clearErrorReports();
        HostVolume* hv = volume(c.volume);
        ASSERT_NE(hv, nullptr);
        EXPECT_EQ(hv->deleteFileSystem(SoftPointer("FileSystem", c.fileSystem, "")),
                  CRBL_ERROR_NOT_FOUND)
            << c.volume;
        const ErrorReport* report = reportNumbered(op, c.message);
        ASSERT_NE(report, nullptr) << c.message;
        EXPECT_EQ(report->getSeverity(), 1);
        // The message names the volume as group and volume, so /dev/md/dg1/dsk/d20 appears as
        // dg1/d20.
        EXPECT_EQ(report->getMessage(), std::string("Error destroying file system ") +
                                            c.fileSystem + ": Host Volume, dg1/" +
                                            (c.message == 1340 ? "d20" : "d10") +
                                            ", not associated with file system");
    }
    EXPECT_TRUE(os->calls.empty());
}

TEST_F(HostStackFixture, DeleteOfAFileSystemInUseUnmountsNothing) {
    os->mounts["/dev/md/dg1/dsk/d10"] = "/mnt/acct";
    HostVolume* hv = volume("/dev/md/dg1/dsk/d10");
    ASSERT_NE(hv, nullptr);
    int status = 0;
    // Holding this acquired object is what makes the file system count as in use.
    FileSystem* held = FileSystem::acquire(&op, status, SoftPointer("FileSystem", "/mnt/acct", ""));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(hv->deleteFileSystem(SoftPointer("FileSystem", "/mnt/acct", "")),
              CRBL_ERROR_OBJECT_BUSY);
    const ErrorReport* report = reportNumbered(op, 1343);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(),
              "Error destroying file system /mnt/acct: File System currently in use by Kelvane");
    EXPECT_TRUE(os->calls.empty());
    // Balances the acquire above, and comes only after the delete has been refused.
    FileSystem::release(held);
}

TEST_F(HostStackFixture, DeleteUnmountsRemovesTheEntryAndTheMountPointStoppingAtAFailure) {
    // The expected calls grow with the failing step: one for the unmount, two for the entry, three
    // for the directory, because nothing runs after a failure.
    struct Case {
        int failAt;  // 0 none, 1 umount, 2 entry, 3 rmdir
        int status;
        int message;
        std::vector<std::string> calls;
    } cases[] = {
        {0,
         0,
         0,
         {"umount /mnt/acct /dev/md/dg1/dsk/d10", "unentry /mnt/acct /dev/md/dg1/dsk/d10",
          "rmdir /mnt/acct"}},
        {1, CRBL_ERROR_BUSY, 1344, {"umount /mnt/acct /dev/md/dg1/dsk/d10"}},
        {2,
         CRBL_ERROR_INTERNAL_ERROR,
         1345,
         {"umount /mnt/acct /dev/md/dg1/dsk/d10", "unentry /mnt/acct /dev/md/dg1/dsk/d10"}},
        {3,
         CRBL_ERROR_INTERNAL_ERROR,
         1346,
         {"umount /mnt/acct /dev/md/dg1/dsk/d10", "unentry /mnt/acct /dev/md/dg1/dsk/d10",
          "rmdir /mnt/acct"}},
    };
    for (const Case& c : cases) {
        // Each case acquires the same volume name, so the bank is emptied to keep the state of the
        // previous case out of the next.
        SblDataBank::removeAll();
        op.clearErrorReports();
        os->calls.clear();
        // An unmount that succeeded has erased this entry, so it is put back for every case.
        os->mounts = {{"/dev/md/dg1/dsk/d10", "/mnt/acct"}};
        os->umountStatus = c.failAt == 1 ? CRBL_ERROR_BUSY : 0;
        os->entryStatus = c.failAt == 2 ? CRBL_ERROR_INTERNAL_ERROR : 0;
        os->rmdirStatus = c.failAt == 3 ? CRBL_ERROR_INTERNAL_ERROR : 0;
        HostVolume* hv = volume("/dev/md/dg1/dsk/d10");
        ASSERT_NE(hv, nullptr);
        EXPECT_EQ(hv->deleteFileSystem(SoftPointer("FileSystem", "/mnt/acct", "")), c.status)
            << c.failAt;
        EXPECT_EQ(os->calls, c.calls) << c.failAt;
        if (c.failAt == 0) {
            // After a full success the volume no longer points to the file system.
            EXPECT_EQ(hv->m_fsSoftPtr, nullptr);
            EXPECT_TRUE(op.errorReports.empty());
            continue;
        }
        const ErrorReport* report = reportNumbered(op, c.message);
        ASSERT_NE(report, nullptr) << c.message;
        EXPECT_EQ(report->getCode(), c.status);
        EXPECT_EQ(report->getSeverity(), 2);
    }
    // Works because the rmdir failure is the last case and reports are cleared only at the start
    // of a case; a case added after it would remove this report.
    const ErrorReport* rmdirReport = reportNumbered(op, 1346);
    ASSERT_NE(rmdirReport, nullptr);
    EXPECT_EQ(rmdirReport->getMessage(),
              "Error destroying file system /mnt/acct: Error removing mount point: directory not "
              "empty");
}

// Registers one volume manager per type, each with its own path prefix, and reads the family
// number from the record. Two types share family 1, so the number does not identify the type.
TEST_F(HostStackFixture, HostVolumeRecordFamilyOfOtherVolumeManagers) {
    struct Case {
        const char* type;
        const char* prefix;
        int family;
    } cases[] = {
        {"vxvm", "/dev/vx/", 0},
        {"hplvm", "/dev/lv/", 1},
        {"lvmsvm", "/dev/ls/", 1},
        {"zfsvol", "/dev/zv/", 3},
    };
    for (const Case& c : cases) {
        SetVm* other = doubles.reg<VmAssistant, SetVm>(c.type, c.prefix);
        other->volumes["dg1"]["v1"] = HOSTVOL_AVAIL;
        const std::string longName = std::string(c.prefix) + "dg1/dsk/v1";
        int status = -1;
        HostVolume* hv =
            HostVolume::acquire(&op, status, SoftPointer("HostVolume", longName, c.type));
        ASSERT_NE(hv, nullptr) << c.type;
        KVCommon__KVHostVolume record;
        hv->get_KVHostVolume_Info(&record);  // the group part is not what is checked here
        ASSERT_NE(record.Parameters, nullptr) << c.type;
        EXPECT_EQ(record.Parameters->VolumeType->LogicalVolume->VolumeManager, c.family) << c.type;
        // The record's nested parts are released by the function that pairs with
        // get_KVHostVolume_Info.
        HostVolume::freeKVHostVolumeInfo(record);
    }
}

// ---- LUN preparation -------------------------------------------------------------------------

TEST_F(HostStackFixture, PreparationOfALunWithoutAPathReports1411AndPreparesNothing) {
    SoftPointer lun("Viziz", "fs1:/vol/vol1/lun0", "");
    std::list<SoftPointer*> luns = {&lun};
    // The device list is empty, so the LUN cannot be matched to any device.
    EXPECT_EQ(PhysicalDevice::prepareLunsForUse({}, luns, true, &op), CRBL_ERROR_NO_MATCH);
    const ErrorReport* report = reportNumbered(op, 1411);
    ASSERT_NE(report, nullptr);
    // With no device found there is no name to report, so a placeholder stands in its place.
    EXPECT_EQ(report->getObjectName(), "???");
    EXPECT_EQ(report->getClassName(), "PhysicalDevice");
    EXPECT_EQ(report->getSeverity(), 2);
    EXPECT_EQ(report->getMessage(),
              "Could not find physical devices corresponding to LUNs \"fs1:/vol/vol1/lun0\" in "
              "device list. Make sure storage system WWPN is added to the HBA driver "
              "configuration file.\n");
    EXPECT_TRUE(os->calls.empty());
    op.clearErrorReports();
    EXPECT_EQ(PhysicalDevice::prepareLunsForUse({}, {}, true, &op), 0) << "nothing asked";
}

TEST_F(HostStackFixture, EfiLabelIsRefusedBeforeTheStorageSystemIsAsked) {
    // Each of these decides without reading the storage OS version (there is no storage
    // system behind the device here).
    struct Case {
        // The first case is decided by the OS type and the second by the switch being off. The
        // other three pass both of those and are decided by the command type alone.
        int ostype;
        int efiSwitch;
        int cmdType;
    } cases[] = {
        {3, 1, 0},
        {4, 0, 0},
        {4, 1, SNAP_RESTORE},
        {4, 1, KVAPI_SNAPSHOT_RESTORE},
        {4, 1, KVAPI_DATASET_RESTORE},
    };
    // These globals outlive the test. The loop uses only non-fatal checks, so a failed one cannot
    // skip the restore at the end.
    const int savedOs = g_ostype;
    const int savedEfi = g_userEfiLabel;
    PhysicalDevice device("/dev/rdsk/c2t0d0");
    for (const Case& c : cases) {
        g_ostype = c.ostype;
        g_userEfiLabel = c.efiSwitch;
        TestOperation command(c.cmdType);
        // Starts true so that the refusal must be written by the call. Refusing is not an error:
        // the status is still 0.
        bool useEfi = true;
        EXPECT_EQ(device.checkLabelSupportforEFI(&command, true, useEfi), 0) << c.cmdType;
        EXPECT_FALSE(useEfi) << c.ostype << " " << c.efiSwitch << " " << c.cmdType;
    }
    g_ostype = savedOs;
    g_userEfiLabel = savedEfi;
}

}  // namespace
