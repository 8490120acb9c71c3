// The web-service snapshot list (command type 48): the records snap show collected, copied into
// the response. The copies are made where the response lives (the request's SOAP memory, see
// SoapRecordMemory.h) so that they go with it once it is sent; without a request they are made
// on the heap in the same shape as Snapshot::show's own records and freed the same way.
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/OperationJob.h"
#include "sbl/core/SoapRecordMemory.h"
#include "sbl/snapshot/Snapshot.h"
#include "soap/soapH.h"

#define KVLIST_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_OPERATION, __VA_ARGS__)

namespace {

// A copy of one collected record in soap (the heap when null); null when it cannot be made
// whole (what was made of it is freed when it is on the heap).
KVCommon__KVStorageSnapshot* copyRecord(struct soap* soap,
                                        const KVCommon__KVStorageSnapshot& from) {
    KVCommon__KVStorageSnapshot* to = soap_new_KVCommon__KVStorageSnapshot(soap);
    if (to == nullptr) return nullptr;
    bool whole = true;

    if (const KVCommon__SnapshotLocator* locator = from.SnapshotLocator) {
        KVCommon__SnapshotLocator* copy = soap_new_KVCommon__SnapshotLocator(soap);
        to->SnapshotLocator = copy;
        if (copy == nullptr) {
            whole = false;
        } else {
            // The locator's second name (its storage resource) stays unset.
            copy->SnapshotName = soaprecord::text(soap, locator->SnapshotName);
            copy->StorageSystemName = soaprecord::text(soap, locator->StorageSystemName);
            copy->StorageVolumeName = soaprecord::text(soap, locator->StorageVolumeName);
            whole = (locator->SnapshotName == nullptr || copy->SnapshotName != nullptr) &&
                    (locator->StorageSystemName == nullptr || copy->StorageSystemName != nullptr) &&
                    (locator->StorageVolumeName == nullptr || copy->StorageVolumeName != nullptr);
        }
    }

    if (whole && from.StorageResources != nullptr) {
        KVCommon__ArrayOfKVStorageResource* array =
            soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        to->StorageResources = array;
        if (array == nullptr) whole = false;
        for (const KVCommon__KVStorageResource* resource :
             from.StorageResources->KVStorageResource) {
            if (!whole) break;
            if (resource == nullptr) continue;
            KVCommon__KVStorageResource* copy = soap_new_KVCommon__KVStorageResource(soap);
            if (copy == nullptr) {
                whole = false;
                break;
            }
            array->KVStorageResource.push_back(copy);
            copy->ResourceType = resource->ResourceType;
            copy->ResourceName = soaprecord::text(soap, resource->ResourceName);
            whole = resource->ResourceName == nullptr || copy->ResourceName != nullptr;
        }
    }

    if (whole && from.Message != nullptr) {
        KVCommon__KVMessage* message = soap_new_KVCommon__KVMessage(soap);
        to->Message = message;
        if (message == nullptr) {
            whole = false;
        } else {
            if (from.Message->severity != nullptr) {
                message->severity = soaprecord::value<int>(soap, *from.Message->severity);
                whole = message->severity != nullptr;
            }
            message->returnCode = from.Message->returnCode;
            message->text = soaprecord::text(soap, from.Message->text);
            whole = whole && (from.Message->text == nullptr || message->text != nullptr);
        }
    }

    if (whole) return to;
    if (soap == nullptr) Snapshot::freeShowRecord(to);
    return nullptr;
}

struct soap* requestSoap(Operation* op) {
    return (op != nullptr && op->getJob() != nullptr) ? crbl_job_soap_context(op->getJob()) : nullptr;
}

}  // namespace

KVCommon__ArrayOfKVStorageSnapshot* SnapOperation::makeKvSnapList(
    struct soap* soap, const std::vector<KVCommon__KVStorageSnapshot*>& records) {
    KVCommon__ArrayOfKVStorageSnapshot* list = soap_new_KVCommon__ArrayOfKVStorageSnapshot(soap);
    if (list == nullptr) {
        KVLIST_TRACE(CRBL_FATALERROR_LEVEL, "SnapOperation::makeKvSnapList: NO MEMORY\n");
        return nullptr;
    }
    for (const KVCommon__KVStorageSnapshot* record : records) {
        if (record == nullptr) continue;
        KVCommon__KVStorageSnapshot* copy = copyRecord(soap, *record);
        if (copy == nullptr) {
            KVLIST_TRACE(CRBL_FATALERROR_LEVEL,
                         "SnapOperation::makeKvSnapList: NO MEMORY for a record; left out\n");
            continue;
        }
        list->KVStorageSnapshot.push_back(copy);
    }
    return list;
}

void SnapOperation::freeKvSnapList(KVCommon__ArrayOfKVStorageSnapshot* list) {
    if (list == nullptr) return;
    for (KVCommon__KVStorageSnapshot* record : list->KVStorageSnapshot)
        Snapshot::freeShowRecord(record);
    delete list;
}

int SnapOperation::updateKvSnapListResult(void* response,
                                          std::vector<KVCommon__KVStorageSnapshot*>& records) {
    auto* reply = static_cast<_KVDiscovery__KVDiscoverySnapshotListInfoResponse*>(response);
    if (reply == nullptr) {
        KVLIST_TRACE(CRBL_ADMINERROR_LEVEL,
                     "SnapOperation::updateKvSnapListResult: no response record\n");
        return 0;
    }
    struct soap* soap = requestSoap(this);
    KVCommon__ArrayOfKVStorageSnapshot* list = makeKvSnapList(soap, records);
    // An earlier list made on the heap is this call's to free; one of a request goes with it.
    if (soap == nullptr) freeKvSnapList(reply->Snapshots);
    reply->Snapshots = list;
    KVLIST_TRACE(CRBL_INFO_LEVEL, "SnapOperation::updateKvSnapListResult: %zu of %zu records\n",
                 list != nullptr ? list->KVStorageSnapshot.size() : static_cast<size_t>(0),
                 records.size());
    return 0;
}
