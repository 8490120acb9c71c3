// The restore of one storage volume by the management server: the volume's dataset lock, the
// server's restore job and the wait for it with the lock kept fresh, the failure texts, and for
// a restore to new paths where each original path went (from the job's restore-end events).
//
// The management-server client and the storage systems' API handles may be used by one thread
// at a time only, and the parallel restores run one thread per volume on one operation: every
// call a unit makes to either goes through one process-wide mutex. The pauses between the
// looks at a job are taken without it, so the jobs still run and are waited for together.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"

namespace {

// Seconds between two looks at a restore job, and the most a lock file is left unrewritten
// while one runs (other processes take a lock unchanged for 120 s as stale).
constexpr unsigned kJobPollSeconds = 5;
constexpr long long kLockRefreshSeconds = 30;

std::mutex& serverCallMutex() {
    static std::mutex mutex;
    return mutex;
}

template <class Call>
auto serialised(Call call) {
    std::lock_guard<std::mutex> guard(serverCallMutex());
    return call();
}

// atoi's reading of a number text; an empty text is no number.
const int32_t* numberOf(const std::string& text, int32_t& storage) {
    if (text.empty()) return nullptr;
    storage = atoi(text.c_str());
    return &storage;
}

// system ":/vol/" volume "/" path as the server names a member path: system ":/" volume ...
std::string serverPathOf(std::string path) {
    const std::string::size_type at = path.find("/vol");
    if (at != std::string::npos) path.erase(at, 4);
    return path;
}

}  // namespace

void DatasetOperation::restorePollPause(unsigned seconds) {
    sleep(seconds);
}

long long DatasetOperation::restoreClock() {
    return static_cast<long long>(time(nullptr));
}

void* DatasetOperation::startAsyncSafeguardManagerRestore(void* arg) {
    auto* unit = static_cast<AsyncRestoreParams*>(arg);
    if (unit != nullptr && unit->owner != nullptr) unit->owner->restorePrimaryInParallel(*unit);
    return nullptr;
}

void* DatasetOperation::startAsyncSafeguardManagerRestoreNewPath(void* arg) {
    auto* unit = static_cast<AsyncRestoreParams*>(arg);
    if (unit != nullptr && unit->owner != nullptr) unit->owner->restoreNewPathInParallel(*unit);
    return nullptr;
}

void DatasetOperation::restorePrimaryInParallel(AsyncRestoreParams& unit) {
    restoreUnit(unit, false);
}

void DatasetOperation::restoreNewPathInParallel(AsyncRestoreParams& unit) {
    restoreUnit(unit, true);
}

void DatasetOperation::restoreUnit(AsyncRestoreParams& unit, bool newPath) {
    const char* method = newPath ? "restoreNewPathInParallel" : "restorePrimaryInParallel";
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::%s: volume %s", method, unit.filerVolume.c_str());
    std::string progress = "in_progress";
    int jobState = 0;
    unit.succeeded = 0;
    Operation* lockOwner = m_parentOp != nullptr ? m_parentOp : this;
    const bool lockHere = !newPath || unit.skipDatasetLock == 0;
    std::string errorText;
    int result = 0;
    uint32_t jobId = 0;
    bool jobStarted = false;

    if (lockHere) {
        bool acquired = false;
        result = serialised(
            [&] { return acquireDatasetLockOnPath(lockOwner, unit.filerVolume, false, acquired); });
        // A lock that was not taken is a failure even when the call itself did not fail.
        if (result == 0 && !acquired) result = CRBL_ERROR_DATASET_OPERATION;
        if (result != 0) errorText = "Failed to acquire dataset volume lock on " + unit.filerVolume;
    }
    if (result == 0 && m_owmDataset == nullptr) {
        result = serialised([&] { return setupConnection(); });
        if (result != 0) errorText = "Restore failed - could not connect to the management server";
    }
    if (result == 0) {
        int32_t version = 0, backupId = 0;
        const int32_t* versionPtr = numberOf(m_backupVersion, version);
        const int32_t* idPtr = numberOf(m_backupId, backupId);
        int32_t id = 0;
        try {
            serialised([&] {
                if (newPath)
                    m_owmDataset->qapi_dp_restore_to_new_path(m_datasetName, unit.newPathMembers,
                                                              id, idPtr, versionPtr, nullptr);
                else
                    m_owmDataset->restore_to_primary(m_datasetName, unit.primaryPaths, id, idPtr,
                                                     versionPtr);
                return 0;
            });
            jobId = static_cast<uint32_t>(id);
            jobStarted = true;
        } catch (const _tagKVXException& e) {
            errorText = e.message;
            // A refusal without a code must not read as a restore that went well.
            result = e.status != 0 ? e.status : CRBL_ERROR_DATASET_OPERATION;
        }
    }
    if (jobStarted) {
        long long lastRefresh = 0;
        int statusResult = 0, progressResult = 0, refreshResult = 0;
        for (;;) {
            if ((statusResult != 0 || jobState != 0) &&
                (progressResult != 0 || progress != "in_progress"))
                break;
            if (refreshResult != 0) break;
            restorePollPause(kJobPollSeconds);
            serialised([&] {
                statusResult = getJobStatus(jobId, jobState);
                progressResult = getJobResult(jobId, progress);
                return 0;
            });
            // The lock is kept fresh while the server's job runs; once it has ended the lock
            // is released below, and a refresh that fails then must not fail a restore the
            // server has done.
            const bool ended = (statusResult != 0 || jobState != 0) &&
                               (progressResult != 0 || progress != "in_progress");
            const long long now = restoreClock();
            if (!ended && now - lastRefresh > kLockRefreshSeconds) {
                refreshResult = serialised([&] {
                    return releaseOrRefreshDatasetLockOnPath(lockOwner, unit.filerVolume, false);
                });
                lastRefresh = now;
            }
        }
        if (refreshResult != 0) {
            errorText = "Refresh volume lock failed for volume " + unit.filerVolume;
            result = refreshResult;
        } else if (statusResult == 0 && progressResult == 0 && jobState == 1 &&
                   progress == "success") {
            result = 0;
            if (newPath) {
                unit.restoredPaths.clear();
                const int found = serialised([&] {
                    return getRestorePathFromJob(jobId, unit.isNfsRestore != 0, unit.originalPaths,
                                                 unit.restoredPaths);
                });
                if (found != 0) {
                    result = found;
                    if (errorText.empty())
                        errorText = "Failed to get path information for the new luns";
                }
            }
        } else {
            result = statusResult != 0     ? statusResult
                     : progressResult != 0 ? progressResult
                                           : CRBL_ERROR_DATASET_OPERATION;
            std::list<std::string> messages;
            const int read = serialised([&] { return getErrorFromJob(jobId, false, messages); });
            if (read == 0 && !messages.empty())
                errorText = "Restore failed - " + messages.front();
            else
                errorText = "Restore failed - also failed to get error information for job id " +
                            std::to_string(jobId);
        }
    }
    if (lockHere) {
        const int released = serialised(
            [&] { return releaseOrRefreshDatasetLockOnPath(lockOwner, unit.filerVolume, true); });
        if (released != 0)
            errorText += " Failed to release dataset volume lock on " + unit.filerVolume;
    }
    if (result != 0)
        unit.errorText = errorText;
    else
        unit.succeeded = 1;
    DS_TRACE(CRBL_INFO_LEVEL, "DatasetOperation::%s: volume %s job %u result %d", method,
             unit.filerVolume.c_str(), jobId, result);
}

int DatasetOperation::getRestorePathFromJob(uint32_t jobId, bool nfs,
                                            std::list<std::string> originalPaths,
                                            std::list<std::string>& restoredPaths) {
    std::list<OwmProgressEventInfo> events;
    int ret = getOwmJobProgressEvent(jobId, events);
    if (ret != 0) return ret;
    std::map<std::string, std::string> restoredOf;
    for (const OwmProgressEventInfo& event : events) {
        if (event.eventType != OWM_EVENT_RESTORE_END || !event.restoreInfo.has_value()) continue;
        const OwmRestoreProgressInfo& info = *event.restoreInfo;
        std::string restored = info.destinationPath.value_or("");
        if (!nfs && !info.path.empty() && info.path != "/") {
            if (info.path[0] != '/') restored += "/";
            restored += info.path;
        }
        std::string original = info.memberName;
        const std::string::size_type cut = original.find("/-");
        if (cut != std::string::npos) original.erase(cut);
        // The server names a member's path from the member ("lun1") or from its root ("/lun1").
        if (!info.path.empty()) original += (info.path[0] == '/' ? "" : "/") + info.path;
        restoredOf[original] = restored;
    }
    if (restoredOf.empty()) {
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2622,
                    "Unable to identify the destination path to which restoring is being done "
                    "for the job-id (%u)",
                    jobId);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    for (const std::string& path : originalPaths) {
        auto it = restoredOf.find(serverPathOf(path));
        restoredPaths.push_back(it != restoredOf.end() ? it->second : std::string());
    }
    return 0;
}
