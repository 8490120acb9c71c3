// Daemon status report text.
#include "sbl/daemon/daemon_status_report.h"

namespace {

// ctime's form, with its line end.
std::string ctimeText(time_t t) {
    char buffer[64];
    if (!ctime_r(&t, buffer)) return "\n";
    return buffer;
}

}  // namespace

std::string daemon_status_report_header(const char* version, const char* build, time_t start,
                                        int totalCommands) {
    std::string text = "Kelvane Daemon Version    : ";
    text += version ? version : "";
    text += "  (";
    text += build ? build : "";
    text += ")\n";
    text += "Kelvane Daemon start time : " + ctimeText(start);
    text += "Total Commands Executed     : " + std::to_string(totalCommands) + "\n";
    text += "Job Status:\n";
    return text;
}

std::string daemon_status_report_job(const DaemonStatusJob& job) {
    if (!job.running) return "";
    std::string text;
    if (job.cliRequest) {
        // The command line may carry a password typed on it; the report never shows it.
        std::string line = job.cmdLine;
        if (!job.password.empty())
            for (size_t at = line.find(job.password); at != std::string::npos;
                 at = line.find(job.password, at + 4))
                line.replace(at, job.password.size(), "****");
        text += "\tCommand Info: " + line + "\n";
    } else {
        text += "\tCommand Info: KVAPI Request\n";
    }
    text += "\t\tCommand Tag     : " + job.tag + "\n";
    text += "\t\tCommand State   : In Execution\n";
    text += "\t\tStart Time      : " + ctimeText(job.startTime);
    if (job.lastStatusTime != 0)
        text += "\t\tLast Status Time: " + ctimeText(job.lastStatusTime) + "\n";
    return text;
}

const char* daemon_status_report_none(void) {
    return "\tNo command in execution\n";
}

std::string daemon_status_report(const char* version, const char* build, time_t start,
                                 int totalCommands, const std::vector<DaemonStatusJob>& jobs) {
    std::string text = daemon_status_report_header(version, build, start, totalCommands);
    bool listed = false;
    for (const DaemonStatusJob& job : jobs) {
        std::string block = daemon_status_report_job(job);
        listed = listed || !block.empty();
        text += block;
    }
    if (!listed) text += daemon_status_report_none();
    return text;
}
