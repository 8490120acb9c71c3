#include "sbl/commands/ConfigLunOperation.h"

#include <algorithm>
#include <string>
#include <vector>

#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/RemoteExecution.h"
#include "sbl/core/command_info.h"

#define CL_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

const char* const kObject = "???";
const char* const kClass = "ConfigLunOperation";
const char* const kRebootText =
    "Host OS needs a reboot to update internal data --\nREBOOT HOST, WHICH WILL FINISH "
    "PREPARING FOR NEW LUNS\n";
const char* const kNoTargetText =
    "No storage system target ports are mapped to this host --\ncheck host configuration "
    "before continuing\n";

// A configured count: negative counts as 0; the assistants take 16 bits.
unsigned countSetting(const char* key) {
    const int value = config_get_int(key);
    if (value < 0) return 0;
    return std::min<unsigned>(static_cast<unsigned>(value), ConfigLunOperation::kUnlimited);
}

OsAssistant* theOsAssistant() {
    const std::list<OsAssistant*> all = OsAssistant::getAssistants();
    return all.empty() ? nullptr : all.front();
}

// The report of a missing OS assistant, which the per-target steps cannot do without.
ErrorReport* noOsAssistant() {
    return ErrorReport::create(kObject, kClass, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1875,
                               "HBA assistant not found. Commands involving LUNs should fail.\n");
}

}  // namespace

ConfigLunOperation::ConfigLunOperation(int type) : Operation(type) {
    CL_TRACE(CRBL_VERBOSE_LEVEL, "ConfigLunOperation::ConfigLunOperation: %d\n", type);
}

ConfigLunOperation::~ConfigLunOperation() {
    CL_TRACE(CRBL_VERBOSE_LEVEL, "ConfigLunOperation::~ConfigLunOperation: %d\n", cmdType);
}

int ConfigLunOperation::init(int type, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    if (type == CONFIG_CHECK_LUNS) return 0;
    if (type != CONFIG_PREPARE_LUNS) return CRBL_ERROR_NOT_SUPPORTED;
    const uint64_t count = record != nullptr ? record->count : 0;
    if (count > kUnlimited) {
        // The client sends any number; say why it is refused.
        reportError(kObject, kClass, CRBL_ERROR_INVALID_CMD, CRBL_ADMINERROR_LEVEL,
                    kCountTooLargeMessage,
                    "Cannot prepare %llu LUN IDs: the count must not exceed %u\n",
                    static_cast<unsigned long long>(count), kUnlimited);
        return CRBL_ERROR_INVALID_CMD;
    }
    lunCount = static_cast<uint16_t>(count);
    return 0;
}

int ConfigLunOperation::getFilerTargetIds(std::list<unsigned short>& targetIds,
                                          ErrorReport*& report) {
    targetIds.clear();
    report = nullptr;
    const std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    if (hbas.empty()) {
        report =
            ErrorReport::create(kObject, kClass, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1875,
                                "HBA assistant not found. Commands involving LUNs should "
                                "fail.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    HbaAssistant* hba = nullptr;
    unsigned short hbaCount = 0;
    for (HbaAssistant* candidate : hbas) {
        crbl_hba_type type = CRBL_HBA_FCP;
        std::string errorText;
        const int status = getHbaType(candidate, type, hbaCount, errorText);
        if (status != 0) {
            report =
                ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1695,
                                    "Cannot obtain provider information: %s\n", errorText.c_str());
            CL_TRACE(CRBL_ADMINERROR_LEVEL,
                     "ConfigLunOperation::getFilerTargetIds: getHbaType failed => ret %d, string "
                     "%s\n",
                     status, errorText.c_str());
            return status;
        }
        hba = candidate;
        if (hbaCount != 0) break;
    }

    // Negative port numbers name the storage systems' ends.
    std::vector<std::string> endpoints;
    for (int port = -1;; --port) {
        std::string endpoint, errorText;
        if (getEndpointId(hba, port, endpoint, errorText) != 0) break;
        CL_TRACE(CRBL_VERBOSE_LEVEL,
                 "ConfigLunOperation::getFilerTargetIds: got remote endpoint id %s\n",
                 endpoint.c_str());
        endpoints.push_back(endpoint);
    }
    if (endpoints.empty()) endpoints.push_back("null endpoint");

    std::list<int> controllers;
    StringList portNames;
    std::string errorText;
    int status = getControllers(hba, hbaCount, controllers, portNames, errorText);
    if (status != 0) {
        report =
            ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1997,
                                "Host preparation for new LUNs failed: %s\n", errorText.c_str());
        return status;
    }
    size_t mapped = 0;
    for (int controller : controllers) {
        if (mapped >= endpoints.size()) break;
        for (const std::string& endpoint : endpoints) {
            bool isMapped = false, reboot = false;
            unsigned short targetId = 0;
            errorText.clear();
            status =
                hba->checkFilerMapped(controller, endpoint, isMapped, reboot, targetId, errorText);
            if (status != 0) {
                report = ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1696,
                                             "Host preparation for new LUNs failed: %s\n",
                                             errorText.c_str());
                CL_TRACE(CRBL_ADMINERROR_LEVEL,
                         "ConfigLunOperation::getFilerTargetIds: checkFilerMapped(%d, %s) failed "
                         "=> ret %d, error_string %s\n",
                         controller, endpoint.c_str(), status, errorText.c_str());
                return status;
            }
            if (!isMapped) continue;
            ++mapped;
            // A target waiting for a reboot cannot be prepared now.
            if (!reboot) targetIds.push_back(targetId);
        }
    }
    return 0;
}

int ConfigLunOperation::getTargetAvailLunIds(unsigned short targetId, unsigned short& availCount,
                                             bool& rebootNeeded, ErrorReport*& report) {
    rebootNeeded = false;
    report = nullptr;
    const unsigned reserve = countSetting("available-lun-reserve");
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) {
        report = noOsAssistant();
        return CRBL_ERROR_NOT_FOUND;
    }
    unsigned short inUse = 0;
    bool reboot = false;
    std::string errorText;
    const int status = os->getLunIdCounts(targetId, static_cast<unsigned short>(reserve), inUse,
                                          availCount, reboot, errorText);
    if (status != 0) {
        report =
            ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1693,
                                "Host preparation for new LUNs failed: %s\n", errorText.c_str());
        CL_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigLunOperation::getTargetAvailLunIds: getLunIdCounts(%d) failed => ret %d, "
                 "error_string %s\n",
                 targetId, status, errorText.c_str());
        return status;
    }
    if (reboot) {
        rebootNeeded = true;
        return CRBL_ERROR_HOST_REBOOT_NEEDED;
    }
    return 0;
}

int ConfigLunOperation::setTargetPreparedLunIds(unsigned short targetId, unsigned short wanted,
                                                unsigned short& preparedCount, bool& rebootNeeded,
                                                ErrorReport*& report) {
    rebootNeeded = false;
    report = nullptr;
    const long reserve = countSetting("available-lun-reserve");
    const long chunk = countSetting("prepare-lun-count");
    OsAssistant* os = theOsAssistant();
    if (os == nullptr) {
        report = noOsAssistant();
        return CRBL_ERROR_NOT_FOUND;
    }
    unsigned short maxAnswer = 0;
    int status = os->getMaxSupportedLunId(maxAnswer);
    if (status != 0) {
        report = ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1699,
                                     "Cannot obtain provider information: %s\n", "");
        CL_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigLunOperation::setTargetPreparedLunIds: getMaxSupportedLunId failed => ret "
                 "%d, maxLuns %d\n",
                 status, maxAnswer);
        return status;
    }
    const bool limited = maxAnswer != kUnlimited;
    const long max = limited ? long(maxAnswer) + 1 : long(kUnlimited);

    unsigned short inUse = 0, avail = 0;
    bool reboot = false;
    std::string errorText;
    status = os->getLunIdCounts(targetId, static_cast<unsigned short>(reserve), inUse, avail,
                                reboot, errorText);
    if (status != 0) {
        report =
            ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1700,
                                "Host preparation for new LUNs failed: %s\n", errorText.c_str());
        CL_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigLunOperation::setTargetPreparedLunIds: getLunIdCounts(%d) failed => ret "
                 "%d, error_string %s\n",
                 targetId, status, errorText.c_str());
        return status;
    }
    const long total = long(inUse) + long(wanted) + reserve;
    if (limited && total > max) {
        report = ErrorReport::create(
            kObject, kClass, CRBL_ERROR_FOUND_TOO_MANY, CRBL_ADMINERROR_LEVEL, 1701,
            "Cannot prepare new LUN IDs --\nresulting total number (%ld) would exceed maximum "
            "supported for OS (%ld).\n\nYou must change host configuration to allow for more new "
            "LUNs\n.",
            total, max);
        CL_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigLunOperation::setTargetPreparedLunIds: target %d: too many LUN IDs (used "
                 "%d wanted %ld), max: %ld\n",
                 targetId, inUse, long(wanted) + reserve, max);
        return CRBL_ERROR_FOUND_TOO_MANY;
    }
    if (reboot) rebootNeeded = true;
    if (avail == kUnlimited || reserve + long(wanted) <= long(avail)) {
        preparedCount = avail;
        return 0;
    }
    long count = std::max(chunk, reserve + long(wanted));
    if (long(inUse) + count > max) count = max - long(inUse);

    unsigned short firstId = 0;
    crbl_lun_id_state state = CRBL_LUN_ID_READY;
    bool idReboot = false;
    errorText.clear();
    const int ready = os->checkLunReadyOnHost(targetId, 0, state, idReboot, errorText);
    if (ready != 0 || state == CRBL_LUN_ID_IN_USE) {
        errorText.clear();
        status = os->getNextLunReadyOnHost(targetId, 0, firstId, state, idReboot, errorText);
        if (status != 0) {
            report = ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1702,
                                         "Host preparation for new LUNs failed: %s\n",
                                         errorText.c_str());
            CL_TRACE(CRBL_ADMINERROR_LEVEL,
                     "ConfigLunOperation::setTargetPreparedLunIds: getNextLunReadyOnHost(%d) "
                     "failed => ret %d, error_string %s\n",
                     targetId, status, errorText.c_str());
            return status;
        }
    }
    unsigned short used = 0;
    bool prepReboot = false;
    status = os->prepareHostForLun(targetId, firstId, static_cast<int>(count), used, prepReboot);
    if (status != 0) {
        report = ErrorReport::create(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1703,
                                     "Host preparation for new LUNs failed: %s\n", "");
        CL_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigLunOperation::setTargetPreparedLunIds: prepareHostForLun(%d, %d, %ld) "
                 "failed => ret %d\n",
                 targetId, firstId, count, status);
        return status;
    }
    preparedCount = static_cast<unsigned short>(count);
    if (prepReboot) rebootNeeded = true;
    return rebootNeeded ? CRBL_ERROR_HOST_REBOOT_NEEDED : 0;
}

std::string ConfigLunOperation::summaryText(unsigned smallest, unsigned reserve) {
    std::string text = "LUN ID summary:\n";
    if (smallest == kUnlimited)
        return text + "\tavailable (prepared, unreserved and not in use): unlimited\n";
    text += "\tavailable (prepared, unreserved and not in use): " +
            std::to_string(smallest > reserve ? smallest - reserve : 0) + "\n";
    text += "\treserved via available-lun-reserve: " + std::to_string(std::min(smallest, reserve));
    if (smallest < reserve) text += " (out of " + std::to_string(reserve) + " requested)";
    text += "\n\n";
    if (smallest <= reserve)
        text +=
            "kelvane cannot create or connect more LUNs until more LUN IDs\nare available and "
            "unreserved.\nUse 'kelvane config prepare luns' or update host manually.\n\n";
    return text;
}

std::string ConfigLunOperation::updateText(unsigned smallest, unsigned requested, unsigned reserve,
                                           bool lastUnlimited) {
    std::string text = "LUN ID update:\n";
    if (lastUnlimited)
        return text + "\tnow available (prepared, unreserved and not in use): unlimited\n\n";
    if (smallest != requested)
        text += "\tLUN IDs prepared adjusted to be: " + std::to_string(smallest) + "\n";
    text += "\tnow available (prepared, unreserved and not in use): " +
            std::to_string(smallest < reserve ? 0 : smallest - reserve) + "\n";
    text +=
        "\tnow reserved via available-lun-reserve: " + std::to_string(std::min(smallest, reserve));
    if (smallest < reserve) text += " (out of " + std::to_string(reserve) + " requested)";
    return text + "\n\n";
}

std::string ConfigLunOperation::nodeCommand(unsigned count) {
    return "kelvane config prepare luns -count " + std::to_string(count) + " -devicetype dedicated";
}

int ConfigLunOperation::targetFailure(int status, ErrorReport* report) {
    addErrorReport(report);
    return status;
}

int ConfigLunOperation::checkLuns() {
    int status = checkRbacAllFilers("KV.Config.Read");
    if (status != 0) return status;
    const unsigned reserve = countSetting("available-lun-reserve");
    std::list<unsigned short> targets;
    ErrorReport* report = nullptr;
    status = getFilerTargetIds(targets, report);
    if (status != 0) return targetFailure(status, report);
    if (targets.empty()) {
        reportError(kObject, kClass, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1706, "%s",
                    kNoTargetText);
        CL_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigLunOperation::checkLuns: no filer targets found\n");
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    unsigned smallest = kUnlimited;
    bool rebootNeeded = false;
    for (unsigned short target : targets) {
        unsigned short avail = 0;
        bool reboot = false;
        status = getTargetAvailLunIds(target, avail, reboot, report);
        if (status == CRBL_ERROR_HOST_REBOOT_NEEDED) {
            rebootNeeded = true;
        } else if (status != 0) {
            return targetFailure(status, report);
        }
        smallest = std::min<unsigned>(smallest, avail);
    }
    printOutput(summaryText(smallest, reserve));
    if (rebootNeeded) {
        reportError(kObject, kClass, CRBL_ERROR_HOST_REBOOT_NEEDED, CRBL_ADMINERROR_LEVEL, 1690,
                    "%s", kRebootText);
        CL_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigLunOperation::checkLuns: reboot needed\n");
        return CRBL_ERROR_HOST_REBOOT_NEEDED;
    }
    return 0;
}

int ConfigLunOperation::prepareOnCluster() {
    int status = setupClusterExecution(true);
    if (status != 0) {
        reportError("ConfigOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2023,
                    "Cluster-wide operation cannot be done on this host.\n");
        return status;
    }
    std::list<std::string> nodes(g_clusterSlaveList.begin(), g_clusterSlaveList.end());
    nodes.push_back(g_clusterMaster);
    // The count as parsed here, never the request's own text: a client can put anything there,
    // and it would run on every node as the requesting user.
    const std::string command = nodeCommand(lunCount);
    RemoteExecution remote(this, false, true);
    for (const std::string& node : nodes) {
        std::list<std::string> outputs;
        status = remote.doRemoteExecution({node}, command, "Executing on Node",
                                          g_clusterOperationTimeout, outputs);
        if (status != 0) {
            CL_TRACE(CRBL_ADMINERROR_LEVEL,
                     "ConfigLunOperation::prepareLuns: execution on cluster node %s failed\n",
                     node.c_str());
            reportError("ConfigOperation", "???", status, CRBL_FATALERROR_LEVEL, 2024,
                        "Execution on cluster node %s failed\n", node.c_str());
            return status;
        }
    }
    return status;
}

int ConfigLunOperation::prepareLuns() {
    int status = checkRbacAllFilers("KV.Config.Write");
    if (status != 0) return status;
    if (cmdInfo != nullptr && cmdInfo->devicetype != nullptr &&
        std::string(cmdInfo->devicetype) == "shared")
        return prepareOnCluster();

    const unsigned reserve = countSetting("available-lun-reserve");
    std::list<unsigned short> targets;
    ErrorReport* report = nullptr;
    status = getFilerTargetIds(targets, report);
    if (status != 0) return targetFailure(status, report);
    if (targets.empty()) {
        reportError(kObject, kClass, CRBL_ERROR_DEVICE_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1707, "%s",
                    kNoTargetText);
        CL_TRACE(CRBL_ADMINERROR_LEVEL,
                 "ConfigLunOperation::prepareLuns: no filer targets found\n");
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    unsigned smallest = kUnlimited;
    unsigned short lastAvail = 0;
    bool rebootNeeded = false;
    for (unsigned short target : targets) {
        unsigned short avail = 0;
        bool reboot = false;
        status = getTargetAvailLunIds(target, avail, reboot, report);
        if (status == CRBL_ERROR_HOST_REBOOT_NEEDED)
            rebootNeeded = true;
        else if (status != 0)
            return targetFailure(status, report);
        lastAvail = avail;
        if (avail == kUnlimited) continue;
        if (avail > reserve && avail - reserve >= lunCount) {
            smallest = std::min<unsigned>(smallest, avail);
            continue;
        }
        unsigned short prepared = 0;
        status = setTargetPreparedLunIds(target, lunCount, prepared, reboot, report);
        if (status == CRBL_ERROR_HOST_REBOOT_NEEDED)
            rebootNeeded = true;
        else if (status != 0)
            return targetFailure(status, report);
        smallest = std::min<unsigned>(smallest, prepared);
    }
    printOutput(updateText(smallest, lunCount, reserve, lastAvail == kUnlimited));
    if (rebootNeeded) {
        reportError(kObject, kClass, CRBL_ERROR_HOST_REBOOT_NEEDED, CRBL_ADMINERROR_LEVEL, 1692,
                    "%s", kRebootText);
        CL_TRACE(CRBL_ADMINERROR_LEVEL, "ConfigLunOperation::prepareLuns: reboot needed\n");
        return CRBL_ERROR_HOST_REBOOT_NEEDED;
    }
    return 0;
}
