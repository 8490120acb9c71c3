// The client's own command record and its numbering of commands and element kinds.
//
// Every command the command language hands on arrives in native code as a client command type
// and a cli_command_info built from the script's option hash (crbl_command_cli). Types 0 to 36
// and the element kinds are the daemon's numbers too; from 37 on the client numbers its
// commands on its own (the daemon uses other values for the same names), and those types
// never reach the daemon as command types: the client serves them itself through the dataset
// and clone-split services.
//
// The names clash with the daemon's record (sbl/core/command_info.h) by design: a unit of
// the client never includes that header.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "common/command_types.h"

// Client command types past the command language's (common/command_types.h).
enum {
    CMD_TYPE_MAX = 37,
    KVAPI_DATASET_CREATE = 38,
    KVAPI_DATASET_DELETE = 39,
    KVAPI_DATASET_PROTECTION_POLICY_GET = 40,
    KVAPI_DATASET_PROTECTION_POLICY_SET = 41,
    KVAPI_DATASET_MEMBER_ADD = 42,
    KVAPI_DATASET_MEMBER_REMOVE = 43,
    KVAPI_DATASET_METADATA_GET = 44,
    KVAPI_DATASET_METADATA_SET = 45,
    KVAPI_DATASET_BACKUP_METADATA_GET = 46,
    KVAPI_DATASET_BACKUP_METADATA_SET = 47,
    KVAPI_DATASET_JOB_RESULT = 48,
    KVAPI_DATASET_JOB_STATUS = 49,
    KVAPI_DATASET_BACKUP_DELETE = 50,
    KVAPI_DATASET_BACKUP_ADD = 51,
    KVAPI_DATASET_BACKUP_START = 52,
    KVAPI_DATASET_BACKUP_RETENTION_CHANGE = 53,
    KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE = 54,
    KVAPI_DATASET_TRANSFERNOW = 55,
    KVAPI_DATASET_RESTORE = 56,
    KVAPI_DATASET_BACKUP_CONNECT = 57,
    KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET = 58,
    KVAPI_DATASET_CONFORMANCE_INITIATE = 59,
    KVAPI_DATASET_PROTECT = 60,
    KVAPI_DATASET_GET_INFO = 61,
    CLI_DATASET_GET_POLICIES = 62,
    CLI_DATASET_LIST_MEMBERS = 63,
    CLI_DATASET_BACKUP_LIST = 64,
    CLI_DATASET_BACKUP_VERSION_CONVERT = 65,
    CLI_DATASET_GET_BACKUP_INFO = 66,
    KVAPI_CLONE_SPLIT_START = 67,
    KVAPI_CLONE_SPLIT_STOP = 68,
    KVAPI_CLONE_SPLIT_ESTIMATE = 69,
    KVAPI_CLONE_SPLIT_STATUS = 70,
    KVAPI_CLONE_SPLIT_RESULT = 71,
};

// Element kinds: the index of a name list in the record.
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
    CMD_ELEMENT_MAXTYPE = 17,
};

// File-system and volume-manager types (scripts see them as constants).
enum {
    CMD_FSTYPE_UNKNOWN = 0,
    CMD_FSTYPE_VXFS = 1,
    CMD_FSTYPE_JFS = 2,
    CMD_FSTYPE_UFS = 3,
    CMD_FSTYPE_NFS = 4,
    CMD_FSTYPE_MAXTYPE = 5,
};
enum { CMD_VOLMGR_UNKNOWN = 0, CMD_VOLMFR_VXVM = 1, CMD_VOLMFR_LVM = 2, CMD_VOLMGR_MAXTYPE = 3 };

// Operating-system types.
enum { OS_UNKNOWN = 0, OS_AIX = 1, OS_HPUX = 2, OS_LINUX = 3, OS_SOLARIS = 4 };

// Record layout version.
#define CMD_INFO_MAJOR 0
#define CMD_INFO_MINOR 27
#define CMD_INFO_VERSION 27

// The client's command record. Created zero-filled for one command by crbl_command_cli and
// released when the command returns; every text is borrowed from the script's option hash
// (absent texts are null), so a reader that keeps a text beyond the call copies it.
struct cli_command_info {
    // One name list; a list the script did not give is empty (type 0, count 0, no array).
    // Readers address a list by its index, not by its type.
    struct cmd_element {
        int32_t type;
        int32_t count;
        char** names;  // count entries, each may be null
    };

    int32_t version;
    FILE* output;          // standard output
    FILE* errors;          // standard error
    FILE* input_func;      // standard input (the client has no input routine)
    FILE* input_func_arg;  // standard input, read by the prompt reader

    // option words, in the order of the option hash's keys
    int32_t force;
    int32_t full;
    int32_t quiet;
    int32_t verbose;
    int32_t owm;
    int32_t cserver;
    int32_t viadmin;
    int32_t mgmtpath;
    int32_t migratepath;  // 1 list, 2 by system name, 4 by interface
    int32_t noprompt;
    int32_t shrink;
    int32_t addlun;
    int32_t autoexpand;
    int32_t autorename;
    int32_t all;
    int32_t devices;
    int32_t cli_debug;
    int32_t reserve;
    int32_t noreserve;
    int32_t persist;
    int32_t nopersist;
    int32_t nolvm;
    int32_t nofilerfence;
    int32_t readonly;
    int32_t unrelated;
    int32_t capabilities;
    int32_t onenode;
    int32_t status;
    int32_t split;
    int32_t result;
    int32_t remote;
    int32_t local;
    int32_t propagate;
    int32_t protect;
    int32_t suspend;
    int32_t shared;
    int32_t standalone;
    int32_t dump;
    int32_t dumpall;
    int32_t lunclone;
    int32_t volclone;

    // option texts
    char* fstype;
    char* fsopts;
    char* volmgr;
    char* date;
    char* filename;
    char* user;
    char* password;
    char* cmd_line;
    char* eptid;
    char* mntopts;
    char* devicetype;
    char* destfv;  // never filled by the builder
    char* vmtype;
    char* clone;
    char* prefixfv;
    char* vbbs;

    // dataset texts
    char* dn;
    char* dd;
    char* an;
    char* as;
    char* av;
    char* ap;
    char* sap;
    char* dap;
    char* systemname;
    char* systemvol;
    char* bv;
    char* bi;
    char* pn;
    char* md;
    char* job;
    char* s;
    char* bd;
    char* rt;
    char* fv;

    // the working directory, filled by the command-line-service road before sending
    char* cwd;

    // sizes, 0 when not given
    uint64_t dgsize;
    uint64_t delta;
    uint64_t lunsize;
    uint64_t count;
    uint64_t hba;
    uint64_t targetid;

    cmd_element cmd_elements[CMD_ELEMENT_MAXTYPE];
};
