// The self-tests' three streams captured for one test case, routed back to standard output
// (verbosity 3) when it ends.
#pragma once

#include <sstream>

#include "sbl/selftest/sbltest.h"

class SelfTestStreams {
  public:
    SelfTestStreams() {
        trace_output_stream = &trace;
        success_output_stream = &success;
        failure_output_stream = &failure;
    }
    ~SelfTestStreams() { sbltest_set_verbosity(3); }
    SelfTestStreams(const SelfTestStreams&) = delete;
    SelfTestStreams& operator=(const SelfTestStreams&) = delete;
    void clear() {
        for (std::ostringstream* s : {&trace, &success, &failure}) s->str("");
    }
    std::ostringstream trace, success, failure;
};
