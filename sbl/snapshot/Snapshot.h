// The storage layer's object of one snapshot of a storage volume, or of a qtree in it. Object
// name "<system>:/vol/<volume>:<snapshot>", with "/<qtree>" after the volume when the snapshot
// is named through a qtree; context text: the storage-system name the snapshot is reached by.
// The exists flag says whether the snapshot exists on its volume.
//
// The class is large: its members come in groups (object and names, storage files and
// filespec lists, freeze and thaw, create, restore checks, dataset checks, restore, show,
// restore verification, volume-restore verification), each declared in its own section below
// and defined in Snapshot<Group>*.cpp.
#ifndef SBL_SNAPSHOT_SNAPSHOT_H
#define SBL_SNAPSHOT_SNAPSHOT_H

#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"
#include "sbl/core/SoftPointer.h"

class FileSpec;
class FileSpecOperation;
class FileSystem;
class FilerVolume;
class Operation;
class KVCommon__KVStorageSnapshot;
class KVSnapshot__RestoreJobResult;
class SnapOperation;
class SnapshotTOC;
struct STOC_luninfo;

class Snapshot : public SblCommon {
  public:
    // objName: the canonical name (not empty); filerName: the storage-system name, the
    // context text of the snapshot's soft pointer. Every list starts empty, every flag false.
    Snapshot(const char* objName, const char* filerName);
    ~Snapshot() override;

    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;

    // ----- virtual slots ----------------------------------------------------------------------
    // "Snapshot: <object name>\n".
    std::string dump() override;
    // The context text: m_filerName.
    std::string getContext() override;
    // Volume soft pointer, qtree part, the storage system's identity, the exists flag.
    int init() override;
    // Frees what the snapshot owns: tables of contents, volume soft pointer, lists.
    int deinit() override;
    // Nothing to collect: 0.
    int collectInfo() override;

  public:
    // Members of Snapshot: the object, its names and the name checks.

    // ----- acquire and release ------------------------------------------------------------------
    // The registered snapshot of the soft pointer, created (and initialised) when absent; null
    // with status set on failure (2 when out of memory).
    static Snapshot* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    // acquire for each soft pointer in order, appending to snapshots; at the first failure
    // the ones this call acquired are released again, the list is left as it was and that
    // status is answered.
    static int acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           HeldList<Snapshot>& snapshots);
    // Drops one reference; the deinitialize status.
    static int release(Snapshot* snapshot);
    // release for each; 0.
    static int releaseList(std::list<Snapshot*>& snapshots);

    // ----- canonical names ----------------------------------------------------------------------
    // A snapshot name as typed ("<system>:/vol/<volume>[/<qtree>]:<snapshot>") into a new soft
    // pointer (the caller's): the storage-system part becomes the name the system is known by.
    static int makeCname(Operation* operation, const std::string& fullName,
                         SoftPointer*& softPointer);
    // The snapshot shortName of a known volume, through qtree when it is not empty.
    static int makeCname(Operation* operation, const SoftPointer& filerVolSoftPtr,
                         const std::string& qtree, const std::string& shortName,
                         SoftPointer*& softPointer);
    // The same from the volume's name ("<system>:/vol/<volume>").
    static int makeCname(Operation* operation, const std::string& filerVolName,
                         const std::string& qtree, const std::string& shortName,
                         SoftPointer*& softPointer);
    // makeCname of each object's name (a full snapshot name) in order, appended to
    // softPointers; stops at the first failure and answers it.
    static int makeCnameList(Operation* operation, const std::list<SblCommon*>& objects,
                             SoftPointerList& softPointers);

    // "<system>:/vol/<volume>[/<qtree>]:<snapshot>" into "<system>:/vol/<volume>" and the
    // qtree ("" when none); false for any other shape.
    static bool splitSnapshotName(const std::string& name, std::string& filerVolName,
                                  std::string& qtree);
    // ParseNames' name type, with a snapshot named through a qtree taken as the long form (9),
    // which the parser's table does not list.
    static int getSnapNameType(const std::string& name);

    // ----- short and printed names --------------------------------------------------------------
    // A name without "/" is its own short name; else the text after the ":" that follows the
    // first ":/" when it holds no "/". False (shortName empty) when there is none.
    static bool getSnapshotShortName(const std::string& name, std::string& shortName);
    // The short name of the object name; empty when it has none.
    std::string getShortName() const;
    // "<system>:/vol/<volume>", "???" before init.
    std::string getFilerVolumeName() const;
    // The volume soft pointer (owned by the snapshot), null before init.
    const SoftPointer* getFilerVolSoftPtr() const { return m_filerVolSoftPtr.get(); }
    // A copy of it (an empty "FilerVolume" soft pointer before init) to acquire the volume by.
    SoftPointer getFilerVolumeSoftPointer() const;
    // The volume as the user knows it: the storage-system name the volume was made with, ":"
    // and "/vol/<volume>"; "???" when it cannot be acquired.
    std::string getFilerVolumePrintedName();
    // The printed volume name, ":" and the short name.
    std::string getPrintedName();
    const std::string& getFilerName() const { return m_filerName; }
    // The qtree part of the canonical name ("" when none): every table of contents of this
    // snapshot is built with it.
    const std::string& getSnapQtree() const { return m_snapQtree; }
    // The qtree under which the table-of-contents file and its put-file lock live.
    const std::string& getQtreeName() const { return m_qtreeName; }
    void setQtreeName(const std::string& qtreeName) { m_qtreeName = qtreeName; }
    const std::string& getSystemName() const { return m_systemName; }
    const std::string& getSerialNumber() const { return m_serialNumber; }

    // ----- name checks --------------------------------------------------------------------------
    // The form of a typed snapshot name: 0 or 207010 with a report.
    static int checkSnapnameSyntax(Operation* operation, const std::string& name);
    // The form of a typed snapshot name and that it names a snapshot of the volume (any
    // volume for the restore command types 7, 46 and 75): 0, 207010 with a report, or the
    // failing step's status.
    static int checkSnapname(Operation* operation, const std::string& name,
                             const SoftPointer& filerVolSoftPtr);
    // Reports that a LUN name stands where a snapshot name belongs, with the form the user
    // probably meant; always 207010.
    static int makeErrorInvalidSnapNameAsLun(Operation* operation, const std::string& name);

    // ----- state --------------------------------------------------------------------------------
    bool isRemoteSnapshot() const { return m_isRemoteSnapshot; }
    void setRemoteSnapshot(bool remote) { m_isRemoteSnapshot = remote; }
    bool isVerified() const { return m_isVerified; }
    void setVerified(bool verified) { m_isVerified = verified; }
    // Whether this operation has asked the storage system to take the snapshot (its own create
    // call or a consistency group's): only such a snapshot is this operation's to delete when a
    // create fails. One of the same name may have been taken by another command meanwhile.
    // Cleared again once this operation has deleted it.
    bool isCreateSent() const { return m_createSent; }
    void setCreateSent() { m_createSent = true; }
    void clearCreateSent() { m_createSent = false; }
    bool isMandatoryCheckFailed() const { return m_mandatoryCheckFailed; }
    void setMandatoryCheckFailed(bool failed) { m_mandatoryCheckFailed = failed; }
    bool isOverridableCheckFailed() const { return m_overridableCheckFailed; }
    void setOverridableCheckFailed(bool failed) { m_overridableCheckFailed = failed; }
    // The table of contents, null until created or read; also null when it was lent by an
    // operation other than the one owning the snapshot now (that table may be gone).
    SnapshotTOC* getStoc() const;
    // Replaces the table of contents (the previous one is freed when owned); owned: whether
    // the snapshot frees the new one; a table not owned is the owning operation's.
    void setStoc(SnapshotTOC* stoc, bool owned);
    const std::list<SnapshotTOC*>& getQtreeStocList() const { return m_qtreeStocList; }

  public:
    // Members of Snapshot: the linked storage files and the filespec lists.

    // Whether a linked storage file has the object name of softPointer.
    bool isFfileLinked(const SoftPointer& softPointer) const;
    // Links softPointer, taking ownership; 207004 when one of that name is linked already
    // (ownership then stays with the caller).
    int linkFfile(Operation* operation, SoftPointer* softPointer);
    // Removes and frees the linked entry of that name (a trace when there is none); 0.
    int unlinkFfile(Operation* operation, const SoftPointer& softPointer);
    // Links copies of the storage files that lie on this snapshot's volume: same system name,
    // serial number and volume name, whatever name the storage system was given by. 0 or the
    // first failure.
    int linkFfiles(const std::list<SoftPointer*>& ffileSoftPtrs);
    // Drops linked storage directories lying inside another linked storage file (never LUNs).
    void removeRedundantFileSpecs();
    // The linked LUNs in link order (the snapshot's own entries).
    std::list<SoftPointer*> getVizizSoftPtrs() const;
    const std::list<SoftPointer*>& getFfileSoftPtrList() const { return m_ffileSoftPtrList; }
    // The host filespecs of the linked storage files and the command's NFS file systems:
    // copies into m_baseFileSpecSoftPtrList and, without duplicates, into fileSpecDevList.
    // 207840 for a LUN not discovered on the host, 207006 for an unmounted storage directory.
    int createFilespecDevList(const std::list<SoftPointer*>& cmdFileSpecs,
                              SoftPointerList& fileSpecDevList);
    // Replaces the filespec device list by copies of fileSpecs, duplicates skipped; 0.
    int setFilespecDevList(const std::list<SoftPointer*>& fileSpecs);
    const std::list<SoftPointer*>& getFileSpecDevSoftPtrList() const {
        return m_fileSpecDevSoftPtrList;
    }
    const std::list<SoftPointer*>& getBaseFileSpecSoftPtrList() const {
        return m_baseFileSpecSoftPtrList;
    }
    // The storage files the filespecs hold according to the table of contents (read once and
    // kept in m_stoc_p), appended to ffileSoftPtrs (the caller owns them). 206006 when the
    // snapshot has no table.
    int getFfileSpsFromSTOC(const std::list<SoftPointer*>& fileSpecs,
                            const std::list<SoftPointer*>& lunSoftPtrs,
                            std::list<SoftPointer*>& ffileSoftPtrs);
    // The snapshots of this short name on the other volumes the filespecs span (new soft
    // pointers, the caller's); emptied on failure.
    int getRelatedSnapshotSps(const std::list<SoftPointer*>& lunSoftPtrs,
                              const std::list<SoftPointer*>& fileSpecs,
                              SoftPointerList& snapshotSoftPtrs);
    // False without a table of contents.
    bool hasLunBackedFileSystem(const std::list<SoftPointer*>& fileSystems);
    // 127 before the table of contents is read.
    int isFilerDirectoryOnQtree(const std::string& filerDir, bool& onQtree);

  public:
    // Members of Snapshot: freezing, thawing, activating and deactivating the filespecs.

    // ----- freeze and thaw ----------------------------------------------------------------------
    // Reads the disk-group configuration of each filespec under the volume manager, then
    // freezes the filespecs in list order (a file system once for all the host files it
    // holds), nested mounts after the file systems that hold them; each freeze holds the
    // operation's filespec lock when parallel operations are on. On a failed freeze, or a
    // lock that cannot be taken or given back, everything this call froze is thawed again and
    // that failure answered; on success every filespec stays frozen.
    int freezeFilespecs();
    // Thaws every filespec in list order (the host-file rule as in the freeze), each under the
    // lock; the last thaw failure is answered after all were tried. Then each disk group's
    // configuration is compared with the one read at freeze: 207027 when it changed. A lock
    // failure stops the thaw and is answered.
    int thawFilespecs();

    // ----- deactivate and activate around a restore (the snapshot must be verified) ----------
    // Takes the filespecs off line, upper objects first.
    int deactivateFileSpecs();
    // Prepares the filespecs from the table of contents and brings them on line; then, whatever
    // the activation answered, the snapshot is no longer verified and its table is dropped.
    int activateFileSpecs();

  public:
    // Members of Snapshot: create, table-of-contents creation and clean-up, remove, rename, clone.

    // ----- taking the snapshot ------------------------------------------------------------------
    // Takes the snapshot on its volume (first "<short name>-kvxvbbsfallback" when
    // g_createVbbsFallbackSnaps is 1; that one's failure is only traced); the table of contents
    // must have been created. Sets the exists flag on success.
    int create();
    // "<short name>::<host>::<pid>::<%m%d%Y_%H%M%S local time>::<rand() in hex>": the snap id
    // recorded in every table of contents of a group.
    static std::string makeSnapId(Snapshot* snapshot);
    // The same text from its parts (when: seconds since the epoch, shown in local time).
    static std::string formatSnapId(const std::string& shortName, const std::string& hostName,
                                    long processId, long long when, unsigned int random);

    // ----- tables of contents -------------------------------------------------------------------
    // Collects the table from the filespecs, the raw LUNs and the snapshot's LUNs (handed to
    // SnapshotTOC::collectSTOCInfo in that order; the last give the general information),
    // records snapId and writes it to the volume root under the volume's put-file lock, then one
    // table per qtree holding a linked storage file. A qtree table that cannot be written is a
    // warning (1088) unless g_mustCreateStocOnQtree is set. 207259 without linked storage files.
    int createStoc(const std::list<SoftPointer*>& fileSpecs, const std::list<SoftPointer*>& rawLuns,
                   const std::string& snapId, const std::list<SoftPointer*>& snapshotLuns);
    // One table per distinct qtree of the linked storage files, appended to stocList and
    // written without the put-file lock; on a failure every table of stocList is cleaned up.
    int createStocOnQtrees(HeldList<SnapshotTOC, DeleteObject<SnapshotTOC>>& stocList,
                           const std::list<SoftPointer*>& fileSpecs,
                           const std::list<SoftPointer*>& rawLuns,
                           const std::list<SoftPointer*>& snapshotLuns);
    // Removes the table files from the live volume (a snapshot taken keeps its copy) and drops
    // the tables: the root one, then the qtree ones. The root clean-up's failure is answered
    // (the qtree tables are still cleaned up), else the qtree clean-up's.
    int cleanupStocs();
    // Cleans up and deletes every table of stocList (the last failure wins); the list is emptied.
    int cleanupQtreeStocs(HeldList<SnapshotTOC, DeleteObject<SnapshotTOC>>& stocList);

    // ----- remove, rename, clone ----------------------------------------------------------------
    // Deletes the snapshot from its volume: 207006 (message 1091) when it does not exist.
    int remove();
    // Renames the snapshot on its volume; this object keeps its name.
    int rename(Operation* operation, const std::string& newName);
    // The snapshot of newSoftPtr, given copies of this one's filespec lists and linked storage
    // files, its qtree part and verified flag, and no table of contents; null with 207010 when
    // newSoftPtr names this snapshot, or with the acquire's status.
    Snapshot* clone(const SoftPointer& newSoftPtr, int& status);

  public:
    // Members of Snapshot: the checks the restore verification runs and the preparation of the
    // storage directories for a restore file by file. Each check answers 0 when the restore may go
    // on, else a status, usually with a report on the owning operation.

    // A file system that moved between a disk group and a raw device since the snapshot:
    // 851 with report 1932 (now raw, recorded on a disk group) or 1933 (the reverse).
    int checkMismatch(SnapshotTOC* stoc, const std::list<SoftPointer*>& snapFileSpecs,
                      const std::list<SoftPointer*>& liveFileSpecs);
    // Whether the disk groups and file systems can be restored shared in the cluster: 1 with
    // report 1960, 1961 or 1963 when one is held in dedicated mode; a failing disk-group
    // question with report 1962.
    int checkClusterPathNames(const std::list<SoftPointer*>& fileSpecs);
    // For disk groups whose volume manager asks for it, the live number of device paths against
    // the recorded one: a difference clears the operation's error reports, leaves warning 1207
    // and ends the check with 0. Needs the table of contents.
    int checkDgPathNames(const std::list<SoftPointer*>& fileSpecs);
    // A restore involving the storage system's root volume: refused (207001) without force,
    // confirmed through the operation's question with force unless prompting is off.
    int checkRootVolRestore(Operation* operation, const std::string& rootVolName,
                            const std::string& fileSpecName);
    // The storage systems of the storage directories must run NFS (64 with report 1865
    // naming all that do not), and this host must have NFS permission on each directory.
    int restoreVerifyDirectories(const std::list<SoftPointer*>& ffileSoftPtrs);
    // Whether the snapshot's volume is a restricted clone made by this product (the volume
    // refuses, with its report, the commands that may not run on one).
    int isOnRestrictedClone(bool& restricted);
    // Empties the linked storage directories of all but their LUNs (removal failures end the
    // removals and are not answered), then, outside dataset operations, refreshes them from
    // the snapshot.
    int restorePrepare();

  public:
    // Members of Snapshot: the questions dataset operations and the snapshot delete, clone-split
    // and self-test commands ask about one snapshot.

    // Whether the snapshot of a dataset operation exists, following it to its remote copy
    // where the command type needs one (m_isRemoteSnapshot is set then). present is written
    // only on success; the volume's acquire failure is answered as it comes.
    int isSnapshotPresentForDatasetOp(bool& present);
    // Whether the snapshot carries a readable table of contents; never fails, and after a
    // false answer the operation holds exactly the error reports it had before.
    bool isCreatedByKelvane();
    // The same question for a caller that must tell a foreign snapshot from a table that could
    // not be read: 0 with created false only when the snapshot has no table; any other failure
    // of the read is answered with its status and its reports stay.
    int readCreatedByKelvane(bool& created);
    // What on the storage system depends on the snapshot; text is left alone when the volume
    // cannot be acquired.
    int snapshotDependency(std::string& text);
    // The snapshot's whole table-of-contents file as text.
    int getStocFile(std::string& contents);

  public:
    // Members of Snapshot: the restore of a verified snapshot, volume-based, file by file or of
    // byte ranges.

    // volRestoreMethod: "execute" reverts the whole volume; "partialRestore" under the
    // web-service snapshot restore copies back the requested byte ranges; anything else
    // restores every linked storage file on its own. 0; 56 when nothing was restored; 57 when
    // part of the work was done (a partial-restore call or a file restore start succeeded);
    // 82 when only the volume's space guarantee could not be set.
    int restore(Operation* operation, const std::string& volRestoreMethod);

  private:
    // The steps of restore; each answers the detailed status and counts what it did.
    int restorePartial(Operation* operation, const std::string& snapName, int& doneCalls);
    int restoreFileBased(Operation* operation, const std::string& snapName, FilerVolume* volume,
                         int& startedCount);
    int restoreVolumeBased(Operation* operation, const std::string& snapName, FilerVolume* volume);
    // Deletes one table-of-contents file of the reverted volume; failures become warnings.
    void deleteRevertedStoc(Operation* operation, FilerVolume* volume, const std::string& path,
                            bool isRoot);

  public:
    // Members of Snapshot: show (the listing row, the verbose contents, the web-service record).

    // The storage resources one show call collects, in order: (resource type, name). Types:
    // 4 disk group, 5 host volume, 6 file system, 12 LUN.
    using ShowResourceList = std::list<std::pair<int, std::string>>;

    // Describes the snapshot for the snapshot show command from its table of contents: one row
    // of the listing (with the header before the first snapshot, or before every one when
    // verbose), then in verbose mode the host objects it holds; with webService one record
    // appended to records instead (made in the request's SOAP memory; without a request on the
    // heap, freed with freeShowRecord). output: the command's output stream (must be given;
    // all printing goes through the owning operation). 0 also for a snapshot that is gone or
    // holds no table; the volume's acquire failure; 207002 when out of memory. read: this
    // snapshot's table of contents as the caller read it in the same command (the caller's;
    // null to read it here).
    int show(FILE* output, bool first, std::vector<KVCommon__KVStorageSnapshot*>& records,
             bool webService, SnapshotTOC* read = nullptr);
    // The LUN path table of show: "<system>:<volume path>/<lun>" and the device paths of each
    // record ("?" for a missing field); with webService a LUN resource (12) per record is
    // appended to resources instead of its line.
    static void printLunPaths(Operation* operation, const STOC_luninfo* luns,
                              ShowResourceList& resources, bool webService);
    // Frees a record show made on the heap (without a request); a record of a request's SOAP
    // memory goes with the request and must not be given here. A null record is allowed.
    static void freeShowRecord(KVCommon__KVStorageSnapshot* record);

  public:
    // Members of Snapshot: the checks every restore runs before it changes anything, and the
    // existence check. Defined in SnapshotVerify.cpp.

    // 0 when the snapshot exists on its volume; else 207006 with report 1089 naming the
    // snapshot and its volume.
    int checkExistence();

    // The general verification of one snapshot before a restore (op: the restoring operation,
    // which owns the snapshot). Reads (or takes) the table of contents, checks that the
    // snapshot exists and records every filespec and named LUN (class "Viziz"), collects the
    // base filespecs and storage files the restore handles, and on success keeps the table
    // in m_stoc_p and sets m_isVerified. stocSnapName receives the snapshot name the table
    // records. Only the check of named LUNs that belong to host entities can be overridden
    // (force: a question, or nothing without prompting); every other failure is final.
    int restoreVerify(Operation* op, const std::list<SoftPointer*>& fileSpecs,
                      const std::list<SoftPointer*>& luns, std::string& stocSnapName);

    // Compares the disk-group configuration on the host now with the one the table records
    // (needs m_stoc_p). A change refuses the restore unless forced (then a question, or a
    // warning without prompting); a disk group that no longer exists refuses it even when
    // forced. A failure drops the table and clears m_isVerified.
    int restoreVerifyLiveFileSpecs(Operation* op, const std::list<SoftPointer*>& fileSpecs);

    // For each filespec, the LUNs it uses now against those the table records, on this
    // snapshot's volume only (needs m_stoc_p). Adds no report to the operation: a report it
    // makes is handed back through report (the caller's). 258 with one report describing
    // every difference; the live LUNs the table lacks are unlinked from the snapshot.
    int matchLiveAndStocLunLists(const std::list<SoftPointer*>& fileSpecs,
                                 class ErrorReport** report);

  private:
    // Deletes the table of contents unless it is the owning operation's, and forgets it.
    void dropVerifiedStoc();
    // One filespec of restoreVerify: its storage files and base filespec from the table,
    // the checks on that base, and the links.
    int verifyFileSpec(Operation* op, SnapshotTOC* stoc, const SoftPointer& fileSpecSp,
                       bool rootVolume);
    // The LUNs the user named (as typed) against the table; links them when they pass.
    int verifyNamedLuns(Operation* op, SnapshotTOC* stoc, const std::list<SoftPointer*>& named);

  public:
    // Members of Snapshot: the volume checks before a volume-based restore reverts the whole
    // storage volume to this snapshot (SnapshotVolumeVerify*.cpp), and the check-result records of
    // the web-service restore (SnapshotCheckRecords*.cpp).

    // ----- volume restore verification ----------------------------------------------------------
    // Whether the volume of this snapshot may be reverted: the mandatory checks (root volume,
    // volume clones of newer snapshots, mapped LUNs, replication and backup relationships) and
    // the overridable ones (inconsistent and newer LUNs, newer snapshots, normal files and
    // unmapped LUNs, foreign NFS exports, CIFS shares), each printed as a numbered report line
    // through op. fileSpecs and luns: what the restore names. volRestoreMethod "execute"
    // refuses and asks; any other method previews: every check runs, nothing is asked and only
    // the root-volume check, a storage system without the volume-restore call, a missing table
    // of contents and failed queries stop it. jobResult (web-service restore only, else null)
    // receives one check-result record per check, allocated in its own SOAP memory when it has
    // one. 0 when the restore may go on; the markers tell what failed either way.
    int restoreVerifyVol(SnapOperation* op, std::list<SoftPointer*> fileSpecs,
                         std::list<SoftPointer*> luns, const std::string& volRestoreMethod,
                         KVSnapshot__RestoreJobResult* jobResult);
    // The checks of restoreVerifyVol for the command's host-entity operation: restoreVerifyVol,
    // which the snapshot command calls, hands its operation on as the host-entity operation it is
    // (set_snap_operation_base).
    int verifyVolumeRestore(FileSpecOperation* op, std::list<SoftPointer*> fileSpecs,
                            std::list<SoftPointer*> luns, const std::string& volRestoreMethod,
                            KVSnapshot__RestoreJobResult* jobResult);

    // Frees the check results of a job result made without a SOAP context (soap member null),
    // with everything the verification put into them, and empties the array; a job result in
    // a request's memory is left alone (it goes with the request).
    static void freeCheckResults(KVSnapshot__RestoreJobResult* jobResult);

  private:
    // Frees every owned object and list entry (tables of contents first).
    void freeOwned();

    // ----- data ---------------------------------------------------------------------------------
  private:
    // The storage volume (class "FilerVolume", "<system>:/vol/<volume>", context m_filerName);
    // null until init.
    HeldSoftPointer m_filerVolSoftPtr;
    // The host filespecs the snapshot holds (file systems, disk groups, host volumes, host
    // files); no duplicates. Frozen, thawed, activated and deactivated.
    SoftPointerList m_fileSpecDevSoftPtrList;
    // Copies of the base filespecs found by createFilespecDevList.
    SoftPointerList m_baseFileSpecSoftPtrList;
    // The linked storage files (LUNs "Viziz", storage directories); at most one per object
    // name.
    SoftPointerList m_ffileSoftPtrList;
    // The qtree part of the canonical name ("" when none); set by init, handed to every table
    // of contents that reads this snapshot's.
    std::string m_snapQtree;
    // The qtree under which the table-of-contents file and its put-file lock live ("" for the
    // volume root); written by the table's path code.
    std::string m_qtreeName;
    std::string m_filerName;
    // The storage system's own system name and serial number, asked by init.
    std::string m_systemName;
    std::string m_serialNumber;
    // Set by the restore verification; required by activate and deactivate.
    bool m_isVerified = false;
    bool m_createSent = false;
    // Set by the volume-restore verification when a mandatory (overridable) check fails.
    bool m_mandatoryCheckFailed = false;
    bool m_overridableCheckFailed = false;
    // The snapshot of a dataset operation was found only under its remote name; cleared by
    // init. Its table of contents then comes from the dataset copy.
    bool m_isRemoteSnapshot = false;
    // This snapshot's table of contents, null until created or read: the one m_ownedStoc
    // holds, or else one borrowed from the owning operation. Set only through setStoc.
    SnapshotTOC* m_stoc_p = nullptr;
    // The tables of contents written on qtrees.
    HeldList<SnapshotTOC, DeleteObject<SnapshotTOC>> m_qtreeStocList;
    // The table of contents the snapshot made or read itself (empty while m_stoc_p is borrowed).
    Held<SnapshotTOC, DeleteObject<SnapshotTOC>> m_ownedStoc;
    // The operation that lent m_stoc_p (when not owned): the snapshot outlives the command,
    // and a borrowed table is not used under any other operation.
    Operation* m_stocLender = nullptr;
};

// The snapshot command's operation as the host-entity operation it derives from: the command
// (sbl/commands) hands the conversion over while the program starts; until then
// Snapshot::restoreVerifyVol answers 126. True, so that it can initialise a static.
bool set_snap_operation_base(FileSpecOperation* (*base)(SnapOperation* operation));

#endif  // SBL_SNAPSHOT_SNAPSHOT_H
