// The length a snapshot name may have. A storage system refuses a name over 255 characters,
// but only once the command has frozen its file systems and written its tables of contents;
// and the product itself makes longer names of a given one (the multi-volume temporary name,
// the fallback copy's name). Asked of the longest of them before anything is frozen or made,
// so that a name too long is refused with nothing done.
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ParseNames.h"

namespace {

constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);
// What both dialects' storage systems take as a snapshot's name.
constexpr size_t kMaxSnapNameLength = 255;

// The short snapshot name of a name as typed, the name itself when it has none.
std::string shortPart(const std::string& name) {
    if (name.find(':') == std::string::npos && name.find('/') == std::string::npos) return name;
    char* parsed = nullptr;
    std::string shortName;
    if (ParseNames::makeSnapshotName(name.c_str(), &parsed) == 0 && parsed != nullptr)
        shortName = parsed;
    free(parsed);
    return shortName.empty() ? name : shortName;
}

// The longest name the command would give a snapshot of the name.
std::string longestForm(const std::string& name, bool temporary, bool fallback) {
    const std::string shortName = shortPart(name);
    std::string longest = shortName;
    auto consider = [&longest](const std::string& form) {
        if (form.size() > longest.size()) longest = form;
    };
    if (temporary) consider(SnapOperation::makeTemporarySnapName(shortName, time(nullptr)));
    if (fallback) consider(shortName + SnapOperation::kFallbackSuffix);
    return longest;
}

}  // namespace

bool SnapOperation::snapNameTooLong(const std::string& name, bool temporary, bool fallback) {
    return longestForm(name, temporary, fallback).size() > kMaxSnapNameLength;
}

int SnapOperation::checkSnapNameLengths(const std::string& name, bool temporary, bool fallback) {
    const std::string shortName = shortPart(name);
    const std::string longest = longestForm(name, temporary, fallback);
    if (longest.size() <= kMaxSnapNameLength) return 0;

    CrblTrace(CRBL_COMMANDERROR_LEVEL, CRBL_SBL, SBL_OPERATION,
              "SnapOperation::checkSnapNameLengths: %s gives a name of %d characters\n",
              ParseNames::printable(shortName).c_str(), static_cast<int>(longest.size()));
    if (longest == shortName)
        reportError("SnapOperation", "???", kInvalidName, CRBL_COMMANDERROR_LEVEL, 2961,
                    "Invalid snapshot name: %s\nThe name has %d characters; a snapshot name may "
                    "have at most %d.\n",
                    ParseNames::printable(shortName).c_str(), static_cast<int>(shortName.size()),
                    static_cast<int>(kMaxSnapNameLength));
    else
        reportError("SnapOperation", "???", kInvalidName, CRBL_COMMANDERROR_LEVEL, 2961,
                    "Invalid snapshot name: %s\nThis command would also name a snapshot %s, "
                    "which has %d characters; a snapshot name may have at most %d.\n",
                    ParseNames::printable(shortName).c_str(),
                    ParseNames::printable(longest).c_str(), static_cast<int>(longest.size()),
                    static_cast<int>(kMaxSnapNameLength));
    return kInvalidName;
}
