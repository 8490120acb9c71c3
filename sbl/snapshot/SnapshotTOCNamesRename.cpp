// Renaming a table's storage names: storage systems that were migrated, a snapshot moved by
// volume replication, volumes replaced by the snapshot's own or by clones. Only the records in
// memory change; the file inside the snapshot stays as it was written.
#include <cassert>
#include <cstring>

#include "common/command_types.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/SnapshotTOCNamesCommon.h"
#include "sbl/storage/Filer.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/storage/FilerVolume.h"

using tocnames::kParseFailed;
using tocnames::lunVolumeName;
using tocnames::shown;
using tocnames::str;

namespace {

// The name a migrated storage system (isSysName) or data interface has now; the old name
// when there is no entry or no operation to ask.
std::string migratedName(Operation* operation, const std::string& oldName, bool isSysName) {
    if (operation == nullptr) return oldName;
    std::string newName;
    bool found = false;
    operation->getDstPathName(oldName, newName, isSysName, found);
    return found ? newName : oldName;
}

// A storage name with its system part migrated: 0, or 10 when the name does not split.
int migrateStorageName(Operation* operation, const std::string& name, bool isSysName,
                       std::string& result) {
    std::string filer, path;
    int ret = ParseNames::parseFilerName(name, filer, path);
    if (ret != 0) return ret;
    result = migratedName(operation, filer, isSysName) + ":" + path;
    return 0;
}

bool matches(const std::string& oldName, const char* recorded) {
    return oldName.empty() || (recorded != nullptr && oldName == recorded);
}

const char* commandName(Operation* operation) {
    return getCommandTypeName(operation != nullptr ? operation->getCmdType() : 0);
}

}  // namespace

int SnapshotTOC::updateFilerNewSystemName() {
    if (g_migratePaths == 0) {
        TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::updateFilerNewSystemName: g_migratePaths off");
        return 0;
    }
    Operation* operation = getOperation();
    if (operation != nullptr && operation->getCmdType() == SNAP_SHOW) {
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::updateFilerNewSystemName: snap list so no replacement");
        return 0;
    }
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::updateFilerNewSystemName: Entered");

    if (m_STOC.snap_filervol_name != nullptr) {
        std::string renamed;
        int ret = migrateStorageName(operation, m_STOC.snap_filervol_name, true, renamed);
        if (ret != 0) return ret;
        if (!stocSetText(m_STOC.snap_filervol_name, renamed.c_str())) return tocnames::kNoMemory;
    }

    if (m_STOC.inconsistent_luns != nullptr && strcmp(m_STOC.inconsistent_luns, "NO") != 0) {
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::updateFilerNewSystemName: old inconsistentLuns: %s",
                   m_STOC.inconsistent_luns);
        const std::string old = m_STOC.inconsistent_luns;
        std::string renamedList;
        size_t start = 0;
        while (start <= old.size()) {
            size_t comma = old.find(',', start);
            if (comma == std::string::npos) comma = old.size();
            const std::string lun = old.substr(start, comma - start);
            start = comma + 1;
            if (lun.empty()) continue;
            std::string renamed;
            int ret = migrateStorageName(operation, lun, true, renamed);
            if (ret != 0) return ret;
            renamedList += renamed + ",";
        }
        if (!stocSetText(m_STOC.inconsistent_luns, renamedList.c_str())) return tocnames::kNoMemory;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::updateFilerNewSystemName: new inconsistentLuns: %s",
                   m_STOC.inconsistent_luns);
    }

    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::updateFilerNewSystemName: dg name:%s.",
                   shown(dg->dg_name));
        for (STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next) {
            if (lun->filer_name == nullptr) continue;
            const std::string old = lun->filer_name;
            if (!stocSetText(lun->filer_name, migratedName(operation, old, true).c_str()))
                return tocnames::kNoMemory;
            TOCN_TRACE(CRBL_INFO_LEVEL,
                       "SnapshotTOC::updateFilerNewSystemName: dg old name:%s newname:%s",
                       old.c_str(), lun->filer_name);
        }
    }

    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
        STOC_luninfo* lun = bd->lun_info;
        if (lun == nullptr || lun->filer_name == nullptr) continue;
        const std::string old = lun->filer_name;
        if (!stocSetText(lun->filer_name, migratedName(operation, old, true).c_str()))
            return tocnames::kNoMemory;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::updateFilerNewSystemName: bd old name:%s newname:%s", old.c_str(),
                   lun->filer_name);
    }

    // NFS directories are named by the data interface they were mounted through.
    for (STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        if (nfs->filerdir_name == nullptr) continue;
        const std::string old = nfs->filerdir_name;
        std::string renamed;
        int ret = migrateStorageName(operation, old, false, renamed);
        if (ret != 0) return ret;
        if (!stocSetText(nfs->filerdir_name, renamed.c_str())) return tocnames::kNoMemory;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::updateFilerNewSystemNameReplaced filer dir name in nfs_info "
                   "from %s to %s\n",
                   old.c_str(), nfs->filerdir_name);
    }
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::updateFilerNewSystemName: exited ret:%d", 0);
    return 0;
}

int SnapshotTOC::replaceFilerName(const std::string& oldName, const std::string& newName) {
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::replaceFilerName Replace filer name from %s to %s\n",
               oldName.c_str(), newName.c_str());
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        for (STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next) {
            if (!matches(oldName, lun->filer_name)) continue;
            TOCN_TRACE(CRBL_INFO_LEVEL,
                       "SnapshotTOC::replaceFilerName Replaced filer name in dg lun_info from %s "
                       "to %s for LUN %s on fvol %s\n",
                       shown(lun->filer_name), newName.c_str(), shown(lun->lun_name),
                       shown(lun->filervol_name));
            if (!stocSetText(lun->filer_name, newName.c_str())) return tocnames::kNoMemory;
        }
    }
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
        STOC_luninfo* lun = bd->lun_info;
        if (lun == nullptr || !matches(oldName, lun->filer_name)) continue;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::replaceFilerName Replaced filer name in bd lun_info from %s to "
                   "%s for LUN %s on fvol %s\n",
                   shown(lun->filer_name), newName.c_str(), shown(lun->lun_name),
                   shown(lun->filervol_name));
        if (!stocSetText(lun->filer_name, newName.c_str())) return tocnames::kNoMemory;
    }
    // Only a directory that is a volume root takes the new system's name: deeper directories
    // are named by the interface they were mounted through, which the volume rename handles.
    for (STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        std::string filer, path;
        int ret = ParseNames::parseFilerName(str(nfs->filerdir_name), filer, path);
        if (ret != 0) return ret;
        if (!oldName.empty() && filer != oldName) continue;
        const std::string renamed = tocnames::longVolumeName(newName, path);
        if (renamed.empty()) continue;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::replaceFilerName Replaced filer dir name in nfs_info from %s to "
                   "%s\n",
                   shown(nfs->filerdir_name), renamed.c_str());
        if (!stocSetText(nfs->filerdir_name, renamed.c_str())) return tocnames::kNoMemory;
    }
    return 0;
}

int SnapshotTOC::replaceFilerVolumeName(const std::string& oldName, const std::string& newName) {
    // A table whose names were rewritten already keeps them.
    if (m_stocAlreadyUpdated) return 0;
    TOCN_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::replaceFilerVolumeName Replace filer vol name from %s to %s\n",
               oldName.c_str(), newName.c_str());
    std::string newFiler, newVolPath;
    int ret = ParseNames::parseFilerName(newName, newFiler, newVolPath);
    if (ret != 0) return ret;
    if (tocnames::longVolumeName(newFiler, newVolPath) != newName) return CRBL_ERROR_INVALID_NAME;

    auto renameLun = [&](STOC_luninfo* lun, const char* where) -> int {
        const std::string volume = lunVolumeName(lun);
        if (!oldName.empty() && volume != oldName) return 0;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::replaceFilerVolumeName Replaced filer vol name in %s lun_info "
                   "from %s to %s for LUN %s on fvol %s\n",
                   where, volume.c_str(), newName.c_str(), shown(lun->lun_name),
                   shown(lun->filervol_name));
        if (!stocSetText(lun->filer_name, newFiler.c_str()) ||
            !stocSetText(lun->filervol_name, newVolPath.c_str()))
            return tocnames::kNoMemory;
        return 0;
    };
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next)
        for (STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next)
            if ((ret = renameLun(lun, "dg")) != 0) return ret;
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next)
        if (bd->lun_info != nullptr && (ret = renameLun(bd->lun_info, "bd")) != 0) return ret;

    for (STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        std::string filer, volPath, dir, leaf;
        ret = ParseNames::splitFilerPath(str(nfs->filerdir_name), filer, volPath, dir, leaf);
        if (ret != 0) return ret;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::replaceFilerVolumeName NFS dir %s parsed into filer: %s, "
                   "volpath: %s, dirname: %s, filename: %s\n",
                   shown(nfs->filerdir_name), filer.c_str(), volPath.c_str(), dir.c_str(),
                   leaf.c_str());
        const std::string volume = filer + ":" + volPath;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::replaceFilerVolumeName filerVolFullName %s compare with %s\n",
                   volume.c_str(), oldName.c_str());
        if (!oldName.empty() && volume != oldName) continue;
        const std::string renamed = newName + dir + leaf;
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::replaceFilerVolumeName Replaced filer dir name in nfs_info from "
                   "%s to %s\n",
                   shown(nfs->filerdir_name), renamed.c_str());
        if (!stocSetText(nfs->filerdir_name, renamed.c_str())) return tocnames::kNoMemory;
    }
    return 0;
}

int SnapshotTOC::replaceAllFilerVolumeNames() {
    std::list<std::string> volumes;
    int ret = getFilerVolumeNameListFromStoc(volumes);
    if (ret == 0) {
        const std::string current = m_snapshot->getFilerVolumeName();
        for (const std::string& volume : volumes)
            if ((ret = replaceFilerVolumeName(volume, current)) != 0) break;
    }
    if (ret != 0) {
        Operation* operation = getOperation();
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL,
                                   2679, "Failed to replace storage system name in %s - ret=>%d\n",
                                   shown(m_snapname), ret);
    }
    return ret;
}

int SnapshotTOC::replaceFilerVolumeNameList(const std::list<std::string>& current,
                                            const std::list<std::string>& newNames) {
    assert(current.size() == newNames.size());
    auto newName = newNames.begin();
    for (auto name = current.begin(); name != current.end() && newName != newNames.end();
         ++name, ++newName) {
        if (replaceFilerVolumeName(*name, *newName) == 0) continue;
        Operation* operation = getOperation();
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", kParseFailed,
                                   CRBL_ADMINERROR_LEVEL, 2246,
                                   "Failed to replace the storage system name from %s to %s\n",
                                   name->c_str(), newName->c_str());
        return kParseFailed;
    }
    return 0;
}

int SnapshotTOC::replaceFilerVolumeNames() {
    Operation* operation = getOperation();
    // A table of an older product records no volume: "" matches every record.
    const bool oldTable = m_STOC.snap_filervol_name == nullptr;
    const std::string recorded = str(m_STOC.snap_filervol_name);
    const std::string current = m_snapshot->getFilerVolumePrintedName();
    TOCN_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::replaceFilerVolumeNames: replace filer vol names: stoc filer vol "
               "name: '%s', snapshot is in '%s'\n",
               recorded.c_str(), current.c_str());

    std::list<std::string> systems;
    int ret = getFilerNameListFromStoc(systems);
    if (ret != 0) return ret;

    // The refusals come before any rename, so that a refused table keeps its names.
    if (systems.size() > 2) {
        if (operation != nullptr)
            operation->reportError(
                shown(m_snapname), "SnapshotTOC", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL,
                1893,
                "Kelvane does not support '%s' command in the case where snapshot spanning more "
                "then 2 storage systems was moved to another storage system \n",
                commandName(operation));
        return CRBL_ERROR_NOT_SUPPORTED;
    }
    if (systems.size() == 2 && oldTable) {
        if (operation != nullptr)
            operation->reportError(
                shown(m_snapname), "SnapshotTOC", CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL,
                1894,
                "Kelvane does not support '%s' command in the case where snapshot taken by older "
                "verion of Kelvane spans more then one storage system and was moved to another "
                "storage system\n",
                commandName(operation));
        return CRBL_ERROR_NOT_SUPPORTED;
    }

    if (replaceFilerVolumeName(recorded, current) != 0) {
        if (operation != nullptr)
            operation->reportError(
                shown(m_snapname), "SnapshotTOC", kParseFailed, CRBL_FATALERROR_LEVEL, 1892,
                "Failed to replace storage system volume name from %s to %s in %s\n",
                recorded.c_str(), current.c_str(), shown(m_snapname));
        return kParseFailed;
    }
    // The second storage system of a table is the cluster-failover partner of the first.
    std::string partner;
    {
        std::string volumeName = m_snapshot->getFilerVolumeName();
        SoftPointer* volumeSp = nullptr;
        ret = FilerVolume::makeCname(operation, volumeName, volumeSp);
        HeldSoftPointer volumeSpHeld(volumeSp);
        if (ret != 0) return ret;
        Held<FilerVolume> volume(FilerVolume::acquire(operation, ret, *volumeSp));
        volumeSpHeld.reset();
        if (!volume) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        SoftPointer filerSp(*volume->getFilerSoftPtr());
        volume.reset();
        Held<Filer> filer(Filer::acquire(operation, ret, filerSp));
        if (!filer) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        ErrorReportList saved;
        if (operation != nullptr) operation->saveErrorReportList(saved);
        if (filer->getQuillon() == nullptr || filer->getQuillon()->cf_get_partner(partner) != 0)
            partner.clear();
        if (operation != nullptr) {
            operation->clearErrorReports();
            operation->restoreErrorReportList(saved);
        }
    }

    if (operation != nullptr) {
        std::string method;
        ret = operation->getSanCloneMethod(method);
        if (ret != 0) return ret;
    }

    std::string newFiler, newPath, oldFiler, oldPath;
    ParseNames::parseFilerName(current, newFiler, newPath);
    if (!oldTable) ParseNames::parseFilerName(recorded, oldFiler, oldPath);
    ret = 0;
    for (const std::string& system : systems) {
        const std::string target = (oldTable || system == oldFiler) ? newFiler : partner;
        // Without a known partner a system keeps its name rather than losing it, and records
        // already on the snapshot's new system (the volume rename put them there) stay.
        if (target.empty() || (system == newFiler && system != oldFiler && !oldTable)) {
            TOCN_TRACE(CRBL_INFO_LEVEL,
                       "SnapshotTOC::replaceFilerVolumeNames: %s keeps storage system %s\n",
                       shown(m_snapname), system.c_str());
            continue;
        }
        ret = replaceFilerName(system, target);
        if (ret != 0 && operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", kParseFailed,
                                   CRBL_ADMINERROR_LEVEL, 1896,
                                   "Snapshot %s was moved to another location.\nFailed to "
                                   "replace the storage system name from %s to %s\n",
                                   shown(m_snapname), system.c_str(), target.c_str());
    }
    return ret;
}

int SnapshotTOC::isSnapshotMoved(bool& moved) {
    moved = false;
    Operation* operation = getOperation();
    const std::string current = m_snapshot->getFilerVolumeName();
    if (m_STOC.snap_filervol_name == nullptr) {
        std::list<std::string> volumes;
        int ret = getFilerVolumeNameListFromStoc(volumes);
        if (ret != 0 && CRBL_SUBERROR(ret) != CRBL_ERROR_NOT_FOUND) {
            if (operation != nullptr)
                operation->reportError(
                    shown(m_snapname), "SnapshotTOC", kParseFailed, CRBL_FATALERROR_LEVEL, 1885,
                    "Failed to parse snapshot %s STOC file\n", shown(m_snapname));
            return kParseFailed;
        }
        bool found = false;
        for (const std::string& volume : volumes) found = found || volume == current;
        moved = !volumes.empty() && !found;
        if (moved)
            TOCN_TRACE(CRBL_INFO_LEVEL,
                       "SnapshotTOC::isSnapshotMoved: %s snapshot was moved to %s\n",
                       shown(m_snapname), current.c_str());
        return 0;
    }

    std::string recorded = m_STOC.snap_filervol_name;
    SoftPointer* volumeSp = nullptr;
    int ret = FilerVolume::makeCname(operation, recorded, volumeSp);
    HeldSoftPointer volumeSpHeld(volumeSp);
    if (ret != 0) return ret;
    Held<FilerVolume> volume(FilerVolume::acquire(operation, ret, *volumeSp));
    volumeSpHeld.reset();
    if (!volume) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    recorded = volume->getObjectName();
    volume.reset();
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::isSnapshotMoved: stoc path %s snap path %s",
               recorded.c_str(), current.c_str());

    std::string recFiler, recPath, curFiler, curPath;
    if ((ret = ParseNames::parseFilerName(recorded, recFiler, recPath)) != 0) return ret;
    if ((ret = ParseNames::parseFilerName(current, curFiler, curPath)) != 0) return ret;
    std::string recSystem = recFiler, curSystem = curFiler;
    bool recConfigured = false, curConfigured = false;
    if (operation != nullptr) {
        operation->getSysnameFromDatapath(recFiler, recSystem, recConfigured);
        operation->getSysnameFromDatapath(curFiler, curSystem, curConfigured);
    }
    // With path migration the storage systems go by other names: only the paths count.
    if (g_migratePaths != 0) {
        recSystem.clear();
        curSystem.clear();
    }
    const std::string recName = recSystem + ":" + recPath;
    const std::string curName = curSystem + ":" + curPath;
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::isSnapshotMoved: stoc path %s snap path %s",
               recName.c_str(), curName.c_str());
    if (recConfigured && curConfigured && recSystem == curSystem) {
        moved = false;
    } else {
        moved = recName != curName;
        if (moved)
            TOCN_TRACE(CRBL_INFO_LEVEL,
                       "SnapshotTOC::isSnapshotMoved: %s snapshot with snap_filervol_name was "
                       "moved from %s (%s) to %s\n",
                       shown(m_snapname), recName.c_str(), shown(m_STOC.snap_filervol_name),
                       curName.c_str());
    }
    return 0;
}
