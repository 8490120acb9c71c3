// Collection of a whole table from the host objects the snapshot's host entities
// translate to: the general information, the disk groups, the file systems directly on LUNs
// (base devices), the NFS file systems and the LUNs named directly. A collection that fails
// anywhere leaves an empty table, so a half-collected table is never written.
#include <time.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblglobals.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Fills m_STOC in one fixed run: general facts, disk groups, base devices, NFS file systems, raw
// LUNs; the first non-zero status ends the run and purges the table. The three passes over the
// file specs acquire the host entities anew and pick what concerns them: volume-managed ones go to
// the disk group pass, those with neither volume manager nor filer directory to the base device
// pass, those with a filer directory to the NFS pass. Top-level records are built under a
// unique_ptr and linked into the table once they are complete.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr const char* kClass = "SnapshotTOC";
// Recorded as stoc_version next to the product version, so the two can change independently.
constexpr const char* kStocVersion = "1.7";
// These codes carry layer and module along with the error. Other returns below hand out the bare
// CRBL_ERROR_ value, so a caller comparing codes meets both forms.
constexpr int kVolumeManagerError =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_VOLUME_MGR_ERROR);
constexpr int kTooMany = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_FOUND_TOO_MANY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
constexpr int kNothingToRecord =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_INVALID_ARGUMENTS);

// The host entity as acquired, given back when the scope ends; a miss without a status of its
// own is told as not found.
Held<FileSpec> acquireSpec(Operation* op, const SoftPointer& sp, int& status) {
    status = 0;
    Held<FileSpec> held(FileSpec::acquire(op, status, sp));
    // A null result thus comes with a non-zero status, which is what lets the collectors return
    // heldStatus as it is when nothing is held.
    if (!held && status == 0) status = CRBL_ERROR_NOT_FOUND;
    return held;
}

// The file system a host entity stands for: itself, or the one holding a host file (acquired,
// released with the scope).
struct HeldFileSystem {
    FileSystem* fs = nullptr;
    // True only for a file system acquired here. One that is the spec itself belongs to the
    // caller's hold and must not be released a second time.
    bool own = false;
    int status = 0;
    HeldFileSystem(Operation* op, FileSpec* spec) {
        if (auto* file = dynamic_cast<HostFile*>(spec)) {
            // A host file may not know its file system yet, so translate() runs first; a soft
            // pointer still missing after a successful translation counts as not found.
            if (file->m_fsSoftPtr == nullptr) {
                status = file->translate();
                if (status == 0 && file->m_fsSoftPtr == nullptr) status = CRBL_ERROR_NOT_FOUND;
                if (status != 0) return;
            }
            fs = FileSystem::acquire(op, status, *file->m_fsSoftPtr);
            if (fs == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
            own = fs != nullptr;
            return;
        }
        fs = dynamic_cast<FileSystem*>(spec);
        // A spec of neither kind is an internal error. On each path that leaves fs null, status is
        // non-zero, so callers can return it unchanged.
        if (fs == nullptr) status = CRBL_ERROR_INTERNAL_ERROR;
    }
    ~HeldFileSystem() {
        if (own) FileSystem::release(fs);
    }
    // A copy would carry the own flag along and release the same file system twice.
    HeldFileSystem(const HeldFileSystem&) = delete;
    HeldFileSystem& operator=(const HeldFileSystem&) = delete;
};

}  // namespace

// Runs the collectors in order. fileSpecs feeds three of them and rawLuns the last, while
// snapshotLuns goes to the general information alone, where it is compared with what the volumes
// hold.
int SnapshotTOC::collectSTOCInfo(const std::list<SoftPointer*>& fileSpecs,
                                 const std::list<SoftPointer*>& rawLuns,
                                 const std::list<SoftPointer*>& snapshotLuns) {
    // snapshotLuns plays no part in this test: LUNs in the snapshot without a file spec or raw LUN
    // to go with them are still refused.
    if (fileSpecs.empty() && rawLuns.empty()) {
        // Storage answers can leave a snapshot without anything of the host on it (its LUNs
        // gone between the look-ups); a table of nothing must not be written into it.
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::collectSTOCInfo: %s: no file spec and no raw lun\n",
                  collectSnapName());
        Operation* op = getOperation();
        if (op != nullptr)
            op->reportError(collectSnapName(), kClass, kNothingToRecord, CRBL_ADMINERROR_LEVEL, 0,
                            "Snapshot %s would hold no file system, disk group or LUN of this "
                            "host\n",
                            collectSnapName());
        return kNothingToRecord;
    }
    TOC_TRACE(
        CRBL_VERBOSE_LEVEL, "SnapshotTOC::collectSTOCInfo: %s: %d file spec(s), %d raw lun(s)\n",
        collectSnapName(), static_cast<int>(fileSpecs.size()), static_cast<int>(rawLuns.size()));
    // Each collection describes the host as it is now; nothing of an earlier one stays.
    purgeSTOCInfo();
    int status = collectGeneralInfo(snapshotLuns);
    // Each step runs only while status is still 0. Raw LUNs come last and join the same
    // basedevice_info list that the base device pass fills.
    if (status == 0) status = collectDiskGroupInfo(fileSpecs);
    if (status == 0) status = collectBaseDeviceInfo(fileSpecs);
    if (status == 0) status = collectNfsInfo(fileSpecs);
    if (status == 0) status = collectRawLunInfo(rawLuns);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapshotTOC::collectSTOCInfo: %s failed => %d\n",
                  collectSnapName(), status);
        purgeSTOCInfo();
        return status;
    }
    // Reached only when the five collectors have all returned 0.
    m_stocDataCollected = true;
    return 0;
}

// Fills the head fields of the table and finds the LUNs that share a volume with the given ones
// without being among them; these end up in inconsistent_luns.
int SnapshotTOC::collectGeneralInfo(std::list<SoftPointer*> luns) {
    Operation* op = getOperation();
    std::set<std::string> given;
    // Names are compared, not pointers, because the volume hands out soft pointers of its own for
    // the same LUNs.
    for (const SoftPointer* sp : luns) given.insert(sp->getName());

    std::set<std::string> volumesSeen;
    std::vector<std::string> inconsistent;
    for (SoftPointer* lunSp : luns) {
        int status = 0;
        Held<Viziz> lun(Viziz::acquire(op, status, *lunSp));
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        Held<FilerVolume> volume(lun->getFilerVolume());
        // The volume is held in its own right, so the LUN can be given back before the volume is
        // queried.
        lun.reset();
        if (!volume) return CRBL_ERROR_NOT_FOUND;
        const std::string volumeName = volume->getObjectName();
        // insert().second is true the first time a volume name turns up, so two LUNs on one volume
        // lead to a single listing of it.
        if (volumesSeen.insert(volumeName).second) {
            std::list<SoftPointer*> onVolume;  // the volume's own soft pointers
            status = volume->getVizizSoftPtrList(onVolume);
            if (status != 0) return status;
            // With a and b given and a volume that holds a, b, c and d, the names c and d are
            // noted.
            for (const SoftPointer* sp : onVolume)
                if (given.count(sp->getName()) == 0) inconsistent.push_back(sp->getName());
        }
    }
    std::sort(inconsistent.begin(), inconsistent.end());
    // unique drops only neighbouring equal names, hence the sort before it, which also makes the
    // text independent of the order of the volumes.
    inconsistent.erase(std::unique(inconsistent.begin(), inconsistent.end()), inconsistent.end());
    std::string inconsistentText;
    // A comma follows each name, the last one included: c and d give "c,d,". Whoever splits this
    // text meets an empty piece at its end. "NO" stands for an empty result.
    for (const std::string& name : inconsistent) inconsistentText += name + ",";
    if (inconsistentText.empty()) inconsistentText = "NO";

    OsAssistant* os = nullptr;
    {
        std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
        // Any count other than one leaves os null, and the check below then ends the collection.
        if (assistants.size() == 1) os = assistants.front();
    }
    std::string osName, osVersion, osRelease;
    if (os == nullptr || os->getOsInfo(osName, osVersion, osRelease) != 0)
        return collectNoMemory("SnapshotTOC::collectGeneralInfo: cannot get host OS information\n");

    // ctime_r writes text such as "Thu Jan  1 00:00:00 1970" followed by a newline, 26 bytes with
    // the terminator, so the buffer has room to spare. The newline is cut off to keep the field on
    // one line, and a failed conversion gives an empty date.
    char date[64] = {};
    const time_t now = time(nullptr);
    if (ctime_r(&now, date) == nullptr) date[0] = '\0';
    if (char* newline = strchr(date, '\n')) *newline = '\0';

    // Without a snapshot object the volume name is recorded as empty text and the collection goes
    // on.
    const std::string volumeName =
        m_snapshot != nullptr ? m_snapshot->getFilerVolumePrintedName() : "";
    STOC_info& info = m_STOC;
    // The chain stops at the first copy that fails and leaves the later fields untouched; the
    // failure return then makes collectSTOCInfo purge what was already filled in. Null globals are
    // replaced by empty text beforehand.
    const bool copied =
        stocSetText(info.product_version, g_productVersion ? g_productVersion : "") &&
        stocSetText(info.stoc_version, kStocVersion) &&
        stocSetText(info.host_name, g_localHostName ? g_localHostName : "") &&
        stocSetText(info.host_os_name, osName.c_str()) &&
        stocSetText(info.host_os_version, osVersion.c_str()) &&
        stocSetText(info.host_os_release, osRelease.c_str()) &&
        stocSetText(info.snap_name, collectSnapName()) &&
        stocSetText(info.snap_filervol_name, volumeName.c_str()) &&
        stocSetText(info.twinvol_type, "") && stocSetText(info.snap_date, date) &&
        stocSetText(info.inconsistent_luns, inconsistentText.c_str());
    if (!copied) return collectNoMemory("SnapshotTOC::collectGeneralInfo: NO_MEMORY\n");
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectGeneralInfo: %s on %s, inconsistent luns %s\n",
              info.snap_name, info.snap_filervol_name, info.inconsistent_luns);
    return 0;
}

// Maps the file specs to their disk groups and records a group once, however many of the specs lie
// on it. The record passes through many steps that can fail, and a failure at any of them drops it
// through the unique_ptr.
int SnapshotTOC::collectDiskGroupInfo(std::list<SoftPointer*> fileSpecs) {
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    for (SoftPointer* specSp : fileSpecs) {
        SoftPointer* dgSp = nullptr;
        // Owns the soft pointer that getDiskGroupSoftPtr hands out. It is declared outside the
        // inner block because dgSp is still needed after the file spec has been given back.
        HeldSoftPointer dgSpHolder;
        {
            int heldStatus = 0;
            Held<FileSpec> held = acquireSpec(op, *specSp, heldStatus);
            if (!held) return heldStatus;
            bool volMgr = false;
            int status = FileSpec::isVolMgr(held.get(), volMgr);
            if (status != 0) return status;
            // Entities outside the volume manager are left to the base device and NFS passes.
            if (!volMgr) continue;
            status = held.get()->getDiskGroupSoftPtr(dgSp);
            // Handed to the holder before status is examined, so that a pointer set by a failing
            // call is released as well.
            dgSpHolder.reset(dgSp);
            if (status != 0) return status;
            if (dgSp == nullptr) return CRBL_ERROR_NOT_FOUND;
        }
        int status = 0;
        DiskGroup* dg = DiskGroup::acquire(op, status, *dgSp);
        if (dg == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // From here on the disk group is released by the returns and by the continue below alike.
        Held<DiskGroup> heldDg(dg);

        const std::string dgName = dg->getDgName();
        // Two file systems on volumes of group dg1 lead here twice; the second time the name is
        // already in the table and the group is skipped. This relies on a finished record being
        // appended before the next file spec is taken up.
        if (dgNameInSTOC(dgName.c_str())) continue;

        std::unique_ptr<STOC_dginfo> record(new (std::nothrow) STOC_dginfo());
        if (!record)
            return collectNoMemory("SnapshotTOC::collectDiskGroupInfo: NO_MEMORY for dginfo\n");
        const std::string vmName = dg->getVmName();
        // The call returns no status, so an empty name is its sign of failure; the version below
        // is judged the same way.
        if (vmName.empty()) {
            op->reportError(snap, kClass, kVolumeManagerError, CRBL_COMMANDERROR_LEVEL, 1070,
                            "kelvane could not get volume manager name\n");
            return kVolumeManagerError;
        }
        const std::string vmVersion = dg->getVmVersion();
        if (vmVersion.empty()) return kVolumeManagerError;
        std::string dgId, dgType, configInfo;
        status = dg->getDgId(dgId);
        if (status != 0) {
            op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1358,
                            "Kelvane could not get ID for %s\n", dg->getObjectName());
            return status;
        }
        status = dg->getDgType(dgType);
        if (status != 0) {
            op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1975,
                            "Kelvane could not get shared or dedicated for %s\n",
                            dg->getObjectName());
            return status;
        }
        if (!stocSetText(record->vm_name, vmName.c_str()) ||
            !stocSetText(record->vm_version, vmVersion.c_str()) ||
            !stocSetText(record->dg_name, dgName.c_str()) ||
            !stocSetText(record->dg_id, dgId.c_str()) ||
            !stocSetText(record->dg_type, dgType.c_str()))
            return collectNoMemory("SnapshotTOC::collectDiskGroupInfo: NO_MEMORY\n");
        status = collectLunList(dg, record->lun_list);
        if (status != 0) return status;
        // The disk group is passed as a FileSpec here. This list gets a full record for each of
        // its meta devices, whereas lun_list above holds just the LUN paths as one text.
        status = getLunInfoList(dg, record->lun_info);
        if (status != 0) return status;
        status = dg->getDgConfigInfo(configInfo);
        if (status != 0) return status;
        if (!stocSetText(record->dg_config_info, configInfo.c_str()))
            return collectNoMemory("SnapshotTOC::collectDiskGroupInfo: NO_MEMORY\n");

        VmAssistant* vm = nullptr;
        status = op->getVmAssistant(vm);
        if (status != 0 || vm == nullptr) {
            if (status == 0) status = CRBL_ERROR_VOLUME_MGR_ERROR;
            op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1938,
                            "Failed to find Volume Manager");
            return status;
        }
        bool fabricates = false;
        std::string errorText;
        status = vm->hasCapability(eVmCanFabricateDg, fabricates, errorText);
        if (status != 0) {
            op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1939,
                            "Failure in trying to read Volume Manager's capability");
            return status;
        }
        // The backup text is asked for only where the volume manager can fabricate a disk group;
        // elsewhere dg_dgcfgbackup_info stays as the record was constructed.
        if (fabricates) {
            std::string backup;
            // errorText has already served the capability query, so it is emptied to keep old text
            // out of the report below.
            errorText.clear();
            status = vm->getDgcfgbackupInfo(dgName, backup, errorText);
            if (status != 0) {
                op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1940,
                                "Failed in trying to read metadata of Diskgroup %s : %s",
                                dgName.c_str(), errorText.c_str());
                return status;
            }
            if (!stocSetText(record->dg_dgcfgbackup_info, backup.c_str()))
                return collectNoMemory("SnapshotTOC::collectDiskGroupInfo: NO_MEMORY\n");
        }
        status = collectHostVolInfo(dg, record->hv_info);
        if (status != 0) return status;
        // Ownership moves from the unique_ptr to the table here, after the last step that can
        // fail.
        stocAppend(m_STOC.dg_info, record.release());
    }
    return 0;
}

// Records entities whose file system lies on a LUN with no volume manager in between. Each record
// has the LUN in lun_info and, depending on the partition count, the file system in either fsinfo
// or partition_info.
int SnapshotTOC::collectBaseDeviceInfo(std::list<SoftPointer*> fileSpecs) {
    Operation* op = getOperation();
    for (SoftPointer* specSp : fileSpecs) {
        int heldStatus = 0;
        Held<FileSpec> held = acquireSpec(op, *specSp, heldStatus);
        if (!held) return heldStatus;
        bool volMgr = false;
        int status = FileSpec::isVolMgr(held.get(), volMgr);
        if (status != 0) return status;
        if (volMgr) continue;
        std::list<SoftPointer*> dirs;
        status = held.get()->getFilerDirSoftPtrs(dirs);
        if (status != 0) return status;
        // A filer directory marks an entity that collectNfsInfo records.
        if (!dirs.empty()) continue;

        std::unique_ptr<STOC_basedeviceinfo> record(new (std::nothrow) STOC_basedeviceinfo());
        if (!record)
            return collectNoMemory("SnapshotTOC::collectBaseDeviceInfo: NO_MEMORY for bdinfo\n");
        std::list<SoftPointer*> devices;
        status = held.get()->getMetaDeviceSoftPtrs(devices);
        if (status != 0) return status;
        if (devices.empty()) {
            op->reportError(collectSnapName(), kClass, kNotFound, CRBL_ADMINERROR_LEVEL, 1274,
                            "Kelvane could not get list of luns\n");
            return kNotFound;
        }
        // Describes the first device of the list; further ones are not recorded.
        status = getLunInfo(*devices.front(), record->lun_info);
        if (status != 0) return status;

        // Declared after held and therefore destroyed before it. The order matters when the spec
        // itself is the file system, since fs.fs then points to the object that held keeps.
        HeldFileSystem fs(op, held.get());
        if (fs.fs == nullptr) return fs.status;
        std::list<SoftPointer*> physical;
        status = fs.fs->getPhysicalDeviceSoftPtrs(physical);
        if (status != 0) return status;
        if (physical.empty()) return kNotFound;
        // This copy serves twice: to read the partition count here, and again in getPartitionInfo,
        // which acquires the device anew after pd has been given back.
        const SoftPointer device(*physical.front());
        Held<PhysicalDevice> pd(PhysicalDevice::acquire(op, status, device));
        if (!pd) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const int partitions =
            testpoint_hitn(pd->getPartitionCount(), kClass, "numOfPartitions", __FILE__, __LINE__);
        pd.reset();

        // With 0 partitions the file system found through the spec is described directly. With 1,
        // getPartitionInfo finds the file system through the device instead. With 2 or more the
        // snapshot is refused and the record is dropped.
        if (partitions == 0) {
            record->fsinfo = new (std::nothrow) STOC_fsinfo();
            if (record->fsinfo == nullptr)
                return collectNoMemory(
                    "SnapshotTOC::collectBaseDeviceInfo: NO_MEMORY for fs_info\n");
            status = collectFileSystemInfo(fs.fs, *record->fsinfo);
            if (status != 0) return status;
        } else if (partitions == 1) {
            status = getPartitionInfo(device, record->partition_info);
            if (status != 0) return status;
        } else {
            op->reportError(collectSnapName(), kClass, kTooMany, CRBL_COMMANDERROR_LEVEL, 1734,
                            "snapshot %s -- cannot make snapshot for filespec with %d "
                            "partitions.\n",
                            collectSnapName(), partitions);
            return kTooMany;
        }
        stocAppend(m_STOC.basedevice_info, record.release());
    }
    return 0;
}

// Records file systems that come from a filer directory, together with that directory's name and
// its qtrees. The specs it passes over have no filer directory.
int SnapshotTOC::collectNfsInfo(std::list<SoftPointer*> fileSpecs) {
    Operation* op = getOperation();
    for (SoftPointer* specSp : fileSpecs) {
        int heldStatus = 0;
        Held<FileSpec> held = acquireSpec(op, *specSp, heldStatus);
        if (!held) return heldStatus;
        std::list<SoftPointer*> dirs;
        int status = held.get()->getFilerDirSoftPtrs(dirs);
        if (status != 0) return status;
        if (dirs.empty()) continue;
        // The code below works with the front directory alone and so relies on there being just
        // one.
        CRBL_ASSERT(dirs.size() == 1);

        std::string fullName;
        std::list<std::string> qtrees;
        {
            Held<FilerDirectory> dir(FilerDirectory::acquire(op, status, *dirs.front()));
            if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            // Filer "filer1" and path "/vol/vol1" give "filer1:/vol/vol1".
            fullName = dir->getFilerName() + ":" + dir->getPathName();
            status = getQtreeList(dir.get(), qtrees);
            // The name and the qtrees are plain strings by now, so the directory is given back
            // whether or not the listing worked.
            dir.reset();
            if (status != 0) return status;
        }

        HeldFileSystem fs(op, held.get());
        if (fs.fs == nullptr) return fs.status;
        std::unique_ptr<STOC_nfsinfo> record(new (std::nothrow) STOC_nfsinfo());
        if (!record) return collectNoMemory("SnapshotTOC::collectNfsInfo: NO_MEMORY for nfsinfo\n");
        for (const std::string& name : qtrees) {
            auto* qtree = new (std::nothrow) STOC_qtreeinfo();
            // The new qtree is a bare pointer until it is appended, so both failures end in the
            // delete, which does nothing on null.
            if (qtree == nullptr || !stocSetText(qtree->qtree_name, name.c_str())) {
                delete qtree;
                return collectNoMemory("SnapshotTOC::collectNfsInfo: NO_MEMORY for qtreeinfo\n");
            }
            stocAppend(record->qtree_info, qtree);
        }
        if (!stocSetText(record->filerdir_name, fullName.c_str()))
            return collectNoMemory("SnapshotTOC::collectNfsInfo: NO_MEMORY for filer-dir\n");
        record->fsinfo = new (std::nothrow) STOC_fsinfo();
        if (record->fsinfo == nullptr)
            return collectNoMemory("SnapshotTOC::collectNfsInfo: NO_MEMORY for fs_info\n");
        status = collectFileSystemInfo(fs.fs, *record->fsinfo);
        if (status != 0) return status;
        // Traced before the append, because release() leaves record null.
        TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectNfsInfo: %s on %s, %d qtree(s)\n",
                  record->fsinfo->fs_mntpt, record->filerdir_name, static_cast<int>(qtrees.size()));
        stocAppend(m_STOC.nfs_info, record.release());
    }
    return 0;
}

// At the root of a volume this gives the volume's full qtree list. Deeper down it gives just the
// qtree the path lies in, or nothing when the first component below the volume is not a qtree.
int SnapshotTOC::getQtreeList(FilerDirectory* directory, std::list<std::string>& qtrees) {
    qtrees.clear();
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    int status = 0;
    SoftPointer* volumeSp = directory->getFilerVolSoftPtr();
    // A missing volume pointer and a failed acquire meet in the same null check; the former leaves
    // status at 0, which is then turned into not found.
    Held<FilerVolume> volume(volumeSp != nullptr ? FilerVolume::acquire(op, status, *volumeSp)
                                                 : nullptr);
    if (!volume) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        op->reportError(snap, kClass, status, CRBL_COMMANDERROR_LEVEL, 2746,
                        "kelvane internal error\n");
        return status;
    }
    status = volume->getAllQtrees(qtrees, false);
    if (status != 0) {
        op->reportError(snap, kClass, status, CRBL_COMMANDERROR_LEVEL, 2747,
                        "Failed to get qtrees in storage system volume %s\n",
                        volume->getLongName().c_str());
        return status;
    }
    if (!directory->isVolumeRoot()) {
        std::string filerName, volPath, dirName, leafName;
        const std::string fullName = directory->getFilerName() + ":" + directory->getPathName();
        status = ParseNames::splitFilerPath(fullName, filerName, volPath, dirName, leafName);
        if (status != 0) {
            op->reportError(snap, kClass, status, CRBL_COMMANDERROR_LEVEL, 2748,
                            "kelvane internal error\n");
            qtrees.clear();
            return status;
        }
        std::string first;
        // With dirName empty the component sits in leafName, and "/q1" gives q1. Otherwise it is
        // the first part of dirName: in "/q1/sub" the next slash is at index 3, so substr(1, 2)
        // gives q1, while "/q1" has no further slash and is taken to its end.
        if (dirName.empty()) {
            first = !leafName.empty() && leafName[0] == '/' ? leafName.substr(1) : leafName;
        } else {
            const size_t end = dirName.find('/', 1);
            first = dirName.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        }
        // An empty component leaves the full list of the volume in place, as at the root.
        if (!first.empty()) {
            // Looked up before the list is emptied, since the answer decides whether the name goes
            // back in.
            const bool isQtree = std::find(qtrees.begin(), qtrees.end(), first) != qtrees.end();
            qtrees.clear();
            if (isQtree) qtrees.push_back(first);
        }
    }
    return 0;
}
