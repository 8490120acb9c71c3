// The storage layer's object of a directory or qtree on a storage volume (FilerVolume, the
// volume's root, derives from it). It knows its entries as soft pointers built from the storage
// system's listing (files as "FilerFile", LUNs as "Viziz", subdirectories as "FilerDirectory"),
// keeps each listing for the life of the object, removes trees with switches that spare LUNs,
// subdirectories, named entries or itself, and answers the cluster-mode junction path under
// which it is reached over NFS.
#ifndef SBL_STORAGE_FILERDIRECTORY_H
#define SBL_STORAGE_FILERDIRECTORY_H

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <string>

#include "sbl/adapter/QuillonRecords.h"
#include "sbl/core/HeldObject.h"
#include "sbl/storage/FilerFile.h"

// One cached listing: the records as the storage system gave them and, for snapshot copies,
// the soft pointers made from them (owned by the cache entry).
struct DirListCacheEntry {
    std::list<QuillonFileInfo> files;
    SoftPointerList fileSoftPtrs;
};

class FilerDirectory : public FilerFile {
  public:
    FilerDirectory(const char* objName, const char* filerName,
                   const char* className = "FilerDirectory");
    ~FilerDirectory() override;

    // ---- overrides of the shared interface, in slot order ----
    std::string dump() override;
    int init() override;
    int deinit() override;
    // Lists the directory.
    int collectInfo() override;
    int restoreStart(const std::string& snapshot, const std::list<std::string>& qtrees) override;
    int restoreCompletion(const std::string& snapshot) override;
    // A volume root is never removed here (0); entries left give 62 without a storage call.
    int remove() override;
    int removeContents() override;
    int removeAll() override;
    int removeAllButVdisks() override;
    int removeFiles() override;
    int removeUnlessVizizSpared(std::list<SoftPointer*>& spares) override;
    int removeHelper(std::list<SoftPointer*>& spares, bool keepDirs, bool keepVdisks,
                     bool keepMyself) override;
    int setInfoFromSnapshot(const std::string& snapshot, const std::string& rootDir) override;
    SoftPointer* getFileSpecSoftPtr() override;

    // ---- class-wide ----
    // "FilerVolume" goes to FilerVolume::acquire; any other class makes a FilerDirectory.
    static FilerDirectory* acquire(Operation* operation, int& status,
                                   const SoftPointer& softPointer);
    static int release(FilerDirectory* directory);
    static int makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer);

    // ---- members ----
    // Rebuilds the entry list from the (cached) listing; a directory that does not exist
    // keeps its list and answers 0.
    int listDirectory();
    // Drops the cached live listing, then lists again.
    int refreshDirectoryCache();
    // The soft pointer of one listed entry, or none (null, 0) for ".", "..", the volume lock
    // file and, unless included, the table-of-contents file.
    int makeCnameFromFileInfo(const QuillonFileInfo& record, SoftPointer*& softPointer);
    bool hasFile(const SoftPointer* softPointer);
    void unlink(const SoftPointer* softPointer);
    bool isSubDirectoryOf(const SoftPointer& softPointer) const;
    bool isPrefixOf(const SoftPointer& softPointer) const;
    bool isVolumeRoot();
    std::string getVolumeJunctionPathName();
    std::string getJunctionPathName();
    // 1 (with a report) when a LUN entry is named by the spares.
    int checkFdirMismatch(const std::list<SoftPointer*>& spares);
    // Deletes the entries and the host-entity soft pointer (FilerFile::deinitCommon
    // is separate).
    int deinitCommon();
    // Does nothing; the volume's init runs it too.
    int initHook() { return 0; }

    // ---- NFS access and directory creation through a temporary NFS mount ----
    // 0 when some host interface may reach the directory (an informational report names the
    // interfaces that may not, or only read); 17 with a report when none may.
    int checkNfsPermissions(bool readOnly);
    // Makes path (alreadyCreated false) or sets its owner (true) through an NFS mount of the
    // volume, falling back to a mount of the restore root (m_restoreRootDir).
    int createDirectoryViaNfsOnTheMountPoint(const std::string& path, bool alreadyCreated,
                                             int32_t uid, int32_t gid, int32_t perm);
    // The first attempt: mounts the whole volume; dirCreated is set when it made the directory.
    int createDirectoryViaNfs(const std::string& path, int32_t uid, int32_t gid, int32_t perm,
                              bool alreadyCreated, bool& dirCreated);
    const std::string& getRestoreRootDir() const { return m_restoreRootDir; }
    void setRestoreRootDir(const std::string& rootDir) { m_restoreRootDir = rootDir; }

    // ---- the directory's copy in a snapshot (FilerDirectoryRestore.cpp) ----
    // The entries of the copy, as soft pointers naming the live entries (the caller's). A
    // listing is kept per snapshot path once every record of it converted.
    int listDirectoryFromSnapshot(const std::string& snapshot, SoftPointerList& entries);
    // 0 when the copy lists the entry, 6 when not.
    int hasFileInSnapshot(const std::string& snapshot, const SoftPointer& entry);
    // The directories of the copy, at any depth, that do not exist now (parents first; the
    // soft pointers are the caller's).
    int getNonExistingDirectories(const std::string& snapshot, std::list<SoftPointer*>& dirs);
    int saveUidGidPermFromSnapshot(const std::string& path, const std::string& snapshot);
    // Recreates the directory with its owner, group and mode in the snapshot.
    int createDirectory(const std::string& path, const std::string& snapshot);
    // Creates the qtree in the volume (bare volume name).
    int createQtree(const std::string& qtree, const std::string& volume);

    const std::list<SoftPointer*>& getFileSoftPtrs() const { return m_fileSoftPtrs; }
    void setIncludeStocFile(bool include) { m_includeStocFile = include; }
    // Takes ownership of fileSpec (null clears).
    void setFileSpecSoftPtr(SoftPointer* fileSpec);
    int32_t getUid() const { return m_uid; }
    int32_t getGid() const { return m_gid; }
    int32_t getPerm() const { return m_perm; }
    bool isOwnerApplied() const { return m_ownerApplied; }
    void setOwnerApplied(bool applied) { m_ownerApplied = applied; }
    const std::string& getCloneParentPath() const { return m_cloneParentPath; }
    void setCloneParentPath(const std::string& path) { m_cloneParentPath = path; }

  protected:
    SoftPointerList m_fileSoftPtrs;
    HeldSoftPointer m_fileSpecSoftPtr;
    std::map<std::string, DirListCacheEntry> m_snapDirListCache;
    std::map<std::string, DirListCacheEntry> m_dirListCache;
    bool m_includeStocFile = false;
    int32_t m_uid = 0;
    int32_t m_gid = 0;
    int32_t m_perm = 0755;
    bool m_ownerApplied = false;
    bool m_rootInfoFromSnapshot = false;
    std::string m_restoreRootDir;
    std::string m_cloneParentPath;
};

#endif  // SBL_STORAGE_FILERDIRECTORY_H
