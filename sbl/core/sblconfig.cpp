#include "sbl/core/sblconfig.h"

#include <stdlib.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <memory>
#include <new>
#include <vector>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/pathmgmt/path_mgmt.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ConfigListVersions.h"
#include "sbl/core/PhoneHome.h"
#include "common/crbl_errors.h"
#include "sbl/core/command_info.h"
#include "sbl/core/pwfile.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

namespace {

constexpr size_t kReportLineSize = 4096;
constexpr int kMigrateLineSize = 100;  // pieces of at most 99 characters
constexpr int kDumpPieceSize = 200;    // pieces of at most 199 characters
constexpr const char* kNotReachable = "Host not reachable";
constexpr int kMsgUnreadableCredentials = 2375;

// Commands whose reports are shown even under "quiet": they exist to show something.
bool isShowClass(int type) {
    switch (type) {
        case SNAP_SHOW:
        case STORAGE_SHOW:
        case CONFIG_ACCESS_SHOW:
        case KVAPI_DISCOVERY_GET_INFO:
        case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
        case KVAPI_DISCOVERY_BASE_DEVICE:
        case KVAPI_DISCOVERY_DISK_GROUP:
        case KVAPI_DISCOVERY_HOST_VOLUME:
        case KVAPI_DISCOVERY_FILE_SYSTEM:
        case KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO:
            return true;
        default:
            return false;
    }
}

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    char* text = nullptr;
    int n = vasprintf(&text, fmt, args);
    va_end(args);
    std::string result = n >= 0 ? std::string(text, n) : std::string();
    free(text);
    return result;
}

// "%-Ns%-Ms%s\n" and its kin, with the widths of the listing: the row format of a table.
std::string rowFormat(std::initializer_list<int> widths) {
    std::string fmt;
    for (int w : widths) fmt += "%-" + std::to_string(w) + "s";
    return fmt + "%s\n";
}

std::string row(const std::string& fmt, std::initializer_list<const char*> values) {
    // The format is built here from numbers only; values are never used as formats.
    std::vector<const char*> v(values);
    v.resize(4, "");
    char* text = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = asprintf(&text, fmt.c_str(), v[0], v[1], v[2], v[3]);
#pragma GCC diagnostic pop
    std::string result = n >= 0 ? std::string(text, n) : std::string();
    free(text);
    return result;
}

const char* orEmpty(const char* s) {
    return s ? s : "";
}

int widthOf(int minimum, size_t longest) {
    return std::max(minimum, static_cast<int>(longest)) + 3;
}

template <typename T, typename F>
void freeRecords(T** list, F freeTexts) {
    if (!list) return;
    for (T** p = list; *p; ++p) {
        freeTexts(*p);
        free(*p);
    }
    free(list);
}

void freeAppliances(appliance_info** list) {
    freeRecords(list, [](appliance_info* a) {
        free(a->name);
        free(a->user);
        free(a->type);
    });
}

// One report per credential file this thread found unreadable (the caller deletes them). The
// store passes such a file over as if it held nothing; the report says which file and why, so
// that a missing entry is not taken for one never stored.
ErrorReportList credentialFileReports(int severity) {
    ErrorReportList reports;
    for (const PwFileProblem& problem : pwfile_take_problems()) {
        ErrorReport* report = new (std::nothrow) ErrorReport(
            problem.path, "CredentialStore", CRBL_ERROR_PW_FILE_ERROR, severity,
            kMsgUnreadableCredentials,
            format("The credential file %s cannot be read: %s. It was left as it is; repair it, "
                   "or move it aside and store its entries again with kelvane config set.",
                   problem.path.c_str(), problem.why.c_str()));
        if (report != nullptr) reports.push_back(report);
    }
    return reports;
}

void deleteReports(ErrorReportList& reports) {
    for (ErrorReport* report : reports) delete report;
    reports.clear();
}

}  // namespace

int printReportList(command_info* cmdInfo, const ErrorReportList& list, Operation* operation) {
    int result = 0;
    int counted = 0;
    Job* job = operation ? operation->getJob() : nullptr;
    int type = operation ? operation->getCmdType() : 0;
    bool quiet = cmdInfo && cmdInfo->quiet;
    for (const ErrorReport* report : list) {
        if (!report) continue;
        int severity = report->getSeverity();
        int number = report->getMessageNumber();
        const char* text = report->getMessage().c_str();
        if (severity != CRBL_INFO_LEVEL) ++counted;
        bool shown = counted <= g_NumShownErrors && (!quiet || isShowClass(type));
        if (shown && (severity == CRBL_FATALERROR_LEVEL || severity == CRBL_ADMINERROR_LEVEL))
            syslog(LOG_ERR, "%04d-%03d %s: %s\n", number / 1000, number % 1000,
                   report->getSeverityName(), text);
        if (shown && job) {
            char line[kReportLineSize];
            snprintf(line, sizeof(line), "%04d-%03d %s: %s\n", number / 1000, number % 1000,
                     report->getSeverityName(), text);
            crbl_job_error(job, line);
            if (checkIfHcalMsgNeeded() && number != 1136 && type != CONFIG_AUTH_SET &&
                severity >= CRBL_FATALERROR_LEVEL && severity <= CRBL_COMMANDERROR_LEVEL)
                sendHcalOnError(operation, cmdInfo, text, severity, number);
        } else {
            CrblTrace(CRBL_UNKNOWN_LOGLEVEL, CRBL_SBL, SBL_API, "%04d-%03d %s: %s (%d)",
                      number / 1000, number % 1000, report->getSeverityName(), text,
                      report->toCrblError());
        }
        // An Info report tells, it does not fail: the status stays that of the reports that
        // do.
        if (severity != CRBL_INFO_LEVEL) result = report->toCrblError();
    }
    return result;
}

int printErrorReports(command_info* cmdInfo, Operation* operation) {
    ErrorReportList errors = operation->getErrorReports();
    // Info reports alone leave the command a success, whose warnings are shown with them.
    const bool failed = std::any_of(errors.begin(), errors.end(), [](const ErrorReport* r) {
        return r != nullptr && r->getSeverity() != CRBL_INFO_LEVEL;
    });
    int result = printReportList(cmdInfo, errors, operation);
    operation->clearErrorReports();
    // The credential files the command met unreadable: beside a failure its likely cause,
    // beside a success a warning that entries may have been passed over. The status stays the
    // command's.
    ErrorReportList unreadable =
        credentialFileReports(failed ? CRBL_ADMINERROR_LEVEL : CRBL_WARNING_LEVEL);
    printReportList(cmdInfo, unreadable, operation);
    deleteReports(unreadable);
    if (!failed) {
        ErrorReportList warnings = operation->getWarningReports();
        printReportList(cmdInfo, warnings, operation);
    }
    // Warnings of a command that failed are not worth the user's attention.
    operation->clearWarningReports();
    return result;
}

int configList(Operation* operation) {
    API_TRACE(CRBL_VERBOSE_LEVEL, "configList: Entered");
    appliance_info** apps = nullptr;
    int ret = get_configured_appliances(&apps);
    if (ret != 0) return ret;
    size_t longestName = 0, longestUser = 0;
    for (appliance_info** a = apps; a && *a; ++a) {
        longestName = std::max(longestName, strlen(orEmpty((*a)->name)));
        longestUser = std::max(longestUser, strlen(orEmpty((*a)->user)));
    }
    const int nameWidth = widthOf(14, longestName);
    const int userWidth = widthOf(9, longestUser);
    const int typeWidth = 17;
    API_TRACE(CRBL_VERBOSE_LEVEL, "configList: appNameLength:%d userNameLength:%d appTypeLength:%d",
              nameWidth, userWidth, typeWidth);
    command_info* cmdInfo = operation->getCmdInfo();
    if (!(cmdInfo && cmdInfo->verbose)) {
        std::string fmt = rowFormat({userWidth, nameWidth});
        operation->printOutput(row(fmt, {"username", "appliance name", "appliance type"}));
        operation->printOutput(std::string(nameWidth + userWidth + typeWidth, '-') + "\n");
        for (appliance_info** a = apps; a && *a; ++a)
            operation->printOutput(
                row(fmt, {orEmpty((*a)->user), orEmpty((*a)->name), orEmpty((*a)->type)}));
        freeAppliances(apps);
        API_TRACE(CRBL_VERBOSE_LEVEL, "configList: Exit ret:%d", 0);
        return 0;
    }
    std::string fmt = rowFormat({userWidth, nameWidth, typeWidth});
    operation->printOutput(row(fmt, {"username", "appliance name", "appliance type", "version"}));
    operation->printOutput(std::string(nameWidth + userWidth + typeWidth + 8, '-') + "\n");
    ret = 0;
    for (appliance_info** a = apps; a && *a; ++a) {
        const char* name = orEmpty((*a)->name);
        std::string version;
        // The three tests answer 0 for a match.
        if (isCserverAppliance(name) == 0 || isVIFServer(name) == 0) continue;
        if (isOWMAppliance(name) == 0) {
            int status = configListManagementServerVersion(name, version);
            if (status != 0) {
                freeAppliances(apps);
                return status;
            }
            ret = 0;
        } else if (checkFilerIsReachable(name) != 0) {
            version = kNotReachable;
            ret = CRBL_ERROR_UNKNOWN;
        } else {
            int status = configListStorageSystemVersion(operation, name, version);
            if (status != 0) {
                API_TRACE(CRBL_ADMINERROR_LEVEL, "configList: version query failed ret:%d", status);
                freeAppliances(apps);
                return status;
            }
            ret = 0;
        }
        operation->printOutput(
            row(fmt, {orEmpty((*a)->user), name, orEmpty((*a)->type), version.c_str()}));
    }
    freeAppliances(apps);
    return ret;
}

int configListDataPaths(Operation* operation) {
    API_TRACE(CRBL_VERBOSE_LEVEL, "configListDataPaths: Entered");
    datapath_info** paths = nullptr;
    int ret = get_configured_datapaths(&paths);
    if (ret != 0) return ret;
    size_t longestSys = 0, longestMgmt = 0;
    for (datapath_info** p = paths; p && *p; ++p) {
        longestSys = std::max(longestSys, strlen(orEmpty((*p)->sysname)));
        longestMgmt = std::max(longestMgmt, strlen(orEmpty((*p)->mgmtpath)));
    }
    const int sysWidth = widthOf(11, longestSys);
    const int mgmtWidth = widthOf(20, longestMgmt);
    API_TRACE(CRBL_VERBOSE_LEVEL, "configListDataPaths: sysNameLength:%d mgmtInterfaceLength: %d",
              sysWidth, mgmtWidth);
    std::string fmt = rowFormat({sysWidth, mgmtWidth});
    operation->printOutput(row(fmt, {"system name", "management interface", "datapath interface"}));
    operation->printOutput(std::string(sysWidth + mgmtWidth + 18, '-') + "\n");
    for (datapath_info** p = paths; p && *p; ++p)
        operation->printOutput(
            row(fmt, {orEmpty((*p)->sysname), orEmpty((*p)->mgmtpath), orEmpty((*p)->datapath)}));
    freeRecords(paths, [](datapath_info* p) {
        free(p->sysname);
        free(p->mgmtpath);
        free(p->datapath);
    });
    API_TRACE(CRBL_VERBOSE_LEVEL, "configListDataPaths: Exit ret:%d", 0);
    return 0;
}

int configListMigrationPaths(Operation* operation) {
    API_TRACE(CRBL_VERBOSE_LEVEL, "configListMigrationPaths: Entered");
    migrationpath_info** paths = nullptr;
    int ret = get_configured_migrationpaths(&paths);
    if (ret != 0) return ret;
    size_t longestType = 0, longestOld = 0;
    for (migrationpath_info** p = paths; p && *p; ++p) {
        longestType = std::max(longestType, strlen(orEmpty((*p)->type)));
        longestOld = std::max(longestOld, strlen(orEmpty((*p)->oldname)));
    }
    const int typeWidth = widthOf(4, longestType);
    const int oldWidth = widthOf(8, longestOld);
    API_TRACE(CRBL_VERBOSE_LEVEL, "configListMigrationPaths: typeLength:%d oldNameLength:%d",
              typeWidth, oldWidth);
    std::string fmt = rowFormat({typeWidth, oldWidth});
    operation->printOutput(row(fmt, {"type", "old name", "new name"}));
    operation->printOutput(std::string(typeWidth + oldWidth + 8, '-') + "\n");
    for (migrationpath_info** p = paths; p && *p; ++p)
        operation->printOutput(
            row(fmt, {orEmpty((*p)->type), orEmpty((*p)->oldname), orEmpty((*p)->newname)}));
    freeRecords(paths, [](migrationpath_info* p) {
        free(p->oldname);
        free(p->newname);
        free(p->type);
    });
    API_TRACE(CRBL_VERBOSE_LEVEL, "configListMigrationPaths: Exit ret:%d", 0);
    return 0;
}

int configIpMigrateList(Operation* operation, const char* path) {
    API_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateList: Entered");
    operation->printOutput(format("%-44s%-12s\n", "New Entry", "Old Entry"));
    operation->printOutput(std::string(76, '-') + "\n");
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) {
        API_TRACE(CRBL_ADMINERROR_LEVEL, "configIpMigrateList: Could not read mapping file");
        return CRBL_ERROR_FILE_ERROR;
    }
    char piece[kMigrateLineSize];
    while (fgets(piece, sizeof(piece), file)) {
        const char* blank = strchr(piece, ' ');
        if (blank) {
            std::string first(piece, blank - piece);
            std::string rest(blank + 1);
            operation->printOutput(
                format("%-44s%-*s", first.c_str(), static_cast<int>(rest.size()), rest.c_str()));
        } else {
            operation->printOutput(
                format("%-44s%-*s", piece, static_cast<int>(strlen(piece)), piece));
        }
    }
    API_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateList: Exit ret:%d", 0);
    fclose(file);
    return 0;
}

namespace {

// The pieces of the IP-migration file as the lookup reads them (lines of at most
// kMigrateLineSize - 1 characters, longer ones in several pieces); none when it cannot be
// opened.
struct MigrateMap {
    bool opened = false;
    std::vector<std::string> pieces;
};

MigrateMap readMigrateMap(const char* path) {
    MigrateMap map;
    FILE* file = fopen(path, "r");
    if (!file) return map;
    map.opened = true;
    char piece[kMigrateLineSize];
    while (fgets(piece, sizeof(piece), file)) map.pieces.emplace_back(piece);
    fclose(file);
    return map;
}

// What the open MigrateMapScope of this thread read (the file's path and its pieces).
struct KeptMigrateMap {
    int scopes = 0;
    bool read = false;
    std::string path;
    MigrateMap map;
};
thread_local KeptMigrateMap t_keptMigrateMap;

const MigrateMap& migrateMapOf(const char* path, MigrateMap& own) {
    KeptMigrateMap& kept = t_keptMigrateMap;
    if (kept.scopes == 0) {
        own = readMigrateMap(path);
        return own;
    }
    if (!kept.read || kept.path != path) {
        kept.map = readMigrateMap(path);
        kept.path = path;
        kept.read = true;
    }
    return kept.map;
}

}  // namespace

MigrateMapScope::MigrateMapScope() {
    ++t_keptMigrateMap.scopes;
}

MigrateMapScope::~MigrateMapScope() {
    KeptMigrateMap& kept = t_keptMigrateMap;
    if (--kept.scopes > 0) return;
    kept.read = false;
    kept.path.clear();
    kept.map = MigrateMap();
}

int getMatchingIpAddress(std::string& address, std::string& newAddress) {
    MigrateMap own;
    const MigrateMap& map = migrateMapOf(config_get_string("migrate-file"), own);
    if (!map.opened) {
        API_TRACE(CRBL_ADMINERROR_LEVEL, "getMatchingIpAddress: Could not create mapping file");
        return CRBL_ERROR_CONFIG_FILE_ERROR;
    }
    size_t open = address.find('['), close = address.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
        address = address.substr(open + 1, close - open - 1);
    API_TRACE(CRBL_VERBOSE_LEVEL, "getMatchingIpAddress starting:inputString:%s\n",
              address.c_str());
    std::string found;
    for (const std::string& piece : map.pieces) {
        const size_t blank = piece.find(' ');
        if (blank == std::string::npos) continue;
        std::string oldEntry = piece.substr(blank + 1);
        oldEntry = oldEntry.substr(0, oldEntry.find('\n'));
        if (oldEntry == address) {
            found.assign(piece, 0, blank);
            break;
        }
    }
    if (!found.empty()) newAddress = found;
    API_TRACE(CRBL_VERBOSE_LEVEL, "getMatchingIpAddress (final):opStr=%s\n", newAddress.c_str());
    return found.empty() ? CRBL_ERROR_NOT_FOUND : 0;
}

int ifGetFilerNameFromErrMsg(const char* text, std::string& name) {
    if (!text) return 0;
    static const char kPhrase[] = "storage system";
    if (const char* phrase = strstr(text, kPhrase)) {
        const char* blank = strchr(phrase + strlen(kPhrase), ' ');
        // Without a word after the phrase there is no name to take.
        if (!blank || blank[1] == '\0' || blank[1] == ' ') return 0;
        const char* start = blank + 1;
        const char* end = strchr(start, ' ');
        name = end ? std::string(start, end - start) : std::string(start);
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "ifGetFilerNameFromErrMsg(1)::filer name:%s, length:%d\n", name.c_str(),
                  static_cast<int>(name.size()));
        return 1;
    }
    if (const char* sep = strstr(text, ":/")) {
        std::string before(text, sep - text);
        size_t blank = before.rfind(' ');
        name = blank == std::string::npos ? before : before.substr(blank + 1);
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "ifGetFilerNameFromErrMsg(2)::filer name:%s, length:%d\n", name.c_str(),
                  static_cast<int>(name.size()));
        return 1;
    }
    return 0;
}

namespace {
// The configuration dump of "config show" without a file name: written to a private
// temporary file and handed to the job's output piece by piece.
void dumpConfigToJob(Job* job) {
    char path[] = "/tmp/kvconfigdumpXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return;
    FILE* file = fdopen(fd, "w+");
    if (!file) {
        close(fd);
        unlink(path);
        return;
    }
    config_dump_stream(GetConfigHeaderFilePath(), file);
    fflush(file);
    rewind(file);
    char piece[kDumpPieceSize];
    while (fgets(piece, sizeof(piece), file))
        if (job) crbl_job_output(job, piece);
    fclose(file);
    unlink(path);
}

void dropReports(Operation* operation) {
    operation->clearErrorReports();
    operation->clearWarningReports();
}
}  // namespace

int configCommand(Job* job, int cmdType, command_info* cmdInfo) {
    std::unique_ptr<Operation> held(new (std::nothrow) Operation(cmdType));
    Operation* operation = held.get();
    if (!operation) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "configCommand: NO MEMORY for Operation object");
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
    }
    if (job) {
        crbl_job_attach_operation(job, operation);
        operation->setJob(job);
        operation->setUserCred();
    }
    int ret = operation->initCommand(cmdInfo);
    if (ret != 0) {
        printErrorReports(cmdInfo, operation);
        operation->deinit();
        return ret;
    }
    if (!operation->isNonRootAllowed()) {
        printErrorReports(cmdInfo, operation);
        // The client must not end with success for a command it was not allowed to run.
        return CRBL_ERROR_NO_PERMISSION;
    }
    if (cmdType == CONFIG_SHOW) {
        ret = operation->checkRbacAllFilers("KV.Config.Read");
        if (ret != 0) {
            printErrorReports(cmdInfo, operation);
        } else if (cmdInfo && cmdInfo->filename) {
            config_dump_stream(GetConfigHeaderFilePath(),
                               cmdInfo->output ? cmdInfo->output : stdout);
        } else {
            dumpConfigToJob(job);
        }
    } else if (cmdType == CONFIG_LIST) {
        ret = operation->checkRbacAllFilers("KV.Config.Read");
        if (ret != 0) {
            printErrorReports(cmdInfo, operation);
        } else if (cmdInfo && cmdInfo->mgmtpath) {
            ret = configListDataPaths(operation);
        } else if (cmdInfo && cmdInfo->migratepath) {
            ret = configListMigrationPaths(operation);
        } else {
            ret = configList(operation);
        }
        // A listing that passed a credential file over is not complete: it fails, naming it.
        ErrorReportList unreadable = credentialFileReports(CRBL_ADMINERROR_LEVEL);
        if (!unreadable.empty()) {
            int shown = printReportList(cmdInfo, unreadable, operation);
            if (ret == 0) ret = shown;
        }
        deleteReports(unreadable);
    }
    operation->deinit();
    // What the listing left unprinted goes with the operation.
    dropReports(operation);
    return ret;
}
