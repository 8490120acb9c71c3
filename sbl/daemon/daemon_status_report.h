// Text of the daemon status report (the "status" command word of kelvaned): version, start
// time, commands executed, and one block per job that is executing. Job::status_all gathers
// the entries from the master's queue under its locks and formats them here.
#pragma once

#include <time.h>

#include <string>
#include <vector>

// The longest part of a command line a report shows (more is cut and marked " ...").
constexpr size_t kDaemonStatusCommandLineMax = 1024;

// One job of the queue as the report sees it.
struct DaemonStatusJob {
    bool running = false;     // job status JOB_STATUS_RUNNING; other jobs are not listed
    bool cliRequest = false;  // JOB_INPUT_CLI_REQUEST; others show as "KVAPI Request"
    std::string cmdLine;      // the command record's cmd_line (empty when none); may be cut
                              // after kDaemonStatusCommandLineMax + password length
    std::string password;     // the record's password option, masked in cmdLine (may be empty)
    std::string tag;
    time_t startTime = 0;
    time_t lastStatusTime = 0;  // 0: never
};

// The three header lines and "Job Status:".
std::string daemon_status_report_header(const char* version, const char* build, time_t start,
                                        int totalCommands);
// The block of one job ("" for a job that is not running).
std::string daemon_status_report_job(const DaemonStatusJob& job);
// The line that ends a report in which no job was listed.
const char* daemon_status_report_none(void);
// Header, blocks, and the closing line when no block was written.
std::string daemon_status_report(const char* version, const char* build, time_t start,
                                 int totalCommands, const std::vector<DaemonStatusJob>& jobs);
