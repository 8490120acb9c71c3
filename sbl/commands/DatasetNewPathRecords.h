// What the restore to new paths and the backup connect work with besides their units: the
// snapshot view the parameter checks read (a snapshot of the storage system and its table of
// contents), and the unit of work of one loopback connect.
#ifndef SBL_COMMANDS_DATASETNEWPATHRECORDS_H
#define SBL_COMMANDS_DATASETNEWPATHRECORDS_H

#include <list>
#include <string>
#include <vector>

#include "sbl/commands/DatasetRestoreRecords.h"

struct soap;
class DatasetOperation;

// The snapshot of one restore parameter as the checks need it. The operation keeps it until it
// ends (its table of contents may be read again by the connects).
class NewPathSnapshotView {
  public:
    virtual ~NewPathSnapshotView() = default;
    // Whether the file system at the mount point was an NFS file system in the snapshot.
    virtual int isNfsFileSystem(const std::string& mountPoint, bool& nfs) = 0;
    // The long names of the LUNs under a "FileSystem" or "DiskGroup" stack.
    virtual int lunsOfStack(const std::string& name, const std::string& typeName,
                            std::list<std::string>& luns) = 0;
};

// One storage-resource mapping the connect reported: types and names of source and new entity.
struct NewPathMapping {
    int sourceType = 0;
    std::string sourceName;
    int newType = 0;
    std::string newName;
    bool hasShared = false;
    bool shared = false;
};

// One loopback connect of a restore to new paths: the unit, who asks, and what came back.
struct RestoreNewPathUnit {
    UniqueRestoreNewPathParam param;
    DatasetOperation* operation = nullptr;
    struct soap* requestContext = nullptr;
    std::vector<NewPathMapping> mappings;
    std::string errorText;
    bool succeeded = false;
    int status = 0;
};

#endif  // SBL_COMMANDS_DATASETNEWPATHRECORDS_H
