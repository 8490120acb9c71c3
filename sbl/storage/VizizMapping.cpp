// LUN mapping: the LUN object's map of igroups and LUN IDs, map and unmap calls that tell a
// change made by another party in their own words, and the questions about the mappings.
#include <new>

#include "common/crbl_errors.h"
#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"
#include "sbl/storage/Viziz.h"
#include "sbl/virt/VirtualInterface.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_VIZIZ, CRBL_ERROR_NO_MEMORY);
constexpr int kMappedAlready = CRBL_LAYERED_CODE(CRBL_SBL, SBL_IGROUP, CRBL_ERROR_EALREADY);
constexpr int kBadIgroupName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_IGROUP, CRBL_ERROR_SBL_DEV_ERROR);
constexpr int kGuestFailure =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_VIRTUAL, CRBL_ERROR_VIRTUAL_API_ERROR);

// Puts the operation's reports back as they were before the adapter call, so that the report
// added next stands in place of the adapter's.
void restoreSaved(Operation* operation, ErrorReportList& saved) {
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
}

void dropSaved(ErrorReportList& saved) {
    for (ErrorReport* report : saved) delete report;
    saved.clear();
}

bool splitIgroupName(const SoftPointer& igroup, std::string& igroupName) {
    std::string filerPart;
    return ParseNames::parseFilerName(igroup.getName(), filerPart, igroupName) == 0 &&
           !filerPart.empty() && !igroupName.empty();
}

}  // namespace

bool Viziz::getLunIdForIgroup(const SoftPointer& igroup, int32_t& lunId) const {
    auto it = m_igroupMap.find(igroup);
    if (it == m_igroupMap.end()) return false;
    lunId = it->second;
    return true;
}

int Viziz::getIgroupSoftPtrs(std::list<SoftPointer*>& igroups) {
    SoftPointer::clearList(igroups);
    for (const auto& entry : m_igroupMap) {
        SoftPointer* copy = new (std::nothrow) SoftPointer(entry.first);
        if (copy == nullptr) {
            Operation* operation = getOwnerOperation();
            if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
            return kNoMemory;
        }
        igroups.push_back(copy);
    }
    return 0;
}

// In a supported virtual guest a LUN reaches the host as a pass-through disk handed over by
// the virtualization plug-in; without an igroup that is all a map does.
int Viziz::mapIgroup(const SoftPointer* igroup, int32_t& lunId) {
    lunId = -1;
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    VirtualInterface* guestIf = operation->getVirtualInstance();
    const bool guest = Operation::m_isVirtual && guestIf != nullptr;
    const std::string path = getPathName();
    std::string igroupName;
    if (!guest || igroup != nullptr) {
        if (igroup == nullptr || !splitIgroupName(*igroup, igroupName)) {
            VZ_TRACE(CRBL_FATALERROR_LEVEL,
                     "viziz::mapIgroup(): Cannot parse igroup canonical name into filer canonical "
                     "name and igroup name from %s\n",
                     getObjectName());
            return kBadIgroupName;
        }
        int32_t known = -1;
        if (getLunIdForIgroup(*igroup, known)) {
            operation->reportError(path, "Viziz", kMappedAlready, CRBL_ADMINERROR_LEVEL, 1384,
                                   "LUN %s on storage system %s already mapped to initiators in "
                                   "igroup %s at ID %d.\n",
                                   path.c_str(), m_filerName.c_str(), igroupName.c_str(), known);
            return kMappedAlready;
        }
    }
    int status = 0;
    Held<Filer> filer(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::mapIgroup() Failed to acquire filer %s\n",
                 m_filerSoftPtr->getName().c_str());
        return status;
    }
    Held<FilerVolume> volume(FilerVolume::acquire(operation, status, *m_filerVolSoftPtr));
    if (!volume) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::mapIgroup() Failed to acquire filer volume%s\n",
                 m_filerVolSoftPtr->getName().c_str());
        return status;
    }
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    bool done = false;
    if (guest) {
        status = exportToGuest(filer.get(), volume.get(), saved, lunId);
        done = status != 0 || igroup == nullptr;
    } else {
        crbl_bridge_host_changed();
        status = filer->getQuillon()->lun_map(path.c_str(), igroupName.c_str(), lunId);
        done = status != 0;
        switch (status == 0 ? 0 : CRBL_SUBERROR(status)) {
            case 0:
                break;
            case CRBL_ERROR_EALREADY:
                restoreSaved(operation, saved);
                operation->reportError(
                    path, "Viziz", status, CRBL_ADMINERROR_LEVEL, 1385,
                    "LUN %s on storage system %s already mapped to initiators in igroup %s.\nMap "
                    "was added by another process/user while this operation was running.\nPlease "
                    "make sure that no conflicting operations are taking place on the storage "
                    "system.\n",
                    path.c_str(), m_filerName.c_str(), igroupName.c_str());
                break;
            case CRBL_ERROR_LUN_NOT_FOUND:
                restoreSaved(operation, saved);
                operation->reportError(
                    path, "Viziz", status, CRBL_ADMINERROR_LEVEL, 1386,
                    "LUN %s not found on storage system %s when trying to map it to igroup "
                    "%s.\nPlease make sure that no conflicting operations are taking place on the "
                    "storage system.\n",
                    path.c_str(), m_filerName.c_str(), igroupName.c_str());
                break;
            default:
                break;
        }
    }
    if (!done) {
        m_igroupMap.emplace(*igroup, lunId);
    }
    dropSaved(saved);
    return status;
}

int Viziz::exportToGuest(Filer* filer, FilerVolume* volume, ErrorReportList& saved,
                         int32_t& lunId) {
    Operation* operation = getOwnerOperation();
    const std::string path = getPathName();
    VZ_TRACE(CRBL_INFO_LEVEL, "%s: Trying to create RDM for the filer, volume, lun %s", "mapIgroup",
             getObjectName());
    SoftPointer* made = nullptr;
    int status = makeCname(operation, *m_filerSoftPtr, path, made);
    HeldSoftPointer self(made);
    if (status != 0) {
        VZ_TRACE(CRBL_INFO_LEVEL, "%s: makeCname fails", "mapIgroup");
        return status;
    }
    status = volume->refreshVizizData(*self);
    if (status != 0) {
        VZ_TRACE(CRBL_INFO_LEVEL, "%s: refreshVizizData failed for %s", "mapIgroup",
                 getObjectName());
        return status;
    }
    std::list<QuillonIgroupInfo*> records;
    status = filer->getQuillon()->lun_map_list_info(path, records);
    if (status != 0) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "%s Failed to get igroup map for %s\n", "mapIgroup",
                 path.c_str());
    }
    for (const QuillonIgroupInfo* record : records) {
        if (status != 0) break;
        SoftPointer* igSp = nullptr;
        status = Igroup::makeCname(operation, *m_filerSoftPtr, record->name, igSp);
        HeldSoftPointer igSpHeld(igSp);
        if (status != 0) break;
        int32_t known = -1;
        if (getLunIdForIgroup(*igSp, known)) {
            operation->reportError(path, "Viziz", kMappedAlready, CRBL_ADMINERROR_LEVEL, 3016,
                                   "LUN %s on storage system %s already mapped to initiators in "
                                   "igroup %s at ID %d.\n",
                                   path.c_str(), m_filerName.c_str(), record->name.c_str(), known);
            status = kMappedAlready;
        }
    }
    FilerQuillon::freeIgroupInfoList(records);
    if (status == 0) {
        std::string reason;
        VirtualInterface* guestIf = operation->getVirtualInstance();
        status = guestIf->ExportLunsToGuest({self.get()}, reason);
        // The plug-in service maps the LUN on the storage system itself: what this process
        // kept of the system's LUNs from before is out of date, whatever the outcome.
        FilerQuillon::dropKeptListings();
        if (status != 0) {
            restoreSaved(operation, saved);
            operation->reportError(path, "Viziz", kGuestFailure, CRBL_ADMINERROR_LEVEL, 3003,
                                   "Failed to export LUN %s on storage system %s to the Guest OS. "
                                   "Reason: %s\n",
                                   path.c_str(), m_filerName.c_str(), reason.c_str());
            updateLunInfo();
            status = kGuestFailure;
        } else {
            updateLunInfo();
            lunId = 1;
        }
    }
    return status;
}

int Viziz::unmapIgroup(const SoftPointer& igroup) {
    Operation* operation = getOwnerOperation();
    CRBL_ASSERT(NULL != operation);
    std::string igroupName;
    if (!splitIgroupName(igroup, igroupName)) {
        VZ_TRACE(CRBL_FATALERROR_LEVEL,
                 "viziz::unmapIgroup(): Cannot parse igroup canonical name into filer canonical "
                 "name and igroup name from %s\n",
                 getObjectName());
        return kBadIgroupName;
    }
    int32_t known = -1;
    getLunIdForIgroup(igroup, known);  // expected, but the storage system has the last word
    int status = 0;
    Held<Filer> filer(Filer::acquire(operation, status, *m_filerSoftPtr));
    if (!filer) {
        VZ_TRACE(CRBL_WARNING_LEVEL, "viziz::unmapIgroup() Failed to acquire filer %s\n",
                 m_filerSoftPtr->getName().c_str());
        return status;
    }
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    const std::string path = getPathName();
    VirtualInterface* guestIf = operation->getVirtualInstance();
    const bool guest = Operation::m_isVirtual && guestIf != nullptr;
    if (guest) {
        VZ_TRACE(CRBL_INFO_LEVEL, "%s: Trying to delete RDM for the filer, volume, lun %s",
                 "unmapIgroup", getObjectName());
        SoftPointer* self = nullptr;
        status = makeCname(operation, *m_filerSoftPtr, path, self);
        HeldSoftPointer selfHeld(self);
        if (status != 0) {
            VZ_TRACE(CRBL_INFO_LEVEL, "%s: makeCname fails", "unmapIgroup");
        } else {
            std::string reason;
            status = guestIf->DeportLunsFromGuest({self}, reason);
            // The service unmaps the LUN on the storage system itself (see exportToGuest).
            FilerQuillon::dropKeptListings();
            if (status != 0) {
                restoreSaved(operation, saved);
                operation->reportError(path, "Viziz", kGuestFailure, CRBL_ADMINERROR_LEVEL, 3004,
                                       "Failed to deport LUN %s on storage system %s from the "
                                       "Guest OS. Reason: %s\n",
                                       path.c_str(), m_filerName.c_str(), reason.c_str());
                status = kGuestFailure;
            }
        }
        selfHeld.reset();
    } else {
        crbl_bridge_host_changed();
        status = filer->getQuillon()->lun_unmap(path.c_str(), igroupName.c_str());
    }
    if (status != 0) {
        switch (guest ? 0 : CRBL_SUBERROR(status)) {
            case CRBL_ERROR_IGROUP_NOT_FOUND:
                restoreSaved(operation, saved);
                operation->reportError(
                    path, "Viziz", status, CRBL_ADMINERROR_LEVEL, 1387,
                    "LUN %s on storage system %s was mapped to igroup %s during the course of "
                    "this operation.\nPlease make sure that no conflicting operations are taking "
                    "place on the storage system.\n",
                    path.c_str(), m_filerName.c_str(), igroupName.c_str());
                break;
            case CRBL_ERROR_LUN_NOT_FOUND:
                restoreSaved(operation, saved);
                operation->reportError(
                    path, "Viziz", status, CRBL_ADMINERROR_LEVEL, 1388,
                    "LUN %s not found on storage system %s while trying to unmap it from igroup "
                    "%s.\nPlease make sure that no conflicting operations are taking place on the "
                    "storage system.\n",
                    path.c_str(), m_filerName.c_str(), igroupName.c_str());
                break;
            default:
                break;
        }
    } else {
        m_igroupMap.erase(igroup);
    }
    dropSaved(saved);
    filer.reset();
    return status;
}

int Viziz::getMappedIgroupsInfo(std::string& text) {
    Operation* operation = getOwnerOperation();
    text += std::string(getObjectName()) + "\n\t\t [ ";
    for (const auto& entry : m_igroupMap) {
        int status = 0;
        Held<Igroup> igroup(Igroup::acquire(operation, status, entry.first));
        if (!igroup) {
            VZ_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Viziz::getMappedIgroupsInfo Viziz::acquire failed, return code %d\n", status);
            return status;
        }
        text += std::string("\tInitiator group :  ") + igroup->getObjectName() + "\n\t\t\t  { ";
        for (const std::string& initiator : igroup->getInitiators())
            text += initiator + " ; \n\t\t\t ";
        text += " } \n ";
    }
    text += "\t\t ] ";
    return 0;
}

int Viziz::getScsiProtocol(int& protocol) {
    std::list<SoftPointer*> igroups;
    int status = getIgroupSoftPtrs(igroups);
    if (status != 0) return status;
    if (igroups.empty()) return CRBL_ERROR_LUN_NOT_MAPPED_ANY;
    bool first = true;
    for (const SoftPointer* sp : igroups) {
        Held<Igroup> igroup(Igroup::acquire(getOwnerOperation(), status, *sp));
        if (!igroup) {
            if (first) status = CRBL_ERROR_LUN_NOT_MAPPED_ANY;
            break;
        }
        const int type = igroup->getTransportType();
        VZ_TRACE(CRBL_VERBOSE_LEVEL, "%s: igroup name = %s, type = %d", "getScsiProtocol",
                 igroup->getIgroupName().c_str(), type);
        igroup.reset();
        if (type > 1) {
            CRBL_ASSERT(false);
            status = CRBL_ERROR_NOT_FOUND;
            break;
        }
        if (first) {
            protocol = type;
            first = false;
        } else if (type != protocol) {
            protocol = 2;
            break;
        }
    }
    SoftPointer::clearList(igroups);
    return status;
}

std::string Viziz::getTransportText(int protocol) {
    switch (protocol) {
        case 0:
            return "fcp\t";
        case 1:
            return "iscsi\t";
        case 2:
            return "fcp+iscsi ";
        default:
            CRBL_ASSERT(false);
            return "";
    }
}
