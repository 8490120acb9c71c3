// Set-up of a file-spec command: the command record, the host storage stack the command uses,
// and the NFS-only mode of hosts without a usable SAN stack.
#include <strings.h>

#include <list>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

const char* const kObjName = "FileSpecOperation";
const char* const kClassName = "CLASS_FILESPEC_OPERATION,";

// A kind's registry in order; empty before the assistants were started.
template <class Kind>
std::list<Kind*> registered() {
    return Kind::assistantList != nullptr ? Kind::getAssistants() : std::list<Kind*>();
}

bool sameNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string optionText(const char* text) {
    return text != nullptr ? text : "";
}

bool hasNames(const command_info* record, int elementType) {
    return record->cmd_elements[elementType].count > 0;
}

}  // namespace

bool FileSpecOperation::isNfsOnlyFallbackCommand(int cmdType, bool snapshotListRequest) {
    if (snapshotListRequest) return true;
    if (cmdType >= SNAP_SHOW && cmdType <= SNAP_RESTORE) return true;
    if (cmdType == STORAGE_SHOW || cmdType == INIT_ASSISTANTS) return true;
    if (cmdType >= KVAPI_SNAPSHOT_CREATE && cmdType <= KVAPI_SNAPSHOT_RESTORE) return true;
    if (cmdType >= KVAPI_DATASET_BACKUP_ADD &&
        cmdType <= KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET)
        return true;
    if (cmdType == KVAPI_ADMIN_SEND_HOMECALL) return true;
    return cmdType >= KVAPI_CLONE_SPLIT_START && cmdType <= KVAPI_CLONE_SPLIT_RESULT;
}

bool FileSpecOperation::isSnapshotRestoreCommand(int cmdType) {
    return cmdType == SNAP_RESTORE || cmdType == KVAPI_SNAPSHOT_RESTORE ||
           cmdType == KVAPI_DATASET_SNAP_RESTORE;
}

bool FileSpecOperation::isSnapshotConnectCommand(int cmdType) {
    return cmdType == SNAP_CONNECT || cmdType == KVAPI_SNAPSHOT_CONNECT ||
           cmdType == KVAPI_DATASET_SNAP_CONNECT;
}

bool FileSpecOperation::isStrictCommand(bool discoveryRequest) const {
    switch (getCmdType()) {
        case STORAGE_SHOW:
        case STORAGE_CREATE:
        case STORAGE_DELETE:
        case STORAGE_RESIZE:
        case STORAGE_DISCONNECT:
        case HOST_DISCONNECT:
        case SNAP_CREATE:
        case SNAP_DISCONNECT:
            return true;
        default:
            return discoveryRequest || isSnapshotCreateRequest() || isSnapshotDisconnectRequest();
    }
}

bool FileSpecOperation::isCheckedCommand(bool discoveryRequest) const {
    switch (getCmdType()) {
        case STORAGE_DISCONNECT:
        case HOST_DISCONNECT:
        case STORAGE_DELETE:
        case STORAGE_RESIZE:
        case STORAGE_SHOW:
        case SNAP_CREATE:
        case SNAP_DISCONNECT:
            return true;
        default:
            return discoveryRequest || isSnapshotCreateRequest() || isSnapshotDisconnectRequest();
    }
}

int FileSpecOperation::init(command_info* record) {
    m_stoc_p = nullptr;
    m_notExistingCount = 0;
    m_element_type = 0;
    const bool discoveryRequest = isDiscoveryRequest();

    int status = initCommand(record);
    if (status != 0 || record == nullptr) {
        if (status == 0) status = CRBL_ERROR_INTERNAL_ERROR;
        reportError("???", "FileSpecOperation", status, CRBL_COMMANDERROR_LEVEL, 1018,
                    "Internal error\n");
        return status;
    }
    status = checkHostEntityNameBytes(record);
    if (status != 0) return status;

    // Case-sensitive on purpose: only the exact option word asks for shared storage.
    const std::string deviceTypeOption = optionText(record->devicetype);
    setDeviceType(deviceTypeOption == "shared" ? 1 : 0);

    const std::string vmOption = optionText(record->vmtype);
    const std::string fsOption = optionText(record->fstype);

    if (config_is_set("enable-migrate-nfs-version") == 1) setMigrateNfsVersion(true);

    std::string transport;
    int transportStatus = getHbaAssistant(transport);
    if (transportStatus != 0) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpecOperation::init: No tranport assistants found\n");
        setNfsOnlyFlag(true);
        deferredStatus = transportStatus;
    } else {
        bool fallBack = false;
        status = chooseStorageStack(transport, vmOption, fsOption, fallBack);
        if (status != 0 && !fallBack) return status;
        if (fallBack) {
            setNfsOnlyFlag(true);
            deferredStatus = status;
        }
    }

    if (isNfsOnly()) {
        status = initNfsOnlyMode(record);
        if (status != 0) return status;
    }

    status = prepareSnapshotRestoreAndConnect(record);
    if (status != 0) return status;

    return initCommandObjects(record, discoveryRequest);
}

int FileSpecOperation::chooseStorageStack(const std::string& transport, const std::string& vmOption,
                                          const std::string& fsOption, bool& nfsOnly) {
    nfsOnly = false;
    StorageInterface& stack = StorageInterface::Instance();
    std::string vm = config_get_string("vmtype");
    std::string fs = config_get_string("fstype");
    std::string mp = config_get_string("multipathing-type");

    if (!fsOption.empty() && !sameNoCase(fsOption, fs)) {
        if (!stack.ValidateType(fsOption, StorageInterface::TYPE_FILE_SYSTEM)) {
            reportError(kObjName, kClassName, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2150,
                        "Could not identify the file system type: %s", fsOption.c_str());
            return CRBL_ERROR_NOT_FOUND;
        }
        fs = fsOption;
    }

    if (!vmOption.empty() && !sameNoCase(vmOption, vm)) {
        if (!stack.ValidateType(vmOption, StorageInterface::TYPE_VOLUME_MANAGER)) {
            reportError(kObjName, kClassName, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2151,
                        "Could not identify the volume manager type: %s", vmOption.c_str());
            return CRBL_ERROR_NOT_FOUND;
        }
        vm = vmOption;
        std::string vmFlavour;
        for (VmAssistant* assistant : registered<VmAssistant>()) {
            std::string type;
            if (assistant->getType(type) == 0 && sameNoCase(type, vmOption)) {
                vmFlavour = assistant->getName();
                break;
            }
        }
        // A volume manager chosen on the command line overrides the configured multipathing.
        mp.clear();
        const std::string mpFlavour = stack.GetMPTypeForVM(vmFlavour);
        for (MpAssistant* assistant : registered<MpAssistant>()) {
            if (!sameNoCase(assistant->getName(), mpFlavour)) continue;
            std::string type;
            if (assistant->getType(type) == 0) mp = type;
            break;
        }
    }

    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::init Set vm=%s, fs=%s, mp=%s, trans=%s\n",
             vm.c_str(), fs.c_str(), mp.c_str(), transport.c_str());

    int result;
    try {
        result = stack.SelectDefault(fs, vm, mp, transport);
    } catch (int error) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::init: No available supported storage stack for the given "
                 "input. Selection failed with error:%d\n",
                 error);
        result = 5;
    }
    vm = stack.GetVMType();
    fs = stack.GetFSType();
    mp = stack.GetMPType();

    if (result != StorageInterface::STACK_NONE_AVAILABLE && !vm.empty() && !fs.empty()) return 0;

    if (isNfsOnlyFallbackCommand(getCmdType(), isSnapshotListRequest())) {
        nfsOnly = true;
        return CRBL_ERROR_NOT_FOUND;
    }
    reportError(kObjName, kClassName, CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL, 2152, "%s\n",
                "Please verify that the appropriate transport protocol, volume manager, file "
                "system and multipathing type are installed and configured in the system. If "
                "NFS is being used, this warning message can be ignored. ");
    return CRBL_ERROR_NOT_FOUND;
}

int FileSpecOperation::initNfsOnlyMode(command_info* record) {
    // From here the command goes on quietly as long as it only touches NFS; a SAN object
    // puts the reports back and fails with the status that explains why.
    saveErrorReportList(deferredErrorReports);
    clearErrorReports();

    static const int sanOnly[] = {CMD_ELEMENT_LUN,  CMD_ELEMENT_DG,   CMD_ELEMENT_VG,
                                  CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL, CMD_ELEMENT_RAW};
    for (int elementType : sanOnly) {
        if (hasNames(record, elementType)) {
            restoreErrorReportList(deferredErrorReports);
            return deferredStatus;
        }
    }
    const int cmdType = getCmdType();
    if (cmdType == STORAGE_CREATE || cmdType == KVAPI_PROVISION_CREATE_STORAGE) {
        restoreErrorReportList(deferredErrorReports);
        return deferredStatus;
    }

    const bool checkMounts = cmdType == SNAP_CREATE || cmdType == SNAP_SHOW ||
                             cmdType == SNAP_DISCONNECT || isSnapshotCreateRequest() ||
                             isSnapshotDisconnectRequest() || isSnapshotListRequest();
    const cmd_element& fileSystems = record->cmd_elements[CMD_ELEMENT_FS];
    if (!checkMounts || fileSystems.count <= 0) return 0;

    std::list<OsAssistant*> osAssistants = registered<OsAssistant>();
    CRBL_ASSERT(osAssistants.size() == 1);
    if (osAssistants.size() != 1) return deferredStatus;
    OsAssistant* os = osAssistants.front();
    for (int i = 0; i < fileSystems.count; ++i) {
        const std::string name = optionText(fileSystems.names[i]);
        std::string canonical;
        std::string errorText;
        int rc = os->canonicalizePath(name, canonical, errorText);
        if (rc != 0) {
            addErrorReport(
                new ErrorReport(kObjName, kClassName, rc, CRBL_ADMINERROR_LEVEL, 2198, errorText));
            return rc;
        }
        bool viaNfs = false;
        errorText.clear();
        rc = os->isDeviceMountedViaNfs(canonical, viaNfs, errorText);
        if (rc != 0) {
            reportError(kObjName, kClassName, rc, CRBL_COMMANDERROR_LEVEL, 2199, "Internal Error.");
            return rc;
        }
        // The saved reports stay aside: the snapshot command decides what to say.
        if (!viaNfs) return deferredStatus;
    }
    return 0;
}
