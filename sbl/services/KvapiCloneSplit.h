// The clone-split service KVCloneSplit: estimate, start, watch, stop and collect the splits of
// LUN clones and volume clones. Files: KvapiCloneSplit.cpp (the five operations),
// KvapiCloneSplitNetTcp.cpp (the NetTcp binding), KvapiCloneSplitRecords.cpp (the command records
// the child daemon's clone-split commands read), KvapiCloneSplitLoopback.cpp (the calls the daemon
// makes to itself, the split monitor and the release of finished split jobs).
//
// A split outlives the request that started it: the start job stays in the master's queue as a
// keep-alive job carrying a SplitJobInfo (sbl/commands/CloneSplitRecords.h), which a detached
// monitor thread keeps current by asking the daemon's own status operation once a second. A
// client's start and stop are relayed to the daemon over loopback, so that the job work runs
// in a connection of its own and the relay can merge the answer into the job's bookkeeping.
#pragma once

#include <stdint.h>

#include <string>

struct soap;
struct command_info;
struct SplitJobInfo;
class _KVCloneSplit__KVCloneSplitEstimate;
class _KVCloneSplit__KVCloneSplitStart;
class _KVCloneSplit__KVCloneSplitStatus;
class _KVCloneSplit__KVCloneSplitStop;
class _KVCloneSplit__KVCloneSplitResult;
class _KVCloneSplit__KVCloneSplitStartResponse;
class _KVCloneSplit__KVCloneSplitStatusResponse;
class _KVCloneSplit__KVCloneSplitStopResponse;
class _KVCloneSplit__KVCloneSplitResultResponse;

// Seconds between a result request that finished a split job and the job's release.
extern int g_CheckStatusFrequency;

// The first resource of a request the daemon relays to itself, and the job id of a relayed
// stop whose client named no job.
extern const char* const KVAPI_CLONE_SPLIT_MARKER;
extern const char* const KVAPI_CLONE_SPLIT_DAEMON_JOB;

// The monitor thread's argument: the job's tag and the start caller's HTTP credentials (kept in
// memory only, for the thread's loopback calls). The thread frees the three texts.
struct CloneSplitThreadInfo {
    char* jobTag;
    char* userName;
    char* password;
    // Frees the three texts (the password wiped first) and the record itself.
    static void release(CloneSplitThreadInfo* info);
};

class KvapiCloneSplit {
  public:
    // ----- command records: 0, 2 (no memory) or 260 (invalid request) with error set --------
    static int build_kvapi_clone_split_estimate_command_info(
        struct soap* soap, _KVCloneSplit__KVCloneSplitEstimate* request, command_info** record,
        std::string& error);
    static int build_kvapi_clone_split_start_command_info(struct soap* soap,
                                                          _KVCloneSplit__KVCloneSplitStart* request,
                                                          command_info** record,
                                                          std::string& error);
    static int build_kvapi_clone_split_status_command_info(
        struct soap* soap, _KVCloneSplit__KVCloneSplitStatus* request, command_info** record,
        std::string& error);
    static int build_kvapi_clone_split_stop_command_info(
        struct soap* soap, _KVCloneSplit__KVCloneSplitStop* request, command_info** record,
        std::string& error, _KVCloneSplit__KVCloneSplitStopResponse* response);
    static int build_kvapi_clone_split_result_command_info(
        struct soap* soap, _KVCloneSplit__KVCloneSplitResult* request, command_info** record,
        std::string& error, _KVCloneSplit__KVCloneSplitResultResponse* response);

    // ----- loopback -----------------------------------------------------------------------
    // The daemon's own address ("http://localhost:PORT" or "https://localhost:PORT").
    static std::string daemonAddress();
    // Prepares a client context for a loopback call: 0, or the SOAP error of the HTTPS set-up
    // (the call is then not made; the daemon goes on).
    static int setupDaemonSoapClient(struct soap* soap);
    static void releaseDaemonSoapClient(struct soap* soap);
    // The relays of a client's start and stop: fill the client's response.
    static void sendJobStartRequest(struct soap* soap, _KVCloneSplit__KVCloneSplitStart* request,
                                    _KVCloneSplit__KVCloneSplitStartResponse* response);
    static void sendJobStopRequest(struct soap* soap, _KVCloneSplit__KVCloneSplitStop* request,
                                   _KVCloneSplit__KVCloneSplitStopResponse* response);
    // Thread bodies: the monitor (argument a CloneSplitThreadInfo it frees) and the release of
    // a finished split job (argument a malloc'd job id it frees).
    static void* updateSplitJobStatus(void* arg);
    static void* removeSplitJobs(void* arg);
    // Asks the daemon for the result of the thread's job, so that a failed start is released.
    static void sendJobResultRequest(const CloneSplitThreadInfo& info);

    // Merges a status poll's reply into the record (the caller holds the job's lock): true
    // when every split has ended (the record's splitState is then 1). failText and failCode
    // carry the monitor's failure across polls.
    static bool mergeStatusReply(SplitJobInfo& record,
                                 const _KVCloneSplit__KVCloneSplitStatusResponse& reply,
                                 std::string& failText, int32_t& failCode);
};
