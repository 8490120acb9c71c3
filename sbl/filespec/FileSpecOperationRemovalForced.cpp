// Removal with -full: the pre-check, which refuses only what cannot be taken down safely, and
// the removal of each host entity with everything on and under it, top down (file system, host
// volumes, disk group, then the LUNs).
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

// Takes the named host entities down in two walks over the same list. The check walk collects
// problems, and the removal walk turns an entity into a list of host volumes that passes through
// the file system, host volume, disk group and LUN steps; a file system directly on LUNs goes
// straight to the LUN step. ForceRemovalWalk remembers what is gone, so something reached by two
// routes is taken down once. ForceRemovalEntity carries the status, LUNs and held disk group from
// step to step, and a non-zero status there keeps the later steps of that entity from running.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Looks at the option as typed, while getDeviceType() gives the type the command works with. A
// missing command info or a missing option counts as not shared, and the comparison is exact, so
// "Shared" would not match.
bool deviceTypeOptionIsShared(const command_info* cmdInfo) {
    return cmdInfo != nullptr && cmdInfo->devicetype != nullptr &&
           std::string(cmdInfo->devicetype) == "shared";
}

}  // namespace

// Goes on to the next entity after a failure, so one run can report several problems; only an
// access-right refusal ends the walk early. The last non-zero status is returned: entities ending
// with 5, 0 and 7 give 7. A caller must not start the removal unless the result is 0.
int FileSpecOperation::checkForceRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs,
                                                 bool nodelete, bool hostOnly) {
    // The words also carry the access level to ask for, so this check and the later removal ask
    // for the same right as long as both are given the same nodelete.
    const removal::Words words = removal::wordsFor(nodelete);
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::checkForceRemoveFileSpecs - %s %d filespecs\n",
             words.verb.c_str(), static_cast<int>(fileSpecs.size()));
    printProgress(true, " pre-" + words.verb + " check:\n");
    int lastFailure = 0;
    std::list<std::string> refusedDgs;
    bool endWalk = false;
    // Cleared first, so that a result from an earlier run cannot stand in for this one if the walk
    // fails part way.
    m_removalRightsChecked = false;

    for (const SoftPointer* sp : fileSpecs) {
        int status = 0;
        // This is a raw pointer, released at the bottom of the loop body. The steps below
        // therefore leave with break and not with return or continue, which would pass the release
        // by.
        FileSpec* fileSpec = FileSpec::acquire(this, status, *sp);
        if (fileSpec == nullptr) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::checkForceRemoveFileSpecs : failed to acquire %s %s => "
                     "ret=%d\n",
                     sp->getClassName().c_str(), sp->getName().c_str(), status);
        } else {
            // One pass that ends early with break; the status then decides.
            do {
                const std::string given = fileSpec->m_shortName;
                printProgress(true, " " + fileSpec->getTypeWord() + " " + given + "\n");
                bool volMgr = false;
                status = FileSpec::isVolMgr(fileSpec, volMgr);
                if (status != 0) {
                    FS_TRACE(CRBL_ADMINERROR_LEVEL,
                             "FileSpecOperation::checkForceRemoveFileSpecs : failed isVolMgr()%s "
                             "%s => ret=%d\n",
                             sp->getClassName().c_str(), sp->getName().c_str(), status);
                    break;
                }
                // An entity without a volume manager has no disk group, so the disk group and
                // device type checks in the other branch do not apply to it.
                if (!volMgr) {
                    printProgress(true, "\t - fs " + sp->getName() + " ... ");
                } else {
                    const std::string cls = sp->getClassName();
                    if (cls == "DiskGroup")
                        printProgress(
                            true,
                            "\t - dg " + static_cast<DiskGroup*>(fileSpec)->getDgName() + " ... ");
                    else if (cls == "HostVolume")
                        printProgress(true,
                                      "\t - hostvol " +
                                          static_cast<HostVolume*>(fileSpec)->getShortFullName() +
                                          " ... ");
                    else
                        printProgress(true, "\t - fs " + sp->getName() + " ... ");

                    // The holder is set up directly after the call, so the pointer is let go on
                    // each break that follows. Success with a null pointer is turned into a
                    // not-found error, because the pointer is dereferenced just below.
                    SoftPointer* dgSp = nullptr;
                    status = fileSpec->getDiskGroupSoftPtr(dgSp);
                    HeldSoftPointer dgSpHeld(dgSp);
                    if (status == 0 && dgSp == nullptr) status = CRBL_ERROR_NOT_FOUND;
                    if (status != 0) {
                        printProgress(true, "failed\n");
                        reportError("FileSpecOperation", "???", status, CRBL_FATALERROR_LEVEL, 1489,
                                    "Kelvane cannot %s %s -- INTERNAL ERROR\n", words.verb.c_str(),
                                    given.c_str());
                        break;
                    }
                    SoftPointer dg(*dgSp);
                    int active = 0;
                    int leftOut = 0;
                    // A disk group that is named in the command itself is to go with everything on
                    // it, so its host volumes are not counted. leftOut then stays 0 and the busy
                    // refusal further down cannot apply.
                    if (!SoftPointer::find(fileSpecs, &dg)) {
                        status = checkDgRemoval(fileSpecs, dg, active, leftOut);
                        if (status != 0) {
                            printProgress(true, "failed\n");
                            reportError("FileSpecOperation", "???", status, CRBL_FATALERROR_LEVEL,
                                        1477, "Kelvane cannot remove %s -- INTERNAL ERROR\n",
                                        given.c_str());
                            break;
                        }
                    }
                    Held<DiskGroup> diskGroup(DiskGroup::acquire(this, status, dg));
                    if (!diskGroup) break;
                    bool shared = false;
                    status = diskGroup->isShared(shared);
                    if (status != 0) break;
                    // The device type is checked in both directions: a dedicated disk group is
                    // refused when the option says shared, and a shared one is refused when the
                    // command does not work on shared devices. Both end with status 1 and leave
                    // the LUN checks of this entity undone.
                    if (deviceTypeOptionIsShared(getCmdInfo()) && !shared) {
                        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                                 "FileSpecOperation::checkForceRemoveFileSpecs: dedicated dg %s "
                                 "with -devicetype shared\n",
                                 dg.getName().c_str());
                        reportError("???", "SnapOperation", 1, CRBL_COMMANDERROR_LEVEL, 1987,
                                    "Attempting to delete a dedicated filespec '%s' using shared "
                                    "option. Please issue the command with -devicetype dedicated "
                                    "option",
                                    dg.getName().c_str());
                        status = 1;
                        break;
                    }
                    if (getDeviceType() != 1 && shared) {
                        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                                 "FileSpecOperation::checkForceRemoveFileSpecs: shared dg %s "
                                 "without -devicetype shared\n",
                                 dg.getName().c_str());
                        if (getCmdType() == HOST_DISCONNECT)
                            reportError("???", "SnapOperation", 1, CRBL_COMMANDERROR_LEVEL, 9709,
                                        "Host disconnect may not be used with shared file "
                                        "system/host volume/disk group.");
                        else
                            reportError("???", "SnapOperation", 1, CRBL_COMMANDERROR_LEVEL, 1988,
                                        "Attempting to delete a shared dg '%s' without the shared "
                                        "option. Please issue the command with -devicetype shared "
                                        "option.",
                                        dg.getName().c_str());
                        status = 1;
                        break;
                    }
                    // The name is copied out because the disk group is released on the next line,
                    // while the refusal text below still needs it.
                    const std::string dgName = diskGroup->getDgName();
                    diskGroup.reset();
                    // With leftOut at 2, for example, the progress line says that 2 more host
                    // volumes are on the disk group, the status becomes busy, and the name is kept
                    // for the summary after the walk. The user can then rerun with those disk
                    // groups named.
                    if (leftOut > 0) {
                        status = CRBL_ERROR_BUSY;
                        printProgress(true, "cannot be removed (" + std::to_string(leftOut) +
                                                " more host volumes on " + dgName + ")\n");
                        refusedDgs.push_back(dgName);
                        break;
                    }
                }
                printProgress(true, "ok\n");
                // A host-only removal leaves the LUNs alone, so neither the access right nor the
                // mapping is checked for it.
                if (hostOnly) break;
                SoftPointerList luns;
                const char* failedCall = "";
                status = getLunsUnder(fileSpec, luns, &failedCall);
                if (status != 0) {
                    FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                             "FileSpecOperation::checkForceRemoveFileSpecs: %s failed to get "
                             "LUNs, %s => %d\n",
                             sp->getName().c_str(), failedCall, status);
                    printProgress(true, "failed\n");
                    break;
                }
                // The access right is checked here, before anything of any named entity is taken
                // down: a refusal met only in the removal would leave the host side gone and
                // the LUNs in place. A refusal ends the walk, as in the checked removal.
                status = verifyRbacPermsForFfileList(words.accessLevel, luns, words.verb);
                if (status != 0)
                    endWalk = true;
                else
                    status = checkLunsMappingForRemoval(luns, nodelete);
                luns.clear();
            } while (false);
        }
        // Every way out of the pass above ends up here, so setting status before a break is enough
        // to have the failure counted.
        if (status != 0) {
            FS_TRACE(CRBL_VERBOSE_LEVEL,
                     "FileSpecOperation::checkForceRemoveFileSpecs: failed for object %s %s\n",
                     sp->getClassName().c_str(), sp->getName().c_str());
            lastFailure = status;
        }
        if (fileSpec != nullptr) FileSpec::release(fileSpec);
        if (endWalk) break;
    }

    if (!refusedDgs.empty()) {
        std::string text = "Following additional disk groups still have one or more host volumes\n";
        for (const std::string& name : refusedDgs) text += name + "\n";
        text += "\nRerun the command with these additional diskgroups with -dg -full option.\n";
        reportError("FileSpecOperation", "???", lastFailure, CRBL_COMMANDERROR_LEVEL, 1478, "%s",
                    text.c_str());
    }
    // One failure anywhere withholds the mark, even if the rights of the other entities were
    // confirmed. Host-only runs do not set it either, since they skipped the question.
    m_removalRightsChecked = lastFailure == 0 && !hostOnly;
    return lastFailure;
}

// What the forced removal walk keeps from one host entity to the next.
struct FileSpecOperation::ForceRemovalWalk {
    // Set once before the walk and then read by all steps, so messages and the access level agree
    // throughout.
    removal::Words words;
    bool nodelete = false;
    bool hostOnly = false;
    // LUNs removed in one batch after the walk rather than host entity by host entity.
    bool batch = false;
    // The named host entities not reached yet.
    std::list<SoftPointer*> remaining;
    // Both lists are filled with copies, because the entity a soft pointer came from is released
    // long before the walk ends. The removed list is searched before each take-down, and the batch
    // list is used after the last entity.
    SoftPointerList removed;
    SoftPointerList batchLuns;
    bool stopWalk = false;
};

// What the walk holds while it takes down one named host entity.
struct FileSpecOperation::ForceRemovalEntity {
    // The named soft pointer is borrowed from the caller's list, which has to outlive the walk.
    explicit ForceRemovalEntity(const SoftPointer* named) : sp(named) {}
    const SoftPointer* sp;
    int status = 0;
    SoftPointerList hostVolumes;
    SoftPointerList luns;
    // While a disk group is held: released before the soft pointer it was acquired by.
    HeldSoftPointer heldDgSp;
    // Declared after the soft pointer on purpose: members are destroyed in reverse order, so the
    // destructor releases the disk group first, just as releaseDg does. Swapping the two would
    // break that order.
    Held<DiskGroup> heldDg;
    void releaseDg() {
        heldDg.reset();
        heldDgSp.reset();
    }
};

// Expects checkForceRemoveFileSpecs to have passed for the same list. A failure with one entity
// does not undo what is already gone and does not stop the others; only a refused access right
// does. Each start step answers which stage comes next, and the loop below runs the stages from
// there.
int FileSpecOperation::forceRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                            bool hostOnly) {
    ForceRemovalWalk walk;
    walk.words = removal::wordsFor(nodelete);
    walk.nodelete = nodelete;
    walk.hostOnly = hostOnly;
    const removal::Words& words = walk.words;
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::forceRemoveFileSpecs - %s %d filespecs %s\n",
             words.verb.c_str(), static_cast<int>(fileSpecs.size()), hostOnly ? "host-only" : "");
    // Each entity leaves this list when its turn comes, so it shows which named entities are still
    // ahead. The disk group step needs that to tell a host volume that will go later from one that
    // nobody named.
    walk.remaining.assign(fileSpecs.begin(), fileSpecs.end());

    // Decided before the first entity is touched, so a failure here leaves the host as it was.
    if (const int status = lunsRemovedInOneBatch(walk.batch); status != 0) return status;

    int lastFailure = 0;

    for (const SoftPointer* sp : fileSpecs) {
        // The refusal that set this flag was recorded as lastFailure at the end of the previous
        // round, so leaving here does not lose it.
        if (walk.stopWalk) break;
        ForceRemovalEntity entity(sp);
        const ForceRemovalNext next = forceRemoveStartEntity(walk, entity);
        if (next == ForceRemovalNext::Skip) continue;

        bool lunStep = next == ForceRemovalNext::LunStep;
        // File systems go first, since a host volume must not be deleted under a mounted one. If
        // both steps succeed and a disk group is still held, that group decides whether the LUNs
        // follow. With no group held, as when the last host volume was already removed, the LUN
        // step runs on an empty list.
        if (next == ForceRemovalNext::HostVolumes) {
            forceRemoveFileSystemsOnHostVolumes(walk, entity);
            forceRemoveHostVolumes(walk, entity);
            if (entity.status == 0 && entity.heldDg)
                lunStep = forceRemoveDiskGroup(walk, entity);
            else if (entity.status == 0)
                lunStep = true;
        }

        if (lunStep && entity.status == 0) forceRemoveLunsUnder(walk, entity);

        if (entity.status != 0) {
            printOutput("\n");
            FS_TRACE(CRBL_VERBOSE_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: failed for object %s %s\n",
                     sp->getClassName().c_str(), sp->getName().c_str());
            lastFailure = entity.status;
        }
        entity.releaseDg();
    }

    int batchStatus = 0;
    if (walk.batch && !hostOnly && !walk.batchLuns.empty())
        batchStatus = removeLuns(walk.batchLuns, nodelete, false, false, false);
    // The mark is good for one removal only; a later call has to earn it with a check of its own.
    m_removalRightsChecked = false;
    // A failure in the walk takes precedence over one in the batch: 7 and 5 give 7, while 0 and 5
    // give 5.
    return lastFailure != 0 ? lastFailure : batchStatus;
}

// Acquires the entity and works out where its take-down begins. HostVolumes means that
// entity.hostVolumes is filled, LunStep that the file system is already gone, Skip that there is
// nothing to do, and End that the status holds a failure.
FileSpecOperation::ForceRemovalNext FileSpecOperation::forceRemoveStartEntity(
    ForceRemovalWalk& walk, ForceRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    const SoftPointer* sp = entity.sp;
    int& status = entity.status;
    // Done before the acquire, so an entity that cannot be acquired is not counted as still to
    // come.
    SoftPointer::remove(walk.remaining, sp->getClassName(), sp->getName());
    Held<FileSpec> fileSpec(FileSpec::acquire(this, status, *sp));
    if (!fileSpec) {
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::forceRemoveFileSpecs: failed to acquire %s %s => "
                 "ret=%d\n",
                 sp->getClassName().c_str(), sp->getName().c_str(), status);
        return ForceRemovalNext::End;
    }
    printOutput(" " + words.gerund + " " + fileSpec->getTypeWord() + " " + fileSpec->m_shortName);
    // This happens when an entity is named twice, or when it went earlier with another one, such
    // as a file system that was disconnected along with its host volume.
    if (SoftPointer::find(walk.removed, sp)) {
        printOutput(" - already " + words.past + "\n");
        return ForceRemovalNext::Skip;
    }
    printOutput("\n");
    const std::string cls = sp->getClassName();
    // The class name of the soft pointer is what justifies the static_cast here and in the disk
    // group branch, so the name and the type must be kept in step.
    if (cls == "FileSystem") {
        return forceRemoveStartFileSystem(walk, entity, static_cast<FileSystem*>(fileSpec.get()));
    }
    if (cls == "HostVolume") {
        // A single host volume is handled as a list of one, which lets it share the steps used for
        // file systems and disk groups.
        entity.hostVolumes.push_back(new SoftPointer(*sp));
        return ForceRemovalNext::HostVolumes;
    }
    if (cls == "DiskGroup") {
        // Ownership moves from the general holder to the entity, because the disk group may have
        // to stay held after this method returns.
        entity.heldDg.reset(static_cast<DiskGroup*>(fileSpec.take()));
        entity.heldDgSp.reset(new SoftPointer(*sp));
        std::list<SoftPointer*> borrowed;
        status = entity.heldDg->getHostVolumeSoftPtrs(borrowed);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: failed to "
                     "getHostVolumeSoftPtrs for dg %s => ret=%d\n",
                     sp->getName().c_str(), status);
            return ForceRemovalNext::End;
        }
        // The copies are made before the disk group can be released below, as the borrowed
        // pointers may not outlive it.
        removal::appendCopies(entity.hostVolumes, borrowed);
        // Taken again through its first host volume.
        if (!entity.hostVolumes.empty()) entity.releaseDg();
        // A disk group without host volumes is still held at this point. Both host volume loops
        // then have nothing to do, and the disk group step follows directly.
        return ForceRemovalNext::HostVolumes;
    }
    FS_TRACE(CRBL_ADMINERROR_LEVEL,
             "FileSpecOperation::forceRemoveFileSpecs: unsupported type: %s\n", cls.c_str());
    return ForceRemovalNext::Skip;
}

// Only a file system directly on LUNs is disconnected here. One on host volumes just hands over
// its volumes, and forceRemoveFileSystemsOnHostVolumes disconnects it later.
FileSpecOperation::ForceRemovalNext FileSpecOperation::forceRemoveStartFileSystem(
    ForceRemovalWalk& walk, ForceRemovalEntity& entity, FileSystem* fs) {
    const removal::Words& words = walk.words;
    const SoftPointer* sp = entity.sp;
    int& status = entity.status;
    bool onHostVolume = false;
    status = fs->isVolMgr(onHostVolume);
    if (status != 0) {
        printOutput("failed\n");
        return ForceRemovalNext::End;
    }
    if (onHostVolume) {
        std::list<SoftPointer*> borrowed;
        status = fs->getHostVolumeSoftPtrs(borrowed);
        if (status != 0) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: %s failed to get "
                     "hostvol: %d\n",
                     sp->getName().c_str(), status);
            return ForceRemovalNext::End;
        }
        removal::appendCopies(entity.hostVolumes, borrowed);
        return ForceRemovalNext::HostVolumes;
    }
    printOutput("\t - fs " + sp->getName() + " ... ");
    if (!walk.hostOnly) {
        // The LUNs are looked up while the file system is still there, since the LUN step has
        // nothing but this list to work from.
        status = getLunsUnder(fs, entity.luns);
        if (status != 0) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: %s failed to get "
                     "LUNs => %d\n",
                     sp->getName().c_str(), status);
            printOutput("failed\n");
            return ForceRemovalNext::End;
        }
        if (walk.batch) removal::appendCopies(walk.batchLuns, entity.luns);
    }
    // The identity is taken before the disconnect and recorded only after it succeeds, so a failed
    // file system is not taken for a removed one later.
    SoftPointer self(fs);
    status = fs->disconnect();
    if (status != 0) {
        printOutput("failed\n");
        return ForceRemovalNext::End;
    }
    removal::addCopy(walk.removed, self);
    printOutput(words.past + "\n");
    return ForceRemovalNext::LunStep;
}

void FileSpecOperation::forceRemoveFileSystemsOnHostVolumes(ForceRemovalWalk& walk,
                                                            ForceRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    for (const SoftPointer* hvSp : entity.hostVolumes) {
        Held<HostVolume> hv(HostVolume::acquire(this, status, *hvSp));
        if (!hv) break;
        SoftPointer* fsOwn = nullptr;
        // A host volume without a file system is no failure: the result of this call is not put
        // into status, so the volume is still deleted in the next step.
        if (hv->getFileSystem(fsOwn) != 0 || fsOwn == nullptr) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: %s no FileSystem\n",
                     hvSp->getName().c_str());
            continue;
        }
        SoftPointer fsSp(*fsOwn);
        Held<FileSystem> fs(FileSystem::acquire(this, status, fsSp));
        if (!fs) break;
        printOutput("\t - fs " + fsSp.getName() + " ... ");
        // A file system can span several host volumes. If it lies on two, the first disconnects it
        // and the second finds it in the removed list.
        if (SoftPointer::find(walk.removed, &fsSp)) {
            printOutput("already " + words.past + "\n");
        } else {
            status = fs->disconnect();
            if (status != 0) {
                printOutput("failed\n");
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::forceRemoveFileSpecs: failed to %s fs %s => "
                         "ret=%d\n",
                         words.verb.c_str(), fsSp.getName().c_str(), status);
            } else {
                removal::addCopy(walk.removed, fsSp);
                printOutput(words.past + "\n");
            }
        }
        // The status set here also stops forceRemoveHostVolumes before its first volume, so no
        // volume is deleted after a failed disconnect.
        if (status != 0) break;
    }
}

// Deletes the volumes one by one, each through its disk group, and leaves the group of the last
// deleted volume held for forceRemoveDiskGroup. An earlier failure in status means that nothing is
// done.
void FileSpecOperation::forceRemoveHostVolumes(ForceRemovalWalk& walk, ForceRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    int left = static_cast<int>(entity.hostVolumes.size());
    for (const SoftPointer* hvSp : entity.hostVolumes) {
        if (status != 0) break;
        Held<HostVolume> hv(HostVolume::acquire(this, status, *hvSp));
        if (!hv) break;
        printOutput("\t - hostvol " + hv->getShortFullName() + " ... ");
        const bool already = SoftPointer::find(walk.removed, hvSp);
        // A volume that is already gone needs no disk group, and looking for one through it would
        // fail as not found.
        if (!entity.heldDg && !already) {
            status = forceRemoveHoldDiskGroupOf(entity, hv.get(), *hvSp);
            if (status != 0) break;
        }
        if (already) {
            printOutput("already " + words.past + "\n");
        } else {
            // The copy is needed because the host volume is released right after the take-down,
            // while the trace and the removed list still use its identity.
            SoftPointer self(hv.get());
            status = takeDownHostVolume(hv, entity.heldDg.get(), self, walk.nodelete);
            hv.reset();
            if (status != 0) {
                printOutput("failed\n");
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::forceRemoveFileSpecs: failed to %s hostvol "
                         "%s => ret=%d\n",
                         words.verb.c_str(), self.getName().c_str(), status);
                break;
            }
            removal::addCopy(walk.removed, self);
            printOutput(words.past + "\n");
        }
        // With three volumes, left goes 2, 1, 0: the group is released after the first and second
        // and kept after the third. Volumes that were already gone count as well, so left reaches
        // 0 at the end of the list.
        --left;
        if (left > 0) entity.releaseDg();
    }
}

// On success both the disk group and its soft pointer are held by the entity. It must be called
// with no group held, because the soft pointer is replaced first and a group still held would
// outlive the pointer it came from.
int FileSpecOperation::forceRemoveHoldDiskGroupOf(ForceRemovalEntity& entity, HostVolume* hv,
                                                  const SoftPointer& hvSp) {
    // Deleting goes through the disk group, found through a host volume that exists; one that
    // does not cannot be taken down here.
    int status = 0;
    SoftPointer* dgOwn = nullptr;
    if (!hv->exists()) {
        status = CRBL_ERROR_NOT_FOUND;
        printOutput("failed\n");
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::forceRemoveFileSpecs: failed to get dg for "
                 "hostvol %s => ret=%d\n",
                 hvSp.getName().c_str(), status);
    } else if ((status = hv->getDiskGroupSoftPtr(dgOwn)) != 0 || dgOwn == nullptr) {
        // A call that succeeds without giving a disk group becomes a not-found error, so the
        // caller does not go on with an empty holder.
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::forceRemoveFileSpecs: failed to get dg for "
                 "hostvol %s => ret=%d\n",
                 hvSp.getName().c_str(), status);
    } else {
        // The entity takes over the pointer before the acquire, so it is looked after even if the
        // acquire fails.
        entity.heldDgSp.reset(dgOwn);
        entity.heldDg.reset(DiskGroup::acquire(this, status, *entity.heldDgSp));
        if (!entity.heldDg) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: failed to acquire "
                     "dg %s for hostvol %s => ret=%d\n",
                     entity.heldDgSp->getName().c_str(), hvSp.getName().c_str(), status);
            // Drops the soft pointer too, which keeps the pair either both set or both empty.
            entity.releaseDg();
        }
    }
    return status;
}

// Needs a held disk group. It returns true only when the group was taken down in this call. False
// with status 0 means the group was left alone for a good reason, and false with another status
// means failure; the LUN step is skipped in both cases.
bool FileSpecOperation::forceRemoveDiskGroup(ForceRemovalWalk& walk, ForceRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    const std::string dgName = entity.heldDg->getDgName();
    printOutput("\t - dg " + dgName + " ... ");
    if (SoftPointer::find(walk.removed, entity.heldDgSp.get())) {
        printOutput("already " + words.past + "\n");
        return false;
    }
    if (!SoftPointer::find(walk.remaining, entity.heldDgSp.get())) {
        int active = 0;
        int leftOut = 0;
        const int rc = checkDgRemoval(walk.remaining, *entity.heldDgSp, active, leftOut);
        // The check phase already refuses a command with host volumes left out, so meeting one
        // here is reported as an internal error, whatever rc was.
        if (rc != 0 || leftOut > 0) {
            printOutput("failed\n");
            reportError("FileSpecOperation", "???", CRBL_ERROR_INTERNAL_ERROR,
                        CRBL_COMMANDERROR_LEVEL, 1479, "Kelvane cannot %s %s.\n",
                        words.verb.c_str(), dgName.c_str());
            status = CRBL_ERROR_INTERNAL_ERROR;
            return false;
        }
        // With active 1 and leftOut 0, the group is skipped with "has 1 host volumes" and status
        // stays 0. That is no failure: the remaining volume belongs to an entity still ahead, and
        // the group gets another chance then.
        if (active > 0) {
            printOutput("skip (has " + std::to_string(active) + " host volumes)\n");
            return false;
        }
    }
    // Looked up before the group is destroyed, because its LUNs could not be found through it
    // afterwards. This is done for host-only runs too, where the LUN step prints the list.
    status = getLunsUnder(entity.heldDg.get(), entity.luns);
    if (status != 0) {
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::forceRemoveFileSpecs: dg %s failed to "
                 "get LUNs => %d\n",
                 dgName.c_str(), status);
        printOutput("failed\n");
        return false;
    }
    if (walk.batch && !walk.hostOnly) removal::appendCopies(walk.batchLuns, entity.luns);
    SoftPointer self(*entity.heldDgSp);
    status = takeDownDiskGroup(entity.heldDg, self, walk.nodelete);
    if (status != 0) {
        printOutput("failed\n");
        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                 "FileSpecOperation::forceRemoveFileSpecs: failed to "
                 "destroy dg %s => ret=%d\n",
                 dgName.c_str(), status);
        return false;
    }
    removal::addCopy(walk.removed, self);
    printOutput(words.past + "\n");
    return true;
}

// Last step for an entity. Host-only runs just list the LUNs; otherwise the access right is
// settled first, then the other nodes let go of shared LUNs, and then the LUNs are removed here or
// left for the batch.
void FileSpecOperation::forceRemoveLunsUnder(ForceRemovalWalk& walk, ForceRemovalEntity& entity) {
    const removal::Words& words = walk.words;
    int& status = entity.status;
    const std::list<SoftPointer*>& luns = entity.luns;
    if (walk.hostOnly) {
        printUnderlyingLuns(luns);
        return;
    }
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::forceRemoveFileSpecs: %s %d LUNs\n",
             words.verb.c_str(), static_cast<int>(luns.size()));
    // The check phase asked already; a second read of the access files could only fail after
    // the host side is gone.
    status = m_removalRightsChecked
                 ? 0
                 : verifyRbacPermsForFfileList(words.accessLevel, luns, words.verb);
    if (status != 0) {
        // The refusal ends the whole walk, and the LUNs concerned are taken out of the batch,
        // which still runs after the walk and would otherwise remove them.
        walk.stopWalk = true;
        for (const SoftPointer* lun : luns) removal::dropEntry(walk.batchLuns, *lun);
    } else if (!luns.empty()) {
        // On shared devices the other nodes are disconnected before the LUNs are removed.
        if (getDeviceType() == 1) {
            status = connectDisconnectLunsToSlaveNodes(luns, false);
            // Nothing goes here for LUNs the other nodes still use.
            if (status != 0 && walk.batch)
                for (const SoftPointer* lun : luns) removal::dropEntry(walk.batchLuns, *lun);
        }
        // In batch mode nothing more happens here; the LUNs wait for the single removeLuns call at
        // the end of forceRemoveFileSpecs.
        if (status == 0 && !walk.batch)
            status = removeLuns(luns, walk.nodelete, false, false, false);
    }
}
