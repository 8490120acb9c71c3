// Directory listings in pages and qtree calls.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// Seconds since the epoch; both stay 0 when neither the directory nor its raw file can be read.
struct EntryTimes {
    long long created = 0, modified = 0;
};

// A LUN has no file of its own in the volume's tree; its directory under the state stands in.
EntryTimes lunTimes(const fs::path& dir) {
    EntryTimes t;
    struct statx sx {};
    if (statx(AT_FDCWD, dir.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        t.modified = sx.stx_mtime.tv_sec;
        // Not every file system records a birth time. The returned mask tells whether it did;
        // otherwise the modification time stands in.
        t.created = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : sx.stx_mtime.tv_sec;
    }
    struct stat st {};
    // Writing into raw does not touch the directory's own time, so the later of the two counts.
    if (lstat((dir / "raw").c_str(), &st) == 0)
        t.modified = std::max<long long>(t.modified, st.st_mtime);
    return t;
}

// Keeps the permission, set-id and sticky bits and drops the file type: mode 0100644 gives "644".
// The longest result is "7777", which fits the buffer.
std::string permText(mode_t m) {
    char perm[8];
    snprintf(perm, sizeof perm, "%o", m & 07777);
    return perm;
}

// Uses lstat, so a symbolic link is described itself and not its target. Anything that is neither
// a link nor a directory is reported as "file".
Elem fileInfo(const std::string& name, const fs::path& f) {
    Elem i("file-info");
    struct stat st {};
    lstat(f.c_str(), &st);
    i.add("name", name);
    i.add("file-type", S_ISLNK(st.st_mode)   ? "symlink"
                       : S_ISDIR(st.st_mode) ? "directory"
                                             : "file");
    i.add("file-size", std::to_string(st.st_size));
    i.addInt("creation-timestamp", st.st_ctime);
    i.addInt("modified-timestamp", st.st_mtime);
    i.addInt("owner-id", st.st_uid);
    i.addInt("group-id", st.st_gid);
    i.add("perm", permText(st.st_mode));
    return i;
}

}  // namespace

// The entries of a directory as the storage system lists them: "." and "..", then files,
// directories, links and LUNs by name. The snapshot directory is not an entry.
std::vector<Elem> listDirectory(Call& c, const std::string& path) {
    StoragePath p = Simulator::parsePath(path);
    // Asked before the tree is searched, because a LUN lives in the luns table and has no entry
    // there.
    if (c.sim.findLun(c.sys, path)) throw ApiError{err::kInvalid, path + " is not a directory"};
    fs::path dir = c.sim.existingEntry(c.sys, p, false);
    // symlink_status does not follow links, so a link that points to a directory is refused too.
    if (!fs::is_directory(fs::symlink_status(dir)))
        throw ApiError{err::kInvalid, path + " is not a directory"};
    std::vector<std::pair<std::string, Elem>> named;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string n = e.path().filename().string();
        named.emplace_back(n, fileInfo(n, e.path()));
    }
    // The closing slash keeps a sibling out: a LUN below "dir2" does not match the prefix "dir/".
    // The query compares with substr and not LIKE, so "%" and "_" in a name stand for themselves.
    std::string prefix = p.activePath() + "/";
    for (auto& r : c.db().query(
             "SELECT path, size, key FROM luns WHERE sys=? AND vol=? AND snap=? AND "
             "substr(path,1,?)=? ORDER BY path",
             {c.sys.name(), p.vol, p.snap, static_cast<long long>(prefix.size()), prefix})) {
        std::string rest = r[0].substr(prefix.size());
        // Keeps direct children only. With the prefix removed, "lun0" is listed here, while
        // "q1/lun0" belongs to the listing of q1.
        if (rest.empty() || rest.find('/') != std::string::npos) continue;
        EntryTimes t = lunTimes(c.sys.lunDir(p.vol, p.snap, std::stoll(r[2])));
        Elem i("file-info");
        i.add("name", rest);
        i.add("file-type", "lun");
        i.add("file-size", r[1]);
        i.addInt("creation-timestamp", t.created);
        i.addInt("modified-timestamp", t.modified);
        i.addInt("owner-id", 0);
        i.addInt("group-id", 0);
        i.add("perm", "644");
        named.emplace_back(rest, std::move(i));
    }
    // Merges tree entries and LUNs into one order by name. listNext counts positions in this
    // order, so it must come out the same on each call over an unchanged directory.
    std::stable_sort(named.begin(), named.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Elem> out;
    out.push_back(fileInfo(".", dir));
    // At the volume's root ".." describes the root again, so the listing shows nothing of the
    // directory above it. Both dot entries are added after the sort to stay in front.
    out.push_back(fileInfo("..", p.rel.empty() ? dir : dir.parent_path()));
    for (auto& [n, e] : named) out.push_back(std::move(e));
    return out;
}

// An empty vol means all online volumes by name, and offline ones are passed over silently; a
// named volume goes through needVolumeOnline first.
std::vector<Elem> qtreeRecords(Call& c, const std::string& vol) {
    std::vector<std::string> vols;
    if (!vol.empty()) {
        c.sim.needVolumeOnline(c.sys, vol);
        vols.push_back(vol);
    } else {
        for (auto& r :
             c.db().query("SELECT name FROM volumes WHERE sys=? AND state='online' ORDER BY name",
                          {c.sys.name()}))
            vols.push_back(r[0]);
    }
    std::vector<Elem> out;
    for (const auto& v : vols) {
        auto entry = [&](const std::string& q, long long id) {
            Elem& e = out.emplace_back("qtree-info");
            e.add("volume", v);
            e.add("qtree", q);
            e.addInt("id", id);
            e.add("status", "normal");
            e.add("security-style", "unix");
            e.add("oplocks", "enabled");
        };
        entry("", 0);
        // Ids are positions in name order and are not stored. With qtrees "a" and "c" the ids are
        // 1 and 2; once "b" is created, "c" is listed with 3.
        long long id = 1;
        for (auto& r : c.db().query("SELECT name FROM qtrees WHERE sys=? AND vol=? ORDER BY name",
                                    {c.sys.name(), v}))
            entry(r[0], id++);
    }
    return out;
}

namespace {

// Returns a reference into the system's own table, so a caller that moves pos changes the stored
// iterator. A tag that was already ended is refused like an unknown one.
System::DirIter& needDirIter(Call& c) {
    std::string tag = c.need("tag");
    auto it = c.sys.dirIters.find(tag);
    if (it == c.sys.dirIters.end()) throw ApiError{err::kInvalid, "Invalid tag " + tag};
    return it->second;
}

void listStart(Call& c) {
    std::string path = c.need("path");
    // The listing is made just for its count, which includes "." and "..", and to refuse a bad
    // path before a tag is handed out. The entries are not kept.
    size_t n = listDirectory(c, path).size();
    std::string tag = "file-iter-" + std::to_string(c.sys.nextTag++);
    c.sys.dirIters[tag] = System::DirIter{path, 0};
    c.out.addInt("records", static_cast<long long>(n));
    c.out.add("tag", tag);
}

void listNext(Call& c) {
    long long max = c.needInt("maximum");
    if (max < 0) throw ApiError{err::kInvalid, "Invalid value for maximum"};
    System::DirIter& it = needDirIter(c);
    // The directory is read anew for each page and pos indexes the fresh listing, so entries added
    // or removed between calls shift what follows. With 5 entries and a maximum of 2, the calls
    // return 2, 2, 1 and then 0 records.
    std::vector<Elem> entries = listDirectory(c, it.path);
    Elem files("files");
    for (long long n = 0; n < max && it.pos < entries.size(); ++n)
        files.add(std::move(entries[it.pos++]));
    c.out.addInt("records", static_cast<long long>(files.children.size()));
    c.out.add(std::move(files));
}

// The name becomes one directory name below the volume, so "/" must not pass. The dot names
// consist of permitted characters and therefore need their own tests.
void safeQtreeName(const std::string& n) {
    bool ok = !n.empty() && n.size() <= 64 && n != "." && n != ".." && n != ".snapshot";
    for (char ch : n)
        ok &= isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-' || ch == '.';
    if (!ok) throw ApiError{err::kInvalid, "Invalid qtree name " + n};
}

// Every volume lists its own entry first (no qtree name, id 0), then its qtrees.
void qtreeList(Call& c) {
    Elem& list = c.out.add(Elem("qtrees"));
    for (auto& e : qtreeRecords(c, c.opt("volume").value_or(""))) list.add(std::move(e));
}

void qtreeCreate(Call& c) {
    std::string q = c.need("qtree"), vol = c.need("volume");
    safeQtreeName(q);
    c.sim.needVolumeOnline(c.sys, vol);
    fs::path dir = Simulator::resolveIn(c.sys.filesDir(vol), {q});
    std::error_code ec;
    // Either a row or something on disk makes the name taken, for instance a plain directory made
    // without this call. A dangling link counts as well, since symlink_status does not follow it.
    if (c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                   {c.sys.name(), vol, q}) ||
        fs::exists(fs::symlink_status(dir, ec)))
        throw ApiError{err::kExists, "Qtree " + q + " already exists in volume " + vol};
    fs::create_directories(c.sys.filesDir(vol));
    // create_directory returns false without an error when the directory already exists, so one
    // that appeared since the test above also ends here. The row is written last, and a failure
    // leaves no qtree listed without its directory.
    if (!fs::create_directory(dir, ec) || ec)
        throw ApiError{err::kInternal, "Cannot create qtree " + q};
    c.db().exec("INSERT INTO qtrees VALUES(?,?,?)", {c.sys.name(), vol, q});
}

}  // namespace

void addDirectoryQtreeCalls(HandlerTable& t) {
    t["file-list-directory-iter-start"] = listStart;
    t["file-list-directory-iter-next"] = listNext;
    t["file-list-directory-iter-end"] = [](Call& c) {
        // Called for its check alone: erase would accept an unknown tag without complaint.
        needDirIter(c);
        c.sys.dirIters.erase(c.need("tag"));
    };
    t["qtree-list"] = qtreeList;
    t["qtree-create"] = qtreeCreate;
}

}  // namespace storagesim
