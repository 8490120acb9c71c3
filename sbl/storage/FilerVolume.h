// The storage layer's object of one volume on one storage system, the root directory of the
// volume. Object name "<storage system>:/vol/<volume>", class "FilerVolume".
//
// Besides the directory it keeps caches between calls: its LUNs (each as a storage-system
// record and as a linked soft pointer naming the LUN object), its snapshots (a copy of the
// storage system's snapshot list) and its qtrees. Each member that reaches the storage system
// acquires the storage-system object for the length of the call and releases it again.
// The lock files are in FilerVolumeLockFiles.cpp, the file transfers in FilerVolumeTransfer.cpp,
// the snapshots in FilerVolumeSnapshots.cpp and the LUN cache in FilerVolumeLunCache.cpp.
#ifndef SBL_STORAGE_FILERVOLUME_H
#define SBL_STORAGE_FILERVOLUME_H

#include <stdint.h>

#include <list>
#include <string>
#include <unordered_map>

#include "common/crbl_errors.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/core/HeldObject.h"
#include "sbl/storage/FilerDirectory.h"

class Filer;
class LunBatch;
class SnapshotTOC;
class KVCommon__ArrayOfLunMappingInfo;
class KVCommon__LunMappingInfo;
class KVCommon__StorageVolumeOptions;

// What a split status call shows: with display set, progress is printed through the
// operation until the split ends; else one look appends a line to text.
struct CloneSplitStatus {
    bool display = false;
    std::string text;
};

class FilerVolume : public FilerDirectory {
  public:
    // A snapshot create with fallback snapshots first takes "<name>" + this suffix, then the
    // snapshot itself, on each volume.
    static constexpr const char* kVbbsFallbackSuffix = "-kvxvbbsfallback";

    FilerVolume(const char* objName, const char* filerName);
    ~FilerVolume() override;

    // ---- overrides of the shared interface, in slot order ----
    // "FilerVolume: <name>\n", then "\t\t\t<LUN>\n" per linked LUN.
    std::string dump() override;
    // Succeeds whether or not the volume exists on the storage system (see exists()); a
    // storage system that cannot tell leaves the volume counted as existing.
    int init() override;
    int deinit() override;
    // An online volume loads its LUN cache and lists its root (not for the listing commands,
    // which only read names); FilerVolumeQueries.cpp.
    int collectInfo() override;
    // Takes the volume offline and destroys it; 6 without a storage call when it does not exist.
    // A destroy that fails brings the volume back on line; leftOffline() tells when that failed
    // too.
    int remove() override;
    bool leftOffline() const { return m_leftOffline; }

    // ---- class-wide ----
    // Null with status 2 when out of memory; otherwise the status of the find-or-create step.
    static FilerVolume* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    // Appends to volumes; at the first failure every volume acquired so far and every entry of
    // volumes is released, volumes is emptied and that status is answered.
    static int acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           HeldList<FilerVolume>& volumes);
    static int release(FilerVolume* volume);
    static int releaseList(std::list<FilerVolume*>& volumes);
    // "system:/vol/v" (one trailing "/" is dropped from the caller's text); 1241 when the name
    // does not split.
    static int makeCname(Operation* operation, std::string& name, SoftPointer*& softPointer);
    // The volume path under a known storage-system soft pointer (one trailing "/" dropped).
    static int makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                         std::string& volPath, SoftPointer*& softPointer);
    // Same volume by system name, serial number and volume path.
    static int compareVolumes(Operation* operation, const std::string& name1,
                              const std::string& name2, bool& same);
    // "<serial number>:/vol/<volume>".
    static int getFilerVolWithFilerSerialNumber(Operation* operation, const std::string& name,
                                                std::string& result);
    // Equal texts answer true without a storage call; else by serial-number form.
    static int compareFilerVols(Operation* operation, const std::string& name1,
                                const std::string& name2, bool& same);

    // ---- names ----
    // The path part of the canonical name: /vol/<volume>.
    std::string getShortName() const;
    // The bare volume name.
    std::string getVolumeName() const;
    // m_filerName, ":" and the short name.
    std::string getLongName() const;
    // The storage-system soft pointer (owned by the object).
    SoftPointer* getFilerSoftPtr() const;
    const std::string& getJunctionPath() const { return m_junctionPath; }
    bool isFlexibleVolume() const { return m_isFlexibleVolume; }
    const std::string& getCloneParentVolume() const { return m_cloneParentVolume; }
    const std::string& getCloneParentSnapshot() const { return m_cloneParentSnapshot; }

    // ---- whole volume ----
    int online();
    int offline();

    // ---- snapshots (the cache is a copy of the storage system's list) ----
    int takeSnapshot(const std::string& snapshot);
    int deleteSnapshot(const std::string& snapshot);
    int renameSnapshot(const std::string& snapshot, const std::string& newName);
    // The whole volume; written to the recovery log around the call.
    int restoreSnapshot(const std::string& snapshot);
    int deleteFile(const std::string& filerPath);
    // Re-reads the snapshot list into the cache.
    int zgetSnapInfoList();
    int refreshSnapshotList() { return zgetSnapInfoList(); }
    // Refreshing queries: 6 when the snapshot is not listed.
    int snapshotDependency(const std::string& snapshot, std::string& dependency);
    // Sets busy true when a named snapshot is busy; never sets it false.
    int hasBusySnapshot(bool& busy);
    int isSnapshotBusy(const std::string& snapshot, bool& busy);
    // Whether a snapshot is newer than the clone's table of contents at the volume root.
    int checkForNewerSnapshots(bool& newer);
    // From the cache as it stands.
    bool isSnapshotInList(const std::string& snapshot) const;
    // Reads the list only when the cache is empty; false when that fails.
    bool hasSnapshot(const std::string& snapshot);
    // The same, but a list that cannot be read answers the listing's status (its report
    // stays): the snapshot's presence is then unknown, not "absent".
    int hasSnapshot(const std::string& snapshot, bool& present);
    // Decimal digits; 6 with report 2654 when not listed.
    int getSnapshotAccessTime(const std::string& snapshot, std::string& accessTime);
    // The other snapshots whose access time is not earlier than the named one's. The named
    // snapshot's own fallback snapshot (taken just before it) is not among them when it
    // carries the same whole-second time.
    int getNewerSnapshots(const std::string& snapshot, std::list<QuillonSnapshotInfo>& newer,
                          int64_t& accessTime);
    int getSnapshotNames(std::list<std::string>& names);
    const std::list<QuillonSnapshotInfo>& getSnapInfoList() const { return m_snapInfoList; }
    // The queries that read the list only when it is empty read it again only when no
    // listing stands: none was read, or a change was sent since.
    bool needsSnapList() const;

    // ---- the LUN cache: records and linked soft pointers, kept in step ----
    bool isLunOnVolume(const std::string& lunPath);
    // 0 with record null when cached LUNs of the volume hold none of it; 46 when none does.
    int getLunInfo(const SoftPointer& lun, QuillonLunInfo*& record);
    bool hasLunInfo(const SoftPointer& lun);
    bool isLinked(const SoftPointer& lun) const;
    // Takes the soft pointer on success; 220004 (the caller keeps it) when linked already.
    int linkViziz(SoftPointer* lun);
    int unlink(const SoftPointer& lun);
    // Takes every record: kept in the cache or freed.
    int addVizizSoftPtrList(std::list<QuillonLunInfo*>& records);
    int eraseVizizData(const std::string& lunPath);
    int refreshVizizData(const SoftPointer& lun);
    int refreshVizizDataList(const std::list<SoftPointer*>& luns);
    // The re-read of a LUN after a change that happened (a destroy, an unmap): a failed listing
    // is no failure of the change, its reports go, and the LUN's cache entry stays dropped so
    // that the next look-up asks the storage system again.
    void refreshAfterRemoval(const SoftPointer& lun);
    // The same for several LUN paths of the volume with one listing (their entries went
    // when they were destroyed).
    void refreshAfterRemovals(const std::list<std::string>& lunPaths);
    // The entries of several LUN paths of the volume replaced by what one listing of the
    // volume shows of them (a path it does not show stays out), as refreshVizizData does for
    // one LUN; a failed listing answers its status, the entries dropped.
    int refreshVizizPaths(const std::list<std::string>& lunPaths);
    int refreshAndCheckViziz(const SoftPointer& lun, bool& present);
    int hasViziz(const SoftPointer& lun, bool& present, bool refresh);
    // Empties the record side and lists the volume's LUNs into records (the caller's).
    int loadLunInfoList(std::list<QuillonLunInfo*>& records);
    // The linked soft pointers (owned by the cache); loads the cache when it is empty.
    int getVizizSoftPtrList(std::list<SoftPointer*>& luns);
    int reloadVizizCache(bool force);
    const std::list<QuillonLunInfo*>& getLunInfoList() const { return m_lunInfoList; }

    // ---- LUNs made, moved and destroyed through the volume (FilerVolumeLunOps.cpp) ----
    // An empty type is filled with the host's default; "solaris" may become an EFI type by
    // the storage system's release (checkEFIandsetLunType). The new soft pointer is the
    // caller's.
    // With a batch, the new LUN waits in it for its listing and checks (lunSoftPtr stays
    // null): LunBatch::complete hands out its soft pointer.
    int createViziz(const std::string& lunName, uint64_t size, SoftPointer*& lunSoftPtr,
                    bool spaceReservation, std::string& lunType, LunBatch* batch = nullptr);
    int createVizizFromSnapshot(const std::string& lunName, const std::string& snapshot,
                                const std::string& snapshotLunName, SoftPointer*& lunSoftPtr,
                                bool spaceReservation, std::string& lunType);
    // The old path's cache entries stay until that path is refreshed.
    int renameViziz(const std::string& lunName, const std::string& newLunName,
                    SoftPointer*& lunSoftPtr);
    // With a batch, the listing and directory re-read after the destroy wait in it.
    int destroyViziz(const SoftPointer& lunSoftPtr, LunBatch* batch = nullptr);
    // The checks of a LUN at lunPath that the cache and the directory listing already show
    // after its create or move: its soft pointer (the caller's), made with the storage system
    // filer names, its object made and brought up to date; reportNumber is reported when the
    // cache does not hold it.
    int checkNewLun(const SoftPointer& filer, const std::string& lunPath, int reportNumber,
                    SoftPointer*& lunSoftPtr);
    // Those checks of the LUN soft pointer lunSp (traceSteps: the move's traces).
    int checkCachedLun(const SoftPointer& lunSp, const std::string& lunPath, int reportNumber,
                       bool traceSteps);
    // The directory listing read again so that it shows a change; what the re-read reports
    // goes.
    void rereadDirectoryListing();
    // A LUN whose create went through but whose checks failed, destroyed again.
    void dropUnfinishedLun(const std::string& lunPath);
    // Always 0; the type changes only for "solaris" with use-efi-label on outside restores.
    int checkEFIandsetLunType(Filer* filer, std::string& lunType);
    bool isDmpMultipathing();
    // Whether this clone's LUNs of the same names can stand in for the given LUNs.
    bool canReuseVdisks(const std::list<SoftPointer*>& luns);
    // Stops at the first failure; LUNs unmapped before it stay unmapped.
    int unmapAllMappedLuns();

    // ---- clone splits and volume clones (FilerVolumeSplits.cpp) ----
    int splitViziz(const SoftPointer& lunSoftPtr);
    int stopSplitViziz(const SoftPointer& lunSoftPtr);
    // The bytes the volume lacks for splitting the LUN (0 when it has them).
    int canSplitLun(const SoftPointer& lunSoftPtr, uint64_t& sizeIncrease);
    // 218018 (LUN) / 218629 (volume): no split in progress any more.
    int lunSplitStatus(const SoftPointer& lunSoftPtr, CloneSplitStatus& record);
    int cloneSplitStatus(CloneSplitStatus& record);
    // Appends "/vol/<clone>" for each volume clone made from this volume.
    int getVolumeClones(std::list<std::string>& volumePaths);
    // The table of contents of this clone's parent snapshot, not read yet (the caller's). It and
    // getTwinvolTypeFromTOC ask the snapshot objects (VolumeTableCalls).
    int getVolumeTOC(SnapshotTOC*& toc);
    // "restricted" or "unrestricted" for a clone this product made; empty otherwise. Never
    // fails: every problem only leaves the type empty. With unreadableFails a table that is
    // there but could not be read (a failed storage call, not a missing file) is the read's
    // status instead, for a caller that must not take a clone of ours for another volume.
    int getTwinvolType(std::string& type, bool unreadableFails = false);
    // The same from the volume's table of contents alone, whatever its clone parent says: a
    // clone split from its parent is known as this product's only by a table that describes
    // this very volume (a copy of another clone's table names that clone).
    int getTwinvolTypeFromTOC(std::string& type, bool unreadableFails = false);
    // Whether the volume holds a table of contents that describes this very volume (a volume
    // cloned by hand from one of this product's clones holds a copy that names that clone), and
    // then the clone type it records (empty when it records none). Never fails unless
    // unreadableFails: a table that cannot be read describes nothing.
    int readOwnTable(bool& described, std::string& type, bool unreadableFails = false);
    // 1 (report 2260) when the command may not run on a restricted clone.
    int checkRestrictedTwinvol(bool& restricted);
    // parentVolume: "<system>:/vol/<volume>"; luns: LUN soft pointers of the parent volume.
    int refreshTwinvolLuns(const std::string& parentVolume, const std::list<SoftPointer*>& luns);
    // The same, by canonical LUN names.
    int refreshTwinvolLuns(const std::string& parentVolume, const std::list<std::string>& lunNames);

    // ---- checks and queries (FilerVolumeQueries.cpp) ----
    // The caller's management-server access to the volume (0 when that check is off).
    int checkRbacOnVolume(const std::string& capability);
    // The volume's CIFS shares, listed only while the CIFS service is started.
    int checkforCifsShareList(std::list<std::string>& shares, std::string& cifsStatus);
    int volSetOption(const std::string& optionName, const std::string& optionValue);
    // requiredSize 0: 2,048,000 bytes. A shortfall answers 0 with enough false.
    int checkAvailableSpaceForDGMetadata(uint64_t requiredSize, bool& enough);
    int presentInQtree(const std::string& path, bool& found);
    int isMountedOnHost(bool& mounted);
    int checkForMappedLuns(bool& mapped);
    // Appends "system:snapshot" of each LUN clone's backing snapshot once; the list is sorted.
    int hasLunClones(std::list<std::string>& cloneSnapshots);
    // mine: LUNs known to be the clone's own, not looked at.
    int checkForNewerLuns(bool& newer, const std::list<SoftPointer*>& mine = {});
    // Whether a writable volume clone can be made; errorText says why not.
    bool canBeCloned(std::string& errorText, uint64_t requiredSize);
    // The qtree names (cached after the first listing); "-" appended for the volume root.
    int getAllQtrees(std::list<std::string>& qtrees, bool withVolumeRoot);
    int getQtreeFromPath(const std::string& path, std::string& qtree);
    // Lists again on every call.
    int getAllQtreeStatus(std::list<QuillonQtreeStatus>& qtreeStatus);

    // ---- records for the web service (FilerVolumeRecords.cpp) ----
    int get_KVCommon__StorageVolumeOptions(KVCommon__StorageVolumeOptions* record);
    // The mapped LUNs not named in excluded: their mapping texts, and (in a web-service
    // snapshot restore, when mappings is given) one mapping record each, owned by the
    // caller's answer: made in the array's SOAP memory, or with new when it has none.
    int checkForMappedLuns(const std::list<std::string>& excluded,
                           std::list<std::string>& mappingTexts,
                           KVCommon__ArrayOfLunMappingInfo* mappings);
    // Free what the two members above put into a record (for answers not freed by the web
    // service's own memory); the options record is left empty, the mapping record deleted.
    static void freeLunMappingInfo(KVCommon__LunMappingInfo* record);
    static void freeStorageVolumeOptions(KVCommon__StorageVolumeOptions* record);

    // ---- files other than LUNs (FilerVolumeNormalFiles.cpp) ----
    // Appends the files and non-LUN directories of the volume outside the excluded paths,
    // and the unmapped LUNs met on the way.
    int checkforNormalFiles(const std::list<std::string>& excluded,
                            std::list<std::string>& normalFiles,
                            std::list<std::string>& unmappedLuns);

    // ---- NFS export rules (FilerVolumeNfs.cpp) ----
    // The volume's rules with every entry naming this host removed (owned by the caller,
    // freed with FilerQuillon::freeExportRuleList).
    int checkforNfsExportList(std::list<QuillonExportRule>& rules);
    // The rules of the volume's export policy in the classic rule form, unfiltered.
    int getCmodeToClassicModeExportList(std::list<QuillonExportRule>& rules);
    int checkforNfsExportListClassicMode(const std::list<QuillonExportRule>& rules,
                                         const std::list<QuillonExportRule>& parentRules,
                                         std::list<QuillonExportRule>& result,
                                         const std::list<std::string>& hostAddresses, bool isClone);
    int checkforNfsExportListCMode(const std::list<QuillonExportRule>& rules,
                                   std::list<QuillonExportRule>& result,
                                   const std::list<std::string>& hostAddresses);
    // Give this host read-write and root access to the volume (classic rules, or the
    // export policy of a cluster-mode volume clone), or drop the volume's export.
    int setNFSExportPermissionClassicMode();
    int setNFSExportPermissionCmode();
    int deleteNFSExportPermission();

    // ---- single-file restores from a snapshot (FilerVolumeRestore.cpp) ----
    // Starts the restore of one LUN or file (path /vol/...) once the storage system has a free
    // restore slot; it does not wait for the restore to end.
    int restoreVizizFromSnapshot(const std::string& path, const std::string& snapshot);
    // Classic mode with host-handled links: a link in the snapshot is made again, anything
    // else restored.
    int snapshotRestoreFile(const std::string& path, const std::string& snapshot);
    // Reloads the LUN cache; on releases 7.0 to 7.2 waits for the restored LUNs to show.
    int refreshRestoredVizizData(const std::list<SoftPointer*>& luns);
    // lunPath is relative to the volume (lun0, qt1/lun0).
    int getLunSpaceResInfoInSnapshot(const std::string& lunPath, const std::string& snapshot,
                                     bool& enabled);

    // ---- replication and backup status (FilerVolumeReplication.cpp) ----
    int updateEcholineStatus();
    // Unchanged when the query fails.
    int isEcholineDestination(bool& destination);
    // Appends the backup relationships of the volume's data outside qtrees and of each qtree.
    int updateHoldfastStatus(std::list<HoldfastStatusInfo>& relationships, std::string& errorText);
    int checkEcholineStatusInVolume(std::list<EcholineStatusInfo>& relationships, bool withQtrees);
    // Sets result true when a relationship names the volume as destination and is not broken
    // off; never sets it false.
    int isEclDestinationAndNotBorken(bool& result);
    bool isEclDest() const { return m_isEclDest; }
    bool isEclSrc() const { return m_isEclSrc; }
    bool isEclTrxBroken() const { return m_isEclTrxBroken; }
    bool isEclTrxInProgress() const { return m_isEclTrxInProgress; }

    // ---- lock files ----
    // The snapshot-creation lock ".kelvane_lock" at the volume root; taking it never waits.
    int acquirePutFileLock();
    // Deletes the lock file (inside the qtree when one is named) whoever holds it.
    int releasePutFileLock(const char* qtree);
    // The dataset lock ".dataset_lock"; acquired is true only when this process holds it.
    int acquireDatasetVolumeLock(Operation* operation, bool async, bool& acquired);
    int refreshDatasetVolumeLock(Operation* operation);
    int releaseDatasetVolumeLock(Operation* operation);

    // ---- file transfer, in 1024-byte pieces ----
    int readFile(const std::string& filerPath, std::string& contents);
    // Copies the storage file into the local file. A file longer than maxBytes is not read
    // past the piece that crosses the bound: kFileTooLarge, and no local file (no report, the
    // caller knows what the file is for). A missing file is the volume's not-found; a read
    // that failed otherwise answers the read's own status.
    int getFile(const std::string& localPath, const std::string& filerPath, long long maxBytes);
    // The same into contents, for a file that is only read: no local file at all. On failure
    // contents is empty.
    int getContents(const std::string& filerPath, long long maxBytes, std::string& contents);
    // Whether a storage call's status says the file (or its volume or snapshot) is not there.
    static bool isAbsentFile(int status);
    static constexpr int kFileTooLarge =
        CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_FILE_ERROR);
    int putFile(const std::string& filerPath, const std::string& localPath);

  protected:
    // Acquires the storage-system object for one call. A failure is traced (traceFormat, or
    // the shared text, given the volume's name and the status) and leaves the status.
    Filer* acquireFiler(const char* traceFormat, int& status);
    void freeLunInfoRecords();
    // The listed record of the named snapshot, null when the listing has none.
    const QuillonSnapshotInfo* findSnapInfo(const std::string& name) const;
    void dropSnapInfoList();

    SoftPointerList m_vizizSoftPtrList;
    HeldList<QuillonLunInfo, FreeLunInfo> m_lunInfoList;
    std::list<QuillonSnapshotInfo> m_snapInfoList;
    // The first record of each name in m_snapInfoList, made with it: a listing looks up each
    // of the volume's snapshots in turn.
    std::unordered_map<std::string, const QuillonSnapshotInfo*> m_snapInfoByName;
    // Whether m_snapInfoList holds a whole listing, and the changes this process had sent
    // when it was read: an empty listing is an answer too, kept like any read-only answer
    // until a change is sent.
    bool m_snapListRead = false;
    unsigned long m_snapListChanges = 0;
    std::string m_junctionPath;  // cluster mode only
    std::list<std::string> m_qtreeList;
    std::list<QuillonQtreeStatus> m_qtreeStatusList;
    bool m_qtreeListInCache = false;
    bool m_isFlexibleVolume = false;
    std::string m_cloneParentVolume;
    std::string m_cloneParentSnapshot;
    bool m_isEclDest = false;
    bool m_isEclSrc = false;
    bool m_isEclTrxBroken = false;
    bool m_isEclTrxInProgress = false;
    bool m_leftOffline = false;
};

// What a volume asks of the snapshot objects (sbl/snapshot), which stand above the storage
// objects and hand over these answers while the program starts (sbl/snapshot/SnapshotTOC.cpp).
// Until then no volume has a table of contents.
struct VolumeTableCalls {
    // The table of contents of the volume's clone parent snapshot, not read yet (the caller's,
    // given back to remove): 0, or the status of naming or acquiring the snapshot.
    int (*parentTable)(Operation* operation, const char* volumeName,
                       const std::string& parentSnapshot, SnapshotTOC*& toc);
    // The volume record of the table: the volume it names and the clone type it records; 0, or
    // non-zero when the table has no such record.
    int (*readGeneral)(SnapshotTOC* toc, std::string& volumeName, std::string& twinvolType);
    void (*remove)(SnapshotTOC* toc);
};

// Makes calls the table the volumes ask; true, so that it can initialise a static.
bool set_volume_table_calls(const VolumeTableCalls& calls);

#endif  // SBL_STORAGE_FILERVOLUME_H
