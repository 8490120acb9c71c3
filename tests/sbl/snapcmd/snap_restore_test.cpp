// Snap restore run as the dispatcher runs it, on storage-sim's world: the volume-restore
// preview and its verdicts, and the web-service job result.
#include <gtest/gtest.h>

#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace snapcmd {
namespace {

constexpr const char* kVolume = "vchk:/vol/clean";
constexpr const char* kLunPath = "/vol/clean/rs_lun";
constexpr const char* kLun = "vchk:/vol/clean/rs_lun";
constexpr const char* kAllPassed =
    "All checks successful. Please use -vbbs execute option to proceed with volume restore.\n";

// The host runs the OS the tables of contents record, on the loopback address only.
class RestoreOs : public snaphost::MountedOs {
  public:
    int isOsCompatible(const std::string&, bool& compatible, std::string& hostOs) override {
        compatible = true;
        hostOs = "SunOS";
        return 0;
    }
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses.push_back("127.0.0.1");
        interfaces.push_back("lo0");
        return 0;
    }
};

// A LUN of vchk:/vol/clean recorded as a raw LUN in snapshot rs_snap of that volume.
class SnapRestoreTest : public SnapCommandTest {
  public:
    void SetUp() override {
        SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // vchk keeps no access file: every host may restore there.
        ASSERT_TRUE(toctest::configureWithCredentials({{"all-access-if-rbac-unspecified", "on"}}));
        ASSERT_EQ(access_set("vchk", "root", "simpw", 0), 0);
        assttest::emptyRegistry<OsAssistant>();
        os = doubles->reg<OsAssistant, RestoreOs>();
        onVchk([](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(kLunPath, 4 << 20, false, "solaris"), 0);
        });
        takeWithTable(kVolume, "rs_snap", "rs_lun");
    }
    void TearDown() override {
        if (toctest::started().error.empty()) {
            onVchk([&](FilerQuillon* q) {
                for (const std::string& clone : clones) {
                    q->volume_offline(clone);
                    q->volume_destroy(clone);
                }
                if (mapped) q->lun_unmap(kLunPath, "rsig");
                q->igroup_destroy("rsig");
                q->lun_destroy(kLunPath, true);
            });
        }
        clones.clear();
        SnapCommandTest::TearDown();
    }
    template <class F>
    void onVchk(F body) {
        SoftPointer sp("Filer", "vchk", "vchk");
        int status = 0;
        Filer* f = Filer::acquire(helper.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    void mapLun() {
        onVchk([](FilerQuillon* q) {
            ASSERT_EQ(q->igroup_create("rsig", "iscsi", "solaris"), 0);
            int32_t id = 0;
            ASSERT_EQ(q->lun_map(kLunPath, "rsig", id), 0);
        });
        mapped = true;
    }
    // A newer snapshot with a volume clone made of it (a mandatory and an overridable check).
    void cloneNewerSnapshot() {
        takePlain(kVolume, "rs_newer");
        onVchk([&](FilerQuillon* q) {
            ASSERT_EQ(q->volume_clone_create("clean", "rs_newer", "rs_clone", "", 0), 0);
        });
        clones.push_back("rs_clone");
    }
    Command restoreOf(const std::string& method) {
        Command c;
        c.type = SNAP_RESTORE;
        c.lunNames = {kLun};
        c.snapNames = {std::string(kVolume) + ":rs_snap"};
        c.vbbs = method;
        return c;
    }
    bool mapped = false;
    std::vector<std::string> clones;
};

// A preview only checks: its verdict is the whole answer, and nothing is restored.
TEST_F(SnapRestoreTest, PreviewVerdicts) {
    struct Row {
        const char* what;
        void (SnapRestoreTest::*arrange)();
        int status;
        const char* numbers;
        bool allPassed;
    };
    // Each row adds to what the rows before it arranged.
    const Row rows[] = {
        {"LUN left unmapped", nullptr, CRBL_VBBS_PREVIEW_ERROR, "2312", false},
        {"mapped LUN, nothing newer", &SnapRestoreTest::mapLun, 0, "", true},
        {"clone of a newer snapshot", &SnapRestoreTest::cloneNewerSnapshot, CRBL_VBBS_PREVIEW_ERROR,
         "2310", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.arrange != nullptr) (this->*row.arrange)();
        const Outcome out = run(restoreOf("preview"));
        ASSERT_FALSE(out.initFailed) << out.messages;
        EXPECT_EQ(out.status, row.status) << out.messages;
        // The checks' own reports are replaced by the verdict.
        EXPECT_EQ(out.numbers, row.numbers) << out.messages;
        EXPECT_EQ(out.output.find(kAllPassed) != std::string::npos, row.allPassed) << out.output;
        EXPECT_EQ(out.output.find("Starting volume restore"), std::string::npos) << out.output;
        EXPECT_TRUE(present(kVolume, "rs_snap"));
    }
}

// The storage system cannot tell the volume's replication state: the restore stops before
// anything changes and says why (a failure without any report would leave the caller with
// no answer at all).
TEST_F(SnapRestoreTest, FailedReplicationQueryStopsWithAReport) {
    mapLun();
    simenv::World& world = toctest::started().world;
    const char* vchk = "127.0.0.9";
    ASSERT_NE(world.sim(vchk,
                        "<sim-fault-add><call>echoline-get-status</call><action>fail</action>"
                        "<errno>13114</errno><reason>injected</reason><times>0</times>"
                        "</sim-fault-add>"),
              "");
    const Outcome out = run(restoreOf("execute"));
    world.clearFaults(vchk);
    ASSERT_FALSE(out.initFailed) << out.messages;
    EXPECT_NE(out.status, 0) << out.messages;
    EXPECT_NE(out.messages.find("could not get Echoline relationships in the volume "
                                "vchk:/vol/clean"),
              std::string::npos)
        << out.messages;
    EXPECT_EQ(out.numbers, "2281") << out.messages;
    EXPECT_EQ(out.output.find("Starting volume restore"), std::string::npos) << out.output;
    EXPECT_TRUE(present(kVolume, "rs_snap"));
}

// The web service gets the check results in the result of the job's result response, also when
// the preview fails; the message stays the response's first member.
TEST_F(SnapRestoreTest, WebServicePreviewFillsTheJobResult) {
    _KVSnapshot__KVSnapshotJobResultResponse jobResponse;
    KVCommon__KVMessage message;
    jobResponse.Message = &message;
    KVCommon__JobResult*& slot = jobResponse.Result;
    response = &jobResponse;
    Command c = restoreOf("preview");
    c.type = KVAPI_SNAPSHOT_RESTORE;
    size_t checks = 0;
    whileRunning = [&] {
        auto* jobResult = dynamic_cast<KVSnapshot__RestoreJobResult*>(slot);
        ASSERT_NE(jobResult, nullptr);
        ASSERT_NE(jobResult->CheckResults, nullptr);
        checks = jobResult->CheckResults->CheckResult.size();
    };
    const Outcome out = run(c);
    whileRunning = nullptr;
    response = nullptr;
    EXPECT_EQ(out.status, CRBL_VBBS_PREVIEW_ERROR) << out.messages;
    EXPECT_EQ(out.numbers, "2312");
    EXPECT_GT(checks, 0u);
    EXPECT_EQ(jobResponse.Message, &message);
}

// A host running clustering software answers whether a restore should warn first.
class RestoreCluster : public ClusterAssistantDouble {
  public:
    RestoreCluster() : ClusterAssistantDouble("sun") {}
    int promptOnRestore(bool& prompt) override {
        ++asked;
        prompt = clustered;
        return failure;
    }
    bool clustered = true;
    int failure = 0;
    int asked = 0;
};

// The question before restoring on a clustered host: a named LUN always needs it; -force skips
// it without consulting the cluster software, prompts off skip only the question, and "no" or
// a failing cluster assistant end the restore before the snapshot is even checked.
TEST_F(SnapRestoreTest, ClusterQuestion) {
    struct Row {
        const char* what;
        bool force, noprompt, clustered;
        int failure;
        const char* answer;
        int consulted, asked;
        int status;
        const char* numbers;
    };
    const int aborted = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, 35);
    const Row rows[] = {
        {"clustered, no", false, false, true, 0, "n", 1, 1, aborted, "1188"},
        {"clustered, yes", false, false, true, 0, "y", 1, 1, CRBL_VBBS_PREVIEW_ERROR, "2312"},
        {"not clustered", false, false, false, 0, "n", 1, 0, CRBL_VBBS_PREVIEW_ERROR, "2312"},
        {"force", true, false, true, 0, "n", 0, 0, CRBL_VBBS_PREVIEW_ERROR, "2312"},
        {"prompts off", false, true, true, 0, "n", 1, 0, CRBL_VBBS_PREVIEW_ERROR, "2312"},
        {"assistant fails", false, false, true, 5, "y", 1, 0,
         CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, 5), "1186"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        assttest::emptyRegistry<ClusterAssistant>();
        RestoreCluster* cluster = doubles->reg<ClusterAssistant, RestoreCluster>();
        cluster->clustered = row.clustered;
        cluster->failure = row.failure;
        Command c = restoreOf("preview");
        c.force = row.force;
        c.noprompt = row.noprompt;
        c.answers = {row.answer};
        const Outcome out = run(c);
        EXPECT_EQ(cluster->asked, row.consulted);
        EXPECT_EQ(out.asked, row.asked);
        EXPECT_EQ(out.status, row.status) << out.messages;
        EXPECT_EQ(out.numbers, row.numbers) << out.messages;
        // Refused before the volume checks ran.
        if (row.status != CRBL_VBBS_PREVIEW_ERROR) {
            EXPECT_EQ(out.output.find("Checking : "), std::string::npos) << out.output;
        }
    }
}

}  // namespace
}  // namespace snapcmd
