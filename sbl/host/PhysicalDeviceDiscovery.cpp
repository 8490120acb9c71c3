// PhysicalDevice: discovery of the MetaDevices behind a list of host disk paths. Paths not
// probed yet are translated in one pass (in parallel when configured); the single queries'
// reports are dropped, since discovery reports failed paths through its failed list.
#include <new>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"

#define PD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_PHYS_DEV, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_PHYS_DEV, CRBL_ERROR_NO_MEMORY);
constexpr int kFailedNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, 6, CRBL_ERROR_NO_MEMORY);

int noMemory(Operation* operation, int code) {
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return code;
}

// Appends a copy of sp unless the list names its object already; 0 or the no-memory code.
int appendOnce(Operation* operation, std::list<SoftPointer*>& list, const SoftPointer& sp,
               int code) {
    if (SoftPointer::find(list, &sp)) return 0;
    SoftPointer* copy = new (std::nothrow) SoftPointer(sp);
    if (copy == nullptr) return noMemory(operation, code);
    list.push_back(copy);
    return 0;
}

}  // namespace

int PhysicalDevice::discoverMetaDevices(Operation* operation, const std::list<SoftPointer*>& paths,
                                        std::list<SoftPointer*>& metaDevices,
                                        std::list<SoftPointer*>& failed,
                                        const DeviceFilter& wanted) {
    CRBL_ASSERT(metaDevices.empty() && failed.empty());
    // First walk: what earlier probes of this command already know.
    std::list<PhysicalDevice*> toTranslate;
    for (const SoftPointer* sp : paths) {
        int status = 0;
        Held<PhysicalDevice> path(acquire(operation, status, *sp));
        if (!path) return status;
        if (!path->isProbed()) {
            // The operation owns the object: it stays registered after the release.
            toTranslate.push_back(path.get());
        } else if (path->isTranslated()) {
            SoftPointer* md = nullptr;
            status = path->getMetaDeviceSoftPtr(md);
            if (status != 0 || md == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            if (wanted && !wanted(*md)) continue;
            status = appendOnce(operation, metaDevices, *md, kNoMemory);
            if (status != 0) return status;
        } else {
            status = appendOnce(operation, failed, *sp, kNoMemory);
            if (status != 0) return status;
        }
    }

    if (!toTranslate.empty()) {
        ErrorReportList saved;
        operation->saveErrorReportList(saved);
        int status = translateDevices(toTranslate, operation);
        PD_TRACE(CRBL_DEBUG_LEVEL, "PhysicalDevice::discoverMetaDevices: %d probed: %d\n",
                 static_cast<int>(toTranslate.size()), status);
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
    }

    // Second walk: group the translated paths by their device.
    for (const SoftPointer* sp : paths) {
        int status = 0;
        Held<PhysicalDevice> path(acquire(operation, status, *sp));
        if (!path) return status;
        if (path->getLastError() != 0) {
            status = appendOnce(operation, failed, *sp, kFailedNoMemory);
            ErrorReportList reports = operation->getErrorReports();
            ErrorReport* left =
                ErrorReport::find(reports, path->getClassName(), path->getObjectName());
            if (left != nullptr) operation->removeErrorReport(left);
            if (status != 0) return status;
            continue;
        }
        SoftPointer* mdSp = nullptr;
        status = path->getMetaDeviceSoftPtr(mdSp);
        if (status != 0 || mdSp == nullptr) {
            // A path translated only now may have failed after all.
            if (path->getLastError() != 0) {
                status = appendOnce(operation, failed, *sp, kFailedNoMemory);
                ErrorReportList reports = operation->getErrorReports();
                ErrorReport* left =
                    ErrorReport::find(reports, path->getClassName(), path->getObjectName());
                if (left != nullptr) operation->removeErrorReport(left);
                if (status != 0) return status;
                continue;
            }
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        const SoftPointer mdName(*mdSp);
        // The path goes back before its device is acquired.
        path.reset();
        // A device left alone stays named by its path: a later discovery that wants it sets
        // it up then.
        if (wanted && !wanted(mdName)) continue;
        Held<MetaDevice> device(MetaDevice::acquire(operation, status, mdName));
        if (!device) return status;
        std::string cookie;
        if (device->getMpluCookie(cookie) == 0) continue;
        if (!SoftPointer::find(metaDevices, &mdName)) {
            device->clearPhysicalDeviceSoftPtrs();
            SoftPointer* copy = new (std::nothrow) SoftPointer(mdName);
            if (copy == nullptr) return noMemory(operation, kNoMemory);
            metaDevices.push_back(copy);
        }
        HeldSoftPointer pathSp(new (std::nothrow) SoftPointer(*sp));
        if (!pathSp) return noMemory(operation, kNoMemory);
        if (device->addPhysicalDevice(pathSp.get()) == 0) pathSp.take();  // the device's now
    }

    // Third walk: the new devices' cookies.
    std::list<SoftPointer*> noCookie;
    for (SoftPointer* sp : metaDevices) {
        int status = 0;
        Held<MetaDevice> device(MetaDevice::acquire(operation, status, *sp));
        if (!device) return status;
        std::string cookie;
        if (device->getMpluCookie(cookie) != 0 && device->makeMpluCookie() != 0)
            noCookie.push_back(sp);
    }
    for (SoftPointer* sp : noCookie) {
        int status = 0;
        {
            Held<MetaDevice> device(MetaDevice::acquire(operation, status, *sp));
            if (!device) return status;
            std::list<SoftPointer*> devicePaths;
            device->getPhysicalDeviceSoftPtrs(devicePaths);
            for (const SoftPointer* p : devicePaths) {
                status = appendOnce(operation, failed, *p, kNoMemory);
                if (status != 0) return status;
            }
        }
        HeldSoftPointer removed(SoftPointer::removeEntry(metaDevices, sp));
    }
    return 0;
}
