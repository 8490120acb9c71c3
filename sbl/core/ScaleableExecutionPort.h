// Fan-out service: runs one routine per work item on a thread of its own and then waits for
// all of them. When the system has no room for another thread, the current batch is joined
// first, so a run never has more threads alive than the system allows.
//
// Calling order: getInstance; initScaleableExecutionPort with the number of items; one
// startScaleableExecution per item (stop at the first failure); checkCompletionStatus;
// destroyScaleableExecutionPort. The routines report their results through their arguments.
#pragma once

#include <pthread.h>
#include <stddef.h>

#include "common/crbl_errors.h"

// One per fan-out run, owned by the caller (usually on its stack).
struct scinitattr {
    pthread_attr_t attr;         // 10 MiB stacks, system contention scope
    pthread_t* seids = nullptr;  // one thread id per planned execution
    int capacity = 0;            // number of entries of seids
};

// Progress of one fan-out run, owned by the caller; both start at 0.
struct ScaleableExecutionStatus {
    int started = 0;  // threads created so far (index of the next free entry of seids)
    int joined = 0;   // threads already joined (entries below it are finished)
};

class ScaleableExecutionPort {
  public:
    typedef void* (*StartRoutine)(void*);

    static constexpr size_t STACK_SIZE = 10485760;  // 10 MiB

    static ScaleableExecutionPort* getInstance();

    // 0, 234002 (no memory) or 234005 (thread attributes could not be prepared).
    int initScaleableExecutionPort(scinitattr& scinitattr, int executions);
    // 0, CRBL_ERROR_CREATE_THREAD_FAILED or 234005 (a join failed while making room).
    int startScaleableExecution(scinitattr& scinitattr, StartRoutine routine, void* arg,
                                ScaleableExecutionStatus& status);
    // Joins every started thread not yet joined, in start order: 0 or 234005.
    int checkCompletionStatus(scinitattr& scinitattr, ScaleableExecutionStatus& status);
    // Frees the thread ids (and the attributes) of the run.
    void destroyScaleableExecutionPort(scinitattr& scinitattr);

    static ScaleableExecutionPort* scaleableExecutionPortInstance;

  private:
    ScaleableExecutionPort() = default;
    int joinStarted(scinitattr& scinitattr, ScaleableExecutionStatus& status, const char* what);
};
