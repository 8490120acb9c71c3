// The discovery record builders of storage show under a web-service discovery query, and the
// two small listing helpers show shares with them: the storage path behind an NFS export and
// the text of an object's error report.
//
// Every record is made in the request's web-service memory (soap_new_… with the job's context),
// so the response frees it with the request whether or not it was attached; an operation without
// a request context makes none (status 2). What an object cannot fill is left out of the answer:
// a builder never ends the query.
#include <stdsoap2.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/sblmisc.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Resource types of the discovery records.
constexpr int kBaseDeviceType = 0;
constexpr int kDiskGroupType = 4;
constexpr int kHostVolumeType = 5;
constexpr int kFileSystemType = 6;

// Which of a builder's three answers the query wants.
enum class Want { nothing, hostInfo, ownKind, resourceList };

}  // namespace

struct soap* StorageOperation::requestSoap() const {
    return getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;
}

namespace {

int addResourceIn(struct soap* soap, KVCommon__ArrayOfKVStorageResource* array, int type,
                  const std::string& name) {
    if (array == nullptr || soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    KVCommon__KVStorageResource* resource = soap_new_KVCommon__KVStorageResource(soap);
    if (resource == nullptr) return CRBL_ERROR_NO_MEMORY;
    resource->ResourceType = type;
    resource->ResourceName = soap_strdup(soap, name.c_str());
    if (resource->ResourceName == nullptr) return CRBL_ERROR_NO_MEMORY;
    array->KVStorageResource.push_back(resource);
    return 0;
}

}  // namespace

int StorageOperation::addStorageResource(KVCommon__ArrayOfKVStorageResource* array, int type,
                                         const std::string& name) {
    return addResourceIn(requestSoap(), array, type, name);
}

namespace {

Want wanted(bool hostInfo, bool ownKind, bool resourceList) {
    if (hostInfo) return Want::hostInfo;
    if (ownKind) return Want::ownKind;
    if (resourceList) return Want::resourceList;
    return Want::nothing;
}

// A new entity record of the resource list; null when out of memory.
KVCommon__KVStorageResourceInfo* newInfo(struct soap* soap, const std::string& name,
                                         const std::string* secondName, int type) {
    if (soap == nullptr) return nullptr;
    KVCommon__KVStorageResourceInfo* info = soap_new_KVCommon__KVStorageResourceInfo(soap);
    if (info == nullptr) return nullptr;
    info->Name = soap_strdup(soap, name.c_str());
    info->SecondName = secondName != nullptr ? soap_strdup(soap, secondName->c_str()) : nullptr;
    info->ResourceType = type;
    if (info->Name == nullptr || (secondName != nullptr && info->SecondName == nullptr))
        return nullptr;
    return info;
}

// The list of a link (children or parents), made when missing.
KVCommon__ArrayOfKVStorageResource* linkList(struct soap* soap,
                                             KVCommon__ArrayOfKVStorageResource*& slot) {
    if (slot == nullptr) slot = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    return slot;
}

// Links info below parent: the parent's children name childName, info's parents the parent.
// linked false (and nothing changed) when there is no parent.
int linkBelow(struct soap* soap, KVCommon__KVStorageResourceInfo* info,
              KVCommon__KVStorageResourceInfo* parent, int type, const std::string& childName,
              bool& linked) {
    linked = parent != nullptr && parent->Name != nullptr;
    if (!linked) return 0;
    info->Parents = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    KVCommon__ArrayOfKVStorageResource* children = linkList(soap, parent->Children);
    if (info->Parents == nullptr || children == nullptr) return CRBL_ERROR_NO_MEMORY;
    int status = addResourceIn(soap, info->Parents, parent->ResourceType, parent->Name);
    if (status == 0) status = addResourceIn(soap, children, type, childName);
    return status;
}

// The entity's own record (a query of its kind), appended to records when fill could fill it;
// what cannot be read is left out of the answer. fillName: "<builder>: <Class>::<method>".
template <class Record, class Fill>
int addOwnRecord(std::vector<Record*>* records, Record* record, Fill fill, const char* fillName,
                 const std::string& name) {
    if (records == nullptr || record == nullptr) return CRBL_ERROR_NO_MEMORY;
    int status = fill(record);
    if (status != 0) {
        ST_TRACE(CRBL_ADMINERROR_LEVEL, "StorageOperation::%s failed => %d for %s\n", fillName,
                 status, name.c_str());
        return 0;
    }
    records->push_back(record);
    return 0;
}

}  // namespace

int StorageOperation::handleDiskGroupForDiscoveryKvapi(DiskGroup* dg,
                                                       KVCommon__KVStorageResourceInfo*& record) {
    record = nullptr;
    const Want want = wanted(m_kvapiHostInfo, m_kvapiDiskGroup, m_kvapiResourceList);
    if (want == Want::nothing || dg == nullptr) return 0;
    const std::string name = dg->getDgName();
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::handleDiskGroupForDiscoveryKvapi: %s\n",
             name.c_str());
    struct soap* soap = requestSoap();
    if (soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (want == Want::hostInfo) return addStorageResource(m_resourceArray, kDiskGroupType, name);
    if (want == Want::ownKind) {
        if (m_diskGroupArray == nullptr) return CRBL_ERROR_NO_MEMORY;
        return addOwnRecord(
            &m_diskGroupArray->KVDiskGroup, soap_new_KVCommon__KVDiskGroup(soap),
            [dg](KVCommon__KVDiskGroup* r) { return dg->get_KVDiskGroup_Info(r); },
            "handleDiskGroupForDiscoveryKvapi: DiskGroup::get_KVDiskGroup_Info", name);
    }
    if (m_resourceInfoArray == nullptr) return CRBL_ERROR_NO_MEMORY;
    KVCommon__KVStorageResourceInfo* info = newInfo(soap, name, &name, kDiskGroupType);
    if (info == nullptr) return CRBL_ERROR_NO_MEMORY;
    m_resourceInfoArray->KVStorageResourceInfo.push_back(info);
    record = info;
    return 0;
}

int StorageOperation::handleBaseDeviceForDiscoveryKvapi(PhysicalDevice* device, Viziz* lun,
                                                        KVCommon__KVStorageResourceInfo* related) {
    const Want want = wanted(m_kvapiHostInfo, m_kvapiBaseDevice, m_kvapiResourceList);
    if (want == Want::nothing || device == nullptr) return 0;
    const std::string name = device->getObjectName();
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::handleBaseDeviceForDiscoveryKvapi: %s\n",
             name.c_str());
    struct soap* soap = requestSoap();
    if (soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (want == Want::hostInfo) return addStorageResource(m_resourceArray, kBaseDeviceType, name);
    if (want == Want::ownKind) {
        if (m_baseDeviceArray == nullptr) return CRBL_ERROR_NO_MEMORY;
        if (lun == nullptr) return 0;
        return addOwnRecord(
            &m_baseDeviceArray->KVBaseDevice, soap_new_KVCommon__KVBaseDevice(soap),
            [lun](KVCommon__KVBaseDevice* r) { return lun->get_KVBaseDevice_Info(r); },
            "handleBaseDeviceForDiscoveryKvapi: Viziz::get_KVBaseDevice_Info", name);
    }
    if (m_resourceInfoArray == nullptr) return CRBL_ERROR_NO_MEMORY;
    const std::string lunName = lun != nullptr ? lun->getObjectName() : "";
    KVCommon__KVStorageResourceInfo* info = newInfo(soap, name, &lunName, kBaseDeviceType);
    if (info == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (related != nullptr && related->Name != nullptr) {
        // The device carries what lies on it; what lies on it names the device as its parent.
        info->Children = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        KVCommon__ArrayOfKVStorageResource* parents = linkList(soap, related->Parents);
        if (info->Children == nullptr || parents == nullptr) return CRBL_ERROR_NO_MEMORY;
        int status = addStorageResource(info->Children, related->ResourceType, related->Name);
        if (status == 0) status = addStorageResource(parents, kBaseDeviceType, name);
        if (status != 0) return status;
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::handleBaseDeviceForDiscoveryKvapi: Children = %s Type = %d",
                 related->Name, related->ResourceType);
    }
    m_resourceInfoArray->KVStorageResourceInfo.push_back(info);
    return 0;
}

int StorageOperation::handleHostVolumeForDiscoveryKvapi(HostVolume* hv,
                                                        KVCommon__KVStorageResourceInfo* parent,
                                                        KVCommon__KVStorageResourceInfo*& record) {
    record = nullptr;
    const Want want = wanted(m_kvapiHostInfo, m_kvapiHostVolume, m_kvapiResourceList);
    if (want == Want::nothing || hv == nullptr) return 0;
    const std::string name = hv->getObjectName();
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::handleHostVolumeForDiscoveryKvapi: %s\n",
             name.c_str());
    struct soap* soap = requestSoap();
    if (soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (want == Want::hostInfo) return addStorageResource(m_resourceArray, kHostVolumeType, name);
    if (want == Want::ownKind) {
        if (m_hostVolumeArray == nullptr) return CRBL_ERROR_NO_MEMORY;
        return addOwnRecord(
            &m_hostVolumeArray->KVHostVolume, soap_new_KVCommon__KVHostVolume(soap),
            [hv](KVCommon__KVHostVolume* r) { return hv->get_KVHostVolume_Info(r); },
            "handleHostVolumeForDiscoveryKvapi: HostVolume::get_KVHostVolume_Info", name);
    }
    if (m_resourceInfoArray == nullptr) return CRBL_ERROR_NO_MEMORY;
    const std::string fullName = hv->getShortFullName();
    KVCommon__KVStorageResourceInfo* info = newInfo(soap, name, &fullName, kHostVolumeType);
    if (info == nullptr) return CRBL_ERROR_NO_MEMORY;
    bool linked = false;
    int status = linkBelow(soap, info, parent, kHostVolumeType, hv->getShortName(), linked);
    if (status != 0) return status;
    if (!linked) {
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::handleHostVolumeForDiscoveryKvapi: Host volume name = %s - "
                 "Parent not found",
                 name.c_str());
    }
    m_resourceInfoArray->KVStorageResourceInfo.push_back(info);
    record = info;
    return 0;
}

namespace {

// The file-system record of a file-system discovery, appended when it could be filled.
int addFileSystemRecord(struct soap* soap, KVCommon__ArrayOfKVFileSystem* array, FileSystem* fs,
                        const std::string& name, const char* fillName) {
    if (array == nullptr) return CRBL_ERROR_NO_MEMORY;
    return addOwnRecord(
        &array->KVFileSystem, soap_new_KVCommon__KVFileSystem(soap),
        [fs](KVCommon__KVFileSystem* r) { return fs->get_KVFileSystem_Info(r); }, fillName, name);
}

}  // namespace

int StorageOperation::handleRawFileSystemForDiscoveryKvapi(
    const std::string&, FileSystem* fs, KVCommon__KVStorageResourceInfo*& record) {
    record = nullptr;
    const Want want = wanted(m_kvapiHostInfo, m_kvapiFileSystem, m_kvapiResourceList);
    if (want == Want::nothing || fs == nullptr) return 0;
    const std::string name = fs->getObjectName();
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::handleRawFileSystemForDiscoveryKvapi: %s\n",
             name.c_str());
    struct soap* soap = requestSoap();
    if (soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (want == Want::hostInfo) return addStorageResource(m_resourceArray, kFileSystemType, name);
    if (want == Want::ownKind)
        return addFileSystemRecord(
            soap, m_fileSystemArray, fs, name,
            "handleRawFileSystemForDiscoveryKvapi: FileSystem::get_KVFileSystem_Info");
    if (m_resourceInfoArray == nullptr) return CRBL_ERROR_NO_MEMORY;
    KVCommon__KVStorageResourceInfo* info = newInfo(soap, name, nullptr, kFileSystemType);
    if (info == nullptr) return CRBL_ERROR_NO_MEMORY;
    m_resourceInfoArray->KVStorageResourceInfo.push_back(info);
    record = info;
    return 0;
}

int StorageOperation::handleFileSystemForDiscoveryKvapi(const SoftPointer& fsSp, FileSystem* fs,
                                                        KVCommon__KVStorageResourceInfo* parent) {
    const Want want = wanted(m_kvapiHostInfo, m_kvapiFileSystem, m_kvapiResourceList);
    if (want == Want::nothing) return 0;
    const std::string name = fsSp.getName();
    ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::handleFileSystemForDiscoveryKvapi: %s\n",
             name.c_str());
    struct soap* soap = requestSoap();
    if (soap == nullptr) return CRBL_ERROR_NO_MEMORY;
    if (want == Want::hostInfo) return addStorageResource(m_resourceArray, kFileSystemType, name);
    if (want == Want::ownKind) {
        if (fs == nullptr) return 0;
        return addFileSystemRecord(
            soap, m_fileSystemArray, fs, name,
            "handleFileSystemForDiscoveryKvapi: FileSystem::get_KVFileSystem_Info");
    }
    if (m_resourceInfoArray == nullptr) return CRBL_ERROR_NO_MEMORY;
    KVCommon__KVStorageResourceInfo* info = newInfo(soap, name, nullptr, kFileSystemType);
    if (info == nullptr) return CRBL_ERROR_NO_MEMORY;
    bool linked = false;
    int status = linkBelow(soap, info, parent, kFileSystemType, name, linked);
    if (status != 0) return status;
    if (!linked) {
        ST_TRACE(CRBL_INFO_LEVEL,
                 "StorageOperation::handleFileSystemForDiscoveryKvapi: File system name = %s  "
                 "Parent = NULL",
                 name.c_str());
    }
    ST_TRACE(CRBL_INFO_LEVEL,
             "StorageOperation::handleFileSystemForDiscoveryKvapi: Adding Resource - Name = %s  "
             "Type = %d",
             name.c_str(), kFileSystemType);
    m_resourceInfoArray->KVStorageResourceInfo.push_back(info);
    return 0;
}

// ----- listing helpers --------------------------------------------------------------------

int StorageOperation::getActualExportPath(const std::string& exportName, std::string& actualPath) {
    std::string filerName, path;
    int status = ParseNames::parseFilerName(exportName, filerName, path);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::getActualExportPath: cannot split %s => %d\n",
                 exportName.c_str(), status);
        return status;
    }
    std::string mgmtInterface;
    status = getMgmtInterfaceOfFiler(filerName, mgmtInterface);
    HeldSoftPointer filerSp;
    SoftPointer* madeFilerSp = nullptr;
    if (status == 0) status = Filer::makeCname(this, mgmtInterface, madeFilerSp);
    filerSp.reset(madeFilerSp);
    if (status != 0 || !filerSp) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::getActualExportPath: no storage system %s => %d\n",
                 filerName.c_str(), status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    Held<Filer> filer(Filer::acquire(this, status, *filerSp));
    if (!filer || status != 0) {
        addErrorReport(ErrorReport::createNoMemory());
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    std::string adapterPath;
    FilerQuillon* adapter = filer->getQuillon();
    if (adapter != nullptr && adapter->getActualExportPath(path, adapterPath) == 0) {
        char* longName = ParseNames::makeLongName(filerName.c_str(), adapterPath.c_str());
        actualPath = longName != nullptr ? longName : exportName;
        free(longName);
    } else {
        actualPath = exportName;
    }
    if (filer->getQuillonClassName() == "FilerQuillonHolmrack") {
        // A cluster-mode export is a junction path: name the volume behind it instead.
        const std::string::size_type colon = actualPath.find(':');
        const std::string junction =
            colon == std::string::npos ? actualPath : actualPath.substr(colon + 1);
        actualPath = mgmtInterface + ":" + filer->getVolNameFromJunctionPath(junction);
        ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::getActualExportPath: actualPath = %s\n",
                 actualPath.c_str());
    }
    return 0;
}

std::string StorageOperation::takeErrorReportText(const std::string& className,
                                                  const std::string& objName) {
    sbl_lock();
    ErrorReport* report = ErrorReport::find(errorReports, className.c_str(), objName.c_str());
    std::string text = report != nullptr ? report->getMessage() + "\n" : "";
    sbl_unlock();
    if (report == nullptr) return "not found, additional information not available\n\n";
    removeErrorReport(report);
    return text;
}
