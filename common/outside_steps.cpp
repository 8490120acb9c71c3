/*
 * Keeps one process-wide atomic counter, raised and read without a lock.
 */
#include "common/outside_steps.h"

#include <atomic>

namespace {

std::atomic<unsigned long> g_outsideSteps{0};

}  // namespace

void kv_outside_step() {
    ++g_outsideSteps;
}

unsigned long kv_outside_steps() {
    return g_outsideSteps.load();
}
