// Snap create (command types 2 and 43): from the command's host entities or LUNs down to their
// storage volumes, one snapshot object per volume, the name conflicts resolved, the snapshots
// grouped and taken together (the group machinery freezes, writes the tables of contents and
// thaws), then the result printed, the web-service response filled and the storage systems
// noted for the phone-home event.
//
// A snapshot over several volumes is taken under a temporary name and renamed once every
// volume has it, so that a snapshot of the requested name exists on all of them or on none:
// a failed rename removes them all.
#include <stdsoap2.h>

#include <algorithm>
#include <ctime>
#include <list>
#include <new>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotGroup.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define SC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

constexpr const char* kObject = "SnapOperation";
constexpr const char* kClass = "???";
constexpr const char* kTemporaryInfix = ".CREATE_INCOMPLETE_";
constexpr int kUserAborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_USER_ABORTED);
constexpr int kDevError = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_SBL_DEV_ERROR);

constexpr const char* kCreateWarning =
    "\n  WARNING:  DO NOT CONTROL-C!\n            If snap create is interrupted, incomplete "
    "kelvane\n         generated data may remain on the filer volume(s)\n         which may "
    "interfere with other snap operations.\n";

constexpr const char* kLunsInUseText =
    "Unable to create snapshot: LUN(s) are in use by volume group(s) or file system(s). Use the "
    "-f (-force) option to proceed.\nPlease note that information may be lost when restoring or "
    "connecting to snapshots created of LUNs that are part of other entities.";

constexpr const char* kRenameFailedText =
    "Kelvane creates snapshots using temporary names when creating snapshot on multiple storage "
    "system volumes.\nFailed to rename temporary snapshot name into requested name.\nAll "
    "snapshots created in this operation are removed.\n";

// The report of a failed rename of the temporary names: what was removed, and the snapshots
// whose removal failed, each with the command that deletes it.
std::string renameFailedText(const std::list<std::string>& left) {
    if (left.empty()) return kRenameFailedText;
    std::string text =
        "Kelvane creates snapshots using temporary names when creating snapshot on multiple "
        "storage system volumes.\nFailed to rename temporary snapshot name into requested "
        "name.\nThe snapshots created in this operation are removed, except these, which could "
        "not be:\n";
    for (const std::string& name : left) text += "\t\t" + name + "\n";
    text += "Please delete them with\n";
    for (const std::string& name : left) text += "\t\tsnap delete " + name + "\n";
    return text;
}

// The snapshots of a working list and the groups of one create, given back when the scope ends.
using SnapshotList = HeldList<Snapshot>;
using GroupList = HeldList<SnapshotGroup, DeleteObject<SnapshotGroup>>;

// The short form of a snapshot name: the name itself when it holds no "/".
std::string shortSnapName(const std::string& name) {
    if (name.find('/') == std::string::npos) return name;
    char* out = nullptr;
    std::string shortName;
    if (ParseNames::makeSnapshotName(name.c_str(), &out) == 0 && out != nullptr) shortName = out;
    free(out);
    return shortName.empty() ? name : shortName;
}

bool promptsOff(const command_info* info) {
    return (info != nullptr && info->noprompt != 0) || g_noprompt != 0;
}

}  // namespace

std::string SnapOperation::makeTemporarySnapName(const std::string& requestedName, time_t when) {
    char stamp[64] = "";
    formatTimeEx(when, stamp, sizeof stamp, TIME_FORMAT_DATE_TIME);
    return requestedName + kTemporaryInfix + stamp;
}

int SnapOperation::collectCreateStorage(SoftPointerList& ffileSps, SoftPointerList& volSps) {
    int status = 0;
    if (!m_vizizSoftPointerList.empty()) {
        for (const SoftPointer* sp : m_vizizSoftPointerList)
            ffileSps.push_back(new SoftPointer(*sp));
        status = checkLunsExistence(ffileSps, true);
        if (status != 0) return status;
        bool restricted = false;
        status = checkLunsOnRestrictedTwinvols(ffileSps, restricted);
        if (status != 0) return status;
        std::list<SoftPointer*> volumes;  // held by the LUN objects
        status = getFilerVolSpsFromFfileSps(ffileSps, volumes);
        if (status != 0) {
            reportError(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1802,
                        "Kelvane internal error");
            return status;
        }
        for (const SoftPointer* sp : volumes) volSps.push_back(new SoftPointer(*sp));
    }
    if (!m_fileSpecList.empty()) {
        SoftPointerList metaDevices;
        std::list<SoftPointer*> files, volumes;  // held by the storage-layer objects
        status = translateAll(m_fileSpecList, metaDevices, files, volumes);
        if (status != 0) return status;
        for (const SoftPointer* sp : files) ffileSps.push_back(new SoftPointer(*sp));
        // A volume that holds both a LUN named and a host entity is one snapshot.
        for (const SoftPointer* sp : volumes) {
            const bool listed =
                std::any_of(volSps.begin(), volSps.end(),
                            [sp](const SoftPointer* v) { return v->getName() == sp->getName(); });
            if (!listed) volSps.push_back(new SoftPointer(*sp));
        }
    }
    return 0;
}

int SnapOperation::checkCreateLunsInUse(const std::list<SoftPointer*>& lunSps) {
    bool allClear = true;
    int status = checkSnapshotLunsOk(lunSps, allClear);
    if (status == 0) return 0;
    if (status != CRBL_ERROR_BUSY || allClear) return status;
    SC_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapOperation::snapCreate: checkSnapshotLunsOk failed => %d",
             status);
    command_info* info = getCmdInfo();
    if (info == nullptr || info->force == 0) {
        reportError(kObject, kClass, CRBL_ERROR_BUSY, CRBL_COMMANDERROR_LEVEL, 1915, "%s",
                    kLunsInUseText);
        return CRBL_ERROR_BUSY;
    }
    if (promptsOff(info)) return 0;
    bool yes = false;
    status = askYesNo(
        "You requested a snapshot of LUN(s) that are in use "
        "by volume group(s) or file system(s). Some information "
        "may be lost by not snapshotting the entire entity.\nAre you sure? (y/n) ",
        yes);
    if (status != 0) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapCreate: Failure prompting user: %d\n",
                 status);
        return status;
    }
    if (!yes) {
        SC_TRACE(CRBL_ADMINERROR_LEVEL, "SnapOperation::snapCreate: user aborted operation\n");
        reportError(kObject, kClass, kUserAborted, CRBL_ADMINERROR_LEVEL, 1916,
                    "Operation aborted at user request\n");
        return kUserAborted;
    }
    return 0;
}

std::string SnapOperation::makeCreateAnnouncement() {
    std::string names;
    auto add = [&names](const std::string& name) {
        if (!names.empty()) names += ", ";
        names += name;
    };
    for (const SoftPointer* sp : m_fileSpecList) add(sp->getName());
    for (const SoftPointer* sp : m_vizizSoftPointerList) {
        int status = 0;
        FilerFile* file = FilerFile::acquire(this, status, *sp);
        // A LUN that cannot be had ends the list; the command goes on without it.
        if (file == nullptr) break;
        auto* lun = dynamic_cast<Viziz*>(file);
        if (lun != nullptr && !lun->m_givenName.empty()) add(lun->m_givenName);
        FilerFile::release(file);
    }
    return "Starting snap create " + names + kCreateWarning;
}

void SnapOperation::printCreateResult(const std::string& shortName,
                                      const std::list<std::string>& volumes,
                                      const std::list<SoftPointer*>& ffileSps,
                                      const std::list<SoftPointer*>& fileSpecDevSps) {
    printOutput("Successfully created snapshot " + shortName + " on ");
    if (volumes.size() == 1) {
        printOutput(volumes.front() + "\n");
    } else {
        printOutput(std::to_string(volumes.size()) + " filer volumes: \n");
        for (const std::string& volume : volumes) printOutput("\t" + volume + "\n");
    }
    printOutput("\n\tsnapshot " + shortName + " contains: \n");
    // The snapshots are taken: what the listing could not read is told as a warning.
    const ErrorReportList before = getErrorReports();
    if (printSnappedEntities(fileSpecDevSps, ffileSps) != 0)
        SC_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "SnapOperation::snapCreate: printSnappedEntities() failed. Ignored.\n");
    keepReportsAddedAsWarnings(before);
}

int SnapOperation::fillSnapCreateResponse(void* response, const std::string& shortName,
                                          const std::list<std::string>& printedVolumes) {
    auto* reply = static_cast<_KVSnapshot__KVSnapshotCreateResponse*>(response);
    // Without a request context the records are plain heap objects, the caller's.
    struct soap* soap = getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;
    auto* locators = soap_new_KVCommon__ArrayOfSnapshotLocator(soap);
    if (locators == nullptr) return CRBL_ERROR_NO_MEMORY;
    reply->Snapshots = locators;
    for (const std::string& volume : printedVolumes) {
        std::string filerName, volPath;
        int status = ParseNames::splitFilerVolume(volume, filerName, volPath);
        if (status != 0) {
            SC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::snapCreate: failed to parse filer volume name %s, %d\n",
                     volume.c_str(), status);
            // The snapshots stand; only the answer cannot say where.
            reportError(kObject, kClass, CRBL_ERROR_INVALID_NAME, CRBL_ADMINERROR_LEVEL, 0,
                        "Snapshot %s was created, but the volume name %s cannot be returned\n",
                        shortName.c_str(), volume.c_str());
            return CRBL_ERROR_INVALID_NAME;
        }
        SC_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapCreate: storage system: %s %s %s\n",
                 shortName.c_str(), filerName.c_str(), volPath.c_str());
        auto* locator = soap_new_KVCommon__SnapshotLocator(soap);
        if (locator == nullptr) return CRBL_ERROR_NO_MEMORY;
        locator->SnapshotName = soaprecord::text(soap, shortName.c_str());
        locator->StorageSystemName = soaprecord::text(soap, filerName.c_str());
        locator->StorageVolumeName = soaprecord::text(soap, volPath.c_str());
        locators->SnapshotLocator.push_back(locator);
    }
    return setSoapResultText(getCmdType(), "snap create successful");
}

void SnapOperation::recordSnapFilerNames(const std::list<std::string>& printedVolumes) {
    for (const std::string& volume : printedVolumes) {
        std::string filerName, volPath;
        int status = ParseNames::splitFilerVolume(volume, filerName, volPath);
        if (status != 0) {
            SC_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::snapCreate: failed to parse filer volume name %s, %d\n",
                     volume.c_str(), status);
            return;
        }
        m_snapFilerNames.push_back(filerName);
    }
}

int SnapOperation::create(struct soap*, void* response) {
    SC_TRACE(CRBL_DEBUG_LEVEL, "SnapOperation::create - starting\n");
    command_info* info = getCmdInfo();
    const bool kvapi = m_isKvapiSnapCreate || getCmdType() == KVAPI_SNAPSHOT_CREATE;
    // A web-service create must have somewhere to put its answer; asked before anything is
    // taken, so a request without one leaves no snapshot behind.
    if (kvapi && response == nullptr) {
        reportError(kObject, kClass, CRBL_ERROR_NOT_SUPPORTED, CRBL_ADMINERROR_LEVEL, 0,
                    "Kelvane internal error: no response record for the snapshot create\n");
        return CRBL_ERROR_NOT_SUPPORTED;
    }

    SoftPointerList ffiles, volumes;
    int status = collectCreateStorage(ffiles, volumes);
    if (status != 0) return status;
    // Only the LUNs named directly: the storage files of the host entities are theirs
    // (an NFS directory is no LUN, and a file system's own LUN holds that file system).
    if (!m_vizizSoftPointerList.empty()) {
        status = checkCreateLunsInUse(m_vizizSoftPointerList);
        if (status != 0) return status;
    }
    if (!isDatasetOperation()) {
        status = checkRbacForSoftPointers("KV.SnapShot.Write", 3, volumes);
        if (status != 0) return status;
    }
    {
        std::list<std::string> accessNames;
        getFilerAccessNames(volumes, accessNames);
        status = checkRbacPermsMultiFiler(1, accessNames, kObject, "create snapshot");
        if (status != 0) return status;
    }
    if (m_snapNames.size() != 1) {
        SC_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "SnapOperation::snapCreate: must be 1 snapshot name in an operation: %d "
                 "snapshots\n",
                 static_cast<int>(m_snapNames.size()));
        // The set-up never lets this happen; should it, the command must not pass for done.
        reportError(kObject, kClass, kDevError, CRBL_ADMINERROR_LEVEL, 0,
                    "Kelvane internal error: snap create needs exactly one snapshot name, got "
                    "%d\n",
                    static_cast<int>(m_snapNames.size()));
        return kDevError;
    }
    const std::string requested = m_snapNames.front();
    status = checkSnapNameLengths(requested, volumes.size() > 1,
                                  volumes.size() > 1 && g_createVbbsFallbackSnaps == 1);
    if (status != 0) return status;

    SnapshotList first;
    status = makeSnapshotList(requested, ffiles, volumes, first);
    if (status != 0) return status;
    if (g_deferredLogicalVolumeStart == 1) {
        status = checkIfDgMirroringVolumes();
        if (status != 0) return status;
    }
    const bool force = info != nullptr && info->force != 0;
    bool prompt = !promptsOff(info);
    prompt = testpoint_hitn(prompt ? 1 : 0, kObject, "prompt", __FILE__, __LINE__) != 0;
    status = checkAndResolveNameConflict(first, force, prompt);
    if (status != 0) return status;
    status = checkFileSpecsForAllHostVolumes();
    if (status != 0) return status;
    if (g_checknonpersistentfs) {
        status = checkNonPersistentNfs();
        if (status != 0) return status;
    }

    const bool multiVolume = volumes.size() > 1;
    if (!multiVolume) {
        m_snapshotList.splice(m_snapshotList.end(), first.take());
    } else {
        const std::string temporary = makeTemporarySnapName(requested, time(nullptr));
        SC_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapCreate: create temporary snapname: %s\n",
                 temporary.c_str());
        // What is made joins the operation's list, released by deinit, even when the call fails.
        SnapshotList made;
        status = makeSnapshotList(temporary, ffiles, volumes, made);
        m_snapshotList.splice(m_snapshotList.end(), made.take());
        if (status != 0) return status;
        status = checkAndResolveNameConflict(m_snapshotList, true, false);
        if (status != 0) return status;
        // The list of the requested name has served its conflict check.
        first.clear();
    }

    SoftPointerList fileSpecDevs;
    size_t linked = 0;
    for (Snapshot* snapshot : m_snapshotList) {
        const size_t before = snapshot->getFfileSoftPtrList().size();
        status = snapshot->linkFfiles(ffiles);
        if (status != 0) return status;
        linked += snapshot->getFfileSoftPtrList().size() - before;
        status = snapshot->createFilespecDevList(m_fileSpecList, fileSpecDevs);
        if (status != 0) return status;
    }
    if (linked != ffiles.size())
        SC_TRACE(CRBL_WARNING_LEVEL,
                 "SnapOperation::snapCreate: combined ffile list size %d, sum of %d snapshots "
                 "ffile lists: %d\n",
                 static_cast<int>(ffiles.size()), static_cast<int>(m_snapshotList.size()),
                 static_cast<int>(linked));
    for (Snapshot* snapshot : m_snapshotList) {
        status = snapshot->setFilespecDevList(fileSpecDevs);
        if (status != 0) {
            reportError(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1596,
                        "Kelvane internal error");
            return status;
        }
    }

    const bool unrelated = info != nullptr && info->unrelated != 0;
    SC_TRACE(CRBL_VERBOSE_LEVEL, "SnapOperation::snapCreate: %s %d filespecs, %d filervols",
             unrelated ? "unrelated" : "related", static_cast<int>(fileSpecDevs.size()),
             static_cast<int>(m_snapshotList.size()));
    SoftPointerList snapSps;
    {
        std::list<SblCommon*> objects(m_snapshotList.begin(), m_snapshotList.end());
        status = Snapshot::makeCnameList(this, objects, snapSps);
        if (status != 0) return status;
    }
    GroupList groups;
    if (!unrelated) {
        auto* group = new (std::nothrow) SnapshotGroup(snapSps);
        if (group == nullptr) return CRBL_ERROR_NO_MEMORY;
        groups.push_back(group);
    } else {
        SnapshotGroup::makeSgList(this, fileSpecDevs, ffiles, snapSps, groups);
    }

    printOutput(makeCreateAnnouncement());

    // Kept until the snapshots carry their final name: a create that cannot give them that
    // name removes these too.
    SnapshotList fallbacks;
    if (multiVolume && g_createVbbsFallbackSnaps == 1) {
        // Only a later volume restore needs them: the create goes on whatever happens here,
        // and what went wrong is told as warnings, which do not fail the command.
        const ErrorReportList before = getErrorReports();
        std::list<Snapshot*> made;
        createVbbsFallback(made);
        fallbacks.splice(fallbacks.end(), made);
        keepReportsAddedAsWarnings(before);
    }

    {
        // The fallback snapshots are createVbbsFallback's alone: one-volume snapshots have none,
        // and the temporary names must not get copies of their own.
        FallbackCopiesOff noCopies;
        status = SnapshotGroup::createSnapshots(this, groups, true);
    }
    if (status != 0) return status;

    const std::string shortName = shortSnapName(requested);
    setHcalResultText(" snapshot_name=" + shortName);
    std::list<std::string> printedVolumes;
    SoftPointerList snappedFiles;
    for (Snapshot* snapshot : m_snapshotList) {
        printedVolumes.push_back(snapshot->getFilerVolumePrintedName());
        for (const SoftPointer* sp : snapshot->getFfileSoftPtrList())
            snappedFiles.push_back(new SoftPointer(*sp));
    }

    if (multiVolume) {
        ErrorReportList saved;
        saveErrorReportList(saved);
        std::list<std::string> left;
        status = renameTemporarySnapshots(m_snapshotList, shortName, &left);
        for (ErrorReport* report : saved) delete report;
        if (status != 0) {
            // The fallback snapshots were made for these snapshots alone: they go with them.
            const std::string fallbackName = shortName + kFallbackSuffix;
            for (Snapshot* fallback : fallbacks) {
                if (deleteOnSnapshotVolume(fallback, fallbackName) != 0)
                    left.push_back(fallback->getFilerVolumePrintedName() + ":" + fallbackName);
                fallback->setExists(false);
            }
            // Every snapshot of the command is gone again, or named with the command that
            // deletes it; one report says why.
            clearErrorReports();
            reportError(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 1606, "%s",
                        renameFailedText(left).c_str());
            return status;
        }
    }

    // The snapshots stand, but a step after them failed (a lock file the storage system would
    // not delete): the command fails with that report and does not say it succeeded.
    // An Info report only tells.
    for (const ErrorReport* report : getErrorReports())
        if (report != nullptr && report->getSeverity() != CRBL_INFO_LEVEL)
            return report->getCode() != 0 ? report->getCode() : kDevError;
    printCreateResult(shortName, printedVolumes, snappedFiles, fileSpecDevs);

    status = 0;
    if (kvapi) {
        status = fillSnapCreateResponse(response, shortName, printedVolumes);
        if (status != 0 && getErrorReports().empty())
            reportError(kObject, kClass, status, CRBL_ADMINERROR_LEVEL, 0,
                        "Snapshot %s was created, but the web-service response could not be "
                        "filled\n",
                        shortName.c_str());
    }
    recordSnapFilerNames(printedVolumes);
    return status;
}
