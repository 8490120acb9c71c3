// Best-effort creation of a snapshot group, for storage systems (or commands) without storage
// consistency groups: the snapshots are taken one after the other while the host file systems
// are frozen, and for a group of two or more the written-block counter of each checked LUN is
// read before and after, so that a write that slipped in between (a file system that could not
// be frozen, an application writing to a raw LUN) is detected. A detected write, or a failed
// freeze, deletes the snapshots and takes them again a bounded number of times; the file
// systems stay frozen across the retries and the waits between them, so the wait is the cost of
// a retry, never a longer freeze per attempt.
#include <unistd.h>

#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotGroup.h"
#include "sbl/storage/Viziz.h"

#define SGBE_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SG, __VA_ARGS__)

namespace {

constexpr int kNfsProtocol = 1;
constexpr int kNfsNotFrozenMessage = 1905;
constexpr int kWritesDetectedMessage = 1559;
constexpr const char* kRecoveryPrefix = "create snapshot: ";

// The restore commands: their rollback snapshots are taken without the NFS check.
bool isRestoreCommand(int cmdType) {
    return cmdType == SNAP_RESTORE || cmdType == KVAPI_SNAPSHOT_RESTORE ||
           cmdType == KVAPI_DATASET_SNAP_RESTORE;
}

bool isRetriable(int status) {
    return status % 1000 == CRBL_ERROR_FS_FREEZE_FAILED;
}

// Deletes the snapshots by name; what the deletions report (a snapshot of the group that was
// never made is "not found") is only traced, the operation's reports stay as they were.
void deleteQuietly(Operation* operation, const std::list<Snapshot*>& snapshots) {
    if (operation == nullptr) {
        SnapshotGroup::deleteSnapshots(operation, snapshots);
        return;
    }
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    SnapshotGroup::deleteSnapshots(operation, snapshots);
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
}

}  // namespace

int SnapshotGroup::getNfsList(Operation* operation, const std::list<Snapshot*>& snapshots,
                              HeldList<FileSpec>& nfsFileSpecs) {
    int status = 0;
    for (Snapshot* snapshot : snapshots) {
        for (const SoftPointer* sp : snapshot->getBaseFileSpecSoftPtrList()) {
            FileSpec* fileSpec = FileSpec::acquire(operation, status, *sp);
            if (fileSpec == nullptr) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                SGBE_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotGroup::getNfsList: %d NFS filespec => %d\n",
                           static_cast<int>(nfsFileSpecs.size()), status);
                return status;
            }
            auto* fileSystem = dynamic_cast<FileSystem*>(fileSpec);
            if (fileSystem != nullptr && fileSystem->getProtocol() == kNfsProtocol)
                nfsFileSpecs.push_back(fileSpec);
            else
                FileSpec::release(fileSpec);
        }
    }
    SGBE_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotGroup::getNfsList: %d NFS filespec => %d\n",
               static_cast<int>(nfsFileSpecs.size()), 0);
    return 0;
}

int SnapshotGroup::takeSnapshots(Operation* operation, const std::list<Snapshot*>& snapshots) {
    std::list<Snapshot*> all(snapshots.begin(), snapshots.end());
    for (Snapshot* snapshot : snapshots) {
        const char* name = snapshot->getObjectName();
        if (operation != nullptr) operation->recoveryLog(0, "%s %s", kRecoveryPrefix, name);
        int status = snapshot->create();
        if (status != 0) {
            if (operation != nullptr)
                operation->recoveryLog(1, "%s %s %s", kRecoveryPrefix, name, "failed");
            SGBE_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::takeSnapshots: Failed to create %s on %s => %d\n",
                       snapshot->getShortName().c_str(), snapshot->getFilerVolumeName().c_str(),
                       status);
            deleteQuietly(operation, all);
            return status;
        }
        if (operation != nullptr)
            operation->recoveryLog(1, "%s %s %s", kRecoveryPrefix, name, "successful");
        status = testpoint_hitn(0, "SnapshotGroup", "takeSnapshots", __FILE__, __LINE__);
        if (status != 0) {
            SGBE_TRACE(CRBL_ADMINERROR_LEVEL,
                       "SnapshotGroup::takeSnapshots: TESTPOINT: 'Failed' to create snapshot %s "
                       "=> %d\n",
                       name, status);
            deleteQuietly(operation, all);
            return status;
        }
    }
    return 0;
}

int SnapshotGroup::createSnapshotsBE(Operation* operation, bool print) {
    CRBL_ASSERT(!m_snapshotSps.empty());
    HeldList<Snapshot> heldSnapshots;
    int status = Snapshot::acquireList(operation, m_snapshotSps, heldSnapshots);
    const std::list<Snapshot*>& snapshots = heldSnapshots;
    if (status != 0) return status;
    if (snapshots.empty()) return 0;
    Snapshot* first = snapshots.front();
    const bool multiple = snapshots.size() >= 2;

    status = checkRestrictedTwinvols(operation, snapshots);
    if (status != 0) return status;

    HeldList<Viziz> heldLuns;
    const std::list<Viziz*>& luns = heldLuns;
    SoftPointerList namedLunSps;
    SoftPointerList lunSps;
    bool pastLunCollection = false;
    bool frozen = false;
    int retries = 0;
    int result = 0;

    // Steps before the first attempt; a failure here ends the call (no table of contents
    // or LUN list to take the snapshots with).
    auto prepare = [&]() -> int {
        const int cmdType = operation != nullptr ? operation->getCmdType() : 0;
        if (!multiple || isRestoreCommand(cmdType)) {
            int rc = setStopIoMode(operation, snapshots);
            if (rc != 0) return rc;
        } else {
            HeldList<FileSpec> nfs;
            int rc = getNfsList(operation, snapshots, nfs);
            if (rc != 0) return rc;
            std::string names;
            for (FileSpec* fileSpec : nfs) {
                if (!fileSpec->m_ioNotStopped) continue;
                if (!names.empty()) names += ", ";
                names += fileSpec->getObjectName();
            }
            nfs.clear();
            if (!names.empty()) {
                if (operation != nullptr)
                    operation->reportError(
                        "SnapshotGroup", "???", 1, 3, kNfsNotFrozenMessage,
                        "Kelvane cannot take a crash consistent snapshot because NFS (%s) cannot "
                        "be frozen.\nPlease use -unrelated option if filespecs in the command "
                        "line do not have dependent writes.\n",
                        names.c_str());
                return 1;
            }
        }
        int rc = getAllLuns(operation, snapshots, heldLuns, namedLunSps);
        if (rc != 0) return rc;
        pastLunCollection = true;
        for (Viziz* lun : luns) lunSps.push_back(new SoftPointer(lun));
        return createStocs(operation, snapshots, namedLunSps, lunSps);
    };

    // One attempt: counters, snapshots, counters again.
    const bool checkCounters = multiple;
    auto attempt = [&]() -> int {
        std::list<Viziz*> checked;
        if (checkCounters) {
            for (Viziz* lun : luns) {
                if (!lun->exists() || !lun->m_checkIo) continue;
                int rc = lun->updateBlocksStats();
                if (rc != 0) return rc;
                checked.push_back(lun);
            }
        }
        int rc = takeSnapshots(operation, snapshots);
        if (rc != 0) return rc;
        for (Viziz* lun : checked) {
            bool unchanged = false;
            rc = lun->isFrozenSinceLastCheck(unchanged);
            if (rc != 0) {
                SGBE_TRACE(CRBL_ADMINERROR_LEVEL,
                           "SnapshotGroup::createSnapshotsBE: failed to get the number of blocks "
                           "on lun %s : error: %d\n",
                           lun->getObjectName(), rc);
                return rc;
            }
            if (!unchanged) {
                SGBE_TRACE(CRBL_ADMINERROR_LEVEL,
                           "SnapshotGroup::createSnapshotsBE: failed: Number of written blocks has "
                           "changed on lun %s\n",
                           lun->getObjectName());
                return CRBL_ERROR_FS_FREEZE_FAILED;
            }
        }
        return 0;
    };

    // The failure path of the freeze and of an attempt: true when the attempt is to be made
    // again, false with result set when the call ends.
    auto retryAfter = [&](int failure) -> bool {
        deleteQuietly(operation, snapshots);
        result = failure;
        if (!isRetriable(failure)) return false;
        if (operation != nullptr) operation->clearErrorReports();
        ++retries;
        if (retries > g_SnapConsistencyRetries) {
            if (operation != nullptr)
                operation->reportError("SnapshotGroup", "???", failure, 2, kWritesDetectedMessage,
                                       "Detected I/Os while taking snapshot. Please quiesce your "
                                       "application.\nSee Kelvane Admin. Guide for more "
                                       "information.\n");
            return false;
        }
        if (print && operation != nullptr)
            operation->printOutput("Failed to freeze file system. Taking snapshot again...\n");
        SGBE_TRACE(CRBL_ADMINERROR_LEVEL,
                   "SnapshotGroup::createSnapshotsBE: failed to freeze fs, retry %d (out of %d) in "
                   "%d sec\n",
                   retries, g_SnapConsistencyRetries, g_SnapConsistencyRetrySleep);
        if (g_SnapConsistencyRetrySleep >= 1)
            sleep(static_cast<unsigned int>(g_SnapConsistencyRetrySleep));
        result = 0;
        return true;
    };

    status = prepare();
    if (status != 0) {
        deleteQuietly(operation, snapshots);
        result = status;
    } else {
        status = first->freezeFilespecs();
        bool again = true;
        if (status != 0) {
            again = retryAfter(CRBL_ERROR_FS_FREEZE_FAILED);
        } else {
            frozen = true;
        }
        while (again) {
            status = attempt();
            if (status == 0) {
                result = 0;
                break;
            }
            again = retryAfter(status);
        }
    }

    // The end: thaw what this call froze, clean the tables, give everything back.
    if (frozen && first->thawFilespecs() != 0) {
        // Snapshots taken around a freeze that could not be ended are not trusted: the command
        // fails, so it leaves none of them behind.
        if (result == 0) deleteQuietly(operation, snapshots);
        result = CRBL_ERROR_FS_FREEZE_FAILED;
    }
    if (pastLunCollection) {
        int cleanup = deleteStocs(snapshots);
        // A failed clean-up alone keeps the snapshots: each holds its table all the same.
        if (result == 0) result = cleanup;
    }
    return result;
}
