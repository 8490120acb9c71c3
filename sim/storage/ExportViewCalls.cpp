// What a host's NFS client meets: the access a client address has to an exported path, and
// the directory under the state directory that a mount of that path shows.
//
// - Holmrack: nfs-exportfs-check-permission on a path that no path rule governs answers from
//   the export policy of the volume mounted closest above it (the first rule whose client
//   matches decides; "never" and "none" grant nothing).
// - Holmrack: a volume clone keeps its parent's export policy unless sim-export-set named one
//   for the next clone: that policy is made (with one rule that lets no one in, the shape a
//   new policy has) and given to the clone.
// - sim-export-view (both modes): pathname (a /vol/ path, or a junction path on a holmrack)
//   and client → the directory a mount shows (relative to the state directory) and the
//   access the rules give the client: "read-write", "read-only" or "none". The simulated
//   host's mount of an NFS resource asks it. A path through a snapshot ("/.snapshot/SNAP")
//   shows the snapshot's copy, read-only at most, by the rules of the live path it copies.
#include <arpa/inet.h>
#include <strings.h>

#include <map>
#include <optional>

#include "sim/storage/ClusterIter.h"

namespace storagesim {

namespace {

// Policies named for the next volume clone of each system (sim-export-set), kept in memory.
std::map<std::string, std::string>& pendingClonePolicies() {
    static std::map<std::string, std::string> all;
    return all;
}

bool clientMatches(const std::string& match, const std::string& client) {
    if (strcasecmp(match.c_str(), client.c_str()) == 0) return true;
    size_t slash = match.find('/');
    if (slash == std::string::npos) return false;
    in_addr net{}, addr{};
    const std::string bits = match.substr(slash + 1);
    if (inet_pton(AF_INET, match.substr(0, slash).c_str(), &net) != 1 ||
        inet_pton(AF_INET, client.c_str(), &addr) != 1 || bits.empty() || bits.size() > 2 ||
        bits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    int n = std::stoi(bits);
    if (n > 32) return false;
    uint32_t mask = n == 0 ? 0 : htonl(~uint32_t{0} << (32 - n));
    return (net.s_addr & mask) == (addr.s_addr & mask);
}

// Whether a rule's security list grants anything.
bool grants(const Elem* list) {
    if (!list) return false;
    for (const auto& f : list->children) {
        if (f.name.empty() || f.name[0] == '@') continue;
        if (f.text != "never" && f.text != "none") return true;
    }
    return false;
}

struct Mounted {
    std::string vol;
    std::string rest;  // "" or "/a/b"
};

// The online volume mounted closest above a junction path.
std::optional<Mounted> mountedVolume(Call& c, const std::string& path) {
    std::optional<Mounted> best;
    size_t bestLen = 0;
    for (auto& r : c.db().query("SELECT cv.name, cv.junction FROM cluster_volumes cv JOIN "
                                "volumes v ON v.sys=cv.sys AND v.name=cv.name WHERE cv.sys=? AND "
                                "cv.junction<>'' AND v.state='online'",
                                {c.sys.name()})) {
        const std::string& j = r[1];
        bool holds = path == j || (j == "/" && !path.empty() && path[0] == '/') ||
                     path.rfind(j + "/", 0) == 0;
        if (!holds || (best && j.size() <= bestLen)) continue;
        bestLen = j.size();
        best = Mounted{r[0], path.substr(j == "/" ? 0 : j.size())};
        if (best->rest == "/") best->rest.clear();
    }
    return best;
}

// The access the volume's export policy gives a client: kind "read-only", "read-write" or
// "root".
bool policyGrants(Call& c, const std::string& vol, const std::string& client,
                  const std::string& kind) {
    const std::string policy = clusterVolume(c, vol).policy;
    for (auto& row :
         c.db().query("SELECT rule FROM export_policy_rules WHERE sys=? AND policy=? ORDER BY idx",
                      {c.sys.name(), policy})) {
        auto rule = parseXml(row[0]);
        if (!rule || !clientMatches(rule->childText("client-match").value_or(""), client)) continue;
        if (kind == "root") return grants(rule->child("super-user-security"));
        if (kind == "read-write") return grants(rule->child("rw-rule"));
        return grants(rule->child("ro-rule")) || grants(rule->child("rw-rule"));
    }
    return false;
}

bool permitted(const Handler& check, Call& c, const std::string& path, const std::string& client,
               const std::string& kind) {
    Elem req("nfs-exportfs-check-permission");
    req.add("host", client);
    req.add("pathname", path);
    req.add("permission", kind);
    Elem scratch("results");
    Call inner{c.sim, c.sys, req, scratch, c.enclave};
    check(inner);
    return scratch.childText("is-permissible").value_or("false") == "true";
}

Handler clusterCheckPermission(const Handler& byPathRules) {
    return [byPathRules](Call& c) {
        std::string host = c.need("host"), path = c.need("pathname"), kind = c.need("permission");
        Elem scratch("results");
        Call inner{c.sim, c.sys, c.req, scratch, c.enclave};
        byPathRules(inner);
        bool ok = scratch.childText("is-permissible").value_or("false") == "true";
        if (!ok)
            if (auto m = mountedVolume(c, path)) ok = policyGrants(c, m->vol, host, kind);
        c.out.addBool("is-permissible", ok);
    };
}

Handler clusterCloneCreate(const Handler& parentPolicy) {
    return [parentPolicy](Call& c) {
        parentPolicy(c);
        auto it = pendingClonePolicies().find(c.sys.name());
        if (it == pendingClonePolicies().end()) return;
        const std::string policy = it->second;
        pendingClonePolicies().erase(it);
        const std::string clone = c.need("volume");
        ensureExportPolicy(c.db(), c.sys.name(), policy);
        if (!c.db().one("SELECT 1 FROM export_policy_rules WHERE sys=? AND policy=?",
                        {c.sys.name(), policy})) {
            Elem e("export-rule-info");
            e.add("policy-name", policy);
            e.addInt("rule-index", 1);
            e.add("client-match", "0.0.0.0/0");
            e.add("anonymous-user-id", "65534");
            e.add(Elem("protocol")).add("access-protocol", "nfs");
            e.add(Elem("ro-rule")).add("security-flavor", "never");
            e.add(Elem("rw-rule")).add("security-flavor", "never");
            e.add(Elem("super-user-security")).add("security-flavor", "none");
            e.addBool("is-allow-set-uid-enabled", false);
            e.addBool("is-allow-dev-is-enabled", true);
            c.db().exec("INSERT INTO export_policy_rules VALUES(?,?,?,?)",
                        {c.sys.name(), policy, 1, toXml(e)});
        }
        ClusterVolume v = clusterVolume(c, clone);
        v.policy = policy;
        setClusterVolume(c, clone, v);
    };
}

void exportSet(Call& c) {
    auto policy = c.opt("clone-policy");
    if (!policy) throw ApiError{err::kInvalid, "Missing input: clone-policy"};
    if (policy->empty())
        pendingClonePolicies().erase(c.sys.name());
    else
        pendingClonePolicies()[c.sys.name()] = *policy;
}

}  // namespace

void addExportCalls(const HandlerTable& classic, HandlerTable& cluster, HandlerTable& simCalls) {
    const Handler classicCheck = classic.at("nfs-exportfs-check-permission");
    const Handler clusterCheck =
        clusterCheckPermission(cluster.at("nfs-exportfs-check-permission"));
    cluster["nfs-exportfs-check-permission"] = clusterCheck;
    cluster["volume-clone-create"] = clusterCloneCreate(cluster.at("volume-clone-create"));
    simCalls["sim-export-set"] = exportSet;
    simCalls["sim-export-view"] = [classicCheck, clusterCheck](Call& c) {
        const std::string path = c.need("pathname"), client = c.need("client");
        StoragePath p;
        // The path the export rules are asked about: a snapshot's directory is governed by
        // the rules of the live directory it copies.
        std::string rulePath = path;
        if (c.sys.cfg.clustered && path.rfind("/vol/", 0) != 0) {
            auto m = mountedVolume(c, path);
            if (!m) throw ApiError{err::kNotFound, "Pathname " + path + " is in no mounted volume"};
            p = Simulator::parsePath("/vol/" + m->vol + m->rest);
            if (!p.snap.empty()) {
                const std::string mark = "/.snapshot/" + p.snap;
                const size_t at = path.find(mark);
                rulePath = path.substr(0, at) + path.substr(at + mark.size());
                if (rulePath.empty()) rulePath = "/";
            }
        } else {
            p = Simulator::parsePath(path);
            c.sim.volumeState(c.sys, p.vol);
            if (!p.snap.empty()) rulePath = p.activePath();
        }
        if (!p.snap.empty()) c.sim.needSnapshot(c.sys, p.vol, p.snap);
        fs::path dir = Simulator::resolveIn(c.sys.filesDir(p.vol, p.snap), p.rel);
        if (!fs::is_directory(dir))
            throw ApiError{err::kNotFound, "Pathname " + path + " is no directory"};
        const Handler& check = c.sys.cfg.clustered ? clusterCheck : classicCheck;
        std::string access = "none";
        // A snapshot is never written: read-write rules give it read-only.
        if (p.snap.empty() && permitted(check, c, rulePath, client, "read-write"))
            access = "read-write";
        else if (permitted(check, c, rulePath, client, "read-only"))
            access = "read-only";
        c.out.add("directory", fs::relative(dir, c.sim.stateDir()).string());
        c.out.add("access", access);
    };
}

}  // namespace storagesim
