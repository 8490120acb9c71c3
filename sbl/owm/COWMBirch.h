// The client of a management server of release 4.0 and later.
#ifndef SBL_OWM_COWMBIRCH_H
#define SBL_OWM_COWMBIRCH_H

#include "sbl/owm/COWMAmber.h"

class COWMBirch : public COWMAmber {
  public:
    explicit COWMBirch(const OwmServerRecord& record) : COWMAmber(record) {}
    ~COWMBirch() override;
    void reservedOperation() override {}

    void qapi_dp_backup_list_iter_next(int32_t maximum, const std::string& tag,
                                       std::list<OwmBackupInfo>& backups,
                                       int32_t& records) override;
    void qapi_dp_backup_version_delete(const int32_t* backupId, const int32_t* backupVersion,
                                       const std::string* datasetName, const std::string* nodeName,
                                       const bool* allowDeferredDelete,
                                       const bool* deleteMultipleBackups) override;
};

#endif  // SBL_OWM_COWMBIRCH_H
