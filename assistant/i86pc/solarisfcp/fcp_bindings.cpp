// The Fibre Channel flavour's binding table: the persistent bindings of the storage systems'
// target ports to SCSI target ids, as the adapter driver's configuration file under
// /kernel/drv holds them. QLogic's driver writes one binding per line, Emulex's lpfc a list of
// "WWPN:lpfcNtM" words; the operating system's own stack keeps no bindings there.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "assistant/common/assist_util.h"
#include "assistant/i86pc/solarisfcp/fcp_state.h"

int fcpDriverType = FCP_DRIVER_QLOGIC;
uint16_t fcpEmulexLpfc = 0;
fcpBinding* fcpBindingTable = nullptr;
int fcpBindingCount = 0;

namespace {

// Longest driver file path and line read.
constexpr size_t kMaxPath = 1024;
constexpr int kMaxLine = 2048;

bool parseQlogic(const char* line, char (&wwpn)[17], int* hba, int* target) {
    if (strstr(line, "SCSI-target-id") == nullptr) return false;
    if (strstr(line, "fibre-channel-name") != nullptr)
        return sscanf(line, "hba%d-SCSI-target-id-%d-fibre-channel-name=\"%16s\"", hba, target,
                      wwpn) == 3;
    if (strstr(line, "fibre-channel-port-name") != nullptr)
        return sscanf(line, "hba%d-SCSI-target-id-%d-fibre-channel-port-name=\"%16s\"", hba, target,
                      wwpn) == 3;
    return false;
}

bool parseEmulex(const char* line, char (&wwpn)[17], int* hba, int* target) {
    const char* text;
    if (strstr(line, "fcp-bind-WWPN") != nullptr) {
        // The list starts after the equals sign and the opening quote.
        const char* equals = strchr(line, '=');
        if (equals == nullptr || equals[1] == '\0') return false;
        text = equals + 2;
    } else {
        // A continuation line of the list begins with a quote.
        if (line[0] == '\0') return false;
        text = line + 1;
    }
    return sscanf(text, "%16s:lpfc%dt%d", wwpn, hba, target) == 3;
}

}  // namespace

bool fcpParseBindingLine(const char* line, int driverType, char (&wwpn)[17], int* hba,
                         int* target) {
    wwpn[0] = '\0';
    if (driverType == FCP_DRIVER_QLOGIC) return parseQlogic(line, wwpn, hba, target);
    if (driverType == FCP_DRIVER_EMULEX) return parseEmulex(line, wwpn, hba, target);
    return false;
}

int fcpAddBinding(const char* wwpn, int hba, int target) {
    fcpBinding* grown = static_cast<fcpBinding*>(
        realloc(fcpBindingTable, static_cast<size_t>(fcpBindingCount + 1) * sizeof(fcpBinding)));
    if (grown == nullptr) return 2;
    fcpBindingTable = grown;
    fcpBinding& b = fcpBindingTable[fcpBindingCount++];
    memset(&b, 0, sizeof b);
    snprintf(b.wwpn, sizeof b.wwpn, "%.16s", wwpn);
    b.hba = hba;
    b.target = target;
    return 0;
}

void fcpFreeBindingTable(void) {
    free(fcpBindingTable);
    fcpBindingTable = nullptr;
    fcpBindingCount = 0;
}

int fcpReadBindingFiles(const char* directory, const char* driver, int driverType) {
    std::string name = driver;
    bool switched = false;
    for (;;) {
        char path[kMaxPath];
        int n = snprintf(path, sizeof path, "%s/%s.conf", directory, name.c_str());
        // A driver without a file (or with a name too long for one) has no bindings.
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) return 0;
        FILE* f = fopen(path, "re");
        if (f == nullptr) return 0;
        char line[kMaxLine];
        while (read_next_line(f, line, sizeof line) > 0) {
            if (driverType == FCP_DRIVER_LEADVILLE) continue;
            if (driverType != FCP_DRIVER_QLOGIC && driverType != FCP_DRIVER_EMULEX) {
                fclose(f);
                return 6;
            }
            char wwpn[17];
            int hba = 0, target = 0;
            if (!fcpParseBindingLine(line, driverType, wwpn, &hba, &target)) continue;
            if (fcpAddBinding(wwpn, hba, target) != 0) {
                fclose(f);
                return 2;
            }
        }
        fclose(f);
        // Bindings of the qlc driver may also stand in qla2300.conf; they follow those of
        // qlc.conf.
        if (name == "qlc" && !switched) {
            name = "qla2300";
            switched = true;
            continue;
        }
        return 0;
    }
}

int fcpBuildPersistentBindingTable(void) {
    SLSAdapterInfo info;
    if (SLSGetAdapterInfo(&info, 0) != SLS_OK) return 28;
    std::string driverName(info.attributes.DriverName,
                           strnlen(info.attributes.DriverName, sizeof info.attributes.DriverName));
    std::string device(info.ports[0].OSDeviceName,
                       strnlen(info.ports[0].OSDeviceName, sizeof info.ports[0].OSDeviceName));
    char driver[128] = {};
    int instance = 0;
    if (SLSGetDriverInstance(driverName.c_str(), device.c_str(), &instance, driver,
                             sizeof driver) != SLS_OK)
        return 28;
    if (fcpEmulexLpfc) {
        snprintf(driver, sizeof driver, "lpfc");
        fcpDriverType = FCP_DRIVER_EMULEX;
    }
    int rc = fcpReadBindingFiles(FCP_DRIVER_CONF_DIR, driver, fcpDriverType);
    if (rc != 0) fcpFreeBindingTable();
    return rc;
}
