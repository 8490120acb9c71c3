// One page of the management server's protection policies, each with its nodes and
// connections, holding only the policies the caller may read.
#include "sbl/commands/DatasetOperationFrame.h"
#include "soap/soapH.h"

using dsframe::textOf;

// Fetches one page of policies through layerCall, using the tag and record limit from the request,
// then copies the readable ones into a gSOAP response. Each policy passes its own read check
// before anything is built for it, so a page can hold fewer entries than the server returned. Some
// refusals still leave the result at 0; a page that ends up empty turns it into an access-denied
// error. Both outcomes, and a failed fetch, leave through finishCommand.
int DatasetOperation::dataset_get_policies_next(void* request, void* response, struct soap*) {
    auto* req = static_cast<_KVDataset__KVDatasetPolicyIterNext*>(request);
    auto* resp = static_cast<_KVDataset__KVDatasetPolicyIterNextResponse*>(response);
    const std::string tag = textOf(req != nullptr ? req->Tag : nullptr);
    const int32_t maximum = req != nullptr ? req->MaxRecords : 0;
    std::list<OwmPolicyInfo> policies;
    int ret = layerCall("dataset_get_policies_next", 2457, [&](COWMDataset& l) {
        l.kvapi_dataset_get_policies_next(tag, maximum, policies);
    });
    if (ret == 0) {
        struct soap* soap = responseSoap();
        // Allocated from the soap context, which owns this and the records below, so nothing here
        // is deleted by hand.
        KVDataset__ArrayOfDatasetPolicyInfo* page =
            soap_new_KVDataset__ArrayOfDatasetPolicyInfo(soap);
        // Attached before it is filled; later additions show through the pointer. After a failed
        // fetch, Policies is not assigned here.
        if (resp != nullptr) resp->Policies = page;
        for (const OwmPolicyInfo& p : policies) {
            // A policy the caller may not read, or one the server does not list once, is left
            // out; its check's reports stay on the operation.
            if (checkDatasetRbac(RbacResource{p.name, "OWM.Policy.Read", kRbacTypePolicy}) != 0)
                continue;
            KVDataset__DatasetPolicyInfo* out = soap_new_KVDataset__DatasetPolicyInfo(soap);
            out->Name = soaprecord::text(soap, p.name.c_str());
            out->Description = soaprecord::text(soap, p.description.c_str());
            out->Connections = soap_new_KVDataset__ArrayOfPolicyConnectionInfo(soap);
            for (const OwmPolicyConnectionInfo& c : p.connections) {
                // Must come before the two-way mapping below, which would otherwise send an
                // unknown type out as 1. Types backup, unknown and one other give two entries, 0
                // and 1.
                if (c.type == OWM_CONNECTION_UNKNOWN) continue;
                KVDataset__PolicyConnectionInfo* conn =
                    soap_new_KVDataset__PolicyConnectionInfo(soap);
                conn->FromNodeName = soaprecord::text(soap, c.fromNodeName.c_str());
                conn->FromNodeId = c.fromNodeId;
                conn->ToNodeName = soaprecord::text(soap, c.toNodeName.c_str());
                conn->ToNodeId = c.toNodeId;
                conn->ConnectionType = c.type == OWM_CONNECTION_BACKUP ? 0 : 1;
                out->Connections->PolicyConnectionInfo.push_back(conn);
            }
            out->Nodes = soap_new_KVDataset__ArrayOfPolicyNodeInfo(soap);
            for (const OwmPolicyNodeInfo& n : p.nodes) {
                KVDataset__PolicyNodeInfo* node = soap_new_KVDataset__PolicyNodeInfo(soap);
                node->NodeName = soaprecord::text(soap, n.name.c_str());
                node->NodeId = n.id;
                out->Nodes->PolicyNodeInfo.push_back(node);
            }
            out->IsNonDisruptiveRestoreCompatible = p.isNonDisruptiveRestoreCompatible;
            out->IsModifiable = p.isModifiable;
            page->DatasetPolicyInfo.push_back(out);
        }
        if (page->DatasetPolicyInfo.empty()) {
            // Drops the reports left by the per-policy checks, so the single denial added next
            // replaces them.
            clearErrorReports();
            reportDataset(CRBL_ERROR_OWM_ACCESS_DENIED, 2725, "Access denied for all policies");
            ret = CRBL_ERROR_OWM_ACCESS_DENIED;
        }
    }
    return finishCommand("dataset_get_policies_next", ret);
}
