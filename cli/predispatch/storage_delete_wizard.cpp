// The storage delete wizard (storage_delete_wizard.h).
#include "cli/predispatch/storage_delete_wizard.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "cli/kelvane/run_perl_cli.h"
#include "cli/predispatch/console_helpers.h"

extern char** environ;

const char kStorageDeleteWizardIntroduction[] =
    "\nThis wizard guides you through the process of deleting storage on the \nhost above a "
    "Tessaly Storage System LUN. The wizard can work in the \nfollowing manners:\n\t* LUN(s): "
    "Delete one or more LUNs on the Storage System that is mapped \nto the host. \n\t* File "
    "system: Delete one or more file systems.\n\t* Host volume (or logical volume): Delete one "
    "or more host volume. \n\t* Disk group (or volume group): Delete one or more pool of disks "
    "(i.e. \na Disk Group).\n";

namespace {

const char kNamesQuestion[] =
    "\nEnter the entity name(s) you want to delete (separate multiple entities \nwith comma): ";
const char kConfirmation[] =
    "\nDo you want to delete storage based on this configuration {y, n} [n]?: ";

void print(const std::string& text) {
    fputs(text.c_str(), stdout);
    fflush(stdout);
}

bool isKnownType(int type) {
    return type >= kEntityFileSystem && type <= kEntityLun;
}

bool contains(const std::vector<std::string>& words, const char* word) {
    for (const std::string& w : words)
        if (w == word) return true;
    return false;
}

// The entity into its summary line and its vector, its switch before the first of its kind.
// Returns the vector it went into.
std::vector<std::string>& addEntity(DeleteCommands& commands, int type, const std::string& name) {
    std::string* line = nullptr;
    const char* heading = nullptr;
    const char* typedSwitch = nullptr;
    std::vector<std::string>* words = &commands.hostWords;
    switch (type) {
        case kEntityFileSystem:
            line = &commands.fileSystems, heading = "File system(s)\t: ", typedSwitch = "-fs";
            break;
        case kEntityHostVolume:
            line = &commands.hostVolumes, heading = "Host volume(s)\t: ", typedSwitch = "-lvol";
            break;
        case kEntityDiskGroup:
            line = &commands.diskGroups, heading = "Disk group(s)\t: ", typedSwitch = "-dg";
            break;
        default:
            line = &commands.luns, heading = "LUN(s)\t: ", typedSwitch = "-lun";
            words = &commands.lunWords;
            break;
    }
    if (line->empty()) *line = heading;
    *line += name + ", ";
    if (!contains(*words, typedSwitch)) words->push_back(typedSwitch);
    words->push_back(name);
    return *words;
}

void askFullOption(const EntityRecord& entity, DeleteCommands& commands) {
    const std::string& name = entity.name;
    std::string text = "kelvane cannot delete " + name + ", deleting " + name +
                       " \nwill destroy all of the data on the following associated host "
                       "entities\n\n";
    if (entity.type == kEntityDiskGroup) {
        std::string volume = entity.diskGroupHostVolume;
        MetaDevicePathToName(volume);
        text += "Host volume:   " + volume + "\n";
    }
    if (!entity.hostVolumeFileSystem.empty())
        text += "File System:   " + entity.hostVolumeFileSystem + "\n";
    text += "\nUsing full option will delete all the entitie(s) associated with " + name +
            ". \nElse " + name + " can not be deleted\n";
    print(text);
    bool full = false;
    PromptYesNo("\nWould you like to proceed with full option?{y, n}[n]:", full, "");
    // Without it the entity stays in the command, for the daemon to refuse.
    if (full) commands.full = true;
}

void addUndetected(const EntityRecord& entity, DeleteCommands& commands) {
    print("\nAuto detection failed for the entity " + entity.name +
          ".\nIf you know the type of the entity, select from the following list\n\n"
          "lun\tdg\tlvol\tfs");
    static const struct {
        const char* word;
        int type;
    } kChoices[] = {{"lun", kEntityLun},
                    {"dg", kEntityDiskGroup},
                    {"lvol", kEntityHostVolume},
                    {"fs", kEntityFileSystem}};
    int type = kEntityNone;
    while (type == kEntityNone) {
        std::string typed;
        PromptAnswer("\nEnter entity type: ", typed, true, "", false);
        for (const auto& choice : kChoices)
            if (typed == choice.word) type = choice.type;
        if (type == kEntityNone) print("Invalid choice entered.\n");
    }
    addEntity(commands, type, entity.name);
    if (!commands.hostInUse()) return;
    std::string manager;
    PromptAnswer("\nPlease enter the volume manager type:", manager, true, "", false);
    commands.hostWords.push_back("-vmtype");
    commands.hostWords.push_back(manager);
}

std::string commandText(const std::vector<std::string>& words) {
    std::string text = "\n\nThe equivalent CLI command is:\n\t'";
    for (const std::string& word : words) text += word + " ";
    return text + "'\n";
}

// Runs the command line in a child and waits for it: the child's exit status (the command's
// own, its report printed by the command), 1 when no child could be made.
int runInChild(const std::vector<std::string>& words, pid_t (*makeChild)()) {
    fflush(stdout);
    fflush(stderr);
    const pid_t child = makeChild();
    if (child < 0) {
        // The user confirmed this command: say that it did not run.
        std::string line;
        for (const std::string& word : words) line += (line.empty() ? "" : " ") + word;
        fprintf(stderr, "\nFailed to run '%s': %s\n", line.c_str(), strerror(errno));
        fflush(stderr);
        return 1;
    }
    if (child == 0) {
        std::vector<std::string> copies = words;
        std::vector<char*> argv;
        for (std::string& word : copies) argv.push_back(word.data());
        argv.push_back(nullptr);
        run_perl_cli(static_cast<int>(copies.size()), argv.data(), environ);
    }
    int status = 0;
    pid_t waited;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    if (waited < 0) return 1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Ended by a signal: the shell's convention.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

int storageDeleteWizard() {
    print(kStorageDeleteWizardIntroduction);
    for (;;) {
        std::string names;
        do {
            PromptAnswer(kNamesQuestion, names, true, "", false);
        } while (names.compare(0, 1, "?") == 0);
        print("\nDetecting the entity type...\n");
        std::map<int, EntityRecord> entities;
        ListEntities(names, entities);
        DeleteCommands commands;
        PlanDeletion(entities, commands);
        PrintDeletion(commands);
        bool confirmed = false;
        PromptYesNo(kConfirmation, confirmed, "");
        if (!confirmed) continue;
        return RunDeletion(commands);
    }
}

}  // namespace

void PlanDeletion(const std::map<int, EntityRecord>& entities, DeleteCommands& commands) {
    for (const auto& [index, entity] : entities) {
        if (!isKnownType(entity.type)) {
            addUndetected(entity, commands);
            continue;
        }
        print("\n'" + entity.name + "' detected as " + EntityTypeWord(entity.type) + "\n\n");
        std::vector<std::string>& words = addEntity(commands, entity.type, entity.name);
        if (entity.shared && !commands.deviceTypeAdded) {
            print("The device is found to be shared.\n");
            words.push_back("-devicetype");
            words.push_back("shared");
            commands.deviceTypeAdded = true;
        }
        if ((entity.type == kEntityHostVolume || entity.type == kEntityDiskGroup) && entity.related)
            askFullOption(entity, commands);
    }
    if (commands.full) commands.hostWords.push_back("-full");
}

void PrintDeletion(const DeleteCommands& commands) {
    std::string text = "\nConfiguration Summary:\n";
    for (const std::string* line :
         {&commands.fileSystems, &commands.hostVolumes, &commands.diskGroups, &commands.luns})
        if (line->size() >= 2) text += "\n" + line->substr(0, line->size() - 2);
    if (commands.lunsInUse()) text += commandText(commands.lunWords);
    if (commands.hostInUse()) text += commandText(commands.hostWords);
    print(text);
}

int RunDeletion(const DeleteCommands& commands, pid_t (*makeChild)()) {
    if (makeChild == nullptr) makeChild = fork;
    int failed = 0;
    if (commands.lunsInUse()) failed = runInChild(commands.lunWords, makeChild);
    if (commands.hostInUse()) {
        const int status = runInChild(commands.hostWords, makeChild);
        if (failed == 0) failed = status;
    }
    return failed;
}

int StorageDeleteWizard() {
    try {
        return storageDeleteWizard();
    } catch (const std::bad_alloc&) {
        fputs("\n", stderr);
        fputs("\n Error (Command error 9000-182): Out of memory\n", stderr);
        fflush(stderr);
        return 101;
    } catch (int status) {
        // A failed query of the lister, reported already: nothing was deleted, and the wizard
        // says so with the query's status.
        return status != 0 ? status : 1;
    } catch (...) {
        return 1;
    }
}
