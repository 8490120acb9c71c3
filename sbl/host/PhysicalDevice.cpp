#include "sbl/host/PhysicalDevice.h"

#include <errno.h>
#include <string.h>

#include <new>
#include <vector>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/storage/Filer.h"

#define PD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_PHYS_DEV, __VA_ARGS__)

namespace {

const char* const kClassName = "PhysicalDevice";
constexpr int kDeviceNotFound =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_PHYS_DEV, CRBL_ERROR_DEVICE_NOT_FOUND);
constexpr int kLunOffline = CRBL_LAYERED_CODE(CRBL_SBL, SBL_PHYS_DEV, CRBL_ERROR_VIZIZ_OFFLINE);
constexpr int kFilerConnection =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_PHYS_DEV, CRBL_ERROR_FILER_CONNECTION);
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_PHYS_DEV, CRBL_ERROR_NO_MEMORY);

// The single OS assistant of a running daemon.
OsAssistant* osAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.empty() ? nullptr : assistants.front();
}

struct WorkItem {
    Operation* operation;
    PhysicalDevice* device;
};

}  // namespace

PhysicalDevice::PhysicalDevice(const char* objName)
    : SblCommon(objName, kClassName),
      m_scsiDev(objName ? objName : "", kClassName, objName ? objName : "") {}

PhysicalDevice::~PhysicalDevice() = default;

std::string PhysicalDevice::dump() {
    return std::string("PhysicalDevice: ") + getObjectName() + ", " + m_scsiDev.toString() + "\n";
}

std::string PhysicalDevice::getContext() {
    return "";
}

int PhysicalDevice::init() {
    SblCommon::init();
    OsAssistant* os = osAssistant();
    bool partition = false;
    std::string error;
    // The query tells only whether the device can be asked about its partitions.
    if (os == nullptr || os->isPartition(getObjectName(), partition, error) != 0) {
        m_partitionCount = 0;
    } else {
        savePartitionInfo();
    }
    setExists(true);
    return 0;
}

int PhysicalDevice::deinit() {
    SblCommon::deinit();
    m_metaDeviceSoftPtr.reset();
    return 0;
}

int PhysicalDevice::collectInfo() {
    return 0;
}

PhysicalDevice* PhysicalDevice::acquire(Operation* operation, int& status,
                                        const SoftPointer& softPointer) {
    const std::string name = softPointer.getName();
    SblCommon* obj = SblCommon::acquireNamed(
        kClassName, name, operation, status,
        [&]() -> SblCommon* { return new (std::nothrow) PhysicalDevice(name.c_str()); });
    if (obj == nullptr) return nullptr;
    PhysicalDevice* found = dynamic_cast<PhysicalDevice*>(obj);
    CRBL_ASSERT(found != NULL);
    return found;
}

int PhysicalDevice::release(PhysicalDevice* device) {
    if (device == nullptr) return 0;
    return device->deinitialize();
}

int PhysicalDevice::makeCname(Operation* operation, const std::string& path,
                              SoftPointer*& softPointer) {
    softPointer = nullptr;
    OsAssistant* os = osAssistant();
    std::string base = path;
    bool partition = false;
    std::string error;
    // A failed query counts as no partition: the path names itself.
    if (os != nullptr && os->isPartition(path, partition, error) == 0 && partition) {
        std::string baseError;
        int status = os->getBaseDevice(path, base, baseError);
        if (status != 0) {
            if (operation != nullptr)
                operation->reportError(path, kClassName, status, CRBL_ADMINERROR_LEVEL, 1737,
                                       "Failed to find basedevice for partition %s: %s\n",
                                       path.c_str(), baseError.c_str());
            return status;
        }
    }
    softPointer = new (std::nothrow) SoftPointer(kClassName, base, "");
    if (softPointer == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    return 0;
}

int PhysicalDevice::makeCnameList(Operation* operation, const std::list<std::string>& paths,
                                  std::list<SoftPointer*>& out) {
    for (const std::string& path : paths) {
        SoftPointer* sp = nullptr;
        int status = makeCname(operation, path, sp);
        if (status != 0) {
            SoftPointer::clearList(out);
            return status;
        }
        out.push_back(sp);
    }
    return 0;
}

std::string PhysicalDevice::softPtrListToString(const std::list<SoftPointer*>& list) {
    std::string text;
    int n = 0;
    for (const SoftPointer* sp : list) {
        CRBL_ASSERT(sp != NULL);
        text += "\n\t\t" + std::to_string(++n) + "\t" + (sp ? sp->getName() : "");
    }
    return text;
}

// ---- translation ---------------------------------------------------------------------------

int PhysicalDevice::translateStart() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(operation != NULL);
    int status = m_scsiDev.translate(operation);
    setLastError(status);
    return status;
}

int PhysicalDevice::translateCompletion(Operation* operation) {
    int status = getLastError();
    // Translated only by this completion's success: a path whose LUN has gone offline or
    // whose storage system is gone since an earlier translation names no LUN any more.
    m_translated = false;
    if (status != 0) return status;
    CRBL_ASSERT(m_scsiDev.isTranslated());
    const std::string filerName = m_scsiDev.getFilerName();
    const std::string lunPath = m_scsiDev.getLunPath();
    if (filerName.empty()) {
        // The storage system is down: nothing to report about the device itself.
        setLastError(kDeviceNotFound);
        return kDeviceNotFound;
    }
    if (lunPath.empty()) {
        setLastError(kLunOffline);
        if (operation != nullptr)
            operation->reportError(getObjectName(), kClassName, kLunOffline, CRBL_ADMINERROR_LEVEL,
                                   1003, "device %s: LUN is offline, storage system: %s\n",
                                   getObjectName(), filerName.c_str());
        return kLunOffline;
    }
    SoftPointer* made = nullptr;
    const int named = Filer::makeCname(operation, filerName, made);
    HeldSoftPointer filerSp(made);
    if (named != 0 || !filerSp) {
        setLastError(kFilerConnection);
        return kFilerConnection;
    }
    m_metaDeviceSoftPtr.reset();
    SoftPointer* deviceSp = nullptr;
    status = MetaDevice::makeCname(operation, *filerSp, lunPath, deviceSp);
    m_metaDeviceSoftPtr.reset(deviceSp);
    if (status != 0) {
        m_metaDeviceSoftPtr.reset();
        setLastError(kNoMemory);
        return kNoMemory;
    }
    m_translated = true;
    return getLastError();
}

int PhysicalDevice::translate() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(operation != NULL);
    translateStart();
    return translateCompletion(operation);
}

int PhysicalDevice::getMetaDeviceSoftPtr(SoftPointer*& softPointer) {
    int status = getLastError();
    if (m_metaDeviceSoftPtr == nullptr && status == 0) {
        // Never translated (or left without a completion by a failed parallel run).
        status = translate();
        if (status != 0) {
            softPointer = nullptr;
            return status;
        }
    }
    softPointer = m_metaDeviceSoftPtr.get();
    return status;
}

int PhysicalDevice::setMetaDeviceSoftPtr(const SoftPointer& softPointer) {
    SoftPointer* copy = new (std::nothrow) SoftPointer(softPointer);
    if (copy == nullptr) {
        if (getOwnerOperation() != nullptr)
            getOwnerOperation()->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    m_metaDeviceSoftPtr.reset(copy);
    return 0;
}

std::string PhysicalDevice::getFilerName() {
    CRBL_ASSERT(m_translated);
    return m_scsiDev.getFilerName();
}

std::string PhysicalDevice::getLunPath() {
    CRBL_ASSERT(m_translated);
    return m_scsiDev.getLunPath();
}

bool PhysicalDevice::getScsiFlag() {
    CRBL_ASSERT(m_translated);
    return m_scsiDev.isTranslated() && m_scsiDev.getScsiFlag();
}

std::string PhysicalDevice::getFilerLunPath() {
    return m_scsiDev.getFilerName() + ":" + m_scsiDev.getLunPath();
}

// ---- parallel starts -----------------------------------------------------------------------

void* PhysicalDevice::startAsyncPhysDevMethod(void* workItem) {
    WorkItem* item = static_cast<WorkItem*>(workItem);
    CRBL_ASSERT(item != NULL && item->device != NULL);
    if (item != nullptr && item->device != nullptr) item->device->translateStart();
    return nullptr;
}

int PhysicalDevice::doScaleableExecution(Operation* operation,
                                         const std::list<PhysicalDevice*>& list) {
    (void)operation;
    if (list.empty()) return 0;
    if (g_enableSlsScaleable != 1) {
        for (PhysicalDevice* device : list) device->translateStart();
        return 0;
    }
    ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
    scinitattr attr;
    int n = static_cast<int>(list.size());
    if (port == nullptr || port->initScaleableExecutionPort(attr, n) != 0) {
        PD_TRACE(CRBL_ADMINERROR_LEVEL, "PhysicalDevice::doScaleableExecution: no port for %d\n",
                 n);
        return kNoMemory;
    }
    std::vector<WorkItem> items;
    try {
        items.resize(list.size());
    } catch (const std::bad_alloc&) {
        PD_TRACE(CRBL_ADMINERROR_LEVEL, "PhysicalDevice::doScaleableExecution NO memory\n");
        port->destroyScaleableExecutionPort(attr);
        return kNoMemory;
    }
    ScaleableExecutionStatus progress;
    size_t next = 0;
    for (PhysicalDevice* device : list) {
        CRBL_ASSERT(device != NULL);
        items[next] = WorkItem{operation, device};
        int status =
            port->startScaleableExecution(attr, startAsyncPhysDevMethod, &items[next], progress);
        ++next;
        if (status != 0) {
            int e = errno;
            PD_TRACE(CRBL_ADMINERROR_LEVEL,
                     "PhysicalDevice::doScaleableExecution: start failed: errno %d, %d: %s\n", e,
                     status, strerror(e));
            port->checkCompletionStatus(attr, progress);
            port->destroyScaleableExecutionPort(attr);
            return status;
        }
    }
    int status = port->checkCompletionStatus(attr, progress);
    port->destroyScaleableExecutionPort(attr);
    return status;
}

int PhysicalDevice::translateDevices(const std::list<PhysicalDevice*>& list, Operation* operation) {
    const std::list<PhysicalDevice*> copy = list;
    int status = doScaleableExecution(operation, copy);
    if (status != 0) {
        if (operation != nullptr)
            operation->reportError("???", kClassName, status, CRBL_FATALERROR_LEVEL, 1414,
                                   "Failure (%d) when spawning threads for Scsi probe", status);
        return status;
    }
    for (PhysicalDevice* device : copy) device->translateCompletion(operation);
    return 0;
}

// ---- partitions and host checks ------------------------------------------------------------

int PhysicalDevice::getPartitionName(std::string& name) {
    if (m_partitionCount == 0) return CRBL_ERROR_NOT_FOUND;
    if (m_partitionCount > 1) return CRBL_ERROR_FOUND_TOO_MANY;
    name = m_partitionName;
    return 0;
}

int PhysicalDevice::savePartitionInfo() {
    OsAssistant* os = osAssistant();
    StringList names;
    std::string error;
    int status = os != nullptr ? os->getPartitionNames(getObjectName(), names, error)
                               : CRBL_ERROR_NOT_SUPPORTED;
    if (status != 0) {
        m_partitionCount = 0;
        m_partitionName.clear();
        return status == CRBL_ERROR_NOT_SUPPORTED ? 0 : status;
    }
    m_partitionCount = static_cast<int>(names.size());
    m_partitionName = names.size() == 1 ? names.front() : "";
    return 0;
}

int PhysicalDevice::checkForStaleEntry(bool& stale) {
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(!assistants.empty());
    if (assistants.empty()) return CRBL_ERROR_INTERNAL_ERROR;
    OsAssistant* os = assistants.front();
    Operation* operation = getOwnerOperation();
    bool can = false;
    std::string error;
    int status = os->hasCapability(eOsCanHaveStaleDeviceEntries, can, error);
    if (status != 0) {
        if (operation != nullptr)
            operation->reportError(getObjectName(), kClassName, status, CRBL_ADMINERROR_LEVEL, 2134,
                                   "Internal error in OS::hasCapability: %s\n", error.c_str());
        return status;
    }
    if (!can) return 0;
    bool present = false;
    status = os->isDevicePresent(getObjectName(), present, error);
    if (status != 0) {
        if (operation != nullptr)
            operation->reportError(getObjectName(), kClassName, status, CRBL_ADMINERROR_LEVEL, 2135,
                                   "Internal error in OS::isDevicePresent: %s\n", error.c_str());
        return status;
    }
    stale = !present;
    return 0;
}

int PhysicalDevice::isSwapDev(bool& swap) {
    OsAssistant* os = osAssistant();
    if (os == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    std::string error;
    bool answer = false;
    int status = os->isSwapDev(getObjectName(), answer, error);
    if (status != 0) {
        if (getOwnerOperation() != nullptr)
            getOwnerOperation()->reportError(
                getObjectName(), kClassName, status, CRBL_ADMINERROR_LEVEL, 1280,
                "Failed to detect if %s is swap device: %s\n", getObjectName(), error.c_str());
        return status;
    }
    swap = answer;
    return 0;
}

int PhysicalDevice::isSystemDev(bool& system) {
    system = false;
    return 0;
}
