// The host half of the dataset restores and the backup connect: the daemon's own internal
// snapshot restore and connect, called over loopback SOAP with the caller's credentials (at
// the cluster master's daemon for entities on shared storage, after the snapshot's table of
// contents has been copied there), and the wait for the restore jobs they start.
//
// Every call uses a context of its sender's own, reset before each call; nothing is held
// across a call. No time-out is set: a call waits until the daemon answers or the connection
// fails, as the restore jobs it starts may take long.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "assistant/i86pc/ClusterAssistant.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetLoopback.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"

// Defined elsewhere. copyStocToMaster uses it as the host part of the copy destination and in its
// failure report.
extern std::string g_clusterMaster;

namespace {

// Seconds between two passes over the running restore jobs.
constexpr unsigned kMonitorPollSeconds = 5;

// The restore method that sets no volume-based restore option, and the connect's clone level
// without restriction.
constexpr int kRestoreMethodPlain = 3;
constexpr int kCloneLevelUnrestricted = 2;

// The exit status of a connect refused for a read-only volume clone.
constexpr int kReadOnlyCloneReturnCode = 305;

// Turns the entity type of a restore unit into the resource number of the internal request. LUNs
// have no line of their own: they take the final 12, and so does an unknown or empty type.
int restoreResourceType(const std::string& type) {
    if (type == restoretype::kFileSystem || type == restoretype::kFilerVolume) return 6;
    if (type == restoretype::kHostVolume) return 5;
    if (type == restoretype::kDiskGroup) return 4;
    if (type == restoretype::kFilerFile) return 9;
    return 12;
}

// A connect names NFS files as LUNs do.
int connectResourceType(const std::string& type) {
    // A filer file is therefore 9 in a restore request but 12 in a connect request; the other
    // types have the same number in both. Using the wrong one of the two functions changes how the
    // daemon is told to treat the file.
    return type == restoretype::kFilerFile ? 12 : restoreResourceType(type);
}

// Null stands for "not given", which an empty text means here. A text that does not begin with a
// number gives 0 through atoi and still counts as given. The result points at the caller's
// storage, so it is valid as long as that is.
const int32_t* numberOf(const std::string& text, int32_t& storage) {
    if (text.empty()) return nullptr;
    storage = atoi(text.c_str());
    return &storage;
}

// The locator of a long snapshot name split into its parts; the volume without "/vol/".
KVCommon__ArrayOfSnapshotLocator* locatorsOf(struct soap* soap, const std::string& system,
                                             const std::string& volPath,
                                             const std::string& snapshot) {
    auto* list = soap_new_KVCommon__ArrayOfSnapshotLocator(soap);
    auto* locator = soap_new_KVCommon__SnapshotLocator(soap);
    locator->SnapshotName = soaprecord::text(soap, snapshot.c_str());
    locator->StorageSystemName = soaprecord::text(soap, system.c_str());
    // The prefix is cut only when the path begins with it: "/vol/data1" becomes "data1", while
    // "data1" stays as it is. The length 5 is that of "/vol/".
    const std::string volume = volPath.compare(0, 5, "/vol/") == 0 ? volPath.substr(5) : volPath;
    locator->StorageVolumeName = soaprecord::text(soap, volume.c_str());
    list->SnapshotLocator.push_back(locator);
    return list;
}

// The resource is allocated in the context passed in and shares its lifetime. Request parts
// therefore use the context of the call, while mappings handed back to the client use the one of
// the response.
KVCommon__KVStorageResource* resourceOf(struct soap* soap, int type, const std::string& name) {
    auto* resource = soap_new_KVCommon__KVStorageResource(soap);
    resource->ResourceType = type;
    resource->ResourceName = soaprecord::text(soap, name.c_str());
    return resource;
}

// The dataset context of an internal request: the dataset, and the backup version and id
// when the command has them.
template <class Params>
void setDatasetContext(struct soap* ctx, Params& params, const std::string& dataset,
                       const std::string& version, const std::string& backupId) {
    // A template, because the restore and the connect parameters are separate types that share
    // these field names. Everything is placed in the context of the call, so this has to run after
    // the reset for the current unit.
    params.Dataset = true;
    params.DatasetName = soaprecord::text(ctx, dataset.c_str());
    int32_t number = 0;
    // The number can be reused for version and id because soaprecord::value is given its present
    // value each time. An empty version or id leaves the field unset, so the daemon can tell it
    // from 0.
    if (numberOf(version, number) != nullptr)
        params.BackupVersion = soaprecord::value<int>(ctx, number);
    if (numberOf(backupId, number) != nullptr)
        params.BackupId = soaprecord::value<unsigned int>(ctx, static_cast<unsigned>(number));
}

// A snapshot name the senders can split: system ":/vol/" volume ":" snapshot with a system
// and a volume. A name without them would send a request for an empty storage system.
int splitSnapshotName(const std::string& name, std::string& system, std::string& volPath,
                      std::string& snapshot) {
    int ret = ParseNames::parseSnapshotName(name, system, volPath, snapshot);
    // The parser's own error is kept when it fails. The added test catches names it accepts but
    // the senders cannot use: an empty system, an empty snapshot, or a volume path shorter than
    // the five characters of "/vol/".
    if (ret == 0 && (system.empty() || volPath.size() < 5 || snapshot.empty()))
        ret = CRBL_ERROR_INVALID_NAME;
    return ret;
}

}  // namespace

// ----- grouping ------------------------------------------------------------------------------

int DatasetOperation::populateRestoreParamList(std::vector<UniqueRestoreNewPathParam>& units,
                                               const std::string& snapName,
                                               const std::string& accessPoint,
                                               const std::string& entityType,
                                               const std::vector<std::string>& lunNames,
                                               bool shared) {
    // LUNs and filer files of one snapshot can go in one request, so they are gathered into a
    // common unit. Other entity types skip the search and get a unit each. Two LUNs of the same
    // snapshot, both not shared, make one unit with two names.
    if (entityType == restoretype::kLun || entityType == restoretype::kFilerFile) {
        for (UniqueRestoreNewPathParam& unit : units) {
            // A unit is joined when type, shared flag and snapshot all agree. The type must match
            // because the restore sends one resource type for the whole unit; the flag must match
            // because shared units go to the master's daemon and the others to the local one.
            if (!unit.accessPointTypes.empty() && unit.accessPointTypes.front() == entityType &&
                unit.shared == shared && unit.remoteSnapName == snapName) {
                // Name and type are added together to keep both lists the same length. The connect
                // sender pairs them by index.
                unit.srcAccessPointNames.push_back(accessPoint);
                unit.accessPointTypes.push_back(entityType);
                return 0;
            }
        }
    }
    // This is also the path for the first LUN or file of a snapshot, which opens the unit later
    // ones join.
    UniqueRestoreNewPathParam unit;
    unit.remoteSnapName = snapName;
    unit.srcAccessPointNames = {accessPoint};
    unit.accessPointTypes = {entityType};
    unit.srcLongLunNames = lunNames;
    unit.shared = shared;
    units.push_back(std::move(unit));
    return 0;
}

// ----- the loopback calls --------------------------------------------------------------------

int DatasetOperation::callInternalRestore(struct soap* ctx, const std::string& url,
                                          _KVXCLI__KVXInternalKVSnapshotRestore& request,
                                          _KVSnapshotV11__KVSnapshotRestoreResponse& response) {
    // The value handed back tells whether the exchange worked, SOAP_OK if it did. Whether the
    // daemon accepted the restore is a separate matter, found in response.Message, and callers
    // have to check both. The other three call methods follow the same pattern.
    return daemon_call_within_a_minute(ctx, [&] {
        return soap_call___KVXCLI__KVXInternalKVSnapshotRestore(ctx, url.c_str(), "", &request,
                                                                response);
    });
}

int DatasetOperation::callInternalConnect(struct soap* ctx, const std::string& url,
                                          _KVXCLI__KVXInternalKVSnapshotConnect& request,
                                          _KVSnapshotV11__KVSnapshotConnectResponse& response) {
    return daemon_call_within_a_minute(ctx, [&] {
        return soap_call___KVXCLI__KVXInternalKVSnapshotConnect(ctx, url.c_str(), "", &request,
                                                                response);
    });
}

int DatasetOperation::callJobStatus(struct soap* ctx, const std::string& url,
                                    _KVSnapshot__KVSnapshotJobStatus& request,
                                    _KVSnapshot__KVSnapshotJobStatusResponse& response) {
    return daemon_call_within_a_minute(ctx, [&] {
        return soap_call___KVSnapshotHttp__KVSnapshotJobStatus(ctx, url.c_str(), "", &request,
                                                               response);
    });
}

int DatasetOperation::callJobResult(struct soap* ctx, const std::string& url,
                                    _KVSnapshot__KVSnapshotJobResult& request,
                                    _KVSnapshot__KVSnapshotJobResultResponse& response) {
    return daemon_call_within_a_minute(ctx, [&] {
        return soap_call___KVSnapshotHttp__KVSnapshotJobResult(ctx, url.c_str(), "", &request,
                                                               response);
    });
}

// ----- restore sender ------------------------------------------------------------------------

int DatasetOperation::restoreDatasetFilespecs(std::vector<UniqueRestoreNewPathParam>& units,
                                              std::string& errorText, bool parallel, size_t first,
                                              struct soap* request) {
    // Sends restore requests for the units from first on, then waits for the jobs they start. With
    // three units and first 1, a parallel run sends units 1 and 2 before it waits, while a serial
    // run sends unit 1 alone and the caller has to come back with first 2.
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::restoreDatasetFilespecs: units %zu from %zu",
             units.size(), first);
    DatasetLoopback call(request);
    std::list<RestoreJobEntry> jobs;
    for (size_t index = first; index < units.size(); ++index) {
        const UniqueRestoreNewPathParam& unit = units[index];
        // The context is reset for each unit, so whatever belongs to a request must be allocated
        // after this point and nothing from the previous response may be used any longer. The
        // credentials are set again after the reset for the same reason.
        if (call.reset() != 0) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_FATALERROR_LEVEL, 2576, "Internal Error.");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        struct soap* ctx = call.context();
        if (!call.setCredentials()) {
            errorText += "Memory allocation failed\n";
            return CRBL_ERROR_NO_MEMORY;
        }
        std::string url = call.localAddress();
        if (unit.shared) {
            // The copy comes before the request, as the master's daemon is told to use a table of
            // contents by its path and the file has to be there by then. If the copy fails, the
            // unit is not sent.
            int copied = copyStocToMaster();
            if (copied != 0) return copied;
            if (m_serverUrl.empty()) setServerUrl();
            url = m_serverUrl;
        }
        std::string system, volPath, snapshot;
        // The name is split before the request is built, so an unusable name ends the restore with
        // the parser's status and a report instead of a call to the daemon.
        int parsed = splitSnapshotName(unit.remoteSnapName, system, volPath, snapshot);
        if (parsed != 0) {
            errorText += "Invalid snapshot name " + unit.remoteSnapName + "\n";
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2829, errorText);
            return parsed;
        }
        auto* params = soap_new_KVXCLI__KVXInternalSnapshotRestoreParams(ctx);
        params->Snapshots = locatorsOf(ctx, system, volPath, snapshot);
        params->Resources = soap_new_KVCommon__ArrayOfKVStorageResource(ctx);
        // The first entry's type is used for all names of the unit, which relies on
        // populateRestoreParamList grouping equal types only.
        const int type =
            restoreResourceType(unit.accessPointTypes.empty() ? "" : unit.accessPointTypes[0]);
        for (const std::string& name : unit.srcAccessPointNames)
            params->Resources->KVStorageResource.push_back(resourceOf(ctx, type, name));
        params->RestoreMethod = kRestoreMethodPlain;
        setDatasetContext(ctx, *params, m_datasetName, m_backupVersion, m_backupId);
        if (unit.shared) params->Shared = soaprecord::value<bool>(ctx, true);
        // The same path is right for both targets, because copyStocToMaster puts the file on the
        // master under its local path.
        params->StocFile = soaprecord::text(ctx, getStocFilePath().c_str());
        _KVXCLI__KVXInternalKVSnapshotRestore restore;
        restore.SnapshotRestoreParams = params;
        _KVSnapshotV11__KVSnapshotRestoreResponse response;
        if (callInternalRestore(ctx, url, restore, response) != SOAP_OK) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2578, "Error - Soap Interface has failed");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        const KVCommon__KVMessage* message = response.Message;
        // Acceptance alone is not enough: without a job id there would be nothing to wait for, so
        // an accepted answer lacking one is handled as a failure below.
        if (DatasetLoopback::accepted(message) && response.JobId != nullptr) {
            // The entry keeps its own copy of the job id, since the response text belongs to a
            // context that the next unit resets. The shared flag is stored with it so the monitor
            // asks the daemon that runs the job.
            jobs.push_back({response.JobId, unit.shared});
            DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::restoreDatasetFilespecs: unit %zu job %s",
                     index, response.JobId);
            if (!parallel) break;
            continue;
        }
        if (message != nullptr) errorText += DatasetLoopback::textOf(message);
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2830, errorText);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    std::string monitorText;
    // The wait starts after the sending loop, so in a parallel run all jobs are already under way.
    // The monitor writes to its own text, which joins errorText only if a job failed.
    int ret = monitorBackstepStatus(jobs, monitorText, request);
    if (ret != 0) errorText += monitorText;
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::restoreDatasetFilespecs exit ret = %d", ret);
    return ret;
}

// ----- connect sender ------------------------------------------------------------------------

int DatasetOperation::restoreNewPathDatasetFilespecs(
    std::vector<UniqueRestoreNewPathParam> units, const std::string* clonePrefix,
    KVCommonV11__ArrayOfStorageResourceMapping* mappings, struct soap* request) {
    // Connects unit after unit. A bad snapshot name or a refusal by the daemon is noted and the
    // next unit is still tried, whereas a failed reset, missing credentials or a broken SOAP call
    // end the method at once. The status returned is that of the last unit that failed.
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::restoreNewPathDatasetFilespecs: units %zu",
             units.size());
    // The mappings handed back live in the response's context, as the list they are put in.
    struct soap* out = responseSoap() != nullptr ? responseSoap() : request;
    DatasetLoopback call(request);
    int ret = 0;
    bool readOnlyClone = false;
    std::string errorText;
    for (const UniqueRestoreNewPathParam& unit : units) {
        if (call.reset() != 0) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_FATALERROR_LEVEL, 2615, "Internal Error.");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        struct soap* ctx = call.context();
        if (!call.setCredentials()) {
            errorText += "Memory allocation failed.";
            return CRBL_ERROR_NO_MEMORY;
        }
        std::string url = call.localAddress();
        // Shared units go to the master's daemon as in the restore, but no table of contents is
        // copied first: the connect parameters filled here name no such file.
        if (unit.shared) {
            if (m_serverUrl.empty()) setServerUrl();
            url = m_serverUrl;
        }
        std::string system, volPath, snapshot;
        int parsed = splitSnapshotName(unit.remoteSnapName, system, volPath, snapshot);
        if (parsed != 0) {
            errorText += "Invalid snapshot name " + unit.remoteSnapName + "\n";
            ret = parsed;
            continue;
        }
        auto* params = soap_new_KVXCLI__KVXInternalSnapshotConnectParams(ctx);
        params->SnapshotToConnect = locatorsOf(ctx, system, volPath, snapshot);
        params->autorename = soaprecord::value<bool>(ctx, true);
        params->StorageResourceMappings = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(ctx);
        // The three lists are read by one index, so the shortest sets the limit. With 3 types, 3
        // sources and 2 destinations, two mappings are sent and the third source is left out.
        const size_t n = std::min({unit.accessPointTypes.size(), unit.srcAccessPointNames.size(),
                                   unit.dstAccessPointNames.size()});
        for (size_t i = 0; i < n; ++i) {
            auto* mapping = soap_new_KVCommonV11__StorageResourceMapping(ctx);
            // Source and destination get the same resource type, because a connect gives an entity
            // a new place and does not change its kind.
            const int type = connectResourceType(unit.accessPointTypes[i]);
            mapping->SourceResource = resourceOf(ctx, type, unit.srcAccessPointNames[i]);
            mapping->DestinationResource = resourceOf(ctx, type, unit.dstAccessPointNames[i]);
            if (unit.shared) mapping->Shared = soaprecord::value<int>(ctx, 1);
            params->StorageResourceMappings->StorageResourceMapping.push_back(mapping);
        }
        params->Owner = nullptr;
        if (unit.shared) params->Shared = soaprecord::value<bool>(ctx, true);
        params->CloneLevel = soaprecord::value<int>(ctx, kCloneLevelUnrestricted);
        if (clonePrefix != nullptr) params->Prefix = soaprecord::text(ctx, clonePrefix->c_str());
        setDatasetContext(ctx, *params, m_datasetName, m_backupVersion, m_backupId);
        if (unit.useLunCloneForBackupConnect)
            params->BaseNames = soaprecord::value<bool>(ctx, true);
        params->DatasetSnapshotName = soaprecord::text(ctx, unit.longSnapName.c_str());
        _KVXCLI__KVXInternalKVSnapshotConnect connect;
        connect.SnapshotConnectParams = params;
        _KVSnapshotV11__KVSnapshotConnectResponse response;
        if (callInternalConnect(ctx, url, connect, response) != SOAP_OK) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_ADMINERROR_LEVEL, 2617, "Error - Soap Interface has failed");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        const KVCommon__KVMessage* message = response.Message;
        // A refusal is recognised by a message number other than 0, and that number becomes the
        // method's status. A missing message or number counts as success here.
        if (message != nullptr && message->messageNumber != nullptr &&
            *message->messageNumber != 0) {
            errorText += DatasetLoopback::textOf(message) + "\n";
            ret = *message->messageNumber;
            // Once set, the flag stays for the rest of the units, so a single refused read-only
            // clone decides the status of the common report at the end.
            if (message->returnCode == kReadOnlyCloneReturnCode) readOnlyClone = true;
        }
        // Connected resources are collected even if the message above reported an error, so what
        // was connected before the failure is still handed back. A caller that passes null for
        // mappings gets the status alone.
        if (response.ConnectedResources != nullptr && mappings != nullptr) {
            for (const KVSnapshotV11__ConnectedResource* entry :
                 response.ConnectedResources->ConnectedResource) {
                const KVCommonV11__StorageResourceMapping* got =
                    entry != nullptr ? entry->StorageResourceMapping : nullptr;
                if (got == nullptr) continue;
                // A deep copy is needed: the received mapping belongs to the call's context, which
                // is reset for the next unit, while the caller's list must last until the response
                // is sent. Missing halves stay null in the copy.
                auto* copy = soap_new_KVCommonV11__StorageResourceMapping(out);
                if (got->SourceResource != nullptr)
                    copy->SourceResource =
                        resourceOf(out, got->SourceResource->ResourceType,
                                   dsframe::textOf(got->SourceResource->ResourceName));
                if (got->DestinationResource != nullptr)
                    copy->DestinationResource =
                        resourceOf(out, got->DestinationResource->ResourceType,
                                   dsframe::textOf(got->DestinationResource->ResourceName));
                if (got->Shared != nullptr && *got->Shared != 0)
                    copy->Shared = soaprecord::value<int>(out, 1);
                mappings->StorageResourceMapping.push_back(copy);
            }
        }
    }
    // One report covers all units, with their texts joined in order. Its status is one of the two
    // dataset codes, while the method returns the more specific number kept in ret.
    if (!errorText.empty())
        reportDataset(
            readOnlyClone ? CRBL_ERROR_DATASET_READONLY_CLONE : CRBL_ERROR_DATASET_OPERATION, 2618,
            errorText);
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::restoreNewPathDatasetFilespecs exit ret = %d",
             ret);
    return ret;
}

// ----- job monitor ---------------------------------------------------------------------------

int DatasetOperation::monitorZureVovududStatus(std::list<RestoreJobEntry>& jobs,
                                               std::string& message, struct soap* request) {
    // Status and result calls have a context each, so preparing one does not touch what the other
    // received.
    DatasetLoopback statusCall(request);
    DatasetLoopback resultCall(request);
    const std::string local = statusCall.localAddress();
    {
        // The master's address only matters for shared jobs; a host outside a cluster says
        // why it has none, which is no failure of the restore.
        const ErrorReportList before = getErrorReports();
        // Called whether or not a server address is already known, before the first job is looked
        // at. The list saved above marks which reports existed earlier, so that only those added
        // by this call are dropped.
        setServerUrl();
        dropErrorReportsAddedSince(before);
    }
    // A context ready for the next call, or null with the report of messageNumber.
    auto prepared = [this](DatasetLoopback & call, int32_t messageNumber) -> struct soap* {
        // The order counts: the reset comes first, then the context is tested, and the credentials
        // are set last, on the fresh context. The number passed in tells a failed status
        // preparation (2571) from a failed result preparation (2573).
        if (call.reset() == 0 && call.context() != nullptr && call.setCredentials())
            return call.context();
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_FATALERROR_LEVEL,
                    messageNumber, "Internal Error.");
        return nullptr;
    };
    auto soapFailed = [this](int32_t messageNumber) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    messageNumber, "Error - Soap Interface has failed");
        return static_cast<int>(CRBL_ERROR_DATASET_OPERATION);
    };
    // A failed job is remembered here and does not stop the loop; the remaining jobs are still
    // waited for. Broken calls and status errors, on the other hand, return at once.
    int ret = 0;
    bool pause = false;
    while (!jobs.empty()) {
        // The first pass runs without delay. Later ones wait 5 seconds, unless the pass before
        // took a job off the list. With two jobs still running, both are asked one after the other
        // and then there is one pause, not two.
        if (pause) restorePollPause(kMonitorPollSeconds);
        pause = true;
        bool removed = false;
        for (auto it = jobs.begin(); it != jobs.end(); ++it) {
            const std::string& url = it->shared ? m_serverUrl : local;
            struct soap* ctx = prepared(statusCall, 2571);
            if (ctx == nullptr) return CRBL_ERROR_DATASET_OPERATION;
            _KVSnapshot__KVSnapshotJobStatus statusRequest;
            statusRequest.JobId = soaprecord::text(ctx, it->jobId.c_str());
            _KVSnapshot__KVSnapshotJobStatusResponse status;
            if (callJobStatus(ctx, url, statusRequest, status) != SOAP_OK) return soapFailed(2572);
            // Here the daemon could not tell the status, which says nothing about how the restore
            // went. The monitor gives up with the daemon's return code and does not look at the
            // other jobs again.
            if (status.Message != nullptr && status.Message->returnCode != 0) {
                message += "Internal Error : " + DatasetLoopback::textOf(status.Message) + " ";
                return status.Message->returnCode;
            }
            // An answer without a state is treated as "still running", so the job stays on the
            // list and is asked again in the next pass.
            const int state = status.JobState != nullptr ? *status.JobState : 0;
            if (state == 0) continue;

            struct soap* rctx = prepared(resultCall, 2573);
            if (rctx == nullptr) return CRBL_ERROR_DATASET_OPERATION;
            _KVSnapshot__KVSnapshotJobResult resultRequest;
            resultRequest.JobId = soaprecord::text(rctx, it->jobId.c_str());
            _KVSnapshot__KVSnapshotJobResultResponse result;
            if (callJobResult(rctx, url, resultRequest, result) != SOAP_OK) return soapFailed(2574);
            // A job that completed with a warning did its restore: the warning goes with the
            // command's result instead of failing it.
            const KVCommon__KVMessage* answer = result.Message;
            // A warning counts as such just for a job in state 1. For a job in state 3 the
            // severity is ignored and the command fails.
            const bool warned = state == 1 && answer != nullptr && answer->severity != nullptr &&
                                *answer->severity == CRBL_WARNING_LEVEL;
            // A completed job can still carry an error: state 1 with a return code of 7 fails the
            // command, but the same answer with warning severity does not and is reported further
            // down. State 3 fails whatever the return code is.
            if (state == 1 && answer != nullptr && answer->returnCode != 0 && !warned) {
                message += DatasetLoopback::textOf(answer) + " ";
                ret = CRBL_ERROR_DATASET_OPERATION;
            } else if (state == 3) {
                message += DatasetLoopback::textOf(answer) + " ";
                ret = CRBL_ERROR_DATASET_OPERATION;
            } else if (warned && answer->text != nullptr) {
                // The report has status 0 and warning level, so the text reaches the user while
                // ret stays as it is. The text goes in through "%s" because a percent sign in it
                // must not be read as a format.
                reportError("DatasetOperation", "???", 0, CRBL_WARNING_LEVEL,
                            answer->messageNumber != nullptr ? *answer->messageNumber : 0, "%s",
                            answer->text);
            }
            DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::monitorZureVovududStatus: job %s state %d",
                     it->jobId.c_str(), state);
            // Erasing invalidates the iterator and the job id behind it, so the trace comes before
            // and the loop is left right after. The next pass starts again from the head of the
            // list.
            jobs.erase(it);
            removed = true;
            break;
        }
        // Right after a job was taken off the list the next pass comes at once.
        if (removed) pause = false;
    }
    return ret;
}

// ----- table of contents to the cluster master -----------------------------------------------

int DatasetOperation::copyStocToMaster() {
    std::list<ClusterAssistant*> assistants;
    // The list stays empty when no assistant has been set up, and the size test below then handles
    // that case together with the one of several assistants.
    if (ClusterAssistant::assistantList != nullptr) assistants = ClusterAssistant::getAssistants();
    // Shared storage needs the cluster's one assistant; without it the master cannot be
    // reached and the restore must not go on as if the copy had been made.
    if (assistants.size() != 1) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2878, "Could not determine if node is cluster master.\n");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    ClusterAssistant* cluster = assistants.front();
    const std::string local = getStocFilePath();
    // Host and path joined by a colon, with the same path on both sides: for master "node1" and
    // file "/tmp/a" this is "node1:/tmp/a".
    const std::string destination = g_clusterMaster + ":" + local;
    bool master = false;
    std::string why;
    // Mastership is asked for on each call instead of being remembered, so a master that moved
    // between two units is noticed. A failed question returns the assistant's own status and stops
    // the restore of the unit.
    int ret = cluster->isMaster(master, why);
    if (ret != 0) {
        reportError("DatasetOperation", "???", ret, CRBL_ADMINERROR_LEVEL, 2878,
                    "Could not determine if node is cluster master.\n");
        return ret;
    }
    // On the master itself the file is already in place, and success is returned without a copy.
    if (master) return 0;
    ret = cluster->remoteCopyFile(local, destination, why);
    if (ret != 0)
        reportError("DatasetOperation", "???", ret, CRBL_FATALERROR_LEVEL, 2879,
                    "Copying %s to master node %s failed", destination.c_str(),
                    g_clusterMaster.c_str());
    return ret;
}
