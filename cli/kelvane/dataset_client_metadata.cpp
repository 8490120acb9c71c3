// The dataset client's metadata commands: user metadata of a dataset and of the backups of a
// version, set from the command line or from a metadata input file, and shown.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cli/kelvane/daemon_protocol.h"
#include "cli/kelvane/dataset_client.h"
#include "cli/kelvane/dataset_client_internal.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace {

// Buffer sizes of the input file's words, terminating zero included. A longer word is refused
// as a format error rather than cut.
constexpr size_t kValueBuffer = 16384;
constexpr size_t kKeywordBuffer = 255;

// Reads the next whitespace-separated word into buffer (at most size - 1 characters). 1 with a
// word, 0 at the end of the file (buffer empty), -1 when the word is too long.
int readWord(FILE* file, char* buffer, size_t size) {
    buffer[0] = '\0';
    int c;
    do {
        c = getc(file);
    } while (c != EOF &&
             (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'));
    if (c == EOF) return 0;
    size_t length = 0;
    while (c != EOF &&
           !(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) {
        if (length + 1 >= size) return -1;
        buffer[length++] = (char)c;
        c = getc(file);
    }
    buffer[length] = '\0';
    return 1;
}

struct Group {
    char name[kValueBuffer];
    char value[kValueBuffer];
};

// Reads one "-name NAME -value VALUE" group: 1 with a group, 0 at the end of the file before
// its first word, -1 when the group is malformed, cut short or has an over-long word.
int readGroup(FILE* file, Group* group) {
    char keyword[kKeywordBuffer];
    int got = readWord(file, keyword, sizeof keyword);
    if (got == 0) return 0;
    if (got < 0 || strcmp(keyword, "-name") != 0) return -1;
    if (readWord(file, group->name, sizeof group->name) <= 0) return -1;
    if (readWord(file, keyword, sizeof keyword) <= 0 || strcmp(keyword, "-value") != 0) return -1;
    if (readWord(file, group->value, sizeof group->value) <= 0) return -1;
    return 1;
}

void freePairs(int count, char** names, char** values) {
    for (int i = 0; i < count; ++i) {
        if (names) free(names[i]);
        if (values) free(values[i]);
    }
    free(names);
    free(values);
}

// The metadata list of a set command, from the command line (-md) or the input file. 0 with
// the list, or the reader's status.
int buildMetadataList(cli_command_info* info, KVDataset__ArrayOfMetadata** out) {
    KVDataset__ArrayOfMetadata* list = soap_new_KVDataset__ArrayOfMetadata(&soap);
    if (info->md) {
        int count = dataset_client::elementCount(info, CMD_ELEMENT_NAME);
        int values = dataset_client::elementCount(info, CMD_ELEMENT_VALUE);
        for (int i = 0; i < count; ++i) {
            KVDataset__Metadata* pair = soap_new_KVDataset__Metadata(&soap);
            pair->Name =
                dataset_client::copyText(dataset_client::elementName(info, CMD_ELEMENT_NAME, i));
            pair->Value = dataset_client::copyText(
                i < values ? dataset_client::elementName(info, CMD_ELEMENT_VALUE, i) : "");
            list->Metadata.push_back(pair);
        }
    } else {
        int count = 0;
        char** names = nullptr;
        char** values = nullptr;
        int status = read_metadata_file(info->filename, &count, &names, &values);
        if (status != CRBL_SUCCESS) return status;
        for (int i = 0; i < count; ++i) {
            KVDataset__Metadata* pair = soap_new_KVDataset__Metadata(&soap);
            pair->Name = dataset_client::copyText(names[i]);
            pair->Value = dataset_client::copyText(values[i]);
            list->Metadata.push_back(pair);
        }
        freePairs(count, names, values);
    }
    *out = list;
    return CRBL_SUCCESS;
}

}  // namespace

int read_metadata_file(const char* path, int* count, char*** names, char*** values) {
    const char* shown = path ? path : "";
    FILE* file = path ? fopen(path, "r") : nullptr;
    if (!file) {
        fprintf(stderr, "Unable to open the file %s.\n", shown);
        return CRBL_ERROR_FILE_NOT_EXIST;
    }
    // One pass reads and keeps the pairs: the file is read once, so it cannot change between
    // a counting pass and a copying pass.
    Group* group = (Group*)malloc(sizeof(Group));
    if (!group) {
        fclose(file);
        return CRBL_ERROR_NO_MEMORY;
    }
    int found = 0;
    int capacity = 0;
    char** nameList = nullptr;
    char** valueList = nullptr;
    int status = CRBL_SUCCESS;
    for (;;) {
        int got = readGroup(file, group);
        if (got == 0) break;
        if (got < 0) {
            fprintf(stderr, "Unexpected metadata format in input file %s.\n", shown);
            status = CRBL_ERROR_UNEXPECTED_FORMAT;
            break;
        }
        if (found == capacity) {
            int grown = capacity ? capacity * 2 : 8;
            char** moreNames = (char**)realloc(nameList, grown * sizeof(char*));
            if (moreNames) nameList = moreNames;
            char** moreValues = (char**)realloc(valueList, grown * sizeof(char*));
            if (moreValues) valueList = moreValues;
            if (!moreNames || !moreValues) {
                status = CRBL_ERROR_NO_MEMORY;
                break;
            }
            capacity = grown;
        }
        nameList[found] = strdup(group->name);
        valueList[found] = strdup(group->value);
        ++found;
        if (!nameList[found - 1] || !valueList[found - 1]) {
            status = CRBL_ERROR_NO_MEMORY;
            break;
        }
    }
    fclose(file);
    free(group);
    if (status != CRBL_SUCCESS) {
        freePairs(found, nameList, valueList);
        return status;
    }
    *count = found;
    *names = nameList;
    *values = valueList;
    return CRBL_SUCCESS;
}

namespace dataset_client {

int datasetSetMetadata(cli_command_info* info) {
    KVDataset__ArrayOfMetadata* list = nullptr;
    int status = buildMetadataList(info, &list);
    if (status != CRBL_SUCCESS) return status;
    auto* request = soap_new__KVDataset__KVDatasetMetadataSet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetMetadataSetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->Metadata = list;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetMetadataSet(&soap, server, "", request, *reply);
    });
    status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetBackupSetMetadata(cli_command_info* info) {
    KVDataset__ArrayOfMetadata* list = nullptr;
    int status = buildMetadataList(info, &list);
    if (status != CRBL_SUCCESS) return status;
    auto* request = soap_new__KVDataset__KVDatasetBackupMetadataSet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupMetadataSetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    if (info->bv) request->BackupVersion = newInt(decimal(info->bv));
    if (info->bi) request->BackupId = newInt(decimal(info->bi));
    request->Metadata = list;
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupMetadataSet(&soap, server, "", request,
                                                                     *reply);
    });
    status = afterCall(reply->Message);
    return status != kReplyRead ? status : succeeded();
}

int datasetGetMetadata(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetMetadataGet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetMetadataGetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetMetadataGet(&soap, server, "", request, *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    if (!reply->Metadata || reply->Metadata->Metadata.empty()) {
        fputs("No Metadata available.\n", stdout);
        return CRBL_SUCCESS;
    }
    for (const KVDataset__Metadata* pair : reply->Metadata->Metadata) {
        if (!pair) continue;
        printf("Name: %s Value: %s\n", pair->Name ? pair->Name : "",
               pair->Value ? pair->Value : "");
    }
    return succeeded();
}

int datasetBackupGetMetadata(cli_command_info* info) {
    auto* request = soap_new__KVDataset__KVDatasetBackupMetadataGet(&soap);
    auto* reply = soap_new__KVDataset__KVDatasetBackupMetadataGetResponse(&soap);
    request->DatasetName = copyText(info->dn);
    request->BackupVersion = (unsigned int)decimal(info->bv);
    setCredentials();
    daemon_call(&soap, [&] {
        return soap_call___KVDatasetHttp__KVDatasetBackupMetadataGet(&soap, server, "", request,
                                                                     *reply);
    });
    int status = afterCall(reply->Message);
    if (status != kReplyRead) return status;
    if (!reply->BackupMetadata || reply->BackupMetadata->BackupMetadata.empty()) {
        fputs("No records were found.\n", stdout);
        return CRBL_SUCCESS;
    }
    int wanted = decimal(info->bi);
    bool matched = false;
    for (const KVDataset__BackupMetadata* record : reply->BackupMetadata->BackupMetadata) {
        if (!record) continue;
        int id = record->BackupId ? (int)*record->BackupId : 0;
        if (info->bi) {
            if (!record->BackupId || id != wanted) continue;
            matched = true;
        }
        printf("Backup Id: %d\n", id);
        if (!record->Metadata || record->Metadata->Metadata.empty()) {
            fputs("No metadata found.", stdout);
            continue;
        }
        for (const KVDataset__Metadata* pair : record->Metadata->Metadata) {
            if (!pair) continue;
            printf("Name: %s Value: %s\n", pair->Name ? pair->Name : "",
                   pair->Value ? pair->Value : "");
        }
    }
    if (!info->bi || matched) return succeeded();
    fprintf(stderr, "Backup Id (%d) not found in Backup version (%d).\n", wanted,
            decimal(info->bv));
    return CRBL_ERROR_NOT_FOUND;
}

}  // namespace dataset_client
