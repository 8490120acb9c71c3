// The facts about a volume that travel in web-service answers: its options, for the storage
// commands, and the igroup mappings of its mapped LUNs, for a snapshot restore requested
// through the web service. The records are the web service's own types; what is put into them
// belongs to the answer (a volume-options record and a mapping array are filled in their own
// request's memory when they have one).
#include <string.h>

#include <algorithm>
#include <map>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"

#define FV_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_FILERVOLUME, __VA_ARGS__)

namespace {

// The web-service snapshot restore, the only command whose answer carries mapping records.
constexpr int kWebServiceSnapshotRestore = 46;

bool optionIsOn(const std::map<std::string, std::string>& options, const char* name) {
    auto it = options.find(name);
    return it != options.end() && it->second == "on";
}

// Igroup OS types in the numbering of the web service; -1 for one it does not know.
int osTypeNumber(const std::string& osType) {
    static const char* const kOsTypes[] = {"default", "solaris", "windows", "hpux",   "linux",
                                           "aix",     "netware", "vmware",  "openvms"};
    for (size_t i = 0; i < sizeof(kOsTypes) / sizeof(kOsTypes[0]); ++i)
        if (osType == kOsTypes[i]) return static_cast<int>(i);
    return -1;
}

// Made in soap when the answer lives in a request's memory, else on the heap.
KVCommon__iGroupInfo* makeIgroupRecord(struct soap* soap, const QuillonIgroupInfo& igroup) {
    auto* record = soap_new_KVCommon__iGroupInfo(soap);
    record->Name = soaprecord::text(soap, igroup.name.c_str());
    if (igroup.type == "iscsi") record->Transport = 1;
    if (igroup.type == "fcp") record->Transport = 0;
    const int osType = osTypeNumber(igroup.osType);
    if (osType >= 0) record->OsType = osType;
    if (!igroup.initiators.empty()) {
        record->Initiators = soap_new_KVCommon__ArrayOfInitiatorInformation(soap);
        for (const QuillonInitiatorInfo* initiator : igroup.initiators) {
            auto* info = soap_new_KVCommon__InitiatorInformation(soap);
            info->InitiatorName = soaprecord::text(soap, initiator->name.c_str());
            info->Alias = soaprecord::text(soap, "N/A");
            record->Initiators->InitiatorInformation.push_back(info);
        }
    }
    return record;
}

}  // namespace

int FilerVolume::get_KVCommon__StorageVolumeOptions(KVCommon__StorageVolumeOptions* record) {
    if (record == nullptr) return CRBL_ERROR_INVALID_CMD;
    const std::string volumeName = getVolumeName();
    // Filled where the record lives (SoapRecordMemory.h).
    struct soap* soap = record->soap;
    auto newFlag = [soap](bool value) { return soaprecord::value(soap, value); };
    record->VolumeName = soaprecord::text(soap, volumeName.c_str());
    int status = updateEcholineStatus();
    if (status != 0) return status;
    record->ReplicationDestination = newFlag(m_isEclDest);
    record->ReplicationTransferBroken = newFlag(m_isEclTrxBroken);

    Filer* filer = acquireFiler(nullptr, status);
    if (filer == nullptr) return status;
    FilerQuillon* quillon = filer->getQuillon();
    record->VolumeCloneSupported = newFlag(quillon != nullptr && quillon->isTwinvolSupported());
    std::map<std::string, std::string> options;
    status = quillon != nullptr ? quillon->volume_options_list_info(volumeName, options)
                                : CRBL_ERROR_NOT_SUPPORTED;
    if (status == 0) {
        record->NoSnap = newFlag(optionIsOn(options, "nosnap"));
        record->CreateUcode = newFlag(optionIsOn(options, "create_ucode"));
        record->ConvertUcode = newFlag(optionIsOn(options, "convert_ucode"));
        record->NoSnapDir = newFlag(optionIsOn(options, "nosnapdir"));
    }
    Filer::release(filer);
    return status;
}

int FilerVolume::checkForMappedLuns(const std::list<std::string>& excluded,
                                    std::list<std::string>& mappingTexts,
                                    KVCommon__ArrayOfLunMappingInfo* mappings) {
    Operation* op = getOwnerOperation();
    int status = 0;
    Held<Filer> filer(acquireFiler(nullptr, status));
    if (!filer) return status;

    if (m_vizizSoftPtrList.empty()) {
        status = reloadVizizCache(false);
        if (status != 0) {
            if (op != nullptr)
                op->reportError(getObjectName(), getClassName(), status, CRBL_FATALERROR_LEVEL,
                                2318, "Some Internal Error ! \n");
            return status;
        }
    }
    const bool withRecords =
        mappings != nullptr && op != nullptr && op->getCmdType() == kWebServiceSnapshotRestore;
    for (SoftPointer* sp : m_vizizSoftPtrList) {
        Held<Viziz> lun(acquireOrFail<Viziz>(op, status, *sp));
        if (!lun) return status;
        if (!lun->isMapped()) continue;
        if (std::find(excluded.begin(), excluded.end(), lun->getObjectName()) != excluded.end())
            continue;
        std::string text;
        status = lun->getMappedIgroupsInfo(text);
        if (status != 0) {
            if (op != nullptr)
                op->reportError(getObjectName(), getClassName(), status, CRBL_FATALERROR_LEVEL,
                                2319, "Some Internal Error ! \n");
            return status;
        }
        mappingTexts.push_back(text);
        if (!withRecords || filer->getQuillon() == nullptr) continue;

        // The answer's own memory holds what goes into it (none: the heap, freed by the caller).
        struct soap* soap = mappings->soap;
        auto* record = soap_new_KVCommon__LunMappingInfo(soap);
        record->LunName = soaprecord::text(soap, lun->getShortName().c_str());
        record->iGroups = soap_new_KVCommon__ArrayOfiGroupInfo(soap);
        std::list<QuillonIgroupInfo*> igroups;
        status = filer->getQuillon()->lun_map_list_info(lun->getPathName(), igroups);
        if (status != 0) {
            FilerQuillon::freeIgroupInfoList(igroups);
            if (soap == nullptr) freeLunMappingInfo(record);
            return status;
        }
        for (const QuillonIgroupInfo* igroup : igroups)
            record->iGroups->iGroupInfo.push_back(makeIgroupRecord(soap, *igroup));
        FilerQuillon::freeIgroupInfoList(igroups);
        mappings->LunMappingInfo.push_back(record);
    }
    return 0;
}

void FilerVolume::freeLunMappingInfo(KVCommon__LunMappingInfo* record) {
    if (record == nullptr) return;
    free(record->LunName);
    if (record->iGroups != nullptr) {
        for (KVCommon__iGroupInfo* igroup : record->iGroups->iGroupInfo) {
            free(igroup->Name);
            if (igroup->Initiators != nullptr) {
                for (KVCommon__InitiatorInformation* info :
                     igroup->Initiators->InitiatorInformation) {
                    free(info->InitiatorName);
                    free(info->Alias);
                    delete info;
                }
                delete igroup->Initiators;
            }
            delete igroup;
        }
        delete record->iGroups;
    }
    delete record;
}

void FilerVolume::freeStorageVolumeOptions(KVCommon__StorageVolumeOptions* record) {
    if (record == nullptr) return;
    free(record->VolumeName);
    free(record->VolumePath);
    for (bool* flag : {record->ReplicationDestination, record->ReplicationTransferBroken,
                       record->NoSnap, record->VolumeCloneSupported, record->CreateUcode,
                       record->ConvertUcode, record->NoSnapDir})
        delete flag;
    *record = KVCommon__StorageVolumeOptions();
}
