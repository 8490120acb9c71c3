// The management server's backups: backup versions the host registers (one backup per
// version and node), transfers along the policy's backup connections, jobs with their
// progress events, backup locations and the restores from a backup's snapshots.
//
// A transfer copies each member's data from the primary snapshot into a qtree of the next
// node's volume and snapshots that volume, through the storage systems' own calls; a restore
// copies from the backup's snapshot as the single-file restore does. Both happen when the job
// starts; what the job reports (its state, the transfer status) follows the steps a test set.
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <map>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

// Thrown when a dataset is not found, and also when a restore names a member that the chosen
// backup does not hold. A failed lookup of the backup itself throws the code below.
constexpr int kNoSuchObject = 22255;
constexpr int kNoSuchBackup = 22281;

// Set by addMgmtBackupCalls and dereferenced without a check in storageCall, so registration has
// to come before the first transfer or restore. Only the address is kept, so the table must
// outlive these handlers.
const HandlerTable* gClassic = nullptr;

// The members, metadata, transfers and events columns hold XML text; mgmt_jobs.backups is a
// comma-separated list of backup ids. The INSERT statements below give values by position without
// naming columns, so a new or moved column means changing each of them. Tables that already exist
// are left as they are.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS mgmt_backups(server TEXT, id INTEGER, dataset INTEGER,
  version INTEGER, node TEXT, node_id INTEGER, retention TEXT, description TEXT,
  propagation INTEGER, adding INTEGER, transfer TEXT, members TEXT, metadata TEXT,
  transfers TEXT, job INTEGER, PRIMARY KEY(server, id));
CREATE TABLE IF NOT EXISTS mgmt_jobs(server TEXT, id INTEGER, type TEXT, dataset INTEGER,
  steps INTEGER, outcome TEXT, started INTEGER, events TEXT, backups TEXT,
  PRIMARY KEY(server, id));
CREATE TABLE IF NOT EXISTS mgmt_job_settings(server TEXT PRIMARY KEY, steps INTEGER,
  seconds INTEGER, outcome TEXT);
)";

// Backup rows are read by index in this order: b[0] id, b[1] dataset, b[2] version, b[3] node,
// b[4] node_id, b[5] retention, b[6] description, b[7] propagation, b[8] adding, b[9] transfer,
// b[10] members, b[11] metadata, b[12] transfers, b[13] job. Add new columns at the end, or every
// index has to be changed.
constexpr const char* kBackupColumns =
    "id, dataset, version, node, node_id, retention, description, propagation, adding, "
    "transfer, members, metadata, transfers, job";

// Text that does not parse, such as a column never filled, becomes an empty element, so callers
// can loop over its children without a check. The name serves the fallback only; parsed text keeps
// its own root name.
Elem parsedOr(const std::string& xml, const char* name) {
    if (auto e = parseXml(xml)) return *e;
    return Elem(name);
}

// For calls that cannot go on without a dataset. The list calls use mgmt::findDataset directly
// instead and answer an empty list for an unknown one.
mgmt::Dataset needDataset(Call& c, const std::string& nameOrId) {
    if (auto d = mgmt::findDataset(c, nameOrId)) return *d;
    throw ApiError{kNoSuchObject, "There is no dataset named " + nameOrId};
}

// The policy's nodes in order: name and volume ("system:/volume", empty for the first).
std::vector<std::pair<std::string, std::string>> policyNodes(Call& c, const std::string& policy) {
    std::vector<std::pair<std::string, std::string>> nodes;
    // A dataset without a policy, or with one that is not found, gives an empty list rather than
    // an error; versionCreate then records the backup with no node name and node id -1.
    auto p = policy.empty() ? std::nullopt : mgmt::policyRecord(c, policy);
    if (!p) return nodes;
    const Elem* content = p->child("dp-policy-content");
    // Order matters: the first entry is taken as the primary node, and startTransfer derives each
    // node id from the position, starting at 1.
    if (const Elem* list = content != nullptr ? content->child("dp-policy-nodes") : nullptr)
        for (const Elem& n : list->children)
            nodes.emplace_back(n.childText("name").value_or(""),
                               n.childText("volume").value_or(""));
    return nodes;
}

// The backup connections' targets of a node.
std::vector<std::string> backupTargets(Call& c, const std::string& policy,
                                       const std::string& from) {
    std::vector<std::string> targets;
    auto p = policy.empty() ? std::nullopt : mgmt::policyRecord(c, policy);
    if (!p) return targets;
    const Elem* content = p->child("dp-policy-content");
    // The connection type is compared without regard to case, but node names must match exactly.
    // Only connections that leave this node directly are found, so with A to B and B to C a backup
    // on A goes to B alone.
    if (const Elem* list = content != nullptr ? content->child("dp-policy-connections") : nullptr)
        for (const Elem& k : list->children)
            if (strcasecmp(k.childText("type").value_or("").c_str(), "backup") == 0 &&
                k.childText("from-node-name") == from)
                targets.push_back(k.childText("to-node-name").value_or(""));
    return targets;
}

// A content's primary-id is the member id of its primary-name (a given one is kept).
void numberContents(Call& c, long long dataset, Elem& contents) {
    for (Elem& k : contents.children)
        if (auto name = k.childText("primary-name")) {
            long long id = mgmt::memberId(c, dataset, *name);
            // A negative id means the name is not a member of the dataset; the content then stays
            // without a primary-id and getLocation, which matches by that id, will not find it.
            if (id >= 0 && k.child("primary-id") == nullptr) k.addInt("primary-id", id);
        }
}

// The version members of a create, flat in the request, as version-member-info elements.
Elem membersOfCreate(Call& c, long long dataset, const Elem* flat) {
    // Rebuilds the nesting from order alone, since the flat request has no element around each
    // member. A snapshot-contents opens a new member, and so does a plain field the current member
    // already has. For contents, snapshot-name, volume-name, contents, snapshot-name the result is
    // two members, the first with three children and the second with two.
    Elem members("version-members");
    Elem* cur = nullptr;
    // Creates the member only when something is put into it, so no empty version-member-info is
    // left behind. cur is replaced whenever members grows, so it does not point at an element from
    // before the growth.
    auto open = [&]() -> Elem& {
        if (cur == nullptr) cur = &members.add(Elem("version-member-info"));
        return *cur;
    };
    if (flat == nullptr) return members;
    for (const Elem& e : flat->children) {
        if (e.name == "snapshot-contents") {
            // Dropping the current member here makes open() start another one, which ties the
            // plain fields that follow to these contents.
            cur = nullptr;
            Elem& contents = open().add(Elem("snapshot-contents"));
            Elem* content = nullptr;
            for (const Elem& f : e.children) {
                // A field seen again starts the next content.
                if (content == nullptr || content->child(f.name) != nullptr)
                    content = &contents.add(Elem("snapshot-member-info"));
                // Stored under the name without "-or-id", because getLocation and sourceOf look
                // for secondary-qtree-name to tell a copy on a later node from the member's own
                // data.
                content->add(
                    f.name == "secondary-qtree-name-or-id" ? "secondary-qtree-name" : f.name,
                    f.text);
            }
            numberContents(c, dataset, contents);
        } else {
            if (cur != nullptr && cur->child(e.name) != nullptr) cur = nullptr;
            open().add(e.name, e.text);
        }
    }
    return members;
}

// What the server knows of a version member's contents that the host leaves out: the member
// id of each content's primary name, and the primary snapshot (the member's own snapshot on the
// primary node) by name and unique id.
void completeContents(Call& c, long long dataset, Elem& member) {
    // Works on the member in place and must run before it is stored: getLocation later compares
    // the stored primary-id and primary-snapshot-unique-id and does not work them out again.
    // Values the host gave are kept.
    Elem* list = member.child("snapshot-contents");
    if (list == nullptr) return;
    const std::string snapshot = member.childText("snapshot-name").value_or("");
    const std::string unique = member.childText("snapshot-unique-id").value_or("");
    // Writes only where the field is missing or empty, so a content that names its own primary
    // snapshot is not overwritten by the member's.
    auto fill = [](Elem& content, const char* name, const std::string& value) {
        Elem* field = content.child(name);
        if (field == nullptr)
            content.add(name, value);
        else if (field->text.empty())
            field->text = value;
    };
    for (Elem& k : list->children) {
        const Elem* id = k.child("primary-id");
        // An id that is empty or "0" counts as not given, unlike in numberContents, which keeps
        // whatever is there. When the name is unknown the old value stays.
        if (id == nullptr || id->text.empty() || id->text == "0") {
            if (auto name = k.childText("primary-name")) {
                const long long memberId = mgmt::memberId(c, dataset, *name);
                if (memberId >= 0) {
                    if (Elem* field = k.child("primary-id"))
                        field->text = std::to_string(memberId);
                    else
                        k.addInt("primary-id", memberId);
                }
            }
        }
        fill(k, "primary-snapshot-name", snapshot);
        fill(k, "primary-snapshot-unique-id", unique);
    }
}

// Brings both request forms to the same stored form: with paired set, flat pairs are grouped into
// owm-metadata-field elements; otherwise the children are already grouped and are copied as they
// are.
Elem metadataOf(const Elem* given, bool paired) {
    Elem m("backup-metadata");
    if (given == nullptr) return m;
    if (!paired) {
        for (const Elem& f : given->children) m.children.push_back(f);
        return m;
    }
    // A create sends its pairs flat: field-name, field-value, field-name, ...
    Elem* field = nullptr;
    for (const Elem& f : given->children) {
        // Each field-name opens a new group, so a, 1, b, 2 sent as name, value, name, value
        // becomes two groups of two. The null test covers a list that does not begin with a
        // field-name.
        if (f.name == "field-name" || field == nullptr) field = &m.add(Elem("owm-metadata-field"));
        field->add(f.name, f.text);
    }
    return m;
}

// Runs a storage system's own call (under the simulator's lock, as the management call is).
Elem storageCall(Call& c, System& s, const Elem& req) {
    return ::storagesim::storageCall(*gClassic, c, s, req);
}

System* servedSystem(Call& c, const std::string& name) {
    // Management and admin servers are passed over even if their name matches, as they are not
    // places a backup's data can be copied from or to. The simulator keeps ownership of the system
    // returned; null means no match, and callers must test for it.
    for (auto& s : c.sim.systems())
        if (!s->cfg.mgmtServer && !s->cfg.adminServer &&
            strcasecmp(s->name().c_str(), name.c_str()) == 0)
            return s.get();
    return nullptr;
}

// The defaults apply when no test has set anything: zero steps and zero seconds make a job done at
// once, and an empty outcome makes it a success.
struct Settings {
    long long steps = 0, seconds = 0;
    std::string outcome;
};

// Reading has a side effect: the outcome is cleared while steps and seconds stay for later jobs.
// Call it once for each job, as newJob does, or the outcome is used up before a job gets it.
Settings jobSettings(Call& c) {
    Settings s;
    if (auto r = c.db().one("SELECT steps, seconds, outcome FROM mgmt_job_settings WHERE server=?",
                            {c.sys.name()})) {
        s.steps = std::stoll((*r)[0]);
        s.seconds = std::stoll((*r)[1]);
        s.outcome = (*r)[2];
    }
    // An outcome is for the next job only.
    c.db().exec("UPDATE mgmt_job_settings SET outcome='' WHERE server=?", {c.sys.name()});
    return s;
}

// Builds an event with status "normal"; progressListStart changes that for a job that ended badly.
// Callers that do not know the job's id yet pass 0, and newJob writes the real one.
Elem event(long long job, const std::string& type, const std::string& message) {
    Elem e("dp-progress-event-info");
    e.addInt("job-id", job);
    e.add("event-type", type);
    e.add("event-status", "normal");
    e.add("event-message", message);
    e.addInt("event-timestamp", static_cast<long long>(time(nullptr)));
    return e;
}

// A job that has done its work: its events, the backups whose transfer status it decides.
long long newJob(Call& c, const std::string& type, long long dataset, Elem events,
                 const std::vector<long long>& backups) {
    // The work is already finished when this is called; the row only decides what later looks at
    // the job report. Settings are read here, so a change by a test afterwards does not affect
    // this job.
    const long long id = mgmt::nextId(c.db(), c.sys.name(), "job");
    const Settings s = jobSettings(c);
    // job-start goes to the front because the callers have already collected their work events,
    // and the list is reported in stored order.
    events.children.insert(events.children.begin(), event(id, "job-start", type + " started"));
    std::string list;
    for (long long b : backups) list += (list.empty() ? "" : ",") + std::to_string(b);
    // Relies on every top-level event having a job-id child, which event() guarantees; an element
    // built another way would give a null pointer here.
    for (Elem& e : events.children) e.child("job-id")->text = std::to_string(id);
    // Steps of -1 mark a job that ends by the clock, and the started column then holds the moment
    // it ends. With seconds=30 at time 1000 the row gets steps -1 and 1030, and jobState calls it
    // done from 1030 on. With seconds at 0 the step count decides, so seconds win when both are
    // set.
    c.db().exec("INSERT INTO mgmt_jobs VALUES(?,?,?,?,?,?,?,?,?)",
                {c.sys.name(), id, type, dataset, s.seconds > 0 ? -1 : s.steps, s.outcome,
                 static_cast<long long>(time(nullptr)) + s.seconds, toXml(events), list});
    return id;
}

// The job's state now; a job whose steps ran out ends as its outcome says.
struct JobState {
    std::string state, progress;
    bool done;
};

// Takes a row in the column order of jobRows: j[4] steps, j[5] outcome, j[6] started.
JobState jobState(const DbRow& j) {
    const long long steps = std::stoll(j[4]);
    const bool timed = steps < 0;
    const bool done = timed ? time(nullptr) >= std::stoll(j[6]) : steps <= 0;
    const std::string& outcome = j[5];
    // A job that will end as aborted already shows "aborting" while it runs; any other outcome
    // stays hidden until the job is done.
    if (!done) return {outcome == "aborted" ? "aborting" : "running", "in_progress", false};
    if (outcome.empty()) return {"completed", "success", true};
    if (outcome == "aborted") return {"aborted", "aborted", true};
    // An outcome other than "aborted" still gives the state "completed", and the outcome itself
    // becomes the progress. A caller therefore has to read the progress to tell success from
    // failure.
    return {"completed", outcome, true};
}

// Writes the job's present state onto the backups it covers, the source as well as the copies. It
// runs only from jobRecord, so a backup's stored transfer status stays at "transferring" until
// somebody lists the job. Repeating it is harmless, and a backup deleted meanwhile simply matches
// no row.
void settleBackups(Call& c, const DbRow& j, const JobState& st) {
    // Restore jobs carry no backups and leave here.
    if (j[8].empty()) return;
    const std::string status = !st.done                   ? "transferring"
                               : st.progress == "success" ? "transferred"
                                                          : "transfer_failed";
    size_t at = 0;
    const std::string& list = j[8];
    // Splits the list by hand: for "7,8" the comma is at 1, giving "7", then at becomes 2 and the
    // rest, "8", is the last item.
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        const std::string id =
            list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!id.empty())
            c.db().exec("UPDATE mgmt_backups SET transfer=? WHERE server=? AND id=?",
                        {status, c.sys.name(), std::stoll(id)});
        if (comma == std::string::npos) break;
        at = comma + 1;
    }
}

// Building the record also updates the backups, so settledTransfers and the backup lists show a
// finished transfer only after this has run for its job.
Elem jobRecord(Call& c, const DbRow& j) {
    const JobState st = jobState(j);
    settleBackups(c, j, st);
    Elem r("dp-job-info");
    r.addInt("job-id", std::stoll(j[0]));
    r.add("job-type", j[2]);
    r.add("job-state", st.state);
    r.add("job-progress", st.progress);
    r.addInt("dataset-id", std::stoll(j[3]));
    // The dataset is looked up by its number in text form; when it no longer exists the name is
    // left out and the record is still returned.
    if (auto d = mgmt::findDataset(c, j[3])) r.add("dataset-name", d->name);
    r.addInt("started-timestamp", std::stoll(j[6]));
    if (st.done) r.addInt("completed-timestamp", static_cast<long long>(time(nullptr)));
    r.add("submitted-by", "sim");
    return r;
}

// Declared early because versionCreate starts a transfer for a backup made for propagation.
long long startTransfer(Call& c, const mgmt::Dataset& d, const std::optional<DbRow>& given);

// ----- backup versions -----

void versionCreate(Call& c) {
    // Checked before an id is taken, so a request for an unknown dataset leaves nothing behind.
    const mgmt::Dataset d = needDataset(c, c.need("dataset-name-or-id"));
    const long long id = mgmt::nextId(c.db(), c.sys.name(), "backup");
    const long long version = c.optInt("version-timestamp", static_cast<long long>(time(nullptr)));
    const auto nodes = policyNodes(c, d.policy);
    // A registered version belongs to the policy's first node, with node id 1 to agree with the
    // counting in startTransfer.
    const std::string node = nodes.empty() ? "" : nodes.front().first;
    Elem members = membersOfCreate(c, d.id, c.req.child("version-members"));
    // Has to happen before the INSERT, since the members are stored as text and later readers use
    // them as they find them.
    for (Elem& m : members.children) completeContents(c, d.id, m);
    c.db().exec("INSERT INTO mgmt_backups VALUES(?,?,?,?,?,?,?,?,?,?,'',?,?,'',0)",
                {c.sys.name(), id, d.id, version, node, nodes.empty() ? -1LL : 1LL,
                 c.opt("retention-type").value_or(""), c.opt("backup-description").value_or(""),
                 c.optBool("is-for-propagation", false) ? 1LL : 0LL,
                 c.optBool("is-adding-members", false) ? 1LL : 0LL, toXml(members),
                 toXml(metadataOf(c.req.child("backup-metadata"), true))});
    c.out.addInt("backup-id", id);
    // The row is read back so that startTransfer gets it in the kBackupColumns layout, and it must
    // exist first because the transfer updates it. The job's id is not in the answer, which
    // carries the backup id; the version list shows the job.
    if (c.optBool("is-for-propagation", false))
        startTransfer(c, d,
                      c.db().one(std::string("SELECT ") + kBackupColumns +
                                     " FROM mgmt_backups WHERE server=? AND id=?",
                                 {c.sys.name(), id}));
}

// The backup a modify or delete names (by id, else by version and node), or 22281.
DbRow needBackup(Call& c) {
    // Conditions and arguments are added in step: each piece of SQL with a placeholder is followed
    // by its value. Changing the order of one without the other binds values to the wrong columns.
    // A backup-id wins over a version, and with neither the call fails as for an unknown backup.
    std::string sql = std::string("SELECT ") + kBackupColumns + " FROM mgmt_backups WHERE server=?";
    std::optional<DbRow> row;
    if (auto id = c.opt("backup-id")) {
        row = c.db().one(sql + " AND id=?", {c.sys.name(), c.optInt("backup-id", -1)});
    } else if (c.opt("backup-version")) {
        std::vector<DbValue> args{c.sys.name(), c.optInt("backup-version", -1)};
        sql += " AND version=?";
        if (auto ds = c.opt("dataset-name-or-id"); ds && !ds->empty()) {
            auto d = mgmt::findDataset(c, *ds);
            // An unknown dataset is searched for as -1, so the caller is told that there is no
            // such backup, not that the dataset is missing.
            sql += " AND dataset=?";
            args.push_back(d ? d->id : -1LL);
        }
        for (const char* nodeElem : {"node-name", "node-name-or-id"})
            if (auto n = c.opt(nodeElem); n && !n->empty()) {
                // A node named or-id may be given by its number ("1" is the primary node).
                const bool number = std::string(nodeElem) == "node-name-or-id" &&
                                    n->find_first_not_of("0123456789") == std::string::npos;
                sql += number ? " AND node_id=?" : " AND node=?";
                if (number)
                    args.push_back(std::stoll(*n));
                else
                    args.push_back(*n);
            }
        // Without a node, several nodes may hold the version; ordering by id puts the lowest one
        // first.
        row = c.db().one(sql + " ORDER BY id", args);
    }
    if (!row) throw ApiError{kNoSuchBackup, "There is no such backup"};
    return *row;
}

void versionModify(Call& c) {
    // Fields that are not in the request keep their stored value, as each one is written by its
    // own UPDATE.
    const DbRow b = needBackup(c);
    const long long id = std::stoll(b[0]);
    // The column name is joined into the SQL text, so pass only literals here; the value is bound.
    auto set = [&](const char* column, const DbValue& v) {
        c.db().exec(std::string("UPDATE mgmt_backups SET ") + column + "=? WHERE server=? AND id=?",
                    {v, c.sys.name(), id});
    };
    // An empty description is ignored and cannot clear the stored one, whereas an empty
    // retention-type is written.
    if (auto v = c.opt("backup-description"); v && !v->empty()) set("description", *v);
    if (auto v = c.opt("retention-type")) set("retention", *v);
    if (c.opt("is-adding-members"))
        set("adding", c.optBool("is-adding-members", false) ? 1LL : 0LL);
    // The whole metadata is replaced; fields stored earlier and not sent again are gone.
    if (const Elem* m = c.req.child("backup-metadata"))
        set("metadata", toXml(metadataOf(m, false)));
    if (const Elem* given = c.req.child("version-members")) {
        // A member replaces the one of its volume.
        Elem members = parsedOr(b[10], "version-members");
        // Each given member is a copy, since completeContents changes it and the request must stay
        // as it is. With vol1 and vol2 stored and a new vol2 given, the result is vol1 and the new
        // vol2; a volume not stored yet is appended. Two members without a volume-name compare as
        // equal, so the later one replaces the other.
        for (Elem m : given->children) {
            completeContents(c, std::stoll(b[1]), m);
            auto& ch = members.children;
            ch.erase(std::remove_if(ch.begin(), ch.end(),
                                    [&](const Elem& e) {
                                        return e.childText("volume-name") ==
                                               m.childText("volume-name");
                                    }),
                     ch.end());
            members.children.push_back(m);
        }
        set("members", toXml(members));
    }
}

void versionDelete(Call& c) {
    // Removes this one row only. Backups of the same version on other nodes stay, and so do the
    // snapshots and the qtrees that a transfer made on the storage systems.
    const DbRow b = needBackup(c);
    c.db().exec("DELETE FROM mgmt_backups WHERE server=? AND id=?",
                {c.sys.name(), std::stoll(b[0])});
}

// A backup's transfer infos as stored, each with the transfer status its destination backup
// has now (the job settles that status when it is asked about; the stored info keeps the word
// of the transfer's start).
Elem settledTransfers(Call& c, const std::string& stored) {
    Elem transfers = parsedOr(stored, "backup-transfer-infos");
    // Sets the name even when the stored text parsed with another root, so the answer has the
    // element name clients expect.
    transfers.name = "backup-transfer-infos";
    for (Elem& t : transfers.children) {
        const std::optional<std::string> destination = t.childText("destination-backup-id");
        Elem* status = t.child("backup-transfer-status");
        if (!destination || status == nullptr) continue;
        // If the destination backup has been deleted there is no row to ask, and the stored word
        // stays.
        if (auto row = c.db().one("SELECT transfer FROM mgmt_backups WHERE server=? AND id=?",
                                  {c.sys.name(), std::stoll(*destination)}))
            status->text = (*row)[0];
    }
    return transfers;
}

// Shows the transfer status as last written to the row; unlike jobRecord it does not settle
// anything itself.
Elem backupRecord(Call& c, const DbRow& b) {
    Elem r("dp-backup-info");
    r.addInt("backup-id", std::stoll(b[0]));
    r.addInt("backup-version", std::stoll(b[2]));
    if (!b[6].empty()) r.add("backup-description", b[6]);
    r.add("node-name", b[3]);
    r.addInt("node-id", std::stoll(b[4]));
    r.add("retention-type", b[5]);
    r.addBool("is-for-propagation", b[7] == "1");
    r.addBool("is-adding-members", b[8] == "1");
    r.add("backup-transfer-status", b[9]);
    r.add(parsedOr(b[11], "backup-metadata"));
    r.add(parsedOr(b[10], "version-members"));
    r.add(settledTransfers(c, b[12]));
    return r;
}

// The order by version and then id is relied on by versionListStart, where the first row of a
// version speaks for all of it.
std::vector<DbRow> backupsOf(Call& c, long long dataset) {
    return c.db().query(std::string("SELECT ") + kBackupColumns +
                            " FROM mgmt_backups WHERE server=? AND dataset=? ORDER BY version, id",
                        {c.sys.name(), dataset});
}

void backupListStart(Call& c) {
    std::vector<Elem> records;
    // Zero, the default, means no filter. When both are given a backup has to match both.
    const long long version = c.optInt("backup-version", 0), backup = c.optInt("backup-id", 0);
    if (auto d = mgmt::findDataset(c, c.opt("dataset-name-or-id").value_or("")))
        for (const DbRow& b : backupsOf(c, d->id)) {
            if ((version != 0 && std::stoll(b[2]) != version) ||
                (backup != 0 && std::stoll(b[0]) != backup))
                continue;
            records.push_back(backupRecord(c, b));
        }
    mgmt::startIteration(c, records);
}

void versionListStart(Call& c) {
    std::vector<Elem> records;
    const long long wanted = c.optInt("backup-version", 0);
    if (auto d = mgmt::findDataset(c, c.opt("dataset-name-or-id").value_or(""))) {
        // The map sorts the versions in ascending order, and within one the backups keep the id
        // order of the query. A version on the primary node and its copies share the version
        // number, since transfer takes it over from the source, and so they land in one group.
        std::map<long long, std::vector<DbRow>> versions;
        for (const DbRow& b : backupsOf(c, d->id)) versions[std::stoll(b[2])].push_back(b);
        for (const auto& [version, backups] : versions) {
            if (wanted != 0 && version != wanted) continue;
            // Retention, description and members of the version come from its backup with the
            // lowest id; the other nodes' backups add only their id entries and transfers.
            const DbRow& first = backups.front();
            Elem r("dp-backup-version-info");
            r.addInt("backup-version", version);
            r.add("retention-type", first[5]);
            if (!first[6].empty()) r.add("backup-description", first[6]);
            Elem& ids = r.add(Elem("backup-id-infos"));
            Elem transfers("backup-transfer-infos");
            bool propagated = true;
            for (const DbRow& b : backups) {
                Elem& i = ids.add(Elem("backup-id-info"));
                i.addInt("backup-id", std::stoll(b[0]));
                i.addInt("job-id", std::stoll(b[13]));
                i.addInt("node-id", std::stoll(b[4]));
                i.add("node-name", b[3]);
                i.add(parsedOr(b[11], "backup-metadata"));
                for (const Elem& t : settledTransfers(c, b[12]).children)
                    transfers.children.push_back(t);
                // Only "transferring" and "transfer_failed" on one of the backups make the version
                // count as not fully propagated; any other status leaves it true.
                propagated = propagated && b[9] != "transferring" && b[9] != "transfer_failed";
            }
            r.addBool("is-fully-propagated", propagated);
            r.add(parsedOr(first[10], "version-members"));
            r.add(std::move(transfers));
            records.push_back(std::move(r));
        }
    }
    mgmt::startIteration(c, records);
}

// ----- transfers -----

// The LUNs of a member (a qtree, or "-": the volume outside its qtrees) in the source
// snapshot, copied below the destination qtree of the next node's live volume with their
// attributes, as a transfer carries them: new LUNs, not mapped.
void copyLuns(Call& c, System& src, const std::string& vol, const std::string& qtree,
              const std::string& snap, System& dest, const std::string& destVol,
              const std::string& destQtree) {
    const std::string base = "/vol/" + vol + "/";
    const std::vector<DbRow> luns = c.db().query(
        "SELECT key, path, size, type, space_res FROM luns WHERE sys=? AND vol=? AND snap=?",
        {src.name(), vol, snap});
    for (const DbRow& l : luns) {
        // Keeps to paths below this volume, so the substr that follows always cuts off a real
        // prefix.
        if (l[1].compare(0, base.size(), base) != 0) continue;
        // For "/vol/v1/q1/lun0" rel is "q1/lun0" with the slash at 2; as part of q1 it becomes
        // "lun0" and ends up as "/vol/DEST/QTREE/lun0". For a member "-" the whole of rel is kept.
        const std::string rel = l[1].substr(base.size());
        const size_t slash = rel.find('/');
        std::string below;
        if (qtree == "-") {
            // Outside the qtrees only.
            if (slash != std::string::npos &&
                c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                           {src.name(), vol, rel.substr(0, slash)}))
                continue;
            below = rel;
        } else {
            if (slash == std::string::npos || rel.substr(0, slash) != qtree) continue;
            below = rel.substr(slash + 1);
        }
        const std::string path = "/vol/" + destVol + "/" + destQtree + "/" + below;
        // A LUN left by an earlier transfer at the same path is removed first: its row, its
        // attributes and its data directory, all by its old key. The conditions on an empty snap
        // limit this to the live volume, so the copies in earlier snapshots remain for older
        // backups.
        if (auto old = c.db().one("SELECT key FROM luns WHERE sys=? AND vol=? AND snap='' AND "
                                  "path=?",
                                  {dest.name(), destVol, path})) {
            const long long oldKey = std::stoll((*old)[0]);
            c.db().exec("DELETE FROM luns WHERE sys=? AND vol=? AND snap='' AND key=?",
                        {dest.name(), destVol, oldKey});
            c.db().exec("DELETE FROM lun_attrs WHERE sys=? AND vol=? AND snap='' AND key=?",
                        {dest.name(), destVol, oldKey});
            fs::remove_all(dest.lunDir(destVol, "", oldKey));
        }
        // The copy gets its own key and serial number, as two LUNs must not share an identity. It
        // is created online.
        const long long k = c.sim.newLunKey(dest);
        c.db().exec(
            "INSERT INTO luns(sys,vol,snap,key,path,size,serial,type,online,space_res,backing) "
            "VALUES(?,?,'',?,?,?,?,?,1,?,'')",
            {dest.name(), destVol, k, path, std::stoll(l[2]), c.sim.newSerial(dest, k), l[3],
             std::stoll(l[4])});
        // Attributes hang on the key, so they are read under the source's snapshot key l[0] and
        // written under the new key k.
        c.db().exec(
            "INSERT INTO lun_attrs SELECT ?, ?, '', ?, name, value FROM lun_attrs WHERE sys=? "
            "AND vol=? AND snap=? AND key=?",
            {dest.name(), destVol, k, src.name(), vol, snap, std::stoll(l[0])});
        // Copies the data directory last, out of the snapshot and not the live LUN, so writes made
        // after the backup do not get in.
        Simulator::copyTree(src.lunDir(vol, snap, std::stoll(l[0])), dest.lunDir(destVol, "", k));
    }
}

// Copies each content of the backup into a qtree of the target node's volume and snapshots
// it; records that node's backup. Answers the new backup's id.
long long transfer(Call& c, const mgmt::Dataset& d, const DbRow& source, const std::string& target,
                   const std::string& volume, long long nodeId, long long job) {
    // Volume has the form "system:/volume": in "sysB:/vol1" the colon is at 4, so the system is
    // "sysB" and the volume starts at 6. Without the separator, or with a system that is not
    // served, the node cannot take a backup and the call throws before anything is copied.
    const size_t colon = volume.find(":/");
    System* dest = colon == std::string::npos ? nullptr : servedSystem(c, volume.substr(0, colon));
    if (dest == nullptr) throw ApiError{err::kInternal, "Node " + target + " has no volume"};
    const std::string destVol = volume.substr(colon + 2);
    const long long id = mgmt::nextId(c.db(), c.sys.name(), "backup");
    // The id is taken first because it is part of the snapshot's name: dataset ds, version 1700
    // and id 9 give "ds_1700_9". That keeps a second transfer of the same version from reusing a
    // name.
    const std::string snapshot = d.name + "_" + source[2] + "_" + std::to_string(id);
    Elem members("version-members");
    for (const Elem& m : parsedOr(source[10], "version-members").children) {
        const std::string snap = m.childText("snapshot-name").value_or("");
        Elem& out = members.add(Elem("version-member-info"));
        Elem& contents = out.add(Elem("snapshot-contents"));
        if (const Elem* list = m.child("snapshot-contents"))
            for (const Elem& k : list->children) {
                const std::string primary = k.childText("primary-name").value_or("");
                // primary: system:/volume/qtree ("-": the volume outside its qtrees)
                const size_t at = primary.find(":/");
                System* src =
                    at == std::string::npos ? nullptr : servedSystem(c, primary.substr(0, at));
                // From "sysA:/vol1/q1" this gives volume "vol1" and qtree "q1". Both "sysA:/vol1"
                // and "sysA:/vol1/-" give "-", the data outside the qtrees.
                const std::string rest = at == std::string::npos ? "" : primary.substr(at + 2);
                const std::string vol = rest.substr(0, rest.find('/'));
                const std::string qtree =
                    rest.find('/') == std::string::npos ? "-" : rest.substr(rest.find('/') + 1);
                // A content whose system is not served is left out of the copy without an error; a
                // restore from the new backup then answers that the member is not in it.
                if (src == nullptr || vol.empty()) continue;
                // For dataset ds the qtree is "ds_vol1_q1", or "ds_vol1" for the data outside the
                // qtrees. The name does not depend on the version, so each transfer writes into
                // the same qtree and the snapshots keep the earlier states apart.
                const std::string secondary =
                    d.name + "_" + vol + (qtree == "-" ? "" : "_" + qtree);
                fs::path from = src->filesDir(vol, snap);
                if (qtree != "-") from /= qtree;
                fs::path to = dest->filesDir(destVol) / secondary;
                // Created through the storage system's own call, and only on the first transfer of
                // this member; afterwards the qtree is there already.
                if (!c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                                {dest->name(), destVol, secondary})) {
                    Elem q("qtree-create");
                    q.add("qtree", secondary);
                    q.add("volume", destVol);
                    storageCall(c, *dest, q);
                }
                std::error_code ec;
                // A source directory that does not exist is no error: no files are copied, and the
                // content is still recorded.
                if (fs::is_directory(from, ec)) {
                    for (const auto& e : fs::directory_iterator(from)) {
                        // For the member "-" the qtrees at the top of the volume are skipped,
                        // since each of them is a member of its own with its own destination.
                        if (qtree == "-" &&
                            c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                                       {src->name(), vol, e.path().filename().string()}))
                            continue;  // data outside qtrees only
                        // The old entry goes first, so a directory is replaced as a whole and does
                        // not keep files from the previous transfer.
                        fs::remove_all(to / e.path().filename());
                        if (e.is_directory())
                            Simulator::copyTree(e.path(), to / e.path().filename());
                        else if (e.is_regular_file())
                            Simulator::copyFile(e.path(), to / e.path().filename());
                    }
                }
                copyLuns(c, *src, vol, qtree, snap, *dest, destVol, secondary);
                Elem& content = contents.add(Elem("snapshot-member-info"));
                // Keeps the primary name, id and snapshot beside the new location. The primary
                // name is how sourceOf finds the content later, and secondary-qtree-name is what
                // marks it as a copy.
                for (const Elem& f : k.children) content.children.push_back(f);
                content.add("secondary-qtree-name",
                            dest->name() + ":/" + destVol + "/" + secondary);
            }
        // The member names the new snapshot on the target, not the one copied from. These fields
        // come after the loop because adding to out may move its children, and contents refers to
        // one of them.
        out.add("snapshot-name", snapshot);
        out.add("volume-name", destVol);
    }
    // Taken once, after all members have been copied, so that a single snapshot holds the whole
    // backup. Taken any earlier it would lack the later members, although their entries name it.
    Elem s("snapshot-create");
    s.add("snapshot", snapshot);
    s.add("volume", destVol);
    storageCall(c, *dest, s);
    Elem transfers("backup-transfer-infos");
    Elem& t = transfers.add(Elem("dp-backup-transfer-info"));
    t.addInt("source-backup-id", std::stoll(source[0]));
    t.add("source-node-name", source[3]);
    t.addInt("source-node-id", std::stoll(source[4]));
    t.addInt("destination-backup-id", id);
    t.add("destination-node-name", target);
    t.addInt("destination-node-id", nodeId);
    t.add("connection-type", "backup");
    t.add("backup-transfer-status", "transferring");
    t.addBool("backup-transfer-needed", false);
    // A provisional number; startTransfer replaces it once the job exists.
    t.addInt("job-id", job);
    // The copy takes over version, retention, description and metadata from the source. Both rows
    // begin as "transferring" even though the data is already there, and the job's outcome settles
    // them later.
    c.db().exec("INSERT INTO mgmt_backups VALUES(?,?,?,?,?,?,?,?,0,0,'transferring',?,?,?,?)",
                {c.sys.name(), id, d.id, std::stoll(source[2]), target, nodeId, source[5],
                 source[6], toXml(members), source[11], toXml(transfers), job});
    c.db().exec(
        "UPDATE mgmt_backups SET transfer='transferring', transfers=? WHERE server=? AND id=?",
        {toXml(transfers), c.sys.name(), std::stoll(source[0])});
    return id;
}

// Starts a transfer job of the dataset's newest backup on the primary node (or the given
// one) along the policy's backup connections.
long long startTransfer(Call& c, const mgmt::Dataset& d, const std::optional<DbRow>& given) {
    // A given backup is used as it is. Otherwise the highest version on the first node is taken,
    // and among equal versions the highest id. If there is none, a job is still made, covering no
    // backups.
    std::optional<DbRow> source = given;
    const auto nodes = policyNodes(c, d.policy);
    if (!source && !nodes.empty())
        source = c.db().one(std::string("SELECT ") + kBackupColumns +
                                " FROM mgmt_backups WHERE server=? AND dataset=? AND node=? "
                                "ORDER BY version DESC, id DESC",
                            {c.sys.name(), d.id, nodes.front().first});
    const long long job = mgmt::nextId(c.db(), c.sys.name(), "job-pending");
    std::vector<long long> made;
    if (source) {
        // The source is part of the list as well, so the job's result also settles its transfer
        // status.
        made.push_back(std::stoll((*source)[0]));
        long long nodeId = 0;
        // Walks all nodes in policy order to count the node id, and transfers only to those the
        // source's node has a backup connection to. The connection gives just a name; the volume
        // comes from this list.
        for (const auto& [name, volume] : nodes) {
            ++nodeId;
            for (const std::string& target : backupTargets(c, d.policy, (*source)[3]))
                if (target == name)
                    made.push_back(transfer(c, d, *source, name, volume, nodeId, job));
        }
    }
    Elem events("progress-events");
    events.add(event(0, "job-progress", "Transferring the backup of dataset " + d.name));
    // Reached only when every transfer succeeded: an exception from one of them ends the call and
    // no job is recorded.
    const long long id = newJob(c, "backup", d.id, std::move(events), made);
    // The job id the transfers were given is the job's own.
    for (long long b : made)
        if (auto row = c.db().one("SELECT transfers FROM mgmt_backups WHERE server=? AND id=?",
                                  {c.sys.name(), b})) {
            Elem t = parsedOr((*row)[0], "backup-transfer-infos");
            for (Elem& i : t.children)
                if (Elem* j = i.child("job-id")) j->text = std::to_string(id);
            c.db().exec("UPDATE mgmt_backups SET transfers=?, job=? WHERE server=? AND id=?",
                        {toXml(t), id, c.sys.name(), b});
        }
    return id;
}

// Has no given backup, so the newest one on the primary node is transferred.
void backupStart(Call& c) {
    const mgmt::Dataset d = needDataset(c, c.need("dataset-name-or-id"));
    c.out.addInt("job-id", startTransfer(c, d, std::nullopt));
}

void getLocation(Call& c) {
    Elem& out = c.out.add(Elem("backup-locations"));
    std::vector<DbRow> backups;
    // Without a backup-id every backup on this server is searched, across all datasets, and the
    // member id has to narrow it down.
    if (auto id = c.opt("backup-id"))
        backups = c.db().query(
            std::string("SELECT ") + kBackupColumns + " FROM mgmt_backups WHERE server=? AND id=?",
            {c.sys.name(), c.optInt("backup-id", -1)});
    else
        backups = c.db().query(std::string("SELECT ") + kBackupColumns +
                                   " FROM mgmt_backups WHERE server=? ORDER BY id",
                               {c.sys.name()});
    const Elem* paths = c.req.child("paths");
    if (paths == nullptr) return;
    for (const Elem& p : paths->children) {
        const long long memberId = std::stoll(p.childText("member-id").value_or("-1"));
        const std::string unique = p.childText("primary-snapshot-unique-id").value_or("");
        for (const DbRow& b : backups)
            for (const Elem& m : parsedOr(b[10], "version-members").children) {
                const Elem* list = m.child("snapshot-contents");
                if (list == nullptr) continue;
                for (const Elem& k : list->children) {
                    // Compares an optional with a string, so a content without a primary-id is
                    // never a match.
                    if (k.childText("primary-id") != std::to_string(memberId)) continue;
                    // The unique id filters only when the request gives one; otherwise each
                    // snapshot that holds the member is a location.
                    if (!unique.empty() && k.childText("primary-snapshot-unique-id") != unique)
                        continue;
                    Elem& l = out.add(Elem("dp-backup-location-info"));
                    l.addInt("backup-id", std::stoll(b[0]));
                    l.addInt("member-id", memberId);
                    l.add("member-name", k.childText("primary-name").value_or(""));
                    // The path is returned as it was asked for; nothing here looks into the
                    // snapshot to see whether it holds that path.
                    l.add("path", p.childText("path").value_or(""));
                    // A content recorded without its primary snapshot is in the snapshot of
                    // its version member: that is the snapshot a primary backup keeps it in.
                    std::string primary = k.childText("primary-snapshot-name").value_or("");
                    if (primary.empty()) primary = m.childText("snapshot-name").value_or("");
                    l.add("primary-snapshot-name", primary);
                    // Present only for a copy on a later node, and the snapshot-name beside it is
                    // then the one on that node, while primary-snapshot-name still names the
                    // original.
                    if (auto q = k.childText("secondary-qtree-name")) {
                        l.add("secondary-qtree-name", *q);
                        l.add("snapshot-name", m.childText("snapshot-name").value_or(""));
                    }
                }
            }
    }
}

// ----- restores -----

// The primary backup of a restore: by id, else by version, else the newest.
DbRow restoreSource(Call& c, const mgmt::Dataset& d) {
    // The dataset is part of every variant, so the id of another dataset's backup counts as not
    // found. For a version held by several nodes the lowest id comes first: with id 3 at version
    // 100 and ids 4 and 5 at version 200, the newest is 4.
    std::string sql =
        std::string("SELECT ") + kBackupColumns + " FROM mgmt_backups WHERE server=? AND dataset=?";
    std::optional<DbRow> row;
    if (c.opt("backup-id"))
        row = c.db().one(sql + " AND id=?", {c.sys.name(), d.id, c.optInt("backup-id", -1)});
    else if (c.opt("backup-version"))
        row = c.db().one(sql + " AND version=? ORDER BY id",
                         {c.sys.name(), d.id, c.optInt("backup-version", -1)});
    else
        row = c.db().one(sql + " ORDER BY version DESC, id", {c.sys.name(), d.id});
    if (!row) throw ApiError{kNoSuchBackup, "There is no such backup of dataset " + d.name};
    return *row;
}

// Where a backup holds a member's data: the storage system, volume, the directory of the
// member's data in it and the snapshot. A backup on the primary node holds it in the member's
// own volume; one on a later node in the qtree the transfer copied it into.
struct BackupSource {
    // Null, the default, means the member was not found; needSource turns that into an error. The
    // system belongs to the simulator.
    System* sys = nullptr;
    std::string vol, base, snap;
    bool secondary = false;
};

// Returns at the first content whose primary-name equals member exactly. Whatever could not be
// worked out stays empty, so use needSource where the data is really needed.
BackupSource sourceOf(Call& c, const DbRow& b, const std::string& member) {
    BackupSource out;
    for (const Elem& m : parsedOr(b[10], "version-members").children)
        if (const Elem* list = m.child("snapshot-contents"))
            for (const Elem& k : list->children) {
                if (k.childText("primary-name") != member) continue;
                const auto copy = k.childText("secondary-qtree-name");
                out.secondary = copy.has_value();
                // Both forms are split the same way: the member "sysA:/vol1/q1" gives the base
                // "/vol/vol1/q1", and a copy at "sysB:/dv/ds_vol1_q1" gives "/vol/dv/ds_vol1_q1".
                // The snapshot comes from the member and lies on the same system as the base.
                const std::string where = copy.value_or(member);
                const size_t at = where.find(":/");
                if (at == std::string::npos) return out;
                const std::string rest = where.substr(at + 2);
                out.sys = servedSystem(c, where.substr(0, at));
                out.vol = rest.substr(0, rest.find('/'));
                const std::string qtree =
                    rest.find('/') == std::string::npos ? "-" : rest.substr(rest.find('/') + 1);
                out.base = "/vol/" + out.vol + (qtree == "-" ? "" : "/" + qtree);
                out.snap = m.childText("snapshot-name").value_or("");
                return out;
            }
    return out;
}

BackupSource needSource(Call& c, const DbRow& b, const std::string& member) {
    BackupSource src = sourceOf(c, b, member);
    // All three are needed to build the restore call, and the check also covers a name whose
    // system is not served.
    if (src.sys == nullptr || src.vol.empty() || src.snap.empty())
        throw ApiError{kNoSuchObject, member + " is not in the backup"};
    return src;
}

// Restores one path of a member from the backup's snapshot to target (a storage path on the
// system that holds the backup).
void restorePath(Call& c, const DbRow& b, const std::string& member, const std::string& path,
                 const std::string& target) {
    // An empty target means in place: no restore-path is sent to the storage system. An empty path
    // stands for the member's whole directory, and "lun1" below "/vol/vol1/q1" becomes
    // "/vol/vol1/q1/lun1".
    const BackupSource src = needSource(c, b, member);
    // In place means the member's own volume, which only a primary backup is in.
    if (target.empty() && src.secondary)
        throw ApiError{err::kInvalid, "A restore in place is made from a primary backup"};
    // A member's path may be given relative to the member ("lun1") or from its root ("/lun1").
    const std::string below = path.empty() || path[0] == '/' ? path : "/" + path;
    Elem r("snapshot-restore-file");
    r.add("path", src.base + below);
    r.add("snapshot", src.snap);
    if (!target.empty()) r.add("restore-path", target);
    storageCall(c, *src.sys, r);
}

// An in-place restore passes no destination, and the element is then left out rather than sent
// empty.
Elem restoreInfo(const DbRow& b, const std::string& member, const std::string& path,
                 const std::string& destination) {
    Elem i("dp-progress-restore-info");
    i.addInt("backup-id", std::stoll(b[0]));
    i.addInt("backup-version", std::stoll(b[2]));
    i.add("member-name", member);
    i.add("path", path);
    if (!destination.empty()) i.add("destination-path", destination);
    return i;
}

void restoreToPrimary(Call& c) {
    const mgmt::Dataset d = needDataset(c, c.need("dataset-name-or-id"));
    const DbRow b = restoreSource(c, d);
    Elem events("progress-events");
    if (const Elem* paths = c.req.child("paths"))
        for (const Elem& p : paths->children) {
            const std::string member = p.childText("member-name-or-id").value_or("");
            const std::string path = p.childText("path").value_or("");
            // add returns the element just added, so the second add puts the restore info inside
            // this event and not beside it.
            events.add(event(0, "restore-start", "Restoring " + path))
                .add(restoreInfo(b, member, path, ""));
            // The restore happens here, during the request. If it throws, newJob is not reached
            // and the caller gets the error without a job, while the paths before it stay
            // restored.
            restorePath(c, b, member, path, "");
            events.add(event(0, "restore-progress", "Restored " + path))
                .add(restoreInfo(b, member, path, ""));
            events.add(event(0, "restore-end", "Restored " + path))
                .add(restoreInfo(b, member, path, ""));
        }
    c.out.addInt("job-id", newJob(c, "restore", d.id, std::move(events), {}));
}

// A new directory for the copies of a restore into a whole volume: a qtree the server makes
// in the destination volume, named after the backup, that no other object of the volume uses.
std::string newRestoreQtree(Call& c, System& s, const std::string& vol, const DbRow& b) {
    // Counts up from 1 until the name is free: for backup 12 it tries "restore_12_1", then
    // "restore_12_2". Both the qtrees table and the directory are checked, as an ordinary file or
    // directory can have the name too; symlink_status makes a link with no target count as taken.
    for (int n = 1;; ++n) {
        const std::string q = "restore_" + b[0] + "_" + std::to_string(n);
        std::error_code ec;
        if (c.db().one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                       {s.name(), vol, q}) ||
            fs::exists(fs::symlink_status(s.filesDir(vol) / q, ec)))
            continue;
        Elem r("qtree-create");
        r.add("qtree", q);
        r.add("volume", vol);
        storageCall(c, s, r);
        return q;
    }
}

// One item of a restore whose destination path names a volume ("/VOLUME"): the copy goes to a
// new qtree of that volume (one per request and volume), below it at the item's path. The
// event's destination path (with the system) is the copy itself for a directory, and the
// directory the copy went into for a LUN or a file, whose own name the item's path gives.
std::string restoreIntoVolume(Call& c, const DbRow& b, const std::string& member,
                              const std::string& path, const std::string& host,
                              const std::string& destination,
                              std::map<std::string, std::string>& qtrees) {
    // Expects a non-empty path, and a destination of a slash and a volume name; restoreToNewPath
    // checks both. path[0] and substr(1) depend on that.
    const BackupSource src = needSource(c, b, member);
    System* s = src.sys;
    const std::string& vol = src.vol;
    if ((!host.empty() && strcasecmp(host.c_str(), s->name().c_str()) != 0) ||
        destination.substr(1) != vol)
        throw ApiError{err::kInvalid, "A restore to new paths stays in the backup's volume"};
    // The lookup adds an empty entry if there is none, and the reference fills it in. The map
    // lives as long as the request, so all items that go to one volume share a qtree and the next
    // request gets a new one.
    std::string& qtree = qtrees[s->name() + ":" + vol];
    if (qtree.empty()) qtree = newRestoreQtree(c, *s, vol, b);
    const std::string base = "/vol/" + vol + "/" + qtree;
    // "/" means the whole member: rel is empty and the target is the qtree itself.
    const std::string rel = path == "/" ? "" : (path[0] == '/' ? path : "/" + path);
    const StoragePath t = Simulator::parsePath(base + rel);
    // t.rel holds the parts below the volume. "restore_12_1/lun1" has two and its parent exists
    // already; "restore_12_1/dir/lun1" has three, so "dir" must be made before the restore can
    // write into it.
    if (t.rel.size() > 2) {
        const std::vector<std::string> parents(t.rel.begin(), t.rel.end() - 1);
        fs::create_directories(Simulator::resolveIn(s->filesDir(vol), parents));
    }
    restorePath(c, b, member, rel, base + rel);
    std::error_code ec;
    // Can be asked only after restorePath, since the copy does not exist before. The kind of the
    // copy decides which path is reported.
    const bool directory = fs::is_directory(Simulator::resolveIn(s->filesDir(vol), t.rel), ec);
    if (directory) return s->name() + ":" + base + rel;
    // For "/dir/lun1" the cut is at 4, leaving "/dir"; for "/lun1" it is at 0, leaving the qtree
    // itself.
    const size_t cut = rel.rfind('/');
    return s->name() + ":" + base + rel.substr(0, cut == std::string::npos ? 0 : cut);
}

void restoreToNewPath(Call& c) {
    const mgmt::Dataset d = needDataset(c, c.need("dataset-name-or-id"));
    const DbRow b = restoreSource(c, d);
    Elem events("progress-events");
    // Shared by all members of this request, which is what puts their copies side by side in one
    // new qtree.
    std::map<std::string, std::string> qtrees;
    if (const Elem* members = c.req.child("members"))
        for (const Elem& m : members->children) {
            const std::string member = m.childText("member-name-or-id").value_or("");
            const std::string path = m.childText("path").value_or("");
            std::string destination = m.childText("destination-path").value_or("");
            events.add(event(0, "restore-start", "Restoring " + path))
                .add(restoreInfo(b, member, path, destination));
            // A single leading slash and nothing more, as in "/vol1", names a volume;
            // "/vol/vol1/new" has a second slash and is a directory. An item without a path takes
            // the directory branch.
            if (destination.size() > 1 && destination.find('/', 1) == std::string::npos &&
                !path.empty()) {
                // Overwrites the destination, so the start event above shows what was asked for
                // while the two events below show where the copy went.
                destination = restoreIntoVolume(c, b, member, path,
                                                m.childText("destination-host").value_or(""),
                                                destination, qtrees);
            } else {
                // A directory: the copy is named destination path + path, in the member's
                // own volume.
                restorePath(c, b, member, path, destination + path);
            }
            events.add(event(0, "restore-progress", "Restored " + path))
                .add(restoreInfo(b, member, path, destination));
            events.add(event(0, "restore-end", "Restored " + path))
                .add(restoreInfo(b, member, path, destination));
        }
    c.out.addInt("job-id", newJob(c, "restore", d.id, std::move(events), {}));
}

// ----- jobs -----

// The jobs (all, or the one wanted): id, type, type, dataset, steps, outcome, started, events,
// backups.
std::vector<DbRow> jobRows(Call& c, long long wanted) {
    // Binds wanted twice, so 0 switches the id filter off within one statement. The type is
    // selected twice, and both places are read: j[1] by the progress list and j[2] by jobRecord.
    // Removing one shifts all later indexes.
    return c.db().query(
        "SELECT id, type, type, dataset, steps, outcome, started, events, backups "
        "FROM mgmt_jobs WHERE server=? AND (?=0 OR id=?) ORDER BY id",
        {c.sys.name(), wanted, wanted});
}

void jobListStart(Call& c) {
    std::vector<Elem> records;
    const long long wanted = c.optInt("job-id", 0);
    for (const DbRow& j : jobRows(c, wanted)) {
        // Every look at a named job is one step of it.
        if (wanted != 0 && std::stoll(j[4]) > 0) {
            c.db().exec("UPDATE mgmt_jobs SET steps=steps-1 WHERE server=? AND id=?",
                        {c.sys.name(), wanted});
            // The record is made from the lowered count, so the look that uses the last step
            // already reports the end: with steps=2 the first look says running and the second
            // says done. The copy is needed because the row in the loop is const.
            DbRow stepped = j;
            stepped[4] = std::to_string(std::stoll(j[4]) - 1);
            records.push_back(jobRecord(c, stepped));
            continue;
        }
        records.push_back(jobRecord(c, j));
    }
    mgmt::startIteration(c, records);
}

// Reading progress neither uses a step nor settles the backups; only the job list does that, so a
// client that polls events alone never moves a job with steps forward.
void progressListStart(Call& c) {
    std::vector<Elem> records;
    const long long wanted = c.optInt("job-id", 0);
    for (const DbRow& j : jobRows(c, wanted)) {
        const JobState st = jobState(j);
        for (const Elem& e : parsedOr(j[7], "progress-events").children) {
            // Work events show once the job runs; the end once it is done.
            records.push_back(e);
        }
        if (st.done) {
            // The closing event is built at each look and not stored, because the outcome shows
            // only once the job is done.
            Elem end = event(std::stoll(j[0]), st.state == "aborted" ? "job-abort" : "job-end",
                             j[1] + " " + st.progress);
            // A failed job still ends with "job-end"; the failure is in the status and the added
            // message. Only an aborted one gets "job-abort".
            if (st.progress != "success") {
                end.child("event-status")->text = "error";
                end.add("error-message", "The " + j[1] + " job ended " + st.progress);
            }
            records.push_back(std::move(end));
        }
    }
    mgmt::startIteration(c, records);
}

// sim-mgmt-job-set: steps=N (job-list starts naming a job before it is done; 0 at once) or
// seconds=S (done S seconds after its start); outcome: how the next job ends.
void jobSet(Call& c) {
    if (!c.sys.cfg.mgmtServer) throw ApiError{err::kInvalid, "Not a management server"};
    // Replaces the whole row, so a value left out of the request goes back to 0 or empty and does
    // not keep its earlier setting. Jobs already recorded are not affected.
    c.db().exec("INSERT OR REPLACE INTO mgmt_job_settings VALUES(?,?,?,?)",
                {c.sys.name(), c.optInt("steps", 0), c.optInt("seconds", 0),
                 c.opt("outcome").value_or("")});
}

}  // namespace

// Has to run before any of the calls here, as none of them creates its tables. Running it on a
// database that already has them changes nothing.
void createMgmtBackupSchema(Db& db) {
    db.script(kSchema);
}

// The parameter mgmt hides the namespace of the same name inside this function. The calls go into
// two tables: the management server's own, and the simulator's, which holds the one that steers
// job outcomes in tests.
void addMgmtBackupCalls(const HandlerTable& classic, HandlerTable& mgmt, HandlerTable& simCalls) {
    gClassic = &classic;
    mgmt["dp-backup-version-create"] = versionCreate;
    mgmt["dp-backup-version-modify"] = versionModify;
    mgmt["dp-backup-version-delete"] = versionDelete;
    mgmt["dp-backup-list-iter-start"] = backupListStart;
    mgmt["dp-backup-version-list-iter-start"] = versionListStart;
    mgmt["dp-backup-start"] = backupStart;
    mgmt["dp-backup-get-location"] = getLocation;
    mgmt["dp-restore-to-primary"] = restoreToPrimary;
    mgmt["dp-restore-to-new-path"] = restoreToNewPath;
    mgmt["dp-job-list-iter-start"] = jobListStart;
    mgmt["dp-job-progress-event-list-iter-start"] = progressListStart;
    simCalls["sim-mgmt-job-set"] = jobSet;
}

}  // namespace storagesim
