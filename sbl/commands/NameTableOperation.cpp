/*
 * Adds, lists and deletes entries of a file-backed table that maps a storage system to one name;
 * the Kind supplies the texts, lock, file key and message numbers. init sorts the command words
 * into name and filerNames, which the run functions then work through. Add and delete hold one
 * lock from reading the file to writing it back, with the map member as the working copy, while a
 * listing locks only for its read. A system that fails does not stop the others, and the last such
 * failure becomes the command's status.
 */
#include "sbl/commands/NameTableOperation.h"

#include <memory>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"

#define NT_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr size_t kSystemColumnLeast = 14;  // "appliance name"
constexpr size_t kSystemColumnGap = 3;

// Text at or over the width comes back uncut. The test also keeps the unsigned subtraction from
// wrapping to a huge count.
std::string padded(const std::string& text, size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// The status a command ends with, as the user sees it: a storage call's layered code becomes
// the plain code its report shows, as the other command families answer.
int plainStatus(int status) {
    if (status == 0) return 0;
    // This temporary report is built only for its code conversion, hence message number 0 and no
    // text.
    return ErrorReport("NameTableOperation", "???", status, CRBL_ADMINERROR_LEVEL, 0, "")
        .toCrblError();
}

}  // namespace

// Conversion happens only at this outer step, so the run functions can still compare raw codes
// such as CRBL_ERROR_NOT_FOUND.
int NameTableOperation::addEntries() {
    return plainStatus(addRun());
}

int NameTableOperation::listEntries() {
    return plainStatus(listRun());
}

int NameTableOperation::deleteEntries() {
    return plainStatus(deleteRun());
}

// For an add the first word is the name to store and the rest are systems: "ig1 sysA sysB" gives
// name ig1 and two filerNames. For a delete or listing every word goes to filerNames.
int NameTableOperation::init(int type, command_info* record) {
    int ret = initCommand(record);
    if (ret != 0) return ret;
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    if (type != kind.addType && type != kind.listType && type != kind.deleteType)
        return CRBL_ERROR_NOT_SUPPORTED;
    const cmd_element* list =
        record != nullptr ? &record->cmd_elements[CMD_ELEMENT_FILER] : nullptr;
    const int count = list != nullptr && list->names != nullptr ? list->count : 0;
    for (int i = 0; i < count; ++i) {
        // A null word becomes an empty one and keeps its place, so the add and delete runs can
        // refuse it with their own message.
        const std::string word = list->names[i] != nullptr ? list->names[i] : "";
        if (type == kind.addType && i == 0)
            name = word;
        else
            filerNames.push_back(word);
    }
    return 0;
}

std::string NameTableOperation::filePath() const {
    const char* path = config_get_string(kind.fileKey);
    return path != nullptr ? path : "";
}

// Without parallel operations no lock is taken and 0 is returned. unlock tests the same flag, so
// the flag must not change between the two calls.
int NameTableOperation::lock() {
    return g_enableParallelOps == 1 ? acquireLock(kind.lockType) : 0;
}

int NameTableOperation::unlock() {
    return g_enableParallelOps == 1 ? releaseLock(kind.lockType) : 0;
}

// The caller must hold the lock. The report always carries CRBL_ERROR_NOT_FOUND, but the returned
// status is the file reader's own, which lets callers tell a missing file from other failures.
int NameTableOperation::readUnlocked() {
    const std::string path = filePath();
    int status = NameTableFile::read(path, map);
    if (status != 0) {
        NT_TRACE(CRBL_INFO_LEVEL, "%s: cannot read %s file '%s'\n", kind.objectName, kind.word,
                 path.c_str());
        reportError(kind.objectName, "???", CRBL_ERROR_NOT_FOUND, CRBL_ADMINERROR_LEVEL,
                    kind.msgOpenRead, "Failed to open %s configuration file", kind.word);
    }
    return status;
}

// Writes the whole map, so it must have been read under the same lock, or entries stored in
// between by another process are lost.
int NameTableOperation::writeUnlocked() {
    const std::string path = filePath();
    int status = NameTableFile::write(path, map);
    if (status != 0) {
        NT_TRACE(CRBL_FATALERROR_LEVEL, "%s: cannot write %s file '%s'\n", kind.objectName,
                 kind.word, path.c_str());
        reportError(kind.objectName, "???", CRBL_ERROR_NOT_FOUND, CRBL_FATALERROR_LEVEL,
                    kind.msgOpenWrite, "Failed to open %s configuration file", kind.word);
    }
    return status;
}

int NameTableOperation::readMap() {
    map.clear();
    int status = lock();
    if (status != 0) return status;
    status = readUnlocked();
    const int released = unlock();
    // A failed release outranks the read status, so listRun does not take it for a missing file.
    return released != 0 ? released : status;
}

int NameTableOperation::writeMap() {
    int status = lock();
    if (status != 0) return status;
    status = writeUnlocked();
    const int released = unlock();
    return released != 0 ? released : status;
}

// Rights are checked here only under the "owm" method, and root passes without a check. A type
// other than add or delete would send checkRbac an empty list.
int NameTableOperation::checkConfigRights(const std::string& filerName, int type) {
    if (!isRbacMethod("owm")) return 0;
    OperationUserCred cred;
    int status = getUserCred(cred);
    if (status != 0) return status;
    if (cred.userName == "root") return 0;
    RbacResourceList resources;
    if (type == kind.addType)
        resources.push_back({filerName, "KV.Config.Write", 1});
    else if (type == kind.deleteType)
        resources.push_back({filerName, "KV.Config.Delete", 1});
    return checkRbac(resources);
}

// Each column is as wide as its longest cell, but no narrower than its heading. With a
// 19-character system and the value "ig1" under "igroup name", the columns are 19 + 3 = 22 and 11
// wide, and the rule is 33 dashes.
std::string NameTableOperation::formatListing(const NameTableFile::Map& map, const char* heading,
                                              size_t headingWidth) {
    size_t first = kSystemColumnLeast;
    size_t second = headingWidth;
    for (const auto& [system, value] : map) {
        first = std::max(first, system.size());
        second = std::max(second, value.size());
    }
    first += kSystemColumnGap;
    std::string text = padded("appliance name", first) + padded(heading, second) + "\n";
    text += std::string(first + second, '-') + "\n";
    for (const auto& [system, value] : map)
        text += padded(system, first) + padded(value, second) + "\n";
    return text;
}

int NameTableOperation::listRun() {
    int status = readMap();
    // readUnlocked has already filed a report by now, so it must be cleared along with the status.
    if (status == CRBL_ERROR_NOT_FOUND) {
        // No file yet: nothing is configured, which is no error for a listing.
        clearErrorReports();
        status = 0;
    }
    if (status != 0) return status;
    // Checked before anything is printed, so a refusal shows no part of the table.
    status = checkRbacAllFilers("KV.Config.Read");
    if (status != 0) return status;
    printOutput(formatListing(map, kind.heading, kind.headingWidth));
    return 0;
}

int NameTableOperation::deleteRun() {
    int status = lock();
    if (status != 0) return status;
    // Unlike in the add and list runs, a missing file is an error here, since there is nothing to
    // delete from.
    status = readUnlocked();
    if (status != 0) {
        const int released = unlock();
        return released != 0 ? released : status;
    }
    int itemStatus = 0;
    // Systems are handled one by one against the changing map: "sysA sysA" deletes the entry, then
    // reports no entry for the second word, and the command ends with that failure although the
    // deletion is written.
    for (const std::string& filerName : filerNames) {
        int item = 0;
        if (filerName.empty()) {
            reportError(kind.objectName, "???", CRBL_ERROR_INVALID_NAME, CRBL_ADMINERROR_LEVEL,
                        kind.msgEmptySystem, "Empty storage system Name");
            item = CRBL_ERROR_INVALID_NAME;
        } else if (map.find(filerName) == map.end()) {
            reportError(kind.objectName, "???", CRBL_ERROR_OBJECT_NOT_FOUND, CRBL_ADMINERROR_LEVEL,
                        kind.msgNoEntry, "Could not find %s configuration for appliance: %s",
                        kind.word, filerName.c_str());
            item = CRBL_ERROR_OBJECT_NOT_FOUND;
        } else {
            item = checkConfigRights(filerName, kind.deleteType);
            if (item == 0) {
                map.erase(filerName);
                printOutput(std::string("Deleted ") + kind.word +
                            " configuration for appliance: " + filerName + " \n");
            }
        }
        if (item != 0) itemStatus = item;
    }
    status = writeUnlocked();
    const int released = unlock();
    // A write failure comes first, then a failed release, then the last per-system failure.
    if (status != 0) return status;
    if (released != 0) return released;
    return itemStatus;
}

int NameTableOperation::addRun() {
    if (name.empty()) {
        reportError(kind.objectName, "???", CRBL_ERROR_INVALID_NAME, CRBL_ADMINERROR_LEVEL,
                    kind.msgEmptyName, "%s", kind.emptyNameText);
        return CRBL_ERROR_INVALID_NAME;
    }
    if (filerNames.empty()) {
        // Nothing to store for: refused before the file is touched.
        reportError(kind.objectName, "???", CRBL_ERROR_INVALID_NAME, CRBL_ADMINERROR_LEVEL,
                    kind.msgEmptySystem, "Empty storage system Name");
        return CRBL_ERROR_INVALID_NAME;
    }
    int status = lock();
    if (status != 0) return status;
    status = readUnlocked();
    if (status == CRBL_ERROR_NOT_FOUND) {
        // No file yet: the add makes it.
        clearErrorReports();
        status = 0;
    }
    // Any other read failure stops the add before the write, which would otherwise replace entries
    // that could not be read.
    if (status != 0) {
        const int released = unlock();
        return released != 0 ? released : status;
    }
    int itemStatus = 0;
    for (const std::string& filerName : filerNames) {
        int item = 0;
        if (filerName.empty()) {
            reportError(kind.objectName, "???", CRBL_ERROR_INVALID_NAME, CRBL_ADMINERROR_LEVEL,
                        kind.msgEmptySystem, "Empty storage system Name");
            itemStatus = CRBL_ERROR_INVALID_NAME;
            continue;
        }
        SoftPointer* made = nullptr;
        item = Filer::makeCname(this, filerName, made);
        HeldSoftPointer softPtr(made);
        // Success without a pointer counts as not found, because softPtr is dereferenced below.
        if (item == 0 && softPtr == nullptr) item = CRBL_ERROR_NOT_FOUND;
        if (item != 0) {
            NT_TRACE(CRBL_INFO_LEVEL, "%s: no storage system %s => %d\n", kind.objectName,
                     filerName.c_str(), item);
            itemStatus = item;
            continue;
        }
        // From here to the release there must be no continue or return, or the acquired system
        // would not be released.
        Filer* filer = Filer::acquire(this, item, *softPtr);
        if (filer == nullptr) {
            itemStatus = item != 0 ? item : CRBL_ERROR_NOT_FOUND;
            continue;
        }
        item = checkConfigRights(filerName, kind.addType);
        // The system is asked about the name only after the rights check has passed.
        if (item == 0) item = checkOnSystem(*filer, filerName);
        if (item == 0) {
            // The key is the system's own object name, which may differ from the typed word. Two
            // spellings of one system share an entry, and a later add replaces its name. deleteRun
            // compares typed words with these keys.
            const std::string key = filer->getObjectName();
            map[key] = name;
            printOutput(std::string("Added ") + kind.word + " configuration for appliance: " + key +
                        " \n");
        }
        Filer::release(filer);
        if (item != 0) itemStatus = item;
    }
    // Written even when some systems failed, so the entries that passed are kept.
    status = writeUnlocked();
    const int released = unlock();
    if (status != 0) return status;
    if (released != 0) return released;
    return itemStatus;
}
