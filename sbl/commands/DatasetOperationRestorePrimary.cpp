// The restore of LUNs or NFS files and directories of a dataset snapshot in place on the
// primary storage: the paths are sorted by storage volume into one unit each, and each unit is
// restored by one management-server restore job, one after the other or one thread per unit
// (g_enableDatasetParallelRestore 1).
//
// Every path is sorted before anything is restored: a path that does not split stops the call
// with nothing restored at all.
#include <assert.h>

#include <list>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "sbl/storage/Filer.h"

namespace {

// The unit of the storage volume, made at the end when there is none yet.
AsyncRestoreParams& unitOf(std::list<AsyncRestoreParams>& units, const std::string& volume,
                           DatasetOperation* owner, bool nfs) {
    // The volume key is compared exactly, so callers must build it in one fixed form. New units go
    // to the end, which keeps them in the order in which their volumes first appear in the name
    // list.
    for (AsyncRestoreParams& unit : units)
        if (unit.filerVolume == volume) return unit;
    // A std::list keeps its elements in place as it grows, so this reference, and the unit
    // pointers later handed to threads, stay valid when more units are added.
    units.emplace_back();
    AsyncRestoreParams& unit = units.back();
    unit.filerVolume = volume;
    unit.owner = owner;
    unit.isNfsRestore = nfs;
    unit.skipDatasetLock = false;
    return unit;
}

}  // namespace

// Fills units, one per volume, without starting any restore. On an error the units built so far
// stay in the list, so the caller may run them only when the result is 0.
int DatasetOperation::groupRestoreToPrimary(std::string& errorText, const std::string& snapName,
                                            const std::list<std::string>& names, bool nfs,
                                            bool onQtree, std::list<AsyncRestoreParams>& units) {
    std::string system, volPath, snapshot;
    // Only the short snapshot name is used below. The volume of each unit comes from the path
    // itself.
    int ret = ParseNames::parseSnapshotName(snapName, system, volPath, snapshot);
    if (ret != 0) {
        errorText = "Internal Error";
        return ret;
    }
    for (const std::string& name : names) {
        OwmRestorePathSpec entry;
        std::string key;
        if (!nfs) {
            std::string filer, volume, qtree, lun;
            if ((ret = ParseNames::splitLunPath(name, filer, volume, qtree, lun)) != 0) {
                errorText = "Internal Error";
                return ret;
            }
            // With filer f1, volume vol1, no qtree and LUN lun0, the member becomes f1:/vol1/-,
            // the path lun0 and the key f1:/vol/vol1. The member form has no /vol, while the key
            // does; the dash stands for data outside a qtree.
            entry.memberNameOrId = filer + ":/" + volume + "/" + (qtree.empty() ? "-" : qtree);
            entry.path = lun;
            key = filer + ":/vol/" + volume;
        } else {
            std::string volumePart, rest;
            if (ParseNames::splitVolumePath(name, volumePart, rest) != 0) {
                errorText = "Internal Error";
                return CRBL_ERROR_DATASET_OPERATION;
            }
            // For f1:/vol/vol1 the colon is at 2, so the filer is f1 and the volume starts at 8,
            // the six characters of ":/vol/" further on.
            const size_t colon = volumePart.find(":/");
            std::string filer = volumePart.substr(0, colon);
            const std::string volume = volumePart.substr(colon + 6);  // after ":/vol/"
            std::string own, serial;
            if ((ret = Filer::getSystemName(this, filer, own, serial)) != 0) return ret;
            // The looked-up system name replaces the one in the path, so two spellings of one
            // system that resolve to the same name end up in the same unit.
            filer = own;
            std::string member = "-";
            // Splits the first directory off as the qtree. For /qt1/dir/file the next slash is at
            // 4, giving member qt1 and rest /dir/file; for /qt1 alone there is no further slash
            // and rest becomes empty. Without onQtree the member stays a dash and the whole rest
            // is the path.
            if (onQtree && !rest.empty()) {
                const size_t next = rest.find('/', 1);
                member = rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
                rest = next == std::string::npos ? std::string() : rest.substr(next);
            }
            entry.memberNameOrId = filer + ":/" + volume + "/" + member;
            // An empty rest means the whole member and is written as a slash; otherwise the
            // leading slash is dropped, so /dir/file becomes dir/file.
            entry.path = rest.empty() ? "/" : rest.substr(1);
            key = filer + ":/vol/" + volume;
        }
        entry.primarySnapshotName = snapshot;
        unitOf(units, key, this, nfs).primaryPaths.push_back(entry);
    }
    return 0;
}

int DatasetOperation::dataset_restore_to_primary(std::string& errorText,
                                                 const std::string& snapName,
                                                 const std::list<std::string>& names, bool nfs,
                                                 bool onQtree) {
    std::list<AsyncRestoreParams> units;
    std::string text;
    int ret = groupRestoreToPrimary(text, snapName, names, nfs, onQtree, units);
    // In serial mode each unit runs on the calling thread. A failed unit does not stop the next
    // one: its text is appended and the result stays an error.
    if (ret == 0 && g_enableDatasetParallelRestore != 1) {
        for (AsyncRestoreParams& unit : units) {
            restorePrimaryInParallel(unit);
            if (!unit.succeeded) {
                text += unit.errorText + " ";
                ret = CRBL_ERROR_DATASET_OPERATION;
            }
        }
    } else if (ret == 0) {
        ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
        scinitattr attr;
        ScaleableExecutionStatus status;
        if (port->initScaleableExecutionPort(attr, static_cast<int>(units.size())) != 0) {
            text = "Failed to initialize thread execution";
            ret = CRBL_ERROR_DATASET_OPERATION;
        }
        // Each thread gets a pointer to its unit in the local list and reports through that unit's
        // fields, so the list must outlive the threads. If the port could not be initialised, ret
        // is already set and nothing starts.
        for (auto unit = units.begin(); ret == 0 && unit != units.end(); ++unit)
            if (port->startScaleableExecution(attr,
                                              &DatasetOperation::startAsyncSafeguardManagerRestore,
                                              &*unit, status) != 0) {
                // Units started earlier still point into the local list, so their completion is
                // checked before the port is destroyed and this function returns.
                port->checkCompletionStatus(attr, status);
                port->destroyScaleableExecutionPort(attr);
                text = "Failed to start thread execution";
                ret = CRBL_ERROR_DATASET_OPERATION;
                return (errorText = text, ret);
            }
        if (ret == 0) {
            assert(status.started == static_cast<int>(units.size()));
            if (port->checkCompletionStatus(attr, status) != 0) {
                port->destroyScaleableExecutionPort(attr);
                errorText = "Parallel restore failed";
                return CRBL_ERROR_DATASET_OPERATION;
            }
            port->destroyScaleableExecutionPort(attr);
            // Outcomes are read only after the completion check. That check covers the threads,
            // while succeeded tells whether the restore itself worked.
            for (const AsyncRestoreParams& unit : units)
                if (!unit.succeeded) {
                    text += unit.errorText + " ";
                    ret = CRBL_ERROR_DATASET_OPERATION;
                }
        }
    }
    // On success the caller's errorText is left as it was.
    if (ret != 0) errorText = text;
    return ret;
}
