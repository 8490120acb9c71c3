// Base of every command on host entities (snapshot, storage, dataset and clone-split
// commands): the host entities and LUNs the command named, resolved to storage-layer objects, and
// the engine that translates, checks, provisions, discovers and removes them.
#ifndef SBL_FILESPECOPERATION_H
#define SBL_FILESPECOPERATION_H

#include <time.h>

#include <list>
#include <set>
#include <string>

#include "sbl/core/HeldObject.h"
#include "sbl/core/Operation.h"

class FilerVolume;
class SoftPointer;
class SnapshotTOC;
struct command_info;

class FileSpecOperation : public Operation {
  public:
    explicit FileSpecOperation(int cmdType);
    FileSpecOperation();
    ~FileSpecOperation() override;

    // Deletes the host-entity soft pointers, then releases every object the operation owns.
    int deinit();

    // ----- set-up: command object, stack choice, configured types, snapshot names ---------

    // Common set-up of every host-entity command, run once by the derived command's init:
    // attaches the record, chooses the host storage stack (or NFS-only mode when the host has
    // none and the command can live with that), prepares snapshot restores and connects,
    // resolves the record's host entities, LUNs and igroup names and checks the host entities
    // against the chosen stack. 0, or the status of the first step that failed with that
    // step's reports; commands outside the strict set may also get the host-entity step's
    // status back after an otherwise successful set-up.
    int init(command_info* cmdInfo);

    // The stack choice of init for the transport text and the record's vmtype and fstype
    // options (empty when absent): 0 with a usable stack selected in the storage-stack
    // library; 6 with nfsOnly set when none is usable and the command may fall back to
    // NFS-only work; 6 with report 2150, 2151 or 2152 otherwise.
    int chooseStorageStack(const std::string& transport, const std::string& vmOption,
                           const std::string& fsOption, bool& nfsOnly);

    // NFS-only mode of init (the NFS-only flag and the deferred status are set): keeps the
    // current reports aside and goes on quietly; 0 when the command may go on on NFS alone,
    // else the deferred status (saved reports put back where a SAN object was named), or
    // the OS assistant's status with report 2198 / 2199.
    int initNfsOnlyMode(command_info* cmdInfo);

    // Restore and connect preparation of init: finds the snapshot (long name formed for
    // restores), reads its table of contents, checks a restore's NFS file systems and
    // switches the storage-stack library to the snapshot's types. 0 for other commands.
    // A restore or connect record without a snapshot name: 56 with report 2113.
    int prepareSnapshotRestoreAndConnect(command_info* cmdInfo);
    // What the preparation asks of the snapshot: the long snapshot name, whether a restore
    // (a dataset restore takes the volume's dataset lock first), whether the record names host
    // files and mount options, and the file systems it names.
    struct SnapshotSetupRequest {
        std::string snapName;
        bool restore = false;
        bool datasetRestore = false;
        bool namesFiles = false;
        bool mountOptionsGiven = false;
        std::list<std::string> fileSystems;
    };
    // The preparation's snapshot side: acquires and checks the snapshot, reads its table of
    // contents, checks a restore's NFS file systems and answers in fsType, vmType and mpType
    // the storage-stack types in use, replaced by those recorded in the table. finished: the
    // preparation ends with the status answered (an NFS-only restore names a file system that
    // is not NFS). It and the two below ask the snapshot objects, which stand above this
    // folder (SnapshotSetupCalls); without them it answers 126.
    int readSnapshotForSetup(const SnapshotSetupRequest& request, std::string& fsType,
                             std::string& vmType, std::string& mpType, bool& finished);
    // Deletes m_stoc_p.
    void deleteSnapshotTOC();
    // Snapshot::makeErrorInvalidSnapNameAsLun for the operation.
    int reportSnapNameIsLunName(const std::string& snapName);

    // Refuses a record whose disk groups, host volumes, file systems, raw devices, LUNs or
    // igroups hold a control character (0x01 to 0x1f, 0x7f): 206003 with report 2962 for the
    // first such name, before anything is asked of the host or made; else 0.
    int checkHostEntityNameBytes(const command_info* record);
    // The last step of init: the record's host entities, LUNs, partial-restore ranges, the
    // configured-type checks and the igroup names; answers init's status.
    int initCommandObjects(command_info* cmdInfo, bool discoveryRequest);
    // Every host entity of m_fileSpecList on the selected file system and volume manager:
    // 0, 206853 with report 2107 / 2144 / 2145 / 2146, or the failing step's status.
    int checkConfiguredTypes();
    // A web-service restore's byte ranges appended to the LUNs and host files whose given
    // names they carry: 0, 6 (no report) for a LUN or host file that gets none, or an
    // acquire's status.
    int assignPartialRestoreRanges(command_info* cmdInfo);
    // The disk group's volume-manager type against vmType (the selected assistant's type):
    // 206853 with report messageNumber (2144, 2145 or 2146, naming givenName) on a
    // difference, else checkAllFsForSupport of the group.
    int checkDiskGroupVmType(const SoftPointer* dgSp, const std::string& vmType, int messageNumber,
                             const std::string& givenName);

    // Long snapshot name ("system:/vol/volume:snapshot") from the first element of the
    // record that leads to a storage volume: 0 with snapName replaced; 1 when none does
    // (snapName unchanged); 857, 860 (report 2114), 861 (report 2115) or a storage-system
    // lookup's status.
    int getSnapshotLongName(command_info* cmdInfo, std::string& snapName, bool nfsOnly);

    // Makes the table of contents the restore and connect preparation reads (a snapshot
    // and a qtree name); tests put their own maker here. The caller owns the result. The
    // snapshot objects' maker until tests put theirs (null without them).
    static SnapshotTOC* (*s_makeSnapshotTOC)(class Snapshot* snapshot,
                                             const std::string& qtreeName);

    // Command-type sets of the set-up.
    // May go on in NFS-only mode when no SAN stack can be selected.
    static bool isNfsOnlyFallbackCommand(int cmdType, bool snapshotListRequest);
    static bool isSnapshotRestoreCommand(int cmdType);
    static bool isSnapshotConnectCommand(int cmdType);
    // A host entity failure ends the set-up (strict) / host entities are checked against the
    // configured types (checked).
    bool isStrictCommand(bool discoveryRequest) const;
    bool isCheckedCommand(bool discoveryRequest) const;
    // ----- LUN and disk-group names, host entity creation -----------------------------------

    // Resolves the LUN names of the command, left to right, into new LUN soft pointers appended
    // to m_vizizSoftPointerList (one per name, in order; entries already appended stay when a
    // later name fails). A full name sets the current storage system and volume, a
    // volume-relative one the current volume; short names lie in the current volume. snapName
    // (may be empty) can make a storage system and volume current before the first name.
    // With shortNamesOnly no name may name a storage system or volume.
    int buildVizizSoftPointerList(const std::list<std::string>& lunNames,
                                  const std::string& snapName, bool shortNamesOnly);
    // Every LUN must exist (mustExist; else 6, report 1373) or none may exist yet (4, 1374).
    int checkLunsExistence(const std::list<SoftPointer*>& lunSps, bool mustExist);
    // Appends the decimal LUN IDs under which the LUNs are mapped, each text once.
    int getMappedLunIds(const std::list<SoftPointer*>& lunSps, std::list<std::string>& lunIds);
    // The LUNs (at least one) must lie on one storage system and one volume; else 1.
    int checkLunsOnOneFilerVolume(const std::list<SoftPointer*>& vizizSoftPtrList);
    // Expands a disk-group name holding one "*" over the disk groups of the volume managers
    // (all of them when vmType is empty); matches are appended to dgSps in the order found.
    int getMatchingDiskGroups(const std::string& pattern, const std::string& vmType,
                              std::list<SoftPointer*>& dgSps);
    // The volume manager that holds dgName (and hostVolName when not empty); vmAssistant is a
    // flavour single, not owned. vmType, when given, chooses by type name ignoring case.
    int findVolumeManagerForDg(const std::string& vmType, const std::string& dgName,
                               const std::string& hostVolName, class VmAssistant*& vmAssistant);

    // One host entity per name of the element, appended to m_fileSpecList: 0, the first failing
    // status when the list stays empty, else 261 when some name failed.
    int initFileSpecList(const struct cmd_element& element, int elementType);
    // Makes one host entity (several for a disk-group pattern in debug mode) from a name of the
    // given element type and appends its soft pointer to fileSpecList; records names that do
    // not exist (m_notExisting*) or do not resolve (m_unresolvedNames).
    int createFileSpec(int elementType, const std::string& name,
                       std::list<SoftPointer*>& fileSpecList);
    // Refuses two host entities of m_fileSpecList that cover one host volume (206003, report 1019).
    int checkDuplicateFileSpecs();
    // ----- translation down and consistency checks ----------------------------------------

    // ----- translation of host entities down to storage objects ------------------------------
    // Lists of soft pointers, compared by class and object name. Ownership of what the
    // entries point to: metaDevSps and remainingSps hold new copies (the caller's);
    // ffileSps and filerVolSps only refer to soft pointers the storage-layer objects hold.

    // The full translation: the multipath devices under the non-NFS host entities, the
    // storage-side files (NFS storage directories first, then the devices' LUNs) and their
    // distinct storage volumes. metaDevSps must be empty. On success filerVolSps is not
    // empty (a translation that reaches no storage volume fails with 11, report 2008); on
    // failure all three outputs are emptied (the metaDevSps copies deleted).
    int translateAll(const std::list<SoftPointer*>& fileSpecSps, SoftPointerList& metaDevSps,
                     std::list<SoftPointer*>& ffileSps, std::list<SoftPointer*>& filerVolSps);
    // The storage directories of NFS file systems and host files into ffileSps (each once);
    // a new copy of the soft pointer of every other host entity into remainingSps.
    int splitNfsFileSpecs(const std::list<SoftPointer*>& fileSpecSps,
                          std::list<SoftPointer*>& ffileSps, std::list<SoftPointer*>& remainingSps);
    // translateToMetaDevices, then the devices' LUNs appended to ffileSps.
    int translateToVdisks(const std::list<SoftPointer*>& fileSpecSps,
                          std::list<SoftPointer*>& metaDevSps, std::list<SoftPointer*>& ffileSps);
    // The multipath devices of the host entities (new copies appended to metaDevSps, kept also on
    // failure), with reports 2007, 2008, 2056, 1508 and 1023 for what cannot be reached.
    int translateToMetaDevices(const std::list<SoftPointer*>& fileSpecSps,
                               std::list<SoftPointer*>& metaDevSps);
    // The storage volumes of the storage-side files, each once, appended to filerVolSps.
    // Derived commands may keep one entry per file instead.
    virtual int getFilerVolSpsFromFfileSps(const std::list<SoftPointer*>& ffileSps,
                                           std::list<SoftPointer*>& filerVolSps);
    // The names (context texts) under which the volumes' storage systems are reached, each
    // once, appended to filerAccessNames.
    void getFilerAccessNames(const std::list<SoftPointer*>& filerVolSps,
                             std::list<std::string>& filerAccessNames);
    // The LUNs of every storage-system device the multipath layer lists (soft pointers the
    // multipath devices hold); m_allHostDeviceNames becomes the listed device names.
    int getAllScsiConnectedLuns(std::list<SoftPointer*>& vizizSps);
    // Whether any host entity is an NFS file system or a host file.
    bool isNfsFileSpec(const std::list<SoftPointer*>& fileSpecSps);

    // ----- consistency checks --------------------------------------------------------------
    // The disk group (acquired by the caller) and its file systems are of the configured
    // volume-manager and file-system types: 0, 206858 (report 2110) or 206853 (report 2111).
    int checkAllFsForSupport(class DiskGroup* dg);
    // The mount point of every file system of m_fileSpecList can be reached: 0 or 6 (2657).
    int checkFileSpecsAccessible();
    // A snapshot create or restore naming only some host volumes of a disk group: refused
    // (206003, report 1138), asked about under -force, or let through.
    int checkFileSpecsForAllHostVolumes();
    // No disk group of the command is synchronising mirrored volumes: 0 or 206127 (9742).
    int checkIfDgMirroringVolumes();
    // Whether a LUN of the list lies on a restricted volume clone the product made; the first
    // such volume stops the walk.
    int checkLunsOnRestrictedTwinvols(const std::list<SoftPointer*>& ffileSps, bool& restricted);
    // Whether every storage-side object is a clone; message names those that are not. Reports
    // nothing itself.
    int verifyForAllFilerObjectsCloned(const std::list<SoftPointer*>& ffileSps, bool& allCloned,
                                       std::string& message);
    // ----- access rights and igroups -------------------------------------------------------
    // ----- access rights -------------------------------------------------------------------
    // Capabilities the management server is asked for by the removal commands.
    static constexpr const char* kCapStorageWrite = "KV.Storage.Write";
    static constexpr const char* kCapStorageDelete = "KV.Storage.Delete";
    static constexpr const char* kCapConfigWrite = "KV.Config.Write";
    static constexpr const char* kCapSnapShotClone = "KV.SnapShot.Clone";

    // Under the "native" access method: every storage system must grant accessLevel (0-7,
    // "NONE" .. "ALL ACCESS") to this host; refusals and unread access files give one report
    // (1509, class className). Any other method: 0 at once. The list must not be empty.
    int checkRbacPermsMultiFiler(int accessLevel, const std::list<std::string>& filerNameList,
                                 const std::string& className, const std::string& actionText);
    // The same for the distinct storage systems of the files that exist and lie outside
    // snapshots (the files are acquired under every method).
    int verifyRbacPermsForFfileList(int accessLevel, const std::list<SoftPointer*>& ffileSps,
                                    const std::string& actionText);
    // The disk group holding the multipath device, asked of every volume-manager assistant.
    int getDiskGroupOfDevice(const std::string& deviceName, bool& inDiskGroup, std::string& dgName);
    // Under the "owm" access method: the management-server check of the removal commands
    // (nodelete: a disconnect).
    int checkRbacFileSpecs(bool nodelete, const std::list<SoftPointer*>& ffileSps);
    // Snapshot create on LUNs named directly: access right, then no LUN in a disk group or with
    // a file system on its raw device (12, lines printed; ok false).
    int checkSnapshotLunsOk(const std::list<SoftPointer*>& lunSps, bool& ok);

    // ----- igroups ---------------------------------------------------------------------------
    // "local", "mixed" or "foreign" by the igroup's initiators against all of this host's ports.
    int getIgroupCategory(const SoftPointer& igroupSoftPtr, std::string& category);
    // Names of the LUN's igroups by category (lists empty on entry); a mixed igroup that is the
    // one configured for the storage system in the igroup file counts as local.
    int getMappedIgroupsByCategory(const SoftPointer& vizizSoftPtr,
                                   std::list<std::string>& localIgroups,
                                   std::list<std::string>& mixedIgroups,
                                   std::list<std::string>& foreignIgroups);
    // The same for callers whose operation is not a host-entity command (LUN objects).
    static int getMappedIgroupsByCategory(Operation* operation, const SoftPointer& vizizSoftPtr,
                                          std::list<std::string>& localIgroups,
                                          std::list<std::string>& mixedIgroups,
                                          std::list<std::string>& foreignIgroups);
    // This host's igroup on the storage system: the configured one, a generated one with
    // exactly hostPorts (igroupFound true), or a new generated name (igroupFound false) that
    // setupIgroup creates.
    int applyForAnIgroup(const SoftPointer& filerSoftPtr, const std::list<std::string>& hostPorts,
                         std::string& igroupName, bool& igroupFound);
    // Maps the LUN into the igroup; with hostPorts the igroup is created first (and left in
    // place when the mapping fails). FCP igroups get their ALUA setting before the map.
    int setupIgroup(const SoftPointer& vizizSoftPtr, const std::string& igroupName,
                    const std::list<std::string>* hostPorts);
    // Maps the LUN into each named igroup; 71 for one without this host's ports.
    int setupIgroupList(const SoftPointer& vizizSoftPtr,
                        const std::list<std::string>& igroupNameList);
    // 206006 (report 1369 listing them) when named igroups are missing on the storage system.
    int checkIgroupList(const SoftPointer& filerSoftPtr,
                        const std::list<std::string>& igroupNameList);
    // checkIgroupList of m_igroupNameList on each LUN's storage system.
    int checkIgroupsNeededExist(const std::list<SoftPointer*>& vizizSoftPtrList);
    // Snapshot restore of LUNs other hosts use too: refused (54) without -force, asked with it.
    int checkforForeignMappedLuns(const std::list<SoftPointer*>& lunSps);
    // Unmaps restored LUNs from their igroups (foreign ones kept when preserveRemoteMappings).
    int removeLunMapInfoForVdisks(const std::list<SoftPointer*>& lunSps,
                                  bool preserveRemoteMappings);
    // ----- failover, host preparation and LUN discovery ----------------------------------

    // ----- storage-system failover ----------------------------------------------------------
    // Appends to failoverFilerSps the entries of filerSps (the same pointers, not copies the
    // caller must delete) whose failover pair is not in a normal state, in input order; a pair
    // state that cannot be read counts as failed over and leaves no report. 0, or the failure
    // of acquiring a storage system (the list then holds what was found before it).
    int detectFilerInFailover(const std::list<SoftPointer*>& filerSps,
                              std::list<SoftPointer*>& failoverFilerSps);
    // Prints a warning naming the storage systems of the list that are failed over; the
    // operation's error reports are as before. Always 0.
    int warnIfFilerInFailover(const std::list<SoftPointer*>& filerSps);
    int warnIfOneFilerInFailover(const SoftPointer& filerSp);
    // The warning for the distinct storage systems of the LUNs: 0, or the failure of finding
    // them.
    int warnIfFilersOfLunsInFailover(const std::list<SoftPointer*>& lunSps);
    // Adds report 1717: the LUNs to remove and the host preparation the user must do, for LUNs
    // on failed-over storage systems that discovery could not find.
    void makeErrorReportSpecialFailoverCase(const std::list<SoftPointer*>& lunSps);

    // ----- host preparation for new LUNs ----------------------------------------------------
    // Checks that every target through which the host sees the storage can take newLunCount
    // more LUN IDs beyond the configured reserve, preparing the host when the configuration
    // allows it: 0, 8 (beyond the OS limit), 59 (preparation needed, not allowed), 58 (reboot
    // needed), or an assistant's failure, each with one report. The flag is kept for the
    // callers that pass it and changes nothing.
    int validateHostPrepForLuns(int newLunCount, bool validate = true);
    // True when the OS cannot handle storage-system failover and a storage system of the list
    // is failed over: the host preparation check would then take very long and is skipped.
    bool ifAvoidValidateHostPrepForLuns(const std::list<SoftPointer*>& filerSps);
    // The distinct storage systems of the LUNs that are failed over (entries belong to the LUN
    // objects; the caller must not delete them).
    int detectFilersOfLunsInFailover(const std::list<SoftPointer*>& lunSps,
                                     std::list<SoftPointer*>& failoverFilerSps);
    int isFilerInFailover(const SoftPointer& filerSp, bool& inFailover);

    // ----- LUN discovery on the host --------------------------------------------------------
    // The HBA assistant serving the transport of the flags (1 FCP, 2 iSCSI, 3 the transport
    // text's one). hba is set only on a match; the caller starts it null and treats null as
    // no assistant found, whatever the status.
    int getHandleToHbaAssistant(int hbaFlags, HbaAssistant*& hba);
    // On a virtual guest using FCP on Solaris: removes the device entry of deviceName. 0
    // elsewhere.
    int forceUnconfigureLuns(class OsAssistant* os, const std::string& deviceName);
    // Rescans the host's buses for the transport in use; appends the device nodes created to
    // devices. A failed rescan (report 1427) stays the result even when the path-priority
    // step runs after it.
    int rescanLuns(StringList& devices, const StringList& lunIds);
    // Where the OS cannot trust a rescan to be complete, probes until every LUN has host
    // devices (bounded retries); the failed probes' reports are dropped on success.
    int confirmRescanLunsCompletion(const std::list<SoftPointer*>& lunSps);
    // Multipath rescan: 0, or its failure with report 1382.
    int mpRescan();
    // The whole discovery of newly mapped LUNs: rescan, multipath rescan, confirmation, then
    // the refresh (prepare false, or an OS that needs no preparation) or the preparation of
    // the LUNs on the new devices. A failed preparation answers 0: its reports (with failed-
    // over storage systems only report 1717) carry the failure.
    int discoverNewLuns(const std::list<SoftPointer*>& lunSps, bool prepare);
    // Records the host's transports in transportsUsed, then rescans and rescans multipathing.
    int discoverLuns();
    // ----- cluster nodes, product-made clones, LUN creation, clean-up, restored LUNs --------
    // ----- LUN connect and disconnect on the other cluster nodes ----------------------------
    // Runs "kelvane storage connect -lun ..." (connect true) or "... disconnect -lun ..." on
    // every other cluster node in name order, each LUN name one quoted word; stops at the
    // first failing node. 0 when every node ran it, or when the failing node's output holds
    // the "cannot identify the devices" or "keep this output" marker; else that node's status.
    // A node time-out ends this process with 63 once the client has the job's result (63).
    int connectDisconnectLunsToSlaveNodes(const std::list<SoftPointer*>& luns, bool connect);

    // ----- product-made volume clones and storage directories -------------------------------
    // Destroys the product-made volume clones among the volumes that hold no mapped LUN and
    // no snapshot or LUN newer than the clone.
    // lunsWithClone: LUNs whose removal was left to their clone's (on a holmrack); those of a
    // clone that stays are destroyed, those of a clone left by a failure stay with it.
    int checkAndRemoveKVTwinvols(const std::list<SoftPointer*>& filerVolumes,
                                 const std::list<SoftPointer*>& lunsWithClone = {});
    // Report 2275 for a clone whose destroy failed, naming what is left of it and the command
    // that removes it.
    void reportTwinvolLeft(FilerVolume* volume, int status);
    // Report 2273 for a clone whose table of contents could not be read, named as above; the
    // status.
    int reportTwinvolTableUnread(FilerVolume* volume, int status);
    // One volume of checkAndRemoveKVTwinvols: 1 when its removal was tried, 0 when it is no
    // clone of ours or stays for a reason of its own, -1 when a check failed (status says
    // which; the clone is named).
    int checkAndRemoveKVTwinvol(FilerVolume* volume, const std::string& split,
                                const std::list<SoftPointer*>& own, int& status);
    // Destroys the LUNs left to go with a clone that stays; a failure is report 2271 with the
    // LUNs named and the command that removes them.
    int destroyLunsLeftToClone(FilerVolume* volume, const std::list<SoftPointer*>& luns);
    // Prints the clone left with the snap disconnect -lun of its LUNs, which removes them and
    // then the clone; the LUN names (" NAME" each), empty when it holds none.
    std::string adviseTwinvolLeft(FilerVolume* volume);
    // Deletes the storage directories (when configured to) and appends to twinvols a new
    // soft pointer (the caller's) for each storage volume that passed the clone checks, once.
    int removeFilerDirs(const std::list<SoftPointer*>& filerDirs, SoftPointerList& twinvols);
    // Removes this host's NFS export rule of each volume clone, then the volume.
    int destroyKVTwinvols(const std::list<SoftPointer*>& twinvols);

    // ----- LUN removal from the host and the storage system ----------------------------------
    // LUN by LUN: off the host's multipathing, unmapped from this host's igroups, destroyed
    // (unless disconnect), device nodes removed; then the unused product-made volume clones.
    int removeLuns(const std::list<SoftPointer*>& luns, bool disconnect, bool hostOnly,
                   bool undiscoverAfterRestore, bool quiet);
    // unconfigure false: frees the LUN's paths in the multipathing layer and removes their
    // device nodes; true: unconfigures its multipath device. 0 when the LUN has no device.
    int prepUndiscoverLun(SoftPointer* lun, bool unconfigure);
    // Unmaps the LUN from those of its igroups whose names are given (destroying the igroups
    // the product named), releasing its host devices first. initiators is only sorted.
    int igroupCleanup(SoftPointer* lun, const std::list<std::string>& igroupNames,
                      std::list<std::string>& initiators);
    // ORs every transport of the host's HBAs into the operation's transport bits.
    int setHBAflagForUndiscoverLuns();
    // Device rescan and multipath rescan after a removal.
    int undiscoverLuns();

    // ----- clean-up after a failed create or connect -----------------------------------------
    // Removes what a failed command made: the host entities that still exist (with their LUNs),
    // then the remaining LUNs (unmapped with unmapOnly, else destroyed), on the other cluster
    // nodes first when shared. Prints what to remove by hand when a step fails.
    int cleanupFileSpecsAndVdisks(const std::list<SoftPointer*>& fileSpecs,
                                  const std::list<SoftPointer*>& luns, bool unmapOnly);

    // ----- LUN creation and mapping ---------------------------------------------------------
    // A LUN name on the volume that no LUN uses yet, from the generator's candidates (the
    // class key declares the generator's class at namespace scope: the header has no include).
    int generateLunName(SoftPointer* filerVolSoftPtr, class NameGenerator& nameGenerator,
                        std::string& name);
    // Creates the LUNs ("system:/vol/volume/path") without mapping them; each new soft
    // pointer is appended to vizizSPList (empty on entry, the caller's).
    int createLuns(bool showProgress, const std::list<std::string>& lunNames, uint64_t lunSize,
                   std::list<SoftPointer*>& vizizSPList);
    // Creates, maps and discovers the LUNs, printing the progress texts; a failure after at
    // least one LUN was made removes the new LUNs again.
    int createMapAndDiscoverLuns(bool showProgress, const std::list<std::string>& lunNames,
                                 uint64_t lunSize, std::list<SoftPointer*>& vizizSPList);
    // Maps existing LUNs to this host: the host's igroup, the named igroups, or the guest.
    int mapLunsAndCreateIgroups(const std::list<SoftPointer*>& luns);
    // The progress line that opens a mapping of new LUNs (an export to the guest in a virtual
    // machine, whose igroups are ignored).
    void printNewLunMappingStart();

    // ----- restored LUNs and the dataset lock -------------------------------------------------
    // Removes the restored LUNs' igroup mappings (keeping foreign ones when asked).
    int unmapNewlyRestoredLuns(const std::list<std::string>& lunNames, bool preserveRemoteMappings);
    // Moves each restored LUN to a new name: the given last path component, or the old path
    // with one random suffix. newNames becomes the new long names; unchanged on failure.
    int renameNewlyRestoredLuns(const std::list<std::string>& lunNames,
                                std::list<std::string>& newNames);
    // The dataset lock of the storage volume of "system:path", held for lockOwner.
    int acquireDatasetLockOnPath(Operation* lockOwner, const std::string& path, bool asyncMode,
                                 bool& acquireSuccessful);
    // release true releases the lock, false refreshes it.
    int releaseOrRefreshDatasetLockOnPath(Operation* lockOwner, const std::string& path,
                                          bool release);
    // The operation's slots: the lock taken synchronously for this operation.
    int acquireDatasetLockOnPath(const std::string& path) override;
    int releaseOrRefreshDatasetLockOnPath(const std::string& path, bool release) override;
    // The dataset lock of the volume of "system:path" held by this operation from now to the
    // end of its command (the restore of a dataset's host entities), waiting while another
    // process holds it. Until it is given back, the lock calls made for this operation on that
    // volume neither take it again nor give it back; refreshes go through.
    int holdDatasetLockForCommand(const std::string& path);
    // Keeps the held locks alive: a refresh when the last one is older than the refresh
    // interval. A failed refresh is traced only (the next one tries again).
    void refreshDatasetLocksOfCommand();
    // Gives the held locks back. A lock that cannot be given back is named in a warning.
    void releaseDatasetLocksOfCommand();
    // Whether the dataset lock of the volume (its name as the lock calls make it) is held for
    // the whole command.
    bool holdsDatasetLockForCommand(const std::string& volume) const;
    // ----- host entities on devices, removal checks and removal --------------------------------

    // ----- host entities on LUN devices, disk groups about to be removed -----
    // Disk groups of every volume manager whose disks are among the devices, and file systems
    // mounted directly on the devices no disk group uses; remaining gets the devices of neither.
    // The soft pointers added to fileSpecs belong to the caller.
    int findDiskGroupsByDevices(const std::list<class MetaDevice*>& devices,
                                std::list<SoftPointer*>& fileSpecs,
                                std::list<class MetaDevice*>& remaining);
    // The started host volumes of the disk group that the host entities stand on (new soft
    // pointers, owned by the caller).
    int findFilespecsOnDg(const std::list<SoftPointer*>& fileSpecs, const SoftPointer& dgSp,
                          SoftPointerList& hostVolumes);
    // active: host volumes of the disk group that are not stopped; leftOut: those of them the
    // host entities do not cover.
    int checkDgRemoval(const std::list<SoftPointer*>& fileSpecs, const SoftPointer& dgSp,
                       int& active, int& leftOut);

    // ----- LUN removal checks -----
    // Checks LUNs named directly by the user; ok tells whether all may go, reason why not
    // (1 disk group, 2 not exclusive, 3 both, 4 exclusive under -devicetype shared).
    int checkUnmapRemoveLunsOk(const std::list<SoftPointer*>& luns, bool disconnect, bool force,
                               bool& ok, int& reason);
    // The blocking reasons, and how a new finding changes the one found so far.
    enum BlockingReason {
        kBlockedByDiskGroup = 1,
        kBlockedNotExclusive = 2,
        kBlockedByBoth = 3,
        kBlockedSharedExclusive = 4
    };
    static int combineBlockingReason(int reason, int found);

  private:
    // The steps of checkUnmapRemoveLunsOk. Whether the host has device nodes for the LUNs it
    // sees; false with the status (and its report) when it has not or cannot tell.
    bool checkUnmapRemoveLunsHaveDevices(const std::list<SoftPointer*>& luns, bool disconnect,
                                         int& failure);
    // One LUN's mapping, device, paths and disk group; true when the check stops there with
    // stopStatus, false when it goes on to the next LUN (result and reason then tell).
    bool checkUnmapRemoveLunOk(const SoftPointer& lunSp, class OsAssistant* os, bool disconnect,
                               bool force, bool& ok, int& reason, int& result, int& stopStatus);
    // The LUN's paths: more than one partition or a file system on the raw device refuses it;
    // the status that stops the check, else 0.
    int checkUnmapRemoveLunPaths(class MetaDevice& md, class Viziz& lun, const std::string& name,
                                 class OsAssistant* os, bool disconnect, bool& ok, int& result,
                                 bool& refused);

  public:
    // Mapping status of one LUN under a host entity (0, 52, 53, 54, 55, 68 or an acquire error),
    // with its progress line when verbose.
    int checkLunMappingForRemoval(SoftPointer* lun, bool disconnect);

    // ----- removal of host entities -----
    // -full: pre-check, then removal of everything on and under the host entities.
    int checkForceRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                  bool hostOnly);
    int forceRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                             bool hostOnly);
    // Checked removal: refuses to take along what the command does not name.
    int checkAndRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool checkOnly,
                                bool nodelete, bool hostOnly);
    int checkRemoveFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                             bool hostOnly);
    int removeFileSpecs(const std::list<SoftPointer*>& fileSpecs, bool nodelete, bool hostOnly);
    // Prints text; with verboseOnly only when the command runs verbose.
    void printProgress(bool verboseOnly, const std::string& text);
    // The whole removal of the command's host entities: translation, access and clone checks,
    // the check phase, then under busLock the removal phase and the host device clean-up.
    int processFileSpecsRemoval(const std::list<SoftPointer*>& fileSpecs, bool nodelete,
                                bool hostOnly, bool full);

    // Brings the LUNs online; LUN ID conflicts take the ones this call brought online offline
    // again (838, report 1655); another failure stops there (838, report 1641).
    static int onlineLuns(Operation* operation, const std::list<SoftPointer*>& luns);
    // The storage systems of the LUNs, appended to filers: once each (distinct) or one entry
    // per LUN. The entries belong to the LUN objects; the caller must not delete them.
    static int getFilerSpsFromVizizSps(Operation* operation, const std::list<SoftPointer*>& luns,
                                       std::list<SoftPointer*>& filers, bool distinct = true);

    // The kind of object a storage command works on (a command-record element type, 0 none).
    int m_element_type = 0;
    // One soft pointer per host entity named, in command order; owned, deleted by deinit.
    std::list<SoftPointer*> m_fileSpecList;
    // Names (as typed) and type names of host entities whose objects do not exist on the host.
    std::list<std::string> m_notExistingNames;
    std::list<std::string> m_notExistingTypes;
    // Names whose object could not be made or acquired at all.
    std::list<std::string> m_unresolvedNames;
    // The igroup names given with the command, sorted and without duplicates.
    std::list<std::string> m_igroupNameList;
    // The LUNs named on the command line ("system:LUN path"); not owned here.
    std::list<SoftPointer*> m_vizizSoftPointerList;
    // Every host device the multipath layer lists.
    std::list<std::string> m_allHostDeviceNames;
    // Table of contents of the snapshot a dataset-driven restore or connect works on; made by
    // init, deleted with the object.
    SnapshotTOC* m_stoc_p = nullptr;
    int m_notExistingCount = 0;
    // "file" when a snapshot restore or connect names host files.
    std::string m_nfsRestoreType;

  private:
    // The volumes whose dataset lock the command holds, and when they were last refreshed.
    std::set<std::string> m_commandDatasetLocks;
    time_t m_commandDatasetLocksRefreshed = 0;
    // ----- steps both removal walks take -----
    // Whether the multipathing in use wants the LUNs removed in one batch after the walk (one
    // rescan) rather than host entity by host entity; a failure to get its assistant is answered.
    int lunsRemovedInOneBatch(bool& batch);
    // Copies of the LUNs under the host entity appended to luns (those it does not name yet);
    // on a failure nothing is added and failedCall (when given) names the call that failed.
    int getLunsUnder(class FileSpec* fileSpec, SoftPointerList& luns,
                     const char** failedCall = nullptr);
    // checkLunMappingForRemoval of each LUN: 0, or the last status that was not 0.
    int checkLunsMappingForRemoval(const std::list<SoftPointer*>& luns, bool disconnect);
    // Disconnects the host volume, or deletes it through its disk group; the deletion needs it
    // unreferenced, so hv is released first and left empty.
    int takeDownHostVolume(Held<class HostVolume>& hv, class DiskGroup* dg, const SoftPointer& self,
                           bool nodelete);
    // Disconnects the disk group, or deletes it; the deletion needs it unreferenced, so dg is
    // released first and left empty.
    int takeDownDiskGroup(Held<class DiskGroup>& dg, const SoftPointer& self, bool nodelete);
    // ----- the steps of removeLuns, one LUN at a time -----
    struct LunRemovalWalk;
    struct LunRemovalEntity;
    enum class LunRemovalNext { HostStep, NextLun, Stop };
    // One LUN out of its igroups and off the storage system (or only unmapped), then off the
    // host; true when the removal stops there with code.
    bool removeLunsOne(LunRemovalWalk& walk, int& code);
    // The igroup clean-up and the destroy of a LUN being deleted (a LUN in a volume clone
    // that snapshot disconnect takes away only drops its object).
    LunRemovalNext removeLunsDestroy(LunRemovalWalk& walk, LunRemovalEntity& entity,
                                     const std::list<std::string>& local, int& code);
    // What the last igroupCleanup left its LUN as: the igroups that still map it, else
    // "unmapped".
    std::string mappedStateAfterCleanup() const;
    // The host-only removal's lines for the LUNs it leaves in place.
    void printUnderlyingLuns(const std::list<SoftPointer*>& luns);
    // ----- the steps of checkAndRemoveFileSpecs, one named host entity at a time -----
    struct CheckedRemovalWalk;
    struct CheckedRemovalEntity;
    // The next step down the host entity's stack (End: the entity is done).
    enum class CheckedRemovalStep { FileSystem, HostVolume, DiskGroup, Luns, End };
    // The file system; then its host volume, or the LUNs under it.
    CheckedRemovalStep checkedRemoveFileSystem(CheckedRemovalWalk& walk,
                                               CheckedRemovalEntity& entity);
    // The host volume, through its disk group; then the disk group.
    CheckedRemovalStep checkedRemoveHostVolume(CheckedRemovalWalk& walk,
                                               CheckedRemovalEntity& entity);
    // The disk group, unless host volumes the command does not name remain; then the LUNs.
    CheckedRemovalStep checkedRemoveDiskGroup(CheckedRemovalWalk& walk,
                                              CheckedRemovalEntity& entity);
    // The LUNs under the host entity: their access and mapping checks, or their removal.
    void checkedRemoveLuns(CheckedRemovalWalk& walk, CheckedRemovalEntity& entity);
    // ----- the steps of forceRemoveFileSpecs, one named host entity at a time -----
    struct ForceRemovalWalk;
    struct ForceRemovalEntity;
    // Where the walk of a host entity goes after its class is known (Skip: to the next one).
    enum class ForceRemovalNext { HostVolumes, LunStep, End, Skip };
    // Acquires the host entity and takes what its class asks for: a file system not on a host
    // volume is taken down here, the others give their host volumes.
    ForceRemovalNext forceRemoveStartEntity(ForceRemovalWalk& walk, ForceRemovalEntity& entity);
    ForceRemovalNext forceRemoveStartFileSystem(ForceRemovalWalk& walk, ForceRemovalEntity& entity,
                                                class FileSystem* fs);
    // The file systems on the host volumes, first.
    void forceRemoveFileSystemsOnHostVolumes(ForceRemovalWalk& walk, ForceRemovalEntity& entity);
    // Then the host volumes, each through its disk group (held while there are more).
    void forceRemoveHostVolumes(ForceRemovalWalk& walk, ForceRemovalEntity& entity);
    // Holds the disk group of the host volume in the entity; the status of the failure.
    int forceRemoveHoldDiskGroupOf(ForceRemovalEntity& entity, class HostVolume* hv,
                                   const SoftPointer& hvSp);
    // Then the held disk group, unless host volumes the command does not name remain; whether
    // the LUNs under it go next.
    bool forceRemoveDiskGroup(ForceRemovalWalk& walk, ForceRemovalEntity& entity);
    // Last the LUNs under the host entity (or the host-only lines for them).
    void forceRemoveLunsUnder(ForceRemovalWalk& walk, ForceRemovalEntity& entity);
    // Set by a forced removal's check phase that checked the LUNs' access right and passed:
    // the removal that follows does not ask the storage systems again.
    bool m_removalRightsChecked = false;
    // What the last igroupCleanup left of its LUN: the named igroups that still map it (all of
    // them until their unmap passed).
    std::list<std::string> m_cleanupStillMapped;
    // The LUNs a failed removal leaves, each with its state ("mapped to igroup X",
    // "unmapped"), and the command that finishes each, in the form of the clean-up's text.
    void printLunsLeft(const std::list<std::pair<std::string, std::string>>& left, bool disconnect);
};

// Case-insensitive character comparison for volume-manager type names.
bool caseInsensitiveCharEqual(char a, char b);

// What the host-entity operations ask of the snapshot objects (sbl/snapshot), which stand above
// them and hand these answers over while the program starts (sbl/snapshot/SnapshotTOC.cpp).
struct SnapshotSetupCalls {
    // The maker FileSpecOperation::s_makeSnapshotTOC starts with.
    SnapshotTOC* (*makeTable)(Snapshot* snapshot, const std::string& qtreeName);
    // readSnapshotForSetup for op; deferred: the preparation ends with op's deferred status
    // and reports.
    int (*readForSetup)(FileSpecOperation* op,
                        const FileSpecOperation::SnapshotSetupRequest& request, std::string& fsType,
                        std::string& vmType, std::string& mpType, bool& deferred);
    // Deletes a table of contents.
    void (*removeTable)(SnapshotTOC* toc);
    // Snapshot::makeErrorInvalidSnapNameAsLun.
    int (*snapNameIsLunName)(Operation* operation, const std::string& snapName);
};

// Makes calls the answers the host-entity operations ask, and its maker s_makeSnapshotTOC; true,
// so that it can initialise a static.
bool set_snapshot_setup_calls(const SnapshotSetupCalls& calls);

#endif  // SBL_FILESPECOPERATION_H
