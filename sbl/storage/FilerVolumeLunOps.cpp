// LUNs made, moved and destroyed through the volume that holds them: each storage call is
// followed by the LUN cache and the directory listing brought up to date and the LUN object
// made or removed, so that the next look at the volume shows the change. Also the LUN type a
// new LUN gets, whether a clone's LUNs can be used again, and the unmapping of every mapped
// LUN of a volume before it serves as a clone.
#include <assert.h>
#include <stdlib.h>

#include <list>
#include <new>
#include <string>

#include "assistant/i86pc/MpAssistant.h"
#include "assistant/bridge/assist_bridge.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationAnswers.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/LunBatch.h"
#include "sbl/storage/Viziz.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

constexpr int kLunNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_LUN_NOT_FOUND);
constexpr int kServiceDown = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_OFFLINE);
constexpr int kFilerNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILER, CRBL_ERROR_NO_MEMORY);
// 1 TB: a "solaris" label cannot address it; an EFI label below it does not work with DMP.
constexpr uint64_t kOneTerabyte = 1ull << 40;

// A text made by the name parser, freed on the way out.
struct ParsedText {
    char* text = nullptr;
    ~ParsedText() { free(text); }
};

bool isRestoreCommand(int type) {
    return type == SNAP_RESTORE || type == KVAPI_SNAPSHOT_RESTORE ||
           type == KVAPI_DATASET_SNAP_RESTORE;
}

// The type the release calls for a "solaris" LUN when EFI labels are asked for.
const char* efiTypeForRelease(int major, int minor, int patch, int dot) {
    if (major > 7) return "solaris_efi";
    if (major < 7) return nullptr;
    if (minor > 3) return "solaris_efi";
    if (minor == 3) return patch > 0 ? "solaris_efi" : "windows_gpt";
    if (minor < 2) return nullptr;
    // 7.2
    if (patch > 6) return "solaris_efi";
    if (patch == 6) return dot > 0 ? "solaris_efi" : "windows_gpt";
    if (patch >= 1) return "windows_gpt";
    return nullptr;
}

// Drops what a step reports while the listing is re-read: the listing is a courtesy.
void relistDropReports(Operation* operation, FilerDirectory* directory) {
    if (operation == nullptr) {
        directory->FilerDirectory::collectInfo();
        return;
    }
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    directory->FilerDirectory::collectInfo();
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
}

}  // namespace

// ---- LUN type ----

int FilerVolume::checkEFIandsetLunType(Filer* filer, std::string& lunType) {
    Operation* operation = getOwnerOperation();
    const int cmdType = operation != nullptr ? operation->getCmdType() : CMD_UNKNOWN;
    if (lunType != "solaris" || g_userEfiLabel != 1 || isRestoreCommand(cmdType)) return 0;
    int32_t major = 0, minor = 0, patch = 0, dot = 0;
    int ret =
        filer == nullptr ? CRBL_ERROR_NOT_FOUND : filer->getFilerVersion(major, minor, patch, dot);
    if (ret != 0) {
        FV_TRACE(CRBL_VERBOSE_LEVEL,
                 "FilerVolume::checkEFIandsetLunType: cannot get the release of %s, %d\n",
                 m_filerName.c_str(), ret);
        return 0;
    }
    if (const char* type = efiTypeForRelease(major, minor, patch, dot)) lunType = type;
    FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::checkEFIandsetLunType: %d.%d.%d.%d => %s\n", major,
             minor, patch, dot, lunType.c_str());
    return 0;
}

bool FilerVolume::isDmpMultipathing() {
    Operation* operation = getOwnerOperation();
    if (operation == nullptr) return false;
    const std::string vmType = StorageInterface::Instance().GetVMType();
    MpAssistant* mp = nullptr;
    // Only a yes or no is asked: what the choice reports on failure is taken back.
    ErrorReportList saved;
    operation->saveErrorReportList(saved);
    const int ret = operation->getMpAssistant(vmType, mp);
    operation->clearErrorReports();
    operation->restoreErrorReportList(saved);
    if (ret != 0) return false;
    CRBL_ASSERT(NULL != mp);
    if (mp == nullptr) return false;
    std::string type;
    mp->getType(type);
    return type == "DMP";
}

// The host's default when the caller gives no type. The OS assistant may not know one; then
// the type stays empty and the storage system's own default applies.
static void fillDefaultLunType(std::string& lunType) {
    if (!lunType.empty()) return;
    std::list<OsAssistant*> assistants = OsAssistant::getAssistants();
    CRBL_ASSERT(assistants.size() == 1);
    if (assistants.empty()) return;
    std::string type;
    if (assistants.front()->getLunOsType(type) == 0) lunType = type;
}

// ---- making a LUN path exist ----

// Links the LUN at lunPath into the cache and the listing and brings its object up to date.
// softPointer gets the new LUN soft pointer (the caller's) once it is made.
static int completeNewLun(FilerVolume* volume, const SoftPointer& filerSoftPtr,
                          const std::string& lunPath, int reportNumber, SoftPointer*& softPointer,
                          bool traceSteps) {
    Operation* operation = volume->getOwnerOperation();
    int ret = Viziz::makeCname(operation, filerSoftPtr, lunPath, softPointer);
    if (ret != 0) {
        if (traceSteps)
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "viziz::renameViziz() makeCname failed for filer %s dest path: %s, %d\n",
                     volume->getFilerName().c_str(), lunPath.c_str(), ret);
        return ret;
    }
    ret = volume->refreshVizizData(*softPointer);
    if (ret != 0) {
        if (traceSteps)
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "viziz::renameViziz() refreshVizizData failed for filer %s dest path: %s, "
                     "%d\n",
                     volume->getFilerName().c_str(), lunPath.c_str(), ret);
        return ret;
    }
    relistDropReports(operation, volume);
    return volume->checkCachedLun(*softPointer, lunPath, reportNumber, traceSteps);
}

int FilerVolume::checkCachedLun(const SoftPointer& lunSp, const std::string& lunPath,
                                int reportNumber, bool traceSteps) {
    Operation* operation = getOwnerOperation();
    bool present = false;
    int ret = hasViziz(lunSp, present, false);
    if (ret != 0) return ret;
    if (!present) {
        if (traceSteps)
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "viziz::renameViziz() lun not found on filer %s dest path: %s\n",
                     getFilerName().c_str(), lunPath.c_str());
        if (operation != nullptr)
            operation->reportError(getObjectName(), "FilerVolume", kLunNotFound,
                                   CRBL_FATALERROR_LEVEL, reportNumber,
                                   "Cannot find newly created lun %s on storage system %s",
                                   lunPath.c_str(), getFilerName().c_str());
        return kLunNotFound;
    }
    Held<Viziz> lun(Viziz::acquire(operation, ret, lunSp));
    if (!lun) return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
    if (ret == 0) {
        ret = lun->updateLunInfo();
        lun->setExists(true);
    }
    return ret;
}

int FilerVolume::checkNewLun(const SoftPointer& filer, const std::string& lunPath, int reportNumber,
                             SoftPointer*& lunSoftPtr) {
    lunSoftPtr = nullptr;
    int ret = Viziz::makeCname(getOwnerOperation(), filer, lunPath, lunSoftPtr);
    if (ret != 0) return ret;
    return checkCachedLun(*lunSoftPtr, lunPath, reportNumber, false);
}

void FilerVolume::rereadDirectoryListing() {
    relistDropReports(getOwnerOperation(), this);
}

// A LUN whose create call went through but whose follow-up calls failed is taken away again
// before the failure is answered: the caller holds no soft pointer to it, so neither its clean-up
// nor anyone else would ever remove it. The failure's own reports stay; a failed removal adds
// its report beside them.
void FilerVolume::dropUnfinishedLun(const std::string& lunPath) {
    crbl_bridge_host_changed();
    int ret = 0;
    Held<Filer> filer(acquireFiler(nullptr, ret));
    FilerQuillon* quillon = filer ? filer->getQuillon() : nullptr;
    if (quillon != nullptr)
        ret = quillon->lun_destroy(lunPath, true);
    else if (ret == 0)
        ret = CRBL_ERROR_NOT_SUPPORTED;
    filer.reset();
    // A batch's listing may have cached it already.
    if (ret == 0) eraseVizizData(lunPath);
    FV_TRACE(ret == 0 ? CRBL_INFO_LEVEL : CRBL_COMMANDERROR_LEVEL,
             "FilerVolume: removing the unfinished LUN %s on %s => %d\n", lunPath.c_str(),
             getFilerName().c_str(), ret);
}

// The soft pointer of a LUN whose checks failed goes before the LUN itself.
static void dropUnfinished(FilerVolume* volume, const std::string& lunPath,
                           SoftPointer*& lunSoftPtr) {
    HeldSoftPointer dropped(lunSoftPtr);
    lunSoftPtr = nullptr;
    dropped.reset();
    volume->dropUnfinishedLun(lunPath);
}

int FilerVolume::createViziz(const std::string& lunName, uint64_t size, SoftPointer*& lunSoftPtr,
                             bool spaceReservation, std::string& lunType, LunBatch* batch) {
    lunSoftPtr = nullptr;
    Operation* operation = getOwnerOperation();
    fillDefaultLunType(lunType);
    ParsedText volPath;
    int ret = ParseNames::makeFilerVolumePath(getObjectName(), &volPath.text);
    if (ret != 0 || volPath.text == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
    }
    const std::string lunPath = std::string(volPath.text) + "/" + lunName;
    Held<Filer> filer(acquireFiler("Filer::acquire: %s failed to create & init filer, %d\n", ret));
    if (!filer) return ret;

    std::string transport;
    bool running = false;
    if (operation == nullptr) {
        ret = CRBL_ERROR_NOT_FOUND;
    } else if ((ret = operation->getHbaAssistant(transport)) == 0) {
        // Asked once per command and system: a service found running is taken as running for
        // the command's other LUNs.
        const char* name = filer->getObjectName();
        const std::string key = "service " + transport + " on " + (name != nullptr ? name : "");
        std::string kept;
        if (OperationAnswers::find(operation, key, kept)) {
            running = true;
        } else {
            ret = filer->transportprotocol_service_status(transport, running);
            if (ret == 0 && running) OperationAnswers::keep(operation, key, "running");
        }
        if (ret == 0 && !running) ret = kServiceDown;
    }
    if (ret != 0) return ret;
    checkEFIandsetLunType(filer.get(), lunType);
    if (lunType == "solaris" && size >= kOneTerabyte) {
        operation->reportError(getObjectName(), "FilerVolume", kLunNotFound, CRBL_ADMINERROR_LEVEL,
                               2903,
                               " Cannot create a lun greater than 1 TB with lun type - solaris. "
                               "Set the config variable use-efi-label=on. Retry the command "
                               "again after restarting the daemon.");
        return kLunNotFound;
    }
    if ((lunType == "solaris_efi" || lunType == "windows_gpt") && size < kOneTerabyte &&
        isDmpMultipathing()) {
        operation->reportError(getObjectName(), "FilerVolume", kLunNotFound, CRBL_ADMINERROR_LEVEL,
                               2904,
                               " Cannot create a lun smaller than 1 TB with EFI label. Set the "
                               "config variable use-efi-label=off. Retry the command again "
                               "after restarting the daemon.");
        return kLunNotFound;
    }
    FilerQuillon* quillon = filer->getQuillon();
    ret = quillon == nullptr
              ? CRBL_ERROR_NOT_SUPPORTED
              : quillon->lun_create_by_size(lunPath, size, spaceReservation, lunType);
    if (ret == 0) {
        HeldSoftPointer filerSp(new (std::nothrow) SoftPointer(filer.get()));
        if (!filerSp) {
            operation->addErrorReport(ErrorReport::createNoMemory());
            ret = kFilerNoMemory;
        } else if (batch != nullptr) {
            batch->created(this, *filerSp, lunPath, 1398);
        } else {
            ret = completeNewLun(this, *filerSp, lunPath, 1398, lunSoftPtr, false);
        }
        if (ret != 0) dropUnfinished(this, lunPath, lunSoftPtr);
    }
    return ret;
}

int FilerVolume::createVizizFromSnapshot(const std::string& lunName, const std::string& snapshot,
                                         const std::string& snapshotLunName,
                                         SoftPointer*& lunSoftPtr, bool spaceReservation,
                                         std::string& lunType) {
    lunSoftPtr = nullptr;
    Operation* operation = getOwnerOperation();
    fillDefaultLunType(lunType);
    ParsedText volPath;
    int ret = ParseNames::makeFilerVolumePath(getObjectName(), &volPath.text);
    if (ret != 0 || volPath.text == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
    }
    const std::string lunPath = std::string(volPath.text) + "/" + lunName;
    const std::string sourcePath =
        std::string(volPath.text) + "/.snapshot/" + snapshot + "/" + snapshotLunName;
    Held<Filer> filer(acquireFiler("Filer::acquire: %s failed to create & init filer, %d\n", ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    ret = quillon == nullptr
              ? CRBL_ERROR_NOT_SUPPORTED
              : quillon->lun_create_from_snapshot(lunPath, sourcePath, spaceReservation, lunType);
    if (ret == 0) {
        HeldSoftPointer filerSp(new (std::nothrow) SoftPointer(filer.get()));
        if (!filerSp) {
            if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
            ret = kFilerNoMemory;
        } else {
            ret = completeNewLun(this, *filerSp, lunPath, 1399, lunSoftPtr, false);
            filerSp.reset();
        }
        if (ret != 0) dropUnfinished(this, lunPath, lunSoftPtr);
    }
    return ret;
}

int FilerVolume::renameViziz(const std::string& lunName, const std::string& newLunName,
                             SoftPointer*& lunSoftPtr) {
    lunSoftPtr = nullptr;
    Operation* operation = getOwnerOperation();
    ParsedText volPath;
    int ret = ParseNames::makeFilerVolumePath(getObjectName(), &volPath.text);
    if (ret != 0 || volPath.text == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
    }
    const std::string sourcePath = std::string(volPath.text) + "/" + lunName;
    const std::string destPath = std::string(volPath.text) + "/" + newLunName;
    Held<Filer> filer(acquireFiler("viziz::renameViziz() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    std::string reason;
    crbl_bridge_host_changed();
    ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                             : quillon->lun_move(destPath, sourcePath, reason);
    if (ret != 0) {
        FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "viziz::renameViziz() lun_move() failed for filer %s original path: %s, dest "
                 "path: %s, reason: %s\n",
                 m_filerName.c_str(), sourcePath.c_str(), destPath.c_str(), reason.c_str());
    } else {
        ret = completeNewLun(this, *m_filerSoftPtr, destPath, 2729, lunSoftPtr, true);
    }
    return ret;
}

int FilerVolume::destroyViziz(const SoftPointer& lunSoftPtr, LunBatch* batch) {
    Operation* operation = getOwnerOperation();
    ParsedText lunPath;
    int ret = ParseNames::makePath(lunSoftPtr.getName().c_str(), &lunPath.text);
    if (ret != 0 || lunPath.text == nullptr) {
        if (operation != nullptr) operation->addErrorReport(ErrorReport::createNoMemory());
        return ret != 0 ? ret : CRBL_ERROR_NO_MEMORY;
    }
    Held<Filer> filer(
        acquireFiler("FilerVolume::destroyViziz() Failed to acquire filer %s\n", ret));
    if (!filer) return ret;
    FilerQuillon* quillon = filer->getQuillon();
    crbl_bridge_host_changed();
    ret = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED : quillon->lun_destroy(lunPath.text, false);
    if (ret == 0 && batch != nullptr) {
        // The LUN is gone: its entries go now, the re-reads once the batch's destroys are done.
        eraseVizizData(lunPath.text);
        batch->destroyed(this, lunPath.text);
    } else if (ret == 0) {
        refreshAfterRemoval(lunSoftPtr);
        relistDropReports(operation, this);
    }
    if (ret == 0) {
        Viziz* lun = Viziz::acquire(operation, ret, lunSoftPtr);
        if (lun == nullptr) {
            FV_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Viziz::acquire: %s failed to create & init viziz, %d\n",
                     lunSoftPtr.getName().c_str(), ret);
            if (ret == 0) ret = CRBL_ERROR_NOT_FOUND;
        } else {
            int destroyed = lun->destroy(operation);
            if (destroyed != 0) {
                FV_TRACE(CRBL_ADMINERROR_LEVEL,
                         "SblCommon::destroy: %s failed to destroy viziz object %s, %d\n",
                         getObjectName(), lunSoftPtr.getName().c_str(), destroyed);
                ret = destroyed;
                Viziz::release(lun);
            }
        }
    }
    return ret;
}

// ---- LUNs of a clone used again ----

bool FilerVolume::canReuseVdisks(const std::list<SoftPointer*>& luns) {
    const std::string shortName = getShortName();
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::canReuseVdisks - Starting volume: %s",
             shortName.c_str());
    if (luns.empty()) {
        FV_TRACE(CRBL_VERBOSE_LEVEL, "FilerVolume::canReuseVdisks: viziz list is empty");
        return false;
    }
    Operation* operation = getOwnerOperation();
    bool reuse = true;
    for (SoftPointer* sp : luns) {
        int ret = 0;
        Held<Viziz> theirs(Viziz::acquire(operation, ret, *sp));
        if (!theirs || ret != 0) {
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FilerVolume::canReuseVdisks: Viziz::acquire failed, return code %d\n", ret);
            reuse = false;
            break;
        }
        SoftPointer* made = nullptr;
        ret = Viziz::makeSoftPointerInVolume(operation, theirs->getShortName(), *m_filerVolSoftPtr,
                                             made);
        HeldSoftPointer mineSp(made);
        Held<Viziz> mine;
        if (ret == 0) {
            mine.reset(Viziz::acquire(operation, ret, *mineSp));
            if (!mine || ret != 0)
                FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "FilerVolume::canReuseVdisks: Viziz::acquire failed, return code %d\n",
                         ret);
        }
        bool ok = ret == 0 && mine;
        if (ok) {
            bool present = false;
            Held<FilerVolume> holder(mine->getFilerVolume());
            if (holder) holder->hasViziz(*mineSp, present, false);
            ok = present && !mine->isMapped();
        }
        if (ok) {
            bool newer = false;
            ok = mine->checkForModifiedOrNewer(true, newer) == 0 && !newer;
        }
        if (!ok) {
            reuse = false;
            break;
        }
    }
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume::canReuseVdisks: %s volume: %s",
             reuse ? "can reuse" : "cannot reuse", shortName.c_str());
    return reuse;
}

// ---- unmapping a clone's LUNs ----

int FilerVolume::unmapAllMappedLuns() {
    int ret = reloadVizizCache(false);
    if (ret != 0) {
        FV_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FilerVolume::unmapAllMappedLuns: could not get list of Luns from the Filer.\n");
        return ret;
    }
    Operation* operation = getOwnerOperation();
    // The list may change while LUN objects are made; walk a copy of its names.
    std::list<SoftPointer> luns;
    for (SoftPointer* sp : m_vizizSoftPtrList) luns.push_back(*sp);
    for (const SoftPointer& sp : luns) {
        Held<Viziz> lun(Viziz::acquire(operation, ret, sp));
        if (!lun || ret != 0) {
            FV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FilerVolume::unmapAllMappedLuns: Viziz::acquire failed, return code %d\n",
                     ret);
            return ret != 0 ? ret : CRBL_ERROR_NOT_FOUND;
        }
        if (lun->isMapped()) {
            std::list<SoftPointer*> igroups;
            ret = lun->getIgroupSoftPtrs(igroups);
            if (ret != 0) {
                FV_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FilerVolume::unmapAllMappedLuns: could not get mapped igroups "
                         "information for lun %s.\n",
                         sp.getName().c_str());
                return ret;
            }
            for (SoftPointer* igroup : igroups) {
                ret = lun->unmapIgroup(*igroup);
                if (ret != 0) {
                    FV_TRACE(CRBL_ADMINERROR_LEVEL,
                             "FilerVolume::unmapAllMappedLuns: could not unmap lun %s.\n",
                             sp.getName().c_str());
                    break;
                }
            }
            SoftPointer::clearList(igroups);
            if (ret != 0) return ret;
        }
    }
    return 0;
}
