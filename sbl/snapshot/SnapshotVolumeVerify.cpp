// The checks before a volume-based restore reverts a whole storage volume to one snapshot.
// Whatever was written to the volume after the snapshot goes with the revert: newer snapshots
// and their clones, later LUNs, files that are not LUNs, exports and shares other hosts use,
// the baselines of replication and backup relationships. The mandatory checks refuse (the two
// relationship checks can be overridden by a user with the right to disrupt baselines and
// -force); the overridable ones report and let the user go on. Each check prints one numbered
// report line, and in the web-service restore also fills a check-result record.
//
// In preview (any method but "execute") every check runs and prints, nothing is asked, and
// only the root-volume check and failed queries stop the verification; the two markers on the
// snapshot tell the command what failed.
#include <algorithm>
#include <new>
#include <optional>
#include <utility>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotCheckRecords.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

// The three macros differ only in the part they log under: snapshot, operation or filer volume.
// The format and its arguments are handed to CrblTrace as they stand.
#define VV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOT, __VA_ARGS__)
#define VV_OP_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)
#define VV_FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

constexpr int kNoMemory = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NO_MEMORY);
// Also returned where an acquire hands back no object although its status is 0, so that a caller
// testing for non-zero still sees a failure.
constexpr int kNotFound = CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOT, CRBL_ERROR_NOT_FOUND);
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
// Severity of the refusals and of the abort reports.
constexpr int kRefusal = CRBL_ADMINERROR_LEVEL;
// The access right that lets a user break replication and backup baselines, asked for the
// volume (resource type 3).
constexpr const char* kDisruptCapability = "KV.SnapShot.DisruptBaseline";
constexpr int kVolumeResource = 3;
constexpr const char* kWsTrace = "Snapshot::restoreVerifyVol: %s\n";
constexpr const char* kWsOverrideTrace =
    "Snapshot::restoreVerifyVol: %s. Use -force option to override.\n";

// What the outcome rules need of a failed check: its status, message number, the text that
// stands for its details in a web-service report, and the message number of an abort.
struct Failure {
    int status;
    int message;
    const char* wsText;
    // The checks that end in mandatoryRule pass 0 here, because that rule never asks a question
    // and so cannot reach abort().
    int abortMessage;
};

// list::unique drops only equal neighbours, so the sort has to come first: b, a, b becomes a, b, b
// and then a, b. The original order is lost, and the names in the reports come out sorted.
void sortUnique(std::list<std::string>& names) {
    names.sort();
    names.unique();
}

// A plain, case-sensitive substring match. A dependency text that names two features therefore
// matches for both of them.
bool contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // A text shorter than the prefix compares as unequal, so it gives false without a length test.
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Holds the state of one verification, used once: run() calls setUp() and then the checks, which
// hand their findings on through the member lists. A failed check sets a marker on the snapshot,
// writes its details into m_message and passes a Failure to one of the outcome rules. The rule
// then prints, asks or refuses, and what it returns is the check's result: 0 lets run() go on to
// the next step, anything else ends the verification with that code.
class VolumeVerification {
  public:
    // Only stores what it is given. The two lists and the method string are kept as references, so
    // they must outlive the object. Everything that can fail is left to setUp().
    VolumeVerification(Snapshot& snapshot, FileSpecOperation* op,
                       const std::list<SoftPointer*>& fileSpecs,
                       const std::list<SoftPointer*>& luns, const std::string& method,
                       KVSnapshot__RestoreJobResult* jobResult)
        : m_snap(snapshot),
          m_op(op),
          m_fileSpecs(fileSpecs),
          m_luns(luns),
          m_method(method),
          m_jobResult(jobResult) {}

    // Runs after every outcome, including a setUp() that stopped half way, so each handle is
    // tested first. rootVolumeCheck() sets m_filer to null after its early release, which prevents
    // a second release here. The table is deleted only if readTableOfContents() created it; a
    // table of the dataset operation or of the snapshot stays with its owner.
    ~VolumeVerification() {
        if (m_filer != nullptr) Filer::release(m_filer);
        m_filerSp.reset();
        if (m_volume != nullptr) FilerVolume::release(m_volume);
        if (m_ownToc) delete m_toc;
    }

    // A copy would release the same storage system, volume and table a second time.
    VolumeVerification(const VolumeVerification&) = delete;
    VolumeVerification& operator=(const VolumeVerification&) = delete;

    int run() {
        int ret = setUp();
        if (ret != 0) return ret;
        // The order carries data: volumeCloneCheck() fills the newer-snapshot lists that the two
        // relationship checks and newerSnapshotCheck() read, collectLuns() needs the table and
        // feeds mappedLunCheck(), and checkDisruptRight() must set m_hasRight before the
        // relationship checks use it. A step moved ahead of its source would see empty lists and
        // could pass wrongly.
        for (int (VolumeVerification::*step)() :
             {&VolumeVerification::rootVolumeCheck, &VolumeVerification::volumeCloneCheck,
              &VolumeVerification::readTableOfContents, &VolumeVerification::collectLuns,
              &VolumeVerification::mappedLunCheck, &VolumeVerification::checkDisruptRight,
              &VolumeVerification::echolineCheck, &VolumeVerification::holdfastCheck}) {
            ret = (this->*step)();
            if (ret != 0) return ret;
        }
        // The marker can be set at this point even when executing, because an accepted
        // relationship override returns 0 but leaves the marker. The PASSED line is then left out
        // while the run continues.
        if (!m_snap.isMandatoryCheckFailed()) print("\n   MANDATORY checks PASSED");
        // All three are needed for the shortcut. With -force alone each failed overridable check
        // still asks, and a preview always goes through the checks. Skipping them also means that
        // no records of the second group are added to the job result.
        if (m_execute && m_force && m_noprompt) {
            VV_TRACE(CRBL_VERBOSE_LEVEL,
                     "Snapshot::restoreVerifyVol: No Override checks required \n");
            return 0;
        }
        print("\n   OVERRIDEABLE checks starting ... ");
        // The second group of report lines counts from 1 again.
        m_number = 0;
        for (int (VolumeVerification::*step)() :
             {&VolumeVerification::lunChecks, &VolumeVerification::newerSnapshotCheck,
              &VolumeVerification::normalFileCheck, &VolumeVerification::nfsExportCheck,
              &VolumeVerification::cifsShareCheck}) {
            // A failed query ends the run in preview too, since the steps return its status
            // directly instead of going through an outcome rule.
            ret = (this->*step)();
            if (ret != 0) return ret;
        }
        if (!m_snap.isOverridableCheckFailed()) print("\n   OVERRIDEABLE checks PASSED");
        return 0;
    }

  private:
    // ----- output, reports and the outcome rules --------------------------------------------
    void print(const std::string& text) { m_op->printOutput(text); }
    // The number of the next printed line of the current group.
    std::string number() { return std::to_string(++m_number); }
    // Clearing matters because addRightNote() appends to the message, and a text left over would
    // show up in a later report.
    void printMessage() {
        print(m_message);
        m_message.clear();
    }
    // The text is a format with a single %s, which the argument fills. It serves the failures that
    // have no check details to show, such as a query that did not work.
    void report(int code, int severity, int messageNumber, const char* text,
                const std::string& argument) {
        m_op->reportError(m_snap.getObjectName(), m_snap.getClassName(), code, severity,
                          messageNumber, text, argument.c_str());
    }
    // The details of the check go into a refusal report (in the web service its short text
    // instead, the details traced).
    int refuse(const Failure& f, bool newline, bool overrideHint, const char* wsTrace) {
        // Sets the refusal apart from the check lines printed before it. Only the root-volume
        // refusal of a web-service request goes without it.
        if (newline) print("\n");
        // The full details go to the trace before the short text replaces them; the other way
        // round they would be lost. The hint below is then added to the short text, for example
        // "Newer Snaps Check Failed. Use -force option to override."
        if (m_webService) {
            VV_TRACE(CRBL_ADMINERROR_LEVEL, wsTrace, m_message.c_str());
            m_message = f.wsText;
        }
        // In both branches the message is an argument of %s and never the format itself, since a
        // snapshot or file name may contain a percent sign.
        if (overrideHint)
            m_op->reportError(m_snap.getObjectName(), m_snap.getClassName(), f.status, kRefusal,
                              f.message, "%s. Use -force option to override.", m_message.c_str());
        else
            m_op->reportError(m_snap.getObjectName(), m_snap.getClassName(), f.status, kRefusal,
                              f.message, "%s", m_message.c_str());
        m_message.clear();
        return f.status;
    }
    // The status is the same for every check; only the message number tells which question was
    // turned down. The question has already been shown with the details, so they are not reported
    // again.
    int abort(int abortMessage) {
        m_message.clear();
        print("\n");
        m_op->reportError(m_snap.getObjectName(), m_snap.getClassName(), kUserAborted, kRefusal,
                          abortMessage, "Operation aborted at user request\n");
        return kUserAborted;
    }
    // A prompt that cannot be answered counts as no. A web-service request has nobody who
    // could answer (only the command-line service passes answers on), so it is not asked:
    // waiting would hold the restore forever.
    bool ask(const std::string& question) {
        if (m_webService) {
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: not asked in a web-service request: %s\n",
                     question.c_str());
            return false;
        }
        // Starts as no, and a yes counts only when askYesNo itself returned 0.
        bool yes = false;
        return m_op->askYesNo(question, yes) == 0 && yes;
    }
    // Root volume always refuses; volume clones and mapped LUNs refuse when executing.
    int mandatoryRule(const Failure& f, bool rootVolume) {
        // In preview a failure is only printed and 0 is returned, so that the remaining checks can
        // still report. The root volume is the exception and refuses whatever the method.
        if (!rootVolume && !m_execute) {
            printMessage();
            return 0;
        }
        return refuse(f, !(rootVolume && m_webService), false, kWsTrace);
    }
    void addRightNote(const char* permission) {
        // Adds at most one note: the permission text for a user who has the right, otherwise the
        // collected denial texts in brackets. When the right could not be asked for, there is no
        // denial text and the message stays as it is.
        if (m_hasRight)
            m_message += permission;
        else if (!m_accessNote.empty())
            m_message += "\n  (" + m_accessNote + ")";
    }
    // The replication and backup checks: only a user with the right to disrupt baselines can
    // accept the failure, and only with -force.
    int relationshipRule(const Failure& f, const char* question, const char* permission,
                         KVSnapshot__CheckResult* record) {
        // Preview never asks, but it shows whether the user would be able to override the failure.
        if (!m_execute) {
            addRightNote(permission);
            printMessage();
            return 0;
        }
        // Both the right and -force are needed to get past this point without a refusal. With
        // -noprompt the two of them count as consent; otherwise the user is asked, and any answer
        // but yes aborts.
        if (m_hasRight && m_force) {
            if (!m_noprompt) {
                // The prompt is a copy, because m_message is cleared before the question is put.
                const std::string prompt = m_message + question;
                m_message.clear();
                if (!ask(prompt)) return abort(f.abortMessage);
            }
            m_message.clear();
            // The caller has already appended this record with a failed result. An accepted
            // override sets it back to 0, while the marker on the snapshot stays set.
            if (record != nullptr) record->Result = 0;
            return 0;
        }
        // Reached without the right, without -force or without both. A user who has the right but
        // left out -force is refused with the permission note, which shows that the flag is all
        // that is missing.
        addRightNote(permission);
        return refuse(f, true, false, kWsTrace);
    }
    int overridableRule(const Failure& f, bool extraNewline, const char* wsTrace = kWsTrace) {
        // With -noprompt and no -force an executed restore also takes this way: the failure is
        // printed and the run goes on.
        if (!m_execute || m_noprompt) {
            printMessage();
            return 0;
        }
        // A web-service request with -force but without -noprompt always ends in the abort here,
        // because ask() answers no for it.
        if (m_force) {
            const std::string prompt =
                m_message + (extraNewline ? "\n" : "") + "\nAre you sure? (y/n) ";
            m_message.clear();
            return ask(prompt) ? 0 : abort(f.abortMessage);
        }
        return refuse(f, true, true, wsTrace);
    }

    // ----- set-up -----------------------------------------------------------------------------
    int setUp() {
        VV_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restoreVerifyVol: Entered");
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: %s\n", m_snap.getObjectName());
        // The command info may be null; the flags then stay off. Prompting can still be turned off
        // by g_noprompt, which is enough on its own.
        const command_info* info = m_op->getCmdInfo();
        m_force = info != nullptr && info->force != 0;
        m_noprompt = (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
        m_verbose = info != nullptr && info->verbose != 0;
        m_execute = m_method == "execute";
        // The command type alone decides this. It turns on the check-result records, shortens the
        // refusal texts and makes every question count as no.
        m_webService = m_op->getCmdType() == KVAPI_SNAPSHOT_RESTORE;
        const SoftPointer volumeSp = m_snap.getFilerVolumeSoftPointer();
        m_volumeFullName = volumeSp.getName();
        int status = ParseNames::parseFilerName(m_volumeFullName, m_filerName, m_volumePath);
        // Nothing has been acquired up to here, so this return leaves the destructor nothing to
        // release.
        if (status != 0) return status;
        m_shortName = m_snap.getShortName();
        m_fileSpecText = " ";

        // With nothrow a failed allocation gives null, which the next test turns into a no-memory
        // report instead of an exception leaving run().
        m_filerSp.reset(new (std::nothrow) SoftPointer("Filer", m_filerName, ""));
        if (!m_filerSp) {
            m_op->addErrorReport(ErrorReport::createNoMemory());
            return kNoMemory;
        }
        m_volume = FilerVolume::acquire(m_op, status, volumeSp);
        // A volume that comes back together with an error status stays in m_volume, and the
        // destructor releases it. A null volume with status 0 becomes kNotFound.
        if (m_volume == nullptr || status != 0) return status != 0 ? status : kNotFound;
        m_volumeObjectName = m_volume->getObjectName();
        // Outside the web service the collector gets no job result to fill, and the checks test
        // their record for null before writing to it. The checks use m_records without testing
        // that it is set, so none of them may run before this line.
        m_records.emplace(m_webService ? m_jobResult : nullptr, m_shortName, m_filerName,
                          m_volume->getVolumeName());

        m_filer = Filer::acquire(m_op, status, *m_filerSp);
        if (m_filer == nullptr || status != 0) return status != 0 ? status : kNotFound;
        // Asked before the first heading is printed, so a storage system that cannot restore
        // volumes is refused without any check output. The number passed here, like the others in
        // this class, selects the message of the report.
        if (!m_filer->check_exist_snapshot_restore_volume()) {
            report(CRBL_ERROR_NOT_SUPPORTED, kRefusal, 2715,
                   "Volume restore quillon not available for the storage system %s. Please "
                   "proceed with lun restore.",
                   m_filerName);
            return CRBL_ERROR_NOT_SUPPORTED;
        }
        print("\nChecking : " + m_volumeFullName + "   ..." + "\n");
        print("\n   MANDATORY checks starting ...");
        return 0;
    }

    // ----- mandatory checks -------------------------------------------------------------------
    int rootVolumeCheck() {
        // The storage system is needed for this one question and is released at once. Setting the
        // pointer to null tells the destructor that this has been done.
        const bool root = m_filer->checkRootVolume(m_volumePath);
        Filer::release(m_filer);
        m_filer = nullptr;
        m_filerSp.reset();
        // The flag passed to make() is false for the checks nobody can override, m_hasRight for
        // the two relationship checks and true for the overridable ones. The last argument is the
        // result: 0 passed, 1 failed, and 2 for a LUN check that has not been decided.
        m_records->append(
            m_records->make(soap_new_KVSnapshot__RootVolumeCheckResult, false, root ? 1 : 0));
        if (!root) {
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Root Volume Check Passed \n");
            // number() is called only for a line that is really printed, so the numbers have no
            // gaps. If the first two checks pass and the mapped-LUN check fails, its line is (3)
            // with verbose output and (1) without.
            if (m_verbose)
                print("\n\t(" + number() + ") " + m_volumePath +
                      " is not root storage system volume ... PASSED ");
            return 0;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Root Volume Check Failed \n");
        m_snap.setMandatoryCheckFailed(true);
        m_message = "\n\t(" + number() + ") " + m_volumePath +
                    " is not root storage system volume ... FAILED";
        // The true makes this failure refuse in preview as well, so no later check runs on a root
        // volume.
        return mandatoryRule({CRBL_ERROR_ROOT_VOLUME, 2277, "Root Volume check Failed", 0}, true);
    }

    int volumeCloneCheck() {
        std::list<QuillonSnapshotInfo> newer;
        int64_t accessTime = 0;
        // The one query for newer snapshots; the later checks work from the lists built here. The
        // access time is required by the call and not used afterwards.
        int status = m_volume->getNewerSnapshots(m_shortName, newer, accessTime);
        if (status != 0) {
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: %s failed to get snapshot list from filer\n",
                     m_volumeObjectName.c_str());
            return status;
        }
        for (const QuillonSnapshotInfo& info : newer) {
            // Each newer snapshot goes on this list, with or without a dependency, because all of
            // them are lost by the revert. newerSnapshotCheck() reports it.
            m_newerSnapshots.push_back(info.name);
            if (info.dependency.empty()) continue;
            // The three tests are independent, not alternatives. A snapshot whose dependency text
            // contains both "vclone" and "echoline" lands on both lists and is reported by both
            // checks.
            if (contains(info.dependency, "vclone")) {
                m_cloneSnapshots.push_back(info.name);
                VV_TRACE(CRBL_ADMINERROR_LEVEL,
                         "Snapshot::restoreVerifyVol: volume clone from newer snap exists%s\n ",
                         info.name.c_str());
                m_snap.setMandatoryCheckFailed(true);
            }
            if (contains(info.dependency, "holdfast")) m_holdfastSnapshots.push_back(info.name);
            if (contains(info.dependency, "echoline")) m_echolineSnapshots.push_back(info.name);
        }
        // The result can be given at once because the list is complete. The snapshot locators are
        // added below only when there is something to list.
        auto* record = m_records->make(soap_new_KVSnapshot__NewSnapshotWithCloneCheckResult, false,
                                       m_cloneSnapshots.empty() ? 0 : 1);
        if (m_cloneSnapshots.empty()) {
            m_records->append(record);
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: Volume Clone from newer snap Check Passed \n");
            if (m_verbose)
                print("\n\t(" + number() + ") Snapshots created after " + m_shortName +
                      " do not have volume clones ... PASSED");
            return 0;
        }
        if (record != nullptr) record->Snapshots = m_records->snapshotLocators(m_cloneSnapshots);
        m_records->append(record);
        VV_TRACE(CRBL_INFO_LEVEL,
                 "Snapshot::restoreVerifyVol: Volume Clone from newer snap Check Failed\n");
        m_message = "\n\t(" + number() + ") Snapshots created after " + m_shortName +
                    " do not have volume clones ... FAILED" +
                    " \n\t    Newer snapshots having volume clones: ";
        for (const std::string& name : m_cloneSnapshots) m_message += name + "  ;  ";
        return mandatoryRule(
            {CRBL_ERROR_RESTORE_VCLONED, 2278, "volume clone from newer snaps check Failed", 0},
            false);
    }

    // The dataset operation's own table, else the snapshot's, else one read here (and owned).
    int readTableOfContents() {
        // This table is used as it is, without the readSTOC call that the other two sources go
        // through. It is not owned, so m_ownToc stays false.
        if (m_op->isDatasetOperation() && m_op->m_stoc_p != nullptr) {
            m_toc = m_op->m_stoc_p;
            return 0;
        }
        m_toc = m_snap.getStoc();
        if (m_toc == nullptr) {
            m_toc = new (std::nothrow) SnapshotTOC(&m_snap, m_snap.getSnapQtree());
            if (m_toc == nullptr) {
                VV_TRACE(CRBL_FATALERROR_LEVEL,
                         "Snapshot::restoreVerifyVol: NO Memory for SnapshotTOC %s\n",
                         m_shortName.c_str());
                print("\n");
                m_op->addErrorReport(ErrorReport::createNoMemory());
                return kNoMemory;
            }
            // Set before the table is read, so that the destructor also deletes it when readSTOC
            // fails.
            m_ownToc = true;
        }
        STOC_info* general = nullptr;
        // Only the status matters here. The later steps go back to m_toc itself for the LUNs, the
        // base devices and the inconsistent LUNs.
        if (m_toc->readSTOC(general) != 0) {
            VV_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "Snapshot::restoreVerifyVol: snapshot %s doesn't have STOC info\n",
                     m_snap.getObjectName());
            // Ends the line of the check output before the error report appears.
            print("\n");
            report(kNotFound, kRefusal, 2279, "snapshot %s doesn't have necessary info\n",
                   m_shortName);
            return kNotFound;
        }
        return 0;
    }

    // The LUN names of new soft pointers a table query handed over, which are freed.
    static void takeNames(std::list<SoftPointer*>& softPointers, std::list<std::string>& a,
                          std::list<std::string>* b) {
        // The names are copied into the lists before clearList frees the soft pointers. The second
        // list may be null, for LUNs that should count as known to the table only.
        for (SoftPointer* sp : softPointers) {
            a.push_back(sp->getName());
            if (b != nullptr) b->push_back(sp->getName());
        }
        SoftPointer::clearList(softPointers);
    }

    // The LUNs the restore covers: those of the filespecs now and in the table, the table's
    // base devices (known to the table only) and the LUNs the command names.
    int collectLuns() {
        // Holds copies, because the file specs that supply these soft pointers are released in the
        // loop below, before the list is worked through.
        std::list<SoftPointer> liveLuns;
        for (SoftPointer* sp : m_fileSpecs) {
            int status = 0;
            Held<FileSpec> fileSpec(FileSpec::acquire(m_op, status, *sp));
            if (!fileSpec || status != 0) return status != 0 ? status : kNotFound;
            // A LUN-based file system that exists must be understood; for anything else a
            // failed look-up only leaves its LUNs out.
            bool mustResolve = false;
            int failure = 0;
            // A file spec that no longer exists has no live LUNs to look up. Failure stays 0 and
            // mustResolve false, so its LUNs come from the table, and an error there is ignored.
            if (fileSpec->exists()) {
                auto* fileSystem = dynamic_cast<FileSystem*>(fileSpec.get());
                const bool nfs =
                    fileSystem != nullptr && fileSystem->getProtocol() == kFsProtocolNfs;
                mustResolve = fileSystem != nullptr && !nfs;
                // Only an NFS file system with exactly one directory, and that on this volume, is
                // remembered. normalFileCheck() later leaves these directories out of its search.
                if (nfs) {
                    std::list<SoftPointer*> dirs;
                    if (fileSpec->getFilerDirSoftPtrs(dirs) == 0 && dirs.size() == 1) {
                        const std::string dir = dirs.front()->getName();
                        if (startsWith(dir, m_volumeFullName)) m_nfsDirectories.push_back(dir);
                    }
                }
                std::list<SoftPointer*> luns;
                failure = FileSpec::getVizizSoftPtrs(fileSpec.get(), luns);
                // The meta devices own these soft pointers.
                for (const SoftPointer* lun : luns) liveLuns.emplace_back(*lun);
            }
            // The table is skipped only when an existing LUN-based file system could not be
            // resolved, since that error ends the method anyway.
            if (failure == 0 || !mustResolve) {
                std::list<SoftPointer*> tocLuns;
                int tocFailure = m_toc->getVizizSpsFromSTOC(fileSpec.get(), tocLuns);
                // Goes to both lists, and also takes over what a failed query may have handed out,
                // so that it is freed. Live LUNs join m_snapshotLuns only: a LUN added to the file
                // system after the snapshot counts as covered for the mapped-LUN check but as new
                // for newerLunCheck().
                takeNames(tocLuns, m_snapshotLuns, &m_tocLuns);
                if (failure == 0) failure = tocFailure;
            }
            // Collects type and name of each file spec for the report lines, as in "luns not owned
            // by ...". The text is taken before the file spec is released.
            m_fileSpecText += fileSpec->getTypeWord() + "  " + fileSpec->getObjectName() + "  ";
            fileSpec.reset();
            if (failure != 0 && mustResolve) return failure;
        }
        for (const SoftPointer& sp : liveLuns) {
            int status = 0;
            // Each live LUN must still open and lead to its volume; one that does not stops the
            // verification instead of being left out. The name is copied before the LUN is
            // released.
            Held<Viziz> lun(Viziz::acquire(m_op, status, sp));
            if (!lun || status != 0) return status != 0 ? status : kNotFound;
            Held<FilerVolume> volume(lun->getFilerVolume());
            const std::string name = lun->getObjectName();
            lun.reset();
            if (!volume) return kNoMemory;
            volume.reset();
            m_snapshotLuns.push_back(name);
        }
        // These names go to m_tocLuns alone. They keep a LUN from being reported as new, but they
        // do not count as covered in mappedLunCheck().
        for (STOC_basedeviceinfo* bd = m_toc->getSTOC().basedevice_info; bd != nullptr;
             bd = bd->next) {
            std::list<SoftPointer*> bdLuns;
            int status = m_toc->getVizizSpsFromBdInfo(bd, bdLuns);
            if (status != 0) return status;
            takeNames(bdLuns, m_tocLuns, nullptr);
        }
        // LUNs named by the command are trusted as names; they are not opened. The lists can name
        // the same LUN several times, which the sort below removes.
        for (const SoftPointer* sp : m_luns)
            if (sp != nullptr) m_snapshotLuns.push_back(sp->getName());
        sortUnique(m_snapshotLuns);
        return 0;
    }

    int mappedLunCheck() {
        // The record starts as failed and is set to 0 only when no foreign mapped LUN is found. It
        // exists this early because the query fills its mapping array directly.
        auto* record = m_records->make(soap_new_KVSnapshot__MappedLunsCheckResult, false, 1);
        KVCommon__ArrayOfLunMappingInfo* mappings = nullptr;
        if (record != nullptr) mappings = record->Mappings = m_records->mappingArray();
        std::list<std::string> mapped;
        // Gets the LUNs the restore covers and returns the mapped ones outside that set. An
        // incomplete m_snapshotLuns would make the restore's own LUNs look foreign and refuse the
        // restore.
        int status = m_volume->checkForMappedLuns(m_snapshotLuns, mapped, mappings);
        if (status != 0) {
            // A failed query proves nothing either way, so its half-filled record is dropped
            // rather than appended.
            m_records->discard(record);
            return status;
        }
        sortUnique(mapped);
        if (mapped.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Mapped Luns Check Passed \n");
            if (m_verbose)
                print("\n\t(" + number() + ") Luns mapped and not in active or snapshot " +
                      m_fileSpecText + "...  PASSED ");
            if (record != nullptr) record->Result = 0;
            m_records->append(record);
            return 0;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Mapped Luns Check Failed \n");
        VV_FV_TRACE(CRBL_FATALERROR_LEVEL,
                    "Snapshot::restoreVerifyVol: Some luns are mapped on the volume %s which are "
                    "not part of given snapshot \n",
                    m_volumeFullName.c_str());
        m_snap.setMandatoryCheckFailed(true);
        m_message = "\n\t(" + number() + ") Luns mapped and not in active or snapshot " +
                    m_fileSpecText + " ... FAILED " + ": ";
        for (const std::string& name : mapped) m_message += "\n\t\t" + name + ";";
        m_records->append(record);
        return mandatoryRule({CRBL_ERROR_RESTORE_MAPPED_LUN, 2280, "Mapped Luns Check Failed", 0},
                             false);
    }

    // Whether the user may disrupt the volume's baselines; the check leaves no report behind
    // and never fails.
    int checkDisruptRight() {
        // The reports gathered so far are set aside, whatever the query adds is cleared, and the
        // saved ones are put back. Without this a denied right would show up as an error of the
        // restore itself.
        ErrorReportList saved;
        m_op->saveErrorReportList(saved);
        // With any other access-control method the question is not asked and m_hasRight stays
        // false. An executed restore is then refused when a relationship check fails, even with
        // -force.
        if (m_op->isRbacMethod("owm")) {
            Operation::RbacResource request{m_volumeFullName, kDisruptCapability, kVolumeResource};
            if (m_op->checkRbacOnFiler(request) == 0) {
                m_hasRight = true;
            } else {
                std::list<std::string> denials = m_op->getAccessDeniedMessages();
                // The same denial may be reported more than once; each text appears once in the
                // note. The last character is then dropped so that the closing bracket follows
                // directly, and the test for empty is needed because pop_back on an empty string
                // is undefined.
                sortUnique(denials);
                for (const std::string& text : denials) m_accessNote += text;
                if (!m_accessNote.empty()) m_accessNote.pop_back();
            }
        }
        m_op->clearErrorReports();
        m_op->restoreErrorReportList(saved);
        return 0;
    }

    int echolineCheck() {
        std::list<EcholineStatusInfo> relationships;
        int status = m_volume->checkEcholineStatusInVolume(relationships, true);
        auto* record =
            m_records->make(soap_new_KVSnapshot__EcholineRelationshipsCheckResult, m_hasRight, 0);
        // Only a newer snapshot that replication depends on is at stake.
        if (m_echolineSnapshots.empty() || (status == 0 && relationships.empty())) {
            m_records->append(record);
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Echoline Check Passed \n");
            if (m_verbose && !m_webService)
                print("\n\t(" + number() + ") No Echoline relationships exist ... PASSED.");
            return 0;
        }
        if (status != 0) {
            // Here a newer snapshot does depend on replication, but the relationships are unknown.
            // The verification stops, in preview as well, and the record is not added.
            m_records->discard(record);
            VV_FV_TRACE(CRBL_FATALERROR_LEVEL,
                        "Snapshot::restoreVerifyVol: could not get Echoline relationships in the "
                        "volume %s\n",
                        m_volumeFullName.c_str());
            print("\n");
            report(status, kRefusal, 2281,
                   "could not get Echoline relationships in the volume %s\n", m_volumeFullName);
            return status;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Echoline Check Failed \n");
        m_snap.setMandatoryCheckFailed(true);
        m_message = "\n\t(" + number() + ") No Echoline relationships exist ... FAILED.";
        for (const EcholineStatusInfo& r : relationships)
            m_message +=
                "\n\t    Relationship information: \n\t      base-snapshot: " + r.baseSnapshot +
                "\n\t      source: " + r.source + "\n\t      destination: " + r.destination +
                "\n\t      status: " + r.status + "\n\t      state: " + r.state;
        // The record was made as passed, so the failure has to be written into it before it is
        // appended. The pointer then goes to relationshipRule(), which may reset the result.
        if (record != nullptr) {
            record->Result = 1;
            record->Relationships = m_records->echolineStatuses(relationships);
        }
        m_records->append(record);
        return relationshipRule(
            {CRBL_ERROR_MIRROR_RELATION_EXIST, 2282, "Echoline Check Failed", 2623},
            "\nAre you sure want to override echoline relationships? (y/n) ",
            "\n  (User has RBAC permission to disrupt echoline baseline snaps)", record);
    }

    int holdfastCheck() {
        std::list<HoldfastStatusInfo> relationships;
        std::string errorText;
        int status = m_volume->updateHoldfastStatus(relationships, errorText);
        auto* record =
            m_records->make(soap_new_KVSnapshot__HoldfastRelationshipsCheckResult, m_hasRight, 0);
        // A storage system without the backup calls has no backup relationships to break.
        if (status != 0 && !contains(errorText, "Unable to find API")) {
            if (record != nullptr) record->Result = 1;
            m_records->append(record);
            VV_FV_TRACE(CRBL_FATALERROR_LEVEL,
                        "Snapshot::restoreVerifyVol: could not get Holdfast relationships in the "
                        "volume %s\n",
                        m_volumeFullName.c_str());
            print("\n");
            report(status, kRefusal, 2284,
                   "could not get Holdfast relationships in the volume %s\n", m_volumeFullName);
            return status;
        }
        // The marker is set first and put back to its earlier value on a pass. Setting it to false
        // instead would wipe out a failure that a previous check reported in preview.
        const bool before = m_snap.isMandatoryCheckFailed();
        m_snap.setMandatoryCheckFailed(true);
        // The decision rests on the dependencies volumeCloneCheck() found on the newer snapshots,
        // not on the relationships returned by the query above.
        if (m_holdfastSnapshots.empty()) {
            m_snap.setMandatoryCheckFailed(before);
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Holdfast Check Passed \n");
            if (m_verbose && !m_webService)
                print("\n\t(" + number() + ") No Holdfast relationships exist ... PASSED.");
            m_records->append(record);
            return 0;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: Holdfast Check Failed \n");
        m_message = "\n\t(" + number() +
                    ") No Holdfast relationships exist ... FAILED.\n\t    Holdfasted Snaps List:";
        for (const std::string& name : m_holdfastSnapshots) m_message += "\n\t       " + name;
        if (record != nullptr) {
            record->Result = 1;
            record->Relationships = m_records->holdfastStatuses(m_holdfastSnapshots);
        }
        m_records->append(record);
        return relationshipRule(
            {CRBL_ERROR_VAULT_RELATION_EXIST, 2283, "Holdfast Check Failed", 2624},
            "\nAre you sure want to override holdfast relationships? (y/n) ",
            "\n  (User has RBAC permission to disrupt holdfast baseline snaps)", record);
    }

    // ----- overridable checks -----------------------------------------------------------------
    // Inconsistent and newer LUNs, or, for a table of a release that did not record the
    // inconsistent LUNs, the note that neither can be checked.
    int lunChecks() {
        // Made with result 2, which stays in place when the table cannot answer the question. Both
        // outcomes below overwrite it.
        auto* inconsistentRecord =
            m_records->make(soap_new_KVSnapshot__InconsistentLunsCheckResult, true, 2);
        const char* field = m_toc->getSTOC().inconsistent_luns;
        // Null means the table has no such field, while an empty field means that no inconsistent
        // LUN was recorded. Only null leads to oldTableCheck(), and both LUN records then keep the
        // result 2.
        if (field == nullptr) {
            m_records->append(inconsistentRecord);
            m_records->append(m_records->make(soap_new_KVSnapshot__NewLunsCheckResult, true, 2));
            return oldTableCheck();
        }
        std::list<std::string> inconsistent;
        const std::string text = field;
        // Splits at the commas. For "A,B" the first comma is at 1, giving "A" and start 2; no
        // further comma is found, so end becomes 3, giving "B" and start 4, which ends the loop.
        // The <= lets an empty text or a trailing comma yield one empty token, which the volume
        // name test drops.
        for (size_t start = 0; start <= text.size();) {
            size_t end = text.find(',', start);
            if (end == std::string::npos) end = text.size();
            const std::string token = text.substr(start, end - start);
            // The field may list LUNs of other volumes too; those are not touched by this revert
            // and are left out.
            if (contains(token, m_volumeFullName.c_str())) inconsistent.push_back(token);
            start = end + 1;
        }
        sortUnique(inconsistent);
        const std::string fileSpecs = m_fileSpecText;
        if (inconsistent.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: Inconsistent luns check passed\n");
            if (m_verbose)
                print("\n\t(" + number() + ") luns not owned by " + fileSpecs +
                      "\n\t    are application consistent in snapshotted volume ... PASSED ");
            if (inconsistentRecord != nullptr) inconsistentRecord->Result = 0;
            m_records->append(inconsistentRecord);
        } else {
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: Inconsistent luns check failed\n");
            m_snap.setOverridableCheckFailed(true);
            m_message = "\n\t(" + number() + ") luns not owned by " + fileSpecs +
                        "\n\t    are application consistent in snapshotted volume ... FAILED" +
                        "\n\t    Snapshot luns not owned by " + fileSpecs +
                        "\n\t    which may be application inconsistent:";
            for (const std::string& name : inconsistent) m_message += "\n\t      " + name;
            if (inconsistentRecord != nullptr) {
                inconsistentRecord->Result = 1;
                inconsistentRecord->Values = m_records->strings(inconsistent);
            }
            m_records->append(inconsistentRecord);
            // In a web-service refusal this check traces its details with the override hint; the
            // other overridable checks trace them without it.
            int ret = overridableRule(
                {CRBL_ERROR_INCONSTINENT_LUNS_EXIST, 2286, "Inconsistent Luns Check Failed", 2285},
                false, kWsOverrideTrace);
            if (ret != 0) return ret;
        }
        // The inconsistent LUNs are passed on because they existed when the snapshot was made and
        // must not be reported as new. When the failure above was refused or aborted, this check
        // does not run.
        return newerLunCheck(inconsistent);
    }

    int newerLunCheck(const std::list<std::string>& inconsistent) {
        auto* record = m_records->make(soap_new_KVSnapshot__NewLunsCheckResult, true, 2);
        // Appended with result 2 before the query, so the record is kept and stays undecided if
        // the LUN list cannot be read.
        m_records->append(record);
        // Everything the table knows of: the inconsistent LUNs, those of the file specs and the
        // base devices. A LUN on the volume that is missing from this list counts as created after
        // the snapshot.
        std::list<std::string> known = inconsistent;
        known.insert(known.end(), m_tocLuns.begin(), m_tocLuns.end());
        sortUnique(known);
        std::list<SoftPointer*> volumeLuns;  // the volume's cache owns them
        int status = m_volume->getVizizSoftPtrList(volumeLuns);
        if (status != 0) {
            VV_OP_TRACE(CRBL_ADMINERROR_LEVEL,
                        "Snapshot::restoreVerifyVol: Could not get Vdisks from volume %s\n",
                        m_volumeFullName.c_str());
            print("\n");
            report(status, kRefusal, 2287, "Could not get luns from volume %s\n", m_volumeFullName);
            return status;
        }
        std::list<std::string> newLuns;
        for (const SoftPointer* sp : volumeLuns) {
            const std::string name = sp->getName();
            if (std::find(known.begin(), known.end(), name) == known.end()) newLuns.push_back(name);
        }
        if (newLuns.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: new luns check passed\n");
            if (m_verbose)
                print("\n\t(" + number() + ") No new luns created after snapshot " + m_shortName +
                      " ... PASSED.");
            if (record != nullptr) record->Result = 0;
            return 0;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: new luns check failed\n");
        m_snap.setOverridableCheckFailed(true);
        m_message = "\n\t(" + number() + ") No new luns created after snapshot " + m_shortName +
                    " ... FAILED.\n\t    Luns created which will be lost:";
        for (const std::string& name : newLuns) m_message += "\n\t      " + name;
        if (record != nullptr) {
            record->Result = 1;
            record->Values = m_records->strings(newLuns);
        }
        return overridableRule({CRBL_ERROR_NEWER_LUNS_EXIST, 2289, "Newer Luns Check Failed", 2288},
                               false);
    }

    // Without the table's record of inconsistent LUNs an executed restore needs -force, with
    // or without prompting; no marker is set.
    int oldTableCheck() {
        m_message = "\n\t(" + number() +
                    ") Could not perform inconsistent and newer Luns check.\n\t    Snapshot "
                    "version is prior to KVX 4.0";
        const Failure f{CRBL_ERROR_NOT_SUPPORTED, 2730,
                        "inconsistent and newer luns check failed due to old KV version", 2290};
        // With -force the usual rule applies: an executed restore asks, a preview prints.
        // Executing with -force and -noprompt does not get here, since run() has already returned.
        if (m_force) return overridableRule(f, false);
        if (!m_execute) {
            printMessage();
            return 0;
        }
        // Reached when executing without -force. Calling overridableRule() instead would let
        // -noprompt alone pass, because that rule only prints the failure in that case.
        return refuse(f, true, true, kWsTrace);
    }

    int newerSnapshotCheck() {
        // Starts as failed; the pass sets it to 0 and a failure adds the snapshots. The names come
        // from volumeCloneCheck(), so no further query is made.
        auto* record = m_records->make(soap_new_KVSnapshot__NewSnapshotCheckResult, true, 1);
        m_records->append(record);
        if (m_newerSnapshots.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: new snaps check passed\n");
            if (m_verbose) print("\n\t(" + number() + ") No new snapshots exist ... PASSED");
            if (record != nullptr) record->Result = 0;
            return 0;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: new snaps check failed\n");
        m_snap.setOverridableCheckFailed(true);
        m_message = "\n\t(" + number() +
                    ") No new snapshots exist... FAILED\n\t    Snaps created which will be lost:";
        for (const std::string& name : m_newerSnapshots) m_message += "\n\t      " + name;
        if (record != nullptr) record->Snapshots = m_records->snapshotLocators(m_newerSnapshots);
        return overridableRule(
            {CRBL_ERROR_NEWER_SNAPS_EXIST, 2292, "Newer Snaps Check Failed", 2291}, false);
    }

    int normalFileCheck() {
        auto* filesRecord = m_records->make(soap_new_KVSnapshot__NormalFilesCheckResult, true, 1);
        auto* lunsRecord = m_records->make(soap_new_KVSnapshot__UnmappedLunsCheckResult, true, 1);
        // Both records are appended before the query, so they keep the failed result if it does
        // not work.
        m_records->append(filesRecord);
        m_records->append(lunsRecord);
        // NFS file systems of the restore lie in these directories: their files are restored.
        std::list<std::string> excluded;
        for (const std::string& dir : m_nfsDirectories) {
            std::string filer, path;
            // Only the path without the storage system name is passed on. A directory that cannot
            // be parsed is not excluded, so its files would be reported.
            if (ParseNames::parseFilerName(dir, filer, path) == 0) excluded.push_back(path);
        }
        std::list<std::string> files, luns;
        int status = m_volume->checkforNormalFiles(excluded, files, luns);
        if (status != 0) {
            print("\n");
            report(status, CRBL_FATALERROR_LEVEL, 2293,
                   "Could not check normal files existence %s \n", m_volumeFullName);
            return status;
        }
        // The two results are set independently. A volume holding only unmapped LUNs gives 0 for
        // the files record and 1 for the LUNs record, although one report line covers both.
        if (filesRecord != nullptr) {
            filesRecord->Result = files.empty() ? 0 : 1;
            if (!files.empty()) filesRecord->Values = m_records->strings(files);
        }
        if (lunsRecord != nullptr) {
            lunsRecord->Result = luns.empty() ? 0 : 1;
            if (!luns.empty()) lunsRecord->Values = m_records->strings(luns);
        }
        if (files.empty() && luns.empty()) {
            if (m_verbose) print("\n\t(" + number() + ") No normal files exist ... PASSED ");
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: %s only luns exist in filer volume\n",
                     m_volumeObjectName.c_str());
            return 0;
        }
        // When executing, the text speaks of at least one file and points to the preview command
        // for the full list; in preview the files are presented as the list itself.
        const std::string heading =
            m_execute ? "\n\t    At least one normal file was found that would be reverted back:"
                      : "\n\t    Normal files that would be reverted back:";
        std::string fileList;
        for (const std::string& name : files) fileList += "\n\t      " + name;
        if (m_execute)
            fileList += "\n\t    To get the complete list of files, use the -vbbs preview command";
        std::string lunList;
        for (const std::string& name : luns) lunList += "\n\t      " + name;
        m_snap.setOverridableCheckFailed(true);
        // Three cases remain, because the one with neither was handled above: files only, both,
        // and, after the next two tests, LUNs only. They share one status but have their own
        // message numbers.
        if (luns.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: %s only normal files exist in filer volume\n",
                     m_volumeObjectName.c_str());
            m_message =
                "\n\t(" + number() + ") No normal file exist ... FAILED" + heading + fileList;
            return overridableRule(
                {CRBL_ERROR_NORMAL_FILES_EXIST, 2295, "Normal Files Check Failed", 2294}, false);
        }
        if (!files.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL,
                     "Snapshot::restoreVerifyVol: %s both normal files and mapped/unmapped luns "
                     "exist in filer volume\n",
                     m_volumeObjectName.c_str());
            m_message = "\n\t(" + number() + ") Both normal file(s) and lun(s) exist ... FAILED" +
                        heading + fileList + "\n\t    Unmapped luns:" + lunList;
            return overridableRule(
                {CRBL_ERROR_NORMAL_FILES_EXIST, 2297, "Normal Files and luns Check Failed", 2296},
                false);
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: only unmapped luns exist ");
        m_message = "\n\t(" + number() + ") Unmapped luns: " + lunList;
        return overridableRule(
            {CRBL_ERROR_NORMAL_FILES_EXIST, 2299, "Unmapped Luns Check Failed", 2298}, true);
    }

    int nfsExportCheck() {
        auto* record = m_records->make(soap_new_KVSnapshot__ForeignNFSExportsCheckResult, true, 1);
        m_records->append(record);
        std::list<QuillonExportRule> rules;
        int status = m_volume->checkforNfsExportList(rules);
        // Frees the rules on every way out, including the failed query. It is declared after the
        // list, so it is destroyed first and still finds the list alive.
        struct FreeRules {
            std::list<QuillonExportRule>& rules;
            ~FreeRules() { FilerQuillon::freeExportRuleList(rules); }
        } freeRules{rules};
        if (status != 0) {
            print("\n");
            report(status, CRBL_FATALERROR_LEVEL, 2300,
                   "Could not check NFS export list for the volume %s \n", m_volumeFullName);
            return status;
        }
        // Points into the list, so the rules must not be changed while the message is built.
        const QuillonExportRule* first = rules.empty() ? nullptr : &rules.front();
        if (first == nullptr ||
            (first->readOnly.empty() && first->readWrite.empty() && first->root.empty())) {
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: NFS exports check passed");
            if (m_verbose) {
                if (first == nullptr)
                    print("\n\t(" + number() +
                          ") No foreign hosts exist in (rw, rdonly, root) NFS export lists of " +
                          m_volumeObjectName + " ... PASSED");
                else
                    print("\n\t(" + number() +
                          ") NFS export list does not have foreign hosts ... PASSED");
            }
            if (record != nullptr) record->Result = 0;
            return 0;
        }
        m_snap.setOverridableCheckFailed(true);
        m_message =
            "\n\t(" + number() + ") NFS export list does not have foreign hosts ... FAILED.";
        // One row per host list of a rule: which member to read and the texts to print for it. The
        // three groups can then share one loop while each keeps its own spacing.
        struct Kind {
            std::list<QuillonExportHost> QuillonExportRule::*hosts;
            const char* heading;
            const char* allHosts;
            const char* negate;
            const char* host;
        };
        static const Kind kKinds[] = {
            {&QuillonExportRule::readOnly, "\n\t    rdOnly hosts: ", "\n\t      all-hosts : true",
             "\n\t      negate : ", "\n\t      host-name info : "},
            {&QuillonExportRule::readWrite, "\n\t    rw hosts: ", "\n\t      all-hosts : true ",
             "\n\t      negate : ", "\n\t      host-name info : "},
            {&QuillonExportRule::root, "\n\t    root access hosts: ", "\n\t      all-hosts : true ",
             "\n\t      negate :  ", "\n\t      host-name info :  "},
        };
        for (const Kind& kind : kKinds) {
            if (!((*first).*kind.hosts).empty()) m_message += kind.heading;
            for (const QuillonExportRule& rule : rules) {
                for (const QuillonExportHost& host : rule.*kind.hosts) {
                    // An entry for all hosts says everything about this rule, so its other hosts
                    // are not listed. The break leaves only this rule; the next one is still read.
                    if (host.allHosts) {
                        m_message += kind.allHosts;
                        break;
                    }
                    if (host.negate) {
                        m_message += kind.negate + host.name;
                        break;
                    }
                    m_message += kind.host + host.name;
                }
            }
        }
        // Built from the same rules and before the guard frees them on return.
        if (record != nullptr) record->Exports = m_records->foreignExports(rules);
        return overridableRule(
            {CRBL_ERROR_NFS_EXPORTS_EXIST, 2302, "NFS Export check Failed", 2301}, true);
    }

    int cifsShareCheck() {
        auto* record = m_records->make(soap_new_KVSnapshot__CIFSSharesCheckResult, true, 1);
        m_records->append(record);
        std::list<std::string> shares;
        std::string state;
        int status = m_volume->checkforCifsShareList(shares, state);
        bool unreadable = false;
        if (status == CRBL_ERROR_QUILLON_NOT_FOUND) {
            // Whether shares exist cannot be told: executing needs the user's word for it.
            unreadable = true;
            if (m_execute) {
                // Executing cannot go on without a yes. A web-service request gets no from ask()
                // and therefore ends here with the abort.
                if (!ask("\n\t(" + number() +
                         ") Could not check CIFS status, want to proceed (y/n)"))
                    return abort(2626);
            } else {
                print("\n\t(" + number() + ") Could not check CIFS status");
            }
        } else if (status != 0) {
            print("\n");
            report(status, CRBL_FATALERROR_LEVEL, 2303,
                   "Could not check CIFS shares list for the volume %s \n", m_volumeFullName);
            return status;
        }
        // In these three states the check passes even if the query returned share names. In any
        // other state a single share is enough to fail it.
        if (state == "stopped" || state == "starting" || state == "stopping" || shares.empty()) {
            VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: CIFS shares check passed");
            if (m_verbose) print("\n\t(" + number() + ") No CIFS shares exist ... PASSED.");
            if (record != nullptr) record->Result = 0;
            return 0;
        }
        VV_TRACE(CRBL_INFO_LEVEL, "Snapshot::restoreVerifyVol: CIFS shares check failed");
        m_snap.setOverridableCheckFailed(true);
        m_message = "\n\t(" + number() + ") No CIFS shares exist ... FAILED.\n\t    share-names:";
        for (const std::string& name : shares) m_message += "\n\t      " + name;
        if (record != nullptr) {
            record->Result = unreadable ? 0 : 1;
            record->Values = m_records->strings(shares);
        }
        return overridableRule(
            {CRBL_ERROR_CIFS_SHARES_EXIST, 2305, "CIFS shares check Failed", 2304}, true);
    }

    Snapshot& m_snap;
    FileSpecOperation* m_op;
    // References into the parameters of verifyVolumeRestore(), which outlive this object. The soft
    // pointers in the lists are only read here, never freed.
    const std::list<SoftPointer*>& m_fileSpecs;
    const std::list<SoftPointer*>& m_luns;
    const std::string& m_method;
    KVSnapshot__RestoreJobResult* m_jobResult;

    bool m_force = false;
    bool m_noprompt = false;
    bool m_verbose = false;
    bool m_execute = false;
    bool m_webService = false;
    std::string m_volumeFullName;  // "<system>:/vol/<volume>"
    std::string m_filerName;
    std::string m_volumePath;  // "/vol/<volume>"
    std::string m_volumeObjectName;
    std::string m_shortName;
    std::string m_fileSpecText;
    std::string m_accessNote;
    bool m_hasRight = false;

    HeldSoftPointer m_filerSp;
    Filer* m_filer = nullptr;
    FilerVolume* m_volume = nullptr;
    SnapshotTOC* m_toc = nullptr;
    // True only for a table created in readTableOfContents(); the destructor relies on it to leave
    // other tables alone.
    bool m_ownToc = false;
    // Empty until setUp() has the volume, whose name it needs for construction.
    std::optional<checkrecords::CheckRecords> m_records;

    std::list<std::string> m_newerSnapshots;
    std::list<std::string> m_cloneSnapshots;
    std::list<std::string> m_holdfastSnapshots;
    std::list<std::string> m_echolineSnapshots;
    // The LUNs the restore covers, from the live file systems, the table and the command; read by
    // mappedLunCheck().
    std::list<std::string> m_snapshotLuns;
    // The LUNs the table knows of; newerLunCheck() compares the volume's LUNs with these. It may
    // hold duplicates, which are removed there.
    std::list<std::string> m_tocLuns;
    std::list<std::string> m_nfsDirectories;

    // The failure details of the check at hand; cleared once printed, asked or reported.
    std::string m_message;
    // Counts the lines of the current group. number() raises it before use, so the first line is
    // 1.
    int m_number = 0;
};

}  // namespace

int Snapshot::verifyVolumeRestore(FileSpecOperation* op, std::list<SoftPointer*> fileSpecs,
                                  std::list<SoftPointer*> luns,
                                  const std::string& volRestoreMethod,
                                  KVSnapshot__RestoreJobResult* jobResult) {
    // The result for a missing operation. The verification uses m_op without testing it, so this
    // is the place where null is caught.
    int ret = CRBL_ERROR_INVALID_ARGUMENTS;
    if (op != nullptr) {
        // The inner block ends the object's life before the exit trace, so its volume and table
        // are already released by then. The lists are parameters taken by value and remain valid
        // for the references it keeps.
        VolumeVerification verification(*this, op, fileSpecs, luns, volRestoreMethod, jobResult);
        ret = verification.run();
    }
    VV_TRACE(CRBL_VERBOSE_LEVEL, "Snapshot::restoreVerifyVol: Exit ret = %d", ret);
    return ret;
}

namespace {

// Set to null before any code runs, so a registration made during the start-up of another source
// file is not overwritten.
FileSpecOperation* (*s_snapOperationBase)(SnapOperation* operation) = nullptr;

}  // namespace

bool set_snap_operation_base(FileSpecOperation* (*base)(SnapOperation* operation)) {
    // Replaces an earlier function without notice; passing null returns restoreVerifyVol() to its
    // unregistered state. The result is true in both cases.
    s_snapOperationBase = base;
    return true;
}

int Snapshot::restoreVerifyVol(SnapOperation* op, std::list<SoftPointer*> fileSpecs,
                               std::list<SoftPointer*> luns, const std::string& volRestoreMethod,
                               KVSnapshot__RestoreJobResult* jobResult) {
    // The function must have been registered before the first call; otherwise nothing is checked
    // and the caller gets an error rather than a pass.
    if (s_snapOperationBase == nullptr) return CRBL_ERROR_UNKNOWN;
    // If the registered function returns null, verifyVolumeRestore() answers with
    // CRBL_ERROR_INVALID_ARGUMENTS. The lists are moved because they are not needed here any more;
    // only the pointers change hands, not the soft pointers behind them.
    return verifyVolumeRestore(s_snapOperationBase(op), std::move(fileSpecs), std::move(luns),
                               volRestoreMethod, jobResult);
}
