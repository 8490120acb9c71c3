// The bridge core: a test flavour's methods called through crbl_bridge_call with every kind of
// value, failing and dying methods, calls from many threads, and the OS flavour's error log.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "assistant/bridge/assist_bridge.h"
#include "assistant/i86pc/os_solaris_bridge.h"
#include "log/trace.h"
#include "common/crbl_errors.h"
#include "tests/bounded_wait.h"
#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// The test flavour ('test', 'sample'): Crbl::SampleTestAssistant.
const char kSampleClass[] = R"perl(
package Crbl::SampleTestAssistant;
use B;
our @ISA = ('Crbl::Assistant');
our @log;
sub new { Crbl::SblCommon::new(shift) }
sub kind_of { my $f = B::svref_2object(\$_[0])->FLAGS;
              ($f & B::SVf_POK) ? 'string' : ($f & B::SVf_IOK) ? 'integer' : 'other' }
sub echo {
    my ($self, $text, $number, $big, $list, $ubig) = @_;
    return {RETVAL => 0, error_string => '', text => $text, number => $number + 1,
            big => $big, ubig => $ubig, list => [@$list, 'extra'], flag => 1, port => 65535,
            unsigned => 4000000000,
            arrived => join(',', kind_of($text), kind_of($number), kind_of($big), ref($list),
                            scalar(@$list), defined($_[6]) ? 'more' : 'no more')};
}
sub undef_text { my ($self, $text) = @_; {RETVAL => 0, text => defined $text ? 'defined' : 'undef'} }
sub fails { {RETVAL => 901, error_string => 'went wrong', text => 'not read'} }
sub plain { 5 }
sub array { [] }
sub dies { die "broken on purpose\n" }
sub half { {RETVAL => 0, text => 'read', list => ['x']} }
sub absent { {RETVAL => 6} }
sub counted { {RETVAL => 6, error_string => 'not usable', number => 7, text => 'not read'} }
sub undefined { {RETVAL => 0, text => 't', list => [], number => undef} }
sub sized { my ($self, $size) = @_; {RETVAL => 0, size => $size} }
sub no_text { {RETVAL => 0, list => ['x'], number => 3} }
sub serial {
    my ($self, $id) = @_;
    push @log, "in$id";
    Time::HiRes::sleep(0.001);
    push @log, "out$id";
    return {RETVAL => 0, error_string => ''};
}
)perl";

void defineSample() {
    static bool done = false;
    if (done) return;
    ASSERT_EQ(kvtest::defineStoreModule("Crbl/SampleTestAssistant.pm", kSampleClass), "defined");
    done = true;
}

std::string textOr(const char* text) {
    return text ? text : "(null)";
}

}  // namespace

TEST(Bridge, EveryKindOfValueCrossesBothWays) {
    defineSample();
    string_array* inList = nullptr;
    ASSERT_EQ(string_array_new(&inList), 0);
    string_array_append(inList, "a");
    string_array_append(inList, "b c");
    char* text = reinterpret_cast<char*>(1);
    int number = -1;
    long long big = -1;
    unsigned long long ubig = 1;
    string_array* list = nullptr;
    crbl_bool_t flag = -1;
    unsigned short port = 1;
    unsigned int uns = 1;
    char* arrived = nullptr;
    char* error = reinterpret_cast<char*>(1);
    crbl_bridge_in in[] = {crbl_in_text("hello"), crbl_in_int(41),
                           crbl_in_int64(-9223372036854775807LL), crbl_in_list(inList),
                           crbl_in_uint64(18446744073709551615ULL)};
    crbl_bridge_out out[] = {crbl_out_text("text", &text),      crbl_out_int("number", &number),
                             crbl_out_int64("big", &big),       crbl_out_uint64("ubig", &ubig),
                             crbl_out_list("list", &list),      crbl_out_bool("flag", &flag),
                             crbl_out_ushort("port", &port),    crbl_out_uint("unsigned", &uns),
                             crbl_out_text("arrived", &arrived)};
    EXPECT_EQ(crbl_bridge_call("test", "sample", "echo", in, 5, out, 9, &error), 0);
    string_array_free(inList);
    EXPECT_EQ(textOr(error), "(null)");
    EXPECT_EQ(textOr(text), "hello");
    EXPECT_EQ(number, 42);
    EXPECT_EQ(big, -9223372036854775807LL);
    EXPECT_EQ(ubig, 18446744073709551615ULL);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 3);
    EXPECT_STREQ(list->strings[1], "b c");
    EXPECT_STREQ(list->strings[2], "extra");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(port, 65535);
    EXPECT_EQ(uns, 4000000000u);
    // Texts and 64-bit numbers arrive as strings, integers as integers, lists as array refs.
    EXPECT_EQ(textOr(arrived), "string,integer,string,ARRAY,2,no more");
    free(text);
    free(arrived);
    string_array_free(list);

    crbl_bridge_in none[] = {crbl_in_text(nullptr)};
    crbl_bridge_out undefText[] = {crbl_out_text("text", &text)};
    EXPECT_EQ(crbl_bridge_call("test", "sample", "undef_text", none, 1, undefText, 1, nullptr), 0);
    EXPECT_EQ(textOr(text), "undef");
    free(text);
}

TEST(Bridge, FailuresAndTheNumbersAFailureStillCarries) {
    defineSample();
    // Texts and lists are read only when RETVAL is 0 and are never left allocated by a failed
    // call; numbers are read whatever RETVAL says, and a missing one makes the result 900.
    struct Case {
        const char* method;
        bool withError;
        int status;
        int number;
        const char* error;
        const char* stderrText;
    } cases[] = {
        {"fails", true, 900, 0, "went wrong", ""},
        {"fails", false, 900, 0, nullptr, ""},
        {"counted", true, 6, 7, "not usable", ""},
        {"undefined", true, 0, 0, nullptr, ""},
        {"no_text", true, 900, 3, nullptr, "No hash entry for return string 'text' in function"},
        {"plain", true, 900, 0, "library return not an hash reference", ""},
        {"array", true, 900, 0, "library return not an hash reference", ""},
        {"plain", false, 900, 0, nullptr, ""},
        {"absent", true, 900, 0, nullptr, ""},
        {"half", true, 900, 0, nullptr, ""},
        {"dies", true, 900, 0, "broken on purpose",
         "Assistant call test sample dies failed: broken on purpose\n"},
        {"no_such_method", true, 900, 0,
         "Can't locate object method \"no_such_method\" via package \"Crbl::SampleTestAssistant\"",
         "Assistant call test sample no_such_method failed: Can't locate object method"},
    };
    for (const Case& c : cases) {
        char* text = reinterpret_cast<char*>(1);
        int number = -1;
        string_array* list = reinterpret_cast<string_array*>(1);
        char* error = reinterpret_cast<char*>(1);
        crbl_bridge_out out[] = {crbl_out_text("text", &text), crbl_out_list("list", &list),
                                 crbl_out_int("number", &number)};
        testing::internal::CaptureStderr();
        int rc = crbl_bridge_call("test", "sample", c.method, nullptr, 0, out, 3,
                                  c.withError ? &error : nullptr);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, c.status) << c.method;
        EXPECT_EQ(number, c.number) << c.method;
        if (rc != 0) {
            EXPECT_EQ(text, nullptr) << c.method;
            EXPECT_EQ(list, nullptr) << c.method;
        } else {
            EXPECT_EQ(textOr(text), "t");
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->count, 0);
            free(text);
            string_array_free(list);
        }
        if (c.withError) {
            std::string got = textOr(error);
            if (c.error == nullptr)
                EXPECT_EQ(got, "(null)") << c.method;
            else
                EXPECT_EQ(got.rfind(c.error, 0), 0u) << c.method << ": " << got;
            free(error);
        }
        EXPECT_EQ(errors.rfind(c.stderrText, 0), 0u) << c.method << ": " << errors;
    }
    // After every failure the interpreter is free and works.
    char* text = nullptr;
    crbl_bridge_out out[] = {crbl_out_text("text", &text)};
    EXPECT_EQ(crbl_bridge_call("test", "sample", "half", nullptr, 0, out, 1, nullptr), 0);
    EXPECT_EQ(textOr(text), "read");
    free(text);
    EXPECT_EQ(crbl_perl_lock_held(), 0);
}

// A 64-bit number is read only when its text is wholly a decimal number in range: Perl writes
// a sum beyond the range in floating point, whose leading digits are some other size.
TEST(Bridge, SizeTextsThatAreNotWholeNumbersAreRefused) {
    defineSample();
    // A refused number makes the call fail as a missing one does, and is left 0.
    struct Case {
        const char* text;
        int status;
        unsigned long long size;
        int signedStatus;
        long long signedSize;
    } cases[] = {
        {"18446744073709551615", 0, 18446744073709551615ULL, 900, 0},
        {"42", 0, 42, 0, 42},
        {"-1", 900, 0, 0, -1},
        {"1.8e+19", 900, 0, 900, 0},
        {"1.84467440737179e+19", 900, 0, 900, 0},
        {"12x", 900, 0, 900, 0},
        {" 12", 900, 0, 900, 0},
        {"", 900, 0, 900, 0},
        {"18446744073709551616", 900, 0, 900, 0},
    };
    for (const Case& c : cases) {
        crbl_bridge_in in[] = {crbl_in_text(c.text)};
        unsigned long long size = 7;
        long long signedSize = 7;
        crbl_bridge_out out[] = {crbl_out_uint64("size", &size)};
        crbl_bridge_out signedOut[] = {crbl_out_int64("size", &signedSize)};
        testing::internal::CaptureStderr();
        EXPECT_EQ(crbl_bridge_call("test", "sample", "sized", in, 1, out, 1, nullptr), c.status)
            << c.text;
        EXPECT_EQ(crbl_bridge_call("test", "sample", "sized", in, 1, signedOut, 1, nullptr),
                  c.signedStatus)
            << c.text;
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(size, c.size) << c.text;
        EXPECT_EQ(signedSize, c.signedSize) << c.text;
        if (c.status != 0) {
            EXPECT_NE(errors.find("is not a whole number: " + std::string(c.text)),
                      std::string::npos)
                << errors;
        }
    }
}

TEST(Bridge, ALookupThatDiesIsAnError) {
    defineSample();
    char* error = nullptr;
    testing::internal::CaptureStderr();
    EXPECT_EQ(crbl_bridge_call("vm", "nosuch", "getVersion", nullptr, 0, nullptr, 0, &error), 900);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(textOr(error).rfind("No code defined for \"\" from Crbl/NosuchVmAssistant.pm", 0), 0u)
        << textOr(error);
    free(error);
    // Names go into an evaluated text: anything but an identifier is refused before Perl runs.
    EXPECT_EQ(crbl_bridge_call("vm', 'x'); system('true'); ('", "x", "y", nullptr, 0, nullptr, 0,
                               nullptr),
              CRBL_ERROR_BAD_PARAM);
}

TEST(Bridge, CallsFromManyThreadsRunOneAtATime) {
    defineSample();
    perlEval("@Crbl::SampleTestAssistant::log = (); 1");
    const int threads = 8, calls = 10;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    testing::internal::CaptureStderr();
    std::vector<kvtest::BoundedThread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            ready++;
            while (ready < threads) std::this_thread::yield();
            for (int i = 0; i < calls; ++i) {
                char* error = nullptr;
                crbl_bridge_in in[] = {crbl_in_int(t)};
                if (crbl_bridge_call("test", "sample", "serial", in, 1, nullptr, 0, &error) != 0)
                    failures++;
                free(error);
            }
        });
    }
    for (kvtest::BoundedThread& th : pool)
        th.join("a thread calling the bridge", std::chrono::seconds(120));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(perlEval("my @l = @Crbl::SampleTestAssistant::log; my $ok = @l == " +
                       std::to_string(2 * threads * calls) +
                       "; while (@l) { my ($i, $o) = splice(@l, 0, 2); $ok = 0 unless "
                       "$i =~ /^in(\\d+)$/ && $o eq \"out$1\"; } $ok ? 'serial' : 'interleaved'"),
              "serial");
    // Every contended call left its line, and nothing else was written.
    EXPECT_NE(errors.find("MUTEX found locked\n"), std::string::npos);
    std::string rest = errors;
    for (size_t at; (at = rest.find("MUTEX found locked\n")) != std::string::npos;)
        rest.erase(at, strlen("MUTEX found locked\n"));
    EXPECT_EQ(rest, "");
}

TEST(Bridge, ACallFromInsideTheInterpreterIsRefused) {
    defineSample();
    crbl_perl_lock();
    char* error = nullptr;
    testing::internal::CaptureStderr();
    int rc = crbl_bridge_call("test", "sample", "absent", nullptr, 0, nullptr, 0, &error);
    std::string errors = testing::internal::GetCapturedStderr();
    crbl_perl_unlock();
    EXPECT_EQ(rc, CRBL_ERROR_LOCK_ERROR);
    EXPECT_EQ(textOr(error), "assistant call from inside the interpreter");
    EXPECT_NE(errors.find("refused"), std::string::npos);
    free(error);
}

TEST(OsErrorLog, AssertionHandlerReachesTheOsFlavour) {
    kvtest::startPerl();
    // The machine's own system log is no place for test messages.
    perlEval(
        "no warnings 'redefine'; *Crbl::SolarisOsAssistant::logError = sub { "
        "$main::logged = \"$_[1]: $_[2]\"; {RETVAL => 0} }; 1");
    EXPECT_EQ(crbl_os_solaris_logError(3, "a message"), 0);
    EXPECT_EQ(perlEval("$main::logged"), "3: a message");
    // The handler hands its text to the flavour's logError, level 3, and still ends with 127.
    EXPECT_EXIT(
        {
            perlEval(
                "no warnings 'redefine'; *Crbl::SolarisOsAssistant::logError = sub { "
                "print STDERR \"logged $_[1]: $_[2]\"; {RETVAL => 0} }; 1");
            g_assertOsLogError = crbl_os_solaris_logError;
            CrblAssertFail("1 == 2", "check.cpp", 7);
        },
        testing::ExitedWithCode(127),
        "logged 3: Fatal error: Assertion detected in production code: check.cpp:7");
    // An assertion that fails while the thread is inside the interpreter does not wait for the
    // interpreter lock it holds itself.
    EXPECT_EXIT(
        {
            g_assertOsLogError = crbl_os_solaris_logError;
            crbl_perl_lock();
            CrblAssertFail("inside", "check.cpp", 8);
        },
        testing::ExitedWithCode(127), "refused");
}
