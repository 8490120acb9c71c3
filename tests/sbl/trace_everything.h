// While alive, every trace line of every level is built (there is no log file to write to in
// a unit test), so a trace that a code path would crash on shows up in the tests.
#pragma once

#include "platform/kvconfig/kvconfig.h"

class TraceEverything {
  public:
    TraceEverything() : enabled(g_traceEnabled), level(g_traceLevel) {
        g_traceEnabled = 1;
        g_traceLevel = 7;
    }
    ~TraceEverything() {
        g_traceEnabled = enabled;
        g_traceLevel = level;
    }
    TraceEverything(const TraceEverything&) = delete;
    TraceEverything& operator=(const TraceEverything&) = delete;

  private:
    int enabled, level;
};
