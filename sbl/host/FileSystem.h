// The storage-layer object of one host file system, named by the canonical path of its mount
// point. A file system lies on exactly one of a host volume, a raw host device or a storage
// system's NFS export; translation finds which and records it as a soft pointer. The class
// also carries the class-wide helpers around file systems: the choice of a file-system
// assistant by type, NFS versions and mount options, mount-table entries, mount-point names,
// creation, and the activation of lists of file systems with their nested mounts.
#ifndef SBL_HOST_FILESYSTEM_H
#define SBL_HOST_FILESYSTEM_H

#include <stdint.h>

#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpec.h"

class FsAssistant;
class KVCommon__KVFileSystem;
class Operation;
class OsAssistant;
class SoftPointer;

// How a file system reaches its storage (m_protocol).
constexpr uint32_t kFsProtocolUnknown = 0;
constexpr uint32_t kFsProtocolNfs = 1;  // CRBL_FS_NFS
constexpr uint32_t kFsProtocolLun = 2;  // CRBL_FS_LUN

class FileSystem : public FileSpec {
  public:
    // mntPointName must not be empty; fsAssistantName is the context of the acquiring soft
    // pointer (the file-system assistant's flavour, used when the type finds none).
    FileSystem(const char* mntPointName, const char* fsAssistantName);
    ~FileSystem() override;

    // ---- the FileSpec interface ----
    std::string dump() override;
    std::string getContext() override;  // empty
    int init() override;
    int deinit() override;
    int collectInfo() override;
    int translate() override;
    int freeze() override;
    int thaw() override;
    // Mounts the file system (mount point, checks, mount-table entry, ownership).
    int activate() override;
    // Unmounts the file system and nothing else.
    int deactivate() override;
    int getFileSystemSoftPtrs(std::list<SoftPointer*>& list) override;
    int getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) override;
    int getDiskGroupSoftPtr(SoftPointer*& softPointer) override;
    int getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) override;
    int getFilerDirSoftPtrs(std::list<SoftPointer*>& list) override;
    int linkMetaDevices() override;
    int getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) override;
    std::string getTypeWord() override;
    int probeAllAndLinkMdsPds(const std::list<SoftPointer*>& lunSoftPtrs) override;

    // ---- class-wide: object and names ----
    static FileSystem* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(FileSystem* fileSystem);
    // {"FileSystem", absolute mount point, ""} through the OS assistant; the caller owns it.
    static int makeCname(Operation* operation, const std::string& path, SoftPointer*& softPointer);
    // 1 "NFS", 2 "SCSI"; anything else "" (asserted).
    static std::string protocolName(uint32_t protocol);
    // Equality that ignores one trailing "/" on either path (both may be changed).
    static bool isSamePath(std::string& a, std::string& b);

    // ---- class-wide: types, NFS versions, mount options ----
    // The first assistant (registry order) whose type matches, ignoring case: 0, or 6 and null.
    static int findFsAssistant(const std::string& fsType, FsAssistant*& fsAssistant);
    // The same search without a status; an empty type finds nothing.
    static FsAssistant* getFsAssistant(const std::string& fsType);
    // 1 when no assistant handles the type or it cannot create / connect it, else 0; the
    // assistant found is left in the out value either way.
    static int cannotCreateFsType(const std::string& fsType, FsAssistant*& fsAssistant);
    static int cannotConnectFsType(const std::string& fsType, FsAssistant*& fsAssistant);
    // The types of the creating / of all assistants, joined with ", ".
    static int getCreatableFsTypes(std::string& types);
    static int getSupportedFsTypes(std::string& types);
    // The assistant that makes a new file system. fsType in/out: given, it must be creatable
    // (1 otherwise); empty, the creating assistant of the storage stack's file-system type is
    // chosen (6 when none) and fsType becomes that assistant's type.
    static int getFsAssistantForCreate(std::string& fsType, FsAssistant*& fsAssistant);
    // NFS version (2, 3, 4; 1 when the options name none) of an NFS type and mount options;
    // 1 with a report for a type that is not NFS.
    static int determineNfsVers(Operation* operation, const std::string& fsType,
                                const std::string& mountOptions, int& nfsVers);
    // Type and mount options for mounting an NFS export of the named storage system.
    static int getSupNfsFsTypeMntOpts(Operation* operation, const std::string& filerName,
                                      const std::string& fsType, const std::string& mountOptions,
                                      std::string& outFsType, std::string& outMountOptions);

    // ---- class-wide: mount-table entries ----
    // The device a mount entry must name: devName itself with an empty cookie, else the
    // assistant's answer for cookie and device.
    static int determineMountEntryDevice(const std::string& fsCookie, const std::string& devName,
                                         FsAssistant* fsAssistant, std::string& mountEntryDevice,
                                         Operation* operation);
    // Removes the mount-table entry of the device when it names mntPoint; never fails the
    // caller (problems are warnings), removed tells whether an entry went.
    static int destroyMountEntry(const std::string& devName, const std::string& mntPoint,
                                 bool& removed, Operation* operation);

    // ---- class-wide: mount-point names and creation ----
    // Validates the given mount point (name non-empty) or generates a free one from baseName
    // and tag; on success reservedNames holds the chosen name too. persistentEntry: the mount
    // point is to go into the persistent mount table, which cannot hold white space.
    static int checkAndGenerateName(std::list<std::string>& reservedNames, Operation* operation,
                                    std::string& name, OsAssistant* osAssistant,
                                    const std::string& baseName, int tag,
                                    bool persistentEntry = false);
    // Creates the mount-point directory (with parents); 43 without a report when it exists.
    // firstMadeDir, when given, receives the outermost directory this call is to make (the
    // path itself when its parent exists), or stays empty when it could not be told.
    static int createMountPoint(const std::string& path, Operation* errorOperation,
                                std::string* firstMadeDir = nullptr);
    // Makes a file system of fsType on devName, creates the mount point, writes a persistent
    // mount entry when asked, mounts it and acquires the new object. mountOptions is filled
    // with the assistant's defaults when empty and not persistent. On failure nothing this
    // call made is left (no mount, no entry, no mount point).
    static int createFileSystem(const std::string& mntPoint, const std::string& mkfsOptions,
                                const std::string& fsType, bool persistent,
                                std::string& mountOptions, const std::string& devName,
                                std::string& mountEntryDevice, OsAssistant* osAssistant,
                                FsAssistant* fsAssistant, Operation* operation,
                                bool mustSetFileSystemCookie, std::string& canonicalMntPoint,
                                SoftPointer*& fsSoftPointer, FileSystem*& fileSystem);

    // ---- class-wide: lists and nested mounts ----
    static int activateFileSystems(const std::list<FileSystem*>& fileSystems, Operation* operation);
    // On a failure the ones deactivated so far are activated again, in reverse order, and the
    // failure's status is returned.
    static int deactivateFileSystems(const std::list<FileSystem*>& fileSystems,
                                     Operation* operation);
    // Activates the deferred mount points, a parent before the mount points nested in it.
    static int activateRecursiveFileSystems(const std::list<std::string>& mntPoints,
                                            Operation* operation);
    // Whether the host entities hold nested mount points that need handling together; the file
    // systems in the order to use (nested first) and the host entities holding them.
    static int getRecursiveFileSystemMounts(const std::list<SoftPointer*>& fileSpecs,
                                            Operation* operation, bool& nested,
                                            HeldList<FileSystem>& fileSystems,
                                            std::list<SoftPointer*>& nestedFileSpecs);

    // ---- members ----
    // Whether the file system lies on a host volume.
    int isVolMgr(bool& volMgr);
    // Frees the current storage-directory soft pointer and stores a copy of the given one.
    int setFilerDirSoftPtr(const SoftPointer* filerDirSoftPtr);
    // Only while not translated.
    void setProtocol(uint32_t protocol);
    // Translates first while the protocol is still unknown.
    uint32_t getProtocol();
    // Takes ownership of the host volume's soft pointer (freeing the previous one).
    void setHostVolumeSoftPtr(SoftPointer* hvolSoftPtr);
    SoftPointer* getHostVolumeSoftPtr() const { return m_hvolSoftPtr.get(); }
    // Fills the web-service record of the file system.
    int get_KVFileSystem_Info(KVCommon__KVFileSystem* record);
    // 0 when the file system exists and lies on neither a system nor a swap device.
    int isSupported();
    // Finds the assistant of the type; refuses "/" and (outside show and discovery) an
    // unmanaged type with 1.
    int isTypeSupported();
    // Replaces a device name inside m_mountOptions through the assistant.
    int replaceInMountOptions(const std::string& oldDevName, const std::string& newDevName);
    // The cookie a mount table records for the file system mounted by its identity; 1 and an
    // empty cookie when the file system has none.
    int makeCombinedFileSystemCookie(const std::string& mountEntryDevice, std::string& newFsCookie);
    // Whether the file system can be handled together with those nested below it (the answer
    // is preset by the caller and kept when no assistant is found, status 6).
    int isFsSupportsRecursiveMountFreeze(bool& supported);
    // 0 when a persistent mount-table entry can be written for the file system.
    int fsOkForPersistentMount(Operation* operation);
    // 0 cookie read into m_fsCookie; 1 no cookie; 850 the file system does not exist.
    int readFileSystemCookieFromDevice();
    // Sets m_persistent from the mount table; 850 when the file system does not exist.
    int getPersistentMountStatusFromMountEntry();
    // Deactivates the file system, unlinks it from what lies below, removes its mount-table
    // entries and an empty mount-point directory.
    int disconnect();
    bool isFrozen() const { return m_fsFrozen; }
    void setFrozen(bool frozen) { m_fsFrozen = frozen; }
    const std::string& getFsType() const { return m_fsType; }
    const std::string& getMountOptions() const { return m_mountOptions; }
    // The host command that mounts the file system after a failed activation: its type and
    // options, the device of the host's mount-table entry for it (else the device its last
    // activation mounted from) and the mount point; empty when no device is known.
    std::string remountCommand();

    HeldSoftPointer m_hvolSoftPtr;
    HeldSoftPointer m_physDevSoftPtr;
    HeldSoftPointer m_filerDirSoftPtr;
    uint32_t m_protocol;             // kFsProtocolUnknown, kFsProtocolNfs or kFsProtocolLun
    FsAssistant* m_fsAssistant;      // not owned
    void* m_freezeCookie;            // the assistant's, handed back to thaw
    bool m_fsFrozen;
    std::string m_mountOptions;
    std::string m_fsckOptions;
    std::string m_fsType;
    std::string m_fsAssistantName;
    std::string m_fsCookie;
    bool m_persistent;
    bool m_hasMountEntry;
    bool m_mustResetCookie;
    // Set by the connect preparation of a snapshot's file system: the file system is to be
    // found by m_fsCookie, and the mount point the snapshot recorded for it.
    bool m_useCookie = false;
    std::string m_srcMntPoint;
    // The device the last activation mounted, or was to mount, the file system from.
    std::string m_activationDevice;

  private:
    // Each translation links anew: the links it replaces stay valid for those who were handed
    // them (the list queries hand out the object's own) until deinit frees them.
    void retireLinks();
    SoftPointerList m_retiredSoftPtrs;

    // The steps of activate, in its order; what a failed activation takes back is kept in an
    // ActivationUndo as the steps go.
    struct ActivationUndo;
    int findActivationDevice(Operation* operation, std::string& devName);
    int prepareMountPoint(Operation* operation, OsAssistant* os, bool shared,
                          ActivationUndo& undo);
    void checkBeforeMount(Operation* operation, OsAssistant* os, const std::string& devName,
                          const std::string& lowerType);
    int resetCookieForMount(Operation* operation, const std::string& devName);
    int decideMountEntry(Operation* operation, OsAssistant* os, bool shared,
                         const std::string& entryDevice, const std::string& devName,
                         bool& writeEntry, std::string& entryValue);
    int writeMountEntryOrOptions(Operation* operation, OsAssistant* os, bool shared,
                                 bool writeEntry, const std::string& entryValue,
                                 const std::string& devName, const std::string& lowerType,
                                 ActivationUndo& undo);
    int applyRestoredDirectoryOwnership(Operation* operation, const SoftPointer& dirSp);
};

#endif  // SBL_HOST_FILESYSTEM_H
