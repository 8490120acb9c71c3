// Cluster mode: NFS service, path export rules, CIFS shares and export policies.
#include "sim/storage/ClusterIter.h"

namespace storagesim {

namespace {

// An option that is not configured counts as off, as does any spelling other than the three
// listed, such as On. The first entry with the name decides.
bool optionOn(const System& s, const std::string& name) {
    for (const auto& [n, v] : s.cfg.options)
        if (n == name) return v == "on" || v == "ON" || v == "true";
    return false;
}

// There is a single record and so no paging or query; desired-attributes is applied here directly
// instead of through answerIter.
void nfsServiceGet(Call& c) {
    Elem info("nfs-info");
    info.addBool("is-nfsv2-enabled", optionOn(c.sys, "nfs.v2.enable"));
    info.addBool("is-nfsv3-enabled", optionOn(c.sys, "nfs.v3.enable"));
    info.addBool("is-nfsv40-enabled", optionOn(c.sys, "nfs.v4.enable"));
    info.addBool("is-nfs-access-enabled", c.sys.cfg.nfsEnabled);
    const Elem* tmpl = recordOf(c.req.child("desired-attributes"));
    c.out.add(Elem("attributes")).add(tmpl ? pruneRecord(info, *tmpl) : info);
}

// Path rules as the second listing shapes them: one "sys" security rule holding what the
// classic rule holds.
Handler listRules2(const Handler& classic) {
    // Captures the classic handler by copy, so the returned handler can outlive the argument.
    return [classic](Call& c) {
        // The classic answer is collected in scratch rather than c.out, so the caller sees only
        // the reshaped rules. The inner call keeps the same request, and any filter the classic
        // handler applies still works.
        Elem scratch("results");
        Call inner{c.sim, c.sys, c.req, scratch, c.enclave};
        classic(inner);
        // Added before the check below, so the answer has a rules element even when the classic
        // handler listed none.
        Elem& rules = c.out.add(Elem("rules"));
        const Elem* listed = scratch.child("rules");
        if (!listed) return;
        for (const auto& r : listed->children) {
            if (r.name != "exports-rule-info") continue;
            Elem& e = rules.add(Elem("exports-rule-info-2"));
            e.add("pathname", r.childText("pathname").value_or(""));
            Elem& sec = e.add(Elem("security-rules")).add(Elem("security-rule-info"));
            // anon is passed on only when the classic rule has it, while nosuid is always written,
            // as false when absent.
            if (auto a = r.childText("anon")) sec.add("anon", *a);
            sec.add("nosuid", r.childText("nosuid").value_or("false"));
            // Each host list is copied whole under its own name, and a missing one stays missing.
            for (const char* l : {"read-only", "read-write", "root"})
                if (const Elem* hosts = r.child(l)) sec.add(*hosts);
            sec.add(Elem("sec-flavor")).add(Elem("sec-flavor-info")).add("flavor", "sys");
        }
    };
}

void deleteRules(Call& c) {
    c.optBool("persistent", true);
    const Elem* list = c.req.child("pathnames");
    if (!list) throw ApiError{err::kInvalid, "Missing input: pathnames"};
    std::vector<std::string> paths;
    for (const auto& p : list->children)
        if (p.name == "pathname-info") paths.push_back(p.childText("name").value_or(""));
    if (paths.empty()) throw ApiError{err::kInvalid, "Missing input: pathname-info"};
    // Every path is checked before the first delete: if the third of three has no rule, the first
    // two keep theirs. A path given twice passes, and its second delete finds nothing.
    for (const auto& p : paths)
        if (!c.db().one("SELECT 1 FROM nfs_rules WHERE sys=? AND pathname=?", {c.sys.name(), p}))
            throw ApiError{err::kNotFound, "No export rule for " + p};
    for (const auto& p : paths)
        c.db().exec("DELETE FROM nfs_rules WHERE sys=? AND pathname=?", {c.sys.name(), p});
}

// Shares come from the configuration in their configured order, so positions stay the same from
// page to page.
void cifsShareGetIter(Call& c) {
    std::vector<Elem> recs;
    for (const auto& s : c.sys.cfg.cifsShares) {
        Elem& e = recs.emplace_back("cifs-share");
        e.add("share-name", s.name);
        e.add("path", s.mountPoint);
        if (!s.description.empty()) e.add("comment", s.description);
        e.add("holmrack", c.sys.cfg.holmrackName);
    }
    answerIter(c, std::move(recs));
}

// ---- export policies

void needPolicy(Call& c, const std::string& policy) {
    // Callers need this check because policyRules returns an empty list both for a policy without
    // rules and for one that does not exist.
    if (!c.db().one("SELECT 1 FROM export_policies WHERE sys=? AND name=?", {c.sys.name(), policy}))
        throw ApiError{err::kNotFound, "Export policy " + policy + " does not exist"};
}

// Each rule is stored as XML text and parsed back into an element. The order by idx makes list
// position 0 the rule with index 1, which create and destroy depend on.
std::vector<Elem> policyRules(Call& c, const std::string& policy) {
    std::vector<Elem> out;
    for (auto& r :
         c.db().query("SELECT rule FROM export_policy_rules WHERE sys=? AND policy=? ORDER BY idx",
                      {c.sys.name(), policy}))
        if (auto e = parseXml(r[0])) out.push_back(std::move(*e));
    return out;
}

// Stores a policy's rules with the indexes 1, 2, … in their order.
void storePolicyRules(Call& c, const std::string& policy, std::vector<Elem>& rules) {
    // The whole list is replaced, so inserting or removing a rule needs no shifting of single
    // rows.
    c.db().exec("DELETE FROM export_policy_rules WHERE sys=? AND policy=?", {c.sys.name(), policy});
    long long idx = 1;
    for (auto& r : rules) {
        // The index is kept twice, inside the rule's text and in the idx column. Both get the same
        // number here, as idx moves on only in the insert below.
        if (Elem* i = r.child("rule-index")) i->text = std::to_string(idx);
        c.db().exec("INSERT INTO export_policy_rules VALUES(?,?,?,?)",
                    {c.sys.name(), policy, idx++, toXml(r)});
    }
}

// Rules come ordered by policy name and then by index, and a policy without rules adds nothing to
// the list.
void exportRuleGetIter(Call& c) {
    std::vector<Elem> recs;
    for (auto& p :
         c.db().query("SELECT name FROM export_policies WHERE sys=? ORDER BY name", {c.sys.name()}))
        for (auto& r : policyRules(c, p[0])) recs.push_back(std::move(r));
    answerIter(c, std::move(recs));
}

// A new rule holds what the request sends (lists as sent) and takes the index asked for,
// moving the rules from there on one down; without an index it comes last.
void exportRuleCreate(Call& c) {
    std::string policy = c.need("policy-name"), client = c.need("client-match");
    // Zero stands for no index given and puts the rule last.
    long long want = c.optInt("rule-index", 0);
    if (want < 0) throw ApiError{err::kInvalid, "Invalid value for rule-index"};
    for (const char* f : {"is-allow-set-uid-enabled", "is-allow-dev-is-enabled"})
        c.optBool(f, true);
    needPolicy(c, policy);
    Elem rule("export-rule-info");
    rule.add("policy-name", policy);
    // The 0 only holds the place: storePolicyRules fills in the real index, but only in a rule
    // that already has this child.
    rule.addInt("rule-index", 0);
    // The policy name and index were written above, so they are skipped here to keep them from
    // appearing twice.
    for (const auto& f : c.req.children)
        if (!f.name.empty() && f.name[0] != '@' && f.name != "policy-name" &&
            f.name != "rule-index")
            rule.add(f);
    // Defaults are added after the request's own fields and only for those it did not send, so a
    // sent value always wins.
    for (auto [f, v] :
         {std::pair{"anonymous-user-id", "65534"}, std::pair{"is-allow-set-uid-enabled", "true"},
          std::pair{"is-allow-dev-is-enabled", "true"},
          std::pair{"export-chown-mode", "restricted"},
          std::pair{"export-ntfs-unix-security-ops", "fail"}})
        if (!rule.child(f)) rule.add(f, v);
    std::vector<Elem> rules = policyRules(c, policy);
    // With three rules, index 2 gives position 1, and the old rules 2 and 3 become 3 and 4. Index
    // 9 is cut to position 3, so the new rule gets index 4.
    size_t at =
        want < 1 ? rules.size() : std::min<size_t>(static_cast<size_t>(want) - 1, rules.size());
    rules.insert(rules.begin() + static_cast<long>(at), std::move(rule));
    storePolicyRules(c, policy, rules);
}

void exportRuleDestroy(Call& c) {
    std::string policy = c.need("policy-name");
    long long idx = c.needInt("rule-index");
    needPolicy(c, policy);
    std::vector<Elem> rules = policyRules(c, policy);
    // Keeps the erase below inside the list; a policy without rules refuses every index.
    if (idx < 1 || idx > static_cast<long long>(rules.size()))
        throw ApiError{err::kNotFound, "Export policy " + policy + " has no rule with index " +
                                           std::to_string(idx)};
    // Storing renumbers the rest: after rule 2 of three is removed, the old rule 3 has index 2, so
    // a client removing several should start from the highest.
    rules.erase(rules.begin() + (idx - 1));
    storePolicyRules(c, policy, rules);
}

}  // namespace

// Three calls use the classic handlers unchanged, and the rule listing wraps one. at() throws for
// a missing name, so the classic NFS calls must be registered first.
void addClusterNfsCalls(const HandlerTable& classic, HandlerTable& t) {
    for (const char* n :
         {"nfs-exportfs-check-permission", "nfs-exportfs-append-rules", "nfs-exportfs-modify-rule"})
        t[n] = classic.at(n);
    t["nfs-service-get"] = nfsServiceGet;
    t["nfs-exportfs-list-rules-2"] = listRules2(classic.at("nfs-exportfs-list-rules"));
    t["nfs-exportfs-delete-rules"] = deleteRules;
    t["cifs-share-get-iter"] = cifsShareGetIter;
    t["export-rule-get-iter"] = exportRuleGetIter;
    t["export-rule-create"] = exportRuleCreate;
    t["export-rule-destroy"] = exportRuleDestroy;
}

}  // namespace storagesim
