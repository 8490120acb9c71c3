// The dataset commands that name host entities (access points) or snapshots: members added and
// removed, snapshots registered as a backup, local backups, restores in place and to new
// paths, and mounts of a backup under new names; and their helpers.
//
// Access points arrive in the record's element lists, one list per kind, in command-line
// order. For restore and mount the command language appends " -snapname NAME" to each access
// point given with -ap: such an entry names the entity the snapshot belongs to; the others are
// sources, or source/destination pairs. The record's texts belong to the script's option hash:
// they are copied, never cut in place.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/dataset_client.h"
#include "cli/kelvane/dataset_client_internal.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace {

using namespace dataset_client;

const char* const kSnapshotMarker = " -snapname ";

// The four kinds an access point may be, with their resource type codes.
struct Kind {
    int element;
    int type;
};
const Kind kAccessKinds[] = {
    {CMD_ELEMENT_FS, 6}, {CMD_ELEMENT_HVOL, 5}, {CMD_ELEMENT_DG, 4}, {CMD_ELEMENT_LUN, 12}};

int typeOfKind(int element) {
    for (const Kind& kind : kAccessKinds)
        if (kind.element == element) return kind.type;
    if (element == CMD_ELEMENT_FILE) return 9;
    return -1;
}

bool marked(const char* entry) {
    return strstr(entry, kSnapshotMarker) != nullptr;
}

bool anyAccessPoint(const cli_command_info* info) {
    for (const Kind& kind : kAccessKinds)
        if (elementCount(info, kind.element) > 0) return true;
    return false;
}

// The file-system type code of -fstype, or the refusal. 0 with *code (-1 when not given).
int translateFileSystem(const cli_command_info* info, int refusal, int* code) {
    *code = -1;
    if (!info->fstype) return CRBL_SUCCESS;
    *code = fileSystemCode(info->fstype);
    if (*code < 0) {
        fprintf(stderr, "File System %s is not supported.\n", info->fstype);
        return refusal;
    }
    return CRBL_SUCCESS;
}

// The three names of a split snapshot name, released with the object.
struct SplitName {
    bool isLong = false;
    char* system = nullptr;
    char* volume = nullptr;
    char* snapshot = nullptr;
    ~SplitName() {
        free(system);
        free(volume);
        free(snapshot);
    }
};

}  // namespace

int split_long_snapshot_name(const char* text, bool* isLong, char** system, char** volume,
                             char** snapshot) {
    *isLong = false;
    *system = *volume = *snapshot = nullptr;
    if (!text) return CRBL_SUCCESS;
    const char* cut = strstr(text, ":/vol/");
    if (!cut) {
        *snapshot = strdup(text);
        return *snapshot ? CRBL_SUCCESS : CRBL_ERROR_NO_MEMORY;
    }
    const char* volumeStart = cut + strlen(":/vol/");
    const char* colon = strchr(volumeStart, ':');
    if (!colon) {
        fputs("Incorrect snapshot name format\n", stderr);
        return CRBL_ERROR_NOT_FOUND;
    }
    *system = strndup(text, cut - text);
    *volume = strndup(volumeStart, colon - volumeStart);
    *snapshot = strdup(colon + 1);
    if (!*system || !*volume || !*snapshot) {
        free(*system);
        free(*volume);
        free(*snapshot);
        *system = *volume = *snapshot = nullptr;
        return CRBL_ERROR_NO_MEMORY;
    }
    *isLong = true;
    return CRBL_SUCCESS;
}

char* resource_type_name(int type) {
    const char* name;
    switch (type) {
        case 0:
            name = "Device";
            break;
        case 4:
            name = "Disk Group";
            break;
        case 5:
            name = "Host Volume";
            break;
        case 6:
            name = "File System";
            break;
        case 9:
            name = "File";
            break;
        case 10:
            name = "Directory";
            break;
        case 12:
            name = "Lun";
            break;
        default:
            name = "Unknown type";
            break;
    }
    char* buffer = (char*)calloc(1, 1024);
    if (buffer) snprintf(buffer, 1024, "%s", name);
    return buffer;
}

namespace {

// Sets the locator's entity from the first access point that carries the snapshot marker (in
// the order file systems, host volumes, disk groups, LUNs); none leaves it absent.
void find_snapshot_access_point(KVCommon__SnapshotLocator* locator, const cli_command_info* info) {
    for (const Kind& kind : kAccessKinds) {
        int count = elementCount(info, kind.element);
        for (int i = 0; i < count; ++i) {
            const char* entry = elementName(info, kind.element, i);
            const char* marker = strstr(entry, kSnapshotMarker);
            if (!marker) continue;
            size_t length = marker - entry;
            char* name = (char*)soap_malloc(&soap, length + 1);
            if (!name) return;
            memcpy(name, entry, length);
            name[length] = '\0';
            locator->StorageResource = newResource(kind.type, nullptr);
            if (locator->StorageResource) locator->StorageResource->ResourceName = name;
            return;
        }
    }
}

// The locator of restore and mount: the first -s name, split, and the marked access point.
int buildSnapshotLocator(const cli_command_info* info, KVCommon__SnapshotLocator** out) {
    SplitName split;
    const char* first = elementCount(info, CMD_ELEMENT_SNAPNAME) > 0
                            ? elementName(info, CMD_ELEMENT_SNAPNAME, 0)
                            : nullptr;
    int status = split_long_snapshot_name(first, &split.isLong, &split.system, &split.volume,
                                          &split.snapshot);
    if (status != CRBL_SUCCESS) return status;
    KVCommon__SnapshotLocator* locator = soap_new_KVCommon__SnapshotLocator(&soap);
    locator->SnapshotName = copyText(split.snapshot);
    if (split.isLong) {
        locator->StorageSystemName = copyText(split.system);
        locator->StorageVolumeName = copyText(split.volume);
    }
    find_snapshot_access_point(locator, info);
    *out = locator;
    return CRBL_SUCCESS;
}

// Source/destination pairs of one kind into mappings[index...]: an entry with the marker is
// passed over; otherwise it and the entry after it are a pair. A source without its
// destination is not sent.
void fill_mappings(std::vector<KVCommonV11__StorageResourceMapping*>& mappings, size_t* index,
                   int element, const cli_command_info* info) {
    int type = typeOfKind(element);
    if (type < 0 || element == CMD_ELEMENT_FILE) {
        fputs("Incorrect access point type specified\n", stderr);
        return;
    }
    int count = elementCount(info, element);
    for (int i = 0; i < count;) {
        const char* source = elementName(info, element, i);
        if (marked(source)) {
            ++i;
            continue;
        }
        if (i + 1 >= count || *index >= mappings.size()) break;
        const char* destination = elementName(info, element, i + 1);
        KVCommonV11__StorageResourceMapping* mapping = mappings[*index];
        mapping->SourceResource = newResource(type, source);
        mapping->DestinationResource = newResource(type, destination);
        if (info->shared) mapping->Shared = newInt(1);
        ++*index;
        i += 2;
    }
}

// The mapping list of a restore to new paths or a mount: half the unmarked access points.
KVCommonV11__ArrayOfStorageResourceMapping* buildMappings(const cli_command_info* info) {
    int unmarked = 0;
    for (const Kind& kind : kAccessKinds) {
        int count = elementCount(info, kind.element);
        for (int i = 0; i < count; ++i)
            if (!marked(elementName(info, kind.element, i))) ++unmarked;
    }
    auto* list = soap_new_KVCommonV11__ArrayOfStorageResourceMapping(&soap);
    for (int i = 0; i < unmarked / 2; ++i)
        list->StorageResourceMapping.push_back(soap_new_KVCommonV11__StorageResourceMapping(&soap));
    size_t index = 0;
    for (const Kind& kind : kAccessKinds)
        fill_mappings(list->StorageResourceMapping, &index, kind.element, info);
    list->StorageResourceMapping.resize(index);
    return list;
}

// One restore record per unmarked access point of one kind (file systems, host volumes, disk
// groups, LUNs, single files).
void fill_restore_params(KVDataset__ArrayOfRestoreParam* list, int element,
                         const cli_command_info* info) {
    int type = typeOfKind(element);
    if (type < 0) {
        fputs("Incorrect access point type specified\n", stderr);
        return;
    }
    int count = elementCount(info, element);
    for (int i = 0; i < count; ++i) {
        const char* entry = elementName(info, element, i);
        if (marked(entry)) continue;
        KVDataset__RestoreParam* param = soap_new_KVDataset__RestoreParam(&soap);
        param->StorageResource = newResource(type, entry);
        if (info->shared) param->Shared = newInt(1);
        list->RestoreParam.push_back(param);
    }
}

// Every access point as an entity reference, in the order of the kinds.
KVCommon__ArrayOfKVStorageResource* accessPointList(const cli_command_info* info) {
    auto* list = soap_new_KVCommon__ArrayOfKVStorageResource(&soap);
    for (const Kind& kind : kAccessKinds) {
        int count = elementCount(info, kind.element);
        for (int i = 0; i < count; ++i)
            list->KVStorageResource.push_back(
                newResource(kind.type, elementName(info, kind.element, i)));
    }
    return list;
}

}  // namespace

namespace dataset_client {

int datasetAddMembers(cli_command_info* info, bool remove) {
    int fileSystem = -1;
    int status = translateFileSystem(
        info, remove ? CRBL_ERROR_DATASET_OPERATION : CRBL_ERROR_NOT_SUPPORTED, &fileSystem);
    if (status != CRBL_SUCCESS) return status;
    KVCommon__ArrayOfKVStorageResource* members = accessPointList(info);
    if (remove) {
        auto* request = soap_new__KVDataset__KVDatasetMemberRemove(&soap);
        auto* reply = soap_new__KVDataset__KVDatasetMemberRemoveResponse(&soap);
        request->DatasetName = copyText(info->dn);
        request->StorageResources = members;
        if (fileSystem >= 0) request->FileSystemType = newInt(fileSystem);
        request->VirtualizationType = copyText(info->vmtype);
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetMemberRemove(&soap, server, "", request,
                                                                    *reply);
        });
        status = afterCall(reply->Message);
    } else {
        auto* request = soap_new__KVDataset__KVDatasetMemberAdd(&soap);
        auto* reply = soap_new__KVDataset__KVDatasetMemberAddResponse(&soap);
        request->DatasetName = copyText(info->dn);
        request->StorageResources = members;
        if (fileSystem >= 0) request->FileSystemType = newInt(fileSystem);
        request->VirtualizationType = copyText(info->vmtype);
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetMemberAdd(&soap, server, "", request,
                                                                 *reply);
        });
        status = afterCall(reply->Message);
    }
    return status != kReplyRead ? status : succeeded();
}

int datasetBackupAdd(cli_command_info* info) {
    auto* locators = soap_new_KVCommon__ArrayOfSnapshotLocator(&soap);
    int snapshots = elementCount(info, CMD_ELEMENT_SNAPNAME);
    if (!anyAccessPoint(info)) {
        for (int i = 0; i < snapshots; ++i) {
            SplitName split;
            int status =
                split_long_snapshot_name(elementName(info, CMD_ELEMENT_SNAPNAME, i), &split.isLong,
                                         &split.system, &split.volume, &split.snapshot);
            if (status != CRBL_SUCCESS) return status;
            if (!split.isLong) {
                fputs("Long snapshot name must be specified.\n", stderr);
                return CRBL_ERROR_NOT_SUPPORTED;
            }
            auto* locator = soap_new_KVCommon__SnapshotLocator(&soap);
            locator->SnapshotName = copyText(split.snapshot);
            locator->StorageSystemName = copyText(split.system);
            locator->StorageVolumeName = copyText(split.volume);
            locators->SnapshotLocator.push_back(locator);
        }
    } else {
        const char* snapshot = snapshots > 0 ? elementName(info, CMD_ELEMENT_SNAPNAME, 0) : nullptr;
        for (const Kind& kind : kAccessKinds) {
            int count = elementCount(info, kind.element);
            for (int i = 0; i < count; ++i) {
                auto* locator = soap_new_KVCommon__SnapshotLocator(&soap);
                locator->SnapshotName = copyText(snapshot);
                locator->StorageResource =
                    newResource(kind.type, elementName(info, kind.element, i));
                locators->SnapshotLocator.push_back(locator);
            }
        }
    }
    auto* request = soap_new__KVDataset__KVDatasetBackupAdd(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupAddResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->BackupVersion = decimal(info->bv);
    request->SnapshotLocators = locators;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupAdd(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetCreateLocalBackup(cli_command_info* info) {
    SplitName split;
    int snapshots = elementCount(info, CMD_ELEMENT_SNAPNAME);
    if (snapshots > 0) {
        int status =
            split_long_snapshot_name(elementName(info, CMD_ELEMENT_SNAPNAME, 0), &split.isLong,
                                     &split.system, &split.volume, &split.snapshot);
        if (status != CRBL_SUCCESS) return status;
    }
    int fileSystem = -1;
    int status = translateFileSystem(info, CRBL_ERROR_DATASET_OPERATION, &fileSystem);
    if (status != CRBL_SUCCESS) return status;

    auto* request = soap_new__KVDataset__KVDatasetBackupSnapshotCreate(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupSnapshotCreateResponse(&soap);
    if (snapshots > 0 || info->ap) {
        auto* locators = soap_new_KVCommon__ArrayOfSnapshotLocator(&soap);
        auto newLocator = [&]() {
            auto* locator = soap_new_KVCommon__SnapshotLocator(&soap);
            locator->SnapshotName = copyText(split.snapshot);
            if (split.isLong) {
                locator->StorageSystemName = copyText(split.system);
                locator->StorageVolumeName = copyText(split.volume);
            }
            return locator;
        };
        if (anyAccessPoint(info)) {
            for (const Kind& kind : kAccessKinds) {
                int count = elementCount(info, kind.element);
                for (int i = 0; i < count; ++i) {
                    auto* locator = newLocator();
                    locator->StorageResource =
                        newResource(kind.type, elementName(info, kind.element, i));
                    locators->SnapshotLocator.push_back(locator);
                }
            }
        } else {
            locators->SnapshotLocator.push_back(newLocator());
        }
        request->SnapshotLocators = locators;
    }
    request->DatasetName = copyText(info->dn);
    request->BackupVersion = decimal(info->bv);
    if (info->standalone) request->Standalone = newInt(1);
    if (fileSystem >= 0) request->FileSystemType = newInt(fileSystem);
    request->VirtualizationType = copyText(info->vmtype);
    if (info->unrelated) request->Related = newInt(0);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupSnapshotCreate(&soap, server, "", request,
                                                                        *reply);
    });
    status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetRestore(cli_command_info* info) {
    KVCommon__SnapshotLocator* locator = nullptr;
    int status = buildSnapshotLocator(info, &locator);
    if (status != CRBL_SUCCESS) return status;
    auto* locators = soap_new_KVCommon__ArrayOfSnapshotLocator(&soap);
    locators->SnapshotLocator.push_back(locator);

    const char* jobId = nullptr;
    if (!info->dap) {
        auto* params = soap_new_KVDataset__ArrayOfRestoreParam(&soap);
        for (int element : {(int)CMD_ELEMENT_FS, (int)CMD_ELEMENT_HVOL, (int)CMD_ELEMENT_DG,
                            (int)CMD_ELEMENT_LUN, (int)CMD_ELEMENT_FILE})
            fill_restore_params(params, element, info);
        auto* request = soap_new__KVDataset__KVDatasetRestore(&soap);
        auto* reply = soap_new__KVDataset__KVDatasetRestoreResponse(&soap);
        request->DatasetName = copyText(info->dn);
        if (info->bv) request->BackupVersion = newInt(decimal(info->bv));
        if (info->bi) request->BackupId = newInt(decimal(info->bi));
        request->SnapshotLocators = locators;
        request->RestoreParams = params;
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetRestore(&soap, server, "", request, *reply);
        });
        status = afterCall(reply->Message);  // a missing message counts as success
        if (status != kReplyRead) return status;
        jobId = reply->JobId;
    } else {
        auto* param = soap_new_KVDatasetV11__RestoreNewPathParam(&soap);
        param->SnapshotLocator = locator;
        param->StorageResourceMappings = buildMappings(info);
        if (info->systemname || info->systemvol) {
            param->DestinationStorage = soap_new_KVDatasetV11__DestinationStorage(&soap);
            param->DestinationStorage->StorageSystemName = copyText(info->systemname);
            param->DestinationStorage->StorageVolumeName = copyText(info->systemvol);
        }
        auto* params = soap_new_KVDatasetV11__ArrayOfRestoreNewPathParam(&soap);
        params->RestoreNewPathParam.push_back(param);
        auto* request = soap_new__KVDatasetV11__KVDatasetRestoreNewPath(&soap);
        auto* reply = soap_new__KVDatasetV11__KVDatasetRestoreNewPathResponse(&soap);
        request->DatasetName = copyText(info->dn);
        request->BackupVersion = decimal(info->bv);
        if (info->bi) request->BackupId = newInt(decimal(info->bi));
        request->RestoreNewPathParams = params;
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetRestoreNewPath(&soap, server, "", request,
                                                                      *reply);
        });
        status = afterCall(reply->Message);
        if (status != kReplyRead) return status;
        jobId = reply->JobId;
    }
    printf("The operation started successfully with job id %s\n", jobId ? jobId : "");
    return CRBL_SUCCESS;
}

int datasetMountBackup(cli_command_info* info) {
    KVCommon__SnapshotLocator* locator = nullptr;
    int status = buildSnapshotLocator(info, &locator);
    if (status != CRBL_SUCCESS) return status;
    auto* locators = soap_new_KVCommon__ArrayOfSnapshotLocator(&soap);
    locators->SnapshotLocator.push_back(locator);

    auto* request = soap_new__KVDatasetV11__KVDatasetBackupConnect(&soap);
    auto* reply = soap_new__KVDatasetV11__KVDatasetBackupConnectResponse(&soap);
    request->DatasetName = copyText(info->dn);
    if (info->bv) request->BackupVersion = newInt(decimal(info->bv));
    if (info->bi) request->BackupId = newInt(decimal(info->bi));
    request->SnapshotLocators = locators;
    request->StorageResourceMappings = buildMappings(info);
    request->CloneVolumeName = copyText(info->fv);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupConnect(&soap, server, "", request,
                                                                 *reply);
    });
    if (soap.error != SOAP_OK) {
        print_transport_error(&soap, 9000, 15);
        return soap.error;
    }
    // a reported failure still shows what was connected before it
    if (reply->Message && reply->Message->returnCode != 0) {
        fprintf(stderr, "%s\n", reply->Message->text ? reply->Message->text : "");
        status = CRBL_ERROR_DATASET_OPERATION;
    } else {
        fputs("Successfully mounted access points.\n", stdout);
        status = CRBL_SUCCESS;
    }
    if (reply->StorageResourceMappings) {
        fputs("Connected access points are:\n", stdout);
        for (const KVCommonV11__StorageResourceMapping* mapping :
             reply->StorageResourceMappings->StorageResourceMapping) {
            if (!mapping) continue;
            const KVCommon__KVStorageResource* from = mapping->SourceResource;
            const KVCommon__KVStorageResource* to = mapping->DestinationResource;
            char* fromType = resource_type_name(from ? from->ResourceType : -1);
            char* toType = resource_type_name(to ? to->ResourceType : -1);
            printf("Original Access Point : %s %s\t\t", fromType ? fromType : "",
                   from && from->ResourceName ? from->ResourceName : "");
            printf("New Access Point : %s %s\t\t", toType ? toType : "",
                   to && to->ResourceName ? to->ResourceName : "");
            free(fromType);
            free(toType);
            if (mapping->Shared && *mapping->Shared == 1) fputs("shared", stdout);
            fputs("\n", stdout);
        }
    }
    return status;
}

}  // namespace dataset_client
