#include "sbl/commands/CloneSplitRecords.h"

#include "log/trace.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoapRecordMemory.h"
#include "soap/soapH.h"

namespace {

constexpr int64_t kBytesPerMiB = 1048576;

KVCommon__KVMessage* newMessage(struct soap* soap, int32_t code, const std::string& text) {
    KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
    if (message == nullptr) return nullptr;
    message->returnCode = code;
    message->text = soaprecord::text(soap, text.c_str());
    return message;
}

// The response's message, made with code 0 and no text when absent.
KVCommon__KVMessage* ensureMessage(struct soap* soap, KVCommon__KVMessage*& slot) {
    if (slot == nullptr) slot = newMessage(soap, 0, "");
    return slot;
}

void setMessage(struct soap* soap, KVCommon__KVMessage*& slot, int32_t code,
                const std::string& text) {
    if (ensureMessage(soap, slot) == nullptr) return;
    slot->returnCode = code;
    slot->text = soaprecord::text(soap, text.c_str());
}

template <typename Array>
Array* ensureArray(struct soap* soap, Array*& slot, Array* (*make)(struct soap*, int)) {
    if (slot == nullptr) slot = make(soap, -1);
    return slot;
}

// A running split of the name: keep-alive job with bookkeeping holding the name not removed
// (and, unless anyOver, bookkeeping not over). The caller holds the job's lock.
SplitStatusEntry* runningEntry(Job* job, const std::string& name, bool anyOver) {
    SplitJobInfo* info = crbl_job_split_info(job);
    if (info == nullptr || info->statusMap == nullptr) return nullptr;
    if (!anyOver && info->over) return nullptr;
    auto it = info->statusMap->find(name);
    if (it == info->statusMap->end() || it->second == nullptr || it->second->removed)
        return nullptr;
    return it->second;
}

struct SplitSearch {
    const std::string& name;
    bool anyOver;
    SplitStatusEntry* entry;
};

// Walks the queue for the first running split of the name; the job's lock is released
// before the job or its entry is returned.
Job* walkForSplit(const std::string& name, bool anyOver, SplitStatusEntry** entry) {
    SplitSearch search{name, anyOver, nullptr};
    Job* job = crbl_job_walk(
        [](Job* candidate, void* context) {
            auto* wanted = static_cast<SplitSearch*>(context);
            wanted->entry = runningEntry(candidate, wanted->name, wanted->anyOver);
            return wanted->entry != nullptr;
        },
        &search);
    if (job != nullptr && entry != nullptr) *entry = search.entry;
    return job;
}

struct StatusCollection {
    struct soap* soap;
    _KVCloneSplit__KVCloneSplitStatusResponse* response;
    int jobs;
};

// Adds the split results of one job, under its lock.
bool collectJobSplitStatus(Job* job, void* context) {
    auto* collection = static_cast<StatusCollection*>(context);
    // A released job only waits for the clean-up: no split of it is running.
    SplitJobInfo* info = crbl_job_released(job) ? nullptr : crbl_job_split_info(job);
    if (info == nullptr) return false;
    ++collection->jobs;
    // A copy, so that the answer is built from one consistent picture of the map.
    SplitStatusMap copy;
    if (info->statusMap != nullptr)
        for (const auto& item : *info->statusMap) {
            auto* entry = new SplitStatusEntry(*item.second);
            entry->cloneType.clear();
            copy[item.first] = entry;
        }
    addSplitStatusResult(collection->soap, &copy, collection->response, "", 0, crbl_job_tag(job));
    for (auto& item : copy) delete item.second;
    return false;
}

}  // namespace

void DeleteSplitStatusMap::operator()(SplitStatusMap* map) const {
    for (auto& item : *map) delete item.second;
    delete map;
}

void freeSplitStatusMap(SplitJobInfo* info) {
    if (info != nullptr) info->statusMap.reset();
}

SplitStatusEntry* findRunningSplitStatus(const std::string& resourceName) {
    SplitStatusEntry* entry = nullptr;
    walkForSplit(resourceName, false, &entry);
    return entry;
}

Job* findRunningSplitJob(const std::string& resourceName) {
    return walkForSplit(resourceName, true, nullptr);
}

void collectAllSplitStatus(struct soap* soap, _KVCloneSplit__KVCloneSplitStatusResponse* response) {
    StatusCollection collection{soap, response, 0};
    crbl_job_walk(collectJobSplitStatus, &collection);
    if (collection.jobs == 0)
        addSplitStatusResult(soap, nullptr, response, "No Split is currently in progress.",
                             CS_MSG_STATUS_FAILED, "");
}

int32_t splitPercent(int64_t completed, int64_t total) {
    if (total == 0) return 0;
    return static_cast<int32_t>(completed * 100 / total);
}

int64_t bytesToMiB(int64_t bytes) {
    return bytes / kBytesPerMiB;  // C++ division truncates toward zero
}

void addSplitStartRecord(struct soap* soap, _KVCloneSplit__KVCloneSplitStartResponse* response,
                         const std::string& resourceName, const std::string& text, int32_t code) {
    if (response == nullptr) return;
    ensureArray(soap, response->Results, soap_new_KVCloneSplit__ArrayOfSplitStartResult);
    if (response->Results == nullptr) return;
    auto* record = soap_new_KVCloneSplit__SplitStartResult(soap);
    if (record == nullptr) return;
    record->ResourceName = soaprecord::text(soap, resourceName.c_str());
    record->Message = newMessage(soap, code, text);
    response->Results->SplitStartResult.push_back(record);
}

void addSplitEstimateRecord(struct soap* soap,
                            _KVCloneSplit__KVCloneSplitEstimateResponse* response,
                            const std::string& resourceName, const std::string& containerName,
                            const std::string& text, int32_t code, bool firstOfContainer, int64_t x,
                            int64_t y, int64_t z, int64_t w, bool volumeClone) {
    if (response == nullptr) return;
    ensureArray(soap, response->Results, soap_new_KVCloneSplit__ArrayOfSplitEstimateResult);
    auto* record = soap_new_KVCloneSplit__SplitEstimateResult(soap);
    if (response->Results == nullptr || record == nullptr) return;
    record->ResourceName = soaprecord::text(soap, resourceName.c_str());
    record->Message = newMessage(soap, code, text);
    record->OwnedSpace = record->SharedSpace = record->RequiredSpace = record->AvailableSpace = 0;
    record->ContainerName = soaprecord::text(soap, containerName.c_str());
    if (code != 0) {
        response->Results->SplitEstimateResult.push_back(record);
        return;
    }
    if (volumeClone) {
        record->SharedSpace = x;
        record->RequiredSpace = x;
        record->OwnedSpace = y - x;
    } else {
        record->SharedSpace = w;
        record->OwnedSpace = y - w < 0 ? 0 : y - w;
        record->RequiredSpace = x - record->OwnedSpace;
    }
    record->AvailableSpace = z;
    bool sufficient = response->spaceSufficient == nullptr || *response->spaceSufficient;
    sufficient = sufficient && z > x;
    if (response->spaceSufficient == nullptr)
        response->spaceSufficient = soaprecord::value<bool>(soap, sufficient);
    else
        *response->spaceSufficient = sufficient;
    if (response->Summary == nullptr) {
        response->Summary = soap_new_KVCloneSplit__SplitEstimateResult(soap);
        if (response->Summary != nullptr) {
            response->Summary->OwnedSpace = response->Summary->SharedSpace = 0;
            response->Summary->RequiredSpace = response->Summary->AvailableSpace = 0;
        }
    }
    record->OwnedSpace = bytesToMiB(record->OwnedSpace);
    record->SharedSpace = bytesToMiB(record->SharedSpace);
    record->RequiredSpace = bytesToMiB(record->RequiredSpace);
    record->AvailableSpace = bytesToMiB(record->AvailableSpace);
    if (response->Summary != nullptr) {
        response->Summary->OwnedSpace += record->OwnedSpace;
        response->Summary->SharedSpace += record->SharedSpace;
        response->Summary->RequiredSpace += record->RequiredSpace;
        if (firstOfContainer) response->Summary->AvailableSpace += record->AvailableSpace;
    }
    response->Results->SplitEstimateResult.push_back(record);
}

void setEstimateMessage(struct soap* soap, _KVCloneSplit__KVCloneSplitEstimateResponse* response,
                        const std::string& text, int32_t code) {
    if (response != nullptr) setMessage(soap, response->Message, code, text);
}

void addFileSpecStatusRecord(struct soap* soap, _KVCloneSplit__KVCloneSplitStatusResponse* response,
                             const std::string& resourceName, const std::string& text, int32_t code,
                             int32_t percent, int32_t total, int32_t completed) {
    if (response == nullptr) return;
    ensureArray(soap, response->Results, soap_new_KVCloneSplit__ArrayOfSplitStatusResult);
    auto* record = soap_new_KVCloneSplit__SplitStatusResult(soap);
    if (response->Results == nullptr || record == nullptr) return;
    record->ResourceName = soaprecord::text(soap, resourceName.c_str());
    record->Message = newMessage(soap, code, code != 0 ? text : "");
    record->PercentDone = record->TotalBlocks = record->CompletedBlocks = 0;
    if (code == 0) {
        record->PercentDone = percent;
        if (total != 0) {
            record->TotalBlocks = total;
            record->CompletedBlocks = completed;
        } else if (percent == 100) {
            record->TotalBlocks = record->CompletedBlocks = 1;
        }
    }
    response->Results->SplitStatusResult.push_back(record);
}

void addSplitStatusResult(struct soap* soap, const SplitStatusMap* map,
                          _KVCloneSplit__KVCloneSplitStatusResponse* response,
                          const std::string& text, int32_t code, const std::string& jobId) {
    if (response == nullptr) return;
    ensureArray(soap, response->Results, soap_new_KVCloneSplit__ArrayOfSplitStatusResult);
    if (response->Message == nullptr) response->Message = newMessage(soap, code, text);
    response->OverallPercent = 0;
    if (map == nullptr) return;
    if (map->empty()) {
        response->OverallPercent = 100;
        return;
    }
    bool unfinished = false;
    int64_t totalSum = 0;
    int64_t completedSum = 0;
    for (const auto& item : *map) {
        const SplitStatusEntry& entry = *item.second;
        auto* record = soap_new_KVCloneSplit__SplitStatusResult(soap);
        if (record == nullptr || response->Results == nullptr) continue;
        record->ResourceName = soaprecord::text(soap, item.first.c_str());
        if (entry.removed)
            record->Message =
                newMessage(soap, CS_MSG_STATUS_FAILED, "already removed from the job");
        else if (entry.messageCode == CS_MSG_COMPLETE)
            record->Message = newMessage(soap, 0, "");
        else
            record->Message = newMessage(soap, entry.messageCode, entry.messageText);
        record->PercentDone = entry.percentDone;
        record->TotalBlocks = entry.blocksTotal;
        record->CompletedBlocks = entry.blocksCompleted;
        if (!jobId.empty()) record->JobId = soaprecord::text(soap, jobId.c_str());
        response->Results->SplitStatusResult.push_back(record);
        if (entry.percentDone != 100 && entry.state == SPLIT_ENTRY_IN_PROGRESS) unfinished = true;
        totalSum += entry.blocksTotal;
        completedSum += entry.blocksCompleted;
    }
    if (totalSum != 0) response->OverallPercent = static_cast<int>(100 * completedSum / totalSum);
    if (!unfinished) response->OverallPercent = 100;
}

void addSplitStopResult(struct soap* soap, _KVCloneSplit__KVCloneSplitStopResponse* response,
                        const std::string& resourceName, const std::string& text, int32_t code,
                        int32_t value, bool setResponseCode) {
    if (response == nullptr) return;
    auto* record = soap_new_KVCloneSplit__SplitStopResult(soap);
    ensureArray(soap, response->Results, soap_new_KVCloneSplit__ArrayOfSplitStopResult);
    if (record != nullptr && response->Results != nullptr) {
        record->ResourceName = soaprecord::text(soap, resourceName.c_str());
        record->Success = code == 0;
        record->Value = value;
        record->Message = newMessage(soap, code, text);
        response->Results->SplitStopResult.push_back(record);
    }
    if (setResponseCode && ensureMessage(soap, response->Message) != nullptr)
        response->Message->returnCode = code;
    response->Stopped = !setResponseCode;
}

void addSplitJobResult(struct soap* soap, _KVCloneSplit__KVCloneSplitResultResponse* response,
                       const std::string& resourceName, const std::string& text, int32_t code,
                       int32_t value) {
    if (response == nullptr) return;
    auto* record = soap_new_KVCloneSplit__SplitJobResult(soap);
    ensureArray(soap, response->Results, soap_new_KVCloneSplit__ArrayOfSplitJobResult);
    if (record != nullptr && response->Results != nullptr) {
        record->ResourceName = soaprecord::text(soap, resourceName.c_str());
        record->Value = value;
        record->Success = code == 0;
        record->Message = newMessage(soap, code, text);
        response->Results->SplitJobResult.push_back(record);
    }
    if (response->Message == nullptr) response->Message = newMessage(soap, 0, "");
}

int addSplitJobStateResult(struct soap* soap, _KVCloneSplit__KVCloneSplitResultResponse* response,
                           int32_t state, int32_t value, const std::string& resourceName) {
    const char* text = "";
    int32_t code = 0;
    int ret = 0;
    switch (state) {
        case SPLIT_ENTRY_FAILED:
            text = "split failed";
            code = CS_MSG_START_FAILED;
            if (response != nullptr) {
                if (response->AllValid == nullptr)
                    response->AllValid = soaprecord::value<int>(soap, 0);
                else
                    *response->AllValid = 0;
            }
            break;
        case SPLIT_ENTRY_SUCCEEDED:
            text = "succeeded";
            break;
        case SPLIT_ENTRY_IN_PROGRESS:
            text = "Split in progress";
            code = CS_MSG_IN_PROGRESS;
            ret = CS_MSG_IN_PROGRESS;
            break;
        case SPLIT_ENTRY_STOPPED:
            text = "Stopped already";
            break;
        default:
            break;
    }
    addSplitJobResult(soap, response, resourceName, text, code, value);
    return ret;
}
