// The storage layer's object of one storage system. Acquired by soft pointer (class "Filer",
// object name = the system's own name, context = the name it is reached by); its init connects
// with the stored credentials, asks whether the system is clustered, creates the adapter of
// that mode and reads the system's identity. Every other object reaches the storage system
// through it: the forwarders below or the adapter it hands out. It owns the adapter and the
// server handle the adapter uses; both go with the object.
//
// The class-wide functions (connection, identity, names and addresses) work before any object
// exists, because the canonical name of a storage system is the name the system gives itself.
#ifndef SBL_STORAGE_FILER_H
#define SBL_STORAGE_FILER_H

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <string>

#include "platform/qapi/qapi.h"
#include "sbl/adapter/QuillonRecords.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"

class FilerQuillon;
class Operation;
class SoftPointer;

class Filer : public SblCommon {
  public:
    Filer(const char* objName, const char* filerName);
    ~Filer() override;

    // ---- object model ----
    std::string dump() override;
    std::string getContext() override;
    // A copy of filerName: the name the system is reached by.
    virtual std::string getFilerName();
    int init() override;
    int deinit() override;
    // Refreshes the volume and igroup lists and their links; 0 whatever happened.
    int collectInfo() override;
    virtual int lun_get_attrib(const std::string& lunPath, const std::string& attrib,
                               std::string& value);

    // ---- acquire, release, canonical names ----
    // The Filer of the soft pointer, referenced once more, or null with status set.
    static Filer* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(Filer* filer);
    // A new soft pointer (the caller owns it) naming the storage system known by name. An
    // empty user takes user and password from the credential store.
    static int makeCname(Operation* operation, const std::string& name, const std::string& user,
                         const std::string& password, SoftPointer*& softPointer, bool quiet,
                         std::string& systemName);
    static int makeCname(Operation* operation, const std::string& name, const std::string& user,
                         const std::string& password, SoftPointer*& softPointer, bool quiet);
    static int makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer);
    static int makeCname(Operation* operation, const std::string& name, SoftPointer*& softPointer,
                         std::string& systemName);
    // The storage system's soft pointer of a storage object named "system:path".
    static int makeCname(Operation* operation, const SoftPointer& storageObject,
                         SoftPointer*& softPointer);

    // ---- mode ----
    // Whether the system behind an open handle runs in cluster mode (false when it cannot
    // tell).
    static bool checkHolmrackOrClassic(qa_server_t* server, Operation* operation,
                                       const std::string& filerName);
    // "FilerQuillonClassic" or "FilerQuillonHolmrack" (empty before init made the adapter).
    std::string getQuillonClassName();
    FilerQuillon* getQuillon() const { return quillon.get(); }
    std::list<SoftPointer*> getTwinvolList();

    // ---- connection, identity, names and addresses ----
    // Opens a handle to the system known by name (the caller closes it). An empty user takes
    // user and password from the credential store and writes them back; accessName is the host
    // the handle was opened with. quiet: no reports (the traces stay).
    static int connect(Operation* operation, const std::string& name, qa_server_t*& server,
                       std::string& accessName, std::string& user, std::string& password,
                       bool quiet);
    // The identity of the system known by name: from the process-wide identity cache, else
    // asked (and then cached) with its own reports when the query fails.
    static int getSystemName(Operation* operation, const std::string& name, std::string& systemName,
                             std::string& serialNumber);
    static int filerGetInfoX(qa_server_t* server, Operation* operation,
                             const std::string& accessName, std::string& systemName,
                             std::string& serialNumber);
    // The identity through the process-wide identity cache; a query's reports are those of
    // a connection or of filerGetInfoX.
    static int getFilerInfo(Operation* operation, const std::string& name, const std::string& user,
                            const std::string& password, std::string& systemName,
                            std::string& serialNumber, bool quiet);
    // The check run when credentials are stored: 0 to go on, else the status that stops.
    static int validateConfigEntry(Operation* operation, const std::string& name,
                                   const std::string& systemName, bool quiet,
                                   const std::string& serialNumber);
    // 0, or 217006 when the resolver finds nothing.
    static int getIpAddressByDns(const std::string& name, std::string& address);
    static int getNameByDns(const std::string& nameOrAddress, std::string& hostName);
    static int getFqdnNameByDns(const std::string& nameOrAddress, std::string& fqdn);
    // Both addresses in one network by their first three dotted parts.
    static bool ifValidInterface(const std::string& first, const std::string& second);
    // Finds the host interfaces that reach the system into hostAddresses/hostInterfaces.
    int ping();
    const std::list<std::string>& getHostAddresses() const { return hostAddresses; }
    const std::list<std::string>& getHostInterfaces() const { return hostInterfaces; }
    const std::string& getOwnSystemName() const { return systemName; }
    const std::string& getSerialNumber() const { return serialNumber; }
    const std::string& getVersionText() const { return versionText; }

    // ---- cached volume list, volume links, junction paths and space ----
    // The lookups below answer from the list of the last refresh and never refresh it.
    int refreshVolumeList();
    int linkAllFilerVolumes();
    // Refreshes and links; the list receives the links (still owned by this object).
    int getFilerVolumeSoftPtrList(std::list<SoftPointer*>& volumes);
    // 0 (the links own the soft pointer) or 217004 (linked already; the caller keeps it).
    int linkFilerVolume(SoftPointer* fvolSoftPtr);
    int unlinkFilerVolume(const SoftPointer* fvolSoftPtr);
    bool isFilerVolumeLinked(const SoftPointer& fvolSoftPtr) const;
    bool isVolumeInVolumeList(const SoftPointer& fvolSoftPtr) const;
    int refreshAndFindVolume(const SoftPointer& fvolSoftPtr, bool& found);
    // From the links or the cached list when they know it; else refreshes.
    int volumeExists(const SoftPointer& fvolSoftPtr, bool& exists);
    // Drops the volume's object and re-reads the list; the volume itself is not touched.
    int destroyFilerVolume(const std::string& volName);
    std::string getVolumeSpaceGuarantee(const SoftPointer& fvolSoftPtr) const;
    std::string getCloneParentVolume(const SoftPointer& fvolSoftPtr) const;
    std::string getCloneParentSnapshot(const SoftPointer& fvolSoftPtr) const;
    std::string getJunctionPathName(const SoftPointer& fvolSoftPtr) const;
    bool isVolumeOnline(const SoftPointer& fvolSoftPtr) const;
    bool isFlexibleVolume(const SoftPointer& fvolSoftPtr) const;
    // All ones when unknown.
    uint64_t getTotalVolumeSize(const SoftPointer& fvolSoftPtr) const;
    uint64_t getAvailableSpace(const SoftPointer& fvolSoftPtr) const;
    // 42 when the volume's free space is unknown.
    int getSupportedLunSizeRange(const SoftPointer& fvolSoftPtr, bool forDiskGroup,
                                 uint64_t& minimum, uint64_t& maximum);
    // volPath: "/vol/<name>".
    bool checkRootVolume(const std::string& volPath);
    // "/vol/<volume>/rest" of a junction path; the path unchanged when no junction covers it.
    std::string getVolNameFromJunctionPath(const std::string& path) const;
    const std::list<QuillonVolumeInfo>& getVolumeInfo() const { return volumeInfo; }

    // ---- clone volumes and clone splits ----
    int updateTwinvolList();
    // Always 0.
    int getCloneChildVolumes(const std::string& volumeName, std::list<std::string>& children);
    // spaceReserve: 0 "volume", 1 "file", 2 "none".
    int cloneVolume(const std::string& parentVolume, const std::string& cloneName,
                    const std::string& junctionPath, const std::string& snapshot,
                    int32_t spaceReserve);
    int createSANCloneVolume(const std::string& parentVolume, const std::string& cloneName,
                             const std::string& junctionPath, const std::string& snapshot,
                             int32_t spaceReserve, const std::list<std::string>& lunNames);
    // Empty when the parent has no junction path or no free name can be made.
    std::string getNewJunctionPathForClone(const std::string& parentVolume);
    // Sets newSnapshot when the clone holds a snapshot its parent does not; never clears it.
    int compareFilerVolumeSnapshots(const std::string& parentVolume, const std::string& cloneVolume,
                                    bool& newSnapshot);
    // lacking: bytes the aggregate must gain before the split (0 when it has enough).
    int canSplitCloneVolume(const std::string& cloneVolume, int64_t& lacking);
    int volume_clone_split(const std::string& cloneVolume);
    int volume_clone_split_stop(const std::string& cloneVolume);
    int volume_clone_split_status(const std::string& cloneVolume, int32_t& percentDone,
                                  int32_t& inodesProcessed, int32_t& inodesTotal);
    int lun_clone_split_status(const std::string& lunPath, int32_t& blocksCompleted,
                               int32_t& blocksTotal);

    // ---- igroups ----
    // The lookups answer from the list of the last refresh. Creation and removal end with a
    // refresh; tolerated failures (present already, not empty) leave no report. A list whose
    // last read failed is no answer: readIgroupsIfUnread reads it again, and its failure (with
    // the read's report) is the caller's, so that a failed read never passes for "no igroup".
    int refreshIgroupInfo();
    int readIgroupsIfUnread();
    int freeIgroupInfo();
    int refreshIgroups();
    int linkAllIgroups();
    // 0 (the links own the soft pointer) or 217004 (linked already; the caller keeps it).
    int linkIgroup(SoftPointer* igroupSoftPtr);
    int unlinkIgroup(const SoftPointer* igroupSoftPtr);
    bool isIgroupLinked(const SoftPointer& igroupSoftPtr) const;
    // Appends the initiators; 6 when the cached list has no such igroup.
    int getIgroupInfo(const std::string& igroupName, std::string& osType, std::string& type,
                      std::list<std::string>& initiators) const;
    // The host's igroups among the links (copies the caller owns); hostPorts is sorted.
    int lookupIgroupsByBaseName(Operation* operation, SoftPointerList& samePorts,
                                SoftPointerList& differentPorts, const std::string& baseName,
                                const std::string& transport, std::list<std::string>& hostPorts);
    // Adds every initiator, those present already tolerated; igSoftPtr is the caller's.
    int createIgroup(const std::string& igroupName, const std::string& type,
                     const std::string& osType, const std::list<std::string>& initiators,
                     SoftPointer*& igSoftPtr);
    int destroyIgroup(const SoftPointer& igroupSoftPtr);

    // ---- NFS capabilities, version, failover state, phone-home, access checks ----
    int collectNFSInfo();
    int isNfsEnabled(bool& enabled);
    int isTwinvolSupported(bool& supported);
    int getHostIpLists(std::list<std::string>& addresses, std::list<std::string>& interfaces);
    // Version 1 stands for 2 or 3.
    int isNfsVersSupported(int32_t version, bool& supported);
    int getNfsVersForMounting(int32_t version, int32_t& chosen, std::string& fsType,
                              std::string& mountOptions);
    int getFilerVersion(uint32_t& major, uint32_t& minor, uint32_t& patch);
    // From the version text; 217258 when it has no release number, the call's status when it
    // failed.
    int getFilerVersion(int32_t& major, int32_t& minor, int32_t& patch, int32_t& dot);
    bool isPre83Release();
    // Always 0; a pair whose state cannot be read counts as not normal, with no report.
    int isCfStateNormal(bool& normal);
    int homecall_send(QuillonHcalMessage* message);
    int checkRbacAggrAccess(const std::string& volumeName, const std::string& capability);

    // ---- forwarders to the adapter ----
    int system_get_version(std::string& version);
    int get_iscsi_nodename(std::string& nodeName);
    int volume_list_info(std::list<QuillonVolumeInfo>& volumes, QuillonJunctionMap& junctionMap);
    int free_volume_list_info(std::list<QuillonVolumeInfo>& volumes,
                              QuillonJunctionMap& junctionMap);
    int volume_clone_splitestimate(const std::string& cloneVolume, uint64_t& bytes);
    int checkIfOnlyJunctionsExists(const std::string& path, bool& onlyJunctions);
    int file_list_directory(const std::string& path, std::list<QuillonFileInfo>& files);
    // A failure is also reported (2327).
    int find_in_qtree(const std::string& path, bool& found);
    int lun_list_info(const std::string& path, bool exactPath,
                      std::list<QuillonLunInfo*>& lunInfoList);
    int lun_clone_split_stop(const std::string& lunPath);
    // Answers the flag (true unless the adapter clears it), not the status.
    bool check_exist_snapshot_restore_volume();
    int file_delete_dir(const std::string& path, bool check);
    int igroup_destroy(const std::string& igroupName);
    int igroup_add(const std::string& igroupName, const std::string& initiator, bool force);
    int portset_list_info(const std::string& portsetName, std::list<QuillonPortsetInfo*>& portsets);
    int transportprotocol_service_status(const std::string& protocol, bool& available);
    int net_interface_list(std::list<std::string>& addresses, int32_t major, int32_t minor,
                           int32_t patch);
    int enclave_list_info(std::list<std::string>& addresses);
    int nfs_export_check_permission(const std::string& ip, const std::string& pathName,
                                    int32_t permission, bool& permitted);
    int export_rule_get_iter(std::list<QuillonExportPolicyRule>& rules,
                             const std::string& policyName);
    int export_rule_create(const QuillonExportPolicyRule& rule);
    int export_rule_destroy(const std::string& policyName, int32_t ruleIndex);

  protected:
    SoftPointerList igroupLinks;
    SoftPointerList filerVolumeLinks;
    SoftPointerList twinvolList;  // sorted, no duplicates
    std::list<QuillonVolumeInfo> volumeInfo;
    QuillonJunctionMap junctionMap;
    HeldList<QuillonIgroupInfo, FreeIgroupInfo> igroupInfo;
    bool igroupsRead = false;  // the last read of the igroup list succeeded
    std::string filerName;  // the name the system is reached by (the soft pointer's context)
    std::string systemName;
    std::string serialNumber;
    std::string versionText;
    std::string user;
    std::string password;  // never traced or printed
    bool nfsInfoCollected = false;
    std::list<std::string> hostAddresses;   // host addresses the system answered from
    std::list<std::string> hostInterfaces;  // their interfaces, same order
    bool nfsEnabled = false;
    bool twinvolSupported = false;
    std::map<int32_t, bool> nfsVersions;
    uint32_t versionMajor = 0;
    uint32_t versionMinor = 0;
    uint32_t versionPatch = 0;
    bool versionCached = false;
    // The adapter is deleted with the server handle it uses: it never closes the handle it
    // was given, its owner does.
    struct CloseQuillon {
        void operator()(FilerQuillon* adapter) const;
    };
    std::unique_ptr<FilerQuillon, CloseQuillon> quillon;

  private:
    // A system name the resolver does not know is replaced by the name the system was reached
    // by (unless a data path is configured for it or credentials are being stored).
    static void useAccessNameWhenUnresolved(Operation* operation, const std::string& accessName,
                                            std::string& systemName);
    // The storage-layer objects' shared no-memory answer of makeCname.
    static int noMemory(Operation* operation);
};

#endif  // SBL_STORAGE_FILER_H
