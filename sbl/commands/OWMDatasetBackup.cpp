// The backup operations of the dataset command layer: a backup version's metadata and
// retention, backup deletion, the transfer and backup status of versions, job and restore
// state, and the retention settings of a dataset's secondary node.
#include <stdio.h>
#include <strings.h>

#include <algorithm>

#include "common/crbl_errors.h"
#include "sbl/commands/OWMDataset.h"
#include "sbl/commands/OWMDatasetTrace.h"
#include "sbl/commands/OwmPages.h"
#include "sbl/owm/COWMRbac.h"
#include "sbl/owm/OwmTextConversions.h"

namespace {

bool missing(const std::string* text) {
    return text == nullptr || text->empty();
}

bool missing(const uint32_t* number) {
    return number == nullptr || *number == 0;
}

bool sameWord(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// An optional number as the client's signed input: null when missing.
const int32_t* asInput(const uint32_t* number, int32_t& storage) {
    if (missing(number)) return nullptr;
    storage = static_cast<int32_t>(*number);
    return &storage;
}

}  // namespace

OwmDatasetInfo COWMDataset::readOneDataset(const std::string& name) {
    int32_t records = 0;
    std::string tag;
    qapi_dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
    if (records != 1) OWM_ERROR(70, name.c_str());
    std::list<OwmDatasetInfo> datasets;
    int32_t returned = 0;
    qapi_dataset_list_info_iter_next(1, tag, datasets, returned);
    if (returned != 1 || datasets.empty()) OWM_ERROR(70, name.c_str());
    qapi_dataset_list_info_iter_end(tag);
    return datasets.front();
}

OwmPolicyInfo COWMDataset::readOnePolicy(const std::string& name) {
    int32_t records = 0;
    std::string tag;
    qapi_dp_policy_list_iter_start(records, tag, &name);
    if (records != 1) OWM_ERROR(71, name.c_str());
    std::list<OwmPolicyInfo> policies;
    qapi_dp_policy_list_iter_next(1, tag, policies);
    qapi_dp_policy_list_iter_end(tag);
    if (policies.size() != 1) OWM_ERROR(71, name.c_str());
    return policies.front();
}

void COWMDataset::hasBackupRelationFromPrimary(const std::string& name, bool& result) {
    LayerScope scope("hasBackupRelationFromPrimary");
    result = false;
    const OwmDatasetInfo dataset = readOneDataset(name);
    if (dataset.protectionPolicyName.empty()) OWM_ERROR(78, name.c_str());
    const OwmPolicyInfo policy = readOnePolicy(dataset.protectionPolicyName);
    for (const OwmPolicyConnectionInfo& c : policy.connections) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::hasBackupRelationFromPrimary eConnType %s, nSrcNodeId %d",
                    c.type == OWM_CONNECTION_MIRROR ? "mirror" : "backup", c.fromNodeId);
        if (c.type == OWM_CONNECTION_BACKUP && c.fromNodeId == kPrimaryNodeId) {
            result = true;
            break;
        }
    }
}

void COWMDataset::getJobResult(int32_t jobId, std::string& progress, std::string& state) {
    LayerScope scope("getJobResult");
    int32_t records = 0;
    std::string tag;
    qapi_dp_job_list_iter_start(records, tag, &jobId, nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr);
    if (records > 1) OWM_ERROR(80, jobId);
    if (records == 0) OWM_ERROR(73, jobId);
    std::list<OwmJobInfo> jobs;
    int32_t returned = 0;
    qapi_dp_job_list_iter_next(1, tag, jobs, returned);
    qapi_dp_job_list_iter_end(tag);
    if (jobs.empty()) OWM_ERROR(73, jobId);
    progress = jobs.front().jobProgress;
    state = jobs.front().jobState;
    LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::getJobResult exit jobProgress: %s jobState: %s",
                progress.c_str(), state.c_str());
}

void COWMDataset::kvapi_dataset_backup_version_list_next(const std::string& tag, uint32_t maximum,
                                                         std::list<OwmBackupVersionInfo>& versions,
                                                         int32_t& count) {
    LayerScope scope("kvapi_dataset_backup_version_list_next");
    if (tag.empty()) OWM_ERROR(60);
    qapi_dp_backup_version_list_iter_next(static_cast<int32_t>(std::min<uint32_t>(maximum, 100)),
                                          tag, versions, count);
    if (count == 0) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_backup_version_list_next exit no records");
        return;
    }
    for (OwmBackupVersionInfo& version : versions) {
        bool seen = false, failed = false, inProgress = false;
        for (const OwmBackupIdInfo& info : version.backupIdInfos) {
            if (info.nodeId == kPrimaryNodeId) continue;
            seen = true;
            bool succeeded = false;
            if (info.jobId != -1) {
                std::string progress, state;
                getJobResult(info.jobId, progress, state);
                if (sameWord(progress, "in_progress"))
                    inProgress = true;
                else if (sameWord(progress, "partial_success") || sameWord(progress, "failure"))
                    failed = true;
                else if (sameWord(progress, "success"))
                    succeeded = true;
                else
                    OWM_ERROR(81, info.jobId);
            } else {
                succeeded = true;
            }
            LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                        "kvapi_dataset_backup_version_list_next() jobid = %d jobSucceded = %d "
                        "jobInProgress = %d jobFailed = %d",
                        info.jobId, succeeded ? 1 : 0, inProgress ? 1 : 0, failed ? 1 : 0);
        }
        if (!seen)
            version.backupStatus = 3;
        else
            version.backupStatus = failed ? 0 : (inProgress ? 1 : 2);
    }
}

void COWMDataset::kvapi_dataset_backup_metadata_get(const std::string& name,
                                                    const uint32_t* version,
                                                    std::list<BackupMetadataEntry>& entries,
                                                    DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_metadata_get");
    if (name.empty()) OWM_ERROR(61);
    if (missing(version)) OWM_ERROR(76);
    requireAccess(name, "OWM.BackupManager.Read", kRbacTypeDataset, parms);
    int32_t wanted = static_cast<int32_t>(*version);
    const bool includeMetadata = true;
    std::string tag;
    int32_t records = 0;
    qapi_dp_backup_list_iter_start(name, tag, records, &wanted, nullptr, nullptr, &includeMetadata,
                                   nullptr, nullptr, nullptr);
    const size_t before = entries.size();
    int32_t remaining = std::min(records, 100);
    while (remaining > 0) {
        std::list<OwmBackupInfo> backups;
        int32_t returned = 0;
        qapi_dp_backup_list_iter_next(remaining, tag, backups, returned);
        if (returned <= 0 || backups.empty()) break;
        for (const OwmBackupInfo& b : backups) {
            if (b.backupVersion != wanted) continue;
            BackupMetadataEntry entry;
            entry.metadata = b.metadata;
            if (b.backupId != 0) {
                entry.backupId = b.backupId;
                entry.hasBackupId = true;
            }
            entries.push_back(entry);
        }
        remaining -= returned;
    }
    qapi_dp_backup_list_iter_end(tag);
    if (entries.size() == before) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "datasetBackupGetMetadata Metadata not found for BackupVersion %d", wanted);
        OWM_ERROR(77, name.c_str());
    }
}

void COWMDataset::checkBackupVersionChange(const std::string* name, const uint32_t* version,
                                           const uint32_t* backupId, const uint32_t* retentionType,
                                           DatasetRbacParms& parms) {
    if (missing(backupId) && (missing(name) || missing(version))) OWM_ERROR(62);
    if (retentionType != nullptr && *retentionType > 4) OWM_ERROR(66);
    if (!missing(name))
        requireAccess(*name, "OWM.BackupManager.Backup", kRbacTypeDataset, parms);
    else if (m_rbacEnabled)
        OWM_ERROR(63);
}

void COWMDataset::kvapi_dataset_backup_metadata_set(const std::string* name,
                                                    const uint32_t* version,
                                                    const uint32_t* backupId,
                                                    const std::list<OwmMetadataField>& fields,
                                                    DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_metadata_set");
    checkBackupVersionChange(name, version, backupId, nullptr, parms);
    int32_t id = 0, v = 0;
    qapi_dp_backup_version_modify(asInput(backupId, id), &fields, missing(name) ? nullptr : name,
                                  nullptr, nullptr, asInput(version, v), nullptr, nullptr, nullptr,
                                  nullptr, kRetentionUnchanged, nullptr, nullptr);
}

void COWMDataset::kvapi_dataset_backup_change_retention_type(
    const std::string* name, const uint32_t* version, const uint32_t* backupId,
    uint32_t retentionType, const std::string* nodeNameOrId, DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_change_retention_type");
    checkBackupVersionChange(name, version, backupId, &retentionType, parms);
    int32_t id = 0, v = 0;
    qapi_dp_backup_version_modify(asInput(backupId, id), nullptr, missing(name) ? nullptr : name,
                                  nullptr, nullptr, asInput(version, v), nullptr, nullptr, nullptr,
                                  nullptr, static_cast<int32_t>(retentionType),
                                  missing(nodeNameOrId) ? nullptr : nodeNameOrId, nullptr);
}

void COWMDataset::kvapi_dataset_backup_delete(const std::string* name, const uint32_t* version,
                                              const uint32_t* backupId,
                                              const uint32_t* whatToDelete, DatasetRbacParms& parms,
                                              bool allowDeferredDelete, bool deleteMultiple) {
    LayerScope scope("kvapi_dataset_backup_delete");
    if (missing(backupId) && (missing(name) || missing(version))) OWM_ERROR(62);
    if (m_rbacEnabled && missing(name)) OWM_ERROR(63);
    if (!missing(backupId)) {
        if (!missing(name))
            requireAccess(*name, "OWM.BackupManager.Backup", kRbacTypeDataset, parms);
        int32_t id = static_cast<int32_t>(*backupId);
        qapi_dp_backup_version_delete(&id, nullptr, nullptr, nullptr, &allowDeferredDelete,
                                      &deleteMultiple);
        return;
    }
    if (missing(name) || whatToDelete == nullptr || missing(version)) OWM_ERROR(64);
    requireAccess(*name, "OWM.BackupManager.Backup", kRbacTypeDataset, parms);
    int32_t wanted = static_cast<int32_t>(*version);
    std::string tag;
    int32_t records = 0;
    qapi_dp_backup_list_iter_start(*name, tag, records, &wanted, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    std::list<int32_t> selected;
    int32_t remaining = records;
    while (remaining > 0) {
        std::list<OwmBackupInfo> backups;
        int32_t returned = 0;
        qapi_dp_backup_list_iter_next(1, tag, backups, returned);
        if (backups.empty()) break;
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_backup_delete recordsReturned = %d ", returned);
        const OwmBackupInfo& b = backups.front();
        const bool primary = b.nodeId == kPrimaryNodeId;
        switch (*whatToDelete) {
            case 0:
                selected.push_back(b.backupId);
                break;
            case 1:
                if (primary) selected.push_back(b.backupId);
                break;
            case 2:
                if (!primary) selected.push_back(b.backupId);
                break;
            default:
                OWM_ERROR(65);
        }
        remaining -= returned > 0 ? returned : 1;
    }
    qapi_dp_backup_list_iter_end(tag);
    for (int32_t id : selected) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL, "COWMDataset::kvapi_dataset_backup_delete backupId = %d ",
                    id);
        qapi_dp_backup_version_delete(&id, nullptr, nullptr, nullptr, &allowDeferredDelete,
                                      &deleteMultiple);
    }
}

void COWMDataset::requireBackupRelation(const std::string& name, DatasetRbacParms& parms) {
    if (name.empty()) OWM_ERROR(61);
    requireAccess(name, "OWM.BackupManager.Read", kRbacTypeDataset, parms);
    bool relation = false;
    hasBackupRelationFromPrimary(name, relation);
    if (!relation) OWM_ERROR(79);
}

void COWMDataset::kvapi_dataset_backup_transfer_status(const std::string& name,
                                                       std::list<BackupTransferStatus>& entries,
                                                       DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_transfer_status");
    requireBackupRelation(name, parms);
    std::string tag;
    int32_t records = 0;
    const int32_t allVersions = 0;
    qapi_dp_backup_version_list_iter_start(name, tag, records, &allVersions, nullptr, nullptr,
                                           nullptr, nullptr, nullptr, nullptr);
    if (records == 0) return;
    const std::list<OwmBackupVersionInfo> collected = collectPages<OwmBackupVersionInfo>(
        records, 0, [&](int32_t maximum, std::list<OwmBackupVersionInfo>& page, int32_t& got) {
            qapi_dp_backup_version_list_iter_next(maximum, tag, page, got);
        });
    qapi_dp_backup_version_list_iter_end(tag);
    for (BackupTransferStatus& entry : entries) {
        bool matched = false;
        int32_t status = 3;
        for (const OwmBackupVersionInfo& v : collected) {
            if (static_cast<uint32_t>(v.backupVersion) != entry.nBackupVersion) continue;
            matched = true;
            if (v.transferInfos.empty()) {
                status = std::min(status, v.backupStatus);
                continue;
            }
            for (const OwmBackupTransferInfo& t : v.transferInfos) {
                int32_t code = -1;
                if (t.transferStatus == "transferring")
                    code = 1;
                else if (t.transferStatus == "transferred")
                    code = 2;
                else if (t.transferStatus == "transfer_failed")
                    code = 0;
                else if (t.transferStatus.empty())
                    code = 3;
                if (code >= 0) status = std::min(status, code);
            }
        }
        entry.nTransferStatus = matched ? status : 5;
    }
}

void COWMDataset::kvapi_dataset_backup_status(const std::string& name,
                                              std::list<BackupTransferStatus>& entries,
                                              DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_backup_status");
    requireBackupRelation(name, parms);
    std::string tag;
    int32_t records = 0;
    qapi_dp_backup_list_iter_start(name, tag, records, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr);
    if (records == 0) return;
    const std::list<OwmBackupInfo> collected = collectPages<OwmBackupInfo>(
        records, 0, [&](int32_t maximum, std::list<OwmBackupInfo>& page, int32_t& got) {
            qapi_dp_backup_list_iter_next(maximum, tag, page, got);
        });
    qapi_dp_backup_list_iter_end(tag);
    int index = 0;
    for (BackupTransferStatus& entry : entries) {
        int32_t status = 5;
        int recordIndex = 0;
        for (const OwmBackupInfo& b : collected) {
            if (static_cast<uint32_t>(b.backupVersion) == entry.nBackupVersion) {
                LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                            " Transfer Status(%s) datasetBackupStatus "
                            "vectBackupTransferStatus[%d].nBackupVersion =%d "
                            "vectAvailableBackups[%d].nBackupVersion=%d",
                            b.transferStatus.c_str(), index, entry.nBackupVersion, recordIndex,
                            b.backupVersion);
                const int32_t code =
                    b.transferStatus.empty() ? 3 : getTransferStatusCode(b.transferStatus);
                status = std::min(status, code);
            }
            ++recordIndex;
        }
        entry.nTransferStatus = status;
        ++index;
    }
}

void COWMDataset::kvapi_dataset_restore_status(const std::string& jobIdText, int32_t& state) {
    LayerScope scope("kvapi_dataset_restore_status");
    if (jobIdText.empty()) OWM_ERROR(82);
    int jobId = 0;
    if (sscanf(jobIdText.c_str(), "%d", &jobId) != 1) jobId = 0;
    std::string progress, word;
    getJobResult(jobId, progress, word);
    if (sameWord(word, "running") || sameWord(word, "queued")) {
        state = 0;
    } else if (sameWord(word, "completed") || sameWord(word, "success")) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_restore_status job id %u completed",
                    static_cast<unsigned>(jobId));
        state = 1;
    } else if (sameWord(word, "aborting")) {
        state = 2;
    } else if (sameWord(word, "aborted")) {
        state = 3;
    } else {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_restore_status invalid job status returned");
        OWM_ERROR(83);
    }
}

void COWMDataset::kvapi_dataset_get_secondary_retention_type(const std::string& name,
                                                             uint32_t retentionType,
                                                             std::list<RetentionInfo>& entries,
                                                             DatasetRbacParms& parms) {
    LayerScope scope("kvapi_dataset_get_secondary_retention_type");
    if (name.empty()) OWM_ERROR(61);
    if (retentionType > 4)
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_get_secondary_retention_type unknown retention "
                    "type passed");
    requireAccess(name, "OWM.DataBase.Read", kRbacTypeDataset, parms);
    const OwmDatasetInfo dataset = readOneDataset(name);
    const std::string policyName = dataset.protectionPolicyName;
    requireAccess(policyName, "OWM.Policy.Read", kRbacTypePolicy, parms);
    const OwmPolicyInfo policy = readOnePolicy(policyName);
    const OwmPolicyNodeInfo* secondary = nullptr;
    for (const OwmPolicyConnectionInfo& c : policy.connections) {
        if (c.type == OWM_CONNECTION_MIRROR) continue;
        for (const OwmPolicyNodeInfo& n : policy.nodes) {
            if (strcasecmp(n.name.c_str(), c.toNodeName.c_str()) == 0) {
                secondary = &n;
                break;
            }
        }
        if (secondary != nullptr) break;
    }
    LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                "COWMDataset::kvapi_dataset_get_secondary_retention_type backupFound: %d",
                secondary != nullptr ? 1 : 0);
    if (secondary == nullptr) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "COWMDataset::kvapi_dataset_get_secondary_retentiontype exit no backup found");
        return;
    }
    const RetentionInfo byType[4] = {
        {0, secondary->hourlyRetentionCount, secondary->hourlyRetentionDuration},
        {1, secondary->dailyRetentionCount, secondary->dailyRetentionDuration},
        {2, secondary->weeklyRetentionCount, secondary->weeklyRetentionDuration},
        {3, secondary->monthlyRetentionCount, secondary->monthlyRetentionDuration},
    };
    auto append = [&](const RetentionInfo& r) {
        LAYER_TRACE(CRBL_VERBOSE_LEVEL,
                    "kvapi_dataset_get_secondary_retentiontype retType = %d, cnt = %d, Duration "
                    "= %d",
                    r.retentionType, r.count, r.duration);
        entries.push_back(r);
    };
    if (retentionType < 4)
        append(byType[retentionType]);
    else if (retentionType == 4)
        for (const RetentionInfo& r : byType) append(r);
}
