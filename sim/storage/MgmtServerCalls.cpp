// The management server's calls: what it is ("owm-about"), whether an administrator may do an
// operation on a resource ("rbac-access-check", by the server's rules) and the refresh of its
// view of a storage system ("owm-object-refresh"), to a client that logged in with its own
// credentials (the login itself is checked by the HTTP layer: a refused one is HTTP 401).
//
// The server knows the storage objects of the systems this simulator serves, except those of
// the systems it has not looked at yet (listed as unknown until a refresh names them). Rules
// and unknown systems are kept in the state database, per management server.
#include <fnmatch.h>
#include <strings.h>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

constexpr int kObjectNotFound = 21041;  // the server holds no such storage object
constexpr int kNoSuchObject = 22255;    // refresh: no such storage system

const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS mgmt_rbac_rules(server TEXT, seq INTEGER, admin TEXT, operation TEXT,
  type TEXT, resource TEXT, result TEXT, PRIMARY KEY(server, seq));
CREATE TABLE IF NOT EXISTS mgmt_unknown_systems(server TEXT, system TEXT COLLATE NOCASE,
  PRIMARY KEY(server, system));
CREATE TABLE IF NOT EXISTS mgmt_seeded(server TEXT PRIMARY KEY);
)";

// Admin names hold a backslash (domain\user): it is a character of the name, no escape.
bool nameMatch(const std::string& pattern, const std::string& text) {
    return fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
}

std::string attrOf(const Elem& e, const std::string& name, const std::string& dflt = {}) {
    return e.childText("@" + name).value_or(dflt);
}

void storeRules(Db& db, const std::string& server, const std::vector<MgmtRbacRule>& rules) {
    db.exec("DELETE FROM mgmt_rbac_rules WHERE server=?", {server});
    long long seq = 0;
    for (const auto& r : rules)
        db.exec("INSERT INTO mgmt_rbac_rules VALUES(?,?,?,?,?,?,?)",
                {server, ++seq, r.admin, r.operation, r.type, r.resource, r.result});
}

void storeUnknown(Db& db, const std::string& server, const std::vector<std::string>& systems) {
    db.exec("DELETE FROM mgmt_unknown_systems WHERE server=?", {server});
    for (const auto& s : systems)
        db.exec("INSERT OR IGNORE INTO mgmt_unknown_systems VALUES(?,?)", {server, s});
}

struct Asked {
    std::string type;      // filer, aggregate, volume, qtree, lun, dataset, policy, group
    std::string resource;  // in the product's form
    std::string system;    // storage objects: the system
    std::string volume, qtree, lun, aggregate;
};

// What the request names: its type element under resource-identifier (13115 when none).
Asked readResource(const Call& c) {
    const Elem* id = nullptr;
    if (const Elem* r = c.req.child("resource")) id = r->child("resource-identifier");
    if (id == nullptr || id->children.empty())
        throw ApiError{err::kInvalid, "Missing input: resource-identifier"};
    const Elem& t = id->children.front();
    Asked a;
    a.type = t.name;
    if (t.name == "filer") {
        a.system = textAt(&t, {"filer-resource", "filer-name"});
        a.resource = a.system;
    } else if (t.name == "aggregate") {
        const Elem* r = t.child("aggregate-resource");
        a.aggregate =
            textAt(r, {"aggregate-resource-name-or-id", "aggregate-name-or-id", "aggregate-name"});
        a.system = textAt(r, {"filer-identifier", "filer-resource", "filer-name"});
        a.resource = a.system + ":/" + a.aggregate;
    } else if (t.name == "volume") {
        const Elem* r = t.child("volume-resource");
        a.system = textAt(r, {"host-identifier", "host-resource", "host-name"});
        a.volume = textAt(r, {"volume-identifier-name-or-id", "volume-name-or-id", "volume-name"});
        a.resource = a.system + ":/vol/" + a.volume;
    } else if (t.name == "qtree" || t.name == "lun") {
        const Elem* r = t.child(t.name + "-resource");
        const Elem* v = r != nullptr ? r->child("volume-identifier") : nullptr;
        const Elem* vr = v != nullptr ? v->child("volume-resource") : nullptr;
        a.system = textAt(vr, {"host-identifier", "host-resource", "host-name"});
        a.volume = textAt(vr, {"volume-identifier-name-or-id", "volume-name-or-id", "volume-name"});
        if (t.name == "qtree") {
            a.qtree = textAt(r, {"qtree-identifier-name-or-id", "qtree-name-or-id", "qtree-name"});
            a.resource = a.system + ":/vol/" + a.volume + "/" + a.qtree;
        } else {
            a.lun = textAt(r, {"lun-identifier-name-or-id", "lun-name-or-id", "lun-name"});
            a.resource = a.system + ":/vol/" + a.lun;
        }
    } else if (t.name == "dataset" || t.name == "policy" || t.name == "group") {
        a.resource = textAt(&t, {(t.name + "-resource").c_str(), (t.name + "-name").c_str()});
    } else {
        throw ApiError{err::kInvalid, "Unknown resource type: " + t.name};
    }
    if (a.resource.empty()) throw ApiError{err::kInvalid, "Missing input: resource name"};
    return a;
}

// Whether the storage object exists on a system this server has looked at.
bool knownObject(Call& c, const Asked& a) {
    System* s = mgmtStorageSystem(c, a.system);
    if (s == nullptr) return false;
    Db& db = c.db();
    const std::string& sys = s->name();
    if (a.type == "filer") return true;
    if (a.type == "aggregate")
        return db.one("SELECT 1 FROM aggregates WHERE sys=? AND name=?", {sys, a.aggregate})
            .has_value();
    if (!db.one("SELECT 1 FROM volumes WHERE sys=? AND name=?", {sys, a.volume})) return false;
    if (a.type == "volume") return true;
    if (a.type == "qtree")
        return db
            .one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?", {sys, a.volume, a.qtree})
            .has_value();
    return db.one("SELECT 1 FROM luns WHERE sys=? AND snap='' AND path=?", {sys, "/vol/" + a.lun})
        .has_value();
}

void owmAbout(Call& c) {
    c.out.add("product-name", "Management server");
    c.out.add("version", c.sys.cfg.mgmtVersion);
    c.out.add("server-name", c.sys.cfg.name);
    c.out.add("host-name", c.sys.cfg.name);
    c.out.add("operating-system", "SimOS 5.11");
}

void rbacAccessCheck(Call& c) {
    const std::string admin = c.need("admin-name-or-id");
    const std::string operation = c.need("operation");
    const Asked a = readResource(c);
    bool storageObject = a.type != "dataset" && a.type != "policy" && a.type != "group";
    if (storageObject && !knownObject(c, a))
        throw ApiError{kObjectNotFound, "There is no " + a.type + " named " + a.resource};
    std::string result = "deny";
    for (const auto& r :
         c.db().query("SELECT admin, operation, type, resource, result FROM mgmt_rbac_rules "
                      "WHERE server=? ORDER BY seq",
                      {c.sys.name()})) {
        if (!nameMatch(r[0], admin) ||
            fnmatch(r[1].c_str(), operation.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) != 0 ||
            !nameMatch(r[2], a.type) || !nameMatch(r[3], a.resource))
            continue;
        result = r[4];
        break;
    }
    c.out.add("result", result);
}

void owmObjectRefresh(Call& c) {
    std::string object = c.need("object-name-or-id");
    size_t colon = object.find(":/");
    if (colon != std::string::npos) object = object.substr(0, colon);
    System* s = nullptr;
    for (auto& sys : c.sim.systems())
        if (!sys->cfg.mgmtServer && !sys->cfg.adminServer &&
            strcasecmp(sys->name().c_str(), object.c_str()) == 0)
            s = sys.get();
    if (s == nullptr) throw ApiError{kNoSuchObject, "There is no storage system named " + object};
    c.db().exec("DELETE FROM mgmt_unknown_systems WHERE server=? AND system=?",
                {c.sys.name(), s->name()});
}

// sim-rbac-set: the server's rules become the rbac children, in order; unknown children,
// when there are any, replace the systems the server has not looked at.
void simRbacSet(Call& c) {
    if (!c.sys.cfg.mgmtServer) throw ApiError{err::kInvalid, "Not a management server"};
    std::vector<MgmtRbacRule> rules;
    std::vector<std::string> unknown;
    bool anyUnknown = false;
    for (const auto& e : c.req.children) {
        if (e.name == "rbac")
            rules.push_back({attrOf(e, "admin", "*"), attrOf(e, "operation"), attrOf(e, "type"),
                             attrOf(e, "resource", "*"), attrOf(e, "result", "allow")});
        if (e.name == "unknown") {
            anyUnknown = true;
            if (!attrOf(e, "system").empty()) unknown.push_back(attrOf(e, "system"));
        }
    }
    storeRules(c.db(), c.sys.name(), rules);
    if (anyUnknown) storeUnknown(c.db(), c.sys.name(), unknown);
}

}  // namespace

System* mgmtStorageSystem(Call& c, const std::string& name) {
    for (auto& s : c.sim.systems())
        if (!s->cfg.mgmtServer && !s->cfg.adminServer &&
            strcasecmp(s->name().c_str(), name.c_str()) == 0) {
            if (c.db().one("SELECT 1 FROM mgmt_unknown_systems WHERE server=? AND system=?",
                           {c.sys.name(), s->name()}))
                return nullptr;
            return s.get();
        }
    return nullptr;
}

void createMgmtSchema(Db& db) {
    db.script(kSchema);
    createMgmtDatasetSchema(db);
    createMgmtBackupSchema(db);
}

void seedMgmtServer(Db& db, System& s) {
    if (!s.cfg.mgmtServer) return;
    if (db.one("SELECT 1 FROM mgmt_seeded WHERE server=?", {s.name()})) return;
    db.exec("INSERT INTO mgmt_seeded VALUES(?)", {s.name()});
    storeRules(db, s.name(), s.cfg.rbacRules);
    storeUnknown(db, s.name(), s.cfg.unknownSystems);
    seedMgmtDatasets(db, s);
}

void addMgmtServerCalls(const HandlerTable& classic, HandlerTable& mgmt, HandlerTable& simCalls) {
    mgmt["owm-about"] = owmAbout;
    mgmt["rbac-access-check"] = rbacAccessCheck;
    mgmt["owm-object-refresh"] = owmObjectRefresh;
    simCalls["sim-rbac-set"] = simRbacSet;
    addMgmtDatasetCalls(mgmt, simCalls);
    addMgmtBackupCalls(classic, mgmt, simCalls);
}

}  // namespace storagesim
