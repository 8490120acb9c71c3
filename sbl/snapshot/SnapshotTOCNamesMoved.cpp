// Snapshots moved by volume replication: the table inside still names the source storage
// system and volume. Before a connect or restore the move is detected, the command's file specs
// and LUNs are checked against what can be served from the new place, and the names are
// rewritten. Also the mapping of a rewritten LUN name back to the one the file records.
#include <algorithm>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/SnapshotTOCNamesCommon.h"

using tocnames::kParseFailed;
using tocnames::shown;

namespace {

constexpr const char* kMultipleVolumesHint =
    "You may enable a config parameter that allows Kelvane to handle it.\nYou must first make "
    "sure that all of the following conditions are met:\n  1. the filespecs in the command line "
    "reside on a single filer or on two clustered filers;\n  2. the destination and source "
    "filer volume names are the same.\nIf these conditions are met, you may enable config "
    "parameter (echoline-dest-multiple-filervolumes-enabled=on) and retry the command\n";

std::string joinedForTrace(const std::list<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += "\n\t\t" + name;
    return text;
}

}  // namespace

int SnapshotTOC::handleMovedSnapshot(const std::list<SoftPointer*>& fileSpecs,
                                     const std::list<SoftPointer*>& luns) {
    if (g_echoline_moved_snapshot == 0) {
        TOCN_TRACE(CRBL_INFO_LEVEL,
                   "SnapshotTOC::handleMovedSnapshot: Support for snapshots moved by Echoline is "
                   "disabled\n");
        return 0;
    }
    bool moved = false;
    int ret = isSnapshotMoved(moved);
    if (ret == 0 && moved) {
        ret = verifyMovedSnapshot(fileSpecs, luns);
        if (ret == 0) ret = replaceFilerVolumeNames();
    }
    TOCN_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::handleMovedSnapshot: %s %d filespecs, %d LUNs => %s (%d)\n",
               shown(m_snapname), static_cast<int>(fileSpecs.size()), static_cast<int>(luns.size()),
               moved ? "moved" : "not moved", ret);
    return ret;
}

int SnapshotTOC::verifyMovedSnapshot(const std::list<SoftPointer*>& fileSpecs,
                                     const std::list<SoftPointer*>& luns) {
    Operation* operation = getOperation();
    auto report = [&](int code, int severity, int number, const std::string& text) {
        if (operation != nullptr)
            operation->reportError(shown(m_snapname), "SnapshotTOC", code, severity, number, "%s",
                                   text.c_str());
    };
    const std::string snap = shown(m_snapname);
    const bool multipleEnabled = config_is_set("echoline-dest-multiple-filervolumes-enabled") != 0;
    int ret = 0;

    std::list<std::string> related, all, systems;
    if (getFilerVolumeNameListFromStoc(fileSpecs, luns, related) != 0) {
        report(kParseFailed, CRBL_FATALERROR_LEVEL, 1886,
               "Failed to parse snapshot " + snap + " STOC file.\n");
        ret = kParseFailed;
    } else if (getFilerVolumeNameListFromStoc(all) != 0) {
        report(kParseFailed, CRBL_FATALERROR_LEVEL, 1887,
               "Failed to parse snapshot " + snap + " STOC file\n");
        ret = kParseFailed;
    } else if (getFilerNameListFromStoc(fileSpecs, luns, systems) != 0) {
        report(kParseFailed, CRBL_FATALERROR_LEVEL, 1888,
               "Failed to parse snapshot " + snap + " STOC file\n");
        ret = kParseFailed;
    } else if (!luns.empty() && all.size() >= 2 && !multipleEnabled) {
        // The dataset protection commands know which volume they mean.
        if (operation == nullptr || !operation->isDatasetContext()) {
            report(CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1889,
                   "Snapshot " + snap + " was moved from another storage system volume. '" +
                       getCommandTypeName(operation != nullptr ? operation->getCmdType() : 0) +
                       "' command with -lun option is not fully supported in this case.\n" +
                       kMultipleVolumesHint);
            ret = CRBL_ERROR_NOT_SUPPORTED;
        }
    } else if (related.size() < 2) {
        ret = 0;
    } else if (systems.size() == 2) {
        if (!multipleEnabled) {
            report(CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1890,
                   "Snapshot " + snap +
                       " spans two storage systems and was moved from another storage system "
                       "volume.\nKelvane does not fully support this case.\n" +
                       kMultipleVolumesHint);
            ret = CRBL_ERROR_NOT_SUPPORTED;
        }
    } else {
        report(CRBL_ERROR_NOT_SUPPORTED, CRBL_COMMANDERROR_LEVEL, 1891,
               "Snapshot " + snap +
                   " was moved from another storage system volume.\nPlease specify only "
                   "file-specs residing on this storage system volume and retry the command\n");
        ret = CRBL_ERROR_NOT_SUPPORTED;
    }
    TOCN_TRACE(CRBL_INFO_LEVEL, "SnapshotTOC::verifyMovedSnapshot: %s => ret=%d\n", snap.c_str(),
               ret);
    return ret;
}

int SnapshotTOC::getFilerVolumeNameListFromStoc(const std::list<SoftPointer*>& fileSpecs,
                                                const std::list<SoftPointer*>& luns,
                                                std::list<std::string>& out) {
    std::list<std::string> gathered;
    bool failed = false;
    for (const SoftPointer* spec : fileSpecs) {
        if (spec == nullptr) continue;
        const std::string name = spec->getName();
        const std::string className = spec->getClassName();
        int ret = getVizizFullNamesFromSTOC(name, className, gathered);
        if (ret != 0 && CRBL_SUBERROR(ret) != CRBL_ERROR_NOT_FOUND) {
            TOCN_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::getFilerVolumeNameListFromStoc %s getVizizFullNamesFromSTOC "
                       "returned %d\n",
                       name.c_str(), ret);
            failed = true;
            break;
        }
        if (className == "FileSystem") {
            std::string dir;
            ret = getFilerDirFullNameFromSTOC(name, dir);
            if (ret == 0) {
                gathered.push_back(dir);
            } else if (CRBL_SUBERROR(ret) != CRBL_ERROR_NOT_FOUND) {
                failed = true;
                break;
            }
        }
    }
    for (auto lunSp = luns.begin(); !failed && lunSp != luns.end(); ++lunSp) {
        if (*lunSp == nullptr) continue;
        STOC_luninfo* lun = nullptr;
        int ret = get_lun_info((*lunSp)->getName(), lun);
        if (ret == 0) {
            const std::string volume = tocnames::lunVolumeName(lun);
            if (volume.empty()) {
                failed = true;
                break;
            }
            out.push_back(volume);
        } else if (CRBL_SUBERROR(ret) != CRBL_ERROR_LUN_NOT_FOUND) {
            failed = true;
        }
    }
    // Every gathered LUN name or storage directory stands for its volume.
    for (auto name = gathered.begin(); !failed && name != gathered.end(); ++name) {
        std::string filer, volPath, dir, leaf;
        if (ParseNames::splitFilerPath(*name, filer, volPath, dir, leaf) != 0 ||
            volPath.compare(0, 5, "/vol/") != 0) {
            failed = true;
            break;
        }
        out.push_back(filer + ":" + volPath);
    }
    out.sort();
    out.unique();
    TOCN_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::getFilerVolumeNameListFromStoc for %d filespecs, %d LUNs: STOC %s "
               "contains %d filer volume names:%s\n",
               static_cast<int>(fileSpecs.size()), static_cast<int>(luns.size()), shown(m_snapname),
               static_cast<int>(out.size()), joinedForTrace(out).c_str());
    return failed ? kParseFailed : 0;
}

int SnapshotTOC::getFilerNameListFromStoc(const std::list<SoftPointer*>& fileSpecs,
                                          const std::list<SoftPointer*>& luns,
                                          std::list<std::string>& out) {
    std::list<std::string> volumes;
    int ret = getFilerVolumeNameListFromStoc(fileSpecs, luns, volumes);
    if (ret != 0) return ret;
    for (const std::string& volume : volumes) {
        std::string filer, path;
        if (ParseNames::parseFilerName(volume, filer, path) != 0) continue;
        if (std::find(out.begin(), out.end(), filer) == out.end()) out.push_back(filer);
    }
    TOCN_TRACE(CRBL_INFO_LEVEL,
               "SnapshotTOC::getFilerNameListFromStoc for %d filespecs, %d LUNs: STOC %s "
               "contains %d filer names:%s\n",
               static_cast<int>(fileSpecs.size()), static_cast<int>(luns.size()), shown(m_snapname),
               static_cast<int>(out.size()), joinedForTrace(out).c_str());
    return 0;
}

int SnapshotTOC::getOriginalVizizName(const std::string& className, const std::string& fileSpecName,
                                      const std::string& lunName, std::string& original) {
    if (m_origSTOCData == nullptr) {
        TOCN_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getOriginalVizizName: no update happened, returning viziz %s\n",
                   lunName.c_str());
        original = lunName;
        return 0;
    }
    std::list<std::string> mine, recorded;
    int ret = 0;
    if (className == "FileSystem") {
        ret = m_origSTOCData->getVizizFullNamesFromSTOC(fileSpecName, className, recorded);
        if (ret != 0) return ret;
        // A file system lies on one LUN.
        if (recorded.empty()) return tocnames::kNotFound;
        original = recorded.front();
        return 0;
    }
    if (className == "DiskGroup" || className == "HostVolume") {
        if ((ret = getVizizFullNamesFromSTOC(fileSpecName, className, mine)) != 0) return ret;
        ret = m_origSTOCData->getVizizFullNamesFromSTOC(fileSpecName, className, recorded);
        if (ret != 0) return ret;
    } else if (className == "Viziz") {
        if ((ret = getRawLunListFromSTOC(mine)) != 0) return ret;
        if ((ret = m_origSTOCData->getRawLunListFromSTOC(recorded)) != 0) return ret;
    } else {
        TOCN_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getOriginalVizizName: classname not supported %s for filespec "
                   "%s\n",
                   className.c_str(), fileSpecName.c_str());
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    // The rewrite keeps the order of the records, so positions correspond.
    for (auto a = mine.begin(), b = recorded.begin(); a != mine.end() && b != recorded.end();
         ++a, ++b) {
        if (*a == lunName) {
            original = *b;
            return 0;
        }
    }
    TOCN_TRACE(CRBL_COMMANDERROR_LEVEL,
               "SnapshotTOC::getOriginalVizizName: failed to locate original viziz in updated "
               "STOC data\n");
    return CRBL_ERROR_NOT_FOUND;
}
