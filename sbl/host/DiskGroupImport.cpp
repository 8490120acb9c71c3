// Bringing a disk group onto the host and taking it off again: import (or the rebuild from a
// configuration backup), rename, activate and deactivate, freeze and thaw, deport and
// disconnect. Restore commands get a pair of recovery-log records around each volume-manager
// step; the operation writes none for other commands.
#include "assistant/i86pc/VmAssistant.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/DiskGroupInternal.h"
#include "sbl/host/MetaDevice.h"

using namespace dgcodes;

namespace {
// Carries a disk group through its life on the host: imported from its LUN devices or rebuilt from
// a backup, activated, deactivated and deported, with m_state following from STATE_IMPORTED to
// STATE_ACTIVE, back to STATE_IMPORTED and on to STATE_DEPORTED. The work itself is done by
// m_vmAssistant; the methods gather its arguments, order the steps and turn its answers into
// traces and reports. Import reads m_metaDevSoftPtrList, so that list has to be filled first.
// Deactivation leaves the exclusive mode in m_exclusive for the next activation, and freezing
// leaves m_freezeCookie for the thaw. Host volumes go down before their group and come up after
// it.
const char* const kImportLabel = "import disk group: ";
const char* const kActivateLabel = "activate disk group: ";
const char* const kDeactivateLabel = "deactivate disk group: ";
const char* const kDeportLabel = "deport disk group: ";
}  // namespace

// Collects one cookie per LUN device, then makes a single import call for the whole group. Returns
// inside the loop come before recoveryBegin, so a LUN that can't be reached leaves no recovery
// record behind. When m_fabricateDg is set the group is rebuilt from its backup instead and
// nothing below runs.
int DiskGroup::import() {
    Operation* op = operation();
    if (m_fabricateDg) return fabricateDiskGroup();
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);

    StringList cookies, deviceConfigs;
    // cookies and deviceConfigs are filled in step: entry i of both belongs to the same LUN
    // device. Without m_requireDeviceConfigInfo the second list stays empty, so its size is either
    // that of cookies or zero.
    for (SoftPointer* sp : m_metaDevSoftPtrList) {
        int status = 0;
        Held<MetaDevice> md(MetaDevice::acquire(op, status, *sp));
        // acquire can come back empty with status still 0; that case gets a code of its own, so
        // that the caller doesn't take the missing device for success.
        if (!md) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
        std::string cookie;
        status = md->getMpluCookie(cookie);
        if (status != 0) {
            // The mark is set on the acquired object while it is still held, ahead of the report
            // that also needs its name.
            md->m_devicePresent = false;
            op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 1278,
                            "Kelvane could not import %s. Please check the LUN (%s) status on the "
                            "storage system and bring the LUN online if necessary",
                            getObjectName(), md->getObjectName());
            return status;
        }
        cookies.push_back(cookie);
        if (m_requireDeviceConfigInfo) {
            std::string config;
            md->getStoredDeviceConfig(config);
            deviceConfigs.push_back(config);
        }
    }
    // An empty list is only warned about: the volume manager is still asked, with no cookies, and
    // its answer decides.
    if (cookies.empty())
        DG_TRACE(CRBL_WARNING_LEVEL, "DiskGroup::import: no metadevices in %s\n", getObjectName());

    recoveryBegin(kImportLabel);
    // A group that is yet to be renamed is asked for under its old name. With m_oldDgName "dgA"
    // and m_dgName "dgB", the import looks for dgA when m_renameNeeded is set and for dgB
    // otherwise; rename() is the step that takes dgA to dgB.
    const std::string& name = m_renameNeeded ? m_oldDgName : m_dgName;
    std::string errorText;
    // The old and new host volume names are copied into StringLists, the form the volume-manager
    // calls take; the members stay as they are.
    StringList oldHv(m_oldHvNames.begin(), m_oldHvNames.end());
    StringList newHv(m_newHvNames.begin(), m_newHvNames.end());
    int status = m_vmAssistant->importDiskGroup(name, m_dgConfigInfo, cookies, deviceConfigs,
                                                m_resetDgId, oldHv, newHv, sharedSetting(op),
                                                m_oldDgName, m_vmVersion, errorText);
    // The record is closed before the result is looked at, so success and failure both complete
    // the pair.
    recoveryEnd(kImportLabel, status == 0);
    if (status == 0) {
        m_state = STATE_IMPORTED;
        return 0;
    }
    // The cookies are joined only on failure, for the trace; two cookies c1 and c2 come out as
    // "c1; c2; ".
    std::string cookieText;
    for (const std::string& cookie : cookies) cookieText += cookie + "; ";
    DG_TRACE(CRBL_ADMINERROR_LEVEL,
             "DiskGroup::import: failed to import %s:mplus(%d): %s, TOC config: %s, %d %s\n",
             getObjectName(), static_cast<int>(cookies.size()), cookieText.c_str(),
             m_dgConfigInfo.c_str(), status, errorText.c_str());
    op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 1199,
                    "Kelvane could not import %s: %s\n", getObjectName(), errorText.c_str());
    return status;
}

// Rebuilds the group from m_dgcfgBackupInfo by telling the volume manager which new device stands
// in for which old one. It checks m_vmAssistant itself because import() branches here before its
// own check. Unlike a plain import it writes no recovery records and leaves m_state alone.
int DiskGroup::fabricateDiskGroup() {
    Operation* op = operation();
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    StringList newDevices, oldDevices;
    std::string errorText;
    for (SoftPointer* sp : m_metaDevSoftPtrList) {
        int status = 0;
        Held<MetaDevice> md(MetaDevice::acquire(op, status, *sp));
        if (!md) return status != 0 ? status : CRBL_ERROR_DEVICE_NOT_FOUND;
        std::string cookie;
        status = md->getMpluCookie(cookie);
        if (status != 0) {
            md->m_devicePresent = false;
            op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 1950,
                            "Kelvane could not import %s. Please check the LUN (%s) status on the "
                            "storage system and bring the LUN online if necessary",
                            getObjectName(), md->getObjectName());
            return status;
        }
        newDevices.push_back(cookie);
        // The old device's name is read out of the config stored for this LUN and appended right
        // after the new cookie, so oldDevices[i] and newDevices[i] describe the same LUN. A name
        // that can't be read ends the rebuild, since skipping one would shift every later pair.
        if (m_requireDeviceConfigInfo) {
            std::string config, deviceName;
            md->getStoredDeviceConfig(config);
            status = m_vmAssistant->getDeviceNameFromDeviceConfig(config, deviceName, errorText);
            if (status != 0) {
                op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL,
                                1951,
                                "Couldn't get device name from the device config info stored in "
                                "the snapshot");
                return status;
            }
            oldDevices.push_back(deviceName);
        }
    }
    StringList oldHv(m_oldHvNames.begin(), m_oldHvNames.end());
    StringList newHv(m_newHvNames.begin(), m_newHvNames.end());
    int status = m_vmAssistant->fabricateDiskGroup(m_dgcfgBackupInfo, m_oldDgName, m_dgName, oldHv,
                                                   newHv, oldDevices, newDevices, errorText);
    if (status != 0) {
        op->reportError(getObjectName(), getClassName(), status, CRBL_FATALERROR_LEVEL, 1952,
                        "fabricateDiskGroup failed for DG %s : %s\n", getObjectName(),
                        errorText.c_str());
        return status;
    }
    // Marks the group as existing, which translate() demands before it will look at the disks.
    setExists(true);
    return 0;
}

// Renames from m_oldDgName to m_dgName without looking at m_renameNeeded, so it is up to the
// caller to decide whether a rename is due. The members keep both names afterwards.
int DiskGroup::rename() {
    Operation* op = operation();
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    int status = m_vmAssistant->renameDiskGroup(m_oldDgName, m_dgName);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::rename: failed to rename %s to %s:", m_oldDgName.c_str(),
                 m_dgName.c_str());
        op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 2026,
                        "Kelvane could not rename %s: %s\n", m_oldDgName.c_str(), "");
    }
    return status;
}

// Activates the group, then its host volumes, and finally asks the volume manager whether the
// group is really there. The recovery pair covers the first two steps; the closing check lies
// outside it and can still fail the call after a successful record was written.
int DiskGroup::activate() {
    Operation* op = operation();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::activate %s\n", getObjectName());
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    recoveryBegin(kActivateLabel);
    std::string errorText;
    // m_exclusive may have been set by an earlier deactivate() or disconnect() on this object, so
    // a group taken down from exclusive mode comes back in that mode. m_dgConfigInfo has to be
    // passed here, before translate() below, which can clear it.
    int result =
        m_exclusive ? m_vmAssistant->exclusiveActivateDiskGroup(m_dgName, m_dgConfigInfo, errorText)
                    : m_vmAssistant->activateDiskGroup(m_dgName, m_dgConfigInfo, errorText);
    if (result == 0) {
        m_state = STATE_ACTIVE;
        // Fills the host volume list for activateHostVolumes() if the group wasn't translated yet;
        // otherwise it returns at once and the existing list is used. Its result isn't examined,
        // so only the activation of the volumes decides how this goes on.
        translate();
        result = activateHostVolumes();
        if (result == 0) {
            std::string info;
            // A translation that did its work went through clean() and emptied m_dgConfigInfo, so
            // the information is fetched afresh. It goes through a local string, so a failed query
            // can't overwrite the member, and the failure is no more than a warning because the
            // group is already active.
            if (getDgConfigInfo(info) == 0)
                m_dgConfigInfo = info;
            else
                DG_TRACE(CRBL_WARNING_LEVEL,
                         "DiskGroup::activate: activate %s succeeded; failed to get configInfo\n",
                         getObjectName());
        }
    } else {
        DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::activate: %s failed to activate %d %s\n",
                 getObjectName(), result, errorText.c_str());
    }
    recoveryEnd(kActivateLabel, result == 0);
    if (result != 0) return result;

    bool present = false;
    // Two different outcomes end in kVmError: the query itself failing, and the query succeeding
    // with present left false. They are told apart by their report numbers, 1558 and 1564, not by
    // the code returned.
    int status = m_vmAssistant->hasDiskGroup(m_dgName, present, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DiskGroup::activate: Error from volume manager %s on hasDiskGroup(%s) call: %s\n",
                 m_vmType.c_str(), getObjectName(), errorText.c_str());
        op->reportError(getObjectName(), getClassName(), kVmError, CRBL_COMMANDERROR_LEVEL, 1558,
                        "Error from volume manager %s: %s ", m_vmAssistant->getName().c_str(),
                        errorText.c_str());
        return kVmError;
    }
    if (!present) {
        DG_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DiskGroup::activate: dg %s is not found, nothing to activate\n", getObjectName());
        op->reportError(getObjectName(), getClassName(), kVmError, CRBL_COMMANDERROR_LEVEL, 1564,
                        "Failed to get information about %s %s", getTypeWord().c_str(),
                        getObjectName());
        return kVmError;
    }
    return 0;
}

// Takes the host volumes down first and the group after them, the reverse of activate(). m_state
// moves back to STATE_IMPORTED only when both steps succeeded.
int DiskGroup::deactivate() {
    Operation* op = operation();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::deactivate %s\n", getObjectName());
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    recoveryBegin(kDeactivateLabel);
    std::string errorText;
    bool exclusive = false;
    // The mode must be read while the group is still active. When the query fails m_exclusive
    // keeps its earlier value and the deactivation goes ahead.
    int status = m_vmAssistant->isDiskGroupExclusive(m_dgName, exclusive, errorText);
    if (status == 0)
        m_exclusive = exclusive;
    else
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::deactivate: failed to discover whether %s is imported exclusive or "
                 "not (error %d) %s\n",
                 getObjectName(), status, errorText.c_str());
    int result = deactivateHostVolumes();
    if (result != 0) {
        // Some volumes may already be down when one of them fails, so all are brought up again and
        // the group stays active. The result of this attempt is dropped; the caller gets the error
        // that stopped the deactivation.
        activateHostVolumes();
        DG_TRACE(CRBL_INFO_LEVEL, "DiskGroup::deactivate: %s failed deactivate HostVolumes\n",
                 getObjectName());
    } else {
        result = m_vmAssistant->deactivateDiskGroup(m_dgName, errorText);
        if (result == 0)
            m_state = STATE_IMPORTED;
        else
            DG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DiskGroup::deactivate: %s failed to deactivate %d %s\n", getObjectName(),
                     result, errorText.c_str());
    }
    recoveryEnd(kDeactivateLabel, result == 0);
    return result;
}

// Freezes from the top down: host volumes first, then the group, if the volume manager can do
// that. The volumes are frozen before m_vmAssistant is even checked.
int DiskGroup::freeze() {
    Operation* op = operation();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::freeze %s\n", getObjectName());
    int status = freezeHostVolumes();
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::freeze: %s failed %d\n", getObjectName(),
                 status);
        return status;
    }
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    std::string errorText;
    bool has = false;
    status = m_vmAssistant->hasCapability(eVmCanFreezeDiskGroup, has, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::freeze: %s VM::hasCapability failed => %d : "
                 "%s\n",
                 getObjectName(), status, errorText.c_str());
        return status;
    }
    // Without group-level freezing the frozen host volumes are all there is to do, and that counts
    // as success.
    if (!has) return 0;
    // m_freezeCookie ties this call to the matching one in thaw(), which hands the same member
    // back, so it must not be changed between the two.
    status = m_vmAssistant->freezeDiskGroup(m_dgName, g_freezeTimeout, m_freezeCookie, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::freeze: %s failed to freeze at dg level %d: "
                 "%s\n",
                 getObjectName(), status, errorText.c_str());
        op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1663,
                        "Failed to freeze volume group %s : %s\n", m_dgName.c_str(),
                        errorText.c_str());
    }
    return status;
}

// Undoes freeze() in reverse order, the group before its host volumes. With no volume-manager
// assistant, or one without the capability, the group step is skipped and the volumes are still
// thawed.
int DiskGroup::thaw() {
    Operation* op = operation();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::thaw %s\n", getObjectName());
    if (m_vmAssistant != nullptr) {
        std::string errorText;
        bool has = false;
        int status = m_vmAssistant->hasCapability(eVmCanFreezeDiskGroup, has, errorText);
        // A capability query that fails is only traced, so that the host volumes still get their
        // thaw below.
        if (status != 0) {
            DG_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DiskGroup::thaw: %s VM::hasCapability failed => %d "
                     ": %s\n",
                     getObjectName(), status, errorText.c_str());
        } else if (has) {
            status = m_vmAssistant->thawDiskGroup(m_dgName, m_freezeCookie, errorText);
            if (status != 0) {
                DG_TRACE(CRBL_ADMINERROR_LEVEL,
                         "DiskGroup::thaw: %s failed to thaw at dg level "
                         "%d: %s\n",
                         getObjectName(), status, errorText.c_str());
                op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL,
                                1664, "Failed to thaw volume group %s : %s\n", m_dgName.c_str(),
                                errorText.c_str());
                return status;
            }
        }
    }
    int status = thawHostVolumes();
    if (status != 0)
        DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::thaw: %s failed %d\n", getObjectName(), status);
    return status;
}

// Removes the group from the host's volume manager. It doesn't deactivate anything itself;
// disconnect() is the method that does both.
int DiskGroup::deport() {
    Operation* op = operation();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::deport %s\n", getObjectName());
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    recoveryBegin(kDeportLabel);
    bool shared = false;
    // The deport call needs to know whether the group is shared, so that is settled first, and the
    // group isn't deported on a guess.
    int status = isShared(shared);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::isShared: %s VM::isSharedDiskGroup failed => "
                 "%d : %s\n",
                 getObjectName(), status, "");
        op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 1998,
                        "Unable to determine if disk group %s is shared.\n", m_dgName.c_str());
        return status;
    }
    std::string errorText;
    status = m_vmAssistant->deportDiskGroup(m_dgName, shared, errorText);
    recoveryEnd(kDeportLabel, status == 0);
    if (status == 0) {
        m_state = STATE_DEPORTED;
        return 0;
    }
    DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::deport: %s failed to deport %d %s\n",
             getObjectName(), status, errorText.c_str());
    op->reportError(getObjectName(), getClassName(), status, CRBL_COMMANDERROR_LEVEL, 1198,
                    "Kelvane could not deport %s: %s\n", m_dgName.c_str(), errorText.c_str());
    return status;
}

// Deactivates and deports in one go. Unlike deactivate() it goes straight to the group and leaves
// the host volumes out.
int DiskGroup::disconnect() {
    Operation* op = operation();
    DG_TRACE(CRBL_VERBOSE_LEVEL, "DiskGroup::disconnect %s\n", getObjectName());
    if (m_vmAssistant == nullptr) return op->checkVmAssistant(nullptr);
    recoveryBegin(kDeactivateLabel);
    std::string errorText;
    bool exclusive = false;
    // As in deactivate(), the mode is noted while it can still be asked for, and a failed query
    // doesn't stop the work.
    int status = m_vmAssistant->isDiskGroupExclusive(m_dgName, exclusive, errorText);
    if (status == 0)
        m_exclusive = exclusive;
    else
        DG_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DiskGroup::disconnect: failed to discover whether %s is imported exclusive or "
                 "not (error %d) %s\n",
                 getObjectName(), status, errorText.c_str());
    status = m_vmAssistant->deactivateDiskGroup(m_dgName, errorText);
    if (status != 0) {
        DG_TRACE(CRBL_ADMINERROR_LEVEL, "DiskGroup::disconnect: %s failed to deactivate %d %s\n",
                 getObjectName(), status, errorText.c_str());
        op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1534,
                        "Kelvane could not deactivate %s : %s\n", getObjectName(),
                        errorText.c_str());
        return status;
    }
    m_state = STATE_IMPORTED;
    // The deactivate pair is closed before deport() opens its own, so the two pairs follow each
    // other in the log rather than nest.
    recoveryEnd(kDeactivateLabel, true);
    status = deport();
    // deport() has reported its own error by now; 1535 adds that it happened on the way through a
    // disconnect.
    if (status != 0)
        op->reportError(getObjectName(), getClassName(), status, CRBL_ADMINERROR_LEVEL, 1535,
                        "Kelvane could not deport %s\n", getObjectName());
    return status;
}
