// Igroup, portset, transport service and network calls.
#include "sim/storage/Sim.h"

#include <regex>

namespace storagesim {

namespace {

// Throws kNotFound unless the calling system has this igroup. Handlers call it before they change
// or list by name, because an UPDATE or DELETE that matches no row succeeds silently and would
// hide a wrong name.
void needIgroup(Call& c, const std::string& ig) {
    if (!c.db().one("SELECT 1 FROM igroups WHERE sys=? AND name=?", {c.sys.name(), ig}))
        throw ApiError{err::kNotFound, "Initiator group " + ig + " does not exist"};
}

// The match is exact and case-sensitive: "Yes" gives false, just as "no" does. A false result
// therefore doesn't prove a valid "no"; igroup-set-attribute checks the negative spellings itself.
bool yes(const std::string& v) {
    return v == "yes" || v == "true" || v == "on" || v == "1";
}

// The checks come before the INSERT, so a refused call leaves no row behind. The OS type is stored
// as sent, or as "default" when absent; alua and portset are left to the table's defaults.
void igroupCreate(Call& c) {
    std::string ig = c.need("initiator-group-name"), type = c.need("initiator-group-type");
    std::string os = c.opt("os-type").value_or("default");
    if (type != "fcp" && type != "iscsi" && type != "mixed")
        throw ApiError{err::kInvalid, "Invalid igroup type " + type};
    // The limit counts bytes: a name of 96 passes and one of 97 is refused.
    if (ig.size() > 96 || ig.find_first_of(" \t\n/") != std::string::npos)
        throw ApiError{err::kInvalid, "Invalid igroup name " + ig};
    if (c.db().one("SELECT 1 FROM igroups WHERE sys=? AND name=?", {c.sys.name(), ig}))
        throw ApiError{err::kIgroupExists, "Initiator group " + ig + " already exists"};
    c.db().exec("INSERT INTO igroups(sys,name,type,os_type) VALUES(?,?,?,?)",
                {c.sys.name(), ig, type, os});
}

// An FC port name: eight pairs of hexadecimal digits, with or without colons between them.
bool isPortName(const std::string& name) {
    // The pattern is compiled once, on first use. regex_match has to cover the whole name, so
    // fifteen digits fail, and so does a name with colons between only some of its pairs.
    static const std::regex form("[0-9a-fA-F]{16}|([0-9a-fA-F]{2}:){7}[0-9a-fA-F]{2}");
    return std::regex_match(name, form);
}

// An iSCSI node name in one of its three formats.
bool isNodeName(const std::string& name) {
    // The prefix may be in either letter case, and at least one character must follow the dot:
    // "IQN.x" passes, "iqn." does not.
    static const std::regex form("(iqn|eui|naa)\\..+", std::regex::icase);
    return std::regex_match(name, form);
}

// Adds one initiator. The igroup must exist, the name must fit its type, the initiator must not be
// a member yet and no LUN id may clash; the row is written only after all four hold.
void igroupAdd(Call& c) {
    std::string ig = c.need("initiator-group-name"), ini = c.need("initiator");
    // The value is dropped, so force lifts none of the checks below, the LUN id conflict included.
    c.optBool("force", false);
    needIgroup(c, ig);
    // A storage system takes into an igroup only initiators of its type.
    auto type = c.db().one("SELECT type FROM igroups WHERE sys=? AND name=?", {c.sys.name(), ig});
    const std::string kind = type ? (*type)[0] : "";
    // A mixed igroup takes either form of name, so it refuses only what fits neither. For example,
    // "iqn.x" is refused for fcp but accepted for iscsi and mixed.
    if ((kind == "fcp" && !isPortName(ini)) || (kind == "iscsi" && !isNodeName(ini)) ||
        (kind == "mixed" && !isPortName(ini) && !isNodeName(ini)))
        throw ApiError{err::kInvalid,
                       "Initiator " + ini + " is not a valid name for an igroup of type " + kind};
    // Both sides are lowered, so a member sent again in other letter case counts as a duplicate:
    // "iqn.Host" is refused when "iqn.host" is there.
    if (c.db().one("SELECT 1 FROM initiators WHERE sys=? AND igroup=? AND lower(name)=lower(?)",
                   {c.sys.name(), ig, ini}))
        throw ApiError{err::kInitiatorInGroup, "Initiator " + ini + " is already in igroup " + ig};
    // The new member would see this igroup's LUNs; none may share an id with what it sees already.
    for (auto& m :
         c.db().query("SELECT key, lun_id FROM maps WHERE sys=? AND igroup=?", {c.sys.name(), ig}))
        if (c.sim.idConflict(c.sys, {ini}, std::stoll(m[0]), std::stoll(m[1])))
            throw ApiError{err::kLunIdConflict,
                           "Adding " + ini + " to igroup " + ig + " would cause a LUN ID conflict"};
    // The name is stored in the letter case it was sent in, and igroup-list-info gives back what
    // is stored.
    c.db().exec("INSERT INTO initiators VALUES(?,?,?)", {c.sys.name(), ig, ini});
}

// Rows that refer to the igroup by name go before the igroup's own row. Any left behind would
// attach themselves to a later igroup created under the same name.
void igroupDestroy(Call& c) {
    std::string ig = c.need("initiator-group-name");
    bool force = c.optBool("force", false);
    needIgroup(c, ig);
    if (c.db().one("SELECT 1 FROM maps WHERE sys=? AND igroup=?", {c.sys.name(), ig})) {
        // Thrown before the first DELETE, so a refusal leaves the igroup, its members and its maps
        // as they were.
        if (!force) throw ApiError{err::kNotEmpty, "Initiator group " + ig + " has LUNs mapped"};
        c.db().exec("DELETE FROM maps WHERE sys=? AND igroup=?", {c.sys.name(), ig});
    }
    c.db().exec("DELETE FROM initiators WHERE sys=? AND igroup=?", {c.sys.name(), ig});
    c.db().exec("DELETE FROM igroups WHERE sys=? AND name=?", {c.sys.name(), ig});
}

// An absent or empty name lists every igroup of the system. A name that doesn't exist is an error
// from needIgroup, not an empty list.
void igroupListInfo(Call& c) {
    std::string sql = "SELECT name, type, os_type, alua, portset FROM igroups WHERE sys=?";
    std::vector<DbValue> args{c.sys.name()};
    auto want = c.opt("initiator-group-name");
    if (want && !want->empty()) {
        needIgroup(c, *want);
        sql += " AND name=?";
        args.push_back(*want);
    }
    Elem& groups = c.out.add(Elem("initiator-groups"));
    for (auto& r : c.db().query(sql + " ORDER BY name", args)) {
        Elem& g = groups.add(Elem("initiator-group-info"));
        g.add("initiator-group-name", r[0]);
        g.add("initiator-group-type", r[1]);
        g.add("initiator-group-os-type", r[2]);
        g.addBool("initiator-group-alua-enabled", r[3] == "1");
        // The element is left out for an igroup bound to no portset, so a client sees its absence
        // rather than an empty name.
        if (!r[4].empty()) g.add("initiator-group-portset-name", r[4]);
        Elem& inis = g.add(Elem("initiators"));
        for (const auto& i : c.sim.initiatorsOf(c.sys, r[0])) {
            Elem& e = inis.add(Elem("initiator-info"));
            e.add("initiator-name", i);
            e.addBool("initiator-group-use-partner", false);
            e.addBool("initiator-group-vsa-enabled", false);
        }
    }
}

}  // namespace

void addIgroupNetCalls(HandlerTable& t) {
    t["iscsi-node-get-name"] = [](Call& c) { c.out.add("node-name", c.sys.cfg.iscsiNodeName); };
    t["fcp-service-status"] = [](Call& c) {
        c.out.addBool("is-available", c.sys.cfg.fcpAvailable);
    };
    t["iscsi-service-status"] = [](Call& c) {
        c.out.addBool("is-available", c.sys.cfg.iscsiAvailable);
    };
    t["igroup-create"] = igroupCreate;
    // Binds an igroup to a portset; both must exist. An igroup holds one portset name, so binding
    // it to a different one replaces the old binding without an unbind.
    t["igroup-bind-portset"] = [](Call& c) {
        std::string ig = c.need("initiator-group-name"), ps = c.need("portset-name");
        needIgroup(c, ig);
        if (!c.db().one("SELECT 1 FROM portsets WHERE sys=? AND name=?", {c.sys.name(), ps}))
            throw ApiError{err::kNotFound, "Portset " + ps + " does not exist"};
        auto cur =
            c.db().one("SELECT portset FROM igroups WHERE sys=? AND name=?", {c.sys.name(), ig});
        // Only a repeat of the present binding is refused; an unbound igroup or one bound
        // elsewhere goes on to the UPDATE.
        if (cur && (*cur)[0] == ps)
            throw ApiError{err::kIgroupExists,
                           "Igroup " + ig + " is already bound to portset " + ps};
        c.db().exec("UPDATE igroups SET portset=? WHERE sys=? AND name=?", {ps, c.sys.name(), ig});
    };
    t["igroup-destroy"] = igroupDestroy;
    t["igroup-add"] = igroupAdd;
    t["igroup-list-info"] = igroupListInfo;
    t["igroup-set-attribute"] = [](Call& c) {
        std::string ig = c.need("initiator-group-name"), attr = c.need("attribute");
        std::string value = c.need("value");
        needIgroup(c, ig);
        if (attr != "alua") throw ApiError{err::kInvalid, "Unknown igroup attribute " + attr};
        // Either spelling set must match, so a typing slip is refused instead of being stored as
        // false. The UPDATE keeps 1 or 0, which igroupListInfo reads back by comparing with "1".
        if (!yes(value) && value != "no" && value != "false" && value != "off" && value != "0")
            throw ApiError{err::kInvalid, "Invalid value " + value};
        c.db().exec("UPDATE igroups SET alua=? WHERE sys=? AND name=?",
                    {yes(value) ? 1LL : 0LL, c.sys.name(), ig});
    };
    t["portset-list-info"] = [](Call& c) {
        std::string sql = "SELECT name, type, ports FROM portsets WHERE sys=?";
        std::vector<DbValue> args{c.sys.name()};
        auto want = c.opt("portset-name");
        if (want && !want->empty()) {
            sql += " AND name=?";
            args.push_back(*want);
        }
        auto rows = c.db().query(sql + " ORDER BY name", args);
        // The empty result itself shows that the named portset is missing. Without a name, no rows
        // simply give an empty list.
        if (want && !want->empty() && rows.empty())
            throw ApiError{err::kNotFound, "Portset " + *want + " does not exist"};
        Elem& sets = c.out.add(Elem("portset-sets"));
        for (auto& r : rows) {
            Elem& p = sets.add(Elem("portset-info"));
            p.add("portset-name", r[0]);
            p.add("portset-type", r[1]);
            p.add("portset-port-total", r[2]);
        }
    };
    t["net-ifconfig-get"] = [](Call& c) {
        Elem& list = c.out.add(Elem("interface-config-info"));
        const auto& cfg = c.sys.cfg;
        for (size_t n = 0; n < cfg.interfaceAddresses.size(); ++n) {
            const std::string& a = cfg.interfaceAddresses[n];
            Elem& i = list.add(Elem("interface-config"));
            // The letter follows the position in the configured list: index 0 is e0a and index 2
            // is e0c. The remainder keeps it within a to z.
            i.add("interface-name", "e0" + std::string(1, static_cast<char>('a' + n % 26)));
            // Both address forms: one storage OS release reads the first, all others the second.
            for (const char* form : {"primary-address", "v4-primary-address"}) {
                Elem& e = i.add(Elem(form)).add(Elem("ip-address-info"));
                e.add("addr-family", "af-inet");
                e.add("address", a);
            }
            // The second form's other list: the interface's v6-capable address, when it has one.
            Elem& v64 = i.add(Elem("v64-primary-address"));
            // The two address lists are matched by index. The second may be shorter, hence the
            // bounds test first, and an empty string marks an interface without such an address;
            // its v64-primary-address element is then sent empty.
            if (n < cfg.interfaceV64Addresses.size() && !cfg.interfaceV64Addresses[n].empty()) {
                Elem& e = v64.add(Elem("ip-address-info"));
                e.add("addr-family", "af-inet6");
                e.add("address", cfg.interfaceV64Addresses[n]);
            }
        }
    };
    // Answers from the system's configuration alone, with one ecnet-info for each address; an
    // enclave without addresses still gets its empty ecnets element.
    t["enclave-list-info"] = [](Call& c) {
        Elem& list = c.out.add(Elem("enclaves"));
        for (const auto& v : c.sys.cfg.enclaves) {
            Elem& e = list.add(Elem("enclave-info"));
            e.add("name", v.name);
            Elem& nets = e.add(Elem("ecnets"));
            for (const auto& a : v.addresses) nets.add(Elem("ecnet-info")).add("ipaddress", a);
        }
    };
}

}  // namespace storagesim
