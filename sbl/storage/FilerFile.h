// The storage layer's object of one entry of a storage volume's file system. The plain class is
// a file; FilerDirectory, FilerVolume and Viziz (the LUN) derive from it and keep its virtual
// interface, so that any storage entry can be acquired, removed and restored through a
// FilerFile pointer. Object name: "<storage system>:<absolute path>"; context text (the soft
// pointer's reconstruction data): the storage-system name the soft pointer carried.
//
// Each object links to its storage system, its volume and its parent directory by soft
// pointers that init makes; whether the object exists is decided once, at init, by asking the
// parent's entry list.
#ifndef SBL_STORAGE_FILERFILE_H
#define SBL_STORAGE_FILERFILE_H

#include <stdint.h>

#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/PartialRestoreRange.h"
#include "sbl/core/SblCommon.h"

class Operation;
class SoftPointer;

class FilerFile : public SblCommon {
  public:
    FilerFile(const char* objName, const char* filerName, const char* className);
    ~FilerFile() override;

    // ---- the interface shared by files, directories, volumes and LUNs, in slot order ----
    // "FilerFile: <object name>\n".
    std::string dump() override;
    // The storage-system name as the soft pointer carried it.
    std::string getContext() override;
    virtual std::string getFilerName();
    int init() override;
    int deinit() override;
    // collectInfo: SblCommon's default (1) for a plain file.

    // Single-file snapshot restore: restoreStart, then restoreCompletion.
    virtual int restore(const std::string& snapshot);
    virtual int restoreStart(const std::string& snapshot, const std::list<std::string>& qtrees);
    virtual int partialrestore(const std::string& snapshot, uint64_t startByte, uint64_t byteCount);
    virtual int partialRestoreFileInfo(uint64_t& maxByteCount);
    virtual int restoreCompletion(const std::string& snapshot);

    // Removal. remove: 6 for an object that does not exist (no storage call).
    virtual int remove();
    virtual int removeContents();
    virtual int removeAll();
    virtual int removeAllButVdisks();
    virtual int removeFiles();
    // spares: entries that must stay; a plain file answers 1.
    virtual int removeUnlessVizizSpared(std::list<SoftPointer*>& spares);
    virtual int removeHelper(std::list<SoftPointer*>& spares, bool keepDirs, bool keepVdisks,
                             bool keepMyself);

    virtual int setInfoFromSnapshot(const std::string& snapshot, const std::string& rootDir);
    virtual int setPeltAttrib();
    virtual int checkPeltStatus(bool& inProgress);
    virtual int checkIfFileRestored(bool& inProgress);
    // The host entity built on this entry, or null (not owned by the caller).
    virtual SoftPointer* getFileSpecSoftPtr();

    // ---- class-wide ----
    // The soft pointer (class "FilerFile") of a storage path "system:path".
    static int makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer);
    // The soft pointer (class "FilerFile") of entry name inside the directory; 0.
    static int makeChildCname(Operation* operation, const SoftPointer& directory,
                              const std::string& entryName, SoftPointer*& softPointer);
    // Any storage entry by its soft pointer's class; null with status set on failure.
    static FilerFile* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(FilerFile* file);
    // Appends to files; at the first failure the ones this call acquired are released again, the
    // list is left as it was and that status is answered.
    static int acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           HeldList<FilerFile>& files);
    static int releaseList(std::list<FilerFile*>& files);
    // The entries of class "Viziz" (not copies; the result owns nothing).
    static std::list<SoftPointer*> getVizizSoftPtrs(const std::list<SoftPointer*>& softPointers);
    static std::string getClassNameOf(FilerFile* file);
    // 0 with isVolume for "system:/vol/v" (true) or a path below it (false); else 6.
    static int interpretNfsPath(const std::string& name, bool& isVolume);

    // ---- links ----
    // The text after the first ':' of the object name.
    std::string getPathName() const;
    int initCommon();
    int initParentAndVolPtr();
    int deinitCommon();
    void deleteLinks();
    int unlinkFromParent();
    bool isChildOf(const SoftPointer& softPointer) const;
    bool isDescendantOf(const SoftPointer& softPointer);

    SoftPointer* getFilerSoftPtr() const { return m_filerSoftPtr.get(); }
    SoftPointer* getFilerVolSoftPtr() const { return m_filerVolSoftPtr.get(); }
    SoftPointer* getParentSoftPtr() const { return m_parentSoftPtr.get(); }
    bool isInSnapshotDir() const { return m_inSnapshotDir; }
    bool isRestoreInProgress() const { return m_restoreInProgress; }
    void setReportRemoveErrors(bool report) { m_reportRemoveErrors = report; }
    const std::string& getNfsFsType() const { return m_nfsFsType; }
    // Partial-restore ranges of the file, set from the host file that names it.
    std::list<PartialRestoreRange> m_ranges;
    const std::string& getNfsMountOptions() const { return m_nfsMountOptions; }
    void setNfsMountInfo(const std::string& fsType, const std::string& options) {
        m_nfsFsType = fsType;
        m_nfsMountOptions = options;
    }

  protected:
    std::string m_filerName;
    HeldSoftPointer m_filerSoftPtr;     // class "Filer"
    HeldSoftPointer m_filerVolSoftPtr;  // class "FilerVolume"
    HeldSoftPointer m_parentSoftPtr;    // "FilerVolume" or "FilerDirectory"
    bool m_restoreInProgress = false;
    bool m_inSnapshotDir = false;
    bool m_reportRemoveErrors = true;
    std::string m_nfsFsType;
    std::string m_nfsMountOptions;
};

#endif  // SBL_STORAGE_FILERFILE_H
