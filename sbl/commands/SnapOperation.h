// The command object of every snapshot command the daemon runs (snap show, create, delete,
// rename, connect and restore). The dispatcher makes one per command, sets it up with init,
// calls one command method and ends it with deinit; the object carries what the snapshot
// commands share: their snapshot names, the snapshot objects they act on, the host-entity sets of
// snap connect, the records snap show hands to the web service, the storage-file to snapshot
// name map and a dataset operation of its own.
#ifndef SBL_SNAPOPERATION_H
#define SBL_SNAPOPERATION_H

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sbl/filespec/FileSpecOperation.h"

struct soap;
struct command_info;
struct FileSpecSet;
class Snapshot;
class DatasetOperation;
class FilerVolume;
class KVCommon__KVStorageSnapshot;
struct SnapConnectState;
struct SnapRestoreState;

class SnapOperation : public FileSpecOperation {
  public:
    // Every list and the map start empty; no dataset operation yet.
    explicit SnapOperation(int cmdType);
    // Deletes the LUN and host-entity soft pointers of the set-up, the host-entity sets, the
    // web-service records made on the heap and the dataset operation; frees the lists. The
    // snapshot objects are released by deinit, not here.
    ~SnapOperation() override;

    // ----- dispatcher interface ------------------------------------------------------------
    // Set-up from the command record; 0 when the command may run, else a status with at least
    // one error report (the object is then destroyed without deinit).
    int init(command_info* cmdInfo, struct soap* soap);
    // The command methods, one called after a successful init.
    int snapShow(struct soap* soap, void* response);
    int create(struct soap* soap, void* response);
    int snapDelete();
    int snapRename();
    int snapConnect(struct soap* soap, void* response);
    int zureVovudud(struct soap* soap, void* response);
    // Snap disconnect is a storage command: 1 with report 1168.
    int disconnect();
    // The volume-manager configuration lock around snap connect, taken only with parallel
    // operations enabled and a volume manager that can fabricate disk groups.
    int acquireVmLock(bool& vmLockHeld);
    int releaseVmLock(bool vmLockHeld);
    // Empties the snapshot names, closes a restore's recovery-log record, releases every
    // snapshot object of m_snapshotList and m_rollbackSnapList; the status of
    // FileSpecOperation::deinit.
    int deinit();
    // The storage systems a successful create took snapshots on (may repeat; the phone-home
    // sender sorts them).
    const std::list<std::string>& getFilerNames() const { return m_snapFilerNames; }

    // ----- operation slots -----------------------------------------------------------------
    // Dataset forwarders: make the dataset operation when there is none yet, then ask it.
    int getRemoteQtreeNameForSnapshot(const std::string& snapName, std::string& qtree) override;
    int getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote) override;
    int getPrimaryAndRemoteSnapnames(std::list<std::string>& primary,
                                     std::list<std::string>& remote) override;
    int dataset_restore_stoc_to_new_path(std::string& errorText, const std::string& longSnapName,
                                         const std::string& filerName, const std::string& volName,
                                         std::string& restoredPath) override;
    int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& records) override;
    // Not a slot: the qtree on the primary storage holding the snapshot's table of contents.
    int getStocQtreeOnPrimary(const std::string& snapName, std::string& qtree);
    // Storage-file name to snapshot name, kept in m_filerFileSnapNames (the last name set for
    // a file wins; an unknown file answers the empty text).
    int setSnapNameForFilerFile(const std::string& fileName, const std::string& snapName) override;
    std::string getSnapNameForFilerFile(const std::string& fileName) override;

    // The command object (life cycle, locks, slots).

    // The dataset operation of the command, made (and given this command's parameters) on
    // first use: 0 and m_datasetOp set, or 202002 with a report when it cannot be made.
    int ensureDatasetOperation();
    // A restore's recovery-log END record, once, when init opened the BEGIN record.
    void closeRestoreRecoveryRecord();

    // Set when init wrote a restore's recovery-log BEGIN record; cleared by its END record.
    bool m_restoreRecoveryOpen = false;
    // Set while acquireVmLock holds the volume-manager lock for the whole connect.
    bool m_vmLockHeld = false;
    // Set-up of a snapshot command from its command record
    // (SnapOperationSetup*.cpp).

    // 0 when every host entity of the list can be handled: no root disk group, boot or swap
    // device, and not shared and dedicated disk groups together (each refusal 206001 with its
    // report). Sets the cluster-wide flag by the disk groups met: the last one decides.
    int checkForUnsupportedFileSpecs(const std::list<SoftPointer*>& fileSpecSps);
    // Snap connect input that fits neither a LUN connect nor a host-entity connect: no LUN and no
    // host-entity set, an odd number of LUN names (source, destination pairs), or both kinds:
    // 206003 with a report, else 0.
    int checkConnectInput(command_info* cmdInfo);
    // The checks of the named host entities when at least one exists on the host (by command
    // type): one snapshot name, supported entities, cluster set-up, duplicates, accessible
    // mount points, whole disk groups, mirroring, no LUNs mixed in.
    int checkExistingFileSpecs(command_info* cmdInfo);
    // The command's snapshot names into m_snapNames (snap show: also from storage systems or
    // volumes, or none when it names host entities); 206003 with report 1184 when it has none.
    int collectSnapshotNames(command_info* cmdInfo);
    // ----- reporting: what the snapshot commands print and hand to the web service --------

    // Prints what a create, connect or restore worked on, through printOutput: the host
    // entities first, in list order (a disk group as "\tdisk group <name>" with " containing
    // host volumes" and a "\t\t<volume>[ (filesystem: <mount point>)]" line per host volume; a
    // file system or host file as "\t<type word>: <absolute path>"), then the storage objects
    // (a LUN the command named as "\traw LUN: <system>:<path>", a storage directory or volume
    // as "\tfiler directory: <system>:<path>"). Stops at the first entity that cannot be
    // acquired, the failure to list a disk group's volumes, or a path that cannot be resolved
    // (127, report 1898) and returns that status; what was printed stays printed. Callers go on
    // whatever it answers, so every report the printing adds is kept as a warning: it reaches
    // the user without failing a command whose work is done. The soft pointers stay the
    // caller's.
    int printSnappedEntities(const std::list<SoftPointer*>& hostEntitySps,
                             const std::list<SoftPointer*>& storageSps);

    // For each name in list order, the first error report of the class recorded against it:
    // printed as "<name> -- <severity type>: <text>" and taken out of the operation so that it
    // is not printed again at the end of the command. Names without a report print nothing. 0.
    int findAndPrintErrorReports(const char* className, const std::list<std::string>& objNames);

    // Sets copies of the collected snapshot records as the snapshot list of the web-service
    // snapshot-list response (type 48), replacing any list it held; a null response is left
    // alone. The copies live in the request's SOAP memory, on the heap without a request. 0.
    int updateKvSnapListResult(void* response, std::vector<KVCommon__KVStorageSnapshot*>& records);

    // The copy itself: a new list with one record per given record (locator texts, storage
    // resources and message copied; the locator's second name unset; null entries skipped). In
    // soap's memory, or on the heap when soap is null (freed with freeKvSnapList). Null only
    // when the list itself cannot be had; a record that cannot be made is left out.
    static class KVCommon__ArrayOfKVStorageSnapshot* makeKvSnapList(
        struct soap* soap, const std::vector<KVCommon__KVStorageSnapshot*>& records);
    // Frees a list makeKvSnapList made on the heap (null allowed); never one of a request.
    static void freeKvSnapList(class KVCommon__ArrayOfKVStorageSnapshot* list);
    // Snapshot names and snapshot objects (SnapOperationNames*.cpp).
    // The command's own snapshot names (the record's snapshot-name element) into m_snapNames;
    // snap delete adds the rollback and fallback names, wildcard names are expanded. 0, or a
    // status with a report.
    int saveSnapshotNames(const struct cmd_element& element);
    // Every name of names ending in "*" is replaced by the matching full snapshot names, in
    // the volume's order (a name with ".RESTORE_ROLLBACK_" also when wildcard names are off).
    // defaultVolume (may be null) names the volume of short names; lastVolume receives the
    // acquired volume of the last expanded name (the caller releases it; null when none).
    int replaceWildcardSnapNames(FilerVolume* defaultVolume, std::list<std::string>& names,
                                 FilerVolume*& lastVolume);
    // Every snapshot of each named storage volume ("<system>:/vol/<volume>"), names consumed
    // from the front of names; bad or missing volumes are recorded in m_errorFilerVolNames and
    // m_errorFilerNames with their reports kept, and do not fail. 2 only when out of memory.
    int saveSnapshotNamesFromFilerVol(std::list<std::string>& names, int count);
    // Every snapshot of every volume of each named storage system (the record's storage-system
    // element); a system that cannot be reached is recorded in m_errorFilerNames.
    int saveSnapshotNamesFromFiler(const struct cmd_element& element);
    // The acquired volume of a snapshot name (short forms take defaultVolume's system or
    // volume), or null with status and a report. The caller releases it.
    FilerVolume* findFilerVolume(const std::string& snapName, FilerVolume* defaultVolume,
                                 int& status);
    // The two steps of findFilerVolume: the name of the snapshot's volume as the snapshot name
    // gives it (false with status and a report when it gives none), and the acquired volume
    // of such a name (null with status).
    bool snapshotVolumeName(const std::string& snapName, FilerVolume* defaultVolume,
                            std::string& volumeName, int& status);
    FilerVolume* findFilerVolumeNamed(std::string volumeName, int& status);
    // The acquired snapshot of a name (defaultVolSp: the volume of short names, or null), or
    // null with status. Refused on a restricted volume clone except by the listings. The
    // caller releases it.
    Snapshot* makeSnapshotObject(const std::string& snapName, const SoftPointer* defaultVolSp,
                                 int& status);
    // The same for a name whose volume the caller found already (findFilerVolume of the name;
    // borrowed, still held by the caller).
    Snapshot* makeSnapshotObjectOn(const std::string& snapName, FilerVolume* volume, int& status);
    // Renames the snapshot of a full name to the new short name; afterwards the volume's
    // snapshot cache and the two names' snapshot objects of this process agree with it.
    int renameSnapshotInVol(const std::string& oldName, const std::string& newName);
    // the class body.
    // The snapshot objects of snapName on each volume of volumeSps (one per distinct volume, in
    // order), appended to snapshots; ffileSps: the storage files the snapshots hold. Objects
    // put in before a failure stay in snapshots (the caller releases them).
    int makeSnapshotList(const std::string& snapName, const std::list<SoftPointer*>& ffileSps,
                         const std::list<SoftPointer*>& volumeSps, HeldList<Snapshot>& snapshots);
    // The command's LUNs or host entities down to their volumes, then m_snapshotList from the
    // command's one snapshot name.
    int makeSnapshotListFromFileSpecs();
    // The host-entity sets of snap connect, its LUN-based and NFS units, and
    // records are in sbl/host/FileSpecSet.h and sbl/commands/SnapConnectUnit.h.
    // The command's sources with their "-destdg"/"-destlv"/"-destfs" names into
    // m_cliFileSpecSetList (disk groups, file systems, host volumes, logical volumes, volume
    // groups, each in command order), then the same pointers into the operation's host-entity
    // set list. 0, or a status with a report; the sets made so far stay.
    int createFileSpecSetList(const struct cmd_element* elements);
    // One unit per base (disk group, or file system directly on LUNs) that the table records
    // for the sets, then one per raw-LUN pair of m_vizizSoftPointerList; appended to units.
    int createSnapConnectUnitList(std::list<struct SnapConnectUnit>& units,
                                  class SnapshotTOC* stoc);
    // The NFS file systems among the sets, one unit per storage volume (and snapshot name for
    // a dataset request); units is read for the destination check only.
    int createSnapConnectNfsUnitList(const std::list<struct SnapConnectUnit>& units,
                                     std::list<struct SnapConnectNfsUnit>& nfsUnits,
                                     class SnapshotTOC* stoc);
    // 0 when no set of the unit has destName as its destination of className; else 206003
    // with report 1446 (LUN-based unit) or 1789 (NFS unit) naming srcName and the other source.
    int checkDestNotInSnapConnectUnit(const struct SnapConnectUnit& unit,
                                      const std::string& className, const std::string& destName,
                                      const std::string& srcName);
    int checkDestNotInSnapConnectUnit(const struct SnapConnectNfsUnit& unit,
                                      const std::string& className, const std::string& destName,
                                      const std::string& srcName);
    // 0 when the unit has no sets or one of them already goes to destDg; else 206001 with
    // report 1442.
    int checkDgDestIsInSnapConnectUnit(const struct SnapConnectUnit& unit,
                                       const std::string& destDg, const std::string& baseName);
    // Takes each named volume clone ("<system>:/vol/<clone>") offline and destroys it,
    // printing a line per clone; goes on after a failed removal and answers the last one's
    // status. A name that cannot be made into a volume, or a volume that cannot be acquired,
    // stops at once with that status.
    static int cleanupVolumeClones(Operation* operation, const std::list<std::string>& names);

  private:
    // Fills the derived destination names of a set by its class and makes its soft pointer.
    int completeFileSpecSet(struct FileSpecSet& set, bool autorename);
    // 206003 with report messageNumber when another set of the list gives destName as its
    // destination of className (any class for a disk group) for another source; else 0.
    int reportDestGivenTwice(const std::list<struct FileSpecSet*>& sets,
                             const std::string& className, const std::string& destName,
                             const std::string& srcName, int messageNumber);

    // The raw-LUN pairs of m_vizizSoftPointerList into units, then the snapshot's check that
    // every source is one of its raw LUNs.
    int addRawLunUnits(std::list<struct SnapConnectUnit>& units, class SnapshotTOC* stoc);

  public:
    // Rollback snapshots of a restore, volume-restore fallback snapshots of
    // a create, and the renaming of snapshots taken under a temporary name.

    // The mark between a snapshot's short name and the stamp of its rollback snapshots.
    static constexpr const char* kRollbackMark = ".RESTORE_ROLLBACK_";
    // What a fallback snapshot's name adds to the snapshot's name.
    static constexpr const char* kFallbackSuffix = "-kvxvbbsfallback";

    // While one lives, Snapshot::create takes no "<name>-kvxvbbsfallback" copy before each
    // snapshot (it does while g_createVbbsFallbackSnaps is 1): rollback and fallback snapshots,
    // and snapshots taken under a temporary name, must not get copies of their own. Set it up
    // before a group's creation starts its threads and end it after they are joined.
    class FallbackCopiesOff {
      public:
        FallbackCopiesOff();
        ~FallbackCopiesOff();
        FallbackCopiesOff(const FallbackCopiesOff&) = delete;
        FallbackCopiesOff& operator=(const FallbackCopiesOff&) = delete;

      private:
        int m_saved;
    };

    // "<%m%d%Y_%H%M%S local time of when>_<pid>": the stamp every rollback snapshot of one
    // restore carries after the mark.
    static std::string makeRollbackStamp(time_t when, long pid);
    // The moment createRollback stamps its snapshots with; 0 (the default) takes the time of
    // the call. Tests that must know the rollback names beforehand set it.
    time_t m_rollbackStampTime = 0;

    // Takes a rollback snapshot "<snapshot>.RESTORE_ROLLBACK_<stamp>" of every snapshot of
    // m_snapshotList, all in one snapshot group (for a dataset request under the dataset locks
    // of their volumes, taken in sorted order). rollbackSnapshots (empty on entry, the
    // caller's) receives the acquired objects of the snapshots taken. A clone that cannot be
    // made stops the cloning: the ones cloned before it are still taken and kept in the list,
    // and the clone's status is answered. A failed creation deletes what it made, empties the
    // list and answers its status.
    int createRollback(std::list<Snapshot*>& rollbackSnapshots);

    // Deletes every snapshot of the list on storage, each between recovery-log records "remove
    // rollback snapshot: <name>" and "... successful" / "... failed"; a failure does not stop
    // the loop and the last one is answered. Under the restore method "execute" the reports the
    // deletions added are dropped again. The list and its objects stay the caller's.
    int removeRollbackSnapshots(std::list<Snapshot*>& snapshots);

    // After a restore that is done: a warning (status as its code) naming each rollback
    // snapshot of the list still on storage, with the command that deletes it.
    void warnOfRollbackSnapshotsLeft(const std::list<Snapshot*>& snapshots, int status);

    // With g_createVbbsFallbackSnaps 1: takes "<snapshot>-kvxvbbsfallback" of every snapshot of
    // m_snapshotList in one group and renames them to "<requested short name>-kvxvbbsfallback"
    // (the name of the first entry of m_snapNames). fallbackSnapshots (empty on entry, the
    // caller's) keeps their acquired objects; a failed creation deletes them and leaves the
    // list empty, yet answers 0: only a missing snapshot object (206259) or a failure to make
    // the names stops the call with a status.
    int createVbbsFallback(std::list<Snapshot*>& fallbackSnapshots);

    // With g_createVbbsFallbackSnaps 1: appends to m_rollbackSnapList one acquired object
    // "<snapshot>-kvxvbbsfallback" per entry of m_snapshotList, carrying that snapshot's file
    // lists; nothing is made on storage. The first failed clone is answered.
    int cloneVbbsFallbackSnapshots();

    // Renames every snapshot of the list on its own volume to newShortName (one that carries it
    // already is left as it is). When one cannot be renamed, every snapshot of the list is
    // deleted from storage, under its new name where it got it, and the failure is answered;
    // left (when given) receives the full name of each one whose deletion failed too. The
    // objects of the list keep their old names (Snapshot::rename does not change them).
    int renameTemporarySnapshots(std::list<Snapshot*>& snapshots, const std::string& newShortName,
                                 std::list<std::string>* left = nullptr);

    // Deletes the snapshot shortName on the volume of snapshot; 0, or the failure (traced only,
    // its report kept).
    int deleteOnSnapshotVolume(Snapshot* snapshot, const std::string& shortName);

    // Turns every error report added since before was taken into a warning of the same names,
    // code, number and text: what failed in a step that the command's result does not rest on.
    void keepReportsAddedAsWarnings(const ErrorReportList& before);

    // Reads the volume's snapshot list again after a rename, so that later look-ups of the
    // command see the new name. The rename stands whatever the listing answers: its failure is
    // told as a warning.
    void refreshSnapshotsAfterRename(const SoftPointer& volumeSp);

  private:
    // Clones of the snapshots of m_snapshotList named "<object name><suffix>", acquired and
    // appended to clones in order. 206259 for a missing entry, 206002 (with the no-memory
    // report) when a name cannot be held; a failed clone ends the loop with its status. The
    // clones made before a failure stay in the list.
    int cloneSnapshotList(const std::string& suffix, std::list<Snapshot*>& clones);
    // Takes the snapshots of the list in one group, without messages to the user.
    int takeSnapshotGroup(std::list<Snapshot*>& snapshots);

  public:
    // The checks snap create, rename and connect run before they change anything (snapshot
    // name conflicts, non-persistent NFS mounts, disk-group metadata space).
    // snapshots: one per storage volume, all of one short name (not empty). A snapshot of that
    // name on some of the volumes is refused without force (206004, report 1155 naming the
    // volumes); with force the user is asked when prompt is set ("no": 206035, report 1605),
    // then the old snapshots are deleted (the first failed deletion is answered, the volumes
    // after it keep theirs). For a snap create with g_createVbbsFallbackSnaps 1 the old
    // "<name>-kvxvbbsfallback" of each volume is deleted too, but only once the conflict is
    // decided: a refused create deletes nothing. A missing fallback snapshot is no error and
    // leaves no report.
    int checkAndResolveNameConflict(const std::list<Snapshot*>& snapshots, bool force, bool prompt);

    // Refuses NFS file systems of the command whose mount has no file-system table entry: 1
    // (report 1858 naming them all in command order), else 0.
    int checkNonPersistentNfs();

    // A disk-group unit gets as clone space what the volume manager asks for a new disk
    // group's metadata on one LUN; other kinds are left alone. 0, or the volume manager's
    // failure (cloneSpace then unchanged).
    int adjustVmDgMetadataSize(struct SnapConnectUnit& unit);

  private:
    // Deletes "<shortName>-kvxvbbsfallback" on each volume of the snapshots when the command is
    // a snap create and g_createVbbsFallbackSnaps is 1. Not finding one counts as success and
    // leaves the reports as they were; any other failure is answered at once with its report.
    int deleteOldFallbackSnapshots(const std::list<Snapshot*>& snapshots,
                                   const std::string& shortName);
    // Snap create.

  public:
    // The name a snapshot over several storage volumes is taken under before it gets the
    // requested one: "<requested>.CREATE_INCOMPLETE_<mmddYYYY_HHMMSS>" in local time.
    static std::string makeTemporarySnapName(const std::string& requestedName, time_t when);
    // Refuses, before anything is frozen or changed, a snapshot name whose longest form this
    // command would give a snapshot exceeds what a storage system takes (255 characters): the
    // name itself, with temporary its multi-volume temporary name, with fallback its fallback
    // copy's name. 0, or the invalid-name code with report 2961.
    int checkSnapNameLengths(const std::string& name, bool temporary, bool fallback);
    // Whether checkSnapNameLengths would refuse the name, without a report.
    static bool snapNameTooLong(const std::string& name, bool temporary, bool fallback);
    // The text snap create announces before it freezes anything: "Starting snap create ",
    // the host entities and then the LUNs as the command named them, and the warning not to
    // interrupt it.
    std::string makeCreateAnnouncement();
    // The web-service result of a type-43 create: one locator per printed volume name
    // ("<system>:/vol/<volume>") with the short snapshot name, the storage system and the
    // volume, and "snap create successful" as the message. 10 with a report for a volume name
    // that does not split, else the answer of setSoapResultText.
    int fillSnapCreateResponse(void* response, const std::string& shortName,
                               const std::list<std::string>& printedVolumes);
    // The storage-system part of each printed volume name, appended to the phone-home list
    // (m_snapFilerNames); stops at the first name that does not split.
    void recordSnapFilerNames(const std::list<std::string>& printedVolumes);

  private:
    // The storage files and distinct volumes of the command: its LUNs, after the existence
    // and restricted-clone checks, or what its host entities translate to. Copies, the caller's.
    int collectCreateStorage(SoftPointerList& ffileSps, SoftPointerList& volSps);
    // LUNs named directly that a disk group or file system uses: refused without -force
    // (12, report 1915), asked about with -force unless prompts are off.
    int checkCreateLunsInUse(const std::list<SoftPointer*>& lunSps);
    // "Successfully created snapshot ..." with the volumes and what the snapshot holds.
    void printCreateResult(const std::string& shortName, const std::list<std::string>& volumes,
                           const std::list<SoftPointer*>& ffileSps,
                           const std::list<SoftPointer*>& fileSpecDevSps);
    // Snap show.

    // The storage volumes the command's host entities and LUNs lie on that the caller
    // may read (names appended to volumeNames). fileSpecErrorNames: the host entities set
    // aside, whose reports are printed at the end; savedFirst / savedSecond: the reports held
    // before and after the devices were looked for. noDevices: no device for any of them
    // (206840, the command ends). 84 when an access check could not be made, a failing
    // acquire's status, else 0.
    int collectShowVolumes(std::list<std::string>& volumeNames,
                           std::list<std::string>& fileSpecErrorNames, ErrorReportList& savedFirst,
                           ErrorReportList& savedSecond, bool& noDevices);
    // Whether the snapshot's table of contents holds one of the command's host entities
    // or LUNs: 0 and the answer (false for a table that cannot be read, its reports dropped),
    // or the no-memory code that ends the command. A table read and holding one is handed to
    // table (the caller's; else table is left empty), so that the show does not read it again.
    int snapshotHoldsCommandEntities(Snapshot* snapshot, const std::string& snapName, bool& holds,
                                     std::unique_ptr<SnapshotTOC>& table);

  public:
    // Snap rename.

  private:
    // Renames the snapshot named current (full or short) to renamed on its volume: both
    // names checked, access rights, existence, and a snapshot of the new name settled by the
    // conflict check (refused, or with force asked about and deleted); prints the rename.
    int renameSnapshotWorker(const std::string& current, const std::string& renamed);
    // The new name's length checked before anything is renamed, and with fallback snapshots
    // in use that of the new fallback name when the snapshot has a fallback copy.
    int checkRenameNameLengths(const std::string& current, const std::string& renamed);

  public:
    // Snap delete.

    // A LUN clone a busy snapshot backs: "<system>:<LUN path>" and, when the clone is connected
    // on this host, the host entity on it ("file system /mnt/x") and the snap disconnect
    // arguments that take that entity ("-fs /mnt/x"); both empty when it is not.
    struct BackedLunClone {
        std::string lun;
        std::string hostEntity;
        std::string disconnectArgs;
    };

  private:
    // The snapshots of m_snapNames into m_snapshotList, each once, with the delete right on
    // every volume and storage system; the names' storage systems into filerNames.
    int collectSnapshotsToDelete(std::list<std::string>& filerNames);
    // Drops missing fallback snapshots and refuses any other missing snapshot (206006, 1616);
    // then the snapshots another application made: refused without force (206012, 1615),
    // asked about with force unless prompting is off (206035, 1614 on "no").
    int checkSnapshotsToDelete();
    // For a snapshot the storage system would not delete as busy: the LUN clones on its volume
    // that it backs (empty when none is found or the volume's LUNs cannot be listed).
    std::list<BackedLunClone> lunClonesBackedBy(Snapshot* snapshot);
    // Fills in the host entity of each clone connected on this host; a clone whose entity
    // cannot be found is left as it is.
    void findHostEntitiesOfClones(const std::list<SoftPointer*>& lunSps,
                                  std::list<BackedLunClone>& clones);

  public:
    // Snap connect: its set-up and validation, and the preparation of its LUN-based and NFS
    // units (SnapOperationConnect*.cpp).

    // From the command's snapshot name to units ready to be cloned: host and command checks,
    // the snapshot and its table of contents, the units and their preparation, the access,
    // multipath and host-preparation checks. Answers st.status. A non-zero answer with
    // st.endedBeforeClosing set means the connect must return at once (nothing changed yet);
    // otherwise a failure goes to the closing steps, which receive whatever st holds.
    int connectSetUp(SnapConnectState& st);
    // One disk-group, file-system or raw-LUN unit: its source LUNs from the table of contents,
    // the names of the new LUNs, the destination prepared on the host and the device
    // configuration the volume manager needs. 0, or the failure that ends the connect.
    int prepareConnectLunUnit(SnapConnectState& st, struct SnapConnectUnit& unit);
    // One NFS unit: the volume clone's name (read-write), the storage checks, then for each file
    // system its destination mount point and storage directory, linked to each other.
    int prepareConnectNfsUnit(SnapConnectState& st, struct SnapConnectNfsUnit& unit);

  private:
    // Its steps, each leaving its status in st.status: the volume clone's name (a generated
    // one, or the unit's, which must be free), the storage checks of one directory, and one
    // file system's destination.
    struct NfsUnitFindings;
    int connectNfsCloneVolumeName(SnapConnectState& st, struct SnapConnectNfsUnit& unit,
                                  int& nameIndex);
    int connectNfsCheckDirectory(SnapConnectState& st, struct SnapConnectNfsUnit& unit,
                                 const SoftPointer& dirSp, bool lunclone,
                                 NfsUnitFindings& findings);
    int connectNfsDestination(SnapConnectState& st, struct SnapConnectNfsUnit& unit,
                              struct FileSpecSet*& set, const SoftPointer* dirSp, int nameIndex);

  public:
    // The device configuration texts of the unit's LUNs (from the original table for a dataset
    // request with LUN clones), each accepted by the volume manager, into the unit: 0, or the
    // failure that ends the connect. No text at all ends it too (206006, report 1845).
    int getConnectDeviceConfigInfos(SnapConnectState& st, struct SnapConnectUnit& unit,
                                    const std::string& fileSpecName,
                                    const std::list<SoftPointer*>& unitLunSoftPtrs);
    // "NFS service is not running on storage system%s %s." and its kin: the list's names joined
    // by ", ", with the plural forms for more than one name.
    static std::string joinConnectNames(const std::list<std::string>& names);

  private:
    // The steps of connectSetUp, which adds a report of its own when a failing step left none.
    int connectSetUpSteps(SnapConnectState& st);
    // Its steps, each true when the set-up ends there with st.status: the command's choices,
    // the snapshot, its table of contents, the units (each LUN-based one prepared), and the
    // checks before LUN clones. connectSetUpEndsAtOnce ends it before anything changed.
    bool connectSetUpChoices(SnapConnectState& st);
    bool connectSetUpSnapshot(SnapConnectState& st);
    bool connectSetUpTableOfContents(SnapConnectState& st);
    bool connectSetUpUnits(SnapConnectState& st);
    bool connectSetUpSanChecks(SnapConnectState& st);
    static bool connectSetUpEndsAtOnce(SnapConnectState& st, int code);
    // Steps of connectSetUp: the volume manager's configuration file (its reports are dropped
    // when no volume manager answers), and the snapshot locator of a web-service response.
    int checkConnectVmConfig(SnapConnectState& st);
    int fillConnectSnapshotLocator(SnapConnectState& st);
    // This host's NFS export permission on a read-write destination that exists already on a
    // classic-mode storage system (a clone still to be made gets it when it is made).
    int grantConnectExportPermission(const SoftPointer& destSoftPtr);

  public:
    // Snap connect: the names of new LUNs and volume clones, the device configurations of
    // cloned disks, reusable volume clones, access checks of the clones and their splits
    // (SnapOperationConnectNames*.cpp, SnapOperationCloneNames*.cpp).

    // The clone-volume triples of elements[CMD_ELEMENT_CLONEVOL] ("<source volume> -destfv
    // <clone>") give the NFS units their cloneVolName ("<system>:/vol/" + clone; the last name
    // for a volume wins). 3 with one report when the list is not made of triples (2042), a
    // source is no unit's volume (2044), a source has no "-destfv" (2045) or gets two different
    // names (2043), in that order of precedence; else 0. The names stored stay on failure.
    int validateSrcDestCloneNames(std::list<struct SnapConnectNfsUnit>& nfsUnits,
                                  const struct cmd_element* elements);
    // One name per source LUN (names empty on entry), none used on the LUN's volume, all made
    // with one generator index (index). fold: the base "qtree/lun" becomes "qtree_lun" and a
    // bare "lun" becomes "lun_lun". 0, or the failing step's status with names empty, index 0.
    int generateSnapLunNames(const std::list<SoftPointer*>& lunSps, std::list<std::string>& names,
                             int& index, bool fold);
    // The next name after taken ("BASE_N", as generateSnapLunNames makes them) that no LUN
    // of the volume uses: the same base, a higher index. For a LUN another command created
    // under the name chosen here. 0 with name, or the lookup's status (name empty);
    // CRBL_ERROR_INVALID_NAME when taken carries no index.
    int nextFreeSnapLunName(const SoftPointer& volumeSp, const std::string& taken,
                            std::string& name);
    // Stores the n-th configuration text in the host device of the n-th new LUN and has the
    // volume manager re-initialise that disk with it; stops at the first failure (1847, 1848),
    // leaving the disks before it done. Both lists non-empty and of one length.
    int linkDeviceConfigInfosAndInitClones(const std::list<SoftPointer*>& newLunSps,
                                           const std::list<std::string>& deviceConfigs);

    // The volume clone of sourceVolume for snapshot: the name generatedCloneNames already holds
    // for that volume (not for a dataset request), else the first generated name
    // ("<system>:/vol/...") that does not exist on the storage system, which is appended to
    // generatedCloneNames. An existing name without autorename: 3 with report 2256. The
    // generator is the caller's, made on the source volume's bare name with no length limit.
    int generateTwinvolName(class NameGenerator& generator,
                            std::list<std::pair<std::string, std::string>>& generatedCloneNames,
                            FilerVolume* sourceVolume, Snapshot* snapshot, std::string& cloneName);
    // Whether an entry of the list has exactly that object name.
    static bool hasSoftPointerNamed(const std::string& name, const std::list<SoftPointer*>& list);
    // Fills unit->reusableClones with at most one (volume, clone) pair per storage volume of
    // the LUNs: a clone of cloneType made from one of the related snapshots, whose LUNs can
    // stand in for the sources (FilerVolume::canReuseVdisks) and that has the unit's metadata
    // space; never on a storage system below 7.2 or of unknown version.
    int getReusableTwinvols(const std::list<SoftPointer*>& lunSps, struct SnapConnectUnit* unit,
                            const std::list<SoftPointer*>& relatedSnapshotSps,
                            const std::string& cloneType);
    // readOnly: some qtree of the volume is a backup destination ("holdfasted").
    int hasReadOnlyQtree(const std::string& volumeName, bool& readOnly);
    // Describes a new or reused copy of the source LUN lunName in the web-service record:
    // storage system, "qtree/lun" path, and the LUN clone's name or the volume clone (system,
    // volume, unrestricted, reused). An empty cloneType is read from the clone. The records it
    // attaches live in the request's SOAP memory, or on the heap without a request.
    int getClonedStorageEntityInfo(std::string& lunName, bool isVolumeClone, std::string& cloneType,
                                   bool reused, const std::string& cloneVolName,
                                   const std::string& lunCloneName, int unitKind,
                                   const std::string& unitBaseName,
                                   class KVCommon__SourceLunConnectInfo* record);
    // The management server's check that the user may clone the LUNs (and write them when the
    // clones are split); 0 unless "rbac-method" is "owm" outside dataset requests.
    int checkRbacSanClones(const std::list<SoftPointer*>& lunSps);
    // The same for the volumes of read-write NFS units.
    int checkRbacNfsClones(const std::list<struct SnapConnectNfsUnit>& nfsUnits);
    // What the two checks ask the management server, whatever "rbac-method" says: by clone
    // method (LUN clones per LUN, qtree or volume type; else per volume) and split mode
    // ("KV.Storage.Write" unless "off" for LUN-based units, only for "on" for NFS units).
    int collectSanCloneRbacResources(const std::list<SoftPointer*>& lunSps,
                                     RbacResourceList& resources);
    int collectNfsCloneRbacGroups(const std::list<struct SnapConnectNfsUnit>& nfsUnits,
                                  std::list<RbacNameGroup>& groups);
    // Splits a new LUN clone from its snapshot (split mode "sync": waits for it); a LUN split or
    // being split goes into splitLuns. volume (acquired, the new LUN's) is released here.
    int splitLunClone(FilerVolume* volume, SoftPointer* newLunSp, SoftPointerList& splitLuns,
                      Snapshot* snapshot, const std::string& splitMode);
    // Splits the volume clones holding the new LUNs from their snapshots; the list's copies
    // are given back once the splits are done.
    int splitTwinvol(SoftPointerList& newLunSps);

    // Snap connect after its set-up: LUN clones or volume clones of every unit's LUNs, their
    // mapping to this host, the NFS volume clones, discovery and activation
    // (SnapOperationConnectClones*.cpp, SnapOperationConnectMapping*.cpp).

    // When status is 0: connectLunUnits, then the access check of the NFS units' clones, the
    // NFS volume clones and the discovery and activation. The status the connect stands at.
    int connectUnits(SnapConnectState& st, int status);
    // The writable copies of every unit's LUNs (a dataset LUN-clone request takes them from the
    // dataset restore), each unit's new LUNs mapped and, for volume clones, the clones' table
    // of contents and space reservation set. A failing unit leaves its new LUNs in st.newLuns
    // (the LUN being made in st.newVizizSoftPtr) and its volume clones in st.cloneVolumeNames
    // for the undo of the closing steps.
    int connectLunUnits(SnapConnectState& st);
    // The end of every snap connect that got past its set-up: the volume-manager configuration
    // file, the undo of a failed connect, the release of what the connect holds. A connect that
    // left before any closing step (st.endedBeforeClosing) gets its status back untouched.
    int connectClosingSteps(SnapConnectState& st, int status);
    // The LUNs the operation's original table of contents lists for the unit's base (a disk
    // group, or a file system), new soft pointers appended to luns (kept also after a failure).
    int getFileSpecVdisksFromOrigStoc(std::list<SoftPointer*>& luns,
                                      const struct SnapConnectUnit& unit);

  private:
    // One pass over a unit: clones of its LUNs, then their mapping. retry is set when the unit
    // must be done again with LUN clones (the volume clones of the pass are gone by then).
    int connectUnitPass(SnapConnectState& st, struct SnapConnectUnit& unit, bool& retry);
    // The new LUN of one source LUN (in st.newVizizSoftPtr), then what finishes the LUN.
    int connectSourceLun(SnapConnectState& st, struct SnapConnectUnit& unit,
                         const SoftPointer& lunSp, bool& retry);
    // A volume clone holding the new LUN (made, or reused), then the LUN inside it.
    int cloneLunByVolumeClone(SnapConnectState& st, struct SnapConnectUnit& unit,
                              class Viziz* viziz, FilerVolume* volume, bool& retry);
    // Its steps: a volume clone an earlier connect or unit made is reused; else one is made
    // (or found made under the generated name). fallBack is set when the unit is to be done
    // again with LUN clones.
    // The web-service record of the volume clone that holds the LUN's clone (none for a
    // command-line connect).
    int recordVolumeCloneOfLun(SnapConnectState& st, struct SnapConnectUnit& unit,
                               const std::string& lunName, const std::string& type, bool reused,
                               const std::string& cloneVolume);
    int cloneLunReuseVolumeClone(SnapConnectState& st, struct SnapConnectUnit& unit,
                                 const std::string& reuse, const std::string& lunName);
    int cloneLunNewVolumeClone(SnapConnectState& st, struct SnapConnectUnit& unit,
                               class Filer& filer, FilerVolume& volume, const std::string& lunName,
                               const std::string& sourceVolume, bool& fallBack);
    int cloneLunCreateVolumeClone(SnapConnectState& st, struct SnapConnectUnit& unit,
                                  class Filer& filer, FilerVolume& volume,
                                  const std::string& lunName, const std::string& sourceVolume,
                                  const std::string& cloneBareName,
                                  const std::string& cloneFullName, bool& fallBack);
    // A LUN clone inside the source volume.
    int cloneLunInVolume(SnapConnectState& st, class Viziz* viziz, FilerVolume* volume);
    // The new LUN's web-service record, its place in the lists and its split. volume is
    // released here (the split takes it over) and set to null.
    int finishConnectedLun(SnapConnectState& st, struct SnapConnectUnit& unit, class Viziz* viziz,
                           FilerVolume*& volume);
    // The unit's new LUNs mapped to the host, the unit pointed at them, and for volume clones
    // the clones' table of contents and the LUNs' space reservation.
    int mapUnitLuns(SnapConnectState& st, struct SnapConnectUnit& unit);
    // Removes the volume clones made for the unit being connected (before a fallback to LUN
    // clones or after a failure that gives up the unit's clones) and forgets them.
    void removeUnitVolumeClones(SnapConnectState& st);
    // The closing steps one by one.
    void connectCleanupVmConfig(SnapConnectState& st);
    void undoFailedConnect(SnapConnectState& st);
    void releaseConnectState(SnapConnectState& st);

  public:
    // Snap connect's NFS volume clones, its device discovery, activation and result
    // (SnapOperationConnectNfs*.cpp, SnapOperationConnectActivate*.cpp), and the clean-up of the
    // files a brought-back copy carries from its snapshot (SnapOperationUnwanted*.cpp).

    // One volume clone per NFS unit of a read-write connect, made from the snapshot, exported
    // to this host, split as the split mode asks and cleaned of what only the snapshot needed;
    // each unit's destination directories then join st.nfsFilerDirSoftPtrs. Skipped for a
    // read-only connect and for a dataset request cloning by "lunclone". Every clone made is
    // recorded in st.nfsCloneVolumeNames at once, so a failure later on (this unit's or a
    // later phase's) lets the closing steps remove it. 0, or the failing status with a report.
    int connectNfsVolumeClones(SnapConnectState& st);

    // The host sees the new LUNs (one discovery for the whole command, under the bus lock with
    // parallel operations), each unit's destination is linked to its devices, the LUNs are
    // connected on the other cluster nodes of a cluster-wide connect, the prepared host
    // entities are activated, the result is printed with the warnings of the command, the
    // volume clones asked to be split are split and the web-service result is filled. 0 or the
    // failing status; a failure of the bus lock or of a cluster-node connect sets
    // st.endedBeforeClosing (those exits skip the closing steps).
    int connectDiscoverAndActivate(SnapConnectState& st);
    // The volume-manager lock from the choice of the first disk-group name of the connect to
    // the import of its last disk group (parallel operations only, and only when the whole
    // connect is not under it already): two connects at once would otherwise choose the same
    // free name and the second import would fail. 0 or the lock's status (with its report).
    int holdDiskGroupNames(SnapConnectState& st);
    int releaseDiskGroupNames(SnapConnectState& st);

    // Appends the unit's connected-resource records to records, each pointing at the unit's
    // source-LUN connect information. The records are shared, not copied.
    void appendConnectedResources(struct SnapConnectUnit& unit,
                                  std::vector<class KVSnapshotV11__ConnectedResource*>& records);

    // Deletes ".stoc.xml", "restore_symboltable" and ".kelvane_lock" in dirPath on the storage
    // system filer and, with deleteFromFirstLevelDirs, "restore_symboltable" in the directories
    // right below it. Files that cannot be deleted do not stop the clean-up: they are named in
    // one report at the end, a warning (903) in every mode but "mount_backup", where it is the
    // error 906 (the clone is likely read-only) and the answer. The storage system's own
    // reports for those files are dropped. A directory that cannot be listed answers its
    // status.
    int checkAndDeleteUnwantedFiles(const std::string& filer, const std::string& dirPath,
                                    bool deleteFromFirstLevelDirs, const std::string& mode);

    // The same for storage paths ("<system>:/vol/<volume>/...", one flag per path telling an
    // NFS directory from a volume when nfsEntities is set): each path gives the directory to
    // clean (the volume root, a qtree or the NFS directory itself), cleaned once per storage
    // system and directory, under its volume's dataset lock except in mode "mount_backup".
    // Stops at the first lock or clean-up failure; a path that does not split is skipped (10
    // when it was the last one).
    int removeUnwantedFiles(const std::list<std::string>& paths, bool nfsEntities,
                            const std::list<bool>& isNFSDirectoryFlags, const std::string& mode);
    // The same for storage objects (LUNs, files, directories, volumes) by their names; in mode
    // "restore_primary" an NFS entity is a directory when its object is a "FilerDirectory"
    // (an entity that cannot be acquired is left out).
    int removeUnwantedFiles(const std::list<SoftPointer*>& entities, bool nfsEntities,
                            const std::string& mode);

  private:
    // The steps of one NFS unit (the unit's working values are in st).
    int connectNfsUnit(SnapConnectState& st, struct SnapConnectNfsUnit& unit);
    // This host into the clone's export rules (classic) or export policy (cluster mode).
    int exportNfsClone(SnapConnectState& st, struct SnapConnectNfsUnit& unit, class Filer* filer);
    // The split decision; unitEnds when a split was started that is not waited for. Releases
    // the storage system at once (filer left empty) on every path but a failure, where the
    // caller's holder gives it back.
    int splitNfsClone(SnapConnectState& st, struct SnapConnectNfsUnit& unit,
                      Held<class Filer>& filer, bool& unitEnds);
    // st.cloneDirs, st.rootListed and st.cloneVolume of the unit's clone.
    int acquireNfsCloneVolume(SnapConnectState& st, struct SnapConnectNfsUnit& unit);
    // A reused clone's table of contents is put right; only a snapshot of the clone that
    // cannot be named or acquired fails the connect, and nothing of it is reported otherwise.
    int refreshStocInReusedClone(SnapConnectState& st, struct SnapConnectNfsUnit& unit);
    // The mount-backup clean-up of a dataset request's clone directories.
    int cleanDatasetCloneDirs(SnapConnectState& st);
    int removeUnwantedEntriesOfReusedClone(SnapConnectState& st, struct SnapConnectNfsUnit& unit);
    // Discovery of the new LUNs and the linking of each unit's devices.
    int discoverAndLinkUnits(SnapConnectState& st);
    void printConnectWarnings(SnapConnectState& st);

  public:
    // Snap restore: the command's spine, its checks, the snapshot set and the LUN preparation
    // (SnapOperationRestore*.cpp). The working state of one restore is a SnapRestoreState
    // (sbl/commands/SnapRestoreState.h) that zureVovudud makes and hands to every phase.

    // Puts the snapshot of one full name ("<system>:/vol/<volume>:<snapshot>") into the list:
    // the object is acquired and its existence checked (a missing snapshot is reported by the
    // check and leaves the list as it was). 0, 2 when the object cannot be had, or the status.
    int addSnapshotByName(std::list<Snapshot*>& snapshots, const std::string& snapshotName);
    // Adds the snapshots of the first one's name on the other volumes that hold the command's
    // host entities and LUNs, each object once (report 2316 when the first snapshot's table does
    // not hold them). With g_enableMultipleDatapaths two snapshots of one volume reached by two
    // data paths keep only the later one. The list must not be empty.
    int getAllRelatedSnapshotsOnVolumes(std::list<Snapshot*>& snapshots);
    // The live LUNs under the snapshots' host entities against the LUNs their tables record: live
    // disk groups not translated yet are translated and their storage files appended to
    // storageFiles (copies, the caller's). A mismatch is refused without force (207008, report
    // 1095 with the mismatch texts), asked about with force unless prompts are off (206035 on
    // "no").
    int compareLiveAndStocLunLists(const std::list<Snapshot*>& snapshots,
                                   std::list<SoftPointer*>& storageFiles);
    // The management-server access checks of a restore ("owm" access method, not a dataset
    // request): the storage files and LUNs restored one by one, or for a volume restore every
    // volume of m_snapshotList (17 with report 2328 carrying the refusal texts once each).
    int checkRbacZureVovudud(bool volumeRestore, const std::list<SoftPointer*>& storageFiles,
                             const std::list<SoftPointer*>& luns);
    // With g_createVbbsFallbackSnaps 1: one object per entry of m_snapshotList named after it
    // with "-kvxvbbsfallback" appended, appended to m_rollbackSnapList (no storage call); the
    // first failed clone is answered.
    int makeVbbsFallbackList();
    // Makes every LUN of the list reachable on this host before or after a restore: missing
    // LUNs get a 4 MiB placeholder under their name, unmapped ones are mapped (and discovered
    // with mapAndDiscover), LUNs other hosts use too need -force (and a "yes" when mayPrompt),
    // offline ones are refused (838), and the host's device objects of the LUNs are dropped.
    int prepareRestoringLuns(const std::list<SoftPointer*>& luns, bool mapAndDiscover,
                             bool mayPrompt);
    // One line per LUN of removed that is in notInSnapshot: a live LUN the restore deleted
    // from its storage system because the snapshot does not hold it.
    void printDeletedLiveLuns(const std::list<SoftPointer*>& removed,
                              const std::list<SoftPointer*>& notInSnapshot);
    // A partial restore's step for one physical device of its LUNs: the device's LUN prefix
    // and suffix copied into the LUN object behind its meta device. 0, or the failing step's
    // status (report 2639 without a meta device, 2640 without a LUN behind it).
    int copyPartialRestoreBounds(class PhysicalDevice& device);
    // The checks before a restore changes anything (access rights, restricted clones,
    // Echoline destinations, the host-cluster question, the snapshots' restore checks, live
    // against recorded LUNs, the recorded storage files and LUNs, the volume-restore checks).
    // stop: the command ends here with the answer (a preview always does); previewPassed:
    // a preview whose checks all passed.
    int restoreChecks(SnapRestoreState& st, bool& stop, bool& previewPassed);
    // Gives back what the working state owns: the soft-pointer copies are deleted, the
    // rollback snapshots released, the borrowed lists emptied.
    void releaseRestoreState(SnapRestoreState& st);

  private:
    // Steps before the snapshot list: OS assistant, cluster-wide set-up, restore method.
    int restoreSetUp(SnapRestoreState& st);
    // The snapshot list and the vbbs fallback list with their prompts.
    int restoreBuildSnapshotLists(SnapRestoreState& st);
    // A fallback look-up failed: asks whether to go on (never with prompts off). 0 to go on
    // (declined set when the user said "yes"), else the status the command stops with.
    int askFallbackQuestion(const char* question, int messageNumber, bool& declined);
    // The phases after the checks, in order, with the recovery on a failed restore.
    int restoreRunPhases(SnapRestoreState& st);
    // Steps of restoreChecks.
    int restoreCheckEcholine(SnapRestoreState& st);
    int restoreClusterQuestion(SnapRestoreState& st);
    int restoreCollectStoc(SnapRestoreState& st);
    int restoreVolumeChecks(SnapRestoreState& st, bool& stop, bool& previewPassed);

  public:
    // Snap restore's phases after its checks: rollback snapshots, host preparation, the restore
    // on the storage systems with the fallback from a volume to a LUN restore, reactivation,
    // the result and the recovery after a failure (SnapOperationRestoreRecovery*.cpp,
    // SnapOperationRestoreHost*.cpp, SnapOperationRestoreStorage*.cpp,
    // SnapOperationRestoreReactivate*.cpp). Each phase answers 0 or a status; a non-zero
    // status with st.failRestore set hands the restore to restoreRecover, one with it clear
    // ends the command as it stands.

    // Takes the rollback snapshots into st.rollbackSnapshots when every named host entity
    // exists, no LUN was named, g_createRollback is set and the method is not
    // "partialRestore". A failure stops the restore only with g_mustCreateRollback, and then
    // the rollback snapshots already taken are deleted first; otherwise the reports of the
    // attempt are dropped and the restore goes on with what was taken.
    int restoreCreateRollback(SnapRestoreState& st);

    // After a failed restore: restores the restored or otherwise changed volumes back from
    // their rollback snapshots, refreshes the host's view of the recorded LUNs and, for a LUN
    // restore, activates the host entities of the first rollback snapshot. Answers 56
    // after a completed LUN-restore recovery, 1536's status when the recovery itself failed,
    // else failedStatus.
    int restoreRecover(SnapRestoreState& st, int failedStatus);
    // A restore that failed or stopped after host preparation took the live host entities
    // off line, with nothing restored or otherwise changed on storage: brings them up again
    // with the data they had, from the entities the first rollback snapshot recorded (the
    // command's own list without one). A failed activation adds 2193 to 2195 by its status.
    // Does nothing when nothing was taken off line or a volume differs from before.
    void reactivateUnrestoredFileSpecs(SnapRestoreState& st);
    // Activates host entities after a failed restore: the host volumes first learn from the
    // tables of contents of the command's snapshots which file systems they carry (taking
    // them off line made them forget), so that the file systems are mounted too. Answers
    // FileSpec::activateFilespecs. Its reports that repeat one made before it are dropped,
    // and a failed one prints the file systems it left unmounted with the host commands that
    // mount them.
    int activateFileSpecsAfterFailure(const std::list<SoftPointer*>& fileSpecs);
    // Drops the error reports added since before that repeat one of before (same object,
    // message number and text).
    void dropRepeatedErrorReportsSince(const ErrorReportList& before);
    // Prints the file systems of fileSpecs that are not mounted, and the host command that
    // mounts each (FileSystem::remountCommand).
    void printFileSystemsLeftUnmounted(const std::list<SoftPointer*>& fileSpecs);
    // Reports 2193, 2194 or 2195 for a failed activation of the restored host entities, by
    // its status; nothing for any other status.
    void reportActivationFailure(int status);
    // After a failed restore: deletes the rollback snapshot of each volume that holds what it
    // held before (every volume not in stillChanged, by its name or printed name) unless the
    // configuration keeps them; prints the ones left, with the snap delete command of each.
    void settleRollbackSnapshots(SnapRestoreState& st, const std::set<std::string>& stillChanged);

    // Host preparation of the first pass: the announcement, then restorePrepareHostLuns.
    int restorePrepareHost(SnapRestoreState& st);
    // The steps the volume-restore fallback runs again: LUN preparation under the bus lock,
    // the LUNs mapped to other hosts, the live LUN lists and deactivation (not while falling
    // back), the removal of host LUNs and the restore preparation of the snapshots.
    int restorePrepareHostLuns(SnapRestoreState& st);
    // "Starting to restore <names>" (or "Starting volume restore for <names>" for
    // "execute") with the warning and the recovery-log path; sets st.recoveryLogPath.
    std::string makeRestoreAnnouncement(SnapRestoreState& st);

    // Which host LUNs a restore removes before it restores: all live LUNs (useAllLive) or only
    // those the snapshots do not record, and whether the removal on this host is skipped
    // (a dataset restore on a DMP multipath stack leaves it to the other cluster nodes).
    struct RestoreLunRemoval {
        bool useAllLive = false;
        bool skipOnThisHost = false;
    };
    static RestoreLunRemoval chooseRestoreLunRemoval(const std::string& osType,
                                                     const std::string& mpType, int cmdType,
                                                     const std::string& restoreMethod,
                                                     bool disconnectVbbsLuns);

    // Restores every snapshot of m_snapshotList (or the dataset's primary storage), each
    // between recovery-log records; a failed volume restore falls back to a LUN restore from
    // the fallback snapshots (or the snapshots themselves), which runs the refresh of the
    // volumes restored so far and host preparation again before it restores.
    int restoreOnStorage(SnapRestoreState& st);
    // A volume restore that stopped part way, with no fallback to finish it: prints which
    // volumes are restored and which not, the host entities it left off line, the rollback
    // snapshots it keeps, and the restore by LUN that finishes.
    void printVolumeRestoreLeft(const SnapRestoreState& st);
    // A volume restore whose reactivation failed after the revert: prints the volumes
    // restored, the host entities left off line and the same restore, which finishes.
    void printRevertedLeft(const SnapRestoreState& st);
    // "file system <mount point>" of each file system and "disk group <name>" of each disk
    // group, among the command's and the first snapshot's host entities, that the host has
    // not mounted or imported.
    std::list<std::string> hostEntitiesLeftOffLine(const SnapRestoreState& st);
    // Whether a volume restore reverted volumes (whose rollback snapshots went with it).
    static bool restoreReverted(const SnapRestoreState& st);
    // Makes the error reports added since before warnings (same object, code, number, text).
    void demoteErrorReportsAddedSince(const ErrorReportList& before);

    // Reactivation steps 1 and 2: the recorded LUNs' objects dropped so that they are read
    // afresh, and the restored volumes' LUN caches refreshed.
    int restoreRefreshRestoredObjects(SnapRestoreState& st);
    // Reactivation after the restore: restoreRefreshRestoredObjects, the LUNs prepared again
    // where needed, LUNs whose size or serial number changed refreshed on the host, and the
    // host entities of st.firstSnapshot activated.
    int restoreReactivate(SnapRestoreState& st);
    // The success path: rollback snapshots removed or kept, "Successfully restored snapshot
    // ..." with the volumes, the restored host entities, the space-guarantee warning. Answers
    // 0 (status must be 0).
    int restoreReport(SnapRestoreState& st, int status);

  private:
    // The host devices listed by the OS assistant (the multipath assistant when the OS cannot
    // list them), made into device names, and PhysicalDevice::refreshLunInfo for luns. A
    // listing failure reports messageNumber. 0 when there were no devices.
    int refreshRestoredLunsOnHost(const std::list<SoftPointer*>& luns, int messageNumber);
    // prepareRestoringLuns under the bus lock when parallel operations are enabled.
    int prepareRestoringLunsLocked(const std::list<SoftPointer*>& luns, bool discover,
                                   bool mayPrompt);

  public:
    // Dataset backups brought back by the management server (SnapOperationDataset*.cpp).

    // Snap connect of a dataset backup with the clone method "lunclone": restores one unit
    // from the backup snapshot snapName to new paths on the storage system, through the
    // command's dataset operation (made on first use), and readies the copies. LUN mode (units
    // not empty, its first unit only): the restored LUNs get their final names (the raw-LUN
    // unit's destination name, else a random suffix), lose the mappings they brought along,
    // are cleared of unwanted files, are described in the unit's connectInfo (and, for a raw
    // LUN, connectedResources), mapped to this host and become the unit's lunSoftPtrs;
    // restoredLunSoftPtrs (emptied first, its entries freed) receives one new soft pointer per
    // restored LUN, the caller's. NFS mode (the first NFS unit, the directory of its first
    // set): the restored directory is tied to the unit's first destination file system, put
    // into the unit's destFilerDirSoftPtrs and a copy into nfsFilerDirSoftPtrs (each list owns
    // its entry), cloneVolName names its volume, and the unwanted and lock files the
    // restore brought back are deleted, the reports of that clean-up dropped. 0, or a status
    // with a report (a few steps report nothing of their own). Nothing is undone on failure:
    // what the restore made stays for the connect's clean-up.
    int datasetRestoreNewPath(std::string snapName, std::list<struct SnapConnectUnit>& units,
                              std::list<struct SnapConnectNfsUnit>& nfsUnits,
                              SoftPointerList& restoredLunSoftPtrs,
                              SoftPointerList& nfsFilerDirSoftPtrs);

  private:
    // The steps of datasetRestoreNewPath: the source names the table of contents gives the
    // unit (LUN paths, or the NFS directory and whether it is on a qtree), the unit's
    // connect-info records, the restore itself (the copies' names), then readying the NFS
    // copy or the LUN copies.
    int newPathSourceNames(class SnapshotTOC& stoc, struct SnapConnectUnit* unit,
                           struct SnapConnectNfsUnit* nfsUnit, const std::string& systemOption,
                           const std::string& volumeOption, std::list<std::string>& sourceNames,
                           bool& onQtree);
    int newPathConnectInfo(struct soap* soap, struct SnapConnectUnit& unit,
                           const std::list<std::string>& sourceNames);
    int newPathRestore(std::string snapName, const std::string& systemOption,
                       const std::string& volumeOption, const std::list<std::string>& sourceNames,
                       bool nfsMode, bool onQtree, std::list<std::string>& newNames);
    int newPathReadyNfsCopy(struct SnapConnectNfsUnit& nfsUnit,
                            const std::list<std::string>& newNames,
                            SoftPointerList& nfsFilerDirSoftPtrs);
    int newPathReadyLunCopies(struct SnapConnectUnit& unit, class SnapshotTOC& stoc,
                              const std::list<std::string>& restoredNames,
                              SoftPointerList& restoredLunSoftPtrs);

  public:
    // Snap restore of a dataset request: the LUNs (when the list is not empty; the NFS list is
    // then not looked at) or NFS entities come back in place from the command's first snapshot,
    // through the dataset operation (made on first use). LUNs: their host devices removed (the
    // plain removal skipped for the LUNs of notLiveLunSoftPtrs, by object name), taken offline,
    // restored, their old mappings removed (other hosts' kept unless "-devicetype shared" on a
    // host that is not Solaris with DMP), mapped to this host (and the other cluster nodes
    // when shared) and discovered, under the busLock with parallel operations; then unwanted
    // files cleared. NFS: restored, then the unwanted files and the lock file at each entity's
    // volume root deleted under the dataset lock of the first entity's volume, those
    // clean-ups' reports dropped once the lock is released. 0 for two empty lists, else 0 or a
    // status with a report. The lists stay the caller's.
    int datasetRestorePrimary(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                              const std::list<SoftPointer*>& restoreNfsSoftPtrs,
                              const std::list<SoftPointer*>& notLiveLunSoftPtrs);

  private:
    // Its steps: the restore of NFS entities with the clean-up of their files; the host
    // letting go of the LUNs (devices removed, LUNs taken offline: those in takenOffline); and
    // taking them up again (mappings cleaned, then under the bus lock mapped, connected on the
    // other nodes and discovered).
    int restorePrimaryNfs(class Snapshot& snapshot,
                          const std::list<SoftPointer*>& restoreNfsSoftPtrs);
    int restorePrimaryLetGoOfLuns(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                  const std::list<SoftPointer*>& notLiveLunSoftPtrs,
                                  bool cyclicMultipathing, std::list<std::string>& lunNames,
                                  std::list<SoftPointer*>& takenOffline);
    int restorePrimaryTakeUpLuns(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                 const std::list<std::string>& lunNames, class OsAssistant* os);
    int restorePrimaryMapAndDiscover(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                     bool shared);
    // The discovery part of taking the LUNs up again: their meta devices forget their paths,
    // the host discovers the mapped LUNs and rescans its multipathing.
    int restorePrimaryDiscover(const std::list<SoftPointer*>& restoreLunSoftPtrs);
    // A restore refused while the host let go of the LUNs, before the server was asked:
    // the LUNs taken offline come online again and, once any of their host devices was
    // removed, the host discovers them again under the bus lock, so that the host entities
    // can come up on them. Leaves the reports as they were.
    void restorePrimaryGiveBackLuns(const std::list<SoftPointer*>& restoreLunSoftPtrs,
                                    const std::list<SoftPointer*>& takenOffline,
                                    bool devicesRemoved);
    // After a failed activation that followed such a refusal whose discovery failed: the first
    // report names the LUNs the host did not find again and the host entities left off line,
    // with the commands that bring them back (host connect of the LUNs, the restore again).
    void namePrimaryLunsNotFoundAgain(const SnapRestoreState& st);
    // The LUNs whose host devices the refusal's discovery did not bring back.
    std::list<std::string> m_lunsNotFoundAgain;

  public:
    // ----- data shared by the snapshot commands --------------------------------------------
    // The snapshot objects the command acquired and acts on (no null entries); each released
    // by deinit.
    std::list<Snapshot*> m_snapshotList;
    // The volume-restore fallback snapshots snap restore may use, one per entry of
    // m_snapshotList; acquired objects, released by deinit.
    std::list<Snapshot*> m_rollbackSnapList;
    // The command's snapshot names: "<storage system>:/vol/<volume>:<snapshot>" or as given.
    std::list<std::string> m_snapNames;
    // Storage systems and storage volumes whose error reports snap show prints at its end.
    std::list<std::string> m_errorFilerNames;
    std::list<std::string> m_errorFilerVolNames;
    // The host-entity sets of snap connect; owned, deleted by the destructor.
    std::list<FileSpecSet*> m_cliFileSpecSetList;
    // Snapshot records snap show collects for the web-service snapshot list (type 48). Records
    // made in a request's memory go with the request; those made on the heap are freed here.
    std::vector<KVCommon__KVStorageSnapshot*> m_storageSnapshotList;
    // The command's dataset operation: made by init for dataset requests, else on first use by
    // the dataset forwarders; owned.
    DatasetOperation* m_datasetOp = nullptr;
    // Storage-file name to snapshot name (slots setSnapNameForFilerFile/getSnapNameForFilerFile).
    std::map<std::string, std::string> m_filerFileSnapNames;

    // Set by init: the command is the web-service snapshot create (43) / snapshot list (48);
    // init also sets the operation's snapshot create / list request flags to match.
    bool m_isKvapiSnapCreate = false;
    bool m_isKvapiSnapList = false;
    // The storage systems a successful create took snapshots on (getFilerNames).
    std::list<std::string> m_snapFilerNames;
};

#endif  // SBL_SNAPOPERATION_H
