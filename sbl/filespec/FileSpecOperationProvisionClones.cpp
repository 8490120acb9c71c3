// Removal of the storage directories the product made for NFS host entities and of the volume
// clones it made and nothing uses any more. Every destroy is preceded by checks that the
// volume is such a clone and is unused.
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerDirectory.h"
#include "sbl/storage/FilerVolume.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kStocProbeLength = 128;

bool inSnapshot(const std::string& path) {
    return path.find("/.snapshot") != std::string::npos;
}

bool listed(const std::list<SoftPointer*>& list, const SoftPointer& sp) {
    return SoftPointer::find(list, &sp);
}

std::string volumeDisplayName(FilerVolume* volume) {
    return volume->getFilerName() + ":" + volume->getShortName();
}

}  // namespace

int FileSpecOperation::checkAndRemoveKVTwinvols(const std::list<SoftPointer*>& filerVolumes,
                                                const std::list<SoftPointer*>& lunsWithClone) {
    std::string split;
    int status = getEnableSplitClone(split);
    if (status != 0) return status;
    for (SoftPointer* volSp : filerVolumes) {
        FilerVolume* volume = FilerVolume::acquire(this, status, *volSp);
        if (volume == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        Held<FilerVolume> held(volume);
        std::list<SoftPointer*> own;
        for (SoftPointer* lunSp : lunsWithClone)
            if (volume->isLunOnVolume(lunSp->getName())) own.push_back(lunSp);
        // A clone that stays for a reason of its own keeps none of the LUNs whose removal was
        // left to it: they go as any other removed LUN. A clone left by a failure keeps them,
        // and they lead the command named to it.
        const int removed = checkAndRemoveKVTwinvol(volume, split, own, status);
        if (removed < 0) return status;
        if (removed == 0 && !own.empty()) {
            status = destroyLunsLeftToClone(volume, own);
            if (status != 0) return status;
        }
    }
    return status;
}

int FileSpecOperation::checkAndRemoveKVTwinvol(FilerVolume* volume, const std::string& split,
                                               const std::list<SoftPointer*>& own, int& status) {
    const std::string name = volume->getObjectName();
    // Only a table of contents that is not there tells that the volume is no clone of ours:
    // one that could not be read leaves the clone, named with the command that removes it.
    std::string cloneType;
    status = volume->getTwinvolType(cloneType, true);
    if (status != 0) {
        reportTwinvolTableUnread(volume, status);
        return -1;
    }
    if (cloneType.empty()) {
        if (split == "off") return 0;
        // A split clone shows where it came from only through its table of contents, and only
        // one that describes this very volume.
        std::string splitType;
        status = volume->getTwinvolTypeFromTOC(splitType, true);
        if (status != 0) {
            reportTwinvolTableUnread(volume, status);
            return -1;
        }
        if (splitType.empty()) return 0;
    }
    // From here on the volume is a clone of ours whose removal was asked for: a check that
    // fails leaves it, and the user is told how to finish.
    auto left = [&](int code) {
        adviseTwinvolLeft(volume);
        status = code;
        return -1;
    };
    if (cloneType == "restricted" || (cloneType == "unrestricted" && !isRbacMethod("owm"))) {
        SoftPointer* filerSp = volume->getFilerSoftPtr();
        Filer* filer = filerSp != nullptr ? Filer::acquire(this, status, *filerSp) : nullptr;
        if (filer == nullptr) return left(status != 0 ? status : CRBL_ERROR_NOT_FOUND);
        int32_t major = 0, minor = 0, patch = 0, dot = 0;
        int version = filer->getFilerVersion(major, minor, patch, dot);
        Filer::release(filer);
        if (CRBL_SUBERROR(version) == CRBL_ERROR_NO_MATCH) {
            status = 0;
            return 0;
        }
        if (version != 0) return left(version);
        // Volume clones are not destroyed on these releases.
        if (major == 7 && (minor == 0 || minor == 1)) return 0;
    }
    bool mapped = false;
    status = volume->checkForMappedLuns(mapped);
    if (status != 0) return left(status);
    if (mapped) return 0;
    bool granted = false;
    if (cloneType == "unrestricted") {
        ErrorReportList saved;
        saveErrorReportList(saved);
        if (isRbacMethod("owm")) {
            const SoftPointer self(volume);
            if (checkRbacForSoftPointer("KV.SnapShot.DestroyUnrestrictedClone", 3, self) == 0) {
                granted = true;
                for (ErrorReport* report : saved) delete report;
                saved.clear();
            } else {
                clearErrorReports();
                restoreErrorReportList(saved);
                status = 0;
                return 0;
            }
        } else {
            restoreErrorReportList(saved);
        }
    }
    if (!granted) {
        bool newer = false;
        status = volume->checkForNewerSnapshots(newer);
        if (status != 0) return left(status);
        if (newer) return 0;
        // The LUNs left to go with the clone are its own: they were checked before they left
        // the host.
        status = volume->checkForNewerLuns(newer, own);
        if (status != 0) return left(status);
        if (newer) return 0;
    }
    printOutput("\t - deleting volume clone ... " + name + "  ");
    status = volume->remove();
    if (status == 0) {
        printOutput("done\n");
    } else {
        printOutput("*failed*\n");
        reportTwinvolLeft(volume, status);
    }
    return 1;
}

int FileSpecOperation::destroyLunsLeftToClone(FilerVolume* volume,
                                              const std::list<SoftPointer*>& luns) {
    std::list<std::pair<std::string, std::string>> left;
    int failed = 0;
    for (SoftPointer* lunSp : luns) {
        const int status = volume->destroyViziz(*lunSp);
        FS_TRACE(status == 0 ? CRBL_INFO_LEVEL : CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::checkAndRemoveKVTwinvols: LUN %s of the clone kept "
                 "destroyed => %d\n",
                 lunSp->getName().c_str(), status);
        if (status == 0) continue;
        if (failed == 0) failed = status;
        left.emplace_back(lunSp->getName(), "unmapped");
    }
    if (failed != 0) {
        reportError("FileSpecOperation", "???", failed, CRBL_COMMANDERROR_LEVEL, 2271,
                    "Unable to destroy the LUNs of storage system volume %s, which stays",
                    volume->getObjectName());
        printLunsLeft(left, false);
    }
    return failed;
}

std::string FileSpecOperation::adviseTwinvolLeft(FilerVolume* volume) {
    // Everything above the clone is gone by now: only its LUNs, unmapped, still lead to it,
    // and the disconnect of them removes the clone after them.
    std::list<SoftPointer*> luns;
    std::string names;
    if (volume->getVizizSoftPtrList(luns) == 0)
        for (const SoftPointer* lun : luns) names += " " + lun->getName();
    if (names.empty()) return names;
    // Off line its LUNs answer to nothing: it has to be brought on line first.
    const bool offline = volume->leftOffline();
    printOutput("\tThe volume clone " + std::string(volume->getObjectName()) + " is left" +
                (offline ? " off line. Please bring it on line and" : ". Please") +
                " delete it with\n\t\tsnap disconnect -lun" + names + "\n");
    return names;
}

void FileSpecOperation::reportTwinvolLeft(FilerVolume* volume, int status) {
    const std::string names = adviseTwinvolLeft(volume);
    const bool offline = volume->leftOffline();
    std::string text = "Unable to destroy storage system volume " +
                       std::string(volume->getObjectName()) + ". The volume clone is left" +
                       (offline ? " off line" : "");
    if (names.empty())
        text += "; destroy it on the storage system.";
    else
        text += std::string(" with its LUNs:") + (offline ? " once it is on line again," : "") +
                " snap disconnect -lun" + names + " removes them and it.";
    reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2275, "%s",
                text.c_str());
}

int FileSpecOperation::reportTwinvolTableUnread(FilerVolume* volume, int status) {
    const std::string names = adviseTwinvolLeft(volume);
    std::string text = "Unable to read the table of contents of storage system volume " +
                       std::string(volume->getObjectName()) + ". The volume clone is left";
    if (names.empty())
        text += "; destroy it on the storage system.";
    else
        text += " with its LUNs: snap disconnect -lun" + names + " removes them and it.";
    reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2273, "%s",
                text.c_str());
    return status;
}

int FileSpecOperation::removeFilerDirs(const std::list<SoftPointer*>& filerDirs,
                                       SoftPointerList& twinvols) {
    // Prune: an entry inside a directory that is still to come goes with that directory.
    std::list<SoftPointer*> work(filerDirs.begin(), filerDirs.end());
    std::list<SoftPointer*> kept;
    while (!work.empty()) {
        SoftPointer* entry = work.front();
        work.pop_front();
        int status = 0;
        Held<FilerDirectory> dir(FilerDirectory::acquire(this, status, *entry));
        if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        bool drop = inSnapshot(dir->getPathName());
        for (SoftPointer* other : work) {
            if (drop) break;
            if (dir->isSubDirectoryOf(*other)) {
                FS_TRACE(CRBL_INFO_LEVEL,
                         "FileSpecOperation::removeFilerDirs: filer dir %s is included in filer "
                         "dir %s, skipping it",
                         entry->getName().c_str(), other->getName().c_str());
                drop = true;
            }
        }
        dir.reset();
        if (!drop) kept.push_back(entry);
    }

    SoftPointerList candidates;  // copies
    auto addCandidate = [&](const SoftPointer& sp) {
        if (!listed(candidates, sp)) candidates.push_back(new SoftPointer(sp));
    };
    for (SoftPointer* entry : kept) {
        if (entry->getClassName() == "FilerVolume") {
            addCandidate(*entry);
            continue;
        }
        int status = 0;
        Held<FilerDirectory> dir(FilerDirectory::acquire(this, status, *entry));
        if (!dir) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string display = dir->getFilerName() + ":" + dir->getPathName();
        SoftPointer* dirVolSp = dir->getFilerVolSoftPtr();
        const SoftPointer volSp =
            dirVolSp != nullptr ? *dirVolSp : SoftPointer("FilerVolume", "", "");
        if (g_nfsConnectRemoveDirs == 1) {
            printOutput(" deleting filer directory " + display + " ... ");
            std::list<SoftPointer*> spares;
            status = dir->removeHelper(spares, false, false, false);
            if (status != 0 && CRBL_SUBERROR(status) != CRBL_ERROR_NOT_FOUND) {
                printOutput("*failed*\n");
                reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1835,
                            "Unable to delete storage system directory %s.", display.c_str());
                return status;
            }
            printOutput("done\n");
        }
        dir.reset();
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, volSp));
        if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        bool offer = true;
        if (g_nfsConnectRemoveDirs == 1) {
            volume->refreshDirectoryCache();
            offer = volume->getFileSoftPtrs().empty();
        }
        volume.reset();
        if (offer) addCandidate(volSp);
    }

    std::string split;
    int status = getEnableSplitClone(split);
    if (status != 0) return status;
    const bool bypass = config_is_set("bypass-kelvane-clone-generated-check") != 0;
    for (SoftPointer* candidate : candidates) {
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, *candidate));
        if (!volume) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        const std::string display = volumeDisplayName(volume.get());
        const std::string bareName = volume->getVolumeName();
        const std::string parentVolume = volume->getCloneParentVolume();
        const std::string parentSnapshot = volume->getCloneParentSnapshot();
        // With the clone-split setting other than "off" a product clone may have been split
        // from its parent, and NFS volume clones carry no mark of their own: the candidate is
        // accepted as it stands (snapshot disconnect and the connect's undo rely on it).
        bool accept = split != "off";
        if (!accept && parentVolume.empty()) {
            printOutput(" skipping filer volume " + display + "\n\t(not a twinvol)\n");
            continue;
        }
        if (!accept && parentSnapshot.empty()) {
            printOutput(" Skipping filer volume " + display + "\n\t(not backed by a snapshot)\n");
            continue;
        }
        if (!accept && bypass) accept = true;
        if (!accept) {
            int index = 0;
            const std::string base = NameGenerator::parseIndex(bareName, index);
            if (!base.empty() && base == parentVolume) accept = true;
        }
        if (!accept) {
            // The product's table of contents in the parent snapshot, as the clone sees it.
            const std::string objectName = volume->getObjectName();
            const size_t colon = objectName.find(':');
            const std::string volPath =
                colon == std::string::npos ? objectName : objectName.substr(colon + 1);
            const std::string stocPath = volPath + "/.snapshot/" + parentSnapshot + "/.stoc.xml";
            SoftPointer* filerSp = volume->getFilerSoftPtr();
            int filerStatus = 0;
            Held<Filer> filer(filerSp != nullptr ? Filer::acquire(this, filerStatus, *filerSp)
                                                 : nullptr);
            if (!filer) {
                FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FileSpecOperation::: removeFilerDirsfailed to acquire filer %s\n",
                         filerSp != nullptr ? filerSp->getName().c_str() : "");
                return 0;
            }
            int32_t got = 0;
            char* data = nullptr;
            ErrorReportList saved;
            saveErrorReportList(saved);
            int read = filer->getQuillon() == nullptr
                           ? CRBL_ERROR_NOT_SUPPORTED
                           : filer->getQuillon()->ascii_file_read(stocPath, kStocProbeLength, 0,
                                                                  got, data);
            clearErrorReports();
            restoreErrorReportList(saved);
            free(data);
            filer.reset();
            if (read != 0) {
                printOutput(" skipping filer volume " + display +
                            "\n\t(does not look Kelvane-generated)\n");
                continue;
            }
            accept = true;
        }
        volume.reset();
        if (!listed(twinvols, *candidate)) twinvols.push_back(new SoftPointer(*candidate));
    }
    return 0;
}

int FileSpecOperation::destroyKVTwinvols(const std::list<SoftPointer*>& twinvols) {
    std::set<std::string> seen;
    for (SoftPointer* volSp : twinvols) {
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(this, status, *volSp);
        if (volume == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        Held<FilerVolume> held(volume);
        if (g_nfsConnectRemoveDirs == 0) {
            bool mounted = false;
            status = volume->isMountedOnHost(mounted);
            if (status != 0) return status;
            if (mounted) continue;
        }
        std::string systemName;
        std::string serialNumber;
        status = Filer::getSystemName(this, volume->getFilerName(), systemName, serialNumber);
        if (status != 0) return status;
        // One clone reached through two names of one storage system goes once.
        if (!seen.insert(systemName + "\n" + serialNumber + "\n" + volume->getShortName()).second)
            continue;
        const std::string display = volumeDisplayName(volume);
        printOutput(std::string(" destroying ") +
                    (volume->getFileSoftPtrs().empty() ? "empty " : "") +
                    "kelvane-generated twinvol " + display + " ... ");
        status = volume->deleteNFSExportPermission();
        if (status != 0) {
            printOutput("*failed*\n");
            reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 9705,
                        "Unable to delete NFS export for volume %s.", display.c_str());
            return status;
        }
        status = volume->remove();
        if (status != 0) {
            printOutput("*failed*\n");
            reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1836,
                        "Unable to destroy storage system volume %s.", display.c_str());
            return status;
        }
        printOutput("done\n");
    }
    return 0;
}
