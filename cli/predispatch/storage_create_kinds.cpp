// The four kinds of the storage create wizard (storage_create_kinds.h).
//
// A kind keeps the host record and (but for raw LUNs) the host's storage resources in service
// contexts of its own, so that both outlive the restarts after a "no" at the confirmation;
// everything the creation record holds lives in the pass's context.
#include "cli/predispatch/storage_create_kinds.h"

#include <signal.h>
#include <stdio.h>

#include <memory>

#include "cli/predispatch/auto_detection.h"
#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/storage_create_frame.h"
#include "cli/predispatch/storage_create_steps.h"
#include "common/crbl_errors.h"
#include "soap/soapH.h"

namespace {

// Carries out the dialogue of each storage kind and sends the finished creation record to the
// daemon. A run function builds a Kind, fetches the host data once, then loops: choose storage,
// ask the kind's own questions, confirm and create. A "no" at the confirmation starts the loop
// again with the same host data and record; a failing step leaves it with its status. Storage must
// be chosen before LUNs are named or defaulted, because those steps use that answer. The name
// checks need the resource list, which the raw LUN kind never fetches or uses.
const char kNamesAsAPart[] =
    "\nDo you want to specify name(s) for the LUN(s) that will be created as a \npart of this "
    "wizard: {y, n}[n]?: ";
const char kNamesAsPart[] =
    "\n\nDo you want to specify name(s) for the LUN(s) that will be created as \na part of this "
    "wizard: {y, n}[n]?: ";
const char kConfirmation[] =
    "\nDo you want to create storage based on this configuration{y, n}[y]?: ";
const char kBadHostVolume[] = "\nInvalid format for host volume name\n";
const char kBadDiskGroupName[] = "\nInvalid characters in DG Name";

void print(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

// The default is what the answer starts from, so it has to match the bracketed letter in the
// question: false for "[n]", true for "[y]".
bool ask(const char* question, bool defaultAnswer) {
    bool answer = defaultAnswer;
    PromptYesNo(question, answer, "");
    return answer;
}

std::string askRequired(const char* question) {
    std::string answer;
    PromptAnswer(question, answer, true, "", false);
    return answer;
}

// What a kind keeps across its questions and restarts.
struct Kind {
    // Keeps both pointers without owning them; they belong to the pass and must outlive this
    // object.
    Kind(struct soap* context, KVProvision__StorageCreateParam* creation)
        : context_(context), creation_(creation) {}

    // The host record: 0, or GetHostInfo's failure.
    int fetchHost() { return GetHostInfo(&hostContext_.soap, &host_, true, &noStorage_); }

    // The common start of the disk group, host volume and file system kinds.
    int fetchResourcesAndHost(int resourceFailure, bool withFileSystem) {
        // Fetches the resources before the host record and stops at the first failure.
        // resourceFailure lets the caller decide what a failed resource fetch means to the wizard:
        // 1 ends it, 101 still lets the user start another pass. A failed host fetch returns its
        // own status.
        print("\nFetching storage resources. Please wait...");
        resourceContext_ = std::make_unique<OwnServiceContext>();
        if (GetStorageResources(&resourceContext_->soap, &resources_, &noStorage_) !=
            CRBL_AUTODETECTION_SUCCESS)
            return resourceFailure;
        const int status = fetchHost();
        if (status != 0) return status;
        // The disk group and host volume records are created even if the user never names either,
        // since later steps write through these pointers without checking them. The file system
        // record exists only for the kind that asks for it.
        SoapNew(creation_->DiskGroup, context_, soap_new_KVProvision__DiskGroupCreateParam);
        SoapNew(creation_->HostVolume, context_, soap_new_KVProvision__HostVolumeCreateParam);
        if (withFileSystem)
            SoapNew(creation_->FileSystem, context_, soap_new_KVProvision__FileSystemCreateParam);
        return 0;
    }

    // Has to run after fetchHost and before the LUN steps, which read answer_.
    int chooseStorage() {
        return ChooseStorageSystemAndVolume(&hostContext_.soap, host_, answer_, entry_, noStorage_);
    }

    // The common end: true once the request was sent, with what CreateStorage answered in
    // created (0, or the failure's status); false to ask again.
    bool confirmAndCreate(bool volumeManager, int& created) {
        // Shows the summary first, so the question refers to what is on the screen. On "no",
        // created is left alone and the caller's loop asks everything again; on "yes" the caller
        // returns created, even when it is a failure.
        PrintCreateSummary(creation_, volumeManager);
        if (!ask(kConfirmation, true)) return false;
        // From here on the daemon creates: an interrupt can no longer take the request back.
        signal(SIGINT, API_handler);
        created = CreateStorage(context_, creation_);
        // Back to the handler the wizard installed, because another pass of questions may follow.
        signal(SIGINT, handler);
        return true;
    }

    // The list is attached to the record only on success, so a failed dialogue leaves LunInfo as
    // it was. Each success replaces the list rather than adding to it, which keeps names from an
    // earlier round out.
    int askLunNames(bool severalLuns) {
        KVProvision__ArrayOfLunCreateParam* list = nullptr;
        const int status = AskLunNames(context_, answer_, list, entry_, severalLuns);
        if (status == 0) creation_->LunInfo = list;
        return status;
    }

    // Stands in for named LUNs: the record still needs a LUN entry, as the summary takes the
    // storage system and volume from it.
    void useDefaultLun() { creation_->LunInfo = DefaultLunList(context_, answer_); }

    // Without a host record there are no volume types to offer, so the step fails with 1, which
    // also ends the wizard. The choice is written into the HostVolume record, which must already
    // exist.
    int chooseVolumeManager() {
        if (host_ == nullptr) return 1;
        ListVmTypes(host_->VolumeTypes);
        return ChooseVolumeManager(context_, creation_->HostVolume, host_->VolumeTypes);
    }

    // Whether the name is already the host's entity of that type.
    bool inUse(const std::string& name, int type) const {
        // A copy goes into the lookup, so the caller's name stays as typed for the record and for
        // messages.
        std::string asked = name;
        int found = kEntityNone;
        // Both parts matter: a name that matches an entity of another type doesn't count as taken.
        // A failed lookup counts as not in use.
        return MatchEntityName(asked, resources_, found) == CRBL_AUTODETECTION_SUCCESS &&
               found == type;
    }

    void reportInUse(const std::string& name) const { print(name + " name already in use\n\n"); }

    // A dg/hostvol answer: true with its parts when well formed and neither part is in use.
    bool checkHostVolumeName(const std::string& typed, std::string& diskGroup,
                             std::string& volume) {
        // The typed text must split into two parts with something left of the second after
        // trimming: "dg1/vol1" gives "dg1" and "vol1", while "dg1/ " is refused. The output
        // strings are written only on success.
        std::string first, second;
        if (!SplitAtSlash(typed, first, second) || Trim(second).empty()) {
            print(kBadHostVolume);
            return false;
        }
        creation_->HostVolume->Logical = true;
        std::string full = first + "/" + second;
        // The full name is tested first, so an existing "dg1/vol1" is reported as such. Otherwise
        // an existing disk group alone is enough to refuse: with "dg1" present, "dg1/new" is
        // reported as "dg1" in use. A host volume named here therefore always comes with a new
        // disk group.
        const char* taken = inUse(full, kEntityHostVolume)   ? full.c_str()
                            : inUse(first, kEntityDiskGroup) ? first.c_str()
                                                             : nullptr;
        if (taken != nullptr) {
            reportInUse(taken);
            // Withdraws the mark set above, as no volume was accepted.
            creation_->HostVolume->Logical = false;
            return false;
        }
        diskGroup = first;
        volume = second;
        return true;
    }

    // Fills both names from one dg/hostvol answer. It sets no creation flag; the callers mark
    // createHostVolume themselves.
    void setHostVolume(const std::string& diskGroup, const std::string& volume) {
        creation_->HostVolume->Name = SoapText(context_, volume);
        creation_->DiskGroup->Name = SoapText(context_, diskGroup);
    }

    // For a disk group named on its own. Unlike setHostVolume it also raises the flag that asks
    // for the group to be created.
    void setDiskGroup(const std::string& name) {
        creation_->DiskGroup->Name = SoapText(context_, name);
        creation_->addCreateDg = NewTrue(context_);
    }

    // A disk-group name asked until its characters are valid.
    static std::string askDiskGroupName(const char* question, bool required) {
        std::string name;
        PromptAnswer(question, name, required, "", false);
        // An optional name may be left empty and then skips the character check, so pressing enter
        // ends the loop. A required one has to pass IsValidName whatever was typed.
        while (!IsValidName(name) && (required || !name.empty())) {
            print(kBadDiskGroupName);
            PromptAnswer(question, name, required, "", false);
        }
        return name;
    }

    struct soap* context_;
    KVProvision__StorageCreateParam* creation_;
    // Holds the host record for the life of the Kind, so host_ stays usable through every restart
    // of the dialogue.
    OwnServiceContext hostContext_;
    // Created only by fetchResourcesAndHost; for a raw LUN it stays null, as does resources_.
    std::unique_ptr<OwnServiceContext> resourceContext_;
    KVCommon__KVHost* host_ = nullptr;
    _KVDiscovery__KVDiscoveryStorageResourceListInfoResponse* resources_ = nullptr;
    // Handed to both fetches by address and then to the storage choice, so the fetches have to
    // come first.
    bool noStorage_ = false;
    StorageAnswer answer_;
    KVCommon__StorageSystemInfo* entry_ = nullptr;
};

// LUN names and their size, or one default LUN record and the disk-group size.
int askLunsOrDiskGroupSize(Kind& kind, const char* question) {
    // Decides which size is asked for. Named LUNs get a LUN size; otherwise one default LUN record
    // is used and the size is that of the disk group. The summary follows this by printing
    // -lunsize or -dgsize.
    if (ask(question, false)) {
        int status = kind.askLunNames(true);
        if (status == 0) status = AskSize(kind.context_, kLunSize, kind.creation_);
        return status;
    }
    kind.useDefaultLun();
    return AskSize(kind.context_, kDiskGroupSize, kind.creation_);
}

// The one kind that skips the resource list: it checks no name against the host's entities, so it
// needs just the host record.
int runLunCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    Kind kind(context, creation);
    print("\nGetting storage systems configured in the host ... ");
    int status = kind.fetchHost();
    if (status != 0) return status;
    for (;;) {
        if ((status = kind.chooseStorage()) != 0) return status;
        if ((status = kind.askLunNames(true)) != 0) return status;
        if ((status = AskSize(context, kLunSize, creation)) != 0) return status;
        if ((status = AskDeviceType(context, kind.host_, creation)) != 0) return status;
        // status doubles as the create result. It is returned only when the request was sent;
        // after a "no" the next round overwrites it.
        if (kind.confirmAndCreate(true, status)) return status;
    }
}

int runDiskGroupCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    Kind kind(context, creation);
    // With 101 a failed resource fetch is remembered as the wizard's failure, yet the user is
    // still asked about more storage. The host volume and file system kinds pass 1, which stops
    // the wizard.
    int status = kind.fetchResourcesAndHost(101, false);
    if (status != 0) return status;
    for (;;) {
        if ((status = kind.chooseStorage()) != 0) return status;
        if ((status = kind.chooseVolumeManager()) != 0) return status;
        std::string name = Kind::askDiskGroupName("\n\nEnter the disk group name: ", true);
        // Two separate checks: askDiskGroupName returns only names with valid characters, and this
        // loop rejects those the host already has as a disk group.
        while (kind.inUse(name, kEntityDiskGroup)) {
            kind.reportInUse(name);
            name = Kind::askDiskGroupName("\nEnter the disk group name: ", true);
        }
        kind.setDiskGroup(name);
        // Set here because this kind doesn't go through checkHostVolumeName, which marks the
        // volume logical for the others.
        creation->HostVolume->Logical = true;
        if ((status = askLunsOrDiskGroupSize(kind, kNamesAsAPart)) != 0) return status;
        if ((status = AskDeviceType(context, kind.host_, creation)) != 0) return status;
        if (kind.confirmAndCreate(true, status)) return status;
    }
}

int runHostVolumeCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    Kind kind(context, creation);
    int status = kind.fetchResourcesAndHost(1, false);
    if (status != 0) return status;
    for (;;) {
        if ((status = kind.chooseStorage()) != 0) return status;
        if ((status = kind.chooseVolumeManager()) != 0) return status;
        std::string diskGroup, volume;
        // The loop has no body: checkHostVolumeName prints the reason for a refusal itself and
        // fills diskGroup and volume once it accepts.
        while (!kind.checkHostVolumeName(
            askRequired("\n\nEnter the host volume name in dg/hostvol format: "), diskGroup,
            volume)) {
        }
        kind.setHostVolume(diskGroup, volume);
        creation->createHostVolume = NewTrue(context);
        if ((status = askLunsOrDiskGroupSize(kind, kNamesAsAPart)) != 0) return status;
        if ((status = AskDeviceType(context, kind.host_, creation)) != 0) return status;
        if (kind.confirmAndCreate(true, status)) return status;
    }
}

// The optional host-volume question of the file system kind: true when one was named.
bool askOptionalHostVolume(Kind& kind) {
    // Pressing enter gives up naming a volume and returns false, upon which the callers ask for a
    // disk group name instead.
    for (;;) {
        std::string typed;
        PromptAnswer(
            "\nEnter the host volume name in dg/hostvol format or press <enter> to use \ndefault "
            "name: ",
            typed, false, "", false);
        if (typed.empty()) return false;
        // Raised before the name is checked and lowered again after a refusal. If the user then
        // presses enter, the flag exists but says false.
        kind.creation_->createHostVolume = NewTrue(kind.context_);
        std::string diskGroup, volume;
        if (kind.checkHostVolumeName(typed, diskGroup, volume)) {
            kind.setHostVolume(diskGroup, volume);
            kind.creation_->HostVolume->Logical = true;
            return true;
        }
        *kind.creation_->createHostVolume = false;
    }
}

const char kOptionalDiskGroup[] =
    "\nEnter the disk group name or press <enter> to use default name: ";

// The answer about LUN names splits the dialogue: named LUNs have their size asked before the
// volume and group names, the default LUN afterwards, and then as a disk group size. In both
// branches a disk group is asked for only if no host volume was named, since dg/hostvol already
// includes one.
int fileSystemWithVolumeManager(Kind& kind) {
    struct soap* context = kind.context_;
    KVProvision__StorageCreateParam* creation = kind.creation_;
    int status = kind.chooseVolumeManager();
    if (status != 0) return status;
    creation->HostVolume->Logical = true;
    if (ask(kNamesAsPart, false)) {
        if ((status = kind.askLunNames(true)) != 0) return status;
        if ((status = AskSize(context, kLunSize, creation)) != 0) return status;
        if (askOptionalHostVolume(kind)) return 0;
        const std::string name = Kind::askDiskGroupName(kOptionalDiskGroup, false);
        // Enter means the default name, so the record's disk group is left unnamed and no create
        // flag is raised for it.
        if (name.empty()) return 0;
        // The named LUNs are checked already; a disk group of that name is the daemon's to
        // refuse.
        if (kind.inUse(name, kEntityDiskGroup)) kind.reportInUse(name);
        kind.setDiskGroup(name);
        // Needed again although it was set above: a refused host volume name in between has
        // cleared it.
        creation->HostVolume->Logical = true;
        return 0;
    }
    if (!askOptionalHostVolume(kind)) {
        std::string name;
        PromptAnswer(kOptionalDiskGroup, name, false, "", false);
        // The empty answer is tested first, so it ends the loop without a lookup and stands for
        // the default name.
        while (!name.empty() && kind.inUse(name, kEntityDiskGroup)) {
            kind.reportInUse(name);
            PromptAnswer(kOptionalDiskGroup, name, false, "", false);
        }
        if (!name.empty()) kind.setDiskGroup(name);
    }
    kind.useDefaultLun();
    if ((status = AskSize(context, kDiskGroupSize, creation)) != 0) return status;
    return AskDeviceType(context, kind.host_, creation);
}

// With no disk group in play the size is always a LUN size, and the name question allows a single
// LUN (false), where the other kinds allow several. Each later step runs only while status is
// still 0.
int fileSystemWithoutVolumeManager(Kind& kind) {
    int status = 0;
    if (ask(kNamesAsAPart, false))
        status = kind.askLunNames(false);
    else
        kind.useDefaultLun();
    if (status == 0) status = AskSize(kind.context_, kLunSize, kind.creation_);
    if (status == 0) status = AskDeviceType(kind.context_, kind.host_, kind.creation_);
    return status;
}

int chooseFileSystemType(Kind& kind) {
    const KVCommon__ArrayOfFileSystemType* types =
        kind.host_ != nullptr ? kind.host_->FileSystemTypes : nullptr;
    int count = 0;
    ListFsTypes(types, count);
    // 7 serves as "nothing chosen yet": the question below repeats as long as the code has this
    // value, and the search through the list passes over it.
    int code = 7;
    // With just one type on offer the user isn't asked. The count comes from ListFsTypes, so types
    // is read only after that call has counted one entry.
    if (count == 1) {
        // The one type the list names; codes it cannot name are not offered.
        for (int listed : types->FileSystemType) {
            std::string name;
            FsTypeName(listed, name);
            if (listed == 7 || name.empty()) continue;
            code = listed;
            print("Taking '" + name + "' as file system.");
            break;
        }
    } else {
        while (code == 7) FsTypeFromName(askRequired("\nSelect any one file system type: "), code);
    }
    // The record gets the provisioning number, not the wizard's code: a choice of 6 is stored as
    // 5, which the summary turns back into "UFS".
    SoapNew(kind.creation_->FileSystem->FileSystemType, kind.context_, soap_new_int);
    *kind.creation_->FileSystem->FileSystemType = ProvisionFsType(code);
    return 0;
}

int runFileSystemCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    Kind kind(context, creation);
    int status = kind.fetchResourcesAndHost(1, true);
    if (status != 0) return status;
    for (;;) {
        if ((status = kind.chooseStorage()) != 0) return status;
        // Its result needs no check, because it returns 0 on every path; a bad answer is dealt
        // with by asking again inside it.
        chooseFileSystemType(kind);
        const bool volumeManager =
            ask("\n\nDo you want to create a file system with lvm {y, n}[y]?: ", true);
        std::string path = askRequired("\nEnter the mount path: ");
        // Only a path already known as a file system is refused; the same text matching another
        // type of entity is accepted.
        while (kind.inUse(path, kEntityFileSystem)) {
            kind.reportInUse(path);
            path = askRequired("\nEnter the mount path: ");
        }
        // A new list each round. Appending to the old one would keep the mount path of a
        // configuration the user had just turned down.
        KVCommon__ArrayOfName* mounts = nullptr;
        SoapNew(mounts, context, soap_new_KVCommon__ArrayOfName);
        mounts->Name.push_back(SoapText(context, path));
        creation->FileSystem->MountPoints = mounts;
        status = volumeManager ? fileSystemWithVolumeManager(kind)
                               : fileSystemWithoutVolumeManager(kind);
        if (status != 0) return status;
        creation->createFileSystem = NewTrue(context);
        // The user's choice reaches the summary here: without a volume manager the printed command
        // carries -nolvm.
        if (kind.confirmAndCreate(volumeManager, status)) return status;
    }
}

// The kind's function is a template argument, so the four entry points share one null check and
// one guard. A null context or record returns 1 before run can dereference it, and 1 makes the
// wizard stop.
template <int (*run)(struct soap*, KVProvision__StorageCreateParam*)>
int guardedKind(struct soap* context, KVProvision__StorageCreateParam* creation) {
    if (context == nullptr || creation == nullptr) return 1;
    return GuardedStep([&] { return run(context, creation); });
}

}  // namespace

int RunLunCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    return guardedKind<runLunCreate>(context, creation);
}

int RunDiskGroupCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    return guardedKind<runDiskGroupCreate>(context, creation);
}

int RunHostVolumeCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    return guardedKind<runHostVolumeCreate>(context, creation);
}

int RunFileSystemCreate(struct soap* context, KVProvision__StorageCreateParam* creation) {
    return guardedKind<runFileSystemCreate>(context, creation);
}
