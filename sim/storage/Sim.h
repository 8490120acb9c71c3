// The simulated storage systems: shared state, call dispatch, fault rules.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "sim/storage/Config.h"
#include "sim/storage/Db.h"
#include "sim/storage/Xml.h"

namespace storagesim {

namespace fs = std::filesystem;

// Error numbers this simulator answers; each one is a number the product's error table knows.
namespace err {
constexpr int kNoEntry = 2;            // file calls: no such file or directory
constexpr int kInvalid = 13115;        // bad or missing input
constexpr int kNotFound = 13021;       // volume, snapshot, file, igroup absent
constexpr int kExists = 13020;         // snapshot, file, directory, volume exists
constexpr int kNoApi = 13001;          // call not served
constexpr int kOffline = 13042;        // volume offline
constexpr int kInternal = 13114;       // storage-side failure without a better number
constexpr int kBusy = 16;              // snapshot in use
constexpr int kIgroupNotFound = 9003;  // lun-map / lun-unmap: no such igroup or no such map
constexpr int kIgroupExists = 9004;
constexpr int kInitiatorInGroup = 9008;
constexpr int kLunExists = 9012;
constexpr int kLunOffline = 9014;
constexpr int kLunOnline = 9015;
constexpr int kLunNotFound = 9017;
constexpr int kAlreadyMapped = 9023;
constexpr int kLunIdConflict = 9024;
constexpr int kNotEmpty = 9029;  // igroup still has maps, directory not empty
constexpr int kVolumeMoving = 13158;
constexpr int kInvalidArgument = 22;  // file calls: a write past what the volume can hold
}  // namespace err

struct ApiError {
    int code;
    std::string reason;
};

class System;
class Simulator;

// One call being answered: its request element, its result element, the system it reached.
struct Call {
    Simulator& sim;
    System& sys;
    const Elem& req;
    Elem& out;
    std::string enclave = {};  // the envelope's enclave attribute (empty: none)
    std::string guest = {};    // virtualization service: the guest's BIOS UUID from the header

    std::optional<std::string> opt(const std::string& name) const;
    std::string need(const std::string& name) const;  // missing → 13115
    long long needInt(const std::string& name) const;
    long long optInt(const std::string& name, long long dflt) const;
    bool optBool(const std::string& name, bool dflt) const;
    bool needBool(const std::string& name) const;
    Db& db() const;
};

using Handler = std::function<void(Call&)>;
using HandlerTable = std::map<std::string, Handler>;

struct FaultRule {
    long long id = 0;
    std::string call = "*";  // call name or "*"
    std::string pattern;     // glob matched against every leaf text of the request; empty = any
    std::string action = "fail";  // fail | delay | drop | write-blocks
    int code = err::kInternal;
    std::string reason;   // empty: the failed answer carries no reason
    long long nth = 1;    // first matching call that fires
    long long times = 1;  // firings, 0 = unlimited
    long long delayMs = 0;
    // write-blocks: blocks added to the written-block counter of this active LUN as the call
    // runs (the call itself then goes on), as a host writing in the middle of it would.
    std::string lunPath;
    long long writeBlocks = 0;
    long long seen = 0, fired = 0;
    std::string firedCall;  // the call it last fired on, so a rule on "*" can name its victim
};

// Temporary conditions of a volume set through the simulator calls.
struct VolumeCondition {
    std::string kind;     // busy | onlining | moving
    long long times = 0;  // answers affected, 0 = until cleared
};

class System {
  public:
    SystemConfig cfg;
    fs::path dir;  // STATE/systems/<name>

    std::map<std::string, VolumeCondition> conditions;  // volume → condition
    std::vector<FaultRule> faults;
    std::map<std::string, long long> callCounts;
    // The last /qapi/storage request of each call as received (faulted ones too).
    std::map<std::string, Elem> lastRequests;
    struct Iter {
        std::vector<std::string> names;
        size_t pos = 0;
    };
    std::map<std::string, Iter> iters;
    // A directory listing reads the directory again for every page, so a change made after
    // the start shows in the pages; only the position is kept.
    struct DirIter {
        std::string path;
        size_t pos = 0;
    };
    std::map<std::string, DirIter> dirIters;
    std::map<std::string, size_t> cifsIters;  // tag → position in the configured shares
    long long nextTag = 1;
    FailoverSeed failover;  // from the config at start, changed by sim-failover-set
    // Clone splits started and not yet reported finished ("lun PATH" / "volume NAME" → the
    // status calls answered), and the status calls a split takes (sim-clone-split-set; 0: a
    // split is finished when it starts). CloneSplitCalls.cpp.
    std::map<std::string, long long> splits;
    long long splitSteps = 0;
    // sim-clone-split-set unfinished=1: the next split started ends at once without finishing,
    // as one that ran out of space does: it is kept in unfinishedSplits (same keys), the LUN or
    // volume stays a clone and its status answers that no split is in progress.
    bool nextSplitUnfinished = false;
    std::set<std::string> unfinishedSplits;
    // Virtualization plug-in service (VirtCalls.cpp): its asynchronous operations by id, and
    // how the operations started from now on behave (sim-virt-set; not kept across a restart).
    struct VirtOp {
        std::string kind;  // attach | detach | discover
        std::string guest;
        Elem lun;  // attach, detach: the LUN record of the request
        long long pollsLeft = 0;
        bool never = false, noResult = false, noInformation = false;
        std::string failReason;
        std::optional<int> finalState;  // ends in this state without acting
        int state = 1;
        std::string reason;  // state 3
        std::vector<std::string> messages;
        Elem result;
    };
    std::map<std::string, VirtOp> virtOps;
    long long nextVirtOp = 1;
    struct VirtBehaviour {
        long long polls = -1;  // -1: the server's configured number
        bool never = false, noResult = false, noInformation = false;
        std::string failReason;
        std::optional<int> finalState;
        std::string cancel = "ok";               // ok | fail | done
        std::optional<std::string> reserveText;  // availableLunReserve as given
        std::optional<std::string> hotText;      // isHotLunDiscoverySupported as given
        bool noAttributes = false;               // no attribute list at all
    } virtNext;

    const std::string& name() const { return cfg.name; }
    bool apiAbove(int major, int minor) const {
        return cfg.apiMajor > major || (cfg.apiMajor == major && cfg.apiMinor > minor);
    }
    fs::path volDir(const std::string& vol) const { return dir / "volumes" / vol; }
    fs::path filesDir(const std::string& vol, const std::string& snap = {}) const;
    fs::path lunDir(const std::string& vol, const std::string& snap, long long key) const;
};

// A path on a storage volume: /vol/VOL[/.snapshot/SNAP][/rel...].
struct StoragePath {
    std::string vol, snap;
    std::vector<std::string> rel;
    std::string relText() const;     // "a/b"
    std::string activePath() const;  // "/vol/VOL/a/b"
};

class Simulator {
  public:
    Simulator(const std::string& stateDir, SimConfig cfg);

    struct Reply {
        int http = 200;
        std::string body;
        bool drop = false;
        long long delayMs = 0;
    };

    // One request body for /qapi/storage (sim=false) or /sim (sim=true) on system sys.
    Reply handle(System& sys, const std::string& body, bool sim);
    // One SOAP request to a virtualization plug-in service (VirtCalls.cpp).
    Reply handleVirt(System& sys, const std::string& body);

    std::vector<std::unique_ptr<System>>& systems() { return systems_; }
    Db& db() { return *db_; }
    const fs::path& stateDir() const { return stateDir_; }

    // Shared helpers for handlers.
    static StoragePath parsePath(const std::string& text);       // throws ApiError 13115
    std::string volumeState(System& s, const std::string& vol);  // throws 13021 when absent
    void needVolumeOnline(System& s, const std::string& vol);
    void needSnapshot(System& s, const std::string& vol, const std::string& snap);
    // An existing file, directory or link of an online volume (active or snapshot); a path
    // that names nothing answers errno 2.
    fs::path existingEntry(System& s, const StoragePath& p, bool finalLink);
    std::optional<DbRow> findLun(System& s, const std::string& path);  // active or snapshot LUN
    DbRow needLun(System& s, const std::string& path);                 // 9017 when absent
    long long newLunKey(System& s);
    std::string newSerial(System& s, long long key);
    // Copies a directory tree without following links out of it (SparseCopy.cpp). Files keep
    // their holes, so a copy costs the data written, not the files' sizes.
    static void copyTree(const fs::path& from, const fs::path& to);
    // Copies one regular file, keeping its holes; shares its blocks where the file system can.
    static void copyFile(const fs::path& from, const fs::path& to);
    // Makes bytes [start, start + count) of `to` those of `from` (up to the end of `from`),
    // holes as holes; creates `to` when needed and answers the bytes the range held in `from`.
    static uint64_t copyFileRange(const fs::path& from, const fs::path& to, uint64_t start,
                                  uint64_t count);
    // Resolves a path inside a base directory; refuses links on the way (final one when
    // allowFinalLink). Never leaves base.
    static fs::path resolveIn(const fs::path& base, const std::vector<std::string>& rel,
                              bool allowFinalLink = false);
    // Igroup and mapping logic shared by the map calls and the simulator view.
    std::vector<std::string> initiatorsOf(System& s, const std::string& igroup);
    bool idConflict(System& s, const std::vector<std::string>& initiators, long long lunKey,
                    long long lunId);
    void seed(System& s);
    // One line in STATE/storage-sim.log (with the time) and on standard error.
    void log(const std::string& line);

  private:
    fs::path stateDir_;
    std::unique_ptr<Db> db_;
    std::vector<std::unique_ptr<System>> systems_;
    std::mutex mu_;
    HandlerTable classic_, cluster_, admin_, mgmt_, simCalls_, virt_;

    void createSchema();
    // State directories no database row names (left by a kill inside a call) are removed.
    void removeOrphans();
    bool fireFaults(System& s, const std::string& call, const Elem& req, Reply& r,
                    std::optional<ApiError>& fail);
    void checkMoving(System& s, const std::string& call, const Elem& req);
};

void addSystemCalls(HandlerTable& classic, HandlerTable& cluster);
void addLunCalls(HandlerTable& t);
void addVolumeCalls(HandlerTable& t);
void addSnapshotFileCalls(HandlerTable& t);
void addIgroupNetCalls(HandlerTable& t);
void addDirectoryQtreeCalls(HandlerTable& t);
void addReplicationFailoverCalls(HandlerTable& t);
void addNfsCifsCalls(HandlerTable& t);
void addSimCalls(HandlerTable& t);
// Replaces the clone-split calls of the classic table and adds their simulator call.
void addCloneSplitCalls(HandlerTable& classic, HandlerTable& simCalls);
// Single-file restores that say they run for a while (after addSnapshotFileCalls), and the
// simulator-only call that sets how long.
void addRestoreCalls(HandlerTable& t);
void addRestoreSimCalls(HandlerTable& t);
// Cluster-mode holmracks and admin servers; calls that work as in classic mode take the
// classic handler from `classic`.
void addClusterCalls(const HandlerTable& classic, HandlerTable& cluster, HandlerTable& admin);
// The management server's calls and its simulator-only call (MgmtServerCalls.cpp); its rules
// and unknown systems are seeded when it is first seen.
void addMgmtServerCalls(const HandlerTable& classic, HandlerTable& mgmt, HandlerTable& simCalls);
void createMgmtSchema(Db& db);
// The virtualization plug-in service: its SOAP operations, which map and unmap LUNs on the
// storage systems through their own calls, and its simulator-only call sim-virt-set.
void addVirtCalls(const HandlerTable& classic, HandlerTable& virt, HandlerTable& simCalls);
void createVirtSchema(Db& db);
// sim-state-dump of a virtualization service: its guests' disks and operations.
void dumpVirt(Call& c, Elem& dump);
void seedMgmtServer(Db& db, System& s);
// The storage system the management server of the call knows under the name (looked at, not
// listed unknown), or null.
System* mgmtStorageSystem(Call& c, const std::string& name);
// Its datasets, edits, policies and list iterations (MgmtDatasetCalls.cpp).
void createMgmtDatasetSchema(Db& db);
void seedMgmtDatasets(Db& db, System& s);
void addMgmtDatasetCalls(HandlerTable& mgmt, HandlerTable& simCalls);
// Its backups, backup versions, jobs, transfers and restores (MgmtBackupCalls.cpp); the
// transfers and restores act on the storage systems through their own calls.
void createMgmtBackupSchema(Db& db);
void addMgmtBackupCalls(const HandlerTable& classic, HandlerTable& mgmt, HandlerTable& simCalls);
// Shared by the dataset and backup calls of the management server.
namespace mgmt {
long long nextId(Db& db, const std::string& server, const std::string& kind);
// Opens an iteration holding the records: answers "records" and "tag".
void startIteration(Call& c, const std::vector<Elem>& records);
// A dataset by name or id: its id, name and policy name; 22255 when none.
struct Dataset {
    long long id;
    std::string name, policy;
};
std::optional<Dataset> findDataset(Call& c, const std::string& nameOrId);
// The member id of a member name of the dataset, or -1.
long long memberId(Call& c, long long dataset, const std::string& name);
// The policy's record (dp-policy-info), when the server has the policy.
std::optional<Elem> policyRecord(Call& c, const std::string& nameOrId);
}  // namespace mgmt
// What NFS clients meet: holmrack permission checks and clones by export policy, and the
// simulator-only calls sim-export-set and sim-export-view (after addClusterCalls).
void addExportCalls(const HandlerTable& classic, HandlerTable& cluster, HandlerTable& simCalls);
void createClusterSchema(Db& db);
void seedCluster(Db& db, System& s);
// Admin servers keep phone-home events per node; sim-state-dump shows them.
void dumpNodeHomecalls(Call& c, Elem& dump);
// Cluster mode: the path is a mounted volume's junction path or lies below one.
bool inMountedVolume(Call& c, const std::string& path);

// Logic both dialects share.
void homecallLogFor(Call& c, const std::string& owner);  // ems-homecall-log, kept for owner
// What of a snapshot's dependency comes from the configured relationships: "echoline" and/or
// "holdfast" (comma-separated) when a relationship with an end in the volume uses it as its
// base snapshot; empty otherwise.
std::string relationshipDependency(const System& s, const std::string& vol,
                                   const std::string& snap);
uint64_t volumeUsed(Call& c, const std::string& vol);      // bytes a volume's data takes
uint64_t aggrAvailable(Call& c, const std::string& aggr);  // bytes no volume has taken
// LUN creation: a new LUN of that size; a clone of a snapshot LUN in the same volume (type
// and space reservation of the source unless given).
void createLunBySize(Call& c, const std::string& path, const std::string& sizeText,
                     const std::string& type, bool spaceRes);
void cloneLunFromSnapshot(Call& c, const std::string& path, const std::string& snapPath,
                          std::optional<std::string> type, std::optional<bool> spaceRes);
// Directory entries as a listing shows them: ".", "..", then the entries by name.
std::vector<Elem> listDirectory(Call& c, const std::string& path);
// qtree-info records: each volume's own entry first, then its qtrees; all online volumes
// when vol is empty.
std::vector<Elem> qtreeRecords(Call& c, const std::string& vol);

// Export rules as the wire carries them ("exports-rule-info"); a rule is stored that way.
Elem exportRuleElem(const ExportRule& r);
void storeExportRule(Db& db, const std::string& sys, const ExportRule& r);

// Runs a storage system's own call of the table (under the simulator's lock, as the calling
// server's call is); its results element. Management and virtualization servers act on the
// storage systems so.
Elem storageCall(const HandlerTable& table, Call& c, System& s, const Elem& req);
// A text below parent through the named elements; empty when one is missing.
std::string textAt(const Elem* parent, std::initializer_list<const char*> path);

std::string hexEncode(const std::string& bytes);
std::optional<std::string> hexDecode(const std::string& hex);
bool globMatch(const std::string& pattern, const std::string& text);
// Bytes the regular files below p take on disk (allocated blocks); 0 when p is absent.
uint64_t treeBytes(const fs::path& p);

}  // namespace storagesim
