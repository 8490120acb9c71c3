// The rewrite of a table read for a dataset snapshot connect: the table keeps an untouched copy
// as recorded (m_origSTOCData), and its LUNs and storage directories move to where the dataset's
// backup copy holds the data, or, for a LUN-clone connect aimed at another system or volume, to
// the snapshot's volume. For every LUN path and directory the snapshot to connect from is
// recorded in the operation (setSnapNameForFilerFile), where the connect finds it again.
#include <new>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/SnapshotTOCNamesCommon.h"
#include "sbl/storage/Filer.h"

using tocnames::shown;
using tocnames::str;

namespace {

std::string recordText(Operation* operation, char* command_info::*field) {
    const command_info* info = operation != nullptr ? operation->getCmdInfo() : nullptr;
    return info != nullptr && info->*field != nullptr ? std::string(info->*field) : std::string();
}

// The first record of the qtree and the original snapshot, in record order; null when none.
// The records name snapshots short, the qtree path giving system and volume.
const QtreeSnapBackupRecord* findRecord(const std::list<QtreeSnapBackupRecord>& records,
                                        const std::string& qtreePath,
                                        const std::string& origSnapName) {
    const std::string shortName = origSnapName.substr(origSnapName.rfind(':') + 1);
    for (const QtreeSnapBackupRecord& record : records)
        if (record.primaryQtreePath == qtreePath && record.primarySnapName == shortName)
            return &record;
    return nullptr;
}

}  // namespace

int SnapshotTOC::updateStocForDatasetOperation(const char* localFile) {
    Operation* operation = getOperation();
    const bool lunClone = recordText(operation, &command_info::clone) == "lunclone";
    const bool rewriteByBackups = !lunClone && !m_stocAlreadyUpdated;
    if (!rewriteByBackups) {
        if (recordText(operation, &command_info::systemname).empty() &&
            recordText(operation, &command_info::systemvol).empty())
            return 0;
        // The volumes are pointed at the snapshot's once per table object.
        if (!m_recordedVolumes) return 0;
    }

    int status = 0;
    SnapshotTOC* copy = new (std::nothrow) SnapshotTOC(m_snapshot, m_qtreeName, localFile, status);
    if (copy == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
    }
    delete m_origSTOCData;
    m_origSTOCData = copy;
    if (status != 0) return status;
    int ret = m_origSTOCData->updateFilerNewSystemName();
    if (ret != 0) return ret;
    m_stocRead = true;

    if (rewriteByBackups) return updateStocForRemoteSnapshot();
    ret = replaceAllFilerVolumeNames();
    m_recordedVolumes = false;
    return ret;
}

int SnapshotTOC::updateStocForRemoteSnapshot() {
    Operation* operation = getOperation();
    std::list<QtreeSnapBackupRecord> records;
    if (operation != nullptr) {
        int ret = operation->getQtreeSnapBackupInfo(records);
        if (ret != 0) return ret;
    }
    if (!stocSetText(m_STOC.snap_filervol_name, m_snapshot->getFilerVolumeName().c_str())) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    return updateLunNamesAndFilerDir(records);
}

int SnapshotTOC::updateLunNamesAndFilerDir(const std::list<QtreeSnapBackupRecord>& records) {
    Operation* operation = getOperation();
    std::string origSnapName = recordText(operation, &command_info::dataset_snapname);
    std::string filer, volPath, snap;
    int ret = ParseNames::parseSnapshotName(origSnapName, filer, volPath, snap);
    if (ret != 0) {
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL,
                                   2842, "Internal Error");
        return ret;
    }
    std::string datapath = filer;
    bool configured = false;
    if (operation != nullptr && !filer.empty())
        operation->getDatapathFromSysname(filer, datapath, configured);
    if (datapath.empty()) datapath = filer;
    origSnapName = datapath + ":" + volPath + ":" + snap;

    // The connect clones each LUN and directory from the snapshot of the volume its new path
    // names, which the storage system knows by its short name only.
    auto record = [&](const std::string& path, const std::string& snapName) {
        if (path.empty() || operation == nullptr) return;
        std::string system, volume, shortName;
        if (ParseNames::parseSnapshotName(snapName, system, volume, shortName) != 0 ||
            shortName.empty())
            shortName = snapName;
        operation->setSnapNameForFilerFile(path, shortName);
    };
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        for (STOC_luninfo* lun = dg->lun_info; lun != nullptr; lun = lun->next) {
            std::string newPath, newSnap;
            if ((ret = updateLunInfo(lun, records, origSnapName, newPath, newSnap)) != 0)
                return ret;
            record(newPath, newSnap);
        }
    }
    for (STOC_basedeviceinfo* bd = m_STOC.basedevice_info; bd != nullptr; bd = bd->next) {
        if (bd->lun_info == nullptr) continue;
        std::string newPath, newSnap;
        if ((ret = updateLunInfo(bd->lun_info, records, origSnapName, newPath, newSnap)) != 0)
            return ret;
        record(newPath, newSnap);
    }
    for (STOC_nfsinfo* nfs = m_STOC.nfs_info; nfs != nullptr; nfs = nfs->next) {
        std::string newDir, newSnap;
        if ((ret = updateFilerDirectoryInfo(nfs, records, origSnapName, newDir, newSnap)) != 0)
            return ret;
        record(newDir, newSnap);
    }
    return 0;
}

int SnapshotTOC::updateLunInfo(STOC_luninfo* lun, const std::list<QtreeSnapBackupRecord>& records,
                               const std::string& origSnapName, std::string& newLunPath,
                               std::string& newSnapName) {
    Operation* operation = getOperation();
    const std::string lunName = str(lun->lun_name);
    std::string qtree = "-", rest = lunName;
    if (size_t slash = lunName.find('/'); slash != std::string::npos) {
        qtree = lunName.substr(0, slash);
        rest = lunName.substr(slash + 1);
    }
    std::string host = str(lun->filer_name);
    if (Filer::getNameByDns(str(lun->filer_name), host) != 0 || host.empty())
        host = str(lun->filer_name);
    const std::string qtreePath = host + ":" + str(lun->filervol_name) + "/" + qtree;
    const QtreeSnapBackupRecord* match = findRecord(records, qtreePath, origSnapName);
    if (match == nullptr) return 0;
    if (match->inPlace) {
        newLunPath = str(lun->filer_name) + ":" + str(lun->filervol_name) + "/" + lunName;
        newSnapName = origSnapName;
        return 0;
    }
    std::string filer, volPath, newQtree;
    int ret =
        ParseNames::splitFilerRelativePath(match->secondaryQtreePath, filer, volPath, newQtree);
    if (ret != 0) {
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_ADMINERROR_LEVEL,
                                   2843, "Internal Error");
        return ret;
    }
    const std::string newName = newQtree == "-" ? rest : newQtree + "/" + rest;
    if (!stocSetText(lun->filer_name, filer.c_str()) ||
        !stocSetText(lun->filervol_name, volPath.c_str()) ||
        !stocSetText(lun->lun_name, newName.c_str())) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    newLunPath = filer + ":" + volPath + "/" + newName;
    newSnapName = filer + ":" + volPath + ":" + match->secondarySnapName;
    return 0;
}

int SnapshotTOC::updateFilerDirectoryInfo(STOC_nfsinfo* nfs,
                                          const std::list<QtreeSnapBackupRecord>& records,
                                          const std::string& origSnapName, std::string& newDir,
                                          std::string& newSnapName) {
    Operation* operation = getOperation();
    const std::string filerDir = str(nfs->filerdir_name);
    bool onQtree = false;
    int ret = isFilerDirectoryOnQtree(filerDir, onQtree);
    if (ret != 0) return ret;
    std::string filer, volPath, dir, leaf;
    ret = ParseNames::splitFilerPath(filerDir, filer, volPath, dir, leaf);
    if (ret != 0) {
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_COMMANDERROR_LEVEL,
                                   2844, "Internal Error");
        return ret;
    }
    std::string host;
    if ((ret = Filer::getNameByDns(filer, host)) != 0) return ret;
    std::string sysName = host;
    bool configured = false;
    if (operation != nullptr) operation->getSysnameFromDatapath(host, sysName, configured);
    if (sysName.empty()) sysName = host;

    // The qtree is the first component below the volume.
    std::string qtreePath = sysName + ":" + volPath + "/";
    if (!onQtree) {
        qtreePath += "-";
    } else {
        const std::string below = !dir.empty() ? dir.substr(1) : leaf.substr(leaf.empty() ? 0 : 1);
        qtreePath += below.substr(0, below.find('/'));
    }
    const std::string currentDir = host + ":" + volPath + dir + leaf;
    const QtreeSnapBackupRecord* match = findRecord(records, qtreePath, origSnapName);
    if (match == nullptr) return 0;
    if (match->inPlace) {
        newDir = currentDir;
        newSnapName = origSnapName;
        return 0;
    }

    std::string secFiler, secVolPath, secQtree;
    ret = ParseNames::splitFilerRelativePath(match->secondaryQtreePath, secFiler, secVolPath,
                                             secQtree);
    if (ret != 0) {
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", ret, CRBL_COMMANDERROR_LEVEL,
                                   2845, "Internal Error");
        return ret;
    }
    // The directory is reached through the secondary's data interface, under its DNS name.
    std::string datapath = secFiler;
    if (operation != nullptr) operation->getDatapathFromSysname(secFiler, datapath, configured);
    if (datapath.empty()) datapath = secFiler;
    std::string storageName;
    if ((ret = Filer::getNameByDns(datapath, storageName)) != 0) return ret;
    if (g_migratePaths != 0 && operation != nullptr) {
        std::string migrated;
        bool found = false;
        operation->getDstPathName(storageName, migrated, false, found);
        if (found) storageName = migrated;
    }
    std::string renamed = storageName + ":" + secVolPath;
    if (secQtree != "-") renamed += "/" + secQtree;
    if (!onQtree) {
        renamed += dir + leaf;
    } else if (!dir.empty()) {
        const size_t next = dir.find('/', 1);
        if (next != std::string::npos) renamed += dir.substr(next);
        renamed += leaf;
    }
    if (!stocSetText(nfs->filerdir_name, renamed.c_str())) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return CRBL_ERROR_NO_MEMORY;
    }
    newSnapName = secFiler + ":" + secVolPath + ":" + match->secondarySnapName;
    newDir = renamed;
    return 0;
}
