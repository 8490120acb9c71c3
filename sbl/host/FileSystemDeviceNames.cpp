/*
 * Finds the OS assistant and the shared flag for the file system operations and rewrites an NFS
 * device name for clustered filers. The rewrite goes from the filer part of the name to the filer
 * object, and turns to the file system's own directory only if that filer is clustered. The filer
 * is given back before the directory is acquired.
 */
#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSystemDeviceNames.h"

#include <list>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSystem.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"

#define FSYS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESYSTEM, __VA_ARGS__)

namespace fsdevice {

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    if (osAssistants.size() != 1) return nullptr;
    OsAssistant* osAssistant = osAssistants.front();
    CRBL_ASSERT(NULL != osAssistant);
    return osAssistant;
}

bool isShared(Operation* operation) {
    return operation != nullptr && operation->getDeviceType() == 1;
}

int nfsClusterDeviceName(FileSystem* fileSystem, Operation* operation, std::string& devName,
                         const char* caller) {
    // "filer1:/vol/a" gives "filer1"; a name without a colon is taken whole.
    const std::string filerName = devName.substr(0, devName.find(':'));
    SoftPointer* filerSoftPtr = nullptr;
    int ret = Filer::makeCname(operation, filerName, filerSoftPtr);
    // Takes the pointer over before ret is checked, so the early return does not lose it.
    HeldSoftPointer filerSoftPtrHeld(filerSoftPtr);
    if (ret != 0) return ret;
    int status = 0;
    Held<Filer> filer(Filer::acquire(operation, status, *filerSoftPtr));
    filerSoftPtrHeld.reset();
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    const bool clustered = filer->getQuillonClassName() == "FilerQuillonHolmrack";
    filer.reset();
    if (!clustered) return 0;
    // A file system without a filer directory yields null here and ends in the error path below,
    // with CRBL_ERROR_NOT_FOUND if status is 0.
    Held<FilerDirectory> dir(
        fileSystem->m_filerDirSoftPtr == nullptr
            ? nullptr
            : FilerDirectory::acquire(operation, status, *fileSystem->m_filerDirSoftPtr));
    if (!dir) {
        FSYS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSystem::%s: failed to acquire filerdirectory %s\n",
                   caller, devName.c_str());
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    devName = filerName + ":" + dir->getJunctionPathName();
    dir.reset();
    FSYS_TRACE(CRBL_VERBOSE_LEVEL, "FileSystem::%s: clustered Cadmos NFS device name %s\n", caller,
               devName.c_str());
    return 0;
}

}  // namespace fsdevice
