// The IP-migration commands: set (14) appends a mapping "NEW OLD\n" to the file named by
// "migrate-file" unless it is there already, delete (15) removes the mappings of names, list
// (16) prints the file. Each needs its access right on the storage systems first.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/sblconfig.h"
#include "sbl/core/command_info.h"
#include "sbl/owm/OwmUtils.h"

#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

namespace {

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

int configIpMigrateCommand(Job* job, int cmdType, command_info* cmdInfo) {
    Operation* operation = new (std::nothrow) Operation(cmdType);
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
        delete operation;
        return ret;
    }
    if (!operation->isNonRootAllowed()) {
        printErrorReports(cmdInfo, operation);
        delete operation;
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
    delete operation;
    return ret;
}
