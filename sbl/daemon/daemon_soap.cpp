// Accept loop, connection threads and the operations of the command-line service KVXCLI.
//
// Every operation authenticates first (daemon password, and for callers on this host the
// claimed login name, see sbl/daemon_auth.h). Job-level problems travel inside a normal reply;
// the SOAP status of an operation is only 0, 401, 11 (no memory for the reply) or a passed-on
// status (127, lock creation failures).
#include "sbl/daemon/daemon_trace.h"
#include "sbl/daemon/daemon_soap.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/connection_threads.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/command_info.h"
#include "sbl/core/hostlocks.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/core/sblglobals.h"
#include "soap/soapH.h"

namespace {

#define trace(level, ...) daemonTrace(DAEMON_SOAP, level, __VA_ARGS__)

#define heartbeat(level, ...) daemonTrace(DAEMON_HEARTBEAT, level, __VA_ARGS__)

// A reply record allocated in the request's SOAP memory and emptied; null (after the
// operation's own trace) when the memory cannot be had.
template <class Record>
Record* newReply(struct soap* soap,
                 Record* (*instantiate)(struct soap*, int, const char*, const char*, size_t*),
                 int level, const char* nullTrace) {
    Record* out = instantiate(soap, -1, nullptr, nullptr, nullptr);
    if (!out) {
        trace(level, "%s", nullTrace);
        return nullptr;
    }
    out->soap_default(soap);
    return out;
}

bool isRoot(const struct soap* soap) {
    return soap->userid && strcmp(soap->userid, "root") == 0;
}

bool stopping() {
    return daemonState == DAEMON_STOPPING || daemonState == DAEMON_FORCE_STOP;
}

// The command line as it may be traced: a password given on it is masked.
std::string traceableCommandLine(const KVXCLI__KVXCommandInfo* info) {
    return crbl_mask_secret(info->cmd_line.c_str(), info->password.c_str());
}

// Whether the job made it into the queue (a job whose set-up failed exists but is not queued,
// so it could never be found by its tag).
bool isQueued(const Job* job) {
    if (Job::lockQueue() != 0) return false;
    bool queued = std::find(g_JobList.begin(), g_JobList.end(), job) != g_JobList.end();
    Job::unlockQueue();
    return queued;
}

// The caller is the job's requesting user (exact comparison of the login names).
bool ownsJob(const struct soap* soap, const Job* job) {
    return soap->userid && job->m_user == soap->userid;
}

// Wakes the master's accept loop out of its wait: written once a stop has been answered, so
// that the loop acts on the new state at once instead of after its accept time-out.
int g_acceptWake[2] = {-1, -1};

// Waits at most seconds (0: without end) for a connection or a wake-up; true when a
// connection is waiting. A wake-up, a signal or the time-out returns false, and the loop
// looks at the daemon state again.
bool waitForConnection(struct soap* server, int seconds) {
    pollfd fds[2] = {{server->master, POLLIN, 0}, {g_acceptWake[0], POLLIN, 0}};
    int n = poll(fds, g_acceptWake[0] >= 0 ? 2 : 1, seconds > 0 ? seconds * 1000 : -1);
    if (n > 0 && (fds[1].revents & POLLIN)) {
        char drain[64];
        while (read(g_acceptWake[0], drain, sizeof drain) > 0) {
        }
    }
    return n > 0 && fds[0].revents != 0;
}

}  // namespace

void kvx_wake_accept_loop(void) {
    int fd = g_acceptWake[1];
    if (fd >= 0) {
        ssize_t ignored = write(fd, "w", 1);  // a full pipe is awake already
        (void)ignored;
    }
}

void release_soap_copy(struct soap* copy) {
    soap_destroy(copy);
    soap_end(copy);
    soap_free(copy);  // soap_done and free of the copy
}

void* process_request(void* connection) {
    struct soap* soap = static_cast<struct soap*>(connection);
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:process_request(): started \n");
    kvx_serve_connection(soap, g_useHttps_daemon != 0);  // under daemon_request_limits.h
    release_soap_copy(soap);
    // Only after the answer has gone: the master must not end before its caller has it.
    if (daemonMaster && stopping()) kvx_wake_accept_loop();
    // In a child daemon this is the thread that forked it: its synchronous job is answered.
    Job::endChildAfterItsRequest();
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:process_request(): exit \n");
    return nullptr;
}

int kvx_accept_loop(struct soap* server) {
    int lastCreate = 0;
    if (g_acceptWake[0] < 0 && pipe2(g_acceptWake, O_CLOEXEC | O_NONBLOCK) != 0)
        g_acceptWake[0] = g_acceptWake[1] = -1;  // then only the time-out ends a wait
    for (;;) {
        connection_threads_join_ended();
        CrblRotateLogs(CRBL_DAEMON_TRACE, 0);
        heartbeat(CRBL_VERBOSE_LEVEL,
                  "kelvaned:main(): periodic cleanup internal stale job queue \n");
        Job::cleanup_jobs();
        // A stop asked by a signal: the held polls answer now (the stop operation tells them
        // itself).
        if (daemonState == DAEMON_FORCE_STOP || daemonState == DAEMON_STOPPING)
            daemon_holds_release_all();
        if (daemonState == DAEMON_FORCE_STOP) break;
        if (daemonState == DAEMON_STOPPING) {
            trace(CRBL_VERBOSE_LEVEL,
                  "kelvaned:main(): DAEMON_STOPPING check if all jobs are completed \n");
            if (Job::check_if_all_jobs_completed()) break;
        }
        heartbeat(CRBL_VERBOSE_LEVEL, "kelvaned:main(): soap accept \n");
        // While a normal stop waits for the running jobs, the loop looks at them every second.
        int wait = server->accept_timeout;
        if (daemonState == DAEMON_STOPPING && (wait <= 0 || wait > 1)) wait = 1;
        if (!waitForConnection(server, wait)) {
            heartbeat(CRBL_FATALERROR_LEVEL,
                      "kelvaned:main(): soap accept failed with TCP error: %d\n", SOAP_TCP_ERROR);
            continue;
        }
        if (!soap_valid_socket(soap_accept(server))) {
            if (server->error == SOAP_TCP_ERROR)
                heartbeat(CRBL_FATALERROR_LEVEL,
                          "kelvaned:main(): soap accept failed with TCP error: %d\n",
                          server->error);
            else
                heartbeat(CRBL_VERBOSE_LEVEL,
                          "kelvaned:main(): soap accept failed with error: %d\n", server->error);
            continue;
        }
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:main(): make soap copy \n");
        struct soap* copy = soap_copy(server);
        if (!copy) {
            trace(CRBL_FATALERROR_LEVEL,
                  "kelvaned:main(): soap_copy failed, dropping soap request\n");
            soap_force_closesock(server);
            continue;
        }
        // The copy owns the accepted socket from here; the server context keeps listening.
        // With HTTPS the connection's thread makes the handshake (kvx_serve_connection): made
        // here, one silent peer would hold every other caller up.
        server->socket = SOAP_INVALID_SOCKET;
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:main(): init thread \n");
        pthread_attr_t attr;
        int res = crbl_init_thread_attr(&attr);
        if (res != 0) {
            int err = errno;
            fprintf(stderr,
                    "main(): Dropping soap request due to error creating pthread res: %d, errno: "
                    "%d\n",
                    lastCreate, err);
            trace(CRBL_VERBOSE_LEVEL,
                  "kelvaned:main(): Dropping soap request due to error %d %d \n", err, res);
            release_soap_copy(copy);
            continue;
        }
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:main(): create thread \n");
        lastCreate = connection_thread_start(&attr, process_request, copy, copy->socket);
        pthread_attr_destroy(&attr);
        if (lastCreate != 0) {
            trace(CRBL_FATALERROR_LEVEL,
                  "kelvaned:main(): pthread_create failed with error %d, dropping soap request\n",
                  lastCreate);
            release_soap_copy(copy);
            continue;
        }
        // The loop lets go of the thread here as a detach would; the connection list keeps it
        // only so that its end is joined (and waited for at the stop), never by this loop.
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:main(): pthread_detach done with status: %d\n", 0);
    }
    // A forced stop interrupts the running jobs first: a connection thread that waits for the
    // child daemon of a synchronous job then ends with it.
    if (daemonState == DAEMON_FORCE_STOP) {
        trace(CRBL_INFO_LEVEL, "kelvaned:main():DAEMON_FORCE_STOP: cancel all jobs \n");
        crbl_cancel_all_jobs();
    }
    connection_threads_join_all();
    return 0;
}

// ----- KVXCLI operations --------------------------------------------------------------------

int __KVXCLI__KVXCommandExecute(struct soap* soap, _KVXCLI__KVXCommandInfo* request,
                                _KVXCLI__KVXCommandExecuteOutput& result) {
    KVXCLI__KVXCommandInfo* info = request ? request->KvxCommandInfo : nullptr;
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandExecute: command to execute = %s\n",
          info ? traceableCommandLine(info).c_str() : "");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    result.KvxCommandExecuteOutput =
        soap_instantiate_KVXCLI__KVXCommandExecuteOutput(soap, -1, nullptr, nullptr, nullptr);
    KVXCLI__KVXCommandExecuteOutput* out = result.KvxCommandExecuteOutput;
    if (!out) {
        trace(CRBL_VERBOSE_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandExecute: unable to allocate memory for "
              "KVXCLI__KVXCommandExecuteOutput\n");
        trace(CRBL_FATALERROR_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandExecute: result->KvxCommandExecuteOutput is null \n");
        return SOAP_FATAL_ERROR;
    }
    out->soap_default(soap);

    // The record goes to the job that takes it; on every other way out it is freed here.
    command_info* madeRecord = nullptr;
    int built = info ? build_legacy_command_info(info, &madeRecord, soap->userid)
                     : CRBL_ERROR_INVALID_ARGUMENTS;
    Held<command_info, FreeCommandInfo> record(madeRecord);
    bool failed = true;
    if (stopping()) {
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandExecute: daemon stopping \n");
    } else if (built != 0) {
        trace(CRBL_FATALERROR_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandExecute: build_legacy_command_info failed with "
              "error %d\n",
              built);
    } else {
        job_input input{};
        input.cmd_type = info->cmd_type;
        input.in_arg = record.get();
        input.free_inarg = free_command_info_arg;
        input.out_arg = out;
        input.free_outarg = nullptr;
        input.flag = JOB_INPUT_REQUIRE_SOAP | JOB_INPUT_CLI_REQUEST;
        trace(CRBL_VERBOSE_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandExecute: JOB_INPUT_REQUIRE_SOAP | "
              "JOB_INPUT_CLI_REQUEST\n");
        Job* job = new (std::nothrow) Job(soap, &input);
        if (job) record.take();
        if (job && !isQueued(job)) {
            delete job;  // not in the queue: nobody else can see it; frees the record
            job = nullptr;
        }
        if (!job) {
            trace(CRBL_FATALERROR_LEVEL,
                  "kelvaned:__KVXCLI__KVXCommandExecute: Job creation failed %d\n", 0);
        } else {
            // Taken before the fork: once the child runs, the clean-up may drop the job.
            const std::string tag = job->m_tag;
            pid_t master = getpid();
            job->execute();
            if (getpid() != master) {
                trace(CRBL_FATALERROR_LEVEL,
                      "kelvaned:__KVXCLI__KVXCommandExecute: child process exit \n");
                Job::endChild();
            }
            out->tag = tag;
            out->errorCode = 0;
            out->message = "No Error";
            trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandExecute: success %s %s %d \n",
                  out->tag.c_str(), out->message.c_str(), out->errorCode);
            failed = false;
        }
    }
    if (failed) {
        out->tag = "Unknown";
        out->message =
            stopping() ? "Unable to execute command, KVX daemon stopping" : "Unable to create job";
        out->errorCode = built;
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandExecute: exit %s %s %d \n",
              out->tag.c_str(), out->message.c_str(), out->errorCode);
    }
    return SOAP_OK;
}

int __KVXCLI__KVXCommandStatus(struct soap* soap, _KVXCLI__StatusTag* request,
                               _KVXCLI__KVXCommandStatusOutput& result) {
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandStatus: stared\n");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    KVXCLI__KVXCommandStatusOutput* out = result.KvxCommandStatusOutput =
        newReply(soap, soap_instantiate_KVXCLI__KVXCommandStatusOutput, CRBL_FATALERROR_LEVEL,
                 "kelvaned:__KVXCLI__KVXCommandStatus: result->KvxCommandStatusOutput null \n");
    if (!out) return SOAP_FATAL_ERROR;
    const char* tag = request ? request->tag.c_str() : "";
    Job* job = nullptr;
    Job::find(tag, &job);
    if (!job) {
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandStatus: unable to find job with tag %s\n", tag);
        out->status = JOB_STATUS_CREATED;
        out->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        out->output = "Job not found";
    } else if (!ownsJob(soap, job)) {
        out->status = JOB_STATUS_CREATED;
        out->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        out->output = "Authorization failed";
    } else {
        trace(CRBL_VERBOSE_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandStatus: rcved status request for job %s\n", tag);
        // A client's poll may be held until its job changes; the loopback polls the master
        // forwards to a child, and the child's own answers, never are.
        job->status(out, daemonMaster ? static_cast<int>(soap->socket) : -1);
    }
    trace(CRBL_VERBOSE_LEVEL,
          "kelvaned:_KVXCLI__KVXCommandStatus: exit errorcode:%d ,statuscode: %d ,output: %s \n",
          out->errorCode, out->status, out->output.c_str());
    return SOAP_OK;
}

int __KVXCLI__KVXCommandCancel(struct soap* soap, _KVXCLI__CancelTag* request,
                               _KVXCLI__KVXCommandCancelOutput& result) {
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandCancel: started");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    KVXCLI__KVXCommandCancelOutput* out = result.KvxCommandCancelOutput =
        newReply(soap, soap_instantiate_KVXCLI__KVXCommandCancelOutput, CRBL_FATALERROR_LEVEL,
                 "kelvaned:__KVXCLI__KVXCommandCancel: result->KvxCommandCancelOutput null");
    if (!out) return SOAP_FATAL_ERROR;
    const char* tag = request ? request->tag.c_str() : "";
    Job* job = nullptr;
    Job::find(tag, &job);
    if (!job) {
        trace(CRBL_COMMANDERROR_LEVEL, "kelvaned:crbl_cancel_job: unable to find job with tag %s\n",
              tag);
        out->cancelStatus = false;
        out->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        out->message = "Job not found";
    } else if (!ownsJob(soap, job)) {
        out->cancelStatus = false;
        out->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        out->message = "Authorization failed";
    } else {
        job->m_soap = soap;
        trace(CRBL_VERBOSE_LEVEL,
              "kelvaned:__KVXCLI__KVXCommandCancel: rcved cancel request for job %s\n", tag);
        job->cancel(out);
    }
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXCommandCancel: exit %d %d  %s\n",
          (int)out->cancelStatus, out->errorCode, out->message.c_str());
    return SOAP_OK;
}

int __KVXCLI__KVXCommandUserInput(struct soap* soap, _KVXCLI__UserInput* request,
                                  _KVXCLI__KVXCommandUserInputOutput& result) {
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:KVXCommandUserInput: started\n");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    KVXCLI__KVXCommandUserInputOutput* out = result.KvxCommandUserInputOutput =
        newReply(soap, soap_instantiate_KVXCLI__KVXCommandUserInputOutput, CRBL_FATALERROR_LEVEL,
                 "kelvaned:KVXCommandUserInput: KvxCommandUserInputOutput null \n");
    if (!out) return SOAP_FATAL_ERROR;
    KVXCLI__UserInput* input = request ? request->KvxUserInput : nullptr;
    const char* tag = input ? input->tag.c_str() : "";
    Job* job = nullptr;
    Job::find(tag, &job);
    if (!job) {
        trace(CRBL_COMMANDERROR_LEVEL,
              "kelvaned:KVXCommandUserInput: unable to find job with tag %s\n", tag);
        out->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
        out->message = "Job not found";
    } else {
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:KVXCommandUserInput: job found, start authorize\n");
        if (!ownsJob(soap, job)) {
            out->errorCode = CRBL_ERROR_OBJECT_NOT_FOUND;
            out->message = "Authorization failure";
        } else {
            job->m_soap = soap;
            trace(CRBL_VERBOSE_LEVEL,
                  "kelvaned:__KVXCLI__KVXCommandUserInput: rcved user input for job %s\n", tag);
            job->setUserInput(input->answer.c_str(), out);
        }
    }
    return SOAP_OK;
}

int __KVXCLI__KVXDaemonStop(struct soap* soap, _KVXCLI__DaemonStopForce* request,
                            _KVXCLI__KVXDaemonStopOutput& result) {
    (void)result;
    bool force = request && request->force;
    trace(CRBL_WARNING_LEVEL,
          daemonMaster
              ? "kelvaned:__KVXCLI__KVXDaemonStop[Master]: rcved  daemon stop request (%s)\n"
              : "kelvaned:__KVXCLI__KVXDaemonStop[Child]: rcved  daemon stop request (%s)\n",
          force ? "force" : "normal");
    if (!isRoot(soap)) {
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonStop: non-root stop request\n");
        return 401;
    }
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    daemonState = force ? DAEMON_FORCE_STOP : DAEMON_STOPPING;
    daemon_holds_release_all();  // a held poll would hold the stop
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonStop: daemonState = %d\n",
          (int)daemonState);
    return SOAP_OK;
}

int __KVXCLI__KVXDaemonStatus(struct soap* soap, _KVXCLI__DaemonStatusRequest* request,
                              _KVXCLI__KVXDaemonStatusOutput& result) {
    (void)request;
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonStatus: rcved daemon status request\n");
    if (!isRoot(soap)) {
        trace(CRBL_WARNING_LEVEL, "kelvaned:__KVXCLI__KVXDaemonStatus: non-root status request\n");
        return 401;
    }
    // Unlike a bare reading of the status operation, a failed authentication ends it here.
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    KVXCLI__KVXDaemonStatusOutput* out = result.KvxDaemonStatusOutput =
        newReply(soap, soap_instantiate_KVXCLI__KVXDaemonStatusOutput, CRBL_VERBOSE_LEVEL,
                 "kelvaned:__KVXCLI__KVXDaemonStatus: KVXCLI__KVXDaemonStatusOutput null\n");
    if (!out) return SOAP_FATAL_ERROR;
    const char* report = Job::status_all(soap);
    out->report = report ? report : "";
    // A report that could not be made is no success.
    out->status = report ? 0 : CRBL_ERROR_LOCK_ERROR;
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonStatus: %d %s\n", out->status,
          out->report.c_str());
    return SOAP_OK;
}

int __KVXCLI__KVXDaemonRecover(struct soap* soap, _KVXCLI__DaemonRecoverForce* request,
                               _KVXCLI__KVXDaemonRecoverOutput& result) {
    bool force = request && request->force;
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonRecover: recover initiated \n");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    if (!isRoot(soap)) {
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonRecover: non-root request \n");
        return 401;
    }
    if (daemonState != DAEMON_RUNNING) {
        trace(CRBL_VERBOSE_LEVEL,
              "kelvaned:__KVXCLI__KVXDaemonRecover: daemon not running error \n");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    if (force) {
        trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonRecover: force = ON \n");
        Job::cancel_all_jobs();
    }
    if (g_enableParallelOps == 1)
        for (const char* letter = KVX_PARALLEL_OPS_LOCKS; *letter; ++letter)
            releaseAllInstancesofLock(*letter);
    if (force) {
        daemonState = DAEMON_FORCE_STOP;
    } else {
        ret = createLocksForParallelOps();
        if (ret != 0) {
            trace(CRBL_VERBOSE_LEVEL,
                  "kelvaned:__KVXCLI__KVXDaemonRecover: create locks unsuccessful %d \n", ret);
            return ret;
        }
    }
    KVXCLI__KVXDaemonRecoverOutput* out = result.KvxDaemonRecover =
        newReply(soap, soap_instantiate_KVXCLI__KVXDaemonRecoverOutput, CRBL_VERBOSE_LEVEL,
                 "kelvaned:__KVXCLI__KVXDaemonRecover: result->KvxDaemonRecover null \n");
    if (!out) return SOAP_FATAL_ERROR;
    out->status = 0;
    out->message = "Daemon recovery done";
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonRecover: %s \n", out->message.c_str());
    trace(CRBL_VERBOSE_LEVEL, "kelvaned:__KVXCLI__KVXDaemonRecover: exit ret = %d\n", 0);
    return SOAP_OK;
}
