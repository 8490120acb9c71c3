// The web-service records of a LUN: where it lies on its storage system, and the host device
// it is seen as (transport, igroups, whether other hosts see it too, device files). A record is
// filled where it lives: in its request's context when it was made in one, else on the heap,
// which the caller frees with freeKVBaseDeviceInfo.
#include <stdsoap2.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define VZ_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_VIZIZ, __VA_ARGS__)

int Viziz::get_KVCommon__LunInformation(KVCommon__LunInformation* record) {
    CRBL_ASSERT(record != nullptr);
    if (record == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVCommon__LunInformation: Entered \n");
    std::string filerName, volName, qtreeName, lunName;
    int status = ParseNames::splitLunPath(getObjectName(), filerName, volName, qtreeName, lunName);
    if (status != 0) {
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::get_KVCommon__LunInformation failed to parse Lun Name, %d\n", status);
        return CRBL_ERROR_INVALID_NAME;
    }
    const std::string inVolume = qtreeName.empty() ? lunName : qtreeName + "/" + lunName;
    struct soap* soap = record->soap;
    record->LunName = soaprecord::text(soap, inVolume.c_str());
    record->StorageSystemName = soaprecord::text(soap, filerName.c_str());
    record->StorageVolumeName = soaprecord::text(soap, volName.c_str());
    record->Size = soaprecord::value<ULONG64>(soap, m_size);
    record->SerialNumber = soaprecord::text(soap, m_serialNumber.c_str());
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVCommon__LunInformation: %s %s %s %s %ld \n",
             record->LunName, record->StorageSystemName, record->StorageVolumeName,
             record->SerialNumber, static_cast<long>(m_size));

    Operation* operation = getOwnerOperation();
    Filer* filer =
        m_filerSoftPtr != nullptr ? Filer::acquire(operation, status, *m_filerSoftPtr) : nullptr;
    if (filer == nullptr) {
        if (status == 0) status = CRBL_ERROR_NOT_FOUND;
        VZ_TRACE(CRBL_ADMINERROR_LEVEL,
                 "Viziz::get_KVCommon__LunInformation Filer::acquire failed => %d\n", status);
        return status;
    }
    bool reserved = false;
    status = filer->getQuillon()->lun_get_space_reservation_info(getPathName(), reserved);
    Filer::release(filer);
    if (status == 0) {
        record->SpaceReservationEnabled = soaprecord::value(soap, reserved);
    } else {
        VZ_TRACE(CRBL_INFO_LEVEL,
                 "Viziz::get_KVCommon__LunInformationCould not get the space reservation "
                 "information for lun %s",
                 getObjectName());
    }
    VZ_TRACE(CRBL_INFO_LEVEL, "Viziz::get_KVCommon__LunInformation: %d \n", status);
    return status;
}

void Viziz::freeKVBaseDeviceInfo(KVCommon__KVBaseDevice& record) {
    if (record.soap != nullptr) return;  // the request context frees it
    if (KVCommon__StorageSystemResource* location = record.StorageSystemResource) {
        if (KVCommon__LunInformation* info = location->LunInformation) {
            free(info->LunName);
            free(info->StorageSystemName);
            free(info->StorageVolumeName);
            free(info->SerialNumber);
            delete info->Size;
            delete info->SpaceReservationEnabled;
            delete info;
        }
        free(location->StorageSystemName);
        free(location->StorageVolumeName);
        delete location;
    }
    if (KVCommon__ArrayOfKVStorageResource* mapped = record.MappedIgroups) {
        for (KVCommon__KVStorageResource* resource : mapped->KVStorageResource) {
            free(resource->ResourceName);
            delete resource;
        }
        delete mapped;
    }
    delete record.Transport;
    free(record.DeviceName);
    record.soap_default(nullptr);
}
