// Storage show and the web-service discovery queries (command types 8, 37 to 42): what storage
// the host uses on the storage systems, in the order the command's names ask for it. The
// storage volumes' header lines and the LUN sections are printed as they are found; the host
// entities (disk groups, file systems on LUNs, NFS file systems) are gathered into one text that
// is printed after them. Nothing on the host or the storage systems is changed.
//
// Ownership: the lists built here hold the operation's soft pointers (never deleted here: the
// operation owns the names the command gave and the matches of wildcard names) and copies made
// here, which go with the run.
#include <algorithm>
#include <list>
#include <string>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/FileSpec.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/virt/VirtualInterface.h"
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

void deleteAll(std::list<SoftPointer*>& list) {
    SoftPointer::clearList(list);
}

// The message record of the listing queries' responses (types 38 to 41); null for the other
// command types.
KVCommon__KVMessage** listingMessageSlot(void* response, int type) {
    const bool listing =
        type >= KVAPI_DISCOVERY_RESOURCE_LIST_INFO && type <= KVAPI_DISCOVERY_HOST_VOLUME;
    return listing ? Operation::responseMessageSlot(response, type) : nullptr;
}

bool isSharedDeviceType(const command_info* info) {
    return info != nullptr && info->devicetype != nullptr &&
           std::string(info->devicetype) == "shared";
}

}  // namespace

int StorageOperation::showClusterStep() {
    std::list<OsAssistant*> oses = OsAssistant::getAssistants();
    OsAssistant* os = oses.empty() ? nullptr : oses.front();
    bool capable = false;
    std::string errorText;
    int status = os == nullptr ? CRBL_ERROR_NOT_FOUND
                               : os->hasCapability(eOsCanSupportSFRACCluster, capable, errorText);
    if (status != 0) return status;
    if (!capable) {
        reportError("Operation", "???", 1, CRBL_ADMINERROR_LEVEL, 9726,
                    "Host OS is not supported for -devicetype shared operations.\n");
        return 1;
    }
    const std::list<ClusterAssistant*> clusters = ClusterAssistant::assistantList != nullptr
                                                      ? ClusterAssistant::getAssistants()
                                                      : std::list<ClusterAssistant*>();
    if (clusters.empty() || clusters.front() == nullptr) {
        reportError("Operation", "???", 1, CRBL_ADMINERROR_LEVEL, 9725,
                    "Cluster software is not installed on this system. Cluster wide operation "
                    "cannot be done.\n");
        return 1;
    }
    ClusterAssistant* cluster = clusters.front();
    errorText.clear();
    status = cluster->hasCapability(eClusterCanDoSharedOperation, capable, errorText);
    if (status != 0) return status;
    if (!capable) {
        reportError("Operation", "???", 1, CRBL_ADMINERROR_LEVEL, 9744,
                    "Cluster software is not supported for -devicetype shared operations.\n");
        return 1;
    }
    bool master = false;
    errorText.clear();
    status = cluster->isMaster(master, errorText);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1966,
                    "Cannot find master node.\n");
        return status;
    }
    if (master) {
        status = setupClusterExecution(false);
        if (status != 0)
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2036,
                        "Cluster-wide operation cannot be done on this host.\n");
        return status;
    }
    bool clusterWide = false;
    status = needsClusterWideExecution(clusterWide);
    if (status != 0 || !clusterWide) return status;
    // Sends the whole command to the master; this process ends there with its status.
    status = setupClusterExecution(true);
    if (status != 0)
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 9727,
                    "Cluster-wide operation cannot be done on this host.\n");
    return status;
}

int StorageOperation::showFilerVolumes(const std::list<SoftPointer*>& volumes,
                                       std::list<SoftPointer*>& luns, std::string& cloneStatusText,
                                       ShowRun& run) {
    const bool statusOption = cmdInfo != nullptr && cmdInfo->status;
    std::string notFoundText;
    int notFound = 0;
    for (SoftPointer* volumeSp : volumes) {
        int status = 0;
        Held<FilerVolume> volume(FilerVolume::acquire(this, status, *volumeSp));
        if (!volume || status != 0) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        if (!volume->exists()) {
            notFoundText += " " + volume->getLongName() + "\n";
            ++notFound;
            continue;
        }
        std::list<SoftPointer*> volumeLuns;
        status = volume->getVizizSoftPtrList(volumeLuns);
        if (status != 0) return status;
        luns.splice(luns.end(), volumeLuns);
        if (statusOption) {
            printOutput("\n Filer volume: " + volume->getLongName() + "\n");
            const std::string parentVolume = volume->getCloneParentVolume();
            const std::string parentSnapshot = volume->getCloneParentSnapshot();
            CloneSplitStatus split;
            status = volume->cloneSplitStatus(split);
            cloneStatusText += split.text;
            if (status == CRBL_ERROR_VOLUME_NOT_CLONE) {
                status = 0;
                clearErrorReports();
            }
            if (status != 0) return status;
            if (!parentVolume.empty() || !parentSnapshot.empty())
                cloneStatusText += " Clone: YES \n Parent volume: " + parentVolume +
                                   "\n Parent snapshot: " + parentSnapshot + "\n";
            else
                cloneStatusText += " Clone: NO \n";
        }
    }
    if (notFound > 0) {
        printOutput("Filer volumes not found:\n" + notFoundText + "\n");
        run.heading = true;
    }
    return 0;
}

int StorageOperation::show() {
    std::list<OsAssistant*> oses = OsAssistant::getAssistants();
    CRBL_ASSERT(oses.size() == 1);
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::show: starting\n");

    const bool shared = isSharedDeviceType(cmdInfo);
    setDeviceType(shared ? 1 : 0);
    if (shared) {
        int status = showClusterStep();
        if (status != 0) return status;
    }
    if (m_showAll)
        printOutput(
            "\n WARNING: This operation can take several minutes\n          based on the "
            "configuration.\n");

    ShowRun run;
    std::list<SoftPointer*> volumes;    // borrowed
    std::list<SoftPointer*> luns;       // borrowed
    std::list<SoftPointer*> fileSpecs;  // borrowed, and copies
    std::list<SoftPointer*> copies;     // made here, deleted at the end
    std::list<SoftPointer*> keptFileSpecs;
    bool listDevices = false;
    std::string cloneStatusText;

    // Ends the command before the entity list exists (nothing acquired to release).
    auto endEarly = [&](int status) {
        deleteAll(copies);
        return status;
    };

    switch (m_element_type) {
        case CMD_ELEMENT_FILER:
            for (SoftPointer* filerSp : m_filerSoftPtrList) {
                int status = 0;
                Filer* filer = Filer::acquire(this, status, *filerSp);
                if (filer == nullptr) return endEarly(status != 0 ? status : CRBL_ERROR_NOT_FOUND);
                std::list<SoftPointer*> own;
                status = filer->getFilerVolumeSoftPtrList(own);
                for (const SoftPointer* sp : own) {
                    copies.push_back(new SoftPointer(*sp));
                    volumes.push_back(copies.back());
                }
                Filer::release(filer);
                if (status != 0) return endEarly(status);
            }
            [[fallthrough]];
        case CMD_ELEMENT_FILERVOL: {
            volumes.insert(volumes.end(), m_filerVolSoftPtrList.begin(),
                           m_filerVolSoftPtrList.end());
            ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::show: %d filers, %d filer volumes\n",
                     static_cast<int>(m_filerSoftPtrList.size()), static_cast<int>(volumes.size()));
            int status = showFilerVolumes(volumes, luns, cloneStatusText, run);
            if (status != 0) return endEarly(status);
            break;
        }
        case CMD_ELEMENT_RAW:
            listDevices = true;
            [[fallthrough]];
        case CMD_ELEMENT_LUN: {
            ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::show: %d lun soft pointers\n",
                     static_cast<int>(m_vizizSoftPointerList.size()));
            // A copy: the matches are the operation's soft pointers and stay its own.
            std::list<SoftPointer*> named = m_vizizSoftPointerList;
            int status = getMatchingSpecs(named, CMD_ELEMENT_LUN, luns);
            if (status != 0) return endEarly(status);
            keptFileSpecs = m_fileSpecList;
            break;
        }
        default:
            fileSpecs = m_fileSpecList;
            break;
    }

    // LUN sections; the disk groups and file systems on the connected LUNs come back as new
    // soft pointers at the end of the host-entity list.
    if (!luns.empty()) {
        std::list<SoftPointer*> found;
        showVdisksInfo(luns, found, run.protoFlags, run.listed, run.heading, run.notConnectedText,
                       listDevices, run.incompleteStatus);
        copies.insert(copies.end(), found.begin(), found.end());
        fileSpecs.splice(fileSpecs.end(), found);
    }
    fileSpecs.insert(fileSpecs.end(), keptFileSpecs.begin(), keptFileSpecs.end());
    if (cmdInfo != nullptr && cmdInfo->status) run.entityText += cloneStatusText;

    std::list<FileSpec*> entities;
    int status = createDgList(fileSpecs, entities, run.entityText, run.listed);
    if (status != 0)
        ST_TRACE(CRBL_ADMINERROR_LEVEL, "StorageOperation::show: createDgList failed => %d\n",
                 status);
    for (const std::string& name : m_unresolvedNames)
        run.entityText += name + " -- " + takeErrorReportText("FileSpecOperation", name);
    if (!fileSpecs.empty()) {
        std::list<SoftPointer*> metaDevices;
        if (translateToMetaDevices(fileSpecs, metaDevices) == CRBL_ERROR_DG_DISABLED)
            run.listed = true;
        deleteAll(metaDevices);
    }
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::show: %d file specs, %d entities\n",
             static_cast<int>(fileSpecs.size()), static_cast<int>(entities.size()));

    status = 0;
    const ListingOutcome outcome = listShowEntities(entities, run, status);
    if (outcome == ListingOutcome::ret) {
        FileSpec::releaseList(entities);
        deleteAll(copies);
        return status;
    }
    if (outcome == ListingOutcome::done) status = showResult(run, luns);

    // Wrap-up.
    FileSpec::releaseList(entities);
    deleteAll(copies);
    if (status != 0) setListingFailureMessage(status);
    if (m_isVirtual && getVirtualInstance() != nullptr) showGuestLuns();
    return status;
}

int StorageOperation::showResult(ShowRun& run, const std::list<SoftPointer*>& luns) {
    // Summary.
    const char* protocols = "";
    if (run.protoFlags[2] == 1 || (run.protoFlags[0] == 1 && run.protoFlags[1] == 1))
        protocols = "fcp+iscsi";
    else if (run.protoFlags[0] == 1)
        protocols = "fcp";
    else if (run.protoFlags[1] == 1)
        protocols = "iscsi";
    char summary[256];
    snprintf(summary, sizeof summary, "protos=%s, Connect Luns=%d, dgs=%d, hvs=%d, fs=%d, ",
             protocols, static_cast<int>(luns.size()), run.dgCount, run.hvCount, run.fsCount);
    hcalHostInfo = summary;
    ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::show: HCAL command\n");
    if (!run.entityText.empty()) {
        if (run.heading) printOutput("Host devices and file systems:\n");
        printOutput(run.entityText);
    }
    if (!run.notConnectedText.empty())
        printOutput("\nLUNs not connected to this host:\n\n" + run.notConnectedText + "\n");

    // Result.
    if (run.incompleteStatus == 0) clearErrorReports();
    bool emptyResult = false;
    handOverDiscoveryResult(emptyResult);
    int status = 0;
    if (!(run.listed || run.nfsListed) || emptyResult) {
        status = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_FOUND);
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::show: nothing listed of %d entities\n",
                 run.dgCount + run.fsCount);
        const char* ssl = g_useHttps ? "and enable SSL " : "";
        const char* transport = g_useHttps ? "http" : "https";
        std::string mountFile;
        const std::list<std::string> notMounted =
            m_notExistingCount != 0 ? notMountedFileSystems(mountFile) : std::list<std::string>();
        if (!notMounted.empty())
            status = refuseNotMounted(notMounted, mountFile);
        else if (run.incompleteStatus != 0 && !emptyResult)
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2191,
                        "Add the host to the trusted hosts (options trusted.hosts) %son the "
                        "storage system or retry after changing kelvane.conf to use %s for "
                        "storage system communication and restarting kelvane daemon.",
                        ssl, transport);
        else
            reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1185,
                        "%s failed: no %s devices to show or add the host to the trusted hosts "
                        "(options trusted.hosts) %son the storage system or retry after changing "
                        "kelvane.conf to use %s for storage system communication and restarting "
                        "kelvane daemon.",
                        getCommandTypeName(getCmdType()), "TESSALY", ssl, transport);
    }

    // Access denials: one report with the distinct texts.
    std::list<std::string> denied = accessDeniedMessages;
    denied.sort();
    denied.unique();
    std::string joined;
    for (const std::string& text : denied) joined += text;
    if (!joined.empty()) {
        clearErrorReports();
        if (emptyResult)
            reportError("StorageOperation", "???", CRBL_ERROR_NO_PERMISSION,
                        CRBL_COMMANDERROR_LEVEL, 2732, "%s", joined.c_str());
        else
            reportError("StorageOperation", "???", CRBL_ERROR_NO_PERMISSION, CRBL_WARNING_LEVEL,
                        2719, "%s", joined.c_str());
    }
    return status;
}

void StorageOperation::showGuestLuns() {
    VirtualInterface* guest = getVirtualInstance();
    if (guest == nullptr) return;
    std::list<std::pair<std::string, std::string>> luns;
    std::string reason;
    if (guest->DiscoverLunsForGuest(luns, reason) != 0) return;
    CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_VIRTUAL,
              "StorageOperation::show: LUNs exported to this guest:\n");
    for (const auto& [type, name] : luns)
        CrblTrace(CRBL_INFO_LEVEL, CRBL_SBL, SBL_VIRTUAL, "Type: %s Name: %s\n", type.c_str(),
                  name.c_str());
}

void StorageOperation::setListingFailureMessage(int status) {
    Job* requestJob = getJob();
    if (requestJob == nullptr) return;
    KVCommon__KVMessage** slot = listingMessageSlot(crbl_job_response(requestJob), getCmdType());
    struct soap* soap = crbl_job_soap_context(requestJob);
    if (slot == nullptr || soap == nullptr) return;
    if (*slot == nullptr) *slot = soap_new_KVCommon__KVMessage(soap);
    // A message the report hand-over filled already stays as it is.
    if (*slot == nullptr || (*slot)->returnCode != 0) return;
    int* code = static_cast<int*>(soap_malloc(soap, sizeof(int)));
    if (code != nullptr) *code = status;
    (*slot)->messageNumber = code;
    (*slot)->returnCode = ErrorReport::exitStatusOfCode(status);
    (*slot)->text = soap_strdup(soap, "API execution failed");
}
