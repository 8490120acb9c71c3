// The collectors that turn single host objects into table records: a file system, the host
// volumes and LUN list of a disk group, the partition of a LUN used through one partition, and
// the LUNs a command names directly. Each stops at its first failure; what it built is either
// handed out whole or released, so the caller never links half a record.
#include <cinttypes>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/snapshot/LunOccupiedSizes.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Turns single host objects into table records. collectFileSystemInfo is the shared step beneath
// host volumes, partitions, whole-LUN and NFS file systems; getLunInfo and getRawLunInfo describe
// one LUN, the former through its host device, the latter from the storage side alone. The usual
// path is to acquire an object by its soft pointer, copy what is needed out of it and give it
// back, often before the next one is acquired. Pointer outputs are set to null on entry, and
// failures come back as a status.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
constexpr const char* kClass = "SnapshotTOC";

// Gives the one OS assistant, or null for any other count. The test after the assert keeps front()
// from being called on an empty list should the run go on past it.
OsAssistant* singleOsAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

// Whether the command asked for shared devices ("-devicetype shared").
bool sharedDevices(const Operation* op) {
    // Without an operation the answer is false, not an error.
    return op != nullptr && op->getDeviceType() == 1;
}

}  // namespace

// Common end of failed allocations: it traces the place, adds the out-of-memory report if there is
// an operation, and returns the layered code, so that a caller can return its result directly.
int SnapshotTOC::collectNoMemory(const char* trace) {
    TOC_TRACE(CRBL_FATALERROR_LEVEL, "%s", trace);
    if (Operation* op = getOperation()) op->addErrorReport(ErrorReport::createNoMemory());
    return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
}

const char* SnapshotTOC::collectSnapName() const {
    // The result is never null and can go straight into %s formats and error reports.
    return m_snapname != nullptr ? m_snapname : "???";
}

// Fills fsInfo step by step: type, mount point, mount options, facts about the mount entry, and
// last the cookie. The cookie depends on the steps before it, because the type selects the
// assistant that is asked about ids and the persistent flag decides which form of cookie is
// stored.
int SnapshotTOC::collectFileSystemInfo(FileSystem* fileSystem, STOC_fsinfo& fsInfo) {
    // Emptied first so that nothing of an earlier use shows through. This matters for fs_cookie,
    // which one of the successful returns leaves unset.
    fsInfo.clear();
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    const char* name = fileSystem->getObjectName();
    OsAssistant* os = singleOsAssistant();
    if (os == nullptr) return CRBL_ERROR_INTERNAL_ERROR;

    // From here on a failure leaves no half-filled record behind.
    auto fail = [&fsInfo](int status) {
        // These are the text fields this method sets; a further one has to be added here as well.
        // The status is passed through, so a failing step can return fail(status) in one
        // statement.
        stocFreeText(fsInfo.fs_type);
        stocFreeText(fsInfo.fs_mntpt);
        stocFreeText(fsInfo.fs_mnt_options);
        stocFreeText(fsInfo.fs_cookie);
        return status;
    };

    const std::string fsType = fileSystem->getFsType();
    // Nothing has been set in fsInfo at this point, so a plain return is enough.
    if (fsType.empty()) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::collectFileSystemInfo: getFSType: could not get file system type "
                  "of %s",
                  name);
        op->reportError(snap, kClass, kNotFound, CRBL_COMMANDERROR_LEVEL, 1275,
                        "could not get file system type of %s\n", name);
        return kNotFound;
    }
    if (!stocSetText(fsInfo.fs_type, fsType.c_str()))
        return fail(collectNoMemory("SnapshotTOC::collectFileSystemInfo: NO_MEMORY for fs_type\n"));
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectFileSystemInfo: fs_type = %s\n",
              fsInfo.fs_type);

    std::string canonical, errorText;
    // The mount point is recorded in the canonical form of the object's name. On failure the
    // report carries the assistant's own status, while the caller gets an internal error.
    int status = os->canonicalizePath(name, canonical, errorText);
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::collectFileSystemInfo: error getting absolute path for fs %s",
                  name);
        op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1884,
                        "Error getting absolute path for file system : canonicalizePath failed "
                        "%s: %s",
                        name, errorText.c_str());
        return fail(CRBL_ERROR_INTERNAL_ERROR);
    }
    if (!stocSetText(fsInfo.fs_mntpt, canonical.c_str()))
        return fail(
            collectNoMemory("SnapshotTOC::collectFileSystemInfo: NO_MEMORY for fs_mntpt\n"));

    const std::string& options = fileSystem->getMountOptions();
    // Missing mount options are worth a warning but no failure; the field is then recorded as
    // empty text.
    if (options.empty())
        TOC_TRACE(CRBL_WARNING_LEVEL,
                  "SnapshotTOC::collectFileSystemInfo: empty file system mount options for %s",
                  name);
    if (!stocSetText(fsInfo.fs_mnt_options, options.c_str()))
        return fail(
            collectNoMemory("SnapshotTOC::collectFileSystemInfo: NO_MEMORY for fs_mnt_options\n"));

    bool multiLine = false;
    errorText.clear();
    status = os->hasCapability(eFsMountPointMultiLine, multiLine, errorText);
    if (status != 0) {
        TOC_TRACE(
            CRBL_ADMINERROR_LEVEL,
            "SnapshotTOC::collectFileSystemInfo osAssistant->hasCapability failed: %s => %d\n",
            errorText.c_str(), status);
        op->reportError(kClass, "???", status, CRBL_ADMINERROR_LEVEL, 8003,
                        "Unable to get this particular OS has MultiLine mount entry\n");
        return status;
    }
    // The flag becomes true when the query returns 0. Where the OS has no multi-line mount entries
    // the query is skipped and the flag keeps the value that clear() gave it.
    if (multiLine)
        fsInfo.fs_mnt_entry_stanza = fileSystem->getPersistentMountStatusFromMountEntry() == 0;
    // Further down this decides whether the cookie is stored as it is or combined with the device
    // of the mount entry.
    fsInfo.has_mnt_entry = fileSystem->m_persistent;

    FsAssistant* fsAssistant = nullptr;
    status = FileSystem::findFsAssistant(fsType, fsAssistant);
    if (status != 0 || fsAssistant == nullptr) {
        // A missing assistant with status 0 is turned into not found, so the code below can use
        // the pointer without a further check.
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1755,
                        "File system type %s not supported\n", fsType.c_str());
        return fail(status);
    }
    bool supportsId = false;
    errorText.clear();
    status = fsAssistant->hasCapability(eFsSupportsId, supportsId, errorText);
    if (status != 0) {
        op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1756,
                        "Internal error in Fs::hasCapability: %s\n", errorText.c_str());
        return fail(status);
    }

    bool onHostVolume = false;
    status = fileSystem->isVolMgr(onHostVolume);
    if (status != 0) return fail(status);

    const bool nfs = fileSystem->getProtocol() == 1;
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectFileSystemInfo: FS on lun: %s.",
              nfs ? "false" : "true");
    // Stays false for NFS, where the multipath assistant is not asked; that alone leads an NFS
    // file system to the empty cookie.
    bool persistentById = false;
    if (!nfs) {
        MpAssistant* mp = nullptr;
        status = op->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        if (status != 0) return fail(status);
        if (mp == nullptr) return fail(CRBL_ERROR_INTERNAL_ERROR);
        errorText.clear();
        status = mp->hasCapability(eMpCanSupportPersistentMountWithUUId, persistentById, errorText);
        if (status != 0) {
            TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapshotTOC::collectFileSystemInfo: MpAssistant->hasCapability failed : %s "
                      "=> %d\n",
                      errorText.c_str(), status);
            return fail(status);
        }
    }

    // A cookie is wanted when the file system is not on a host volume, its type supports ids, and
    // the multipath assistant supports persistent mounts by UUID. If one of these does not hold,
    // the field is set to empty text in the last branch.
    if (!onHostVolume && supportsId && persistentById) {
        const std::string& cookie = fileSystem->m_fsCookie;
        // Once the conditions above hold a cookie is required, so a file system without one is a
        // failure and not an empty field.
        if (cookie.empty()) {
            TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "SnapshotTOC::collectFileSystemInfo: could not get partition information %s.",
                      name);
            op->reportError(snap, kClass, kNotFound, CRBL_COMMANDERROR_LEVEL, 1736,
                            "Could not get file system cookie for %s.", name);
            return fail(kNotFound);
        }
        // Without a persistent mount entry there is no device to combine with, and the file
        // system's own cookie is stored unchanged.
        if (!fsInfo.has_mnt_entry) {
            if (!stocSetText(fsInfo.fs_cookie, cookie.c_str()))
                return fail(collectNoMemory(
                    "SnapshotTOC::collectFileSystemInfo: NO_MEMORY for fs_cookie\n"));
        } else {
            std::string device;
            bool found = false;
            errorText.clear();
            // The entry is looked up by the object's own name, not by the canonical path recorded
            // above, and the assistant is told whether the command asked for shared devices.
            status = os->getFileSystemMountEntryDevice(name, sharedDevices(op), device, found,
                                                       errorText);
            if (status != 0 || !found) {
                // A persistent file system whose entry is not found is recorded without a
                // cookie: connect then refuses it, and a restore takes the cookie as empty.
                TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                          "SnapshotTOC::collectFileSystemInfo: getFileSystemMountEntryDevice "
                          "failed => %d when FileSystem object says it is persistent\n",
                          status);
                op->reportError(snap, kClass, status, CRBL_ADMINERROR_LEVEL, 1831,
                                "Unable to read mount entry for file system %s: %s\n", name,
                                errorText.c_str());
                // An error status fails the whole record. A look-up that returns 0 but finds no
                // entry is reported and still ends in success, with the other fields kept and
                // fs_cookie unset.
                return status != 0 ? fail(status) : 0;
            }
            TOC_TRACE(CRBL_VERBOSE_LEVEL,
                      "SnapshotTOC::collectFileSystemInfo: making FS cookie from fs cookie %s and "
                      "mount entry device %s\n",
                      cookie.c_str(), device.c_str());
            std::string combined;
            // The stored text is built from the file system's cookie and the device named in the
            // mount entry, so it differs from the plain cookie stored for a file system without an
            // entry.
            status = fileSystem->makeCombinedFileSystemCookie(device, combined);
            if (status != 0) {
                TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                          "SnapshotTOC::collectFileSystemInfo: makeFileSystemCookie failed => %d\n",
                          status);
                op->reportError(snap, "Snapshot", status, CRBL_ADMINERROR_LEVEL, 1833,
                                "Unable to generate file system cookie for file system "
                                "%s\nPossible Causes:\n    1) Block device's UUID is invalid or "
                                "empty.\n    2) Block device's LABEL name is invalid\n",
                                name);
                return fail(status);
            }
            TOC_TRACE(CRBL_VERBOSE_LEVEL,
                      "SnapshotTOC::collectFileSystemInfo: FS cookie for TOC: %s formed from FS "
                      "cookie %s and mountEntryDevice %s\n",
                      combined.c_str(), cookie.c_str(), device.c_str());
            if (!stocSetText(fsInfo.fs_cookie, combined.c_str()))
                return fail(collectNoMemory(
                    "SnapshotTOC::collectFileSystemInfo: NO_MEMORY for fs_cookie\n"));
        }
    } else if (!stocSetText(fsInfo.fs_cookie, "")) {
        return fail(
            collectNoMemory("SnapshotTOC::collectFileSystemInfo: NO_MEMORY for fs_cookie\n"));
    }
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectFileSystemInfo: fs_cookie = %s\n",
              fsInfo.fs_cookie);
    return 0;
}

// Builds a list with one record for each host volume of the group. A volume without a file system
// is recorded by its name alone, and a group without host volumes gives a null list and status 0.
int SnapshotTOC::collectHostVolInfo(DiskGroup* diskGroup, STOC_hvinfo*& hvInfo) {
    hvInfo = nullptr;
    Operation* op = getOperation();
    std::list<SoftPointer*> hostVolumes;
    int status = diskGroup->getHostVolumeSoftPtrs(hostVolumes);
    if (status != 0) return status;
    for (SoftPointer* hvSp : hostVolumes) {
        Held<HostVolume> hv(HostVolume::acquire(op, status, *hvSp));
        if (!hv) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string hvName = hv->getShortName();
        Held<FileSystem> fs;
        SoftPointer* fsSp = nullptr;
        // A failed query leaves the host volume without a file system; its status is kept as
        // the result of the last query made.
        status = hv->getFileSystem(fsSp);
        // A null soft pointer with status 0 means there is no file system on this volume, which is
        // no error; one that is named but cannot be acquired ends the collection.
        if (status == 0 && fsSp != nullptr) {
            fs.reset(FileSystem::acquire(op, status, *fsSp));
            if (!fs) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        // The name has been copied and the file system has a hold of its own, so the volume can go
        // back before the file system is described.
        hv.reset();

        std::unique_ptr<STOC_hvinfo> record(new (std::nothrow) STOC_hvinfo());
        if (!record)
            return collectNoMemory("SnapshotTOC::collectHostVolInfo: NO_MEMORY for hvinfo\n");
        if (!stocSetText(record->hv_name, hvName.c_str()))
            return collectNoMemory("SnapshotTOC::collectHostVolInfo: NO_MEMORY for hv_name\n");
        TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectHostVolInfo: hv_name = %s\n",
                  record->hv_name);
        if (fs) {
            // rc is kept apart from status, which still has to carry the result of the file system
            // query to the end of the method.
            int rc = collectFileSystemInfo(fs.get(), record->fs_info);
            if (rc != 0) return rc;
        }
        stocAppend(hvInfo, record.release());
    }
    return status;
}

// Joins the paths of the group's LUNs into one text such as "/vol/vol1/lun0,/vol/vol1/lun1".
// Without meta devices lunList stays null and the status is 0.
int SnapshotTOC::collectLunList(DiskGroup* diskGroup, char*& lunList) {
    lunList = nullptr;
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    std::list<SoftPointer*> devices;
    int status = diskGroup->getMetaDeviceSoftPtrs(devices);
    if (status != 0) return status;
    std::string text;
    for (SoftPointer* mdSp : devices) {
        Held<MetaDevice> md(MetaDevice::acquire(op, status, *mdSp));
        if (!md) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        SoftPointer* lunSp = md->getVizizSoftPtr();
        // A device with no LUN behind it fails the whole list instead of leaving a gap in it.
        if (lunSp == nullptr) {
            TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapshotTOC::collectLunList: cannot get Viziz from MetaDevice\n");
            op->reportError(snap, kClass, kNotFound, CRBL_ADMINERROR_LEVEL, 1071,
                            "Kelvane could not get list of luns\n");
            return kNotFound;
        }
        // Copied while md is still held: the pointer comes from the meta device, which is given
        // back before the LUN is acquired.
        SoftPointer lunCopy(*lunSp);
        md.reset();
        Held<Viziz> lun(Viziz::acquire(op, status, lunCopy));
        if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string longName = lun->getObjectName();
        lun.reset();
        // In "filer1:/vol/vol1/lun0" the first colon is at index 6, so the path starts at 7 and
        // reads "/vol/vol1/lun0". A name without a colon, or with nothing after it, gives an empty
        // path and is refused below.
        const size_t colon = longName.find(':');
        const std::string path = colon == std::string::npos ? "" : longName.substr(colon + 1);
        if (path.empty()) {
            TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapshotTOC::collectLunList: cannot get Viziz name\n");
            op->reportError(snap, kClass, kNotFound, CRBL_ADMINERROR_LEVEL, 1072,
                            "Kelvane could not get list of luns\n");
            return kNotFound;
        }
        // The comma goes in front of each path but the first, so this text does not end in one,
        // unlike the inconsistent_luns text.
        if (!text.empty()) text += ",";
        text += path;
    }
    if (!devices.empty() && !stocSetText(lunList, text.c_str()))
        return collectNoMemory("SnapshotTOC::collectLunList: NO_MEMORY for lun list\n");
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectLunList: lun_list = %s\n",
              lunList != nullptr ? lunList : "");
    return 0;
}

// Used when a device has exactly one partition. The file system is found from the device itself,
// and partitionInfo is set only after the file system has been described completely.
int SnapshotTOC::getPartitionInfo(const SoftPointer& physicalDevice,
                                  STOC_partitioninfo*& partitionInfo) {
    partitionInfo = nullptr;
    Operation* op = getOperation();
    int status = 0;
    Held<PhysicalDevice> pd(PhysicalDevice::acquire(op, status, physicalDevice));
    if (!pd) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    const SoftPointer* fsSp = nullptr;
    status = pd->getFileSystem(fsSp);
    // A failed query and a device without a file system are both told as not found; the status of
    // the query itself is not passed on.
    if (status != 0 || fsSp == nullptr) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::getPartitionInfo: cannot get fs from PhysicalDevice\n");
        op->reportError(collectSnapName(), kClass, kNotFound, CRBL_ADMINERROR_LEVEL, 1735,
                        "Kelvane could not get partition information\n");
        return kNotFound;
    }
    // A copy, so that the acquire and the trace below do not depend on a pointer handed out by the
    // device.
    const SoftPointer fsCopy(*fsSp);
    Held<FileSystem> fs(FileSystem::acquire(op, status, fsCopy));
    if (!fs) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::getPartitionInfo: %s fail to acquire %s FileSystem: => %d\n",
                  collectSnapName(), fsCopy.getName().c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    std::unique_ptr<STOC_partitioninfo> record(new (std::nothrow) STOC_partitioninfo());
    if (!record) {
        status = collectNoMemory("SnapshotTOC::getPartitionInfo: NO_MEMORY for partition_info\n");
    } else {
        status = collectFileSystemInfo(fs.get(), record->fs_info);
        // On failure the record stays with the unique_ptr and the output remains null.
        if (status == 0) partitionInfo = record.release();
    }
    pd.reset();
    return status;
}

// Describes a LUN from the storage side alone. No meta device is involved, so path_list and mptype
// are recorded as empty text where getLunInfo fills them in. lunInfo is set at the very end, and
// an earlier return drops the record.
int SnapshotTOC::getRawLunInfo(const SoftPointer& lunSp, STOC_luninfo*& lunInfo) {
    lunInfo = nullptr;
    Operation* op = getOperation();
    std::unique_ptr<STOC_luninfo> record(new (std::nothrow) STOC_luninfo());
    if (!record) return collectNoMemory("SnapshotTOC::getRawLunInfo: NO_MEMORY for luninfo\n");
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(op, status, lunSp));
    if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;

    // copied gathers the outcome of the text copies and is judged once, near the end. After a
    // failed copy the later ones are skipped, so fields of the record may be null in between.
    bool copied = stocSetText(record->path_list, "") &&
                  stocSetText(record->lun_name, lun->getShortName().c_str()) &&
                  stocSetText(record->lun_serial_number, lun->getSerialNumber().c_str()) &&
                  stocSetText(record->mptype, "");
    Held<FilerVolume> volume(lun->getFilerVolume());
    CRBL_ASSERT(volume.get() != NULL);
    if (!volume) return CRBL_ERROR_INTERNAL_ERROR;
    copied = copied && stocSetText(record->filervol_name, volume->getShortName().c_str()) &&
             stocSetText(record->filer_name, volume->getFilerName().c_str());
    volume.reset();

    SoftPointer* filerSp = lun->getFilerSoftPtr();
    // A LUN without a filer pointer leaves status at 0, and the check below turns that into not
    // found.
    Held<Filer> filer(filerSp != nullptr ? Filer::acquire(op, status, *filerSp) : nullptr);
    if (!filer) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::collectLunInfo: Failed to failed to acquire filer%s\n",
                  record->filer_name != nullptr ? record->filer_name : "");
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // The null checks are needed because copied has not been judged yet. Volume "vol1" and LUN
    // "lun0" give "vol1/lun0", the path under which the occupied size is asked for.
    const std::string lunPath = std::string(record->filervol_name ? record->filervol_name : "") +
                                "/" + (record->lun_name ? record->lun_name : "");
    uint64_t occupied = 0;
    status = LunOccupiedSizes::get(filer.get(), lunPath, occupied);
    filer.reset();
    if (status != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::collectLunInfo: Failed to failed to get lun size for lun %s\n",
                  lunPath.c_str());
        return status;
    }
    char size[32];
    // The size is kept as decimal text, so 4096 becomes "4096". A signed 64-bit number takes at
    // most 20 characters, which leaves room for the terminator.
    snprintf(size, sizeof size, "%lld", static_cast<long long>(occupied));
    copied = copied && stocSetText(record->data_size, size);
    lun.reset();
    if (!copied)
        return collectNoMemory("SnapshotTOC::getRawLunInfo: NO_MEMORY for lun_info field\n");
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::getRawLunInfo: %s %s %s %s %s %s\n", record->lun_name,
              record->lun_serial_number, record->filervol_name, record->filer_name, record->mptype,
              record->data_size);
    lunInfo = record.release();
    return 0;
}

// Adds a base device record for each LUN that has a given name. Only lun_info is filled here;
// neither fsinfo nor partition_info is set, in contrast to the records of collectBaseDeviceInfo.
int SnapshotTOC::collectRawLunInfo(const std::list<SoftPointer*>& luns) {
    Operation* op = getOperation();
    for (SoftPointer* lunSp : luns) {
        int status = 0;
        Viziz* lun = Viziz::acquire(op, status, *lunSp);
        if (lun == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // Copied before the release, since the string belongs to the LUN object.
        const std::string rawName = lun->m_givenName;
        Viziz::release(lun);
        // A LUN without a given name is passed over and is no error, so a list of nothing but such
        // LUNs succeeds and adds no record.
        if (rawName.empty()) {
            TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::collectRawLunInfo: skip non raw lun %s\n",
                      lunSp->getName().c_str());
            continue;
        }
        TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::collectRawLunInfo: process raw lun %s\n",
                  rawName.c_str());
        std::unique_ptr<STOC_basedeviceinfo> record(new (std::nothrow) STOC_basedeviceinfo());
        if (!record)
            return collectNoMemory("SnapshotTOC::collectRawLunInfo: NO_MEMORY for bdinfo\n");
        // Acquires the LUN again from the same soft pointer; the first hold served just to read
        // the name.
        status = getRawLunInfo(*lunSp, record->lun_info);
        if (status != 0) return status;
        stocAppend(m_STOC.basedevice_info, record.release());
    }
    return 0;
}

// Describes the LUN behind a meta device. Paths and device configuration come from the meta
// device, name, serial number, volume and filer from the LUN, and the size from the filer. The
// caller receives the record only if all of them could be read.
int SnapshotTOC::getLunInfo(const SoftPointer& metaDevice, STOC_luninfo*& lunInfo) {
    lunInfo = nullptr;
    Operation* op = getOperation();
    const char* snap = collectSnapName();
    int status = 0;
    Held<MetaDevice> md(MetaDevice::acquire(op, status, metaDevice));
    if (!md) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    if (md->getVizizSoftPtr() == nullptr) {
        op->reportError(snap, kClass, kNotFound, CRBL_ADMINERROR_LEVEL, 1274,
                        "Kelvane could not get list of luns\n");
        return kNotFound;
    }
    // Copied because the meta device is given back before the LUN is acquired, and the path
    // failure below still needs the name.
    const SoftPointer lunSp(*md->getVizizSoftPtr());
    std::string deviceConfig;
    status = md->getDeviceConfig(deviceConfig);
    if (status != 0) return status;
    std::unique_ptr<STOC_luninfo> record(new (std::nothrow) STOC_luninfo());
    if (!record) return collectNoMemory("SnapshotTOC::getLunInfo: NO_MEMORY for luninfo\n");
    std::list<std::string> paths;
    status = md->getAllPaths(paths);
    // Given back before the status is examined; configuration and paths have been copied out by
    // now.
    md.reset();
    if (status != 0) {
        // Whatever status getAllPaths gave, both the report and the caller get not found.
        op->reportError(snap, kClass, kNotFound, CRBL_ADMINERROR_LEVEL, 1193,
                        "Kelvane could not get device paths for lun %s\n", lunSp.getName().c_str());
        return kNotFound;
    }
    std::string pathList;
    // Two paths become "path1,path2". A device that lists no paths gives empty text and is not
    // refused.
    for (const std::string& path : paths) {
        if (!pathList.empty()) pathList += ",";
        pathList += path;
    }

    Held<Viziz> lun(Viziz::acquire(op, status, lunSp));
    if (!lun) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    MpAssistant* mp = nullptr;
    // The assistant is needed here for its name alone, which is recorded as mptype.
    status = op->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0 || mp == nullptr) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
    Held<FilerVolume> volume(lun->getFilerVolume());
    if (!volume) return CRBL_ERROR_INTERNAL_ERROR;
    // device_config is set here and not in getRawLunInfo, which has no device to ask. As there,
    // the outcome is judged only after the size has been read.
    bool copied = stocSetText(record->path_list, pathList.c_str()) &&
                  stocSetText(record->lun_name, lun->getShortName().c_str()) &&
                  stocSetText(record->lun_serial_number, lun->getSerialNumber().c_str()) &&
                  stocSetText(record->device_config, deviceConfig.c_str()) &&
                  stocSetText(record->mptype, mp->getName().c_str()) &&
                  stocSetText(record->filervol_name, volume->getShortName().c_str()) &&
                  stocSetText(record->filer_name, volume->getFilerName().c_str());
    volume.reset();

    SoftPointer* filerSp = lun->getFilerSoftPtr();
    Held<Filer> filer(filerSp != nullptr ? Filer::acquire(op, status, *filerSp) : nullptr);
    // Has to wait until the filer is acquired, because filerSp was handed out by the LUN.
    lun.reset();
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    // Either name may still be null if a copy failed above, so empty text stands in for it until
    // copied is judged.
    const std::string lunPath = std::string(record->filervol_name ? record->filervol_name : "") +
                                "/" + (record->lun_name ? record->lun_name : "");
    uint64_t occupied = 0;
    status = LunOccupiedSizes::get(filer.get(), lunPath, occupied);
    filer.reset();
    if (status != 0) return status;
    char size[32];
    snprintf(size, sizeof size, "%lld", static_cast<long long>(occupied));
    copied = copied && stocSetText(record->data_size, size);
    // Judged after the filer and size queries, so if one of those fails as well, its status is the
    // one returned.
    if (!copied) return collectNoMemory("SnapshotTOC::getLunInfo: NO_MEMORY for lun_info field\n");
    lunInfo = record.release();
    return 0;
}

// Gives one record for each meta device of a file spec; the disk group pass calls it with a disk
// group. A spec without meta devices gives a null list and status 0.
int SnapshotTOC::getLunInfoList(FileSpec* fileSpec, STOC_luninfo*& lunInfo) {
    lunInfo = nullptr;
    std::list<SoftPointer*> devices;
    int status = fileSpec->getMetaDeviceSoftPtrs(devices);
    if (status != 0) return status;
    for (SoftPointer* md : devices) {
        STOC_luninfo* record = nullptr;
        status = getLunInfo(*md, record);
        if (status != 0) {
            // getLunInfo leaves record null when it fails, so the records linked so far are all
            // there is to free.
            stocFreeList(lunInfo);
            return status;
        }
        // Linked at once, so that a failure on a later device finds this record in the list and
        // frees it too.
        stocAppend(lunInfo, record);
    }
    return 0;
}
