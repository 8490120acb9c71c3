// Clone splits of LUNs and volumes, and the simulator call that sets how long a split runs.
//
// Clone contents are private copies from the start, so a split changes only what the system
// reports. A started split is kept in System::splits until a status call has reported it
// finished: each status call advances it by one share of System::splitSteps (set by
// sim-clone-split-set; 0, the default, finishes it when it starts), and the call that reaches
// the end makes the LUN or volume an ordinary one. Asked about an object with no split in
// progress, the status calls fail as a real system does: a LUN that is no clone with
// kNoLunSplit, a volume that is no clone (or whose split was reported finished) with 13114.
#include <filesystem>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// "No clone split in progress" for a LUN. The client has no translation of its own for this
// number; it takes it for a failure worth retrying and, after its attempts, answers its
// general status for the storage API, which callers read as "the split has ended".
constexpr int kNoLunSplit = 9010;

std::string lunKey(const std::string& path) {
    return "lun " + path;
}
std::string volumeKey(const std::string& vol) {
    return "volume " + vol;
}

// The active LUN at path on an online volume: volume, key, size, backing snapshot.
DbRow activeLunRow(Call& c, const std::string& path) {
    auto r =
        c.db().one("SELECT vol, key, size, backing FROM luns WHERE sys=? AND snap='' AND path=?",
                   {c.sys.name(), path});
    if (!r) throw ApiError{err::kLunNotFound, "LUN " + path + " does not exist"};
    c.sim.needVolumeOnline(c.sys, (*r)[0]);
    return *r;
}

// Whether the split of key starts as one that will end unfinished (then it is recorded so).
bool startsUnfinished(Call& c, const std::string& key) {
    c.sys.unfinishedSplits.erase(key);
    if (!c.sys.nextSplitUnfinished) return false;
    c.sys.nextSplitUnfinished = false;
    c.sys.unfinishedSplits.insert(key);
    c.sys.splits.erase(key);
    return true;
}

bool endedUnfinished(Call& c, const std::string& key) {
    return c.sys.unfinishedSplits.count(key) != 0;
}

long long blocksOf(const DbRow& lun) {
    return static_cast<long long>((std::stoull(lun[2]) + 4095) / 4096);
}

void finishLunSplit(Call& c, const DbRow& lun) {
    c.db().exec("UPDATE luns SET backing='' WHERE sys=? AND vol=? AND snap='' AND key=?",
                {c.sys.name(), lun[0], lun[1]});
}

// clone_parent, clone_snap, split_done of the volume; 13021 when there is none.
DbRow volumeRow(Call& c, const std::string& vol) {
    auto r = c.db().one(
        "SELECT clone_parent, clone_snap, split_done FROM volumes WHERE sys=? AND name=?",
        {c.sys.name(), vol});
    if (!r) throw ApiError{err::kNotFound, "No volume named " + vol + " exists"};
    return *r;
}

void finishVolumeSplit(Call& c, const std::string& vol) {
    c.db().exec(
        "UPDATE volumes SET clone_parent='', clone_snap='', split_done=1 WHERE sys=? AND name=?",
        {c.sys.name(), vol});
}

long long inodesOf(Call& c, const std::string& vol) {
    long long inodes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(c.sys.filesDir(vol), ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
        ++inodes;
    return inodes;
}

// One more status call of a running split: the calls answered so far, capped at the steps.
// Answers the share done as calls / steps (steps 0: all of it).
long long advance(Call& c, const std::string& k, long long& steps) {
    long long& calls = c.sys.splits[k];
    steps = c.sys.splitSteps;
    if (steps <= 0) return calls = steps = 1;
    if (calls < steps) ++calls;
    return calls;
}

void lunSplitStart(Call& c) {
    std::string path = c.need("path");
    DbRow lun = activeLunRow(c, path);
    if (lun[3].empty()) throw ApiError{err::kInvalid, "LUN " + path + " is not a clone"};
    if (startsUnfinished(c, lunKey(path))) return;
    c.sys.splits[lunKey(path)] = 0;
    if (c.sys.splitSteps <= 0) finishLunSplit(c, lun);
}

void lunSplitStop(Call& c) {
    std::string path = c.need("path");
    activeLunRow(c, path);
    c.sys.splits.erase(lunKey(path));
    c.sys.unfinishedSplits.erase(lunKey(path));
}

void lunSplitStatus(Call& c) {
    std::string path = c.need("path");
    DbRow lun = activeLunRow(c, path);
    const long long blocks = blocksOf(lun);
    long long done = 0;
    auto it = c.sys.splits.find(lunKey(path));
    if (it != c.sys.splits.end()) {
        long long steps = 0;
        long long calls = advance(c, it->first, steps);
        done = blocks * calls / steps;
        if (calls >= steps) {
            finishLunSplit(c, lun);
            c.sys.splits.erase(lunKey(path));
        }
    } else if (lun[3].empty() || endedUnfinished(c, lunKey(path))) {
        throw ApiError{kNoLunSplit, "No clone split in progress for LUN " + path};
    }
    Elem& i = c.out.add(Elem("clone-status")).add(Elem("clone-status-info"));
    i.add("path", path);
    i.addInt("blocks-completed", done);
    i.addInt("blocks-total", blocks);
}

void volumeSplitStart(Call& c) {
    std::string vol = c.need("volume");
    DbRow r = volumeRow(c, vol);
    if (r[0].empty()) throw ApiError{err::kInvalid, "Volume " + vol + " is not a clone"};
    c.sim.needVolumeOnline(c.sys, vol);
    if (startsUnfinished(c, volumeKey(vol))) return;
    c.sys.splits[volumeKey(vol)] = 0;
    if (c.sys.splitSteps <= 0) finishVolumeSplit(c, vol);
}

void volumeSplitStop(Call& c) {
    std::string vol = c.need("volume");
    DbRow r = volumeRow(c, vol);
    if (r[0].empty() && r[2] != "1")
        throw ApiError{err::kInvalid, "Volume " + vol + " is not a clone"};
    c.sys.splits.erase(volumeKey(vol));
    c.sys.unfinishedSplits.erase(volumeKey(vol));
}

void volumeSplitStatus(Call& c) {
    std::string vol = c.need("volume");
    DbRow r = volumeRow(c, vol);
    const long long inodes = inodesOf(c, vol);
    long long percent = 0, done = 0;
    auto it = c.sys.splits.find(volumeKey(vol));
    if (it != c.sys.splits.end()) {
        long long steps = 0;
        long long calls = advance(c, it->first, steps);
        percent = 100 * calls / steps;
        done = inodes * calls / steps;
        if (calls >= steps) {
            finishVolumeSplit(c, vol);
            c.sys.splits.erase(volumeKey(vol));
        }
    } else if (r[0].empty() || endedUnfinished(c, volumeKey(vol))) {
        throw ApiError{err::kInternal, "No clone split in progress on volume " + vol};
    }
    Elem& d = c.out.add(Elem("clone-split-details")).add(Elem("clone-split-detail-info"));
    d.add("name", vol);
    d.addInt("inode-percentage-complete", percent);
    d.addInt("inodes-processed", done);
    d.addInt("inodes-total", inodes);
}

// sim-clone-split-set: steps = the status calls a split started from now on takes;
// unfinished=1: the next split started ends unfinished. Either may be given alone.
void cloneSplitSet(Call& c) {
    long long steps = c.optInt("steps", c.sys.splitSteps);
    if (steps < 0) throw ApiError{err::kInvalid, "Invalid value for steps"};
    c.sys.splitSteps = steps;
    c.sys.nextSplitUnfinished = c.optInt("unfinished", 0) != 0;
}

}  // namespace

void addCloneSplitCalls(HandlerTable& classic, HandlerTable& simCalls) {
    classic["lun-clone-split-start"] = lunSplitStart;
    classic["lun-clone-split-stop"] = lunSplitStop;
    classic["lun-clone-split-status-list-info"] = lunSplitStatus;
    classic["volume-clone-split-start"] = volumeSplitStart;
    classic["volume-clone-split-stop"] = volumeSplitStop;
    classic["volume-clone-split-status"] = volumeSplitStatus;
    simCalls["sim-clone-split-set"] = cloneSplitSet;
}

}  // namespace storagesim
