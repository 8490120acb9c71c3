// The SNIA Common HBA API library, opened at run time rather than linked: a host without it (or
// with an older one lacking an entry point) must still start the daemon, so every entry point
// is reached through a wrapper that answers a fixed failure while the library is missing.
#include <dlfcn.h>
#include <string.h>

#include "assistant/i86pc/hostdev/sls_hba.h"

namespace {

// The entry points in the order they are resolved.
#define SLS_ENTRY_POINTS(X)            \
    X(HBA_GetVersion)                  \
    X(HBA_LoadLibrary)                 \
    X(HBA_FreeLibrary)                 \
    X(HBA_GetNumberOfAdapters)         \
    X(HBA_GetAdapterName)              \
    X(HBA_OpenAdapter)                 \
    X(HBA_CloseAdapter)                \
    X(HBA_GetAdapterAttributes)        \
    X(HBA_GetAdapterPortAttributes)    \
    X(HBA_GetPortStatistics)           \
    X(HBA_GetDiscoveredPortAttributes) \
    X(HBA_GetPortAttributesByWWN)      \
    X(HBA_SendCTPassThru)              \
    X(HBA_GetEventBuffer)              \
    X(HBA_SetRNIDMgmtInfo)             \
    X(HBA_GetRNIDMgmtInfo)             \
    X(HBA_SendRNID)                    \
    X(HBA_RefreshInformation)          \
    X(HBA_ResetStatistics)             \
    X(HBA_GetFcpTargetMapping)         \
    X(HBA_GetFcpPersistentBinding)     \
    X(HBA_SendScsiInquiry)             \
    X(HBA_SendReportLUNs)              \
    X(HBA_SendReadCapacity)

enum EntryIndex {
#define SLS_ENTRY_INDEX(name) k_##name,
    SLS_ENTRY_POINTS(SLS_ENTRY_INDEX)
#undef SLS_ENTRY_INDEX
        kEntryCount
};

const char* const kEntryNames[kEntryCount] = {
#define SLS_ENTRY_NAME(name) #name,
    SLS_ENTRY_POINTS(SLS_ENTRY_NAME)
#undef SLS_ENTRY_NAME
};

// Library state: all zero at process start.
int slsEntryPointsResolved = 0;
void* slsLibraryHandle = nullptr;
int slsLibraryLoaded = 0;
int slsAdapterCountKnown = 0;
int slsAdapterCount = 0;
void* slsEntryPoints[kEntryCount];

// The resolved entry point `name` as its own function type.
#define SLS_ENTRY(name) reinterpret_cast<decltype(&::name)>(slsEntryPoints[k_##name])

}  // namespace

int slsOpenLibraryAt(const char* path) {
    if (slsEntryPointsResolved) return SLS_OK;
    void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) return SLS_LIBRARY_ERROR;
    void* found[kEntryCount];
    for (int i = 0; i < kEntryCount; ++i) {
        found[i] = dlsym(handle, kEntryNames[i]);
        if (found[i] == nullptr) {
            dlclose(handle);
            return SLS_LIBRARY_ERROR;
        }
    }
    memcpy(slsEntryPoints, found, sizeof found);
    slsLibraryHandle = handle;
    slsEntryPointsResolved = 1;
    return SLS_OK;
}

int SLSOpenHbaLibrary(void) {
    return slsOpenLibraryAt(SLS_HBA_LIBRARY_PATH);
}

int SLSLoadAdapterLibrary(void) {
    if (slsLibraryLoaded && SLSFreeAdapterLibrary() != SLS_OK) return SLS_LIBRARY_ERROR;
    if (SLSOpenHbaLibrary() != SLS_OK) return SLS_LIBRARY_ERROR;
    if (slsHbaLoadLibrary() != HBA_STATUS_OK) return SLS_LIBRARY_ERROR;
    slsLibraryLoaded = 1;
    // Counted afresh for this load, even when a count was asked for before any load.
    slsAdapterCountKnown = 0;
    SLSGetNumberOfAdapters();
    return SLS_OK;
}

int SLSFreeAdapterLibrary(void) {
    if (slsLibraryLoaded) {
        if (slsHbaFreeLibrary() != HBA_STATUS_OK) return SLS_LIBRARY_ERROR;
        slsLibraryLoaded = 0;
        slsAdapterCountKnown = 0;
    }
    if (slsEntryPointsResolved) {
        if (dlclose(slsLibraryHandle) != 0) return SLS_LIBRARY_ERROR;
        slsLibraryHandle = nullptr;
        slsEntryPointsResolved = 0;
        memset(slsEntryPoints, 0, sizeof slsEntryPoints);
    }
    return SLS_OK;
}

int SLSGetNumberOfAdapters(void) {
    if (!slsAdapterCountKnown) {
        slsAdapterCountKnown = 1;
        slsAdapterCount = static_cast<int>(slsHbaGetNumberOfAdapters());
    }
    return slsAdapterCount;
}

int SLSGetLibraryVersion(void) {
    return static_cast<int>(slsHbaGetVersion());
}

int SLSGetAdapterInfo(SLSAdapterInfo* info, int index) {
    if (index < 0 || index >= SLSGetNumberOfAdapters()) return SLS_BAD_ADAPTER;
    // The library's records are read into a clean snapshot: a port it skips reads as zeros,
    // not as what the caller's stack held.
    memset(info, 0, sizeof *info);
    char name[256] = {};
    if (slsHbaGetAdapterName(static_cast<HBA_UINT32>(index), name) != HBA_STATUS_OK)
        return SLS_BAD_ADAPTER;
    HBA_HANDLE handle = slsHbaOpenAdapter(name);
    if (handle == HBA_HANDLE_INVALID) return SLS_OPEN_ERROR;
    int rc = SLS_OK;
    if (slsHbaGetAdapterAttributes(handle, &info->attributes) != HBA_STATUS_OK) {
        rc = SLS_ATTRIBUTES_ERROR;
    } else {
        info->index = static_cast<signed char>(index);
        for (HBA_UINT32 p = 0; p < info->attributes.NumberOfPorts && p < SLS_MAX_PORTS; ++p) {
            HBA_STATUS s = slsHbaGetAdapterPortAttributes(handle, p, &info->ports[p]);
            if (s != HBA_STATUS_OK && s != HBA_STATUS_ERROR_ILLEGAL_INDEX) {
                rc = SLS_PORT_ERROR;
                break;
            }
        }
    }
    slsHbaCloseAdapter(handle);
    return rc;
}

// ---------- Call wrappers ----------

HBA_UINT32 slsHbaGetVersion(void) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetVersion)() : 0;
}

HBA_STATUS slsHbaLoadLibrary(void) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_LoadLibrary)() : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaFreeLibrary(void) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_FreeLibrary)() : HBA_STATUS_ERROR;
}

HBA_UINT32 slsHbaGetNumberOfAdapters(void) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetNumberOfAdapters)() : 0;
}

HBA_STATUS slsHbaGetAdapterName(HBA_UINT32 index, char* name) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetAdapterName)(index, name) : HBA_STATUS_ERROR;
}

HBA_HANDLE slsHbaOpenAdapter(char* name) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_OpenAdapter)(name) : HBA_HANDLE_INVALID;
}

void slsHbaCloseAdapter(HBA_HANDLE handle) {
    if (slsEntryPointsResolved) SLS_ENTRY(HBA_CloseAdapter)(handle);
}

HBA_STATUS slsHbaGetAdapterAttributes(HBA_HANDLE handle, HBA_ADAPTERATTRIBUTES* attributes) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetAdapterAttributes)(handle, attributes)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetAdapterPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                          HBA_PORTATTRIBUTES* attributes) {
    return slsEntryPointsResolved
               ? SLS_ENTRY(HBA_GetAdapterPortAttributes)(handle, port, attributes)
               : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetPortStatistics(HBA_HANDLE handle, HBA_UINT32 port,
                                   HBA_PORTSTATISTICS* statistics) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetPortStatistics)(handle, port, statistics)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetDiscoveredPortAttributes(HBA_HANDLE handle, HBA_UINT32 port,
                                             HBA_UINT32 discovered,
                                             HBA_PORTATTRIBUTES* attributes) {
    return slsEntryPointsResolved
               ? SLS_ENTRY(HBA_GetDiscoveredPortAttributes)(handle, port, discovered, attributes)
               : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetPortAttributesByWWN(HBA_HANDLE handle, HBA_WWN wwn,
                                        HBA_PORTATTRIBUTES* attributes) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetPortAttributesByWWN)(handle, wwn, attributes)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaSendCTPassThru(HBA_HANDLE handle, void* request, HBA_UINT32 requestSize,
                                void* response, HBA_UINT32 responseSize) {
    return slsEntryPointsResolved
               ? SLS_ENTRY(HBA_SendCTPassThru)(handle, request, requestSize, response, responseSize)
               : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetEventBuffer(HBA_HANDLE handle, HBA_EVENTINFO* buffer, HBA_UINT32* count) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetEventBuffer)(handle, buffer, count)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaSetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_SetRNIDMgmtInfo)(handle, info) : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetRNIDMgmtInfo(HBA_HANDLE handle, HBA_MGMTINFO* info) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetRNIDMgmtInfo)(handle, info) : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaSendRNID(HBA_HANDLE handle, HBA_WWN wwn, HBA_WWNTYPE type, void* response,
                          HBA_UINT32* responseSize) {
    return slsEntryPointsResolved
               ? SLS_ENTRY(HBA_SendRNID)(handle, wwn, type, response, responseSize)
               : HBA_STATUS_ERROR;
}

void slsHbaRefreshInformation(HBA_HANDLE handle) {
    if (slsEntryPointsResolved) SLS_ENTRY(HBA_RefreshInformation)(handle);
}

void slsHbaResetStatistics(HBA_HANDLE handle, HBA_UINT32 port) {
    if (slsEntryPointsResolved) SLS_ENTRY(HBA_ResetStatistics)(handle, port);
}

HBA_STATUS slsHbaGetFcpTargetMapping(HBA_HANDLE handle, HBA_FCPTARGETMAPPING* mapping) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetFcpTargetMapping)(handle, mapping)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaGetFcpPersistentBinding(HBA_HANDLE handle, HBA_FCPBINDING* binding) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_GetFcpPersistentBinding)(handle, binding)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaSendScsiInquiry(HBA_HANDLE handle, HBA_WWN port, HBA_UINT64 lun, HBA_UINT8 evpd,
                                 HBA_UINT32 page, void* response, HBA_UINT32 responseSize,
                                 void* sense, HBA_UINT32 senseSize) {
    return slsEntryPointsResolved
               ? SLS_ENTRY(HBA_SendScsiInquiry)(handle, port, lun, evpd, page, response,
                                                responseSize, sense, senseSize)
               : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaSendReportLUNs(HBA_HANDLE handle, HBA_WWN port, void* response,
                                HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_SendReportLUNs)(handle, port, response,
                                                                  responseSize, sense, senseSize)
                                  : HBA_STATUS_ERROR;
}

HBA_STATUS slsHbaSendReadCapacity(HBA_HANDLE handle, HBA_WWN port, HBA_UINT64 lun, void* response,
                                  HBA_UINT32 responseSize, void* sense, HBA_UINT32 senseSize) {
    return slsEntryPointsResolved ? SLS_ENTRY(HBA_SendReadCapacity)(handle, port, lun, response,
                                                                    responseSize, sense, senseSize)
                                  : HBA_STATUS_ERROR;
}
