// The storage layer's object of one volume-manager disk group on the host: the group a
// volume-manager assistant manages, built on LUN devices. Object name: the group's long name as
// the volume manager gives it; soft pointer context: the volume-manager type. Its translation
// down (member disks → multipath devices → device paths → LUN devices) and up (host volumes),
// creation and change, import, deport and activation, and its id-conflict and configuration
// checks are split over DiskGroup*.cpp by concern; every host change goes through the group's
// volume-manager assistant.
//
// Link queries hand out the group's own soft pointers: callers never free them, and they stay
// valid until the group's next clean-up.
#ifndef SBL_HOST_DISKGROUP_H
#define SBL_HOST_DISKGROUP_H

#include <stdint.h>

#include <list>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpec.h"

class Operation;
class SoftPointer;
class VmAssistant;
class KVCommon__KVDiskGroup;

class DiskGroup : public FileSpec {
  public:
    // m_state values.
    enum State {
        STATE_NONE = 0,
        STATE_DEPORTED = 1,
        STATE_IMPORTED = 2,  // imported, or deactivated
        STATE_ACTIVE = 3,
        STATE_DISABLED = 4
    };

    DiskGroup(const char* dgCname, const char* vmType);
    ~DiskGroup() override;

    // ---- the file-spec interface, in slot order ----
    std::string dump() override;
    std::string getContext() override;
    int init() override;
    int deinit() override;
    int collectInfo() override;
    int translate() override;
    int freeze() override;
    int thaw() override;
    int activate() override;
    int deactivate() override;
    int getFileSystemSoftPtrs(std::list<SoftPointer*>& list) override;
    int getHostVolumeSoftPtrs(std::list<SoftPointer*>& list) override;
    int getDiskGroupSoftPtr(SoftPointer*& softPointer) override;
    int getMetaDeviceSoftPtrs(std::list<SoftPointer*>& list) override;
    int linkMetaDevices() override;
    int getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list) override;
    std::string getTypeWord() override;
    int probeAllAndLinkMdsPds(const std::list<SoftPointer*>& lunSoftPtrs) override;

    // ---- class-wide ----
    static DiskGroup* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(DiskGroup* dg);
    // A new soft pointer (the caller's) for the group of that short name; vmType may be empty.
    static int makeSoftPointer(Operation* operation, const std::string& vmType,
                               const std::string& shortName, SoftPointer*& softPointer);
    // The host's volume-manager assistant (the selected type): 0, 9 without any, 206006 when the
    // selected type has none.
    static int getVmAssistant(Operation* operation, VmAssistant*& assistant);
    static VmAssistant* getVolMgr(const std::string& vmType, const std::string& dgCname);
    // Validates a given name or generates a free one from baseName (empty name).
    static int checkAndGenerateName(std::list<std::string>& reservedDgNames,
                                    std::list<std::string>& reservedHvNames, Operation* operation,
                                    std::string& name, VmAssistant* assistant,
                                    const std::string& baseName, int tag);

    // ---- queries ----
    std::string getVmName();
    std::string getVmType();
    std::string getVmVersion();
    int isShared(bool& shared);
    int isRoot(bool& root);
    int getDgType(std::string& type);
    int getSize(uint64_t& size);
    bool configInfoHasCapability();
    bool isDgConfigInRestoreCheckNeeded();
    bool isPathNamesCheckNeeded();
    const std::string& getDgName() const { return m_dgName; }
    int getState() const { return m_state; }
    VmAssistant* getAssistant() const { return m_vmAssistant; }

    // ---- host volumes of the group ----
    // Takes the soft pointer over; it must name a host volume not listed yet.
    void addHostVolumeSoftPtr(SoftPointer* hostVolSoftPtr);
    int getHostVolumeSoftPtrList(std::list<SoftPointer*>& list);
    int addHostVolumeRename(const std::string& oldHvName, const std::string& newHvName);
    int setVmImportFlag(bool resetDgId);
    int activateHostVolumes();
    int deactivateHostVolumes();
    int freezeHostVolumes();
    int thawHostVolumes();
    int get_KVDiskGroup_Info(KVCommon__KVDiskGroup* record);

    // ---- translation and device links ----
    int translate_up();
    int addMetaDevice(SoftPointer* metaDevSp);
    int addPhysicalDevice(SoftPointer* physDevSp);
    int addMetaDevices(const std::list<SoftPointer*>& list);
    int addPhysicalDevices(const std::list<SoftPointer*>& list);
    int removeMetaDevice(SoftPointer* metaDevSp);
    int removePhysicalDevice(SoftPointer* physDevSp);
    int removeMetaDevices(const std::list<SoftPointer*>& list);
    int removePhysicalDevices(const std::list<SoftPointer*>& list);
    int clean();

    // ---- creation and change ----
    static int createDiskGroup(const std::string& dgName, const std::list<SoftPointer*>& metaDevs,
                               SoftPointer*& dgSoftPtr, const std::string& vmType, bool fsOption,
                               bool dgOption, bool hvOption, Operation* operation);
    static int deleteDiskGroup(const SoftPointer& dgSoftPtr, Operation* operation);
    int addDisk(const SoftPointer& metaDevSp);
    int diskResized(const SoftPointer& metaDevSp, long long newLunSize);
    int checkDiskTypeAndLunSize(const SoftPointer& metaDevSp, unsigned long long lunSize);
    int createHostVolume(const std::string& hvName, SoftPointer*& hvSoftPtr);
    int deleteHostVolume(const SoftPointer& hvSoftPtr);

    // ---- import, deport, activation ----
    int import();
    int fabricateDiskGroup();
    int rename();
    int deport();
    int disconnect();

    // ---- ids and configuration checks ----
    int getDgConfigInfo(std::string& configInfo);
    int checkDgConfigInfo(const std::string& savedConfigInfo, bool& match);
    int getDgId(std::string& dgId);
    static int getDgIdFromVm(VmAssistant* vmAssistant, const std::string& dgName,
                             std::string& dgId);
    static int findDiskWithDgId(const std::string& vmName, const std::string& dgId, bool& found,
                                Operation* operation);
    static int canAvoidDgIdConflict(Operation* operation, const std::string& vmName,
                                    const std::string& dgId, bool notAllowedResetDgId,
                                    bool& mustResetDgId, bool& conflictExists,
                                    bool checkExistingDisks);

    int m_state;
    VmAssistant* m_vmAssistant;                    // not owned
    SoftPointerList m_hvolSoftPtrList;
    SoftPointerList m_physDevSoftPtrList;
    SoftPointerList m_metaDevSoftPtrList;
    std::string m_dgConfigInfo;
    std::string m_vmVersion;
    void* m_freezeCookie;
    bool m_exclusive;
    std::string m_dgName;
    std::string m_dgId;
    std::string m_dgType;
    bool m_fabricateDg;
    std::string m_oldDgName;
    bool m_renameNeeded;
    std::string m_vmType;
    bool m_resetDgId;
    std::list<std::string> m_oldHvNames;
    std::list<std::string> m_newHvNames;
    std::string m_dgcfgBackupInfo;

  private:
    Operation* operation();
    // The no-memory report on the operation; 212002.
    static int noMemory(Operation* operation);
    // shared_dgtype of the calls that take it: the operation's shared setting is not 0.
    static bool sharedSetting(Operation* operation);
    // The paired recovery-log records around a volume-manager step (restore commands only).
    void recoveryBegin(const char* label);
    void recoveryEnd(const char* label, bool ok);
};

#endif  // SBL_HOST_DISKGROUP_H
