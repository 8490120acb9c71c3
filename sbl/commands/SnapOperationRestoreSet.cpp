// Snap restore: the set of snapshots one restore works on (the named one and those of the same
// name on the other volumes its host entities span), the comparison of the LUNs in use with the
// LUNs the snapshots recorded, and the management-server access checks of the restore.
#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Builds the list of snapshots a restore acts on, then settles whether the LUNs in use match the
// recorded ones and whether the user may restore them. Snapshots enter the caller's list as
// acquired objects that the owner of the list must release. The comparison walks that list and
// hands back storage-file soft pointers of the kind the access check takes. Failures come back as
// a status, and differing LUNs stop the restore unless -force is given and the question is
// answered or switched off.
#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr int kLunMismatch = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_FOUND_TOO_MANY);
constexpr const char* kRestoreCapability = "KV.SnapShot.Restore";
constexpr const char* kWriteCapability = "KV.Storage.Write";
constexpr int kTypeVolume = 3;
constexpr int kTypeQtree = 4;
constexpr int kTypeLun = 5;

// Either the command's own switch or the global one is enough; a null record leaves the decision
// to the global one.
bool noPromptInEffect(const command_info* info) {
    return (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
}

// The volume name in "<system>:/vol/<volume>" ("" when the name has another form).
std::string volumePart(const std::string& filerVolumeName) {
    std::string system, rest;
    if (ParseNames::splitFilerVolume(filerVolumeName, system, rest) != 0) return "";
    return rest;
}

}  // namespace

// Appends the snapshot only once it has been acquired and found to exist, so on failure the list
// is as it was. On success the list holds an acquired object that must be released.
int SnapOperation::addSnapshotByName(std::list<Snapshot*>& snapshots,
                                     const std::string& snapshotName) {
    HeldSoftPointer sp;
    SoftPointer* madeSp = nullptr;
    int status = Snapshot::makeCname(this, snapshotName, madeSp);
    // The pointer goes to its holder before the status is tested, so it is not lost if makeCname
    // sets it and still fails.
    sp.reset(madeSp);
    if (status != 0 || !sp) return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    Held<Snapshot> snapshot(Snapshot::acquire(this, status, *sp));
    if (!snapshot) return CRBL_ERROR_NO_MEMORY;
    status = snapshot->checkExistence();
    if (status != 0) return status;
    snapshots.push_back(snapshot.take());
    return 0;
}

int SnapOperation::getAllRelatedSnapshotsOnVolumes(std::list<Snapshot*>& snapshots) {
    CRBL_ASSERT(!snapshots.empty());
    // An empty list must stop here even if the assertion lets the run go on, since front() on an
    // empty list is undefined.
    if (snapshots.empty()) return CRBL_ERROR_INTERNAL_ERROR;
    Snapshot* first = snapshots.front();
    SoftPointerList relatedSps;
    const std::list<SoftPointer*> luns = m_vizizSoftPointerList;
    const std::list<SoftPointer*> fileSpecs = m_fileSpecList;
    int status = first->getRelatedSnapshotSps(luns, fileSpecs, relatedSps);
    if (status != 0) {
        reportError(getCommandTypeName(getCmdType()), "Snapshot", status, CRBL_COMMANDERROR_LEVEL,
                    2316, "Filespecs not found in snapshot %s\n", first->getObjectName());
        relatedSps.clear();
        return status;
    }
    HeldList<Snapshot> related;
    status = Snapshot::acquireList(this, relatedSps, related);
    relatedSps.clear();
    if (status != 0) return status;

    // Each object once; the list keeps its order so that its first entry stays the snapshot
    // the command named.
    while (!related.empty()) {
        // Taking the entry out of related is what ends the loop. An object already listed,
        // compared by address, stays with its holder and is given up at the end of the pass.
        Held<Snapshot> snapshot(related.take(related.begin()));
        bool held = false;
        for (Snapshot* s : snapshots) held = held || s == snapshot.get();
        if (!held) snapshots.push_back(snapshot.take());
    }

    // One volume reached by two data paths holds the same snapshot twice: the later stays.
    if (snapshots.size() > 1 && g_enableMultipleDatapaths != 0) {
        // Each entry is compared only with those after it: of Y, X, X2, where X and X2 agree in
        // system, serial number and volume, X goes and Y, X2 remain. Only the volume part of the
        // name counts, so a different spelling of the system in it does not hide a match.
        for (auto a = snapshots.begin(); a != snapshots.end();) {
            bool duplicate = false;
            for (auto b = std::next(a); b != snapshots.end() && !duplicate; ++b)
                duplicate = (*a)->getSystemName() == (*b)->getSystemName() &&
                            (*a)->getSerialNumber() == (*b)->getSerialNumber() &&
                            volumePart((*a)->getFilerVolumeName()) ==
                                volumePart((*b)->getFilerVolumeName());
            if (duplicate) {
                Snapshot::release(*a);
                a = snapshots.erase(a);
            } else {
                ++a;
            }
        }
    }
    return 0;
}

// Returns 0 when the LUNs match or the differences are accepted. storageFiles is filled as the
// loop goes and is not emptied on failure, so the caller owns the copies in it whatever the
// status.
int SnapOperation::compareLiveAndStocLunLists(const std::list<Snapshot*>& snapshots,
                                              std::list<SoftPointer*>& storageFiles) {
    std::string warnings;
    bool mismatch = false;
    for (Snapshot* snapshot : snapshots) {
        const std::list<SoftPointer*> fileSpecs = snapshot->getFileSpecDevSoftPtrList();
        for (SoftPointer* sp : fileSpecs) {
            int status = 0;
            Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
            if (!fileSpec) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            if (fileSpec->exists() && sp->getClassName() == "DiskGroup" &&
                !fileSpec->m_translated) {
                std::list<SoftPointer*> ffileSps, filerVolSps;
                SoftPointerList metaDevSps;
                status = translateAll({sp}, metaDevSps, ffileSps, filerVolSps);
                // The storage files belong to the objects: the caller gets copies.
                if (status == 0)
                    for (SoftPointer* file : ffileSps)
                        storageFiles.push_back(new SoftPointer(*file));
                metaDevSps.clear();
                if (status != 0) return status;
            }
        }
        ErrorReport* report = nullptr;
        const int r = snapshot->matchLiveAndStocLunLists(fileSpecs, &report);
        // A mismatch does not end the loop: the messages of all snapshots are gathered, so one
        // refusal or question can show them together. Another error returns at once, after the
        // report is freed.
        if (CRBL_SUBERROR(r) == CRBL_ERROR_NO_MATCH) {
            if (report != nullptr) warnings += report->getMessage();
            mismatch = true;
        }
        delete report;
        if (r != 0 && CRBL_SUBERROR(r) != CRBL_ERROR_NO_MATCH) return r;
    }
    if (!mismatch) return 0;

    command_info* info = getCmdInfo();
    // A null command record counts as no -force, so the restore is refused.
    if (info == nullptr || info->force == 0) {
        reportError(kObjName, kClassName, kLunMismatch, CRBL_COMMANDERROR_LEVEL, 1095,
                    "%sPlease use -force option\nWith -force the restore deletes from the "
                    "storage system each LUN named above as added since the snapshot was "
                    "taken.\n",
                    warnings.c_str());
        return kLunMismatch;
    }
    // Reached only with -force; with prompts off as well, the differences are accepted and this
    // method does not show the gathered warnings.
    if (noPromptInEffect(info)) return 0;
    bool yes = false;
    const int status = askYesNo(warnings + "\nDo you want to continue? (y/n) ", yes);
    if (status != 0) return status;
    if (!yes) {
        reportError(kObjName, kClassName, kUserAborted, CRBL_COMMANDERROR_LEVEL, 1714,
                    "Operation aborted at user request\n");
        return kUserAborted;
    }
    return 0;
}

// A volume restore is checked volume by volume; otherwise records for files and LUNs are gathered
// and checked in one call at the end. Dataset operations and access methods other than owm pass
// without a check.
int SnapOperation::checkRbacZureVovudud(bool volumeRestore,
                                        const std::list<SoftPointer*>& storageFiles,
                                        const std::list<SoftPointer*>& luns) {
    if (!isRbacMethod("owm") || isDatasetOperation()) return 0;

    if (volumeRestore) {
        for (Snapshot* snapshot : m_snapshotList) {
            int status = 0;
            // A refused volume does not end the loop, so the denials of all volumes can be
            // reported together below; only a volume that cannot be acquired returns early.
            FilerVolume* volume =
                FilerVolume::acquire(this, status, snapshot->getFilerVolumeSoftPointer());
            if (volume == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            (void)volume->checkRbacOnVolume(kRestoreCapability);
            FilerVolume::release(volume);
        }
        std::list<std::string> texts = getAccessDeniedMessages();
        // unique drops only neighbouring equals, hence the sort: texts B, A, B become A, B.
        texts.sort();
        texts.unique();
        std::string joined;
        for (const std::string& text : texts) joined += text;
        if (joined.empty()) return 0;
        // The texts were copied out first, so the separate reports can be cleared and replaced by
        // one that carries each denial once.
        clearErrorReports();
        reportError("Operation", kClassName, CRBL_ERROR_NO_PERMISSION, CRBL_ADMINERROR_LEVEL, 2328,
                    "%s", joined.c_str());
        return CRBL_ERROR_NO_PERMISSION;
    }

    RbacResourceList records;
    auto add = [&records](const std::string& name, const char* capability, int type) {
        RbacResource record;
        record.name = name;
        record.capability = capability;
        record.type = type;
        addUniqueRbacResource(records, record);
    };
    for (SoftPointer* sp : storageFiles) {
        int status = 0;
        Held<FilerFile> file(FilerFile::acquire(this, status, *sp));
        if (!file) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // LUNs are skipped because the loop over luns makes their records; a file without a volume
        // gets no record.
        if (sp->getClassName() == "Viziz" || file->getFilerVolSoftPtr() == nullptr) continue;
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, *file->getFilerVolSoftPtr()));
        if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        bool inQtree = false;
        status = volume->presentInQtree(sp->getName(), inQtree);
        volume.reset();
        file.reset();
        if (status != 0) return status;
        add(sp->getName(), kRestoreCapability, inQtree ? kTypeQtree : kTypeVolume);
    }
    for (SoftPointer* sp : luns) {
        int status = 0;
        Viziz* lun = Viziz::acquire(this, status, *sp);
        if (lun == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string name = lun->getObjectName();
        // The restore right is asked on the place that holds the LUN. A LUN in a qtree gives type
        // 4 for restore and 5 for write while it exists, 4 and 4 once it is gone; one directly in
        // a volume gives 3 and 5, or 3 and 3.
        int type = ParseNames::getQtreeNameOfPath(name.c_str()).empty() ? kTypeVolume : kTypeQtree;
        add(name, kRestoreCapability, type);
        // A LUN that is gone is written as a new one in its volume or qtree.
        if (lun->exists()) type = kTypeLun;
        add(name, kWriteCapability, type);
        Viziz::release(lun);
    }
    if (records.empty()) return 0;
    return checkRbac(records);
}
