/*
 * Takes a request from XML text to reply: the call element is found, counted and run past the
 * fault rules, then a handler from the table for that kind of system runs inside a database
 * transaction. Handlers and helpers report errors by throwing ApiError, which becomes a failed
 * reply. Names, sizes and mappings live in state.db, while file content lives in directories under
 * the state directory, so the two must be kept in step. The constructor has to create the schema,
 * seed the systems and fill the handler tables before any request is handled. One mutex guards the
 * state that requests share.
 */
#include "sim/storage/Sim.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>

namespace storagesim {

// ---------------------------------------------------------------- call arguments

std::optional<std::string> Call::opt(const std::string& name) const {
    // A missing child gives nullopt while an empty one gives "". Callers such as homecallLogFor
    // depend on that difference.
    const Elem* c = req.child(name);
    if (!c) return std::nullopt;
    return c->text;
}

std::string Call::need(const std::string& name) const {
    auto v = opt(name);
    // An empty text counts as missing here, so the returned value is never empty.
    if (!v || v->empty()) throw ApiError{err::kInvalid, "Missing input: " + name};
    return *v;
}

static long long toInt(const std::string& name, const std::string& text) {
    try {
        size_t pos = 0;
        long long v = std::stoll(text, &pos);
        // stoll stops at the first character it can't use: "12abc" gives 12 with pos 2. Comparing
        // pos with the length refuses such text, and the throw lands in the same handler as
        // stoll's own errors for non-numbers and overflow.
        if (pos != text.size()) throw std::invalid_argument(text);
        return v;
    } catch (const std::exception&) {
        throw ApiError{err::kInvalid, "Invalid value for " + name + ": not an integer"};
    }
}

long long Call::needInt(const std::string& name) const {
    return toInt(name, need(name));
}

// The default stands in for a missing or empty child only; text that is present but malformed is
// still an error.
long long Call::optInt(const std::string& name, long long dflt) const {
    auto v = opt(name);
    if (!v || v->empty()) return dflt;
    return toInt(name, *v);
}

// The words are matched exactly, so "TRUE" is refused.
static bool toBool(const std::string& name, const std::string& t) {
    if (t == "true" || t == "1" || t == "yes") return true;
    if (t == "false" || t == "0" || t == "no") return false;
    throw ApiError{err::kInvalid, "Invalid value for " + name + ": not a boolean"};
}

bool Call::optBool(const std::string& name, bool dflt) const {
    auto v = opt(name);
    if (!v || v->empty()) return dflt;
    return toBool(name, *v);
}

bool Call::needBool(const std::string& name) const {
    return toBool(name, need(name));
}

Db& Call::db() const {
    return sim.db();
}

// ---------------------------------------------------------------- small helpers

std::string hexEncode(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string o;
    o.reserve(bytes.size() * 2);
    // The loop variable must be unsigned: with a signed char, a byte such as 0xaf would shift to a
    // negative index. Here it gives 10 and 15, hence "af".
    for (unsigned char c : bytes) {
        o += d[c >> 4];
        o += d[c & 15];
    }
    return o;
}

// Accepts both letter cases. Odd length or a foreign character gives nullopt, whereas empty input
// decodes to an empty string.
std::optional<std::string> hexDecode(const std::string& hex) {
    if (hex.size() % 2) return std::nullopt;
    std::string o;
    o.reserve(hex.size() / 2);
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < hex.size(); i += 2) {
        // The length is even by now, so i + 1 is within the string.
        int a = val(hex[i]), b = val(hex[i + 1]);
        if (a < 0 || b < 0) return std::nullopt;
        // For example "4a" gives 4 * 16 + 10 = 74, the byte "J".
        o += static_cast<char>(a * 16 + b);
    }
    return o;
}

// Lets one handler run another directly, on system s and with a result element of its own. It
// bypasses handle, so there is no fault rule, journal line, lock or new transaction: the caller
// must already hold the lock. An ApiError from the inner handler passes through to the caller, and
// an unknown name makes at() throw out_of_range.
Elem storageCall(const HandlerTable& table, Call& c, System& s, const Elem& req) {
    Elem out("results");
    Call sc{c.sim, s, req, out};
    table.at(req.name)(sc);
    return out;
}

// Walks down by child names. A null parent, a missing step and an empty text all give "", so the
// caller can't tell them apart.
std::string textAt(const Elem* parent, std::initializer_list<const char*> path) {
    const Elem* e = parent;
    for (const char* name : path) {
        if (e == nullptr) return "";
        e = e->child(name);
    }
    return e != nullptr ? e->text : "";
}

bool globMatch(const std::string& pattern, const std::string& text) {
    return fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

// Adds up allocated blocks rather than file lengths, so the holes of a sparse file cost nothing. A
// missing tree counts as 0.
uint64_t treeBytes(const fs::path& p) {
    uint64_t total = 0;
    std::error_code ec;
    if (!fs::exists(p, ec)) return 0;
    for (auto it = fs::recursive_directory_iterator(p, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        // lstat looks at the link and not its target, so links and directories add nothing to the
        // total.
        if (lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<uint64_t>(st.st_blocks) * 512;
    }
    return total;
}

// An empty snapshot name means the live tree; this convention also holds for lunDir and for the
// snap column of the luns table.
fs::path System::filesDir(const std::string& vol, const std::string& snap) const {
    if (snap.empty()) return volDir(vol) / "files";
    return dir / "snapshots" / vol / snap / "files";
}

fs::path System::lunDir(const std::string& vol, const std::string& snap, long long key) const {
    if (snap.empty()) return volDir(vol) / "luns" / std::to_string(key);
    return dir / "snapshots" / vol / snap / "luns" / std::to_string(key);
}

// Path below the volume without a leading slash; empty for the volume itself.
std::string StoragePath::relText() const {
    std::string o;
    for (const auto& r : rel) {
        if (!o.empty()) o += '/';
        o += r;
    }
    return o;
}

// The snapshot is left out on purpose: "/vol/db/.snapshot/s1/a" gives "/vol/db/a". findLun looks
// up snapshot copies by this live path together with the snap column.
std::string StoragePath::activePath() const {
    std::string o = "/vol/" + vol;
    for (const auto& r : rel) o += "/" + r;
    return o;
}

// "." and ".." would step around the tree, a NUL would cut the name short in c_str(), and 255
// bytes is the usual file name limit.
static bool safeComponent(const std::string& c) {
    return !c.empty() && c != "." && c != ".." && c.find('\0') == std::string::npos &&
           c.size() <= 255;
}

// Splits a client path into volume, snapshot and the components below. It works on the text alone,
// so nothing named here needs to exist.
StoragePath Simulator::parsePath(const std::string& text) {
    if (text.rfind("/vol/", 0) != 0)
        throw ApiError{err::kInvalid, "Invalid path " + text + ": must begin with /vol/"};
    std::vector<std::string> parts;
    // 5 is the length of "/vol/".
    size_t i = 5;
    while (i <= text.size()) {
        size_t j = text.find('/', i);
        if (j == std::string::npos) j = text.size();
        std::string c = text.substr(i, j - i);
        // Empty parts are skipped, so doubled and trailing slashes do no harm: "/vol/db//a/" reads
        // as "/vol/db/a".
        if (!c.empty()) {
            if (!safeComponent(c)) throw ApiError{err::kInvalid, "Invalid path " + text};
            parts.push_back(c);
        }
        i = j + 1;
    }
    if (parts.empty()) throw ApiError{err::kInvalid, "Invalid path " + text + ": no volume"};
    StoragePath p;
    p.vol = parts[0];
    // k is the index of the first part that belongs below the volume: 1 for a live path, 3 after
    // VOL/.snapshot/SNAP. "/vol/db/.snapshot/s1/a" thus leaves just "a".
    size_t k = 1;
    if (parts.size() >= 3 && parts[1] == ".snapshot") {
        p.snap = parts[2];
        k = 3;
    } else if (parts.size() == 2 && parts[1] == ".snapshot") {
        throw ApiError{err::kInvalid, "Invalid path " + text + ": no snapshot name"};
    } else if (parts.size() >= 4 && parts[2] == ".snapshot") {
        // A qtree's own snapshot directory, /vol/VOL/QTREE/.snapshot/SNAP/...: the snapshot's
        // copy of QTREE/...
        p.snap = parts[3];
        // "/vol/db/q/.snapshot/s1/a" becomes snapshot s1 with q/a below the volume. The return has
        // to come before the assign at the end, which would overwrite these components.
        p.rel.push_back(parts[1]);
        p.rel.insert(p.rel.end(), parts.begin() + 4, parts.end());
        return p;
    } else if (parts.size() == 3 && parts[2] == ".snapshot") {
        throw ApiError{err::kInvalid, "Invalid path " + text + ": no snapshot name"};
    }
    p.rel.assign(parts.begin() + k, parts.end());
    return p;
}

// Joins the components to base and refuses any symbolic link on the way, since following one could
// lead out of the volume's tree. Components that don't exist yet pass, so the result can also name
// something about to be created.
fs::path Simulator::resolveIn(const fs::path& base, const std::vector<std::string>& rel,
                              bool allowFinalLink) {
    fs::path p = base;
    for (size_t i = 0; i < rel.size(); ++i) {
        if (!safeComponent(rel[i])) throw ApiError{err::kInvalid, "Invalid path component"};
        p /= rel[i];
        struct stat st {};
        // lstat is needed because stat would follow the link and hide it. With allowFinalLink,
        // only the last component may be a link.
        if (lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
            !(allowFinalLink && i + 1 == rel.size()))
            throw ApiError{err::kInvalid, "Path crosses a symbolic link"};
    }
    return p;
}

// Also serves as the existence check for a volume, as it throws when there is no row.
std::string Simulator::volumeState(System& s, const std::string& vol) {
    auto r = db_->one("SELECT state FROM volumes WHERE sys=? AND name=?", {s.name(), vol});
    if (!r) throw ApiError{err::kNotFound, "No volume named " + vol + " exists"};
    return (*r)[0];
}

void Simulator::needVolumeOnline(System& s, const std::string& vol) {
    if (volumeState(s, vol) != "online")
        throw ApiError{err::kOffline, "Volume " + vol + " is offline"};
}

void Simulator::needSnapshot(System& s, const std::string& vol, const std::string& snap) {
    if (!db_->one("SELECT 1 FROM snapshots WHERE sys=? AND vol=? AND name=?",
                  {s.name(), vol, snap}))
        throw ApiError{err::kNotFound, "Snapshot " + snap + " does not exist in volume " + vol};
}

// The checks run from the outside in, volume, then snapshot, then entry, so the error names the
// outermost thing that is wrong.
fs::path Simulator::existingEntry(System& s, const StoragePath& p, bool finalLink) {
    needVolumeOnline(s, p.vol);
    if (!p.snap.empty()) needSnapshot(s, p.vol, p.snap);
    fs::path f = resolveIn(s.filesDir(p.vol, p.snap), p.rel, finalLink);
    std::error_code ec;
    // symlink_status doesn't follow a final link, so a dangling link still counts as existing when
    // finalLink allows it.
    if (!fs::exists(fs::symlink_status(f, ec)))
        throw ApiError{err::kNoEntry, p.activePath() + ": No such file or directory"};
    return f;
}

// Columns of every LUN row the helpers answer.
static const char* kLunCols =
    "vol, snap, key, path, size, serial, type, online, space_res, backing, read_blocks, "
    "write_blocks";

// Gives nullopt when no LUN has this path, but a malformed path still throws from parsePath. Only
// the table is read: neither the volume's state nor the disk is checked.
std::optional<DbRow> Simulator::findLun(System& s, const std::string& path) {
    StoragePath p = parsePath(path);
    // A path naming only a volume can't be a LUN.
    if (p.rel.empty()) return std::nullopt;
    return db_->one(std::string("SELECT ") + kLunCols +
                        " FROM luns WHERE sys=? AND vol=? AND snap=? AND path=?",
                    {s.name(), p.vol, p.snap, p.activePath()});
}

DbRow Simulator::needLun(System& s, const std::string& path) {
    auto r = findLun(s, path);
    if (!r) throw ApiError{err::kLunNotFound, "LUN " + path + " does not exist"};
    return *r;
}

// Hands out the system's next key and moves the counter on. The read and the update are separate
// statements, so callers must not run side by side; handle's lock sees to that for handlers.
long long Simulator::newLunKey(System& s) {
    long long k = db_->scalar("SELECT next_key FROM systems WHERE name=?", {s.name()}, 1);
    db_->exec("UPDATE systems SET next_key=? WHERE name=?", {k + 1, s.name()});
    return k;
}

// Builds 12 characters from the hash of system name, key and salt. The salt rises only when the
// result is already taken by a live LUN of any system.
std::string Simulator::newSerial(System& s, long long key) {
    static const char* al = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (unsigned salt = 0;; ++salt) {
        size_t h = std::hash<std::string>{}(s.name() + ":" + std::to_string(key) + ":" +
                                            std::to_string(salt));
        std::string o;
        for (int i = 0; i < 12; ++i) {
            o += al[h % 62];
            // A 64-bit value has at most 11 base-62 digits, so without the added term the twelfth
            // character would always be "A". The unsigned product may wrap, which does no harm
            // here.
            h = h / 62 + (i + 1) * 2654435761u;
        }
        if (!db_->one("SELECT 1 FROM luns WHERE serial=? AND snap=''", {o})) return o;
    }
}

std::vector<std::string> Simulator::initiatorsOf(System& s, const std::string& igroup) {
    std::vector<std::string> o;
    // Sorting by rowid keeps the order in which the initiators were added.
    for (auto& r : db_->query("SELECT name FROM initiators WHERE sys=? AND igroup=? ORDER BY rowid",
                              {s.name(), igroup}))
        o.push_back(r[0]);
    return o;
}

// An initiator may see one LUN id only once: true when lunId is already given to another LUN
// that one of the initiators sees through any of its igroups.
bool Simulator::idConflict(System& s, const std::vector<std::string>& initiators, long long lunKey,
                           long long lunId) {
    for (const auto& ini : initiators) {
        // Names are lowered on both sides, so initiators match regardless of case. The join
        // reaches every igroup of the system that holds the initiator.
        auto rows = db_->query(
            "SELECT m.key FROM maps m JOIN initiators i ON i.sys=m.sys AND i.igroup=m.igroup "
            "WHERE m.sys=? AND lower(i.name)=lower(?) AND m.lun_id=?",
            {s.name(), ini, lunId});
        // Rows for the same LUN are no conflict: it may keep one id through several igroups.
        for (auto& r : rows)
            if (std::stoll(r[0]) != lunKey) return true;
    }
    return false;
}

// ---------------------------------------------------------------- set-up

void Simulator::createSchema() {
    // IF NOT EXISTS keeps the rows of an earlier run when state.db is opened again. Several
    // inserts, such as those for aggregates, portsets and homecall_events, name no columns, so
    // adding or moving a column there means changing them too. In luns, the primary key lets a
    // snapshot's copy share the key of its live LUN.
    db_->script(R"SQL(
CREATE TABLE IF NOT EXISTS systems(name TEXT PRIMARY KEY, next_key INTEGER, next_cg INTEGER,
  created INTEGER);
CREATE TABLE IF NOT EXISTS aggregates(sys TEXT, name TEXT, size INTEGER, PRIMARY KEY(sys,name));
CREATE TABLE IF NOT EXISTS volumes(sys TEXT, name TEXT, aggr TEXT, size INTEGER, state TEXT,
  space_reserve TEXT, clone_parent TEXT DEFAULT '', clone_snap TEXT DEFAULT '',
  split_done INTEGER DEFAULT 0, PRIMARY KEY(sys,name));
CREATE TABLE IF NOT EXISTS qtrees(sys TEXT, vol TEXT, name TEXT, PRIMARY KEY(sys,vol,name));
CREATE TABLE IF NOT EXISTS vol_options(sys TEXT, vol TEXT, name TEXT, value TEXT,
  PRIMARY KEY(sys,vol,name));
CREATE TABLE IF NOT EXISTS snapshots(sys TEXT, vol TEXT, name TEXT, seq INTEGER,
  created INTEGER, size_kb INTEGER, PRIMARY KEY(sys,vol,name));
CREATE TABLE IF NOT EXISTS luns(sys TEXT, vol TEXT, snap TEXT, key INTEGER, path TEXT,
  size INTEGER, serial TEXT, type TEXT, online INTEGER, space_res INTEGER, backing TEXT,
  read_blocks INTEGER DEFAULT 0, write_blocks INTEGER DEFAULT 0, PRIMARY KEY(sys,vol,snap,key));
CREATE TABLE IF NOT EXISTS lun_attrs(sys TEXT, vol TEXT, snap TEXT, key INTEGER, name TEXT,
  value TEXT, PRIMARY KEY(sys,vol,snap,key,name));
CREATE TABLE IF NOT EXISTS igroups(sys TEXT, name TEXT, type TEXT, os_type TEXT,
  portset TEXT DEFAULT '', alua INTEGER DEFAULT 0, PRIMARY KEY(sys,name));
CREATE TABLE IF NOT EXISTS initiators(sys TEXT, igroup TEXT, name TEXT,
  PRIMARY KEY(sys,igroup,name));
CREATE TABLE IF NOT EXISTS maps(sys TEXT, key INTEGER, igroup TEXT, lun_id INTEGER,
  PRIMARY KEY(sys,key,igroup));
CREATE TABLE IF NOT EXISTS map_counts(sys TEXT, key INTEGER, igroup TEXT, made INTEGER,
  PRIMARY KEY(sys,key,igroup));
CREATE TABLE IF NOT EXISTS portsets(sys TEXT, name TEXT, type TEXT, ports INTEGER,
  PRIMARY KEY(sys,name));
CREATE TABLE IF NOT EXISTS cgs(sys TEXT, id INTEGER, snapshot TEXT, volumes TEXT,
  PRIMARY KEY(sys,id));
CREATE TABLE IF NOT EXISTS transfers(sys TEXT, kind TEXT, target TEXT, count INTEGER,
  PRIMARY KEY(sys,kind,target));
CREATE TABLE IF NOT EXISTS nfs_rules(sys TEXT, pathname TEXT, seq INTEGER, rule TEXT,
  PRIMARY KEY(sys,pathname));
CREATE INDEX IF NOT EXISTS luns_by_serial ON luns(serial);
CREATE INDEX IF NOT EXISTS luns_by_path ON luns(sys, vol, snap, path);
CREATE TABLE IF NOT EXISTS homecall_events(sys TEXT, seq INTEGER, received INTEGER,
  app_version TEXT, home_call TEXT, category TEXT, computer_name TEXT, event_description TEXT,
  event_id INTEGER, event_source TEXT, log_level INTEGER, PRIMARY KEY(sys,seq));
)SQL");
}

// Turns the configuration into rows and directories. The constructor calls it only for a system
// with no row in systems, so later changes to the configured volumes, igroups or exports don't
// reach an existing state.
void Simulator::seed(System& s) {
    const auto& c = s.cfg;
    db_->exec("INSERT INTO systems(name, next_key, next_cg, created) VALUES(?,1,1,?)",
              {c.name, static_cast<long long>(time(nullptr))});
    for (auto& [n, sz] : c.aggregates)
        db_->exec("INSERT INTO aggregates VALUES(?,?,?)", {c.name, n, static_cast<long long>(sz)});
    for (const auto& v : c.volumes) {
        db_->exec(
            "INSERT INTO volumes(sys,name,aggr,size,state,space_reserve) "
            "VALUES(?,?,?,?,'online',?)",
            {c.name, v.name, v.aggregate, static_cast<long long>(v.size), v.spaceReserve});
        // Options each volume starts with; the guarantee follows the configured space reserve.
        for (auto [on, ov] : std::vector<std::pair<std::string, std::string>>{
                 {"nosnap", "off"}, {"fractional_reserve", "100"}, {"guarantee", v.spaceReserve}})
            db_->exec("INSERT INTO vol_options VALUES(?,?,?,?)", {c.name, v.name, on, ov});
        fs::create_directories(s.filesDir(v.name));
        fs::create_directories(s.volDir(v.name) / "luns");
        for (const auto& q : v.qtrees) {
            db_->exec("INSERT INTO qtrees VALUES(?,?,?)", {c.name, v.name, q});
            fs::create_directories(s.filesDir(v.name) / q);
        }
        for (const auto& [path, text] : v.files) {
            // Configured files go through the same parsing and link checks as client paths, so a
            // bad one throws ApiError during set-up.
            StoragePath p = parsePath("/vol/" + v.name + "/" + path);
            fs::path f = resolveIn(s.filesDir(v.name), p.rel);
            fs::create_directories(f.parent_path());
            std::ofstream(f, std::ios::binary) << text;
        }
    }
    // The root volume holds the system's own files; the adapter's start-up reads etc/hosts.
    fs::path hosts = s.filesDir("vol0") / "etc" / "hosts";
    // A hosts file supplied through the configured files of vol0 is kept. The directories are
    // created even when no vol0 is configured.
    if (!fs::exists(hosts)) {
        fs::create_directories(hosts.parent_path());
        std::ofstream(hosts) << "127.0.0.1\tlocalhost\n" << c.address << "\t" << c.name << "\n";
    }
    for (const auto& p : c.portsets)
        db_->exec("INSERT INTO portsets VALUES(?,?,?,?)",
                  {c.name, p.name, p.type, (long long)p.ports});
    for (const auto& r : c.exports) storeExportRule(*db_, c.name, r);
    for (const auto& g : c.igroups) {
        db_->exec("INSERT INTO igroups(sys,name,type,os_type,portset) VALUES(?,?,?,?,?)",
                  {c.name, g.name, g.type, g.osType, g.portset});
        // OR IGNORE lets an initiator be listed twice in one igroup without failing the set-up.
        for (const auto& i : g.initiators)
            db_->exec("INSERT OR IGNORE INTO initiators VALUES(?,?,?)", {c.name, g.name, i});
    }
}

Simulator::Simulator(const std::string& stateDir, SimConfig cfg) : stateDir_(stateDir) {
    fs::create_directories(stateDir_);
    db_ = std::make_unique<Db>((stateDir_ / "state.db").string());
    // All the schemas come before the loop because seeding writes to their tables.
    createSchema();
    createClusterSchema(*db_);
    createMgmtSchema(*db_);
    createVirtSchema(*db_);
    for (auto& sc : cfg.systems) {
        auto s = std::make_unique<System>();
        // sc is moved from here on, so everything below must read s->cfg.
        s->cfg = std::move(sc);
        s->dir = stateDir_ / "systems" / s->cfg.name;
        // A run-time copy, so failover state starts again from the configuration at each start,
        // unlike what is kept in the database.
        s->failover = s->cfg.failover;
        // Both seeding steps share one transaction with the systems row that marks the system as
        // seeded. Otherwise a failure halfway could leave a row that stops the next start from
        // seeding again.
        if (!db_->one("SELECT 1 FROM systems WHERE name=?", {s->cfg.name}))
            db_->transaction([&] {
                seed(*s);
                seedCluster(*db_, *s);
            });
        // Runs at each start, also for systems seeded earlier, so it stands outside the condition
        // above.
        db_->transaction([&] { seedMgmtServer(*db_, *s); });
        systems_.push_back(std::move(s));
    }
    removeOrphans();
    addSystemCalls(classic_, cluster_);
    addLunCalls(classic_);
    addVolumeCalls(classic_);
    addSnapshotFileCalls(classic_);
    addIgroupNetCalls(classic_);
    addDirectoryQtreeCalls(classic_);
    addReplicationFailoverCalls(classic_);
    addNfsCifsCalls(classic_);
    // Wraps the snapshot-restore-file handler that it fetches with at(), so that entry must
    // already be in classic_ when this runs.
    addRestoreCalls(classic_);
    addSimCalls(simCalls_);
    addCloneSplitCalls(classic_, simCalls_);
    addRestoreSimCalls(simCalls_);
    addClusterCalls(classic_, cluster_, admin_);
    addMgmtServerCalls(classic_, mgmt_, simCalls_);
    addExportCalls(classic_, cluster_, simCalls_);
    addVirtCalls(classic_, virt_, simCalls_);
}

// ---------------------------------------------------------------- dispatch

static void leafTexts(const Elem& e, std::vector<std::string>& out) {
    for (const auto& c : e.children) {
        if (!c.name.empty() && c.name[0] == '@') continue;
        if (c.children.empty())
            out.push_back(c.text);
        else
            leafTexts(c, out);
    }
}

// Returns true when the call ends here, with either r.drop or fail set. Delays and block counts
// only add their effect and let the later rules have their turn. A rule behind one that ends the
// call doesn't count that call.
bool Simulator::fireFaults(System& s, const std::string& call, const Elem& req, Reply& r,
                           std::optional<ApiError>& fail) {
    std::vector<std::string> texts;
    leafTexts(req, texts);
    for (auto& f : s.faults) {
        if (f.call != "*" && f.call != call) continue;
        // A rule without a pattern matches any request; otherwise one matching leaf text is
        // enough.
        if (!f.pattern.empty()) {
            bool any = false;
            for (const auto& t : texts) any |= globMatch(f.pattern, t);
            if (!any) continue;
        }
        ++f.seen;
        // With nth 3 and times 2 the rule fires on the third and fourth matching calls and then
        // rests. A times of 0 sets no limit.
        if (f.seen < f.nth) continue;
        if (f.times > 0 && f.fired >= f.times) continue;
        ++f.fired;
        f.firedCall = call;
        if (f.action == "drop") {
            r.drop = true;
            return true;
        }
        if (f.action == "delay") {
            r.delayMs += f.delayMs;
            continue;
        }
        // Raises the live LUN's write count before the handler runs, as if a host had written
        // meanwhile. This happens outside the handler's transaction, so it stays even if the call
        // then fails.
        if (f.action == "write-blocks") {
            db().exec(
                "UPDATE luns SET write_blocks=write_blocks+? WHERE sys=? AND snap='' AND path=?",
                {f.writeBlocks, s.name(), f.lunPath});
            continue;
        }
        // An action not handled above makes the call fail with the rule's code and reason.
        fail = ApiError{f.code, f.reason};
        return true;
    }
    return false;
}

// Gathers the volumes named by the request's top-level children and throws when one has a
// condition that blocks the call. It runs before the handler, so a blocked call has changed no
// rows.
void Simulator::checkMoving(System& s, const std::string& call, const Elem& req) {
    if (s.conditions.empty()) return;
    std::vector<std::string> vols;
    for (const auto& c : req.children) {
        if (c.name == "path" || c.name == "new-path" || c.name == "snapshot-lun-path") {
            if (c.text.rfind("/vol/", 0) == 0) {
                size_t e = c.text.find('/', 5);
                // For "/vol/db/lun" e is 7, so 2 characters are taken: "db". Without a further
                // slash, npos takes the rest of the text.
                vols.push_back(c.text.substr(5, e == std::string::npos ? e : e - 5));
            }
        } else if (c.name == "volume" || c.name == "name" || c.name == "parent-volume" ||
                   c.name == "volume-name") {
            vols.push_back(c.text);
        }
    }
    for (const auto& v : vols) {
        auto it = s.conditions.find(v);
        if (it == s.conditions.end()) continue;
        auto& cond = it->second;
        if (cond.kind == "moving") {
            // With times 2, two calls fail and the second removes the condition; with 0 it stays.
            // After the erase cond refers to nothing, so the message uses v.
            if (cond.times > 0 && --cond.times == 0) s.conditions.erase(it);
            throw ApiError{err::kVolumeMoving,
                           "Volume " + v + " is moving: access is quiesced for cut-over"};
        }
        // A busy volume blocks only cloning; other calls go on.
        if (cond.kind == "busy" && call == "volume-clone-create") {
            if (cond.times > 0 && --cond.times == 0) s.conditions.erase(it);
            throw ApiError{err::kInternal,
                           s.cfg.clustered
                               ? "Clone operation failed: Volume in use."
                               : "Clone operation failed: volume is not currently available"};
        }
    }
}

static std::string envelope(const System& s, const Elem& results) {
    std::string o = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qapi version=\"" +
                    std::to_string(s.cfg.apiMajor) + "." + std::to_string(s.cfg.apiMinor) + "\">";
    o += toXml(results);
    o += "</qapi>\n";
    return o;
}

static std::string failedBody(const System& s, const ApiError& e) {
    Elem r("results");
    r.add("@status", "failed");
    r.add("@errno", std::to_string(e.code));
    // A fault rule without a reason answers none; the adapter then reads "Testpoint error".
    if (!e.reason.empty()) r.add("@reason", e.reason);
    return envelope(s, r);
}

namespace {

// While STATE/calls.journal exists (a figure script makes it), every call but the simulator's
// own appends one JSON line to it: {"time": seconds since the epoch, "system", "call",
// "request": the call's XML}. The figure scripts read the order of the calls from it.
void journalCall(const fs::path& stateDir, const std::string& system, const std::string& call,
                 const Elem& request) {
    const fs::path path = stateDir / "calls.journal";
    std::error_code ec;
    // Looked up for every call, so journalling can be switched on or off while the simulator runs.
    if (!fs::exists(path, ec)) return;
    auto quoted = [](const std::string& text) {
        std::string out = "\"";
        for (unsigned char c : text) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20) {
                char escaped[8];
                snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + "\"";
    };
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    char when[40];
    // The padding matters: 5000 ns is 5 microseconds and must read ".000005", not ".5".
    snprintf(when, sizeof when, "%lld.%06ld", static_cast<long long>(now.tv_sec),
             now.tv_nsec / 1000);
    std::ofstream(path, std::ios::app)
        << "{\"time\": " << when << ", \"system\": " << quoted(system)
        << ", \"call\": " << quoted(call) << ", \"request\": " << quoted(toXml(request)) << "}\n";
}

}  // namespace

// Answers one request; sim selects the simulator's own calls, which skip journal, fault rules and
// volume conditions. A dropped call returns with drop set and an empty body.
Simulator::Reply Simulator::handle(System& s, const std::string& body, bool sim) {
    Reply reply;
    std::string perr;
    auto root = parseXml(body, &perr);
    const Elem* callElem = nullptr;
    // The call is the first child whose name doesn't begin with "@". callElem points into root,
    // which therefore has to live until the end.
    if (root && root->name == "qapi")
        for (const auto& c : root->children)
            if (c.name.empty() || c.name[0] != '@') {
                callElem = &c;
                break;
            }
    if (!callElem) {
        reply.body = failedBody(
            s, {err::kInvalid, root ? "Request holds no call" : "Malformed request: " + perr});
        return reply;
    }
    const std::string& call = callElem->name;
    {
        // This first lock covers only the counters, the journal and the fault rules. It is
        // released before the delay, so a slow call doesn't hold up the others.
        std::lock_guard lk(mu_);
        // Counted before the table lookup, so unknown and failed calls are included.
        s.callCounts[call]++;
        if (!sim) {
            journalCall(stateDir_, s.cfg.name, call, *callElem);
            s.lastRequests[call] = *callElem;
            std::optional<ApiError> fail;
            if (fireFaults(s, call, *callElem, reply, fail)) {
                if (reply.drop) return reply;
                if (fail) {
                    reply.body = failedBody(s, *fail);
                    return reply;
                }
            }
        }
    }
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    // Held until the reply is ready, so handlers run one at a time. Other calls may have changed
    // the state during the delay, which is why nothing about volumes is checked before this point.
    std::lock_guard lk(mu_);
    // The order decides when several flags are set: a management server takes mgmt_ even if it is
    // also marked clustered.
    HandlerTable& table = sim                 ? simCalls_
                          : s.cfg.mgmtServer  ? mgmt_
                          : s.cfg.adminServer ? admin_
                          : s.cfg.clustered   ? cluster_
                                              : classic_;
    auto it = table.find(call);
    if (it == table.end()) {
        reply.body = failedBody(s, {err::kNoApi, "Unable to find API: " + call});
        return reply;
    }
    Elem out("results");
    // Set in advance; on an error this element is abandoned and failedBody builds a new one, so
    // partial output never reaches the client.
    out.add("@status", "passed");
    Call c{*this, s, *callElem, out, root->childText("@enclave").value_or("")};
    try {
        if (!sim) checkMoving(s, call, *callElem);
        // All the statements of a handler share one transaction, so helpers such as newLunKey need
        // none of their own.
        db_->transaction([&] { it->second(c); });
        reply.body = envelope(s, out);
    } catch (const ApiError& e) {
        reply.body = failedBody(s, e);
    } catch (const std::exception& e) {
        // Anything else derived from std::exception, such as out_of_range from a table lookup,
        // becomes an internal error reply instead of leaving handle.
        reply.body = failedBody(s, {err::kInternal, std::string("Internal error: ") + e.what()});
    }
    return reply;
}

}  // namespace storagesim
