// The result-hash readers on every kind of value, the Perl array of a list, and the
// interpreter lock.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/bounded_wait.h"
#include "common/crbl_errors.h"
#include "tests/perl/perl_test_util.h"

using kvtest::perlEval;

namespace {

// Evaluates expr (a hash reference, or anything else) and hands the value to fn under the
// lock, inside a scope of its own; returns what fn wrote on standard error.
template <typename Fn>
std::string withValue(const std::string& expr, Fn fn) {
    // Runs fn with the lock held and the interpreter bound to this thread. The value belongs to
    // the scope opened here, so fn must use it before it returns, or take a reference of its own
    // to keep it.
    kvtest::startPerl();
    crbl_perl_lock();
    crbl_perl_set_context();
    dTHXa(g_perlInterpreter);
    ENTER;
    SAVETMPS;
    // FALSE keeps a faulty expression from dying through the C++ frames: its message stays in
    // ERRSV, and the next line reports it together with the expression.
    SV* value = eval_pv(expr.c_str(), FALSE);
    EXPECT_FALSE(SvTRUE(ERRSV)) << SvPV_nolen(ERRSV) << " in " << expr;
    // Capturing starts after the evaluation, so the returned text holds what fn caused and no
    // warning from expr itself. GoogleTest allows one stderr capture at a time, so fn must not
    // start another.
    testing::internal::CaptureStderr();
    fn(value);
    std::string errors = testing::internal::GetCapturedStderr();
    // Releases the temporaries made since SAVETMPS, while the lock is still held; freeing them
    // after the unlock would touch the interpreter alongside another thread.
    FREETMPS;
    LEAVE;
    crbl_perl_unlock();
    return errors;
}

// For values expected to be hash references: anything else records a test failure here. Callers
// use the hash inside the withValue callback, while the value it came from is still alive.
HV* hashOf(SV* value) {
    HV* hash = nullptr;
    EXPECT_EQ(crbl_perl_get_result_hash(value, &hash, nullptr), 0);
    return hash;
}

// Gives a null pointer a printable form, since a std::string cannot be built from null. It also
// keeps null apart from "", a difference the tables below depend on.
std::string textOr(const char* text, const char* none = "(null)") {
    return text ? text : none;
}

}  // namespace

// Being a reference is not enough: array, scalar and code references are refused with 900, just
// like plain numbers and undef.
TEST(ResultHash, OnlyAHashReferenceIsAResult) {
    struct Case {
        const char* expr;
        int status;
    } cases[] = {{"+{RETVAL => 0}", 0}, {"5", 900},        {"[1, 2]", 900},
                 {"undef", 900},        {"\\'text'", 900}, {"sub { 1 }", 900}};
    for (const Case& c : cases) {
        withValue(c.expr, [&](SV* value) {
            HV* hash = nullptr;
            char* text = nullptr;
            EXPECT_EQ(crbl_perl_get_result_hash(value, &hash, &text), c.status) << c.expr;
            EXPECT_EQ(textOr(text), c.status ? "library return not an hash reference" : "(null)");
            // The text is heap memory that the caller releases. On success it is still null, which
            // free accepts.
            free(text);
            // The text pointer is optional: with null in its place the status must stay the same.
            EXPECT_EQ(crbl_perl_get_result_hash(value, &hash, nullptr), c.status) << c.expr;
        });
    }
}

// The reader gives two results: its return value and the status it stores. They differ when RETVAL
// is readable but error_string is not: 901 with the text 1.5 returns 900, stores 901 and leaves
// the text null. With RETVAL 0 the error_string is not looked at, and '7abc' counts as 7 by Perl's
// number conversion.
TEST(ResultHash, StatusAndErrorText) {
    struct Case {
        const char* expr;
        int returned;
        int status;
        const char* text;
        const char* errors;
    } cases[] = {
        {"+{RETVAL => 0, error_string => 'ignored'}", 0, 0, nullptr, ""},
        {"+{RETVAL => 6}", 6, 6, nullptr, ""},
        {"+{RETVAL => 901, error_string => 'it failed'}", 901, 901, "it failed", ""},
        {"+{RETVAL => 901, error_string => 17}", 901, 901, "17", ""},
        {"+{RETVAL => '7abc', error_string => ''}", 7, 7, "", ""},
        // An integer that was only printed is still an integer.
        {"my $i = 12; my $s = \"$i\"; +{RETVAL => 901, error_string => $i}", 901, 901, "12", ""},
        {"+{RETVAL => 901, error_string => undef}", 900, 901, nullptr,
         "error_string is not a string\n"},
        {"+{RETVAL => 901, error_string => 1.5}", 900, 901, nullptr,
         "error_string is not a string\n"},
        {"+{RETVAL => 901, error_string => ['x']}", 900, 901, nullptr,
         "error_string is not a string\n"},
        // A string that has also been used as a number is not a plain string.
        {"my $s = '12'; my $n = $s + 0; +{RETVAL => 901, error_string => $s}", 900, 901, nullptr,
         "error_string is not a string\n"},
        // No RETVAL at all: never read as success.
        {"+{error_string => 'x'}", 900, 900, nullptr, "Result hash holds no RETVAL\n"},
    };
    for (const Case& c : cases) {
        std::string errors = withValue(c.expr, [&](SV* value) {
            // No row expects -1, so a status the reader failed to store shows up as a mismatch.
            int status = -1;
            char* text = nullptr;
            EXPECT_EQ(crbl_perl_get_status(hashOf(value), &status, &text), c.returned) << c.expr;
            EXPECT_EQ(status, c.status) << c.expr;
            EXPECT_EQ(textOr(text), textOr(c.text)) << c.expr;
            free(text);
        });
        // The whole output is compared, so an extra message fails a row as surely as a missing
        // one.
        EXPECT_EQ(errors, c.errors) << c.expr;
    }
}

// A key that is present but holds no string, such as 5, [1] or undef, gives "" and success. Only a
// missing key is an error, with 900 and a null text. A non-zero RETVAL is returned as it is, and
// the missing key is then not reported.
TEST(ResultHash, TextOutValues) {
    struct Case {
        const char* expr;
        int status;
        const char* text;
        const char* errors;
    } cases[] = {
        {"+{RETVAL => 0, value => 'abc'}", 0, "abc", ""},
        {"+{RETVAL => 0, value => ''}", 0, "", ""},
        {"+{RETVAL => 0, value => 5}", 0, "", ""},
        {"+{RETVAL => 0, value => [1]}", 0, "", ""},
        {"+{RETVAL => 0, value => undef}", 0, "", ""},
        {"+{RETVAL => 0}", 900, nullptr,
         "No hash entry for return string 'value' in function 'getValue'\n"},
        {"+{RETVAL => 6}", 6, nullptr, ""},
    };
    for (const Case& c : cases) {
        std::string errors = withValue(c.expr, [&](SV* value) {
            char* text = nullptr;
            // The last two arguments are the key to look up and the function name that appears in
            // the error message.
            EXPECT_EQ(crbl_perl_get_out_string(hashOf(value), &text, "value", "getValue"), c.status)
                << c.expr;
            EXPECT_EQ(textOr(text), textOr(c.text)) << c.expr;
            free(text);
        });
        EXPECT_EQ(errors, c.errors) << c.expr;
    }
}

// Unlike the text reader, this one treats an undef value as a missing entry: it returns 900 and
// prints the message. The string '1' is accepted as true.
TEST(ResultHash, BooleanOutValues) {
    struct Case {
        const char* expr;
        int status;
        int value;
        const char* errors;
    } cases[] = {
        {"+{RETVAL => 0, hasCap => 1}", 0, 1, ""},
        {"+{RETVAL => 0, hasCap => 0}", 0, 0, ""},
        {"+{RETVAL => 0, hasCap => '1'}", 0, 1, ""},
        {"+{RETVAL => 0, hasCap => undef}", 900, -1,
         "No hash entry for return crbl_bool_t 'hasCap' in function 'hasCapability'\n"},
        {"+{RETVAL => 0}", 900, -1,
         "No hash entry for return crbl_bool_t 'hasCap' in function 'hasCapability'\n"},
        {"+{RETVAL => 6}", 6, -1, ""},
    };
    for (const Case& c : cases) {
        std::string errors = withValue(c.expr, [&](SV* value) {
            // Starts outside 0 and 1, so the rows expecting -1 prove that a failing call leaves
            // the flag alone.
            crbl_bool_t flag = -1;
            EXPECT_EQ(crbl_perl_get_out_bool(hashOf(value), &flag, "hasCap", "hasCapability"),
                      c.status)
                << c.expr;
            EXPECT_EQ(flag, c.value) << c.expr;
        });
        EXPECT_EQ(errors, c.errors) << c.expr;
    }
}

// Elements are turned into text one by one: 5 becomes "5" and undef becomes "", so positions and
// count are kept. A value that is not an array reference is reported like a missing key, and a
// non-zero RETVAL gives no list even when devs is there.
TEST(ResultHash, ListOutValues) {
    struct Case {
        const char* expr;
        int status;
        std::vector<std::string> items;  // {"(null)"}: no list
        const char* errors;
    } cases[] = {
        {"+{RETVAL => 0, devs => []}", 0, {}, ""},
        {"+{RETVAL => 0, devs => ['c0t0d0', 5, undef, 'a b']}", 0, {"c0t0d0", "5", "", "a b"}, ""},
        {"+{RETVAL => 0, devs => {}}",
         900,
         {"(null)"},
         "No hash entry for return array devs in function getOsDevNames\n"},
        {"+{RETVAL => 0, devs => 'c0t0d0'}",
         900,
         {"(null)"},
         "No hash entry for return array devs in function getOsDevNames\n"},
        {"+{RETVAL => 0}",
         900,
         {"(null)"},
         "No hash entry for return array devs in function getOsDevNames\n"},
        {"+{RETVAL => 6, devs => ['x']}", 6, {"(null)"}, ""},
    };
    for (const Case& c : cases) {
        std::string errors = withValue(c.expr, [&](SV* value) {
            string_array* list = nullptr;
            EXPECT_EQ(crbl_perl_get_out_string_array(hashOf(value), &list, "devs", "getOsDevNames"),
                      c.status)
                << c.expr;
            std::vector<std::string> items;
            // Keeps "no list" apart from an empty list: [] must give a list object with count 0,
            // which leaves items empty.
            if (list == nullptr) {
                items.push_back("(null)");
            } else {
                for (int i = 0; i < list->count; ++i) items.push_back(list->strings[i]);
                // An empty list has a null strings pointer, and a filled one never does.
                EXPECT_EQ(list->strings == nullptr, list->count == 0);
                string_array_free(list);
            }
            EXPECT_EQ(items, c.items) << c.expr;
        });
        EXPECT_EQ(errors, c.errors) << c.expr;
    }
}

// The array is built under one lock and read back by a later evaluation, so it must outlive the
// scope it was made in.
TEST(ResultHash, ListsBecomePerlArrays) {
    string_array* list = nullptr;
    ASSERT_EQ(string_array_new(&list), 0);
    string_array_append(list, "first");
    string_array_append(list, "with space");
    // The expression "1" is a dummy: only the lock, the context and the scope of withValue are
    // wanted.
    withValue("1", [&](SV*) {
        // The Perl macros need an interpreter variable in their own scope, and the one declared in
        // withValue is not visible in this lambda.
        dTHXa(g_perlInterpreter);
        AV* array = crbl_perl_new_array(list);
        // newRV_noinc takes over the array's first reference, and the mortal reference drops it at
        // FREETMPS. sv_setsv has by then added one for the global variable, which is left as the
        // only owner.
        sv_setsv(get_sv("main::array_check", GV_ADD), sv_2mortal(newRV_noinc((SV*)array)));
    });
    // Freed before the array is read, so the check below holds only if the elements are copies of
    // the list's strings.
    string_array_free(list);
    EXPECT_EQ(perlEval("scalar(@$main::array_check) . ':' . join('|', @$main::array_check)"),
              "2:first|with space");
    withValue("1", [&](SV*) {
        dTHXa(g_perlInterpreter);
        AV* empty = crbl_perl_new_array(nullptr);
        EXPECT_EQ(av_len(empty), -1);
        // This array was never handed to a Perl variable, so its one reference is dropped by hand.
        SvREFCNT_dec((SV*)empty);
    });
}

TEST(InterpreterLock, ContendedEntriesAreSerialisedAndReported) {
    kvtest::startPerl();
    perlEval("@main::lock_log = (); 1");
    const int threads = 6, rounds = 5;
    // A starting gate: each thread spins until all six have arrived. Without it the first could
    // finish its rounds before the others start, and no contention would be seen.
    std::atomic<int> ready{0};
    testing::internal::CaptureStderr();
    std::vector<kvtest::BoundedThread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([t, &ready] {
            ready++;
            while (ready < threads) std::this_thread::yield();
            for (int r = 0; r < rounds; ++r) {
                crbl_perl_lock();
                crbl_perl_set_context();
                // The answer is about the calling thread: after its unlock it must read 0, even if
                // another thread has already taken the lock.
                EXPECT_EQ(crbl_perl_lock_held(), 1);
                dTHXa(g_perlInterpreter);
                // The sleep between the two pushes keeps the lock busy long enough for other
                // threads to run into it, and would let their words slip in between if the lock
                // did not hold them off.
                std::string code = "push @main::lock_log, 'in" + std::to_string(t) +
                                   "'; Time::HiRes::sleep(0.002); push @main::lock_log, 'out" +
                                   std::to_string(t) + "'; 1";
                eval_pv(code.c_str(), TRUE);
                crbl_perl_unlock();
                EXPECT_EQ(crbl_perl_lock_held(), 0);
            }
        });
    }
    for (kvtest::BoundedThread& th : pool)
        th.join("an interpreter-lock thread", std::chrono::seconds(120));
    std::string errors = testing::internal::GetCapturedStderr();
    // Shown if the next check fails. That check wants 60 words (2 * 6 * 5) and takes them off in
    // pairs: "in3 out3" passes, "in3 in0" does not.
    std::string log = perlEval("join ' ', @main::lock_log");
    // Each entry runs whole before the next begins.
    EXPECT_EQ(
        perlEval("my @l = @main::lock_log; my $ok = @l == " + std::to_string(2 * threads * rounds) +
                 "; while (@l) { my ($i, $o) = splice(@l, 0, 2); $ok = 0 unless "
                 "$i =~ /^in(\\d+)$/ && $o eq \"out$1\"; } $ok ? 'serial' : 'interleaved'"),
        "serial")
        << log;
    size_t lines = 0;
    for (size_t at = 0; (at = errors.find("MUTEX found locked\n", at)) != std::string::npos; ++at)
        ++lines;
    // How many entries find the lock taken depends on timing, so only one is demanded. The size
    // check then proves that stderr holds nothing but whole copies of this line.
    EXPECT_GE(lines, 1u);
    EXPECT_EQ(errors.size(), lines * strlen("MUTEX found locked\n")) << errors;
}

// Takes the lock through the fork entry point without forking, and shows that an ordinary
// crbl_perl_lock waits until the matching release.
TEST(InterpreterLock, ForkPathHoldsOffEveryEntry) {
    kvtest::startPerl();
    crbl_perl_lock_for_fork();
    std::atomic<bool> entered{false};
    std::atomic<pid_t> waiter{0};
    testing::internal::CaptureStderr();
    kvtest::BoundedThread other([&] {
        // /proc/self/task is indexed by kernel thread id, which std::thread does not offer. Zero
        // means the thread has not got this far.
        waiter = static_cast<pid_t>(syscall(SYS_gettid));
        crbl_perl_lock();
        entered = true;
        crbl_perl_unlock();
    });
    // The other thread asleep in the lock: held off, not merely slow to get there.
    EXPECT_TRUE(kvtest::WaitUntil(
        [&] {
            // The State field starts with S for a sleeping thread, and rfind with position 0 is a
            // prefix test. The test for zero comes first, so no path is built from an unset id.
            return waiter != 0 && kvtest::ProcStatusField("/proc/self/task/" +
                                                              std::to_string(waiter.load()) +
                                                              "/status",
                                                          "State")
                                          .rfind("S", 0) == 0;
        },
        "the other thread waiting on the lock"));
    EXPECT_FALSE(entered.load());
    crbl_perl_unlock_after_fork();
    other.join("the thread waiting on the lock", std::chrono::seconds(120));
    // One blocked entry, so exactly one message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MUTEX found locked\n");
    EXPECT_TRUE(entered.load());
}
