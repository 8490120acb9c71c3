// What a host-entity command's restore and connect preparation reads of its snapshot: the
// snapshot object, its table of contents, the NFS file systems a restore names and the
// storage-stack types recorded in the table: the snapshot objects' answers to the host-entity
// operations (SnapshotSetupCalls), which SnapshotTOC.cpp hands over while the program starts.
#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotAnswers.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

const char* const kObjName = "FileSpecOperation";
const char* const kClassName = "CLASS_FILESPEC_OPERATION,";

OsAssistant* theOsAssistant() {
    std::list<OsAssistant*> assistants = OsAssistant::assistantList != nullptr
                                             ? OsAssistant::getAssistants()
                                             : std::list<OsAssistant*>();
    CRBL_ASSERT(assistants.size() == 1);
    return assistants.size() == 1 ? assistants.front() : nullptr;
}

SnapshotTOC* makeSnapshotTOC(Snapshot* snapshot, const std::string& qtreeName) {
    return new SnapshotTOC(snapshot, qtreeName);
}

void removeTable(SnapshotTOC* toc) {
    delete toc;
}

// The preparation's snapshot side for op (FileSpecOperation::readSnapshotForSetup); deferred:
// the preparation ends with op's deferred status and reports.
int readForSetup(FileSpecOperation* op, const FileSpecOperation::SnapshotSetupRequest& request,
                 std::string& fsType, std::string& vmType, std::string& mpType, bool& deferred) {
    deferred = false;
    const std::string& snapName = request.snapName;
    const bool restore = request.restore;
    // "system:/vol/volume[/qtree]:snapshot"
    std::string filerName, volPath, shortName;
    int status = ParseNames::parseSnapshotName(snapName, filerName, volPath, shortName);
    if (status != 0) return status;
    std::string qtreeOfName;
    const size_t afterVolume = volPath.find('/', volPath.rfind("/vol/") == 0 ? 5 : 1);
    if (afterVolume != std::string::npos) {
        qtreeOfName = volPath.substr(afterVolume + 1);
        volPath.erase(afterVolume);
    }
    SoftPointer* snapSp = nullptr;
    status = Snapshot::makeCname(op, filerName.empty() ? volPath : filerName + ":" + volPath,
                                 qtreeOfName, shortName, snapSp);
    HeldSoftPointer snapSpHeld(snapSp);
    if (status != 0) return status;
    Snapshot* snapshot = Snapshot::acquire(op, status, *snapSp);
    snapSpHeld.reset();
    if (snapshot == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    if (request.datasetRestore) {
        // Restores of one dataset member take turns: each holds the volume's dataset lock
        // from before it looks at the host entities to its end, so that a second one neither
        // finds them off line nor takes them off line under the first.
        status = op->holdDatasetLockForCommand(snapshot->getFilerVolumePrintedName());
        if (status != 0) return status;
    }
    if (restore) {
        // A snapshot of a restricted volume clone is the connect's, not a restore point:
        // whatever the command names (the clone's parent, or the clone's own file system),
        // the restore is refused here, before anything is looked at or changed. The volume
        // reports the refusal.
        bool restricted = false;
        status = snapshot->isOnRestrictedClone(restricted);
        if (status != 0) return status;
        if (restricted) return CRBL_ERROR_NOT_SUPPORTED;
    }
    status = snapshot->checkExistence();
    if (status != 0) return status;

    // The types in use before the table's replace them.
    StorageInterface& stack = StorageInterface::Instance();
    fsType = stack.GetFSType();
    vmType = stack.GetVMType();
    mpType.clear();

    std::unique_ptr<SnapshotTOC> ownToc;
    SnapshotTOC* toc = nullptr;
    if (op->isDatasetContext()) {
        delete op->m_stoc_p;
        op->m_stoc_p = FileSpecOperation::s_makeSnapshotTOC(snapshot, snapshot->getSnapQtree());
        toc = op->m_stoc_p;
    } else {
        ownToc.reset(FileSpecOperation::s_makeSnapshotTOC(snapshot, ""));
        toc = ownToc.get();
    }
    if (toc == nullptr) return CRBL_ERROR_NO_MEMORY;

    if (request.namesFiles) op->m_nfsRestoreType = "file";

    STOC_info* contents = nullptr;
    status = toc->readSTOC(contents);
    if (status != 0) return status;

    if (restore && (op->isNfsOnly() || !op->isMigrateNfsVersion())) {
        OsAssistant* os = request.fileSystems.empty() ? nullptr : theOsAssistant();
        for (auto name = request.fileSystems.begin();
             name != request.fileSystems.end() && os != nullptr; ++name) {
            std::string canonical, errorText;
            int rc = os->canonicalizePath(*name, canonical, errorText);
            if (rc != 0) {
                op->addErrorReport(new ErrorReport(kObjName, kClassName, rc, CRBL_ADMINERROR_LEVEL,
                                                   2200, errorText));
                return rc;
            }
            const bool checkVersion = !op->isMigrateNfsVersion() && !request.mountOptionsGiven;
            bool isNfs = false;
            bool versionSupported = true;
            rc = toc->isNfsFileSpec(canonical, isNfs, checkVersion, versionSupported);
            if (rc != 0) {
                FS_TRACE(CRBL_VERBOSE_LEVEL, "Unable to check if fileSpec is of type nfs\n");
                return rc;
            }
            if (!isNfs) {
                if (!op->isNfsOnly()) continue;
                deferred = true;
                return 0;
            }
            if (checkVersion && !versionSupported) {
                op->reportError(kObjName, kClassName, CRBL_ERROR_NOT_SUPPORTED,
                                CRBL_ADMINERROR_LEVEL, 9801,
                                "The version of NFS used during snapshot creation is not supported "
                                "on the storage system. Please change the configuration variable "
                                "\"enable-migrate-nfs-version\" to \"on\" which will attempt to "
                                "restore using the higher version of NFS\n");
                return CRBL_ERROR_NOT_SUPPORTED;
            }
        }
    }

    return toc->getStackTypesFromSTOC(fsType, vmType, mpType);
}

}  // namespace

SnapshotSetupCalls snapshotSetupCalls() {
    return {makeSnapshotTOC, readForSetup, removeTable, Snapshot::makeErrorInvalidSnapNameAsLun};
}
