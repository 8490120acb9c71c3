// Checks before LUNs go: whether LUNs named directly may be unmapped or destroyed (mapping,
// partitions, a file system on the raw device, disk-group membership), and the mapping test of
// one LUN under a named entity.
#include <list>
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/filespec/FileSpecOperationRemovalUtil.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Viziz.h"

// Decides whether LUNs named directly can be unmapped or destroyed. checkUnmapRemoveLunsOk checks
// access rights, has checkUnmapRemoveLunsHaveDevices make sure the device nodes can be found, and
// then walks the LUNs one by one. For each LUN the walk tests the igroup mapping, then partitions
// and file systems on the paths, then the disk group, while ok, reason and result collect refusals
// across LUNs. Some refusals let the walk go on so that further LUNs are reported too; a failed
// query ends it. checkLunMappingForRemoval stands apart and tests just the mapping of one LUN.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

constexpr int kStorageInternalError =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INTERNAL_ERROR);

}  // namespace

// Folds a new finding into the reason gathered so far, where 0 means none yet. The same finding
// twice changes nothing, but kBlockedNotExclusive from one LUN and kBlockedByDiskGroup from the
// next give kBlockedByBoth, and that value then stays.
int FileSpecOperation::combineBlockingReason(int reason, int found) {
    switch (found) {
        case kBlockedByDiskGroup:
            return (reason == 0 || reason == kBlockedByDiskGroup) ? kBlockedByDiskGroup
                                                                  : kBlockedByBoth;
        case kBlockedNotExclusive:
            return (reason == 0 || reason == kBlockedNotExclusive) ? kBlockedNotExclusive
                                                                   : kBlockedByBoth;
        case kBlockedSharedExclusive:
            return reason == 0 ? kBlockedSharedExclusive : reason;
        default:
            return reason;
    }
}

// The return value, ok and reason have to be read together: reason is filled for some mapping
// refusals and for disk groups, but not for partitions or file systems. With three LUNs, the
// second mapped to a foreign host and the third in a disk group without force, the walk reaches
// the end and gives CRBL_ERROR_BUSY, ok false and kBlockedByBoth.
int FileSpecOperation::checkUnmapRemoveLunsOk(const std::list<SoftPointer*>& luns, bool disconnect,
                                              bool force, bool& ok, int& reason) {
    std::list<OsAssistant*> oses = OsAssistant::assistantList != nullptr
                                       ? OsAssistant::getAssistants()
                                       : std::list<OsAssistant*>();
    CRBL_ASSERT(oses.size() == 1);
    const removal::Words words = removal::wordsFor(disconnect);
    ok = true;
    reason = 0;
    // Tested besides the assertion because front() on an empty list is undefined.
    if (oses.size() != 1) {
        ok = false;
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OsAssistant* os = oses.front();

    int status = verifyRbacPermsForFfileList(words.accessLevel, luns, words.verb);
    if (status != 0 || !checkUnmapRemoveLunsHaveDevices(luns, disconnect, status)) {
        ok = false;
        return status;
    }

    // result keeps the code of a refusal that lets the walk go on, stopStatus the code of the LUN
    // that ended it. When the walk is ended, stopStatus is returned and an earlier result is
    // dropped.
    int result = 0;
    for (const SoftPointer* lunSp : luns) {
        int stopStatus = 0;
        if (checkUnmapRemoveLunOk(*lunSp, os, disconnect, force, ok, reason, result, stopStatus)) {
            ok = false;
            return stopStatus;
        }
    }
    return result;
}

// Returns false, with the code in failure, when the devices or their physical paths cannot be
// found. The paths are looked up for the whole list in one call, so a failure does not say which
// LUN caused it; the second half goes through the devices again and lists those without a path.
bool FileSpecOperation::checkUnmapRemoveLunsHaveDevices(const std::list<SoftPointer*>& luns,
                                                        bool disconnect, int& failure) {
    const removal::Words words = removal::wordsFor(disconnect);
    SoftPointerList metaDevSps;
    for (const SoftPointer* lun : luns) {
        if (!disconnect) {
            // A LUN that no igroup maps has no device on this host to look for (see below).
            int rc = 0;
            // A LUN that cannot be acquired or does not exist is not skipped here but goes on to
            // the device lookup.
            Held<Viziz> v(Viziz::acquire(this, rc, *lun));
            bool exclusive = false;
            const bool unmapped =
                v && v->exists() &&
                v->isMappedToLocalIgroups(exclusive) == CRBL_ERROR_LUN_NOT_MAPPED_ANY;
            v.reset();
            if (unmapped) continue;
        }
        SoftPointer* md = nullptr;
        failure = MetaDevice::makeMetaDeviceSoftPtr(this, *lun, md);
        if (failure != 0) return false;
        metaDevSps.push_back(md);
    }
    std::list<SoftPointer*> pathSps;
    // For a delete whose LUNs are all unmapped the list is empty; the lookup is then skipped and
    // counts as success.
    const int status = metaDevSps.empty()
                           ? 0
                           : MetaDevice::getPhysicalDeviceSoftPtrList(this, metaDevSps, pathSps);
    SoftPointer::clearList(pathSps);
    if (status == 0) return true;
    FS_TRACE(CRBL_COMMANDERROR_LEVEL,
             "FileSpecOperation::checkUnmapRemoveLunsOk: "
             "MetaDevice::getPhysicalDeviceSoftPtrList failed => %d\n",
             status);
    std::string listText;
    for (const SoftPointer* sp : metaDevSps) {
        int rc = 0;
        Held<MetaDevice> md(MetaDevice::acquire(this, rc, *sp));
        if (!md) {
            failure = rc;
            return false;
        }
        std::list<SoftPointer*> paths;
        md->getPhysicalDeviceSoftPtrs(paths);
        if (paths.empty()) listText += "\n\t" + sp->getName();
    }
    listText += "\n";
    metaDevSps.clear();
    clearErrorReports();
    // A busy device keeps its own code, since a retry can help. Other lookup failures become
    // kStorageInternalError, and the original status is found in the trace above.
    int result = kStorageInternalError;
    if (status == CRBL_ERROR_BUSY) {
        result = CRBL_ERROR_BUSY;
        if (m_isVirtual)
            reportError("FileSpecOperation", "???", CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 3125,
                        "The device nodes corresponding tothe following LUN(s) \n\t%s\n are "
                        "busy. Please retry after sometime or delete the RDM mapping manually "
                        "and use storage system commands to %s forcefully.\n",
                        listText.c_str(), words.verb.c_str());
        else
            reportError("FileSpecOperation", "???", CRBL_ERROR_BUSY, CRBL_ADMINERROR_LEVEL, 2133,
                        "The device nodes corresponding tothe following LUN(s) \n\t%s\n are "
                        "busy. Please retry after sometime or use storage system commands to "
                        "%s forcefully.\n",
                        listText.c_str(), words.verb.c_str());
    } else if (m_isVirtual) {
        reportError("FileSpecOperation", "???", result, CRBL_ADMINERROR_LEVEL, 3126,
                    "Unable to identify device nodes corresponding to the following LUN(s).\n"
                    "The following LUN(s) are not under Volume Manager control on the host:\n"
                    "\t%s\nPlease delete the RDM mapping manually and use storage system "
                    "commands to %s LUNs",
                    listText.c_str(), words.verb.c_str());
    } else {
        reportError("FileSpecOperation", "???", result, CRBL_ADMINERROR_LEVEL, 1488,
                    "Unable to identify device nodes corresponding to the following LUN(s).\n"
                    "The following LUN(s) are not under Volume Manager control on the host:\n"
                    "\t%s\nPlease use storage system commands to %s LUNs",
                    listText.c_str(), words.verb.c_str());
    }
    failure = result;
    return false;
}

// Returns true when the walk has to end, with the code in stopStatus, and false when it can go on
// to the next LUN. False does not mean that the LUN passed: a refusal that lets the walk go on is
// kept in ok, result and in some cases reason. Such a refusal at an earlier step leaves out the
// later ones.
bool FileSpecOperation::checkUnmapRemoveLunOk(const SoftPointer& lunSp, OsAssistant* os,
                                              bool disconnect, bool force, bool& ok, int& reason,
                                              int& result, int& stopStatus) {
    const removal::Words words = removal::wordsFor(disconnect);
    // Another name for stopStatus, so whatever a step stores last is what the caller returns after
    // a true.
    int& status = stopStatus;
    const std::string name = lunSp.getName();
    Held<Viziz> lun(Viziz::acquire(this, status, lunSp));
    if (!lun) {
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::checkUnmapRemoveLunsOk: Viziz::acquire of %s failed => "
                 "%d\n",
                 name.c_str(), status);
        return true;
    }
    if (!lun->exists()) {
        printOutput("\t - cannot " + words.verb + " LUN " + name + " does not exist\n");
        return false;
    }
    bool exclusive = false;
    status = disconnect ? lun->isMappedOnlyToLocalIgroups(exclusive)
                        : lun->isMappedToLocalIgroups(exclusive);
    if (status == CRBL_ERROR_LUN_NOT_MAPPED_ANY && !disconnect) {
        // A LUN no host sees is in no one's use: it is destroyed as it is. This is how the
        // user finishes a removal that failed after the LUN's unmap.
        return false;
    }
    // The listed codes are answers about the mapping, so they mark the LUN as refused and are
    // sorted out below. Any other nonzero code means that the query failed and ends the walk.
    switch (status) {
        case 0:
            break;
        case CRBL_ERROR_LUN_NOT_MAPPED_ANY:
        case CRBL_ERROR_LUN_NOT_MAPPED_LOCAL:
        case CRBL_ERROR_LUN_MAPPED_FOREIGN:
        case CRBL_ERROR_LUN_MAPPED_MIXED:
        case CRBL_ERROR_LUN_MAPPED_LOCAL:
            ok = false;
            FS_TRACE(CRBL_INFO_LEVEL,
                     disconnect ? "FileSpecOperation::checkUnmapRemoveLunsOk: canUnmap: LUN "
                                  "%s mapping error: %d\n"
                                : "FileSpecOperation::checkUnmapRemoveLunsOk: canRemove: LUN "
                                  "%s mapping error: %d\n",
                     name.c_str(), status);
            break;
        default:
            return true;
    }
    // Reached for a disconnect only, because a delete has already returned above with this code.
    if (status == CRBL_ERROR_LUN_NOT_MAPPED_ANY) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1498,
                    "LUN, %s, not mapped to any host", lun->getObjectName());
        return true;
    }
    if (status == CRBL_ERROR_LUN_NOT_MAPPED_LOCAL) {
        reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1499,
                    "LUN, %s, not mapped to this host", lun->getObjectName());
        return true;
    }
    // The remedy is to repeat the command with another option, so the walk ends here rather than
    // testing further LUNs.
    if (status == CRBL_ERROR_LUN_MAPPED_LOCAL) {
        reportError("FileSpecOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2032,
                    "LUN, %s, is mapped exclusively to this host, please issue command with "
                    "-devicetype dedicated option",
                    lun->getObjectName());
        reason = combineBlockingReason(reason, kBlockedSharedExclusive);
        return true;
    }
    // Unlike the cases above, this one lets the walk go on, so one run can name several such LUNs.
    // In result the mapping code is replaced by CRBL_ERROR_BUSY.
    if (status == CRBL_ERROR_LUN_MAPPED_FOREIGN || status == CRBL_ERROR_LUN_MAPPED_MIXED) {
        printOutput("\t - cannot " + words.verb + " LUN " + name +
                    " not mapped exclusively to this host.  \n");
        reason = combineBlockingReason(reason, kBlockedNotExclusive);
        result = CRBL_ERROR_BUSY;
        return false;
    }

    SoftPointer* mdSp = nullptr;
    status = MetaDevice::makeMetaDeviceSoftPtr(this, lunSp, mdSp);
    // Takes hold of the soft pointer before the status test, so the early return releases it as
    // well.
    HeldSoftPointer mdSpHeld(mdSp);
    if (status != 0) return true;
    Held<MetaDevice> md(MetaDevice::acquire(this, status, *mdSp));
    mdSpHeld.reset();
    if (!md) return true;
    std::string cookie;
    // The volume managers are asked about the device by this cookie further down, so an empty one
    // is a failure even when the call returns 0.
    if (md->getMpluCookie(cookie) != 0 || cookie.empty()) {
        md->m_devicePresent = false;
        reportError("FileSpecOperation", "???", kStorageInternalError, CRBL_ADMINERROR_LEVEL, 1470,
                    "Unable to determine device name associated with LUN, %s",
                    lun->getObjectName());
        status = kStorageInternalError;
        return true;
    }

    bool refused = false;
    // A nonzero status means that a path could not be examined and ends the walk. A refusal comes
    // back as status 0 with refused set and with ok and result already written, so the disk-group
    // question is not asked.
    status = checkUnmapRemoveLunPaths(*md, *lun, name, os, disconnect, ok, result, refused);
    if (status != 0) return true;
    if (refused) return false;

    bool inDiskGroup = false;
    std::string dgName;
    status = getDiskGroupOfDevice(cookie, inDiskGroup, dgName);
    if (status != 0) return true;
    if (inDiskGroup) {
        // force lifts just this obstacle: ok, reason and result stay untouched and the LUN passes.
        // The mapping, partition and file system tests above do not look at force.
        if (force) {
            printOutput("\t - " + words.gerund + " LUN " + name + " part of disk group " + dgName +
                        "\n");
        } else {
            printOutput("\t - cannot " + words.verb + " LUN " + name + " part of disk group " +
                        dgName + "\n");
            ok = false;
            reason = combineBlockingReason(reason, kBlockedByDiskGroup);
            result = CRBL_ERROR_BUSY;
        }
    }
    return false;
}

// The return value carries failures and refused carries a plain no, so that the caller can end the
// walk for the one and go on to the next LUN for the other.
int FileSpecOperation::checkUnmapRemoveLunPaths(MetaDevice& md, Viziz& lun, const std::string& name,
                                                OsAssistant* os, bool disconnect, bool& ok,
                                                int& result, bool& refused) {
    const removal::Words words = removal::wordsFor(disconnect);
    std::list<SoftPointer*> paths;
    md.getPhysicalDeviceSoftPtrs(paths);
    SoftPointerList ownPaths;
    removal::appendCopies(ownPaths, paths, false);
    int pathStatus = 0;
    for (const SoftPointer* pathSp : ownPaths) {
        Held<PhysicalDevice> path(PhysicalDevice::acquire(this, pathStatus, *pathSp));
        if (!path) break;
        // After a refusal the remaining paths are still acquired but no longer examined. The
        // message is thus printed once per LUN, while a path that cannot be acquired still reaches
        // the caller through pathStatus.
        if (refused) continue;
        std::string device;
        std::string partition;
        const int rc = path->getPartitionName(partition);
        if (rc == CRBL_ERROR_FOUND_TOO_MANY) {
            printOutput("\t - cannot " + words.verb + " LUN, " + name +
                        ", has more than one partition \n");
            result = CRBL_ERROR_BUSY;
            ok = false;
            refused = true;
            continue;
        }
        // With a single partition the file system probe runs on that partition, otherwise on the
        // path's own name.
        if (rc == 0) {
            device = partition;
            FS_TRACE(CRBL_VERBOSE_LEVEL,
                     "FileSpecOperation::checkUnmapRemoveLunsOk %s, partition: %s\n",
                     getCommandTypeName(getCmdType()), device.c_str());
        } else {
            device = path->getObjectName();
            FS_TRACE(CRBL_VERBOSE_LEVEL,
                     "FileSpecOperation::checkUnmapRemoveLunsOk %s, no partitions\n",
                     getCommandTypeName(getCmdType()));
        }
        bool has = false;
        std::string errorText;
        // A probe without an answer is an error and not a no, so it ends the walk instead of
        // letting the LUN through.
        if (os->hasFileSystem(device, has, errorText) != 0) {
            reportError("FileSpecOperation", "???", kStorageInternalError, CRBL_ADMINERROR_LEVEL,
                        1775,
                        "Unable to determine if file systems exist on the raw device "
                        "associated with LUN, %s",
                        lun.getObjectName());
            return kStorageInternalError;
        }
        if (has) {
            printOutput("\t - cannot " + words.verb + " LUN, " + name +
                        ", has file system on the raw device. \n\t   Use the -fs "
                        "option to delete file systems built on raw devices.\n");
            result = CRBL_ERROR_BUSY;
            ok = false;
            refused = true;
        }
    }
    return pathStatus;
}

// Hands the mapping code itself back, so the caller sees the exact cause. The error reports do not
// depend on verbose, the progress text does.
int FileSpecOperation::checkLunMappingForRemoval(SoftPointer* lunSp, bool disconnect) {
    const bool verbose = getCmdInfo() != nullptr && getCmdInfo()->verbose == 1;
    int status = 0;
    // This is a plain pointer, so once it is set the function must leave through the release at
    // the end; the cases below therefore break rather than return.
    Viziz* lun = Viziz::acquire(this, status, *lunSp);
    if (lun == nullptr) {
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::checkForceRemoveFileSpecs: Viziz::acquire failed, return "
                 "code %d\n",
                 status);
        if (verbose) printOutput("\t - LUN " + lunSp->getName() + " ... failed\n");
        return status;
    }
    const std::string name = lun->getFilerName() + ":" + lun->getPathName();
    // Opens a line without a line break; each branch of the switch ends it through say().
    if (verbose) printOutput("\t - LUN " + name + " ... ");
    const std::string verb = removal::wordsFor(disconnect).verb;
    bool exclusive = false;
    status = disconnect ? lun->isMappedOnlyToLocalIgroups(exclusive)
                        : lun->isMappedToLocalIgroups(exclusive);
    auto say = [&](const std::string& text) {
        if (verbose) printOutput(text);
    };
    switch (status) {
        case 0:
            say("ok\n");
            break;
        // An unmapped LUN is an error for a delete too, unlike in checkUnmapRemoveLunOk, where a
        // delete lets it pass.
        case CRBL_ERROR_LUN_NOT_MAPPED_ANY:
            say("cannot " + verb + "; not mapped to any host.\n");
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1495,
                        "LUN, %s, not mapped to any host", name.c_str());
            break;
        case CRBL_ERROR_LUN_NOT_MAPPED_LOCAL:
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1496,
                        "LUN, %s, not mapped to this host", name.c_str());
            say("cannot " + verb + "; not mapped to this host.\n");
            break;
        case CRBL_ERROR_LUN_MAPPED_MIXED:
            say("cannot " + verb + "; not mapped exclusively to this host.\n");
            reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1497,
                        "LUN, %s, not mapped exclusively to this host", name.c_str());
            break;
        case CRBL_ERROR_LUN_MAPPED_FOREIGN:
            say("cannot " + verb + "; mapped to another host.\n");
            // For device type 1 the report is left out, but the status still goes back to the
            // caller.
            if (getDeviceType() != 1)
                reportError("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1653,
                            "Cannot %s LUN, %s, mapped to another host", verb.c_str(),
                            name.c_str());
            break;
        default:
            say("failed\n");
            break;
    }
    Viziz::release(lun);
    return status;
}
