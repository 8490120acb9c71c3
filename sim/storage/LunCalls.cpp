// LUN calls: life cycle, mapping, attributes, raw access, statistics.
#include <sys/stat.h>

#include <fstream>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// Row layout of Simulator::findLun.
enum {
    // The values are column positions from 0, so r[kSnap] is r[1]. Their order must stay that of
    // the columns findLun selects, or the handlers would read the wrong field without an error.
    // kSnap is empty for an active LUN.
    kVol,
    kSnap,
    kKey,
    kPath,
    kSize,
    kSerial,
    kType,
    kOnline,
    kSpaceRes,
    kBacking,
    kReads,
    kWrites
};

// The key names the LUN's directory and its rows in other tables, and stays the same when the LUN
// is moved. Statements on luns and lun_attrs give the snapshot along with it, since the key alone
// doesn't tell an active LUN from a snapshot's copy.
long long key(const DbRow& r) {
    return std::stoll(r[kKey]);
}

// The gate for calls that change a LUN: it refuses a path in a snapshot and requires the volume to
// be online. Calls that only report or read go through needLun instead, so they can answer for
// snapshot copies as well.
DbRow activeLun(Call& c, const std::string& path) {
    DbRow r = c.sim.needLun(c.sys, path);
    if (!r[kSnap].empty())
        throw ApiError{err::kInvalid, "LUN " + path + " is in a snapshot and read-only"};
    c.sim.needVolumeOnline(c.sys, r[kVol]);
    return r;
}

uint64_t parseSizeArg(const std::string& name, const std::string& text) {
    // The digit test must come before stoull, which would accept a sign ("-1" wraps to the largest
    // value) and stop at trailing text ("10k" gives 10).
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw ApiError{err::kInvalid, "Invalid value for " + name + ": not an unsigned number"};
    try {
        return std::stoull(text);
    } catch (const std::exception&) {
        // After the digit test only a number too large for 64 bits gets here, such as
        // 18446744073709551616. Zero is returned normally; callers that can't take it refuse it
        // themselves.
        throw ApiError{err::kInvalid, "Invalid value for " + name + ": out of range"};
    }
}

// Checks that a new LUN path is free and its directory (volume or qtree) exists.
StoragePath newLunPath(Call& c, const std::string& path) {
    StoragePath p = Simulator::parsePath(path);
    if (!p.snap.empty()) throw ApiError{err::kInvalid, "Cannot create a LUN in a snapshot"};
    // rel holds the parts below the volume: /vol/v/lun has one, /vol/v/q/lun has two, with the
    // qtree first. A bare volume has none, and a path with three or more is too deep.
    if (p.rel.empty() || p.rel.size() > 2)
        throw ApiError{err::kInvalid, "Invalid LUN path " + path};
    c.sim.needVolumeOnline(c.sys, p.vol);
    if (p.rel.size() == 2 && !c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                                         {c.sys.name(), p.vol, p.rel[0]}))
        throw ApiError{err::kNotFound, "Qtree " + p.rel[0] + " does not exist in volume " + p.vol};
    if (c.sim.findLun(c.sys, path))
        throw ApiError{err::kLunExists, "LUN " + path + " already exists"};
    // Callers get the parsed path back and store its activePath() in the row rather than the text
    // that was sent.
    return p;
}

bool spaceReservationArg(Call& c) {
    // The default goes through the same flip as a value sent: without the flag the result is true,
    // but false on a system of API 1.3.
    bool v = c.optBool("space-reservation-enabled", true);
    // Systems of API 1.3 take this flag with the opposite meaning; their clients send it so.
    if (c.sys.cfg.apiMajor == 1 && c.sys.cfg.apiMinor == 3) v = !v;
    return v;
}

// Maps are recorded by system and key, without the volume, so a LUN's key has to be unique across
// all volumes of its system.
bool isMapped(Call& c, long long k) {
    return c.db().one("SELECT 1 FROM maps WHERE sys=? AND key=?", {c.sys.name(), k}).has_value();
}

// The LUN's contents. The file need not exist: a LUN created by size has none until its first
// write, so callers have to cope with its absence.
fs::path rawFile(Call& c, const DbRow& r) {
    return c.sys.lunDir(r[kVol], r[kSnap], key(r)) / "raw";
}

// Writes the row of an active LUN: snap is empty and online is 1. Each gets a new serial, clones
// too, so a clone is never taken for its source. backing is empty for a plain LUN and the snapshot
// path for a clone.
void insertLun(Call& c, const StoragePath& p, long long k, uint64_t size, const std::string& type,
               bool spaceRes, const std::string& backing) {
    c.db().exec(
        "INSERT INTO luns(sys,vol,snap,key,path,size,serial,type,online,space_res,backing) "
        "VALUES(?,?,'',?,?,?,?,?,1,?,?)",
        {c.sys.name(), p.vol, k, p.activePath(), static_cast<long long>(size),
         c.sim.newSerial(c.sys, k), type, spaceRes ? 1LL : 0LL, backing});
}

}  // namespace

void createLunBySize(Call& c, const std::string& path, const std::string& sizeText,
                     const std::string& type, bool spaceRes) {
    uint64_t size = parseSizeArg("size", sizeText);
    // Zero passes parseSizeArg, so it is refused here, before a key is drawn or a directory made.
    if (size == 0) throw ApiError{err::kInvalid, "Invalid value for size: 0"};
    StoragePath p = newLunPath(c, path);
    long long k = c.sim.newLunKey(c.sys);
    // Only the directory is made, with no raw file, so the new LUN reads as zeros. It comes before
    // the row: if it fails, no LUN without a directory is left in the database.
    fs::create_directories(c.sys.lunDir(p.vol, "", k));
    insertLun(c, p, k, size, type, spaceRes, "");
}

// Creates a LUN from the copy a snapshot holds. A type or reservation passed as nullopt is taken
// from the source LUN; the size always is. The result has its own key, directory and serial.
void cloneLunFromSnapshot(Call& c, const std::string& path, const std::string& snapPath,
                          std::optional<std::string> type, std::optional<bool> spaceRes) {
    StoragePath sp = Simulator::parsePath(snapPath);
    if (sp.snap.empty()) throw ApiError{err::kInvalid, snapPath + " is not a path in a snapshot"};
    StoragePath p = newLunPath(c, path);
    if (sp.vol != p.vol)
        throw ApiError{err::kInvalid, "A LUN clone must be in the volume of its snapshot"};
    // Tested ahead of needLun so that a missing snapshot is reported as such and not as a missing
    // LUN.
    if (!c.db().one("SELECT 1 FROM snapshots WHERE sys=? AND vol=? AND name=?",
                    {c.sys.name(), sp.vol, sp.snap}))
        throw ApiError{err::kNotFound, "Snapshot " + sp.snap + " does not exist"};
    DbRow src = c.sim.needLun(c.sys, snapPath);
    if (!type) type = src[kType];
    if (!spaceRes) spaceRes = src[kSpaceRes] == "1";
    long long k = c.sim.newLunKey(c.sys);
    // The clone serves the snapshot's frozen contents from the moment it exists.
    Simulator::copyTree(c.sys.lunDir(sp.vol, sp.snap, key(src)), c.sys.lunDir(p.vol, "", k));
    // Inserted only after the copy has succeeded, so a failed copy leaves no LUN that would serve
    // partial contents. lun-list-info later shows snapPath as the backing snapshot.
    insertLun(c, p, k, std::stoull(src[kSize]), *type, *spaceRes, snapPath);
    // The source's attributes are written again under the new key k and the empty snapshot. The
    // volume column can be taken over unchanged, since source and clone were checked to share a
    // volume.
    c.db().exec(
        "INSERT INTO lun_attrs SELECT sys, vol, '', ?, name, value FROM lun_attrs WHERE sys=? AND "
        "vol=? AND snap=? AND key=?",
        {k, c.sys.name(), sp.vol, sp.snap, key(src)});
}

namespace {

void lunCreateBySize(Call& c) {
    std::string path = c.need("path"), size = c.need("size");
    createLunBySize(c, path, size, c.opt("type").value_or("solaris"), spaceReservationArg(c));
}

void lunCreateFromSnapshot(Call& c) {
    std::string path = c.need("path");
    std::string snapPath = c.need("snapshot-lun-path");
    std::string type = c.opt("type").value_or("solaris");
    // Both options have a value by now, so this call never falls back to the source's type or
    // reservation: without a type the clone is "solaris".
    cloneLunFromSnapshot(c, path, snapPath, type, spaceReservationArg(c));
}

// Only the path column changes. The key stays, and with it the directory, serial, maps and
// attributes, so hosts keep their LUN. newLunPath also refuses a move onto the LUN's own present
// path.
void lunMove(Call& c) {
    std::string path = c.need("path"), newPath = c.need("new-path");
    DbRow r = activeLun(c, path);
    StoragePath np = newLunPath(c, newPath);
    // The directory depends on the volume, and this call moves no files.
    if (np.vol != r[kVol]) throw ApiError{err::kInvalid, "A LUN can move only within its volume"};
    c.db().exec("UPDATE luns SET path=? WHERE sys=? AND vol=? AND snap='' AND key=?",
                {np.activePath(), c.sys.name(), r[kVol], key(r)});
}

// Removes the active LUN only: each statement and the directory carry the empty snapshot, so
// copies held by snapshots stay readable.
void lunDestroy(Call& c) {
    std::string path = c.need("path");
    bool force = c.optBool("force", false);
    DbRow r = activeLun(c, path);
    if (isMapped(c, key(r))) {
        // Refused before anything is deleted, so a mapped LUN stays whole unless force is given.
        if (!force) throw ApiError{err::kNotEmpty, "LUN " + path + " is mapped; unmap it first"};
        c.db().exec("DELETE FROM maps WHERE sys=? AND key=?", {c.sys.name(), key(r)});
    }
    c.db().exec("DELETE FROM lun_attrs WHERE sys=? AND vol=? AND snap='' AND key=?",
                {c.sys.name(), r[kVol], key(r)});
    c.db().exec("DELETE FROM luns WHERE sys=? AND vol=? AND snap='' AND key=?",
                {c.sys.name(), r[kVol], key(r)});
    // The files go last. If their removal fails, the LUN is already gone from the database and
    // only unused files remain, rather than a listed LUN without contents.
    fs::remove_all(c.sys.lunDir(r[kVol], "", key(r)));
}

void lunResize(Call& c) {
    std::string path = c.need("path");
    uint64_t size = parseSizeArg("size", c.need("size"));
    bool force = c.optBool("force", false);
    DbRow r = activeLun(c, path);
    if (size == 0) throw ApiError{err::kInvalid, "Invalid value for size: 0"};
    // The system keeps LUN sizes in whole 4 KiB blocks.
    uint64_t actual = (size + 4095) / 4096 * 4096;
    uint64_t old = std::stoull(r[kSize]);
    // The rounded size is compared, so asking 5000 for a LUN of 8192 bytes is no reduction and
    // needs no force.
    if (actual < old) {
        if (!force)
            throw ApiError{err::kInvalid, "Reducing the size of LUN " + path + " needs force"};
        fs::path raw = rawFile(c, r);
        // The file may be missing or shorter than the LUN, as it reaches only as far as data was
        // written; resizing it then would lengthen it. Cutting off the tail makes sure that a LUN
        // grown again later shows zeros there, not its old data.
        if (fs::exists(raw) && fs::file_size(raw) > actual) fs::resize_file(raw, actual);
    }
    c.db().exec("UPDATE luns SET size=? WHERE sys=? AND vol=? AND snap='' AND key=?",
                {static_cast<long long>(actual), c.sys.name(), r[kVol], key(r)});
    c.out.add("actual-size", std::to_string(actual));
}

void lunOnline(Call& c) {
    std::string path = c.need("path");
    DbRow r = activeLun(c, path);
    if (r[kOnline] == "1") throw ApiError{err::kLunOnline, "LUN " + path + " is already online"};
    // Bringing a LUN online must not let an initiator see two LUNs under one id.
    for (auto& m : c.db().query("SELECT igroup, lun_id FROM maps WHERE sys=? AND key=?",
                                {c.sys.name(), key(r)}))
        if (c.sim.idConflict(c.sys, c.sim.initiatorsOf(c.sys, m[0]), key(r), std::stoll(m[1])))
            throw ApiError{err::kLunIdConflict,
                           "LUN " + path + " has a LUN ID conflict in igroup " + m[0]};
    // Reached only when the map in every igroup has passed; one conflict leaves the LUN offline.
    c.db().exec("UPDATE luns SET online=1 WHERE sys=? AND vol=? AND snap='' AND key=?",
                {c.sys.name(), r[kVol], key(r)});
}

// The maps stay in place, so the LUN has the same ids when it comes back, provided lunOnline finds
// no conflict by then.
void lunOffline(Call& c) {
    std::string path = c.need("path");
    DbRow r = activeLun(c, path);
    if (r[kOnline] != "1") throw ApiError{err::kLunOffline, "LUN " + path + " is already offline"};
    c.db().exec("UPDATE luns SET online=0 WHERE sys=? AND vol=? AND snap='' AND key=?",
                {c.sys.name(), r[kVol], key(r)});
}

void lunListInfo(Call& c) {
    bool onlining = false, busy = false;
    for (auto it = c.sys.conditions.begin(); it != c.sys.conditions.end();) {
        auto& cond = it->second;
        bool hit = cond.kind == "onlining" || cond.kind == "busy";
        onlining |= cond.kind == "onlining";
        busy |= cond.kind == "busy";
        // A condition with a positive count is used up by these calls: with times at 2, the first
        // call leaves 1 and the second erases it, yet both report it, since the flags are set
        // above. A count of zero or less stays until something else removes it. Other kinds are
        // not counted down, as hit is tested first.
        if (hit && cond.times > 0 && --cond.times == 0)
            it = c.sys.conditions.erase(it);
        else
            ++it;
    }
    c.out.addBool("are-vols-onlining", onlining);
    c.out.addBool("are-vols-busy", busy);
    Elem& luns = c.out.add(Elem("luns"));
    // Lists active LUNs of online volumes only; LUNs of an offline volume drop out without an
    // error.
    std::string sql =
        "SELECT l.path, l.serial, l.backing, l.size, l.online, l.key, "
        "EXISTS(SELECT 1 FROM maps m WHERE m.sys=l.sys AND m.key=l.key) FROM luns l JOIN volumes "
        "v ON v.sys=l.sys AND v.name=l.vol WHERE l.sys=? AND l.snap='' AND v.state='online'";
    std::vector<DbValue> args{c.sys.name()};
    // A path that matches nothing gives an empty list, whereas lun-stats-list-info refuses an
    // unknown path.
    if (auto p = c.opt("path"); p && !p->empty()) {
        sql += " AND l.path=?";
        args.push_back(*p);
    }
    for (auto& r : c.db().query(sql + " ORDER BY l.path", args)) {
        Elem& e = luns.add(Elem("lun-info"));
        e.add("path", r[0]);
        e.add("serial-number", r[1]);
        if (!r[2].empty()) e.add("backing-snapshot", r[2]);
        e.add("size", r[3]);
        e.add("share-state", "none");
        e.addBool("read-only", false);
        e.addBool("online", r[4] == "1");
        e.addBool("mapped", r[6] == "1");
    }
}

// Maps an active LUN to an igroup under the id the client names or, without one, the lowest free
// id. The same LUN can be mapped to several igroups, but only once to each.
void lunMap(Call& c) {
    std::string path = c.need("path"), ig = c.need("initiator-group");
    DbRow r = activeLun(c, path);
    if (!c.db().one("SELECT 1 FROM igroups WHERE sys=? AND name=?", {c.sys.name(), ig}))
        throw ApiError{err::kIgroupNotFound, "Initiator group " + ig + " does not exist"};
    if (c.db().one("SELECT 1 FROM maps WHERE sys=? AND key=? AND igroup=?",
                   {c.sys.name(), key(r), ig}))
        throw ApiError{err::kAlreadyMapped, "LUN " + path + " is already mapped to igroup " + ig};
    auto inis = c.sim.initiatorsOf(c.sys, ig);
    // An id is taken if this igroup already uses it, whether or not that LUN is online or the
    // igroup has members, or if idConflict finds a clash for the igroup's initiators.
    auto used = [&](long long id) {
        return c.db().one("SELECT 1 FROM maps WHERE sys=? AND igroup=? AND lun_id=?",
                          {c.sys.name(), ig, id}) ||
               c.sim.idConflict(c.sys, inis, key(r), id);
    };
    long long id;
    if (auto want = c.opt("lun-id"); want && !want->empty()) {
        id = c.needInt("lun-id");
        if (id < 0 || id > 4095) throw ApiError{err::kInvalid, "Invalid LUN ID"};
        if (used(id)) throw ApiError{err::kLunIdConflict, "LUN ID " + *want + " is in use"};
    } else {
        // The range is tested before used(), so the search ends after 4095. With 0, 1 and 3 taken
        // it stops at 2; with all taken it ends at 4096, which the check below turns into an
        // error.
        for (id = 0; id <= 4095 && used(id); ++id) {
        }
        if (id > 4095) throw ApiError{err::kLunIdConflict, "No free LUN ID in igroup " + ig};
    }
    c.db().exec("INSERT INTO maps VALUES(?,?,?,?)", {c.sys.name(), key(r), ig, id});
    // How often the LUN was mapped to the igroup: a host tells a LUN mapped again from one
    // that stayed mapped by it (the path it took offline is a new one then).
    c.db().exec("INSERT OR IGNORE INTO map_counts VALUES(?,?,?,0)", {c.sys.name(), key(r), ig});
    // The row starts at 0 and is raised here, so the first map gives 1. lunUnmap leaves it alone,
    // so mapping the LUN again gives 2.
    c.db().exec("UPDATE map_counts SET made=made+1 WHERE sys=? AND key=? AND igroup=?",
                {c.sys.name(), key(r), ig});
    c.out.addInt("lun-id-assigned", id);
}

void lunUnmap(Call& c) {
    std::string path = c.need("path"), ig = c.need("initiator-group");
    DbRow r = activeLun(c, path);
    c.db().exec("DELETE FROM maps WHERE sys=? AND key=? AND igroup=?", {c.sys.name(), key(r), ig});
    // changes() speaks of the latest statement, so no other may come between it and the DELETE. An
    // igroup that doesn't exist ends in the same error as one without the map.
    if (c.db().changes() == 0)
        throw ApiError{err::kIgroupNotFound, "LUN " + path + " is not mapped to igroup " + ig};
}

void lunMapListInfo(Call& c) {
    std::string path = c.need("path");
    DbRow r = c.sim.needLun(c.sys, path);
    Elem& groups = c.out.add(Elem("initiator-groups"));
    // Maps rows name no snapshot, so the query below couldn't tell a copy from an active LUN with
    // the same key. A copy answers with an empty list instead.
    if (!r[kSnap].empty()) return;
    for (auto& m :
         c.db().query("SELECT g.name, m.lun_id, g.os_type, g.type FROM maps m JOIN igroups g ON "
                      "g.sys=m.sys AND g.name=m.igroup WHERE m.sys=? AND m.key=? ORDER BY g.name",
                      {c.sys.name(), key(r)})) {
        Elem& g = groups.add(Elem("initiator-group-info"));
        g.add("initiator-group-name", m[0]);
        g.add("lun-id", m[1]);
        g.add("initiator-group-os-type", m[2]);
        g.add("initiator-group-type", m[3]);
        Elem& inis = g.add(Elem("initiators"));
        for (const auto& i : c.sim.initiatorsOf(c.sys, m[0]))
            inis.add(Elem("initiator-info")).add("initiator-name", i);
    }
}

// Without a value the attribute is stored as an empty string. lunGetAttribute then returns an
// empty value, which differs from an attribute that was never set.
void lunSetAttribute(Call& c) {
    std::string path = c.need("path"), name = c.need("name");
    std::string value = c.opt("value").value_or("");
    DbRow r = activeLun(c, path);
    c.db().exec("INSERT OR REPLACE INTO lun_attrs VALUES(?,?,'',?,?,?)",
                {c.sys.name(), r[kVol], key(r), name, value});
}

// Removing an attribute that isn't set succeeds and changes nothing.
void lunUnsetAttribute(Call& c) {
    std::string path = c.need("path"), name = c.need("name");
    DbRow r = activeLun(c, path);
    c.db().exec("DELETE FROM lun_attrs WHERE sys=? AND vol=? AND snap='' AND key=? AND name=?",
                {c.sys.name(), r[kVol], key(r), name});
}

void lunGetAttribute(Call& c) {
    std::string path = c.need("path"), name = c.need("name");
    DbRow r = c.sim.needLun(c.sys, path);  // snapshot copies answer too
    auto v = c.db().one(
        "SELECT value FROM lun_attrs WHERE sys=? AND vol=? AND snap=? AND key=? AND name=?",
        {c.sys.name(), r[kVol], r[kSnap], key(r), name});
    // An attribute that isn't set is no error: the call succeeds without a value element.
    if (v) c.out.add("value", (*v)[0]);
}

void lunGetSerial(Call& c) {
    DbRow r = c.sim.needLun(c.sys, c.need("path"));
    c.out.add("serial-number", r[kSerial]);
}

// The signs are tested first so that the casts keep the values, and two non-negative 64-bit signed
// numbers can't overflow an unsigned sum. In a LUN of 4096 bytes, offset 4000 with length 96 just
// fits; 97 is refused.
void rawRange(const DbRow& r, long long offset, long long length) {
    if (offset < 0 || length < 1) throw ApiError{err::kInvalid, "Invalid offset or length"};
    if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(length) > std::stoull(r[kSize]))
        throw ApiError{err::kInvalid, "Range lies beyond the end of the LUN"};
}

// Counts in blocks of 512 bytes, rounded up per call: 1 byte adds 1 and 513 bytes add 2. A column
// name can't be bound as a parameter, so col becomes part of the SQL text and must be a fixed name
// from the code.
void addCounter(Call& c, const DbRow& r, const char* col, long long bytes) {
    c.db().exec(std::string("UPDATE luns SET ") + col + "=" + col +
                    "+? WHERE sys=? AND vol=? AND snap=? AND key=?",
                {(bytes + 511) / 512, c.sys.name(), r[kVol], r[kSnap], key(r)});
}

void lunReadRaw(Call& c) {
    std::string path = c.need("path");
    long long offset = c.needInt("offset"), length = c.needInt("length");
    DbRow r = c.sim.needLun(c.sys, path);
    // Checked ahead of the buffer, so the length allocated is never more than the LUN's size.
    rawRange(r, offset, length);
    std::string buf(static_cast<size_t>(length), '\0');
    std::ifstream in(rawFile(c, r), std::ios::binary);
    // With no raw file the stream is false and the buffer stays all zeros, which is what an
    // unwritten LUN holds.
    if (in) {
        in.seekg(offset);
        in.read(buf.data(), length);  // short read past the data written leaves zeros
    }
    c.out.add("encoded-data", hexEncode(buf));
    addCounter(c, r, "read_blocks", length);
}

void lunWriteRaw(Call& c) {
    std::string path = c.need("path");
    long long offset = c.needInt("offset"), length = c.needInt("length");
    auto data = hexDecode(c.need("encoded-data"));
    if (!data) throw ApiError{err::kInvalid, "Invalid encoded-data: not hexadecimal"};
    DbRow r = activeLun(c, path);
    rawRange(r, offset, length);
    // The write below takes length bytes from data, so a shorter buffer would be read past its
    // end.
    if (static_cast<long long>(data->size()) != length)
        throw ApiError{err::kInvalid, "encoded-data does not hold length bytes"};
    fs::path raw = rawFile(c, r);
    fs::create_directories(raw.parent_path());
    {
        // Opening for in and out keeps existing contents but fails when the file is missing. Only
        // then does the second open, for out alone, create it; used on an existing file, that mode
        // would empty it. The block closes the file before the counter is raised.
        std::fstream f(raw, std::ios::binary | std::ios::in | std::ios::out);
        if (!f) f.open(raw, std::ios::binary | std::ios::out);
        // The offset may lie beyond the file's present end; the gap then reads as zeros.
        f.seekp(offset);
        f.write(data->data(), length);
        if (!f) throw ApiError{err::kInternal, "Cannot write LUN data"};
    }
    addCounter(c, r, "write_blocks", length);
}

void lunStats(Call& c) {
    std::string sql = "SELECT path, read_blocks, write_blocks FROM luns WHERE sys=? AND snap=''";
    std::vector<DbValue> args{c.sys.name()};
    if (auto p = c.opt("path")) {
        // Called only for its error on an unknown path. The volume's state isn't part of the
        // query, so LUNs of offline volumes are counted here though lun-list-info leaves them out.
        c.sim.needLun(c.sys, *p);
        sql += " AND path=?";
        args.push_back(*p);
    }
    Elem& stats = c.out.add(Elem("lun-stats"));
    for (auto& r : c.db().query(sql + " ORDER BY path", args)) {
        Elem& e = stats.add(Elem("lun-stats-info"));
        e.add("path", r[0]);
        e.add("read-blocks", r[1]);
        e.add("write-blocks", r[2]);
    }
}

}  // namespace

void addLunCalls(HandlerTable& t) {
    t["lun-create-by-size"] = lunCreateBySize;
    t["lun-create-from-snapshot"] = lunCreateFromSnapshot;
    t["lun-move"] = lunMove;
    t["lun-destroy"] = lunDestroy;
    t["lun-resize"] = lunResize;
    t["lun-online"] = lunOnline;
    t["lun-offline"] = lunOffline;
    t["lun-list-info"] = lunListInfo;
    // Measures the files in the LUN's directory, not the size it was created with, so a LUN that
    // was hardly written reports far less than its size.
    t["lun-get-occupied-size"] = [](Call& c) {
        DbRow r = c.sim.needLun(c.sys, c.need("path"));
        c.out.add("occupied-size",
                  std::to_string(treeBytes(c.sys.lunDir(r[kVol], r[kSnap], key(r)))));
    };
    // lun-restore-status: RestoreCalls.cpp.
    t["lun-map"] = lunMap;
    t["lun-unmap"] = lunUnmap;
    t["lun-map-list-info"] = lunMapListInfo;
    t["lun-set-attribute"] = lunSetAttribute;
    t["lun-unset-attribute"] = lunUnsetAttribute;
    t["lun-get-attribute"] = lunGetAttribute;
    t["lun-get-serial-number"] = lunGetSerial;
    t["lun-read-raw"] = lunReadRaw;
    t["lun-write-raw"] = lunWriteRaw;
    t["lun-stats-list-info"] = lunStats;
    t["lun-get-space-reservation-info"] = [](Call& c) {
        DbRow r = c.sim.needLun(c.sys, c.need("path"));
        c.out.addBool("is-enabled", r[kSpaceRes] == "1");
    };
    t["lun-set-space-reservation-info"] = [](Call& c) {
        std::string path = c.need("path");
        bool enable = c.needBool("enable");
        DbRow r = activeLun(c, path);
        // The flag is stored as sent on every system; the flip for API 1.3 in spaceReservationArg
        // applies only when a LUN is created.
        c.db().exec("UPDATE luns SET space_res=? WHERE sys=? AND vol=? AND snap='' AND key=?",
                    {enable ? 1LL : 0LL, c.sys.name(), r[kVol], key(r)});
    };
}

}  // namespace storagesim
