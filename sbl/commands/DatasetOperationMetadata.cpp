// The dataset commands that read a backup version's metadata, set a dataset's protection
// policy, replace a dataset's metadata and report the transfer status of backup versions.
#include "sbl/commands/DatasetOperationFrame.h"
#include "soap/soapH.h"

using dsframe::textOf;

int DatasetOperation::dataset_backup_get_metadata(void* request, void* response, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_get_metadata() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupMetadataGet*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetBackupMetadataGetResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    const uint32_t version = req != nullptr ? req->BackupVersion : 0;
    std::list<BackupMetadataEntry> entries;
    int ret =
        layerCall("dataset_backup_metadata_get() kvapi_dataset_backup_metadata_get", 2390,
                  [&](COWMDataset& l) {
                      l.kvapi_dataset_backup_metadata_get(name, &version, entries, m_rbacParms);
                  });
    if (ret == 0 && resp != nullptr) {
        struct soap* soap = responseSoap();
        resp->BackupMetadata = soap_new_KVDataset__ArrayOfBackupMetadata(soap);
        for (const BackupMetadataEntry& e : entries) {
            KVDataset__BackupMetadata* out = soap_new_KVDataset__BackupMetadata(soap);
            if (e.hasBackupId) out->BackupId = soaprecord::value<unsigned int>(soap, e.backupId);
            out->Metadata = soap_new_KVDataset__ArrayOfMetadata(soap);
            for (const OwmMetadataField& f : e.metadata) {
                // The product's own member records stay hidden.
                if (f.name.find("__KVX__") != std::string::npos) continue;
                DS_TRACE(CRBL_VERBOSE_LEVEL,
                         "DatasetOperation::dataset_backup_get_metadata()  FieldName = %s, "
                         "FieldValue = %s ",
                         f.name.c_str(), f.value.c_str());
                KVDataset__Metadata* m = soap_new_KVDataset__Metadata(soap);
                m->Name = soaprecord::text(soap, f.name.c_str());
                m->Value = soaprecord::text(soap, f.value.c_str());
                out->Metadata->Metadata.push_back(m);
            }
            resp->BackupMetadata->BackupMetadata.push_back(out);
        }
    }
    return finishCommand("dataset_backup_get_metadata", ret);
}

int DatasetOperation::dataset_set_dp_policy(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_set_dp_policy() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetProtectionPolicySet*>(request);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    const std::string policy = textOf(req != nullptr ? req->PolicyName : nullptr);
    int ret =
        layerCall("dataset_set_dp_policy kvapi_dataset_set_policy", 2450,
                  [&](COWMDataset& l) { l.kvapi_dataset_set_policy(name, policy, m_rbacParms); });
    return finishCommand("dataset_set_dp_policy", ret);
}

int DatasetOperation::dataset_set_metadata(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_set_metadata() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetMetadataSet*>(request);
    int ret = 0;
    if (req == nullptr || req->Metadata == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2379, "Dataset meta data not specified.");
        ret = CRBL_ERROR_DATASET_OPERATION;
    } else {
        const std::string name = textOf(req->DatasetName);
        std::list<OwmMetadataField> pairs;
        for (const KVDataset__Metadata* m : req->Metadata->Metadata)
            if (m != nullptr) pairs.push_back({textOf(m->Name), textOf(m->Value)});
        ret = layerCall(
            "dataset_set_metadata() kvapi_dataset_set_metadata", 2380,
            [&](COWMDataset& l) { l.kvapi_dataset_set_metadata(name, pairs, m_rbacParms); });
    }
    return finishCommand("dataset_set_metadata", ret);
}

int DatasetOperation::dataset_backup_status(void* request, void* response, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_status() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupStatus*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetBackupStatusResponse*>(response);
    int ret = 0;
    if (req == nullptr || req->BackupVersions == nullptr ||
        req->BackupVersions->BackupVersion.empty()) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_backup_status(). Backup version is not specified.");
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2433, "Backup version is not specified.");
        ret = CRBL_ERROR_DATASET_OPERATION;
    } else {
        const std::string name = textOf(req->DatasetName);
        std::list<BackupTransferStatus> entries;
        for (unsigned int v : req->BackupVersions->BackupVersion) entries.push_back({v, 5});
        ret = layerCall("kvapi_dataset_backup_transfer_status()", 2434, [&](COWMDataset& l) {
            l.kvapi_dataset_backup_transfer_status(name, entries, m_rbacParms);
        });
        if (ret == 0 && resp != nullptr) {
            resp->TransferStatus = soap_new_KVDataset__ArrayOfTransferStatus(responseSoap());
            for (const BackupTransferStatus& e : entries)
                resp->TransferStatus->TransferStatus.push_back(e.nTransferStatus);
        }
    }
    return finishCommand("dataset_backup_status", ret);
}
