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
            const std::list<std::string> clones =
                CRBL_SUBERROR(removed) == CRBL_ERROR_QUILLON_DEVICE_BUSY
                    ? lunClonesBackedBy(snapshot)
                    : std::list<std::string>();
            if (clones.empty()) {
                left.push_back(snapshot->getObjectName());
                continue;
            }
            std::string names;
            for (const std::string& clone : clones) names += "\t\t" + clone + "\n";
            reportError(snapshot->getObjectName(), snapshot->getClassName(), removed,
                        CRBL_COMMANDERROR_LEVEL, kMsgBusyWithLunClones,
                        "Snapshot %s is busy: %s backed by it:\n%sDisconnect the copy made of "
                        "the snapshot first (snap disconnect of its file system, disk group, "
                        "host volume or LUN), then delete the snapshot.\n",
                        snapshot->getObjectName(),
                        clones.size() == 1 ? "this LUN clone is" : "these LUN clones are",
                        names.c_str());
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

std::list<std::string> SnapOperation::lunClonesBackedBy(Snapshot* snapshot) {
    std::list<std::string> clones;
    // Whatever the listing says is only a help to the user: it changes neither the command's
    // result nor its reports.
    const ErrorReportList before = getErrorReports();
    int status = 0;
    Held<FilerVolume> volume(
        FilerVolume::acquire(this, status, snapshot->getFilerVolumeSoftPointer()));
    std::list<SoftPointer*> luns;  // owned by the volume's cache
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
            clones.push_back(snapshot->getFilerName() + ":" + lun->getPathName());
        }
    }
    dropErrorReportsAddedSince(before);
    SD_TRACE(CRBL_INFO_LEVEL, "SnapOperation::snapDelete: %zu LUN clones backed by %s\n",
             clones.size(), snapshot->getObjectName());
    return clones;
}
