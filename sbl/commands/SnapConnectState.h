// The working state of one snap connect. It lives in the call (SnapOperation::snapConnect) and
// is handed by reference to each phase: set-up and unit preparation, clones, mapping, NFS
// volume clones, discovery and activation, and the closing steps. The closing steps release and
// free what the connect made or acquired, in the order the connect needs, by clearing the
// fields that hold it; what a way out past them leaves, the fields give back with the state.
// "Borrowed" fields belong to someone else; "acquired" objects are released
// (SblCommon::release), not deleted.
#ifndef SBL_SNAPCONNECTSTATE_H
#define SBL_SNAPCONNECTSTATE_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/host/FileSpecSet.h"

struct soap;
struct STOC_info;
class SoftPointer;
class Snapshot;
class SnapshotTOC;
class FilerVolume;
class _KVSnapshotV11__KVSnapshotConnectResponse;
class KVCommon__SourceLunConnectInfo;
class KVSnapshotV11__ConnectedResource;

struct SnapConnectState {
    // Made and given back where the held table and volume are whole types.
    SnapConnectState();
    ~SnapConnectState();
    SnapConnectState(const SnapConnectState&) = delete;
    SnapConnectState& operator=(const SnapConnectState&) = delete;

    // ----- the call ----------------------------------------------------------------------------
    struct soap* soapContext = nullptr;  // borrowed: the request's SOAP context (may be null)
    // Borrowed: the web-service response, touched only for command types 44 and 76.
    _KVSnapshotV11__KVSnapshotConnectResponse* response = nullptr;
    // Status of the last step; what snapConnect returns.
    int status = 0;
    // Set when the connect leaves without the closing steps (cluster set-up, restricted clone,
    // shared device type with NFS, deferred NFS-only status, multipath assistant look-up):
    // nothing has been changed on the host or the storage system by then.
    bool endedBeforeClosing = false;

    // ----- set-up (whole command) --------------------------------------------------------------
    std::string snapName;                          // first entry of m_snapNames
    HeldSoftPointer snapshotSoftPtr;               // Snapshot::makeCname of snapName
    Snapshot* snapshot = nullptr;                  // acquired; released by the closing steps
    // The table of contents in use: the one ownedStoc holds (read from the snapshot), or the
    // operation's m_stoc_p for a dataset request (borrowed; the operation deletes it).
    SnapshotTOC* stoc = nullptr;
    Held<SnapshotTOC, DeleteObject<SnapshotTOC>> ownedStoc;
    const STOC_info* stocGeneralInfo = nullptr;  // borrowed: the general block inside stoc
    bool spaceReservation = false;
    bool spaceReservationUndecided = true;  // in/out flag of resolveSpaceReservation
    bool isWebServiceRequest = false;       // command type 44 or 76
    bool persistentMount = true;            // the command does not ask for nopersist
    bool readOnly = false;                  // the readonly option
    bool nfsOnly = false;                   // Operation::isNfsOnly
    bool hasIncompleteSuffix = false;
    std::string incompleteSuffix;            // from the last ".CREATE_INCOMPLETE_" to the end
    std::list<SnapConnectUnit> units;        // LUN-based units, creation order (own their data)
    std::list<SnapConnectNfsUnit> nfsUnits;  // one per storage volume (own their data)
    std::string cloneMethod;                 // "optimal", "unrestricted" or "lunclone"
    // Source LUNs of all units (raw LUN: its LUN; disk group / file system: the LUNs the table
    // lists for it), unit order.
    SoftPointerList allLunSoftPtrs;
    // Destination host entities the prepare calls returned (LUN-based and NFS units).
    SoftPointerList preparedFileSpecSoftPtrs;
    SoftPointerList lunFilerSoftPtrs;  // distinct storage systems of allLunSoftPtrs
    int totalLunClones = 0;            // sum of the units' lunSoftPtrs sizes
    // The three name lists every prepare call fills: disk groups, host volumes, mount points.
    std::list<std::string> reservedDgNames;
    std::list<std::string> reservedHostVolNames;
    std::list<std::string> reservedMountPoints;
    bool discoveryRetry = false;  // a disk group needed device discovery
    // holdDiskGroupNames took the volume-manager lock; releaseDiskGroupNames lets it go.
    bool dgNamesHeld = false;
    // The deep copies of the last prepared NFS unit's host-entity sets (each unit deletes the
    // previous unit's; the closing steps delete the last one's).
    FileSpecSetList nfsFileSpecSetCopies;

    // ----- LUN and volume clones (whole command) -----------------------------------------------
    bool backupLunClone = false;  // a dataset request must use LUN clones
    // (source volume name, clone volume name) generated so far.
    std::list<std::pair<std::string, std::string>> generatedCloneNames;
    // For each volume clone made for the LUN-based units, at the same place in both lists:
    // "<system>:<volume path>" of the source and of the clone.
    std::list<std::string> origVolumeNames;
    std::list<std::string> cloneVolumeNames;
    // "<system>:/vol/<clone>" of the volume clones in cloneVolumeNames that were reused, not
    // made, by this connect: the undo leaves them.
    std::list<std::string> reusedCloneVolumeNames;

    // ----- LUN and volume clones, mapping (the unit being connected; reset per unit) -----------
    std::string cloneType;                    // "restricted" for "optimal", else "unrestricted"
    std::string splitMode;                    // Operation::getEnableSplitClone
    std::list<std::string> snapLunNames;      // new LUN names, order of the unit's lunSoftPtrs
    SoftPointerList unitLunSoftPtrs;          // copies of the unit's lunSoftPtrs
    SoftPointerList relatedSoftPtrs;          // related snapshots + copy of snapshotSoftPtr
    std::list<std::string> createdClones;     // volume clones made for this unit, in order
    SoftPointerList newLuns;                  // the unit's new LUNs (mapping fills it)
    int twinvolResvType = 2;                  // Operation::getTwinvolResvType

    // ----- per source LUN (the LUN being cloned and mapped) ------------------------------------
    std::string newLunName;                        // entry of snapLunNames for the LUN
    std::string cloneSnapName;                     // snapshot to clone from
    std::string reuseCloneName;                    // volume clone to reuse, or empty
    std::string cloneName;                         // generated volume-clone name
    HeldSoftPointer cloneVolSoftPtr;               // the volume clone used
    std::string newLunVolumeName;                  // volume holding the new LUN
    HeldSoftPointer newVizizSoftPtr;               // until it joins newLuns; null until made
    KVCommon__SourceLunConnectInfo* connectRecord = nullptr;          // request memory
    std::vector<KVSnapshotV11__ConnectedResource*> connectedRecords;  // request memory

    // ----- mapping and closing (whole command) -------------------------------------------------
    SoftPointerList allNewLuns;              // new LUNs of all finished units, unit order
    SoftPointerList nfsFilerDirSoftPtrs;     // destination directories of NFS units
    SoftPointerList volumeCloneSplitLuns;    // new LUNs in a clone to split at the end
    std::string failedReservationLuns;       // object names, each followed by one blank
    std::list<std::string> lockedSnapshots;  // snapshots existing LUN clones keep locked
    ErrorReportList savedReports;            // reports saved before the VM clean-up

    // ----- NFS volume clones -------------------------------------------------------------------
    std::list<std::string> createdNfsClones;  // cloneKey of every NFS volume clone made, in order
    // "<system>:/vol/<clone>" of every NFS volume clone this connect made, added the moment it is
    // made (also for a unit that fails afterwards): the undo removes these.
    std::list<std::string> nfsCloneVolumeNames;
    // The NFS unit being connected (reset per unit).
    std::string cloneKey;
    bool cloneReused = false;
    std::string srcVolName;
    std::string cloneBareName;
    std::string nfsCloneSnapName;  // the snapshot an NFS clone is made from
    int guaranteeCode = 0;         // 0 "volume", 1 "file", 2 "none"
    std::string junctionPath;
    std::list<std::string> nfsClonePaths;
    SoftPointerList cloneDirs;  // copies of destFilerDirSoftPtrs
    bool rootListed = false;
    Held<FilerVolume> cloneVolume;  // released by the NFS phase

    // ----- discovery, activation, result -------------------------------------------------------
    std::string lockedSnapshotsText;  // each of lockedSnapshots followed by "; "
    std::string resultText;           // web-service result text
};

#endif  // SBL_SNAPCONNECTSTATE_H
