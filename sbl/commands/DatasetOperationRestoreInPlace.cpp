// The restore of a backup version in place (command type 73): the request's snapshot and
// access points checked against the snapshot and its table of contents and planned as
// restore units (access points on the same LUNs folded together, the LUNs and NFS files of one
// snapshot in one unit), then each unit restored by the daemon's internal snapshot restore.
#include <algorithm>
#include <memory>
#include <utility>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "soap/soapH.h"

namespace {

const char* const kRestoreOperation = "OWM.BackupManager.Restore";
constexpr int kDatasetResourceType = 8;

bool isLunBearing(const std::string& kind) {
    return kind == restoretype::kFileSystem || kind == restoretype::kDiskGroup ||
           kind == restoretype::kLun;
}

bool isFileSystemOrDiskGroup(const std::string& kind) {
    return kind == restoretype::kFileSystem || kind == restoretype::kDiskGroup;
}

}  // namespace

// ----- planning ------------------------------------------------------------------------------

// The snapshot of one restore parameter, its names and its table of contents; the table goes
// before the snapshot is released.
struct DatasetOperation::RestoreParamSource {
    std::string longName;
    std::string system;
    std::string volPath;
    Held<Snapshot> snapshot;
    std::unique_ptr<SnapshotTOC> toc;
};

int DatasetOperation::checkForAndGetUniqueRestoreParams(
    const std::vector<DatasetRestoreRequestParam>& params,
    std::vector<UniqueRestoreNewPathParam>& units, const std::list<std::string>& metadata) {
    for (const DatasetRestoreRequestParam& param : params) {
        RestoreParamSource source;
        int ret = restoreParamSource(param, metadata, source);
        if (ret != 0) return ret;

        // 7-8. The access points.
        if (param.accessPoints == nullptr || param.accessPoints->RestoreParam.empty()) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2569, "Access points is not specified\n");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        for (const KVDataset__RestoreParam* entry : param.accessPoints->RestoreParam) {
            ret = restoreParamAccessPoint(source, entry, units);
            if (ret != 0) return ret;
        }
    }
    return 0;
}

int DatasetOperation::restoreParamSource(const DatasetRestoreRequestParam& param,
                                         const std::list<std::string>& metadata,
                                         RestoreParamSource& source) {
    // 1-2. The snapshot the access points are restored from.
    if (param.snapshotLocators == nullptr || param.snapshotLocators->SnapshotLocator.empty() ||
        param.snapshotLocators->SnapshotLocator.front() == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2561, "Snapshot name not specified\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    std::string& longName = source.longName;
    int ret =
        getLongSnapshotName(*param.snapshotLocators->SnapshotLocator.front(), longName, metadata);
    if (ret != 0) return ret;

    // 3-4. Its parts, the storage system by its management path.
    std::string& system = source.system;
    std::string& volPath = source.volPath;
    std::string shortSnap;
    ret = ParseNames::parseSnapshotName(longName, system, volPath, shortSnap);
    if (ret != 0) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2554, "Snapshot name invalid\n");
        return ret;
    }
    std::string mgmtPath;
    bool configured = false;
    getMgmtpathFromSysname(system, mgmtPath, configured);
    if (!mgmtPath.empty()) system = mgmtPath;
    longName = system + ":" + volPath + ":" + shortSnap;

    // 5. The snapshot on the storage system.
    SoftPointer* made = nullptr;
    ret = Snapshot::makeCname(this, longName, made);
    HeldSoftPointer snapSp(made);
    if (ret != 0) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2555, "Could not read snapshot\n");
        return ret;
    }
    int acquired = 0;
    source.snapshot.reset(snapSp != nullptr ? Snapshot::acquire(this, acquired, *snapSp) : nullptr);
    snapSp.reset();
    if (acquired != 0 || !source.snapshot) {
        source.snapshot.reset();
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2556, "Could not read snapshot\n");
        return CRBL_ERROR_NO_MEMORY;
    }
    Snapshot* snapshot = source.snapshot.get();
    if (!snapshot->exists()) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2557, "snapshot %s doesn't exist on a storage system volume %s\n",
                    snapshot->getObjectName(), snapshot->getFilerVolumeName().c_str());
        return CRBL_ERROR_DATASET_OPERATION;
    }

    // 6. Its table of contents, of this host's kind.
    source.toc.reset(new SnapshotTOC(snapshot, snapshot->getQtreeName()));
    SnapshotTOC* toc = source.toc.get();
    STOC_info* info = nullptr;
    ret = toc->readSTOC(info);
    if (ret != 0) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2559, "Could not read SnapshotTOC %s\n", shortSnap.c_str());
        return ret;
    }
    ret = toc->strictVersionCheck(this);
    if (ret != 0) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2560, "Version mismatch with snapshot data %s\n", shortSnap.c_str());
        return ret;
    }
    return 0;
}

int DatasetOperation::restoreParamAccessPoint(const RestoreParamSource& source,
                                              const KVDataset__RestoreParam* entry,
                                              std::vector<UniqueRestoreNewPathParam>& units) {
    SnapshotTOC* toc = source.toc.get();
    const std::string& longName = source.longName;
    int ret = 0;
    const KVCommon__KVStorageResource* resource =
        entry != nullptr ? entry->StorageResource : nullptr;
    if (resource == nullptr || resource->ResourceName == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2562, "Access point name is not specified\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    std::string name = resource->ResourceName;
    std::string kind;
    switch (resource->ResourceType) {
        case 6:
            kind = restoretype::kFileSystem;
            break;
        case 5: {
            // A host volume is restored with its whole disk group.
            const std::string::size_type slash = name.find('/');
            if (slash == std::string::npos) {
                reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                            CRBL_ADMINERROR_LEVEL, 2563, "Invalid access point name specified %s\n",
                            name.c_str());
                return CRBL_ERROR_DATASET_OPERATION;
            }
            name.erase(slash);
            kind = restoretype::kDiskGroup;
            break;
        }
        case 4:
            kind = restoretype::kDiskGroup;
            break;
        case 12:
            kind = restoretype::kLun;
            break;
        case 9:
            kind = restoretype::kFilerFile;
            break;
        default:
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2564,
                          "Could not determine access point type\n");
            return CRBL_ERROR_DATASET_OPERATION;
    }
    if (kind == restoretype::kFileSystem) {
        bool nfs = false, supported = true;
        ret = toc->isNfsFileSpec(name, nfs, false, supported);
        if (ret != 0) {
            reportError("DatasetOperation", "???", ret, CRBL_ADMINERROR_LEVEL, 2808,
                        "Could not find %s in kvx metadata", name.c_str());
            return ret;
        }
        if (nfs) kind = restoretype::kFilerVolume;
    }
    const bool shared = entry->Shared != nullptr && *entry->Shared != 0;
    if (shared && (kind == restoretype::kFilerVolume || kind == restoretype::kFilerFile)) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2567, "Can not restore NFS mounted access point %s in shared mode\n",
                    name.c_str());
        return CRBL_ERROR_DATASET_OPERATION;
    }

    if (isLunBearing(kind)) return restoreParamLunUnit(source, name, kind, shared, units);

    // NFS: a file is restored from the snapshot of the same name on the volume that
    // holds its directory.
    std::string unitSnap = longName;
    if (kind == restoretype::kFilerFile) {
        std::string directory;
        ret = toc->getFilerDirectoryForNFSFile(name, directory);
        if (ret != 0) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2861,
                        "Failed to locate storage system directory in stoc for filer "
                        "file %s\n",
                        name.c_str());
            return ret;
        }
        std::string s2, v2, snap2;
        ret = ParseNames::parseSnapshotName(longName, s2, v2, snap2);
        if (ret != 0) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2862, "Internal Error");
            return ret;
        }
        std::string volumePart, rest;
        ret = ParseNames::splitVolumePath(directory, volumePart, rest);
        if (ret != 0) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2863, "Internal Error");
            return ret;
        }
        unitSnap = volumePart + ":" + snap2;
    }
    populateRestoreParamList(units, unitSnap, name, kind, {}, shared);
    return 0;
}

int DatasetOperation::restoreParamLunUnit(const RestoreParamSource& source, const std::string& name,
                                          const std::string& kind, bool shared,
                                          std::vector<UniqueRestoreNewPathParam>& units) {
    SnapshotTOC* toc = source.toc.get();
    const std::string& longName = source.longName;
    const std::string& system = source.system;
    const std::string& volPath = source.volPath;
    int ret = 0;
    std::vector<std::string> luns;
    if (isFileSystemOrDiskGroup(kind)) {
        std::list<std::string> found;
        ret = toc->getVizizFullNamesFromSTOC(name, kind, found);
        if (ret != 0) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2565,
                        "Could not determine luns in snapshot for access point %s\n", name.c_str());
            return ret;
        }
        luns.assign(found.begin(), found.end());
    } else if (name.find(":/vol/") != std::string::npos) {
        const std::string::size_type volume = name.find(":/vol/") + 6;
        if (name.find('/', volume) == std::string::npos) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2566, "Lun name parse error %s\n", name.c_str());
            return CRBL_ERROR_DATASET_OPERATION;
        }
        luns = {name};
    } else {
        luns = {system + ":" + volPath + "/" + name};
    }
    // The unit that restores the first LUN already, if any.
    UniqueRestoreNewPathParam* holder = nullptr;
    if (!luns.empty())
        for (UniqueRestoreNewPathParam& unit : units)
            if (std::find(unit.srcLongLunNames.begin(), unit.srcLongLunNames.end(), luns.front()) !=
                unit.srcLongLunNames.end()) {
                holder = &unit;
                break;
            }
    if (holder == nullptr) {
        populateRestoreParamList(units, longName, name, kind, luns, shared);
    } else if (holder->shared != shared) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2568, "Conflicting access points specified %s %s and %s %s\n",
                    holder->accessPointTypes.front().c_str(),
                    holder->srcAccessPointNames.front().c_str(), kind.c_str(), name.c_str());
        return CRBL_ERROR_DATASET_OPERATION;
    } else if (kind != restoretype::kLun && holder->accessPointTypes.front() == restoretype::kLun) {
        // A file system or disk group takes over the unit of its LUN. The unit's
        // other LUN access points that it does not lie on were asked for too: they
        // go back into a LUN unit instead of being dropped unrestored.
        const std::string unitSnap = holder->remoteSnapName;
        const std::string unitVolume = unitSnap.substr(0, unitSnap.rfind(':'));
        std::vector<std::pair<std::string, std::string>> uncovered;
        for (size_t i = 0; i < holder->srcAccessPointNames.size(); ++i) {
            const std::string& lun = holder->srcAccessPointNames[i];
            const std::string full =
                lun.find(":/vol/") != std::string::npos ? lun : unitVolume + "/" + lun;
            if (holder->accessPointTypes[i] == restoretype::kLun &&
                std::find(luns.begin(), luns.end(), full) == luns.end())
                uncovered.emplace_back(lun, full);
        }
        holder->srcAccessPointNames = {name};
        holder->accessPointTypes = {kind};
        holder->srcLongLunNames = luns;
        for (const auto& lun : uncovered)
            populateRestoreParamList(units, unitSnap, lun.first, restoretype::kLun, {lun.second},
                                     shared);
    }
    return 0;
}

// ----- the command ---------------------------------------------------------------------------

int DatasetOperation::dataset_restore(void* request, void* response, struct soap* soap) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_restore() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetRestore*>(request);
    // The job's result record: the restore's outcome goes into its job result's message.
    auto* resp = static_cast<_KVDataset__KVDatasetJobResultResponse*>(response);
    setParams(this);
    struct soap* out = responseSoap();
    if (resp != nullptr && out != nullptr) {
        resp->JobResult = soap_new_KVCommon__JobResult(out);
        resp->JobResult->Message = soap_new_KVCommon__KVMessage(out);
    }
    int ret = 0;
    auto fail = [&](int32_t messageNumber, const char* text) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, messageNumber, text);
        ret = CRBL_ERROR_DATASET_OPERATION;
    };
    if (req == nullptr || req->DatasetName == nullptr) {
        fail(2547, "Dataset name is not defined\n");
    } else if (req->BackupId != nullptr && *req->BackupId < 0) {
        fail(2548, "Backup Id can not be negative\n");
    } else if (req->BackupId == nullptr && req->BackupVersion == nullptr) {
        fail(2550, "Either backup version or backup id should be specified\n");
    } else if (req->BackupId == nullptr && *req->BackupVersion < 0) {
        fail(2549, "Backup version can not be negative\n");
    }
    if (ret != 0) return finishCommand("dataset_restore", ret);

    // Only one of id and version is taken: the id wins.
    m_datasetName = req->DatasetName;
    uint32_t number = 0;
    if (req->BackupId != nullptr) {
        number = static_cast<uint32_t>(*req->BackupId);
        setBackupIdText(&number);
        setBackupVersionText(nullptr);
    } else {
        number = static_cast<uint32_t>(*req->BackupVersion);
        setBackupVersionText(&number);
        setBackupIdText(nullptr);
    }

    RbacResource resource;
    resource.name = m_datasetName;
    resource.capability = kRestoreOperation;
    resource.type = kDatasetResourceType;
    ret = checkDatasetRbac(resource);
    if (ret != 0) return finishCommand("dataset_restore", ret);

    std::list<OwmMetadataField> fields;
    ret = getDSMetadata(m_datasetName, fields);
    if (ret != 0) return finishCommand("dataset_restore", ret);
    std::list<std::string> metadata;
    for (const OwmMetadataField& field : fields)
        if (field.name.find("__KVX__") != std::string::npos) metadata.push_back(field.value);
    if (metadata.empty()) DS_TRACE(CRBL_INFO_LEVEL, "No metadata found in dataset");

    std::vector<DatasetRestoreRequestParam> params(1);
    params[0].snapshotLocators = req->SnapshotLocators;
    params[0].accessPoints = req->RestoreParams;
    std::vector<UniqueRestoreNewPathParam> units;
    ret = checkForAndGetUniqueRestoreParams(params, units, metadata);
    if (ret != 0) return finishCommand("dataset_restore", ret);
    for (size_t i = 0; i < units.size(); ++i) {
        const UniqueRestoreNewPathParam& unit = units[i];
        std::string points;
        for (size_t k = 0; k < unit.srcAccessPointNames.size(); ++k)
            points += (k < unit.accessPointTypes.size() ? unit.accessPointTypes[k] : "") + " " +
                      unit.srcAccessPointNames[k] + " ";
        DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_restore unit %zu: %s %s shared %d",
                 i, unit.remoteSnapName.c_str(), points.c_str(), unit.shared ? 1 : 0);
    }

    std::string combined;
    int restored = 0;
    if (g_enableDatasetParallelRestore == 1) {
        restored = restoreDatasetFilespecs(units, combined, true, 0, soap);
    } else {
        // Every unit is tried; the texts of those that failed are joined.
        for (size_t i = 0; i < units.size(); ++i) {
            std::string text;
            const int status = restoreDatasetFilespecs(units, text, false, i, soap);
            if (status != 0) {
                combined += text + " ";
                restored = status;
            }
        }
    }
    if (restored != 0) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2552, "%s\n", combined.c_str());
        ret = CRBL_ERROR_DATASET_OPERATION;
    } else if (resp != nullptr && resp->JobResult != nullptr) {
        putWarningsInto(resp->JobResult->Message, out);
    }
    return finishCommand("dataset_restore", ret);
}

void DatasetOperation::putWarningsInto(KVCommon__KVMessage* message, struct soap* soap) {
    const ErrorReportList warnings = getWarningReports();
    if (message == nullptr || soap == nullptr || warnings.empty()) return;
    // The restore went through: the message says so (return code 0) and carries what the
    // restores warned of, the first warning's number with the texts of all.
    std::string text;
    for (const ErrorReport* warning : warnings) {
        std::string line = warning->getMessage();
        formatErrorMessage(line);
        text += (text.empty() ? "" : " ") + line;
    }
    message->severity = soaprecord::value<int>(soap, CRBL_WARNING_LEVEL);
    message->messageNumber = soaprecord::value<int>(soap, warnings.front()->getMessageNumber());
    message->text = soaprecord::text(soap, text.c_str());
    message->returnCode = 0;
}
