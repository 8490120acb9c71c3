// Calls into the binding from a script: argument errors, log texts, time buffers, the cipher,
// credential queries, the job request record, the command entry and the self-test hooks.
#include <stdint.h>
#include <string.h>
#include <time.h>
#include <sys/types.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log/trace.h"
#include "common/crbl_errors.h"
#include "sbl/selftest/sbltest.h"
#include "tests/sblapi/embedded_perl.h"
#include "tests/sblapi/sblapi_fixture.h"

namespace {

// What the name parser answers for a text that is not a storage name.
constexpr int kInvalidName = 224010;

using ::testing::HasSubstr;

std::string run(const std::string& code, std::string* error = nullptr) {
    return EmbeddedPerl::withBinding().run(code, error);
}

// $@ of a call that must die.
std::string dieText(const std::string& code) {
    std::string error;
    run(code, &error);
    return error;
}

std::string pointerObject(const void* pointer, const char* type) {
    return std::string("bless(\\(my $p = ") + addressText(pointer) + "), '" + type + "')";
}

TEST(SblapiErrors, ArgumentErrorsDieWithExactlyTheirText) {
    uid_t uid = 0;
    struct Case {
        std::string code;
        std::string text;
    } cases[] = {
        {"sblapi::CrblCloseLogs(1)", "Usage: CrblCloseLogs();"},
        {"sblapi::CrblTrace(1, 2, 3)",
         "Usage: CrblTrace(msgLevel,componentId,subcomponentId,msg,...);"},
        {"sblapi::CrblRecoveryLog(0, 1)",
         "Usage: CrblRecoveryLog(transactionId,isdone,format,...);"},
        {"sblapi::get_userpass('f')", "Usage: get_userpass(filer,pw_type);"},
        {"sblapic::new_job_input(1)", "Usage: new_job_input();"},
        {"sblapic::delete_job_input()", "Usage: delete_job_input(self);"},
        {"sblapic::job_input_flag_set(undef)", "Usage: job_input_flag_set(self,flag);"},
        {"sblapi::crbl_command(undef, 1)", "Usage: crbl_command(job_tag,cmd_type,cmd_info);"},
        {"sblapi::sbltest_help(1)", "Usage: sbltest_help();"},
        {"sblapi::sbltest_igroupListOps('v')",
         "Usage: sbltest_igroupListOps(filerVolumeFullName,igroups);"},
        {"my $b = ''; sblapi::formatTime(5, $b, 10)",
         "Type error in argument 1 of formatTime. Expected _p_time_t"},
        {"my $b = ''; sblapi::formatTime(undef, $b, 10)",
         "Type error in argument 1 of formatTime. Expected _p_time_t"},
        {"my $b = ''; sblapi::formatTimeEx(" + pointerObject(&uid, "_p_uid_t") + ", $b, 10, 1)",
         "Type error in argument 1 of formatTimeEx. Expected _p_time_t"},
        {"sblapi::CrblAuditBegin(undef, undef, 'x')",
         "Type error in argument 1 of CrblAuditBegin. Expected _p_uid_t"},
        {"sblapi::CrblAuditBegin(" + pointerObject(&uid, "_p_uid_t") + ", {}, 'x')",
         "Type error in argument 2 of CrblAuditBegin. Expected _p_gid_t"},
        {"sblapi::VCrblTrace(1, 2, 3, 'm', undef)",
         "Type error in argument 5 of VCrblTrace. Expected _p_va_list"},
        {"sblapi::get_configured_filer_list(undef)",
         "Type error in argument 1 of get_configured_filer_list. Expected _p_p_p_char"},
        {"sblapi::get_cservers('text')",
         "Type error in argument 1 of get_cservers. Expected _p_p_p_char"},
        {"sblapi::get_configured_appliances(bless(\\(my $x = 1), '_p_p_p_char'))",
         "Type error in argument 1 of get_configured_appliances. Expected _p_p_p_appliance_info"},
        {"sblapi::get_configured_datapaths([])",
         "Type error in argument 1 of get_configured_datapaths. Expected _p_p_p_datapath_info"},
        {"sblapi::get_configured_migrationpaths(undef)",
         "Type error in argument 1 of get_configured_migrationpaths. Expected "
         "_p_p_p_migrationpath_info"},
        {"sblapic::job_input_flag_get(bless(\\(my $x = 1), '_p_void'))",
         "Type error in argument 1 of job_input_flag_get. Expected _p_job_input"},
        {"sblapic::job_input_flag_get(bless({}, 'sblapi::job_input'))",
         "Type error in argument 1 of job_input_flag_get. Expected _p_job_input"},
        {"sblapic::delete_job_input(undef)",
         "Type error in argument 1 of delete_job_input. Expected _p_job_input"},
        {"sblapic::job_input_free_inarg_set(sblapi::job_input->new, bless(\\(my $x = 1), "
         "'_p_void'))",
         "Type error in argument 2 of job_input_free_inarg_set. Expected _p_f_p_void__void"},
        {"sblapic::job_input_out_arg_set(sblapi::job_input->new, 'text')",
         "Type error in argument 2 of job_input_out_arg_set. Expected _p_void"},
        {"sblapi::sbltest_example('x')", "Expected array reference\n"},
        {"sblapi::sbltest_prepareLunsForUse(['a'], 'b')", "Expected array reference\n"},
        {"sblapi::crbl_command(undef, 1, [])", "Expected hash reference\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(dieText(c.code), c.text) << c.code;
}

TEST(SblapiLogs, ScriptTextsAreWrittenAsData) {
    uid_t uid = 1001;
    gid_t gid = 10;
    struct Case {
        std::string call;
        const char* log;
        std::string written;
    } cases[] = {
        {"sblapi::CrblTrace(5, 2, 1, '100%% done %s %n %d %%%')", "trace.log",
         ",2,1,100% done %s %n %d %%"},
        // Further arguments are ignored.
        {"sblapi::CrblTrace(5, 9, 0, 'ignored %% rest', 'extra', 7)", "trace.log",
         ",9,0,ignored % rest"},
        {"sblapi::CrblAuditBegin(" + pointerObject(&uid, "_p_uid_t") + ", " +
             pointerObject(&gid, "_p_gid_t") + ", 'user %%s ran %s')",
         "audit.log", "uid=1001 gid=10 "},
        {"sblapi::CrblAuditBegin(" + pointerObject(&uid, "_p_uid_t") + ", " +
             pointerObject(&gid, "_p_gid_t") + ", 'user %%s ran %s')",
         "audit.log", " user %s ran %s"},
        {"sblapi::CrblRecoveryLog(77, 1, 'undo %%d of %d%%')", "recovery.log", "77: END   "},
        {"sblapi::CrblRecoveryLog(77, 1, 'undo %%d of %d%%')", "recovery.log", " undo %d of %d%"},
    };
    for (const Case& c : cases) {
        clearLogs();
        std::string error;
        run(c.call + "; 1", &error);
        EXPECT_EQ(error, "") << c.call;
        EXPECT_THAT(readLog(c.log), HasSubstr(c.written)) << c.call;
    }
    clearLogs();
}

TEST(SblapiLogs, TransactionIdsComeBackAsUnsigned) {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string id = run("sblapi::CrblAuditBegin(" + pointerObject(&uid, "_p_uid_t") + ", " +
                         pointerObject(&gid, "_p_gid_t") + ", 'start')");
    ASSERT_FALSE(id.empty());
    EXPECT_NE(id, "0");
    EXPECT_EQ(id.find('-'), std::string::npos);
    EXPECT_EQ(run("sblapi::CrblRecoveryLog(" + id + ", 0, 'step')"), id);
    EXPECT_EQ(run("scalar(() = sblapi::CrblAuditComplete(" + id + ", 0))"), "0");
    EXPECT_THAT(readLog("audit.log"), HasSubstr(id + ": Status=0"));
    clearLogs();
}

TEST(SblapiTime, TimeBuffersGrowToTheTextTheyReceive) {
    time_t epoch = 0;
    std::string when = pointerObject(&epoch, "_p_time_t");
    struct Case {
        const char* start;  // Perl text of the buffer's start value
        std::string call;   // with BUF for the buffer
        const char* count;
        const char* text;    // the buffer's text up to its first null byte
        const char* length;  // the buffer's length afterwards
    } cases[] = {
        {"''", "sblapi::formatTimeEx(" + when + ", $b, 64, 3)", "15", "01011970_000000", "15"},
        {"undef", "sblapi::formatTimeEx(" + when + ", $b, 64, 3)", "15", "01011970_000000", "15"},
        {"12345", "sblapi::formatTimeEx(" + when + ", $b, 64, 3)", "15", "01011970_000000", "15"},
        // A longer buffer keeps its length: the text ends at its null byte inside it.
        {"'x' x 40", "sblapi::formatTimeEx(" + when + ", $b, 64, 3)", "15", "01011970_000000",
         "40"},
        {"''", "sblapi::formatTimeEx(" + when + ", $b, 64, 4)", "19", "01-01-1970 00:00:00", "19"},
        {"''", "sblapi::formatTime(" + when + ", $b, 64)", "17", "00:00:00 01/01/70", "17"},
        // A size larger than any text allocates only what is written.
        {"''", "sblapi::formatTimeEx(" + when + ", $b, 4000000000, 3)", "15", "01011970_000000",
         "15"},
        // Too small, no room or an unknown format: nothing is written.
        {"''", "sblapi::formatTimeEx(" + when + ", $b, 10, 3)", "0", "", "0"},
        {"'abc'", "sblapi::formatTimeEx(" + when + ", $b, 0, 3)", "0", "abc", "3"},
        {"''", "sblapi::formatTimeEx(" + when + ", $b, 64, 9)", "0", "", "0"},
    };
    for (const Case& c : cases) {
        std::string result = run(std::string("my $b = ") + c.start + "; my $n = " + c.call +
                                 "; (my $t = $b) =~ s/\\0.*//s; show($n, $t, length $b)");
        EXPECT_EQ(result, std::string(c.count) + "|" + c.text + "|" + c.length) << c.call;
    }
    std::string stamp = run("my $b = ''; my $n = sblapi::getTimeStampEx($b, 32, 4); show($n, $b)");
    EXPECT_TRUE(stamp.size() == 22 && stamp.substr(0, 3) == "19|") << stamp;
    EXPECT_EQ(dieText("sblapi::getTimeStampEx('fixed', 32, 4)"),
              "Modification of a read-only value attempted");
}

TEST(SblapiCipher, RunsOverExactlySizeBytesAndRefusesMoreThanItsInput) {
    EXPECT_EQ(run("my ($s, $c) = sblapi::do_encryption1('A' x 16, 16, 1);"
                  " my ($t, $p) = sblapi::do_encryption1($c, 16, 0);"
                  " show($s, length $c, $c ne 'A' x 16 ? 'changed' : 'same', $t, $p)"),
              "0|16|changed|0|AAAAAAAAAAAAAAAA");
    // Zero bytes in and out travel as bytes.
    EXPECT_EQ(run("my ($s, $c) = sblapi::do_encryption1(\"\\0\" x 16, 16, 1);"
                  " my ($t, $p) = sblapi::do_encryption1($c, 16, 0);"
                  " show($s, length $c, $t, $p eq \"\\0\" x 16 ? 'zeros' : 'other')"),
              "0|16|0|zeros");
    EXPECT_EQ(run("show(sblapi::do_encryption1('abc', 16, 1))"), "821|<undef>");
    EXPECT_EQ(run("show(sblapi::do_encryption1(undef, 8, 1))"), "821|<undef>");
    EXPECT_EQ(run("my ($s, $c) = sblapi::do_encryption1('abcdefghij', 5, 1); show($s, length $c)"),
              "0|5");
}

TEST(SblapiCredentials, QueriesReturnStatusAndTextsInOrder) {
    EXPECT_EQ(run("sblapi::access_set('filer1', 'root', 'se cret', 0)"), "0");
    EXPECT_EQ(run("show(sblapi::get_userpass('filer1', 0))"), "0|root|se cret");
    EXPECT_EQ(run("show(sblapi::get_userpass('nothere', 0))"),
              std::to_string(CRBL_ERROR_PW_FILE_NO_ENTRY) + "|<undef>|<undef>");
    EXPECT_EQ(run("show(sblapi::get_sys_from_mgmtpath('localhost'))"), "6|<undef>");
    // The storage layer's binding hands an undefined name on as a null text: no entry, no error.
    EXPECT_EQ(run("show(sblapi::get_userpass(undef, 0))"),
              std::to_string(CRBL_ERROR_PW_FILE_NO_ENTRY) + "|<undef>|<undef>");
    EXPECT_EQ(run("sblapi::access_set(undef, 'root', 'pw', 0)"),
              std::to_string(CRBL_ERROR_INVALID_ARGUMENTS));
    EXPECT_EQ(run("sblapi::access_delete('filer1', 0)"), "0");
    EXPECT_EQ(run("show(sblapi::get_userpass('filer1', 0))"),
              std::to_string(CRBL_ERROR_PW_FILE_NO_ENTRY) + "|<undef>|<undef>");
    // The list queries fill a native list through the pointer object.
    char** filers = nullptr;
    EXPECT_EQ(
        run("sblapi::access_set('filer2', 'admin', 'pw', 0); sblapi::get_configured_filer_list(" +
            pointerObject(&filers, "_p_p_p_char") + ")"),
        "0");
    ASSERT_NE(filers, nullptr);
    EXPECT_STREQ(filers[0], "filer2");
    EXPECT_EQ(filers[1], nullptr);
    free(filers[0]);
    free(filers);
    run("sblapi::access_delete('filer2', 0)");
}

TEST(SblapiJobInput, RecordFieldsReadAndWriteThroughTheTiedHash) {
    EXPECT_EQ(run("my $j = sblapi::job_input->new;"
                  " show(ref $j, $j->{cmd_type}, $j->{flag}, $j->{in_arg}, $j->{out_arg},"
                  "      $j->{free_inarg}, $j->{free_outarg})"),
              "sblapi::job_input|0|0|<undef>|<undef>|<undef>|<undef>");
    EXPECT_EQ(run("my $j = sblapi::job_input->new; $j->{cmd_type} = 9; $j->{flag} = '5x';"
                  " my @r = ($j->{cmd_type}, $j->{flag}, sblapic::job_input_flag_get($j));"
                  " push @r, scalar(() = sblapic::job_input_flag_set($j, 6)), $j->{flag};"
                  " show(@r)"),
              "9|5|5|0|6");
    // Pointer fields take any pointer object and read back as untyped pointers.
    EXPECT_EQ(run("my $j = sblapi::job_input->new;"
                  " $j->{in_arg} = bless(\\(my $a = 4096), '_p_command_info');"
                  " $j->{free_outarg} = bless(\\(my $f = 8192), '_p_f_p_void__void');"
                  " my $in = $j->{in_arg}; my $free = $j->{free_outarg};"
                  " my @r = (ref $in, $$in, ref $free, $$free);"
                  " $j->{in_arg} = undef; push @r, $j->{in_arg}; show(@r)"),
              "_p_void|4096|_p_f_p_void__void|8192|<undef>");
}

TEST(SblapiJobInput, OwnedRecordsAreReleasedWhenDroppedAndDisownedOnesAreNot) {
    EXPECT_EQ(run("my $j = sblapi::job_input->new;"
                  " my $in = scalar keys %sblapi::job_input::OWNER;"
                  " undef $j; show($in, scalar keys %sblapi::job_input::OWNER)"),
              "1|0");
    EXPECT_EQ(run("my $j = sblapi::job_input->new; $j->DISOWN;"
                  " my $in = scalar keys %sblapi::job_input::OWNER;"
                  " $j->ACQUIRE; my $back = scalar keys %sblapi::job_input::OWNER;"
                  " $j->DISOWN; my $keep = $j->this; undef $j;"
                  " my $r = show($in, $back, scalar keys %sblapi::job_input::OWNER);"
                  " sblapic::delete_job_input($keep); $r"),
              "0|1|0");
    // A class derived from the record class makes records of its own kind.
    EXPECT_EQ(run("@My::Job::ISA = ('sblapi::job_input'); my $j = My::Job->new;"
                  " $j->{cmd_type} = 3; show(ref $j, $j->{cmd_type})"),
              "My::Job|3");
}

class SblapiCommandEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        g_dispatched = DispatchedCommand();
        g_dispatchStatus = 42;
    }
};

TEST_F(SblapiCommandEntry, HashBecomesTheRecordTheDispatcherRuns) {
    clearLogs();
    std::string error;
    std::string result =
        run("my $pw = 's3cret';"
            "sblapi::crbl_command('job7', $sblapi::STORAGE_CREATE, {"
            "  version => $sblapi::CMD_INFO_VERSION, force => 1, quiet => '3abc', all => undef,"
            "  fsopts => undef, fstype => 'ufs', password => $pw, dd => 'desc', fv => 'vol9',"
            "  dgsize => '0x40', delta => '010', lunsize => '5g', count => 'junk', hba => 7,"
            "  targetid => '0X10', unknownkey => 'x',"
            "  cmd_elements => [undef, 'plain', undef, undef,"
            "                   { type => 4, names => ['/mnt/a', '/mnt/b'], count => 99 },"
            "                   undef, { names => do { my @n; @n[0, 2] = ('x', 'z'); \\@n } },"
            "                   (undef) x 13,"
            "                   { type => 20, names => ['ignored'] }] })",
            &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(result, "42");
    ASSERT_EQ(g_dispatched.calls, 1);
    EXPECT_EQ(g_dispatched.tag, std::optional<std::string>("job7"));
    EXPECT_EQ(g_dispatched.type, 9);

    const command_info& r = g_dispatched.record;
    EXPECT_EQ(r.version, 27u);
    EXPECT_EQ(r.output, stdout);
    EXPECT_EQ(r.errors, stderr);
    EXPECT_EQ(r.input_func, nullptr);
    EXPECT_EQ(r.input_func_arg, nullptr);
    EXPECT_EQ(r.force, 1);
    EXPECT_EQ(r.quiet, 3);
    EXPECT_EQ(r.all, 0);
    EXPECT_EQ(r.verbose, 0);
    EXPECT_EQ(r.dgsize, 64u);
    EXPECT_EQ(r.delta, 8u);
    EXPECT_EQ(r.lunsize, 5u);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.hba, 7u);
    EXPECT_EQ(r.targetid, 16u);

    auto text = [](const char* field) { return g_dispatched.texts.at(field); };
    EXPECT_EQ(text("fsopts"), std::optional<std::string>(""));
    EXPECT_EQ(text("fstype"), std::optional<std::string>("ufs"));
    EXPECT_EQ(text("password"), std::optional<std::string>("s3cret"));
    EXPECT_EQ(readLog("trace.log").find("s3cret"), std::string::npos);
    EXPECT_EQ(text("dd"), std::optional<std::string>("desc"));
    EXPECT_EQ(text("fv"), std::optional<std::string>("vol9"));
    // Keys the entry does not read, and fields it never fills, stay empty.
    EXPECT_EQ(text("vmtype"), std::nullopt);
    EXPECT_EQ(text("destfv"), std::nullopt);
    EXPECT_EQ(text("userid"), std::nullopt);
    EXPECT_EQ(text("cwd"), std::nullopt);

    ASSERT_EQ(g_dispatched.elements.size(), 17u);
    for (int i = 0; i < 17; i++) {
        const auto& e = g_dispatched.elements[i];
        if (i == 4) {
            EXPECT_EQ(e.type, 4);
            EXPECT_EQ(e.count, 2);
            ASSERT_EQ(e.names.size(), 2u);
            EXPECT_EQ(e.names[0], std::optional<std::string>("/mnt/a"));
            EXPECT_EQ(e.names[1], std::optional<std::string>("/mnt/b"));
        } else if (i == 6) {
            // A hole counts: the name at its index is null.
            EXPECT_EQ(e.type, 0);
            EXPECT_EQ(e.count, 3);
            ASSERT_EQ(e.names.size(), 3u);
            EXPECT_EQ(e.names[1], std::nullopt);
            EXPECT_EQ(e.names[2], std::optional<std::string>("z"));
        } else {
            EXPECT_EQ(e.type, 0) << i;
            EXPECT_EQ(e.count, 0) << i;
        }
    }
}

TEST_F(SblapiCommandEntry, EmptyElementListAndNoTag) {
    EXPECT_EQ(run("sblapi::crbl_command(undef, 1, { cmd_elements => [] })"), "42");
    ASSERT_EQ(g_dispatched.calls, 1);
    EXPECT_EQ(g_dispatched.tag, std::nullopt);
    EXPECT_EQ(g_dispatched.record.version, 0u);
    for (const auto& e : g_dispatched.elements) EXPECT_EQ(e.count, 0);

    g_dispatchStatus = -1;
    EXPECT_EQ(run("sblapi::crbl_command('nojob', 1, { cmd_elements => [] })"), "-1");
}

TEST_F(SblapiCommandEntry, MalformedHashesFailWithoutRunningTheCommand) {
    struct Case {
        const char* hash;
        const char* text;
    } cases[] = {
        {"{ force => 1 }", "Expected array reference for cmd_elements\n"},
        {"{ cmd_elements => { } }", "Expected array reference for cmd_elements\n"},
        {"{ cmd_elements => [ [] ] }", "Expected hash reference in array\n"},
        {"{ cmd_elements => [ { names => ['a'] }, { type => 1 } ] }", "Expected namearray\n"},
        {"{ cmd_elements => [ { names => 'a' } ] }", "Expected namearray\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dieText(std::string("sblapi::crbl_command('t', 1, ") + c.hash + ")"), c.text)
            << c.hash;
    }
    EXPECT_EQ(g_dispatched.calls, 0);
}

class SblapiSelfTests : public ::testing::Test {
  protected:
    void TearDown() override { sbltest_set_verbosity(3); }

    // Runs code and answers its result with what it wrote to standard output.
    std::string runCapturing(const std::string& code, std::string* out,
                             std::string* err = nullptr) {
        run("$| = 1; 1");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        std::string result = run(code);
        *out = ::testing::internal::GetCapturedStdout();
        std::string e = ::testing::internal::GetCapturedStderr();
        if (err != nullptr) *err = e;
        return result;
    }
};

TEST_F(SblapiSelfTests, ExampleEchoesItsListAndReturnsTheFirstText) {
    std::string out, err;
    EXPECT_EQ(runCapturing("sblapi::sbltest_set_verbosity(3);"
                           " show(sblapi::sbltest_example(['one', 2]))",
                           &out),
              "0|one");
    EXPECT_EQ(out,
              "Character args passed to sbltest_example:\n\tone\n\t2\n"
              "sbltest_example: output successful\n");

    EXPECT_EQ(runCapturing("show(sblapi::sbltest_example([]))", &out), "0|<undef>");
    EXPECT_EQ(out,
              "Character args passed to sbltest_example:\nsbltest_example: output successful\n");

    // A hole is reported and ends the list the routine sees.
    EXPECT_EQ(runCapturing("my @a; $a[0] = 'a'; $a[2] = 'c'; show(sblapi::sbltest_example(\\@a))",
                           &out, &err),
              "0|a");
    EXPECT_EQ(err, "arg 1 doesn't count\n");
    EXPECT_EQ(
        out,
        "Character args passed to sbltest_example:\n\ta\nsbltest_example: output successful\n");
}

TEST_F(SblapiSelfTests, VerbosityRoutesTheStreamsAndRefusesUnknownLevels) {
    std::string out;
    EXPECT_EQ(runCapturing("sblapi::sbltest_set_verbosity(2) . sblapi::sbltest_help()"
                           " . (sblapi::sbltest_example(['x']))[0]",
                           &out),
              "000");
    EXPECT_EQ(out, "sbltest_example: output successful\n");

    for (const char* level : {"7", "4", "-1"}) {
        EXPECT_EQ(runCapturing(std::string("sblapi::sbltest_set_verbosity(") + level +
                                   ") . '/' . (sblapi::sbltest_example(['x']))[0]",
                               &out),
                  std::to_string(CRBL_ERROR_BAD_PARAM) + "/0")
            << level;
        EXPECT_EQ(out, "sbltest_example: output successful\n") << level;
    }

    // Silenced: an undefined volume name is refused without a line.
    EXPECT_EQ(runCapturing("sblapi::sbltest_set_verbosity(0) . (sblapi::sbltest_example(['x']))[0]"
                           " . sblapi::sbltest_lunBasicOps(undef)",
                           &out),
              "00" + std::to_string(CRBL_ERROR_BAD_PARAM));
    EXPECT_EQ(out, "");
}

TEST_F(SblapiSelfTests, HelpListsTheTestsOnTheTraceStream) {
    std::string out;
    EXPECT_EQ(runCapturing("sblapi::sbltest_set_verbosity(3); sblapi::sbltest_help()", &out), "0");
    EXPECT_EQ(out.rfind("List of SBL tests:\n sbltest_readStocFile - \n"
                        "     Manual unit test: print out STOC file for each given snapshot\n"
                        " sbltest_discoverMetaDevices <physDevices> -\n",
                        0),
              0u);
    EXPECT_THAT(out, HasSubstr("\n sbltest_igroupListOps - \n"));
    EXPECT_THAT(out, HasSubstr("\n     FileSpecOperation::igroupCleanup,\n sbltest_nameGenerator"));
    EXPECT_EQ(out.find("sbltest_lunCreate"), std::string::npos);
    const std::string end =
        " sbltest_diskGroupResizing - \n"
        "     Automated unit test for Brain disk group resize operations.\n"
        "     Takes three luns as arguments.\n";
    ASSERT_GE(out.size(), end.size());
    EXPECT_EQ(out.substr(out.size() - end.size()), end);
}

TEST_F(SblapiSelfTests, HooksOfSeveralArgumentsReturnTheFirstTextOfEachList) {
    std::string out;
    EXPECT_EQ(runCapturing("sblapi::sbltest_set_verbosity(1);"
                           " show(sblapi::sbltest_prepareLunsForUse([], ['nolun', 'b']),"
                           "      sblapi::sbltest_igroupBasicOps(undef, 'fcp', 'solaris', ['p1']),"
                           "      sblapi::sbltest_lunCreate(['nolun'], '1g'))",
                           &out),
              std::to_string(kInvalidName) + "|<undef>|nolun|" +
                  std::to_string(CRBL_ERROR_BAD_PARAM) + "|p1|" + std::to_string(kInvalidName) +
                  "|nolun");
    // Each refusal names what it could not use.
    EXPECT_THAT(out, HasSubstr("PhysicalDevice::prepareLunsForUse manual unit test: Couldn't get "
                               "filer name for lun nolun"));
    EXPECT_THAT(out, HasSubstr("sbltest_igroupBasicOps: argument filerVolumeFullName is not "
                               "given\n"));
    EXPECT_THAT(out, HasSubstr("TEST ERROR: Failed to parse lun path into filer volume name\n"
                               "Error code: 224010\nNo error reports...\n"));
}

}  // namespace
