// The small steps the storage command methods share: discovery results, LUN sizes and
// preparation for the volume manager, wildcard LUN names, the transports of host devices and
// the cluster-wide question.
#include <new>
#include <vector>

#include "assistant/i86pc/ClusterAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// A new empty result array in place of any earlier one; 0, or 2 when it cannot be made. The
// array is the operation's until it is handed over (the destructor frees it otherwise); its
// elements live in the request's memory.
template <class Array>
int makeResultArray(Array*& slot) {
    delete slot;
    slot = new (std::nothrow) Array();
    return slot != nullptr ? 0 : CRBL_ERROR_NO_MEMORY;
}

// Moves an operation-owned result array into a new one of the request's memory (made by
// make), which the response slot takes; the member becomes null. isEmpty tells whether it holds
// no element. Without request memory the array stays with the operation.
template <class Array, class Element, class Make>
void moveIntoResponse(struct soap* soap, Array*& member, std::vector<Element*> Array::*elements,
                      Make make, Array*& slot, bool& isEmpty) {
    isEmpty = member == nullptr || (member->*elements).empty();
    Array* moved = member != nullptr && soap != nullptr ? make(soap) : nullptr;
    if (moved == nullptr) return;
    (moved->*elements).swap(member->*elements);
    delete member;
    member = nullptr;
    slot = moved;
}

}  // namespace

int StorageOperation::initDiscoverySpecifics() {
    switch (getCmdType()) {
        case KVAPI_DISCOVERY_GET_INFO:
            m_kvapiHostInfo = true;
            return makeResultArray(m_resourceArray);
        case KVAPI_DISCOVERY_RESOURCE_LIST_INFO:
            m_kvapiResourceList = true;
            return makeResultArray(m_resourceInfoArray);
        case KVAPI_DISCOVERY_BASE_DEVICE:
            m_kvapiBaseDevice = true;
            return makeResultArray(m_baseDeviceArray);
        case KVAPI_DISCOVERY_DISK_GROUP:
            m_kvapiDiskGroup = true;
            return makeResultArray(m_diskGroupArray);
        case KVAPI_DISCOVERY_HOST_VOLUME:
            m_kvapiHostVolume = true;
            return makeResultArray(m_hostVolumeArray);
        case KVAPI_DISCOVERY_FILE_SYSTEM:
            m_kvapiFileSystem = true;
            return makeResultArray(m_fileSystemArray);
        default:
            return 0;
    }
}

int StorageOperation::handOverDiscoveryResult(bool& isEmpty) {
    CRBL_ASSERT(getJob() != NULL);
    void* response = getJob() != nullptr ? crbl_job_response(getJob()) : nullptr;
    struct soap* soap = requestSoap();
    if (response != nullptr) {
        if (m_kvapiBaseDevice) {
            auto* reply =
                static_cast<_KVDiscovery__KVDiscoveryBaseDeviceListInfoResponse*>(response);
            moveIntoResponse(
                soap, m_baseDeviceArray, &KVCommon__ArrayOfKVBaseDevice::KVBaseDevice,
                [](struct soap* c) { return soap_new_KVCommon__ArrayOfKVBaseDevice(c); },
                reply->BaseDevices, isEmpty);
        } else if (m_kvapiDiskGroup) {
            auto* reply =
                static_cast<_KVDiscovery__KVDiscoveryDiskGroupListInfoResponse*>(response);
            moveIntoResponse(
                soap, m_diskGroupArray, &KVCommon__ArrayOfKVDiskGroup::KVDiskGroup,
                [](struct soap* c) { return soap_new_KVCommon__ArrayOfKVDiskGroup(c); },
                reply->DiskGroups, isEmpty);
        } else if (m_kvapiHostVolume) {
            auto* reply = static_cast<_KVDiscovery__KVDiscoveryVolumeListInfoResponse*>(response);
            moveIntoResponse(
                soap, m_hostVolumeArray, &KVCommon__ArrayOfKVHostVolume::KVHostVolume,
                [](struct soap* c) { return soap_new_KVCommon__ArrayOfKVHostVolume(c); },
                reply->HostVolumes, isEmpty);
        } else if (m_kvapiFileSystem) {
            auto* reply =
                static_cast<_KVDiscovery__KVDiscoveryFileSystemListInfoResponse*>(response);
            moveIntoResponse(
                soap, m_fileSystemArray, &KVCommon__ArrayOfKVFileSystem::KVFileSystem,
                [](struct soap* c) { return soap_new_KVCommon__ArrayOfKVFileSystem(c); },
                reply->FileSystems, isEmpty);
        } else if (m_kvapiResourceList) {
            auto* reply =
                static_cast<_KVDiscovery__KVDiscoveryStorageResourceListInfoResponse*>(response);
            moveIntoResponse(
                soap, m_resourceInfoArray,
                &KVCommon__ArrayOfKVStorageResourceInfo::KVStorageResourceInfo,
                [](struct soap* c) { return soap_new_KVCommon__ArrayOfKVStorageResourceInfo(c); },
                reply->StorageResources, isEmpty);
        }
    } else if (m_kvapiBaseDevice || m_kvapiDiskGroup || m_kvapiHostVolume || m_kvapiFileSystem ||
               m_kvapiResourceList) {
        // No response to carry a result: nothing is handed over.
        isEmpty = true;
    }
    apiUpdateErrorReport(getCmdType());
    return 0;
}

int StorageOperation::adjustLunSizeForDgCreation() {
    if (cmdInfo != nullptr && cmdInfo->nolvm) {
        // The LUN itself is the object made.
        CRBL_ASSERT(m_size != 0);
        return 0;
    }
    VmAssistant* vm = nullptr;
    int status = getVmAssistant(vm);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::adjustLunSizeForDgCreation:failed to find Volume Manager\n");
        return status;
    }
    unsigned long long lunSize = 0;
    status = vm->lunSizeForDgCreation(m_size, 1, lunSize);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::adjustLunSizeForDgCreation: lunSizeForDgCreation failed for "
                 "dgsize %llu\n",
                 static_cast<unsigned long long>(m_size));
        return status;
    }
    ST_TRACE(CRBL_VERBOSE_LEVEL,
             "StorageOperation::adjustLunSizeForDgCreation: original size %llu, adjusted size "
             "%llu\n",
             static_cast<unsigned long long>(m_size), lunSize);
    m_size = lunSize;
    return 0;
}

int StorageOperation::vmInitLuns(const std::string& format, std::string& errorText) {
    VmAssistant* vm = nullptr;
    int status = getVmAssistant(vm);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::vmInitLuns:failed to find Volume Manager\n");
        return status;
    }
    for (SoftPointer* lunSp : m_vizizSoftPointerList) {
        if (lunSp == nullptr) continue;
        Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
        if (!lun) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::vmInitLuns: Viziz::acquire failed: => %d", status);
            return status;
        }
        if (lun->m_metaDeviceSoftPtr == nullptr) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::vmInitLuns: could not get metadevice softpointer\n");
            return CRBL_ERROR_NOT_FOUND;
        }
        Held<MetaDevice> device(MetaDevice::acquire(this, status, *lun->m_metaDeviceSoftPtr));
        if (!device) {
            if (status == 0) status = CRBL_ERROR_NOT_FOUND;
            ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                     "StorageOperation::vmInitLuns: MetaDevice::acquire failed => %d\n", status);
            return status;
        }
        std::string cookie;
        status = device->getMpluCookie(cookie);
        if (status != 0) {
            device->m_devicePresent = false;
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::vmInitLuns: MetaDevice::getMpluCookie failed => %d\n",
                     status);
            return status;
        }
        ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::vmInitLuns: initialize mplu device %s",
                 cookie.c_str());
        status = vm->initDisk(cookie, format, errorText);
        device.reset();
        lun.reset();
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::vmInitLuns: VmAssistant::initDisk failed:%s",
                     errorText.c_str());
            return CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_VOLUME_MGR_ERROR);
        }
    }
    return 0;
}

namespace {

bool hasWildcard(const std::list<SoftPointer*>& specs) {
    for (const SoftPointer* sp : specs)
        if (sp != nullptr && sp->getName().find('*') != std::string::npos) return true;
    return false;
}

}  // namespace

int StorageOperation::getMatchingSpecs(std::list<SoftPointer*>& specs, int elementType,
                                       std::list<SoftPointer*>& matchList) {
    if (!hasWildcard(specs)) {
        matchList.splice(matchList.end(), specs);
        return 0;
    }

    // Candidates: every LUN of the storage volumes the names lie in, each once. The volume's
    // LUN cache holds only the LUNs looked at so far once any was, so each volume is listed
    // on its storage system; a LUN the cache has linked is handed out as the cache's soft
    // pointer, any other as one the operation keeps.
    std::list<SoftPointer*> candidates;
    if (elementType == CMD_ELEMENT_LUN) {
        HeldList<Viziz> luns;
        int status = Viziz::acquireList(this, specs, luns);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::getMatchingSpecs: Viziz::acquireList failed => %d\n",
                     status);
            return status;
        }
        std::list<std::string> volumesSeen;
        for (Viziz* lun : luns) {
            Held<FilerVolume> volume(lun->getFilerVolume());
            if (!volume) continue;
            const std::string volumeName = volume->getObjectName();
            bool seen = false;
            for (const std::string& v : volumesSeen) seen = seen || v == volumeName;
            if (seen) continue;
            volumesSeen.push_back(volumeName);
            std::list<SoftPointer*> cached;
            status = volume->getVizizSoftPtrList(cached);
            if (status == 0) status = listVolumeLuns(*lun, *volume, cached, candidates);
            if (status != 0) {
                ST_TRACE(CRBL_ADMINERROR_LEVEL,
                         "StorageOperation::getMatchingSpecs: FilerVolume::getVizizSoftPtrList "
                         "failed => %d\n",
                         status);
                return status;
            }
        }
    } else {
        ST_TRACE(CRBL_FATALERROR_LEVEL,
                 "StorageOperation::getMatchingSpecs: getMatchingSpecs called with unknown "
                 "element type %d\n",
                 elementType);
    }

    for (SoftPointer* spec : specs) {
        if (spec == nullptr) continue;
        const std::string name = spec->getName();
        const std::string::size_type first = name.find('*');
        if (first == std::string::npos) {
            ST_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::getMatchingSpecs: adding %s to matchList.\n", name.c_str());
            matchList.push_back(spec);
            continue;
        }
        if (first != name.rfind('*')) {
            reportError("???", "StorageOperation", CRBL_ERROR_INVALID_NAME, CRBL_COMMANDERROR_LEVEL,
                        1934, "Invalid name: %s. Please use only one wild card in the name.\n",
                        name.c_str());
            return CRBL_ERROR_INVALID_NAME;
        }
        const std::string prefix = name.substr(0, first);
        const std::string suffix = name.substr(first + 1);
        for (SoftPointer* candidate : candidates) {
            const std::string text = candidate->getName();
            if (text.size() < prefix.size() + suffix.size()) continue;
            if (text.compare(0, prefix.size(), prefix) != 0) continue;
            if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
            ST_TRACE(CRBL_VERBOSE_LEVEL,
                     "StorageOperation::getMatchingSpecs: adding %s to matchList.\n", text.c_str());
            matchList.push_back(candidate);
        }
    }
    return 0;
}

int StorageOperation::listVolumeLuns(Viziz& lun, FilerVolume& volume,
                                     const std::list<SoftPointer*>& cached,
                                     std::list<SoftPointer*>& candidates) {
    SoftPointer* filerSp = lun.getFilerSoftPtr();
    if (filerSp == nullptr) return CRBL_ERROR_NOT_FOUND;
    int status = 0;
    Held<Filer> filer(Filer::acquire(this, status, *filerSp));
    if (!filer) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    std::list<QuillonLunInfo*> records;
    status = filer->lun_list_info(volume.getVolumeName(), false, records);
    for (const QuillonLunInfo* info : records) {
        if (status != 0 || info == nullptr || info->path == nullptr) continue;
        SoftPointer* made = nullptr;
        status = Viziz::makeCname(this, *filerSp, info->path, made);
        HeldSoftPointer madeHeld(made);
        if (status != 0) break;
        SoftPointer* use = nullptr;
        for (SoftPointer* sp : cached)
            if (sp != nullptr && sp->getName() == made->getName()) use = sp;
        if (use == nullptr) {
            m_matchedLunSps.push_back(madeHeld.take());
            use = made;
        }
        if (!SoftPointer::find(candidates, use)) candidates.push_back(use);
    }
    FilerQuillon::freeLunInfoList(records);
    filer.reset();
    return status;
}

int StorageOperation::addProtoToArr(const std::list<SoftPointer*>& devices, int protoFlags[3]) {
    int status = 0;
    for (SoftPointer* deviceSp : devices) {
        if (deviceSp == nullptr) continue;
        Held<PhysicalDevice> device(PhysicalDevice::acquire(this, status, *deviceSp));
        if (!device) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        ST_TRACE(CRBL_INFO_LEVEL, "StorageOperation::addProtoToArr: pd: %s\n",
                 deviceSp->getName().c_str());
        SoftPointer* metaSp = nullptr;
        status = device->getMetaDeviceSoftPtr(metaSp);
        if (status != 0 || metaSp == nullptr) {
            // No storage-system LUN behind the device: its translation report is no failure
            // of this command.
            ErrorReport* report =
                ErrorReport::find(errorReports, device->getClassName(), device->getObjectName());
            if (report != nullptr) removeErrorReport(report);
            status = 0;
            continue;
        }
        Held<MetaDevice> meta(MetaDevice::acquire(this, status, *metaSp));
        if (!meta) return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
        SoftPointer* lunSp = meta->getVizizSoftPtr();
        if (lunSp != nullptr) {
            Held<Viziz> lun(Viziz::acquire(this, status, *lunSp));
            if (lun) {
                int protocol = -1;
                status = lun->getScsiProtocol(protocol);
                if (status == 0) {
                    CRBL_ASSERT(protocol >= 0 && protocol <= 2);
                    if (protocol >= 0 && protocol <= 2) protoFlags[protocol] = 1;
                }
                lun.reset();
            } else if (status == 0) {
                status = CRBL_ERROR_NOT_FOUND;
            }
        }
    }
    return status;
}

int StorageOperation::needsClusterWideExecution(bool& clusterWide) {
    OperationUserCred cred;
    getUserCred(cred);
    CRBL_ASSERT(!cred.userName.empty());
    std::list<ClusterAssistant*> clusters = ClusterAssistant::getAssistants();
    CRBL_ASSERT(clusters.size() == 1);
    if (m_element_type != CMD_ELEMENT_FS) {
        clusterWide = true;
        return 0;
    }
    if (clusters.empty() || clusters.front() == nullptr) {
        reportError("StorageOperation", "???", CRBL_ERROR_NOT_FOUND, CRBL_COMMANDERROR_LEVEL, 1972,
                    "Could not determine resource status on master.\n");
        return CRBL_ERROR_NOT_FOUND;
    }
    ClusterAssistant* cluster = clusters.front();
    bool present = false;
    std::string error;
    int status = cluster->checkFilespecOnMaster(m_fs_name, m_hv_name, m_dg_name, present, error);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1972,
                    "Could not determine resource status on master.\n");
        return status;
    }
    if (!present) {
        clusterWide = true;
        return 0;
    }
    StringList lunNames;
    for (const SoftPointer* sp : m_vizizSoftPointerList)
        if (sp != nullptr) lunNames.push_back(sp->getName());
    status = cluster->checkLunsOnMaster(m_dg_name, lunNames, cred.userName, present, error);
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 1973,
                    "Could not determine resource status on master.\n");
        return status;
    }
    if (!present) {
        reportError("StorageOperation", "???", CRBL_ERROR_NO_MATCH, CRBL_COMMANDERROR_LEVEL, 1974,
                    "The luns do not uniformly correspond to the hostvol %s.\n", m_hv_name.c_str());
        return CRBL_ERROR_NO_MATCH;
    }
    clusterWide = false;
    return 0;
}
