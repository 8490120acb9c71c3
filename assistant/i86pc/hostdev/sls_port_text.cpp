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

struct Named {
    unsigned int value;
    const char* text;
};

const Named kPortTypes[] = {
    {HBA_PORTTYPE_UNKNOWN, "Unknown"},           {HBA_PORTTYPE_OTHER, "Other"},
    {HBA_PORTTYPE_NOTPRESENT, "Not present"},    {HBA_PORTTYPE_NPORT, "Fabric"},
    {HBA_PORTTYPE_NLPORT, "Public Loop"},        {HBA_PORTTYPE_FLPORT, "Loop Port"},
    {HBA_PORTTYPE_FPORT, "Fabric Port"},         {SLS_PORTTYPE_EPORT, "Fabric expansion port"},
    {SLS_PORTTYPE_GPORT, "Generic Fabric Port"}, {HBA_PORTTYPE_LPORT, "Private Loop"},
    {HBA_PORTTYPE_PTP, "Point to Point"}};

const Named kPortStates[] = {{HBA_PORTSTATE_UNKNOWN, "Unknown"},
                             {HBA_PORTSTATE_ONLINE, "Operational"},
                             {HBA_PORTSTATE_OFFLINE, "User Offline"},
                             {HBA_PORTSTATE_BYPASSED, "Bypassed"},
                             {HBA_PORTSTATE_DIAGNOSTICS, "In diagnostics mode"},
                             {HBA_PORTSTATE_LINKDOWN, "Link Down"},
                             {HBA_PORTSTATE_ERROR, "Port Error"},
                             {HBA_PORTSTATE_LOOPBACK, "Loopback"}};

// The bits of a port speed in the order their texts are listed.
const Named kSpeeds[] = {
    {HBA_PORTSPEED_1GBIT, "1 GBit/sec"},   {HBA_PORTSPEED_2GBIT, "2 GBit/sec"},
    {SLS_PORTSPEED_4GBIT, "4 GBit/sec"},   {SLS_PORTSPEED_8GBIT, "8 GBit/sec"},
    {HBA_PORTSPEED_10GBIT, "10 GBit/sec"}, {SLS_PORTSPEED_16GBIT, "16 GBit/sec"}};

template <size_t N>
char* named(const Named (&table)[N], unsigned int value, const char* unknown) {
    for (const Named& n : table)
        if (n.value == value) return copyOf(n.text);
    return formatted(unknown, value);
}

}  // namespace

char* SLSPortTypeString(unsigned int portType) {
    return named(kPortTypes, portType, "Unknown Type (%#x)");
}

char* SLSPortStateString(unsigned int portState) {
    return named(kPortStates, portState, "Unknown State (%#x)");
}

char* SLSPortSpeedString(unsigned int portSpeed) {
    if (portSpeed == HBA_PORTSPEED_UNKNOWN) return copyOf("Unknown");
    // Tested before the bits: 5 is also 1 | 4.
    if (portSpeed == HBA_PORTSPEED_NOT_NEGOTIATED) return copyOf("Speed not established");
    // All six speeds with their separators are 72 characters.
    char text[80] = {};
    size_t used = 0;
    for (const auto& s : kSpeeds) {
        if ((portSpeed & s.value) == 0) continue;
        used += static_cast<size_t>(
            snprintf(text + used, sizeof text - used, "%s%s", used > 0 ? ", " : "", s.text));
    }
    if (used == 0) return formatted("Unknown Speed (%#x)", portSpeed);
    return strdup(text);
}
