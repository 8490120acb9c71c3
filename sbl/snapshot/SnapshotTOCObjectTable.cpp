// The table record's own operations: purge, the disk-group and host-volume look-ups, the
// snapshot id, the recorded storage volume.
#include <cassert>
#include <cstring>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/snapshot/SnapshotTOC.h"

// Answers questions about the table held in m_STOC and empties it again. The look-ups walk the
// disk-group list and the host-volume list inside each group, and hand back pointers into the
// table, not copies. Those pointers stay good until the table is purged or refilled. Results come
// back as status codes, and the output arguments of the look-ups are written on success only.
#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NO_MEMORY);
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_FOUND);
constexpr int kNotInitialized =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_NOT_INITIALIZED);

// The match is exact and case-sensitive. A record without a name matches nothing, not even an
// empty name.
bool sameName(const char* recorded, const std::string& name) {
    return recorded != nullptr && name == recorded;
}

// Gives the %s of a trace a real string when the name is absent.
const char* orNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

}  // namespace

// Empties the table but keeps the SnapshotTOC object itself. The collected flag is dropped before
// anything is freed. Record pointers obtained earlier from get_dg_info or get_hv_info must not be
// used afterwards. The answer is 0 in every case.
int SnapshotTOC::purgeSTOCInfo() {
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::purgeSTOCInfo: starting ...\n");
    m_stocDataCollected = false;
    m_STOC.clearGeneralInfo();
    stocFreeList(m_STOC.dg_info);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::purgeSTOCInfo: purging dginfo done\n");
    stocFreeList(m_STOC.basedevice_info);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::purgeSTOCInfo: purging bdinfo done\n");
    stocFreeList(m_STOC.nfs_info);
    TOC_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::purgeSTOCInfo: purging done => %d\n", 0);
    return 0;
}

int SnapshotTOC::freeSTOC_luninfo(STOC_luninfo*& list) {
    stocFreeList(list);
    return 0;
}

// Points dg at the first group of that name. The record stays owned by the table, so the caller
// must not delete it, and dg keeps its old value when the group is not found.
int SnapshotTOC::get_dg_info(const std::string& dgName, STOC_dginfo*& dg) {
    if (!isInitialized()) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::get_dg_info: STOC is not initialized => %d\n", kNotInitialized);
        return kNotInitialized;
    }
    for (STOC_dginfo* rec = m_STOC.dg_info; rec != nullptr; rec = rec->next) {
        if (sameName(rec->dg_name, dgName)) {
            dg = rec;
            return 0;
        }
    }
    TOC_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::get_dg_info: %s dg %s not found in STOC\n",
              orNull(m_snapname), dgName.c_str());
    return kNotFound;
}

// Searches one group that the caller already has. A null dg is treated like a group without the
// volume: it is traced and answered with the not-found code.
int SnapshotTOC::get_hv_info(STOC_dginfo* dg, const std::string& hvName, STOC_hvinfo*& hv) {
    if (!isInitialized()) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::get_hv_info: STOC is not initialized => %d\n", kNotInitialized);
        return kNotInitialized;
    }
    if (dg != nullptr) {
        for (STOC_hvinfo* rec = dg->hv_info; rec != nullptr; rec = rec->next) {
            if (sameName(rec->hv_name, hvName)) {
                hv = rec;
                return 0;
            }
        }
    }
    TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
              "SnapshotTOC::get_hv_info: %s hv %s not found in STOC for dg %s\n",
              orNull(m_snapname), hvName.c_str(), dg != nullptr ? orNull(dg->dg_name) : "(null)");
    return kNotFound;
}

// Two disk groups may each hold a host volume of the name; searched without a disk-group name
// the later one in the list is the answer.
int SnapshotTOC::get_hv_info(const std::string& hvName, const std::string& dgName, STOC_hvinfo*& hv,
                             STOC_dginfo** dgOut) {
    if (!isInitialized()) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::get_hv_info: STOC is not initialized => %d\n", kNotInitialized);
        return kNotInitialized;
    }
    // Matches are gathered in locals, so hv and dgOut stay untouched when the search finds
    // nothing.
    STOC_hvinfo* foundHv = nullptr;
    STOC_dginfo* foundDg = nullptr;
    for (STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        // An empty dgName lets every group through. If dg1 and dg2 both record vol1, an empty name
        // gives the record in dg2, while the name dg1 gives the one in dg1.
        if (!dgName.empty() && !sameName(dg->dg_name, dgName)) continue;
        for (STOC_hvinfo* rec = dg->hv_info; rec != nullptr; rec = rec->next) {
            if (sameName(rec->hv_name, hvName)) {
                foundHv = rec;
                foundDg = dg;
                // Leaves the inner loop only. The outer walk goes on, which is how a later group
                // replaces an earlier match.
                break;
            }
        }
    }
    if (foundHv == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL,
                  "SnapshotTOC::get_hv_info: %s hv %s not found in STOC [dg='%s']\n",
                  orNull(m_snapname), hvName.c_str(), dgName.c_str());
        return kNotFound;
    }
    hv = foundHv;
    // dgOut is optional; callers that don't need the owning group pass null.
    if (dgOut != nullptr) *dgOut = foundDg;
    return 0;
}

// Unlike get_dg_info, this makes no check that the table is initialized and traces nothing: an
// empty table just answers false.
bool SnapshotTOC::diskGroupNameInTOC(const std::string& name) const {
    for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        if (sameName(dg->dg_name, name)) return true;
    }
    return false;
}

// Looks through every group, so a true answer doesn't say which group holds the volume.
bool SnapshotTOC::hostVolNameInTOC(const std::string& name) const {
    for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr; dg = dg->next) {
        for (const STOC_hvinfo* hv = dg->hv_info; hv != nullptr; hv = hv->next) {
            if (sameName(hv->hv_name, name)) return true;
        }
    }
    return false;
}

bool SnapshotTOC::dgNameInSTOC(const char* name) const {
    // The null test must come first, because the call builds a std::string from name and that is
    // undefined for null.
    return name != nullptr && diskGroupNameInTOC(name);
}

// The device's own file system takes precedence. Without one, the first partition's embedded
// record is the answer and later partitions are not looked at. The result belongs to bd, so it
// must not be deleted.
STOC_fsinfo* SnapshotTOC::getNodeValue(STOC_basedeviceinfo* bd) {
    if (bd == nullptr) return nullptr;
    if (bd->fsinfo != nullptr) return bd->fsinfo;
    if (bd->partition_info != nullptr) return &bd->partition_info->fs_info;
    return nullptr;
}

// A null id removes the recorded one and succeeds. When memory runs out the former id is already
// gone, and the failure is also put on the operation's error reports if there is an operation.
int SnapshotTOC::setSnapId(const char* id) {
    if (!stocSetText(m_STOC.snap_id, id)) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL, "SnapshotTOC::setSnapId: No Memory for snap_id\n");
        Operation* op = getOperation();
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    return 0;
}

// Splits the recorded storage volume into its filer and volume names. It requires a table that was
// read, as m_stocRead shows.
int SnapshotTOC::getSnapshotOrigFilerAndVolNameFromSTOC(std::string& filerName,
                                                        std::string& volName) {
    if (!m_stocRead) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::getSnapshotOrigFilerAndVolNameFromSTOC: STOC is not initialized "
                  "=> %d\n",
                  kNotInitialized);
        return kNotInitialized;
    }
    if (m_STOC.snap_filervol_name == nullptr) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::getSnapshotOrigFilerAndVolNameFromSTOC: filervol read as empty "
                  "string\n");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    // Splitting into locals keeps the caller's two strings unchanged when the name can't be
    // parsed; they are assigned together at the end.
    std::string filer, rest;
    const int ret = ParseNames::splitFilerVolume(m_STOC.snap_filervol_name, filer, rest);
    if (ret != 0) {
        TOC_TRACE(CRBL_FATALERROR_LEVEL,
                  "SnapshotTOC::getSnapshotOrigFilerAndVolNameFromSTOC: filervol parse failed for "
                  "name %s\n",
                  m_STOC.snap_filervol_name);
        return ret;
    }
    filerName = filer;
    volName = rest;
    return 0;
}
