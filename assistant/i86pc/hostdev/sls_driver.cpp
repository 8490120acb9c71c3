// Which kernel driver and instance own an adapter. The answer comes from the device tree: the
// attachment point's link into /devices, the instance file /etc/path_to_inst and the loaded
// module list. The files are read here directly and the two programs asked (luxadm for a
// multipathed device, modinfo) run without a shell, so a link text or a line of the instance
// file can never be taken for a command.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "assistant/i86pc/hostdev/sls_hba.h"
#include "assistant/i86pc/hostdev/sls_run.h"

namespace {

constexpr const char* kPathToInst = "/etc/path_to_inst";
constexpr const char* kLuxadm = "/usr/sbin/luxadm";
constexpr const char* kModinfo = "/usr/sbin/modinfo";
// Sizes of the texts read: a link or device path, a line of the instance file.
constexpr size_t kPathBuffer = 1024;
constexpr size_t kInstLine = 512;

void copyBounded(char* to, size_t size, const char* from) {
    if (size == 0) return;
    snprintf(to, size, "%s", from);
}

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The controller path luxadm reports for a multipathed device: the second word of the first
// line that names a "Controller"; empty when there is none.
std::string multipathController(const char* devicePath) {
    const char* argv[] = {kLuxadm, "display", devicePath, nullptr};
    std::string output;
    slsRunProgram(argv, output);
    for (const std::string& line : lines(output)) {
        if (line.find("Controller") == std::string::npos) continue;
        std::vector<std::string> w = words(line);
        return w.size() >= 2 ? w[1] : std::string();
    }
    return std::string();
}

// The second and third words of every line of the instance file that holds `pattern`, with
// the quotes removed: "<instance> <driver>".
std::vector<std::string> instanceCandidates(const std::string& pattern) {
    std::vector<std::string> found;
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(kPathToInst, "re"), &fclose);
    FILE* f = file.get();
    if (f == nullptr) return found;
    std::string line;
    int c;
    bool more = true;
    while (more) {
        line.clear();
        while ((c = fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
        more = c != EOF;
        if (line.find(pattern) == std::string::npos) continue;
        std::vector<std::string> w = words(line);
        std::string pair = (w.size() > 1 ? w[1] : "") + " " + (w.size() > 2 ? w[2] : "");
        std::string unquoted;
        for (char ch : pair)
            if (ch != '"') unquoted.push_back(ch);
        found.push_back(unquoted);
    }
    return found;
}

bool listsLoadedModule(const std::string& modules, const char* driver) {
    for (const std::string& line : lines(modules))
        if (line.find(driver) != std::string::npos) return true;
    return false;
}

std::string fieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

int SLSFindDeviceDriver(const char* devicePath, char* driver, size_t size, int* instance) try {
    int result = 1;
    char text[kPathBuffer] = {};
    if (readlink(devicePath, text, sizeof text - 1) < 0) {
        struct stat st;
        if (stat(devicePath, &st) != 0) return result;
        copyBounded(text, sizeof text, devicePath);
    }
    std::string path = text;
    if (path.find("scsi_vhci") != std::string::npos) {
        std::string controller = multipathController(devicePath);
        if (!controller.empty()) path = controller.substr(0, kPathBuffer - 1);
    }
    size_t devices = path.find("/devices");
    if (devices == std::string::npos) return result;
    path = path.substr(devices + strlen("/devices"));
    if (path.compare(0, 2, "//") == 0) path.erase(0, 1);
    size_t cut = path.find("/fp");
    if (cut == std::string::npos) cut = path.find("/sd");
    if (cut != std::string::npos) path.erase(cut);
    // The closing quote makes only the entry of exactly this node match.
    std::string pattern = path + "\"";

    std::string modules;
    bool modulesRead = false;
    for (const std::string& candidate : instanceCandidates(pattern)) {
        int number = 0;
        char name[128] = {};
        if (sscanf(candidate.c_str(), "%d %127s", &number, name) != 2) continue;
        *instance = number;
        copyBounded(driver, size, name);
        if (!modulesRead) {
            const char* argv[] = {kModinfo, nullptr};
            slsRunProgram(argv, modules);
            modulesRead = true;
        }
        if (listsLoadedModule(modules, name)) {
            result = 0;
            break;
        }
    }
    return result;
} catch (const std::bad_alloc&) {
    return 1;
}

int SLSGetDriverInstance(const char* driverName, const char* osDeviceName, int* instance,
                         char* driver, size_t size) try {
    if (SLSFindDeviceDriver(osDeviceName, driver, size, instance) == 0) return SLS_OK;
    copyBounded(driver, size, driverName);
    std::string quotedDriver = std::string("\"") + driverName + "\"";
    std::string quotedPath =
        std::string("\"") + (strlen(osDeviceName) > 8 ? osDeviceName + 8 : "") + "\"";
    FILE* f = fopen(kPathToInst, "re");
    if (f == nullptr) return SLS_NOT_FOUND;
    char line[kInstLine];
    bool found = false;
    while (!found && fgets(line, sizeof line, f) != nullptr) {
        if (line[0] == '#' || strstr(line, quotedDriver.c_str()) == nullptr) continue;
        char path[kInstLine];
        char name[kInstLine];
        int number = 0;
        if (sscanf(line, "%511s %d %511s", path, &number, name) < 3) continue;
        if (quotedPath == path) {
            *instance = number;
            found = true;
        }
    }
    fclose(f);
    return found ? SLS_OK : SLS_NOT_FOUND;
} catch (const std::bad_alloc&) {
    return SLS_NO_MEMORY;
}

int SLSGetAdapterInstanceName(int index, char* buffer, size_t size) {
    SLSAdapterInfo info;
    int rc = SLSGetAdapterInfo(&info, index);
    if (rc != SLS_OK) return rc;
    char driver[128] = {};
    std::string driverName =
        fieldText(info.attributes.DriverName, sizeof info.attributes.DriverName);
    std::string device = fieldText(info.ports[0].OSDeviceName, sizeof info.ports[0].OSDeviceName);
    rc = SLSGetDriverInstance(driverName.c_str(), device.c_str(), &info.index, driver,
                              sizeof driver);
    snprintf(buffer, size, "%s%d", driver, info.index);
    return rc;
}

int SLSFormatAdapterInstanceName(const SLSAdapterInfo* info, char* buffer, size_t size) {
    int instance = 42;
    char driver[128] = {};
    std::string driverName =
        fieldText(info->attributes.DriverName, sizeof info->attributes.DriverName);
    std::string device = fieldText(info->ports[0].OSDeviceName, sizeof info->ports[0].OSDeviceName);
    SLSGetDriverInstance(driverName.c_str(), device.c_str(), &instance, driver, sizeof driver);
    snprintf(buffer, size, "%s%d", driver, instance);
    return 0;
}
