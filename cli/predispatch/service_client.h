// The wizard service client: how the pre-dispatcher's detection, the entity lister and the
// wizards call the daemon's discovery, provisioning and snapshot services directly, one
// operation at a time, outside the command protocol. A service context is a SOAP client
// context carrying heap copies of the caller's login name and the daemon password; every
// request and response record of a call lives in the context's SOAP memory and dies with it.
//
// Failures are reported the way the callers expect them: the list queries throw the integer
// 101 after the runtime's fault report, record allocation failures throw 1 after "Failed to
// allocate memory", the other operations return or throw the values documented below.
#pragma once

#include <stdio.h>

#include <map>
#include <functional>
#include <string>

#include <stdsoap2.h>

// The service records named here, declared ahead: only the units that fill or read them include
// the generated header.
class KVCommon__ArrayOfFileSystemType;
class KVCommon__ArrayOfVolumeType;
class KVCommon__KVHost;
class KVCommon__KVMessage;
class KVCommon__SnapshotLocator;
class KVProvision__StorageCreateParam;
class _KVDiscovery__KVDiscoveryBaseDeviceListInfo;
class _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse;
class _KVDiscovery__KVDiscoveryDiskGroupListInfo;
class _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse;
class _KVDiscovery__KVDiscoveryFileSystemListInfo;
class _KVDiscovery__KVDiscoveryFileSystemListInfoResponse;
class _KVDiscovery__KVDiscoverySnapshotListInfoResponse;
class _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse;
class _KVDiscovery__KVDiscoveryVolumeListInfo;
class _KVDiscovery__KVDiscoveryVolumeListInfoResponse;
class _KVSnapshotV11__KVSnapshotDisconnect;

// What detection and the wizards decide a name is; not the daemon's resource type numbers.
enum EntityType {
    kEntityNone = -1,
    kEntityFileSystem = 0,
    kEntityHostVolume = 1,
    kEntityDiskGroup = 2,
    kEntityLun = 3,
};

// One name to ask the daemon about: the text sent, whether the disk-group request sent only
// the part before its '/' (then it is not compared), and the detected EntityType (-1 until a
// detection sets it).
struct EntityKey {
    std::string name;
    bool marked = false;
    int type = kEntityNone;
};

// Names keyed by a running index (or an argument index): the order of a request's names.
using EntityKeyMap = std::map<int, EntityKey>;

// The call blocks of the four list queries: request, response and the block's own context.
struct structFSInfo {
    _KVDiscovery__KVDiscoveryFileSystemListInfo* request = nullptr;
    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse* response = nullptr;
    struct soap context;
};
struct structDGInfo {
    _KVDiscovery__KVDiscoveryDiskGroupListInfo* request = nullptr;
    _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* response = nullptr;
    struct soap context;
};
struct structHVInfo {
    _KVDiscovery__KVDiscoveryVolumeListInfo* request = nullptr;
    _KVDiscovery__KVDiscoveryVolumeListInfoResponse* response = nullptr;
    struct soap context;
};
struct structBDInfo {
    _KVDiscovery__KVDiscoveryBaseDeviceListInfo* request = nullptr;
    _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse* response = nullptr;
    struct soap context;
};

// The allocation rule of every record: a new, zero-filled record of the context's memory in
// the caller's cell; on failure "Failed to allocate memory" on standard output, a null cell
// and the integer 1 thrown.
void ReportAllocationFailure();
// make is the record's generated soap_new_ function.
template <class T>
T* SoapNew(T*& cell, struct soap* context, T* (*make)(struct soap*, int)) {
    cell = make(context, -1);
    if (cell == nullptr) ReportAllocationFailure();
    return cell;
}
// A copy of the text in the context's memory, by the same rule.
char* SoapText(struct soap* context, const std::string& text);

// Prepares a caller-owned context: transport (HTTPS when configured), the real user's login
// name and the daemon password. Ends the process when the HTTPS set-up fails (1, silently),
// when the real user id has no account (1) or when the daemon password cannot be read (13).
void InitServiceContext(struct soap* context);
// Frees the credential copies and everything the context holds, and finalises it.
void FreeServiceContext(struct soap* context);
// Makes one call of a daemon service (`call`, a SOAP client call on a context of
// InitServiceContext) with the context's credentials, and again, after a wait that grows, while
// the daemon refuses it unread for its caps (HTTP 503, or a close before the TLS handshake),
// for up to a minute. The SOAP status of the last try.
int ServiceCall(struct soap* context, const std::function<int()>& call);
// "https://localhost:PORT" when HTTPS is configured, else "http://localhost:PORT".
std::string GetDaemonEndpoint();

// Prints the message text (when present and not empty) and returns the message id, or 0.
int PrintMessage(const KVCommon__KVMessage* message);
// "%04d-%03d " of the message's id, or empty when it has none.
std::string MessageIdPrefix(const KVCommon__KVMessage* message);
// Whether the message tells of a failure: an error's severity (1 to 3), or no severity and a
// non-zero code. Warnings and information are none.
bool IsFailureMessage(const KVCommon__KVMessage* message);
// The status a failure message ends a wizard with: its code (the command exit status of the
// failure), or 1 when it carries none.
int FailureStatus(const KVCommon__KVMessage* message);
// Prints the message's text after its number ("%04d-%03d "), with a line end when the text
// has none; nothing for an absent message or an empty text.
void PrintNumberedMessage(const KVCommon__KVMessage* message);

// The four list queries; the fault report and the integer 101 thrown on a transport failure.
void GetFSList(_KVDiscovery__KVDiscoveryFileSystemListInfo* request,
               _KVDiscovery__KVDiscoveryFileSystemListInfoResponse* response, struct soap* context);
void GetDGList(_KVDiscovery__KVDiscoveryDiskGroupListInfo* request,
               _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* response, struct soap* context);
void GetHVList(_KVDiscovery__KVDiscoveryVolumeListInfo* request,
               _KVDiscovery__KVDiscoveryVolumeListInfoResponse* response, struct soap* context);
void GetBDList(_KVDiscovery__KVDiscoveryBaseDeviceListInfo* request,
               _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse* response, struct soap* context);

// The thread entries of the lister, also called directly: the block's query on its context.
void* FSList_Wrapper(void* block);
void* DGList_Wrapper(void* block);
void* HVList_Wrapper(void* block);
void* BDList_Wrapper(void* block);

// The names of a list request from a key map, in key order; nothing for an empty map. The
// disk-group builder sends the part of a name before its first '/' and marks that entry.
// 302 thrown (after error 302) when the names cannot be allocated.
void FillFileSystemRequest(struct soap* context, structFSInfo* block, const EntityKeyMap& keys);
void FillHostVolumeRequest(struct soap* context, structHVInfo* block, const EntityKeyMap& keys);
void FillBaseDeviceRequest(struct soap* context, structBDInfo* block, const EntityKeyMap& keys);
void FillDiskGroupRequest(struct soap* context, structDGInfo* block, EntityKeyMap& keys);

// The host record: 0 (record, possibly null, in host), 1 on a transport failure, or the
// status of a failure the daemon answered (its numbered report printed); message 1185 is no
// failure here: the flag tells that no storage system can be reached (1185 and no storage
// system).
int GetHostInfo(struct soap* context, KVCommon__KVHost** host, bool includeStorageSystems,
                bool* noStorage);
// The host's storage resources: 301, or 101 after printing why there are none.
int GetStorageResources(struct soap* context,
                        _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse** response,
                        bool* noStorage);
// The entities of a snapshot given by its long name: 0; the integer 1 thrown on a failure.
int GetSnapshotEntities(struct soap* context, const std::string& longName,
                        _KVDiscovery__KVDiscoverySnapshotListInfoResponse** response);
// Whether storage can be created at the path ("/vol/VOL/NAME") of the storage system: 0 yes,
// 1 no or not asked; the long integer 1 thrown on a transport failure.
int CanCreateStorage(const std::string& storageSystem, const std::string& storagePath);
// Creates the storage one creation record describes: 0 created; the failure's status after
// its numbered report, or 1 (transport failure, no answer).
int CreateStorage(struct soap* context, KVProvision__StorageCreateParam* creation);
// Disconnects as the caller's request says: 0; the result code thrown (long) on a failure,
// after its numbered report.
int SnapshotDisconnect(struct soap* context, _KVSnapshotV11__KVSnapshotDisconnect* request);
// The state of a snapshot job (0 running, 1 done, 3 aborted), -1 when the daemon is gone.
int GetSnapshotJobStatus(struct soap* context, const std::string& tag);
// The same, with the answer's message id (72: no such job), or -1 when the call failed.
int GetSnapshotJobStatus(struct soap* context, const std::string& tag, int& messageId);
// The result code of a snapshot job and its text; -1 when the daemon is gone.
int GetSnapshotJobResult(struct soap* context, const std::string& tag, std::string& text);
// The same, with the message's id: the number of the report that made the job fail.
int GetSnapshotJobResult(struct soap* context, const std::string& tag, std::string& text,
                         int& messageId);

// An integer cell of 1 or 0 in the context's memory.
int NewBoolean(struct soap* context, int** cell, bool value);
// Snapshot name, storage system and volume of source copied into target.
int CopySnapshotLocator(struct soap* context, const KVCommon__SnapshotLocator* source,
                        KVCommon__SnapshotLocator* target);

// The file-system and volume-manager type tables of the wizards.
void FsTypeFromName(const std::string& text, int& code);
void FsTypeName(int code, std::string& text);
void VmTypeFromName(const std::string& text, int& code);
void VmTypeName(int code, std::string& text);
int ListFsTypes(const KVCommon__ArrayOfFileSystemType* list, int& count);
int ListVmTypes(const KVCommon__ArrayOfVolumeType* list);
