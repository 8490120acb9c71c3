// The daemon status report text.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_status_report.h"
#include "soap/soapH.h"

namespace {

// Compares the daemon's status text with literal expectations at two levels: the formatters, fed
// hand-filled DaemonStatusJob values, and Job::status_all, fed real Job objects found on the
// queue. The fixture fixes the time zone before a test body runs, because the expected texts spell
// out clock times. Start and status times are written as kStart plus seconds, so a block's times
// can be worked out from its job. The later tests check that a password is masked first and the
// command line cut to kDaemonStatusCommandLineMax afterwards.
class StatusReport : public testing::Test {
  protected:
    void SetUp() override {
        // The C library caches the zone, so changing TZ needs tzset() before local times follow
        // it.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Mon Jan  3 10:00:00 2011 UTC and later times of that day
    static constexpr time_t kStart = 1294048800;
};

// The version, build, start time and count here are the arguments the first two tests pass, so a
// change to either side must be made in both.
const char* const kHeader =
    "Kelvane Daemon Version    : 5.2  (build 7)\n"
    "Kelvane Daemon start time : Mon Jan  3 10:00:00 2011\n"
    "Total Commands Executed     : 4\n"
    "Job Status:\n";

TEST_F(StatusReport, OnlyRunningJobsAreListed) {
    DaemonStatusJob cli;
    cli.running = true;
    cli.cliRequest = true;
    cli.cmdLine = "kelvane snap create -fs /mnt/a";
    cli.tag = "Abcdefghij";
    // 312 s is 5 min 12 s after kStart, hence 10:05:12 below; 340 s gives 10:05:40.
    cli.startTime = kStart + 312;
    cli.lastStatusTime = kStart + 340;
    // Leaves cliRequest and lastStatusTime at their defaults: the block then says "KVAPI Request"
    // instead of the command line and has no "Last Status Time" line.
    DaemonStatusJob web;
    web.running = true;
    web.cmdLine = "ignored for web-service jobs";
    web.tag = "Webjob0001";
    web.startTime = kStart + 60;
    // A copy of cli that differs in the running flag alone, so its absence from the report can
    // come from nothing else.
    DaemonStatusJob waiting = cli;  // waiting for input, finished, created ...: not running
    waiting.running = false;
    // The blocks keep the order of the list, with an empty line between two blocks and none after
    // the last.
    EXPECT_EQ(daemon_status_report("5.2", "build 7", kStart, 4, {cli, waiting, web}),
              std::string(kHeader) +
                  "\tCommand Info: kelvane snap create -fs /mnt/a\n"
                  "\t\tCommand Tag     : Abcdefghij\n"
                  "\t\tCommand State   : In Execution\n"
                  "\t\tStart Time      : Mon Jan  3 10:05:12 2011\n"
                  "\t\tLast Status Time: Mon Jan  3 10:05:40 2011\n"
                  "\n"
                  "\tCommand Info: KVAPI Request\n"
                  "\t\tCommand Tag     : Webjob0001\n"
                  "\t\tCommand State   : In Execution\n"
                  "\t\tStart Time      : Mon Jan  3 10:01:00 2011\n");
}

TEST_F(StatusReport, NoJobRunning) {
    DaemonStatusJob done;
    done.tag = "Finished01";
    // An empty list and a list without a running job must give the same closing line.
    for (const auto& jobs : {std::vector<DaemonStatusJob>{}, std::vector<DaemonStatusJob>{done}})
        EXPECT_EQ(daemon_status_report("5.2", "build 7", kStart, 4, jobs),
                  std::string(kHeader) + "\tNo command in execution\n");
}

TEST_F(StatusReport, PasswordOnTheCommandLineIsMasked) {
    DaemonStatusJob job;
    job.running = true;
    job.cliRequest = true;
    // The password stands here twice, so masking only its first occurrence would fail.
    job.cmdLine = "kelvane config set root filer1 Se3cret! Se3cret!";
    job.password = "Se3cret!";
    job.tag = "Cfgjob0001";
    job.startTime = kStart;
    std::string block = daemon_status_report_job(job);
    EXPECT_EQ(block.find("Se3cret!"), std::string::npos);
    EXPECT_NE(block.find("\tCommand Info: kelvane config set root filer1 ******** ********\n"),
              std::string::npos);
}

// A command line as long as a whole request would be repeated in every report: the report
// shows a bounded prefix, masked before it is cut so that no part of a password shows.
TEST_F(StatusReport, LongCommandLineIsCutAfterMasking) {
    // 14 characters long, yet masked with the same eight asterisks as the 8-character password
    // above: the mask does not give the length away.
    const std::string secret = "Pw-Long7secret";
    const size_t max = kDaemonStatusCommandLineMax;
    // In "password across the cut" the secret starts at max - 4; masked first, the line has eight
    // asterisks there, and the cut at max keeps four of them before " ...". In "character across
    // the cut" the two-byte character starts at max - 1 and would end one byte past the bound, so
    // it is dropped whole.
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
    } cases[] = {
        {"short", "kelvane snap show", "kelvane snap show"},
        {"exactly the bound", std::string(max, 'a'), std::string(max, 'a')},
        {"one above", std::string(max + 1, 'a'), std::string(max, 'a') + " ..."},
        {"50 MB", std::string(50u << 20, 'b'), std::string(max, 'b') + " ..."},
        {"password across the cut", std::string(max - 4, 'c') + secret + std::string(99, 'c'),
         (std::string(max - 4, 'c') + "********").substr(0, max) + " ..."},
        // Not in the middle of a character: the prefix ends before the two-byte "é".
        {"character across the cut", std::string(max - 1, 'd') + "\xc3\xa9tail",
         std::string(max - 1, 'd') + " ..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DaemonStatusJob job;
        job.running = true;
        job.cliRequest = true;
        job.cmdLine = c.line;
        job.password = secret;
        job.tag = "Longjob001";
        job.startTime = kStart;
        std::string block = daemon_status_report_job(job);
        // Compares the first line only, its newline included. Without a newline, npos + 1 wraps to
        // 0 and the empty string fails the comparison.
        EXPECT_EQ(block.substr(0, block.find('\n') + 1), "\tCommand Info: " + c.shown + "\n");
        // Searches for the start of the secret, so that a password cut short would be found too.
        EXPECT_EQ(block.find("Pw-Long"), std::string::npos);
    }
}

// The report of the master's queue: its running jobs in queue order, nobody else, and no
// password of a command line.
TEST_F(StatusReport, QueueReportListsTheRunningJobs) {
    struct soap* soap = soap_new();
    struct Queued {
        const char* cmdLine;
        const char* password;
        uint32_t flag;
        int status;
    };
    const Queued queued[] = {
        {"kelvane config set root f1 Pw-9secret", "Pw-9secret", JOB_INPUT_CLI_REQUEST,
         JOB_STATUS_RUNNING},
        {"kelvane snap show -fs /mnt/w", nullptr, JOB_INPUT_CLI_REQUEST, JOB_STATUS_WAITING_INPUT},
        {"ignored", nullptr, JOB_INPUT_SYNC_REQUEST, JOB_STATUS_RUNNING},
        {"kelvane storage show -all", nullptr, JOB_INPUT_CLI_REQUEST, JOB_STATUS_COMPLETED},
    };
    // Sized once before the loop: the jobs refer to their records by address, which a growing
    // vector would change.
    std::vector<command_info> records(std::size(queued));
    std::vector<Job*> jobs;
    for (size_t i = 0; i < std::size(queued); ++i) {
        records[i] = {};
        records[i].cmd_line = const_cast<char*>(queued[i].cmdLine);
        records[i].password = const_cast<char*>(queued[i].password);
        job_input input{};
        input.in_arg = &records[i];
        input.flag = queued[i].flag;
        // Nothing else puts the job on the queue; status_all finds it because it was constructed.
        Job* job = new Job(soap, &input);
        job->m_status = queued[i].status;
        job->m_startTime = kStart + 60 * static_cast<time_t>(i);
        // Zero means no status time: the block of job 2 has no such line.
        job->m_lastStatusTime = i == 0 ? kStart + 30 : 0;
        jobs.push_back(job);
    }
    Job::s_daemonStartTime = kStart;
    // The command count is process-wide and read after the jobs exist, so the test holds whatever
    // ran earlier in the process.
    const std::string head =
        "Kelvane Daemon start time : Mon Jan  3 10:00:00 2011\n"
        "Total Commands Executed     : " +
        std::to_string(Job::s_totalCommands) + "\nJob Status:\n";
    const std::string blocks =
        std::string("\tCommand Info: kelvane config set root f1 ********\n") +
        "\t\tCommand Tag     : " + jobs[0]->m_tag + "\n" +
        "\t\tCommand State   : In Execution\n"
        "\t\tStart Time      : Mon Jan  3 10:00:00 2011\n"
        "\t\tLast Status Time: Mon Jan  3 10:00:30 2011\n\n"
        "\tCommand Info: KVAPI Request\n" +
        "\t\tCommand Tag     : " + jobs[2]->m_tag + "\n" +
        "\t\tCommand State   : In Execution\n"
        "\t\tStart Time      : Mon Jan  3 10:02:00 2011\n";
    const char* report = Job::status_all(soap);
    ASSERT_NE(report, nullptr);
    const std::string text = report;
    // rfind with position 0 tests for a prefix; the build text after the parenthesis is left open.
    EXPECT_EQ(text.rfind("Kelvane Daemon Version    : 5.2  (", 0), 0u) << text;
    EXPECT_NE(text.find(head + blocks), std::string::npos) << text;
    // Nothing may follow the last block.
    EXPECT_EQ(text.size(), text.find(head) + head.size() + blocks.size()) << text;
    EXPECT_EQ(text.find("Pw-9secret"), std::string::npos);

    // Nothing running: the closing line instead of the blocks.
    for (Job* job : jobs) job->m_status = JOB_STATUS_COMPLETED;
    report = Job::status_all(soap);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(std::string(report).substr(std::string(report).find("Job Status:\n")),
              "Job Status:\n\tNo command in execution\n");

    // A huge command line: the queue's report holds its bounded prefix, the password that
    // starts just before the bound masked whole.
    std::string huge = std::string(kDaemonStatusCommandLineMax - 2, 'h') + "Pw-9secret" +
                       std::string(8u << 20, 'h');
    // The job reads its command line through the record, so changing the record changes the next
    // report. The password starts at max - 2, which leaves two asterisks of its mask before the
    // cut.
    records[0].cmd_line = huge.data();
    jobs[0]->m_status = JOB_STATUS_RUNNING;
    report = Job::status_all(soap);
    ASSERT_NE(report, nullptr);
    EXPECT_NE(
        std::string(report).find(
            "\tCommand Info: " + std::string(kDaemonStatusCommandLineMax - 2, 'h') + "** ...\n"),
        std::string::npos);
    EXPECT_LT(strlen(report), 2 * kDaemonStatusCommandLineMax);
    EXPECT_EQ(std::string(report).find("Pw-9"), std::string::npos);

    // The queue's lock is taken before a job's and held until the last job is deleted. The jobs go
    // before the soap context they were constructed with.
    Job::lockQueue();
    for (Job* job : jobs) {
        Job::lock(job);
        delete job;
    }
    Job::unlockQueue();
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
}

}  // namespace
