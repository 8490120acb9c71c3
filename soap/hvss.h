// The virtualization plug-in service (HypervisorService) as kelvaned calls it from a guest:
// version, attributes, guest OS support, the guest's host bus adapters, the pass-through disk
// operations and the following of the asynchronous operations they start. kelvaned is only a
// client of this service: its dispatcher never serves these elements (soap/hvss_refusals.cpp),
// and nothing here joins the daemon's own WSDLs or schema check.
//
// Every request carries the four header elements of SOAP_ENV__Header below (the one SOAP header
// of the program: the daemon's services declare no header parts, so their WSDLs stay without
// it). Member order is the order on the wire; optional members are pointers. Local elements
// are unqualified; the global elements and types are in the namespaces of the prefixes
// (HypervisorService_namespaces, soap/hvss_nsmap.cpp).

//gsoap Viziz service name: HypervisorService
//gsoap Viziz service style: document
//gsoap Viziz service encoding: literal
//gsoap Viziz service namespace: http://localhost/viziz/v1
//gsoap Viziz service location: http://localhost:8143/ostrel/services/hvss
//gsoap Viziz schema namespace: http://localhost/viziz/v1
//gsoap VizizCommon schema namespace: http://localhost/viziz/v1/common
//gsoap VizizDiscovery schema namespace: http://localhost/viziz/v1/discovery
//gsoap VizizDomainTopologyGeneric schema namespace: http://localhost/viziz/v1/domain/topology/generic
//gsoap VizizMessage schema namespace: http://localhost/viziz/v1/message
//gsoap VizizDomain schema namespace: http://localhost/viziz/v1/domain
//gsoap VizizError schema namespace: http://localhost/viziz/v1/error
//gsoap VizizOperation schema namespace: http://localhost/viziz/v1/operation
//gsoap VizizIteration schema namespace: http://localhost/viziz/v1/iteration

#import "stlvector.h"

// ----- common records -----------------------------------------------------------------------

class VizizCommon__Credential {
  public:
    std::string userName 1;
    std::string password 1;
};

class VizizCommon__Version {
  public:
    int majorVersion 1;
    int minorVersion 1;
};

class VizizCommon__Attribute {
  public:
    std::string name 1;
    std::string value 1;
};

class VizizCommon__ArrayOfAttribute {
  public:
    std::vector<VizizCommon__Attribute*> attribute 0;
};

// ----- the guest ----------------------------------------------------------------------------

class VizizDomain__GuestIdentifier {
  public:
    int identifierType 1;  // 0: the BIOS UUID
    std::string identifier 1;
};

class VizizDomain__OperatingSystem {
  public:
    std::string name 1;
    std::string version 1;
    std::string architecture 1;
};

class VizizDomain__GuestVisibleGuestInfo {
  public:
    VizizDomain__GuestIdentifier* guestIdentifier 1;
    std::string systemName 1;
    VizizDomain__OperatingSystem* operatingSystem 1;
};

// One host bus adapter of the guest: kind 0 is a Fibre Channel port (with its world-wide port
// name), kind 1 another adapter (with its flag); each kind carries its own fourth element.
class VizizDomain__HostBusAdapter {
  public:
    int kind 1;
    std::string deviceName 1;
    std::string driverName 1;
    std::string* worldWidePortName 0;
    bool* shared 0;
};

class VizizDomain__ArrayOfHostBusAdapter {
  public:
    std::vector<VizizDomain__HostBusAdapter*> hostBusAdapter 0;
};

// ----- LUNs ---------------------------------------------------------------------------------

class VizizDomain__StorageSystem {
  public:
    std::string name 1;  // the storage system's IPv4 address, dotted
};

class VizizDomain__Volume {
  public:
    VizizDomain__StorageSystem* storageSystem 1;
    std::string name 1;  // "/vol/VOLUME"
};

class VizizDomain__LUN {
  public:
    VizizDomain__Volume* volume 1;
    std::string path 1;  // "/vol/VOLUME/PATH"
};

class VizizDomain__ArrayOfLUN {
  public:
    std::vector<VizizDomain__LUN*> lun 0;
};

class VizizDomain__DeviceInfo {
  public:
    std::string description 1;
};

class VizizDomain__BackingDevice {
  public:
    std::string deviceType 1;
    VizizDomain__DeviceInfo* device 1;
};

class VizizDomain__LUNMapping {
  public:
    VizizDomain__LUN* lun 1;
    VizizDomain__BackingDevice* backingDevice 1;
};

// ----- discovered disks ---------------------------------------------------------------------

class VizizDomainTopologyGeneric__DeviceType {
  public:
    std::string typeName 1;
};

class VizizDomainTopologyGeneric__Member {
  public:
    VizizDomainTopologyGeneric__DeviceType* type 1;
    std::string name 1;
};

class VizizDomainTopologyGeneric__ArrayOfMember {
  public:
    std::vector<VizizDomainTopologyGeneric__Member*> member 0;
};

class VizizDomainTopologyGeneric__Device {
  public:
    VizizDomainTopologyGeneric__DeviceType* type 1;
    std::string name 1;
    std::string* identifier 0;
    VizizDomainTopologyGeneric__ArrayOfMember* members 0;
};

class VizizDomain__PassThroughDisk {
  public:
    VizizDomainTopologyGeneric__Device* device 0;
};

class VizizDomain__GuestDisk {
  public:
    int kind 1;  // 0: a pass-through disk
    VizizDomain__PassThroughDisk* passThrough 0;
};

class VizizDiscovery__DiscoveryEntry {
  public:
    std::string key 1;
    VizizDomain__GuestDisk* guestDisk 0;
};

// ----- asynchronous operations --------------------------------------------------------------

class VizizOperation__OperationReference {
  public:
    std::string operationId 1;
};

class VizizOperation__OperationStartResponse {
  public:
    VizizOperation__OperationReference* operationReference 0;
};

class VizizMessage__Message {
  public:
    std::string code 1;
    std::string text 1;
};

class VizizMessage__ArrayOfMessage {
  public:
    std::vector<VizizMessage__Message*> message 0;
};

class VizizError__Error {
  public:
    VizizMessage__Message* message 0;
};

// What a finished operation produced: the mappings of an attach, the disks of a discovery.
class VizizOperation__OperationResult {
  public:
    std::vector<VizizDomain__LUNMapping*> lunMapping 0;
    std::vector<VizizDiscovery__DiscoveryEntry*> entry 0;
};

class VizizOperation__OperationInformation {
  public:
    VizizOperation__OperationReference* operationReference 0;
    int state 1;  // 0, 1 running; 2 completed; 3 failed
    VizizError__Error* error 0;
    VizizOperation__OperationResult* result 0;
    VizizMessage__ArrayOfMessage* messages 0;
};

// ----- header elements ----------------------------------------------------------------------

class _Viziz__AuthenticationHeader {
  public:
    VizizCommon__Credential* credential 1;
};

class _Viziz__ClientIdentificationHeader {
  public:
    std::string clientIdentification 1;
};

class _Viziz__GuestIdentificationHeader {
  public:
    VizizDomain__GuestVisibleGuestInfo* guestInfo 1;
    std::string* hostName 0;
};

class _Viziz__VersionHeader {
  public:
    VizizCommon__Version* version 1;
};

struct SOAP_ENV__Header {
    _Viziz__AuthenticationHeader* Viziz__AuthenticationHeader 0;
    _Viziz__ClientIdentificationHeader* Viziz__ClientIdentificationHeader 0;
    _Viziz__GuestIdentificationHeader* Viziz__GuestIdentificationHeader 0;
    _Viziz__VersionHeader* Viziz__VersionHeader 0;
};

// ----- requests and replies -----------------------------------------------------------------

class _Viziz__VersionGet {};
class _Viziz__VersionGetResponse {
  public:
    VizizCommon__Version* version 1;
};

class _Viziz__AttributeList {};
class _Viziz__AttributeListResponse {
  public:
    VizizCommon__ArrayOfAttribute* attributes 0;
};

class _Viziz__IsGuestOperatingSystemSupported {
  public:
    VizizDomain__OperatingSystem* operatingSystem 1;
};
class _Viziz__IsGuestOperatingSystemSupportedResponse {
  public:
    bool supported 1;
};

class _Viziz__HostBusAdapterList {};
class _Viziz__HostBusAdapterListResponse {
  public:
    VizizDomain__ArrayOfHostBusAdapter* hostBusAdapters 0;
};

class _Viziz__VIzizDiscover {};

class _Viziz__VIzizPassThruCreateAndAttach {
  public:
    VizizDomain__ArrayOfLUN* luns 1;
};

class _Viziz__VIzizPassThruDetachAndDelete {
  public:
    VizizDomain__ArrayOfLUN* luns 1;
};

class _VizizOperation__OperationQuery {
  public:
    VizizOperation__OperationReference* operationReference 1;
};
class _VizizOperation__OperationQueryResponse {
  public:
    VizizOperation__OperationInformation* operationInformation 0;
};

class _VizizOperation__OperationCancel {
  public:
    VizizOperation__OperationReference* operationReference 1;
};
class _VizizOperation__OperationCancelResponse {};

// ----- operations ---------------------------------------------------------------------------

int __Viziz__VersionGet(_Viziz__VersionGet* Viziz__VersionGet,
                        _Viziz__VersionGetResponse* Viziz__VersionGetResponse);
int __Viziz__AttributeList(_Viziz__AttributeList* Viziz__AttributeList,
                           _Viziz__AttributeListResponse* Viziz__AttributeListResponse);
int __Viziz__IsGuestOperatingSystemSupported(
    _Viziz__IsGuestOperatingSystemSupported* Viziz__IsGuestOperatingSystemSupported,
    _Viziz__IsGuestOperatingSystemSupportedResponse*
        Viziz__IsGuestOperatingSystemSupportedResponse);
int __Viziz__HostBusAdapterList(
    _Viziz__HostBusAdapterList* Viziz__HostBusAdapterList,
    _Viziz__HostBusAdapterListResponse* Viziz__HostBusAdapterListResponse);
int __Viziz__VIzizDiscover(_Viziz__VIzizDiscover* Viziz__VIzizDiscover,
                           VizizOperation__OperationStartResponse* startResponse);
int __Viziz__VIzizPassThruCreateAndAttach(
    _Viziz__VIzizPassThruCreateAndAttach* Viziz__VIzizPassThruCreateAndAttach,
    VizizOperation__OperationStartResponse* startResponse);
int __Viziz__VIzizPassThruDetachAndDelete(
    _Viziz__VIzizPassThruDetachAndDelete* Viziz__VIzizPassThruDetachAndDelete,
    VizizOperation__OperationStartResponse* startResponse);
int __Viziz__OperationQuery(_VizizOperation__OperationQuery* VizizOperation__OperationQuery,
                            _VizizOperation__OperationQueryResponse*
                                VizizOperation__OperationQueryResponse);
int __Viziz__OperationCancel(_VizizOperation__OperationCancel* VizizOperation__OperationCancel,
                             _VizizOperation__OperationCancelResponse*
                                 VizizOperation__OperationCancelResponse);
