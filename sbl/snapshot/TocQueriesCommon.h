// What the table-of-contents query files share: their trace macro, the layered status codes of
// the table's module and small text helpers over the records' nullable texts.
#ifndef SBL_SNAPSHOT_TOCQUERIESCOMMON_H
#define SBL_SNAPSHOT_TOCQUERIESCOMMON_H

#include <cstring>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"

#define TOCQ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace tocq {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_INVALID_NAME);
constexpr int kParseFailed =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_STOC_PARSE_FAILED);
constexpr int kBadStoc = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_BAD_STOC);
constexpr int kLunNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_LUN_NOT_FOUND);
constexpr int kDgNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_DG_NOT_FOUND);
constexpr int kHvNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_HV_NOT_FOUND);
constexpr int kNotInitialized =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_INITIALIZED);

// A recorded text as a string; an absent text is empty.
inline std::string str(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

// For traces: an absent text shows as "(null)".
inline const char* shown(const char* text) {
    return text != nullptr ? text : "(null)";
}

// Exact comparison of a recorded text with a name; an absent text equals nothing.
inline bool sameText(const char* recorded, const std::string& name) {
    return recorded != nullptr && name == recorded;
}

inline bool hasText(const char* text) {
    return text != nullptr && *text != '\0';
}

}  // namespace tocq

#endif  // SBL_SNAPSHOT_TOCQUERIESCOMMON_H
