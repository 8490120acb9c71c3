/*
 * Creates a short-lived operation for one test command, ties it to the job if there is one, and
 * frees it before returning. The prompt type asks its question and prints the answer; any other
 * type takes the timed wait. Both paths end in the same tail, which prints error reports and then
 * tears the operation down. The type check and the configuration switch are separate questions for
 * the caller, since running a command tests neither.
 */
#include "sbl/daemon/TestOperation.h"

#include <time.h>

#include <new>
#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/Operation.h"
#include "common/crbl_errors.h"
#include "sbl/core/sblconfig.h"

namespace {
constexpr unsigned long long kDefaultRunSeconds = 600;
constexpr unsigned long long kMaxRunSeconds = 3600;
constexpr const char* kDefaultQuestion = "Kelvane test prompt: please type an answer: ";

// The operation of a test command. It takes no host-wide lock, so it attaches its record
// without opening the lock sets: it runs wherever a job can run, sets or none.
class TestCommandOperation : public Operation {
  public:
    explicit TestCommandOperation(int cmdType) : Operation(cmdType) {}
    void attach(command_info* record) { cmdInfo = record; }
};
}  // namespace

bool isTestOperationType(int cmdType) {
    return cmdType == CMD_TEST_PROMPT_USER || cmdType == CMD_TEST_LONG_RUN;
}

bool testOperationsEnabled() {
    return config_is_set("enable-test-operations") != 0;
}

int testOperationCommand(Job* job, int cmdType, command_info* cmdInfo) {
    TestCommandOperation* operation = new (std::nothrow) TestCommandOperation(cmdType);
    if (!operation) return CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
    // Without a job the operation still runs, but gets no job and no user credentials set here.
    if (job) {
        job->m_operation = operation;
        operation->setJob(job);
        operation->setUserCred();
    }
    operation->attach(cmdInfo);
    int ret = 0;
    if (cmdType == CMD_TEST_PROMPT_USER) {
        // A missing record, a null cmd_line and an empty one all lead to the default question;
        // each pointer is tested before it is read.
        std::string question = cmdInfo && cmdInfo->cmd_line && *cmdInfo->cmd_line
                                   ? cmdInfo->cmd_line
                                   : kDefaultQuestion;
        std::string answer;
        ret = operation->promptUser(question, answer);
        if (ret == 0) {
            // Drops one trailing newline, so "yes\n" is printed as "Test answer: yes".
            if (!answer.empty() && answer.back() == '\n') answer.pop_back();
            operation->printOutput("Test answer: " + answer + "\n");
        }
    } else {
        unsigned long long seconds =
            cmdInfo && cmdInfo->count ? cmdInfo->count : kDefaultRunSeconds;
        // A count of 0 has already become 600; a count of 5000 is cut to 3600 here.
        if (seconds > kMaxRunSeconds) seconds = kMaxRunSeconds;
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_API, "testOperationCommand: running %llu s",
                  seconds);
        operation->printOutput("Test run started\n");
        // Cancelling the job interrupts the child daemon; until then the command just waits.
        for (unsigned long long i = 0; i < seconds; ++i) {
            struct timespec second = {1, 0};
            nanosleep(&second, nullptr);
        }
        operation->printOutput("Test run ended\n");
    }
    // Needs the live operation, so it comes before deinit and delete.
    int printed = printErrorReports(cmdInfo, operation);
    // A failed prompt keeps its own status; the printing status counts only when ret is still 0.
    if (ret == 0) ret = printed;
    operation->deinit();
    delete operation;
    return ret;
}
