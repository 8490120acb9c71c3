// The parameter checks of the restore to new paths and the backup connect: every snapshot of
// the request resolved and read, every access point found in the dataset's members and in the
// snapshot's table of contents, new names that would collide refused, and the access points
// grouped into restore units (one per host storage stack and shared setting). Nothing changes
// on the storage systems; the host check at the end asks whether the host can take the LUNs.
#include <cstdarg>
#include <cstdio>
#include <memory>

#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetNewPathRecords.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

namespace {

const int kFailed = CRBL_ERROR_DATASET_OPERATION;

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    for (const std::string& entry : list)
        if (entry == value) return true;
    return false;
}

bool isLong(const std::string& name) {
    return name.find(":/vol/") != std::string::npos;
}

// The volume-manager type a member text records, empty without one.
std::string vmTypeOf(const std::string& text) {
    std::string vmType;
    DSMetadataParser::getFirstTagValue(text, DSMetadataParser::kVmTypeOpen,
                                       DSMetadataParser::kVmTypeClose, vmType);
    return vmType;
}

// The type name of a resource type; null for one the restores do not take.
const char* typeNameOf(int resourceType) {
    switch (resourceType) {
        case DSMetadataParser::kFileSystem:
            return restoretype::kFileSystem;
        case DSMetadataParser::kHostVolume:
            return restoretype::kHostVolume;
        case DSMetadataParser::kDiskGroup:
            return restoretype::kDiskGroup;
        case DSMetadataParser::kLun:
            return restoretype::kLun;
        default:
            return nullptr;
    }
}

// A record whose first access point sits on a LUN stack can take more access points.
bool isStackRecord(const UniqueRestoreNewPathParam& record) {
    if (record.accessPointTypes.empty()) return false;
    const std::string& first = record.accessPointTypes.front();
    return first == restoretype::kFileSystem || first == restoretype::kHostVolume ||
           first == restoretype::kDiskGroup;
}

std::string addressOf(const std::string& system) {
    std::string address;
    if (Filer::getIpAddressByDns(system, address) != 0 || address.empty()) return system;
    return address;
}

// The snapshot and table of contents of one parameter, read from the storage system.
class StorageSnapshotView : public NewPathSnapshotView {
  public:
    StorageSnapshotView(Snapshot* snapshot, SnapshotTOC* toc) : m_snapshot(snapshot), m_toc(toc) {}
    ~StorageSnapshotView() override {
        delete m_toc;
        Snapshot::release(m_snapshot);
    }
    int isNfsFileSystem(const std::string& mountPoint, bool& nfs) override {
        bool versionSupported = true;
        return m_toc->isNfsFileSpec(mountPoint, nfs, false, versionSupported);
    }
    int lunsOfStack(const std::string& name, const std::string& typeName,
                    std::list<std::string>& luns) override {
        return m_toc->getVizizFullNamesFromSTOC(name, typeName, luns);
    }

  private:
    Snapshot* m_snapshot;
    SnapshotTOC* m_toc;
};

}  // namespace

// The state of one call of the checks, shared by its steps.
struct DatasetOperation::NewPathCheck {
    std::vector<UniqueRestoreNewPathParam>& records;
    const std::list<std::string>& metadata;
    bool connectMode;
    std::vector<std::string> newMountPoints;
    std::vector<std::string> newDiskGroups;
    // Of the parameter being handled.
    std::string remoteSnapName;
    std::string system;
    std::string volPath;
    std::string destQtreeForDefaultQtree;
    bool useLunClone = false;
    NewPathSnapshotView* snapshot = nullptr;
};

int DatasetOperation::newPathVolumeIsReplica(const std::string& volumeName, bool& destination) {
    destination = false;
    SoftPointer* sp = nullptr;
    std::string name = volumeName;
    int status = FilerVolume::makeCname(this, name, sp);
    if (status != 0) return status;
    HeldSoftPointer held(sp);
    FilerVolume* volume = FilerVolume::acquire(this, status, *sp);
    if (volume == nullptr) return status != 0 ? status : kFailed;
    status = volume->isEcholineDestination(destination);
    FilerVolume::release(volume);
    return status;
}

int DatasetOperation::openNewPathSnapshot(const std::string& snapName, const std::string& shortName,
                                          std::shared_ptr<NewPathSnapshotView>& view) {
    SoftPointer* sp = nullptr;
    int status = Snapshot::makeCname(this, snapName, sp);
    if (status != 0 || sp == nullptr) {
        reportDataset(kFailed, 2586, "Could not read snapshot.");
        return status != 0 ? status : kFailed;
    }
    HeldSoftPointer held(sp);
    Held<Snapshot> snapshot(Snapshot::acquire(this, status, *sp));
    if (!snapshot) {
        reportDataset(kFailed, 2587, "Could not read snapshot");
        return CRBL_ERROR_NO_MEMORY;
    }
    if (snapshot->checkExistence() != 0) {
        const std::string volume = snapshot->getFilerVolumeName();
        snapshot.reset();
        reportDataset(kFailed, 2588,
                      formatted("snapshot %s doesn't exist on a storage system volume %s\n",
                                snapName.c_str(), volume.c_str()));
        return kFailed;
    }
    SnapshotTOC* toc = new (std::nothrow) SnapshotTOC(snapshot.get(), snapshot->getQtreeName());
    if (toc == nullptr) {
        reportDataset(kFailed, 2589,
                      formatted("NO Memory for SnapshotTOC %s\n", shortName.c_str()));
        return kFailed;
    }
    // The view gives back the snapshot and the table of contents it reads.
    std::unique_ptr<StorageSnapshotView> made(new StorageSnapshotView(snapshot.take(), toc));
    STOC_info* info = nullptr;
    status = toc->readSTOC(info);
    if (status != 0) {
        reportDataset(kFailed, 2590,
                      formatted("Could not read SnapshotTOC %s\n", shortName.c_str()));
        return status;
    }
    status = toc->strictVersionCheck(this);
    if (status != 0) {
        reportDataset(kFailed, 2591,
                      formatted("Version mismatch with snapshot data %s\n", shortName.c_str()));
        return status;
    }
    std::string fsType, vmName, mpType;
    status = toc->getStackTypesFromSTOC(fsType, vmName, mpType);
    if (status != 0) return status;
    view = std::move(made);
    return 0;
}

int DatasetOperation::checkHostForNewPathLuns(const std::list<std::string>& systems, int lunCount) {
    SoftPointerList filers;
    for (const std::string& system : systems) {
        SoftPointer* sp = nullptr;
        const int status = Filer::makeCname(this, system, sp);
        HeldSoftPointer made(sp);
        if (status != 0 || sp == nullptr) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::RestoreNewPath: Failed to generate filer soft pointer %d",
                     status);
            return status != 0 ? status : kFailed;
        }
        filers.push_back(made.take());
    }
    if (lunCount == 0 || ifAvoidValidateHostPrepForLuns(filers)) return 0;
    return validateHostPrepForLuns(lunCount, true);
}

// ----- one snapshot ----------------------------------------------------------------------------

int DatasetOperation::newPathSnapshotOf(NewPathCheck& check,
                                        const KVDatasetV11__RestoreNewPathParam& param) {
    std::string longName;
    int status = getLongSnapshotName(*param.SnapshotLocator, longName, check.metadata);
    if (status != 0) return status;
    setLongSnapName(longName);
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation::checkForAndGetUniqueRestoreNewPathParams long snapshot name %s",
             longName.c_str());
    check.remoteSnapName = longName;
    check.destQtreeForDefaultQtree.clear();
    if (check.connectMode) {
        std::string remoteQtree;
        status = getSnapNameBasedOnBackupData(longName, check.remoteSnapName, true, remoteQtree);
        if (status != 0) {
            reportDataset(kFailed, 2584,
                          formatted("Failed to get remote snapshot name for primary snapshot "
                                    "name %s.",
                                    longName.c_str()));
            return status;
        }
        std::list<QtreeSnapBackupRecord> backups;
        status = getQtreeSnapBackupInfo(backups);
        if (status != 0) {
            reportDataset(kFailed, 2848,
                          formatted("Failed to get corresponding qtree list for primary "
                                    "snapshot name %s.",
                                    longName.c_str()));
            return status;
        }
        for (const QtreeSnapBackupRecord& backup : backups) {
            std::string volume, rest;
            status = ParseNames::splitVolumePath(backup.primaryQtreePath, volume, rest);
            if (status != 0) {
                reportDataset(kFailed, 2849, "Internal Error.");
                return status;
            }
            const std::string primary = volume + ":" + backup.primarySnapName;
            if (rest != "/-" || primary != longName || backup.secondaryQtreePath.empty()) continue;
            std::string secondaryVolume, secondaryRest;
            status = ParseNames::splitVolumePath(backup.secondaryQtreePath, secondaryVolume,
                                                 secondaryRest);
            if (status != 0) {
                reportDataset(kFailed, 2850, "Internal Error.");
                return status;
            }
            if (!secondaryRest.empty()) check.destQtreeForDefaultQtree = secondaryRest.substr(1);
            break;
        }
    }
    std::string shortName;
    status =
        ParseNames::parseSnapshotName(check.remoteSnapName, check.system, check.volPath, shortName);
    if (status != 0) {
        reportDataset(kFailed, 2585, "Internal Error.");
        return status;
    }
    const std::string originalSystem = check.system;
    const std::string originalVolPath = check.volPath;

    check.useLunClone = false;
    if (check.connectMode && check.remoteSnapName != longName) {
        bool destination = false;
        status = newPathVolumeIsReplica(check.system + ":" + check.volPath, destination);
        if (status != 0) return status;
        check.useLunClone = !destination;
    }

    // A new location moves the restore to another storage system or volume; the connect
    // takes the data there and keeps where it came from.
    const KVDatasetV11__DestinationStorage* where = param.DestinationStorage;
    if (!check.connectMode && where != nullptr) {
        if (where->StorageVolumeName != nullptr) {
            const std::string volume = where->StorageVolumeName;
            check.volPath = volume.compare(0, 5, "/vol/") == 0 ? volume : "/vol/" + volume;
        }
        if (where->StorageSystemName != nullptr) check.system = where->StorageSystemName;
    }
    if (!check.connectMode) {
        check.remoteSnapName = check.system + ":" + check.volPath + ":" + shortName;
        m_originalSystemName = check.system == originalSystem ? std::string() : originalSystem;
        m_originalSystemVol =
            check.volPath == originalVolPath ? std::string() : originalVolPath.substr(5);
    }

    std::string system, volPath, snapShort;
    status = ParseNames::parseSnapshotName(check.remoteSnapName, system, volPath, snapShort);
    if (status != 0) {
        reportDataset(kFailed, 2905, "Snapshot name invalid\n");
        return status;
    }
    std::string mgmtPath;
    bool configured = false;
    if (getMgmtpathFromSysname(system, mgmtPath, configured) != 0 || mgmtPath.empty())
        mgmtPath = system;
    std::shared_ptr<NewPathSnapshotView> view;
    status = openNewPathSnapshot(mgmtPath + ":" + volPath + ":" + snapShort, snapShort, view);
    if (status != 0) return status;
    check.snapshot = view.get();
    m_newPathSnapshots.push_back(view);
    return 0;
}

// ----- one access point ------------------------------------------------------------------------

int DatasetOperation::newPathAccessPointOf(NewPathCheck& check,
                                           const KVCommonV11__StorageResourceMapping& mapping) {
    const KVCommon__KVStorageResource* source = mapping.SourceResource;
    const KVCommon__KVStorageResource* target = mapping.DestinationResource;
    if (source == nullptr || target == nullptr || source->ResourceName == nullptr ||
        target->ResourceName == nullptr) {
        reportDataset(kFailed, 2593, "Access point name is not specified\n");
        return kFailed;
    }
    std::string apName = source->ResourceName;
    const std::string newApName = target->ResourceName;
    if (source->ResourceType != target->ResourceType) {
        reportDataset(kFailed, 2592,
                      formatted("Mismatch in resource type for %s and %s\n", apName.c_str(),
                                newApName.c_str()));
        return kFailed;
    }
    const int type = source->ResourceType;

    // The member the access point belongs to; each text carries its own volume-manager type.
    bool found = false;
    std::string vmType;
    for (const std::string& text : check.metadata) {
        if (text.empty()) continue;
        const std::string textVmType = vmTypeOf(text);
        if (DSMetadataParser::containsResource(text, type, apName, textVmType)) {
            found = true;
            vmType = textVmType;
            break;
        }
    }
    if (!found) {
        reportDataset(kFailed, 9807, "Could not locate access point in dataset\n");
        return kFailed;
    }

    const char* known = typeNameOf(type);
    if (known == nullptr) {
        reportDataset(kFailed, 2594, "Could not determine access point type\n");
        return kFailed;
    }
    std::string typeName = known;
    int status = 0;
    if (type == DSMetadataParser::kFileSystem) {
        bool nfs = false;
        status = check.snapshot->isNfsFileSystem(apName, nfs);
        if (status != 0) {
            reportError("DatasetOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2809,
                        "Could not determine if access point %s is NFS in snapshot",
                        apName.c_str());
            return status;
        }
        if (nfs) typeName = restoretype::kFilerVolume;
    }

    std::list<std::string> luns;
    const std::string sourceName = apName;
    const bool defaultQtree =
        !check.destQtreeForDefaultQtree.empty() && check.destQtreeForDefaultQtree != "-";
    if (typeName == restoretype::kFileSystem || typeName == restoretype::kHostVolume ||
        typeName == restoretype::kDiskGroup) {
        std::string stack = apName;
        std::string stackType = typeName;
        if (typeName == restoretype::kHostVolume) {
            const std::string::size_type slash = apName.find('/');
            if (slash == std::string::npos) {
                reportDataset(
                    kFailed, 2595,
                    formatted("Invalid access point name specified %s\n", apName.c_str()));
                return kFailed;
            }
            stack = apName.substr(0, slash);
            stackType = restoretype::kDiskGroup;
        }
        status = check.snapshot->lunsOfStack(stack, stackType, luns);
        if (status != 0) {
            reportDataset(kFailed, 2596,
                          formatted("Could not determine luns in snapshot for access point %s",
                                    sourceName.c_str()));
            return status;
        }
    } else if (typeName == restoretype::kLun && !isLong(apName)) {
        luns.push_back(apName);
        if (defaultQtree && apName.find('/') == std::string::npos)
            apName = check.destQtreeForDefaultQtree + "/" + apName;
    } else if (typeName == restoretype::kLun) {
        std::string system, volume, qtree, lun;
        status = ParseNames::splitLunPath(apName, system, volume, qtree, lun);
        if (status != 0) {
            reportDataset(kFailed, 2597, formatted("Lun name parse error %s\n", apName.c_str()));
            return status;
        }
        if (system.empty() || volume.empty()) {
            reportDataset(kFailed, 2598,
                          formatted("Incorrect format of lun name %s specified\n", apName.c_str()));
            return kFailed;
        }
        if (check.connectMode) {
            status = verifyLongLunsNames(apName, getLongSnapName());
            if (status != 0) return status;
        }
        luns.push_back(apName);
        if (!qtree.empty())
            apName = qtree + "/" + lun;
        else if (defaultQtree)
            apName = check.destQtreeForDefaultQtree + "/" + lun;
        else
            apName = lun;
    }
    const bool shared = mapping.Shared != nullptr && *mapping.Shared != 0;

    // New names collide within the whole call.
    if (typeName == restoretype::kFileSystem || typeName == restoretype::kFilerVolume) {
        if (contains(check.newMountPoints, newApName)) {
            reportDataset(kFailed, 2599,
                          formatted("Multiple new mount points specified %s\n", newApName.c_str()));
            return kFailed;
        }
        check.newMountPoints.push_back(newApName);
    } else if (typeName == restoretype::kDiskGroup || typeName == restoretype::kHostVolume) {
        const bool hostVolume = typeName == restoretype::kHostVolume;
        const std::string key = vmType + ":" + newApName.substr(0, newApName.find('/'));
        if (contains(check.newDiskGroups, key)) {
            reportDataset(
                kFailed, hostVolume ? 2601 : 2600,
                formatted("Multiple new disk group name specified %s\n", newApName.c_str()));
            return kFailed;
        }
        check.newDiskGroups.push_back(key);
    }

    // Access points on one stack share one record.
    const std::string firstLun = luns.empty() ? std::string() : luns.front();
    UniqueRestoreNewPathParam* record = nullptr;
    for (UniqueRestoreNewPathParam& candidate : check.records) {
        if (!isStackRecord(candidate) || !contains(candidate.srcLongLunNames, firstLun)) continue;
        for (size_t i = 0; i < candidate.srcAccessPointNames.size(); ++i) {
            if (candidate.accessPointTypes[i] == typeName &&
                candidate.srcAccessPointNames[i] == apName) {
                reportDataset(kFailed, 2815,
                              formatted("Multiple instances of the same access point specified "
                                        "%s\n",
                                        apName.c_str()));
                return kFailed;
            }
        }
        if (candidate.shared != shared) {
            reportDataset(kFailed, 2816,
                          formatted("Inconsistent shared parameter specified for %s:%s and "
                                    "%s:%s belonging to the same stack\n",
                                    candidate.accessPointTypes.front().c_str(),
                                    candidate.srcAccessPointNames.front().c_str(), typeName.c_str(),
                                    apName.c_str()));
            return kFailed;
        }
        candidate.srcAccessPointNames.push_back(apName);
        candidate.dstAccessPointNames.push_back(newApName);
        candidate.accessPointTypes.push_back(typeName);
        record = &candidate;
        break;
    }
    const bool made = record == nullptr;
    if (made) {
        UniqueRestoreNewPathParam fresh;
        fresh.remoteSnapName = check.remoteSnapName;
        fresh.srcAccessPointNames.push_back(apName);
        fresh.dstAccessPointNames.push_back(newApName);
        fresh.accessPointTypes.push_back(typeName);
        fresh.srcLongLunNames.assign(luns.begin(), luns.end());
        fresh.originalSystemName = m_originalSystemName;
        fresh.originalSystemVol = m_originalSystemVol;
        fresh.shared = shared;
        fresh.vmType = vmType;
        fresh.useLunCloneForBackupConnect = check.useLunClone;
        fresh.longSnapName = getLongSnapName();
        check.records.push_back(std::move(fresh));
        record = &check.records.back();
    }

    if (typeName == restoretype::kLun) {
        status = newPathLunDestination(check, *record, newApName);
        if (status != 0) return status;
    }
    if (check.connectMode && made) {
        for (const std::string& lun : luns) {
            if (!isLong(lun)) {
                record->destShortLunNames.push_back(lun);
                continue;
            }
            std::string system, volPath, relative;
            status = ParseNames::splitFilerRelativePath(lun, system, volPath, relative);
            if (status != 0) return status;
            record->destShortLunNames.push_back(relative);
        }
    }
    return 0;
}

int DatasetOperation::newPathLunDestination(NewPathCheck& check, UniqueRestoreNewPathParam& record,
                                            const std::string& newApName) {
    if (!isLong(newApName)) {
        record.destShortLunNames.push_back(newApName);
        return 0;
    }
    if (check.connectMode) {
        reportError("DatasetOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL,
                    2749, "Long lun name %s may not be speified for destination access point.",
                    newApName.c_str());
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    std::string system, volume, qtree, lun;
    int status = ParseNames::splitLunPath(newApName, system, volume, qtree, lun);
    if (status != 0) {
        reportDataset(kFailed, 2602, formatted("Lun name parse error %s", newApName.c_str()));
        return status;
    }
    if (!system.empty() && !volume.empty()) {
        // A LUN copy stays in the snapshot's volume: the connect restores it there.
        if (addressOf(system) != addressOf(check.system) || check.volPath != "/vol/" + volume) {
            reportDataset(kFailed, 2603,
                          formatted("Mismatch in new storage system and volume name for %s",
                                    newApName.c_str()));
            return kFailed;
        }
        record.destShortLunNames.push_back(lun);
        return 0;
    }
    if (system.empty() && volume.empty() && qtree.empty()) {
        record.destShortLunNames.push_back(newApName);
        return 0;
    }
    reportDataset(kFailed, 2604,
                  formatted("Incorrect format of lun name %s specified", newApName.c_str()));
    return kFailed;
}

// ----- the whole request -----------------------------------------------------------------------

int DatasetOperation::checkForAndGetUniqueRestoreNewPathParams(
    const KVDatasetV11__ArrayOfRestoreNewPathParam* params,
    std::vector<UniqueRestoreNewPathParam>& records, const std::list<std::string>& metadata,
    bool connectMode) {
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation::checkForAndGetUniqueRestoreNewPathParams connect mode %d",
             connectMode ? 1 : 0);
    NewPathCheck check{records, metadata, connectMode, {}, {}, {}, {}, {}, {}, false, nullptr};
    const size_t count = params != nullptr ? params->RestoreNewPathParam.size() : 0;
    for (size_t i = 0; i < count; ++i) {
        const KVDatasetV11__RestoreNewPathParam* param = params->RestoreNewPathParam[i];
        if (param == nullptr || param->SnapshotLocator == nullptr) {
            reportDataset(kFailed, 2583, "Snapshot name not specified.");
            return kFailed;
        }
        int status = newPathSnapshotOf(check, *param);
        if (status != 0) return status;
        const KVCommonV11__ArrayOfStorageResourceMapping* mappings = param->StorageResourceMappings;
        if (mappings == nullptr || mappings->StorageResourceMapping.empty()) {
            reportDataset(kFailed, 2606, "Access points to restore is not specified\n");
            return kFailed;
        }
        for (const KVCommonV11__StorageResourceMapping* mapping :
             mappings->StorageResourceMapping) {
            if (mapping == nullptr) {
                reportDataset(kFailed, 2593, "Access point name is not specified\n");
                return kFailed;
            }
            status = newPathAccessPointOf(check, *mapping);
            if (status != 0) return status;
        }
    }

    std::list<std::string> systems;
    int lunCount = 0;
    for (const UniqueRestoreNewPathParam& record : records) {
        std::string system, volPath, shortName;
        const int status =
            ParseNames::parseSnapshotName(record.remoteSnapName, system, volPath, shortName);
        if (status != 0) {
            reportDataset(kFailed, 2674,
                          formatted("Internal Error : Failed to parse snapshot name %s",
                                    record.remoteSnapName.c_str()));
            return status;
        }
        systems.push_back(system);
        lunCount += static_cast<int>(record.srcLongLunNames.size());
    }
    if (lunCount == 0) return 0;
    return checkHostForNewPathLuns(systems, lunCount);
}
