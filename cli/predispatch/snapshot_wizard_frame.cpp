// The snapshot wizards' shared frame (snapshot_wizard_frame.h).
//
// The host resource list is a graph the daemon builds: each entry names its parents and its
// children by type and name, and a child's name is only the last part of what the parent
// holds (a host volume below a disk group is named by its volume alone). The walks below turn
// such references back into the names the snapshot lists.
#include "cli/predispatch/snapshot_wizard_frame.h"

#include <stdio.h>
#include <strings.h>

#include <new>

#include "cli/predispatch/auto_detection.h"
#include "cli/predispatch/console_helpers.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace {

void print(const std::string& text) {
    WizardPrint(text);
}

std::string textOf(const char* text) {
    return TextOf(text);
}

struct TypeWords {
    int type;
    const char* ambiguity;  // in the ambiguity list
    const char* longWord;   // accepted by ResourceTypeFromWord
    const char* shortWord;
};
const TypeWords kTypeWords[] = {
    {kResourceDiskGroup, "Disk Group(dg), ", "Disk Group", "dg"},
    {kResourceHostVolume, "Host Volume(hv), ", "Host Volume", "hv"},
    {kResourceFileSystem, "File System(fs), ", "File System", "fs"},
    {kResourceLun, "LUN, ", "LUN", "LUN"},
};

const TypeWords* wordsOf(int type) {
    for (const TypeWords& row : kTypeWords)
        if (row.type == type) return &row;
    return nullptr;
}

bool isLunType(int type) {
    return IsLunResource(type);
}

const std::vector<KVCommon__KVStorageResourceInfo*>* entriesOf(const HostResources* list) {
    if (list == nullptr || list->StorageResources == nullptr) return nullptr;
    return &list->StorageResources->KVStorageResourceInfo;
}

// The name and type a reference of a parents or children list takes in the walk.
ResourceRef resolveReference(const KVCommon__KVStorageResource* link, const std::string& owner,
                             const HostResources* list, bool downwards) {
    ResourceRef ref{textOf(link->ResourceName), link->ResourceType};
    const KVCommon__KVStorageResourceInfo* found = nullptr;
    if (ref.second == kResourceHostVolume) {
        if (downwards) {
            ref.first = owner + "/" + ref.first;
            return ref;
        }
        FindHostResource(ref.first, list, ref.second, found);
        if (found != nullptr && found->SecondName != nullptr) ref.first = found->SecondName;
        return ref;
    }
    FindHostResource(ref.first, list, ref.second, found);
    if (ref.second == kResourceLunDevice || (downwards && ref.second == kResourceLun)) {
        if (found != nullptr && found->SecondName != nullptr) ref.first = found->SecondName;
        ref.second = kResourceLun;
    }
    return ref;
}

void collect(const std::string& name, const HostResources* list, int type,
             std::vector<ResourceRef>& out, bool downwards, bool* hasChildren) {
    const KVCommon__KVStorageResourceInfo* entry = nullptr;
    FindHostResource(name, list, type, entry);
    const KVCommon__ArrayOfKVStorageResource* links = entry == nullptr ? nullptr
                                                      : downwards      ? entry->Children
                                                                       : entry->Parents;
    if (hasChildren != nullptr && isLunType(type)) *hasChildren = links != nullptr;
    if (links == nullptr) return;
    for (const KVCommon__KVStorageResource* link : links->KVStorageResource) {
        if (link == nullptr) continue;
        ResourceRef ref = resolveReference(link, name, list, downwards);
        collect(ref.first, list, ref.second, out, downwards, nullptr);
        out.push_back(ref);
    }
}

}  // namespace

void WizardPrint(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

std::string TextOf(const char* text) {
    return text != nullptr ? std::string(text) : std::string();
}

bool* NewFlag(struct soap* context, bool value) {
    bool* cell = nullptr;
    SoapNew(cell, context, soap_new_bool);
    *cell = value;
    return cell;
}

bool IsLunResource(int type) {
    return type == kResourceLun || type == kResourceLunDevice;
}

KVCommon__ArrayOfSnapshotLocator* CopyFirstLocator(struct soap* context,
                                                   const SnapshotAnswer* answer) {
    KVCommon__ArrayOfSnapshotLocator* list = nullptr;
    SoapNew(list, context, soap_new_KVCommon__ArrayOfSnapshotLocator);
    if (const KVCommon__SnapshotLocator* source = FirstLocator(answer)) {
        KVCommon__SnapshotLocator* locator = nullptr;
        SoapNew(locator, context, soap_new_KVCommon__SnapshotLocator);
        CopySnapshotLocator(context, source, locator);
        list->SnapshotLocator.push_back(locator);
    }
    return list;
}

int RunWizardStep(const std::function<int()>& body) {
    try {
        return body();
    } catch (long code) {
        return static_cast<int>(code);
    } catch (...) {
        return 1;
    }
}

const KVCommon__KVStorageSnapshot* FirstSnapshot(const SnapshotAnswer* answer) {
    if (answer == nullptr || answer->Snapshots == nullptr ||
        answer->Snapshots->KVStorageSnapshot.empty())
        return nullptr;
    return answer->Snapshots->KVStorageSnapshot.front();
}

const KVCommon__SnapshotLocator* FirstLocator(const SnapshotAnswer* answer) {
    const KVCommon__KVStorageSnapshot* snapshot = FirstSnapshot(answer);
    return snapshot != nullptr ? snapshot->SnapshotLocator : nullptr;
}

int LoadSnapshotEntities(const SnapshotAnswer* answer, WizardEntities& entities) {
    const KVCommon__KVStorageSnapshot* snapshot = FirstSnapshot(answer);
    if (snapshot == nullptr || snapshot->StorageResources == nullptr) return 0;
    try {
        for (const KVCommon__KVStorageResource* resource :
             snapshot->StorageResources->KVStorageResource) {
            if (resource == nullptr) continue;
            WizardEntity entity;
            entity.name = textOf(resource->ResourceName);
            entity.type = resource->ResourceType;
            entities.push_back(entity);
        }
    } catch (...) {
        return CRBL_ERROR_AD_INTERNAL_ERROR;
    }
    return 0;
}

int PrintSnapshotEntities(const WizardEntities& entities) {
    try {
        std::string luns, diskGroups, hostVolumes, fileSystems;
        for (const WizardEntity& e : entities) {
            std::string* list = e.type == kResourceDiskGroup    ? &diskGroups
                                : e.type == kResourceHostVolume ? &hostVolumes
                                : e.type == kResourceFileSystem ? &fileSystems
                                : e.type == kResourceLun        ? &luns
                                                                : nullptr;
            if (list != nullptr) *list += e.name + ", ";
        }
        std::string text = "\n\nFollowing are the entities associated with the Snapshot copy\t\n";
        const std::pair<const char*, const std::string*> lines[] = {
            {"LUN(s)\t\t\t\t: ", &luns},
            {"Disk Group(s)\t\t\t: ", &diskGroups},
            {"Host Volume(s)\t\t\t: ", &hostVolumes},
            {"File System(s)\t\t\t: ", &fileSystems},
        };
        for (const auto& [label, list] : lines)
            if (!list->empty()) text += label + list->substr(0, list->size() - 2) + "\n";
        print(text);
    } catch (...) {
        return CRBL_ERROR_AD_INTERNAL_ERROR;
    }
    return 0;
}

WizardEntity* FindEntity(const std::string& name, WizardEntities& entities) {
    for (WizardEntity& e : entities)
        if (e.name == name) return &e;
    return nullptr;
}

WizardEntity* FindEntityOfType(const std::string& name, int type, WizardEntities& entities) {
    for (WizardEntity& e : entities)
        if (e.name == name && e.type == type) return &e;
    return nullptr;
}

int CountEntitiesNamed(const std::string& name, const WizardEntities& entities,
                       std::vector<int>& types) {
    int count = 0;
    for (const WizardEntity& e : entities) {
        if (e.name != name) continue;
        types.push_back(e.type);
        ++count;
    }
    return count;
}

bool ResourceTypeFromWord(const std::string& word, int& type) {
    if (word.empty()) return false;
    for (const TypeWords& row : kTypeWords) {
        if (strcasecmp(word.c_str(), row.longWord) == 0 ||
            strcasecmp(word.c_str(), row.shortWord) == 0) {
            type = row.type;
            return true;
        }
    }
    return false;
}

int ChooseAmbiguousType(const std::string& name, const std::vector<int>& types) {
    std::string words;
    for (int type : types)
        if (const TypeWords* row = wordsOf(type)) words += row->ambiguity;
    if (words.size() >= 2) words.resize(words.size() - 2);
    print("\nAmbiguous entity. " + name + " is detected as following entities.\n" + words + "\n");
    for (;;) {
        std::string answer;
        PromptAnswer("\nPlease select one of the above entity type: ", answer, true, "", false);
        int type = kResourceNone;
        if (!ResourceTypeFromWord(answer, type)) {
            print("\nInvalid entity type.\n");
            continue;
        }
        for (int given : types)
            if (given == type) return type;
        print("\nSelect one of the above.\n");
    }
}

int FindHostResource(const std::string& name, const HostResources* list, int type,
                     const KVCommon__KVStorageResourceInfo*& entry) {
    entry = nullptr;
    const auto* entries = entriesOf(list);
    if (entries == nullptr) return 0;
    for (const KVCommon__KVStorageResourceInfo* candidate : *entries) {
        if (candidate == nullptr) continue;
        const std::string first = textOf(candidate->Name);
        const std::string second = textOf(candidate->SecondName);
        if (type == kResourceFileSystem && candidate->ResourceType == kResourceFileSystem) {
            std::string absolute;
            if (ResolveRealPath(name, absolute) != CRBL_AUTODETECTION_SUCCESS) {
                print("Failed to get obsolute path \n");
                return CRBL_ERROR_AD_INTERNAL_ERROR;
            }
            if (candidate->Name != nullptr && first == absolute) {
                entry = candidate;
                return 0;
            }
        } else if (isLunType(type)) {
            // A LUN's entry holds its device in the first field and the LUN's name in the
            // second; the parents and children lists name it by its device, the snapshot by
            // the LUN's name.
            if ((candidate->SecondName != nullptr && second == name) ||
                (candidate->Name != nullptr && first == name)) {
                entry = candidate;
                return 0;
            }
        } else if (candidate->ResourceType == type &&
                   ((candidate->SecondName != nullptr && second == name) ||
                    (candidate->Name != nullptr && first == name))) {
            entry = candidate;
            return 0;
        }
    }
    return 0;
}

int CollectAncestors(const std::string& name, const HostResources* list, int type,
                     std::vector<ResourceRef>& out) {
    if (entriesOf(list) == nullptr) return 1;
    collect(name, list, type, out, false, nullptr);
    return 0;
}

int CollectDescendants(const std::string& name, const HostResources* list, int type,
                       std::vector<ResourceRef>& out, bool& hasChildren) {
    hasChildren = false;
    if (entriesOf(list) == nullptr) return 1;
    collect(name, list, type, out, true, &hasChildren);
    return 0;
}

int AskClusterSharing(bool& clustered, bool& shared) {
    clustered = shared = false;
    WizardContext context;
    KVCommon__KVHost* host = nullptr;
    bool noStorage = false;
    if (int status = GetHostInfo(context.get(), &host, false, &noStorage)) return status;
    if (noStorage) {
        print(
            "\nThere is no storage systems configured in the host.\n"
            "\nConfigure the the storage system and restart snap wizard again.\n");
        return 1;
    }
    // The record's cluster field is not optional: only a missing record says nothing.
    if (host == nullptr) return 0;
    clustered = host->Clustered;
    if (!clustered) return 0;
    static const char* const kChoices[] = {"Shared", "Dedicated"};
    std::string answer;
    int result = PromptSelection(
        "\nThis is a cluster system. Is this storage dedicated for use only by \nthis node of "
        "the cluster, or is it shared by all the nodes in the \ncluster? {dedicated, "
        "shared}[dedicated]?: ",
        "", kChoices, 2, answer, "Dedicated");
    shared = strcasecmp(answer.c_str(), "Shared") == 0;
    return result;
}

void PrintClusterState(bool clustered, bool shared) {
    print(clustered ? (shared ? " Shared" : " Dedicated") : "non-clustered");
}

void PrintSnapshotFormatHint() {
    print(
        "\nSnapshot names are of the form \n\t<system>:/vol/<volume>:<snapshot>\n\t or\n"
        "\t<system>:/<volume>:<snapshot>\nfor example: storage1:/vol/vol1:mysnap or "
        "storage1:/vol1:mysnap.");
}

void AskSnapshot(const std::string& prompt, WizardContext& context, std::string& snapshotName,
                 SnapshotAnswer*& answer) {
    for (;;) {
        PromptAnswer(prompt, snapshotName, true, "", false);
        try {
            GetSnapshotEntities(context.get(), snapshotName, &answer);
            return;
        } catch (int) {
            // The lookup has said why; the snapshot is asked for again.
        }
        context.renew();
    }
}

int ShowEntitiesAndFetchResources(WizardContext& context, const std::string& snapshotName,
                                  const WizardEntities& entities, HostResources*& resources) {
    print("\nSnapshot Name        \t\t: " + snapshotName);
    if (int result = PrintSnapshotEntities(entities)) return result;
    print("\nFetching resource information...\n");
    bool noStorage = false;
    if (GetStorageResources(context.get(), &resources, &noStorage) != CRBL_AUTODETECTION_SUCCESS) {
        print("\nError while enumerating resource information");
        return 1;
    }
    return 0;
}

WizardEntity* LookUpEntity(const std::string& name, WizardEntities& entities) {
    WizardEntity* entity = FindEntity(name, entities);
    std::vector<int> types;
    if (CountEntitiesNamed(name, entities, types) > 1)
        entity = FindEntityOfType(name, ChooseAmbiguousType(name, types), entities);
    if (entity == nullptr) print("\nInvalid entity name:" + name + "\n");
    return entity;
}

void PrintAlreadySelected(const std::string& name) {
    print("\n" + name +
          " entity is already selected as you may have selected either the parent \nor child "
          "entity\n");
}

int MarkAncestors(const std::vector<ResourceRef>& ancestors, WizardEntities& entities,
                  AncestorRule rule) {
    int count = 0;
    for (const ResourceRef& ref : ancestors) {
        WizardEntity* e = FindEntityOfType(ref.first, ref.second, entities);
        if (e == nullptr) continue;
        if (rule == AncestorRule::kConnect) {
            if (e->selected && e->selectedAsParent) break;
            if (e->selected) continue;
        } else if (e->selected && e->selectedAsParent) {
            continue;
        }
        if (!e->selected) ++count;
        e->selected = e->selectedAsParent = e->implied = true;
    }
    return count;
}

int MarkDescendants(const std::vector<ResourceRef>& descendants, WizardEntities& entities) {
    int count = 0;
    for (const ResourceRef& ref : descendants) {
        WizardEntity* e = FindEntityOfType(ref.first, ref.second, entities);
        if (e == nullptr) break;
        if (e->selected) continue;
        e->selected = e->selectedAsChild = e->implied = true;
        ++count;
    }
    return count;
}
