// What the units of the dataset client share: the call frame (credentials before each call,
// the transport and daemon failures after it), the allocations in the process context's
// memory, the readers of the command record, and the commands of each unit.
//
// Every request and reply lives in the memory of the process's context `soap` and is released
// with it when the command ends (run_dataset_command).
#pragma once

#include "cli/kelvane/cli_command_info.h"

// Declared ahead: the units that fill or read the records include the generated header.
class KVCommon__KVMessage;
class KVCommon__KVStorageResource;

namespace dataset_client {

// afterCall's answer when the reply may be read.
constexpr int kReplyRead = -1;

// Printed after most successful operations.
extern const char* const kSuccessLine;

// A copy of text in the context's memory; null stays null.
char* copyText(const char* text);
// A new optional integer in the context's memory.
int* newInt(int value);
// A new entity reference {type, copy of name}.
KVCommon__KVStorageResource* newResource(int type, const char* name);

// The credentials of the process, put into the context before every call.
void setCredentials();

// After a call: a failed exchange prints the transport-error line and gives the SOAP error
// code; a failure reported by the daemon prints its text on standard error and gives 903.
// Otherwise kReplyRead.
int afterCall(const KVCommon__KVMessage* message);

// Prints the success line; 0.
int succeeded();

// Plain decimal conversion without check ("x" gives 0).
int decimal(const char* text);

// The code of a retention type word ("hourly" 0 ... "unlimited" 4, exact), -1 for any other.
int retentionCode(const char* word);
// The code of a file-system type word ("jfs" 1 ... "ufs" 6, exact), -1 for any other.
int fileSystemCode(const char* word);

// Number of names in the record's list of an element kind, and name i of it (never null).
int elementCount(const cli_command_info* info, int kind);
const char* elementName(const cli_command_info* info, int kind, int index);

// The commands of the other units (Parts of the dataset client).
int datasetGetMetadata(cli_command_info* info);
int datasetSetMetadata(cli_command_info* info);
int datasetBackupGetMetadata(cli_command_info* info);
int datasetBackupSetMetadata(cli_command_info* info);

int datasetGetAvailablePolicies(cli_command_info* info);
int datasetListMembers(cli_command_info* info);
int datasetBackupList(cli_command_info* info);
int datasetBackupInfo(cli_command_info* info);
int datasetGetRetentionInfo(cli_command_info* info);

int datasetAddMembers(cli_command_info* info, bool remove);
int datasetBackupAdd(cli_command_info* info);
int datasetCreateLocalBackup(cli_command_info* info);
int datasetRestore(cli_command_info* info);
int datasetMountBackup(cli_command_info* info);

}  // namespace dataset_client
