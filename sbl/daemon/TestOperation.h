// Test-only commands that show the daemon's job machinery end to end: one asks the user a
// question through the client and reports the answer, one runs until it is cancelled or its
// time is up. They use command types no client sends and run only when the configuration key
// "enable-test-operations" is switched on (it is off unless a test host sets it).
#ifndef SBL_TESTOPERATION_H
#define SBL_TESTOPERATION_H

class Job;
struct command_info;

enum {
    CMD_TEST_PROMPT_USER =
        900,                  // asks (the record's cmd_line is the question) and prints the answer
    CMD_TEST_LONG_RUN = 901,  // runs for the record's count of seconds (default 600)
};

bool isTestOperationType(int cmdType);
// Whether "enable-test-operations" is switched on.
bool testOperationsEnabled();
// Runs one test-only command: 0, or the status of the prompt.
int testOperationCommand(Job* job, int cmdType, command_info* cmdInfo);

#endif  // SBL_TESTOPERATION_H
