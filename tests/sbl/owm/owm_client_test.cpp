// The management-server clients against storage-sim's management servers: the class each
// release gets, the failures that end the factory, the server information, the refresh, the
// retries and the reconnect of one call, and the calls a release does not have.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/owm/COWMAmber.h"
#include "sbl/owm/COWMBirch.h"
#include "sbl/owm/COWMCedar.h"
#include "sbl/owm/COWMDogwood.h"
#include "sbl/owm/COWMElmwood.h"
#include "sbl/owm/COWMFactory.h"
#include "sbl/owm/KVXException.h"
#include "tests/sbl/owm/owm_world.h"

namespace {

using owmtest::configure;

// The clients of the configured servers, freed at the end.
struct Clients {
    // getServers fills this list, and it is declared outside the try blocks that use it, so deinit
    // runs on it whether the factory returned or threw.
    std::list<COWM*> list;
    ~Clients() { COWMFactory::deinit(list); }
    COWM* first() const { return list.empty() ? nullptr : list.front(); }
};

// The dynamic type is compared exactly, so a class derived from one of these five would read as
// "another class" and not as its base. The null test has to come first, because typeid of a
// dereferenced null pointer throws std::bad_typeid.
std::string className(const COWM* c) {
    if (c == nullptr) return "none";
    const std::type_info& t = typeid(*c);
    if (t == typeid(COWMElmwood)) return "COWMElmwood";
    if (t == typeid(COWMDogwood)) return "COWMDogwood";
    if (t == typeid(COWMCedar)) return "COWMCedar";
    if (t == typeid(COWMAmber)) return "COWMAmber";
    if (t == typeid(COWMBirch)) return "COWMBirch";
    return "another class";
}

class OwmClient : public ::testing::Test {
  protected:
    void SetUp() override { OWM_WORLD_OR_SKIP(); }
};

// Each row configures its own servers, asks the factory for clients and reduces the outcome to one
// string for the comparison.
TEST_F(OwmClient, EachReleaseGetsItsClassOrTheFactoryFails) {
    struct Case {
        std::vector<std::string> servers;
        // Class names stand in the order of the client list, with one blank between them.
        std::string classes;  // of the clients made, or the failure "code/status"
    } cases[] = {
        {{"v35"}, "COWMElmwood"},
        {{"v36"}, "COWMDogwood"},
        {{"owm2"}, "COWMCedar"},
        {{"v382"}, "COWMAmber"},
        {{"v390"}, "COWMAmber"},
        {{"v40"}, "COWMBirch"},
        {{"owm1"}, "COWMBirch"},
        {{"v3499"}, "8/92"},
        {{"v3901"}, "8/92"},
        {{"v3499", "v3901"}, "8/92"},
        {{"vbad"}, "3/127"},
        {{}, "9/91"},  // no management server was ever configured
        // A server that fails its version query is passed over.
        {{"down1", "v40"}, "COWMBirch"},
        {{"down1"}, "4/96"},
        {{"v3499", "v35", "owm1"}, "COWMElmwood COWMBirch"},
    };
    // A release without a class does not end the factory while another server yields a client:
    // v3499 alone gives "8/92", but beside v35 and owm1 it is dropped and two clients come back.
    for (const Case& c : cases) {
        std::string what;
        for (const std::string& s : c.servers) what += s + " ";
        SCOPED_TRACE(what);
        ASSERT_TRUE(configure(c.servers));
        Clients clients;
        std::string got;
        try {
            COWMFactory::getServers(clients.list);
            // The blank goes in only once a name is there, so two clients read "COWMElmwood
            // COWMBirch" with no blank in front.
            for (COWM* client : clients.list) got += (got.empty() ? "" : " ") + className(client);
        } catch (const _tagKVXException& e) {
            // getServers throws before the loop over the clients starts, so a failure never mixes
            // with class names.
            got = std::to_string(e.code) + "/" + std::to_string(e.status);
            // Only the row with down1 alone ends in code 4. rfind from position 0 tests the
            // beginning of the text; the reason that follows is left open, as it depends on how
            // the connection failed.
            if (e.code == 4) {
                EXPECT_EQ(e.message.rfind("Unable to connect to the OWM down1, reason: ", 0), 0u)
                    << e.message;
            }
        }
        EXPECT_EQ(got, c.classes);
    }
}

TEST_F(OwmClient, MissingCredentialsEndTheListing) {
    ASSERT_TRUE(configure({"owm1"}));
    ASSERT_EQ(access_set("owm9", "admin", "x", 1), 0);
    // An access entry that was added and deleted again must leave nothing in the listing, so the
    // one record expected is that of the configured owm1.
    ASSERT_EQ(access_delete("owm9", 1), 0);
    std::list<OwmServerRecord> records;
    readOWMConfigParms(records);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().serverName, "owm1");
    EXPECT_EQ(records.front().userName, "owmadmin");
    // Port 8088 and timeout 60 are what a record holds when configure gets no options; the HTTPS
    // test gets 8488 and 1 in their place.
    EXPECT_EQ(records.front().port, 8088);
    EXPECT_EQ(records.front().timeout, 60);
}

TEST_F(OwmClient, HttpsIsVerifiedAndTheTimeoutIsTheConfiguredOne) {
    // Over HTTPS on the servers' HTTPS port, with the simulator's CA as the trust store.
    ASSERT_TRUE(
        configure({"owm1"}, {{"use-https-to-management-server", "on"}, {"owm-api-timeout", "1"}}));
    std::list<OwmServerRecord> records;
    readOWMConfigParms(records);
    ASSERT_EQ(records.size(), 1u);
    // Both options reach the record: "on" sets the flag and moves the port, and the text "1"
    // becomes the number 1.
    EXPECT_TRUE(records.front().useHttps);
    EXPECT_EQ(records.front().port, 8488);
    EXPECT_EQ(records.front().timeout, 1);
    Clients clients;
    COWMFactory::getServers(clients.list);
    ASSERT_NE(clients.first(), nullptr);
    std::string host, version, os;
    clients.first()->getServerInfo(host, version, os);
    EXPECT_EQ(version, "4.1");
    // A reply slower than the configured second fails as timed out, on every attempt.
    ASSERT_FALSE(owmtest::sim("owm1",
                              "<sim-fault-add><call>owm-about</call><action>delay</action>"
                              "<delay-ms>2500</delay-ms><times>0</times></sim-fault-add>")
                     .empty());
    // The delay of 2500 ms is longer than the timeout of 1 s, and a count of 0 keeps the fault in
    // force, so a retry cannot get through either.
    try {
        clients.first()->getServerInfo(host, version, os);
        // ADD_FAILURE does not leave the test, so the fault is still cleared at the end.
        ADD_FAILURE() << "a slow reply was taken";
    } catch (const _tagKVXException& e) {
        EXPECT_EQ(e.code, 16);
        // Code 16 is also what an error reported by the server gives; the server errno tells the
        // timeout apart.
        EXPECT_EQ(e.serverErrno, QA_ERRNO_TIMED_OUT);
    }
    // The simulator keeps its faults, so a later call to owm1 would be delayed too.
    owmtest::sim("owm1", "<sim-fault-clear/>");
}

TEST_F(OwmClient, ServerInformationAndTheRetriesOfOneCall) {
    ASSERT_TRUE(configure({"owm1"}));
    Clients clients;
    COWMFactory::getServers(clients.list);
    COWM* client = clients.first();
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->getServerName(), "owm1");
    EXPECT_EQ(client->getVersion(), "4.1");
    EXPECT_EQ(client->getUserName(), "owmadmin");
    std::string host, version, os;
    client->getServerInfo(host, version, os);
    EXPECT_EQ(host + " " + version + " " + os, "owm1 4.1 SimOS 5.11");

    struct Case {
        const char* what;
        int errorNumber;
        // With 0 the fault does not run out; another number is how many sends it answers.
        int times;
        int sends;  // owm-about calls the server saw
        bool passes;
    } cases[] = {
        {"error 2 is sent three times", 2, 0, 3, false},
        {"error 5 twice, then it passes", 5, 2, 3, true},
        {"error 113 reconnects and fails", 113, 1, 1, false},
        {"another error is not sent again", 13001, 1, 1, false},
    };
    // For error 5 with a count of 2, sends one and two fail and the third is answered: three calls
    // and no exception. Error 113 shows one call, so the reconnect does not send the failed call
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fault of the first row does not run out and would answer the sends of the next row
        // as well.
        owmtest::sim("owm1", "<sim-fault-clear/>");
        // The server's count runs on over the rows, so only the difference is compared.
        int before = owmtest::calls("owm1", "owm-about");
        ASSERT_FALSE(
            owmtest::fault("owm1", "owm-about", "fail", c.errorNumber, "broken", c.times).empty());
        try {
            client->getServerInfo(host, version, os);
            EXPECT_TRUE(c.passes);
        } catch (const _tagKVXException& e) {
            EXPECT_FALSE(c.passes);
            EXPECT_EQ(e.code, 16);
            EXPECT_EQ(e.serverErrno, c.errorNumber);
            EXPECT_EQ(e.serverReason, "broken");
            EXPECT_EQ(e.status, CRBL_ERROR_DATASET_OPERATION);
        }
        EXPECT_EQ(owmtest::calls("owm1", "owm-about") - before, c.sends);
    }
    owmtest::sim("owm1", "<sim-fault-clear/>");
    // After the reconnect the client still works.
    client->getServerInfo(host, version, os);
    EXPECT_EQ(version, "4.1");
}

TEST_F(OwmClient, RefreshNamesTheSystem) {
    ASSERT_TRUE(configure({"owm1"}));
    Clients clients;
    COWMFactory::getServers(clients.list);
    COWM* client = clients.first();
    ASSERT_NE(client, nullptr);
    const OwmTextList monitors{"lun", "qtree"};
    client->qapi_owm_object_refresh("fs2", &monitors);
    // The request is read back as the server received it, which pins the order of the elements:
    // the system first, then the monitors in list order.
    std::string last = owmtest::sim("owm1",
                                    "<sim-last-request><call>owm-object-refresh</call>"
                                    "</sim-last-request>");
    EXPECT_NE(last.find("<object-name-or-id>fs2</object-name-or-id><monitor-names><monitor-name>"
                        "lun</monitor-name><monitor-name>qtree</monitor-name></monitor-names>"),
              std::string::npos)
        << last;
    try {
        client->qapi_owm_object_refresh("nosuch", nullptr);
        ADD_FAILURE() << "an unknown system was refreshed";
    } catch (const _tagKVXException& e) {
        // An unknown system has a code and a status of its own, unlike the general code 16 that
        // getServerInfo raises for a server error.
        EXPECT_EQ(e.code, 57);
        EXPECT_EQ(e.serverErrno, 22255);
        EXPECT_EQ(e.status, CRBL_ERROR_OWM_OBJECT_NOT_FOUND);
    }
}

TEST_F(OwmClient, AReleaseWithoutBackupVersionsIsNotAskedForThem) {
    ASSERT_TRUE(configure({"v36"}));
    Clients clients;
    COWMFactory::getServers(clients.list);
    COWM* client = clients.first();
    ASSERT_NE(client, nullptr);
    std::string tag;
    int32_t records = 0;
    try {
        // The client refuses the call itself, so neither the tag nor the record count is looked at
        // afterwards.
        client->qapi_dp_backup_version_list_iter_start("ds1", tag, records, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
        ADD_FAILURE() << "the backup versions were asked for";
    } catch (const _tagKVXException& e) {
        EXPECT_EQ(e.code, 51);
        EXPECT_EQ(e.status, CRBL_ERROR_INTERNAL_ERROR);
        EXPECT_EQ(e.message,
                  "The qapi (dp-backup-version-list-iter-start) not supported in OWM version "
                  "3.6.1");
    }
    // Zero calls show that the refusal comes before anything is sent. The count is compared with
    // zero itself and not with an earlier value.
    EXPECT_EQ(owmtest::calls("v36", "dp-backup-version-list-iter-start"), 0);
}

}  // namespace
