// The versions a table records (its format and the product that wrote it) read as numbers,
// and the check that a snapshot's host objects can be rebuilt on this host: the same operating
// system, and the same volume-manager version unless strict checking is off.
#include <strings.h>

#include <climits>
#include <cstring>
#include <list>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/SnapshotTOC.h"

// Turns recorded version texts into number pairs and decides whether this host matches the one the
// snapshot was taken on. strictVersionCheck works in two stages: first the operating system, whose
// mismatch is an error whatever the strict setting, then the volume manager, whose mismatch is an
// error or a warning depending on g_strictVersionChecking. The kind of records in the table
// decides whether the first stage runs and which message it gives, and a table without disk groups
// ends the check before the second.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

// Both std::string and the %s formats need a real string, so an absent text is read as empty.
const char* orEmpty(const char* text) {
    return text != nullptr ? text : "";
}

// The value of the leading decimal digits of text; 0 when it starts with none.
int leadingNumber(const char* text) {
    long value = 0;
    // Stops at the first character that isn't a digit, so "7.2" gives 7 and "x7" gives 0. The text
    // itself must not be null.
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Testing after each digit caps an overlong number at INT_MAX instead of letting the value
        // grow with the length of the text.
        if (value > INT_MAX) return INT_MAX;
    }
    return static_cast<int>(value);
}

// "<major>.<minor>": both numbers, or 30 for a text without a point (absent and empty too).
int parseVersion(const char* snapName, const char* text, int& major, int& minor) {
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::getStocVersion: %s, STOC version:'%s'\n",
              orEmpty(snapName), text != nullptr ? text : "(null)");
    // The split is at the first point. "1.10" gives 1 and 10, so the minor part counts as a whole
    // number and 10 ranks above 7; "1.7.2" gives 1 and 7; ".5" gives 0 and 5. On failure major and
    // minor are not written.
    const char* point = text != nullptr ? std::strchr(text, '.') : nullptr;
    if (point == nullptr) return CRBL_ERROR_BAD_STOC;
    major = leadingNumber(text);
    minor = leadingNumber(point + 1);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getStocVersion: %s, STOC version: %d.%d\n",
              orEmpty(snapName), major, minor);
    return 0;
}

// Which OS message, if any, the table calls for: 0 to skip the check (an NFS-only table when
// the user supplies mount options), else 1685 or 9812.
int osMessageFor(const STOC_info& stoc, const command_info* cmdInfo) {
    if (stoc.dg_info != nullptr) return 1685;
    // A device with neither partitions nor a file-system type decides nothing, so the walk goes on
    // and the NFS test below may still apply.
    for (const STOC_basedeviceinfo* bd = stoc.basedevice_info; bd != nullptr; bd = bd->next) {
        const bool hasFs = bd->fsinfo != nullptr && bd->fsinfo->fs_type != nullptr &&
                           bd->fsinfo->fs_type[0] != '\0';
        if (bd->partition_info != nullptr || hasFs) return 1685;
    }
    const STOC_nfsinfo* nfs = stoc.nfs_info;
    // Only the first NFS record is looked at. The type is matched as a substring, so "nfs4" counts
    // as well as "nfs".
    if (nfs != nullptr && nfs->fsinfo != nullptr && nfs->fsinfo->fs_type != nullptr &&
        std::strstr(nfs->fsinfo->fs_type, "nfs") != nullptr) {
        const bool mntopts =
            cmdInfo != nullptr && cmdInfo->mntopts != nullptr && cmdInfo->mntopts[0] != '\0';
        return mntopts ? 0 : 9812;
    }
    // Reached by an empty table too, so the operating system is checked unless the NFS branch says
    // otherwise.
    return 1685;
}

}  // namespace

// Answers 0 with both numbers set, or CRBL_ERROR_BAD_STOC when the recorded text has no point.
// Callers must test the status before using the numbers.
int SnapshotTOC::getStocVersion(int& major, int& minor) {
    return parseVersion(m_snapname, m_STOC.stoc_version, major, minor);
}

int SnapshotTOC::getProductVersion(int& major, int& minor) {
    return parseVersion(m_snapname, m_STOC.product_version, major, minor);
}

// Needs an operation, for the command's options and the error reports, and a table that was read.
// Mismatches are reported on op here, so a caller needs only the returned status.
int SnapshotTOC::strictVersionCheck(Operation* op) {
    if (op == nullptr || !m_stocRead) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::strictVersionCheck: STOC is not initialized => %d\n",
                  CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_INITIALIZED));
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_INITIALIZED);
    }
    const char* snapName = orEmpty(m_snapname);
    // Affects the volume-manager comparison alone: with strict checking on a mismatch is an error,
    // otherwise a warning that lets the connect go on.
    const int vmSeverity =
        g_strictVersionChecking != 0 ? CRBL_ADMINERROR_LEVEL : CRBL_WARNING_LEVEL;

    const int osMessage = osMessageFor(m_STOC, op->getCmdInfo());
    if (osMessage != 0) {
        const std::string tocOs = orEmpty(m_STOC.host_os_name);
        const std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
        bool compatible = false;
        std::string hostOs;
        // Starts as a failure because the compatibility question is put only when there is exactly
        // one assistant. With none or several, the test below treats the host as not matching, and
        // hostOs stays empty in the message.
        int ret = CRBL_ERROR_INTERNAL_ERROR;
        if (assistants.size() == 1)
            ret = assistants.front()->isOsCompatible(tocOs, compatible, hostOs);
        if (ret != 0 || !compatible) {
            TOC_TRACE(
                CRBL_ADMINERROR_LEVEL,
                "SnapshotTOC::strictVersionCheck: TOC OS name (%s) doesn't match OS name (%s)",
                tocOs.c_str(), hostOs.c_str());
            if (osMessage == 9812) {
                op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_BAD_STOC, CRBL_ADMINERROR_LEVEL,
                                9812,
                                "Host OS (%s) does not match OS in snapshot %s : (%s). Please use "
                                "-mntopts",
                                hostOs.c_str(), snapName, tocOs.c_str());
            } else {
                op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_BAD_STOC, CRBL_ADMINERROR_LEVEL,
                                1685, "Host OS (%s) does not match OS in snapshot %s : (%s).",
                                hostOs.c_str(), snapName, tocOs.c_str());
            }
            return CRBL_ERROR_BAD_STOC;
        }
    }

    if (m_STOC.dg_info == nullptr) {
        TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::strictVersionCheck: no dg in snapshot");
        return 0;
    }
    // The first disk group stands for the whole table; the volume-manager name and version of
    // later groups are not compared.
    const std::string tocVm = orEmpty(m_STOC.dg_info->vm_name);
    const std::string tocVersion = orEmpty(m_STOC.dg_info->vm_version);

    VmAssistant* vm = nullptr;
    int ret = op->getVmAssistant(vm);
    if (ret != 0 || vm == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::strictVersionCheck: no vmAssistant");
        // An assistant that is missing without an error status still has to give a failure, hence
        // the substitute code.
        return ret != 0 ? ret : CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    std::string hostVm = vm->getName();
    if (hostVm.empty()) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::strictVersionCheck: vmAssistant::getName failed => %d", 0);
        op->reportError(snapName, "SnapshotTOC", 0, CRBL_ADMINERROR_LEVEL, 1686,
                        "Kelvane could not get volume manager type");
        return 0;
    }
    std::string hostVersion, build, printable, error;
    ret = vm->getVersion(hostVersion, build, printable, error);
    if (ret != 0) {
        TOC_TRACE(CRBL_ADMINERROR_LEVEL,
                  "SnapshotTOC::strictVersionCheck: vmAssistant::getVersion failed => %d", ret);
        // A version that can't be read ends the check with the assistant's own status whatever the
        // strict setting; only a proven mismatch can be reduced to a warning.
        op->reportError(snapName, "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL, 1687,
                        "Kelvane could not get volume manager %s version: %s", hostVm.c_str(),
                        error.c_str());
        return ret;
    }
    // Names are compared without regard to case, versions as exact text. "LVM 2.0" matches "lvm
    // 2.0", but "2.0" and "2.00" differ.
    const bool sameName = strcasecmp(hostVm.c_str(), tocVm.c_str()) == 0;
    if (sameName && hostVersion == tocVersion) return 0;

    TOC_TRACE(vmSeverity,
              "SnapshotTOC::strictVersionCheck: TOC VM (%s %s) doesn't match VM (%s %s)",
              tocVm.c_str(), tocVersion.c_str(), hostVm.c_str(), hostVersion.c_str());
    // Names that differ only in case are one volume manager: show the snapshot's spelling.
    if (sameName) hostVm = tocVm;
    op->reportError(snapName, "SnapshotTOC", CRBL_ERROR_BAD_STOC, vmSeverity, 1688,
                    "Host volume manager version (%s %s) does not match volume manager version in "
                    "snapshot %s: (%s %s)",
                    hostVm.c_str(), hostVersion.c_str(), snapName, tocVm.c_str(),
                    tocVersion.c_str());
    // The mismatch has been reported by now in either case; the severity only decides whether the
    // caller sees a failure.
    return vmSeverity == CRBL_ADMINERROR_LEVEL ? CRBL_ERROR_BAD_STOC : 0;
}
