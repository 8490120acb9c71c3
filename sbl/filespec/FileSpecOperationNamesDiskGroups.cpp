// Disk-group names of a command: a name with one wildcard expanded over the volume managers'
// disk groups, and the volume manager that holds a named disk group.
#include <algorithm>
#include <string>

#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"

// Finds disk groups by pattern and picks the volume manager that a command should use for a disk
// group. Both methods walk the list from VmAssistant::getAssistants and put their questions to
// each manager. getMatchingDiskGroups gives up on the first manager that fails and leaves the
// caller's list as it was. findVolumeManagerForDg reports a failed query and goes on, since
// another manager may still give the answer.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

bool sameTypeIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has, and would run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), caseInsensitiveCharEqual);
}

}  // namespace

// Appends a soft pointer for each disk group that matches. A pattern that matches nothing returns
// 0 and adds nothing, so the caller has to look at the list to tell.
int FileSpecOperation::getMatchingDiskGroups(const std::string& pattern, const std::string& vmType,
                                             std::list<SoftPointer*>& dgSps) {
    const size_t star = pattern.find('*');
    // The first and last star differ only when there are at least two. With no star both searches
    // give npos, and the pattern passes as a plain name.
    if (star != pattern.rfind('*')) {
        reportError("???", "FileSpecOperation", CRBL_ERROR_INVALID_NAME, CRBL_COMMANDERROR_LEVEL,
                    1532, "Invalid name: %s. Please use only one wildcard in the name\n",
                    pattern.c_str());
        return CRBL_ERROR_INVALID_NAME;
    }
    // Without a wildcard the pattern matches only itself.
    const std::string prefix = star == std::string::npos ? pattern : pattern.substr(0, star);
    const std::string suffix = star == std::string::npos ? "" : pattern.substr(star + 1);
    auto matches = [&](const std::string& name) {
        if (star == std::string::npos) return name == pattern;
        // The length test keeps prefix and suffix from sharing characters: "a*a" does not match
        // "a", since 1 is less than 1 + 1. It also keeps name.size() - suffix.size() from wrapping
        // below zero. "dg*log" splits into "dg" and "log" and matches "dglog" as well as "dg1log".
        return name.size() >= prefix.size() + suffix.size() &&
               name.compare(0, prefix.size(), prefix) == 0 &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };

    // Matches gather here first, so that a failure halfway can drop them without touching dgSps.
    std::list<SoftPointer*> found;
    int status = 0;
    for (VmAssistant* assistant : VmAssistant::getAssistants()) {
        CRBL_ASSERT(assistant != NULL);
        if (assistant == nullptr) continue;
        if (!vmType.empty() && vmType != assistant->getName()) continue;
        StringList names;
        std::string errorText;
        if (assistant->getDiskGroupNames(names, errorText) != 0) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::getMatchingDiskGroups: %s failed to list disk groups: "
                     "%s\n",
                     assistant->getName().c_str(), errorText.c_str());
            SoftPointer::clearList(found);
            return CRBL_ERROR_VOLUME_MGR_ERROR;
        }
        for (const std::string& name : names) {
            if (!matches(name)) continue;
            SoftPointer* dgSp = nullptr;
            status = DiskGroup::makeSoftPointer(this, vmType, name, dgSp);
            // This leaves only the loop over names; the status test after it ends the loop over
            // managers.
            if (status != 0) break;
            found.push_back(dgSp);
        }
        // A disk group that could not be named must not read as success because a later
        // volume manager's scan went well.
        if (status != 0) break;
    }
    if (status != 0) {
        SoftPointer::clearList(found);
        return status;
    }
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::getMatchingDiskGroups: %s matches %d\n",
             pattern.c_str(), static_cast<int>(found.size()));
    // splice moves the list nodes over without copying and leaves found empty, so the soft
    // pointers now belong to the caller's list.
    dgSps.splice(dgSps.end(), found);
    return 0;
}

// Decides in order: a given type is looked up by name, a lone manager is taken without being
// asked, and otherwise the one manager holding the disk group, and the host volume if one is
// named, is chosen. vmAssistant is non-null only when 0 is returned.
int FileSpecOperation::findVolumeManagerForDg(const std::string& vmType, const std::string& dgName,
                                              const std::string& hostVolName,
                                              VmAssistant*& vmAssistant) {
    vmAssistant = nullptr;
    const std::list<VmAssistant*> assistants = VmAssistant::getAssistants();
    if (!vmType.empty()) {
        for (VmAssistant* assistant : assistants) {
            if (assistant != nullptr && sameTypeIgnoringCase(vmType, assistant->getName())) {
                vmAssistant = assistant;
                return 0;
            }
        }
        reportError("???", "FileSpecOperation", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1581,
                    "Could not find VmAssistant of type %s", vmType.c_str());
        return CRBL_ERROR_NOT_FOUND;
    }
    if (assistants.size() == 1 && assistants.front() != nullptr) {
        vmAssistant = assistants.front();
        return 0;
    }
    // Shared by two outcomes: no disk group to search by, and a search that found no holder.
    auto notSpecified = [this]() {
        reportError("???", "FileSpecOperation", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1565,
                    "Volume manager for operation not specified; please specify volume manager "
                    "with -volmgr flag");
        return CRBL_ERROR_NOT_FOUND;
    };
    if (dgName.empty()) return notSpecified();

    for (VmAssistant* assistant : assistants) {
        CRBL_ASSERT(assistant != NULL);
        if (assistant == nullptr) continue;
        std::string errorText;
        bool holds = false;
        int status = assistant->hasDiskGroup(dgName, holds, errorText);
        if (status != 0) {
            reportError("???", "FileSpecOperation", status, CRBL_ADMINERROR_LEVEL, 1582,
                        "Volume Manager %s failed hasDiskGroup call", assistant->getName().c_str());
            // The failure is reported but does not become the return code; a later manager that
            // holds the disk group still makes the call succeed.
            continue;
        }
        if (!holds) continue;
        if (!hostVolName.empty()) {
            bool hasVolume = false;
            status = assistant->hasHostVol(dgName, hostVolName, hasVolume, errorText);
            if (status != 0) {
                reportError("???", "FileSpecOperation", status, CRBL_ADMINERROR_LEVEL, 1563,
                            "Volume Manager %s failed hasHostVol call",
                            assistant->getName().c_str());
                continue;
            }
            if (!hasVolume) continue;
        }
        // A second holder makes the choice ambiguous. If two managers both hold "dg1", the first
        // is stored in vmAssistant, and the second clears it again and returns
        // CRBL_ERROR_FOUND_TOO_MANY, without asking any managers after it.
        if (vmAssistant != nullptr) {
            vmAssistant = nullptr;
            if (!hostVolName.empty()) {
                reportError("???", "FileSpecOperation", CRBL_ERROR_FOUND_TOO_MANY,
                            CRBL_COMMANDERROR_LEVEL, 1583,
                            "Found multiple volume managers  with disk group %s and host volume "
                            "%s; please specify Volume manager with -volmgr flag",
                            dgName.c_str(), hostVolName.c_str());
            } else {
                reportError("???", "FileSpecOperation", CRBL_ERROR_FOUND_TOO_MANY,
                            CRBL_COMMANDERROR_LEVEL, 1583,
                            "Found multiple volume managers  with disk group %s; please specify "
                            "Volume manager with -volmgr flag",
                            dgName.c_str());
            }
            return CRBL_ERROR_FOUND_TOO_MANY;
        }
        vmAssistant = assistant;
    }
    if (vmAssistant != nullptr) return 0;
    return notSpecified();
}
