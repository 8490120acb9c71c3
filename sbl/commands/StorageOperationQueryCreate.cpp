// The provisioning service's can-create check (command type 49): whether the one LUN the request
// names can be created, with what a client needs to create it — where it would lie, the options
// of its storage volume, the volume-manager and file-system types of the host and the range of
// LUN sizes the volume takes. The answer record is attached to the response first, so a failure
// still answers what was filled before it.
#include <strings.h>

#include <list>
#include <string>

#include "assistant/i86pc/FsAssistant.h"
#include "assistant/i86pc/VmAssistant.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "platform/testpoint/testpoint.h"

#define ST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// Type numbers of the answer: the index of the assistant's type text (any letter case) in its
// table, the table's length when it is not there.
const char* const kVmTypes[] = {"vxvm", "lvm", "svm"};
const char* const kFsTypes[] = {"ntfs", "jfs", "jfs2", "vxfs", "ext3", "ufs", "ext4"};

template <size_t N>
int indexOf(const char* const (&table)[N], const std::string& type) {
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(table[i], type.c_str()) == 0) return static_cast<int>(i);
    return static_cast<int>(N);
}

const int kInvalidCommand = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);
const int kInvalidName = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_NAME);

}  // namespace

int StorageOperation::canCreate(struct soap*, void* response) {
    std::list<FsAssistant*> fsList;
    if (FsAssistant::assistantList != nullptr) fsList = FsAssistant::getAssistants();
    std::list<VmAssistant*> vmList;
    if (VmAssistant::assistantList != nullptr) vmList = VmAssistant::getAssistants();

    auto* reply = static_cast<_KVProvision__KVProvisionCanCreateStorageResponse*>(response);
    if (reply == nullptr) return CRBL_ERROR_INVALID_ARGUMENTS;
    struct soap* soap = requestSoap();
    KVProvision__StorageCreationInfo* info =
        soap != nullptr ? soap_new_KVProvision__StorageCreationInfo(soap) : nullptr;
    if (info == nullptr) return CRBL_ERROR_NO_MEMORY;
    reply->CreationInfo = info;

    if (m_vizizSoftPointerList.size() != 1) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::canCreate: Size of viziz softptr list is not one.\n");
        return kInvalidCommand;
    }
    int status = 0;
    // The LUN goes back on every way out.
    Held<Viziz> lun(Viziz::acquire(this, status, *m_vizizSoftPointerList.front()));
    if (!lun || status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::canCreate: Viziz::acquire => %d\n",
                 status);
        return status != 0 ? status : CRBL_ERROR_NO_MEMORY;
    }
    if (lun->exists()) {
        reportError("StorageOperation", "???", CRBL_ERROR_EALREADY, CRBL_COMMANDERROR_LEVEL, 2632,
                    "The LUN %s already exists and hence cannot be created.\n",
                    lun->getObjectName());
        return kInvalidName;
    }

    info->LunInformation = soap_new_KVCommon__LunInformation(soap);
    if (info->LunInformation == nullptr) return CRBL_ERROR_NO_MEMORY;
    status = lun->get_KVCommon__LunInformation(info->LunInformation);
    if (status == CRBL_ERROR_INVALID_NAME) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::canCreate: cannot parse the LUN path %s\n",
                 lun->getObjectName());
        return status;
    }
    // The new LUN has no size or serial number yet: what could not be read stays out.

    FilerVolume* volume = lun->getFilerVolume();
    if (volume == nullptr) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::canCreate: FilerVolume::acquire failed for %s\n",
                 lun->getObjectName());
        return CRBL_ERROR_NOT_FOUND;
    }
    const std::string volumeName = volume->getObjectName();
    SoftPointer volumeSp(volume);
    info->StorageVolumeOptions = soap_new_KVCommon__StorageVolumeOptions(soap);
    status = info->StorageVolumeOptions != nullptr
                 ? volume->get_KVCommon__StorageVolumeOptions(info->StorageVolumeOptions)
                 : CRBL_ERROR_NO_MEMORY;
    FilerVolume::release(volume);
    if (status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL,
                 "StorageOperation::canCreate: get_KVCommon__StorageVolumeOptions => %d\n", status);
        return status;
    }

    info->VolumeTypes = soap_new_KVCommon__ArrayOfVolumeType(soap);
    info->FileSystemTypes = soap_new_KVCommon__ArrayOfFileSystemType(soap);
    if (info->VolumeTypes == nullptr || info->FileSystemTypes == nullptr)
        return CRBL_ERROR_NO_MEMORY;
    for (VmAssistant* vm : vmList) {
        std::string type;
        const int rc = vm->getType(type);
        CRBL_ASSERT(rc == 0);
        if (rc != 0) continue;
        KVCommon__VolumeType* volumeType = soap_new_KVCommon__VolumeType(soap);
        KVCommon__LogicalVolumeType* logical = soap_new_KVCommon__LogicalVolumeType(soap);
        if (volumeType == nullptr || logical == nullptr) return CRBL_ERROR_NO_MEMORY;
        logical->VolumeManager = indexOf(kVmTypes, type);
        volumeType->LogicalVolume = logical;
        info->VolumeTypes->VolumeType.push_back(volumeType);
        ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::canCreate: Supported vmtype: %d \n",
                 logical->VolumeManager);
    }
    for (FsAssistant* fs : fsList) {
        std::string type;
        const int rc = fs->getType(type);
        CRBL_ASSERT(rc == 0);
        if (rc != 0) continue;
        const int number = indexOf(kFsTypes, type);
        info->FileSystemTypes->FileSystemType.push_back(number);
        ST_TRACE(CRBL_VERBOSE_LEVEL, "StorageOperation::canCreate: Supported fstype: %d \n",
                 number);
    }

    HeldSoftPointer filerSp;
    SoftPointer* madeFilerSp = nullptr;
    status = Filer::makeCname(this, volumeSp, madeFilerSp);
    filerSp.reset(madeFilerSp);
    Held<Filer> filer(status == 0 && filerSp ? Filer::acquire(this, status, *filerSp) : nullptr);
    filerSp.reset();
    if (!filer || status != 0) {
        ST_TRACE(CRBL_COMMANDERROR_LEVEL, "StorageOperation::canCreate: Filer::acquire => %d\n",
                 status);
        return status != 0 ? status : CRBL_ERROR_NOT_FOUND;
    }
    // The nolvm accessor: its test point may decide, and the record keeps what it answered.
    const bool nolvm = readCreateNolvm();
    if (cmdInfo != nullptr) cmdInfo->nolvm = nolvm ? 1 : 0;
    uint64_t minimum = 0, maximum = 0;
    status = filer->getSupportedLunSizeRange(volumeSp, !nolvm, minimum, maximum);
    filer.reset();
    if (status != 0) {
        reportError("StorageOperation", "???", status, CRBL_COMMANDERROR_LEVEL, 2817,
                    "Could not determine the supported lun size range on volume %s.\n",
                    volumeName.c_str());
        return status;
    }
    info->MaximumLunSize = maximum;
    info->MinimumLunSize = minimum;
    ST_TRACE(CRBL_VERBOSE_LEVEL,
             "StorageOperation::canCreate: volume: %s, minimumLunSize: %llu,maximumLunSize: "
             "%llu\n",
             volumeName.c_str(), static_cast<unsigned long long>(minimum),
             static_cast<unsigned long long>(maximum));
    return 0;
}
