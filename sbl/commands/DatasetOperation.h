// Dataset protection commands: the command-line renames (30 to 32) and the web-service dataset
// operations (50 to 74, 77 to 93), and the dataset operation a snapshot command keeps for the
// dataset work of its backups.
//
// The dispatchers make one operation per command with its type: init connects it to the
// process's dataset command layer (COWMDataset) and takes the caller's management-server name,
// then one command method translates between the web-service request and response records and
// one layer operation; the layer's failures arrive as _tagKVXException and become one error
// report and the exception's status. A snapshot command that works on a dataset backup makes
// one with the default constructor and ties it to itself with setParams.
#ifndef SBL_DATASETOPERATION_H
#define SBL_DATASETOPERATION_H

#include <stdint.h>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sbl/commands/DatasetSnapshotGroupRecords.h"
#include "sbl/commands/DatasetMemberRecords.h"
#include "sbl/commands/DatasetNewPathRecords.h"
#include "sbl/commands/DatasetRestoreRecords.h"
#include "sbl/commands/OWMDataset.h"
#include "sbl/filespec/FileSpecOperation.h"

struct soap;
struct QtreeSnapBackupRecord;
struct AsyncRestoreParams;
struct DSMetadataRecord;
class KVCommon__KVMessage;
class KVCommon__SnapshotLocator;
class KVCommon__KVStorageResource;
class KVCommon__ArrayOfSnapshotLocator;
class KVCommon__ArrayOfKVStorageResource;
class SoftPointer;
class KVDataset__ArrayOfBackupLocationInfo;
class _KVDataset__KVDatasetBackupLocationGet;
class _KVDataset__KVDatasetBackupLocationGetResponse;
struct MetadataRenameKind;
class KVCommonV11__ArrayOfStorageResourceMapping;
class KVCommon__ArrayOfSnapshotLocator;
class KVDataset__ArrayOfRestoreParam;
class _KVXCLI__KVXInternalKVSnapshotRestore;
class _KVXCLI__KVXInternalKVSnapshotConnect;
class _KVSnapshotV11__KVSnapshotRestoreResponse;
class _KVSnapshotV11__KVSnapshotConnectResponse;
class _KVSnapshot__KVSnapshotJobStatus;
class _KVSnapshot__KVSnapshotJobStatusResponse;
class _KVSnapshot__KVSnapshotJobResult;
class _KVSnapshot__KVSnapshotJobResultResponse;
class KVDatasetV11__ArrayOfRestoreNewPathParam;
class KVDatasetV11__RestoreNewPathParam;
class KVCommonV11__StorageResourceMapping;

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

// The member records of the current member iteration of this process: filled by its start,
// handed out from the front by its next, emptied by its end.
extern std::list<DSMetadataRecord> parserVector;

class DatasetOperation : public FileSpecOperation {
  public:
    explicit DatasetOperation(int cmdType);
    // The dataset operation of a snapshot command, tied to it with setParams.
    DatasetOperation();
    ~DatasetOperation() override;

    // ----- operation queries: answered from this operation's own fields ---------------------
    bool isDatasetOperation() override;
    bool isDatasetContext() override;
    std::string getDatasetName() override;
    std::string getBackupVersion() override;
    std::string getBackupId() override;
    std::string getDatasetSystemName() override;
    std::string getDatasetSystemVolume() override;
    std::string getDatasetParameter() override;
    void setDatasetParameter(const std::string& value) override;

    // ----- set-up ------------------------------------------------------------------------
    // Root check, the host-entity set-up, the connection and the access-check parameters; a
    // failure is put into the web-service response.
    int init(command_info* cmdInfo);
    int deinit();
    // Ties this operation to the one whose command it serves: the parent's caller and job,
    // the connection, the parent's dataset name, backup version and id. The status of the
    // parent's credential look-up (127 when it has none; nothing else is set then).
    int setParams(Operation* parent);
    // The parent of setParams, null before.
    Operation* getOwner() const { return m_parentOp; }
    // Connects to the process's dataset command layer (made on first use): 0, or the
    // exception's status with report 2369.
    int setupConnection();
    // The address of the daemon on the cluster master; unchanged when the cluster set-up fails.
    void setServerUrl();
    const std::string& getServerUrl() const { return m_serverUrl; }
    // The caller's management-server name when access checks go through the server.
    int populateDatasetRbacParms();
    DatasetRbacParms& getRbacParms() { return m_rbacParms; }
    COWMDataset* getOWMDatasetLayer() const { return m_owmDataset; }
    // The snapshot exists and this product made it: 0; 903 with report 2484 / 2485.
    int checkSnapshots(const std::string& longSnapName);
    // The LUN lies on the snapshot's storage system and volume: 0; 1 with report 2754; a
    // name that does not split: the split's status with report 2750 / 2751.
    int verifyLongLunsNames(const std::string& lunName, const std::string& snapName);
    // Fills the locator from a snapshot name and a management-server object name
    // (SYSTEM ":/" VOLUME ["/" ...]); an empty object name leaves all three members absent.
    int makeSnapshotLocator(KVCommon__SnapshotLocator* locator, const std::string& snapName,
                            const std::string& objectName);
    // The decimal text of the number, empty for none.
    void setBackupVersionText(const uint32_t* version);
    void setBackupIdText(const uint32_t* backupId);

    // ----- access check ------------------------------------------------------------------
    // 0 when allowed or access checks are not made through the management server; 72 when the
    // named dataset or policy is not exactly one object there; 95 when denied; an existence
    // query's failure: its status with report 2820 / 2821.
    int checkDatasetRbac(const RbacResource& resource);
    int checkDatasetExistance(const std::string& name);
    int checkPolicyExistance(const std::string& name);

    // ----- queries of other commands -----------------------------------------------------
    int getDatasetBackupInfo(const std::string& name, const uint32_t* version,
                             const uint32_t* backupId, std::list<OwmBackupInfo>& backups);
    int getBackupVersionInfo(const std::string& name, const uint32_t* version,
                             std::list<OwmBackupVersionInfo>& versions);
    // State 0 not finished, 1 succeeded, 2 being aborted, 3 finished without success.
    int getJobStatus(uint32_t jobId, int& state);
    int getJobResult(uint32_t jobId, std::string& progress);
    int getOwmJobProgressEvent(uint32_t jobId, std::list<OwmProgressEventInfo>& events);
    // Appends the job's first non-empty error message; with noMessageAllowed a job without
    // one is no failure.
    int getErrorFromJob(uint32_t jobId, bool noMessageAllowed, std::list<std::string>& messages);
    // The dataset's metadata fields (the output is cleared first), migrated storage-system
    // names rewritten and saved when path migration is on: 0, or 903 with report 2387.
    int getDSMetadata(const std::string& name, std::list<OwmMetadataField>& metadata);
    int refreshMetadaWithNewHostName(const std::string& name,
                                     const std::list<OwmMetadataField>& fields,
                                     std::list<OwmMetadataField>& metadata);

    // ----- the snapshot-side dataset calls -------------------------------------------------
    // The remote snapshot (long name) and remote qtree of a primary snapshot (byPrimary), or
    // the remote qtree of a remote snapshot that holds longSnapName's data: 0, or a status with
    // a report (903 when no backup record matches).
    int getSnapNameBasedOnBackupData(const std::string& snapName, std::string& remoteSnapName,
                                     bool byPrimary, std::string& remoteQtree);
    int getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote) override;
    // The two-list form of the snapshot commands: the three-list form without the qtrees.
    int getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                     std::list<std::string>& remote) override;
    // One record per backed-up qtree of the dataset's backups (filtered by the backup version
    // and id this operation holds); the list is emptied first. 0, or a status with reports
    // (also put into the response).
    int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records) override;
    // The qtree on the primary storage that holds the snapshot's table of contents ("-" for
    // the volume outside any qtree): 0, 903, 6 when no backup content names the snapshot, or a
    // server failure's status.
    int getStocQtreeOnPrimary(const std::string& snapName, std::string& qtree);
    // Restores the named LUNs (or, with nfs, NFS files and directories; onQtree: the first
    // directory below the volume is a qtree) in place from the backup, one management-server
    // job per storage volume. 0, or a status with errorText (each failed volume's text and a
    // blank); no report of its own.
    virtual int dataset_restore_to_primary(std::string& errorText, const std::string& snapName,
                                           const std::list<std::string>& names, bool nfs,
                                           bool onQtree);

    // ----- the dataset protection commands ---------------------------------------------------
#define KV_DATASET_DECLARE(type, name) \
    int name(void* request, void* response, struct soap* soap = nullptr);
    KV_DATASET_METHODS(KV_DATASET_DECLARE)
#undef KV_DATASET_DECLARE
    int dataset_rename(const std::string& oldName, const std::string& newName);
    int dataset_changehostname(const std::string& name1, const std::string& name2,
                               const std::string& name3);
    int dataset_changevolumename(const std::string& name1, const std::string& name2,
                                 const std::string& name3);

    // ----- backup versions and the snapshots of a backup -------------------------------------
    // Adds one version member per storage volume of the qtree paths (consumed) to the backup
    // version: the volume's snapshot of that short name with its access time, holding those
    // qtrees. One modify of the version for all volumes; reports for itself.
    // A storage volume path <system>:/vol/<volume> and the qtree parts ("/<qtree>", empty for
    // the volume path alone) of its paths, in list order.
    using QtreeVolumeGroup = std::pair<std::string, std::vector<std::string>>;
    using QtreeVolumeGroups = std::vector<QtreeVolumeGroup>;
    // Takes the paths (consumed) apart by volume, in the order of each volume's first path; a
    // path that does not split: its status, messageNumber the report's (2775 / 2776).
    static int groupQtreesByVolume(std::list<std::string>& paths, QtreeVolumeGroups& groups,
                                   int& messageNumber);
    int addSnapshotsToBackupVersion(const std::string& datasetName, int32_t backupVersion,
                                    const std::string& nodeNameOrId, const std::string& snapName,
                                    std::list<std::string>& qtreePaths);
    // The qtree paths (<system>:/vol/<volume>/<qtree>, "-" outside all qtrees) of the first
    // member text that names the access point, appended to qtrees, sorted, each once.
    int getQtreesForAccessPoints(const KVCommon__KVStorageResource& accessPoint,
                                 const std::vector<std::string>& memberTexts,
                                 std::list<std::string>& qtrees);
    // The qtree paths of the locator's storage volume that members protect and the locator's
    // snapshot uses (its table of contents), appended to qtrees in sorted order.
    int getQtreesForFilerVolume(const KVCommon__SnapshotLocator& locator,
                                const std::vector<std::string>& memberTexts,
                                std::list<std::string>& qtrees);
    // "dataset_snap_" and the lowest number from 1 that no volume of the paths has.
    int generateUniqueSnapshotName(std::vector<std::string> lunPaths, std::string& name);
    // The one group of all members (of one file-system or volume-manager type when given).
    int buildAllMembersGroup(const std::vector<std::string>& memberTexts, const std::string& fsType,
                             const std::string& vmType, SnapshotGroupParams& group);
    // The groups of the locators' access points, one per snapshot name in order of first use.
    int buildAccessPointGroups(const KVCommon__ArrayOfSnapshotLocator& locators,
                               const std::vector<std::string>& memberTexts,
                               const std::string& vmType, std::vector<SnapshotGroupParams>& groups);
    // Registers the created snapshots of the groups in the backup version, after one re-read
    // of each volume's snapshot list.
    int addGroupsToBackupVersion(const std::vector<SnapshotGroupParams>& groups,
                                 const std::string& datasetName, int32_t backupVersion,
                                 const std::string& node);
    // The index of the group of that snapshot name; a new empty group when none has it.
    static int getSnapshotGroupIndex(std::vector<SnapshotGroupParams>& groups,
                                     const std::string& name, size_t& index);
    // Each element after one blank.
    static std::string listToString(const std::vector<std::string>& list);
    // One snapshot per group through the daemon's internal snapshot create on this host, as
    // the caller of the request (requestSoap holds its credentials). Created snapshots stay
    // when a later group fails.
    virtual int createSnapshots(const std::vector<SnapshotGroupParams>& groups,
                                const std::string& fsType, const std::string& vmType,
                                bool consistency, struct soap* requestSoap);

    // ----- dataset members: add, removal, refresh, access points ----------------------------
    // Adds the access points (disk groups, host volumes and file systems as their disk
    // group, raw and NFS file systems, LUNs) to the dataset in one edit; reports stay on the
    // operation (the command method puts them into the response).
    int add_members(const std::string& datasetName,
                    const KVCommon__ArrayOfKVStorageResource* members);
    // Re-adds every disk-group member whose volume-manager and file-system flavours this host
    // has, each in its own edit; with continueOnError a failing re-add is passed over. The
    // storage stack's types are the same after the call as before it.
    int refreshDatasetMetadata(const std::string& datasetName, bool continueOnError);
    // Resolves the access points on the host and sorts them into disk groups, raw and NFS file
    // systems and the LUNs no other access point covers (new soft pointers the caller owns).
    int separateFileSpecSoftPtrs(const KVCommon__ArrayOfKVStorageResource* members,
                                 SoftPointerList& diskGroups, SoftPointerList& rawFileSystems,
                                 SoftPointerList& nfsFileSystems, SoftPointerList& luns);

  private:
    // Its steps: the access points by name, each existing (true when the resolution ends
    // there with result); each host entity sorted, with the devices under it; and the host's
    // devices discovered.
    bool accessPointSoftPtrs(const KVCommon__ArrayOfKVStorageResource* members,
                             class OsAssistant* os, SoftPointerList& fileSpecs,
                             SoftPointerList& luns, int& result);
    int sortAccessPoints(const std::list<SoftPointer*>& fileSpecs, SoftPointerList& diskGroups,
                         SoftPointerList& rawFileSystems, SoftPointerList& nfsFileSystems,
                         SoftPointerList& memberDevices, SoftPointerList& discovery);
    int discoverAccessPointDevices(class OsAssistant* os, SoftPointerList& discovery,
                                   SoftPointerList& hostDevices);

  public:
    // The member add without host or server: the records of the entities against the
    // dataset's metadata, the duplicates, and what the one edit sends.
    static MemberEditPlan planMemberAdd(const std::list<OwmMetadataField>& metadata,
                                        const std::list<MemberAddEntity>& entities,
                                        const std::string& vmType, const std::string& fsType,
                                        const MemberQtreeLookup& qtreeOf);
    // The member removal without host or server: the records the access points select (a
    // disk group or host volume only with vmFlavour in its text, a member with file systems
    // only of fsFlavour), the server members no remaining record needs, the new metadata.
    static MemberEditPlan planMemberRemoval(const std::list<OwmMetadataField>& metadata,
                                            const std::list<std::pair<int, std::string>>& points,
                                            const std::string& vmFlavour,
                                            const std::string& fsFlavour,
                                            const std::string& datasetName);
    // The disk-group records a refresh re-adds: (volume-manager type, file-system type, disk
    // group) of each member field, in field order, whose types are both among the flavours.
    struct RefreshTarget {
        std::string vmType, fsType, diskGroup;
    };
    static std::list<RefreshTarget> refreshTargets(const std::list<OwmMetadataField>& metadata,
                                                   const std::list<std::string>& vmFlavours,
                                                   const std::list<std::string>& fsFlavours);

  private:
    // The host side of add_members: the sorted access points as entities.
    int describeAccessPoints(const std::list<SoftPointer*>& diskGroups,
                             const std::list<SoftPointer*>& rawFileSystems,
                             const std::list<SoftPointer*>& nfsFileSystems,
                             const std::list<SoftPointer*>& luns,
                             std::list<MemberAddEntity>& entities);
    // The one edit of an add or removal; add with its add call and member-add message numbers.
    int saveMemberEdit(const std::string& datasetName, const MemberEditPlan& plan, bool add);

  public:
    // ----- restores on the management server, one storage volume per unit -------------------
    // Thread entry points of the parallel restores: the unit's owner restores the unit
    // (an AsyncRestoreParams); the thread ends with no exit value.
    static void* startAsyncSafeguardManagerRestore(void* unit);
    static void* startAsyncSafeguardManagerRestoreNewPath(void* unit);
    // One volume to the primary / to new paths under the volume's dataset lock: the server's
    // restore job is started and waited for (lock refreshed at most every 30 s); the outcome
    // is in the unit (succeeded, or errorText; restoredPaths for new paths).
    void restorePrimaryInParallel(AsyncRestoreParams& unit);
    void restoreNewPathInParallel(AsyncRestoreParams& unit);
    // Where each original path (system ":/vol/" volume "/" path) was restored to, from the
    // job's restore-end events; an unknown one gets an empty text. 0, a query's status, or 903
    // with report 2622 when no event says.
    int getRestorePathFromJob(uint32_t jobId, bool nfs, std::list<std::string> originalPaths,
                              std::list<std::string>& restoredPaths);

  protected:
    // The pause between two looks at a restore job and the clock of the lock refresh (seconds).
    virtual void restorePollPause(unsigned seconds);
    virtual long long restoreClock();

  private:
    // The steps both unit restores share; newPath picks the call and the path read.
    void restoreUnit(AsyncRestoreParams& unit, bool newPath);

    // ----- host-side restores and connects of backups over loopback ------------------------
  public:
    // A restore job started in a daemon: its tag, and whether the cluster master's daemon
    // runs it.
    struct RestoreJobEntry {
        std::string jobId;
        bool shared = false;
    };
    // Adds one host entity to the units: a LUN or NFS file joins the first unit of its
    // snapshot, sharing and kind; every other entity gets a unit of its own. 0.
    int populateRestoreParamList(std::vector<UniqueRestoreNewPathParam>& units,
                                 const std::string& snapName, const std::string& accessPoint,
                                 const std::string& entityType,
                                 const std::vector<std::string>& lunNames, bool shared);
    // Sends the units from first on to the daemon's internal snapshot restore (the master's
    // for shared units), all of them with parallel, else the first alone, and waits for the
    // restore jobs. The credentials are those of request's caller; errorText collects the
    // failure texts.
    int restoreDatasetFilespecs(std::vector<UniqueRestoreNewPathParam>& units,
                                std::string& errorText, bool parallel, size_t first,
                                struct soap* request);
    // Connects each unit through the daemon's internal snapshot connect; the connected
    // entities are appended to mappings (made in the same context as the list).
    int restoreNewPathDatasetFilespecs(std::vector<UniqueRestoreNewPathParam> units,
                                       const std::string* clonePrefix,
                                       KVCommonV11__ArrayOfStorageResourceMapping* mappings,
                                       struct soap* request);
    // Waits until every job has finished: 0 when each completed without an error (a job's
    // warning becomes a warning of this operation); else the failing code, with the jobs'
    // texts in message.
    int monitorZureVovududStatus(std::list<RestoreJobEntry>& jobs, std::string& message,
                                 struct soap* request);
    int monitorBackstepStatus(std::list<RestoreJobEntry>& jobs, std::string& message,
                              struct soap* request) {
        return monitorZureVovududStatus(jobs, message, request);
    }
    // Copies the local snapshot table-of-contents file to the cluster master (nothing on the
    // master itself): 0 or the cluster assistant's status with a report.
    int copyStocToMaster();

    // ----- restore of a backup version in place ------------------------------------------------
    // One snapshot of a restore request and the access points restored from it.
    struct DatasetRestoreRequestParam {
        const KVCommon__ArrayOfSnapshotLocator* snapshotLocators = nullptr;
        const KVDataset__ArrayOfRestoreParam* accessPoints = nullptr;
    };
    // Checks each parameter against its snapshot and the snapshot's table of contents and
    // appends the restore units (access points on the same LUNs folded together); metadata:
    // the dataset's member metadata texts. 0, or the first failure's status with its report.
    int checkForAndGetUniqueRestoreParams(const std::vector<DatasetRestoreRequestParam>& params,
                                          std::vector<UniqueRestoreNewPathParam>& units,
                                          const std::list<std::string>& metadata);

  private:
    // Its steps: the parameter's snapshot (named by its management path, existing) and table
    // of contents; then each access point, a LUN-bearing one folded into the unit of its LUNs.
    struct RestoreParamSource;
    int restoreParamSource(const DatasetRestoreRequestParam& param,
                           const std::list<std::string>& metadata, RestoreParamSource& source);
    int restoreParamAccessPoint(const RestoreParamSource& source,
                                const class KVDataset__RestoreParam* entry,
                                std::vector<UniqueRestoreNewPathParam>& units);
    int restoreParamLunUnit(const RestoreParamSource& source, const std::string& name,
                            const std::string& kind, bool shared,
                            std::vector<UniqueRestoreNewPathParam>& units);

  public:
    // A restore that went through with warnings: the job result's message (made in soap)
    // carries them, with return code 0. Nothing without warnings.
    void putWarningsInto(KVCommon__KVMessage* message, struct soap* soap);

  protected:
    // The four loopback calls (SOAP status); the context is prepared, the address given.
    virtual int callInternalRestore(struct soap* ctx, const std::string& url,
                                    _KVXCLI__KVXInternalKVSnapshotRestore& request,
                                    _KVSnapshotV11__KVSnapshotRestoreResponse& response);
    virtual int callInternalConnect(struct soap* ctx, const std::string& url,
                                    _KVXCLI__KVXInternalKVSnapshotConnect& request,
                                    _KVSnapshotV11__KVSnapshotConnectResponse& response);
    virtual int callJobStatus(struct soap* ctx, const std::string& url,
                              _KVSnapshot__KVSnapshotJobStatus& request,
                              _KVSnapshot__KVSnapshotJobStatusResponse& response);
    virtual int callJobResult(struct soap* ctx, const std::string& url,
                              _KVSnapshot__KVSnapshotJobResult& request,
                              _KVSnapshot__KVSnapshotJobResultResponse& response);

  public:
    // ----- backup snapshot names and locations, backup locations and deletion ---------------
    int getRemoteQtreeNameForSnapshot(const std::string& snapName, std::string& qtree) override;
    // Appends the location of one snapshot content of a backup as a qtree backup record
    // (the secondary fields repeat the primary ones on the primary node): 0, or a status with
    // a report.
    int getBackupLocation(std::list<QtreeSnapBackupRecord>& records, int32_t backupId,
                          const OwmBackupPathSpec& request, bool primaryNode);
    // The long name <system>:/vol/<volume>:<snapshot> of a locator: its storage system (as
    // configured) and volume, else the first storage volume of the member holding its access
    // point (memberTexts: the dataset's "__KVX__" field values). output emptied first; 0 or 903
    // with a report.
    int getLongSnapshotName(const KVCommon__SnapshotLocator& locator, std::string& longName,
                            const std::list<std::string>& memberTexts);
    // The long name of the primary snapshot the command works on (the snapshot command's
    // dataset snapshot, taken over by setParams).
    const std::string& getLongSnapName() const {
        return longSnapName;
    }
    void setLongSnapName(const std::string& name) {
        longSnapName = name;
    }
    // The locations of every snapshot content of the request's backups (both locators set on
    // the primary node), with the secondary qtree names appended to qtrees in step; no access
    // check. A failure goes into the response.
    int get_qtree_backup_location(_KVDataset__KVDatasetBackupLocationGet* request,
                                  _KVDataset__KVDatasetBackupLocationGetResponse* response,
                                  std::list<std::string>& qtrees);
    // Asks the server for one location and appends one record to locations: on the primary
    // node (nodeId 1) the primary locator (and with both the secondary one, the same), else
    // the secondary one (and with both the primary one); with both the secondary qtree name
    // goes to qtrees. 0, or the server failure's status with report 2440.
    int getBackupLocation(KVDataset__ArrayOfBackupLocationInfo* locations, int32_t backupId,
                          const OwmBackupPathSpec& request, const std::string& snapName,
                          int32_t nodeId, bool both, std::list<std::string>* qtrees);
    // The long primary and remote snapshot names of each location of this operation's backup
    // with both locators complete, and its secondary qtree name, appended in step.
    int getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                     std::list<std::string>& remote,
                                     std::list<std::string>& remoteQtrees);
    // Whether every transfer of the backup version (or of the backup's version) is done; true
    // at once for a management server of release 3.9.0.0 or lower. 0, or a status with a
    // report.
    int checkBackupTransferStatus(const std::string& name, const uint32_t* version,
                                  const uint32_t* backupId, bool& complete);

    // The units of a restore to the primary: each path as one entry (member and path of the
    // management server, the snapshot's short name) of the unit of its storage volume, in path
    // order. 0, or a split's status with errorText "Internal Error" (units are then not to be
    // used).
    int groupRestoreToPrimary(std::string& errorText, const std::string& snapName,
                              const std::list<std::string>& names, bool nfs, bool onQtree,
                              std::list<AsyncRestoreParams>& units);

  private:
    // The first location the server gives for one content of the backup: 0, the server
    // failure's status (report msgNumber), or 903 with a report when it gives none.
    int firstBackupLocation(int32_t backupId, const OwmBackupPathSpec& request, int msgNumber,
                            OwmBackupLocation& first);
    // The location command and the qtree query share the walk over the backups.
    int backupLocations(_KVDataset__KVDatasetBackupLocationGet* request,
                        _KVDataset__KVDatasetBackupLocationGetResponse* response,
                        std::list<std::string>* qtrees);

  public:
    // ----- restore to new paths and backup connect: parameters and connects ---------------
    // Checks the restore parameters of a restore to new paths (connectMode false) or of a
    // backup connect (true) against the member metadata texts and the snapshots, and appends
    // the restore units to records: 0, or the failing step's status with its report.
    int checkForAndGetUniqueRestoreNewPathParams(
        const KVDatasetV11__ArrayOfRestoreNewPathParam* params,
        std::vector<UniqueRestoreNewPathParam>& records, const std::list<std::string>& metadata,
        bool connectMode);
    // The snapshot's storage system and volume (without "/vol/") of the last parameter checked
    // when it is restored elsewhere; empty when not.
    const std::string& getOriginalSystemName() const {
        return m_originalSystemName;
    }
    const std::string& getOriginalSystemVol() const {
        return m_originalSystemVol;
    }
    // Connects one unit through the daemon's own internal snapshot connect; the outcome is
    // stored in the unit.
    void restoreNewPathDatasetAccessPoints(RestoreNewPathUnit& unit);
    // Thread entry of a parallel restore to new paths: the unit's connect.
    static void* startAsyncRestore(void* unit);

  protected:
    // Whether the storage volume (<system>:/vol/<volume>) is a replication destination.
    virtual int newPathVolumeIsReplica(const std::string& volumeName, bool& destination);
    // The snapshot (read and version-checked) of one parameter, reports made.
    virtual int openNewPathSnapshot(const std::string& snapName, const std::string& shortName,
                                    std::shared_ptr<NewPathSnapshotView>& view);
    // Whether the host can take lunCount more LUNs of these storage systems.
    virtual int checkHostForNewPathLuns(const std::list<std::string>& systems, int lunCount);
    // The loopback internal snapshot connect of one unit (a fresh SOAP context is the caller's;
    // the answer is read by the caller): the SOAP status of the call.
    virtual int callNewPathConnect(struct soap* soap, const std::string& endpoint,
                                   _KVXCLI__KVXInternalKVSnapshotConnect* request,
                                   _KVSnapshotV11__KVSnapshotConnectResponse& answer);

    // The connects of the units, in order or one thread each; the failure text of those failed.
    int connectNewPathUnits(std::vector<RestoreNewPathUnit>& units, std::string& failureText,
                            struct soap* resultSoap,
                            KVCommonV11__ArrayOfStorageResourceMapping* mappings);

  private:
    struct NewPathCheck;
    int newPathSnapshotOf(NewPathCheck& check, const KVDatasetV11__RestoreNewPathParam& param);
    int newPathAccessPointOf(NewPathCheck& check,
                             const KVCommonV11__StorageResourceMapping& mapping);
    int newPathLunDestination(NewPathCheck& check, UniqueRestoreNewPathParam& record,
                              const std::string& newApName);
    std::string m_originalSystemName;
    std::string m_originalSystemVol;
    // The snapshots the checks read, kept until the operation ends.
    std::vector<std::shared_ptr<NewPathSnapshotView>> m_newPathSnapshots;
    // Serialises the shared-unit steps of parallel connects (the server address and the copy
    // of the table of contents to the cluster master change this operation).
    std::mutex m_newPathSharedMutex;

  public:
    // ----- restore of snapshot LUNs and NFS files to new paths ----------------------------
    // Has the management server restore the snapshot's LUNs (nfs off) or NFS files and
    // directories (nfs on; onQtree: the first directory below the volume is a qtree) from the
    // backup to new paths, one job per destination storage volume: newSystem / newVolume when
    // given, else each path's own. newPaths gets one "<system>:<path>" per path, in path
    // order, only when every path was restored; noLock: take no dataset lock on the volumes.
    // 0, else 903 with errorText set (no report).
    virtual int dataset_restore_to_new_path(std::string& errorText, const std::string& snapName,
                                            const std::list<std::string>& paths,
                                            std::list<std::string>& newPaths,
                                            const std::string& newSystem,
                                            const std::string& newVolume, bool nfs, bool onQtree,
                                            bool noLock);
    // Restores the snapshot's table-of-contents file from the backup to a new path in
    // volName of filerName and hands back the volume path of the copy; a failure also
    // reports 2675 with errorText.
    int dataset_restore_stoc_to_new_path(std::string& errorText, const std::string& longSnapName,
                                         const std::string& filerName, const std::string& volName,
                                         std::string& restoredPath) override;
    // The units of a restore to new paths, one per destination volume, in first-use order:
    // 0, or 903 with errorText "Internal Error" for a path that does not split.
    int makeNewPathUnits(std::string& errorText, const std::string& shortSnapName,
                         const std::list<std::string>& paths, const std::string& newSystem,
                         const std::string& newVolume, bool nfs, bool onQtree, bool noLock,
                         std::list<AsyncRestoreParams>& units);
    // Restores every unit, serially or one thread per unit: 0, or 903 with the failed units'
    // texts (or the thread port's failure) in errorText.
    int restoreNewPathUnits(std::list<AsyncRestoreParams>& units, std::string& errorText);
    // Appends the new path of each path as the units report it; a path no unit holds: 903
    // with " Internal Error" appended to errorText.
    int pairNewPaths(const std::list<std::string>& paths,
                     const std::list<AsyncRestoreParams>& units, bool nfs,
                     std::list<std::string>& newPaths, std::string& errorText);

  protected:
    // One call into the dataset command layer: 0, or the status of a thrown _tagKVXException
    // with one report (the message as plain text under msgNumber) and a trace naming method.
    template <class Call>
    int layerCall(const char* method, int msgNumber, Call call);
    // The end of a command method: a non-zero result goes into the response's message (with
    // "API execution failed" when the method made no report); the exit is traced.
    int finishCommand(const char* method, int ret);
    // The SOAP context the response records are made in.
    struct soap* responseSoap();
    // A report of this operation (object "DatasetOperation", class "???", severity 2).
    void reportDataset(int32_t status, int32_t messageNumber, const std::string& text);

    // ----- renames of storage systems and storage volumes in the member metadata -----------
  public:
    // Rewrites, in place, every member field whose text names oldName (a storage-system name,
    // or with volume a storage volume path <system>:/vol/<volume>) to name newName; field
    // names, the other fields and their order stay. True when a member text changed.
    static bool renameInMemberFields(std::list<OwmMetadataField>& fields, bool volume,
                                     const std::string& oldName, const std::string& newName);

    // The metadata fields of the dataset the server lists under exactly that name (the
    // metadata read without the storage-system refresh); false when it lists none or more than
    // one. A server failure is thrown as _tagKVXException.
    bool listDatasetMetadata(const std::string& name, std::list<OwmMetadataField>& fields);

  private:
    // The host-name or volume-name change: checks, access check, read, rewrite, one edit.
    int renameInDatasetMetadata(const MetadataRenameKind& kind, const std::string& datasetName,
                                const std::string& oldName, const std::string& newName);

  private:
    COWMDataset* m_owmDataset = nullptr;  // not owned
    Operation* m_parentOp = nullptr;      // not owned
    std::string m_datasetName;
    std::string m_backupVersion;
    std::string m_backupId;
    std::string longSnapName;
    std::string m_parentPid;
    std::string m_systemName;
    std::string m_systemVolume;
    std::string m_systemText;
    std::string m_serverUrl;
    DatasetRbacParms m_rbacParms;
};

#endif  // SBL_DATASETOPERATION_H
