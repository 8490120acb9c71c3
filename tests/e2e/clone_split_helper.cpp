// Test helper run inside a simulated host: clone split commands (types 100 to 104) run one
// after another as the daemon runs their jobs, beside a keep-alive job that holds the split
// bookkeeping of the last start, kept as the web-service start handler and its poll thread
// keep it (the start's results become the status map; status answers move it on; a stopped
// split leaves the job).
//
//   clone_split_helper STEP [-- STEP]...
//   STEP: TYPE [force] [jobid=ID|jobid=start] [snapname=NAME] [lunclone=0|1] [KIND=NAME]...
//         [res=NAME]...
//
// KIND is fs, dg, hvol or lun (the command record's element lists); res names a resource of a
// result request. jobid=start is the tag of the last start's job. Prints per step
// "step TYPE status N", "reply" and the response's XML. Exit status 0 (2: usage, 3: start-up).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdsoap2.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "sbl/commands/CloneSplitRecords.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "soap/soapH.h"
#include "tests/e2e/helper_startup.h"

namespace {

// The mapped number serves twice: addName uses it as the index into the record's cmd_elements, and
// resourcesOf sends it as ResourceType. A new word therefore needs a value that is valid in both
// places. The keys must also differ from force, jobid, snapname, lunclone and res, which parse
// tests first.
const std::map<std::string, int> kKinds = {{"lun", CMD_ELEMENT_LUN},
                                           {"dg", CMD_ELEMENT_DG},
                                           {"hvol", CMD_ELEMENT_HVOL},
                                           {"fs", CMD_ELEMENT_FS},
                                           {"snap", CMD_ELEMENT_SNAPNAME}};

// One parsed step. Two fields tell "not given" from an empty or zero value: lunClone stays -1
// unless the word was there, and hasJobId separates "jobid=" (an empty JobId is sent) from no
// jobid word at all (JobId stays null).
struct Step {
    int type = 0;
    bool force = false;
    std::string jobId;
    bool hasJobId = false;
    std::string snapName;
    int lunClone = -1;
    std::vector<std::pair<int, std::string>> names;
    std::vector<std::string> resources;
};

// Appends a copy of the name to the record's list for that kind. The record must start zeroed: the
// first call then hands realloc a null pointer, which acts as malloc, and count starts at 0. The
// array and the strings come from the malloc family because the record outlives the caller's
// strings.
void addName(command_info& record, int kind, const std::string& name) {
    cmd_element& list = record.cmd_elements[kind];
    list.type = kind;
    list.names = static_cast<char**>(realloc(list.names, sizeof(char*) * (list.count + 1)));
    list.names[list.count++] = strdup(name.c_str());
}

// Splits the arguments into steps at each "--". It returns false for a step without a type, an
// unknown word or a type outside the clone split range; steps may then already hold the earlier
// ones, so the caller must not run them.
bool parse(int argc, char** argv, std::vector<Step>& steps) {
    Step step;
    bool typed = false;
    for (int i = 1; i <= argc; ++i) {
        // The loop goes one past the last argument and reads a made-up "--" there, so the last
        // step is stored by the same branch as the others. "100 fs=/a -- 102" gives two steps; a
        // trailing "--" or no arguments at all meets that end with no type and is refused.
        const std::string word = i < argc ? argv[i] : "--";
        if (word == "--") {
            if (!typed) return false;
            steps.push_back(step);
            step = Step();
            typed = false;
            continue;
        }
        // Only the first '=' cuts, so a value may itself hold '='. A word without one is its own
        // key with an empty value.
        const size_t eq = word.find('=');
        const std::string key = eq == std::string::npos ? word : word.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : word.substr(eq + 1);
        if (!typed) {
            // The first word of a step has to be the type. atoi turns a word that is no number
            // into 0, which the range check below refuses.
            step.type = atoi(word.c_str());
            if (step.type < KVAPI_CLONE_SPLIT_START || step.type > KVAPI_CLONE_SPLIT_RESULT)
                return false;
            typed = true;
        } else if (word == "force") {
            // The whole word is compared here, not the key, so "force=1" does not match and ends
            // up refused as unknown.
            step.force = true;
        } else if (key == "jobid") {
            step.jobId = value;
            step.hasJobId = true;
        } else if (key == "snapname") {
            step.snapName = value;
        } else if (key == "lunclone") {
            step.lunClone = atoi(value.c_str());
        } else if (key == "res") {
            step.resources.push_back(value);
        } else if (kKinds.count(key)) {
            step.names.push_back({kKinds.at(key), value});
        } else {
            return false;
        }
    }
    return !steps.empty();
}

// Builds the request's resource list inside the soap context, so nothing here is freed singly: it
// lasts until deleteJob ends that context. The KIND=NAME words come first with their type, then
// the res names, whose ResourceType keeps the value the generated constructor gives it.
KVCommon__ArrayOfKVStorageResource* resourcesOf(struct soap* soap, const Step& step) {
    auto* array = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    for (const auto& [kind, name] : step.names) {
        auto* resource = soap_new_KVCommon__KVStorageResource(soap);
        resource->ResourceType = kind;
        resource->ResourceName = soap_strdup(soap, name.c_str());
        array->KVStorageResource.push_back(resource);
    }
    for (const std::string& name : step.resources) {
        auto* resource = soap_new_KVCommon__KVStorageResource(soap);
        resource->ResourceName = soap_strdup(soap, name.c_str());
        array->KVStorageResource.push_back(resource);
    }
    return array;
}

// Renders a reply by pointing the context's output stream at a local string stream. The pointer
// must be cleared before returning, since the stream dies with this call while the context may
// live on in the keep-alive job.
template <typename T>
std::string xmlOf(struct soap* soap, T* reply, int (*write)(struct soap*, const T*)) {
    std::ostringstream xml;
    soap->os = &xml;
    write(soap, reply);
    soap->os = nullptr;
    return xml.str();
}

// The keep-alive job of the last start and its bookkeeping.
Job* g_splitJob = nullptr;

void deleteJob(Job* job) {
    // Read before the delete, because the context is still needed once the job is gone. The queue
    // lock is taken before the job's own; after the delete just the queue is unlocked, as there is
    // no job left to unlock. Then soap_destroy has to come before soap_end, and soap_free last.
    // Any request, reply or string taken from the context is invalid afterwards.
    struct soap* soap = job->m_soap;
    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

// The start job becomes the keep-alive job (the last start's replaces an earlier one).
void attachSplitJob(Job* job, _KVCloneSplit__KVCloneSplitStartResponse* reply, int status) {
    // The earlier job goes here, after the new start command has already run, so that command
    // still ran with the old bookkeeping in place.
    if (g_splitJob != nullptr) deleteJob(g_splitJob);
    g_splitJob = job;
    Job::lock(g_splitJob);
    SplitJobInfo* info = g_splitJob->m_splitJobInfo = new SplitJobInfo;
    info->statusMap.reset(new SplitStatusMap);
    // A failed start still gets its bookkeeping: it is marked failed and over, and the results
    // below fill the map all the same.
    info->splitState = status == 0 ? SPLIT_JOB_RUNNING : SPLIT_JOB_START_FAILED;
    info->over = status == 0 ? 0 : 1;
    if (reply->Results != nullptr)
        for (const auto* result : reply->Results->SplitStartResult) {
            const std::string name = result->ResourceName ? result->ResourceName : "";
            auto* entry = new SplitStatusEntry;
            const int code = result->Message ? result->Message->returnCode : 0;
            const std::string text =
                result->Message && result->Message->text ? result->Message->text : "";
            // The result's message has two uses. With a nonzero code its text is an error and the
            // entry is failed and removed from the outset; with code 0 the text is stored as the
            // clone type.
            if (code != 0) {
                entry->state = SPLIT_ENTRY_FAILED;
                entry->messageCode = code;
                entry->messageText = text;
                entry->removed = 1;
            } else {
                entry->cloneType = text;
            }
            auto old = info->statusMap->find(name);
            // The map holds plain pointers, so an entry about to be replaced is deleted first. Two
            // results with the same name leave one entry, the later one.
            if (old != info->statusMap->end()) delete old->second;
            (*info->statusMap)[name] = entry;
        }
    Job::unlock(g_splitJob);
}

// As the poll thread: a status answer moves the map's entries on.
void applyStatus(const _KVCloneSplit__KVCloneSplitStatusResponse* reply) {
    if (g_splitJob == nullptr || reply->Results == nullptr) return;
    Job::lock(g_splitJob);
    SplitStatusMap* map = g_splitJob->m_splitJobInfo->statusMap.get();
    for (const auto* record : reply->Results->SplitStatusResult) {
        auto it = map->find(record->ResourceName ? record->ResourceName : "");
        // Names the start did not report are ignored. A stopped entry keeps its state and figures,
        // whatever a later status answer says.
        if (it == map->end() || it->second->state == SPLIT_ENTRY_STOPPED) continue;
        SplitStatusEntry& entry = *it->second;
        entry.percentDone = record->PercentDone;
        entry.blocksTotal = record->TotalBlocks;
        entry.blocksCompleted = record->CompletedBlocks;
        const int code = record->Message ? record->Message->returnCode : 0;
        if (code != 0) {
            entry.state = SPLIT_ENTRY_FAILED;
            entry.messageCode = CS_MSG_STATUS_FAILED;
        } else if (entry.percentDone > 99) {
            // 100 percent marks the entry done; at 99 the state stays as it was and just the
            // figures move.
            entry.state = SPLIT_ENTRY_SUCCEEDED;
            entry.messageCode = CS_MSG_COMPLETE;
        }
    }
    Job::unlock(g_splitJob);
}

// As the web-service stop: a stopped resource leaves the job.
void applyStop(const _KVCloneSplit__KVCloneSplitStopResponse* reply) {
    if (g_splitJob == nullptr || reply->Results == nullptr) return;
    Job::lock(g_splitJob);
    SplitStatusMap* map = g_splitJob->m_splitJobInfo->statusMap.get();
    for (const auto* record : reply->Results->SplitStopResult) {
        auto it = map->find(record->ResourceName ? record->ResourceName : "");
        if (it == map->end() || !record->Success) continue;
        // The entry is marked, not erased: applyStatus relies on finding this state to leave it
        // alone.
        it->second->state = SPLIT_ENTRY_STOPPED;
        it->second->removed = 1;
    }
    Job::unlock(g_splitJob);
}

// Runs one step from request to printed answer. The same arguments go out in two forms, as element
// lists in the command record and as a typed SOAP request hung on it. The type must have passed
// parse, since both switches treat anything else as a result request.
int runStep(const Step& step) {
    command_info* record = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    record->version = CMD_INFO_VERSION;
    record->output = stdout;
    record->errors = stdout;
    const char* line = getCommandLineText(step.type);
    record->cmd_line = strdup(line != nullptr ? line : "");
    record->userid = strdup("root");
    record->force = step.force;
    for (const auto& [kind, name] : step.names) addName(*record, kind, name);
    if (!step.snapName.empty()) addName(*record, CMD_ELEMENT_SNAPNAME, step.snapName);

    struct soap* soap = soap_new();
    soap->userid = "root";
    std::string jobId = step.jobId;
    // With no start job yet, "start" becomes an empty id, which is still sent as an empty JobId
    // rather than left out.
    if (jobId == "start")
        jobId = g_splitJob != nullptr && g_splitJob->m_tag ? g_splitJob->m_tag : "";
    char* id = step.hasJobId ? soap_strdup(soap, jobId.c_str()) : nullptr;
    void* request = nullptr;
    void* reply = nullptr;
    switch (step.type) {
        case KVAPI_CLONE_SPLIT_START: {
            auto* req = soap_new__KVCloneSplit__KVCloneSplitStart(soap);
            req->StorageResources = resourcesOf(soap, step);
            if (step.force) req->Force = soap_new_bool(soap);
            if (step.force) *req->Force = true;
            request = req;
            reply = soap_new__KVCloneSplit__KVCloneSplitStartResponse(soap);
            break;
        }
        case KVAPI_CLONE_SPLIT_ESTIMATE: {
            auto* req = soap_new__KVCloneSplit__KVCloneSplitEstimate(soap);
            req->StorageResources = resourcesOf(soap, step);
            if (!step.snapName.empty())
                req->SnapshotName = soap_strdup(soap, step.snapName.c_str());
            // An explicit lunclone=0 is sent; the unset -1 leaves the optional element out.
            if (step.lunClone >= 0) {
                req->IsLunClone = soap_new_int(soap);
                *req->IsLunClone = step.lunClone;
            }
            request = req;
            reply = soap_new__KVCloneSplit__KVCloneSplitEstimateResponse(soap);
            break;
        }
        case KVAPI_CLONE_SPLIT_STATUS: {
            auto* req = soap_new__KVCloneSplit__KVCloneSplitStatus(soap);
            req->StorageResources = resourcesOf(soap, step);
            req->JobId = id;
            request = req;
            reply = soap_new__KVCloneSplit__KVCloneSplitStatusResponse(soap);
            break;
        }
        case KVAPI_CLONE_SPLIT_STOP: {
            auto* req = soap_new__KVCloneSplit__KVCloneSplitStop(soap);
            req->StorageResources = resourcesOf(soap, step);
            req->JobId = id;
            request = req;
            reply = soap_new__KVCloneSplit__KVCloneSplitStopResponse(soap);
            break;
        }
        default: {
            auto* req = soap_new__KVCloneSplit__KVCloneSplitResult(soap);
            req->StorageResources = resourcesOf(soap, step);
            req->JobId = id;
            request = req;
            reply = soap_new__KVCloneSplit__KVCloneSplitResultResponse(soap);
            break;
        }
    }
    record->request = request;
    job_input input = {};
    input.cmd_type = step.type;
    input.in_arg = record;
    input.out_arg = reply;
    input.flag = JOB_INPUT_SYNC_REQUEST;
    // A start job stays after its command, so it carries the keep-alive flag as well.
    if (step.type == KVAPI_CLONE_SPLIT_START) input.flag |= JOB_INPUT_KEEPALIVE;
    // The job has to exist before the command runs, because its tag is passed to crbl_command.
    Job* job = new Job(soap, &input);
    const int status = crbl_command(job->m_tag, step.type, record);
    std::string xml;
    switch (step.type) {
        case KVAPI_CLONE_SPLIT_START: {
            auto* r = static_cast<_KVCloneSplit__KVCloneSplitStartResponse*>(reply);
            attachSplitJob(job, r, status);
            xml = xmlOf(soap, r, soap_write__KVCloneSplit__KVCloneSplitStartResponse);
            break;
        }
        case KVAPI_CLONE_SPLIT_ESTIMATE:
            xml = xmlOf(soap, static_cast<_KVCloneSplit__KVCloneSplitEstimateResponse*>(reply),
                        soap_write__KVCloneSplit__KVCloneSplitEstimateResponse);
            break;
        case KVAPI_CLONE_SPLIT_STATUS: {
            auto* r = static_cast<_KVCloneSplit__KVCloneSplitStatusResponse*>(reply);
            applyStatus(r);
            xml = xmlOf(soap, r, soap_write__KVCloneSplit__KVCloneSplitStatusResponse);
            break;
        }
        case KVAPI_CLONE_SPLIT_STOP: {
            auto* r = static_cast<_KVCloneSplit__KVCloneSplitStopResponse*>(reply);
            applyStop(r);
            xml = xmlOf(soap, r, soap_write__KVCloneSplit__KVCloneSplitStopResponse);
            break;
        }
        default:
            xml = xmlOf(soap, static_cast<_KVCloneSplit__KVCloneSplitResultResponse*>(reply),
                        soap_write__KVCloneSplit__KVCloneSplitResultResponse);
            break;
    }
    printf("step %d status %d\nreply\n%s\n", step.type, status, xml.c_str());
    // The keep-alive job keeps its record and context; the command record is the job's
    // argument only while the command runs.
    job->m_input.in_arg = nullptr;
    free_command_info(record);
    // A start step has just made its job g_splitJob, so it survives here; other jobs end with
    // their context. The XML is already a separate string by then.
    if (job != g_splitJob) deleteJob(job);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // setvbuf has to come before the first output on the stream.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<Step> steps;
    if (!parse(argc, argv, steps)) {
        fprintf(stderr, "usage: %s TYPE [WORD]... [-- TYPE [WORD]...]...\n", argv[0]);
        return 2;
    }
    if (e2ehelper::startBesideTheDaemon(argc, argv) != 0) return 3;
    // Steps share g_splitJob, so their order matters: a status or stop before any start changes no
    // bookkeeping. A failing step does not end the run; its status is printed and the exit status
    // stays 0.
    for (const Step& step : steps) runStep(step);
    if (g_splitJob != nullptr) deleteJob(g_splitJob);
    FilerQuillon::shutdown();
    return 0;
}
