/*
 * Prepares a clone split command and supplies the checks and result helpers its steps share.
 * Set-up collects the snapshot names, then lets the base class resolve the file specs. The checks
 * acquire storage objects for the span of a call and answer with a status, a clone type, or a code
 * and text for a result record. The result methods turn a file spec into its display name and hand
 * it, with the job's soap context, to the record builders. Volume pointers made on the way are
 * recorded in the operation and stay until its destructor.
 */
#include "sbl/commands/CloneSplitOperation.h"

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/DSMetadataParser.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/RbacResource.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/HostVolume.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"

#define CS_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

CloneSplitOperation::CloneSplitOperation(int cmdType) : FileSpecOperation(cmdType) {
    CS_TRACE(CRBL_VERBOSE_LEVEL, "CloneSplitOperation::CloneSplitOperation:\n");
}

CloneSplitOperation::~CloneSplitOperation() {
    CS_TRACE(CRBL_VERBOSE_LEVEL, "CloneSplitOperation::~CloneSplitOperation:\n");
    // Ends the pointers recorded by keep, so a clone list holding one from volumeOfLun must not be
    // used after the operation is gone.
    SoftPointer::clearList(m_madeSoftPointers);
}

int CloneSplitOperation::init(command_info* cmdInfo) {
    CS_TRACE(CRBL_INFO_LEVEL, "cloneSplitOperation::init: starting %s (%d)\n",
             getCommandTypeName(cmdType), cmdType);
    // Comes first, so a caller without permission has no names read and no file specs resolved.
    if (!isNonRootAllowed()) return CRBL_ERROR_NO_PERMISSION;
    // Only this step needs the null test here; the base class is handed cmdInfo as it came, null
    // included.
    if (cmdInfo != nullptr) readSnapNames(cmdInfo->cmd_elements[CMD_ELEMENT_SNAPNAME]);
    int status = FileSpecOperation::init(cmdInfo);
    if (status != 0) {
        // Adds a report of the failed set-up; the caller still gets the base class's own status.
        reportCloneSplitError(status, CRBL_COMMANDERROR_LEVEL, 3101,
                              "Failed to resolve filespec information\n");
        return status;
    }
    CS_TRACE(CRBL_INFO_LEVEL, "CloneSplitOperation::init() completed: %d.", 0);
    return 0;
}

void CloneSplitOperation::readSnapNames(const cmd_element& element) {
    // The names are appended, so a second reading would mix the names of two commands. Set-up is
    // meant to run once per operation.
    CRBL_ASSERT(0 == m_snapNames.size());
    // A command without snapshot names is no error: the list just stays empty.
    if (element.count <= 0 || element.names == nullptr) return;
    CRBL_ASSERT(NULL != element.names[0]);
    // Null entries are left out, so the list can be shorter than element.count and its positions
    // need not match the command's.
    for (int i = 0; i < element.count; ++i)
        if (element.names[i] != nullptr) m_snapNames.push_back(element.names[i]);
}

// Walks the input in order and appends without looking for duplicates: files in volumes A, B, A
// give A, B, A. A failure returns at once and leaves the volumes found so far in filerVolSps, so
// the list is complete only with status 0.
int CloneSplitOperation::getFilerVolSpsFromFfileSps(const std::list<SoftPointer*>& ffileSps,
                                                    std::list<SoftPointer*>& filerVolSps) {
    for (const SoftPointer* sp : ffileSps) {
        int status = 0;
        Held<FilerFile> file(FilerFile::acquire(this, status, *sp));
        // An acquisition can yield no object and still leave status 0; the substitute code keeps
        // that from looking like success.
        if (!file) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        SoftPointer* fvolSp = file->getFilerVolSoftPtr();
        file.reset();
        CRBL_ASSERT(NULL != fvolSp);
        if (fvolSp != nullptr) filerVolSps.push_back(fvolSp);
    }
    return 0;
}

int CloneSplitOperation::detectCloneType(const SoftPointer& lunSp, std::string& cloneType) {
    // Set before anything can fail, so each way out leaves a defined answer.
    cloneType = kCloneTypeNone;
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(this, status, lunSp));
    if (!lun) {
        CS_TRACE(CRBL_VERBOSE_LEVEL,
                 "CloneSplitOperation::detectCloneType Unable to acquire viziz %s, ret %d\n",
                 lunSp.getName().c_str(), status);
        // A LUN that cannot be acquired counts as no clone; the status goes to the trace only, and
        // the caller sees "No".
        return 0;
    }
    if (lun->exists()) {
        std::string type, backing;
        lun->getCloneType(type, backing);
        // The comparison below is exact, so a type word with a blank around it would otherwise be
        // taken for "No".
        DSMetadataParser::trimWhitespace(type);
        // Only the two known words are passed on; another type leaves the answer at "No".
        if (type == kCloneTypeLun || type == kCloneTypeVolume) cloneType = type;
    }
    return 0;
}

// Asks the snapshot as it stands first, then once per qtree of its volume until one confirms it.
// On 0, code and text are left alone; on refusal both are set for the clone's result record.
int CloneSplitOperation::checkBackingSnapshot(const std::string& snapName, int32_t& code,
                                              std::string& text) {
    SoftPointer* snapSp = nullptr;
    int status = Snapshot::makeCname(this, snapName, snapSp);
    HeldSoftPointer snapSpHeld(snapSp);
    // Acquires only when the name was resolved. A name that fails, an acquisition that fails and a
    // snapshot that does not exist all end in the same refusal below.
    Held<Snapshot> snapshot(
        status == 0 && snapSp != nullptr ? Snapshot::acquire(this, status, *snapSp) : nullptr);
    if (!snapshot || !snapshot->exists()) {
        code = CS_MSG_NO_BACKING_SNAPSHOT;
        text = "Backing Snapshot could not be Found.";
        return CRBL_ERROR_CLONE_SPLIT_OPERATION;
    }
    if (snapshot->isCreatedByKelvane()) return 0;
    // Copied now because the messages at the end need the name after the snapshot has been
    // released.
    const std::string cname = snapshot->getObjectName();
    std::list<std::string> qtrees;
    int qstatus = 0;
    SoftPointer volSp = snapshot->getFilerVolumeSoftPointer();
    Held<FilerVolume> volume(FilerVolume::acquire(this, qstatus, volSp));
    if (volume) {
        qstatus = volume->getAllQtrees(qtrees, false);
        volume.reset();
    } else if (qstatus == 0) {
        // No volume and no status still means the qtrees are unknown. Without this code the search
        // would run over an empty list and the failure would be reported as 3112 instead of 3111.
        qstatus = CRBL_ERROR_NOT_FOUND;
    }
    // Its table of contents may lie in a qtree of the volume.
    bool confirmed = false;
    if (qstatus == 0) {
        // The search changes the qtree name in the acquired snapshot object, so the name is saved
        // here and put back whether or not a qtree matched.
        const std::string savedQtree = snapshot->getQtreeName();
        // Stops at the first hit: with qtrees q1, q2, q3 and the table in q2, q3 is not tried.
        for (auto it = qtrees.begin(); it != qtrees.end() && !confirmed; ++it) {
            snapshot->setQtreeName(*it);
            confirmed = snapshot->isCreatedByKelvane();
        }
        snapshot->setQtreeName(savedQtree);
    }
    snapshot.reset();
    if (confirmed) return 0;
    code = CS_MSG_SNAPSHOT_TOO_OLD;
    text = "Backing Snapshot is not taken with Kelvane.";
    // 3111 means the qtrees could not be listed, 3112 that they were listed and none confirmed the
    // snapshot. The caller gets the same code and text for both; the difference shows in the
    // phone-home error and the report.
    const int32_t messageId = qstatus != 0 ? 3111 : 3112;
    setHcal(messageId,
            (qstatus != 0 ? "Snapshot not created by Kelvane " : "Snapshot not created by KVX ") +
                cname);
    reportCloneSplitError(CRBL_ERROR_CLONE_SPLIT_OPERATION, CRBL_ADMINERROR_LEVEL, messageId,
                          "Snapshot Not created by Kelvane " + cname);
    return CRBL_ERROR_CLONE_SPLIT_OPERATION;
}

// Works only under "owm" and with clones to check. failedFileSpecs is passed by value, so what is
// added here serves the rest of this call.
int CloneSplitOperation::checkOwmAccessForSplit(void* startResponse,
                                                const std::list<SoftPointer*>& clones,
                                                const std::list<SoftPointer*>& fileSpecs,
                                                std::list<std::string>& statuses,
                                                std::list<SoftPointer*> failedFileSpecs,
                                                const std::string& kind) {
    if (!isRbacMethod("owm") || clones.empty()) return 0;
    std::list<RbacResource> records;
    for (const SoftPointer* clone : clones) {
        RbacResource record;
        record.name = clone->getName();
        record.capability = kCapStorageWrite;
        // A LUN clone gets type 4 when its path names a qtree and 3 when it does not; for other
        // kinds the type is 3.
        if (kind == kCloneTypeLun)
            record.type = ParseNames::getQtreeNameOfPath(record.name.c_str()).empty() ? 3 : 4;
        else
            record.type = 3;
        records.push_back(record);
    }
    int status = 0;
    // Three lists advance together, so entry i of each must belong to the same clone. statuses
    // must be filled beforehand: a granted clone keeps the word it had, and only a refusal
    // overwrites it.
    auto st = statuses.begin();
    auto fs = fileSpecs.begin();
    for (auto rec = records.begin();
         rec != records.end() && st != statuses.end() && fs != fileSpecs.end(); ++rec, ++st, ++fs) {
        // A file spec that has already failed has its clone marked without a further check or a
        // second result record.
        if (SoftPointer::find(failedFileSpecs, *fs)) {
            *st = "NO";
            continue;
        }
        status = checkRbacOnFiler(*rec);
        if (status != 0) {
            *st = "NO";
            failedFileSpecs.push_back(*fs);
            const auto& messages = getAccessDeniedMessages();
            // Uses the last of the access-denied messages, or an empty text when there are none.
            addSplitStartResult(startResponse, *fs, messages.empty() ? "" : messages.back(),
                                CS_MSG_INVALID_INPUT);
        }
    }
    return status;
}

// ----- helpers ------------------------------------------------------------------------------

struct soap* CloneSplitOperation::soapContext() const {
    // Without a job the context is null, and the record builders receive that null.
    return getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;
}

std::string CloneSplitOperation::firstErrorText() {
    ErrorReportList reports = getErrorReports();
    return reports.empty() ? "" : reports.front()->getMessage();
}

std::string CloneSplitOperation::lastErrorText() {
    ErrorReportList reports = getErrorReports();
    return reports.empty() ? "" : reports.back()->getMessage();
}

void CloneSplitOperation::setHcal(int32_t id, const std::string& text) {
    // Number and text are replaced together, so the last error set is the one the getters return.
    m_hcalMessageId = id;
    m_hcalErrorText = text;
}

void CloneSplitOperation::reportCloneSplitError(int32_t code, int32_t severity,
                                                int32_t messageNumber, const std::string& text) {
    // The text goes in as an argument of "%s" because it can contain a snapshot name, and a
    // percent sign there must not be read as a format.
    reportError("CloneSplitOperation", "???", code, severity, messageNumber, "%s", text.c_str());
}

// Returns its argument, so a new pointer can be recorded and used in one expression. Null is
// passed through unrecorded.
SoftPointer* CloneSplitOperation::keep(SoftPointer* sp) {
    if (sp != nullptr) m_madeSoftPointers.push_back(sp);
    return sp;
}

SoftPointer* CloneSplitOperation::volumeOfLun(const SoftPointer& lunSp) {
    int status = 0;
    Held<Viziz> lun(Viziz::acquire(this, status, lunSp));
    if (!lun) {
        CS_TRACE(CRBL_VERBOSE_LEVEL,
                 "CloneSplitOperation::populateClonesLists Unable to acquire viziz %s, ret %d\n",
                 lunSp.getName().c_str(), status);
        return nullptr;
    }
    SoftPointer* volSp = lun->getFilerVolSoftPtr();
    // Copied while the LUN is still held, since the hold ends on return. The operation keeps the
    // copy, so callers must not delete it.
    SoftPointer* copy = volSp != nullptr ? keep(new SoftPointer(*volSp)) : nullptr;
    if (copy == nullptr)
        CS_TRACE(CRBL_VERBOSE_LEVEL,
                 "CloneSplitOperation::populateClonesLists Unable to get volume for viziz %s\n",
                 lunSp.getName().c_str());
    return copy;
}

// Writes name only for the three classes below, and only when the object can be acquired.
// Otherwise the caller's value stays, so it should be preset.
void CloneSplitOperation::getFileSpecDisplayName(const SoftPointer* sp, std::string& name) {
    if (sp == nullptr) return;
    const std::string className = sp->getClassName();
    int status = 0;
    if (className == "DiskGroup") {
        Held<DiskGroup> dg(DiskGroup::acquire(this, status, *sp));
        if (dg) name = dg->getDgName();
    } else if (className == "HostVolume") {
        Held<HostVolume> hv(HostVolume::acquire(this, status, *sp));
        if (hv) name = hv->getShortFullName();
    } else if (className == "Viziz") {
        Held<Viziz> lun(Viziz::acquire(this, status, *sp));
        if (lun) name = lun->m_givenName;
    }
}

std::string CloneSplitOperation::displayNameOf(const SoftPointer* sp) {
    if (sp == nullptr) return "";
    // The fallback: the soft pointer's own name stands when no display name is found.
    std::string name = sp->getName();
    getFileSpecDisplayName(sp, name);
    return name;
}

// The cast from void* checks nothing: the caller must pass the start response itself, as the
// estimate and status methods below need theirs. A null fileSpec gives a record with an empty
// name.
void CloneSplitOperation::addSplitStartResult(void* response, const SoftPointer* fileSpec,
                                              const std::string& text, int32_t code) {
    addSplitStartRecord(soapContext(),
                        static_cast<_KVCloneSplit__KVCloneSplitStartResponse*>(response),
                        displayNameOf(fileSpec), text, code);
}

void CloneSplitOperation::addSplitEstimateResult(void* response, const SoftPointer* fileSpec,
                                                 const std::string& container,
                                                 const std::string& text, int32_t code,
                                                 bool firstOfContainer, int64_t x, int64_t y,
                                                 int64_t z, int64_t w, bool volumeClone) {
    // The figures and flags pass through unchanged; only the file spec is translated, to its
    // display name.
    addSplitEstimateRecord(
        soapContext(), static_cast<_KVCloneSplit__KVCloneSplitEstimateResponse*>(response),
        displayNameOf(fileSpec), container, text, code, firstOfContainer, x, y, z, w, volumeClone);
}

void CloneSplitOperation::addFileSpecStatusResult(void* response, const SoftPointer* fileSpec,
                                                  const std::string& text, int32_t code,
                                                  int32_t percent, int32_t total,
                                                  int32_t completed) {
    addFileSpecStatusRecord(soapContext(),
                            static_cast<_KVCloneSplit__KVCloneSplitStatusResponse*>(response),
                            displayNameOf(fileSpec), text, code, percent, total, completed);
}
