// The admin services of kelvaned: KVAdmin (bindings KVAdminHttp and KVAdminNetTcp) has the
// daemon send a phone-home event to a storage system; KVAdmin2 describes the daemon's web
// services (names, bindings, addresses) and the product version. The product and credential
// operations of KVAdmin are declared but not served (a fault). Generated at build time like the
// other services (root soap/services.h).
//
// Naming and member rules as in soap/kvcommon.h: optional members are pointers, texts char*,
// member order is the order on the wire; no record shares its name with a request or reply
// element (soap/README.md).
//
// The four texts of a phone-home message are needed by the handler, which answers a message
// that lacks one in the reply's status message; the schema leaves them optional so that such a
// request reaches it.

//gsoap KVAdminHttp service name: KVAdminHttp
//gsoap KVAdminHttp service style: document
//gsoap KVAdminHttp service encoding: literal
//gsoap KVAdminHttp service namespace: http://localhost/Kelvane/Admin/v_1.0/KVAdminHttp
//gsoap KVAdminHttp service location: http://localhost:4094/Kelvane/KVAdmin/v_10
//gsoap KVAdminNetTcp service name: KVAdminNetTcp
//gsoap KVAdminNetTcp service style: document
//gsoap KVAdminNetTcp service encoding: literal
//gsoap KVAdminNetTcp service namespace: http://localhost/Kelvane/Admin/v_1.0/KVAdminNetTcp
//gsoap KVAdminNetTcp service location: http://localhost:4094/Kelvane/KVAdmin/v_10
//gsoap KVAdmin2 service name: KVAdmin2
//gsoap KVAdmin2 service style: document
//gsoap KVAdmin2 service encoding: literal
//gsoap KVAdmin2 service namespace: http://localhost/Kelvane/Admin/v_1.0/KVAdmin
//gsoap KVAdmin2 service location: http://localhost:4094
//gsoap KVAdmin schema namespace: http://localhost/Kelvane/Admin/v_1.0
//gsoap KVAdmin schema elementForm: qualified
//gsoap KVAdmin schema attributeForm: unqualified

#import "kvcommon.h"

// ----- records ------------------------------------------------------------------------------

// A phone-home event: who raised it, the raising application's version, its category and text;
// SendReport 1 asks the storage system to send a phone-home report of its own with it.
class KVAdmin__HomecallMessage {
  public:
    char* EventSource 0;
    char* ApplicationVersion 0;
    char* Category 0;
    char* EventDescription 0;
    int EventId 1;
    char SendReport 1;
    int LogLevel 1;
};

// One binding of a web service and the addresses it is reached at.
class KVAdmin__InterfaceInfo {
  public:
    char* BindingName 0;
    std::vector<char*> Address 0;
};

class KVAdmin__ArrayOfInterfaceInfo {
  public:
    std::vector<KVAdmin__InterfaceInfo*> InterfaceInfo 0;
};

class KVAdmin__WebServiceInfo {
  public:
    char* ServiceName 0;
    KVAdmin__ArrayOfInterfaceInfo* Interfaces 0;
};

class KVAdmin__ArrayOfWebServiceInfo {
  public:
    std::vector<KVAdmin__WebServiceInfo*> WebServiceInfo 0;
};

// ----- requests and replies -----------------------------------------------------------------

class _KVAdmin__KVAdminSendHomecall {
  public:
    KVAdmin__HomecallMessage* Message 0;
    char* StorageControllerName 0;
};

class _KVAdmin__KVAdminSendHomecallResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVAdmin__KVAdminGetWebServicesInfo {
  public:
};

class _KVAdmin__KVAdminGetWebServicesInfoResponse {
  public:
    KVCommon__VersionInfo* Version 0;
    KVAdmin__ArrayOfWebServiceInfo* Services 0;
};

// The operations that are declared but not served carry nothing the daemon reads.
class _KVAdmin__KVAdminAPIProxy {
  public:
    char* Request 0;
};

class _KVAdmin__KVAdminAPIProxyResponse {
  public:
    KVCommon__KVMessage* Message 0;
    char* Response 0;
};

class _KVAdmin__KVAdminProductListInfo {
  public:
};

class _KVAdmin__KVAdminProductListInfoResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVAdmin__KVAdminProductSetConfig {
  public:
    char* Name 0;
    char* Value 0;
};

class _KVAdmin__KVAdminProductSetConfigResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

class _KVAdmin__KVAdminSetStorageSystemCredentials {
  public:
    char* StorageSystemName 0;
    char* UserName 0;
};

class _KVAdmin__KVAdminSetStorageSystemCredentialsResponse {
  public:
    KVCommon__KVMessage* Message 0;
};

// ----- operations ---------------------------------------------------------------------------
// KVAdminHttp and KVAdminNetTcp name the same elements; the dispatcher serves a request element
// by the first binding, KVAdminHttp.

//gsoap KVAdminHttp service method-action: KVAdminSendHomecall ""
int __KVAdminHttp__KVAdminSendHomecall(_KVAdmin__KVAdminSendHomecall* KVAdmin__KVAdminSendHomecall,
    _KVAdmin__KVAdminSendHomecallResponse& KVAdmin__KVAdminSendHomecallResponse);

//gsoap KVAdminHttp service method-action: KVAdminAPIProxy ""
int __KVAdminHttp__KVAdminAPIProxy(_KVAdmin__KVAdminAPIProxy* KVAdmin__KVAdminAPIProxy,
    _KVAdmin__KVAdminAPIProxyResponse& KVAdmin__KVAdminAPIProxyResponse);

//gsoap KVAdminHttp service method-action: KVAdminProductListInfo ""
int __KVAdminHttp__KVAdminProductListInfo(_KVAdmin__KVAdminProductListInfo* KVAdmin__KVAdminProductListInfo,
    _KVAdmin__KVAdminProductListInfoResponse& KVAdmin__KVAdminProductListInfoResponse);

//gsoap KVAdminHttp service method-action: KVAdminProductSetConfig ""
int __KVAdminHttp__KVAdminProductSetConfig(_KVAdmin__KVAdminProductSetConfig* KVAdmin__KVAdminProductSetConfig,
    _KVAdmin__KVAdminProductSetConfigResponse& KVAdmin__KVAdminProductSetConfigResponse);

//gsoap KVAdminHttp service method-action: KVAdminSetStorageSystemCredentials ""
int __KVAdminHttp__KVAdminSetStorageSystemCredentials(_KVAdmin__KVAdminSetStorageSystemCredentials* KVAdmin__KVAdminSetStorageSystemCredentials,
    _KVAdmin__KVAdminSetStorageSystemCredentialsResponse& KVAdmin__KVAdminSetStorageSystemCredentialsResponse);

//gsoap KVAdminNetTcp service method-action: KVAdminSendHomecall ""
int __KVAdminNetTcp__KVAdminSendHomecall(_KVAdmin__KVAdminSendHomecall* KVAdmin__KVAdminSendHomecall,
    _KVAdmin__KVAdminSendHomecallResponse& KVAdmin__KVAdminSendHomecallResponse);

//gsoap KVAdminNetTcp service method-action: KVAdminAPIProxy ""
int __KVAdminNetTcp__KVAdminAPIProxy(_KVAdmin__KVAdminAPIProxy* KVAdmin__KVAdminAPIProxy,
    _KVAdmin__KVAdminAPIProxyResponse& KVAdmin__KVAdminAPIProxyResponse);

//gsoap KVAdminNetTcp service method-action: KVAdminProductListInfo ""
int __KVAdminNetTcp__KVAdminProductListInfo(_KVAdmin__KVAdminProductListInfo* KVAdmin__KVAdminProductListInfo,
    _KVAdmin__KVAdminProductListInfoResponse& KVAdmin__KVAdminProductListInfoResponse);

//gsoap KVAdminNetTcp service method-action: KVAdminProductSetConfig ""
int __KVAdminNetTcp__KVAdminProductSetConfig(_KVAdmin__KVAdminProductSetConfig* KVAdmin__KVAdminProductSetConfig,
    _KVAdmin__KVAdminProductSetConfigResponse& KVAdmin__KVAdminProductSetConfigResponse);

//gsoap KVAdminNetTcp service method-action: KVAdminSetStorageSystemCredentials ""
int __KVAdminNetTcp__KVAdminSetStorageSystemCredentials(_KVAdmin__KVAdminSetStorageSystemCredentials* KVAdmin__KVAdminSetStorageSystemCredentials,
    _KVAdmin__KVAdminSetStorageSystemCredentialsResponse& KVAdmin__KVAdminSetStorageSystemCredentialsResponse);

//gsoap KVAdmin2 service method-action: KVAdminGetWebServicesInfo ""
int __KVAdmin2__KVAdminGetWebServicesInfo(_KVAdmin__KVAdminGetWebServicesInfo* KVAdmin__KVAdminGetWebServicesInfo,
    _KVAdmin__KVAdminGetWebServicesInfoResponse& KVAdmin__KVAdminGetWebServicesInfoResponse);
