// Replication and backup relationship status, the failover pair, and phone-home events.
#include <arpa/inet.h>

#include <ctime>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// Folds ASCII case for comparing host names. The argument is a copy, so the caller's string is
// unchanged.
std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower on a negative char, such as a byte above
    // 0x7f, is undefined.
    for (auto& ch : s) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    return s;
}

bool isAddress(const std::string& s) {
    in_addr a{};
    return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

// Two names of one storage system: equal addresses, or equal names up to the first "."
// without regard to case ("fs1" and "FS1.example.com").
bool sameHost(const std::string& a, const std::string& b) {
    if (isAddress(a) || isAddress(b)) return a == b;
    auto shortName = [](const std::string& n) { return lower(n.substr(0, n.find('.'))); };
    return !a.empty() && shortName(a) == shortName(b);
}

// sameHost knows nothing of the configured address, so that is compared separately; a host may be
// given either way.
bool isThisSystem(const System& s, const std::string& host) {
    return sameHost(host, s.cfg.name) || host == s.cfg.address;
}

struct Location {
    std::string host, path;  // path "/vol/VOL" or "/vol/VOL/QTREE"
};

// "HOST:VOL", "HOST:/vol/VOL/QTREE", or a bare "VOL" meaning a volume of this system.
Location parseLocation(const System& s, const std::string& text) {
    Location l;
    size_t colon = text.find(':');
    if (colon == std::string::npos) {
        l.host = s.cfg.name;
        l.path = text;
    } else {
        l.host = text.substr(0, colon);
        l.path = text.substr(colon + 1);
    }
    // Brings both spellings to one form, so "fs1:db" and "fs1:/vol/db" compare equal. An empty
    // path stays empty instead of turning into "/vol/".
    if (!l.path.empty() && l.path[0] != '/') l.path = "/vol/" + l.path;
    return l;
}

// Hosts compare loosely through sameHost, but paths must match exactly, case included.
bool sameLocation(const Location& a, const Location& b) {
    return sameHost(a.host, b.host) && a.path == b.path;
}

// Leaves the child out altogether when there is no value, so a client sees it as absent and not as
// empty.
void addIfSet(Elem& e, const std::string& name, const std::string& value) {
    if (!value.empty()) e.add(name, value);
}

// Lists the relationships that have the wanted location at either end. When none matches, the call
// still passes with an empty list. The locations are answered as configured, not in the form used
// for comparing.
void echolineStatus(Call& c) {
    std::string text = c.need("location");
    Location want = parseLocation(c.sys, text);
    Elem& list = c.out.add(Elem("echoline-status"));
    for (const auto& m : c.sys.cfg.echolines) {
        if (!sameLocation(want, parseLocation(c.sys, m.source)) &&
            !sameLocation(want, parseLocation(c.sys, m.destination)))
            continue;
        Elem& e = list.add(Elem("echoline-status-info"));
        e.add("source-location", m.source);
        e.add("destination-location", m.destination);
        addIfSet(e, "state", m.state);
        addIfSet(e, "status", m.status);
        addIfSet(e, "base-snapshot", m.baseSnapshot);
    }
}

// A relationship touches a volume of this system when one of its ends is that volume or one
// of its qtrees.
bool endInVolume(const System& s, const std::string& location, const std::string& vol) {
    Location l = parseLocation(s, location);
    std::string v = "/vol/" + vol;
    // The added slash keeps volume "db" from matching "/vol/db2/q", while "/vol/db/q" still counts
    // as inside it.
    return isThisSystem(s, l.host) && (l.path == v || l.path.rfind(v + "/", 0) == 0);
}

void echolineVolumeStatus(Call& c) {
    std::string vol = c.need("volume");
    // Called only because it throws for an unknown volume. The state it returns is ignored, so an
    // offline volume is answered too.
    c.sim.volumeState(c.sys, vol);
    // The flags are gathered over all relationships touching the volume: one that is broken off is
    // enough for is-transfer-broken, whether the volume is its source or its destination.
    bool dest = false, src = false, broken = false, running = false;
    for (const auto& m : c.sys.cfg.echolines) {
        bool isDest = endInVolume(c.sys, m.destination, vol);
        bool isSrc = endInVolume(c.sys, m.source, vol);
        if (!isDest && !isSrc) continue;
        dest |= isDest;
        src |= isSrc;
        broken |= m.state == "broken-off";
        running |= m.status == "transferring";
    }
    c.out.addBool("is-destination", dest);
    c.out.addBool("is-source", src);
    c.out.addBool("is-transfer-broken", broken);
    c.out.addBool("is-transfer-in-progress", running);
}

// Serves both the primary and the secondary call: the flag picks which end is matched against
// system-path, and both ends are reported either way.
void holdfastStatus(Call& c, const std::string& api, bool primary) {
    // Answers just as handle does for a call missing from its table, so a system without these
    // calls looks as if it had never heard of them.
    if (!c.sys.cfg.holdfastCalls) throw ApiError{err::kNoApi, "Unable to find API: " + api};
    std::string text = c.need("system-path");
    size_t colon = text.find(':');
    // Refuses "path", ":/path" and "host:", so neither half is empty after the split at the first
    // colon.
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        throw ApiError{err::kInvalid, "Invalid system-path " + text + ": not HOST:PATH"};
    std::string host = text.substr(0, colon), path = text.substr(colon + 1);
    Elem& list = c.out.add(Elem("status"));
    for (const auto& b : c.sys.cfg.holdfasts) {
        const std::string& h = primary ? b.srcHost : b.dstHost;
        const std::string& p = primary ? b.srcPath : b.dstPath;
        // The path is compared as written; unlike parseLocation, nothing puts "/vol/" in front of
        // it.
        if (!sameHost(h, host) || p != path) continue;
        Elem& e = list.add(Elem("status-info"));
        addIfSet(e, "state", b.state);
        addIfSet(e, "status", b.status);
        e.add("srcHostName", b.srcHost);
        e.add("srcPath", b.srcPath);
        e.add("dstHostName", b.dstHost);
        e.add("dstPath", b.dstPath);
        addIfSet(e, "baseSnap", b.baseSnapshot);
    }
}

// Reads the system's own failover copy, which the Simulator constructor takes from the
// configuration. Outside a pair the answer is is-enabled false and nothing more.
void cfStatus(Call& c) {
    const FailoverSeed& f = c.sys.failover;
    c.out.addBool("is-enabled", f.present && f.enabled);
    if (!f.present) return;
    addIfSet(c.out, "partner", f.partner);
    addIfSet(c.out, "state", f.state);
}

}  // namespace

std::string relationshipDependency(const System& s, const std::string& vol,
                                   const std::string& snap) {
    // Without this, an empty name would match relationships that have no base snapshot configured.
    if (snap.empty()) return "";
    bool echoline = false, holdfast = false;
    for (const auto& m : s.cfg.echolines)
        echoline |= m.baseSnapshot == snap &&
                    (endInVolume(s, m.source, vol) || endInVolume(s, m.destination, vol));
    // Host and path are joined again because endInVolume takes a single HOST:PATH text.
    for (const auto& b : s.cfg.holdfasts)
        holdfast |= b.baseSnapshot == snap && (endInVolume(s, b.srcHost + ":" + b.srcPath, vol) ||
                                               endInVolume(s, b.dstHost + ":" + b.dstPath, vol));
    // Gives "", "echoline", "holdfast" or "echoline,holdfast"; each kind appears once however many
    // relationships use the snapshot.
    std::string dep = echoline ? "echoline" : "";
    if (holdfast) dep += dep.empty() ? "holdfast" : ",holdfast";
    return dep;
}

// Every child must be there; texts may be empty, numbers and the flag must read as such.
void homecallLogFor(Call& c, const std::string& owner) {
    // This check comes first because the insert below dereferences opt() directly, which needs the
    // child to exist.
    for (const char* n : {"app-version", "home-call", "category", "computer-name",
                          "event-description", "event-id", "event-source", "log-level"})
        if (!c.req.child(n)) throw ApiError{err::kInvalid, std::string("Missing input: ") + n};
    bool home = c.needBool("home-call");
    long long id = c.needInt("event-id"), level = c.needInt("log-level");
    // Numbers run from 1 separately for each owner; with no rows yet, COALESCE turns the null
    // maximum into 0.
    long long seq =
        c.db().scalar("SELECT COALESCE(MAX(seq),0)+1 FROM homecall_events WHERE sys=?", {owner}, 1);
    // The values go in by position, so they must keep the column order of homecall_events in
    // createSchema.
    c.db().exec("INSERT INTO homecall_events VALUES(?,?,?,?,?,?,?,?,?,?,?)",
                {owner, seq, static_cast<long long>(time(nullptr)), *c.opt("app-version"),
                 std::string(home ? "true" : "false"), *c.opt("category"), *c.opt("computer-name"),
                 *c.opt("event-description"), id, *c.opt("event-source"), level});
}

void addReplicationFailoverCalls(HandlerTable& t) {
    t["echoline-get-status"] = echolineStatus;
    t["echoline-get-volume-status"] = echolineVolumeStatus;
    t["holdfast-primary-get-relationship-status"] = [](Call& c) {
        holdfastStatus(c, "holdfast-primary-get-relationship-status", true);
    };
    t["holdfast-secondary-get-relationship-status"] = [](Call& c) {
        holdfastStatus(c, "holdfast-secondary-get-relationship-status", false);
    };
    t["cf-status"] = cfStatus;
    t["cf-get-partner"] = [](Call& c) {
        // Outside a pair the call passes without naming a partner.
        if (c.sys.failover.present) addIfSet(c.out, "partner", c.sys.failover.partner);
    };
    // Answered whether or not the system is in a pair.
    t["fcp-get-cfmode"] = [](Call& c) { c.out.add("fcp-cfmode", c.sys.failover.cfmode); };
    t["ems-homecall-log"] = [](Call& c) { homecallLogFor(c, c.sys.name()); };
}

}  // namespace storagesim
