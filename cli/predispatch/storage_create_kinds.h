// The four kinds of the storage create wizard: raw LUNs, a disk group, a host volume and a
// file system on new LUNs. Each fetches what it needs from the daemon, asks its questions in
// a fixed order, fills the pass's creation record, shows the summary and, once confirmed,
// sends the record; a "no" at the confirmation asks again from the storage-system question.
//
// Result: 0 once the storage was created; the create's failure status (its report printed), a
// failing step's status, or 1 when an argument is absent. 1 ends the wizard; any other value
// leads to its "create more storage" question.
#pragma once

#include "cli/predispatch/service_client.h"

int RunLunCreate(struct soap* context, KVProvision__StorageCreateParam* creation);
int RunDiskGroupCreate(struct soap* context, KVProvision__StorageCreateParam* creation);
int RunHostVolumeCreate(struct soap* context, KVProvision__StorageCreateParam* creation);
int RunFileSystemCreate(struct soap* context, KVProvision__StorageCreateParam* creation);
