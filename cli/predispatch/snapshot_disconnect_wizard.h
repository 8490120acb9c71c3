// The snapshot disconnect wizard (kelvane snap wizard disconnect): one host entity per
// request, its kind found by the threaded entity lister, the force and sharing questions where
// they apply, the summary with the equivalent command, then one KVSnapshotDisconnect request.
#pragma once

#include <string>

#include "cli/predispatch/entity_lister.h"
#include "cli/predispatch/snapshot_wizard_frame.h"

int PrintDisconnectSummary(const _KVSnapshotV11__KVSnapshotDisconnect* request);
// The resource type of a lister record's EntityType; kResourceNone for an undetected name.
int DisconnectResourceType(int entityType);
