// The disk-group comparison a restore runs between a table collected from the live host and the
// snapshot's table, and the recorded configuration text of a disk group.
#include <string>

#include "sbl/core/ErrorReport.h"
#include "sbl/core/Operation.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/snapshot/TocQueriesCommon.h"

using namespace tocq;

namespace {

constexpr int kDeviceTypeDedicated = 0;
constexpr int kDeviceTypeShared = 1;

bool complete(const std::string& type, const std::string& mntPoint) {
    return !type.empty() && !mntPoint.empty();
}

}  // namespace

int SnapshotTOC::compareStocsForDgChanges(SnapshotTOC*& liveToc, SnapshotTOC*& snapToc,
                                          ErrorReport*& report) {
    SnapshotTOC* live = liveToc;
    SnapshotTOC* snap = snapToc;
    const char* snapName = shown(snap->m_snapname);
    Operation* op = snap->getOperation();
    std::string changes;
    for (STOC_dginfo* d = live->m_STOC.dg_info; d != nullptr; d = d->next) {
        const std::string dgName = str(d->dg_name);
        STOC_dginfo* s = nullptr;
        if (snap->get_dg_info(dgName, s) != 0) {
            TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                       "SnapshotTOC::compareStocsForDgChanges: %s -- dg %s is not found in STOC\n",
                       snapName, dgName.c_str());
            report = ErrorReport::create(snapName, "Snapshot", kDgNotFound, CRBL_COMMANDERROR_LEVEL,
                                         1139, "snapshot %s does not contain volume group %s\n",
                                         snapName, dgName.c_str());
            return kDgNotFound;
        }
        const std::string liveType = str(d->dg_type);
        const std::string snapType = str(s->dg_type);
        // The last disk group compared decides the operation's scope.
        if (op != nullptr)
            op->setDeviceType(liveType == "shared" ? kDeviceTypeShared : kDeviceTypeDedicated);
        if (snapType == "shared" && liveType == "dedicated") {
            changes += "\n For " + dgName + "\n Snapshot was taken in cluster-wide shared scope." +
                       "\n The disk group is currently node-local. Restore will do a node-local "
                       "restore only. \n";
        } else if (snapType == "dedicated" && liveType == "shared") {
            changes +=
                "\n For " + dgName + "\n Snapshot was taken in node-local scope." +
                "\n The disk group is currently cluster-wide shared. " +
                "\n Restore will do a cluster-wide restore. Other nodes will be affected. \n";
        }

        for (STOC_hvinfo* h = d->hv_info; h != nullptr; h = h->next) {
            const std::string hvName = str(h->hv_name);
            STOC_hvinfo* sh = nullptr;
            if (snap->get_hv_info(s, hvName, sh) != 0) {
                TOCQ_TRACE(CRBL_WARNING_LEVEL,
                           "SnapshotTOC::compareStocsForDgChanges: %s -- hostvol %s is not found "
                           "in STOC for dg %s\n",
                           snapName, hvName.c_str(), dgName.c_str());
                changes += " added hostvol " + hvName + "\n";
                continue;
            }
            const std::string liveFsType = str(h->fs_info.fs_type);
            const std::string liveMnt = str(h->fs_info.fs_mntpt);
            const std::string snapFsType = str(sh->fs_info.fs_type);
            const std::string snapMnt = str(sh->fs_info.fs_mntpt);
            // Mount options are not compared: they may change without changing what is restored.
            if (liveFsType == snapFsType && liveMnt == snapMnt) continue;
            TOCQ_TRACE(CRBL_WARNING_LEVEL,
                       "SnapshotTOC::compareStocsForDgChanges: %s -- fs '%s:%s' in hv %s is "
                       "different from STOC '%s:%s'\n",
                       snapName, liveFsType.c_str(), liveMnt.c_str(), hvName.c_str(),
                       snapFsType.c_str(), snapMnt.c_str());
            const bool liveComplete = complete(liveFsType, liveMnt);
            const bool snapComplete = complete(snapFsType, snapMnt);
            if (liveComplete && !snapComplete)
                changes += " unmounted or removed filesystem from hostvol " + hvName + "\n";
            else if (!liveComplete && snapComplete)
                changes += " added filesystem " + snapMnt + " on hostvol " + hvName + "\n";
            else
                changes +=
                    " new filesystem " + snapMnt + " (was: " + liveMnt + ") on " + hvName + "\n";
        }
        for (STOC_hvinfo* sh = s->hv_info; sh != nullptr; sh = sh->next) {
            const std::string hvName = str(sh->hv_name);
            STOC_hvinfo* h = nullptr;
            if (live->get_hv_info(d, hvName, h) == 0) continue;
            TOCQ_TRACE(CRBL_WARNING_LEVEL,
                       "SnapshotTOC::compareStocsForDgChanges: %s -- hostvol %s is not on a host "
                       "for dg %s\n",
                       snapName, hvName.c_str(), dgName.c_str());
            changes += " removed hostvol " + hvName + "\n";
        }
    }
    if (changes.empty()) return 0;
    report = ErrorReport::create(snapName, "Snapshot", kHvNotFound, CRBL_WARNING_LEVEL, 1177, "%s",
                                 changes.c_str());
    return kHvNotFound;
}

int SnapshotTOC::getDgConfigInfo(const std::string& dgName, std::string& config) {
    const STOC_dginfo* found = nullptr;
    for (const STOC_dginfo* dg = m_STOC.dg_info; dg != nullptr && found == nullptr; dg = dg->next)
        if (sameText(dg->dg_name, dgName)) found = dg;
    Operation* op = getOperation();
    if (found == nullptr) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getDgConfigInfo: %s : no information about %s\n",
                   shown(m_snapname), dgName.c_str());
        if (op != nullptr)
            op->reportError(shown(m_snapname), "Snapshot", kNotFound, CRBL_COMMANDERROR_LEVEL, 1068,
                            "snapshot %s does not contain volume group %s config info\n",
                            shown(m_snapname), dgName.c_str());
        return kNotFound;
    }
    if (found->dg_config_info == nullptr) {
        TOCQ_TRACE(CRBL_COMMANDERROR_LEVEL,
                   "SnapshotTOC::getDgConfigInfo: no config info in STOC for %s\n", dgName.c_str());
        if (op != nullptr)
            op->reportError(shown(m_snapname), "Snapshot", kBadStoc, CRBL_COMMANDERROR_LEVEL, 1069,
                            "snapshot %s does not have enough information\n", shown(m_snapname));
        return kBadStoc;
    }
    config = found->dg_config_info;
    TOCQ_TRACE(CRBL_VERBOSE_LEVEL, "SnapshotTOC::getDgConfigInfo: dg info: vm:%s ver:%s dg:%s\n",
               found->vm_name != nullptr ? found->vm_name : "??",
               found->vm_version != nullptr ? found->vm_version : "??", dgName.c_str());
    return 0;
}
