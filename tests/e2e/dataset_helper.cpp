// Test helper run inside a simulated host: dataset commands (types 50 to 93) run one after
// another as the daemon runs their jobs (the command dispatcher with a job holding the
// request's context and its response), and each response printed as the service's XML. It
// starts as the daemon does (the host-wide lock sets are its own): no daemon runs beside it.
//
//   dataset_helper STEP [-- STEP]...
//   STEP: TYPE [KEY=VALUE]...
//
// Keys: dn, dd, an, as, av (texts of the create), pn, tag (the iteration tag; "tag=last" is
// the tag the last step answered), max, bv, bi, rt, node, job, protect, what, md=NAME:VALUE
// (repeatable; "md" alone: an empty list), bvs=N (repeatable: the versions of a backup status).
// Prints per step "step TYPE status N", "reply" and the response's XML. Exit status 0 (2: usage,
// 3: start-up failed).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <stdsoap2.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "sbl/daemon/Job.h"
#include "sbl/daemon/command_info.h"
#include "soap/soapH.h"
#include "tests/e2e/helper_startup.h"

namespace {

struct Step {
    int type = 0;
    std::multimap<std::string, std::string> words;
    std::string text(const char* key) const {
        auto it = words.find(key);
        return it == words.end() ? std::string() : it->second;
    }
    bool has(const char* key) const { return words.count(key) != 0; }
};

struct Run {
    struct soap* soap;
    const Step& step;
    std::string lastTag;

    char* text(const char* key) {
        if (!step.has(key)) return nullptr;
        std::string value = step.text(key);
        if (std::string(key) == "tag" && value == "last") value = lastTag;
        return soap_strdup(soap, value.c_str());
    }
    int number(const char* key, int fallback = 0) {
        return step.has(key) ? atoi(step.text(key).c_str()) : fallback;
    }
    template <class T>
    T* optional(const char* key) {
        if (!step.has(key)) return nullptr;
        T* value = static_cast<T*>(soap_malloc(soap, sizeof(T)));
        *value = static_cast<T>(strtoll(step.text(key).c_str(), nullptr, 10));
        return value;
    }
    KVDataset__ArrayOfMetadata* metadata() {
        if (!step.has("md")) return nullptr;
        auto* list = soap_new_KVDataset__ArrayOfMetadata(soap);
        auto range = step.words.equal_range("md");
        for (auto it = range.first; it != range.second; ++it) {
            const size_t colon = it->second.find(':');
            if (colon == std::string::npos) continue;
            auto* m = soap_new_KVDataset__Metadata(soap);
            m->Name = soap_strdup(soap, it->second.substr(0, colon).c_str());
            m->Value = soap_strdup(soap, it->second.substr(colon + 1).c_str());
            list->Metadata.push_back(m);
        }
        return list;
    }
};

template <typename T>
std::string xmlOf(struct soap* soap, T* reply, int (*write)(struct soap*, const T*)) {
    std::ostringstream xml;
    soap->os = &xml;
    write(soap, reply);
    soap->os = nullptr;
    return xml.str();
}

// One step: the request and response of its type, run through the dispatcher.
template <class Request, class Response>
std::string runStep(Run& r, Request* request, Response* response,
                    int (*write)(struct soap*, const Response*), int& status) {
    response->Message = soap_new_KVCommon__KVMessage(r.soap);
    command_info* record = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    record->version = CMD_INFO_VERSION;
    record->output = stdout;
    record->errors = stdout;
    const char* line = getCommandLineText(r.step.type);
    record->cmd_line = strdup(line != nullptr ? line : "");
    record->request = request;
    job_input input = {};
    input.cmd_type = r.step.type;
    input.in_arg = record;
    input.out_arg = response;
    input.flag = JOB_INPUT_SYNC_REQUEST;
    Job* job = new Job(r.soap, &input);
    status = crbl_command(job->m_tag, r.step.type, record);
    Job::lockQueue();
    Job::lock(job);
    delete job;
    Job::unlockQueue();
    record->request = nullptr;
    free_command_info(record);
    return xmlOf(r.soap, response, write);
}

}  // namespace

#define NEW(T) soap_new_##T(run.soap)
#define STEP(TYPE, REQ, RESP, ...)                                                    \
    case TYPE: {                                                                      \
        auto* request = NEW(_KVDataset__##REQ);                                       \
        __VA_ARGS__;                                                                  \
        auto* response = NEW(_KVDataset__##RESP);                                     \
        xml = runStep(run, request, response, soap_write__KVDataset__##RESP, status); \
        break;                                                                        \
    }

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<Step> steps(1);
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            steps.emplace_back();
            continue;
        }
        Step& step = steps.back();
        if (step.type == 0) {
            step.type = atoi(argv[i]);
            continue;
        }
        const size_t eq = word.find('=');
        step.words.emplace(word.substr(0, eq),
                           eq == std::string::npos ? std::string() : word.substr(eq + 1));
    }
    if (steps.front().type == 0) {
        fprintf(stderr, "usage: %s TYPE [KEY=VALUE]... [-- TYPE ...]\n", argv[0]);
        return 2;
    }
    if (e2ehelper::startLikeTheDaemon(argc, argv) != 0) return 3;

    struct soap* soap = soap_new();
    soap->userid = "root";
    std::string lastTag;
    for (const Step& step : steps) {
        Run run{soap, step, lastTag};
        std::string xml;
        int status = -1;
        switch (step.type) {
            // Backup deletion and locations.
            STEP(51, KVDatasetBackupDelete, KVDatasetBackupDeleteResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.optional<int>("bv");
                request->BackupId = run.optional<int>("bi");
                request->WhatToDelete = run.optional<int>("what");
            })
            STEP(65, KVDatasetBackupLocationGet, KVDatasetBackupLocationGetResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.optional<int>("bv");
                request->BackupId = run.optional<int>("bi");
            })
            STEP(54, KVDatasetBackupStatus, KVDatasetBackupStatusResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersions = NEW(KVDataset__ArrayOfBackupVersionNumber);
                auto range = step.words.equal_range("bvs");
                for (auto it = range.first; it != range.second; ++it)
                    request->BackupVersions->BackupVersion.push_back(
                        static_cast<unsigned>(atoi(it->second.c_str())));
            })
            STEP(55, KVDatasetBackupMetadataSet, KVDatasetBackupMetadataSetResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.optional<int>("bv");
                request->BackupId = run.optional<int>("bi");
                request->Metadata = run.metadata();
            })
            STEP(56, KVDatasetBackupMetadataGet, KVDatasetBackupMetadataGetResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = static_cast<unsigned>(run.number("bv"));
            })
            STEP(57, KVDatasetListBackupEnd, KVDatasetListBackupEndResponse,
                 { request->Tag = run.text("tag"); })
            STEP(58, KVDatasetListBackupNext, KVDatasetListBackupNextResponse, {
                request->Tag = run.text("tag");
                request->MaxRecords = static_cast<unsigned>(run.number("max", 100));
            })
            STEP(59, KVDatasetListBackupStart, KVDatasetListBackupStartResponse, {
                request->DatasetName = run.text("dn");
                request->BackupId = run.optional<unsigned>("bi");
            })
            STEP(63, KVDatasetBackupRetentionChange, KVDatasetBackupRetentionChangeResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.number("bv");
                request->BackupId = run.optional<int>("bi");
                request->NodeName = run.text("node");
                request->RetentionType = run.number("rt");
            })
            STEP(67, KVDatasetCreate, KVDatasetCreateResponse, {
                request->DatasetName = run.text("dn");
                request->DatasetDescription = run.text("dd");
                request->ApplicationName = run.text("an");
                request->ApplicationServerName = run.text("as");
                request->ApplicationVersion = run.text("av");
            })
            STEP(68, KVDatasetDelete, KVDatasetDeleteResponse,
                 { request->DatasetName = run.text("dn"); })
            STEP(71, KVDatasetMetadataSet, KVDatasetMetadataSetResponse, {
                request->DatasetName = run.text("dn");
                request->Metadata = run.metadata();
            })
            STEP(72, KVDatasetMetadataGet, KVDatasetMetadataGetResponse,
                 { request->DatasetName = run.text("dn"); })
            STEP(77, KVDatasetPolicyIterEnd, KVDatasetPolicyIterEndResponse,
                 { request->Tag = run.text("tag"); })
            STEP(78, KVDatasetPolicyIterNext, KVDatasetPolicyIterNextResponse, {
                request->Tag = run.text("tag");
                request->MaxRecords = run.number("max", 100);
            })
            STEP(79, KVDatasetPolicyIterStart, KVDatasetPolicyIterStartResponse, {})
            STEP(80, KVDatasetMemberIterEnd, KVDatasetMemberIterEndResponse,
                 { request->Tag = run.text("tag"); })
            STEP(81, KVDatasetMemberIterNext, KVDatasetMemberIterNextResponse, {
                request->Tag = run.text("tag");
                request->MaxRecords = run.number("max", 100);
            })
            STEP(82, KVDatasetMemberIterStart, KVDatasetMemberIterStartResponse,
                 { request->DatasetName = run.text("dn"); })
            STEP(85, KVDatasetJobResult, KVDatasetJobResultResponse,
                 { request->JobId = run.text("job"); })
            STEP(86, KVDatasetJobStatus, KVDatasetJobStatusResponse,
                 { request->JobId = run.text("job"); })
            STEP(87, KVDatasetProtectionPolicyGet, KVDatasetProtectionPolicyGetResponse,
                 { request->DatasetName = run.text("dn"); })
            STEP(88, KVDatasetProtectionPolicySet, KVDatasetProtectionPolicySetResponse, {
                request->DatasetName = run.text("dn");
                request->PolicyName = run.text("pn");
            })
            STEP(89, KVDatasetProtect, KVDatasetProtectResponse, {
                request->DatasetName = run.text("dn");
                request->Protect = run.number("protect", 1);
            })
            STEP(90, KVDatasetGetInfo, KVDatasetGetInfoResponse,
                 { request->DatasetName = run.text("dn"); })
            STEP(91, KVDatasetTransferNow, KVDatasetTransferNowResponse, {
                request->DatasetName = run.text("dn");
                request->RetentionType = run.number("rt");
            })
            STEP(92, KVDatasetConformanceInitiate, KVDatasetConformanceInitiateResponse,
                 { request->DatasetName = run.text("dn"); })
            STEP(93, KVDatasetSecondaryRetentionInfoGet, KVDatasetSecondaryRetentionInfoGetResponse,
                 {
                     request->DatasetName = run.text("dn");
                     request->RetentionType = run.optional<int>("rt");
                 })
            default:
                fprintf(stderr, "%s: type %d is not run by this helper\n", argv[0], step.type);
                return 2;
        }
        printf("step %d status %d\nreply\n%s\n", step.type, status, xml.c_str());
        // The iteration tag a later step may name as "last".
        std::smatch found;
        static const std::regex tagElement("<[^>]*Tag>([^<]*)</");
        if (std::regex_search(xml, found, tagElement)) lastTag = found[1];
    }
    e2ehelper::endLikeTheDaemon();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    return 0;
}
