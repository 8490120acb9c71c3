// The self-tests' output streams, called natively.
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "common/crbl_errors.h"
#include "sbl/selftest/sbltest.h"

namespace {

// These cases drive the program's process-wide output stream pointers through
// sbltest_set_verbosity and compare where each one points. Because that routing outlives a case,
// TearDown puts verbosity 3 back after each one, even when an expectation has failed, so the next
// case finds the three streams on standard output.
class SbltestStreams : public ::testing::Test {
  protected:
    void TearDown() override { sbltest_set_verbosity(3); }
};

TEST_F(SbltestStreams, StartOnStandardOutputAndFollowTheVerbosityTable) {
    // Every test of this program leaves the routing as it starts: all three on standard output.
    EXPECT_EQ(trace_output_stream, &std::cout);
    EXPECT_EQ(success_output_stream, &std::cout);
    EXPECT_EQ(failure_output_stream, &std::cout);

    struct Case {
        int verbosity;
        std::ostream *trace, *success, *failure;
    } cases[] = {
        {0, &null_stream, &null_stream, &null_stream},
        {1, &null_stream, &null_stream, &std::cout},
        {2, &null_stream, &std::cout, &std::cout},
        {3, &std::cout, &std::cout, &std::cout},
    };
    // Each step up opens one more stream: failures at 1, successes at 2, the trace at 3.
    for (const Case& c : cases) {
        EXPECT_EQ(sbltest_set_verbosity(c.verbosity), CRBL_SUCCESS);
        EXPECT_EQ(trace_output_stream, c.trace) << c.verbosity;
        EXPECT_EQ(success_output_stream, c.success) << c.verbosity;
        EXPECT_EQ(failure_output_stream, c.failure) << c.verbosity;
    }

    // Level 1 splits the two checks below: a refused value that fell back to 0 would silence
    // failures, and one that fell back to 3 would open the trace.
    sbltest_set_verbosity(1);
    for (int bad : {4, -1, 7}) {
        EXPECT_EQ(sbltest_set_verbosity(bad), CRBL_ERROR_BAD_PARAM);
        EXPECT_EQ(trace_output_stream, &null_stream);
        EXPECT_EQ(failure_output_stream, &std::cout);
    }
}

TEST_F(SbltestStreams, TheDiscardingStreamNeverFails) {
    std::string block(100000, 'x');
    for (int i = 0; i < 50; i++) null_stream << block << i << std::endl;
    null_stream.put('y').write(block.data(), static_cast<std::streamsize>(block.size()));
    null_stream << std::flush;
    // Stream error bits stay set until cleared, so this one check covers the roughly 5 MB written
    // above.
    EXPECT_TRUE(null_stream.good());

    // A silenced example writes nothing and still passes.
    sbltest_set_verbosity(0);
    char one[] = "one";
    char* list[] = {one, nullptr};
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(sbltest_example(list), 0);
    EXPECT_EQ(sbltest_help(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(null_stream.good());
}

}  // namespace
