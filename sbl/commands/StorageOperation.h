// The command object of every storage and host command: storage create, connect, resize,
// disconnect, delete and show, host connect and disconnect, snapshot disconnect, and the
// web-service discovery, provisioning and host-information queries. One object serves one
// command execution in the command's child daemon: built with the command type, set up by
// init, used by exactly one command method, ended by deinit and destroyed. Phone-home builds
// one with command type 0 only to carry its host information and storage-system objects.
#ifndef SBL_STORAGEOPERATION_H
#define SBL_STORAGEOPERATION_H

#include <stdint.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sbl/core/HeldObject.h"
#include "sbl/filespec/FileSpecOperation.h"

struct soap;
struct command_info;
class SoftPointer;
class VmAssistant;
class OsAssistant;
class FsAssistant;
class KVCommon__ArrayOfKVStorageResource;
class KVCommon__ArrayOfKVStorageResourceInfo;
class KVCommon__ArrayOfKVBaseDevice;
class KVCommon__ArrayOfKVDiskGroup;
class KVCommon__ArrayOfKVFileSystem;
class KVCommon__ArrayOfKVHostVolume;

class StorageOperation : public FileSpecOperation {
  public:
    explicit StorageOperation(int cmdType);
    // Deletes the LUN soft pointers and any discovery result that was never handed over.
    ~StorageOperation() override;

    // Runs the host-entity engine's deinit, then deletes the storage-system soft pointers of a
    // show; answers the engine's status.
    int deinit();

    // ----- command methods, as the storage dispatcher calls them after a successful init ----
    // Types 6, 10, 45.
    int storageDelete();
    // Types 8, 38 to 42.
    int show();
    // Types 9, 47: the request's SOAP context (not used) and the job's response record (none
    // from the command line).
    int create(struct soap* soap, void* response);
    // Type 11.
    int resize();
    // Types 12, 25.
    int connect();
    // Type 13.
    int storageDisconnect();
    // Type 26.
    int hostDisconnect();
    // Type 37.
    int getHostEntities(struct soap* soap, void* response);
    // Type 49.
    int canCreate(struct soap* soap, void* response);

    // Whether a storage show was asked for the full host information ("-all").
    bool wantsFullHostInfo() const { return m_showAll; }

    // ----- set-up and validation, shared helpers -----------------------------------------
    // Set-up of every storage and host command: resolves the command's host entities through the
    // host-entity engine, checks the record's element lists and options against the command and
    // fills the members the command method reads. 0 when the command may run, else the status
    // of the first check that failed, with its report. The SOAP context is not used.
    int init(command_info* cmdInfo, struct soap* soap = nullptr);

    // The steps of init by command family; each answers 0 or the failing check's status.
    int initShow(command_info* cmdInfo, OsAssistant* os);
    int initCreate(command_info* cmdInfo, const std::string& fsType);
    int initConnect(command_info* cmdInfo, const std::string& fsType);
    int initResize(command_info* cmdInfo, const std::string& vmType);
    // Several LUN storage volumes under one volume-manager object only when enabled.
    int initOneFilerVolume(command_info* cmdInfo);
    int initRemoval(command_info* cmdInfo);
    // The named file systems that do not exist on the host but have a mount-table entry (in
    // vfstab, not mounted, as after a reboot), with the mount-table file's name.
    std::list<std::string> notMountedFileSystems(std::string& mountFile);
    // Refuses a command on such file systems: says they are not mounted and how to go on
    // (report 1466); CRBL_ERROR_FILESPEC_DOES_NOT_EXIST.
    int refuseNotMounted(const std::list<std::string>& names, const std::string& mountFile);
    // Storage create names at most one file system, one host volume and one disk group:
    // 206003 with report 2911 otherwise.
    int checkSingleCreateNames(command_info* cmdInfo);

    // Discovery kind and its empty result array by command type (37 to 42); 0, or 2 when the
    // array cannot be made.
    int initDiscoverySpecifics();
    // Moves the discovery result into the job's response record and puts the error reports
    // there; isEmpty becomes true when the result has no element. Always 0.
    int handOverDiscoveryResult(bool& isEmpty);
    // Without nolvm: m_size becomes the size of the one LUN that makes a disk group of
    // m_size bytes, as the host's volume manager computes it.
    int adjustLunSizeForDgCreation();
    // Prepares each LUN of m_vizizSoftPointerList for the volume manager (initDisk with the
    // format text); 206009 with the assistant's text in errorText when it refuses one.
    int vmInitLuns(const std::string& format, std::string& errorText);
    // Expands LUN names with one "*" in their last component against the LUNs of their
    // storage volume; names without "*" pass through. 10 with report 1934 for two or more.
    int getMatchingSpecs(std::list<SoftPointer*>& specs, int elementType,
                         std::list<SoftPointer*>& matchList);
    // Appends to candidates each LUN the storage system lists in the LUN's volume: the
    // cached soft pointer when the volume has one of that name, else one kept in
    // m_matchedLunSps.
    int listVolumeLuns(class Viziz& lun, class FilerVolume& volume,
                       const std::list<SoftPointer*>& cached, std::list<SoftPointer*>& candidates);
    // Sets protoFlags[p] to 1 for each transport p (0 FCP, 1 iSCSI, 2 both) of the LUNs behind
    // the host devices; devices that are no storage-system LUN are skipped without a report.
    int addProtoToArr(const std::list<SoftPointer*>& devices, int protoFlags[3]);
    // Asked on a cluster node that is not the master for a shared connect or show: whether
    // the command must run on the master (clusterWide true) or may go on here.
    int needsClusterWideExecution(bool& clusterWide);

    // Refusal of the commands this build does not carry out yet; 1 with a report.
    int notAvailable(const char* what);
    // ----- storage create: phases, LUN provisioning, clean-up ------------------------------
    // The working state of one storage create: what one phase hands on to the next and what
    // the common end (createEnd) releases, deletes and, after a failure, cleans up. Every
    // entry is released or deleted once, by createEnd; the host-stack phase only fills the
    // disk-group, host-volume and file-system entries and the two flags it owns.
    struct CreateRun {
        // Made, moved and given back where the held objects are whole types.
        CreateRun();
        ~CreateRun();
        CreateRun(CreateRun&&);
        CreateRun& operator=(CreateRun&&);
        class OsAssistant* os = nullptr;
        std::list<class VmAssistant*> vms;
        bool nolvm = false;
        // The new file system gets a persistent mount-table entry (no nopersist).
        bool persistent = true;
        bool spaceReservation = true;
        bool fsNamed = false, hvNamed = false, dgNamed = false;
        // The storage volume named with -filervol (soft pointer owned, object held).
        HeldSoftPointer filerVolSp;
        Held<class FilerVolume> filerVol;
        // The storage systems of the command (borrowed from the storage objects).
        std::list<SoftPointer*> filers;
        // The LUNs to create: names within the storage volume, or full names.
        std::list<std::string> lunNames;
        // The new LUNs waiting for their listing and checks, and the names they are shown
        // under, in the order they were created.
        class LunBatch* batch = nullptr;
        std::vector<std::string> batchNames;
        // The new LUNs' multipath devices and their paths (owned).
        std::list<SoftPointer*> metaDevices, physDevices;
        // Web-service create: one base-device record per new LUN (the response's).
        std::list<class KVCommon__KVBaseDevice*> baseDevices;
        // Disk group, host volume and file system built on the LUNs (soft pointers owned,
        // objects held), and the path a raw file system was made on.
        HeldSoftPointer dgSp;
        HeldSoftPointer hvSp;
        HeldSoftPointer fsSp;
        Held<class DiskGroup> dg;
        Held<class HostVolume> hv;
        Held<class FileSystem> fs;
        Held<class PhysicalDevice> rawPd;
        // A LUN object held while its web-service record is filled.
        Held<class Viziz> recordLun;
        // A new LUN the web-service answer could not be given (its information not read).
        std::string unreadLun;
        // What the clean-up after a failure takes back.
        bool lunsCreated = false, dgCreated = false, rawFsCreated = false;
        // Set by a step whose failure must end the command without any clean-up (the bus
        // lock, the other cluster nodes, a missing volume manager).
        bool endAtOnce = false;
        // The bus lock is held (parallel operations only).
        bool lockHeld = false;
        // vmConfigLock is held from the disk-group name check to the end (parallel operations
        // only): no other command takes the chosen name in between.
        bool dgNamesHeld = false;
    };

    // The phases of create, in order; each answers 0 or the status the command ends with.
    // Assistants, cluster-wide set-up, options.
    int createStart(CreateRun& run);
    // The storage volume or the named LUNs' storage systems, the failover warning.
    int createCheckStorage(CreateRun& run);
    // Mount point, disk-group and host-volume names: given ones checked, others generated.
    int createChooseNames(CreateRun& run);
    // The names of the LUNs to create: the named ones (which must not exist yet), or one
    // generated on the storage volume.
    int createChooseLunNames(CreateRun& run);
    // The host can take the new LUNs; the management server grants the writes.
    int createCheckHostAndRights(CreateRun& run);
    // Creates the LUNs in order, printing a progress line for each. The LUN listing and the
    // directory listing that show them are read once per volume after the last create; then
    // each LUN is checked and its line printed, in order.
    int createNewLuns(CreateRun& run);
    int createOneLunInVolume(CreateRun& run, const std::string& lunName);
    int createOneNamedLun(CreateRun& run, const std::string& lunName);
    // The LUNs of the batch checked and shown, in the order they were created; what fails
    // first is the result.
    int completeNewLuns(CreateRun& run);
    // Creates one LUN at path on the volume for the batch; its progress line
    // ("\tLUN <shownName> ... ") waits for its checks, a failed create's comes at once.
    int createLunOnVolume(CreateRun& run, class FilerVolume* volume, const std::string& shownName,
                          const std::string& path);
    // Maps, discovers, probes and prepares the new LUNs for the volume manager, under the bus
    // lock when parallel operations are enabled.
    int createMapAndDiscover(CreateRun& run);
    int createMapDiscoverLocked(CreateRun& run);
    // 0, or the failed release's status (the command then ends at once).
    int releaseCreateBusLock(CreateRun& run);
    // "LUN to device file mappings" and, for the web service, the base-device records.
    int createListDevices(CreateRun& run);
    // The web-service record of the LUN, appended to run.baseDevices.
    int addCreateBaseDevice(CreateRun& run, const SoftPointer* lunSp);
    // The command's nolvm option, as its test point answers it.
    bool readCreateNolvm();
    // A cluster-wide create connects the LUNs on the other nodes.
    int createOnOtherNodes(CreateRun& run);
    // The common end: releases what is held, cleans up after a failure (unless the failure
    // ends the command at once), deletes the run's soft pointers; answers status.
    int createEnd(CreateRun& run, int status);
    // ----- storage create: host stack and result --------------------------------------------
    // The last stretch of storage create, on the LUNs the create made, mapped and discovered:
    // the disk group, host volume and file system the command asks for (with nolvm the file
    // system directly on the one LUN), each announced on the output, then the web-service
    // result of a type-47 request (one created-storage record per LUN, sharing the host
    // records, and the text "storage create successful"). What it builds stays in run: the
    // objects for the create's end to release, the soft pointers and the flags dgCreated and
    // rawFsCreated for its clean-up. Answers the status the create ends with (0: done).
    int createHostStack(CreateRun& run, void* response);

    // The steps of createHostStack, each answering 0 or the status to end with.
    int createStackDiskGroup(CreateRun& run);
    int createStackHostVolume(CreateRun& run);
    int createStackFileSystem(CreateRun& run);
    int createStackRawFileSystem(CreateRun& run, bool persistent, std::string& mountOptions);
    int fillCreateStorageResult(CreateRun& run, void* response);
    // The host entities the create's clean-up removes after a failure: the raw file system when
    // one was made, else the disk group when one was made, else none (borrowed from run).
    static std::list<SoftPointer*> createdHostStackFileSpecs(const CreateRun& run);
    // ----- storage and host connect, disconnect and delete ----------------------------------
    // ----- connect ---------------------------------------------------------------------------
    // Checks the host-side objects of the file system to be connected and makes them in the
    // storage-layer registry (nothing changes on the host): on success fileSpec is a new soft
    // pointer the caller owns, of the disk group, or of the file system with nolvm.
    int prepareStorageConnectFileSystem(SoftPointer*& fileSpec);

    // Working state of one connect run; its soft pointers are deleted when the run ends.
    struct ConnectRun {
        bool hostConnect = false;
        bool shared = false;
        bool clusterWide = false;
        // The LUNs this run mapped (those not mapped to this host before it); the rollback
        // unmaps them. A LUN this host saw before keeps the igroups it had then.
        bool lunsMapped = false;
        SoftPointerList mappedHere;  // copies
        struct MappedBefore {
            HeldSoftPointer lun;
            std::list<std::string> igroups;
        };
        std::list<MappedBefore> mappedBefore;
        SoftPointerList fileSpecs;
        SoftPointerList metaDevices;
        SoftPointerList physDevices;
    };
    // The steps of connect; each answers 0 or the status the command ends with. rollback
    // tells whether the failure goes through the rollback.
    int connectClusterStep(ConnectRun& run);
    int connectMapLuns(ConnectRun& run, bool& rollback);
    int connectHostTransport(bool& rollback);
    int connectDiscoverLuns(ConnectRun& run, bool& rollback);
    int connectPrintDevices(ConnectRun& run);
    int connectFileSystem(ConnectRun& run);
    // Removes what exists of the host entity and unmaps the LUNs the run mapped.
    void connectRollback(ConnectRun& run);

    // ----- disconnect and delete -------------------------------------------------------------
    // The body of storage delete (disconnect false), storage disconnect (disconnect true) and
    // host disconnect (disconnect and hostOnly true); snapshot disconnect (types 6, 45) is a
    // delete of clones.
    int disconnectOrDelete(bool disconnect, bool hostOnly);
    // The LUN path of disconnectOrDelete.
    int removeNamedLuns(bool disconnect, bool hostOnly, bool full, const std::string& word);
    // Report 1486's second part for a blocking reason of checkUnmapRemoveLunsOk.
    static std::string lunsInUseReason(int reason);
    // ----- storage resize --------------------------------------------------------------------
    // Grows the disk group by its last LUN: the LUN grows on the storage system by what the
    // volume manager asks for, then the volume manager is told. metaDevices: the group's
    // multipath devices in translation order (not empty). 0 or the failing step's status.
    int resizeLunResize(class DiskGroup* dg, const std::list<SoftPointer*>& metaDevices);
    // Grows the disk group by a new LUN on its storage volume: named, sized, created, mapped,
    // discovered, prepared for the volume manager and added to the group. volumePath:
    // "system:/vol/volume[/qtree]". After a failure past the LUN's creation the LUN stays,
    // outside the group.
    int resizeAddLun(class DiskGroup* dg, class FilerVolume* volume, const std::string& volumePath);
    // A LUN name not in use on the volume, built from the disk-group name after the
    // "prefix-filer-lun" text.
    int resizeNewLunName(SoftPointer* filerVolSp, std::string& name);

    // Storage show: the command method's steps, the listing of the host entities and the LUN and
    // device listings.
  public:
    // The web-service record a discovery handler made for an entity (null when none).
    using DiscoveryRecord = class KVCommon__KVStorageResourceInfo*;

    // What the steps of one storage show hand each other. The soft pointers in the lists it
    // keeps for the show are borrowed (the operation's, the objects') unless a step says so.
    struct ShowRun {
        // Transports of the listed LUNs: FCP, iSCSI, both (addProtoToArr).
        int protoFlags[3] = {0, 0, 0};
        // A LUN, device, disk group or raw file system was listed, or a disabled disk group met.
        bool listed = false;
        // An earlier section was printed: the entity section gets its heading.
        bool heading = false;
        bool nfsListed = false;
        // 60 when a device listing lacked storage-system information.
        int incompleteStatus = 0;
        // Disk groups, host volumes and file systems listed.
        int dgCount = 0, hvCount = 0, fsCount = 0;
        std::string entityText;
        // The rows of the listed LUNs that are not connected to this host.
        std::string notConnectedText;
    };

    // How the entity listing ended: all handled; a failing call ended it (the show keeps the
    // status and skips to its wrap-up); the management server could not answer an access
    // check (the show ends at once with 84).
    enum class ListingOutcome { done, stop, ret };

    // The entity listing: a block of lines per disk group, file system on a LUN and NFS file
    // system of the list (acquired; not released here) appended to run.entityText. status
    // becomes the failing call's status for stop and ret.
    ListingOutcome listShowEntities(const std::list<class FileSpec*>& entities, ShowRun& run,
                                    int& status);

    // ----- LUN and device listings --------------------------------------------------------
    // The LUN rows of the LUNs, appended to text; leaves the error reports as they were.
    // Always 0.
    int showLuns(const std::list<SoftPointer*>& luns, std::string& text);
    // The device rows of the host devices, appended to text, each device handed with its LUN
    // to the base-device discovery handler with record. 60 when a device lacked its storage
    // system's information because of a reported storage-system failure; 84 when the
    // management server cannot answer; else the status of the last device (0 normally).
    int showDevices(const std::list<SoftPointer*>& devices, bool capabilities,
                    DiscoveryRecord record, std::string& text);
    // What sits on the connected LUNs: new soft pointers (the caller's) appended to fileSpecs
    // (disk groups, file systems on LUNs), devices (host devices of LUNs outside any disk
    // group) and notConnected (LUNs the host has no device of), each once. On failure what
    // this call appended to fileSpecs and notConnected is taken out again.
    int getFileSpecSpsFromVizizSps(const std::list<SoftPointer*>& luns,
                                   std::list<SoftPointer*>& fileSpecs, SoftPointerList& devices,
                                   SoftPointerList& notConnected);
    // Sorts the LUNs into not found, not connected and connected; prints the sections of LUNs
    // not found and of connected LUNs and devices, puts the rows of the not-connected LUNs
    // into notConnectedText and appends to fileSpecs (new soft pointers, the caller's) the disk
    // groups and file systems on the connected LUNs (with listFileSpecDevices their devices
    // are listed instead and the list stays empty). The flags are only ever set true.
    int showVdisksInfo(const std::list<SoftPointer*>& luns, std::list<SoftPointer*>& fileSpecs,
                       int protoFlags[3], bool& lunsListed, bool& somethingListed,
                       std::string& notConnectedText, bool listFileSpecDevices,
                       int& incompleteStatus);
    // The disk groups and raw or NFS file systems to list for the host entities, acquired, each
    // once, appended to entities (the caller releases them); a line in text for each file
    // spec that does not exist or lies on a disabled disk group (disabledDg then true).
    int createDgList(const std::list<SoftPointer*>& fileSpecs, std::list<class FileSpec*>& entities,
                     std::string& text, bool& disabledDg);

  private:
    // Whether a LUN passes the -devicetype filter, and whether it is shared (an igroup of
    // another host maps it).
    int lunPassesDeviceTypeFilter(const SoftPointer& lunSp, bool& passes, bool& shared);
    // The rows end with the shared column.
    bool showSharedColumn() const;
    // The cluster step of a "-devicetype shared" show; 0 to go on.
    int showClusterStep();
    // The storage-volume section: the LUNs of the volumes appended to luns.
    int showFilerVolumes(const std::list<SoftPointer*>& volumes, std::list<SoftPointer*>& luns,
                         std::string& cloneStatusText, ShowRun& run);
    // The summary, result and access-denial steps after a finished entity listing.
    int showResult(ShowRun& run, const std::list<SoftPointer*>& luns);
    // A failed listing query (types 38 to 41) whose message record carries no code yet: the
    // status, its exit status and "API execution failed".
    void setListingFailureMessage(int status);
    // On a virtual guest: the LUNs the virtualization service exported to it, traced only.
    void showGuestLuns();
    // The blocks of one disk group or one file system of the entity listing.
    ListingOutcome listShowDiskGroup(class DiskGroup* dg, const std::string& capabilitiesText,
                                     ShowRun& run, int& status);
    ListingOutcome listShowFileSystem(class FileSystem* fs, const std::string& capabilitiesText,
                                      ShowRun& run, int& status);
    // The protocol line and the device listing that end a disk group's or file system's block.
    void listShowDevices(uint32_t protocol, const std::string& actualPath,
                         const std::list<SoftPointer*>& devices, DiscoveryRecord record,
                         ShowRun& run);

  public:
    // fill their response records directly — the host-information query (type 37), the can-create
    // check (type 49) — and the discovery record builders that storage show calls for each host or
    // storage object it meets while a discovery query (types 37 to 42) runs. Bodies in
    // StorageOperationQuery*.cpp. Every record is made in the request's web-service memory and
    // belongs to the response once it is attached there.

    // ----- discovery record builders -------------------------------------------------------
    // Each does nothing and answers 0 unless the query asks for host information, a resource
    // list or the builder's own kind; then, by the first of these in that order, it appends a
    // resource entry (host information), the kind's own record (by the object's fill method)
    // or an entity record with its links (resource list). 0, or 2 when a record cannot be
    // made; an object whose record cannot be filled is left out of the answer. The callers do
    // not stop on the status. An out record is the entity record of a resource list (null
    // otherwise); a related or parent record may be null.
    int handleDiskGroupForDiscoveryKvapi(class DiskGroup* dg,
                                         class KVCommon__KVStorageResourceInfo*& record);
    // related: the entity record of the disk group or raw file system on the device.
    int handleBaseDeviceForDiscoveryKvapi(class PhysicalDevice* device, class Viziz* lun,
                                          class KVCommon__KVStorageResourceInfo* related);
    int handleHostVolumeForDiscoveryKvapi(class HostVolume* hv,
                                          class KVCommon__KVStorageResourceInfo* parent,
                                          class KVCommon__KVStorageResourceInfo*& record);
    // deviceName is not used.
    int handleRawFileSystemForDiscoveryKvapi(const std::string& deviceName, class FileSystem* fs,
                                             class KVCommon__KVStorageResourceInfo*& record);
    int handleFileSystemForDiscoveryKvapi(const SoftPointer& fsSp, class FileSystem* fs,
                                          class KVCommon__KVStorageResourceInfo* parent);

    // ----- host information ------------------------------------------------------------------
    // Appends one record per configured storage system that can be reached (its identity, its
    // volumes with their qtrees); what cannot be read is left out without a report. The SOAP
    // context is not used (the records go where systems lives). Always 0.
    int getStorageSystemInfo(struct soap* soap, class KVCommon__ArrayOfStorageSystemInfo* systems);

    // ----- listing helpers ---------------------------------------------------------------------
    // The storage path behind an NFS export name ("system:path"): the adapter's actual path, or
    // the name itself when the adapter cannot tell; on a cluster-mode system the management
    // interface, ":" and the volume behind the junction path. 0, or the failure of naming or
    // acquiring the storage system (with a no-memory report for the latter).
    int getActualExportPath(const std::string& exportName, std::string& actualPath);
    // The text of the operation's error report about the object, followed by "\n" (the report
    // is removed), or "not found, additional information not available\n\n".
    std::string takeErrorReportText(const std::string& className, const std::string& objName);

    // Appends a resource entry {type, name} to the array, made in the request's memory; 0 or 2.
    int addStorageResource(KVCommon__ArrayOfKVStorageResource* array, int type,
                           const std::string& name);
    // The request's web-service memory, null without a job or context.
    struct soap* requestSoap() const;

    // Full name ("system:/vol/volume") of the storage volume of a storage create that names no
    // LUN.
    std::string m_filervol_name;
    // Bytes: the LUN or disk-group size of a storage create; dgsize for a show or a query that
    // names a host volume, file system or disk group.
    uint64_t m_size = 0;
    // Disk-group (volume-group) name.
    std::string m_dg_name;
    // Host-volume (logical-volume) name, without the disk-group part once init has split a
    // long name.
    std::string m_hv_name;
    // File-system mount point.
    std::string m_fs_name;
    // File-system creation options of storage create ("" when absent).
    std::string m_fsopts;
    // File-system type the command works with, as the file-system assistant names it.
    std::string m_fstype;
    // Storage volumes named with storage show -filervol.
    SoftPointerList m_filerVolSoftPtrList;
    // Storage systems named with storage show -filer; gone with deinit.
    SoftPointerList m_filerSoftPtrList;
    // Volume-manager assistant holding the disk group of a storage resize; not owned.
    VmAssistant* m_vmAssistant = nullptr;
    // Storage resize adds a LUN to the disk group rather than growing its LUNs.
    bool m_addLunP = false;
    // Growth in bytes asked for by storage resize.
    uint64_t m_delta = 0;
    // Web-service results of types 37, 38, 39, 40, 42 and 41. Owned from
    // initDiscoverySpecifics until handOverDiscoveryResult moves one into the response.
    KVCommon__ArrayOfKVStorageResource* m_resourceArray = nullptr;
    KVCommon__ArrayOfKVStorageResourceInfo* m_resourceInfoArray = nullptr;
    KVCommon__ArrayOfKVBaseDevice* m_baseDeviceArray = nullptr;
    KVCommon__ArrayOfKVDiskGroup* m_diskGroupArray = nullptr;
    KVCommon__ArrayOfKVFileSystem* m_fileSystemArray = nullptr;
    KVCommon__ArrayOfKVHostVolume* m_hostVolumeArray = nullptr;
    // Storage show was given -all; the dispatcher reads it after the show.
    bool m_showAll = false;
    // Soft pointers of LUNs that wildcard names matched outside their volume's cache; owned.
    std::list<SoftPointer*> m_matchedLunSps;

    // Discovery kind of a web-service query (types 37 to 42), set by initDiscoverySpecifics.
    bool m_kvapiHostInfo = false;
    bool m_kvapiResourceList = false;
    bool m_kvapiBaseDevice = false;
    bool m_kvapiDiskGroup = false;
    bool m_kvapiHostVolume = false;
    bool m_kvapiFileSystem = false;
    // The command type is 47 (web-service storage create) / 45 (web-service snapshot
    // disconnect); set by init.
    bool m_kvapiProvisionCreate = false;
    bool m_kvapiSnapDisconnect = false;
};

// The last component of a path; trailing slashes are ignored ("a/b/" gives "b", "/" gives "").
std::string getLastPathComponent(const std::string& name);

#endif  // SBL_STORAGEOPERATION_H
