// The dataset client's listings: available policies, the members of a dataset and its backup
// versions (each through a start, one next and an end call of a daemon-side iteration), the
// locations of a backup's snapshots and the retention settings of the secondary node.
//
// The next call asks once for the whole count the start reported. A failed call ends the
// command at once, so an iteration whose next call failed is not ended.
#include <stdio.h>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/dataset_client_internal.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace dataset_client {

namespace {

const char* memberTypeText(int type) {
    switch (type) {
        case 4:
            return "Disk Group";
        case 5:
            return "Host Volume";
        case 6:
            return "File System";
        case 10:
            return "Filer Directory";
        case 12:
            return "Lun";
        default:
            return " ";
    }
}

const char* text(const char* value) {
    return value ? value : "";
}

}  // namespace

int datasetGetAvailablePolicies(cli_command_info*) {
    auto* start = soap_new__KVDataset__KVDatasetPolicyIterStart(&soap);
    auto* started = soap_new__KVDataset__KVDatasetPolicyIterStartResponse(&soap);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetPolicyIterStart(&soap, server, "", start,
                                                                   *started);
    });
    int status = afterCall(started->Message);
    if (status != kReplyRead) return status;

    if (started->RecordCount == 0) {
        fputs("No dataset policy found.\n", stdout);
    } else {
        auto* next = soap_new__KVDataset__KVDatasetPolicyIterNext(&soap);
        auto* page = soap_new__KVDataset__KVDatasetPolicyIterNextResponse(&soap);
        next->Tag = copyText(started->Tag);
        next->MaxRecords = started->RecordCount;
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetPolicyIterNext(&soap, server, "", next,
                                                                      *page);
        });
        status = afterCall(page->Message);
        if (status != kReplyRead) return status;
        if (page->Policies) {
            if (page->Policies->DatasetPolicyInfo.empty())
                fputs("No dataset policy found.\n", stdout);
            int number = 0;
            for (const KVDataset__DatasetPolicyInfo* policy : page->Policies->DatasetPolicyInfo) {
                ++number;
                if (!policy) continue;
                printf("Policy: %d\n", number);
                printf("\tName: %s\n", text(policy->Name));
                if (policy->Description) printf("\tDescription: %s\n", policy->Description);
                fputs("\n", stdout);
            }
        }
    }

    auto* end = soap_new__KVDataset__KVDatasetPolicyIterEnd(&soap);
    auto* ended = soap_new__KVDataset__KVDatasetPolicyIterEndResponse(&soap);
    end->Tag = copyText(started->Tag);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetPolicyIterEnd(&soap, server, "", end, *ended);
    });
    status = afterCall(ended->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetListMembers(cli_command_info* info) {
    auto* start = soap_new__KVDataset__KVDatasetMemberIterStart(&soap);
    auto* started = soap_new__KVDataset__KVDatasetMemberIterStartResponse(&soap);
    start->DatasetName = copyText(info->dn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetMemberIterStart(&soap, server, "", start,
                                                                   *started);
    });
    int status = afterCall(started->Message);
    if (status != kReplyRead) return status;

    // asked also for a count of 0: the daemon-side iteration expects its next call
    auto* next = soap_new__KVDataset__KVDatasetMemberIterNext(&soap);
    auto* page = soap_new__KVDataset__KVDatasetMemberIterNextResponse(&soap);
    next->Tag = copyText(started->Tag);
    next->MaxRecords = started->RecordCount;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetMemberIterNext(&soap, server, "", next, *page);
    });
    status = afterCall(page->Message);
    if (status != kReplyRead) return status;
    if (!page->Members || page->Members->DatasetMemberInfo.empty()) {
        fputs("No members found.\n", stdout);
    } else {
        int number = 0;
        for (const KVDataset__DatasetMemberInfo* member : page->Members->DatasetMemberInfo) {
            ++number;
            printf("Member: %d\n", number);
            if (member && member->StorageResources) {
                for (const KVCommon__KVStorageResource* resource :
                     member->StorageResources->KVStorageResource) {
                    if (!resource) continue;
                    printf("\tResource Type: %s\n", memberTypeText(resource->ResourceType));
                    printf("\tResource Name: %s\n", text(resource->ResourceName));
                }
            }
            fputs("\n", stdout);
        }
    }

    auto* end = soap_new__KVDataset__KVDatasetMemberIterEnd(&soap);
    auto* ended = soap_new__KVDataset__KVDatasetMemberIterEndResponse(&soap);
    end->Tag = copyText(started->Tag);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetMemberIterEnd(&soap, server, "", end, *ended);
    });
    status = afterCall(ended->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetBackupList(cli_command_info* info) {
    int wanted = decimal(info->bi);
    bool matched = false;

    auto* start = soap_new__KVDataset__KVDatasetBackupVersionIterStart(&soap);
    auto* started = soap_new__KVDataset__KVDatasetBackupVersionIterStartResponse(&soap);
    start->DatasetName = copyText(info->dn);
    if (info->bv) start->BackupVersion = newInt(decimal(info->bv));
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupVersionIterStart(&soap, server, "", start,
                                                                          *started);
    });
    int status = afterCall(started->Message);
    if (status != kReplyRead) return status;

    if (started->RecordCount == 0) {
        fputs("Backup version not found.\n", stdout);
    } else {
        auto* next = soap_new__KVDataset__KVDatasetBackupVersionIterNext(&soap);
        auto* page = soap_new__KVDataset__KVDatasetBackupVersionIterNextResponse(&soap);
        next->Tag = copyText(started->Tag);
        next->MaxRecords = started->RecordCount;
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetBackupVersionIterNext(&soap, server, "",
                                                                             next, *page);
        });
        status = afterCall(page->Message);
        if (status != kReplyRead) return status;
        if (page->RecordsReturned == 0 || !page->BackupVersions) {
            fputs("Backup version not found.\n", stdout);
        } else {
            for (const KVDataset__BackupVersionInfo* version :
                 page->BackupVersions->BackupVersionInfo) {
                if (!version) continue;
                bool hasIds = version->BackupIds && !version->BackupIds->BackupIdInfo.empty();
                if (!info->bi) {
                    printf("BackupVersion: %d\n", version->BackupVersion);
                    if (!hasIds) {
                        fputs("      Backup id not found.\n", stdout);
                    } else {
                        for (const KVDataset__BackupIdInfo* id : version->BackupIds->BackupIdInfo)
                            if (id) printf("      Backup id: %d\n", id->BackupId);
                    }
                    fputs("\n", stdout);
                } else if (hasIds) {
                    for (const KVDataset__BackupIdInfo* id : version->BackupIds->BackupIdInfo) {
                        if (!id || id->BackupId != wanted) continue;
                        printf("BackupVersion: %d\n", version->BackupVersion);
                        printf("      Backup id: %d\n", id->BackupId);
                        matched = true;
                    }
                }
            }
        }
    }

    auto* end = soap_new__KVDataset__KVDatasetBackupVersionIterEnd(&soap);
    auto* ended = soap_new__KVDataset__KVDatasetBackupVersionIterEndResponse(&soap);
    end->Tag = copyText(started->Tag);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupVersionIterEnd(&soap, server, "", end,
                                                                        *ended);
    });
    status = afterCall(ended->Message);
    if (status != kReplyRead) return status;

    if (!info->bi || matched) return succeeded();
    if (info->bv)
        fprintf(stderr, "Backup id (%d) not found in Backup version (%d).\n", wanted,
                decimal(info->bv));
    else
        fprintf(stderr, "Backup id (%d) not found.\n", wanted);
    return CRBL_ERROR_NOT_FOUND;
}

int datasetBackupInfo(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetBackupLocationGet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupLocationGetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    if (info->bv) request->BackupVersion = newInt(decimal(info->bv));
    if (info->bi) request->BackupId = newInt(decimal(info->bi));
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupLocationGet(&soap, server, "", request,
                                                                     *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    if (!reply->BackupLocations || reply->BackupLocations->BackupLocationInfo.empty()) {
        fputs("No records were found.\n", stdout);
        return CRBL_SUCCESS;
    }
    for (const KVDataset__BackupLocationInfo* record : reply->BackupLocations->BackupLocationInfo) {
        if (!record) continue;
        printf("Backup id: %d\n", record->BackupId);
        if (const KVCommon__SnapshotLocator* primary = record->PrimaryLocation) {
            printf("PrimaryPath: %s:/vol/%s\n", text(primary->StorageSystemName),
                   text(primary->StorageVolumeName));
            printf("PrimarySnapshotName: %s\n", text(primary->SnapshotName));
        }
        if (const KVCommon__SnapshotLocator* secondary = record->SecondaryLocation) {
            printf("SecondaryPath: %s:/vol/%s\n", text(secondary->StorageSystemName),
                   text(secondary->StorageVolumeName));
            printf("SecondarySnapshotName: %s\n", text(secondary->SnapshotName));
        }
        fputs("\n", stdout);
    }
    return succeeded();
}

int datasetGetRetentionInfo(cli_command_info* info) {
    int retention = -1;
    if (info->rt) {
        retention = retentionCode(info->rt);
        if (retention < 0) {
            fprintf(stderr, "Unable to recognize the retention type %s.\n", info->rt);
            return CRBL_ERROR_DATASET_OPERATION;
        }
    }
    auto* request = soap_new__KVDataset__KVDatasetSecondaryRetentionInfoGet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetSecondaryRetentionInfoGetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    if (info->rt) request->RetentionType = newInt(retention);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetSecondaryRetentionInfoGet(&soap, server, "",
                                                                             request, *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    if (!reply->RetentionInfo || reply->RetentionInfo->RetentionInfo.empty()) {
        fputs("No records were found.\n", stdout);
        return CRBL_SUCCESS;
    }
    static const char* const kLines[] = {
        "Retention Type:  hourly \n", "Retention Type:  daily \n", "Retention Type:  weekly \n",
        "Retention Type:  monthly \n", "Retention Type:  unlimited \n"};
    for (const KVDataset__RetentionInfo* record : reply->RetentionInfo->RetentionInfo) {
        if (!record) continue;
        if (record->RetentionType >= 0 && record->RetentionType <= 4)
            fputs(kLines[record->RetentionType], stdout);
        printf("Count:    %d\n", record->Count);
        printf("Duration: %d\n", record->Duration);
        fputs("\n", stdout);
    }
    return succeeded();
}

}  // namespace dataset_client
