// The single dataset calls: create, destroy, edit sessions and their members, modify,
// conformance, the start of the member list and the raw request.
#include <strings.h>
#include <unistd.h>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/owm/COWMImpl.h"
#include "sbl/owm/OwmDatasetCalls.h"

namespace {

constexpr int kObjectNotFound = 22255;
constexpr int kNotAMember = 22242;

// Failure traces: the call's name and the reason.
constexpr const char* kFailed = "COWMImpl: dataset call failed, reason: %s";

qa_elem_t* applicationInfo(const OwmApplicationInfo& application) {
    qa_elem_t* info = qa_elem_new("application-info");
    qa_child_add_string(info, "application-name", application.name.c_str());
    qa_child_add_string(info, "application-server-name", application.serverName.c_str());
    qa_child_add_string(info, "application-version", application.version.c_str());
    return info;
}

qa_elem_t* memberParameters(const OwmTextList& members) {
    qa_elem_t* list = qa_elem_new("dataset-member-parameters");
    for (const std::string& m : members) {
        qa_elem_t* one = qa_elem_new("dataset-member-parameter");
        qa_child_add_string(one, "object-name-or-id", m.c_str());
        qa_child_add(list, one);
    }
    return list;
}

// The storage systems the members lie on (the text before the first ":/"), each once.
OwmTextList storageSystemsOf(const OwmTextList& members) {
    OwmTextList systems;
    for (const std::string& m : members) {
        const std::string system = m.substr(0, m.find(":/"));
        bool seen = false;
        for (const std::string& s : systems)
            seen = seen || strcasecmp(s.c_str(), system.c_str()) == 0;
        if (!seen) systems.push_back(system);
    }
    return systems;
}

}  // namespace

void COWMImpl::createDataset(const std::string& name, int32_t& datasetId,
                             const std::string* description, const OwmApplicationInfo* application,
                             const bool* nonDisruptiveRestore, const bool* primaryRetention,
                             OwmRelease release) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_create: dataset: %s", name.c_str());
    traceQapiCall("dataset-create", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-create");
    qa_child_add_string(request, "dataset-name", name.c_str());
    owm::addText(request, "dataset-description", description, true);
    if (application != nullptr) {
        qa_elem_t* info = applicationInfo(*application);
        qa_child_add_bool(info, "is-application-responsible-for-primary-backup", 1);
        if (release >= OwmRelease::amber)
            owm::addBool(info, "is-application-managing-primary-backup-retention",
                         primaryRetention);
        qa_child_add(request, info);
    }
    qa_child_add_bool(request, "is-application-data", 1);
    if (release >= OwmRelease::cedar && application != nullptr)
        owm::addBool(request, "requires-non-disruptive-restore", nonDisruptiveRestore);
    owm::ElemPtr reply = call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(17, name.c_str(), serverErrno, why.c_str());
    });
    datasetId = owm::integer(reply.get(), "dataset-id");
}

void COWMImpl::qapi_dataset_create(const std::string& name, int32_t& datasetId,
                                   const std::string* description,
                                   const OwmApplicationInfo* application,
                                   const bool* nonDisruptiveRestore, const bool* primaryRetention) {
    createDataset(name, datasetId, description, application, nonDisruptiveRestore, primaryRetention,
                  OwmRelease::base);
}

void COWMImpl::qapi_dataset_destroy(const std::string& name, bool cancelEditSessions, bool force) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_destroy: dataset: %s", name.c_str());
    traceQapiCall("dataset-destroy", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-destroy");
    qa_child_add_string(request, "dataset-name-or-id", name.c_str());
    qa_child_add_bool(request, "cancel-edit-sessions", cancelEditSessions ? 1 : 0);
    qa_child_add_bool(request, "force", force ? 1 : 0);
    call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(18, name.c_str(), serverErrno, why.c_str());
    });
}

void COWMImpl::qapi_dataset_edit_begin(const std::string& nameOrId, int32_t& lockId, bool force) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_edit_begin: dataset: %s",
               nameOrId.c_str());
    traceQapiCall("dataset-edit-begin", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-edit-begin");
    qa_child_add_string(request, "dataset-name-or-id", nameOrId.c_str());
    qa_child_add_bool(request, "force", force ? 1 : 0);
    owm::ElemPtr reply = call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(20, nameOrId.c_str(), serverErrno, why.c_str());
    });
    lockId = owm::integer(reply.get(), "edit-lock-id");
}

void COWMImpl::qapi_dataset_edit_commit(int32_t lockId, bool dryRun,
                                        std::list<OwmDryRunResult>* results) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_edit_commit: LockID = %d dry run: %d",
               lockId, dryRun ? 1 : 0);
    traceQapiCall("dataset-edit-commit", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-edit-commit");
    qa_child_add_int(request, "edit-lock-id", lockId);
    qa_child_add_bool(request, "dry-run", dryRun ? 1 : 0);
    owm::ElemPtr reply = call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(21, lockId, serverErrno, why.c_str());
    });
    qa_elem_t* dry = qa_elem_child(reply.get(), "dry-run-results");
    if (results == nullptr || dry == nullptr) return;
    results->clear();
    owm::eachChild(dry, [&](qa_elem_t* r) { results->push_back(readDryRunResult(r)); });
}

void COWMImpl::qapi_dataset_edit_rollback(int32_t lockId) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_edit_rollback: LockID = %d", lockId);
    traceQapiCall("dataset-edit-rollback", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-edit-rollback");
    qa_child_add_int(request, "edit-lock-id", lockId);
    call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(22, lockId, serverErrno, why.c_str());
    });
}

void COWMImpl::qapi_dataset_add_member(const OwmTextList& members, int32_t lockId,
                                       bool existingMemberOk) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_add_member: LockID = %d", lockId);
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "Number of Members = %d", static_cast<int>(members.size()));
    for (const std::string& m : members)
        OWM_TRACE2(CRBL_VERBOSE_LEVEL, "Member name = %s", m.c_str());
    traceQapiCall("dataset-add-member", __FILE__, __LINE__);
    owm::ElemPtr request(qa_elem_new("dataset-add-member"));
    qa_child_add_int(request.get(), "edit-lock-id", lockId);
    qa_child_add_bool(request.get(), "is-existing-member-ok", existingMemberOk ? 1 : 0);
    qa_child_add(request.get(), memberParameters(members));
    const OwmTextList systems = storageSystemsOf(members);
    const int wait = g_OWMRbacRetrySleepSecs;
    const int tries = g_OWMRbacRetries;
    int attempts = 0;
    int serverErrno = 0;
    std::string reason;
    do {
        qa_elem_t* reply = nullptr;
        const int result = executeDatasetApi(request.get(), reply);
        owm::ElemPtr held(reply);
        if (result == 0) return;
        serverErrno = static_cast<int>(qa_results_errno(reply));
        reason = owm::textOf(qa_results_reason(reply));
        if (result != kObjectNotFound) break;
        // The server may not have looked at the systems since the members were made.
        OWM_TRACE2(CRBL_VERBOSE_LEVEL,
                   "qapi_dataset_add_member-Object not found (Error:%d), calling "
                   "owm-object-refresh qapi",
                   kObjectNotFound);
        static const OwmTextList kMonitors{"qtree", "file_system"};
        for (const std::string& system : systems) {
            qapi_owm_object_refresh(system, &kMonitors);
            OWM_TRACE2(CRBL_VERBOSE_LEVEL,
                       "qapi_dataset_add_member-qapi_owm_object_refresh called successfully.");
        }
        ++attempts;
        if (wait > 0) sleep(static_cast<unsigned>(wait));
    } while (attempts < tries);
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "qapi_dataset_add_member = %s and error number = %d",
               reason.c_str(), serverErrno);
    OWM_ERROR(19, lockId, serverErrno, reason.c_str());
}

void COWMImpl::qapi_dataset_remove_member(const OwmTextList& members, int32_t lockId,
                                          bool tolerateMissing) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_remove_member: LockID = %d", lockId);
    traceQapiCall("dataset-remove-member", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-remove-member");
    qa_child_add_int(request, "edit-lock-id", lockId);
    qa_child_add(request, memberParameters(members));
    call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        if (tolerateMissing && (serverErrno == kObjectNotFound || serverErrno == kNotAMember)) {
            OWM_TRACE2(CRBL_VERBOSE_LEVEL,
                       "COWMImpl::qapi_dataset_remove_member ignored the error: %d", serverErrno);
            return;
        }
        OWM_ERROR(27, lockId, serverErrno, why.c_str());
    });
}

void COWMImpl::modifyDataset(int32_t lockId, const OwmApplicationInfo* application,
                             const std::string* description,
                             const std::list<OwmMetadataField>* metadata,
                             const std::string* newName, const bool* ignored, const bool* suspended,
                             const std::string* policy, const bool* nonDisruptiveRestore,
                             OwmRelease release) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_modify: LockID = %d", lockId);
    traceQapiCall("dataset-modify", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-modify");
    qa_child_add_int(request, "edit-lock-id", lockId);
    if (application != nullptr) qa_child_add(request, applicationInfo(*application));
    owm::addText(request, "dataset-description", description, true);
    owm::addText(request, "dataset-name", newName, true);
    owm::addText(request, "protection-policy-name-or-id", policy, true);
    owm::addBool(request, "is-dp-ignored", ignored);
    const bool newForm = release >= OwmRelease::cedar;
    owm::addBool(request, newForm ? "is-suspended" : "is-dp-suspended", suspended);
    if (metadata != nullptr)
        qa_child_add(request, makeMetadataFieldList("dataset-metadata", *metadata));
    if (newForm) owm::addBool(request, "requires-non-disruptive-restore", nonDisruptiveRestore);
    call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(26, lockId, serverErrno, why.c_str());
    });
}

void COWMImpl::qapi_dataset_modify(int32_t lockId, const OwmApplicationInfo* application,
                                   const std::string* description,
                                   const std::list<OwmMetadataField>* metadata,
                                   const std::string* newName, const bool* ignored,
                                   const bool* suspended, const std::string* policy,
                                   const bool* nonDisruptiveRestore) {
    modifyDataset(lockId, application, description, metadata, newName, ignored, suspended, policy,
                  nonDisruptiveRestore, OwmRelease::base);
}

void COWMImpl::qapi_dataset_conform_begin(const std::string& nameOrId) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMImpl::qapi_dataset_conform_begin: dataset: %s",
               nameOrId.c_str());
    traceQapiCall("dataset-conform-begin", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-conform-begin");
    qa_child_add_string(request, "dataset-name-or-id", nameOrId.c_str());
    call(request, 2, kFailed, [&](int serverErrno, const std::string& why) {
        OWM_ERROR(43, nameOrId.c_str(), serverErrno, why.c_str());
    });
}

void COWMImpl::qapi_dataset_member_list_info_iter_start(const std::string& nameOrId,
                                                        int32_t& records, std::string& tag,
                                                        const std::string* nodeName,
                                                        const bool* includeIndirect,
                                                        const std::string* storagesetNameOrId,
                                                        const bool* suppressStatusRefresh) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL,
               "COWMImpl::qapi_dataset_member_list_info_iter_start for dataset name or Id: %s",
               nameOrId.c_str());
    traceQapiCall("dataset-member-list-info-iter-start", __FILE__, __LINE__);
    qa_elem_t* request = qa_elem_new("dataset-member-list-info-iter-start");
    qa_child_add_string(request, "dataset-name-or-id", nameOrId.c_str());
    owm::addText(request, "dp-node-name", nodeName, true);
    owm::addText(request, "storageset-name-or-id", storagesetNameOrId, true);
    owm::addBool(request, "include-indirect", includeIndirect);
    owm::addBool(request, "suppress-status-refresh", suppressStatusRefresh);
    owm::ElemPtr reply = call(request, 2, "qapi_dataset_member_list_info_iter_start = %s",
                              [&](int serverErrno, const std::string& why) {
                                  OWM_ERROR(23, nameOrId.c_str(), serverErrno, why.c_str());
                              });
    readStart(reply.get(), records, tag);
}

void COWMImpl::qapi_owm_request(const std::string& requestText, std::string& replyText) {
    OWM_TRACE1(CRBL_VERBOSE_LEVEL, "COWMImpl::Received OWM QAPI Request: %s", requestText.c_str());
    qa_elem_t* request = qa_qapi_get_elem_from_raw_xmlinput(requestText.c_str());
    // A text that is no well-formed request is refused by the library as invalid input.
    owm::ElemPtr reply = call(request, 1, "qapi_owm_request failed with the error = %s",
                              [&](int, const std::string& why) { OWM_ERROR(59, why.c_str()); });
    char* text = qa_elem_sprintf(reply.get());
    replyText = owm::textOf(text);
    qa_free(text);
}
