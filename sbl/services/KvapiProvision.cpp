// The provisioning service's operations (see KvapiProvision.h). Both implemented operations
// refuse a request with message number 1 and severity 3 before any storage work; the storage
// command run by the job fills the response and reports its own failures into the message.
// The twelve other operations of the service are declared but not served (a fault).
#include "sbl/services/KvapiProvision.h"

#include <strings.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_auth.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"

namespace {

#define PROV_TRACE(level, ...) \
    CrblTrace(level, KVAPI_TRACE_COMPONENT, KVAPI_MODULE_ADMIN, __VA_ARGS__)

const char* const kNoMemory = "ERROR: No memory reason:soap_malloc failed";
const char* const kNoCopy = "ERROR: No memory reason:soap_strdup failed";

bool filled(const char* text) {
    return text && *text;
}

// A refusal: status 260 and its text.
int refuse(const char** text, const char* why) {
    *text = why;
    return CRBL_ERROR_INVALID_ARGUMENTS;
}

// Copies a text into the record's memory; a failed copy refuses with status 2.
bool copyInto(kvapi::RecordMemory& memory, char** field, const std::string& value, int* status,
              const char** text) {
    *field = memory.copy(value);
    if (*field) return true;
    *text = kNoCopy;
    *status = CRBL_ERROR_NO_MEMORY;
    return false;
}

int setList(kvapi::RecordMemory& memory, command_info* record, int type,
            const std::vector<std::string>& names, const char** text) {
    if (kvapi::setElementList(memory, record, type, names) == 0) return 0;
    *text = kNoMemory;
    return CRBL_ERROR_NO_MEMORY;
}

const char* volumeManagerText(int value) {
    switch (value) {
        case 0:
            return "vxvm";
        case 1:
            return "lvm";
        case 2:
            return "svm";
        default:
            return nullptr;
    }
}

const char* fileSystemText(int value) {
    static const char* const names[] = {nullptr, "jfs", "jfs2", "vxfs", "ext3", "ufs", "ext4"};
    return value >= 1 && value <= 6 ? names[value] : nullptr;
}

bool isTrue(const bool* flag) {
    return flag && *flag;
}

// The file-system part of a create (only when the file system is to be created).
int fileSystemFields(kvapi::RecordMemory& memory, command_info* record,
                     const KVProvision__FileSystemCreateParam* fs, const char** text) {
    if (!fs || !fs->MountPoints || fs->MountPoints->Name.empty() ||
        !filled(fs->MountPoints->Name.front()))
        return refuse(text, "ERROR: Missing fields in FileSystem.");
    int ret = setList(memory, record, CMD_ELEMENT_FS, {fs->MountPoints->Name.front()}, text);
    if (ret != 0) return ret;
    if (fs->FileSystemType) {
        const char* type = fileSystemText(*fs->FileSystemType);
        if (!type) return refuse(text, "ERROR: Invalid FileSystemType given.");
        if (!copyInto(memory, &record->fstype, type, &ret, text)) return ret;
    }
    if (fs->Options) {
        for (const KVProvision__FileSystemOption* option : fs->Options->FileSystemOption) {
            if (!option || !option->Name) continue;
            char** field = nullptr;
            const char* missing = nullptr;
            if (strcasecmp(option->Name, "mntopts") == 0) {
                field = &record->mntopts;
                missing =
                    "ERROR: FileSystem Options Name field formntopts/MNTOPTS has Value "
                    "field(s) missing.";
            } else if (strcasecmp(option->Name, "fsopts") == 0) {
                field = &record->fsopts;
                missing =
                    "ERROR: FileSystem Options Name field for fsopts/FSOPTS has Value "
                    "field(s) missing.";
            } else {
                continue;
            }
            if (!filled(option->Value)) return refuse(text, missing);
            if (!copyInto(memory, field, option->Value, &ret, text)) return ret;
        }
    }
    if (fs->Persist) record->nopersist = *fs->Persist ? 0 : 1;
    return 0;
}

std::string lunPath(const KVProvision__LunCreateParam* lun) {
    return std::string(lun->StorageSystemName) + ":/vol/" + lun->StorageVolumeName + "/" +
           lun->LunName;
}

}  // namespace

int KvapiProvision::build_kvapi_can_create_storage_command_info(
    struct soap* soap, const _KVProvision__KVProvisionCanCreateStorage* request,
    command_info** record, const char** text) {
    if (!request || !filled(request->StorageVolumePath) || !filled(request->StorageSystemName))
        return refuse(text, "ERROR: Missing fields in _KVProvision__KVProvisionCanCreateStorage.");
    kvapi::RecordMemory memory(soap);
    command_info* built = memory.newRecord();
    int ret = 0;
    if (!built) {
        *text = kNoMemory;
        return CRBL_ERROR_NO_MEMORY;
    }
    if (!copyInto(memory, &built->cmd_line,
                  "KVAPI command to determine host/filer capabilities before storage create", &ret,
                  text))
        return ret;
    built->cli_debug = 0;
    ret =
        setList(memory, built, CMD_ELEMENT_LUN,
                {std::string(request->StorageSystemName) + ":" + request->StorageVolumePath}, text);
    if (ret != 0) return ret;
    built->resource_type = CMD_ELEMENT_LUN;
    if (request->VolumeManager) built->nolvm = *request->VolumeManager ? 0 : 1;
    *record = built;
    return 0;
}

int KvapiProvision::build_kvapi_create_storage_command_info(
    struct soap* soap, const _KVProvision__KVProvisionCreateStorage* request, command_info** record,
    const char** text) {
    if (!request || !request->StorageCreateParams)
        return refuse(text, "ERROR: Missing Storage Create Parameters ");
    const std::vector<KVProvision__StorageCreateParam*>& params =
        request->StorageCreateParams->StorageCreateParam;
    if (params.size() != 1)
        return refuse(text,
                      "ERROR: StorageCreateParams size is not equal to one. (Creation of multiple "
                      "filespecs using single API is not supported).");
    const KVProvision__StorageCreateParam* param = params.front();
    if (!param) return refuse(text, "ERROR: StorageCreateParams is empty.");

    kvapi::RecordMemory memory(soap);
    command_info* built = memory.newRecord();
    int ret = 0;
    if (!built) {
        *text = kNoMemory;
        return CRBL_ERROR_NO_MEMORY;
    }
    if (!copyInto(memory, &built->cmd_line, "KVAPI command to create storage", &ret, text))
        return ret;
    built->cli_debug = 0;

    const bool createDg = isTrue(param->addCreateDg);
    const bool createHv = isTrue(param->createHostVolume);
    const bool createFs = isTrue(param->createFileSystem);
    const KVProvision__DiskGroupCreateParam* dg = param->DiskGroup;
    const KVProvision__HostVolumeCreateParam* hv = param->HostVolume;
    if (createDg) {
        if (!dg || !filled(dg->Name)) return refuse(text, "ERROR: Missing fields in DiskGroup.");
        if ((ret = setList(memory, built, CMD_ELEMENT_DG, {dg->Name}, text)) != 0) return ret;
    }
    if (createHv) {
        if (!hv || !filled(hv->Name) || !dg || !filled(dg->Name))
            return refuse(text, "ERROR: Missing fields in HostVolume or DiskGroup.");
        ret = setList(memory, built, CMD_ELEMENT_HVOL, {std::string(dg->Name) + "/" + hv->Name},
                      text);
        if (ret != 0) return ret;
    }
    if (hv && hv->VolumeType) {
        if (!hv->VolumeType->LogicalVolume)
            return refuse(text, "Missing HostVolume's VolumeType fields.");
        const char* vm = volumeManagerText(hv->VolumeType->LogicalVolume->VolumeManager);
        if (!vm) return refuse(text, "ERROR: Unsupported VolumeManagerName entered.");
        if (!copyInto(memory, &built->vmtype, vm, &ret, text)) return ret;
    }
    if (createFs && (ret = fileSystemFields(memory, built, param->FileSystem, text)) != 0)
        return ret;

    if (!param->LunInfo || param->LunInfo->LunCreateParam.empty())
        return refuse(text, "ERROR: LunInfo Array is empty.");
    const std::vector<KVProvision__LunCreateParam*>& luns = param->LunInfo->LunCreateParam;
    const KVProvision__LunCreateParam* first = luns.front();
    if (!first) return refuse(text, "ERROR: LunInfo Array is empty.");
    if (!createDg && !createHv && !createFs && !filled(first->LunName))
        return refuse(text, "ERROR: For creation of raw luns, lun name must be specified.\n");
    built->lunsize = first->LunSize ? *first->LunSize : 0;
    built->dgsize = dg && dg->Size ? *dg->Size : 0;
    if ((built->lunsize != 0) == (built->dgsize != 0))
        return refuse(text,
                      "ERROR: Either Lun size OR Disk Group size must be given, but not "
                      "both.");
    if (hv) {
        built->nolvm = hv->Logical ? 0 : 1;
        if (!hv->Logical && luns.size() != 1)
            return refuse(text,
                          "ERROR: Size of LunInfo Array is not one.In the absence of lvm, "
                          "only one lun is supported.\n");
    }
    if (createDg || createHv) {
        if (built->nolvm)
            return refuse(text,
                          "ERROR: HostVolume's 'Logical' member is false, but requested "
                          "for dg/hostVolume creation (addCreateDg or/and createHostVolume "
                          "is/are true).");
        if (createDg && createHv)
            return refuse(text,
                          "ERROR: Both addCreateDg and createHostVolume cannot be given "
                          "together. For creating host volume, fill Disk Group Name and "
                          "set createHostVolume to true along with appropriate Host Volume "
                          "parameters.\n");
    }
    if ((createDg || createHv || !built->nolvm) &&
        ((built->dgsize != 0) == (first->LunName != nullptr)))
        return refuse(text,
                      "ERROR: Either Lun name or DiskGroup size should be given, but not "
                      "both.\n");

    const char* const missingVolume =
        "ERROR: StorageSystemName or StorageVolumeName Missing in "
        "LunInfo.";
    if (built->dgsize != 0 || (built->lunsize != 0 && built->nolvm && !first->LunName)) {
        if (luns.size() != 1)
            return refuse(text,
                          "ERROR: Size of LunInfo Array is not one.Creation of luns on "
                          "Multiple Storage System Volumes is not supported with "
                          "DiskGroupSize OR LunSize (incase of nolvm) specified.");
        if (!filled(first->StorageSystemName) || !filled(first->StorageVolumeName))
            return refuse(text, missingVolume);
        ret = setList(memory, built, CMD_ELEMENT_FILERVOL,
                      {std::string(first->StorageSystemName) + ":/vol/" + first->StorageVolumeName},
                      text);
        if (ret != 0) return ret;
        built->resource_type = CMD_ELEMENT_FILERVOL;
    } else {
        std::vector<std::string> names;
        for (const KVProvision__LunCreateParam* lun : luns) {
            if (!lun || !filled(lun->StorageSystemName) || !filled(lun->StorageVolumeName))
                return refuse(text, missingVolume);
            if (!filled(lun->LunName) || !lun->LunSize || *lun->LunSize == 0)
                return refuse(text, "ERROR: LunInfo member(s) LunName/LunSize missing/empty.");
            if (*lun->LunSize != built->lunsize)
                return refuse(text, "ERROR: Mismatch in lun sizes for different luns.");
            names.push_back(lunPath(lun));
        }
        if ((ret = setList(memory, built, CMD_ELEMENT_LUN, names, text)) != 0) return ret;
        built->resource_type = CMD_ELEMENT_LUN;
    }
    if (param->SpaceReservation) (*param->SpaceReservation ? built->reserve : built->noreserve) = 1;
    if (param->Shared && !copyInto(memory, &built->devicetype, "shared", &ret, text)) return ret;
    if (param->UseIgroups && param->IgroupNames) {
        if (param->IgroupNames->Name.empty()) return refuse(text, "ERROR: No igroups specified");
        std::vector<std::string> igroups;
        for (const char* name : param->IgroupNames->Name) igroups.push_back(name ? name : "");
        if ((ret = setList(memory, built, CMD_ELEMENT_IGROUP, igroups, text)) != 0) return ret;
    }
    *record = built;
    return 0;
}

int __KVProvisionHttp__KVProvisionCanCreateStorage(
    struct soap* soap, _KVProvision__KVProvisionCanCreateStorage* request,
    _KVProvision__KVProvisionCanCreateStorageResponse& response) {
    return kvapi::syncOperation(soap, KVAPI_MODULE_ADMIN,
                                "KvapiProvision::__KVProvisionHttp__KVProvisionCanCreateStorage",
                                KVAPI_PROVISION_CAN_CREATE_STORAGE, request, response,
                                KvapiProvision::build_kvapi_can_create_storage_command_info);
}

int __KVProvisionHttp__KVProvisionCreateStorage(
    struct soap* soap, _KVProvision__KVProvisionCreateStorage* request,
    _KVProvision__KVProvisionCreateStorageResponse& response) {
    return kvapi::syncOperation(soap, KVAPI_MODULE_ADMIN,
                                "KvapiProvision::__KVProvisionHttp__KVProvisionCreateStorage",
                                KVAPI_PROVISION_CREATE_STORAGE, request, response,
                                KvapiProvision::build_kvapi_create_storage_command_info);
}

int __KVProvisionNetTcp__KVProvisionCanCreateStorage(
    struct soap* soap, _KVProvision__KVProvisionCanCreateStorage* request,
    _KVProvision__KVProvisionCanCreateStorageResponse& response) {
    return __KVProvisionHttp__KVProvisionCanCreateStorage(soap, request, response);
}

int __KVProvisionNetTcp__KVProvisionCreateStorage(
    struct soap* soap, _KVProvision__KVProvisionCreateStorage* request,
    _KVProvision__KVProvisionCreateStorageResponse& response) {
    return __KVProvisionHttp__KVProvisionCreateStorage(soap, request, response);
}

// Declared by the service, not served by this daemon: both bindings answer with a fault.
#define PROVISION_NOT_SERVED(OP)                                                  \
    int __KVProvisionHttp__##OP(struct soap*, _KVProvision__##OP*,                \
                                _KVProvision__##OP##Response&) {                  \
        return kvapi::notImplemented();                                           \
    }                                                                             \
    int __KVProvisionNetTcp__##OP(struct soap* soap, _KVProvision__##OP* request, \
                                  _KVProvision__##OP##Response& response) {       \
        return __KVProvisionHttp__##OP(soap, request, response);                  \
    }

PROVISION_NOT_SERVED(KVProvisionAddInitiator)
PROVISION_NOT_SERVED(KVProvisionCancelOperation)
PROVISION_NOT_SERVED(KVProvisionCanConnectStorage)
PROVISION_NOT_SERVED(KVProvisionCanExpandStorage)
PROVISION_NOT_SERVED(KVProvisionConnectStorage)
PROVISION_NOT_SERVED(KVProvisionDeleteStorage)
PROVISION_NOT_SERVED(KVProvisionDisconnectStorage)
PROVISION_NOT_SERVED(KVProvisionExpandStorage)
PROVISION_NOT_SERVED(KVProvisionGetOperationResults)
PROVISION_NOT_SERVED(KVProvisionGetOperationStatus)
PROVISION_NOT_SERVED(KVProvisionRemoveInitiator)
PROVISION_NOT_SERVED(KVProvisionValidateConnectStorage)
