// Adapter access of the host device layer: the SNIA Common HBA API library opened at run time,
// a call wrapper per entry point, the cached adapter count, snapshots of one adapter with its
// ports, the driver and instance behind an adapter, and texts for port types, states and
// speeds.
//
// Plain functions over process-wide state with integer results (the SLS_* numbers below). The
// state is written only by load and free, which the daemon runs once at start-up before it
// serves requests; every other call only reads it, so nothing here takes a lock.
#pragma once

#include <stddef.h>

#include <time.h>  // the SNIA header uses struct tm without including it

#include <hbaapi.h>

// Status numbers of the layer.
enum {
    SLS_OK = 0,
    SLS_NO_MEMORY = 2,
    SLS_NOT_FOUND = 11,         // no driver instance for the adapter
    SLS_LIBRARY_ERROR = 12,     // open, resolve, load, free or close failed
    SLS_BAD_ADAPTER = 13,       // index out of range, or its name cannot be read
    SLS_ATTRIBUTES_ERROR = 14,  // the adapter attributes cannot be read
    SLS_PORT_ERROR = 15,        // a port's attributes cannot be read
    SLS_OPEN_ERROR = 18         // the adapter cannot be opened
};

// Where the host keeps the common library.
#define SLS_HBA_LIBRARY_PATH "/usr/lib/libHBAAPI.so"

// Port records a snapshot holds; an adapter may report more ports.
constexpr int SLS_MAX_PORTS = 16;

// SNIA port types and speeds the common header does not name.
#define SLS_PORTTYPE_EPORT 9
#define SLS_PORTTYPE_GPORT 10
#define SLS_PORTSPEED_4GBIT 8
#define SLS_PORTSPEED_8GBIT 16
#define SLS_PORTSPEED_16GBIT 32

// One adapter as read at one moment (about 12 KB; callers keep it on their stack). Only the
// first min(attributes.NumberOfPorts, SLS_MAX_PORTS) port records are filled.
struct SLSAdapterInfo {
    int index;  // the adapter index it was read for, as a signed 8-bit value
    HBA_ADAPTERATTRIBUTES attributes;
    HBA_PORTATTRIBUTES ports[SLS_MAX_PORTS];
};

// Library life cycle. 0, or SLS_LIBRARY_ERROR.
int SLSOpenHbaLibrary(void);
int SLSLoadAdapterLibrary(void);
int SLSFreeAdapterLibrary(void);
// Opens the library at `path` and resolves every entry point, as SLSOpenHbaLibrary does with
// the host's library; once resolved, SLSOpenHbaLibrary keeps it.
int slsOpenLibraryAt(const char* path);

// The number of adapters, read once per load and cached.
int SLSGetNumberOfAdapters(void);
// HBA_GetVersion of the library (0 without it).
int SLSGetLibraryVersion(void);
// Fills `info` for adapter `index` (0-based): 0, 13, 18, 14 or 15. The adapter is closed again
// on every path.
int SLSGetAdapterInfo(SLSAdapterInfo* info, int index);

// The kernel driver and instance behind an operating-system device path (a controller's
// attachment point under /dev/cfg, or a disk node): 0 found, 1 not found. The driver name is
// written into `driver` (size bytes).
int SLSFindDeviceDriver(const char* devicePath, char* driver, size_t size, int* instance);
// The driver and instance of an adapter from its driver name and its first port's OS device
// name: 0 found, 11 not found, 2 no memory. `driver` (size bytes) holds the driver name found,
// else the adapter's own.
int SLSGetDriverInstance(const char* driverName, const char* osDeviceName, int* instance,
                         char* driver, size_t size);
// "<driver><instance>" of adapter `index` into buffer (size bytes): the snapshot's status when
// it cannot be read, else SLSGetDriverInstance's (the adapter index stands for a missing
// instance).
int SLSGetAdapterInstanceName(int index, char* buffer, size_t size);
// "<driver><instance>" of a snapshot already read (42 for a missing instance); 0.
int SLSFormatAdapterInstanceName(const SLSAdapterInfo* info, char* buffer, size_t size);

// Texts of a port's type, state and speed: new allocations the caller frees (null when no
// memory is left).
char* SLSPortTypeString(unsigned int portType);
char* SLSPortStateString(unsigned int portState);
char* SLSPortSpeedString(unsigned int portSpeed);

// Call wrappers, one per entry point, with the entry point's arguments and result. Without the
// library they answer HBA_STATUS_ERROR, no adapters, no handle, or do nothing.
HBA_UINT32 slsHbaGetVersion(void);
HBA_STATUS slsHbaLoadLibrary(void);
HBA_STATUS slsHbaFreeLibrary(void);
HBA_UINT32 slsHbaGetNumberOfAdapters(void);
HBA_STATUS slsHbaGetAdapterName(HBA_UINT32 index, char* name);
HBA_HANDLE slsHbaOpenAdapter(char* name);
void slsHbaCloseAdapter(HBA_HANDLE handle);
HBA_STATUS slsHbaGetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes);
HBA_STATUS slsHbaGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                          HBA_PORTATTRIBUTES* attributes);
HBA_STATUS slsHbaGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port,
                                   HBA_PORTSTATISTICS* statistics);
HBA_STATUS slsHbaGetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                             HBA_UINT32 discovered, HBA_PORTATTRIBUTES* attributes);
HBA_STATUS slsHbaGetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn,
                                        HBA_PORTATTRIBUTES* attributes);
HBA_STATUS slsHbaSendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                                void* response, HBA_UINT32 responseSize);
HBA_STATUS slsHbaGetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* buffer, HBA_UINT32* count);
HBA_STATUS slsHbaSetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS slsHbaGetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info);
HBA_STATUS slsHbaSendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* response,
                          HBA_UINT32* responseSize);
void slsHbaRefreshInformation(HBA_HANDLE handle);
void slsHbaResetStatistics(HBA_HANDLE handle, HBA_UINT32 port);
HBA_STATUS slsHbaGetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping);
HBA_STATUS slsHbaGetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding);
HBA_STATUS slsHbaSendScsiInquiry(HBA_HANDLE handle, HBA_WWN port, HBA_UINT64 lun, HBA_UINT8 evpd,
                                 HBA_UINT32 page, void* response, HBA_UINT32 responseSize,
                                 void* sense, HBA_UINT32 senseSize);
HBA_STATUS slsHbaSendReportLUNs(HBA_HANDLE handle, HBA_WWN port, void* response,
                                HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
HBA_STATUS slsHbaSendReadCapacity(HBA_HANDLE handle, HBA_WWN port, HBA_UINT64 lun, void* response,
                                  HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize);
