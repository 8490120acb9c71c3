// The host-entity engine's work on lists of LUNs: bringing freshly mapped LUNs online and
// finding the storage systems a list of LUNs lies on.
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Viziz.h"

// Brings a list of LUNs online, or collects the soft pointers of the storage systems the LUNs lie
// on. onlineLuns holds its LUN objects until the end, because the undo after a map conflict calls
// offline on the same objects, and it turns the outcome of its loop into one report and one return
// code. getFilerSpsFromVizizSps holds one LUN at a time and appends to the caller's list.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

int FileSpecOperation::onlineLuns(Operation* operation, const std::list<SoftPointer*>& luns) {
    HeldList<Viziz> objects;
    int status = Viziz::acquireList(operation, luns, objects);
    if (status != 0) return status;
    std::list<Viziz*> broughtOnline;
    std::string conflicts;
    std::string failedName;
    int conflictCount = 0;
    bool stopped = false;
    for (Viziz* lun : objects) {
        if (lun->isOnline()) continue;
        const std::string name = lun->getFilerName() + ":" + lun->getPathName();
        status = lun->online();
        const int sub = CRBL_SUBERROR(status);
        if (status == 0) {
            broughtOnline.push_back(lun);
        } else if (sub == CRBL_ERROR_VIZIZ_ONLINE) {
            FS_TRACE(CRBL_WARNING_LEVEL,
                     "FileSpecOperation::mapLunsAndCreateIgroups: LUN %s is online already. Need "
                     "to update LUN state!\n",
                     name.c_str());
            // The LUN already has the wanted state, so this counts as success. It stays out of
            // broughtOnline, so that the undo does not take down a LUN this call did not bring
            // online.
            status = 0;
        } else if (sub == CRBL_ERROR_VIZIZ_MAP_CONFLICT) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::mapLunsAndCreateIgroups: failed to online LUN %s - map "
                     "conflict, return code %d\n",
                     name.c_str(), status);
            // A map conflict does not end the loop, so one report can name several LUNs. If A and
            // C of the LUNs A, B and C conflict, B still comes online, the report lists A and C,
            // and B is set offline again.
            conflicts += "\t" + name + "\n";
            ++conflictCount;
        } else {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::mapLunsAndCreateIgroups: failed to online LUN %s, return "
                     "code %d\n",
                     name.c_str(), status);
            failedName = name;
            stopped = true;
            break;
        }
    }
    // Conflicts are tested first: when the loop met a conflict and then stopped on another error,
    // the conflict report is the one made.
    if (conflictCount > 0) {
        for (Viziz* lun : broughtOnline) lun->offline();
        operation->reportError("Viziz", "???", CRBL_ERROR_VIZIZ_OFFLINE, CRBL_COMMANDERROR_LEVEL,
                               1655,
                               "Failed to bring LUNs online, LUN ID conflict. Failed LUN%s:\n%s\n",
                               conflictCount > 1 ? "s" : "", conflicts.c_str());
        status = CRBL_ERROR_VIZIZ_OFFLINE;
    } else if (stopped) {
        operation->reportError("Viziz", "???", CRBL_ERROR_VIZIZ_OFFLINE, CRBL_COMMANDERROR_LEVEL,
                               1641, "Failed to bring LUN %s online\n", failedName.c_str());
        status = CRBL_ERROR_VIZIZ_OFFLINE;
    } else {
        status = 0;
    }
    objects.clear();
    return status;
}

int FileSpecOperation::getFilerSpsFromVizizSps(Operation* operation,
                                               const std::list<SoftPointer*>& luns,
                                               std::list<SoftPointer*>& filers, bool distinct) {
    for (const SoftPointer* sp : luns) {
        int status = 0;
        Viziz* lun = sp != nullptr ? Viziz::acquire(operation, status, *sp) : nullptr;
        if (lun == nullptr) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::getFilerSpsFromVizizSps: Viziz::acquire failed, return "
                     "code %d\n",
                     status);
            // A null entry leaves status at 0, so CRBL_ERROR_NOT_FOUND is returned for it. Entries
            // added before the failure stay in filers.
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        SoftPointer* filerSp = lun->getFilerSoftPtr();
        Viziz::release(lun);
        if (filerSp == nullptr) continue;
        // With distinct set, a storage system the caller had already put in filers is skipped too.
        if (distinct && SoftPointer::find(filers, filerSp)) continue;
        filers.push_back(filerSp);
    }
    return 0;
}
