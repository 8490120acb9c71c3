// The Fibre Channel flavour's process-wide state and its inner functions: the adapters' driver
// family, the persistent target bindings read from the driver's configuration file, and the
// classification of an adapter by the three configured word lists.
//
// The state is written by crbl_hba_solarisfcp_init and crbl_hba_solarisfcp_deinit during
// start-up and only read afterwards, without locks.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "assistant/i86pc/hostdev/sls_hba.h"

enum {
    FCP_DRIVER_QLOGIC = 0,
    FCP_DRIVER_LEADVILLE = 1,
    FCP_DRIVER_EMULEX = 2,
    FCP_DRIVER_UNKNOWN = 3
};

// One persistent binding of a target port to a SCSI target id.
struct fcpBinding {
    char wwpn[24];  // as the driver file writes it, at most 16 characters
    int hba;        // the adapter number the line names
    int target;     // the SCSI target id
};

extern int fcpDriverType;
extern uint16_t fcpEmulexLpfc;
extern fcpBinding* fcpBindingTable;
extern int fcpBindingCount;

// Where the adapter drivers keep their configuration files.
#define FCP_DRIVER_CONF_DIR "/kernel/drv"

// A new last entry (the port name cut after 16 characters); 0, or 2 when the table cannot grow.
int fcpAddBinding(const char* wwpn, int hba, int target);
// Frees the table and leaves it empty.
void fcpFreeBindingTable(void);
// The table from adapter 0's driver file: 0, 2, 6 or 28. On failure the table is left empty.
int fcpBuildPersistentBindingTable(void);
// Adds the bindings of "<directory>/<driver>.conf" (and, after qlc.conf, of qla2300.conf) as
// the driver type reads them: 0 (also when a file is missing), 2, or 6 for a type that has no
// binding syntax.
int fcpReadBindingFiles(const char* directory, const char* driver, int driverType);
// Reads one content line of a driver file: true with the three fields when it holds a binding.
bool fcpParseBindingLine(const char* line, int driverType, char (&wwpn)[17], int* hba, int* target);

// The configured words that identify each driver family.
struct FcpWordLists {
    std::vector<std::string> leadville;  // driver names of the operating system's own stack
    std::vector<std::string> emulex;     // manufacturer words
    std::vector<std::string> qlogic;     // manufacturer words
};
// The words of a comma-separated list, empty words dropped.
std::vector<std::string> fcpSplitWords(const char* list);
// The driver family of one adapter snapshot; sets *emulexLpfc for an Emulex adapter on the
// "lpfc" driver whose first port is not on a private loop.
int fcpClassifyAdapter(const SLSAdapterInfo& info, const FcpWordLists& words, uint16_t* emulexLpfc);
