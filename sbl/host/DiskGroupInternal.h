// What the DiskGroup*.cpp units share: the trace macro, the layered codes of the class and the
// report helper that every failure of a group goes through.
#ifndef SBL_HOST_DISKGROUPINTERNAL_H
#define SBL_HOST_DISKGROUPINTERNAL_H

#include "common/crbl_errors.h"
#include "log/trace.h"

#define DG_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_DISKGROUP, __VA_ARGS__)

namespace dgcodes {
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_DISKGROUP, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_DISKGROUP, CRBL_ERROR_NOT_FOUND);
constexpr int kVmError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_DISKGROUP, CRBL_ERROR_VOLUME_MGR_ERROR);
constexpr int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_DISKGROUP, CRBL_ERROR_INVALID_NAME);
// init's refusal of the short name carries the host-volume module, as the group's callers
// have always seen it.
constexpr int kShortNameRefused = CRBL_LAYERED_CODE(CRBL_SBL, SBL_HOSTVOLUME, CRBL_ERROR_NOT_FOUND);
// "Not supported" answers of the id queries, whatever layer they come from.
inline bool isNotSupported(int status) {
    return status % 1000 == CRBL_ERROR_NOT_SUPPORTED;
}
}  // namespace dgcodes

#endif  // SBL_HOST_DISKGROUPINTERNAL_H
