// The LUN's side of the host storage stack: the host entity on its host device, and the answers
// of the host devices and the host-entity operations that a LUN asks.
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Viziz.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

namespace {

VizizHostDeviceCalls s_hostDevices{};
VizizIgroupCategories s_igroupCategories = nullptr;

}  // namespace

bool set_viziz_host_device_calls(const VizizHostDeviceCalls& calls) {
    s_hostDevices = calls;
    return true;
}

bool set_viziz_igroup_categories(VizizIgroupCategories categories) {
    s_igroupCategories = categories;
    return true;
}

const VizizHostDeviceCalls& viziz_host_device_calls() {
    return s_hostDevices;
}

VizizIgroupCategories viziz_igroup_categories() {
    return s_igroupCategories;
}

// The host entity on the LUN's host device: the multipath device's parent (the device's own
// soft pointer), null when the LUN has no device on the host or nothing lies on it.
SoftPointer* Viziz::getFileSpecSoftPtr() {
    if (m_metaDeviceSoftPtr == nullptr || s_hostDevices.fileSpec == nullptr) return nullptr;
    SoftPointer* fileSpec = nullptr;
    if (s_hostDevices.fileSpec(getOwnerOperation(), *m_metaDeviceSoftPtr, fileSpec) != 0)
        return nullptr;
    if (fileSpec == nullptr)
        VZ_TRACE(CRBL_VERBOSE_LEVEL, "Viziz::getFileSpecSoftPtr: %s: no file spec (%s)\n",
                 getObjectName(), m_auxText.c_str());
    return fileSpec;
}
