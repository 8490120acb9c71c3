// Texts of a Fibre Channel port's type, state and speed, as the SNIA records number them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "assistant/i86pc/hostdev/sls_hba.h"

namespace {

char* copyOf(const char* text) {
    return strdup(text);
}

char* formatted(const char* format, unsigned int value) {
    char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    snprintf(text, sizeof text, format, value);
#pragma GCC diagnostic pop
    return strdup(text);
}

}  // namespace

char* SLSPortTypeString(unsigned int portType) {
    switch (portType) {
        case HBA_PORTTYPE_UNKNOWN: return copyOf("Unknown");
        case HBA_PORTTYPE_OTHER: return copyOf("Other");
        case HBA_PORTTYPE_NOTPRESENT: return copyOf("Not present");
        case HBA_PORTTYPE_NPORT: return copyOf("Fabric");
        case HBA_PORTTYPE_NLPORT: return copyOf("Public Loop");
        case HBA_PORTTYPE_FLPORT: return copyOf("Loop Port");
        case HBA_PORTTYPE_FPORT: return copyOf("Fabric Port");
        case SLS_PORTTYPE_EPORT: return copyOf("Fabric expansion port");
        case SLS_PORTTYPE_GPORT: return copyOf("Generic Fabric Port");
        case HBA_PORTTYPE_LPORT: return copyOf("Private Loop");
        case HBA_PORTTYPE_PTP: return copyOf("Point to Point");
        default: return formatted("Unknown Type (%#x)", portType);
    }
}

char* SLSPortStateString(unsigned int portState) {
    switch (portState) {
        case HBA_PORTSTATE_UNKNOWN: return copyOf("Unknown");
        case HBA_PORTSTATE_ONLINE: return copyOf("Operational");
        case HBA_PORTSTATE_OFFLINE: return copyOf("User Offline");
        case HBA_PORTSTATE_BYPASSED: return copyOf("Bypassed");
        case HBA_PORTSTATE_DIAGNOSTICS: return copyOf("In diagnostics mode");
        case HBA_PORTSTATE_LINKDOWN: return copyOf("Link Down");
        case HBA_PORTSTATE_ERROR: return copyOf("Port Error");
        case HBA_PORTSTATE_LOOPBACK: return copyOf("Loopback");
        default: return formatted("Unknown State (%#x)", portState);
    }
}

char* SLSPortSpeedString(unsigned int portSpeed) {
    if (portSpeed == HBA_PORTSPEED_UNKNOWN) return copyOf("Unknown");
    // Tested before the bits: 5 is also 1 | 4.
    if (portSpeed == HBA_PORTSPEED_NOT_NEGOTIATED) return copyOf("Speed not established");
    static const struct {
        unsigned int bit;
        const char* text;
    } kSpeeds[] = {{HBA_PORTSPEED_1GBIT, "1 GBit/sec"},   {HBA_PORTSPEED_2GBIT, "2 GBit/sec"},
                   {SLS_PORTSPEED_4GBIT, "4 GBit/sec"},   {SLS_PORTSPEED_8GBIT, "8 GBit/sec"},
                   {HBA_PORTSPEED_10GBIT, "10 GBit/sec"}, {SLS_PORTSPEED_16GBIT, "16 GBit/sec"}};
    // All six speeds with their separators are 72 characters.
    char text[80] = {};
    size_t used = 0;
    for (const auto& s : kSpeeds) {
        if ((portSpeed & s.bit) == 0) continue;
        used += static_cast<size_t>(
            snprintf(text + used, sizeof text - used, "%s%s", used > 0 ? ", " : "", s.text));
    }
    if (used == 0) return formatted("Unknown Speed (%#x)", portSpeed);
    return strdup(text);
}
