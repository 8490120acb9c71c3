// Bringing a snapshot's host objects back: the file systems of a snap connect (prepareFs), its
// disk groups with their host volumes and file systems (tryPrepareDg) and the recorded
// properties a restore puts on the objects it activates (prepareFileSpecsInStoc), over doubles
// of the host's assistants and a table built in memory as a read from the snapshot leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "soap/soapH.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kTocNotFound = 225006;
constexpr int kTocNotRead = 225256;

// The host: directories and mount-table entries that make mount points taken, capabilities
// that can be turned on or made to fail.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    int hasCapability(OsAssistantCapability cap, bool& has, std::string& error) override {
        if (failingCaps.count(cap) > 0) {
            error = "capability table unreadable";
            return CRBL_ERROR_INTERNAL_ERROR;
        }
        has = caps.count(cap) > 0;
        return 0;
    }
    int canonicalizePath(const std::string& path, std::string& out, std::string& error) override {
        if (path.empty() || path[0] != '/') {
            error = "not an absolute path";
            return CRBL_ERROR_INVALID_NAME;
        }
        out = path;
        if (out.size() > 1 && out.back() == '/') out.pop_back();
        return 0;
    }
    int getFileSystemMountOptions(const std::string&, bool, std::string&, std::string&,
                                  std::string&) override {
        return CRBL_ERROR_NOT_FOUND;  // nothing is mounted
    }
    int getFileSystemMountEntryDevice(const std::string& mp, bool, std::string& device,
                                      bool& persistent, std::string&) override {
        if (entries.count(mp) == 0) return CRBL_ERROR_NOT_FOUND;
        device = "/dev/dsk/c9t9d9s6";
        persistent = true;
        return 0;
    }
    int getPersistentMountFile(std::string& file) override {
        file = "/etc/vfstab";
        return 0;
    }
    int pathNameAvailable(const std::string& path, bool, bool, bool& available,
                          std::string& firstMissing) override {
        available = true;
        firstMissing = path;
        return 0;
    }
    int directoryOkForMount(const std::string&, bool& ok, std::string&) override {
        ok = true;
        return 0;
    }
    std::set<int> caps;
    std::set<int> failingCaps;
    std::set<std::string> entries;  // mount points the mount table holds
};

class Flavour : public FsAssistantDouble {
  public:
    Flavour(const std::string& name, std::set<int> caps)
        : FsAssistantDouble(name), type(name), caps(std::move(caps)) {}
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = caps.count(cap) > 0;
        return 0;
    }
    // Mount options naming a host volume follow its rename: "logdev=<old>" becomes "<new>".
    int replaceInOptions(const std::string& oldName, const std::string& newName,
                         const std::string& options, std::string& out, std::string&) override {
        out = options;
        for (size_t at = out.find(oldName); !oldName.empty() && at != std::string::npos;
             at = out.find(oldName, at + newName.size()))
            out.replace(at, oldName.size(), newName);
        return 0;
    }
    std::string type;
    std::set<int> caps;
};

class Mp : public dgtest::MpDouble {
  public:
    using dgtest::MpDouble::MpDouble;
    int hasCapability(MpAssistantCapability cap, bool& has, std::string&) override {
        has = caps.count(cap) > 0;
        return 0;
    }
    std::set<int> caps;
};

// The volume manager of dg_world, whose saved configuration allows a rename on import when it
// says so, and whose host volumes may share one namespace across disk groups.
class Vm : public dgtest::VmDouble {
  public:
    using dgtest::VmDouble::VmDouble;
    int configInfoHasCapability(const std::string& configInfo, VmConfigInfoCapability,
                                bool& has) override {
        has = configInfo.find("renamable") != std::string::npos;
        return 0;
    }
    int handleDgActivateIfReboot(bool, const std::string& dg, std::string&) override {
        calls.push_back("handleDgActivateIfReboot " + dg);
        return 0;
    }
    int getProperty(VmAssistantProperty, int&, std::string&) override {
        return CRBL_ERROR_NOT_FOUND;
    }
};

// A table as a read from the snapshot leaves it; tests add records through table().
class ReadToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    STOC_info& table() { return m_STOC; }
    void markRead(const char* version = "1.7") {
        m_stocRead = true;
        stocSetText(m_STOC.stoc_version, version);
    }
};

void setFs(STOC_fsinfo& fs, const char* type, const char* mntpt, const char* options,
           const char* cookie = nullptr, bool hasEntry = false, bool stanza = false) {
    stocSetText(fs.fs_type, type);
    stocSetText(fs.fs_mntpt, mntpt);
    stocSetText(fs.fs_mnt_options, options);
    stocSetText(fs.fs_cookie, cookie);
    fs.has_mnt_entry = hasEntry;
    fs.fs_mnt_entry_stanza = stanza;
}

STOC_luninfo* lun(const char* name) {
    auto* rec = new STOC_luninfo;
    stocSetText(rec->lun_name, name);
    stocSetText(rec->filer_name, "sys1");
    stocSetText(rec->filervol_name, "/vol/vol1");
    return rec;
}

// A file system on a LUN used directly; on its first partition when partition is set.
STOC_basedeviceinfo* addBaseDevice(STOC_info& t, const char* mntpt, bool partition,
                                   const char* cookie = "cookie-1") {
    auto* bd = new STOC_basedeviceinfo;
    if (mntpt != nullptr) {
        STOC_fsinfo* fs = nullptr;
        if (partition) {
            bd->partition_info = new STOC_partitioninfo;
            fs = &bd->partition_info->fs_info;
        } else {
            bd->fsinfo = fs = new STOC_fsinfo;
        }
        setFs(*fs, "ufs", mntpt, "rw,logging", cookie, true);
    }
    bd->lun_info = lun("lun_bd");
    stocAppend(t.basedevice_info, bd);
    return bd;
}

STOC_nfsinfo* addNfs(STOC_info& t, const char* dir, const char* mntpt, const char* type,
                     const char* options) {
    auto* nfs = new STOC_nfsinfo;
    stocSetText(nfs->filerdir_name, dir);
    nfs->fsinfo = new STOC_fsinfo;
    setFs(*nfs->fsinfo, type, mntpt, options, nullptr, true, true);
    stocAppend(t.nfs_info, nfs);
    return nfs;
}

STOC_dginfo* addDg(STOC_info& t, const char* name, const char* configInfo = "config of dg") {
    auto* dg = new STOC_dginfo;
    stocSetText(dg->vm_name, StorageInterface::Instance().GetVMType().c_str());
    stocSetText(dg->vm_version, "4.1");
    stocSetText(dg->dg_name, name);
    stocSetText(dg->dg_id, "");
    stocSetText(dg->dg_type, "dedicated");
    stocSetText(dg->dg_config_info, configInfo);
    stocAppend(t.dg_info, dg);
    return dg;
}

// A host volume "/dev/md/<dg>/dsk/<hv>", with a ufs file system when mntpt is given.
STOC_hvinfo* addHv(STOC_dginfo* dg, const char* hv, const char* mntpt = nullptr,
                   const char* options = "rw") {
    auto* rec = new STOC_hvinfo;
    stocSetText(rec->hv_name, (dgtest::longDg(dg->dg_name) + "/dsk/" + hv).c_str());
    if (mntpt != nullptr) setFs(rec->fs_info, "ufs", mntpt, options);
    stocAppend(dg->hv_info, rec);
    return rec;
}

FileSpecSet* fileSpecSet(const char* className, const char* src, const char* destfs = "",
                         const char* destlv = "", const char* destdg = "") {
    auto* set = new FileSpecSet;
    set->className = className;
    set->src = src;
    set->destfs = destfs;
    set->destlv = destlv;
    set->destdg = destdg;
    return set;
}

// Records made without a web-service job are plain heap objects.
void freeRecords(std::vector<KVSnapshotV11__ConnectedResource*>& records) {
    for (KVSnapshotV11__ConnectedResource* r : records) {
        if (KVCommonV11__StorageResourceMapping* m = r->StorageResourceMapping) {
            for (KVCommon__KVStorageResource* res : {m->SourceResource, m->DestinationResource}) {
                if (res != nullptr) free(res->ResourceName);
                delete res;
            }
            free(m->DestinationDiskGroupName);
            free(m->DestinationHostVolumeName);
            delete m->Shared;
            delete m;
        }
        delete r;
    }
    records.clear();
}

struct SetList {
    std::list<FileSpecSet*> sets;
    ~SetList() {
        for (FileSpecSet* s : sets) delete s;
    }
};

class PrepareTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        assttest::emptyRegistry<ClusterAssistant>();
        os = doubles.reg<OsAssistant, HostOs>();
        // The registry order of the product: nfs4, ufs, nfs.
        doubles.reg<FsAssistant, Flavour>("nfs4", std::set<int>{});
        ufs = doubles.reg<FsAssistant, Flavour>("ufs", std::set<int>{eFsSupportsId});
        nfs = doubles.reg<FsAssistant, Flavour>("nfs", std::set<int>{});
        vm = doubles.reg<VmAssistant, Vm>(StorageInterface::Instance().GetVMType());
        for (const char* name : {"solarismpxio", "solarisnull"})
            mps.push_back(doubles.reg<MpAssistant, Mp>(name));
    }
    void TearDown() override { finish(); }
    // Ends the case's command: its objects go, the doubles stay.
    void finish() {
        releaseHeld();
        toc.reset();
        if (snapshot != nullptr) Snapshot::release(snapshot);
        snapshot = nullptr;
        if (op) op->deinit();
        op.reset();
        SblDataBank::removeAll();
    }

    // The operation of the command and the table of its snapshot sys1:/vol/vol1:snap1.
    void start(int cmdType, command_info* info = nullptr) {
        op = std::make_unique<toctest::Command>(cmdType);
        op->setCaller(0, "root");
        op->setDeviceType(0);
        if (info != nullptr) {
            ASSERT_EQ(op->initCommand(info), 0);
        }
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", "", "snap1", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        toc = std::make_unique<ReadToc>(snapshot, "");
    }
    void mpCaps(std::set<int> caps) {
        for (Mp* mp : mps) mp->caps = caps;
    }

    std::vector<int> reportNumbers() {
        std::vector<int> numbers;
        for (const ErrorReport* r : op->getErrorReports()) numbers.push_back(r->getMessageNumber());
        return numbers;
    }
    FileSystem* fileSystem(const std::string& mntPoint) {
        SoftPointer sp("FileSystem", mntPoint, "");
        int status = 0;
        FileSystem* fs = FileSystem::acquire(op.get(), status, sp);
        if (fs != nullptr) held.push_back(fs);
        return fs;
    }
    void releaseHeld() {
        for (FileSystem* fs : held) FileSystem::release(fs);
        held.clear();
    }

    assttest::Doubles doubles;
    HostOs* os = nullptr;
    Flavour* ufs = nullptr;
    Flavour* nfs = nullptr;
    Vm* vm = nullptr;
    std::vector<Mp*> mps;
    std::unique_ptr<toctest::Command> op;
    Snapshot* snapshot = nullptr;
    std::unique_ptr<ReadToc> toc;
    std::vector<FileSystem*> held;
};

// ---- prepareFs ------------------------------------------------------------------------------

// Which mount point a connected file system gets: the recorded one when the user named none
// and it is free (nothing the check reported stays), a generated one when it is taken, the
// user's when given.
TEST_F(PrepareTest, FileSystemDestinationName) {
    struct Case {
        const char* destfs;
        bool recordedTaken;
        const char* expected;  // null: generated (neither recorded nor empty)
    };
    const Case cases[] = {
        {"", false, "/mnt/data"},
        {"", true, nullptr},
        {"/mnt/copy", true, "/mnt/copy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("destfs '") + c.destfs + "' taken " +
                     (c.recordedTaken ? "yes" : "no"));
        start(SNAP_CONNECT);
        addBaseDevice(toc->table(), "/mnt/data", true);
        toc->markRead();
        os->entries.clear();
        if (c.recordedTaken) os->entries.insert("/mnt/data");
        std::unique_ptr<FileSpecSet> set(fileSpecSet("FileSystem", "/mnt/data", c.destfs));
        FileSpecSet* setPtr = set.get();
        SoftPointer* out = nullptr;
        std::list<std::string> reserved;
        std::vector<KVSnapshotV11__ConnectedResource*> result;
        ASSERT_EQ(toc->prepareFs(setPtr, true, 0, false, out, reserved, result), 0);
        ASSERT_NE(out, nullptr);
        HeldSoftPointer outHeld(out);
        if (c.expected != nullptr) {
            EXPECT_EQ(out->getName(), c.expected);
        } else {
            EXPECT_NE(out->getName(), "/mnt/data");
            EXPECT_EQ(out->getName().rfind("/mnt/data", 0), 0u) << out->getName();
        }
        EXPECT_TRUE(reportNumbers().empty());
        EXPECT_TRUE(result.empty());  // a command-line connect gets no records
        FileSystem* fs = fileSystem(out->getName());
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->m_srcMntPoint, "/mnt/data");
        EXPECT_EQ(fs->getProtocol(), kFsProtocolLun);
        EXPECT_EQ(fs->m_fsType, "ufs");
        EXPECT_EQ(fs->m_mountOptions, "rw,logging");
        releaseHeld();
        finish();
    }
}

// The persistence and cookie rules of a file system on a LUN.
TEST_F(PrepareTest, FileSystemOnLunPersistenceAndCookie) {
    struct Case {
        const char* name;
        bool osCanWithoutPartition;
        bool persist;
        bool partition;
        bool mpUuid;
        const char* cookie;
        int status;
        int report;  // 0: none
        bool useCookie;
    };
    const Case cases[] = {
        {"nopersist needs no partition", false, false, false, false, "c1", 0, 0, false},
        {"persist without partition", false, true, false, false, "c1", 61, 1761, false},
        {"persist on a partition", false, true, true, false, "c1", 0, 0, false},
        {"host mounts persistently anyway", true, true, false, false, "c1", 0, 0, false},
        {"found by cookie", true, true, false, true, "c1", 0, 0, true},
        {"cookie needed but absent", true, true, false, true, nullptr, 30, 1762, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(SNAP_CONNECT);
        addBaseDevice(toc->table(), "/mnt/data", c.partition, c.cookie);
        toc->markRead();
        os->caps.clear();
        if (c.osCanWithoutPartition) os->caps.insert(eOsCanSupportPersistentMountWithoutPartition);
        mpCaps(c.mpUuid ? std::set<int>{eMpCanSupportPersistentMountWithUUId} : std::set<int>{});
        std::unique_ptr<FileSpecSet> set(fileSpecSet("FileSystem", "/mnt/data", "/mnt/new"));
        FileSpecSet* setPtr = set.get();
        SoftPointer* out = nullptr;
        std::list<std::string> reserved;
        std::vector<KVSnapshotV11__ConnectedResource*> result;
        EXPECT_EQ(toc->prepareFs(setPtr, false, 0, c.persist, out, reserved, result), c.status);
        HeldSoftPointer outHeld(out);
        if (c.status != 0) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(reportNumbers(), std::vector<int>{c.report});
        } else {
            ASSERT_NE(out, nullptr);
            FileSystem* fs = fileSystem("/mnt/new");
            ASSERT_NE(fs, nullptr);
            EXPECT_EQ(fs->m_useCookie, c.useCookie);
            EXPECT_EQ(fs->m_fsCookie, c.useCookie ? c.cookie : "");
            EXPECT_EQ(fs->m_persistent, c.persist);
            EXPECT_EQ(fs->m_hasMountEntry, c.persist);
            releaseHeld();
        }
        finish();
    }
}

// An NFS file system: protocol 1, no cookie, the type of the served NFS version; a web-service
// connect gets its connected-resource record.
TEST_F(PrepareTest, NfsFileSystemAndWebServiceRecord) {
    start(KVAPI_SNAPSHOT_CONNECT);
    addNfs(toc->table(), "sys1:/vol/vol1/qt1", "/mnt/nfs", "nfs4", "rw,hard");
    toc->markRead();
    mpCaps({eMpCanSupportPersistentMountWithUUId});
    std::unique_ptr<FileSpecSet> set(fileSpecSet("FileSystem", "/mnt/nfs", "/mnt/nfscopy"));
    FileSpecSet* setPtr = set.get();
    SoftPointer* out = nullptr;
    std::list<std::string> reserved;
    std::vector<KVSnapshotV11__ConnectedResource*> result;
    ASSERT_EQ(toc->prepareFs(setPtr, false, 0, true, out, reserved, result), 0);
    HeldSoftPointer outHeld(out);
    FileSystem* fs = fileSystem("/mnt/nfscopy");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->getProtocol(), kFsProtocolNfs);
    EXPECT_EQ(fs->m_fsType, "nfs");
    EXPECT_EQ(fs->m_mountOptions, "rw,hard,vers=4");
    EXPECT_FALSE(fs->m_useCookie);
    EXPECT_EQ(fs->m_fsCookie, "");
    releaseHeld();

    ASSERT_EQ(result.size(), 1u);
    ASSERT_NE(result[0]->StorageResourceMapping, nullptr);
    const KVCommonV11__StorageResourceMapping& mapping = *result[0]->StorageResourceMapping;
    ASSERT_NE(mapping.SourceResource, nullptr);
    ASSERT_NE(mapping.DestinationResource, nullptr);
    EXPECT_EQ(mapping.SourceResource->ResourceType, 6);
    EXPECT_STREQ(mapping.SourceResource->ResourceName, "/mnt/nfs");
    EXPECT_STREQ(mapping.DestinationResource->ResourceName, "/mnt/nfscopy");
    EXPECT_EQ(mapping.DestinationDiskGroupName, nullptr);
    EXPECT_EQ(mapping.DestinationHostVolumeName, nullptr);
    EXPECT_EQ(mapping.Shared, nullptr);
    freeRecords(result);
}

// What the snapshot does not hold, or the host cannot answer, ends the preparation with its
// report and nothing handed out.
TEST_F(PrepareTest, FileSystemRefusals) {
    struct Case {
        const char* name;
        const char* src;
        const char* type;
        int failingOsCap;  // -1: none
        int status;
        int report;
    };
    const Case cases[] = {
        {"not in the snapshot", "/mnt/other", "ufs", -1, kTocNotFound, 1757},
        {"type without assistant", "/mnt/data", "zfs", -1, CRBL_ERROR_NOT_FOUND, 1758},
        {"multi-line query fails", "/mnt/data", "ufs", eFsMountPointMultiLine,
         CRBL_ERROR_INTERNAL_ERROR, 8001},
        {"persistence query fails", "/mnt/data", "ufs",
         eOsCanSupportPersistentMountWithoutPartition, CRBL_ERROR_INTERNAL_ERROR, 1759},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(SNAP_CONNECT);
        STOC_basedeviceinfo* bd = addBaseDevice(toc->table(), "/mnt/data", true);
        stocSetText(bd->partition_info->fs_info.fs_type, c.type);
        toc->markRead();
        os->failingCaps.clear();
        if (c.failingOsCap >= 0) os->failingCaps.insert(c.failingOsCap);
        std::unique_ptr<FileSpecSet> set(fileSpecSet("FileSystem", c.src, "/mnt/new"));
        FileSpecSet* setPtr = set.get();
        SoftPointer* out = nullptr;
        std::list<std::string> reserved;
        std::vector<KVSnapshotV11__ConnectedResource*> result;
        EXPECT_EQ(toc->prepareFs(setPtr, false, 0, true, out, reserved, result), c.status);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(reportNumbers(), std::vector<int>{c.report});
        EXPECT_TRUE(result.empty());
        finish();
    }
}

// ---- tryPrepareDg ---------------------------------------------------------------------------

class DiskGroupPrepareTest : public PrepareTest {
  protected:
    void SetUp() override {
        PrepareTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Connecting part of a disk group is refused unless the command names it all.
        ASSERT_TRUE(toctest::configureWithCredentials({{"allow-partial-clone-connect", "off"}}));
    }
    // Disk group dg1 of the snapshot: host volume hv1 with /mnt/a (whose options name hv1),
    // hv2 with /mnt/b, hv3 without a file system.
    void snapshotWithDiskGroup(const char* configInfo = "config of dg1") {
        STOC_dginfo* dg = addDg(toc->table(), "dg1", configInfo);
        addHv(dg, "hv1", "/mnt/a", "rw,logdev=hv1");
        addHv(dg, "hv2", "/mnt/b");
        addHv(dg, "hv3");
        toc->markRead();
    }
    int prepare(SetList& sets, std::string& destDg, bool autoexpand, bool autorename,
                SoftPointer*& dgSp) {
        return toc->tryPrepareDg("dg1", destDg, sets.sets, autoexpand, autorename, 0, dgSp, false,
                                 true, false, reservedDgs, reservedHvs, reservedMps, resources);
    }
    static bool registered(const char* className, const std::string& name) {
        return SblDataBank::find(name.c_str(), className) != nullptr;
    }

    std::list<std::string> reservedDgs, reservedHvs, reservedMps;
    std::vector<KVSnapshotV11__ConnectedResource*> resources;
};

// A disk group connected under its own name: one host volume and file system per recorded
// one, the saved configuration on the group, renames recorded, each file system linked.
TEST_F(DiskGroupPrepareTest, BuildsTheRecordedObjects) {
    start(SNAP_CONNECT);
    snapshotWithDiskGroup();
    SetList sets;
    sets.sets.push_back(fileSpecSet("DiskGroup", "dg1"));
    std::string destDg;
    SoftPointer* dgSp = nullptr;
    ASSERT_EQ(prepare(sets, destDg, false, false, dgSp), 0);
    HeldSoftPointer dgHeld(dgSp);
    ASSERT_NE(dgSp, nullptr);
    EXPECT_EQ(destDg, "dg1");
    EXPECT_EQ(dgSp->getName(), dgtest::longDg("dg1"));
    EXPECT_EQ(reservedHvs, (std::list<std::string>{"hv1", "hv2", "hv3"}));
    EXPECT_TRUE(reportNumbers().empty());
    // The same name asks none of the rename questions.
    EXPECT_EQ(vm->count("configInfoHasCapability"), 0);

    int status = 0;
    DiskGroup* dg = DiskGroup::acquire(op.get(), status, *dgSp);
    ASSERT_NE(dg, nullptr);
    EXPECT_EQ(dg->m_dgConfigInfo, "config of dg1");
    EXPECT_EQ(dg->m_vmVersion, "4.1");
    EXPECT_EQ(dg->m_oldDgName, "dg1");
    EXPECT_FALSE(dg->m_renameNeeded);
    EXPECT_EQ(dg->m_oldHvNames, (std::list<std::string>{"hv1", "hv2", "hv3"}));
    EXPECT_EQ(dg->m_newHvNames, dg->m_oldHvNames);
    ASSERT_EQ(dg->m_hvolSoftPtrList.size(), 3u);
    std::vector<std::string> mounts;
    for (SoftPointer* hvSp : dg->m_hvolSoftPtrList) {
        HostVolume* hv = HostVolume::acquire(op.get(), status, *hvSp);
        ASSERT_NE(hv, nullptr);
        mounts.push_back(hv->m_fsSoftPtr != nullptr ? hv->m_fsSoftPtr->getName() : "-");
        HostVolume::release(hv);
    }
    EXPECT_EQ(mounts, (std::vector<std::string>{"/mnt/a", "/mnt/b", "-"}));
    DiskGroup::release(dg);
    FileSystem* fs = fileSystem("/mnt/a");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->m_fsType, "ufs");
    EXPECT_EQ(fs->m_mountOptions, "rw,logdev=hv1");
    EXPECT_TRUE(fs->m_persistent);
    EXPECT_TRUE(fs->m_hasMountEntry);  // single-line host: the persistence choice
    EXPECT_FALSE(fs->m_mustResetCookie);
    releaseHeld();
}

// The names the user gives: a host volume renamed through its own set carries the rename
// into the mount options of the file system on it; a web-service connect gets one record per
// named object.
TEST_F(DiskGroupPrepareTest, NamedDestinationsAndRecords) {
    start(KVAPI_SNAPSHOT_CONNECT);
    snapshotWithDiskGroup("config of dg1, renamable");
    SetList sets;
    sets.sets.push_back(fileSpecSet("DiskGroup", "dg1"));
    sets.sets.push_back(fileSpecSet("HostVolume", "dg1/hv1", "", "lv9"));
    sets.sets.push_back(fileSpecSet("FileSystem", "/mnt/b", "/mnt/b2"));
    std::string destDg = "dgcopy";
    SoftPointer* dgSp = nullptr;
    ASSERT_EQ(prepare(sets, destDg, false, false, dgSp), 0);
    HeldSoftPointer dgHeld(dgSp);
    EXPECT_EQ(dgSp->getName(), dgtest::longDg("dgcopy"));
    FileSystem* fs = fileSystem("/mnt/a");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->m_mountOptions, "rw,logdev=lv9");
    ASSERT_NE(fileSystem("/mnt/b2"), nullptr);
    releaseHeld();

    std::vector<std::string> records;
    for (KVSnapshotV11__ConnectedResource* r : resources) {
        const KVCommonV11__StorageResourceMapping* m = r->StorageResourceMapping;
        ASSERT_NE(m, nullptr);
        records.push_back(std::to_string(m->SourceResource->ResourceType) + " " +
                          m->SourceResource->ResourceName + " > " +
                          m->DestinationResource->ResourceName + " [" +
                          (m->DestinationDiskGroupName ? m->DestinationDiskGroupName : "") + "/" +
                          (m->DestinationHostVolumeName ? m->DestinationHostVolumeName : "") + "]");
    }
    EXPECT_EQ(records, (std::vector<std::string>{"4 dg1 > dgcopy [dgcopy/]",
                                                 "5 dg1/hv1 > dgcopy/lv9 [dgcopy/lv9]",
                                                 "6 /mnt/b > /mnt/b2 [dgcopy/hv2]"}));
    freeRecords(resources);
}

// Failures leave nothing behind: no disk group, host volume or file system stays registered,
// and the reserved names are as before.
TEST_F(DiskGroupPrepareTest, FailuresLeaveNothing) {
    struct Case {
        const char* name;
        const char* configInfo;                                 // null: not recorded
        std::vector<std::pair<const char*, const char*>> sets;  // class, src (destlv for "!")
        const char* destDg;
        bool autoexpand;
        int status;
        int report;
    };
    const Case cases[] = {
        {"a host volume not named",
         "config of dg1",
         {{"HostVolume", "dg1/hv1"}},
         "",
         false,
         206003,
         1435},
        {"no saved configuration", nullptr, {{"DiskGroup", "dg1"}}, "", false, 225030, 1450},
        {"rename not supported",
         "config of dg1",
         {{"DiskGroup", "dg1"}},
         "dgcopy",
         false,
         225827,
         1451},
        {"conflicting host-volume names",
         "config of dg1",
         {{"HostVolume", "dg1/hv1"}, {"FileSystem", "/mnt/a"}},
         "",
         true,
         225003,
         1613},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(SNAP_CONNECT);
        STOC_dginfo* dg = addDg(toc->table(), "dg1", c.configInfo);
        addHv(dg, "hv1", "/mnt/a");
        addHv(dg, "hv2", "/mnt/b");
        toc->markRead();
        SetList sets;
        for (const auto& [cls, src] : c.sets) {
            FileSpecSet* set = fileSpecSet(cls, src);
            if (std::string(cls) == "HostVolume") set->destlv = "lvA";
            if (std::string(cls) == "FileSystem") set->destlv = "lvB";
            sets.sets.push_back(set);
        }
        reservedDgs.clear();
        reservedMps.clear();
        reservedHvs = {"taken"};
        std::string destDg = c.destDg;
        SoftPointer* dgSp = nullptr;
        EXPECT_EQ(prepare(sets, destDg, c.autoexpand, false, dgSp), c.status);
        EXPECT_EQ(dgSp, nullptr);
        std::vector<int> numbers = reportNumbers();
        EXPECT_NE(std::find(numbers.begin(), numbers.end(), c.report), numbers.end());
        EXPECT_EQ(reservedHvs, std::list<std::string>{"taken"});
        EXPECT_FALSE(registered("DiskGroup", dgtest::longDg("dg1")));
        EXPECT_FALSE(registered("DiskGroup", dgtest::longDg("dgcopy")));
        for (const char* hv : {"hv1", "hv2", "lvA", "lvB"})
            EXPECT_FALSE(registered("HostVolume", dgtest::longDg("dg1") + "/dsk/" + hv)) << hv;
        for (const char* mp : {"/mnt/a", "/mnt/b"})
            EXPECT_FALSE(registered("FileSystem", mp)) << mp;
        finish();
    }
}

// A host that must discover its devices before the disk-group id can be checked: 267, with
// no object, report or reserved name left of the attempt, so the caller can rediscover and
// call again.
TEST_F(DiskGroupPrepareTest, DiscoveryFirstLeavesNoTrace) {
    start(SNAP_CONNECT);
    snapshotWithDiskGroup();
    stocSetText(toc->table().dg_info->dg_id, "id-1");
    vm->caps[eVmCanGetDgid] = true;
    vm->caps[eVmCanResetDgid] = false;
    op->reportError("earlier", "Test", 1, CRBL_COMMANDERROR_LEVEL, 43, "kept");
    SetList sets;
    sets.sets.push_back(fileSpecSet("DiskGroup", "dg1"));
    reservedDgs = {"dgX"};
    std::string destDg;
    SoftPointer* dgSp = nullptr;
    EXPECT_EQ(prepare(sets, destDg, false, true, dgSp), CRBL_ERROR_DISCOVERY_REQUIRED);
    EXPECT_EQ(dgSp, nullptr);
    EXPECT_EQ(reportNumbers(), std::vector<int>{43});
    EXPECT_EQ(reservedDgs, std::list<std::string>{"dgX"});
    EXPECT_TRUE(reservedHvs.empty());
    EXPECT_TRUE(reservedMps.empty());
    EXPECT_FALSE(registered("DiskGroup", dgtest::longDg("dg1")));
    EXPECT_FALSE(registered("FileSystem", "/mnt/a"));
}

// The missing-names refusal lists every host volume and file system the command left out;
// autorename retries with generated names and leaves no report of the first attempt.
TEST_F(DiskGroupPrepareTest, MissingNamesAndAutorename) {
    start(SNAP_CONNECT);
    snapshotWithDiskGroup("config of dg1, renamable");
    SetList sets;
    sets.sets.push_back(fileSpecSet("HostVolume", "dg1/hv1"));
    std::string destDg;
    SoftPointer* dgSp = nullptr;
    EXPECT_EQ(prepare(sets, destDg, false, false, dgSp), 206003);
    const ErrorReportList reports = op->getErrorReports();
    ASSERT_EQ(reports.size(), 1u);
    const std::string text = reports.front()->getMessage();
    EXPECT_NE(text.find("Host Volumes: dg1/hv2 dg1/hv3 \n"), std::string::npos) << text;
    EXPECT_NE(text.find("File Systems: /mnt/b \n"), std::string::npos) << text;
    EXPECT_NE(text.find("found in snapshot snap1"), std::string::npos) << text;
    op->clearErrorReports();

    // The recorded disk group name is taken on the host: the renaming attempt generates one.
    vm->groups["dg1"];
    destDg.clear();
    ASSERT_EQ(prepare(sets, destDg, false, true, dgSp), 0);
    HeldSoftPointer dgHeld(dgSp);
    EXPECT_NE(destDg, "dg1");
    EXPECT_FALSE(destDg.empty());
    EXPECT_TRUE(reportNumbers().empty());
}

// ---- prepareFileSpecsInStoc -----------------------------------------------------------------

// What the restore asks for gets the recorded properties; what it does not ask for, a raw
// LUN and a mount point spelt with a trailing "/" are left alone. The stanza flag follows the
// table's version; a successful preparation leaves the report list as it was.
TEST_F(PrepareTest, RestorePreparationOfNfsFileSystems) {
    struct Case {
        const char* version;
        bool multiLineHost;
        bool stanza;
    };
    const Case cases[] = {{"1.7", true, true}, {"1.7", false, true}, {"1.0", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.multiLineHost ? " multi-line" : ""));
        start(SNAP_RESTORE);
        addNfs(toc->table(), "sys1:/vol/vol1/qt1", "/mnt/nfs", "nfs", "rw");
        STOC_nfsinfo* second = addNfs(toc->table(), "sys1:/vol/vol1", "/mnt/other", "nfs", "ro");
        second->fsinfo->fs_mnt_entry_stanza = false;
        addBaseDevice(toc->table(), nullptr, false);  // a raw LUN
        addBaseDevice(toc->table(), "/mnt/lun", false);
        toc->markRead(c.version);
        // The first NFS entry records no stanza: only the version and host decide.
        toc->table().nfs_info->fsinfo->fs_mnt_entry_stanza = false;
        os->caps.clear();
        if (c.multiLineHost) os->caps.insert(eFsMountPointMultiLine);
        op->reportError("earlier", "Test", 0, CRBL_WARNING_LEVEL, 42, "kept");
        op->reportError("earlier", "Test", 1, CRBL_COMMANDERROR_LEVEL, 43, "kept");

        std::list<SoftPointer*> requested = {new SoftPointer("FileSystem", "/mnt/nfs", ""),
                                             new SoftPointer("FileSystem", "/mnt/lun/", "")};
        ASSERT_EQ(toc->prepareFileSpecsInStoc(requested), 0);
        SoftPointer::clearList(requested);
        EXPECT_EQ(reportNumbers(), std::vector<int>{43});

        FileSystem* fs = fileSystem("/mnt/nfs");
        ASSERT_NE(fs, nullptr);
        EXPECT_EQ(fs->m_fsType, "nfs");
        EXPECT_EQ(fs->m_mountOptions, "rw");
        EXPECT_TRUE(fs->m_persistent);
        const bool expectedStanza =
            c.multiLineHost && std::string(c.version) == "1.7" ? false : true;
        EXPECT_EQ(fs->m_hasMountEntry, expectedStanza);
        ASSERT_NE(fs->m_filerDirSoftPtr, nullptr);
        EXPECT_NE(fs->m_filerDirSoftPtr->getName().find("/vol/vol1/qt1"), std::string::npos);
        // Not requested, or requested under another spelling: untouched.
        for (const char* other : {"/mnt/other", "/mnt/lun"}) {
            FileSystem* untouched = fileSystem(other);
            ASSERT_NE(untouched, nullptr);
            EXPECT_EQ(untouched->m_fsType, "") << other;
        }
        releaseHeld();
        finish();
    }
}

// The refusals of a restore preparation: a table not read, a volume manager the host lacks,
// a host volume whose name another disk group already has in a common namespace. A disk group
// not requested is not touched at all.
TEST_F(PrepareTest, RestorePreparationRefusals) {
    start(SNAP_RESTORE);
    addDg(toc->table(), "dg1");
    std::list<SoftPointer*> requested;
    EXPECT_EQ(toc->prepareFileSpecsInStoc(requested), kTocNotRead);
    toc->markRead();

    // Not requested: no host volume is acquired, nothing is asked of the volume manager's
    // host volumes.
    addHv(toc->table().dg_info, "hv1", "/mnt/a");
    const int before = vm->count("hasCapability");
    EXPECT_EQ(toc->prepareFileSpecsInStoc(requested), 0);
    EXPECT_EQ(vm->count("hasCapability"), before);

    SoftPointer* dgSp = nullptr;
    ASSERT_EQ(DiskGroup::makeSoftPointer(op.get(), "", "dg1", dgSp), 0);
    requested.push_back(dgSp);

    // One namespace for all host volumes, and hv1 is recorded as belonging to dg0, which
    // exists: 862.
    vm->caps[eVmCanHaveCommonHostVolNamespace] = true;
    vm->groups["dg0"];
    stocSetText(toc->table().dg_info->hv_info->hv_name,
                (dgtest::longDg("dg0") + "/dsk/hv1").c_str());
    EXPECT_EQ(toc->prepareFileSpecsInStoc(requested), CRBL_ERROR_COMMON_HV_NAMESPACE_HAS_HV);

    // A volume manager the host does not have.
    stocSetText(toc->table().dg_info->vm_name, "othervm");
    SoftPointer::clearList(requested);
    ASSERT_EQ(DiskGroup::makeSoftPointer(op.get(), "", "dg1", dgSp), 0);
    requested.push_back(dgSp);
    EXPECT_NE(toc->prepareFileSpecsInStoc(requested), 0);
    SoftPointer::clearList(requested);

    // translateUpDgOfFileSystem of a file system recorded as NFS: nothing acquired.
    addNfs(toc->table(), "sys1:/vol/vol1", "/mnt/nfs", "nfs", "rw");
    FileSystem* fs = fileSystem("/mnt/nfs");
    ASSERT_NE(fs, nullptr);
    const int dgCalls = vm->count("getLongDiskGroupName");
    EXPECT_EQ(toc->translateUpDgOfFileSystem(fs), 0);
    EXPECT_EQ(vm->count("getLongDiskGroupName"), dgCalls);
    EXPECT_EQ(toc->translateUpDgOfFileSystem(nullptr), 0);
    releaseHeld();
}

}  // namespace
