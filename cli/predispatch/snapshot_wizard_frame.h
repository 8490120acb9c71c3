// What the three snapshot wizards (connect, restore, disconnect) share: the entities of the
// chosen snapshot and their selection flags, the daemon's resource type codes, the snapshot
// prompt and lookup, the listing of a snapshot's entities, lookup of an entity by name with
// the ambiguity question, the walk over the host's resource list for the parents and children
// of a chosen entity, the cluster question and the one rule that turns a failure into a
// wizard's result.
//
// The wizards talk to the user through the console helpers and to the daemon through the
// wizard service client; no command line is run: the "equivalent CLI command" each prints is
// for the user only.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/predispatch/service_client.h"

class KVCommon__ArrayOfSnapshotLocator;
class KVCommon__KVStorageResourceInfo;
class KVCommon__KVStorageSnapshot;

// The resource type of the daemon's snapshot and discovery records. Not the detection codes
// (EntityType); 0 is a LUN device of the resource list.
enum ResourceType {
    kResourceNone = -1,
    kResourceLunDevice = 0,
    kResourceDiskGroup = 4,
    kResourceHostVolume = 5,
    kResourceFileSystem = 6,
    kResourceLun = 12,
};

// One entity of the chosen snapshot, in the order the snapshot lists them.
struct WizardEntity {
    std::string name;
    int type = kResourceNone;
    std::string destination;  // connect only; empty = none
    bool selected = false;
    bool selectedAsParent = false;
    bool selectedAsChild = false;
    bool implied = false;  // marked through a parent or child, not chosen by name

    // Requests carry the explicit entities; summaries list the shown ones.
    bool isExplicit() const { return selected && !implied; }
    bool isShown() const { return selected || implied; }
};

using WizardEntities = std::vector<WizardEntity>;
using HostResources = _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse;
using SnapshotAnswer = _KVDiscovery__KVDiscoverySnapshotListInfoResponse;
// An entity found by a walk of the host's resource list: its name and ResourceType.
using ResourceRef = std::pair<std::string, int>;

// The one rule for a failing wizard step: a long thrown is the step's result, anything else
// thrown is 1. Runs body under that rule.
int RunWizardStep(const std::function<int()>& body);

// A service context prepared for one call (or one pass of a wizard) and released with it.
class WizardContext {
  public:
    WizardContext() { InitServiceContext(&soap_); }
    ~WizardContext() { FreeServiceContext(&soap_); }
    WizardContext(const WizardContext&) = delete;
    WizardContext& operator=(const WizardContext&) = delete;
    struct soap* get() {
        return &soap_;
    }
    // Everything allocated so far goes; the context is prepared afresh.
    void renew() {
        FreeServiceContext(&soap_);
        InitServiceContext(&soap_);
    }

  private:
    struct soap soap_;
};

// Small pieces every wizard uses: printing at once, the text of an optional field, a truth
// value in the context's memory, whether a resource type is a LUN (0 or 12).
void WizardPrint(const std::string& text);
std::string TextOf(const char* text);
bool* NewFlag(struct soap* context, bool value);
bool IsLunResource(int type);
// A list of one locator, copied from the answer's first snapshot (empty when it has none).
KVCommon__ArrayOfSnapshotLocator* CopyFirstLocator(struct soap* context,
                                                   const SnapshotAnswer* answer);

// The first snapshot of an answer and its locator, or null.
const KVCommon__KVStorageSnapshot* FirstSnapshot(const SnapshotAnswer* answer);
const KVCommon__SnapshotLocator* FirstLocator(const SnapshotAnswer* answer);

// One entity per entry of the first snapshot's list, appended: 0 (also for an absent or empty
// list), 302 when building fails.
int LoadSnapshotEntities(const SnapshotAnswer* answer, WizardEntities& entities);
// "Following are the entities ..." and one line per kind: 0, or 302.
int PrintSnapshotEntities(const WizardEntities& entities);

WizardEntity* FindEntity(const std::string& name, WizardEntities& entities);
WizardEntity* FindEntityOfType(const std::string& name, int type, WizardEntities& entities);
int CountEntitiesNamed(const std::string& name, const WizardEntities& entities,
                       std::vector<int>& types);
// Asks which of the given types the name means; the answer's ResourceType.
int ChooseAmbiguousType(const std::string& name, const std::vector<int>& types);
// "Disk Group"/"dg", "Host Volume"/"hv", "File System"/"fs", "LUN" (any case).
bool ResourceTypeFromWord(const std::string& word, int& type);

// The entry of the host resource list the name and type denote (null when none): 0, or 302
// when a file system's name cannot be made absolute.
int FindHostResource(const std::string& name, const HostResources* list, int type,
                     const KVCommon__KVStorageResourceInfo*& entry);
// The ancestors or descendants of an entity, appended to out; 1 when there is no list.
int CollectAncestors(const std::string& name, const HostResources* list, int type,
                     std::vector<ResourceRef>& out);
int CollectDescendants(const std::string& name, const HostResources* list, int type,
                       std::vector<ResourceRef>& out, bool& hasChildren);

// The cluster question, after asking the daemon whether the host is a cluster node: 0; 1 when
// the daemon cannot be asked or no storage system is configured; the status of a failure the
// daemon answered (its report shown).
int AskClusterSharing(bool& clustered, bool& shared);
// " Shared", " Dedicated" or "non-clustered".
void PrintClusterState(bool clustered, bool shared);

// ----- steps the connect and restore wizards share ---------------------------------------

// The snapshot format hint printed after a wizard's introduction.
void PrintSnapshotFormatHint();
// Asks for the snapshot with prompt until the daemon knows it: the name typed and the answer,
// which lives in context.
void AskSnapshot(const std::string& prompt, WizardContext& context, std::string& snapshotName,
                 SnapshotAnswer*& answer);
// The first half of a selection dialogue: the snapshot's name and entities, then the host's
// resources in context. 0; the listing's failure code; 1 after the enumeration error.
int ShowEntitiesAndFetchResources(WizardContext& context, const std::string& snapshotName,
                                  const WizardEntities& entities, HostResources*& resources);
// The entity a typed name denotes, asking which one when several have that name; null after
// "Invalid entity name" is printed.
WizardEntity* LookUpEntity(const std::string& name, WizardEntities& entities);
void PrintAlreadySelected(const std::string& name);

// How the ancestors of a chosen entity are marked: the connect wizard keeps a choice the user
// made and stops at an ancestor already marked as a parent; the restore wizard marks every
// ancestor not yet marked as a parent.
enum class AncestorRule { kConnect, kRestore };
// Marks the ancestors the walk finds in the vector; the number newly selected.
int MarkAncestors(const std::vector<ResourceRef>& ancestors, WizardEntities& entities,
                  AncestorRule rule);
// Marks the descendants found, up to the first not in the vector; the number newly selected.
int MarkDescendants(const std::vector<ResourceRef>& descendants, WizardEntities& entities);
