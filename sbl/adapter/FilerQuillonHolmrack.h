// The storage API adapter of a cluster-mode storage system and its holmracks. Its operations
// reach the holmrack through the typed bindings (platform/qapi-cluster) over one connection
// that init opens; every call goes through call_qapi, which traces, re-sends while a volume
// move is in its cut-over, retries what the shared error translation marks for a retry and
// answers 0 or 218000 + sub-error.
//
// A cluster-mode operation: trace its start; build the family's interface over m_connection,
// the request (one setter per argument) and the response; status = call_qapi(api name, result,
// interface, member, &request, &response); on failure report with reportError (the status,
// severity 2, the operation's message number, the system name and result.reason, or
// "Testpoint error" when the reason is empty); on success read the getters; clear request and
// response and answer the status.
#ifndef SBL_ADAPTER_FILERQUILLONHOLMRACK_H
#define SBL_ADAPTER_FILERQUILLONHOLMRACK_H

#include <stdint.h>

#include <functional>
#include <memory>
#include <list>
#include <map>
#include <string>

#include "common/crbl_errors.h"
#include "platform/qapi-cluster/QapiInterface.h"
#include "sbl/adapter/FilerQuillon.h"

class FilerQuillonHolmrack : public FilerQuillon {
  public:
    FilerQuillonHolmrack(const char* objName, const char* className);
    ~FilerQuillonHolmrack() override;

    std::string getFilerName() override;

    // The raw identity query of a clustered system on an open handle: the holmrack name and
    // its uuid as the serial number. 0, the call's status, 218622 when name or uuid is
    // missing, 242954 when the holmrack has no aggregate while credentials are stored.
    static int system_get_infoX(qa_server_t* server, Operation* operation, std::string& systemName,
                                std::string& serialNumber);

    // ---- life cycle, calls, system information, phone-home (cbind) ----
    using FilerQuillon::init;  // the object-model init stays reachable
    // Opens the connection (kept by a second init) and reads the API and OS versions. 0, the
    // status of the failed version call (218019 for a refused login, with report 9013; else
    // report 9014), or 242001 for an API version below 1.3 (report 9011/9012). A version text
    // that does not read as numbers leaves the OS version at 0 and is not a failure.
    int init(Operation* operation, const std::string& filerName, const std::string& user,
             const std::string& password, qa_server_t* server) override;
    // Closes the connection (the object stays until destruction); always 242001.
    int deinit() override;
    int collectInfo() override;             // 0
    std::string getFlavourName() override;  // "FilerQuillonHolmrack"
    bool isCModeVolumeMoveError(const std::string& reason) override;

    int system_get_cadmosi_version(int32_t& major, int32_t& minor) override;  // no report
    int system_get_version(std::string& version) override;
    // Parses the text form; 217258 when it holds no release number.
    int system_get_version(int32_t& major, int32_t& minor, int32_t& patch) override;
    int system_get_info(Operation* operation, std::string& systemName,
                        std::string& serialNumber) override;
    // The holmrack's name and uuid; 629 when the answer has no holmrack record.
    int system_get_name_serialnum(std::string& systemName, std::string& serialNumber) override;

    QapiServerConnection* getConnection() const { return m_connection.get(); }

  protected:
    // One binding call with the retries and volume-move re-sends: 0 or 218000 + sub-error;
    // result holds the last attempt's result. A request or a response must be given.
    template <class If, class Req, class Resp>
    int call_qapi(const char* api, apiResult& result, If* handle,
                  apiResult (If::*call)(const Req&, Resp&), const Req* request, Resp* response) {
        const void* resp = response != nullptr ? static_cast<const void*>(response) : request;
        const void* qapi_request_ptr = call != nullptr ? &call : nullptr;
        if (!checkCall(handle, qapi_request_ptr, resp)) return kBadCall;
        Req emptyRequest;
        Resp spareResponse;
        const Req& req = request != nullptr ? *request : emptyRequest;
        Resp& out = response != nullptr ? *response : spareResponse;
        int status =
            runQapiCall(api, result, &req, response, [&]() { return (handle->*call)(req, out); });
        spareResponse.clear();
        return status;
    }
    template <class If, class Req>
    int call_qapi(const char* api, apiResult& result, If* handle, apiResult (If::*call)(const Req&),
                  const Req* request) {
        const void* qapi_request_ptr = call != nullptr ? &call : nullptr;
        if (!checkCall(handle, qapi_request_ptr, request)) return kBadCall;
        return runQapiCall(api, result, request, nullptr,
                           [&]() { return (handle->*call)(*request); });
    }
    template <class If, class Resp>
    int call_qapi(const char* api, apiResult& result, If* handle, apiResult (If::*call)(Resp&),
                  Resp* response) {
        const void* qapi_request_ptr = call != nullptr ? &call : nullptr;
        if (!checkCall(handle, qapi_request_ptr, response)) return kBadCall;
        return runQapiCall(api, result, nullptr, response,
                           [&]() { return (handle->*call)(*response); });
    }

    // A call made without interface, member, or both request and response.
    static constexpr int kBadCall =
        CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERQUILLONHOLMRACK, CRBL_ERROR_INVALID_ARGUMENTS);

    std::unique_ptr<QapiServerConnection> m_connection;  // null until init

  private:
    // The assertions of a call's arguments; false when one is missing.
    static bool checkCall(const void* handle, const void* qapi_request_ptr, const void* resp);
    int runQapiCall(const char* api, apiResult& result, const QapiFieldType* request,
                    const QapiFieldType* response, const std::function<apiResult()>& send);

  public:
    // ---- LUNs, igroups, portsets, network (clun) ----
    // Listings page through the holmrack's records, kListPageRecords at a time; a failure on a
    // later page leaves the records of the earlier pages in the caller's list.
    static constexpr int32_t kListPageRecords = 10000;

    int lun_create_by_size(const std::string& lunPath, uint64_t size, bool spaceReservation,
                           const std::string& osType) override;
    // Clones within the snapshot's own volume; paths of another form are refused (242260)
    // before any request.
    int lun_create_from_snapshot(const std::string& lunPath, const std::string& snapshotLunPath,
                                 bool spaceReservation, const std::string& osType) override;
    int lun_move(const std::string& newPath, const std::string& currentPath,
                 std::string& reason) override;
    int lun_clone_split(const std::string& lunPath) override;
    int lun_get_occupied_size(const std::string& lunPath, uint64_t& occupiedSize) override;
    int lun_clone_split_status(const std::string& lunPath, int32_t& blocksCompleted,
                               int32_t& blocksTotal) override;
    int lun_clone_split_stop(const std::string& lunPath) override;
    int lun_resize(const std::string& lunPath, uint64_t size, bool force,
                   uint64_t& actualSize) override;
    int lun_destroy(const std::string& lunPath, bool force) override;
    int lun_list_info(const std::string& path, bool exactPath,
                      std::list<QuillonLunInfo*>& lunInfoList) override;
    int lun_map(const char* lun_name, const char* igroup_name, int32_t& lunId) override;
    int lun_unmap(const char* lun_name, const char* igroup_name) override;
    int lun_map_list_info(const std::string& lunPath,
                          std::list<QuillonIgroupInfo*>& igroups) override;
    int lun_offline(const char* path) override;
    int lun_online(const char* path, ErrorReport*& errorReport) override;
    int lun_set_attrib(const std::string& lunPath, const std::string& attrib,
                       const std::string& value) override;
    int lun_unset_attrib(const std::string& lunPath, const std::string& attrib) override;
    int lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                       std::string& value) override;
    int lun_get_serial_number(const std::string& lunPath, std::string& serialNumber) override;
    int lun_restore_status(const std::string& lunPath, bool& running) override;
    int lun_stats_info(const std::string& lunPath, uint64_t& writeBlocks,
                       uint64_t& readBlocks) override;
    int lun_get_space_reservation_info(const std::string& lunPath, bool& enabled) override;
    int lun_set_space_reservation_info(const std::string& lunPath, bool enable) override;

    int get_iscsi_nodename(std::string& nodeName) override;
    int transportprotocol_service_status(const std::string& protocol, bool& available) override;
    int igroup_create(const char* igroupName, const char* igroupType, const char* osType) override;
    int igroup_bind_portset(const char* igroupName, const char* portsetName) override;
    int igroup_destroy(const char* igroupName) override;
    int igroup_add(const char* igroupName, const char* initiator, bool force) override;
    int igroup_list_info(std::list<QuillonIgroupInfo*>& igroups) override;
    int portset_list_info(const std::string& portsetName,
                          std::list<QuillonPortsetInfo*>& portsets) override;
    int net_interface_list(std::list<std::string>& addresses, int32_t osMajor, int32_t osMinor,
                           int32_t osPatch) override;
    int igroup_is_set_alua(const std::string& igroupName, bool& enabled) override;
    int igroup_set_alua(const char* igroupName, const char* attribute, const char* value,
                        bool force) override;
    int homecall_send(QuillonHcalMessage* message) override;
    std::string getCfStateName(int32_t code) override;  // "": no failover state table here

  private:
    // Records the report of arguments no request may be sent with and answers 242260; the
    // text names what was refused.
    int refuseArgument(const char* operation, int32_t messageNumber, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

  public:
    // ---- volumes, clones, qtrees, directories, snapshots, files, replication, NFS, CIFS,
    //      export policies (cvol) ----
    // Listings page through the holmrack's records, kPageRecords at a time, until a page
    // brings no next tag or no records; a failure on a later page leaves the records of the
    // earlier pages in the caller's list. Arguments no request may be sent with (empty names,
    // unknown kinds) are refused with 242260 before anything is sent.
    static constexpr int32_t kPageRecords = 10000;

    // volumes, clones, aggregates, options
    int volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                         QuillonJunctionMap& junctionMap) override;
    int free_volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                              QuillonJunctionMap& junctionMap) override;
    int volume_clone_create(const std::string& parentVolume, const std::string& parentSnapshot,
                            const std::string& cloneVolume, const std::string& junctionPath,
                            int32_t spaceReserve) override;
    int volume_clone_split(const std::string& cloneVolume) override;
    int volume_clone_splitestimate(const std::string& cloneVolume, uint64_t& bytes) override;
    int volume_clone_split_stop(const std::string& cloneVolume) override;
    int volume_clone_split_status(const std::string& cloneVolume, int32_t& percentDone,
                                  int32_t& inodesProcessed, int32_t& inodesTotal) override;
    int volume_container_aggr(const std::string& volume, std::string& aggregate) override;
    int aggr_space_info(const std::string& aggregate, uint64_t& available) override;
    // Unmounts the volume from the name space first; a failed unmount is never followed by
    // the offline.
    int volume_offline(const std::string& volume) override;
    int volume_online(const std::string& volume) override;
    int volume_destroy(const std::string& volume) override;
    int volume_get_root_name(std::string& rootVolume) override;
    int volume_options_list_info(const std::string& volume,
                                 std::map<std::string, std::string>& options) override;
    int vol_set_option(const std::string& volume, const std::string& optionName,
                       const std::string& optionValue) override;

    // directories and qtrees
    int file_list_directory(const std::string& path, std::list<QuillonFileInfo>& files) override;
    int checkIfOnlyJunctionsExists(const std::string& path, bool& onlyJunctions) override;
    int get_qtree_list(const std::string& volume, std::list<std::string>& qtrees,
                       std::list<QuillonQtreeStatus>& qtreeStatus, bool withStatus) override;
    int file_create_qtree(const std::string& qtree, const std::string& volume) override;
    int find_in_qtree(const std::string& path, bool& found) override;  // 0, nothing asked
    // 1: the listing is one paged call here.
    int file_list_directory_iter_start(const std::string& path, int32_t& records,
                                       std::string& tag) override;
    int file_list_directory_iter_next(int32_t maximum, const std::string& tag,
                                      std::list<QuillonFileInfo>& files, int32_t& count) override;
    int file_list_directory_iter_end(const std::string& tag) override;

    // snapshots, files, consistency groups
    int snapshot_list_info(std::list<QuillonSnapshotInfo>& snapshots, bool terse,
                           const std::string& volume) override;
    int snapshot_create(const std::string& snapshot, const std::string& volume) override;
    int snapshot_delete(const std::string& snapshot, const std::string& volume) override;
    int snapshot_rename(const std::string& currentName, const std::string& newName,
                        const std::string& volume) override;
    int snapshot_restore_volume(const std::string& snapshot, const std::string& volume) override;
    int check_exist_snapshot_restore_volume(bool& exists) override;  // 0, flag kept
    int snapshot_restore_file(const std::string& path, const std::string& restorePath,
                              const std::string& snapshot) override;
    int file_get_file_info(const std::string& path, QuillonFileInfo& info) override;       // 1
    int file_read_symlink(const std::string& path, std::string& target) override;          // 1
    int file_create_symlink(const std::string& path, const std::string& target) override;  // 1
    bool get_pending_pelt_requests(uint32_t& limit, uint32_t& inProgress) override;
    int snapshot_partial_restore_file(uint64_t byteCount, const std::string& path,
                                      const std::string& snapshot, uint64_t startByte) override;
    int snapshot_partial_restore_file_list_info(uint64_t& maxByteCount) override;
    int ascii_file_read(const std::string& path, int32_t length, int32_t offset,
                        int32_t& contentLength, char*& contents) override;
    int ascii_file_write(const std::string& path, const std::string& text, bool append) override;
    // check false: the call is made all the same and its status answered, without a report.
    int file_delete(const std::string& path, bool check) override;
    int file_create_directory(const std::string& path, const std::string& permissions) override;
    int file_delete_dir(const std::string& path, bool check) override;
    bool isCgSupported() override;  // true
    int strafs_sync(const std::list<std::string>& volumes) override;
    int cg_start(const std::string& snapshot, const std::string& timeout,
                 const std::list<std::string>& volumes, int32_t& cgId) override;
    int cg_commit(int32_t cgId) override;

    // replication
    int echoline_get_status(const std::string& location,
                            std::list<EcholineStatusInfo>& relationships, bool byLocation) override;
    int echoline_volume_status(const std::string& volume, bool& isDestination, bool& isSource,
                               bool& transferBroken, bool& transferInProgress) override;
    // No backup relationship status here: the primary side answers 1, the secondary 0.
    int holdfast_primary_get_status(const std::string& path,
                                    std::list<HoldfastStatusInfo>& relationships,
                                    std::string& reason) override;
    int holdfast_secondary_get_status(const std::string& path,
                                      std::list<HoldfastStatusInfo>& relationships,
                                      std::string& reason) override;

    // NFS and CIFS
    int nfs_status(bool& enabled, bool& drained) override;
    int nfs_export_check_permission(const std::string& ip, const std::string& pathName,
                                    int32_t permission, bool& permitted) override;
    int nfs_exportfs_list_rules(const std::string& path,
                                std::list<QuillonExportRule>& rules) override;
    int nfs_exportfs_add_rules(const std::string& pathName,
                               const std::list<std::string>& readWriteHosts,
                               const std::list<std::string>& rootHosts) override;
    int nfs_exportfs_modify_rules(const std::string& pathName,
                                  const std::list<std::string>& readWriteHosts,
                                  const std::list<std::string>& rootHosts,
                                  const QuillonExportRule& currentRule) override;
    int nfs_exportfs_delete_rules(const std::string& pathName) override;
    int get_nfs_options(std::map<int32_t, bool>& nfsVersions) override;
    int getActualExportPath(const std::string& exportPath, std::string& actualPath) override;
    int cifs_status(std::string& status) override;  // "STARTED" or "STOPPED"
    int cifs_share_list(const std::string& mountPoint, std::list<std::string>& shares) override;
    // 1: cifs_share_list pages by itself here.
    int cifs_share_list_iter_start(int32_t& records, std::string& tag) override;
    int cifs_share_list_iter_next(const std::string& mountPoint, int32_t maximum, std::string tag,
                                  std::list<std::string>& shares) override;
    int cifs_share_list_iter_end(const std::string& tag) override;

    // export policies
    int export_rule_get_iter(std::list<QuillonExportPolicyRule>& rules,
                             const std::string& policyName) override;
    int export_rule_create(QuillonExportPolicyRule rule) override;
    int export_rule_destroy(const std::string& policyName, int32_t ruleIndex) override;

  private:
    // The trace of an argument refused by an operation that reports nothing; answers 242260.
    int refuseQuietly(const char* operation, const char* why);
    // The two removals (a file, a directory), which differ only in their call and message.
    int removePath(bool directory, const std::string& path, bool check);

  public:
};

#endif  // SBL_ADAPTER_FILERQUILLONHOLMRACK_H
