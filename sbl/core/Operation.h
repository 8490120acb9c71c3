// Root class of every command object of the daemon. One Operation lives for one command in one
// child daemon: it is built with the command type, gets the command record with initCommand,
// collects the command's error and warning reports, records the storage-layer objects it owns
// (each object belongs to at most one operation at a time), takes the host-wide locks around
// steps that change host-wide state, knows who is asking and can ask that user a question.
#ifndef SBL_OPERATION_H
#define SBL_OPERATION_H

#include <stdint.h>
#include <sys/types.h>

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

#include "assistant/i86pc/assistant_types.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/RbacResource.h"

class SblCommon;
class SoftPointer;
class Job;
class VirtualInterface;
class FsAssistant;
class HbaAssistant;
class MpAssistant;
class VmAssistant;
struct command_info;
struct FileSpecSet;
struct QtreeSnapBackupRecord;
class KVCommon__KVMessage;

// Transports of the LUNs a command handled (bits of transportsUsed).
#define CRBL_FCP_FLAG 1u
#define CRBL_ISCSI_FLAG 2u

// The caller's identity as getUserCred hands it out.
struct OperationUserCred {
    int uid;
    int gid;
    std::string userName;
};

class Operation {
  public:
    // Host-wide locks (System V sets keyed by ftok("/tmp") and the letter of the type).
    enum LockType {
        busLock = 0,          // 'B'
        fileSpecLock = 1,     // 'F'
        vmConfigLock = 2,     // 'V'
        portsetFileLock = 3,  // 'p'
        igroupFileLock = 4,   // 'i'
        LOCK_TYPE_COUNT = 5
    };
    static constexpr int FILE_SPEC_FLAG_COUNT = 11;

    explicit Operation(int cmdType);
    // Only the texts, the lists and the lock identifiers are set up (the guest virtualization
    // client and the filespec engine's default construction use it).
    Operation();
    // Frees the texts and list nodes; the reports themselves are taken over by the dispatcher.
    virtual ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // Whether this operation may use a storage-layer object that another operation owns.
    // No command may: the answer is false.
    virtual bool canShareObjects();
    // Snapshot and dataset hooks; the base answers 0 (success, no result).
    virtual int getRemoteQtreeNameForSnapshot(const std::string& snapName, std::string& qtree);
    virtual int getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote);
    virtual int getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                             std::list<std::string>& remote);
    virtual int acquireDatasetLockOnPath(const std::string& path);
    virtual int releaseOrRefreshDatasetLockOnPath(const std::string& path, bool refresh);
    virtual int dataset_restore_stoc_to_new_path(const std::string& stocPath);
    // Restores the snapshot's table-of-contents file from its backup copy into a temporary
    // qtree of filerName's volume and hands back the volume path of the restored ".stoc.xml"
    // (scratch: the caller's working text). The base answers 0 with an empty path.
    virtual int dataset_restore_stoc_to_new_path(std::string& scratch,
                                                 const std::string& longSnapName,
                                                 const std::string& filerName,
                                                 const std::string& volName,
                                                 std::string& restoredPath);
    // Whether the command serves a dataset operation: the record's internal-request flag
    // (dataset_context) is 1. Dataset command objects answer true.
    virtual bool isDatasetOperation();
    // The dataset's qtree backup records (appended); the base has none.
    virtual int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records);
    virtual int setSnapNameForFilerFile(const std::string& fileName, const std::string& snapName);
    virtual std::string getSnapNameForFilerFile(const std::string& fileName);
    // Dataset parameters: the base reads them from the command record.
    virtual bool isDatasetContext();
    virtual std::string getDatasetName();
    virtual std::string getBackupVersion();
    virtual std::string getBackupId();
    virtual std::string getDatasetSystemName();
    virtual std::string getDatasetSystemVolume();
    virtual std::string getDatasetParameter();
    virtual void setDatasetParameter(const std::string& value);

    // Command record: attaches it (not owned), opens the host-wide locks; 0 or 127.
    int initCommand(command_info* cmdInfo);
    // Releases every owned object (it stays registered, without owner); 0.
    int deinit();

    int getCmdType() const { return cmdType; }
    // The local table-of-contents file the command holds for its snapshot (dataset restores
    // and connects); empty when it holds none.
    const std::string& getStocFilePath() const { return stocFilePath; }
    void setStocFilePath(const std::string& path) { stocFilePath = path; }
    command_info* getCmdInfo() const { return cmdInfo; }
    Job* getJob() const { return job; }
    void setJob(Job* requestJob) { job = requestJob; }
    // The snapshot connect's filespec sets (the snapshot command owns them); empty for
    // every other command.
    std::list<FileSpecSet*>& getFileSpecSetList() { return fileSpecSetList; }
    void setSpaceReservation(uint8_t value) { spaceReservation = value; }
    // The shared-storage flag: 0 dedicated, 1 shared ("-devicetype shared"), 2 not decided.
    int32_t getDeviceType() const { return deviceType; }
    void setDeviceType(int32_t value) { deviceType = value; }
    // CRBL_ERROR_NOT_FOUND while not decided, else 0 and the value.
    int getSpaceReservation(bool& reserve) const;
    // Decides once per command whether new LUNs get space reservation: -reserve/-noreserve,
    // else the "space-reservations-enabled" setting (with useConfig), else defaultValue. With
    // no option, no setting and keepUnresolved true the choice stays open (false answered,
    // keepUnresolved left true); otherwise keepUnresolved becomes false. Defined beside the
    // filespec engine, which creates the LUNs.
    bool resolveSpaceReservation(bool defaultValue, bool useConfig, bool& keepUnresolved);
    bool isNfsOnly() const { return nfsOnly; }
    void setNfsOnlyFlag(bool value) { nfsOnly = value; }
    // The "enable-migrate-nfs-version" setting, read in by the filespec engine.
    bool isMigrateNfsVersion() const { return migrateNfsVersion; }
    void setMigrateNfsVersion(bool value) { migrateNfsVersion = value; }
    // While set, a file system that must wait for the file system it is mounted in records its
    // mount point in the deferred list instead of mounting; the list activations set it around
    // their loops and hand the list on afterwards.
    bool isDeferredActivation() const { return deferredActivation; }
    void setDeferredActivation(bool value) { deferredActivation = value; }
    std::list<std::string>& getDeferredMountPoints() { return deferredMountPoints; }
    // Web-service discovery and snapshot-list requests read less from the storage systems.
    bool isDiscoveryRequest() const { return discoveryRequest; }
    void setDiscoveryRequest(bool value) { discoveryRequest = value; }
    bool isSnapshotListRequest() const { return snapshotListRequest; }
    void setSnapshotListRequest(bool value) { snapshotListRequest = value; }
    // Set by the web-service snapshot create (43) and disconnect (45) before the set-up.
    bool isSnapshotCreateRequest() const { return snapshotCreateRequest; }
    void setSnapshotCreateRequest(bool value) { snapshotCreateRequest = value; }
    bool isSnapshotDisconnectRequest() const { return snapshotDisconnectRequest; }
    void setSnapshotDisconnectRequest(bool value) { snapshotDisconnectRequest = value; }
    const std::string& getHcalHostInfo() const { return hcalHostInfo; }
    const std::string& getHcalErrorMessage() const { return hcalErrorMessage; }
    void setHcalErrorMessage(const char* text) { hcalErrorMessage = text ? text : ""; }
    void appendHcalHostInfo(const std::string& text) { hcalHostInfo += text; }
    // What a successful command tells in its phone-home event (event 5).
    const std::string& getHcalResultText() const { return hcalResultText; }
    void setHcalResultText(const std::string& text) { hcalResultText = text; }
    // 1 to 6 stay; anything else becomes 7.
    static int normalizeSeverity(int severity);

    // Owned objects. saveObjectName: 0; 17 when the object's owner is another operation;
    // 4 when it is recorded already; 206002 when out of memory.
    int saveObjectName(SblCommon* obj);
    // Forgets the object's entry; 0.
    int removeObjectName(SblCommon* obj);

    // Error and warning reports (severity 4 goes to the warnings). The operation owns the
    // reports added; a null report is ignored. All return 0.
    int addErrorReport(ErrorReport* errReport);
    // Formats the text once (at most 8191 characters) and adds the report.
    int reportError(const std::string& objName, const std::string& className, int32_t code,
                    int32_t severity, int32_t messageNumber, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    // Unlinks every occurrence of the report and deletes it.
    int removeErrorReport(ErrorReport* errReport);
    // Removes the error reports added since before (a copy of getErrorReports) was taken: those
    // of a query whose failure the caller tolerates, the earlier ones kept.
    void dropErrorReportsAddedSince(const ErrorReportList& before);
    int clearErrorReports();
    int clearWarningReports();
    bool findErrorReport(const char* className, const char* objName);
    // Appends a copy of every error report to list (the caller owns the copies).
    int saveErrorReportList(ErrorReportList& list);
    // Adds each saved report whose class and object name pair is not present yet and deletes
    // the others (the pair is present already); the list is left empty.
    int restoreErrorReportList(ErrorReportList& list);
    // The same for a list the caller holds.
    int saveErrorReportList(HeldList<ErrorReport, DeleteObject<ErrorReport>>& list) {
        ErrorReportList copies;
        const int status = saveErrorReportList(copies);
        list.splice(list.end(), copies);
        return status;
    }
    int restoreErrorReportList(HeldList<ErrorReport, DeleteObject<ErrorReport>>& list) {
        ErrorReportList saved = list.take();
        return restoreErrorReportList(saved);
    }
    // Copies of the report lists as they stand (the reports stay the operation's).
    ErrorReportList getErrorReports();
    ErrorReportList getWarningReports();
    // Line feeds inside become blanks, those at the end go.
    static void formatErrorMessage(std::string& text);
    std::string dump();

    // Command output for the client; dropped under "quiet" except for the listing commands.
    void printOutput(const std::string& text);
    // What printOutput gave a web-service snapshot disconnect, whose caller sees only the
    // answer: a failure's answer carries it.
    const std::string& printedForAnswer() const { return m_printedForAnswer; }
    // Copies of the text / zeroed memory in the request's SOAP memory (freed with it).
    char* soapCopyText(const char* text);
    void* soapAllocZeroed(size_t size);
    // Puts the main report into the web-service response: 1 when the job has no response or
    // the command type has no message record, else 0.
    int apiUpdateErrorReport(int type);
    // Puts a non-empty text into the message of the job's web-service response for the
    // command types that have one (43 to 47, 49, 76): 0, or 1 for another type or a job
    // without such a response.
    int setSoapResultText(int type, const std::string& text);
    // The message record of the job's web-service response for the command types whose
    // commands write it themselves (38 to 41, 48, 99); null for another type or without one.
    KVCommon__KVMessage* getMessageStructure();
    // Where the response record of a web-service command type keeps its message; null when the
    // type has none (or no response record is declared for it).
    static KVCommon__KVMessage** responseMessageSlot(void* response, int type);

    // Recovery-log record of restore commands; answers the transaction number (0: none).
    unsigned int recoveryLog(int end, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Option accessors: the command's option wins over the configuration, whose values are
    // compared in lower case. Each answers 0 and the value (getSanCloneMethod: 206015 for an
    // unknown method, with a report).
    int getAllowPartialCloneConnect(bool& allow);
    int getTwinvolResvType(int& resvType);
    int getSpaceReservationsVolumeEnabled(std::string& value);
    int getEnableSplitClone(std::string& value);
    int getVolRestoreMethod(std::string& value);
    int getRbacMethod(std::string& value);
    bool isRbacMethod(const char* method);
    int getSanCloneMethod(std::string& value);

    // ----- name maps of the credential store's path entries (OperationMaps.cpp) -------------
    // While path migration is on (g_migratePaths) every answer counts as not configured.
    // The management path stored for the system name (configured), else the system name
    // itself; answers the store's status.
    int getMgmtpathFromSysname(const std::string& sysName, std::string& mgmtPath, bool& configured);
    // The management interface configured for the address the data-path name resolves to,
    // else the data-path name itself; answers the store's status.
    int getMgmtInterfaceFromDatapath(const std::string& datapath, std::string& mgmtInterface,
                                     bool& configured);
    // The system name of a data path or management path; otherwise the host name the address
    // resolves to, or the address (not configured). Not affected by path migration.
    int getSysnameFromDatapath(const std::string& datapath, std::string& sysName, bool& configured);
    // System name and management interface of a data path, both from one entry; otherwise both
    // the data-path name.
    int getSysnameFromDatapath(const std::string& datapath, std::string& sysName,
                               std::string& mgmtInterface, bool& configured);
    // The host a storage system is reached by: its data-path entry's management interface,
    // else its management path, else the name itself (with path migration: the management
    // path first). Never empty for a name that is not.
    int getMgmtInterfaceOfFiler(const std::string& filerName, std::string& mgmtInterface);
    // The data path stored for the system name (as the host name DNS gives it), else the
    // system name; with path migration passed through the interface migration entries.
    int getDatapathFromSysname(const std::string& sysName, std::string& datapath, bool& configured);
    // The name a migrated storage system (isSysName) or interface now has, else the old name.
    int getDstPathName(const std::string& oldName, std::string& newName, bool isSysName,
                       bool& found);

    // ----- igroup and portset files ----------------------------------------------------------
    // The igroup (portset) the host's igroup-file (portset-file) names for the storage system;
    // the name is left alone when the file or the line is missing. 0, or the lock's status.
    int getConfiguredIgroup(const std::string& filerName, std::string& igroupName);
    int getConfiguredPortset(const std::string& filerName, std::string& portsetName);

    // ----- access-rights checks ---------------------------------------------------------
    // One access-check question: resource name, capability, resource kind (1 storage system
    // or holmrack, 2 aggregate, 3 volume, 4 qtree, 5 LUN, ...).
    using RbacResource = ::RbacResource;
    // A capability and resource type asked for each of a list of names.
    struct RbacNameGroup {
        std::string capability;
        int32_t type = 1;
        std::list<std::string> names;
    };
    // The management server's checks; both answer 0 unless "rbac-method" is "owm". 0 when
    // every record is granted; 95 with a report for a refusal; 84 with the exception's report
    // when the check could not be made (or, with no server reachable and the cache on, the
    // cache's answer). checkRbacOnFiler writes the storage system's own name into the record.
    // They, lookupRbacCache and checkRbacAllFilers ask the management servers' clients through
    // their table (sbl/core/OperationOwm.h).
    int checkRbac(RbacResourceList& resources);
    int checkRbacOnFiler(RbacResource& resource);
    // The refusal texts of every access check of this operation so far, in the order given.
    const std::list<std::string>& getAccessDeniedMessages() const { return accessDeniedMessages; }
    // One record per name of each group, then checkRbac.
    int checkRbacForNames(const std::list<RbacNameGroup>& groups);
    // Records named by the objects' names (checkRbacForQtrees: type 4 for a qtree, else 3).
    int checkRbacForSoftPointer(const std::string& capability, int32_t type,
                                const SoftPointer& object);
    int checkRbacForSoftPointers(const std::string& capability, int32_t type,
                                 const std::list<SoftPointer*>& objects);
    int checkRbacForQtrees(const std::string& capability, const std::list<SoftPointer*>& objects);
    // Replaces the storage-system part of records of types 1 to 5 by the system's own name:
    // 0, or the failing lookup's status (the later records stay as they were). It asks the
    // storage-system objects through their table, beside the name maps (OperationMaps.cpp).
    int rbacConvertToFilerSystemName(RbacResourceList& resources);
    // The shared cache's answers for the records: 0 when all are granted, else the status of
    // the last one that is not, with a text per such record in messages.
    int lookupRbacCache(const std::string& fullUserName, const RbacResourceList& resources,
                        std::list<std::string>& messages);
    // With "rbac-method" "native": whether this host's access file on the storage system
    // grants the level (an Rbac level); 206017 with a report when it does not, the reading's
    // status when it fails, else 0.
    int checkFileRbac(int level, const std::string& filerName, const std::string& className,
                      const std::string& action);
    // Decides where a "-devicetype shared" command runs: 0 when here (on the cluster master,
    // or on any node without shipToMaster); 1 or a status, with a report, when the host
    // cannot run it. With shipToMaster on another node the command is run on the master and
    // this process (the child daemon) ends with its status: the call does not return.
    int setupClusterExecution(bool shipToMaster);

    // Host-wide locks (when parallel operations are enabled): 0 or 127.
    int initParallelOps();
    int acquireLock(int lockType);
    int releaseLock(int lockType);
    // Whether this operation holds the lock (a host-wide lock is never taken twice: a second
    // take would wait for itself).
    bool holdsLock(int lockType) const {
        return lockType >= 0 && lockType < LOCK_TYPE_COUNT && locksHeld[lockType];
    }

    // The requesting user from the job's request: 0 or 127 (with a report but for a request
    // without user name).
    int setUserCred();
    int getUserCred(OperationUserCred& cred);
    // Asks the user through the client and waits for the answer: 0, or 206000 + the job's
    // failure with a report.
    int promptUser(const std::string& question, std::string& answer);
    // Asks until the answer is yes or no (any case): 0 and the flag, or promptUser's failure.
    int askYesNo(const std::string& question, bool& yes);
    // Whether the caller may run a root-only command: root, or any user when the management
    // server checks access rights; otherwise a report and false.
    bool isNonRootAllowed();
    // The caller's access right (e.g. "KV.Config.Read") on at least one configured storage
    // system, asked of the management server when "rbac-method" is "owm": 0 when granted (and
    // always for root); otherwise the last refusal's status with a report.
    int checkRbacAllFilers(const std::string& rbacOperation);

    // ----- assistants, host storage stack, transport and virtual guest -----------------------
    // Every failure below is also a report on the operation (the HBA endpoint and count
    // problems as warnings, which do not stop the collection of ports).

    // Asks the OS assistant whether the host is virtual; supported becomes true for a VMware
    // guest (the caller sets it false first): 0, or 6 when the OS cannot tell.
    int isVirtualEnvi(bool& isVirtual, bool& supported);
    // Keeps the process's guest virtualization client for that answer: 0 when one was loaded
    // and the host is a supported guest, else 1. This and the guest client's answers below ask
    // the client through its table (sbl/core/OperationGuest.h).
    int loadVirtualInstance(bool supported);
    // The process's guest virtualization client, or null.
    VirtualInterface* getVirtualInstance();
    // In a supported guest the client answers; otherwise the HBA assistant (not null).
    int getHbaType(HbaAssistant* hba, crbl_hba_type& type, unsigned short& portCount,
                   std::string& errorText);
    int getEndpointId(HbaAssistant* hba, int controller, std::string& endpointId,
                      std::string& errorText);
    // The assistant's (or the guest client's) controller numbers and port names; an answer
    // "not supported" makes the controllers 0 to twice the port count minus 1.
    int getControllers(HbaAssistant* hba, unsigned short portCount, std::list<int>& controllers,
                       StringList& portNames, std::string& errorText);
    // 28 (CRBL_ERROR_HBA_ERROR) with dropped set when the transport dropped sessions, else the
    // status of the assistant's answers.
    int checkDroppedSessions(HbaAssistant* hba, bool& dropped);
    // The transport the HBA assistants offer: "fcp", "iscsi", or the configured
    // default-transport (lower-cased) when they offer both. 0, or the failure's status.
    int getTransportType(std::string& transport);
    // The same lookup under the name the storage-layer classes use.
    int getHbaAssistant(std::string& transport) { return getTransportType(transport); }
    // The host's initiator ports by transport: node names in lower case, and world-wide port
    // names in lower case with ":" between pairs, sorted, each once. Both lists must be empty.
    int getHostPortLists(StringList& iscsiPorts, StringList& fcpPorts);
    // The ports of the transport in use (with both, the one default-transport names); ports
    // must be empty.
    int getHostPortList(StringList& ports);
    // The iSCSI ports followed by the FCP ports.
    int getAllHostPorts(StringList& ports);
    // Appends the multipath types the storage stack knows for the volume manager; 0.
    int getAllMpTypes(const std::string& vmType, StringList& mpTypes);
    // The multipath assistant for the volume manager, chosen by this command's type: 0, 6
    // (no multipath type, with a report) or 127 (no assistant of the chosen type).
    int getMpAssistant(const std::string& vmType, MpAssistant*& assistant);
    // The host's volume-manager assistant, the one of the storage stack's selected type: 0,
    // 9 (CRBL_ERROR_VOLUME_MGR_ERROR) with a report when none is registered at all, or
    // checkVmAssistant's 206006 when the selected type has none.
    int getVmAssistant(VmAssistant*& assistant);
    // 0 with an assistant; 206006 with a report without one.
    int checkVmAssistant(VmAssistant* assistant);
    int checkFsAssistant(FsAssistant* assistant);

    // ----- dataset lock records of asynchronous volume lock takes ---------------------------
    // Keyed by canonical volume name. Dataset restores run a thread per volume, so each call
    // holds the list's own lock.
    struct DatasetLockRecord {
        std::string volumeName;
        std::string lastContent;
        long long lastChangeTime = 0;  // seconds since the epoch the content was first seen
    };
    bool findDatasetLockRecord(const std::string& volumeName, DatasetLockRecord& record);
    // Adds the record, or replaces the one of the same volume.
    void setDatasetLockRecord(const DatasetLockRecord& record);
    void removeDatasetLockRecord(const std::string& volumeName);

    // Message number of the last report added by any operation of the process (traced only).
    static int32_t m_errMsgId;
    // The process's guest virtualization client (null when none) and whether the host is a
    // supported guest using FCP.
    static VirtualInterface* m_VIntf;
    static bool m_isVirtual;

  private:
    // The guest client's start and end around every command (initCommand, deinit); the client
    // is not told of its own end.
    static void startGuestCommand();
    static void endGuestCommand(const Operation* operation);

  protected:
    bool fileSpecFlags[FILE_SPEC_FLAG_COUNT] = {};
    std::string hcalHostInfo;
    std::string hcalErrorMessage;
    std::string hcalResultText;
    int32_t deferredStatus = 0;
    ErrorReportList deferredErrorReports;
    command_info* cmdInfo = nullptr;  // not owned
    uint8_t spaceReservation = 2;     // 0 off, 1 on, 2 not decided
    int32_t deviceType = 2;           // 0 dedicated, 1 shared, 2 not decided
    std::string stocFilePath;
    std::list<std::string> accessDeniedMessages;
    uint32_t transportsUsed = 0;
    bool nfsOnly = false;
    bool deferredActivation = false;
    std::list<std::string> deferredMountPoints;
    bool discoveryRequest = false;
    bool snapshotListRequest = false;
    bool snapshotCreateRequest = false;
    bool snapshotDisconnectRequest = false;
    bool migrateNfsVersion = false;
    int32_t cmdType = 0;
    uint32_t recoveryTxnId = 0;
    ErrorReportList errorReports;          // every severity but Warning, in the order added
    ErrorReportList warningReports;        // severity 4, in the order added
    std::list<SoftPointer*> ownedObjects;  // each owned object at most once
    std::string m_printedForAnswer;
    // The entries of ownedObjects by class and name: a listing owns an object per snapshot,
    // and each one made looks its namesakes up.
    std::unordered_map<std::string, std::list<SoftPointer*>::iterator> ownedIndex;
    Job* job = nullptr;  // not owned
    int uid = -1;
    int gid = -1;
    std::string userName;
    int semIds[LOCK_TYPE_COUNT] = {-1, -1, -1, -1, -1};
    bool locksHeld[LOCK_TYPE_COUNT] = {false, false, false, false, false};
    std::string virtualOsName;
    std::mutex datasetLockRecordsMutex;
    std::list<DatasetLockRecord> datasetLockRecords;
    std::list<FileSpecSet*> fileSpecSetList;  // not owned
};

#endif  // SBL_OPERATION_H
