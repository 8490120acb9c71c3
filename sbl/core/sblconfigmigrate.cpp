// The IP-migration commands: set (14) appends a mapping "NEW OLD\n" to the file named by
// "migrate-file" unless it is there already, delete (15) removes the mappings of names, list
// (16) prints the file. Each needs its access right on the storage systems first.
//
// The IP-migration file is rewritten through a private temporary file beside it that then
// takes its place by rename, so that a failure at any step leaves the old file whole and a
// name planted in a shared directory cannot redirect the write.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/sblconfig.h"
#include "sbl/core/command_info.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)
// The deletion of mappings traces as it always did, under the access checks' sub-component.
#define OWM_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OWM, __VA_ARGS__)

namespace {

// The first word of a line (words are separated by single blanks); empty when the line
// begins with a blank or is empty.
std::string firstToken(const std::string& line) {
    size_t end = line.find_first_of(" \n");
    return line.substr(0, end);
}

// The directory part of path ("." when it has none), with the slash.
std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

constexpr int kBadMigrationEntry = 2870;

// A name that fits the file's "NEW OLD\n" lines: not empty, no blank, no line break.
bool fitsMappingLine(const char* name) {
    return name != nullptr && *name != '\0' && strpbrk(name, " \t\r\n") == nullptr;
}

// Appends line to the file unless a line equal to it is there: 0 or 38.
int appendMapping(const char* path, const std::string& line) {
    FILE* file = path != nullptr && *path != '\0' ? fopen(path, "a+") : nullptr;
    if (file == nullptr) {
        API_TRACE(CRBL_ADMINERROR_LEVEL, "configIpMigrateCommand: Could not open mapping file");
        return CRBL_ERROR_FILE_ERROR;
    }
    if (fseek(file, 0, SEEK_SET) != 0) {
        API_TRACE(CRBL_ADMINERROR_LEVEL,
                  "configIpMigrateCommand: Could not locate the starting position of map file");
        fclose(file);
        return CRBL_ERROR_FILE_ERROR;
    }
    // Whole lines, however long: a mapping is never taken for a piece of another.
    char* got = nullptr;
    size_t size = 0;
    bool present = false;
    bool endsWithBreak = true;
    ssize_t n;
    while (!present && (n = getline(&got, &size, file)) > 0) {
        API_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateCommand: get line from file:%s\n", got);
        present = line == got;
        endsWithBreak = got[n - 1] == '\n';
    }
    free(got);
    int status = 0;
    if (!present) {
        // A last line without its line break must not run into the new one.
        std::string text = endsWithBreak ? line : "\n" + line;
        if (fputs(text.c_str(), file) == EOF) status = CRBL_ERROR_FILE_ERROR;
    }
    if (fclose(file) != 0) status = CRBL_ERROR_FILE_ERROR;
    if (status != 0)
        API_TRACE(CRBL_ADMINERROR_LEVEL, "configIpMigrateCommand: Could not open mapping file");
    return status;
}

int migrateSet(Operation* operation, command_info* cmdInfo, const char* path) {
    const cmd_element& filers = cmdInfo->cmd_elements[CMD_ELEMENT_FILER];
    const int count = filers.names != nullptr ? filers.count : 0;
    // The list holds the old entry and then the new one.
    if (count < 2 || !fitsMappingLine(filers.names[0]) || !fitsMappingLine(filers.names[1])) {
        operation->reportError(
            "Operation", "???", CRBL_ERROR_INVALID_ARGUMENTS, CRBL_COMMANDERROR_LEVEL,
            kBadMigrationEntry,
            "A migration entry needs an old and a new name, each one word; the migration file "
            "is left as it was.\n");
        printErrorReports(cmdInfo, operation);
        return CRBL_ERROR_INVALID_ARGUMENTS;
    }
    const std::string line = std::string(filers.names[1]) + " " + filers.names[0] + "\n";
    API_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateCommand: CONFIG_MIGRATE_SET:%d, %d\n", count, 0);
    return appendMapping(path, line);
}

int migrateDelete(Operation* operation, command_info* cmdInfo, const char* path) {
    const cmd_element& filers = cmdInfo->cmd_elements[CMD_ELEMENT_FILER];
    int ret = 0;
    for (int i = 0; filers.names != nullptr && i < filers.count; ++i) {
        const char* name = filers.names[i] != nullptr ? filers.names[i] : "";
        ret = configIpMigrateDelete(name, path);
        operation->printOutput(std::string(ret == 0 ? "Deleted entry for appliance: "
                                                    : "Cannot delete the entry for appliance: ") +
                               name + " \n");
    }
    return ret;
}

}  // namespace

int configIpMigrateDelete(const char* name, const char* path) {
    const std::string wanted = name != nullptr ? name : "";
    OWM_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateDelete Entering:%s\n", wanted.c_str());
    if (path == nullptr || *path == '\0') {
        OWM_TRACE(CRBL_ADMINERROR_LEVEL, "configIpMigrateDelete: Could not create mapping file");
        return CRBL_ERROR_FILE_ERROR;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        OWM_TRACE(CRBL_ADMINERROR_LEVEL, "configIpMigrateDelete: Could not create mapping file");
        return CRBL_ERROR_FILE_ERROR;
    }
    // Whole lines: a long line is one mapping, never several.
    std::vector<std::string> kept;
    int result = CRBL_ERROR_NOT_FOUND;
    std::string line;
    while (std::getline(in, line)) {
        bool ended = !in.eof();
        std::string token = firstToken(line);
        if (token.empty()) {
            OWM_TRACE(CRBL_ADMINERROR_LEVEL,
                      "configIpMigrateDelete: Invalid mapping line format\n");
            return CRBL_ERROR_FILE_ERROR;
        }
        OWM_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateDelete: ipv6token:%s\n", token.c_str());
        if (token == wanted) {
            OWM_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateDelete: match found\n");
            result = 0;
            continue;
        }
        if (ended) line += '\n';
        OWM_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateDelete: updated tmp file:%s\n", line.c_str());
        kept.push_back(line);
    }
    if (in.bad()) {
        OWM_TRACE(CRBL_ADMINERROR_LEVEL, "configIpMigrateDelete: Could not create mapping file");
        return CRBL_ERROR_FILE_ERROR;
    }
    in.close();
    // Nothing removed: the file already holds what it should.
    if (result != 0) return result;

    struct stat original;
    if (stat(path, &original) != 0) {
        OWM_TRACE(CRBL_ADMINERROR_LEVEL,
                  "configIpMigrateDelete: Could not open original file back");
        return CRBL_ERROR_FILE_ERROR;
    }
    std::string temp = directoryOf(path) + ".TSLYtempMapXXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) {
        OWM_TRACE(CRBL_ADMINERROR_LEVEL,
                  "configIpMigrateDelete: Could not create temp mapping file");
        return CRBL_ERROR_FILE_ERROR;
    }
    // The new file keeps the old one's owner and mode.
    bool written = fchmod(fd, original.st_mode & 07777) == 0;
    if (written && fchown(fd, original.st_uid, original.st_gid) != 0 && geteuid() == 0)
        written = false;
    for (const std::string& l : kept) {
        if (!written) break;
        written = write(fd, l.data(), l.size()) == static_cast<ssize_t>(l.size());
    }
    written = fsync(fd) == 0 && written;
    written = close(fd) == 0 && written;
    if (!written || rename(temp.c_str(), path) != 0) {
        OWM_TRACE(CRBL_ADMINERROR_LEVEL,
                  "configIpMigrateDelete: Could not open original file back");
        unlink(temp.c_str());
        return CRBL_ERROR_FILE_ERROR;
    }
    return 0;
}

int configIpMigrateCommand(Job* job, int cmdType, command_info* cmdInfo) {
    std::unique_ptr<Operation> held(new (std::nothrow) Operation(cmdType));
    Operation* operation = held.get();
    if (operation == nullptr) {
        API_TRACE(CRBL_FATALERROR_LEVEL, "configIpMigrateCommand: NO MEMORY for Operation object");
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_API, CRBL_ERROR_NO_MEMORY);
    }
    if (job != nullptr) {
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
    const char* path = config_get_string("migrate-file");
    const char* right = cmdType == CONFIG_MIGRATE_SET      ? "KV.Config.Write"
                        : cmdType == CONFIG_MIGRATE_DELETE ? "KV.Config.Delete"
                                                           : "KV.Config.Read";
    if (cmdInfo == nullptr || (cmdType != CONFIG_MIGRATE_SET && cmdType != CONFIG_MIGRATE_DELETE &&
                               cmdType != CONFIG_MIGRATE_LIST)) {
        ret = CRBL_ERROR_NOT_SUPPORTED;
    } else if ((ret = operation->checkRbacAllFilers(right)) != 0) {
        printErrorReports(cmdInfo, operation);
    } else if (cmdType == CONFIG_MIGRATE_SET) {
        ret = migrateSet(operation, cmdInfo, path);
    } else if (cmdType == CONFIG_MIGRATE_DELETE) {
        ret = migrateDelete(operation, cmdInfo, path);
    } else {
        ret = configIpMigrateList(operation, path);
        API_TRACE(CRBL_VERBOSE_LEVEL, "configIpMigrateCommand: CONFIG_MIGRATE_LIST:%d\n", ret);
    }
    operation->deinit();
    // Reports not printed on the way go with the operation.
    operation->clearErrorReports();
    operation->clearWarningReports();
    return ret;
}
