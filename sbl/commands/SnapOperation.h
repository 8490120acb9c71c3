// The command object of every snapshot command the daemon runs (snap show, create, delete,
// rename, connect and restore). The dispatcher makes one per command, sets it up with init,
// calls one command method and ends it with deinit; the object carries what the snapshot
// commands share: their snapshot names, the snapshot objects they act on, the file-spec sets of
// snap connect, the records snap show hands to the web service, the storage-file to snapshot
// name map and a dataset operation of its own.
#ifndef SBL_SNAPOPERATION_H
#define SBL_SNAPOPERATION_H

#include <map>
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

class SnapOperation : public FileSpecOperation {
  public:
    // Every list and the map start empty; no dataset operation yet.
    explicit SnapOperation(int cmdType);
    // Deletes the LUN and host-entity soft pointers of the set-up, the file-spec sets, the
    // web-service records made on the heap and the dataset operation; frees the lists. The
    // snapshot objects are released by deinit, not here.
    ~SnapOperation() override;

    // ----- dispatcher interface ------------------------------------------------------------
    // Set-up from the command record; 0 when the command may run, else a status with at least
    // one error report (the object is then destroyed without deinit).
    int init(command_info* cmdInfo, struct soap* soap);
    // The command methods, one called after a successful init. snapConnect and zureVovudud
    // refuse with a report in this build.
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

    // Refuses a snapshot command this build does not run yet: 1 (CRBL_ERROR_NOT_SUPPORTED)
    // with a report naming the command.
    int refuseNotAvailable();
    // The dataset operation of the command, made (and given this command's parameters) on
    // first use: 0 and m_datasetOp set, or 202002 with a report when it cannot be made.
    int ensureDatasetOperation();
    // A restore's recovery-log END record, once, when init opened the BEGIN record.
    void closeRestoreRecoveryRecord();

    // Set when init wrote a restore's recovery-log BEGIN record; cleared by its END record.
    bool m_restoreRecoveryOpen = false;
    // Set-up of a snapshot command from its command record
    // (SnapOperationSetup*.cpp).

    // 0 when every host entity of the list can be handled: no root disk group, boot or swap
    // device, and not shared and dedicated disk groups together (each refusal 206001 with its
    // report). Sets the cluster-wide flag by the disk groups met: the last one decides.
    int checkForUnsupportedFileSpecs(const std::list<SoftPointer*>& fileSpecSps);
    // Snap connect input that fits neither a LUN connect nor a file-spec connect: no LUN and no
    // file-spec set, an odd number of LUN names (source, destination pairs), or both kinds:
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
    // The acquired snapshot of a name (defaultVolSp: the volume of short names, or null), or
    // null with status. Refused on a restricted volume clone except by the listings. The
    // caller releases it.
    Snapshot* makeSnapshotObject(const std::string& snapName, const SoftPointer* defaultVolSp,
                                 int& status);
    // Renames the snapshot of a full name to the new short name; afterwards the volume's
    // snapshot cache and the two names' snapshot objects of this process agree with it.
    int renameSnapshotInVol(const std::string& oldName, const std::string& newName);
    // the class body.
    // The snapshot objects of snapName on each volume of volumeSps (one per distinct volume, in
    // order), appended to snapshots; ffileSps: the storage files the snapshots hold. Objects
    // put in before a failure stay in snapshots (the caller releases them).
    int makeSnapshotList(const std::string& snapName, const std::list<SoftPointer*>& ffileSps,
                         const std::list<SoftPointer*>& volumeSps, std::list<Snapshot*>& snapshots);
    // The command's LUNs or host entities down to their volumes, then m_snapshotList from the
    // command's one snapshot name.
    int makeSnapshotListFromFileSpecs();
    // The file-spec sets of snap connect, its LUN-based and NFS units, and
    // records are in sbl/commands/FileSpecSet.h and sbl/commands/SnapConnectUnit.h.
    // The command's sources with their "-destdg"/"-destlv"/"-destfs" names into
    // m_cliFileSpecSetList (disk groups, file systems, host volumes, logical volumes, volume
    // groups, each in command order), then the same pointers into the operation's file-spec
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
    // deleted from storage, under its new name where it got it, and the failure is answered.
    // The objects of the list keep their old names (Snapshot::rename does not change them).
    int renameTemporarySnapshots(std::list<Snapshot*>& snapshots, const std::string& newShortName);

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
    int checkAndResolveNameConflict(std::list<Snapshot*>& snapshots, bool force, bool prompt);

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
    int collectCreateStorage(std::list<SoftPointer*>& ffileSps, std::list<SoftPointer*>& volSps);
    // LUNs named directly that a disk group or file system uses: refused without -force
    // (12, report 1915), asked about with -force unless prompts are off.
    int checkCreateLunsInUse(const std::list<SoftPointer*>& lunSps);
    // "Successfully created snapshot ..." with the volumes and what the snapshot holds.
    void printCreateResult(const std::string& shortName, const std::list<std::string>& volumes,
                           const std::list<SoftPointer*>& ffileSps,
                           const std::list<SoftPointer*>& fileSpecDevSps);
    // Snap show.

    // The storage volumes the command's host entities and LUNs lie on that the caller
    // may read (names appended to volumeNames). fileSpecErrorNames: the specifications set
    // aside, whose reports are printed at the end; savedFirst / savedSecond: the reports held
    // before and after the devices were looked for. noDevices: no device for any of them
    // (206840, the command ends). 84 when an access check could not be made, a failing
    // acquire's status, else 0.
    int collectShowVolumes(std::list<std::string>& volumeNames,
                           std::list<std::string>& fileSpecErrorNames, ErrorReportList& savedFirst,
                           ErrorReportList& savedSecond, bool& noDevices);
    // Whether the snapshot's table of contents holds one of the command's host entities
    // or LUNs: 0 and the answer (false for a table that cannot be read, its reports dropped),
    // or the no-memory code that ends the command.
    int snapshotHoldsCommandEntities(Snapshot* snapshot, const std::string& snapName, bool& holds);

  public:
    // Snap rename.

  private:
    // Renames the snapshot named current (full or short) to renamed on its volume: both
    // names checked, access rights, existence, and a snapshot of the new name settled by the
    // conflict check (refused, or with force asked about and deleted); prints the rename.
    int renameSnapshotWorker(const std::string& current, const std::string& renamed);

  public:
    // Snap delete.

  private:
    // The snapshots of m_snapNames into m_snapshotList, each once, with the delete right on
    // every volume and storage system; the names' storage systems into filerNames.
    int collectSnapshotsToDelete(std::list<std::string>& filerNames);
    // Drops missing fallback snapshots and refuses any other missing snapshot (206006, 1616);
    // then the snapshots another application made: refused without force (206012, 1615),
    // asked about with force unless prompting is off (206035, 1614 on "no").
    int checkSnapshotsToDelete();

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
    // The file-spec sets of snap connect; owned, deleted by the destructor.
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
