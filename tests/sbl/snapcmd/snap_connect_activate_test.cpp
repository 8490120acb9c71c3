// The end of snap connect before its closing steps, for a connect without new LUNs: the
// result line, what was connected, the command's warnings, the web-service result and its
// connected resources.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/SnapConnectState.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/SoftPointer.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

using snapcmd::SnapCommandTest;

class ConnectActivate : public SnapCommandTest {
  protected:
    void SetUp() override {
        SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        takePlain("sys1:/vol/vol2", "actsnap");
        job = std::make_unique<optest::TestJob>("root", KVAPI_SNAPSHOT_CONNECT);
        helper->setJob(job->job);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(helper.get(), "sys1:/vol/vol2", "", "actsnap", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(helper.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
    }
    void TearDown() override {
        // A world that did not start failed the set-up: nothing of it is there to undo.
        if (!IsSkipped() && toctest::started().error.empty() && helper) {
            if (snapshot != nullptr) Snapshot::release(snapshot);
            helper->setJob(nullptr);
            helper->clearErrorReports();
            helper->clearWarningReports();
            g_disableOsStackClearance = 0;
        }
        SnapCommandTest::TearDown();
    }
    // An NFS-only connect whose directory is the source volume itself.
    void prepare(SnapConnectState& st) {
        st.snapshot = snapshot;
        st.nfsFilerDirSoftPtrs.push_back(new SoftPointer("FilerVolume", "sys1:/vol/vol2", "sys1"));
    }
    static void release(SnapConnectState& st) { st.nfsFilerDirSoftPtrs.clear(); }

    std::unique_ptr<optest::TestJob> job;
    Snapshot* snapshot = nullptr;
};

// Without new LUNs nothing is discovered; the result names the snapshot, then what was
// connected, then one line per kind of warning (each name followed by "; " or a blank).
TEST_F(ConnectActivate, ResultAndWarningsOfAnNfsOnlyConnect) {
    struct Case {
        std::list<std::string> locked;
        std::string failedReservation;
        std::string warnings;
    };
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{"sys1:snapA", "sys1:snapB"},
         "",
         "WARNING: The following snapshot(s) are locked: sys1:snapA; sys1:snapB; \n"},
        {{},
         "sys1:/vol/vol2/l1 ",
         "WARNING: Could not reserve space for the following luns: "
         "sys1:/vol/vol2/l1 \n"},
    };
    for (const Case& c : cases) {
        SnapConnectState st;
        prepare(st);
        st.lockedSnapshots = c.locked;
        st.failedReservationLuns = c.failedReservation;
        const size_t before = job->output().size();
        EXPECT_EQ(helper->connectDiscoverAndActivate(st), 0)
            << snapcmd::reportMessages(helper->getErrorReports());
        const std::string out = job->output().substr(before);
        EXPECT_EQ(out.find("discovering"), std::string::npos) << out;
        EXPECT_EQ(out.find("Successfully connected to snapshot sys1:/vol/vol2:actsnap\n"), 0u)
            << out;
        EXPECT_NE(out.find("\tfiler directory: sys1:/vol/vol2"), std::string::npos) << out;
        const size_t warning = out.find("WARNING");
        EXPECT_EQ(warning == std::string::npos ? std::string() : out.substr(warning), c.warnings);
        EXPECT_FALSE(st.endedBeforeClosing);
        release(st);
    }
}

// A web-service connect: the result text carries the same warnings after "snap connect
// successful. \n", and the units' records join the response pointing at their unit's
// source-LUN information.
TEST_F(ConnectActivate, WebServiceResultAndConnectedResources) {
    auto* response = soap_new__KVSnapshotV11__KVSnapshotConnectResponse(job->soap);
    job->job->m_input.out_arg = response;
    SnapConnectState st;
    prepare(st);
    st.isWebServiceRequest = true;
    st.soapContext = job->soap;
    st.response = response;
    st.lockedSnapshots = {"sys1:snapA"};
    ASSERT_EQ(helper->connectDiscoverAndActivate(st), 0)
        << snapcmd::reportMessages(helper->getErrorReports());
    const std::string expected =
        "snap connect successful. \nWARNING: The following snapshot(s) are locked: sys1:snapA; \n";
    EXPECT_EQ(st.resultText, expected);
    ASSERT_NE(response->Message, nullptr);
    ASSERT_NE(response->Message->text, nullptr);
    EXPECT_EQ(std::string(response->Message->text), expected);
    release(st);

    SnapConnectUnit unit("dg1", UNIT_DG);
    unit.connectInfo = soap_new_KVCommon__ArrayOfSourceLunConnectInfo(job->soap);
    auto* first = soap_new_KVSnapshotV11__ConnectedResource(job->soap);
    auto* second = soap_new_KVSnapshotV11__ConnectedResource(job->soap);
    unit.connectedResources = {first, nullptr, second};
    std::vector<KVSnapshotV11__ConnectedResource*> records;
    helper->appendConnectedResources(unit, records);
    ASSERT_EQ(records, (std::vector<KVSnapshotV11__ConnectedResource*>{first, second}));
    EXPECT_EQ(first->SourceLunConnectInfo, unit.connectInfo);
    EXPECT_EQ(second->SourceLunConnectInfo, unit.connectInfo);
    unit.connectInfo = nullptr;
    unit.connectedResources.clear();
}

// With g_disableOsStackClearance a successful connect drops the reports the earlier phases
// left; without it they stay.
TEST_F(ConnectActivate, StackClearanceDropsEarlierReportsOnSuccess) {
    for (int clearance : {0, 1}) {
        SCOPED_TRACE(clearance);
        g_disableOsStackClearance = clearance;
        helper->clearErrorReports();
        helper->reportError("Earlier", "???", 1, 2, 4242, "left by an earlier phase");
        SnapConnectState st;
        prepare(st);
        EXPECT_EQ(helper->connectDiscoverAndActivate(st), 0);
        EXPECT_EQ(snapcmd::reportNumbers(helper->getErrorReports()), clearance ? "" : "4242");
        release(st);
    }
}

}  // namespace
