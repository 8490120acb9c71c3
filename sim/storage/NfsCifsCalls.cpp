// NFS service, options and export rules; CIFS service and share listing.
#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// The position in this array is the index passed to list(), and exportRuleElem lines its own array
// up the same way. All three orders must agree, or hosts read from one list would be written back
// under another's name.
const char* kListNames[] = {"read-only", "read-write", "root"};

// Returns a reference into the rule, so a push_back on the result changes the rule itself. Any
// index other than 0 or 1 gives the root list.
std::vector<ExportHost>& list(ExportRule& r, int i) {
    return i == 0 ? r.readOnly : i == 1 ? r.readWrite : r.root;
}

// Takes just the exact lower-case words: "True" or "1" is refused with an error that carries the
// field's name.
bool boolText(const std::string& name, const std::string& t) {
    if (t == "true") return true;
    if (t == "false") return false;
    throw ApiError{err::kInvalid, "Invalid value for " + name + ": not a boolean"};
}

// Reads one "exports-rule-info" of a request; anything it cannot take is refused whole.
ExportRule ruleFromElem(const Elem& e) {
    // Stored rules come back through here as well as request rules (see loadRules and findRule),
    // so a stricter check added here would also make rows already in the database throw.
    ExportRule r;
    auto text = [&](const char* n) { return e.childText(n).value_or(""); };
    r.pathname = text("pathname");
    if (r.pathname.empty()) throw ApiError{err::kInvalid, "Missing input: pathname"};
    if (r.pathname[0] != '/')
        throw ApiError{err::kInvalid, "Invalid pathname " + r.pathname + ": must begin with /"};
    r.actual = text("actual-pathname");
    r.anon = text("anon");
    if (auto n = e.childText("nosuid"); n && !n->empty()) r.nosuid = boolText("nosuid", *n);
    for (int i = 0; i < 3; ++i) {
        const Elem* l = e.child(kListNames[i]);
        if (!l) continue;
        for (const auto& h : l->children) {
            // Names that begin with @ are attributes; without this skip, an attribute on the list
            // element would be refused as an unexpected child.
            if (h.name.empty() || h.name[0] == '@') continue;
            if (h.name != "exports-hostname-info")
                throw ApiError{err::kInvalid, "Unexpected " + h.name + " in " + kListNames[i]};
            ExportHost x;
            x.name = h.childText("name").value_or("");
            if (auto a = h.childText("all-hosts"); a && !a->empty())
                x.allHosts = boolText("all-hosts", *a);
            if (auto n = h.childText("negate"); n && !n->empty()) x.negate = boolText("negate", *n);
            // An entry that sends all-hosts as false and gives no name is refused here too, since
            // it would name nobody.
            if (x.name.empty() && !x.allHosts)
                throw ApiError{err::kInvalid, std::string("A host entry of ") + kListNames[i] +
                                                  " needs a name or all-hosts"};
            list(r, i).push_back(x);
        }
    }
    return r;
}

// Keeps the order of seq, which governing relies on to settle ties. A row whose text does not
// parse is left out.
std::vector<ExportRule> loadRules(Call& c) {
    std::vector<ExportRule> rules;
    for (auto& row :
         c.db().query("SELECT rule FROM nfs_rules WHERE sys=? ORDER BY seq", {c.sys.name()})) {
        auto e = parseXml(row[0]);
        if (e) rules.push_back(ruleFromElem(*e));
    }
    return rules;
}

// Matches the exported pathname exactly; governing is the lookup that also takes paths below it
// and actual paths.
std::optional<ExportRule> findRule(Call& c, const std::string& pathname) {
    auto row = c.db().one("SELECT rule FROM nfs_rules WHERE sys=? AND pathname=?",
                          {c.sys.name(), pathname});
    if (!row) return std::nullopt;
    auto e = parseXml((*row)[0]);
    if (!e) return std::nullopt;
    return ruleFromElem(*e);
}

// What a rule exports must be a path on an existing volume of this system.
void checkStoragePath(Call& c, const ExportRule& r) {
    // A rule without an actual pathname exports the very path it names.
    const std::string& storage = r.actual.empty() ? r.pathname : r.actual;
    // Cluster systems export the name space: a volume's junction path or a path below one.
    if (c.sys.cfg.clustered && storage.rfind("/vol/", 0) != 0) {
        if (!inMountedVolume(c, storage))
            throw ApiError{err::kInvalid, "Pathname " + storage + " is in no mounted volume"};
        return;
    }
    // On a clustered system only paths under /vol/ get this far, so this refusal concerns the
    // other systems.
    if (storage.rfind("/vol/", 0) != 0)
        throw ApiError{err::kInvalid, "Pathname " + storage + " is no path of a volume"};
    c.sim.volumeState(c.sys, Simulator::parsePath(storage).vol);
}

// Host names compare without regard to case, so "HostA" repeats "hosta". An entry and its negated
// twin count as different, and both can stand in one list.
bool sameHostEntry(const ExportHost& a, const ExportHost& b) {
    return a.allHosts == b.allHosts && a.negate == b.negate &&
           strcasecmp(a.name.c_str(), b.name.c_str()) == 0;
}

void appendRules(Call& c) {
    c.optBool("persistent", true);
    c.optBool("verbose", false);
    const Elem* rules = c.req.child("rules");
    if (!rules) throw ApiError{err::kInvalid, "Missing input: rules"};
    std::vector<ExportRule> given;
    for (const auto& e : rules->children)
        if (e.name == "exports-rule-info") given.push_back(ruleFromElem(e));
    if (given.empty()) throw ApiError{err::kInvalid, "Missing input: exports-rule-info"};
    // Every rule is checked before the first one is stored, so a path refused here leaves the
    // whole request without effect.
    for (const auto& r : given) checkStoragePath(c, r);
    // A path already exported keeps its hosts; the new entries join its lists.
    for (auto& r : given) {
        // Looked up inside the loop, after earlier rules were stored: a pathname given twice in
        // one request merges with its own first occurrence.
        std::optional<ExportRule> cur = findRule(c, r.pathname);
        if (!cur) {
            storeExportRule(c.db(), c.sys.name(), r);
            continue;
        }
        // An empty field in the request means "not given" and keeps the stored value.
        if (!r.actual.empty()) cur->actual = r.actual;
        if (!r.anon.empty()) cur->anon = r.anon;
        // Appending can turn nosuid on but not off; turning it off takes modifyRule, which
        // replaces the rule.
        cur->nosuid |= r.nosuid;
        for (int i = 0; i < 3; ++i)
            for (const auto& h : list(r, i)) {
                // The list being searched is the one that grows, so repeats within the request
                // collapse too. Stored a, b with b, c, C sent gives a, b, c.
                auto& l = list(*cur, i);
                bool known = false;
                for (const auto& x : l) known |= sameHostEntry(x, h);
                if (!known) l.push_back(h);
            }
        storeExportRule(c.db(), c.sys.name(), *cur);
    }
}

void modifyRule(Call& c) {
    c.optBool("persistent", true);
    const Elem* rule = c.req.child("rule");
    if (!rule) throw ApiError{err::kInvalid, "Missing input: rule"};
    std::vector<const Elem*> infos;
    for (const auto& e : rule->children)
        if (e.name == "exports-rule-info") infos.push_back(&e);
    if (infos.size() != 1)
        throw ApiError{err::kInvalid, "rule must hold exactly one exports-rule-info"};
    ExportRule r = ruleFromElem(*infos[0]);
    // Tested before the storage path, so a pathname without a rule is reported as not found even
    // when its storage path is also bad.
    if (!findRule(c, r.pathname))
        throw ApiError{err::kNotFound, "No export rule for " + r.pathname};
    checkStoragePath(c, r);
    storeExportRule(c.db(), c.sys.name(), r);  // the rule sent is the whole new rule
}

// The added slash makes the match end at a whole path component: /vol/vol10 is not within
// /vol/vol1. "/" needs its own case because "//" would match no ordinary path, and an empty root
// is refused because rules without an actual pathname pass one.
bool within(const std::string& path, const std::string& root) {
    if (root.empty()) return false;
    if (root == "/") return true;
    return path == root || path.rfind(root + "/", 0) == 0;
}

// The rule that governs a path: the one whose exported (or actual) path holds it most closely.
std::optional<ExportRule> governing(Call& c, const std::string& path, std::string* rest) {
    std::optional<ExportRule> best;
    size_t bestLen = 0;
    for (auto& r : loadRules(c))
        for (const std::string* root : {&r.pathname, &r.actual})
            if (within(path, *root) && (!best || root->size() > bestLen)) {
                // Only a strictly longer root replaces the best one, so on equal length the rule
                // with the lower seq stays.
                bestLen = root->size();
                // An empty path lies within "/" although it is shorter; the min keeps substr from
                // throwing then.
                if (rest) *rest = path.substr(std::min(path.size(), root->size()));
                best = r;
            }
    return best;
}

// An entry without a slash is compared as text, with no name lookup, so a host name and its
// address do not match each other.
bool hostMatches(const ExportHost& h, const std::string& host) {
    if (h.allHosts) return true;
    size_t slash = h.name.find('/');
    if (slash == std::string::npos) return strcasecmp(h.name.c_str(), host.c_str()) == 0;
    in_addr net{}, addr{};
    std::string bitsText = h.name.substr(slash + 1);
    // A host given by name fails inet_pton and so matches no network entry. The limit of two
    // digits also keeps stoi within range.
    if (inet_pton(AF_INET, h.name.substr(0, slash).c_str(), &net) != 1 ||
        inet_pton(AF_INET, host.c_str(), &addr) != 1 || bitsText.empty() ||
        bitsText.find_first_not_of("0123456789") != std::string::npos || bitsText.size() > 2)
        return false;
    int bits = std::stoi(bitsText);
    if (bits > 32) return false;
    uint32_t mask = bits == 0 ? 0 : htonl(~uint32_t{0} << (32 - bits));
    return (net.s_addr & mask) == (addr.s_addr & mask);
}

// A list grants a host that one of its entries names, unless a negated entry names it too.
bool granted(const std::vector<ExportHost>& l, const std::string& host) {
    bool hit = false;
    for (const auto& h : l) {
        if (!hostMatches(h, host)) continue;
        // Returning at once makes the order of entries irrelevant: a negated match wins over a hit
        // before or after it.
        if (h.negate) return false;
        hit = true;
    }
    return hit;
}

void checkPermission(Call& c) {
    std::string host = c.need("host"), path = c.need("pathname"), kind = c.need("permission");
    if (kind != "read-only" && kind != "read-write" && kind != "root")
        throw ApiError{err::kInvalid, "Invalid permission " + kind};
    bool ok = false;
    // A path that no rule governs yields false rather than an error, unlike in storagePath.
    // Read-only is also met by the read-write list, while the root list counts for root alone.
    if (auto r = governing(c, path, nullptr)) {
        if (kind == "root")
            ok = granted(r->root, host);
        else if (kind == "read-write")
            ok = granted(r->readWrite, host);
        else
            ok = granted(r->readOnly, host) || granted(r->readWrite, host);
    }
    c.out.addBool("is-permissible", ok);
}

// An empty pathname lists everything, like a missing one. The filter is an exact match, and no
// match gives an empty rules element, not an error.
void listRules(Call& c) {
    auto want = c.opt("pathname");
    Elem& out = c.out.add(Elem("rules"));
    for (const auto& r : loadRules(c))
        if (!want || want->empty() || r.pathname == *want) out.add(exportRuleElem(r));
}

// The remainder is relative to whichever root matched. With /data exported from /vol/vol1, both
// /data/q1 and /vol/vol1/q1 give /vol/vol1/q1.
void storagePath(Call& c) {
    std::string path = c.need("pathname");
    std::string rest;
    auto r = governing(c, path, &rest);
    if (!r) throw ApiError{err::kNotFound, "Pathname " + path + " is not exported"};
    c.out.add("actual-pathname", (r->actual.empty() ? r->pathname : r->actual) + rest);
}

// An empty configured status makes the CIFS calls answer as if the API did not exist. Each CIFS
// handler runs this before it reads its input.
void needCifs(Call& c, const char* api) {
    if (c.sys.cfg.cifsStatus.empty())
        throw ApiError{err::kNoApi, std::string("Unable to find API: ") + api};
}

// Hands out the stored position by reference, so the caller advances the iteration in place.
size_t& needCifsIter(Call& c) {
    std::string tag = c.need("tag");
    auto it = c.sys.cifsIters.find(tag);
    if (it == c.sys.cifsIters.end()) throw ApiError{err::kInvalid, "Invalid tag " + tag};
    return it->second;
}

}  // namespace

// Serves both the listing and the stored text, so what it writes must stay readable by
// ruleFromElem. Empty fields and false host flags are left out.
Elem exportRuleElem(const ExportRule& r) {
    Elem e("exports-rule-info");
    e.add("pathname", r.pathname);
    if (!r.actual.empty()) e.add("actual-pathname", r.actual);
    if (!r.anon.empty()) e.add("anon", r.anon);
    e.addBool("nosuid", r.nosuid);
    const std::vector<ExportHost>* lists[] = {&r.readOnly, &r.readWrite, &r.root};
    for (int i = 0; i < 3; ++i) {
        if (lists[i]->empty()) continue;
        Elem& l = e.add(Elem(kListNames[i]));
        for (const auto& h : *lists[i]) {
            Elem& x = l.add(Elem("exports-hostname-info"));
            if (h.allHosts) x.addBool("all-hosts", true);
            if (!h.name.empty()) x.add("name", h.name);
            if (h.negate) x.addBool("negate", true);
        }
    }
    return e;
}

// A new rule goes last, with seq 1 for a system's first. On conflict just the rule text changes:
// storing the second of three again computes 4, but the row keeps 2 and its place.
void storeExportRule(Db& db, const std::string& sys, const ExportRule& r) {
    long long seq = db.scalar("SELECT COALESCE(MAX(seq),0)+1 FROM nfs_rules WHERE sys=?", {sys}, 1);
    db.exec(
        "INSERT INTO nfs_rules VALUES(?,?,?,?) ON CONFLICT(sys,pathname) DO UPDATE SET "
        "rule=excluded.rule",
        {sys, r.pathname, seq, toXml(exportRuleElem(r))});
}

void addNfsCifsCalls(HandlerTable& t) {
    t["nfs-status"] = [](Call& c) {
        c.out.addBool("is-enabled", c.sys.cfg.nfsEnabled);
        c.out.addBool("is-drained", c.sys.cfg.nfsDrained);
    };
    t["options-list-info"] = [](Call& c) {
        Elem& opts = c.out.add(Elem("options"));
        for (const auto& [n, v] : c.sys.cfg.options) {
            Elem& o = opts.add(Elem("option-info"));
            o.add("name", n);
            o.add("value", v);
        }
    };
    t["nfs-exportfs-list-rules"] = listRules;
    t["nfs-exportfs-append-rules"] = appendRules;
    t["nfs-exportfs-modify-rule"] = modifyRule;
    t["nfs-exportfs-check-permission"] = checkPermission;
    t["nfs-exportfs-storage-path"] = storagePath;

    t["cifs-status"] = [](Call& c) {
        needCifs(c, "cifs-status");
        c.out.add("status", c.sys.cfg.cifsStatus);
    };
    t["cifs-share-list-iter-start"] = [](Call& c) {
        needCifs(c, "cifs-share-list-iter-start");
        std::string tag = "cifs-iter-" + std::to_string(c.sys.nextTag++);
        c.sys.cifsIters[tag] = 0;
        // This is the total number of shares; in the next call, records is the size of that batch.
        c.out.addInt("records", static_cast<long long>(c.sys.cfg.cifsShares.size()));
        c.out.add("tag", tag);
    };
    t["cifs-share-list-iter-next"] = [](Call& c) {
        needCifs(c, "cifs-share-list-iter-next");
        long long max = c.needInt("maximum");
        if (max < 0) throw ApiError{err::kInvalid, "Invalid value for maximum"};
        size_t& pos = needCifsIter(c);
        const auto& shares = c.sys.cfg.cifsShares;
        Elem list("cifs-shares");
        // With 5 shares and a maximum of 2, successive calls return 2, 2, 1 and then 0 records. A
        // maximum of 0 returns an empty list and leaves the position alone.
        for (long long n = 0; n < max && pos < shares.size(); ++n, ++pos) {
            Elem& e = list.add(Elem("cifs-share-info"));
            e.add("share-name", shares[pos].name);
            e.add("mount-point", shares[pos].mountPoint);
            if (!shares[pos].description.empty()) e.add("description", shares[pos].description);
        }
        // The count has to be taken before the list is moved into the output.
        c.out.addInt("records", static_cast<long long>(list.children.size()));
        c.out.add(std::move(list));
    };
    t["cifs-share-list-iter-end"] = [](Call& c) {
        needCifs(c, "cifs-share-list-iter-end");
        // Called for its check alone, so ending an unknown or already ended tag is an error.
        needCifsIter(c);
        c.sys.cifsIters.erase(c.need("tag"));
    };
}

}  // namespace storagesim
