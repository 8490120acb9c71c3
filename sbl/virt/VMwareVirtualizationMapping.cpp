// VMwareVirtualization: LUNs mapped to the host are attached to the guest as pass-through
// disks, and detached before they are unmapped. One asynchronous service operation per LUN,
// followed to its end; each pass makes its contexts and releases them before the next.
#include <climits>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/virt/GuestStorageSystems.h"
#include "sbl/virt/VMwareVirtualization.h"
#include "soap/soapH.h"

// Attaches LUNs to the guest, or detaches them, through one worker, mapOrUnmapLuns, with a flag
// for the direction. For each LUN it splits the name into filer, volume and path, resolves the
// filer to an address, builds a request holding that one LUN, starts the operation and waits in
// OperationQuery; a parser for the direction then turns the final answer into a status and a text.
// Attaching also needs a free place in the guest's LUN reserve. The outcome is the first failure
// in the list, and its nature decides whether the LUNs after it are still tried.
#define VI_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIRTUAL, __VA_ARGS__)

namespace {

const std::string kService = VMwareVirtualization::kServiceSideName;

// The reserve assumed before the service's attributes are read: a service that does not say
// how many LUNs the guest can still take lets the attach go, and decides itself.
constexpr int32_t kReserveNotReported = INT32_MAX;

std::string noInformationText() {
    return "No operation information populated from " + kService + ".";
}

std::string noMappingText() {
    return "No mapping device information populated from " + kService + ".";
}

}  // namespace

int VMwareVirtualization::ExportLunsToGuest(const std::list<SoftPointer*>& luns,
                                            std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "ExportLunsToGuest");
    std::list<SoftPointer*> copy(luns);
    int status = mapOrUnmapLuns(copy, true, errorText);
    if (status != 0) VI_TRACE(CRBL_INFO_LEVEL, " %s failed to map LUN\n", "ExportLunsToGuest");
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: returns (%d)\n", "ExportLunsToGuest", status);
    return status;
}

int VMwareVirtualization::DeportLunsFromGuest(const std::list<SoftPointer*>& luns,
                                              std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "DeportLunsFromGuest");
    std::list<SoftPointer*> copy(luns);
    int status = mapOrUnmapLuns(copy, false, errorText);
    if (status != 0) VI_TRACE(CRBL_INFO_LEVEL, " %s failed to unmap LUN\n", "DeportLunsFromGuest");
    // What the guest still holds, for the trace; it does not change the detach's outcome.
    std::list<std::pair<std::string, std::string>> left;
    // A text of its own, so that a failed discovery cannot overwrite the reason for a failed
    // detach in errorText.
    std::string discoveryText;
    if (DiscoverLunsForGuest(left, discoveryText) == 0) {
        const std::string line = " (%d) LUNs Exported from the " + kService + ":\n";
        VI_TRACE(CRBL_INFO_LEVEL, line.c_str(), static_cast<int>(left.size()));
        for (const auto& [type, name] : left)
            VI_TRACE(CRBL_INFO_LEVEL, "Type: %s Name: %s\n", type.c_str(), name.c_str());
    }
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: returns (%d)\n", "DeportLunsFromGuest", status);
    return status;
}

// A failure that sets stop ends the list: a name that cannot be parsed, a filer that cannot be
// resolved, attributes that cannot be read, no reserve left, a request that cannot be prepared or
// a failed OperationQuery. A failed start call, or an operation that ends in failure, affects its
// own LUN alone. So if the first of three operations fails and the others succeed, all three were
// tried and the first one's status and text are returned.
int VMwareVirtualization::mapOrUnmapLuns(const std::list<SoftPointer*>& luns, bool map,
                                         std::string& errorText) {
    const char* self = "mapOrUnmapLuns";
    // The first failure is the outcome: a later LUN that goes through must not report the
    // whole list as attached. Later LUNs are still tried.
    int status = 0;
    for (SoftPointer* lun : luns) {
        if (lun == nullptr) continue;
        // Starts from the caller's text, so a failure that sets no reason leaves that text
        // standing. It is copied back for the first failure only; a later one cannot replace that
        // reason.
        std::string passText = errorText;
        int result = 0;
        bool stop = false;
        const std::string name = lun->getName();
        VI_TRACE(CRBL_INFO_LEVEL, "%s: viziz name = (%s)\n", self, name.c_str());
        std::string filerName, volPath, relPath;
        int rc = ParseNames::splitFilerRelativePath(name, filerName, volPath, relPath);
        struct soap* context = nullptr;
        struct soap* queryContext = nullptr;
        // Runs once, so that each break leads to the releases after it. The result of the name
        // split is checked inside for the same reason.
        do {
            if (rc != 0) {
                CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_OPERATION,
                          "failed to parse lun %s with error %d", name.c_str(), rc);
                passText = "Unable to get the LUN name";
                result = rc;
                stop = true;
                break;
            }
            VI_TRACE(CRBL_INFO_LEVEL, "%s: Filer (%s) volpath(%s), lunName(%s)\n", self,
                     filerName.c_str(), volPath.c_str(), relPath.c_str());
            std::string systemName;
            // Two lookups in sequence: the filer name taken from the LUN name gives the storage
            // system's name, and that gives the address, which is what the request carries as the
            // system's name.
            rc = guest_storage_system_name(this, filerName, systemName);
            if (rc != 0) {
                VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to get the filer information \n",
                         self);
                passText = "Unable to get the filer information";
                result = rc;
                stop = true;
                break;
            }
            VI_TRACE(CRBL_INFO_LEVEL, "%s: Filer system name = %s \n", self, systemName.c_str());
            std::string address;
            rc = guest_storage_system_address(systemName, address);
            if (rc != 0) {
                VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to get the IP address \n", self);
                passText = "Unable to get the filer IP address";
                result = rc;
                stop = true;
                break;
            }
            VI_TRACE(CRBL_INFO_LEVEL, "%s: Filer IP = %s \n", self, address.c_str());
            if (map) {
                VIAttributes attributes;
                // Set before the call, so the value stands if GetAttributeList does not fill it
                // in; INT32_MAX then passes the test below. The reserve is asked for in each
                // attaching pass, and not at all when detaching.
                attributes.availableLunReserve = kReserveNotReported;
                rc = GetAttributeList(attributes, passText);
                if (rc != 0) {
                    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to get attributes \n", self);
                    passText = "Unable to get the LUN attributes";
                    result = rc;
                    stop = true;
                    break;
                }
                VI_TRACE(CRBL_INFO_LEVEL, "%s: Max. no. of free LUNs %d \n", self,
                         attributes.availableLunReserve);
                // A reserve of 1 lets this LUN go; 0 or less ends the list, since the LUNs after
                // it would need a place too.
                if (attributes.availableLunReserve <= 0) {
                    VI_TRACE(CRBL_INFO_LEVEL, "%s: No more LUNs can be exported to Guest OS\n",
                             self);
                    reportError("VMware", "???", 0, 3, 3002,
                                "No more LUN's can be exported to the Guest OS.\n");
                    passText = "Exceeds maximum number of device that can be exported to Guest OS";
                    result = CRBL_ERROR_VIRTUAL_NO_LUN_RESERVE;
                    stop = true;
                    break;
                }
            }
            rc = prepareRequest(self, context, passText, kNotConfigured);
            if (rc != 0) {
                result = rc;
                stop = true;
                break;
            }
            // The request objects come from one context and are linked by plain pointers, from the
            // array to the LUN, its volume and its storage system, so the context has to live at
            // least until the call has been made.
            auto* system = soap_new_VizizDomain__StorageSystem(context);
            auto* volume = soap_new_VizizDomain__Volume(context);
            auto* one = soap_new_VizizDomain__LUN(context);
            auto* array = soap_new_VizizDomain__ArrayOfLUN(context);
            auto* start = soap_new_VizizOperation__OperationStartResponse(context);
            system->name = address;
            volume->storageSystem = system;
            volume->name = volPath;
            one->volume = volume;
            // The path repeats the volume: with volPath "/vol/v1" and relPath "lun0" it is
            // "/vol/v1/lun0". The slash is added here, so a relPath that began with one would give
            // two.
            one->path = volPath + "/" + relPath;
            array->lun.push_back(one);
            if (map) {
                auto* request = soap_new__Viziz__VIzizPassThruCreateAndAttach(context);
                request->luns = array;
                rc = soap_call___Viziz__VIzizPassThruCreateAndAttach(context, getEndpoint().c_str(),
                                                                     "", request, start);
            } else {
                auto* request = soap_new__Viziz__VIzizPassThruDetachAndDelete(context);
                request->luns = array;
                rc = soap_call___Viziz__VIzizPassThruDetachAndDelete(context, getEndpoint().c_str(),
                                                                     "", request, start);
            }
            if (rc != SOAP_OK) {
                traceFault(context, self);
                result = rc;
                break;
            }
            VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s before OperationQuery\n", self);
            _VizizOperation__OperationQueryResponse* response = nullptr;
            // The answer lives in queryContext, apart from the context that holds the operation
            // reference. info points into it, so it is released only after the parser has copied
            // its text out.
            rc = OperationQuery(queryContext, start->operationReference, response, passText);
            if (rc != 0) {
                VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to get the Query response(%d)\n",
                         self, rc);
                result = rc;
                stop = true;
                break;
            }
            VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s after OperationQuery\n", self);
            VizizOperation__OperationInformation* info =
                response != nullptr ? response->operationInformation : nullptr;
            result =
                map ? parseMapLunsResponse(info, passText) : parseUnMapLunsResponse(info, passText);
        } while (false);
        if (!stop) VI_TRACE(CRBL_INFO_LEVEL, "%s: Returns %d \n", self, result);
        // After an early break one or both contexts are still null, so releaseContext has to
        // accept null.
        releaseContext(context);
        releaseContext(queryContext);
        if (result != 0 && status == 0) {
            status = result;
            errorText = passText;
        }
        if (stop) break;
    }
    // An exhausted reserve is left out because the pass has already announced it through
    // reportError.
    if (status != 0 && status != CRBL_ERROR_VIRTUAL_NO_LUN_RESERVE) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: before make error %s \n", self, errorText.c_str());
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: after makeerror %d \n", self, status);
    }
    return status;
}

// True means there is nothing to parse and errorText is set; both parsers then return -1. It has
// to run first, as failureReason and the state tests dereference info unchecked.
bool VMwareVirtualization::noInformation(const VizizOperation__OperationInformation* info,
                                         const char* caller, std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", caller);
    if (info != nullptr) return false;
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: OPINFO is NULL\n", caller);
    errorText = noInformationText();
    return true;
}

// Copies the service's own reason into errorText and answers true. Without one it answers false
// and leaves errorText alone, so the caller can supply a fallback. info must not be null.
bool VMwareVirtualization::failureReason(const VizizOperation__OperationInformation* info,
                                         const char* caller, std::string& errorText) {
    if (info->error == nullptr || info->error->message == nullptr) return false;
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: operation response fails : Reason %s\n", caller,
             info->error->message->text.c_str());
    errorText = info->error->message->text;
    return true;
}

// Success takes more than state 2: the mapping list must have come back with entries, otherwise
// the status is 6 with a text of its own. Any other state is a failure.
int VMwareVirtualization::parseMapLunsResponse(VizizOperation__OperationInformation* info,
                                               std::string& errorText) {
    const char* self = "parseMapLunsResponse";
    if (noInformation(info, self, errorText)) return -1;
    if (info->state == 2) {
        if (info->result == nullptr || info->result->lunMapping.empty()) {
            VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s:LUNVDiskMappingList members not populated.\n",
                     self);
            errorText = noMappingText();
            return 6;
        }
        // The lines are traced at the verbose level only; the outcome does not depend on it.
        std::string lines;
        for (const VizizDomain__LUNMapping* mapping : info->result->lunMapping) {
            if (mapping == nullptr) continue;
            // Parts of a mapping may be absent, so the lines hold as much as was sent: a LUN
            // without a volume gives its path alone.
            if (const VizizDomain__LUN* lun = mapping->lun) {
                lines += "Lun path: " + lun->path + "\n";
                if (lun->volume != nullptr) {
                    lines += "Volume Name: " + lun->volume->name + "\n";
                    if (lun->volume->storageSystem != nullptr)
                        lines += "Storage System Name: " + lun->volume->storageSystem->name + "\n";
                }
            }
            if (mapping->backingDevice != nullptr && mapping->backingDevice->device != nullptr)
                VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: Backing device info: %s\n", self,
                         mapping->backingDevice->device->description.c_str());
            VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: LUNs exported to Guest OS: \n%s\n", self,
                     lines.c_str());
        }
        return 0;
    }
    failureReason(info, self, errorText);
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: operation response fails\n", self);
    return CRBL_ERROR_VIRTUAL_API_ERROR;
}

// State 2 alone is success here; unlike after an attach, the result is not looked at.
int VMwareVirtualization::parseUnMapLunsResponse(VizizOperation__OperationInformation* info,
                                                 std::string& errorText) {
    const char* self = "parseUnMapLunsResponse";
    if (noInformation(info, self, errorText)) return -1;
    if (info->state == 2) {
        VI_TRACE(CRBL_INFO_LEVEL, "%s: LUN unmapped successfully!!!\n", self);
        return 0;
    }
    // The fallback text is used only if the service sent no message; otherwise failureReason has
    // filled errorText.
    if (!failureReason(info, self, errorText)) errorText = noMappingText();
    VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: operation response fails\n", self);
    return CRBL_ERROR_VIRTUAL_API_ERROR;
}
