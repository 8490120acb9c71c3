// The command records of the clone-split operations, and the job look-ups the handlers share.
//
// Every builder writes the same header (standard streams, status 1, the request, the command
// text) and one element list per resource kind; the status, stop and result builders also read
// the job the request names, and the stop and result builders answer part of the request
// themselves. Builder errors are traced by the operations and never reach the client.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/services/KvapiCloneSplit.h"
#include "sbl/services/KvapiCloneSplitJobs.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

namespace kvapi_clonesplit {

namespace {
// The status of a command that was given a LUN name it cannot use.
constexpr int kBadLunNameStatus =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);
}  // namespace

void trace(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VCrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_CLONESPLIT, format, args);
    va_end(args);
}

Job* lockJobByTag(const char* tag) {
    if (tag == nullptr || *tag == '\0') return nullptr;
    Job* found = nullptr;
    Job::lockQueue();
    for (Job* job : g_JobList) {
        Job::lock(job);
        if (job->m_tag && strcmp(job->m_tag, tag) == 0 && !job->m_removable) {
            found = job;
            break;  // stays locked
        }
        Job::unlock(job);
    }
    Job::unlockQueue();
    return found;
}

KVCommon__KVMessage* newMessage(struct soap* soap, int32_t code, const char* text) {
    KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
    if (message == nullptr) return nullptr;
    message->returnCode = code;
    message->text = soap_strdup(soap, text ? text : "");
    return message;
}

void setMessage(struct soap* soap, KVCommon__KVMessage*& slot, int32_t code, const char* text) {
    if (slot == nullptr) slot = newMessage(soap, code, text);
    if (slot == nullptr) return;
    slot->returnCode = code;
    slot->text = soap_strdup(soap, text ? text : "");
}

bool fallbackText(const char* tag, const char** text) {
    *text = "Internal error";
    Job* job = lockJobByTag(tag);
    if (job == nullptr) return false;
    if (job->m_result == kBadLunNameStatus) *text = "Bad lun name";
    Job::unlock(job);
    return true;
}

}  // namespace kvapi_clonesplit

namespace {

using kvapi_clonesplit::lockJobByTag;

const char* const kNoMemoryText = "ERROR: No memory reason:soap_malloc failed";
const char* const kEmptyResources = "ERROR: The StorageResource is empty.";
const char* const kInvalidType = "ERROR: Invalid ResourceType";
const char* const kMissingNameStart =
    "ERROR: Missing ResourceName in KVStorageResource of clone split start structure";

// Resource types of the service and their element lists, in the order the lists are made (the
// last non-empty kind names the record's element type).
struct Kind {
    int resourceType;
    int element;
};
constexpr Kind kKinds[] = {
    {12, CMD_ELEMENT_LUN}, {4, CMD_ELEMENT_DG}, {5, CMD_ELEMENT_HVOL}, {6, CMD_ELEMENT_FS}};

int kindOf(int resourceType) {
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i)
        if (kKinds[i].resourceType == resourceType) return static_cast<int>(i);
    return -1;
}

using Resources = std::vector<KVCommon__KVStorageResource*>;

Resources resourcesOf(KVCommon__ArrayOfKVStorageResource* list) {
    return list ? list->KVStorageResource : Resources();
}

int fail(std::string& error, const char* text, int status) {
    error = text;
    return status;
}

// The header every builder writes; the record is handed over once its command text is set.
int newRecord(struct soap* soap, const char* cmdText, void* request, command_info** record,
              std::string& error) {
    kvapi::RecordMemory memory(soap);
    command_info* built = memory.newRecord();
    if (built == nullptr) return fail(error, kNoMemoryText, CRBL_ERROR_NO_MEMORY);
    built->input_func = nullptr;
    built->input_func_arg = nullptr;
    built->status = 1;
    built->cli_debug = 0;
    built->request = request;
    built->cmd_line = memory.copy(cmdText);
    if (built->cmd_line == nullptr) return CRBL_ERROR_NO_MEMORY;
    *record = built;
    return 0;
}

// Checks the resources (names present, types of the service) and makes one element list per
// kind: 0, 260 with the missing-name or type text, or 2.
int buildLists(struct soap* soap, command_info* record, const Resources& resources,
               const char* missingName, std::string& error) {
    std::vector<std::string> names[sizeof kKinds / sizeof kKinds[0]];
    for (const KVCommon__KVStorageResource* resource : resources) {
        if (resource == nullptr || resource->ResourceName == nullptr ||
            *resource->ResourceName == '\0')
            return fail(error, missingName, CRBL_ERROR_INVALID_ARGUMENTS);
        int kind = kindOf(resource->ResourceType);
        if (kind < 0) return fail(error, kInvalidType, CRBL_ERROR_INVALID_ARGUMENTS);
        names[kind].push_back(resource->ResourceName);
    }
    kvapi::RecordMemory memory(soap);
    for (size_t i = 0; i < sizeof kKinds / sizeof kKinds[0]; ++i) {
        if (names[i].empty()) continue;
        record->resource_type = kKinds[i].element;
        if (kvapi::setElementList(memory, record, kKinds[i].element, names[i]) != 0)
            return fail(error, kNoMemoryText, CRBL_ERROR_NO_MEMORY);
    }
    return 0;
}

// A resource of the request's list (made when absent) for a status map entry.
bool appendResource(struct soap* soap, KVCommon__ArrayOfKVStorageResource*& list,
                    const std::string& name, int type) {
    if (list == nullptr) list = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    KVCommon__KVStorageResource* resource = soap_new_KVCommon__KVStorageResource(soap);
    if (list == nullptr || resource == nullptr) return false;
    resource->ResourceType = type;
    resource->ResourceName = soap_strdup(soap, name.c_str());
    resource->Ranges = nullptr;
    list->KVStorageResource.push_back(resource);
    return true;
}

// The end state of a map entry: its code and text, or false for a split still to be asked.
bool endedState(const SplitStatusEntry& entry, int32_t& code, const char*& text) {
    switch (entry.state) {
        case SPLIT_ENTRY_SUCCEEDED:
            code = CS_MSG_COMPLETE;
            text = "100% complete";
            return true;
        case SPLIT_ENTRY_STOPPED:
            code = CS_MSG_STOPPED_ALREADY;
            text = "Stopped already";
            return true;
        case SPLIT_ENTRY_FAILED:
            code = CS_MSG_START_FAILED;
            text = "split failed";
            return true;
        default:
            return false;
    }
}

const SplitStatusMap* mapOf(Job* job) {
    if ((job->m_input.flag & JOB_INPUT_KEEPALIVE) == 0 || job->m_splitJobInfo == nullptr)
        return nullptr;
    return job->m_splitJobInfo->statusMap.get();
}

bool allRemoved(const SplitStatusMap& map) {
    for (const auto& item : map)
        if (!item.second->removed) return false;
    return true;
}

}  // namespace

int KvapiCloneSplit::build_kvapi_clone_split_start_command_info(
    struct soap* soap, _KVCloneSplit__KVCloneSplitStart* request, command_info** record,
    std::string& error) {
    command_info* built = nullptr;
    int ret = newRecord(soap, "KVAPI command clone split start", request, &built, error);
    if (ret != 0) return ret;
    *record = built;
    if (request == nullptr)
        return fail(error, "ERROR: _KVCloneSplit__KVCloneSplitStart structure empty.",
                    CRBL_ERROR_INVALID_ARGUMENTS);
    Resources resources = resourcesOf(request->StorageResources);
    if (resources.empty()) return fail(error, kEmptyResources, CRBL_ERROR_INVALID_ARGUMENTS);
    ret = buildLists(soap, built, resources, kMissingNameStart, error);
    if (ret != 0) return ret;
    if (request->Force != nullptr) built->force = *request->Force ? 1 : 0;
    if (request->NoPrompt != nullptr) built->noprompt = *request->NoPrompt ? 1 : 0;
    return 0;
}

int KvapiCloneSplit::build_kvapi_clone_split_estimate_command_info(
    struct soap* soap, _KVCloneSplit__KVCloneSplitEstimate* request, command_info** record,
    std::string& error) {
    command_info* built = nullptr;
    int ret = newRecord(soap, "KVAPI command clone split estimate", request, &built, error);
    if (ret != 0) return ret;
    *record = built;
    if (request == nullptr)
        return fail(error, "ERROR: _KVCloneSplit__KVCloneSplitEstimate structure empty.",
                    CRBL_ERROR_INVALID_ARGUMENTS);
    Resources resources = resourcesOf(request->StorageResources);
    const bool snapName = request->SnapshotName != nullptr && *request->SnapshotName != '\0';
    if (resources.empty() && !snapName)
        return fail(error, "ERROR: StorageResource and SnapshotName is empty.",
                    CRBL_ERROR_INVALID_ARGUMENTS);
    if (snapName) {
        built->resource_type = CMD_ELEMENT_SNAPNAME;
        kvapi::RecordMemory memory(soap);
        if (kvapi::setElementList(memory, built, CMD_ELEMENT_SNAPNAME, {request->SnapshotName}) !=
            0)
            return fail(error, kNoMemoryText, CRBL_ERROR_NO_MEMORY);
    }
    return buildLists(
        soap, built, resources,
        "ERROR: Missing ResourceName in KVStorageResource of clone split estimate structure",
        error);
}

int KvapiCloneSplit::build_kvapi_clone_split_status_command_info(
    struct soap* soap, _KVCloneSplit__KVCloneSplitStatus* request, command_info** record,
    std::string& error) {
    command_info* built = nullptr;
    int ret = newRecord(soap, "KVAPI command clone split status", request, &built, error);
    if (ret != 0) return ret;
    *record = built;
    if (request == nullptr)
        return fail(error, "ERROR: _KVCloneSplit__KVCloneSplitStatus structure empty.",
                    CRBL_ERROR_INVALID_ARGUMENTS);
    const char* missing =
        "ERROR: Missing ResourceName in KVStorageResource of clone split status structure";
    Resources resources = resourcesOf(request->StorageResources);
    if (!resources.empty()) return buildLists(soap, built, resources, missing, error);
    if (request->JobId == nullptr || *request->JobId == '\0')
        return fail(error, kEmptyResources, CRBL_ERROR_INVALID_ARGUMENTS);
    Job* job = lockJobByTag(request->JobId);
    if (job == nullptr) return 0;
    if (request->StorageResources == nullptr)
        request->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    bool made = true;
    if (const SplitStatusMap* map = mapOf(job)) {
        for (const auto& [name, entry] : *map) {
            int32_t code = 0;
            const char* text = "";
            if (endedState(*entry, code, text)) {
                entry->messageCode = code;
                entry->messageText = text;
            } else {
                made = made &&
                       appendResource(soap, request->StorageResources, name, entry->resourceType);
            }
        }
    }
    Job::unlock(job);
    if (!made) return fail(error, kNoMemoryText, CRBL_ERROR_NO_MEMORY);
    return buildLists(soap, built, resourcesOf(request->StorageResources), missing, error);
}

int KvapiCloneSplit::build_kvapi_clone_split_stop_command_info(
    struct soap* soap, _KVCloneSplit__KVCloneSplitStop* request, command_info** record,
    std::string& error, _KVCloneSplit__KVCloneSplitStopResponse* response) {
    command_info* built = nullptr;
    int ret = newRecord(soap, "KVAPI command clone split stop", request, &built, error);
    if (ret != 0) return ret;
    *record = built;
    if (request == nullptr)
        return fail(error, "ERROR: _KVCloneSplit__KVCloneSplitStop structure empty.",
                    CRBL_ERROR_INVALID_ARGUMENTS);
    Resources resources = resourcesOf(request->StorageResources);
    if (!resources.empty()) return buildLists(soap, built, resources, kMissingNameStart, error);
    if (request->JobId == nullptr || *request->JobId == '\0')
        return fail(error, kEmptyResources, CRBL_ERROR_INVALID_ARGUMENTS);
    Job* job = lockJobByTag(request->JobId);
    if (job == nullptr) {
        if (response != nullptr) {
            kvapi_clonesplit::setMessage(soap, response->Message, CS_MSG_JOB_NOT_VALID,
                                         "Job Id is not valid");
            response->Stopped = 0;
        }
        return 0;
    }
    bool made = true;
    if (const SplitStatusMap* map = mapOf(job)) {
        for (const auto& [name, entry] : *map) {
            int32_t code = 0;
            const char* text = "";
            if (!endedState(*entry, code, text))
                made = made &&
                       appendResource(soap, request->StorageResources, name, entry->resourceType);
            if (entry->state != SPLIT_ENTRY_IN_PROGRESS)
                addSplitStopResult(soap, response, name, text, code, entry->percentDone, false);
        }
    }
    Job::unlock(job);
    if (!made) return fail(error, kNoMemoryText, CRBL_ERROR_NO_MEMORY);
    return buildLists(soap, built, resourcesOf(request->StorageResources), kMissingNameStart,
                      error);
}

int KvapiCloneSplit::build_kvapi_clone_split_result_command_info(
    struct soap* soap, _KVCloneSplit__KVCloneSplitResult* request, command_info** record,
    std::string& error, _KVCloneSplit__KVCloneSplitResultResponse* response) {
    command_info* built = nullptr;
    int ret = newRecord(soap, "KVAPI command clone split result", request, &built, error);
    if (ret != 0) return ret;
    *record = built;
    if (request == nullptr)
        return fail(error, "ERROR: _KVCloneSplit__KVCloneSplitResult structure empty.",
                    CRBL_ERROR_INVALID_ARGUMENTS);
    Resources resources = resourcesOf(request->StorageResources);
    if (resources.empty()) {
        if (request->JobId == nullptr || *request->JobId == '\0')
            return fail(error, kEmptyResources, CRBL_ERROR_INVALID_ARGUMENTS);
        Job* job = lockJobByTag(request->JobId);
        if (job == nullptr) return 0;
        if (const SplitStatusMap* map = mapOf(job)) {
            bool inProgress = false;
            for (const auto& item : *map)
                inProgress = inProgress || item.second->state == SPLIT_ENTRY_IN_PROGRESS;
            if (!inProgress) job->m_splitJobInfo->over = 1;
        }
        Job::unlock(job);
        return 0;
    }
    // Every resource must belong to one split job and not have been collected before. The
    // queue stays locked over the walk, so the job found first is still there at the end.
    Job* first = nullptr;
    ret = 0;
    Job::lockQueue();
    for (const KVCommon__KVStorageResource* resource : resources) {
        const std::string name =
            resource != nullptr && resource->ResourceName ? resource->ResourceName : "";
        Job* holder = nullptr;
        bool removed = false;
        for (Job* job : g_JobList) {
            Job::lock(job);
            const SplitStatusMap* map = mapOf(job);
            auto it = map ? map->find(name) : SplitStatusMap::const_iterator();
            if (map != nullptr && it != map->end()) {
                holder = job;
                removed = it->second->removed != 0;
            }
            Job::unlock(job);
            if (holder != nullptr) break;
        }
        int value = 0;
        if (holder == nullptr)
            value = -1;
        else if (first != nullptr && holder != first)
            value = -3;
        else if (removed)
            value = -2;
        if (value != 0) {
            addSplitJobResult(soap, response, name, "", 0, value);
            error = "ERROR: " + name + " is not a resource of the job's running splits";
            ret = CRBL_ERROR_INVALID_ARGUMENTS;
            break;
        }
        if (first == nullptr) first = holder;
    }
    if (ret == 0 && first != nullptr) {
        Job::lock(first);
        request->JobId = soap_strdup(soap, first->m_tag ? first->m_tag : "");
        if (const SplitStatusMap* map = mapOf(first))
            first->m_splitJobInfo->over = allRemoved(*map) ? 1 : 0;
        Job::unlock(first);
    }
    Job::unlockQueue();
    if (ret != 0) return ret;
    return buildLists(soap, built, resources, kMissingNameStart, error);
}
