// LUN discovery on the host after LUNs were mapped to it: the HBA assistant of the transport,
// the bus rescan, the multipath rescan, the confirmation that every LUN has paths, and the
// refresh or preparation (label) of the new LUNs. The removal path reuses the building blocks.
#include <unistd.h>

#include <list>
#include <set>
#include <string>

#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/KVUtils.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/host/ScsiDevice.h"
#include "sbl/storage/Filer.h"

// Makes newly mapped LUNs usable by running a fixed chain: bus rescan, multipath rescan,
// confirmation of paths, then refresh or preparation of the devices. discoverNewLuns drives the
// whole chain for given LUNs, while discoverLuns runs only the two rescans. The transport text
// from getHbaAssistant selects the HBA assistant, and capability answers of the first OS assistant
// decide which steps can be left out. Steps that may fail and be tried another way save the error
// reports first, so that a later success leaves no trace of the earlier failure.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Matched against m_element_type in discoverNewLuns; the result is handed to prepareLunsForUse as
// its lunCreation argument.
constexpr int ELEMENT_TYPE_LUN = 7;

// Gives the first assistant, or null if there are none; callers answer null with noOsAssistant.
OsAssistant* theOsAssistant() {
    const std::list<OsAssistant*> all = OsAssistant::getAssistants();
    return all.empty() ? nullptr : all.front();
}

int noOsAssistant(Operation* operation) {
    operation->reportError("FileSpecOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL,
                           1084, "No OsAssistants found");
    return CRBL_ERROR_NOT_FOUND;
}

void dropSaved(ErrorReportList& saved) {
    ErrorReport::cleanErrorReportList(saved, "saved error reports");
}

}  // namespace

// Finds the first HBA assistant whose type fits hbaFlags. hba is written only on a match, and a
// status of 0 alone does not prove one, for instance when the list is empty. Callers therefore
// start with a null pointer and test it together with the status.
int FileSpecOperation::getHandleToHbaAssistant(int hbaFlags, HbaAssistant*& hba) {
    const std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    std::string transport;
    int status = getHbaAssistant(transport);
    if (status != 0) return status;
    const bool wantFcp = (hbaFlags & CRBL_FCP_FLAG) != 0;
    const bool wantIscsi = (hbaFlags & CRBL_ISCSI_FLAG) != 0;
    if (!wantFcp && !wantIscsi) return CRBL_ERROR_NO_MATCH;
    for (HbaAssistant* candidate : hbas) {
        crbl_hba_type type = CRBL_HBA_FCP;
        unsigned short count = 0;
        std::string errorText;
        const int query = getHbaType(candidate, type, count, errorText);
        if (query != 0) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::getHandleToHbaAssistant: type query of %s failed: %d\n",
                     candidate->getName().c_str(), query);
            // A failed query does not end the search, since a later assistant may still match. The
            // status is overwritten as the loop goes on: a failed query followed by an assistant
            // of the wrong type ends as CRBL_ERROR_NO_MATCH.
            status = query;
            continue;
        }
        bool match = false;
        if (wantFcp && wantIscsi) {
            // Both transports asked: the transport text decides.
            status = query;
            match = (transport == "iscsi" && type == CRBL_HBA_ISCSI) ||
                    (transport == "fcp" && type == CRBL_HBA_FCP);
        } else if ((type == CRBL_HBA_ISCSI && wantIscsi) || (type == CRBL_HBA_FCP && wantFcp)) {
            match = true;
        } else {
            status = CRBL_ERROR_NO_MATCH;
        }
        if (match) {
            hba = candidate;
            return 0;
        }
    }
    return status;
}

// Does nothing outside virtual machines, going by m_isVirtual. Otherwise the HBA lookup comes
// first, so a missing HBA is reported even where the forced removal further down does not apply.
int FileSpecOperation::forceUnconfigureLuns(OsAssistant* os, const std::string& deviceName) {
    if (!m_isVirtual) return 0;
    std::string transport;
    int status = getHbaAssistant(transport);
    if (status != 0) return status;
    // Any other transport text gives 0, which getHandleToHbaAssistant answers with
    // CRBL_ERROR_NO_MATCH.
    const int flags = transport == "fcp" ? 1 : transport == "iscsi" ? 2 : 0;
    HbaAssistant* hba = nullptr;
    status = getHandleToHbaAssistant(flags, hba);
    if (status != 0 || hba == nullptr) {
        reportError("Operation", "???", status, CRBL_ADMINERROR_LEVEL, 2185,
                    "No HBA of type %s found on the host\n", transport.c_str());
        return status;
    }
    std::string hbaType;
    hba->getType(hbaType);
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::forceUnconfigureLuns: %s on %s HBA\n",
             deviceName.c_str(), hbaType.c_str());
    // The forced removal is only for Solaris over FCP; other combinations succeed without touching
    // the device.
    if (os == nullptr || os->getName() != "solaris" || flags != 1) return 0;
    std::string errorText;
    return os->forceUnDiscovery(true, deviceName, errorText);
}

// Rescans the host's buses for the configured transport and fills devices through the OS
// assistant. The sessions are checked first, so that a lost connection is reported as such and not
// as LUNs that failed to appear.
int FileSpecOperation::rescanLuns(StringList& devices, const StringList& lunIds) {
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return noOsAssistant(this);
    std::string transport;
    int status = getHbaAssistant(transport);
    if (status != 0) return status;
    const int flags = transport == "iscsi" ? 2 : transport == "fcp" ? 1 : 3;
    HbaAssistant* hba = nullptr;
    status = getHandleToHbaAssistant(flags, hba);
    if (status != 0 || hba == nullptr) {
        reportError("Operation", "???", status, CRBL_ADMINERROR_LEVEL, 2183,
                    "No HBA of type %s found on the host\n", transport.c_str());
        return status;
    }

    bool dropped = false;
    status = checkDroppedSessions(hba, dropped);
    if (status != 0) {
        // Only a failure that comes with dropped sessions gets the message about the connection;
        // other failures go back with their own status.
        if (!dropped) return status;
        std::string hbaType;
        hba->getType(hbaType);
        reportError("Operation", "???", 1, CRBL_ADMINERROR_LEVEL, 2184,
                    "%s transport protocol has dropped sessions in the host. Please ensure the "
                    "connection and the service in the storage system\n",
                    hbaType.c_str());
        return 1;
    }

    std::string errorText;
    if (os->getName() == "solaris") {
        std::string osDevNames;
        status = hba->getOsDevNames(osDevNames, errorText);
        if (status != 0) return status;
        errorText.clear();
        // The result is only traced. The regular rescan below runs either way, and its status is
        // the one that counts.
        const int forced = os->forceDiscovery(osDevNames, errorText);
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::rescanLuns: forceDiscovery => %d\n",
                 forced);
    }

    // lunIds is const, so the assistant gets a copy to work on. An empty list, as discoverLuns
    // passes, names no particular LUNs.
    StringList ids = lunIds;
    StringList hostIds;
    errorText.clear();
    const int rescan = os->rescanLuns(flags, ids, hostIds, devices, errorText);
    if (rescan != 0)
        reportError("FileSpecOperation", "???", rescan, CRBL_ADMINERROR_LEVEL, 1427,
                    "Rescan of devices on host failed: %s\n", errorText.c_str());

    status = rescan;
    // Path priorities are set only for FCP with ALUA off and the setting on, and even after a
    // failed rescan.
    if (transport == "fcp" && g_enableAlua == 0 && g_setPathPriority == 1) {
        MpAssistant* mp = nullptr;
        int pathStatus = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
        if (pathStatus == 0) {
            std::string pathError;
            pathStatus = mp->SetPathPriorityForLuns(pathError);
            if (pathStatus != 0)
                FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FileSpecOperation::rescanLuns: SetPathPriorityForLuns failed: %d %s\n",
                         pathStatus, pathError.c_str());
        }
        // A failed rescan stays the result: the path step must not turn it into success.
        if (rescan == 0) status = pathStatus;
    }
    return status;
}

// The assistant is looked up on each call, so callers need not hold one. discoverNewLuns calls
// this after the bus rescan and again after preparing or refreshing, since either step can change
// what multipathing has to see.
int FileSpecOperation::mpRescan() {
    MpAssistant* mp = nullptr;
    int status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0) return status;
    crbl_waitForFaults();
    std::string errorText;
    status = mp->rescan(errorText);
    if (status != 0)
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1382,
                    "Multipathing rescan failed\n");
    return status;
}

// Repeats the path lookup until every LUN's meta device yields its physical devices or the
// attempts run out. Hosts whose rescan is complete on return, or which keep their device names,
// skip it.
int FileSpecOperation::confirmRescanLunsCompletion(const std::list<SoftPointer*>& lunSps) {
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return noOsAssistant(this);
    const OsAssistantCapability asked[] = {eOsCanTrustRescanLunsCompletion, eOsCanAvoidLunPrepare,
                                           eOsCanKeepDeviceNames};
    // The answers have the same order as asked; adding a capability means extending both arrays,
    // the loop bound and the names below.
    bool answers[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        std::string errorText;
        const int status = os->hasCapability(asked[i], answers[i], errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1642,
                        "Internal error in OS::hasCapability: %s\n", errorText.c_str());
            return status;
        }
    }
    const bool trusted = answers[0], canAvoidPrepare = answers[1], keepsNames = answers[2];
    if (trusted || keepsNames) return 0;

    // Turned off so that the lookups are not answered from device data cached before the rescan.
    // From here on every way out has to turn the cache on again, including the early return just
    // below.
    ScsiDevice::disableScsiCache();
    SoftPointerList metaDevices;
    int status = metaDevices.fill([&](std::list<SoftPointer*>& out) {
        return MetaDevice::makeMetaDeviceSoftPtrList(this, lunSps, out);
    });
    if (status != 0) {
        ScsiDevice::enableScsiCache();
        return status;
    }
    ErrorReportList saved;
    saveErrorReportList(saved);
    const std::list<std::string> noNames;
    // With 3 attempts there are at most 2 pauses, since nothing is gained by sleeping after the
    // last one. With a count of 0 the loop is skipped and the 0 from building metaDevices is the
    // result.
    for (int attempt = 1; attempt <= g_rescanLunsNumRetries; ++attempt) {
        SoftPointerList paths;
        status = paths.fill([&](std::list<SoftPointer*>& out) {
            return MetaDevice::getPhysDevSoftPtrList(this, metaDevices, canAvoidPrepare, noNames,
                                                     out);
        });
        // The paths are not used; only whether they could be found matters. Clearing them here
        // keeps nothing from one attempt to the next.
        paths.clear();
        if (status == 0) break;
        FS_TRACE(CRBL_INFO_LEVEL,
                 "FileSpecOperation::confirmRescanLunsCompletion: attempt %d of %d failed: %d\n",
                 attempt, g_rescanLunsNumRetries, status);
        if (attempt < g_rescanLunsNumRetries) {
            if (g_rescanLunsSleep > 0) sleep(static_cast<unsigned>(g_rescanLunsSleep));
            ScsiDevice::disableScsiCache();
        }
    }
    if (status == 0) {
        // The failed attempts leave nothing behind.
        clearErrorReports();
        restoreErrorReportList(saved);
    } else {
        // On failure the reports of the attempts stay for the user, and only the saved list is
        // freed.
        dropSaved(saved);
    }
    metaDevices.clear();
    ScsiDevice::enableScsiCache();
    return status;
}

// With prepare false, or on a host that needs no preparation, the LUN data is refreshed over all
// known devices. Otherwise the new devices are prepared, first the ones this rescan found and
// then, if none matched, the host's whole list.
int FileSpecOperation::discoverNewLuns(const std::list<SoftPointer*>& lunSps, bool prepare) {
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) return noOsAssistant(this);
    MpAssistant* mp = nullptr;
    int status = getMpAssistant(StorageInterface::Instance().GetVMType(), mp);
    if (status != 0) return status;

    StringList lunIds;
    // Starts as true and the query's status is not tested: if the answer is left unset the LUN IDs
    // are collected, which costs a lookup but gives the rescan what it may need.
    bool usesProcScsi = true;
    {
        std::string errorText;
        os->hasCapability(eOsUsesProcScsiInterfaceForScanning, usesProcScsi, errorText);
    }
    if (usesProcScsi) {
        status = getMappedLunIds(lunSps, lunIds);
        if (status != 0) return status;
    }

    std::list<SoftPointer*> filers;
    status = getFilerSpsFromVizizSps(this, lunSps, filers);
    if (status != 0) return status;
    std::string transport;
    status = getHbaAssistant(transport);
    if (status != 0) return status;
    if (transport == "iscsi") {
        // The targets' node names are read so that an unreachable target fails here, before
        // the host rescans.
        std::set<std::string> targets;
        for (const SoftPointer* sp : filers) {
            Filer* filer = sp != nullptr ? Filer::acquire(this, status, *sp) : nullptr;
            if (filer == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
            std::string nodeName;
            status = filer->get_iscsi_nodename(nodeName);
            // Released before the status is tested, so the storage system is given back on both
            // paths.
            Filer::release(filer);
            if (status != 0) return status;
            targets.insert(nodeName);
        }
    }

    StringList devices;
    status = rescanLuns(devices, lunIds);
    if (status != 0) return status;
    // The status is deliberately not used: confirmRescanLunsCompletion, next, checks the paths
    // themselves where the host needs it.
    mpRescan();
    status = confirmRescanLunsCompletion(lunSps);
    if (status != 0) return status;

    bool canAvoidPrepare = false;
    {
        std::string errorText;
        status = os->hasCapability(eOsCanAvoidLunPrepare, canAvoidPrepare, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1459,
                        "Internal error in OS::hasCapability: %s\n", errorText.c_str());
            return status;
        }
    }

    if (!prepare || canAvoidPrepare) {
        std::string errorText;
        StringList all;
        status = os->getAllDiscoveredDevices(all, errorText);
        // An OS assistant that cannot list devices is not an error here; the multipath assistant
        // is asked instead, after a rescan so that its list includes the new LUNs.
        if (status == CRBL_ERROR_NOT_SUPPORTED) {
            status = mpRescan();
            if (status != 0) return status;
            all.clear();
            errorText.clear();
            status = mp->getAllDevices(all, errorText);
        }
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1713,
                        "Failed to get all devices discovered on OS: %s\n", errorText.c_str());
            return status;
        }
        // Moves the entries and leaves all empty. Duplicates are not removed, so a device found by
        // the rescan and listed by the host is in devices twice.
        devices.splice(devices.end(), all);
        std::list<SoftPointer*> paths;
        status = PhysicalDevice::makeCnameList(this, devices, paths);
        if (status == 0 && !paths.empty())
            status = PhysicalDevice::refreshLunInfo(paths, lunSps, this);
        // Runs before the status test so that paths is emptied on failure too; this list is a
        // plain std::list and not a SoftPointerList.
        SoftPointer::clearList(paths);
        if (status != 0) return status;
        return mpRescan();
    }

    const bool lunCreation = m_element_type == ELEMENT_TYPE_LUN;
    ErrorReportList saved;
    if (!devices.empty()) {
        // First only the nodes this rescan created: far cheaper than the host's whole list.
        saveErrorReportList(saved);
        SoftPointerList paths;
        status = paths.fill([&](std::list<SoftPointer*>& out) {
            return PhysicalDevice::makeCnameList(this, devices, out);
        });
        if (status != 0) {
            dropSaved(saved);
            return status;
        }
        status = PhysicalDevice::prepareLunsForUse(paths, lunSps, lunCreation, this);
        paths.clear();
        if (status == 0) {
            clearErrorReports();
            restoreErrorReportList(saved);
            return mpRescan();
        }
        // Only this status leads to the second try. Any other failure leaves devices filled, which
        // skips the whole-list branch and goes to the failure handling with saved still pending.
        if (status == CRBL_ERROR_NO_MATCH) {
            // None of the new nodes belongs to the LUNs: the first try leaves no report.
            devices.clear();
            clearErrorReports();
            restoreErrorReportList(saved);
        }
    }
    // Reached with an empty list in two cases: the rescan created no nodes, or none of them
    // belonged to the LUNs. In both, saved holds nothing pending and can be filled again below.
    if (devices.empty()) {
        std::string errorText;
        StringList all;
        status = os->getAllDiscoveredDevices(all, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1460,
                        "Failed to get all devices discovered on OS: %s\n", errorText.c_str());
            return status;
        }
        SoftPointerList paths;
        status = paths.fill([&](std::list<SoftPointer*>& out) {
            return PhysicalDevice::makeCnameList(this, all, out);
        });
        if (status != 0) return status;
        saveErrorReportList(saved);
        status = PhysicalDevice::prepareLunsForUse(paths, lunSps, lunCreation, this);
        paths.clear();
        if (status == 0) {
            dropSaved(saved);
            return mpRescan();
        }
    }

    // The preparation failed. Its reports carry the failure and the discovery answers 0; when
    // the host preparation checks were skipped for failed-over storage systems, one report
    // tells the user what to do instead.
    FS_TRACE(CRBL_COMMANDERROR_LEVEL,
             "FileSpecOperation::discoverNewLuns: preparing the LUNs failed: %d\n", status);
    filers.clear();
    // Replaces the preparation's status, so from here the method returns 0 unless this lookup
    // fails. Callers learn of a failed preparation from the error reports, not from the return
    // value.
    status = getFilerSpsFromVizizSps(this, lunSps, filers);
    if (status != 0) {
        dropSaved(saved);
        return status;
    }
    // Without a failover case the preparation's own reports stay and only the saved list is freed.
    // In the failover case they are cleared first, so the user sees the recovery steps and not the
    // low-level errors.
    if (!ifAvoidValidateHostPrepForLuns(filers)) {
        dropSaved(saved);
    } else {
        clearErrorReports();
        restoreErrorReportList(saved);
        makeErrorReportSpecialFailoverCase(lunSps);
    }
    return status;
}

// Rescans without naming LUNs. Unlike getHandleToHbaAssistant, one failed type query ends it,
// because the set of transports would be incomplete.
int FileSpecOperation::discoverLuns() {
    const std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    if (hbas.empty()) {
        reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2050,
                    "Host connect failed : HBA Assistant not found\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    uint32_t flags = 0;
    for (HbaAssistant* hba : hbas) {
        crbl_hba_type type = CRBL_HBA_FCP;
        unsigned short count = 0;
        std::string errorText;
        const int status = getHbaType(hba, type, count, errorText);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2051,
                        "Cannot obtain provider information: %s\n", errorText.c_str());
            return status;
        }
        // The HBA count is not looked at, so an assistant contributes its transport even with no
        // HBAs present.
        if (type == CRBL_HBA_ISCSI) flags |= CRBL_ISCSI_FLAG;
        if (type == CRBL_HBA_FCP) flags |= CRBL_FCP_FLAG;
    }
    if (flags == 0) {
        reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2052,
                    "Couldn't determine the transport protocol for lun discovery.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    // Added to the transports already recorded, not replacing them. The rescan does not use these
    // flags; it chooses its assistant by the transport text.
    transportsUsed |= flags;
    StringList devices;
    const StringList noIds;
    int status = rescanLuns(devices, noIds);
    // The multipath rescan runs only after a successful bus rescan, and the first failure is the
    // result.
    if (status == 0) status = mpRescan();
    return status;
}
