// The LUN's side of the host storage stack: the file spec on its host device. The host device
// objects stand above the storage objects, so this method of the LUN lives beside them.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/storage/Viziz.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

// The file spec on the LUN's host device: the multipath device's parent (the device's own
// soft pointer), null when the LUN has no device on the host or nothing lies on it.
SoftPointer* Viziz::getFileSpecSoftPtr() {
    if (m_metaDeviceSoftPtr == nullptr) return nullptr;
    int status = 0;
    MetaDevice* device = MetaDevice::acquire(getOwnerOperation(), status, *m_metaDeviceSoftPtr);
    if (device == nullptr) return nullptr;
    SoftPointer* fileSpec = const_cast<SoftPointer*>(device->getParentFileSpecSoftPtr());
    MetaDevice::release(device);
    if (fileSpec == nullptr)
        VZ_TRACE(CRBL_VERBOSE_LEVEL, "Viziz::getFileSpecSoftPtr: %s: no file spec (%s)\n",
                 getObjectName(), m_auxText.c_str());
    return fileSpec;
}
