// The backup delete command (type 51): one backup by id, or the backups of a version on the
// primary node, the other nodes or all nodes. A delete by id and a delete of a version's
// primary backups wait for every transfer of the version to be done, unless the management
// server's release (3.9.0.0 or lower) cannot tell.
//
// A server that counted records and then hands out an empty page ends the walk with a failure
// report: a version whose backups could not all be read must not be judged complete, nor
// deleted in part.
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/owm/COWMVersion.h"
#include "soap/soapH.h"

namespace {

// The release at and below which the server keeps no transfer states the check can read.
const COWMVersion kTransferCheckRelease(3, 9, 0, 0);

constexpr uint32_t kDeleteAll = 0;
constexpr uint32_t kDeletePrimary = 1;
constexpr uint32_t kDeleteSecondary = 2;

struct PageMissing {};

// Every record of a backup iteration started with `records`, one per page; an empty page
// while records remain throws PageMissing (the caller reports it).
template <class Each>
void eachBackup(COWMDataset& layer, const std::string& tag, int32_t records, Each each) {
    int32_t remaining = records;
    while (remaining > 0) {
        std::list<OwmBackupInfo> page;
        int32_t returned = 0;
        layer.qapi_dp_backup_list_iter_next(1, tag, page, returned);
        if (page.empty()) throw PageMissing{};
        remaining -= static_cast<int32_t>(page.size());
        for (const OwmBackupInfo& b : page)
            if (!each(b)) return;
    }
}

std::string missingText(const std::string& name) {
    return "The management server returned fewer backups of dataset " + name + " than it counted.";
}

}  // namespace

int DatasetOperation::checkBackupTransferStatus(const std::string& name, const uint32_t* version,
                                                const uint32_t* backupId, bool& complete) {
    complete = true;
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    int step = 2916;
    try {
        const std::string release = m_owmDataset->getFirstServer()->getVersion();
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::checkBackupTransferStatus: management server release %s",
                 release.c_str());
        const COWMVersion server(release);
        if (!owmVersionLess(kTransferCheckRelease, server)) return 0;
    } catch (const _tagKVXException& e) {
        reportDataset(e.status, step, e.message);
        return e.status;
    }
    if (version == nullptr && backupId == nullptr) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_FATALERROR_LEVEL,
                    2915, "Internal Error. Both backup vesion and backup ID are unspecified.");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    std::string tag;
    bool open = false;
    try {
        int32_t v = version != nullptr ? static_cast<int32_t>(*version) : 0;
        if (version == nullptr) {
            const int32_t id = static_cast<int32_t>(*backupId);
            int32_t records = 0;
            m_owmDataset->qapi_dp_backup_list_iter_start(name, tag, records, nullptr, &id, nullptr,
                                                         nullptr, nullptr, nullptr, nullptr);
            open = true;
            std::list<OwmBackupInfo> page;
            if (records != 0) {
                int32_t returned = 0;
                m_owmDataset->qapi_dp_backup_list_iter_next(1, tag, page, returned);
            }
            open = false;
            m_owmDataset->qapi_dp_backup_list_iter_end(tag);
            // A backup the server does not know has no transfer to wait for; its delete is
            // left to answer for it.
            if (page.empty()) return 0;
            v = page.front().backupVersion;
        }
        step = 2917;
        int32_t records = 0;
        m_owmDataset->qapi_dp_backup_list_iter_start(name, tag, records, &v, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr, nullptr);
        open = true;
        eachBackup(*m_owmDataset, tag, records, [&](const OwmBackupInfo& b) {
            if (b.isAddingMembers) complete = false;
            for (const OwmBackupTransferInfo& t : b.transferInfos)
                if (t.transferStatus != "transferred") complete = false;
            return complete;
        });
        open = false;
        m_owmDataset->qapi_dp_backup_list_iter_end(tag);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::checkBackupTransferStatus: version %d transfers %s", v,
                 complete ? "complete" : "not complete");
        return 0;
    } catch (const PageMissing&) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, step, missingText(name));
        complete = false;
        try {
            m_owmDataset->qapi_dp_backup_list_iter_end(tag);
        } catch (const _tagKVXException&) {
        }
        return CRBL_ERROR_DATASET_OPERATION;
    } catch (const _tagKVXException& e) {
        reportDataset(e.status, step, e.message);
        if (open) {
            try {
                m_owmDataset->qapi_dp_backup_list_iter_end(tag);
            } catch (const _tagKVXException&) {
            }
        }
        return e.status;
    }
}

int DatasetOperation::dataset_backup_delete(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_delete() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupDelete*>(request);
    const char* nameText = req != nullptr ? req->DatasetName : nullptr;
    const std::string name = dsframe::textOf(nameText);
    const bool allowDeferred = true, deleteMultiple = true;
    int ret = 0;

    if (req != nullptr && req->BackupId != nullptr) {
        const uint32_t backupId = static_cast<uint32_t>(*req->BackupId);
        if (nameText == nullptr) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2402,
                          "Could not determine access by using backup id. Please retry by "
                          "specify the dataset name.");
            return finishCommand("dataset_backup_delete", CRBL_ERROR_DATASET_OPERATION);
        }
        ret = checkDatasetRbac(RbacResource{name, "OWM.BackupManager.Backup", kRbacTypeDataset});
        bool complete = true;
        if (ret == 0) ret = checkBackupTransferStatus(name, nullptr, &backupId, complete);
        if (ret == 0 && !complete) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_delete: transfers of backup %u not done",
                     backupId);
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2913,
                          "All corresponding backup transfers are not complete for backup ID " +
                              std::to_string(backupId));
            ret = CRBL_ERROR_DATASET_OPERATION;
        }
        if (ret == 0) {
            const int32_t id = static_cast<int32_t>(backupId);
            ret = layerCall("dataset_backup_delete", 2403, [&](COWMDataset& l) {
                l.qapi_dp_backup_version_delete(&id, nullptr, nullptr, nullptr, &allowDeferred,
                                                &deleteMultiple);
            });
        }
        return finishCommand("dataset_backup_delete", ret);
    }

    if (nameText == nullptr || req->WhatToDelete == nullptr || req->BackupVersion == nullptr) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::dataset_backup_delete: missing input");
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2404,
                      "DatasetName, BackupVersion and WhatToDelete need to be specified.");
        return finishCommand("dataset_backup_delete", CRBL_ERROR_DATASET_OPERATION);
    }
    const uint32_t what = static_cast<uint32_t>(*req->WhatToDelete);
    if (what != kDeleteAll && what != kDeletePrimary && what != kDeleteSecondary) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::dataset_backup_delete: what %u", what);
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2405,
                      "Invalid parameters specified for the input: WhatToDelete.");
        return finishCommand("dataset_backup_delete", CRBL_ERROR_DATASET_OPERATION);
    }
    const uint32_t version = static_cast<uint32_t>(*req->BackupVersion);
    ret = checkDatasetRbac(RbacResource{name, "OWM.BackupManager.Backup", kRbacTypeDataset});
    if (ret == 0 && what == kDeletePrimary) {
        bool complete = true;
        ret = checkBackupTransferStatus(name, &version, nullptr, complete);
        if (ret == 0 && !complete) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_backup_delete: transfers of version %u not done",
                     version);
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2914,
                          "All corresponding backup transfers are not complete for backup "
                          "version " +
                              std::to_string(version));
            ret = CRBL_ERROR_DATASET_OPERATION;
        }
    }
    if (ret != 0) return finishCommand("dataset_backup_delete", ret);

    std::list<int32_t> doomed;
    ret = layerCall("dataset_backup_delete", 2406, [&](COWMDataset& l) {
        const int32_t v = static_cast<int32_t>(version);
        std::string tag;
        int32_t records = 0;
        l.qapi_dp_backup_list_iter_start(name, tag, records, &v, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, nullptr);
        try {
            eachBackup(l, tag, records, [&](const OwmBackupInfo& b) {
                const bool primary = b.nodeId == kPrimaryNodeId;
                if (what == kDeleteAll || (what == kDeletePrimary && primary) ||
                    (what == kDeleteSecondary && !primary))
                    doomed.push_back(b.backupId);
                return true;
            });
        } catch (const PageMissing&) {
            l.qapi_dp_backup_list_iter_end(tag);
            _tagKVXException e;
            e.status = CRBL_ERROR_DATASET_OPERATION;
            e.message = missingText(name);
            throw e;
        }
        l.qapi_dp_backup_list_iter_end(tag);
        for (const int32_t id : doomed)
            l.qapi_dp_backup_version_delete(&id, nullptr, nullptr, nullptr, &allowDeferred,
                                            &deleteMultiple);
    });
    return finishCommand("dataset_backup_delete", ret);
}
