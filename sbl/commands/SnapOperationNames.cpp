// The snapshot names of a snapshot command and the objects they name. A command gives full
// snapshot names, names short of a storage system or a volume, names ending in "*", storage
// volumes or storage systems; these members turn them into the command's list of full names
// "<storage system>:/vol/<volume>:<snapshot>", find a name's storage volume and make its
// snapshot object. Bad names of the listings are recorded for snap show to report at its end
// rather than failing the command.
#include <stdlib.h>

#include <iterator>
#include <list>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"

#define SN_OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Object and class passed to reportError when the typed name itself is at fault. The volume
// listing passes the volume name and "FilerVolume" instead.
const char* const kObjName = "SnapOperation";
const char* const kClassName = "???";
// Layered form of the invalid-name error. CRBL_ERROR_NO_MEMORY and CRBL_ERROR_NOT_FOUND are
// returned from this code in their plain form, so a caller that compares statuses meets both
// kinds.
const int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);

// Name types of ParseNames::getNameType.
constexpr int kLunName = 2;
constexpr int kVolumeName = 6;
// The one type that snapshotVolumeName resolves without a default volume. A path with a snapshot
// borrows the default volume's storage system, and the two short types borrow the whole volume.
constexpr int kFullSnapshotName = 9;
constexpr int kVolumePathAndSnapshot = 10;
constexpr int kShortName = 11;
constexpr int kShortNameToken = 12;

// saveSnapshotNames puts this between a snapshot name and "*", and replaceWildcardSnapNames looks
// for it to know which names to expand when wildcard support is off. Both must use the same text.
const char* const kRollbackInfix = ".RESTORE_ROLLBACK_";

// A malloc'ed text of ParseNames into a string (empty for null), freed here.
std::string takeText(char* text) {
    std::string value = text != nullptr ? text : "";
    free(text);
    return value;
}

bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// The snapshot part of a name ("" when it has none or does not parse).
std::string shortPartOf(const std::string& name) {
    // A failed parse may still have set the text, so it is freed on that path too. The caller sees
    // only "" and cannot tell a failure from a name without a snapshot part.
    char* out = nullptr;
    if (ParseNames::makeSnapshotName(name.c_str(), &out) != 0) {
        free(out);
        return "";
    }
    return takeText(out);
}

}  // namespace

// Each typed name grows into a small list of its own, which is expanded if needed and then moved
// to the end of m_snapNames, so the typed order is kept. With both delete options on, deleting
// "s1" starts from three names: "s1", "s1.RESTORE_ROLLBACK_*" and "s1" with kFallbackSuffix. On an
// error return the names of earlier elements stay in m_snapNames.
int SnapOperation::saveSnapshotNames(const cmd_element& element) {
    if (element.count < 1) return 0;
    const int type = getCmdType();
    // A name that a snapshot is to be given may hold no control character: the storage
    // system takes one, and every listing would then break the name over lines. Names of
    // snapshots that exist already stay usable, so snap rename checks only its new name.
    const bool creates = type == SNAP_CREATE || type == KVAPI_SNAPSHOT_CREATE;
    // Creating commands check from index 0 and snap rename from index 1, so of {old, new} only the
    // new name is tested. For other commands the condition is false at once and the loop does
    // nothing. The check runs before the first name is stored, so a refusal leaves m_snapNames as
    // it was.
    for (int i = creates ? 0 : 1; (creates || type == SNAP_RENAME) && i < element.count; ++i) {
        if (element.names == nullptr || element.names[i] == nullptr) continue;
        if (!ParseNames::hasControlCharacter(element.names[i])) continue;
        reportError(kObjName, kClassName, kInvalidName, CRBL_COMMANDERROR_LEVEL, 1612,
                    "Invalid snapshot name: %s\n", ParseNames::printable(element.names[i]).c_str());
        return kInvalidName;
    }
    // Volume of the latest expansion, the default for later wildcard names that lack one: after
    // "fs1:/vol/v1:a*", a following "b*" is expanded on v1. A name that is not expanded does not
    // change it, so a plain full name gives no default to the names after it.
    Held<FilerVolume> current;
    for (int i = 0; i < element.count; ++i) {
        if (element.names == nullptr || element.names[i] == nullptr) continue;
        const std::string name = element.names[i];
        std::list<std::string> added{name};
        std::string working = name;
        bool rollbackAdded = false;
        // From here on working, not name, decides whether there is something to expand: for "s1"
        // it becomes "s1.RESTORE_ROLLBACK_*". A name typed with "*" gets no rollback companion,
        // since the text would then hold a "*" before its end and be refused.
        if (type == SNAP_DELETE && g_removeRollbackSnaps && !contains(name, "*")) {
            working = name + kRollbackInfix + "*";
            added.push_back(working);
            rollbackAdded = true;
        }
        // A wildcard name covers the fallback snapshots it matches; "<prefix>*-kvxvbbsfallback"
        // would be refused for its "*" before the end.
        if (type == SNAP_DELETE && g_createVbbsFallbackSnaps == 1 &&
            !contains(name, kFallbackSuffix) && !contains(name, "*"))
            added.push_back(name + kFallbackSuffix);

        // The rollback names snap delete adds are always expanded: left as they are they name
        // no snapshot and the delete would fail on them.
        const bool wildcard = contains(working, "*");
        // Only delete and show may use "*" once wildcard support is on. With support off "*" is no
        // special character here, and a typed "s*" goes into the list unchanged.
        if (wildcard && g_supportWildcardSnapNames && type != SNAP_DELETE && type != SNAP_SHOW) {
            reportError(kObjName, kClassName, kInvalidName, CRBL_COMMANDERROR_LEVEL, 1147,
                        "Invalid snapshot name %s -- '%c' symbol is not allowed in snapname\n",
                        working.c_str(), '*');
            return kInvalidName;
        }
        // With support off this is reached only for the rollback name added above. The whole of
        // added is passed, and names without "*" come back untouched.
        if (wildcard && (g_supportWildcardSnapNames || rollbackAdded)) {
            FilerVolume* found = nullptr;
            const int status = replaceWildcardSnapNames(current.get(), added, found);
            // A name whose volume was not found keeps the volume of the expansion before.
            if (found != nullptr) current.reset(found);
            // current already holds the volume found, so this return gives it back as well.
            if (status != 0) return status;
        }
        // added may be empty by now: a wildcard that matched no snapshot adds nothing and is no
        // error here. m_snapNames can therefore end up shorter than the typed list, as well as
        // longer.
        m_snapNames.splice(m_snapNames.end(), added);
    }
    return 0;
}

// Expands the names ending in "*" in place. A name whose volume is not found, or whose snapshots
// cannot be listed, stays in the list with its "*" and the result is still 0; only a misplaced "*"
// or lack of memory fails the call. lastVolume belongs to the caller afterwards, on failure too,
// and is null if no volume was found.
int SnapOperation::replaceWildcardSnapNames(FilerVolume* defaultVolume,
                                            std::list<std::string>& names,
                                            FilerVolume*& lastVolume) {
    lastVolume = nullptr;
    // The loop header does not advance: each branch either steps past its name or replaces it and
    // continues behind the replacements.
    for (auto it = names.begin(); it != names.end();) {
        const std::string name = *it;
        if (name.empty() || !contains(name, "*") ||
            (!g_supportWildcardSnapNames && !contains(name, kRollbackInfix))) {
            ++it;
            continue;
        }
        // find gives the first "*", so this also refuses a name with two of them: in "a*b*" it is
        // at 1 while the last position is 3. "ab*" passes with 2 and 2.
        if (name.find('*') != name.size() - 1) {
            reportError(kObjName, kClassName, kInvalidName, CRBL_COMMANDERROR_LEVEL, 1164,
                        "Invalid snapshot name %s -- '%c' symbol cannot be used in the middle of "
                        "snapname\n",
                        name.c_str(), '*');
            return kInvalidName;
        }

        // The "*" itself does not parse as part of a name; any letter in its place does.
        const std::string prefix = name.substr(0, name.size() - 1);
        int status = 0;
        // For "fs1:/vol/v1:*" the name looked up is "fs1:/vol/v1:x", so a wildcard without any
        // letters still has a snapshot part to parse. The status only goes to the trace.
        FilerVolume* volume = findFilerVolume(prefix + "x", defaultVolume, status);
        if (volume == nullptr) {
            SN_OP_TRACE(CRBL_INFO_LEVEL,
                        "SnapOperation::replaceWildcardSnapNames: no volume for %s (%d)\n",
                        name.c_str(), status);
            ++it;
            continue;
        }
        // Only the last volume found is handed out, so the one before is given back here.
        // defaultVolume is left alone and remains the default for the rest of the list.
        FilerVolume::release(lastVolume);
        lastVolume = volume;

        std::list<std::string> snapshots;
        if (volume->getSnapshotNames(snapshots) != 0) {
            ++it;
            continue;
        }
        const std::string shortPrefix = shortPartOf(prefix);
        // A prefix ending in ":" asks for all snapshots of the volume. The empty test comes first
        // because back() must not be called on an empty string.
        const bool all = !prefix.empty() && prefix.back() == ':';
        // An empty short prefix would match every snapshot in the comparison below, and snap
        // delete uses this expansion. Unless the name clearly asked for all of them, it is left
        // unexpanded.
        if (shortPrefix.empty() && !all) {
            ++it;
            continue;
        }
        std::list<std::string> matches;
        for (const std::string& snapshot : snapshots) {
            // Compares only the leading characters: prefix "ab" takes "ab1" and leaves "ac". A
            // snapshot name shorter than the prefix, such as "a", compares unequal and is left out
            // too.
            if (!all && snapshot.compare(0, shortPrefix.size(), shortPrefix) != 0) continue;
            char* full =
                ParseNames::makeLongSnapshotName(volume->getObjectName(), snapshot.c_str());
            // A null name is taken as lack of memory. The matches gathered so far are dropped,
            // while names keeps this wildcard and what earlier ones became.
            if (full == nullptr) {
                addErrorReport(ErrorReport::createNoMemory());
                return CRBL_ERROR_NO_MEMORY;
            }
            matches.push_back(takeText(full));
        }
        SN_OP_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::replaceWildcardSnapNames: %s -> %d names\n",
                    name.c_str(), static_cast<int>(matches.size()));
        // erase returns the name after the wildcard and splice puts the matches before it, so
        // {"a*", "b"} becomes {"a1", "a2", "b"} with the loop going on at "b". The matches are not
        // visited again, so a "*" inside a real snapshot name is not expanded.
        it = names.erase(it);
        names.splice(it, matches);
    }
    return 0;
}

// Empties names as it goes, adding the snapshots of each usable volume to m_snapNames. A bad
// volume is recorded and skipped, and only lack of memory makes the result nonzero. count serves
// just as an early way out; the loop runs on the list itself. After each recorded failure the
// reports are saved into kept, and both returns below the loop's start restore them, which a new
// return must do as well.
int SnapOperation::saveSnapshotNamesFromFilerVol(std::list<std::string>& names, int count) {
    if (count < 1) return 0;
    ErrorReportList kept;
    while (!names.empty()) {
        // A copy, because pop_front destroys the element while the name is still needed for
        // reports.
        const std::string name = names.front();
        names.pop_front();

        if (ParseNames::getNameType(name.c_str()) != kVolumeName) {
            reportError(name, "FilerVolume", kInvalidName, CRBL_COMMANDERROR_LEVEL, 1210,
                        "Bad storage system volume name: %s\n", name.c_str());
            m_errorFilerVolNames.push_back(name);
            saveErrorReportList(kept);
            continue;
        }

        std::string volumeName = name;
        HeldSoftPointer volumeSp;
        SoftPointer* madeVolumeSp = nullptr;
        int status = FilerVolume::makeCname(this, volumeName, madeVolumeSp);
        volumeSp.reset(madeVolumeSp);
        // A missing canonical name is put down to the storage system, whose name goes into
        // m_errorFilerNames. If not even that can be parsed, the volume name is recorded as well
        // and the storage system entry is an empty string, so readers of that list must expect
        // one.
        if (status != 0 || !volumeSp) {
            std::string filerName, path;
            const int parseStatus = ParseNames::parseFilerName(name, filerName, path);
            if (parseStatus != 0) {
                reportError(name, "FilerVolume", parseStatus, CRBL_COMMANDERROR_LEVEL, 1602,
                            "Bad storage system volume name: %s - could not parse storage "
                            "system name\n",
                            name.c_str());
                m_errorFilerVolNames.push_back(name);
                filerName.clear();
            }
            m_errorFilerNames.push_back(filerName);
            saveErrorReportList(kept);
            continue;
        }

        Held<FilerVolume> volume(FilerVolume::acquire(this, status, *volumeSp));
        if (!volume) {
            m_errorFilerVolNames.push_back(name);
            saveErrorReportList(kept);
            continue;
        }
        // Acquiring the object does not prove that the volume is there, so this is asked
        // separately before its snapshots are listed.
        if (!volume->exists()) {
            reportError(name, "FilerVolume", kInvalidName, CRBL_COMMANDERROR_LEVEL, 1603,
                        "storage system volume %s does not exist\n", name.c_str());
            m_errorFilerVolNames.push_back(name);
            saveErrorReportList(kept);
            continue;
        }

        std::list<std::string> snapshots;
        status = volume->getSnapshotNames(snapshots);
        if (status != 0) {
            // The listing failure is the volume's error: recorded with its report like a bad
            // name, so snap show prints it and goes on with the other volumes.
            m_errorFilerVolNames.push_back(name);
            saveErrorReportList(kept);
            continue;
        }
        for (const std::string& snapshot : snapshots) {
            char* full =
                ParseNames::makeLongSnapshotName(volume->getObjectName(), snapshot.c_str());
            if (full == nullptr) {
                // The names added before this point stay in m_snapNames, including those of
                // earlier volumes.
                addErrorReport(ErrorReport::createNoMemory());
                restoreErrorReportList(kept);
                return CRBL_ERROR_NO_MEMORY;
            }
            m_snapNames.push_back(takeText(full));
        }
    }
    restoreErrorReportList(kept);
    return 0;
}

// Turns each storage system into the list of its volumes and passes that to
// saveSnapshotNamesFromFilerVol. A storage system that cannot be acquired is recorded and skipped.
// A failed volume listing, or a volume that cannot be acquired, ends the call with its status
// instead.
int SnapOperation::saveSnapshotNamesFromFiler(const cmd_element& element) {
    if (element.count < 1 || element.names == nullptr) return 0;
    ErrorReportList kept;
    int result = 0;
    for (int i = 0; i < element.count; ++i) {
        if (element.names[i] == nullptr) continue;
        const std::string filerName = element.names[i];
        HeldSoftPointer filerSp;
        SoftPointer* madeFilerSp = nullptr;
        int status = Filer::makeCname(this, filerName, madeFilerSp);
        filerSp.reset(madeFilerSp);
        // The soft pointer is used only if it was made. acquire writes status through its
        // reference, but the object being null is what decides.
        Held<Filer> filer(status == 0 && filerSp ? Filer::acquire(this, status, *filerSp)
                                                 : nullptr);
        if (!filer) {
            m_errorFilerNames.push_back(filerName);
            saveErrorReportList(kept);
            continue;
        }

        std::list<QuillonVolumeInfo> volumes;
        QuillonJunctionMap junctions;
        status = filer->volume_list_info(volumes, junctions);
        if (status != 0) {
            // The listing is given back on failure too, since it may have been filled in part.
            filer->free_volume_list_info(volumes, junctions);
            restoreErrorReportList(kept);
            return status;
        }

        std::list<std::string> volumeNames;
        for (const QuillonVolumeInfo& info : volumes) {
            // The loop below leaves by break, never by return, so that free_volume_list_info after
            // it runs in each case. The status tells afterwards whether the loop was cut short.
            char* longName = ParseNames::makeLongVolumeName(filerName.c_str(), info.name.c_str());
            char* path = nullptr;
            // After a failure path is freed and set to null, so the single test below covers both
            // calls and its free does not free the text twice.
            if (longName != nullptr && ParseNames::makeFilerVolumePath(longName, &path) != 0) {
                free(path);
                path = nullptr;
            }
            if (longName == nullptr || path == nullptr) {
                free(longName);
                free(path);
                status = CRBL_ERROR_NO_MEMORY;
                addErrorReport(ErrorReport::createNoMemory());
                break;
            }
            std::string volumePath = takeText(path);
            free(longName);
            HeldSoftPointer volumeSp;
            SoftPointer* madeVolumeSp = nullptr;
            status = FilerVolume::makeCname(this, *filerSp, volumePath, madeVolumeSp);
            volumeSp.reset(madeVolumeSp);
            Held<FilerVolume> volume(status == 0 && volumeSp
                                         ? FilerVolume::acquire(this, status, *volumeSp)
                                         : nullptr);
            if (!volume) {
                // acquire can give no object and still leave status 0. Without a nonzero code here
                // the check after the loop would take the shortened list for a complete one.
                if (status == 0) status = CRBL_ERROR_NOT_FOUND;
                break;
            }
            // The acquired object's own name is passed on, and the next step must recognise it as
            // a volume name, or it would be recorded as a bad one.
            volumeNames.push_back(volume->getObjectName());
        }
        filer->free_volume_list_info(volumes, junctions);
        if (status != 0) {
            restoreErrorReportList(kept);
            return status;
        }

        const int count = static_cast<int>(volumeNames.size());
        // A storage system without volumes has no snapshots to add.
        result = count > 0 ? saveSnapshotNamesFromFilerVol(volumeNames, count) : 0;
    }
    restoreErrorReportList(kept);
    return result;
}

// Works out the volume's name from the text first and acquires the volume second. The caller must
// release the result. A null result comes with a nonzero status.
FilerVolume* SnapOperation::findFilerVolume(const std::string& snapName, FilerVolume* defaultVolume,
                                            int& status) {
    std::string volumeName;
    if (!snapshotVolumeName(snapName, defaultVolume, volumeName, status)) return nullptr;
    return findFilerVolumeNamed(volumeName, status);
}

// Works on the name alone and acquires nothing. Given a default volume v1 on fs1, "/vol/v2:s"
// yields v2 on fs1 and "s" yields v1 itself. volumeName is to be used only when the result is
// true; each false result sets a nonzero status and has an error reported or made.
bool SnapOperation::snapshotVolumeName(const std::string& snapName, FilerVolume* defaultVolume,
                                       std::string& volumeName, int& status) {
    status = 0;
    volumeName.clear();
    switch (const int type = ParseNames::getNameType(snapName.c_str())) {
        case kLunName:
            status = kInvalidName;
            Snapshot::makeErrorInvalidSnapNameAsLun(this, snapName);
            return false;
        case kVolumeName:
            status = kInvalidName;
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1844,
                        "Bad snap name: %s - format not recognized, missing snapshot short "
                        "name\n",
                        snapName.c_str());
            return false;
        // The name carries its own storage system and volume, so a default volume is ignored even
        // when one is given.
        case kFullSnapshotName: {
            char* out = nullptr;
            status = ParseNames::makeFilerVolumeName(snapName.c_str(), &out);
            volumeName = takeText(out);
            if (status != 0 || volumeName.empty()) {
                // An empty volume name with status 0 is a failure as well, and the caller relies
                // on false meaning a nonzero status.
                if (status == 0) status = kInvalidName;
                reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1047,
                            "Invalid snapshot name: %s\n", snapName.c_str());
                return false;
            }
            break;
        }
        case kVolumePathAndSnapshot: {
            // Only the storage system is taken from the default volume; the volume comes from the
            // path in the name.
            if (defaultVolume == nullptr) {
                status = kInvalidName;
                reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1045,
                            "Invalid snapshot name: %s - storage system name is missing\n",
                            snapName.c_str());
                return false;
            }
            char* path = nullptr;
            status = ParseNames::makeFilerVolumePath(snapName.c_str(), &path);
            const std::string volumePath = takeText(path);
            char* full = status == 0
                             ? ParseNames::makeLongVolumeName(defaultVolume->getFilerName().c_str(),
                                                              volumePath.c_str())
                             : nullptr;
            volumeName = takeText(full);
            // takeText turns null into "", so this one test catches a path that did not parse as
            // well as a long name that was not made. Both end as kInvalidName, whatever the parser
            // returned.
            if (volumeName.empty()) {
                status = kInvalidName;
                reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1047,
                            "Invalid snapshot name: %s\n", snapName.c_str());
                return false;
            }
            break;
        }
        case kShortName:
        case kShortNameToken:
            if (defaultVolume == nullptr) {
                status = kInvalidName;
                reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1046,
                            "Invalid snapshot name: %s - storage system volume name is missing\n",
                            snapName.c_str());
                return false;
            }
            volumeName = defaultVolume->getObjectName();
            break;
        default:
            SN_OP_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::findFilerVolume: %s type %d\n",
                        snapName.c_str(), type);
            status = kInvalidName;
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1047,
                        "Invalid snapshot name: %s\n", snapName.c_str());
            return false;
    }
    return true;
}

FilerVolume* SnapOperation::findFilerVolumeNamed(std::string volumeName, int& status) {
    HeldSoftPointer volumeSp;
    SoftPointer* madeVolumeSp = nullptr;
    status = FilerVolume::makeCname(this, volumeName, madeVolumeSp);
    volumeSp.reset(madeVolumeSp);
    if (status != 0 || !volumeSp) {
        SN_OP_TRACE(CRBL_COMMANDERROR_LEVEL,
                    "SnapOperation::findFilerVolume: no canonical name for %s (%d)\n",
                    volumeName.c_str(), status);
        if (status == 0) status = kInvalidName;
        return nullptr;
    }
    FilerVolume* volume = FilerVolume::acquire(this, status, *volumeSp);
    // Keeps the promise that null comes with a nonzero status, which makeSnapshotObject passes on
    // unchanged.
    if (volume == nullptr && status == 0) status = CRBL_ERROR_NOT_FOUND;
    return volume;
}

// With a null defaultVolSp only a full snapshot name works, because nothing can supply a missing
// volume. The caller must release the result. An object does not mean that the snapshot exists:
// callers ask exists() for that.
Snapshot* SnapOperation::makeSnapshotObject(const std::string& snapName,
                                            const SoftPointer* defaultVolSp, int& status) {
    status = 0;
    Held<FilerVolume> defaultVolume;
    if (defaultVolSp != nullptr) {
        defaultVolume.reset(FilerVolume::acquire(this, status, *defaultVolSp));
        // A default volume that was named but cannot be acquired fails the call, even if snapName
        // is full and would not have needed it.
        if (!defaultVolume) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            return nullptr;
        }
    }
    Held<FilerVolume> volume(findFilerVolume(snapName, defaultVolume.get(), status));
    // The default volume matters only for finding the right one, so it is given back before the
    // snapshot work starts.
    defaultVolume.reset();
    if (!volume) return nullptr;
    return makeSnapshotObjectOn(snapName, volume.get(), status);
}

// For a caller that has the volume already. The volume is only borrowed: it is neither kept nor
// released here.
Snapshot* SnapOperation::makeSnapshotObjectOn(const std::string& snapName, FilerVolume* volume,
                                              int& status) {
    status = 0;
    const int type = getCmdType();
    // Snap show and the API's snapshot list skip this check; other commands get no snapshot object
    // on a volume that it refuses.
    if (type != SNAP_SHOW && !m_isKvapiSnapList) {
        bool restricted = false;
        status = volume->checkRestrictedTwinvol(restricted);
        // A restricted clone the command may run on answers 0 and is used.
        if (status != 0) return nullptr;
    }

    char* out = nullptr;
    const int parsed = ParseNames::makeSnapshotName(snapName.c_str(), &out);
    const std::string shortName = takeText(out);
    if (shortName.empty()) {
        // Parsing that succeeds but yields no text is treated as lack of memory. CRBL_SUBERROR
        // takes the plain code out of a layered status, so the comparison works with either form.
        if (parsed == 0 || CRBL_SUBERROR(parsed) == CRBL_ERROR_NO_MEMORY) {
            status = CRBL_ERROR_NO_MEMORY;
            addErrorReport(ErrorReport::createNoMemory());
        } else {
            status = kInvalidName;
            reportError(kObjName, kClassName, status, CRBL_COMMANDERROR_LEVEL, 1047,
                        "Invalid snapshot name: %s\n", snapName.c_str());
        }
        return nullptr;
    }

    SoftPointer volumeSp(volume);
    HeldSoftPointer snapshotSp;
    SoftPointer* madeSnapshotSp = nullptr;
    status = Snapshot::makeCname(this, volumeSp, "", shortName, madeSnapshotSp);
    snapshotSp.reset(madeSnapshotSp);
    if (status != 0 || !snapshotSp) {
        if (status == 0) status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    Snapshot* snapshot = Snapshot::acquire(this, status, *snapshotSp);
    if (snapshot == nullptr) {
        SN_OP_TRACE(CRBL_ADMINERROR_LEVEL,
                    "SnapOperation::makeSnapshotObject: acquire of %s failed with %d\n",
                    snapName.c_str(), status);
        // The status from acquire goes only to the trace and the caller sees CRBL_ERROR_NO_MEMORY,
        // so the trace is the place to look for the real cause.
        status = CRBL_ERROR_NO_MEMORY;
        return nullptr;
    }
    return snapshot;
}

// oldName must be a full name, as no default volume is passed. The result is that of the rename
// alone: once the storage system has renamed the snapshot, a failure in the follow-up steps does
// not turn it into an error.
int SnapOperation::renameSnapshotInVol(const std::string& oldName, const std::string& newName) {
    int status = 0;
    Held<Snapshot> snapshot(makeSnapshotObject(oldName, nullptr, status));
    if (!snapshot) return status;
    status = snapshot->rename(this, newName);
    if (status == 0) {
        // The volume's snapshot list and the snapshot objects this process keeps would still
        // show the old name: a later look-up of either name in this command must see the
        // rename.
        snapshot->setExists(false);
        const SoftPointer volumeSp = snapshot->getFilerVolumeSoftPointer();
        // Kept apart from status so that a volume that cannot be acquired or refreshed is traced
        // without changing the result.
        int refreshed = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(this, refreshed, volumeSp));
        if (volume) {
            refreshed = volume->refreshSnapshotList();
            volume.reset();
        }
        if (refreshed != 0)
            SN_OP_TRACE(CRBL_ADMINERROR_LEVEL,
                        "SnapOperation::renameSnapshotInVol: snapshot list of %s not refreshed "
                        "(%d)\n",
                        volumeSp.getName().c_str(), refreshed);
        SoftPointer* renamedSp = nullptr;
        const int named =
            Snapshot::makeCname(this, volumeSp, snapshot->getSnapQtree(), newName, renamedSp);
        HeldSoftPointer renamedHeld(renamedSp);
        // The canonical name is made only to look for an object already in the data bank. If there
        // is none, there is no stale state to correct and nothing is created. The object found is
        // not released here, since this code did not acquire it.
        if (named == 0 && renamedSp != nullptr) {
            auto* kept = dynamic_cast<Snapshot*>(
                SblDataBank::find(renamedSp->getName().c_str(), "Snapshot"));
            if (kept != nullptr) kept->setExists(true);
        }
    }
    return status;
}
