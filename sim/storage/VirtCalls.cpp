// The virtualization plug-in service: a SOAP server on POST /ostrel/services/hvss speaking the
// binding of soap/hvss.h (document/literal, SOAP 1.1, unqualified local elements). Every request
// carries the credential and guest header elements; a wrong credential or an unknown guest is a
// SOAP fault, as is a fault rule that fires (by operation name, as on a storage system).
//
// Attach, detach and discovery start an asynchronous operation: each OperationQuery of it says
// state 1 for the set number of polls, then acts and says 2, or 3 with a reason (LUN absent,
// attached, not attached). An attach maps the LUN into an FCP igroup of exactly the guest's
// port names on the storage system of that address (made on first use), which is how the
// simulated host then sees the LUN; a detach unmaps it. The guests' disks are kept in the state
// database; the operations live in memory.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// Set by addVirtCalls and read by storageCall below, so the table must be registered before the
// first attach or detach acts. It is a pointer to the caller's table, which has to outlive the
// handlers.
const HandlerTable* gClassic = nullptr;

const char* const kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Goes only into the message list of a cancelled operation; the error element carries the shorter
// reason set beside it in operationCancel.
const char* const kCanceled = "Operation externally canceled by the client";

// The key allows the same path from two systems on one guest, but not twice from one system. guest
// is stored in lower case, so every lookup must lower its argument first. address keeps what the
// request named, while system is the name it resolved to.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS virt_disks(server TEXT, guest TEXT, seq INTEGER, system TEXT,
  volume TEXT, path TEXT, address TEXT, backing TEXT, PRIMARY KEY(server, guest, system, path));
)";

// The prefixes of the answers, bound on the envelope.
const std::pair<const char*, const char*> kNamespaces[] = {
    {"SOAP-ENV", kEnvelopeNs},
    {"Viziz", "http://localhost/viziz/v1"},
    {"VizizOperation", "http://localhost/viziz/v1/operation"},
};

// Thrown when the request itself is refused. handleVirt turns it into a client fault, whereas an
// ApiError becomes a server fault.
struct Fault {
    std::string text;
};

std::string lower(std::string t) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 can have.
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
}

// Both sides are lowered, so the case a client writes a UUID in does not matter. The result points
// into the system's configuration and is null when no guest matches.
const VirtGuestSeed* findGuest(const System& s, const std::string& uuid) {
    for (const auto& g : s.cfg.guests)
        if (lower(g.uuid) == lower(uuid)) return &g;
    return nullptr;
}

const VirtGuestSeed& guestOf(Call& c) {
    const VirtGuestSeed* g = findGuest(c.sys, c.guest);
    if (g == nullptr) throw Fault{"Unknown guest " + c.guest};
    return *g;
}

// Lowers the guest itself, so callers may pass the configured UUID (attributeList) or one already
// lowered (act).
long long diskCount(Call& c, const std::string& guest) {
    auto r = c.db().one("SELECT count(*) FROM virt_disks WHERE server=? AND guest=?",
                        {c.sys.name(), lower(guest)});
    return r ? std::stoll((*r)[0]) : 0;
}

// The storage system served here at that address.
System* systemAt(Call& c, const std::string& address) {
    for (auto& s : c.sim.systems()) {
        // Virtualization and management servers share the list of systems but hold no LUNs, so an
        // address of theirs must not match.
        if (s->cfg.virtServer || s->cfg.mgmtServer) continue;
        if (s->cfg.address == address) return s.get();
        for (const auto& a : s->cfg.interfaceAddresses)
            if (a == address) return s.get();
    }
    return nullptr;
}

// Runs a classic storage call on s on behalf of the service, so that igroups and mappings go
// through the same handlers as a client's request. The qualified name is needed because this
// function hides the namespace's own storageCall.
Elem storageCall(Call& c, System& s, const Elem& req) {
    return ::storagesim::storageCall(*gClassic, c, s, req);
}

// Brings port names to one form for comparing: "50:0A:09" and "500a09" both give "500a09".
std::string normalWwpn(const std::string& w) {
    std::string o;
    for (char ch : w)
        if (ch != ':') o += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return o;
}

// The FCP igroup of exactly the guest's ports on the system, made on first use. Its name is the
// service's own, not one the product would take for its generated igroup.
std::string guestIgroup(Call& c, System& s, const VirtGuestSeed& g) {
    // Sets make the comparison independent of order, duplicates and notation of the ports.
    std::set<std::string> want;
    for (const auto& w : g.fcPorts) want.insert(normalWwpn(w));
    for (auto& r : c.db().query("SELECT name FROM igroups WHERE sys=? AND type='fcp' ORDER BY name",
                                {s.name()})) {
        std::set<std::string> have;
        for (const auto& i : c.sim.initiatorsOf(s, r[0])) have.insert(normalWwpn(i));
        // Equality, not inclusion: a group holding a further port would show the guest's LUN to
        // another host too. With several equal groups the query's order makes the choice stable.
        if (have == want) return r[0];
    }
    // Server "hv1" and a UUID starting "564D1A2B-" give "vi.hv1.564d1a2b". Only the first 8
    // characters of the UUID take part.
    std::string name = "vi." + c.sys.name() + "." + lower(g.uuid).substr(0, 8);
    Elem create("igroup-create");
    create.add("initiator-group-name", name);
    create.add("initiator-group-type", "fcp");
    create.add("os-type", "solaris");
    // An ApiError from here or from the igroup-add calls below is not caught in act, which asks
    // for the group outside its try block; it reaches handleVirt and ends the query with a fault.
    storageCall(c, s, create);
    for (const auto& w : g.fcPorts) {
        Elem add("igroup-add");
        add.add("initiator-group-name", name);
        add.add("initiator", w);
        storageCall(c, s, add);
    }
    return name;
}

struct LunRef {
    std::string address, volume, path;
};

// The storage system is identified by the address in its name element; systemAt turns that into a
// system.
LunRef lunRef(const Elem& lun) {
    return {textAt(&lun, {"volume", "storageSystem", "name"}), textAt(&lun, {"volume", "name"}),
            textAt(&lun, {"path"})};
}

// Runs the attach or detach of a finished operation; answers the reason of a failure.
std::string act(Call& c, System::VirtOp& op) {
    // The operation holds just the identifier from the header of the request that started it, so
    // the guest is looked up again when the work is done.
    const VirtGuestSeed* g = findGuest(c.sys, op.guest);
    if (g == nullptr) return "Unknown guest " + op.guest;
    LunRef ref = lunRef(op.lun);
    System* s = systemAt(c, ref.address);
    if (s == nullptr) return "No storage system at " + ref.address;
    const std::string guest = lower(g->uuid);
    // This one row decides both ways: an attach refuses when it exists, a detach when it does not.
    auto disk =
        c.db().one("SELECT 1 FROM virt_disks WHERE server=? AND guest=? AND system=? AND path=?",
                   {c.sys.name(), guest, s->name(), ref.path});
    if (op.kind == "attach") {
        if (disk) return "LUN " + ref.path + " is already attached to the guest";
        // An empty snap restricts the search to the volume's own LUNs, so the copy of a LUN inside
        // a snapshot is not found here.
        auto lun = c.db().one("SELECT serial FROM luns WHERE sys=? AND snap='' AND path=?",
                              {s->name(), ref.path});
        if (!lun) return "LUN " + ref.path + " not found on " + ref.address;
        // Checked before the new row is added, hence >=: with a limit of 2 and 2 disks present, 2
        // >= 2 refuses the third.
        if (diskCount(c, guest) >= g->lunLimit)
            return "Exceeds maximum number of pass-through disks of the guest";
        std::string ig = guestIgroup(c, *s, *g);
        Elem map("lun-map");
        map.add("path", ref.path);
        map.add("initiator-group", ig);
        try {
            storageCall(c, *s, map);
        } catch (const ApiError& e) {
            // An existing mapping is what the attach wants, so it counts as success and the disk
            // row is still written. Other errors become the operation's reason, not a SOAP fault.
            if (e.code != err::kAlreadyMapped) return e.reason;
        }
        const std::string backing = "pass-through disk naa." + hexEncode((*lun)[0]);
        // Numbers run per server across all its guests, from 1. They can be reused: with 1, 2 and
        // 3 present, detaching 3 lets the next attach take 3 again.
        auto seq = c.db().one("SELECT coalesce(max(seq),0)+1 FROM virt_disks WHERE server=?",
                              {c.sys.name()});
        c.db().exec("INSERT INTO virt_disks VALUES(?,?,?,?,?,?,?,?)",
                    {c.sys.name(), guest, std::stoll((*seq)[0]), s->name(), ref.volume, ref.path,
                     ref.address, backing});
        // Leaves out only the answer; the LUN is mapped and the disk recorded by now.
        if (!op.noResult) {
            Elem& mapping = op.result.add(Elem("lunMapping"));
            mapping.add(op.lun);
            Elem& dev = mapping.add(Elem("backingDevice"));
            dev.add("deviceType", "pass-through");
            dev.add(Elem("device")).add("description", backing);
        }
        // An empty reason is what finish reads as success.
        return "";
    }
    if (!disk) return "LUN " + ref.path + " is not attached to the guest";
    // Unmaps from every FCP group with exactly the guest's ports, not just the one guestIgroup
    // would pick, since the mapping may sit in any of them. Groups with other port sets keep their
    // mappings.
    for (auto& r :
         c.db().query("SELECT name FROM igroups WHERE sys=? AND type='fcp'", {s->name()})) {
        std::set<std::string> have, want;
        for (const auto& i : c.sim.initiatorsOf(*s, r[0])) have.insert(normalWwpn(i));
        for (const auto& w : g->fcPorts) want.insert(normalWwpn(w));
        if (have != want) continue;
        Elem unmap("lun-unmap");
        unmap.add("path", ref.path);
        unmap.add("initiator-group", r[0]);
        try {
            storageCall(c, *s, unmap);
        } catch (const ApiError&) {
            // Not mapped there (any more): the disk goes all the same.
        }
    }
    c.db().exec("DELETE FROM virt_disks WHERE server=? AND guest=? AND system=? AND path=?",
                {c.sys.name(), guest, s->name(), ref.path});
    return "";
}

// Lists the recorded disks and does not look at the current mappings. A guest without disks leaves
// the result childless, and operationQuery then omits the element.
void discoverResult(Call& c, System::VirtOp& op) {
    if (op.noResult) return;
    for (auto& r : c.db().query("SELECT seq, system, path FROM virt_disks WHERE server=? AND "
                                "guest=? ORDER BY seq",
                                {c.sys.name(), lower(op.guest)})) {
        Elem& entry = op.result.add(Elem("entry"));
        entry.add("key", r[0]);
        Elem& disk = entry.add(Elem("guestDisk"));
        disk.addInt("kind", 0);
        Elem& device = disk.add(Elem("passThrough")).add(Elem("device"));
        device.add(Elem("type")).add("typeName", "RDM");
        device.add("name", r[1] + ":" + r[2]);
    }
}

Elem reference(const std::string& id) {
    Elem r("operationReference");
    r.add("operationId", id);
    return r;
}

// Starts an asynchronous operation with the behaviour set for operations from now on.
void start(Call& c, const std::string& kind, const Elem* lun) {
    System::VirtOp op;
    op.kind = kind;
    op.guest = c.guest;
    if (lun != nullptr) op.lun = *lun;
    const auto& next = c.sys.virtNext;
    // A negative count means that none was set, so the server's configured number applies. The
    // settings are copied into the operation, so a later sim-virt-set does not change one already
    // started.
    op.pollsLeft = next.polls >= 0 ? next.polls : c.sys.cfg.virtPolls;
    op.never = next.never;
    op.noResult = next.noResult;
    op.noInformation = next.noInformation;
    op.failReason = next.failReason;
    op.finalState = next.finalState;
    op.result = Elem("result");
    // The counter makes the id unique within the server, and the server's name keeps ids of two
    // servers apart.
    const std::string id = c.sys.name() + "-op-" + std::to_string(c.sys.nextVirtOp++);
    c.sys.virtOps[id] = op;
    // Replaces the name handleVirt gave the answer from the call's name, because the attach,
    // detach and discover calls share one response type.
    c.out.name = "VizizOperation:OperationStartResponse";
    c.out.add(reference(id));
}

// Returns a pointer into the request, valid only while that lives; start copies the element into
// the operation.
const Elem* oneLun(Call& c) {
    const Elem* luns = c.req.child("luns");
    const Elem* lun = luns != nullptr ? luns->child("lun") : nullptr;
    if (lun == nullptr) throw Fault{"The request names no LUN"};
    int count = 0;
    for (const auto& e : luns->children)
        if (e.name == "lun") ++count;
    if (count != 1) throw Fault{"The request names more than one LUN"};
    return lun;
}

System::VirtOp& operation(Call& c) {
    const std::string id = textAt(&c.req, {"operationReference", "operationId"});
    // find rather than [], which would create an empty operation for an unknown id.
    auto it = c.sys.virtOps.find(id);
    if (it == c.sys.virtOps.end()) throw Fault{"Unknown operation " + id};
    return it->second;
}

void finish(Call& c, System::VirtOp& op) {
    // A forced state ends the operation without running it: no disk is attached or detached, and
    // no reason or message is added.
    if (op.finalState) {
        op.state = *op.finalState;
        return;
    }
    // A preset reason also skips the work and leads straight to state 3.
    std::string reason = op.failReason;
    if (reason.empty()) {
        if (op.kind == "discover")
            discoverResult(c, op);
        else
            reason = act(c, op);
    }
    // Set only after the work returned. If act throws, the operation stays open with no polls
    // left, and the next query tries it again.
    op.state = reason.empty() ? 2 : 3;
    op.reason = reason;
    if (!reason.empty()) op.messages.push_back(reason);
}

void operationQuery(Call& c) {
    System::VirtOp& op = operation(c);
    c.out.name = "VizizOperation:OperationQueryResponse";
    // Only an open operation moves on; once it has ended, repeated queries give the same answer
    // without acting twice. With pollsLeft 2, the first two queries count down to 0 and the third
    // calls finish.
    if ((op.state == 0 || op.state == 1) && !op.never) {
        if (op.pollsLeft > 0)
            --op.pollsLeft;
        else
            finish(c, op);
    }
    // Tested after the step above, so the operation still advances and acts although the answer
    // stays empty.
    if (op.noInformation) return;
    Elem& info = c.out.add(Elem("operationInformation"));
    info.add(reference(textAt(&c.req, {"operationReference", "operationId"})));
    info.addInt("state", op.state);
    if (op.state == 3 && !op.reason.empty()) {
        Elem& message = info.add(Elem("error")).add(Elem("message"));
        message.add("code", "failed");
        message.add("text", op.reason);
    }
    if (op.state == 2 && !op.noResult && !op.result.children.empty()) info.add(op.result);
    // A failure's reason shows up here as well as in the error element, since finish adds it to
    // the messages.
    if (!op.messages.empty()) {
        Elem& list = info.add(Elem("messages"));
        for (const auto& m : op.messages) {
            Elem& message = list.add(Elem("message"));
            message.add("code", "info");
            message.add("text", m);
        }
    }
}

void operationCancel(Call& c) {
    System::VirtOp& op = operation(c);
    // Read at the time of the cancel, unlike the settings start copies, so it can be changed while
    // an operation runs.
    const std::string& mode = c.sys.virtNext.cancel;
    if (mode == "fail") throw Fault{"The operation cannot be cancelled"};
    c.out.name = "VizizOperation:OperationCancelResponse";
    // An operation that has already ended keeps its state, and the cancel is still answered
    // normally.
    if (op.state != 0 && op.state != 1) return;
    if (mode == "done") {
        // The operation ended as the cancel came; what it did stays done.
        op.state = 2;
        return;
    }
    // State 3 is not open, so later queries do not call finish and the attach or detach is not
    // carried out.
    op.state = 3;
    op.reason = "Operation canceled";
    op.messages.push_back(kCanceled);
}

void versionGet(Call& c) {
    const std::string& v = c.sys.cfg.virtVersion;
    // Splits at the first dot: "1.2.3" gives major "1" and minor "2.3". Without a dot, as in "5",
    // substr takes the whole text and the minor version is "0".
    size_t dot = v.find('.');
    Elem& version = c.out.add(Elem("version"));
    version.add("majorVersion", v.substr(0, dot));
    version.add("minorVersion", dot == std::string::npos ? "0" : v.substr(dot + 1));
}

void attributeList(Call& c) {
    const VirtGuestSeed& g = guestOf(c);
    const auto& next = c.sys.virtNext;
    if (next.noAttributes) return;
    Elem& list = c.out.add(Elem("attributes"));
    auto attribute = [&](const std::string& name, const std::string& value) {
        Elem& a = list.add(Elem("attribute"));
        a.add("name", name);
        a.add("value", value);
    };
    // A guest limited to 4 LUNs with 1 attached reports "3". The override is free text, so a test
    // can also send something that is not a number.
    attribute("availableLunReserve",
              next.reserveText.value_or(std::to_string(g.lunLimit - diskCount(c, g.uuid))));
    attribute("isSCSIInquiryOnGuestDeviceSupported", g.scsiInquiry ? "true" : "false");
    attribute("isHotLunDiscoverySupported",
              next.hotText.value_or(g.hotDiscovery ? "true" : "false"));
}

void guestOsSupported(Call& c) {
    const VirtGuestSeed& g = guestOf(c);
    const Elem* os = c.req.child("operatingSystem");
    const std::string name = textAt(os, {"name"}), version = textAt(os, {"version"}),
                      arch = textAt(os, {"architecture"});
    // An empty list supports everything. Otherwise one entry must match in all three fields, where
    // an empty field matches any value: an entry with only a name accepts each version and
    // architecture of it.
    bool supported = g.supportedOs.empty();
    for (const auto& s : g.supportedOs)
        if ((s.name.empty() || s.name == name) && (s.version.empty() || s.version == version) &&
            (s.architecture.empty() || s.architecture == arch))
            supported = true;
    c.out.addBool("supported", supported);
}

void hostBusAdapterList(Call& c) {
    const VirtGuestSeed& g = guestOf(c);
    Elem& list = c.out.add(Elem("hostBusAdapters"));
    // Counts the Fibre Channel ports only, giving vmhba0, vmhba1 and so on; the other adapters
    // below carry their configured names.
    int n = 0;
    for (const auto& w : g.fcPorts) {
        Elem& a = list.add(Elem("hostBusAdapter"));
        a.addInt("kind", 0);
        a.add("deviceName", "vmhba" + std::to_string(n++));
        a.add("driverName", "vfc");
        a.add("worldWidePortName", w);
    }
    for (const auto& o : g.otherAdapters) {
        Elem& a = list.add(Elem("hostBusAdapter"));
        a.addInt("kind", 1);
        a.add("deviceName", o.name);
        a.add("driverName", "vscsi");
        a.addBool("shared", o.shared);
    }
}

// sim-virt-set: how operations started from now on behave, and what the attributes say.
void virtSet(Call& c) {
    auto& next = c.sys.virtNext;
    // Comes first, so the options of the same call apply on top of the defaults. It is also the
    // only way to unset a final state, a reserve text or a hot-discovery text.
    if (c.optBool("clear", false)) next = System::VirtBehaviour{};
    // The current value serves as the default here and below, so an absent option leaves its
    // setting alone.
    next.polls = c.optInt("polls", next.polls);
    next.never = c.optBool("never-finish", next.never);
    next.noResult = c.optBool("no-result", next.noResult);
    next.noInformation = c.optBool("no-information", next.noInformation);
    if (auto r = c.opt("fail-reason")) next.failReason = *r;
    if (c.opt("final-state")) next.finalState = static_cast<int>(c.optInt("final-state", 2));
    if (auto m = c.opt("cancel")) {
        if (*m != "ok" && *m != "fail" && *m != "done")
            throw ApiError{err::kInvalid, "Invalid value for cancel: " + *m};
        next.cancel = *m;
    }
    if (auto r = c.opt("reserve")) next.reserveText = *r;
    if (auto h = c.opt("hot-discovery")) next.hotText = *h;
    next.noAttributes = c.optBool("no-attributes", next.noAttributes);
}

Elem soapEnvelope(Elem body) {
    Elem env("SOAP-ENV:Envelope");
    // The leading "@" marks a child as an attribute; handleVirt skips such names when it looks for
    // the request.
    for (const auto& [prefix, uri] : kNamespaces) env.add("@xmlns:" + std::string(prefix), uri);
    env.add(Elem("SOAP-ENV:Body")).add(std::move(body));
    return env;
}

std::string faultBody(const std::string& code, const std::string& reason) {
    Elem fault("SOAP-ENV:Fault");
    fault.add("faultcode", code);
    fault.add("faultstring", reason);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + toXml(soapEnvelope(fault)) + "\n";
}

}  // namespace

void createVirtSchema(Db& db) {
    db.exec(kSchema);
}

// Rows come from the database, operations from memory. Reading the states here uses up no polls,
// unlike an OperationQuery.
void dumpVirt(Call& c, Elem& dump) {
    if (!c.sys.cfg.virtServer) return;
    Elem& disks = dump.add(Elem("virt-disks"));
    for (auto& r : c.db().query("SELECT guest, system, volume, path, address, backing FROM "
                                "virt_disks WHERE server=? ORDER BY seq",
                                {c.sys.name()})) {
        Elem& d = disks.add(Elem("disk"));
        d.add("guest", r[0]);
        d.add("system", r[1]);
        d.add("volume", r[2]);
        d.add("path", r[3]);
        d.add("address", r[4]);
        d.add("backing", r[5]);
    }
    Elem& ops = dump.add(Elem("virt-operations"));
    for (const auto& [id, op] : c.sys.virtOps) {
        Elem& o = ops.add(Elem("operation"));
        o.add("id", id);
        o.add("kind", op.kind);
        o.addInt("state", op.state);
        o.add("reason", op.reason);
    }
}

void addVirtCalls(const HandlerTable& classic, HandlerTable& virt, HandlerTable& simCalls) {
    gClassic = &classic;
    virt["VersionGet"] = versionGet;
    virt["AttributeList"] = attributeList;
    virt["IsGuestOperatingSystemSupported"] = guestOsSupported;
    virt["HostBusAdapterList"] = hostBusAdapterList;
    virt["VIzizPassThruCreateAndAttach"] = [](Call& c) {
        // Called only for its check, so an unknown guest is reported before a missing or surplus
        // LUN.
        guestOf(c);
        start(c, "attach", oneLun(c));
    };
    virt["VIzizPassThruDetachAndDelete"] = [](Call& c) {
        guestOf(c);
        start(c, "detach", oneLun(c));
    };
    virt["VIzizDiscover"] = [](Call& c) {
        guestOf(c);
        start(c, "discover", nullptr);
    };
    virt["OperationQuery"] = operationQuery;
    virt["OperationCancel"] = operationCancel;
    simCalls["sim-virt-set"] = virtSet;
}

Simulator::Reply Simulator::handleVirt(System& s, const std::string& body) {
    Reply reply;
    // Preset because every early return below that sends a body is a fault; only a handler that
    // ran to its end changes it to 200.
    reply.http = 500;
    std::string perr;
    auto root = parseXml(body, &perr);
    const Elem* header = root ? root->child("Header") : nullptr;
    const Elem* bodyElem = root ? root->child("Body") : nullptr;
    const Elem* request = nullptr;
    if (bodyElem != nullptr)
        for (const auto& ch : bodyElem->children)
            if (ch.name.empty() || ch.name[0] != '@') {
                request = &ch;
                break;
            }
    if (!root || root->name != "Envelope" || request == nullptr) {
        reply.body =
            faultBody("SOAP-ENV:Client", root ? "No SOAP request" : "Malformed request: " + perr);
        return reply;
    }
    const std::string call = request->name;
    {
        // Counting, recording and fault rules come before the credential check, so a call with a
        // wrong password is counted too and can trigger a rule.
        std::lock_guard lk(mu_);
        s.callCounts[call]++;
        // What was received, headers included.
        s.lastRequests[call] = *root;
        std::optional<ApiError> fail;
        if (fireFaults(s, call, *request, reply, fail)) {
            if (reply.drop) return reply;
            if (fail) {
                reply.body = faultBody("SOAP-ENV:Server",
                                       fail->reason.empty() ? "Injected failure" : fail->reason);
                return reply;
            }
        }
    }
    // The lock is released while sleeping so that other requests go on during the delay. State may
    // change meanwhile, so nothing read under the first lock is relied on later except the reply.
    if (reply.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(reply.delayMs));
    std::lock_guard lk(mu_);
    const std::string user = textAt(header, {"AuthenticationHeader", "credential", "userName"});
    const std::string password = textAt(header, {"AuthenticationHeader", "credential", "password"});
    if (user != s.cfg.user || password != s.cfg.password) {
        reply.body = faultBody("SOAP-ENV:Client", "Authentication failed");
        return reply;
    }
    const std::string guest =
        textAt(header, {"GuestIdentificationHeader", "guestInfo", "guestIdentifier", "identifier"});
    auto it = virt_.find(call);
    if (it == virt_.end()) {
        reply.body = faultBody("SOAP-ENV:Client", "Unknown operation " + call);
        return reply;
    }
    Elem out("Viziz:" + call + "Response");
    // The call refers to out, so whatever a handler adds or renames through c.out is what gets
    // serialized below.
    Call c{*this, s, *request, out};
    c.guest = guest;
    try {
        if (findGuest(s, guest) == nullptr) throw Fault{"Unknown guest " + guest};
        // All database changes of one handler belong to one transaction, and the answer is built
        // only after it has returned. The operations in memory are not part of it.
        db_->transaction([&] { it->second(c); });
        reply.http = 200;
        reply.body =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + toXml(soapEnvelope(out)) + "\n";
    } catch (const Fault& f) {
        reply.body = faultBody("SOAP-ENV:Client", f.text);
    } catch (const ApiError& e) {
        reply.body = faultBody("SOAP-ENV:Server", e.reason);
    } catch (const std::exception& e) {
        reply.body = faultBody("SOAP-ENV:Server", std::string("Internal error: ") + e.what());
    }
    return reply;
}

}  // namespace storagesim
