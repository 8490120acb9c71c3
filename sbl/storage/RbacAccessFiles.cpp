// File-based access rights on the storage system: the access file's path (on the volume that
// "rbac-vol-name" names, the root volume asked of the system) and its reading: the storage
// objects' answers to Rbac (sbl/core/Rbac.h), which Filer.cpp hands over while the program
// starts.
#include <stdlib.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/adapter/RootVolumeName.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/StorageAnswers.h"

#define RBAC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_RBAC, __VA_ARGS__)
#define RBAC_OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// The storage system of name, acquired; null with status set when it cannot be had (the soft
// pointer is then released already).
Filer* acquireFiler(Operation* operation, const std::string& name, SoftPointer*& softPointer,
                    int& status) {
    softPointer = nullptr;
    status = Filer::makeCname(operation, name, softPointer);
    if (status != 0) {
        HeldSoftPointer dropped(softPointer);
        softPointer = nullptr;
        return nullptr;
    }
    Filer* filer =
        softPointer != nullptr ? Filer::acquire(operation, status, *softPointer) : nullptr;
    if (filer == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        HeldSoftPointer dropped(softPointer);
        softPointer = nullptr;
    }
    return filer;
}

// Puts the error reports back to the saved ones: whatever was added since goes.
void restoreReports(Operation* operation, const std::vector<ErrorReport>& saved) {
    operation->clearErrorReports();
    for (const ErrorReport& r : saved)
        operation->addErrorReport(new ErrorReport(r.getObjectName(), r.getClassName(), r.getCode(),
                                                  r.getSeverity(), r.getMessageNumber(),
                                                  r.getMessage()));
}

int getRbacFullFileName(const std::string& filerName, Operation* operation, std::string& path,
                        const std::string& hostName) {
    SoftPointer* made = nullptr;
    int status = 0;
    Filer* acquired = acquireFiler(operation, filerName, made, status);
    HeldSoftPointer softPointer(made);
    Held<Filer> filer(acquired);
    if (!filer) {
        RBAC_TRACE(CRBL_ADMINERROR_LEVEL,
                   "Rbac::getRbacFullFileName: %s initialize filer %s failed %d\n", "Rbac",
                   filerName.c_str(), status);
        return status;
    }
    const char* configured = config_get_string("rbac-vol-name");
    std::string volume = configured != nullptr ? configured : "";
    if (volume == "vol0") {
        FilerQuillon* quillon = filer->getQuillon();
        // The name the storage side's root-volume checks keep too: a command asks it once
        // until it sends a change.
        status = quillon == nullptr ? CRBL_ERROR_NOT_FOUND
                                    : keptRootVolumeName(*quillon, filer->getObjectName(), volume);
        if (status != 0) {
            RBAC_TRACE(CRBL_ADMINERROR_LEVEL,
                       "Rbac::getRbacFullFileName: %s get root name %s failed %d\n", "Rbac",
                       filerName.c_str(), status);
            operation->reportError("-", "Rbac", status, CRBL_FATALERROR_LEVEL, 1718,
                                   "cannot get root volume name for storage system %s: error %d\n",
                                   filerName.c_str(), status);
            return status;
        }
    }
    path = "/vol/" + volume + "/" + Rbac::prbacDir + "/" + Rbac::accessFileName(hostName);
    RBAC_OP_TRACE(CRBL_INFO_LEVEL, "Rbac::getRbacFullFileName: rbac file %s on filer %s\n",
                  path.c_str(), filer->getObjectName());
    return 0;
}

int readAccessFile(const std::string& filerName, Operation* operation,
                   const std::vector<std::string>& files, const std::vector<ErrorReport>& before,
                   char*& text, bool& found) {
    text = nullptr;
    found = false;
    SoftPointer* softPointer = nullptr;
    int status = 0;
    Filer* filer = acquireFiler(operation, filerName, softPointer, status);
    HeldSoftPointer softPointerHeld(softPointer);
    if (filer == nullptr) {
        RBAC_TRACE(CRBL_ADMINERROR_LEVEL, "Rbac::getRbacPerms: %s initialize filer %s failed %d\n",
                   "Rbac", filerName.c_str(), status);
        return status;
    }
    FilerQuillon* quillon = filer->getQuillon();
    for (const std::string& file : files) {
        int32_t length = 0;
        char* contents = nullptr;
        int rc = quillon != nullptr
                     ? quillon->ascii_file_read(file, Rbac::kMaxRead, 0, length, contents)
                     : CRBL_ERROR_NOT_FOUND;
        if (rc == 0) {
            text = contents;
            found = true;
            break;
        }
        free(contents);
        restoreReports(operation, before);
    }
    Filer::release(filer);
    return 0;
}

}  // namespace

RbacAccessFileCalls rbacAccessFileCalls() {
    return {getRbacFullFileName, readAccessFile};
}
