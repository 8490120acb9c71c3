// The web-service result of a provisioning request (type 47): one created-storage record per new
// LUN, each naming its own LUN device and the disk group, host volume and file system the create
// built, which all records share. The records live in the request's web-service memory, which
// the response owns (without a request context they are plain heap objects, the caller's).
#include <stdsoap2.h>

#include <string>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostVolume.h"
#include "soap/soapH.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

int StorageOperation::fillCreateStorageResult(CreateRun& run, void* response) {
    if (response == nullptr) {
        // Nothing can carry the result: the whole storage made is removed again.
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::create: no response record for the created storage\n");
        return CRBL_ERROR_NOT_SUPPORTED;  // 1
    }
    auto* reply = static_cast<_KVProvision__KVProvisionCreateStorageResponse*>(response);
    struct soap* soap = getJob() != nullptr ? crbl_job_soap_context(getJob()) : nullptr;

    auto* list = soap_new_KVProvision__ArrayOfCreatedStorage(soap);
    if (list == nullptr) return CRBL_ERROR_NO_MEMORY;
    reply->CreatedStorageList = list;

    KVCommon__KVDiskGroup* dgRecord = nullptr;
    KVCommon__KVHostVolume* hvRecord = nullptr;
    KVCommon__KVFileSystem* fsRecord = nullptr;
    int status = 0;
    if (run.dgCreated && run.dg != nullptr) {
        dgRecord = soap_new_KVCommon__KVDiskGroup(soap);
        if (dgRecord == nullptr) return CRBL_ERROR_NO_MEMORY;
        status = run.dg->get_KVDiskGroup_Info(dgRecord);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::create get_KVDiskGroup_Info failed => %d\n", status);
            return status;
        }
    }
    if (run.hv != nullptr) {
        hvRecord = soap_new_KVCommon__KVHostVolume(soap);
        if (hvRecord == nullptr) return CRBL_ERROR_NO_MEMORY;
        status = run.hv->get_KVHostVolume_Info(hvRecord);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::create HostVolume::get_KVHostVolume_Info failed failed "
                     "=> %d\n",
                     status);
            return status;
        }
    }
    if (run.fs != nullptr) {
        fsRecord = soap_new_KVCommon__KVFileSystem(soap);
        if (fsRecord == nullptr) return CRBL_ERROR_NO_MEMORY;
        status = run.fs->get_KVFileSystem_Info(fsRecord);
        if (status != 0) {
            ST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "StorageOperation::create FileSystem::get_KVFileSystem_Info failed failed "
                     "=> %d\n",
                     status);
            return status;
        }
    }

    for (KVCommon__KVBaseDevice* device : run.baseDevices) {
        auto* created = soap_new_KVProvision__CreatedStorage(soap);
        if (created == nullptr) return CRBL_ERROR_NO_MEMORY;
        created->BaseDevice = device;
        created->HostVolume = hvRecord;
        created->FileSystem = fsRecord;
        created->DiskGroup = dgRecord;
        list->CreatedStorage.push_back(created);
    }
    // The response holds the LUN records now.
    run.baseDevices.clear();

    return setSoapResultText(getCmdType(), "storage create successful");
}
