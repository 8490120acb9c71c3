// The records the storage API adapter fills and reads: what one LUN, volume, directory entry,
// snapshot, relationship, igroup, portset, failover status, phone-home event and export rule
// looks like to the storage layer, whichever mode the storage system runs in. Plain values
// unless said otherwise; each list operation appends to a list its caller owns and releases
// (FilerQuillon's free routines name who frees what).
#ifndef SBL_ADAPTER_QUILLONRECORDS_H
#define SBL_ADAPTER_QUILLONRECORDS_H

#include <stdint.h>

#include <cstdlib>
#include <list>
#include <map>
#include <string>

// One LUN of a LUN list. One malloc'd block holds the fixed fields followed by the texts that
// are present (path, serial number, backing snapshot, each with its NUL); the three pointers
// point into that block and are null for a text the storage system did not give. Freed with
// one free() (FilerQuillon::freeLunInfoList).
struct QuillonLunInfo {
    char* path;
    char* serialNumber;
    char* backingSnapshot;  // LUN clones: the snapshot LUN that backs it
    bool mapped;
    bool online;
    bool readOnly;
    char shareState[17];  // empty when absent; longer states are cut to 16 characters
    uint64_t size;        // bytes
};

// Gives one LUN record back: its one block.
struct FreeLunInfo {
    void operator()(QuillonLunInfo* lunInfo) const { free(lunInfo); }
};

// One storage volume of the volume list, kept by value. Texts the storage system does not
// give are empty.
struct QuillonVolumeInfo {
    std::list<std::string> cloneChildren;  // classic mode only
    std::string name;
    std::string junctionPath;  // cluster mode only
    uint64_t sizeAvailable = 0;
    uint64_t sizeTotal = 0;
    uint64_t sizeUsed = 0;
    bool isFlexible = false;
    std::string state;  // "online" when online
    std::string cloneParentVolume;
    std::string cloneParentSnapshot;
    int32_t percentUsed = 0;
    bool isInconsistent = false;
    std::string spaceGuarantee;  // "volume", "file", "none" ...
    bool spaceGuaranteeEnabled = false;
    uint64_t snapshotReserve = 0;  // bytes
    std::string exportPolicy;      // cluster mode only
};

// Junction path to volume name (cluster mode fills it beside the volume list).
typedef std::map<std::string, std::string> QuillonJunctionMap;

// One directory entry (also the answer of file_get_file_info).
struct QuillonFileInfo {
    std::string name;
    std::string fileType;
    int32_t creationTime = 0;
    int32_t modifiedTime = 0;
    int32_t ownerId = 0;
    int32_t groupId = 0;
    int32_t permissions = 0;
};

// One qtree of a volume with the storage system's status word.
struct QuillonQtreeStatus {
    std::string qtree;
    std::string status;
};

// One snapshot of a volume, kept by value.
struct QuillonSnapshotInfo {
    std::string name;
    std::string dependency;  // what depends on it ("vclone" ...); empty when nothing does
    bool busy = false;
    int64_t cumulativeTotal = 0;  // kilobytes
    int64_t total = 0;
    int64_t accessTime = 0;  // seconds since the epoch
};

// One replication relationship (Echoline).
struct EcholineStatusInfo {
    std::string baseSnapshot;
    std::string destination;
    std::string source;
    std::string state;   // "broken-off" ...
    std::string status;  // "idle", "transferring", "quiescing" ...
};

// One disk-to-disk backup relationship (Holdfast).
struct HoldfastStatusInfo {
    std::string baseSnapshot;
    std::string destinationHost;
    std::string destinationPath;
    std::string sourceHost;
    std::string sourcePath;
    std::string state;
    std::string status;
};

// One initiator of an igroup.
struct QuillonInitiatorInfo {
    bool usePartner = false;
    bool vsaEnabled = false;
    std::string name;
};

// One igroup with its initiators (new'd records; FilerQuillon::freeIgroupInfoList deletes the
// initiators and the record).
struct QuillonIgroupInfo {
    std::string name;
    int32_t lunId = 0;  // the LUN's ID in this igroup when listed for a LUN's mappings
    std::string osType;
    std::string type;  // "fcp" or "iscsi"
    std::list<QuillonInitiatorInfo*> initiators;
};

// Gives one igroup record back: its initiators, then the record.
struct FreeIgroupInfo {
    void operator()(QuillonIgroupInfo* igroupInfo) const {
        for (QuillonInitiatorInfo* initiator : igroupInfo->initiators) delete initiator;
        igroupInfo->initiators.clear();
        delete igroupInfo;
    }
};

// One portset (new'd; the caller deletes it).
struct QuillonPortsetInfo {
    std::string name;
    int32_t portTotal = 0;
    std::string type;
};

// Failover status of a storage system; state is a code of the failover state table.
struct QuillonCfStatus {
    bool enabled = false;
    std::string partner;
    int32_t state = 0;
};

// The failover state table: code (index) to name.
constexpr int QUILLON_CF_STATE_COUNT = 10;
inline constexpr const char* kQuillonCfStateNames[QUILLON_CF_STATE_COUNT] = {"?",
                                                                             "CONNECTED",
                                                                             "TAKEOVER SCHEDULED",
                                                                             "TAKEOVER STARTED",
                                                                             "TAKEOVER",
                                                                             "TAKEN OVER",
                                                                             "GIVEBACK STARTED",
                                                                             "ERROR",
                                                                             "WAITING",
                                                                             ""};

// One phone-home event, built and owned by the caller; only read by homecall_send.
struct QuillonHcalMessage {
    const char* appVersion;
    bool homeCall;
    const char* category;
    const char* computerName;
    const char* eventDescription;
    int32_t eventId;
    const char* eventSource;
    int32_t logLevel;
};

// One entry of an export rule's host list.
struct QuillonExportHost {
    bool allHosts = false;
    std::string name;
    bool negate = false;  // the entry excludes the host
};

// One NFS export rule of a path; FilerQuillon::freeExportRuleList empties its host lists.
struct QuillonExportRule {
    std::string actualPathname;
    std::string anon;
    bool nosuid = false;
    std::string pathname;
    std::list<QuillonExportHost> readOnly;
    std::list<QuillonExportHost> readWrite;
    std::list<QuillonExportHost> root;
};

// One rule of a cluster-mode export policy.
struct QuillonExportPolicyRule {
    std::string anonymousUserId;
    std::string clientMatch;
    std::string policyName;
    std::string exportChownMode;
    std::string exportNtfsUnixSecurityOps;
    std::list<std::string> protocols;
    uint32_t ruleIndex = 0;
    std::list<std::string> roRules;
    std::list<std::string> rwRules;
    std::list<std::string> superUserSecurity;
    bool allowSetUid = false;
    bool allowDev = false;
};

// Permission kinds of the NFS permission check (shared with the scripts).
enum { CRBL_NFS_RO = 0, CRBL_NFS_RW = 1, CRBL_NFS_ROOT = 2 };

#endif  // SBL_ADAPTER_QUILLONRECORDS_H
