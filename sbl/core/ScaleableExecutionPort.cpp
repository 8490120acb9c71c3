#include "sbl/core/ScaleableExecutionPort.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "log/trace.h"

namespace {
constexpr int SEP_NO_MEMORY = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SEP, CRBL_ERROR_NO_MEMORY);
constexpr int SEP_THREAD_FAILED =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SEP, CRBL_ERROR_CREATE_THREAD_FAILED);
}  // namespace

ScaleableExecutionPort* ScaleableExecutionPort::scaleableExecutionPortInstance = nullptr;

ScaleableExecutionPort* ScaleableExecutionPort::getInstance() {
    static std::once_flag once;
    std::call_once(once, [] { scaleableExecutionPortInstance = new ScaleableExecutionPort(); });
    return scaleableExecutionPortInstance;
}

int ScaleableExecutionPort::initScaleableExecutionPort(scinitattr& scinitattr, int executions) {
    scinitattr.capacity = 0;
    scinitattr.seids =
        executions > 0
            ? static_cast<pthread_t*>(calloc(static_cast<size_t>(executions), sizeof(pthread_t)))
            : static_cast<pthread_t*>(calloc(1, sizeof(pthread_t)));
    if (scinitattr.seids == nullptr) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, SBL_SEP,
                  "ScaleableExecutionPort::initScaleableExecutionPort: failed to alloc for %d "
                  "executions\n",
                  executions);
        return SEP_NO_MEMORY;
    }
    const char* failed = nullptr;
    int rc = pthread_attr_init(&scinitattr.attr);
    if (rc != 0) {
        failed =
            "ScaleableExecutionPort::initScaleableExecutionPort: pthread_attr_init failed: %d\n";
    } else if ((rc = pthread_attr_setstacksize(&scinitattr.attr, STACK_SIZE)) != 0) {
        failed =
            "ScaleableExecutionPort::initScaleableExecutionPort: pthread_attr_setstacksize "
            "failed: %d\n";
    } else if ((rc = pthread_attr_setscope(&scinitattr.attr, PTHREAD_SCOPE_SYSTEM)) != 0) {
        failed =
            "ScaleableExecutionPort::initScaleableExecutionPort: pthread_attr_setscope failed: "
            "%d\n";
    }
    if (failed != nullptr) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, SBL_SEP, failed, rc);
        free(scinitattr.seids);
        scinitattr.seids = nullptr;
        return SEP_THREAD_FAILED;
    }
    scinitattr.capacity = executions > 0 ? executions : 0;
    CrblTrace(CRBL_DEBUG_LEVEL, CRBL_SBL, SBL_SEP,
              "ScaleableExecutionPort::initScaleableExecutionPort: successful \n");
    return 0;
}

int ScaleableExecutionPort::joinStarted(scinitattr& scinitattr, ScaleableExecutionStatus& status,
                                        const char* what) {
    while (status.joined < status.started) {
        int rc = pthread_join(scinitattr.seids[status.joined], nullptr);
        if (rc != 0) {
            CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, SBL_SEP, what, status.joined, status.started,
                      rc);
            return SEP_THREAD_FAILED;
        }
        ++status.joined;
    }
    return 0;
}

int ScaleableExecutionPort::startScaleableExecution(scinitattr& scinitattr, StartRoutine routine,
                                                    void* arg, ScaleableExecutionStatus& status) {
    // A start beyond the planned number would write past the thread-id array.
    if (scinitattr.seids == nullptr || status.started >= scinitattr.capacity) {
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SEP,
                  "ScaleableExecutionPort::startScaleableExecution: failed to create thread "
                  "(%d:%d) %s\n",
                  0, EINVAL, strerror(EINVAL));
        return CRBL_ERROR_CREATE_THREAD_FAILED;
    }
    for (;;) {
        int rc = pthread_create(&scinitattr.seids[status.started], &scinitattr.attr, routine, arg);
        if (rc == 0) {
            ++status.started;
            CrblTrace(CRBL_DEBUG_LEVEL, CRBL_SBL, SBL_SEP,
                      "ScaleableExecutionPort::startScaleableExecution: successful \n");
            return 0;
        }
        char text[256];
        const char* errText = strerror_r(rc, text, sizeof text);
        if (rc != EAGAIN && rc != ENOMEM) {
            CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SEP,
                      "ScaleableExecutionPort::startScaleableExecution: failed to create thread "
                      "(%d:%d) %s\n",
                      errno, rc, errText);
            return CRBL_ERROR_CREATE_THREAD_FAILED;
        }
        CrblTrace(CRBL_ADMINERROR_LEVEL, CRBL_SBL, SBL_SEP,
                  "ScaleableExecutionPort::startScaleableExecution:  execution #%d (%d execution "
                  "running): exceeded # of PTHREAD_THREADS_MAX threads; error: (%d:%d) %s\n",
                  status.started, status.started - status.joined, errno, rc, errText);
        // Nothing of ours left to wait for: the system has no room at all.
        if (status.joined >= status.started) return CRBL_ERROR_CREATE_THREAD_FAILED;
        rc = joinStarted(scinitattr, status,
                         "ScaleableExecutionPort::startScaleableExecution: pthread_join (thread %d "
                         "of %d) failed: %d\n");
        if (rc != 0) return rc;
    }
}

int ScaleableExecutionPort::checkCompletionStatus(scinitattr& scinitattr,
                                                  ScaleableExecutionStatus& status) {
    int rc = joinStarted(scinitattr, status,
                         "ScaleableExecutionPort::checkCompletionStatus: final pthread_join "
                         "(thread %d of %d) failed: %d\n");
    if (rc != 0) return rc;
    CrblTrace(CRBL_DEBUG_LEVEL, CRBL_SBL, SBL_SEP,
              "ScaleableExecutionPort:checkScaleableExecutionCompletionStatus: successful \n");
    return 0;
}

void ScaleableExecutionPort::destroyScaleableExecutionPort(scinitattr& scinitattr) {
    CRBL_ASSERT(NULL != scinitattr.seids);
    if (scinitattr.seids == nullptr) return;
    free(scinitattr.seids);
    scinitattr.seids = nullptr;
    scinitattr.capacity = 0;
    pthread_attr_destroy(&scinitattr.attr);
    CrblTrace(CRBL_DEBUG_LEVEL, CRBL_SBL, SBL_SEP,
              "ScaleableExecutionPort:destroyScaleableExecutionPort: successful \n");
}
