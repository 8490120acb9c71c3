// The discovery service's operations (see KvapiDiscovery.h). Every list operation runs the
// storage show command of its kind as a synchronous job; the handler goes on only in the
// job's child daemon, after the command has filled the response, and there rewrites the
// message of a successful listing before the child sends it.
#include "sbl/services/KvapiDiscovery.h"

#include <errno.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "common/process.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

namespace {

constexpr int kDiscoveryModule = 2;
#define DISC_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, kDiscoveryModule, __VA_ARGS__)
#define SNAP_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_SNAPSHOT, __VA_ARGS__)

// Resource types of the discovery service.
enum {
    kTypeLun = 0,
    kTypeDiskGroup = 4,
    kTypeHostVolume = 5,
    kTypeFileSystem = 6,
    kTypeSnapshot = 11
};

// Codes of the snapshot list's own refusals (their exit statuses are the error table's):
// 14 for what the request lacks, 10 for a kind that has no snapshots, 11 when a name cannot be
// copied.
constexpr int kSnapListInvalid = CRBL_ERROR_OBJECT_BUSY;
constexpr int kSnapListWrongKind = CRBL_ERROR_INVALID_NAME;
constexpr int kSnapListNoCopy = CRBL_ERROR_DEVICE_NOT_FOUND;

int elementOfType(int type) {
    switch (type) {
        case kTypeLun:
            return CMD_ELEMENT_LUN;
        case kTypeDiskGroup:
            return CMD_ELEMENT_DG;
        case kTypeHostVolume:
            return CMD_ELEMENT_HVOL;
        case kTypeFileSystem:
            return CMD_ELEMENT_FS;
        default:
            return -1;
    }
}

// A refusal of the request, before any job.
int refuse(struct soap* soap, KVCommon__KVMessage* message, int number, const char* text) {
    kvapi::setFailure(soap, message, number, CRBL_COMMANDERROR_LEVEL, CRBL_ERROR_INVALID_ARGUMENTS,
                      text);
    return CRBL_ERROR_INVALID_ARGUMENTS;
}

std::vector<std::string> namesOf(const KVCommon__ArrayOfName* list) {
    std::vector<std::string> names;
    if (list)
        for (const char* name : list->Name) names.push_back(name ? name : "");
    return names;
}

// A heap record with its command line; the element list of `type` holds the names, or, with
// none, the flag *whenNone is set.
int buildListRecord(const char* builder, const char* cmdLine, int type,
                    const std::vector<std::string>& names, int32_t command_info::*whenNone,
                    command_info** record) {
    kvapi::RecordMemory heap(nullptr, true);
    command_info* built = heap.newRecord();
    if (!built) {
        DISC_TRACE(CRBL_FATALERROR_LEVEL, "%s: record allocation failed, errno %d", builder, errno);
        return CRBL_ERROR_NO_MEMORY;
    }
    built->cmd_line = heap.copy(cmdLine);
    int ret = built->cmd_line ? 0 : CRBL_ERROR_NO_MEMORY;
    if (ret == 0 && names.empty()) built->*whenNone = 1;
    if (ret == 0 && !names.empty()) ret = kvapi::setElementList(heap, built, type, names);
    if (ret != 0) {
        DISC_TRACE(CRBL_FATALERROR_LEVEL, "%s: copy failed, errno %d", builder, errno);
        heap.release(built);
        return ret;
    }
    *record = built;
    return 0;
}

// The steps every list operation shares; Post runs in the child daemon after the command.
template <class Request, class Response, class Build, class Post>
int listOperation(struct soap* soap, const char* name, int cmdType, Request* request,
                  Response& response, Build build, Post post) {
    DISC_TRACE(CRBL_DEBUG_LEVEL, "KvapiDiscovery::%s() starting.", name);
    int ret = authenticate(soap);
    if (ret != 0) {
        DISC_TRACE(CRBL_ADMINERROR_LEVEL, "KvapiDiscovery::%s(): authentication failed", name);
        return ret;
    }
    response.Message = kvapi::newMessage(soap, -1);
    if (!response.Message) return KVAPI_SOAP_FAILURE;
    command_info* record = nullptr;
    ret = build(soap, request, response.Message, &record);
    if (ret == CRBL_ERROR_INVALID_ARGUMENTS) return SOAP_OK;
    if (ret != 0) return KVAPI_SOAP_FAILURE;
    ret = kvapi::execute_and_return(soap, cmdType, record, free_command_info_arg, &response,
                                    JOB_INPUT_SYNC_REQUEST);
    if (ret != 0) {
        DISC_TRACE(CRBL_FATALERROR_LEVEL,
                   "KvapiDiscovery::%s() crbl_create_job failure. ret val = %d", name, ret);
        return KVAPI_SOAP_FAILURE;
    }
    CRBL_ASSERT(!daemonMaster);
    // The post-processing leaves a failed command's message alone, but for the one that
    // listed nothing (checkEmptyAndPartial).
    post(response);
    return SOAP_OK;
}

}  // namespace

// ----- builders -------------------------------------------------------------------------------

int KvapiDiscovery::verify_and_build_base_device_command_info(
    struct soap* soap, const _KVDiscovery__KVDiscoveryBaseDeviceListInfo* request,
    KVCommon__KVMessage* message, command_info** record) {
    if (!request) return refuse(soap, message, 2700, "ERROR: Input Structure Can Not Be Null");
    if (request->InitiatorName)
        return refuse(soap, message, 2702,
                      "ERROR: Unsupported argument InitiatorName passed by caller");
    return buildListRecord("verify_and_build_base_device_command_info",
                           "KVAPI command discover base device", CMD_ELEMENT_LUN,
                           namesOf(request->LunNames), &command_info::devices, record);
}

int KvapiDiscovery::verify_and_build_disk_group_command_info(
    struct soap* soap, const _KVDiscovery__KVDiscoveryDiskGroupListInfo* request,
    KVCommon__KVMessage* message, command_info** record) {
    if (!request)
        return refuse(soap, message, 2696,
                      "Input structure '_KVDiscovery__KVDiscoveryDiskGroupListInfo' can not be "
                      "NULL");
    return buildListRecord("verify_and_build_disk_group_command_info",
                           "KVAPI command discover disk group", CMD_ELEMENT_DG,
                           namesOf(request->DiskGroupNames), &command_info::all, record);
}

int KvapiDiscovery::verify_and_build_host_volume_command_info(
    struct soap* soap, const _KVDiscovery__KVDiscoveryVolumeListInfo* request,
    KVCommon__KVMessage* message, command_info** record) {
    if (!request)
        return refuse(soap, message, 2698,
                      "Input structure '_KVDiscovery__KVDiscoveryVolumeListInfo' can not be NULL");
    return buildListRecord("verify_and_build_host_volume_command_info",
                           "KVAPI command discover host volume", CMD_ELEMENT_HVOL,
                           namesOf(request->HostVolumeNames), &command_info::all, record);
}

int KvapiDiscovery::build_file_system_command_info(
    struct soap*, const _KVDiscovery__KVDiscoveryFileSystemListInfo* request, KVCommon__KVMessage*,
    command_info** record) {
    return buildListRecord("build_file_system_command_info", "KVAPI command discover file system",
                           CMD_ELEMENT_FS, namesOf(request ? request->FileSystemNames : nullptr),
                           &command_info::all, record);
}

int KvapiDiscovery::verify_and_build_stor_res_command_info(
    struct soap* soap, const _KVDiscovery__KVDiscoveryStorageResourceListInfo* request,
    KVCommon__KVMessage* message, command_info** record) {
    if (!request)
        return refuse(soap, message, 2692,
                      "Input structure 'KVDiscoveryStorageResourceListInfo' can not be NULL");
    const KVCommon__ArrayOfKVStorageResource* resources = request->StorageResources;
    if (resources && request->ResourceType)
        return refuse(soap, message, 2694,
                      "Input structure 'StorageResources' and 'ResourceType' can not Be passed "
                      "in same request");
    if (request->ResourceType && elementOfType(*request->ResourceType) < 0)
        return refuse(soap, message, 2722, "Input resource type is invalid\n");
    std::vector<std::string> names;
    int element = CMD_ELEMENT_LUN;
    if (resources && !resources->KVStorageResource.empty()) {
        const KVCommon__KVStorageResource* first = resources->KVStorageResource.front();
        const int firstType = first ? first->ResourceType : -1;
        element = elementOfType(firstType);
        if (element < 0)
            return refuse(soap, message, 2723, "One or more input resource type is invalid\n");
        for (const KVCommon__KVStorageResource* resource : resources->KVStorageResource) {
            if (!resource || resource->ResourceType != firstType)
                return refuse(soap, message, 2724,
                              "Input structure Error: Multiple Types of filespecs are not "
                              "allowed in a single call\n");
            names.push_back(resource->ResourceName ? resource->ResourceName : "");
        }
    }
    return buildListRecord("verify_and_build_stor_res_command_info",
                           "KVAPI command discover all the resources", element, names,
                           &command_info::all, record);
}

int KvapiDiscovery::build_get_info_command_info(const _KVDiscovery__KVDiscoveryGetInfo* request,
                                                command_info** record) {
    kvapi::RecordMemory heap(nullptr, true);
    command_info* built = heap.newRecord();
    if (!built) return CRBL_ERROR_NO_MEMORY;
    built->cmd_line = heap.copy("KVAPI command discovery get info");
    if (!built->cmd_line) {
        heap.release(built);
        return CRBL_ERROR_NO_MEMORY;
    }
    built->all = request && request->IncludeStorageSystems ? 1 : 0;
    *record = built;
    return 0;
}

int KvapiDiscovery::build_snap_list_command_info(
    struct soap* soap, const _KVDiscovery__KVDiscoverySnapshotListInfo* request,
    command_info** record, const char** text) {
    *text = nullptr;
    kvapi::RecordMemory memory(soap);
    command_info* built = memory.newRecord();
    if (!built || !(built->cmd_line = memory.copy("KVAPI command discover snapshots"))) {
        *text = "No Memory!";
        return CRBL_ERROR_NO_MEMORY;
    }
    built->status = 1;
    built->cli_debug = 0;
    // The one name of the request: a named resource, else what the locator names.
    bool haveName = false;
    const char* name = nullptr;
    int type = 0;
    const KVCommon__KVStorageResource* resource = request->StorageResource;
    const KVCommon__SnapshotLocator* locator = request->SnapshotLocator;
    if (resource && resource->ResourceName) {
        haveName = true;
        name = resource->ResourceName;
        type = resource->ResourceType;
    } else if (locator) {
        haveName = true;
        if (!locator->SnapshotName) {
            *text = "no snap name specified";
            return kSnapListInvalid;
        }
        const KVCommon__KVStorageResource* named = locator->StorageResource;
        if (named && named->ResourceName) {
            name = named->ResourceName;
            type = named->ResourceType;
        } else if (locator->StorageSystemName && locator->StorageVolumeName) {
            std::string full = std::string(locator->StorageSystemName) + ":/vol/" +
                               locator->StorageVolumeName + ":" + locator->SnapshotName;
            name = soap_strdup(soap, full.c_str());
            type = kTypeSnapshot;
            if (!name) {
                *text = "copy failed";
                return kSnapListNoCopy;
            }
        } else {
            *text = "not proper volume or storage system name";
            return kSnapListInvalid;
        }
    }
    if (haveName) {
        int code = 0;
        int element = type == kTypeSnapshot ? CMD_ELEMENT_SNAPNAME : elementOfType(type);
        if (!name) {
            code = kSnapListInvalid;
        } else if (element >= 0) {
            if (kvapi::setElementListNoCopy(memory, built, element, {const_cast<char*>(name)}) != 0)
                code = kSnapListNoCopy;
            else
                built->resource_type = element;
        } else if (type >= 1 && type <= 10) {
            code = kSnapListWrongKind;
        }
        if (code != 0) {
            *text = "copy failed";
            return code;
        }
    }
    *record = built;
    return 0;
}

// ----- post-processing ------------------------------------------------------------------------

std::string KvapiDiscovery::noDevicesText(bool https) {
    std::string text =
        "Command error: no TESSALY devices to show or add the host to the trusted hosts "
        "(options trusted.hosts) ";
    if (https) text += "and enable SSL ";
    text += "on the filer or retry after changing kelvane.conf to use ";
    text += https ? "http" : "https";
    text += " for filer communication and restarting kelvane daemon.";
    return text;
}

void KvapiDiscovery::checkEmptyAndPartial(struct soap* soap, KVCommon__KVMessage* message,
                                          bool hasList, size_t entries, size_t requested,
                                          bool missingIsEmpty, int partialNumber,
                                          const char* partialText) {
    if (!message) return;
    // A listing that found nothing fails in the command with the nothing-listed status before
    // this rule sees it, with no list at all; the client only knows the host has no storage to
    // show from 1185, so that failure gets the same answer as an empty result. Any other
    // failure is left alone.
    const bool nothingListed =
        message->messageNumber != nullptr &&
        *message->messageNumber == CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
    const bool empty = hasList ? entries == 0 : (missingIsEmpty || nothingListed);
    if (message->returnCode != 0 && !(nothingListed && empty)) return;
    if (empty) {
        kvapi::setFailure(soap, message, 1185, CRBL_COMMANDERROR_LEVEL, CRBL_ERROR_NOT_FOUND,
                          noDevicesText(g_useHttps != 0).c_str());
        return;
    }
    if (requested > 0 && requested > entries) {
        kvapi::setMessageInt(soap, &message->severity, CRBL_WARNING_LEVEL);
        kvapi::setMessageInt(soap, &message->messageNumber, partialNumber);
        message->source = soap_strdup(soap, KVAPI_HANDLER_SOURCE);
        message->text = soap_strdup(soap, partialText);
    }
}

void KvapiDiscovery::filterStorageResources(
    const _KVDiscovery__KVDiscoveryStorageResourceListInfo* request,
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& response) {
    if (!request || !response.StorageResources) return;
    std::vector<KVCommon__KVStorageResourceInfo*>& entries =
        response.StorageResources->KVStorageResourceInfo;
    auto named = [&](const KVCommon__KVStorageResourceInfo* entry) {
        for (const KVCommon__KVStorageResource* asked :
             request->StorageResources->KVStorageResource) {
            if (!asked || !asked->ResourceName || asked->ResourceType != entry->ResourceType)
                continue;
            if ((entry->Name && std::string(entry->Name) == asked->ResourceName) ||
                (entry->SecondName && std::string(entry->SecondName) == asked->ResourceName))
                return true;
        }
        return false;
    };
    std::vector<KVCommon__KVStorageResourceInfo*> kept;
    for (KVCommon__KVStorageResourceInfo* entry : entries) {
        if (!entry) continue;
        if (request->ResourceType && entry->ResourceType != *request->ResourceType) continue;
        if (request->StorageResources && !named(entry)) continue;
        kept.push_back(entry);
    }
    entries.swap(kept);
}

// ----- operations -----------------------------------------------------------------------------

int __KVDiscoveryHttp__KVDiscoveryGetInfo(struct soap* soap,
                                          _KVDiscovery__KVDiscoveryGetInfo* request,
                                          _KVDiscovery__KVDiscoveryGetInfoResponse& response) {
    DISC_TRACE(CRBL_DEBUG_LEVEL,
               "KvapiDiscovery::__KVDiscoveryHttp__KVDiscoveryGetInfo() starting.");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    response.Message = kvapi::newMessage(soap, CRBL_INFO_LEVEL);
    if (!response.Message) return KVAPI_SOAP_FAILURE;
    command_info* record = nullptr;
    if (KvapiDiscovery::build_get_info_command_info(request, &record) != 0)
        return KVAPI_SOAP_FAILURE;
    ret = kvapi::execute_and_return(soap, KVAPI_DISCOVERY_GET_INFO, record, free_command_info_arg,
                                    &response, JOB_INPUT_SYNC_REQUEST);
    if (ret != 0) {
        DISC_TRACE(CRBL_FATALERROR_LEVEL,
                   "Kvapi::__KVDiscoveryHttp__KVDiscoveryGetInfo() crbl_create_job failure. ret "
                   "val = %d",
                   ret);
        return KVAPI_SOAP_FAILURE;
    }
    return SOAP_OK;
}

int __KVDiscoveryHttp__KVDiscoveryBaseDeviceListInfo(
    struct soap* soap, _KVDiscovery__KVDiscoveryBaseDeviceListInfo* request,
    _KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse& response) {
    return listOperation(
        soap, "__KVDiscoveryHttp__KVDiscoveryBaseDeviceListInfo", KVAPI_DISCOVERY_BASE_DEVICE,
        request, response, KvapiDiscovery::verify_and_build_base_device_command_info,
        [&](_KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse& r) {
            KvapiDiscovery::checkEmptyAndPartial(
                soap, r.Message, r.BaseDevices != nullptr,
                r.BaseDevices ? r.BaseDevices->KVBaseDevice.size() : 0,
                namesOf(request->LunNames).size(), false, 2704, "Base device(s) partially found");
        });
}

int __KVDiscoveryHttp__KVDiscoveryDiskGroupListInfo(
    struct soap* soap, _KVDiscovery__KVDiscoveryDiskGroupListInfo* request,
    _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse& response) {
    return listOperation(soap, "__KVDiscoveryHttp__KVDiscoveryDiskGroupListInfo",
                         KVAPI_DISCOVERY_DISK_GROUP, request, response,
                         KvapiDiscovery::verify_and_build_disk_group_command_info,
                         [&](_KVDiscovery__KVDiscoveryDiskGroupListInfoResponse& r) {
                             KvapiDiscovery::checkEmptyAndPartial(
                                 soap, r.Message, r.DiskGroups != nullptr,
                                 r.DiskGroups ? r.DiskGroups->KVDiskGroup.size() : 0,
                                 namesOf(request->DiskGroupNames).size(), true, 2710,
                                 "Disk group(s) partially found");
                         });
}

int __KVDiscoveryHttp__KVDiscoveryVolumeListInfo(
    struct soap* soap, _KVDiscovery__KVDiscoveryVolumeListInfo* request,
    _KVDiscovery__KVDiscoveryVolumeListInfoResponse& response) {
    return listOperation(soap, "__KVDiscoveryHttp__KVDiscoveryVolumeListInfo",
                         KVAPI_DISCOVERY_HOST_VOLUME, request, response,
                         KvapiDiscovery::verify_and_build_host_volume_command_info,
                         [&](_KVDiscovery__KVDiscoveryVolumeListInfoResponse& r) {
                             KvapiDiscovery::checkEmptyAndPartial(
                                 soap, r.Message, r.HostVolumes != nullptr,
                                 r.HostVolumes ? r.HostVolumes->KVHostVolume.size() : 0,
                                 namesOf(request->HostVolumeNames).size(), false, 2708,
                                 "Host Volume(s) partially found");
                         });
}

int __KVDiscoveryHttp__KVDiscoveryFileSystemListInfo(
    struct soap* soap, _KVDiscovery__KVDiscoveryFileSystemListInfo* request,
    _KVDiscovery__KVDiscoveryFileSystemListInfoResponse& response) {
    return listOperation(soap, "__KVDiscoveryHttp__KVDiscoveryFileSystemListInfo",
                         KVAPI_DISCOVERY_FILE_SYSTEM, request, response,
                         KvapiDiscovery::build_file_system_command_info,
                         [&](_KVDiscovery__KVDiscoveryFileSystemListInfoResponse& r) {
                             KvapiDiscovery::checkEmptyAndPartial(
                                 soap, r.Message, r.FileSystems != nullptr,
                                 r.FileSystems ? r.FileSystems->KVFileSystem.size() : 0,
                                 namesOf(request ? request->FileSystemNames : nullptr).size(), true,
                                 2712, "File System(s) partially found");
                         });
}

int __KVDiscoveryHttp__KVDiscoveryStorageResourceListInfo(
    struct soap* soap, _KVDiscovery__KVDiscoveryStorageResourceListInfo* request,
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& response) {
    return listOperation(
        soap, "__KVDiscoveryHttp__KVDiscoveryStorageResourceListInfo",
        KVAPI_DISCOVERY_RESOURCE_LIST_INFO, request, response,
        KvapiDiscovery::verify_and_build_stor_res_command_info,
        [&](_KVDiscovery__KVDiscoveryStorageResourceListInfoResponse& r) {
            KvapiDiscovery::filterStorageResources(request, r);
            size_t asked =
                request->StorageResources ? request->StorageResources->KVStorageResource.size() : 0;
            KvapiDiscovery::checkEmptyAndPartial(
                soap, r.Message, r.StorageResources != nullptr,
                r.StorageResources ? r.StorageResources->KVStorageResourceInfo.size() : 0, asked,
                false, 2706, "Storage Resource(s) partially found");
        });
}

int __KVDiscoveryHttp__KVDiscoverySnapshotListInfo(
    struct soap* soap, _KVDiscovery__KVDiscoverySnapshotListInfo* request,
    _KVDiscovery__KVDiscoverySnapshotListInfoResponse& response) {
    SNAP_TRACE(CRBL_DEBUG_LEVEL,
               "KvapiSnapshot::__KVDiscoveryHttp__KVDiscoverySnapshotListInfo() starting.");
    int ret = authenticate(soap);
    if (ret != 0) return ret;
    response.Message = kvapi::newMessage(soap, CRBL_INFO_LEVEL);
    if (!response.Message) return KVAPI_SOAP_FAILURE;
    int code = 0;
    const char* text = nullptr;
    command_info* record = nullptr;
    if (!request || (!request->StorageResource && !request->SnapshotLocator)) {
        code = kSnapListInvalid;
        text = "Not valid inputs";
    } else {
        code = KvapiDiscovery::build_snap_list_command_info(soap, request, &record, &text);
        if (code == 0) {
            code = kvapi::execute_and_return(soap, KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO, record,
                                             nullptr, &response, JOB_INPUT_SYNC_REQUEST);
            if (code != 0) text = "Error:api execution failed";
        }
    }
    if (code != 0) {
        kvapi::setFailure(soap, response.Message, code, CRBL_COMMANDERROR_LEVEL, code,
                          text ? text : "Snap List KVAPI failed");
        SNAP_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "KvapiSnapshot::__KVDiscoveryHttp__KVDiscoverySnapshotListInfo(): %s",
                   text ? text : "Snap List KVAPI failed");
    }
    return SOAP_OK;
}

// Declared by the service, not served: the runtime answers with a fault.
int __KVDiscoveryHttp__KVDiscoveryInitiatorListInfo(
    struct soap*, _KVDiscovery__KVDiscoveryInitiatorListInfo*,
    _KVDiscovery__KVDiscoveryInitiatorListInfoResponse&) {
    return kvapi::notImplemented();
}

int __KVDiscoveryHttp__KVDiscoveryInitiatorTargetListInfo(
    struct soap*, _KVDiscovery__KVDiscoveryInitiatorTargetListInfo*,
    _KVDiscovery__KVDiscoveryInitiatorTargetListInfoResponse&) {
    return kvapi::notImplemented();
}

// ----- the NetTcp binding: the same operations ------------------------------------------------

#define DISCOVERY_FORWARD(OP)                                                     \
    int __KVDiscoveryNetTcp__##OP(struct soap* soap, _KVDiscovery__##OP* request, \
                                  _KVDiscovery__##OP##Response& response) {       \
        return __KVDiscoveryHttp__##OP(soap, request, response);                  \
    }

DISCOVERY_FORWARD(KVDiscoveryGetInfo)
DISCOVERY_FORWARD(KVDiscoveryStorageResourceListInfo)
DISCOVERY_FORWARD(KVDiscoveryBaseDeviceListInfo)
DISCOVERY_FORWARD(KVDiscoveryDiskGroupListInfo)
DISCOVERY_FORWARD(KVDiscoveryVolumeListInfo)
DISCOVERY_FORWARD(KVDiscoveryFileSystemListInfo)
DISCOVERY_FORWARD(KVDiscoverySnapshotListInfo)
DISCOVERY_FORWARD(KVDiscoveryInitiatorListInfo)
DISCOVERY_FORWARD(KVDiscoveryInitiatorTargetListInfo)
