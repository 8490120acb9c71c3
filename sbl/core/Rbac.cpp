// File-based access rights: the levels, the texts and what this host may do. The access file's
// path and its reading reach the storage system through its object, which stands above this
// folder: they ask its table (RbacAccessFileCalls, filled by sbl/storage).
#include "sbl/core/Rbac.h"

#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationAnswers.h"
#include "sbl/core/sblglobals.h"

#define RBAC_OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

std::string Rbac::accessFileName(const std::string& hostName) {
    return std::string("kv") + hostName + ".prbac";
}

const char* const Rbac::permKeyWords[Rbac::LEVEL_COUNT] = {
    "NONE",        "SNAP CREATE", "SNAP USE",  "SNAP ALL", "STORAGE CREATE DELETE",
    "STORAGE USE", "STORAGE ALL", "ALL ACCESS"};

namespace {

const char* const kAllAccess = "ALL ACCESS";

// The commands each level allows, in the order the report lists them.
const std::vector<const char*> kSnapAllCommands = {"snap create", "snap restore", "snap delete",
                                                   "snap rename"};
const std::vector<const char*> kStorageAllCommands = {
    "storage create",     "storage resize",       "snap connect",
    "storage connect",    "storage delete",       "snap disconnect",
    "storage disconnect", "clone split estimate", "clone split start"};

std::vector<const char*> commandsOfLevel(int level) {
    switch (level) {
        case Rbac::SNAP_CREATE:
            return {"snap create"};
        case Rbac::SNAP_USE:
            return {"snap delete", "snap rename"};
        case Rbac::SNAP_ALL:
            return kSnapAllCommands;
        case Rbac::STORAGE_CREATE_DELETE:
            return {"storage create", "storage resize", "snap connect", "storage delete",
                    "snap disconnect"};
        case Rbac::STORAGE_USE:
            return {"storage connect", "storage disconnect", "clone split estimate",
                    "clone split start"};
        case Rbac::STORAGE_ALL:
            return kStorageAllCommands;
        case Rbac::ALL_ACCESS: {
            std::vector<const char*> all = kSnapAllCommands;
            all.insert(all.end(), kStorageAllCommands.begin(), kStorageAllCommands.end());
            return all;
        }
        default:
            return {};
    }
}

// Whether text begins with keyword, ignoring case.
bool beginsWith(const char* text, const char* keyword) {
    return text != nullptr && strncasecmp(text, keyword, strlen(keyword)) == 0;
}

const char* localHostName() {
    return g_localHostName != nullptr ? g_localHostName : "";
}

// The operation's error reports as they stand, as copies. Connecting to a storage system may
// replace reports by copies of themselves, so the earlier reports are told by their contents.
std::vector<ErrorReport> copyOfReports(Operation* operation) {
    std::vector<ErrorReport> copies;
    for (const ErrorReport* r : operation->getErrorReports())
        copies.emplace_back(r->getObjectName(), r->getClassName(), r->getCode(), r->getSeverity(),
                            r->getMessageNumber(), r->getMessage());
    return copies;
}

RbacAccessFileCalls s_accessFiles{};

}  // namespace

bool set_rbac_access_file_calls(const RbacAccessFileCalls& calls) {
    s_accessFiles = calls;
    return true;
}

int Rbac::getRbacFullFileName(const std::string& filerName, Operation* operation, std::string& path,
                              const std::string& hostName) {
    if (s_accessFiles.fullFileName == nullptr) return CRBL_ERROR_UNKNOWN;
    return s_accessFiles.fullFileName(filerName, operation, path, hostName);
}

int Rbac::readAccessFile(const std::string& filerName, Operation* operation,
                         const std::vector<std::string>& files,
                         const std::vector<ErrorReport>& before, char*& text, bool& found) {
    text = nullptr;
    found = false;
    if (s_accessFiles.readFile == nullptr) return CRBL_ERROR_UNKNOWN;
    return s_accessFiles.readFile(filerName, operation, files, before, text, found);
}

int Rbac::getRbacPerms(const std::string& filerName, Operation* operation, char*& text) {
    text = nullptr;
    // What this command read of the system's access file before holds for the rest of it.
    std::string kept;
    if (operation != nullptr &&
        OperationAnswers::find(operation, "access file of " + filerName, kept)) {
        text = strdup(kept.c_str());
        if (text != nullptr) return 0;
        RBAC_OP_TRACE(CRBL_FATALERROR_LEVEL, "Rbac::getRbacPerms: NO MEMORY\n");
        operation->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    // Reports of this call's failed reads go again; those the operation had stay in place.
    const std::vector<ErrorReport> before = copyOfReports(operation);
    std::string path;
    int status = getRbacFullFileName(filerName, operation, path, localHostName());
    if (status != 0) return status;
    // The generic file lies beside the host's own: the root volume is not asked again.
    const std::string generic = path.substr(0, path.rfind('/') + 1) + accessFileName("generic");
    bool found = false;
    status = readAccessFile(filerName, operation, {path, generic}, before, text, found);
    if (status != 0) return status;
    if (!found) {
        text = strdup(g_allAccessNoRbac ? kAllAccess : noPermFile);
        if (text == nullptr) {
            RBAC_OP_TRACE(CRBL_FATALERROR_LEVEL, "Rbac::getRbacPerms: NO MEMORY\n");
            operation->addErrorReport(ErrorReport::createNoMemory());
            return CRBL_ERROR_NO_MEMORY;
        }
    }
    if (text != nullptr) OperationAnswers::keep(operation, "access file of " + filerName, text);
    return 0;
}

int Rbac::levelOfText(const char* text) {
    for (int level = 0; level < LEVEL_COUNT; ++level)
        if (beginsWith(text, permKeyWords[level])) return level;
    return -1;
}

bool Rbac::grants(const char* text, int required) {
    if (text == nullptr || required < 0 || required >= LEVEL_COUNT) return false;
    if (beginsWith(text, permKeyWords[required])) return true;
    if (required >= SNAP_CREATE && required <= SNAP_ALL)
        return beginsWith(text, permKeyWords[SNAP_ALL]) || beginsWith(text, kAllAccess);
    if (required >= STORAGE_CREATE_DELETE && required <= STORAGE_ALL)
        return beginsWith(text, permKeyWords[STORAGE_ALL]) || beginsWith(text, kAllAccess);
    return false;
}

int Rbac::verifyRbacPerms(int required, const std::string& filerName, Operation* operation,
                          bool& granted) {
    granted = false;
    char* text = nullptr;
    int status = getRbacPerms(filerName, operation, text);
    if (status != 0) return status;
    if (text != nullptr) {
        const char* keyword = required >= 0 && required < LEVEL_COUNT ? permKeyWords[required] : "";
        RBAC_OP_TRACE(CRBL_VERBOSE_LEVEL, "Rbac::verifyRbacPerms: %s %s, required: %s\n",
                      filerName.c_str(), text, keyword);
        granted = grants(text, required);
    }
    free(text);
    return 0;
}

std::string Rbac::permissionReport(const char* text, const std::string& filerName,
                                   const std::string& fileList) {
    const std::string noPermissions = " no permissions to filer, " + filerName + ".\n";
    const std::string badFormat = "The access permission file, " + fileList + ", on filer, " +
                                  filerName + ", is not in the correct format.\nGranting" +
                                  noPermissions;
    if (text == nullptr) return badFormat;
    if (strcasecmp(text, noPermFile) == 0)
        return "Unable to read the access permission file, " + fileList + ", on filer, " +
               filerName + ".  Verify that the file is present.\nGranting" + noPermissions;
    if (beginsWith(text, permKeyWords[NONE]))
        return "This host has no access permission to filer, " + filerName + ".\n";
    int level = levelOfText(text);
    if (level < 0) return badFormat;
    std::string report = "This host has the following access permission to filer, " + filerName +
                         ":\n\t" + permKeyWords[level] + "\n\tCommands allowed:\n";
    for (const char* command : commandsOfLevel(level))
        report += std::string("\t\t") + command + "\n";
    return report;
}

int Rbac::showAccessPermissions(const std::string& filerName, Operation* operation) {
    char* text = nullptr;
    int status = getRbacPerms(filerName, operation, text);
    if (status != 0) return status;
    std::string hostFile;
    int result = getRbacFullFileName(filerName, operation, hostFile, localHostName());
    if (result != 0) hostFile = accessFileName(localHostName());
    const std::string fileList = hostFile + " or " + accessFileName("generic");
    operation->printOutput(permissionReport(text, filerName, fileList));
    free(text);
    return result;
}
