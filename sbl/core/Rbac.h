// File-based access rights: on each storage system the storage administrator keeps, in the
// directory "kvprbac" of a volume, one small text file per host ("kv" HOST ".prbac") and one
// for every other host ("kvgeneric.prbac"). The text begins with one permission keyword
// (compared without regard to case, over the keyword's length); the host's level on the
// system decides whether a command may create, change or use storage there.
//
// Rbac holds no state: it reaches the system through the storage-system object and reports
// through the calling operation.
#ifndef SBL_CORE_RBAC_H
#define SBL_CORE_RBAC_H

#include <string>
#include <vector>

class ErrorReport;
class Operation;

class Rbac {
  public:
    // Permission levels, the index of permKeyWords.
    enum Level {
        NONE = 0,
        SNAP_CREATE = 1,
        SNAP_USE = 2,
        SNAP_ALL = 3,
        STORAGE_CREATE_DELETE = 4,
        STORAGE_USE = 5,
        STORAGE_ALL = 6,
        ALL_ACCESS = 7,
        LEVEL_COUNT = 8
    };
    static const char* const permKeyWords[LEVEL_COUNT];
    static constexpr const char* prbacDir = "kvprbac";
    // Stands for "neither file could be read".
    static constexpr const char* noPermFile = "File not found";
    // At most this many bytes of a file are read.
    static constexpr int kMaxRead = 64;

    // The access file of hostName on the storage system: "/vol/VOLUME/kvprbac/kvHOST.prbac",
    // the volume from "rbac-vol-name" ("vol0": the system's root volume). 0 or the status of
    // naming or acquiring the system or of asking its root volume (with a report).
    static int getRbacFullFileName(const std::string& filerName, Operation* operation,
                                   std::string& path, const std::string& hostName);
    // The text of the first of files (full paths on the system) that can be read, at most
    // kMaxRead bytes: found, and text a new allocation (free it) or null for an empty file.
    // After a failed read the operation's error reports are put back to before (copies of
    // them). 0 or the status of naming or acquiring the system. This and getRbacFullFileName
    // reach the storage system: they ask the storage objects' table (RbacAccessFileCalls), and
    // answer 126 until one is handed over.
    static int readAccessFile(const std::string& filerName, Operation* operation,
                              const std::vector<std::string>& files,
                              const std::vector<ErrorReport>& before, char*& text, bool& found);
    // This host's permission text on the system: its own file, else the generic one, else
    // "ALL ACCESS" (with all-access-if-rbac-unspecified) or "File not found". text is a new
    // allocation (free it) or null for an empty file. Reports of failed reads are dropped;
    // the operation's earlier reports always stay.
    static int getRbacPerms(const std::string& filerName, Operation* operation, char*& text);
    // Whether this host has the required level (a Level) on the system. A non-zero status
    // only when the text could not be had; a refusal is granted == false.
    static int verifyRbacPerms(int required, const std::string& filerName, Operation* operation,
                               bool& granted);
    // Prints this host's level on the system and the commands it allows.
    static int showAccessPermissions(const std::string& filerName, Operation* operation);

    // The access file's name of a host: "kv" HOST ".prbac" ("generic" names every other host).
    static std::string accessFileName(const std::string& hostName);
    // The level a permission text begins with, or -1 when it begins with no keyword.
    static int levelOfText(const char* text);
    // Whether a permission text grants the required level.
    static bool grants(const char* text, int required);
    // The report of showAccessPermissions for a text (null: an empty file).
    static std::string permissionReport(const char* text, const std::string& filerName,
                                        const std::string& fileList);
};

// The storage objects' answers to Rbac::getRbacFullFileName and Rbac::readAccessFile, with their
// arguments, handed over while the program starts (sbl/storage/Filer.cpp).
struct RbacAccessFileCalls {
    int (*fullFileName)(const std::string& filerName, Operation* operation, std::string& path,
                        const std::string& hostName);
    int (*readFile)(const std::string& filerName, Operation* operation,
                    const std::vector<std::string>& files, const std::vector<ErrorReport>& before,
                    char*& text, bool& found);
};

// Makes calls the table Rbac asks; true, so that it can initialise a static.
bool set_rbac_access_file_calls(const RbacAccessFileCalls& calls);

#endif  // SBL_CORE_RBAC_H
