// Operation: which host assistants a command uses. The single OS assistant, the HBA
// assistants and the transport they offer, the host's initiator ports, the multipath
// assistant that goes with the volume manager, and whether the host is a supported virtual
// guest, whose HBA questions go to the guest virtualization client instead (the methods that
// ask the client are in OperationGuest.cpp).
//
// The registries and m_VIntf/m_isVirtual are written during start-up only; each assistant
// call takes the interpreter lock itself.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/HbaAssistant.h"
#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "assistant/i86pc/assistant_reports.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/command_info.h"

// Fixes the layer and module for each trace call here; the format string and its arguments go in
// the variadic part.
#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// These codes combine layer and module with the error, while other paths return the bare error.
// getHostPortLists, for example, returns plain CRBL_ERROR_NOT_FOUND when no assistant is
// registered, but kNoHbas when assistants exist and none yields a port.
constexpr int kUnknownHbaType =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_SUPPORTED);
constexpr int kNoHbas = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kNoAssistant = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kUnknownTransport =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_CONFIG_FILE_ERROR);

const char* const kCheckStackText =
    "Please verify that the appropriate transport protocol, volume manager, file system and "
    "multipathing type are installed and configured in the system. If NFS is being used, this "
    "warning message can be ignored. ";

// A supported guest answers the HBA questions through its virtualization client.
bool inSupportedGuest() {
    // Both conditions are needed: a virtual host without a client object is treated like a
    // physical one by the checks that call this.
    return Operation::m_isVirtual && Operation::m_VIntf != nullptr;
}

// Anything other than FCP comes out as "iscsi", so callers must rule out down and unknown types
// first, as getTransportType does. The two words are also the values getHostPortList accepts for
// default-transport.
const char* hbaTypeText(crbl_hba_type type) {
    return type == CRBL_HBA_FCP ? "fcp" : "iscsi";
}

std::string lowered(std::string text) {
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A world-wide port name as the storage systems list it: lower case, ":" between the pairs.
std::string fcpPortName(const std::string& endpointId) {
    // An id that already has a colon is only lowered. Otherwise the digits are cut in pairs:
    // "10000000C9A1B2C3" becomes "10:00:00:00:c9:a1:b2:c3". With an odd number of digits the last
    // group has one digit.
    std::string id = lowered(endpointId);
    if (id.find(':') != std::string::npos) return id;
    std::string name = id.substr(0, 2);
    for (size_t at = 2; at < id.size(); at += 2) name += ":" + id.substr(at, 2);
    return name;
}

// True when at least one of the listed element lists has an entry. A null record counts as having
// none, and each index is checked against CMD_ELEMENT_MAXTYPE before the array is read.
bool hasElements(const command_info* record, std::initializer_list<int> lists) {
    if (record == nullptr) return false;
    for (int list : lists)
        if (list >= 0 && list < CMD_ELEMENT_MAXTYPE && record->cmd_elements[list].count > 0)
            return true;
    return false;
}

// Both ends of a range are included, so {7, 7} matches exactly the type 7.
bool inRanges(int type, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& [low, high] : ranges)
        if (type >= low && type <= high) return true;
    return false;
}

// The assistant kinds' reports of their start-up and shut-down become error reports of the
// operation that started or stopped the kind.
void addAssistantReport(Operation* op, const AssistantReport& report) {
    op->addErrorReport(new ErrorReport(report.className, report.className, report.code,
                                       report.severity, report.messageNumber, report.text));
}

// The initializer is what matters here: it registers addAssistantReport as the sink during static
// initialization, without any other code having to call it.
const bool g_assistantReportsSet = set_assistant_report_sink(addAssistantReport);

}  // namespace

// supported is written only when the environment's name is exactly "VMware", so the caller must
// set it to false beforehand. An error from the OS assistant, whatever its code, reaches the
// caller as CRBL_ERROR_NOT_FOUND.
int Operation::isVirtualEnvi(bool& isVirtual, bool& supported) {
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    std::string name, osName, osVersion, osArch, errorText;
    int rc = osAssistants.empty() ? CRBL_ERROR_NOT_FOUND
                                  : osAssistants.front()->getVirtualEnvironment(
                                        isVirtual, name, osName, osVersion, osArch, errorText);
    if (rc != 0) {
        OP_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Running in non-supported OS\n", "isVirtualEnvi");
        return CRBL_ERROR_NOT_FOUND;
    }
    if (isVirtual) {
        OP_TRACE(CRBL_VERBOSE_LEVEL, "%s virtual OS = %s\n", "isVirtualEnvi", name.c_str());
        if (name == "VMware") {
            virtualOsName = name;
            supported = true;
        }
    }
    return 0;
}

// Two kinds of failure come back as a nonzero result, and dropped tells them apart: true means
// lost sessions were found, false with an error means a question to the assistant failed. An
// assistant that handles dropped sessions itself is not asked about them and gives 0.
int Operation::checkDroppedSessions(HbaAssistant* hba, bool& dropped) {
    dropped = false;
    bool handles = false;
    std::string errorText;
    int rc = hba->hasCapability(eTransportCanHandleDroppedSessions, handles, errorText);
    if (rc != 0) return rc;
    if (handles) return 0;
    rc = hba->areDroppedSessionsPresent(dropped, errorText);
    if (rc != 0) return rc;
    return dropped ? CRBL_ERROR_HBA_ERROR : 0;
}

// Settles on one transport word for the host by asking each assistant in turn. The first usable
// one sets the word, later ones must agree with it, and a disagreement hands the choice to the
// configuration. A nonzero result can come with transport already filled from an earlier
// assistant, so callers should test the result first.
int Operation::getTransportType(std::string& transport) {
    transport.clear();
    std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    if (hbas.empty()) {
        reportError("???", "Operation", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1877,
                    "HBA assistant not found. Commands involving LUNs should fail.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    const char* command = getCommandTypeName(cmdType);
    int status = 0;
    std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    CRBL_ASSERT(osAssistants.size() == 1);
    bool multiple = false;
    std::string errorText;
    // The conditional covers an empty list should the assertion let execution continue. Any error
    // here skips the whole assistant loop, which leaves transport empty for the check at the end.
    status = osAssistants.empty()
                 ? CRBL_ERROR_NOT_FOUND
                 : osAssistants.front()->hasCapability(eOsCanHandleMultipleTransportsSimultaneously,
                                                       multiple, errorText);
    if (status == 0) {
        // This counts registered assistants, before any is asked whether it is down or has ports.
        // Two of them are therefore refused even if just one has an adapter, unless the OS
        // assistant allows several transports or the host is a supported guest.
        if (!multiple && !inSupportedGuest() && hbas.size() >= 2) {
            std::string names;
            for (HbaAssistant* hba : hbas) names += hba->getName() + " ";
            reportError(command, "Operation", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 2143,
                        "Coexistence of %s drivers is not supported.\nPlease ensure only one of "
                        "the drivers is loaded in the host and retry.",
                        names.c_str());
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        for (HbaAssistant* hba : hbas) {
            const std::string& flavour = hba->getName();
            crbl_hba_type type = CRBL_HBA_DOWN;
            unsigned short ports = 0;
            status = getHbaType(hba, type, ports, errorText);
            if (status != 0) {
                reportError(flavour, "HbaAssistant", status, CRBL_ADMINERROR_LEVEL, 1389,
                            "Cannot get HBA type for HBA assistant %s", flavour.c_str());
                // Leaving the loop keeps the error in status. If an earlier assistant gave a
                // transport, that error is returned; if none did, the final check decides what the
                // caller sees.
                break;
            }
            if (type == CRBL_HBA_DOWN) continue;
            if (type != CRBL_HBA_FCP && type != CRBL_HBA_ISCSI) {
                // The transport an earlier flavour gave stands (the product's flavours answer
                // only 0 to 2).
                reportError(flavour, "HbaAssistant", 0, CRBL_ADMINERROR_LEVEL, 1390,
                            "Unknown HBA type returned by HBA assistant %s: %d", flavour.c_str(),
                            static_cast<int>(type));
                status = 0;
                // With no earlier transport, this exit ends in the "No HBAs" report below; with
                // "fcp" already found, the method returns 0 and keeps "fcp".
                break;
            }
            // An assistant without an adapter (the iSCSI adapter tool installed with no card
            // answers iSCSI with no port) offers no transport: counted, it would name the
            // host's igroups and their type after ports the host does not have.
            if (ports == 0 && !inSupportedGuest()) continue;
            bool dropped = false;
            int rc = checkDroppedSessions(hba, dropped);
            // dropped is tested along with rc so that the message about lost sessions appears just
            // when they were found; a failed query falls through to the next line and returns its
            // own code.
            if (rc != 0 && dropped) {
                reportError("Operation", "???", CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL,
                            2180,
                            "%s transport protocol has dropped sessions in the host. Please "
                            "ensure the connection and the service in the storage system\n",
                            hbaTypeText(type));
                return CRBL_ERROR_NOT_SUPPORTED;
            }
            if (rc != 0) return rc;
            if (transport.empty()) {
                transport = hbaTypeText(type);
            } else if (transport != hbaTypeText(type)) {
                // The host offers both transports, for instance "fcp" from the first assistant and
                // "iscsi" from the second, so the configured default decides. The loop stops here,
                // and assistants after this one are not asked about type or dropped sessions.
                transport = config_get_string_lwr("default-transport");
                status = 0;
                break;
            }
        }
    }
    // An empty transport turns into CRBL_ERROR_NOT_FOUND whatever status held, including success
    // when all assistants were down or without ports. Only CRBL_ERROR_NOT_SUPPORTED passes through
    // unchanged and without this report.
    if (transport.empty() && status != CRBL_ERROR_NOT_SUPPORTED) {
        reportError(command, "HbaAssistant", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2196,
                    "No HBAs on this host.");
        return CRBL_ERROR_NOT_FOUND;
    }
    return status;
}

// Collects the initiator names of all assistants into two lists, which must be empty on entry. A
// failure to get an assistant's type or controllers ends the method at once, and the names
// gathered from earlier assistants stay in the lists. A failure on a single controller costs just
// that controller.
int Operation::getHostPortLists(StringList& iscsiPorts, StringList& fcpPorts) {
    CRBL_ASSERT(iscsiPorts.empty() && fcpPorts.empty());
    std::list<HbaAssistant*> hbas = HbaAssistant::getAssistants();
    if (hbas.empty()) {
        reportError("???", "Operation", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1878,
                    "HBA assistant not found. Commands involving LUNs should fail.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    // Remembers the assistant asked last, even one that is down, because the report after the loop
    // needs a name when no port was found.
    std::string lastFlavour;
    for (HbaAssistant* hba : hbas) {
        const std::string& flavour = hba->getName();
        lastFlavour = flavour;
        crbl_hba_type type = CRBL_HBA_DOWN;
        unsigned short ports = 0;
        std::string errorText;
        int rc = getHbaType(hba, type, ports, errorText);
        if (rc != 0) {
            reportError(flavour, "HbaAssistant", rc, CRBL_ADMINERROR_LEVEL, 1392,
                        "Cannot get HBA type for HBA assistant %s", flavour.c_str());
            return rc;
        }
        if (type == CRBL_HBA_DOWN) continue;
        if (type != CRBL_HBA_FCP && type != CRBL_HBA_ISCSI) {
            reportError(flavour, "HbaAssistant", kUnknownHbaType, CRBL_ADMINERROR_LEVEL, 1393,
                        "Unknown HBA type returned by HBA assistant %s: %d", flavour.c_str(),
                        static_cast<int>(type));
            return kUnknownHbaType;
        }
        std::list<int> controllers;
        StringList portNames;
        rc = getControllers(hba, ports, controllers, portNames, errorText);
        if (rc != 0) {
            reportError(flavour, "HbaAssistant", rc, CRBL_WARNING_LEVEL, 2002,
                        "Error from HBA assistant %s: %d: %s\n", flavour.c_str(), rc,
                        errorText.c_str());
            return rc;
        }
        int found = 0;
        for (int controller : controllers) {
            std::string endpointId;
            errorText.clear();
            rc = getEndpointId(hba, controller, endpointId, errorText);
            // A controller without a device is passed over silently, while other errors are
            // reported as warnings. Neither ends the loop, and rc is not looked at again
            // afterwards, so the result depends on what was collected.
            if (rc == CRBL_ERROR_DEVICE_NOT_FOUND) continue;
            if (rc != 0) {
                reportError(flavour, "HbaAssistant", rc, CRBL_WARNING_LEVEL, 1643,
                            "Error from HBA assistant %s: %d: %s\n", flavour.c_str(), rc,
                            errorText.c_str());
                continue;
            }
            // iSCSI names are just lowered, whereas port names also get their colons, so that one
            // port always has one spelling and duplicates can be recognized below.
            if (type == CRBL_HBA_ISCSI)
                iscsiPorts.push_back(lowered(endpointId));
            else
                fcpPorts.push_back(fcpPortName(endpointId));
            ++found;
        }
        // A mismatch is a warning and nothing more. If the assistant reports 2 ports and one
        // controller answers CRBL_ERROR_DEVICE_NOT_FOUND, found is 1, the warning is issued and
        // that one port is still used. In a supported guest the counts are not compared.
        if (found != static_cast<int>(ports) && !inSupportedGuest())
            reportError(flavour, "HbaAssistant", 0, CRBL_WARNING_LEVEL, 1394,
                        "Endpoints from HBA assistant %s: assistant reports %d, but Kelvane "
                        "found %d",
                        flavour.c_str(), static_cast<int>(ports), found);
    }
    // The sort has to come first because list::unique removes just adjacent duplicates. The iSCSI
    // list is left in the order the assistants gave, repeats included.
    fcpPorts.sort();
    fcpPorts.unique();
    if (iscsiPorts.empty() && fcpPorts.empty()) {
        reportError(lastFlavour, "HbaAssistant", kNoHbas, CRBL_ADMINERROR_LEVEL, 1395,
                    "No HBAs on this host!");
        return kNoHbas;
    }
    return 0;
}

// Returns the ports of a single transport. Configuration is consulted only if both lists have
// entries, so an unusable default-transport goes unnoticed on a host with one transport. On
// failure ports stays empty.
int Operation::getHostPortList(StringList& ports) {
    CRBL_ASSERT(ports.empty());
    StringList iscsiPorts, fcpPorts;
    int rc = getHostPortLists(iscsiPorts, fcpPorts);
    if (rc != 0) return rc;
    if (fcpPorts.empty()) {
        ports.splice(ports.end(), iscsiPorts);
        return 0;
    }
    if (iscsiPorts.empty()) {
        ports.splice(ports.end(), fcpPorts);
        return 0;
    }
    std::string transport = config_get_string_lwr("default-transport");
    if (transport == "iscsi") {
        ports.splice(ports.end(), iscsiPorts);
        return 0;
    }
    if (transport == "fcp") {
        ports.splice(ports.end(), fcpPorts);
        return 0;
    }
    reportError(getCommandTypeName(cmdType), "Operation", kUnknownTransport, CRBL_ADMINERROR_LEVEL,
                1396, "Unknown transport type in kelvane.conf: %s",
                config_get_string("default-transport"));
    return kUnknownTransport;
}

// The lists are spliced before the result is returned, so ports gathered ahead of a failure still
// reach the caller along with the error. iSCSI names come first, and anything already in ports is
// kept.
int Operation::getAllHostPorts(StringList& ports) {
    StringList iscsiPorts, fcpPorts;
    int rc = getHostPortLists(iscsiPorts, fcpPorts);
    ports.splice(ports.end(), iscsiPorts);
    ports.splice(ports.end(), fcpPorts);
    return rc;
}

// The result is 0 even if the list gains nothing; a caller that needs a type must look at mpTypes.
int Operation::getAllMpTypes(const std::string& vmType, StringList& mpTypes) {
    StorageInterface::Instance().GetAllMPTypes(vmType, mpTypes);
    return 0;
}

// Picks the multipath assistant in two steps: the command decides whose multipath type applies,
// then that name is looked up among the registered assistants. On any failure assistant is null.
int Operation::getMpAssistant(const std::string& vmType, MpAssistant*& assistant) {
    assistant = nullptr;
    StorageInterface& stack = StorageInterface::Instance();
    StringList mpTypes;
    stack.GetAllMPTypes(vmType, mpTypes);
    if (mpTypes.empty()) {
        reportError("???", "Operation", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2197, "%s\n",
                    kCheckStackText);
        return CRBL_ERROR_NOT_FOUND;
    }
    // The commands that build new host objects on the volume manager take its multipath type;
    // those that look at what the host has take the host's configured one.
    bool forVm;
    // The show commands are tested before the number ranges, so their own numbers in the table
    // have no effect. SNAP_SHOW uses the volume manager's type unless one of the listed element
    // lists is filled, and a null cmdInfo counts as unfilled. Other types go by number: 58 lies in
    // {53, 63} and takes the volume manager's type, while 45 lies between {44, 44} and {46, 46}
    // and takes the host's. A new command number outside the ranges gets the host's type.
    int type = cmdType;
    if (type == SNAP_SHOW)
        forVm = !hasElements(cmdInfo, {1, 4, 6, 8, 9, 11});
    else if (type == STORAGE_SHOW || inRanges(type, {{37, 42}}))
        forVm = cmdInfo != nullptr && (cmdInfo->all || cmdInfo->devices);
    else
        forVm = inRanges(type, {{3, 5},
                                {7, 7},
                                {17, 24},
                                {44, 44},
                                {46, 46},
                                {50, 51},
                                {53, 63},
                                {65, 65},
                                {67, 72},
                                {75, 82},
                                {84, 93}});
    std::string mpName = forVm ? stack.GetMPTypeForVM(vmType) : stack.GetMPType();
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::getMpAssistant: mpName=%s\n", mpName.c_str());
    CRBL_ASSERT(mpName != "");
    for (MpAssistant* mp : MpAssistant::getAssistants()) {
        // Names are compared without regard to case, so the configured spelling need not match the
        // assistant's.
        if (strcasecmp(mp->getName().c_str(), mpName.c_str()) == 0) {
            assistant = mp;
            return 0;
        }
    }
    // Unlike the empty-list case above, this path adds no error report, so the return code is the
    // caller's only sign that no assistant has the chosen name.
    return CRBL_ERROR_INTERNAL_ERROR;
}

int Operation::getVmAssistant(VmAssistant*& assistant) {
    assistant = nullptr;
    // The list pointer itself may be null, so it is tested before the list. This case, no volume
    // manager at all, returns CRBL_ERROR_VOLUME_MGR_ERROR and so differs from a configured type
    // that matches no assistant.
    if (VmAssistant::assistantList == nullptr || VmAssistant::assistantList->empty()) {
        reportError("???", "SBL", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 1823,
                    "Kelvane cannot find Volume Manager on this host. Volume Manager must be "
                    "installed for this command to succeed.\n");
        return CRBL_ERROR_VOLUME_MGR_ERROR;
    }
    assistant = VmAssistant::getAssistant(StorageInterface::Instance().GetVMType());
    // The lookup can give null, and checkVmAssistant turns that into an error report and
    // kNoAssistant.
    return checkVmAssistant(assistant);
}

// Lets a caller that looked up an assistant on its own report a failed selection in the same way
// as getVmAssistant. A non-null pointer gives 0 and adds no report.
int Operation::checkVmAssistant(VmAssistant* assistant) {
    if (assistant != nullptr) return 0;
    reportError("Operation", "???", kNoAssistant, CRBL_COMMANDERROR_LEVEL, 2182,
                "Could not select appropriate Volume Manager. Please check the value of vmtype "
                "in config file, and ensure proper volume manager is configured in the "
                "system.\n");
    return kNoAssistant;
}

// The file system counterpart of checkVmAssistant: it returns the same code, so the message
// number, 2181 here and 2182 there, is what tells the two failures apart.
int Operation::checkFsAssistant(FsAssistant* assistant) {
    if (assistant != nullptr) return 0;
    reportError("Operation", "???", kNoAssistant, CRBL_COMMANDERROR_LEVEL, 2181,
                "Could not select appropriate File System. Please check the value of fstype in "
                "config file, and ensure proper file system is configured in the system.\n");
    return kNoAssistant;
}
