// The end of a snap connect, after success as after failure: the volume manager's configuration
// file is put right, a failed connect removes what it made (every unit's new LUNs, the NFS
// directories, then the volume clones it made, never those it reused), and everything the
// connect holds is released. The removal follows g_cleanupOnFailure: off, a failed connect
// leaves all it made for the administrator to look at.
#include <cassert>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

#define SC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void appendOnce(std::list<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return;
    names.push_back(name);
}

bool listedName(const std::list<std::string>& names, const std::string& name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

void deleteReports(ErrorReportList& reports) {
    for (ErrorReport* report : reports) delete report;
    reports.clear();
}

// Sets the host entities of a failed connect to what is really up on the host. A file system
// whose activation failed took its own steps back (no mount, no entry) but stays marked as
// existing, and its removal would stop at it ("FS ... is not found"), leaving every LUN below
// it: it is marked as absent, so that the clean-up goes by the LUNs. The disk set it stands on
// is imported all the same when its host volume answers; that set joins the list, to be
// deported before its LUNs go. The look-ups' reports are no news after a failed connect.
void markHostEntitiesUp(Operation* op, SoftPointerList& fileSpecs) {
    const ErrorReportList before = op->getErrorReports();
    std::list<SoftPointer*> diskSets;
    for (const SoftPointer* sp : fileSpecs) {
        if (sp->getClassName() != "FileSystem") continue;
        int status = 0;
        Held<FileSystem> fs(FileSystem::acquire(op, status, *sp));
        if (!fs) continue;
        if (fs->translate() != 0) {
            fs->setExists(false);
            SoftPointer* hvSp = fs->getHostVolumeSoftPtr();
            Held<HostVolume> hv(hvSp != nullptr ? HostVolume::acquire(op, status, *hvSp) : nullptr);
            SoftPointer* dgSp = nullptr;
            const int found = hv ? hv->getDiskGroupSoftPtr(dgSp) : CRBL_ERROR_NOT_FOUND;
            HeldSoftPointer dgSpHeld(dgSp);
            if (found == 0 && dgSp != nullptr && !SoftPointer::find(fileSpecs, dgSp) &&
                !SoftPointer::find(diskSets, dgSp))
                diskSets.push_back(dgSpHeld.take());
        }
    }
    for (SoftPointer* dg : diskSets) {
        int status = 0;
        Held<DiskGroup> group(DiskGroup::acquire(op, status, *dg));
        if (group) {
            group->setExists(true);  // its volume answered: imported
            group.reset();
        }
        fileSpecs.push_back(dg);
    }
    op->dropErrorReportsAddedSince(before);
}

}  // namespace

int SnapOperation::connectClosingSteps(SnapConnectState& st, int status) {
    if (st.endedBeforeClosing) return status;
    st.status = status;
    connectCleanupVmConfig(st);
    undoFailedConnect(st);
    st.nfsFileSpecSetCopies.clear();
    // Only types 44 and 76 have a connect response behind the pointer.
    if (st.response != nullptr && st.isWebServiceRequest) {
        if (st.status != 0) {
            st.response->SnapshotLocator = nullptr;
            st.response->ConnectedResources = nullptr;
        } else if (st.status == 0 && isDatasetOperation() && st.response->Message != nullptr) {
            st.response->Message->messageNumber = nullptr;
        }
    }
    releaseConnectState(st);
    return st.status;
}

void SnapOperation::connectCleanupVmConfig(SnapConnectState& st) {
    deleteReports(st.savedReports);
    saveErrorReportList(st.savedReports);
    VmAssistant* vm = nullptr;
    const int lookup = getVmAssistant(vm);
    if (lookup != 0 || vm == nullptr || st.status == CRBL_ERROR_CLEANUP_ERROR) {
        // A host without a volume manager leaves no report of the look-up; after status 50 the
        // file holds another operation's tags, which are not ours to remove.
        clearErrorReports();
        restoreErrorReportList(st.savedReports);
        return;
    }
    deleteReports(st.savedReports);
    bool fabricates = false;
    std::string errorText;
    int rc = vm->hasCapability(eVmCanFabricateDg, fabricates, errorText);
    if (rc != 0) {
        st.status = rc;
        reportError("SnapOperation", "???", rc, CRBL_ADMINERROR_LEVEL, 1946,
                    "Failed to read Volume Manager's capability : %s", errorText.c_str());
        return;
    }
    if (!fabricates) return;
    errorText.clear();
    rc = vm->handleDgActivateIfReboot(false, "", errorText);
    if (rc != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL,
                 "SnapOperation::snapConnect: handleDgActivateIfReboot failed => %d: %s\n", rc,
                 errorText.c_str());
        reportError("SnapOperation", "???", rc, CRBL_ADMINERROR_LEVEL, 1947,
                    "Unable to cleanup Volume Manager Configuration file. Please perform the "
                    "cleanup manually.\n");
    }
}

void SnapOperation::undoFailedConnect(SnapConnectState& st) {
    if (st.status == 0) return;
    // Every unit's new LUNs: those of the finished units, the failing unit's, and the one being
    // made when it failed.
    SoftPointerList luns(st.allNewLuns.view());
    for (const SoftPointer* sp : st.newLuns)
        if (!SoftPointer::find(luns, sp)) luns.push_back(new SoftPointer(*sp));
    if (st.newVizizSoftPtr != nullptr && !SoftPointer::find(luns, st.newVizizSoftPtr.get()))
        luns.push_back(new SoftPointer(*st.newVizizSoftPtr));
    // The volume clones this connect made; those it reused belong to earlier connects.
    std::list<std::string> clones;
    for (const std::string& name : st.cloneVolumeNames)
        if (!listedName(st.reusedCloneVolumeNames, name)) appendOnce(clones, name);
    for (const std::string& name : st.nfsCloneVolumeNames) appendOnce(clones, name);

    if (luns.empty() && st.nfsFilerDirSoftPtrs.empty() && clones.empty()) return;
    if (g_cleanupOnFailure == 0) {
        SC_TRACE(CRBL_WARNING_LEVEL,
                 "SnapOperation::snapConnect: clean-up disabled - %d LUNs, %d directories and %d "
                 "volume clones stay\n",
                 static_cast<int>(luns.size()), static_cast<int>(st.nfsFilerDirSoftPtrs.size()),
                 static_cast<int>(clones.size()));
        return;
    }

    int lunResult = 0;
    if (!luns.empty()) {
        SoftPointerList fileSpecs(st.preparedFileSpecSoftPtrs.view());
        markHostEntitiesUp(this, fileSpecs);
        if (!fileSpecs.empty()) {
            // Links the host entities to their devices so that their removal finds the LUNs;
            // what it cannot reach is no news after a failed connect.
            const ErrorReportList before = getErrorReports();
            SoftPointerList metaDevices;
            metaDevices.fill([&](std::list<SoftPointer*>& out) {
                return translateToMetaDevices(fileSpecs, out);
            });
            dropErrorReportsAddedSince(before);
        }
        lunResult = cleanupFileSpecsAndVdisks(fileSpecs, luns, false);
        SC_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapConnect: cleanupFileSpecsAndVdisks => %d\n",
                 lunResult);
    }
    if (!st.nfsFilerDirSoftPtrs.empty()) {
        SoftPointerList dirs(st.nfsFilerDirSoftPtrs.view());
        SoftPointerList twinvols;
        const int rc = removeFilerDirs(dirs, twinvols);
        SC_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapConnect: removeFilerDirs => %d\n", rc);
        if (rc == 0) destroyKVTwinvols(twinvols);
    }
    // A clone whose LUNs could not be removed stays with them, for the administrator.
    if (lunResult != 0 || clones.empty()) return;
    std::list<std::string> remaining;
    for (const std::string& name : clones) {
        std::string volumeName = name;
        HeldSoftPointer sp;
        SoftPointer* madeSp = nullptr;
        int rc = FilerVolume::makeCname(this, volumeName, madeSp);
        sp.reset(madeSp);
        if (rc != 0 || !sp) continue;
        Held<FilerVolume> volume(acquireOrFail<FilerVolume>(this, rc, *sp));
        if (!volume) continue;
        // The LUN removal takes unused product clones along; only what is left goes here.
        if (volume->exists()) remaining.push_back(name);
    }
    if (!remaining.empty()) cleanupVolumeClones(this, remaining);
}

SnapConnectState::SnapConnectState() = default;
SnapConnectState::~SnapConnectState() = default;

void SnapOperation::releaseConnectState(SnapConnectState& st) {
    st.snapshotSoftPtr.reset();
    if (st.snapshot != nullptr) Snapshot::release(st.snapshot);
    st.snapshot = nullptr;
    // A dataset request's table is the operation's own, which deletes it.
    st.stoc = nullptr;
    st.ownedStoc.reset();
    st.stocGeneralInfo = nullptr;
    st.cloneVolume.reset();
    st.cloneVolSoftPtr.reset();
    st.newVizizSoftPtr.reset();
    st.preparedFileSpecSoftPtrs.clear();
    st.newLuns.clear();
    st.allNewLuns.clear();
    st.allLunSoftPtrs.clear();
    st.lunFilerSoftPtrs.clear();
    st.unitLunSoftPtrs.clear();
    st.relatedSoftPtrs.clear();
    st.nfsFilerDirSoftPtrs.clear();
    st.volumeCloneSplitLuns.clear();
    st.cloneDirs.clear();
    st.nfsFileSpecSetCopies.clear();
    deleteReports(st.savedReports);
}
