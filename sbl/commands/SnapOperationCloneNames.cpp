// Snap connect's volume clones: their names, the clones of earlier connects that can be used
// again, read-only qtrees of a clone, and the web-service description of a copy.
#include <stdsoap2.h>

#include <cstdint>
#include <list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

#define CV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kCommandError = CRBL_COMMANDERROR_LEVEL;
constexpr int kAdminError = CRBL_ADMINERROR_LEVEL;
// Names tried with autorename before the connect gives up.
constexpr int kMaxNamePasses = 10000;

// A null object and an object without a name both come back as an empty string, so callers can
// compare, join and print the result without a null check.
std::string objectName(const Memorizable* object) {
    const char* name = object != nullptr ? object->getObjectName() : nullptr;
    return name != nullptr ? name : "";
}

// The volume of a full name, acquired (the caller releases it), or null with the status.
FilerVolume* acquireVolumeNamed(Operation* operation, const std::string& fullName, int& status) {
    std::string name = fullName;
    HeldSoftPointer sp;
    SoftPointer* madeSp = nullptr;
    status = FilerVolume::makeCname(operation, name, madeSp);
    // The pointer goes to its holder before the status is looked at, so the early return below
    // releases it too if makeCname set both a pointer and an error.
    sp.reset(madeSp);
    if (status != 0 || !sp) {
        // A null result must never leave with status 0, because callers test only the pointer and
        // then return the status as it is. The same rule is applied after acquire below.
        if (status == 0) status = CRBL_ERROR_INVALID_NAME;
        return nullptr;
    }
    FilerVolume* volume = FilerVolume::acquire(operation, status, *sp);
    if (volume == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
    return volume;
}

}  // namespace

// Builds a clone name on the storage system of the source volume and asks that system whether the
// name is taken. Returns 0 with cloneName set and the source and clone pair added to
// generatedCloneNames. On any error cloneName stays empty and the list is unchanged.
int SnapOperation::generateTwinvolName(
    NameGenerator& generator, std::list<std::pair<std::string, std::string>>& generatedCloneNames,
    FilerVolume* sourceVolume, Snapshot* snapshot, std::string& cloneName) {
    cloneName.clear();
    const std::string sourceName = objectName(sourceVolume);
    if (!isDatasetOperation()) {
        // One clone per source volume for the whole command: later units get the same name.
        for (const auto& [source, clone] : generatedCloneNames)
            if (source == sourceName) {
                // The name is handed out again without asking the generator or testing for
                // existence. By now the clone may really exist, and a fresh test would then reject
                // the very name this command chose. Dataset operations skip this lookup, so each
                // call generates a name even for a source already in the list.
                cloneName = clone;
                return 0;
            }
    }

    const command_info* info = getCmdInfo();
    const bool autorename = info != nullptr && info->autorename != 0;
    // A prefix given with the command wins; the configured one is read only when the command has
    // none or an empty one.
    std::string prefix = info != nullptr && info->prefixfv != nullptr ? info->prefixfv : "";
    if (prefix.empty()) prefix = config_get_string("prefix-clone-name");
    const std::string snapshotName = snapshot != nullptr ? snapshot->getShortName() : "";

    int passes = 0;
    // Each turn passes the generator the same prefix, snapshot name and autorename flag. Getting
    // past a taken name therefore depends on the generator returning a different path on the next
    // call.
    for (;;) {
        std::string path;
        int status = generator.generateTwinvolName(prefix, snapshotName, autorename, path);
        if (status != 0) return status;

        std::string filerName;
        std::string sourcePath;
        status = ParseNames::parseFilerName(sourceName, filerName, sourcePath);
        if (status != 0) {
            reportError("SnapOperation", "FilerVolume", status, kCommandError, 2255,
                        "Bad storage system volume name: %s - could not parse storage system "
                        "name\n",
                        sourceName.c_str());
            return status;
        }
        // The clone must sit on the same storage system as its source, so only the system part of
        // the source name is kept. With system "f1" and generated path "/vol/c1" the full name is
        // "f1:/vol/c1".
        const std::string name = filerName + ":" + path;
        Held<FilerVolume> candidate(acquireVolumeNamed(this, name, status));
        // A null candidate is a failed lookup, not a free name. A name that is free still yields
        // an object, whose exists() is false.
        if (!candidate) return status;
        const bool taken = candidate->exists();
        candidate.reset();
        // A storage system that cannot tell whether a volume exists counts every name as
        // taken: the passes are bounded so that such a system cannot keep the connect here.
        if (taken && (!autorename || ++passes >= kMaxNamePasses)) {
            // Without autorename the first taken name ends here, and passes is not even counted.
            // With autorename the first 9999 taken names lead to another turn and the 10000th ends
            // here.
            reportError("SnapOperation", "FilerVolume", CRBL_ERROR_INVALID_CMD, kCommandError, 2256,
                        "Generated Twinvol name(%s) conflicts with an existing one.", name.c_str());
            return CRBL_ERROR_INVALID_CMD;
        }
        if (!taken) {
            // Recorded for dataset operations as well, although only the other operations read the
            // list back in this method.
            generatedCloneNames.emplace_back(sourceName, name);
            cloneName = name;
            CV_TRACE(CRBL_INFO_LEVEL, "SnapOperation::generateTwinvolName: %s for %s\n",
                     name.c_str(), sourceName.c_str());
            return 0;
        }
    }
}

// Exact, case-sensitive comparison of names; null entries in the list are skipped.
bool SnapOperation::hasSoftPointerNamed(const std::string& name,
                                        const std::list<SoftPointer*>& list) {
    for (const SoftPointer* sp : list)
        if (sp != nullptr && sp->getName() == name) return true;
    return false;
}

// For each volume behind the given LUNs, looks for an existing clone that can serve this connect
// and appends the source and clone names to unit->reusableClones. The first clone that passes all
// tests is taken. Finding none is not an error: the method still returns 0 and the volume simply
// gets no entry. Pairs added before a later volume fails stay in the unit.
int SnapOperation::getReusableTwinvols(const std::list<SoftPointer*>& lunSps, SnapConnectUnit* unit,
                                       const std::list<SoftPointer*>& relatedSnapshotSps,
                                       const std::string& cloneType) {
    CRBL_ASSERT(unit != nullptr);
    if (unit == nullptr) return CRBL_ERROR_NOT_FOUND;
    // The storage-layer objects own these entries.
    std::list<SoftPointer*> volumeSps;
    int status = getFilerVolSpsFromFfileSps(lunSps, volumeSps);
    if (status != 0) {
        reportError("SnapOperation", "???", status, kAdminError, 2254, "Kelvane internal error");
        return status;
    }

    for (const SoftPointer* volumeSp : volumeSps) {
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, *volumeSp));
        if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        Held<Filer> filer;
        if (volume->getFilerSoftPtr() != nullptr)
            filer.reset(Filer::acquire(this, status, *volume->getFilerSoftPtr()));
        // A volume without a storage system pointer ends here as not found. Code further down
        // dereferences getFilerSoftPtr() without a test and relies on this return.
        if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string volumeName = objectName(volume.get());
        const std::string filerName = objectName(filer.get());

        bool searched = false;
        uint32_t major = 0, minor = 0, patch = 0;
        status = filer->getFilerVersion(major, minor, patch);
        // A release text without numbers reads as 0.0: as unknown as no answer at all.
        if (status == CRBL_ERROR_NO_MATCH || (status == 0 && major == 0)) {
            CV_TRACE(CRBL_INFO_LEVEL,
                     "SnapOperation::getReusableTwinvols: version of %s not known, no reuse\n",
                     filerName.c_str());
            // An unknown version only rules out reuse for this volume. If the status were left
            // set, stop would become true below and the whole search would end with an error.
            status = 0;
        } else if (status == 0 && major == 7 && minor <= 1) {
            // Volume clones of releases before 7.2 are never used again.
            CV_TRACE(CRBL_INFO_LEVEL,
                     "SnapOperation::getReusableTwinvols: %s runs %u.%u, no reuse\n",
                     filerName.c_str(), major, minor);
        } else if (status == 0) {
            searched = true;
        }

        std::list<std::string> clonePaths;
        if (searched) status = volume->getVolumeClones(clonePaths);
        // Covers both a failed version query and a failed clone listing. In either case the loop
        // is left at once and the status is returned after it.
        bool stop = status != 0;
        for (std::string& clonePath : clonePaths) {
            if (stop) break;
            HeldSoftPointer cloneSp;
            SoftPointer* madeCloneSp = nullptr;
            status =
                FilerVolume::makeCname(this, *volume->getFilerSoftPtr(), clonePath, madeCloneSp);
            cloneSp.reset(madeCloneSp);
            if (status != 0 || !cloneSp) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                stop = true;
                break;
            }
            Held<FilerVolume> clone(FilerVolume::acquire(this, status, *cloneSp));
            if (!clone) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                stop = true;
                break;
            }
            // Copied into a string because the clone object is released before the name is traced
            // and stored.
            const std::string cloneName = objectName(clone.get());
            bool take = false;
            // Key of the snapshot the clone was made from, in the form used by the names in
            // relatedSnapshotSps. Parent volume "v1" and snapshot "s1" on system "f1" give
            // "f1:/vol/v1:s1". A clone of any other snapshot is passed over.
            const std::string parentKey = filerName + ":/vol/" +
                                          filer->getCloneParentVolume(*cloneSp) + ":" +
                                          filer->getCloneParentSnapshot(*cloneSp);
            if (hasSoftPointerNamed(parentKey, relatedSnapshotSps)) {
                std::string type;
                // Kept apart from status on purpose: a clone whose type cannot be read is skipped,
                // and the search goes on with the next one.
                const int typed = clone->getTwinvolType(type);
                take = typed == 0 && type == cloneType;
                if (take && cloneType == "unrestricted") {
                    // The value 2 means no demand on space reservation, so the guarantee is not
                    // compared. With 1 the clone must have the guarantee "volume", with any other
                    // value "none". Only unrestricted clones are tested for this.
                    int resvType = 2;
                    getTwinvolResvType(resvType);
                    if (resvType != 2) {
                        const std::string guarantee = filer->getVolumeSpaceGuarantee(*cloneSp);
                        take = guarantee == (resvType == 1 ? "volume" : "none");
                    }
                }
                // The full LUN list is passed, not just the LUNs of the current volume.
                if (take) take = clone->canReuseVdisks(lunSps);
                if (take) {
                    bool enough = false;
                    // Too little room for the metadata drops only this clone, and the next is
                    // tried. A failure of the query itself ends the search for all volumes.
                    status = clone->checkAvailableSpaceForDGMetadata(unit->cloneSpace, enough);
                    if (status != 0) {
                        take = false;
                        stop = true;
                    } else {
                        take = enough;
                    }
                }
            }
            clone.reset();
            cloneSp.reset();
            if (take) {
                CV_TRACE(CRBL_INFO_LEVEL, "SnapOperation::getReusableTwinvols: %s reuses %s\n",
                         volumeName.c_str(), cloneName.c_str());
                unit->reusableClones.emplace_back(volumeName, cloneName);
                break;
            }
        }
        if (stop) return status;
    }
    return status;
}

// Sets readOnly when at least one qtree of the volume has the status "holdfasted". It is false for
// a volume without qtrees and also on failure, so the return value must be checked before the flag
// is believed.
int SnapOperation::hasReadOnlyQtree(const std::string& volumeName, bool& readOnly) {
    readOnly = false;
    int status = 0;
    Held<FilerVolume> volume(acquireVolumeNamed(this, volumeName, status));
    if (!volume) return status;
    std::list<QuillonQtreeStatus> qtrees;
    status = volume->getAllQtreeStatus(qtrees);
    volume.reset();
    if (status != 0) return status;
    for (const QuillonQtreeStatus& qtree : qtrees)
        if (qtree.status == "holdfasted") readOnly = true;
    return 0;
}

// Fills the record with the source LUN's location and either the LUN clone or the volume clone
// made from it. Two string arguments also carry results: lunName is replaced by the original name
// in a dataset operation, and an empty cloneType is filled in for a volume clone. After an error
// the record may be partly filled.
int SnapOperation::getClonedStorageEntityInfo(std::string& lunName, bool isVolumeClone,
                                              std::string& cloneType, bool reused,
                                              const std::string& cloneVolName,
                                              const std::string& lunCloneName, int unitKind,
                                              const std::string& unitBaseName,
                                              KVCommon__SourceLunConnectInfo* record) {
    CRBL_ASSERT(record != nullptr);
    if (record == nullptr) return CRBL_ERROR_NOT_FOUND;
    if (isDatasetOperation()) {
        CRBL_ASSERT(m_stoc_p != nullptr);
        // Unit kinds other than disk group and file system are looked up as "Viziz".
        const char* className = unitKind == UNIT_DG   ? "DiskGroup"
                                : unitKind == UNIT_FS ? "FileSystem"
                                                      : "Viziz";
        std::string original;
        const int status = m_stoc_p != nullptr ? m_stoc_p->getOriginalVizizName(
                                                     className, unitBaseName, lunName, original)
                                               : CRBL_ERROR_NOT_FOUND;
        if (status != 0) {
            reportError("SnapOperation", "???", status, kAdminError, 2803,
                        "Internal Error: Failed to get original lun names\n");
            return status;
        }
        // The path is split below from this original name, so the replacement has to come first.
        lunName = original;
    }

    std::string filerName, volName, qtreeName, lunPart;
    if (ParseNames::splitLunPath(lunName, filerName, volName, qtreeName, lunPart) != 0)
        return CRBL_ERROR_INVALID_NAME;

    // The records go with the request when there is one, else on the heap (the caller's).
    struct soap* soap = getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;
    record->StorageSystemName = soaprecord::text(soap, filerName.c_str());
    // The qtree is part of the path only when there is one: "q1" and "lun0" give "q1/lun0", while
    // an empty qtree gives "lun0".
    const std::string lunPath = qtreeName.empty() ? lunPart : qtreeName + "/" + lunPart;
    record->LunPath = soaprecord::text(soap, lunPath.c_str());
    auto* info = soap != nullptr ? soap_new_KVCommon__CloneInfo(soap) : new KVCommon__CloneInfo();
    if (info == nullptr) {
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    // Attached before its members are filled, so it stays reachable through the record if a later
    // step returns an error.
    record->CloneInfo = info;
    if (!isVolumeClone) {
        // A LUN clone is described by its name alone. The volume clone's name, type and reuse flag
        // are not used, and ClonedStorageVolume is not set here.
        info->LunCloneName = soaprecord::text(soap, lunCloneName.c_str());
        return 0;
    }

    auto* cloned = soap != nullptr ? soap_new_KVCommon__ClonedStorageVolume(soap)
                                   : new KVCommon__ClonedStorageVolume();
    if (cloned == nullptr) {
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    info->ClonedStorageVolume = cloned;
    std::string cloneFiler, cloneVolume;
    if (ParseNames::splitFilerVolume(cloneVolName, cloneFiler, cloneVolume) != 0)
        return CRBL_ERROR_INVALID_NAME;
    cloned->StorageSystemName = soaprecord::text(soap, cloneFiler.c_str());
    cloned->StorageVolumeName = soaprecord::text(soap, cloneVolume.c_str());
    cloned->Reused = reused;
    cloned->Unrestricted = 0;

    if (!cloneType.empty()) {
        // A type supplied by the caller spares opening the clone volume. Once the lookup below has
        // filled cloneType, a later call given the same string takes this shorter way.
        cloned->Unrestricted = cloneType == "restricted" ? 0 : 1;
        return 0;
    }
    int status = 0;
    Held<FilerVolume> clone(acquireVolumeNamed(this, cloneVolName, status));
    if (!clone) return status;
    status = clone->getTwinvolType(cloneType);
    clone.reset();
    // When the type cannot be read, the clone's names and reuse flag are already in the record and
    // Unrestricted keeps the 0 set above.
    if (status != 0) return status;
    if (cloneType == "unrestricted") cloned->Unrestricted = 1;
    return 0;
}
