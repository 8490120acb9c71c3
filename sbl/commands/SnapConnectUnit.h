// The units of work of snap connect: one disk group, file system directly on LUNs, or raw LUN
// per SnapConnectUnit; the NFS file systems of one storage volume per SnapConnectNfsUnit. The
// unit lists are held by value, so a unit owns what it points to (its host-entity sets and soft
// pointers) and copying one copies those deeply: two units never delete the same object. The
// web-service records a unit points to live in the request's memory and are shared by copies.
#ifndef SBL_COMMANDS_SNAPCONNECTUNIT_H
#define SBL_COMMANDS_SNAPCONNECTUNIT_H

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/host/FileSpecSet.h"

class KVCommon__ArrayOfSourceLunConnectInfo;
class KVSnapshotV11__ConnectedResource;

// Unit kinds.
enum { UNIT_DG = 0, UNIT_FS = 1, UNIT_RAW_LUN = 2 };

// (source volume, snapshot, volume clone) of a volume clone made for a dataset request.
struct SnapDatasetClone {
    std::string sourceVolume;
    std::string snapshot;
    std::string cloneVolume;
};

struct SnapConnectUnit {
    // Every other field starts empty, zero or null.
    SnapConnectUnit(const std::string& base, int unitKind);
    SnapConnectUnit(const SnapConnectUnit& other);
    SnapConnectUnit(SnapConnectUnit&& other) noexcept;
    SnapConnectUnit& operator=(const SnapConnectUnit&) = delete;
    SnapConnectUnit& operator=(SnapConnectUnit&&) = delete;
    ~SnapConnectUnit();

    // Source-LUN connect information of the web-service response; set by the connect.
    KVCommon__ArrayOfSourceLunConnectInfo* connectInfo = nullptr;
    // Disk-group name (UNIT_DG), file-system name (UNIT_FS) or the source LUN's soft-pointer
    // name (UNIT_RAW_LUN): the "basefilespec name" of the traces.
    std::string baseName;
    // Destination disk group (UNIT_DG), destination file system or base name (UNIT_FS), empty
    // (UNIT_RAW_LUN).
    std::string destName;
    // Copies of the command's sets that belong to this base, in command order.
    FileSpecSetList fileSpecSets;
    HeldSoftPointer baseSoftPtr;      // not filled by the unit builders
    HeldSoftPointer destBaseSoftPtr;  // the prepared destination base host entity
    // Source LUNs of the unit (UNIT_RAW_LUN: exactly one).
    SoftPointerList lunSoftPtrs;
    std::string baseDevName;  // free for the connect's own use; empty when made
    // Name-generator index shared by every name of snapLunNames.
    int nameIndex = 0;
    // Names of the new LUNs; UNIT_RAW_LUN: the destination LUN's short name.
    std::list<std::string> snapLunNames;
    // Free space the unit's disk-group metadata needs in a volume clone (bytes).
    uint64_t cloneSpace = 0;
    int kind;
    // Device configuration texts of the unit's LUNs when the destination needs them.
    std::list<std::string> deviceConfigInfos;
    // (source volume, volume clone) pairs the unit may reuse.
    std::list<std::pair<std::string, std::string>> reusableClones;
    std::vector<KVSnapshotV11__ConnectedResource*> connectedResources;  // request memory
    std::vector<SnapDatasetClone> datasetClones;
    // Source LUN name to the snapshot to clone it from.
    std::map<std::string, std::string> lunSnapNames;
};

struct SnapConnectNfsUnit {
    SnapConnectNfsUnit() = default;
    SnapConnectNfsUnit(const SnapConnectNfsUnit& other);
    SnapConnectNfsUnit(SnapConnectNfsUnit&& other) noexcept;
    SnapConnectNfsUnit& operator=(const SnapConnectNfsUnit&) = delete;
    SnapConnectNfsUnit& operator=(SnapConnectNfsUnit&&) = delete;
    ~SnapConnectNfsUnit();

    std::string filerVolName;                  // "<storage system>:/vol/<volume>"
    std::string cloneVolName;                  // "<storage system>:/vol/<clone>"; empty until named
    FileSpecSetList fileSpecSets;              // the NFS sets of the volume, command order
    SoftPointerList destFsSoftPtrs;            // one per set once prepared
    SoftPointerList filerDirSoftPtrs;          // the volume's or directory's, per set
    SoftPointerList destFilerDirSoftPtrs;      // one per set once prepared
    // The snapshot the directories come from for a dataset request; empty otherwise.
    std::string snapName;
    // The host lacks NFS export permission on a source directory.
    bool exportPermissionNeeded = false;
};

#endif  // SBL_COMMANDS_SNAPCONNECTUNIT_H
