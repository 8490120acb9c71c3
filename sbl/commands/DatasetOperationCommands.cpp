// The dataset commands that translate one web-service request into one call of the dataset
// command layer and its outputs into the response, and the command-line dataset rename.
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/sblglobals.h"
#include "soap/soapH.h"

using dsframe::optionalNumber;
using dsframe::optionalText;
using dsframe::textOf;

// Gives the soap context of the running job, or null when no job is attached, as with a command
// that did not come through a web-service request. The request methods take their response memory
// from here and leave their own unnamed soap parameter unused.
struct soap* DatasetOperation::responseSoap() {
    return job != nullptr ? crbl_job_soap_context(job) : nullptr;
}

// The request methods end here, so that a failing status leaves with at least one error report.
// The status itself passes through unchanged. The fallback text is added when the report list is
// quite empty; a report made earlier, for example by layerCall, keeps its more exact message.
int DatasetOperation::finishCommand(const char* method, int ret) {
    if (ret != 0) {
        // A failure must reach the caller as one: without any report the response would keep
        // its success message.
        if (getErrorReports().empty())
            reportError("DatasetOperation", "???", ret, CRBL_ADMINERROR_LEVEL, 0,
                        "API execution failed");
        // This comes after the fallback report, so the list it works on is not empty for a failed
        // command. A successful command skips it.
        apiUpdateErrorReport(getCmdType());
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::%s() exit ret = %d", method, ret);
    return ret;
}

namespace {

// Turns the request's metadata array into the layer's plain name and value pairs. A null list
// gives no pairs, null entries are left out, and a null Name or Value becomes an empty text. Order
// and duplicates are kept as the caller sent them.
std::list<OwmMetadataField> pairsOf(const KVDataset__ArrayOfMetadata* list) {
    std::list<OwmMetadataField> pairs;
    if (list == nullptr) return pairs;
    for (const KVDataset__Metadata* m : list->Metadata)
        if (m != nullptr) pairs.push_back({textOf(m->Name), textOf(m->Value)});
    return pairs;
}

// Maps the layer's conformance word to the number of the web interface. The comparison is exact,
// so another spelling or case yields the fallback; dataset_get_info passes the value the new
// response record already holds, which therefore stays as it was.
int conformanceCode(const std::string& text, int fallback) {
    if (text == "conformant") return 0;
    if (text == "conforming") return 1;
    if (text == "nonconformant") return 2;
    return fallback;
}

// The position of a word in the table is its code: "protected" gives 0 and "lag_warning" gives 4.
// Reordering the words or inserting one in the middle would change the numbers clients receive,
// and the loop bound has to follow the length of the table.
int protectionCode(const std::string& text) {
    static const char* const words[] = {
        "protected",          "uninitialized", "protection_suspended",
        "protection_failure", "lag_warning",   "lag_error"};
    for (int i = 0; i < 6; ++i)
        if (text == words[i]) return i;
    return -1;
}

}  // namespace

int DatasetOperation::dataset_backup_set_metadata(void* request, void*, struct soap*) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_backup_set_metadata() starting.");
    auto* req = static_cast<_KVDataset__KVDatasetBackupMetadataSet*>(request);
    int ret = 0;
    // Metadata is the one required part of this request, and it is tested before the layer is
    // called, so a refused request opens no connection. An array that is present but has no
    // entries passes the test and reaches the layer as an empty list of pairs.
    if (req == nullptr || req->Metadata == nullptr) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2392, "Need to specify backup metadata");
        ret = CRBL_ERROR_DATASET_OPERATION;
    } else {
        // These locals are the storage behind the optional pointers. They have to live until
        // layerCall returns, because namePtr, versionPtr and idPtr point into them whenever the
        // request has the field. A null pointer tells the layer that the field was absent, which
        // differs from an empty text or a zero.
        std::string name;
        uint32_t version = 0, backupId = 0;
        const std::string* namePtr = optionalText(req->DatasetName, name);
        const uint32_t* versionPtr = optionalNumber(req->BackupVersion, version);
        const uint32_t* idPtr = optionalNumber(req->BackupId, backupId);
        const std::list<OwmMetadataField> pairs = pairsOf(req->Metadata);
        // layerCall connects on first use, runs the lambda and turns a _tagKVXException into a
        // report with number 2393 and the exception's status. Other exception types are not caught
        // there. The lambda captures by reference, which is fine because it runs before layerCall
        // returns.
        ret = layerCall("dataset_backup_set_metadata", 2393, [&](COWMDataset& l) {
            l.kvapi_dataset_backup_metadata_set(namePtr, versionPtr, idPtr, pairs, m_rbacParms);
        });
    }
    return finishCommand("dataset_backup_set_metadata", ret);
}

int DatasetOperation::dataset_backup_list_end(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetListBackupEnd*>(request);
    // A missing request or tag becomes an empty tag and the layer is still called, so it is the
    // layer that judges it. The tag is the one the matching start command handed out.
    const std::string tag = textOf(req != nullptr ? req->Tag : nullptr);
    int ret = layerCall("dataset_backup_list_end", 2488,
                        [&](COWMDataset& l) { l.kvapi_dataset_backup_list_iter_end(tag); });
    return finishCommand("dataset_backup_list_end", ret);
}

int DatasetOperation::dataset_backup_list_start(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetListBackupStart*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetListBackupStartResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    uint32_t id = 0;
    const uint32_t* idPtr = optionalNumber(req != nullptr ? req->BackupId : nullptr, id);
    std::string tag;
    int32_t records = 0;
    // The layer fills tag and records, and the client uses the tag in later calls to name this
    // listing. The dataset name goes in as plain text, empty when missing, while the backup id
    // stays optional and is passed as null when absent.
    int ret = layerCall("dataset_backup_list_start", 2492, [&](COWMDataset& l) {
        l.kvapi_dataset_backup_list_iter_start(name, tag, records, idPtr, m_rbacParms);
    });
    // The outputs are copied on success alone; after a failure the response fields stay untouched
    // and the error report speaks for the command. The tag goes through soaprecord::text with the
    // response's context, since the local string ends with this method while the response is sent
    // later.
    if (ret == 0 && resp != nullptr) {
        resp->RecordCount = records;
        resp->Tag = soaprecord::text(responseSoap(), tag.c_str());
    }
    return finishCommand("dataset_backup_list_start", ret);
}

int DatasetOperation::dataset_backup_version_iter_end(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetBackupVersionIterEnd*>(request);
    const std::string tag = textOf(req != nullptr ? req->Tag : nullptr);
    int ret = layerCall("dataset_backup_version_iter_end", 2495,
                        [&](COWMDataset& l) { l.kvapi_dataset_backup_version_list_end(tag); });
    return finishCommand("dataset_backup_version_iter_end", ret);
}

int DatasetOperation::dataset_backup_version_iter_start(void* request, void* response,
                                                        struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetBackupVersionIterStart*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetBackupVersionIterStartResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    uint32_t version = 0;
    const uint32_t* versionPtr =
        optionalNumber(req != nullptr ? req->BackupVersion : nullptr, version);
    std::string tag;
    int32_t records = 0;
    // Works like dataset_backup_list_start, but the listing is narrowed by an optional backup
    // version instead of a backup id. Note that the version stands before the outputs in this
    // call, whereas the id stands after them in the other one.
    int ret = layerCall("dataset_backup_version_iter_start", 2499, [&](COWMDataset& l) {
        l.kvapi_dataset_backup_version_list_start(name, versionPtr, tag, records, m_rbacParms);
    });
    if (ret == 0 && resp != nullptr) {
        resp->RecordCount = records;
        resp->Tag = soaprecord::text(responseSoap(), tag.c_str());
    }
    return finishCommand("dataset_backup_version_iter_start", ret);
}

int DatasetOperation::dataset_backup_retention_change(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetBackupRetentionChange*>(request);
    std::string name, node;
    const std::string* namePtr = optionalText(req != nullptr ? req->DatasetName : nullptr, name);
    const std::string* nodePtr = optionalText(req != nullptr ? req->NodeName : nullptr, node);
    // Version and retention type are plain values in this request, not pointers, so "absent"
    // cannot be expressed for them. The layer gets a non-null version pointer each time, and a
    // null request sends 0 for both. Name, node and backup id keep the null-when-absent form.
    uint32_t version = req != nullptr ? static_cast<uint32_t>(req->BackupVersion) : 0, id = 0;
    const uint32_t* idPtr = optionalNumber(req != nullptr ? req->BackupId : nullptr, id);
    const uint32_t retention = req != nullptr ? static_cast<uint32_t>(req->RetentionType) : 0;
    int ret = layerCall("dataset_backup_retention_change", 2396, [&](COWMDataset& l) {
        l.kvapi_dataset_backup_change_retention_type(namePtr, &version, idPtr, retention, nodePtr,
                                                     m_rbacParms);
    });
    return finishCommand("dataset_backup_retention_change", ret);
}

int DatasetOperation::dataset_create(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetCreate*>(request);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    std::string description, appName, appServer, appVersion;
    const std::string* descPtr =
        optionalText(req != nullptr ? req->DatasetDescription : nullptr, description);
    const std::string* appPtr =
        optionalText(req != nullptr ? req->ApplicationName : nullptr, appName);
    const std::string* versionPtr =
        optionalText(req != nullptr ? req->ApplicationVersion : nullptr, appVersion);
    // Without an application server the dataset belongs to this host.
    const char* server = req != nullptr && req->ApplicationServerName != nullptr
                             ? req->ApplicationServerName
                             : g_localHostName;
    // The server text is copied like the other optional ones. Only a null server name is replaced
    // by the local host name; an empty text sent by the client is passed on as empty.
    const std::string* serverPtr = optionalText(server, appServer);
    int ret = layerCall("dataset_create", 2371, [&](COWMDataset& l) {
        l.kvapi_dataset_create(name, descPtr, appPtr, serverPtr, versionPtr, m_rbacParms, true,
                               false);
    });
    return finishCommand("dataset_create", ret);
}

int DatasetOperation::dataset_destroy(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetDelete*>(request);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    int ret = layerCall("dataset_destroy", 2374,
                        [&](COWMDataset& l) { l.kvapi_dataset_delete(name, m_rbacParms); });
    return finishCommand("dataset_destroy", ret);
}

int DatasetOperation::dataset_get_metadata(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetMetadataGet*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetMetadataGetResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    std::list<OwmMetadataField> fields;
    int ret = layerCall("dataset_get_metadata", 2385, [&](COWMDataset& l) {
        l.kvapi_dataset_get_metadata(name, fields, m_rbacParms);
    });
    if (ret == 0 && resp != nullptr) {
        struct soap* soap = responseSoap();
        // The array is created before the loop, so a dataset without metadata answers with an
        // empty list rather than a null one. It and its entries are allocated in the response's
        // context and need no delete here.
        resp->Metadata = soap_new_KVDataset__ArrayOfMetadata(soap);
        for (const OwmMetadataField& f : fields) {
            // Fields with the marker anywhere in their name, not just at the start, are held back
            // from the client: "a__KVX__b" is skipped as well as "__KVX__b". Each skip is traced,
            // and the remaining fields keep their order.
            if (f.name.find("__KVX__") != std::string::npos) {
                DS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "DatasetOperation::dataset_get_metadata() member field %s skipped",
                         f.name.c_str());
                continue;
            }
            KVDataset__Metadata* m = soap_new_KVDataset__Metadata(soap);
            m->Name = soaprecord::text(soap, f.name.c_str());
            m->Value = soaprecord::text(soap, f.value.c_str());
            resp->Metadata->Metadata.push_back(m);
        }
    }
    return finishCommand("dataset_get_metadata", ret);
}

int DatasetOperation::dataset_get_policies_end(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetPolicyIterEnd*>(request);
    const std::string tag = textOf(req != nullptr ? req->Tag : nullptr);
    int ret = layerCall("dataset_get_policies_end", 2459,
                        [&](COWMDataset& l) { l.kvapi_dataset_get_policies_end(tag); });
    return finishCommand("dataset_get_policies_end", ret);
}

int DatasetOperation::dataset_get_policies_start(void*, void* response, struct soap*) {
    auto* resp = static_cast<_KVDataset__KVDatasetPolicyIterStartResponse*>(response);
    std::string tag;
    int32_t records = 0;
    // This start command takes no input: the request pointer is unnamed, and the layer gets
    // neither a dataset name nor the caller's access parameters.
    int ret = layerCall("dataset_get_policies_start", 2455,
                        [&](COWMDataset& l) { l.kvapi_dataset_get_policies_start(tag, records); });
    if (ret == 0 && resp != nullptr) {
        resp->RecordCount = records;
        resp->Tag = soaprecord::text(responseSoap(), tag.c_str());
    }
    return finishCommand("dataset_get_policies_start", ret);
}

int DatasetOperation::dataset_get_dp_policy(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetProtectionPolicyGet*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetProtectionPolicyGetResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    std::string policy;
    int ret = layerCall("dataset_get_dp_policy", 2453, [&](COWMDataset& l) {
        l.kvapi_dataset_get_policy(name, policy, m_rbacParms);
    });
    if (ret == 0 && resp != nullptr) {
        // A dataset without a policy is a success, not an error. PolicyName is then left as the
        // response was created, so an empty text is not sent in its place.
        if (policy.empty())
            DS_TRACE(CRBL_INFO_LEVEL,
                     "DatasetOperation::dataset_get_dp_policy() no protection policy is assigned");
        else
            resp->PolicyName = soaprecord::text(responseSoap(), policy.c_str());
    }
    return finishCommand("dataset_get_dp_policy", ret);
}

int DatasetOperation::dataset_protect(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetProtect*>(request);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    // Protect is a number in the request, and every value but 0 means true. A null request gives
    // false together with an empty dataset name.
    const bool protect = req != nullptr && req->Protect != 0;
    int ret = layerCall("dataset_protect", 2400, [&](COWMDataset& l) {
        l.kvapi_dataset_protect(name, protect, m_rbacParms);
    });
    return finishCommand("dataset_protect", ret);
}

int DatasetOperation::dataset_get_info(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetGetInfo*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetGetInfoResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    OwmDatasetInfo info;
    int ret = layerCall("dataset_get_info", 2410,
                        [&](COWMDataset& l) { l.kvapi_dataset_get_info(name, info, m_rbacParms); });
    if (ret == 0 && resp != nullptr) {
        struct soap* soap = responseSoap();
        KVDataset__DatasetInfo* out = soap_new_KVDataset__DatasetInfo(soap);
        // The new record's own status is handed in as the fallback, so a word conformanceCode does
        // not know leaves the field unchanged. ProtectionStatus differs: it is a pointer field and
        // receives -1 for an unknown word, which a client has to be ready for.
        out->ConformanceStatus =
            conformanceCode(info.status.conformanceStatus, out->ConformanceStatus);
        // An unknown protection text gives -1: no status of the six.
        out->ProtectionStatus =
            soaprecord::value<int>(soap, protectionCode(info.status.protectionStatus));
        out->IsApplicationData = info.isApplicationData;
        out->IsDpIgnored = info.isDpIgnored;
        out->IsDpSuspended = info.isDpSuspended;
        out->IsProtected = info.isProtected;
        out->MemberCount = info.memberCount;
        out->StatusFlags = 0;
        resp->DatasetInfo = out;
    }
    return finishCommand("dataset_get_info", ret);
}

int DatasetOperation::dataset_transfer_now(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetTransferNow*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetTransferNowResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    const uint32_t retention = req != nullptr ? static_cast<uint32_t>(req->RetentionType) : 0;
    std::string jobId;
    // The call returns the id of the transfer job in jobId and does not wait for it here. The id
    // is passed on as text, in the form dataset_job_status and dataset_job_result accept in their
    // requests.
    int ret = layerCall("dataset_transfer_now", 2377, [&](COWMDataset& l) {
        l.kvapi_dataset_transfer_now(name, retention, jobId, m_rbacParms);
    });
    if (ret == 0 && resp != nullptr) resp->JobId = soaprecord::text(responseSoap(), jobId.c_str());
    return finishCommand("dataset_transfer_now", ret);
}

int DatasetOperation::dataset_conformance_begin(void* request, void*, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetConformanceInitiate*>(request);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    int ret = layerCall("dataset_conformance_begin", 2398, [&](COWMDataset& l) {
        l.kvapi_dataset_check_conformance(name, m_rbacParms);
    });
    return finishCommand("dataset_conformance_begin", ret);
}

int DatasetOperation::dataset_secondary_retention_info_get(void* request, void* response,
                                                           struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetSecondaryRetentionInfoGet*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetSecondaryRetentionInfoGetResponse*>(response);
    const std::string name = textOf(req != nullptr ? req->DatasetName : nullptr);
    // RetentionType is optional here, unlike in dataset_transfer_now where it is a plain value. A
    // missing one is sent as 4, not as 0, because 0 is a value a client can send itself.
    const uint32_t retention = req != nullptr && req->RetentionType != nullptr
                                   ? static_cast<uint32_t>(*req->RetentionType)
                                   : 4;
    std::list<RetentionInfo> entries;
    int ret = layerCall("dataset_secondary_retention_info_get", 2445, [&](COWMDataset& l) {
        l.kvapi_dataset_get_secondary_retention_type(name, retention, entries, m_rbacParms);
    });
    if (ret == 0 && resp != nullptr) {
        struct soap* soap = responseSoap();
        resp->RetentionInfo = soap_new_KVDataset__ArrayOfRetentionInfo(soap);
        for (const RetentionInfo& r : entries) {
            KVDataset__RetentionInfo* out = soap_new_KVDataset__RetentionInfo(soap);
            out->RetentionType = r.retentionType;
            out->Count = r.count;
            out->Duration = r.duration;
            resp->RetentionInfo->RetentionInfo.push_back(out);
        }
    }
    return finishCommand("dataset_secondary_retention_info_get", ret);
}

// ----- command line ---------------------------------------------------------------------------

int DatasetOperation::dataset_rename(const std::string& oldName, const std::string& newName) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_rename() starting.");
    if (oldName.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 9711, "Dataset name is not specified");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    if (newName.empty()) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 9712, "New Dataset name is not specified");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    // The write permission is checked here because the edit calls below take no access parameters,
    // while most kvapi calls in this file are given m_rbacParms. The check names the old dataset
    // name, the one that exists at this moment, and a refusal returns before an edit is opened.
    int ret = checkDatasetRbac(RbacResource{oldName, "OWM.DataSet.Write", kRbacTypeDataset});
    if (ret != 0) return ret;
    ret = layerCall("dataset_rename", 9713, [&](COWMDataset& l) {
        // The inner try is there for the rollback; the report is made by layerCall, which catches
        // the rethrown exception and uses number 9713. Without the rethrow a failed rename would
        // return 0 and print the success line.
        try {
            int32_t lockId = -1;
            l.qapi_dataset_edit_begin(oldName, lockId, false);
            // The lock id is stored before the first change, since resetEditLockId receives the
            // dataset name and a flag but no id. A modify or commit that throws can then be undone
            // from the handler below.
            setEditLockId(lockId);
            // Of the optional attributes only the new name is given; the null ones are left out of
            // the change. The edit takes effect with the commit that follows, so the order begin,
            // modify, commit has to stay.
            l.qapi_dataset_modify(lockId, nullptr, nullptr, nullptr, &newName, nullptr, nullptr,
                                  nullptr, nullptr);
            l.qapi_dataset_edit_commit(lockId, false, nullptr);
            resetEditLockId(oldName, false);
        } catch (const _tagKVXException&) {
            // The open edit is rolled back; the failure that ended it is the one reported.
            try {
                // The flag true asks for the rollback, where the success path passes false after
                // the commit. This call can throw too, so it has its own handler that merely
                // traces; otherwise the second exception would replace the first and hide why the
                // rename failed.
                resetEditLockId(oldName, true);
            } catch (const _tagKVXException& rollback) {
                DS_TRACE(CRBL_ADMINERROR_LEVEL, "DatasetOperation::dataset_rename rollback: %s",
                         rollback.message.c_str());
            }
            throw;
        }
    });
    // The command line has no response to fill, so the outcome is printed and the status returned
    // directly, without finishCommand.
    if (ret == 0) printOutput("The operation completed successfully.\n");
    return ret;
}
