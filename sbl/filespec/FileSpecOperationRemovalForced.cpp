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

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

bool deviceTypeOptionIsShared(const command_info* cmdInfo) {
    return cmdInfo != nullptr && cmdInfo->devicetype != nullptr &&
           std::string(cmdInfo->devicetype) == "shared";
}

}  // namespace

int FileSpecOperation::checkForceRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs,
                                                 bool nodelete, bool hostOnly) {
    const removal::Words words = removal::wordsFor(nodelete);
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::checkForceRemoveFileSpecs - %s %d filespecs\n",
             words.verb.c_str(), static_cast<int>(fileSpecs.size()));
    printProgress(true, " pre-" + words.verb + " check:\n");
    int lastFailure = 0;
    std::list<std::string> refusedDgs;
    bool endWalk = false;
    m_removalRightsChecked = false;

    for (const SoftPointer* sp : fileSpecs) {
        int status = 0;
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

                    SoftPointer* dgSp = nullptr;
                    status = fileSpec->getDiskGroupSoftPtr(dgSp);
                    if (status == 0 && dgSp == nullptr) status = CRBL_ERROR_NOT_FOUND;
                    if (status != 0) {
                        printProgress(true, "failed\n");
                        reportError("FileSpecOperation", "???", status, CRBL_FATALERROR_LEVEL, 1489,
                                    "Kelvane cannot %s %s -- INTERNAL ERROR\n", words.verb.c_str(),
                                    given.c_str());
                        break;
                    }
                    // A disk group hands out a new soft pointer naming itself.
                    SoftPointer dg(*dgSp);
                    if (cls == "DiskGroup") delete dgSp;
                    int active = 0;
                    int leftOut = 0;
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
                    const std::string dgName = diskGroup->getDgName();
                    diskGroup.reset();
                    if (leftOut > 0) {
                        status = CRBL_ERROR_BUSY;
                        printProgress(true, "cannot be removed (" + std::to_string(leftOut) +
                                                " more host volumes on " + dgName + ")\n");
                        refusedDgs.push_back(dgName);
                        break;
                    }
                }
                printProgress(true, "ok\n");
                if (hostOnly) break;
                std::list<SoftPointer*> luns;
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
                SoftPointer::clearList(luns);
            } while (false);
        }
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
    m_removalRightsChecked = lastFailure == 0 && !hostOnly;
    return lastFailure;
}

int FileSpecOperation::forceRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                            bool hostOnly) {
    const removal::Words words = removal::wordsFor(nodelete);
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::forceRemoveFileSpecs - %s %d filespecs %s\n",
             words.verb.c_str(), static_cast<int>(fileSpecs.size()), hostOnly ? "host-only" : "");
    std::list<SoftPointer*> remaining(fileSpecs.begin(), fileSpecs.end());

    bool batch = false;
    if (const int status = lunsRemovedInOneBatch(batch); status != 0) return status;

    SoftPointerList removed;
    SoftPointerList batchLuns;
    int lastFailure = 0;
    bool stopWalk = false;

    for (const SoftPointer* sp : fileSpecs) {
        if (stopWalk) break;
        int status = 0;
        SoftPointerList hostVolumes;
        SoftPointerList luns;
        // While a disk group is held: released before the soft pointer it was acquired by.
        Held<SoftPointer, DeleteObject<SoftPointer>> heldDgSp;
        Held<DiskGroup> heldDg;
        auto releaseDg = [&]() {
            heldDg.reset();
            heldDgSp.reset();
        };
        // Where the walk of this host entity goes after the class dispatch.
        enum class Next { HostVolumes, LunStep, End } next = Next::End;

        SoftPointer::remove(remaining, sp->getClassName(), sp->getName());
        FileSpec* fileSpec = FileSpec::acquire(this, status, *sp);
        if (fileSpec == nullptr) {
            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: failed to acquire %s %s => "
                     "ret=%d\n",
                     sp->getClassName().c_str(), sp->getName().c_str(), status);
        } else {
            printOutput(" " + words.gerund + " " + fileSpec->getTypeWord() + " " +
                        fileSpec->m_shortName);
            if (SoftPointer::find(removed.items, sp)) {
                printOutput(" - already " + words.past + "\n");
                FileSpec::release(fileSpec);
                continue;
            }
            printOutput("\n");
            const std::string cls = sp->getClassName();
            if (cls == "FileSystem") {
                FileSystem* fs = static_cast<FileSystem*>(fileSpec);
                bool onHostVolume = false;
                status = fs->isVolMgr(onHostVolume);
                if (status != 0) {
                    printOutput("failed\n");
                } else if (!onHostVolume) {
                    printOutput("\t - fs " + sp->getName() + " ... ");
                    if (!hostOnly) {
                        status = getLunsUnder(fs, luns.items);
                        if (status != 0) {
                            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                                     "FileSpecOperation::forceRemoveFileSpecs: %s failed to get "
                                     "LUNs => %d\n",
                                     sp->getName().c_str(), status);
                            printOutput("failed\n");
                        } else if (batch) {
                            removal::appendCopies(batchLuns.items, luns.items);
                        }
                    }
                    if (status == 0) {
                        SoftPointer self(fs);
                        status = fs->disconnect();
                        if (status != 0) {
                            printOutput("failed\n");
                        } else {
                            removal::addCopy(removed.items, self);
                            printOutput(words.past + "\n");
                            next = Next::LunStep;
                        }
                    }
                } else {
                    std::list<SoftPointer*> borrowed;
                    status = fs->getHostVolumeSoftPtrs(borrowed);
                    if (status != 0) {
                        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                                 "FileSpecOperation::forceRemoveFileSpecs: %s failed to get "
                                 "hostvol: %d\n",
                                 sp->getName().c_str(), status);
                    } else {
                        removal::appendCopies(hostVolumes.items, borrowed);
                        next = Next::HostVolumes;
                    }
                }
                FileSpec::release(fileSpec);
            } else if (cls == "HostVolume") {
                hostVolumes.items.push_back(new SoftPointer(*sp));
                FileSpec::release(fileSpec);
                next = Next::HostVolumes;
            } else if (cls == "DiskGroup") {
                heldDg.reset(static_cast<DiskGroup*>(fileSpec));
                heldDgSp.reset(new SoftPointer(*sp));
                std::list<SoftPointer*> borrowed;
                status = heldDg->getHostVolumeSoftPtrs(borrowed);
                if (status != 0) {
                    FS_TRACE(CRBL_ADMINERROR_LEVEL,
                             "FileSpecOperation::forceRemoveFileSpecs: failed to "
                             "getHostVolumeSoftPtrs for dg %s => ret=%d\n",
                             sp->getName().c_str(), status);
                } else {
                    removal::appendCopies(hostVolumes.items, borrowed);
                    // Taken again through its first host volume.
                    if (!hostVolumes.items.empty()) releaseDg();
                    next = Next::HostVolumes;
                }
            } else {
                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                         "FileSpecOperation::forceRemoveFileSpecs: unsupported type: %s\n",
                         cls.c_str());
                FileSpec::release(fileSpec);
                continue;
            }
        }

        bool lunStep = next == Next::LunStep;
        if (next == Next::HostVolumes) {
            // File systems first.
            for (const SoftPointer* hvSp : hostVolumes.items) {
                Held<HostVolume> hv(HostVolume::acquire(this, status, *hvSp));
                if (!hv) break;
                SoftPointer* fsOwn = nullptr;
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
                if (SoftPointer::find(removed.items, &fsSp)) {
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
                        removal::addCopy(removed.items, fsSp);
                        printOutput(words.past + "\n");
                    }
                }
                if (status != 0) break;
            }
            // Then the host volumes.
            int left = static_cast<int>(hostVolumes.items.size());
            for (const SoftPointer* hvSp : hostVolumes.items) {
                if (status != 0) break;
                Held<HostVolume> hv(HostVolume::acquire(this, status, *hvSp));
                if (!hv) break;
                printOutput("\t - hostvol " + hv->getShortFullName() + " ... ");
                const bool already = SoftPointer::find(removed.items, hvSp);
                if (!heldDg && !already) {
                    // Deleting goes through the disk group, found through a host volume that
                    // exists; one that does not cannot be taken down here.
                    SoftPointer* dgOwn = nullptr;
                    if (!hv->exists()) {
                        status = CRBL_ERROR_NOT_FOUND;
                        printOutput("failed\n");
                        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                                 "FileSpecOperation::forceRemoveFileSpecs: failed to get dg for "
                                 "hostvol %s => ret=%d\n",
                                 hvSp->getName().c_str(), status);
                    } else if ((status = hv->getDiskGroupSoftPtr(dgOwn)) != 0 || dgOwn == nullptr) {
                        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                                 "FileSpecOperation::forceRemoveFileSpecs: failed to get dg for "
                                 "hostvol %s => ret=%d\n",
                                 hvSp->getName().c_str(), status);
                    } else {
                        heldDgSp.reset(new SoftPointer(*dgOwn));
                        heldDg.reset(DiskGroup::acquire(this, status, *heldDgSp));
                        if (!heldDg) {
                            FS_TRACE(CRBL_ADMINERROR_LEVEL,
                                     "FileSpecOperation::forceRemoveFileSpecs: failed to acquire "
                                     "dg %s for hostvol %s => ret=%d\n",
                                     heldDgSp->getName().c_str(), hvSp->getName().c_str(), status);
                            releaseDg();
                        }
                    }
                    if (status != 0) break;
                }
                if (already) {
                    printOutput("already " + words.past + "\n");
                } else {
                    SoftPointer self(hv.get());
                    status = takeDownHostVolume(hv.object, heldDg.get(), self, nodelete);
                    hv.reset();
                    if (status != 0) {
                        printOutput("failed\n");
                        FS_TRACE(CRBL_ADMINERROR_LEVEL,
                                 "FileSpecOperation::forceRemoveFileSpecs: failed to %s hostvol "
                                 "%s => ret=%d\n",
                                 words.verb.c_str(), self.getName().c_str(), status);
                        break;
                    }
                    removal::addCopy(removed.items, self);
                    printOutput(words.past + "\n");
                }
                --left;
                if (left > 0) releaseDg();
            }

            if (status == 0 && heldDg) {
                const std::string dgName = heldDg->getDgName();
                printOutput("\t - dg " + dgName + " ... ");
                if (SoftPointer::find(removed.items, heldDgSp.get())) {
                    printOutput("already " + words.past + "\n");
                } else {
                    bool destroy = true;
                    if (!SoftPointer::find(remaining, heldDgSp.get())) {
                        int active = 0;
                        int leftOut = 0;
                        const int rc = checkDgRemoval(remaining, *heldDgSp, active, leftOut);
                        if (rc != 0 || leftOut > 0) {
                            printOutput("failed\n");
                            reportError("FileSpecOperation", "???", CRBL_ERROR_INTERNAL_ERROR,
                                        CRBL_COMMANDERROR_LEVEL, 1479, "Kelvane cannot %s %s.\n",
                                        words.verb.c_str(), dgName.c_str());
                            status = CRBL_ERROR_INTERNAL_ERROR;
                            destroy = false;
                        } else if (active > 0) {
                            printOutput("skip (has " + std::to_string(active) + " host volumes)\n");
                            destroy = false;
                        }
                    }
                    if (destroy) {
                        status = getLunsUnder(heldDg.get(), luns.items);
                        if (status != 0) {
                            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                                     "FileSpecOperation::forceRemoveFileSpecs: dg %s failed to "
                                     "get LUNs => %d\n",
                                     dgName.c_str(), status);
                            printOutput("failed\n");
                        } else {
                            if (batch && !hostOnly) removal::appendCopies(batchLuns.items, luns.items);
                            SoftPointer self(*heldDgSp);
                            status = takeDownDiskGroup(heldDg.object, self, nodelete);
                            if (status != 0) {
                                printOutput("failed\n");
                                FS_TRACE(CRBL_ADMINERROR_LEVEL,
                                         "FileSpecOperation::forceRemoveFileSpecs: failed to "
                                         "destroy dg %s => ret=%d\n",
                                         dgName.c_str(), status);
                            } else {
                                removal::addCopy(removed.items, self);
                                printOutput(words.past + "\n");
                                lunStep = true;
                            }
                        }
                    }
                }
            } else if (status == 0) {
                lunStep = true;
            }
        }

        if (lunStep && status == 0) {
            if (!hostOnly) {
                FS_TRACE(CRBL_VERBOSE_LEVEL,
                         "FileSpecOperation::forceRemoveFileSpecs: %s %d LUNs\n",
                         words.verb.c_str(), static_cast<int>(luns.items.size()));
                // The check phase asked already; a second read of the access files could only
                // fail after the host side is gone.
                status = m_removalRightsChecked
                             ? 0
                             : verifyRbacPermsForFfileList(words.accessLevel, luns.items, words.verb);
                if (status != 0) {
                    stopWalk = true;
                    for (const SoftPointer* lun : luns.items) removal::dropEntry(batchLuns.items, *lun);
                } else if (!luns.items.empty()) {
                    if (getDeviceType() == 1) {
                        status = connectDisconnectLunsToSlaveNodes(luns.items, false);
                        // Nothing goes here for LUNs the other nodes still use.
                        if (status != 0 && batch)
                            for (const SoftPointer* lun : luns.items) removal::dropEntry(batchLuns.items, *lun);
                    }
                    if (status == 0 && !batch)
                        status = removeLuns(luns.items, nodelete, false, false, false);
                }
            } else {
                printUnderlyingLuns(luns.items);
            }
        }

        if (status != 0) {
            printOutput("\n");
            FS_TRACE(CRBL_VERBOSE_LEVEL,
                     "FileSpecOperation::forceRemoveFileSpecs: failed for object %s %s\n",
                     sp->getClassName().c_str(), sp->getName().c_str());
            lastFailure = status;
        }
        releaseDg();
    }

    int batchStatus = 0;
    if (batch && !hostOnly && !batchLuns.items.empty())
        batchStatus = removeLuns(batchLuns.items, nodelete, false, false, false);
    m_removalRightsChecked = false;
    return lastFailure != 0 ? lastFailure : batchStatus;
}
