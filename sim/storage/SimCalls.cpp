// Calls only the simulator answers (path /sim): fault rules, volume conditions, the
// initiator's view of mapped LUNs, statistics and a state dump for tests.
#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

void faultAdd(Call& c) {
    FaultRule f;
    if (auto call = c.opt("call"); call && !call->empty()) f.call = *call;
    f.pattern = c.opt("pattern").value_or("");
    f.action = c.opt("action").value_or("fail");
    if (f.action != "fail" && f.action != "delay" && f.action != "drop" &&
        f.action != "write-blocks")
        throw ApiError{err::kInvalid, "action is fail, delay, drop or write-blocks"};
    f.code = static_cast<int>(c.optInt("errno", err::kInternal));
    f.reason = c.opt("reason").value_or("");
    f.nth = c.optInt("nth", 1);
    f.times = c.optInt("times", 1);
    f.delayMs = c.optInt("delay-ms", 0);
    if (f.nth < 1 || f.times < 0 || f.delayMs < 0 || f.delayMs > 600000)
        throw ApiError{err::kInvalid, "Invalid nth, times or delay-ms"};
    if (f.action == "delay" && f.delayMs == 0)
        throw ApiError{err::kInvalid, "Missing input: delay-ms"};
    if (f.action == "write-blocks") {
        f.lunPath = c.need("lun-path");
        c.sim.needLun(c.sys, f.lunPath);
        f.writeBlocks = c.optInt("write-blocks", 1);
        if (f.writeBlocks < 1) throw ApiError{err::kInvalid, "Invalid write-blocks"};
    }
    static long long nextId = 1;
    f.id = nextId++;
    c.sys.faults.push_back(f);
    c.out.addInt("fault-id", f.id);
}

void faultClear(Call& c) {
    if (auto id = c.opt("fault-id"); id && !id->empty()) {
        long long want = c.needInt("fault-id");
        std::erase_if(c.sys.faults, [&](const FaultRule& f) { return f.id == want; });
    } else {
        c.sys.faults.clear();
    }
}

void faultList(Call& c) {
    Elem& list = c.out.add(Elem("faults"));
    for (const auto& f : c.sys.faults) {
        Elem& e = list.add(Elem("fault"));
        e.addInt("fault-id", f.id);
        e.add("call", f.call);
        e.add("pattern", f.pattern);
        e.add("action", f.action);
        e.addInt("errno", f.code);
        e.add("reason", f.reason);
        e.addInt("nth", f.nth);
        e.addInt("times", f.times);
        e.addInt("seen", f.seen);
        e.addInt("fired", f.fired);
        e.add("fired-call", f.firedCall);
    }
}

void volumeSetState(Call& c) {
    std::string vol = c.need("volume"), state = c.need("state");
    c.sim.volumeState(c.sys, vol);
    long long times = c.optInt("times", 0);
    if (times < 0) throw ApiError{err::kInvalid, "Invalid times"};
    if (state == "busy" || state == "onlining" || state == "moving") {
        c.sys.conditions[vol] = VolumeCondition{state, times};
    } else if (state == "clear") {
        c.sys.conditions.erase(vol);
    } else if (state == "offline" || state == "online") {
        c.sys.conditions.erase(vol);
        c.db().exec("UPDATE volumes SET state=? WHERE sys=? AND name=?",
                    {state, c.sys.name(), vol});
    } else {
        throw ApiError{err::kInvalid, "state is busy, onlining, moving, offline, online or clear"};
    }
}

// Removes a qtree and what its directory holds, so that a test can give a volume back as it
// found it (the storage calls the product makes have no qtree removal).
void qtreeDelete(Call& c) {
    std::string vol = c.need("volume"), q = c.need("qtree");
    c.sim.volumeState(c.sys, vol);
    if (!c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                    {c.sys.name(), vol, q}))
        throw ApiError{err::kNotFound, "Qtree " + q + " not found in volume " + vol};
    fs::path dir = Simulator::resolveIn(c.sys.filesDir(vol), {q});
    c.db().exec("DELETE FROM qtrees WHERE sys=? AND vol=? AND name=?", {c.sys.name(), vol, q});
    std::error_code ec;
    fs::remove_all(dir, ec);
    if (ec) throw ApiError{err::kInternal, "Cannot remove qtree " + q + ": " + ec.message()};
}

// Drops the export rules of a path, so that a test can give a system back as it found it (a
// classic system's calls delete none).
void nfsRulesDelete(Call& c) {
    c.db().exec("DELETE FROM nfs_rules WHERE sys=? AND pathname=?",
                {c.sys.name(), c.need("pathname")});
}

// Puts an export rule back as a state dump showed it (its "exports-rule-info" whole), in
// place of the path's rule or as a new one.
void nfsRulePut(Call& c) {
    const Elem* rule = c.req.child("exports-rule-info");
    if (!rule) throw ApiError{err::kInvalid, "Missing input: exports-rule-info"};
    const std::string path = rule->childText("pathname").value_or("");
    if (path.empty() || path[0] != '/') throw ApiError{err::kInvalid, "Invalid pathname"};
    long long seq = c.db().scalar("SELECT COALESCE(MAX(seq),0)+1 FROM nfs_rules WHERE sys=?",
                                  {c.sys.name()}, 1);
    c.db().exec(
        "INSERT INTO nfs_rules VALUES(?,?,?,?) ON CONFLICT(sys,pathname) DO UPDATE SET "
        "rule=excluded.rule",
        {c.sys.name(), path, seq, toXml(*rule)});
}

// The view's generation: another whenever the state it is read from may have changed (a
// restart included).
std::string viewGeneration(Call& c) {
    return c.db().changeMark();
}

// What an initiator (iSCSI name or WWPN) sees as it scans this target: the online LUNs of
// online volumes mapped into igroups that hold it, with their ids and content directories.
// With the generation of an earlier answer (known-generation) that still holds, the answer is
// "unchanged" without its list: a host that asks before each disk request then pays for
// the list only after a change, not for every LUN at every request.
// Sets a snapshot's creation time (microseconds), so that a test can place two snapshots in
// one second of the storage system's clock instead of waiting for a machine fast enough.
void snapshotSetCreated(Call& c) {
    std::string vol = c.need("volume"), snap = c.need("snapshot");
    long long created = c.needInt("created");
    if (created < 0) throw ApiError{err::kInvalid, "Invalid creation time"};
    c.sim.volumeState(c.sys, vol);
    if (!c.db().one("SELECT 1 FROM snapshots WHERE sys=? AND vol=? AND name=?",
                    {c.sys.name(), vol, snap}))
        throw ApiError{err::kNotFound, "Snapshot " + snap + " not found in volume " + vol};
    c.db().exec("UPDATE snapshots SET created=? WHERE sys=? AND vol=? AND name=?",
                {created, c.sys.name(), vol, snap});
}

void initiatorView(Call& c) {
    std::string ini = c.need("initiator");
    // A host's SCSI layer still sees an offline LUN (it answers without a path); its disks
    // do not.
    bool withOffline = c.optBool("include-offline", false);
    c.out.add("system-name", c.sys.name());
    c.out.add("node-name", c.sys.cfg.iscsiNodeName);
    const std::string generation = viewGeneration(c);
    c.out.add("view-generation", generation);
    if (auto known = c.opt("known-generation"); known && *known == generation) {
        c.out.add("unchanged", "true");
        return;
    }
    Elem& list = c.out.add(Elem("luns"));
    auto rows = c.db().query(
        "SELECT l.path, m.lun_id, l.serial, l.size, g.name, g.type, g.os_type, l.vol, l.key, "
        "l.type, l.online, coalesce(mc.made, 0) FROM initiators i JOIN igroups g ON g.sys=i.sys "
        "AND g.name=i.igroup JOIN maps m ON "
        "m.sys=g.sys AND m.igroup=g.name JOIN luns l ON l.sys=m.sys AND l.key=m.key AND l.snap='' "
        "LEFT JOIN map_counts mc ON mc.sys=m.sys AND mc.key=m.key AND mc.igroup=m.igroup "
        "JOIN volumes v ON v.sys=l.sys AND v.name=l.vol WHERE i.sys=? AND "
        "lower(replace(i.name,':',''))=lower(replace(?,':','')) AND (l.online=1 OR ?=1) AND "
        "v.state='online' ORDER BY m.lun_id, g.name",
        {c.sys.name(), ini, static_cast<long long>(withOffline ? 1 : 0)});
    for (auto& r : rows) {
        Elem& e = list.add(Elem("lun"));
        e.add("path", r[0]);
        e.add("lun-id", r[1]);
        e.add("serial-number", r[2]);
        e.add("size", r[3]);
        e.add("initiator-group", r[4]);
        e.add("initiator-group-type", r[5]);
        e.add("initiator-group-os-type", r[6]);
        e.add("lun-type", r[9]);
        if (withOffline) e.add("online", r[10] == "1" ? "true" : "false");
        e.add("times-mapped", r[11]);
        fs::path dir = c.sys.lunDir(r[7], "", std::stoll(r[8]));
        fs::create_directories(dir);
        e.add("content-dir", fs::relative(dir, c.sim.stateDir()).string());
        e.add("content-path", dir.string());
    }
}

void lunAddStats(Call& c) {
    std::string path = c.need("path");
    long long rd = c.optInt("read-blocks", 0), wr = c.optInt("write-blocks", 0);
    if (rd < 0 || wr < 0) throw ApiError{err::kInvalid, "Invalid counters"};
    DbRow r = c.sim.needLun(c.sys, path);
    c.db().exec(
        "UPDATE luns SET read_blocks=read_blocks+?, write_blocks=write_blocks+? WHERE sys=? AND "
        "vol=? AND snap=? AND key=?",
        {rd, wr, c.sys.name(), r[0], r[1], std::stoll(r[2])});
}

// Changes the failover pair as a takeover or giveback would; children left out stay as they
// are. An empty partner or state leaves that element out of the answers.
void failoverSet(Call& c) {
    FailoverSeed& f = c.sys.failover;
    bool enabled = c.optBool("enabled", f.present ? f.enabled : false);
    auto partner = c.opt("partner"), state = c.opt("state"), cfmode = c.opt("cfmode");
    if (cfmode && cfmode->empty()) throw ApiError{err::kInvalid, "Invalid cfmode: empty"};
    f.present = true;
    f.enabled = enabled;
    if (partner) f.partner = *partner;
    if (state) f.state = *state;
    if (cfmode) f.cfmode = *cfmode;
}

void dumpTable(Call& c, Elem& parent, const std::string& name, const std::string& sql,
               const std::vector<std::string>& cols) {
    Elem& t = parent.add(Elem(name));
    for (auto& r : c.db().query(sql, {c.sys.name()})) {
        Elem& e = t.add(Elem("row"));
        for (size_t i = 0; i < cols.size() && i < r.size(); ++i) e.add(cols[i], r[i]);
    }
}

void stateDump(Call& c) {
    Elem& d = c.out.add(Elem("state"));
    d.add("system-name", c.sys.name());
    d.add("mode", c.sys.cfg.clustered ? "cluster" : "classic");
    d.add("state-dir", c.sys.dir.string());
    if (c.sys.cfg.mgmtServer) {
        // A management server's datasets, open edits and iterations, backups and jobs.
        dumpTable(c, d, "datasets",
                  "SELECT id, name, policy, suspended, conformant FROM mgmt_datasets WHERE "
                  "server=? ORDER BY id",
                  {"id", "name", "policy", "suspended", "conformant"});
        dumpTable(c, d, "dataset-members",
                  "SELECT id, dataset, name FROM mgmt_members WHERE server=? ORDER BY id",
                  {"id", "dataset", "name"});
        dumpTable(c, d, "edits",
                  "SELECT lock, dataset FROM mgmt_edits WHERE server=? ORDER BY lock",
                  {"lock", "dataset"});
        dumpTable(c, d, "iterations", "SELECT tag FROM mgmt_tags WHERE server=? ORDER BY tag",
                  {"tag"});
        dumpTable(c, d, "backups",
                  "SELECT id, dataset, version, node, transfer, job, retention, members FROM "
                  "mgmt_backups WHERE server=? ORDER BY id",
                  {"id", "dataset", "version", "node", "transfer-status", "job", "retention",
                   "version-members"});
        dumpTable(c, d, "jobs",
                  "SELECT id, type, dataset, steps, outcome FROM mgmt_jobs WHERE server=? "
                  "ORDER BY id",
                  {"id", "type", "dataset", "steps-left", "outcome"});
    }
    dumpTable(
        c, d, "volumes",
        "SELECT name, aggr, size, state, space_reserve, clone_parent, clone_snap FROM volumes "
        "WHERE sys=? ORDER BY name",
        {"name", "aggregate", "size", "state", "space-reserve", "clone-parent", "clone-snapshot"});
    dumpTable(c, d, "qtrees", "SELECT vol, name FROM qtrees WHERE sys=? ORDER BY vol, name",
              {"volume", "name"});
    dumpTable(c, d, "snapshots",
              "SELECT vol, name, seq, created FROM snapshots WHERE sys=? ORDER BY vol, seq",
              {"volume", "name", "seq", "created"});
    dumpTable(c, d, "luns",
              "SELECT vol, snap, key, path, size, serial, type, online, space_res, backing, "
              "read_blocks, write_blocks FROM luns WHERE sys=? ORDER BY vol, snap, path",
              {"volume", "snapshot", "key", "path", "size", "serial-number", "type", "online",
               "space-reservation", "backing-snapshot", "read-blocks", "write-blocks"});
    dumpTable(c, d, "lun-attributes",
              "SELECT vol, snap, key, name, value FROM lun_attrs WHERE sys=? ORDER BY vol, snap, "
              "key, name",
              {"volume", "snapshot", "key", "name", "value"});
    dumpTable(c, d, "igroups",
              "SELECT name, type, os_type, portset, alua FROM igroups WHERE sys=? ORDER BY name",
              {"name", "type", "os-type", "portset", "alua"});
    dumpTable(c, d, "initiators",
              "SELECT igroup, name FROM initiators WHERE sys=? ORDER BY igroup, name",
              {"igroup", "name"});
    dumpTable(c, d, "maps",
              "SELECT l.path, m.igroup, m.lun_id FROM maps m JOIN luns l ON l.sys=m.sys AND "
              "l.key=m.key AND l.snap='' WHERE m.sys=? ORDER BY l.path, m.igroup",
              {"path", "igroup", "lun-id"});
    dumpTable(c, d, "consistency-groups",
              "SELECT id, snapshot, volumes FROM cgs WHERE sys=? ORDER BY id",
              {"cg-id", "snapshot", "volumes"});
    dumpTable(c, d, "transfers",
              "SELECT kind, target, count FROM transfers WHERE sys=? ORDER BY kind, target",
              {"kind", "target", "count"});
    dumpTable(c, d, "homecall-events",
              "SELECT seq, received, app_version, home_call, category, computer_name, "
              "event_description, event_id, event_source, log_level FROM homecall_events WHERE "
              "sys=? ORDER BY seq",
              {"seq", "received", "app-version", "home-call", "category", "computer-name",
               "event-description", "event-id", "event-source", "log-level"});
    dumpNodeHomecalls(c, d);
    dumpVirt(c, d);
    Elem& exports = d.add(Elem("nfs-exports"));
    for (auto& r :
         c.db().query("SELECT rule FROM nfs_rules WHERE sys=? ORDER BY seq", {c.sys.name()}))
        if (auto e = parseXml(r[0])) exports.add(std::move(*e));
    Elem& fo = d.add(Elem("failover"));
    fo.addBool("present", c.sys.failover.present);
    fo.addBool("enabled", c.sys.failover.enabled);
    fo.add("partner", c.sys.failover.partner);
    fo.add("state", c.sys.failover.state);
    fo.add("cfmode", c.sys.failover.cfmode);
    Elem& conds = d.add(Elem("conditions"));
    for (const auto& [v, cond] : c.sys.conditions) {
        Elem& e = conds.add(Elem("condition"));
        e.add("volume", v);
        e.add("state", cond.kind);
        e.addInt("times", cond.times);
    }
    Elem& counts = d.add(Elem("call-counts"));
    for (const auto& [name, n] : c.sys.callCounts) {
        Elem& e = counts.add(Elem("call"));
        e.add("name", name);
        e.addInt("count", n);
    }
}

// The last request of a call as the system received it (an empty request when never sent).
void lastRequest(Call& c) {
    std::string call = c.need("call");
    Elem& request = c.out.add(Elem("request"));
    if (auto it = c.sys.lastRequests.find(call); it != c.sys.lastRequests.end())
        request.add(it->second);
}

// Changes what the system says of itself from now on: its release text, whether its FCP and
// iSCSI services run. Children left out stay.
void systemSet(Call& c) {
    if (auto release = c.opt("release")) c.sys.cfg.release = *release;
    if (c.opt("fcp")) c.sys.cfg.fcpAvailable = c.needBool("fcp");
    if (c.opt("iscsi")) c.sys.cfg.iscsiAvailable = c.needBool("iscsi");
    if (c.opt("nfs")) c.sys.cfg.nfsEnabled = c.needBool("nfs");
}

}  // namespace

void addSimCalls(HandlerTable& t) {
    t["sim-fault-add"] = faultAdd;
    t["sim-fault-clear"] = faultClear;
    t["sim-fault-list"] = faultList;
    t["sim-volume-set-state"] = volumeSetState;
    t["sim-qtree-delete"] = qtreeDelete;
    t["sim-nfs-rules-delete"] = nfsRulesDelete;
    t["sim-nfs-rule-put"] = nfsRulePut;
    t["sim-snapshot-set-created"] = snapshotSetCreated;
    t["sim-initiator-view"] = initiatorView;
    t["sim-lun-add-stats"] = lunAddStats;
    t["sim-state-dump"] = stateDump;
    t["sim-failover-set"] = failoverSet;
    t["sim-last-request"] = lastRequest;
    t["sim-system-set"] = systemSet;
}

}  // namespace storagesim
