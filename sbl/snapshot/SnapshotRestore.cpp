// The restore of one verified snapshot: the whole volume reverted on the storage system, every
// covered storage file restored on its own (all started first, then each waited for), or only
// the requested byte ranges copied back. Nothing is rolled back here; the result tells the
// command whether anything was restored before a failure (57) or nothing was (56).
#include <cstdlib>
#include <list>
#include <new>
#include <set>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

// Carries out a restore in one of three ways and reduces its outcome to a single result. restore
// acquires the volume, takes the snapshot's name from the object's name, and hands over to
// restorePartial, restoreFileBased or restoreVolumeBased. The first two count through a reference
// what they have already done, and restore uses these counts to choose between a failed and a
// partly done restore. The volume is held by restore for the whole call, and the methods that
// receive it only borrow it. After a volume revert, deleteRevertedStoc removes the tables of
// contents that came back with the data.
#define SR_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)
#define SR_VIZIZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

namespace {

constexpr const char* kClass = "Snapshot";
constexpr const char* kStocFile = ".stoc.xml";

// The detailed status of a partial restore whose storage system allows no bytes per call: a
// range could never shrink, so it is refused before any call.
constexpr int kNoPartialRestoreBytes =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_SUPPORTED);

}  // namespace

// The returned code is coarse on purpose of the counters below; the detailed status of a failing
// step reaches only the traces and reports. The steps run one after another on status, without
// early returns once the volume may be held, so that the release at the end is reached on each
// path.
int Snapshot::restore(Operation* operation, const std::string& volRestoreMethod) {
    SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore: %s\n", getObjectName());
    CRBL_ASSERT(m_isVerified);
    // Never restore what the verification has not passed, assertions on or off.
    if (!m_isVerified) return CRBL_ERROR_RESTORE_FAILED;

    // What was done before a failure decides between 56 and 57: restores started (file by
    // file) and partial-restore calls that succeeded, over the whole call.
    int startedCount = 0;
    int doneCalls = 0;
    int status = 0;
    FilerVolume* volume = nullptr;
    std::string snapName;

    // With no volume pointer, status is still 0 and volume null. The next check turns that into an
    // internal error, so a restore without a volume cannot pass as a success.
    if (m_filerVolSoftPtr != nullptr)
        volume = FilerVolume::acquire(operation, status, *m_filerVolSoftPtr);
    if (volume == nullptr) {
        if (status == 0) status = CRBL_ERROR_INTERNAL_ERROR;
        SR_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::restore: FilerVolume::acquire %s failed => %d\n",
                 getFilerVolumeName().c_str(), status);
    } else {
        char* parsed = nullptr;
        status = ParseNames::makeSnapshotName(getObjectName(), &parsed);
        if (status == 0 && parsed != nullptr) snapName = parsed;
        free(parsed);
        // An empty name with status 0 counts as a failure too, because snapName is what the
        // restore calls below are given.
        if (status != 0 || snapName.empty()) {
            if (status == 0) status = CRBL_ERROR_INVALID_NAME;
            SR_TRACE(CRBL_ADMINERROR_LEVEL, "Snapshot::restore: Unable to parse snapshot name %s\n",
                     getObjectName());
        }
    }

    if (status == 0) {
        const int cmdType = operation != nullptr ? operation->getCmdType() : 0;
        // Ranges are copied only if both the command and the method ask for it. With another
        // command, "partialRestore" is simply a method other than "execute" and leads to the
        // file-by-file restore; only "execute" reverts the whole volume.
        if (cmdType == KVAPI_SNAPSHOT_RESTORE && volRestoreMethod == "partialRestore")
            status = restorePartial(operation, snapName, doneCalls);
        else if (volRestoreMethod != "execute")
            status = restoreFileBased(operation, snapName, volume, startedCount);
        else
            status = restoreVolumeBased(operation, snapName, volume);
    }

    int result = 0;
    if (status != 0) {
        // If the first file starts and the second does not, startedCount is 1 and the result is
        // the partial code; if the first one fails, it is 0 and the result is the plain failure.
        // The volume restore gets neither counter, so its space option error, raised after the
        // data was reverted, is passed through unchanged.
        if (startedCount > 0 || doneCalls > 0)
            result = CRBL_ERROR_RESTORE_FAILED_PARTIAL;
        else
            result = status == CRBL_ERROR_SET_SPACE_OPTION_VOL ? status : CRBL_ERROR_RESTORE_FAILED;
    }
    if (volume != nullptr) FilerVolume::release(volume);
    return result;
}

// Cuts each range into calls no larger than the storage system allows for that file. With a limit
// of 400, a range from 100 to 1100 becomes calls at 100 and 500 of 400 bytes each and one at 900
// of 200 bytes. doneCalls runs on across ranges and files, so a failure in a later file still
// counts as a partial restore.
int Snapshot::restorePartial(Operation* operation, const std::string& snapName, int& doneCalls) {
    int status = 0;
    SR_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restore: starting partial file restore %s ret %d \n",
             getObjectName(), status);
    HeldList<FilerFile> files;
    status = FilerFile::acquireList(operation, m_ffileSoftPtrList, files);
    if (status != 0) return status;

    for (FilerFile* file : files) {
        // A LUN keeps its ranges apart from those of the storage-file base.
        const std::list<PartialRestoreRange>& ranges = std::string(file->getClassName()) == "Viziz"
                                                           ? static_cast<Viziz*>(file)->m_ranges
                                                           : file->FilerFile::m_ranges;
        // The limit is asked for anew for each file, and a file whose limit cannot be read ends
        // the whole restore.
        uint64_t max = 0;
        status = file->partialRestoreFileInfo(max);
        if (status != 0) {
            SR_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::restore: failed to get max bytes for partial restore %s ",
                     file->getObjectName());
            break;
        }
        for (const PartialRestoreRange& range : ranges) {
            // An end at or before the start means nothing to copy. Without this test a reversed
            // range would wrap around in the unsigned subtraction below and become a huge count.
            if (range.end <= range.start) continue;
            // With a limit of 0 each count would be 0 and remaining would never fall, so the loop
            // below would not end. The test comes after the skip of empty ranges, so a file with
            // nothing to copy is not refused for its limit.
            if (max == 0) {
                SR_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Snapshot::restore: no bytes allowed per partial restore of %s\n",
                         file->getObjectName());
                status = kNoPartialRestoreBytes;
                break;
            }
            uint64_t remaining = range.end - range.start;
            uint64_t offset = range.start;
            while (status == 0 && remaining != 0) {
                // The last call takes what is left, so offset stops exactly at range.end and
                // remaining reaches 0 without wrapping.
                const uint64_t count = remaining < max ? remaining : max;
                status = file->partialrestore(snapName, offset, count);
                if (status != 0) break;
                // Counted only after the call succeeded: a failure of the very first call leaves
                // 0, which restore reports as nothing restored.
                ++doneCalls;
                offset += count;
                remaining -= count;
            }
            // Leaves only the loop over the ranges; the check after it ends the loop over the
            // files.
            if (status != 0) break;
        }
        if (status != 0) {
            // The missing limit has already been traced above with its own message.
            if (status != kNoPartialRestoreBytes)
                SR_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Snapshot::restore: %s failed to partial restore %s from %s on %s => %d\n",
                         getObjectName(), file->getObjectName(), snapName.c_str(),
                         getFilerVolumeName().c_str(), status);
            break;
        }
    }
    files.clear();
    return status;
}

// Works in two passes over the same held files: each restore is started, then each is waited for.
// The table of contents must be read before the first start, because the NFS qtrees and mount
// options handed to the files come from it. Failures up to that point leave startedCount at 0.
int Snapshot::restoreFileBased(Operation* operation, const std::string& snapName,
                               FilerVolume* volume, int& startedCount) {
    SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore: %s restoring %d luns/filer files\n",
             getObjectName(), static_cast<int>(m_ffileSoftPtrList.size()));
    HeldList<FilerFile> files;
    int status = FilerFile::acquireList(operation, m_ffileSoftPtrList, files);
    // Nothing has been started yet, so restore reports this as a plain failure.
    if (status != 0) return status;
    SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore: filerDir: %s ", volume->getObjectName());

    // A table that is already attached to the snapshot is used again; otherwise one is created for
    // the snapshot and its qtree.
    if (m_stoc_p == nullptr) {
        SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore:  stoc_p for snap %s is NULL creating it",
                 getObjectName());
        setStoc(new (std::nothrow) SnapshotTOC(this, m_snapQtree), true);
        // Tests the member and not the new pointer, so it catches an allocation that gave null.
        if (m_stoc_p == nullptr) {
            SR_TRACE(CRBL_FATALERROR_LEVEL,
                     "Snapshot::restore: could not create stoc_p for snap %s", getObjectName());
            return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
        }
    }
    STOC_info* read = nullptr;
    // An unreadable table stops the restore for all files, LUNs included, before anything has been
    // changed.
    if (m_stoc_p->readSTOC(read) != 0) {
        SR_TRACE(CRBL_FATALERROR_LEVEL, "Snapshot::restore: readSTOC failed for snapshot %s",
                 getObjectName());
        return CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND);
    }
    // The NFS qtrees of the volume; a volume without NFS records has none.
    std::list<std::string> qtrees;
    m_stoc_p->getQtreeListForNFSFromSTOC(volume->getObjectName(), qtrees);

    for (FilerFile* file : files) {
        const std::string cls = file->getClassName();
        // Only directories and volumes can need NFS mount information; other classes go straight
        // to restoreStart.
        if (cls == "FilerDirectory" || cls == "FilerVolume") {
            std::string device = file->getObjectName();
            std::string fsType, mntOpts;
            status = m_stoc_p->getFsTypeAndMntOpts(device, fsType, mntOpts);
            // No record for this name means it was not an NFS file system. That is no error, so
            // status is cleared and the file is restored without mount information.
            if (status == CRBL_ERROR_NOT_FOUND) {
                SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore: non nfs restore %s",
                         file->getObjectName());
                status = 0;
            } else if (status != 0) {
                SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore: getFsTypeAndMntOpts failed for %s",
                         file->getObjectName());
                if (operation != nullptr)
                    operation->reportError(
                        getObjectName(), kClass, status, CRBL_COMMANDERROR_LEVEL, 2137,
                        "Unable to get the fstype and mntOpts for %s from snapshot %s.",
                        file->getObjectName(), getObjectName());
                // Ends the first pass with status set, which also skips the second pass.
                break;
            } else {
                const SoftPointer* filerSp = volume->getFilerSoftPtr();
                const std::string filerName = filerSp != nullptr ? filerSp->getName() : "";
                SR_TRACE(CRBL_INFO_LEVEL,
                         "Snapshot::restore: fsType and mntOpts for %s : fsType = %s mntOpts = %s",
                         filerName.c_str(), fsType.c_str(), mntOpts.c_str());
                std::string useType, useOpts;
                // The type and options recorded in the snapshot are not used directly: this call
                // turns them into the pair to use with this storage system.
                status = FileSystem::getSupNfsFsTypeMntOpts(operation, filerName, fsType, mntOpts,
                                                            useType, useOpts);
                if (status != 0) {
                    SR_TRACE(CRBL_INFO_LEVEL,
                             "Snapshot::restore: getSupNfsFsTypeMntOpts failed for filer %s",
                             filerName.c_str());
                    break;
                }
                // Has to come before restoreStart, which is the next call on this file.
                file->setNfsMountInfo(useType, useOpts);
                SR_TRACE(CRBL_INFO_LEVEL,
                         "Snapshot::restore: Using fstype and mntOpts for %s : fsType = %s "
                         "mntOpts = %s",
                         filerName.c_str(), useType.c_str(), useOpts.c_str());
            }
        }
        status = file->restoreStart(snapName, qtrees);
        // The test point can turn a successful start into a failure, which lets the error path be
        // exercised without a storage fault. It is consulted only when the real call succeeded.
        if (status == 0) {
            status = testpoint_hitn(status, kClass, "ffile-restore-start", __FILE__, __LINE__);
            if (status != 0)
                SR_TRACE(CRBL_WARNING_LEVEL,
                         "Snapshot::restore: TESTPOINT Snapshot ffile-restore-start\n");
        }
        if (status != 0) {
            SR_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::restore: %s failed to start a restore %s from %s on %s => %d\n",
                     getObjectName(), file->getObjectName(), snapName.c_str(),
                     getFilerVolumeName().c_str(), status);
            break;
        }
        // Reached only when the start and its test point both gave 0. From the first count on, any
        // failure makes the result a partial restore.
        ++startedCount;
    }

    // After a failed start no completion is waited for, not even for the files already started;
    // their count still tells restore that data may have changed.
    if (status == 0) {
        bool reserve = false;
        // The reservation is touched only if the operation supplies a value. Without an operation,
        // or when it gives a nonzero status, the LUNs keep what the restore left them.
        const bool setReservation =
            operation != nullptr && operation->getSpaceReservation(reserve) == 0;
        for (FilerFile* file : files) {
            // The files are waited for in the order they were started. A failed completion ends
            // the loop, so the files after it are not waited for.
            status = file->restoreCompletion(snapName);
            if (status == 0) {
                status =
                    testpoint_hitn(status, kClass, "ffile-restore-complete", __FILE__, __LINE__);
                if (status != 0)
                    SR_TRACE(CRBL_WARNING_LEVEL,
                             "Snapshot::restore: TESTPOINT Snapshot ffile-restore-complete\n");
            }
            if (status != 0) {
                SR_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Snapshot::restore: %s failed to restore %s from %s on %s => %d\n",
                         getObjectName(), file->getObjectName(), snapName.c_str(),
                         getFilerVolumeName().c_str(), status);
                break;
            }
            // The class name test also guards the cast below, which is valid only for a Viziz.
            if (!setReservation || std::string(file->getClassName()) != "Viziz") continue;
            auto* lun = static_cast<Viziz*>(file);
            SoftPointer* filerSp = lun->getFilerSoftPtr();
            const std::string filerName = filerSp != nullptr ? filerSp->getName() : "";
            // The reservation is set on the LUN's own storage system, which is acquired for this
            // one call, and only after the LUN's restore has completed.
            Filer* filer =
                filerSp != nullptr ? Filer::acquire(operation, status, *filerSp) : nullptr;
            if (filer == nullptr) {
                // A missing system must not leave status at 0, or the loop would end here as if
                // all files were done.
                if (status == 0) status = CRBL_ERROR_INTERNAL_ERROR;
                SR_TRACE(CRBL_FATALERROR_LEVEL,
                         "Snapshot::restore: Filer::acquire %s failed => %d\n", filerName.c_str(),
                         status);
                break;
            }
            FilerQuillon* quillon = filer->getQuillon();
            status = quillon != nullptr
                         ? quillon->lun_set_space_reservation_info(lun->getPathName(), reserve)
                         : CRBL_ERROR_INTERNAL_ERROR;
            // Released before status is examined, so success and failure need no separate release.
            Filer::release(filer);
            if (status != 0) {
                const char* word = reserve ? "enabled" : "disabled";
                if (operation != nullptr)
                    operation->reportError(getObjectName(), kClass, status, CRBL_COMMANDERROR_LEVEL,
                                           2136,
                                           "Unable to set space reservation flag to %s on %s:%s \n",
                                           word, filerName.c_str(), lun->getPathName().c_str());
                SR_VIZIZ_TRACE(CRBL_ADMINERROR_LEVEL,
                               "Snapshot::restore: cannot set space reservation flag to %s on "
                               "%s:%s\n",
                               word, filerName.c_str(), lun->getPathName().c_str());
                // The next file's completion decides; the failure stays when this was the last.
            }
        }
    }
    return status;
}

// Deletes one table of contents and returns nothing, so a failed deletion cannot change the status
// of a restore whose data is already back. isRoot separates the table at the top of the volume,
// for which messages name the volume, from that of a qtree, for which they give the path.
void Snapshot::deleteRevertedStoc(Operation* operation, FilerVolume* volume,
                                  const std::string& path, bool isRoot) {
    // The deletion's own error reports are not the restore's: only the warning stays.
    ErrorReportList saved;
    // Earlier reports are set aside before the deletion, so that those it adds can be told from
    // them.
    if (operation != nullptr) operation->saveErrorReportList(saved);
    const int ret = volume->deleteFile(path);
    if (ret == 0) {
        SR_TRACE(CRBL_INFO_LEVEL, "Snapshot::restore: .stoc.xml deleted from %s",
                 isRoot ? volume->getObjectName() : path.c_str());
    } else if (isRoot) {
        SR_TRACE(CRBL_WARNING_LEVEL, "Snapshot::restore: could not delete .stoc.xml from %s ",
                 volume->getObjectName());
        if (operation != nullptr)
            operation->reportError(getObjectName(), kClass, ret, CRBL_WARNING_LEVEL, 2627,
                                   "Could not delete .stoc.xml from %s. please delete it from the "
                                   "storage system manually \n",
                                   volume->getObjectName());
    } else {
        SR_TRACE(CRBL_WARNING_LEVEL, "Snapshot::restore: could not delete %s, ret = %d",
                 path.c_str(), ret);
        if (ret != CRBL_ERROR_FILE_NOT_EXIST && operation != nullptr)
            operation->reportError(getObjectName(), kClass, ret, CRBL_WARNING_LEVEL, 2888,
                                   "Could not delete %s. please delete it from the storage system "
                                   "manually \n",
                                   path.c_str());
    }
    if (operation != nullptr) {
        operation->clearErrorReports();
        operation->restoreErrorReportList(saved);
    }
    // Runs without an operation too; the list is then still empty.
    ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
}

// The order matters: the revert comes first, since the lock and the tables to be removed only come
// back with it, and the space guarantee is set last, on the reverted volume. Once the revert has
// succeeded, the only error this method returns is the one for the space option; trouble with the
// cleanup is not passed on.
int Snapshot::restoreVolumeBased(Operation* operation, const std::string& snapName,
                                 FilerVolume* volume) {
    int status = 0;
    SR_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restore: starting volume restore %s ret %d \n",
             getObjectName(), status);
    status = volume->restoreSnapshot(snapName);
    // A failed revert returns before any cleanup, so lock and table files are not deleted from a
    // volume that was not reverted.
    if (status != 0) return status;

    // The reverted volume holds what the snapshot held at its creation: the put-file lock and
    // the tables of contents written just before it was taken. Neither belongs on a live
    // volume.
    const std::string volPath = volume->getShortName();
    ErrorReportList saved;
    if (operation != nullptr) operation->saveErrorReportList(saved);
    // A snapshot without a qtree passes null here and not an empty name.
    int lockStatus =
        volume->releasePutFileLock(m_qtreeName.empty() ? nullptr : m_qtreeName.c_str());
    if (lockStatus == CRBL_ERROR_FILE_NOT_EXIST) {
        // A snapshot taken without the lock (or by another program) brings none back: there
        // is nothing to clean up and nothing to tell the user to delete.
        if (operation != nullptr) {
            operation->clearErrorReports();
            operation->restoreErrorReportList(saved);
        }
        // A missing lock counts as released, so the root table is still deleted below.
        lockStatus = 0;
    }
    ErrorReport::cleanErrorReportList(saved, "Saved ErrorReport");
    if (lockStatus == 0) {
        deleteRevertedStoc(operation, volume, volPath + "/" + kStocFile, true);
    } else {
        // The volume reported the lock file it could not delete; the data is restored, so the
        // restore itself does not fail for it, and the root table stays beside the lock.
        SR_TRACE(CRBL_WARNING_LEVEL,
                 "Snapshot::restore: lock file not released on %s => %d, .stoc.xml kept\n",
                 volume->getObjectName(), lockStatus);
    }

    // Remembers the qtrees already handled. Two LUNs in qt1 lead to the same table, which is
    // deleted once.
    std::set<std::string> done;
    // Runs whatever became of the lock. It needs only the names in the soft pointers, so no file
    // is acquired; a name that cannot be parsed is passed over, and its qtree table stays.
    for (SoftPointer* sp : m_ffileSoftPtrList) {
        const std::string cls = sp->getClassName();
        const std::string name = sp->getName();
        std::string qtree;
        if (cls == "FilerDirectory") {
            if (ParseNames::getQtreeOrLunName(name, qtree) != 0) continue;
        } else if (cls == "Viziz") {
            std::string filer, vol, dir, leaf;
            if (ParseNames::splitFilerPath(name, filer, vol, dir, leaf) != 0) continue;
            // A LUN directly in the volume has no directory part, and the table at the root has
            // been dealt with above.
            if (dir.empty() || dir == "/" || leaf.empty() || leaf == "/") continue;
            // Drops the leading slash: a directory of /qt1 gives qt1, and the table's path becomes
            // volPath followed by /qt1/.stoc.xml.
            qtree = dir.substr(1);
        } else {
            // Other classes, a whole volume among them, name no qtree of their own.
            continue;
        }
        // insert reports false in second for a name that is already in the set, so testing and
        // remembering are one step. The empty name is tested first and never enters the set.
        if (qtree.empty() || qtree == "/" || !done.insert(qtree).second) continue;
        deleteRevertedStoc(operation, volume, volPath + "/" + qtree + "/" + kStocFile, false);
    }

    std::string guarantee;
    // Without an operation the wanted guarantee is unknown, which counts as an error although the
    // data has been reverted.
    status = operation != nullptr ? operation->getSpaceReservationsVolumeEnabled(guarantee)
                                  : CRBL_ERROR_INTERNAL_ERROR;
    // Only "volume" and "none" are sent to the storage system. With any other value the option is
    // left alone and status stays 0, so the restore succeeds.
    if (status == 0 && (guarantee == "volume" || guarantee == "none"))
        status = volume->volSetOption("guarantee", guarantee);
    // Reading the setting and applying it fail with the same code. restore recognizes it and
    // returns it as it is, so the command can tell a reverted volume with a wrong guarantee from a
    // restore that failed.
    if (status != 0) status = CRBL_ERROR_SET_SPACE_OPTION_VOL;
    return status;
}
