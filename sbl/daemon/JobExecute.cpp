// Child daemons: the fork of a job, the child's loopback SOAP server (accept thread and one
// request thread per connection), and the master's side of the loopback: status, user input,
// stop, status polls and whole forwarded operations.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/name_lookup.h"
#include "common/tls_fork_gate.h"
#include "log/trace.h"
#include "log/trace_batch.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/daemon/connection_threads.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/daemon_trace.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "common/crbl_errors.h"
#include "sbl/core/daemon_transport.h"
#include "sbl/core/pwcipher.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/FilerInfoCache.h"
#include "soap/soapH.h"

namespace {

#define jobTrace(level, ...) daemonTrace(DAEMON_JOB, level, __VA_ARGS__)

pthread_mutex_t* g_interpreterLock = nullptr;
// The process that took the fork locks: after the fork, the one that differs is the child.
pid_t g_forkingProcess = 0;

const char* tagOf(const Job* job) {
    return job && job->m_tag ? job->m_tag : "";
}

// Argument of the child's accept thread and of each request thread: the job's tag and a SOAP
// context (the listening one, or one accepted connection's copy that the thread owns).
struct JobThreadArg {
    std::string tag;
    struct soap* soap;
};

void releaseContext(struct soap* soap) {
    if (!soap) return;
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);  // soap_done, then the context itself
}

// A loopback client context to the job's child: endpoint, basic-auth user and the daemon
// password. The password is wiped and dropped right after the call (dropPassword).
std::string endpointOf(int port);

constexpr int kConfiguredTimeouts = 0;
constexpr int kNoTimeouts = -1;

struct LoopbackCall {
    struct soap* soap = nullptr;
    char* password = nullptr;
    std::string user;
    std::string endpoint;

    ~LoopbackCall() {
        dropPassword();
        releaseContext(soap);
    }
    bool allocate() {
        soap = soap_new();
        if (soap) connect_through_name_lookup(soap);
        return soap != nullptr;
    }
    // The job's status as its child answers it, asked as the job's user: 0, the credential
    // store's status, or the call's SOAP error (SOAP_NO_DATA for a reply without a body).
    // `during` is called with true before the call and with false after it.
    template <class Around>
    int askStatus(const char* tag, const std::string& userid, int port,
                  _KVXCLI__KVXCommandStatusOutput& response, Around during,
                  int timeoutSeconds = kConfiguredTimeouts) {
        _KVXCLI__StatusTag request;
        request.tag = tag;
        int err = credentials(userid, timeoutSeconds);
        if (err != 0) return err;
        std::string to = endpointOf(port);
        during(true);
        err = soap_call___KVXCLI__KVXCommandStatus(soap, to.c_str(), "", &request, response);
        dropPassword();
        during(false);
        if (err == SOAP_OK && !response.KvxCommandStatusOutput) err = SOAP_NO_DATA;
        return err;
    }
    // 0, or the credential store's status. The call's send and receive time-outs: the
    // configured loopback time-out (kConfiguredTimeouts), the context's defaults
    // (kNoTimeouts), or that many seconds.
    int credentials(const std::string& userid, int timeoutSeconds) {
        char* storedUser = nullptr;
        int rc = get_userpass(KVX_DAEMON_ENTRY, &storedUser, &password, 1);
        free(storedUser);
        if (rc != 0) {
            if (password) crush_and_free(password);
            password = nullptr;
            return rc;
        }
        user = userid;
        set_daemon_credentials(soap, user.c_str(), password ? password : "");
        if (timeoutSeconds != kNoTimeouts) {
            int seconds = timeoutSeconds == kConfiguredTimeouts ? g_daemonSoapCallSendRecvTimeout
                                                                : timeoutSeconds;
            soap->send_timeout = seconds;
            soap->recv_timeout = seconds;
        }
        return 0;
    }
    void dropPassword() {
        if (soap) soap->passwd = nullptr;
        if (password) crush_and_free(password);
        password = nullptr;
    }
    static void crush_and_free(char* text) {
        explicit_bzero(text, strlen(text));
        free(text);
    }
};

std::string endpointOf(int port) {
    char buffer[64];
    snprintf(buffer, sizeof buffer, "http://localhost:%d", port);
    return buffer;
}

// The child's listening socket, kept for its request threads: shutting it down makes the
// accept thread's waiting accept return at once.
int g_childListenSocket = -1;

// The child's listening context and its thread argument, once its accept has ended: the
// child is about to exit, but a context is some 160 KB that nothing else frees. The socket
// is forgotten first, so that no late wake shuts down a descriptor that is reused.
void releaseChildListener(JobThreadArg* arg) {
    __atomic_store_n(&g_childListenSocket, -1, __ATOMIC_RELEASE);
    releaseContext(arg->soap);
    delete arg;
}

void* acceptTrampoline(void* arg) {
    Job::accept_soap_request(arg);
    return nullptr;
}

bool stopping() {
    int state = __atomic_load_n(&daemonState, __ATOMIC_ACQUIRE);
    return state == DAEMON_STOPPING || state == DAEMON_FORCE_STOP;
}

// Called by a request thread once its connection is answered and closed. A request that made
// the child stop (the stop operation, or the status reply that reported a synchronous job's
// completion) wakes the accept thread now instead of at its next accept time-out, so the child
// ends within moments. Waking only after the answer has gone keeps the child from ending
// before its peer has the reply. The master's own accept is woken by its signal path.
void wakeChildAcceptWhenStopping() {
    if (daemonMaster || !stopping()) return;
    int fd = __atomic_load_n(&g_childListenSocket, __ATOMIC_ACQUIRE);
    if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

// The child's word to the master that is waiting for it: a pipe whose write end only the
// child holds. The child writes a byte when the master has reason to look now (its command has
// ended; an asynchronous server accepts), and its exit closes the pipe. The master waits for
// that or for its heart-beat, whichever comes first: the heart-beat stays the longest wait
// between two looks, and a job that ends early is seen at once. The pipe is made and its
// write end closed in the master while every fork of a child daemon is held off
// (lockAllForFork), so that no other child daemon inherits it; close-on-exec keeps it out of
// the programs the child runs.
int g_childWordFd = -1;  // in a child daemon: its write end, or -1

// The word is one byte: kOutputWord when the job only has more output, kChangeWord for
// anything else (its end, a question, an error text, the port bound).
constexpr char kChangeWord = 'w';
constexpr char kOutputWord = 'o';
constexpr long kGatherOutputMillis = 10;
// The word of a command-line job's end may carry the status reply the child would give the
// master's next status call (the end, the return code, the texts it has not handed over
// yet), so that the master need not make that call: kStatusWord, this header (native
// integers: both ends are the same program), then the output and the error text. It goes in
// one write of at most PIPE_BUF bytes, which a pipe neither splits nor mixes with another
// word; a longer reply is not handed over, and the master asks for it as before.
constexpr char kStatusWord = 'r';
struct HandedHeader {
    int32_t status;
    int32_t errorCode;
    uint32_t outputLength;
    uint32_t errorLength;
};

// In a child daemon: an output word has been written that the master has not asked about
// yet. Until it asks, another output word would tell it nothing new and only wake it again.
bool g_outputWordUnasked = false;

void tellMaster(char word = kChangeWord) {
    int fd = g_childWordFd;
    if (fd < 0) return;
    ssize_t ignored = write(fd, &word, 1);  // a full pipe has woken the master already
    (void)ignored;
}

// The master's end: waits for the child's word, its exit or `seconds`.
struct ChildWord {
    int fd = -1;
    bool closed = false;  // the child's end has closed: it has exited or is exiting
    int stepsAfterClose = 0;

    ~ChildWord() {
        if (fd >= 0) close(fd);
    }
    static void sleepMillis(long millis) {
        struct timespec t = {static_cast<time_t>(millis / 1000), (millis % 1000) * 1000000L};
        while (nanosleep(&t, &t) != 0 && errno == EINTR) {
        }
    }
    void await(unsigned seconds) {
        const long limit = 1000L * seconds;
        if (fd < 0 && !closed) {
            sleepMillis(limit);  // no pipe: as without one
            return;
        }
        if (closed) {
            // The child is ending: its exit becomes visible to waitpid within moments. Look
            // again soon, at a growing step up to the heart-beat.
            static const long kSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
            const int n = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);
            long step = stepsAfterClose < n ? kSteps[stepsAfterClose] : limit;
            ++stepsAfterClose;
            sleepMillis(step < limit ? step : limit);
            return;
        }
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(limit)) <= 0) return;  // the heart-beat, or a signal
        char drain[64];
        ssize_t got = read(fd, drain, sizeof drain);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            close(fd);
            fd = -1;
            closed = true;
        }
    }
};

// A child daemon whose master has gone (killed, crashed) is told nothing any more: nobody
// polls its job or stops it, and no later master knows it. It watches for that itself (its
// parent pid changes when the master ends; the parent-death signal cannot serve, as it
// follows the master's thread that forked, which ends with its request) and then ends on its
// own: once its job has ended, or when the hung-child time has passed, as the master's
// clean-up would have killed it. A question of its job is answered no: nobody can answer it
// any more. A server child runs no job and serves only requests that come through the
// master, so it ends at once. A child told so that has not ended a few seconds later (a thread
// of it that cannot end) is ended by the watch.
struct MasterWatch {
    Job* job;
    pid_t master;
    std::string tag;
    bool server;
};

const unsigned kMasterWatchSeconds = 1;
const unsigned kChildEndGraceSeconds = 5;

void* watchMaster(void* argument) {
    MasterWatch* watch = static_cast<MasterWatch*>(argument);
    const char* tag = watch->tag.c_str();
    while (getppid() == watch->master) sleep(kMasterWatchSeconds);
    jobTrace(CRBL_FATALERROR_LEVEL,
             "Job[%s]::execute: master daemon %d is gone, child daemon ends with its job\n", tag,
             (int)watch->master);
    for (;;) {
        Job::lock(watch->job);
        int status = watch->job->m_status;
        time_t started = watch->job->m_startTime;
        Job::unlock(watch->job);
        if (status == JOB_STATUS_WAITING_INPUT) {
            jobTrace(CRBL_FATALERROR_LEVEL,
                     "Job[%s]::execute: nobody can answer the job's question any more, answering "
                     "no\n",
                     tag);
            KVXCLI__KVXCommandUserInputOutput reply;
            watch->job->setUserInput("n\n", &reply);
        } else if (watch->server || jobStatusFinished(status)) {
            jobTrace(CRBL_FATALERROR_LEVEL,
                     "Job[%s]::execute: job ended, stopping the child daemon of a gone master\n",
                     tag);
            __atomic_store_n(&daemonState, DAEMON_FORCE_STOP, __ATOMIC_RELEASE);
            int fd = __atomic_load_n(&g_childListenSocket, __ATOMIC_ACQUIRE);
            if (fd >= 0) shutdown(fd, SHUT_RDWR);
            sleep(kChildEndGraceSeconds);
            jobTrace(CRBL_FATALERROR_LEVEL,
                     "Job[%s]::execute: child daemon of a gone master did not end within %u "
                     "seconds, ending it\n",
                     tag, kChildEndGraceSeconds);
            Job::endChild();
        }
        if (time(nullptr) - started >= g_hungChildDaemonWaitTime) {
            jobTrace(CRBL_FATALERROR_LEVEL,
                     "Job[%s]::execute: job still running after %d seconds, ending the child "
                     "daemon of a gone master\n",
                     tag, g_hungChildDaemonWaitTime);
            CrblTraceFlush();
            _exit(1);
        }
        sleep(kMasterWatchSeconds);
    }
}

// Starts the watch; the child daemon works on without one when no thread can be had.
void startMasterWatch(Job* job, pid_t master, const std::string& tag, bool server) {
    MasterWatch* watch = new (std::nothrow) MasterWatch{job, master, tag, server};
    pthread_t thread;
    if (!watch || pthread_create(&thread, nullptr, watchMaster, watch) != 0) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::execute: no watch of the master daemon\n",
                 tag.c_str());
        delete watch;
        return;
    }
    pthread_detach(thread);
}

// In a child daemon: whether this thread is the one that forked it (the job's own thread),
// and the job's tag for the trace.
thread_local bool t_jobThreadOfChild = false;
char g_childJobTag[JOB_TAG_LENGTH + 1] = "";

}  // namespace

void Job::noticeChange(Job* job, bool outputOnly) {
    if (daemonMaster || !job || !(job->m_input.flag & JOB_INPUT_CLI_REQUEST)) return;
    if (!outputOnly) {
        tellMaster(kChangeWord);
        return;
    }
    // The text is in the job before this: a status reply that clears the flag after this
    // test has handed it over, and one that cleared it before makes this write the word.
    if (__atomic_exchange_n(&g_outputWordUnasked, true, __ATOMIC_ACQ_REL)) return;
    tellMaster(kOutputWord);
}

bool Job::handOverEnd() {
    // Only a job whose client's polls the master holds on the pipe: a master that waits for
    // its child itself (synchronous, keep-alive, server jobs) reads the pipe only as a wake.
    const uint32_t masterWaits =
        JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE | JOB_INPUT_START_ASYNC_SERVER;
    if (daemonMaster || g_childWordFd < 0 || !(m_input.flag & JOB_INPUT_CLI_REQUEST) ||
        (m_input.flag & masterWaits))
        return false;
    const HandedHeader header = {m_status, m_result, static_cast<uint32_t>(m_output.size()),
                                 static_cast<uint32_t>(m_errors.size())};
    if (1 + sizeof header + m_output.size() + m_errors.size() > PIPE_BUF) return false;
    std::string word(1, kStatusWord);
    word.append(reinterpret_cast<const char*>(&header), sizeof header);
    word += m_output;
    word += m_errors;
    // Not blocking and at most PIPE_BUF: written whole, or not at all when the pipe is full
    // (a full pipe has woken the master already, and it asks).
    if (write(g_childWordFd, word.data(), word.size()) != static_cast<ssize_t>(word.size()))
        return false;
    jobTrace(CRBL_VERBOSE_LEVEL,
             "Job[%s]::execute: the job's end handed to the master with the child's word: "
             "statusCode: %d errorCode: %d message: %s error message: %s\n",
             m_tag, m_status, m_result, m_output.c_str(), m_errors.c_str());
    // As a status reply hands them over.
    m_output.clear();
    m_errors.clear();
    m_completionReported = true;
    return true;
}

void Job::endChildAfterItsRequest() {
    if (daemonMaster || !t_jobThreadOfChild) return;
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: request answered, child daemon exits\n",
             g_childJobTag);
    // A request thread ending its connection is ended with the child too, not waited for.
    endChild();
}

void Job::endChild() {
    CrblTraceDefer(0);
    CrblTraceFlush();
    fflush(nullptr);
    _exit(0);
}

// ----- locks across fork --------------------------------------------------------------------

void Job::setInterpreterLock(pthread_mutex_t* interpreterLock) {
    g_interpreterLock = interpreterLock;
}

// No trace between the two calls: the trace mutex is held.
void Job::lockAllForFork() {
    sbl_lock();
    lockQueue();
    for (Job* job : g_JobList) lock(job);
    // Script calls trace and read credentials while they hold the interpreter lock, so the
    // interpreter lock comes before those two here, or a tracing bridge call deadlocks a fork.
    if (g_interpreterLock) pthread_mutex_lock(g_interpreterLock);
    CrblTraceLockForFork();
    pthread_mutex_lock(&encryptionMutex);
    // Held briefly and with nothing else inside by whoever takes them: innermost. The child
    // then finds no name lookup half-way (see name_lookup.h), its connection counts and the
    // accept loop's list of connection threads free.
    daemon_connections_lock();
    connection_threads_lock();
    kv_name_lookup_lock();
    // The TLS library's locks too: its state is the process's, not ours, and the child uses it
    // (see tls_fork_gate.h).
    g_forkingProcess = getpid();
    kv_tls_fork_lock();
}

void Job::unlockAllAfterFork() {
    kv_tls_fork_unlock(getpid() != g_forkingProcess);
    kv_name_lookup_unlock();
    connection_threads_unlock();
    daemon_connections_unlock();
    pthread_mutex_unlock(&encryptionMutex);
    CrblTraceUnlockAfterFork();
    if (g_interpreterLock) pthread_mutex_unlock(g_interpreterLock);
    for (auto it = g_JobList.rbegin(); it != g_JobList.rend(); ++it) unlock(*it);
    unlockQueue();
    sbl_unlock();
}

// ----- threads ------------------------------------------------------------------------------

int Job::executeScaleableThread(void* (*routine)(void*), void* arg, pthread_t* tid) {
    jobTrace(CRBL_FATALERROR_LEVEL, "Job::executeScaleableThread started");
    if (!tid) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job::executeScaleableThread invalid tid arg");
        return CRBL_ERROR_INVALID_ARGUMENTS;
    }
    *tid = 0;
    ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
    scinitattr run;
    int rc = port->initScaleableExecutionPort(run, 1);
    if (rc != 0) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job::executeScaleableThread failed to initialize thread");
        return rc;
    }
    ScaleableExecutionStatus progress;
    rc = port->startScaleableExecution(run, routine, arg, progress);
    if (rc != 0) {
        int err = errno;
        jobTrace(CRBL_ADMINERROR_LEVEL,
                 "Job::executeScaleableThread failed to create thread (%d:%d) %s, dropping soap "
                 "request\n",
                 err, rc, strerror(err));
        port->destroyScaleableExecutionPort(run);
        return rc;
    }
    *tid = run.seids[0];
    jobTrace(CRBL_FATALERROR_LEVEL, "Job::executeScaleableThread created thread id :%d\n",
             (int)(*tid & 0x7fffffff));
    port->destroyScaleableExecutionPort(run);
    return 0;
}

int Job::accept_soap_request(void* argument) {
    JobThreadArg* arg = static_cast<JobThreadArg*>(argument);
    const char* tag = arg->tag.c_str();
    struct soap* server = arg->soap;
    server->accept_timeout = g_childDaemonAcceptTimeout;
    server->accept_flags = SO_LINGER;
    server->linger_time = (unsigned short)g_daemonLingerTimeout;
    __atomic_store_n(&g_childListenSocket, server->master, __ATOMIC_RELEASE);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::accept_soap_request started \n", tag);
    for (;;) {
        if (stopping()) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::accept_soap_request daemon stopping \n", tag);
            break;
        }
        if (!soap_valid_socket(soap_accept(server))) {
            if (server->error == SOAP_TCP_ERROR || server->error == SOAP_OK) {
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::accept_soap_request soap TCP error \n", tag);
                continue;
            }
            soap_print_fault(server, stderr);
            break;
        }
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::accept_soap_request make safe soap copy \n", tag);
        struct soap* copy = soap_copy(server);
        if (!copy) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::accept_soap_request soap copy error \n", tag);
            soap_force_closesock(server);
            continue;
        }
        server->socket = SOAP_INVALID_SOCKET;  // the copy owns the connection
        JobThreadArg* request = new (std::nothrow) JobThreadArg{arg->tag, copy};
        pthread_t thread = 0;
        int rc = request ? executeScaleableThread(child_process_soap_request, request, &thread)
                         : CRBL_ERROR_NO_MEMORY;
        if (rc != 0) {
            jobTrace(CRBL_FATALERROR_LEVEL,
                     "Job[%s]::accept_soap_request: executeScaleableThread failed with error %d, "
                     "dropping soap request \n",
                     tag, errno);
            releaseContext(copy);
            delete request;
            continue;
        }
        pthread_detach(thread);
    }
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]:accept_soap_request exit \n", tag);
    return 0;
}

void* child_process_soap_request(void* argument) {
    JobThreadArg* arg = static_cast<JobThreadArg*>(argument);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::child_process_soap_request started \n",
             arg->tag.c_str());
    kvx_serve_connection(arg->soap);
    releaseContext(arg->soap);
    wakeChildAcceptWhenStopping();
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::child_process_soap_request exit\n", arg->tag.c_str());
    delete arg;
    Job::endChildAfterItsRequest();  // a job this request made in a child of its own
    return nullptr;
}

// ----- running a job ------------------------------------------------------------------------

int Job::execute() {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job::execute: entered\n");
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: start \n", m_tag);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: queue lock begin \n", m_tag);
    int rc = lockQueue();
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: queue lock job failed \n", m_tag);
        return rc;
    }
    lock(this);
    m_status = JOB_STATUS_RUNNING;
    m_startTime = time(nullptr);

    struct soap* server = soap_new();
    if (!server) {
        unlock(this);
        if (unlockQueue() == 0)
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: job queue unlock success \n ", m_tag);
        else
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: job queue unlock failed \n ", m_tag);
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: soap malloc failed ", m_tag);
        return 0;
    }

    // Port search: from the starting port upward through starting port + 3000 (never past
    // the last TCP port), then around again; bounded, so that a host without a free port
    // fails this job instead of holding the queue lock for ever.
    const int start = g_childDaemonStartingPortNumber;
    const int last = start + JOB_PORT_RANGE > 65535 ? 65535 : start + JOB_PORT_RANGE;
    int port = start;
    const bool bound = bindJobPort(server, start, last, port);
    if (!bound) {
        char message[160];
        snprintf(message, sizeof message, JOB_NO_PORT_MESSAGE, start, last);
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::execute: %s", m_tag, message);
        m_errors += message;
        m_result = CRBL_ERROR_BUSY;
        m_status = JOB_STATUS_FAILED;
        unlock(this);
        unlockQueue();
        releaseContext(server);
        return 0;
    }
    m_port = port;
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_DAEMON, DAEMON_JOB,
              "Job[%s]::execute: Bind successful port:%d", m_tag, port);
    unlock(this);
    rc = unlockQueue();
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: job Queue unlock failed ret:%d\n", m_tag,
                 rc);
        releaseContext(server);
        return rc;
    }

    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: preparing for fork", m_tag);
    pid_t master = getpid();
    const bool masterWaits = (m_input.flag & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE |
                                              JOB_INPUT_START_ASYNC_SERVER)) != 0;
    // A command-line job's client polls are held on the same word until the job changes.
    const bool clientWaits = !masterWaits && (m_input.flag & JOB_INPUT_CLI_REQUEST) != 0;
    int wordFd = -1;
    int wordPipe[2] = {-1, -1};
    lockAllForFork();
    // No trace here: the trace mutex is held. Without a pipe the master waits its heart-beats
    // and a client's polls are answered at once. Neither end ever blocks: a child that says
    // more than the master reads has woken it already.
    if ((masterWaits || clientWaits) && pipe2(wordPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        wordPipe[0] = wordPipe[1] = -1;
    pid_t pid = fork();
    int forkErrno = errno;
    if (pid != 0) {
        if (wordPipe[1] >= 0) close(wordPipe[1]);
        wordFd = pid > 0 ? wordPipe[0] : -1;
        if (pid < 0 && wordPipe[0] >= 0) close(wordPipe[0]);
    } else {
        if (wordPipe[0] >= 0) close(wordPipe[0]);
        g_childWordFd = wordPipe[1];
    }
    unlockAllAfterFork();
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: completed post fork processing", m_tag);
    if (pid < 0) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::execute: fork failed with error %d\n", m_tag,
                 forkErrno);
        releaseContext(server);
        return 0;
    }

    if (pid > 0) return executeAsMaster(pid, wordFd, server, clientWaits);
    return executeAsChild(server, master);
}

bool Job::bindJobPort(struct soap* server, int start, int last, int& port) {
    bool bound = false;
    // Ports of earlier jobs linger in TIME_WAIT; without this every new job would step past
    // them. A port another daemon listens on is still refused.
    server->bind_flags = SO_REUSEADDR;
    // "localhost" as the runtime's bind would look it up (its first address), looked up
    // through kv_name_lookup: the runtime would do it in this thread, whose state a later fork
    // by another thread could catch (see name_lookup.h).
    std::vector<std::string> loopback = kv_stream_addresses("localhost", AI_PASSIVE);
    const char* bindHost = loopback.empty() ? "localhost" : loopback.front().c_str();
    if (start > 0 && start <= 65535) {
        const long attempts = static_cast<long>(JOB_PORT_SEARCH_ROUNDS) * (last - start + 1);
        s_nextChildPort = start + 1 > last ? start : start + 1;
        for (long attempt = 1;; ++attempt) {
            if (soap_valid_socket(
                    soap_bind(server, bindHost, port, g_masterDaemonListenQueueLength))) {
                bound = true;
                break;
            }
            if (attempt >= attempts) break;
            port = s_nextChildPort;
            ++s_nextChildPort;
            if (s_nextChildPort > last) s_nextChildPort = start;
        }
    }
    return bound;
}

int Job::executeAsMaster(pid_t pid, int wordFd, struct soap* server, bool clientWaits) {
    // ----- master -----
    ChildWord word;
    word.fd = wordFd;
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: child pid: %d", m_tag, (int)pid);
    releaseContext(server);  // the listening socket closes in the master
    lock(this);
    m_pid = pid;
    m_executing = true;
    if (clientWaits) {
        m_wordFd = word.fd;
        word.fd = -1;
    }
    unlock(this);
    uint32_t flags = m_input.flag;
    if (flags & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE)) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute JOB_INPUT_SYNC_REQUEST \n", m_tag);
        for (;;) {
            word.await(g_masterDaemonHeartBeatTimeoutSyncReq > 0
                           ? (unsigned)g_masterDaemonHeartBeatTimeoutSyncReq
                           : 1u);
            updateJobStatus();
            lock(this);
            m_lastStatusTime = time(nullptr);
            bool reaped = m_done;  // the clean-up may have reaped a killed child
            unlock(this);
            if (reaped) break;
            int wstatus = 0;
            pid_t r = waitpid(pid, &wstatus, WNOHANG);
            if (r == pid || (r < 0 && errno == ECHILD)) break;
        }
        lock(this);
        m_done = true;
        if (m_status != JOB_STATUS_COMPLETED && m_status != JOB_STATUS_FAILED) {
            m_status = JOB_STATUS_FAILED;
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: JOB_INPUT_SYNC_REQUEST incomplete\n",
                     m_tag);
        }
        if (m_soap) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: cleanup soap for syncAPI calls\n",
                     m_tag);
            releaseContext(m_soap);
            m_soap = nullptr;
        }
        if (flags & JOB_INPUT_SYNC_REQUEST) m_removable = true;
        m_executing = false;  // the job is not touched from here on
        unlock(this);
        if (word.fd >= 0) close(word.fd);  // pthread_exit need not run the destructors
        word.fd = -1;
        pthread_exit(nullptr);
    }
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: JOB_INPUT_ASYNC_SERVER_REQUEST \n", m_tag);
    if (flags & JOB_INPUT_START_ASYNC_SERVER) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: JOB_INPUT_ASYNC_SERVER_REQUEST sleep \n",
                 m_tag);
        // Until the child serves its port, at most the heart-beat.
        if (g_masterDaemonHeartBeatTimeoutAsyncReq > 0)
            word.await((unsigned)g_masterDaemonHeartBeatTimeoutAsyncReq);
    }
    lock(this);
    m_executing = false;
    unlock(this);
    return 0;
}

int Job::executeAsChild(struct soap* server, pid_t master) {
    // ----- child daemon -----
    // The master's wake on a child's end is not the child's: its own children end unseen, as
    // any program's do.
    ::signal(SIGCHLD, SIG_DFL);
    if (daemonLockFileFd >= 0) close(daemonLockFileFd);
    daemonLockFileFd = -1;
    // The master's listening socket: a child that kept it would keep the daemon's port bound
    // after the master has gone, and a restart could not bind it.
    if (daemonListenSocket >= 0) close(daemonListenSocket);
    if (daemonServerContext) {
        daemonServerContext->socket = SOAP_INVALID_SOCKET;
        daemonServerContext->master = SOAP_INVALID_SOCKET;
    }
    daemonListenSocket = -1;
    daemonMaster = 0;
    // The connections the master serves are not the child's: its own count from none.
    daemon_connections_forget_in_child();
    t_jobThreadOfChild = true;
    strncpy(g_childJobTag, m_tag, JOB_TAG_LENGTH);
    g_childJobTag[JOB_TAG_LENGTH] = '\0';
    // The child answers only the request that made its job (a synchronous one): a caller that
    // would keep the inherited connection open gets the rest of its requests from the master.
    if (m_soap) m_soap->keep_alive = 0;
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: start of child  \n", m_tag);
    // The master's identities may be answers of an earlier command: this one asks afresh.
    FilerInfoCache::forget();
    FilerIdentity::forget();
    std::string tag = m_tag;
    if (m_input.flag & JOB_INPUT_START_ASYNC_SERVER) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: ASYNC SERVER start \n", tag.c_str());
        strncpy(s_serverJobTag, tag.c_str(), JOB_TAG_LENGTH);
        s_serverJobTag[JOB_TAG_LENGTH] = '\0';
    }
    CrblRotateLogs(CRBL_TRACE, 0);  // the child opens its own log handles

    JobThreadArg* acceptArg = new JobThreadArg{tag, server};
    // The listening socket is known to the watch before it can act on it.
    __atomic_store_n(&g_childListenSocket, server->master, __ATOMIC_RELEASE);
    startMasterWatch(this, master, tag, (m_input.flag & JOB_INPUT_START_ASYNC_SERVER) != 0);
    if (m_input.flag & JOB_INPUT_START_ASYNC_SERVER) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: start of child accept soap request \n",
                 tag.c_str());
        tellMaster();  // the port is bound and listening: the master may go on
        accept_soap_request(acceptArg);
        releaseChildListener(acceptArg);
        exit(0);
    }

    int ret = 0;
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: start of child accept init thread \n",
             tag.c_str());
    pthread_attr_t attr;
    const int rc = crbl_init_thread_attr(&attr);
    if (rc != 0) {
        ret = rc;
    } else {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: start of child accept create thread \n",
                 tag.c_str());
        pthread_t acceptThread;
        int created = pthread_create(&acceptThread, &attr, acceptTrampoline, acceptArg);
        pthread_attr_destroy(&attr);
        if (created != 0) {
            jobTrace(CRBL_FATALERROR_LEVEL,
                     "Job[%s]::execute: pthread_create failed with error %d\n", tag.c_str(),
                     created);
            ret = 0;
        } else {
            command_info* record = static_cast<command_info*>(m_input.in_arg);
            bool run = true;
            if ((m_input.flag & JOB_INPUT_CLI_REQUEST) && record && record->cwd &&
                chdir(record->cwd) != 0) {
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: chdir() failed in child \n",
                         tag.c_str());
                ret = CRBL_ERROR_INITIALIZATION_ERROR;
                run = false;
            }
            if (run) {
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: start cmdType %d \n", tag.c_str(),
                         m_input.cmd_type);
                int result;
                {
                    // The command's connections read and decipher the credential files once
                    // (again when a file changes, and after the command writes one).
                    PwFileRequestScope credentials;
                    // Its trace lines go out in batches; all of them are written before the
                    // master can learn that the command ended.
                    CrblTraceDefer(1);
                    result = crbl_command(tag.c_str(), m_input.cmd_type, record);
                    CrblTraceDefer(0);
                }
                lock(this);
                m_result = result;
                if (result == 0) {
                    m_status = JOB_STATUS_COMPLETED;
                    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: completed \n", tag.c_str());
                } else {
                    m_status = JOB_STATUS_FAILED;
                    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: failed \n", tag.c_str());
                }
                // Under the same lock as the end: a status call the child serves meanwhile
                // answers either before the end, or after it with the texts handed over.
                const bool handed = handOverEnd();
                unlock(this);
                // A master waiting for a synchronous job asks for its status now, which lets
                // the child answer and end, instead of at its next heart-beat.
                if (!handed) tellMaster();
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: pthread join \n", tag.c_str());
                pthread_join(acceptThread, nullptr);
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: after pthread join \n",
                         tag.c_str());
                releaseChildListener(acceptArg);
                return result;
            }
            // The accept thread still serves (the child exits with it): its context stays.
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: exit ret %d \n", tag.c_str(), ret);
            return ret;
        }
    }
    releaseChildListener(acceptArg);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::execute: exit ret %d \n", tag.c_str(), ret);
    return ret;
}

// ----- master and child sides of the command-line operations --------------------------------

namespace {

bool nothingNew(const KVXCLI__KVXCommandStatusOutput* reply) {
    return reply->status == JOB_STATUS_RUNNING && reply->output.empty() && reply->error.empty();
}

long millisNow() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

}  // namespace

// Under the job lock, in the master: asks the child for the job's status (the lock is
// released during the call). 0, 2 without memory, or the call's SOAP error (the reply and
// the job then say that the job failed).
int Job::forwardStatus(KVXCLI__KVXCommandStatusOutput* reply) {
    m_wordUnasked = false;  // what the words said, the child answers now
    int32_t code = 0;
    // A child that has handed its reply over with the word of its job's end is not asked: it
    // would answer the same, its texts emptied by then.
    if (!takeHandedEnd(&code)) {
        LoopbackCall call;
        if (!call.allocate()) {
            jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::status: Malloc failed. \n", m_tag);
            return CRBL_ERROR_NO_MEMORY;
        }
        CRBL_ASSERT(NULL != getSoapCtx(this));
        _KVXCLI__KVXCommandStatusOutput response;
        int err = call.askStatus(m_tag, m_user, m_port, response, [this](bool calling) {
            if (calling) {
                m_inLoopbackCall = true;
                unlock(this);
            } else {
                lock(this);
                m_inLoopbackCall = false;
            }
        });
        if (err != SOAP_OK) {
            int sysErr = call.soap->errnum;
            jobTrace(CRBL_VERBOSE_LEVEL,
                     "Job[%s]::status: soap call soap_call__KVXCLI__KVXCommandStatus failedwith "
                     "error %d %d\n",
                     m_tag, err, sysErr);
            m_status = JOB_STATUS_FAILED;
            reply->status = JOB_STATUS_FAILED;
            reply->output = m_output;
            // The clean-up may have seen the child end meanwhile: its texts already say so.
            reply->error = m_endedEarly ? m_errors : m_errors + JOB_STATUS_CALL_FAILED_TEXT;
            m_output.clear();
            m_errors.clear();
            reply->errorCode = err == SOAP_EOF
                                   ? (sysErr != 0 ? sysErr : CRBL_ERROR_JOB_STATUS_REQUEST_FAILED)
                                   : err;
            // A child that has ended will never answer: the client learns that and why, and
            // the job, ended, is removed.
            if (childHasEnded()) {
                if (!m_endedEarly) reply->error += endedBeforeAnswerText();
                m_endedEarly = true;
                m_removable = true;
            }
            return err;
        }
        KVXCLI__KVXCommandStatusOutput* child = response.KvxCommandStatusOutput;
        m_status = child->status;
        code = child->errorCode;
        m_output += child->output;
        m_errors += child->error;
        // A job that ended just after its child answered has handed the rest over meanwhile.
        takeHandedEnd(&code);
    }
    m_lastStatusTime = time(nullptr);
    reply->status = m_status;
    reply->errorCode = code;
    reply->output = m_output;
    reply->error = m_errors;
    m_output.clear();
    m_errors.clear();
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: statusCode: %d errorCode: %d message: %s\n",
             m_tag, reply->status, reply->errorCode, reply->output.c_str());
    return 0;
}

// Words are read as they come, so the pipe never fills while the master reads; a status
// reply handed over is kept in the job (m_handed) until a status call or poll takes it.
bool Job::readWords(bool* changed, bool closeAtEnd) {
    if (m_wordFd < 0) return false;
    std::string said;
    char buffer[PIPE_BUF];
    bool ended = false;
    for (;;) {
        ssize_t got = read(m_wordFd, buffer, sizeof buffer);
        if (got > 0) {
            said.append(buffer, static_cast<size_t>(got));
            if (got == static_cast<ssize_t>(sizeof buffer)) continue;  // there may be more
            break;
        }
        if (got < 0 && errno == EINTR) continue;
        ended = got == 0 || errno != EAGAIN;  // the child has ended or is ending
        break;
    }
    if (!said.empty()) m_wordUnasked = true;
    bool more = ended;  // more than output
    for (size_t at = 0; at < said.size();) {
        HandedHeader header;
        const size_t body = at + 1 + sizeof header;
        if (said[at] == kStatusWord && said.size() >= body) {
            memcpy(&header, said.data() + at + 1, sizeof header);
            const size_t length = static_cast<size_t>(header.outputLength) + header.errorLength;
            if (said.size() - body >= length) {
                // One write, so whole: a child hands its end over once.
                m_handed.present = true;
                m_handed.status = header.status;
                m_handed.errorCode = header.errorCode;
                m_handed.output.append(said, body, header.outputLength);
                m_handed.error.append(said, body + header.outputLength, header.errorLength);
                more = true;
                at = body + length;
                continue;
            }
        }
        if (said[at] != kOutputWord) more = true;
        ++at;
    }
    if (ended && closeAtEnd) {
        close(m_wordFd);  // no word comes any more
        m_wordFd = -1;
    }
    if (changed && more) *changed = true;
    return ended || !said.empty();
}

void Job::closeWordsOfEnded() {
    // A read stops after each short piece: the end shows on a later one. Bounded, since a
    // process the child left behind may still hold the pipe's other end open.
    for (int piece = 0; piece < 64 && m_wordFd >= 0 && readWords(nullptr, true); ++piece) {
    }
}

bool Job::handedEndWaits() {
    readWords(nullptr);
    return m_handed.present;
}

bool Job::takeHandedEnd(int32_t* errorCode) {
    readWords(nullptr);
    if (!m_handed.present) return false;
    m_status = m_handed.status;
    if (errorCode) *errorCode = m_handed.errorCode;
    m_output += m_handed.output;
    m_errors += m_handed.error;
    m_handed = HandedStatus();
    jobTrace(CRBL_VERBOSE_LEVEL,
             "Job[%s]::status: the job's end taken as its child handed it over: statusCode: %d\n",
             m_tag, m_status);
    return true;
}

// Under the job lock, in the master: waits until `deadline` (monotonic ms) for the child's
// word, with the lock released meanwhile, and says what ended the wait: the deadline (or no
// pipe), the job no longer running (a cancel), `wake` (when it is not -1: the daemon's stop),
// the client's going, or words, which are read: *changed (when given) is set when one says
// more than that the job has more output, or when the child's end has closed.
Job::WordWait Job::awaitWord(long deadline, int clientSocket, int wake, bool* changed) {
    for (;;) {
        long left = deadline - millisNow();
        if (left <= 0 || m_wordFd < 0) return WordWait::TimedOut;
        // poll passes over a negative descriptor, so an absent wake is never ready.
        struct pollfd waits[3] = {
            {m_wordFd, POLLIN, 0}, {clientSocket, POLLRDHUP, 0}, {wake, POLLIN, 0}};
        unlock(this);
        int n = poll(waits, 3, static_cast<int>(left));
        lock(this);
        if (m_status != JOB_STATUS_RUNNING) return WordWait::Cancelled;
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return WordWait::TimedOut;
        if (waits[2].revents) return WordWait::Stopped;
        if (waits[1].revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL))
            return WordWait::ClientGone;
        if (!waits[0].revents) continue;
        readWords(changed, true);
        return WordWait::Word;
    }
}

// Under the job lock, in the master, before a client's poll is forwarded: a client polls
// again at once after a reply with text, and a command that writes many short lines would
// then be answered line by line, each answer a forwarded call. Such a poll waits until
// kGatherOutputMillis after the last reply with text (the shortest wait a client makes after
// a reply with nothing new), so its reply carries what the command wrote meanwhile; any other
// change (the end, a question, an error text), the client's going or a stop ends the wait at
// once. Only one poll of a job waits at a time.
void Job::gatherOutput(int clientSocket) {
    if (m_wordFd < 0 || m_pollHeld || m_lastTextMillis == 0) return;
    const long due = m_lastTextMillis + kGatherOutputMillis;
    m_pollHeld = true;
    ++m_inUse;
    bool changed = false;
    while (!changed && !stopping() &&
           awaitWord(due, clientSocket, -1, &changed) == WordWait::Word) {
    }
    m_pollHeld = false;
    --m_inUse;
}

// Under the job lock, in the master: a client's poll of a running job waits for the child's
// word that the job changed, then asks the child and answers with that; each word that brings
// nothing new (the child had written it before an earlier answer) waits again. A word that
// only says that there is more output waits kGatherOutputMillis more for a change (the end, a
// question, an error text), so that a command that ends just after its last line is answered
// once with both. The child writes a word for every change a status reply reports, so while no
// word has come it has nothing new to tell: the first ask waits for the first word (`asked`
// false) instead of asking a child that would answer that the job runs. The wait ends too when
// the client goes (its reply is not sent), when the daemon stops, or after the client
// heart-beat, the longest a client waits between two looks today: the child is asked then if
// it has not been. Only one poll of a job is held at a time; another is answered at once.
// While held, the connection does not count towards the daemon's caps.
int Job::holdForChange(KVXCLI__KVXCommandStatusOutput* reply, int clientSocket, bool asked) {
    if (m_wordFd < 0 || m_pollHeld || stopping()) return asked ? 0 : forwardStatus(reply);
    int wake = daemon_hold_begin();
    if (wake < 0) return asked ? 0 : forwardStatus(reply);
    m_pollHeld = true;
    ++m_inUse;
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: poll held until the job changes\n", m_tag);
    const long limit =
        1000L *
        (g_daemonClientStatusHeartBeatTimeout > 0 ? g_daemonClientStatusHeartBeatTimeout : 1);
    const long deadline = millisNow() + limit;
    const char* why = "at the heart-beat";
    int err = 0;
    WordWait ended = WordWait::TimedOut;
    for (;;) {
        bool changed = false;
        ended = awaitWord(deadline, clientSocket, wake, &changed);
        if (ended == WordWait::Word && !changed) {
            const long due = std::min(deadline, millisNow() + kGatherOutputMillis);
            WordWait more = WordWait::Word;
            while (!changed && more == WordWait::Word)
                more = awaitWord(due, clientSocket, wake, &changed);
            if (more != WordWait::TimedOut && more != WordWait::Word) ended = more;
        }
        if (ended == WordWait::Cancelled) {
            // The child is gone or going, and the next poll sees the job as any poll after a
            // cancel does.
            why = "as the job was ended by a cancel";
            break;
        }
        if (ended == WordWait::Stopped) {
            why = "at the daemon's stop";
            break;
        }
        if (ended == WordWait::ClientGone) {
            why = "as its client has gone";
            break;
        }
        if (ended == WordWait::TimedOut) {
            if (!asked) err = forwardStatus(reply);
            asked = true;
            break;
        }
        err = forwardStatus(reply);
        asked = true;
        if (err != 0 || !nothingNew(reply)) {
            why = "as the job changed";
            break;
        }
    }
    if (!asked) {
        // Ended before any word: what the child would have answered, that the job runs.
        reply->status = JOB_STATUS_RUNNING;
        reply->errorCode = 0;
        reply->output.clear();
        reply->error.clear();
    }
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: held poll answered %s, status %d\n", m_tag, why,
             reply->status);
    m_pollHeld = false;
    --m_inUse;
    daemon_hold_end();
    return err;
}

// Once the client has the reply that reports the job's end, the child is told to stop: the
// client need not wait for it. The job becomes removable only then.
void Job::stopAfterCompletion() {
    lock(this);
    std::string endpoint = endpointOf(m_port);
    unlock(this);
    LoopbackCall call;
    int stopErr =
        call.allocate() ? call.credentials("root", kConfiguredTimeouts) : CRBL_ERROR_NO_MEMORY;
    if (stopErr == 0) {
        _KVXCLI__DaemonStopForce stopRequest;
        stopRequest.force = true;
        _KVXCLI__KVXDaemonStopOutput stopResponse;
        stopErr = soap_call___KVXCLI__KVXDaemonStop(call.soap, endpoint.c_str(), "", &stopRequest,
                                                    stopResponse);
        call.dropPassword();
    }
    lock(this);
    if (stopErr != SOAP_OK)
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::status: soap call soap_call__KVXCLI__KVXCommandStop failed"
                 "with error %d\n",
                 m_tag, stopErr);
    m_removable = true;
    --m_inUse;
    unlock(this);
}

int Job::status(KVXCLI__KVXCommandStatusOutput* reply, int clientSocket) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: Entered \n", m_tag);
    lock(this);
    bool stopChild = false;
    if (daemonMaster && m_status == JOB_STATUS_RUNNING && clientSocket >= 0)
        gatherOutput(clientSocket);
    if (daemonMaster && m_status == JOB_STATUS_RUNNING) {
        int err = 0;
        if (clientSocket >= 0 && !m_wordUnasked) {
            // No word read since the child was last asked: wait for one first.
            err = holdForChange(reply, clientSocket, false);
        } else {
            err = forwardStatus(reply);
            if (err == 0 && clientSocket >= 0 && nothingNew(reply))
                err = holdForChange(reply, clientSocket, true);
        }
        if (err != 0) {
            unlock(this);
            return err;
        }
        if (clientSocket >= 0) m_lastTextMillis = nothingNew(reply) ? 0 : millisNow();
        if (m_done && m_endedEarly) {
            // The child ended while the poll waited: this reply tells the client so, and the
            // job is finished with.
            reply->status = m_status;
            reply->errorCode = m_result;
            reply->output += m_output;
            reply->error += m_errors;
            m_output.clear();
            m_errors.clear();
            m_removable = true;
        } else if (m_status == JOB_STATUS_COMPLETED || m_status == JOB_STATUS_FAILED) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: Job completed calling stop\n", m_tag);
            if (m_done) {
                // Its child, reaped after it handed the end over, has nobody to tell; its old
                // port may serve another job now.
                m_removable = true;
            } else {
                ++m_inUse;
                stopChild = true;
            }
        }
    } else {
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::status: soap_call__KVXCLI__KVXCommandStatus rcvd by child job %s\n",
                 m_tag, m_tag);
        reply->status = m_status;
        reply->errorCode = m_result;
        reply->output = m_output;
        reply->error = m_errors;
        m_output.clear();
        m_errors.clear();
        // The master has asked: the next output is news again.
        if (!daemonMaster) __atomic_store_n(&g_outputWordUnasked, false, __ATOMIC_RELEASE);
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::status: statusCode: %d errorCode: %d message: %s error message: %s\n",
                 m_tag, reply->status, reply->errorCode, reply->output.c_str(),
                 reply->error.c_str());
        // In the master, a job whose child has ended is finished with once its client has
        // had its end.
        if (daemonMaster && m_done && jobStatusFinished(m_status)) m_removable = true;
        if (m_status == JOB_STATUS_COMPLETED || m_status == JOB_STATUS_FAILED) {
            m_completionReported = true;
            jobTrace(CRBL_VERBOSE_LEVEL,
                     "Job[%s]::status: soap_call__KVXCLI__KVXCommandStatus child job complete%s\n",
                     m_tag, m_tag);
        }
    }
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: Exit job\n", m_tag);
    if (!daemonMaster && (m_input.flag & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE)) &&
        m_completionReported) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::status: Stopping child daemon before exit\n", m_tag);
        __atomic_store_n(&daemonState, DAEMON_FORCE_STOP, __ATOMIC_RELEASE);
    }
    unlock(this);
    if (stopChild) daemon_after_answer([this] { stopAfterCompletion(); });
    return 0;
}

int Job::setUserInput(const char* answer, KVXCLI__KVXCommandUserInputOutput* reply,
                      int timeoutSeconds) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::setUserInput: Entered \n", m_tag);
    lock(this);
    if (daemonMaster) {
        reply->errorCode = 0;
        reply->message = "";
        // An answer for a job that does not wait for one is dropped.
        if (m_status == JOB_STATUS_WAITING_INPUT) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::setUserInput: Entered daemonMaster \n", m_tag);
            LoopbackCall call;
            if (!call.allocate()) {
                unlock(this);
                return CRBL_ERROR_NO_MEMORY;
            }
            std::string endpoint = endpointOf(m_port);
            KVXCLI__UserInput input;
            input.tag = m_tag;
            input.answer = answer ? answer : "";
            _KVXCLI__UserInput request;
            request.KvxUserInput = &input;
            _KVXCLI__KVXCommandUserInputOutput response;
            int err = call.credentials(m_user, timeoutSeconds > 0 ? timeoutSeconds : kNoTimeouts);
            if (err == 0) {
                m_inLoopbackCall = true;
                unlock(this);
                err = soap_call___KVXCLI__KVXCommandUserInput(call.soap, endpoint.c_str(), "",
                                                              &request, response);
                call.dropPassword();
                lock(this);
                m_inLoopbackCall = false;
            }
            if (err == SOAP_OK) {
                reply->errorCode = 0;
                reply->message = "";
                m_status = JOB_STATUS_RUNNING;
            } else {
                jobTrace(CRBL_VERBOSE_LEVEL,
                         "Job[%s]::setUserInput: soap call soap_call___KVXCLI__KVXCommandUserInput "
                         "failedwith error %d",
                         m_tag, err);
                reply->errorCode = err;
                reply->message = "soap request failed";
            }
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s::setUserInput: errorCode: %d message: %s\n", m_tag,
                     reply->errorCode, reply->message.c_str());
        }
    } else {
        reply->errorCode = 0;
        reply->message = "";
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s::setUserInput: worker process errorCode: %d message: \n", m_tag, 0);
        // Only a waiting prompt takes an answer: a late or repeated answer must not turn a
        // finished job back into a running one.
        if (m_status == JOB_STATUS_WAITING_INPUT) {
            m_userInput = answer ? answer : "";
            m_status = JOB_STATUS_RUNNING;
            signal(this);
        }
    }
    unlock(this);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::setUserInput: Exit \n", m_tag);
    return 0;
}

int Job::stop(int timeoutSeconds) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::stop: stop request received for job ", m_tag);
    m_removable = true;
    // Without a live child there is nobody to tell; its old port may serve another job now.
    if (m_pid <= 0 || m_done) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::stop: stop request received for job ret = %d", m_tag,
                 0);
        return 0;
    }
    LoopbackCall call;
    if (!call.allocate()) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::stop: soap null ", m_tag);
        return 0;
    }
    std::string endpoint = endpointOf(m_port);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::stop: stop request received for job server %s", m_tag,
             endpoint.c_str());
    _KVXCLI__DaemonStopForce request;
    request.force = true;
    int rc = call.credentials("root", timeoutSeconds);
    if (rc != 0) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::stop: failed to get user passwd %d", m_tag, rc);
        return rc;
    }
    _KVXCLI__KVXDaemonStopOutput response;
    rc = soap_call___KVXCLI__KVXDaemonStop(call.soap, endpoint.c_str(), "", &request, response);
    call.dropPassword();
    if (rc != SOAP_OK)
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::stop: soap call soap_call__KVXCLI__KVXCommandStop failedwith error %d\n",
                 m_tag, rc);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::stop: stop request received for job ret = %d", m_tag,
             rc);
    return rc;
}

int Job::updateJobStatus(int timeoutSeconds) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::updateJobStatus: Entered \n", m_tag);
    lock(this);
    if (m_status == JOB_STATUS_COMPLETED || m_status == JOB_STATUS_FAILED ||
        m_status == JOB_STATUS_CANCELLED) {
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::updateJobStatus: Exiting since job already completed", m_tag);
        unlock(this);
        return 0;
    }
    // A child that has handed its job's end over is not asked (its answer would be the same).
    if (takeHandedEnd(nullptr)) {
        m_statusFailures = 0;
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::updateJobStatus: statusCode: %d\n", m_tag, m_status);
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::updateJobStatus: Exit \n", m_tag);
        unlock(this);
        return 0;
    }
    LoopbackCall call;
    if (!call.allocate()) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::updateJobStatus: Malloc failed. \n", m_tag);
        unlock(this);
        return CRBL_ERROR_NO_MEMORY;
    }
    // The master's own look, with the job lock released during the call (the job stays in
    // use meanwhile): every request that looks a job up takes each job's lock in turn, and a
    // child that does not answer would hold them all for the call's time-out.
    _KVXCLI__KVXCommandStatusOutput response;
    ++m_inUse;
    int err = call.askStatus(
        m_tag, m_user, m_port, response,
        [this](bool calling) {
            if (calling)
                unlock(this);
            else
                lock(this);
        },
        timeoutSeconds);
    --m_inUse;
    int ret = 0;
    if (err == SOAP_OK) {
        m_statusFailures = 0;
        KVXCLI__KVXCommandStatusOutput* child = response.KvxCommandStatusOutput;
        m_status = child->status;
        // The child has handed its texts over: a command-line job's client gets them with its
        // next reply.
        if (m_input.flag & JOB_INPUT_CLI_REQUEST) {
            m_output += child->output;
            m_errors += child->error;
            takeHandedEnd(nullptr);  // the rest, when the job ended just after the answer
        }
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::updateJobStatus: statusCode: %d\n", m_tag, m_status);
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::updateJobStatus: Exit \n", m_tag);
    } else if (childHasEnded()) {
        ++m_statusFailures;
        endedBeforeAnswer();
        ret = err;
    } else {
        ++m_statusFailures;
        if (m_statusFailures <= 3) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::updateJobStatus: soap error failure %d ", m_tag,
                     m_statusFailures);
        } else {
            m_status = JOB_STATUS_FAILED;
            jobTrace(CRBL_VERBOSE_LEVEL,
                     "Job[%s]::updateJobStatus: soap call soap_call__KVXCLI__KVXCommandStatus "
                     "failedwith error %d\n",
                     m_tag, err);
            ret = err;
        }
    }
    unlock(this);
    return ret;
}

// ----- forwarded operations -----------------------------------------------------------------

int Job::proxyPrepare(struct soap* client, const char* tag, Job** job, char** password,
                      std::string* endpoint) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::proxy: function to invoke in child process started  \n",
             tag ? tag : "");
    *job = nullptr;
    *password = nullptr;
    find(tag, job);
    if (!*job) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::proxy: job not found \n", tag ? tag : "");
        return CRBL_ERROR_OBJECT_NOT_FOUND;
    }
    *endpoint = endpointOf((*job)->m_port);
    connect_through_name_lookup(client);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::proxy: server %s userid %s \n", tag, endpoint->c_str(),
             (*job)->m_user.c_str());
    char* storedUser = nullptr;
    int rc = get_userpass(KVX_DAEMON_ENTRY, &storedUser, password, 1);
    free(storedUser);
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::proxy: could not get daemon password \n", tag);
        if (*password) {
            explicit_bzero(*password, strlen(*password));
            free(*password);
            *password = nullptr;
        }
        return rc;
    }
    set_daemon_credentials(client, (*job)->m_user.c_str(), *password ? *password : "");
    return 0;
}

void Job::proxyFinish(struct soap* client, Job* job, char* password, int ret) {
    client->passwd = nullptr;
    if (password) {
        explicit_bzero(password, strlen(password));
        free(password);
    }
    if (ret != SOAP_OK) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::proxy: soap error \n", tagOf(job));
    } else {
        job->updateJobStatus();
    }
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::proxy: exit ret = %d \n", tagOf(job), ret);
}
