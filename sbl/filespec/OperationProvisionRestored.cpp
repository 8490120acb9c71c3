// What the dataset restores need of the engine: restored LUNs lose the igroup mappings they
// had in the snapshot and get new names, and a storage volume is locked for the restore
// through its ".dataset_lock" file.
#include <sys/time.h>

#include <memory>
#include <random>
#include <string>

#include "common/crbl_errors.h"
#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Igroup.h"

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// The storage system of a LUN long name, acquired for op; null with status on failure.
Filer* acquireFilerOfLun(Operation* op, const std::string& lunName, std::string& lunPath,
                         std::string& filerName, SoftPointer*& filerSp, int& status) {
    filerSp = nullptr;
    status = ParseNames::parseFilerName(lunName, filerName, lunPath);
    if (status != 0) {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation: cannot split LUN name %s => %d\n",
                 lunName.c_str(), status);
        return nullptr;
    }
    HeldSoftPointer made;
    SoftPointer* madeSp = nullptr;
    status = Filer::makeCname(op, filerName, madeSp);
    made.reset(madeSp);
    if (status != 0 || !made) {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation: no storage system name for %s => %d\n",
                 filerName.c_str(), status);
        if (status == 0) status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    Filer* filer = Filer::acquire(op, status, *made);
    if (filer == nullptr) {
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation: acquire of storage system %s => %d\n",
                 filerName.c_str(), status);
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        return nullptr;
    }
    filerSp = made.take();
    return filer;
}

// Values 0 to 32767, seeded from the microseconds of the time of day.
struct SuffixGenerator {
    std::minstd_rand engine;
    SuffixGenerator() {
        struct timeval now = {};
        gettimeofday(&now, nullptr);
        engine.seed(static_cast<unsigned>(now.tv_usec) + 1u);
    }
    std::string next() {
        const unsigned r = static_cast<unsigned>(engine() % 32768u);
        return std::to_string(r * 10000u / 32768u + 1u);
    }
};

}  // namespace

int FileSpecOperation::unmapNewlyRestoredLuns(const std::list<std::string>& lunNames,
                                              bool preserveRemoteMappings) {
    std::string handled;
    for (const std::string& lunName : lunNames) {
        std::string lunPath, filerName;
        SoftPointer* filerSp = nullptr;
        int status = 0;
        Filer* filer = acquireFilerOfLun(this, lunName, lunPath, filerName, filerSp, status);
        if (filer == nullptr) return status;
        Held<Filer> held(filer);
        HeldSoftPointer heldSp(filerSp);
        FilerQuillon* quillon = filer->getQuillon();
        if (quillon == nullptr) return CRBL_ERROR_NOT_SUPPORTED;
        std::list<QuillonIgroupInfo*> igroups;
        status = quillon->lun_map_list_info(lunPath, igroups);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::unmapNewlyRestoredLuns: lun_map_list_info %s => %d\n",
                     lunName.c_str(), status);
            FilerQuillon::freeIgroupInfoList(igroups);
            return status;
        }
        for (const QuillonIgroupInfo* info : igroups) {
            SoftPointer* igroupSp = nullptr;
            status = Igroup::makeCname(this, *filerSp, info->name, igroupSp);
            HeldSoftPointer igroupSpHeld(igroupSp);
            if (status != 0 || igroupSp == nullptr) break;
            std::string category;
            status = getIgroupCategory(*igroupSp, category);
            igroupSpHeld.reset();
            if (status != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::unmapNewlyRestoredLuns: category of %s => %d\n",
                         info->name.c_str(), status);
                break;
            }
            if (category == "foreign" && preserveRemoteMappings) continue;
            crbl_bridge_host_changed();
            status = quillon->lun_unmap(lunPath.c_str(), info->name.c_str());
            if (status != 0) {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::unmapNewlyRestoredLuns: lun_unmap %s %s => %d\n",
                         lunPath.c_str(), info->name.c_str(), status);
                break;
            }
        }
        FilerQuillon::freeIgroupInfoList(igroups);
        if (status != 0) return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
        handled += lunName + " ";
    }
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::unmapNewlyRestoredLuns: %s\n", handled.c_str());
    return 0;
}

int FileSpecOperation::renameNewlyRestoredLuns(const std::list<std::string>& lunNames,
                                               std::list<std::string>& newNames) {
    const bool isRandomRequired = newNames.empty();
    FS_TRACE(CRBL_VERBOSE_LEVEL,
             "FileSpecOperation::renameNewlyRestoredLuns: isRandomRequired %d\n",
             isRandomRequired ? 1 : 0);
    if (!isRandomRequired && newNames.size() < lunNames.size()) {
        // Renaming some LUNs and not others would leave the restore half done: nothing moves.
        reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_ARGUMENTS,
                    CRBL_COMMANDERROR_LEVEL, 2819, "Cannot rename lun: %s, reason: %s\n",
                    lunNames.front().c_str(), "fewer new names than LUNs were given");
        return CRBL_ERROR_INVALID_ARGUMENTS;
    }
    SuffixGenerator generator;
    const std::string suffix = isRandomRequired ? generator.next() : std::string();
    auto givenName = newNames.begin();
    std::list<std::string> renamed;
    for (const std::string& lunName : lunNames) {
        std::string lunPath, filerName;
        SoftPointer* filerSp = nullptr;
        int status = 0;
        Filer* filer = acquireFilerOfLun(this, lunName, lunPath, filerName, filerSp, status);
        if (filer == nullptr) return status;
        Held<Filer> held(filer);
        HeldSoftPointer heldSp(filerSp);
        ErrorReportList saved;
        saveErrorReportList(saved);
        std::string newPath;
        if (isRandomRequired) {
            newPath = lunPath + "_" + suffix;
        } else {
            const size_t slash = lunPath.rfind('/');
            newPath = lunPath.substr(0, slash == std::string::npos ? 0 : slash + 1) + *givenName;
        }
        FilerQuillon* quillon = filer->getQuillon();
        std::string reason;
        crbl_bridge_host_changed();
        status = quillon == nullptr ? CRBL_ERROR_NOT_SUPPORTED
                                    : quillon->lun_move(newPath, lunPath, reason);
        for (int retry = 0; isRandomRequired && quillon != nullptr && retry < 3 &&
                            CRBL_SUBERROR(status) == CRBL_ERROR_CADMOSI_EXIST;
             ++retry) {
            newPath = lunPath + "_" + generator.next();
            reason.clear();
            crbl_bridge_host_changed();
            status = quillon->lun_move(newPath, lunPath, reason);
        }
        FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::renameNewlyRestoredLuns: %s <- %s\n",
                 newPath.c_str(), lunPath.c_str());
        clearErrorReports();
        restoreErrorReportList(saved);
        if (status != 0) {
            reportError("???", "FileSpecOperation", status, CRBL_COMMANDERROR_LEVEL, 2819,
                        "Cannot rename lun: %s, reason: %s\n", lunPath.c_str(), reason.c_str());
            return status;
        }
        renamed.push_back(filerName + ":" + newPath);
        if (!isRandomRequired) ++givenName;
    }
    std::string all;
    for (const std::string& name : renamed) all += name + " ";
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::renameNewlyRestoredLuns: %s\n", all.c_str());
    newNames = renamed;
    return 0;
}

namespace {

enum class LockAction { Acquire, Release, Refresh };

// Seconds between two refreshes of the locks a command holds: another process counts a lock
// whose file has not changed for two minutes as stale.
constexpr time_t kCommandLockRefreshSeconds = 30;

}  // namespace

// The volume of "system:path" (the system by its management path), acquired for lockOwner;
// the lock action runs on it. Reports go to op. A lock that lockOwner holds for its whole
// command is neither taken again nor given back, unless forCommand (the hold itself) says so;
// volumeName is the volume's name as the lock knows it.
static int datasetLockOnPath(FileSpecOperation* op, Operation* lockOwner, const std::string& path,
                             LockAction action, bool asyncMode, bool& acquireSuccessful,
                             bool forCommand, std::string& volumeName) {
    const char* mode = action == LockAction::Acquire   ? (asyncMode ? "asyncMode" : "syncMode")
                       : action == LockAction::Release ? "release"
                                                       : "refresh";
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::datasetLockOnPath: %s %s\n", path.c_str(), mode);
    volumeName.clear();
    SoftPointer* volSp = nullptr;
    HeldSoftPointer volSpHeld;
    FilerVolume* volume = nullptr;
    std::string filerName, rest;
    int status = ParseNames::parseFilerName(path, filerName, rest);
    if (status == 0) {
        std::string mgmtPath;
        bool configured = false;
        // Without a stored entry the answer is the system name itself, whatever the store
        // says about the missing entry.
        op->getMgmtpathFromSysname(filerName, mgmtPath, configured);
        if (mgmtPath.empty()) mgmtPath = filerName;
        {
            const std::string mgmtFull = mgmtPath + ":" + rest;
            FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::datasetLockOnPath: path %s\n",
                     mgmtFull.c_str());
            std::string rest2;
            status = ParseNames::splitVolumePath(mgmtFull, volumeName, rest2);
        }
    }
    const auto* holder = dynamic_cast<const FileSpecOperation*>(lockOwner);
    if (status == 0 && !forCommand && action != LockAction::Refresh && holder != nullptr &&
        holder->holdsDatasetLockForCommand(volumeName)) {
        FS_TRACE(CRBL_INFO_LEVEL,
                 "FileSpecOperation::datasetLockOnPath: %s of %s: held for the whole command\n",
                 mode, volumeName.c_str());
        if (action == LockAction::Acquire) acquireSuccessful = true;
        return 0;
    }
    if (status == 0) {
        std::string name = volumeName;
        status = FilerVolume::makeCname(lockOwner, name, volSp);
        volSpHeld.reset(volSp);
        if (status == 0 && volSp == nullptr) status = CRBL_ERROR_NO_MEMORY;
    }
    if (status == 0) {
        volume = FilerVolume::acquire(lockOwner, status, *volSp);
        if (volume == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
    }
    if (status == 0) {
        switch (action) {
            case LockAction::Acquire:
                status = volume->acquireDatasetVolumeLock(lockOwner, asyncMode, acquireSuccessful);
                break;
            case LockAction::Release:
                status = volume->releaseDatasetVolumeLock(lockOwner);
                break;
            case LockAction::Refresh:
                status = volume->refreshDatasetVolumeLock(lockOwner);
                break;
        }
    }
    if (status != 0) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL, "FileSpecOperation::datasetLockOnPath: %s %s => %d\n", mode,
                 path.c_str(), status);
        if (action == LockAction::Acquire)
            op->reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2840,
                            "Failed to acquire dataset lock on storage system volume %s",
                            volumeName.c_str());
        else
            op->reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2841,
                            "Failed to %s dataset lock on storage system volume %s", mode,
                            volumeName.c_str());
    }
    if (volume != nullptr) FilerVolume::release(volume);
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::datasetLockOnPath: %s => %d (acquired %d)\n",
             mode, status, acquireSuccessful ? 1 : 0);
    return status;
}

int FileSpecOperation::acquireDatasetLockOnPath(Operation* lockOwner, const std::string& path,
                                                bool asyncMode, bool& acquireSuccessful) {
    acquireSuccessful = false;
    std::string volume;
    return datasetLockOnPath(this, lockOwner, path, LockAction::Acquire, asyncMode,
                             acquireSuccessful, false, volume);
}

int FileSpecOperation::releaseOrRefreshDatasetLockOnPath(Operation* lockOwner,
                                                         const std::string& path, bool release) {
    bool unused = false;
    std::string volume;
    return datasetLockOnPath(this, lockOwner, path,
                             release ? LockAction::Release : LockAction::Refresh, false, unused,
                             false, volume);
}

bool FileSpecOperation::holdsDatasetLockForCommand(const std::string& volume) const {
    return m_commandDatasetLocks.count(volume) != 0;
}

int FileSpecOperation::holdDatasetLockForCommand(const std::string& path) {
    bool acquired = false;
    std::string volume;
    int status =
        datasetLockOnPath(this, this, path, LockAction::Acquire, false, acquired, true, volume);
    if (status == 0 && !acquired) {
        status = CRBL_LAYERED_CODE(2, 6, CRBL_ERROR_INTERNAL_ERROR);
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2840,
                    "Failed to acquire dataset lock on storage system volume %s", path.c_str());
    }
    if (status != 0) return status;
    m_commandDatasetLocks.insert(volume);
    m_commandDatasetLocksRefreshed = time(nullptr);
    return 0;
}

void FileSpecOperation::refreshDatasetLocksOfCommand() {
    const time_t now = time(nullptr);
    if (m_commandDatasetLocks.empty() ||
        now - m_commandDatasetLocksRefreshed < kCommandLockRefreshSeconds)
        return;
    m_commandDatasetLocksRefreshed = now;
    for (const std::string& held : m_commandDatasetLocks) {
        const ErrorReportList before = getErrorReports();
        bool unused = false;
        std::string volume;
        const int status =
            datasetLockOnPath(this, this, held, LockAction::Refresh, false, unused, true, volume);
        if (status == 0) continue;
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::refreshDatasetLocksOfCommand: %s => %d\n", held.c_str(),
                 status);
        dropErrorReportsAddedSince(before);
    }
}

void FileSpecOperation::releaseDatasetLocksOfCommand() {
    std::set<std::string> held;
    held.swap(m_commandDatasetLocks);
    for (const std::string& name : held) {
        // The command's result is what it did: a lock left behind is a warning naming it.
        const ErrorReportList before = getErrorReports();
        bool unused = false;
        std::string volume;
        const int status =
            datasetLockOnPath(this, this, name, LockAction::Release, false, unused, true, volume);
        if (status == 0) continue;
        dropErrorReportsAddedSince(before);
        reportError("FileSpecOperation", "???", status, CRBL_WARNING_LEVEL, 2837,
                    "Failed to release dataset lock on volume %s. Please manually remove the "
                    ".dataset_lock file on the volume.",
                    name.c_str());
    }
}

int FileSpecOperation::acquireDatasetLockOnPath(const std::string& path) {
    bool acquired = false;
    int status = acquireDatasetLockOnPath(this, path, false, acquired);
    // The slot has no out-value: a lock not held must not read as success.
    if (status == 0 && !acquired) {
        status = CRBL_LAYERED_CODE(2, 6, CRBL_ERROR_INTERNAL_ERROR);
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 2840,
                    "Failed to acquire dataset lock on storage system volume %s", path.c_str());
    }
    return status;
}

int FileSpecOperation::releaseOrRefreshDatasetLockOnPath(const std::string& path, bool release) {
    return releaseOrRefreshDatasetLockOnPath(this, path, release);
}
