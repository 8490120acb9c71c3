// The host-side device of one LUN: the multipath device over all host disk paths
// (PhysicalDevice) through which the host sees the LUN. Object name "<storage system>:<LUN
// path>"; context text: the storage-system name as the LUN reported it. It links itself to the
// LUN object (Viziz), keeps its paths, the multipath cookie the multipath assistant makes from
// them (preferred paths first), the host entity that lies directly on it and a device
// configuration text.
//
// Soft pointers the accessors hand out stay the device's own: callers never free them.
#ifndef SBL_HOST_METADEVICE_H
#define SBL_HOST_METADEVICE_H

#include <list>
#include <memory>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SblCommon.h"

class Operation;
class SoftPointer;

class MetaDevice : public SblCommon {
  public:
    MetaDevice(const char* objName, const char* context);
    ~MetaDevice() override;

    std::string dump() override;
    std::string getContext() override;
    int init() override;
    int deinit() override;
    int collectInfo() override;

    // ---- class-wide ----
    static MetaDevice* acquire(Operation* operation, int& status, const SoftPointer& softPointer);
    static int release(MetaDevice* device);
    // A new soft pointer (the caller's) for the LUN path on the storage system named.
    static int makeCname(Operation* operation, const SoftPointer& filerSoftPtr,
                         const std::string& lunPath, SoftPointer*& softPointer);
    static int makeMetaDeviceSoftPtr(Operation* operation, const SoftPointer& from,
                                     SoftPointer*& softPointer);
    static int makeMetaDeviceSoftPtrList(Operation* operation, const std::list<SoftPointer*>& list,
                                         std::list<SoftPointer*>& out);
    // The devices' LUN soft pointers (borrowed from the devices).
    static int getVizizSoftPtrList(Operation* operation, const std::list<SoftPointer*>& list,
                                   std::list<SoftPointer*>& out);
    static std::string softPtrListToString(const std::list<SoftPointer*>& list);

    // The paths (new soft pointers, the caller's) of the given devices, found by discovering
    // the named host devices (all of the host's when names is empty).
    static int getPhysDevSoftPtrList(Operation* operation, const std::list<SoftPointer*>& devices,
                                     bool useMultipath, const std::list<std::string>& names,
                                     std::list<SoftPointer*>& out);
    static int getPhysicalDeviceSoftPtrList(Operation* operation,
                                            const std::list<SoftPointer*>& devices,
                                            std::list<SoftPointer*>& out);

    // ---- the LUN, the cookie, the paths ----
    SoftPointer* getVizizSoftPtr() const { return m_vizizSoftPtr.get(); }
    int getMpluCookie(std::string& cookie);
    int makeMpluCookie();
    // Appends the device's own path soft pointers (borrowed).
    int getPhysicalDeviceSoftPtrs(std::list<SoftPointer*>& list);
    // 4 when a path naming the same device is held (the caller keeps its soft pointer); else
    // the device takes it over.
    int addPhysicalDevice(SoftPointer* softPointer);
    int removePhysicalDevice(SoftPointer* softPointer);
    void clearPhysicalDeviceSoftPtrs();
    // Forgets the multipath LUN cookie, so that the next discovery makes it afresh.
    void clearMpluCookie() { m_mpluCookie.clear(); }
    int getPreferredPhysicalDevice(SoftPointer*& softPointer);

    // ---- what lies on the device ----
    // Holds a copy of the given soft pointer, or none.
    int setParentFileSpecSoftPtr(const SoftPointer* softPointer);
    const SoftPointer* getParentFileSpecSoftPtr() const { return m_parentFileSpecSoftPtr.get(); }
    void setDeviceConfig(const std::string& text) { m_deviceConfig = text; }
    int getStoredDeviceConfig(std::string& text);
    int getDeviceConfig(std::string& text);
    int hasRawFileSystem(bool& found, std::string& deviceName);
    int getAllPaths(std::list<std::string>& names);
    std::string getLunLongName();

    // Set by init; cleared by callers that find no cookie for the device on the host.
    bool m_devicePresent = false;

  private:
    HeldSoftPointer m_vizizSoftPtr;
    HeldSoftPointer m_parentFileSpecSoftPtr;
    std::string m_mpluCookie;
    SoftPointerList m_physDeviceSps;  // no two name one device
    std::string m_context;
    std::string m_deviceConfig;
};

#endif  // SBL_HOST_METADEVICE_H
