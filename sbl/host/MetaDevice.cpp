#include "sbl/host/MetaDevice.h"

#include <cstdlib>
#include <new>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Viziz.h"

#define MD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_METADEV, __VA_ARGS__)

namespace {

const char* const kClassName = "MetaDevice";
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_METADEV, CRBL_ERROR_NO_MEMORY);

int noMemory(Operation* operation, const char* where) {
    MD_TRACE(CRBL_ADMINERROR_LEVEL, "MetaDevice::%s: NO MEMORY..\n", where);
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

// The long name of a storage system and a path, or empty when it cannot be made.
std::string longName(const std::string& filer, const std::string& path) {
    char* made = ParseNames::makeLongName(filer.c_str(), path.c_str());
    if (made == nullptr) return "";
    std::string name = made;
    free(made);
    return name;
}

// What a LUN asks of its host device (sbl/storage/Viziz.h).
int fileSpecOfDevice(Operation* operation, const SoftPointer& device, SoftPointer*& fileSpec) {
    fileSpec = nullptr;
    int status = 0;
    MetaDevice* md = MetaDevice::acquire(operation, status, device);
    if (md == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    fileSpec = const_cast<SoftPointer*>(md->getParentFileSpecSoftPtr());
    MetaDevice::release(md);
    return 0;
}

int pathNamesOfDevice(Operation* operation, const SoftPointer& device, std::string& names) {
    names.clear();
    int status = 0;
    MetaDevice* md = MetaDevice::acquire(operation, status, device);
    if (md == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    std::list<SoftPointer*> paths;
    md->getPhysicalDeviceSoftPtrs(paths);
    for (const SoftPointer* path : paths) {
        if (!names.empty()) names += ", ";
        names += path->getName();
    }
    MetaDevice::release(md);
    return 0;
}

const bool g_vizizHostDevicesSet =
    set_viziz_host_device_calls({fileSpecOfDevice, pathNamesOfDevice});

}  // namespace

MetaDevice::MetaDevice(const char* objName, const char* context)
    : SblCommon(objName, kClassName), m_context(context ? context : "") {}

MetaDevice::~MetaDevice() = default;

std::string MetaDevice::dump() {
    return std::string("MetaDevice: ") + getObjectName() + "\n" +
           "\t\t\tPhysicalDevices: " + PhysicalDevice::softPtrListToString(m_physDeviceSps);
}

std::string MetaDevice::getContext() {
    return m_context;
}

int MetaDevice::init() {
    SblCommon::init();
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(operation != NULL);
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) return noMemory(operation, "init");
    m_vizizSoftPtr.reset();
    SoftPointer* lunSp = nullptr;
    int status = Viziz::makeSoftPointer(operation, *self, lunSp);
    m_vizizSoftPtr.reset(lunSp);
    if (status == 0) {
        Held<Viziz> lun(Viziz::acquire(operation, status, *m_vizizSoftPtr));
        if (lun) {
            lun->linkMetaDevice(*self);
            lun.reset();
        }
    }
    self.reset();
    if (status == 0) setExists(true);
    m_devicePresent = true;
    return status;
}

int MetaDevice::deinit() {
    SblCommon::deinit();
    m_vizizSoftPtr.reset();
    m_parentFileSpecSoftPtr.reset();
    return 0;
}

int MetaDevice::collectInfo() {
    return 0;
}

// ---- class-wide ----------------------------------------------------------------------------

MetaDevice* MetaDevice::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string name = softPointer.getName();
    SblCommon* obj =
        SblCommon::acquireNamed(kClassName, name, operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) MetaDevice(name.c_str(), softPointer.getContext().c_str());
        });
    if (obj == nullptr) return nullptr;
    MetaDevice* found = dynamic_cast<MetaDevice*>(obj);
    CRBL_ASSERT(found != NULL);
    return found;
}

int MetaDevice::release(MetaDevice* device) {
    if (device == nullptr) return 0;
    return device->deinitialize();
}

int MetaDevice::makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                          const std::string& lunPath, SoftPointer*& softPointer) {
    softPointer = nullptr;
    const std::string name = longName(filerSoftPtr.getName(), lunPath);
    if (name.empty()) return noMemory(operation, "makeCname");
    softPointer = new (std::nothrow) SoftPointer(kClassName, name, filerSoftPtr.getContext());
    return softPointer == nullptr ? noMemory(operation, "makeCname") : 0;
}

int MetaDevice::makeMetaDeviceSoftPtr(Operation* operation, const SoftPointer& from,
                                      SoftPointer*& softPointer) {
    softPointer = new (std::nothrow) SoftPointer(kClassName, from.getName(), from.getContext());
    return softPointer == nullptr ? noMemory(operation, "makeMetaDeviceSoftPtr") : 0;
}

int MetaDevice::makeMetaDeviceSoftPtrList(Operation* operation, const std::list<SoftPointer*>& list,
                                          std::list<SoftPointer*>& out) {
    for (const SoftPointer* sp : list) {
        SoftPointer* made = nullptr;
        int status = makeMetaDeviceSoftPtr(operation, *sp, made);
        if (status != 0) {
            SoftPointer::clearList(out);
            return status;
        }
        out.push_back(made);
    }
    return 0;
}

int MetaDevice::getVizizSoftPtrList(Operation* operation, const std::list<SoftPointer*>& list,
                                    std::list<SoftPointer*>& out) {
    for (const SoftPointer* sp : list) {
        int status = 0;
        MetaDevice* device = acquire(operation, status, *sp);
        if (device == nullptr) {
            out.clear();  // the entries are the devices' own
            return status;
        }
        CRBL_ASSERT(device->m_vizizSoftPtr != nullptr);
        SoftPointer* lun = device->m_vizizSoftPtr.get();
        release(device);
        out.push_back(lun);
    }
    return 0;
}

std::string MetaDevice::softPtrListToString(const std::list<SoftPointer*>& list) {
    std::string text;
    int n = 0;
    for (const SoftPointer* sp : list) {
        CRBL_ASSERT(sp != NULL);
        text += "\n\t\t md: " + std::to_string(++n) + "\t" + (sp ? sp->getName() : "");
    }
    return text;
}

// ---- the cookie and the paths --------------------------------------------------------------

int MetaDevice::getMpluCookie(std::string& cookie) {
    if (m_mpluCookie.empty()) return CRBL_ERROR_NOT_FOUND;
    cookie = m_mpluCookie;
    return 0;
}

int MetaDevice::makeMpluCookie() {
    CRBL_ASSERT(!m_physDeviceSps.empty());
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(operation != NULL);
    StringList preferred, others;
    for (const SoftPointer* sp : m_physDeviceSps) {
        int status = 0;
        Held<PhysicalDevice> path(PhysicalDevice::acquire(operation, status, *sp));
        if (!path) return status;
        (path->isTranslated() && path->getScsiFlag() ? preferred : others)
            .push_back(path->getObjectName());
    }
    StringList names = preferred;
    names.insert(names.end(), others.begin(), others.end());
    MpAssistant* mp = nullptr;
    StorageInterface& stack = StorageInterface::Instance();
    int status = operation->getMpAssistant(stack.GetVMType(), mp);
    if (status != 0) return status;
    if (mp == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    std::string error;
    status = mp->makeMpluCookie(names, m_mpluCookie, error);
    if (status != 0) {
        m_mpluCookie.clear();
        std::string listed;
        for (const std::string& n : names) listed += n + ",";
        MD_TRACE(CRBL_ADMINERROR_LEVEL,
                 "MetaDevice::makeMpluCookie: FAILED %s (%d dev: %s) => %d: %s\n",
                 getLunLongName().c_str(), static_cast<int>(names.size()), listed.c_str(), status,
                 error.c_str());
        return status;
    }
    return 0;
}

int MetaDevice::getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) {
    list.insert(list.end(), m_physDeviceSps.begin(), m_physDeviceSps.end());
    return 0;
}

int MetaDevice::addPhysicalDevice(SoftPointer* softPointer) {
    CRBL_ASSERT(softPointer != NULL);
    if (softPointer == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    if (SoftPointer::find(m_physDeviceSps, softPointer)) return CRBL_ERROR_EALREADY;
    m_physDeviceSps.push_back(softPointer);
    return 0;
}

int MetaDevice::removePhysicalDevice(SoftPointer* softPointer) {
    for (auto it = m_physDeviceSps.begin(); it != m_physDeviceSps.end(); ++it) {
        if (SoftPointer::isSame(**it, *softPointer)) {
            CRBL_ASSERT(*it == softPointer);
            m_physDeviceSps.erase(it);
            return 0;
        }
    }
    return CRBL_ERROR_NOT_FOUND;
}

void MetaDevice::clearPhysicalDeviceSoftPtrs() {
    m_physDeviceSps.clear();
}

int MetaDevice::getPreferredPhysicalDevice(SoftPointer*& softPointer) {
    Operation* operation = getOwnerOperation();
    bool stale = false;
    for (SoftPointer* sp : m_physDeviceSps) {
        int status = 0;
        Held<PhysicalDevice> path(PhysicalDevice::acquire(operation, status, *sp));
        if (!path) return status;
        status = path->checkForStaleEntry(stale);
        if (status != 0) return status;
        if (!stale && path->isTranslated() && path->getScsiFlag()) {
            softPointer = sp;
            return 0;
        }
    }
    return CRBL_ERROR_NOT_FOUND;
}

// ---- what lies on the device ---------------------------------------------------------------

int MetaDevice::setParentFileSpecSoftPtr(const SoftPointer* softPointer) {
    SoftPointer* copy = nullptr;
    if (softPointer != nullptr) {
        copy = new (std::nothrow) SoftPointer(*softPointer);
        if (copy == nullptr) return noMemory(getOwnerOperation(), "setParentFileSpecSoftPtr");
    }
    m_parentFileSpecSoftPtr.reset(copy);
    return 0;
}

int MetaDevice::getStoredDeviceConfig(std::string& text) {
    text = m_deviceConfig;
    return 0;
}

int MetaDevice::getDeviceConfig(std::string& text) {
    CRBL_ASSERT(m_parentFileSpecSoftPtr != nullptr);
    if (m_parentFileSpecSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<FileSpec> parent(FileSpec::acquire(operation, status, *m_parentFileSpecSoftPtr));
    if (!parent) return status;
    bool volMgr = false;
    status = FileSpec::isVolMgr(parent.get(), volMgr);
    if (status != 0 || !volMgr) return status;
    VmAssistant* vm = nullptr;
    status = operation->getVmAssistant(vm);
    if (status != 0 || vm == nullptr) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
    std::string error;
    status = vm->getDeviceConfigInfo(m_mpluCookie, text, error);
    if (status != 0)
        operation->reportError(getObjectName(), kClassName, status, CRBL_ADMINERROR_LEVEL, 1843,
                               "Failed to read device config info : %s\n", error.c_str());
    return status;
}

int MetaDevice::hasRawFileSystem(bool& found, std::string& deviceName) {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    found = false;
    deviceName.clear();
    if (assistants.empty()) return CRBL_ERROR_INTERNAL_ERROR;
    OsAssistant* os = assistants.front();
    Operation* operation = getOwnerOperation();
    for (const SoftPointer* sp : m_physDeviceSps) {
        int status = 0;
        Held<PhysicalDevice> path(PhysicalDevice::acquire(operation, status, *sp));
        if (!path) return status;
        std::string partition;
        status = path->getPartitionName(partition);
        if (status == CRBL_ERROR_FOUND_TOO_MANY) {
            operation->reportError(getObjectName(), kClassName, status, CRBL_ADMINERROR_LEVEL, 1914,
                                   "Kelvane does no support devices with more than one "
                                   "partition: %s - %d partitions.\n",
                                   path->getObjectName(), path->getPartitionCount());
            return status;
        }
        deviceName = status == 0 ? partition : std::string(path->getObjectName());
        std::string error;
        bool has = false;
        status = os->hasFileSystem(deviceName, has, error);
        if (status != 0) {
            operation->reportError(getObjectName(), kClassName, status, CRBL_ADMINERROR_LEVEL, 1776,
                                   "Internal error scanning device %s for filesystem: %s",
                                   deviceName.c_str(), error.c_str());
            return status;
        }
        if (has) {
            found = true;
            return 0;
        }
    }
    return 0;
}

int MetaDevice::getAllPaths(std::list<std::string>& names) {
    CRBL_ASSERT(m_parentFileSpecSoftPtr != nullptr);
    if (m_parentFileSpecSoftPtr == nullptr) return CRBL_ERROR_NOT_FOUND;
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<FileSpec> parent(FileSpec::acquire(operation, status, *m_parentFileSpecSoftPtr));
    if (!parent) return status;
    std::list<SoftPointer*> paths;  // the parent's own
    status = parent->getPhysicalDeviceSoftPtrs(paths);
    parent.reset();
    if (status != 0) return status;
    int remembered = 0;
    for (const SoftPointer* sp : paths) {
        CRBL_ASSERT(sp != NULL);
        Held<PhysicalDevice> path(PhysicalDevice::acquire(operation, status, *sp));
        if (!path) return status;
        SoftPointer* md = nullptr;
        status = path->getMetaDeviceSoftPtr(md);
        bool mine = status == 0 && md != nullptr && md->getName() == getObjectName();
        std::string name = path->getObjectName();
        path.reset();
        if (status != 0) {
            remembered = status;
            continue;
        }
        if (mine) names.push_back(name);
    }
    return remembered != 0 && names.empty() ? remembered : 0;
}

std::string MetaDevice::getLunLongName() {
    std::string filer, path;
    if (ParseNames::parseFilerName(getObjectName(), filer, path) != 0) return "?";
    std::string name = longName(m_context, path);
    return name.empty() ? "?" : name;
}
