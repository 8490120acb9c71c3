// The host entities the command names: names of the record's element lists turned into disk groups,
// file systems, host volumes and host files, and the refusal of two that cover one host volume.
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"

// Turns the names given in a command into soft pointers of host entities and refuses two entities
// that share a host volume. initFileSpecList passes each name of an element list to
// createFileSpec, which makes a soft pointer for the kind, acquires the object, records whether it
// exists and appends a new soft pointer to the list. Names that could not be resolved and names
// that do not exist yet are kept in separate member lists. checkDuplicateFileSpecs works on the
// finished m_fileSpecList, so it has to run after the lists are read.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);

bool hasWildcard(const std::string& name) {
    return name.find('*') != std::string::npos;
}

}  // namespace

// Tries every name even after a failure, so that each bad name gets its own reports and
// bookkeeping. The first failing status is the one remembered.
int FileSpecOperation::initFileSpecList(const cmd_element& element, int elementType) {
    int failed = 0;
    int firstFailure = 0;
    for (int i = 0; i < element.count; ++i) {
        // A missing name becomes an empty string and still goes through createFileSpec, which
        // keeps the failure count in step with element.count.
        const std::string name =
            element.names != nullptr && element.names[i] != nullptr ? element.names[i] : "";
        const int status = createFileSpec(elementType, name, m_fileSpecList);
        if (status != 0) {
            if (failed == 0) firstFailure = status;
            ++failed;
        }
    }
    if (failed == 0) return 0;
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::initFileSpecList: %d of %d name(s) failed\n",
             failed, element.count);
    // The test looks at the whole member list, not just at what this call added. If the second of
    // three names fails and the others are added, the result is CRBL_ERROR_PARTIAL_SUCCESS; if
    // nothing is in the list, the caller gets the first failure itself.
    return m_fileSpecList.empty() ? firstFailure : CRBL_ERROR_PARTIAL_SUCCESS;
}

// Returning 0 does not mean that the entity exists: a disk group, file system or host volume that
// is absent is still appended, and m_notExistingCount tells of it. A wildcard disk group may
// append several entries or none.
int FileSpecOperation::createFileSpec(int elementType, const std::string& name,
                                      std::list<SoftPointer*>& fileSpecList) {
    const std::string vmType = StorageInterface::Instance().GetVMType();
    int status = 0;
    bool presentOnHost = true;
    const bool wildcard = hasWildcard(name);
    // Outside debug mode a name with "*" ends here, so the wildcard branches in the switch below
    // are reached only when g_DebugModeEnabled is set.
    if (wildcard && !g_DebugModeEnabled) {
        reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_NAME, CRBL_COMMANDERROR_LEVEL,
                    1555, "Invalid name: %s. Wildcard is not supported.\n", name.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    const std::string commandName = getCommandTypeName(getCmdType());

    Held<FileSpec> entity;
    HeldSoftPointer made;
    SoftPointer* madeSp = nullptr;
    switch (elementType) {
        case CMD_ELEMENT_DG:
        case CMD_ELEMENT_VG:
            if (wildcard) {
                const command_info* info = getCmdInfo();
                const std::string volmgr =
                    info != nullptr && info->volmgr != nullptr ? info->volmgr : "";
                // The expansion appends straight to fileSpecList and returns, so its disk groups
                // skip the existence bookkeeping and the short name set further down.
                return getMatchingDiskGroups(name, volmgr, fileSpecList);
            }
            status = DiskGroup::makeSoftPointer(this, vmType, name, madeSp);
            // The holder takes the soft pointer before status is looked at, so whatever was handed
            // out is released on the failure path as well. The other kinds follow the same order.
            made.reset(madeSp);
            if (status == 0) entity.reset(DiskGroup::acquire(this, status, *made));
            break;
        case CMD_ELEMENT_FS:
            if (wildcard) {
                reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_NAME,
                            CRBL_COMMANDERROR_LEVEL, 1530,
                            "Invalid name: %s. Wildcard is not supported for -fs, -lvol, -hostvol "
                            "options\n",
                            name.c_str());
                return CRBL_ERROR_INVALID_NAME;
            }
            status = FileSystem::makeCname(this, name, madeSp);
            made.reset(madeSp);
            if (status == 0) entity.reset(FileSystem::acquire(this, status, *made));
            break;
        case CMD_ELEMENT_HVOL:
        case CMD_ELEMENT_LVOL: {
            if (wildcard) {
                reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_NAME,
                            CRBL_COMMANDERROR_LEVEL, 1531,
                            "Invalid name: %s. Wildcard is not supported for -lvol, -hostvol, -fs "
                            "options\n",
                            name.c_str());
                return CRBL_ERROR_INVALID_NAME;
            }
            status = HostVolume::makeCnameFromFullName(this, vmType, name, madeSp);
            made.reset(madeSp);
            if (status == 0) entity.reset(HostVolume::acquire(this, status, *made));
            VmAssistant* assistant = VmAssistant::getAssistant(vmType);
            // Without an object there is nothing to verify, and without an assistant there is no
            // one to ask; presentOnHost then stays true and the object's own exists() decides
            // alone.
            if (!entity || assistant == nullptr) break;
            // Where host-volume names form one name space across disk groups, the object
            // alone does not tell whether the named volume is on this host: ask the manager.
            bool commonNamespace = false;
            std::string errorText;
            if (assistant->hasCapability(eVmCanHaveCommonHostVolNamespace, commonNamespace,
                                         errorText) != 0) {
                reportError(commandName, "FileSpecOperation", CRBL_ERROR_INTERNAL_ERROR,
                            CRBL_COMMANDERROR_LEVEL, 2880,
                            "Internal Error. VM capability failed\n");
                return CRBL_ERROR_INTERNAL_ERROR;
            }
            if (!commonNamespace) break;
            std::string dgName, hvName;
            status = HostVolume::splitName(name, dgName, hvName, this);
            if (status == 0) {
                status = assistant->hasHostVol(dgName, hvName, presentOnHost, errorText);
                if (status != 0) {
                    reportError(commandName, "FileSpecOperation", status, CRBL_COMMANDERROR_LEVEL,
                                2881, "Failed to verify if hostvol %s is present on host\n",
                                name.c_str());
                }
            }
            // A failed split or query leaves it unknown whether the volume is present, so the name
            // is given up here and is recorded neither as unresolved nor as not existing.
            if (status != 0) return status;
            break;
        }
        case CMD_ELEMENT_FILE:
            status = HostFile::makeCname(this, name, madeSp);
            made.reset(madeSp);
            if (status == 0) entity.reset(HostFile::acquire(this, status, *made));
            break;
        default:
            // Raw devices have no object kind of their own.
            break;
    }
    made.reset();

    // A raw device arrives here with status 0: its name is put in m_unresolvedNames and the call
    // still succeeds, so initFileSpecList does not count it as failed.
    if (!entity) {
        FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::createFileSpec: %s unresolved (%d)\n",
                 name.c_str(), status);
        m_unresolvedNames.push_back(name);
        return status;
    }
    // Keeps the name as the user typed it; checkDuplicateFileSpecs reads m_shortName for its
    // message.
    entity->m_shortName = name;

    if (!entity->exists() || !presentOnHost) {
        // A file differs from the other kinds: if it does not exist, the call fails and nothing is
        // appended.
        if (elementType == CMD_ELEMENT_FILE) {
            reportError(commandName, "FileSpecOperation", CRBL_ERROR_FILESPEC_DOES_NOT_EXIST,
                        CRBL_COMMANDERROR_LEVEL, 2731,
                        "Mount point does not exist for the specified file %s\n", name.c_str());
            return CRBL_ERROR_FILESPEC_DOES_NOT_EXIST;
        }
        ++m_notExistingCount;
        // Names and types are pushed together, so that the same index in both lists describes the
        // same entity.
        m_notExistingNames.push_back(name);
        m_notExistingTypes.push_back(FileSpec::getTypeName(entity.get()));
    }

    // The soft pointer is built from the object, so this must come before entity is reset.
    SoftPointer* sp = new (std::nothrow) SoftPointer(entity.get());
    entity.reset();
    if (sp == nullptr) {
        addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    fileSpecList.push_back(sp);
    return 0;
}

// Compares entities by the host volumes beneath them, not by name, so a disk group and a file
// system lying on one of its volumes are found as duplicates. Entities that are not on a volume
// manager are left out of the comparison.
int FileSpecOperation::checkDuplicateFileSpecs() {
    // The host volumes of each existing host entity on a volume manager, with its given name.
    std::vector<std::pair<std::string, SoftPointerList>> kept;
    for (SoftPointer* sp : m_fileSpecList) {
        CRBL_ASSERT(sp != NULL);
        if (sp == nullptr) continue;
        int status = 0;
        Held<FileSpec> entity(FileSpec::acquire(this, status, *sp));
        if (!entity) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        // An entity that does not exist is skipped before its host volumes are asked for.
        if (!entity->exists()) continue;
        bool onVolumeManager = false;
        status = FileSpec::isVolMgr(entity.get(), onVolumeManager);
        std::list<SoftPointer*> hostVolumes;
        if (status == 0 && onVolumeManager) status = entity->getHostVolumeSoftPtrs(hostVolumes);
        if (status != 0) return status;
        // The object's own entries stay valid only while it is held: keep copies.
        if (onVolumeManager) kept.emplace_back(entity->m_shortName, SoftPointerList(hostVolumes));
    }

    int result = 0;
    // Each pair is compared once: for three entries the pairs are 0-1, 0-2 and 1-2. The first
    // overlap sets result, which ends the outer loop too, so at most one pair is reported.
    for (size_t i = 0; i < kept.size() && result == 0; ++i) {
        for (size_t j = i + 1; j < kept.size(); ++j) {
            std::list<SoftPointer*> common;
            SoftPointer::findFileSpecs(kept[i].second, kept[j].second, common);
            if (common.empty()) continue;
            reportError("-", "FileSpecOperation", kInvalidCmd, CRBL_COMMANDERROR_LEVEL, 1019,
                        "invalid command line -- duplicate filespecs: %s and %s\n",
                        kept[i].first.c_str(), kept[j].first.c_str());
            result = kInvalidCmd;
            break;
        }
    }
    return result;
}
