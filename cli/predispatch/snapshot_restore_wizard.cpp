// The snapshot restore wizard (snapshot_restore_wizard.h).
//
// The daemon runs a restore as a job and answers the request with the job's tag at once; the
// wizard polls the job's state every two seconds in the foreground and then reads its result.
// Every call has a fresh service context of its own.
#include "cli/predispatch/snapshot_restore_wizard.h"

#include <stdio.h>
#include <unistd.h>

#include <set>

#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/wizards.h"
#include "soap/soapH.h"

namespace {

// The exit statuses of the two refusals force overrides, and the numbers of their reports:
// other failures end with the same statuses, so the status alone does not tell them.
constexpr int kSubsetStatus = 103;
constexpr int kSubsetMessage = 1862;
constexpr int kDiskGroupStatus = 102;
constexpr int kDiskGroupMessage = 1095;
// The job state of a finished job and of an aborted one, and the id of an unknown tag.
constexpr int kJobDone = 1;
constexpr int kJobAborted = 3;
constexpr int kJobNotFound = 72;

void print(const std::string& text) {
    WizardPrint(text);
}

void selectAll(const HostResources* resources, WizardEntities& entities) {
    for (WizardEntity& entity : entities) {
        if (entity.selected) continue;
        std::vector<ResourceRef> ancestors;
        CollectAncestors(entity.name, resources, entity.type, ancestors);
        for (const ResourceRef& ref : ancestors) {
            WizardEntity* a = FindEntityOfType(ref.first, ref.second, entities);
            if (a == nullptr || (a->selected && a->selectedAsParent && a->selectedAsChild))
                continue;
            a->selected = a->selectedAsParent = a->selectedAsChild = a->implied = true;
        }
        entity.selected = true;
    }
}

// The job's wait: 0 once it has ended, or the failure that ended the wait (its text out).
int waitForJob(const std::string& tag, std::string& errorText) {
    int unreachable = 0;
    for (;;) {
        int messageId = 0;
        int state = 0;
        {
            WizardContext context;
            state = GetSnapshotJobStatus(context.get(), tag, messageId);
        }
        if (state == kJobDone) return 0;
        if (state == kJobAborted) {
            errorText = "Restore Job has been cancelled tag " + tag;
            return kRestoreAborted;
        }
        if (messageId == kJobNotFound) {
            errorText = "Job not found tag " + tag;
            return kRestoreJobUnknown;
        }
        // A call that got no answer: the daemon may be restarting; it is given a while.
        unreachable = state == -1 || messageId == -1 ? unreachable + 1 : 0;
        if (unreachable >= kRestoreUnreachablePolls) {
            errorText = "Could not reach the daemon for the state of the restore job tag " + tag;
            return kRestoreDaemonGone;
        }
        sleep(kRestorePollSeconds);
    }
}

void printSuccess(const RestoreWizardSettings& settings, const char* lunLabel) {
    struct Kind {
        const char* label;
        bool (*of)(int);
    } kinds[] = {
        {" FS:    ", [](int t) { return t == kResourceFileSystem; }},
        {" LVOL:  ", [](int t) { return t == kResourceHostVolume; }},
        {" DG:    ", [](int t) { return t == kResourceDiskGroup; }},
        {lunLabel, IsLunResource},
    };
    std::string text = "\nSuccessfully restored ";
    for (const Kind& kind : kinds) {
        std::string names;
        for (const WizardEntity& e : settings.entities)
            if (e.selected && kind.of(e.type)) names += (names.empty() ? "" : ", ") + e.name;
        if (!names.empty()) text += std::string("\n\t") + kind.label + names;
    }
    print(text + "\nfrom snapshot " + settings.snapshotName + "\n");
}

// The failure's text after its report's number, when the daemon gave one.
void printFailure(const RestoreWizardSettings& settings, const std::string& errorText,
                  int messageId) {
    if (!errorText.empty()) {
        char number[32] = "";
        if (messageId > 0)
            snprintf(number, sizeof number, "%04d-%03d ", messageId / 1000, messageId % 1000);
        print("\n" + std::string(number) + errorText);
    }
    print("\nSnap restore failed: " + settings.snapshotName + "\n");
}

}  // namespace

ForceOffer ForceOfferFor(int result, int messageId) {
    if (result == kSubsetStatus && messageId == kSubsetMessage) return ForceOffer::kSubset;
    if (result == kDiskGroupStatus && messageId == kDiskGroupMessage)
        return ForceOffer::kDiskGroupChanged;
    return ForceOffer::kNone;
}

int SelectRestoreEntities(RestoreWizardSettings& settings) {
    return RunWizardStep([&] {
        WizardContext context;
        HostResources* resources = nullptr;
        if (int result = ShowEntitiesAndFetchResources(context, settings.snapshotName,
                                                       settings.entities, resources))
            return result;
        WizardEntities& entities = settings.entities;
        for (;;) {
            std::string answer;
            PromptAnswer(
                "\nYou can provide comma separated multiple entity names or press <enter> \nto "
                "select all the entities.\n\nEnter the entity name(s) <enter>: ",
                answer, true, "", true);
            std::set<std::string> names;
            SplitCommaList(answer, names);
            if (names.empty()) {
                selectAll(resources, entities);
                return 0;
            }
            size_t count = 0;
            for (std::string name : names) {
                Trim(name);
                WizardEntity* entity = LookUpEntity(name, entities);
                if (entity == nullptr) continue;
                if (entity->selected) {
                    PrintAlreadySelected(name);
                    continue;
                }
                entity->selected = true;
                std::vector<ResourceRef> ancestors, descendants;
                CollectAncestors(entity->name, resources, entity->type, ancestors);
                count += MarkAncestors(ancestors, entities, AncestorRule::kRestore);
                bool hasChildren = false;
                CollectDescendants(entity->name, resources, entity->type, descendants, hasChildren);
                count += MarkDescendants(descendants, entities) + 1;
                if (count >= entities.size()) break;
            }
            if (count > 0) return 0;
        }
    });
}

int AskRestoreHostSettings(RestoreWizardSettings& settings) {
    settings.force = false;
    return AskClusterSharing(settings.clustered, settings.shared);
}

int PrintRestoreSummary(const RestoreWizardSettings& settings) {
    std::string list;
    std::string command = "kelvane snap restore ";
    std::set<int> typesStarted;
    for (const WizardEntity& e : settings.entities) {
        if (!e.isShown()) continue;
        list += e.name + ", ";
        if (!e.isExplicit()) continue;
        const char* word = e.type == kResourceDiskGroup    ? " -dg "
                           : e.type == kResourceHostVolume ? " -lvol "
                           : e.type == kResourceFileSystem ? " -fs "
                           : e.type == kResourceLun        ? " -lun "
                                                           : nullptr;
        if (word != nullptr && typesStarted.insert(e.type).second) command += word;
        command += e.name + " ";
    }
    if (list.size() >= 2) list.resize(list.size() - 2);
    print("\nConfiguration Summary:\n\nSnapshot Name        \t\t: " + settings.snapshotName +
          "\nEntity name(s)       \t\t: " + list + "\nDevice type            \t\t: ");
    PrintClusterState(settings.clustered, settings.shared);
    print("\n");
    command += " -snapname " + settings.snapshotName;
    if (settings.clustered)
        command += std::string(" -devicetype") + (settings.shared ? " shared" : " dedicated");
    print("\nThe equivalent CLI command is:\n\t'" + command + "'\n");
    return 0;
}

void FillRestoreResources(struct soap* context, KVCommon__ArrayOfKVStorageResource*& resources,
                          const WizardEntities& entities) {
    SoapNew(resources, context, soap_new_KVCommon__ArrayOfKVStorageResource);
    for (const WizardEntity& e : entities) {
        if (!e.isExplicit()) continue;
        KVCommon__KVStorageResource* resource = nullptr;
        SoapNew(resource, context, soap_new_KVCommon__KVStorageResource);
        resource->ResourceType = e.type;
        resource->ResourceName = SoapText(context, e.name);
        resources->KVStorageResource.push_back(resource);
    }
}

_KVSnapshotV11__KVSnapshotRestore* BuildRestoreRequest(struct soap* context,
                                                       const SnapshotAnswer* answer,
                                                       const RestoreWizardSettings& settings) {
    _KVSnapshotV11__KVSnapshotRestore* request = nullptr;
    SoapNew(request, context, soap_new__KVSnapshotV11__KVSnapshotRestore);
    SoapNew(request->ArrayOfSnapshotRestoreParam, context,
            soap_new_KVSnapshotV11__ArrayOfSnapshotRestoreParam);
    KVSnapshotV11__SnapshotRestoreParam* param = nullptr;
    SoapNew(param, context, soap_new_KVSnapshotV11__SnapshotRestoreParam);
    request->ArrayOfSnapshotRestoreParam->SnapshotRestoreParam.push_back(param);
    param->Snapshots = CopyFirstLocator(context, answer);
    FillRestoreResources(context, param->Resources, settings.entities);
    // The daemon's plain restore.
    param->RestoreMethod = 0;
    param->Force = NewFlag(context, settings.force);
    if (settings.clustered) request->Shared = NewFlag(context, settings.shared);
    return request;
}

int RestoreSnapshot(const SnapshotAnswer* answer, const RestoreWizardSettings& settings,
                    std::string& errorText, int& messageId) {
    errorText.clear();
    messageId = 0;
    return RunWizardStep([&] {
        std::string tag;
        {
            WizardContext context;
            _KVSnapshotV11__KVSnapshotRestore* request =
                BuildRestoreRequest(context.get(), answer, settings);
            _KVSnapshotV11__KVSnapshotRestoreResponse* response = nullptr;
            SoapNew(response, context.get(), soap_new__KVSnapshotV11__KVSnapshotRestoreResponse);
            const std::string endpoint = GetDaemonEndpoint();
            if (ServiceCall(context.get(), [&] {
                    return soap_call___KVSnapshotHttp__KVSnapshotRestore(
                        context.get(), endpoint.c_str(), "", request, *response);
                }) != SOAP_OK) {
                soap_print_fault(context.get(), stderr);
                fflush(stderr);
                return 1;
            }
            tag = TextOf(response->JobId);
            if (tag.empty()) {
                // A refused request starts no job: what the daemon said is the failure's text.
                errorText = response->Message != nullptr ? TextOf(response->Message->text) : "";
                if (errorText.empty()) errorText = "The daemon started no restore job.";
                return static_cast<int>(kRestoreNoJob);
            }
        }
        if (int failed = waitForJob(tag, errorText)) return failed;
        WizardContext context;
        const int result = GetSnapshotJobResult(context.get(), tag, errorText, messageId);
        if (result == -1 && errorText.empty())
            errorText = "Could not read the result of the restore job tag " + tag;
        return result;
    });
}

void PrintSelectedLuns(const RestoreWizardSettings& settings) {
    std::string names;
    for (const WizardEntity& e : settings.entities)
        if (e.isExplicit() && e.type == kResourceLun) names += (names.empty() ? "" : ", ") + e.name;
    print(names);
}

int RunRestoreWizard(const std::vector<std::string>&) {
    return RunWizardStep([] {
        print(
            "\nThis wizard helps you to restore a host entity from a snapshot copy \ncontaining "
            "one of the following:\n\t* LUN(s).\n\t* Disk group(s), host volume(s) and file "
            "system(s) created on a LUN and \non shared storage system.\n");
        PrintSnapshotFormatHint();
        // A restore that did not come about fails the wizard, whatever later snapshots'
        // restores do; so does a refusal whose force the user declined.
        int failed = 0;
        for (;;) {
            RestoreWizardSettings settings;
            WizardContext snapshotContext;
            AskSnapshot("\n\nEnter the Snapshot copy you want to restore from: ", snapshotContext,
                        settings.snapshotName, settings.snapshotAnswer);
            const SnapshotAnswer* answer = settings.snapshotAnswer;
            for (;;) {
                settings.entities.clear();
                settings.clustered = settings.shared = settings.force = false;
                if (int result = LoadSnapshotEntities(answer, settings.entities)) return result;
                if (int result = SelectRestoreEntities(settings)) return result;
                print("\nTrying to find out whether the host is clustered...\n");
                if (int result = AskRestoreHostSettings(settings)) return result;
                print("\nThe host is found to be ");
                PrintClusterState(settings.clustered, settings.shared);
                print("\n");
                PrintRestoreSummary(settings);
                bool restore = false;
                PromptYesNo(
                    "\nDo you want to restore storage based on this configuration{y, n}[n]?:",
                    restore, "");
                if (restore) break;
            }
            print("\nWarning: Don't press CTRL+C, snap restore is in progress...\n");
            std::string errorText;
            int messageId = 0;
            const int result = RestoreSnapshot(answer, settings, errorText, messageId);
            switch (result == 0 ? ForceOffer::kNone : ForceOfferFor(result, messageId)) {
                case ForceOffer::kSubset:
                    print(
                        "\nYou are trying to restore a subset of an entity.\n\nFollowing LUN(s) "
                        "belong to host entities:\n\t\t");
                    PrintSelectedLuns(settings);
                    print("\nUse force restore to override warning and complete restore.\n");
                    PromptYesNo(
                        "\nWould you like to perform force restore {y, n, ?}[n]?: ", settings.force,
                        "\nAn error occurs if you try to restore a LUN which is a subset of the "
                        "\nhost volumes and/or file systems in each disk group. To override this "
                        "\nerror you can use force option.");
                    break;
                case ForceOffer::kDiskGroupChanged:
                    print("\nDiskgroup configuration has changed since snapshot copy " +
                          settings.snapshotName +
                          " was taken. \nPlease use force option to override warning and complete "
                          "restore.\n");
                    PromptYesNo("\nWould you like to perform force restore {y, n}[n]?: ",
                                settings.force, "");
                    break;
                case ForceOffer::kNone:
                    if (result == 0)
                        printSuccess(settings, " LUN:   ");
                    else
                        printFailure(settings, errorText, messageId);
                    break;
            }
            int outcome = result;
            if (settings.force) {
                outcome = RestoreSnapshot(answer, settings, errorText, messageId);
                if (outcome == 0)
                    printSuccess(settings, " LUN:  ");
                else
                    printFailure(settings, errorText, messageId);
            }
            if (failed == 0) failed = outcome;
            bool another = false;
            PromptYesNo("\nWould you like to restore another Snapshot copy {y, n}[n]?: ", another,
                        "");
            if (!another) return failed;
        }
    });
}
