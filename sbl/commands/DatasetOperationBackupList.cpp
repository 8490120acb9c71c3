// Paging through a dataset's backups and backup versions, and the two queries that fetch all
// backups or all backup versions of a dataset at once for other dataset commands.
#include <algorithm>

#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/commands/OwmPages.h"
#include "soap/soapH.h"

using dsframe::textOf;

namespace {

// The web-service retention code of a text; fallback for a text outside the five.
int retentionCode(const std::string& text, int fallback) {
    static const char* const words[] = {"hourly", "daily", "weekly", "monthly", "unlimited"};
    for (int i = 0; i < 5; ++i)
        if (text == words[i]) return i;
    return fallback;
}

}  // namespace

int DatasetOperation::dataset_backup_list_next(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetListBackupNext*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetListBackupNextResponse*>(response);
    const std::string tag = textOf(req != nullptr ? req->Tag : nullptr);
    uint32_t dummy = 0;
    uint32_t& maximum = req != nullptr ? req->MaxRecords : dummy;
    std::list<OwmBackupInfo> backups;
    int32_t count = 0;
    int ret = layerCall("dataset_backup_list_next", 2490, [&](COWMDataset& l) {
        l.kvapi_dataset_backup_list_iter_next(tag, maximum, backups, count);
    });
    if (ret == 0 && resp != nullptr) {
        struct soap* soap = responseSoap();
        resp->RecordsReturned = count;
        resp->Backups = soap_new_KVDataset__ArrayOfBackupInfo(soap);
        for (const OwmBackupInfo& b : backups) {
            KVDataset__BackupInfo* out = soap_new_KVDataset__BackupInfo(soap);
            out->BackupVersion = b.backupVersion;
            out->BackupId = b.backupId;
            out->NodeName = soaprecord::text(soap, b.nodeName.c_str());
            out->NodeId = soaprecord::value<int>(soap, b.nodeId);
            out->RetentionType = retentionCode(b.retentionType, out->RetentionType);
            resp->Backups->BackupInfo.push_back(out);
        }
    }
    return finishCommand("dataset_backup_list_next", ret);
}

int DatasetOperation::dataset_backup_version_iter_next(void* request, void* response,
                                                       struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetBackupVersionIterNext*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetBackupVersionIterNextResponse*>(response);
    const std::string tag = textOf(req != nullptr ? req->Tag : nullptr);
    const uint32_t maximum = req != nullptr ? static_cast<uint32_t>(req->MaxRecords) : 0;
    std::list<OwmBackupVersionInfo> versions;
    int32_t count = 0;
    int ret = layerCall("dataset_backup_version_iter_next", 2497, [&](COWMDataset& l) {
        l.kvapi_dataset_backup_version_list_next(tag, maximum, versions, count);
    });
    if (ret == 0 && resp != nullptr) {
        if (count == 0) {
            resp->BackupVersions = nullptr;
        } else {
            struct soap* soap = responseSoap();
            resp->BackupVersions = soap_new_KVDataset__ArrayOfBackupVersionInfo(soap);
            resp->RecordsReturned = count;
            int left = count;
            for (const OwmBackupVersionInfo& v : versions) {
                if (left-- <= 0) break;
                KVDataset__BackupVersionInfo* out = soap_new_KVDataset__BackupVersionInfo(soap);
                out->BackupVersion = v.backupVersion;
                out->BackupStatus = soaprecord::value<int>(soap, v.backupStatus);
                out->VersionFlags = 0;
                out->Description = soaprecord::text(soap, v.description.c_str());
                out->RetentionType = retentionCode(v.retentionType, 4);
                out->BackupIds = soap_new_KVDataset__ArrayOfBackupIdInfo(soap);
                for (const OwmBackupIdInfo& i : v.backupIdInfos) {
                    KVDataset__BackupIdInfo* id = soap_new_KVDataset__BackupIdInfo(soap);
                    id->BackupId = i.backupId;
                    id->IsPrimary = i.nodeId == kPrimaryNodeId;
                    id->NodeId = i.nodeId;
                    id->NodeName = soaprecord::text(soap, i.nodeName.c_str());
                    id->RetentionType = out->RetentionType;
                    out->BackupIds->BackupIdInfo.push_back(id);
                }
                resp->BackupVersions->BackupVersionInfo.push_back(out);
            }
        }
    }
    return finishCommand("dataset_backup_version_iter_next", ret);
}

int DatasetOperation::getDatasetBackupInfo(const std::string& name, const uint32_t* version,
                                           const uint32_t* backupId,
                                           std::list<OwmBackupInfo>& backups) {
    if (name.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2854, "DatasetName needs to be specified.");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    try {
        int32_t v = version != nullptr ? static_cast<int32_t>(*version) : 0;
        int32_t id = backupId != nullptr ? static_cast<int32_t>(*backupId) : 0;
        std::string tag;
        int32_t remaining = 0;
        m_owmDataset->qapi_dp_backup_list_iter_start(
            name, tag, remaining, version != nullptr ? &v : nullptr,
            backupId != nullptr ? &id : nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        backups.splice(
            backups.end(),
            collectPages<OwmBackupInfo>(
                remaining, 1, [&](int32_t maximum, std::list<OwmBackupInfo>& page, int32_t& got) {
                    m_owmDataset->qapi_dp_backup_list_iter_next(maximum, tag, page, got);
                }));
        m_owmDataset->qapi_dp_backup_list_iter_end(tag);
    } catch (const _tagKVXException& e) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2856, e.message);
        return e.status;
    }
    return 0;
}

int DatasetOperation::getBackupVersionInfo(const std::string& name, const uint32_t* version,
                                           std::list<OwmBackupVersionInfo>& versions) {
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    try {
        int32_t v = version != nullptr ? static_cast<int32_t>(*version) : 0;
        std::string tag;
        int32_t remaining = 0;
        m_owmDataset->qapi_dp_backup_version_list_iter_start(
            name, tag, remaining, version != nullptr ? &v : nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr);
        versions.splice(
            versions.end(),
            collectPages<OwmBackupVersionInfo>(
                remaining, 1,
                [&](int32_t maximum, std::list<OwmBackupVersionInfo>& page, int32_t& got) {
                    m_owmDataset->qapi_dp_backup_version_list_iter_next(maximum, tag, page, got);
                }));
        m_owmDataset->qapi_dp_backup_version_list_iter_end(tag);
    } catch (const _tagKVXException& e) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2857, e.message);
        return e.status;
    }
    return 0;
}
