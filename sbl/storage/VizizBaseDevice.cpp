// The web-service record of the host device a LUN is seen as: where the LUN lies, its
// transport, its igroups, whether other hosts see it too and its device files. It asks the
// host devices and the igroup categories of the host-entity operations (sbl/storage/Viziz.h);
// freeKVBaseDeviceInfo, which frees what it fills, stays with the LUN's other records in
// VizizWebRecords.cpp.
#include <stdsoap2.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

int Viziz::get_KVBaseDevice_Info(KVCommon__KVBaseDevice* record) {
    CRBL_ASSERT(record != nullptr);
    if (record == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVBaseDevice_Info: Entered");
    Operation* operation = getOwnerOperation();
    // The device files come with the acquired host device, before the record is filled.
    const VizizHostDeviceCalls& hostDevices = viziz_host_device_calls();
    std::string devices;
    int status = m_metaDeviceSoftPtr != nullptr && hostDevices.pathNames != nullptr
                     ? hostDevices.pathNames(operation, *m_metaDeviceSoftPtr, devices)
                     : CRBL_ERROR_NOT_FOUND;
    if (status != 0) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::get_KVBaseDevice_Info MetaDevice::acquire failed => %d\n", status);
        return status;
    }
    auto done = [](int result) {
        VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVBaseDevice_Info: %d \n", result);
        return result;
    };

    struct soap* soap = record->soap;
    auto* lunInfo = soap_new_KVCommon__LunInformation(soap);
    auto* location = soap_new_KVCommon__StorageSystemResource(soap);
    if (lunInfo == nullptr || location == nullptr) {
        if (soap == nullptr) {
            delete lunInfo;
            delete location;
        }
        return done(CRBL_ERROR_NO_MEMORY);
    }
    // Attached at once, so that freeKVBaseDeviceInfo also takes a partly filled record.
    location->LunInformation = lunInfo;
    record->StorageSystemResource = location;
    status = get_KVCommon__LunInformation(lunInfo);
    if (status != 0) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::get_KVBaseDevice_Info get_KVCommon__LunInformationfailed => %d for lun "
                 "%s\n",
                 status, getObjectName());
        return done(status);
    }
    location->StorageSystemName = soaprecord::text(soap, lunInfo->StorageSystemName);
    location->StorageVolumeName = soaprecord::text(soap, lunInfo->StorageVolumeName);
    location->IsLunClone = !m_backingSnapshot.empty();
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVBaseDevice_Info: %s %s \n",
             location->StorageSystemName ? location->StorageSystemName : "",
             location->StorageVolumeName ? location->StorageVolumeName : "");
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVBaseDevice_Info: %d \n", location->IsLunClone);

    // Transport 1 fcp, 0 iscsi; left out when the LUN is reached over both or it cannot be told.
    int protocol = -1;
    if (getScsiProtocol(protocol) == 0 && (protocol == 0 || protocol == 1))
        record->Transport = soaprecord::value(soap, protocol == 0 ? 1 : 0);

    SoftPointer self(this);
    std::list<std::string> local, mixed, foreign;
    const VizizIgroupCategories categories = viziz_igroup_categories();
    if (categories != nullptr && categories(operation, self, local, mixed, foreign) == 0)
        record->MappedToOtherHosts = !foreign.empty();

    std::list<SoftPointer*> igroups;
    status = getIgroupSoftPtrs(igroups);
    if (status != 0) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "StorageOperation::get_KVBaseDevice_Info: could not get mapped igroups "
                 "information for lun %s.\n",
                 getObjectName());
        return done(status);
    }
    auto* mapped = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
    if (mapped == nullptr) {
        SoftPointer::clearList(igroups);
        return done(CRBL_ERROR_NO_MEMORY);
    }
    for (const SoftPointer* igroup : igroups) {
        auto* resource = soap_new_KVCommon__KVStorageResource(soap);
        if (resource == nullptr) break;
        const std::string name = igroup->getName();
        const size_t colon = name.find(':');
        resource->ResourceType = 7;
        resource->ResourceName = soaprecord::text(
            soap, colon == std::string::npos ? name.c_str() : name.c_str() + colon + 1);
        mapped->KVStorageResource.push_back(resource);
        VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVBaseDevice_Info: %s %d \n", resource->ResourceName,
                 resource->ResourceType);
    }
    SoftPointer::clearList(igroups);
    record->MappedIgroups = mapped;

    record->DeviceName = soaprecord::text(soap, devices.c_str());
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVBaseDevice_Info: %s \n", record->DeviceName);
    return done(0);
}
