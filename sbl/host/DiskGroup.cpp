// The disk group object itself: construction, soft pointer and canonical name, the choice of
// its volume-manager assistant, init, the queries that go straight to the assistant, the name
// choice for a new group and the helpers that act on every host volume of the group.
#include "sbl/core/HeldObject.h"
#include "sbl/host/DiskGroup.h"

#include <string.h>

#include <new>

#include "assistant/i86pc/VmAssistant.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroupInternal.h"
#include "sbl/host/DiskGroupNameChecker.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "soap/soapH.h"

using namespace dgcodes;

DiskGroup::DiskGroup(const char* dgCname, const char* vmType)
    : FileSpec(dgCname, "DiskGroup"),
      m_state(STATE_NONE),
      m_vmAssistant(nullptr),
      m_freezeCookie(nullptr),
      m_exclusive(false),
      m_fabricateDg(false),
      m_renameNeeded(false),
      m_vmType(vmType != nullptr ? vmType : ""),
      m_resetDgId(false) {
    CRBL_ASSERT(dgCname != NULL && "" != std::string(dgCname));
    DG_TRACE(CRBL_DEBUG_LEVEL, "DiskGroup::DiskGroup: %s \"%s\"\n", dgCname ? dgCname : "",
             m_vmType.c_str());
}

DiskGroup::~DiskGroup() {
    DG_TRACE(CRBL_DEBUG_LEVEL, "DiskGroup::~DiskGroup: %s\n", getObjectName());
    // The link lists free their entries with the group (also when init refused it).
}

Operation* DiskGroup::operation() {
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(NULL != op);
    return op;
}

int DiskGroup::noMemory(Operation* operation) {
    DG_TRACE(CRBL_FATALERROR_LEVEL, "DiskGroup: NO MEMORY\n");
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

bool DiskGroup::sharedSetting(Operation* operation) {
    return operation != nullptr && operation->getDeviceType() != 0;
}

void DiskGroup::recoveryBegin(const char* label) {
    if (Operation* op = getOwnerOperation()) op->recoveryLog(0, "%s %s", label, getObjectName());
}

void DiskGroup::recoveryEnd(const char* label, bool ok) {
    if (Operation* op = getOwnerOperation())
        op->recoveryLog(1, "%s %s %s", label, getObjectName(), ok ? "successful" : "failed");
}

// ---- the host-entity interface -----------------------------------------------------------

std::string DiskGroup::dump() {
    std::string text = std::string("DiskGroup: ") + getObjectName() + "\n";
    text += "\t\t\tMetadev: " + MetaDevice::softPtrListToString(m_metaDevSoftPtrList) + "\n";
    text += "\t\t\tHostVolumes: ";
    int position = 0;
    for (SoftPointer* hv : m_hvolSoftPtrList) {
        if (hv == nullptr || hv->getName().empty()) break;
        text += "\n\t\t" + std::to_string(++position) + "\t" + hv->getName();
    }
    text += "\n";
    text += "\t\t\tPhysicalDevices: " + PhysicalDevice::softPtrListToString(m_physDevSoftPtrList) +
            "\n";
    return text;
}

std::string DiskGroup::getContext() {
    return m_vmType;
}

int DiskGroup::init() {
    SblCommon::init();
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(NULL != op);
    m_vmAssistant =
        VmAssistant::assistantList != nullptr ? VmAssistant::getAssistant(m_vmType) : nullptr;
    if (m_vmAssistant == nullptr) m_vmAssistant = getVolMgr(m_vmType, getObjectName());
    if (m_vmAssistant == nullptr) {
        if (op)
            op->reportError(getObjectName(), getClassName(), kNotFound, CRBL_COMMANDERROR_LEVEL,
                            1229, "DiskGroup name %s is invalid for Volume Manager %s\n",
                            getObjectName(), m_vmType.c_str());
        return kNotFound;
    }
    m_vmType = m_vmAssistant->getName();
    std::string shortName;
    if (m_vmAssistant->getShortDiskGroupName(getObjectName(), shortName) != 0) {
        if (op)
            op->reportError(getObjectName(), getClassName(), kShortNameRefused,
                            CRBL_COMMANDERROR_LEVEL, 1230,
                            "DiskGroup name %s is invalid for Volume Manager %s\n", getObjectName(),
                            m_vmType.c_str());
        return kShortNameRefused;
    }
    m_dgName = shortName;
    m_shortName = shortName;

    bool present = false;
    std::string errorText;
    int result = 0;
    if (m_vmAssistant->hasDiskGroup(m_dgName, present, errorText) != 0) {
        DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DiskGroup::init: Error from volume manager %s on hasDiskGroup(%s) call: %s\n",
                 m_vmType.c_str(), getObjectName(), errorText.c_str());
        if (op)
            op->reportError(getObjectName(), getClassName(), kVmError, CRBL_COMMANDERROR_LEVEL,
                            1055, "Error from volume manager %s: %s ", m_vmType.c_str(),
                            errorText.c_str());
        result = kVmError;
    }
    setExists(present);
    if (present) m_state = STATE_ACTIVE;
    return result;
}

int DiskGroup::deinit() {
    SblCommon::deinit();
    clean();
    return 0;
}

int DiskGroup::collectInfo() {
    return 0;
}

int DiskGroup::getDiskGroupSoftPtr(SoftPointer*& softPointer) {
    softPointer = new (std::nothrow) SoftPointer(getClassName(), getObjectName(), getContext());
    if (softPointer == nullptr) return noMemory(getOwnerOperation());
    return 0;
}

std::string DiskGroup::getTypeWord() {
    return "disk group";
}

// ---- class-wide ------------------------------------------------------------------------

DiskGroup* DiskGroup::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string name = softPointer.getName();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::acquire: dgCname=%s\n", name.c_str());
    if (name.empty()) {
        status = kInvalidName;
        return nullptr;
    }
    SblCommon* obj =
        SblCommon::acquireNamed("DiskGroup", name, operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) DiskGroup(name.c_str(), softPointer.getContext().c_str());
        });
    if (obj == nullptr) return nullptr;
    DiskGroup* found = dynamic_cast<DiskGroup*>(obj);
    CRBL_ASSERT(found && "obj");
    return found;
}

int DiskGroup::release(DiskGroup* dg) {
    if (dg == nullptr) return 0;
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::release: dgName=%s\n", dg->getObjectName());
    return dg->deinitialize();
}

int DiskGroup::getVmAssistant(Operation* operation, VmAssistant*& assistant) {
    assistant = nullptr;
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    return operation->getVmAssistant(assistant);
}

int DiskGroup::makeSoftPointer(Operation* operation, const std::string& vmType,
                               const std::string& shortName, SoftPointer*& softPointer) {
    softPointer = nullptr;
    if (shortName.find('/') != std::string::npos) {
        for (int number : {1243, 1723})
            if (operation)
                operation->reportError(shortName, "DiskGroup", kInvalidName,
                                       CRBL_COMMANDERROR_LEVEL, number, "Invalid dg name: %s\n",
                                       shortName.c_str());
        return kInvalidName;
    }
    if (VmAssistant::assistantList == nullptr || VmAssistant::assistantList->empty()) {
        VmAssistant* none = nullptr;
        return getVmAssistant(operation, none);
    }
    int status = CRBL_ERROR_INVALID_NAME;
    for (VmAssistant* assistant : VmAssistant::getAssistants()) {
        if (!vmType.empty() && vmType != assistant->getName()) continue;
        std::string longName;
        status = assistant->getLongDiskGroupName(shortName, longName);
        if (status != 0) continue;
        softPointer = new (std::nothrow) SoftPointer("DiskGroup", longName, vmType);
        return softPointer != nullptr ? 0 : noMemory(operation);
    }
    if (status == CRBL_ERROR_INVALID_NAME && operation != nullptr) {
        if (!vmType.empty())
            operation->reportError(shortName, "DiskGroup", status, CRBL_COMMANDERROR_LEVEL, 1244,
                                   "VolMgr %s not found\n", vmType.c_str());
        else
            operation->reportError(shortName, "DiskGroup", status, CRBL_COMMANDERROR_LEVEL, 1245,
                                   "Invalid dg name: %s\n", shortName.c_str());
    }
    return status;
}

VmAssistant* DiskGroup::getVolMgr(const std::string& vmType, const std::string& dgCname) {
    if (VmAssistant::assistantList == nullptr) return nullptr;
    std::list<VmAssistant*> assistants = VmAssistant::getAssistants();
    std::string lastName;
    for (VmAssistant* assistant : assistants) {
        CRBL_ASSERT(NULL != assistant);
        if (assistant == nullptr) continue;
        lastName = assistant->getName();
        if (!vmType.empty() && vmType == lastName) return assistant;
        std::string shortName;
        if (assistant->getShortDiskGroupName(dgCname, shortName) == 0) return assistant;
    }
    CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_HOSTVOLUME,
              "DiskGroup::getVolMgr: dg name %s invalid for volMgr %s (volmgr#:%d)\n",
              dgCname.c_str(), lastName.c_str(), static_cast<int>(assistants.size()));
    return nullptr;
}

int DiskGroup::checkAndGenerateName(std::list<std::string>& reservedDgNames,
                                    std::list<std::string>& reservedHvNames, Operation* operation,
                                    std::string& name, VmAssistant* assistant,
                                    const std::string& baseName, int tag) {
    DiskGroupNameChecker checker(operation, assistant, reservedDgNames, reservedHvNames);
    int maxLength = -1;
    if (name.empty() && assistant != nullptr) {
        std::string errorText;
        int value = -1;
        int ret = assistant->getProperty(eVmMaxDiskGroupNameLen, value, errorText);
        // An assistant without the property leaves names unbounded; any other failure is
        // taken the same way rather than stopping the command.
        if (ret == 0) maxLength = value;
    }
    int status = FileSpec::checkAndGenerateName(reservedDgNames, name, "DiskGroup", checker,
                                                baseName, maxLength, tag);
    if (operation != nullptr) {
        switch (status) {
            case CRBL_ERROR_INVALID_NAME:
                operation->reportError("blah", "DiskGroup", status, CRBL_ADMINERROR_LEVEL, 1376,
                                       "Disk group name %s is invalid.\n", name.c_str());
                break;
            case CRBL_ERROR_NAME_INUSE:
                operation->reportError("blah", "DiskGroup", status, CRBL_COMMANDERROR_LEVEL, 1377,
                                       "Disk group name %s is already in use or conflicts with "
                                       "another entity.\n",
                                       name.c_str());
                break;
            case CRBL_ERROR_CONFLICTING_ENTITY:
                operation->reportError(
                    "blah", "DiskGroup", status, CRBL_ADMINERROR_LEVEL, 1375,
                    "Unable to resolve name conflicts with existing entities when generating a "
                    "disk group name.\nLast name attempted was %s.\nPlease specify a name "
                    "explicitely, or remove unneeded conflicting entities",
                    name.c_str());
                break;
            default:
                break;
        }
    }
    return status;
}

// ---- queries ---------------------------------------------------------------------------

std::string DiskGroup::getVmName() {
    CRBL_ASSERT(m_vmAssistant != NULL);
    return m_vmAssistant != nullptr ? m_vmAssistant->getName() : std::string();
}

std::string DiskGroup::getVmType() {
    CRBL_ASSERT(m_vmAssistant != NULL);
    std::string type;
    if (m_vmAssistant != nullptr) m_vmAssistant->getType(type);
    return type;
}

std::string DiskGroup::getVmVersion() {
    CRBL_ASSERT(m_vmAssistant != NULL);
    if (m_vmAssistant == nullptr) return "";
    std::string majorminor, build, printable, errorText;
    int status = m_vmAssistant->getVersion(majorminor, build, printable, errorText);
    if (status != 0) {
        if (Operation* op = getOwnerOperation())
            op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1064,
                            "Kelvane could not get volmgr %s version: %s\n",
                            m_vmAssistant->getName().c_str(), errorText.c_str());
        return "";
    }
    return majorminor;
}

int DiskGroup::isShared(bool& shared) {
    CRBL_ASSERT(m_vmAssistant != NULL);
    if (m_vmAssistant == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    bool answer = false;
    std::string errorText;
    int status = m_vmAssistant->isSharedDiskGroup(m_dgName, answer, errorText);
    if (status == 0)
        shared = answer;
    else
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::isShared: can't check if disk group %s is shared disk group; "
                 "error: %s\n",
                 m_dgName.c_str(), errorText.c_str());
    return status;
}

int DiskGroup::isRoot(bool& root) {
    CRBL_ASSERT(m_vmAssistant != NULL);
    if (m_vmAssistant == nullptr) return CRBL_ERROR_VOLUME_MGR_ERROR;
    bool answer = false;
    std::string errorText;
    int status = m_vmAssistant->isDiskGroupRoot(m_dgName, answer, errorText);
    if (status == 0)
        root = answer;
    else
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::isRoot: can't check if disk group %s is root disk group; error: "
                 "%s\n",
                 m_dgName.c_str(), errorText.c_str());
    return status;
}

int DiskGroup::getDgType(std::string& type) {
    int status = 0;
    if (m_dgType.empty()) {
        bool shared = false;
        status = isShared(shared);
        if (status != 0) {
            DG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DiskGroup::getDgType: %s VM::isSharedDiskGroup failed => %d : %s\n",
                     getObjectName(), status, "");
            return status;
        }
        m_dgType = shared ? "shared" : "dedicated";
    }
    type = m_dgType;
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::getDgType: %s dgtype %s (ret=%d)\n", getObjectName(),
             m_dgType.c_str(), status);
    return status;
}

int DiskGroup::getSize(uint64_t& size) {
    Operation* op = operation();
    if (!m_translated) {
        int status = translate();
        if (status != 0) return status;
    }
    if (!exists()) {
        if (op)
            op->reportError(getObjectName(), getClassName(), CRBL_ERROR_NOT_FOUND,
                            CRBL_COMMANDERROR_LEVEL, 1527,
                            "Disk group %s does not exist; cannot get size\n", m_dgName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    if (m_vmAssistant == nullptr) {
        if (op)
            op->reportError(getObjectName(), getClassName(), CRBL_ERROR_NOT_FOUND,
                            CRBL_FATALERROR_LEVEL, 1528,
                            "Disk group %s has no corresponding assistant\n", m_dgName.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    unsigned long long bytes = 0;
    int status = m_vmAssistant->dgSize(m_dgName, bytes);
    if (status != 0) {
        if (op)
            op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1529,
                            "Error %d from LVM when querying size for disk group %s\n", status,
                            m_dgName.c_str());
        return status;
    }
    size = bytes;
    return 0;
}

bool DiskGroup::configInfoHasCapability() {
    CRBL_ASSERT(m_vmAssistant != NULL);
    if (m_vmAssistant == nullptr) return false;
    bool has = false;
    int ret = m_vmAssistant->configInfoHasCapability(m_dgConfigInfo,
                                                     eVmConfigInfoSupportsNameChange, has);
    // An assistant that cannot answer is taken as lacking the capability.
    return ret == 0 && has;
}

bool DiskGroup::isDgConfigInRestoreCheckNeeded() {
    CRBL_ASSERT(m_vmAssistant != NULL);
    bool answer = false;
    if (m_vmAssistant != nullptr) m_vmAssistant->isDgConfigInRestoreCheckNeeded(answer);
    return answer;
}

bool DiskGroup::isPathNamesCheckNeeded() {
    CRBL_ASSERT(m_vmAssistant != NULL);
    bool answer = false;
    if (m_vmAssistant != nullptr) m_vmAssistant->isPathNamesCheckNeeded(answer);
    return answer;
}

// ---- host volumes of the group ---------------------------------------------------------

void DiskGroup::addHostVolumeSoftPtr(SoftPointer* hostVolSoftPtr) {
    CRBL_ASSERT(NULL != hostVolSoftPtr);
    if (hostVolSoftPtr == nullptr) return;
    HeldSoftPointer taken(hostVolSoftPtr);
    if (SoftPointer::find(m_hvolSoftPtrList, hostVolSoftPtr)) {
        CRBL_ASSERT(!SoftPointer::find(m_hvolSoftPtrList, hostVolSoftPtr));
        return;
    }
    m_hvolSoftPtrList.push_back(taken.take());
}

int DiskGroup::getHostVolumeSoftPtrList(std::list<SoftPointer*>& list) {
    list = m_hvolSoftPtrList.view();
    return 0;
}

int DiskGroup::addHostVolumeRename(const std::string& oldHvName, const std::string& newHvName) {
    CRBL_ASSERT("" != oldHvName);
    CRBL_ASSERT("" != newHvName);
    CRBL_ASSERT(m_oldHvNames.size() == m_newHvNames.size());
    if (oldHvName.empty() || newHvName.empty()) return CRBL_ERROR_INVALID_ARGUMENTS;
    for (const std::string& name : m_oldHvNames)
        if (name == oldHvName) return CRBL_ERROR_EALREADY;
    for (const std::string& name : m_newHvNames)
        if (name == newHvName) return CRBL_ERROR_EALREADY;
    m_oldHvNames.push_back(oldHvName);
    m_newHvNames.push_back(newHvName);
    return 0;
}

int DiskGroup::setVmImportFlag(bool resetDgId) {
    m_resetDgId = resetDgId;
    return 0;
}

namespace {
// Runs step on every host volume of the list in order, each acquired for the call; stops at
// the first failure when stopAtFailure, else keeps the last failure. A failing acquire ends
// the walk with its status.
template <class Step>
int eachHostVolume(Operation* op, const std::list<SoftPointer*>& list, bool stopAtFailure,
                   Step step) {
    int result = 0;
    for (SoftPointer* sp : list) {
        CRBL_ASSERT(NULL != sp);
        if (sp == nullptr) continue;
        int status = 0;
        HostVolume* hv = HostVolume::acquire(op, status, *sp);
        if (hv == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        status = step(hv);
        HostVolume::release(hv);
        if (status != 0) {
            result = status;
            if (stopAtFailure) return status;
        }
    }
    return result;
}
}  // namespace

int DiskGroup::deactivateHostVolumes() {
    return eachHostVolume(operation(), m_hvolSoftPtrList, true,
                          [](HostVolume* hv) { return hv->deactivate(); });
}

int DiskGroup::thawHostVolumes() {
    return eachHostVolume(operation(), m_hvolSoftPtrList, false,
                          [](HostVolume* hv) { return hv->thaw(); });
}

int DiskGroup::freezeHostVolumes() {
    int status = eachHostVolume(operation(), m_hvolSoftPtrList, true,
                                [](HostVolume* hv) { return hv->freeze(); });
    if (status != 0) thawHostVolumes();
    return status;
}

int DiskGroup::activateHostVolumes() {
    Operation* op = operation();
    std::string skipped;
    int status = eachHostVolume(op, m_hvolSoftPtrList, true, [&skipped](HostVolume* hv) {
        int ret = hv->activate();
        if (ret != CRBL_ERROR_PARTIAL_HV_ACTIVATION) return ret;
        if (!skipped.empty()) skipped += ", ";
        skipped += hv->getShortFullName();
        return 0;
    });
    if (!skipped.empty() && op != nullptr)
        op->reportError(getObjectName(), getClassName(), CRBL_ERROR_PARTIAL_HV_ACTIVATION,
                        CRBL_INFO_LEVEL, 9745,
                        "Activation of %s hostvolumes were skipped as "
                        "allow-partial-clone-connect configuration variable is set",
                        skipped.c_str());
    return status;
}

// ---- web-service record ----------------------------------------------------------------

namespace {
// Allocated where the record lives (SoapRecordMemory.h).
KVCommon__ArrayOfKVStorageResource* resourceArray(struct soap* soap,
                                                  const std::list<SoftPointer*>& list, int type,
                                                  const char* what) {
    auto* array = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    if (array == nullptr) return nullptr;
    for (SoftPointer* sp : list) {
        auto* resource = soap_new_KVCommon__KVStorageResource(soap);
        if (resource == nullptr) break;
        resource->ResourceType = type;
        resource->ResourceName = soaprecord::text(soap, sp->getName().c_str());
        array->KVStorageResource.push_back(resource);
        DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::get_KVDiskGroup_Info: %s info %s %d\n", what,
                 resource->ResourceName, type);
    }
    return array;
}
}  // namespace

int DiskGroup::get_KVDiskGroup_Info(KVCommon__KVDiskGroup* record) {
    CRBL_ASSERT(NULL != record);
    if (record == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup:get_KVDiskGroup_Info: starting \n");
    struct soap* soap = record->soap;
    record->Name = soaprecord::text(soap, m_dgName.c_str());
    record->VolumeManagerType = soaprecord::text(soap, getContext().c_str());
    record->ObjectName = soaprecord::text(soap, getObjectName());
    uint64_t size = 0;
    if (getSize(size) != 0) {
        size = 0;
        DG_TRACE(CRBL_WARNING_LEVEL, "Unable to determine size of diskgroup %s ", getObjectName());
    }
    // The record's size field holds 32 bits: the low ones of the size.
    record->Size = static_cast<int>(static_cast<uint32_t>(size & 0xffffffffULL));
    bool shared = false;
    int status = isShared(shared);
    if (status != 0) {
        DG_TRACE(CRBL_FATALERROR_LEVEL,
                 "Unable to determine if disk group %s is shared or dedicated.", getObjectName());
        return status;
    }
    record->Shared = shared;
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::get_KVDiskGroup_Info: %s %s %s\n", record->Name,
             record->ObjectName, record->VolumeManagerType);
    std::list<SoftPointer*> devices;
    status = getPhysicalDeviceSoftPtrs(devices);
    if (status != 0) {
        CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "StorageOperation::initialize_KVDiskGroup: %s failed to get LUNs, "
                  "getPhysicalDeviceSoftPtrs() => %d\n",
                  getObjectName(), status);
        return status;
    }
    record->Devices = resourceArray(soap, devices, 0, "device");
    std::list<SoftPointer*> hostVolumes;
    status = getHostVolumeSoftPtrs(hostVolumes);
    if (status != 0) {
        CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "DiskGroup::get_KVDiskGroup_Info: failed to get HostVolume list, ret code %d\n",
                  status);
        return status;
    }
    if (hostVolumes.empty())
        CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "DiskGroup::get_KVDiskGroup_Info: host volume soft pointer list is empty \n");
    else
        record->HostVolumes = resourceArray(soap, hostVolumes, 5, "host volume");
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::get_KVDiskGroup_Info: ret code:%d\n", status);
    return status;
}
