// Host preparation for new LUNs: before new LUNs are mapped, every target through which the
// host sees the storage must hold enough prepared, unused LUN IDs; the host is prepared on the
// spot when the configuration allows it, else the command is refused with what to do.
#include <list>
#include <new>
#include <string>
#include <vector>

#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/filespec/FileSpecOperation.h"

// Checks and, where allowed, extends the prepared LUN IDs of the targets behind one HBA assistant.
// Settings and the OS limit are read first, then a pass over controllers and endpoints records the
// target IDs and refuses if the limit would be exceeded. Only when all recorded targets passed
// does a second loop change the host, so a refusal for lack of room leaves nothing half prepared.
// A needed reboot is remembered across that loop and reported once at its end.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)
// Must be followed directly by a string literal, since the prefix and the format are joined by
// literal concatenation.
#define HOSTPREP "FileSpecOperation::validateHostPrepForLuns: "

namespace {

// Compared with the OS limit on LUN IDs, whereas UNLIMITED_IDS below is compared with a target's
// count of available IDs. The values are equal but the two tests are independent.
constexpr unsigned NO_LIMIT = 65535;
constexpr unsigned UNLIMITED_IDS = 65535;

// A negative setting counts as 0, so it can never reduce the number of IDs that are asked for.
int nonNegativeSetting(const char* key) {
    const int value = config_get_int(key);
    return value < 0 ? 0 : value;
}

}  // namespace

// Returns 0 when there is room or room was made, CRBL_ERROR_HOST_LUN_PREP_NEEDED when the user
// must prepare, and CRBL_ERROR_HOST_REBOOT_NEEDED when preparation takes effect only after a
// reboot. A negative newLunCount counts as 0, leaving just the reserve to be satisfied.
int FileSpecOperation::validateHostPrepForLuns(int newLunCount, bool /*validate*/) {
    const long n = newLunCount < 0 ? 0 : newLunCount;
    const std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    const std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    if (osAssistants.empty() || hbas.empty()) {
        reportError("FileSpecOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1876,
                    "HBA assistant not found. Commands involving LUNs should fail.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    OsAssistant* os = osAssistants.front();

    // The first HBA assistant that has HBAs, else the last one asked.
    HbaAssistant* hba = nullptr;
    unsigned short hbaCount = 0;
    std::string typeErrorText;
    for (HbaAssistant* candidate : hbas) {
        crbl_hba_type type = CRBL_HBA_FCP;
        std::string& errorText = typeErrorText;
        errorText.clear();
        const int status = getHbaType(candidate, type, hbaCount, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1674,
                        "Cannot obtain provider information: %s\n", errorText.c_str());
            return status;
        }
        // Set before the count is tested, so hba is not null after the loop even if no assistant
        // has HBAs: the list is not empty and a failed query returns. hbaCount belongs to this
        // same assistant and goes with it to getControllers.
        hba = candidate;
        FS_TRACE(CRBL_VERBOSE_LEVEL, HOSTPREP "HBA assistant %s has %u HBA(s)\n",
                 candidate->getName().c_str(), hbaCount);
        if (hbaCount != 0) break;
    }

    // The reserve is added to the new LUNs in every room check: 4 new LUNs with a reserve of 10
    // need 14 IDs.
    const long reserve = nonNegativeSetting("available-lun-reserve");
    const long prepareCount = nonNegativeSetting("prepare-lun-count");
    const bool implicitPrep = config_is_set("enable-implicit-host-preparation") != 0;
    FS_TRACE(CRBL_VERBOSE_LEVEL,
             HOSTPREP "new LUNs %ld, reserve %ld, prepare count %ld, implicit preparation %s\n", n,
             reserve, prepareCount, implicitPrep ? "on" : "off");

    unsigned short maxSupported = 0;
    int status = os->getMaxSupportedLunId(maxSupported);
    if (status != 0) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1675,
                    "Cannot obtain provider information: %s\n", typeErrorText.c_str());
        return status;
    }
    // IDs start at 0, so a highest ID of 255 means 256 usable IDs. The no-limit value is kept
    // unchanged so that the later comparison still recognises it.
    const long max = maxSupported == NO_LIMIT ? NO_LIMIT : long(maxSupported) + 1;
    FS_TRACE(CRBL_VERBOSE_LEVEL, HOSTPREP "LUN ID limit %ld\n", max);

    std::list<std::string> endpoints;
    // Ports are asked as -1, -2 and so on until one fails. That failure is the normal end of the
    // list, so its text is dropped.
    for (int port = -1;; --port) {
        std::string endpoint, errorText;
        if (getEndpointId(hba, port, endpoint, errorText) != 0) break;
        endpoints.push_back(endpoint);
    }
    if (endpoints.empty()) endpoints.push_back("null endpoint");

    std::vector<unsigned short> targets;
    try {
        targets.reserve(endpoints.size());
    } catch (const std::bad_alloc&) {
        // Running out of memory becomes an ordinary error report and status here, so the exception
        // does not leave the method.
        addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }

    std::list<int> controllers;
    StringList portNames;
    std::string errorText;
    status = getControllers(hba, hbaCount, controllers, portNames, errorText);
    if (status != 0) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2001,
                    "Host preparation for new LUNs failed: %s\n", errorText.c_str());
        return status;
    }

    // First phase: which targets see this host, and whether the OS limit leaves room.
    size_t mappedCount = 0;
    for (int controller : controllers) {
        // Tested only between controllers: once as many mappings as endpoints were seen, further
        // controllers are not asked, but a controller already started goes through all endpoints.
        if (mappedCount >= endpoints.size()) break;
        for (const std::string& endpoint : endpoints) {
            bool isMapped = false, rebootRequired = false;
            unsigned short targetId = 0;
            errorText.clear();
            status = hba->checkFilerMapped(controller, endpoint, isMapped, rebootRequired, targetId,
                                           errorText);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1676,
                            "Host preparation for new LUNs failed: %s\n", errorText.c_str());
                return status;
            }
            FS_TRACE(CRBL_VERBOSE_LEVEL,
                     HOSTPREP "controller %d endpoint %s: mapped %d, reboot %d, target %u\n",
                     controller, endpoint.c_str(), isMapped, rebootRequired, targetId);
            if (!isMapped) continue;
            ++mappedCount;
            // Such a target counts as mapped but is not recorded, so neither the limit check nor
            // the second phase looks at it.
            if (rebootRequired) continue;
            unsigned short inUse = 0, avail = 0;
            bool reboot = false;
            errorText.clear();
            status = os->getLunIdCounts(targetId, static_cast<unsigned short>(reserve), inUse,
                                        avail, reboot, errorText);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1677,
                            "Host preparation for new LUNs failed: %s\n", errorText.c_str());
                return status;
            }
            // With 4 new LUNs, a reserve of 10 and 245 IDs in use the total is 259, which a limit
            // of 256 refuses; with 242 in use it is exactly 256 and passes.
            const long total = n + reserve + inUse;
            if (max != NO_LIMIT && max < total) {
                reportError("FileSpecOperation", "???", CRBL_ERROR_FOUND_TOO_MANY,
                            CRBL_ADMINERROR_LEVEL, 1678,
                            "Cannot prepare for new LUNs -- resulting total number (%ld)\nwould "
                            "exceed maximum supported for OS (%ld).\n\nYou must change host "
                            "configuration to allow for more new LUNs\n.",
                            total, max);
                return CRBL_ERROR_FOUND_TOO_MANY;
            }
            // Duplicates are not filtered. A target recorded through two controllers is visited
            // twice, and the second visit sees the counts left by the first.
            targets.push_back(targetId);
        }
    }
    if (targets.empty()) {
        FS_TRACE(CRBL_INFO_LEVEL, HOSTPREP "no target to check\n");
        return 0;
    }

    // Second phase: make room on every recorded target.
    bool rebootNeeded = false;
    for (unsigned short targetId : targets) {
        unsigned short inUse = 0, avail = 0;
        bool reboot = false;
        errorText.clear();
        // The counts are asked again rather than kept from the first phase, because preparing an
        // earlier entry may have changed them.
        status = os->getLunIdCounts(targetId, static_cast<unsigned short>(reserve), inUse, avail,
                                    reboot, errorText);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1679,
                        "Host preparation for new LUNs failed: %s\n", errorText.c_str());
            return status;
        }
        if (reboot) rebootNeeded = true;
        FS_TRACE(CRBL_VERBOSE_LEVEL, HOSTPREP "target %u: in use %u, available %u\n", targetId,
                 inUse, avail);
        // An exact fit is enough: a need of 14 passes with 14 available and goes on to preparation
        // with 13.
        if (avail == UNLIMITED_IDS || n + reserve <= long(avail)) continue;
        if (!implicitPrep) {
            reportError("FileSpecOperation", "???", CRBL_ERROR_HOST_LUN_PREP_NEEDED,
                        CRBL_ADMINERROR_LEVEL, 1680,
                        "Host OS requires an update to internal data\nto allow LUN creation or "
                        "connection.\n\nUse 'kelvane config prepare luns' or update this "
                        "information manually,\nthen re-enter last kelvane command.\n");
            return CRBL_ERROR_HOST_LUN_PREP_NEEDED;
        }
        // Takes the larger of the configured amount and the need, then cuts it to what the limit
        // leaves. With a need of 14, a configured 32, 240 in use and a limit of 256, 32 becomes
        // 16. The first phase made sure the cut does not go below the need, provided the in-use
        // count has not grown since.
        long count = prepareCount > n + reserve ? prepareCount : n + reserve;
        if (max < long(inUse) + count) count = max - inUse;

        unsigned short firstId = 0;
        crbl_lun_id_state idState = CRBL_LUN_ID_READY;
        errorText.clear();
        const int ready = os->checkLunReadyOnHost(targetId, 0, idState, reboot, errorText);
        // ID 0 is the preferred start, and firstId keeps its 0 when that ID is free. If it is in
        // use or cannot be checked, the assistant is asked for the next one.
        if (ready != 0 || idState == CRBL_LUN_ID_IN_USE) {
            errorText.clear();
            status = os->getNextLunReadyOnHost(targetId, 0, firstId, idState, reboot, errorText);
            if (status != 0) {
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1681,
                            "Host preparation for new LUNs failed: %s\n", errorText.c_str());
                return status;
            }
        }
        unsigned short used = 0;
        reboot = false;
        FS_TRACE(CRBL_INFO_LEVEL, HOSTPREP "preparing %ld LUN ID(s) from %u on target %u\n", count,
                 firstId, targetId);
        status = os->prepareHostForLun(targetId, firstId, static_cast<int>(count), used, reboot);
        if (status != 0) {
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1682,
                        "Host preparation for new LUNs failed: %s\n", "");
            return status;
        }
        if (reboot) rebootNeeded = true;
    }
    // Waits until all targets are prepared, so one reboot covers them all. An error is returned
    // although the preparation worked, because the command must not go on to map LUNs before the
    // reboot.
    if (rebootNeeded) {
        reportError("FileSpecOperation", "???", CRBL_ERROR_HOST_REBOOT_NEEDED,
                    CRBL_ADMINERROR_LEVEL, 1683,
                    "Host OS needs a reboot to update internal data --\nPLEASE REBOOT HOST, THEN "
                    "RE-ENTER LAST KELVANE COMMAND\n");
        return CRBL_ERROR_HOST_REBOOT_NEEDED;
    }
    return 0;
}
