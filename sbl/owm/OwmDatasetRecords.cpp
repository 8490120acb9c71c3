#include "sbl/owm/OwmDatasetRecords.h"

#include "sbl/owm/OwmElem.h"
#include "sbl/owm/OwmTextConversions.h"

std::list<OwmMetadataField> readMetadataFields(qa_elem_t* elem) {
    std::list<OwmMetadataField> fields;
    owm::eachChild(elem, [&](qa_elem_t* f) {
        fields.push_back({owm::text(f, "field-name"), owm::text(f, "field-value")});
    });
    return fields;
}

qa_elem_t* makeMetadataFieldList(const char* listName, const std::list<OwmMetadataField>& fields) {
    qa_elem_t* list = qa_elem_new(listName);
    for (const OwmMetadataField& f : fields) {
        qa_elem_t* field = qa_elem_new("owm-metadata-field");
        qa_child_add_string(field, "field-name", f.name.c_str());
        qa_child_add_string(field, "field-value", f.value.c_str());
        qa_child_add(list, field);
    }
    return list;
}

OwmDatasetInfo readDatasetInfo(qa_elem_t* elem, bool readNonDisruptive) {
    OwmDatasetInfo d;
    d.datasetName = owm::text(elem, "dataset-name");
    d.datasetId = owm::integer(elem, "dataset-id");
    d.description = owm::text(elem, "dataset-description");
    d.isApplicationData = owm::flag(elem, "is-application-data", true);
    d.isDpIgnored = owm::flag(elem, "is-dp-ignored", true);
    d.isDpSuspended = owm::flag(elem, "is-dp-suspended", true);
    d.isProtected = owm::flag(elem, "is-protected", true);
    d.memberCount = owm::integer(elem, "member-count");
    d.protectionPolicyName = owm::text(elem, "protection-policy-name");
    if (readNonDisruptive)
        d.requiresNonDisruptiveRestore = owm::flag(elem, "requires-non-disruptive-restore", false);
    d.metadata = readMetadataFields(qa_elem_child(elem, "dataset-metadata"));
    qa_elem_t* status = qa_elem_child(elem, "dataset-status");
    d.status.conformanceStatus = owm::text(status, "conformance-status");
    d.status.performanceStatus = owm::text(status, "performance-status");
    d.status.protectionStatus = owm::text(status, "protection-status");
    d.status.resourceStatus = owm::text(status, "resource-status");
    owm::eachChild(qa_elem_child(status, "conformance-check-results"), [&](qa_elem_t* r) {
        OwmConformanceResult c;
        c.conformanceJobId = owm::integer(r, "conformance-job-id");
        c.runAction = owm::text(r, "conformance-run-action");
        c.runEffect = owm::text(r, "conformance-run-effect");
        c.runReason = owm::text(r, "conformance-run-reason");
        c.runSeverity = owm::text(r, "conformance-run-severity");
        c.runSuggestion = owm::text(r, "conformance-run-suggestion");
        d.status.conformanceResults.push_back(std::move(c));
    });
    return d;
}

OwmDatasetMemberInfo readDatasetMemberInfo(qa_elem_t* elem) {
    OwmDatasetMemberInfo m;
    m.dpNodeName = owm::text(elem, "dp-node-name");
    m.memberId = owm::integer(elem, "member-id");
    m.memberName = owm::text(elem, "member-name");
    m.perfStatus =
        static_cast<OwmStatusLevel>(getStatusLevelCode(owm::text(elem, "member-perf-status")));
    m.status = static_cast<OwmStatusLevel>(getStatusLevelCode(owm::text(elem, "member-status")));
    m.memberType = static_cast<OwmMemberType>(getMemberTypeCode(owm::text(elem, "member-type")));
    m.storagesetId = owm::integer(elem, "storageset-id");
    m.storagesetName = owm::text(elem, "storageset-name");
    return m;
}
