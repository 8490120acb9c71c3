// Cluster mode: volumes, clones, directories, qtrees, snapshots, files and replication.
#include <algorithm>

#include "sim/storage/ClusterIter.h"

namespace storagesim {

namespace {

Elem& sub(Elem& parent, const std::string& name) {
    return addRecordField(parent, name, name);
}

void volumeGetIter(Call& c) {
    std::vector<Elem> recs;
    for (auto& r : c.db().query(
             "SELECT v.name, v.state, v.size, v.space_reserve, v.clone_parent, v.clone_snap, "
             "v.aggr, COALESCE(cv.junction, ''), COALESCE(cv.policy, 'default'), "
             "COALESCE(cv.type, 'rw') FROM volumes v LEFT JOIN cluster_volumes cv ON "
             "cv.sys=v.sys AND cv.name=v.name WHERE v.sys=? ORDER BY v.name",
             {c.sys.name()})) {
        Elem& v = recs.emplace_back("volume-attributes");
        Elem& id = sub(v, "volume-id-attributes");
        id.add("name", r[0]);
        id.add("type", r[9]);
        id.add("junction-path", r[7]);
        id.add("containing-aggregate-name", r[6]);
        id.add("owning-holmrack-name", c.sys.cfg.holmrackName);
        Elem& st = sub(v, "volume-state-attributes");
        st.add("state", r[1]);
        st.addBool("is-inconsistent", false);
        if (!r[4].empty()) {
            Elem& parent = sub(sub(v, "volume-clone-attributes"), "volume-clone-parent-attributes");
            parent.add("name", r[4]);
            parent.add("snapshot-name", r[5]);
        }
        uint64_t total = std::stoull(r[2]);
        uint64_t used = r[1] == "online" ? volumeUsed(c, r[0]) : 0;
        Elem& sp = sub(v, "volume-space-attributes");
        sp.addInt("snapshot-reserve-size", 0);
        sp.add("size-total", std::to_string(total));
        sp.add("size-used", std::to_string(used));
        sp.add("size-available", std::to_string(used > total ? 0 : total - used));
        sp.addInt("percentage-size-used", total ? static_cast<long long>(used * 100 / total) : 0);
        sp.add("space-guarantee", r[3]);
        sp.addBool("is-space-guarantee-enabled", true);
        sub(v, "volume-export-attributes").add("policy", r[8]);
    }
    answerIter(c, std::move(recs));
}

bool volumeExists(Call& c, const std::string& vol) {
    return c.db()
        .one("SELECT 1 FROM volumes WHERE sys=? AND name=?", {c.sys.name(), vol})
        .has_value();
}

// A junction path is absolute and names no "." or ".." component; one volume per path.
void checkJunction(Call& c, const std::string& path, const std::string& vol) {
    bool ok = !path.empty() && path[0] == '/' && path.find("//") == std::string::npos &&
              path.find("/./") == std::string::npos && path.find("/../") == std::string::npos &&
              (path.size() < 3 ||
               (path.substr(path.size() - 2) != "/." && path.substr(path.size() - 3) != "/.."));
    if (!ok) throw ApiError{err::kInvalid, "Invalid junction-path " + path};
    if (auto r = c.db().one("SELECT name FROM cluster_volumes WHERE sys=? AND junction=? AND "
                            "name<>?",
                            {c.sys.name(), path, vol}))
        throw ApiError{err::kExists, "Junction path " + path + " is in use by volume " + (*r)[0]};
}

// The clone starts as classic mode makes it; it is mounted where asked, with its parent's
// export policy.
Handler cloneCreate(const Handler& classic) {
    return [classic](Call& c) {
        std::string parent = c.need("parent-volume"), clone = c.need("volume");
        std::string junction = c.opt("junction-path").value_or("");
        c.optBool("junction-active", true);
        if (!junction.empty()) checkJunction(c, junction, clone);
        classic(c);
        ClusterVolume v;
        v.junction = junction;
        v.policy = clusterVolume(c, parent).policy;
        setClusterVolume(c, clone, v);
    };
}

void volumeUnmount(Call& c) {
    std::string vol = c.need("volume-name");
    c.optBool("force", false);
    c.sim.volumeState(c.sys, vol);
    if (vol == "vol0") throw ApiError{err::kInvalid, "The root volume cannot be unmounted"};
    ClusterVolume v = clusterVolume(c, vol);
    v.junction.clear();
    setClusterVolume(c, vol, v);
}

Handler volumeDestroy(const Handler& classic) {
    return [classic](Call& c) {
        std::string vol = c.need("name");
        classic(c);
        c.db().exec("DELETE FROM cluster_volumes WHERE sys=? AND name=?", {c.sys.name(), vol});
    };
}

std::string parentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Listings show ".snapshot" at a volume's root and every volume mounted in the directory as
// a junction.
void fileListDirectoryIter(Call& c) {
    std::string path = c.need("path");
    std::vector<Elem> entries = listDirectory(c, path);
    StoragePath p = Simulator::parsePath(path);
    for (auto& e : entries) e.addBool("is-junction", false);
    auto synthetic = [](const std::string& name, bool junction) {
        Elem i("file-info");
        i.add("name", name);
        i.add("file-type", "directory");
        i.add("file-size", "4096");
        i.addInt("creation-timestamp", 0);
        i.addInt("modified-timestamp", 0);
        i.addInt("owner-id", 0);
        i.addInt("group-id", 0);
        i.add("perm", "755");
        i.addBool("is-junction", junction);
        return i;
    };
    if (p.snap.empty()) {
        if (p.rel.empty()) entries.push_back(synthetic(".snapshot", false));
        std::string here = clusterVolume(c, p.vol).junction;
        if (!here.empty()) {
            if (!p.rel.empty()) here = (here == "/" ? "" : here) + "/" + p.relText();
            for (auto& r : c.db().query(
                     "SELECT name, junction FROM cluster_volumes WHERE sys=? AND name<>? AND "
                     "junction<>'' ORDER BY junction",
                     {c.sys.name(), p.vol})) {
                if (r[1] == "/" || parentOf(r[1]) != here || !volumeExists(c, r[0])) continue;
                std::string name = r[1].substr(r[1].rfind('/') + 1);
                auto it = std::find_if(entries.begin() + 2, entries.end(),
                                       [&](const Elem& e) { return e.childText("name") == name; });
                if (it == entries.end())
                    entries.push_back(synthetic(name, true));
                else
                    it->child("is-junction")->text = "true";
            }
        }
        std::stable_sort(entries.begin() + 2, entries.end(), [](const Elem& a, const Elem& b) {
            return a.childText("name").value_or("") < b.childText("name").value_or("");
        });
    }
    answerIter(c, std::move(entries));
}

void qtreeListIter(Call& c) {
    answerIter(c, qtreeRecords(c, ""));
}

// Location "HOLMRACK:VOLUME" or "HOLMRACK:/vol/VOLUME/QTREE": the holmrack and the volume.
std::pair<std::string, std::string> splitLocation(const std::string& loc) {
    size_t colon = loc.find(':');
    std::string host = colon == std::string::npos ? "" : loc.substr(0, colon);
    std::string path = colon == std::string::npos ? loc : loc.substr(colon + 1);
    if (path.rfind("/vol/", 0) == 0) {
        path = path.substr(5);
        path = path.substr(0, path.find('/'));
    }
    return {host, path};
}

void echolineGetIter(Call& c) {
    std::vector<Elem> recs;
    for (const auto& m : c.sys.cfg.echolines) {
        auto [sh, sv] = splitLocation(m.source);
        auto [dh, dv] = splitLocation(m.destination);
        Elem& e = recs.emplace_back("echoline-info");
        e.add("source-location", m.source);
        e.add("source-holmrack", sh);
        e.add("source-volume", sv);
        e.add("destination-location", m.destination);
        e.add("destination-holmrack", dh);
        e.add("destination-volume", dv);
        e.add("mirror-state", m.state);
        e.add("relationship-status", m.status);
        if (!m.baseSnapshot.empty()) e.add("transfer-snapshot", m.baseSnapshot);
    }
    answerIter(c, std::move(recs));
}

// Volume lists travel as a list of texts; the item element's name does not matter here.
Handler withVolumeNames(const Handler& classic) {
    return [classic](Call& c) {
        Elem req = c.req;
        if (Elem* vols = req.child("volumes"))
            for (auto& v : vols->children)
                if (!v.name.empty() && v.name[0] != '@') v.name = "volume-name";
        callWith(c, classic, req);
    };
}

}  // namespace

void addClusterVolumeCalls(const HandlerTable& classic, HandlerTable& t) {
    for (const char* n : {"volume-clone-split-start",
                          "volume-clone-split-stop",
                          "volume-clone-split-estimate",
                          "volume-clone-split-status",
                          "volume-container",
                          "volume-offline",
                          "volume-online",
                          "volume-get-root-name",
                          "volume-options-list-info",
                          "volume-set-option",
                          "qtree-create",
                          "snapshot-list-info",
                          "snapshot-create",
                          "snapshot-delete",
                          "snapshot-rename",
                          "snapshot-restore-volume",
                          "snapshot-restore-file",
                          "snapshot-restore-file-info",
                          "snapshot-partial-restore-file",
                          "snapshot-partial-restore-file-list-info",
                          "file-read-file",
                          "file-write-file",
                          "file-delete-file",
                          "file-delete-directory",
                          "file-create-directory",
                          "cg-commit"})
        t[n] = classic.at(n);
    t["volume-get-iter"] = volumeGetIter;
    t["volume-clone-create"] = cloneCreate(classic.at("volume-clone-create"));
    t["volume-unmount"] = volumeUnmount;
    t["volume-destroy"] = volumeDestroy(classic.at("volume-destroy"));
    t["file-list-directory-iter"] = fileListDirectoryIter;
    t["qtree-list-iter"] = qtreeListIter;
    t["echoline-get-iter"] = echolineGetIter;
    t["strafs-sync"] = withVolumeNames(classic.at("strafs-sync"));
    t["cg-start"] = withVolumeNames(classic.at("cg-start"));
}

}  // namespace storagesim
