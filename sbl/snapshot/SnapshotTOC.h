// The table of contents (STOC) of one snapshot of one storage volume, or of one qtree of it:
// which host objects the snapshot holds (disk groups with their host volumes, LUNs and file
// systems, LUNs used directly, NFS file systems).
//
// Writing: the table is collected from the live host objects, written to a local temporary
// file and put on the volume (root or qtree root) just before the snapshot is taken, so the
// snapshot captures it; afterwards the file is removed from the active file system again.
// Reading: the file is fetched from inside the snapshot (or, for a volume clone, from the
// clone's root), parsed, and its storage names adapted to where the snapshot lies now.
//
// The class is large: its members come in groups (object, format, collect, names, queries,
// prepare), each declared in its own section below and defined in SnapshotTOC<Group>*.cpp.
#ifndef SBL_SNAPSHOT_SNAPSHOTTOC_H
#define SBL_SNAPSHOT_SNAPSHOTTOC_H

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <libxml/tree.h>

#include <cstdio>

#include "sbl/core/HeldObject.h"
#include "sbl/snapshot/StocRecords.h"

class DiskGroup;
class ErrorReport;
class FilerDirectory;
class FileSpec;
class FileSystem;
class KVSnapshotV11__ConnectedResource;
class Operation;
class Snapshot;
class SoftPointer;
struct FileSpecSet;
struct QtreeSnapBackupRecord;

class SnapshotTOC {
  public:
    // A table for snapshot (not null) whose file lies at the root of qtreeName, or of the
    // volume when qtreeName is empty. The table starts empty, all flags false except
    // m_recordedVolumes.
    SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName);
    // The same, then the local table file at localFile is parsed at once: status is the parse
    // result and m_stocRead is set on success. Builds the kept copy of a table as recorded.
    SnapshotTOC(Snapshot* snapshot, const std::string& qtreeName, const char* localFile,
                int& status);
    virtual ~SnapshotTOC();

    SnapshotTOC(const SnapshotTOC&) = delete;
    SnapshotTOC& operator=(const SnapshotTOC&) = delete;

    // ----- state ------------------------------------------------------------------------------
    bool isStocDataCollected() const { return m_stocDataCollected; }
    bool isStocWritten() const { return m_stocWritten; }
    bool isPutFileLockHeld() const { return m_putFileLockHeld; }
    bool isStocRead() const { return m_stocRead; }
    bool hasRecordedVolumes() const { return m_recordedVolumes; }
    // Read or collected: the precondition of every query.
    bool isInitialized() const { return m_stocRead || m_stocDataCollected; }
    const STOC_info& getSTOC() const { return m_STOC; }
    // The snapshot's short name (null when it could not be copied).
    const char* getSnapName() const { return m_snapname; }
    Snapshot* getSnapshot() const { return m_snapshot; }
    const std::string& getQtreeName() const { return m_qtreeName; }
    // The table as recorded, kept beside a table rewritten for a dataset operation; null when
    // absent.
    SnapshotTOC* getOrigSTOCData() const { return m_origSTOCData; }

    // ----- members by group
  public:
    // The records' look-ups, the file paths, the version rules, the fetch, clean-up and
    // destruction.

    // ----- the table record ----------------------------------------------------------------------
    // Releases every general-info text and every record of the three lists; clears
    // m_stocDataCollected. Always 0; purging twice is harmless.
    int purgeSTOCInfo();
    // Releases a chain of LUN records with their texts; a null list is allowed. Always 0.
    int freeSTOC_luninfo(STOC_luninfo*& list);
    // The first disk group named exactly dgName: 0; 225006 when none; 225256 when the table was
    // neither read nor collected.
    int get_dg_info(const std::string& dgName, STOC_dginfo*& dg);
    // The first host volume of dg named exactly hvName: 0, 225006, 225256 as above.
    int get_hv_info(STOC_dginfo* dg, const std::string& hvName, STOC_hvinfo*& hv);
    // Visits every disk group named dgName (every one when dgName is empty) and returns the LAST
    // host volume named hvName found, with its disk group when dgOut is given: 0, 225006, 225256.
    int get_hv_info(const std::string& hvName, const std::string& dgName, STOC_hvinfo*& hv,
                    STOC_dginfo** dgOut = nullptr);
    // Whether some disk group / some host volume of a disk group has exactly that name; no
    // initialisation check (an empty table answers false).
    bool diskGroupNameInTOC(const std::string& name) const;
    bool hostVolNameInTOC(const std::string& name) const;
    bool dgNameInSTOC(const char* name) const;
    // The file system of a base device: its own, else its first partition's, else null.
    static STOC_fsinfo* getNodeValue(STOC_basedeviceinfo* bd);
    // Stores a copy of id as snap_id; 225002 (with a report) when it cannot be copied.
    int setSnapId(const char* id);
    // The storage system and bare volume name of snap_filervol_name of a READ table: 0; 225256
    // when not read; 127 when the name is absent; 10 when it has no ":".
    int getSnapshotOrigFilerAndVolNameFromSTOC(std::string& filerName, std::string& volName);
    // The operation that owns the table's snapshot; every report of the table goes there.
    Operation* getOperation() const;

    // ----- file names and paths (volume paths "/vol/<volume>/..." on the snapshot's system) ----
    // ".stoc.xml" and ".kvx-clonestoc.xml".
    static int makeSTOCFileName(std::string& name);
    static int makeVolSTOCFileName(std::string& name);
    // Where createSTOC puts the file in the active file system: "<vol>/<qtree>/.stoc.xml" or
    // "<vol>/.stoc.xml".
    int makeSTOCFilePath(std::string& path);
    // The volume-clone copy at the volume root: "<vol>/.kvx-clonestoc.xml".
    int makeVolSTOCFilePath(std::string& path);
    // Where readSTOC fetches the file of the snapshot: inside the snapshot directory (qtree or
    // volume, with a dataset's remote qtree), or the file a dataset restore put for a remote
    // snapshot. Failures of the dataset look-ups are returned unchanged.
    int getFilerSTOCFilePath(std::string& path);

    // ----- version rules -------------------------------------------------------------------------
    // stoc_version / product_version as two numbers: 0; 30 (out values untouched) when the text
    // has no ".".
    int getStocVersion(int& major, int& minor);
    int getProductVersion(int& major, int& minor);
    // Refuses a read table whose host OS differs from this host's (message 1685, or 9812 for an
    // NFS-only table without -mntopts), and warns or refuses (g_strictVersionChecking) a
    // differing volume-manager name or version (1688). Reports go to op.
    int strictVersionCheck(Operation* op);

    // ----- fetch, clean-up -----------------------------------------------------------------------
    // Removes this table's file from the active file system while m_stocWritten is set and
    // releases the put-file lock while m_putFileLockHeld is set.
    virtual int cleanupSTOC(bool force);

    // ----- connected-resource records of a snapshot connect --------------------------------------
    // Appends one record mapping source to dest (both of resourceType) to out; destDg and destHv
    // are set only when not empty, the shared flag only when the owning operation connects shared
    // devices. The records come from the request's SOAP memory and go with the response (without
    // a web-service job they are plain heap objects the caller releases).
    void fillStorageResourceMappingInfo(std::vector<KVSnapshotV11__ConnectedResource*>& out,
                                        const std::string& source, const std::string& dest,
                                        const std::string& destDg, const std::string& destHv,
                                        int resourceType);

    // The snapshot's table file (at getFilerSTOCFilePath) as text, for printing it; the read
    // reports its own failure.
    int getStocFile(std::string& contents);

  public:
    // The table file: the writer, the parse of a local file into the table and the element readers.

    // ----- writing -------------------------------------------------------------------------------
    // Writes the table as it stands (no state flag is tested) to the local file at path, truncating
    // an existing one: 0; 225017 when the file cannot be opened (report 1073, no file made), when a
    // section cannot be written (one report naming that section) or when the written lines cannot
    // be flushed or closed after the footer (report 1074). A partly written file stays where it is.
    int createSTOCFile(const char* path);

    // ----- parsing -------------------------------------------------------------------------------
    // Reads the local table file at path into the table (the disk-group list starts anew; the other
    // lists take the sections read). The file is outside input: it is parsed without network
    // access, without loading a DTD and without substituting entities, and a document carrying a
    // document type is refused. Refused or unparsable file: 225029 with report 1079; no root
    // element 1080; root not "stoc" 1081. A failing section reader's status is returned (225002
    // when memory ran short). Then the storage-system part of snap_filervol_name goes through the
    // address-migration map.
    int parseSTOCFile(const char* path);
    // The same for a table already in memory; name stands for the file in traces.
    int parseSTOCText(const std::string& text, const std::string& name);
    // Hands the sections under root, in document order, to their readers; other names are ignored.
    int parseSTOCSections(xmlDocPtr doc, xmlNodePtr root);

    // ----- element readers (each: document, element, what it fills; 225002 with a no-memory report
    // on the owning operation is their only failure) ----------------------------------------------
    // The text of element node (references resolved), copied and trimmed: 0 with a malloc'd text
    // in out (empty for an empty element); 225002 when it cannot be copied.
    int takeSTOCText(xmlDocPtr doc, xmlNodePtr node, char*& out);
    // Trims white space around text in place; a trailing newline and what precedes it stay when
    // the text ends in one. Always 0.
    static int trimSTOC_text(char* text);
    int parseSTOC_geninfo(xmlDocPtr doc, xmlNodePtr node, STOC_info& info);
    // Replaces the disk group's host-volume list by the "hv" members of node.
    int parseSTOC_hvinfo(xmlDocPtr doc, xmlNodePtr node, STOC_dginfo* dg);
    int parseSTOC_hv(xmlDocPtr doc, xmlNodePtr node, STOC_hvinfo* hv);
    int parseSTOC_fsinfo(xmlDocPtr doc, xmlNodePtr node, STOC_fsinfo& fs);
    // Replaces list by the "partition" members of node.
    int parseSTOC_partitioninfo(xmlDocPtr doc, xmlNodePtr node, STOC_partitioninfo*& list);
    int parseSTOC_partition(xmlDocPtr doc, xmlNodePtr node, STOC_partitioninfo* partition);
    // Replaces list by the "lun" members of node.
    int parseSTOC_luninfo(xmlDocPtr doc, xmlNodePtr node, STOC_luninfo*& list);
    int parseSTOC_lun(xmlDocPtr doc, xmlNodePtr node, STOC_luninfo* lun);
    // The table's base-device list becomes the "basedevice" members of node (a section without
    // members leaves it as it was).
    int parseSTOC_basedevices(xmlDocPtr doc, xmlNodePtr node);
    int parseSTOC_basedevice(xmlDocPtr doc, xmlNodePtr node, STOC_basedeviceinfo* bd);
    // The table's NFS list becomes the "nfs" members of node (likewise).
    int parseSTOC_allnfs(xmlDocPtr doc, xmlNodePtr node);
    int parseSTOC_nfsinfo(xmlDocPtr doc, xmlNodePtr node, STOC_nfsinfo* nfs);
    // Replaces list by the "qtree" members of node.
    int parseSTOC_qtreeinfo(xmlDocPtr doc, xmlNodePtr node, STOC_qtreeinfo*& list);
    // The LUN records of a version "1.0" disk group from its comma-separated "/vol/<vol>/<lun>"
    // list, on the snapshot's storage system. list must be empty on entry and is empty again on
    // any failure (an empty token gives 10, a path without a LUN part likewise).
    int convert_LunListToLunInfo(const char* lunList, STOC_luninfo*& list);

  private:
    // One leaf of writeSTOC_leaves' table: the table ends with a null name.
    struct StocLeaf {
        const char* name;
        const char* value;
    };
    int writeSTOC_header(FILE* out);
    int writeSTOC_geninfo(FILE* out, const STOC_info& info);
    int writeSTOC_dginfo(FILE* out, const STOC_dginfo* list);
    int writeSTOC_dg(FILE* out, const STOC_dginfo* dg);
    int writeSTOC_hvinfo(FILE* out, const STOC_hvinfo* list);
    int writeSTOC_hv(FILE* out, const STOC_hvinfo* hv);
    int writeSTOC_luninfo(FILE* out, const STOC_luninfo* list);
    int writeSTOC_lun(FILE* out, const STOC_luninfo* lun);
    int writeSTOC_basedeviceinfo(FILE* out, const STOC_basedeviceinfo* list);
    int writeSTOC_basedevice(FILE* out, const STOC_basedeviceinfo* bd);
    int writeSTOC_partitioninfo(FILE* out, const STOC_partitioninfo* list);
    int writeSTOC_fsinfo(FILE* out, const STOC_fsinfo& fs);
    int writeSTOC_nfsinfo(FILE* out, const STOC_nfsinfo* list);
    int writeSTOC_nfs(FILE* out, const STOC_nfsinfo* nfs);
    int writeSTOC_qtreeinfo(FILE* out, const STOC_qtreeinfo* list);
    int writeSTOC_filerdir(FILE* out, const char* dir);
    int writeSTOC_footer(FILE* out);
    static int writeSTOC_leaves(FILE* out, const StocLeaf* leaves);
    // Adds the shared no-memory report to the owning operation and answers 225002.
    int stocNoMemory();
    // The object name of this table's reports: the snapshot's short name, or its full name when
    // the short one is not at hand (a report always names an object).
    std::string stocReportName() const;

  public:
    // Collection of the table from the live host objects, its storage on the volume before the
    // snapshot is taken, and the read-back of a snapshot's table (with the disk-group section).
  public:
    // ----- collection (each collector stops at its first failure and returns its status) -------
    // The whole collection: general information from snapshotLuns, then the disk groups, base
    // devices and NFS file systems of fileSpecs, then one base device per raw LUN of rawLuns. Any
    // failure purges the table (nothing half-collected is ever written); success sets
    // m_stocDataCollected.
    int collectSTOCInfo(const std::list<SoftPointer*>& fileSpecs,
                        const std::list<SoftPointer*>& rawLuns,
                        const std::list<SoftPointer*>& snapshotLuns);
    // The twelve general-info texts; inconsistent_luns lists the LUNs of the volumes of luns that
    // luns does not name (sorted, each followed by ","), or "NO".
    int collectGeneralInfo(std::list<SoftPointer*> luns);
    // One record per disk group under the host entities (a disk group met twice is recorded once).
    int collectDiskGroupInfo(std::list<SoftPointer*> fileSpecs);
    // One record per file system directly on a LUN, or on its single partition.
    int collectBaseDeviceInfo(std::list<SoftPointer*> fileSpecs);
    // One record per NFS host entity, with the qtrees its exported directory covers.
    int collectNfsInfo(std::list<SoftPointer*> fileSpecs);
    // The qtrees of directory's volume that the directory covers: every one for the volume root,
    // the one qtree the directory lies in, none for a directory of the volume root that is no
    // qtree.
    int getQtreeList(FilerDirectory* directory, std::list<std::string>& qtrees);
    // The LUN record of a multipath device; the caller owns it.
    int getLunInfo(const SoftPointer& metaDevice, STOC_luninfo*& lunInfo);
    // One LUN record per multipath device of the host entity, in its device order.
    int getLunInfoList(FileSpec* fileSpec, STOC_luninfo*& lunInfo);
    // The file-system record of fileSystem (type, canonical mount point, options, persistence and
    // the cookie by which a connect finds it again). A persistent file system whose mount entry
    // cannot be found keeps no cookie: report 1831 is added and 0 answered.
    int collectFileSystemInfo(FileSystem* fileSystem, STOC_fsinfo& fsInfo);
    // The host volumes of diskGroup with the file systems on them.
    int collectHostVolInfo(DiskGroup* diskGroup, STOC_hvinfo*& hvInfo);
    // "/vol/<volume>/<lun>" of each LUN of diskGroup joined by ","; null when it has none.
    int collectLunList(DiskGroup* diskGroup, char*& lunList);
    // The partition record of a device whose file system lies on its single partition.
    int getPartitionInfo(const SoftPointer& physicalDevice, STOC_partitioninfo*& partitionInfo);
    // The record of a LUN named directly by the command (no device paths, no configuration).
    int getRawLunInfo(const SoftPointer& lun, STOC_luninfo*& lunInfo);
    // Appends one base device per raw LUN of luns (LUNs not named directly are skipped).
    int collectRawLunInfo(const std::list<SoftPointer*>& luns);

    // ----- storage on the volume and read-back
    // ---------------------------------------------------- Writes the collected table to a private
    // local file and puts it at makeSTOCFilePath, taking the volume's put-file lock first when
    // takeLock is set (retrying with growing waits while parallel operations are on, else failing
    // at once). 225256 without collected data. A failed upload leaves no file on the volume (report
    // 1065); the lock stays held for cleanupSTOC.
    virtual int createSTOC(bool takeLock);
    // Fills the table from the snapshot's own copy (or from the file a dataset operation holds)
    // and points stoc at the general information. 225006 with report 1067 when the snapshot
    // holds no table (no local file is left behind); the parse status with report 2827 when it
    // cannot be read.
    virtual int readSTOC(STOC_info*& stoc);
    // A table the product writes holds a few lines per host object, a few kilobytes; one past
    // this bound is refused unread (225030, report 1087), so a crafted file cannot make a
    // command fetch and parse megabytes, piece by piece.
    static constexpr long long kMaxSTOCFileBytes = 16LL * 1024 * 1024;
    // Every name the commands take from the table, judged as the product judges such names
    // when it makes them (disk groups and host volumes by their volume manager, mount points by
    // the OS, LUN names by their storage-name form; a LUN name never begins with "-"), so that
    // a table the product wrote always passes and a crafted one is refused before anything on
    // the host or the storage system changes: 225010 with report 1090 naming the first name
    // refused. The disk groups of a volume manager this host has not got are not judged: no
    // command here acts on them (the preparation refuses them).
    int checkSTOCNames();
    // Reads a "dg-info" section: one record per "dg" child, appended to the disk-group list.
    int parseSTOC_dginfo(xmlDocPtr doc, xmlNodePtr section);
    // Fills dg from a "dg" element; an absent dg-id reads as "" and an absent dg-type as
    // "dedicated"; a version "1.0" table turns the lun-list into LUN records.
    int parseSTOC_dg(xmlDocPtr doc, xmlNodePtr node, STOC_dginfo* dg);
    // The product version, format version and creation date, one line each that is set.
    std::string getGeneralInfoSummary() const;
    // A new empty local file only this process can read (mode 0600) in the temporary directory:
    // 0 and its path; 225002 when none can be made.
    static int makeStocTempFile(std::string& path);

  private:
    // Adds the shared no-memory report to the owning operation, traces text at level 1 and
    // answers 225002.
    int collectNoMemory(const char* trace);
    // The snapshot name for reports: m_snapname, "???" when it could not be copied.
    const char* collectSnapName() const;

  public:
    // Storage names of migrated, moved and cloned snapshots: the table names storage systems and
    // volumes as they were when the snapshot was taken; these members point it at where the
    // snapshot's objects are now. They change the table in memory only, never the file in the
    // snapshot. Also the volume clones' own copy of the table (".kvx-clonestoc.xml").

    // ----- renaming (names compared exactly; an empty old name matches every record) ----------
    // Storage-system migration entries of the configuration: every name the table records takes
    // its new name (the system entry, or for NFS directories the data-interface entry). Nothing
    // with g_migratePaths off or for snap show. A storage name that does not split ends it with 10.
    int updateFilerNewSystemName();
    // LUN records of system oldName take newName; an NFS directory only when it is a volume root.
    int replaceFilerName(const std::string& oldName, const std::string& newName);
    // LUN records and NFS directories on volume oldName ("<system>:/vol/<vol>") move to newName.
    int replaceFilerVolumeName(const std::string& oldName, const std::string& newName);
    // Every volume of the table becomes the snapshot's current volume (report 2679 on failure).
    int replaceAllFilerVolumeNames();
    // Pairs applied in order: current[i] becomes newNames[i] (equal lengths; report 2246 and
    // 225029 on failure).
    int replaceFilerVolumeNameList(const std::list<std::string>& current,
                                   const std::list<std::string>& newNames);
    // A snapshot moved by replication: its recorded volume becomes the one holding it now, other
    // systems take the new system's name or its cluster-failover partner's.
    int replaceFilerVolumeNames();
    // Whether the snapshot now lies on another storage system or volume than the table records.
    int isSnapshotMoved(bool& moved);

    // ----- moved snapshots -----------------------------------------------------------------------
    // With g_echoline_moved_snapshot: when the snapshot was moved, checks that the host entities
    // and LUNs can be served from the new place and rewrites the table's names.
    int handleMovedSnapshot(const std::list<SoftPointer*>& fileSpecs,
                            const std::list<SoftPointer*>& luns);
    // 0 accepted; 1 refused (reports 1889, 1890, 1891); 225029 when the table's lists fail.
    int verifyMovedSnapshot(const std::list<SoftPointer*>& fileSpecs,
                            const std::list<SoftPointer*>& luns);
    // The volumes ("<system>:/vol/<vol>") behind the given host entities and LUNs, added to out,
    // which ends sorted and without duplicates: 0 or 225029.
    int getFilerVolumeNameListFromStoc(const std::list<SoftPointer*>& fileSpecs,
                                       const std::list<SoftPointer*>& luns,
                                       std::list<std::string>& out);
    // The storage systems of those volumes, appended in first-seen order when new.
    int getFilerNameListFromStoc(const std::list<SoftPointer*>& fileSpecs,
                                 const std::list<SoftPointer*>& luns, std::list<std::string>& out);
    // The long LUN name as recorded (m_origSTOCData) of a LUN named lunName in this rewritten
    // table; lunName itself when the table was not rewritten. className: "FileSystem",
    // "DiskGroup", "HostVolume" or "Viziz" (else 127); 6 when no position matches.
    int getOriginalVizizName(const std::string& className, const std::string& fileSpecName,
                             const std::string& lunName, std::string& original);

    // ----- volume clones -------------------------------------------------------------------------
    // Fills the table from the live volume's ".kvx-clonestoc.xml" (a volume clone made from a
    // snapshot): out points at the table record, m_stocRead is set even when the parse fails
    // (its status is the result); 225006, no report, when the file cannot be fetched.
    virtual int readVolumeTOC(STOC_info*& out);
    // Writes this table as ".kvx-clonestoc.xml" into each volume clone (canonical volume names)
    // and removes the ".stoc.xml" that came along from the snapshot. Only a bad volume name or a
    // volume that cannot be had fails it; an upload failure is reported (2245) and passed over.
    int moveTOCtoFilerVols(const std::list<std::string>& volumeNames);
    // The volume-clone type ("restricted" or "unrestricted") the table records before it is
    // written into a clone; false when the text cannot be held.
    bool setTwinvolType(const std::string& type) {
        return stocSetText(m_STOC.twinvol_type, type.c_str());
    }

    // ----- dataset snapshot connect (command type 76)
    // --------------------------------------------- Keeps the table as recorded in m_origSTOCData
    // (parsed again from localFile) and rewrites this table to where the dataset's backup copy
    // lives, or, for a LUN-clone connect with a system name or volume option, to the snapshot's
    // volume.
    int updateStocForDatasetOperation(const char* localFile);
    // The rewrite by the dataset's backup records (getQtreeSnapBackupInfo of the operation).
    int updateStocForRemoteSnapshot();
    int updateLunNamesAndFilerDir(const std::list<QtreeSnapBackupRecord>& records);
    // One LUN / one NFS directory: moved when a record of its qtree and of origSnapName says so;
    // newPath and newSnapName stay empty when no record matches.
    int updateLunInfo(STOC_luninfo* lun, const std::list<QtreeSnapBackupRecord>& records,
                      const std::string& origSnapName, std::string& newLunPath,
                      std::string& newSnapName);
    int updateFilerDirectoryInfo(STOC_nfsinfo* nfs, const std::list<QtreeSnapBackupRecord>& records,
                                 const std::string& origSnapName, std::string& newDir,
                                 std::string& newSnapName);

  public:
    // Read-only questions on a read or collected table: whole-table lists, file systems, LUNs and
    // devices, the disk-group comparison before a restore, the storage-side objects behind a file
    // spec, NFS directories. None of them changes the table; lists handed in are appended to
    // (unless said otherwise), and soft pointers put in them are new objects the caller owns.

    // ----- whole-table lists and look-ups --------------------------------------------------------
    // The storage volumes "<system>:/vol/<volume>" of every disk-group LUN, every base device's LUN
    // and every NFS directory, each once, in table order. 225010 at an NFS directory that does not
    // split (the names appended before it stay). No initialisation check.
    int getFilerVolumeNameListFromStoc(std::list<std::string>& volumes);
    // The same list, sorted and without duplicates; a failure other than not-found becomes 225029
    // with report 2759.
    int getAllSnapshotVols(std::list<std::string>& volumes);
    // The storage systems of those volumes, each once.
    int getFilerNameListFromStoc(std::list<std::string>& filers);
    // The qtree paths "<system>:/vol/<volume>/<qtree>" ("-" for the volume root) of the table's
    // objects on one volume (volPath "/vol/<volume>"). NFS directories are matched by the storage
    // system's own name, so their system names are resolved.
    int getQtreeListForFilerVol(const std::string& filerName, const std::string& volPath,
                                std::set<std::string>& qtrees);
    // The file-system type, volume-manager name and multipath type the snapshot was built on; the
    // outputs are cleared first and stay empty where the table records nothing. Virtual so that the
    // host-entity engine's tests can answer for a table of their own.
    virtual int getStackTypesFromSTOC(std::string& fsType, std::string& vmName,
                                      std::string& mpType);
    // Type and mount options of the NFS file system device ("<system>:<path>"), matching storage
    // systems by IPv4 address; device becomes "<address>:<path>". 6 when no NFS record matches.
    int getFsTypeAndMntOpts(std::string& device, std::string& fsType, std::string& mntOpts);
    // Removes the table file a dataset restore put at path ("<system>:/vol/<vol>/<dir>/.stoc.xml"),
    // the restore's symbol table beside it and the directory when nothing else is left; 10 when
    // the path has no directory and volume part.
    int deleteRestoredStocFile(const std::string& path);

    // ----- file systems --------------------------------------------------------------------------
    // The file system recorded at mntPoint (a trailing "/" ignored): under a host volume of a disk
    // group named dgName (any when empty), else on a base device, else NFS. Only the out-pointer of
    // the section it was found in is written. 225006, 225256.
    int get_fs_info(const std::string& mntPoint, const std::string& dgName, STOC_fsinfo*& fs,
                    STOC_dginfo** dg = nullptr, STOC_basedeviceinfo** bd = nullptr,
                    STOC_nfsinfo** nfs = nullptr);
    bool fileSystemNameInTOC(const std::string& mntPoint);
    // Whether some host entity of the list lies on LUNs in the snapshot: anything but a file
    // system, or a file system recorded under a disk group or on a base device.
    bool hasLunBackedFileSystem(const std::list<SoftPointer*>& fileSpecs);
    // Whether mntPoint was an NFS file system; with checkVersion, whether its storage system still
    // serves the NFS version it was mounted with. Virtual for the same reason as the stack types.
    virtual int isNfsFileSpec(const std::string& mntPoint, bool& isNfs, bool checkVersion,
                              bool& versionSupported);

    // ----- LUNs and devices ----------------------------------------------------------------------
    // "/vol/<volume>/<lun>" and "<system>:/vol/<volume>/<lun>" of a LUN record.
    static std::string getLunName(const STOC_luninfo* lun);
    static std::string getLunLongName(const STOC_luninfo* lun);
    // Long name of the base device's LUN; a device without LUN record gets report 1265 (still 0).
    int getLunListFromBdInfo(STOC_basedeviceinfo* bd, std::list<std::string>& names);
    int getLunListLongNamesFromDgInfo(STOC_dginfo* dg, std::list<std::string>& names);
    int getLunListFromDgInfo(STOC_dginfo* dg, std::list<std::string>& names);
    int getLunListForDg(const std::string& dgName, std::list<std::string>& names);
    // Long names of the raw LUNs (base devices without file system); 225006 when the list stays
    // empty.
    int getRawLunListFromSTOC(std::list<std::string>& names);
    // One LUN soft pointer per LUN record; on a failure every entry of luns (also those there
    // before) is deleted and the status returned.
    int getVizizSpsFromBdInfo(STOC_basedeviceinfo* bd, std::list<SoftPointer*>& luns);
    int getVizizSoftPtrsFromDgInfo(STOC_dginfo* dg, std::list<SoftPointer*>& luns);
    int getRawLunsFromSTOC(std::list<SoftPointer*>& luns);
    // Long names of every disk-group LUN, then the canonical names of the raw LUNs; the status of
    // the raw-LUN step (225006 without raw LUNs).
    int getAllLunNamesFromSTOC(std::list<std::string>& names);
    // The record of a LUN by long name: disk-group LUNs match whatever name their storage system
    // was recorded under, base-device LUNs only by the exact name. 225046 when none.
    int get_lun_info(const std::string& longName, STOC_luninfo*& lun);
    int getDeviceConfigForLun(const SoftPointer& lun, std::string& config);
    // Device configurations in list order; the first failure adds report 1841 and ends the walk.
    int getDeviceConfigInfos(const std::list<SoftPointer*>& luns, std::list<std::string>& configs);
    // The recorded host paths of one LUN ("/vol/<volume>/<lun>") of a disk group; 816 for a 1.0
    // table, 6 when the disk group has no such LUN.
    int getPathList(const std::string& dgName, const std::string& lunName,
                    std::list<std::string>& paths);
    // Whether a recorded host path of the disk group's LUNs is a partition device (asked of the
    // storage stack's multipath assistant); false for a 1.0 table.
    int hasPartionedLuns(const std::string& dgName, bool& partitioned);

    // ----- disk groups ---------------------------------------------------------------------------
    // What changed in the live table's disk groups since the snapshot's table: 0 nothing; 225851
    // a live disk group the snapshot lacks (report 1139); 225852 changes (warning 1177 with the
    // whole change text). The report is the caller's, added to no operation. Also sets the
    // snapshot table's operation's device type from the live disk groups' scope.
    static int compareStocsForDgChanges(SnapshotTOC*& liveToc, SnapshotTOC*& snapToc,
                                        ErrorReport*& report);
    // The recorded configuration text of a disk group: 225006 (report 1068) when the table has no
    // such disk group, 225030 (report 1069) when it has no configuration text.
    int getDgConfigInfo(const std::string& dgName, std::string& config);

    // ----- storage-side objects behind host entities ---------------------------------------------
    // The LUNs (and, unless lunsOnly, the storage directory of an NFS file system or the storage
    // file of a host file on NFS) a host entity occupied when the snapshot was taken.
    int getFfileSpsFromSTOC(FileSpec* fileSpec, bool lunsOnly, std::list<SoftPointer*>& out);
    int getFdirSpFromNfsInfo(STOC_nfsinfo* nfs, SoftPointer*& dir);
    int getAllFfileSpsFromSTOC(FileSpec* fileSpec, std::list<SoftPointer*>& out);
    int getVizizSpsFromSTOC(FileSpec* fileSpec, std::list<SoftPointer*>& out);
    // The object standing for the host entity's device in the snapshot (disk group, file system, or
    // the host file itself), acquired for the caller; 6 when there is none.
    int getFileSpecDevFromSTOC(FileSpec* fileSpec, FileSpec*& device);

    // ----- NFS directories, LUN names, sizes -----------------------------------------------------
    int isFileSystemInDgInfo(const std::string& mntPoint, bool& inDg);
    // The qtree names of the NFS record of filerDir ("<system>:<path>", systems matched by
    // address); the list is replaced. 225006 when no record matches.
    int getQtreeListForNFSFromSTOC(const std::string& filerDir, std::list<std::string>& qtrees);
    // Whether filerDir lies on a qtree of its recorded NFS directory.
    int isFilerDirectoryOnQtree(const std::string& filerDir, bool& onQtree);
    // The storage directory of the NFS file system at mntPoint; 6 for one on LUNs.
    int getFilerDirFullNameFromSTOC(const std::string& mntPoint, std::string& filerDir);
    // The storage directory of the NFS file system holding the host file path; 6 when none.
    int getFilerDirectoryForNFSFile(const std::string& path, std::string& filerDir);
    // Long LUN names behind a "DiskGroup", "HostVolume" (its whole disk group) or "FileSystem".
    int getVizizFullNamesFromSTOC(const std::string& name, const std::string& className,
                                  std::list<std::string>& names);
    int getLunSizeFromSTOC(const std::string& longName, int64_t& size);
    // Copies of the given LUNs that are not raw LUNs of the snapshot (with searchAll: not LUNs of
    // it at all), appended to notFound in the given order; 225006 when none of them is.
    int findRawLunsInSTOC(const std::list<SoftPointer*>& luns, SoftPointerList& notFound,
                          bool searchAll);

  private:
    // The host-file case of getFfileSpsFromSTOC: the storage file below the NFS file system that
    // holds it; the host file gets copies of the storage file's and file system's soft pointers.
    int getHostFileSpFromSTOC(FileSpec* hostFile, bool lunsOnly, std::list<SoftPointer*>& out);
    // The record of a host-volume host entity, with its disk group.
    int findHostVolume(FileSpec* hostVolume, STOC_hvinfo*& hv, STOC_dginfo*& dg);

  public:
    // Bringing the host objects a snapshot holds back on the host: the file systems of a snap
    // connect, the disk groups of a snap connect with their host volumes and file systems, and the
    // recorded properties of the objects a restore activates again. Each works on a table read
    // from the snapshot and leaves the table as it was.

    // ----- snap connect: a file system on a LUN or on NFS ---------------------------------------
    // Prepares the live FileSystem of the destination mount point for fsSet (class "FileSystem";
    // src the mount point the snapshot recorded, destfs the wanted one, empty with autorename for
    // the recorded one when free, else a generated one): type, mount options (NFS: those the
    // storage system serves), protocol, persistence, cookie and source mount point. nameTag and
    // reservedNames go to the mount-point generator. fsSoftPtr (out, the caller's) names the
    // prepared file system; written only on success. A web-service connect (types 44, 76) gets
    // one connected-resource record of type 6 appended to connectResult. 0, or the failing step's
    // status with its report (1757, 1758, 1761 with 61, 1762 with 30, ...).
    int prepareFs(FileSpecSet*& fsSet, bool autorename, int nameTag, bool persist,
                  SoftPointer*& fsSoftPtr, std::list<std::string>& reservedNames,
                  std::vector<KVSnapshotV11__ConnectedResource*>& connectResult);

  private:
    // The steps of prepareFs: the destination mount point (the recorded one when the user
    // named none and it is free, else the one named, else a generated one), and for a file
    // system on a LUN whether a persistent mount can be had and by which cookie.
    int prepareFsDestName(const FileSpecSet& fsSet, bool autorename, int nameTag,
                          class OsAssistant* os, std::list<std::string>& reservedNames,
                          std::string& destName);
    int prepareFsLunCookie(const std::string& srcName, const STOC_fsinfo& fsInfo,
                           class FsAssistant* fsAssistant, class OsAssistant* os, bool persist,
                           bool hasPartition, bool& useCookie, std::string& cookie);

  public:
    // ----- snap connect: a disk group with its host volumes and file systems --------------------
    // Builds, for the disk group srcDgName of the table, a DiskGroup under destDgName (in/out;
    // empty takes the source name on the first attempt), one HostVolume per recorded host volume
    // and one FileSystem per file system on them, under the names fileSpecSets give, the recorded
    // ones, or generated ones (autorenameRetry: the attempt that renames). createDgSoftPtr (out,
    // the caller's) names the disk group on success; the chosen host-volume names are appended to
    // reservedHostVolNames. connectedResources is emptied and, for a web-service connect, gets the
    // records of what the command named. On failure nothing built here is left.
    int prepareDgX(const std::string& srcDgName, std::string& destDgName,
                   const std::list<FileSpecSet*>& fileSpecSets, bool autoexpand,
                   bool autorenameRetry, int nameIndex, SoftPointer*& createDgSoftPtr,
                   bool notAllowedResetDgId, bool persistent, bool discoveryRetry,
                   std::list<std::string>& reservedDgNames,
                   std::list<std::string>& reservedHostVolNames,
                   std::list<std::string>& reservedMountPoints,
                   std::vector<KVSnapshotV11__ConnectedResource*>& connectedResources);

  private:
    // The steps of prepareDgX: the disk group's identity (saved configuration, name change,
    // id conflict or rebuild from the backup), then each recorded host volume with its file
    // system. Each gives 0, or the failure that prepareDgX cleans up after.
    struct DgPreparation;
    int prepareDgIdentity(DgPreparation& prep, STOC_dginfo* dgInfo, bool notAllowedResetDgId,
                          bool discoveryRetry);
    int prepareDgHostVolume(DgPreparation& prep, const STOC_hvinfo& hvInfo);

  public:
    // prepareDgX, and with autorename once more with generated names when the first attempt
    // fails. A 267 (devices must be discovered first) or a retried failure leaves the operation's
    // reports and the three reserved-name lists as they were before the call.
    int tryPrepareDg(const std::string& srcDgName, std::string& destDgName,
                     const std::list<FileSpecSet*>& fileSpecSets, bool autoexpand, bool autorename,
                     int nameIndex, SoftPointer*& createDgSoftPtr, bool notAllowedResetDgId,
                     bool persistent, bool discoveryRetry, std::list<std::string>& reservedDgNames,
                     std::list<std::string>& reservedHostVolNames,
                     std::list<std::string>& reservedMountPoints,
                     std::vector<KVSnapshotV11__ConnectedResource*>& connectedResources);

    // ----- restore: recorded properties onto the objects to activate ----------------------------
    // Copies what the table read from the snapshot records (mount options, types, cookies,
    // persistence, disk-group configuration, LUN links) onto the live disk groups and file systems
    // that requested names (a disk group by its canonical soft pointer, a file system by its exact
    // mount point). 225256 for a table not read; a successful preparation leaves the operation's
    // reports as they were; a failure stops at once and keeps every report.
    int prepareFileSpecsInStoc(const std::list<SoftPointer*>& requested);

  private:
    // The steps of prepareFileSpecsInStoc, each 0 or the failure that ends the preparation: a
    // disk group the request names, with each recorded host volume and its file system; a file
    // system on LUNs used directly; an NFS file system.
    int prepareStocDiskGroup(const std::list<SoftPointer*>& requested, STOC_dginfo& dg);
    int prepareStocHostVolume(class VmAssistant* vm, const std::string& dgName,
                              const std::string& vmName, STOC_hvinfo& hv);
    int prepareStocLunFileSystem(const std::list<SoftPointer*>& requested, STOC_basedeviceinfo* bd);
    int prepareStocNfsFileSystem(const std::list<SoftPointer*>& requested, STOC_nfsinfo& nfs);

  public:
    // For a file system recorded under a disk group: brings that disk group into the operation and
    // walks it up to its host volumes and file systems. 0 for anything else.
    int translateUpDgOfFileSystem(FileSpec* fileSpec);

  private:
    // The multi-line mount-entry flag a restored file system gets: the recorded stanza flag when
    // the host writes multi-line entries and the table is of version "1.7", else true. Status of
    // the OS query (reported as 8004).
    int stanzaFlagForRestore(const STOC_fsinfo& fs, bool& stanza);
    // parseSTOCFile and parseSTOCText: the file at path, or text when given (path names it).
    int parseSTOCSource(const char* path, const std::string* text);

  protected:
    // Filled by collection from the live host objects; required by createSTOC.
    bool m_stocDataCollected = false;
    // This table's file is on the volume (put by createSTOC, not yet removed by cleanupSTOC).
    bool m_stocWritten = false;
    // This table holds its volume's put-file lock (taken by createSTOC when asked).
    bool m_putFileLockHeld = false;
    // Filled by reading a table file.
    bool m_stocRead = false;
    // The general information and the three lists; owned with everything reachable from it.
    STOC_info m_STOC;
    // The snapshot's short name (malloc'd, owned); null when it could not be copied.
    char* m_snapname = nullptr;
    // The qtree at whose root the file lies; empty: the volume root.
    std::string m_qtreeName;
    // True from construction until the dataset update has pointed every volume of the table
    // at the volume that now holds the snapshot.
    bool m_recordedVolumes = true;
    // The snapshot the table belongs to; not owned. Its owner operation gets every report.
    Snapshot* m_snapshot = nullptr;
    // The table as recorded (built from the same local file), owned; null when absent.
    SnapshotTOC* m_origSTOCData = nullptr;
    // Set by no path of this build: the rewrite for moved snapshots reads it and goes on.
    bool m_stocAlreadyUpdated = false;
};

#endif  // SBL_SNAPSHOT_SNAPSHOTTOC_H
