// What the table-of-contents renaming files share: their trace macro, the layered status codes
// and small helpers over the records' nullable texts.
#ifndef SBL_SNAPSHOT_SNAPSHOTTOCNAMESCOMMON_H
#define SBL_SNAPSHOT_SNAPSHOTTOCNAMESCOMMON_H

#include <cstdlib>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ParseNames.h"
#include "sbl/snapshot/StocRecords.h"

#define TOCN_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace tocnames {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
constexpr int kParseFailed =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_STOC_PARSE_FAILED);

inline std::string str(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

inline const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

// "<system>:/vol/<volume>" of a LUN record; empty when its names do not make one.
inline std::string lunVolumeName(const STOC_luninfo* lun) {
    if (lun == nullptr) return std::string();
    char* name = ParseNames::makeLongVolumeName(lun->filer_name, lun->filervol_name);
    std::string result = name != nullptr ? name : "";
    free(name);
    return result;
}

// "<system>:/vol/<volume>" for a system and a volume given as "/vol/<volume>" or bare; empty
// for a deeper path.
inline std::string longVolumeName(const std::string& filer, const std::string& volume) {
    char* name = ParseNames::makeLongVolumeName(filer.c_str(), volume.c_str());
    std::string result = name != nullptr ? name : "";
    free(name);
    return result;
}

}  // namespace tocnames

#endif  // SBL_SNAPSHOT_SNAPSHOTTOCNAMESCOMMON_H
