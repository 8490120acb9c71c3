// What the storage commands ask a LUN about clones: the clone type shown for it and the progress
// of its split.
#include <list>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_VIZIZ, CRBL_ERROR_NO_MEMORY);

}  // namespace

int Viziz::splitStatus(CloneSplitStatus& record) {
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<FilerVolume> volume(FilerVolume::acquire(operation, status, *m_filerVolSoftPtr));
    if (!volume || status != 0) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "Viziz::splitStatus() Failed to acquire filer volume %s\n",
                 m_filerVolSoftPtr->getName().c_str());
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    return volume->lunSplitStatus(*self, record);
}

int Viziz::getCloneType(std::string& cloneType, std::string& backing) {
    cloneType = "No        ";
    backing = "   -   ";
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::getCloneType: Starting\n");
    int status = 0;
    if (!m_backingSnapshot.empty()) {
        cloneType = "lun-clone ";
        std::string volPath, rest;
        status = ParseNames::parseLunName(m_backingSnapshot, volPath, rest);
        if (status != 0) {
            VZ_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::getCloneType: parseLunName for lun(%s) failed => %d\n",
                     m_backingSnapshot.c_str(), status);
            return status;
        }
        backing = rest;
    } else {
        Operation* operation = getOwnerOperation();
        Held<FilerVolume> volume(FilerVolume::acquire(operation, status, *m_filerVolSoftPtr));
        if (!volume || status != 0) {
            VZ_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::getCloneType: FilerVolume::acquire(%s) failed => %d\n",
                     m_filerVolSoftPtr->getName().c_str(), status);
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        VZ_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::getCloneType: lun: %s, vol: %s\n",
                 getObjectName(), volume->getObjectName());
        std::string type;
        status = volume->getTwinvolType(type);
        if (status != 0) {
            VZ_TRACE(CRBL_INFO_LEVEL,
                     "StorageOperation::getCloneType: couldn't verify whether filer volume %s is "
                     "a twinvol\n",
                     volume->getObjectName());
        } else {
            VZ_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::getCloneType: vol: %s, twinvol type: %s\n",
                     volume->getObjectName(), type.c_str());
            if (type == "restricted" || type == "unrestricted") {
                bool newer = false;
                status = checkForModifiedOrNewer(false, newer);
                if (status != 0) {
                    VZ_TRACE(CRBL_INFO_LEVEL,
                             "StorageOperation::getCloneType: couldn't verify whether the lun %s "
                             "is created after clone creation\n",
                             getObjectName());
                } else if (newer) {
                    VZ_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "StorageOperation::getCloneType: checkForModifiedOrNewer Lun %s, "
                             "found to be newer lun",
                             getObjectName());
                } else {
                    cloneType = "twinvol   ";
                    backing =
                        volume->getCloneParentVolume() + ":" + volume->getCloneParentSnapshot();
                }
            }
        }
    }
    VZ_TRACE(CRBL_VERBOSE_LEVEL,
             "StorageOperation::showDevices: lun: %s, volume: %s, backing snapshot: %s, clone: %s "
             "ret: %d\n",
             getObjectName(), m_filerVolSoftPtr->getName().c_str(), backing.c_str(),
             cloneType.c_str(), status);
    return status;
}
