// The dataset client's frame: the command-type table, the common steps of every call of the
// dataset service, and the commands that need one call with a fixed output.
//
// A command makes one call, or the few calls of an iteration, on the process's context `soap`;
// nothing is kept between commands and nothing is polled (restores and transfers run on the
// daemon or the management server, the client prints the job id it is given). A failed
// exchange ends the command with the SOAP error code after the transport-error line, so that a
// daemon that cannot be reached is not reported as success.
#include "cli/kelvane/dataset_client.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/dataset_client_internal.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace dataset_client {

const char* const kSuccessLine = "The operation completed successfully.\n";
// The severity of a warning in a message record.
constexpr int kWarningSeverity = 4;

char* copyText(const char* text) {
    return text ? soap_strdup(&soap, text) : nullptr;
}

int* newInt(int value) {
    int* number = soap_new_int(&soap);
    if (number) *number = value;
    return number;
}

KVCommon__KVStorageResource* newResource(int type, const char* name) {
    KVCommon__KVStorageResource* resource = soap_new_KVCommon__KVStorageResource(&soap);
    if (!resource) return nullptr;
    resource->ResourceType = type;
    resource->ResourceName = copyText(name);
    return resource;
}

void setCredentials() {
    set_daemon_credentials(&soap, userid, passwd);
}

int afterCall(const KVCommon__KVMessage* message) {
    if (soap.error != SOAP_OK) {
        print_transport_error(&soap, 9000, 15);
        return soap.error;
    }
    if (message && message->returnCode != 0) {
        fprintf(stderr, "%s\n", message->text ? message->text : "");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    return kReplyRead;
}

int succeeded() {
    fputs(kSuccessLine, stdout);
    return CRBL_SUCCESS;
}

int decimal(const char* text) {
    return text ? atoi(text) : 0;
}

namespace {

const char* const kRetentionWords[] = {"hourly", "daily", "weekly", "monthly", "unlimited"};
const char* const kFileSystemWords[] = {"jfs", "jfs2", "vxfs", "ext3", "ext4", "ufs"};

}  // namespace

int retentionCode(const char* word) {
    if (!word) return -1;
    for (int code = 0; code < 5; ++code)
        if (strcmp(word, kRetentionWords[code]) == 0) return code;
    return -1;
}

int fileSystemCode(const char* word) {
    if (!word) return -1;
    for (int code = 0; code < 6; ++code)
        if (strcmp(word, kFileSystemWords[code]) == 0) return code + 1;
    return -1;
}

int elementCount(const cli_command_info* info, int kind) {
    if (kind < 0 || kind >= CMD_ELEMENT_MAXTYPE) return 0;
    const cli_command_info::cmd_element& list = info->cmd_elements[kind];
    return list.names ? list.count : 0;
}

const char* elementName(const cli_command_info* info, int kind, int index) {
    const char* name = info->cmd_elements[kind].names[index];
    return name ? name : "";
}

namespace {

// ----- commands of one call ------------------------------------------------------------------

int datasetCreate(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetCreate(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetCreateResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->DatasetDescription = copyText(info->dd);
    request->ApplicationName = copyText(info->an);
    request->ApplicationServerName = copyText(info->as);
    request->ApplicationVersion = copyText(info->av);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetCreate(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetDelete(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetDelete(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetDeleteResponse(&soap);
    request->DatasetName = copyText(info->dn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetDelete(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetGetPolicy(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetProtectionPolicyGet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetProtectionPolicyGetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetProtectionPolicyGet(&soap, server, "", request,
                                                                       *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    if (reply->PolicyName)
        printf("%s\n", reply->PolicyName);
    else
        fputs("No protection policies assigned.\n", stdout);
    return succeeded();
}

int datasetSetPolicy(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetProtectionPolicySet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetProtectionPolicySetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->PolicyName = copyText(info->pn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetProtectionPolicySet(&soap, server, "", request,
                                                                       *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetProtect(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetProtect(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetProtectResponse(&soap);
    request->DatasetName = copyText(info->dn);
    // suspend wins when both are given
    int protect = 0;
    if (info->protect) protect = 1;
    if (info->suspend) protect = 0;
    request->Protect = protect;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetProtect(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetVerifyConformance(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetConformanceInitiate(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetConformanceInitiateResponse(&soap);
    request->DatasetName = copyText(info->dn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetConformanceInitiate(&soap, server, "", request,
                                                                       *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    printf("Initiated the conformance for the dataset %s.\n", info->dn ? info->dn : "");
    return succeeded();
}

int datasetTransferNow(cli_command_info* info) {
    int retention = retentionCode(info->rt);
    if (retention < 0) {
        fprintf(stderr, "Unable to recognize the retention type %s.\n", info->rt ? info->rt : "");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    auto* request = soap_new__KVDataset__KVDatasetTransferNow(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetTransferNowResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->RetentionType = retention;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetTransferNow(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    printf("Initiated data transfer with job-id (%s).\n", reply->JobId ? reply->JobId : "");
    return succeeded();
}

int datasetBackupStart(cli_command_info* info) {
    int retention = retentionCode(info->rt);
    if (retention < 0) {
        fprintf(stderr, "Unable to recognize the Retention Type %s.\n", info->rt ? info->rt : "");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    auto* request = soap_new__KVDataset__KVDatasetBackupStart(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupStartResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->BackupDescription = copyText(info->bd);
    request->RetentionType = retention;
    request->Propagate = info->propagate ? 1 : 0;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupStart(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    printf("Successfully created backup-version (%d) for the dataset %s.\n", reply->BackupVersion,
           info->dn ? info->dn : "");
    return CRBL_SUCCESS;
}

int datasetBackupChangeRetention(cli_command_info* info) {
    int retention = retentionCode(info->rt);
    if (retention < 0) {
        fprintf(stderr, "Unable to recognize the retention type %s.\n", info->rt ? info->rt : "");
        return CRBL_ERROR_DATASET_OPERATION;
    }
    auto* request = soap_new__KVDataset__KVDatasetBackupRetentionChange(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupRetentionChangeResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->BackupVersion = decimal(info->bv);
    request->RetentionType = retention;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupRetentionChange(&soap, server, "", request,
                                                                         *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetBackupDelete(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetBackupDelete(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupDeleteResponse(&soap);
    request->DatasetName = copyText(info->dn);
    if (info->bv) request->BackupVersion = newInt(decimal(info->bv));
    if (info->bi) request->BackupId = newInt(decimal(info->bi));
    // a later switch replaces an earlier one: all, then remote, then local
    int what = -1;
    if (info->all) what = 0;
    if (info->remote) what = 2;
    if (info->local) what = 1;
    if (what >= 0) request->WhatToDelete = newInt(what);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupDelete(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetJobStatus(cli_command_info* info) {
    if (info->result) {
        auto* request = soap_new__KVDataset__KVDatasetJobResult(&soap);
        auto* reply = soap_new__KVDataset__KVDatasetJobResultResponse(&soap);
        request->JobId = copyText(info->job);
        setCredentials();
        daemon_call(&soap, [&] {
            return soap_call___KVDatasetHttp__KVDatasetJobResult(&soap, server, "", request,
                                                                 *reply);
        });
        int status = afterCall(reply->Message);
        if (status != kReplyRead) return status;
        // A job that failed is no success: its result's message says why, as a refused call's
        // does.
        const KVCommon__KVMessage* outcome = reply->JobResult ? reply->JobResult->Message : nullptr;
        if (outcome && outcome->returnCode != 0) return afterCall(outcome);
        // A job that succeeded with a warning: the warning, then the success.
        if (outcome && outcome->severity && *outcome->severity == kWarningSeverity &&
            outcome->text && *outcome->text) {
            const int number = outcome->messageNumber ? *outcome->messageNumber : 0;
            fprintf(stderr, "%04d-%03d Warning: %s\n", number / 1000, number % 1000, outcome->text);
        }
        return succeeded();
    }
    auto* request = soap_new__KVDataset__KVDatasetJobStatus(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetJobStatusResponse(&soap);
    request->JobId = copyText(info->job);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetJobStatus(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    static const char* const kStates[] = {"running", "completed", "aborting", "failed"};
    int state = reply->Status ? *reply->Status : -1;
    printf("Job status : %s\n", state >= 0 && state <= 3 ? kStates[state] : "unknown");
    return succeeded();
}

const char* truth(bool value) {
    return value ? "true" : "false";
}

int datasetInfo(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetGetInfo(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetGetInfoResponse(&soap);
    request->DatasetName = copyText(info->dn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetGetInfo(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    static const char* const kConformance[] = {"conformant", "conforming", "non conformant"};
    static const char* const kProtectionTexts[] = {"protected", "uninitialized", "suspended",
                                                   "fail",      "lag warning",   "lag error"};
    printf("Dataset: %s\n", info->dn ? info->dn : "");
    const KVDataset__DatasetInfo* record = reply->DatasetInfo;
    if (!record) {
        // the daemon always sends the record; without it there is nothing to show
        fputs("No dataset information returned.\n", stderr);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    int conformance = record->ConformanceStatus;
    printf("Conformance status: %s\n",
           conformance >= 0 && conformance <= 2 ? kConformance[conformance] : " ");
    int protection = record->ProtectionStatus ? *record->ProtectionStatus : -1;
    printf("Protection status: %s\n",
           protection >= 0 && protection <= 5 ? kProtectionTexts[protection] : " ");
    printf("Application data: %s\n", truth(record->IsApplicationData));
    printf("Data protection ignored: %s\n", truth(record->IsDpIgnored));
    printf("Data protection suspened: %s\n", truth(record->IsDpSuspended));
    printf("Protected: %s\n", truth(record->IsProtected));
    printf("Member count: %d\n", record->MemberCount);
    return succeeded();
}

int datasetBackupVersionConvert(cli_command_info* info) {
    // seconds since 1970: wider than the int of the other numeric entries
    time_t when = info->bv ? (time_t)strtoll(info->bv, nullptr, 10) : 0;
    const char* text = ctime(&when);
    if (!text) {
        fputs("Unable to display time.\n", stderr);
        return CRBL_ERROR_DATASET_OPERATION;
    }
    fputs(text, stdout);
    return succeeded();
}

int runByType(int type, cli_command_info* info) {
    switch (type) {
        case KVAPI_DATASET_CREATE:
            return datasetCreate(info);
        case KVAPI_DATASET_DELETE:
            return datasetDelete(info);
        case KVAPI_DATASET_PROTECTION_POLICY_GET:
            return datasetGetPolicy(info);
        case KVAPI_DATASET_PROTECTION_POLICY_SET:
            return datasetSetPolicy(info);
        case KVAPI_DATASET_MEMBER_ADD:
            return datasetAddMembers(info, false);
        case KVAPI_DATASET_MEMBER_REMOVE:
            return datasetAddMembers(info, true);
        case KVAPI_DATASET_METADATA_GET:
            return datasetGetMetadata(info);
        case KVAPI_DATASET_METADATA_SET:
            return datasetSetMetadata(info);
        case KVAPI_DATASET_BACKUP_METADATA_GET:
            return datasetBackupGetMetadata(info);
        case KVAPI_DATASET_BACKUP_METADATA_SET:
            return datasetBackupSetMetadata(info);
        case KVAPI_DATASET_JOB_STATUS:
            return datasetJobStatus(info);
        case KVAPI_DATASET_BACKUP_DELETE:
            return datasetBackupDelete(info);
        case KVAPI_DATASET_BACKUP_ADD:
            return datasetBackupAdd(info);
        case KVAPI_DATASET_BACKUP_START:
            return datasetBackupStart(info);
        case KVAPI_DATASET_BACKUP_RETENTION_CHANGE:
            return datasetBackupChangeRetention(info);
        case KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE:
            return datasetCreateLocalBackup(info);
        case KVAPI_DATASET_TRANSFERNOW:
            return datasetTransferNow(info);
        case KVAPI_DATASET_RESTORE:
            return datasetRestore(info);
        case KVAPI_DATASET_BACKUP_CONNECT:
            return datasetMountBackup(info);
        case KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET:
            return datasetGetRetentionInfo(info);
        case KVAPI_DATASET_CONFORMANCE_INITIATE:
            return datasetVerifyConformance(info);
        case KVAPI_DATASET_PROTECT:
            return datasetProtect(info);
        case KVAPI_DATASET_GET_INFO:
            return datasetInfo(info);
        case CLI_DATASET_GET_POLICIES:
            return datasetGetAvailablePolicies(info);
        case CLI_DATASET_LIST_MEMBERS:
            return datasetListMembers(info);
        case CLI_DATASET_BACKUP_LIST:
            return datasetBackupList(info);
        case CLI_DATASET_BACKUP_VERSION_CONVERT:
            return datasetBackupVersionConvert(info);
        case CLI_DATASET_GET_BACKUP_INFO:
            return datasetBackupInfo(info);
        default:
            return CRBL_SUCCESS;
    }
}

}  // namespace
}  // namespace dataset_client

int run_dataset_command(int type, cli_command_info* info) {
    int status = dataset_client::runByType(type, info);
    fflush(stdout);
    close_daemon_call_context(&soap);
    return status;
}

int find_command_entity(const cli_command_info* info, const char* name, int* index, int* kind,
                        int* type) {
    static const int kKinds[] = {CMD_ELEMENT_FS, CMD_ELEMENT_HVOL, CMD_ELEMENT_LVOL, CMD_ELEMENT_DG,
                                 CMD_ELEMENT_LUN};
    static const int kTypes[] = {6, 5, 5, 4, 12};
    for (int k = 0; k < 5; ++k) {
        int count = dataset_client::elementCount(info, kKinds[k]);
        for (int i = 0; i < count; ++i) {
            const char* entry = info->cmd_elements[kKinds[k]].names[i];
            if (entry && name && strcmp(entry, name) == 0) {
                if (index) *index = i;
                if (kind) *kind = kKinds[k];
                if (type) *type = kTypes[k];
                return CRBL_SUCCESS;
            }
        }
    }
    if (type) *type = -1;
    return CRBL_ERROR_NOT_FOUND;
}
