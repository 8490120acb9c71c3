// The snapshot service KVSnapshot (create, connect, disconnect as synchronous jobs; restore as
// an asynchronous job followed by job status and job result) and the internal snapshot
// operations of KVXCLI, which the daemon calls on itself for its dataset commands. The
// builders check a request and turn it into the command record of the snapshot command, in the
// request's SOAP memory: 0 with *record, or the refusal's status with *text.
#pragma once

struct soap;
struct command_info;
class Job;
class _KVSnapshot__KVSnapshotCreate;
class _KVSnapshotV11__KVSnapshotConnect;
class _KVSnapshotV11__KVSnapshotDisconnect;
class _KVSnapshotV11__KVSnapshotRestore;
class _KVXCLI__KVXInternalKVSnapshotCreate;
class _KVXCLI__KVXInternalKVSnapshotConnect;
class _KVXCLI__KVXInternalKVSnapshotRestore;

class KvapiSnapshot {
  public:
    static int build_kvapi_snapshot_create_command_info(
        struct soap* soap, const _KVSnapshot__KVSnapshotCreate* request, command_info** record,
        const char** text);
    static int build_kvapi_connect_snapshot_command_info(
        struct soap* soap, const _KVSnapshotV11__KVSnapshotConnect* request, command_info** record,
        const char** text);
    static int build_kvapi_snapshot_disconnect_command_info(
        struct soap* soap, const _KVSnapshotV11__KVSnapshotDisconnect* request,
        command_info** record, const char** text);
    static int build_kvapi_snapshot_restore_command_info(
        struct soap* soap, const _KVSnapshotV11__KVSnapshotRestore* request, command_info** record,
        const char** text);
    static int build_kvapi_internal_snapshot_create_command_info(
        struct soap* soap, const _KVXCLI__KVXInternalKVSnapshotCreate* request,
        command_info** record, const char** text);
    static int build_kvapi_internal_connect_snapshot_command_info(
        struct soap* soap, const _KVXCLI__KVXInternalKVSnapshotConnect* request,
        command_info** record, const char** text);
    static int build_kvapi_internal_snapshot_restore_command_info(
        struct soap* soap, const _KVXCLI__KVXInternalKVSnapshotRestore* request,
        command_info** record, const char** text);

    // The state a job status reports for a job status: 1 ended, 3 cancelled, 0 otherwise.
    static int reportedJobState(int jobStatus);
    // Whether the caller may see the job: the job's requesting user only.
    static bool callerOwnsJob(const struct soap* soap, const Job* job);
};
