// The operation's dataset lock records: what an asynchronous dataset lock take last saw on each
// volume, so that a later call can tell a lock left behind by a dead holder.
#include "sbl/core/Operation.h"

bool Operation::findDatasetLockRecord(const std::string& volumeName, DatasetLockRecord& record) {
    std::lock_guard<std::mutex> guard(datasetLockRecordsMutex);
    for (const DatasetLockRecord& r : datasetLockRecords) {
        if (r.volumeName == volumeName) {
            record = r;
            return true;
        }
    }
    return false;
}

void Operation::setDatasetLockRecord(const DatasetLockRecord& record) {
    std::lock_guard<std::mutex> guard(datasetLockRecordsMutex);
    for (DatasetLockRecord& r : datasetLockRecords) {
        if (r.volumeName == record.volumeName) {
            r = record;
            return;
        }
    }
    datasetLockRecords.push_back(record);
}

void Operation::removeDatasetLockRecord(const std::string& volumeName) {
    std::lock_guard<std::mutex> guard(datasetLockRecordsMutex);
    datasetLockRecords.remove_if(
        [&](const DatasetLockRecord& r) { return r.volumeName == volumeName; });
}
