/*
 * Carries the state of one command: its record, the objects it owns in the SblDataBank, its error
 * and warning reports, its host-wide locks and the user it runs for. initCommand() stores the
 * record and opens the lock sets that acquireLock() and releaseLock() work on; deinit() lets go of
 * the owned objects, and the destructor frees the reports and soft pointers still held. Many
 * failures are filed as reports on the operation besides being returned as codes. Several settings
 * are taken from the command's options first and from the configuration otherwise.
 */
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"

#include <errno.h>
#include <pwd.h>
#include <strings.h>
#include <sys/ipc.h>
#include <sys/sem.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "assistant/bridge/assist_bridge.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/OperationAnswers.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/SblCommon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "common/crbl_errors.h"
#include "sbl/core/hostlocks.h"
#include "sbl/core/command_info.h"
#include "sbl/core/sblglobals.h"
#include "sbl/core/sblmisc.h"

#define OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

// Shared by all operations of the process: the message number of the report added last, whichever
// operation it went to.
int32_t Operation::m_errMsgId = 0;
VirtualInterface* Operation::m_VIntf = nullptr;
bool Operation::m_isVirtual = false;

namespace {
const char* str(const char* s) {
    return s ? s : "(null)";
}

// A text of the command record: empty without a record or without the text.
std::string recordText(const command_info* record, char* command_info::*field) {
    return record && record->*field ? record->*field : "";
}

bool empty(const char* s) {
    return s == nullptr || *s == '\0';
}

// Longer texts are cut: vsnprintf() writes at most the size less one, plus the closing NUL.
constexpr size_t kReportTextSize = 8192;
constexpr size_t kRecoveryTextSize = 6144;
constexpr size_t kPasswdBufferSize = 4096;
constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NO_MEMORY);
constexpr int kUnknownCloneMethod =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_CONFIG_FILE_ERROR);
constexpr int kPromptFailedBase =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, 0);  // + the prompt's status

// Key letters of the lock types, in the order the sets are opened.
constexpr char kLockLetters[Operation::LOCK_TYPE_COUNT] = {'B', 'F', 'V', 'p', 'i'};
// Indexed by lock type like kLockLetters, so the order here, there and in the lock type numbers
// must stay the same.
const char* const kLockNames[Operation::LOCK_TYPE_COUNT] = {
    "busLock", "fileSpecLock", "vmConfigLock", "portsetFileLock", "igroupFileLock"};

// The listing commands whose output is shown even when the user asked for quiet.
bool showsOutputWhenQuiet(int type) {
    return type == SNAP_SHOW || type == STORAGE_SHOW || type == CONFIG_ACCESS_SHOW ||
           (type >= KVAPI_DISCOVERY_GET_INFO && type <= KVAPI_DISCOVERY_FILE_SYSTEM) ||
           type == KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
}

// An owned object's key in the operation's index: no class name holds a NUL.
std::string ownedKey(const char* className, const char* objName) {
    // Without the NUL between them, class "AB" with name "C" and class "A" with name "BC" would
    // share one key.
    std::string key(className);
    key.push_back('\0');
    key += objName;
    return key;
}
}  // namespace

Operation::Operation(int type) : cmdType(type) {}

Operation::Operation() = default;

Operation::~Operation() {
    // The job outlives its operation: it must not keep pointing at it.
    if (job) crbl_job_forget_operation(job, this);
    // Reports still held are the operation's own (removeErrorReport and restoreErrorReportList
    // hand them over to it); the kept-back ones were handed on and are not.
    for (ErrorReport* report : errorReports) delete report;
    for (ErrorReport* report : warningReports) delete report;
    // The soft pointers are the operation's own; the objects they name stay registered.
    ownedIndex.clear();
    // The index holds iterators into this list, which is why it is emptied first.
    SoftPointer::clearList(ownedObjects);
    OperationAnswers::forget(this);
}

bool Operation::canShareObjects() {
    return false;
}

// One of several neutral answers: they report success and leave their arguments alone. A caller
// must set its outputs beforehand and cannot tell from the 0 that anything was done.
int Operation::getRemoteQtreeNameForSnapshot(const std::string&, std::string&) {
    return 0;
}

int Operation::getRemoteSnapNameForSnapshot(const std::string&, std::string&) {
    return 0;
}

int Operation::getPrimaryAndRemoteSnapnames(std::list<std::string>&, std::list<std::string>&) {
    return 0;
}

int Operation::acquireDatasetLockOnPath(const std::string&) {
    return 0;
}

int Operation::releaseOrRefreshDatasetLockOnPath(const std::string&, bool) {
    return 0;
}

int Operation::dataset_restore_stoc_to_new_path(const std::string&) {
    return 0;
}

int Operation::dataset_restore_stoc_to_new_path(std::string&, const std::string&,
                                                const std::string&, const std::string&,
                                                std::string& restoredPath) {
    // Cleared, unlike the outputs of the other neutral answers, so that a path from an earlier
    // call is not taken for a restored one.
    restoredPath.clear();
    return 0;
}

bool Operation::isDatasetOperation() {
    return isDatasetContext();
}

int Operation::getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>&) {
    return 0;
}

int Operation::setSnapNameForFilerFile(const std::string&, const std::string&) {
    return 0;
}

std::string Operation::getSnapNameForFilerFile(const std::string&) {
    return std::string();
}

bool Operation::isDatasetContext() {
    return cmdInfo && cmdInfo->dataset_context == 1;
}

std::string Operation::getDatasetName() {
    return recordText(cmdInfo, &command_info::dn);
}

std::string Operation::getBackupVersion() {
    return recordText(cmdInfo, &command_info::bv);
}

std::string Operation::getBackupId() {
    return recordText(cmdInfo, &command_info::bi);
}

std::string Operation::getDatasetSystemName() {
    return recordText(cmdInfo, &command_info::systemname);
}

std::string Operation::getDatasetSystemVolume() {
    return recordText(cmdInfo, &command_info::systemvol);
}

std::string Operation::getDatasetParameter() {
    return recordText(cmdInfo, &command_info::dataset_parameter);
}

void Operation::setDatasetParameter(const std::string&) {}

int Operation::initCommand(command_info* record) {
    // Only the pointer is kept and nothing here frees it, so the record must stay valid for as
    // long as the operation reads it.
    cmdInfo = record;
    // Zero means that no recovery transaction has begun; the first recoveryLog() of the command
    // fills it in.
    recoveryTxnId = 0;
    deferredStatus = 0;
    // The kept-back reports were handed on with the earlier status; only the nodes go.
    deferredErrorReports.clear();
    // A failure here does not stop the guest command from being started; the caller learns of it
    // through the answer.
    int ret = initParallelOps();
    startGuestCommand();
    return ret;
}

int Operation::deinit() {
    recoveryTxnId = 0;
    // Works on the front entry until none is left instead of iterating, because removeObjectName()
    // erases nodes of this very list.
    while (!ownedObjects.empty()) {
        SoftPointer* entry = ownedObjects.front();
        // Both names are copies, since removeObjectName() can free the entry they come from.
        const std::string className = entry->getClassName();
        const std::string objName = entry->getName();
        SblCommon* obj =
            dynamic_cast<SblCommon*>(SblDataBank::find(objName.c_str(), className.c_str()));
        if (obj) {
            OP_TRACE(CRBL_INFO_LEVEL, "Operation::deinit: remove %s:%s\n", className.c_str(),
                     objName.c_str());
            // The ownership goes first and the entry after it; removeObjectName() does not ask for
            // the owner, while saveObjectName() does.
            obj->unsetOwnerOperation(this);
            removeObjectName(obj);
        } else {
            OP_TRACE(CRBL_INFO_LEVEL, "Operation::deinit: not found %s:%s in DataBank\n",
                     className.c_str(), objName.c_str());
            if (g_DebugModeEnabled) CRBL_ASSERT(NULL != obj);
        }
        // A stale entry (its object left the registry) is dropped all the same.
        if (!ownedObjects.empty() && ownedObjects.front() == entry) {
            // An entry still in front would be met again on the next round, and the loop would not
            // end. The index is cleared of it before the list node goes, so that no iterator is
            // left dangling.
            ownedIndex.erase(ownedKey(className.c_str(), objName.c_str()));
            // Frees the soft pointer at the end of the block, after pop_front() has taken it off
            // the list.
            HeldSoftPointer dropped(entry);
            ownedObjects.pop_front();
        }
    }
    endGuestCommand(this);
    return 0;
}

int Operation::getSpaceReservation(bool& reserve) const {
    // With 2 there is no setting to hand out, and reserve keeps whatever the caller had in it.
    if (spaceReservation == 2) return CRBL_ERROR_NOT_FOUND;
    reserve = spaceReservation != 0;
    return 0;
}

int Operation::normalizeSeverity(int severity) {
    // 6 stays 6, while 0, -1 and 8 all become 7.
    return severity >= 1 && severity <= 6 ? severity : 7;
}

int Operation::saveObjectName(SblCommon* obj) {
    const char* className = str(obj->getClassName());
    const char* objName = str(obj->getObjectName());
    // The object's owner must be set to this operation before it is saved here, or it is refused.
    if (obj->getOwnerOperation() != this) {
        OP_TRACE(CRBL_COMMANDERROR_LEVEL, "Operation::saveObjectName: %s:%s NO PERMISSION\n",
                 className, objName);
        return CRBL_ERROR_NO_PERMISSION;
    }
    std::string key = ownedKey(className, objName);
    // One entry for each pair of class and object name: a second save changes nothing and is told
    // apart by its code.
    if (ownedIndex.count(key) != 0) return CRBL_ERROR_EALREADY;
    SoftPointer* entry = new (std::nothrow) SoftPointer(obj);
    if (!entry) {
        addErrorReport(ErrorReport::createNoMemory());
        return kNoMemory;
    }
    ownedObjects.push_back(entry);
    // List iterators stay valid while other entries come and go, so the index can keep one and
    // removeObjectName() needs no search through the list. List and index must always be changed
    // together.
    ownedIndex.emplace(std::move(key), std::prev(ownedObjects.end()));
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::saveObjectName: saved %s:%s\n", className, objName);
    return 0;
}

int Operation::removeObjectName(SblCommon* obj) {
    const char* className = str(obj->getClassName());
    const char* objName = str(obj->getObjectName());
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::removeObjectName: %s:%s\n", className, objName);
    SoftPointer* softPointer = nullptr;
    HeldSoftPointer dropped;
    const auto found = ownedIndex.find(ownedKey(className, objName));
    if (found != ownedIndex.end()) {
        softPointer = *found->second;
        // Takes the soft pointer over, so it is freed on return; the two erase calls below only
        // drop nodes. The list goes first because found->second is gone once the index entry is
        // erased.
        dropped.reset(softPointer);
        ownedObjects.erase(found->second);
        ownedIndex.erase(found);
        CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_COMMON, "SoftPointer::remove: %s:%s\n",
                  className, objName);
    }
    CRBL_ASSERT(NULL != softPointer);
    return 0;
}

// Takes the report over; from then on it is freed by removeErrorReport(), by one of the clearing
// calls or by the destructor. The severity picks the list, and picks it again at removal, so it
// must not change while the report is held. A null report is ignored.
int Operation::addErrorReport(ErrorReport* errReport) {
    if (!errReport) return 0;
    size_t errorCount;
    sbl_lock();
    if (errReport->getSeverity() == CRBL_WARNING_LEVEL)
        warningReports.push_back(errReport);
    else
        errorReports.push_back(errReport);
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
    // When this allocation fails, the report is still filed with the caller's code and numbers,
    // and only its text is replaced by "No memory".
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

int Operation::removeErrorReport(ErrorReport* errReport) {
    CRBL_ASSERT(NULL != errReport);
    if (!errReport) return 0;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::removeErrorReport: %s:%s %ld %d:%s\n",
             errReport->getClassName().c_str(), errReport->getObjectName().c_str(),
             static_cast<long>(errReport->getCode()), errReport->getMessageNumber(),
             errReport->getMessage().c_str());
    sbl_lock();
    // remove() compares addresses, so only this very report leaves the list, not another one with
    // the same contents.
    if (errReport->getSeverity() == CRBL_WARNING_LEVEL)
        warningReports.remove(errReport);
    else
        errorReports.remove(errReport);
    sbl_unlock();
    // Freed only after it has left its list, so that no reader of the list meets a dead report.
    // The caller's pointer is of no use afterwards.
    delete errReport;
    return 0;
}

// Takes an earlier result of getErrorReports() and compares by address: with A before and A, B, C
// now, B and C are removed and freed. The loop walks a copy, so removeErrorReport() may change the
// real list meanwhile. Warnings added since then stay.
void Operation::dropErrorReportsAddedSince(const ErrorReportList& before) {
    for (ErrorReport* report : getErrorReports())
        if (std::find(before.begin(), before.end(), report) == before.end())
            removeErrorReport(report);
}

int Operation::clearErrorReports() {
    return ErrorReport::cleanErrorReportList(errorReports, "Error Report");
}

int Operation::clearWarningReports() {
    return ErrorReport::cleanErrorReportList(warningReports, "Warning Report");
}

bool Operation::findErrorReport(const char* className, const char* objName) {
    sbl_lock();
    bool found = ErrorReport::find(errorReports, className, objName) != nullptr;
    sbl_unlock();
    return found;
}

// Copies the pointers, not the reports. These still belong to the operation, so an entry of the
// copy is good only until that report is removed.
ErrorReportList Operation::getErrorReports() {
    sbl_lock();
    ErrorReportList copy = errorReports;
    sbl_unlock();
    return copy;
}

ErrorReportList Operation::getWarningReports() {
    sbl_lock();
    ErrorReportList copy = warningReports;
    sbl_unlock();
    return copy;
}

// Appends deep copies to list and leaves the operation's own error reports where they are. The
// copies belong to the caller until restoreErrorReportList() takes them; warnings are not
// included.
int Operation::saveErrorReportList(ErrorReportList& list) {
    sbl_lock();
    for (const ErrorReport* report : errorReports) {
        ErrorReport* copy = new (std::nothrow)
            ErrorReport(report->getObjectName(), report->getClassName(), report->getCode(),
                        report->getSeverity(), report->getMessageNumber(), report->getMessage());
        // A copy that could not be allocated is left out, and the answer is still 0.
        if (copy) list.push_back(copy);
    }
    size_t saved = list.size();
    sbl_unlock();
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::saveErrorReportList: saved %d ErrorReports\n",
             static_cast<int>(saved));
    return 0;
}

// Takes over each report in list, filing it or freeing it, and leaves list empty. The check for a
// duplicate passes only the class and object name: of two errors about the same object the first
// goes in and the second is freed, even if their messages differ.
int Operation::restoreErrorReportList(ErrorReportList& list) {
    int restored = 0, skipped = 0;
    for (ErrorReport* report : list) {
        if (!report) continue;
        sbl_lock();
        bool present = ErrorReport::find(errorReports, report->getClassName().c_str(),
                                         report->getObjectName().c_str()) != nullptr;
        // Let go here because addErrorReport() takes the lock itself.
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
    list.clear();
    sbl_lock();
    size_t errorCount = errorReports.size();
    sbl_unlock();
    OP_TRACE(CRBL_VERBOSE_LEVEL,
             "Operation::restoreErrorReportList: (%d) restored %d, skipped: %d\n",
             static_cast<int>(errorCount), restored, skipped);
    return 0;
}

void Operation::formatErrorMessage(std::string& text) {
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::formatErrorMessage: Orig Message: %s\n", text.c_str());
    // Goes from the end to the front, so that an edit does not shift the positions still to be
    // visited. "a\nb\n\nc\n" first loses its last line feed, then the pair becomes one blank, then
    // the single one, which leaves "a b c".
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] != '\n') continue;
        // Two line feeds in a row make one break.
        size_t start = (i > 0 && text[i - 1] == '\n') ? i - 1 : i;
        if (i + 1 == text.size())
            text.erase(start, i - start + 1);
        else
            text.replace(start, i - start + 1, " ");
        // The loop's own decrement then goes on with the character just before the break.
        i = start;
    }
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::formatErrorMessage: formatted Message: %s\n",
             text.c_str());
}

std::string Operation::dump() {
    std::string text = "Operation: ";
    // The command line can carry the password, so it goes through crbl_mask_secret() before it
    // enters the text.
    if (cmdInfo && cmdInfo->cmd_line)
        text += crbl_mask_secret(cmdInfo->cmd_line, cmdInfo->password);
    else
        text += std::string(getCommandTypeName(cmdType)) + " ??? ";
    ErrorReportList reports = getErrorReports();
    text += "\n\t" + std::to_string(reports.size()) + " Error reports\n";
    for (const ErrorReport* r : reports) {
        text += "\t" + r->getClassName() + ":" + r->getObjectName() + " : " +
                std::to_string(r->getMessageNumber()) + " : " + r->getMessage() + "\n";
    }
    return text;
}

void Operation::printOutput(const std::string& text) {
    if (text.empty()) return;
    // Passed through "%s" because the text may hold percent signs. It is traced ahead of the quiet
    // check, so output held back from the user still shows in the trace.
    OP_TRACE(CRBL_INFO_LEVEL, "%s", text.c_str());
    if (cmdInfo && cmdInfo->quiet && !showsOutputWhenQuiet(cmdType)) return;
    // Collected whether or not there is a job to send it to, but not when the quiet check has
    // already returned.
    if (cmdType == KVAPI_SNAPSHOT_DISCONNECT) m_printedForAnswer += text;
    if (job) crbl_job_output(job, text.c_str());
}

unsigned int Operation::recoveryLog(int end, const char* format, ...) {
    // Only the three restore commands write recovery entries. The others get 0, and the format is
    // not even expanded.
    if (cmdType != SNAP_RESTORE && cmdType != KVAPI_SNAPSHOT_RESTORE &&
        cmdType != KVAPI_DATASET_SNAP_RESTORE)
        return 0;
    std::vector<char> text(kRecoveryTextSize);
    va_list args;
    va_start(args, format);
    vsnprintf(text.data(), text.size(), format ? format : "", args);
    va_end(args);
    unsigned int txn = CrblRecoveryLog(recoveryTxnId, end, "%s", text.data());
    // The number from the first entry is kept and passed along with the later ones of the same
    // command, until initCommand() or deinit() sets it back to 0.
    if (recoveryTxnId == 0) recoveryTxnId = txn;
    return txn;
}

int Operation::getAllowPartialCloneConnect(bool& allow) {
    allow = config_is_set("allow-partial-clone-connect") != 0;
    return 0;
}

int Operation::getTwinvolResvType(int& resvType) {
    // Marks a test point that did not fire: the comma expression below calls testpoint_hitn() and
    // then only looks at whether armed still is 2. The order of the branches is the precedence:
    // the command's options, the test point, the configuration, and 2 when none of them decides.
    // If both options are set, reserve wins.
    int armed = 2;
    if (cmdInfo && cmdInfo->reserve)
        resvType = 1;
    else if (cmdInfo && cmdInfo->noreserve)
        resvType = 0;
    else if (testpoint_hitn(1, "Operation", "reserve", __FILE__, __LINE__, &armed), armed != 2)
        resvType = armed;
    else if (config_is_set("twinvol-writereserve-enabled"))
        resvType = g_twinvol_writereserve_enabled;
    else
        resvType = 2;
    OP_TRACE(CRBL_INFO_LEVEL, "getTwinvolResvType: resvType:%d", resvType);
    return 0;
}

int Operation::getSpaceReservationsVolumeEnabled(std::string& value) {
    if (cmdInfo && cmdInfo->reserve)
        value = "volume";
    else if (cmdInfo && cmdInfo->noreserve)
        value = "none";
    else
        value = config_get_string_lwr("space-reservations-volume-enabled");
    return 0;
}

int Operation::getEnableSplitClone(std::string& value) {
    if (cmdInfo && cmdInfo->split)
        value = "on";
    else
        value = config_get_string_lwr("enable-split-clone");
    return 0;
}

int Operation::getVolRestoreMethod(std::string& value) {
    // The partial restore option wins even when a method text was given as well. That text is
    // passed on as typed, while the configured value arrives in lower case.
    if (cmdInfo && cmdInfo->partial_restore != 0)
        value = "partialRestore";
    else if (cmdInfo && !empty(cmdInfo->vbbs))
        value = cmdInfo->vbbs;
    else
        value = config_get_string_lwr("vol-restore");
    return 0;
}

int Operation::getRbacMethod(std::string& value) {
    value = config_get_string_lwr("rbac-method");
    return 0;
}

bool Operation::isRbacMethod(const char* method) {
    std::string value;
    // The comparison is exact and the configured value comes in lower case, so method must be
    // written in lower case to match. A null method answers false.
    return method && getRbacMethod(value) == 0 && value == method;
}

int Operation::getSanCloneMethod(std::string& value) {
    // A method typed on the command line is taken as typed: only the configuration is
    // lower-cased.
    if (cmdInfo && !empty(cmdInfo->clone))
        value = cmdInfo->clone;
    else
        value = config_get_string_lwr("san-clone-method");
    // A configured "Optimal" arrives as "optimal" and passes, while the same word typed with the
    // command is refused. The refused text stays in value.
    if (value == "optimal" || value == "unrestricted" || value == "lunclone") return 0;
    reportError(getCommandTypeName(cmdType), "Operation", kUnknownCloneMethod,
                CRBL_ADMINERROR_LEVEL, 2272, "Unknown clone-method specified: %s", value.c_str());
    return kUnknownCloneMethod;
}

int Operation::initParallelOps() {
    if (daemonMaster || g_enableParallelOps == 0) return 0;
    for (int i = 0; i < 4; ++i)
        if (semIds[i] != -1) return 0;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::initParallelOps: started");
    for (int i = 0; i < LOCK_TYPE_COUNT; ++i) {
        int id = -1;
        // Only sets that root made with mode 0700 are used: anybody else could hold or free
        // them at will.
        if (getHostLockSet(kLockLetters[i], 0, &id, "Operation::initParallelOps") == HOSTLOCK_OK) {
            semIds[i] = id;
            continue;
        }
        // Saved before anything is traced, since the tracing itself may change errno.
        int err = errno;
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::initParallelOps: failed to initialize %s errno:%d",
                 kLockNames[i], err);
        // Sets left half usable would let processes pass each other; the master makes them
        // all again at its next start or recovery.
        for (int j = 0; j < 4; ++j)
            if (semIds[j] != -1) semctl(semIds[j], 0, IPC_RMID);
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::initParallelOps: failed");
        reportError("Operation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 2663,
                    "Initialization of locks failed");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::initParallelOps: succeeded");
    return 0;
}

int Operation::acquireLock(int lockType) {
    // With parallel operations switched off no semaphore is touched. releaseLock() makes the same
    // check, so a pair of calls still matches.
    if (g_enableParallelOps == 0) return 0;
    CRBL_ASSERT(lockType >= 0 && lockType < LOCK_TYPE_COUNT);
    if (lockType < 0 || lockType >= LOCK_TYPE_COUNT) return 0;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::acquireLock called lockType:%d", lockType);
    // The -1 waits until the semaphore is above zero and takes one from it. With SEM_UNDO the
    // kernel gives it back if the process ends while holding the lock; without it, the other
    // commands would wait for ever.
    struct sembuf op = {0, -1, SEM_UNDO};
    int ret;
    // A signal can break off the wait with EINTR. That is no failure, so the wait is taken up
    // again.
    do {
        ret = semop(semIds[lockType], &op, 1);
    } while (ret == -1 && errno == EINTR);
    if (ret == -1) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::acquireLock failed for lockType:%d errno:%d",
                 lockType, errno);
        reportError("Operation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 2664,
                    "Acquiring of lock failed");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::acquireLock succeeded for lockType:%d", lockType);
    // Marked only after semop() has succeeded, so a failed wait does not count as holding the
    // lock.
    locksHeld[lockType] = true;
    // No other command changes a disk set while this one holds the lock: the assistants may
    // keep what they read of the sets until it is let go.
    if (lockType == vmConfigLock) crbl_bridge_disk_sets_ordered(1);
    return 0;
}

int Operation::releaseLock(int lockType) {
    if (g_enableParallelOps == 0) return 0;
    CRBL_ASSERT(lockType >= 0 && lockType < LOCK_TYPE_COUNT);
    if (lockType < 0 || lockType >= LOCK_TYPE_COUNT) return 0;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::releaseLock called lockType:%d", lockType);
    // Comes before the semaphore is raised: once it is free, another command may change the disk
    // sets, and what the assistants kept of them would be out of date.
    if (lockType == vmConfigLock) crbl_bridge_disk_sets_ordered(0);
    // SEM_UNDO must be given here as well, to cancel the adjustment that acquireLock() left with
    // the kernel. Otherwise the semaphore would be raised a second time when the process exits.
    struct sembuf op = {0, 1, SEM_UNDO | IPC_NOWAIT};
    if (semop(semIds[lockType], &op, 1) == -1) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::releaseLock failed for lockType:%d errno:%d",
                 lockType, errno);
        reportError("Operation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_ADMINERROR_LEVEL, 2665,
                    "Releasing of lock failed");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::releaseLock succeeded for lockType:%d", lockType);
    // Not reached when semop() failed, so the lock then still counts as held.
    locksHeld[lockType] = false;
    return 0;
}

int Operation::setUserCred() {
    struct soap* soap = job ? crbl_job_soap_context(job) : nullptr;
    // The job keeps the request's basic-authentication user name (the SOAP context's userid).
    std::string requestUser = job ? crbl_job_user(job) : std::string();
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::setUserCred:msgId:%d", static_cast<int>(m_errMsgId));
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::setUserCred user id from soap context: %s",
             requestUser.c_str());
    // The SOAP context is only checked for being there; the user name itself comes from the job.
    // Without a job both are missing, and the call ends here.
    if (!soap) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::setUserCred failed to obtain handle to soap");
        reportError("Operation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 2666,
                    "Kelvane internal error");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    // Answered with the error code alone; unlike the other failures of this method it files no
    // report.
    if (requestUser.empty()) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::setUserCred:user id is NULL");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    struct passwd pwd;
    struct passwd* found = nullptr;
    std::vector<char> buffer(kPasswdBufferSize);
    int err = getpwnam_r(requestUser.c_str(), &pwd, buffer.data(), buffer.size(), &found);
    // getpwnam_r() returns its error instead of setting errno, and an unknown user gives 0 with a
    // null result, so both have to be checked.
    if (err != 0 || found == nullptr) {
        OP_TRACE(CRBL_INFO_LEVEL,
                 "Operation::setUserCred failed to obtain user credentials, errno: %d", err);
        reportError("Operation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 2667,
                    "Failed to obtain user credentials");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    // The three fields are stored only when the lookup has succeeded, so the ids always belong to
    // the name beside them. The name is taken from the request, since the texts in pwd live in the
    // local buffer.
    uid = static_cast<int>(pwd.pw_uid);
    gid = static_cast<int>(pwd.pw_gid);
    userName = requestUser;
    OP_TRACE(CRBL_INFO_LEVEL, "Operation::setUserCred uid:%d gid:%d userName:%s", uid, gid,
             userName.c_str());
    return 0;
}

int Operation::getUserCred(OperationUserCred& cred) {
    // An empty name is the sign that setUserCred() has not stored a user yet; the ids are not
    // looked at to decide this.
    if (userName.empty()) {
        OP_TRACE(CRBL_INFO_LEVEL, "Operation::getUserCred failed to obtain user credentials");
        reportError("Operation", "???", CRBL_ERROR_INTERNAL_ERROR, CRBL_FATALERROR_LEVEL, 2668,
                    "Failed to obtain user credentials");
        return CRBL_ERROR_INTERNAL_ERROR;
    }
    cred.uid = uid;
    cred.gid = gid;
    cred.userName = userName;
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::getUserCred uid:%d gid:%d userName:%s", uid, gid,
             userName.c_str());
    return 0;
}

int Operation::promptUser(const std::string& question, std::string& answer) {
    // A command without a job (run in-process by a script) has nobody to ask.
    int status = job ? crbl_job_ask(job, question.c_str()) : CRBL_ERROR_NOT_SUPPORTED;
    if (status != 0) {
        // The prompt's status is added to the base, so a caller can still tell the different
        // failures apart.
        int code = kPromptFailedBase + status;
        reportError("Operation", "???", code, CRBL_ADMINERROR_LEVEL, 1187,
                    "Prompting user failed\n");
        return code;
    }
    // Handed over untrimmed. askYesNo() relies on that to tell an empty line from the end of the
    // input.
    answer = crbl_job_answer(job);
    return 0;
}

int Operation::askYesNo(const std::string& question, bool& yes) {
    // No is the answer unless a yes is typed, also when the prompt fails or the input ends.
    yes = false;
    for (;;) {
        std::string answer;
        int status = promptUser(question, answer);
        if (status != 0) return status;
        // An answer without even a line feed is the end of the client's input (a script, cron,
        // </dev/null): nothing more will come, so asking again would ask for ever. It is a no;
        // an empty line is a reply that was typed and asks again.
        if (answer.empty()) return 0;
        if (answer.back() == '\n') answer.pop_back();
        const char* a = answer.c_str();
        // Letter case does not matter, but the whole word must match: "YES" and "n" settle the
        // question, while "yep" or an empty line asks again.
        yes = strcasecmp(a, "y") == 0 || strcasecmp(a, "yes") == 0;
        if (yes || strcasecmp(a, "n") == 0 || strcasecmp(a, "no") == 0) return 0;
    }
}

// Root passes, and so does any other user when the configured method is "owm". setUserCred() must
// have succeeded before, because without a stored user the answer is no.
bool Operation::isNonRootAllowed() {
    bool allowed;
    OperationUserCred cred;
    // getUserCred() has already filed a report about the missing user, so none is added here.
    if (getUserCred(cred) != 0) {
        allowed = false;
    } else if (cred.uid == 0 || isRbacMethod("owm")) {
        // With the management server's access checks every user's rights are checked there.
        allowed = true;
    } else {
        // Reached, for example, by user id 1000 under another method: the refusal is filed as a
        // report, since the bare false gives the caller no reason.
        reportError("Operation", "???", CRBL_ERROR_NO_PERMISSION, CRBL_COMMANDERROR_LEVEL, 2721,
                    "Error (Command error 9000-016): only superuser (root) can execute the "
                    "operation");
        allowed = false;
    }
    OP_TRACE(CRBL_VERBOSE_LEVEL, "Operation::isNonRootAllowed Exit ret:%d", allowed ? 1 : 0);
    return allowed;
}
