// The storage-system version of the config list command's "-version" column (handed over
// to sbl/core/ConfigListVersions.h by Filer.cpp): asked through the storage-system object.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ConfigListVersions.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/StorageAnswers.h"

// Answers a storage system's version by name: it makes the soft pointer, acquires the object
// through it, asks the version and releases the object again.
#define API_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_API, __VA_ARGS__)

int storageSystemVersion(Operation* operation, const char* name, std::string& version) {
    SoftPointer* softPointer = nullptr;
    int status = Filer::makeCname(operation, name, softPointer);
    // Held before the status is looked at, so the early return lets go of the soft pointer too.
    HeldSoftPointer softPointerHeld(softPointer);
    if (status != 0) {
        API_TRACE(CRBL_VERBOSE_LEVEL, "sblapi::configList:makeCname failed Exit ret:%d", status);
        return status;
    }
    Filer* filer = Filer::acquire(operation, status, *softPointer);
    softPointerHeld.reset();
    if (filer == nullptr) {
        API_TRACE(CRBL_VERBOSE_LEVEL, "sblapi::configList: storage system %s not acquired ret:%d",
                  name, status);
        // A null object with status 0 still answers an error, so the caller does not take an
        // unfilled version for a result.
        return status != 0 ? status : CRBL_ERROR_UNKNOWN;
    }
    status = filer->system_get_version(version);
    Filer::release(filer);
    return status;
}
