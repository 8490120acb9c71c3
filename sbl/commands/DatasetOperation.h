// Dataset protection commands: the command-line renames (30 to 32) and the web-service dataset
// operations (50 to 74, 77 to 93), and the dataset operation a snapshot command keeps for the
// dataset work of its backups. This build has no dataset engine yet: init and every dataset
// call refuse with 1 (CRBL_ERROR_NOT_SUPPORTED) and a report, so the family entries end with it
// printed or put into the response, and a snapshot command asking its dataset operation gets
// that status with the report on its own list.
#ifndef SBL_DATASETOPERATION_H
#define SBL_DATASETOPERATION_H

#include <list>
#include <string>

#include "sbl/core/Operation.h"

struct soap;
struct QtreeSnapBackupRecord;

// The web-service dataset methods by command type. Each takes the request and the response
// objects; the types 64, 66, 73 and 74 also get the request's SOAP context (null for the rest).
#define KV_DATASET_METHODS(X)                \
    X(50, dataset_backup_add)                \
    X(51, dataset_backup_delete)             \
    X(52, dataset_backup_start)              \
    X(53, dataset_backup_end)                \
    X(54, dataset_backup_status)             \
    X(55, dataset_backup_set_metadata)       \
    X(56, dataset_backup_get_metadata)       \
    X(57, dataset_backup_list_end)           \
    X(58, dataset_backup_list_next)          \
    X(59, dataset_backup_list_start)         \
    X(60, dataset_backup_version_iter_end)   \
    X(61, dataset_backup_version_iter_next)  \
    X(62, dataset_backup_version_iter_start) \
    X(63, dataset_backup_retention_change)   \
    X(64, dataset_backup_snapshot_create)    \
    X(65, dataset_backup_location_get)       \
    X(66, dataset_backup_connect)            \
    X(67, dataset_create)                    \
    X(68, dataset_destroy)                   \
    X(69, dataset_vss_backup_prepare)        \
    X(70, dataset_vss_backup_end)            \
    X(71, dataset_set_metadata)              \
    X(72, dataset_get_metadata)              \
    X(73, dataset_restore)                   \
    X(74, dataset_restore_new_path)          \
    X(77, dataset_get_policies_end)          \
    X(78, dataset_get_policies_next)         \
    X(79, dataset_get_policies_start)        \
    X(80, dataset_get_member_end)            \
    X(81, dataset_get_member_next)           \
    X(82, dataset_get_member_start)          \
    X(83, dataset_add_members)               \
    X(84, dataset_remove_members)            \
    X(85, dataset_job_result)                \
    X(86, dataset_job_status)                \
    X(87, dataset_get_dp_policy)             \
    X(88, dataset_set_dp_policy)             \
    X(89, dataset_protect)                   \
    X(90, dataset_get_info)                  \
    X(91, dataset_transfer_now)              \
    X(92, dataset_conformance_begin)         \
    X(93, dataset_secondary_retention_info_get)

class DatasetOperation : public Operation {
  public:
    explicit DatasetOperation(int cmdType) : Operation(cmdType) {}
    // The dataset operation of a snapshot command, bound to it with setParams.
    DatasetOperation() : Operation(0) {}

    // Every dataset operation serves a dataset request.
    bool isDatasetOperation() override;

    // ----- the dataset operation of a snapshot command ---------------------------------------
    // Binds this operation to the command that keeps it: the dataset parameters come from the
    // owner's command record, and the reports of the calls below go to the owner's list. 0;
    // 127 for a null owner.
    int setParams(Operation* owner);
    // The owner bound by setParams, null before.
    Operation* getOwner() const { return m_owner; }
    // The remote snapshot (and its qtree) that holds the data of a snapshot in the backups.
    int getSnapNameBasedOnBackupData(const std::string& snapName, std::string& remoteSnapName,
                                     bool flag, std::string& remoteQtree);
    int getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote) override;
    int getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                     std::list<std::string>& remote) override;
    // errorText says why the restore failed (the reason the refusal gives here).
    int dataset_restore_stoc_to_new_path(std::string& errorText, const std::string& longSnapName,
                                         const std::string& filerName, const std::string& volName,
                                         std::string& restoredPath) override;
    int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records) override;
    // The qtree on the primary storage that holds the snapshot's table of contents.
    int getStocQtreeOnPrimary(const std::string& snapName, std::string& qtree);
    // Restores the sources from the backup to new paths; newNames gets one name per source in
    // source order. givenSystem / givenVolume: what the snapshot name carried before the
    // caller replaced them (empty when not replaced).
    virtual int dataset_restore_to_new_path(std::string& errorText, const std::string& snapName,
                                            const std::list<std::string>& sourceNames,
                                            std::list<std::string>& newNames,
                                            const std::string& givenSystem,
                                            const std::string& givenVolume, bool nfs, bool onQtree,
                                            bool flag);
    // Restores the named LUNs or NFS entities in place from the backup.
    virtual int dataset_restore_to_primary(std::string& errorText, const std::string& snapName,
                                           const std::list<std::string>& names, bool nfs,
                                           bool onQtree);

    // ----- the dataset protection commands ---------------------------------------------------

    // Attaches the record; then 1 (CRBL_ERROR_NOT_SUPPORTED) with a report.
    int init(command_info* cmdInfo);
#define KV_DATASET_DECLARE(type, name) \
    int name(void* request, void* response, struct soap* soap = nullptr);
    KV_DATASET_METHODS(KV_DATASET_DECLARE)
#undef KV_DATASET_DECLARE
    int dataset_rename(const std::string& oldName, const std::string& newName);
    int dataset_changehostname(const std::string& name1, const std::string& name2,
                               const std::string& name3);
    int dataset_changevolumename(const std::string& name1, const std::string& name2,
                                 const std::string& name3);
    int deinit();

  private:
    // The family commands' refusal: 1 with a report on this operation.
    int notAvailable();
    // A snapshot command's dataset call: 1 with a report on the owner (or, unbound, on this
    // operation).
    int refuseDatasetCall();
    // The refusal's reason, also handed out as a failed call's error text.
    static const char* const kNotAvailableText;
    Operation* m_owner = nullptr;  // not owned
};

#endif  // SBL_DATASETOPERATION_H
