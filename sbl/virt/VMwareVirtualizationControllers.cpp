// VMwareVirtualization: the guest's host bus adapters as the plug-in service sees them, cached
// for one command, and the HBA questions of the storage layer answered from them in the form
// of the HBA assistant's operations; and the discovery of the pass-through disks the service
// attached to the guest.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/virt/VMwareVirtualization.h"
#include "soap/soapH.h"

// Reads the guest's host bus adapters from the plug-in service over SOAP and keeps them in fcCache
// and otherCache for later calls on the same object. The three HBA questions share one path: each
// goes through fcAdapters to GetControllers and derives its answer from the Fibre Channel list
// alone. A port number is a position in that list, so getControllers and GetEndpointId agree as
// long as the order holds. DiscoverLunsForGuest uses no cache: it starts an asynchronous
// operation, follows it through OperationQuery and flattens the disks found into pairs of type and
// name.
#define VI_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIRTUAL, __VA_ARGS__)

namespace {

// The first two are compared with an adapter's kind, the third with a guest disk's kind, so the
// shared value 0 does not clash. An adapter of another kind is left out of both lists.
constexpr int32_t kFcAdapter = 0;
constexpr int32_t kOtherAdapter = 1;
constexpr int32_t kPassThroughDisk = 0;
// The HBA type the FCP HBA assistant reports.
constexpr crbl_hba_type kFcpHbaType = static_cast<crbl_hba_type>(0);

}  // namespace

// Appends to the caller's lists without clearing them, from the cache or from one service call.
// Each failure returns before the first insert, so the lists are then as they were.
int VMwareVirtualization::GetControllers(std::list<VIFcAdapter>& fcAdapters,
                                         std::list<VIOtherAdapter>& otherAdapters,
                                         std::string& errorText) {
    const char* self = "GetControllers";
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", self);
    if (!fcCache.empty()) {
        fcAdapters.insert(fcAdapters.end(), fcCache.begin(), fcCache.end());
        otherAdapters.insert(otherAdapters.end(), otherCache.begin(), otherCache.end());
        VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: Reusing the cached port details \n", self);
        return 0;
    }
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: Fetching fresh values \n", self);
    struct soap* context = nullptr;
    int rc = prepareRequest(self, context, errorText, kNotConfiguredMisspelt);
    if (rc != 0) return rc;
    auto* request = soap_new__Viziz__HostBusAdapterList(context);
    auto* response = soap_new__Viziz__HostBusAdapterListResponse(context);
    rc = soap_call___Viziz__HostBusAdapterList(context, getEndpoint().c_str(), "", request,
                                               response);
    if (rc != SOAP_OK) {
        traceFault(context, self);
        errorText = "soap call failed.";
        releaseContext(context);
        return CRBL_ERROR_VIRTUAL_API_ERROR;
    }
    // A reply without the list element is a success with no adapters: nothing is appended or
    // cached, and the next call asks the service again.
    if (response->hostBusAdapters == nullptr) {
        releaseContext(context);
        return 0;
    }
    const auto& records = response->hostBusAdapters->hostBusAdapter;
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: HBA's (%d)\n", self, static_cast<int>(records.size()));
    // The reply is collected in lists of its own because the caller's lists may already hold
    // entries, and those must not get into the cache.
    std::list<VIFcAdapter> fc;
    std::list<VIOtherAdapter> other;
    for (const VizizDomain__HostBusAdapter* record : records) {
        if (record == nullptr) continue;
        if (record->kind == kFcAdapter) {
            VIFcAdapter adapter;
            adapter.first = record->deviceName;
            adapter.second = record->driverName;
            // The port name is optional in the reply. An adapter without one stays in the list
            // with its default portName, so the numbers of the ports after it do not shift.
            if (record->worldWidePortName != nullptr) adapter.portName = *record->worldWidePortName;
            fc.push_back(adapter);
        } else if (record->kind == kOtherAdapter) {
            VIOtherAdapter adapter;
            adapter.first = record->deviceName;
            adapter.second = record->driverName;
            adapter.flag = record->shared != nullptr && *record->shared;
            other.push_back(adapter);
        }
    }
    VI_TRACE(CRBL_VERBOSE_LEVEL, "Succeeds to get HBA Info!!! \n");
    fcAdapters.insert(fcAdapters.end(), fc.begin(), fc.end());
    otherAdapters.insert(otherAdapters.end(), other.begin(), other.end());
    fcCache.insert(fcCache.end(), fc.begin(), fc.end());
    otherCache.insert(otherCache.end(), other.begin(), other.end());
    releaseContext(context);
    return 0;
}

// Common step of the three HBA questions: drops the other adapters and names the asking method in
// the trace on failure. The status and error text of GetControllers pass through unchanged.
int VMwareVirtualization::fcAdapters(const char* caller, std::list<VIFcAdapter>& fc,
                                     std::string& errorText) {
    std::list<VIOtherAdapter> other;
    // This object's own list, not one a test or another flavour put in its place.
    int rc = VMwareVirtualization::GetControllers(fc, other, errorText);
    if (rc != 0)
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Unable to get the Controller information\n", caller);
    return rc;
}

// Differs from GetControllers only in the case of its first letter. The two output lists grow in
// step: with two Fibre Channel adapters, controllers gets "0" and "1" and portNames the matching
// names. After a failed fetch fc is empty, so neither list is touched.
int VMwareVirtualization::getControllers(StringList& controllers, StringList& portNames,
                                         std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s\n", "getControllers");
    std::list<VIFcAdapter> fc;
    int rc = fcAdapters("getControllers", fc, errorText);
    int number = 0;
    for (const VIFcAdapter& adapter : fc) {
        portNames.push_back(adapter.portName);
        controllers.push_back(std::to_string(number++));
    }
    return rc;
}

// Both outputs are set even on failure, where the count is 0, so the status is needed to tell a
// failed fetch from a guest without Fibre Channel ports.
int VMwareVirtualization::GetHbaType(crbl_hba_type& type, unsigned short& portCount,
                                     std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", "GetHbaType");
    std::list<VIFcAdapter> fc;
    int rc = fcAdapters("GetHbaType", fc, errorText);
    portCount = static_cast<unsigned short>(fc.size());
    type = kFcpHbaType;
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s:HBA count = %d\n", "GetHbaType", static_cast<int>(portCount));
    return rc;
}

int VMwareVirtualization::GetEndpointId(int32_t port, std::string& portName,
                                        std::string& errorText) {
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s for port #%d\n", "GetEndpointId", port);
    std::list<VIFcAdapter> fc;
    int rc = fcAdapters("GetEndpointId", fc, errorText);
    // A negative port has to be caught before the cast to size_t below, which would turn -1 into a
    // huge index and give CRBL_ERROR_DEVICE_NOT_FOUND instead. With two ports, 0 and 1 are
    // answered, 2 is not found and -1 is an invalid command.
    if (port < 0 || fc.empty()) return CRBL_ERROR_INVALID_CMD;
    if (static_cast<size_t>(port) >= fc.size()) {
        VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: No device found in port %d\n", "GetEndpointId",
                 port);
        return CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    auto at = fc.begin();
    std::advance(at, port);
    portName = at->portName;
    VI_TRACE(CRBL_VERBOSE_LEVEL, "%s: Port(%d) has WWPN(%s)\n", "GetEndpointId", port,
             portName.c_str());
    return rc;
}

int VMwareVirtualization::DiscoverLunsForGuest(std::list<std::pair<std::string, std::string>>& luns,
                                               std::string& errorText) {
    const char* self = "DiscoverLunsForGuest";
    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s \n", self);
    struct soap* context = nullptr;
    struct soap* queryContext = nullptr;
    int rc = prepareRequest(self, context, errorText, kNotConfiguredMisspelt);
    if (rc != 0) return rc;
    auto* request = soap_new__Viziz__VIzizDiscover(context);
    auto* start = soap_new_VizizOperation__OperationStartResponse(context);
    int status = 0;
    // Runs once; the loop lets each break reach the two releases at the end. context owns the
    // request and the operation reference, queryContext the answer that info points into, so both
    // must outlive the parsing.
    do {
        rc = soap_call___Viziz__VIzizDiscover(context, getEndpoint().c_str(), "", request, start);
        if (rc != SOAP_OK) {
            traceFault(context, self);
            errorText = "soap call failed.";
            status = CRBL_ERROR_VIRTUAL_API_ERROR;
            break;
        }
        _VizizOperation__OperationQueryResponse* response = nullptr;
        rc = OperationQuery(queryContext, start->operationReference, response, errorText);
        if (rc != 0) {
            status = rc;
            break;
        }
        VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s after OperationQuery\n", self);
        const VizizOperation__OperationInformation* info =
            response != nullptr ? response->operationInformation : nullptr;
        if (info == nullptr) {
            VI_TRACE(CRBL_COMMANDERROR_LEVEL, "In %s after OPINFO is NULL\n", self);
            status = CRBL_ERROR_VIRTUAL_API_ERROR;
            break;
        }
        if (info->state == 2) {
            if (info->result == nullptr) break;
            for (const VizizDiscovery__DiscoveryEntry* entry : info->result->entry) {
                if (entry == nullptr || entry->guestDisk == nullptr ||
                    entry->guestDisk->kind != kPassThroughDisk ||
                    entry->guestDisk->passThrough == nullptr ||
                    entry->guestDisk->passThrough->device == nullptr)
                    continue;
                const VizizDomainTopologyGeneric__Device* device =
                    entry->guestDisk->passThrough->device;
                const std::string type = device->type != nullptr ? device->type->typeName : "";
                VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s Pass Through device type %s name %s", self,
                         type.c_str(), device->name.c_str());
                luns.emplace_back(type, device->name);
                // The device itself comes first and its members follow: a device with two members
                // yields three pairs, one without a member list yields one.
                if (device->members == nullptr) continue;
                for (const VizizDomainTopologyGeneric__Member* member : device->members->member) {
                    if (member == nullptr) continue;
                    const std::string memberType =
                        member->type != nullptr ? member->type->typeName : "";
                    luns.emplace_back(memberType, member->name);
                    VI_TRACE(CRBL_VERBOSE_LEVEL, "In %s Pass Through device type %s name %s", self,
                             memberType.c_str(), member->name.c_str());
                }
            }
        } else if (info->state == 3) {
            VI_TRACE(CRBL_COMMANDERROR_LEVEL, "%s: Operation Failed \n", self);
            failureReason(info, self, errorText);
            status = CRBL_ERROR_VIRTUAL_API_ERROR;
        }
    } while (false);
    releaseContext(context);
    releaseContext(queryContext);
    return status;
}
