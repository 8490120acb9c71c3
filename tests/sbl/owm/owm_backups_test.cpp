// The backup, job and restore calls of the clients against storage-sim's management server:
// a backup version the host registers, its transfer along the policy's backup connection into
// a qtree of the backup node's volume, the job and its events followed to their end, where the
// files lie, and restores to the primary and to new paths that put back what the snapshot held.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmBackupCalls.h"
#include "sbl/owm/OwmDatasetCalls.h"
#include "sbl/owm/OwmElem.h"
#include "sbl/owm/OwmJobRecords.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// Drives the backup, job and restore calls of one client and checks their results in files read
// directly from the storage systems. The fixture's protectedBackup builds a dataset with a policy
// and registers a backup version over a fresh snapshot. A case then starts a transfer or restore
// and follows the returned job id through job, events and backups, which all use the client that
// SetUp chose. The simulator's job settings decide how a job runs and ends, so a case sets them
// before it starts the job.
struct Clients {
    std::list<COWM*> list;
    ~Clients() { COWMFactory::deinit(list); }
};

// One storage call on a system of the world; the reply's text, or "failed: reason".
std::string storage(const std::string& system, const std::string& call) {
    qa_server_t* s = qa_server_open(system.c_str(), 1, 0);
    qa_server_set_admin_user(s, "root", "simpw");
    qa_elem_t* req = qa_qapi_get_elem_from_raw_xmlinput(call.c_str());
    qa_elem_t* reply = qa_server_invoke_elem(s, req);
    char* text = qa_elem_sprintf(reply);
    // Status 1 means success. The text or reason is copied into got here, because both the text
    // and the reply are freed just below.
    std::string got =
        qa_results_status(reply) == 1 ? text : "failed: " + owm::textOf(qa_results_reason(reply));
    qa_free(text);
    qa_elem_free(reply);
    qa_elem_free(req);
    qa_server_close(s);
    return got;
}

std::string hex(const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The unsigned loop variable keeps bytes above 127 from becoming negative indexes into digits.
    // High half first: "one" becomes 6f6e65.
    for (unsigned char ch : data) {
        out += digits[ch >> 4];
        out += digits[ch & 15];
    }
    return out;
}

// Returns void because ASSERT_EQ needs it. A failed write ends only this helper, and the calling
// case runs on with the failure recorded. rfind with position 0 tests the prefix alone, so
// "failed" further inside a reply does no harm.
void writeFile(const std::string& system, const std::string& path, const std::string& data) {
    ASSERT_EQ(storage(system, "<file-write-file><path>" + path + "</path><data>" + hex(data) +
                                  "</data></file-write-file>")
                  .rfind("failed", 0),
              std::string::npos);
}

// The file's contents (up to 64 bytes), or "failed: ...".
std::string readFile(const std::string& system, const std::string& path) {
    std::string got =
        storage(system, "<file-read-file><path>" + path +
                            "</path><offset>0</offset><length>64</length></file-read-file>");
    const std::string open = "<data>";
    size_t a = got.find(open);
    // A reply without a data element is handed back as it is, which is how a "failed: ..." text
    // reaches the caller.
    if (a == std::string::npos) return got;
    size_t b = got.find("</data>", a);
    std::string h = got.substr(a + open.size(), b - a - open.size()), out;
    // Two digits make one byte, and the bound i + 1 skips a lone last digit instead of reading
    // past the end.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

class OwmBackups : public ::testing::Test {
  protected:
    // Faults and job settings live in the server, not in the fixture, so what an earlier case left
    // is cleared here. c is set only once a client exists.
    void SetUp() override {
        OWM_WORLD_OR_SKIP();
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"owm-rbac-retries", "1"}}));
        COWMFactory::getServers(clients.list);
        ASSERT_FALSE(clients.list.empty());
        c = clients.list.front();
        owmtest::sim("owm1", "<sim-fault-clear/>");
        owmtest::sim("owm1", "<sim-mgmt-job-set/>");
    }
    // The server's datasets outlive the case: later cases of the program make their own under
    // the same names.
    void TearDown() override {
        // A null c means SetUp skipped or failed before it had a client, so there is nothing to
        // talk to. The client is still alive here, as the fixture's members are destroyed after
        // TearDown.
        if (c == nullptr) return;
        // Done first, so that a fault the case left behind cannot make the destroys below fail.
        owmtest::sim("owm1", "<sim-fault-clear/>");
        for (const std::string& name : made) {
            // One try for each name: a dataset that cannot be destroyed does not keep the later
            // ones from being tried.
            try {
                c->qapi_dataset_destroy(name, true, true);
            } catch (const _tagKVXException&) {
            }
        }
    }

    // A protected dataset of the members of volume vol (a member is in one dataset only) with
    // a backup version of snapshot snap of it: answers the backup id.
    int32_t protectedBackup(const std::string& dataset, const std::string& snap,
                            const std::string& vol, const OwmTextList& names) {
        int32_t id = 0, lock = 0;
        c->qapi_dataset_create(dataset, id, nullptr, nullptr, nullptr, nullptr);
        // Noted right after the create, so TearDown removes the dataset even when a later call
        // here throws.
        made.push_back(dataset);
        // The edit fills in lock, and the member and policy changes name it until the commit ends
        // the edit.
        c->qapi_dataset_edit_begin(dataset, lock, false);
        c->qapi_dataset_add_member(names, lock, false);
        const std::string policy = "Back up";
        c->qapi_dataset_modify(lock, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &policy,
                               nullptr);
        c->qapi_dataset_edit_commit(lock, false, nullptr);
        // The snapshot is taken before the version that names it is registered, so files must be
        // written before this method is called. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_EQ(storage("fs1", "<snapshot-create><volume>" + vol + "</volume><snapshot>" + snap +
                                     "</snapshot></snapshot-create>")
                      .rfind("failed", 0),
                  std::string::npos);
        // One version member for the volume, with one content for each dataset member in it. All
        // share the id made from the snapshot's name: "s1" gives "s1-uid", which the location
        // lookup later searches by.
        OwmVersionMemberSpec m;
        m.volumeName = vol;
        m.snapshotName = snap;
        m.snapshotUniqueId = snap + "-uid";
        // The list is set before the loop, which appends to it through the arrow.
        m.contents = std::list<OwmSnapshotContentSpec>{};
        for (const std::string& name : names) {
            OwmSnapshotContentSpec content;
            content.primaryName = name;
            content.primarySnapshotName = snap;
            content.primarySnapshotUniqueId = snap + "-uid";
            m.contents->push_back(content);
        }
        const std::list<OwmVersionMemberSpec> members{m};
        const std::list<OwmMetadataField> meta{{"host", "h1"}};
        const bool yes = true;
        int32_t backup = 0;
        c->qapi_dp_backup_version_create(1, 1000 + static_cast<int32_t>(snap.size()), backup,
                                         &members, &dataset, nullptr, &meta, &yes, nullptr, nullptr,
                                         &yes);
        return backup;
    }

    // The job's record and events, walked to their ends.
    OwmJobInfo job(int32_t id) {
        // Start fills in the tag that next and end must be given. Each look can move the simulated
        // job on: with two steps, the first call sees it running and the second sees it completed,
        // so an extra call in a case changes what the next one finds.
        int32_t records = 0;
        std::string tag;
        c->qapi_dp_job_list_iter_start(records, tag, &id, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr);
        std::list<OwmJobInfo> jobs;
        c->qapi_dp_job_list_iter_next(5, tag, jobs, records);
        c->qapi_dp_job_list_iter_end(tag);
        // An id the server lists no job for gives an empty record, which fails a comparison of its
        // state instead of reading the front of an empty list.
        return jobs.empty() ? OwmJobInfo{} : jobs.front();
    }
    std::vector<OwmProgressEventInfo> events(int32_t id) {
        int32_t records = 0;
        std::string tag;
        c->qapi_dp_job_progress_event_list_iter_start(records, tag, &id, nullptr, nullptr, nullptr,
                                                      nullptr);
        std::vector<OwmProgressEventInfo> all;
        std::list<OwmProgressEventInfo> batch;
        // Batches of two make the walk take several rounds; a restore's five events need at least
        // three. The loop ends when next reports no records, and it relies on next replacing the
        // contents of batch, or events would be collected twice.
        do {
            c->qapi_dp_job_progress_event_list_iter_next(2, tag, batch, records);
            all.insert(all.end(), batch.begin(), batch.end());
        } while (records > 0);
        c->qapi_dp_job_progress_event_list_iter_end(tag);
        return all;
    }
    std::vector<OwmBackupInfo> backups(const std::string& dataset) {
        int32_t records = 0;
        std::string tag;
        c->qapi_dp_backup_list_iter_start(dataset, tag, records, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
        std::list<OwmBackupInfo> batch;
        c->qapi_dp_backup_list_iter_next(100, tag, batch, records);
        c->qapi_dp_backup_list_iter_end(tag);
        // A vector, so that cases can index it. It is a copy: a case must call again to see a
        // changed transfer status.
        return {batch.begin(), batch.end()};
    }

    void restores();

    // Owns the clients and releases them when the fixture is destroyed; c only points at the first
    // of them.
    Clients clients;
    std::vector<std::string> made;  // the datasets the case made
    COWM* c = nullptr;
};

// One backup version is transferred three times, to success, to failure and to an abort. The last
// two start from the dataset the first one left, so the order of the parts matters.
TEST_F(OwmBackups, ATransferFollowsThePolicyAndItsJobRunsToItsEnd) {
    writeFile("fs1", "/vol/vol1/qt1/f1", "one");
    writeFile("fs1", "/vol/vol1/top", "outside");
    // Both members lie in vol1 and so share one snapshot: the version has one member with two
    // contents. The "-" member covers what lies outside a qtree, here the file top.
    const int32_t backup = protectedBackup("bk1", "s1", "vol1", {"fs1:/vol1/qt1", "fs1:/vol1/-"});
    ASSERT_GT(backup, 0);
    std::vector<OwmBackupInfo> list = backups("bk1");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nodeName, "Primary data");
    EXPECT_EQ(list[0].nodeId, 1);
    EXPECT_TRUE(list[0].isAddingMembers);
    ASSERT_EQ(list[0].versionMembers.size(), 1u);
    ASSERT_EQ(list[0].versionMembers.front().contents.size(), 2u);
    EXPECT_GT(list[0].versionMembers.front().contents.front().primaryId, 0);
    ASSERT_EQ(list[0].metadata.size(), 1u);

    owmtest::sim("owm1", "<sim-mgmt-job-set><steps>2</steps></sim-mgmt-job-set>");
    int32_t jobId = 0;
    c->qapi_dp_backup_start("bk1", 1, jobId, nullptr, nullptr);
    ASSERT_GT(jobId, 0);
    // The first of two looks for two steps. The backup list is read between them, while the
    // transfer is still under way.
    EXPECT_EQ(job(jobId).jobState, "running");
    list = backups("bk1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].nodeName, "Backup");
    EXPECT_EQ(list[1].transferStatus, "transferring");
    ASSERT_EQ(list[1].transferInfos.size(), 1u);
    EXPECT_EQ(list[1].transferInfos.front().jobId, jobId);
    const OwmJobInfo done = job(jobId);
    EXPECT_EQ(done.jobState + "/" + done.jobProgress, "completed/success");
    list = backups("bk1");
    EXPECT_EQ(list[0].transferStatus + "/" + list[1].transferStatus, "transferred/transferred");
    const std::vector<OwmProgressEventInfo> ev = events(jobId);
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev.front().eventType, OWM_EVENT_JOB_START);
    EXPECT_EQ(ev.back().eventType, OWM_EVENT_JOB_END);

    // The backup node's qtree holds the snapshot's data, snapshotted there.
    const std::string secondary =
        list[1].versionMembers.front().contents.front().secondaryQtreeName;
    // The name joins dataset, volume and qtree. The "-" member has no qtree part, so top is found
    // under bk1_vol1 below.
    EXPECT_EQ(secondary, "fs2:/vol1/bk1_vol1_qt1");
    EXPECT_EQ(readFile("fs2", "/vol/vol1/bk1_vol1_qt1/f1"), "one");
    EXPECT_EQ(readFile("fs2", "/vol/vol1/bk1_vol1/top"), "outside");

    // Where the files lie: by member id and primary snapshot.
    OwmBackupPathSpec p;
    // The path is relative to the member: /f1 in qt1 is /vol/vol1/qt1/f1. Two places are expected,
    // the primary's snapshot and the backup node's qtree.
    p.memberId = list[0].versionMembers.front().contents.front().primaryId;
    p.path = "/f1";
    p.primarySnapshotUniqueId = "s1-uid";
    std::list<OwmBackupLocation> locations;
    c->qapi_dp_backup_get_location({p}, locations, nullptr, nullptr, nullptr);
    ASSERT_EQ(locations.size(), 2u);
    EXPECT_EQ(locations.front().memberName, "fs1:/vol1/qt1");
    EXPECT_EQ(locations.front().primarySnapshotName, "s1");
    EXPECT_EQ(locations.back().secondaryQtreeName, "fs2:/vol1/bk1_vol1_qt1");

    // Backup versions: each version once, every node's backup in it, status 5.
    int32_t records = 0;
    std::string tag;
    c->qapi_dp_backup_version_list_iter_start("bk1", tag, records, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
    std::list<OwmBackupVersionInfo> versions;
    c->qapi_dp_backup_version_list_iter_next(10, tag, versions, records);
    c->qapi_dp_backup_version_list_iter_end(tag);
    ASSERT_EQ(versions.size(), 1u);
    // The two entries that backups lists, one for each node, are gathered in this single version.
    EXPECT_EQ(versions.front().backupIdInfos.size(), 2u);
    EXPECT_EQ(versions.front().backupStatus, 5);
    EXPECT_TRUE(versions.front().isFullyPropagated);
    EXPECT_FALSE(versions.front().transferInfos.empty());

    // A failed transfer: the job ends so, with an error message, and the transfer failed.
    owmtest::sim("owm1", "<sim-mgmt-job-set><outcome>failure</outcome></sim-mgmt-job-set>");
    c->qapi_dp_backup_start("bk1", 1, jobId, nullptr, nullptr);
    // With no steps set, the first look already finds the job ended.
    EXPECT_EQ(job(jobId).jobProgress, "failure");
    const std::vector<OwmProgressEventInfo> failed = events(jobId);
    ASSERT_FALSE(failed.empty());
    EXPECT_FALSE(failed.back().errorMessage.value_or("").empty());
    list = backups("bk1");
    EXPECT_EQ(list.back().transferStatus, "transfer_failed");

    // An aborted job is aborting while it runs.
    owmtest::sim("owm1",
                 "<sim-mgmt-job-set><steps>2</steps><outcome>aborted</outcome></sim-mgmt-job-set>");
    c->qapi_dp_backup_start("bk1", 1, jobId, nullptr, nullptr);
    // Two separate looks, in this order: the first finds the job still aborting, the second finds
    // it ended.
    EXPECT_EQ(job(jobId).jobState, "aborting");
    EXPECT_EQ(job(jobId).jobState, "aborted");
    EXPECT_EQ(events(jobId).back().eventType, OWM_EVENT_JOB_ABORT);
    const std::string dump = owmtest::sim("owm1", "<sim-state-dump/>");
    EXPECT_NE(dump.find("<name>bk1</name><policy>Back up</policy>"), std::string::npos);
}

// The body is in a method of its own so that an exception from any of its calls becomes a failure
// showing the server's message.
TEST_F(OwmBackups, RestoresPutBackWhatTheSnapshotHeld) {
    try {
        restores();
    } catch (const _tagKVXException& e) {
        ADD_FAILURE() << e.message;
    }
}

void OwmBackups::restores() {
    writeFile("fs1", "/vol/vol10/r1", "first");
    const int32_t backup = protectedBackup("rs1", "s2", "vol10", {"fs1:/vol10/-"});
    // Changed after the snapshot was taken, so "first" can only come back from the snapshot.
    writeFile("fs1", "/vol/vol10/r1", "changed");
    OwmRestorePathSpec p{"fs1:/vol10/-", "/r1", std::string("s2"), std::nullopt};
    int32_t jobId = 0;
    c->restore_to_primary("rs1", {p}, jobId, &backup, nullptr);
    ASSERT_GT(jobId, 0);
    EXPECT_EQ(job(jobId).jobState, "completed");
    EXPECT_EQ(readFile("fs1", "/vol/vol10/r1"), "first");

    ASSERT_NE(storage("fs1",
                      "<file-create-directory><path>/vol/vol10/new</path><perm>755</perm>"
                      "</file-create-directory>"),
              "");
    OwmRecoverMemberSpec m{"fs1", "/vol/vol10/new", "fs1:/vol10/-",
                           "/r1", std::nullopt,     std::nullopt};
    c->qapi_dp_restore_to_new_path("rs1", {m}, jobId, &backup, nullptr, nullptr);
    // The copy lands at the destination directory plus the file's own path.
    EXPECT_EQ(readFile("fs1", "/vol/vol10/new/r1"), "first");
    std::vector<std::string> types;
    for (const OwmProgressEventInfo& e : events(jobId)) {
        types.push_back(std::to_string(e.eventType));
        if (e.eventType == OWM_EVENT_RESTORE_END) {
            ASSERT_TRUE(e.restoreInfo.has_value());
            EXPECT_EQ(e.restoreInfo->memberName, "fs1:/vol10/-");
            // The event names the directory the copy went into, not the copied file.
            EXPECT_EQ(e.restoreInfo->destinationPath.value_or(""), "/vol/vol10/new");
        }
    }
    // The whole sequence is compared, so an added, dropped or reordered event fails the case.
    EXPECT_EQ(types, (std::vector<std::string>{"0", "5", "6", "7", "4"}));

    // A destination that names the volume: the server puts the copies into a new qtree of it,
    // at their paths, and names where they went in the restore's end.
    OwmRecoverMemberSpec toVolume{"fs1", "/vol10",     "fs1:/vol10/-",
                                  "r1",  std::nullopt, std::nullopt};
    c->qapi_dp_restore_to_new_path("rs1", {toVolume}, jobId, &backup, nullptr, nullptr);
    // Stays empty when no restore-end event names a path, and the prefix check below then fails.
    std::string copy;
    for (const OwmProgressEventInfo& e : events(jobId))
        if (e.eventType == OWM_EVENT_RESTORE_END && e.restoreInfo.has_value())
            copy = e.restoreInfo->destinationPath.value_or("");
    // A file's copy is named by the directory it went into and its own path.
    ASSERT_EQ(copy.rfind("fs1:/vol/vol10/restore_", 0), 0u) << copy;
    // The search starts after the volume's slash, at position 15: no further slash means the new
    // qtree lies directly in the volume.
    EXPECT_EQ(copy.find('/', std::string("fs1:/vol/vol10/").size()), std::string::npos) << copy;
    // Dropping four characters removes "fs1:" and leaves the path that the file call takes.
    EXPECT_EQ(readFile("fs1", copy.substr(4) + "/r1"), "first");
    EXPECT_EQ(readFile("fs1", "/vol/vol10/r1"), "first");
    // Another volume than the one that holds the backup is refused, and nothing is restored.
    OwmRecoverMemberSpec elsewhere{"fs1", "/vol11",     "fs1:/vol10/-",
                                   "r1",  std::nullopt, std::nullopt};
    try {
        c->qapi_dp_restore_to_new_path("rs1", {elsewhere}, jobId, &backup, nullptr, nullptr);
        // Reached only if the call did not throw.
        ADD_FAILURE() << "a restore into another volume was taken";
    } catch (const _tagKVXException& e) {
        EXPECT_NE(e.message.find("backup's volume"), std::string::npos) << e.message;
    }

    // Deleting a version the server does not know.
    const int32_t unknown = 4242;
    const std::string ds = "rs1";
    try {
        // Here the version is named by its number and dataset; the delete further down names it by
        // backup id alone.
        c->qapi_dp_backup_version_delete(nullptr, &unknown, &ds, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "an unknown version was deleted";
    } catch (const _tagKVXException& e) {
        // The exception carries both the server's number and the host's own error code, and both
        // are checked.
        EXPECT_EQ(e.code, 58);
        EXPECT_EQ(e.status, CRBL_ERROR_DATASET_BACKUP_DOES_NOT_EXIST);
    }
    c->qapi_dp_backup_version_delete(&backup, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(backups("rs1").empty());
}

}  // namespace
