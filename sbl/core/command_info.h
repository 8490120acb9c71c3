// Command types and the command record: one number per command (shared by the daemon, the
// command-line client and the scripts) and the record command_info that carries a command's
// options, texts, sizes and element name lists to the dispatcher and the operations.
//
// The daemon builds its own record from every request (nothing crosses the SOAP boundary):
// build_legacy_command_info for a command-line request, released with free_command_info.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "common/command_types.h"
#include "soap/kvxcli_records.h"  // the service's record names, declared ahead

// Command types (32-bit). 1 to 36: the command-line client's language (common/command_types.h);
// 37 to 104: web-service operations and internal jobs.
enum {
    KVAPI_DISCOVERY_GET_INFO = 37,
    KVAPI_DISCOVERY_RESOURCE_LIST_INFO = 38,
    KVAPI_DISCOVERY_BASE_DEVICE = 39,
    KVAPI_DISCOVERY_DISK_GROUP = 40,
    KVAPI_DISCOVERY_HOST_VOLUME = 41,
    KVAPI_DISCOVERY_FILE_SYSTEM = 42,
    KVAPI_SNAPSHOT_CREATE = 43,
    KVAPI_SNAPSHOT_CONNECT = 44,
    KVAPI_SNAPSHOT_DISCONNECT = 45,
    KVAPI_SNAPSHOT_RESTORE = 46,
    KVAPI_PROVISION_CREATE_STORAGE = 47,
    KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO = 48,
    KVAPI_PROVISION_CAN_CREATE_STORAGE = 49,
    KVAPI_DATASET_BACKUP_ADD = 50,
    KVAPI_DATASET_BACKUP_DELETE = 51,
    KVAPI_DATASET_BACKUP_START = 52,
    KVAPI_DATASET_BACKUP_END = 53,
    KVAPI_DATASET_BACKUP_STATUS = 54,
    KVAPI_DATASET_BACKUP_METADATA_SET = 55,
    KVAPI_DATASET_BACKUP_METADATA_GET = 56,
    KVAPI_DATASET_BACKUP_LIST_END = 57,
    KVAPI_DATASET_BACKUP_LIST_NEXT = 58,
    KVAPI_DATASET_BACKUP_LIST_START = 59,
    KVAPI_DATASET_BACKUP_VERSION_ITER_END = 60,
    KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT = 61,
    KVAPI_DATASET_BACKUP_VERSION_ITER_START = 62,
    KVAPI_DATASET_BACKUP_RETENTION_CHANGE = 63,
    KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE = 64,
    KVAPI_DATASET_BACKUP_LOCATION_GET = 65,
    KVAPI_DATASET_BACKUP_CONNECT = 66,
    KVAPI_DATASET_CREATE = 67,
    KVAPI_DATASET_DELETE = 68,
    KVAPI_DATASET_VSS_BACKUP_PREPARE = 69,
    KVAPI_DATASET_VSS_BACKUP_END = 70,
    KVAPI_DATASET_METADATA_SET = 71,
    KVAPI_DATASET_METADATA_GET = 72,
    KVAPI_DATASET_RESTORE = 73,
    KVAPI_DATASET_RESTORE_NEW_PATH = 74,
    KVAPI_DATASET_SNAP_RESTORE = 75,
    KVAPI_DATASET_SNAP_CONNECT = 76,
    KVAPI_DATASET_POLICY_ITER_END = 77,
    KVAPI_DATASET_POLICY_ITER_NEXT = 78,
    KVAPI_DATASET_POLICY_ITER_START = 79,
    KVAPI_DATASET_MEMBER_ITER_END = 80,
    KVAPI_DATASET_MEMBER_ITER_NEXT = 81,
    KVAPI_DATASET_MEMBER_ITER_START = 82,
    KVAPI_DATASET_MEMBER_ADD = 83,
    KVAPI_DATASET_MEMBER_REMOVE = 84,
    KVAPI_DATASET_JOB_RESULT = 85,
    KVAPI_DATASET_JOB_STATUS = 86,
    KVAPI_DATASET_PROTECTION_POLICY_GET = 87,
    KVAPI_DATASET_PROTECTION_POLICY_SET = 88,
    KVAPI_DATASET_PROTECT = 89,
    KVAPI_DATASET_GET_INFO = 90,
    KVAPI_DATASET_TRANSFERNOW = 91,
    KVAPI_DATASET_CONFORMANCE_INITIATE = 92,
    KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET = 93,
    CLI_DATASET_GET_POLICIES = 94,
    CLI_DATASET_LIST_MEMBER = 95,
    CLI_DATASET_BACKUP_LIST = 96,
    CLI_DATASET_BACKUP_VERSION_CONVERT = 97,
    CLI_DATASET_GET_BACKUP_INFO = 98,
    KVAPI_ADMIN_SEND_HOMECALL = 99,
    KVAPI_CLONE_SPLIT_START = 100,
    KVAPI_CLONE_SPLIT_STOP = 101,
    KVAPI_CLONE_SPLIT_ESTIMATE = 102,
    KVAPI_CLONE_SPLIT_STATUS = 103,
    KVAPI_CLONE_SPLIT_RESULT = 104,
    CMD_TYPE_MAX = 105
};

// Layout version of the record as the client sends it.
#define CMD_INFO_MAJOR 0
#define CMD_INFO_MINOR 27
#define CMD_INFO_VERSION 27

// Command element types: the kind of object a name list holds.
enum {
    CMD_ELEMENT_UNKNOWN = 0,
    CMD_ELEMENT_DG = 1,
    CMD_ELEMENT_FILER = 2,
    CMD_ELEMENT_FILERVOL = 3,
    CMD_ELEMENT_FS = 4,
    CMD_ELEMENT_HKEY = 5,
    CMD_ELEMENT_HVOL = 6,
    CMD_ELEMENT_LUN = 7,
    CMD_ELEMENT_LVOL = 8,
    CMD_ELEMENT_RAW = 9,
    CMD_ELEMENT_SNAPNAME = 10,
    CMD_ELEMENT_VG = 11,
    CMD_ELEMENT_IGROUP = 12,
    CMD_ELEMENT_FILE = 13,
    CMD_ELEMENT_CLONEVOL = 14,
    CMD_ELEMENT_NAME = 15,
    CMD_ELEMENT_VALUE = 16,
    CMD_ELEMENT_MAXTYPE = 17  // the number of element lists of a record
};

// File-system types.
enum {
    CMD_FSTYPE_UNKNOWN = 0,
    CMD_FSTYPE_VXFS = 1,
    CMD_FSTYPE_JFS = 2,
    CMD_FSTYPE_UFS = 3,
    CMD_FSTYPE_NFS = 4,
    CMD_FSTYPE_MAXTYPE = 5
};

// Volume-manager types (the middle two are spelt VOLMFR where they are shared with scripts).
enum { CMD_VOLMGR_UNKNOWN = 0, CMD_VOLMFR_VXVM = 1, CMD_VOLMFR_LVM = 2, CMD_VOLMGR_MAXTYPE = 3 };

// One byte range of a partial restore: the LUN or file it applies to, start < end.
struct cmd_range {
    char* name;
    uint64_t start;
    uint64_t end;
};

// List of byte ranges (filled only by the snapshot-restore web-service operation, in the LUN
// and file lists).
struct cmd_range_list {
    int32_t count;
    cmd_range* ranges;
};

// One name list of the record.
struct cmd_element {
    int32_t type;  // command element type
    int32_t count;
    char** names;  // count texts
    cmd_range_list ranges;
};

typedef int (*command_input_func)(void* arg, char* buffer, int size);

// The command record, zero-filled at creation. Texts are NUL-terminated and owned by the
// record's builder; an absent text is a null pointer.
struct command_info {
    uint32_t version;
    FILE* output;
    FILE* errors;
    command_input_func input_func;
    void* input_func_arg;
    void* request;  // web-service request object (web-service records only)
    int32_t force, full, quiet, verbose, owm, cserver, viadmin, mgmtpath, migratepath, noprompt,
        shrink, addlun, autoexpand, autorename, all, devices, cli_debug, reserve, noreserve,
        persist, nopersist, nolvm, nofilerfence, readonly, unrelated, capabilities, onenode, status,
        split, result, remote, local, propagate, protect, suspend, shared, standalone, lunclone,
        volclone;
    int32_t dataset_context;
    int32_t new_path;
    int32_t resource_type;
    int32_t pw_uid;  // requesting user (type 99: the event id)
    int32_t pw_gid;
    int32_t dump, dumpall;
    char *fstype, *fsopts, *volmgr, *date, *filename, *user, *password, *cmd_line, *eptid, *mntopts,
        *devicetype, *destfv, *vmtype, *clone, *prefixfv, *vbbs;
    int32_t partial_restore;
    char* userid;  // login name of the requesting user
    char *dn, *dd, *an, *as, *av, *ap, *sap, *dap;
    char *systemname, *systemvol;
    char* dataset_parameter;
    char *bv, *bi, *pn, *md, *job, *s, *bd, *rt, *fv;
    char* cwd;
    char* dataset_snapname;
    uint64_t dgsize, delta, lunsize, count, hba, targetid;
    cmd_element cmd_elements[CMD_ELEMENT_MAXTYPE];
};

// Builds a record from a command-execute request for the requesting user id: 0 and *record;
// 6 (CRBL_ERROR_NOT_FOUND) when the user is not known on this host; 2 (CRBL_ERROR_NO_MEMORY)
// when an allocation fails (nothing handed back, nothing left allocated). Element entries
// beyond the record's 17 lists are ignored. Empty request texts stay absent.
int build_legacy_command_info(const KVXCLI__KVXCommandInfo* request, command_info** record,
                              const char* userid);
// Releases a record of build_legacy_command_info (or of the start-up discovery job) with all
// it holds; a null record is accepted. The job's release function for such records.
void free_command_info(command_info* record);
// The same, with the signature of a job's release function.
void free_command_info_arg(void* record);
// The same, for a record held in Held<command_info, FreeCommandInfo>.
struct FreeCommandInfo {
    void operator()(command_info* record) const { free_command_info(record); }
};

// Display text of a command type ("Unknown" for a type without an entry).
const char* getCommandTypeName(int cmdType);
// Command-line text of a web-service or internal type (the cmd_line of the records the
// web-service operations build); null for a type without one.
const char* getCommandLineText(int cmdType);

// The requesting user's ids for audit records: pw_uid and pw_gid of the record when the record
// names its requesting user (userid set) and the type uses them as ids (not 99); otherwise the
// real ids of this process. Child daemons run as root, so their own ids name nobody.
void commandRequesterIds(int cmdType, const command_info* record, unsigned int* uid,
                         unsigned int* gid);
