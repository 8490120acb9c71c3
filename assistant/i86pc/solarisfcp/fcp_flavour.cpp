// The native Fibre Channel flavour "solarisfcp" of the HBA assistant kind. It has no Perl
// object: these functions, with the names and argument forms of the kind's bridge functions,
// answer from the adapters as the SNIA HBA library reports them now (port count, initiator
// port names, device names) and from the binding table read at start-up (the storage systems'
// target ports and the target ids bound to them).
//
// No lock is taken, the interpreter lock included: the state is written only during start-up.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <new>
#include <string>

#include "assistant/i86pc/hba_solarisfcp_bridge.h"
#include "assistant/i86pc/solarisfcp/fcp_state.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"

namespace {

// Answers the HBA assistant's questions for Fibre Channel hosts. Start-up loads the adapter
// library, settles the driver family from the configured word lists and reads the persistent
// bindings; later calls rely on that shared family and table, so init must succeed first. Adapter
// facts are fetched afresh on each call through SLSGetAdapterInfo. Ports are numbered across all
// adapters in order, and negative numbers stand for the bound target ports. Texts handed out are
// strdup copies for crbl_hba_solarisfcp_releaseString, arrays go back through
// crbl_hba_solarisfcp_releaseStringArray.
constexpr const char* kNotSupported = "This functionality is not supported.";
constexpr const char* kNoDriver = "No HBA driver loaded\n";
constexpr const char* kSnapshotFailed = "Error: HBA_LoadLibrary";
// The target id reported for an unbound port: 255 when the family is QLogic, 65535 for the others.
// Both come with return code 0, so *isMapped has to be read along with the id.
constexpr unsigned short kAnyTarget = 65535;
constexpr unsigned short kQlogicNoTarget = 255;

// A new copy of text into *out: 0, or 2 when no memory is left.
int handOut(char** out, const char* text) {
    *out = strdup(text);
    // The copy is the caller's to free; text must not be null.
    return *out != nullptr ? 0 : CRBL_ERROR_NO_MEMORY;
}

// Returns status so that callers can set the text and leave in one statement. When the copy cannot
// be allocated the text is null but the status still stands.
int fail(char** error_string, const char* text, int status) {
    *error_string = strdup(text);
    return status;
}

// The ports a snapshot holds records for.
int readablePorts(const SLSAdapterInfo& info) {
    // The comparison is made unsigned, before the cast, so a huge reported count is capped at
    // SLS_MAX_PORTS instead of turning negative. Loops over info.ports need this limit, while port
    // numbering uses the uncapped count.
    HBA_UINT32 n = info.attributes.NumberOfPorts;
    return n < static_cast<HBA_UINT32>(SLS_MAX_PORTS) ? static_cast<int>(n) : SLS_MAX_PORTS;
}

// The ports of every adapter added up; 13 when a snapshot cannot be read.
int totalPorts(long long* total) {
    *total = 0;
    int count = SLSGetNumberOfAdapters();
    for (int a = 0; a < count; ++a) {
        SLSAdapterInfo info;
        // One unreadable adapter spoils the sum, because its port count is unknown; *total then
        // holds only the ports before it.
        if (SLSGetAdapterInfo(&info, a) != SLS_OK) return CRBL_ERROR_INITIALIZATION_ERROR;
        *total += info.attributes.NumberOfPorts;
    }
    return 0;
}

std::string wwnText(const HBA_WWN& wwn) {
    char text[CRBL_WWN_BUFLEN];
    format_wwn(wwn.wwn, text);
    return text;
}

// Stops at the field's size when there is no terminator, as the library's texts may fill their
// fields completely.
std::string fieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

}  // namespace

// The order matters: the library must be loaded before adapters are counted, the word lists filled
// before adapters are classified, and the family known before the binding files are read, since it
// selects how their lines are parsed.
int crbl_hba_solarisfcp_init(char** error_string) try {
    *error_string = nullptr;
    // The table is appended to when read, so a second init without this would hold each binding
    // twice.
    fcpFreeBindingTable();
    if (SLSLoadAdapterLibrary() != SLS_OK)
        return fail(error_string, "Error: SLSLoadAdapterLibrary.\n", CRBL_ERROR_NOT_FOUND);
    int count = SLSGetNumberOfAdapters();
    if (count == 0)
        return fail(error_string, "FCP Host Bus Adapter(s) not found", CRBL_ERROR_NOT_FOUND);

    FcpWordLists words;
    words.leadville = fcpSplitWords(config_get_string("hba-leadville-driver-list"));
    words.emulex = fcpSplitWords(config_get_string("emulex-manufacturer-list"));
    words.qlogic = fcpSplitWords(config_get_string("qlogic-manufacturer-list"));

    std::string maker, driver;
    for (int a = 0; a < count; ++a) {
        SLSAdapterInfo info;
        // An unreadable adapter is passed over and leaves the family found so far in place.
        if (SLSGetAdapterInfo(&info, a) != SLS_OK) continue;
        // The family that counts is the last readable adapter's.
        fcpDriverType = fcpClassifyAdapter(info, words, &fcpEmulexLpfc);
        maker = fieldText(info.attributes.Manufacturer, sizeof info.attributes.Manufacturer);
        driver = fieldText(info.attributes.DriverName, sizeof info.attributes.DriverName);
    }
    // The message quotes the maker and driver of the same adapter that decided the family, to show
    // which words the configured lists lack.
    if (fcpDriverType == FCP_DRIVER_UNKNOWN) {
        std::string text = "HBA Manufacturer: " + maker + "\nHBA DriverName : " + driver +
                           "\nQlogic or Emulex drivers not found\n";
        *error_string = strdup(text.c_str());
        return *error_string != nullptr ? CRBL_ERROR_NOT_FOUND : CRBL_ERROR_NO_MEMORY;
    }
    // Uses the fcpDriverType and fcpEmulexLpfc set in the loop above, but takes the driver's name
    // from adapter 0. On failure the table is left empty.
    if (fcpBuildPersistentBindingTable() != 0)
        return fail(error_string, "Building persistent binding table failed\n",
                    CRBL_ERROR_NOT_FOUND);
    return 0;
} catch (const std::bad_alloc&) {
    // Building strings and word lists may throw; the exception ends here because callers expect a
    // return code. No error text is set in this case.
    return CRBL_ERROR_NO_MEMORY;
}

// Drops only the bindings; the driver family stays set until the next init classifies the adapters
// again.
int crbl_hba_solarisfcp_deinit(char** error_string) {
    *error_string = nullptr;
    fcpFreeBindingTable();
    return 0;
}

int crbl_hba_solarisfcp_checkConfig(char** error_string) {
    *error_string = nullptr;
    return 0;
}

int crbl_hba_solarisfcp_getLibraryVersion(char** majorminor, char** buildstring) {
    *majorminor = nullptr;
    *buildstring = nullptr;
    // When the second copy fails, the first is already in *majorminor and remains the caller's to
    // release.
    if (handOut(majorminor, "1.0") != 0 || handOut(buildstring, "") != 0)
        return CRBL_ERROR_NO_MEMORY;
    return 0;
}

int crbl_hba_solarisfcp_getVersion(char** majorminor, char** buildstring, char** printablestring,
                                   char** error_string) {
    *majorminor = *buildstring = *printablestring = *error_string = nullptr;
    if (handOut(majorminor, "0") != 0 || handOut(buildstring, "0") != 0 ||
        handOut(printablestring, "") != 0)
        return CRBL_ERROR_NO_MEMORY;
    return 0;
}

int crbl_hba_solarisfcp_getType(char** type) {
    *type = nullptr;
    return handOut(type, "fcp");
}

int crbl_hba_solarisfcp_isVersionOkay(crbl_bool_t* okp, char** error_string) {
    *error_string = nullptr;
    *okp = 1;
    return 0;
}

// The capability asked for is ignored and the answer is yes for each of them.
int crbl_hba_solarisfcp_hasCapability(HBAAssistantCapability /*cap*/, crbl_bool_t* hasCap,
                                      char** error_string) {
    *error_string = nullptr;
    *hasCap = 1;
    return 0;
}

int crbl_hba_solarisfcp_areDroppedSessionsPresent(crbl_bool_t* HBAHasDroppedSessions,
                                                  char** error_string) {
    *error_string = nullptr;
    *HBAHasDroppedSessions = 0;
    return 0;
}

int crbl_hba_solarisfcp_getHostidListForNodeNames(const string_array* /*NodeNameList*/,
                                                  string_array** HostidList, char** error_string) {
    *error_string = nullptr;
    // Nothing is appended to the new array, and the node names given are not looked at.
    return string_array_new(HostidList);
}

// Changes no binding: the requested target id is echoed back as the mapped one, and no reboot is
// asked for.
int crbl_hba_solarisfcp_mapFiler(int /*hbaPortNum*/, const char* /*filerEptId*/,
                                 unsigned short targetIdRequested, crbl_bool_t* isRebootRequired,
                                 unsigned short* targetIdMapped, char** error_string) {
    *error_string = nullptr;
    *isRebootRequired = 0;
    *targetIdMapped = targetIdRequested;
    return 0;
}

int crbl_hba_solarisfcp_checkControllers(const string_array* /*controllers*/, char** error_string) {
    return fail(error_string, kNotSupported, CRBL_ERROR_NOT_SUPPORTED);
}

// The outputs are cleared first, so an error leaves a count of 0. The count covers ports, not
// adapters: two adapters with two ports each give 4.
int crbl_hba_solarisfcp_getHbaType(crbl_hba_type* hbaType, unsigned short* hbaCount,
                                   char** error_string) {
    *hbaType = static_cast<crbl_hba_type>(0);
    *hbaCount = 0;
    *error_string = nullptr;
    if (SLSGetNumberOfAdapters() == 0)
        return fail(error_string, kNoDriver, CRBL_ERROR_DEVICE_NOT_FOUND);
    long long total = 0;
    if (totalPorts(&total) != 0)
        return fail(error_string, kSnapshotFailed, CRBL_ERROR_INITIALIZATION_ERROR);
    *hbaType = CRBL_HBA_FCP;
    *hbaCount = static_cast<unsigned short>(total);
    return 0;
}

// Numbers from 0 up name initiator ports across all adapters, numbers from -1 down name rows of
// the binding table. With two bindings, -2 gives the second row and -3 is refused.
int crbl_hba_solarisfcp_getEndpointId(int hbaPortNum, char** hostEptId, char** error_string) {
    *hostEptId = nullptr;
    *error_string = nullptr;
    if (hbaPortNum < 0) {
        // The storage systems' target ports, counted from -1 in table order.
        long long k = -static_cast<long long>(hbaPortNum);
        // The negation is done in long long, since the smallest int has no positive counterpart.
        // The bound here keeps k - 1 within the table.
        if (k <= fcpBindingCount) {
            char wwpn[24];
            snprintf(wwpn, sizeof wwpn, "%.23s", fcpBindingTable[k - 1].wwpn);
            return handOut(hostEptId, wwpn);
        }
        // This family keeps no bindings in the table, so it gets the bare code with no text.
        if (fcpDriverType == FCP_DRIVER_LEADVILLE) return CRBL_ERROR_INVALID_CMD;
        return fail(error_string, "no remote WWPN number", CRBL_ERROR_INVALID_CMD);
    }
    int count = SLSGetNumberOfAdapters();
    if (count == 0) return CRBL_ERROR_INVALID_CMD;
    long long first = 0;
    for (int a = 0; a < count; ++a) {
        SLSAdapterInfo info;
        // An unreadable adapter cannot be skipped: its port count is unknown, and later ports
        // would be given the wrong numbers.
        if (SLSGetAdapterInfo(&info, a) != SLS_OK)
            return fail(error_string, kSnapshotFailed, CRBL_ERROR_INITIALIZATION_ERROR);
        long long ports = info.attributes.NumberOfPorts;
        // On entry hbaPortNum is at least first, so p below is never negative. With two ports per
        // adapter, port 3 passes adapter 0 (3 < 2 fails), first becomes 2, and adapter 1 gives p =
        // 1.
        if (hbaPortNum < first + ports) {
            long long p = hbaPortNum - first;
            // A port beyond the snapshot's records is numbered but cannot be read.
            if (p >= SLS_MAX_PORTS) return CRBL_ERROR_DEVICE_NOT_FOUND;
            return handOut(hostEptId, wwnText(info.ports[p].PortWWN).c_str());
        }
        first += ports;
    }
    return CRBL_ERROR_DEVICE_NOT_FOUND;
}

// Fills two parallel arrays: entry i of one is a port number as text, entry i of the other that
// port's name. The numbers are those crbl_hba_solarisfcp_getEndpointId accepts.
int crbl_hba_solarisfcp_getControllers(string_array** controllers, string_array** wwpns,
                                       char** error_string) {
    *controllers = *wwpns = nullptr;
    *error_string = nullptr;
    string_array* numbers = nullptr;
    string_array* names = nullptr;
    if (string_array_new(&numbers) != 0 || string_array_new(&names) != 0) {
        // Only numbers can have been allocated here, as names is created last.
        string_array_free(numbers);
        return CRBL_ERROR_NO_MEMORY;
    }
    int rc = 0;
    int count = SLSGetNumberOfAdapters();
    long long first = 0;
    for (int a = 0; a < count && rc == 0; ++a) {
        SLSAdapterInfo info;
        if (SLSGetAdapterInfo(&info, a) != SLS_OK) {
            rc = fail(error_string, "Error: Unable to get HBA Info", CRBL_ERROR_HBA_ERROR);
            break;
        }
        // Ports beyond the snapshot's records are left out of the arrays.
        for (int p = 0; p < readablePorts(info) && rc == 0; ++p) {
            char number[24];
            snprintf(number, sizeof number, "%lld", first + p);
            if (string_array_append(numbers, number) != 0 ||
                string_array_append(names, wwnText(info.ports[p].PortWWN).c_str()) != 0)
                rc = CRBL_ERROR_NO_MEMORY;
        }
        // Advances by the reported count, not the readable one, so ports left out still use up
        // their numbers and the next adapter's numbers agree with the other functions.
        first += info.attributes.NumberOfPorts;
    }
    // A failure between the two appends leaves arrays of unequal length, so both are thrown away
    // and the caller keeps null pointers.
    if (rc != 0) {
        string_array_free(numbers);
        string_array_free(names);
        return rc;
    }
    *controllers = numbers;
    *wwpns = names;
    return 0;
}

int crbl_hba_solarisfcp_checkFilerMapped(int hbaPortNum, const char* filerEptId,
                                         crbl_bool_t* isMapped, crbl_bool_t* isRebootRequired,
                                         unsigned short* targetId, char** error_string) {
    *isMapped = 0;
    *isRebootRequired = 0;
    *targetId = 0;
    *error_string = nullptr;
    // The first row whose name matches, ignoring case, is taken; a null name is compared as empty
    // text.
    const fcpBinding* bound = nullptr;
    for (int i = 0; i < fcpBindingCount && bound == nullptr; ++i)
        if (strcasecmp(fcpBindingTable[i].wwpn, filerEptId != nullptr ? filerEptId : "") == 0)
            bound = &fcpBindingTable[i];
    // An unbound port is a valid answer, not an error. The operating system's own stack needs no
    // persistent binding, so it counts as mapped; the other families do not. The adapters are not
    // consulted on this path.
    if (bound == nullptr) {
        *isMapped = fcpDriverType == FCP_DRIVER_LEADVILLE ? 1 : 0;
        *targetId = fcpDriverType == FCP_DRIVER_QLOGIC ? kQlogicNoTarget : kAnyTarget;
        return 0;
    }
    if (SLSGetNumberOfAdapters() == 0)
        return fail(error_string, kNoDriver, CRBL_ERROR_DEVICE_NOT_FOUND);
    long long total = 0;
    if (totalPorts(&total) != 0)
        return fail(error_string, kSnapshotFailed, CRBL_ERROR_INITIALIZATION_ERROR);
    // Any port number below the count passes, CRBL_ALL_HBA_PORTS (-1) included; the binding's
    // own adapter number is not compared.
    if (hbaPortNum >= total)
        return fail(error_string, "HBA adapter not found.\n", CRBL_ERROR_DEVICE_NOT_FOUND);
    *isMapped = 1;
    *targetId = static_cast<unsigned short>(bound->target & 0xFFFF);
    return 0;
}

int crbl_hba_solarisfcp_getOsDevNames(char** osDevNames, char** error_string) try {
    *osDevNames = nullptr;
    *error_string = nullptr;
    // Refused before the adapters are queried, whatever devices they may have.
    if (fcpDriverType == FCP_DRIVER_EMULEX)
        return fail(error_string, kNotSupported, CRBL_ERROR_NOT_SUPPORTED);
    int count = SLSGetNumberOfAdapters();
    if (count == 0) return fail(error_string, kNoDriver, CRBL_ERROR_DEVICE_NOT_FOUND);
    std::string names;
    int last = 0;
    for (int a = 0; a < count; ++a) {
        SLSAdapterInfo info;
        // Unreadable adapters are skipped, but last keeps the result of the final one, and that
        // alone decides at the end whether the call fails.
        last = SLSGetAdapterInfo(&info, a);
        if (last != SLS_OK) continue;
        for (int p = 0; p < readablePorts(info); ++p) {
            std::string device =
                fieldText(info.ports[p].OSDeviceName, sizeof info.ports[p].OSDeviceName);
            // Only attachment points name a controller; any other device name adds nothing.
            char point[sizeof info.ports[p].OSDeviceName];
            // "/dev/cfg/c2" yields "c2". The width of 255 must stay below the size of point, to
            // leave room for the terminator.
            if (sscanf(device.c_str(), "/dev/cfg/%255s", point) == 1)
                names += point + std::string(" ");
        }
    }
    if (last != SLS_OK) return fail(error_string, "", last);
    // Each name is followed by a space, the last one too, as in "c2 c3 "; with no attachment point
    // the text is empty and the call still succeeds.
    return handOut(osDevNames, names.c_str()) == 0 ? 0
                                                   : fail(error_string, "", CRBL_ERROR_NO_MEMORY);
} catch (const std::bad_alloc&) {
    *error_string = strdup("");
    return CRBL_ERROR_NO_MEMORY;
}

// Matches the strdup behind every text handed out here, error texts included; null is accepted.
int crbl_hba_solarisfcp_releaseString(char* string) {
    free(string);
    return 0;
}

int crbl_hba_solarisfcp_releaseStringArray(string_array* oldArray) {
    string_array_free(oldArray);
    return 0;
}
