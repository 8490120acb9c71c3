// Cluster mode: LUN, igroup, portset and network interface calls.
#include "sim/storage/ClusterIter.h"

namespace storagesim {

namespace {

// A query text that names one value exactly (no glob) can narrow the database read.
std::optional<std::string> exactQueryText(Call& c, const std::string& field) {
    // This only saves reading rows: answerIter applies the whole query again, so returning nothing
    // is always correct.
    const Elem* q = recordOf(c.req.child("query"));
    if (!q) return std::nullopt;
    auto t = q->childText(field);
    // An empty text asks for an empty or absent field, which SQL equality on the column would not
    // express for every field, so it is left to matchesQuery.
    if (!t || t->empty() || t->find_first_of("*?") != std::string::npos) return std::nullopt;
    return t;
}

void lunGetIter(Call& c) {
    // Lists active LUNs (snap is empty) on online volumes. The EXISTS column, r[8] below, is 1
    // when the LUN has at least one map.
    std::string sql =
        "SELECT l.path, l.vol, l.size, l.online, l.serial, l.backing, l.type, l.space_res, "
        "EXISTS(SELECT 1 FROM maps m WHERE m.sys=l.sys AND m.key=l.key) FROM luns l JOIN volumes "
        "v ON v.sys=l.sys AND v.name=l.vol WHERE l.sys=? AND l.snap='' AND v.state='online'";
    std::vector<DbValue> args{c.sys.name()};
    if (auto p = exactQueryText(c, "path")) {
        sql += " AND l.path=?";
        args.push_back(*p);
    }
    if (auto v = exactQueryText(c, "volume")) {
        sql += " AND l.vol=?";
        args.push_back(*v);
    }
    std::vector<Elem> recs;
    // The order by path keeps positions steady from page to page, which the next-tag relies on.
    for (auto& r : c.db().query(sql + " ORDER BY l.path", args)) {
        Elem& e = recs.emplace_back("lun-info");
        e.add("path", r[0]);
        e.add("volume", r[1]);
        StoragePath p = Simulator::parsePath(r[0]);
        // The first part is a qtree only if something follows it: parts q1 and lun0 give q1, while
        // lun0 alone gives an empty qtree.
        e.add("qtree", p.rel.size() > 1 ? p.rel[0] : "");
        e.add("size", r[2]);
        e.addBool("online", r[3] == "1");
        e.addBool("mapped", r[8] == "1");
        e.addBool("read-only", false);
        e.add("serial-number", r[4]);
        // Left out when the LUN has no backing snapshot, so a query with an empty backing-snapshot
        // finds the LUNs that are not clones.
        if (!r[5].empty()) e.add("backing-snapshot", r[5]);
        e.add("share-state", "none");
        e.add("multiprotocol-type", r[6]);
        e.addBool("is-space-reservation-enabled", r[7] == "1");
    }
    answerIter(c, std::move(recs));
}

// Without an ostype the LUN is made as solaris, and without the reservation flag its space is
// reserved.
void lunCreateBySizeCluster(Call& c) {
    std::string path = c.need("path"), size = c.need("size");
    // Cluster systems take the space-reservation flag as it is sent, on every API version.
    createLunBySize(c, path, size, c.opt("ostype").value_or("solaris"),
                    c.optBool("space-reservation-enabled", true));
}

// A volume-relative path: no leading slash, no empty, "." or ".." component.
std::string relativePath(const std::string& field, const std::string& text) {
    // The emptiness test must come first, since the first and last characters are read after it.
    bool ok = !text.empty() && text[0] != '/' && text.back() != '/' &&
              text.find("//") == std::string::npos;
    // Checks the parts between slashes. For q1/lun0, i is 0, then 3, then 8, which is past the
    // length 7 and ends the loop; the minimum makes the last part end at the end of the text.
    for (size_t i = 0; ok && i <= text.size();) {
        size_t j = std::min(text.find('/', i), text.size());
        std::string part = text.substr(i, j - i);
        // Only whole parts are refused: a/../b fails at its second part, while a name such as
        // lun..1 passes.
        ok = part != "." && part != "..";
        i = j + 1;
    }
    if (!ok)
        throw ApiError{err::kInvalid,
                       "Invalid " + field + " " + text + ": a path inside the volume is expected"};
    return text;
}

// clone-create names the volume and snapshot and gives both LUN paths inside the volume.
void cloneCreate(Call& c) {
    // Volume v1, snapshot s1, source lun0 and destination lun1 become /vol/v1/.snapshot/s1/lun0
    // and /vol/v1/lun1. Both paths are built from the one volume name, so a clone stays in the
    // volume of its source; relativePath keeps the parts from leading elsewhere.
    std::string vol = c.need("volume"), snap = c.need("snapshot-name");
    std::string src = relativePath("source-path", c.need("source-path"));
    std::string dst = relativePath("destination-path", c.need("destination-path"));
    cloneLunFromSnapshot(c, "/vol/" + vol + "/" + dst,
                         "/vol/" + vol + "/.snapshot/" + snap + "/" + src, std::nullopt,
                         std::nullopt);
}

// The result points into the system's configuration; null means the igroup is not configured
// there, as with one that exists only in the database.
const IgroupSeed* igroupSeed(const System& s, const std::string& name) {
    for (const auto& g : s.cfg.igroups)
        if (g.name == name) return &g;
    return nullptr;
}

// Reads the name back from the group element, so it must be called after initiator-group-name has
// been added. An igroup without a configured seed gets false for both flags.
void addGroupFlags(const System& s, Elem& group) {
    const IgroupSeed* seed = igroupSeed(s, group.childText("initiator-group-name").value_or(""));
    group.addBool("initiator-group-use-partner", seed && seed->usePartner);
    group.addBool("initiator-group-vsa-enabled", seed && seed->vsaEnabled);
}

// Reads the luns table alone, so the state of the volume plays no part here, unlike in lunGetIter.
void lunStatsGetIter(Call& c) {
    std::string sql =
        "SELECT path, vol, read_blocks, write_blocks FROM luns WHERE sys=? AND snap=''";
    std::vector<DbValue> args{c.sys.name()};
    if (auto p = exactQueryText(c, "path")) {
        sql += " AND path=?";
        args.push_back(*p);
    }
    std::vector<Elem> recs;
    for (auto& r : c.db().query(sql + " ORDER BY path", args)) {
        // The reference is good only until the next emplace_back, so each record is finished
        // within its own turn of the loop.
        Elem& e = recs.emplace_back("lun-stats-info");
        e.add("path", r[0]);
        e.add("volume", r[1]);
        e.add("read-blocks", r[2]);
        e.add("write-blocks", r[3]);
    }
    answerIter(c, std::move(recs));
}

void igroupGetIter(Call& c) {
    std::vector<Elem> recs;
    for (auto& r : c.db().query(
             "SELECT name, type, os_type, alua, portset FROM igroups WHERE sys=? ORDER BY name",
             {c.sys.name()})) {
        Elem& g = recs.emplace_back("initiator-group-info");
        g.add("initiator-group-name", r[0]);
        g.add("initiator-group-type", r[1]);
        g.add("initiator-group-os-type", r[2]);
        g.addBool("initiator-group-alua-enabled", r[3] == "1");
        // Must follow the name added above, which is what the flags are looked up by.
        addGroupFlags(c.sys, g);
        if (!r[4].empty()) g.add("initiator-group-portset-name", r[4]);
        // The list element is added even when the igroup has no initiators, so it then comes back
        // empty rather than absent.
        Elem& inis = g.add(Elem("initiators"));
        for (const auto& i : c.sim.initiatorsOf(c.sys, r[0]))
            inis.add(Elem("initiator-info")).add("initiator-name", i);
    }
    answerIter(c, std::move(recs));
}

// The ports column is passed on as the port total, just as it is stored.
void portsetGetIter(Call& c) {
    std::vector<Elem> recs;
    for (auto& r : c.db().query("SELECT name, type, ports FROM portsets WHERE sys=? ORDER BY name",
                                {c.sys.name()})) {
        Elem& p = recs.emplace_back("portset-info");
        p.add("portset-name", r[0]);
        p.add("portset-type", r[1]);
        p.add("portset-port-total", r[2]);
    }
    answerIter(c, std::move(recs));
}

void netInterfaceGetIter(Call& c) {
    std::vector<Elem> recs;
    const auto& cfg = c.sys.cfg;
    for (size_t n = 0; n < cfg.interfaceAddresses.size(); ++n) {
        Elem& i = recs.emplace_back("net-interface-info");
        // Names come from the position in the configured addresses, counted from 1: for
        // holmrackName h1 they are h1_if1, h1_if2 and so on. Reordering the addresses therefore
        // renames the interfaces.
        i.add("interface-name", cfg.holmrackName + "_if" + std::to_string(n + 1));
        i.add("address", cfg.interfaceAddresses[n]);
        i.add("holmrack", cfg.holmrackName);
        i.add("firewall-policy", "data");
        i.add("current-node", cfg.node);
        i.add("role", "data");
    }
    answerIter(c, std::move(recs));
}

}  // namespace

// The classic table must be filled before this runs, because at() throws for a name that is not in
// it.
void addClusterLunCalls(const HandlerTable& classic, HandlerTable& t) {
    // The storage logic of these calls is the same in both dialects, and so is their wire.
    for (const char* n : {"lun-move", "lun-resize", "lun-destroy", "lun-online", "lun-offline",
                          "lun-map", "lun-unmap", "lun-set-attribute", "lun-unset-attribute",
                          "lun-get-attribute", "lun-get-serial-number", "lun-get-occupied-size",
                          "lun-get-space-reservation-info", "lun-set-space-reservation-info"})
        t[n] = classic.at(n);
    t["lun-get-iter"] = lunGetIter;
    t["lun-create-by-size"] = lunCreateBySizeCluster;
    t["clone-create"] = cloneCreate;
    t["lun-stats-get-iter"] = lunStatsGetIter;
    // The handler is copied into the closure, so the new entry does not depend on the classic
    // table staying alive.
    Handler mapList = classic.at("lun-map-list-info");
    t["lun-map-list-info"] = [mapList](Call& c) {
        // Runs first, since the flags are added to the groups it has just written to c.out.
        mapList(c);
        // Cluster listings carry the igroup's use-partner and VSA flags on the group.
        if (Elem* groups = c.out.child("initiator-groups"))
            for (auto& g : groups->children)
                if (g.name == "initiator-group-info") addGroupFlags(c.sys, g);
    };
    t["igroup-get-iter"] = igroupGetIter;
    t["portset-get-iter"] = portsetGetIter;
    t["net-interface-get-iter"] = netInterfaceGetIter;
}

}  // namespace storagesim
