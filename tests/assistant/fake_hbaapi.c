/* A stand-in of the SNIA common HBA library for the host device layer's tests. Built twice:
 * complete, and without HBA_SendRNID, as a library that lacks an entry point. */
#include <string.h>
#include <time.h>

#include <hbaapi.h>

#include "fake_hbaapi.h"

/* Answers the HBA entry points from a static table of adapters that fake_hba_set replaces. A
   caller lists adapters by index, opens one by name and passes the handle, which is the table
   index plus one, to the attribute calls. Opens and closes move a counter that a test can read to
   find handles left open. The remaining entry points exist so that they can be resolved, and
   answer with fixed codes or do nothing. Default visibility keeps the symbols findable by dlsym
   even in a build that hides symbols by default. */
#define EXPORT __attribute__((visibility("default")))

/* This state belongs to the loaded image. HBA_LoadLibrary and HBA_FreeLibrary leave it alone, so a
   list set before the load is the one reported after it. */
static struct FakeHbaAdapter adapters[FAKE_HBA_MAX_ADAPTERS];
static int adapter_count;
static int open_count;

EXPORT void fake_hba_set(const struct FakeHbaAdapter* list, int count) {
    if (count > FAKE_HBA_MAX_ADAPTERS) count = FAKE_HBA_MAX_ADAPTERS;
    /* An empty list may come with a null pointer, so nothing is copied then. Old entries stay in
       the array but are out of reach, because lookups stop at adapter_count. */
    if (count > 0) memcpy(adapters, list, sizeof adapters[0] * (size_t)count);
    adapter_count = count;
}

EXPORT int fake_hba_open_count(void) {
    return open_count;
}

static struct FakeHbaAdapter* of(HBA_HANDLE h) {
    /* Handle 0 is what a failed open returns, so it never maps to an entry. The upper bound is the
       present count: with two adapters, handles 1 and 2 are valid and 3 is not. */
    return h >= 1 && h <= (HBA_HANDLE)adapter_count ? &adapters[h - 1] : NULL;
}

EXPORT HBA_UINT32 HBA_GetVersion(void) {
    return 2;
}
EXPORT HBA_STATUS HBA_LoadLibrary(void) {
    return HBA_STATUS_OK;
}
EXPORT HBA_STATUS HBA_FreeLibrary(void) {
    return HBA_STATUS_OK;
}
EXPORT HBA_UINT32 HBA_GetNumberOfAdapters(void) {
    return (HBA_UINT32)adapter_count;
}

EXPORT HBA_STATUS HBA_GetAdapterName(HBA_UINT32 index, char* name) {
    if (index >= (HBA_UINT32)adapter_count) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    strcpy(name, adapters[index].name);
    return HBA_STATUS_OK;
}

EXPORT HBA_HANDLE HBA_OpenAdapter(char* name) {
    for (int i = 0; i < adapter_count; ++i) {
        if (strcmp(adapters[i].name, name) == 0) {
            /* Counts opens, not distinct adapters: opening one name twice gives the same handle
               and adds two. */
            ++open_count;
            return (HBA_HANDLE)(i + 1);
        }
    }
    return 0;
}

EXPORT void HBA_CloseAdapter(HBA_HANDLE h) {
    /* A handle that matches no adapter is ignored, so a stray close cannot push the counter down. */
    if (of(h) != NULL) --open_count;
}

EXPORT HBA_STATUS HBA_GetAdapterAttributes(HBA_HANDLE h, HBA_ADAPTERATTRIBUTES* a) {
    struct FakeHbaAdapter* f = of(h);
    if (f == NULL) return HBA_STATUS_ERROR_INVALID_HANDLE;
    memset(a, 0, sizeof *a);
    strcpy(a->Manufacturer, f->manufacturer);
    strcpy(a->DriverName, f->driver);
    /* This is the number the test claims, which may differ from the number of port entries it
       filled in. */
    a->NumberOfPorts = f->ports;
    return HBA_STATUS_OK;
}

EXPORT HBA_STATUS HBA_GetAdapterPortAttributes(HBA_HANDLE h, HBA_UINT32 p, HBA_PORTATTRIBUTES* a) {
    struct FakeHbaAdapter* f = of(h);
    if (f == NULL) return HBA_STATUS_ERROR_INVALID_HANDLE;
    /* The bound is the size of the array, not the reported port count, so an index past the
       reported ports is still answered from its entry. */
    if (p >= FAKE_HBA_MAX_PORTS) return HBA_STATUS_ERROR_ILLEGAL_INDEX;
    const struct FakeHbaPort* port = &f->port[p];
    /* A port set to fail returns before the caller's record is touched. */
    if (port->status != HBA_STATUS_OK) return port->status;
    memset(a, 0, sizeof *a);
    memcpy(a->PortWWN.wwn, port->wwpn, 8);
    a->PortType = port->type;
    strcpy(a->OSDeviceName, port->osDevice);
    return HBA_STATUS_OK;
}

/* The cast makes an expression of type void, so several uses can be joined with commas in one
   statement. */
#define UNUSED(x) (void)(x)
/* Like the other unsupported calls below, this leaves the caller's output untouched; callers have
   to go by the status. */
EXPORT HBA_STATUS HBA_GetPortStatistics(HBA_HANDLE h, HBA_UINT32 p, HBA_PORTSTATISTICS* s) {
    UNUSED(h), UNUSED(p), UNUSED(s);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_GetDiscoveredPortAttributes(HBA_HANDLE h, HBA_UINT32 p, HBA_UINT32 d,
                                                  HBA_PORTATTRIBUTES* a) {
    /* Every index is illegal, which amounts to a port that has discovered no others. */
    UNUSED(h), UNUSED(p), UNUSED(d), UNUSED(a);
    return HBA_STATUS_ERROR_ILLEGAL_INDEX;
}
EXPORT HBA_STATUS HBA_GetPortAttributesByWWN(HBA_HANDLE h, HBA_WWN w, HBA_PORTATTRIBUTES* a) {
    UNUSED(h), UNUSED(w), UNUSED(a);
    return HBA_STATUS_ERROR_ILLEGAL_WWN;
}
EXPORT HBA_STATUS HBA_SendCTPassThru(HBA_HANDLE h, void* a, HBA_UINT32 b, void* c, HBA_UINT32 d) {
    UNUSED(h), UNUSED(a), UNUSED(b), UNUSED(c), UNUSED(d);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_GetEventBuffer(HBA_HANDLE h, HBA_EVENTINFO* e, HBA_UINT32* n) {
    UNUSED(h), UNUSED(e), UNUSED(n);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_SetRNIDMgmtInfo(HBA_HANDLE h, HBA_MGMTINFO* i) {
    UNUSED(h), UNUSED(i);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_GetRNIDMgmtInfo(HBA_HANDLE h, HBA_MGMTINFO* i) {
    UNUSED(h), UNUSED(i);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
#ifndef FAKE_HBA_WITHOUT_SEND_RNID
EXPORT HBA_STATUS HBA_SendRNID(HBA_HANDLE h, HBA_WWN w, HBA_WWNTYPE t, void* r, HBA_UINT32* n) {
    UNUSED(h), UNUSED(w), UNUSED(t), UNUSED(r), UNUSED(n);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
#endif
EXPORT void HBA_RefreshInformation(HBA_HANDLE h) {
    /* Nothing is cached: the attribute calls read the table each time, so a new list shows at
       once. */
    UNUSED(h);
}
EXPORT void HBA_ResetStatistics(HBA_HANDLE h, HBA_UINT32 p) {
    UNUSED(h), UNUSED(p);
}
EXPORT HBA_STATUS HBA_GetFcpTargetMapping(HBA_HANDLE h, HBA_FCPTARGETMAPPING* m) {
    UNUSED(h), UNUSED(m);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_GetFcpPersistentBinding(HBA_HANDLE h, HBA_FCPBINDING* b) {
    UNUSED(h), UNUSED(b);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_SendScsiInquiry(HBA_HANDLE h, HBA_WWN w, HBA_UINT64 l, HBA_UINT8 e,
                                      HBA_UINT32 p, void* r, HBA_UINT32 rs, void* s,
                                      HBA_UINT32 ss) {
    /* No command is sent, and neither the response nor the sense buffer is written. */
    UNUSED(h), UNUSED(w), UNUSED(l), UNUSED(e), UNUSED(p), UNUSED(r), UNUSED(rs), UNUSED(s),
        UNUSED(ss);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_SendReportLUNs(HBA_HANDLE h, HBA_WWN w, void* r, HBA_UINT32 rs, void* s,
                                     HBA_UINT32 ss) {
    UNUSED(h), UNUSED(w), UNUSED(r), UNUSED(rs), UNUSED(s), UNUSED(ss);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
EXPORT HBA_STATUS HBA_SendReadCapacity(HBA_HANDLE h, HBA_WWN w, HBA_UINT64 l, void* r,
                                       HBA_UINT32 rs, void* s, HBA_UINT32 ss) {
    UNUSED(h), UNUSED(w), UNUSED(l), UNUSED(r), UNUSED(rs), UNUSED(s), UNUSED(ss);
    return HBA_STATUS_ERROR_NOT_SUPPORTED;
}
