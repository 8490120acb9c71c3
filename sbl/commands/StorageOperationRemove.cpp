// Storage delete, storage disconnect, host disconnect and snapshot disconnect: the host objects
// of the named file specs or LUNs go, and the LUNs are destroyed (delete), unmapped from this
// host (disconnect) or left mapped (host disconnect). Nothing is removed before every check
// has passed.
#include <string.h>

#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kLunResource = 5;

}  // namespace

int StorageOperation::storageDelete() {
    return disconnectOrDelete(false, false);
}

int StorageOperation::hostDisconnect() {
    return disconnectOrDelete(true, true);
}

int StorageOperation::storageDisconnect() {
    const int status = disconnectOrDelete(true, false);
    if (status != 0) return status;
    reportError("StorageOperation", "???", 0, CRBL_WARNING_LEVEL, 1669,
                "\n      Please save information provided by this command.\n      You will need "
                "it to re-connect disconnected filespecs.\n");
    return 0;
}

std::string StorageOperation::lunsInUseReason(int reason) {
    switch (reason) {
        case kBlockedByDiskGroup:
            return "\n"
                   "  Please note it is dangerous to remove LUNs that are\n"
                   "  under Volume Manager control without properly\n"
                   "  removing them from Volume Manager control first.\n";
        case kBlockedNotExclusive:
            return "  Use storage disconnect to "
                   "unmap\nthe LUN(s) from this host.\n";
        case kBlockedByBoth:
            return "  LUN(s) found under Volume "
                   "Manager\ncontrol as well as mapped to other hosts.  "
                   "Verify LUN usage and try storage disconnect and the "
                   "-full flag.\n";
        case kBlockedSharedExclusive:
            return "  LUN(s) mapped exclusively "
                   "to this host, try with devicetype dedicated.\n";
        default:
            return "\n";
    }
}

int StorageOperation::disconnectOrDelete(bool disconnect, bool hostOnly) {
    const command_info* info = getCmdInfo();
    const bool full = info != nullptr && info->full != 0;
    const std::string word = disconnect ? "disconnect" : "delete";
    const int type = getCmdType();
    const bool snapDisconnect = type == SNAP_DISCONNECT || m_kvapiSnapDisconnect;
    setDeviceType(0);

    if (info != nullptr && info->devicetype != nullptr && strcmp(info->devicetype, "shared") == 0) {
        // On another node the whole command runs on the master; this process ends there.
        const int status = setupClusterExecution(true);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1971,
                        "Cluster-wide operation cannot be done on this host.\n");
            return status;
        }
        setDeviceType(1);
    }

    if (!snapDisconnect && isNfsFileSpec(m_fileSpecList)) {
        reportError("StorageOperation", "???", CRBL_ERROR_INVALID_CMD, CRBL_ADMINERROR_LEVEL, 1856,
                    "NFS file_spec is not supported in %s command", getCommandTypeName(type));
        return CRBL_ERROR_INVALID_CMD;
    }

    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation:::disconnectOrDelete m_element_type=%d %s %s %s\n",
             m_element_type, word.c_str(), hostOnly ? "host-only" : "", full ? "-full" : "");

    int status = m_element_type != CMD_ELEMENT_LUN
                     ? processFileSpecsRemoval(m_fileSpecList, disconnect, hostOnly, full)
                     : removeNamedLuns(disconnect, hostOnly, full, word);

    if (status == 0 && g_disableOsStackClearance != 0) {
        clearErrorReports();
        clearWarningReports();
    }
    if (status == 0 && m_kvapiSnapDisconnect)
        status = setSoapResultText(type, "FileSpec snap disconnected successfully");
    return status;
}

int StorageOperation::removeNamedLuns(bool disconnect, bool hostOnly, bool full,
                                      const std::string& word) {
    const std::list<SoftPointer*>& luns = m_vizizSoftPointerList;
    const int type = getCmdType();
    const bool snapDisconnect = type == SNAP_DISCONNECT || m_kvapiSnapDisconnect;
    const bool shared = getDeviceType() == 1;

    warnIfFilersOfLunsInFailover(luns);

    int status = checkLunsExistence(luns, true);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::disconnectOrDelete: checkLunsExistence failed => %d\n", status);
        return status;
    }

    bool restricted = false;
    status = checkLunsOnRestrictedTwinvols(luns, restricted);
    if ((status != 0 || restricted) && !snapDisconnect) return CRBL_ERROR_NOT_SUPPORTED;

    if (snapDisconnect) {
        bool allCloned = false;
        std::string notCloned;
        status = verifyForAllFilerObjectsCloned(luns, allCloned, notCloned);
        if (status != 0) {
            reportError("StorageOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2733,
                        "Failed to verify if lun(s) are cloned or not");
            return status;
        }
        if (!allCloned) {
            const std::string text =
                notCloned +
                " Please use 'storage disconnect' or 'storage delete' to remove the luns.";
            reportError("StorageOperation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL,
                        2734, "%s", text.c_str());
            return CRBL_ERROR_NOT_SUPPORTED;
        }
    }

    bool ok = false;
    int reason = 0;
    status = checkUnmapRemoveLunsOk(luns, disconnect, full, ok, reason);
    if (!ok) {
        // A refusal without a status of its own still removes nothing and is no success.
        if (status != CRBL_ERROR_BUSY && status != 0) return status;
        reportError("StorageOperation", "???", CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 1486,
                    "LUN(s) in use, unable to %s.  %s", word.c_str(),
                    lunsInUseReason(reason).c_str());
        return CRBL_ERROR_BUSY;
    }

    if (type == STORAGE_DELETE || type == STORAGE_DISCONNECT)
        status = checkRbacForSoftPointers(disconnect ? "KV.Storage.Write" : "KV.Storage.Delete",
                                          kLunResource, luns);
    else if (snapDisconnect)
        status = checkRbacForQtrees("KV.SnapShot.Clone", luns);
    else if (type == HOST_DISCONNECT)
        status = checkRbacForSoftPointers("KV.Config.Write", kLunResource, luns);
    if (status != 0) return status;

    if (shared) {
        // The other nodes let go of the LUNs first.
        status = connectDisconnectLunsToSlaveNodes(luns, false);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::disconnectOrDelete: connectDisconnectLunsToSlaveNodes "
                     "failed => %d\n",
                     status);
            return status;
        }
    }

    const bool locking = g_enableParallelOps == 1;
    if (locking) {
        status = acquireLock(busLock);
        if (status != 0) return status;
    }
    status = removeLuns(luns, disconnect, hostOnly, false, false);
    if (status != 0) {
        if (locking) releaseLock(busLock);
        // The other nodes get back what they let go of; their answer changes nothing here.
        if (shared) connectDisconnectLunsToSlaveNodes(luns, true);
        return status;
    }
    status = undiscoverLuns();
    if (locking) {
        const int released = releaseLock(busLock);
        if (released != 0) return released;
    }
    return status;
}
