// What the portset and igroup commands share: each keeps, per storage system, the name of one
// storage-side object (portset or igroup) in a host file (NameTableFile), and offers add, list
// and delete. The twins differ only in their texts, message numbers, file key and lock, and in
// the check an add makes on the storage system, so the steps live here once.
//
// An add or a delete holds the file's host-wide lock from its read to its write-back, so two
// commands changing the same file at once cannot undo each other's change.
#ifndef SBL_COMMANDS_NAMETABLEOPERATION_H
#define SBL_COMMANDS_NAMETABLEOPERATION_H

#include <list>
#include <string>

#include "sbl/core/NameTableFile.h"
#include "sbl/core/Operation.h"

class Filer;

class NameTableOperation : public Operation {
  public:
    // The twin's texts and numbers.
    struct Kind {
        const char* objectName;  // report object name: "PortsetOperation"
        const char* word;        // "portset"
        const char* fileKey;     // "portset-file"
        int lockType;            // Operation::portsetFileLock
        int addType, listType, deleteType;
        const char* heading;  // second column heading: "portset name"
        size_t headingWidth;  // its least width
        int msgOpenRead, msgOpenWrite, msgEmptySystem, msgNoEntry, msgEmptyName;
        const char* emptyNameText;  // "Empty Portset Name"
    };

    NameTableOperation(int cmdType, const Kind& kind) : Operation(cmdType), kind(kind) {}

    // Attaches the record: 17 for a caller not allowed root-only commands, 1 for a type not of
    // the family. Add: the first storage-system element is the name, the others the systems;
    // list and delete: every element is a system.
    int init(int cmdType, command_info* cmdInfo);
    // Gives back any storage-layer object still held; 0.
    int deinit() {
        Operation::deinit();
        return 0;
    }

    // The commands: the plain status of the last failing storage system (a write-back failure
    // wins).
    int addEntries();
    int listEntries();
    int deleteEntries();

    // One read or one write of the file under its lock: 0, 6 with a report, or 127.
    int readMap();
    int writeMap();
    // 0 unless the management server checks rights; else the check of "KV.Config.Write" (add)
    // or "KV.Config.Delete" (delete) on the storage system; other types ask nothing.
    int checkConfigRights(const std::string& filerName, int cmdType);

    const NameTableFile::Map& getMap() const { return map; }
    const std::list<std::string>& getFilerNames() const { return filerNames; }
    const std::string& getName() const { return name; }

    // The listing as list prints it: the heading, the dash line and one line per entry, each
    // column padded to its width (no limit on a line's length).
    static std::string formatListing(const NameTableFile::Map& map, const char* heading,
                                     size_t headingWidth);

  protected:
    // The storage system's check of the name before an add stores it: 0 to store, else the
    // item status (with the report made there). typedName is the system as the user named it.
    virtual int checkOnSystem(Filer& filer, const std::string& typedName) = 0;

    // The file's path from the configuration (empty when not set).
    std::string filePath() const;
    // Read and write without the lock (the caller holds it when parallel operations are on).
    int readUnlocked();
    int writeUnlocked();
    // The commands' steps; their statuses may be layered codes of the storage calls.
    int addRun();
    int listRun();
    int deleteRun();
    int lock();
    int unlock();

    const Kind& kind;
    NameTableFile::Map map;
    std::list<std::string> filerNames;
    std::string name;
};

#endif  // SBL_COMMANDS_NAMETABLEOPERATION_H
