// Remote execution on cluster nodes. The nodes run strictly one after another; the node thread
// exists only so that the caller can stop waiting for it. A node the caller gave up on is not
// cancelled: its thread may be inside the cluster assistant holding the interpreter lock, and
// cancelling it there would leave that lock taken for the rest of the process. It is detached
// instead, keeps its own state alive through a shared pointer and, once abandoned, no longer
// touches the operation.
#include "sbl/core/RemoteExecution.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "assistant/i86pc/ClusterAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/shellquote.h"

#define RE_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

Operation* RemoteExecution::m_op = nullptr;

// The cluster's nodes as the cluster set-up last heard them (declared with the interpreter's
// globals, which the scripts see); defined here so that every program of the storage layer has
// them, with or without an interpreter.
std::string g_clusterMaster;
std::list<std::string> g_clusterSlaveList;

namespace {

constexpr size_t kNodeThreadStack = 10485760;  // 10 MiB, as every thread of the daemon
// Read size when the configuration gives none: large enough for a line of command output.
constexpr size_t kDefaultPipeReadSize = 4096;

const int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
const int kThreadFailure =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_CREATE_THREAD_FAILED);

const char* const kQuestions[] = {"Do you want to continue", "Are you sure"};

}  // namespace

std::string remoteCommandText(const std::vector<std::string>& words) {
    return crbl_shell_join(words);
}

RemoteExecution::RemoteExecution(Operation* operation, bool dynamic, bool print)
    : dynamicOutput(dynamic), printFlag(print) {
    m_op = operation;
}

RemoteExecution::~RemoteExecution() {
    if (attrReady) pthread_attr_destroy(&attr);
}

int RemoteExecution::initializeCommandThread() {
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        RE_TRACE(CRBL_FATALERROR_LEVEL,
                 "RemoteExecution::initializeCommandThread: pthread_attr_init failed: %d\n", rc);
        return kThreadFailure;
    }
    attrReady = true;
    if ((rc = pthread_attr_setstacksize(&attr, kNodeThreadStack)) != 0) {
        RE_TRACE(CRBL_FATALERROR_LEVEL,
                 "ScaleableExecutionPort::initScaleableExecutionPort: pthread_attr_setstacksize "
                 "failed: %d\n",
                 rc);
        return kThreadFailure;
    }
    if ((rc = pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM)) != 0) {
        RE_TRACE(CRBL_FATALERROR_LEVEL,
                 "ScaleableExecutionPort::initScaleableExecutionPort: pthread_attr_setscope "
                 "failed: %d\n",
                 rc);
        return kThreadFailure;
    }
    RE_TRACE(CRBL_DEBUG_LEVEL, "ScaleableExecutionPort::initScaleableExecutionPort: successful \n");
    return 0;
}

void RemoteExecution::destroyCommandThread(pthread_t* thread) {
    // A node thread still running was given up on: it ends on its own (see the file comment).
    if (thread != nullptr) pthread_detach(*thread);
    RE_TRACE(CRBL_DEBUG_LEVEL, "RemoteExecution::destroyCommandThread: successful \n");
}

bool RemoteExecution::PipeReader::take(std::string chunk) {
    if (statusPending) {
        // The marker ended the previous chunk: its number begins in this one.
        size_t skip = std::min(pendingSkip, chunk.size());
        pendingSkip -= skip;
        size_t i = skip;
        while (i < chunk.size() && chunk[i] >= '0' && chunk[i] <= '9') pendingDigits += chunk[i++];
        if (pendingSkip == 0 && i < chunk.size()) {
            status = atoi(pendingDigits.c_str());
            statusPending = false;
        }
        // What follows the status belongs to the status line, which is not output.
        return true;
    }
    const size_t marker = chunk.rfind(kStatusMarker);
    if (marker != std::string::npos) {
        const size_t number = marker + strlen(kStatusMarker) + 1;
        if (number < chunk.size()) {
            size_t end = number;
            while (end < chunk.size() && chunk[end] >= '0' && chunk[end] <= '9') ++end;
            status = atoi(chunk.substr(number).c_str());
            if (end == chunk.size()) {
                // The digits may go on in the next chunk.
                statusPending = true;
                pendingSkip = 0;
                pendingDigits = chunk.substr(number);
            }
        } else {
            statusPending = true;
            pendingSkip = number - chunk.size();
            pendingDigits.clear();
        }
        chunk.erase(marker);
    }
    for (const char* question : kQuestions) {
        if (chunk.find(question) != std::string::npos) {
            // The remote command asks a question that nobody will answer.
            stoppedAtQuestion = true;
            return false;
        }
    }
    collected += chunk;
    return true;
}

void RemoteExecution::PipeReader::finish() {
    if (statusPending) status = atoi(pendingDigits.c_str());
    statusPending = false;
}

void* RemoteExecution::startRemoteExecution(void* raw) {
    std::shared_ptr<NodeArg>* holder = static_cast<std::shared_ptr<NodeArg>*>(raw);
    std::shared_ptr<NodeArg> args = *holder;
    delete holder;
    CRBL_ASSERT(NULL != args);
    CRBL_ASSERT(NULL != args->remObj);
    RemoteExecution* self = args->remObj;
    Operation* op = m_op;
    Job* job = op != nullptr ? op->getJob() : nullptr;
    const std::string requestUser = job != nullptr ? crbl_job_user(job) : std::string();
    const char* userid = !requestUser.empty() ? requestUser.c_str() : nullptr;
    CRBL_ASSERT(NULL != userid);

    std::list<ClusterAssistant*> clusterAssistants;
    if (ClusterAssistant::assistantList != nullptr)
        clusterAssistants = ClusterAssistant::getAssistants();
    CRBL_ASSERT(clusterAssistants.size() == 1);
    ClusterAssistant* clusterAssistant =
        clusterAssistants.size() == 1 ? clusterAssistants.front() : nullptr;
    CRBL_ASSERT(NULL != clusterAssistant);

    // Copies: the caller may give up on this node while the assistant runs.
    const std::string command = self->command;
    const bool dynamic = self->dynamicOutput;
    const bool print = self->printFlag;
    const std::string node = args->nodeName;

    RE_TRACE(CRBL_VERBOSE_LEVEL,
             "RemoteExecution::startRemoteExecution: Executing command: %s on node: %s. "
             "bDynamicOutput? %s\n",
             command.c_str(), node.c_str(), dynamic ? "Yes" : "No");

    int fd = -1;
    std::string output, errorText, printed;
    int status = 0;
    bool reportFailure = false, reportStatus = false;
    if (userid == nullptr || clusterAssistant == nullptr) {
        status = CRBL_ERROR_INTERNAL_ERROR;
        errorText = userid == nullptr ? "No requesting user for the remote command"
                                      : "No cluster assistant to run the remote command";
    } else {
        status =
            clusterAssistant->executeOnNode(command, node, dynamic, userid, fd, output, errorText);
    }
    std::string nodeOutput;
    if (status != 0) {
        RE_TRACE(CRBL_ADMINERROR_LEVEL,
                 "RemoteExecution::startRemoteExecution: executeOnNode failed for node: '%s'. "
                 "Corbel error: %d\n",
                 node.c_str(), status);
        fd = -1;
        nodeOutput = errorText;
        if (print) printed = errorText + "\n";
        reportFailure = true;
    } else if (!dynamic) {
        RE_TRACE(CRBL_DEBUG_LEVEL,
                 "RemoteExecution::startRemoteExecution: Command completed for node '%s'\n",
                 node.c_str());
        nodeOutput = output;
        if (print) printed = output + "\n";
    } else {
        RE_TRACE(CRBL_DEBUG_LEVEL,
                 "RemoteExecution::startRemoteExecution: executeOnNode completed for node: "
                 "'%s'. Reading the output from the pipe: %d\n",
                 node.c_str(), fd);
        const size_t size =
            g_pipeReadBufSize > 0 ? static_cast<size_t>(g_pipeReadBufSize) : kDefaultPipeReadSize;
        std::string buffer(size, '\0');
        PipeReader reader;
        for (;;) {
            ssize_t n = read(fd, buffer.data(), size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (!reader.take(buffer.substr(0, static_cast<size_t>(n)))) break;
        }
        reader.finish();
        if (print) printed = reader.stoppedAtQuestion ? output : reader.collected;
        RE_TRACE(CRBL_DEBUG_LEVEL,
                 "RemoteExecution::startRemoteExecution: Command completed for node '%s'. "
                 "Output is read from the pipe\n",
                 node.c_str());
        status = reader.status;
        nodeOutput = reader.collected;
        reportStatus = status != 0;
        if (reportStatus && output.empty()) output = reader.collected;
        if (fd >= 0) close(fd);
    }

    if (pthread_mutex_lock(&args->mutex) != 0)
        RE_TRACE(CRBL_ADMINERROR_LEVEL,
                 "RemoteExecution::startRemoteExecution: pthread_mutex_lock failed (%d:%d) %s\n",
                 errno, errno, strerror(errno));
    // Under the node's lock: the caller cannot give up on the node while its results go to
    // the operation, and once it has, nothing of the operation is touched any more.
    if (!args->abandoned && op != nullptr) {
        if (!printed.empty()) op->printOutput(printed);
        if (reportFailure)
            op->reportError("RemoteExecution", "???", status, CRBL_ADMINERROR_LEVEL, 2141,
                            "Failed on node %s.", node.c_str());
        if (reportStatus)
            op->reportError("RemoteExecution", "???", status, CRBL_ADMINERROR_LEVEL, 2918, "%s",
                            output.c_str());
    }
    args->fd = fd;
    args->output = nodeOutput;
    args->status = status;
    args->completed = true;
    if (pthread_cond_signal(&args->cond) != 0)
        RE_TRACE(CRBL_ADMINERROR_LEVEL,
                 "RemoteExecution::startRemoteExecutionpthread_cond_signal failed (%d:%d) %s\n",
                 errno, errno, strerror(errno));
    if (pthread_mutex_unlock(&args->mutex) != 0)
        RE_TRACE(CRBL_ADMINERROR_LEVEL,
                 "RemoteExecution::startRemoteExecutionpthread_mutex_unlock failed (%d:%d) %s\n",
                 errno, errno, strerror(errno));
    return nullptr;
}

int RemoteExecution::doRemoteExecution(const std::list<std::string>& nodes,
                                       const std::string& commandText, const std::string& header,
                                       int timeoutSeconds, std::list<std::string>& outputs) {
    RE_TRACE(CRBL_VERBOSE_LEVEL, "RemoteExecution::doRemoteExecution: Run on %d nodes\n",
             static_cast<int>(nodes.size()));
    command = commandText;
    if (nodes.empty()) return 0;
    int status = initializeCommandThread();
    if (status != 0) {
        RE_TRACE(CRBL_FATALERROR_LEVEL,
                 "RemoteExecution::doRemoteExecutionfailed to initialize the thread\n");
        return status;
    }

    for (const std::string& node : nodes) {
        std::shared_ptr<NodeArg> args(new (std::nothrow) NodeArg);
        std::shared_ptr<NodeArg>* handed =
            args ? new (std::nothrow) std::shared_ptr<NodeArg>(args) : nullptr;
        if (handed == nullptr) {
            RE_TRACE(CRBL_FATALERROR_LEVEL, "RemoteExecution::doRemoteExecution: NO memory\n");
            destroyCommandThread(nullptr);
            return kNoMemory;
        }
        args->nodeName = node;
        args->remObj = this;
        args->completed = false;
        if (printFlag && m_op != nullptr) m_op->printOutput(header + ": " + node + "\n");

        pthread_t thread;
        int rc = pthread_create(&thread, &attr, &RemoteExecution::startRemoteExecution, handed);
        if (rc != 0) {
            delete handed;
            RE_TRACE(CRBL_ADMINERROR_LEVEL,
                     "RemoteExecution::doRemoteExecutionfailed to create thread (%d:%d) %s\n", rc,
                     rc, strerror(rc));
            destroyCommandThread(nullptr);
            return kThreadFailure;
        }

        struct timespec deadline = {};
        if (timeoutSeconds >= 0) {
            struct timeval now = {};
            if (gettimeofday(&now, nullptr) != 0) {
                RE_TRACE(CRBL_ADMINERROR_LEVEL,
                         "RemoteExecution::doRemoteExecutiongettimeofday failed(%d:%d) %s\n", errno,
                         errno, strerror(errno));
                pthread_mutex_lock(&args->mutex);
                args->abandoned = true;
                pthread_mutex_unlock(&args->mutex);
                destroyCommandThread(&thread);
                return kThreadFailure;
            }
            deadline.tv_sec = now.tv_sec + timeoutSeconds;
        }

        if ((rc = pthread_mutex_lock(&args->mutex)) != 0) {
            RE_TRACE(CRBL_ADMINERROR_LEVEL,
                     "RemoteExecution::doRemoteExecutionpthread_mutex_lock failed (%d:%d) %s\n", rc,
                     rc, strerror(rc));
            destroyCommandThread(&thread);
            return kThreadFailure;
        }
        int waited = 0;
        while (!args->completed && waited == 0) {
            waited = timeoutSeconds >= 0
                         ? pthread_cond_timedwait(&args->cond, &args->mutex, &deadline)
                         : pthread_cond_wait(&args->cond, &args->mutex);
            if (waited == EINTR) waited = 0;
        }
        if (!args->completed) {
            args->abandoned = true;
            pthread_mutex_unlock(&args->mutex);
            if (waited == ETIMEDOUT) {
                RE_TRACE(CRBL_ADMINERROR_LEVEL,
                         "RemoteExecution::doRemoteExecutionCommand timed out. Time out value: "
                         "%d seconds",
                         timeoutSeconds);
                status = CRBL_ERROR_TIMEOUT_EXPIRED;
            } else {
                RE_TRACE(CRBL_ADMINERROR_LEVEL,
                         "RemoteExecution::doRemoteExecutionpthread_cond_waittime failed: "
                         "(%d:%d) %s",
                         waited, waited, strerror(waited));
                status = kThreadFailure;
            }
            destroyCommandThread(&thread);
            return status;
        }
        if ((rc = pthread_mutex_unlock(&args->mutex)) != 0) {
            RE_TRACE(CRBL_ADMINERROR_LEVEL,
                     "RemoteExecution::doRemoteExecutionpthread_mutex_unlock failed (%d:%d) %s\n",
                     rc, rc, strerror(rc));
            destroyCommandThread(&thread);
            return kThreadFailure;
        }
        if ((rc = pthread_join(thread, nullptr)) != 0) {
            RE_TRACE(CRBL_ADMINERROR_LEVEL,
                     "RemoteExecution::doRemoteExecutionpthread_join failed (%d:%d) %s\n", rc, rc,
                     strerror(rc));
            destroyCommandThread(nullptr);
            return kThreadFailure;
        }
        outputs.push_back(args->output);
        if (args->status != 0) {
            RE_TRACE(CRBL_ADMINERROR_LEVEL,
                     "RemoteExecution::doRemoteExecutionCommand completed, but failed. Crbl "
                     "error: %d\n",
                     args->status);
            destroyCommandThread(nullptr);
            return args->status;
        }
    }
    destroyCommandThread(nullptr);
    return 0;
}
