// The checks of snapshot names typed by users: their form, and that they name a snapshot of
// the volume a command works on.
#include <cstdlib>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"

// Decides whether a snapshot name typed by a user is acceptable, first by its form and then
// against the volume a command works on. checkSnapnameSyntax looks at the form alone, while
// checkSnapname also compares the volume in the name with the one it is given. Both take the type
// from getSnapNameType and send a LUN-shaped name without a qtree part to
// makeErrorInvalidSnapNameAsLun. They return 0 for an accepted name. A refusal is traced, reported
// if there is an operation, and returned as kInvalidName; the status of a failing helper call is
// passed on instead.
#define SN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)

namespace {

// Refusals for different reasons share this code; only the message number in the report tells them
// apart.
constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_INVALID_NAME);

// The name types of ParseNames that matter to snapshot names.
enum SnapNameType {
    // This type alone does not settle the matter: both checks ask hasQtreePart before they accept
    // or refuse such a name.
    kLunName = 2,          // system and a path of three or four tokens: a LUN, or a qtree's
    kVolumeName = 6,       // system and volume, no snapshot part
    kLongSnapName = 9,     // system, path and snapshot
    kPathSnapName = 10,    // path and snapshot, no system
    kShortSnapName = 11,   // a short snapshot name alone
    kShortSnapName2 = 12,  // the same as the parser reports it
    kPathName = 13,        // path of three tokens, no system, no snapshot part
};

// A malloc'ed parser result as a string; empty when the parser failed.
std::string take(int ret, char* text) {
    // A null text with status 0 also gives an empty string, so a caller that must tell failure
    // from an empty result has to keep ret. The text is copied before its buffer is freed, and
    // free accepts null.
    std::string result = ret == 0 && text != nullptr ? text : "";
    free(text);
    return result;
}

// The name checks' reports all name the class as "Snapshot" and the object as "???".
#define SN_REPORT(operation, severity, number, ...)                                     \
    do {                                                                                \
        if ((operation) != nullptr)                                                     \
            (operation)->reportError("Snapshot", "???", kInvalidName, severity, number, \
                                     __VA_ARGS__);                                      \
    } while (0)

// A LUN-shaped name whose qtree part is set names a snapshot through that qtree.
bool hasQtreePart(const std::string& name) {
    return !ParseNames::getQtreeNameOfPath(name.c_str()).empty();
}

// For these commands checkSnapname accepts a name whose volume differs from the given one.
bool isRestoreCommand(int cmdType) {
    return cmdType == SNAP_RESTORE || cmdType == KVAPI_SNAPSHOT_RESTORE ||
           cmdType == KVAPI_DATASET_SNAP_RESTORE;
}

}  // namespace

// No volume is involved, so 0 means only that the form is usable. A name of system and volume
// without a snapshot part (type 6) ends in the default branch here, whereas checkSnapname has a
// message of its own for it.
int Snapshot::checkSnapnameSyntax(Operation* operation, const std::string& name) {
    const int type = getSnapNameType(name);
    switch (type) {
        case kLunName:
            return hasQtreePart(name) ? 0 : makeErrorInvalidSnapNameAsLun(operation, name);
        case kLongSnapName:
        case kPathSnapName:
        case kShortSnapName:
        case kShortSnapName2:
        case kPathName:
            return 0;
        default:
            SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Snapshot::checkSnapnameSyntax: Invalid snapshot name type %d: \"%s\"\n", type,
                     name.c_str());
            SN_REPORT(operation, CRBL_COMMANDERROR_LEVEL, 1612, "Invalid snapshot name: %s\n",
                      name.c_str());
            return kInvalidName;
    }
}

// How much is compared depends on how much was typed: system and volume for a long name, only the
// volume path for a name without a system, and nothing for a short name.
int Snapshot::checkSnapname(Operation* operation, const std::string& name,
                            const SoftPointer& filerVolSoftPtr) {
    int type = getSnapNameType(name);
    if (type == kLunName) {
        if (!hasQtreePart(name)) return makeErrorInvalidSnapNameAsLun(operation, name);
        // From here the name counts as a long one, so the volume in it is compared too instead of
        // being accepted on form alone.
        type = kLongSnapName;
    }
    const std::string volumeName = filerVolSoftPtr.getName();
    switch (type) {
        case kVolumeName:
            SN_REPORT(operation, CRBL_COMMANDERROR_LEVEL, 1839,
                      "Bad snap name: %s - format not recognized, missing snapshot short name\n",
                      name.c_str());
            return kInvalidName;
        case kLongSnapName: {
            std::string typedVolume, qtree;
            if (!splitSnapshotName(name, typedVolume, qtree)) {
                // A LUN-shaped name through a qtree: its volume is the parser's.
                char* text = nullptr;
                const int ret = ParseNames::makeFilerVolumeName(name.c_str(), &text);
                typedVolume = take(ret, text);
                // take has already freed the text, so the parser's status can be returned
                // directly.
                if (ret != 0) return ret;
            }
            int ret = 0;
            HeldSoftPointer typedSp;
            SoftPointer* madeTypedSp = nullptr;
            // The typed volume goes through the same canonical naming as other volumes before the
            // comparison, so the check does not rest on the user's spelling.
            ret = FilerVolume::makeCname(operation, typedVolume, madeTypedSp);
            typedSp.reset(madeTypedSp);
            // A null pointer with status 0 must not be returned as it is: 0 would mean that the
            // name was accepted without any comparison.
            if (ret != 0 || !typedSp) {
                SN_TRACE(CRBL_VERBOSE_LEVEL,
                         "Snapshot:checkSnapname: Could not make FilerVolume Cname from %s",
                         typedVolume.c_str());
                return ret != 0 ? ret : CRBL_ERROR_INTERNAL_ERROR;
            }
            bool same = false;
            ret = FilerVolume::compareVolumes(operation, typedSp->getName(), volumeName, same);
            // Copied before the pointer is reset, because the trace below still prints it.
            const std::string typedName = typedSp->getName();
            typedSp.reset();
            if (ret != 0) return ret;
            // A failed comparison has already returned above, so a restore command gets past a
            // different volume but not past an error.
            if (same || (operation != nullptr && isRestoreCommand(operation->getCmdType())))
                return 0;
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::checkSnapname: invalid name: %s (%s) != filer volume %s\n",
                     name.c_str(), typedName.c_str(), volumeName.c_str());
            SN_REPORT(operation, CRBL_ADMINERROR_LEVEL, 1099,
                      "Invalid snapshot name: %s doesn't match storage system volume name %s\n",
                      name.c_str(), volumeName.c_str());
            return kInvalidName;
        }
        case kPathSnapName:
        case kPathName: {
            char* text = nullptr;
            // Both names are reduced to their volume path by the same parser call, so the system
            // in volumeName plays no part in the comparison.
            int ret = ParseNames::makeFilerVolumePath(name.c_str(), &text);
            const std::string typedPath = take(ret, text);
            text = nullptr;
            ret = ParseNames::makeFilerVolumePath(volumeName.c_str(), &text);
            const std::string volumePath = take(ret, text);
            // Two failed parses would give two empty, equal strings; the test for empty keeps them
            // from counting as a match.
            if (!typedPath.empty() && typedPath == volumePath) return 0;
            SN_TRACE(CRBL_ADMINERROR_LEVEL,
                     "Snapshot::checkSnapname: invalid name: %s != filer volume %s\n", name.c_str(),
                     volumeName.c_str());
            SN_REPORT(operation, CRBL_ADMINERROR_LEVEL, 1101,
                      "Invalid snapshot name: %s doesn't match storage system volume name %s\n",
                      name.c_str(), volumeName.c_str());
            return kInvalidName;
        }
        // A short name carries no volume that could contradict the given one.
        case kShortSnapName:
        case kShortSnapName2:
            return 0;
        // Type 0, a name neither the parser nor the qtree form recognizes, ends here as well.
        default:
            SN_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Snapshot::checkSnapname: Invalid snapshot name type %d: \"%s\"\n", type,
                     name.c_str());
            SN_REPORT(operation, CRBL_COMMANDERROR_LEVEL, 1102, "Invalid snapshot name: %s\n",
                      name.c_str());
            return kInvalidName;
    }
}

// Returns kInvalidName in every case, so callers can return its result directly. The work lies in
// the hint: the typed name is rebuilt as a long snapshot name where possible.
int Snapshot::makeErrorInvalidSnapNameAsLun(Operation* operation, const std::string& name) {
    SN_TRACE(CRBL_COMMANDERROR_LEVEL,
             "Snapshot::makeErrorInvalidSnapNameAsLun: invalid name: '%s' is lun name type\n",
             name.c_str());
    // This general example stays in the message when the name cannot be split or the long name
    // cannot be built.
    std::string suggestion = "mystoragesystem:/vol/myvol:mysnapname";
    std::string volumePart, rest;
    if (ParseNames::parseLunName(name, volumePart, rest) == 0) {
        char* longName = ParseNames::makeLongSnapshotName(volumePart.c_str(), rest.c_str());
        if (longName != nullptr) {
            suggestion = longName;
            free(longName);
        }
    }
    SN_REPORT(operation, CRBL_COMMANDERROR_LEVEL, 1098,
              "Invalid snapshot name: %s, correct format is %s\n", name.c_str(),
              suggestion.c_str());
    return kInvalidName;
}
