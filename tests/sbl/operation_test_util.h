// Helpers of the operation, dispatcher and listing tests: an operation whose caller identity
// and reports a test can reach, a job of the queue for a command, and a configuration of our own.
#pragma once

#include <stdsoap2.h>

#include <string>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/Operation.h"
#include "tests/sbl/credtest_util.h"

namespace optest {

class TestOperation : public Operation {
  public:
    explicit TestOperation(int type = 0) : Operation(type) {}
    ~TestOperation() override {
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    using Operation::semIds;
    using Operation::warningReports;
    void setCaller(int callerUid, const std::string& name) {
        uid = callerUid;
        gid = callerUid;
        userName = name;
    }
    int callerUid() const { return uid; }
    const std::string& callerName() const { return userName; }
};

// A queued job of a command-line request from user, with a SOAP context of its own.
class TestJob {
  public:
    explicit TestJob(const char* user, int type = 0) : soap(soap_new()) {
        soap->userid = user;
        job_input input = {};
        input.cmd_type = type;
        job = new Job(soap, &input);
    }
    ~TestJob() {
        // A queued job is deleted under the queue lock and its own lock, as the clean-up does.
        Job::lockQueue();
        Job::lock(job);
        delete job;
        Job::unlockQueue();
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
    TestJob(const TestJob&) = delete;
    TestJob& operator=(const TestJob&) = delete;

    std::string output() {
        Job::lock(job);
        std::string text = job->m_output;
        Job::unlock(job);
        return text;
    }
    std::string errors() {
        Job::lock(job);
        std::string text = job->m_errors;
        Job::unlock(job);
        return text;
    }

    struct soap* soap;
    Job* job;
};

// The product's description with the given settings (in a fresh temporary directory).
inline bool configure(const credtest::Settings& settings, std::string* dir = nullptr) {
    std::string d = credtest::makeTempDir();
    if (dir) *dir = d;
    if (d.empty() || !credtest::loadConfig(d, settings)) return false;
    // These tests run no master daemon, so there are no host-wide locks to open.
    g_enableParallelOps = 0;
    return true;
}

inline std::string messages(const ErrorReportList& list) {
    std::string text;
    for (const ErrorReport* r : list)
        text += std::to_string(r->getMessageNumber()) + ":" + r->getMessage() + "|";
    return text;
}

}  // namespace optest
