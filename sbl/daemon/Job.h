// Jobs of kelvaned: every command the daemon runs is a Job in one process-wide queue, found
// again by its random tag. A job that is not internal runs in a child daemon of its own (a
// fork of the master serving SOAP on a loopback port); the master forwards status, user input
// and stop requests to it, and whole web-service operations for asynchronous server jobs.
//
// Lock order (whenever a thread holds several): g_mutex, the queue lock, the job locks in
// queue order, the interpreter lock, traceMutex, encryptionMutex. A job lock is never held
// while the queue lock is requested.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <list>
#include <string>

#include "sbl/core/command_info.h"
#include "sbl/core/sblmisc.h"

struct soap;
class Operation;
struct SplitJobInfo;
struct OperationJobCalls;
// The service's reply records are declared ahead by sbl/core/command_info.h.

// ----- daemon state -------------------------------------------------------------------------

enum {
    DAEMON_INITIALIZING = 0,
    DAEMON_RUNNING = 1,
    DAEMON_STOPPING = 2,
    DAEMON_FORCE_STOP = 3,
    DAEMON_STOPPED = 4,
    DAEMON_RESTART = 5
};

// Process-wide daemon state (read by the accept loops of master and child).
extern int daemonState;
// The master's locked pid file (-1 when none); a child daemon closes its copy.
extern int daemonLockFileFd;
// The master's listening SOAP socket (-1 when none). The master sets it once bound; a child
// daemon closes its copy right after the fork, so that a new master can bind the port while
// children of the old one still live.
extern int daemonListenSocket;
// The master's server context. A child daemon forgets its sockets right after the fork: the
// context is a global whose destructor closes (and shuts down) them when the child exits, and
// the connection it last accepted may still be serving a client in the master.
extern struct soap* daemonServerContext;

// ----- job request --------------------------------------------------------------------------

enum {
    JOB_INPUT_SYNC_REQUEST = 1,
    JOB_INPUT_REQUIRE_SOAP = 2,
    JOB_INPUT_START_ASYNC_SERVER = 4,
    JOB_INPUT_CLI_REQUEST = 8,
    JOB_INPUT_INTERNAL = 16,
    JOB_INPUT_KEEPALIVE = 32
};

typedef void (*job_free_func)(void*);

struct job_input {
    int32_t cmd_type;           // command type
    void* in_arg;               // the command record (command_info)
    job_free_func free_inarg;   // releases in_arg when the job is destroyed (or null)
    void* out_arg;              // response object the command fills (or null)
    job_free_func free_outarg;  // releases out_arg when the job is destroyed (or null)
    uint32_t flag;              // JOB_INPUT_... bits
};

enum {
    JOB_STATUS_RUNNING = 1,
    JOB_STATUS_COMPLETED = 2,
    JOB_STATUS_FAILED = 3,
    JOB_STATUS_CREATED = 4,
    JOB_STATUS_WAITING_INPUT = 5,
    JOB_STATUS_CANCELLED = 6
};

// Length of a job tag (without its NUL).
constexpr int JOB_TAG_LENGTH = 10;
// A job of the command line that has had no status call for this long is polled (or stopped
// when it has finished) by the clean-up.
constexpr int JOB_CLI_STATUS_IDLE_SECONDS = 300;
// The answer to a status or result call about a job that the clean-up ended because its
// result was not collected within JOB_CLI_STATUS_IDLE_SECONDS (the seconds) of the last call
// about it.
#define JOB_RESULT_NOT_COLLECTED_TEXT "Job ended, result not collected within %d s"
// While a normal stop waits: seconds without a status call after which a command-line job's
// client counts as gone and the master polls the job itself (at least three heart-beats).
constexpr int JOB_STOP_CLIENT_GONE_SECONDS = 10;
// Child ports: the starting port through starting port + JOB_PORT_RANGE (never above 65535).
// A job tries the range at most JOB_PORT_SEARCH_ROUNDS times before it fails.
constexpr int JOB_PORT_RANGE = 3000;
constexpr int JOB_PORT_SEARCH_ROUNDS = 2;
// Error texts of a command-line job whose child daemon ended before the job did (its tag and
// how the child ended): the first line is the one a failed status call gives.
#define JOB_STATUS_CALL_FAILED_TEXT "Status call to KVX daemon failed\n"
#define JOB_ENDED_EARLY_TEXT "The command's process ended before it answered (job %s, %s)\n"
// Error text of a job whose child daemon found no free loopback port.
#define JOB_NO_PORT_MESSAGE \
    "No free loopback port for the child daemon (ports %d to %d are in use)\n"

// Whether a job in that status is finished with: completed, failed or cancelled.
inline bool jobStatusFinished(int status) {
    return status == JOB_STATUS_COMPLETED || status == JOB_STATUS_FAILED ||
           status == JOB_STATUS_CANCELLED;
}

// ----- the job ------------------------------------------------------------------------------

class Job {
  public:
    // Sets up the job and appends it to the queue (see m_tag: a job whose set-up failed has
    // no tag or is not in the queue; the constructor reports nothing).
    Job(struct soap* soap, job_input* input);
    // Empty job, not queued, no tag and no lock (not used by the daemon).
    Job();
    // Releases the request's argument and response, the lock and the condition, and removes
    // the job from the queue. The caller holds the queue lock and the job lock.
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    // New 10-character tag (malloc'd), first character a letter, from the system's random
    // source.
    static char* generateTag();

    static int JobQueueInit();
    static int JobQueueDeinit();
    static int lockQueue();
    static int unlockQueue();
    static int lock(Job* job);
    static int unlock(Job* job);
    static void signal(Job* job);
    static struct soap* getSoapCtx(Job* job);

    // First queued, not removable job with that tag (null when none); no lock held on return.
    static int find(const char* tag, Job** job);
    // A web-service job whose caller collects the outcome later by its tag (a restore, answered
    // with the tag at once): neither a command-line, synchronous, keep-alive, iteration nor
    // internal job. Its caller's status and result calls count as a command-line client's
    // polls (noteCallerCall): a finished one that nobody has asked about for
    // JOB_CLI_STATUS_IDLE_SECONDS is ended, and its child with it.
    bool collectedLater() const;
    // Under the job lock: its caller asked about the job now.
    void noteCallerCall();
    // Whether the clean-up ended the job of that tag and user because nobody collected its
    // result in time (the last few such jobs are remembered), for the answer to a later call.
    static bool endedUncollected(const char* tag, const std::string& user);
    // Append to the job's output / error text under its lock.
    static int output(Job* job, const char* text);
    static int error(Job* job, const char* text);
    // Prompt: appends the prompt to the output, sets status 5 and waits until the user's answer
    // has been stored (status no longer 5); the caller then reads m_userInput.
    static int wait(Job* job, const char* prompt);
    // Stop the child of the job with that tag: 0, or 72 when no job has it.
    static int stop(const char* tag);

    // Queue-wide operations of the master.
    static int cleanup_jobs();
    static bool check_if_all_jobs_completed();
    static int cancel_all_jobs();
    // At the master's end: every child daemon still alive is interrupted, and killed when it
    // has not ended within a few seconds; all are reaped.
    static void end_remaining_children();
    // Daemon status report, allocated in the given context's memory (null on failure).
    static char* status_all(struct soap* soap);

    static int getServerJobTag(char** tag);

    // Locks every lock another thread may hold across fork / releases them in reverse order.
    static void lockAllForFork();
    static void unlockAllAfterFork();
    // The interpreter lock joins the fork locks once the embedded interpreter exists.
    static void setInterpreterLock(pthread_mutex_t* interpreterLock);

    // Starts a request thread through the thread fan-out port: 0, 260 for a null tid, or the
    // port's status. The caller detaches the thread.
    static int executeScaleableThread(void* (*routine)(void*), void* arg, pthread_t* tid);

    // Child accept loop; arg is a JobThreadArg the loop owns.
    static int accept_soap_request(void* arg);

    // Called by a connection thread once it has served its connection and released it. In a
    // child daemon the thread that forked it ends the child here when it comes back with its
    // job done (a synchronous job's answer has gone on the inherited connection): no other
    // thread of the child (its master watch, a request thread) may keep it alive. Elsewhere
    // it does nothing.
    static void endChildAfterItsRequest();
    // In a child daemon: writes what is held back and ends the child at once. The exit
    // handlers and static destructors are not run: the child's other threads (its master
    // watch, the trace flusher) end with it rather than race them, and the child does not
    // free, page by page, memory it shares with the master.
    [[noreturn]] static void endChild();

    // In a child daemon: tells the master that its command-line job changed (has output, asks),
    // so that a held poll is answered now; `outputOnly` when the change is only more output,
    // which the master may gather for a moment first. Elsewhere it does nothing.
    static void noticeChange(Job* job, bool outputOnly = false);

    // Per job (master and child sides).
    int execute();
    int cancel(KVXCLI__KVXCommandCancelOutput* reply);
    // clientSocket: in the master, the connection of the client whose poll this is; a poll
    // that finds nothing new is then held until the job changes (ends, asks, has output), the
    // client goes, the daemon stops, or at most the client heart-beat, and answered then. -1
    // answers at once.
    int status(KVXCLI__KVXCommandStatusOutput* reply, int clientSocket = -1);
    // timeoutSeconds: of the loopback call; 0 for the usual one (the configured time-out, none
    // for the answer).
    int setUserInput(const char* answer, KVXCLI__KVXCommandUserInputOutput* reply,
                     int timeoutSeconds = 0);
    int stop(int timeoutSeconds = 0);
    int updateJobStatus(int timeoutSeconds = 0);
    int forwardStatus(KVXCLI__KVXCommandStatusOutput* reply);
    // In the master, under the job lock: reads what the child has written on its pipe so far,
    // without waiting (words, and the status reply a child hands over with the word of its
    // job's end). True when anything was read or the child's end has closed; *changed (when
    // given) is set when that says more than that the job has more output. Only the poll that
    // waits on the pipe closes it at its end (closeAtEnd): another thread may be waiting on it.
    bool readWords(bool* changed, bool closeAtEnd = false);
    // Reads what an ended child's pipe still holds and closes it (its end seen).
    void closeWordsOfEnded();
    // In the master, under the job lock: the job's end its child handed over, taken into the
    // job (status and texts) as a status poll takes the child's reply, its return code in
    // *errorCode (when given); false when the child has handed none over.
    bool takeHandedEnd(int32_t* errorCode);
    int holdForChange(KVXCLI__KVXCommandStatusOutput* reply, int clientSocket, bool asked);
    void gatherOutput(int clientSocket);
    enum class WordWait { TimedOut, Cancelled, Stopped, ClientGone, Word };
    WordWait awaitWord(long deadline, int clientSocket, int wake, bool* changed);
    void stopAfterCompletion();
    // Forwards one whole operation to the child of the job with that tag. call is the client
    // stub (soap, endpoint, action, request, response).
    template <typename Request, typename Response>
    static int proxy(struct soap* client, const char* tag,
                     int (*call)(struct soap*, const char*, const char*, Request*, Response&),
                     Request* request, Response& response);

    int32_t m_statusFailures = 0;
    int32_t m_result = 0;
    job_input m_input{};
    struct soap* m_soap = nullptr;
    int32_t m_port = 0;
    pid_t m_pid = 0;
    bool m_done = false;
    bool m_completionReported = false;
    char* m_tag = nullptr;
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    Operation* m_operation = nullptr;
    std::string m_output;
    std::string m_errors;
    std::string m_userInput;
    std::string m_user;
    time_t m_startTime = 0;
    time_t m_lastStatusTime = 0;
    bool m_removable = false;
    bool m_inLoopbackCall = false;
    // In the master, a command-line job's end of the pipe on which its child tells that the
    // job changed (-1 when there is none, or once the child has closed it); whether a client's
    // poll is held on it; and the requests that use the job while its lock is released (the
    // job is not removed while there are any).
    int m_wordFd = -1;
    bool m_pollHeld = false;
    int m_inUse = 0;
    // In the master, while the thread that started the job's child still uses the job (a
    // synchronous or keep-alive job's thread waits on its child to its end): the job is not
    // removed meanwhile, whatever ended it.
    bool m_executing = false;
    // In the master, when a client last had a reply with text from this job (monotonic ms),
    // and whether a word of its child has been read since the child was last asked.
    long m_lastTextMillis = 0;
    bool m_wordUnasked = false;
    // In the master, the status reply the child handed over with the word of its job's end
    // (read from the pipe, not yet given to anyone): the reply a status call to the child
    // would have had. A child hands it over once; the child's own texts are emptied then.
    struct HandedStatus {
        bool present = false;
        int32_t status = 0;
        int32_t errorCode = 0;
        std::string output;
        std::string error;
    };
    HandedStatus m_handed;
    int32_t m_status = JOB_STATUS_CREATED;
    // The split bookkeeping of a clone split start job (JOB_INPUT_KEEPALIVE); null on every
    // other job, and on a start job until the start handler has attached it.
    SplitJobInfo* m_splitJobInfo = nullptr;

    static int32_t s_totalCommands;
    static time_t s_daemonStartTime;
    static char s_serverJobTag[JOB_TAG_LENGTH + 1];
    static int32_t s_nextChildPort;

  private:
    // The steps of execute: the child's port (searched from start upward through last, around
    // again, bounded; false when none is free), then the master's side of the fork (it waits
    // for a synchronous job and ends its thread) and the child daemon's (it serves the port
    // and runs the command).
    bool bindJobPort(struct soap* server, int start, int last, int& port);
    int executeAsMaster(pid_t pid, int wordFd, struct soap* server, bool clientWaits);
    int executeAsChild(struct soap* server, pid_t master);
    enum class CleanupCall { Stop, AnswerNo, Poll };
    // In the master, under the job lock: reaps the job's child, without waiting, when it has
    // ended (true then); childHasEnded looks for a moment, for a child whose loopback call has
    // just failed.
    bool reapChild();
    bool childHasEnded();
    // The job's child ended before the job: failed, with the texts its client gets.
    void endedBeforeAnswer();
    // In a child daemon, under the job lock, once its command-line job has ended: hands the
    // status reply over to the master with the word of the end (see m_handed); false when it
    // cannot go in one word, and the master asks for it then.
    bool handOverEnd();
    // In the master, under the job lock: whether the child has handed its job's end over and
    // no status call or poll has taken it yet.
    bool handedEndWaits();
    std::string endedBeforeAnswerText() const;
    // A finished job's child told to end that still lives after a grace is killed.
    void killWhenLate(time_t now);
    // Ends a child that cannot end its job (it does not answer) as a forced stop does.
    void interruptChild(const char* why);
    // Under the job lock: the job, finished, is ended for its result was not collected in time
    // (remembered for endedUncollected).
    void endUncollected(time_t idle);
    // What the clean-up asks of the child once the queue lock is released.
    void cleanupCall(CleanupCall what, bool stopping);
    // Both halves of proxy around the stub call: find the job, endpoint, credentials / drop
    // the password, poll the job once after a successful call.
    static int proxyPrepare(struct soap* client, const char* tag, Job** job, char** password,
                            std::string* endpoint);
    static void proxyFinish(struct soap* client, Job* job, char* password, int ret);
    // In the master: how the child ended once reaped; whether its job was ended by that; when
    // the child was told to end and whether it was killed; when the clean-up last asked the
    // child; whether a clean-up call for the job is under way.
    std::string m_childEnd;
    bool m_endedEarly = false;
    time_t m_endAskedTime = 0;
    bool m_killSent = false;
    time_t m_lastPollTime = 0;
    bool m_cleanupPending = false;
    bool m_queued = false;
    int m_lockDepth = 0;  // times the job lock is held (changed only under it)
    bool m_lockReady = false;
    bool m_condReady = false;
};

// The queue (creation order); owns its jobs. Guarded by jobqueue_mutex.
extern std::list<Job*> g_JobList;
extern pthread_mutex_t jobqueue_mutex;

// Storage-layer wrappers of the queue-wide operations.
int crbl_cleanup_jobs(void);
bool crbl_check_if_all_jobs_completed(void);
int crbl_cancel_all_jobs(void);

// Request thread of a child daemon: serves one accepted connection (arg: JobThreadArg).
void* child_process_soap_request(void* arg);

// ----- template body ------------------------------------------------------------------------

template <typename Request, typename Response>
int Job::proxy(struct soap* client, const char* tag,
               int (*call)(struct soap*, const char*, const char*, Request*, Response&),
               Request* request, Response& response) {
    Job* job = nullptr;
    char* password = nullptr;
    std::string endpoint;
    int ret = proxyPrepare(client, tag, &job, &password, &endpoint);
    if (ret != 0) return ret;
    ret = call(client, endpoint.c_str(), "", request, response);
    proxyFinish(client, job, password, ret);
    return ret;
}

// The answers to what the storage layer asks of a job (sbl/core/OperationJob.h); Job.cpp hands
// them over while the program starts.
OperationJobCalls jobOperationCalls();
