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

#include "sbl/adapter/QuillonRecords.h"
#include "sbl/storage/FilerDirectory.h"

class Filer;

class FilerVolume : public FilerDirectory {
  public:
    FilerVolume(const char* objName, const char* filerName);
    ~FilerVolume() override;

    // ---- overrides of the shared interface, in slot order ----
    // "FilerVolume: <name>\n", then "\t\t\t<LUN>\n" per linked LUN.
    std::string dump() override;
    // Succeeds whether or not the volume exists on the storage system (see exists()); a
    // storage system that cannot tell leaves the volume counted as existing.
    int init() override;
    int deinit() override;
    // Lists the volume root so that the files in it know whether they exist.
    int collectInfo() override;
    // Takes the volume offline and destroys it; 6 without a storage call when it does not exist.
    int remove() override;

    // ---- class-wide ----
    // Null with status 2 when out of memory; otherwise the status of the find-or-create step.
    static FilerVolume* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    // Appends to volumes; at the first failure the ones acquired are released again (the caller
    // drops the list without releasing) and that status is answered.
    static int acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           std::list<FilerVolume*>& volumes);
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
    // Decimal digits; 6 with report 2654 when not listed.
    int getSnapshotAccessTime(const std::string& snapshot, std::string& accessTime);
    // The other snapshots whose access time is not earlier than the named one's.
    int getNewerSnapshots(const std::string& snapshot, std::list<QuillonSnapshotInfo>& newer,
                          int64_t& accessTime);
    int getSnapshotNames(std::list<std::string>& names);
    const std::list<QuillonSnapshotInfo>& getSnapInfoList() const { return m_snapInfoList; }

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
    int refreshAndCheckViziz(const SoftPointer& lun, bool& present);
    int hasViziz(const SoftPointer& lun, bool& present, bool refresh);
    // Empties the record side and lists the volume's LUNs into records (the caller's).
    int loadLunInfoList(std::list<QuillonLunInfo*>& records);
    // The linked soft pointers (owned by the cache); loads the cache when it is empty.
    int getVizizSoftPtrList(std::list<SoftPointer*>& luns);
    int reloadVizizCache(bool force);
    const std::list<QuillonLunInfo*>& getLunInfoList() const { return m_lunInfoList; }

    // ---- volume clones ----
    // "restricted" or "unrestricted" for a clone this product made; empty otherwise.
    int getTwinvolType(std::string& type);
    int refreshTwinvolLuns(const std::string& parentVolume, const std::list<std::string>& lunNames);
    int unmapAllMappedLuns();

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
    int getFile(const std::string& localPath, const std::string& filerPath);
    int putFile(const std::string& filerPath, const std::string& localPath);

  protected:
    // Acquires the storage-system object for one call. A failure is traced (traceFormat, or
    // the shared text, given the volume's name and the status) and leaves the status.
    Filer* acquireFiler(const char* traceFormat, int& status);
    void freeLunInfoRecords();

    std::list<SoftPointer*> m_vizizSoftPtrList;  // owned
    std::list<QuillonLunInfo*> m_lunInfoList;    // owned, each freed with the adapter's routine
    std::list<QuillonSnapshotInfo> m_snapInfoList;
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
};

#endif  // SBL_STORAGE_FILERVOLUME_H
