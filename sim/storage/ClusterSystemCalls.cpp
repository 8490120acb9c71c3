// Cluster mode: system identity of a holmrack, the admin server, and the cluster's own state.
#include "sim/storage/ClusterIter.h"

namespace storagesim {

void createClusterSchema(Db& db) {
    db.script(R"SQL(
CREATE TABLE IF NOT EXISTS cluster_volumes(sys TEXT, name TEXT, junction TEXT, policy TEXT,
  type TEXT, PRIMARY KEY(sys,name));
CREATE TABLE IF NOT EXISTS export_policies(sys TEXT, name TEXT, PRIMARY KEY(sys,name));
CREATE TABLE IF NOT EXISTS export_policy_rules(sys TEXT, policy TEXT, idx INTEGER, rule TEXT,
  PRIMARY KEY(sys,policy,idx));
)SQL");
}

void ensureExportPolicy(Db& db, const std::string& sys, const std::string& policy) {
    db.exec("INSERT OR IGNORE INTO export_policies VALUES(?,?)", {sys, policy});
}

namespace {

Elem& listField(Elem& rule, const std::string& name, const std::string& item,
                const std::vector<std::string>& texts) {
    Elem& f = rule.add(Elem(name));
    for (const auto& t : texts) f.add(item, t);
    return f;
}

}  // namespace

void seedCluster(Db& db, System& s) {
    const auto& c = s.cfg;
    if (!c.clustered || c.adminServer) return;
    ensureExportPolicy(db, c.name, "default");
    for (const auto& v : c.volumes) {
        // The root volume is the name space's root; the others are mounted under their name.
        std::string junction =
            v.junctionPath ? *v.junctionPath : (v.name == "vol0" ? "/" : "/" + v.name);
        db.exec("INSERT OR REPLACE INTO cluster_volumes VALUES(?,?,?,?,?)",
                {c.name, v.name, junction, v.exportPolicy, v.type});
        ensureExportPolicy(db, c.name, v.exportPolicy);
    }
    for (const auto& p : c.policies) {
        ensureExportPolicy(db, c.name, p.name);
        long long idx = 1;
        for (const auto& r : p.rules) {
            Elem e("export-rule-info");
            e.add("policy-name", p.name);
            e.addInt("rule-index", idx);
            e.add("client-match", r.clientMatch);
            e.add("anonymous-user-id", r.anonymousUserId);
            listField(e, "protocol", "access-protocol", r.protocols);
            listField(e, "ro-rule", "security-flavor", r.roRules);
            listField(e, "rw-rule", "security-flavor", r.rwRules);
            listField(e, "super-user-security", "security-flavor", r.superUser);
            e.addBool("is-allow-set-uid-enabled", true);
            e.addBool("is-allow-dev-is-enabled", true);
            e.add("export-chown-mode", "restricted");
            e.add("export-ntfs-unix-security-ops", "fail");
            db.exec("INSERT OR REPLACE INTO export_policy_rules VALUES(?,?,?,?)",
                    {c.name, p.name, idx++, toXml(e)});
        }
    }
}

ClusterVolume clusterVolume(Call& c, const std::string& vol) {
    ClusterVolume v;
    if (auto r = c.db().one("SELECT junction, policy, type FROM cluster_volumes WHERE sys=? AND "
                            "name=?",
                            {c.sys.name(), vol})) {
        v.junction = (*r)[0];
        v.policy = (*r)[1];
        v.type = (*r)[2];
    }
    return v;
}

void setClusterVolume(Call& c, const std::string& vol, const ClusterVolume& v) {
    c.db().exec("INSERT OR REPLACE INTO cluster_volumes VALUES(?,?,?,?,?)",
                {c.sys.name(), vol, v.junction, v.policy, v.type});
}

bool inMountedVolume(Call& c, const std::string& path) {
    // The volume mounted closest above the path holds it; the rest must exist in that volume.
    std::string vol, rest;
    size_t best = 0;
    for (auto& r : c.db().query("SELECT cv.name, cv.junction FROM cluster_volumes cv JOIN "
                                "volumes v ON v.sys=cv.sys AND v.name=cv.name WHERE cv.sys=? AND "
                                "cv.junction<>'' AND v.state='online'",
                                {c.sys.name()})) {
        const std::string& j = r[1];
        bool holds = path == j || (j == "/" && path[0] == '/') || path.rfind(j + "/", 0) == 0;
        if (!holds || (!vol.empty() && j.size() <= best)) continue;
        vol = r[0];
        best = j.size();
        rest = path.substr(j == "/" ? 1 : j.size());
    }
    if (vol.empty()) return false;
    if (rest.empty() || rest == "/") return true;
    try {
        StoragePath p = Simulator::parsePath("/vol/" + vol + (rest[0] == '/' ? "" : "/") + rest);
        return p.snap.empty() && fs::is_directory(Simulator::resolveIn(c.sys.filesDir(vol), p.rel));
    } catch (const ApiError&) {
        return false;
    }
}

void dumpNodeHomecalls(Call& c, Elem& dump) {
    if (!c.sys.cfg.adminServer) return;
    Elem& nodes = dump.add(Elem("node-homecall-events"));
    for (const auto& n : c.sys.cfg.nodes)
        for (auto& r : c.db().query(
                 "SELECT seq, received, app_version, home_call, category, computer_name, "
                 "event_description, event_id, event_source, log_level FROM homecall_events "
                 "WHERE sys=? ORDER BY seq",
                 {n})) {
            Elem& row = nodes.add(Elem("row"));
            row.add("node", n);
            const char* names[] = {
                "seq",           "received",          "app-version", "home-call",    "category",
                "computer-name", "event-description", "event-id",    "event-source", "log-level"};
            for (size_t i = 0; i < r.size() && i < 10; ++i) row.add(names[i], r[i]);
        }
}

namespace {

void holmrackGet(Call& c) {
    Elem& info = addRecordField(c.out, "attributes", "holmrack-info");
    info.add("holmrack-name", c.sys.cfg.holmrackName);
    info.add("uuid", c.sys.cfg.uuid);
    info.add("holmrack-type", "data");
    Elem& list = info.add(Elem("holmrack-aggr-info-list"));
    for (auto& r :
         c.db().query("SELECT name FROM aggregates WHERE sys=? ORDER BY name", {c.sys.name()})) {
        Elem& a = list.add(Elem("holmrack-aggr-info"));
        a.add("aggr-name", r[0]);
        a.add("aggr-availsize", std::to_string(aggrAvailable(c, r[0])));
    }
}

Elem holmrackRecord(const std::string& name, const std::string& type, const std::string& uuid) {
    Elem e("holmrack-info");
    e.add("holmrack-name", name);
    e.add("holmrack-type", type);
    e.add("uuid", uuid);
    return e;
}

// The admin server lists itself ("admin"), the cluster's nodes ("node") in their order, then
// the cluster's holmracks ("data").
void holmrackGetIter(Call& c) {
    std::vector<Elem> recs;
    const auto& me = c.sys.cfg;
    recs.push_back(holmrackRecord(me.cluster, "admin", me.uuid));
    for (const auto& n : me.nodes)
        recs.push_back(holmrackRecord(n, "node", me.uuid.substr(0, 24) + std::string(12, '1')));
    for (const auto& s : c.sim.systems())
        if (s->cfg.clustered && !s->cfg.adminServer && s->cfg.cluster == me.cluster)
            recs.push_back(holmrackRecord(s->cfg.holmrackName, "data", s->cfg.uuid));
    answerIter(c, std::move(recs));
}

// An admin server forwards an event to the node the envelope's enclave names.
void adminHomecall(Call& c) {
    const auto& nodes = c.sys.cfg.nodes;
    if (c.enclave.empty())
        throw ApiError{err::kInvalid, "ems-homecall-log needs an enclave naming a node"};
    if (std::find(nodes.begin(), nodes.end(), c.enclave) == nodes.end())
        throw ApiError{err::kInvalid,
                       "No node named " + c.enclave + " in cluster " + c.sys.cfg.cluster};
    homecallLogFor(c, c.enclave);
}

}  // namespace

void addClusterCalls(const HandlerTable& classic, HandlerTable& cluster, HandlerTable& admin) {
    for (const char* n : {"system-get-cadmosi-version", "system-get-version"})
        admin[n] = cluster.at(n);
    admin["holmrack-get-iter"] = holmrackGetIter;
    admin["ems-homecall-log"] = adminHomecall;

    cluster["holmrack-get"] = holmrackGet;
    for (const char* n : {"iscsi-node-get-name", "fcp-service-status", "iscsi-service-status",
                          "igroup-create", "igroup-bind-portset", "igroup-destroy", "igroup-add",
                          "igroup-set-attribute", "ems-homecall-log", "nfs-status"})
        cluster[n] = classic.at(n);
    addClusterLunCalls(classic, cluster);
    addClusterVolumeCalls(classic, cluster);
    addClusterNfsCalls(classic, cluster);
}

}  // namespace storagesim
