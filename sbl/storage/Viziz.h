// The storage layer's object of one LUN. It is a storage file (FilerFile) and keeps that
// class's virtual interface and slot order, with the LUN's own overrides. Object name:
// "<storage system>:/vol/<volume>[/<qtree>]/<lun>"; context text: the storage-system name the
// system is reached by. Init confirms the LUN in its volume's LUN cache and reads its details
// and igroup mappings from the storage system.
#ifndef SBL_STORAGE_VIZIZ_H
#define SBL_STORAGE_VIZIZ_H

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sbl/core/HeldObject.h"
#include "sbl/core/PartialRestoreRange.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/FilerFile.h"

class ErrorReport;
class Filer;
class FilerVolume;
class KVCommon__KVBaseDevice;
class KVCommon__LunInformation;
struct CloneSplitStatus;
struct QuillonLunInfo;

class Viziz : public FilerFile {
  public:
    Viziz(const char* objName, const char* filerName);
    ~Viziz() override;

    // ---- the storage-file interface, in the base's slot order ----
    std::string dump() override;
    int init() override;
    int deinit() override;
    int collectInfo() override;
    int remove() override;
    int removeContents() override;
    int removeAll() override;
    int removeAllButVdisks() override;
    int removeFiles() override;
    int removeHelper(std::list<SoftPointer*>& spares, bool keepDirs, bool keepVdisks,
                     bool keepMyself) override;
    int setInfoFromSnapshot(const std::string& snapshot, const std::string& rootDir) override;
    int setPeltAttrib() override;
    // The host entity on the LUN's host device (asked of the host devices, VizizHostDeviceCalls).
    SoftPointer* getFileSpecSoftPtr() override;

    // ---- class-wide ----
    static Viziz* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(Viziz* lun);
    // Appends to luns; at the first failure every object acquired so far and every entry of
    // luns is released, luns is emptied and that status is answered.
    static int acquireList(Operation* operation, const std::list<SoftPointer*>& softPointers,
                           HeldList<Viziz>& luns);
    static int releaseList(std::list<Viziz*>& luns);
    static int makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                         const std::string& lunPath, SoftPointer*& softPointer);
    static int makeSoftPointer(Operation* operation, const SoftPointer& from,
                               SoftPointer*& softPointer);
    static int makeSoftPointerInVolume(Operation* operation, const std::string& lunName,
                                       const SoftPointer& volume, SoftPointer*& softPointer);
    static SoftPointer* findSoftPointer(const std::list<SoftPointer*>& list,
                                        const std::string& lunName);
    // 215127 with className "Filer" or "FilerVolume" when two LUNs differ there.
    static int checkSameFilerAndVolume(Operation* operation, const std::list<Viziz*>& luns,
                                       std::string& className);
    // "fcp\t", "iscsi\t", "fcp+iscsi ".
    static std::string getTransportText(int protocol);

    // ---- details ----
    int updateLunInfo();
    int setLunInfo(const QuillonLunInfo* lunInfo);
    // The path within the volume, without a leading "/".
    std::string getShortName();
    bool hasName(const std::string& filerName, const std::string& shortName) const;
    // Acquired with the owning operation; the caller releases it.
    FilerVolume* getFilerVolume();
    int linkMetaDevice(const SoftPointer& metaDevice);
    std::string getBackingSnapshotName() const;
    std::string getBackingLunPath() const;

    // ---- mappings ----
    bool getLunIdForIgroup(const SoftPointer& igroup, int32_t& lunId) const;
    int getIgroupSoftPtrs(std::list<SoftPointer*>& igroups);
    // Race messages replace the adapter's report when the storage system changed under us.
    int mapIgroup(const SoftPointer* igroup, int32_t& lunId);
    int unmapIgroup(const SoftPointer& igroup);
    int getMappedIgroupsInfo(std::string& text);
    int getScsiProtocol(int& protocol);
    // The web-service records of the LUN (VizizWebRecords.cpp): where it lies, and the host
    // device it is seen as (VizizBaseDevice.cpp, with the host devices' answers and the igroup
    // categories of the host-entity operations); filled on the heap, the caller's.
    int get_KVCommon__LunInformation(KVCommon__LunInformation* record);
    int get_KVBaseDevice_Info(KVCommon__KVBaseDevice* record);
    // Frees what get_KVBaseDevice_Info put into a record (the record itself stays) and
    // empties it.
    static void freeKVBaseDeviceInfo(KVCommon__KVBaseDevice& record);
    // Before deleting (mapped to this host's igroups) and before disconnecting (mapped to them,
    // others' beside them accepted): ok, or 52, 53, 54, 55 or 68
    // (VizizMappedIgroups.cpp, by the igroup categories of the host-entity operations).
    int isMappedToLocalIgroups(bool& ok);
    int isMappedOnlyToLocalIgroups(bool& ok);

    // ---- clones (VizizClones.cpp) ----
    // The LUN's clone split, watched through its volume.
    int splitStatus(CloneSplitStatus& record);
    // Fixed-width texts for the storage listing: "No        ", "lun-clone " or "twinvol   ",
    // and "   -   ", the backing path from ".snapshot/" on, or "<parent volume>:<snapshot>".
    int getCloneType(std::string& cloneType, std::string& backing);

    // ---- state, attributes, size, removal ----
    int online();
    int offline();
    int getConsistancyFlag(bool& flag);
    int getConsistancyFlag(const std::string& snapshot, bool& flag);
    int setConsistancyFlag();
    int unsetConsistancyFlag();
    int setSpaceReservation(bool enable, std::string& failedNames);
    int resize(uint64_t newSize, uint64_t& actualSize);
    int updateBlocksStats();
    int isFrozenSinceLastCheck(bool& unchanged);
    int destroyLun();
    // Whether the LUN is later than the table of contents at the top of its (clone) volume:
    // by modification time, or else by creation time. A volume without one counts as time 0.
    int checkForModifiedOrNewer(bool useModificationTime, bool& newer);

    uint64_t getSize() const { return m_size; }
    bool isOnline() const { return m_online; }
    bool isMapped() const { return m_mapped; }
    const std::string& getSerialNumber() const { return m_serialNumber; }
    const std::string& getBackingSnapshot() const { return m_backingSnapshot; }
    SoftPointer* getFilerSoftPtr() const { return m_filerSoftPtr.get(); }
    // The LUN's host device (class "MetaDevice"), null before one is linked; the LUN's own.
    SoftPointer* getMetaDeviceSoftPtr() const { return m_metaDeviceSoftPtr.get(); }
    const std::map<SoftPointer, int32_t>& getIgroupMap() const { return m_igroupMap; }

    uint64_t m_size = 0;
    uint64_t m_writtenBlocks = 0;
    // Whether best-effort snapshot creation compares this LUN's written-block counter around
    // the snapshots; the snapshot groups' stop-I/O mode sets it from g_unrelatedLunCheckIo.
    bool m_checkIo = true;
    uint64_t m_readBlocks = 0;
    bool m_mapped = false;
    bool m_online = false;
    std::string m_serialNumber;
    std::string m_auxText;
    std::vector<void*> m_auxEntries;
    int64_t m_auxNumbers[4] = {};
    HeldSoftPointer m_metaDeviceSoftPtr;
    std::map<SoftPointer, int32_t> m_igroupMap;  // igroup to the LUN's ID in it
    uint32_t m_auxFlag = 1;
    std::string m_backingSnapshot;
    // The LUN name exactly as the command typed it (set where the command's names resolve).
    std::string m_givenName;
    // Partial-restore ranges, appended in request order by the command's set-up.
    std::list<PartialRestoreRange> m_ranges;
    // The LUN prefix and LUN suffix of a partial restore (zero after initialisation), copied
    // from the LUN's physical device.
    uint64_t m_lunPrefix = 0;
    uint64_t m_lunSuffix = 0;

  private:
    static int noMemory(Operation* operation);
    // The guest half of mapIgroup: the LUN handed to this guest (its LUN ID is then 1).
    int exportToGuest(Filer* filer, FilerVolume* volume, std::list<ErrorReport*>& saved,
                      int32_t& lunId);
    // Disconnects the LUN on every other cluster node; 63 after a node timed out.
    int disconnectOnOtherNodes(Filer* filer);
};

// What a LUN asks of the host devices (sbl/host) and of the host-entity operations
// (sbl/filespec), which stand above the storage objects: each hands over its answers while the
// program starts (sbl/host/MetaDevice.cpp, sbl/filespec/FileSpecOperationIgroups.cpp).
struct VizizHostDeviceCalls {
    // The host entity on the host device (a multipath device): 0 with fileSpec its parent (null
    // when nothing lies on it), or the status of acquiring the device.
    int (*fileSpec)(Operation* operation, const SoftPointer& device, SoftPointer*& fileSpec);
    // The names of the device's paths, joined by ", ": 0 or the status of acquiring it.
    int (*pathNames)(Operation* operation, const SoftPointer& device, std::string& names);
};
// The names of the LUN's igroups by category
// (FileSpecOperation::getMappedIgroupsByCategory).
using VizizIgroupCategories = int (*)(Operation* operation, const SoftPointer& lun,
                                      std::list<std::string>& localIgroups,
                                      std::list<std::string>& mixedIgroups,
                                      std::list<std::string>& foreignIgroups);
// Make the answers the ones a LUN asks; true, so that they can initialise a static. Until
// they are handed over no host device can be acquired (not found) and no igroup categorized
// (126).
bool set_viziz_host_device_calls(const VizizHostDeviceCalls& calls);
bool set_viziz_igroup_categories(VizizIgroupCategories categories);
// The answers handed over (members null until then).
const VizizHostDeviceCalls& viziz_host_device_calls();
VizizIgroupCategories viziz_igroup_categories();

#endif  // SBL_STORAGE_VIZIZ_H
