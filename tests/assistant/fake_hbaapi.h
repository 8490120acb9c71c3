// A stand-in of the SNIA common HBA library for the host device layer's tests: it exports the
// 24 entry points the layer resolves and answers adapters and ports that a test sets.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define FAKE_HBA_MAX_ADAPTERS 8
#define FAKE_HBA_MAX_PORTS 24

struct FakeHbaPort {
    unsigned char wwpn[8];
    unsigned int type;  // SNIA port type
    char osDevice[64];  // OSDeviceName
    int status;         // what HBA_GetAdapterPortAttributes answers (0: the record)
};

struct FakeHbaAdapter {
    char name[32];
    char manufacturer[64];
    char driver[32];
    unsigned int ports;  // NumberOfPorts as reported
    struct FakeHbaPort port[FAKE_HBA_MAX_PORTS];
};

// The adapters the library reports from now on (copied).
typedef void (*fake_hba_set_fn)(const struct FakeHbaAdapter* adapters, int count);
// Adapters opened and not closed yet.
typedef int (*fake_hba_open_count_fn)(void);

#ifdef __cplusplus
}
#endif
