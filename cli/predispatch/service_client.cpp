// The wizard service client (service_client.h).
//
// Every operation builds its endpoint afresh and runs on the caller's context, so the four
// list queries of the entity lister can run at once in four threads, each on the context of
// its own call block. Nothing here keeps state between calls.
#include "cli/predispatch/service_client.h"

#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/pre_dispatch.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"

namespace {

// Message ids the client knows: no storage-system devices to show, and the configuration
// hint whose text is not shown when the resource list is missing.
constexpr int kNoStorageId = 1185;
constexpr int kConfigurationHintId = 2152;
// The message kind of a warning, and those of errors (fatal, admin, command).
constexpr int kWarningKind = 4;
constexpr int kFirstErrorKind = 1;
constexpr int kLastErrorKind = 3;
// The runtime's connection failure, and its end of input.
constexpr int kConnectFailed = 28;
constexpr int kEndOfInput = -1;
// The message id of a job-status call that got no answer at all.
constexpr int kNoAnswer = -1;

const char kInternalError[] = " Command Error: Internal error in auto detection \n";

// Optional strings of an answer are null when absent, and building a std::string from a null
// pointer is undefined.
std::string textOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// The names of a key map, in key order, as a names list of the context's memory.
KVCommon__ArrayOfName* namesList(struct soap* context, const EntityKeyMap& keys,
                                 EntityKeyMap* marking) {
    KVCommon__ArrayOfName* list = nullptr;
    SoapNew(list, context, soap_new_KVCommon__ArrayOfName);
    try {
        // Room for all names is taken at once, so the push_back calls below do not allocate. Lack
        // of memory is turned into the thrown integer 302 instead of std::bad_alloc.
        list->Name.reserve(keys.size());
    } catch (const std::bad_alloc&) {
        ReportCommandError(CRBL_ERROR_AD_INTERNAL_ERROR, "%s", kInternalError);
        throw static_cast<int>(CRBL_ERROR_AD_INTERNAL_ERROR);
    }
    for (const auto& [index, key] : keys) {
        // A copy, so that shortening the name for the request leaves the key's own name whole.
        std::string sent = key.name;
        size_t slash = sent.find('/');
        // With marking given, `dg1/vol1` is sent as `dg1` and its key is marked as shortened. The
        // caller passes the same map as keys and as marking; operator[] on an index that is
        // already there adds no entry, so the loop over the map stays valid.
        if (marking != nullptr && slash != std::string::npos) {
            sent = sent.substr(0, slash);
            (*marking)[index].marked = true;
        }
        // The list holds pointers, so the text is copied into the context's memory, where it
        // outlives `sent`.
        list->Name.push_back(SoapText(context, sent));
    }
    return list;
}

// The transport failure of a call: the runtime's own report on standard error.
void printFault(struct soap* context) {
    soap_print_fault(context, stderr);
    fflush(stderr);
}

// The four list queries differ only in their types and in the generated call, so they share this
// body. A transport failure prints the fault and throws the integer 101. What the daemon says in
// its answer is not looked at here.
template <class Call, class Request, class Response>
void listQuery(Call call, Request* request, Response* response, struct soap* context) {
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(context, [&] {
            return call(context, endpoint.c_str(), "", request, *response);
        }) != SOAP_OK) {
        printFault(context);
        throw 101;
    }
}

}  // namespace

// Never returns: it throws the integer 1, so code behind a call to it may rely on the pointer it
// has just tested.
void ReportAllocationFailure() {
    fputs("Failed to allocate memory\n", stdout);
    fflush(stdout);
    throw 1;
}

// The copy belongs to the context and must not be freed on its own; it goes when
// FreeServiceContext ends the context.
char* SoapText(struct soap* context, const std::string& text) {
    char* copy = static_cast<char*>(soap_malloc(context, text.size() + 1));
    if (copy == nullptr) ReportAllocationFailure();
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Scheme and port both depend on g_useHttps_daemon, the flag on which InitServiceContext sets up
// TLS, so endpoint and context agree only while the flag stays the same.
std::string GetDaemonEndpoint() {
    if (g_useHttps_daemon) return "https://localhost:" + std::to_string(g_contactHTTPS_port_daemon);
    return "http://localhost:" + std::to_string(g_contactHTTP_port_daemon);
}

namespace {
// Hangs on context->user. Both strings are malloc memory and are released with free, the struct
// itself with delete.
struct ServiceCredentials {
    char* user;
    char* password;
};
}  // namespace

// Brings a context to the point where calls can be made: a clean state, TLS if configured, then
// the credentials. Any failure ends the process, so a return means that the context is ready.
// FreeServiceContext is its counterpart.
void InitServiceContext(struct soap* context) {
    // Contexts are constructed (initialised) where they are declared: start from a clean one.
    soap_done(context);
    soap_init(context);
    if (g_useHttps_daemon) {
        soap_ssl_init();
        if (set_daemon_client_ssl(context) != 0) exit(1);
    }
    // getuid gives the real user, so the requests carry the name of whoever started the program
    // even if its effective user differs.
    struct passwd* account = getpwuid(getuid());
    if (account == nullptr) {
        fputs("\nFailed to get daemon user credentials\n\n", stdout);
        fflush(stdout);
        exit(1);
    }
    char* entryUser = nullptr;
    char* password = nullptr;
    int found = get_userpass(KVX_DAEMON_ENTRY, &entryUser, &password, 1);
    if (found != 0) {
        // Without the password the request would go out with none: say why and stop.
        print_daemon_password_error(found);
        exit(CRBL_ERROR_INITIALIZATION_ERROR);
    }
    // The user name stored with the entry is dropped: the request joins the entry's password with
    // the login name of the account looked up above.
    free(entryUser);
    char* user = strdup(account->pw_name);
    if (user == nullptr) {
        // Wiped before it is freed. explicit_bzero is used because a compiler may drop a plain
        // memset on memory that is about to be released.
        explicit_bzero(password, strlen(password));
        free(password);
        fputs("\nFailed to get daemon user credentials\n\n", stdout);
        fflush(stdout);
        exit(1);
    }
    set_daemon_credentials(context, user, password);
    // The SOAP library drops its credential pointers once a call has sent them, so the context
    // keeps its own hold on the copies for FreeServiceContext to clear and free.
    context->user = new ServiceCredentials{user, password};
}

int ServiceCall(struct soap* context, const std::function<int()>& call) {
    // A refused call reached no operation, so it is made again whatever it asked. The SOAP
    // library drops the credential pointers once a call has sent them: each try sets them.
    auto* held = static_cast<ServiceCredentials*>(context->user);
    // The call may be made several times, so the functions passed in do nothing but issue the
    // request; messages are printed by the callers after the final result.
    return daemon_call_within_a_minute(context, [&] {
        // Null for a context that InitServiceContext did not prepare; the call then runs with
        // whatever credentials the context holds.
        if (held != nullptr) set_daemon_credentials(context, held->user, held->password);
        return call();
    });
}

// The context's pointers are cleared before the strings they refer to are freed, so the teardown
// calls at the end cannot reach released memory.
void FreeServiceContext(struct soap* context) {
    auto* held = static_cast<ServiceCredentials*>(context->user);
    context->user = nullptr;
    context->userid = nullptr;
    context->passwd = nullptr;
    if (held != nullptr) {
        free(held->user);
        if (held->password != nullptr) {
            explicit_bzero(held->password, strlen(held->password));
            free(held->password);
        }
        delete held;
    }
    // The order matters: soap_destroy runs the destructors of the objects the context owns, and
    // soap_end then frees its remaining memory. Every request, answer and SoapText copy made on
    // the context is invalid afterwards.
    soap_destroy(context);
    soap_end(context);
    soap_done(context);
}

// Returns the message's number, not its return code. 0 stands for no message as well as for one
// without a number, and the text is printed as it comes, with no line end added.
int PrintMessage(const KVCommon__KVMessage* message) {
    if (message == nullptr) return 0;
    if (message->text != nullptr && message->text[0] != '\0') {
        fputs(message->text, stdout);
        fflush(stdout);
    }
    return message->messageNumber != nullptr ? *message->messageNumber : 0;
}

std::string MessageIdPrefix(const KVCommon__KVMessage* message) {
    if (message == nullptr || message->messageNumber == nullptr) return std::string();
    char prefix[32];
    // The number is split into thousands and remainder: 2152 becomes `0002-152 `, with the
    // trailing blank that parts it from the text.
    snprintf(prefix, sizeof prefix, "%04d-%03d ", *message->messageNumber / 1000,
             *message->messageNumber % 1000);
    return prefix;
}

bool IsFailureMessage(const KVCommon__KVMessage* message) {
    if (message == nullptr) return false;
    // A severity, when present, decides alone: kind 4 is no failure even with a non-zero return
    // code. The return code counts only when there is no severity.
    if (message->severity != nullptr)
        return *message->severity >= kFirstErrorKind && *message->severity <= kLastErrorKind;
    return message->returnCode != 0;
}

// A message can be a failure by its severity while its return code is 0. The result is then 1, so
// a failure is never passed on as 0.
int FailureStatus(const KVCommon__KVMessage* message) {
    return message != nullptr && message->returnCode != 0 ? message->returnCode : 1;
}

void PrintNumberedMessage(const KVCommon__KVMessage* message) {
    const std::string text = message != nullptr ? textOf(message->text) : std::string();
    // Besides printing nothing for an empty text, this return keeps back() below from being called
    // on an empty string.
    if (text.empty()) return;
    // Ends the line only if the text does not do so itself: number 1185 with the text `No device`
    // prints `0001-185 No device` and a line end.
    fputs((MessageIdPrefix(message) + text + (text.back() == '\n' ? "" : "\n")).c_str(), stdout);
    fflush(stdout);
}

void GetFSList(_KVDiscovery__KVDiscoveryFileSystemListInfo* request,
               _KVDiscovery__KVDiscoveryFileSystemListInfoResponse* response,
               struct soap* context) {
    listQuery(soap_call___KVDiscoveryHttp__KVDiscoveryFileSystemListInfo, request, response,
              context);
}

void GetDGList(_KVDiscovery__KVDiscoveryDiskGroupListInfo* request,
               _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse* response, struct soap* context) {
    listQuery(soap_call___KVDiscoveryHttp__KVDiscoveryDiskGroupListInfo, request, response,
              context);
}

void GetHVList(_KVDiscovery__KVDiscoveryVolumeListInfo* request,
               _KVDiscovery__KVDiscoveryVolumeListInfoResponse* response, struct soap* context) {
    listQuery(soap_call___KVDiscoveryHttp__KVDiscoveryVolumeListInfo, request, response, context);
}

void GetBDList(_KVDiscovery__KVDiscoveryBaseDeviceListInfo* request,
               _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse* response,
               struct soap* context) {
    listQuery(soap_call___KVDiscoveryHttp__KVDiscoveryBaseDeviceListInfo, request, response,
              context);
}

// Has the form of a thread's start routine. The argument must point to a structFSInfo whose
// request and response are already set and which lives until the thread ends. The answer is left
// in the block; the null result carries nothing.
void* FSList_Wrapper(void* argument) {
    auto* block = static_cast<structFSInfo*>(argument);
    GetFSList(block->request, block->response, &block->context);
    return nullptr;
}

void* DGList_Wrapper(void* argument) {
    auto* block = static_cast<structDGInfo*>(argument);
    GetDGList(block->request, block->response, &block->context);
    return nullptr;
}

void* HVList_Wrapper(void* argument) {
    auto* block = static_cast<structHVInfo*>(argument);
    GetHVList(block->request, block->response, &block->context);
    return nullptr;
}

// The argument's type cannot be checked here, so each wrapper must be started with its own kind of
// block, this one with a structBDInfo.
void* BDList_Wrapper(void* argument) {
    auto* block = static_cast<structBDInfo*>(argument);
    GetBDList(block->request, block->response, &block->context);
    return nullptr;
}

// Without names the block is left alone, and its request stays null if it was null. A request that
// is already there is reused and only its list of names is replaced.
void FillFileSystemRequest(struct soap* context, structFSInfo* block, const EntityKeyMap& keys) {
    if (keys.empty()) return;
    if (block->request == nullptr)
        SoapNew(block->request, context, soap_new__KVDiscovery__KVDiscoveryFileSystemListInfo);
    block->request->FileSystemNames = namesList(context, keys, nullptr);
}

void FillHostVolumeRequest(struct soap* context, structHVInfo* block, const EntityKeyMap& keys) {
    if (keys.empty()) return;
    if (block->request == nullptr)
        SoapNew(block->request, context, soap_new__KVDiscovery__KVDiscoveryVolumeListInfo);
    block->request->HostVolumeNames = namesList(context, keys, nullptr);
}

// Makes a new request whenever there are names, where its siblings reuse one that is already set.
void FillBaseDeviceRequest(struct soap* context, structBDInfo* block, const EntityKeyMap& keys) {
    if (keys.empty()) return;
    SoapNew(block->request, context, soap_new__KVDiscovery__KVDiscoveryBaseDeviceListInfo);
    block->request->LunNames = namesList(context, keys, nullptr);
}

// The map is not const here, because sending a name can change its key: `dg1/vol1` is asked for as
// `dg1`, and the mark records that the name was cut.
void FillDiskGroupRequest(struct soap* context, structDGInfo* block, EntityKeyMap& keys) {
    if (keys.empty()) return;
    if (block->request == nullptr)
        SoapNew(block->request, context, soap_new__KVDiscovery__KVDiscoveryDiskGroupListInfo);
    block->request->DiskGroupNames = namesList(context, keys, &keys);
    block->request->Reserved = SoapText(context, "1");
}

// Returns 0 with *host pointing into the context's memory, or non-zero with the reason printed and
// *host not written. An answer without a host also gives 0, so the caller has to test the pointer.
int GetHostInfo(struct soap* context, KVCommon__KVHost** host, bool includeStorageSystems,
                bool* noStorage) {
    _KVDiscovery__KVDiscoveryGetInfo* request = nullptr;
    _KVDiscovery__KVDiscoveryGetInfoResponse* response = nullptr;
    SoapNew(request, context, soap_new__KVDiscovery__KVDiscoveryGetInfo);
    SoapNew(response, context, soap_new__KVDiscovery__KVDiscoveryGetInfoResponse);
    request->IncludeStorageSystems = includeStorageSystems;
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(context, [&] {
            return soap_call___KVDiscoveryHttp__KVDiscoveryGetInfo(context, endpoint.c_str(), "",
                                                                   request, *response);
        }) != SOAP_OK) {
        fputs("\n", stdout);
        fflush(stdout);
        printFault(context);
        return 1;
    }
    const KVCommon__KVMessage* message = response->Message;
    const bool hasId = message != nullptr && message->messageNumber != nullptr;
    // The daemon could not tell: what failed is shown, and nothing is made of a partial host.
    if (IsFailureMessage(message) && !(hasId && *message->messageNumber == kNoStorageId)) {
        fputs("\n", stdout);
        PrintNumberedMessage(message);
        return FailureStatus(message);
    }
    // Written only when the message has a number. Otherwise the caller's value stands and is read
    // just below, so the caller must initialise it.
    if (hasId) *noStorage = *message->messageNumber == kNoStorageId;
    // The list outranks the message: 1185 together with at least one storage system in the answer
    // still gives false.
    if (*noStorage && response->Host != nullptr && response->Host->StorageSystems != nullptr &&
        !response->Host->StorageSystems->StorageSystemInfo.empty())
        *noStorage = false;
    *host = response->Host;
    return 0;
}

// Returns 301 on success and 101 after printing what went wrong. *out is set before the daemon is
// asked, so it points to an answer object even when the call fails, and a non-null pointer is no
// sign of success.
int GetStorageResources(struct soap* context,
                        _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse** out,
                        bool* noStorage) {
    // Throws a string pointer, which a handler for integers does not catch.
    if (context == nullptr) throw "\n Invalid SOAP call";
    auto* request = soap_new__KVDiscovery__KVDiscoveryStorageResourceListInfo(context);
    auto* response = soap_new__KVDiscovery__KVDiscoveryStorageResourceListInfoResponse(context);
    if (request == nullptr || response == nullptr) {
        fputs("\n\n Error (Command error 9000-182): Out of memory\n", stdout);
        fflush(stdout);
        return 101;
    }
    *out = response;
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(context, [&] {
            return soap_call___KVDiscoveryHttp__KVDiscoveryStorageResourceListInfo(
                context, endpoint.c_str(), "", request, *response);
        }) != SOAP_OK) {
        printFault(context);
        return 101;
    }
    const KVCommon__KVMessage* message = response->Message;
    std::string prefix = MessageIdPrefix(message);
    const bool hasId = message != nullptr && message->messageNumber != nullptr;
    // Without a number in the message *noStorage keeps the caller's value, which the next test
    // then reads.
    if (hasId) *noStorage = *message->messageNumber == kNoStorageId;
    const std::string text = message != nullptr ? textOf(message->text) : std::string();
    // On a host with no storage-system devices a missing or empty resource list is to be expected
    // and passes. Otherwise either one ends in 101.
    if (!*noStorage) {
        if (response->StorageResources == nullptr) {
            if (!hasId || *message->messageNumber != kConfigurationHintId)
                fputs((prefix + text).c_str(), stdout);
            fputs("\n", stdout);
            fflush(stdout);
            return 101;
        }
        if (response->StorageResources->KVStorageResourceInfo.empty()) {
            fputs((prefix + text + "\n").c_str(), stdout);
            fflush(stdout);
            return 101;
        }
    }
    // A warning comes with a usable answer: it is shown between its number and its text as
    // `Warning: `, and the result is still 301.
    if (message != nullptr && message->severity != nullptr && *message->severity == kWarningKind) {
        fputs((prefix + "Warning: " + text).c_str(), stdout);
        fflush(stdout);
    }
    return CRBL_AUTODETECTION_SUCCESS;
}

// Returns 0 or throws the integer 1 after saying why; no other result is handed back. The answer
// in *out belongs to the context and must not be used after the context is freed.
int GetSnapshotEntities(struct soap* context, const std::string& longName,
                        _KVDiscovery__KVDiscoverySnapshotListInfoResponse** out) {
    std::string snapshot, system, volume;
    // The locator needs all three parts, so a name that does not split, or splits with an empty
    // part, is refused before the daemon is asked.
    if (SplitSnapshotName(longName, snapshot, system, volume) != 0 || snapshot.empty() ||
        system.empty() || volume.empty()) {
        fputs("\nInvalid format", stdout);
        fflush(stdout);
        throw 1;
    }
    fputs("\nValidating the Snapshot copy and fetching the list of associated \nentities...\n",
          stdout);
    fflush(stdout);
    _KVDiscovery__KVDiscoverySnapshotListInfo* request = nullptr;
    SoapNew(request, context, soap_new__KVDiscovery__KVDiscoverySnapshotListInfo);
    SoapNew(request->SnapshotLocator, context, soap_new_KVCommon__SnapshotLocator);
    request->SnapshotLocator->SnapshotName = SoapText(context, snapshot);
    request->SnapshotLocator->StorageSystemName = SoapText(context, system);
    request->SnapshotLocator->StorageVolumeName = SoapText(context, volume);
    SoapNew(*out, context, soap_new__KVDiscovery__KVDiscoverySnapshotListInfoResponse);
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(context, [&] {
            return soap_call___KVDiscoveryHttp__KVDiscoverySnapshotListInfo(
                context, endpoint.c_str(), "", request, **out);
        }) != SOAP_OK) {
        printFault(context);
        throw 1;
    }
    const _KVDiscovery__KVDiscoverySnapshotListInfoResponse* response = *out;
    if (response->Snapshots == nullptr) {
        fputs("\nSnapshot not found", stdout);
        fflush(stdout);
        throw 1;
    }
    const auto& snapshots = response->Snapshots->KVStorageSnapshot;
    // The locator names a single snapshot copy, so only the first entry is examined. With an empty
    // list the pointer is null and both tests below are passed over.
    const KVCommon__KVStorageSnapshot* first = snapshots.empty() ? nullptr : snapshots[0];
    // Any severity on the entry's message counts as a refusal here, warnings included, which is
    // stricter than IsFailureMessage.
    if (first != nullptr && first->Message != nullptr && first->Message->severity != nullptr) {
        fputs("\n", stdout);
        PrintMessage(first->Message);
        throw 1;
    }
    if (first != nullptr && (first->StorageResources == nullptr ||
                             first->StorageResources->KVStorageResource.empty())) {
        fputs("No entities associated with Snapshot copy: ", stdout);
        PrintMessage(response->Message);
        throw 1;
    }
    return 0;
}

// Returns 0 when the daemon raises no numbered message, and 1 when it does or when an argument is
// empty. Failures of memory or transport throw a long, which a handler for int does not match.
int CanCreateStorage(const std::string& storageSystem, const std::string& storagePath) {
    struct soap context;
    InitServiceContext(&context);
    // Frees the context on every way out, the throws included. It is declared after
    // InitServiceContext, so it only ever sees an initialised context.
    struct Release {
        struct soap* context;
        ~Release() { FreeServiceContext(context); }
    } release{&context};
    if (storageSystem.empty() || storagePath.empty()) return 1;
    auto* request = soap_new__KVProvision__KVProvisionCanCreateStorage(&context);
    auto* response = soap_new__KVProvision__KVProvisionCanCreateStorageResponse(&context);
    if (request == nullptr || response == nullptr) throw 1L;
    request->StorageVolumePath = soap_strdup(&context, storagePath.c_str());
    request->StorageSystemName = soap_strdup(&context, storageSystem.c_str());
    if (request->StorageVolumePath == nullptr || request->StorageSystemName == nullptr) throw 1L;
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(&context, [&] {
            return soap_call___KVProvisionHttp__KVProvisionCanCreateStorage(
                &context, endpoint.c_str(), "", request, *response);
        }) != SOAP_OK)
        throw 1L;
    // Any number in the message means no, whatever its severity; a message without one is printed
    // and counts as yes.
    return PrintMessage(response->Message) != 0 ? 1 : 0;
}

namespace {

// The names of a creation that no request can carry (see ParseNames::hasUnsendableCharacter):
// the first one found, or null.
const char* unsendableName(const KVProvision__StorageCreateParam* creation) {
    // Igroups come first, then LUNs, disk group, host volume and mount points, so with several bad
    // names the earliest in that order is reported. The pointers are borrowed from the creation,
    // and null ones are skipped in the final loop.
    std::vector<const char*> names;
    if (creation->IgroupNames != nullptr)
        names.insert(names.end(), creation->IgroupNames->Name.begin(),
                     creation->IgroupNames->Name.end());
    if (creation->LunInfo != nullptr)
        for (const KVProvision__LunCreateParam* lun : creation->LunInfo->LunCreateParam)
            if (lun != nullptr) names.push_back(lun->LunName);
    if (creation->DiskGroup != nullptr) names.push_back(creation->DiskGroup->Name);
    if (creation->HostVolume != nullptr) names.push_back(creation->HostVolume->Name);
    if (creation->FileSystem != nullptr && creation->FileSystem->MountPoints != nullptr)
        names.insert(names.end(), creation->FileSystem->MountPoints->Name.begin(),
                     creation->FileSystem->MountPoints->Name.end());
    for (const char* name : names)
        if (name != nullptr && ParseNames::hasUnsendableCharacter(name)) return name;
    return nullptr;
}

}  // namespace

// Returns 0 once the daemon has answered with a list of created storage, otherwise a non-zero
// status. The request only points to `creation`, so the caller must keep it alive until this
// returns.
int CreateStorage(struct soap* context, KVProvision__StorageCreateParam* creation) {
    if (context == nullptr) return 1;
    // Refused before anything is asked: the daemon could not read the request at all.
    if (const char* name = creation != nullptr ? unsendableName(creation) : nullptr) {
        fprintf(stdout,
                "0002-962 Invalid name: %s\nA name may not hold a control character (shown here "
                "as \"?\").\n",
                ParseNames::printable(name).c_str());
        fflush(stdout);
        return 1;
    }
    _KVProvision__KVProvisionCreateStorage* request = nullptr;
    _KVProvision__KVProvisionCreateStorageResponse* response = nullptr;
    SoapNew(request, context, soap_new__KVProvision__KVProvisionCreateStorage);
    SoapNew(request->StorageCreateParams, context, soap_new_KVProvision__ArrayOfStorageCreateParam);
    request->StorageCreateParams->StorageCreateParam.push_back(creation);
    SoapNew(response, context, soap_new__KVProvision__KVProvisionCreateStorageResponse);
    fputs("\nCreating storage with the provided configuration. Please wait...\n\n", stdout);
    fflush(stdout);
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(context, [&] {
            return soap_call___KVProvisionHttp__KVProvisionCreateStorage(context, endpoint.c_str(),
                                                                         "", request, *response);
        }) != SOAP_OK) {
        fputs("Soap Error. Failed to create storage.\n", stdout);
        fflush(stdout);
        return 1;
    }
    const KVCommon__KVMessage* message = response->Message;
    if (IsFailureMessage(message)) {
        PrintNumberedMessage(message);
        return FailureStatus(message);
    }
    // Failures of kinds 1 to 3 have already returned. What remains with a severity is printed; a
    // warning lets the report go on, while any other numbered message ends with 1.
    if (message != nullptr && message->severity != nullptr) {
        int id = PrintMessage(message);
        if (*message->severity != kWarningKind && id != 0) return 1;
    }
    if (response->CreatedStorageList == nullptr) {
        fputs("Failed to create storage: the answer names no storage created.\n", stdout);
        fflush(stdout);
        return 1;
    }
    const auto& created = response->CreatedStorageList->CreatedStorage;
    std::string lines;
    for (const KVProvision__CreatedStorage* entry : created) {
        // Every level of the answer may be absent. An entry without its LUN information is left
        // out instead of being printed half filled.
        if (entry == nullptr || entry->BaseDevice == nullptr) continue;
        const KVCommon__StorageSystemResource* where = entry->BaseDevice->StorageSystemResource;
        const KVCommon__LunInformation* lun = where != nullptr ? where->LunInformation : nullptr;
        if (lun == nullptr) continue;
        // One line for each LUN, for example `LUN sys1:/vol/vol1/lun1 to device file mapping =>
        // /dev/sdb`. textOf turns a missing part into nothing.
        lines += "\nLUN " + textOf(lun->StorageSystemName) + ":/vol/" +
                 textOf(lun->StorageVolumeName) + "/" + textOf(lun->LunName) +
                 " to device file mapping => " + textOf(entry->BaseDevice->DeviceName);
    }
    // Disk group, host volume and file system are read from the first entry alone: a creation has
    // room for just one of each, while it can hold several LUNs.
    if (!created.empty() && created[0] != nullptr) {
        const KVProvision__CreatedStorage* first = created[0];
        if (first->DiskGroup != nullptr)
            lines += "\n\tDisk group " + textOf(first->DiskGroup->Name) + " created";
        if (first->HostVolume != nullptr && first->HostVolume->Parameters != nullptr)
            lines += "\n\tHost volume " + textOf(first->HostVolume->Parameters->Name) + " created";
        if (first->FileSystem != nullptr)
            lines += "\n\tFile system " + textOf(first->FileSystem->Name) + " created";
    }
    fputs(lines.c_str(), stdout);
    fflush(stdout);
    return 0;
}

// Returns 0 or throws a long: 1 for a transport failure, otherwise the daemon's return code.
int SnapshotDisconnect(struct soap* context, _KVSnapshotV11__KVSnapshotDisconnect* request) {
    _KVSnapshotV11__KVSnapshotDisconnectResponse* response = nullptr;
    SoapNew(response, context, soap_new__KVSnapshotV11__KVSnapshotDisconnectResponse);
    std::string endpoint = GetDaemonEndpoint();
    if (ServiceCall(context, [&] {
            return soap_call___KVSnapshotHttp__KVSnapshotDisconnect(context, endpoint.c_str(), "",
                                                                    request, *response);
        }) != SOAP_OK) {
        printFault(context);
        throw 1L;
    }
    // Only the return code decides here, not the severity, so a warning with return code 0 is
    // printed further down and the call succeeds.
    if (response->Message != nullptr && response->Message->returnCode != 0) {
        PrintNumberedMessage(response->Message);
        throw static_cast<long>(response->Message->returnCode);
    }
    PrintMessage(response->Message);
    return 0;
}

int GetSnapshotJobStatus(struct soap* context, const std::string& tag) {
    int messageId = 0;
    return GetSnapshotJobStatus(context, tag, messageId);
}

// Returns the job's state, or -1 when the daemon could not be reached or ended the connection.
// After any other transport error the function goes on to read the state from the answer object,
// and an absent state counts as 0.
int GetSnapshotJobStatus(struct soap* context, const std::string& tag, int& messageId) {
    _KVSnapshot__KVSnapshotJobStatus* request = nullptr;
    _KVSnapshot__KVSnapshotJobStatusResponse* response = nullptr;
    SoapNew(request, context, soap_new__KVSnapshot__KVSnapshotJobStatus);
    request->JobId = SoapText(context, tag);
    SoapNew(response, context, soap_new__KVSnapshot__KVSnapshotJobStatusResponse);
    std::string endpoint = GetDaemonEndpoint();
    // Preset so that the caller can tell the two cases apart: -1 remains after a failed call,
    // while an answer without a number sets 0.
    messageId = kNoAnswer;
    if (ServiceCall(context, [&] {
            return soap_call___KVSnapshotHttp__KVSnapshotJobStatus(context, endpoint.c_str(), "",
                                                                   request, *response);
        }) != SOAP_OK) {
        printFault(context);
        if (context->error == kConnectFailed || context->error == kEndOfInput) return -1;
    } else {
        messageId = response->Message != nullptr && response->Message->messageNumber != nullptr
                        ? *response->Message->messageNumber
                        : 0;
    }
    return response->JobState != nullptr ? *response->JobState : 0;
}

int GetSnapshotJobResult(struct soap* context, const std::string& tag, std::string& text) {
    int messageId = 0;
    return GetSnapshotJobResult(context, tag, text, messageId);
}

// Returns the return code of the answer's message, or 0 if there is no message, in which case
// `text` keeps what the caller had in it.
int GetSnapshotJobResult(struct soap* context, const std::string& tag, std::string& text,
                         int& messageId) {
    _KVSnapshot__KVSnapshotJobResult* request = nullptr;
    _KVSnapshot__KVSnapshotJobResultResponse* response = nullptr;
    SoapNew(request, context, soap_new__KVSnapshot__KVSnapshotJobResult);
    request->JobId = SoapText(context, tag);
    SoapNew(response, context, soap_new__KVSnapshot__KVSnapshotJobResultResponse);
    std::string endpoint = GetDaemonEndpoint();
    int rc = ServiceCall(context, [&] {
        return soap_call___KVSnapshotHttp__KVSnapshotJobResult(context, endpoint.c_str(), "",
                                                               request, *response);
    });
    int result = 0;
    messageId = 0;
    if (response->Message != nullptr) {
        result = response->Message->returnCode;
        text = textOf(response->Message->text);
        if (response->Message->messageNumber != nullptr)
            messageId = *response->Message->messageNumber;
    }
    // Tested after the message has been read, so a failed connection gives -1 whatever result was
    // set above.
    if (rc != SOAP_OK && (context->error == kConnectFailed || context->error == kEndOfInput))
        return -1;
    return result;
}

// Optional booleans of a request are pointers, where null means not given, so a value needs a cell
// of its own in the context's memory. If that cannot be had, the pointer is cleared before the
// throw and no stale one stays behind.
int NewBoolean(struct soap* context, int** cell, bool value) {
    int* integer = static_cast<int*>(soap_malloc(context, sizeof(int)));
    if (integer == nullptr) {
        *cell = nullptr;
        ReportAllocationFailure();
    }
    *integer = value ? 1 : 0;
    *cell = integer;
    return 0;
}

// A deep copy: the target's strings belong to `context` and stay valid after the source is
// released. A null name in the source becomes an empty string in the target. Both pointers must be
// non-null.
int CopySnapshotLocator(struct soap* context, const KVCommon__SnapshotLocator* source,
                        KVCommon__SnapshotLocator* target) {
    target->SnapshotName = SoapText(context, textOf(source->SnapshotName));
    target->StorageSystemName = SoapText(context, textOf(source->StorageSystemName));
    target->StorageVolumeName = SoapText(context, textOf(source->StorageVolumeName));
    return 0;
}

namespace {

// One row serves reading, writing and listing, so a new type needs only a new row. The spellings
// are kept apart because they can differ: code 3 is written as VXFS but listed as VxFS.
struct FsTypeRow {
    int code;
    const char* read;     // the word read (case-insensitive)
    const char* written;  // FsTypeName
    const char* listed;   // ListFsTypes
};
// Code 5 has no row, so lookups treat it like any other unknown code.
const FsTypeRow kFsTypes[] = {
    {0, "NTFS", "NTFS", "NTFS"}, {1, "JFS", "JFS", "JFS"},    {2, "JFS2", "JFS2", "JFS2"},
    {3, "VxFS", "VXFS", "VxFS"}, {4, "EXT3", "EXT3", "EXT3"}, {6, "UFS", "UFS", "UFS"},
};

const FsTypeRow* fsTypeRow(int code) {
    for (const FsTypeRow& row : kFsTypes)
        if (row.code == code) return &row;
    return nullptr;
}

}  // namespace

void FsTypeFromName(const std::string& text, int& code) {
    // 7 stays as the result for a word that matches no row, the empty one included; `ext3` gives 4
    // and `vxfs` gives 3.
    code = 7;
    for (const FsTypeRow& row : kFsTypes)
        if (strcasecmp(text.c_str(), row.read) == 0) code = row.code;
}

// An unknown code leaves the text as it was, so the caller should give it a value beforehand.
void FsTypeName(int code, std::string& text) {
    if (const FsTypeRow* row = fsTypeRow(code)) text = row->written;
}

// An empty text and an unknown word differ: the first gives 3, the second 1, which is also the
// result for `LVM`. Case is ignored, so `svm` gives 2.
void VmTypeFromName(const std::string& text, int& code) {
    if (text.empty())
        code = 3;
    else if (strcasecmp(text.c_str(), "VxVM") == 0)
        code = 0;
    else if (strcasecmp(text.c_str(), "SVM") == 0)
        code = 2;
    else
        code = 1;
}

void VmTypeName(int code, std::string& text) {
    // Every code but 0 and 2 reads as LVM, including the 3 that VmTypeFromName gives for an empty
    // text.
    text = code == 0 ? "VXVM" : code == 2 ? "SVM" : "LVM";
}

// A null or empty list returns 1 and prints nothing. `count` is added to and not reset, so the
// caller starts it at 0.
int ListFsTypes(const KVCommon__ArrayOfFileSystemType* list, int& count) {
    if (list == nullptr || list->FileSystemType.empty()) return 1;
    std::string line = "\nFollowing are the available types of file system(s):\n";
    for (int code : list->FileSystemType) {
        const FsTypeRow* row = fsTypeRow(code);
        // Codes without a row are neither printed nor counted: a list of 2, 5 and 4 shows JFS2 and
        // EXT3 and adds 2. If no code is known, the heading still appears and the result is 0, so
        // only `count` tells that there is nothing to choose.
        if (row == nullptr) continue;
        line += std::string(row->listed) + "\t";
        ++count;
    }
    line += "\n";
    fputs(line.c_str(), stdout);
    fflush(stdout);
    return 0;
}

// Only a null list gives 1; an empty one prints the heading alone and returns 0.
int ListVmTypes(const KVCommon__ArrayOfVolumeType* list) {
    if (list == nullptr) return 1;
    std::string line = "\nFollowing are the available types of Volume Manager(s):\n";
    for (const KVCommon__VolumeType* entry : list->VolumeType) {
        // Entries without a logical volume carry no volume manager to name and are passed over.
        if (entry == nullptr || entry->LogicalVolume == nullptr) continue;
        const int code = entry->LogicalVolume->VolumeManager;
        // Follows the same rule as VmTypeName, with 0 and 2 named and the rest LVM, but spells
        // code 0 as VxVM instead of VXVM.
        line += std::string(code == 0 ? "VxVM" : code == 2 ? "SVM" : "LVM") + "\t";
    }
    line += "\n";
    fputs(line.c_str(), stdout);
    fflush(stdout);
    return 0;
}
