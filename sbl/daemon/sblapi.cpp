/*
 * Runs host commands for the daemon and looks after the process state and jobs they depend on.
 * crbl_command finds the job by its tag, opens an audit record with the password masked, and lets
 * dispatch pick a handler by the numeric command type; the handler builds an operation, links it
 * to the job, runs it and prints its reports. crbl_create_job makes and starts a job, and
 * crbl_status_kvapi_job polls it by tag. crbl_init prepares tracing, the job queue, locks,
 * configuration and host facts before any of this, and crbl_deinit releases them.
 */
#include "sbl/daemon/sblapi.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <list>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/commands/IgroupOperation.h"
#include "sbl/daemon/Job.h"
#include "sbl/commands/PortsetOperation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/commands/SnapOperation.h"
#include "common/crbl_errors.h"
#include "sbl/daemon/hcal.h"
#include "sbl/daemon/sblcommands.h"
#include "sbl/core/sblconfig.h"
#include "sbl/core/sblmisc.h"

#include <stdsoap2.h>

// Turned on by sbl_init_steps at the end of a successful run, not by crbl_init, which only reads
// it to skip its own work. crbl_deinit turns it off, so both start-ups can run again in the same
// process.
bool g_sblInitialized = false;

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

namespace {

// These three codes are built from the component and subsystem as well as the error. Other
// functions here, such as crbl_create_job and the two runners, return the bare error codes.
constexpr int kUnknownCommand = CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NOT_SUPPORTED);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
constexpr int kThreadAttrError =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_CREATE_THREAD_FAILED);

// Passing a null pointer for %s is undefined, so optional strings of the record go through here
// before they are printed.
const char* orNull(const char* s) {
    return s ? s : "NULL";
}

// Path migration applies to the commands that read or write management and data paths of
// storage systems; for every other command it is off for the rest of the process.
bool keepsPathMigration(int type) {
    // The same type numbers that dispatch switches on. Neighbours can differ: 17 and 18 both go to
    // configCommand, but only 17 keeps path migration on.
    static const int kept[] = {5, 7, 17, 50, 52, 66, 73, 74, 75, 76, 82, 83, 84};
    return std::find(std::begin(kept), std::end(kept), type) != std::end(kept);
}

// Expects a record that is not null; its string fields may be null. The password shows as a mask
// or as NULL, so the dump tells whether one was given without revealing it.
void dumpCommandInfo(const command_info* c) {
    FILE* out = stdout;
    fprintf(out, "version %lx output <%p> errors <%p> \ninput_func <%p> input_func_arg <%p>\n",
            static_cast<unsigned long>(c->version), static_cast<void*>(c->output),
            static_cast<void*>(c->errors), reinterpret_cast<void*>(c->input_func),
            static_cast<void*>(c->input_func_arg));
    fprintf(out, "force %d full %d quiet %d verbose %d noprompt %d shrink %d\n", c->force, c->full,
            c->quiet, c->verbose, c->noprompt, c->shrink);
    fprintf(out, "reserve %d noreserve %d persist %d nopersist %d nolvm %d nofilerfence %d\n",
            c->reserve, c->noreserve, c->persist, c->nopersist, c->nolvm, c->nofilerfence);
    fprintf(out, "addlun %d autoexpand %d autorename %d all %d devices %d\n", c->addlun,
            c->autoexpand, c->autorename, c->all, c->devices);
    fprintf(out, "readonly %d unrelated %d\n", c->readonly, c->unrelated);
    fprintf(out,
            "fstype %s fsopts %s mntopts %s volmgr %s date %s\nfilename %s user %s password %s\n",
            orNull(c->fstype), orNull(c->fsopts), orNull(c->mntopts), orNull(c->volmgr),
            orNull(c->date), orNull(c->filename), orNull(c->user),
            c->password ? CRBL_SECRET_MASK : "NULL");
    // The command line may repeat the password, so it is masked here as well; masking the password
    // field alone would still print it.
    std::string cmdLine = crbl_mask_secret(c->cmd_line, c->password);
    fprintf(out, "cmd_line %s\neptid %s\n", c->cmd_line ? cmdLine.c_str() : "NULL",
            orNull(c->eptid));
    // The casts make each argument match %llu whatever the width of the field's own type.
    fprintf(out, "dgsize %llu delta %llu lunsize %llu count %llu hba %llu targetid %llu\n",
            static_cast<unsigned long long>(c->dgsize), static_cast<unsigned long long>(c->delta),
            static_cast<unsigned long long>(c->lunsize), static_cast<unsigned long long>(c->count),
            static_cast<unsigned long long>(c->hba), static_cast<unsigned long long>(c->targetid));
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; ++i) {
        const auto& list = c->cmd_elements[i];
        if (list.count == 0) continue;
        // This prefix takes seven characters, as many as the blanks put before each later name, so
        // the names of one element type line up in a column. Types with no names print nothing.
        fprintf(out, "  %2d:  ", i);
        for (int n = 0; n < list.count; ++n) {
            if (n > 0) fputs("       ", out);
            fprintf(out, "%s \n", list.names ? orNull(list.names[n]) : "NULL");
        }
    }
    fflush(out);
}

// The job and the operation know each other; the operation knows who asked.
void linkJob(Job* job, Operation* operation) {
    // Without a job the operation simply stays unlinked, which lets listCommand call this without
    // a check of its own.
    if (!job) return;
    job->m_operation = operation;
    operation->setJob(job);
    operation->setUserCred();
}

// Looks for the job's address in the global list, under the queue lock because other threads may
// change the list. When the lock cannot be taken the answer is false.
bool isQueued(const Job* job) {
    if (Job::lockQueue() != 0) return false;
    bool queued = std::find(g_JobList.begin(), g_JobList.end(), job) != g_JobList.end();
    Job::unlockQueue();
    return queued;
}

// A command run without a tag has no job. It then works with a null SOAP context and, through
// responseOf, a null response.
struct soap* soapOf(Job* job) {
    return job ? Job::getSoapCtx(job) : nullptr;
}

void* responseOf(Job* job) {
    return job ? job->m_input.out_arg : nullptr;
}

void sendCreateEvents(SnapOperation* operation) {
    if (!checkIfHcalMsgNeeded()) return;
    std::list<std::string> names = operation->getFilerNames();
    // unique() drops only equal neighbours, so the names must be sorted first: b, a, b becomes a,
    // b, b and then a, b. Each storage system thus gets one message per snapshot creation.
    names.sort();
    names.unique();
    for (const std::string& name : names) {
        if (g_traceLevel > 4)
            CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, 6, "HCAL message for filer : %s\n", name.c_str());
        buildAndSendHcal(operation, 5, 6, name.c_str());
    }
}

int snapCommand(Job* job, int type, command_info* cmdInfo) {
    // The pointer frees the operation on every return path. The nothrow form turns a failed
    // allocation into kNoMemory; a std::bad_alloc would instead reach the handler in crbl_command,
    // which ends the process.
    std::unique_ptr<SnapOperation> held(new (std::nothrow) SnapOperation(type));
    SnapOperation* operation = held.get();
    if (!operation) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "snapCommand: NO MEMORY for SnapOperation object");
        return kNoMemory;
    }
    if (job) {
        linkJob(job, operation);
        API_TRACE(CRBL_INFO_LEVEL, "Job tag %s \n", job->m_tag);
    }
    struct soap* soap = soapOf(job);
    void* response = responseOf(job);
    int ret = operation->init(cmdInfo, soap);
    if (ret != 0) {
        // The reports have to be complete before printErrorReports shows them. Its result, not the
        // status of init, is what the caller gets.
        reportUnexplainedFailure(operation, type, ret, __FILE__, __LINE__);
        operation->apiUpdateErrorReport(type);
        API_TRACE(CRBL_FATALERROR_LEVEL, "snapCommand: %s initialization failed %d",
                  getCommandTypeName(operation->getCmdType()), ret);
        ret = printErrorReports(cmdInfo, operation);
        return ret;
    }
    bool printReports = true;
    switch (type) {
        case SNAP_SHOW:
        case KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO:
            ret = operation->snapShow(soap, response);
            break;
        case SNAP_CREATE:
        case KVAPI_SNAPSHOT_CREATE:
            ret = operation->create(soap, response);
            break;
        case SNAP_DELETE:
            ret = operation->snapDelete();
            break;
        case SNAP_RENAME:
            ret = operation->snapRename();
            break;
        case SNAP_RESTORE:
        case KVAPI_SNAPSHOT_RESTORE:
        case KVAPI_DATASET_SNAP_RESTORE:
            ret = operation->zureVovudud(soap, response);
            break;
        // Takes whichever types dispatch sends here that no case above names. The connect runs
        // between acquiring and releasing the volume-manager lock, and is skipped when the lock is
        // refused.
        default: {  // connect
            // This flag hides the outer held, which still owns the operation; it carries the
            // outcome of the acquire to the release.
            bool held = false;
            ret = operation->acquireVmLock(held);
            if (ret == 0) {
                // Its failures reach the result through the reports.
                operation->snapConnect(soap, response);
                ret = operation->releaseVmLock(held);
            }
            // A failed acquire or release skips the report block below, so its status is returned
            // as it is.
            printReports = ret == 0;
            break;
        }
    }
    // A listing prints the failures of the objects it was given itself and answers their
    // status; the other commands say why they fail in their reports.
    const bool listing = type == SNAP_SHOW || type == KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
    if (printReports) {
        if (!listing) reportUnexplainedFailure(operation, type, ret, __FILE__, __LINE__);
        operation->apiUpdateErrorReport(type);
        int printed = printErrorReports(cmdInfo, operation);
        if (!listing) ret = printed;
        // Tested after ret has taken the printed status, so a creation whose reports amount to a
        // failure sends no events.
        if (ret == 0 && (type == SNAP_CREATE || type == KVAPI_SNAPSHOT_CREATE))
            sendCreateEvents(operation);
    }
    operation->deinit();
    return ret;
}

// Shared run for operations that have init(type, cmdInfo) and one method taking the type. The
// method is skipped when init fails, but reports and deinit follow either way. Unlike snapCommand,
// it returns the operation's own status and ignores that of printErrorReports.
template <typename Op>
int listCommand(Job* job, int type, command_info* cmdInfo, const char* noMemory,
                int (Op::*method)(int)) {
    Op* operation = new (std::nothrow) Op(type);
    if (!operation) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "%s", noMemory);
        return kNoMemory;
    }
    linkJob(job, operation);
    int ret = operation->init(type, cmdInfo);
    if (ret == 0) ret = (operation->*method)(type);
    printErrorReports(cmdInfo, operation);
    operation->deinit();
    delete operation;
    return ret;
}

// Gives listCommand the single int(int) method it needs, choosing the real action from the type.
// The inherited constructors let it be built from the type like its base.
struct PortsetRunner : PortsetOperation {
    using PortsetOperation::PortsetOperation;
    int run(int type) {
        switch (type) {
            case PORTSET_ADD:
                return addPortsets();
            case PORTSET_LIST:
                return listPortsets();
            case PORTSET_DELETE:
                return deletePortsets();
            default:
                return CRBL_ERROR_NOT_SUPPORTED;
        }
    }
};

// The igroup counterpart of PortsetRunner, with the same shape so that the same template can drive
// it.
struct IgroupRunner : IgroupOperation {
    using IgroupOperation::IgroupOperation;
    int run(int type) {
        switch (type) {
            case IGROUP_ADD:
                return addIgroups();
            case IGROUP_DELETE:
                return deleteIgroups();
            case IGROUP_LIST:
                return listIgroups();
            default:
                return CRBL_ERROR_NOT_SUPPORTED;
        }
    }
};

// Maps a command type to its handler; job may be null. A new type needs a case here, or a place in
// the ranges under default, before it can run.
int dispatch(Job* job, int type, command_info* cmdInfo) {
    switch (type) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
        case 43:
        case 44:
        case 46:
        case 48:
        case 75:
        case 76:
            return snapCommand(job, type, cmdInfo);
        case 6:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 25:
        case 26:
        case 37:
        case 38:
        case 39:
        case 40:
        case 41:
        case 42:
        case 45:
        case 47:
        case 49:
            return storageCommand(job, type, cmdInfo);
        case 14:
        case 15:
        case 16:
            return configIpMigrateCommand(job, type, cmdInfo);
        case 17:
        case 18:
            return configCommand(job, type, cmdInfo);
        case 19:
        case 20:
        case 21:
        case 24:
            return configAccessCommand(job, type, cmdInfo);
        case 22:
        case 23:
            return configLunCommand(job, type, cmdInfo);
        case 27:
        case 28:
        case 29:
            return listCommand<PortsetRunner>(job, type, cmdInfo,
                                              "portsetCommand: NO MEMORY for Operation object",
                                              &PortsetRunner::run);
        case 30:
        case 31:
        case 32:
            return datasetCLICommand(job, type, cmdInfo);
        case 33:
        case 34:
        case 35:
            return listCommand<IgroupRunner>(job, type, cmdInfo,
                                             "igroupCommand: NO MEMORY for Operation object",
                                             &IgroupRunner::run);
        case 99:
            return homecallCommand(job, type, cmdInfo);
        case 100:
        case 101:
        case 102:
        case 103:
        case 104:
            return cloneSplitCommand(job, type, cmdInfo);
        default:
            // Explicit cases win over these ranges, and the gap between them is deliberate: 75 and
            // 76 belong to snapCommand. A type in no group, such as 36 or 94, ends as
            // kUnknownCommand.
            if ((type >= 50 && type <= 74) || (type >= 77 && type <= 93))
                return datasetCommand(job, type, cmdInfo);
            return kUnknownCommand;
    }
}

}  // namespace

// Returns the command's status, or -1 when a tag is given that no job has. A null tag is allowed
// and runs the command without a job.
int crbl_command(const char* tag, int cmdType, command_info* cmdInfo) {
    Job* job = nullptr;
    if (tag) {
        Job::find(tag, &job);
        API_TRACE(CRBL_UNKNOWN_LOGLEVEL, "Job tag: %s, cmd_type:%d", tag, cmdType);
        if (!job) return -1;
    }
    // Assistant start-up is the work of sbl_init, so this type is answered with success before any
    // audit record is opened. The tag has been checked by then, so an unknown one still gives -1.
    if (cmdType == INIT_ASSISTANTS) return 0;
    // The audit record and the trace never carry the record's password, which a config set
    // line may hold; the record names the requesting user (a child daemon runs as root).
    const std::string cmdLine =
        cmdInfo ? crbl_mask_secret(cmdInfo->cmd_line, cmdInfo->password) : std::string();
    unsigned int uid = 0, gid = 0;
    commandRequesterIds(cmdType, cmdInfo, &uid, &gid);
    // The line is passed as an argument to "%s", never as the format, since a percent sign typed
    // by the user would otherwise be read as a conversion.
    unsigned int txn = CrblAuditBegin(uid, gid, "%s", cmdLine.c_str());
    API_TRACE(CRBL_UNKNOWN_LOGLEVEL, "%s", cmdLine.c_str());
    // A debug request prints the record and reports success; the command itself is not run, and
    // path migration keeps its setting.
    if (cmdInfo && cmdInfo->cli_debug) {
        dumpCommandInfo(cmdInfo);
        return 0;
    }
    // Done before dispatch so that the command already runs with migration off. Nothing here turns
    // it on again: after a type 18, a later type 17 in the same process also finds it off.
    if (g_migratePaths == 1 && !keepsPathMigration(cmdType)) {
        API_TRACE(CRBL_INFO_LEVEL, "crbl_command: turning off g_migratePath for command: %s.",
                  getCommandTypeName(cmdType));
        g_migratePaths = 0;
    }
    int ret;
    try {
        // Only exceptions derived from std::exception are caught. They end the whole process with
        // exit status 1, so no status reaches the caller; handlers should return error codes for
        // failures they expect.
        ret = dispatch(job, cmdType, cmdInfo);
    } catch (const std::exception& e) {
        FILE* errors = cmdInfo && cmdInfo->errors ? cmdInfo->errors : stderr;
        // typeid on the reference gives the class actually thrown, in the compiler's own spelling,
        // not std::exception.
        fprintf(errors, "Unexpected exception of type %s caught with description: %s\n",
                typeid(e).name(), e.what());
        fflush(errors);
        exit(1);
    }
    SblDataBank::show(nullptr, nullptr);
    // The cast widens a negative status to a huge value: -1 is passed as the largest unsigned
    // long.
    CrblAuditComplete(txn, static_cast<unsigned long>(ret));
    if (ret != 0)
        API_TRACE(CRBL_ADMINERROR_LEVEL, "crbl_command: %s FAILED %d", getCommandTypeName(cmdType),
                  ret);
    return ret;
}

// A result of 0 means the job was queued, not that its command succeeded; that is asked for later
// through crbl_status_kvapi_job.
int crbl_create_job(struct soap* soap, job_input* input, char** tag) {
    if (tag) *tag = nullptr;
    Job* job = new (std::nothrow) Job(soap, input);
    if (!job) return CRBL_ERROR_NO_MEMORY;
    // A job whose set-up failed is not in the queue: nobody could find, poll or remove it, so
    // it is not run but dropped (its request's argument and response go with it).
    if (!isQueued(job)) {
        delete job;
        return CRBL_ERROR_NO_MEMORY;
    }
    // The copy is made in the SOAP context's memory, which gSOAP releases with the context's other
    // data, so the caller must not free it. Without a context no tag is handed back.
    if (tag) *tag = soap ? soap_strdup(soap, job->m_tag) : nullptr;
    // An internal job is left in the queue without being started here; a job without input counts
    // as an ordinary one and is executed.
    if (!(input && (input->flag & JOB_INPUT_INTERNAL))) job->execute();
    return 0;
}

int crbl_status_kvapi_job(struct soap*, const char* tag, void** response) {
    Job* job = nullptr;
    if (tag) Job::find(tag, &job);
    if (!job) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_DAEMON, DAEMON_JOB,
                  "crbl_status_kvapi_job: unable to find job with tag %s\n", tag ? tag : "");
        return CRBL_ERROR_OBJECT_NOT_FOUND;
    }
    // Response and status are read under one lock so that they describe the same moment of the
    // job.
    Job::lock(job);
    void* out = job->m_input.out_arg;
    int status = job->m_status;
    Job::unlock(job);
    // Set even while the job is still busy. The pointer refers to the job's own response, not to a
    // copy. When no job is found, *response is left as it was.
    if (response) *response = out;
    if (!out) return CRBL_ERROR_INTERNAL_ERROR;
    // 0 means finished, whether the job completed or failed; CRBL_ERROR_BUSY tells the caller to
    // poll again.
    return status == JOB_STATUS_COMPLETED || status == JOB_STATUS_FAILED ? 0 : CRBL_ERROR_BUSY;
}

// The order matters: tracing comes first because later steps write to the trace, and the early
// failures also go to stderr, where they show even without a log. Configuration is loaded before
// the environment is set from it.
int crbl_init(void) {
    if (g_sblInitialized) return 0;
    g_traceLevel = 0;
    g_traceEnabled = 0;
    int ret = CrblTraceInit();
    if (ret != 0) {
        fprintf(stderr, "ERROR: failed to initialize %s. Logging subsystem error: %ld",
                g_productName, static_cast<long>(ret));
        return CRBL_ERROR_INITIALIZATION_ERROR;
    }
    ret = Job::JobQueueInit();
    if (ret != 0) {
        fprintf(stderr, "ERROR: failed to initialize %s. Job queue subsystem error: %ld",
                g_productName, static_cast<long>(ret));
        return CRBL_ERROR_INITIALIZATION_ERROR;
    }
    ret = sbl_lock_init();
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "Locking subsystem failed to initialize, %d", ret);
        fprintf(stderr, "ERROR: failed to initialize %s. Locking subsystem error: %ld",
                g_productName, static_cast<long>(ret));
        return CRBL_ERROR_INITIALIZATION_ERROR;
    }
    if (!config_init(GetDefaultConfigXMLFile(), GetConfigFilePath()))
        return CRBL_ERROR_INITIALIZATION_ERROR;
    config_set_environment();
    CrblRotateLogs(CRBL_DAEMON_TRACE, 0);
    CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_SBL_API, "%s Version %s\t(%s)", g_productName,
              g_productVersion, config_build_string());
    int armed = 0;
    if (testpoint_hitn(1, "sblapi", "init-testpoints", __FILE__, __LINE__, &armed))
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_SBL_API, "Testpoints are initialized!");
    // The buffer is allocated once and reused by a later call. Running out of memory here is
    // tolerated: start-up goes on without a host name.
    if (!g_localHostName) g_localHostName = static_cast<char*>(calloc(1, SBL_LOCAL_HOST_NAME_SIZE));
    if (g_localHostName) {
        gethostname(g_localHostName, SBL_LOCAL_HOST_NAME_SIZE - 1);
        // gethostname need not terminate a name it had to cut, so the last byte is set to zero by
        // hand.
        g_localHostName[SBL_LOCAL_HOST_NAME_SIZE - 1] = '\0';
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_SBL_API, "Local host name: %s",
                  g_localHostName);
    }
    // A system type that is already known is kept, and the detection below is skipped.
    if (g_ostype != OS_UNKNOWN) return 0;
    struct utsname uts;
    if (uname(&uts) != 0) return CRBL_ERROR_INITIALIZATION_ERROR;
    static const struct {
        const char* name;
        int type;
    } kSystems[] = {
        {"HP-UX", OS_HPUX}, {"SunOS", OS_SOLARIS}, {"AIX", OS_AIX}, {"Linux", OS_LINUX}};
    // The name must match exactly. A system outside the table leaves g_ostype unknown and makes
    // start-up fail.
    for (const auto& system : kSystems) {
        if (strcmp(uts.sysname, system.name) == 0) {
            g_ostype = system.type;
            CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_SBL_API, "Host OS name: %s",
                      uts.sysname);
            return 0;
        }
    }
    return CRBL_ERROR_INITIALIZATION_ERROR;
}

int crbl_deinit(void) {
    SblDataBank::removeAll();
    free(g_localHostName);
    // Cleared so that a later crbl_init allocates a new buffer instead of writing to freed memory,
    // and so that a second crbl_deinit frees nothing.
    g_localHostName = nullptr;
    sbl_lock_destroy();
    CrblTraceDeinit();
    Job::JobQueueDeinit();
    g_sblInitialized = false;
    return 0;
}


// Prepares attributes for the caller's threads; the caller owns attr. The pthread functions return
// their error number directly rather than through errno. That number goes to the trace, while the
// caller sees the one code kThreadAttrError.
int crbl_init_thread_attr(pthread_attr_t* attr) {
    int ret = pthread_attr_init(attr);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "crbl_init_thread_attr: pthread_attr_init failed: %d\n",
                  ret);
        return kThreadAttrError;
    }
    ret = pthread_attr_setstacksize(attr, CRBL_THREAD_STACK_SIZE);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL,
                  "crbl_init_thread_attr: pthread_attr_setstacksize failed: %d\n", ret);
        return kThreadAttrError;
    }
    // The guard area sits past the end of the stack, so an overflow faults there instead of
    // silently overwriting other memory.
    ret = pthread_attr_setguardsize(attr, CRBL_THREAD_GUARD_SIZE);
    if (ret != 0) {
        API_TRACE(CRBL_FATALERROR_LEVEL,
                  "crbl_init_thread_attr: pthread_attr_setguardsize failed: %d\n", ret);
        return kThreadAttrError;
    }
    // System scope makes each thread compete for the processor with all threads on the host, not
    // just those of this process.
    if (pthread_attr_setscope(attr, PTHREAD_SCOPE_SYSTEM) != 0) return kThreadAttrError;
    return 0;
}
