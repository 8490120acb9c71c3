// Test helper run inside a simulated host: dataset commands (types 50 to 93) run one after
// another as the daemon runs their jobs (the command dispatcher with a job holding the
// request's context and its response), and each response printed as the service's XML. It
// starts as the daemon does; the host-wide lock sets are its own unless the host's daemon,
// which the backup and restore steps call, runs beside it and holds them.
//
//   dataset_helper [--beside-daemon] STEP [-- STEP]...
//   STEP: TYPE [KEY=VALUE]...
//
// --beside-daemon: the host's daemon runs (the commands that call it back need it); the helper
// opens its host-wide lock sets as a command does and neither makes nor removes them.
//
// Keys: dn, dd, an, as, av (texts of the create), pn, tag (the iteration tag; "tag=last" is
// the tag the last step answered), max, bv, bi, rt, node, job, protect, md=NAME:VALUE
// (repeatable; "md" alone: an empty list), bvs=N (repeatable: the versions of a backup status),
// ap=TYPE:NAME (repeatable: the access points of a member add or removal), vmtype, fstype (the
// command record's options).
// Backups (50, 52, 64): dd (description), prop, loc=SNAP|SYSTEM|VOLUME|TYPE|NAME (repeatable,
// empty parts absent; "loc" alone: an empty list), standalone, fst (the request's file-system
// code), vm, related. Every request carries the daemon's stored password, as a web-service
// caller's request does, so that the commands' calls to the daemon itself are let in.
// Restores and connects: snap, ss, sv, rap, map, cv (see Run::restoreLocators), what (the
// backup delete's choice); a restore to new paths (74) sends one parameter of snap, ss, sv and
// the maps, with nss, nsv (the new storage system and volume) as its destination.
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

#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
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
    KVCommon__ArrayOfSnapshotLocator* locators() {
        if (!step.has("loc")) return nullptr;
        auto* list = soap_new_KVCommon__ArrayOfSnapshotLocator(soap);
        auto range = step.words.equal_range("loc");
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second.empty()) continue;
            std::vector<std::string> parts;
            std::stringstream in(it->second);
            for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
            parts.resize(5);
            auto orNull = [this](const std::string& t) {
                return t.empty() ? nullptr : soap_strdup(soap, t.c_str());
            };
            auto* l = soap_new_KVCommon__SnapshotLocator(soap);
            l->SnapshotName = orNull(parts[0]);
            l->StorageSystemName = orNull(parts[1]);
            l->StorageVolumeName = orNull(parts[2]);
            if (!parts[3].empty()) {
                l->StorageResource = soap_new_KVCommon__KVStorageResource(soap);
                l->StorageResource->ResourceType = atoi(parts[3].c_str());
                l->StorageResource->ResourceName = orNull(parts[4]);
            }
            list->SnapshotLocator.push_back(l);
        }
        return list;
    }
    // The access points of the member commands: ap=TYPE:NAME, repeatable.
    KVCommon__ArrayOfKVStorageResource* accessPoints() {
        if (!step.has("ap")) return nullptr;
        auto* list = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        auto range = step.words.equal_range("ap");
        for (auto it = range.first; it != range.second; ++it) {
            const size_t colon = it->second.find(':');
            if (colon == std::string::npos) continue;
            auto* r = soap_new_KVCommon__KVStorageResource(soap);
            r->ResourceType = atoi(it->second.substr(0, colon).c_str());
            r->ResourceName = soap_strdup(soap, it->second.substr(colon + 1).c_str());
            list->KVStorageResource.push_back(r);
        }
        return list;
    }
    // Restores and connects: snap=NAME (with ss=SYSTEM, sv=VOLUME) is the snapshot locator;
    // rap=TYPE:NAME[:shared] an access point, map=TYPE:SOURCE:DESTINATION[:shared] a mapping
    // (both repeatable; a map's fields may be split by '|' instead).
    KVCommon__ArrayOfSnapshotLocator* restoreLocators() {
        if (!step.has("snap")) return nullptr;
        auto* list = soap_new_KVCommon__ArrayOfSnapshotLocator(soap);
        auto* locator = soap_new_KVCommon__SnapshotLocator(soap);
        locator->SnapshotName = text("snap");
        locator->StorageSystemName = text("ss");
        locator->StorageVolumeName = text("sv");
        list->SnapshotLocator.push_back(locator);
        return list;
    }
    // A word's fields split at ':', or at '|' when it holds one (names with colons: long LUN
    // names).
    static std::vector<std::string> fields(const std::string& word) {
        const char cut = word.find('|') != std::string::npos ? '|' : ':';
        std::vector<std::string> parts;
        std::string::size_type from = 0, colon;
        while ((colon = word.find(cut, from)) != std::string::npos) {
            parts.push_back(word.substr(from, colon - from));
            from = colon + 1;
        }
        parts.push_back(word.substr(from));
        return parts;
    }
    KVCommon__KVStorageResource* resource(int type, const std::string& name) {
        auto* r = soap_new_KVCommon__KVStorageResource(soap);
        r->ResourceType = type;
        r->ResourceName = soap_strdup(soap, name.c_str());
        return r;
    }
    KVDataset__ArrayOfRestoreParam* restoreAccessPoints() {
        if (!step.has("rap")) return nullptr;
        auto* list = soap_new_KVDataset__ArrayOfRestoreParam(soap);
        auto range = step.words.equal_range("rap");
        for (auto it = range.first; it != range.second; ++it) {
            // NAME may hold colons (a long LUN name): the type first, "shared" last.
            std::string word = it->second;
            const size_t colon = word.find(':');
            if (colon == std::string::npos) continue;
            auto* p = soap_new_KVDataset__RestoreParam(soap);
            std::string name = word.substr(colon + 1);
            const std::string sharedTail = ":shared";
            if (name.size() > sharedTail.size() &&
                name.compare(name.size() - sharedTail.size(), sharedTail.size(), sharedTail) == 0) {
                name.erase(name.size() - sharedTail.size());
                p->Shared = static_cast<int*>(soap_malloc(soap, sizeof(int)));
                *p->Shared = 1;
            }
            p->StorageResource = resource(atoi(word.substr(0, colon).c_str()), name);
            list->RestoreParam.push_back(p);
        }
        return list;
    }
    KVCommonV11__ArrayOfStorageResourceMapping* mappings() {
        if (!step.has("map")) return nullptr;
        auto* list = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(soap);
        auto range = step.words.equal_range("map");
        for (auto it = range.first; it != range.second; ++it) {
            const std::vector<std::string> f = fields(it->second);
            if (f.size() < 3) continue;
            auto* m = soap_new_KVCommonV11__StorageResourceMapping(soap);
            const int type = atoi(f[0].c_str());
            m->SourceResource = resource(type, f[1]);
            m->DestinationResource = resource(type, f[2]);
            if (f.size() > 3 && f[3] == "shared") {
                m->Shared = static_cast<int*>(soap_malloc(soap, sizeof(int)));
                *m->Shared = 1;
            }
            list->StorageResourceMapping.push_back(m);
        }
        return list;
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
    // The member commands' volume-manager and file-system options of the command record.
    if (r.step.has("vmtype")) record->vmtype = strdup(r.step.text("vmtype").c_str());
    if (r.step.has("fstype")) record->fstype = strdup(r.step.text("fstype").c_str());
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
// A step whose records are named in full (the 1.1 records, the job result record of a restore).
#define STEP_OF(TYPE, REQ, RESP, ...)                                     \
    case TYPE: {                                                          \
        auto* request = NEW(REQ);                                         \
        __VA_ARGS__;                                                      \
        auto* response = NEW(RESP);                                       \
        xml = runStep(run, request, response, soap_write_##RESP, status); \
        break;                                                            \
    }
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
    int first = 1;
    const bool besideDaemon = argc > 1 && strcmp(argv[1], "--beside-daemon") == 0;
    if (besideDaemon) ++first;
    for (int i = first; i < argc; ++i) {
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
    // Beside a running daemon (the backup and restore steps ask it for their snapshot work)
    // its lock sets are used as they are: made and removed here, they would be gone from under
    // the daemon's later commands. --beside-daemon says so where the sets may not exist yet.
    const bool besideTheDaemon = besideDaemon || e2ehelper::hostLockSetsPresent();
    if (e2ehelper::startSteps(argc, argv, !besideTheDaemon) != 0) return 3;

    struct soap* soap = soap_new();
    soap->userid = "root";
    char* daemonUser = nullptr;
    char* daemonPassword = nullptr;
    if (get_userpass(KVX_DAEMON_ENTRY, &daemonUser, &daemonPassword, 1) == 0)
        soap->passwd = daemonPassword;
    std::string lastTag;
    for (const Step& step : steps) {
        Run run{soap, step, lastTag};
        std::string xml;
        int status = -1;
        switch (step.type) {
            STEP(50, KVDatasetBackupAdd, KVDatasetBackupAddResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.number("bv");
                request->SnapshotLocators = run.locators();
            })
            STEP(52, KVDatasetBackupStart, KVDatasetBackupStartResponse, {
                request->DatasetName = run.text("dn");
                request->BackupDescription = run.text("dd");
                request->RetentionType = run.number("rt");
                request->Propagate = run.number("prop");
            })
            STEP(64, KVDatasetBackupSnapshotCreate, KVDatasetBackupSnapshotCreateResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.number("bv");
                request->SnapshotLocators = run.locators();
                request->Standalone = run.optional<int>("standalone");
                request->FileSystemType = run.optional<int>("fst");
                request->VirtualizationType = run.text("vm");
                request->Related = run.optional<int>("related");
            })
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
            // A restore runs as a job whose result record the job result hands out.
            STEP_OF(73, _KVDataset__KVDatasetRestore, _KVDataset__KVDatasetJobResultResponse, {
                request->DatasetName = run.text("dn");
                request->BackupVersion = run.optional<int>("bv");
                request->BackupId = run.optional<int>("bi");
                request->SnapshotLocators = run.restoreLocators();
                request->RestoreParams = run.restoreAccessPoints();
            })
            STEP_OF(74, _KVDatasetV11__KVDatasetRestoreNewPath,
                    _KVDataset__KVDatasetJobResultResponse, {
                        request->DatasetName = run.text("dn");
                        request->BackupVersion = run.number("bv");
                        request->BackupId = run.optional<int>("bi");
                        if (step.has("snap") || step.has("map")) {
                            auto* param = NEW(KVDatasetV11__RestoreNewPathParam);
                            auto* locators = run.restoreLocators();
                            if (locators != nullptr)
                                param->SnapshotLocator = locators->SnapshotLocator.front();
                            param->StorageResourceMappings = run.mappings();
                            if (step.has("nss") || step.has("nsv")) {
                                param->DestinationStorage = NEW(KVDatasetV11__DestinationStorage);
                                param->DestinationStorage->StorageSystemName = run.text("nss");
                                param->DestinationStorage->StorageVolumeName = run.text("nsv");
                            }
                            request->RestoreNewPathParams =
                                NEW(KVDatasetV11__ArrayOfRestoreNewPathParam);
                            request->RestoreNewPathParams->RestoreNewPathParam.push_back(param);
                        }
                    })
            STEP_OF(66, _KVDatasetV11__KVDatasetBackupConnect,
                    _KVDatasetV11__KVDatasetBackupConnectResponse, {
                        request->DatasetName = run.text("dn");
                        request->BackupVersion = run.optional<int>("bv");
                        request->BackupId = run.optional<int>("bi");
                        request->SnapshotLocators = run.restoreLocators();
                        request->StorageResourceMappings = run.mappings();
                        request->CloneVolumeName = run.text("cv");
                    })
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
            STEP(83, KVDatasetMemberAdd, KVDatasetMemberAddResponse, {
                request->DatasetName = run.text("dn");
                request->StorageResources = run.accessPoints();
            })
            STEP(84, KVDatasetMemberRemove, KVDatasetMemberRemoveResponse, {
                request->DatasetName = run.text("dn");
                request->StorageResources = run.accessPoints();
            })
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
    e2ehelper::endLikeTheDaemon(!besideTheDaemon);
    soap->passwd = nullptr;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    free(daemonUser);
    free(daemonPassword);
    return 0;
}
