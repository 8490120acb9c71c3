// Common abstract base of the host-side objects a user names in a command: a disk group, a host
// volume, a file system or a host file. It fixes the virtual interface the four classes
// implement (translation down to the devices and LUNs below, freeze and thaw, activation, the
// queries of the objects linked below and above, device probing) and holds the class-blind
// helpers the host-entity engine, the snapshot objects and the storage commands use on any file
// spec: acquire and release by soft pointer, the type name and volume-manager test, the LUNs
// under a host entity, the host-wide volume-manager lock and free-name selection.
//
// Soft pointers that the list queries hand out are the object's own: callers never free them,
// and they stay valid until the object's next translation, clean-up of its links or release.
#ifndef SBL_HOST_FILESPEC_H
#define SBL_HOST_FILESPEC_H

#include <list>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"

class Operation;
class SoftPointer;
class FileSpecNameChecker;
struct FileSpecSet;

class FileSpec : public SblCommon {
  public:
    FileSpec(const char* objName, const char* className);
    ~FileSpec() override;

    // ---- the interface every host entity implements, in slot order ----
    // dump, getContext (the context text of the object's soft pointer: a disk group's
    // volume-manager type, a file system's empty text), init and deinit stay pure from
    // SblCommon; init calls the SblCommon default first, deinit calls it too.

    // Finds what lies below the object and records it as soft pointers the object holds; every
    // link query below translates first and returns the translation's failure.
    virtual int translate() = 0;
    // Stops writes for a consistent snapshot; thaw undoes it.
    virtual int freeze() = 0;
    virtual int thaw() = 0;
    // Makes the object live on the host / takes it off line without destroying it. A host
    // volume answers 99 when its activation is skipped in a partial clone connect.
    virtual int activate() = 0;
    virtual int deactivate() = 0;
    // (list in/out) the file systems on the object.
    virtual int getFileSystemSoftPtrs(std::list<SoftPointer*>& list) = 0;
    // (list in/out) the host volumes in or under the object.
    virtual int getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) = 0;
    // The disk group under the object (null when none), as a new soft pointer the caller owns
    // (a disk group names itself).
    virtual int getDiskGroupSoftPtr(SoftPointer*& softPointer) = 0;
    // (list in/out) the meta devices (LUN devices) under the object.
    virtual int getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) = 0;
    // (list in/out) the storage directory of an NFS file system; this body adds nothing.
    virtual int getFilerDirSoftPtrs(std::list<SoftPointer*>& list);
    // Links the meta devices of the object's physical devices to the object.
    virtual int linkMetaDevices() = 0;
    // (list in/out) the physical devices under the object.
    virtual int getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) = 0;
    // Lower-case type word for messages: "disk group", "host volume", "file system", "file".
    virtual std::string getTypeWord() = 0;
    // Finds the host devices of the given LUNs and links them to the object.
    virtual int probeAllAndLinkMdsPds(const std::list<SoftPointer*>& lunSoftPtrs) = 0;

    // ---- class-blind helpers ----
    // Dispatches on the soft pointer's class name ("DiskGroup", "HostVolume", "FileSystem",
    // "HostFile"); another class is a programming error (null with 259 when not asserting).
    static FileSpec* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(FileSpec* fileSpec);
    // Releases each in list order; 0.
    static int releaseList(const std::list<FileSpec*>& fileSpecs);
    // Acquires and appends each in order; at the first failure the ones this call acquired are
    // released again, the list is left as it was and that status is answered.
    static int acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           HeldList<FileSpec>& fileSpecs);
    // "Disk Group", "Host Volume", "File System", "Host File", or "Unknown".
    static std::string getTypeName(FileSpec* fileSpec);
    // Whether the host entity lies on a volume manager.
    static int isVolMgr(FileSpec* fileSpec, bool& volMgr);
    // (list out) the LUN soft pointers under the host entity: the meta devices' own.
    static int getVizizSoftPtrs(FileSpec* fileSpec, std::list<SoftPointer*>& luns);
    // The cross-process volume-manager configuration lock around host-wide volume-manager work.
    static int acquireVmLock(FileSpec* fileSpec, Operation* operation, bool& lockHeld);
    static int releaseVmLock(FileSpec* fileSpec, Operation* operation, bool lockHeld);
    // Validates a given name, or generates one when name is empty (maxLength and tag -1 for
    // none); on success reservedNames becomes the checker's generateNames of the name.
    static int checkAndGenerateName(std::list<std::string>& reservedNames, std::string& name,
                                    const std::string& typeName, FileSpecNameChecker& checker,
                                    const std::string& baseName, int maxLength, int tag);
    // Reserves the name (it must not be reserved yet) and returns the whole list.
    static std::list<std::string> generateUniqueNames(FileSpecNameChecker& checker,
                                                      const std::string& name,
                                                      std::list<std::string>& reservedNames);
    // Activates the listed host entities in order (lower objects first) as one step: imports disk
    // groups, mounts file systems whose mounts must wait for their parents last; no rollback.
    static int activateFilespecs(const std::list<SoftPointer*>& fileSpecs, Operation* operation);
    // Deactivates the listed host entities in order (upper objects first), nested mounts first;
    // a failure activates the whole list again and returns the failure.
    static int deactivateFilespecs(const std::list<SoftPointer*>& fileSpecs, Operation* operation);
    // Appends the commands allowed on the host entity: "all", or the few of a restricted clone.
    static int determineCapabilities(FileSpec* fileSpec, std::string& capabilities);
    // The management-server access check on the LUNs below the host entity (0 without "owm").
    static int checkRbac(FileSpec* fileSpec, const std::string& owmOperation, int32_t type);
    // A copy (the caller's) of the first record of the class naming the same path; null if none.
    static FileSpecSet* findFileSpecRecord(const std::list<FileSpecSet*>& records,
                                           const std::string& className, const std::string& path);

    bool m_translated;
    std::string m_shortName;
    bool m_requireDeviceConfigInfo;
    bool m_ioNotStopped;
};

#endif  // SBL_HOST_FILESPEC_H
