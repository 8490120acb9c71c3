// The storage create wizard's frame (storage_create_frame.h).
#include "cli/predispatch/storage_create_frame.h"

#include <signal.h>
#include <stdio.h>
#include <strings.h>

#include "cli/predispatch/console_helpers.h"
#include "cli/predispatch/storage_create_kinds.h"
#include "cli/predispatch/storage_create_steps.h"
#include "soap/soapH.h"

// Runs the storage create dialogue from its introduction to its exit status, and prints the
// summary shown before anything is created. StorageCreateWizard loops over passes; in each,
// runPass asks for a kind and hands a fresh creation record to that kind's Run function, whose
// status comes back to the loop. The kinds call back into this code: ProvisionFsType translates
// the file-system code they store, and PrintCreateSummary reads the filled record. Both rely on
// kFsTypes, so storing and printing agree on the numbering. Between passes only the first failure
// status is carried over.
const char kStorageCreateWizardIntroduction[] =
    "\nThis wizard helps you create a Tessaly LUN and make it available for \nuse on this host "
    "in one of these ways:\n\t* LUN: creates one or more LUNs and maps it to this host.  Enter "
    "'LUN' \nbelow.\n\t* File system: creates one or more LUNs, makes a file system on the LUNs "
    "\n(either with or without a volume manager) and mounts the file system on \nthis host. "
    "Enter 'filesys', 'fs' or 'filesystem' below.\n\t* Host volume: creates one or more LUNs and "
    "creates a new logical volume \nmapped by an LVM. Enter 'hostvol', 'hostvolume', 'hvol' or "
    "'lvol' below.\n\t* Disk group: creates one or more LUNs used as a pool of disks (also "
    "\ncalled a 'volume group'). Enter 'diskgroup', 'dg' or 'vg' below.\n";

namespace {

// The bracketed default has to agree with the answer runPass starts from, "LUN".
const char kKindQuestion[] =
    "\nWhat kind of storage do you want to create {LUN, diskgroup, hostvol, filesys, ?}?[LUN]: ";
const char kKindHelp[] =
    "Create a filesystem if you want to store files on the storage system.\nCreate a disk group "
    "if you want to spread your data across multiple LUNs.\nCreate a raw LUN if you want to "
    "store data directly on a LUN (e.g. using Oracle ASM)\n";

// The words of each kind, its main word first.
const struct {
    int kind;
    // Four slots per kind; shorter rows are padded with null, which the lookup has to skip. A
    // fifth word needs a larger array.
    const char* words[4];
} kKindWords[] = {
    {kStorageKindLun, {"LUN", nullptr, nullptr, nullptr}},
    {kStorageKindDiskGroup, {"diskgroup", "dg", "vg", "volumegroup"}},
    {kStorageKindHostVolume, {"hostvol", "hvol", "lvol", "hostvolume"}},
    {kStorageKindFileSystem, {"filesys", "fs", "filesystem", nullptr}},
};

// Provisioning numbers of the wizard's file-system codes, and the words of the summary.
const struct {
    // The code the wizard's own file-system questions yield; ProvisionFsType searches by this
    // column.
    int wizard;
    // The number stored in the creation record; fsTypeWord searches by this column. The two differ
    // only for UFS, 6 here against 5 there, so mixing them up goes unnoticed with the other types.
    int provision;
    const char* word;
} kFsTypes[] = {
    {0, 0, "NTFS"}, {1, 1, "JFS"}, {2, 2, "JFS2"}, {3, 3, "VXFS"}, {4, 4, "EXT3"}, {6, 5, "UFS"},
};

// Takes the number found in the record, not the wizard's code: 5 gives "UFS", while 6 matches no
// row and gives null. The summary leaves the type out on null.
const char* fsTypeWord(int provision) {
    for (const auto& row : kFsTypes)
        if (row.provision == provision) return row.word;
    return nullptr;
}

// Null for a code without a word; the summary then prints neither the volume manager nor -vmtype.
const char* vmTypeWord(int code) {
    switch (code) {
        case 0:
            return "VXVM";
        case 1:
            return "LVM";
        case 2:
            return "SVM";
        default:
            return nullptr;
    }
}

// Bytes as binary megabytes with one decimal: 1572864 becomes "1.5". The result is rounded, so the
// summary and the equivalent command can differ slightly from the exact byte count in the record.
std::string megabytes(ULONG64 bytes) {
    char text[64];
    snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

bool hasText(const char* text) {
    return text != nullptr && text[0] != '\0';
}

// One pass: the kind question until it names a kind, and that kind. Returns the kind's
// result, or 0 after help-free unknown answers.
int runPass(struct soap* context) {
    // Only the help answer comes round again; a kind and an unknown word both leave the function.
    for (;;) {
        std::string answer = "LUN";
        PromptAnswer(kKindQuestion, answer, true, "", true);
        KVProvision__StorageCreateParam* creation = nullptr;
        // Made anew on every turn, so a kind always starts with a record no earlier answer has
        // touched.
        SoapNew(creation, context, soap_new_KVProvision__StorageCreateParam);
        Trim(answer);
        switch (StorageKindFromWord(answer)) {
            case kStorageKindLun:
                return RunLunCreate(context, creation);
            case kStorageKindDiskGroup:
                return RunDiskGroupCreate(context, creation);
            case kStorageKindHostVolume:
                return RunHostVolumeCreate(context, creation);
            case kStorageKindFileSystem:
                return RunFileSystemCreate(context, creation);
            case kStorageKindHelp:
                fputs(kKindHelp, stdout);
                fflush(stdout);
                continue;
            default:
                fputs("Invalid storage entity entered.\n", stdout);
                fflush(stdout);
                // 0 rather than a failure: the wizard goes on to ask about more storage and its
                // exit status is unaffected.
                return 0;
        }
    }
}

int storageCreateWizard() {
    // The handler in force during the questions. The kinds replace it only while a create request
    // is running and then put this one back.
    signal(SIGINT, handler);
    fputs(kStorageCreateWizardIntroduction, stdout);
    fflush(stdout);
    // A pass that failed (a step, or the create itself) fails the wizard, whatever later
    // passes do: its report has been shown.
    int failed = 0;
    for (;;) {
        // Declared inside the loop so that each pass has its own context; nothing a pass allocates
        // in it may be used by the next one.
        OwnServiceContext pass;
        const int result = GuardedStep([&] { return runPass(&pass.soap); });
        // Keeps the first failure only: passes ending 101, 0 and 302 leave 101 here.
        if (result != 0 && failed == 0) failed = result;
        // A result of 1 ends the wizard without offering another pass; other failures still lead
        // to the question. An earlier failure wins: 101 followed by 1 returns 101, while 1 in the
        // first pass returns 1.
        if (result == 1) return failed;
        bool more = true;
        const int status =
            PromptYesNo("\n\nDo you want to create more storage {y, n}[y]?: ", more, "");
        if (status != 0) return status;
        if (!more) return failed;
    }
}

}  // namespace

int StorageCreateWizard() {
    return GuardedStep(storageCreateWizard);
}

// Expects the answer already trimmed, since words are compared whole: "FS" names the file system
// kind, " fs" names none. An empty answer means LUN, in line with the question's default.
int StorageKindFromWord(const std::string& answer) {
    if (answer.empty()) return kStorageKindLun;
    if (answer == "?" || strcasecmp(answer.c_str(), "help") == 0) return kStorageKindHelp;
    for (const auto& row : kKindWords)
        for (const char* word : row.words)
            if (word != nullptr && strcasecmp(answer.c_str(), word) == 0) return row.kind;
    return kStorageKindUnknown;
}

// Applied before the type goes into the record: 6 becomes 5. A code without a row comes back
// unchanged.
int ProvisionFsType(int wizardCode) {
    for (const auto& row : kFsTypes)
        if (row.wizard == wizardCode) return row.provision;
    return wizardCode;
}

// Builds the readable summary and the command side by side from the same fields, then prints them
// in one go. The record must not be null; its parts may be, and an absent part adds nothing to
// either text.
void PrintCreateSummary(const KVProvision__StorageCreateParam* creation, bool volumeManager) {
    std::string out = "\nConfiguration Summary:\n\n";
    std::string command = "kelvane storage create ";
    bool lunSizeShown = false;
    const auto* luns = creation->LunInfo;
    // The first LUN record supplies the storage system and volume for the whole list, so without
    // it this block is skipped altogether.
    if (luns != nullptr && !luns->LunCreateParam.empty() && luns->LunCreateParam[0] != nullptr) {
        const KVProvision__LunCreateParam* first = luns->LunCreateParam[0];
        const std::string system = first->StorageSystemName ? first->StorageSystemName : "";
        const std::string volume = first->StorageVolumeName ? first->StorageVolumeName : "";
        out += "Storage System     \t: " + system + "\n";
        out += "Volume Name        \t: /vol/" + volume + "\n";
        std::string lunWords = "-lun " + system + ":/vol/" + volume + "/";
        const std::string volumeWords = "-filervol " + system + ":/vol/" + volume;
        if (first->LunName != nullptr) out += "LUN Name           \t: ";
        bool named = false;
        const size_t count = luns->LunCreateParam.size();
        for (size_t i = 0; i < count; ++i) {
            const KVProvision__LunCreateParam* lun = luns->LunCreateParam[i];
            if (lun == nullptr || !hasText(lun->LunName)) continue;
            out += std::string(lun->LunName) + (i + 1 == count ? "\n" : ", ");
            lunWords += std::string(lun->LunName) + " ";
            named = true;
        }
        // With named LUNs the command lists them after one -lun, as in "-lun sys:/vol/v1/a b ";
        // with none, as for the default LUN record, it names just the volume through -filervol.
        // Both forms end in a space because -lunsize is appended without one.
        command += named ? lunWords : volumeWords + " ";
        const KVProvision__LunCreateParam* last = luns->LunCreateParam.back();
        if (last != nullptr && last->LunSize != nullptr) {
            const std::string size = megabytes(*last->LunSize);
            out += "LUN Size           \t: " + size + " MB\n";
            command += "-lunsize " + size + "m";
            lunSizeShown = true;
        }
    }
    std::string diskGroup;
    if (const auto* group = creation->DiskGroup) {
        if (hasText(group->Name)) {
            diskGroup = group->Name;
            out += "Disk Group Name    \t: " + diskGroup + "\n";
        }
        // The disk group size is a fallback: once a LUN size was shown, it is left out of both the
        // summary and the command.
        if (group->Size != nullptr && !lunSizeShown) {
            const std::string size = megabytes(*group->Size);
            out += "Disk Group size    \t: " + size + " MB\n";
            command += " -dgsize " + size + "m";
        }
    }
    if (const auto* volume = creation->HostVolume) {
        if (hasText(volume->Name)) {
            out += "Host Volume Name   \t: " + std::string(volume->Name) + "\n";
            // The disk group travels inside the volume name here, "-lvol dg1/vol1", which is why
            // -dg is added only in the branch where no volume is named.
            command += " -lvol " + (diskGroup.empty() ? "" : diskGroup + "/") + volume->Name;
        } else if (!diskGroup.empty()) {
            command += " -dg " + diskGroup;
        }
        if (volume->VolumeType != nullptr && volume->VolumeType->LogicalVolume != nullptr) {
            if (const char* word = vmTypeWord(volume->VolumeType->LogicalVolume->VolumeManager)) {
                out += "Volume Manager     \t: " + std::string(word) + "\t";
                command += " -vmtype " + std::string(word);
            }
            out += "\n";
        }
    }
    if (const auto* fileSystem = creation->FileSystem) {
        if (fileSystem->MountPoints != nullptr && !fileSystem->MountPoints->Name.empty()) {
            out += "File System Name   \t: ";
            for (const char* path : fileSystem->MountPoints->Name) {
                const std::string text = path != nullptr ? path : "";
                out += text + "\t";
                command += " -fs " + text;
            }
            out += "\n";
        }
        if (fileSystem->FileSystemType != nullptr) {
            if (const char* word = fsTypeWord(*fileSystem->FileSystemType)) {
                out += "File System Type   \t: " + std::string(word) + "\n";
                command += " -fstype " + std::string(word);
            }
        }
    }
    // Depends on the caller's argument alone, not on the record, so kinds to which the option
    // doesn't apply pass true.
    if (!volumeManager) command += " -nolvm ";
    if (creation->Shared) {
        out += "Device Type        \t: shared\n";
        command += " -devicetype shared ";
    }
    out += "\nEquivalent CLI command is:\n" + command + "\n";
    fputs(out.c_str(), stdout);
    fflush(stdout);
}
