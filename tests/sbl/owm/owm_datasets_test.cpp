// The dataset calls of the clients against storage-sim's management servers: datasets made
// and listed in batches, edit sessions with their members (the refresh of a system the
// server has not looked at, a member of another dataset, dry runs, rollbacks, tolerated
// removals), the policies of the server, the raw request, and the failures fault rules give.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/owm/COWM.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"
#include "sbl/owm/OwmDatasetCalls.h"
#include "sbl/owm/OwmPolicyRecords.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

// Holds the clients COWMFactory::getServers puts in the list and gives them back through
// COWMFactory::deinit on destruction, so a test that leaves early on a failed ASSERT still
// releases them. first() needs a filled list, so callers assert that it isn't empty beforehand.
struct Clients {
    std::list<COWM*> list;
    ~Clients() { COWMFactory::deinit(list); }
    COWM& first() { return *list.front(); }
};

// Turns a call into text a single EXPECT_EQ can compare: "ok", or code/status/serverErrno/message
// from the exception. Tests cut it with substr where only the leading fields matter. An exception
// of another type passes through and fails the test.
std::string outcome(const std::function<void()>& run) {
    try {
        run();
        return "ok";
    } catch (const _tagKVXException& e) {
        return std::to_string(e.code) + "/" + std::to_string(e.status) + "/" +
               std::to_string(e.serverErrno) + "/" + e.message;
    }
}

// Each test gets its own clients for owm1. Fault rules are held by the simulator, not the client,
// so they are cleared on both sides of a test. The datasets a test makes are mostly left in place,
// which is why each test uses names of its own.
class OwmDatasets : public ::testing::Test {
  protected:
    void SetUp() override {
        OWM_WORLD_OR_SKIP();
        // Zero retries is what lets the edit test see an add fail after a single refresh.
        ASSERT_TRUE(owmtest::configure({"owm1"}, {{"owm-rbac-retries", "0"}}));
        COWMFactory::getServers(clients.list);
        ASSERT_FALSE(clients.list.empty());
        owmtest::sim("owm1", "<sim-fault-clear/>");
    }
    void TearDown() override { owmtest::sim("owm1", "<sim-fault-clear/>"); }

    // The members of a dataset, by name, walked in batches of two.
    std::vector<std::string> members(const std::string& dataset) {
        COWM& c = clients.first();
        int32_t records = 0;
        std::string tag;
        // Start gives the number of records and the tag that the next and end calls need.
        c.qapi_dataset_member_list_info_iter_start(dataset, records, tag, nullptr, nullptr, nullptr,
                                                   nullptr);
        std::vector<std::string> names;
        std::list<OwmDatasetMemberInfo> batch;
        int32_t got = 0;
        // The end shows only as an empty batch, so three members take three calls: 2, 1, then 0.
        do {
            c.qapi_dataset_member_list_info_iter_next(2, tag, batch, got);
            for (const OwmDatasetMemberInfo& m : batch)
                names.push_back(m.memberName + "@" + m.dpNodeName.value_or("absent"));
        } while (got > 0);
        c.qapi_dataset_member_list_info_iter_end(tag);
        // The count announced at the start must match what the walk delivered; a batch repeated or
        // lost would show here.
        EXPECT_EQ(static_cast<size_t>(records), names.size());
        return names;
    }

    Clients clients;
};

TEST_F(OwmDatasets, DatasetsAreMadeAndListedInBatches) {
    COWM& c = clients.first();
    const OwmApplicationInfo app{"kelvane", "host1", "1.0"};
    int32_t first = 0, id = 0;
    c.qapi_dataset_create("lst0", first, nullptr, &app, nullptr, nullptr);
    EXPECT_GT(first, 0);
    for (int i = 1; i < 5; ++i) {
        c.qapi_dataset_create("lst" + std::to_string(i), id, nullptr, nullptr, nullptr, nullptr);
        // Ids run on by one: if lst0 gets 7, lst1 must get 8 and lst4 11. This holds only while
        // nothing else makes datasets on the server in between.
        EXPECT_EQ(id, first + i);
    }
    // A name already in use is refused; only the code, 17, is compared.
    EXPECT_EQ(outcome([&] {
                  c.qapi_dataset_create("lst1", id, nullptr, nullptr, nullptr, nullptr);
              }).substr(0, 3),
              "17/");
    // Only lst0 was made with application info, so filtering by that application name must find
    // exactly one.
    const std::string app0 = "kelvane";
    int32_t records = 0;
    std::string tag;
    c.dataset_list_info_iter_start(records, tag, nullptr, &app0, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(records, 1);
    c.qapi_dataset_list_info_iter_end(tag);
    // Filters are passed as pointers, so a false value differs from nullptr, which sets no filter.
    const bool no = false;
    c.dataset_list_info_iter_start(records, tag, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &no, nullptr, nullptr);
    // A lower bound, since the server may hold datasets besides the five made here.
    ASSERT_GE(records, 5);
    std::list<OwmDatasetInfo> batch;
    std::vector<int32_t> sizes;
    std::vector<std::string> names;
    int32_t got = 0;
    do {
        c.qapi_dataset_list_info_iter_next(2, tag, batch, got);
        sizes.push_back(got);
        // Datasets from elsewhere are skipped, so the comparison below covers just this test's
        // five and their order.
        for (const OwmDatasetInfo& d : batch)
            if (d.datasetName.rfind("lst", 0) == 0) names.push_back(d.datasetName);
        EXPECT_EQ(static_cast<size_t>(got), batch.size());
    } while (got > 0);
    EXPECT_EQ(names, (std::vector<std::string>{"lst0", "lst1", "lst2", "lst3", "lst4"}));
    EXPECT_EQ(sizes.front(), 2);
    c.qapi_dataset_list_info_iter_end(tag);
    // The tag is dead once the iteration has ended. Ten characters take in only the first four
    // digits of the server's errno, so 22255 and 22251 would both match.
    EXPECT_EQ(
        outcome([&] { c.qapi_dataset_list_info_iter_next(2, tag, batch, got); }).substr(0, 10),
        "38/93/2225");

    // One dataset by name: its record as the server keeps it.
    const std::string name = "lst0";
    c.dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(records, 1);
    // Asking for more than there is isn't an error: room for 20, one record returned.
    c.qapi_dataset_list_info_iter_next(20, tag, batch, got);
    c.qapi_dataset_list_info_iter_end(tag);
    ASSERT_EQ(batch.size(), 1u);
    const OwmDatasetInfo& d = batch.front();
    EXPECT_EQ(d.datasetId, first);
    // Follows from the application info given when lst0 was made.
    EXPECT_TRUE(d.isApplicationData);
    EXPECT_FALSE(d.isProtected);
    EXPECT_EQ(d.memberCount, 0);
    EXPECT_EQ(d.status.protectionStatus, "uninitialized");
    EXPECT_EQ(d.status.conformanceStatus, "nonconformant");
    // A name that names no dataset lists none.
    const std::string none = "nosuch";
    // An unknown name gives a valid iteration with zero records rather than an exception, and it
    // still has to be ended.
    c.dataset_list_info_iter_start(records, tag, &none, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(records, 0);
    c.qapi_dataset_list_info_iter_end(tag);
}

TEST_F(OwmDatasets, AnEditChangesTheDatasetOnlyAtItsCommit) {
    COWM& c = clients.first();
    int32_t id = 0, lock = 0;
    c.qapi_dataset_create("ed1", id, nullptr, nullptr, nullptr, nullptr);
    c.qapi_dataset_create("ed2", id, nullptr, nullptr, nullptr, nullptr);
    // Begin fills in the lock, and the calls of the session name the edit by that number instead
    // of by the dataset.
    c.qapi_dataset_edit_begin("ed1", lock, false);
    c.qapi_dataset_add_member({"fs1:/vol1/qt1", "fs1:/vol1/-"}, lock, false);
    const std::string policy = "Back up";
    const std::list<OwmMetadataField> meta{{"app", "db"}, {"tier", "gold"}};
    c.qapi_dataset_modify(lock, nullptr, nullptr, &meta, nullptr, nullptr, nullptr, &policy,
                          nullptr);
    std::list<OwmDryRunResult> results;
    // A dry run reports its results, three for the two adds and the modify, and leaves the dataset
    // without members. It doesn't close the session, so the rollback below is still needed.
    c.qapi_dataset_edit_commit(lock, true, &results);
    EXPECT_EQ(results.size(), 3u);
    EXPECT_TRUE(members("ed1").empty());
    c.qapi_dataset_edit_rollback(lock);
    // After the rollback the lock number no longer names an edit, so a commit with it fails.
    EXPECT_EQ(outcome([&] { c.qapi_dataset_edit_commit(lock, false, nullptr); }).substr(0, 12),
              "21/93/22255/");

    c.qapi_dataset_edit_begin("ed1", lock, false);
    c.qapi_dataset_add_member({"fs1:/vol1/qt1", "fs1:/vol1/-"}, lock, false);
    c.qapi_dataset_modify(lock, nullptr, nullptr, &meta, nullptr, nullptr, nullptr, &policy,
                          nullptr);
    c.qapi_dataset_edit_commit(lock, false, nullptr);
    // Members come back in the order they were added, on the node "Primary data", though the add
    // named no node.
    EXPECT_EQ(members("ed1"),
              (std::vector<std::string>{"fs1:/vol1/qt1@Primary data", "fs1:/vol1/-@Primary data"}));

    int32_t records = 0;
    std::string tag;
    const std::string name = "ed1";
    std::list<OwmDatasetInfo> batch;
    c.dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr);
    // From here records holds the size of the batch, no longer the total from the start call.
    c.qapi_dataset_list_info_iter_next(1, tag, batch, records);
    c.qapi_dataset_list_info_iter_end(tag);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch.front().protectionPolicyName, "Back up");
    EXPECT_EQ(batch.front().status.protectionStatus, "protected");
    EXPECT_EQ(batch.front().memberCount, 2);
    ASSERT_EQ(batch.front().metadata.size(), 2u);
    EXPECT_EQ(batch.front().metadata.back().value, "gold");
    c.qapi_dataset_conform_begin("ed1");

    // Members of another dataset, and a system the server has not looked at (no tries left
    // for a refresh), are refused.
    c.qapi_dataset_edit_begin("ed2", lock, false);
    // The lock's number has as many digits as the server's edits so far make it.
    const std::string refused =
        outcome([&] { c.qapi_dataset_add_member({"fs1:/vol1/qt1"}, lock, false); });
    // The refusal depends on the commit above, which made qt1 a member of ed1.
    const std::string lockText =
        "19/98/22293/Failed to add member to dataset. LockID = " + std::to_string(lock);
    EXPECT_EQ(refused.substr(0, lockText.size()), lockText);
    // The prefix alone would let lock 1 match a message about lock 12, so the next character must
    // not be another digit.
    EXPECT_FALSE(refused.size() > lockText.size() && isdigit(refused[lockText.size()]))
        << refused;
    // With no tries left the system is refreshed once and the member not sent again; the
    // next add finds the system known.
    const int refreshes = owmtest::calls("owm1", "owm-object-refresh");
    // The simulator's counters run on across calls, so the checks compare differences against
    // these starting values.
    const int sends = owmtest::calls("owm1", "dataset-add-member");
    EXPECT_EQ(
        outcome([&] { c.qapi_dataset_add_member({"fs2:/vol1/-"}, lock, false); }).substr(0, 12),
        "19/93/22255/");
    EXPECT_EQ(owmtest::calls("owm1", "owm-object-refresh") - refreshes, 1);
    EXPECT_EQ(owmtest::calls("owm1", "dataset-add-member") - sends, 1);
    c.qapi_dataset_add_member({"fs2:/vol1/-"}, lock, false);
    c.qapi_dataset_edit_rollback(lock);

    // Removals the tolerate flag lets pass: a member no longer there, an unknown object.
    c.qapi_dataset_edit_begin("ed1", lock, false);
    c.qapi_dataset_remove_member({"fs1:/vol1/qt1"}, lock, true);
    c.qapi_dataset_edit_commit(lock, false, nullptr);
    c.qapi_dataset_edit_begin("ed1", lock, false);
    // The first removal was committed, so qt1 is gone and the same request without the tolerate
    // flag is refused. The session survives the refusal and is used again below.
    EXPECT_EQ(outcome([&] {
                  c.qapi_dataset_remove_member({"fs1:/vol1/qt1"}, lock, false);
              }).substr(0, 12),
              "27/903/22242");
    c.qapi_dataset_remove_member({"fs1:/vol1/qt1"}, lock, true);
    c.qapi_dataset_remove_member({"fs1:/vol9/-"}, lock, true);
    c.qapi_dataset_edit_rollback(lock);
    EXPECT_EQ(members("ed1"), (std::vector<std::string>{"fs1:/vol1/-@Primary data"}));
    c.qapi_dataset_destroy("ed1", true, true);
    // With the dataset destroyed, an edit can't even begin.
    EXPECT_EQ(outcome([&] { c.qapi_dataset_edit_begin("ed1", lock, false); }).substr(0, 12),
              "20/93/22255/");
}

TEST_F(OwmDatasets, PoliciesAreTheServersOwn) {
    COWM& c = clients.first();
    int32_t records = 0;
    std::string tag;
    c.qapi_dp_policy_list_iter_start(records, tag, nullptr);
    EXPECT_EQ(records, 2);
    std::list<OwmPolicyInfo> policies;
    // Room for five covers both policies in one call, so no loop is needed.
    c.qapi_dp_policy_list_iter_next(5, tag, policies);
    c.qapi_dp_policy_list_iter_end(tag);
    ASSERT_EQ(policies.size(), 2u);
    const OwmPolicyInfo& p = policies.front();
    EXPECT_EQ(p.name, "Back up");
    ASSERT_EQ(p.nodes.size(), 2u);
    EXPECT_EQ(p.nodes.front().name, "Primary data");
    EXPECT_EQ(p.nodes.front().hourlyRetentionCount, 4);
    EXPECT_EQ(p.nodes.back().dailyRetentionDuration, 1209600);
    ASSERT_EQ(p.connections.size(), 1u);
    EXPECT_EQ(p.connections.front().type, OWM_CONNECTION_BACKUP);
    EXPECT_EQ(p.connections.front().toNodeName, "Backup");
    EXPECT_EQ(policies.back().connections.front().type, OWM_CONNECTION_MIRROR);
    const std::string mirror = "mirror";
    c.qapi_dp_policy_list_iter_start(records, tag, &mirror);
    EXPECT_EQ(records, 1);
    c.qapi_dp_policy_list_iter_end(tag);
}

TEST_F(OwmDatasets, TheRawRequestAndTheFailuresOfFaultRules) {
    COWM& c = clients.first();
    std::string reply;
    c.qapi_owm_request("<owm-about/>", reply);
    EXPECT_NE(reply.find("<version>4.1</version>"), std::string::npos) << reply;
    // The raw request keeps the server's text but not its number: 13001 goes in, and the exception
    // carries -100000.
    owmtest::fault("owm1", "owm-about", "fail", 13001, "not now");
    EXPECT_EQ(outcome([&] { c.qapi_owm_request("<owm-about/>", reply); }),
              "59/127/-100000/owm_request failed with the error = not now");

    // The access-denied message takes its user and server from this global, not from the client.
    // It is emptied again afterwards so that later tests don't inherit it.
    datasetOWMInfo = {"kvuser", "owm1"};
    owmtest::fault("owm1", "dataset-create", "fail", 22256, "denied");
    int32_t id = 0;
    EXPECT_EQ(outcome([&] { c.qapi_dataset_create("f1", id, nullptr, nullptr, nullptr, nullptr); }),
              "17/95/22256/Access denied for user kvuser on Overwatch server owm1. Please assign "
              "GlobalDataProtection and GlobalRestore roles to kvuser user.");
    datasetOWMInfo = {};

    int32_t records = 0;
    std::string tag;
    const std::string name = "ds9";
    // Takes the client as a parameter so the same call can be run against owm1 and, further down,
    // v36.
    auto start = [&](COWM& client) {
        return outcome([&] {
            client.dataset_list_info_iter_start(records, tag, &name, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr, nullptr,
                                                nullptr);
        });
    };
    owmtest::fault("owm1", "dataset-list-info-iter-start", "fail", 22255, "gone");
    EXPECT_EQ(start(c), "15/93/22255/Dataset ds9 not found, error(22255):gone");
    // Here neither the number nor the text of the rule gets through: errno 2 with "down" is
    // reported as 8 with a fixed message.
    owmtest::fault("owm1", "dataset-list-info-iter-start", "fail", 2, "down", 3);
    EXPECT_EQ(start(c),
              "37/903/8/Failed to open dataset info, error(8):OWM Server not configured or "
              "unavailable");

    ASSERT_TRUE(owmtest::configure({"v36"}));
    // A second holder, since the fixture's list still owns the owm1 clients.
    Clients old;
    COWMFactory::getServers(old.list);
    ASSERT_FALSE(old.list.empty());
    owmtest::fault("v36", "dataset-list-info-iter-start", "fail", 22255, "gone");
    // The same fault that gave code 15 and the dataset's name on owm1 gives code 37 and the
    // general message here.
    EXPECT_EQ(start(old.first()), "37/93/22255/Failed to open dataset info, error(22255):gone");
    // TearDown clears only owm1, so the rule on v36 has to be removed here.
    owmtest::sim("v36", "<sim-fault-clear/>");
}

}  // namespace
