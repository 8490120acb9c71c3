// The data calls of the management-server clients without a server: the request each call and
// release class sends, the records each reply becomes, and the failures each call reports.
// A canned client answers every send with the next prepared reply and keeps what was sent.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/owm/COWMAmber.h"
#include "sbl/owm/COWMBirch.h"
#include "sbl/owm/COWMCedar.h"
#include "sbl/owm/COWMDogwood.h"
#include "sbl/owm/COWMElmwood.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmBackupCalls.h"
#include "sbl/owm/OwmDatasetCalls.h"
#include "sbl/owm/OwmJobRecords.h"
#include "sbl/owm/OwmPolicyRecords.h"
#include "sbl/owm/OwmTextConversions.h"

namespace {

constexpr const char* kPassed = "<results status=\"passed\"/>";

// Replaces only the sending step of a release class. The request is still built, and the reply
// still read, by the real class, so a test sees exactly what that release would put on the wire
// and what it makes of an answer. Each Canned<Release> is a separate type, which is why sentBy and
// repliesOf have to look for the right one.
template <class Release>
class Canned : public Release {
  public:
    // record has to be static, because it runs before the base class and the members of this
    // object are constructed.
    Canned() : Release(record()) {}
    std::vector<std::string> sent;
    // Each send takes one reply from the front. A test that queues replies for several calls must
    // therefore queue them in call order, and a call that sends twice would take the reply meant
    // for the next one.
    std::deque<std::string> replies;  // answered in turn; passed when none is left

    // Stands in for the exchange with the server: the request is kept as text, the next reply is
    // parsed into an element tree, and the tree goes to the caller through reply. This object
    // keeps no pointer to that tree.
    int executeDatasetApi(qa_elem_t* request, qa_elem_t*& reply) override {
        char* text = qa_elem_sprintf(request);
        sent.push_back(text != nullptr ? text : "(none)");
        qa_free(text);
        // The text is copied out before pop_front destroys the queued string, so the parser never
        // reads freed memory.
        std::string xml = replies.empty() ? kPassed : replies.front();
        if (!replies.empty()) replies.pop_front();
        reply = qa_qapi_get_elem_from_raw_xmlinput(xml.c_str());
        // A passed reply gives 0 and a failed one its errno, such as 22255. The calling class
        // turns that number into the exception that the failure cases compare.
        return qa_results_status(reply) == 1 ? 0 : static_cast<int>(qa_results_errno(reply));
    }

  private:
    static OwmServerRecord record() {
        OwmServerRecord r;
        r.serverName = "owmT";
        r.userName = "admin";
        // This version appears again in the text raised for calls that a release does not support.
        r.versionText = "3.6";
        return r;
    }
};

// Builds a failed reply, for example errno="22255" reason="gone". The reason goes into the
// attribute unescaped, so it must not contain quotes or markup characters.
std::string failed(int errorNumber, const std::string& reason = "broken") {
    return "<results status=\"failed\" errno=\"" + std::to_string(errorNumber) + "\" reason=\"" +
           reason + "\"/>";
}

// What one call raised, as "code/status/message"; "ok" when it returned.
std::string outcome(const std::function<void()>& run) {
    // Only the clients' own exception becomes text. Any other exception leaves this function and
    // fails the test, so it cannot pass for an expected outcome.
    try {
        run();
        return "ok";
    } catch (const _tagKVXException& e) {
        return std::to_string(e.code) + "/" + std::to_string(e.status) + "/" + e.message;
    }
}

using Client = std::unique_ptr<COWM>;
// Any name not matched here gives birch, so a misspelt release in a table would run as birch
// without a message.
Client make(const std::string& release) {
    if (release == "elmwood") return std::make_unique<Canned<COWMElmwood>>();
    if (release == "dogwood") return std::make_unique<Canned<COWMDogwood>>();
    if (release == "cedar") return std::make_unique<Canned<COWMCedar>>();
    if (release == "amber") return std::make_unique<Canned<COWMAmber>>();
    return std::make_unique<Canned<COWMBirch>>();
}

// The canned types share no base that declares sent, so each is tried in turn. The order does not
// matter: even if one release class derives from another, Canned of one is never Canned of the
// other. The last cast is to a reference and throws std::bad_cast for a client that make did not
// build.
std::vector<std::string>& sentBy(COWM& c) {
    if (auto* e = dynamic_cast<Canned<COWMElmwood>*>(&c)) return e->sent;
    if (auto* d = dynamic_cast<Canned<COWMDogwood>*>(&c)) return d->sent;
    if (auto* b = dynamic_cast<Canned<COWMBirch>*>(&c)) return b->sent;
    if (auto* a = dynamic_cast<Canned<COWMAmber>*>(&c)) return a->sent;
    return dynamic_cast<Canned<COWMCedar>&>(c).sent;
}

// Returns a reference so that a test can queue replies on the client it holds through the COWM
// base. The lookup works as in sentBy.
std::deque<std::string>& repliesOf(COWM& c) {
    if (auto* e = dynamic_cast<Canned<COWMElmwood>*>(&c)) return e->replies;
    if (auto* d = dynamic_cast<Canned<COWMDogwood>*>(&c)) return d->replies;
    if (auto* b = dynamic_cast<Canned<COWMBirch>*>(&c)) return b->replies;
    if (auto* a = dynamic_cast<Canned<COWMAmber>*>(&c)) return a->replies;
    return dynamic_cast<Canned<COWMCedar>&>(c).replies;
}

// Compares whole request texts, so the order of the elements is checked along with their names and
// values. Much of the table deals with options that are null, empty or unknown to a release,
// because whether these are dropped or sent differs from call to call.
TEST(OwmCalls, EachCallAndReleaseSendsItsRequest) {
    // Options are passed by address and null means "not given", so each value needs a named
    // variable. The same few serve unrelated fields: "d" turns up as a description and as a
    // sub-path, "Backup" as a policy, a node and a job state.
    const std::string ds = "ds1", empty, desc = "d", node = "Backup";
    const bool yes = true, no = false;
    const int32_t id7 = 7, v3 = 3, zero = 0;
    const OwmApplicationInfo app{"app", "host1", "1.0"};
    const std::list<OwmMetadataField> meta{{"k", "v"}};
    // The member as a create takes it. OwmVersionMemberInfo below is the form that a modify takes,
    // and the two are written out differently.
    OwmVersionMemberSpec member;
    member.volumeName = "vol1";
    member.snapshotName = "s1";
    member.snapshotUniqueId = "u1";
    OwmSnapshotContentSpec content;
    content.primaryName = "fs1:/vol1/q1";
    content.primarySnapshotName = "";  // empty texts are not sent in a create
    content.primaryId = 12;
    member.contents = std::list<OwmSnapshotContentSpec>{content};
    const std::list<OwmVersionMemberSpec> members{member};
    OwmVersionMemberInfo info;
    info.volumeId = 0;  // not sent
    info.volumeName = "vol1";
    info.snapshotName = "s1";
    // The two -1 numbers and the empty last text are left out of the request, so just the primary
    // name, snapshot name and unique id appear.
    info.contents.push_back({-1, "fs1:/vol1/q1", "s1", "u1", -1, ""});
    const std::list<OwmVersionMemberInfo> infos{info};
    // The calls need somewhere to put their outputs, but this test does not check them;
    // StartsAndSingleCallsReadTheirReplies does.
    int32_t out = 0;
    std::string tag;
    struct Case {
        const char* what;
        const char* release;
        std::function<void(COWM&)> call;
        std::string request;
    } cases[] = {
        {"create, base, no options", "dogwood",
         [&](COWM& c) { c.qapi_dataset_create(ds, out, nullptr, nullptr, &yes, &yes); },
         "<dataset-create><dataset-name>ds1</dataset-name><is-application-data>true</"
         "is-application-data></dataset-create>"},
        {"create, base, with an empty description and the application", "elmwood",
         [&](COWM& c) { c.qapi_dataset_create(ds, out, &empty, &app, &yes, &yes); },
         "<dataset-create><dataset-name>ds1</dataset-name><application-info><application-name>"
         "app</application-name><application-server-name>host1</application-server-name>"
         "<application-version>1.0</application-version><is-application-responsible-for-"
         "primary-backup>true</is-application-responsible-for-primary-backup></application-info>"
         "<is-application-data>true</is-application-data></dataset-create>"},
        {"create, cedar: the restore flag only with the application", "cedar",
         [&](COWM& c) { c.qapi_dataset_create(ds, out, &desc, nullptr, &yes, &yes); },
         "<dataset-create><dataset-name>ds1</dataset-name><dataset-description>d</"
         "dataset-description><is-application-data>true</is-application-data></dataset-create>"},
        {"create, amber: the retention flag inside the application", "amber",
         [&](COWM& c) { c.qapi_dataset_create(ds, out, nullptr, &app, &no, &yes); },
         "<dataset-create><dataset-name>ds1</dataset-name><application-info><application-name>"
         "app</application-name><application-server-name>host1</application-server-name>"
         "<application-version>1.0</application-version><is-application-responsible-for-"
         "primary-backup>true</is-application-responsible-for-primary-backup><is-application-"
         "managing-primary-backup-retention>true</is-application-managing-primary-backup-"
         "retention></application-info><is-application-data>true</is-application-data>"
         "<requires-non-disruptive-restore>false</requires-non-disruptive-restore>"
         "</dataset-create>"},
        {"modify with no option", "birch",
         [&](COWM& c) {
             // With every option null only the lock id remains, which shows that the class adds no
             // defaults of its own.
             c.qapi_dataset_modify(9, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr);
         },
         "<dataset-modify><edit-lock-id>9</edit-lock-id></dataset-modify>"},
        {"modify, base: is-dp-suspended, no restore flag", "dogwood",
         [&](COWM& c) {
             // Every given option but two reaches the request: the empty text is dropped, and so
             // is the final flag, which this release does not send. Each metadata entry is wrapped
             // in an owm-metadata-field element.
             c.qapi_dataset_modify(9, nullptr, &empty, &meta, &ds, &no, &yes, &node, &yes);
         },
         "<dataset-modify><edit-lock-id>9</edit-lock-id><dataset-name>ds1</dataset-name>"
         "<protection-policy-name-or-id>Backup</protection-policy-name-or-id><is-dp-ignored>"
         "false</is-dp-ignored><is-dp-suspended>true</is-dp-suspended><dataset-metadata>"
         "<owm-metadata-field><field-name>k</field-name><field-value>v</field-value>"
         "</owm-metadata-field></dataset-metadata></dataset-modify>"},
        {"modify, cedar: is-suspended and the restore flag last", "cedar",
         [&](COWM& c) {
             // The same argument that dogwood sends as is-dp-suspended is sent here as
             // is-suspended. A flag that points to false is still sent as false; only a null
             // pointer leaves it out.
             c.qapi_dataset_modify(9, nullptr, nullptr, nullptr, nullptr, nullptr, &yes, nullptr,
                                   &no);
         },
         "<dataset-modify><edit-lock-id>9</edit-lock-id><is-suspended>true</is-suspended>"
         "<requires-non-disruptive-restore>false</requires-non-disruptive-restore>"
         "</dataset-modify>"},
        {"member list start with empty options", "birch",
         [&](COWM& c) {
             // Both empty texts are dropped like null ones, while the dataset name is a required
             // argument and is always in the request.
             c.qapi_dataset_member_list_info_iter_start(ds, out, tag, &empty, &yes, &empty,
                                                        nullptr);
         },
         "<dataset-member-list-info-iter-start><dataset-name-or-id>ds1</dataset-name-or-id>"
         "<include-indirect>true</include-indirect></dataset-member-list-info-iter-start>"},
        {"dataset list start, base ignores the restore flag", "dogwood",
         [&](COWM& c) {
             // The last argument is the restore flag. The base form takes it without error and
             // leaves it out, so a caller gets no sign that the filter had no effect.
             c.dataset_list_info_iter_start(out, tag, &empty, nullptr, nullptr, nullptr, &yes,
                                            nullptr, nullptr, nullptr, nullptr, &yes);
         },
         "<dataset-list-info-iter-start><include-metadata>true</include-metadata>"
         "</dataset-list-info-iter-start>"},
        {"dataset list start, cedar sends it", "cedar",
         [&](COWM& c) {
             // The same last argument as in the dogwood case, now present in the request as
             // requires-non-disruptive-restore.
             c.dataset_list_info_iter_start(out, tag, &ds, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, &yes);
         },
         "<dataset-list-info-iter-start><object-name-or-id>ds1</object-name-or-id><requires-non-"
         "disruptive-restore>true</requires-non-disruptive-restore></dataset-list-info-iter-"
         "start>"},
        {"backup list start: the dataset also when empty", "amber",
         [&](COWM& c) {
             // An empty text is treated in two ways within one call: as the required dataset it is
             // sent as an empty element, as an option further on it is left out.
             c.qapi_dp_backup_list_iter_start(empty, tag, out, nullptr, &id7, nullptr, &no, &empty,
                                              nullptr, &desc);
         },
         "<dp-backup-list-iter-start><dataset-name-or-id></dataset-name-or-id><backup-id>7</"
         "backup-id><include-metadata>false</include-metadata><sub-path>d</sub-path>"
         "</dp-backup-list-iter-start>"},
        {"progress start: the dataset also when empty, history as a number", "birch",
         [&](COWM& c) {
             // Here an optional dataset is sent even when its text is empty, unlike the empty
             // options of the list starts above. The history flag is written as 1 and not as true.
             c.qapi_dp_job_progress_event_list_iter_start(out, tag, &id7, &empty, nullptr, nullptr,
                                                          &yes);
         },
         "<dp-job-progress-event-list-iter-start><job-id>7</job-id><dataset-name-or-id>"
         "</dataset-name-or-id><history>1</history></dp-job-progress-event-list-iter-start>"},
        {"job list start in the table's order", "birch",
         [&](COWM& c) {
             // The arguments give the object before the state, but the request has the state
             // first. The elements follow the order fixed for this call, not the order of the
             // parameters, and the trailing empty text is dropped.
             c.qapi_dp_job_list_iter_start(out, tag, nullptr, &id7, nullptr, nullptr, &ds, &node,
                                           &empty);
         },
         "<dp-job-list-iter-start><max-jobs>7</max-jobs><job-state>Backup</job-state>"
         "<object-name-or-id>ds1</object-name-or-id></dp-job-list-iter-start>"},
        {"a next with an empty tag still sends it", "cedar",
         [&](COWM& c) {
             // The maximum and the tag are both required arguments, so an empty tag is not taken
             // to mean "no tag".
             std::list<OwmPolicyInfo> p;
             c.qapi_dp_policy_list_iter_next(20, empty, p);
         },
         "<dp-policy-list-iter-next><maximum>20</maximum><tag></tag></dp-policy-list-iter-next>"},
        {"version create with no members still sends them", "cedar",
         [&](COWM& c) {
             // A null member list still gives an empty version-members element, while the empty
             // dataset name is dropped. The final flag, true here, is not sent by cedar; the amber
             // case below sends it as is-adding-members.
             c.qapi_dp_backup_version_create(1, 100, out, nullptr, &empty, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, &yes);
         },
         "<dp-backup-version-create><retention-type>daily</retention-type><version-members/>"
         "<version-timestamp>100</version-timestamp></dp-backup-version-create>"},
        {"version create, amber: flat members, adding last", "amber",
         [&](COWM& c) {
             // "Flat" means that the member's fields stand directly in version-members, with no
             // version-member-info around them, and that the metadata pair stands directly in
             // backup-metadata. The primary id 12 is sent, and the empty primary snapshot name is
             // not. Retention 0 becomes hourly.
             c.qapi_dp_backup_version_create(0, 100, out, &members, &ds, &desc, &meta, &yes, &no,
                                             &id7, &yes);
         },
         "<dp-backup-version-create><retention-type>hourly</retention-type><version-members>"
         "<snapshot-contents><primary-id>12</primary-id><primary-name>fs1:/vol1/q1</primary-name>"
         "</snapshot-contents><snapshot-name>s1</snapshot-name><snapshot-unique-id>u1</snapshot-"
         "unique-id><volume-name>vol1</volume-name></version-members><version-timestamp>100</"
         "version-timestamp><dataset-name-or-id>ds1</dataset-name-or-id><backup-description>d</"
         "backup-description><backup-metadata><field-name>k</field-name><field-value>v</"
         "field-value></backup-metadata><is-complete>true</is-complete><is-for-propagation>"
         "false</is-for-propagation><storageset-id>7</storageset-id><is-adding-members>true</"
         "is-adding-members></dp-backup-version-create>"},
        {"version modify, retention 5 not sent, cedar's node", "cedar",
         [&](COWM& c) {
             // Unlike a create, a modify wraps each member in version-member-info and each content
             // in snapshot-member-info. Texts behave differently too: the member's unique id was
             // never set and still goes out as an empty element, as does the empty status name.
             // The last flag is not sent by cedar.
             c.qapi_dp_backup_version_modify(&id7, nullptr, nullptr, &infos, nullptr, nullptr,
                                             nullptr, nullptr, &empty, nullptr, 5, &node, &yes);
         },
         "<dp-backup-version-modify><backup-id>7</backup-id><version-members><version-member-"
         "info><snapshot-contents><snapshot-member-info><primary-name>fs1:/vol1/q1</primary-"
         "name><primary-snapshot-name>s1</primary-snapshot-name><primary-snapshot-unique-id>u1"
         "</primary-snapshot-unique-id></snapshot-member-info></snapshot-contents><snapshot-"
         "name>s1</snapshot-name><snapshot-unique-id></snapshot-unique-id><volume-name>vol1</"
         "volume-name></version-member-info></version-members><backup-status-name></backup-"
         "status-name><node-name-or-id>Backup</node-name-or-id></dp-backup-version-modify>"},
        {"version modify, base: an unknown retention is sent empty", "elmwood",
         [&](COWM& c) {
             // Retention 9 has no name, so the element is sent with an empty text, whereas 5 in
             // the case above leaves the element out altogether. The node and the last flag do not
             // appear, because the base form does not send them.
             c.qapi_dp_backup_version_modify(nullptr, &meta, nullptr, nullptr, nullptr, &v3,
                                             nullptr, nullptr, nullptr, nullptr, 9, &node, &yes);
         },
         "<dp-backup-version-modify><backup-metadata><owm-metadata-field><field-name>k</field-"
         "name><field-value>v</field-value></owm-metadata-field></backup-metadata><backup-"
         "version>3</backup-version><retention-type></retention-type></dp-backup-version-"
         "modify>"},
        {"version delete, base drops the deletion flags", "amber",
         [&](COWM& c) { c.qapi_dp_backup_version_delete(nullptr, &v3, &ds, &empty, &yes, &no); },
         "<dp-backup-version-delete><backup-version>3</backup-version><dataset-name-or-id>ds1"
         "</dataset-name-or-id></dp-backup-version-delete>"},
        {"version delete, birch sends them as numbers", "birch",
         [&](COWM& c) {
             // The two flags become 1 and 0 here, where the flags of a version create are written
             // true and false. The amber case above passes the same kind of flags and sends
             // neither.
             c.qapi_dp_backup_version_delete(&id7, nullptr, nullptr, &node, &yes, &no);
         },
         "<dp-backup-version-delete><backup-id>7</backup-id><node-name>Backup</node-name><allow-"
         "deferred-delete>1</allow-deferred-delete><delete-multiple-backups>0</delete-multiple-"
         "backups></dp-backup-version-delete>"},
        {"backup start", "birch",
         [&](COWM& c) { c.qapi_dp_backup_start(ds, 2, out, &empty, &node); },
         "<dp-backup-start><backup-destination>Backup</backup-destination><dataset-name-or-id>"
         "ds1</dataset-name-or-id><retention-type>weekly</retention-type></dp-backup-start>"},
        {"location: path fields when present, also empty", "birch",
         [&](COWM& c) {
             // The fields of a path are optional values, so presence decides and not content: the
             // empty path is sent because it was set. The version pointer works the same way, so
             // version 0 is sent, yet the empty text option at the end is dropped.
             std::list<OwmBackupLocation> l;
             OwmBackupPathSpec p;
             p.memberId = 4;
             p.path = "";
             c.qapi_dp_backup_get_location({p}, l, nullptr, &zero, &empty);
         },
         "<dp-backup-get-location><backup-version>0</backup-version><paths><dp-backup-path-"
         "info><member-id>4</member-id><path></path></dp-backup-path-info></paths></dp-backup-"
         "get-location>"},
        {"restore to primary", "birch",
         [&](COWM& c) {
             // The four fields are member, path, snapshot name and snapshot unique id. The last
             // has no value, so no element is written for it.
             OwmRestorePathSpec p{"fs1:/vol1/q1", "/f1", std::string("s1"), std::nullopt};
             // The backup is chosen by id here, with the version null; the new-path case below
             // does the reverse.
             c.restore_to_primary(ds, {p}, out, &id7, nullptr);
         },
         "<dp-restore-to-primary><backup-id>7</backup-id><dataset-name-or-id>ds1</dataset-name-"
         "or-id><paths><dp-path-info><member-name-or-id>fs1:/vol1/q1</member-name-or-id><path>"
         "/f1</path><primary-snapshot-name>s1</primary-snapshot-name></dp-path-info></paths>"
         "</dp-restore-to-primary>"},
        {"restore to new paths", "dogwood",
         [&](COWM& c) {
             // The snapshot name has no value and the unique id has one, so only the id is
             // written. The destination host and path are separate elements, while the member name
             // keeps its host as part of the text.
             OwmRecoverMemberSpec m{"fs1", "/vol/vol1/new", "fs1:/vol1/-",
                                    "/f1", std::nullopt,    std::string("u1")};
             c.qapi_dp_restore_to_new_path(ds, {m}, out, nullptr, &v3, &no);
         },
         "<dp-restore-to-new-path><backup-version>3</backup-version><dataset-name-or-id>ds1</"
         "dataset-name-or-id><migrate-relationship>false</migrate-relationship><members><dp-"
         "recover-member-info><destination-host>fs1</destination-host><destination-path>/vol/"
         "vol1/new</destination-path><member-name-or-id>fs1:/vol1/-</member-name-or-id><path>"
         "/f1</path><primary-snapshot-unique-id>u1</primary-snapshot-unique-id></dp-recover-"
         "member-info></members></dp-restore-to-new-path>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client for every case, so that sent holds the requests of this call alone. No
        // reply is queued, so each call gets the plain passed one and has to accept a reply
        // without any data.
        Client client = make(c.release);
        c.call(*client);
        // Stops before the index below if nothing was sent, and also catches a call that sends
        // more than one request.
        ASSERT_EQ(sentBy(*client).size(), 1u);
        EXPECT_EQ(sentBy(*client)[0], c.request);
    }
}

// Reply elements of one next call and the records they become.
std::string nextReply(const char* list, const std::string& children, const char* records = "") {
    // The records argument is ready markup, such as "<records>7</records>", and goes in front of
    // the list. Left empty, the reply carries no count at all, which the readers report as -1.
    return std::string("<results status=\"passed\">") + records + "<" + list + ">" + children +
           "</" + list + "></results>";
}

// The replies leave out many fields on purpose. What is checked is therefore mostly the default
// each field takes, along with the fields that only some releases read.
TEST(OwmCalls, DatasetAndMemberRecordsTakeTheirDefaultsAndWords) {
    for (const char* release : {"dogwood", "cedar"}) {
        SCOPED_TRACE(release);
        Client c = make(release);
        // The child names x, y, r and other are arbitrary: the readers take every child of a list
        // as one record, whatever it is called. The second metadata pair has no name, and the
        // conformance results appear both inside and outside the status.
        repliesOf(*c).push_back(nextReply(
            "datasets",
            "<dataset-info><dataset-name>ds1</dataset-name><dataset-id>4</dataset-id>"
            "<is-protected>false</is-protected><requires-non-disruptive-restore>true"
            "</requires-non-disruptive-restore><dataset-metadata><x><field-name>k</field-name>"
            "<field-value>v</field-value></x><y><field-value>w</field-value></y>"
            "</dataset-metadata><dataset-status><protection-status>protected</protection-status>"
            "<conformance-check-results><r><conformance-job-id>3</conformance-job-id></r>"
            "</conformance-check-results></dataset-status><conformance-check-results><r/>"
            "</conformance-check-results></dataset-info><other/>",
            "<records>7</records>"));
        // One leftover record is in the list beforehand. Two records afterwards show that the
        // batch was replaced; appending would have given three.
        std::list<OwmDatasetInfo> datasets{OwmDatasetInfo{}};
        int32_t records = 0;
        c->qapi_dataset_list_info_iter_next(2, "t1", datasets, records);
        EXPECT_EQ(records, 7);  // the reported count is handed on as it is
        ASSERT_EQ(datasets.size(), 2u);
        const OwmDatasetInfo& d = datasets.front();
        EXPECT_EQ(d.datasetName + "/" + std::to_string(d.datasetId), "ds1/4");
        EXPECT_FALSE(d.isProtected);
        // None of these three flags is in the reply, and all read as true. Only is-protected was
        // sent, as false, so an absent flag must not be taken for false.
        EXPECT_TRUE(d.isDpIgnored && d.isDpSuspended && d.isApplicationData);
        // The reply carries the flag for both releases, but only cedar reads it; dogwood keeps
        // false.
        EXPECT_EQ(d.requiresNonDisruptiveRestore, std::string(release) == "cedar");
        ASSERT_EQ(d.metadata.size(), 2u);
        // The pair without a field-name is kept with an empty name and not skipped.
        EXPECT_EQ(d.metadata.back().name + "=" + d.metadata.back().value, "=w");
        EXPECT_EQ(d.status.protectionStatus, "protected");
        ASSERT_EQ(d.status.conformanceResults.size(), 1u);  // none read outside the status
        EXPECT_EQ(d.status.conformanceResults.front().conformanceJobId, 3);
        // Comes from the empty element at the end of the list: it still counts as a record, with
        // -1 for its numbers and empty texts.
        const OwmDatasetInfo& other = datasets.back();
        EXPECT_EQ(other.datasetId, -1);
        EXPECT_EQ(other.memberCount, -1);
        EXPECT_TRUE(other.status.protectionStatus.empty());
    }
    Client c = make("birch");
    // Mixes a word in capitals, a word no status has, a member type in small letters and a wholly
    // empty second member. The reply also has no records element.
    repliesOf(*c).push_back(nextReply(
        "dataset-members",
        "<m><member-id>5</member-id><member-name>fs1:/vol1/q1</member-name><member-status>"
        "WARNING</member-status><member-perf-status>odd</member-perf-status><member-type>"
        "oshf_directory</member-type><dp-node-name>Primary data</dp-node-name></m><m/>"));
    std::list<OwmDatasetMemberInfo> members;
    int32_t records = 0;
    c->qapi_dataset_member_list_info_iter_next(10, "t", members, records);
    // A reply without a count overwrites the caller's 0 with -1, so 0 keeps its own meaning of "no
    // records".
    EXPECT_EQ(records, -1);
    ASSERT_EQ(members.size(), 2u);
    EXPECT_EQ(members.front().status, OWM_STATUS_WARNING);
    EXPECT_EQ(members.front().perfStatus, OWM_STATUS_UNKNOWN);
    EXPECT_EQ(members.front().memberType, OWM_MEMBER_OSHF_DIRECTORY);
    // value_or("absent") tells an optional without a value from one that holds an empty text. The
    // second member has no dp-node-name, and its field still holds a value, the empty text.
    EXPECT_EQ(members.front().dpNodeName.value_or("absent"), "Primary data");
    EXPECT_EQ(members.back().dpNodeName.value_or("absent"), "");
    EXPECT_EQ(members.back().status, OWM_STATUS_UNKNOWN);
    EXPECT_EQ(members.back().memberType, OWM_MEMBER_UNKNOWN);
}

TEST(OwmCalls, PolicyRecordsKeepTheirNodesAndConnectionsInOrder) {
    Client c = make("cedar");
    // The connections come before the nodes, the second connection has neither id nor ends, and
    // the second node has no id. The second policy has no content element at all.
    repliesOf(*c).push_back(nextReply(
        "dp-policy-infos",
        "<p><id>2</id><is-modifiable>true</is-modifiable><dp-policy-content><name>Back up</name>"
        "<dp-policy-connections><k><id>1</id><type>MIRROR</type><from-node-name>Primary data"
        "</from-node-name></k><k><type>copy</type></k></dp-policy-connections><dp-policy-nodes>"
        "<n><name>Primary data</name><id>1</id><hourly-retention-count>4</hourly-retention-"
        "count></n><n><name>Backup</name><daily-retention-duration>86400</daily-retention-"
        "duration></n></dp-policy-nodes></dp-policy-content></p><p><id>3</id></p>"));
    // Three empty policies to start with, a number that differs from the two in the reply, so that
    // replacing and keeping cannot look alike.
    std::list<OwmPolicyInfo> policies(3);
    c->qapi_dp_policy_list_iter_next(5, "t", policies);
    ASSERT_EQ(policies.size(), 2u);  // the earlier batch is gone
    const OwmPolicyInfo& p = policies.front();
    EXPECT_EQ(p.name, "Back up");
    EXPECT_TRUE(p.isModifiable);
    // Both flags are absent from the reply and read as false, unlike the dataset flags, whose
    // default is true. The default belongs to the field, not to the type.
    EXPECT_FALSE(p.isApplicationCompatible || p.isNonDisruptiveRestoreCompatible);
    ASSERT_EQ(p.connections.size(), 2u);
    EXPECT_EQ(p.connections.front().type, OWM_CONNECTION_MIRROR);
    // "copy" is not a connection word. The connection is kept with the unknown type, so the list
    // still has one record for each element of the reply.
    EXPECT_EQ(p.connections.back().type, OWM_CONNECTION_UNKNOWN);
    ASSERT_EQ(p.nodes.size(), 2u);
    EXPECT_EQ(p.nodes.front().name + "," + p.nodes.back().name, "Primary data,Backup");
    EXPECT_EQ(p.nodes.front().hourlyRetentionCount, 4);
    EXPECT_EQ(p.nodes.back().dailyRetentionDuration, 86400);
    // A node without an id gets -1 and keeps its place in the list, where its name still
    // identifies it.
    EXPECT_EQ(p.nodes.back().id, -1);
    EXPECT_EQ(policies.back().id, 3);  // no content: no name, nodes or connections
    EXPECT_TRUE(policies.back().name.empty() && policies.back().nodes.empty());
}

// One backup with more fields than the older releases read. Every release gets this same text, so
// differences in the records come from the reading class and not from the reply.
const char* const kBackup =
    "<b><backup-id>11</backup-id><backup-version>100</backup-version><node-name>Backup"
    "</node-name><node-id>2</node-id><source-node-name>Primary data</source-node-name>"
    "<is-adding-members>true</is-adding-members><backup-transfer-infos><t><source-node-name>"
    "Primary data</source-node-name><destination-node-id>2</destination-node-id><backup-"
    "transfer-needed>true</backup-transfer-needed></t></backup-transfer-infos><version-members>"
    "<v><snapshot-name>s1</snapshot-name><volume-id>9</volume-id><snapshot-contents><c><primary-"
    "name>fs1:/vol1/q1</primary-name></c><c><primary-name>fs1:/vol1/-</primary-name></c>"
    "</snapshot-contents></v><v/></version-members><backup-metadata><f><field-name>a</field-"
    "name></f></backup-metadata></b>";

TEST(OwmCalls, BackupRecordsReadWhatEachReleaseReads) {
    // The three values per release show how the reading grows: cedar adds the node id, amber the
    // adding flag, and birch the transfer records. A release that does not read a field leaves its
    // default, which is -1, false or an empty list.
    struct Case {
        const char* release;
        int32_t nodeId;
        bool adding;
        size_t transfers;
    } cases[] = {
        {"elmwood", -1, false, 0}, {"dogwood", -1, false, 0}, {"cedar", 2, false, 0},
        {"amber", 2, true, 0},     {"birch", 2, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.release);
        Client c = make(k.release);
        repliesOf(*c).push_back(nextReply("backups", kBackup));
        std::list<OwmBackupInfo> backups;
        int32_t records = 0;
        c->qapi_dp_backup_list_iter_next(1, "t", backups, records);
        ASSERT_EQ(backups.size(), 1u);
        const OwmBackupInfo& b = backups.front();
        EXPECT_EQ(b.backupId, 11);
        EXPECT_EQ(b.nodeName, "Backup");
        EXPECT_EQ(b.nodeId, k.nodeId);
        EXPECT_EQ(b.isAddingMembers, k.adding);
        // The reply has no such element, so this checks the default, true, in every release.
        EXPECT_TRUE(b.isForPropagation);
        ASSERT_EQ(b.transferInfos.size(), k.transfers);
        if (k.transfers > 0) {
            EXPECT_EQ(b.transferInfos.front().sourceNodeName, "Primary data");
            EXPECT_EQ(b.transferInfos.front().destinationNodeId, 2);
            // The reply says true for this transfer, yet the record holds false. A caller must not
            // draw a conclusion from this field when the record came from the backup list.
            EXPECT_FALSE(b.transferInfos.front().transferNeeded);  // not read by this list
        }
        ASSERT_EQ(b.versionMembers.size(), 2u);
        const OwmVersionMemberInfo& m = b.versionMembers.front();
        EXPECT_EQ(m.volumeId, 9);
        ASSERT_EQ(m.contents.size(), 2u);
        EXPECT_EQ(m.contents.back().primaryName, "fs1:/vol1/-");
        // The second member is an empty element: it stays in the list, with no contents, so
        // members keep the order and number of the reply.
        EXPECT_TRUE(b.versionMembers.back().contents.empty());
        ASSERT_EQ(b.metadata.size(), 1u);
        EXPECT_EQ(b.metadata.front().name, "a");
    }
}

TEST(OwmCalls, BackupVersionRecordsAndTheReleasesWithoutThem) {
    // The first version has metadata at two levels, inside the backup id record and next to it,
    // and neither version has a status. The second version holds a single flag.
    const char* const version =
        "<bv><backup-version>100</backup-version><backup-id-infos><i><backup-id>11</backup-id>"
        "<job-id>5</job-id><node-name>Backup</node-name><backup-metadata><f><field-name>k"
        "</field-name><field-value>v</field-value></f></backup-metadata></i></backup-id-infos>"
        "<backup-metadata><f><field-name>outside</field-name></f></backup-metadata>"
        "<backup-transfer-infos><t><job-id>5</job-id></t></backup-transfer-infos></bv>"
        "<bv><is-fully-propagated>false</is-fully-propagated></bv>";
    for (const char* release : {"cedar", "amber", "birch"}) {
        SCOPED_TRACE(release);
        Client c = make(release);
        repliesOf(*c).push_back(nextReply("backup-versions", version, "<records>2</records>"));
        std::list<OwmBackupVersionInfo> versions;
        int32_t records = 0;
        c->qapi_dp_backup_version_list_iter_next(20, "t", versions, records);
        ASSERT_EQ(versions.size(), 2u);
        const OwmBackupVersionInfo& v = versions.front();
        // No status is in the reply, and 5 is what an absent one becomes. The second version shows
        // the same default.
        EXPECT_EQ(v.backupStatus, 5);
        // Absent in the first version and false in the second, so the default of this flag is
        // true.
        EXPECT_TRUE(v.isFullyPropagated);
        EXPECT_FALSE(versions.back().isFullyPropagated);
        EXPECT_EQ(versions.back().backupStatus, 5);
        ASSERT_EQ(v.backupIdInfos.size(), 1u);
        EXPECT_EQ(v.backupIdInfos.front().jobId, 5);
        ASSERT_EQ(v.backupIdInfos.front().metadata.size(), 1u);
        // The name is k and not outside: the metadata read into this record is the one within the
        // backup id element.
        EXPECT_EQ(v.backupIdInfos.front().metadata.front().name, "k");
        // Cedar has the version calls but does not read the transfer records, so for it the list
        // stays empty although the reply has one.
        const bool transfers = std::string(release) != "cedar";
        ASSERT_EQ(v.transferInfos.size(), transfers ? 1u : 0u);
        if (transfers) {
            // The transfer has only a job id, so here the flag defaults to true. In a backup list
            // the same field stays false, so its meaning depends on the call that filled the
            // record.
            EXPECT_TRUE(v.transferInfos.front().transferNeeded);
        }
    }
    for (const char* release : {"elmwood", "dogwood"}) {
        SCOPED_TRACE(release);
        Client c = make(release);
        std::string tag;
        int32_t records = 0;
        std::list<OwmBackupVersionInfo> versions;
        // The full text is compared once, with the request name and the version from the client's
        // record. The two calls below compare only the six characters of "51/127", the code and
        // the status.
        EXPECT_EQ(outcome([&] {
                      c->qapi_dp_backup_version_list_iter_start("ds1", tag, records, nullptr,
                                                                nullptr, nullptr, nullptr, nullptr,
                                                                nullptr, nullptr);
                  }),
                  "51/127/The qapi (dp-backup-version-list-iter-start) not supported in OWM "
                  "version 3.6");
        EXPECT_EQ(outcome([&] {
                      c->qapi_dp_backup_version_list_iter_next(1, "t", versions, records);
                  }).substr(0, 6),
                  "51/127");
        EXPECT_EQ(outcome([&] { c->qapi_dp_backup_version_list_iter_end("t"); }).substr(0, 6),
                  "51/127");
        // The calls raise before they send anything, so a server of such a release never gets a
        // request it does not know.
        EXPECT_TRUE(sentBy(*c).empty());
    }
}

TEST(OwmCalls, JobAndProgressEventRecords) {
    Client c = make("birch");
    // 4294967298 is 2^32 + 2, one of the smallest values that show what happens to a count beyond
    // 32 bits. The second job is an empty element and takes the defaults.
    repliesOf(*c).push_back(
        nextReply("jobs",
                  "<j><job-id>5</job-id><job-state>running</job-state><bytes-transferred>4294967298"
                  "</bytes-transferred><dataset-name>ds1</dataset-name></j><j/>"));
    std::list<OwmJobInfo> jobs;
    int32_t records = 0;
    c->qapi_dp_job_list_iter_next(1, "t", jobs, records);
    ASSERT_EQ(jobs.size(), 2u);
    // Only the remainder after 2^32 is left, so a large transfer can read as a small number. An
    // absent count is -1, as the last job shows.
    EXPECT_EQ(jobs.front().bytesTransferred, 2);  // the low 32 bits
    EXPECT_EQ(jobs.front().jobState, "running");
    EXPECT_EQ(jobs.back().bytesTransferred, -1);
    EXPECT_EQ(jobs.back().jobId, -1);

    // The same client goes on with a second reply. The event words differ in letter case, and
    // "job-ended" is close to the word that means the end of a job without being it.
    repliesOf(*c).push_back(nextReply(
        "progress-events",
        "<e><event-type>Restore-Progress</event-type><event-status>WARNING</event-status>"
        "<dp-progress-restore-info><member-name>fs1:/vol1/q1</member-name><path>/f1</path>"
        "</dp-progress-restore-info></e><e><event-type>job-ended</event-type><error-message>"
        "disk full</error-message></e><e><event-type>JOB-END</event-type></e>"));
    // Four leftover events against three in the reply, so a list that was not replaced would show
    // in the size.
    std::list<OwmProgressEventInfo> events(4);
    c->qapi_dp_job_progress_event_list_iter_next(10, "t", events, records);
    ASSERT_EQ(events.size(), 3u);
    auto e = events.begin();
    EXPECT_EQ(e->eventType, OWM_EVENT_RESTORE_PROGRESS);
    EXPECT_EQ(e->eventStatus, OWM_EVENT_STATUS_WARNING);
    // An event without an error-message element still has a value here, the empty text. Testing
    // the optional for a value therefore does not tell whether there was an error.
    EXPECT_EQ(e->errorMessage.value_or("absent"), "");
    // The restore details are different: they have no value for the second event, which came
    // without that element, so they must be tested before use. Within them, absent fields again
    // hold -1 or an empty text.
    ASSERT_TRUE(e->restoreInfo.has_value());
    EXPECT_EQ(e->restoreInfo->bytesTransferred.value_or(0), -1);
    EXPECT_EQ(e->restoreInfo->destinationPath.value_or("absent"), "");
    EXPECT_EQ(e->restoreInfo->path, "/f1");
    ++e;
    // The word has to match as a whole: "job-ended" is not taken as the end of the job, while
    // "JOB-END" is, whatever its letter case.
    EXPECT_EQ(e->eventType, OWM_EVENT_OTHER);
    EXPECT_EQ(e->eventStatus, OWM_EVENT_STATUS_OTHER);
    EXPECT_EQ(e->errorMessage.value_or("absent"), "disk full");
    EXPECT_FALSE(e->restoreInfo.has_value());
    // The increment comes first, so this looks at the third event.
    EXPECT_EQ((++e)->eventType, OWM_EVENT_JOB_END);
}

TEST(OwmCalls, StartsAndSingleCallsReadTheirReplies) {
    Client c = make("birch");
    // All calls below share this client and its queue. Each reply is queued just before the call
    // that is to take it, and a call without one gets the plain passed reply.
    auto& replies = repliesOf(*c);
    // Starting values that no reply contains, so the empty tag and -1 below must have been written
    // by the call and not left over.
    std::string tag = "before";
    int32_t records = 9;
    replies.push_back(kPassed);
    c->qapi_dp_policy_list_iter_start(records, tag, nullptr);
    EXPECT_EQ(tag, "");
    EXPECT_EQ(records, -1);
    replies.push_back("<results status=\"passed\"><records>3</records><tag>t9</tag></results>");
    c->qapi_dataset_member_list_info_iter_start("ds1", records, tag, nullptr, nullptr, nullptr,
                                                nullptr);
    EXPECT_EQ(tag + "/" + std::to_string(records), "t9/3");

    // A leftover result, as with the lists of the next calls: two results afterwards mean that the
    // old one is gone.
    std::list<OwmDryRunResult> results{OwmDryRunResult{}};
    replies.push_back(
        "<results status=\"passed\"><dry-run-results><r><dry-run-action>add</dry-run-action>"
        "</r><r><dry-run-effect>none</dry-run-effect></r></dry-run-results></results>");
    c->qapi_dataset_edit_commit(4, true, &results);
    ASSERT_EQ(results.size(), 2u);
    // Each result has just one of the two fields, and the other stays empty, so neither record
    // picks up a value from its neighbour.
    EXPECT_EQ(results.front().action + "|" + results.back().effect, "add|none");

    // Begins with a leftover location, which must not survive the first call.
    std::list<OwmBackupLocation> locations{OwmBackupLocation{}};
    replies.push_back(
        "<results status=\"passed\"><backup-locations><l><member-name>fs1:/vol1/q1</member-name>"
        "<secondary-qtree-name>bk1:/bk/ds1_q1</secondary-qtree-name><path-found>false"
        "</path-found></l><l/></backup-locations></results>");
    c->qapi_dp_backup_get_location({}, locations, nullptr, nullptr, nullptr);
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_FALSE(locations.front().pathFound);
    EXPECT_EQ(locations.front().secondaryQtreeName, "bk1:/bk/ds1_q1");
    // The empty location counts as found, because an absent path-found reads as true. Only an
    // explicit false, as in the first one, says otherwise.
    EXPECT_TRUE(locations.back().pathFound);
    EXPECT_EQ(locations.back().volumeId, -1);
    // The queue is empty, so the reply has no backup-locations element. The list is emptied all
    // the same, and the caller does not keep the two locations of the call before.
    c->qapi_dp_backup_get_location({}, locations, nullptr, nullptr, nullptr);  // no list
    EXPECT_TRUE(locations.empty());

    int32_t id = 0;
    replies.push_back("<results status=\"passed\"><job-id>17</job-id></results>");
    c->qapi_dp_backup_start("ds1", 1, id, nullptr, nullptr);
    EXPECT_EQ(id, 17);
    c->qapi_dataset_create("ds2", id, nullptr, nullptr, nullptr, nullptr);
    // A create that passes but returns no id gives -1, and the 17 of the backup start before it
    // does not stay.
    EXPECT_EQ(id, -1);

    std::string reply;
    replies.push_back("<results status=\"passed\"><version>4.1</version></results>");
    // Sends a request that is already text. It goes through the same sending step as the built
    // ones, and the whole results element comes back as text for the caller to read.
    c->qapi_owm_request("<owm-about/>", reply);
    EXPECT_EQ(reply, "<results status=\"passed\"><version>4.1</version></results>");
    // The earlier calls left their requests in sent too, so only the last one is compared.
    EXPECT_EQ(sentBy(*c).back(), "<owm-about/>");
}

TEST(OwmCalls, FailuresNameTheirCodeAndKeepTheCallersLists) {
    // The access-denied text takes its user and server from this global and not from the client,
    // whose own record says admin and owmT. It is cleared at the end so that later tests do not
    // find these names.
    datasetOWMInfo = {"kvuser", "owm1"};
    int32_t out = 0, records = 0;
    std::string tag = "keep";
    const int32_t v3 = 3, id7 = 7;
    const std::string ds = "ds1";
    // The first number of raised belongs to the call, the second to the kind of failure: errno
    // 22255 gives status 93 from an edit begin as well as from a list end, and 13001 gives 903
    // from many calls. Exceptions are a raw request, which gives 127 for 13001, and the few
    // failures that have a code and text of their own.
    struct Case {
        const char* what;
        const char* release;
        std::string reply;
        std::function<void(COWM&)> call;
        std::string raised;
    } cases[] = {
        {"create denied: the roles text", "birch", failed(22256),
         [&](COWM& c) { c.qapi_dataset_create(ds, out, nullptr, nullptr, nullptr, nullptr); },
         "17/95/Access denied for user kvuser on Overwatch server owm1. Please assign "
         "GlobalDataProtection and GlobalRestore roles to kvuser user."},
        {"edit begin", "birch", failed(22255, "no such dataset"),
         [&](COWM& c) { c.qapi_dataset_edit_begin(ds, out, false); },
         "20/93/Failed to open a edit session on dataset ds1, error(22255):no such dataset"},
        {"add member of another dataset", "birch", failed(22293, "in ds0"),
         [&](COWM& c) { c.qapi_dataset_add_member({"fs1:/vol1/q1"}, 4, false); },
         "19/98/Failed to add member to dataset. LockID = 4, error(22293):in ds0"},
        {"remove tolerates an unknown object", "birch", failed(22255),
         [&](COWM& c) { c.qapi_dataset_remove_member({"fs1:/vol1/q1"}, 4, true); }, "ok"},
        {"remove tolerates a non-member", "birch", failed(22242),
         [&](COWM& c) { c.qapi_dataset_remove_member({"fs1:/vol1/q1"}, 4, true); }, "ok"},
        {"remove without the flag", "birch", failed(22242),
         [&](COWM& c) { c.qapi_dataset_remove_member({"fs1:/vol1/q1"}, 4, false); },
         "27/903/Failed to remove members from the dataset, LockID = 4, error(22242):broken"},
        {"delete of an unknown version", "birch", failed(22281, "gone"),
         [&](COWM& c) {
             // An unknown version has its own code, 58, and names the version and the dataset.
             // Other failures of the same call give 46, as the next two cases show.
             c.qapi_dp_backup_version_delete(nullptr, &v3, &ds, nullptr, nullptr, nullptr);
         },
         "58/94/Backup version 3 for dataset ds1 not found, error(22281): gone"},
        {"delete by id", "birch", failed(13001),
         [&](COWM& c) {
             // Deleting by id needs no dataset, so the text has an empty place where its name
             // would be. With an id the message names the id; without one, as in the case below,
             // the version.
             c.qapi_dp_backup_version_delete(&id7, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "46/903/Failed to delete backup id: 7 for dataset , error(13001):broken"},
        {"delete by version", "birch", failed(13001),
         [&](COWM& c) {
             c.qapi_dp_backup_version_delete(nullptr, &v3, &ds, nullptr, nullptr, nullptr);
         },
         "46/903/Failed to delete backup version: 3 for dataset ds1, error(13001):broken"},
        {"dataset list start, cedar on 22255", "cedar", failed(22255, "none"),
         [&](COWM& c) {
             // For errno 22255 the cedar form names the dataset and gives code 15. The base form,
             // further down, keeps the general code 37 for the same reply, so a caller cannot rely
             // on 15 in every release.
             c.dataset_list_info_iter_start(out, tag, &ds, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "15/93/Dataset ds1 not found, error(22255):none"},
        {"dataset list start, cedar on 2", "birch", failed(2, "no route"),
         [&](COWM& c) {
             // Errno 2 is reported as error 8 with a fixed text, and the reason "no route" from
             // the reply is not passed on. Birch behaves like cedar here.
             c.dataset_list_info_iter_start(out, tag, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "37/903/Failed to open dataset info, error(8):OWM Server not configured or unavailable"},
        {"dataset list start, base on 22255", "dogwood", failed(22255, "none"),
         [&](COWM& c) {
             // Only the code and the text differ from cedar: the status is 93 in both, so it is
             // the part that identifies an unknown dataset in either release.
             c.dataset_list_info_iter_start(out, tag, &ds, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         "37/93/Failed to open dataset info, error(22255):none"},
        {"policy start without a name", "birch", failed(13001),
         [&](COWM& c) { c.qapi_dp_policy_list_iter_start(out, tag, nullptr); },
         "29/903/Failed to open dp policy , error(13001):broken"},
        {"job list end", "birch", failed(22255, "no tag"),
         [&](COWM& c) { c.qapi_dp_job_list_iter_end("t5"); },
         "36/93/Failed to close dp job list, TAG = t5, error(22255):no tag"},
        {"progress start without a job", "birch", failed(13001),
         [&](COWM& c) {
             // No job id was given, and the message shows 0 in its place.
             c.qapi_dp_job_progress_event_list_iter_start(out, tag, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr);
         },
         "54/903/Failed to start the job progress iterator for jobid 0. error(13001): broken"},
        {"restore to primary", "birch", failed(13001),
         [&](COWM& c) { c.restore_to_primary(ds, {}, out, &id7, nullptr); },
         "32/903/Failed to restore dataset ds1 to primary location from backup ID 7,     "
         "error(13001):broken"},
        {"a raw request", "birch", failed(13001, "no such call"),
         [&](COWM& c) {
             // A raw request has a text without the errno, made from the reason alone, so the
             // 13001 of the reply cannot be recovered from the message.
             std::string reply;
             c.qapi_owm_request("<no-call/>", reply);
         },
         "59/127/owm_request failed with the error = no such call"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Client c = make(k.release);
        repliesOf(*c).push_back(k.reply);
        // "ok" is compared like any other outcome, so the cases that tolerate a failure use the
        // same path: for those the call has to return although the reply failed.
        EXPECT_EQ(outcome([&] { k.call(*c); }), k.raised);
    }
    EXPECT_EQ(tag, "keep");  // a failed start writes no output

    // A failed next leaves the batch the caller holds.
    Client c = make("birch");
    // A caller that loops over batches still has its last two records and its count of 4 after the
    // exception, so the outputs may be written only once the reply is known to have passed.
    repliesOf(*c).push_back(failed(22255));
    std::list<OwmBackupInfo> backups(2);
    records = 4;
    EXPECT_EQ(outcome([&] { c->qapi_dp_backup_list_iter_next(1, "t", backups, records); }),
              "41/93/Failed to close dp policy, TAG = t, error(22255):broken");
    EXPECT_EQ(backups.size(), 2u);
    EXPECT_EQ(records, 4);
    // Reached even when a comparison above fails, since this test uses no assertion that would end
    // it early.
    datasetOWMInfo = {};
}

TEST(OwmCalls, TheWordsOfTheEnumerations) {
    // 4 is the last retention with a name. Numbers on either side of the range give an empty text
    // and no error, so a caller has to check for the empty name itself.
    EXPECT_EQ(getRetentionTypeName(4), "unlimited");
    EXPECT_EQ(getRetentionTypeName(5), "");
    EXPECT_EQ(getRetentionTypeName(-1), "");
    struct Case {
        // The converters share one signature, which lets a single table run all of them; the code
        // is compared as a plain number.
        int (*convert)(const std::string&);
        const char* word;
        int code;
    } cases[] = {
        {getConnectionTypeCode, "Backup", 0},
        {getConnectionTypeCode, "", -1},
        {getStatusLevelCode, "EMERGENCY", 6},
        {getStatusLevelCode, "unknown", -1},
        {getStatusLevelCode, "normal", 0},
        {getMemberTypeCode, "Qtree", 1},
        {getMemberTypeCode, "lun", -1},
        {getTransferStatusCode, "", 3},
        {getTransferStatusCode, "Transferring", 1},
        {getTransferStatusCode, "transfer_failed", 0},
        {getTransferStatusCode, "idle", 5},
    };
    // Most converters answer -1 for a word they do not know, such as "lun" or an empty connection
    // type. The transfer status does not: an empty word is 3 and "idle" is 5, so testing it for -1
    // would miss both. Letter case is ignored, as "Backup" and "EMERGENCY" show.
    for (const Case& c : cases) EXPECT_EQ(c.convert(c.word), c.code) << c.word;
}

}  // namespace
