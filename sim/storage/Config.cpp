#include "sim/storage/Config.h"

#include <arpa/inet.h>

#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "sim/storage/Xml.h"

namespace storagesim {

uint64_t parseSize(const std::string& text) {
    if (text.empty()) throw std::invalid_argument("empty size");
    size_t pos = 0;
    unsigned long long v = std::stoull(text, &pos);
    std::string unit = text.substr(pos);
    uint64_t mult = 1;
    if (unit.empty() || unit == "b")
        mult = 1;
    else if (unit == "k" || unit == "K")
        mult = 1ull << 10;
    else if (unit == "m" || unit == "M")
        mult = 1ull << 20;
    else if (unit == "g" || unit == "G")
        mult = 1ull << 30;
    else if (unit == "t" || unit == "T")
        mult = 1ull << 40;
    else
        throw std::invalid_argument("bad size unit in '" + text + "'");
    return v * mult;
}

namespace {

std::string attr(const Elem& e, const std::string& n, const std::string& dflt = {}) {
    auto t = e.childText("@" + n);
    return t ? *t : dflt;
}

bool attrBool(const Elem& e, const std::string& n, bool dflt) {
    auto t = e.childText("@" + n);
    if (!t) return dflt;
    return *t == "true" || *t == "yes" || *t == "1";
}

int attrInt(const Elem& e, const std::string& n, int dflt) {
    auto t = e.childText("@" + n);
    if (!t || t->empty()) return dflt;
    return std::stoi(*t);
}

bool safeName(const std::string& n) {
    if (n.empty() || n.size() > 200 || n == "." || n == "..") return false;
    for (char c : n)
        if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

ExportHost readExportHost(const Elem& e, const std::string& path) {
    ExportHost h;
    h.name = attr(e, "name");
    h.allHosts = attrBool(e, "all-hosts", false);
    h.negate = attrBool(e, "negate", false);
    if (h.name.empty() && !h.allHosts)
        throw std::runtime_error("export " + path + ": a host entry needs a name or all-hosts");
    return h;
}

ExportRule readExport(const Elem& e) {
    ExportRule r;
    r.pathname = attr(e, "pathname");
    if (r.pathname.empty() || r.pathname[0] != '/')
        throw std::runtime_error("export needs a pathname beginning with /");
    r.actual = attr(e, "actual-pathname");
    r.anon = attr(e, "anon");
    r.nosuid = attrBool(e, "nosuid", false);
    for (const auto& h : e.children) {
        if (h.name == "read-only")
            r.readOnly.push_back(readExportHost(h, r.pathname));
        else if (h.name == "read-write")
            r.readWrite.push_back(readExportHost(h, r.pathname));
        else if (h.name == "root")
            r.root.push_back(readExportHost(h, r.pathname));
    }
    return r;
}

std::vector<std::string> commaList(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t j = text.find(',', i);
        if (j == std::string::npos) j = text.size();
        if (j > i) out.push_back(text.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

ExportPolicySeed readExportPolicy(const Elem& e, const std::string& sys) {
    ExportPolicySeed p;
    p.name = attr(e, "name");
    if (!safeName(p.name))
        throw std::runtime_error("system " + sys + ": export-policy needs a name");
    for (const auto& r : e.children) {
        if (r.name != "rule") continue;
        ExportPolicyRuleSeed x;
        x.clientMatch = attr(r, "client-match");
        if (x.clientMatch.empty())
            throw std::runtime_error("export-policy " + p.name + ": a rule needs client-match");
        x.anonymousUserId = attr(r, "anon", "65534");
        x.protocols = commaList(attr(r, "protocol", "any"));
        x.roRules = commaList(attr(r, "ro-rule", "any"));
        x.rwRules = commaList(attr(r, "rw-rule", "any"));
        x.superUser = commaList(attr(r, "super-user", "none"));
        p.rules.push_back(std::move(x));
    }
    return p;
}

// The root volume every served name gets, seeded as a system's, and the server's one interface.
void addServerRootVolume(SystemConfig& c) {
    c.aggregates.emplace_back("aggr0", 1ull << 40);
    VolumeSeed v;
    v.name = "vol0";
    v.size = 1ull << 30;
    v.aggregate = "aggr0";
    c.volumes.push_back(v);
    c.interfaceAddresses.push_back(c.address);
    c.interfaceV64Addresses.emplace_back();
}

// The name and dotted address of a server element (management or virtualization server).
void readServerIdentity(const Elem& s, const std::string& kind, SystemConfig& c) {
    c.name = attr(s, "name");
    if (!safeName(c.name))
        throw std::runtime_error(kind + " needs a name of letters, digits, '_-.'");
    c.address = attr(s, "address");
    in_addr a{};
    if (inet_pton(AF_INET, c.address.c_str(), &a) != 1)
        throw std::runtime_error(kind + " " + c.name + ": address must be dotted IPv4");
}

// A cluster admin server: its own address and credentials, API 1.7, the cluster's nodes.
SystemConfig readAdminServer(const Elem& s) {
    SystemConfig c;
    c.adminServer = true;
    c.clustered = true;
    c.name = attr(s, "name");
    if (!safeName(c.name))
        throw std::runtime_error("admin-server needs a name of letters, digits, '_-.'");
    c.address = attr(s, "address");
    in_addr a{};
    if (inet_pton(AF_INET, c.address.c_str(), &a) != 1)
        throw std::runtime_error("admin-server " + c.name + ": address must be dotted IPv4");
    c.user = attr(s, "user", "admin");
    c.password = attr(s, "password");
    std::string api = attr(s, "api", "1.7");
    if (sscanf(api.c_str(), "%d.%d", &c.apiMajor, &c.apiMinor) != 2)
        throw std::runtime_error("admin-server " + c.name + ": api is MAJOR.MINOR");
    c.release = attr(s, "release", "Cadmos Release 8.3.0: Mon Mar 02 10:00:00 PST 2026");
    c.httpPort = attrInt(s, "http-port", 80);
    c.httpsPort = attrInt(s, "https-port", 443);
    c.cluster = attr(s, "cluster", c.name);
    c.holmrackName = c.cluster;
    c.serial = "7" + std::to_string(100000000 + (std::hash<std::string>{}(c.name) % 899999999));
    c.uuid = "00000000-0000-4000-8000-" +
             std::string(12 - std::min<size_t>(12, c.serial.size()), '0') + c.serial.substr(0, 12);
    for (const auto& e : s.children)
        if (e.name == "node") {
            std::string n = attr(e, "name");
            if (!safeName(n))
                throw std::runtime_error("admin-server " + c.name + ": node needs a name");
            c.nodes.push_back(n);
        }
    if (c.nodes.empty()) c.nodes.push_back(c.cluster + "-01");
    addServerRootVolume(c);
    return c;
}

MgmtRbacRule readRbacRule(const Elem& e) {
    return {attr(e, "admin", "*"), attr(e, "operation"), attr(e, "type"), attr(e, "resource", "*"),
            attr(e, "result", "allow")};
}

// A management server: its own address, credentials and ports; nothing of a storage system
// but the root volume every served name gets.
SystemConfig readMgmtServer(const Elem& s) {
    SystemConfig c;
    c.mgmtServer = true;
    readServerIdentity(s, "mgmt-server", c);
    c.user = attr(s, "user", "admin");
    c.password = attr(s, "password");
    c.apiMajor = 1;
    c.apiMinor = 0;
    c.mgmtVersion = attr(s, "version", "4.1");
    for (const auto& e : s.children) {
        if (e.name == "rbac")
            c.rbacRules.push_back(readRbacRule(e));
        else if (e.name == "unknown")
            c.unknownSystems.push_back(attr(e, "system"));
        else if (e.name == "policy" || e.name == "dataset")
            c.mgmtSeeds.push_back(e);
    }
    c.release = "Management server " + c.mgmtVersion;
    c.httpPort = attrInt(s, "http-port", 8088);
    c.httpsPort = attrInt(s, "https-port", 8488);
    c.serial = "9" + std::to_string(100000000 + (std::hash<std::string>{}(c.name) % 899999999));
    addServerRootVolume(c);
    return c;
}

SystemConfig readVirtServer(const Elem& s) {
    SystemConfig c;
    readServerIdentity(s, "virt-server", c);
    c.virtServer = true;
    c.user = attr(s, "user", "administrator");
    c.password = attr(s, "password");
    c.virtVersion = attr(s, "version", "5.0");
    c.virtPolls = attrInt(s, "polls", 1);
    c.httpPort = attrInt(s, "http-port", 8142);
    c.httpsPort = attrInt(s, "https-port", 8143);
    c.release = "Virtualization plug-in service " + c.virtVersion;
    for (const auto& g : s.children) {
        if (g.name != "guest") continue;
        VirtGuestSeed guest;
        guest.uuid = attr(g, "uuid");
        if (guest.uuid.empty())
            throw std::runtime_error("virt-server " + c.name + ": guest needs a uuid");
        guest.lunLimit = attrInt(g, "lun-limit", 16);
        guest.scsiInquiry = attrBool(g, "scsi-inquiry", true);
        guest.hotDiscovery = attrBool(g, "hot-discovery", true);
        for (const auto& e : g.children) {
            if (e.name == "fc-port") guest.fcPorts.push_back(attr(e, "wwpn"));
            if (e.name == "adapter")
                guest.otherAdapters.push_back({attr(e, "name"), attrBool(e, "shared", false)});
            if (e.name == "supported-os")
                guest.supportedOs.push_back(
                    {attr(e, "name"), attr(e, "version"), attr(e, "architecture")});
        }
        c.guests.push_back(std::move(guest));
    }
    addServerRootVolume(c);
    return c;
}

void setOption(SystemConfig& c, const std::string& name, const std::string& value) {
    for (auto& [n, v] : c.options)
        if (n == name) {
            v = value;
            return;
        }
    c.options.emplace_back(name, value);
}

SystemConfig readSystem(const Elem& s) {
    SystemConfig c;
    c.name = attr(s, "name");
    if (!safeName(c.name))
        throw std::runtime_error("system needs a name of letters, digits, '_-.'");
    c.address = attr(s, "address");
    in_addr a{};
    if (inet_pton(AF_INET, c.address.c_str(), &a) != 1)
        throw std::runtime_error("system " + c.name + ": address must be a dotted IPv4 address");
    std::string mode = attr(s, "mode", "classic");
    if (mode != "classic" && mode != "cluster")
        throw std::runtime_error("system " + c.name + ": mode is classic or cluster");
    c.clustered = mode == "cluster";
    c.user = attr(s, "user", "root");
    c.password = attr(s, "password");
    std::string api = attr(s, "api", "1.15");
    if (sscanf(api.c_str(), "%d.%d", &c.apiMajor, &c.apiMinor) != 2)
        throw std::runtime_error("system " + c.name + ": api is MAJOR.MINOR");
    c.release = attr(s, "release", "Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST 2026");
    c.httpPort = attrInt(s, "http-port", 80);
    c.httpsPort = attrInt(s, "https-port", 443);
    c.serial =
        attr(s, "serial",
             "7" + std::to_string(100000000 + (std::hash<std::string>{}(c.name) % 899999999)));
    c.iscsiNodeName = attr(s, "iscsi-node-name", "iqn.1992-08.com.kelvane-sim:sn." + c.serial);
    c.fcpAvailable = attrBool(s, "fcp", true);
    c.iscsiAvailable = attrBool(s, "iscsi", true);
    c.holmrackName = attr(s, "holmrack", c.name);
    c.cluster = attr(s, "cluster");
    c.node = attr(s, "node", c.cluster.empty() ? "node1" : c.cluster + "-01");
    c.holdfastCalls = attrBool(s, "holdfast", true);
    c.nfsEnabled = attrBool(s, "nfs", true);
    c.nfsDrained = attrBool(s, "nfs-drained", false);
    c.partialRestoreMax = parseSize(attr(s, "partial-restore-max", "16m"));
    c.cifsStatus = attr(s, "cifs");
    for (auto [n, v] : {std::pair{"nfs.v2.enable", "on"}, std::pair{"nfs.v3.enable", "on"},
                        std::pair{"nfs.v4.enable", "off"}})
        setOption(c, n, v);
    c.uuid = attr(s, "uuid",
                  "00000000-0000-4000-8000-" +
                      std::string(12 - std::min<size_t>(12, c.serial.size()), '0') +
                      c.serial.substr(0, 12));
    std::set<std::string> vols;
    for (const auto& e : s.children) {
        if (e.name == "aggregate") {
            std::string n = attr(e, "name");
            if (!safeName(n)) throw std::runtime_error("aggregate needs a name");
            c.aggregates.emplace_back(n, parseSize(attr(e, "size", "100g")));
        } else if (e.name == "volume") {
            VolumeSeed v;
            v.name = attr(e, "name");
            if (!safeName(v.name)) throw std::runtime_error("volume needs a name");
            if (!vols.insert(v.name).second)
                throw std::runtime_error("volume " + v.name + " twice");
            v.aggregate = attr(e, "aggregate");
            v.size = parseSize(attr(e, "size", "1g"));
            v.spaceReserve = attr(e, "space-reserve", "volume");
            if (auto j = e.childText("@junction-path")) {
                if (!j->empty() && (*j)[0] != '/')
                    throw std::runtime_error("volume " + v.name + ": junction-path begins with /");
                v.junctionPath = *j;
            }
            v.exportPolicy = attr(e, "export-policy", "default");
            v.type = attr(e, "type", "rw");
            for (const auto& q : e.children) {
                if (q.name == "qtree") {
                    std::string qn = attr(q, "name");
                    if (!safeName(qn)) throw std::runtime_error("qtree needs a name");
                    v.qtrees.push_back(qn);
                } else if (q.name == "file") {
                    v.files.emplace_back(attr(q, "path"), q.text);
                }
            }
            c.volumes.push_back(std::move(v));
        } else if (e.name == "igroup") {
            IgroupSeed g;
            g.name = attr(e, "name");
            if (g.name.empty()) throw std::runtime_error("igroup needs a name");
            g.type = attr(e, "type", "iscsi");
            g.osType = attr(e, "os-type", "solaris");
            g.portset = attr(e, "portset");
            g.usePartner = attrBool(e, "use-partner", false);
            g.vsaEnabled = attrBool(e, "vsa", false);
            for (const auto& i : e.children)
                if (i.name == "initiator") g.initiators.push_back(attr(i, "name", i.text));
            c.igroups.push_back(std::move(g));
        } else if (e.name == "portset") {
            PortsetSeed p;
            p.name = attr(e, "name");
            p.type = attr(e, "type", "mixed");
            p.ports = attrInt(e, "ports", 0);
            c.portsets.push_back(p);
        } else if (e.name == "interface") {
            c.interfaceAddresses.push_back(attr(e, "address"));
            c.interfaceV64Addresses.push_back(attr(e, "v64-address"));
        } else if (e.name == "echoline") {
            EcholineSeed m;
            m.source = attr(e, "source-location");
            m.destination = attr(e, "destination-location");
            if (m.source.empty() || m.destination.empty())
                throw std::runtime_error("system " + c.name +
                                         ": echoline needs source-location and "
                                         "destination-location");
            m.state = attr(e, "state", "mirrored");
            m.status = attr(e, "status", "idle");
            m.baseSnapshot = attr(e, "base-snapshot");
            c.echolines.push_back(m);
        } else if (e.name == "holdfast") {
            HoldfastSeed b;
            b.srcHost = attr(e, "source-host");
            b.srcPath = attr(e, "source-path");
            b.dstHost = attr(e, "destination-host");
            b.dstPath = attr(e, "destination-path");
            if (b.srcHost.empty() || b.srcPath.empty() || b.dstHost.empty() || b.dstPath.empty())
                throw std::runtime_error("system " + c.name +
                                         ": holdfast needs source-host, source-path, "
                                         "destination-host and destination-path");
            b.state = attr(e, "state", "backed-up");
            b.status = attr(e, "status", "idle");
            b.baseSnapshot = attr(e, "base-snapshot");
            c.holdfasts.push_back(b);
        } else if (e.name == "failover") {
            if (c.failover.present)
                throw std::runtime_error("system " + c.name + ": failover twice");
            c.failover.present = true;
            c.failover.enabled = attrBool(e, "enabled", true);
            c.failover.partner = attr(e, "partner");
            c.failover.state = attr(e, "state", "CONNECTED");
            c.failover.cfmode = attr(e, "cfmode", "single_image");
        } else if (e.name == "option") {
            std::string n = attr(e, "name");
            if (n.empty()) throw std::runtime_error("system " + c.name + ": option needs a name");
            setOption(c, n, attr(e, "value"));
        } else if (e.name == "export") {
            ExportRule r = readExport(e);
            for (const auto& other : c.exports)
                if (other.pathname == r.pathname)
                    throw std::runtime_error("system " + c.name + ": export " + r.pathname +
                                             " twice");
            c.exports.push_back(std::move(r));
        } else if (e.name == "cifs-share") {
            CifsShareSeed sh;
            sh.name = attr(e, "name");
            sh.mountPoint = attr(e, "mount-point");
            sh.description = attr(e, "description");
            if (sh.name.empty() || sh.mountPoint.empty())
                throw std::runtime_error("system " + c.name +
                                         ": cifs-share needs a name and a mount-point");
            c.cifsShares.push_back(sh);
        } else if (e.name == "export-policy") {
            c.policies.push_back(readExportPolicy(e, c.name));
            for (size_t i = 0; i + 1 < c.policies.size(); ++i)
                if (c.policies[i].name == c.policies.back().name)
                    throw std::runtime_error("system " + c.name + ": export-policy " +
                                             c.policies[i].name + " twice");
        } else if (e.name == "enclave") {
            EnclaveSeed v;
            v.name = attr(e, "name");
            for (const auto& i : e.children)
                if (i.name == "address") v.addresses.push_back(i.text);
            c.enclaves.push_back(v);
        }
    }
    if (c.aggregates.empty()) c.aggregates.emplace_back("aggr0", 1ull << 40);
    if (!vols.count("vol0")) {
        VolumeSeed v;
        v.name = "vol0";
        v.size = 1ull << 30;
        c.volumes.insert(c.volumes.begin(), v);
    }
    for (auto& v : c.volumes) {
        if (v.aggregate.empty()) v.aggregate = c.aggregates.front().first;
        bool known = false;
        for (auto& [n, sz] : c.aggregates) known |= n == v.aggregate;
        if (!known)
            throw std::runtime_error("volume " + v.name + ": unknown aggregate " + v.aggregate);
    }
    if (c.interfaceAddresses.empty()) {
        c.interfaceAddresses.push_back(c.address);
        c.interfaceV64Addresses.emplace_back();
    }
    // Classic systems name their CIFS service state; cluster listings need none.
    if (!c.clustered && !c.cifsShares.empty() && c.cifsStatus.empty())
        throw std::runtime_error("system " + c.name + ": cifs shares need the cifs attribute");
    return c;
}

}  // namespace

SimConfig loadConfig(const std::string& file) {
    std::ifstream in(file);
    if (!in) throw std::runtime_error("cannot read config " + file);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string err;
    auto root = parseXml(ss.str(), &err);
    if (!root) throw std::runtime_error("config " + file + ": " + err);
    if (root->name != "storage-sim") throw std::runtime_error("config root must be <storage-sim>");
    SimConfig cfg;
    std::set<std::string> names, endpoints;
    for (const auto& e : root->children) {
        if (e.name != "system" && e.name != "admin-server" && e.name != "mgmt-server" &&
            e.name != "virt-server")
            continue;
        try {
            SystemConfig s = e.name == "system"         ? readSystem(e)
                             : e.name == "admin-server" ? readAdminServer(e)
                             : e.name == "virt-server"  ? readVirtServer(e)
                                                        : readMgmtServer(e);
            if (!names.insert(s.name).second)
                throw std::runtime_error("system " + s.name + " twice");
            for (int p : {s.httpPort, s.httpsPort})
                if (p > 0 && !endpoints.insert(s.address + ":" + std::to_string(p)).second)
                    throw std::runtime_error("system " + s.name +
                                             ": address and port in use twice");
            cfg.systems.push_back(std::move(s));
        } catch (const std::invalid_argument& ex) {
            throw std::runtime_error(std::string("config: bad number: ") + ex.what());
        }
    }
    if (cfg.systems.empty()) throw std::runtime_error("config names no <system>");
    // Phone-home events are kept per node as per system, so the names must differ.
    for (const auto& s : cfg.systems)
        for (const auto& n : s.nodes)
            if (names.count(n))
                throw std::runtime_error("admin-server " + s.name + ": node " + n +
                                         " has the name of a system");
    return cfg;
}

}  // namespace storagesim
