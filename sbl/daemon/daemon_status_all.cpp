// The daemon status report of the master: gathered from its own job queue under the queue
// and job locks, formatted by daemon_status_report. It asks no child daemon: a job's state is
// the master's last known one.
#include <stdarg.h>
#include <stdsoap2.h>
#include <string.h>

#include <string>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/daemon_trace.h"
#include "sbl/daemon/Job.h"
#include "sbl/daemon/daemon_status_report.h"
#include "sbl/daemon/sblapi.h"

namespace {

const char kDaemonName[] = "kelvaned";

#define jobTrace(...) daemonTrace(DAEMON_JOB, CRBL_VERBOSE_LEVEL, __VA_ARGS__)

// What the report shows of one job; read under the job's lock.
DaemonStatusJob entryOf(const Job* job) {
    DaemonStatusJob entry;
    entry.running = job->m_status == JOB_STATUS_RUNNING;
    entry.cliRequest = (job->m_input.flag & JOB_INPUT_CLI_REQUEST) != 0;
    const command_info* record = static_cast<const command_info*>(job->m_input.in_arg);
    if (entry.cliRequest && record) {
        entry.password = record->password ? record->password : "";
        // Only what the report can show: its prefix, and far enough beyond it that a password
        // starting inside the prefix is still masked whole.
        const char* line = record->cmd_line ? record->cmd_line : "";
        entry.cmdLine.assign(
            line, strnlen(line, kDaemonStatusCommandLineMax + entry.password.size() + 1));
    }
    entry.tag = job->m_tag ? job->m_tag : "";
    entry.startTime = job->m_startTime;
    entry.lastStatusTime = job->m_lastStatusTime;
    return entry;
}

}  // namespace

char* Job::status_all(struct soap* soap) {
    jobTrace("Job[%s]::status_all: status_all started\n", kDaemonName);
    jobTrace("Job[%s]::status_all: job queue lock begin\n", kDaemonName);
    if (lockQueue() != 0) {
        jobTrace("Job[%s]::status_all: job queue lock failed\n", kDaemonName);
        return nullptr;
    }
    std::string report = daemon_status_report_header(g_productVersion, config_build_string(),
                                                     s_daemonStartTime, s_totalCommands);
    bool listed = false;
    for (Job* job : g_JobList) {
        if (lock(job) != 0) continue;
        DaemonStatusJob entry = entryOf(job);
        unlock(job);
        std::string block = daemon_status_report_job(entry);
        listed = listed || !block.empty();
        report += block;
        jobTrace("Job[%s]::status_all: output %s\n", kDaemonName, report.c_str());
    }
    if (unlockQueue() != 0) {
        jobTrace("Job[%s]::status_all: job queue unlock failed\n", kDaemonName);
        return nullptr;
    }
    jobTrace("Job[%s]::status_all: job queue unlock success\n", kDaemonName);
    if (!listed) {
        report += daemon_status_report_none();
        jobTrace("Job[%s]::status_all: output %s\n", kDaemonName, report.c_str());
    }
    char* text = soap ? soap_strdup(soap, report.c_str()) : nullptr;
    jobTrace("Job[%s]::status_all: status %s\n", kDaemonName, text ? text : "(none)");
    return text;
}
