// The last phase of snap connect before its closing steps: the host discovers the new LUNs,
// each unit's destination is linked to its devices, the LUNs are connected on the other nodes
// of a cluster-wide connect, the prepared host entities are activated, the result and the
// command's warnings are printed, the volume clones asked to be split are split and the
// web-service result is filled.
#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "soap/soapH.h"

#define SCA_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kConnectResponseType = 44;

// Copies of a soft-pointer list, the caller's.
std::list<SoftPointer*> copiesOf(const std::list<SoftPointer*>& list) {
    std::list<SoftPointer*> out;
    // cloneList hands back a list allocated on the heap, or null, in which case the result is
    // empty. splice moves the nodes over without copying the pointers again, so only the emptied
    // list itself is deleted here. The caller owns the elements and must pass them to
    // SoftPointer::clearList on each way out.
    std::list<SoftPointer*>* copies = SoftPointer::cloneList(list);
    if (copies != nullptr) {
        out.splice(out.end(), *copies);
        delete copies;
    }
    return out;
}

}  // namespace

// All records of a unit point to the same unit.connectInfo array, so a later change to that array
// shows in each of them. Null records are skipped, and the target vector is only appended to,
// which keeps what earlier units put there.
void SnapOperation::appendConnectedResources(
    SnapConnectUnit& unit, std::vector<KVSnapshotV11__ConnectedResource*>& records) {
    for (KVSnapshotV11__ConnectedResource* record : unit.connectedResources) {
        if (record == nullptr) continue;
        record->SourceLunConnectInfo = unit.connectInfo;
        records.push_back(record);
    }
}

// Works in two stages: one discovery for all new LUNs, under the bus lock when parallel operations
// are on, then a loop that links each unit to its devices. The loop runs only after a successful
// discovery. The first failing unit ends the method, and units linked before it are left as they
// are. The caller stores the returned value in st.status.
int SnapOperation::discoverAndLinkUnits(SnapConnectState& st) {
    // D2: one discovery for the whole command.
    printOutput("\tdiscovering new lun(s) ... ");
    if (g_enableParallelOps == 1) {
        const int locked = acquireLock(busLock);
        if (locked < 0) {
            st.endedBeforeClosing = true;
            return locked;
        }
    }
    st.status = discoverNewLuns(st.allNewLuns, false);
    // The lock is given back before the discovery's status is looked at, so a failed discovery
    // does not keep it. If the release fails as well, its negative status is the one returned.
    if (g_enableParallelOps == 1) {
        const int unlocked = releaseLock(busLock);
        if (unlocked < 0) {
            st.endedBeforeClosing = true;
            return unlocked;
        }
    }
    if (st.status != 0) {
        printOutput("*failed*\n");
        SCA_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapOperation::snapConnect: discoverNewLuns failed => %d\n", st.status);
        return st.status;
    }
    // D3: each unit's devices.
    for (SnapConnectUnit& unit : st.units) {
        std::list<SoftPointer*> unitLuns = copiesOf(unit.lunSoftPtrs);
        // For a raw LUN the two device lists are built only to see that the lookups succeed. They
        // are cleared at once and the status alone counts.
        if (unit.kind == UNIT_RAW_LUN) {
            std::list<SoftPointer*> metaDevices, physicalDevices;
            int status = MetaDevice::makeMetaDeviceSoftPtrList(this, unitLuns, metaDevices);
            if (status == 0)
                status =
                    MetaDevice::getPhysicalDeviceSoftPtrList(this, metaDevices, physicalDevices);
            SoftPointer::clearList(metaDevices);
            SoftPointer::clearList(physicalDevices);
            SoftPointer::clearList(unitLuns);
            if (status != 0) {
                SCA_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapOperation::snapConnect: devices of raw LUN %s not found => %d\n",
                          unit.baseName.c_str(), status);
                return status;
            }
            continue;
        }
        // Without a destination there is nothing to link; the unit is skipped and does not count
        // as failed.
        if (unit.destBaseSoftPtr == nullptr) {
            SoftPointer::clearList(unitLuns);
            continue;
        }
        int status = 0;
        SoftPointer base(*unit.destBaseSoftPtr);
        SCA_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapConnect: linking %s (%s)\n",
                  base.getName().c_str(), base.getClassName().c_str());
        FileSpec* fileSpec = FileSpec::acquire(this, status, base);
        if (fileSpec == nullptr) {
            SoftPointer::clearList(unitLuns);
            SCA_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::snapConnect: acquire %s => %d\n",
                      base.getName().c_str(), status);
            // A null object with status 0 would read as success in the caller, so that case is
            // turned into CRBL_ERROR_NOT_FOUND.
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        ErrorReportList saved;
        // The reports gathered so far are set aside to keep them apart from those of the probe.
        // After a successful probe its reports are dropped and the saved ones come back. After a
        // failed one the saved ones are discarded and the general message is added to the current
        // reports.
        saveErrorReportList(saved);
        // Read now because fileSpec is released before the value is used.
        const bool needsDeviceConfig = fileSpec->m_requireDeviceConfigInfo;
        // The probe gets copies of its own; unitLuns is needed again below for the device
        // configurations.
        std::list<SoftPointer*> probeLuns = copiesOf(unitLuns);
        status = fileSpec->probeAllAndLinkMdsPds(probeLuns);
        SoftPointer::clearList(probeLuns);
        FileSpec::release(fileSpec);
        if (status != 0) {
            printOutput("*failed*\n");
            SCA_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "SnapOperation::snapConnect: probeAllAndLinkMdsPds of %s => %d\n",
                      base.getName().c_str(), status);
            ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
            reportError("SnapOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1438,
                        "Device discovery failed.\n");
            SoftPointer::clearList(unitLuns);
            return status;
        }
        clearErrorReports();
        restoreErrorReportList(saved);
        if (needsDeviceConfig) {
            SCA_TRACE(CRBL_VERBOSE_LEVEL,
                      "SnapOperation::snapConnect: %d LUNs, %d device configurations\n",
                      static_cast<int>(unitLuns.size()),
                      static_cast<int>(unit.deviceConfigInfos.size()));
            const std::list<std::string> configs = unit.deviceConfigInfos;
            status = linkDeviceConfigInfosAndInitClones(unitLuns, configs);
            if (status != 0) {
                SoftPointer::clearList(unitLuns);
                SCA_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapOperation::snapConnect: device configuration of %s => %d\n",
                          base.getName().c_str(), status);
                return status;
            }
        }
        SoftPointer::clearList(unitLuns);
    }
    // D4.
    printOutput("done\n");
    return 0;
}

void SnapOperation::printConnectWarnings(SnapConnectState& st) {
    // D9, D10.
    st.lockedSnapshotsText.clear();
    // Each name is followed by a semicolon and a space, the last one too: s1 and s2 give "s1; s2;
    // ". The text is kept in st because the web-service result repeats it.
    for (const std::string& name : st.lockedSnapshots) st.lockedSnapshotsText += name + "; ";
    if (!st.lockedSnapshots.empty())
        printOutput("WARNING: The following snapshot(s) are locked: " + st.lockedSnapshotsText +
                    "\n");
    if (!st.failedReservationLuns.empty())
        printOutput("WARNING: Could not reserve space for the following luns: " +
                    st.failedReservationLuns + "\n");
}

int SnapOperation::holdDiskGroupNames(SnapConnectState& st) {
    if (g_enableParallelOps != 1 || m_vmLockHeld || st.dgNamesHeld) return 0;
    bool diskGroups = false;
    for (const SnapConnectUnit& unit : st.units) diskGroups = diskGroups || unit.kind == UNIT_DG;
    if (!diskGroups) return 0;
    // A name is free when no disk group of the host has it; it is taken only by the import,
    // long after the choice (the LUNs are cloned, mapped and found in between).
    const int locked = acquireLock(vmConfigLock);
    if (locked != 0) return locked;
    st.dgNamesHeld = true;
    return 0;
}

// The flag is cleared before the lock is released, so a second call returns 0 and does not release
// again, even when the first release failed.
int SnapOperation::releaseDiskGroupNames(SnapConnectState& st) {
    if (!st.dgNamesHeld) return 0;
    st.dgNamesHeld = false;
    return releaseLock(vmConfigLock);
}

int SnapOperation::connectDiscoverAndActivate(SnapConnectState& st) {
    // D1-D4.
    if (!st.units.empty()) {
        st.status = discoverAndLinkUnits(st);
        if (st.status != 0) return st.status;
    }
    // D5: the other nodes of a cluster-wide connect.
    if (getDeviceType() == 1) {
        for (SnapConnectUnit& unit : st.units) {
            std::list<SoftPointer*> luns = copiesOf(unit.lunSoftPtrs);
            const int status = connectDisconnectLunsToSlaveNodes(luns, true);
            SoftPointer::clearList(luns);
            if (status != 0) {
                SCA_TRACE(CRBL_COMMANDERROR_LEVEL,
                          "SnapOperation::snapConnect: connect on the other nodes => %d\n", status);
                st.status = status;
                st.endedBeforeClosing = true;
                return status;
            }
        }
    }
    // D6.
    if (!st.preparedFileSpecSoftPtrs.empty()) {
        std::list<SoftPointer*> fileSpecs = copiesOf(st.preparedFileSpecSoftPtrs);
        st.status = FileSpec::activateFilespecs(fileSpecs, this);
        SoftPointer::clearList(fileSpecs);
        // Done whether the activation succeeded or not, so a failed one does not keep the lock.
        // The first error wins: the status of the release counts only if the activation passed.
        const int released = releaseDiskGroupNames(st);
        if (st.status == 0) st.status = released;
        if (st.status != 0) {
            SCA_TRACE(CRBL_COMMANDERROR_LEVEL,
                      "SnapOperation::snapConnect: activateFilespecs failed => %d\n", st.status);
            return st.status;
        }
    }
    // D7.
    if (st.isWebServiceRequest && st.response != nullptr) {
        // An array that the response already has is kept. A new one is allocated by gSOAP in
        // st.soapContext and belongs to it, so nothing here deletes it.
        if (st.response->ConnectedResources == nullptr && st.soapContext != nullptr)
            st.response->ConnectedResources =
                soap_new_KVSnapshotV11__ArrayOfConnectedResource(st.soapContext);
        if (st.response->ConnectedResources != nullptr)
            for (SnapConnectUnit& unit : st.units)
                appendConnectedResources(unit, st.response->ConnectedResources->ConnectedResource);
    }
    // D8.
    if (st.status == 0) {
        const std::string printed =
            st.snapshot != nullptr ? st.snapshot->getPrintedName() : std::string();
        printOutput("Successfully connected to snapshot " + printed + "\n");
        if (g_disableOsStackClearance != 0) clearErrorReports();
        std::list<SoftPointer*> hostEntities = copiesOf(st.preparedFileSpecSoftPtrs);
        std::list<SoftPointer*> storage = copiesOf(st.nfsFilerDirSoftPtrs);
        // The entities are printed from copies, and a failure to print them is only traced: the
        // connect has done its work by then.
        if (printSnappedEntities(hostEntities, storage) != 0)
            SCA_TRACE(CRBL_ADMINERROR_LEVEL,
                      "SnapOperation::snapConnect: printSnappedEntities() failed. Ignored.\n");
        SoftPointer::clearList(hostEntities);
        SoftPointer::clearList(storage);
        st.status = 0;
    }
    // Has to come before the web-service result below, because it builds the
    // st.lockedSnapshotsText used there.
    printConnectWarnings(st);
    // D11: the volume clones asked to be split; a failed split fails the connect.
    if (!st.volumeCloneSplitLuns.empty()) {
        // Returning on a failed split also leaves the web-service result text unset.
        st.status = splitTwinvol(st.volumeCloneSplitLuns);
        if (st.status != 0) return st.status;
    }
    // D12.
    if (st.isWebServiceRequest && st.status == 0) {
        st.resultText = "snap connect successful. \n";
        if (!st.lockedSnapshotsText.empty())
            st.resultText +=
                "WARNING: The following snapshot(s) are locked: " + st.lockedSnapshotsText + "\n";
        if (!st.failedReservationLuns.empty())
            st.resultText += "WARNING: Could not reserve space for the following luns: " +
                             st.failedReservationLuns + "\n";
        // A result that cannot be stored makes the connect itself return that error.
        st.status = setSoapResultText(kConnectResponseType, st.resultText);
    }
    return st.status;
}
