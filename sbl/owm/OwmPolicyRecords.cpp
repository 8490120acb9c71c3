#include "sbl/owm/OwmPolicyRecords.h"

#include "sbl/owm/OwmElem.h"
#include "sbl/owm/OwmTextConversions.h"

OwmPolicyInfo readPolicyInfo(qa_elem_t* elem) {
    OwmPolicyInfo p;
    p.id = owm::integer(elem, "id");
    p.isApplicationCompatible = owm::flag(elem, "is-application-compatible", false);
    p.isModifiable = owm::flag(elem, "is-modifiable", false);
    p.isNonDisruptiveRestoreCompatible =
        owm::flag(elem, "is-non-disruptive-restore-compatible", false);
    qa_elem_t* content = qa_elem_child(elem, "dp-policy-content");
    p.name = owm::text(content, "name");
    p.description = owm::text(content, "description");
    owm::eachChild(qa_elem_child(content, "dp-policy-connections"), [&](qa_elem_t* c) {
        OwmPolicyConnectionInfo k;
        k.id = owm::integer(c, "id");
        k.type = static_cast<OwmConnectionType>(getConnectionTypeCode(owm::text(c, "type")));
        k.backupScheduleId = owm::integer(c, "backup-schedule-id");
        k.backupScheduleName = owm::text(c, "backup-schedule-name");
        k.fromNodeId = owm::integer(c, "from-node-id");
        k.fromNodeName = owm::text(c, "from-node-name");
        k.toNodeId = owm::integer(c, "to-node-id");
        k.toNodeName = owm::text(c, "to-node-name");
        p.connections.push_back(std::move(k));
    });
    owm::eachChild(qa_elem_child(content, "dp-policy-nodes"), [&](qa_elem_t* n) {
        OwmPolicyNodeInfo k;
        k.name = owm::text(n, "name");
        k.id = owm::integer(n, "id");
        k.hourlyRetentionCount = owm::integer(n, "hourly-retention-count");
        k.hourlyRetentionDuration = owm::integer(n, "hourly-retention-duration");
        k.dailyRetentionCount = owm::integer(n, "daily-retention-count");
        k.dailyRetentionDuration = owm::integer(n, "daily-retention-duration");
        k.weeklyRetentionCount = owm::integer(n, "weekly-retention-count");
        k.weeklyRetentionDuration = owm::integer(n, "weekly-retention-duration");
        k.monthlyRetentionCount = owm::integer(n, "monthly-retention-count");
        k.monthlyRetentionDuration = owm::integer(n, "monthly-retention-duration");
        k.snapshotScheduleId = owm::integer(n, "snapshot-schedule-id");
        k.snapshotScheduleName = owm::text(n, "snapshot-schedule-name");
        p.nodes.push_back(std::move(k));
    });
    return p;
}
