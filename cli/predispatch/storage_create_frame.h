// The storage create wizard: its passes (one service context and one creation record each),
// the storage-kind question and the dispatch to the four kinds, and the summary with its
// equivalent command line that every kind shows before it asks to create.
#pragma once

#include <string>

#include "cli/predispatch/service_client.h"

enum StorageKind {
    kStorageKindUnknown = 0,
    kStorageKindLun = 1,
    kStorageKindDiskGroup = 2,
    kStorageKindHostVolume = 3,
    kStorageKindFileSystem = 4,
    kStorageKindHelp = 5,
};

// What the wizard says first; also the text of its help words.
extern const char kStorageCreateWizardIntroduction[];

// The wizard's dialogue from its introduction to the last pass; the exit status: 0 when
// everything it ran succeeded, else the status of the first failure.
int StorageCreateWizard();
// The kind the (trimmed) answer names, compared case-insensitively.
int StorageKindFromWord(const std::string& answer);
// The summary of the record and its equivalent command on standard output; without a volume
// manager the command carries -nolvm.
void PrintCreateSummary(const KVProvision__StorageCreateParam* creation, bool volumeManager);

// File-system types: the wizard names them by the host record's numbering (FsTypeFromName),
// the provisioning service reads its own. What goes into the record is the service's number.
int ProvisionFsType(int wizardCode);
