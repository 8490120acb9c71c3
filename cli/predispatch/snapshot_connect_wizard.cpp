// The snapshot connect wizard (snapshot_connect_wizard.h).
//
// Each connect request has a service context of its own; the snapshot's answer lives in the
// context of the snapshot pass, and the requests copy from it what they send.
#include "cli/predispatch/snapshot_connect_wizard.h"

#include <stdio.h>

#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/host_entity_kinds.h"
#include "cli/predispatch/wizards.h"
#include "soap/soapH.h"

namespace {

// Runs the interactive dialogue that turns a snapshot's entities into connect calls to the daemon.
// The outer loop in RunConnectWizard handles one snapshot per pass: it loads the entities, lets
// the user mark some and name destinations, asks host questions, prints a summary and then sends a
// request for each explicitly chosen entity. ConnectWizardSettings carries the state between these
// steps, so selection has to come before the host questions, which depend on the kinds that were
// chosen. Declining the summary restarts selection for the same snapshot. Non-zero results travel
// up as the wizard's status.
void print(const std::string& text) {
    WizardPrint(text);
}

std::string textOf(const char* text) {
    return TextOf(text);
}

// Drops the trailing ", " that the summary lists are built with, so "dg1, fs1, " becomes "dg1,
// fs1". Text shorter than two characters comes back unchanged, which keeps the size subtraction
// from wrapping around.
std::string withoutLastTwo(const std::string& list) {
    return list.size() >= 2 ? list.substr(0, list.size() - 2) : list;
}

// Both the resource and its name text are allocated in the given context, so the pointer must not
// be used after that context ends.
KVCommon__KVStorageResource* newResource(struct soap* context, int type, const std::string& name) {
    KVCommon__KVStorageResource* resource = nullptr;
    SoapNew(resource, context, soap_new_KVCommon__KVStorageResource);
    resource->ResourceType = type;
    resource->ResourceName = SoapText(context, name);
    return resource;
}

// The "name already in use" check of a destination: the part that names an entity of the kind
// given, or empty when nothing is in the way.
bool inUse(const std::string& name, int kind) {
    // One name can be found on the host as several kinds at once. Only the kind asked about
    // counts, so a disk group called data does not block a file system called data.
    return DetectHostEntityKinds(name).count(kind) != 0;
}

// Loops until the answer is empty or passes the checks. An empty answer returns without touching
// destination, so the caller has to clear it beforehand.
void askHostVolumeDestination(std::string& destination) {
    for (;;) {
        std::string answer;
        PromptAnswer("\nEnter the destination name in 'dg/hostvol' format e.g. dg1/vol1: ", answer,
                     false, "", false);
        if (answer.empty()) return;
        // Only the text after the last tab is kept, and the format and name checks below work on
        // that remainder.
        const size_t tab = answer.rfind('\t');
        if (tab != std::string::npos) answer = answer.substr(tab + 1);
        std::string diskGroup, hostVolume;
        // The answer must have no blanks, split at a slash and leave a non-empty volume part. For
        // dg1/vol1 the parts are dg1 and vol1; each is then checked against the host under its own
        // kind.
        if (!HasNoBlank(answer) || !SplitAtSlash(answer, diskGroup, hostVolume) ||
            Trim(hostVolume).empty()) {
            print("\nInvalid format\n");
            continue;
        }
        if (inUse(hostVolume, kEntityHostVolume)) {
            print(hostVolume + " name already in use\n");
            continue;
        }
        if (inUse(diskGroup, kEntityDiskGroup)) {
            print(diskGroup + " name already in use\n");
            continue;
        }
        // The whole dg/hostvol text is stored, not the two parts, and it is later sent as one
        // resource name.
        destination = answer;
        return;
    }
}

// Serves disk groups and file systems, which differ here only in the kind that the name is checked
// against. An empty answer skips the check and is stored as it is, meaning no destination was
// chosen.
void askEntityDestination(int type, std::string& destination) {
    const int kind = type == kResourceDiskGroup ? kEntityDiskGroup : kEntityFileSystem;
    for (;;) {
        std::string answer;
        PromptAnswer("\nEnter the destination entity name: ", answer, false, "", false);
        if (!answer.empty() && inUse(answer, kind)) {
            print(answer + " name already in use\n");
            continue;
        }
        destination = answer;
        return;
    }
}

// Unlike the other two prompts, this one checks a new name against the storage system and volume
// of the snapshot's first locator, not against the entities on the host.
void askLunDestination(const SnapshotAnswer* answer, int type, std::string& destination) {
    const KVCommon__SnapshotLocator* locator = FirstLocator(answer);
    for (;;) {
        std::string name;
        PromptAnswer(
            "\nEnter the destination LUN name(The LUN name should not contain the \nstorage "
            "system name and volume path in it): ",
            name, true, "", false);
        // A colon would mean that a storage system prefix was typed, as in sys1:/vol/vol1/lun1.
        // The prompt asks for the bare name because the path is built from the locator below.
        if (name.find(':') != std::string::npos) {
            print("\nInvalid LUN name entered.\n");
            continue;
        }
        // With volume vol1 and name lun1 the path tested is /vol/vol1/lun1, and a non-zero result
        // is treated as a name already taken. Without a locator, or for a type other than
        // kResourceLun, the name is accepted with no such test.
        if (type == kResourceLun && locator != nullptr &&
            CanCreateStorage(textOf(locator->StorageSystemName),
                             "/vol/" + textOf(locator->StorageVolumeName) + "/" + name) != 0) {
            print(name + " name already in use\n");
            continue;
        }
        destination = name;
        return;
    }
}

// The words carry their own spaces on both sides because the success message joins them directly
// between "connected to" and the entity name. An unlisted type gives an empty string, not null, so
// the joining stays valid.
const char* connectedWord(int type) {
    switch (type) {
        case kResourceDiskGroup:
            return " disk group ";
        case kResourceHostVolume:
            return " host volume ";
        case kResourceFileSystem:
            return " file system ";
        case kResourceLun:
            return " LUN ";
        default:
            return "";
    }
}

// The destination lines of a connected entity; nothing when the daemon named no new resource.
void printDestinations(const _KVSnapshotV11__KVSnapshotConnectResponse* response, int type) {
    // Each level of the answer may be absent, so the list, its first element and the mapping are
    // tested before use. Looking at the front element is enough because a request carries a single
    // mapping.
    const auto* connected = response->ConnectedResources;
    if (connected == nullptr || connected->ConnectedResource.empty() ||
        connected->ConnectedResource.front() == nullptr)
        return;
    const KVCommonV11__StorageResourceMapping* mapping =
        connected->ConnectedResource.front()->StorageResourceMapping;
    if (mapping == nullptr) return;
    const std::string newName = mapping->DestinationResource != nullptr
                                    ? textOf(mapping->DestinationResource->ResourceName)
                                    : std::string();
    // The host volume and disk group lines are prepared up front and stay empty when the daemon
    // sent no such name, so the cases below can append them without further tests.
    const std::string hostVolumeLine = mapping->DestinationHostVolumeName != nullptr
                                           ? "The destination name for host volume is " +
                                                 textOf(mapping->DestinationHostVolumeName) + "\n"
                                           : std::string();
    const std::string diskGroupLine = mapping->DestinationDiskGroupName != nullptr
                                          ? "The destination name for diskgroup is " +
                                                textOf(mapping->DestinationDiskGroupName) + "\n"
                                          : std::string();
    std::string text;
    const bool named = mapping->DestinationResource != nullptr;
    // A connected entity is reported together with the layers beneath it: a file system also shows
    // its host volume and disk group, a host volume shows its disk group, and a disk group or LUN
    // shows just itself.
    switch (type) {
        case kResourceFileSystem:
            if (named) text = "The destination name for file system  is " + newName + "\n";
            text += hostVolumeLine + diskGroupLine;
            break;
        case kResourceHostVolume:
            if (named) text = "The destination name for host volume is " + newName + "\n";
            text += diskGroupLine;
            break;
        case kResourceDiskGroup:
            if (named) text = "The destination name for diskgroup is " + newName + "\n";
            break;
        default:
            if (named) text = "The destination name for LUN is " + newName + "\n";
            break;
    }
    print(text);
}

}  // namespace

// The values repeat the member initializers in the header, so a changed default has to be changed
// in both places. Clearing the entities also discards the marks and destinations of a declined
// pass.
void ConnectWizardSettings::resetSelection() {
    entities.clear();
    igroupNames.clear();
    persistent = clustered = shared = false;
    autoexpand = autorename = true;
    lunSelected = lvmSelected = fileSystemSelected = false;
}

std::string ShortLunName(const std::string& name) {
    std::string text = name;
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) text = text.substr(colon + 1);
    // Each round cuts through the next slash, and the leading slash uses up the first one:
    // /vol/vol1/qt1/lun1 becomes vol/vol1/qt1/lun1, then vol1/qt1/lun1, then qt1/lun1. A name
    // without a slash is left alone. The cut is not repeatable, since a second call would turn
    // qt1/lun1 into lun1, so apply it once per name.
    for (int i = 0; i < 3; ++i) {
        const size_t slash = text.find('/');
        if (slash != std::string::npos) text = text.substr(slash + 1);
    }
    return text;
}

void PromptDestinationName(const SnapshotAnswer* answer, const HostResources*, int type,
                           std::string& destination) {
    // Clearing first makes an empty answer mean "no destination" on every path, including the host
    // volume prompt, which returns without writing. Types other than the three named here go to
    // the LUN prompt.
    destination.clear();
    if (type == kResourceHostVolume)
        askHostVolumeDestination(destination);
    else if (type == kResourceDiskGroup || type == kResourceFileSystem)
        askEntityDestination(type, destination);
    else
        askLunDestination(answer, type, destination);
}

// Marks the user's choices in settings.entities and records which kinds were chosen; the host
// questions, the summary and the request builder all read those flags later. A failure to load the
// entities or host resources is returned before any question is asked.
int SelectConnectEntities(const SnapshotAnswer* answer, ConnectWizardSettings& settings) {
    return RunWizardStep([&] {
        WizardContext context;
        HostResources* resources = nullptr;
        if (int result = ShowEntitiesAndFetchResources(context, settings.snapshotName,
                                                       settings.entities, resources))
            return result;
        WizardEntities& entities = settings.entities;
        // Running total of marked entities: one for each confirmed choice plus what the ancestor
        // and descendant marking report. When it reaches the size of the list, the loop ends
        // without offering another choice.
        size_t count = 0;
        for (;;) {
            std::string name;
            PromptAnswer("\nEnter the entity name you want to connect from the above list: ", name,
                         true, "", false);
            WizardEntity* entity = LookUpEntity(name, entities);
            if (entity != nullptr && entity->selected) {
                PrintAlreadySelected(name);
            } else if (entity != nullptr) {
                entity->selected = true;
                // Related entities are found through the host resources by name and type.
                // Ancestors are marked under the connect rule, while descendants are held back
                // until the LUN question below is settled.
                std::vector<ResourceRef> ancestors, descendants;
                CollectAncestors(entity->name, resources, entity->type, ancestors);
                count += MarkAncestors(ancestors, entities, AncestorRule::kConnect);
                bool hasChildren = false;
                CollectDescendants(entity->name, resources, entity->type, descendants, hasChildren);
                if (IsLunResource(entity->type) && hasChildren) {
                    print("\nLUN connect might fail as there is a diskgroup associated with it.\n");
                    bool other = false;
                    PromptYesNo(
                        "\nWould you like to proceed with connecting another entity instead of "
                        "\nthe LUN(Choosing 'n' will proceed with connecting the LUN){y, n}[n]?: ",
                        other, "");
                    if (other) {
                        // Choosing another entity takes back the mark on this LUN, so it can still
                        // be picked later. Its descendants have not been marked yet and no
                        // destination has been asked for.
                        entity->selected = entity->implied = false;
                        continue;
                    }
                }
                count += MarkDescendants(descendants, entities) + 1;
                PromptDestinationName(answer, resources, entity->type, entity->destination);
                // The file system flag decides whether persistence is asked about, shown and sent,
                // so it is set only for an entity the user confirmed.
                if (IsLunResource(entity->type)) {
                    settings.lunSelected = true;
                } else {
                    settings.lvmSelected = true;
                    if (entity->type == kResourceFileSystem) settings.fileSystemSelected = true;
                }
            }
            if (count >= entities.size()) break;
            // Nothing is marked yet, for example after an unknown name, so the name is asked for
            // again instead of offering to finish with an empty selection.
            if (count == 0) continue;
            bool another = false;
            PromptYesNo(
                "\nWould you like to connect another entity associated with this Snapshot \ncopy "
                "{y, n}[n]?: ",
                another, "");
            if (!another) break;
        }
        return 0;
    });
}

int AskConnectHostSettings(ConnectWizardSettings& settings) {
    // The cluster answers must be known before the device type can be printed, so an error here
    // ends the step at once.
    if (int result = AskClusterSharing(settings.clustered, settings.shared)) return result;
    print("\nThe host is found to be ");
    PrintClusterState(settings.clustered, settings.shared);
    print("\n");
    // For a selection without a file system the flag stays at its reset value of false, and
    // neither the summary nor the request mentions it.
    if (settings.fileSystemSelected)
        PromptYesNo("\nWould you like the file system to be persistent across reboot {y, n}[n]?: ",
                    settings.persistent, "");
    return 0;
}

// Builds two views in one walk over the entities: the readable lists take those that are shown,
// while the command takes those chosen explicitly. Nothing in settings is changed, so it can be
// called again after a new selection.
int PrintConnectSummary(const ConnectWizardSettings& settings) {
    std::string entityList, destinationList, lunPart, volumePart;
    bool autorenameMark = true;
    bool lunStarted = false;
    std::set<int> typesStarted;
    for (const WizardEntity& e : settings.entities) {
        if (e.isShown()) {
            entityList += e.name + ", ";
            // The _default_name text is for display only. With no destination given, fs1 is listed
            // as fs1_default_name, but the command has no second name and the request has no
            // destination resource.
            destinationList +=
                (e.destination.empty() ? e.name + "_default_name" : e.destination) + ", ";
        }
        if (!e.isExplicit()) continue;
        const std::string destination = e.destination.empty() ? "" : " " + e.destination + " ";
        if (e.type == kResourceLun) {
            if (!lunStarted) lunPart += " -lun ";
            lunStarted = true;
            lunPart += e.name + " " + destination;
            autorenameMark = false;
        } else if (e.type == kResourceDiskGroup || e.type == kResourceHostVolume ||
                   e.type == kResourceFileSystem) {
            // insert reports true for the first entity of a type, so its switch is written once
            // and later names follow it. Disk groups dg1 and dg2 without destinations give " -dg
            // dg1 dg2 ".
            if (typesStarted.insert(e.type).second)
                volumePart += e.type == kResourceDiskGroup    ? " -dg "
                              : e.type == kResourceHostVolume ? " -lvol "
                                                              : " -fs ";
            volumePart += e.name + " " + destination;
            autorenameMark = true;
        }
    }
    print("\nConfiguration Summary:\n\nSnapshot Name        \t\t: " + settings.snapshotName);
    if (!entityList.empty())
        print("\nEntity name(s)       \t\t: " + withoutLastTwo(entityList) +
              "\nDestination entity name(s)   \t: " + withoutLastTwo(destinationList));
    if (settings.fileSystemSelected)
        print(std::string("\nPersistent            : ") + YesNoText(settings.persistent));
    print("\nDevice type            \t\t: ");
    PrintClusterState(settings.clustered, settings.shared);
    print("\n");
    std::string command =
        "kelvane snap connect " + lunPart + volumePart + " -snapname " + settings.snapshotName;
    if (autorenameMark) command += " -autorename ";
    // Only the refusal of persistence needs a switch, and only when a file system was chosen.
    // Likewise the device type appears only on a clustered host, as " -devicetype shared" or "
    // -devicetype dedicated".
    if (settings.fileSystemSelected && !settings.persistent) command += " -nopersist ";
    if (settings.clustered)
        command += std::string(" -devicetype") + (settings.shared ? " shared" : " dedicated");
    print("\nThe equivalent CLI command is:\n\t'" + command + "'");
    return 0;
}

_KVSnapshotV11__KVSnapshotConnect* BuildConnectRequest(struct soap* context,
                                                       const SnapshotAnswer* answer,
                                                       const ConnectWizardSettings& settings,
                                                       const WizardEntity& entity) {
    _KVSnapshotV11__KVSnapshotConnect* request = nullptr;
    SoapNew(request, context, soap_new__KVSnapshotV11__KVSnapshotConnect);
    KVSnapshotV11__SnapshotConnectParams* params = nullptr;
    SoapNew(params, context, soap_new_KVSnapshotV11__SnapshotConnectParams);
    request->SnapshotConnectParams = params;

    // The locator is copied into the request's context, so the request does not depend on memory
    // owned by the snapshot pass.
    params->SnapshotToConnect = CopyFirstLocator(context, answer);
    params->autorename = NewFlag(context, settings.autorename);

    SoapNew(params->StorageResourceMappings, context,
            soap_new_KVCommonV11__ArrayOfStorageResourceMapping);
    KVCommonV11__StorageResourceMapping* mapping = nullptr;
    SoapNew(mapping, context, soap_new_KVCommonV11__StorageResourceMapping);
    // Source and destination share the entity's type. An empty destination leaves
    // DestinationResource unset, so the request names no target.
    mapping->SourceResource = newResource(context, entity.type, entity.name);
    if (!entity.destination.empty())
        mapping->DestinationResource = newResource(context, entity.type, entity.destination);
    params->StorageResourceMappings->StorageResourceMapping.push_back(mapping);

    // Optional fields are left null unless they apply: Shared needs a clustered host, the igroup
    // list needs at least one name, and Persist needs a chosen file system. The autorename and
    // Autoexpand flags are sent every time.
    if (settings.clustered) params->Shared = NewFlag(context, settings.shared);
    if (!settings.igroupNames.empty()) {
        SoapNew(params->igroupNames, context, soap_new_KVCommon__ArrayOfstring);
        for (const std::string& name : settings.igroupNames)
            params->igroupNames->string.push_back(name);
    }
    if (settings.fileSystemSelected) params->Persist = NewFlag(context, settings.persistent);
    params->Autoexpand = NewFlag(context, settings.autoexpand);
    return request;
}

int ConnectEntity(const SnapshotAnswer* answer, const ConnectWizardSettings& settings,
                  const WizardEntity& entity) {
    return RunWizardStep([&] {
        // Request and response both live in this context and end with it, so messages and
        // destinations have to be printed before the step returns.
        WizardContext context;
        _KVSnapshotV11__KVSnapshotConnect* request =
            BuildConnectRequest(context.get(), answer, settings, entity);
        _KVSnapshotV11__KVSnapshotConnectResponse* response = nullptr;
        SoapNew(response, context.get(), soap_new__KVSnapshotV11__KVSnapshotConnectResponse);
        const std::string endpoint = GetDaemonEndpoint();
        // This branch handles a call that did not complete, where the response cannot be relied
        // on. A failure reported by the daemon itself arrives in a completed call and is handled
        // below.
        if (ServiceCall(context.get(), [&] {
                return soap_call___KVSnapshotHttp__KVSnapshotConnect(
                    context.get(), endpoint.c_str(), "", request, *response);
            }) != SOAP_OK) {
            soap_print_fault(context.get(), stderr);
            fflush(stderr);
            print("Failed to connect to snapshot\n");
            return 1;
        }
        // A failure is shown with its report's number and ends with its status; a warning's
        // text is shown and the connect stands.
        if (IsFailureMessage(response->Message)) {
            PrintNumberedMessage(response->Message);
            return FailureStatus(response->Message);
        }
        PrintMessage(response->Message);
        printDestinations(response, entity.type);
        return 0;
    });
}

int ConnectSelectedEntities(const SnapshotAnswer* answer, ConnectWizardSettings& settings) {
    return RunWizardStep([&] {
        for (WizardEntity& entity : settings.entities) {
            // Entities that were marked only through a relation get no request of their own.
            if (!entity.isExplicit()) continue;
            // The short name is written back into the entity because the request and both messages
            // below read it from there. The summary was printed earlier and so shows the LUN's
            // full name.
            if (entity.type == kResourceLun) entity.name = ShortLunName(entity.name);
            if (int result = ConnectEntity(answer, settings, entity)) {
                print("\nSnap connect failed for entity: " + entity.name + "\n");
                return result;
            }
            print(std::string("Successfully connected to") + connectedWord(entity.type) +
                  entity.name + "\n");
        }
        return 0;
    });
}

int RunConnectWizard(const std::vector<std::string>&) {
    return RunWizardStep([] {
        print(
            "\nThis wizard helps you to connect a snapshot copy.\nYou can connect a host entity "
            "to a Snapshot copy that contains any of \nthe following:\n\t* LUN(s).\n\t* Disk "
            "group(s), host volume(s) and file system(s) created on a LUN and \non shared "
            "storage system.\n");
        PrintSnapshotFormatHint();
        // A failed connect fails the wizard, whatever later snapshots' connects do.
        int failed = 0;
        for (;;) {
            ConnectWizardSettings settings;
            // The snapshot's answer lives in this context and is read by every selection pass and
            // request below, so the context has to span the whole inner loop.
            WizardContext snapshotContext;
            AskSnapshot("\nEnter the Snapshot copy you want to connect to: ", snapshotContext,
                        settings.snapshotName, settings.snapshotAnswer);
            const SnapshotAnswer* answer = settings.snapshotAnswer;
            for (;;) {
                // A declined summary comes back here. The entities are loaded afresh, so no mark,
                // destination or flag from the rejected configuration carries over.
                settings.resetSelection();
                if (int result = LoadSnapshotEntities(answer, settings.entities)) return result;
                if (settings.entities.empty()) {
                    print("\nCould not retrieve the entities associated with the snapshot. \n");
                    // A snapshot without entities is not counted as a failure: the loop ends and
                    // the user may name another snapshot.
                    break;
                }
                if (int result = SelectConnectEntities(answer, settings)) return result;
                print("\nTrying to find out whether the host is clustered...\n");
                if (int result = AskConnectHostSettings(settings)) return result;
                PrintConnectSummary(settings);
                print("\n");
                bool connect = true;
                PromptYesNo(
                    "\nDo you want to connect storage based on this configuration{y, n}[y]?:",
                    connect, "");
                if (!connect) continue;
                print("\nWarning: Don't press CTRL+C, snap connect is in progress...\n\n");
                const int connected = ConnectSelectedEntities(answer, settings);
                // Keeps the first non-zero status. Passes ending in 3, 0 and 5 make the wizard
                // return 3.
                if (failed == 0) failed = connected;
                break;
            }
            bool another = false;
            PromptYesNo(
                "\nWould you like to connect to another Snapshot copy {y, n}[n]?: ", another, "");
            if (!another) return failed;
        }
    });
}
