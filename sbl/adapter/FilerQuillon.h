// The storage API adapter of one storage system: one virtual operation per storage API call the
// storage layer needs. No other object builds a request itself; each reaches its storage system
// through these operations (mostly by way of its Filer). The flavours implement them:
// FilerQuillonClassic (classic mode, element trees of the client library), FilerQuillonHolmrack
// (cluster mode) and FilerQuillonCServer (phone-home through a cluster admin server). An
// operation a flavour leaves alone answers this class's body, as a rule 1
// (CRBL_ERROR_NOT_SUPPORTED) without contacting the storage system.
//
// Status convention: 0 success; 218000 + sub-error for a failed storage API call (the call path
// below); 241000/242000 + sub-error for what the classic/cluster flavour finds itself. A failed
// operation has as a rule recorded one error report on the adapter's current operation.
//
// This class also holds the class-wide call path of classic mode (callQuillon, the error
// translation, the waits), the client library's start-up, the opening of a server handle and
// the raw system query that works before a flavour exists.
#ifndef SBL_ADAPTER_FILERQUILLON_H
#define SBL_ADAPTER_FILERQUILLON_H

#include <stdint.h>

#include <functional>
#include <list>
#include <map>
#include <string>

#include "platform/qapi/qapi.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/core/SblCommon.h"

class ErrorReport;
class Operation;

class FilerQuillon : public SblCommon {
  public:
    // Names of the class-wide call path's test points.
    static constexpr const char* kTestpointComponent = "FilerQuillon";

    FilerQuillon(const char* objName, const char* className);
    ~FilerQuillon() override;

    // ---- object model ----
    std::string dump() override;  // empty
    std::string getContext() override;
    // A copy of the system name field.
    virtual std::string getFilerName() = 0;
    int init() override;         // 0
    int deinit() override;       // 1
    int collectInfo() override;  // 0

    // ---- system information ----
    virtual int system_get_cadmosi_version(int32_t& major, int32_t& minor);
    virtual int system_get_version(std::string& version);
    virtual int system_get_version(int32_t& major, int32_t& minor, int32_t& patch);
    virtual int system_get_info(Operation* operation, std::string& systemName,
                                std::string& serialNumber);
    virtual int system_get_name_serialnum(std::string& systemName, std::string& serialNumber);
    virtual int get_iscsi_nodename(std::string& nodeName);

    // ---- volumes, clones, aggregates, directories ----
    virtual int volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                                 QuillonJunctionMap& junctionMap);
    // spaceReserve: 0 "volume", 1 "file", 2 "none".
    virtual int volume_clone_create(const std::string& parentVolume,
                                    const std::string& parentSnapshot,
                                    const std::string& cloneVolume, const std::string& junctionPath,
                                    int32_t spaceReserve);
    virtual int volume_clone_split(const std::string& cloneVolume);
    virtual int volume_clone_splitestimate(const std::string& cloneVolume, uint64_t& bytes);
    virtual int volume_clone_split_stop(const std::string& cloneVolume);
    virtual int lun_clone_split_stop(const std::string& lunPath);
    virtual int volume_container_aggr(const std::string& volume, std::string& aggregate);
    virtual int aggr_space_info(const std::string& aggregate, uint64_t& available);
    virtual int volume_clone_split_status(const std::string& cloneVolume, int32_t& percentDone,
                                          int32_t& inodesProcessed, int32_t& inodesTotal);
    virtual int volume_offline(const std::string& volume);
    virtual int volume_online(const std::string& volume);
    virtual int volume_destroy(const std::string& volume);
    virtual int file_list_directory(const std::string& path, std::list<QuillonFileInfo>& files);
    virtual int checkIfOnlyJunctionsExists(const std::string& path, bool& onlyJunctions);

    // ---- NFS and CIFS ----
    virtual int nfs_status(bool& enabled, bool& drained);
    virtual int cifs_status(std::string& status);
    // permission: CRBL_NFS_RO, CRBL_NFS_RW or CRBL_NFS_ROOT.
    virtual int nfs_export_check_permission(const std::string& ip, const std::string& pathName,
                                            int32_t permission, bool& permitted);
    virtual int nfs_exportfs_list_rules(const std::string& path,
                                        std::list<QuillonExportRule>& rules);
    virtual int nfs_exportfs_add_rules(const std::string& pathName,
                                       const std::list<std::string>& readWriteHosts,
                                       const std::list<std::string>& rootHosts);
    virtual int nfs_exportfs_delete_rules(const std::string& pathName);
    virtual int nfs_exportfs_modify_rules(const std::string& pathName,
                                          const std::list<std::string>& readWriteHosts,
                                          const std::list<std::string>& rootHosts,
                                          const QuillonExportRule& currentRule);

    // ---- LUNs (1) ----
    virtual int lun_create_by_size(const std::string& lunPath, uint64_t size, bool spaceReservation,
                                   const std::string& osType);
    virtual int cifs_share_list(const std::string& mountPoint, std::list<std::string>& shares);
    virtual int lun_create_from_snapshot(const std::string& lunPath,
                                         const std::string& snapshotLunPath, bool spaceReservation,
                                         const std::string& osType);
    virtual int lun_move(const std::string& newPath, const std::string& currentPath,
                         std::string& reason);
    virtual int lun_clone_split(const std::string& lunPath);
    virtual int lun_get_occupied_size(const std::string& lunPath, uint64_t& occupiedSize);
    virtual int lun_clone_split_status(const std::string& lunPath, int32_t& blocksCompleted,
                                       int32_t& blocksTotal);
    virtual int lun_resize(const std::string& lunPath, uint64_t size, bool force,
                           uint64_t& actualSize);
    virtual int lun_destroy(const std::string& lunPath, bool force);

    // ---- igroups, portsets, network ----
    virtual int transportprotocol_service_status(const std::string& protocol, bool& available);
    virtual int igroup_create(const char* igroupName, const char* igroupType, const char* osType);
    virtual int igroup_bind_portset(const char* igroupName, const char* portsetName);
    virtual int igroup_destroy(const char* igroupName);
    virtual int igroup_add(const char* igroupName, const char* initiator, bool force);
    virtual int igroup_list_info(std::list<QuillonIgroupInfo*>& igroups);
    // An empty name lists every portset. Base: 0, nothing listed.
    virtual int portset_list_info(const std::string& portsetName,
                                  std::list<QuillonPortsetInfo*>& portsets);
    virtual int net_interface_list(std::list<std::string>& addresses, int32_t osMajor,
                                   int32_t osMinor, int32_t osPatch);
    virtual int enclave_list_info(std::list<std::string>& addresses);

    // ---- export policies (cluster mode) ----
    virtual int export_rule_create(QuillonExportPolicyRule rule);
    virtual int export_rule_destroy(const std::string& policyName, int32_t ruleIndex);
    // An empty policy name means every policy.
    virtual int export_rule_get_iter(std::list<QuillonExportPolicyRule>& rules,
                                     const std::string& policyName);

    // ---- volume list, LUNs (2) ----
    virtual int free_volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                                      QuillonJunctionMap& junctionMap);
    // exactPath false: path is a volume name; true: one LUN path.
    virtual int lun_list_info(const std::string& path, bool exactPath,
                              std::list<QuillonLunInfo*>& lunInfoList);
    virtual int lun_map(const char* lun_name, const char* igroup_name, int32_t& lunId);
    virtual int lun_unmap(const char* lun_name, const char* igroup_name);
    // igroups must be empty.
    virtual int lun_map_list_info(const std::string& lunPath,
                                  std::list<QuillonIgroupInfo*>& igroups);
    virtual int lun_offline(const char* path);
    // On failure errorReport holds a report the caller owns (nothing is recorded).
    virtual int lun_online(const char* path, ErrorReport*& errorReport);
    virtual int lun_set_attrib(const std::string& lunPath, const std::string& attrib,
                               const std::string& value);
    virtual int lun_unset_attrib(const std::string& lunPath, const std::string& attrib);
    virtual int lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                               std::string& value);
    virtual int lun_get_serial_number(const std::string& lunPath, std::string& serialNumber);
    virtual int lun_restore_status(const std::string& lunPath, bool& running);
    // data: a new text the caller frees with free().
    virtual int lun_read_raw(const char* lun_name, int32_t offset, int32_t length, char*& data);
    virtual int lun_write_raw(const char* lun_name, int32_t offset, int32_t length,
                              const char* data);

    // ---- snapshots and files ----
    virtual int snapshot_list_info(std::list<QuillonSnapshotInfo>& snapshots, bool terse,
                                   const std::string& volume);
    virtual int snapshot_create(const std::string& snapshot, const std::string& volume);
    virtual int snapshot_delete(const std::string& snapshot, const std::string& volume);
    virtual int snapshot_rename(const std::string& currentName, const std::string& newName,
                                const std::string& volume);
    virtual int snapshot_restore_volume(const std::string& snapshot, const std::string& volume);
    // exists is preset to true by the caller.
    virtual int check_exist_snapshot_restore_volume(bool& exists);
    // An empty restorePath restores the file in place.
    virtual int snapshot_restore_file(const std::string& path, const std::string& restorePath,
                                      const std::string& snapshot);
    virtual int file_get_file_info(const std::string& path, QuillonFileInfo& info);
    virtual int file_read_symlink(const std::string& path, std::string& target);
    virtual int file_create_symlink(const std::string& path, const std::string& target);
    // A truth value: true on success.
    virtual bool get_pending_pelt_requests(uint32_t& limit, uint32_t& inProgress);
    virtual int snapshot_partial_restore_file(uint64_t byteCount, const std::string& path,
                                              const std::string& snapshot, uint64_t startByte);
    virtual int snapshot_partial_restore_file_list_info(uint64_t& maxByteCount);
    virtual int homecall_send(QuillonHcalMessage* message);
    // contents: a new NUL-terminated buffer the caller frees with free(), or null.
    virtual int ascii_file_read(const std::string& path, int32_t length, int32_t offset,
                                int32_t& contentLength, char*& contents);
    virtual int ascii_file_write(const std::string& path, const std::string& text, bool append);
    virtual int file_delete(const std::string& path, bool check);
    virtual int file_create_directory(const std::string& path, const std::string& permissions);
    virtual int file_delete_dir(const std::string& path, bool check);

    // ---- failover, replication, qtrees ----
    virtual int cf_get_partner(std::string& partner);
    virtual int echoline_get_status(const std::string& location,
                                    std::list<EcholineStatusInfo>& relationships, bool byLocation);
    // On failure reason holds the storage system's reason text.
    virtual int holdfast_primary_get_status(const std::string& path,
                                            std::list<HoldfastStatusInfo>& relationships,
                                            std::string& reason);
    virtual int holdfast_secondary_get_status(const std::string& path,
                                              std::list<HoldfastStatusInfo>& relationships,
                                              std::string& reason);
    virtual int get_qtree_list(const std::string& volume, std::list<std::string>& qtrees,
                               std::list<QuillonQtreeStatus>& qtreeStatus, bool withStatus);
    virtual int get_cf_status(QuillonCfStatus& status);
    // Writes the entries 2, 3 and 4 only.
    virtual int get_nfs_options(std::map<int32_t, bool>& nfsVersions);
    virtual int getActualExportPath(const std::string& exportPath, std::string& actualPath);
    virtual int lun_stats_info(const std::string& lunPath, uint64_t& writeBlocks,
                               uint64_t& readBlocks);
    virtual int getLunStats(const std::string& lunPath, uint64_t& writeBlocks,
                            uint64_t& readBlocks);
    virtual int echoline_volume_status(const std::string& volume, bool& isDestination,
                                       bool& isSource, bool& transferBroken,
                                       bool& transferInProgress);
    virtual int volume_get_root_name(std::string& rootVolume);

    // ---- consistency groups ----
    // A truth value: true when the storage system takes consistency groups.
    virtual bool isCgSupported();
    virtual int strafs_sync(const std::list<std::string>& volumes);
    // timeout: "urgent", "medium" or "relaxed".
    virtual int cg_start(const std::string& snapshot, const std::string& timeout,
                         const std::list<std::string>& volumes, int32_t& cgId);
    virtual int cg_commit(int32_t cgId);

    // ---- more LUN and volume operations ----
    virtual int lun_get_space_reservation_info(const std::string& lunPath, bool& enabled);
    virtual int lun_set_space_reservation_info(const std::string& lunPath, bool enable);
    virtual int vol_set_option(const std::string& volume, const std::string& optionName,
                               const std::string& optionValue);
    virtual std::string getCfStateName(int32_t code);         // base: "NOT IMPLEMENTED"
    virtual int32_t getCfStateCode(const std::string& name);  // base: 0
    virtual int find_in_qtree(const std::string& path, bool& found);
    virtual int volume_options_list_info(const std::string& volume,
                                         std::map<std::string, std::string>& options);
    virtual int igroup_is_set_alua(const std::string& igroupName, bool& enabled);
    virtual int igroup_set_alua(const char* igroupName, const char* attribute, const char* value,
                                bool force);
    // The cf mode of the FCP service ("single_image" ...).
    virtual int get_cfmode(std::string& cfmode);
    // Whether storage failover is enabled.
    virtual int get_cfstatus(bool& enabled);

    // ---- life cycle: connect and check the system ----
    // server: the handle the caller opened, or null to open one. The adapter never closes it.
    virtual int init(Operation* operation, const std::string& filerName, const std::string& user,
                     const std::string& password, qa_server_t* server);

    // ---- batch listings ----
    virtual int file_list_directory_iter_start(const std::string& path, int32_t& records,
                                               std::string& tag);
    virtual int file_list_directory_iter_next(int32_t maximum, const std::string& tag,
                                              std::list<QuillonFileInfo>& files, int32_t& count);
    virtual int file_list_directory_iter_end(const std::string& tag);
    virtual int cifs_share_list_iter_start(int32_t& records, std::string& tag);
    virtual int cifs_share_list_iter_next(const std::string& mountPoint, int32_t maximum,
                                          std::string tag, std::list<std::string>& shares);
    virtual int cifs_share_list_iter_end(const std::string& tag);

    virtual std::string getFlavourName();  // base: "NOT IMPLEMENTED"
    // Whether a reason text means that a volume move is in progress (cluster mode).
    virtual bool isCModeVolumeMoveError(const std::string& reason);
    virtual int file_create_qtree(const std::string& qtree, const std::string& volume);

    // ======== non-virtual members ========

    // Client library start-up, once per process: 0, or 218620 with report 1105.
    static int startup(Operation* operation);
    static int shutdown();

    // Opens a server handle to the storage system's management interface, logs in and makes
    // the test call. On a failed test call the handle stays in server (the caller closes it).
    static int connect(Operation* operation, const std::string& filerName, const std::string& user,
                       const std::string& password, qa_server_t*& server);
    static int closeServer(qa_server_t* server);
    // Whether the system behind an open handle runs in cluster mode (false when it cannot
    // tell): known from an earlier answer for the host, else asked with "system-get-version".
    // filerName only names the system in reports and traces.
    static bool isClusterMode(qa_server_t* server, Operation* operation,
                              const std::string& filerName);
    // System name and serial number through the raw query of the system's mode (usable
    // before a flavour exists); filerName only names the system in traces.
    static int system_get_info(qa_server_t* server, Operation* operation,
                               const std::string& filerName, std::string& systemName,
                               std::string& serialNumber);

    // The call path of every classic request: response holds what the caller's send answered
    // and, after the call, the last response (freed by the caller); request is null for a call
    // sent by its API name alone. Answers 0, or 218000 + sub-error.
    static int callQuillon(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                           Operation* operation, const char* apiName, const std::string& filerName);
    // The same with the adapter's current operation and system name.
    int callQuillon(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                    const char* apiName);
    // Whether a storage API call only reads (a listing, a get, a status, a listing's
    // iteration): it changes nothing another call could see.
    static bool isReadOnlyCall(const char* apiName);
    // The calls this process sent so far that may change something on a storage system;
    // countCall counts one being sent (every call's path does).
    static unsigned long changesSent();
    static void countCall(const char* apiName);
    // Listings kept by the adapters are not handed out again: a caller that waits for the
    // storage system to show a change asks afresh each time.
    static void dropKeptListings();
    // An answer the current operation kept under key, when this process sent no change since
    // it was kept at the count changes (changesSent() before the question); keepAnswer keeps
    // one so. Without a current operation nothing is kept.
    bool keptAnswer(const std::string& key, unsigned long changes, std::string& answer);
    void keepAnswer(const std::string& key, unsigned long changes, const std::string& answer);
    // Storage API error number to sub-error (the caller adds 218000), with the retry flags.
    static int translateQuillonError(Operation* operation, long errorNumber, bool& retry,
                                     bool& longSleep);
    // The waits for an enclave migration and a volume move's cut-over: 0 when the re-sent
    // call passed, else the storage API's error number (callQuillon translates it).
    static long waitShiftway(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                             Operation* operation, const char* apiName,
                             const std::string& filerName);
    static long waitVolumeMove(qa_server_t* server, qa_elem_t* request, qa_elem_t*& response,
                               Operation* operation, const char* apiName,
                               const std::string& filerName);
    // The reason text of a failed response, "Testpoint error" when it has none.
    static const char* failureReason(qa_elem_t* response);

    // API version above 1.3.
    bool isTwinvolSupported();
    // Hex text to a new buffer (free()): the bytes and at least 16 NULs; 0 or 218002.
    int hex_to_str(const char* hex_str, char** str);
    // Text to new lowercase hex text (free()); 0 or 218002.
    int str_to_hex(const char* str, char** hex_str);
    static int freeLunInfoList(std::list<QuillonLunInfo*>& lunInfoList);
    static int freeSnapshotInfoList(std::list<QuillonSnapshotInfo>& snapshots);
    static int freeExportRuleList(std::list<QuillonExportRule>& rules);
    static int freeIgroupInfoList(std::list<QuillonIgroupInfo*>& igroups);

    // Records one report on the current operation (nothing without one); always 0. Texts
    // longer than 8191 characters are cut.
    int reportError(int32_t code, int32_t severity, int32_t messageNumber, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    qa_server_t* getServerHandle() const { return m_server; }
    Operation* getCurrentOperation() const { return m_operation; }
    // The operation that now holds the storage-system object receives the reports.
    void setCurrentOperation(Operation* operation) { m_operation = operation; }
    int32_t getApiMajorVersion() const { return m_apiMajor; }
    int32_t getApiMinorVersion() const { return m_apiMinor; }
    int32_t getOsMajorVersion() const { return m_osMajor; }
    int32_t getOsMinorVersion() const { return m_osMinor; }
    int32_t getOsPatchVersion() const { return m_osPatch; }
    const std::string& getTracePrefix() const { return m_tracePrefix; }

  protected:
    // ======== what both flavours do alike around their own requests ========
    // Each flavour passes its own trace module and texts, and the one step that differs (the
    // request it builds and sends) as a function.

    // ---- init ----
    // The texts and message numbers a flavour's init reports and traces with.
    struct InitTexts {
        int traceModule;
        const char* loginTrace;        // "...::init: %s login error - authorization failed\n"
        const char* contactTrace;      // "...::init: Unable to contact filer: %s\n"
        int32_t loginMessage;          // "Filer: %s login error - authorization failed.\n"
        int32_t contactMessage;        // "Unable to contact storage system: %s\n"
        int32_t unsupportedMessage;    // the release is older than kMinRelease
        int32_t tenantryMessage;       // the same for a Tenantry release
        const char* unsupportedTrace;  // the level-2 trace of an unsupported API version
        int unsupportedStatus;         // what init answers then
    };
    // The fields init sets first: current operation, system name, its management interface
    // and the trace prefix; the OS numbers go back to 0.
    void beginInit(Operation* operation, const std::string& filerName, const std::string& user);
    // While it lives, the version questions of init are answered from what the command learnt
    // of a user and password that logged on to the interface already.
    class SetUpFromIdentity {
      public:
        SetUpFromIdentity(FilerQuillon& adapter, const std::string& user,
                          const std::string& password);
        ~SetUpFromIdentity();
        SetUpFromIdentity(const SetUpFromIdentity&) = delete;
        SetUpFromIdentity& operator=(const SetUpFromIdentity&) = delete;

      private:
        FilerQuillon& m_adapter;
    };
    // The report of an API version that could not be read (a login refused, or no contact);
    // answers status.
    int reportApiVersionFailure(int status, const InitTexts& texts);
    // API versions 1.0 to 1.2, older than any the adapters speak.
    bool apiVersionBelowMinimum() const;
    // The report of an API version too old for the adapter, naming the release to upgrade to;
    // answers texts.unsupportedStatus.
    int refuseApiVersion(Operation* operation, const InitTexts& texts);
    // Reads the OS version numbers into the fields. A system whose numbers cannot be read is
    // still usable: the failed query's reports are dropped and the numbers stay 0. Answers the
    // query's status.
    int readOsVersion();

    // ---- the release numbers of the version text ----
    struct ReleaseTexts {
        int traceModule;
        const char* inside;   // "Inside ...::system_get_version\n"
        const char* regular;  // "...: Regular Cadmos Version major number: %d, ..." (3 numbers)
        const char* longer;   // "...: Cadmos Version read %zu characters after Release: ..."
    };
    // The numbers after "Release" in the version text the system gives (text), traced in the
    // flavour's words; found false when there are none (the numbers are then left alone).
    // Without the version text there are no numbers to read: the query's failure (and its
    // report) is answered, so that nobody keeps 0.0.0 as the system's version.
    int askReleaseNumbers(std::string& text, int32_t& major, int32_t& minor, int32_t& patch,
                          const ReleaseTexts& texts, bool& found);

    // ---- system information ----
    // system_get_info of a flavour: the raw query on the server handle, traced with the
    // flavour's trace (trace prefix, API name) and reported with its message number.
    int reportedSystemInfo(Operation* operation, std::string& systemName, std::string& serialNumber,
                           int traceModule, const char* trace, int32_t messageNumber);
    // free_volume_list_info of a flavour: both lists emptied; 0.
    static int clearVolumeList(std::list<QuillonVolumeInfo>& volumes,
                               QuillonJunctionMap& junctionMap);

    // ---- file contents ----
    struct FileTexts {
        int traceModule;
        const char* failed;           // level-3 trace of a refusal or failure: status, reason
        int badArgument;              // the flavour's status for arguments never sent
        int noMemory;                 // the flavour's status for a buffer it cannot get
        const char* kept = nullptr;   // ascii_file_read: trace of a piece kept (system, path)
        const char* empty = nullptr;  // ascii_file_write: trace of a text with nothing to send
    };
    // The one request of a read: answers its status, with the reason of a failure, or 0 with
    // the contents as hexadecimal text and whether the read is at the end of the file.
    using FileFetch = std::function<int(std::string& hex, bool& atEnd, std::string& reason)>;
    // What ascii_file_read handed over.
    enum class FileRead {
        failed,  // refused or failed: no contents
        kept,    // from what this operation kept
        end,     // at the end of the file: no contents
        read,    // the contents read
    };
    // ascii_file_read around the flavour's request: contents none and length 0 first; the
    // arguments checked before anything is sent (only traced); a piece of a file in a
    // snapshot read once while this process sends no change; the hexadecimal text decoded.
    // status: what ascii_file_read answers.
    FileRead readFilePiece(const FileTexts& texts, const std::string& path, int32_t length,
                           int32_t offset, int32_t& contentLength, char*& contents,
                           const FileFetch& fetch, int& status);
    // The one request of a write with the text as hexadecimal text: its status, with the
    // reason of a failure.
    using FileSend = std::function<int(const char* hex, std::string& reason)>;
    // ascii_file_write around the flavour's request: an empty text sends nothing and answers
    // 0; an empty path is refused (only traced); failures are traced, not reported.
    int writeFilePiece(const FileTexts& texts, const std::string& path, const std::string& text,
                       const FileSend& send);

    // ---- volume clones ----
    struct CloneTexts {
        int traceModule;
        const char* busyReason;  // the reason text of a parent busy with another operation
        const char* retryTrace;  // "...clone retry for simultaneous operations: sleep for %d..."
        int32_t messageNumber;   // the report of the last failure
        const char* format;      // its text: clone volume, system, reason
    };
    // The one clone request: its status, with the reason of a failure.
    using CloneSend = std::function<int(std::string& reason)>;
    // Sends the clone request; while its parent is busy with another operation, again as often
    // as "volume-clone-retry" says, "volume-clone-retry-sleep" seconds apart (both read at the
    // first such failure). The last failure is reported.
    int sendCloneWhileBusy(const CloneTexts& texts, const std::string& cloneVolume,
                           const CloneSend& send);

    qa_server_t* m_server = nullptr;  // not owned: whoever opened it closes it
    int32_t m_apiMajor = 0;
    int32_t m_apiMinor = 0;
    int32_t m_osMajor = 0;
    int32_t m_osMinor = 0;
    int32_t m_osPatch = 0;
    std::string m_filerName;      // the system name given to init
    std::string m_mgmtInterface;  // the interface its calls go to (what FilerIdentity keeps)
    // While init runs for a user and password that logged on to the interface already: its
    // API version and release questions are answered from what the command learnt.
    bool m_setUpFromIdentity = false;
    std::string m_tracePrefix;  // "qapi " mgmt-interface " " user " \"\"" (never the password)
    Operation* m_operation = nullptr;  // current operation, not owned; may be null
};

#endif  // SBL_ADAPTER_FILERQUILLON_H
