// The snapshot disconnect wizard (snapshot_disconnect_wizard.h).
//
// The request of a pass is built in the pass's service context; a declined confirmation drops
// it and asks for a name again in the same context.
#include "cli/predispatch/snapshot_disconnect_wizard.h"

#include <ctype.h>
#include <stdio.h>

#include <map>

#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/wizards.h"
#include "soap/soapH.h"

namespace {

// Asks for one host entity at a time, works out its type, and sends a disconnect request once the
// user has confirmed the summary. Detection fills an EntityRecord, the record is turned into a
// request, and that same request feeds the summary, the service call and the closing message. An
// undetected type is asked for while the request is being built, and an unusable answer there ends
// the wizard. After each attempt the user may go on with another entity, and the status returned
// at the end is that of the last attempt.
void print(const std::string& text) {
    WizardPrint(text);
}

const char kDependants[] =
    "\nDisconnecting this file spec will disconnect all the entitie(s) \nassociated with it.Using "
    "force option can disconnect all the associated \nentitie(s).\n";
const char kForceQuestion[] =
    "\nWould you like to proceed with force option to disconnect all the \nassociated entities "
    "{y, n}[y]?: ";

// The name typed at the entity question, refused and asked again while it is not one name.
std::string askEntityName() {
    for (;;) {
        std::string name;
        PromptAnswer("\nEnter the entity name to disconnect: ", name, true, "", false);
        // A comma anywhere marks a list such as lun1,lun2, and a request carries just one entity.
        if (name.find(',') != std::string::npos) {
            print("\nInvalid entity. Multiple entity disconnect is not supported.\n");
            continue;
        }
        // The cast matters because isalnum is undefined for negative char values, which bytes
        // above 127 can produce. An empty name reads as the terminating zero and is refused below.
        // A leading slash is allowed so that paths can be entered.
        const unsigned char first = static_cast<unsigned char>(name[0]);
        if (!isalnum(first) && first != '/') {
            print("\nInvalid entity name entered.\n");
            continue;
        }
        return name;
    }
}

// The request for the record; null after "Invalid entity." (the wizard then ends with 0).
_KVSnapshotV11__KVSnapshotDisconnect* buildRequest(struct soap* context, EntityRecord& record) {
    _KVSnapshotV11__KVSnapshotDisconnect* request = nullptr;
    SoapNew(request, context, soap_new__KVSnapshotV11__KVSnapshotDisconnect);
    // Force stays false for an entity without related ones. In both branches below it is set to
    // true before the question, matching the [y] shown as the default.
    bool force = false;
    if (record.related && record.type == kEntityDiskGroup) {
        print(kDependants);
        // The conversion has to come before the text is built, because the message prints this
        // same field.
        MetaDevicePathToName(record.diskGroupHostVolume);
        std::string text = "Host volume:  " + record.diskGroupHostVolume + "\n";
        if (!record.hostVolumeFileSystem.empty())
            text += "File System:  " + record.hostVolumeFileSystem + "\n";
        print(text);
        force = true;
        PromptYesNo(kForceQuestion, force, "");
    } else if (record.related) {
        print(std::string(kDependants) + "File System:    " + record.hostVolumeFileSystem + "\n");
        force = true;
        PromptYesNo(kForceQuestion, force, "");
    }
    // The flag is sent even when it is false, so readers of the request must test its value and
    // not just its presence. Shared below differs: it is set only when true.
    request->ForceDisconnect = NewFlag(context, force);

    int type = DisconnectResourceType(record.type);
    // Reached when detection gave no type that maps to a resource type. The typed word is first
    // turned into an entity kind and then mapped like a detected one.
    if (type == kResourceNone) {
        print(
            "\nAuto detection failed. If you know the type of the entity, select from \nthe "
            "following list\nlun\tdg\tlvol\tfs");
        std::string word;
        PromptAnswer("\nEnter entity type: ", word, true, "", false);
        int code = kEntityNone;
        EntityTypeFromWord(word, code);
        if (code == kEntityNone) {
            print("Invalid entity.\n");
            return nullptr;
        }
        type = DisconnectResourceType(code);
        // Without a detected record the sharing state is not known either, so it is reset to no
        // and taken from the user's answer.
        record.shared = false;
        PromptYesNo("Enter the device type of the above entity, is the device shared: {y, n}[n]?: ",
                    record.shared, "");
    }
    SoapNew(request->StorageResources, context, soap_new_KVCommon__ArrayOfKVStorageResource);
    KVCommon__KVStorageResource* resource = nullptr;
    SoapNew(resource, context, soap_new_KVCommon__KVStorageResource);
    resource->ResourceType = type;
    resource->ResourceName = SoapText(context, record.name);
    // Exactly one resource is added, and the summary and the closing message rely on it by reading
    // the front element.
    request->StorageResources->KVStorageResource.push_back(resource);
    if (record.shared) {
        request->Shared = NewFlag(context, true);
        print("The device is found to be shared.\n");
    }
    return request;
}

const char* disconnectedWord(int type) {
    switch (type) {
        case kResourceDiskGroup:
            return " diskgroup ";
        case kResourceHostVolume:
            return " hostvolume ";
        case kResourceFileSystem:
            return " filesystem ";
        case kResourceLun:
            return " LUN ";
        default:
            return "";
    }
}

}  // namespace

// Translates detection kinds into the resource types used in requests. The two sets of constants
// are separate, so a kind must not be sent directly. Anything unlisted becomes kResourceNone,
// which makes the request builder ask for the type.
int DisconnectResourceType(int entityType) {
    switch (entityType) {
        case kEntityFileSystem:
            return kResourceFileSystem;
        case kEntityHostVolume:
            return kResourceHostVolume;
        case kEntityDiskGroup:
            return kResourceDiskGroup;
        case kEntityLun:
            return kResourceLun;
        default:
            return kResourceNone;
    }
}

// Works from the finished request, not from the record, so what the user confirms is what will be
// sent. A file system fs1 with force gives "kelvane snap disconnect -fs fs1 -full". A null request
// returns 1.
int PrintDisconnectSummary(const _KVSnapshotV11__KVSnapshotDisconnect* request) {
    if (request == nullptr) return 1;
    std::string command = "kelvane snap disconnect ";
    std::string text;
    const KVCommon__ArrayOfKVStorageResource* list = request->StorageResources;
    if (list != nullptr && !list->KVStorageResource.empty() &&
        list->KVStorageResource.front() != nullptr) {
        const KVCommon__KVStorageResource* resource = list->KVStorageResource.front();
        text += "\nConfiguration Summary:\n";
        static const struct {
            int type;
            const char* typedSwitch;
            const char* word;
        } kTypes[] = {{kResourceDiskGroup, "-dg ", "Disk Group"},
                      {kResourceHostVolume, "-lvol ", "Host Volume"},
                      {kResourceFileSystem, "-fs ", "File System"},
                      {kResourceLun, "-lun ", "LUN"}};
        // A resource type without a row adds neither a switch nor a type line, while the name is
        // still printed.
        for (const auto& row : kTypes) {
            if (row.type != resource->ResourceType) continue;
            command += row.typedSwitch;
            text += std::string("Resource Type   :  ") + row.word + "\n";
        }
        if (resource->ResourceName != nullptr) {
            command += resource->ResourceName;
            text += std::string("Entity Name     :  ") + resource->ResourceName + "\n";
        }
    }
    if (request->ForceDisconnect != nullptr && *request->ForceDisconnect) command += " -full";
    print(text + "\nThe equivalent CLI command is:\n\t'" + command + "'\n");
    return 0;
}

int RunDisconnectWizard(const std::vector<std::string>&) {
    return RunWizardStep([] {
        print(
            "\nThis command will take you through disconnecting a host entity.\nYou can "
            "disconnect any of the following:\n\t* LUN(s).\n\t* Disk group(s), host volume(s) "
            "and file system(s) created on a LUN and \non shared storage system.\n");
        int result = 0;
        for (;;) {
            WizardContext context;
            for (;;) {
                const std::string name = askEntityName();
                print("\nDetecting the entity type...\n");
                std::map<int, EntityRecord> records;
                ListEntities(name, records);
                EntityRecord record;
                record.name = name;
                // The map is ordered by kind, so when a name matches several kinds the one with
                // the lowest number is used. With no match the record keeps just the typed name,
                // and the type is asked for later.
                if (!records.empty()) record = records.begin()->second;
                if (record.type != kEntityNone)
                    print("'" + name + "' detected as " + EntityTypeWord(record.type) + "\n");
                _KVSnapshotV11__KVSnapshotDisconnect* request = buildRequest(context.get(), record);
                // The builder has already told the user why there is no request, so the wizard
                // ends here with 0.
                if (request == nullptr) return 0;
                if (int failed = PrintDisconnectSummary(request)) return failed;
                // The default is no, so the disconnect needs an explicit yes. Declining returns to
                // the name question.
                bool disconnect = false;
                PromptYesNo(
                    "\nDo you want to disconnect snap based on this configuration{y, n}[n]?:",
                    disconnect, "");
                if (!disconnect) continue;
                print("\nWARNING: Don't press CTRL+C, snap disconnect is in progress...\n\n");
                // The status is stored instead of returned, so a failed disconnect still reaches
                // the message below and the offer to continue.
                result = RunWizardStep([&] { return SnapshotDisconnect(context.get(), request); });
                const KVCommon__KVStorageResource* resource =
                    request->StorageResources->KVStorageResource.front();
                if (result == 0)
                    print(std::string("\nSuccessfully disconnected") +
                          disconnectedWord(resource->ResourceType) + resource->ResourceName);
                else
                    print("\n\nSnap disconnect failed");
                break;
            }
            bool another = false;
            PromptYesNo("\n\nWould you like to disconnect another entity {y, n}[n]?: ", another,
                        "");
            if (!another) return result;
        }
    });
}
