// Snap delete (command type 3): deletes the snapshots the command names. Nothing is deleted
// before every name has passed the checks (each snapshot once, the delete right on every
// volume and storage system, every snapshot present, those another application made refused
// or confirmed); the deletions then run one by one, a failure does not stop the next one, and
// the command ends with the status of the last failed deletion.
#include <algorithm>
#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define SD_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr int kAlready = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_EALREADY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
constexpr int kBusy = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_BUSY);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
// A snapshot refused as busy, with the LUN clones it backs.
constexpr int kMsgBusyWithLunClones = 1617;

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A word of a command line the user copies: quoted when a shell would split or expand it.
std::string shellWord(const std::string& word) {
    const bool plain = !word.empty() && word.find_first_not_of(
                                            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "0123456789/._:-+@%,=") == std::string::npos;
    if (plain) return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string joined(const std::list<std::string>& words, const std::string& separator, bool quote) {
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : separator) + (quote ? shellWord(word) : word);
    return text;
}

// The refusal's text after the clones' lines: how the user frees the snapshot.
std::string disconnectAdvice(const std::list<SnapOperation::BackedLunClone>& clones) {
    std::list<std::string> commands;
    bool allHere = true;
    for (const SnapOperation::BackedLunClone& clone : clones) {
        if (clone.disconnectArgs.empty()) {
            allHere = false;
            continue;
        }
        const std::string command = "snap disconnect " + clone.disconnectArgs;
        if (std::find(commands.begin(), commands.end(), command) == commands.end())
            commands.push_back(command);
    }
    std::string text = "Disconnect the copy made of the snapshot first";
    if (!allHere) text += " (snap disconnect of its file system, disk group, host volume or LUN)";
    text += ", then delete the snapshot.";
    if (commands.empty()) return text + "\n";
    text += " On this host:\n";
    for (const std::string& command : commands) text += "\t\t" + command + "\n";
    return text;
}

}  // namespace

int SnapOperation::snapDelete() {
    SD_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapDelete - starting\n");
    const std::string command = getCommandTypeName(getCmdType());
    if (m_snapNames.empty()) {
        printOutput(command + ": no matching snapshots\n");
        return 0;
    }
    std::list<std::string> filerNames;
    int status = collectSnapshotsToDelete(filerNames);
    if (status != 0) return status;
    status = checkRbacPermsMultiFiler(2, filerNames, "SnapOperation", "remove");
    if (status != 0) return status;
    status = checkSnapshotsToDelete();
    if (status != 0) return status;

    int result = 0;
    std::list<std::string> left;
    for (Snapshot* snapshot : m_snapshotList) {
        const int removed = snapshot->remove();
        if (removed != 0) {
            result = removed;
            // A snapshot that a connected copy rests on is refused until that copy is
            // disconnected: the same command again would only fail again.
            const std::list<BackedLunClone> clones =
                CRBL_SUBERROR(removed) == CRBL_ERROR_QUILLON_DEVICE_BUSY
                    ? lunClonesBackedBy(snapshot)
                    : std::list<BackedLunClone>();
            if (clones.empty()) {
                left.push_back(snapshot->getObjectName());
                continue;
            }
            std::string names;
            for (const BackedLunClone& clone : clones) {
                names += "\t\t" + clone.lun;
                if (!clone.hostEntity.empty()) names += " (on this host: " + clone.hostEntity + ")";
                names += "\n";
            }
            reportError(snapshot->getObjectName(), snapshot->getClassName(), removed,
                        CRBL_COMMANDERROR_LEVEL, kMsgBusyWithLunClones,
                        "Snapshot %s is busy: %s backed by it:\n%s%s", snapshot->getObjectName(),
                        clones.size() == 1 ? "this LUN clone is" : "these LUN clones are",
                        names.c_str(), disconnectAdvice(clones).c_str());
            continue;
        }
        SD_TRACE(CRBL_INFO_LEVEL, "Deleted snapshot %s\n", snapshot->getObjectName());
        printOutput(command + ": deleted snapshot " + snapshot->getObjectName() + "\n");
    }
    if (!left.empty()) {
        // The others are deleted: the user finishes with the ones left, one command each.
        std::string text =
            "\tPlease delete snapshot" + std::string(left.size() == 1 ? "" : "s") + "\n";
        for (const std::string& name : left) text += "\t\t" + name + "\n";
        text += "\twith\n";
        for (const std::string& name : left) text += "\t\t" + command + " " + name + "\n";
        printOutput(text);
    }
    return result;
}

int SnapOperation::collectSnapshotsToDelete(std::list<std::string>& filerNames) {
    const SoftPointer* previousVolume = nullptr;
    for (const std::string& name : m_snapNames) {
        SD_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapDelete %s\n", name.c_str());
        int status = 0;
        Held<Snapshot> snapshot(makeSnapshotObject(name, previousVolume, status));
        if (!snapshot) return status != 0 ? status : kNotFound;
        if (std::find(m_snapshotList.begin(), m_snapshotList.end(), snapshot.get()) !=
            m_snapshotList.end()) {
            SD_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "SnapOperation::snapDelete: failed; snapshot argument %s duplicated",
                     snapshot->getObjectName());
            reportError(snapshot->getObjectName(), snapshot->getClassName(), kAlready,
                        CRBL_COMMANDERROR_LEVEL, 1048,
                        "snapshot argument %s duplicated on command line\n",
                        snapshot->getObjectName());
            return kAlready;
        }
        status =
            checkRbacForSoftPointer("KV.SnapShot.Delete", 3, snapshot->getFilerVolumeSoftPointer());
        if (status != 0) return status;
        // The command's list holds it from here on.
        Snapshot* listed = snapshot.take();
        m_snapshotList.push_back(listed);
        SD_TRACE(CRBL_VERBOSE_LEVEL,
                 "SnapOperation::snapDelete:: Insert snapshot %s (FilerVolume: %s) to list\n",
                 listed->getObjectName(), listed->getFilerVolumeName().c_str());
        const std::string& filer = listed->getFilerName();
        if (std::find(filerNames.begin(), filerNames.end(), filer) == filerNames.end())
            filerNames.push_back(filer);
        previousVolume = listed->getFilerVolSoftPtr();
    }
    return 0;
}

int SnapOperation::checkSnapshotsToDelete() {
    int missing = 0;
    std::string missingText;
    std::list<Snapshot*> kept, dropped;
    for (Snapshot* snapshot : m_snapshotList) {
        if (snapshot->exists()) {
            kept.push_back(snapshot);
        } else if (endsWith(snapshot->getShortName(), kFallbackSuffix)) {
            // A create without fallback snapshots leaves none to take along.
            dropped.push_back(snapshot);
        } else {
            ++missing;
            missingText += "\t" + snapshot->getPrintedName() + "\n";
            kept.push_back(snapshot);
        }
    }
    if (missing != 0) {
        reportError("SnapOperation", "???", kNotFound, CRBL_COMMANDERROR_LEVEL, 1616,
                    "%d snapshot(s) NOT found on storage system:\n%s\n", missing,
                    missingText.c_str());
        return kNotFound;
    }
    m_snapshotList.swap(kept);
    Snapshot::releaseList(dropped);

    int foreign = 0;
    std::string foreignText;
    const command_info* info = getCmdInfo();
    const bool force = info != nullptr && info->force != 0;
    for (Snapshot* snapshot : m_snapshotList) {
        // Without -force a table that could not be read is no sign of a foreign snapshot: the
        // command fails with the read's report and deletes nothing. With -force the snapshot
        // counts as foreign, as before, and the user is asked.
        bool created = false;
        if (force) {
            created = snapshot->isCreatedByKelvane();
        } else {
            const int read = snapshot->readCreatedByKelvane(created);
            if (read != 0) {
                SD_TRACE(CRBL_COMMANDERROR_LEVEL,
                         "SnapOperation::snapDelete: table of %s not read => %d\n",
                         snapshot->getObjectName(), read);
                return read;
            }
        }
        if (created) continue;
        ++foreign;
        foreignText += "\t" + snapshot->getPrintedName();
        std::string dependency;
        if (snapshot->snapshotDependency(dependency) == 0) foreignText += "\t" + dependency;
        foreignText += "\n";
    }
    if (foreign == 0) return 0;
    if (!force) {
        reportError("SnapOperation", "???", kBusy, CRBL_COMMANDERROR_LEVEL, 1615,
                    "The following %d snapshot(s) NOT created by kelvane:\n%s\nPlease use -force "
                    "option to delete snapshots created by other applications\n",
                    foreign, foreignText.c_str());
        return kBusy;
    }
    if (info->noprompt != 0 || g_noprompt != 0) return 0;
    bool yes = false;
    const int asked =
        askYesNo("You requested to delete snapshots which were NOT created by Kelvane:\n " +
                     foreignText + "\nAre you sure? (y/n) ",
                 yes);
    if (asked != 0) {
        SD_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapDelete: Failure prompting user: %d\n",
                 asked);
        return asked;
    }
    if (!yes) {
        SD_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapDelete: user aborted operation\n");
        reportError("SnapOperation", "???", kUserAborted, CRBL_ADMINERROR_LEVEL, 1614,
                    "Operation aborted at user request\n");
        return kUserAborted;
    }
    return 0;
}

std::list<SnapOperation::BackedLunClone> SnapOperation::lunClonesBackedBy(Snapshot* snapshot) {
    std::list<BackedLunClone> clones;
    // Whatever the listing says is only a help to the user: it changes neither the command's
    // result nor its reports.
    const ErrorReportList before = getErrorReports();
    int status = 0;
    Held<FilerVolume> volume(
        FilerVolume::acquire(this, status, snapshot->getFilerVolumeSoftPointer()));
    std::list<SoftPointer*> luns;  // owned by the volume's cache
    SoftPointerList cloneSps;      // in the order of clones
    if (volume && status == 0 && volume->reloadVizizCache(true) == 0 &&
        volume->getVizizSoftPtrList(luns) == 0) {
        // The backing snapshot as the LUN records give it: "/vol/<volume>:<snapshot>".
        const std::string volumeName = volume->getObjectName();
        const std::string backing =
            volumeName.substr(volumeName.find(':') + 1) + ":" + snapshot->getShortName();
        for (const SoftPointer* sp : luns) {
            int acquired = 0;
            Held<Viziz> lun(acquireOrFail<Viziz>(this, acquired, *sp));
            if (!lun || lun->getBackingSnapshotName() != backing) continue;
            SoftPointer* copy = new (std::nothrow) SoftPointer(*sp);
            if (copy == nullptr) break;
            cloneSps.push_back(copy);
            clones.push_back({snapshot->getFilerName() + ":" + lun->getPathName(), "", ""});
        }
    }
    volume.reset();
    if (!clones.empty()) findHostEntitiesOfClones(cloneSps, clones);
    dropErrorReportsAddedSince(before);
    SD_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapDelete: %zu LUN clones backed by %s\n",
             clones.size(), snapshot->getObjectName());
    return clones;
}

namespace {

// What the user names to snap disconnect for the host entity the host stack found on a clone:
// a file system mounted straight on its device; for a disk group, the group's mounted file
// systems and its other started host volumes beside them, or the group itself when it has
// neither. False, and the clone left as it was, when the disk group cannot be looked at.
bool describeHostEntity(Operation* operation, const SoftPointer& entity,
                        SnapOperation::BackedLunClone& clone) {
    if (entity.getClassName() == "FileSystem") {
        clone.hostEntity = "file system " + entity.getName();
        clone.disconnectArgs = "-fs " + shellWord(entity.getName());
        return true;
    }
    if (entity.getClassName() != "DiskGroup") return false;
    int status = 0;
    Held<DiskGroup> dg(acquireOrFail<DiskGroup>(operation, status, entity));
    std::list<SoftPointer*> borrowed;
    if (!dg || dg->getHostVolumeSoftPtrs(borrowed) != 0) return false;
    const SoftPointerList hostVolumes(borrowed);
    std::list<std::string> fileSystems, bare;
    for (const SoftPointer* sp : hostVolumes) {
        Held<HostVolume> hv(acquireOrFail<HostVolume>(operation, status, *sp));
        if (!hv) return false;
        // A stopped host volume goes with its disk group without being named.
        if (hv->getState() == HOSTVOL_UNAVAIL) continue;
        SoftPointer* fs = nullptr;
        if (hv->getFileSystem(fs) != 0) return false;
        if (fs != nullptr)
            fileSystems.push_back(fs->getName());
        else
            bare.push_back(hv->getShortFullName());
    }
    const std::string dgName = dg->getDgName();
    if (fileSystems.empty()) {
        clone.hostEntity = "disk group " + dgName;
    } else {
        clone.hostEntity = std::string(fileSystems.size() == 1 ? "file system " : "file systems ") +
                           joined(fileSystems, ", ", false);
        clone.disconnectArgs = "-fs " + joined(fileSystems, " ", true);
    }
    if (!bare.empty())
        clone.disconnectArgs += std::string(clone.disconnectArgs.empty() ? "" : " ") + "-hostvol " +
                                joined(bare, " ", true);
    if (clone.disconnectArgs.empty()) clone.disconnectArgs = "-dg " + shellWord(dgName);
    return true;
}

}  // namespace

void SnapOperation::findHostEntitiesOfClones(const std::list<SoftPointer*>& lunSps,
                                             std::list<BackedLunClone>& clones) {
    // Only a clone this host's igroups map can have a device here.
    SoftPointerList deviceSps;
    std::list<BackedLunClone*> mapped;
    auto clone = clones.begin();
    for (const SoftPointer* lunSp : lunSps) {
        BackedLunClone& current = *clone++;
        int status = 0;
        Held<Viziz> lun(acquireOrFail<Viziz>(this, status, *lunSp));
        bool local = false;
        if (!lun || lun->isMappedToLocalIgroups(local) != 0 || !local) continue;
        SoftPointer* deviceSp = nullptr;
        if (MetaDevice::makeMetaDeviceSoftPtr(this, *lunSp, deviceSp) != 0) return;
        deviceSps.push_back(deviceSp);
        mapped.push_back(&current);
    }
    if (deviceSps.empty()) return;

    // The host's devices of those LUNs; a LUN the host does not see is simply not connected.
    std::list<SoftPointer*> paths;
    MetaDevice::getPhysDevSoftPtrList(this, deviceSps, true, m_allHostDeviceNames, paths);
    SoftPointer::clearList(paths);

    auto owner = mapped.begin();
    for (const SoftPointer* deviceSp : deviceSps) {
        BackedLunClone& current = **owner++;
        int status = 0;
        Held<MetaDevice> device(acquireOrFail<MetaDevice>(this, status, *deviceSp));
        std::string cookie;
        if (!device || device->getMpluCookie(cookie) != 0 || cookie.empty()) continue;
        SoftPointerList found;
        std::list<SoftPointer*> entities;
        std::list<MetaDevice*> rest;
        status = findDiskGroupsByDevices({device.get()}, entities, rest);
        found.splice(found.end(), entities);
        if (status != 0) continue;
        if (!found.empty()) {
            describeHostEntity(this, *found.front(), current);
            continue;
        }
        // Neither a disk group nor a file system: the device itself, taken by its LUN.
        std::list<SoftPointer*> own;
        if (device->getPhysicalDeviceSoftPtrs(own) != 0 || own.empty()) continue;
        current.hostEntity = "device " + own.front()->getName();
        current.disconnectArgs = "-lun " + shellWord(current.lun);
    }
}
