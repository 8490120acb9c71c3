// The call path every classic request ends in, against the simulator's fault rules: retries,
// the waits for a volume move and an enclave migration, the error translation over HTTP and
// HTTPS, and the test point.
#include <gtest/gtest.h>

#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/command_info.h"
#include "tests/sbl/adapter/adapter_world.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using adaptertest::openHandle;
using adaptertest::started;
using optest::TestJob;
using optest::TestOperation;

const char* const kAddr = "127.0.0.2";

// One rule of the simulator's fault table.
struct Rule {
    const char* call;
    const char* action;
    long errorNumber;
    const char* reason;
    int times;  // 0: every time
};

struct Case {
    const char* what;
    std::vector<Rule> rules;
    bool https;
    int attempts;        // g_QuillonNumRetries
    int cutoverResends;  // g_volmoveCutoverRetry
    int cmdType;
    int status;  // what callQuillon answers
    int sent;    // how often the storage system saw the call
};

class CallPath : public ::testing::Test {
  protected:
    void SetUp() override { ADAPTER_WORLD_OR_SKIP(); }
    void TearDown() override {
        if (started().error.empty()) started().world.clearFaults(kAddr);
        testpoint_disarm_all();
    }

    // Sends system-get-version by name and passes it through the call path.
    int send(const Case& c, TestOperation& op, const char* api = "system-get-version",
             qa_elem_t* request = nullptr) {
        g_useHttps = c.https;
        g_QuillonNumRetries = c.attempts;
        g_volmoveCutoverRetry = c.cutoverResends;
        qa_server_t* server = openHandle(kAddr, c.https, c.https ? 443 : 80);
        qa_elem_t* response =
            request != nullptr ? qa_server_invoke_elem(server, request)
                               : qa_server_invoke(server, api, static_cast<const char*>(nullptr));
        int status = FilerQuillon::callQuillon(server, request, response, &op, api, "fs1");
        qa_elem_free(response);
        qa_server_close(server);
        return status;
    }
};

TEST_F(CallPath, FailuresAreRetriedWaitedForOrAnsweredAsTheirTranslationSays) {
    const Case cases[] = {
        {"passes at once", {}, false, 3, 3, SNAP_CREATE, 0, 1},
        {"busy every time",
         {{"system-get-version", "fail", 16, "busy", 0}},
         false,
         3,
         3,
         SNAP_CREATE,
         218623,
         3},
        {"busy once",
         {{"system-get-version", "fail", 16, "busy", 1}},
         false,
         3,
         3,
         SNAP_CREATE,
         0,
         2},
        {"failed without a number",
         {{"system-get-version", "fail", 0, "odd", 1}},
         false,
         3,
         3,
         SNAP_CREATE,
         218000,
         1},
        {"unknown call",
         {{"system-get-version", "fail", 13001, "Unable to find API", 0}},
         false,
         3,
         3,
         SNAP_CREATE,
         218622,
         1},
        {"not ready while only looking",
         {{"system-get-version", "fail", 13011, "wait", 0}},
         false,
         3,
         3,
         STORAGE_SHOW,
         218018,
         1},
        {"not ready while changing",
         {{"system-get-version", "fail", 13011, "wait", 0}},
         false,
         3,
         3,
         SNAP_CREATE,
         218018,
         3},
        {"dropped over HTTP",
         {{"system-get-version", "drop", 0, "", 0}},
         false,
         3,
         3,
         SNAP_CREATE,
         218018,
         3},
        {"dropped over HTTPS",
         {{"system-get-version", "drop", 0, "", 0}},
         true,
         3,
         3,
         SNAP_CREATE,
         218904,
         1},
        {"attempts set below one",
         {{"system-get-version", "fail", 16, "busy", 0}},
         false,
         0,
         3,
         SNAP_CREATE,
         218623,
         1},
        {"moving volume waited through",
         {{"system-get-version", "fail", 13158, "Volume vol1 access is quiesced", 2}},
         false,
         3,
         3,
         SNAP_CREATE,
         0,
         3},
        {"moving volume outlasts the re-sends",
         {{"system-get-version", "fail", 13158, "quiesced", 0}},
         false,
         3,
         2,
         SNAP_CREATE,
         218018,
         3},
        {"moving volume without re-sends",
         {{"system-get-version", "fail", 13039, "x", 0}},
         false,
         3,
         0,
         SNAP_CREATE,
         218018,
         1},
        {"moving volume, then another failure",
         {{"system-get-version", "fail", 13158, "quiesced", 1},
          {"system-get-version", "fail", 13021, "No such volume", 1}},
         false,
         3,
         3,
         SNAP_CREATE,
         218006,
         2},
        {"migration then passes",
         {{"system-get-version", "fail", 13001, "enclave vf1 is being migrated", 1}},
         false,
         3,
         3,
         SNAP_CREATE,
         0,
         2},
    };
    simenv::World& world = started().world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.clearFaults(kAddr);
        for (const Rule& r : c.rules)
            ASSERT_NE(world.fault(kAddr, r.call, r.action, r.errorNumber, r.reason, r.times), "");
        TestOperation op(c.cmdType);
        int before = world.calls(kAddr, "system-get-version");
        EXPECT_EQ(send(c, op), c.status);
        EXPECT_EQ(world.calls(kAddr, "system-get-version") - before, c.sent);
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    }
}

TEST_F(CallPath, AMigrationIsWaitedForOnceAndItsSecondFailureReported) {
    simenv::World& world = started().world;
    ASSERT_NE(
        world.fault(kAddr, "system-get-version", "fail", 13001, "enclave vf1 is being migrated", 0),
        "");
    TestJob request("root", SNAP_CREATE);
    TestOperation op(SNAP_CREATE);
    op.setJob(request.job);
    int before = world.calls(kAddr, "system-get-version");
    const Case c = {"", {}, false, 3, 3, SNAP_CREATE, 0, 0};
    // The storage API's own number is translated: 13001 is an API error, not sub-error 1.
    EXPECT_EQ(send(c, op), 218622);
    EXPECT_EQ(world.calls(kAddr, "system-get-version") - before, 2);
    EXPECT_EQ(request.output(),
              "\nWARNING!! Shiftway is in progress...\n Operation may take some time...\n");
    ASSERT_EQ(op.errorReports.size(), 1u);
    const ErrorReport* r = op.errorReports.front();
    EXPECT_EQ(r->getMessageNumber(), 3500);
    EXPECT_EQ(r->getCode(), 13001);
    EXPECT_EQ(r->getSeverity(), 1);
    EXPECT_EQ(r->getObjectName(), "Quillon");
    EXPECT_EQ(r->getMessage(), "enclave vf1 is being migrated");
}

TEST_F(CallPath, AVolumeInItsCutOverIsWaitedThrough) {
    simenv::World& world = started().world;
    ASSERT_NE(world.sim(kAddr,
                        "<sim-volume-set-state><volume>vol1</volume><state>moving</state>"
                        "<times>2</times></sim-volume-set-state>"),
              "");
    qa_elem_t* request = qa_elem_new("snapshot-list-info");
    qa_child_add_string(request, "volume", "vol1");
    TestOperation op(SNAP_CREATE);
    const Case c = {"", {}, false, 3, 3, SNAP_CREATE, 0, 0};
    int before = world.calls(kAddr, "snapshot-list-info");
    EXPECT_EQ(send(c, op, "snapshot-list-info", request), 0);
    EXPECT_EQ(world.calls(kAddr, "snapshot-list-info") - before, 3);
    qa_elem_free(request);
}

TEST_F(CallPath, AnArmedTestPointFailsACallThatPassed) {
    testpoint_arm(FilerQuillon::kTestpointComponent, "system-get-version", 13001);
    TestOperation op(SNAP_CREATE);
    const Case c = {"", {}, false, 3, 3, SNAP_CREATE, 0, 0};
    EXPECT_EQ(send(c, op), 218622);
    testpoint_disarm_all();
    EXPECT_EQ(send(c, op), 0);
}

}  // namespace
