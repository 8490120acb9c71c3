// The names a table read from a snapshot hands to the commands: disk groups, host volumes,
// mount points and LUNs. The file comes back from a storage system and anybody who can write
// to the volume can have written it, so before a connect or a restore acts on a single name of
// it, every one is judged the way the product judges such a name when it makes one: by the
// disk group's volume manager, by the OS for a mount point, by the storage-name form for a
// LUN. A table the product wrote passes by construction; a crafted one is refused while
// nothing has been changed yet.
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/host/DiskGroupNameChecker.h"
#include "sbl/host/FileSystemNameChecker.h"
#include "sbl/host/HostVolumeNameChecker.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_INVALID_NAME);
// The form number of SYSTEM:/vol/VOLUME[/QTREE]/LUN.
constexpr int kFullLunName = 2;

std::string str(const char* text) {
    return text != nullptr ? text : "";
}

// A LUN name as a command takes it apart: the full storage name of a LUN, the LUN's path in
// its volume not read as an option by any program it reaches.
bool lunNameValid(const STOC_luninfo& lun) {
    const std::string name = str(lun.lun_name);
    if (name.empty() || name[0] == '-' || str(lun.filer_name).empty()) return false;
    const std::string full = str(lun.filer_name) + ":" + str(lun.filervol_name) + "/" + name;
    return ParseNames::getNameType(full.c_str()) == kFullLunName;
}

}  // namespace

int SnapshotTOC::checkSTOCNames() {
    Operation* op = getOperation();
    const std::string snap = stocReportName();
    const char* kind = nullptr;
    std::string refused;

    // Mount points are written canonical (absolute); the OS must be able to judge the path.
    OsAssistant* os = nullptr;
    if (OsAssistant::assistantList != nullptr && OsAssistant::assistantList->size() == 1)
        os = OsAssistant::assistantList->front();
    FileSystemNameChecker mountPoints(op, {}, os, true);
    auto mountPointValid = [&](const STOC_fsinfo* fs) {
        if (fs == nullptr || fs->fs_mntpt == nullptr) return true;
        const std::string path = fs->fs_mntpt;
        if (path.empty() || path[0] != '/' || (os != nullptr && !mountPoints.isValid(path))) {
            kind = "mount point";
            refused = path;
            return false;
        }
        return true;
    };
    auto lunsValid = [&](const STOC_luninfo* list) {
        for (const STOC_luninfo* lun = list; lun != nullptr; lun = lun->next) {
            if (!lunNameValid(*lun)) {
                kind = "LUN";
                refused =
                    str(lun->filer_name) + ":" + str(lun->filervol_name) + "/" + str(lun->lun_name);
                return false;
            }
        }
        return true;
    };

    auto walk = [&]() {
        for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
            const std::string dgName = str(dg->dg_name);
            VmAssistant* vm = VmAssistant::assistantList != nullptr
                                  ? VmAssistant::getAssistant(str(dg->vm_name))
                                  : nullptr;
            if (vm != nullptr) {
                DiskGroupNameChecker groups(op, vm, {}, {});
                if (!groups.isValid(dgName)) {
                    kind = "disk group";
                    refused = dgName;
                    return false;
                }
                HostVolumeNameChecker volumes(op, {}, {}, {}, dgName, vm);
                for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next) {
                    const std::string hvName = str(hv->hv_name);
                    bool valid = false;
                    if (hvName.find('/') == std::string::npos) {
                        valid = volumes.isValid(hvName);
                    } else {
                        // Older tables record the volume manager's long name.
                        std::string hvDg, hvShort;
                        valid = vm->getShortHostVolName(hvName, hvDg, hvShort) == 0 &&
                                groups.isValid(hvDg) && volumes.isValid(hvShort);
                    }
                    if (!valid) {
                        kind = "host volume";
                        refused = hvName;
                        return false;
                    }
                }
            }
            for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next)
                if (!mountPointValid(&hv->fs_info)) return false;
            if (!lunsValid(dg->lun_info)) return false;
        }
        for (const STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
            if (!lunsValid(bd->lun_info) || !mountPointValid(bd->fsinfo)) return false;
            for (const STOC_partitioninfo* p = bd->partition_info; p != nullptr; p = p->next)
                if (!mountPointValid(&p->fs_info)) return false;
        }
        for (const STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next)
            if (!mountPointValid(nfs->fsinfo)) return false;
        return true;
    };

    if (walk()) return 0;
    TOC_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::checkSTOCNames: %s: invalid %s name %s\n",
              snap.c_str(), kind, ParseNames::printable(refused).c_str());
    if (op != nullptr)
        op->reportError(snap, "SnapshotTOC", kInvalidName, CRBL_COMMANDERROR_LEVEL, 1090,
                        "snapshot %s -- STOC file names an invalid %s \"%s\".\n", snap.c_str(),
                        kind, ParseNames::printable(refused).c_str());
    return kInvalidName;
}
