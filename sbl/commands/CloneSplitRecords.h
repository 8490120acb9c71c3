// The bookkeeping of running clone splits and the result records of the clone-split service.
//
// A split outlives the command that started it: the master daemon keeps the start job in its
// queue (flagged JOB_INPUT_KEEPALIVE) with a SplitJobInfo whose status map the web-service
// handlers and the job's poll thread keep current. The status, stop and result commands read
// the queue as their child daemon inherited it. The builders here append the records every
// clone-split answer is made of; the commands and the web-service handlers share them. Records
// are made in the given SOAP context (null: plain heap records, the caller's).
#ifndef SBL_CLONESPLITRECORDS_H
#define SBL_CLONESPLITRECORDS_H

#include <pthread.h>
#include <stdint.h>

#include <map>
#include <memory>
#include <string>

struct soap;
class Job;
class _KVCloneSplit__KVCloneSplitStartResponse;
class _KVCloneSplit__KVCloneSplitEstimateResponse;
class _KVCloneSplit__KVCloneSplitStatusResponse;
class _KVCloneSplit__KVCloneSplitStopResponse;
class _KVCloneSplit__KVCloneSplitResultResponse;

// Message codes of the clone-split records and responses.
enum CloneSplitMessageCode : int32_t {
    CS_MSG_OK = 0,
    CS_MSG_ESTIMATE_FAILED = 800,
    CS_MSG_INVALID_INPUT = 801,
    CS_MSG_NO_BACKING_SNAPSHOT = 802,
    CS_MSG_SNAPSHOT_NOT_OURS = 803,
    CS_MSG_SNAPSHOT_TOO_OLD = 804,
    CS_MSG_NOT_SPLITTABLE = 805,
    CS_MSG_START_FAILED = 806,
    CS_MSG_JOB_NOT_VALID = 807,
    CS_MSG_STOP_FAILED = 808,
    CS_MSG_STATUS_FAILED = 809,
    CS_MSG_STOPPED_ALREADY = 810,
    CS_MSG_COMPLETE = 811,
    CS_MSG_IN_PROGRESS = 812,
    CS_MSG_OPERATION_FAILED = 920
};

// SplitStatusEntry::state values.
enum SplitEntryState : int32_t {
    SPLIT_ENTRY_FAILED = 0,
    SPLIT_ENTRY_SUCCEEDED = 1,
    SPLIT_ENTRY_IN_PROGRESS = 2,
    SPLIT_ENTRY_STOPPED = 3
};

// SplitJobInfo::splitState values.
enum SplitJobState : int32_t {
    SPLIT_JOB_START_FAILED = 0,
    SPLIT_JOB_FINISHED = 1,
    SPLIT_JOB_RUNNING = 2,
    SPLIT_JOB_STOPPED = 3,
    SPLIT_JOB_STARTING = 4
};

// One requested resource of a split job.
struct SplitStatusEntry {
    int32_t percentDone = 0;
    int32_t blocksTotal = 0;  // blocks of a LUN clone, inodes of a volume clone
    int32_t blocksCompleted = 0;
    int32_t state = SPLIT_ENTRY_IN_PROGRESS;
    int32_t messageCode = 0;
    std::string messageText;
    int32_t resourceType = 0;
    std::string cloneType;  // "lun-clone" or "twinvol" once the split started
    uint8_t removed = 0;    // 1: out of the job (not started, stopped or collected)
};

// Resource name (as the start request named it) to its entry; byte-wise ascending.
using SplitStatusMap = std::map<std::string, SplitStatusEntry*>;

// Deletes a status map with its entries.
struct DeleteSplitStatusMap {
    void operator()(SplitStatusMap* map) const;
};

// The split bookkeeping of one clone split start job; owned by the master daemon's job.
struct SplitJobInfo {
    std::unique_ptr<SplitStatusMap, DeleteSplitStatusMap> statusMap;
    int32_t splitState = SPLIT_JOB_STARTING;
    pthread_t pollThread{};
    uint8_t over = 0;  // 1: the bookkeeping may be freed
    int32_t overallPercent = 0;
    int32_t messageCode = 0;
    std::string messageText;
};

// Frees the map's entries and the map; the record itself stays.
void freeSplitStatusMap(SplitJobInfo* info);

// The entry of a running split of that name (a keep-alive job with split bookkeeping that is
// not over, holding the name not removed), or null. Takes the queue and job locks itself.
SplitStatusEntry* findRunningSplitStatus(const std::string& resourceName);
// The job of a split of that name, whether or not its bookkeeping is over; null when none.
Job* findRunningSplitJob(const std::string& resourceName);
// One status record per entry of every clone split job; 809 when there is none.
void collectAllSplitStatus(struct soap* soap, _KVCloneSplit__KVCloneSplitStatusResponse* response);

// Progress percent of completed out of total units, in 64 bits: a LUN of tens of millions of
// blocks would overflow 32-bit arithmetic and report a negative percent.
int32_t splitPercent(int64_t completed, int64_t total);
// Bytes to MiB, truncated toward zero.
int64_t bytesToMiB(int64_t bytes);

// ----- builders ------------------------------------------------------------------------------
void addSplitStartRecord(struct soap* soap, _KVCloneSplit__KVCloneSplitStartResponse* response,
                         const std::string& resourceName, const std::string& text, int32_t code);
// X, Y, Z, W: for a volume clone the split estimate, total size, aggregate free space (W
// unused); for a LUN clone the LUN size, occupied size, volume free space and data size.
void addSplitEstimateRecord(struct soap* soap,
                            _KVCloneSplit__KVCloneSplitEstimateResponse* response,
                            const std::string& resourceName, const std::string& containerName,
                            const std::string& text, int32_t code, bool firstOfContainer, int64_t x,
                            int64_t y, int64_t z, int64_t w, bool volumeClone);
void setEstimateMessage(struct soap* soap, _KVCloneSplit__KVCloneSplitEstimateResponse* response,
                        const std::string& text, int32_t code);
void addFileSpecStatusRecord(struct soap* soap, _KVCloneSplit__KVCloneSplitStatusResponse* response,
                             const std::string& resourceName, const std::string& text, int32_t code,
                             int32_t percent, int32_t total, int32_t completed);
void addSplitStatusResult(struct soap* soap, const SplitStatusMap* map,
                          _KVCloneSplit__KVCloneSplitStatusResponse* response,
                          const std::string& text, int32_t code, const std::string& jobId);
void addSplitStopResult(struct soap* soap, _KVCloneSplit__KVCloneSplitStopResponse* response,
                        const std::string& resourceName, const std::string& text, int32_t code,
                        int32_t value, bool setResponseCode);
void addSplitJobResult(struct soap* soap, _KVCloneSplit__KVCloneSplitResultResponse* response,
                       const std::string& resourceName, const std::string& text, int32_t code,
                       int32_t value);
// The job record of an entry in that state: 812 for a split in progress, else 0.
int addSplitJobStateResult(struct soap* soap, _KVCloneSplit__KVCloneSplitResultResponse* response,
                           int32_t state, int32_t value, const std::string& resourceName);

#endif  // SBL_CLONESPLITRECORDS_H
