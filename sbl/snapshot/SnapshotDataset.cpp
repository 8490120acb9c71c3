// What the dataset commands and a few outside commands ask about one snapshot: whether it exists
// (following a dataset's backup copy on another storage system), whether this product took it,
// what depends on it, and its table-of-contents file as text.
#include <memory>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/StocRecords.h"
#include "sbl/storage/FilerVolume.h"

// Answers questions about one snapshot by asking its volume, the operation's backup records or its
// table of contents. Each method works through the owner operation, directly or by way of a
// SnapshotTOC. isCreatedByKelvane wraps readCreatedByKelvane and reduces its three outcomes to yes
// or no. The presence check also leaves a trace on the object: it sets m_isRemoteSnapshot when the
// snapshot is to be found on another storage system, and never sets it back to false.
#define SDS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

// Table fields may be null, and a null pointer for %s is undefined in printf-style formatting.
const char* shown(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

// The command type picks one of three ways: a restore asks the backup records and falls back to
// the local volume, a restore to a new path or a "lunclone" connect requires the records to
// answer, and any other command asks the local volume alone. On a failure, present may be left as
// the caller set it.
int Snapshot::isSnapshotPresentForDatasetOp(bool& present) {
    Operation* op = getOwnerOperation();
    if (op == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    int ret = 0;
    FilerVolume* volume =
        m_filerVolSoftPtr != nullptr ? FilerVolume::acquire(op, ret, *m_filerVolSoftPtr) : nullptr;
    if (volume == nullptr) {
        // A missing volume without an error code would otherwise be returned as success with no
        // answer in present.
        if (ret == 0) ret = CRBL_ERROR_INTERNAL_ERROR;
        SDS_TRACE(CRBL_FATALERROR_LEVEL,
                  "Snapshot::isSnapshotPresentForDatasetOp: FilerVolume::acquire %s failed => %d\n",
                  getFilerVolumeName().c_str(), ret);
        return ret;
    }
    const std::string shortName = getShortName();
    const int cmdType = op->getCmdType();
    const command_info* info = op->getCmdInfo();
    const std::string cloneOption = info != nullptr && info->clone != nullptr ? info->clone : "";

    // The records are asked by long name: volume "f1:/vol/v1" and snapshot "s1" give
    // "f1:/vol/v1:s1". Getting the same name back means the snapshot is local.
    if (cmdType == KVAPI_DATASET_RESTORE || cmdType == KVAPI_DATASET_SNAP_RESTORE) {
        const std::string longName = getFilerVolumeName() + ":" + shortName;
        std::string remote;
        ret = op->getRemoteSnapNameForSnapshot(longName, remote);
        if (ret != 0) {
            // The backup records do not know it: the local volume decides.
            SDS_TRACE(CRBL_FATALERROR_LEVEL,
                      "Snapshot::isSnapshotPresentForDatasetOp: getRemoteSnapNameForSnapshot "
                      "failed => %d\n",
                      ret);
            present = volume->hasSnapshot(shortName);
            // For these commands a failed lookup is not an error, so its code must not reach the
            // caller.
            ret = 0;
        } else if (remote == longName) {
            present = volume->hasSnapshot(shortName);
        } else {
            // A different name points to a copy elsewhere. The records are taken at their word,
            // and the local volume is not asked.
            present = true;
            m_isRemoteSnapshot = true;
        }
    } else if (cmdType == KVAPI_DATASET_RESTORE_NEW_PATH ||
               (cmdType == KVAPI_DATASET_SNAP_CONNECT && cloneOption == "lunclone")) {
        const std::string systemOption = op->getDatasetSystemName();
        const std::string volumeOption = op->getDatasetSystemVolume();
        // Either option alone is enough to make the snapshot remote, even if the records then
        // return the name unchanged.
        if (!systemOption.empty() || !volumeOption.empty()) m_isRemoteSnapshot = true;
        std::string filerName, volName, longName, remote;
        ret = ParseNames::splitFilerVolume(getFilerVolumeName(), filerName, volName);
        if (ret == 0) {
            // An empty option keeps the snapshot's own part. With own parts f1 and v1, a system
            // option f2, no volume option and snapshot s1, the long name is "f2:/vol/v1:s1".
            if (!systemOption.empty()) filerName = systemOption;
            if (!volumeOption.empty()) volName = volumeOption;
            longName = filerName + ":/vol/" + volName + ":" + shortName;
            SDS_TRACE(CRBL_FATALERROR_LEVEL,
                      "Snapshot::isSnapshotPresentForDatasetOp: longSnapshotName is %s\n",
                      longName.c_str());
            ret = op->getRemoteSnapNameForSnapshot(longName, remote);
        }
        if (ret == 0) {
            // The local volume is asked only if neither the options nor the records point
            // elsewhere.
            if (!m_isRemoteSnapshot && remote == longName) {
                present = volume->hasSnapshot(shortName);
            } else {
                if (remote != longName) m_isRemoteSnapshot = true;
                present = true;
            }
        } else {
            SDS_TRACE(CRBL_FATALERROR_LEVEL,
                      "Snapshot::isSnapshotPresentForDatasetOp: getRemoteSnapNameForSnapshot "
                      "failed => %d\n",
                      ret);
            // Unlike in the restore case, a failed lookup fails the call. The same branch handles
            // a volume name that could not be split; longName is then still empty in the report.
            op->reportError("Snapshot", "???", ret, CRBL_ADMINERROR_LEVEL, 2676,
                            "Unable to verify snapshot %s\n", longName.c_str());
        }
    } else {
        present = volume->hasSnapshot(shortName);
    }
    FilerVolume::release(volume);
    return ret;
}

// A table that could not be read counts as "no" here, and the operation's earlier reports are put
// back so that the question leaves no error behind. A caller that must tell "not ours" from "could
// not read" needs readCreatedByKelvane.
bool Snapshot::isCreatedByKelvane() {
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    if (op == nullptr) return false;
    ErrorReportList saved;
    op->saveErrorReportList(saved);
    bool created = false;
    if (readCreatedByKelvane(created) != 0) created = false;
    op->clearErrorReports();
    op->restoreErrorReportList(saved);
    return created;
}

// Being able to read a table is the proof. It returns 0 with true when there is one, 0 with false
// when none is found, and an error code with false when the read itself failed.
int Snapshot::readCreatedByKelvane(bool& created) {
    created = false;
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    if (op == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    ErrorReportList saved;
    op->saveErrorReportList(saved);

    const STOC_info* general = nullptr;
    int ret = 0;
    // A dataset command holds the table it read for its snapshot: that one answers, and it
    // stays the command's.
    auto* fileSpecOp = op->isDatasetOperation() ? dynamic_cast<FileSpecOperation*>(op) : nullptr;
    // Declared outside the branch so that the SnapshotTOC that did the reading lives until the
    // last use of general below.
    std::unique_ptr<SnapshotTOC> temporary;
    if (fileSpecOp != nullptr && fileSpecOp->m_stoc_p != nullptr) {
        general = &fileSpecOp->m_stoc_p->getSTOC();
    } else {
        temporary = std::make_unique<SnapshotTOC>(this, m_snapQtree);
        STOC_info* read = nullptr;
        ret = temporary->readSTOC(read);
        general = read;
        // A read that succeeds but yields no table is treated like a table that is not there.
        if (ret == 0 && general == nullptr) ret = CRBL_ERROR_NOT_FOUND;
    }

    // The sub-error is compared, so a not-found code wrapped in layer information counts as well
    // as the plain one.
    if (ret != 0 && CRBL_SUBERROR(ret) != CRBL_ERROR_NOT_FOUND) {
        // The read failed: its reports stay beside those the operation had.
        SDS_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "Snapshot::readCreatedByKelvane: table of snapshot %s not read, %d\n",
                  getObjectName(), ret);
        ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
        return ret;
    }
    if (ret != 0) {
        SDS_TRACE(CRBL_INFO_LEVEL,
                  "Snapshot::isCreatedByKelvane: snapshot %s is not created by Kelvane/Unix\n",
                  getObjectName());
        // A missing table is a valid answer, so the reports the attempt left are replaced by the
        // saved ones.
        op->clearErrorReports();
        op->restoreErrorReportList(saved);
    } else {
        SDS_TRACE(CRBL_INFO_LEVEL,
                  "Snapshot::isCreatedByKelvane: snapshot %s created by Kelvane %s (STOC ver "
                  "%s), on host: %s on %s\n",
                  getObjectName(), shown(general->product_version), shown(general->stoc_version),
                  shown(general->host_name), shown(general->snap_date));
        created = true;
    }
    ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
    return 0;
}

// The volume works out the text; this method only acquires and releases it. An acquire that fails
// without a code becomes an internal error, so 0 means that the volume was asked.
int Snapshot::snapshotDependency(std::string& text) {
    Operation* op = getOwnerOperation();
    CRBL_ASSERT(op != nullptr);
    if (op == nullptr) return CRBL_ERROR_INTERNAL_ERROR;
    int ret = 0;
    FilerVolume* volume =
        m_filerVolSoftPtr != nullptr ? FilerVolume::acquire(op, ret, *m_filerVolSoftPtr) : nullptr;
    if (volume == nullptr) return ret != 0 ? ret : CRBL_ERROR_INTERNAL_ERROR;
    ret = volume->snapshotDependency(getShortName(), text);
    FilerVolume::release(volume);
    return ret;
}

// Uses a table object that lives for this call only. m_snapQtree selects which table is read, as
// in readCreatedByKelvane; a table held in m_stoc_p is not consulted.
int Snapshot::getStocFile(std::string& contents) {
    SnapshotTOC toc(this, m_snapQtree);
    return toc.getStocFile(contents);
}
