/*
 * Keeps one command's error reports and the record of storage objects it owns. Ownership is
 * recorded by class and object name in soft pointers, so releasing an object means looking it up
 * again in SblDataBank. Reports reach the two lists through addErrorReport, which takes ownership
 * and sorts them by severity; saveErrorReportList and restoreErrorReportList carry the errors
 * across a step through a caller's list. The process-wide sbl_lock covers the report lists while
 * they are filled, copied or searched.
 */
#include "sbl/Operation.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "log/trace.h"
#include "sbl/SblCommon.h"
#include "sbl/SblDataBank.h"
#include "sbl/SoftPointer.h"
#include "sbl/crbl_errors.h"
#include "sbl/sblmisc.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

int32_t Operation::m_errMsgId = 0;

namespace {
const char* str(const char* s) {
    return s ? s : "(null)";
}

constexpr size_t kReportTextSize = 8192;
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
}  // namespace

Operation::Operation() = default;

Operation::~Operation() {
    // The soft pointers are the operation's own; the objects they name stay registered.
    SoftPointer::clearList(ownedObjects);
}

bool Operation::canShareObjects() {
    return false;
}

// Works from the front until the list is empty, so each round must take its front entry out,
// whether or not the object is still registered; otherwise the loop would not end.
int Operation::deinit() {
    while (!ownedObjects.empty()) {
        SoftPointer* entry = ownedObjects.front();
        // Names are copied because removeObjectName deletes the entry they come from.
        const std::string className = entry->getClassName();
        const std::string objName = entry->getName();
        SblCommon* obj =
            dynamic_cast<SblCommon*>(SblDataBank::find(objName.c_str(), className.c_str()));
        if (obj) {
            OP_TRACE(CRBL_INFO_LEVEL, "Operation::deinit: remove %s:%s\n", className.c_str(),
                     objName.c_str());
            obj->unsetOwnerOperation(this);
            removeObjectName(obj);
        } else {
            OP_TRACE(CRBL_INFO_LEVEL, "Operation::deinit: not found %s:%s in DataBank\n",
                     className.c_str(), objName.c_str());
            if (g_DebugModeEnabled) CRBL_ASSERT(NULL != obj);
        }
        // A stale entry (its object left the registry) is dropped all the same.
        if (!ownedObjects.empty() && ownedObjects.front() == entry) {
            // Reached when removeObjectName did not run for this entry. Otherwise the entry is
            // already deleted, and the test above compares its address without reading through it.
            ownedObjects.pop_front();
            delete entry;
        }
    }
    return 0;
}

// The object's owner must already be set to this operation, since that is tested before the
// duplicate check.
int Operation::saveObjectName(SblCommon* obj) {
    const char* className = str(obj->getClassName());
    const char* objName = str(obj->getObjectName());
    if (obj->getOwnerOperation() != this) {
        OP_TRACE(CRBL_COMMANDERROR_LEVEL, "Operation::saveObjectName: %s:%s NO PERMISSION\n",
                 className, objName);
        return CRBL_ERROR_NO_PERMISSION;
    }
    if (SoftPointer::find(ownedObjects, className, objName)) return CRBL_ERROR_EALREADY;
    SoftPointer* entry = new (std::nothrow) SoftPointer(obj);
    if (!entry) {
        addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    ownedObjects.push_back(entry);
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::saveObjectName: saved %s:%s\n", className, objName);
    return 0;
}

int Operation::removeObjectName(SblCommon* obj) {
    const char* className = str(obj->getClassName());
    const char* objName = str(obj->getObjectName());
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::removeObjectName: %s:%s\n", className, objName);
    // The list gives up the soft pointer here, and this method deletes it; the object itself is
    // untouched.
    SoftPointer* softPointer = SoftPointer::remove(ownedObjects, className, objName);
    CRBL_ASSERT(NULL != softPointer);
    delete softPointer;
    return 0;
}

int Operation::addErrorReport(ErrorReport* errReport) {
    if (!errReport) return 0;
    size_t errorCount;
    sbl_lock();
    if (errReport->getSeverity() == CRBL_WARNING_LEVEL)
        warningReports.push_back(errReport);
    else
        errorReports.push_back(errReport);
    // Counts errors only, so adding a warning leaves the traced number as it was.
    errorCount = errorReports.size();
    m_errMsgId = errReport->getMessageNumber();
    sbl_unlock();
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::addErrorReport: (%d) %s:%s %ld %d:%s\n",
             static_cast<int>(errorCount), errReport->getClassName().c_str(),
             errReport->getObjectName().c_str(), static_cast<long>(errReport->getCode()),
             errReport->getMessageNumber(), errReport->getMessage().c_str());
    return 0;
}

int Operation::reportError(const std::string& objName, const std::string& className, int32_t code,
                           int32_t severity, int32_t messageNumber, const char* format, ...) {
    // If this allocation fails, the report still goes out with its code, severity and number, and
    // with "No memory" as its text.
    char* text = static_cast<char*>(malloc(kReportTextSize));
    if (text) {
        va_list args;
        va_start(args, format);
        vsnprintf(text, kReportTextSize, format ? format : "", args);
        va_end(args);
    }
    // The finished text is never used as a format again.
    addErrorReport(ErrorReport::create(objName, className, code, severity, messageNumber, "%s",
                                       text ? text : "No memory"));
    free(text);
    return 0;
}

// Warnings stay; only the error list is emptied.
int Operation::clearErrorReports() {
    return ErrorReport::cleanErrorReportList(errorReports, "Error Report");
}

int Operation::saveErrorReportList(ErrorReportList& list) {
    sbl_lock();
    for (const ErrorReport* report : errorReports) {
        // Warnings are not copied. A copy that finds no memory is left out, and the answer is
        // still 0.
        ErrorReport* copy = new (std::nothrow)
            ErrorReport(report->getObjectName(), report->getClassName(), report->getCode(),
                        report->getSeverity(), report->getMessageNumber(), report->getMessage());
        if (copy) list.push_back(copy);
    }
    // This is the length of the caller's list, so entries it held before the call are counted too.
    size_t saved = list.size();
    sbl_unlock();
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::saveErrorReportList: saved %d ErrorReports\n",
             static_cast<int>(saved));
    return 0;
}

// Takes over every pointer in the list. Two saved errors with the same class and object name,
// absent at first, end as one: the first is added, the second then finds it and is deleted.
int Operation::restoreErrorReportList(ErrorReportList& list) {
    int restored = 0, skipped = 0;
    for (ErrorReport* report : list) {
        if (!report) continue;
        sbl_lock();
        bool present = ErrorReport::find(errorReports, report->getClassName().c_str(),
                                         report->getObjectName().c_str()) != nullptr;
        // Released before addErrorReport, which takes the lock itself.
        sbl_unlock();
        if (present) {
            // Nobody else would free a skipped copy.
            delete report;
            ++skipped;
        } else {
            addErrorReport(report);
            ++restored;
        }
    }
    // Drops pointers only; each report has been handed over or deleted by now.
    list.clear();
    sbl_lock();
    size_t errorCount = errorReports.size();
    sbl_unlock();
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::restoreErrorReportList: (%d) restored %d, skipped: %d\n",
             static_cast<int>(errorCount), restored, skipped);
    return 0;
}
