// The snapshots of a backup: one internal snapshot create per snapshot group, sent to the
// daemon on this host, which runs each as a snapshot command of its own (freezing and
// snapshotting the group's host entities as the snapshot command does). A refused group does
// not stop the others; what was created stays, whatever happens later.
#include <string.h>

#include "sbl/commands/DatasetLoopback.h"
#include "sbl/commands/DatasetOperationFrame.h"
#include "sbl/core/daemon_transport.h"
#include "soap/soapH.h"

namespace {

// The file-system codes of the snapshot service's records, which the internal create reads.
struct FsCode {
    const char* name;
    int code;
};
// Names are matched exactly, in lower case. No entry may use code 0, because createSnapshots takes
// 0 to mean that no file system type was given or found.
constexpr FsCode kFsCodes[] = {{"jfs", 1},  {"jfs2", 2}, {"vxfs", 3},
                               {"ext3", 4}, {"ufs", 5},  {"ext4", 6}};

bool knownVmType(const std::string& type) {
    return type == "vxvm" || type == "svm" || type == "lvm";
}

// Records and name copies are allocated on the soap context, so nothing here is deleted by hand,
// and they must not be used once that context has released its memory. An empty name list adds
// nothing.
void addResources(struct soap* soap, KVCommon__ArrayOfKVStorageResource* list,
                  const std::vector<std::string>& names, int type) {
    for (const std::string& name : names) {
        KVCommon__KVStorageResource* r = soap_new_KVCommon__KVStorageResource(soap);
        r->ResourceType = type;
        r->ResourceName = soap_strdup(soap, name.c_str());
        list->KVStorageResource.push_back(r);
    }
}

}  // namespace

// Hands back an index rather than a reference, since adding a group can move the vector's
// elements. The result is 0 both for a group found and for one added.
int DatasetOperation::getSnapshotGroupIndex(std::vector<SnapshotGroupParams>& groups,
                                            const std::string& name, size_t& index) {
    for (size_t i = 0; i < groups.size(); ++i)
        if (groups[i].snapshotName == name) {
            index = i;
            return 0;
        }
    // The size before the append is the index of the new group. The group is added without its
    // name, so a later lookup finds it only after the caller has set snapshotName.
    index = groups.size();
    groups.emplace_back();
    return 0;
}

std::string DatasetOperation::listToString(const std::vector<std::string>& list) {
    std::string text;
    // Every item gets a space in front, so a and b give " a b", and an empty list gives an empty
    // text.
    for (const std::string& item : list) text += " " + item;
    return text;
}

int DatasetOperation::createSnapshots(const std::vector<SnapshotGroupParams>& groups,
                                      const std::string& fsType, const std::string& vmType,
                                      bool consistency, struct soap* requestSoap) {
    DS_TRACE(CRBL_VERBOSE_LEVEL, "DatasetOperation::createSnapshots: %zu groups", groups.size());
    // Both type names are checked before the first request goes out, so an unknown one fails the
    // call with no snapshot created. An empty name is allowed and leaves the field out of the
    // request.
    int fsCode = 0;
    if (!fsType.empty()) {
        for (const FsCode& c : kFsCodes)
            if (fsType == c.name) fsCode = c.code;
        if (fsCode == 0) {
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2542, "Error - unknown fstype specified ");
            return CRBL_ERROR_DATASET_OPERATION;
        }
    }
    if (!vmType.empty() && !knownVmType(vmType)) {
        reportDataset(CRBL_ERROR_DATASET_OPERATION, 2543, "Error - unknown vmtype specified ");
        return CRBL_ERROR_DATASET_OPERATION;
    }

    DatasetLoopback client(requestSoap);
    const std::string url = DatasetLoopback::localAddress();
    int result = 0;
    std::string messages;
    for (const SnapshotGroupParams& group : groups) {
        // Every group starts from a reset client with its credentials set again. A failure here
        // ends the whole call, and groups already handled keep their snapshots.
        if (client.reset() != 0 || !client.setCredentials()) {
            reportError("DatasetOperation", "???", CRBL_ERROR_DATASET_OPERATION,
                        CRBL_FATALERROR_LEVEL, 2544, "Internal Error.");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        struct soap* soap = client.context();
        // The parameters live on the client's soap context, so they are built after the reset and
        // anew for every group.
        auto* params = soap_new_KVXCLI__KVXInternalSnapshotCreateParams(soap);
        params->SnapshotName = soap_strdup(soap, group.snapshotName.c_str());
        params->StorageResources = soap_new_KVCommon__ArrayOfKVStorageResource(soap);
        // The number passed with each list is the resource type the daemon reads, so list and
        // number must stay paired.
        addResources(soap, params->StorageResources, group.fileSystems, 6);
        addResources(soap, params->StorageResources, group.hostVolumes, 5);
        addResources(soap, params->StorageResources, group.diskGroups, 4);
        addResources(soap, params->StorageResources, group.luns, 12);
        // The optional request fields are pointers to these locals, which therefore have to stay
        // in scope until the call below has returned.
        int code = fsCode;
        bool noConsistency = false;
        bool force = true;
        if (fsCode != 0) params->FileSystemType = &code;
        if (!vmType.empty()) params->VolumeManagerType = soap_strdup(soap, vmType.c_str());
        // The field is sent only to switch consistency off. When consistency is wanted it stays
        // unset and the choice is left to the receiver.
        if (!consistency) params->ConsistencyGroup = &noConsistency;
        params->Force = &force;
        params->Dataset = true;
        _KVXCLI__KVXInternalKVSnapshotCreate request;
        request.SnapshotCreateParams = params;
        _KVSnapshot__KVSnapshotCreateResponse response;
        // A transport failure ends the loop and skips the remaining groups, unlike a refusal,
        // which comes back as a normal response. The texts gathered from earlier groups are not
        // reported in this case.
        if (daemon_call_within_a_minute(soap, [&] {
                return soap_call___KVXCLI__KVXInternalKVSnapshotCreate(soap, url.c_str(), "",
                                                                       &request, response);
            }) != SOAP_OK) {
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation::createSnapshots: the internal create of %s failed %d",
                     group.snapshotName.c_str(), soap->error);
            reportDataset(CRBL_ERROR_DATASET_OPERATION, 2545, "Error - Soap Interface has failed");
            return CRBL_ERROR_DATASET_OPERATION;
        }
        if (DatasetLoopback::accepted(response.Message)) {
            std::string what;
            if (!group.fileSystems.empty()) what += " -fs " + listToString(group.fileSystems);
            if (!group.hostVolumes.empty()) what += " -hostvol " + listToString(group.hostVolumes);
            if (!group.diskGroups.empty()) what += " -dg " + listToString(group.diskGroups);
            if (!group.luns.empty()) what += " -lun " + listToString(group.luns);
            DS_TRACE(CRBL_ADMINERROR_LEVEL,
                     "DatasetOperation:::createSnapshots Successfully created snapshot %s with %s",
                     group.snapshotName.c_str(), what.c_str());
        } else {
            // The refusal is only remembered here, so the loop goes on to the next group. A later
            // success does not reset it.
            result = CRBL_ERROR_DATASET_OPERATION;
        }
        // Texts of accepted groups are collected too. If one group of three is refused, the report
        // after the loop carries the messages of all three that sent one; if none is refused,
        // nothing is reported.
        if (response.Message != nullptr)
            messages += DatasetLoopback::textOf(response.Message) + "\n";
    }
    if (result != 0) reportDataset(CRBL_ERROR_DATASET_OPERATION, 2546, messages);
    return result;
}
