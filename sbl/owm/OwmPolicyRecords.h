// The records of the protection policy list: a policy's nodes with their retention settings
// and snapshot schedule, and its backup or mirror connections between nodes.
#ifndef SBL_OWM_OWMPOLICYRECORDS_H
#define SBL_OWM_OWMPOLICYRECORDS_H

#include <stdint.h>

#include <list>
#include <string>

#include "platform/qapi/qapi.h"

enum OwmConnectionType : int32_t {
    OWM_CONNECTION_UNKNOWN = -1,
    OWM_CONNECTION_BACKUP = 0,
    OWM_CONNECTION_MIRROR = 1
};

struct OwmPolicyConnectionInfo {
    int32_t id = -1;
    OwmConnectionType type = OWM_CONNECTION_UNKNOWN;
    int32_t backupScheduleId = -1;
    std::string backupScheduleName;
    int32_t fromNodeId = -1;
    std::string fromNodeName;
    int32_t toNodeId = -1;
    std::string toNodeName;
};

struct OwmPolicyNodeInfo {
    std::string name;
    int32_t id = -1;
    int32_t hourlyRetentionCount = -1;
    int32_t hourlyRetentionDuration = -1;
    int32_t dailyRetentionCount = -1;
    int32_t dailyRetentionDuration = -1;
    int32_t weeklyRetentionCount = -1;
    int32_t weeklyRetentionDuration = -1;
    int32_t monthlyRetentionCount = -1;
    int32_t monthlyRetentionDuration = -1;
    int32_t snapshotScheduleId = -1;
    std::string snapshotScheduleName;
};

struct OwmPolicyInfo {
    std::string name;
    std::string description;
    std::list<OwmPolicyConnectionInfo> connections;
    std::list<OwmPolicyNodeInfo> nodes;
    int32_t id = -1;
    bool isApplicationCompatible = false;
    bool isModifiable = false;
    bool isNonDisruptiveRestoreCompatible = false;
};

// One child of "dp-policy-infos".
OwmPolicyInfo readPolicyInfo(qa_elem_t* elem);

#endif  // SBL_OWM_OWMPOLICYRECORDS_H
