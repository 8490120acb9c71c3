// The working state of one snap restore. SnapOperation::zureVovudud makes it on its stack and
// hands it by reference to every phase (checks, rollback, host preparation, storage restore,
// reactivation, recovery). It has no destructor of its own work: what it owns is given back
// by SnapOperation::releaseRestoreState at the end of the command, on every path.
//
// Ownership: "owned" lists hold soft pointers (copies) or acquired snapshot objects that
// releaseRestoreState deletes or releases; "borrowed" entries belong to another list or to
// the command object and are only unlinked.
#ifndef SBL_SNAPRESTORESTATE_H
#define SBL_SNAPRESTORESTATE_H

#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"

class Snapshot;
class KVSnapshot__RestoreJobResult;
struct soap;

// Gives back a job result made on the heap, with its check results.
struct FreeHeapJobResult {
    void operator()(KVSnapshot__RestoreJobResult* result) const;
};

struct SnapRestoreState {
    // ----- the request -----------------------------------------------------------------------
    // The request's memory and job result slot as the dispatcher gave them (borrowed; both
    // may be null, e.g. on the command line). For type 46 a non-null response is the slot: a
    // KVCommon__JobResult* that receives the job result of a volume restore.
    struct soap* soap = nullptr;
    void* response = nullptr;
    // Volume restore through the web service: the job result with the check results, made
    // in the request's memory and stored in the response (borrowed from the request).
    KVSnapshot__RestoreJobResult* jobResult = nullptr;
    // The job result when it was made on the heap (no request memory) and not handed to a
    // slot: jobResult then points at it, and it is freed at the end.
    Held<KVSnapshot__RestoreJobResult, FreeHeapJobResult> ownedJobResult;

    // ----- phase outcome ---------------------------------------------------------------------
    // Set by a phase together with its non-zero answer when the failure fails the restore
    // (the recovery of restoreRecover follows); a non-zero answer with it clear stops the
    // command with that status, nothing rolled back.
    bool failRestore = false;

    // ----- set-up ----------------------------------------------------------------------------
    // "partialRestore", "preview", "execute" or the configured method; "lunrestore" once a
    // failed volume restore falls back to a LUN restore.
    std::string restoreMethod;
    // The method is "preview" or "execute"; cleared on the fallback.
    bool volumeRestore = false;
    // Command type 46.
    bool webServiceRestore = false;
    bool verbose = false;
    // The command runs across the cluster (device type "shared" and the cluster set-up passed).
    bool clusterWide = false;
    // The OS needs the LUNs discovered before a single-file restore (preset true).
    bool discoverBeforePelt = true;
    // Related snapshots or more than one snapshot: a failed volume restore can only fall back
    // to a LUN restore from the vbbs fallback snapshots.
    bool fallbackNeeded = false;
    // The user agreed to go on without fallback snapshots.
    bool fallbackDeclined = false;
    // A failed volume restore is being redone as a LUN restore.
    bool fallbackInProgress = false;
    // The first entry of the command's snapshot list once related snapshots were added
    // (borrowed from m_snapshotList; stays on the snapshot it named after the fallback).
    Snapshot* firstSnapshot = nullptr;

    // ----- checks ----------------------------------------------------------------------------
    // The snapshot name the last snapshot's table of contents records.
    std::string stocSnapName;
    // ".CREATE_INCOMPLETE_<stamp>" of a snapshot first taken under a temporary name.
    std::string incompleteSuffix;
    bool incompleteSuffixFound = false;
    // Recorded LUNs the live-against-recorded comparison found (owned copies).
    std::list<SoftPointer*> liveStocLunSps;
    // The storage files (not LUNs) and the LUNs the tables of contents of all snapshots of the
    // list record (owned copies).
    std::list<SoftPointer*> stocFileSps;
    std::list<SoftPointer*> stocVizizSps;

    // ----- host preparation ------------------------------------------------------------------
    // The LUNs under the live host entities (owned copies).
    std::list<SoftPointer*> liveVizizSps;
    // Live LUNs the snapshots do not record (borrowed entries of liveVizizSps) and recorded
    // LUNs that are not live (borrowed entries of stocVizizSps).
    std::list<SoftPointer*> liveNotInStoc;
    std::list<SoftPointer*> stocNotLive;
    // Host preparation took the live host entities off line: a recovery with nothing
    // to restore back brings them up again.
    bool fileSpecsDeactivated = false;
    // The value of configuration key "recovery-log-file".
    std::string recoveryLogPath;

    // ----- rollback and storage restore ------------------------------------------------------
    // Rollback snapshots taken before the restore (acquired, owned).
    std::list<Snapshot*> rollbackSnapshots;
    // Printed names ("<system>:<volume path>") of the volumes restored so far.
    std::list<std::string> restoredVolumes;
    // Printed names of volumes the restore changed before or without restoring them (their
    // plain files removed by the restore preparation, their LUNs removed by the volume-restore
    // fallback): recovery restores them back from their rollback snapshots too.
    std::list<std::string> changedVolumes;
    // The volume whose restore failed.
    std::string failedVolume;
    // A volume restore stopped part way without a fallback: what it left is told at the stop.
    bool volumeRestoreStopped = false;
    // Volumes restored without their space guarantee, ", " between entries.
    std::string spaceGuaranteeVolumes;

    // ----- reactivation ----------------------------------------------------------------------
    // Size and serial number of each recorded LUN before the restore, by its soft pointer.
    std::map<SoftPointer, uint64_t> preRestoreLunSizes;
    std::map<SoftPointer, std::string> preRestoreLunSerials;
    // The LUNs whose size or serial number the restore changed (owned copies).
    std::list<SoftPointer*> refreshVizizSps;
};

#endif  // SBL_SNAPRESTORESTATE_H
