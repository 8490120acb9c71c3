#include "sbl/owm/COWMBirch.h"

COWMBirch::~COWMBirch() = default;

void COWMBirch::qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                              std::list<OwmBackupInfo>& backups, int32_t& records) {
    nextBackups(maximum, tag, backups, records, OwmRelease::birch);
}

void COWMBirch::qapi_dp_backup_version_delete(const int32_t* backupId, const int32_t* backupVersion,
                                              const std::string* datasetName,
                                              const std::string* nodeName,
                                              const bool* allowDeferredDelete,
                                              const bool* deleteMultipleBackups) {
    deleteBackupVersion(backupId, backupVersion, datasetName, nodeName, allowDeferredDelete,
                        deleteMultipleBackups, OwmRelease::birch);
}
