/*
 * Asks the management servers whether a user may do an operation on a storage object, dataset,
 * policy, group or enclave. A process-wide object holds the server clients, the user name and the
 * cache and retry settings. checkRbac walks the servers in order, dispatch picks the check for the
 * resource type, and that check builds a request and sends it. The first server that grants or
 * denies settles the matter; the cache is read when no server answers. Results come back as
 * numbers, 0 meaning granted, and denials and failed checks add texts to the caller's message
 * list.
 */
#include "sbl/owm/COWMRbac.h"

#include <unistd.h>

#include <exception>
#include <stdexcept>
#include <vector>

#include "log/trace.h"
#include "sbl/core/ConfigListVersions.h"
#include "sbl/core/HeldObject.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/OwmAnswers.h"
#include "sbl/owm/OwmUtils.h"

namespace {

// Operation's access checks and the config list command's version column ask the management
// servers through these from the program's start.
const bool g_rbacServerCallsSet = set_rbac_server_calls(rbacServerCalls());
// Both constants exist for the side effect of their initialisers, which run during static
// initialisation; without them the calls would not be set here.
const bool g_versionSet = set_management_server_version_call(managementServerVersion);

// 1, 2 and 5 are message numbers, while 21041, 0 and 6 are results compared with what a server's
// check returns; the two sets are unrelated.
constexpr int kInvalidPath = 1;
constexpr int kEmptyList = 2;
constexpr int kNoServerAnswered = 5;
constexpr int kUnknownObject = 21041;
constexpr int kGranted = 0;
constexpr int kDenied = 6;

// The one object of the process; it lives until the process ends.
std::unique_ptr<COWMRbac> g_owmRbacInstance;

// outer holding middle holding leaf with the text.
qa_elem_t* nest(const char* outer, const char* middle, const char* leaf, const std::string& text) {
    qa_elem_t* top = qa_elem_new(outer);
    qa_elem_t* mid = qa_elem_new(middle);
    qa_child_add_string(mid, leaf, text.c_str());
    // From here on the child belongs to the tree, which is freed once from its root by
    // FreeRequest; mid must not be freed by itself.
    qa_child_add(top, mid);
    return top;
}

// "volume-identifier" holding "volume-resource" with the host and volume identifiers.
qa_elem_t* volumeIdentifier(COWM* client, const std::string& system, const std::string& volume) {
    qa_elem_t* id = qa_elem_new("volume-identifier");
    qa_elem_t* resource = qa_elem_new("volume-resource");
    qa_child_add(resource, client->makeHostIdentifier(system));
    qa_child_add(resource, client->makeVolumeIdentifier(volume));
    qa_child_add(id, resource);
    return id;
}

// Frees a request however its send ends.
struct FreeRequest {
    void operator()(qa_elem_t* request) const { qa_elem_free(request); }
};
using HeldRequest = Held<qa_elem_t, FreeRequest>;

}  // namespace

COWMRbac::COWMRbac(bool openServers) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::COWMRbac()");
    if (!openServers) return;
    readConfigParms();
    try {
        // A constructor that throws gets no destructor call, so the handler has to release the
        // clients itself.
        COWMFactory::getServers(servers);
    } catch (...) {
        // The clients opened before the failure go with this half-made object.
        COWMFactory::deinit(servers);
        throw;
    }
}

COWMRbac::~COWMRbac() {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::~COWMRbac()");
    COWMFactory::deinit(servers);
}

// Creates the object at first use. If construction throws, the holder stays empty and the next
// call tries again. The pointer is borrowed: the caller must not delete it, and it is good until
// forgetOWMRbac or the end of the process.
COWMRbac* COWMRbac::getOWMRbac() {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::getOWMRbac()");
    if (!g_owmRbacInstance) g_owmRbacInstance.reset(getNewOWMRbac());
    return g_owmRbacInstance.get();
}

// The destructor releases the clients, and pointers taken earlier from getOWMRbac dangle
// afterwards. The next getOWMRbac reads the settings and opens the servers anew.
void COWMRbac::forgetOWMRbac() {
    g_owmRbacInstance.reset();
}

COWMRbac* COWMRbac::getNewOWMRbac() {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::getNewOWMRbac()");
    return new COWMRbac(true);
}

// Returns the result of the user name lookup, 0 for success; the cache and retry settings are
// stored in either case.
int COWMRbac::readConfigParms() {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::readConfigParms()");
    long timeout = 0, wait = 0, tries = 0;
    getRbacCacheSettings(cacheEnabled, timeout);
    getRbacRetrySettings(wait, tries);
    cacheTimeout = static_cast<int32_t>(timeout);
    refreshTime = static_cast<int32_t>(wait);
    refreshRetries = static_cast<int32_t>(tries);
    OWM_TRACE2(CRBL_VERBOSE_LEVEL,
               "COWMRbac::readConfigParms: cache:%d timeout:%ld refreshTime: %ld refreshRetry: %ld",
               cacheEnabled ? 1 : 0, timeout, wait, tries);
    int result = determineUserName("", userName);
    if (result == 0)
        OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::readConfigParms: username: %s", userName.c_str());
    return result;
}

// typeElement ends up inside resource-identifier, inside resource, and is part of the returned
// tree, so the caller frees just the root. userName has to be set before this runs.
qa_elem_t* COWMRbac::newRequest(const std::string& operation, qa_elem_t* typeElement) const {
    qa_elem_t* request = qa_elem_new("rbac-access-check");
    qa_child_add_string(request, "admin-name-or-id", userName.c_str());
    qa_child_add_string(request, "operation", operation.c_str());
    qa_elem_t* resource = qa_elem_new("resource");
    qa_elem_t* identifier = qa_elem_new("resource-identifier");
    qa_child_add(identifier, typeElement);
    qa_child_add(resource, identifier);
    qa_child_add(request, resource);
    return request;
}

// Takes the storage system's name as object, not the full path. The same request may go out
// several times, so a send must leave it whole. With refreshRetries 3 and refreshTime 10 there are
// up to four sends and 30 seconds of sleep in the calling thread; with 0 retries, 21041 comes back
// right after the refresh.
int COWMRbac::executeRbac(COWM* client, qa_elem_t* request, int32_t, const std::string& object) {
    int outcome = client->executeRbacApi(request);
    if (outcome != kUnknownObject) return outcome;
    // The server has not seen the object yet: it looks at the storage system again.
    const OwmTextList monitors{"lun", "qtree", "file_system"};
    client->qapi_owm_object_refresh(object, &monitors);
    for (int32_t i = 0; i < refreshRetries && outcome == kUnknownObject; ++i) {
        OWM_TRACE2(CRBL_INFO_LEVEL,
                   "COWMRbac::executeRbac: resource not found, sleeping for %ld seconds\n",
                   static_cast<long>(refreshTime));
        // The wait comes before the new send to give the refresh time to work. The test also keeps
        // a negative value from turning into a huge unsigned one.
        if (refreshTime > 0) sleep(static_cast<unsigned>(refreshTime));
        outcome = client->executeRbacApi(request);
    }
    return outcome;
}

// Sent once, so 21041 comes back without refresh or wait. Dataset, policy, group and enclave
// checks do likewise; aggregate, volume, qtree and lun go through executeRbac.
int COWMRbac::checkFilerAccess(COWM* client, const std::string& name,
                               const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkFilerAccess:rbac-access-check for filer:%s operation:%s",
               name.c_str(), operation.c_str());
    HeldRequest g{newRequest(operation, nest("filer", "filer-resource", "filer-name", name))};
    return client->executeRbacApi(g.get());
}

int COWMRbac::checkAggrAccess(COWM* client, const std::string& name, const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkAggrAccess:rbac-access-check for aggr:%s operation:%s", name.c_str(),
               operation.c_str());
    size_t slash = name.find('/');
    // At least two characters must stand before the slash and one after it. In filer1:/aggr0 the
    // slash is at 7, so system takes the first 6 characters, filer1, and aggregate is aggr0.
    if (slash == std::string::npos || slash < 2 || slash + 1 >= name.size()) {
        OWM_TRACE2(CRBL_INFO_LEVEL, "Invalid aggregate path %s", name.c_str());
        OWM_ERROR(kInvalidPath, "aggregate", name.c_str());
    }
    const std::string system = name.substr(0, slash - 1);
    const std::string aggregate = name.substr(slash + 1);
    qa_elem_t* type = qa_elem_new("aggregate");
    qa_elem_t* resource = qa_elem_new("aggregate-resource");
    qa_child_add(resource, nest("aggregate-resource-name-or-id", "aggregate-name-or-id",
                                "aggregate-name", aggregate));
    qa_child_add(resource, nest("filer-identifier", "filer-resource", "filer-name", system));
    qa_child_add(type, resource);
    HeldRequest g{newRequest(operation, type)};
    return executeRbac(client, g.get(), kRbacTypeAggregate, system);
}

// Rewrites name from its parts: system f1 and volume v1 give f1:/vol/v1. dispatch passes the name
// in checkRbac's copy, so later servers, the cache and the messages see this form.
int COWMRbac::checkVolAccess(COWM* client, std::string& name, const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkVolAccess:rbac-access-check for volume: %s operation:%s",
               name.c_str(), operation.c_str());
    std::string system, volume;
    if (getStoragePathSystem(name, system) != 0 || getStoragePathVolume(name, volume) != 0) {
        OWM_TRACE2(CRBL_INFO_LEVEL, "Invalid volume path %s", name.c_str());
        OWM_ERROR(kInvalidPath, "volume", name.c_str());
    }
    name = system + ":/vol/" + volume;
    qa_elem_t* type = qa_elem_new("volume");
    qa_elem_t* resource = qa_elem_new("volume-resource");
    qa_child_add(resource, client->makeHostIdentifier(system));
    qa_child_add(resource, client->makeVolumeIdentifier(volume));
    qa_child_add(type, resource);
    HeldRequest g{newRequest(operation, type)};
    return executeRbac(client, g.get(), kRbacTypeVolume, system);
}

int COWMRbac::checkQtreeAccess(COWM* client, std::string& name, const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkQtreeAccess:rbac-access-check for qtree: %s operation: %s",
               name.c_str(), operation.c_str());
    std::string system, volume, qtree;
    if (getStoragePathSystem(name, system) != 0 || getStoragePathVolume(name, volume) != 0 ||
        getStoragePathQtree(name, qtree) != 0) {
        OWM_TRACE2(CRBL_INFO_LEVEL, "Invalid qtree path %s", name.c_str());
        OWM_ERROR(kInvalidPath, "qtree", name.c_str());
    }
    name = system + ":/vol/" + volume + "/" + qtree;
    qa_elem_t* type = qa_elem_new("qtree");
    qa_elem_t* resource = qa_elem_new("qtree-resource");
    // A qtree or lun names its volume through a whole volume-identifier, whereas the volume check
    // puts the host and volume identifiers straight into its resource.
    qa_child_add(resource, volumeIdentifier(client, system, volume));
    qa_child_add(resource, client->makeQtreeIdentifier(qtree));
    qa_child_add(type, resource);
    HeldRequest g{newRequest(operation, type)};
    return executeRbac(client, g.get(), kRbacTypeQtree, system);
}

int COWMRbac::checkLunAccess(COWM* client, const std::string& name, const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkLunAccess:rbac-access-check for lun:%s operation:%s", name.c_str(),
               operation.c_str());
    std::string system, volume, qtree, lun;
    if (getStoragePathLunParts(name, system, volume, qtree, lun) != 0) {
        OWM_TRACE2(CRBL_INFO_LEVEL, "Invalid lun path %s", name.c_str());
        OWM_ERROR(kInvalidPath, "lun", name.c_str());
    }
    // The name starts at the volume: v1/l1 for a lun directly in it, v1/q1/l1 for one in a qtree.
    // Without the separate case an empty qtree would give a double slash.
    const std::string lunName =
        qtree.empty() ? volume + "/" + lun : volume + "/" + qtree + "/" + lun;
    qa_elem_t* type = qa_elem_new("lun");
    qa_elem_t* resource = qa_elem_new("lun-resource");
    qa_child_add(resource, volumeIdentifier(client, system, volume));
    qa_child_add(resource, client->makeLunIdentifier(lunName));
    qa_child_add(type, resource);
    HeldRequest g{newRequest(operation, type)};
    return executeRbac(client, g.get(), kRbacTypeLun, system);
}

int COWMRbac::checkDatasetAccess(COWM* client, const std::string& name,
                                 const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkDatasetAccess:rbac-access-check for dataset:%s operation:%s",
               name.c_str(), operation.c_str());
    HeldRequest g{
        newRequest(operation, nest("dataset", "dataset-resource", "dataset-name", name))};
    return client->executeRbacApi(g.get());
}

int COWMRbac::checkPolicyAccess(COWM* client, const std::string& name,
                                const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkPolicyAccess:rbac-access-check for policy:%s operation:%s",
               name.c_str(), operation.c_str());
    HeldRequest g{newRequest(operation, nest("policy", "policy-resource", "policy-name", name))};
    return client->executeRbacApi(g.get());
}

int COWMRbac::checkGroupAccess(COWM* client, const std::string& name,
                               const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkGroupAccess:rbac-access-check for group:%s operation:%s",
               name.c_str(), operation.c_str());
    HeldRequest g{newRequest(operation, nest("group", "group-resource", "group-name", name))};
    return client->executeRbacApi(g.get());
}

int COWMRbac::checkEnclaveAccess(COWM* client, const std::string& name,
                                 const std::string& operation) {
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkEnclaveAccess:rbac-access-check for enclave:%s operation:%s",
               name.c_str(), operation.c_str());
    HeldRequest g{
        newRequest(operation, nest("enclave", "enclave-resource", "enclave-name-or-uuid", name))};
    return client->executeRbacApi(g.get());
}

// r is not const because the volume and qtree checks rewrite r.name. A new resource type needs a
// case here, or it ends in the exception below.
int COWMRbac::dispatch(COWM* client, RbacResource& r) {
    switch (r.type) {
        case kRbacTypeFiler:
            return checkFilerAccess(client, r.name, r.capability);
        case kRbacTypeAggregate:
            return checkAggrAccess(client, r.name, r.capability);
        case kRbacTypeVolume:
            return checkVolAccess(client, r.name, r.capability);
        case kRbacTypeQtree:
            return checkQtreeAccess(client, r.name, r.capability);
        case kRbacTypeLun:
            return checkLunAccess(client, r.name, r.capability);
        case kRbacTypeDataset:
            return checkDatasetAccess(client, r.name, r.capability);
        case kRbacTypePolicy:
            return checkPolicyAccess(client, r.name, r.capability);
        case kRbacTypeGroup:
            return checkGroupAccess(client, r.name, r.capability);
        default:
            OWM_TRACE2(CRBL_INFO_LEVEL,
                       "COWMRbac::checkRbac: Resource type invalid, Internal error");
            throw std::invalid_argument("Resource type invalid, Internal error");
    }
}

// Returns 0 for granted, 6 for denied, or else the last other result a server gave. A grant adds
// nothing to messages; a denial or a failed check adds one text.
int COWMRbac::checkRbac(const RbacResource& asked, std::list<std::string>& messages) {
    if (asked.name.empty()) {
        _tagKVXException e;
        e.code = kInvalidPath;
        e.message = "Internal error. Resource name is empty";
        e.status = CRBL_ERROR_INTERNAL_ERROR;
        throw e;
    }
    // Copied because a check may rewrite the name, and asked belongs to the caller.
    RbacResource resource = asked;
    const char* type = rbacTypeName(resource.type);
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkRbac: resource name: %s operation: %s type: %s user: %s",
               resource.name.c_str(), resource.capability.c_str(), type, userName.c_str());
    std::string serverList, answering;
    int outcome = 0;
    // Needed because outcome starts at 0, which is also kGranted: without this flag a round with
    // no reply would pass as a grant.
    bool answered = false;
    for (COWM* client : servers) {
        if (!serverList.empty()) serverList += ", ";
        serverList += client->getServerName();
        int result;
        try {
            result = dispatch(client, resource);
        } catch (const _tagKVXException& e) {
            OWM_TRACE2(CRBL_INFO_LEVEL, "COWMRbac::checkRbac: Overwatch %s: %s",
                       client->getServerName().c_str(), e.message.c_str());
            continue;
        } catch (const std::exception& e) {
            continue;
        }
        answered = true;
        outcome = result;
        // Both answers are final, so a denial from the first server is not overruled by a grant
        // from the second. With 21041, for instance, the next server is asked; if that one throws,
        // 21041 stays as the outcome.
        if (outcome == kGranted || outcome == kDenied) {
            answering = client->getServerName();
            break;
        }
    }
    if (!answered) {
        int cached = 0;
        // The cache is a fallback and not a shortcut: servers are asked first, and lookupCache
        // returns 0 for a hit.
        if (!(cacheEnabled && lookupCache(this, resource, cached) == 0)) {
            OWM_TRACE2(CRBL_INFO_LEVEL,
                       "COWMRbac::checkRbac: ALL configured OWM servers %s are not reachable.",
                       serverList.c_str());
            OWM_ERROR(kNoServerAnswered);
        }
        outcome = cached;
    } else if (outcome == kGranted || outcome == kDenied) {
        // Kept for a time when no server answers. Other results are not stored, as they settle
        // nothing.
        updateCache(this, resource, outcome);
    }
    if (outcome == kGranted) {
        OWM_TRACE2(CRBL_INFO_LEVEL,
                   "COWMRbac::checkRbac: %s access granted on %s %s for user %s on Overwatch "
                   "server %s\n",
                   resource.capability.c_str(), type, resource.name.c_str(), userName.c_str(),
                   answering.c_str());
        return kGranted;
    }
    if (outcome == kDenied) {
        messages.push_back(resource.capability + " access denied on " + type + " " + resource.name +
                           " for user " + userName + " on Overwatch server " + answering);
        OWM_TRACE2(CRBL_INFO_LEVEL,
                   "COWMRbac::checkRbac: %s access denied on %s %s for user %s on Overwatch "
                   "server %s\n",
                   resource.capability.c_str(), type, resource.name.c_str(), userName.c_str(),
                   answering.c_str());
        return kDenied;
    }
    std::string text = "Could not check " + resource.capability + " access on " + type + " " +
                       resource.name + " for user " + userName + " on Overwatch server(s) " +
                       serverList + "\nReason: ";
    for (COWM* client : servers) {
        const std::string reason = client->getFailureReason();
        OWM_TRACE2(CRBL_INFO_LEVEL, "COWMRbac::checkRbac: Overwatch %s, reason: %s\n",
                   client->getServerName().c_str(), reason.c_str());
        text += reason + " on Overwatch server " + client->getServerName() + "\n";
    }
    messages.push_back(text);
    OWM_TRACE2(CRBL_INFO_LEVEL,
               "COWMRbac::checkRbac: Could not check %s access on %s %s for user %s on Overwatch "
               "server(s) %s\n",
               resource.capability.c_str(), type, resource.name.c_str(), userName.c_str(),
               serverList.c_str());
    return outcome;
}

// Returns the last status that is not 0: statuses 6, 0 and 21041 give 21041, and the denial shows
// just in messages.
int COWMRbac::checkRbac(const RbacResourceList& resources, std::list<std::string>& messages) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::checkRbac(list)");
    // An empty list has to be an error, since the loop would leave result at 0, which reads as
    // granted.
    if (resources.empty()) {
        OWM_TRACE2(CRBL_INFO_LEVEL, "Input resource list is empty.\n");
        OWM_ERROR(kEmptyList);
    }
    int result = 0;
    // Every resource is asked, also after a denial, so that all denials are told at once.
    for (const RbacResource& resource : resources) {
        int status = checkRbac(resource, messages);
        if (status != 0) result = status;
    }
    return result;
}

int COWMRbac::checkRbac(const RbacAppList& list, std::list<std::string>& messages) {
    OWM_TRACE2(CRBL_VERBOSE_LEVEL, "COWMRbac::checkRbac(Applist)");
    // Has to come before the checks, because newRequest and the messages read the user from the
    // object. The name stays set after the call.
    userName = list.userName;
    return checkRbac(list.resources, messages);
}
