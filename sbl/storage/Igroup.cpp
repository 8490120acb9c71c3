// The igroup object: acquire and release, canonical names, init from the storage system's
// igroup cache, the host-initiator question, LUN mapping through the igroup and ALUA.
#include "sbl/storage/Igroup.h"

#include <algorithm>
#include <new>

#include "assistant/i86pc/assistant_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

#define IG_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_IGROUP, __VA_ARGS__)
#define IG_VOL_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_IGROUP, CRBL_ERROR_NO_MEMORY);
constexpr int kBadName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_IGROUP, CRBL_ERROR_SBL_DEV_ERROR);
constexpr const char* kAluaVersionReason = "ALUA is supported with Cadmos 7.2 or higher";

const char* hbaTypeText(int type) {
    return type == CRBL_HBA_FCP ? "FCP" : type == CRBL_HBA_ISCSI ? "iSCSI" : "???";
}

}  // namespace

Igroup::Igroup(const char* objName, const char* filerName)
    : SblCommon(objName, "Igroup"), m_filerName(filerName != nullptr ? filerName : "") {}

Igroup::~Igroup() {
    IG_TRACE(CRBL_VERBOSE_LEVEL, "Igroup::~Igroup: %s\n",
             m_objName != nullptr ? m_objName.get() : "");
}

int Igroup::noMemory(Operation* operation) {
    IG_TRACE(CRBL_FATALERROR_LEVEL, "Igroup::makeCname: NO MEMORY..\n");
    if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
    return kNoMemory;
}

std::string Igroup::getContext() {
    return m_filerName;
}

int Igroup::collectInfo() {
    return 0;
}

Igroup* Igroup::acquire(Operation* operation, int& status, const SoftPointer& softPointer) {
    const std::string objName = softPointer.getName();
    SblCommon* obj =
        SblCommon::acquireNamed("Igroup", objName, operation, status, [&]() -> SblCommon* {
            return new (std::nothrow) Igroup(objName.c_str(), softPointer.getContext().c_str());
        });
    if (obj == nullptr) return nullptr;
    Igroup* found = dynamic_cast<Igroup*>(obj);
    CRBL_ASSERT(found);
    return found;
}

int Igroup::release(Igroup* igroup) {
    return igroup != nullptr ? igroup->deinitialize() : 0;
}

int Igroup::makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                      const std::string& igroupName, SoftPointer*& softPointer) {
    softPointer = nullptr;
    SoftPointer* temporary = nullptr;
    std::string systemName;
    Filer::makeCname(operation, filerSoftPtr.getContext(), temporary, systemName);
    HeldSoftPointer temporaryHeld(temporary);
    IG_VOL_TRACE(CRBL_VERBOSE_LEVEL, "Igroup::makeCname: systemName:%s recons data:%s name:%s\n",
                 systemName.c_str(), filerSoftPtr.getContext().c_str(),
                 filerSoftPtr.getName().c_str());
    temporaryHeld.reset();
    std::string datapath;
    bool found = false;
    if (operation != nullptr) operation->getDatapathFromSysname(systemName, datapath, found);
    const std::string cname =
        (found ? filerSoftPtr.getContext() : filerSoftPtr.getName()) + ":" + igroupName;
    IG_VOL_TRACE(CRBL_VERBOSE_LEVEL, "Igroup::makeCname: igroupCname:%s\n", cname.c_str());
    softPointer = new (std::nothrow) SoftPointer("Igroup", cname, filerSoftPtr.getContext());
    if (softPointer == nullptr) return noMemory(operation);
    return 0;
}

int Igroup::init() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    int status = SblCommon::init();
    if (status != 0) return status;
    std::string filerCname;
    const std::string objName = m_objName != nullptr ? m_objName.get() : "";
    if (ParseNames::parseFilerName(objName, filerCname, m_igroupName) != 0 || filerCname.empty() ||
        m_igroupName.empty()) {
        IG_TRACE(CRBL_FATALERROR_LEVEL,
                 "Igroup::init: Cannot parse igroup canonical name into filer canonical name and "
                 "igroup name from %s\n",
                 objName.c_str());
        return kBadName;
    }
    SoftPointer* filerSp = nullptr;
    status = Filer::makeCname(operation, m_filerName, filerSp);
    m_filerSoftPtr.reset(filerSp);
    if (status != 0) return status;
    Held<Filer> filer(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::init: %s failed to acquire filer, %d\n",
                 objName.c_str(), status);
        return status;
    }
    // Whether the igroup exists and which ports it holds come from the system's igroup list:
    // an object made from a list that could not be read would keep a wrong answer.
    status = filer->readIgroupsIfUnread();
    if (status != 0) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::init: %s: the igroup list cannot be read, %d\n",
                 objName.c_str(), status);
        return status;
    }
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) return noMemory(operation);
    setExists(filer->isIgroupLinked(*self));
    if (exists()) {
        std::string type;
        m_initiators.clear();
        filer->getIgroupInfo(m_igroupName, m_osType, type, m_initiators);
        m_transportType = type == "fcp" ? CRBL_HBA_FCP : CRBL_HBA_ISCSI;
        std::string ports;
        for (const std::string& port : m_initiators) ports += port + "\n";
        IG_TRACE(CRBL_VERBOSE_LEVEL, "Igroup::init:: ports for igroup %s:\n%s", objName.c_str(),
                 ports.c_str());
    } else {
        IG_TRACE(CRBL_COMMANDERROR_LEVEL, "Igroup::init: %s is not found on filer %s\n",
                 objName.c_str(), filer->getObjectName());
    }
    return 0;
}

int Igroup::deinit() {
    int status = SblCommon::deinit();
    m_filerSoftPtr.reset();
    return status;
}

std::string Igroup::dump() {
    std::string text =
        std::string("Igroup: ") + (m_objName != nullptr ? m_objName.get() : "") + "\n";
    text += "\t\tFiler: " + m_filerName + ", Igroup: " + m_igroupName + "\n";
    text += std::string("\t\tTransport Type : ") + hbaTypeText(m_transportType) +
            " OS Type: " + m_osType + "\n";
    text += "\t\tPorts: \n";
    for (const std::string& port : m_initiators) text += "\t\t\t" + port + "\n";
    return text;
}

std::list<std::string> Igroup::getInitiators() {
    m_initiators.sort();
    return m_initiators;
}

bool Igroup::containsHostInitiator() {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    if (operation == nullptr) return false;
    std::string transport;
    operation->getHbaAssistant(transport);
    if (m_transportType == CRBL_HBA_FCP && transport == "iscsi") return false;
    if (m_transportType == CRBL_HBA_ISCSI && transport == "fcp") return false;
    StringList hostPorts;
    operation->getHostPortList(hostPorts);
    for (const std::string& port : hostPorts)
        for (const std::string& initiator : m_initiators)
            if (port == initiator) return true;
    return false;
}

int Igroup::mapViziz(const SoftPointer& lunSoftPtr) {
    Operation* operation = getOwnerOperation();
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) return noMemory(operation);
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(operation, status, lunSoftPtr));
    if (!lun) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::mapViziz: %s failed to create & init viziz, %d\n",
                 getObjectName(), status);
        return status;
    }
    int32_t mappedLunId = -1;
    status = lun->mapIgroup(self.get(), mappedLunId);
    if (status == 0) CRBL_ASSERT(mappedLunId >= 0);
    return status;
}

int Igroup::unmapViziz(const SoftPointer& lunSoftPtr) {
    Operation* operation = getOwnerOperation();
    HeldSoftPointer self(new (std::nothrow) SoftPointer(this));
    if (!self) return noMemory(operation);
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(operation, status, lunSoftPtr));
    if (!lun) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Igroup::unmapViziz: %s failed to create & init viziz, %d\n", getObjectName(),
                 status);
        return status;
    }
    int32_t lunId = -1;
    // The maps the LUN object read when it was looked up (a removal's check phase) answer
    // first: asking the storage system again here could only fail after the host side is gone.
    if (lun->getLunIdForIgroup(*self, lunId) || mapsViziz(lunSoftPtr, lunId)) {
        status = lun->unmapIgroup(*self);
    } else {
        IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::unmapViziz: %s viziz not mapped\n",
                 getObjectName());
        if (operation != nullptr)
            operation->reportError(m_igroupName, "Igroup", CRBL_ERROR_LUN_NOT_MAPPED_LOCAL,
                                   CRBL_ADMINERROR_LEVEL, 2201,
                                   "Verify that the lun(s) is mapped to igroup %s on filer %s and "
                                   "that the correct transport type is configured.\n",
                                   m_igroupName.c_str(), m_filerName.c_str());
        status = CRBL_ERROR_LUN_NOT_MAPPED_LOCAL;
    }
    return status;
}

bool Igroup::mapsViziz(const SoftPointer& lunSoftPtr, int32_t& lunId) {
    IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::mapsViziz: get Igroups for %s\n",
             lunSoftPtr.getName().c_str());
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(operation, status, lunSoftPtr));
    if (!lun) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::mapsViziz: %s failed to acquire viziz, %d\n",
                 lunSoftPtr.getName().c_str(), status);
        return false;
    }
    Held<Filer> filer;
    if (lun->getFilerSoftPtr() != nullptr)
        filer.reset(Filer::acquire(operation, status, *lun->getFilerSoftPtr()));
    if (!filer) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL, "Igroup::mapsViziz: %s failed to acquire filer, %d\n",
                 lunSoftPtr.getName().c_str(), status);
        return false;
    }
    std::list<QuillonIgroupInfo*> maps;
    bool found = false;
    if (filer->getQuillon()->lun_map_list_info(lun->getPathName(), maps) == 0) {
        for (const QuillonIgroupInfo* info : maps) {
            if (info != nullptr && info->name == m_igroupName) {
                lunId = info->lunId;
                found = true;
                break;
            }
        }
    }
    FilerQuillon::freeIgroupInfoList(maps);
    return found;
}

namespace {

// The report of an ALUA change that cannot be made; answers 1.
int aluaRefused(Operation* operation, int messageNumber, const std::string& reason) {
    if (operation != nullptr)
        operation->reportError("???", "Igroup", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL,
                               messageNumber,
                               "This operation involves multipathing and requires ALUA support "
                               "on the igroup.%s.",
                               reason.c_str());
    return CRBL_ERROR_NOT_SUPPORTED;
}

bool aluaVersionTooOld(uint32_t major, uint32_t minor) {
    return major < 7 || (major == 7 && minor < 2);
}

}  // namespace

int Igroup::enable_igroup_alua() {
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr) filer.reset(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Igroup::enable_igroup_alua: %s failed to acquire filer, %d\n", getObjectName(),
                 status);
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
        IG_TRACE(CRBL_INFO_LEVEL,
                 "Igroup::enable_igroup_alua:clustered Cadmos : default value preserved\n");
        return 0;
    }
    FilerQuillon* quillon = filer->getQuillon();
    uint32_t major = 0, minor = 0, patch = 0;
    status = filer->getFilerVersion(major, minor, patch);
    if (status != 0) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Igroup::enable_igroup_alua: Failed to get cadmos version on filer %s , %d\n",
                 m_filerName.c_str(), status);
    } else if (aluaVersionTooOld(major, minor)) {
        status = aluaRefused(operation, 2807, kAluaVersionReason);
    } else {
        bool set = false;
        status = quillon->igroup_is_set_alua(m_igroupName, set);
        if (status != 0) {
            IG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Igroup::enable_igroup_alua: Failed to get ALUA flag on igroup %s on filer "
                     "%s , %d\n",
                     m_igroupName.c_str(), m_filerName.c_str(), status);
        } else if (!set) {
            bool clustered = false;
            int cf = quillon->get_cfstatus(clustered);
            if (cf != 0) {
                IG_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Igroup::enable_igroup_alua: Failed to get cfstatus on filer %s , %d\n",
                         m_filerName.c_str(), cf);
                clustered = false;
            }
            std::string mode;
            if (!clustered) {
                status = aluaRefused(
                    operation, 2807,
                    "Filer needs to be clustered or cluster monitor is not initialized");
            } else if ((status = quillon->get_cfmode(mode)) != 0) {
                IG_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Igroup::enable_igroup_alua: Failed to get cfmode on filer %s , %d\n",
                         m_filerName.c_str(), status);
            } else if (mode != "single_image") {
                status = aluaRefused(operation, 2807,
                                     "Change the cfmode of the filer to \"single_image\"");
            } else {
                IG_TRACE(CRBL_VERBOSE_LEVEL,
                         "Igroup::enable_igroup_alua: Setting igroup to yes %s\n",
                         m_igroupName.c_str());
                status = quillon->igroup_set_alua(m_igroupName.c_str(), "alua", "yes", false);
                if (status != 0)
                    IG_TRACE(CRBL_ADMINERROR_LEVEL,
                             "Igroup::enable_igroup_alua: Failed to set ALUA on igroup %s , %d\n",
                             m_igroupName.c_str(), status);
            }
        }
    }
    return status;
}

int Igroup::disable_igroup_alua() {
    Operation* operation = getOwnerOperation();
    int status = 0;
    Held<Filer> filer;
    if (m_filerSoftPtr) filer.reset(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Igroup::disable_igroup_alua: %s failed to acquire filer, %d\n", getObjectName(),
                 status);
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
        IG_TRACE(CRBL_INFO_LEVEL,
                 "Igroup:disable:_igroup_alua:clustered Cadmos alua default value preserved\n");
        return 0;
    }
    FilerQuillon* quillon = filer->getQuillon();
    uint32_t major = 0, minor = 0, patch = 0;
    status = filer->getFilerVersion(major, minor, patch);
    bool set = false;
    if (status != 0) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Igroup::disable_igroup_alua: Failed to get cadmos version on filer %s , %d\n",
                 m_filerName.c_str(), status);
    } else if (aluaVersionTooOld(major, minor)) {
        // A release without ALUA cannot have it set: there is nothing to turn off, and
        // refusing here would make every FCP mapping on such a system fail.
        IG_TRACE(CRBL_VERBOSE_LEVEL,
                 "Igroup::disable_igroup_alua: no ALUA below Cadmos 7.2 on filer %s\n",
                 m_filerName.c_str());
    } else if ((status = quillon->igroup_is_set_alua(m_igroupName, set)) != 0) {
        IG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Igroup::disable_igroup_alua: Failed to get ALUA flag on igroup %s on filer %s , "
                 "%d\n",
                 m_igroupName.c_str(), m_filerName.c_str(), status);
    } else {
        IG_TRACE(CRBL_VERBOSE_LEVEL, "Igroup::disable_igroup_alua: alua=%d\n", set ? 1 : 0);
        if (set) {
            IG_TRACE(CRBL_VERBOSE_LEVEL,
                     "Igroup::disable_igroup_alua: Resetting alua to OFF for igroup:%s\n",
                     m_igroupName.c_str());
            status = quillon->igroup_set_alua(m_igroupName.c_str(), "alua", "no", false);
            if (status != 0)
                IG_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Igroup::disable_igroup_alua: Failed to reset ALUA on igroup %s , %d\n",
                         m_igroupName.c_str(), status);
        } else {
            IG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Igroup::disable_igroup_alua: ALUA already set on igroup  %s , %d\n",
                     m_igroupName.c_str(), status);
        }
    }
    return status;
}
