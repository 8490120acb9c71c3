// The job queue: creation, tags, lookup, prompts, output, cancel, stop by tag and the
// queue-wide passes of the master (clean-up, completion test, forced end of all children).
#include "sbl/daemon/daemon_trace.h"
#include "sbl/daemon/Job.h"
#include "sbl/commands/CloneSplitRecords.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "common/crbl_errors.h"
#include "sbl/core/OperationJob.h"
#include "soap/soapH.h"

int daemonState = DAEMON_INITIALIZING;
int daemonLockFileFd = -1;
int daemonListenSocket = -1;
struct soap* daemonServerContext = nullptr;

std::list<Job*> g_JobList;
pthread_mutex_t jobqueue_mutex = PTHREAD_MUTEX_INITIALIZER;

// The storage layer reaches the jobs through this table from the program's start.
static const bool s_jobCallsHandedOver = set_operation_job_calls(jobOperationCalls());

int32_t Job::s_totalCommands = 0;
time_t Job::s_daemonStartTime = 0;
char Job::s_serverJobTag[JOB_TAG_LENGTH + 1] = {0};
int32_t Job::s_nextChildPort = g_childDaemonStartingPortNumber;

namespace {

#define jobTrace(level, ...) daemonTrace(DAEMON_JOB, level, __VA_ARGS__)

#define heartbeat(level, ...) daemonTrace(DAEMON_HEARTBEAT, level, __VA_ARGS__)

const char kDaemonName[] = "kelvaned";
// The answer a stopping daemon gives a waiting question, as a user typing n would.
const char kStopAnswer[] = "n\n";
const char kFirstChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kOtherChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefghijklmnopqrstuvwxyz";

// Random bytes from the kernel (never blocks once the pool is initialised). Falls back to
// /dev/urandom where the call is missing. False when neither gives bytes.
bool randomBytes(unsigned char* buffer, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = getrandom(buffer + got, size - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (got == size) return true;
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (!(n < 0 && errno == EINTR)) {
            break;
        }
    }
    close(fd);
    return got == size;
}

// An index below alphabet, drawn without modulo bias (bytes at or above the largest multiple
// of the alphabet's size are drawn again).
bool randomIndex(size_t alphabet, size_t* index) {
    const unsigned limit = 256 - 256 % alphabet;
    for (int tries = 0; tries < 64; ++tries) {
        unsigned char byte;
        if (!randomBytes(&byte, 1)) return false;
        if (byte < limit) {
            *index = byte % alphabet;
            return true;
        }
    }
    return false;
}

const char* tagOf(const Job* job) {
    return job && job->m_tag ? job->m_tag : "";
}

// The loopback calls of the clean-up wait this long at most: a child that answers at all
// answers a status or stop at once, and the accept loop that runs the clean-up serves nobody
// while it waits.
constexpr int kCleanupCallSeconds = 3;
// A child told to end (stopped, interrupted) that still lives this long after is killed.
constexpr time_t kEndGraceSeconds = 5;
// A job whose client is gone is polled at most this often while it runs.
constexpr time_t kIdlePollSeconds = 10;

int cleanupCallSeconds() {
    return g_daemonSoapCallSendRecvTimeout > 0 &&
                   g_daemonSoapCallSendRecvTimeout < kCleanupCallSeconds
               ? g_daemonSoapCallSendRecvTimeout
               : kCleanupCallSeconds;
}

// Jobs the clean-up ended because their result was not collected in time: tag and user, the
// newest last. Only the master's clean-up and request threads use it, never a child daemon;
// its lock is taken with no other lock asked for under it.
constexpr size_t kUncollectedKept = 64;
std::mutex g_uncollectedLock;
std::deque<std::pair<std::string, std::string>> g_uncollected;

// How a child ended, for its job's text and the trace.
std::string endOf(int wstatus) {
    char text[96];
    if (WIFSIGNALED(wstatus))
        snprintf(text, sizeof text, "killed by signal %d (%s)", WTERMSIG(wstatus),
                 strsignal(WTERMSIG(wstatus)));
    else if (WIFEXITED(wstatus))
        snprintf(text, sizeof text, "exit status %d", WEXITSTATUS(wstatus));
    else
        snprintf(text, sizeof text, "wait status %d", wstatus);
    return text;
}

}  // namespace

// ----- construction -------------------------------------------------------------------------

char* Job::generateTag() {
    char* tag = static_cast<char*>(malloc(JOB_TAG_LENGTH + 1));
    if (!tag) return nullptr;
    for (int i = 0; i < JOB_TAG_LENGTH; ++i) {
        size_t index = 0;
        const char* alphabet = i == 0 ? kFirstChars : kOtherChars;
        if (!randomIndex(strlen(alphabet), &index)) {
            free(tag);
            return nullptr;
        }
        tag[i] = alphabet[index];
    }
    tag[JOB_TAG_LENGTH] = '\0';
    return tag;
}

Job::Job() {
    m_startTime = time(nullptr);
    m_lastStatusTime = 0;
}

Job::Job(struct soap* soap, job_input* input) {
    m_soap = soap;
    if (input) m_input = *input;
    m_status = JOB_STATUS_CREATED;
    m_tag = generateTag();
    if (!m_tag) m_tag = static_cast<char*>(calloc(1, 1));  // callers may read the tag
    if (soap && soap->userid) m_user = soap->userid;
    m_result = 0;
    m_startTime = m_lastStatusTime = time(nullptr);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job::Job: construct job \n");

    bool ok = true;
    if (!m_tag || !*m_tag) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job::Job: tag empty \n");
        ok = false;
    }
    if (ok) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: init thread condition var \n", m_tag);
        m_condReady = pthread_cond_init(&m_cond, nullptr) == 0;
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: init lock job mutex begin \n", m_tag);
        m_lockReady = m_condReady && sbl_mutex_init(&m_mutex) == 0;
        if (!m_lockReady) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: lock job mutex failed \n", m_tag);
            ok = false;
        }
    }
    if (ok) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: lock job queue begin \n", m_tag);
        if (lockQueue() != 0) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: lock job queue failed\n", m_tag);
            ok = false;
        } else {
            g_JobList.push_back(this);
            m_queued = true;
            int count = ++s_totalCommands;
            if (unlockQueue() == 0)
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: unlock job queue success \n", m_tag);
            else
                jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: unlock job queue failed\n", m_tag);
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::Job: created, total cmds: %d \n", m_tag, count);
        }
    }
    if (!ok) jobTrace(CRBL_VERBOSE_LEVEL, "Job::Job: failed to create new job\n");
}

Job::~Job() {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::~Job: destroying job \n", tagOf(this));
    if (m_input.in_arg && m_input.free_inarg) m_input.free_inarg(m_input.in_arg);
    if (m_input.out_arg && m_input.free_outarg) m_input.free_outarg(m_input.out_arg);
    m_input.in_arg = m_input.out_arg = nullptr;
    delete m_splitJobInfo;  // with its status map
    m_splitJobInfo = nullptr;
    if (m_lockReady) {
        // The caller holds the job lock when the job was queued; one that never was may be
        // deleted by its creator without it.
        while (m_lockDepth > 0) {
            --m_lockDepth;
            pthread_mutex_unlock(&m_mutex);
        }
        int rc = sbl_mutex_destroy(&m_mutex);
        if (rc != 0)
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::~Job: job mutex deinit failed ret: %d\n",
                     tagOf(this), rc);
    }
    if (m_condReady) {
        int rc = pthread_cond_destroy(&m_cond);
        if (rc != 0)
            jobTrace(CRBL_VERBOSE_LEVEL,
                     "Job[%s]::~Job: job condition variable deinit failed ret: %d\n", tagOf(this),
                     rc);
    }
    if (m_wordFd >= 0) close(m_wordFd);
    if (m_queued) g_JobList.remove(this);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::~Job exit \n", tagOf(this));
    free(m_tag);
    m_tag = nullptr;
}

// ----- locks --------------------------------------------------------------------------------

int Job::JobQueueInit() {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job::JobQueueInit: init job queue\n");
    s_daemonStartTime = time(nullptr);
    return sbl_mutex_init(&jobqueue_mutex);
}

int Job::JobQueueDeinit() {
    int rc = sbl_mutex_destroy(&jobqueue_mutex);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job::JobQueueDeinit: deinit job queue\n");
    return rc;
}

int Job::lockQueue() {
    return sbl_mutex_lock(&jobqueue_mutex);
}

int Job::unlockQueue() {
    return sbl_mutex_unlock(&jobqueue_mutex);
}

int Job::lock(Job* job) {
    if (!job || !job->m_lockReady) return CRBL_ERROR_LOCK_ERROR;
    int rc = sbl_mutex_lock(&job->m_mutex);
    if (rc == 0) ++job->m_lockDepth;
    return rc;
}

int Job::unlock(Job* job) {
    if (!job || !job->m_lockReady) return CRBL_ERROR_LOCK_ERROR;
    --job->m_lockDepth;
    int rc = sbl_mutex_unlock(&job->m_mutex);
    if (rc != 0) ++job->m_lockDepth;
    return rc;
}

void Job::signal(Job* job) {
    if (job && job->m_condReady) pthread_cond_broadcast(&job->m_cond);
}

struct soap* Job::getSoapCtx(Job* job) {
    return job ? job->m_soap : nullptr;
}

// ----- lookup, texts, prompts ---------------------------------------------------------------

bool Job::collectedLater() const {
    const uint32_t flags = m_input.flag;
    return (flags & JOB_INPUT_REQUIRE_SOAP) != 0 &&
           (flags & (JOB_INPUT_CLI_REQUEST | JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE |
                     JOB_INPUT_START_ASYNC_SERVER | JOB_INPUT_INTERNAL)) == 0;
}

void Job::noteCallerCall() {
    m_lastStatusTime = time(nullptr);
}

void Job::endUncollected(time_t idle) {
    jobTrace(CRBL_INFO_LEVEL,
             "Job[%s]::cleanup_jobs : no call about the job for %ld seconds, its result not "
             "collected: ending the finished job (status %d)\n",
             tagOf(this), (long)idle, m_status);
    std::lock_guard<std::mutex> hold(g_uncollectedLock);
    g_uncollected.emplace_back(tagOf(this), m_user);
    if (g_uncollected.size() > kUncollectedKept) g_uncollected.pop_front();
}

bool Job::endedUncollected(const char* tag, const std::string& user) {
    if (!tag) return false;
    std::lock_guard<std::mutex> hold(g_uncollectedLock);
    for (const auto& [endedTag, endedUser] : g_uncollected)
        if (endedTag == tag && endedUser == user) return true;
    return false;
}

int Job::find(const char* tag, Job** job) {
    const char* wanted = tag ? tag : "";
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find: find started \n", wanted);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find: lock job queue begin\n", wanted);
    if (job) *job = nullptr;
    int rc = lockQueue();
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find: lock job queue failed\n", wanted);
        return rc;
    }
    Job* found = nullptr;
    for (Job* candidate : g_JobList) {
        if (lock(candidate) != 0) continue;
        bool match =
            candidate->m_tag && strcmp(candidate->m_tag, wanted) == 0 && !candidate->m_removable;
        unlock(candidate);
        if (match) {
            found = candidate;
            break;
        }
    }
    rc = unlockQueue();
    if (rc == 0)
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find: unlock job queue success \n", wanted);
    else
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find: unlock job queue failed\n", wanted);
    if (found)
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find: found job \n", wanted);
    else
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::find:  job not found \n", wanted);
    if (job) *job = found;
    return rc;
}

int Job::output(Job* job, const char* text) {
    if (!job || !text) return 0;
    int rc = lock(job);
    if (rc != 0) return rc;
    job->m_output += text;
    unlock(job);
    noticeChange(job, true);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::output: Exit message:\n %s \n", tagOf(job), text);
    return 0;
}

int Job::error(Job* job, const char* text) {
    if (!job || !text) return 0;
    int rc = lock(job);
    if (rc != 0) return rc;
    job->m_errors += text;
    unlock(job);
    noticeChange(job);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::error: Exit message:\n %s \n", tagOf(job), text);
    return 0;
}

// The prompt waits on the job's condition with the job's own lock, the lock under which the
// answering request thread stores the answer and signals: an answer that arrives before the
// wait has begun is seen by the status test, so no wake-up is lost. The queue lock is not
// held while waiting: the answering thread must find the job (queue lock) first.
int Job::wait(Job* job, const char* prompt) {
    if (!job) return CRBL_ERROR_INVALID_ARGUMENTS;
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::wait: Entered status code %d \n", tagOf(job),
             job->m_status);
    int rc = lock(job);
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::wait: Job lock failed \n", tagOf(job));
        return rc;
    }
    if (prompt) job->m_output += prompt;
    job->m_status = JOB_STATUS_WAITING_INPUT;
    noticeChange(job);
    while (job->m_status == JOB_STATUS_WAITING_INPUT)
        pthread_cond_wait(&job->m_cond, &job->m_mutex);
    int status = job->m_status;
    rc = unlock(job);
    if (rc == 0)
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::wait: Exit  status code %d\n", tagOf(job), status);
    else
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::wait: Job unlock failed \n", tagOf(job));
    return rc;
}

// ----- cancel and stop ----------------------------------------------------------------------

int Job::stop(const char* tag) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::stop: started ", tag ? tag : "");
    Job* job = nullptr;
    find(tag, &job);
    if (!job) {
        jobTrace(CRBL_FATALERROR_LEVEL, "Job[%s]::stop: job ctx not found for job ",
                 tag ? tag : "");
        return CRBL_ERROR_OBJECT_NOT_FOUND;
    }
    job->stop();
    return 0;
}

int Job::cancel(KVXCLI__KVXCommandCancelOutput* reply) {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel: Entered job\n", tagOf(this));
    lock(this);
    if (daemonMaster && m_status == JOB_STATUS_RUNNING && m_pid > 0 && !m_done && reply) {
        if (kill(m_pid, SIGINT) != 0) {
            reply->cancelStatus = false;
            reply->errorCode = errno;
            reply->message = "cancel failed";
        } else {
            reply->cancelStatus = true;
            reply->errorCode = 0;
            reply->message = "cancel succeeded";
            m_status = JOB_STATUS_CANCELLED;
            m_removable = true;
        }
    }
    unlock(this);
    if (reply)
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel: CancelStatus %d Err %d Mesg %s job\n",
                 tagOf(this), (int)reply->cancelStatus, reply->errorCode, reply->message.c_str());
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel: Exit \n", tagOf(this));
    return 0;
}

// ----- queue-wide passes --------------------------------------------------------------------

int Job::cleanup_jobs() {
    time_t passTime = time(nullptr);
    heartbeat(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs started: \n", kDaemonName);
    heartbeat(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs job queue lock begin: \n", kDaemonName);
    int rc = lockQueue();
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs job queue lock failed: \n",
                 kDaemonName);
        return rc;
    }
    heartbeat(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs job queue lock success: \n", kDaemonName);
    std::string summary;
    bool stopping = daemonState == DAEMON_STOPPING;
    // A command-line job's client polls it at least every heart-beat while it waits for it: a
    // job without a status call for the idle time has lost its client. While stopping, a
    // client silent for a few of its heart-beats is taken for gone, so that the stop does not
    // wait the whole idle time for it.
    const time_t idleSeconds =
        stopping ? std::max<time_t>(JOB_STOP_CLIENT_GONE_SECONDS,
                                    3 * static_cast<time_t>(g_daemonClientStatusHeartBeatTimeout))
                 : JOB_CLI_STATUS_IDLE_SECONDS;
    std::vector<std::pair<Job*, CleanupCall>> later;
    bool restart = true;
    while (restart) {
        restart = false;
        for (Job* job : g_JobList) {
            if (lock(job) != 0) continue;
            bool remove = false;
            uint32_t flags = job->m_input.flag;
            // The job stays in the queue (in use) until its call has been made.
            auto ask = [&later, job](CleanupCall what) {
                job->m_cleanupPending = true;
                ++job->m_inUse;
                later.emplace_back(job, what);
            };
            if (flags & JOB_INPUT_INTERNAL) {
                remove = true;
                --s_totalCommands;
            } else {
                // A child that has ended is reaped at once, whatever ended it, and a job it
                // ended before the job did is ended with it (a synchronous job's own thread
                // ends that job; a loopback call under way tells its caller).
                // A child that handed its job's end over before it ended did answer: the
                // client's next poll takes that end.
                if (job->reapChild() && !jobStatusFinished(job->m_status) &&
                    !job->m_inLoopbackCall &&
                    !(flags & (JOB_INPUT_SYNC_REQUEST | JOB_INPUT_KEEPALIVE)) &&
                    !job->handedEndWaits())
                    job->endedBeforeAnswer();
                // The pipe of a child that has been reaped is read to its end and closed here
                // unless a poll waits on it: the job of a client that has gone keeps no
                // descriptor of a child that is no more (a handed-over end stays kept).
                if (job->m_pid > 0 && job->m_done && !job->m_pollHeld) job->closeWordsOfEnded();
                bool hasChild = job->m_pid > 0 && !job->m_done;
                const bool cli = (flags & JOB_INPUT_CLI_REQUEST) != 0;
                // A restore's caller collects its result by its tag: when it has not asked
                // for as long as a command-line client may stay silent, nobody will.
                const bool collectedLater = job->collectedLater();
                const bool idle =
                    (cli || collectedLater) && passTime - job->m_lastStatusTime > idleSeconds;
                if (!(flags & JOB_INPUT_KEEPALIVE) &&
                    passTime - job->m_startTime >= g_hungChildDaemonWaitTime) {
                    jobTrace(CRBL_VERBOSE_LEVEL,
                             "Job[%s]::cleanup_jobs :  waited for %d seconds, killing the job",
                             tagOf(job), g_hungChildDaemonWaitTime);
                    job->m_status = JOB_STATUS_FAILED;
                    job->m_removable = true;
                    // Only a child not reaped yet: a reaped one's pid may belong to another
                    // process by now.
                    if (hasChild && kill(job->m_pid, SIGKILL) != 0)
                        jobTrace(CRBL_VERBOSE_LEVEL,
                                 "Job[%s]::cleanup_jobs :  failed to send SIGKILL signal to "
                                 "process %d, reason %s",
                                 tagOf(job), (int)job->m_pid, strerror(errno));
                }
                if (job->m_removable) {
                    if (job->m_pid > 0 && !job->m_done) {
                        summary += "Calling waitpid() on Job ";
                        summary += tagOf(job);
                        if (!job->reapChild()) job->killWhenLate(passTime);
                    }
                    if ((job->m_pid <= 0 || job->m_done) && job->m_inUse == 0 && !job->m_executing)
                        remove = true;
                } else if (job->m_inUse > 0 || job->m_cleanupPending) {
                    // A request or an earlier pass is at it.
                } else if (stopping && hasChild && jobStatusFinished(job->m_status) &&
                           !(flags & JOB_INPUT_KEEPALIVE)) {
                    // A normal stop waits only for open jobs; a child whose completion has
                    // been seen but that still serves its port is told to end now, or it
                    // would outlive the master.
                    ask(CleanupCall::Stop);
                } else if ((stopping || idle) && hasChild &&
                           job->m_status == JOB_STATUS_WAITING_INPUT && !job->m_inLoopbackCall) {
                    // A question nobody may answer would hold the job until the hung-child
                    // time: while stopping, and when its client has gone, it is answered no,
                    // and the command ends as on a no.
                    if (stopping)
                        jobTrace(CRBL_INFO_LEVEL,
                                 "Job[%s]::cleanup_jobs : daemon stopping, answering the job's "
                                 "question with no",
                                 tagOf(job));
                    else
                        jobTrace(CRBL_INFO_LEVEL,
                                 "Job[%s]::cleanup_jobs : no status call for %ld seconds, its "
                                 "client has gone: answering the job's question with no",
                                 tagOf(job), (long)(passTime - job->m_lastStatusTime));
                    ask(CleanupCall::AnswerNo);
                } else if (stopping && hasChild && !(flags & JOB_INPUT_KEEPALIVE) &&
                           (!cli || idle) && passTime - job->m_lastPollTime >= 1) {
                    // A web-service job (a restore) is seen to end only when its caller asks
                    // for its status or result, and a command-line job whose client has gone
                    // only when the master asks: while stopping the master asks itself, and
                    // the next pass ends the child of a finished job. A child that does not
                    // answer cannot end the job: it is ended as a forced stop ends it.
                    ask(CleanupCall::Poll);
                } else if (idle) {
                    // A restore is ended only once its child has told it finished: polls it did
                    // not answer (which mark it failed) say nothing of its end.
                    if (jobStatusFinished(job->m_status) &&
                        !(collectedLater && job->m_statusFailures > 0)) {
                        if (collectedLater)
                            job->endUncollected(passTime - job->m_lastStatusTime);
                        else
                            jobTrace(CRBL_INFO_LEVEL,
                                     "Job[%s]::cleanup_jobs : no status call for %ld seconds, "
                                     "its client has gone: ending the finished job (status %d)",
                                     tagOf(job), (long)(passTime - job->m_lastStatusTime),
                                     job->m_status);
                        ask(CleanupCall::Stop);
                    } else if (hasChild && !job->m_inLoopbackCall &&
                               passTime - job->m_lastPollTime >= kIdlePollSeconds) {
                        ask(CleanupCall::Poll);
                    }
                }
            }
            if (remove) {
                summary += "Removing Job ";
                summary += tagOf(job);
                jobTrace(CRBL_VERBOSE_LEVEL,
                         "Job[%s]::cleanup_jobs : job ended with status %d, removed\n", tagOf(job),
                         job->m_status);
                delete job;  // leaves g_JobList; the job lock goes with it
                restart = true;
                break;
            }
            unlock(job);
        }
    }
    rc = unlockQueue();
    if (rc == 0)
        heartbeat(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs job queue unlock success: \n",
                  kDaemonName);
    else
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs job queue unlock failed \n",
                 kDaemonName);
    // The calls to the children, with no lock held: a status call or a new job is not held up
    // by a child that does not answer. The jobs stay in the queue meanwhile (in use).
    for (const auto& [job, what] : later) {
        job->cleanupCall(what, stopping);
        lock(job);
        job->m_cleanupPending = false;
        --job->m_inUse;
        unlock(job);
    }
    heartbeat(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs job cleanup %s: \n", kDaemonName,
              summary.empty() ? "No jobs cleaned up" : summary.c_str());
    heartbeat(CRBL_VERBOSE_LEVEL, "Job[%s]::cleanup_jobs exit ret  %d \n", kDaemonName, rc);
    return rc;
}

// ----- a job's child, seen from the clean-up ------------------------------------------------

bool Job::reapChild() {
    if (m_pid <= 0 || m_done) return false;
    int wstatus = 0;
    pid_t r = waitpid(m_pid, &wstatus, WNOHANG);
    if (r == 0 || (r < 0 && errno != ECHILD)) return false;
    m_done = true;
    m_childEnd = r == m_pid ? endOf(wstatus) : "reaped elsewhere";
    jobTrace(CRBL_VERBOSE_LEVEL,
             "Job[%s]::cleanup_jobs : child daemon %d ended (%s), job status %d\n", tagOf(this),
             (int)m_pid, m_childEnd.c_str(), m_status);
    return true;
}

bool Job::childHasEnded() {
    // The exit of a child whose connection has just failed may take a moment to show.
    for (int look = 0; look < 20 && m_pid > 0 && !m_done; ++look) {
        if (reapChild()) break;
        usleep(10000);
    }
    return m_pid > 0 && m_done;
}

std::string Job::endedBeforeAnswerText() const {
    char text[256];
    snprintf(text, sizeof text, JOB_ENDED_EARLY_TEXT, tagOf(this),
             m_childEnd.empty() ? "ended" : m_childEnd.c_str());
    return text;
}

void Job::endedBeforeAnswer() {
    if (m_endedEarly) return;
    m_endedEarly = true;
    m_status = JOB_STATUS_FAILED;
    m_result = CRBL_ERROR_JOB_STATUS_REQUEST_FAILED;
    m_errors += JOB_STATUS_CALL_FAILED_TEXT;
    m_errors += endedBeforeAnswerText();
    jobTrace(CRBL_FATALERROR_LEVEL,
             "Job[%s]::cleanup_jobs : child daemon %d ended before its job did (%s): job failed\n",
             tagOf(this), (int)m_pid, m_childEnd.c_str());
}

void Job::killWhenLate(time_t now) {
    if (m_pid <= 0 || m_done || m_killSent || !jobStatusFinished(m_status)) return;
    if (m_endAskedTime == 0) {
        m_endAskedTime = now;
        return;
    }
    if (now - m_endAskedTime < kEndGraceSeconds) return;
    m_killSent = true;
    jobTrace(CRBL_FATALERROR_LEVEL,
             "Job[%s]::cleanup_jobs : child daemon %d has not ended %ld seconds after it was "
             "told to, killing it\n",
             tagOf(this), (int)m_pid, (long)(now - m_endAskedTime));
    kill(m_pid, SIGKILL);
}

void Job::interruptChild(const char* why) {
    if (m_pid <= 0 || m_done) return;
    jobTrace(CRBL_FATALERROR_LEVEL,
             "Job[%s]::cleanup_jobs : child daemon %d does not answer (%s): ending it as a forced "
             "stop does\n",
             tagOf(this), (int)m_pid, why);
    if (!jobStatusFinished(m_status)) m_status = JOB_STATUS_FAILED;
    m_removable = true;
    m_endAskedTime = time(nullptr);
    kill(m_pid, SIGINT);
}

void Job::cleanupCall(CleanupCall what, bool stopping) {
    const int seconds = cleanupCallSeconds();
    lock(this);
    m_lastPollTime = time(nullptr);
    unlock(this);
    if (what == CleanupCall::AnswerNo) {
        KVXCLI__KVXCommandUserInputOutput reply;
        setUserInput(kStopAnswer, &reply, seconds);
        if (reply.errorCode != 0) {
            lock(this);
            interruptChild("its question cannot be answered");
            unlock(this);
        }
        return;
    }
    if (what == CleanupCall::Poll) {
        int err = updateJobStatus(seconds);
        lock(this);
        const time_t idle = time(nullptr) - m_lastStatusTime;
        // A restore whose caller only seems gone is never interrupted part way for a poll
        // its busy child did not answer in time: only its end is waited for.
        if (m_pid > 0 && !m_done && m_statusFailures > 0 &&
            (stopping || (err != 0 && !collectedLater()))) {
            interruptChild(stopping ? "daemon stopping" : "its status was asked for in vain");
        } else if (jobStatusFinished(m_status) && !m_removable &&
                   (stopping || !collectedLater() || m_statusFailures == 0)) {
            if (stopping)
                jobTrace(CRBL_INFO_LEVEL,
                         "Job[%s]::cleanup_jobs : daemon stopping: ending the finished job "
                         "(status %d)\n",
                         tagOf(this), m_status);
            else if (collectedLater())
                endUncollected(idle);
            else
                jobTrace(CRBL_INFO_LEVEL,
                         "Job[%s]::cleanup_jobs : no status call for %ld seconds, its client "
                         "has gone: ending the finished job (status %d)\n",
                         tagOf(this), (long)idle, m_status);
            what = CleanupCall::Stop;
        }
        unlock(this);
        if (what != CleanupCall::Stop) return;
    }
    lock(this);
    m_endAskedTime = time(nullptr);
    unlock(this);
    stop(seconds);
}

void Job::end_remaining_children() {
    // Interrupted as a forced stop interrupts them; the few that then still live after the
    // grace are killed. All are reaped, so none outlives the master.
    auto alive = [](bool signal, int signo) {
        int left = 0;
        if (lockQueue() != 0) return 0;
        for (Job* job : g_JobList) {
            if (lock(job) != 0) continue;
            job->reapChild();
            if (job->m_pid > 0 && !job->m_done) {
                ++left;
                if (signal) {
                    jobTrace(CRBL_INFO_LEVEL,
                             "Job[%s]::end_remaining_children: child daemon %d still runs at "
                             "the master's end, sending signal %d\n",
                             tagOf(job), (int)job->m_pid, signo);
                    kill(job->m_pid, signo);
                }
            }
            unlock(job);
        }
        unlockQueue();
        return left;
    };
    if (alive(true, SIGINT) == 0) return;
    for (int look = 0; look < kEndGraceSeconds * 50; ++look) {
        usleep(20000);
        if (alive(false, 0) == 0) return;
    }
    alive(true, SIGKILL);
    for (int look = 0; look < 250 && alive(false, 0) > 0; ++look) usleep(20000);
}

bool Job::check_if_all_jobs_completed() {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::check_if_all_jobs_completed: started \n", kDaemonName);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::check_if_all_jobs_completed: job queue lock begin\n",
             kDaemonName);
    if (lockQueue() != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::check_if_all_jobs_completed: job queue lock failed\n", kDaemonName);
        return true;
    }
    bool all = true;
    for (Job* job : g_JobList) {
        if (lock(job) != 0) continue;
        bool open = !jobStatusFinished(job->m_status);
        if (open)
            jobTrace(CRBL_VERBOSE_LEVEL,
                     "Job[%s]::check_if_all_jobs_completed: incomplete job tag %s \n", kDaemonName,
                     tagOf(job));
        unlock(job);
        if (open) {
            all = false;
            break;
        }
    }
    if (all)
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::check_if_all_jobs_completed: all jobs completed \n",
                 kDaemonName);
    if (unlockQueue() == 0)
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::check_if_all_jobs_completed: job queue unlock success\n", kDaemonName);
    else
        jobTrace(CRBL_VERBOSE_LEVEL,
                 "Job[%s]::check_if_all_jobs_completed: job queue unlock failed\n", kDaemonName);
    return all;
}

int Job::cancel_all_jobs() {
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel_all_jobs: started \n", kDaemonName);
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel_all_jobs: queue lock begin \n", kDaemonName);
    std::string all = std::string("Job[") + kDaemonName + "]::cancel_all_jobs: all pids: ";
    std::string killed = "pids being killed: ";
    std::string failed = "Failed to kill: ";
    int rc = lockQueue();
    if (rc != 0) {
        jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel_all_jobs: queue lock failed \n", kDaemonName);
    } else {
        for (Job* job : g_JobList) {
            if (job->m_pid <= 0) continue;
            all += std::to_string(job->m_pid) + " ";
            if (lock(job) != 0) continue;
            pid_t pid = job->m_pid;
            int wstatus = 0;
            pid_t r = job->m_done ? -1 : waitpid(pid, &wstatus, WNOHANG | WUNTRACED);
            if (r == pid && (WIFEXITED(wstatus) || WIFSIGNALED(wstatus))) job->m_done = true;
            if (r == 0) {
                killed += std::to_string(pid) + " ";
                bool gone = false;
                for (int attempt = 0; attempt < 3 && !gone; ++attempt) {
                    kill(pid, SIGINT);
                    r = waitpid(pid, &wstatus, WNOHANG | WUNTRACED);
                    if (r != 0) gone = true;
                    if (r == pid && (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)))
                        job->m_done = true;
                }
                if (!gone) {
                    r = waitpid(pid, &wstatus, WNOHANG | WUNTRACED);
                    if (r == 0) failed += std::to_string(pid) + " ";
                    if (r == pid && (WIFEXITED(wstatus) || WIFSIGNALED(wstatus)))
                        job->m_done = true;
                }
            }
            unlock(job);
        }
        rc = unlockQueue();
        if (rc == 0) {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel_all_jobs: queue unlock success \n",
                     kDaemonName);
            jobTrace(CRBL_VERBOSE_LEVEL, "%s, %s, %s\n", all.c_str(), killed.c_str(),
                     failed.c_str());
        } else {
            jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel_all_jobs: queue unlock failed \n",
                     kDaemonName);
        }
    }
    jobTrace(CRBL_VERBOSE_LEVEL, "Job[%s]::cancel_all_jobs: exit ret = %d \n", kDaemonName, rc);
    return rc;
}

int Job::getServerJobTag(char** tag) {
    if (tag) *tag = strdup(s_serverJobTag);
    return 0;
}

int crbl_cleanup_jobs(void) {
    return Job::cleanup_jobs();
}

bool crbl_check_if_all_jobs_completed(void) {
    return Job::check_if_all_jobs_completed();
}

int crbl_cancel_all_jobs(void) {
    return Job::cancel_all_jobs();
}
