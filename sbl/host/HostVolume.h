// The storage-layer object of one logical volume of a volume-manager disk group on the host.
// Users name it "group/volume"; the object is named by the volume manager's long name, the
// device path of the volume (for the solarissvm flavour "/dev/md/<group>/dsk/<volume>").
// It sits between the file system mounted on it (above) and its disk group (below), starts
// and stops the volume through its VmAssistant and forwards freeze and thaw to its file system.
#ifndef SBL_HOST_HOSTVOLUME_H
#define SBL_HOST_HOSTVOLUME_H

#include <list>
#include <memory>
#include <string>

#include "assistant/i86pc/assistant_types.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpec.h"

class KVCommon__KVHostVolume;
class Operation;
class SoftPointer;
class VmAssistant;

class HostVolume : public FileSpec {
  public:
    // hvolCname must not be empty; an empty type takes the storage stack's volume-manager type.
    HostVolume(const char* hvolCname, const char* vmType);
    ~HostVolume() override;

    // ---- the FileSpec interface ----
    std::string dump() override;
    std::string getContext() override;  // the volume-manager type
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
    // The context of the soft pointer is taken as the volume-manager type.
    static HostVolume* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(HostVolume* hostVolume);
    // "group/volume" into its two parts (the volume may be empty); 211010 with a report when
    // the name does not have exactly one "/" or starts with it.
    static int splitName(const std::string& fullName, std::string& dgName, std::string& hvName,
                         Operation* operation);
    // The soft pointer {"HostVolume", long name, ""} of an existing or future volume; the
    // caller owns it. An empty type tries every registered assistant.
    static int makeCname(Operation* operation, const std::string& vmType, const std::string& dgName,
                         const std::string& hvName, SoftPointer*& softPointer);
    static int makeCnameFromFullName(Operation* operation, const std::string& vmType,
                                     const std::string& fullName, SoftPointer*& softPointer);
    // The assistant of the type, else the first one that recognises the long name; null.
    static VmAssistant* getVolMgr(const std::string& vmType, const std::string& longName);
    // Which assistant owns a device path: 0 for exactly one (the last claiming one is handed
    // out), 6 for none, 8 for several.
    static int findVolMgrForPath(const std::string& path, std::string& dgName, std::string& hvName,
                                 VmAssistant*& vmAssistant);
    // Long name of an existing volume, searching every assistant: 0 for one, 8 several, 6 none.
    static int createHostVolumePath(const std::string& dgName, const std::string& hvName,
                                    std::string& longName, VmAssistant*& vmAssistant);
    // Checks a given volume name or generates a free one into hvName.
    static int checkAndGenerateName(const std::list<std::string>& reservedHvNames,
                                    const std::list<std::string>& namesInUse,
                                    const std::list<std::string>& reservedDgNames,
                                    Operation* operation, std::string& hvName,
                                    const std::string& dgName, VmAssistant* vmAssistant,
                                    const std::string& baseName, int tag);
    // a equals b, or a is b followed by "_" and one or more decimal digits.
    static bool matchIndexedName(const std::string& a, const std::string& b);
    // "AVAIL", "UNAVAIL", "UNKNOWN".
    static std::string stateName(int state);

    // ---- members ----
    int translate_up();
    // (out) the mounted file system's soft pointer, null when none; owned by the host volume.
    int getFileSystem(SoftPointer*& softPointer);
    // Makes and mounts a file system on the volume; 4 with a report when one is there.
    int createFileSystem(const std::string& mntPoint, const std::string& options,
                         const std::string& fsType, bool persistent, std::string& mountOptions,
                         SoftPointer*& fsSoftPtr);
    // Unmounts the volume's file system (named by fsSoftPtr) and removes its mount-table entry
    // and mount point.
    int deleteFileSystem(const SoftPointer& fsSoftPtr);
    // Fills the web-service record; partly filled on failure.
    int get_KVHostVolume_Info(KVCommon__KVHostVolume* record);
    // Frees what get_KVHostVolume_Info put into a record the web service's own memory does not
    // hold (the record itself stays), and empties it.
    static void freeKVHostVolumeInfo(KVCommon__KVHostVolume& record);
    // Stops the volume; 12 with a report while a file system is on it.
    int disconnect();
    hostvol_state getState();
    // Whether this volume is left inactive in a partial clone connect.
    bool skipOnPartialConnect();
    // Stores a copy of the given soft pointer (or null).
    int setFileSystemSoftPtr(const SoftPointer* softPointer);
    int appendFileSystemSoftPtr(std::list<SoftPointer*>& list);
    int isSwapDevice(bool& answer);
    int isBootDevice(bool& answer);
    // Short names as the volume manager gives them; empty text on failure.
    std::string getShortName();
    std::string getShortDgName();
    std::string getShortFullName();
    // The mount point (and its type) that activate is to bring up on this volume.
    void setRecordedMountPoint(const std::string& mountPoint, const std::string& fsType);
    const std::string& getRecordedMountPoint() const { return m_recordedMountPoint; }
    VmAssistant* getVmAssistant() const { return m_vmAssistant; }
    const std::string& getVmType() const { return m_vmType; }

    VmAssistant* m_vmAssistant;  // not owned
    HeldSoftPointer m_dgSoftPtr;  // null before translate
    HeldSoftPointer m_fsSoftPtr;  // null when no file system is known

  private:
    // The volume's own soft pointer as getHostVolumeSoftPtrs hands it out (borrowed, as every
    // host entity's lists are); made on first use.
    HeldSoftPointer m_selfSoftPtr;
    std::string m_recordedMountPoint;
    std::string m_recordedFsType;

  public:
    std::string m_vmType;

  private:
    int reportError(int code, int severity, int msgNum, const std::string& text);
    // Short names from the assistant; its status.
    int shortNames(std::string& dgName, std::string& hvName);
    // The suffix ", Volume Manager <type>" of the init reports, or empty.
    std::string vmSuffix() const;
};

#endif  // SBL_HOST_HOSTVOLUME_H
