// The storage API adapter of a storage system in classic mode: every request is an element tree
// of the client library, sent on the server handle the storage-system object opened and checked
// by FilerQuillon::callQuillon. This part holds the life cycle (init with its version checks)
// and the system-information operations; the operation families are added beside it.
//
// How a classic operation is written (every family follows it unless its own rules differ):
//   1. trace the operation, getTracePrefix(), the API name and the arguments at level 5;
//   2. build the request with qa_elem_new and the qa_child_add_* adders (or none: a call
//      without arguments is sent by its name alone);
//   3. status = invoke("operation_name", "api-name", request, response);
//   4. on failure: reportError(status, CRBL_ADMINERROR_LEVEL, <message number>, "<text>",
//      ..., failureReason(response));
//   5. on success read the result elements of response;
//   6. qa_elem_free(response) and qa_elem_free(request) on every path; answer the status.
#ifndef SBL_ADAPTER_FILERQUILLONCLASSIC_H
#define SBL_ADAPTER_FILERQUILLONCLASSIC_H

#include <string>

#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/FilerQuillonClassicCall.h"
#include "log/trace.h"

class FilerQuillonClassic : public FilerQuillon {
  public:
    FilerQuillonClassic(const char* objName, const char* className);
    ~FilerQuillonClassic() override;

    std::string getFilerName() override;
    using FilerQuillon::init;
    int init(Operation* operation, const std::string& filerName, const std::string& user,
             const std::string& password, qa_server_t* server) override;
    int deinit() override;  // 218001
    std::string getFlavourName() override;

    int system_get_cadmosi_version(int32_t& major, int32_t& minor) override;
    int system_get_version(std::string& version) override;
    // Always 0; the numbers keep their values when the version text cannot be read.
    int system_get_version(int32_t& major, int32_t& minor, int32_t& patch) override;
    int system_get_info(Operation* operation, std::string& systemName,
                        std::string& serialNumber) override;
    int system_get_name_serialnum(std::string& systemName, std::string& serialNumber) override;

    // The raw identity query of a classic system on an open handle: 0, the call's status, or
    // 241622 when the answer lacks the name or the serial number.
    static int system_get_infoX(qa_server_t* server, Operation* operation, std::string& systemName,
                                std::string& serialNumber);

    // ----- LUN operations; LUN mapping, attributes, statistics and raw access -----
    // An empty LUN path, igroup name, attribute name or LUN type is refused before anything is
    // sent: 241260 with a report in the operation's own words (the space-reservation calls
    // only trace, lun_online hands its report back, the raw calls answer 260).
    int lun_clone_split_stop(const std::string& lunPath) override;
    int lun_create_by_size(const std::string& lunPath, uint64_t size, bool spaceReservation,
                           const std::string& osType) override;
    int lun_create_from_snapshot(const std::string& lunPath, const std::string& snapshotLunPath,
                                 bool spaceReservation, const std::string& osType) override;
    int lun_move(const std::string& newPath, const std::string& currentPath,
                 std::string& reason) override;
    int lun_clone_split(const std::string& lunPath) override;
    int lun_get_occupied_size(const std::string& lunPath, uint64_t& occupiedSize) override;
    // A status entry naming another LUN leaves both counters 0 and answers 0 (report 2078).
    int lun_clone_split_status(const std::string& lunPath, int32_t& blocksCompleted,
                               int32_t& blocksTotal) override;
    int lun_resize(const std::string& lunPath, uint64_t size, bool force,
                   uint64_t& actualSize) override;
    int lun_destroy(const std::string& lunPath, bool force) override;
    // Every LUN of the system (exactPath false) or the one LUN path; waits while volumes come
    // online (12 past the limit) or are busy (955 past the limit).
    int lun_list_info(const std::string& path, bool exactPath,
                      std::list<QuillonLunInfo*>& lunInfoList) override;
    int lun_offline(const char* path) override;
    int lun_online(const char* path, ErrorReport*& errorReport) override;
    // An answer without "is-running" means the restore still runs.
    int lun_restore_status(const std::string& lunPath, bool& running) override;

    int lun_map(const char* lun_name, const char* igroup_name, int32_t& lunId) override;
    int lun_unmap(const char* lun_name, const char* igroup_name) override;
    int lun_map_list_info(const std::string& lunPath,
                          std::list<QuillonIgroupInfo*>& igroups) override;
    int lun_set_attrib(const std::string& lunPath, const std::string& attrib,
                       const std::string& value) override;
    int lun_unset_attrib(const std::string& lunPath, const std::string& attrib) override;
    int lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                       std::string& value) override;
    int lun_get_serial_number(const std::string& lunPath, std::string& serialNumber) override;
    // The raw data travels in the storage system's encoding, passed through unchanged.
    int lun_read_raw(const char* lun_name, int32_t offset, int32_t length, char*& data) override;
    int lun_write_raw(const char* lun_name, int32_t offset, int32_t length,
                      const char* data) override;
    // One LUN's counters; when that request fails, taken from the statistics of all LUNs.
    int lun_stats_info(const std::string& lunPath, uint64_t& writeBlocks,
                       uint64_t& readBlocks) override;
    // 6 (CRBL_ERROR_NOT_FOUND, no report) when no entry has exactly that path.
    int getLunStats(const std::string& lunPath, uint64_t& writeBlocks,
                    uint64_t& readBlocks) override;
    // No report on failure: the caller reports in its own words.
    int lun_get_space_reservation_info(const std::string& lunPath, bool& enabled) override;
    int lun_set_space_reservation_info(const std::string& lunPath, bool enable) override;

    // ----- end of LUN operations -----

    // ----- Volume, clone and qtree operations; directory listing; snapshots and files -----
    // An empty name or path, an unknown space-reserve type, timeout class or permission text
    // is refused before anything is sent: 241260, reported in the operation's own words with
    // what is wrong as the reason (the operations that only trace their failures trace it).
    // The two listings hand over the records of one whole, consistent pass: a pass that fails
    // or does not add up is dropped before the next one starts, so nothing comes twice.
    int volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                         QuillonJunctionMap& junctionMap) override;
    int volume_clone_create(const std::string& parentVolume, const std::string& parentSnapshot,
                            const std::string& cloneVolume, const std::string& junctionPath,
                            int32_t spaceReserve) override;
    int volume_clone_split(const std::string& cloneVolume) override;
    int volume_clone_splitestimate(const std::string& cloneVolume, uint64_t& bytes) override;
    int volume_clone_split_stop(const std::string& cloneVolume) override;
    int volume_container_aggr(const std::string& volume, std::string& aggregate) override;
    int aggr_space_info(const std::string& aggregate, uint64_t& available) override;
    int volume_clone_split_status(const std::string& cloneVolume, int32_t& percentDone,
                                  int32_t& inodesProcessed, int32_t& inodesTotal) override;
    int volume_offline(const std::string& volume) override;
    int volume_online(const std::string& volume) override;
    int volume_destroy(const std::string& volume) override;
    int free_volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                              QuillonJunctionMap& junctionMap) override;
    int volume_get_root_name(std::string& rootVolume) override;
    // No report on failure: the caller reports in its own words.
    int vol_set_option(const std::string& volume, const std::string& optionName,
                       const std::string& optionValue) override;
    int volume_options_list_info(const std::string& volume,
                                 std::map<std::string, std::string>& options) override;

    // The pieces of the volume list (not slots): a page asks for at most 100 records.
    int volume_list_info_iter_start(int32_t& records, std::string& tag);
    int volume_list_info_iter_next(const std::string& tag, std::list<QuillonVolumeInfo>& volumes,
                                   int32_t& count);
    int volume_list_info_iter_end(const std::string& tag);

    int file_list_directory(const std::string& path, std::list<QuillonFileInfo>& files) override;
    int checkIfOnlyJunctionsExists(const std::string& path, bool& onlyJunctions) override;
    // No report on failure.
    int get_qtree_list(const std::string& volume, std::list<std::string>& qtrees,
                       std::list<QuillonQtreeStatus>& qtreeStatus, bool withStatus) override;
    // Looks the qtree up in the path's own volume.
    int find_in_qtree(const std::string& path, bool& found) override;
    int file_list_directory_iter_start(const std::string& path, int32_t& records,
                                       std::string& tag) override;
    int file_list_directory_iter_next(int32_t maximum, const std::string& tag,
                                      std::list<QuillonFileInfo>& files, int32_t& count) override;
    int file_list_directory_iter_end(const std::string& tag) override;
    int file_create_qtree(const std::string& qtree, const std::string& volume) override;

    int snapshot_list_info(std::list<QuillonSnapshotInfo>& snapshots, bool terse,
                           const std::string& volume) override;
    int snapshot_create(const std::string& snapshot, const std::string& volume) override;
    int snapshot_delete(const std::string& snapshot, const std::string& volume) override;
    int snapshot_rename(const std::string& currentName, const std::string& newName,
                        const std::string& volume) override;
    int snapshot_restore_volume(const std::string& snapshot, const std::string& volume) override;
    // exists turns false only when the system does not know the volume-restore call.
    int check_exist_snapshot_restore_volume(bool& exists) override;
    int snapshot_restore_file(const std::string& path, const std::string& restorePath,
                              const std::string& snapshot) override;
    int file_get_file_info(const std::string& path, QuillonFileInfo& info) override;
    int file_read_symlink(const std::string& path, std::string& target) override;
    int file_create_symlink(const std::string& path, const std::string& target) override;
    bool get_pending_pelt_requests(uint32_t& limit, uint32_t& inProgress) override;
    int snapshot_partial_restore_file(uint64_t byteCount, const std::string& path,
                                      const std::string& snapshot, uint64_t startByte) override;
    int snapshot_partial_restore_file_list_info(uint64_t& maxByteCount) override;
    // Only trace their failures. A read at the end of the file answers 0 with no contents.
    int ascii_file_read(const std::string& path, int32_t length, int32_t offset,
                        int32_t& contentLength, char*& contents) override;
    int ascii_file_write(const std::string& path, const std::string& text, bool append) override;
    // check false: sent without looking at the answer, always 0.
    int file_delete(const std::string& path, bool check) override;
    int file_create_directory(const std::string& path, const std::string& permissions) override;
    int file_delete_dir(const std::string& path, bool check) override;
    bool isCgSupported() override;
    int strafs_sync(const std::list<std::string>& volumes) override;
    int cg_start(const std::string& snapshot, const std::string& timeout,
                 const std::list<std::string>& volumes, int32_t& cgId) override;
    int cg_commit(int32_t cgId) override;

  private:
    // One volume record of a list page.
    static QuillonVolumeInfo readVolumeInfo(qa_elem_t* entry);
    // A delete whose answer is not looked at (check false) or one that reports messageNumber.
    int deletePath(const char* operationName, const char* apiName, const std::string& path,
                   bool check, int32_t messageNumber, const char* format);

  public:
    // ----- end of volume operations -----

    // ----- Replication status; igroups, portsets and network; failover and phone-home; NFS
    //       exports; CIFS shares -----
    // Relationships and flags as the storage system names them; the list operations append.
    // The backup-status calls hand a failure's reason back instead of reporting it.
    int echoline_get_status(const std::string& location,
                            std::list<EcholineStatusInfo>& relationships, bool byLocation) override;
    int holdfast_primary_get_status(const std::string& path,
                                    std::list<HoldfastStatusInfo>& relationships,
                                    std::string& reason) override;
    int holdfast_secondary_get_status(const std::string& path,
                                      std::list<HoldfastStatusInfo>& relationships,
                                      std::string& reason) override;
    int echoline_volume_status(const std::string& volume, bool& isDestination, bool& isSource,
                               bool& transferBroken, bool& transferInProgress) override;

    int get_iscsi_nodename(std::string& nodeName) override;
    // protocol: "fcp" or "iscsi". A stopped service answers 0 with available false.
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
    int enclave_list_info(std::list<std::string>& addresses) override;
    int igroup_is_set_alua(const std::string& igroupName, bool& enabled) override;
    int igroup_set_alua(const char* igroupName, const char* attribute, const char* value,
                        bool force) override;

    int homecall_send(QuillonHcalMessage* message) override;
    int cf_get_partner(std::string& partner) override;
    int get_cf_status(QuillonCfStatus& status) override;
    // A code outside the failover state table answers the name of code 0 ("?").
    std::string getCfStateName(int32_t code) override;
    int32_t getCfStateCode(const std::string& name) override;
    int get_cfmode(std::string& cfmode) override;
    int get_cfstatus(bool& enabled) override;

    int nfs_status(bool& enabled, bool& drained) override;
    int nfs_export_check_permission(const std::string& ip, const std::string& pathName,
                                    int32_t permission, bool& permitted) override;
    int nfs_exportfs_list_rules(const std::string& path,
                                std::list<QuillonExportRule>& rules) override;
    int nfs_exportfs_add_rules(const std::string& pathName,
                               const std::list<std::string>& readWriteHosts,
                               const std::list<std::string>& rootHosts) override;
    // Sends the whole current rule (every host list, negated entries included) with the new
    // hosts added: the storage system replaces the path's rule with what it is sent.
    int nfs_exportfs_modify_rules(const std::string& pathName,
                                  const std::list<std::string>& readWriteHosts,
                                  const std::list<std::string>& rootHosts,
                                  const QuillonExportRule& currentRule) override;
    int get_nfs_options(std::map<int32_t, bool>& nfsVersions) override;
    // Only traces a failure. A system that names no actual path answers exportPath itself.
    int getActualExportPath(const std::string& exportPath, std::string& actualPath) override;

    // 630 (no report) when the system has no CIFS calls.
    int cifs_status(std::string& status) override;
    int cifs_share_list(const std::string& mountPoint, std::list<std::string>& shares) override;
    int cifs_share_list_iter_start(int32_t& records, std::string& tag) override;
    int cifs_share_list_iter_next(const std::string& mountPoint, int32_t maximum, std::string tag,
                                  std::list<std::string>& shares) override;
    int cifs_share_list_iter_end(const std::string& tag) override;

  protected:
    // The two backup-status listings, which differ only in the side they ask about.
    int holdfastGetStatus(const char* operationName, const char* apiName, const std::string& path,
                          std::list<HoldfastStatusInfo>& relationships, std::string& reason);

  public:
    // ----- end of network operations -----

  protected:
    // Steps 2 to 4 of a classic operation: traces request (null: the call apiName without
    // arguments, sent by name) as the request of operationName, sends it on the adapter's
    // handle and checks the answer. response receives the last answer, which the caller frees
    // whatever the status.
    int invoke(const char* operationName, const char* apiName, qa_elem_t* request,
               qa_elem_t*& response);
    // Sends request on the adapter's handle once, its text traced as operationName's "in"
    // line when that line is written; the answer, which the caller frees.
    qa_elem_t* sendTraced(const char* operationName, qa_elem_t* request);

    // Refuses an operation's empty argument (the LUN operations' words): report messageNumber
    // "Failed to <action> on storage system <name> : no <argument> given", and 241260.
    int refuseLunArgument(int32_t messageNumber, const char* action, const char* argument);

    // Refuses an argument before anything is sent: the level-2 trace "refused<joint><why>",
    // the report messageNumber at admin-error level (format taking args), and 241260.
    template <typename... Args>
    int refuseJoined(const char* joint, const char* operationName, const char* why,
                     int32_t messageNumber, const char* format, Args... args) {
        classiccall::traceRefusedJoined(operationName, joint, why);
        reportError(classiccall::kBadArgument, CRBL_ADMINERROR_LEVEL, messageNumber, format,
                    args...);
        return classiccall::kBadArgument;
    }
    // As the replication, igroup, failover, NFS and CIFS operations trace it ("refused: ").
    template <typename... Args>
    int refuseReported(const char* operationName, const char* why, int32_t messageNumber,
                       const char* format, Args... args) {
        return refuseJoined(": ", operationName, why, messageNumber, format, args...);
    }
    // As the volume, directory, snapshot and file operations trace it ("refused, ").
    template <typename... Args>
    int refuseVolumeReported(const char* operationName, const char* why, int32_t messageNumber,
                             const char* format, Args... args) {
        return refuseJoined(", ", operationName, why, messageNumber, format, args...);
    }

    // Steps 3 and 4: invoke, and on failure the report messageNumber at admin-error level,
    // format taking args and then the storage system's reason. response as for invoke.
    template <typename... Args>
    int invokeReported(const char* operationName, const char* apiName, qa_elem_t* request,
                       qa_elem_t*& response, int32_t messageNumber, const char* format,
                       Args... args) {
        int status = invoke(operationName, apiName, request, response);
        if (status != 0)
            reportError(status, CRBL_ADMINERROR_LEVEL, messageNumber, format, args...,
                        failureReason(response));
        return status;
    }

    // A whole operation that reads nothing of its answer: invokeReported, then the answer and
    // request (which it takes over) are freed. Answers the status.
    template <typename... Args>
    int callReported(const char* operationName, const char* apiName, qa_elem_t* request,
                     int32_t messageNumber, const char* format, Args... args) {
        qa_elem_t* response = nullptr;
        int status = invokeReported(operationName, apiName, request, response, messageNumber,
                                    format, args...);
        qa_elem_free(response);
        qa_elem_free(request);
        return status;
    }
};

#endif  // SBL_ADAPTER_FILERQUILLONCLASSIC_H
