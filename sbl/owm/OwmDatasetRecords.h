// The records of the dataset list and the dataset member list, read from one reply element
// each. Fields missing from the reply keep the defaults given here.
#ifndef SBL_OWM_OWMDATASETRECORDS_H
#define SBL_OWM_OWMDATASETRECORDS_H

#include <stdint.h>

#include <list>
#include <optional>
#include <string>
#include <utility>

#include "platform/qapi/qapi.h"

struct OwmMetadataField {
    std::string name;
    std::string value;
};

struct OwmConformanceResult {
    int32_t conformanceJobId = -1;
    std::string runAction;
    std::string runEffect;
    std::string runReason;
    std::string runSeverity;
    std::string runSuggestion;
};

struct OwmDatasetStatus {
    std::string conformanceStatus;
    std::string performanceStatus;
    std::string protectionStatus;
    std::string resourceStatus;
    std::list<OwmConformanceResult> conformanceResults;
};

struct OwmDatasetInfo {
    std::string datasetName;
    int32_t datasetId = -1;
    std::string description;
    std::string furtherText1;  // not filled by the list
    std::string furtherText2;  // not filled by the list
    bool isApplicationData = true;
    bool isDpIgnored = true;
    bool isDpSuspended = true;
    bool isProtected = true;
    int32_t memberCount = -1;
    std::string protectionPolicyName;
    bool requiresNonDisruptiveRestore = false;
    OwmDatasetStatus status;
    std::list<OwmMetadataField> metadata;
};

enum OwmStatusLevel : int32_t {
    OWM_STATUS_UNKNOWN = -1,
    OWM_STATUS_NORMAL = 0,
    OWM_STATUS_INFORMATION = 1,
    OWM_STATUS_UNMANAGED = 2,
    OWM_STATUS_WARNING = 3,
    OWM_STATUS_ERROR = 4,
    OWM_STATUS_CRITICAL = 5,
    OWM_STATUS_EMERGENCY = 6
};

enum OwmMemberType : int32_t {
    OWM_MEMBER_UNKNOWN = -1,
    OWM_MEMBER_VOLUME = 0,
    OWM_MEMBER_QTREE = 1,
    OWM_MEMBER_OSHF_DIRECTORY = 2
};

struct OwmDatasetMemberInfo {
    std::optional<std::string> dpNodeName;  // always present after the list call
    int32_t memberId = -1;
    std::string memberName;
    OwmStatusLevel perfStatus = OWM_STATUS_UNKNOWN;
    OwmStatusLevel status = OWM_STATUS_UNKNOWN;
    OwmMemberType memberType = OWM_MEMBER_UNKNOWN;
    int32_t storagesetId = -1;
    std::string storagesetName;
    std::list<std::pair<int32_t, std::string>> furtherPairs;  // not filled by the list
};

// Every child of elem as a {"field-name", "field-value"} pair, whatever its own name.
std::list<OwmMetadataField> readMetadataFields(qa_elem_t* elem);
// A list element holding one "owm-metadata-field" ("field-name", "field-value") per pair.
qa_elem_t* makeMetadataFieldList(const char* listName, const std::list<OwmMetadataField>& fields);
// One child of "datasets"; the non-disruptive-restore flag only when readNonDisruptive.
OwmDatasetInfo readDatasetInfo(qa_elem_t* elem, bool readNonDisruptive);
// One child of "dataset-members".
OwmDatasetMemberInfo readDatasetMemberInfo(qa_elem_t* elem);

#endif  // SBL_OWM_OWMDATASETRECORDS_H
