// The operation base: construction, option accessors over command options and configuration,
// message formatting, the caller's identity, the root-only check and prompting the user.
#include <gtest/gtest.h>

#include <pthread.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/Operation.h"
#include "common/crbl_errors.h"
#include "sbl/core/sblmisc.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/trace_everything.h"

namespace {

using optest::TestOperation;

// An undecided reservation shows in the status, CRBL_ERROR_NOT_FOUND, and not in the bool. Once
// setSpaceReservation has been called the getter returns 0 and the bool holds the decision.
TEST(OperationBaseTest, ConstructionLeavesEverythingUndecided) {
    TestOperation op(SNAP_CONNECT);
    EXPECT_EQ(op.getCmdType(), SNAP_CONNECT);
    // Starts as true so that the false checked below must have been written by the getter after
    // setSpaceReservation(0).
    bool reserve = true;
    EXPECT_EQ(op.getSpaceReservation(reserve), CRBL_ERROR_NOT_FOUND);
    op.setSpaceReservation(0);
    EXPECT_EQ(op.getSpaceReservation(reserve), 0);
    EXPECT_FALSE(reserve);
    // -1 marks a lock set that has not been opened; construction alone opens none.
    for (int id : op.semIds) EXPECT_EQ(id, -1);
    // Without a record the dataset parameters are empty texts.
    EXPECT_FALSE(op.isDatasetContext());
    EXPECT_EQ(op.getDatasetName(), "");
    command_info rec = {};
    rec.dataset_context = 1;
    // The record's text fields are plain char pointers, so a literal needs the cast; writing
    // through the field would be undefined behaviour.
    rec.dn = const_cast<char*>("ds1");
    // No host-wide lock sets here: parallel operations off, whatever an earlier case's
    // configuration switched on, and back as found.
    const int parallel = g_enableParallelOps;
    g_enableParallelOps = 0;
    // The status is kept and checked only after the switch is back. A failing ASSERT_EQ returns
    // from the test at once, so asserting here would leave parallel operations off for the later
    // cases.
    const int started = op.initCommand(&rec);
    g_enableParallelOps = parallel;
    ASSERT_EQ(started, 0);
    EXPECT_TRUE(op.isDatasetContext());
    EXPECT_EQ(op.getDatasetName(), "ds1");
    EXPECT_EQ(op.getBackupId(), "");
}

// Each accessor: the command's option wins; otherwise the configuration, lower-cased.
TEST(OperationBaseTest, OptionAccessorsPreferTheCommandOption) {
    // The settings are written in mixed case on purpose: "ON" has to come back as "on", which
    // shows the lower-casing as well as the lookup.
    ASSERT_TRUE(optest::configure({{"space-reservations-volume-enabled", "ON"},
                                   {"enable-split-clone", "Sync"},
                                   {"vol-restore", "Execute"},
                                   {"rbac-method", "OWM"}}));
    struct Case {
        const char* what;
        int reserve, noreserve, split, partial;
        // The restore method as typed; nullptr means the option was not given and vol-restore
        // decides.
        const char* vbbs;
        const char* spaceRes;
        const char* splitClone;
        const char* volRestore;
    };
    // Options are not simply echoed: reserve turns the configured "on" into "volume" and noreserve
    // into "none", while split gives "on" instead of "sync". A typed "Preview" keeps its capital
    // because only configuration text is lower-cased.
    const Case cases[] = {
        {"configuration only", 0, 0, 0, 0, nullptr, "on", "sync", "execute"},
        {"reserve", 1, 0, 0, 0, nullptr, "volume", "sync", "execute"},
        {"noreserve", 0, 1, 0, 0, nullptr, "none", "sync", "execute"},
        {"split", 0, 0, 1, 0, nullptr, "on", "on", "execute"},
        {"restore method typed", 0, 0, 0, 0, "Preview", "on", "sync", "Preview"},
        {"partial restore wins over the typed method", 0, 0, 0, 1, "preview", "on", "sync",
         "partialRestore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Record and operation are new for each row, so an option set by one row cannot decide the
        // next.
        command_info rec = {};
        rec.reserve = c.reserve;
        rec.noreserve = c.noreserve;
        rec.split = c.split;
        rec.partial_restore = c.partial;
        rec.vbbs = const_cast<char*>(c.vbbs);
        TestOperation op(SNAP_RESTORE);
        ASSERT_EQ(op.initCommand(&rec), 0);
        // The same string goes through all three getters, so each must replace the text left by
        // the one before: in the first row "on", then "sync", then "execute".
        std::string value;
        EXPECT_EQ(op.getSpaceReservationsVolumeEnabled(value), 0);
        EXPECT_EQ(value, c.spaceRes);
        EXPECT_EQ(op.getEnableSplitClone(value), 0);
        EXPECT_EQ(value, c.splitClone);
        EXPECT_EQ(op.getVolRestoreMethod(value), 0);
        EXPECT_EQ(value, c.volRestore);
        EXPECT_TRUE(op.isRbacMethod("owm"));
        EXPECT_FALSE(op.isRbacMethod("OWM"));  // compared with the lower-cased value
    }
    // The configuration belongs to no single operation, so it is dropped here before the next case
    // runs.
    config_deinit();
}

// The result is 1 for reserve, 0 for noreserve and 2 for undecided. A configured "off" is not a
// refusal: it gives 2, just like a missing setting, and only the noreserve option gives 0, even
// against a configured "on".
TEST(OperationBaseTest, TwinvolReservationFallsBackToConfigurationThenUndecided) {
    struct Case {
        const char* setting;  // nullptr: not in the file
        int reserve, noreserve;
        int expected;
    };
    for (const Case& c : {Case{"on", 0, 0, 1}, Case{"off", 0, 0, 2}, Case{nullptr, 0, 0, 2},
                          Case{"off", 1, 0, 1}, Case{"on", 0, 1, 0}}) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        credtest::Settings settings;
        // The unset row leaves the key out altogether, which is a different input from a key with
        // an empty value.
        if (c.setting) settings.push_back({"twinvol-writereserve-enabled", c.setting});
        ASSERT_TRUE(optest::configure(settings));
        command_info rec = {};
        rec.reserve = c.reserve;
        rec.noreserve = c.noreserve;
        TestOperation op(SNAP_CONNECT);
        ASSERT_EQ(op.initCommand(&rec), 0);
        // -1 is none of the expected results, so a getter that returned 0 without writing the type
        // would be noticed.
        int type = -1;
        EXPECT_EQ(op.getTwinvolResvType(type), 0);
        EXPECT_EQ(type, c.expected);
    }
    config_deinit();
}

// The configured "Unrestricted" is lower-cased first and then accepted. A typed method is checked
// exactly as typed, so "LunClone" keeps its capitals and is refused with 206015.
TEST(OperationBaseTest, CloneMethodIsCheckedAfterLowerCasingOnlyTheConfiguration) {
    ASSERT_TRUE(optest::configure({{"san-clone-method", "Unrestricted"}}));
    struct Case {
        const char* typed;
        int status;
        const char* value;
    };
    for (const Case& c : {Case{nullptr, 0, "unrestricted"}, Case{"optimal", 0, "optimal"},
                          Case{"LunClone", 206015, "LunClone"}, Case{"bogus", 206015, "bogus"}}) {
        SCOPED_TRACE(c.typed ? c.typed : "configuration");
        command_info rec = {};
        rec.clone = const_cast<char*>(c.typed);
        TestOperation op(STORAGE_CONNECT);
        ASSERT_EQ(op.initCommand(&rec), 0);
        std::string value;
        EXPECT_EQ(op.getSanCloneMethod(value), c.status);
        // The value is filled in on failure too: a refused "bogus" still comes back, so callers
        // must go by the status and not by a non-empty text.
        EXPECT_EQ(value, c.value);
        if (c.status == 0) {
            EXPECT_TRUE(op.errorReports.empty());
        } else {
            ASSERT_EQ(op.errorReports.size(), 1u);
            const ErrorReport* r = op.errorReports.front();
            EXPECT_EQ(r->getMessageNumber(), 2272);
            EXPECT_EQ(r->getClassName(), "Operation");
            // The report's object is the command in words, derived from the STORAGE_CONNECT given
            // to the constructor.
            EXPECT_EQ(r->getObjectName(), "storage connect");
            EXPECT_EQ(r->getMessage(), std::string("Unknown clone-method specified: ") + c.value);
        }
    }
    // This operation never gets a command record, and the configuration loaded above sets only
    // san-clone-method. Starting from false shows that the getter itself supplies the true.
    bool allow = false;
    TestOperation op;
    EXPECT_EQ(op.getAllowPartialCloneConnect(allow), 0);
    EXPECT_TRUE(allow);  // the description's default
    config_deinit();
}

// A single line break becomes one space, and so does a pair of them; a third break adds another,
// so "a\n\n\nb" ends with two spaces between the letters. Breaks at the end vanish, which turns a
// lone "\n" into an empty text.
TEST(OperationBaseTest, FormatErrorMessageJoinsLinesAndDropsTheEnd) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"one line\n", "one line"}, Case{"two\nlines\n\n", "two lines"},
                          Case{"para one\n\npara two", "para one para two"},
                          Case{"a\n\n\nb", "a  b"}, Case{"no break", "no break"}, Case{"\n", ""}}) {
        // The text is changed in place, so the literal is first copied into a string.
        std::string text = c.in;
        Operation::formatErrorMessage(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST(OperationBaseTest, RecoveryLogOnlyForRestores) {
    std::string dir;
    ASSERT_TRUE(optest::configure({}, &dir));
    TestOperation show(SNAP_SHOW);
    // A configuration is loaded at this point, so the 0 does not come from a missing one.
    EXPECT_EQ(show.recoveryLog(0, "begin %s", "x"), 0u);
    config_deinit();
}

// The caller's identity comes from the job's request; root may do everything, others only
// when the management server checks their rights.
TEST(OperationBaseTest, CallerIdentityAndRootOnlyCheck) {
    TraceEverything traces;
    struct Case {
        const char* user;
        const char* rbac;
        int credStatus;
        bool allowed;
        int messageNumber;  // of the report left, 0 for none
    };
    // "nobody" must exist on the host and "kv-no-such-user" must not. The second row passes
    // because "OWM" is lower-cased when read. In the last row the user lookup has already failed,
    // so the first report is 2667 and not the root-only refusal 2721.
    const Case cases[] = {
        {"root", "native", 0, true, 0},
        {"nobody", "OWM", 0, true, 0},
        {"nobody", "native", 0, false, 2721},
        {"kv-no-such-user", "native", CRBL_ERROR_INTERNAL_ERROR, false, 2667},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.rbac);
        ASSERT_TRUE(optest::configure({{"rbac-method", c.rbac}}));
        // Declared before the operation, so that it is destroyed after it and the job outlives the
        // operation using it.
        optest::TestJob request(c.user, CONFIG_LIST);
        TestOperation op(CONFIG_LIST);
        op.setJob(request.job);
        EXPECT_EQ(op.setUserCred(), c.credStatus);
        EXPECT_EQ(op.isNonRootAllowed(), c.allowed);
        if (c.credStatus == 0) {
            EXPECT_EQ(op.callerName(), c.user);
        }
        if (c.messageNumber == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        } else {
            // This has to stop the test on an empty list, because front() on one is undefined
            // behaviour.
            ASSERT_FALSE(op.errorReports.empty());
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.messageNumber);
        }
        if (c.messageNumber == 2721) {
            EXPECT_EQ(op.errorReports.front()->getMessage(),
                      "Error (Command error 9000-016): only superuser (root) can execute the "
                      "operation");
            EXPECT_EQ(op.errorReports.front()->getCode(), CRBL_ERROR_NO_PERMISSION);
        }
        if (c.credStatus != 0) {
            // After a failed lookup the requested name is not kept: the name is empty and the uid
            // is -1, so the caller counts as unknown.
            EXPECT_EQ(op.callerName(), "");
            EXPECT_EQ(op.callerUid(), -1);
        }
    }
    config_deinit();
}

// Both refusals return the same status and differ only in their reports: 2666 at once when there
// is no job, but nothing for an empty user name until isNonRootAllowed adds 2668.
TEST(OperationBaseTest, RequestWithoutContextOrUserIsRefused) {
    TestOperation noJob;
    EXPECT_EQ(noJob.setUserCred(), CRBL_ERROR_INTERNAL_ERROR);
    ASSERT_EQ(noJob.errorReports.size(), 1u);
    EXPECT_EQ(noJob.errorReports.front()->getMessageNumber(), 2666);

    optest::TestJob anonymous("");
    TestOperation op;
    op.setJob(anonymous.job);
    EXPECT_EQ(op.setUserCred(), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_TRUE(op.errorReports.empty());  // no report for a request without user name
    EXPECT_FALSE(op.isNonRootAllowed());   // and nobody known: refused
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2668);
}

// Answers the prompts of a job from another thread as the child daemon's request threads do:
// a status request hands over the prompt (status 5), the user-input request stores the answer
// and wakes the waiting prompt.
void answerPrompts(Job* job, const std::vector<std::string>& answers,
                   std::vector<std::string>* asked) {
    for (const std::string& answer : answers) {
        // Polls until the job really waits for input, so no answer is given before its question.
        // The loop has no limit of its own: callers must list exactly as many answers as there
        // will be prompts.
        for (;;) {
            KVXCLI__KVXCommandStatusOutput status;
            job->status(&status);
            if (status.status == JOB_STATUS_WAITING_INPUT) {
                // Noted before the answer is stored, because setUserInput wakes the prompting
                // thread, which may then go on to its next question.
                asked->push_back(status.output);
                KVXCLI__KVXCommandUserInputOutput reply;
                job->setUserInput(answer.c_str(), &reply);
                break;
            }
            std::this_thread::yield();
        }
    }
}

// Case is ignored and both the letter and the word count, so "nO" is a no. The answers "maybe\n",
// "\n", "nO" therefore take three prompts, and only the last one decides.
TEST(OperationBaseTest, AskYesNoRepeatsUntilYesNoOrTheEndOfInput) {
    struct Case {
        std::vector<std::string> answers;
        bool yes;
    };
    // An empty line asks again; an answer without a line feed at all is the end of the
    // client's input and ends the question as a no.
    const Case cases[] = {
        {{"y"}, true},         {{"Yes\n"}, true},        {{"YES\n"}, true},
        {{"N"}, false},        {{"no\n"}, false},        {{"maybe\n", "\n", "nO"}, false},
        {{"\n", "y\n"}, true}, {{"maybe\n", ""}, false}, {{""}, false}};
    daemonMaster = 0;  // the prompting command runs in its job's child daemon
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front());
        optest::TestJob request("root");
        TestOperation op;
        op.setJob(request.job);
        std::vector<std::string> asked;
        // The client must be running before askYesNo is called, since that call blocks this thread
        // until an answer arrives.
        kvtest::BoundedThread client([&] { answerPrompts(request.job, c.answers, &asked); });
        // Starts as the opposite of the expected answer, so an untouched result fails the check.
        bool yes = !c.yes;
        EXPECT_EQ(op.askYesNo("Continue? ", yes), 0);
        // The client thread writes to asked without a lock; only after the join may this thread
        // read it.
        client.join("the thread answering the prompts");
        EXPECT_EQ(yes, c.yes);
        EXPECT_EQ(asked.size(), c.answers.size());
        for (const std::string& q : asked) EXPECT_EQ(q, "Continue? ");
    }
}

TEST(OperationBaseTest, PromptWithoutJobFailsWithReport) {
    TestOperation op;
    std::string answer;
    // This status is the plain error code with 206000 added, whereas setUserCred returns its code
    // unchanged.
    EXPECT_EQ(op.promptUser("Continue? ", answer), 206000 + CRBL_ERROR_NOT_SUPPORTED);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 1187);
    EXPECT_EQ(op.errorReports.front()->getMessage(), "Prompting user failed\n");
}

}  // namespace
