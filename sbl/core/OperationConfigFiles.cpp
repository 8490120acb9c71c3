// The host's igroup and portset files: one "<storage system>\t<name>\n" line per storage
// system, naming the igroup or portset that system's LUNs use. The lookups read them through
// NameTableFile, the one reader of that format, holding the file's host-wide lock while they
// read.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/NameTableFile.h"
#include "sbl/core/Operation.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

int readConfiguredName(Operation* operation, const char* key, int lockType, const char* caller,
                       const char* word, const std::string& filerName, std::string& name) {
    OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: Entered", caller);
    const bool locked = g_enableParallelOps == 1;
    if (locked) {
        int status = operation->acquireLock(lockType);
        if (status != 0) return status;
    }
    const char* path = config_get_string(key);
    NameTableFile::Map map;
    if (NameTableFile::read(path != nullptr ? path : "", map) != 0) {
        OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: %s config file not preset", caller, word);
    } else {
        const auto found = map.find(filerName);
        if (found != map.end()) {
            OP_TRACE(CRBL_VERBOSE_LEVEL, "%s: Found %s %s for filer %s", caller, word,
                     found->second.c_str(), filerName.c_str());
            name = found->second;
        }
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
