// The snapshot connect wizard (kelvane snap wizard connect): the snapshot, the entities to
// connect and their new names, the cluster and persistence questions, the summary with the
// equivalent command, then one KVSnapshotConnect request per chosen entity.
#pragma once

#include <set>
#include <string>

#include "cli/predispatch/snapshot_wizard_frame.h"

class _KVSnapshotV11__KVSnapshotConnect;

struct ConnectWizardSettings {
    std::string snapshotName;
    WizardEntities entities;
    std::set<std::string> igroupNames;  // no question fills it; sent when not empty
    bool persistent = false;
    bool clustered = false;
    bool shared = false;
    bool autoexpand = true;
    bool autorename = true;
    bool lunSelected = false;
    bool lvmSelected = false;
    bool fileSystemSelected = false;
    SnapshotAnswer* snapshotAnswer = nullptr;

    // What a new selection pass starts from (the snapshot and its answer stay).
    void resetSelection();
};

int SelectConnectEntities(const SnapshotAnswer* answer, ConnectWizardSettings& settings);
void PromptDestinationName(const SnapshotAnswer* answer, const HostResources* resources, int type,
                           std::string& destination);
int AskConnectHostSettings(ConnectWizardSettings& settings);
int PrintConnectSummary(const ConnectWizardSettings& settings);
// Connects the explicit entities in turn: 0, or the status of the first failure (the rest
// are not connected).
int ConnectSelectedEntities(const SnapshotAnswer* answer, ConnectWizardSettings& settings);
// One entity's connect: 0; a failure's status after its numbered report; 1 when the daemon
// could not be reached.
int ConnectEntity(const SnapshotAnswer* answer, const ConnectWizardSettings& settings,
                  const WizardEntity& entity);
// The request for one entity, in the context's memory.
_KVSnapshotV11__KVSnapshotConnect* BuildConnectRequest(struct soap* context,
                                                       const SnapshotAnswer* answer,
                                                       const ConnectWizardSettings& settings,
                                                       const WizardEntity& entity);
// A LUN's snapshot name as the connect request names it: after the last ':', without the
// three leading path parts (sys1:/vol/vol1/qt1/lun1 gives qt1/lun1).
std::string ShortLunName(const std::string& name);
