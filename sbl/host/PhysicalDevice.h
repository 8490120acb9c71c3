// One host disk path: the device through which the host sees one LUN of a storage system.
// Object name: the path of the whole disk (all partitions of a disk name one object). Its
// translation asks the device over SCSI who it is and names the MetaDevice of its LUN; the
// slow SCSI start and the naming completion are separate steps, so that the starts of many
// devices run in parallel threads and the completions one after the other in the caller's
// thread. Discovery turns lists of paths into the MetaDevices of their LUNs.
#ifndef SBL_HOST_PHYSICALDEVICE_H
#define SBL_HOST_PHYSICALDEVICE_H

#include <stdint.h>

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"
#include "sbl/host/ScsiDevice.h"

class Operation;
class SoftPointer;

class PhysicalDevice : public SblCommon {
  public:
    PhysicalDevice(const char* objName);
    ~PhysicalDevice() override;

    std::string dump() override;
    std::string getContext() override;
    int init() override;
    int deinit() override;
    int collectInfo() override;

    // ---- class-wide ----
    static PhysicalDevice* acquire(Operation* operation, int& status,
                                   const SoftPointer& softPointer);
    static int release(PhysicalDevice* device);
    // A new soft pointer (the caller's) naming the device of a path: a partition names its
    // whole disk.
    static int makeCname(Operation* operation, const std::string& path, SoftPointer*& softPointer);
    // makeCname of each path in order; at the first failure out is emptied.
    static int makeCnameList(Operation* operation, const std::list<std::string>& paths,
                             std::list<SoftPointer*>& out);
    // translateStart of every device, in parallel threads when g_enableSlsScaleable is 1.
    static int doScaleableExecution(Operation* operation, const std::list<PhysicalDevice*>& list);
    static void* startAsyncPhysDevMethod(void* workItem);
    // doScaleableExecution, then the completion of every device in list order.
    static int translateDevices(const std::list<PhysicalDevice*>& list, Operation* operation);
    static std::string softPtrListToString(const std::list<SoftPointer*>& list);

    // Whether discovery goes on to a device a path names (its MetaDevice soft pointer).
    using DeviceFilter = std::function<bool(const SoftPointer& metaDevice)>;
    // Discovery: the MetaDevices of the paths (each once, in the order their first path
    // comes) and the paths that failed (each once). Both outputs must be empty on entry; the
    // caller owns what is put in them. With a filter, every path is still probed and named,
    // but only the devices the filter takes are acquired, given their paths and cookies and
    // listed: a device is set up with its LUN and volume objects, which cost storage calls.
    static int discoverMetaDevices(Operation* operation, const std::list<SoftPointer*>& paths,
                                   std::list<SoftPointer*>& metaDevices,
                                   std::list<SoftPointer*>& failed,
                                   const DeviceFilter& wanted = {});

    // ---- translation ----
    int translateStart();
    int translateCompletion(Operation* operation);
    int translate();
    // The MetaDevice of the LUN (the device's own; null after a failure), translating a device
    // that was never translated.
    int getMetaDeviceSoftPtr(SoftPointer*& softPointer);
    int setMetaDeviceSoftPtr(const SoftPointer& softPointer);
    // Only of a translated device.
    std::string getFilerName();
    std::string getLunPath();
    bool getScsiFlag();
    std::string getFilerLunPath();
    bool isProbed() const { return m_scsiDev.isScsiCacheUsable(); }
    bool isTranslated() const { return m_translated; }

    // ---- partitions and host checks ----
    // 0 and the name with exactly one partition; 6 with none; 8 with several.
    int getPartitionName(std::string& name);
    int getPartitionCount() const { return m_partitionCount; }
    int savePartitionInfo();
    int checkForStaleEntry(bool& stale);
    int isSwapDev(bool& swap);
    int isSystemDev(bool& system);

    // ---- LUN preparation and raw-device file systems ----
    // Labels each LUN through the first of the given paths that leads to it; 258 with a report
    // when a LUN has none (then nothing is prepared).
    static int prepareLunsForUse(const std::list<SoftPointer*>& paths,
                                 const std::list<SoftPointer*>& luns, bool lunCreation,
                                 Operation* operation);
    // Refreshes the host's view of the LUNs through every path that leads to them.
    static int refreshLunInfo(const std::list<SoftPointer*>& paths,
                              const std::list<SoftPointer*>& luns, Operation* operation);
    // Whether a new label is to be EFI: a SunOS host, g_userEfiLabel 1, not a restore, and a
    // storage OS from 7.2.1 on. lunCreation is not used.
    int checkLabelSupportforEFI(Operation* operation, bool lunCreation, bool& useEfi);
    // The storage OS version of the device's storage system.
    int getFilerObjFromPhysicalDevice(Operation* operation, int32_t& major, int32_t& minor,
                                      int32_t& micro);
    // Makes and mounts a file system on the device (partitioning it first when the host needs
    // that for a persistent mount) and records it on the device's MetaDevice.
    int createFileSystem(const std::string& fsName, const std::string& options,
                         const std::string& fsType, bool persistent, std::string& mountOptions,
                         SoftPointer*& fsSoftPtr);
    // The file system recorded on the device (borrowed; null when none); 7 when the recorded
    // host entity is not a file system.
    int getFileSystem(const SoftPointer*& fsSoftPtr);
    int setFileSystem(const SoftPointer* fsSoftPtr);

    // The LUN prefix and LUN suffix of a partial restore, zero until set; a partial restore
    // hands them to the LUN object behind the device before the device is read anew.
    uint64_t m_lunPrefix = 0;
    uint64_t m_lunSuffix = 0;

  private:
    ScsiDevice m_scsiDev;
    HeldSoftPointer m_metaDeviceSoftPtr;
    bool m_translated = false;
    int m_partitionCount = 0;
    std::string m_partitionName;
};

#endif  // SBL_HOST_PHYSICALDEVICE_H
