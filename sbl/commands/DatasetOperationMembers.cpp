// A dataset's metadata as every member command reads it (with migrated storage-system names
// rewritten and saved), and the member iteration of the dataset service: start reads the
// member records into parserVector, next hands them out as storage resources, end empties it.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "soap/soapH.h"
#include "sbl/core/OperationJob.h"

std::list<DSMetadataRecord> parserVector;

int DatasetOperation::getDSMetadata(const std::string& name,
                                    std::list<OwmMetadataField>& metadata) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::getDSMetadata() starting.");
    metadata.clear();
    if (m_owmDataset == nullptr) {
        int status = setupConnection();
        if (status != 0) return status;
    }
    bool found = false;
    std::list<OwmMetadataField> fields;
    try {
        int32_t records = 0;
        std::string tag;
        const bool includeMetadata = true;
        m_owmDataset->qapi_dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr,
                                                        nullptr, &includeMetadata, nullptr, nullptr,
                                                        nullptr, nullptr, nullptr);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::getDSMetadata() Number of records present: %d", records);
        if (records == 1) {
            std::list<OwmDatasetInfo> datasets;
            int32_t returned = 0;
            m_owmDataset->qapi_dataset_list_info_iter_next(1, tag, datasets, returned);
            for (const OwmDatasetInfo& d : datasets) {
                if (d.datasetName != name) continue;
                DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::getDSMetadata() found");
                fields = d.metadata;
                found = true;
                break;
            }
        }
        m_owmDataset->qapi_dataset_list_info_iter_end(tag);
    } catch (const _tagKVXException& e) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::getDSMetadata(). QAPI execution failed. %s", e.message.c_str());
        reportDataset(e.status, 2386, e.message);
        return e.status;
    }
    int ret = 0;
    if (!found) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2387, "Could not find dataset %s.", name.c_str());
        ret = CRBL_ERROR_DATASET_OPERATION;
    } else {
        ret = refreshMetadaWithNewHostName(name, fields, metadata);
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::getDSMetadata() exit ret = %d", ret);
    return ret;
}

int DatasetOperation::refreshMetadaWithNewHostName(const std::string& name,
                                                   const std::list<OwmMetadataField>& fields,
                                                   std::list<OwmMetadataField>& metadata) {
    bool changed = false;
    for (const OwmMetadataField& field : fields) {
        DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::refreshMetadaWithNewHostName() FieldName = %s",
                 field.name.c_str());
        if (!DSMetadataParser::isMemberField(field.name)) {
            metadata.push_back(field);
            continue;
        }
        DSMetadataRecord record(field.value);
        if (g_migratePaths != 0) {
            std::vector<std::string> systems;
            DSMetadataParser::getStorageSystemNames(record.text, systems);
            for (const std::string& system : systems) {
                std::string migrated;
                bool known = false;
                getDstPathName(system, migrated, true, known);
                if (!known || migrated.empty()) migrated = system;
                DSMetadataParser::updateHostName(record.text, system, migrated, changed);
            }
        }
        metadata.push_back({field.name, DSMetadataParser::memberText(record)});
    }
    int ret = 0;
    if (changed) {
        // The migrated names are saved once, in one edit of the whole metadata.
        int32_t lockId = -1;
        try {
            m_owmDataset->qapi_dataset_edit_begin(name, lockId, false);
        } catch (const _tagKVXException& e) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::refreshMetadaWithNewHostName(). QAPI execution "
                     "qapi_dataset_edit_begin failed. %s",
                     e.message.c_str());
            reportDataset(e.status, 2898, e.message);
            ret = e.status;
        }
        if (ret == 0) {
            try {
                m_owmDataset->qapi_dataset_modify(lockId, nullptr, nullptr, &metadata, nullptr,
                                                  nullptr, nullptr, nullptr, nullptr);
                m_owmDataset->qapi_dataset_edit_commit(lockId, false, nullptr);
            } catch (const _tagKVXException& e) {
                DS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "DatasetOperation::refreshMetadaWithNewHostName(). QAPI execution "
                         "qapi_dataset_modify failed. %s",
                         e.message.c_str());
                reportDataset(e.status, 2899, e.message);
                ret = e.status;
                try {
                    m_owmDataset->qapi_dataset_edit_rollback(lockId);
                } catch (const _tagKVXException&) {
                    // The failure that ended the edit is the one reported.
                }
            }
        }
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::refreshMetadaWithNewHostName(). retval %d.",
             ret);
    return ret;
}

int DatasetOperation::dataset_get_member_start(void* request, void* response, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_get_member_start() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetMemberIterStart*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetMemberIterStartResponse*>(response);
    int ret = 0;
    if (req == nullptr || req->DatasetName == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2493, "Dataset name is not defined.");
        ret = CRBL_ERROR_DATASET_OPERATION;
    }
    const std::string name = ret == 0 ? std::string(req->DatasetName) : std::string();
    if (ret == 0) {
        DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_get_member_start() %s",
                 name.c_str());
        ret = checkDatasetRbac(RbacResource{name, "OWM.DataBase.Read", kRbacTypeDataset});
    }
    std::list<OwmMetadataField> metadata;
    if (ret == 0) ret = getDSMetadata(name, metadata);
    if (ret == 0) {
        for (const OwmMetadataField& f : metadata)
            if (DSMetadataParser::isMemberField(f.name)) parserVector.emplace_back(f.value);
        // The iteration's tag is that of the job whose child serves its next and end requests.
        std::string tag = crbl_server_job_tag();
        if (tag.empty() && job != nullptr) tag = crbl_job_tag(job);
        if (resp != nullptr) {
            resp->RecordCount = static_cast<int>(parserVector.size());
            resp->Tag = soaprecord::text(responseSoap(), tag.c_str());
        }
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_get_member_start() MemberCount = %d Tag = %s",
                 static_cast<int>(parserVector.size()), tag.c_str());
    }
    return finishCommand("dataset_get_member_start", ret);
}

int DatasetOperation::dataset_get_member_next(void* request, void* response, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_get_member_next() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetMemberIterNext*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetMemberIterNextResponse*>(response);
    // Compared as unsigned numbers: a negative maximum hands out every record.
    const uint32_t maximum = req != nullptr ? static_cast<uint32_t>(req->MaxRecords) : 0;
    const size_t n = std::min<size_t>(maximum, parserVector.size());
    struct soap* soap = responseSoap();
    KVDataset__ArrayOfDatasetMemberInfo* members =
        soap_new_KVDataset__ArrayOfDatasetMemberInfo(soap);
    if (resp != nullptr) resp->Members = members;
    auto add = [&](KVCommon__ArrayOfKVStorageResource* list, int type, const std::string& name) {
        KVCommon__KVStorageResource* r = soap_new_KVCommon__KVStorageResource(soap);
        r->ResourceType = type;
        r->ResourceName = soaprecord::text(soap, name.c_str());
        list->KVStorageResource.push_back(r);
    };
    for (size_t i = 0; i < n; ++i) {
        const DSMetadataRecord record = parserVector.front();
        parserVector.pop_front();
        KVDataset__DatasetMemberInfo* member = soap_new_KVDataset__DatasetMemberInfo(soap);
        member->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        std::vector<std::string> names;
        DSMetadataParser::getFileSystemNames(record.text, names);
        for (const std::string& fs : names) add(member->StorageResources, 6, fs);
        names.clear();
        DSMetadataParser::getHostVolumeNames(record.text, names);
        for (const std::string& hv : names) add(member->StorageResources, 5, hv);
        std::string diskGroup;
        if (DSMetadataParser::getFirstTagValue(record.text, DSMetadataParser::kDgOpen,
                                               DSMetadataParser::kDgClose, diskGroup) &&
            !diskGroup.empty())
            add(member->StorageResources, 4, diskGroup);
        const int pathType = DSMetadataParser::isMemberWithoutLuns(record.text) ? 10 : 12;
        names.clear();
        DSMetadataParser::getLunPaths(record.text, names);
        for (const std::string& path : names) add(member->StorageResources, pathType, path);
        members->DatasetMemberInfo.push_back(member);
    }
    return finishCommand("dataset_get_member_next", 0);
}

int DatasetOperation::dataset_get_member_end(void*, void*, struct soap*) {
    parserVector.clear();
    return 0;
}
