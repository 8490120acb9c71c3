// The last step of a host-entity command's set-up: the record's element lists become the
// command's host entities, LUNs and igroup names, a web-service restore's byte ranges go to the
// LUNs and host files they name, and the host entities are checked against the selected stack.
#include <strings.h>

#include <list>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "sbl/storage/Viziz.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Component 2, module 6 (the engine), sub-error CRBL_ERROR_FS_TYPE.
constexpr int kTypeNotConfigured = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_FS_TYPE);

bool sameNoCase(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

std::string text(const char* value) {
    return value != nullptr ? value : "";
}

std::list<std::string> namesOf(const cmd_element& element) {
    std::list<std::string> names;
    for (int i = 0; i < element.count; ++i) names.push_back(text(element.names[i]));
    return names;
}

}  // namespace

int FileSpecOperation::initCommandObjects(command_info* record, bool discoveryRequest) {
    const int cmdType = getCmdType();
    const bool connect = isSnapshotConnectCommand(cmdType);
    int status = 0;

    // A connect's objects come from the snapshot, not from the names.
    if (!connect) {
        static const int kinds[] = {CMD_ELEMENT_DG,   CMD_ELEMENT_FS,  CMD_ELEMENT_HVOL,
                                    CMD_ELEMENT_LVOL, CMD_ELEMENT_RAW, CMD_ELEMENT_VG,
                                    CMD_ELEMENT_FILE};
        for (int kind : kinds) {
            const cmd_element& element = record->cmd_elements[kind];
            if (element.count <= 0) continue;
            int rc = initFileSpecList(element, kind);
            if (rc != 0) status = rc;
        }
    }
    if (status != 0 && isStrictCommand(discoveryRequest)) return status;

    const cmd_element& luns = record->cmd_elements[CMD_ELEMENT_LUN];
    if (luns.count > 0) {
        const cmd_element& snaps = record->cmd_elements[CMD_ELEMENT_SNAPNAME];
        const std::string snapName = snaps.count > 0 ? text(snaps.names[0]) : std::string();
        status = buildVizizSoftPointerList(namesOf(luns), snapName, connect);
        if (status != 0) return status;
    }

    if (record->partial_restore != 0 && cmdType == KVAPI_SNAPSHOT_RESTORE) {
        int rc = assignPartialRestoreRanges(record);
        if (rc != 0) return rc;
    }

    if (!m_fileSpecList.empty() && isCheckedCommand(discoveryRequest)) {
        status = checkConfiguredTypes();
        if (status != 0) return status;
    }

    for (const std::string& name : namesOf(record->cmd_elements[CMD_ELEMENT_IGROUP]))
        m_igroupNameList.push_back(name);
    m_igroupNameList.sort();
    m_igroupNameList.unique();
    return status;
}

int FileSpecOperation::assignPartialRestoreRanges(command_info* record) {
    const cmd_element& luns = record->cmd_elements[CMD_ELEMENT_LUN];
    for (int i = 0; i < luns.count; ++i) {
        const std::string lunName = text(luns.names[i]);
        bool given = false;
        for (SoftPointer* sp : m_vizizSoftPointerList) {
            int status = 0;
            Held<Viziz> lun(Viziz::acquire(this, status, *sp));
            if (!lun) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
            if (lun->m_givenName != lunName) continue;
            for (int r = 0; r < luns.ranges.count; ++r) {
                const cmd_range& range = luns.ranges.ranges[r];
                if (text(range.name) != lunName) continue;
                lun->m_ranges.push_back(PartialRestoreRange{lunName, range.start, range.end});
                given = true;
            }
            break;
        }
        if (!given) return CRBL_ERROR_NOT_FOUND;
    }

    const cmd_element& files = record->cmd_elements[CMD_ELEMENT_FILE];
    for (int i = 0; i < files.count; ++i) {
        const std::string fileName = text(files.names[i]);
        bool given = false;
        for (SoftPointer* sp : m_fileSpecList) {
            int status = 0;
            Held<FileSpec> entity(FileSpec::acquire(this, status, *sp));
            if (!entity) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
            auto* file = dynamic_cast<HostFile*>(entity.get());
            if (file == nullptr || file->m_shortName != fileName) continue;
            for (int r = 0; r < files.ranges.count; ++r) {
                const cmd_range& range = files.ranges.ranges[r];
                if (text(range.name) != fileName) continue;
                file->m_ranges.push_back(PartialRestoreRange{fileName, range.start, range.end});
                given = true;
            }
            break;
        }
        if (!given) return CRBL_ERROR_NOT_FOUND;
    }
    return 0;
}

int FileSpecOperation::checkDiskGroupVmType(const SoftPointer* dgSp, const std::string& vmType,
                                            int messageNumber, const std::string& givenName) {
    if (dgSp == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    Held<DiskGroup> dg(DiskGroup::acquire(this, status, *dgSp));
    if (!dg) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
    const std::string dgVmType = dg->getVmType();
    if (!sameNoCase(dgVmType, vmType)) {
        if (messageNumber == 2144)
            reportError("-", "FileSpecOperation", kTypeNotConfigured, CRBL_COMMANDERROR_LEVEL, 2144,
                        "Filesystem %s has volume manager -- %s which is not as configured\n",
                        givenName.c_str(), dgVmType.c_str());
        else if (messageNumber == 2145)
            reportError("-", "FileSpecOperation", kTypeNotConfigured, CRBL_COMMANDERROR_LEVEL, 2145,
                        "Host volume -- %s is on volume manager %s which is not as configured\n",
                        givenName.c_str(), dgVmType.c_str());
        else
            reportError("-", "FileSpecOperation", kTypeNotConfigured, CRBL_COMMANDERROR_LEVEL, 2146,
                        "Disk Group -- %s type is not as configured\n", givenName.c_str());
        return kTypeNotConfigured;
    }
    return checkAllFsForSupport(dg.get());
}

int FileSpecOperation::checkConfiguredTypes() {
    StorageInterface& stack = StorageInterface::Instance();
    const std::string vmType = stack.GetVMType();
    const std::string fsType = stack.GetFSType();
    VmAssistant* vmAssistant =
        VmAssistant::assistantList != nullptr ? VmAssistant::getAssistant(vmType) : nullptr;

    for (SoftPointer* sp : m_fileSpecList) {
        int status = 0;
        // Held for the duration of one check.
        Held<FileSpec> held(FileSpec::acquire(this, status, *sp));
        if (status != 0) return status;
        FileSpec* entity = held.get();
        if (entity == nullptr) continue;
        const std::string& givenName = entity->m_shortName;

        if (auto* fileSystem = dynamic_cast<FileSystem*>(entity)) {
            if (!fileSystem->exists()) continue;
            const std::string& type = fileSystem->getFsType();
            if (sameNoCase(type, "nfs") || sameNoCase(type, "nfs4")) continue;
            FsAssistant* fsAssistant =
                FsAssistant::assistantList != nullptr ? FsAssistant::getAssistant(fsType) : nullptr;
            if (fsAssistant == nullptr) return checkFsAssistant(nullptr);
            std::string assistantType;
            fsAssistant->getType(assistantType);
            if (!sameNoCase(type, assistantType)) {
                reportError("-", "FileSpecOperation", kTypeNotConfigured, CRBL_COMMANDERROR_LEVEL,
                            2107, "Filesystem -- %s type is not as configured\n",
                            givenName.c_str());
                return kTypeNotConfigured;
            }
            bool onVolumeManager = false;
            status = fileSystem->isVolMgr(onVolumeManager);
            if (status != 0) return status;
            if (!onVolumeManager) continue;
            status = checkVmAssistant(vmAssistant);
            if (status != 0) return status;
            std::string selectedVm;
            vmAssistant->getType(selectedVm);
            SoftPointer* dgSp = nullptr;
            status = fileSystem->getDiskGroupSoftPtr(dgSp);
            HeldSoftPointer dgSpHeld(dgSp);
            if (status != 0) return status;
            status = checkDiskGroupVmType(dgSp, selectedVm, 2144, givenName);
            if (status != 0) return status;
        } else if (auto* hostVolume = dynamic_cast<HostVolume*>(entity)) {
            status = checkVmAssistant(vmAssistant);
            if (status != 0) return status;
            if (!hostVolume->exists()) continue;
            std::string selectedVm;
            vmAssistant->getType(selectedVm);
            SoftPointer* dgSp = nullptr;
            status = hostVolume->getDiskGroupSoftPtr(dgSp);
            HeldSoftPointer dgSpHeld(dgSp);
            if (status != 0) return status;
            status = checkDiskGroupVmType(dgSp, selectedVm, 2145, givenName);
            if (status != 0) return status;
        } else if (auto* diskGroup = dynamic_cast<DiskGroup*>(entity)) {
            status = checkVmAssistant(vmAssistant);
            if (status != 0) return status;
            if (!diskGroup->exists()) continue;
            std::string selectedVm;
            vmAssistant->getType(selectedVm);
            SoftPointer self(diskGroup);
            status = checkDiskGroupVmType(&self, selectedVm, 2146, givenName);
            if (status != 0) return status;
        }
        // Host files: nothing to check.
    }
    return 0;
}
