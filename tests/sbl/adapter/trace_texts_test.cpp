// The text of a reply is made for the trace only when the trace writes the line that holds it,
// and a request's never: its line takes the part of the body that was sent. The calls that
// make a text are counted at each trace level.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/qapi/qapi.h"
#include "tests/sbl/adapter/volume_ops_fixture.h"

namespace {
std::atomic<int> g_textsMade{0};
}  // namespace

// Every call of the program goes through here (the link wraps the library's function).
extern "C" char* __real_qa_elem_sprintf(qa_elem_t* elem);
extern "C" char* __wrap_qa_elem_sprintf(qa_elem_t* elem) {
    ++g_textsMade;
    return __real_qa_elem_sprintf(elem);
}

namespace {

class TraceLevel {
  public:
    explicit TraceLevel(int level) : enabled(g_traceEnabled), saved(g_traceLevel) {
        g_traceEnabled = 1;
        g_traceLevel = level;
    }
    ~TraceLevel() {
        g_traceEnabled = enabled;
        g_traceLevel = saved;
    }

  private:
    int enabled, saved;
};

TEST(TraceTexts, ACallsTextsAreMadeOnlyWhenTheirLinesAreWritten) {
    struct Case {
        int level;
        int made;  // the reply's text, or none
    } cases[] = {{CRBL_WARNING_LEVEL, 0}, {CRBL_INFO_LEVEL, 1}, {CRBL_DEBUG_LEVEL, 1}};
    for (const Case& c : cases) {
        optest::TestOperation op{SNAP_SHOW};
        volops::ScriptedSystem fake(&op);
        fake.on("file-read-file", {"<length>2</length><data>6162</data>"});
        TraceLevel at(c.level);
        const int before = g_textsMade;
        int32_t length = -1;
        char* contents = nullptr;
        ASSERT_EQ(fake.adapter.ascii_file_read("/vol/v/.snapshot/s/t", 1024, 0, length, contents),
                  0);
        EXPECT_EQ(g_textsMade - before, c.made) << "level " << c.level;
        ASSERT_NE(contents, nullptr);
        EXPECT_STREQ(contents, "ab");
        free(contents);
    }
}

}  // namespace
