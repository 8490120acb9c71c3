// The management server's datasets: datasets with their members ("<system>:/<volume>/<qtree>",
// "-" for the data of a volume outside its qtrees), edits by lock id applied at commit, the
// protection policies of the config, and the list iterations (a tag per start holding its
// records, handed out by next calls up to their maximum).
//
// Everything is kept in the state database, per management server; records of an iteration
// are fixed at its start.
#include <strings.h>

#include <algorithm>
#include <map>

#include "sim/storage/Sim.h"

namespace storagesim {

namespace {

constexpr int kNoSuchObject = 22255;    // unknown dataset, lock id, tag, policy or member
constexpr int kNotAMember = 22242;      // removal of an object the dataset does not hold
constexpr int kInOtherDataset = 22293;  // the object is a member of another dataset

// Each table leads its key with the server, so several management servers can share one database
// without mixing rows. The NOCASE columns make "=" on a dataset, member or policy name ignore
// ASCII case. No foreign keys tie the tables together, so a call that deletes a row must delete
// its dependents itself.
const char* const kSchema = R"(
CREATE TABLE IF NOT EXISTS mgmt_ids(server TEXT, kind TEXT, last INTEGER,
  PRIMARY KEY(server, kind));
CREATE TABLE IF NOT EXISTS mgmt_datasets(server TEXT, id INTEGER, name TEXT COLLATE NOCASE,
  description TEXT, application TEXT, ndr INTEGER, policy TEXT, suspended INTEGER,
  ignored INTEGER, conformant INTEGER, metadata TEXT, PRIMARY KEY(server, id));
CREATE TABLE IF NOT EXISTS mgmt_members(server TEXT, id INTEGER, dataset INTEGER,
  name TEXT COLLATE NOCASE, PRIMARY KEY(server, id));
CREATE TABLE IF NOT EXISTS mgmt_edits(server TEXT, lock INTEGER, dataset INTEGER,
  PRIMARY KEY(server, lock));
CREATE TABLE IF NOT EXISTS mgmt_edit_changes(server TEXT, lock INTEGER, seq INTEGER,
  kind TEXT, arg TEXT, PRIMARY KEY(server, lock, seq));
CREATE TABLE IF NOT EXISTS mgmt_policies(server TEXT, id INTEGER, name TEXT COLLATE NOCASE,
  record TEXT, PRIMARY KEY(server, id));
CREATE TABLE IF NOT EXISTS mgmt_tags(server TEXT, tag TEXT, PRIMARY KEY(server, tag));
CREATE TABLE IF NOT EXISTS mgmt_iters(server TEXT, tag TEXT, seq INTEGER, record TEXT,
  PRIMARY KEY(server, tag, seq));
)";

// The default stands in only for a missing attribute; one that is present but empty comes back
// empty.
std::string attrOf(const Elem& e, const std::string& name, const std::string& dflt = {}) {
    return e.childText("@" + name).value_or(dflt);
}

// The counter row is created at 0 if absent and then raised, so the first id of each kind is 1.
// Counters only go up, so the id of a deleted dataset or member is not handed out again.
long long nextIdIn(Db& db, const std::string& server, const std::string& kind) {
    db.exec("INSERT OR IGNORE INTO mgmt_ids VALUES(?,?,0)", {server, kind});
    db.exec("UPDATE mgmt_ids SET last=last+1 WHERE server=? AND kind=?", {server, kind});
    return db.scalar("SELECT last FROM mgmt_ids WHERE server=? AND kind=?", {server, kind});
}

// Decides whether an argument is an id or a name: "17" is an id, while "17a", "-5" and the empty
// string are names.
bool isNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Accepts "true" in any case and "1"; all other text, the empty string included, counts as false.
bool truthy(const std::string& s) {
    return strcasecmp(s.c_str(), "true") == 0 || s == "1";
}

// A dataset row by name or id: id, name, description, application, ndr, policy, suspended,
// ignored, conformant, metadata.
constexpr const char* kDatasetColumns =
    "id, name, description, application, ndr, policy, suspended, ignored, conformant, metadata";

// Callers read the row by position, for instance d[5] for the policy and d[8] for conformant, so
// kDatasetColumns must keep its order; a new column belongs at its end.
std::optional<DbRow> findDataset(Call& c, const std::string& nameOrId) {
    std::string sql =
        std::string("SELECT ") + kDatasetColumns + " FROM mgmt_datasets WHERE server=?";
    // Text of digits only is matched against the id alone, with no second try as a name.
    if (isNumber(nameOrId))
        return c.db().one(sql + " AND id=?", {c.sys.name(), std::stoll(nameOrId)});
    return c.db().one(sql + " AND name=?", {c.sys.name(), nameOrId});
}

// For calls that can't go on without the dataset. memberListStart uses findDataset instead, as it
// answers an unknown dataset with an empty list.
DbRow needDataset(Call& c, const std::string& nameOrId) {
    if (auto row = findDataset(c, nameOrId)) return *row;
    throw ApiError{kNoSuchObject, "There is no dataset named " + nameOrId};
}

// Checks that the edit session is open and returns the id of the dataset it edits, not the lock
// id. Callers that also need the lock id read it from the request themselves.
long long needLock(Call& c) {
    long long lock = c.needInt("edit-lock-id");
    auto row = c.db().one("SELECT dataset FROM mgmt_edits WHERE server=? AND lock=?",
                          {c.sys.name(), lock});
    if (!row) throw ApiError{kNoSuchObject, "There is no edit session " + std::to_string(lock)};
    return std::stoll((*row)[0]);
}

// The canonical name of a member: "<system>:/<volume>/<qtree or ->", checked against the
// storage the server knows (22255 for an unknown object or a system not looked at yet).
std::string memberName(Call& c, const std::string& given) {
    // "f1:/vol/vol1/q1" gives system "f1" and rest "vol/vol1/q1", which loses its "vol/" and
    // splits into volume "vol1" and qtree "q1"; the result is "f1:/vol1/q1". Without ":/" the
    // volume stays empty and the name is refused below.
    const size_t colon = given.find(":/");
    const std::string system = colon == std::string::npos ? "" : given.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : given.substr(colon + 2);
    if (rest.rfind("vol/", 0) == 0) rest = rest.substr(4);
    const size_t slash = rest.find('/');
    const std::string volume = rest.substr(0, slash);
    // A path that ends at the volume means its data outside the qtrees, so "f1:/vol1" and
    // "f1:/vol1/-" yield the same member name.
    const std::string qtree = slash == std::string::npos ? "-" : rest.substr(slash + 1);
    System* s = mgmtStorageSystem(c, system);
    // The null test has to come first, as the query dereferences s.
    bool known = s != nullptr && !volume.empty() &&
                 c.db().one("SELECT 1 FROM volumes WHERE sys=? AND name=?", {s->name(), volume});
    // "-" is a placeholder without a row in qtrees, so for it the volume's row is enough.
    if (known && qtree != "-")
        known = c.db()
                    .one("SELECT 1 FROM qtrees WHERE sys=? AND vol=? AND name=?",
                         {s->name(), volume, qtree})
                    .has_value();
    if (!known) throw ApiError{kNoSuchObject, "There is no storage object named " + given};
    // The system part is taken from the System found rather than from the request. Members are
    // compared by this text, so add and remove must both build it here.
    return s->name() + ":/" + volume + "/" + qtree;
}

// An entry without object-name-or-id is kept as an empty string, which memberName then refuses, so
// it is not skipped silently.
std::vector<std::string> memberParameters(const Call& c) {
    std::vector<std::string> names;
    if (const Elem* list = c.req.child("dataset-member-parameters"))
        for (const Elem& p : list->children)
            names.push_back(p.childText("object-name-or-id").value_or(""));
    // An empty list is nothing to do: the member commands send their add and removal lists
    // whole, also when one of them is empty; only a missing list is refused.
    if (c.req.child("dataset-member-parameters") == nullptr)
        throw ApiError{err::kInvalid, "Missing input: dataset-member-parameters"};
    return names;
}

// Appends one change to the edit session; nothing reaches the dataset until editCommit replays the
// list. The kind is "add" or "remove" with a canonical member name as arg, or "modify" with the
// request as XML.
void addChange(Call& c, long long lock, const std::string& kind, const std::string& arg) {
    // MAX is NULL for a session without changes, which COALESCE turns into 0, so the first change
    // gets seq 1. The commit follows this order.
    long long seq = c.db().scalar(
        "SELECT COALESCE(MAX(seq),0)+1 FROM mgmt_edit_changes WHERE server=? AND lock=?",
        {c.sys.name(), lock});
    c.db().exec("INSERT INTO mgmt_edit_changes VALUES(?,?,?,?,?)",
                {c.sys.name(), lock, seq, kind, arg});
}

// Both queries return id, name and record in that order, and callers index the row by it. Digits
// only are taken as an id, as in findDataset.
std::optional<DbRow> findPolicy(Call& c, const std::string& nameOrId) {
    if (isNumber(nameOrId))
        return c.db().one("SELECT id, name, record FROM mgmt_policies WHERE server=? AND id=?",
                          {c.sys.name(), std::stoll(nameOrId)});
    return c.db().one("SELECT id, name, record FROM mgmt_policies WHERE server=? AND name=?",
                      {c.sys.name(), nameOrId});
}

// ----- the list iterations -----

// Opens an iteration holding the records: "records" and "tag".
void openIteration(Call& c, const std::vector<Elem>& records) {
    // The tag gets a row of its own besides the records, so an iteration that started empty or has
    // been read to its end is still known until it is ended.
    const std::string tag = "owm-iter-" + std::to_string(nextIdIn(c.db(), c.sys.name(), "tag"));
    c.db().exec("INSERT INTO mgmt_tags VALUES(?,?)", {c.sys.name(), tag});
    long long seq = 0;
    for (const Elem& r : records)
        c.db().exec("INSERT INTO mgmt_iters VALUES(?,?,?,?)", {c.sys.name(), tag, ++seq, toXml(r)});
    // Here "records" is the total held by the iteration; in the answer of a next call it counts
    // just that batch.
    c.out.addInt("records", static_cast<long long>(records.size()));
    c.out.add("tag", tag);
}

// A missing tag is looked up as the empty string. Stored tags begin with "owm-iter-", so it fails
// with the same error as an unknown tag.
std::string needTag(Call& c) {
    const std::string tag = c.opt("tag").value_or("");
    if (!c.db().one("SELECT 1 FROM mgmt_tags WHERE server=? AND tag=?", {c.sys.name(), tag}))
        throw ApiError{kNoSuchObject, "There is no iteration with tag " + tag};
    return tag;
}

// Builds the next call for one kind of list. The element name is captured by value, as the handler
// lives on in the table after the string passed in is gone.
Handler nextOf(const std::string& listElement) {
    return [listElement](Call& c) {
        const std::string tag = needTag(c);
        const long long maximum = c.optInt("maximum", 20);
        Elem& list = c.out.add(Elem(listElement));
        long long n = 0;
        // SQLite reads a negative LIMIT as no limit, so a negative maximum is turned into 0 and
        // yields an empty batch. With the default of 20, an iteration of 45 records answers 20,
        // 20, 5 and then 0.
        for (auto& r : c.db().query("SELECT seq, record FROM mgmt_iters WHERE server=? AND tag=? "
                                    "ORDER BY seq LIMIT ?",
                                    {c.sys.name(), tag, maximum < 0 ? 0 : maximum})) {
            if (auto e = parseXml(r[1])) list.add(std::move(*e));
            // Deleting what was handed out is what moves the iteration on: no position is stored,
            // and the next call simply takes the lowest seq left.
            c.db().exec("DELETE FROM mgmt_iters WHERE server=? AND tag=? AND seq=?",
                        {c.sys.name(), tag, std::stoll(r[0])});
            ++n;
        }
        c.out.addInt("records", n);
    };
}

// Also drops records not fetched yet. The tag is unknown afterwards, so a second end with it, or a
// further next, fails in needTag.
void endIteration(Call& c) {
    const std::string tag = needTag(c);
    c.db().exec("DELETE FROM mgmt_iters WHERE server=? AND tag=?", {c.sys.name(), tag});
    c.db().exec("DELETE FROM mgmt_tags WHERE server=? AND tag=?", {c.sys.name(), tag});
}

// ----- records -----

Elem datasetRecord(Call& c, const DbRow& d) {
    Elem r("dataset-info");
    r.addInt("dataset-id", std::stoll(d[0]));
    r.add("dataset-name", d[1]);
    if (!d[2].empty()) r.add("dataset-description", d[2]);
    // The application column holds the application-info element as XML, and empty text means there
    // is none. The parsed element is added whole, which lets datasetListStart filter on its
    // application-name.
    const bool application = !d[3].empty();
    r.addBool("is-application-data", application);
    if (application)
        if (auto e = parseXml(d[3])) r.add(std::move(*e));
    r.addBool("is-dp-ignored", d[7] == "1");
    r.addBool("is-dp-suspended", d[6] == "1");
    r.addBool("is-protected", !d[5].empty());
    r.addInt("member-count",
             c.db().scalar("SELECT COUNT(*) FROM mgmt_members WHERE server=? AND dataset=?",
                           {c.sys.name(), std::stoll(d[0])}));
    if (!d[5].empty()) r.add("protection-policy-name", d[5]);
    r.addBool("requires-non-disruptive-restore", d[4] == "1");
    Elem& status = r.add(Elem("dataset-status"));
    // Conformance is a stored flag: conformBegin sets it, while a committed add or policy change
    // clears it.
    status.add("conformance-status", d[8] == "1" ? "conformant" : "nonconformant");
    status.add("performance-status", "normal");
    // The missing policy is tested before the suspension, so a suspended dataset without a policy
    // reads "uninitialized", not "protection_suspended".
    status.add("protection-status", d[5].empty()  ? "uninitialized"
                                    : d[6] == "1" ? "protection_suspended"
                                                  : "protected");
    status.add("resource-status", "normal");
    if (!d[9].empty())
        if (auto e = parseXml(d[9])) r.add(std::move(*e));
    return r;
}

// The name of a policy's first node (the primary data), empty without a policy.
std::string primaryNode(Call& c, const std::string& policy) {
    if (policy.empty()) return "";
    auto p = findPolicy(c, policy);
    if (!p) return "";
    // content and nodes point into rec, so rec must stay in scope until the name has been copied
    // out. A record that doesn't parse, or lacks one of the levels, gives an empty name.
    auto rec = parseXml((*p)[2]);
    const Elem* content = rec ? rec->child("dp-policy-content") : nullptr;
    const Elem* nodes = content != nullptr ? content->child("dp-policy-nodes") : nullptr;
    if (nodes == nullptr || nodes->children.empty()) return "";
    return nodes->children.front().childText("name").value_or("");
}

// Expects a row of id and name. The node comes from the caller because it is the same for the
// whole list.
Elem memberRecord(const DbRow& m, const std::string& node) {
    Elem r("dataset-member-info");
    r.addInt("member-id", std::stoll(m[0]));
    r.add("member-name", m[1]);
    // The type is read off the canonical name: "f1:/vol1/-" is a volume, "f1:/vol1/q1" a qtree.
    // The size test keeps size() - 2 from wrapping around on a shorter name, for which compare
    // would throw.
    const bool volume = m[1].size() >= 2 && m[1].compare(m[1].size() - 2, 2, "/-") == 0;
    r.add("member-type", volume ? "volume" : "qtree");
    r.add("member-status", "normal");
    r.add("member-perf-status", "normal");
    r.add("dp-node-name", node);
    return r;
}

// ----- calls -----

void datasetCreate(Call& c) {
    const std::string name = c.need("dataset-name");
    // Checked before an id is drawn, so a refused create leaves the counter alone. The table
    // itself has no unique constraint on names.
    if (findDataset(c, name)) throw ApiError{err::kExists, "Dataset " + name + " already exists"};
    const long long id = nextIdIn(c.db(), c.sys.name(), "dataset");
    std::string application;
    if (const Elem* a = c.req.child("application-info")) application = toXml(*a);
    // A new dataset has no policy and no metadata, is neither suspended nor ignored, and is not
    // conformant yet. The values are positional and must follow the column order in kSchema.
    c.db().exec("INSERT INTO mgmt_datasets VALUES(?,?,?,?,?,?,'',0,0,0,'')",
                {c.sys.name(), id, name, c.opt("dataset-description").value_or(""), application,
                 c.optBool("requires-non-disruptive-restore", false) ? 1LL : 0LL});
    c.out.addInt("dataset-id", id);
}

void datasetDestroy(Call& c) {
    const DbRow d = needDataset(c, c.need("dataset-name-or-id"));
    const long long id = std::stoll(d[0]);
    const bool edits =
        c.db()
            .one("SELECT 1 FROM mgmt_edits WHERE server=? AND dataset=?", {c.sys.name(), id})
            .has_value();
    // An open edit session blocks the removal unless the request agrees to cancel it; its pending
    // changes are then discarded, not applied.
    if (edits && !c.optBool("cancel-edit-sessions", false))
        throw ApiError{err::kInvalid, "Dataset " + d[1] + " has an open edit session"};
    // The changes go first, because their locks are found through mgmt_edits; with the edits
    // deleted before them, the subquery would match nothing and the changes would stay behind. The
    // numbered parameters let one server value serve both places in a statement.
    for (const char* sql :
         {"DELETE FROM mgmt_edit_changes WHERE server=?1 AND lock IN (SELECT lock FROM "
          "mgmt_edits WHERE server=?1 AND dataset=?2)",
          "DELETE FROM mgmt_edits WHERE server=?1 AND dataset=?2",
          "DELETE FROM mgmt_members WHERE server=?1 AND dataset=?2",
          "DELETE FROM mgmt_datasets WHERE server=?1 AND id=?2"})
        c.db().exec(sql, {c.sys.name(), id});
}

// Every begin draws a new lock id, and with it a separate list of changes. Commit and rollback
// touch only the list of the lock they are given.
void editBegin(Call& c) {
    const DbRow d = needDataset(c, c.need("dataset-name-or-id"));
    const long long lock = nextIdIn(c.db(), c.sys.name(), "lock");
    c.db().exec("INSERT INTO mgmt_edits VALUES(?,?,?)", {c.sys.name(), lock, std::stoll(d[0])});
    c.out.addInt("edit-lock-id", lock);
}

// Checks each object now but only records the add, so errors show at this call while the
// membership changes at commit.
void addMember(Call& c) {
    const long long dataset = needLock(c);
    const bool existingOk = c.optBool("is-existing-member-ok", false);
    for (const std::string& given : memberParameters(c)) {
        const std::string name = memberName(c, given);
        auto held = c.db().one("SELECT dataset FROM mgmt_members WHERE server=? AND name=?",
                               {c.sys.name(), name});
        // An object held by another dataset is refused whatever is-existing-member-ok says; the
        // flag only covers members of this same dataset.
        if (held && std::stoll((*held)[0]) != dataset)
            throw ApiError{kInOtherDataset, name + " is a member of another dataset"};
        if (held && !existingOk)
            throw ApiError{kInOtherDataset, name + " is already a member of this dataset"};
        // A member already held, with the flag set, is passed over without recording a change, so
        // a commit doesn't insert it twice.
        if (!held) addChange(c, c.needInt("edit-lock-id"), "add", name);
    }
}

void removeMember(Call& c) {
    const long long dataset = needLock(c);
    for (const std::string& given : memberParameters(c)) {
        const std::string name = memberName(c, given);
        // Looks at committed members only. The name has been through memberName first, so it is
        // spelled the way addMember stored it.
        if (!c.db().one("SELECT 1 FROM mgmt_members WHERE server=? AND name=? AND dataset=?",
                        {c.sys.name(), name, dataset}))
            throw ApiError{kNotAMember, name + " is not a member of the dataset"};
        addChange(c, c.needInt("edit-lock-id"), "remove", name);
    }
}

void datasetModify(Call& c) {
    const long long lock = c.needInt("edit-lock-id");
    // Called for its check alone: without it, changes could be recorded under a lock that no
    // session owns.
    needLock(c);
    // An unknown policy is refused here, while the caller can still correct the request, rather
    // than at commit. An empty value passes, as applyModify ignores it.
    if (auto policy = c.opt("protection-policy-name-or-id");
        policy && !policy->empty() && !findPolicy(c, *policy))
        throw ApiError{kNoSuchObject, "There is no policy named " + *policy};
    // The request is kept whole, edit-lock-id included; applyModify later picks out the fields it
    // knows.
    addChange(c, lock, "modify", toXml(c.req));
}

// What one change does, as a dry run tells it.
Elem dryRunResult(const std::string& kind, const std::string& arg) {
    Elem r("dry-run-result");
    if (kind == "add") {
        r.add("dry-run-action", "Add member " + arg);
        r.add("dry-run-effect", arg + " will be protected by the dataset's policy");
    } else if (kind == "remove") {
        r.add("dry-run-action", "Remove member " + arg);
        r.add("dry-run-effect", arg + " will no longer be protected");
    } else {
        r.add("dry-run-action", "Modify dataset");
        r.add("dry-run-effect", "The dataset's settings change");
    }
    r.add("dry-run-reason", "");
    r.add("dry-run-severity", "information");
    r.add("dry-run-suggestion", "");
    return r;
}

void applyModify(Call& c, long long dataset, const Elem& m) {
    // A column name can't be bound as an SQL parameter, so it is joined into the statement. It
    // must therefore stay a literal from this function and not come from the request; the value is
    // bound.
    auto set = [&](const char* column, const DbValue& value) {
        c.db().exec(
            std::string("UPDATE mgmt_datasets SET ") + column + "=? WHERE server=? AND id=?",
            {value, c.sys.name(), dataset});
    };
    // For the name, description and policy an empty element means no change, so a modify can
    // replace these values but not blank them.
    if (auto v = m.childText("dataset-name"); v && !v->empty()) set("name", *v);
    if (auto v = m.childText("dataset-description"); v && !v->empty()) set("description", *v);
    if (auto v = m.childText("protection-policy-name-or-id"); v && !v->empty()) {
        // The policy's name is stored even when the request gave its id: with "3" for a policy
        // named "Mirror", the column gets "Mirror". The new policy has not been applied to the
        // members yet, so conformance is cleared.
        auto p = findPolicy(c, *v);
        set("policy", p ? (*p)[1] : *v);
        set("conformant", 0LL);
    }
    // For the flags, presence is what counts: an absent element keeps the old value, while an
    // empty one sets false.
    if (auto v = m.childText("is-dp-ignored")) set("ignored", truthy(*v) ? 1LL : 0LL);
    // Both element names set the same column; if a request carries both, "is-suspended" is applied
    // last and wins.
    for (const char* suspended : {"is-dp-suspended", "is-suspended"})
        if (auto v = m.childText(suspended)) set("suspended", truthy(*v) ? 1LL : 0LL);
    if (auto v = m.childText("requires-non-disruptive-restore")) set("ndr", truthy(*v) ? 1LL : 0LL);
    // The stored metadata is replaced as a whole, not merged field by field, so the request has to
    // carry the fields that are to remain. The application info below works the same way.
    if (const Elem* meta = m.child("dataset-metadata")) set("metadata", toXml(*meta));
    if (const Elem* app = m.child("application-info")) set("application", toXml(*app));
}

void editCommit(Call& c) {
    const long long lock = c.needInt("edit-lock-id");
    const long long dataset = needLock(c);
    const auto changes = c.db().query(
        "SELECT kind, arg FROM mgmt_edit_changes WHERE server=? AND lock=? ORDER BY seq",
        {c.sys.name(), lock});
    // Returns before anything is applied or deleted, so the session stays open and can still be
    // committed or rolled back with the same lock id.
    if (c.optBool("dry-run", false)) {
        Elem& results = c.out.add(Elem("dry-run-results"));
        for (const auto& ch : changes) results.add(dryRunResult(ch[0], ch[1]));
        return;
    }
    for (const auto& ch : changes) {
        if (ch[0] == "add") {
            // The member id is drawn here rather than in addMember, so edits that are rolled back
            // use up none.
            c.db().exec("INSERT INTO mgmt_members VALUES(?,?,?,?)",
                        {c.sys.name(), nextIdIn(c.db(), c.sys.name(), "member"), dataset, ch[1]});
            // A new member still has to be brought in line with the policy, so the dataset stops
            // being conformant; a removal leaves the flag as it is.
            c.db().exec("UPDATE mgmt_datasets SET conformant=0 WHERE server=? AND id=?",
                        {c.sys.name(), dataset});
        } else if (ch[0] == "remove") {
            c.db().exec("DELETE FROM mgmt_members WHERE server=? AND name=? AND dataset=?",
                        {c.sys.name(), ch[1], dataset});
        } else if (auto m = parseXml(ch[1])) {
            applyModify(c, dataset, *m);
        }
    }
    // Closes the session: the lock id is unknown from here on, and a second commit with it fails
    // in needLock.
    c.db().exec("DELETE FROM mgmt_edit_changes WHERE server=? AND lock=?", {c.sys.name(), lock});
    c.db().exec("DELETE FROM mgmt_edits WHERE server=? AND lock=?", {c.sys.name(), lock});
}

// Dropping the recorded changes is all it takes, as none of them has touched the dataset before
// the commit.
void editRollback(Call& c) {
    const long long lock = c.needInt("edit-lock-id");
    needLock(c);
    c.db().exec("DELETE FROM mgmt_edit_changes WHERE server=? AND lock=?", {c.sys.name(), lock});
    c.db().exec("DELETE FROM mgmt_edits WHERE server=? AND lock=?", {c.sys.name(), lock});
}

// The dataset becomes conformant within the call itself. The job id is just the next number of the
// "job" counter; no record of a job is written here.
void conformBegin(Call& c) {
    const DbRow d = needDataset(c, c.need("dataset-name-or-id"));
    c.db().exec("UPDATE mgmt_datasets SET conformant=1 WHERE server=? AND id=?",
                {c.sys.name(), std::stoll(d[0])});
    c.out.addInt("job-id", nextIdIn(c.db(), c.sys.name(), "job"));
}

void datasetListStart(Call& c) {
    std::vector<Elem> records;
    const std::string object = c.opt("object-name-or-id").value_or("");
    const auto application = c.opt("application-name");
    const auto isProtected = c.opt("is-protected");
    for (const auto& d : c.db().query(std::string("SELECT ") + kDatasetColumns +
                                          " FROM mgmt_datasets WHERE server=? ORDER BY id",
                                      {c.sys.name()})) {
        // The object may be the id as text or the name in any case, and an empty filter lets all
        // datasets through.
        if (!object.empty() && d[0] != object && strcasecmp(d[1].c_str(), object.c_str()) != 0)
            continue;
        Elem r = datasetRecord(c, d);
        const Elem* app = r.child("application-info");
        // Two optionals are compared, so an application-info without a name counts as different
        // and is skipped. Unlike the dataset name, the application name must match in case.
        if (application && !application->empty() &&
            (app == nullptr || app->childText("application-name") != application))
            continue;
        // Protected means having a policy, suspended or not. "false" therefore lists just the
        // datasets without one, and a missing filter lists both.
        if (isProtected && truthy(*isProtected) != !d[5].empty()) continue;
        // Metadata is included unless the request declines it. It is cut from the finished record,
        // so the stored metadata is untouched.
        if (!c.optBool("include-metadata", true)) {
            auto& ch = r.children;
            ch.erase(std::remove_if(ch.begin(), ch.end(),
                                    [](const Elem& e) { return e.name == "dataset-metadata"; }),
                     ch.end());
        }
        records.push_back(std::move(r));
    }
    openIteration(c, records);
}

void memberListStart(Call& c) {
    std::vector<Elem> records;
    // An unknown dataset is not an error here: the iteration opens with no records.
    if (auto d = findDataset(c, c.need("dataset-name-or-id"))) {
        const std::string node = primaryNode(c, (*d)[5]);
        const auto wanted = c.opt("dp-node-name");
        // Members are listed for the policy's first node only. With nodes "Primary" and "Backup",
        // asking for "primary" gives the members and "backup" gives none. Without a policy the
        // node name is empty, so a filter that names a node matches nothing.
        if (!wanted || wanted->empty() || strcasecmp(wanted->c_str(), node.c_str()) == 0)
            for (const auto& m : c.db().query(
                     "SELECT id, name FROM mgmt_members WHERE server=? AND dataset=? ORDER BY id",
                     {c.sys.name(), std::stoll((*d)[0])}))
                records.push_back(memberRecord(m, node));
    }
    openIteration(c, records);
}

void policyListStart(Call& c) {
    std::vector<Elem> records;
    const std::string wanted = c.opt("dp-policy-name-or-id").value_or("");
    // The record column already holds the finished list element from seeding, so it is only parsed
    // back. The filter takes an id or a name in any case.
    for (const auto& p : c.db().query("SELECT id, name, record FROM mgmt_policies WHERE server=? "
                                      "ORDER BY id",
                                      {c.sys.name()}))
        if (wanted.empty() || p[0] == wanted || strcasecmp(p[1].c_str(), wanted.c_str()) == 0)
            if (auto e = parseXml(p[2])) records.push_back(std::move(*e));
    openIteration(c, records);
}

// ----- seeding -----

// A policy of the config as its list record: nodes in order (the first one the primary data;
// the others name a volume of this simulator), "backup" or "mirror" connections between them.
Elem policyRecord(const Elem& p, long long id) {
    Elem r("dp-policy-info");
    r.addInt("id", id);
    // Unlike truthy, these attributes must read exactly "true"; "True" or "1" counts as false.
    // Only a missing attribute takes the default, which is true here and false for the next one.
    r.addBool("is-application-compatible", attrOf(p, "application-compatible", "true") == "true");
    r.addBool("is-modifiable", true);
    r.addBool("is-non-disruptive-restore-compatible",
              attrOf(p, "non-disruptive-restore-compatible", "false") == "true");
    Elem& content = r.add(Elem("dp-policy-content"));
    content.add("name", attrOf(p, "name"));
    content.add("description", attrOf(p, "description"));
    Elem& connections = content.add(Elem("dp-policy-connections"));
    Elem& nodes = content.add(Elem("dp-policy-nodes"));
    long long nodeId = 0, connectionId = 0;
    std::map<std::string, long long> ids;
    // Nodes are handled in a pass of their own before the connections, so the ids are complete
    // when connections look them up and the config may list the two in any order. Ids count from 1
    // in config order, the order on which primaryNode relies.
    for (const Elem& n : p.children) {
        if (n.name != "node") continue;
        Elem& k = nodes.add(Elem("dp-policy-node-info"));
        ids[attrOf(n, "name")] = ++nodeId;
        k.addInt("id", nodeId);
        k.add("name", attrOf(n, "name"));
        // The two loops form the attribute names, such as "hourly-retention-count" and
        // "weekly-retention-duration". Only those present in the config are copied.
        for (const char* period : {"hourly", "daily", "weekly", "monthly"})
            for (const char* what : {"count", "duration"}) {
                const std::string key = std::string(period) + "-retention-" + what;
                if (auto v = n.childText("@" + key)) k.add(key, *v);
            }
        if (auto v = n.childText("@snapshot-schedule")) k.add("snapshot-schedule-name", *v);
        if (auto v = n.childText("@volume")) k.add("volume", *v);
    }
    for (const Elem& k : p.children) {
        if (k.name != "connection") continue;
        Elem& e = connections.add(Elem("dp-policy-connection-info"));
        e.addInt("id", ++connectionId);
        e.add("type", attrOf(k, "type", "backup"));
        if (auto v = k.childText("@schedule")) e.add("backup-schedule-name", *v);
        // The map yields 0 for a name it doesn't hold, a value no node has, as node ids start at
        // 1.
        e.addInt("from-node-id", ids[attrOf(k, "from")]);
        e.add("from-node-name", attrOf(k, "from"));
        e.addInt("to-node-id", ids[attrOf(k, "to")]);
        e.add("to-node-name", attrOf(k, "to"));
    }
    return r;
}

}  // namespace

namespace mgmt {

// Draws from the same counters as the calls here, so ids of one kind stay distinct whichever side
// asks for them.
long long nextId(Db& db, const std::string& server, const std::string& kind) {
    return nextIdIn(db, server, kind);
}

// An iteration opened through this is served by the same next and end handlers as the lists
// started here, since they know it by its tag alone.
void startIteration(Call& c, const std::vector<Elem>& records) {
    openIteration(c, records);
}

std::optional<Dataset> findDataset(Call& c, const std::string& nameOrId) {
    // Qualified because inside mgmt the plain name means this very function. Positions 0, 1 and 5
    // of the row are id, name and policy.
    auto d = storagesim::findDataset(c, nameOrId);
    if (!d) return std::nullopt;
    return Dataset{std::stoll((*d)[0]), (*d)[1], (*d)[5]};
}

// Ids start at 1, so the -1 for an object that is not a member can't be mistaken for one. The name
// must be in the canonical form that memberName builds.
long long memberId(Call& c, long long dataset, const std::string& name) {
    return c.db().scalar("SELECT id FROM mgmt_members WHERE server=? AND dataset=? AND name=?",
                         {c.sys.name(), dataset, name}, -1);
}

// Empty both for an unknown policy and for a record that doesn't parse.
std::optional<Elem> policyRecord(Call& c, const std::string& nameOrId) {
    auto p = findPolicy(c, nameOrId);
    if (!p) return std::nullopt;
    return parseXml((*p)[2]);
}

}  // namespace mgmt

// Has to run before seedMgmtDatasets and the calls, which expect the tables. Repeating it is
// harmless, as existing tables are kept.
void createMgmtDatasetSchema(Db& db) {
    db.script(kSchema);
}

// Writes the policies and datasets of the config with ids from the counters the calls use, so a
// dataset created later continues after the seeded ones. It doesn't look for existing rows: each
// run adds the seeds again under new ids.
void seedMgmtDatasets(Db& db, System& s) {
    for (const Elem& e : s.cfg.mgmtSeeds) {
        if (e.name == "policy") {
            const long long id = nextIdIn(db, s.name(), "policy");
            // The id goes both into the row and into the record, so the two agree when a client
            // lists policies and then asks by id.
            db.exec("INSERT INTO mgmt_policies VALUES(?,?,?,?)",
                    {s.name(), id, attrOf(e, "name"), toXml(policyRecord(e, id))});
        } else if (e.name == "dataset") {
            const long long id = nextIdIn(db, s.name(), "dataset");
            Elem metadata("dataset-metadata");
            for (const Elem& m : e.children)
                if (m.name == "metadata") {
                    Elem& f = metadata.add(Elem("owm-metadata-field"));
                    f.add("field-name", attrOf(m, "name"));
                    f.add("field-value", attrOf(m, "value"));
                }
            // Seeded datasets have no application data and start out not conformant. Without
            // metadata fields the column stays empty, which makes datasetRecord leave the element
            // out instead of showing an empty one.
            db.exec("INSERT INTO mgmt_datasets VALUES(?,?,?,?,'',0,?,?,0,0,?)",
                    {s.name(), id, attrOf(e, "name"), attrOf(e, "description"), attrOf(e, "policy"),
                     attrOf(e, "suspended") == "true" ? 1LL : 0LL,
                     metadata.children.empty() ? std::string() : toXml(metadata)});
            // Member names are stored as the config writes them, without passing through
            // memberName. They need the form "<system>:/<volume>/<qtree or ->" for later lookups
            // and the member type to come out right.
            for (const Elem& m : e.children)
                if (m.name == "member")
                    db.exec("INSERT INTO mgmt_members VALUES(?,?,?,?)",
                            {s.name(), nextIdIn(db, s.name(), "member"), id, attrOf(m, "name")});
        }
    }
}

void addMgmtDatasetCalls(HandlerTable& mgmt, HandlerTable&) {
    mgmt["dataset-create"] = datasetCreate;
    mgmt["dataset-destroy"] = datasetDestroy;
    mgmt["dataset-edit-begin"] = editBegin;
    mgmt["dataset-add-member"] = addMember;
    mgmt["dataset-remove-member"] = removeMember;
    mgmt["dataset-modify"] = datasetModify;
    mgmt["dataset-edit-commit"] = editCommit;
    mgmt["dataset-edit-rollback"] = editRollback;
    mgmt["dataset-conform-begin"] = conformBegin;
    mgmt["dataset-list-info-iter-start"] = datasetListStart;
    mgmt["dataset-member-list-info-iter-start"] = memberListStart;
    mgmt["dp-policy-list-iter-start"] = policyListStart;
    // Each pair is the stem of a call name and the element its batches are wrapped in:
    // "dataset-list-info" gives "dataset-list-info-iter-next", which answers with "datasets".
    for (const auto& [list, element] : std::vector<std::pair<std::string, std::string>>{
             {"dataset-list-info", "datasets"},
             {"dataset-member-list-info", "dataset-members"},
             {"dp-policy-list", "dp-policy-infos"},
             {"dp-backup-list", "backups"},
             {"dp-backup-version-list", "backup-versions"},
             {"dp-job-list", "jobs"},
             {"dp-job-progress-event-list", "progress-events"}}) {
        mgmt[list + "-iter-next"] = nextOf(element);
        // One end handler serves all lists, because the tag alone tells what to delete.
        mgmt[list + "-iter-end"] = endIteration;
    }
}

}  // namespace storagesim
