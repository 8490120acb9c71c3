// Rollback snapshots taken before a restore and deleted after it, and the clones and groups
// they are made with.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotGroup.h"

// Makes the snapshots a restore can be rolled back to and removes them again. Creation clones the
// objects in m_snapshotList under a suffixed name and takes the snapshots of all clones as one
// group, for a dataset under a lock per volume. The clones belong to the list they are put in,
// whose owner must release them. Removal goes on past failures, and a separate warning names what
// still exists.
#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
constexpr int kMissingSnapshot =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_SBL_DEV_ERROR);
// How long a dataset lock held elsewhere is waited for between tries, and after how long the
// locks already held are refreshed while waiting (seconds).
// A rollback snapshot a finished restore could not delete.
constexpr int kMsgRollbackLeft = 1618;
constexpr unsigned kDatasetLockPoll = 2;
constexpr time_t kDatasetLockRefresh = 30;

void releaseAll(std::list<Snapshot*>& snapshots) {
    while (!snapshots.empty()) {
        Snapshot* snapshot = snapshots.front();
        snapshots.pop_front();
        Snapshot::release(snapshot);
    }
}

}  // namespace

// Holds the global switch at 0 for the lifetime of the object; the destructor puts the old value
// back on every way out of the scope, so nested use also ends at the value found first.
SnapOperation::FallbackCopiesOff::FallbackCopiesOff() : m_saved(g_createVbbsFallbackSnaps) {
    g_createVbbsFallbackSnaps = 0;
}

SnapOperation::FallbackCopiesOff::~FallbackCopiesOff() {
    g_createVbbsFallbackSnaps = m_saved;
}

// Local time, then the process id, which tells apart two processes working in the same second: 5
// March 2024 14:07:09 with pid 812 gives 03052024_140709_812.
std::string SnapOperation::makeRollbackStamp(time_t when, long pid) {
    struct tm local = {};
    localtime_r(&when, &local);
    char stamp[32] = "";
    strftime(stamp, sizeof stamp, "%m%d%Y_%H%M%S", &local);
    return std::string(stamp) + "_" + std::to_string(pid);
}

// Appends one clone per snapshot and stops at the first failure. Clones made before it stay in the
// list, and the caller decides whether to use or release them.
int SnapOperation::cloneSnapshotList(const std::string& suffix, std::list<Snapshot*>& clones) {
    for (Snapshot* snapshot : m_snapshotList) {
        CRBL_ASSERT(NULL != snapshot);
        if (snapshot == nullptr) return kMissingSnapshot;
        const std::string name = std::string(snapshot->getObjectName()) + suffix;
        auto* softPtr = new (std::nothrow) SoftPointer("Snapshot", name, snapshot->getContext());
        if (softPtr == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            return kNoMemory;
        }
        int status = 0;
        Snapshot* copy = snapshot->clone(*softPtr, status);
        delete softPtr;
        if (copy == nullptr || status != 0) {
            SO_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::cloneSnapshotList: cloning %s as %s failed => %d\n",
                     snapshot->getObjectName(), name.c_str(), status);
            // An object that comes back together with an error is not in the list yet, so it has
            // to be released here.
            if (copy != nullptr) Snapshot::release(copy);
            return status != 0 ? status : kNoMemory;
        }
        clones.push_back(copy);
    }
    return 0;
}

int SnapOperation::takeSnapshotGroup(std::list<Snapshot*>& snapshots) {
    std::list<SblCommon*> objects(snapshots.begin(), snapshots.end());
    SoftPointerList softPtrs;
    int status = Snapshot::makeCnameList(this, objects, softPtrs);
    if (status == 0) {
        auto* group = new (std::nothrow) SnapshotGroup(softPtrs);
        if (group == nullptr) {
            addErrorReport(ErrorReport::createNoMemory());
            status = kNoMemory;
        } else {
            std::list<SnapshotGroup*> groups{group};
            FallbackCopiesOff noCopies;
            status = SnapshotGroup::createSnapshots(this, groups, false);
            delete group;
        }
    }
    softPtrs.clear();
    return status;
}

// A nonzero status does not mean an empty list: if the second of three clones fails with a status
// other than the two tested below, the first is still taken and stays listed, the third is never
// tried, and the second's status is returned.
int SnapOperation::createRollback(std::list<Snapshot*>& rollbackSnapshots) {
    const time_t when = m_rollbackStampTime != 0 ? m_rollbackStampTime : time(nullptr);
    const std::string mark =
        std::string(kRollbackMark) + makeRollbackStamp(when, static_cast<long>(getpid()));
    int status = 0;
    std::list<std::string> heldLocks;

    const bool dataset = isDatasetOperation();
    if (dataset) {
        std::list<std::string> volumes;
        for (Snapshot* snapshot : m_snapshotList)
            if (snapshot != nullptr) volumes.push_back(snapshot->getFilerVolumePrintedName());
        // Sorting gives every process that runs this the same lock order, so two of them cannot
        // each wait for a volume the other holds; unique then keeps a volume from being locked
        // twice.
        volumes.sort();
        volumes.unique();
        time_t lastRefresh = 0;
        for (const std::string& volume : volumes) {
            while (status == 0) {
                bool taken = false;
                status = acquireDatasetLockOnPath(this, volume, true, taken);
                if (status != 0 || taken) break;
                // Held by another process: keep ours alive while waiting for it.
                const time_t now = time(nullptr);
                // lastRefresh starts at 0, so the first wait refreshes the held locks at once, and
                // later ones do so when more than 30 seconds have passed. A failed refresh sets
                // status, which ends both the wait and the locking.
                if (now - lastRefresh > kDatasetLockRefresh) {
                    for (const std::string& held : heldLocks) {
                        status = releaseOrRefreshDatasetLockOnPath(this, held, false);
                        if (status != 0) break;
                    }
                    lastRefresh = now;
                }
                if (status == 0) sleep(kDatasetLockPoll);
            }
            if (status != 0) break;
            heldLocks.push_back(volume);
        }
    }

    int cloneStatus = 0;
    if (status == 0) {
        cloneStatus = cloneSnapshotList(mark, rollbackSnapshots);
        if (cloneStatus == kMissingSnapshot || cloneStatus == kNoMemory) {
            // Nothing is taken when the list itself is unusable.
            releaseAll(rollbackSnapshots);
            status = cloneStatus;
        }
    }
    if (status == 0 && !rollbackSnapshots.empty()) {
        status = takeSnapshotGroup(rollbackSnapshots);
        if (status != 0) {
            // The group deletes what it took; anything still standing goes here.
            std::list<Snapshot*> left;
            // left only borrows the pointers: the snapshots are removed through it first, and the
            // objects are released afterwards through the list that owns them.
            for (Snapshot* snapshot : rollbackSnapshots)
                if (snapshot->exists()) left.push_back(snapshot);
            if (!left.empty()) removeRollbackSnapshots(left);
            releaseAll(rollbackSnapshots);
        }
    }
    // A clone that could not be made leaves its volume without a rollback snapshot: the
    // restore must learn of it even though the ones cloned before it were taken.
    if (status == 0) status = cloneStatus;

    if (dataset) {
        // Runs after failures too, over just the locks that were taken. A release error is
        // returned only if nothing failed earlier, so it does not hide the first cause.
        for (const std::string& held : heldLocks) {
            const int released = releaseOrRefreshDatasetLockOnPath(this, held, true);
            if (status == 0) status = released;
        }
    }
    SO_TRACE(CRBL_INFO_LEVEL, "SnapOperation::createRollback: %zu rollback snapshot(s) => %d\n",
             rollbackSnapshots.size(), status);
    return status;
}

// Tries every snapshot even after a failure and returns the status of the last one that failed.
// The list and its objects stay with the caller; if getVolRestoreMethod fails, nothing is deleted.
int SnapOperation::removeRollbackSnapshots(std::list<Snapshot*>& snapshots) {
    std::string method;
    int result = getVolRestoreMethod(method);
    if (result != 0) return result;
    const bool execute = method == "execute";
    ErrorReportList saved;
    // The reports present on entry are set aside, because the clear at the end would otherwise
    // drop them along with those of the deletions.
    if (execute) saveErrorReportList(saved);

    for (Snapshot* snapshot : snapshots) {
        if (snapshot == nullptr) continue;
        const std::string name = snapshot->getObjectName();
        recoveryLog(0, "%s %s", "remove rollback snapshot: ", name.c_str());
        const int status = snapshot->remove();
        recoveryLog(1, "%s %s %s", "remove rollback snapshot: ", name.c_str(),
                    status == 0 ? "successful" : "failed");
        if (status != 0) {
            SO_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::removeRollbackSnapshots: %s could not be deleted => %d\n",
                     name.c_str(), status);
            result = status;
        }
    }
    if (execute) {
        // The volume restore succeeded or failed on its own; these deletions add nothing the
        // user must read, the status alone tells of them.
        clearErrorReports();
        restoreErrorReportList(saved);
    }
    return result;
}

// Goes by what still exists rather than by status: a snapshot that is gone in spite of a delete
// error is not named, and with none left there is no warning.
void SnapOperation::warnOfRollbackSnapshotsLeft(const std::list<Snapshot*>& snapshots, int status) {
    std::list<std::string> left;
    for (Snapshot* snapshot : snapshots)
        if (snapshot != nullptr && snapshot->exists()) left.push_back(snapshot->getObjectName());
    if (left.empty()) return;
    const bool many = left.size() > 1;
    std::string text = std::string("The restore is done, but its rollback snapshot") +
                       (many ? "s" : "") + " could not be deleted:\n";
    for (const std::string& name : left) text += "\t\t" + name + "\n";
    text += std::string("Delete ") + (many ? "them" : "it") + " once no longer needed with\n";
    for (const std::string& name : left) text += "\t\tsnap delete " + name + "\n";
    reportError("SnapOperation", "???", status, CRBL_WARNING_LEVEL, kMsgRollbackLeft, "%s",
                text.c_str());
}

// Adds the clones to m_rollbackSnapList without taking the snapshots. While a FallbackCopiesOff
// object lives, the switch is 0 and this returns at once.
int SnapOperation::cloneVbbsFallbackSnapshots() {
    if (g_createVbbsFallbackSnaps == 0) return 0;
    return cloneSnapshotList(kFallbackSuffix, m_rollbackSnapList);
}
