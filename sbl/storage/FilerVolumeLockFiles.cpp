// The volume's lock files. The storage system is the only place processes on several hosts
// share, so a lock is a file there: each taker appends its lock string, and the holder is the
// one whose string begins the file.
//
// ".kelvane_lock" guards the writing of a snapshot's table of contents; taking it never waits.
// ".dataset_lock" guards dataset work; its holder keeps it alive by appending "#", and a content
// that does not change for more than 120 seconds is reported as stale (never taken over). The
// dataset lock string is "_<pid>_": it carries no host name, so equal process ids on two hosts
// are not told apart (the stored format is kept for the processes that read it).
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/storage/FilerHold.h"
#include "sbl/storage/FilerVolume.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

constexpr int kBusy = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_BUSY);
constexpr int kNoContent = CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_NOT_FOUND);
constexpr long long kStaleSeconds = 120;

std::string putFileLockString() {
    struct utsname un {};
    uname(&un);
    return std::string(un.nodename) + "_" + std::to_string(getpid()) + " ";
}

std::string datasetLockString() {
    return "_" + std::to_string(getpid()) + "_";
}

// One read from offset 0: status, and the content (empty when the file is empty).
int readFrom(Filer* filer, const std::string& path, int length, std::string& content) {
    content.clear();
    int32_t got = 0;
    char* data = nullptr;
    int ret = filer->getQuillon()->ascii_file_read(path, length, 0, got, data);
    if (ret == 0 && data != nullptr && got > 0) content.assign(data, strnlen(data, got));
    free(data);
    return ret;
}

bool beginsWith(const std::string& content, const std::string& lockString) {
    return content.compare(0, lockString.size(), lockString) == 0;
}

// A take whose string was appended but could not be read back fails, and its caller never
// releases what it did not know it held: the string would block every later take until the
// file went stale. It is deleted again while it is the file's only content (a longer content
// is another holder's, or this process's other thread's, and stays).
void giveBackDatasetLock(Filer* filer, const std::string& path, const std::string& lockString) {
    std::string content;
    int ret = readFrom(filer, path, 1024, content);
    if (ret == 0 && content == lockString) ret = filer->getQuillon()->file_delete(path, true);
    FV_TRACE(CRBL_INFO_LEVEL, "FilerVolume: give back of the unconfirmed lock %s => %d\n",
             path.c_str(), ret);
}

}  // namespace

int FilerVolume::acquirePutFileLock() {
    Operation* op = getOwnerOperation();
    const std::string path = getShortName() + "/.kelvane_lock";
    const std::string lockString = putFileLockString();
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    const std::string filerName = hold.filer->getObjectName();
    int ret = hold.filer->getQuillon()->ascii_file_write(path, lockString, true);
    if (ret != 0) {
        if (op != nullptr)
            op->reportError(getObjectName(), getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1590,
                            "Could not write lock file %s on storage system %s", path.c_str(),
                            filerName.c_str());
        return ret;
    }
    std::string content;
    ret = readFrom(hold.filer, path, 1024, content);
    if (ret != 0 || content.empty()) {
        // A read-back without content means the append did not land: not taken.
        if (ret == 0) ret = kNoContent;
        if (op != nullptr)
            op->reportError(getObjectName(), getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1591,
                            "Could not read lock file %s on storage system %s", path.c_str(),
                            filerName.c_str());
        return ret;
    }
    if (beginsWith(content, lockString)) return 0;
    if (op != nullptr)
        op->reportError(
            getObjectName(), getClassName(), kBusy, CRBL_COMMANDERROR_LEVEL, 1016,
            "Could not acquire lock file on storage system - \nmore than one instance of kelvane "
            "may be trying to create snapshots. \n\nIf no other instance is trying to create a "
            "snapshot (even on other hosts),\nplease delete file %s on storage system %s and "
            "retry.\nTo delete the file, login to storage system %s, enter advanced "
            "privilege\nmode and execute the command\n'rm %s' at storage system prompt.\n",
            path.c_str(), filerName.c_str(), filerName.c_str(), path.c_str());
    return kBusy;
}

int FilerVolume::releasePutFileLock(const char* qtree) {
    Operation* op = getOwnerOperation();
    std::string path = getShortName() + "/";
    if (qtree != nullptr) path += std::string(qtree) + "/";
    path += ".kelvane_lock";
    FilerHold hold(op, m_filerSoftPtr.get());
    if (hold.filer == nullptr) return hold.status;
    FilerQuillon* quillon = hold.filer->getQuillon();
    const ErrorReportList before = op != nullptr ? op->getErrorReports() : ErrorReportList();
    int ret = quillon->file_delete(path, true);
    if (ret != 0 && ret != CRBL_ERROR_FILE_NOT_EXIST) {
        // A lock left behind refuses every later snapshot of the volume, on every host, until
        // someone deletes it by hand: one failed delete is worth a second before the user is
        // asked to. Gone by then means the first delete landed and only its answer was lost.
        if (op != nullptr) op->dropErrorReportsAddedSince(before);
        FV_TRACE(CRBL_WARNING_LEVEL,
                 "FilerVolume::releasePutFileLock: deleting %s failed => %d, trying again\n",
                 path.c_str(), ret);
        ret = quillon->file_delete(path, true);
        if (ret == CRBL_ERROR_FILE_NOT_EXIST) {
            if (op != nullptr) op->dropErrorReportsAddedSince(before);
            ret = 0;
        }
    }
    if (ret != 0 && op != nullptr)
        op->reportError(getObjectName(), getClassName(), ret, CRBL_COMMANDERROR_LEVEL, 1017,
                        "Failed to delete lock file on storage system.\nDelete the file %s on "
                        "storage system %s manually",
                        path.c_str(), hold.filer->getObjectName());
    return ret;
}

int FilerVolume::acquireDatasetVolumeLock(Operation* operation, bool async, bool& acquired) {
    acquired = false;
    const std::string path = getShortName() + "/.dataset_lock";
    const std::string lockString = datasetLockString();
    Operation* owner = getOwnerOperation();
    std::string lastContent;
    long long lastChange = 0;
    int readLength = 2048;
    if (async && owner != nullptr) {
        Operation::DatasetLockRecord record;
        if (owner->findDatasetLockRecord(getObjectName(), record)) {
            lastContent = record.lastContent;
            lastChange = record.lastChangeTime;
            readLength = static_cast<int>(lastContent.size()) + 1;
        }
    }
    int ret = 0;
    {
        FilerHold hold(operation, m_filerSoftPtr.get());
        ret = hold.status;
        if (hold.filer != nullptr) {
            FilerQuillon* quillon = hold.filer->getQuillon();
            for (;;) {
                std::string content;
                ret = readFrom(hold.filer, path, readLength, content);
                if (ret == CRBL_ERROR_FILE_NOT_EXIST) {
                    ret = quillon->ascii_file_write(path, lockString, true);
                    if (ret != 0) break;
                    ret = readFrom(hold.filer, path, readLength, content);
                    if (ret != 0) {
                        giveBackDatasetLock(hold.filer, path, lockString);
                        break;
                    }
                    if (content.empty()) break;
                    if (beginsWith(content, lockString)) {
                        acquired = true;
                        break;
                    }
                    if (async) break;
                    continue;
                }
                if (ret != 0 || content.empty()) break;
                if (beginsWith(content, lockString)) {
                    acquired = true;
                    break;
                }
                const long long now = time(nullptr);
                if (content != lastContent) {
                    lastContent = content;
                    lastChange = now;
                    readLength = static_cast<int>(content.size()) + 1;
                } else if (static_cast<unsigned long long>(now - lastChange) >
                           static_cast<unsigned long long>(kStaleSeconds)) {
                    const std::string where = getFilerName() + ":" + getShortName();
                    if (operation != nullptr)
                        operation->reportError(getObjectName(), getClassName(),
                                               CRBL_ERROR_STALE_DATASET_VOLUME_LOCK,
                                               CRBL_ADMINERROR_LEVEL, 2835,
                                               "Failed to acquire dataset volume lock on "
                                               "%s.Please delete .dataset_lock from %s",
                                               where.c_str(), where.c_str());
                    return CRBL_ERROR_STALE_DATASET_VOLUME_LOCK;
                }
                if (!async) {
                    sleep(2);
                    continue;
                }
                if (owner != nullptr) {
                    Operation::DatasetLockRecord record;
                    const bool known = owner->findDatasetLockRecord(getObjectName(), record);
                    if (!known || record.lastContent != content) {
                        record.volumeName = getObjectName();
                        record.lastContent = content;
                        record.lastChangeTime = now;
                        owner->setDatasetLockRecord(record);
                    }
                }
                break;
            }
            if (async && acquired && owner != nullptr)
                owner->removeDatasetLockRecord(getObjectName());
        }
    }
    if (ret != 0 && operation != nullptr)
        operation->reportError(getObjectName(), getClassName(), ret, CRBL_FATALERROR_LEVEL, 2836,
                               "Failed to acquire dataset lock on volume %s", getObjectName());
    return ret;
}

int FilerVolume::refreshDatasetVolumeLock(Operation* operation) {
    const std::string path = getShortName() + "/.dataset_lock";
    const std::string lockString = datasetLockString();
    int ret = 0;
    {
        FilerHold hold(operation, m_filerSoftPtr.get());
        ret = hold.status;
        if (hold.filer != nullptr) {
            std::string content;
            ret = readFrom(hold.filer, path, 1024, content);
            if (ret == CRBL_ERROR_FILE_NOT_EXIST || (ret == 0 && content.empty())) return 0;
            if (ret == 0) {
                if (!beginsWith(content, lockString)) return 0;
                ret = hold.filer->getQuillon()->ascii_file_write(path, "#", true);
                if (ret == 0) return 0;
            }
        }
    }
    if (operation != nullptr)
        operation->reportError(getObjectName(), getClassName(), ret, CRBL_FATALERROR_LEVEL, 2838,
                               "Failed to update dataset lock on volume %s", getObjectName());
    return ret;
}

int FilerVolume::releaseDatasetVolumeLock(Operation* operation) {
    const std::string path = getShortName() + "/.dataset_lock";
    const std::string lockString = datasetLockString();
    int ret = 0;
    {
        FilerHold hold(operation, m_filerSoftPtr.get());
        ret = hold.status;
        // A lock left behind blocks every dataset command on the volume, from any host, until
        // someone deletes it: a storage call of the release that fails is tried once more,
        // and what the failed attempt reported goes when the second one gives the lock back.
        ErrorReportList saved;
        if (operation != nullptr) operation->saveErrorReportList(saved);
        for (int attempt = 0; attempt < 2 && hold.filer != nullptr; ++attempt) {
            std::string content;
            ret = readFrom(hold.filer, path, 1024, content);
            if (ret == CRBL_ERROR_FILE_NOT_EXIST || (ret == 0 && content.empty()) ||
                (ret == 0 && !beginsWith(content, lockString)))
                ret = 0;
            else if (ret == 0)
                ret = hold.filer->getQuillon()->file_delete(path, true);
            if (ret == 0) {
                if (attempt > 0 && operation != nullptr) {
                    operation->clearErrorReports();
                    operation->restoreErrorReportList(saved);
                } else {
                    ErrorReport::cleanErrorReportList(saved, "releaseDatasetVolumeLock");
                }
                return 0;
            }
            FV_TRACE(CRBL_WARNING_LEVEL, "FilerVolume: release of %s, attempt %d => %d\n",
                     path.c_str(), attempt + 1, ret);
        }
        ErrorReport::cleanErrorReportList(saved, "releaseDatasetVolumeLock");
    }
    if (operation != nullptr)
        operation->reportError(getObjectName(), getClassName(), ret, CRBL_FATALERROR_LEVEL, 2837,
                               "Failed to release dataset lock on volume %s. Please manually "
                               "remove the .dataset_lock file on the volume.",
                               getObjectName());
    return ret;
}
