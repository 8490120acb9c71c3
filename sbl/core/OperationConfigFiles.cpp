// The host's igroup and portset files: one "<storage system>\t<name>\n" line per storage
// system, naming the igroup or portset that system's LUNs use. Readers and the writer hold the
// file's host-wide lock while the file is open.
#include <stdio.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Names hold at most 2047 characters; the pairs are whitespace-separated words.
int readConfiguredName(Operation* operation, const char* key, int lockType, const char* caller,
                       const char* word, const std::string& filerName, std::string& name) {
    OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: Entered", caller);
    const bool locked = g_enableParallelOps == 1;
    if (locked) {
        int status = operation->acquireLock(lockType);
        if (status != 0) return status;
    }
    const char* path = config_get_string(key);
    FILE* file = path != nullptr ? fopen(path, "r") : nullptr;
    if (file == nullptr) {
        OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: %s config file not preset", caller, word);
    } else {
        char system[2048];
        char value[2048];
        while (fscanf(file, "%2047s\t%2047s", system, value) == 2) {
            if (filerName == system) {
                OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: Found %s %s for filer %s", caller, word, value,
                         system);
                name = value;
                break;
            }
        }
        fclose(file);
    }
    int status = 0;
    if (locked) status = operation->releaseLock(lockType);
    OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: ret: %d", caller, status);
    return status;
}

}  // namespace

int Operation::getConfiguredIgroup(const std::string& filerName, std::string& igroupName) {
    return readConfiguredName(this, "igroup-file", igroupFileLock, "getConfiguredIgroup", "igroup",
                              filerName, igroupName);
}

int Operation::getConfiguredPortset(const std::string& filerName, std::string& portsetName) {
    return readConfiguredName(this, "portset-file", portsetFileLock, "getConfiguredPortset",
                              "portset", filerName, portsetName);
}
