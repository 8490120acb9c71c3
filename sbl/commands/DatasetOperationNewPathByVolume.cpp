// Restore of a snapshot's LUNs, or NFS files and directories, from a dataset backup to new paths
// on the storage systems: the paths are grouped by destination storage volume, each group is
// restored by one management-server job (one after the other, or one thread per group), and
// every path is then paired with the new path its job reported. The table of contents of a
// snapshot that only a backup holds is read from such a restored copy.
#include <cassert>
#include <list>
#include <string>

#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/commands/DatasetStorageRestoreRecords.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/ScaleableExecutionPort.h"
#include "platform/kvconfig/kvconfig.h"

namespace {

constexpr const char* kInternalError = "Internal Error";

// The system name configured for a data-path address, else the name itself.
std::string systemNameOf(Operation& op, const std::string& name, bool& configured) {
    std::string sysName;
    configured = false;
    if (op.getSysnameFromDatapath(name, sysName, configured) != 0 || !configured) {
        configured = false;
        return name;
    }
    return sysName;
}

// The unit whose key is exactly key, or a new one at the end.
AsyncRestoreParams& unitFor(std::list<AsyncRestoreParams>& units, const std::string& key,
                            DatasetOperation* owner, bool nfs, bool noLock, bool& added) {
    for (AsyncRestoreParams& unit : units) {
        if (unit.filerVolume == key) {
            added = false;
            return unit;
        }
    }
    units.emplace_back();
    AsyncRestoreParams& unit = units.back();
    unit.filerVolume = key;
    unit.owner = owner;
    unit.isNfsRestore = nfs;
    unit.skipDatasetLock = noLock;
    added = true;
    return unit;
}

// The texts of the failed units, each followed by one blank; 903 when any failed.
int collectUnitFailures(const std::list<AsyncRestoreParams>& units, std::string& errorText,
                        const char* what) {
    int status = 0;
    for (const AsyncRestoreParams& unit : units) {
        if (unit.succeeded) {
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_to_new_path - restore new path successful "
                     "for %sfiler volume %s",
                     what, unit.filerVolume.c_str());
            continue;
        }
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path - restore new path failed for "
                 "%sfiler volume %s, Error: %s",
                 what, unit.filerVolume.c_str(), unit.errorText.c_str());
        errorText += unit.errorText + " ";
        status = CRBL_ERROR_DATASET_OPERATION;
    }
    return status;
}

}  // namespace

int DatasetOperation::makeNewPathUnits(std::string& errorText, const std::string& shortSnapName,
                                       const std::list<std::string>& paths,
                                       const std::string& newSystem, const std::string& newVolume,
                                       bool nfs, bool onQtree, bool noLock,
                                       std::list<AsyncRestoreParams>& units) {
    for (const std::string& given : paths) {
        std::string system, volume, memberName, path;
        std::string source = given;
        if (!nfs) {
            std::string qtree, lun;
            if (ParseNames::splitLunPath(given, system, volume, qtree, lun) != 0) {
                DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "DatasetOperation::dataset_restore_to_new_path: parse error for lun name "
                         "%s\n",
                         given.c_str());
                errorText = kInternalError;
                return CRBL_ERROR_DATASET_OPERATION;
            }
            memberName = system + ":/" + volume + "/" + (qtree.empty() ? "-" : qtree);
            path = lun;
        } else {
            std::string volPart, rest;
            if (ParseNames::splitVolumePath(given, volPart, rest) != 0) {
                DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "DatasetOperation::dataset_restore_to_new_path: parse error for filer "
                         "file name %s\n",
                         given.c_str());
                errorText = kInternalError;
                return CRBL_ERROR_DATASET_OPERATION;
            }
            if (ParseNames::splitFilerVolume(volPart, system, volume) != 0) {
                DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "DatasetOperation::dataset_restore_to_new_path: parse error for filer "
                         "volume name %s\n",
                         volPart.c_str());
                errorText = kInternalError;
                return CRBL_ERROR_DATASET_OPERATION;
            }
            bool configured = false;
            const std::string sysName = systemNameOf(*this, system, configured);
            if (configured) {
                std::string filer, filerPath;
                if (ParseNames::parseFilerName(given, filer, filerPath) != 0) {
                    DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "DatasetOperation::dataset_restore_to_new_path: parse error for filer "
                             "name %s\n",
                             given.c_str());
                    errorText = kInternalError;
                    return CRBL_ERROR_DATASET_OPERATION;
                }
                system = sysName;
                source = sysName + ":" + filerPath;
                DS_TRACE(CRBL_VERBOSE_LEVEL,
                         "DatasetOperation::dataset_restore_to_new_path: datapath configured "
                         "original path name now : %s\n",
                         source.c_str());
            }
            std::string component = "-";
            if (onQtree && !rest.empty()) {
                const size_t next = rest.find('/', 1);
                component =
                    rest.substr(1, next == std::string::npos ? std::string::npos : next - 1);
                rest = next == std::string::npos ? std::string() : rest.substr(next);
            }
            memberName = system + ":/" + volume + "/" + component;
            path = rest.empty() ? "/" : rest.substr(1);
        }
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path: member name %s",
                 memberName.c_str());

        OwmRecoverMemberSpec entry;
        if (!newSystem.empty()) {
            bool configured = false;
            entry.destinationHost = systemNameOf(*this, newSystem, configured);
        } else {
            entry.destinationHost = system;
        }
        entry.destinationPath = "/" + (!newVolume.empty() ? newVolume : volume);
        entry.memberNameOrId = memberName;
        entry.path = path;
        entry.primarySnapshotName = shortSnapName;

        const std::string key = entry.destinationHost + ":/vol" + entry.destinationPath;
        bool added = false;
        AsyncRestoreParams& unit = unitFor(units, key, this, nfs, noLock, added);
        unit.newPathMembers.push_back(entry);
        unit.originalPaths.push_back(source);
        if (added)
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_to_new_path: added new asyncRestoreParams "
                     "unit for filer vol %s for lun / NFS file %s",
                     key.c_str(), source.c_str());
        else
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_to_new_path: added datasetMember for "
                     "original lun / NFS file %s into existing asyncRestoreParams unit for filer "
                     "vol %s\n",
                     source.c_str(), key.c_str());
    }
    return 0;
}

int DatasetOperation::restoreNewPathUnits(std::list<AsyncRestoreParams>& units,
                                          std::string& errorText) {
    if (g_enableDatasetParallelRestore != 1) {
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path - starting serial restore..\n");
        for (AsyncRestoreParams& unit : units) {
            DS_TRACE(CRBL_VERBOSE_LEVEL,
                     "DatasetOperation::dataset_restore_to_new_path - calling "
                     "restoreNewPathInParallel for filer volume %s\n",
                     unit.filerVolume.c_str());
            restoreNewPathInParallel(unit);
        }
        return collectUnitFailures(units, errorText, "");
    }

    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation::dataset_restore_to_new_path - starting parallel restore new "
             "path..\n");
    ScaleableExecutionPort* port = ScaleableExecutionPort::getInstance();
    scinitattr attr;
    const int executions = static_cast<int>(units.size());
    if (port->initScaleableExecutionPort(attr, executions) != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path - failed to initialize for %d "
                 "executions\n",
                 executions);
        errorText = "Failed to initialize thread execution";
        return CRBL_ERROR_DATASET_OPERATION;
    }
    ScaleableExecutionStatus progress;
    for (AsyncRestoreParams& unit : units) {
        const int ret = port->startScaleableExecution(
            attr, &DatasetOperation::startAsyncSafeguardManagerRestoreNewPath, &unit, progress);
        if (ret != 0) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_restore_to_new_path - failed to create thread "
                     "(%d:%d) %s\n",
                     progress.started, ret, unit.filerVolume.c_str());
            // The units stay until every thread that borrows one has ended.
            port->checkCompletionStatus(attr, progress);
            port->destroyScaleableExecutionPort(attr);
            errorText = "Failed to start thread execution";
            return CRBL_ERROR_DATASET_OPERATION;
        }
    }
    assert(progress.started == executions);
    if (port->checkCompletionStatus(attr, progress) != 0) {
        DS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path - parallel restore new path "
                 "failed\n");
        port->destroyScaleableExecutionPort(attr);
        errorText = "Parallel restore new path failed";
        return CRBL_ERROR_DATASET_OPERATION;
    }
    port->destroyScaleableExecutionPort(attr);
    DS_TRACE(CRBL_VERBOSE_LEVEL,
             "DatasetOperation::dataset_restore_to_new_path - parallel restore new path "
             "completed...starting to collect results..\n");
    return collectUnitFailures(units, errorText, "restore param unit ");
}

int DatasetOperation::pairNewPaths(const std::list<std::string>& paths,
                                   const std::list<AsyncRestoreParams>& units, bool nfs,
                                   std::list<std::string>& newPaths, std::string& errorText) {
    for (const std::string& given : paths) {
        // The form a unit's source name has when the path's system is a configured data path.
        std::string rewritten;
        bool haveRewritten = false;
        if (nfs) {
            std::string filer, filerPath;
            if (ParseNames::parseFilerName(given, filer, filerPath) != 0) {
                errorText = kInternalError;
                return CRBL_ERROR_DATASET_OPERATION;
            }
            bool configured = false;
            const std::string sysName = systemNameOf(*this, filer, configured);
            if (configured) {
                rewritten = sysName + ":" + filerPath;
                haveRewritten = true;
            } else {
                DS_TRACE(CRBL_VERBOSE_LEVEL,
                         "DatasetOperation::dataset_restore_to_new_path: datapath not configured "
                         "for filer %s\n",
                         filer.c_str());
            }
        }
        bool found = false;
        for (const AsyncRestoreParams& unit : units) {
            auto source = unit.originalPaths.begin();
            auto restored = unit.restoredPaths.begin();
            for (; source != unit.originalPaths.end() && restored != unit.restoredPaths.end();
                 ++source, ++restored) {
                if (*source == given || (haveRewritten && *source == rewritten)) {
                    DS_TRACE(CRBL_VERBOSE_LEVEL,
                             "DatasetOperation::dataset_restore_to_new_path: adding new path %s "
                             "for original path %s",
                             restored->c_str(), given.c_str());
                    newPaths.push_back(*restored);
                    found = true;
                    break;
                }
            }
            if (found) break;
        }
        if (!found) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::dataset_restore_to_new_path: failed to locate original lun "
                     "%s in any asyncRestoreParams unit",
                     given.c_str());
            errorText += " ";
            errorText += kInternalError;
            return CRBL_ERROR_DATASET_OPERATION;
        }
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path: added new path %s for original "
                 "path %s",
                 newPaths.back().c_str(), given.c_str());
    }
    return 0;
}

int DatasetOperation::dataset_restore_to_new_path(
    std::string& errorText, const std::string& snapName, const std::list<std::string>& paths,
    std::list<std::string>& newPaths, const std::string& newSystem, const std::string& newVolume,
    bool nfs, bool onQtree, bool noLock) {
    std::string text;
    int status = 0;
    std::string system, volPath, shortSnap;
    if (ParseNames::parseSnapshotName(snapName, system, volPath, shortSnap) != 0) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path: parse error for snapshot name "
                 "%s\n",
                 snapName.c_str());
        text = kInternalError;
        status = CRBL_ERROR_DATASET_OPERATION;
    }
    std::list<AsyncRestoreParams> units;
    if (status == 0)
        status = makeNewPathUnits(text, shortSnap, paths, newSystem, newVolume, nfs, onQtree,
                                  noLock, units);
    if (status == 0 && !units.empty()) status = restoreNewPathUnits(units, text);
    // The new paths are handed back whole or not at all.
    std::list<std::string> paired;
    if (status == 0) status = pairNewPaths(paths, units, nfs, paired, text);
    if (status == 0) {
        newPaths.splice(newPaths.end(), paired);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_to_new_path: completed successfully");
        return 0;
    }
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::dataset_restore_to_new_path: failed => %s",
             text.c_str());
    errorText = text;
    return status;
}

int DatasetOperation::dataset_restore_stoc_to_new_path(std::string& errorText,
                                                       const std::string& longSnapName,
                                                       const std::string& filerName,
                                                       const std::string& volName,
                                                       std::string& restoredPath) {
    std::string text;
    std::string system, volPath, shortSnap;
    int status = ParseNames::parseSnapshotName(longSnapName, system, volPath, shortSnap);
    if (status != 0) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::dataset_restore_stoc_to_new_path: parse failed for snapname %s",
                 longSnapName.c_str());
        text = kInternalError;
    }
    std::string stocQtree;
    if (status == 0) {
        DS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "DatasetOperation::dataset_restore_stoc_to_new_path: snapshotName %s, tmpVol %s",
                 shortSnap.c_str(), volPath.c_str());
        status = getStocQtreeOnPrimary(longSnapName, stocQtree);
    }
    if (status == 0) {
        bool configured = false;
        system = systemNameOf(*this, system, configured);
        const std::string snapName = system + ":" + volPath + ":" + shortSnap;
        const std::string newSystem = systemNameOf(*this, filerName, configured);
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_stoc_to_new_path: filer system-name %s, "
                 "snapshot name %s.",
                 newSystem.c_str(), snapName.c_str());
        const std::string stocPath =
            system + ":" + volPath + (stocQtree == "-" ? "" : "/" + stocQtree) + "/.stoc.xml";
        DS_TRACE(CRBL_VERBOSE_LEVEL,
                 "DatasetOperation::dataset_restore_stoc_to_new_path: stocQtree %s, path %s",
                 stocQtree.c_str(), stocPath.c_str());
        std::list<std::string> newPaths;
        status = dataset_restore_to_new_path(text, snapName, {stocPath}, newPaths, newSystem,
                                             volName, false, stocQtree != "-", true);
        if (status == 0) {
            const std::string first = newPaths.empty() ? std::string() : newPaths.front();
            if (first.find(":/") == std::string::npos) {
                text = kInternalError;
                status = CRBL_ERROR_DATASET_OPERATION;
            } else {
                // The storage-system part goes: the text from the "/" after the first ":".
                restoredPath = first.substr(first.find('/', first.find(':')));
            }
        }
    }
    if (status != 0) {
        errorText = text;
        reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION, CRBL_ADMINERROR_LEVEL,
                    2675, "%s\n", text.c_str());
    }
    return status;
}
