// Removal without -full: one walk down each host entity's stack (file system, host volume, disk
// group, LUNs), run first as a check that refuses to take along anything the command does not
// name, then, when that passed, again to remove what it checked, in the same order.
#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/filespec/FileSpecOperationRemovalUtil.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"

// Takes named entities down as a chain of steps: checkAndRemoveFileSpecs acquires the object,
// enters the chain at the level its class name gives, and the step functions return the level to
// go on with, or End. A CheckedRemovalEntity carries the held objects and the LUNs and filer
// directories found from step to step, while a CheckedRemovalWalk remembers across entities what
// was handled. Both phases run the same steps, with checkOnly deciding whether anything is
// changed. LUNs come last in the chain, or in one batch after the loop when deferLuns is set;
// filer directories wait until after the loop.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

void FileSpecOperation::printProgress(bool verboseOnly, const std::string& text) {
    // Text marked verboseOnly is dropped when there is no command info or its verbose is not 1;
    // other text is printed regardless.
    if (verboseOnly && !(getCmdInfo() != nullptr && getCmdInfo()->verbose == 1)) return;
    printOutput(text);
}

int FileSpecOperation::checkRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                            bool hostOnly) {
    return checkAndRemoveFileSpecs(fileSpecs, true, nodelete, hostOnly);
}

// The refusals over mounted file systems and left-out host volumes are tested again here, but the
// permission and LUN mapping tests run in the check phase alone. A caller therefore needs a
// successful checkRemoveFileSpecs with the same list and flags first.
int FileSpecOperation::removeFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                       bool hostOnly) {
    return checkAndRemoveFileSpecs(fileSpecs, false, nodelete, hostOnly);
}

// What the checked walk keeps from one host entity to the next.
struct FileSpecOperation::CheckedRemovalWalk {
    // The named list is kept by reference and remaining copies just its pointers, so the caller's
    // list and its soft pointers have to outlive the walk.
    CheckedRemovalWalk(FileSpecOperation& op, const std::list<SoftPointer*>& named, bool check,
                       bool disconnect, bool onlyHost)
        : operation(op),
          fileSpecs(named),
          words(removal::wordsFor(disconnect)),
          checkOnly(check),
          nodelete(disconnect),
          hostOnly(onlyHost),
          remaining(named.begin(), named.end()) {}
    FileSpecOperation& operation;
    const std::list<SoftPointer*>& fileSpecs;
    const removal::Words words;
    const bool checkOnly;
    const bool nodelete;
    const bool hostOnly;
    bool deferLuns = false;
    bool sharedOption = false;
    // The named host entities not reached yet.
    std::list<SoftPointer*> remaining;
    // File systems, host volumes and disk groups share this list. An object gets in once it passed
    // its check or was taken down, so one that failed is tried again if another entity leads to
    // it.
    SoftPointerList done;
    SoftPointerList allDeleteFdirSps;
    SoftPointerList deferred;
    // Stops the loop before the next entity. With endStatus still 0, as after a refused permission
    // check, the failure comes back through lastFailure; a nonzero endStatus is returned ahead of
    // the deferred LUNs and filer directories.
    bool endWalk = false;
    int endStatus = 0;
    // progress: silent in the check phase unless verbose; output: always.
    void progress(const std::string& text) { operation.printProgress(checkOnly, text); }
    // Reaching an object twice is normal, for instance when two named file systems sit on host
    // volumes of one disk group, so this reports a skip and sets no failure.
    void skipOrAlready() {
        if (checkOnly)
            progress("skip, already tested ok\n");
        else
            operation.printOutput("already " + words.past + "\n");
    }
};

// What the walk holds while it takes down one named host entity; the objects go back file
// system first, then host volume, then disk group.
struct FileSpecOperation::CheckedRemovalEntity {
    explicit CheckedRemovalEntity(const SoftPointer* named) : sp(named) {}
    const SoftPointer* sp;
    int status = 0;
    bool cameFromFs = false;
    // Filled by the file system or disk group step before the take-down, for checkedRemoveLuns to
    // use afterwards.
    SoftPointerList luns;
    SoftPointerList fdirs;
    // Members are destroyed in reverse order of declaration, which is what gives the release order
    // fs, hv, dg. Moving these three lines changes it.
    Held<DiskGroup> dg;
    Held<HostVolume> hv;
    Held<FileSystem> fs;
};

// A failing entity does not by itself stop the ones after it. Once the loop has run, the result is
// the first nonzero one of these: endStatus, the status of the last entity that failed, that of
// the deferred LUN batch, and that of the filer directory removal.
int FileSpecOperation::checkAndRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs,
                                               bool checkOnly, bool nodelete, bool hostOnly) {
    CheckedRemovalWalk walk(*this, fileSpecs, checkOnly, nodelete, hostOnly);
    const removal::Words& words = walk.words;

    // Asked before the loop, so a failure here returns with no entity touched.
    if (const int status = lunsRemovedInOneBatch(walk.deferLuns); status != 0) return status;
    if (checkOnly) printProgress(true, " pre-" + words.verb + " check:\n");

    int lastFailure = 0;
    // The null test has to come first, because building a std::string from a null pointer is
    // undefined.
    walk.sharedOption = getCmdInfo() != nullptr && getCmdInfo()->devicetype != nullptr &&
                        std::string(getCmdInfo()->devicetype) == "shared";

    for (const SoftPointer* sp : fileSpecs) {
        if (walk.endWalk) break;
        // Taken off before the entity is handled, so that the disk group step sees just the
        // entities still to come. With fs1 and fs2 named, remaining holds fs2 while fs1 is taken
        // down, and is empty during fs2.
        SoftPointer::remove(walk.remaining, sp->getClassName(), sp->getName());
        CheckedRemovalEntity entity(sp);
        int& status = entity.status;
        FileSpec* fileSpec = FileSpec::acquire(this, status, *sp);
        if (fileSpec == nullptr) {
            lastFailure = status;
            continue;
        }
        const std::string cls = sp->getClassName();
        const std::string header =
            " " + fileSpec->getTypeWord() + " " + fileSpec->m_shortName + "\n";
        if (checkOnly)
            walk.progress(header);
        else
            printOutput(" " + words.verb + header);

        CheckedRemovalStep step = CheckedRemovalStep::End;
        // The class name decides which static_cast is valid, and the Held member then gives the
        // object back when entity goes out of scope.
        if (cls == "FileSystem") {
            entity.fs.reset(static_cast<FileSystem*>(fileSpec));
            step = CheckedRemovalStep::FileSystem;
        } else if (cls == "HostVolume") {
            entity.hv.reset(static_cast<HostVolume*>(fileSpec));
            step = CheckedRemovalStep::HostVolume;
        } else if (cls == "DiskGroup") {
            entity.dg.reset(static_cast<DiskGroup*>(fileSpec));
            step = CheckedRemovalStep::DiskGroup;
        } else {
            FileSpec::release(fileSpec);  // a host file: nothing to take away here
            continue;
        }

        // The order of these tests lets one entity fall through several levels in a single pass. A
        // file system on a host volume runs all four; one straight on a device goes from the first
        // to the last; a named disk group starts at the third. End matches none of them.
        if (step == CheckedRemovalStep::FileSystem) step = checkedRemoveFileSystem(walk, entity);
        if (step == CheckedRemovalStep::HostVolume) step = checkedRemoveHostVolume(walk, entity);
        if (step == CheckedRemovalStep::DiskGroup) step = checkedRemoveDiskGroup(walk, entity);
        if (step == CheckedRemovalStep::Luns) checkedRemoveLuns(walk, entity);

        if (status != 0) lastFailure = status;
    }

    walk.done.clear();
    // A failed disconnect on the other cluster nodes ends the removal at once.
    if (walk.endStatus != 0) return walk.endStatus;
    int deferredStatus = 0;
    if (walk.deferLuns && !walk.deferred.empty() && !checkOnly && !hostOnly)
        deferredStatus = removeLuns(walk.deferred, nodelete, false, false, false);
    walk.deferred.clear();
    // Any failure so far keeps the filer directories in place, and an entity's status wins over
    // that of the batch.
    if (lastFailure != 0 || deferredStatus != 0)
        return lastFailure != 0 ? lastFailure : deferredStatus;
    // NFS host entities reach this walk only through snapshot disconnect, which deletes.
    CRBL_ASSERT(!nodelete || walk.allDeleteFdirSps.empty());
    // The check phase and hostOnly leave this list empty, so both end here.
    if (walk.allDeleteFdirSps.empty()) return 0;
    SoftPointerList twinvols;
    int status = removeFilerDirs(walk.allDeleteFdirSps, twinvols);
    if (status == 0) status = destroyKVTwinvols(twinvols);
    twinvols.clear();
    return status;
}

// Looks up what lies beneath before disconnecting, while the file system can still be asked. NFS
// yields filer directories, a file system straight on a device yields its LUNs, and one on a host
// volume yields that volume, acquired here for the next step.
FileSpecOperation::CheckedRemovalStep FileSpecOperation::checkedRemoveFileSystem(
    CheckedRemovalWalk& walk, CheckedRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    const SoftPointer* sp = entity.sp;
    int& status = entity.status;
    FileSystem* fs = entity.fs.get();
    const std::string name = sp->getName();
    walk.progress("\t - fs " + name + " ... ");
    bool onHostVolume = false;
    bool hvFollows = false;
    if (SoftPointer::find(walk.done, sp)) {
        walk.skipOrAlready();
        return CheckedRemovalStep::End;
    }
    if ((status = fs->isVolMgr(onHostVolume)) != 0) {
        walk.progress("failed\n");
        return CheckedRemovalStep::End;
    }
    if (fs->getProtocol() == kFsProtocolNfs) {
        std::list<SoftPointer*> borrowed;
        status = fs->getFilerDirSoftPtrs(borrowed);
        if (status != 0)
            walk.progress("failed\n");
        else
            removal::appendCopies(entity.fdirs, borrowed);
    } else if (!onHostVolume) {
        if (!walk.hostOnly) {
            if ((status = getLunsUnder(fs, entity.luns)) != 0) {
                walk.progress("failed\n");
            } else if (!walk.checkOnly && walk.deferLuns) {
                removal::appendCopies(walk.deferred, entity.luns);
                entity.luns.clear();
            }
        }
    } else {
        std::list<SoftPointer*> borrowed;
        status = fs->getHostVolumeSoftPtrs(borrowed);
        // An empty list counts as an error, since front() on it would be undefined. Just the first
        // host volume is followed.
        if (status == 0 && borrowed.empty()) status = CRBL_ERROR_NOT_FOUND;
        if (status == 0) {
            entity.hv.reset(HostVolume::acquire(this, status, *borrowed.front()));
            hvFollows = entity.hv.get() != nullptr;
        }
    }
    // A failed lookup above leaves status nonzero and so prevents the disconnect: nothing is
    // unmounted unless what lies beneath it is known.
    if (status == 0) {
        if (walk.checkOnly) {
            walk.progress("ok\n");
        } else if ((status = fs->disconnect()) != 0) {
            printOutput("failed\n");
        } else {
            printOutput(words.past + "\n");
        }
    }
    if (status != 0) return CheckedRemovalStep::End;
    removal::addCopy(walk.done, SoftPointer(fs));
    // Tells the host volume step that the file system on the volume is being removed too. The
    // check phase disconnects nothing, so the volume still reports its file system there and would
    // otherwise be refused as busy.
    entity.cameFromFs = true;
    return hvFollows ? CheckedRemovalStep::HostVolume : CheckedRemovalStep::Luns;
}

FileSpecOperation::CheckedRemovalStep FileSpecOperation::checkedRemoveHostVolume(
    CheckedRemovalWalk& walk, CheckedRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    HostVolume* hv = entity.hv.get();
    const std::string fullName = hv->getShortFullName();
    walk.progress("\t - hostvol " + fullName + " ... ");
    // Built while the volume is held, because done needs it after takeDownHostVolume has worked on
    // entity.hv.
    SoftPointer hvSelf(hv);
    SoftPointer* dgOwn = nullptr;
    SoftPointer* fsOwn = nullptr;
    if (SoftPointer::find(walk.done, &hvSelf)) {
        walk.skipOrAlready();
        return CheckedRemovalStep::End;
    }
    if ((status = hv->getDiskGroupSoftPtr(dgOwn)) != 0 || dgOwn == nullptr) {
        // A volume that reports no disk group without an error is still a failure, as the next
        // step could not run without one.
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        return CheckedRemovalStep::End;
    }
    HeldSoftPointer dgHeld(dgOwn);
    entity.dg.reset(DiskGroup::acquire(this, status, *dgOwn));
    // lookup failures leave the line open
    if (!entity.dg) return CheckedRemovalStep::End;
    if ((status = hv->getFileSystem(fsOwn)) != 0) {
        walk.progress("failed\n");
        return CheckedRemovalStep::End;
    }
    // A volume named directly is refused while it carries a file system. Naming that file system
    // as well helps if it comes earlier in the list: the volume is then already in done and was
    // skipped above.
    if (fsOwn != nullptr && !entity.cameFromFs) {
        const std::string fsName = fsOwn->getName();
        status = CRBL_ERROR_BUSY;
        walk.progress("cannot be removed (has fs " + fsName + ")\n");
        reportError("FileSpecOperation", "???", CRBL_ERROR_BUSY, CRBL_COMMANDERROR_LEVEL, 1474,
                    "Kelvane cannot %s %s, because file system %s is mounted on it.\nUse "
                    "-full flag to %s %s. File system %s will be deleted as well.\n",
                    words.verb.c_str(), fullName.c_str(), fsName.c_str(), words.verb.c_str(),
                    fullName.c_str(), fsName.c_str());
        return CheckedRemovalStep::End;
    }
    if (walk.checkOnly) {
        walk.progress("ok\n");
    } else {
        status = takeDownHostVolume(entity.hv, entity.dg.get(), hvSelf, walk.nodelete);
        printOutput(status != 0 ? std::string("failed\n") : words.past + "\n");
    }
    if (status != 0) return CheckedRemovalStep::End;
    removal::addCopy(walk.done, hvSelf);
    return CheckedRemovalStep::DiskGroup;
}

// The sharing tests come first, ahead of the progress line and the done test. The host volumes are
// counted next, and the LUNs are looked up last, just before the take-down.
FileSpecOperation::CheckedRemovalStep FileSpecOperation::checkedRemoveDiskGroup(
    CheckedRemovalWalk& walk, CheckedRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    DiskGroup* dg = entity.dg.get();
    bool shared = false;
    SoftPointer dgSelf(dg);
    status = dg->isShared(shared);
    if (status != 0) {
        reportError("???", "SnapOperation", status, CRBL_COMMANDERROR_LEVEL, 1165,
                    "Unable to check if disk group %s is shared\n", dg->getObjectName());
        return CheckedRemovalStep::End;
    }
    // This test and the next mirror each other: the shared option refuses a dedicated group, and a
    // shared group is refused unless getDeviceType() is 1.
    if (walk.sharedOption && !shared) {
        status = 1;
        reportError("FileSpecOperation", "???", 1, CRBL_COMMANDERROR_LEVEL, 1985,
                    "Attempting to delete a dedicated disk group '%s' with shared option. "
                    "Please issue the command with -devicetype dedicated option",
                    dg->getObjectName());
        return CheckedRemovalStep::End;
    }
    if (getDeviceType() != 1 && shared) {
        status = 1;
        if (getCmdType() == HOST_DISCONNECT)
            reportError("FileSpecOperation", "???", 1, CRBL_COMMANDERROR_LEVEL, 2053,
                        "Host disconnect may not be used with shared file system/host "
                        "volume/disk group.");
        else
            reportError("FileSpecOperation", "???", 1, CRBL_COMMANDERROR_LEVEL, 1986,
                        "Attempting to delete a shared dg '%s' without shared option. "
                        "Please issue the command with -devicetype shared option",
                        dg->getObjectName());
        return CheckedRemovalStep::End;
    }
    const std::string name = dg->getDgName();
    walk.progress("\t - dg " + name + " ... ");
    int active = 0;
    int leftOut = 0;
    if (SoftPointer::find(walk.done, &dgSelf)) {
        walk.skipOrAlready();
        return CheckedRemovalStep::End;
    }
    // The check phase counts coverage against the full list, since nothing is gone yet. The
    // removal phase uses remaining: with hv1 and hv2 both named, after hv1 is gone active is 1,
    // hv2 covers it and leftOut is 0. Had hv1 failed to come down, it would still be active but no
    // longer in remaining, so leftOut would be 1 and the group would be kept.
    if ((status = checkDgRemoval(walk.checkOnly ? walk.fileSpecs : walk.remaining, dgSelf, active,
                                 leftOut)) != 0) {
        walk.progress("failed\n");
        reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1475,
                    "Kelvane cannot %s %s, because the pre-%s check has failed\n",
                    words.verb.c_str(), name.c_str(), words.verb.c_str());
        return CheckedRemovalStep::End;
    }
    if (leftOut > 0) {
        status = CRBL_ERROR_BUSY;
        walk.progress("cannot be removed (has " + std::to_string(leftOut) +
                      " remaining host volumes)\n");
        reportError("FileSpecOperation", "???", CRBL_ERROR_BUSY, CRBL_COMMANDERROR_LEVEL, 1494,
                    "Kelvane cannot %s %s, because %d host volumes still remain on "
                    "it.\nUse -full flag to %s all file systems and host volumes "
                    "associated with %s\n",
                    words.verb.c_str(), name.c_str(), leftOut, words.verb.c_str(), name.c_str());
        return CheckedRemovalStep::End;
    }
    // Volumes that later entities will take down are still active, so the group waits for the last
    // of them. Status stays 0, as this is no failure, and End keeps the LUNs untouched.
    if (!walk.checkOnly && active > 0) {
        printOutput("skip (has " + std::to_string(active) + " host volumes)\n");
        return CheckedRemovalStep::End;
    }
    // Needed with hostOnly too, where the LUNs are listed for the user instead of removed.
    if ((status = getLunsUnder(dg, entity.luns)) != 0) {
        walk.progress("failed\n");
        return CheckedRemovalStep::End;
    }
    if (!walk.checkOnly && walk.deferLuns && !walk.hostOnly) {
        removal::appendCopies(walk.deferred, entity.luns);
        // An emptied list gives checkedRemoveLuns nothing to remove for this entity, so the batch
        // does not repeat its work.
        entity.luns.clear();
    }
    if (walk.checkOnly) {
        walk.progress("ok\n");
    } else {
        status = takeDownDiskGroup(entity.dg, dgSelf, walk.nodelete);
        printOutput(status != 0 ? std::string("failed\n") : words.past + "\n");
    }
    if (status != 0) return CheckedRemovalStep::End;
    removal::addCopy(walk.done, dgSelf);
    return CheckedRemovalStep::Luns;
}

// With hostOnly the LUNs stay and the removal phase just prints them. Otherwise the check phase
// tests permissions and mappings, and the removal phase queues the filer directories and removes
// the LUNs.
void FileSpecOperation::checkedRemoveLuns(CheckedRemovalWalk& walk, CheckedRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    const std::list<SoftPointer*>& luns = entity.luns;
    if (walk.hostOnly) {
        if (!walk.checkOnly) printUnderlyingLuns(luns);
    } else if (walk.checkOnly) {
        std::list<SoftPointer*> files(luns.begin(), luns.end());
        files.insert(files.end(), entity.fdirs.begin(), entity.fdirs.end());
        // LUNs and filer directories are tested in one call. A refusal ends the whole walk,
        // whereas a failed mapping check below fails this entity and lets the next one be checked.
        status = verifyRbacPermsForFfileList(words.accessLevel, files, words.verb);
        if (status != 0)
            walk.endWalk = true;
        else
            status = checkLunsMappingForRemoval(luns, walk.nodelete);
    } else {
        // Copied, because entity ends with this turn of the loop while the directories are removed
        // after it.
        removal::appendCopies(walk.allDeleteFdirSps, entity.fdirs);
        // The other cluster nodes have to let go of the LUNs before they are removed. On failure
        // the LUNs stay, and endStatus makes the walk return without touching what was queued.
        if (getDeviceType() == 1 && !luns.empty()) {
            status = connectDisconnectLunsToSlaveNodes(luns, false);
            if (status != 0) {
                walk.endWalk = true;
                walk.endStatus = status;
            }
        }
        if (status == 0 && !luns.empty())
            status = removeLuns(luns, walk.nodelete, false, false, false);
    }
}
