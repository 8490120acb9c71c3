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

#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

void FileSpecOperation::printProgress(bool verboseOnly, const std::string& text) {
    if (verboseOnly && !(getCmdInfo() != nullptr && getCmdInfo()->verbose == 1)) return;
    printOutput(text);
}

int FileSpecOperation::checkRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                            bool hostOnly) {
    return checkAndRemoveFileSpecs(fileSpecs, true, nodelete, hostOnly);
}

int FileSpecOperation::removeFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                       bool hostOnly) {
    return checkAndRemoveFileSpecs(fileSpecs, false, nodelete, hostOnly);
}

int FileSpecOperation::checkAndRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs,
                                               bool checkOnly, bool nodelete, bool hostOnly) {
    const removal::Words words = removal::wordsFor(nodelete);
    std::list<SoftPointer*> remaining(fileSpecs.begin(), fileSpecs.end());

    bool deferLuns = false;
    if (const int status = lunsRemovedInOneBatch(deferLuns); status != 0) return status;
    if (checkOnly) printProgress(true, " pre-" + words.verb + " check:\n");

    // progress: silent in the check phase unless verbose; output: always.
    auto progress = [&](const std::string& text) { printProgress(checkOnly, text); };
    auto skipOrAlready = [&]() {
        if (checkOnly)
            progress("skip, already tested ok\n");
        else
            printOutput("already " + words.past + "\n");
    };

    SoftPointerList done;
    SoftPointerList allDeleteFdirSps;
    SoftPointerList deferred;
    int lastFailure = 0;
    bool endWalk = false;
    int endStatus = 0;
    const bool sharedOption = getCmdInfo() != nullptr && getCmdInfo()->devicetype != nullptr &&
                              std::string(getCmdInfo()->devicetype) == "shared";

    for (const SoftPointer* sp : fileSpecs) {
        if (endWalk) break;
        SoftPointer::remove(remaining, sp->getClassName(), sp->getName());
        int status = 0;
        FileSpec* fileSpec = FileSpec::acquire(this, status, *sp);
        if (fileSpec == nullptr) {
            lastFailure = status;
            continue;
        }
        FileSystem* fs = nullptr;
        HostVolume* hv = nullptr;
        DiskGroup* dg = nullptr;
        SoftPointerList luns;
        SoftPointerList fdirs;
        const std::string cls = sp->getClassName();
        const std::string header =
            " " + fileSpec->getTypeWord() + " " + fileSpec->m_shortName + "\n";
        if (checkOnly)
            progress(header);
        else
            printOutput(" " + words.verb + header);

        enum class Step { FileSystem, HostVolume, DiskGroup, Luns, End } step = Step::End;
        bool cameFromFs = false;
        if (cls == "FileSystem") {
            fs = static_cast<FileSystem*>(fileSpec);
            step = Step::FileSystem;
        } else if (cls == "HostVolume") {
            hv = static_cast<HostVolume*>(fileSpec);
            step = Step::HostVolume;
        } else if (cls == "DiskGroup") {
            dg = static_cast<DiskGroup*>(fileSpec);
            step = Step::DiskGroup;
        } else {
            FileSpec::release(fileSpec);  // a host file: nothing to take away here
            continue;
        }

        if (step == Step::FileSystem) {
            step = Step::End;
            const std::string name = sp->getName();
            progress("\t - fs " + name + " ... ");
            bool onHostVolume = false;
            bool hvFollows = false;
            if (SoftPointer::find(done.items, sp)) {
                skipOrAlready();
            } else if ((status = fs->isVolMgr(onHostVolume)) != 0) {
                progress("failed\n");
            } else {
                if (fs->getProtocol() == kFsProtocolNfs) {
                    std::list<SoftPointer*> borrowed;
                    status = fs->getFilerDirSoftPtrs(borrowed);
                    if (status != 0)
                        progress("failed\n");
                    else
                        removal::appendCopies(fdirs.items, borrowed);
                } else if (!onHostVolume) {
                    if (!hostOnly) {
                        if ((status = getLunsUnder(fs, luns.items)) != 0) {
                            progress("failed\n");
                        } else if (!checkOnly && deferLuns) {
                            removal::appendCopies(deferred.items, luns.items);
                            luns.clear();
                        }
                    }
                } else {
                    std::list<SoftPointer*> borrowed;
                    status = fs->getHostVolumeSoftPtrs(borrowed);
                    if (status == 0 && borrowed.empty()) status = CRBL_ERROR_NOT_FOUND;
                    if (status == 0) {
                        hv = HostVolume::acquire(this, status, *borrowed.front());
                        hvFollows = hv != nullptr;
                    }
                }
                if (status == 0) {
                    if (checkOnly) {
                        progress("ok\n");
                    } else if ((status = fs->disconnect()) != 0) {
                        printOutput("failed\n");
                    } else {
                        printOutput(words.past + "\n");
                    }
                }
                if (status == 0) {
                    removal::addCopy(done.items, SoftPointer(fs));
                    cameFromFs = true;
                    step = hvFollows ? Step::HostVolume : Step::Luns;
                }
            }
        }

        if (step == Step::HostVolume) {
            step = Step::End;
            const std::string fullName = hv->getShortFullName();
            progress("\t - hostvol " + fullName + " ... ");
            SoftPointer hvSelf(hv);
            SoftPointer* dgOwn = nullptr;
            SoftPointer* fsOwn = nullptr;
            if (SoftPointer::find(done.items, &hvSelf)) {
                skipOrAlready();
            } else if ((status = hv->getDiskGroupSoftPtr(dgOwn)) != 0 || dgOwn == nullptr) {
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            } else if ((dg = DiskGroup::acquire(this, status, SoftPointer(*dgOwn))) == nullptr) {
                // lookup failures leave the line open
            } else if ((status = hv->getFileSystem(fsOwn)) != 0) {
                progress("failed\n");
            } else if (fsOwn != nullptr && !cameFromFs) {
                const std::string fsName = fsOwn->getName();
                status = CRBL_ERROR_BUSY;
                progress("cannot be removed (has fs " + fsName + ")\n");
                reportError("FileSpecOperation", "???", CRBL_ERROR_BUSY, CRBL_COMMANDERROR_LEVEL,
                            1474,
                            "Kelvane cannot %s %s, because file system %s is mounted on it.\nUse "
                            "-full flag to %s %s. File system %s will be deleted as well.\n",
                            words.verb.c_str(), fullName.c_str(), fsName.c_str(),
                            words.verb.c_str(), fullName.c_str(), fsName.c_str());
            } else {
                if (checkOnly) {
                    progress("ok\n");
                } else {
                    status = takeDownHostVolume(hv, dg, hvSelf, nodelete);
                    printOutput(status != 0 ? std::string("failed\n") : words.past + "\n");
                }
                if (status == 0) {
                    removal::addCopy(done.items, hvSelf);
                    step = Step::DiskGroup;
                }
            }
        }

        if (step == Step::DiskGroup) {
            step = Step::End;
            bool shared = false;
            SoftPointer dgSelf(dg);
            status = dg->isShared(shared);
            if (status != 0) {
                reportError("???", "SnapOperation", status, CRBL_COMMANDERROR_LEVEL, 1165,
                            "Unable to check if disk group %s is shared\n", dg->getObjectName());
            } else if (sharedOption && !shared) {
                status = 1;
                reportError("FileSpecOperation", "???", 1, CRBL_COMMANDERROR_LEVEL, 1985,
                            "Attempting to delete a dedicated disk group '%s' with shared option. "
                            "Please issue the command with -devicetype dedicated option",
                            dg->getObjectName());
            } else if (getDeviceType() != 1 && shared) {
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
            } else {
                const std::string name = dg->getDgName();
                progress("\t - dg " + name + " ... ");
                int active = 0;
                int leftOut = 0;
                if (SoftPointer::find(done.items, &dgSelf)) {
                    skipOrAlready();
                } else if ((status = checkDgRemoval(checkOnly ? fileSpecs : remaining, dgSelf,
                                                    active, leftOut)) != 0) {
                    progress("failed\n");
                    reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1475,
                                "Kelvane cannot %s %s, because the pre-%s check has failed\n",
                                words.verb.c_str(), name.c_str(), words.verb.c_str());
                } else if (leftOut > 0) {
                    status = CRBL_ERROR_BUSY;
                    progress("cannot be removed (has " + std::to_string(leftOut) +
                             " remaining host volumes)\n");
                    reportError("FileSpecOperation", "???", CRBL_ERROR_BUSY,
                                CRBL_COMMANDERROR_LEVEL, 1494,
                                "Kelvane cannot %s %s, because %d host volumes still remain on "
                                "it.\nUse -full flag to %s all file systems and host volumes "
                                "associated with %s\n",
                                words.verb.c_str(), name.c_str(), leftOut, words.verb.c_str(),
                                name.c_str());
                } else if (!checkOnly && active > 0) {
                    printOutput("skip (has " + std::to_string(active) + " host volumes)\n");
                } else {
                    if ((status = getLunsUnder(dg, luns.items)) != 0) {
                        progress("failed\n");
                    } else {
                        if (!checkOnly && deferLuns && !hostOnly) {
                            removal::appendCopies(deferred.items, luns.items);
                            luns.clear();
                        }
                        if (checkOnly) {
                            progress("ok\n");
                        } else {
                            status = takeDownDiskGroup(dg, dgSelf, nodelete);
                            printOutput(status != 0 ? std::string("failed\n") : words.past + "\n");
                        }
                        if (status == 0) {
                            removal::addCopy(done.items, dgSelf);
                            step = Step::Luns;
                        }
                    }
                }
            }
        }

        if (step == Step::Luns) {
            if (hostOnly) {
                if (!checkOnly) printUnderlyingLuns(luns.items);
            } else if (checkOnly) {
                std::list<SoftPointer*> files(luns.items.begin(), luns.items.end());
                files.insert(files.end(), fdirs.items.begin(), fdirs.items.end());
                status = verifyRbacPermsForFfileList(words.accessLevel, files, words.verb);
                if (status != 0)
                    endWalk = true;
                else
                    status = checkLunsMappingForRemoval(luns.items, nodelete);
            } else {
                removal::appendCopies(allDeleteFdirSps.items, fdirs.items);
                if (getDeviceType() == 1 && !luns.items.empty()) {
                    status = connectDisconnectLunsToSlaveNodes(luns.items, false);
                    if (status != 0) {
                        endWalk = true;
                        endStatus = status;
                    }
                }
                if (status == 0 && !luns.items.empty())
                    status = removeLuns(luns.items, nodelete, false, false, false);
            }
        }

        if (status != 0) lastFailure = status;
        if (fs != nullptr) FileSystem::release(fs);
        if (hv != nullptr) HostVolume::release(hv);
        if (dg != nullptr) DiskGroup::release(dg);
    }

    done.clear();
    // A failed disconnect on the other cluster nodes ends the removal at once.
    if (endStatus != 0) return endStatus;
    int deferredStatus = 0;
    if (deferLuns && !deferred.items.empty() && !checkOnly && !hostOnly)
        deferredStatus = removeLuns(deferred.items, nodelete, false, false, false);
    deferred.clear();
    if (lastFailure != 0 || deferredStatus != 0)
        return lastFailure != 0 ? lastFailure : deferredStatus;
    // NFS host entities reach this walk only through snapshot disconnect, which deletes.
    CRBL_ASSERT(!nodelete || allDeleteFdirSps.items.empty());
    if (allDeleteFdirSps.items.empty()) return 0;
    std::list<SoftPointer*> twinvols;
    int status = removeFilerDirs(allDeleteFdirSps.items, twinvols);
    if (status == 0) status = destroyKVTwinvols(twinvols);
    SoftPointer::clearList(twinvols);
    return status;
}
