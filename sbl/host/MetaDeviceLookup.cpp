// MetaDevice: the reverse lookup from LUN devices to their host disk paths. Every device path
// of the host is discovered, and the paths of the requested devices are handed out.
//
// Asked for all of the host's paths, the lookup probes and names every one of them, but sets
// up only the devices of the LUNs the command works on: the requested ones and those whose
// device or LUN object the command holds already. Setting a device up makes its LUN and
// volume objects, whose first acquire asks the storage system about the LUN and lists the
// volume; done for every LUN the host sees, a command's storage calls would grow with the
// host instead of with what it names.
#include <new>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"

namespace {

constexpr int kNotResponding =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SCSIDEV, CRBL_ERROR_DEVICE_NOT_FOUND);

int allDeviceNames(Operation* operation, bool useMultipath, StringList& names, std::string& error) {
    if (useMultipath) {
        MpAssistant* mp = nullptr;
        int status = operation->getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        if (status != 0) return status;
        if (mp == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        return mp->getAllDevices(names, error);
    }
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    if (assistants.empty()) return CRBL_ERROR_INTERNAL_ERROR;
    return assistants.front()->getAllDiscoveredDevices(names, error);
}

// A device the command works on: requested, or its device or LUN object registered already
// (both are named by the LUN's long name).
bool worksOn(const std::list<SoftPointer*>& devices, const SoftPointer& device) {
    if (SoftPointer::find(devices, &device)) return true;
    const std::string& name = device.getName();
    return SblDataBank::find(name.c_str(), "MetaDevice") != nullptr ||
           SblDataBank::find(name.c_str(), "Viziz") != nullptr;
}

}  // namespace

int MetaDevice::getPhysDevSoftPtrList(Operation* operation, const std::list<SoftPointer*>& devices,
                                      bool useMultipath, const std::list<std::string>& names,
                                      std::list<SoftPointer*>& out) {
    StringList all(names.begin(), names.end());
    const bool wholeHost = all.empty();
    if (wholeHost) {
        std::string error;
        int status = allDeviceNames(operation, useMultipath, all, error);
        if (status != 0) {
            operation->reportError("???", "MetaDevice", status, CRBL_COMMANDERROR_LEVEL, 1266,
                                   "Could not get the list of all devices: %s\n", error.c_str());
            return status;
        }
    }
    if (all.empty()) {
        operation->reportError("???", "MetaDevice", CRBL_ERROR_DEVICE_NOT_FOUND,
                               CRBL_COMMANDERROR_LEVEL, 1267, "Could not find SCSI devices\n");
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    std::list<SoftPointer*> paths;
    int status = PhysicalDevice::makeCnameList(operation, all, paths);
    if (status != 0) return status;
    std::list<SoftPointer*> found, failed;
    PhysicalDevice::DeviceFilter wanted;
    if (wholeHost)
        wanted = [&devices](const SoftPointer& device) { return worksOn(devices, device); };
    status = PhysicalDevice::discoverMetaDevices(operation, paths, found, failed, wanted);
    SoftPointer::clearList(paths);
    SoftPointer::clearList(found);
    SoftPointer::clearList(failed);
    if (status != 0) return status;

    int walkStatus = 0;
    std::list<std::string> notFound;
    for (const SoftPointer* sp : devices) {
        Held<MetaDevice> device(acquire(operation, status, *sp));
        if (!device) {
            walkStatus = status;
            break;
        }
        std::string cookie;
        if (device->getMpluCookie(cookie) == 0) {
            std::list<SoftPointer*> own;
            device->getPhysicalDeviceSoftPtrs(own);
            if (own.empty()) {
                notFound.push_back(sp->getName());
                continue;
            }
            for (const SoftPointer* p : own) {
                SoftPointer* copy = new (std::nothrow) SoftPointer(*p);
                if (copy == nullptr) {
                    SoftPointer::clearList(out);
                    return CRBL_LAYERED_CODE(CRBL_SBL, SBL_METADEV, CRBL_ERROR_NO_MEMORY);
                }
                out.push_back(copy);
            }
        } else {
            device->m_devicePresent = false;
            operation->reportError(
                "???", "MetaDevice", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1476,
                "Unable to discover the device associated with %s.  If multipathing in use, "
                "there may be a possible multipathing configuration error.\nPlease verify the "
                "configuration and then retry.\n",
                device->getLunLongName().c_str());
            walkStatus = CRBL_ERROR_NOT_FOUND;
        }
    }
    if (walkStatus != 0) {
        SoftPointer::clearList(out);
        return walkStatus;
    }
    if (!notFound.empty()) {
        std::string listed;
        for (const std::string& n : notFound) listed += n + ", ";
        operation->reportError("???", "MetaDevice", kNotResponding, CRBL_COMMANDERROR_LEVEL, 1268,
                               "Unable to discover %d LUNs. LUNs not responding: \n%s\nPlease "
                               "check the LUN status on the storage system and bring the LUN "
                               "online if necessary",
                               static_cast<int>(notFound.size()), listed.c_str());
        SoftPointer::clearList(out);
        return kNotResponding;
    }
    return 0;
}

int MetaDevice::getPhysicalDeviceSoftPtrList(Operation* operation,
                                             const std::list<SoftPointer*>& devices,
                                             std::list<SoftPointer*>& out) {
    return getPhysDevSoftPtrList(operation, devices, true, {}, out);
}
