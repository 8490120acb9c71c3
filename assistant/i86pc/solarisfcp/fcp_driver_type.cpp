// Which driver family runs an adapter: the operating system's own Fibre Channel stack, QLogic's
// or Emulex's. The families are told by words the product configuration lists, matched in the
// adapter's driver name and manufacturer.
#include <string.h>

#include "assistant/i86pc/solarisfcp/fcp_state.h"

namespace {

// An Emulex adapter on lpfc takes its bindings from lpfc.conf unless its first port is on a
// private loop.
constexpr HBA_UINT32 kPrivateLoop = HBA_PORTTYPE_LPORT;

bool containsAny(const std::string& text, const std::vector<std::string>& words) {
    for (const std::string& w : words)
        if (text.find(w) != std::string::npos) return true;
    return false;
}

}  // namespace

std::vector<std::string> fcpSplitWords(const char* list) {
    std::vector<std::string> words;
    if (list == nullptr) return words;
    std::string text = list;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        if (comma > start) words.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return words;
}

int fcpClassifyAdapter(const SLSAdapterInfo& info, const FcpWordLists& words,
                       uint16_t* emulexLpfc) {
    // The library's texts need not end within their fields.
    std::string driver(info.attributes.DriverName,
                       strnlen(info.attributes.DriverName, sizeof info.attributes.DriverName));
    std::string maker(info.attributes.Manufacturer,
                      strnlen(info.attributes.Manufacturer, sizeof info.attributes.Manufacturer));
    if (containsAny(driver, words.leadville)) return FCP_DRIVER_LEADVILLE;
    int type = FCP_DRIVER_UNKNOWN;
    if (containsAny(maker, words.qlogic)) type = FCP_DRIVER_QLOGIC;
    if (containsAny(maker, words.emulex)) {
        type = FCP_DRIVER_EMULEX;
        if (driver == "lpfc" && info.ports[0].PortType != kPrivateLoop) *emulexLpfc = 1;
    }
    return type;
}
