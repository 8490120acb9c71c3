// Daemon status report text.
#include "sbl/daemon/daemon_status_report.h"

#include "sbl/core/sblglobals.h"

namespace {

// Every running job's line is repeated in every report, and the service accepts lines as long
// as a whole request: without a bound a few huge lines would make every status reply huge.
constexpr size_t kShownCommandLineMax = kDaemonStatusCommandLineMax;
constexpr const char kCutMark[] = " ...";

// The command line as a report shows it: masked first (a cut must not leave part of a
// password behind), then cut to its bounded prefix at a character boundary.
std::string shownCommandLine(const DaemonStatusJob& job) {
    std::string line = crbl_mask_secret(job.cmdLine.c_str(), job.password.c_str());
    if (line.size() <= kShownCommandLineMax) return line;
    size_t cut = kShownCommandLineMax;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    line.resize(cut);
    return line + kCutMark;
}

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
        text += "\tCommand Info: " + shownCommandLine(job) + "\n";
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
