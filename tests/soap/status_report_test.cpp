// The daemon status report text.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "sbl/daemon_status_report.h"

namespace {

class StatusReport : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Mon Jan  3 10:00:00 2011 UTC and later times of that day
    static constexpr time_t kStart = 1294048800;
};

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
    cli.startTime = kStart + 312;
    cli.lastStatusTime = kStart + 340;
    DaemonStatusJob web;
    web.running = true;
    web.cmdLine = "ignored for web-service jobs";
    web.tag = "Webjob0001";
    web.startTime = kStart + 60;
    DaemonStatusJob waiting = cli;  // waiting for input, finished, created ...: not running
    waiting.running = false;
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
    for (const auto& jobs : {std::vector<DaemonStatusJob>{}, std::vector<DaemonStatusJob>{done}})
        EXPECT_EQ(daemon_status_report("5.2", "build 7", kStart, 4, jobs),
                  std::string(kHeader) + "\tNo command in execution\n");
}

TEST_F(StatusReport, PasswordOnTheCommandLineIsMasked) {
    DaemonStatusJob job;
    job.running = true;
    job.cliRequest = true;
    job.cmdLine = "kelvane config set root filer1 Se3cret! Se3cret!";
    job.password = "Se3cret!";
    job.tag = "Cfgjob0001";
    job.startTime = kStart;
    std::string block = daemon_status_report_job(job);
    EXPECT_EQ(block.find("Se3cret!"), std::string::npos);
    EXPECT_NE(block.find("\tCommand Info: kelvane config set root filer1 **** ****\n"),
              std::string::npos);
}

}  // namespace
