// Storage systems whose failover pair is not in a normal state: detection, the warning before
// long commands, and the report that tells the user how to recover when LUNs provisioned
// without the host preparation checks could not be discovered.
#include <string>

#include "assistant/i86pc/OsAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"

// Asks each storage system whether its pair is in a normal state and turns the answer into a
// console warning, a yes/no decision or a recovery report. detectFilerInFailover does the asking;
// the other methods gather its input, from one storage system or from a list of LUNs, and
// interpret its output list. Lists of failed-over systems hold the caller's own pointers, so they
// are usable only while the input list's objects live. Error reports present before a query are
// saved and then either restored or freed, so a side question does not disturb the reports of the
// running command.
#define FS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILESPEC, __VA_ARGS__)

namespace {

// Counterpart of saveErrorReportList for paths that do not restore: a saved list ends either here
// or in restoreErrorReportList.
void freeReportList(ErrorReportList& list) {
    ErrorReport::cleanErrorReportList(list, "saved error reports");
}

// Joins the user-given names of the storage systems with ", "; a storage system that cannot be
// acquired ends the naming (its status is returned, the names so far kept).
int joinFilerNames(Operation* operation, const std::list<SoftPointer*>& filerSps,
                   const char* caller, std::string& names, int& named) {
    // Only the counter is reset; names is appended to, so callers pass an empty string. The
    // separator depends on named: two systems a and b give "a, b" with named 2.
    named = 0;
    for (const SoftPointer* sp : filerSps) {
        int status = 0;
        Held<Filer> filer(sp != nullptr ? Filer::acquire(operation, status, *sp) : nullptr);
        if (!filer) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL, "FileSpecOperation::%s: failed to acquire filer %s\n",
                     caller, sp != nullptr ? sp->getName().c_str() : "");
            // A null pointer leaves status at 0, so CRBL_ERROR_NOT_FOUND stands in and a
            // broken-off naming never looks like success.
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        if (named > 0) names += ", ";
        names += filer->getFilerName();
        ++named;
    }
    return 0;
}

}  // namespace

// Appends to failoverFilerSps without clearing it, and adds the same pointers that came in. If a
// storage system cannot be acquired the method returns at once, keeping the entries already found,
// so a caller that ignores the status works with a partial list.
int FileSpecOperation::detectFilerInFailover(const std::list<SoftPointer*>& filerSps,
                                             std::list<SoftPointer*>& failoverFilerSps) {
    int found = 0;
    for (SoftPointer* sp : filerSps) {
        int status = 0;
        Held<Filer> filer(sp != nullptr ? Filer::acquire(this, status, *sp) : nullptr);
        if (!filer) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::detectFilerInFailover: failed to acquire filer %s\n",
                     sp != nullptr ? sp->getName().c_str() : "");
            return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        }
        // Saved anew for each storage system and only after the acquire succeeded, so reports from
        // a failed acquire stay for the caller, while those of a failed state query can be
        // dropped.
        ErrorReportList saved;
        saveErrorReportList(saved);
        bool normal = true;
        status = filer->isCfStateNormal(normal);
        if (status != 0) {
            // A pair whose state cannot be read is treated as failed over, and the failed
            // query must not leave a report behind.
            FS_TRACE(CRBL_WARNING_LEVEL,
                     "FileSpecOperation::detectFilerInFailover: failover state of %s unknown "
                     "(%d), taken as failed over\n",
                     filer->getFilerName().c_str(), status);
            failoverFilerSps.push_back(sp);
            ++found;
            // Clearing has to come before restoring; in the other order the restored reports would
            // be wiped along with those of the query.
            clearErrorReports();
            restoreErrorReportList(saved);
        } else {
            if (!normal) {
                FS_TRACE(CRBL_INFO_LEVEL,
                         "FileSpecOperation::detectFilerInFailover: filer %s is in failover\n",
                         filer->getFilerName().c_str());
                failoverFilerSps.push_back(sp);
                ++found;
            }
            freeReportList(saved);
        }
    }
    FS_TRACE(CRBL_INFO_LEVEL, "FileSpecOperation::detectFilerInFailover: %d filer(s) in failover\n",
             found);
    return 0;
}

// Prints one warning for all failed-over systems, or nothing if none could be named. Both helper
// statuses are ignored, because whatever was found before a failure is still worth printing.
int FileSpecOperation::warnIfFilerInFailover(const std::list<SoftPointer*>& filerSps) {
    ErrorReportList saved;
    saveErrorReportList(saved);
    std::list<SoftPointer*> failover;
    const std::list<SoftPointer*> copy = filerSps;
    detectFilerInFailover(copy, failover);
    std::string names;
    int named = 0;
    joinFilerNames(this, failover, "warnIfFilerInFailover", names, named);
    // Uses the number of names joined, not the size of failover, so the grammar fits the text even
    // if naming stopped early: one name gives "Filer a is", two give "Filers a, b are".
    if (named > 0) {
        printOutput("WARNING: ");
        if (named == 1) {
            printOutput("Filer ");
            printOutput(names);
            printOutput(" is ");
        } else {
            printOutput("Filers ");
            printOutput(names);
            printOutput(" are ");
        }
        printOutput("in failover state. \n");
        printOutput("\tThis command may take several minutes.\n");
    }
    // The warning never fails the command: whatever it met is dropped.
    clearErrorReports();
    restoreErrorReportList(saved);
    return 0;
}

int FileSpecOperation::warnIfOneFilerInFailover(const SoftPointer& filerSp) {
    // The list needs non-const pointers, so a local copy is made. Its address may go into the list
    // because warnIfFilerInFailover keeps no pointer after it returns.
    SoftPointer copy(filerSp);
    const std::list<SoftPointer*> one{&copy};
    return warnIfFilerInFailover(one);
}

int FileSpecOperation::warnIfFilersOfLunsInFailover(const std::list<SoftPointer*>& lunSps) {
    std::list<SoftPointer*> filers;
    const int status = getFilerSpsFromVizizSps(this, lunSps, filers);
    // Failing to map LUNs to their storage systems is passed on, unlike trouble in the warning
    // itself, which always answers 0.
    if (status != 0) return status;
    warnIfFilerInFailover(filers);
    return 0;
}

// Builds the single report that replaces the reports of a failed LUN preparation. discoverNewLuns
// calls it after clearing those and putting back the earlier ones.
void FileSpecOperation::makeErrorReportSpecialFailoverCase(const std::list<SoftPointer*>& lunSps) {
    std::string lunLines;
    int lunCount = 0;
    for (const SoftPointer* sp : lunSps) {
        int status = 0;
        Held<Viziz> lun(sp != nullptr ? Viziz::acquire(this, status, *sp) : nullptr);
        if (!lun) {
            FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "FileSpecOperation::makeErrorReportSpecialFailoverCase: failed to acquire "
                     "lun %s\n",
                     sp != nullptr ? sp->getName().c_str() : "");
            // The first LUN that cannot be acquired ends the listing, yet the report is still
            // made. lunCount and lunLines cover the same LUNs, so the number of LUNs to prepare
            // matches the number listed for removal.
            break;
        }
        ++lunCount;
        // One line per LUN: storage system a with path /vol/x/l gives a tab, then "a:/vol/x/l".
        lunLines += "\t" + lun->getFilerName() + ":" + lun->getPathName() + "\n";
    }

    // Callers make this report only once the failed-over storage systems were found; should
    // asking again fail now, the report still goes out, naming what could be found.
    std::list<SoftPointer*> failover;
    const int detected = detectFilersOfLunsInFailover(lunSps, failover);
    if (detected != 0 || failover.empty())
        FS_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "FileSpecOperation::makeErrorReportSpecialFailoverCase: failover detection "
                 "gave %d with %zu storage system(s)\n",
                 detected, failover.size());

    std::string names;
    int named = 0;
    const int status =
        joinFilerNames(this, failover, "makeErrorReportSpecialFailoverCase", names, named);

    std::string text;
    if (failover.size() > 1)
        text = "Storage systems " + names + " are ";
    else
        text = "Storage system " + names + " is ";
    text += "currently failed over.\n";
    text +=
        "Normal checks for host preparation for LUN provisioning would take a very\n"
        "long time for this filer.  Kelvane attempted to provision a LUN without\n"
        "these checks and was unable to discover LUNs. Most likely host preparation\n"
        "is needed. In this case provisioning cannot continue until preparation has\n"
        "occurred.\n"
        "You need to perform the following steps:\n"
        "\n"
        "  + Remove the following LUNs:\n";
    text += lunLines;
    text += "\n  + Perform host preparation for at least " + std::to_string(lunCount) +
            " LUNs. You can do this\n"
            "    either with the command 'kelvane config prepare luns', or manually.\n"
            "\n"
            "  + Re-issue the Kelvane operation that you just attempted.  With\n"
            "    the host properly prepared, the operation will now succeed.\n"
            "\n"
            "Notes:\n"
            "\n";
    text +=
        "  + For details on recovering from this error, see the chapter on\n"
        "    host preparation for LUNs in the Kelvane Installation and\n"
        "    Administration Guide.\n"
        "\n";
    text +=
        "  + If you do run 'kelvane config prepare luns', note that it may\n"
        "    take a very long time to complete, perhaps as long as a few hours.\n"
        "\n"
        "  + You can avoid any delay by performing the operations manually\n"
        "    that Kelvane would perform.";
    text +=
        " The same chapter of the Kelvane Installation and\n"
        "    Administration Guide describes these manual steps.\n";
    // The status stored in the report is the one from joining the names; the detection status only
    // goes to the trace.
    addErrorReport(
        new ErrorReport("FileSpecOperation", "???", status, CRBL_ADMINERROR_LEVEL, 1717, text));
}

// Goes from LUNs to their storage systems and then to the failed-over ones. When the first step
// fails, failoverFilerSps is left as it was.
int FileSpecOperation::detectFilersOfLunsInFailover(const std::list<SoftPointer*>& lunSps,
                                                    std::list<SoftPointer*>& failoverFilerSps) {
    std::list<SoftPointer*> filers;
    const int status = getFilerSpsFromVizizSps(this, lunSps, filers);
    if (status != 0) return status;
    return detectFilerInFailover(filers, failoverFilerSps);
}

int FileSpecOperation::isFilerInFailover(const SoftPointer& filerSp, bool& inFailover) {
    SoftPointer copy(filerSp);
    const std::list<SoftPointer*> one{&copy};
    std::list<SoftPointer*> failover;
    const int status = detectFilerInFailover(one, failover);
    // inFailover is written only on success, so callers must check the status before reading it. A
    // state that could not be read still gives status 0 and true, because detection counts it as
    // failed over.
    if (status == 0) inFailover = !failover.empty();
    return status;
}

// Answers true only if the first OS assistant says it cannot handle failover and at least one
// storage system is failed over. With no OS assistant the capability is assumed and the answer is
// false.
bool FileSpecOperation::ifAvoidValidateHostPrepForLuns(const std::list<SoftPointer*>& filerSps) {
    bool canHandleFailover = true;
    const std::list<OsAssistant*> osAssistants = OsAssistant::getAssistants();
    if (!osAssistants.empty()) {
        std::string errorText;
        // Kept apart from canHandleFailover so that whatever a failed query writes here cannot
        // change the decision.
        bool answer = true;
        // A failed query counts as the capability being present.
        if (osAssistants.front()->hasCapability(eOsCanHandleFilerFailover, answer, errorText) == 0)
            canHandleFailover = answer;
    }
    std::list<SoftPointer*> failover;
    // Detection queries every storage system, so it is skipped when its result could not matter.
    // Its status is ignored: one system found before a failure is enough to answer true.
    if (!canHandleFailover) detectFilerInFailover(filerSps, failover);
    const bool avoid = !failover.empty();
    FS_TRACE(CRBL_VERBOSE_LEVEL, "FileSpecOperation::ifAvoidValidateHostPrepForLuns: %s\n",
             avoid ? "avoid" : "no problem");
    return avoid;
}
