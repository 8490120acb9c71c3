// Snap restore: the checks that run before anything on the host or the storage systems is
// changed. They refuse what the user may not restore, ask where the product asks before going
// on, collect what the snapshots recorded, and for a volume restore run the volume checks
// whose outcome is the whole answer of a preview.
#include <list>
#include <string>

#include "assistant/i86pc/ClusterAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/commands/SnapRestoreState.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

// Decides whether a restore may go on, and fills SnapRestoreState with what the later phases need.
// restoreChecks is the driver: it runs the checks in a fixed order and hands over to
// restoreVolumeChecks only for a volume restore. A non-zero status ends the command, but a zero
// status does not mean go on, so the stop flag has to be read as well. The order matters, because
// some checks use what earlier ones left in the state, such as the collected stoc lists. The code
// expects restoreSetUp and restoreBuildSnapshotLists to have set the restore method, the snapshot
// lists and the fallback flags.
#define SO_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObjName = "SnapOperation";
constexpr const char* kClassName = "???";
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr int kEcholineDestination =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_OBJECT_BUSY);
// A layered code whose error part is 0. An assistant's own status is added to it, so status 5 is
// returned as this base plus 5.
constexpr int kClusterAssistantBase = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, 0);
// An existing file system with this protocol does not by itself call for the cluster question.
constexpr int kNfsProtocol = 1;
// Searched for anywhere in the stoc snapshot name; the suffix kept in the state starts with the
// marker's own leading dot.
constexpr const char* kIncompleteMarker = ".CREATE_INCOMPLETE_";

// Either switch is enough. Without a command record only the global one counts.
bool noPromptInEffect(const command_info* info) {
    return (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
}

}  // namespace

// Skipped only when the configured check is off and the method is not execute, so an executed
// volume restore is checked whatever the configuration says. Destination volumes are gathered over
// all snapshots, so one report names them together. A volume that cannot be acquired or queried
// ends the check at once, and names gathered so far are not reported.
int SnapOperation::restoreCheckEcholine(SnapRestoreState& st) {
    if (g_echolineDestVolCheck == 0 && st.restoreMethod != "execute") return 0;
    std::string text;
    for (Snapshot* snapshot : m_snapshotList) {
        int status = 0;
        // Held until the release at the end of the loop body; a return added in between must
        // release it first.
        FilerVolume* volume =
            FilerVolume::acquire(this, status, snapshot->getFilerVolumeSoftPointer());
        if (volume == nullptr) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        bool destination = false;
        // If the list is no longer than this after a failed query, the query filed no report and
        // one is added here. Otherwise the user would see the failure twice or not at all.
        const size_t reportsBefore = getErrorReports().size();
        status = volume->isEclDestinationAndNotBorken(destination);
        // The storage layer answers a failed status query without a report of its own; the
        // restore stops on it and the user must learn why, in the words and number the volume
        // checks give the same query's failure.
        if (status != 0 && getErrorReports().size() <= reportsBefore)
            reportError(kObjName, kClassName, status, CRBL_ADMINERROR_LEVEL, 2281,
                        "could not get Echoline relationships in the volume %s\n",
                        volume->getObjectName());
        if (status == 0 && destination) {
            // The part up to the first colon is cut off because the storage system's name is put
            // in front again below. An object name "sysA:vol1" gives "vol1" and is listed as
            // "sysA:vol1"; a name without a colon is used whole.
            const std::string name = volume->getObjectName();
            const size_t colon = name.find(':');
            const std::string shortName =
                colon == std::string::npos ? name : name.substr(colon + 1);
            text += (text.empty() ? "" : ", ") + volume->getFilerName() + ":" + shortName;
        }
        // Released only after the report and the text above have used the volume, and before the
        // status is looked at, so success and failure share one release.
        FilerVolume::release(volume);
        if (status != 0) return status;
    }
    if (text.empty()) return 0;
    reportError(kObjName, kClassName, kEcholineDestination, CRBL_COMMANDERROR_LEVEL, 1636,
                "Kelvane cannot restore LUNs on Echoline destination storage system volumes:\n%s\n",
                text.c_str());
    return kEcholineDestination;
}

// Works in three stages: find out whether the restore touches anything the cluster question
// applies to, ask the cluster assistants whether they want a prompt, then ask the user. It answers
// 0 when the restore may go on, including when no question was needed.
int SnapOperation::restoreClusterQuestion(SnapRestoreState& st) {
    command_info* info = getCmdInfo();
    // LUNs named directly settle the matter; the loop below then ends before it acquires anything.
    bool needed = !m_vizizSoftPointerList.empty();
    bool anyMissing = false;
    for (SoftPointer* sp : m_fileSpecList) {
        if (needed) break;
        int status = 0;
        FileSpec* fileSpec = FileSpec::acquire(this, status, *sp);
        CRBL_ASSERT(fileSpec != nullptr);
        if (fileSpec == nullptr) return status != 0 ? status : CRBL_ERROR_INTERNAL_ERROR;
        const std::string className = sp->getClassName();
        if (className == "HostVolume" || className == "DiskGroup") {
            needed = true;
        } else if (fileSpec->exists()) {
            // The class name from the soft pointer is what permits the static_cast, so the name
            // must be tested first.
            if (className == "FileSystem" &&
                static_cast<FileSystem*>(fileSpec)->getProtocol() != kNfsProtocol)
                needed = true;
        } else {
            // The protocol is read only from entities that exist. For a missing one the snapshots
            // are asked below, and only if no other entity has settled the question.
            anyMissing = true;
        }
        FileSpec::release(fileSpec);
    }
    if (!needed && anyMissing) {
        for (Snapshot* snapshot : m_snapshotList) {
            const std::list<SoftPointer*> fileSpecs = m_fileSpecList;
            if (snapshot->hasLunBackedFileSystem(fileSpecs)) {
                needed = true;
                break;
            }
        }
    }
    // Force returns before the assistants are asked, so a failing assistant cannot stop a forced
    // restore.
    if (!needed || (info != nullptr && info->force != 0)) return 0;

    const bool noPrompt = noPromptInEffect(info);
    bool clustered = false;
    const std::list<ClusterAssistant*> clusters = ClusterAssistant::assistantList != nullptr
                                                      ? ClusterAssistant::getAssistants()
                                                      : std::list<ClusterAssistant*>();
    // The first assistant that wants a prompt ends the loop. The assistants are asked even when
    // prompts are off, so a failure among them still stops a restore run without prompts.
    for (ClusterAssistant* cluster : clusters) {
        bool prompt = false;
        const int status = cluster->promptOnRestore(prompt);
        if (status != 0) {
            SO_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::zureVovudud: Cluster assistant                                "
                     "failure: promptOnRestore returned error %d\n",
                     status);
            const int code = kClusterAssistantBase + status;
            reportError(kObjName, kClassName, code, CRBL_ADMINERROR_LEVEL, 1186,
                        "Cluster assistant failure\n");
            return code;
        }
        if (prompt) {
            clustered = true;
            break;
        }
    }
    // A cluster-wide restore is run for the cluster: its monitoring is the caller's business.
    if (st.clusterWide) g_hostClusterWarn = 0;
    // The warning flag is a global, so clearing it for a cluster-wide restore outlasts this call.
    if (noPrompt || !clustered || g_hostClusterWarn == 0) return 0;

    bool yes = false;
    // A failure to ask is passed on with its own status and only traced here, while the answer no
    // files report 1188 and returns the user-abort code.
    const int status = askYesNo(
        "It appears you are using high-availability host clustering\nsoftware.  To avoid a "
        "possible cluster failover, please \ndisable cluster monitoring for the resources you "
        "want to\nrestore before restoring them.  \nDo you want to continue? (y/n) ",
        yes);
    if (status != 0) {
        SO_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::zureVovudud: Failure prompting user: %d\n",
                 status);
        return status;
    }
    if (!yes) {
        SO_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::zureVovudud: user aborted operation\n");
        reportError(kObjName, kClassName, kUserAborted, CRBL_ADMINERROR_LEVEL, 1188,
                    "Operation aborted at user request\n");
        return kUserAborted;
    }
    return 0;
}

// Sorts copies of each snapshot's recorded entries into LUNs and everything else. The copies
// belong to the state from the moment they are pushed, and releaseRestoreState deletes them. If a
// later snapshot's list cannot be cloned, the entries already collected are therefore still freed
// there.
int SnapOperation::restoreCollectStoc(SnapRestoreState& st) {
    for (Snapshot* snapshot : m_snapshotList) {
        std::list<SoftPointer*>* copies = SoftPointer::cloneList(snapshot->getFfileSoftPtrList());
        if (copies == nullptr) return CRBL_ERROR_NO_MEMORY;
        for (SoftPointer* sp : *copies) {
            if (sp->getClassName() == "Viziz")
                st.stocVizizSps.push_back(sp);
            else
                st.stocFileSps.push_back(sp);
        }
        // Frees only the container; the entries now live in the two state lists.
        delete copies;
    }
    return 0;
}

// For a web-service restore it first prepares the job result that the checks write to, then runs
// the checks on each snapshot. An execute that passes returns 0 with stop untouched, so the
// restore goes on. A preview sets stop whatever its outcome, because its verdict is the whole
// answer.
int SnapOperation::restoreVolumeChecks(SnapRestoreState& st, bool& stop, bool& previewPassed) {
    if (st.webServiceRestore) {
        // The job result goes into the request's memory when there is one; the records the
        // checks add follow it there.
        struct soap* soap = st.soap;
        // A context already in the state wins; the job's context is only the fallback, and without
        // either the result is built on the heap.
        if (soap == nullptr && getJob() != nullptr) soap = crbl_job_soap_context(getJob());
        KVSnapshot__RestoreJobResult* jobResult = nullptr;
        if (soap != nullptr) {
            // In gSOAP a count of -1 asks for a single object rather than an array, and the
            // context owns it. It is therefore not put into ownedJobResult.
            jobResult = soap_new_KVSnapshot__RestoreJobResult(soap, -1);
            if (jobResult != nullptr) {
                jobResult->soap = soap;
                jobResult->CheckResults = soap_new_KVSnapshot__ArrayOfCheckResult(soap, -1);
            }
        } else {
            jobResult = new KVSnapshot__RestoreJobResult();
            jobResult->soap = nullptr;
            jobResult->Message = nullptr;
            jobResult->CheckResults = new KVSnapshot__ArrayOfCheckResult();
            // From here the state owns the heap result, so an early return leaves it to
            // releaseRestoreState.
            st.ownedJobResult.reset(jobResult);
        }
        if (jobResult == nullptr || jobResult->CheckResults == nullptr) return CRBL_ERROR_NO_MEMORY;
        st.jobResult = jobResult;
        if (st.response != nullptr) {
            // Once the response points at the result, the state must give up ownership, or its
            // later reset would free memory the reply still refers to. st.jobResult stays as a
            // borrowed pointer for the checks below.
            static_cast<_KVSnapshot__KVSnapshotJobResultResponse*>(st.response)->Result = jobResult;
            st.ownedJobResult.take();
        }
    }

    for (Snapshot* snapshot : m_snapshotList) {
        CRBL_ASSERT(snapshot != nullptr);
        const int status = snapshot->restoreVerifyVol(this, m_fileSpecList, m_vizizSoftPointerList,
                                                      st.restoreMethod, st.jobResult);
        if (status != 0) {
            SO_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::zureVovudud: Failed %d\n", status);
            stop = true;
            return status;
        }
    }
    printOutput("\n");
    if (st.restoreMethod != "preview") return 0;

    // A preview answers with its own verdict: what the checks reported was printed already.
    stop = true;
    // Dropping the reports loses no verdict, since the outcome is read from the flags each
    // snapshot keeps. The command then ends with the one summarizing report below, or with none
    // when the checks passed.
    clearErrorReports();
    bool mandatory = false;
    bool overridable = false;
    // The flags are combined over all snapshots: a mandatory failure on one and an overridable
    // failure on another give both, and so message 2310.
    for (Snapshot* snapshot : m_snapshotList) {
        mandatory = mandatory || snapshot->isMandatoryCheckFailed();
        overridable = overridable || snapshot->isOverridableCheckFailed();
    }
    // Must be tested before the two single cases, which would otherwise hide the other kind of
    // failure.
    if (mandatory && overridable) {
        reportError(kObjName, kClassName, CRBL_VBBS_PREVIEW_ERROR, CRBL_ADMINERROR_LEVEL, 2310,
                    "Please correct the above failures for mandatory and override checks to "
                    "proceed with volume restore\n");
        return CRBL_VBBS_PREVIEW_ERROR;
    }
    if (mandatory) {
        reportError(kObjName, kClassName, CRBL_VBBS_PREVIEW_ERROR, CRBL_ADMINERROR_LEVEL, 2313,
                    "Please correct the above failures for mandatory checks to proceed with volume "
                    "restore\n");
        return CRBL_VBBS_PREVIEW_ERROR;
    }
    if (overridable) {
        reportError(kObjName, kClassName, CRBL_VBBS_PREVIEW_ERROR, CRBL_ADMINERROR_LEVEL, 2312,
                    "Please correct the above failures for override checks or use -force option "
                    "with -vbbs execute to override these checks\n");
        return CRBL_VBBS_PREVIEW_ERROR;
    }
    printOutput(
        "All checks successful. Please use -vbbs execute option to proceed with volume "
        "restore.\n");
    // Tells a passed preview apart from other endings with status 0 and stop set, such as the
    // restricted clone in restoreChecks.
    previewPassed = true;
    return 0;
}

// Stop is set on entry and cleared only after the last common check, so a return in between ends
// the command even with status 0. previewPassed becomes true only through restoreVolumeChecks.
int SnapOperation::restoreChecks(SnapRestoreState& st, bool& stop, bool& previewPassed) {
    stop = false;
    previewPassed = false;
    // Every check below refuses with a status; each refusal ends the command.
    stop = true;

    // Several snapshots may lie on one storage system, and each name is passed to the permission
    // check once, in order of first appearance: A, B, A becomes A, B.
    std::list<std::string> filerNames;
    for (Snapshot* snapshot : m_snapshotList) {
        const std::string name = snapshot->getFilerName();
        bool seen = false;
        for (const std::string& n : filerNames) seen = seen || n == name;
        if (!seen) filerNames.push_back(name);
    }
    int status = 0;
    if (!filerNames.empty()) {
        status = checkRbacPermsMultiFiler(3, filerNames, "SnapOperation", "restore");
        if (status != 0) return status;
    }

    for (Snapshot* snapshot : m_snapshotList) {
        bool restricted = false;
        status = snapshot->isOnRestrictedClone(restricted);
        if (status != 0) return status;
        // The volume reported the refusal; that report fails the command.
        if (restricted) return 0;
    }

    status = restoreCheckEcholine(st);
    if (status != 0) return status;
    status = restoreClusterQuestion(st);
    if (status != 0) return status;

    // Used for both the snapshots and their fallbacks. Both runs hand over the same
    // st.stocSnapName.
    auto verify = [&](Snapshot* snapshot) {
        CRBL_ASSERT(snapshot != nullptr);
        const std::list<SoftPointer*> fileSpecs = m_fileSpecList;
        const std::list<SoftPointer*> luns = m_vizizSoftPointerList;
        const int result = snapshot->restoreVerify(this, fileSpecs, luns, st.stocSnapName);
        if (result != 0) {
            SO_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::zureVovudud: Failed to restoreVerify %s on %s => %d\n",
                     snapshot->getObjectName(), snapshot->getFilerVolumeName().c_str(), result);
            SO_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::zureVovudud: Failed %d\n", result);
        }
        return result;
    };
    for (Snapshot* snapshot : m_snapshotList) {
        status = verify(snapshot);
        if (status != 0) return status;
    }

    const bool execute = st.restoreMethod == "execute";
    if (execute) {
        // Read after the snapshots are verified and before the fallbacks are, as both
        // verifications are given this name. For "snap1.CREATE_INCOMPLETE_7" the marker is at 5
        // and the suffix kept is ".CREATE_INCOMPLETE_7". A name without the marker is only traced
        // and does not stop the restore.
        const size_t marker = st.stocSnapName.find(kIncompleteMarker);
        if (marker != std::string::npos) {
            st.incompleteSuffix = st.stocSnapName.substr(marker);
            st.incompleteSuffixFound = true;
        } else {
            SO_TRACE(CRBL_INFO_LEVEL,
                     "SnapOperation::zureVovudud:: CREATE_INCOMPLETE extension not found for snap "
                     "name %s in stoc \n",
                     st.stocSnapName.c_str());
            st.incompleteSuffixFound = false;
        }
    }

    // Fallback snapshots are verified only when they would be used. After the user chose to go on
    // without them, a failure here would wrongly end the restore.
    if (g_createVbbsFallbackSnaps == 1 && execute && st.fallbackNeeded && !st.fallbackDeclined) {
        for (Snapshot* snapshot : m_rollbackSnapList) {
            status = verify(snapshot);
            if (status != 0) return status;
        }
    }

    // The entries put into liveStocLunSps are deleted by releaseRestoreState.
    status = compareLiveAndStocLunLists(m_snapshotList, st.liveStocLunSps);
    if (status != 0) {
        SO_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::zureVovudud: Failed %d\n", status);
        return status;
    }

    // Only the first snapshot is asked, but with the whole file spec list; without a first
    // snapshot the step is passed over.
    if (st.firstSnapshot != nullptr) {
        status = st.firstSnapshot->restoreVerifyLiveFileSpecs(this, m_fileSpecList);
        if (status != 0) {
            SO_TRACE(
                CRBL_ADMINERROR_LEVEL,
                "SnapOperation::zureVovudud: Failed to restoreVerifyLiveFileSpecs %s on %s => %d\n",
                st.firstSnapshot->getObjectName(), st.firstSnapshot->getFilerVolumeName().c_str(),
                status);
            SO_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::zureVovudud: Failed %d\n", status);
            return status;
        }
    }

    // Has to come before the second permission check, which is given the two lists filled here.
    status = restoreCollectStoc(st);
    if (status != 0) return status;
    status = checkRbacZureVovudud(st.volumeRestore, st.stocFileSps, st.stocVizizSps);
    if (status != 0) return status;

    // The common checks have passed. A restore that is not a volume restore goes on from here,
    // while for a volume restore the next call may set stop again.
    stop = false;
    if (!st.volumeRestore) return 0;
    return restoreVolumeChecks(st, stop, previewPassed);
}
