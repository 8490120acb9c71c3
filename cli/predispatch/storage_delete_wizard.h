// The storage delete wizard: the names of host storage to delete, what each is (the threaded
// entity lister, or the user where it cannot tell), and up to two command lines of the command
// language built from them: one "storage delete" for the LUNs, one for the file systems, host
// volumes and disk groups. Once confirmed each runs in a child process, the LUN command first
// and to its end before the other starts.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "cli/predispatch/entity_lister.h"

// The two command lines of an attempt and the summary lines behind them.
struct DeleteCommands {
    std::vector<std::string> lunWords{"kelvane", "storage", "delete"};
    std::vector<std::string> hostWords{"kelvane", "storage", "delete"};
    // Summary lines, each name followed by ", "; empty while no name of the kind was added.
    std::string fileSystems, hostVolumes, diskGroups, luns;
    bool deviceTypeAdded = false;
    bool full = false;

    bool lunsInUse() const { return lunWords.size() > 3; }
    bool hostInUse() const { return hostWords.size() > 3; }
};

// What the wizard says first; also the text of its help words.
extern const char kStorageDeleteWizardIntroduction[];

// The wizard's dialogue; its exit status: the first failing command's (0 when both succeeded),
// a failed query's, or 101 when out of memory.
int StorageDeleteWizard();
// Adds the listed entities in their order, asking what the lister could not settle (the
// full option, the type of a name not found, its volume manager); "-full" comes last.
void PlanDeletion(const std::map<int, EntityRecord>& entities, DeleteCommands& commands);
// The summary and the equivalent command lines.
void PrintDeletion(const DeleteCommands& commands);
// Runs the commands in use one after the other, each in a child made by makeChild, and waits
// for each; a child that cannot be made is reported on standard error and the rest go on.
// Returns the exit status of the first command that failed (1 for one that could not run), 0
// when all succeeded.
int RunDeletion(const DeleteCommands& commands, pid_t (*makeChild)() = nullptr);
