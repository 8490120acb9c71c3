// The connected-resource records a web-service snapshot connect returns: which object of the
// snapshot became which object on the host.
#include <cstring>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "soap/soapH.h"

namespace {

// Texts go into the request's SOAP memory; without a request they are malloc'd.
char* copyText(struct soap* soap, const std::string& text) {
    return soap != nullptr ? soap_strdup(soap, text.c_str()) : strdup(text.c_str());
}

}  // namespace

void SnapshotTOC::fillStorageResourceMappingInfo(
    std::vector<KVSnapshotV11__ConnectedResource*>& out, const std::string& source,
    const std::string& dest, const std::string& destDg, const std::string& destHv,
    int resourceType) {
    Operation* op = getOperation();
    // A device type of 1 is the command's "-devicetype shared".
    const bool shared = op != nullptr && op->getDeviceType() == 1;
    CrblTrace(CRBL_VERBOSE_LEVEL, CRBL_SBL, SBL_OPERATION,
              "SnapOperation::fillStorageResourceMappingInfo: source %s, dest %s, type:%d, destDg: "
              "%s, destHv: %s isShared: %d\n",
              source.c_str(), dest.c_str(), resourceType, destDg.c_str(), destHv.c_str(),
              shared ? 1 : 0);
    struct soap* soap =
        (op != nullptr && op->getJob() != nullptr) ? crbl_job_soap_context(op->getJob()) : nullptr;

    KVCommon__KVStorageResource* src = soap_new_KVCommon__KVStorageResource(soap);
    KVCommon__KVStorageResource* dst = soap_new_KVCommon__KVStorageResource(soap);
    KVCommonV11__StorageResourceMapping* mapping =
        soap_new_KVCommonV11__StorageResourceMapping(soap);
    KVSnapshotV11__ConnectedResource* record = soap_new_KVSnapshotV11__ConnectedResource(soap);
    int* sharedFlag = !shared ? nullptr : soap != nullptr ? soap_new_int(soap) : new int(0);
    if (src == nullptr || dst == nullptr || mapping == nullptr || record == nullptr ||
        (shared && sharedFlag == nullptr)) {
        CrblTrace(CRBL_FATALERROR_LEVEL, CRBL_SBL, SBL_OPERATION,
                  "SnapOperation::fillStorageResourceMappingInfo: No Memory for the mapping of "
                  "%s\n",
                  source.c_str());
        if (op != nullptr) op->addErrorReport(ErrorReport::createNoMemory());
        if (soap == nullptr) {
            delete src;
            delete dst;
            delete mapping;
            delete record;
            delete sharedFlag;
        }
        return;
    }
    src->ResourceType = resourceType;
    src->ResourceName = copyText(soap, source);
    dst->ResourceType = resourceType;
    dst->ResourceName = copyText(soap, dest);
    mapping->SourceResource = src;
    mapping->DestinationResource = dst;
    if (shared) {
        *sharedFlag = 1;
        mapping->Shared = sharedFlag;
    }
    if (!destDg.empty()) mapping->DestinationDiskGroupName = copyText(soap, destDg);
    if (!destHv.empty()) mapping->DestinationHostVolumeName = copyText(soap, destHv);
    record->StorageResourceMapping = mapping;
    out.push_back(record);
}
