// The host side of storage create on LUNs the create has connected: the disk group, host volume
// and file system it announces, what a failing volume-manager, newfs or mount step leaves for the
// create's clean-up, the warning of a raw file system on a LUN without a preferred path, and the
// created-storage records of a web-service create.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "soap/soapH.h"
#include "tests/sbl/host/dg_world.h"

namespace {

// Directories, the mount table file and the mounts of the host, as the OS assistant keeps them.
class HostOs : public dgtest::OsDouble {
  public:
    // /mnt is present and /mnt/acct is not, so a create has to make the mount point itself, and
    // the fault cases can tell from this set whether it was removed again.
    std::set<std::string> dirs = {"/", "/mnt"};
    // Keyed by mount point, the reverse of the inherited mounts, which is keyed by device. An
    // entry here says nothing about whether the file system is mounted.
    std::map<std::string, std::string> entries;  // mount point → device
    int mountStatus = 0;

    // Available means that nothing exists at the path yet. The whole path is given as the first
    // missing one; its parents are not looked at.
    int pathNameAvailable(const std::string& path, bool, bool, bool& avail,
                          std::string& firstMissing) override {
        avail = dirs.count(path) == 0;
        firstMissing = avail ? path : "";
        return 0;
    }
    int mkdir(const std::string& dir, bool, std::string&) override {
        dirs.insert(dir);
        return 0;
    }
    // A directory that is still a mount point is refused with a busy status, so an undo has to
    // unmount before it removes the directory. Removing a directory that is not in the set
    // succeeds.
    int rmdir(const std::string& dir, bool, std::string& error) override {
        for (const auto& [device, mp] : mounts)
            if (mp == dir) {
                error = "still mounted";
                return CRBL_ERROR_BUSY;
            }
        dirs.erase(dir);
        return 0;
    }
    // On a miss the outputs stay untouched and only the status tells. Whatever is found counts as
    // persistent, because entries holds just what createMountEntry wrote.
    int getFileSystemMountEntryDevice(const std::string& mntPoint, bool, std::string& device,
                                      bool& persistent, std::string&) override {
        auto it = entries.find(mntPoint);
        if (it == entries.end()) return CRBL_ERROR_NOT_FOUND;
        device = it->second;
        persistent = true;
        return 0;
    }
    int createMountEntry(const std::string& mntPoint, const std::string& device, const std::string&,
                         const std::string&, const std::string&, bool, std::string&) override {
        entries[mntPoint] = device;
        return 0;
    }
    // Succeeds whether or not an entry was there, unlike unmountFileSystem, which answers not
    // found when nothing is mounted at the point.
    int destroyMountEntry(const std::string& mntPoint, const std::string&, bool,
                          std::string&) override {
        entries.erase(mntPoint);
        return 0;
    }
    int mountFileSystem(const std::string& mntPoint, const std::string& device, const std::string&,
                        const std::string&, bool, std::string& error) override {
        // The fault returns before the map is touched, so a failed mount leaves nothing to
        // unmount. What remains to undo is whatever the command did earlier, such as the directory
        // or the table entry.
        if (mountStatus != 0) {
            error = "mount: I/O error";
            return mountStatus;
        }
        mounts[device] = mntPoint;
        return 0;
    }
    int unmountFileSystem(const std::string& mntPoint, const std::string&, bool,
                          std::string&) override {
        // The map is keyed by device, so the mount point has to be searched for among the values.
        // Returning straight after the erase matters, because the erase makes the iterator
        // invalid.
        for (auto it = mounts.begin(); it != mounts.end(); ++it)
            if (it->second == mntPoint) {
                mounts.erase(it);
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    // Looks only at live mounts: a mount point that has a table entry but is not mounted is not
    // found.
    int getFileSystemDevice(const std::string& mountPoint, bool, std::string& device,
                            std::string&) override {
        for (const auto& [dev, mp] : mounts)
            if (mp == mountPoint) {
                device = dev;
                return 0;
            }
        return CRBL_ERROR_NOT_FOUND;
    }
    // False even for a device on which UfsMaker has just made a file system, as the two doubles
    // share no state.
    int hasFileSystem(const std::string&, bool& answer, std::string&) override {
        answer = false;
        return 0;
    }
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eOsCanSupportPersistentMountWithoutPartition;
        return 0;
    }
};

// The world's multipath double, naming the path itself as the device a file system goes on.
class PathMp : public dgtest::MpDouble {
  public:
    using MpDouble::MpDouble;
    int hasCapability(MpAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    // Giving the path back unchanged is what lets the -nolvm cases expect the mount, and the newfs
    // call, on exactly MpDouble::path("lunA", 0).
    int getDeviceForFileSystem(const std::string& path, std::string& device,
                               std::string&) override {
        device = path;
        return 0;
    }
};

class UfsMaker : public FsAssistantDouble {
  public:
    UfsMaker() : FsAssistantDouble("solarisufs") {}
    // Zero lets newfs succeed; another value is returned as the status of makeFileSystem, with an
    // error text.
    int newfsStatus = 0;
    // Devices in the order they were given a file system. A failed call adds nothing, so the list
    // shows successes only.
    std::vector<std::string> made;
    // Has to agree with the m_fstype that build sets on the operation.
    int getType(std::string& type) override {
        type = "ufs";
        return 0;
    }
    int makeFileSystem(const std::string& device, const std::string&, std::string& error) override {
        if (newfsStatus != 0) {
            error = "newfs: cannot open";
            return newfsStatus;
        }
        made.push_back(device);
        return 0;
    }
    int getDefaultMountOptions(const std::string&, const std::string&, std::string& options,
                               std::string&) override {
        options = "rw";
        return 0;
    }
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eFsCanCreate || cap == eFsCanConnect;
        return 0;
    }
};

using CreateRun = StorageOperation::CreateRun;

// A storage create run by root.
class RootStorageOperation : public StorageOperation {
  public:
    // The identity is set directly on the operation. The type stays a parameter because the
    // fixtures run both the plain create and the web-service create.
    explicit RootStorageOperation(int type) : StorageOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    ~RootStorageOperation() override {
        clearErrorReports();
        clearWarningReports();
    }
};

// A host with the doubles registered, a storage create of the given type whose output goes to
// a job, and LUN devices as discovery leaves them after the create mapped them.
class HostStackTest : public ::testing::Test {
  protected:
    void SetUp() override { build(STORAGE_CREATE); }
    void TearDown() override { teardown(); }

    // Makes a complete fresh world: doubles first, then the job, then the operation that writes to
    // it. The table tests call teardown and build again for each case, so no fault setting, mount
    // or group carries over. Settings on the doubles, on info or on run must come after this call,
    // since it replaces them all. The ASSERT below leaves only build, not the test that called it.
    void build(int cmdType) {
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        doubles = std::make_unique<assttest::Doubles>();
        vm = doubles->reg<VmAssistant, dgtest::VmDouble>();
        // Registered under the multipath type that StorageInterface reports for the installed
        // description, not under a name fixed here.
        mp = doubles->reg<MpAssistant, PathMp>(StorageInterface::Instance().GetMPType());
        os = doubles->reg<OsAssistant, HostOs>();
        ufs = doubles->reg<FsAssistant, UfsMaker>();
        assttest::emptyRegistry<ClusterAssistant>();
        job = std::make_unique<optest::TestJob>("root", cmdType);
        op = std::make_unique<RootStorageOperation>(cmdType);
        op->setJob(job->job);
        info = command_info{};
        ASSERT_EQ(op->initCommand(&info), 0);
        op->setDeviceType(0);
        // Follows from the command type, so the plain create and the web-service create differ in
        // this flag without the tests setting it.
        op->m_kvapiProvisionCreate = cmdType == KVAPI_PROVISION_CREATE_STORAGE;
        // Defaults for a full stack: group acct, volume d0 and a ufs file system at /mnt/acct. A
        // test that wants less changes only the element type; the names stay set and the element
        // decides what is built.
        op->m_element_type = CMD_ELEMENT_FS;
        op->m_dg_name = "acct";
        op->m_hv_name = "d0";
        op->m_fs_name = "/mnt/acct";
        op->m_fstype = "ufs";
        run = CreateRun{};
        run.fsNamed = true;
    }
    // The create's end: releases what the host stack holds and deletes its soft pointers.
    void releaseRun() {
        // Resetting one by one fixes the order from the top of the stack down: file system, then
        // volume, then group. The assignment alone would replace the members in the order they are
        // declared.
        run.rawPd.reset();
        run.fs.reset();
        run.hv.reset();
        run.dg.reset();
        run = CreateRun{};
    }
    // May run repeatedly, as the table tests call it before each build and TearDown calls it once
    // more; hence the check for a null operation. The order counts: run points into luns, so it is
    // cleared first, and the operation refers to the job, so it goes before the job. The doubles
    // go last, after the data bank has been emptied.
    void teardown() {
        releaseRun();
        if (op) op->deinit();
        op.reset();
        luns.clear();
        job.reset();
        SblDataBank::removeAll();
        doubles.reset();
    }

    // A LUN device "fs1:/vol/v/<disk>" seen through mp->ports paths, with its cookie.
    void addLun(const std::string& disk) {
        // For disk "lunA" and two ports this makes one device, fs1:/vol/v/lunA, with the physical
        // devices path("lunA", 0) and path("lunA", 1). The port count is read now, so mp->ports
        // must be set before the call.
        const std::string name = "fs1:/vol/v/" + disk;
        MetaDevice* md = new MetaDevice(name.c_str(), "fs1");
        md->memorize();
        md->setOwnerOperation(op.get());
        md->setExists(true);
        md->m_devicePresent = true;
        SoftPointer mdSp(md);
        for (int p = 0; p < mp->ports; ++p) {
            const std::string path = dgtest::MpDouble::path(disk, p);
            PhysicalDevice* pd = new PhysicalDevice(path.c_str());
            pd->memorize();
            pd->setOwnerOperation(op.get());
            pd->setExists(true);
            pd->setMetaDeviceSoftPtr(mdSp);
            md->addPhysicalDevice(new SoftPointer(pd));
        }
        // Made only after the loop, when all the paths have been attached to the device.
        md->makeMpluCookie();
        luns.emplace_back(new SoftPointer(mdSp));
        // run gets a plain pointer while luns keeps the holder. The pointer stays good when the
        // vector grows, because the holder moves and not the soft pointer it holds, but it must
        // not be used after luns is cleared.
        run.metaDevices.push_back(luns.back().get());
    }

    std::string output() { return job->output(); }
    std::string messages() { return optest::messages(op->getErrorReports()); }
    std::list<std::string> cleanupNames() {
        // Gives each object marked for removal as class and name, for example "DiskGroup
        // /dev/md/acct". The order is kept, and the tests compare whole lists, so an extra or
        // misplaced object fails them.
        std::list<std::string> names;
        for (SoftPointer* sp : StorageOperation::createdHostStackFileSpecs(run))
            names.push_back(sp->getClassName() + " " + sp->getName());
        return names;
    }

    std::unique_ptr<assttest::Doubles> doubles;
    // These four are set anew by each build and not cleared by teardown, so a copy taken before a
    // rebuild, or a use between the two calls, would point at a double that is gone.
    dgtest::VmDouble* vm = nullptr;
    PathMp* mp = nullptr;
    HostOs* os = nullptr;
    UfsMaker* ufs = nullptr;
    std::unique_ptr<optest::TestJob> job;
    std::unique_ptr<RootStorageOperation> op;
    command_info info{};
    std::vector<HeldSoftPointer> luns;
    CreateRun run;
};

// The element type decides how far up the stack the create goes. A host volume, for instance,
// announces the group and the volume and then an empty line, with nothing mounted. With -nolvm
// both lower layers are skipped and the file system goes straight on the LUN's path.
TEST_F(HostStackTest, EachKindBuildsAndAnnouncesItsObjects) {
    const std::string dgLine = "\tdisk group acct created\n";
    const std::string hvLine = "\thost volume d0 created\n";
    const std::string fsLine = "\tfile system /mnt/acct created\n";
    // Kept in a named string because the table stores its c_str(), which has to stay valid for the
    // whole loop.
    const std::string rawPath = dgtest::MpDouble::path("lunA", 0);
    struct Case {
        const char* what;
        int element;
        bool nolvm;
        bool nopersist;
        std::string output;
        bool group, volume;
        const char* mountedOn;  // device the file system is mounted from; null: none
        bool entry;             // a mount-table entry was written
    } cases[] = {
        {"disk group", CMD_ELEMENT_DG, false, false, dgLine + "\n", true, false, nullptr, false},
        {"host volume", CMD_ELEMENT_HVOL, false, false, dgLine + hvLine + "\n", true, true, nullptr,
         false},
        {"file system", CMD_ELEMENT_FS, false, false, dgLine + hvLine + fsLine + "\n", true, true,
         "/dev/md/acct/dsk/d0", true},
        {"file system -nopersist", CMD_ELEMENT_FS, false, true, dgLine + hvLine + fsLine + "\n",
         true, true, "/dev/md/acct/dsk/d0", false},
        {"-nolvm", CMD_ELEMENT_FS, true, false, fsLine + "\n", false, false, rawPath.c_str(), true},
        {"-nolvm -nopersist", CMD_ELEMENT_FS, true, true, fsLine + "\n", false, false,
         rawPath.c_str(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        teardown();
        build(STORAGE_CREATE);
        addLun("lunA");
        op->m_element_type = c.element;
        info.nopersist = c.nopersist;
        run.nolvm = c.nolvm;
        run.persistent = !c.nopersist;  // as the create's start reads it

        ASSERT_EQ(op->createHostStack(run, nullptr), 0) << messages();
        EXPECT_EQ(output(), c.output);
        EXPECT_EQ(run.dgCreated, c.group);
        EXPECT_EQ(vm->groups.count("acct"), c.group ? 1u : 0u);
        EXPECT_EQ(vm->hostVolume("acct", "d0") != nullptr, c.volume);
        EXPECT_EQ(run.hv != nullptr, c.volume);
        // Equal to nolvm only because both -nolvm rows ask for a file system. On a volume the flag
        // stays false, as the file system then goes away with its group.
        EXPECT_EQ(run.rawFsCreated, c.nolvm);
        if (c.mountedOn != nullptr) {
            // The index operator adds an empty string for a device that is not there, so a missing
            // mount shows up as a failed comparison rather than a crash.
            EXPECT_EQ(os->mounts[c.mountedOn], "/mnt/acct");
            ASSERT_NE(run.fs, nullptr);
        } else {
            EXPECT_TRUE(os->mounts.empty());
            EXPECT_EQ(run.fs, nullptr);
        }
        // The table entry is checked apart from the mount: with -nopersist the file system is
        // mounted, yet the count here must be 0.
        EXPECT_EQ(os->entries.count("/mnt/acct"), c.entry ? 1u : 0u);
    }
}

// A fault at each host command of the stretch: the progress line ends "*failed*", the status
// is the step's, and only what the create's clean-up is to remove is left marked for it.
TEST_F(HostStackTest, FaultAtEachHostStepLeavesOnlyWhatTheCleanupRemoves) {
    // The group alone stands for everything built on it. Even when the volume was made before the
    // fault, only the group is listed, since removing it takes the volume too.
    const std::list<std::string> group = {"DiskGroup /dev/md/acct"};
    struct Case {
        const char* what;
        bool nolvm;
        std::string fault;  // the volume-manager call, "newfs" or "mount" that fails
        const char* lastLine;
        std::list<std::string> cleanup;
        bool groupLeft;  // and in it the volume when one was made
    } cases[] = {
        {"disk set refused", false, "createDiskGroup", "\tacct creation *failed*\n", {}, false},
        {"volume refused", false, "createHostVol", "\td0 creation *failed*\n", group, true},
        {"newfs on the volume", false, "newfs", "\t/mnt/acct creation *failed*\n", group, true},
        {"mount of the volume", false, "mount", "\t/mnt/acct creation *failed*\n", group, true},
        {"newfs on the raw LUN", true, "newfs", "\t/mnt/acct creation *failed*\n", {}, false},
        {"mount of the raw LUN", true, "mount", "\t/mnt/acct creation *failed*\n", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        teardown();
        build(STORAGE_CREATE);
        addLun("lunA");
        run.nolvm = c.nolvm;
        // "newfs" and "mount" set a status on their own doubles. Any other text is taken as the
        // name of a volume-manager call, so a mistyped name would cause no fault and the case
        // would fail on its status check.
        if (c.fault == "newfs")
            ufs->newfsStatus = CRBL_ERROR_FS_MGR_ERROR;
        else if (c.fault == "mount")
            os->mountStatus = CRBL_ERROR_FS_MGR_ERROR;
        else
            vm->fail[c.fault] = CRBL_ERROR_VOLUME_MGR_ERROR;

        const int status = op->createHostStack(run, nullptr);
        EXPECT_NE(status, 0);
        const std::string out = output();
        // Without this guard the subtraction below would wrap round for an output shorter than the
        // expected line, and substr would throw instead of showing the text.
        ASSERT_GE(out.size(), std::string(c.lastLine).size()) << out;
        EXPECT_EQ(out.substr(out.size() - std::string(c.lastLine).size()), c.lastLine) << out;
        EXPECT_EQ(out.find(" created\n/mnt"), std::string::npos) << out;
        EXPECT_FALSE(op->getErrorReports().empty()) << "the failing step reported";
        EXPECT_EQ(cleanupNames(), c.cleanup);
        // Holds for the raw cases as well: a file system that failed at newfs or at mount is not
        // marked, which is why their clean-up list is empty.
        EXPECT_FALSE(run.rawFsCreated);
        EXPECT_EQ(vm->groups.count("acct"), c.groupLeft ? 1u : 0u);
        if (c.cleanup.empty()) {
            EXPECT_EQ(vm->hostVolume("acct", "d0"), nullptr);
        }
        // The clean-up lists name no file system, so the failing step itself must already have
        // taken back its mount, table entry and directory. In the mount cases this covers work
        // done before the fault.
        EXPECT_TRUE(os->mounts.empty());
        EXPECT_TRUE(os->entries.empty());
        EXPECT_EQ(os->dirs.count("/mnt/acct"), 0u);
    }
}

// The counterpart of the raw fault cases: with no disk group to carry it away, a finished raw file
// system must be listed itself, under its mount point and not its device.
TEST_F(HostStackTest, RawFileSystemIsMarkedForRemovalOnceMade) {
    addLun("lunA");
    run.nolvm = true;
    ASSERT_EQ(op->createHostStack(run, nullptr), 0) << messages();
    EXPECT_EQ(cleanupNames(), std::list<std::string>{"FileSystem /mnt/acct"});
}

TEST_F(HostStackTest, RawFileSystemWithoutPreferredPathUsesTheFirstWithAWarning) {
    // Set before addLun, which reads it to decide how many paths the device gets. With two paths
    // and none preferred, the create has to choose, and port 0 was added first.
    mp->ports = 2;
    addLun("lunA");
    run.nolvm = true;
    ASSERT_EQ(op->createHostStack(run, nullptr), 0) << messages();
    const std::string first = dgtest::MpDouble::path("lunA", 0);
    EXPECT_EQ(ufs->made, std::vector<std::string>{first});
    bool warned = false;
    // Other warnings are allowed and passed over. The flag makes sure that the loop met this one,
    // as the checks inside would otherwise be skipped unnoticed.
    for (const ErrorReport* r : op->getWarningReports())
        if (r->getMessageNumber() == 1768) {
            warned = true;
            EXPECT_EQ(r->getSeverity(), 4);
            EXPECT_EQ(r->getMessage(),
                      "Could not find primary device on which to create file system /mnt/acct. "
                      "Using " +
                          first + "\n");
        }
    EXPECT_TRUE(warned);
    // The fallback is a warning only: the create succeeds and must leave no error report.
    EXPECT_TRUE(op->getErrorReports().empty()) << messages();
}

// A web-service create answers one record per LUN; all share the host records.
class HostStackResultTest : public HostStackTest {
  protected:
    // Replaces the base SetUp rather than calling it, so the world is built once, with the
    // web-service type.
    void SetUp() override { build(KVAPI_PROVISION_CREATE_STORAGE); }

    // The record and its name are allocated on the job's soap context and must not be deleted by
    // hand. Records are matched to the answer by position, so calls have to follow the order of
    // the addLun calls.
    KVCommon__KVBaseDevice* baseDevice(const char* name) {
        auto* record = soap_new_KVCommon__KVBaseDevice(job->soap);
        record->Name = soap_strdup(job->soap, name);
        run.baseDevices.push_back(record);
        return record;
    }
    // Message is allocated here because the command fills in its text. The list of created storage
    // is left for the command to make, and the tests check that it did.
    _KVProvision__KVProvisionCreateStorageResponse* response() {
        auto* reply = soap_new__KVProvision__KVProvisionCreateStorageResponse(job->soap);
        reply->Message = soap_new_KVCommon__KVMessage(job->soap);
        job->job->m_input.out_arg = reply;  // as the provisioning handler hands it to the job
        return reply;
    }
};

TEST_F(HostStackResultTest, FileSystemOnTwoLunsAnswersTwoRecordsSharingTheHostRecords) {
    addLun("lunA");
    addLun("lunB");
    KVCommon__KVBaseDevice* a = baseDevice("lunA");
    KVCommon__KVBaseDevice* b = baseDevice("lunB");
    auto* reply = response();

    ASSERT_EQ(op->createHostStack(run, reply), 0) << messages();
    ASSERT_NE(reply->CreatedStorageList, nullptr);
    const auto& list = reply->CreatedStorageList->CreatedStorage;
    ASSERT_EQ(list.size(), 2u);
    // Compares pointers, not contents: the answer must carry the very records that were put in
    // run, in the same order.
    EXPECT_EQ(list[0]->BaseDevice, a);
    EXPECT_EQ(list[1]->BaseDevice, b);
    for (const KVProvision__CreatedStorage* created : list) {
        ASSERT_NE(created->DiskGroup, nullptr);
        ASSERT_NE(created->HostVolume, nullptr);
        ASSERT_NE(created->FileSystem, nullptr);
        // Pointer equality again: there is one group, one volume and one file system record
        // however many LUNs lie under them. For the first entry the comparison is with itself; the
        // second is the one that tells.
        EXPECT_EQ(created->DiskGroup, list[0]->DiskGroup);
        EXPECT_EQ(created->HostVolume, list[0]->HostVolume);
        EXPECT_EQ(created->FileSystem, list[0]->FileSystem);
    }
    EXPECT_STREQ(list[0]->DiskGroup->Name, "acct");
    // The volume's name is qualified by its group, so d0 in acct is reported as acct/d0.
    EXPECT_STREQ(list[0]->HostVolume->Name, "acct/d0");
    EXPECT_STREQ(list[0]->FileSystem->Name, "/mnt/acct");
    ASSERT_NE(reply->Message->text, nullptr);
    EXPECT_STREQ(reply->Message->text, "storage create successful");
    EXPECT_TRUE(run.baseDevices.empty()) << "the response holds the LUN records";

    // On the literal wire every record carries its own copy of the shared host records: no
    // multi-reference ids, and a client reads both records whole.
    struct soap* wire = soap_new();
    // With gSOAP a null encoding style selects literal output, where shared pointers are written
    // out in full instead of as references.
    wire->encodingStyle = nullptr;
    std::ostringstream xml;
    wire->os = &xml;
    ASSERT_EQ(soap_write__KVProvision__KVProvisionCreateStorageResponse(wire, reply), SOAP_OK);
    const std::string text = xml.str();
    EXPECT_EQ(text.find(" id=\""), std::string::npos) << text;
    EXPECT_EQ(text.find("href="), std::string::npos) << text;
    std::istringstream in(text);
    // The same context now reads what it wrote, so the output stream is detached first. The input
    // stream has to live until the read is done.
    wire->os = nullptr;
    wire->is = &in;
    // Only the outermost record is on the stack; what it points to belongs to the wire context, so
    // all checks on it must come before that context is cleaned up.
    _KVProvision__KVProvisionCreateStorageResponse back;
    ASSERT_EQ(soap_read__KVProvision__KVProvisionCreateStorageResponse(wire, &back), SOAP_OK);
    ASSERT_NE(back.CreatedStorageList, nullptr);
    ASSERT_EQ(back.CreatedStorageList->CreatedStorage.size(), 2u);
    for (const KVProvision__CreatedStorage* created : back.CreatedStorageList->CreatedStorage) {
        ASSERT_NE(created->DiskGroup, nullptr);
        EXPECT_STREQ(created->DiskGroup->Name, "acct");
        ASSERT_NE(created->FileSystem, nullptr);
        EXPECT_STREQ(created->FileSystem->Name, "/mnt/acct");
        ASSERT_NE(created->BaseDevice, nullptr);
    }
    EXPECT_STREQ(back.CreatedStorageList->CreatedStorage[1]->BaseDevice->Name, "lunB");
    // The order gSOAP needs: first the C++ objects, then the remaining data, and the context
    // itself last.
    soap_destroy(wire);
    soap_end(wire);
    soap_free(wire);
}

// The group, volume and mount-point names from build are still set here, so this also shows that
// names alone do not make the create build a host stack.
TEST_F(HostStackResultTest, LunsOnlyAnswerOnlyTheirDevices) {
    op->m_element_type = CMD_ELEMENT_LUN;
    addLun("lunA");
    addLun("lunB");
    baseDevice("lunA");
    baseDevice("lunB");
    auto* reply = response();

    ASSERT_EQ(op->createHostStack(run, reply), 0) << messages();
    // Nothing was made on the host, so there is no progress line, only the closing empty line.
    EXPECT_EQ(output(), "\n");
    ASSERT_NE(reply->CreatedStorageList, nullptr);
    ASSERT_EQ(reply->CreatedStorageList->CreatedStorage.size(), 2u);
    for (const KVProvision__CreatedStorage* created : reply->CreatedStorageList->CreatedStorage) {
        EXPECT_NE(created->BaseDevice, nullptr);
        EXPECT_EQ(created->DiskGroup, nullptr);
        EXPECT_EQ(created->HostVolume, nullptr);
        EXPECT_EQ(created->FileSystem, nullptr);
    }
    EXPECT_STREQ(reply->Message->text, "storage create successful");
}

TEST_F(HostStackResultTest, WithoutAResponseRecordTheWholeStorageIsTakenBack) {
    addLun("lunA");
    baseDevice("lunA");
    // The plain create succeeds with a null response, but the web-service create must answer, so
    // it fails with status 1. That is found out only after the whole stack has been built.
    EXPECT_EQ(op->createHostStack(run, nullptr), 1);
    // Everything was built, and the create's clean-up is to remove the group with it.
    EXPECT_EQ(cleanupNames(), std::list<std::string>{"DiskGroup /dev/md/acct"});
    // The file system is still mounted at this point: createHostStack only marks the group for
    // removal and leaves the removing to the clean-up.
    EXPECT_EQ(os->mounts.size(), 1u);
}

}  // namespace
