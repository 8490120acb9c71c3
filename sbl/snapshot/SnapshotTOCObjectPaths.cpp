// Where a table file lies on the storage system: the file names, the path written before the
// snapshot is taken, the volume-clone copy, and the path read back from inside the snapshot.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr const char* kStocFileName = ".stoc.xml";
constexpr const char* kVolStocFileName = ".kvx-clonestoc.xml";

// "/vol/<volume>" of the snapshot's "<system>:/vol/<volume>". A snapshot not yet linked to its
// volume has no such name: 10, and no path is built (never a path outside the volume).
int snapshotVolumePath(Snapshot* snapshot, std::string& filerName, std::string& volPath) {
    if (snapshot == nullptr) return CRBL_ERROR_INVALID_NAME;
    const int ret = ParseNames::parseFilerName(snapshot->getFilerVolumeName(), filerName, volPath);
    if (ret != 0) return ret;
    return volPath.rfind("/vol/", 0) == 0 && volPath.size() > 5 ? 0 : CRBL_ERROR_INVALID_NAME;
}

}  // namespace

int SnapshotTOC::makeSTOCFileName(std::string& name) {
    name = kStocFileName;
    return 0;
}

int SnapshotTOC::makeVolSTOCFileName(std::string& name) {
    name = kVolStocFileName;
    return 0;
}

int SnapshotTOC::makeSTOCFilePath(std::string& path) {
    path.clear();
    std::string filerName, volPath, fileName;
    int ret = snapshotVolumePath(m_snapshot, filerName, volPath);
    if (ret != 0) return ret;
    ret = makeSTOCFileName(fileName);
    if (ret != 0) return ret;
    path = m_qtreeName.empty() ? volPath + "/" + fileName
                               : volPath + "/" + m_qtreeName + "/" + fileName;
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::makeSTOCFilePath: stoc_filepath = %s\n", path.c_str());
    return 0;
}

int SnapshotTOC::makeVolSTOCFilePath(std::string& path) {
    path.clear();
    std::string filerName, volPath, fileName;
    int ret = snapshotVolumePath(m_snapshot, filerName, volPath);
    if (ret != 0) return ret;
    ret = makeVolSTOCFileName(fileName);
    if (ret != 0) return ret;
    path = volPath + "/" + fileName;
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::makeVolSTOCFilePath: stoc_filepath = %s\n",
              path.c_str());
    return 0;
}

// A dataset operation may hold the snapshot under a qtree of its backup storage, or (a remote
// snapshot) only as a backup copy whose table is first restored to the primary volume.
int SnapshotTOC::getFilerSTOCFilePath(std::string& path) {
    path.clear();
    Operation* op = getOperation();
    const int cmdType = op != nullptr ? op->getCmdType() : 0;
    const command_info* cmdInfo = op != nullptr ? op->getCmdInfo() : nullptr;
    const std::string clone = cmdInfo != nullptr && cmdInfo->clone != nullptr ? cmdInfo->clone : "";
    const std::string longName =
        m_snapshot->getFilerVolumeName() + ":" + (m_snapname != nullptr ? m_snapname : "");

    std::string remoteQtree;
    if (op != nullptr && op->isDatasetOperation() &&
        (cmdType == KVAPI_DATASET_BACKUP_CONNECT ||
         (cmdType == KVAPI_DATASET_SNAP_CONNECT && clone != "lunclone"))) {
        int ret = op->getRemoteQtreeNameForSnapshot(longName, remoteQtree);
        if (ret != 0) return ret;
        m_snapshot->setQtreeName(remoteQtree);
    }

    std::string restoredPath;
    if (m_snapshot->isRemoteSnapshot()) {
        if (op == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
        std::string filerName, volName;
        int ret =
            ParseNames::splitFilerVolume(m_snapshot->getFilerVolumeName(), filerName, volName);
        if (ret != 0) {
            TOC_TRACE(CRBL_INFO_LEVEL,
                      "SnapshotTOC::getFilerSTOCFilePath: failed to parse filer vol %s\n",
                      m_snapshot->getFilerVolumeName().c_str());
            return ret;
        }
        std::string restoreName = longName;
        if (cmdType == KVAPI_DATASET_RESTORE_NEW_PATH ||
            (cmdType == KVAPI_DATASET_SNAP_CONNECT && clone == "lunclone")) {
            const std::string system = cmdInfo != nullptr && cmdInfo->systemname != nullptr
                                           ? cmdInfo->systemname
                                           : filerName;
            const std::string volume =
                cmdInfo != nullptr && cmdInfo->systemvol != nullptr ? cmdInfo->systemvol : volName;
            restoreName =
                system + ":/vol/" + volume + ":" + (m_snapname != nullptr ? m_snapname : "");
        }
        std::string scratch;
        ret = op->dataset_restore_stoc_to_new_path(scratch, restoreName, filerName, volName,
                                                   restoredPath);
        if (ret != 0) return ret;
        TOC_TRACE(CRBL_INFO_LEVEL,
                  "SnapshotTOC::getFilerSTOCFilePath: snapshot is on secondary = %s\n",
                  restoredPath.c_str());
        // No restored copy is no table: an empty path is never fetched as if it were one.
        if (restoredPath.empty())
            return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
    }

    std::string filerName, volPath, fileName;
    int ret = snapshotVolumePath(m_snapshot, filerName, volPath);
    if (ret != 0) return ret;
    ret = makeSTOCFileName(fileName);
    if (ret != 0) return ret;
    const std::string snapName = m_snapname != nullptr ? m_snapname : "";
    if (m_snapshot->isRemoteSnapshot()) {
        path = restoredPath;
    } else if (!m_qtreeName.empty()) {
        path = volPath + "/" + m_qtreeName + "/.snapshot/" + snapName + "/" + fileName;
    } else if (!remoteQtree.empty()) {
        path = volPath + "/.snapshot/" + snapName + "/" + remoteQtree + "/" + fileName;
    } else {
        path = volPath + "/.snapshot/" + snapName + "/" + fileName;
    }
    TOC_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::getFilerSTOCFilePath: stoc_filepath = %s\n",
              path.c_str());
    return 0;
}
