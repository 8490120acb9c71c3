// Snapshot, single-file restore, file, consistency-group and replication calls.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <system_error>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// Answers storage API calls about snapshots, single-file restores, files, directories, consistency
// groups and replication updates. addSnapshotFileCalls puts the handlers in a table by call name;
// a handler reads its inputs from the Call, checks them, and either fills c.out or throws an
// ApiError. State lives in two places that have to change together: database rows, and directory
// trees holding the contents. In luns and lun_attrs an empty snap marks the active volume, and a
// snapshot is a copy of those rows and trees under its own name, so taking and restoring one are
// the same copy in opposite directions. Consistency groups need cg-start before cg-commit, joined
// by the id that the first returns.
constexpr long long kMaxRead = 1 << 20;
// Whole seconds of a creation time; a state written before times were kept in microseconds
// holds seconds (far below 10^11), which are answered as they are.
constexpr const char* kAccessTimeColumn =
    "(CASE WHEN created > 100000000000 THEN created / 1000000 ELSE created END)";

// The name becomes a directory under snapshots/<volume>, so a slash, "." or ".." would lead to
// another directory. An empty name would also clash with the empty snap value that marks active
// LUN rows.
void safeSnapshotName(const std::string& n) {
    bool ok = !n.empty() && n.size() <= 255 && n != "." && n != ".." &&
              n.find('/') == std::string::npos && n.find('\0') == std::string::npos;
    if (!ok) throw ApiError{err::kInvalid, "Invalid snapshot name"};
}

// The database row decides whether a snapshot exists; the directory on disk is not looked at.
bool snapshotExists(Call& c, const std::string& vol, const std::string& snap) {
    return c.db()
        .one("SELECT 1 FROM snapshots WHERE sys=? AND vol=? AND name=?", {c.sys.name(), vol, snap})
        .has_value();
}

void needSnapshot(Call& c, const std::string& vol, const std::string& snap) {
    c.sim.needSnapshot(c.sys, vol, snap);
}

// What keeps a snapshot from being deleted: volume clones ("vclone"), LUN clones ("LUNs") and
// relationships that use it as their base ("echoline", "holdfast"; withRelationships). A
// volume restore keeps the clones' snapshots but loses the baselines, as a real revert does.
std::string dependency(Call& c, const std::string& vol, const std::string& snap,
                       bool withRelationships = true) {
    // Reasons are joined by commas in a fixed order, for example "vclone,LUNs,echoline". An empty
    // result means that nothing holds the snapshot, and callers test for just that.
    std::string dep;
    if (c.db().one("SELECT 1 FROM volumes WHERE sys=? AND clone_parent=? AND clone_snap=?",
                   {c.sys.name(), vol, snap}))
        dep = "vclone";
    // The trailing slash keeps snapshot s1 from matching a LUN backed by s10. For volume v and
    // snapshot s1 the prefix is "/vol/v/.snapshot/s1/", 20 characters, and the first 20 characters
    // of backing must equal it. Comparing with substr rather than LIKE keeps "_" and "%" in names
    // literal.
    std::string prefix = "/vol/" + vol + "/.snapshot/" + snap + "/";
    if (c.db().one("SELECT 1 FROM luns WHERE sys=? AND snap='' AND substr(backing,1,?)=?",
                   {c.sys.name(), static_cast<long long>(prefix.size()), prefix}))
        dep += dep.empty() ? "LUNs" : ",LUNs";
    const std::string related = withRelationships ? relationshipDependency(c.sys, vol, snap) : "";
    if (!related.empty()) dep += (dep.empty() ? "" : ",") + related;
    return dep;
}

// Freezes the volume's files and LUNs (records, attributes, contents) under the snapshot name.
void takeSnapshot(Call& c, const std::string& vol, const std::string& snap) {
    // Callers must have checked that no snapshot of this name exists, because a directory already
    // at this place is wiped. The wipe keeps leftover contents from mixing with the new copy.
    fs::path sdir = c.sys.dir / "snapshots" / vol / snap;
    fs::remove_all(sdir);
    Simulator::copyTree(c.sys.filesDir(vol), sdir / "files");
    fs::create_directories(sdir / "luns");
    for (auto& r : c.db().query("SELECT key FROM luns WHERE sys=? AND vol=? AND snap=''",
                                {c.sys.name(), vol}))
        Simulator::copyTree(c.sys.lunDir(vol, "", std::stoll(r[0])),
                            c.sys.lunDir(vol, snap, std::stoll(r[0])));
    // The statement names no columns, so the SELECT must follow the column order of the table. The
    // last two columns are written as 0 instead of being copied from the active row.
    c.db().exec(
        "INSERT INTO luns SELECT sys, vol, ?, key, path, size, serial, type, online, space_res, "
        "backing, 0, 0 FROM luns WHERE sys=? AND vol=? AND snap=''",
        {snap, c.sys.name(), vol});
    c.db().exec(
        "INSERT INTO lun_attrs SELECT sys, vol, ?, key, name, value FROM lun_attrs WHERE sys=? AND "
        "vol=? AND snap=''",
        {snap, c.sys.name(), vol});
    // Numbers grow within one volume and give the snapshots their order; the first gets 1. If 1, 2
    // and 3 exist and 3 is deleted, the next one is 3 again, which still sorts after 2.
    long long seq =
        c.db().scalar("SELECT COALESCE(MAX(seq),0)+1 FROM snapshots WHERE sys=? AND vol=?",
                      {c.sys.name(), vol}, 1);
    // Creation times are kept in microseconds, so a test can order a snapshot against the
    // host's records of the same second; snapshot-list-info still answers whole seconds.
    const long long createdUs = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
    // The size is measured once, after files and LUNs have been copied, and stored in whole
    // kilobytes rounded down: 2047 bytes count as 1.
    c.db().exec(
        "INSERT INTO snapshots VALUES(?,?,?,?,?,?)",
        {c.sys.name(), vol, snap, seq, createdUs, static_cast<long long>(treeBytes(sdir) / 1024)});
}

// Removes the rows and the frozen tree without asking who uses them. Callers have to consult
// dependency() first, as snapshotDelete and snapshotRestoreVolume do.
void dropSnapshot(Call& c, const std::string& vol, const std::string& snap) {
    // A table name cannot be bound as a parameter, so it is joined into the text from this fixed
    // list.
    for (const char* t : {"luns", "lun_attrs"})
        c.db().exec(std::string("DELETE FROM ") + t + " WHERE sys=? AND vol=? AND snap=?",
                    {c.sys.name(), vol, snap});
    c.db().exec("DELETE FROM snapshots WHERE sys=? AND vol=? AND name=?",
                {c.sys.name(), vol, snap});
    fs::remove_all(c.sys.dir / "snapshots" / vol / snap);
}

void snapshotListInfo(Call& c) {
    std::string vol = c.need("volume");
    c.sim.volumeState(c.sys, vol);
    // Added before the query runs, so a volume without snapshots still answers with an empty list
    // element.
    Elem& list = c.out.add(Elem("snapshots"));
    long long cumulative = 0;
    // Ordering by seq runs from oldest to newest, and the running total depends on it: sizes 10, 5
    // and 20 answer cumulative totals 10, 15 and 35.
    for (auto& r : c.db().query(std::string("SELECT name, ") + kAccessTimeColumn +
                                    ", size_kb FROM snapshots WHERE sys=? AND vol=? ORDER BY seq",
                                {c.sys.name(), vol})) {
        // Worked out afresh for each listing with relationships included, so "busy" here agrees
        // with the test that makes a delete or rename fail.
        std::string dep = dependency(c, vol, r[0]);
        cumulative += std::stoll(r[2]);
        Elem& s = list.add(Elem("snapshot-info"));
        s.add("access-time", r[1]);
        s.addBool("busy", !dep.empty());
        s.addInt("cumulative-total", cumulative);
        s.add("dependency", dep);
        s.add("name", r[0]);
        s.add("total", r[2]);
    }
}

void snapshotCreate(Call& c) {
    std::string snap = c.need("snapshot"), vol = c.need("volume");
    // Checked before the name is used to build a path.
    safeSnapshotName(snap);
    c.sim.needVolumeOnline(c.sys, vol);
    // Has to come before takeSnapshot, which would otherwise wipe the frozen contents of the
    // existing snapshot.
    if (snapshotExists(c, vol, snap))
        throw ApiError{err::kExists, "Snapshot " + snap + " already exists in volume " + vol};
    takeSnapshot(c, vol, snap);
}

void snapshotDelete(Call& c) {
    std::string snap = c.need("snapshot"), vol = c.need("volume");
    c.sim.volumeState(c.sys, vol);
    needSnapshot(c, vol, snap);
    std::string dep = dependency(c, vol, snap);
    if (!dep.empty()) throw ApiError{err::kBusy, "Snapshot " + snap + " is busy (" + dep + ")"};
    dropSnapshot(c, vol, snap);
}

void snapshotRename(Call& c) {
    std::string cur = c.need("current-name"), neu = c.need("new-name"), vol = c.need("volume");
    // Only the new name needs this check; the current one has to match a recorded snapshot.
    safeSnapshotName(neu);
    c.sim.needVolumeOnline(c.sys, vol);
    needSnapshot(c, vol, cur);
    // Renaming a snapshot to its own name also ends here, since that name is already taken.
    if (snapshotExists(c, vol, neu))
        throw ApiError{err::kExists, "Snapshot " + neu + " already exists in volume " + vol};
    // Clones refer to the snapshot by name, in clone_snap or inside the backing path, so a rename
    // would leave them pointing at nothing.
    std::string dep = dependency(c, vol, cur);
    if (!dep.empty()) throw ApiError{err::kBusy, "Snapshot " + cur + " is busy (" + dep + ")"};
    for (const char* t : {"luns", "lun_attrs"})
        c.db().exec(std::string("UPDATE ") + t + " SET snap=? WHERE sys=? AND vol=? AND snap=?",
                    {neu, c.sys.name(), vol, cur});
    // Only the name changes. The row keeps its seq, so the snapshot holds its place in listings
    // and in the "newer than" test of a volume restore.
    c.db().exec("UPDATE snapshots SET name=? WHERE sys=? AND vol=? AND name=?",
                {neu, c.sys.name(), vol, cur});
    // The tree has to follow the rows, because contents are looked up under the snapshot name.
    fs::rename(c.sys.dir / "snapshots" / vol / cur, c.sys.dir / "snapshots" / vol / neu);
}

void snapshotRestoreVolume(Call& c) {
    std::string snap = c.need("snapshot"), vol = c.need("volume");
    c.sim.needVolumeOnline(c.sys, vol);
    // Must pass before the active files are removed below; without the snapshot there would be
    // nothing to put back.
    needSnapshot(c, vol, snap);
    // Files and LUNs become what the snapshot froze; maps stay for LUNs that still exist.
    fs::remove_all(c.sys.filesDir(vol));
    // Copied into a cleared place, so files created after the snapshot do not survive the restore.
    Simulator::copyTree(c.sys.filesDir(vol, snap), c.sys.filesDir(vol));
    // The rows supply the keys of the directories to remove, so this loop has to run before the
    // rows are deleted.
    for (auto& r : c.db().query("SELECT key FROM luns WHERE sys=? AND vol=? AND snap=''",
                                {c.sys.name(), vol}))
        fs::remove_all(c.sys.lunDir(vol, "", std::stoll(r[0])));
    c.db().exec("DELETE FROM luns WHERE sys=? AND vol=? AND snap=''", {c.sys.name(), vol});
    c.db().exec("DELETE FROM lun_attrs WHERE sys=? AND vol=? AND snap=''", {c.sys.name(), vol});
    // LUNs come back under the keys they had when the snapshot was taken. That is what lets an
    // existing map, which refers to a key, go on pointing at the same LUN.
    c.db().exec(
        "INSERT INTO luns SELECT sys, vol, '', key, path, size, serial, type, online, space_res, "
        "backing, 0, 0 FROM luns WHERE sys=? AND vol=? AND snap=?",
        {c.sys.name(), vol, snap});
    c.db().exec(
        "INSERT INTO lun_attrs SELECT sys, vol, '', key, name, value FROM lun_attrs WHERE sys=? "
        "AND "
        "vol=? AND snap=?",
        {c.sys.name(), vol, snap});
    // By now the active rows are the restored ones, so this walks the LUNs of the snapshot and not
    // those that were just removed.
    for (auto& r : c.db().query("SELECT key FROM luns WHERE sys=? AND vol=? AND snap=''",
                                {c.sys.name(), vol}))
        Simulator::copyTree(c.sys.lunDir(vol, snap, std::stoll(r[0])),
                            c.sys.lunDir(vol, "", std::stoll(r[0])));
    // The inner query covers active LUNs of the whole system, not just this volume, since
    // otherwise LUNs in other volumes would lose their maps. If keys 4 and 7 were active here and
    // the snapshot holds only 4, the maps of 7 go and those of 4 stay.
    c.db().exec(
        "DELETE FROM maps WHERE sys=? AND key NOT IN (SELECT key FROM luns WHERE sys=? AND "
        "snap='')",
        {c.sys.name(), c.sys.name()});
    // Snapshots newer than the one restored go, unless something still depends on them.
    long long seq = c.db().scalar("SELECT seq FROM snapshots WHERE sys=? AND vol=? AND name=?",
                                  {c.sys.name(), vol, snap});
    // The comparison is strict, so the restored snapshot itself stays. Passing false leaves
    // relationships out of the test, so a newer snapshot that is only a replication base is
    // dropped, while one with clones is kept.
    for (auto& r : c.db().query("SELECT name FROM snapshots WHERE sys=? AND vol=? AND seq>?",
                                {c.sys.name(), vol, seq}))
        if (dependency(c, vol, r[0], false).empty()) dropSnapshot(c, vol, r[0]);
}

// A storage system refuses a write that would make a file larger than its volume, or that
// needs more blocks than the volume has left. What the volume's files and LUNs hold on disk
// counts as used (LUN space reservations do not: the simulator lets them overcommit).
void checkWriteFits(Call& c, const std::string& vol, const fs::path& f, long long offset,
                    std::size_t len) {
    // If no size is found the limit is 0, and a write of one byte or more is refused.
    uint64_t volSize = static_cast<uint64_t>(
        c.db().scalar("SELECT size FROM volumes WHERE sys=? AND name=?", {c.sys.name(), vol}, 0));
    struct stat st {};
    // A file that does not exist yet counts as empty. lstat measures a link itself, not its
    // target.
    uint64_t cur = lstat(f.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
    // Offset -1 means append, so the write starts at the current end of the file.
    uint64_t start = offset == -1 ? cur : static_cast<uint64_t>(offset);
    // The start is compared first because the values are unsigned: volSize - start would wrap to a
    // huge number if start were larger.
    if (start > volSize || len > volSize - start)
        throw ApiError{err::kInvalidArgument, "Invalid argument: writing " + std::to_string(len) +
                                                  " bytes at offset " + std::to_string(start) +
                                                  " goes past the size of volume " + vol};
    // With a file of 100 bytes, writing 50 at offset 80 ends at 130 and grows it by min(50, 30) =
    // 30. Writing 50 at offset 500 ends at 550 and counts min(50, 450) = 50, so the gap is free.
    uint64_t end = start + len;
    // Only bytes past the end of the file take new blocks; a write into a hole counts whole.
    uint64_t grows = end <= cur ? 0 : std::min<uint64_t>(len, end - cur);
    // Overwriting bytes inside the file passes even on a full volume, and the walk over the
    // volume's tree is spared.
    if (grows == 0) return;
    uint64_t used = treeBytes(c.sys.volDir(vol));
    // Usage may already exceed the size, so that is tested before the unsigned subtraction, which
    // would otherwise wrap.
    if (used > volSize || grows > volSize - used)
        throw ApiError{err::kInternal, "No space left on volume " + vol};
}

// Copies one file's bytes [start, start+count) from src into dst (creating dst when needed).
void copyRange(const fs::path& src, const fs::path& dst, long long start, long long count) {
    if (!fs::is_regular_file(src))
        throw ApiError{err::kNotFound, "Source file does not exist in the snapshot"};
    // Filesystem and other system errors become an ApiError here, the form in which handlers
    // report failure.
    try {
        Simulator::copyFileRange(src, dst, static_cast<uint64_t>(start),
                                 static_cast<uint64_t>(count));
    } catch (const std::system_error&) {
        throw ApiError{err::kInternal, "Cannot write the restored data"};
    }
}

void snapshotRestoreFile(Call& c) {
    std::string path = c.need("path"), snap = c.need("snapshot");
    // An absent and an empty restore-path mean the same: restore over the original path.
    std::string target = c.opt("restore-path").value_or("");
    if (target.empty()) target = path;
    StoragePath p = Simulator::parsePath(path), t = Simulator::parsePath(target);
    // Both paths must name something inside the active volume. The snapshot comes from its own
    // input, not from the path.
    if (!p.snap.empty() || !t.snap.empty() || p.rel.empty() || t.rel.empty())
        throw ApiError{err::kInvalid, "Invalid path for a single-file restore"};
    if (t.vol != p.vol) throw ApiError{err::kInvalid, "A file is restored within its volume"};
    c.sim.needVolumeOnline(c.sys, p.vol);
    needSnapshot(c, p.vol, snap);
    // LUNs are looked up first because they are database rows with their own directories, not
    // entries in the file tree. If the snapshot has no LUN at this path, the code goes on to treat
    // it as a file.
    auto src = c.db().one(
        "SELECT key, size, serial, type, space_res, online FROM luns WHERE sys=? AND vol=? AND "
        "snap=? AND path=?",
        {c.sys.name(), p.vol, snap, p.activePath()});
    if (src) {
        long long srcKey = std::stoll((*src)[0]);
        auto cur = c.db().one("SELECT key FROM luns WHERE sys=? AND vol=? AND snap='' AND path=?",
                              {c.sys.name(), t.vol, t.activePath()});
        long long k;
        if (cur) {
            k = std::stoll((*cur)[0]);  // same LUN, same serial and maps, old contents
            // Clearing backing also stops dependency() from counting this LUN as a clone that
            // holds a snapshot.
            c.db().exec(
                "UPDATE luns SET size=?, backing='' WHERE sys=? AND vol=? AND snap='' AND key=?",
                {std::stoll((*src)[1]), c.sys.name(), t.vol, k});
        } else {
            k = c.sim.newLunKey(c.sys);
            // The old serial is reused only if no active LUN of the system has it. Restoring LUN a
            // to path b while a still exists gives b a new serial; if a was deleted, b takes over
            // the old one.
            bool serialFree = !c.db().one("SELECT 1 FROM luns WHERE sys=? AND snap='' AND serial=?",
                                          {c.sys.name(), (*src)[2]});
            // Mind the order of the last two values: the query above returns space_res before
            // online, while this statement wants online first, hence index 5 before index 4.
            c.db().exec(
                "INSERT INTO luns(sys,vol,snap,key,path,size,serial,type,online,space_res,backing) "
                "VALUES(?,?,'',?,?,?,?,?,?,?,'')",
                {c.sys.name(), t.vol, k, t.activePath(), std::stoll((*src)[1]),
                 serialFree ? (*src)[2] : c.sim.newSerial(c.sys, k), (*src)[3],
                 std::stoll((*src)[5]), std::stoll((*src)[4])});
        }
        // Attributes are replaced as a whole, so one set after the snapshot does not linger on the
        // restored LUN.
        c.db().exec("DELETE FROM lun_attrs WHERE sys=? AND vol=? AND snap='' AND key=?",
                    {c.sys.name(), t.vol, k});
        c.db().exec(
            "INSERT INTO lun_attrs SELECT sys, vol, '', ?, name, value FROM lun_attrs WHERE sys=? "
            "AND vol=? AND snap=? AND key=?",
            {k, c.sys.name(), p.vol, snap, srcKey});
        // Contents are replaced in the same way: the directory is emptied out before the frozen
        // copy goes in.
        fs::remove_all(c.sys.lunDir(t.vol, "", k));
        Simulator::copyTree(c.sys.lunDir(p.vol, snap, srcKey), c.sys.lunDir(t.vol, "", k));
        return;
    }
    fs::path from = Simulator::resolveIn(c.sys.filesDir(p.vol, snap), p.rel, true);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is missing still counts as
    // existing and can be restored.
    if (!fs::exists(fs::symlink_status(from, ec)))
        throw ApiError{err::kNotFound, path + " does not exist in snapshot " + snap};
    fs::path to = Simulator::resolveIn(c.sys.filesDir(t.vol), t.rel, true);
    // Missing parent directories are not created; the restore is refused before the target is
    // touched.
    if (!fs::is_directory(to.parent_path()))
        throw ApiError{err::kNotFound, "Directory of " + target + " does not exist"};
    // Whatever stands at the target goes, a whole directory included. The checks on the source and
    // on the parent directory therefore have to come first.
    fs::remove_all(to);
    // Links are tested first because is_directory follows them: a link to a directory would
    // otherwise be copied as a tree instead of as a link.
    if (fs::is_symlink(fs::symlink_status(from)))
        fs::copy_symlink(from, to);
    else if (fs::is_directory(from))
        Simulator::copyTree(from, to);
    else
        Simulator::copyFile(from, to);
}

void partialRestore(Call& c) {
    long long count = c.needInt("byte-count"), start = c.needInt("start-byte");
    std::string path = c.need("path"), snap = c.need("snapshot");
    // The order matters: count is known to be positive by the time it is cast to unsigned, where a
    // negative value would become huge.
    if (count < 1 || start < 0 || static_cast<uint64_t>(count) > c.sys.cfg.partialRestoreMax)
        throw ApiError{err::kInvalid, "Invalid byte range"};
    StoragePath p = Simulator::parsePath(path);
    if (!p.snap.empty() || p.rel.empty()) throw ApiError{err::kInvalid, "Invalid path " + path};
    c.sim.needVolumeOnline(c.sys, p.vol);
    needSnapshot(c, p.vol, snap);
    auto src = c.db().one("SELECT key FROM luns WHERE sys=? AND vol=? AND snap=? AND path=?",
                          {c.sys.name(), p.vol, snap, p.activePath()});
    if (src) {
        // The current size bounds the range. For a LUN of 1000 bytes, start 900 with count 100
        // reaches exactly 1000 and passes, while count 101 is refused. Both numbers are
        // non-negative here, so their unsigned sum cannot wrap.
        auto cur =
            c.db().one("SELECT key, size FROM luns WHERE sys=? AND vol=? AND snap='' AND path=?",
                       {c.sys.name(), p.vol, p.activePath()});
        // Unlike a whole restore, a partial one does not create the LUN, since a range alone could
        // not make up its full contents.
        if (!cur) throw ApiError{err::kLunNotFound, "LUN " + path + " does not exist"};
        // The LUN may have shrunk since the snapshot: nothing is written past its end.
        if (static_cast<uint64_t>(start) + static_cast<uint64_t>(count) > std::stoull((*cur)[1]))
            throw ApiError{err::kInvalid, "Range lies beyond the end of the LUN"};
        fs::path to = c.sys.lunDir(p.vol, "", std::stoll((*cur)[0])) / "raw";
        // The active LUN may have no contents directory yet, and copyRange creates only the file.
        fs::create_directories(to.parent_path());
        copyRange(c.sys.lunDir(p.vol, snap, std::stoll((*src)[0])) / "raw", to, start, count);
        return;
    }
    fs::path from = Simulator::resolveIn(c.sys.filesDir(p.vol, snap), p.rel);
    fs::path to = Simulator::resolveIn(c.sys.filesDir(p.vol), p.rel);
    if (!fs::is_regular_file(from))
        throw ApiError{err::kNotFound, path + " is no file in snapshot " + snap};
    // A file, unlike a LUN, may grow through the restored range, so it has to pass the same limits
    // as an ordinary write.
    checkWriteFits(c, p.vol, to, start, static_cast<std::size_t>(count));
    copyRange(from, to, start, count);
}

// Resolves an existing file-system object of a volume (active or snapshot).
fs::path existing(Call& c, const StoragePath& p, bool finalLink) {
    return c.sim.existingEntry(c.sys, p, finalLink);
}

// Common checks for calls that create or change an entry. It fills p for the caller and returns a
// path whose last part may or may not exist; the caller decides what it accepts there.
fs::path writable(Call& c, const std::string& path, StoragePath& p) {
    p = Simulator::parsePath(path);
    if (!p.snap.empty()) throw ApiError{err::kInvalid, "Snapshot contents are read-only"};
    if (p.rel.empty()) throw ApiError{err::kInvalid, "Invalid path " + path};
    c.sim.needVolumeOnline(c.sys, p.vol);
    fs::path f = Simulator::resolveIn(c.sys.filesDir(p.vol), p.rel, true);
    // is_directory follows links, so the second test is what refuses a parent that is itself a
    // link.
    if (!fs::is_directory(f.parent_path()) || fs::is_symlink(fs::symlink_status(f.parent_path())))
        throw ApiError{err::kNoEntry, "Directory of " + path + " does not exist"};
    return f;
}

void fileGetInfo(Call& c) {
    std::string path = c.need("path");
    StoragePath p = Simulator::parsePath(path);
    Elem& i = c.out.add(Elem("file-info"));
    // LUN contents are kept apart from the file tree, so a LUN is answered from its row, with
    // name, type and size only.
    if (auto lun = c.sim.findLun(c.sys, path)) {
        i.add("name", p.rel.back());
        i.add("file-type", "lun");
        i.add("file-size", (*lun)[4]);
        return;
    }
    fs::path f = existing(c, p, true);
    struct stat st {};
    // lstat describes a link itself, which is what allows the type "symlink" below.
    if (lstat(f.c_str(), &st) != 0) throw ApiError{err::kNoEntry, path + ": No such file"};
    // The path of the volume itself has no parts after the volume name, so the volume name stands
    // in.
    i.add("name", p.rel.empty() ? p.vol : p.rel.back());
    i.add("file-type", S_ISLNK(st.st_mode)   ? "symlink"
                       : S_ISDIR(st.st_mode) ? "directory"
                                             : "file");
    i.add("file-size", std::to_string(st.st_size));
    i.addInt("creation-timestamp", st.st_ctime);
    i.addInt("modified-timestamp", st.st_mtime);
    i.addInt("owner-id", st.st_uid);
    i.addInt("group-id", st.st_gid);
    char perm[8];
    // The mask drops the file-type bits and leaves at most four octal digits, which fit the buffer
    // with its terminator. Mode 0100644 is answered as "644".
    snprintf(perm, sizeof perm, "%o", st.st_mode & 07777);
    i.add("perm", perm);
}

void fileReadFile(Call& c) {
    std::string path = c.need("path");
    long long length = c.needInt("length"), offset = c.needInt("offset");
    // Bounds the length before a buffer of that size is allocated.
    if (length < 1 || length > kMaxRead || offset < 0)
        throw ApiError{err::kInvalid, "Invalid length or offset"};
    StoragePath p = Simulator::parsePath(path);
    fs::path f = existing(c, p, false);
    if (!fs::is_regular_file(f)) throw ApiError{err::kInvalid, path + " is not a file"};
    std::ifstream in(f, std::ios::binary);
    std::string buf(static_cast<size_t>(length), '\0');
    in.seekg(offset);
    in.read(buf.data(), length);
    // A read that meets the end of the file returns what there is: from a 10-byte file, offset 4
    // and length 100 give 6 bytes. An offset past the end gives none, and that is not an error.
    buf.resize(static_cast<size_t>(std::max<std::streamsize>(0, in.gcount())));
    // Counts the bytes read, not the hexadecimal digits in data, which are twice as many.
    c.out.addInt("length", static_cast<long long>(buf.size()));
    c.out.add("data", hexEncode(buf));
}

void fileWriteFile(Call& c) {
    std::string path = c.need("path");
    auto data = hexDecode(c.opt("data").value_or(""));
    if (!data) throw ApiError{err::kInvalid, "Invalid data: not hexadecimal"};
    long long offset = c.optInt("offset", 0);
    // -1 is the one negative value with a meaning: append to the file.
    if (offset < -1) throw ApiError{err::kInvalid, "Invalid offset"};
    StoragePath p;
    fs::path f = writable(c, path, p);
    if (fs::is_symlink(fs::symlink_status(f)) || fs::is_directory(f))
        throw ApiError{err::kInvalid, path + " is not a file"};
    // Runs before the open, so a refused write does not leave a new empty file behind.
    checkWriteFits(c, p.vol, f, offset, data->size());
    // Without O_TRUNC the bytes outside the written range stay as they are. O_NOFOLLOW makes the
    // open fail if the last part of the path is a link, in line with the check above.
    int fd = open(f.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | (offset == -1 ? O_APPEND : 0), 0644);
    if (fd < 0) throw ApiError{err::kInternal, "Cannot open " + path};
    // Append mode uses plain write, which places the data at the end of the file; pwrite needs a
    // real offset and cannot take -1.
    ssize_t n = offset == -1 ? write(fd, data->data(), data->size())
                             : pwrite(fd, data->data(), data->size(), offset);
    close(fd);
    // A short write counts as a failure too, though the bytes already written stay in the file.
    if (n != static_cast<ssize_t>(data->size()))
        throw ApiError{err::kInternal, "Cannot write " + path};
}

void fileDeleteFile(Call& c) {
    std::string path = c.need("path");
    StoragePath p = Simulator::parsePath(path);
    if (!p.snap.empty()) throw ApiError{err::kInvalid, "Snapshot contents are read-only"};
    if (c.sim.findLun(c.sys, path)) throw ApiError{err::kInvalid, path + " is a LUN"};
    fs::path f = existing(c, p, true);
    // Tests the entry itself, so a link to a directory can be deleted here as a link.
    if (fs::is_directory(fs::symlink_status(f)))
        throw ApiError{err::kInvalid, path + " is a directory"};
    fs::remove(f);
}

void fileDeleteDirectory(Call& c) {
    std::string path = c.need("path");
    StoragePath p = Simulator::parsePath(path);
    if (!p.snap.empty() || p.rel.empty()) throw ApiError{err::kInvalid, "Invalid path " + path};
    fs::path f = existing(c, p, true);
    // A link to a directory is refused, because symlink_status reports the link and not its
    // target.
    if (!fs::is_directory(fs::symlink_status(f)))
        throw ApiError{err::kInvalid, path + " is not a directory"};
    if (!fs::is_empty(f)) throw ApiError{err::kNotEmpty, "Directory " + path + " is not empty"};
    fs::remove(f);
    // A single part means a directory directly under the volume, which may be recorded as a qtree;
    // its row has to go with it. /vol/v/q qualifies, /vol/v/q/sub does not. Where no such row
    // exists the statement changes nothing.
    if (p.rel.size() == 1)
        c.db().exec("DELETE FROM qtrees WHERE sys=? AND vol=? AND name=?",
                    {c.sys.name(), p.vol, p.rel[0]});
}

void fileCreateDirectory(Call& c) {
    std::string path = c.need("path");
    std::string permText = c.opt("perm").value_or("0755");
    mode_t mode = 0755;
    try {
        size_t pos = 0;
        // Read as octal, so "755" and "0755" are the same. pos tells how far the parse got: "75x"
        // stops at 2 of 3 characters and is refused.
        mode = static_cast<mode_t>(std::stoul(permText, &pos, 8));
        // This throw is caught just below, so text that is partly numeric or too large ends in the
        // same error as text that is no number.
        if (pos != permText.size() || mode > 07777) throw std::invalid_argument(permText);
    } catch (const std::exception&) {
        throw ApiError{err::kInvalid, "Invalid perm " + permText};
    }
    StoragePath p;
    fs::path f = writable(c, path, p);
    if (fs::exists(fs::symlink_status(f))) throw ApiError{err::kExists, path + " already exists"};
    if (mkdir(f.c_str(), mode) != 0) throw ApiError{err::kInternal, "Cannot create " + path};
    // mkdir takes the umask off the mode, so it is set again: with umask 022, a request for 0775
    // gives 0755 first and 0775 after this call.
    chmod(f.c_str(), mode);
}

// A missing volumes element and one without names both give an empty list, so a caller that must
// tell them apart has to look at the request itself.
std::vector<std::string> volumeNames(Call& c) {
    std::vector<std::string> vols;
    if (const Elem* v = c.req.child("volumes"))
        for (const auto& e : v->children)
            if (e.name == "volume-name") vols.push_back(e.text);
    return vols;
}

// Undoes the joining done in cgStart.
std::vector<std::string> splitVolumes(const std::string& joined) {
    std::vector<std::string> out;
    size_t i = 0;
    // For "a,bc", i goes 0, 2, 5 and the loop ends because 5 is past the length 4. Empty pieces
    // are skipped, so an empty text gives an empty list.
    while (i <= joined.size()) {
        size_t j = joined.find(',', i);
        if (j == std::string::npos) j = joined.size();
        if (j > i) out.push_back(joined.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The volumes can take the group's snapshot: online, and no snapshot of that name yet.
void checkCgVolumes(Call& c, const std::vector<std::string>& vols, const std::string& snap) {
    for (const auto& v : vols) {
        c.sim.needVolumeOnline(c.sys, v);
        if (snapshotExists(c, v, snap))
            throw ApiError{err::kExists, "Snapshot " + snap + " already exists in volume " + v};
    }
}

// Starting a group only records it; the commit takes the snapshots, so a group that is
// never committed leaves no snapshot behind.
void cgStart(Call& c) {
    if (!c.sys.apiAbove(1, 5)) throw ApiError{err::kNoApi, "Unable to find API: cg-start"};
    std::string snap = c.need("snapshot"), timeout = c.need("timeout");
    if (timeout != "urgent" && timeout != "medium" && timeout != "relaxed")
        throw ApiError{err::kInvalid, "Invalid timeout " + timeout};
    if (!c.req.child("volumes")) throw ApiError{err::kInvalid, "Missing input: volumes"};
    safeSnapshotName(snap);
    auto vols = volumeNames(c);
    if (vols.empty()) throw ApiError{err::kInvalid, "No volumes given"};
    std::string joined;
    for (const auto& v : vols) {
        // The names are stored as one comma-separated text, so a comma inside a name would split
        // it into two volumes at commit.
        if (v.empty() || v.find(',') != std::string::npos)
            throw ApiError{err::kInvalid, "Invalid volume name " + v};
        // checkCgVolumes would not notice a repeat, since it runs before a snapshot is taken; the
        // commit would then snapshot the same volume twice under one name.
        if (std::count(vols.begin(), vols.end(), v) > 1)
            throw ApiError{err::kInvalid, "Volume " + v + " given twice"};
        joined += (joined.empty() ? "" : ",") + v;
    }
    // Reports problems early but reserves nothing, so the commit has to check again.
    checkCgVolumes(c, vols, snap);
    // Group ids are counted per system. The counter is moved on before the group is stored, so the
    // next start gets a different id.
    long long id = c.db().scalar("SELECT next_cg FROM systems WHERE name=?", {c.sys.name()}, 1);
    c.db().exec("UPDATE systems SET next_cg=? WHERE name=?", {id + 1, c.sys.name()});
    c.db().exec("INSERT INTO cgs VALUES(?,?,?,?)", {c.sys.name(), id, snap, joined});
    c.out.addInt("cg-id", id);
}

// Every volume of the group gets the snapshot at this one instant, or none does.
void cgCommit(Call& c) {
    if (!c.sys.apiAbove(1, 5)) throw ApiError{err::kNoApi, "Unable to find API: cg-commit"};
    long long id = c.needInt("cg-id");
    auto g =
        c.db().one("SELECT snapshot, volumes FROM cgs WHERE sys=? AND id=?", {c.sys.name(), id});
    if (!g) throw ApiError{err::kInvalid, "No consistency group " + std::to_string(id)};
    std::string snap = (*g)[0];
    auto vols = splitVolumes((*g)[1]);
    // All volumes are checked before the first snapshot is taken, so an offline volume or a taken
    // name at the end of the list leaves the earlier ones untouched.
    checkCgVolumes(c, vols, snap);
    for (const auto& v : vols) takeSnapshot(c, v, snap);
    // Removed only after the snapshots are taken: a group refused by the check can be committed
    // again later, while a second commit after success finds no group.
    c.db().exec("DELETE FROM cgs WHERE sys=? AND id=?", {c.sys.name(), id});
}

// Moves no data; it only counts requests per system, kind and target. The first request stores 1,
// and each later one for the same target adds 1.
void transfer(Call& c, const char* kind, const char* child) {
    std::string target = c.need(child);
    c.db().exec(
        "INSERT INTO transfers VALUES(?,?,?,1) ON CONFLICT(sys,kind,target) DO UPDATE SET "
        "count=count+1",
        {c.sys.name(), std::string(kind), target});
}

}  // namespace

void addSnapshotFileCalls(HandlerTable& t) {
    t["snapshot-list-info"] = snapshotListInfo;
    t["snapshot-create"] = snapshotCreate;
    t["snapshot-delete"] = snapshotDelete;
    t["snapshot-rename"] = snapshotRename;
    t["snapshot-restore-volume"] = snapshotRestoreVolume;
    t["snapshot-restore-file"] = snapshotRestoreFile;
    // snapshot-restore-file-info: RestoreCalls.cpp.
    t["snapshot-partial-restore-file"] = partialRestore;
    // Tells clients the same limit that partialRestore enforces, so they can split a larger range
    // into several calls.
    t["snapshot-partial-restore-file-list-info"] = [](Call& c) {
        c.out.addInt("max-byte-count", static_cast<long long>(c.sys.cfg.partialRestoreMax));
    };
    t["file-get-file-info"] = fileGetInfo;
    t["file-read-symlink"] = [](Call& c) {
        std::string path = c.need("path");
        fs::path f = existing(c, Simulator::parsePath(path), true);
        if (!fs::is_symlink(fs::symlink_status(f)))
            throw ApiError{err::kInvalid, path + " is not a symbolic link"};
        // Answers the target text as stored in the link, without resolving it or checking that it
        // exists.
        c.out.add("symlink", fs::read_symlink(f).string());
    };
    t["file-create-symlink"] = [](Call& c) {
        std::string path = c.need("path"), target = c.need("symlink");
        StoragePath p;
        fs::path f = writable(c, path, p);
        // A link with a missing target also counts as existing, so it is not replaced.
        if (fs::exists(fs::symlink_status(f)))
            throw ApiError{err::kExists, path + " already exists"};
        // Stored as given; the simulator never follows links when it resolves a path.
        fs::create_symlink(target, f);
    };
    t["file-read-file"] = fileReadFile;
    t["file-write-file"] = fileWriteFile;
    t["file-delete-file"] = fileDeleteFile;
    t["file-delete-directory"] = fileDeleteDirectory;
    t["file-create-directory"] = fileCreateDirectory;
    // Does no flushing of its own: it checks that the named volumes are online, and succeeds when
    // none are named.
    t["strafs-sync"] = [](Call& c) {
        for (const auto& v : volumeNames(c)) c.sim.needVolumeOnline(c.sys, v);
    };
    t["cg-start"] = cgStart;
    t["cg-commit"] = cgCommit;
    // The two replication calls differ only in the kind they count under and in the input that
    // names the target.
    t["echoline-update"] = [](Call& c) { transfer(c, "echoline", "destination-location"); };
    t["holdfast-secondary-initiate-incremental-transfer"] = [](Call& c) {
        transfer(c, "holdfast", "secondary-path");
    };
}

}  // namespace storagesim
