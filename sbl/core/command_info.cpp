// Command types and the command record built from a command-line request.
#include "sbl/core/command_info.h"

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "log/trace.h"
#include "log/trace_batch.h"
#include "common/crbl_errors.h"
#include "sbl/core/sblglobals.h"
#include "sbl/core/sblmisc.h"
#include "soap/soapH.h"

namespace {

#define CI_TRACE(...) CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_DAEMON, DAEMON_JOB, __VA_ARGS__)

struct TypeText {
    int type;
    const char* text;
};

// The display table: only these entries are looked at; a type without one is "Unknown".
const TypeText kDisplayTable[] = {
    {CMD_UNKNOWN, "Unknown"},
    {SNAP_SHOW, "snap show"},
    {SNAP_CREATE, "snap create"},
    {SNAP_DELETE, "snap delete"},
    {SNAP_RENAME, "snap rename"},
    {SNAP_CONNECT, "snap connect"},
    {SNAP_DISCONNECT, "snap disconnect"},
    {SNAP_RESTORE, "snap restore"},
    {STORAGE_SHOW, "storage show"},
    {STORAGE_CREATE, "storage create"},
    {STORAGE_DELETE, "storage delete"},
    {STORAGE_RESIZE, "storage resize"},
    {STORAGE_CONNECT, "storage connect"},
    {STORAGE_DISCONNECT, "storage disconnect"},
    {CONFIG_AUTH_SET, "config set"},
    {CONFIG_AUTH_DEL, "config delete"},
    {HOST_CONNECT, "host connect"},
    {HOST_DISCONNECT, "host disconnect"},
    {PORTSET_ADD, "portset add"},
    {PORTSET_DELETE, "portset delete"},
    {IGROUP_ADD, "igroup add"},
    {IGROUP_DELETE, "igroup delete"},
    {KVAPI_DISCOVERY_GET_INFO, "discovery get info"},
    {KVAPI_DISCOVERY_RESOURCE_LIST_INFO, "discovery resource list info"},
    {KVAPI_DISCOVERY_BASE_DEVICE, "discovery base device"},
    {KVAPI_DISCOVERY_DISK_GROUP, "discovery disk group"},
    {KVAPI_DISCOVERY_HOST_VOLUME, "discovery host volume"},
    {KVAPI_DISCOVERY_FILE_SYSTEM, "discovery file system"},
    {KVAPI_SNAPSHOT_CREATE, "snapshot create"},
    {KVAPI_SNAPSHOT_CONNECT, "snapshot connect"},
    {KVAPI_SNAPSHOT_DISCONNECT, "snapshot disconnect"},
    {KVAPI_SNAPSHOT_RESTORE, "snapshot restore"},
    {KVAPI_PROVISION_CREATE_STORAGE, "provision create storage"},
    {KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO, "discovery snapshot list info"},
    {KVAPI_PROVISION_CAN_CREATE_STORAGE, "provision can create storage"},
    {KVAPI_DATASET_BACKUP_ADD, "dataset backup add"},
    {KVAPI_DATASET_BACKUP_DELETE, "dataset backup delete"},
    {KVAPI_DATASET_BACKUP_START, "dataset backup start"},
    {KVAPI_DATASET_BACKUP_END, "dataset backup end"},
    {KVAPI_DATASET_BACKUP_STATUS, "dataset backup status"},
    {KVAPI_DATASET_BACKUP_METADATA_SET, "dataset backup metadata set"},
    {KVAPI_DATASET_BACKUP_METADATA_GET, "dataset backup metadata get"},
    {KVAPI_DATASET_BACKUP_LIST_END, "dataset backup list end"},
    {KVAPI_DATASET_BACKUP_LIST_NEXT, "dataset backup list next"},
    {KVAPI_DATASET_BACKUP_LIST_START, "dataset backup list start"},
    {KVAPI_DATASET_BACKUP_VERSION_ITER_END, "dataset backup version iter end"},
    {KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT, "dataset backup version iter next"},
    {KVAPI_DATASET_BACKUP_VERSION_ITER_START, "dataset backup version iter start"},
    {KVAPI_DATASET_BACKUP_RETENTION_CHANGE, "dataset backup retention change"},
    {KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE, "dataset backup snapshot create"},
    {KVAPI_DATASET_BACKUP_LOCATION_GET, "dataset backup location get"},
    {KVAPI_DATASET_BACKUP_CONNECT, "dataset backup connect"},
    {KVAPI_DATASET_CREATE, "dataset create"},
    {KVAPI_DATASET_DELETE, "dataset delete"},
    {KVAPI_DATASET_VSS_BACKUP_PREPARE, "dataset vss backup prepare"},
    {KVAPI_DATASET_VSS_BACKUP_END, "dataset vss backup end"},
    {KVAPI_DATASET_METADATA_SET, "datset metadata set"},
    {KVAPI_DATASET_METADATA_GET, "dataset metadata get"},
    {KVAPI_DATASET_RESTORE, "dataset restore"},
    {KVAPI_DATASET_RESTORE_NEW_PATH, "dataset restore new path"},
    {KVAPI_DATASET_SNAP_RESTORE, "dataset snap restore"},
    {KVAPI_DATASET_SNAP_CONNECT, "dataset snap connect"},
    {KVAPI_DATASET_POLICY_ITER_END, "dataset policy iter end"},
    {KVAPI_DATASET_POLICY_ITER_START, "dataset policy iter start"},
    {KVAPI_DATASET_MEMBER_ITER_END, "dataset memeber iter end"},
    {KVAPI_DATASET_MEMBER_ITER_NEXT, "dataset memeber iter next"},
    {KVAPI_DATASET_MEMBER_ITER_START, "dataset memeber iter start"},
    {KVAPI_DATASET_MEMBER_ADD, "dataset member add"},
    {KVAPI_DATASET_MEMBER_REMOVE, "dataset member remove"},
    {KVAPI_DATASET_JOB_RESULT, "dataset job result"},
    {KVAPI_DATASET_JOB_STATUS, "dataset job status"},
    {KVAPI_DATASET_PROTECTION_POLICY_GET, "dataset protection policy get"},
    {KVAPI_DATASET_PROTECTION_POLICY_SET, "dataset protection policy get"},
    {KVAPI_DATASET_PROTECT, "dataset protect"},
    {KVAPI_DATASET_GET_INFO, "dataset get info"},
    {KVAPI_DATASET_TRANSFERNOW, "dataset transfernow"},
    {KVAPI_DATASET_CONFORMANCE_INITIATE, "dataset conformance initiate"},
    {KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET, "dataset secondary retention info get"},
    {CLI_DATASET_GET_POLICIES, "dataset get poilicies"},
    {CLI_DATASET_LIST_MEMBER, "dataset list member"},
    {CLI_DATASET_BACKUP_LIST, "dataset backup list"},
    {CLI_DATASET_BACKUP_VERSION_CONVERT, "dataset backup version convert"},
    {CLI_DATASET_GET_BACKUP_INFO, "dataset get backup info"},
    {KVAPI_CLONE_SPLIT_START, "clone split start"},
    {KVAPI_CLONE_SPLIT_STOP, "clone split stop"},
    {KVAPI_CLONE_SPLIT_ESTIMATE, "clone split estimate"},
    {KVAPI_CLONE_SPLIT_STATUS, "clone split status"},
    {KVAPI_CLONE_SPLIT_RESULT, "clone split result"},
    {CMD_TYPE_MAX, "???"},
};

const TypeText kCommandLineTable[] = {
    {KVAPI_DISCOVERY_GET_INFO, "KVAPI command discovery get info"},
    {KVAPI_DISCOVERY_RESOURCE_LIST_INFO, "KVAPI command discover all the resources"},
    {KVAPI_DISCOVERY_BASE_DEVICE, "KVAPI command discover base device"},
    {KVAPI_DISCOVERY_DISK_GROUP, "KVAPI command discover disk group"},
    {KVAPI_DISCOVERY_HOST_VOLUME, "KVAPI command discover host volume"},
    {KVAPI_DISCOVERY_FILE_SYSTEM, "KVAPI command discover file system"},
    {KVAPI_SNAPSHOT_CREATE, "KVAPI command to create snapshot"},
    {KVAPI_SNAPSHOT_CONNECT, "KVAPI command to connect snapshot"},
    {KVAPI_SNAPSHOT_DISCONNECT, "KVAPI command to disconnect snapshot"},
    {KVAPI_SNAPSHOT_RESTORE, "KVAPI command to restore snapshot"},
    {KVAPI_PROVISION_CREATE_STORAGE, "KVAPI command to create storage"},
    {KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO, "KVAPI command discover snapshots"},
    {KVAPI_PROVISION_CAN_CREATE_STORAGE,
     "KVAPI command to determine host/filer capabilities before storage create"},
    {KVAPI_DATASET_BACKUP_ADD, "KVAPI command backup add"},
    {KVAPI_DATASET_BACKUP_DELETE, "KVAPI command backup delete"},
    {KVAPI_DATASET_BACKUP_START, "KVAPI command dataset backup start"},
    {KVAPI_DATASET_BACKUP_END, "KVAPI command dataset end backup"},
    {KVAPI_DATASET_BACKUP_STATUS, "KVAPI command dataset backup status"},
    {KVAPI_DATASET_BACKUP_METADATA_SET, "KVAPI command dataset set backup metadata"},
    {KVAPI_DATASET_BACKUP_METADATA_GET, "KVAPI command dataset get backup metadata"},
    {KVAPI_DATASET_BACKUP_LIST_END, "KVAPI command dataset backup list end"},
    {KVAPI_DATASET_BACKUP_LIST_NEXT, "KVAPI command dataset backup list next"},
    {KVAPI_DATASET_BACKUP_LIST_START, "KVAPI command dataset backup list start"},
    {KVAPI_DATASET_BACKUP_VERSION_ITER_END, "KVAPI command backup version iter end"},
    {KVAPI_DATASET_BACKUP_VERSION_ITER_NEXT, "KVAPI command backup version iter next"},
    {KVAPI_DATASET_BACKUP_VERSION_ITER_START, "KVAPI command backup version iter start"},
    {KVAPI_DATASET_BACKUP_RETENTION_CHANGE, "KVAPI command backup change retention type"},
    {KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE, "KVAPI command dataset backup snapshot create"},
    {KVAPI_DATASET_BACKUP_LOCATION_GET, "KVAPI command dataset backup location get"},
    {KVAPI_DATASET_BACKUP_CONNECT, "KVAPI command dataset backup connect"},
    {KVAPI_DATASET_CREATE, "KVAPI command create a new dataset"},
    {KVAPI_DATASET_DELETE, "KVAPI command delete existing dataset"},
    {KVAPI_DATASET_VSS_BACKUP_PREPARE, "KVAPI command prepare VSS backup"},
    {KVAPI_DATASET_VSS_BACKUP_END, "KVAPI command end VSS backup"},
    {KVAPI_DATASET_METADATA_SET, "KVAPI command dataset set metadata"},
    {KVAPI_DATASET_METADATA_GET, "KVAPI command dataset get metadata"},
    {KVAPI_DATASET_RESTORE, "KVAPI command dataset restore"},
    {KVAPI_DATASET_RESTORE_NEW_PATH, "KVAPI command dataset restore to new path"},
    {KVAPI_DATASET_POLICY_ITER_END, "KVAPI command dataset policy iter end"},
    {KVAPI_DATASET_POLICY_ITER_NEXT, "KVAPI command dataset policy iter next"},
    {KVAPI_DATASET_POLICY_ITER_START, "KVAPI command dataset policy iter start"},
    {KVAPI_DATASET_MEMBER_ITER_END, "KVAPI command dataset member iter end"},
    {KVAPI_DATASET_MEMBER_ITER_NEXT, "KVAPI command dataset member iter next"},
    {KVAPI_DATASET_MEMBER_ITER_START, "KVAPI command dataset member iter start"},
    {KVAPI_DATASET_MEMBER_ADD, "KVAPI command dataset add member"},
    {KVAPI_DATASET_MEMBER_REMOVE, "KVAPI command dataset remove member"},
    {KVAPI_DATASET_JOB_RESULT, "KVAPI command dataset job result"},
    {KVAPI_DATASET_JOB_STATUS, "KVAPI command dataset job status"},
    {KVAPI_DATASET_PROTECTION_POLICY_GET, "KVAPI command dataset protection policy get"},
    {KVAPI_DATASET_PROTECTION_POLICY_SET, "KVAPI command dataset protection policy set"},
    {KVAPI_DATASET_PROTECT, "KVAPI command protect dataset"},
    {KVAPI_DATASET_GET_INFO, "KVAPI command dataset get info"},
    {KVAPI_DATASET_TRANSFERNOW, "KVAPI command dataset transfer now"},
    {KVAPI_DATASET_CONFORMANCE_INITIATE, "KVAPI command conformance initiate"},
    {KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET, "KVAPI command secondary retention info get"},
    {KVAPI_CLONE_SPLIT_START, "KVAPI command clone split start"},
    {KVAPI_CLONE_SPLIT_STOP, "KVAPI command clone split stop"},
    {KVAPI_CLONE_SPLIT_ESTIMATE, "KVAPI command clone split estimate"},
    {KVAPI_CLONE_SPLIT_STATUS, "KVAPI command clone split status"},
    {KVAPI_CLONE_SPLIT_RESULT, "KVAPI command clone split result"},
};

// The text fields a command-line record may hold, with the request text they copy, in the
// order they are copied.
struct TextField {
    const char* name;
    char* command_info::*field;
    std::string KVXCLI__KVXCommandInfo::*source;
};

const TextField kTextFields[] = {
    {"fstype", &command_info::fstype, &KVXCLI__KVXCommandInfo::fstype},
    {"fsopts", &command_info::fsopts, &KVXCLI__KVXCommandInfo::fsopts},
    {"volmgr", &command_info::volmgr, &KVXCLI__KVXCommandInfo::volmgr},
    {"date", &command_info::date, &KVXCLI__KVXCommandInfo::date},
    {"filename", &command_info::filename, &KVXCLI__KVXCommandInfo::filename},
    {"user", &command_info::user, &KVXCLI__KVXCommandInfo::user},
    {"password", &command_info::password, &KVXCLI__KVXCommandInfo::password},
    {"cmd_line", &command_info::cmd_line, &KVXCLI__KVXCommandInfo::cmd_line},
    {"eptid", &command_info::eptid, &KVXCLI__KVXCommandInfo::eptid},
    {"mntopts", &command_info::mntopts, &KVXCLI__KVXCommandInfo::mntopts},
    {"devicetype", &command_info::devicetype, &KVXCLI__KVXCommandInfo::devicetype},
    {"destfv", &command_info::destfv, &KVXCLI__KVXCommandInfo::destfv},
    {"vmtype", &command_info::vmtype, &KVXCLI__KVXCommandInfo::vmtype},
    {"clone", &command_info::clone, &KVXCLI__KVXCommandInfo::clone},
    {"prefixfv", &command_info::prefixfv, &KVXCLI__KVXCommandInfo::prefixfv},
    {"vbbs", &command_info::vbbs, &KVXCLI__KVXCommandInfo::vbbs},
    {"cwd", &command_info::cwd, &KVXCLI__KVXCommandInfo::cwd},
};

// Frees a text that may hold a secret: wiped first.
void freeText(char*& text, bool secret = false) {
    if (!text) return;
    if (secret) explicit_bzero(text, strlen(text));
    free(text);
    text = nullptr;
}

void freeElements(command_info* record) {
    for (cmd_element& element : record->cmd_elements) {
        if (element.names) {
            for (int32_t i = 0; i < element.count; ++i) free(element.names[i]);
            free(element.names);
        }
        element.names = nullptr;
        element.count = 0;
    }
}

void freeTexts(command_info* record) {
    for (const TextField& text : kTextFields)
        freeText(record->*text.field, text.field == &command_info::password);
    freeText(record->userid);
}

}  // namespace

const char* getCommandTypeName(int cmdType) {
    for (const TypeText& entry : kDisplayTable)
        if (entry.type == cmdType) return entry.text;
    return "Unknown";
}

const char* getCommandLineText(int cmdType) {
    for (const TypeText& entry : kCommandLineTable)
        if (entry.type == cmdType) return entry.text;
    return nullptr;
}

void commandRequesterIds(int cmdType, const command_info* record, unsigned int* uid,
                         unsigned int* gid) {
    if (record && record->userid && cmdType != KVAPI_ADMIN_SEND_HOMECALL) {
        *uid = static_cast<unsigned int>(record->pw_uid);
        *gid = static_cast<unsigned int>(record->pw_gid);
    } else {
        *uid = static_cast<unsigned int>(getuid());
        *gid = static_cast<unsigned int>(getgid());
    }
}

int build_legacy_command_info(const KVXCLI__KVXCommandInfo* request, command_info** record,
                              const char* userid) {
    // Some sixty lines, one per field, traced while every command is received: one write.
    CrblTraceGather gather;
    CI_TRACE("kelvaned:build_legacy_command_info(): started \n");
    if (record) *record = nullptr;
    if (!request || !record) return CRBL_ERROR_INVALID_ARGUMENTS;
    const char* name = userid ? userid : "";

    // getpwnam_r: the password database is read by other threads too.
    uid_t pwUid = 0;
    gid_t pwGid = 0;
    bool found = false;
    {
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
        struct passwd entry;
        struct passwd* result = nullptr;
        sbl_lock();
        int rc;
        while ((rc = getpwnam_r(name, &entry, buffer.data(), buffer.size(), &result)) == ERANGE)
            buffer.resize(buffer.size() * 2);
        if (rc == 0 && result && *name) {
            found = true;
            pwUid = entry.pw_uid;
            pwGid = entry.pw_gid;
        }
        sbl_unlock();
    }
    if (!found) {
        CI_TRACE("kelvaned:build_legacy_command_info(): userid not found %s\n", name);
        return CRBL_ERROR_NOT_FOUND;
    }

    command_info* info = static_cast<command_info*>(calloc(1, sizeof(command_info)));
    if (!info) {
        CI_TRACE("kelvaned:build_legacy_command_info(): pcmd info null \n");
        CI_TRACE("build_legacy_command_info(): cmd info null exit ret = %d \n",
                 CRBL_ERROR_NO_MEMORY);
        return CRBL_ERROR_NO_MEMORY;
    }
    info->output = stdout;
    info->errors = stderr;
    info->input_func = nullptr;
    info->input_func_arg = nullptr;

#define CI_COPY(field)                                                                      \
    do {                                                                                    \
        info->field = request->field;                                                       \
        CI_TRACE("build_legacy_command_info(): " #field " %lld\n", (long long)info->field); \
    } while (0)
    CI_COPY(noprompt);
    info->version = static_cast<uint32_t>(static_cast<uint64_t>(request->version) & 0xffffffffu);
    CI_TRACE("build_legacy_command_info(): version %u\n", info->version);
    CI_COPY(force);
    CI_COPY(full);
    CI_COPY(quiet);
    CI_COPY(verbose);
    CI_COPY(owm);
    CI_COPY(cserver);
    CI_COPY(viadmin);
    CI_COPY(mgmtpath);
    CI_COPY(migratepath);
    CI_COPY(shrink);
    CI_COPY(addlun);
    CI_COPY(autoexpand);
    CI_COPY(autorename);
    CI_COPY(all);
    CI_COPY(devices);
    CI_COPY(cli_debug);
    CI_COPY(reserve);
    CI_COPY(noreserve);
    CI_COPY(persist);
    CI_COPY(nopersist);
    CI_COPY(nolvm);
    CI_COPY(nofilerfence);
    CI_COPY(readonly);
    CI_COPY(unrelated);
    CI_COPY(capabilities);
    CI_COPY(onenode);
    CI_COPY(status);
    CI_COPY(split);
#undef CI_COPY
#define CI_COPY_SIZE(field)                                        \
    do {                                                           \
        info->field = request->field;                              \
        CI_TRACE("build_legacy_command_info(): " #field " %llu\n", \
                 (unsigned long long)info->field);                 \
    } while (0)
    CI_COPY_SIZE(dgsize);
    CI_COPY_SIZE(delta);
    CI_COPY_SIZE(lunsize);
    CI_COPY_SIZE(count);
    CI_COPY_SIZE(hba);
    CI_COPY_SIZE(targetid);
#undef CI_COPY_SIZE
    info->pw_uid = static_cast<int32_t>(pwUid);
    info->pw_gid = static_cast<int32_t>(pwGid);
    CI_TRACE("build_legacy_command_info(): pw_uid %d\n", info->pw_uid);
    CI_TRACE("build_legacy_command_info(): pw_gid %d\n", info->pw_gid);

    bool failed = false;
    info->userid = strdup(name);
    if (!info->userid) {
        CI_TRACE("build_legacy_command_info(): cmd memory alloc failed \n");
        failed = true;
    } else {
        CI_TRACE("build_legacy_command_info(): userid %s \n", info->userid);
    }

    for (const TextField& text : kTextFields) {
        if (failed) break;
        const std::string& source = request->*text.source;
        if (source.empty()) continue;
        char* copy = strdup(source.c_str());
        if (!copy) {
            CI_TRACE("build_legacy_command_info(): cmd memory alloc failed \n");
            failed = true;
            break;
        }
        info->*text.field = copy;
        // A password given as an option is typed on the command line too (config set), so
        // every text is masked as the audit log and the other traces mask it.
        if (text.field == &command_info::password)
            CI_TRACE("build_legacy_command_info(): password \n");
        else
            CI_TRACE("build_legacy_command_info(): %s %s\n", text.name,
                     crbl_mask_secret(copy, request->password.c_str()).c_str());
    }

    // Entries beyond the record's lists are ignored: the client never sends more than 17.
    size_t entries = request->cmd_elements.size();
    if (entries > CMD_ELEMENT_MAXTYPE) entries = CMD_ELEMENT_MAXTYPE;
    for (size_t i = 0; i < entries && !failed; ++i) {
        const KVXCLI__CommandElement& entry = request->cmd_elements[i];
        if (entry.names.empty()) continue;
        cmd_element& element = info->cmd_elements[i];
        element.names = static_cast<char**>(calloc(entry.names.size(), sizeof(char*)));
        if (!element.names) {
            CI_TRACE("build_legacy_command_info(): cmd memory alloc failed \n");
            failed = true;
            break;
        }
        element.type = entry.type;
        for (size_t n = 0; n < entry.names.size(); ++n) {
            element.names[n] = strdup(entry.names[n].c_str());
            if (!element.names[n]) {
                CI_TRACE("build_legacy_command_info(): cmd elem memory alloc failed \n");
                failed = true;
                break;
            }
            element.count = static_cast<int32_t>(n + 1);
            CI_TRACE(
                "build_legacy_command_info(): cmdelem index %d  elemname index %d  cmd elem type "
                "%d cmelem val: %s\n",
                (int)i, (int)n, element.type,
                crbl_mask_secret(element.names[n], request->password.c_str()).c_str());
        }
        if (failed && element.count == 0) {
            free(element.names);
            element.names = nullptr;
        }
    }

    if (failed) {
        freeElements(info);
        freeTexts(info);
        free(info);
        CI_TRACE("kelvaned:build_legacy_command_info(): free and exit ret = %d \n",
                 CRBL_ERROR_NO_MEMORY);
        return CRBL_ERROR_NO_MEMORY;
    }
    *record = info;
    return 0;
}

void free_command_info(command_info* record) {
    CI_TRACE("kelvaned:free_command_info(): started \n");
    if (!record) {
        CI_TRACE("kelvaned:free_command_info(): pcmd_info null \n");
        return;
    }
    freeElements(record);
    CI_TRACE("kelvaned:free_command_info(): cmd elements freed \n");
    freeTexts(record);
    free(record);
    CI_TRACE("kelvaned:free_command_info(): success ret \n");
}

void free_command_info_arg(void* record) {
    free_command_info(static_cast<command_info*>(record));
}
