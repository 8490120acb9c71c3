// Trace, audit and recovery logs: line formats, level filtering, routing by component,
// transaction ids, rotation, trace lines held back in batches, and the assertion handler.
#include "log/trace.h"
#include "log/trace_batch.h"

#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/sblmisc.h"
#include "tests/bounded_wait.h"

namespace fs = std::filesystem;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// Runs body in a child process (fresh transaction counter, own limits) and returns its exit
// status; the body reports failure by a non-zero exit.
template <typename F>
int inChild(F body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status =
        kvtest::WaitChildWithin(pid, "the log test's child process", std::chrono::seconds(60));
    if (status < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

class LogTest : public ::testing::Test {
  protected:
    std::string dir;

    std::string path(const char* name) const { return dir + "/" + name; }

    void SetUp() override {
        char tmpl[] = "/tmp/kvlogtest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::string xml = "<kvconfig>\n";
        const char* keys[][2] = {{"trace-log-file", "trace.log"},
                                 {"audit-log-file", "audit.log"},
                                 {"recovery-log-file", "recovery.log"},
                                 {"daemon-trace-log-file", "daemon.log"},
                                 {"client-trace-log-file", "client.log"}};
        for (auto& k : keys)
            xml += std::string("<variable name=\"") + k[0] + "\" type=\"string\" default=\"" +
                   path(k[1]) + "\"/>\n";
        xml += "</kvconfig>\n";
        writeFile(path("desc.xml"), xml);
        writeFile(path("kelvane.conf"), "");
        ASSERT_TRUE(config_init(path("desc.xml").c_str(), path("kelvane.conf").c_str()));
        ASSERT_EQ(CrblTraceInit(), 0);
        CrblCloseLogs();
        g_traceEnabled = 1;
        g_traceLevel = CRBL_INFO_LEVEL;
        g_traceLogMaxSize = 1000;
        g_traceLogSave = 3;
        g_auditLogMaxSize = 1000;
        g_auditLogSave = 3;
        g_recoveryLogSave = 3;
        daemonMaster = 0;
        g_doAssert = 1;
        g_DebugModeEnabled = 0;
    }

    void TearDown() override {
        CrblCloseLogs();
        config_deinit();
        fs::remove_all(dir);
    }
};

TEST_F(LogTest, TraceLineHasTimeStampThreadLevelComponentAndModule) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "Foo::bar: x=%d %s\n", 42, "done");
    auto lines = readLines(path("trace.log"));
    ASSERT_EQ(lines.size(), 1u);
    std::regex form(
        R"(\d{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2} \[[0-9a-f]+\]i,2,34,Foo::bar: x=42 done)");
    EXPECT_TRUE(std::regex_match(lines[0], form)) << lines[0];
}

// Each line names the thread that wrote it: another thread, and the forked child of a thread
// that traced already, name themselves.
TEST_F(LogTest, TraceLinesNameTheirOwnThread) {
    auto idOf = [](const std::string& line) {
        size_t open = line.find(" ["), close = line.find(']');
        return open == std::string::npos ? std::string() : line.substr(open + 2, close - open - 2);
    };
    auto hex = [](pid_t id) {
        char text[32];
        snprintf(text, sizeof text, "%x", static_cast<unsigned int>(id));
        return std::string(text);
    };
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "main\n");
    std::thread([] { CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "other\n"); }).join();
    const std::string childId = path("child");
    ASSERT_EQ(inChild([&] {
                  CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "child\n");
                  writeFile(childId, std::to_string(gettid()));
                  return 0;
              }),
              0);
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "main again\n");
    auto lines = readLines(path("trace.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(idOf(lines[0]), hex(gettid()));
    EXPECT_NE(idOf(lines[1]), idOf(lines[0]));
    EXPECT_EQ(idOf(lines[2]), hex(static_cast<pid_t>(std::stoi(readFile(childId)))));
    EXPECT_EQ(idOf(lines[3]), idOf(lines[0]));
}

TEST_F(LogTest, LevelFilteringAndLetters) {
    struct Case {
        int enabled, configured, level;
        bool written;
    } cases[] = {
        {1, 5, 5, true},  {1, 5, 6, false}, {1, 5, 0, true},
        {1, 0, 1, false}, {0, 7, 1, false}, {1, 7, 7, true},
    };
    for (const Case& c : cases) {
        fs::remove(path("trace.log"));
        CrblCloseLogs();
        g_traceEnabled = c.enabled;
        g_traceLevel = c.configured;
        CrblTrace(c.level, CRBL_SBL, SBL_SBL, "case");
        CrblCloseLogs();
        EXPECT_EQ(fs::exists(path("trace.log")) && !readFile(path("trace.log")).empty(), c.written)
            << "enabled " << c.enabled << " configured " << c.configured << " level " << c.level;
    }

    fs::remove(path("trace.log"));
    CrblCloseLogs();
    g_traceEnabled = 1;
    g_traceLevel = CRBL_DEBUG_LEVEL;
    for (int level = 0; level <= CRBL_DEBUG_LEVEL; ++level)
        CrblTrace(level, CRBL_SBL, SBL_SBL, "level %d", level);
    auto lines = readLines(path("trace.log"));
    ASSERT_EQ(lines.size(), 8u);
    const char letters[] = "?FEewivd";
    for (int level = 0; level <= CRBL_DEBUG_LEVEL; ++level) {
        std::string expect =
            std::string("]") + letters[level] + ",2,0,level " + std::to_string(level);
        EXPECT_NE(lines[level].find(expect), std::string::npos) << lines[level];
    }
}

TEST_F(LogTest, OneTrailingNewlineIsDropped) {
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SBL, "one\n");
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SBL, "two\n\n");
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SBL, "three");
    auto lines = readLines(path("trace.log"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(",one"), std::string::npos);
    EXPECT_NE(lines[1].find(",two"), std::string::npos);
    EXPECT_EQ(lines[2], "");
    EXPECT_NE(lines[3].find(",three"), std::string::npos);
}

void viaList(int level, int component, int module, const char* format, ...) {
    va_list args;
    va_start(args, format);
    VCrblTrace(level, component, module, format, args);
    va_end(args);
}

TEST_F(LogTest, ComponentChoosesTheFile) {
    struct Case {
        int component, module;
        bool argumentList;
        const char* file;
    } cases[] = {
        {CRBL_SBL, SBL_OPERATION, false, "trace.log"},
        {CRBL_UNKNOWN_COMP, 0, false, "trace.log"},
        {CRBL_CLIENT, 0, false, "client.log"},
        {CRBL_DAEMON, DAEMON_JOB, false, "daemon.log"},
        {CRBL_DAEMON, DAEMON_HEARTBEAT, false, "daemon.log.heartbeat"},
        {CRBL_KVAPI, DAEMON_SOAP, false, "daemon.log"},
        {CRBL_KVAPI, DAEMON_HEARTBEAT, false, "daemon.log.heartbeat"},
        {CRBL_DAEMON, DAEMON_HEARTBEAT, true, "daemon.log.heartbeat"},
        {CRBL_DAEMON, DAEMON_CONFIG, true, "daemon.log"},
        {CRBL_KVAPI, DAEMON_HEARTBEAT, true, "trace.log"},
        {CRBL_CLIENT, 0, true, "client.log"},
    };
    const char* files[] = {"trace.log", "client.log", "daemon.log", "daemon.log.heartbeat"};
    for (const Case& c : cases) {
        CrblCloseLogs();
        for (const char* f : files) fs::remove(path(f));
        if (c.argumentList)
            viaList(CRBL_INFO_LEVEL, c.component, c.module, "routed %d", 1);
        else
            CrblTrace(CRBL_INFO_LEVEL, c.component, c.module, "routed %d", 1);
        CrblCloseLogs();
        for (const char* f : files) {
            bool expected = std::string(f) == c.file;
            EXPECT_EQ(fs::exists(path(f)), expected)
                << "component " << c.component << " module " << c.module << " list "
                << c.argumentList << " file " << f;
        }
    }
}

TEST_F(LogTest, LongRecordIsCutAt8191Characters) {
    std::string big(10000, 'x');
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SBL, "%s", big.c_str());
    CrblAuditBegin(1, 2, "%s", big.c_str());
    auto trace = readLines(path("trace.log"));
    auto audit = readLines(path("audit.log"));
    ASSERT_EQ(trace.size(), 1u);
    ASSERT_EQ(audit.size(), 1u);
    EXPECT_EQ(trace[0].size(), CRBL_LOG_BUFSIZE - 1);
    EXPECT_EQ(audit[0].size(), CRBL_LOG_BUFSIZE - 1);
}

// A command line holding control characters (a name with a line break) stays one audit line,
// each of them shown as "?".
TEST_F(LogTest, AuditLineKeepsOneLineWhateverTheCommandLineHolds) {
    CrblAuditBegin(1, 2, "%s", "storage create -dg a\nb -lun x\ty\x7f");
    auto audit = readLines(path("audit.log"));
    ASSERT_EQ(audit.size(), 1u);
    const std::string tail = " storage create -dg a?b -lun x?y?";
    EXPECT_TRUE(audit[0].size() > tail.size() &&
                audit[0].compare(audit[0].size() - tail.size(), tail.size(), tail) == 0)
        << audit[0];
}

// The text of trace lines after their head (time stamp, thread, level, component, module).
std::vector<std::string> traceTexts(const std::string& file) {
    std::vector<std::string> texts;
    static const std::regex head(R"(^\d\d-\d\d-\d{4} \d\d:\d\d:\d\d \[[0-9a-f]+\]i,\d+,\d+,(.*)$)");
    for (const std::string& line : readLines(file)) {
        std::smatch m;
        texts.push_back(std::regex_match(line, m, head) ? m[1].str() : "bad line: " + line);
    }
    return texts;
}

// A line's text is the one printf makes of the format and its arguments, to the byte: plain
// texts, strings and integers of every size, and the conversions printf alone puts together
// (flags, widths, precisions, other letters); a number that meets the end of the record is
// cut like any text.
TEST_F(LogTest, LineTextsAreThoseOfPrintf) {
    std::vector<std::string> expected;
    auto trace = [&](const char* format, auto... args) {
        std::vector<char> want(2 * CRBL_LOG_BUFSIZE);
        snprintf(want.data(), want.size(), format, args...);
        expected.push_back(want.data());
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SBL, format, args...);
    };
    // Read when the test runs: the compiler is not to see the null it prints as "(null)".
    const char* volatile none = nullptr;
    trace("no conversion at all");
    trace("%s and %s, 100%% sure", "this", "that");
    trace("[%s]", static_cast<const char*>(none));
    trace("%d %i %u %x|%d %u %x", -42, 0, 7u, 0xbeefu, INT_MIN, UINT_MAX, 0u);
    trace("%ld %lu %lx %lld %llu %llx", LONG_MIN, ULONG_MAX, 0xabcdefUL, LLONG_MIN, ULLONG_MAX,
          0x1234ULL);
    trace("%zu %zd %c%c%c", static_cast<size_t>(4096), static_cast<ssize_t>(-5), 'a', '%', 'z');
    trace("%5d|%-5s|%05x|%.2f|%X|%hd|%p", 42, "ab", 0x2au, 2.5, 0xabu, short{-3},
          static_cast<const char*>(none));
    trace("%s%d", std::string(CRBL_LOG_BUFSIZE - 40, 'y').c_str(), 1234567890);
    const std::vector<std::string> texts = traceTexts(path("trace.log"));
    const std::vector<std::string> lines = readLines(path("trace.log"));
    ASSERT_EQ(texts.size(), expected.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        const size_t room = CRBL_LOG_BUFSIZE - 1 - (lines[i].size() - texts[i].size());
        EXPECT_EQ(texts[i], expected[i].substr(0, room)) << "line " << i;
    }
    EXPECT_EQ(lines.back().size(), CRBL_LOG_BUFSIZE - 1);
}

TEST_F(LogTest, HeldBackLinesKeepTheirOrderAndFormAcrossBatches) {
    // More lines than one batch holds, a direct write among them, and two files: each file gets
    // its lines whole, once and in the order they were traced.
    CrblTraceDefer(1);
    std::vector<std::string> expected;
    for (int i = 0; i < 2000; ++i) {
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "line %04d %s\n", i,
                  std::string(60, 'x').c_str());
        expected.push_back("line " + std::string(4 - std::to_string(i).size(), '0') +
                           std::to_string(i) + " " + std::string(60, 'x'));
        if (i == 1500) {
            CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_JOB, "to the daemon trace");
            CrblLogWrite(CRBL_TRACE, "direct");
        }
    }
    CrblTraceDefer(0);
    std::vector<std::string> texts = traceTexts(path("trace.log"));
    ASSERT_EQ(texts.size(), expected.size() + 1);
    EXPECT_EQ(texts[1501], "bad line: direct");  // CrblLogWrite writes the text as it is
    texts.erase(texts.begin() + 1501);
    EXPECT_EQ(texts, expected);
    EXPECT_EQ(traceTexts(path("daemon.log")), std::vector<std::string>{"to the daemon trace"});
    // Once off, every line goes out as it is traced.
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "at once");
    EXPECT_EQ(traceTexts(path("trace.log")).back(), "at once");
}

// A gathered run reaches its file only when the gathering ends, each line whole and in the
// order traced; a line of another file in the run sends what was gathered first, so each file
// keeps its order. An inner gathering changes nothing, and the lines after the run go out at
// once. Over the gathering's bound the run is written in more than one piece, all lines kept.
TEST_F(LogTest, GatheredLinesGoOutTogetherInTheirOrder) {
    std::vector<std::string> expected;
    {
        CrblTraceGather gather;
        for (int i = 0; i < 3; ++i) {
            CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "first %d\n", i);
            expected.push_back("first " + std::to_string(i));
        }
        EXPECT_FALSE(fs::exists(path("trace.log")));
        CrblTrace(CRBL_INFO_LEVEL, CRBL_DAEMON, DAEMON_JOB, "to the daemon trace");
        EXPECT_EQ(traceTexts(path("trace.log")), expected);
        {
            CrblTraceGather inner;
            for (int i = 0; i < 2000; ++i) {  // more than the bound of one write
                CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "later %04d %s", i,
                          std::string(60, 'x').c_str());
                expected.push_back("later " + std::string(4 - std::to_string(i).size(), '0') +
                                   std::to_string(i) + " " + std::string(60, 'x'));
            }
        }
        EXPECT_LT(traceTexts(path("trace.log")).size(), expected.size());
    }
    EXPECT_EQ(traceTexts(path("trace.log")), expected);
    EXPECT_EQ(traceTexts(path("daemon.log")), std::vector<std::string>{"to the daemon trace"});
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "at once");
    EXPECT_EQ(traceTexts(path("trace.log")).back(), "at once");
}

// The sanitizer build's own handler of SIGSEGV and SIGBUS is the action that runs after the
// trace's flush: it reports and ends the process with 1 instead of the signal.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerHandlesFaults = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerHandlesFaults = true;
#else
constexpr bool kSanitizerHandlesFaults = false;
#endif
#else
constexpr bool kSanitizerHandlesFaults = false;
#endif

TEST_F(LogTest, HeldBackLinesSurviveACrashAnAbortAndAnExit) {
    struct Case {
        const char* how;
        int status;  // the child's status as inChild gives it
        void (*end)();
    };
    const Case cases[] = {
        {"abort", 200 + SIGABRT, [] { abort(); }},
        {"segv", kSanitizerHandlesFaults ? 1 : 200 + SIGSEGV,
         [] {
             volatile int* nowhere = nullptr;
             *nowhere = 1;
         }},
        {"bus", kSanitizerHandlesFaults ? 1 : 200 + SIGBUS, [] { raise(SIGBUS); }},
        {"exit", 3, [] { exit(3); }},
        {"assert", 127, [] { CrblAssertFail("x", "f.cpp", 1); }},
    };
    for (const Case& c : cases) {
        fs::remove(path("trace.log"));
        CrblCloseLogs();
        const int rc = inChild([&] {
            struct rlimit none = {0, 0};
            setrlimit(RLIMIT_CORE, &none);
            CrblTraceDefer(1);
            CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "first before %s", c.how);
            CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "last before %s", c.how);
            c.end();
            return 99;
        });
        EXPECT_EQ(rc, c.status) << c.how;
        const std::vector<std::string> texts = traceTexts(path("trace.log"));
        ASSERT_GE(texts.size(), 2u) << c.how;
        EXPECT_EQ(texts[0], std::string("first before ") + c.how);
        EXPECT_EQ(texts[1], std::string("last before ") + c.how);
    }
}

TEST_F(LogTest, AForkNeitherRepeatsNorReordersHeldBackLines) {
    CrblTraceDefer(1);
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "before the fork");
    const pid_t pid = fork();
    if (pid == 0) {
        // exit, not _exit: what the child would still write of its parent's batch would show.
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "in the child");
        if (kSanitizerHandlesFaults) {
            // The sanitizer's leak check at exit waits for its allocator lock, which the
            // parent's other threads may have held at the fork: the trace's own exit handler
            // runs here instead.
            CrblTraceDefer(0);
            _exit(0);
        }
        exit(0);
    }
    ASSERT_GT(pid, 0);
    const int status = kvtest::WaitChildWithin(pid, "the forked child", std::chrono::seconds(60));
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "after the fork");
    CrblTraceDefer(0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(traceTexts(path("trace.log")),
              (std::vector<std::string>{"before the fork", "in the child", "after the fork"}));
}

TEST_F(LogTest, AChildForkedWhileAnotherThreadTracesCanTrace) {
    // The other thread holds the trace lock for each line it writes; a child forked meanwhile
    // must not inherit it held. Both with lines held back (the flusher writes too) and without.
    for (const int defer : {1, 0}) {
        CrblTraceDefer(defer);
        std::atomic<bool> stop{false};
        std::thread tracer([&] {
            while (!stop.load()) CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "busy");
        });
        int stuck = 0;
        for (int i = 0; i < 200 && stuck == 0; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "child %d", i);
                _exit(0);
            }
            ASSERT_GT(pid, 0);
            const int status = kvtest::WaitChildWithin(pid, "a child forked while tracing",
                                                       std::chrono::seconds(20));
            if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0)) stuck = i + 1;
        }
        stop.store(true);
        tracer.join();
        CrblTraceDefer(0);
        EXPECT_EQ(stuck, 0) << "defer " << defer;
    }
}

TEST_F(LogTest, HeldBackLinesReachTheFileWhileTheProcessWaits) {
    // No flush, no end: a process that waits on something leaves a current trace behind. Also
    // right after a deferral has ended and another begun, while the ended one's flusher may
    // not have run yet: the new deferral's flusher writes, the ended one writes no more.
    for (const bool again : {false, true}) {
        fs::remove(path("trace.log"));
        CrblCloseLogs();
        if (again) {
            CrblTraceDefer(1);
            CrblTraceDefer(0);
        }
        CrblTraceDefer(1);
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_SEP, "waiting");
        std::vector<std::string> texts;
        for (int i = 0; i < 500 && texts.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            texts = traceTexts(path("trace.log"));
        }
        CrblTraceDefer(0);
        EXPECT_EQ(texts, std::vector<std::string>{"waiting"}) << (again ? "again" : "first");
    }
}

TEST_F(LogTest, AuditAndRecoveryRecordsShareTheTransactionCounter) {
    // This process takes ids first, so the child below is a forked process with a seeded
    // counter, as a child daemon is: its first id must still be its own process id.
    CrblNextTransactionId();
    int rc = inChild([&] {
        unsigned first = CrblAuditBegin(10, 20, "snap create %s", "-fs /mnt");
        if (first != static_cast<unsigned>(getpid())) return 1;
        if (CrblAuditComplete(first, 0) != 0) return 2;
        unsigned second = CrblAuditBegin(10, 20, "storage show");
        if (second != first + 1) return 3;
        if (CrblAuditComplete(second, 5) != 0) return 4;
        unsigned third = CrblRecoveryLog(0, 0, "restore of %s", "/mnt");
        if (third != first + 2) return 5;
        if (CrblRecoveryLog(third, 1, "restore done") != third) return 6;
        writeFile(dir + "/pid", std::to_string(getpid()));
        return 0;
    });
    ASSERT_EQ(rc, 0);
    const std::string pid = readFile(path("pid"));
    const unsigned id = static_cast<unsigned>(std::stoul(pid));
    const std::string ts = R"(\d{2}-\d{2}-\d{4} \d{2}:\d{2}:\d{2})";
    auto audit = readLines(path("audit.log"));
    ASSERT_EQ(audit.size(), 4u);
    std::vector<std::string> expectAudit = {
        std::to_string(id) + ": Begin uid=10 gid=20 " + ts + " snap create -fs /mnt",
        std::to_string(id) + ": Status=0 " + ts,
        std::to_string(id + 1) + ": Begin uid=10 gid=20 " + ts + " storage show",
        std::to_string(id + 1) + ": FAILED Status=5 " + ts,
    };
    for (size_t i = 0; i < audit.size(); ++i)
        EXPECT_TRUE(std::regex_match(audit[i], std::regex(expectAudit[i]))) << audit[i];
    auto recovery = readLines(path("recovery.log"));
    ASSERT_EQ(recovery.size(), 2u);
    EXPECT_TRUE(std::regex_match(
        recovery[0], std::regex(std::to_string(id + 2) + ": BEGIN " + ts + " restore of /mnt")))
        << recovery[0];
    EXPECT_TRUE(std::regex_match(
        recovery[1], std::regex(std::to_string(id + 2) + ": END   " + ts + " restore done")))
        << recovery[1];
}

// Generation files present after a rotation, "-" for the base file; contents identify them.
std::string generations(const std::string& base, int upTo) {
    std::string out;
    for (int i = -1; i <= upTo; ++i) {
        std::string p = i < 0 ? base : base + "." + std::to_string(i);
        out += (i < 0 ? std::string("-") : std::to_string(i)) + "=" +
               (fs::exists(p) ? readFile(p) : std::string("none")) + " ";
    }
    return out;
}

TEST_F(LogTest, RotationShiftsGenerations) {
    const std::string base = path("r.log");
    struct Case {
        const char* what;
        int generations, reason;
        std::vector<int> present;  // generations present before, besides the base file
        const char* expect;
    } cases[] = {
        {"plain, three kept", 3, 0, {0, 1}, "-=none 0=cur 1=g0 2=g1 3=none 4=none "},
        {"plain, oldest dropped", 3, 0, {0, 1, 2}, "-=none 0=cur 1=g0 2=g1 3=none 4=none "},
        {"one kept", 1, 0, {0}, "-=none 0=cur 1=none 2=none 3=none 4=none "},
        {"a gap: the generation above it is dropped",
         3,
         0,
         {0, 2},
         "-=none 0=cur 1=g0 2=none 3=none 4=none "},
        {"no space: no new generation",
         5,
         ENOSPC,
         {0, 1},
         "-=none 0=cur 1=g0 2=none 3=none 4=none "},
        {"too large: no new generation",
         5,
         EFBIG,
         {0, 1, 2},
         "-=none 0=cur 1=g0 2=g1 3=none 4=none "},
        {"no space, no generation yet", 5, ENOSPC, {}, "-=none 0=cur 1=none 2=none 3=none 4=none "},
        {"none kept: deleted", 0, 0, {0}, "-=none 0=g0 1=none 2=none 3=none 4=none "},
    };
    for (const Case& c : cases) {
        for (int i = -1; i <= 4; ++i) fs::remove(i < 0 ? base : base + "." + std::to_string(i));
        writeFile(base, "cur");
        for (int g : c.present) writeFile(base + "." + std::to_string(g), "g" + std::to_string(g));
        CrblRotateLogFile(base, 1000, c.generations, c.reason);
        EXPECT_EQ(generations(base, 4), c.expect) << c.what;
    }
}

TEST_F(LogTest, SizeLimitAppliesInTheMasterAndAlwaysToTheAuditLog) {
    struct Case {
        const char* file;
        int master;
        size_t size;  // bytes in the file; 0 = no file
        bool rotated;
    } cases[] = {
        {"trace.log", 1, 999, false}, {"trace.log", 1, 1000, true}, {"trace.log", 0, 10, true},
        {"audit.log", 0, 999, false}, {"audit.log", 0, 1000, true}, {"audit.log", 1, 999, false},
        {"trace.log", 1, 0, false},
    };
    for (const Case& c : cases) {
        const std::string base = path(c.file);
        fs::remove(base);
        fs::remove(base + ".0");
        if (c.size) writeFile(base, std::string(c.size, 'a'));
        daemonMaster = c.master;
        CrblRotateLogFile(base, 1000, 3, 0);
        EXPECT_EQ(fs::exists(base + ".0"), c.rotated)
            << c.file << " master " << c.master << " size " << c.size;
        EXPECT_EQ(fs::exists(base), c.size && !c.rotated);
    }
}

TEST_F(LogTest, RotationPassesByKind) {
    const char* all[] = {
        "trace.log", "audit.log", "recovery.log", "daemon.log", "daemon.log.heartbeat",
        "client.log"};
    struct Case {
        int kind;
        int traceEnabled;
        std::vector<std::string> rotated;  // to ".0"
        std::vector<std::string> deleted;
    } cases[] = {
        {CRBL_TRACE, 1, {"trace.log", "audit.log", "recovery.log"}, {}},
        {CRBL_DAEMON_TRACE, 1, {"daemon.log"}, {"daemon.log.heartbeat"}},
        {CRBL_DAEMON_TRACE, 0, {"audit.log", "recovery.log"}, {}},
        {CRBL_AUDIT, 1, {"audit.log", "recovery.log"}, {}},
    };
    // Not the master: only the audit log looks at its size (kept at the limit here).
    daemonMaster = 0;
    for (const Case& c : cases) {
        for (const char* f : all) {
            fs::remove(path(f) + ".0");
            writeFile(path(f), std::string(1000, 'z'));
        }
        g_traceEnabled = c.traceEnabled;
        CrblRotateLogs(c.kind, 0);
        for (const char* f : all) {
            bool rotated = std::find(c.rotated.begin(), c.rotated.end(), f) != c.rotated.end();
            bool deleted = std::find(c.deleted.begin(), c.deleted.end(), f) != c.deleted.end();
            EXPECT_EQ(fs::exists(path(f) + ".0"), rotated) << "kind " << c.kind << " " << f;
            EXPECT_EQ(fs::exists(path(f)), !rotated && !deleted) << "kind " << c.kind << " " << f;
        }
    }
}

TEST_F(LogTest, UnconfiguredLogsAreNotRotated) {
    // Without configuration every file name is empty: a pass has nothing to rotate and must
    // neither fail an assertion nor touch any file.
    writeFile(path("trace.log"), "kept");
    config_deinit();
    CrblRotateLogs(CRBL_TRACE, 0);
    CrblRotateLogs(CRBL_DAEMON_TRACE, ENOSPC);
    EXPECT_EQ(CrblLogWrite(CRBL_TRACE, "nowhere"), 0);
    EXPECT_EQ(readFile(path("trace.log")), "kept");
}

TEST_F(LogTest, FailedWritesRotateAtMostFifteenTimes) {
    // The file size limit makes every write fail with EFBIG, as a full log file would.
    int rc = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {0, 0};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        g_traceLogSave = 2;
        for (int i = 1; i <= 15; ++i) {
            if (CrblLogWrite(CRBL_TRACE, "line") != -1) return 10;
            // Rotated: the current file became generation 0.
            if (access(path("trace.log").c_str(), F_OK) == 0) return 11;
            if (access(path("trace.log.0").c_str(), F_OK) != 0) return 12;
        }
        if (CrblLogWrite(CRBL_TRACE, "line") != -1) return 20;
        // Sixteenth counted failure: no rotation, the file stays and the log stays failed.
        if (access(path("trace.log").c_str(), F_OK) != 0) return 21;
        if (CrblLogWrite(CRBL_TRACE, "line") != 0) return 22;
        return 0;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(LogTest, FailedLogIsUsableAgainAfterClose) {
    int rc = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {0, RLIM_INFINITY};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
        if (CrblLogWrite(CRBL_AUDIT, "lost") != -1) return 2;
        limit.rlim_cur = RLIM_INFINITY;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        // The rotation pass closed and reset the slots: the next write opens a new file.
        if (CrblLogWrite(CRBL_AUDIT, "kept") != 0) return 4;
        return 0;
    });
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(readFile(path("audit.log")), "kept\n");
}

// Every log is its owner's only, whatever the umask, and a log left readable by an older
// release is tightened when it is next opened.
TEST_F(LogTest, LogFilesAreOwnerOnly) {
    writeFile(path("audit.log"), "old\n");
    chmod(path("audit.log").c_str(), 0644);
    struct Case {
        int kind;
        const char* file;
        mode_t umaskValue;
    } cases[] = {
        {CRBL_TRACE, "trace.log", 022},         {CRBL_AUDIT, "audit.log", 022},
        {CRBL_RECOVER, "recovery.log", 000},    {CRBL_DAEMON_TRACE, "daemon.log", 022},
        {CRBL_CLIENT_TRACE, "client.log", 077},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        mode_t before = umask(c.umaskValue);
        EXPECT_EQ(CrblLogWrite(c.kind, "hello"), 0);
        umask(before);
        struct stat st;
        ASSERT_EQ(stat(path(c.file).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    EXPECT_EQ(readFile(path("client.log")), "hello\n");
    EXPECT_EQ(readFile(path("audit.log")), "old\nhello\n");
}

TEST_F(LogTest, RenameLog) {
    writeFile(path("trace.log"), "old");
    EXPECT_EQ(CrblRenameLog(CRBL_TRACE, "kv-trace.log.init"), 0);
    EXPECT_EQ(readFile(path("kv-trace.log.init")), "old");
    EXPECT_FALSE(fs::exists(path("trace.log")));

    EXPECT_EQ(CrblRenameLog(CRBL_TRACE, "again"), CRBL_ERROR_NOT_FOUND);
    fs::create_directory(path("trace.log"));
    EXPECT_EQ(CrblRenameLog(CRBL_TRACE, "again"), CRBL_ERROR_CONFIG_FILE_BAD_PATH);
    fs::remove(path("trace.log"));

    // The new name stays in the log's directory.
    writeFile(path("audit.log"), "a");
    EXPECT_EQ(CrblRenameLog(CRBL_AUDIT, "../escaped"), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(CrblRenameLog(CRBL_AUDIT, ""), CRBL_ERROR_INVALID_NAME);
    EXPECT_TRUE(fs::exists(path("audit.log")));
}

TEST_F(LogTest, CheckLogFilesNamesTheFilesThatCannotBeOpened) {
    testing::internal::CaptureStderr();
    CheckLogFiles();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    fs::remove(path("trace.log"));
    fs::remove(path("client.log"));
    fs::create_directory(path("trace.log"));
    fs::create_directory(path("client.log"));
    testing::internal::CaptureStderr();
    CheckLogFiles();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INFO: Following Log file(s) could not be opened for logging. Please make sure "
              "that the files are present: " +
                  path("trace.log") + ", " + path("client.log") + "\n");
}

TEST(TimeFormat, FiveFormats) {
    setenv("TZ", "UTC", 1);
    tzset();
    const time_t t = 1700000000;  // 14-11-2023 22:13:20 UTC
    struct Case {
        int format;
        const char* text;
    } cases[] = {
        {TIME_FORMAT_LONG, "Tue Nov 14 22:13:20 2023"},
        {TIME_FORMAT_TIME_DATE, "22:13:20 11/14/23"},
        {TIME_FORMAT_TIME, "22:13:20"},
        {TIME_FORMAT_DATE_TIME, "11142023_221320"},
        {TIME_FORMAT_NEW_DATE_TIME, "14-11-2023 22:13:20"},
        {5, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        char buf[64] = "junk";
        int n = formatTimeEx(t, buf, sizeof buf, c.format);
        EXPECT_STREQ(buf, c.text) << c.format;
        EXPECT_EQ(n, static_cast<int>(strlen(c.text)));
    }
    char buf[64];
    formatTime(t, buf, sizeof buf);
    EXPECT_STREQ(buf, "22:13:20 11/14/23");
    char tiny[5] = "junk";
    EXPECT_EQ(formatTimeEx(t, tiny, sizeof tiny, TIME_FORMAT_NEW_DATE_TIME), 0);
    EXPECT_STREQ(tiny, "");
}

int failInsideHandler(int, const char*) {
    CrblAssertFail("again", "inner.cpp", 2);
}

TEST_F(LogTest, ProductionAssertionReportsAndExits127) {
    EXPECT_EXIT(CrblAssertFail("x == 1", "src.cpp", 12), testing::ExitedWithCode(127),
                "^Fatal error: Assertion detected in production code: src\\.cpp:12: Test 'x == 1' "
                "failed\n$");
    // Traced at level 1, component 0, module 0 as well.
    EXPECT_EXIT(
        {
            CRBL_ASSERT(1 + 1 == 3);
            _exit(0);
        },
        testing::ExitedWithCode(127), "Test '1 \\+ 1 == 3' failed");
    auto lines = readLines(path("trace.log"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("]F,0,0,Fatal error: Assertion detected in production code: "),
              std::string::npos);

    // A failure inside the handler ends the process at once, without a second report.
    g_assertOsLogError = failInsideHandler;
    EXPECT_EXIT(CrblAssertFail("first", "outer.cpp", 1), testing::ExitedWithCode(127),
                "^Fatal error: [^\n]*outer\\.cpp:1: Test 'first' failed\n$");
    g_assertOsLogError = nullptr;
}

TEST_F(LogTest, AssertionModes) {
    g_doAssert = 0;
    CRBL_ASSERT(false);  // not tested at all
    g_doAssert = 1;
    g_DebugModeEnabled = 1;
    EXPECT_DEATH(CRBL_ASSERT(2 < 1), "2 < 1");
    g_DebugModeEnabled = 0;
}

}  // namespace
