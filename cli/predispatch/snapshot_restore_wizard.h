// The snapshot restore wizard (kelvane snap wizard restore): the snapshot, the entities to
// restore (or all of them), the cluster question, the summary with the equivalent command, one
// KVSnapshotRestore request, the wait for the daemon's restore job, and a forced second
// attempt when the job reports one of the two conditions force overrides.
#pragma once

#include <string>

#include "cli/predispatch/snapshot_wizard_frame.h"

class KVCommon__ArrayOfKVStorageResource;
class _KVSnapshotV11__KVSnapshotRestore;

struct RestoreWizardSettings {
    std::string snapshotName;
    WizardEntities entities;
    bool clustered = false;
    bool shared = false;
    bool force = false;
    SnapshotAnswer* snapshotAnswer = nullptr;
};

// Results of the wait for a restore job that never reported its end, beside the job's own.
enum RestoreWaitFailure {
    kRestoreNoJob = 1,        // the daemon started no job (no tag in its answer)
    kRestoreAborted = 23,     // the daemon reports the job aborted
    kRestoreJobUnknown = 72,  // the daemon knows no job of that tag
    kRestoreDaemonGone = 90,  // the daemon stayed unreachable while the job was polled
};

// How long a poll waits before the next, and how many polls in a row may find the daemon
// unreachable before the wait gives up (a daemon restart takes well under a minute).
constexpr unsigned kRestorePollSeconds = 2;
constexpr int kRestoreUnreachablePolls = 30;

int SelectRestoreEntities(RestoreWizardSettings& settings);
int AskRestoreHostSettings(RestoreWizardSettings& settings);
int PrintRestoreSummary(const RestoreWizardSettings& settings);
void FillRestoreResources(struct soap* context, KVCommon__ArrayOfKVStorageResource*& resources,
                          const WizardEntities& entities);
_KVSnapshotV11__KVSnapshotRestore* BuildRestoreRequest(struct soap* context,
                                                       const SnapshotAnswer* answer,
                                                       const RestoreWizardSettings& settings);
// The job's result code (its text and message id out), or a RestoreWaitFailure.
int RestoreSnapshot(const SnapshotAnswer* answer, const RestoreWizardSettings& settings,
                    std::string& errorText, int& messageId);
void PrintSelectedLuns(const RestoreWizardSettings& settings);
// Whether a failed job may be forced: the LUN-subset refusal and the changed disk group, each
// known by its exit status and its report's number together.
enum class ForceOffer { kNone, kSubset, kDiskGroupChanged };
ForceOffer ForceOfferFor(int result, int messageId);
