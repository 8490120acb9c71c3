// Volume, clone, aggregate and volume-option calls.

#include <map>

#include "sim/storage/Sim.h"

namespace storagesim {

// Bytes a volume uses: its files, plus reserved LUN sizes or the blocks unreserved LUNs hold.
uint64_t volumeUsed(Call& c, const std::string& vol) {
    // Only live LUNs count here: their rows carry an empty snap, so the copies held by snapshots
    // add nothing. A reserved LUN of 1048576 bytes counts in full even when nothing was written to
    // it, while an unreserved one counts just the bytes in its own directory.
    uint64_t used = treeBytes(c.sys.filesDir(vol));
    for (auto& r :
         c.db().query("SELECT key, size, space_res FROM luns WHERE sys=? AND vol=? AND snap=''",
                      {c.sys.name(), vol}))
        used +=
            r[2] == "1" ? std::stoull(r[1]) : treeBytes(c.sys.lunDir(vol, "", std::stoll(r[0])));
    return used;
}

// Each volume counts with its nominal size, whatever its state or reservation, so an offline
// volume still takes its share. A clone counts in full too, because cloneCreate copies its
// parent's size and aggregate. An unknown aggregate answers 0 rather than an error.
uint64_t aggrAvailable(Call& c, const std::string& aggr) {
    auto r = c.db().one("SELECT size FROM aggregates WHERE sys=? AND name=?", {c.sys.name(), aggr});
    if (!r) return 0;
    uint64_t size = std::stoull((*r)[0]);
    uint64_t used = static_cast<uint64_t>(c.db().scalar(
        "SELECT COALESCE(SUM(size),0) FROM volumes WHERE sys=? AND aggr=?", {c.sys.name(), aggr}));
    // The sizes may add up to more than the aggregate holds, and the unsigned difference would
    // then wrap. With size 100 and two volumes of 60, used is 120 and the answer is 0.
    return used > size ? 0 : size - used;
}

namespace {

// The name becomes a directory name and a part of LUN paths, so just letters, digits, '_' and '-'
// pass, in 1 to 200 bytes. A '/' would add a level to both.
void safeVolumeName(const std::string& n) {
    bool ok = !n.empty() && n.size() <= 200 && n != "." && n != "..";
    // isalnum is undefined for negative values other than EOF, hence the cast for bytes above
    // 0x7F.
    for (char ch : n) ok &= isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
    if (!ok) throw ApiError{err::kInvalid, "Invalid volume name " + n};
}

// Appends one volume-info to list, or nothing when the row is gone, so a caller must count the
// children instead of its own calls.
void volumeInfo(Call& c, Elem& list, const std::string& vol) {
    auto r = c.db().one(
        "SELECT name, state, size, space_reserve, clone_parent, clone_snap FROM volumes WHERE "
        "sys=? AND name=?",
        {c.sys.name(), vol});
    if (!r) return;  // removed during the iteration
    Elem& v = list.add(Elem("volume-info"));
    uint64_t total = std::stoull((*r)[2]);
    uint64_t used = volumeUsed(c, vol);
    v.add("name", (*r)[0]);
    v.add("state", (*r)[1]);
    v.add("type", "flex");
    // Whole percent, rounded down, and not capped: 1500 used of 1000 gives 150 here while
    // size-available stays at 0. The test for zero avoids a division by zero.
    v.addInt("percentage-used", total ? static_cast<long long>(used * 100 / total) : 0);
    v.add("size-available", std::to_string(used > total ? 0 : total - used));
    v.add("size-used", std::to_string(used));
    v.add("size-total", std::to_string(total));
    v.addInt("snapshot-blocks-reserved", 0);
    v.addBool("is-inconsistent", false);
    v.add("space-reserve", (*r)[3]);
    v.addBool("space-reserve-enabled", true);
    if (!(*r)[4].empty()) {
        Elem& p = v.add(Elem("clone-parent")).add(Elem("clone-parent-info"));
        p.add("parent-volume-name", (*r)[4]);
        p.add("parent-snapshot-name", (*r)[5]);
    }
    // A parent holds no list of its clones; they are found through the clone_parent column of the
    // other volumes, which is also what volumeDestroy consults.
    auto kids =
        c.db().query("SELECT name FROM volumes WHERE sys=? AND clone_parent=? ORDER BY name",
                     {c.sys.name(), vol});
    if (!kids.empty()) {
        Elem& k = v.add(Elem("clone-children"));
        for (auto& kid : kids) k.add(Elem("clone-child-info")).add("clone_child-name", kid[0]);
    }
}

// Returns the stored iterator itself, not a copy, so a position advanced through the reference is
// still there at the next call. The reference ends when the entry is erased.
System::Iter& needIter(Call& c) {
    std::string tag = c.need("tag");
    auto it = c.sys.iters.find(tag);
    if (it == c.sys.iters.end()) throw ApiError{err::kInvalid, "Invalid tag " + tag};
    return it->second;
}

// The checks come first, so a refused request leaves no rows or files behind. Then follow the
// volume's own row, its options and qtrees, the live files and LUNs, and last the inherited
// snapshots.
void cloneCreate(Call& c) {
    std::string parent = c.need("parent-volume"), snap = c.need("parent-snapshot");
    std::string clone = c.need("volume");
    std::string reserve = c.opt("space-reserve").value_or("volume");
    if (reserve != "volume" && reserve != "file" && reserve != "none")
        throw ApiError{err::kInvalid, "Invalid space-reserve " + reserve};
    safeVolumeName(clone);
    c.sim.needVolumeOnline(c.sys, parent);
    if (!c.db().one("SELECT 1 FROM snapshots WHERE sys=? AND vol=? AND name=?",
                    {c.sys.name(), parent, snap}))
        throw ApiError{err::kNotFound, "Snapshot " + snap + " does not exist in volume " + parent};
    if (c.db().one("SELECT 1 FROM volumes WHERE sys=? AND name=?", {c.sys.name(), clone}))
        throw ApiError{err::kExists, "Volume " + clone + " already exists"};
    // Aggregate and size come from the parent's row, so the clone starts in the same aggregate
    // with the same size. The selected name lands in clone_parent and the bound snap in
    // clone_snap.
    c.db().exec(
        "INSERT INTO volumes(sys,name,aggr,size,state,space_reserve,clone_parent,clone_snap) "
        "SELECT sys, ?, aggr, size, 'online', ?, name, ? FROM volumes WHERE sys=? AND name=?",
        {clone, reserve, snap, c.sys.name(), parent});
    c.db().exec(
        "INSERT INTO vol_options SELECT sys, ?, name, value FROM vol_options WHERE sys=? AND vol=?",
        {clone, c.sys.name(), parent});
    // Must follow the copy above, since it changes the copied row: the clone's guarantee is the
    // requested reservation, not its parent's. If the parent has no such option, nothing is
    // updated and the clone has none either.
    c.db().exec("UPDATE vol_options SET value=? WHERE sys=? AND vol=? AND name='guarantee'",
                {reserve, c.sys.name(), clone});
    c.db().exec("INSERT INTO qtrees SELECT sys, ?, name FROM qtrees WHERE sys=? AND vol=?",
                {clone, c.sys.name(), parent});
    // The clone starts with exactly what the snapshot froze: its files and its LUNs.
    Simulator::copyTree(c.sys.filesDir(parent, snap), c.sys.filesDir(clone));
    // Made here so that the directory exists even when the snapshot holds no LUN.
    fs::create_directories(c.sys.volDir(clone) / "luns");
    // One new key per parent LUN, shared by the clone's live LUN and its snapshot copies.
    std::map<long long, long long> keys;
    // The first request for an old key allocates a new one and later requests return the same. If
    // parent LUN 7 becomes 21 in the live copy, its copies in the clone's snapshots are stored
    // under 21 as well.
    auto keyFor = [&](long long oldKey) {
        auto it = keys.find(oldKey);
        if (it == keys.end()) it = keys.emplace(oldKey, c.sim.newLunKey(c.sys)).first;
        return it->second;
    };
    for (auto& l : c.db().query("SELECT key, path, size, type, space_res, online FROM luns WHERE "
                                "sys=? AND vol=? AND snap=?",
                                {c.sys.name(), parent, snap})) {
        long long oldKey = std::stoll(l[0]), k = keyFor(oldKey);
        // Swaps the volume part of the path: 5 is the length of "/vol/". With parent db and clone
        // db2, "/vol/db/q/lun0" is cut at 7 to "/q/lun0" and becomes "/vol/db2/q/lun0". The stored
        // path must therefore begin with the parent's own prefix.
        std::string path = "/vol/" + clone + l[1].substr(5 + parent.size());
        // The live LUN is a new one with its own key and serial and an empty backing, while size,
        // type, online state and reservation are the snapshot's. No row of maps is copied, so the
        // clone's LUNs start unmapped.
        c.db().exec(
            "INSERT INTO luns(sys,vol,snap,key,path,size,serial,type,online,space_res,backing) "
            "VALUES(?,?,'',?,?,?,?,?,?,?,'')",
            {c.sys.name(), clone, k, path, std::stoll(l[2]), c.sim.newSerial(c.sys, k), l[3],
             std::stoll(l[5]), std::stoll(l[4])});
        c.db().exec(
            "INSERT INTO lun_attrs SELECT sys, ?, '', ?, name, value FROM lun_attrs WHERE sys=? "
            "AND "
            "vol=? AND snap=? AND key=?",
            {clone, k, c.sys.name(), parent, snap, oldKey});
        Simulator::copyTree(c.sys.lunDir(parent, snap, oldKey), c.sys.lunDir(clone, "", k));
    }
    // The clone sees its parent's snapshots up to its backing one, with their times, as its
    // own: listed by snapshot-list-info and readable under /vol/CLONE/.snapshot/SNAP/.
    long long backingSeq =
        c.db().scalar("SELECT seq FROM snapshots WHERE sys=? AND vol=? AND name=?",
                      {c.sys.name(), parent, snap}, 0);
    // The sequence number decides what is inherited. If the parent has snapshots 3, 4 and 6 and
    // the clone is backed by 4, it receives 3 and 4. The bound is inclusive, so the backing
    // snapshot itself is listed too.
    for (auto& r : c.db().query("SELECT name, seq, created, size_kb FROM snapshots WHERE sys=? AND "
                                "vol=? AND seq<=? ORDER BY seq",
                                {c.sys.name(), parent, backingSeq})) {
        const std::string& name = r[0];
        // The values go in by column position, so they must keep the table's order. The sequence
        // number is kept, which lets a clone of this clone choose its snapshots by the same
        // comparison.
        c.db().exec(
            "INSERT INTO snapshots VALUES(?,?,?,?,?,?)",
            {c.sys.name(), clone, name, std::stoll(r[1]), std::stoll(r[2]), std::stoll(r[3])});
        Simulator::copyTree(c.sys.filesDir(parent, name), c.sys.filesDir(clone, name));
        fs::create_directories(c.sys.dir / "snapshots" / clone / name / "luns");
        for (auto& l : c.db().query("SELECT key, path, size, serial, type, online, space_res, "
                                    "backing FROM luns WHERE sys=? AND vol=? AND snap=?",
                                    {c.sys.name(), parent, name})) {
            // A LUN deleted before the backing snapshot was taken appears only in older ones, and
            // gets its new key here.
            long long oldKey = std::stoll(l[0]), k = keyFor(oldKey);
            std::string path = "/vol/" + clone + l[1].substr(5 + parent.size());
            // Unlike the live LUN above, a snapshot copy keeps the serial and backing recorded in
            // the parent's row.
            c.db().exec(
                "INSERT INTO luns(sys,vol,snap,key,path,size,serial,type,online,space_res,"
                "backing) VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                {c.sys.name(), clone, name, k, path, std::stoll(l[2]), l[3], l[4], std::stoll(l[5]),
                 std::stoll(l[6]), l[7]});
            c.db().exec(
                "INSERT INTO lun_attrs SELECT sys, ?, snap, ?, name, value FROM lun_attrs "
                "WHERE sys=? AND vol=? AND snap=? AND key=?",
                {clone, k, c.sys.name(), parent, name, oldKey});
            Simulator::copyTree(c.sys.lunDir(parent, name, oldKey), c.sys.lunDir(clone, name, k));
        }
    }
}

// Passes a volume that has a parent, and also one without a parent whose split_done is 1, so a
// call about a finished split still gets its row. The columns are parent, snapshot and split_done,
// in that order.
DbRow needCloneRow(Call& c, const std::string& vol) {
    auto r = c.db().one(
        "SELECT clone_parent, clone_snap, split_done FROM volumes WHERE sys=? AND name=?",
        {c.sys.name(), vol});
    if (!r) throw ApiError{err::kNotFound, "No volume named " + vol + " exists"};
    if ((*r)[0].empty() && (*r)[2] != "1")
        throw ApiError{err::kInvalid, "Volume " + vol + " is not a clone"};
    return *r;
}

void volumeDestroy(Call& c) {
    std::string vol = c.need("name");
    std::string state = c.sim.volumeState(c.sys, vol);
    if (vol == "vol0") throw ApiError{err::kInvalid, "The root volume cannot be destroyed"};
    if (state != "offline") throw ApiError{err::kInvalid, "Volume " + vol + " must be offline"};
    // Clones name their parent in clone_parent, so a volume stays as long as another row refers to
    // it.
    if (c.db().one("SELECT 1 FROM volumes WHERE sys=? AND clone_parent=?", {c.sys.name(), vol}))
        throw ApiError{err::kInvalid, "Volume " + vol + " has clones"};
    // maps is cleared by LUN key, and the keys are looked up in luns. This has to run before the
    // loop below empties that table, or the subquery would find nothing and the mappings would
    // remain.
    c.db().exec(
        "DELETE FROM maps WHERE sys=? AND key IN (SELECT key FROM luns WHERE sys=? AND vol=?)",
        {c.sys.name(), c.sys.name(), vol});
    // A placeholder can't stand for a table name, so the names are joined into the text; they come
    // from this fixed list and never from the request.
    for (const char* t : {"luns", "lun_attrs", "snapshots", "qtrees", "vol_options"})
        c.db().exec(std::string("DELETE FROM ") + t + " WHERE sys=? AND vol=?",
                    {c.sys.name(), vol});
    c.db().exec("DELETE FROM volumes WHERE sys=? AND name=?", {c.sys.name(), vol});
    fs::remove_all(c.sys.volDir(vol));
    // Snapshot trees lie under their own directory beside the volumes, so they need a removal of
    // their own. remove_all accepts a path that does not exist.
    fs::remove_all(c.sys.dir / "snapshots" / vol);
}

}  // namespace

// Fills the table that maps a call's name to its handler. Handlers read arguments from the Call,
// add results to c.out and report a refusal by throwing ApiError.
void addVolumeCalls(HandlerTable& t) {
    // The names are fixed at the start of the iteration. A volume created later is not listed, and
    // one destroyed meanwhile is skipped when its turn comes.
    t["volume-list-info-iter-start"] = [](Call& c) {
        System::Iter it;
        for (auto& r :
             c.db().query("SELECT name FROM volumes WHERE sys=? ORDER BY name", {c.sys.name()}))
            it.names.push_back(r[0]);
        std::string tag = "volume-iter-" + std::to_string(c.sys.nextTag++);
        c.out.add("tag", tag);
        // The count has to be read before the iterator is moved into the map below.
        c.out.addInt("records", static_cast<long long>(it.names.size()));
        c.sys.iters[tag] = std::move(it);
    };
    t["volume-list-info-iter-next"] = [](Call& c) {
        long long max = c.needInt("maximum");
        if (max < 1) throw ApiError{err::kInvalid, "Invalid value for maximum"};
        System::Iter& it = needIter(c);
        Elem vols("volumes");
        long long n = 0;
        // n counts names taken, not entries written. With a, b and c, a maximum of 2 and b
        // destroyed, this call returns a alone and the next one goes on with c. Past the end the
        // result is zero records and an empty list.
        for (; n < max && it.pos < it.names.size(); ++n) volumeInfo(c, vols, it.names[it.pos++]);
        c.out.addInt("records", static_cast<long long>(vols.children.size()));
        c.out.add(std::move(vols));
    };
    t["volume-list-info-iter-end"] = [](Call& c) {
        // Called for its check alone: an unknown tag, or one already ended, is refused instead of
        // silently ignored.
        needIter(c);
        c.sys.iters.erase(c.need("tag"));
    };
    t["volume-clone-create"] = cloneCreate;
    t["volume-clone-split-estimate"] = [](Call& c) {
        std::string vol = c.need("volume");
        needCloneRow(c, vol);
        // Rounds up to whole blocks of 4096 bytes: 1 byte gives 1 block, 4096 give 1 and 4097 give
        // 2.
        long long blocks = static_cast<long long>((volumeUsed(c, vol) + 4095) / 4096);
        c.out.add(Elem("clone-split-estimate"))
            .add(Elem("clone-split-estimate-info"))
            .addInt("estimate-blocks", blocks);
    };
    t["volume-container"] = [](Call& c) {
        std::string vol = c.need("volume");
        auto r = c.db().one("SELECT aggr FROM volumes WHERE sys=? AND name=?", {c.sys.name(), vol});
        if (!r) throw ApiError{err::kNotFound, "No volume named " + vol + " exists"};
        c.out.add("containing-aggregate", (*r)[0]);
    };
    t["aggr-list-info"] = [](Call& c) {
        std::string sql = "SELECT name, size FROM aggregates WHERE sys=?";
        std::vector<DbValue> args{c.sys.name()};
        auto want = c.opt("aggregate");
        // An empty name counts as no filter. Only a name that was really given and matches nothing
        // is an error; without one, a system with no aggregates returns an empty list.
        if (want && !want->empty()) {
            sql += " AND name=?";
            args.push_back(*want);
        }
        auto rows = c.db().query(sql + " ORDER BY name", args);
        if (want && !want->empty() && rows.empty())
            throw ApiError{err::kNotFound, "No aggregate named " + *want + " exists"};
        Elem& list = c.out.add(Elem("aggregates"));
        for (auto& r : rows) {
            uint64_t size = std::stoull(r[1]);
            uint64_t avail = aggrAvailable(c, r[0]);
            Elem& a = list.add(Elem("aggr-info"));
            a.add("name", r[0]);
            a.add("size-total", std::to_string(size));
            // Derived from avail so that used and available add up to the total. Volumes of 120 in
            // an aggregate of 100 show as 100 used and 0 available.
            a.add("size-used", std::to_string(size - avail));
            a.add("size-available", std::to_string(avail));
        }
    };
    t["volume-offline"] = [](Call& c) {
        std::string vol = c.need("name");
        if (c.sim.volumeState(c.sys, vol) == "offline")
            throw ApiError{err::kOffline, "Volume " + vol + " is already offline"};
        if (vol == "vol0") throw ApiError{err::kInvalid, "The root volume cannot be taken offline"};
        c.db().exec("UPDATE volumes SET state='offline' WHERE sys=? AND name=?",
                    {c.sys.name(), vol});
    };
    t["volume-online"] = [](Call& c) {
        std::string vol = c.need("name");
        if (c.sim.volumeState(c.sys, vol) == "online")
            throw ApiError{err::kExists, "Volume " + vol + " is already online"};
        c.db().exec("UPDATE volumes SET state='online' WHERE sys=? AND name=?",
                    {c.sys.name(), vol});
    };
    t["volume-destroy"] = volumeDestroy;
    t["volume-get-root-name"] = [](Call& c) { c.out.add("volume", "vol0"); };
    t["volume-options-list-info"] = [](Call& c) {
        std::string vol = c.need("volume");
        // The returned state is not used, so the options of an offline volume can be listed as
        // well.
        c.sim.volumeState(c.sys, vol);
        Elem& opts = c.out.add(Elem("options"));
        for (auto& r :
             c.db().query("SELECT name, value FROM vol_options WHERE sys=? AND vol=? ORDER BY name",
                          {c.sys.name(), vol})) {
            Elem& o = opts.add(Elem("volume-option-info"));
            o.add("name", r[0]);
            o.add("value", r[1]);
        }
    };
    t["volume-set-option"] = [](Call& c) {
        std::string name = c.need("option-name"), vol = c.need("volume");
        // A missing value is stored as an empty string, not refused.
        std::string value = c.opt("option-value").value_or("");
        c.sim.volumeState(c.sys, vol);
        c.db().exec("INSERT OR REPLACE INTO vol_options VALUES(?,?,?,?)",
                    {c.sys.name(), vol, name, value});
    };
}

}  // namespace storagesim
