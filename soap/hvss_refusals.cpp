// kelvaned is a client of the virtualization plug-in service, never its server. The generated
// dispatcher still names a handler for each of the service's operations (one soapcpp2 run
// makes every binding of the program); the daemon's namespace table does not bind the
// service's namespaces, so none of these is reached, and each would answer with a fault.
#include "soap/soapH.h"

namespace {
int notServed(struct soap* soap) {
    return soap_receiver_fault(soap, "The virtualization plug-in service is not served here",
                               nullptr);
}
}  // namespace

int __Viziz__VersionGet(struct soap* soap, _Viziz__VersionGet*, _Viziz__VersionGetResponse*) {
    return notServed(soap);
}
int __Viziz__AttributeList(struct soap* soap, _Viziz__AttributeList*,
                           _Viziz__AttributeListResponse*) {
    return notServed(soap);
}
int __Viziz__IsGuestOperatingSystemSupported(struct soap* soap,
                                             _Viziz__IsGuestOperatingSystemSupported*,
                                             _Viziz__IsGuestOperatingSystemSupportedResponse*) {
    return notServed(soap);
}
int __Viziz__HostBusAdapterList(struct soap* soap, _Viziz__HostBusAdapterList*,
                                _Viziz__HostBusAdapterListResponse*) {
    return notServed(soap);
}
int __Viziz__VIzizDiscover(struct soap* soap, _Viziz__VIzizDiscover*,
                           VizizOperation__OperationStartResponse*) {
    return notServed(soap);
}
int __Viziz__VIzizPassThruCreateAndAttach(struct soap* soap,
                                          _Viziz__VIzizPassThruCreateAndAttach*,
                                          VizizOperation__OperationStartResponse*) {
    return notServed(soap);
}
int __Viziz__VIzizPassThruDetachAndDelete(struct soap* soap,
                                          _Viziz__VIzizPassThruDetachAndDelete*,
                                          VizizOperation__OperationStartResponse*) {
    return notServed(soap);
}
int __Viziz__OperationQuery(struct soap* soap, _VizizOperation__OperationQuery*,
                            _VizizOperation__OperationQueryResponse*) {
    return notServed(soap);
}
int __Viziz__OperationCancel(struct soap* soap, _VizizOperation__OperationCancel*,
                             _VizizOperation__OperationCancelResponse*) {
    return notServed(soap);
}
