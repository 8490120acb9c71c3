// The host-information query of the discovery service (command type 37): one host record with
// the host's name and operating system, whether it is clustered, the file-system and volume
// types its assistants support, where this daemon's web service listens, its storage entities
// (gathered by a storage show of the operation) and, when asked for, the storage systems it has
// credentials for. Nothing is printed: the record is the whole answer. It is attached to the
// response before it is filled, so a failure still answers what was filled.
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <arpa/inet.h>

#include <list>
#include <string>

#include "common/name_lookup.h"
#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/OsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

struct OsRow {
    const char* systemName;
    int osType;
    const char* architecture;
};
// By the exact system name of uname. The architecture follows the system name alone.
const OsRow kOsRows[] = {
    {"SunOS", 0, "SPARC"},
    {"HP-UX", 2, "PA-RISC"},
    {"Linux", 3, "x86"},
    {"AIX", 4, "POWERPC"},
};

struct TypeNumber {
    const char* name;
    int number;
};
// File-system and volume-manager numbers of the host record, by the assistant's type text in
// any letter case.
const TypeNumber kHostFsNumbers[] = {{"jfs", 1},  {"jfs2", 2}, {"vxfs", 3},
                                     {"ext3", 4}, {"ext4", 5}, {"ufs", 6}};
constexpr int kHostFsOther = 7;
const TypeNumber kHostVmNumbers[] = {{"vxvm", 0}, {"lvm", 1}, {"lvm_aix", 1}, {"svm", 2}};
constexpr int kHostVmOther = 3;
// The volume type and RAID type every volume-type record of the host carries.
constexpr int kHostVolumeType = 3;
constexpr int kHostRaidType = 5;

template <size_t N>
int numberOf(const TypeNumber (&table)[N], const std::string& type, int other) {
    for (const TypeNumber& row : table)
        if (strcasecmp(row.name, type.c_str()) == 0) return row.number;
    return other;
}

// The first IPv4 address of the host name in dotted form; empty when it has none. 0, or the
// resolver's failure.
int firstIpv4Address(const char* hostName, std::string& address) {
    address.clear();
    struct addrinfo hints = {};
    // Any family: a name that resolves only to IPv6 addresses still answers, with no address.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* results = nullptr;
    int rc = kv_getaddrinfo(hostName, nullptr, &hints, &results);
    if (rc != 0) return rc;
    for (struct addrinfo* r = results; r != nullptr; r = r->ai_next) {
        if (r->ai_family != AF_INET || r->ai_addr == nullptr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const struct sockaddr_in*>(r->ai_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr) address = text;
        break;
    }
    freeaddrinfo(results);
    return 0;
}

}  // namespace

int StorageOperation::getHostEntities(struct soap* soapCtx, void* response) {
    std::list<ClusterAssistant*> clusters;
    if (ClusterAssistant::assistantList != nullptr) clusters = ClusterAssistant::getAssistants();
    std::list<FsAssistant*> fsList;
    if (FsAssistant::assistantList != nullptr) fsList = FsAssistant::getAssistants();
    std::list<VmAssistant*> vmList;
    if (VmAssistant::assistantList != nullptr) vmList = VmAssistant::getAssistants();
    std::list<OsAssistant*> osList;
    if (OsAssistant::assistantList != nullptr) osList = OsAssistant::getAssistants();
    CRBL_ASSERT(osList.size() == 1);
    OsAssistant* os = osList.empty() ? nullptr : osList.front();

    auto* reply = static_cast<_KVDiscovery__KVDiscoveryGetInfoResponse*>(response);
    struct soap* soap = requestSoap();
    if (reply == nullptr || soap == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::getHostEntities: no response\n");
        return CRBL_ERROR_INVALID_ARGUMENTS;
    }

    // The show's discovery handlers fill the storage-resource list. Its status is not ours, and
    // neither are its reports nor the message it put into the reply: nothing listed is no
    // failure of the host information.
    ErrorReportList kept;
    saveErrorReportList(kept);
    const bool hadMessage = reply->Message != nullptr;
    (void)show();
    clearErrorReports();
    clearWarningReports();
    restoreErrorReportList(kept);
    reply->Message = hadMessage ? soap_new_KVCommon__KVMessage(soap) : nullptr;

    KVCommon__KVHost* host = soap_new_KVCommon__KVHost(soap);
    if (host == nullptr) return CRBL_ERROR_NO_MEMORY;
    reply->Host = host;
    host->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    if (host->StorageResources == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (m_resourceArray != nullptr) {
        host->StorageResources->KVStorageResource.swap(m_resourceArray->KVStorageResource);
        delete m_resourceArray;
        m_resourceArray = nullptr;
    }

    struct utsname names = {};
    int rc = uname(&names);
    if (rc < 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::getHostEntities: uname failed => %d",
                 rc);
        reportError("StorageOperation", "???", rc, CRBL_COMMANDERROR_LEVEL, 2629,
                    "Kelvane could not get OS name: uname call failed");
        return rc;
    }
    host->HostName = soap_strdup(soap, names.nodename);
    host->OsName = soap_strdup(soap, names.sysname);

    std::string majorMinor, build, printable, errorText;
    rc = os != nullptr ? os->getVersion(majorMinor, build, printable, errorText)
                       : CRBL_ERROR_INITIALIZATION_ERROR;
    if (rc != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::getHostEntities: osAssistant::getVersion failed => %d", rc);
        reportError("StorageOperation", "???", rc, CRBL_COMMANDERROR_LEVEL, 2630,
                    "Kelvane could not get OS version");
        return rc;
    }
    // The OS assistant keeps the line end its version command printed; a record's text field
    // carries the version alone.
    while (!majorMinor.empty() && (majorMinor.back() == '\n' || majorMinor.back() == '\r'))
        majorMinor.pop_back();
    host->OsVersion = soap_strdup(soap, majorMinor.c_str());

    const OsRow* row = nullptr;
    for (const OsRow& candidate : kOsRows)
        if (std::string(names.sysname) == candidate.systemName) row = &candidate;
    if (row == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::getHostEntities: unknown OS %s",
                 names.sysname);
        return CRBL_ERROR_INITIALIZATION_ERROR;
    }
    host->OsType = row->osType;
    host->Architecture = soap_strdup(soap, row->architecture);

    host->Clustered = false;
    if (clusters.empty()) {
        ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::getHostEntities: Clustered = false");
    } else {
        bool clustered = false;
        // Only the answer counts: a failed question means not clustered.
        if (clusters.front()->isClusteredHost(clustered) != 0) clustered = false;
        if (clustered) {
            host->Clustered = true;
            std::string clusterType;
            clusters.front()->getType(clusterType);
            ST_TRACE(CRBL_INFO_LEVEL,
                     "StorageOperation::getHostEntities: Clustered = true Cluster Type = %s",
                     clusterType.c_str());
        } else {
            ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::getHostEntities: Clustered = false");
        }
    }

    host->FileSystemTypes = soap_new_KVCommon__ArrayOfFileSystemType(soap);
    host->VolumeTypes = soap_new_KVCommon__ArrayOfVolumeType(soap);
    if (host->FileSystemTypes == nullptr || host->VolumeTypes == nullptr)
        return CRBL_ERROR_NO_MEMORY;
    for (FsAssistant* fs : fsList) {
        std::string type;
        const int status = fs->getType(type);
        CRBL_ASSERT(status == 0);
        if (status != 0) continue;
        host->FileSystemTypes->FileSystemType.push_back(
            numberOf(kHostFsNumbers, type, kHostFsOther));
    }
    for (VmAssistant* vm : vmList) {
        std::string type;
        const int status = vm->getType(type);
        CRBL_ASSERT(status == 0);
        if (status != 0) continue;
        KVCommon__VolumeType* volumeType = soap_new_KVCommon__VolumeType(soap);
        KVCommon__LogicalVolumeType* logical = soap_new_KVCommon__LogicalVolumeType(soap);
        KVCommon__ArrayOfRaidType* raid = soap_new_KVCommon__ArrayOfRaidType(soap);
        int* typeNumber = static_cast<int*>(soap_malloc(soap, sizeof(int)));
        if (volumeType == nullptr || logical == nullptr || raid == nullptr || typeNumber == nullptr)
            return CRBL_ERROR_NO_MEMORY;
        *typeNumber = kHostVolumeType;
        volumeType->Type = typeNumber;
        logical->VolumeManager = numberOf(kHostVmNumbers, type, kHostVmOther);
        raid->RaidType.push_back(kHostRaidType);
        logical->RaidTypes = raid;
        volumeType->LogicalVolume = logical;
        host->VolumeTypes->VolumeType.push_back(volumeType);
    }

    KVCommon__AdminPort* port = soap_new_KVCommon__AdminPort(soap);
    KVCommon__ArrayOfAdminProtocol* protocols = soap_new_KVCommon__ArrayOfAdminProtocol(soap);
    if (port == nullptr || protocols == nullptr) return CRBL_ERROR_NO_MEMORY;
    std::string address;
    rc = firstIpv4Address(names.nodename, address);
    if (rc != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::showHostEntities: getaddrinfo failed => %d", rc);
        reportError("StorageOperation", "???", rc, CRBL_COMMANDERROR_LEVEL, 2631,
                    "Kelvane could not get IP address: getaddrinfo call failed");
        return rc;
    }
    host->AdminPort = port;
    port->Address = soap_strdup(soap, address.c_str());
    port->Protocols = protocols;
    protocols->AdminProtocol.push_back(g_useHttps_daemon ? KVCommon__AdminProtocol__HTTPS
                                                         : KVCommon__AdminProtocol__HTTP);
    port->Port = g_useHttps_daemon ? g_contactHTTPS_port_daemon : g_contactHTTP_port_daemon;

    if (cmdInfo != nullptr && cmdInfo->all) {
        host->StorageSystems = soap_new_KVCommon__ArrayOfStorageSystemInfo(soap);
        if (host->StorageSystems == nullptr) return CRBL_ERROR_NO_MEMORY;
        (void)getStorageSystemInfo(soapCtx, host->StorageSystems);
    }
    return 0;
}

int StorageOperation::getStorageSystemInfo(struct soap*,
                                           KVCommon__ArrayOfStorageSystemInfo* systems) {
    CRBL_ASSERT(systems != NULL);
    struct soap* soap = requestSoap();
    if (systems == nullptr || soap == nullptr) return 0;
    char** names = nullptr;
    if (get_configured_filer_list(&names) != 0 || names == nullptr) return 0;
    for (char** name = names; *name != nullptr; ++name) {
        HeldSoftPointer filerSp;
        SoftPointer* madeFilerSp = nullptr;
        int status = Filer::makeCname(this, *name, madeFilerSp);
        filerSp.reset(madeFilerSp);
        Held<Filer> filer(status == 0 && filerSp ? Filer::acquire(this, status, *filerSp)
                                                 : nullptr);
        filerSp.reset();
        if (!filer || status != 0) {
            ST_TRACE(CRBL_INFO_LEVEL,
                     "StorageOperation::getStorageSystemInfo: storage system %s left out => %d\n",
                     *name, status);
            continue;
        }
        std::string systemName, serialNumber;
        std::list<SoftPointer*> volumes;  // the storage system's links
        status = Filer::getFilerInfo(this, *name, "", "", systemName, serialNumber, true);
        if (status == 0) status = filer->getFilerVolumeSoftPtrList(volumes);
        KVCommon__StorageSystemInfo* info =
            status == 0 ? soap_new_KVCommon__StorageSystemInfo(soap) : nullptr;
        if (info == nullptr) continue;
        info->SystemName = soap_strdup(soap, systemName.c_str());
        info->OsVersion = soap_strdup(soap, filer->getVersionText().c_str());
        info->Vendor = soap_strdup(soap, "Tessaly");
        info->SerialNumber = soap_strdup(soap, serialNumber.c_str());
        info->Model = soap_strdup(soap, "Unknown");
        info->PartnerConfigured = false;
        bool normal = false;
        filer->isCfStateNormal(normal);
        info->FailoverStateNormal = normal;
        if (!volumes.empty()) {
            info->Volumes = soap_new_KVCommon__ArrayOfStorageVolumeInfo(soap);
            if (info->Volumes == nullptr) continue;
        }
        for (SoftPointer* volumeSp : volumes) {
            Held<FilerVolume> volume(FilerVolume::acquire(this, status, *volumeSp));
            if (!volume || status != 0) continue;
            const std::string shortName = volume->getShortName();
            const std::string longName = systemName + ":" + shortName;
            if (info->RootVolume == nullptr && filer->checkRootVolume(shortName))
                info->RootVolume = soap_strdup(soap, shortName.c_str());
            std::list<std::string> qtrees;
            KVCommon__ArrayOfName* qtreeNames = nullptr;
            if (volume->getAllQtrees(qtrees, false) != 0) {
                ST_TRACE(CRBL_INFO_LEVEL,
                         "StorageOperation::getStorageSystemInfo: Failed to get the qtree list "
                         "for volume %s\n",
                         shortName.c_str());
            } else {
                qtreeNames = soap_new_KVCommon__ArrayOfName(soap);
                for (const std::string& qtree : qtrees)
                    if (qtreeNames != nullptr)
                        qtreeNames->Name.push_back(soap_strdup(soap, qtree.c_str()));
            }
            volume.reset();
            if (shortName.empty()) continue;
            KVCommon__StorageVolumeInfo* volumeInfo = soap_new_KVCommon__StorageVolumeInfo(soap);
            KVCommon__StorageVolumeOptions* options = soap_new_KVCommon__StorageVolumeOptions(soap);
            if (volumeInfo == nullptr || options == nullptr) continue;
            volumeInfo->ShortName = soap_strdup(soap, shortName.c_str());
            volumeInfo->LongName = soap_strdup(soap, longName.c_str());
            volumeInfo->Qtrees = qtreeNames;
            options->VolumeName = soap_strdup(soap, shortName.c_str());
            options->VolumePath = soap_strdup(soap, shortName.c_str());
            volumeInfo->Options = options;
            info->Volumes->StorageVolumeInfo.push_back(volumeInfo);
        }
        systems->StorageSystemInfo.push_back(info);
    }
    for (char** name = names; *name != nullptr; ++name) free(*name);
    free(names);
    return 0;
}
