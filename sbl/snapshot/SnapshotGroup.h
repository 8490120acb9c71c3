// A set of snapshots of one snapshot command, one per storage volume and all with the same
// short name, that must be taken together so that they are consistent with each other. The
// group's state chooses how: through storage-side consistency groups (one per storage system,
// started and committed in parallel while the host file systems are frozen) or best effort
// with bounded retries.
//
// Members come in groups (the object, grouping and merge; consistent creation; best effort),
// each declared in its own section below and defined in SnapshotGroup<Group>*.cpp.
#ifndef SBL_SNAPSHOT_SNAPSHOTGROUP_H
#define SBL_SNAPSHOT_SNAPSHOTGROUP_H

#include <list>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/FilerCg.h"

class FileSpec;
class Filer;
class FilerVolume;
class Operation;
class Snapshot;
class Viziz;

enum SnapshotGroupState : int {
    SG_STATE_FILERFENCE = 0,  // through storage consistency groups, when every system can
    SG_STATE_BESTEFFORT = 1,  // best effort with retries
    SG_STATE_INIT = 2,        // one snapshot; stop-I/O mode not yet prepared
    SG_STATE_PROCESSED = 3,   // all snapshots taken
    SG_STATE_FAILED = 4,      // taking the snapshots failed
};

class SnapshotGroup {
  public:
    // Members of SnapshotGroup: the object, its states, grouping and merge, stop-I/O mode.

    // ----- construction -------------------------------------------------------------------------
    // Deep copies of snapshotSps, the given state and the next "sg<n>" name.
    SnapshotGroup(const std::list<SoftPointer*>& snapshotSps, SnapshotGroupState state);
    // The same with the state from the count: SG_STATE_FILERFENCE for more than one snapshot,
    // else SG_STATE_INIT.
    explicit SnapshotGroup(const std::list<SoftPointer*>& snapshotSps);
    ~SnapshotGroup();

    SnapshotGroup(const SnapshotGroup&) = delete;
    SnapshotGroup& operator=(const SnapshotGroup&) = delete;

    // ----- state and names ----------------------------------------------------------------------
    SnapshotGroupState getState() const { return m_state; }
    void setState(SnapshotGroupState state);
    // "sg-state-filerfence" … "sg-state-failed"; "sg-state-?????" for any other value.
    static const char* getStateName(SnapshotGroupState state);
    std::string getName() const { return m_name; }
    // Deep copies of the snapshot soft pointers, in group order (the caller's).
    std::list<SoftPointer*> getSnapshotSps() const;
    // The consistency-group record of that storage system, null when there is none.
    FilerCg* findFilerCg(const Filer* filer) const;
    const std::list<FilerCg*>& getFilerCgList() const { return m_filerCgList; }

    // ----- grouping -----------------------------------------------------------------------------
    // The groups of an "-unrelated" snapshot create: one per filespec and per LUN the command
    // named directly, merged while two share a storage volume; appended to sgList (the
    // caller's). 0 or the first failure (a storage file that cannot be acquired is answered
    // after the merge).
    static int makeSgList(Operation* operation, const std::list<SoftPointer*>& fsDevSps,
                          const std::list<SoftPointer*>& ffileSps,
                          const std::list<SoftPointer*>& snapSps,
                          HeldList<SnapshotGroup, DeleteObject<SnapshotGroup>>& sgList);
    // A new group (the caller's) of first's snapshots followed by those of second that first
    // does not hold; its state by the merge rule. Both arguments stay the caller's.
    static SnapshotGroup* add(const SnapshotGroup* first, const SnapshotGroup* second);
    // Whether the two groups hold a snapshot of the same name (so of the same volume).
    static bool isCommonFilerVol(const SnapshotGroup* first, const SnapshotGroup* second);

    // ----- stop-I/O mode ------------------------------------------------------------------------
    // Clears the stop-I/O flag of the snapshots' base filespecs and sets the check-I/O flag of
    // their LUNs from g_unrelatedLunCheckIo; the state is not changed. 0 or the first acquire
    // failure (flags already changed stay changed).
    int setStopIoMode(Operation* operation);
    static int setStopIoMode(Operation* operation, const std::list<Snapshot*>& snapshots);

  public:
    // Members of SnapshotGroup: consistent creation through storage consistency groups, and the
    // steps best effort shares with it.

    // ----- all groups and one group -------------------------------------------------------------
    // Takes the snapshots of every group not yet processed, in order. On a group's failure that
    // group fails, the snapshots of the groups already processed are deleted and the failure
    // answered. print: whether best effort prints its retry message.
    static int createSnapshots(Operation* operation, const std::list<SnapshotGroup*>& sgList,
                               bool print);
    // One group by its state: the fence attempt (falling back to best effort with warning
    // 1904) or best effort.
    int createSnapshots(Operation* operation, bool print);
    // Whether every storage system of the group supports consistency groups.
    int isFilerFenceSupported(Operation* operation, bool& supported);
    // The fence attempt: tables of contents, freeze, start on every storage system in
    // parallel, commit on every one in parallel, thaw, table clean-up. On a failure the
    // snapshots of the group are deleted by name.
    int createSnapshotsFF(Operation* operation);

    // ----- threads ------------------------------------------------------------------------------
    // One thread per record, each running startAsyncFilerCgMethod; joins them all.
    static int doScaleableExecution(std::list<FilerCg*>& filerCgList);
    // Thread body: commits a started record, starts one that is not.
    static void* startAsyncFilerCgMethod(void* filerCg);
    // Flushes the record's volumes and starts the consistency group; the status is stored too.
    static int startFilerCg(FilerCg* filerCg);
    // Commits the record's consistency group; the status is stored too.
    static int commitFilerCg(FilerCg* filerCg);

    // ----- steps shared with best effort --------------------------------------------------------
    // 1 when a snapshot lies on a restricted volume clone, an acquire error, else 0.
    static int checkRestrictedTwinvols(Operation* operation, const std::list<Snapshot*>& snapshots);
    // The acquired LUNs of all the snapshots (luns, to release with Viziz::releaseList) and new
    // soft pointers of those the command named directly (namedLuns, the caller's).
    static int getAllLuns(Operation* operation, const std::list<Snapshot*>& snapshots,
                          HeldList<Viziz>& luns, SoftPointerList& namedLuns);
    // One table of contents per snapshot, all with the first snapshot's filespecs and snap id.
    static int createStocs(Operation* operation, const std::list<Snapshot*>& snapshots,
                           const std::list<SoftPointer*>& namedLuns,
                           const std::list<SoftPointer*>& allLuns);
    // Removes the snapshots' table files from the live volumes; the first failure.
    int deleteStocs(const std::list<Snapshot*>& snapshots);
    // Deletes each snapshot from its volume by its short name (failures traced) and marks it
    // as not existing; 0.
    static int deleteSnapshots(Operation* operation, const std::list<Snapshot*>& snapshots);

  public:
    // Members of SnapshotGroup: best-effort creation with bounded retries.

    // Takes the group's snapshots one after the other while the file systems of the first
    // snapshot are frozen; for two or more snapshots, proves afterwards through each checked
    // LUN's written-block counter that nothing was written meanwhile. Writes detected, or a
    // failed freeze, delete the snapshots and take them again (without a new freeze) up to
    // g_SnapConsistencyRetries times, g_SnapConsistencyRetrySleep seconds apart; then message
    // 1559. With print, each retry prints a line to the command's output. The file systems are
    // always thawed and the tables of contents always cleaned before returning; the group's
    // state is left to the caller.
    int createSnapshotsBE(Operation* operation, bool print);
    // The NFS file systems among the base filespecs of the snapshots, acquired (the caller
    // releases them, FileSpec::releaseList); the first acquire failure is answered.
    int getNfsList(Operation* operation, const std::list<Snapshot*>& snapshots,
                   HeldList<FileSpec>& nfsFileSpecs);
    // Creates each snapshot in order (recovery-log records for the restore commands); at the
    // first failure every given snapshot is deleted and that status answered.
    static int takeSnapshots(Operation* operation, const std::list<Snapshot*>& snapshots);

    // ----- data ---------------------------------------------------------------------------------
  private:
    // Soft pointers of the group's snapshots (class "Snapshot"), owned deep copies, in
    // insertion order: the first names the group's first snapshot.
    std::list<SoftPointer*> m_snapshotSps;
    SnapshotGroupState m_state = SG_STATE_INIT;
    // "sg<n>" from a process-wide counter; only traces use it.
    std::string m_name;
    // The consistency-group records of one fence attempt; owned, empty outside it.
    std::list<FilerCg*> m_filerCgList;
};

#endif  // SBL_SNAPSHOT_SNAPSHOTGROUP_H
