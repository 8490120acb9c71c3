// The calls the clone-split service makes to the daemon itself, the split monitor and the
// release of finished split jobs.
//
// Each call uses a client context of its own and the HTTP credentials of the request that
// caused it (the client's for the relays, the start caller's for the monitor). No lock is held
// while a call is out: a job is found again by its tag afterwards, and held by its lock only
// while its bookkeeping is read or written, so that the clean-up cannot free it meanwhile.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/daemon_transport.h"
#include "sbl/services/KvapiCloneSplit.h"
#include "sbl/services/KvapiCloneSplitJobs.h"
#include "soap/soapH.h"

using kvapi_clonesplit::lockJobByTag;
using kvapi_clonesplit::newMessage;
using kvapi_clonesplit::trace;

// Relays a client's start and stop of clone splits to the daemon over loopback, follows a running
// split job from a detached thread, and releases jobs that are over. A start relay marks the job
// as running once the daemon has answered; until then the monitor waits, and from then on it polls
// and merges each reply into the job's record. Stop relays change the same record, so every path
// that writes it finds the job again and holds its lock. A marker resource at the head of the
// list, or a stand-alone one, tells the receiving operation that the request comes from the
// daemon.
int g_CheckStatusFrequency = 2;
const char* const KVAPI_CLONE_SPLIT_MARKER = "Daemon Request";
const char* const KVAPI_CLONE_SPLIT_DAEMON_JOB = "DaemonJob";

namespace {

// The resource type the marker resource carries.
constexpr int kMarkerType = 6;
// The monitor's pause between two looks at its job.
constexpr unsigned kMonitorPollSeconds = 1;

// A client context for one loopback call with copies of the credentials; the password copy is
// erased when the call is over.
class DaemonCall {
  public:
    // Null credentials become empty strings, so both members can be handed on as text. When the
    // context cannot be allocated or HTTPS set-up fails, m_ready stays false and get() answers
    // null; credentials are set only on a prepared context.
    DaemonCall(const char* user, const char* password)
        : m_user(user ? user : ""), m_password(password ? password : "") {
        m_soap = soap_new();
        if (m_soap == nullptr) return;
        connect_through_name_lookup(m_soap);
        m_ready = KvapiCloneSplit::setupDaemonSoapClient(m_soap) == 0;
        if (m_ready) set_daemon_credentials(m_soap, m_user.c_str(), m_password.c_str());
    }
    ~DaemonCall() {
        if (m_soap != nullptr) {
            // The context must not keep a pointer to the password while it is torn down, since the
            // copy is erased just below. The release comes before the erasure, so nothing in the
            // context outlives the text it was given.
            m_soap->passwd = nullptr;
            KvapiCloneSplit::releaseDaemonSoapClient(m_soap);
        }
        // explicit_bzero is used because a plain memset on a string about to be destroyed may be
        // dropped by the optimizer.
        explicit_bzero(m_password.data(), m_password.size());
    }
    // A copied object would release the same context a second time in its destructor, so copying
    // is ruled out.
    DaemonCall(const DaemonCall&) = delete;
    DaemonCall& operator=(const DaemonCall&) = delete;
    // The context, or null when it could not be prepared (traced).
    struct soap* get(const char* what) {
        // Both conditions are needed: a context can exist and still be unusable when its HTTPS
        // set-up failed. Callers treat null as "make no call".
        if (m_soap != nullptr && m_ready) return m_soap;
        trace(CRBL_COMMANDERROR_LEVEL, "KvapiCloneSplit::%s unable to prepare the loopback call",
              what);
        return nullptr;
    }

  private:
    struct soap* m_soap = nullptr;
    bool m_ready = false;
    std::string m_user;
    std::string m_password;
};

// Builds the resource in the given context, which owns it and its name copy until that context is
// cleaned up. With ranges true it gets an empty range array, as the relayed client resources do;
// the marker gets none.
KVCommon__KVStorageResource* newResource(struct soap* soap, const char* name, int type,
                                         bool ranges) {
    auto* resource = soap_new_KVCommon__KVStorageResource(soap);
    if (resource == nullptr) return nullptr;
    resource->ResourceName = soap_strdup(soap, name);
    resource->ResourceType = type;
    resource->Ranges = ranges ? soap_new_KVCommon__ArrayOfRange(soap) : nullptr;
    return resource;
}

bool named(const KVCommon__KVStorageResource* resource) {
    return resource != nullptr && resource->ResourceName != nullptr &&
           *resource->ResourceName != '\0';
}

// A missing message reads as code 0, so a result without a message counts as a success wherever
// the code is tested.
int32_t codeOf(const KVCommon__KVMessage* message) {
    return message ? message->returnCode : 0;
}

const char* textOf(const KVCommon__KVMessage* message) {
    return message && message->text ? message->text : "";
}

// The message copied into the other context (null for none).
KVCommon__KVMessage* copyMessage(struct soap* soap, const KVCommon__KVMessage* message) {
    return message ? newMessage(soap, message->returnCode, textOf(message)) : nullptr;
}

// Whether a resource of that name is being split: an unfinished split job holds it, not removed.
bool splitInProgress(const char* name) {
    // The pointer is compared with null and not read, because no job lock is held here.
    return findRunningSplitStatus(name) != nullptr;
}

// The job again, locked, when it is still queued (a job pointer found earlier may have been
// released since).
Job* relock(Job* job) {
    if (job == nullptr) return nullptr;
    Job* found = nullptr;
    Job::lockQueue();
    // The pointer is looked up by value in the queue and not dereferenced until it is found there,
    // as it may refer to a freed job. The job is locked while the queue is still locked, so it
    // cannot leave the queue between the match and the lock.
    for (Job* queued : g_JobList)
        if (queued == job) {
            Job::lock(job);
            found = job;
            break;
        }
    Job::unlockQueue();
    return found;
}

// The unfinished record's entry of the name, not removed (the caller holds the job's lock).
SplitStatusEntry* openEntry(Job* job, const std::string& name) {
    SplitJobInfo* info = job->m_splitJobInfo;
    // A record that is over, or has no status map, has no split left to stop. Entries marked
    // removed are those whose start failed or which were stopped, so they are passed over as well.
    if (info == nullptr || info->over || info->statusMap == nullptr) return nullptr;
    auto it = info->statusMap->find(name);
    if (it == info->statusMap->end() || it->second->removed) return nullptr;
    return it->second;
}

}  // namespace

// Accepts null, and null texts too. The texts must come from malloc or strdup and the record from
// new, since that is how each is given back here.
void CloneSplitThreadInfo::release(CloneSplitThreadInfo* info) {
    if (info == nullptr) return;
    free(info->jobTag);
    free(info->userName);
    if (info->password != nullptr) {
        // The length has to be taken and the bytes erased before free, after which the text may no
        // longer be touched.
        explicit_bzero(info->password, strlen(info->password));
        free(info->password);
    }
    delete info;
}

std::string KvapiCloneSplit::daemonAddress() {
    if (g_useHttps_daemon) return "https://localhost:" + std::to_string(g_contactHTTPS_port_daemon);
    return "http://localhost:" + std::to_string(g_contactHTTP_port_daemon);
}

int KvapiCloneSplit::setupDaemonSoapClient(struct soap* soap) {
    // Plain HTTP needs no preparation, so this counts as success and the caller goes on to set
    // credentials.
    if (!g_useHttps_daemon) return 0;
    soap_ssl_init();
    // The same client side of HTTPS as every other client of the daemon (TLS 1.2 or newer
    // when strong ciphers are enforced). A failure fails this call only: the relays and the
    // monitor run in the master daemon, which must go on serving.
    int ret = set_daemon_client_ssl(soap);
    if (ret != 0)
        trace(CRBL_FATALERROR_LEVEL,
              "KvapiCloneSplit::setupDaemonSoapClient SSL client set-up failed %d", ret);
    return ret;
}

void KvapiCloneSplit::releaseDaemonSoapClient(struct soap* soap) {
    if (soap == nullptr) return;
    // gSOAP wants this order: first the C++ objects made in the context, then its remaining data,
    // and the context itself last. Everything a reply points to is gone afterwards, so callers
    // must copy what they want to keep.
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

// ----- start relay ----------------------------------------------------------------------------

void KvapiCloneSplit::sendJobStartRequest(struct soap* soap,
                                          _KVCloneSplit__KVCloneSplitStart* request,
                                          _KVCloneSplit__KVCloneSplitStartResponse* response) {
    // Builds a second request from the client's, with the marker first, and sends it to the
    // daemon. The reply then updates the job's record and is copied to the client. A return before
    // the call leaves the response with the refusals recorded so far and no job id.
    _KVCloneSplit__KVCloneSplitStart local;
    local.StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    if (response->Results == nullptr)
        response->Results = soap_new_KVCloneSplit__ArrayOfSplitStartResult(soap);
    KVCommon__KVStorageResource* marker =
        newResource(soap, KVAPI_CLONE_SPLIT_MARKER, kMarkerType, false);
    if (local.StorageResources == nullptr || response->Results == nullptr || marker == nullptr)
        return;
    local.StorageResources->KVStorageResource.push_back(marker);

    size_t given = 0;
    size_t refused = 0;
    if (request != nullptr && request->StorageResources != nullptr) {
        const auto& resources = request->StorageResources->KVStorageResource;
        given = resources.size();
        // The named resources are copied from last to first, so a request for A, B, C is relayed
        // as marker, C, B, A. Unnamed entries are dropped without a result.
        for (auto it = resources.rbegin(); it != resources.rend(); ++it) {
            if (!named(*it)) continue;
            // A resource that is already splitting gets its refusal in the client's response at
            // once and is left out of the relay; the other resources still go ahead.
            if (splitInProgress((*it)->ResourceName)) {
                addSplitStartRecord(soap, response, (*it)->ResourceName,
                                    "Split is already in progress", CS_MSG_INVALID_INPUT);
                ++refused;
                continue;
            }
            KVCommon__KVStorageResource* copy =
                newResource(soap, (*it)->ResourceName, (*it)->ResourceType, true);
            if (copy != nullptr) local.StorageResources->KVStorageResource.push_back(copy);
        }
        local.SplitOptions = request->SplitOptions;
        local.Force = request->Force;
        local.NoPrompt = request->NoPrompt;
    }
    // The marker takes one place, so more than one element means that at least one client resource
    // was copied.
    const bool copied = local.StorageResources->KVStorageResource.size() > 1;
    // With one resource given and refused, the list holds the marker alone and the refusal is the
    // whole answer. With two given and one refused, its size is 2 and the call is made. If none
    // was refused but none had a name, the marker is still sent and the daemon decides.
    if (given == 0 || (refused > 0 && !copied)) return;

    // Declared before the reply and alive to the end of the method, because the reply's strings
    // and results belong to this context.
    DaemonCall call(soap->userid, soap->passwd);
    struct soap* client = call.get("sendJobStartRequest");
    if (client == nullptr) return;
    _KVCloneSplit__KVCloneSplitStartResponse reply;
    int err = daemon_call_within_a_minute(client, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitStart(client, daemonAddress().c_str(), "",
                                                               &local, reply);
    });
    if (err != SOAP_OK) {
        trace(CRBL_COMMANDERROR_LEVEL, "KvapiCloneSplit::sendJobStartRequest soap error %d", err);
        return;
    }
    std::vector<KVCloneSplit__SplitStartResult*> results;
    if (reply.Results != nullptr) results = reply.Results->SplitStartResult;
    // Job id "-1" stands for a start that yielded no job. The first result's text becomes a single
    // unnamed start record, and the client receives the same "-1".
    if (reply.JobId != nullptr && strcmp(reply.JobId, "-1") == 0) {
        const KVCommon__KVMessage* first =
            !results.empty() && results.front() ? results.front()->Message : nullptr;
        addSplitStartRecord(soap, response, "", textOf(first), CS_MSG_START_FAILED);
        response->JobId = soap_strdup(soap, "-1");
        return;
    }
    if (reply.JobId == nullptr) return;
    // The job is looked up by tag after the call because it may have been released in the
    // meantime. In that case the client gets neither results nor a job id from this reply.
    Job* job = lockJobByTag(reply.JobId);
    if (job == nullptr) {
        trace(CRBL_COMMANDERROR_LEVEL, "Unable to find job %s to update start", reply.JobId);
        return;
    }
    SplitJobInfo* info = job->m_splitJobInfo;
    if (info != nullptr) {
        for (const KVCloneSplit__SplitStartResult* result : results) {
            if (result == nullptr || result->ResourceName == nullptr || !*result->ResourceName ||
                info->statusMap == nullptr)
                continue;
            auto it = info->statusMap->find(result->ResourceName);
            if (it == info->statusMap->end()) continue;
            SplitStatusEntry& entry = *it->second;
            // A split the daemon refused is closed in the record at once: failed, 0 percent and
            // removed, so that a later stop does not take it for a running one.
            if (codeOf(result->Message) != 0) {
                entry.percentDone = 0;
                entry.state = SPLIT_ENTRY_FAILED;
                entry.messageCode = codeOf(result->Message);
                entry.messageText = textOf(result->Message);
                entry.removed = 1;
            } else {
                // For a split that started, the message text carries the clone type, and it is
                // stored as such.
                entry.cloneType = textOf(result->Message);
            }
        }
        // This lets the monitor begin: it skips its status calls while the state is
        // SPLIT_JOB_STARTING. Setting it after the entries, under the same lock, means the first
        // poll sees the refused splits already marked as failed.
        info->splitState = SPLIT_JOB_RUNNING;
    }
    Job::unlock(job);

    bool started = false;
    for (const KVCloneSplit__SplitStartResult* result : results) {
        if (result == nullptr) continue;
        auto* copy = soap_new_KVCloneSplit__SplitStartResult(soap);
        if (copy == nullptr) continue;
        copy->ResourceName = soap_strdup(soap, result->ResourceName);
        // Results are duplicated into the client's context, since the reply's own memory goes away
        // with the call. They are appended after any refusals already in the list.
        copy->Message = copyMessage(soap, result->Message);
        response->Results->SplitStartResult.push_back(copy);
        started = started || codeOf(result->Message) == 0;
    }
    // The job id is handed out when at least one result has code 0. If every split failed, the
    // client gets the messages without an id.
    if (started) response->JobId = soap_strdup(soap, reply.JobId);
}

// ----- stop relay -----------------------------------------------------------------------------

void KvapiCloneSplit::sendJobStopRequest(struct soap* soap,
                                         _KVCloneSplit__KVCloneSplitStop* request,
                                         _KVCloneSplit__KVCloneSplitStopResponse* response) {
    // Sorts the client's resources into those to relay and those refused on the spot, calls the
    // daemon, and then updates the job records. Which job is updated depends on whether the client
    // named one.
    _KVCloneSplit__KVCloneSplitStop local;
    local.StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    if (local.StorageResources == nullptr) return;
    const char* const notRunning = "No split is in progress for this resource";
    const bool given = request != nullptr && request->StorageResources != nullptr &&
                       !request->StorageResources->KVStorageResource.empty();
    if (given) {
        for (const KVCommon__KVStorageResource* resource :
             request->StorageResources->KVStorageResource) {
            const std::string name = named(resource) ? resource->ResourceName : "";
            // findRunningSplitJob returns a job that is not held, so it is locked through relock,
            // which gives null if the job has left the queue. An unnamed resource skips the lookup
            // and is refused as not running.
            Job* job = relock(name.empty() ? nullptr : findRunningSplitJob(name));
            const char* refusal = notRunning;
            if (job != nullptr) {
                SplitStatusEntry* entry = openEntry(job, name);
                // An entry at 99 percent is still relayed, while one at 100 is refused as
                // complete. The latter occurs when the job continues because another of its splits
                // is unfinished.
                if (entry != nullptr && entry->percentDone <= 99) {
                    KVCommon__KVStorageResource* copy =
                        newResource(soap, name.c_str(), resource->ResourceType, true);
                    if (copy != nullptr) local.StorageResources->KVStorageResource.push_back(copy);
                    refusal = nullptr;
                } else if (entry != nullptr) {
                    refusal = "100% complete";
                }
                Job::unlock(job);
            }
            if (refusal != nullptr)
                addSplitStopResult(soap, response, name, refusal, CS_MSG_STOP_FAILED, 0, true);
        }
        // Every resource was refused, so there is nothing to ask the daemon and the response
        // already holds each refusal.
        if (local.StorageResources->KVStorageResource.empty()) return;
    } else {
        // Without any resource the marker is sent alone, so the relayed list is not empty.
        KVCommon__KVStorageResource* marker =
            newResource(soap, KVAPI_CLONE_SPLIT_MARKER, kMarkerType, false);
        if (marker == nullptr) return;
        local.StorageResources->KVStorageResource.push_back(marker);
    }
    const bool clientJob = request != nullptr && request->JobId != nullptr && *request->JobId;
    local.JobId = soap_strdup(soap, clientJob ? request->JobId : KVAPI_CLONE_SPLIT_DAEMON_JOB);

    DaemonCall call(soap->userid, soap->passwd);
    struct soap* client = call.get("sendJobStopRequest");
    if (client == nullptr) return;
    _KVCloneSplit__KVCloneSplitStopResponse reply;
    int err = daemon_call_within_a_minute(client, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitStop(client, daemonAddress().c_str(), "",
                                                              &local, reply);
    });
    if (err != SOAP_OK) {
        trace(CRBL_COMMANDERROR_LEVEL, "KvapiCloneSplit::sendJobStopRequest soap error %d", err);
        return;
    }
    std::vector<KVCloneSplit__SplitStopResult*> results;
    if (reply.Results != nullptr) results = reply.Results->SplitStopResult;

    if (!clientJob) {
        // The client named no job: each stopped resource leaves the job holding it, and a job
        // whose splits are all stopped is released.
        std::vector<Job*> touched;
        for (KVCloneSplit__SplitStopResult* result : results) {
            if (result == nullptr || result->ResourceName == nullptr || !*result->ResourceName)
                continue;
            // The queue lock is taken before each job's lock, the same order as in relock; taking
            // them the other way round could deadlock.
            Job::lockQueue();
            for (Job* job : g_JobList) {
                Job::lock(job);
                SplitJobInfo* info =
                    (job->m_input.flag & JOB_INPUT_KEEPALIVE) ? job->m_splitJobInfo : nullptr;
                SplitStatusEntry* entry = nullptr;
                if (info != nullptr && info->statusMap != nullptr) {
                    auto it = info->statusMap->find(result->ResourceName);
                    if (it != info->statusMap->end() && !it->second->removed) entry = it->second;
                }
                if (entry != nullptr) {
                    // The client is told the last percentage known to the record, whether or not
                    // the stop succeeded.
                    result->Value = entry->percentDone;
                    if (result->Success) {
                        entry->state = SPLIT_ENTRY_STOPPED;
                        entry->removed = 1;
                    }
                    // Several resources may belong to one job; it is noted once, so the release
                    // check below runs once per job.
                    bool known = false;
                    for (Job* seen : touched) known = known || seen == job;
                    if (!known) touched.push_back(job);
                }
                Job::unlock(job);
                // The first job with an open entry of that name takes the result, and the search
                // ends there.
                if (entry != nullptr) break;
            }
            Job::unlockQueue();
        }
        for (Job* job : touched) {
            // The locks were dropped after the loop above, so each job is checked to be still
            // queued before it is used again.
            if (relock(job) == nullptr) continue;
            SplitJobInfo* info = job->m_splitJobInfo;
            // One entry in any other state keeps the job. With A stopped and B in progress it
            // stays queued and is followed further; once B is stopped as well, it becomes
            // removable.
            bool allStopped = true;
            if (info != nullptr && info->statusMap != nullptr)
                for (const auto& item : *info->statusMap)
                    allStopped = allStopped && item.second->state == SPLIT_ENTRY_STOPPED;
            if (allStopped) job->m_removable = true;
            Job::unlock(job);
        }
    } else if (Job* job = lockJobByTag(local.JobId)) {
        SplitJobInfo* info = job->m_splitJobInfo;
        if (info != nullptr) {
            if (reply.Stopped) info->splitState = SPLIT_JOB_STOPPED;
            // Summary over the results found in the record. allEnded stays true while each of them
            // reports a split that had ended beforehand (start failed, stopped already or
            // complete); failed notes any other error.
            bool allEnded = true;
            bool failed = false;
            for (KVCloneSplit__SplitStopResult* result : results) {
                if (result == nullptr || result->ResourceName == nullptr ||
                    info->statusMap == nullptr)
                    continue;
                auto it = info->statusMap->find(result->ResourceName);
                if (it == info->statusMap->end()) continue;
                SplitStatusEntry& entry = *it->second;
                result->Value = entry.percentDone;
                if (result->Success) {
                    entry.state = SPLIT_ENTRY_STOPPED;
                    entry.removed = 1;
                    allEnded = false;
                    continue;
                }
                int32_t code = codeOf(result->Message);
                if (code != CS_MSG_START_FAILED && code != CS_MSG_STOPPED_ALREADY &&
                    code != CS_MSG_COMPLETE) {
                    failed = true;
                    allEnded = false;
                }
            }
            // A job is released only when none of its splits is still running: a stop of some
            // of its resources must leave the others followed and collectable.
            bool running = false;
            if (info->statusMap != nullptr)
                for (const auto& item : *info->statusMap)
                    running = running || item.second->state == SPLIT_ENTRY_IN_PROGRESS;
            // Stopped is 1 when at least one split was stopped and none failed to stop. For
            // example, A stopped and B already complete gives 1, B alone gives 0, and A stopped
            // with C refusing for another reason also gives 0.
            if (allEnded || failed) {
                reply.Stopped = 0;
            } else {
                reply.Stopped = 1;
                if (!running) job->m_removable = true;
            }
        }
        Job::unlock(job);
    }

    response->Message = newMessage(soap, 0, reply.Message ? textOf(reply.Message) : "");
    if (response->Message != nullptr) {
        // The severity is an optional field held by pointer, so it is allocated in the response's
        // context and left null when memory runs out.
        response->Message->severity = static_cast<int*>(soap_malloc(soap, sizeof(int)));
        if (response->Message->severity) *response->Message->severity = 5;
    }
    response->Stopped = reply.Stopped;
    if (response->Results == nullptr)
        response->Results = soap_new_KVCloneSplit__ArrayOfSplitStopResult(soap);
    if (response->Results == nullptr) return;
    // Refusals made before the call are already in the list, so the client sees them first and
    // then the daemon's results, with the values updated above.
    for (const KVCloneSplit__SplitStopResult* result : results) {
        if (result == nullptr) continue;
        auto* copy = soap_new_KVCloneSplit__SplitStopResult(soap);
        if (copy == nullptr) continue;
        copy->ResourceName = soap_strdup(soap, result->ResourceName);
        copy->Success = result->Success;
        copy->Value = result->Value;
        copy->Message = copyMessage(soap, result->Message);
        response->Results->SplitStopResult.push_back(copy);
    }
}

// ----- monitor --------------------------------------------------------------------------------

bool KvapiCloneSplit::mergeStatusReply(SplitJobInfo& record,
                                       const _KVCloneSplit__KVCloneSplitStatusResponse& reply,
                                       std::string& failText, int32_t& failCode) {
    // Works in two passes: the reply's results are first reduced to one aggregate per resource
    // name, then each aggregate is written to the entry of that name. The record is changed in
    // place, hence the need for the job's lock.
    record.overallPercent = reply.OverallPercent;
    if (reply.Message != nullptr) {
        record.messageCode = reply.Message->returnCode;
        record.messageText = textOf(reply.Message);
    }
    struct Aggregate {
        int32_t percent = 0, total = 0, completed = 0, code = 0;
        std::string text;
    };
    std::vector<KVCloneSplit__SplitStatusResult*> results;
    if (reply.Results != nullptr) results = reply.Results->SplitStatusResult;
    auto nameOf = [](const KVCloneSplit__SplitStatusResult* r) {
        return std::string(r && r->ResourceName ? r->ResourceName : "");
    };
    // Several results may name one resource (a file system on several LUNs): a failing one
    // speaks for the resource, else the figures are averaged.
    std::map<std::string, Aggregate> aggregates;
    for (size_t i = 0; i < results.size(); ++i) {
        if (results[i] == nullptr) continue;
        const std::string name = nameOf(results[i]);
        // The first result of a name gathers all later ones, so its repeats are skipped. This is
        // also why the inner loop can start at i.
        if (aggregates.count(name)) continue;
        Aggregate aggregate;
        const KVCloneSplit__SplitStatusResult* failing = nullptr;
        // The sums are 64 bits wide because block counts add up: two totals of 1,500,000,000 make
        // 3,000,000,000, beyond a 32-bit integer, while their mean fits again.
        int64_t percent = 0, total = 0, completed = 0, count = 0;
        for (size_t j = i; j < results.size(); ++j) {
            const KVCloneSplit__SplitStatusResult* r = results[j];
            if (r == nullptr || nameOf(r) != name) continue;
            if (codeOf(r->Message) != 0) {
                failing = r;
                break;
            }
            percent += r->PercentDone;
            total += r->TotalBlocks;
            completed += r->CompletedBlocks;
            ++count;
        }
        if (failing != nullptr) {
            aggregate.percent = failing->PercentDone;
            aggregate.code = codeOf(failing->Message);
            aggregate.text = textOf(failing->Message);
            // If the failing result has no block total, the aggregate's total stays 0, and the
            // entry then keeps the block counts of the previous poll.
            if (failing->TotalBlocks != 0) {
                aggregate.total = failing->TotalBlocks;
                aggregate.completed = failing->CompletedBlocks;
            }
        } else {
            auto mean = [count](int64_t sum) {
                // Division truncates and the count is checked first, so it cannot divide by zero.
                // Two results at 40 and 61 percent give 101 / 2 = 50; 99 and 100 give 99, so the
                // resource is not done until both are.
                return sum <= 0 || count == 0 ? 0 : static_cast<int32_t>(sum / count);
            };
            aggregate.percent = mean(percent);
            aggregate.total = mean(total);
            aggregate.completed = mean(completed);
            aggregate.code = codeOf(results[i]->Message);
            aggregate.text = textOf(results[i]->Message);
        }
        aggregates[name] = aggregate;
    }
    // Cleared only by a split that is error-free and at most 99 percent done. Failed, stopped and
    // unknown resources do not hold the job open.
    bool allDone = true;
    for (const auto& [name, aggregate] : aggregates) {
        if (record.statusMap == nullptr) break;
        auto it = record.statusMap->find(name);
        if (it == record.statusMap->end()) continue;
        SplitStatusEntry& entry = *it->second;
        // A stopped split stays stopped whatever the daemon reports, and its percentage is left as
        // it was.
        if (entry.state == SPLIT_ENTRY_STOPPED) {
            entry.messageCode = CS_MSG_STOPPED_ALREADY;
            entry.messageText = "Stopped already";
            continue;
        }
        // On an error the last good percentage is kept, so the client can still see how far the
        // split came.
        if (aggregate.code == 0) entry.percentDone = aggregate.percent;
        entry.messageCode = aggregate.code;
        entry.messageText = aggregate.text;
        if (aggregate.total != 0) {
            entry.blocksTotal = aggregate.total;
            entry.blocksCompleted = aggregate.completed;
        }
        if (aggregate.code != 0) {
            entry.state = SPLIT_ENTRY_FAILED;
            // Kept in the caller's variables, so a failure seen in one poll is still reported when
            // the remaining splits finish many polls later.
            failText = "Split operation failed.";
            failCode = CS_MSG_STATUS_FAILED;
        } else if (aggregate.percent > 99) {
            entry.state = SPLIT_ENTRY_SUCCEEDED;
        } else {
            allDone = false;
        }
    }
    // An empty reply also ends the job, as nothing is left to follow, and so does an overall
    // figure of 100 even if a single entry lags behind.
    if (aggregates.empty() || allDone || record.overallPercent > 99) {
        record.splitState = SPLIT_JOB_FINISHED;
        // Replaces the message taken from this reply with the monitor's verdict. A caller that
        // starts with code 0 and empty text therefore ends with those when no split failed.
        record.messageCode = failCode;
        record.messageText = failText;
        return true;
    }
    return false;
}

void KvapiCloneSplit::sendJobResultRequest(const CloneSplitThreadInfo& info) {
    DaemonCall call(info.userName, info.password);
    struct soap* client = call.get("sendJobResultRequest");
    if (client == nullptr) return;
    _KVCloneSplit__KVCloneSplitResult request;
    request.JobId = soap_strdup(client, info.jobTag);
    _KVCloneSplit__KVCloneSplitResultResponse reply;
    // Neither the reply nor the error code is used: the request is made for its effect on the job,
    // and the thread ends after it.
    daemon_call_within_a_minute(client, [&] {
        return soap_call___KVCloneSplitHttp__KVCloneSplitResult(client, daemonAddress().c_str(), "",
                                                                &request, reply);
    });
}

void* KvapiCloneSplit::updateSplitJobStatus(void* arg) {
    // The holder takes over the argument, so each return and break below gives the credentials
    // back.
    Held<CloneSplitThreadInfo> info(static_cast<CloneSplitThreadInfo*>(arg));
    if (!info) return nullptr;
    Job* job = lockJobByTag(info->jobTag);
    if (job == nullptr) return nullptr;
    Job::unlock(job);
    const std::string address = daemonAddress();
    // These live outside the loop because mergeStatusReply carries a failure through them from one
    // poll to the next.
    std::string failText;
    int32_t failCode = 0;
    for (;;) {
        sleep(kMonitorPollSeconds);
        job = lockJobByTag(info->jobTag);
        if (job == nullptr) break;
        SplitJobInfo* record = job->m_splitJobInfo;
        // Status and state are copied while the lock is held, so they can be tested after it has
        // been released.
        int status = job->m_status;
        if (record == nullptr) {
            Job::unlock(job);
            break;
        }
        // The start job has not ended yet; look again after the pause.
        if (status != JOB_STATUS_COMPLETED && status != JOB_STATUS_FAILED) {
            Job::unlock(job);
            continue;
        }
        if (status == JOB_STATUS_FAILED) {
            // The start itself failed: every split counts as failed, and the result request
            // that follows releases the job.
            record->over = 1;
            record->splitState = SPLIT_JOB_START_FAILED;
            if (record->statusMap != nullptr)
                for (auto& item : *record->statusMap) item.second->state = SPLIT_ENTRY_FAILED;
            // The lock must go before the result request, because the daemon serves that request
            // on another connection and has to reach the same job.
            Job::unlock(job);
            sendJobResultRequest(*info);
            break;
        }
        const int32_t state = record->splitState;
        Job::unlock(job);
        // The job has run, but the start relay has not yet entered the daemon's answer in the
        // record. Polling now could mix with the entries it is about to write.
        if (state == SPLIT_JOB_STARTING) continue;
        // A stopped state does not end the loop, since a partial stop may leave other splits
        // running. Once the job is released, the lookup by tag finds nothing and the thread ends
        // that way.
        if (state == SPLIT_JOB_FINISHED) break;

        // A fresh context per round, so the memory of each reply is released before the next
        // pause.
        DaemonCall call(info->userName, info->password);
        struct soap* client = call.get("updateSplitJobStatus");
        if (client == nullptr) break;
        client->send_timeout = client->recv_timeout = g_daemonSoapCallSendRecvTimeout;
        _KVCloneSplit__KVCloneSplitStatus request;
        request.StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(client);
        KVCommon__KVStorageResource* marker =
            newResource(client, KVAPI_CLONE_SPLIT_MARKER, kMarkerType, false);
        if (request.StorageResources == nullptr || marker == nullptr) break;
        request.StorageResources->KVStorageResource.push_back(marker);
        request.JobId = soap_strdup(client, info->jobTag);
        _KVCloneSplit__KVCloneSplitStatusResponse reply;
        int err = daemon_call_within_a_minute(client, [&] {
            return soap_call___KVCloneSplitHttp__KVCloneSplitStatus(client, address.c_str(), "",
                                                                    &request, reply);
        });
        if (err != SOAP_OK) {
            trace(CRBL_COMMANDERROR_LEVEL, "KvapiCloneSplit::updateSplitJobStatus soap error %d",
                  err);
            break;
        }
        // The job may have been released during the call, so the pointer from before it must not
        // be used.
        job = lockJobByTag(info->jobTag);
        if (job == nullptr) break;
        if (job->m_splitJobInfo != nullptr)
            mergeStatusReply(*job->m_splitJobInfo, reply, failText, failCode);
        Job::unlock(job);
    }
    return nullptr;
}

void* KvapiCloneSplit::removeSplitJobs(void* arg) {
    char* jobId = static_cast<char*>(arg);
    // The wait lets a result request that finished the job complete before the job is released.
    // Zero or a negative setting means no wait.
    sleep(g_CheckStatusFrequency > 0 ? static_cast<unsigned>(g_CheckStatusFrequency) : 0u);
    if (jobId == nullptr) return nullptr;
    Job* job = lockJobByTag(jobId);
    if (job != nullptr) {
        SplitJobInfo* record = job->m_splitJobInfo;
        // The state is checked again after the wait: a job gone, already removable or not over is
        // left alone. The map is freed under the job's lock, as other threads read it under that
        // lock.
        if (!job->m_removable && record != nullptr && record->over) {
            job->m_removable = true;
            freeSplitStatusMap(record);
        }
        Job::unlock(job);
    }
    free(jobId);
    return nullptr;
}
