// Interim stand-in of the dispatcher's two entries that a child daemon calls, linked into the
// job tests only while the dispatcher itself is not part of the storage layer. It runs the
// same test-only commands the dispatcher offers: 36 returns at once, 900 asks the user (the
// record's cmd_line is the question) and prints the answer, 901 runs for count seconds.
#include <pthread.h>
#include <unistd.h>

#include <string>

#include "sbl/Job.h"
#include "sbl/crbl_errors.h"

int crbl_command(const char* tag, int cmdType, command_info* cmdInfo) {
    Job* job = nullptr;
    if (tag) {
        Job::find(tag, &job);
        if (!job) return -1;
    }
    if (cmdType == INIT_ASSISTANTS) return 0;
    if (cmdType == 900 && job) {
        int rc = Job::wait(job, cmdInfo && cmdInfo->cmd_line ? cmdInfo->cmd_line : "? ");
        if (rc != 0) return rc;
        Job::lock(job);
        std::string answer = job->m_userInput;
        Job::unlock(job);
        Job::output(job, ("Test answer: " + answer + "\n").c_str());
        return 0;
    }
    if (cmdType == 901) {
        for (unsigned long long i = 0; cmdInfo && i < cmdInfo->count; ++i) sleep(1);
        return 0;
    }
    return 202001;
}

int crbl_init_thread_attr(pthread_attr_t* attr) {
    if (pthread_attr_init(attr) != 0) return 202005;
    if (pthread_attr_setstacksize(attr, 10485760) != 0) return 202005;
    if (pthread_attr_setguardsize(attr, 128) != 0) return 202005;
    if (pthread_attr_setscope(attr, PTHREAD_SCOPE_SYSTEM) != 0) return 202005;
    return 0;
}
