// The five operations of the clone-split service (see KvapiCloneSplit.h).
//
// Each operation answers 0 once the caller is authenticated, also when the work failed: the
// failure is in the response. Builder failures are traced and answered with what the response
// already holds. A client's start and stop are relayed over loopback; the relayed request,
// recognised by its marker resource (start) or by carrying a job id and resources (stop), does
// the job work.
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/services/KvapiCloneSplit.h"
#include "sbl/services/KvapiCloneSplitJobs.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

using kvapi_clonesplit::fallbackText;
using kvapi_clonesplit::lockJobByTag;
using kvapi_clonesplit::setMessage;
using kvapi_clonesplit::trace;

namespace {

// The severity of the messages the stop and result operations make.
constexpr int kHandlerSeverity = 5;

using Resources = std::vector<KVCommon__KVStorageResource*>;

size_t countOf(const KVCommon__ArrayOfKVStorageResource* list) {
    return list ? list->KVStorageResource.size() : 0;
}

bool firstIsMarker(const KVCommon__ArrayOfKVStorageResource* list) {
    if (countOf(list) == 0) return false;
    const KVCommon__KVStorageResource* first = list->KVStorageResource.front();
    return first && first->ResourceName &&
           strcmp(first->ResourceName, KVAPI_CLONE_SPLIT_MARKER) == 0;
}

bool present(const char* text) {
    return text != nullptr && *text != '\0';
}

int begin(struct soap* soap, const char* operation) {
    trace(CRBL_DEBUG_LEVEL, "KvapiCloneSplit::%s() starting.", operation);
    return authenticate(soap);
}

void traceBuildFailure(const char* operation, int status, const std::string& error) {
    trace(CRBL_COMMANDERROR_LEVEL, "KvapiCloneSplit::%s(): %s (%d)", operation, error.c_str(),
          status);
}

// Runs the record as a synchronous job; true when the job exists afterwards, with the text a
// response without results gets.
bool runSync(struct soap* soap, int cmdType, command_info* record, void* response,
             const char** fallback) {
    char* tag = nullptr;
    int ret = kvapi::execute_and_return(soap, cmdType, record, nullptr, response,
                                        JOB_INPUT_SYNC_REQUEST, &tag);
    if (ret != 0) {
        trace(CRBL_COMMANDERROR_LEVEL, "KvapiCloneSplit: job of type %d not run (%d)", cmdType,
              ret);
        return false;
    }
    return fallbackText(tag, fallback);
}

KVCommon__KVMessage* severityMessage(struct soap* soap) {
    return kvapi::newMessage(soap, kHandlerSeverity);
}

// Drops a job that was never run (the queue and the job locked, as the destructor wants).
void destroyJob(Job* job) {
    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
}

// A job this thread made and has not started yet, destroyed as above.
struct DestroyJob {
    void operator()(Job* job) const { destroyJob(job); }
};

// The running split's entry of the name copied, under its job's lock; false when no unfinished
// split job holds the name not removed. job is the job holding the name at all.
bool copyRunningEntry(const std::string& name, Job*& job, SplitStatusEntry& copy, bool& removed) {
    job = findRunningSplitJob(name);
    removed = false;
    if (job == nullptr) return false;
    bool found = false;
    Job::lockQueue();
    for (Job* queued : g_JobList) {
        if (queued != job) continue;
        Job::lock(job);
        SplitJobInfo* info = job->m_splitJobInfo;
        if (info != nullptr && info->statusMap != nullptr) {
            auto it = info->statusMap->find(name);
            if (it != info->statusMap->end()) {
                removed = it->second->removed != 0;
                if (!info->over && !removed) {
                    copy = *it->second;
                    found = true;
                }
            }
        }
        Job::unlock(job);
        break;
    }
    Job::unlockQueue();
    return found;
}

// The record's message of a job (code and text), read under its lock.
bool recordMessage(Job* job, int32_t& code, std::string& text) {
    bool found = false;
    Job::lockQueue();
    for (Job* queued : g_JobList) {
        if (queued != job) continue;
        Job::lock(job);
        if (job->m_splitJobInfo != nullptr) {
            code = job->m_splitJobInfo->messageCode;
            text = job->m_splitJobInfo->messageText;
            found = true;
        }
        Job::unlock(job);
        break;
    }
    Job::unlockQueue();
    return found;
}

}  // namespace

int __KVCloneSplitHttp__KVCloneSplitEstimate(
    struct soap* soap, _KVCloneSplit__KVCloneSplitEstimate* request,
    _KVCloneSplit__KVCloneSplitEstimateResponse& response) {
    const char* name = "__KVCloneSplitHttp__KVCloneSplitEstimate";
    int ret = begin(soap, name);
    if (ret != 0) return ret;
    if (request != nullptr && request->StorageResources != nullptr) {
        Resources& resources = request->StorageResources->KVStorageResource;
        for (size_t i = resources.size(); i-- > 0;) {
            const KVCommon__KVStorageResource* resource = resources[i];
            if (resource == nullptr || !present(resource->ResourceName) ||
                findRunningSplitStatus(resource->ResourceName) == nullptr)
                continue;
            addSplitEstimateRecord(soap, &response, resource->ResourceName, "",
                                   "Split is already in progress", CS_MSG_INVALID_INPUT, false, 0,
                                   0, 0, 0, false);
            setEstimateMessage(soap, &response, "Split is already in progress", CS_MSG_IN_PROGRESS);
            resources.erase(resources.begin() + static_cast<long>(i));
        }
    }
    if (request == nullptr ||
        (countOf(request->StorageResources) == 0 && request->SnapshotName == nullptr))
        return 0;
    command_info* record = nullptr;
    std::string error;
    int status = KvapiCloneSplit::build_kvapi_clone_split_estimate_command_info(soap, request,
                                                                                &record, error);
    if (status != 0) {
        traceBuildFailure(name, status, error);
        return 0;
    }
    const char* fallback = nullptr;
    if (runSync(soap, KVAPI_CLONE_SPLIT_ESTIMATE, record, &response, &fallback) &&
        response.Results == nullptr) {
        response.Results = soap_new_KVCloneSplit__ArrayOfSplitEstimateResult(soap);
        if (response.Summary == nullptr)
            response.Summary = soap_new_KVCloneSplit__SplitEstimateResult(soap);
    }
    return 0;
}

int __KVCloneSplitHttp__KVCloneSplitStart(struct soap* soap,
                                          _KVCloneSplit__KVCloneSplitStart* request,
                                          _KVCloneSplit__KVCloneSplitStartResponse& response) {
    const char* name = "__KVCloneSplitHttp__KVCloneSplitStart";
    int ret = begin(soap, name);
    if (ret != 0) return ret;
    if (request == nullptr || !firstIsMarker(request->StorageResources)) {
        KvapiCloneSplit::sendJobStartRequest(soap, request, &response);
        return 0;
    }
    trace(CRBL_INFO_LEVEL, "Sendig Clone split start Job");
    Resources& resources = request->StorageResources->KVStorageResource;
    resources.erase(resources.begin());
    command_info* record = nullptr;
    std::string error;
    int status =
        KvapiCloneSplit::build_kvapi_clone_split_start_command_info(soap, request, &record, error);
    if (status != 0) {
        traceBuildFailure(name, status, error);
        return 0;
    }
    job_input input{KVAPI_CLONE_SPLIT_START, record, nullptr, &response, nullptr,
                    JOB_INPUT_KEEPALIVE};
    Held<Job, DestroyJob> job(new (std::nothrow) Job(soap, &input));
    if (!job) {
        trace(CRBL_FATALERROR_LEVEL, "KvapiCloneSplit::%s(): job is NULL (%d)", name,
              CRBL_ERROR_NO_MEMORY);
        return 0;
    }
    char* tag = job->m_tag ? soap_strdup(soap, job->m_tag) : nullptr;
    if (tag == nullptr) {
        trace(CRBL_FATALERROR_LEVEL, "%s: job tag is NULL", name);
        return 0;
    }

    // The bookkeeping of the split: one entry per named resource, in progress.
    auto* info = new (std::nothrow) SplitJobInfo;
    auto* map = new (std::nothrow) SplitStatusMap;
    if (info == nullptr || map == nullptr) {
        delete info;
        delete map;
        return 0;
    }
    info->statusMap.reset(map);
    for (const KVCommon__KVStorageResource* resource : resources) {
        if (resource == nullptr || !present(resource->ResourceName)) continue;
        auto* entry = new (std::nothrow) SplitStatusEntry;
        if (entry == nullptr) continue;
        entry->state = SPLIT_ENTRY_IN_PROGRESS;
        entry->resourceType = resource->ResourceType;
        auto it = map->find(resource->ResourceName);
        if (it != map->end()) {
            delete it->second;
            it->second = entry;
        } else {
            (*map)[resource->ResourceName] = entry;
        }
    }
    info->splitState = SPLIT_JOB_STARTING;
    info->over = 0;
    Job::lock(job.get());
    job->m_splitJobInfo = info;
    Job::unlock(job.get());

    Held<CloneSplitThreadInfo> thread(new (std::nothrow) CloneSplitThreadInfo{
        strdup(tag), strdup(soap->userid ? soap->userid : ""),
        strdup(soap->passwd ? soap->passwd : "")});
    pthread_attr_t attr;
    int rc = crbl_init_thread_attr(&attr);
    if (rc != 0 || !thread || !thread->jobTag || !thread->userName || !thread->password) {
        // A split job nobody follows would count its resources as being split for ever.
        trace(CRBL_FATALERROR_LEVEL, "KvapiCloneSplit::%s(): thread attributes failed %d", name,
              rc);
        if (rc == 0) pthread_attr_destroy(&attr);
        return 0;
    }
    pthread_attr_destroy(&attr);
    pthread_t tid{};
    rc = Job::executeScaleableThread(KvapiCloneSplit::updateSplitJobStatus, thread.get(), &tid);
    if (rc != 0) {
        trace(CRBL_FATALERROR_LEVEL, "Unable to monitor the split progress. %d", rc);
        return 0;
    }
    // The monitor frees its argument; the job runs, and the queue it stands in keeps it.
    thread.take();
    Job* started = job.take();
    Job::lock(started);
    info->pollThread = tid;
    Job::unlock(started);
    pthread_detach(tid);

    response.JobId = soap_strdup(soap, tag);
    // In the master the job's execute waits for the child and ends this connection thread; the
    // rest runs in the child daemon, which answers the request.
    started->execute();
    Job* again = lockJobByTag(tag);
    if (again != nullptr) {
        if (response.Results == nullptr || response.Results->SplitStartResult.empty()) {
            const int kBadLunNameStatus =
                CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);
            addSplitStartRecord(
                soap, &response, "",
                again->m_result == kBadLunNameStatus ? "Bad lun name" : "Internal error",
                CS_MSG_START_FAILED);
            response.JobId = soap_strdup(soap, "-1");
            again->m_status = JOB_STATUS_FAILED;
        }
        Job::unlock(again);
    }
    return 0;
}

int __KVCloneSplitHttp__KVCloneSplitStatus(struct soap* soap,
                                           _KVCloneSplit__KVCloneSplitStatus* request,
                                           _KVCloneSplit__KVCloneSplitStatusResponse& response) {
    const char* name = "__KVCloneSplitHttp__KVCloneSplitStatus";
    int ret = begin(soap, name);
    if (ret != 0) return ret;
    const size_t count = request ? countOf(request->StorageResources) : 0;
    const char* jobId = request ? request->JobId : nullptr;

    if (present(jobId) && count > 0) {
        // The monitor's poll: the open resources of the job, asked of the storage systems.
        if (firstIsMarker(request->StorageResources))
            request->StorageResources->KVStorageResource.clear();
        command_info* record = nullptr;
        std::string error;
        int status = KvapiCloneSplit::build_kvapi_clone_split_status_command_info(soap, request,
                                                                                  &record, error);
        if (status != 0) {
            traceBuildFailure(name, status, error);
            return 0;
        }
        const char* fallback = nullptr;
        if (runSync(soap, KVAPI_CLONE_SPLIT_STATUS, record, &response, &fallback) &&
            response.Results == nullptr) {
            setMessage(soap, response.Message, CS_MSG_STATUS_FAILED, fallback);
            response.Results = soap_new_KVCloneSplit__ArrayOfSplitStatusResult(soap);
        }
        return 0;
    }

    if (present(jobId)) {
        // From the job's bookkeeping, without asking the storage systems.
        Job* job = lockJobByTag(jobId);
        if (job != nullptr && job->m_splitJobInfo != nullptr) {
            SplitJobInfo* info = job->m_splitJobInfo;
            addSplitStatusResult(soap, info->statusMap.get(), &response, info->messageText,
                                 info->messageCode, "");
        } else {
            // Also a job of another service: it has no splits to tell of.
            addSplitStatusResult(soap, nullptr, &response, "Job Id is not valid",
                                 CS_MSG_STATUS_FAILED, "");
        }
        if (job != nullptr) Job::unlock(job);
        return 0;
    }

    if (count == 0) {
        collectAllSplitStatus(soap, &response);
        return 0;
    }

    // By resources: each resource's running split, from the bookkeeping of its job. That
    // bookkeeping lives in the daemon alone: a split started before the daemon's last start is
    // not in it, and may still run on the storage system, which the answer says.
    const char* const notRunning =
        "The daemon has no record of a split of this resource since it started; a split "
        "started before then may still be running on the storage system.";
    SplitStatusMap answers;
    Job* fixed = nullptr;
    bool mixed = false;
    for (const KVCommon__KVStorageResource* resource :
         request->StorageResources->KVStorageResource) {
        auto* entry = new (std::nothrow) SplitStatusEntry;
        if (entry == nullptr) continue;
        entry->percentDone = entry->blocksTotal = entry->blocksCompleted = 0;
        entry->state = SPLIT_ENTRY_FAILED;
        entry->removed = 0;
        std::string key;
        if (resource == nullptr || !present(resource->ResourceName)) {
            entry->messageCode = CS_MSG_INVALID_INPUT;
            entry->messageText = "Invalid Filespec";
        } else {
            key = resource->ResourceName;
            Job* job = nullptr;
            SplitStatusEntry running;
            bool removed = false;
            bool found = copyRunningEntry(key, job, running, removed);
            if (job != nullptr) {
                if (fixed == nullptr)
                    fixed = job;
                else if (job != fixed)
                    mixed = true;
            } else if (fixed != nullptr) {
                mixed = true;
            }
            if (found) {
                entry->percentDone = running.percentDone;
                entry->blocksTotal = running.blocksTotal;
                entry->blocksCompleted = running.blocksCompleted;
                entry->state = running.state;
                entry->messageCode = running.messageCode;
                entry->messageText = running.messageText;
                entry->removed = running.removed;
            } else {
                entry->messageCode = CS_MSG_STATUS_FAILED;
                entry->messageText = notRunning;
                entry->removed = removed ? 1 : 0;
            }
        }
        auto it = answers.find(key);
        if (it != answers.end()) {
            delete it->second;
            it->second = entry;
        } else {
            answers[key] = entry;
        }
    }
    int32_t code = CS_MSG_STATUS_FAILED;
    std::string text = notRunning;
    if (mixed) {
        code = 0;
        text.clear();
    } else if (fixed != nullptr && !recordMessage(fixed, code, text)) {
        code = CS_MSG_STATUS_FAILED;
        text = notRunning;
    }
    addSplitStatusResult(soap, &answers, &response, text, code, "");
    for (auto& item : answers) delete item.second;
    return 0;
}

int __KVCloneSplitHttp__KVCloneSplitStop(struct soap* soap,
                                         _KVCloneSplit__KVCloneSplitStop* request,
                                         _KVCloneSplit__KVCloneSplitStopResponse& response) {
    const char* name = "__KVCloneSplitHttp__KVCloneSplitStop";
    int ret = begin(soap, name);
    if (ret != 0) return ret;
    response.Message = severityMessage(soap);
    if (request == nullptr || request->JobId == nullptr ||
        countOf(request->StorageResources) == 0) {
        KvapiCloneSplit::sendJobStopRequest(soap, request, &response);
        return 0;
    }
    // The relayed form.
    if (firstIsMarker(request->StorageResources))
        request->StorageResources->KVStorageResource.clear();
    if (strcmp(request->JobId, KVAPI_CLONE_SPLIT_DAEMON_JOB) == 0)
        request->JobId = soap_strdup(soap, "");
    command_info* record = nullptr;
    std::string error;
    int status = KvapiCloneSplit::build_kvapi_clone_split_stop_command_info(soap, request, &record,
                                                                            error, &response);
    if (status != 0) {
        traceBuildFailure(name, status, error);
        return 0;
    }
    if (countOf(request->StorageResources) == 0) return 0;
    const char* fallback = nullptr;
    if (runSync(soap, KVAPI_CLONE_SPLIT_STOP, record, &response, &fallback) &&
        response.Results == nullptr) {
        setMessage(soap, response.Message, CS_MSG_STOP_FAILED, fallback);
        response.Results = soap_new_KVCloneSplit__ArrayOfSplitStopResult(soap);
    }
    return 0;
}

int __KVCloneSplitHttp__KVCloneSplitResult(struct soap* soap,
                                           _KVCloneSplit__KVCloneSplitResult* request,
                                           _KVCloneSplit__KVCloneSplitResultResponse& response) {
    const char* name = "__KVCloneSplitHttp__KVCloneSplitResult";
    int ret = begin(soap, name);
    if (ret != 0) return ret;
    response.Message = severityMessage(soap);
    command_info* record = nullptr;
    std::string error;
    int status = KvapiCloneSplit::build_kvapi_clone_split_result_command_info(
        soap, request, &record, error, &response);
    if (status != 0) {
        traceBuildFailure(name, status, error);
        return 0;
    }
    // Collected resources leave their job; a job whose resources are all collected is over.
    for (const KVCommon__KVStorageResource* resource :
         request->StorageResources ? request->StorageResources->KVStorageResource : Resources()) {
        if (resource == nullptr || resource->ResourceName == nullptr) continue;
        Job::lockQueue();
        for (Job* job : g_JobList) {
            Job::lock(job);
            SplitJobInfo* info =
                (job->m_input.flag & JOB_INPUT_KEEPALIVE) ? job->m_splitJobInfo : nullptr;
            SplitStatusMap* map = info ? info->statusMap.get() : nullptr;
            auto it = map ? map->find(resource->ResourceName) : SplitStatusMap::iterator();
            bool holds = map != nullptr && it != map->end() && !it->second->removed;
            if (holds) {
                if (it->second->state != SPLIT_ENTRY_IN_PROGRESS) it->second->removed = 1;
                bool all = true;
                for (const auto& item : *map) all = all && item.second->removed;
                info->over = all ? 1 : 0;
            }
            Job::unlock(job);
            if (holds) break;
        }
        Job::unlockQueue();
    }
    pthread_attr_t attr;
    int rc = crbl_init_thread_attr(&attr);
    if (rc != 0) {
        trace(CRBL_FATALERROR_LEVEL, "KvapiCloneSplit::%s(): thread attributes failed %d", name,
              rc);
        return 0;
    }
    pthread_attr_destroy(&attr);
    char* jobId = request->JobId ? strdup(request->JobId) : nullptr;
    pthread_t tid{};
    if (Job::executeScaleableThread(KvapiCloneSplit::removeSplitJobs, jobId, &tid) != 0) {
        trace(CRBL_COMMANDERROR_LEVEL, "Unable to delete the Job.");
        free(jobId);
    } else {
        pthread_detach(tid);
    }
    const char* fallback = nullptr;
    if (runSync(soap, KVAPI_CLONE_SPLIT_RESULT, record, &response, &fallback) &&
        response.Results == nullptr) {
        setMessage(soap, response.Message, CS_MSG_INVALID_INPUT, fallback);
        response.Results = soap_new_KVCloneSplit__ArrayOfSplitJobResult(soap);
    }
    return 0;
}
