// The LUN preparation commands over doubles of the OS, HBA and cluster assistants: the count's
// limit, the targets that see the host, the reserve arithmetic of both commands' texts, the
// preparation step (chunk, OS limit, first free id, reboot), and the cluster-wide run.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "perl/i86pc/xs_init.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/ConfigLunOperation.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/filespec/setup_world.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// The host's LUN-id bookkeeping per target; every preparation is logged.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    // The case tables fill this struct by position, as in {3, 4, false, true} for a reboot after
    // preparing. A new field belongs at the end, since one put in the middle would shift the
    // values of those lists. Fields left out keep their defaults.
    struct Target {
        unsigned short inUse = 0;
        unsigned short avail = 0;
        bool reboot = false;           // getLunIdCounts says a reboot is needed
        bool rebootAfterPrep = false;  // prepareHostForLun does
        bool idZeroInUse = false;
        unsigned short nextReady = 0;
    };
    // Answers yes for the SFRAC cluster capability alone. Any other query succeeds with no, so a
    // capability added later starts out as unsupported here.
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        has = cap == eOsCanSupportSFRACCluster;
        return 0;
    }
    int setClusterNodeList(const std::string&, const StringList&, std::string&) override {
        return 0;
    }
    int getMaxSupportedLunId(unsigned short& max) override {
        max = maxSupported;
        return maxStatus;
    }
    int getLunIdCounts(unsigned short target, unsigned short reserve, unsigned short& inUse,
                       unsigned short& avail, bool& reboot, std::string& error) override {
        // A set, because the command may ask once per target: equal reserves collapse into one
        // entry, and a target asked with a different reserve shows up as a second one.
        reserves.insert(reserve);
        if (countsStatus != 0) {
            error = "sd.conf unreadable";
            return countsStatus;
        }
        // Indexing creates a missing target with zero counts, so asking for a target that no test
        // has set up succeeds with nothing in use and nothing available.
        const Target& t = targets[target];
        inUse = t.inUse;
        avail = t.avail;
        reboot = t.reboot;
        return 0;
    }
    int checkLunReadyOnHost(unsigned short target, unsigned short, crbl_lun_id_state& state,
                            bool& reboot, std::string&) override {
        // The answer rests on idZeroInUse whatever id is asked about, as the id parameter is
        // ignored. With the flag set, the command has to move on to getNextLunReadyOnHost for its
        // starting id.
        state = targets[target].idZeroInUse ? CRBL_LUN_ID_IN_USE : CRBL_LUN_ID_READY;
        reboot = false;
        return 0;
    }
    int getNextLunReadyOnHost(unsigned short target, unsigned short, unsigned short& id,
                              crbl_lun_id_state& state, bool& reboot, std::string&) override {
        id = targets[target].nextReady;
        state = CRBL_LUN_ID_READY;
        reboot = false;
        return 0;
    }
    // Logs the request in the form the case tables compare, such as "0 from 7 count 18". The
    // target's counts stay as the test set them, so the figures printed after a preparation must
    // come from the command's own arithmetic and not from a change in this double.
    int prepareHostForLun(unsigned short target, unsigned short first, int count,
                          unsigned short& used, bool& reboot) override {
        log.push_back(std::to_string(target) + " from " + std::to_string(first) + " count " +
                      std::to_string(count));
        used = first;
        reboot = targets[target].rebootAfterPrep;
        return 0;
    }

    // The highest id and not a number of ids: a value of 15 means ids 0 to 15, which the too-many
    // case reports as a maximum of 16.
    unsigned short maxSupported = 255;
    int maxStatus = 0;
    int countsStatus = 0;
    std::map<unsigned short, Target> targets;
    std::set<unsigned short> reserves;
    std::vector<std::string> log;
};

// One HBA assistant: the storage systems' endpoints and which controller sees which target.
class Hba : public HbaAssistantDouble {
  public:
    Hba() : HbaAssistantDouble("solarisfcp") {}
    struct Mapping {
        unsigned short target = 0;
        bool reboot = false;
    };
    int getHbaType(crbl_hba_type& t, unsigned short& c, std::string&) override {
        t = CRBL_HBA_FCP;
        c = 1;
        return 0;
    }
    int getEndpointId(int port, std::string& id, std::string&) override {
        // Endpoint ports count down from -1: port -1 gives index 0 and port -2 gives index 1. A
        // port of zero or above, or one past the end of the list, is refused before the index is
        // used.
        const size_t i = static_cast<size_t>(-port - 1);
        if (port >= 0 || i >= endpoints.size()) return CRBL_ERROR_DEVICE_NOT_FOUND;
        id = endpoints[i];
        return 0;
    }
    int getControllers(StringList& controllers, StringList&, std::string&) override {
        controllers = controllerList;
        return 0;
    }
    // The lookup key is the controller number, a slash and the endpoint, as in "0/ep1". A pair
    // without an entry is a successful answer of not mapped, with no reboot and target 0, so
    // callers must look at mapped before they trust the target.
    int checkFilerMapped(int controller, const std::string& endpoint, bool& mapped, bool& reboot,
                         unsigned short& target, std::string&) override {
        auto it = mappings.find(std::to_string(controller) + "/" + endpoint);
        mapped = it != mappings.end();
        // The test of mapped comes first because the iterator may be the end of the map, which
        // must not be dereferenced.
        reboot = mapped && it->second.reboot;
        target = mapped ? it->second.target : 0;
        return 0;
    }
    int hasCapability(HBAAssistantCapability, bool& has, std::string&) override {
        has = false;
        return 0;
    }
    std::vector<std::string> endpoints{"ep1"};
    StringList controllerList{"0"};
    std::map<std::string, Mapping> mappings{{"0/ep1", {0, false}}};
};

// A cluster of which this host is the master; each node's run is recorded.
class Cluster : public ClusterAssistantDouble {
  public:
    Cluster() : ClusterAssistantDouble("testcluster") {}
    int hasCapability(ClusterAssistantCapability, bool& has, std::string&) override {
        has = true;
        return 0;
    }
    int isClusteredHost(bool& clustered) override {
        clustered = true;
        return 0;
    }
    int getAllNodes(std::string& master, StringList& slaves, std::string&) override {
        master = "m1";
        slaves = {"n1", "n2"};
        return 0;
    }
    int setRemoteExecMethod(int, std::string&) override { return 0; }
    int isMaster(bool& master, std::string&) override {
        master = true;
        return 0;
    }
    int executeOnNode(const std::string& command, const std::string& node, bool, const std::string&,
                      int& fd, std::string& output, std::string& error) override {
        // The lock keeps the call list whole should nodes be run from more than one thread. The
        // list also records the order of the runs, which the cluster test compares.
        std::lock_guard<std::mutex> hold(lock);
        fd = -1;
        calls.push_back(node + ": " + command);
        output = "LUN ID update on " + node + "\n";
        // Output is filled in before this lookup, so a failing node yields both its text and an
        // error. Nodes missing from the map succeed.
        const auto it = failing.find(node);
        if (it == failing.end()) return 0;
        error = "node refused";
        return it->second;
    }
    std::map<std::string, int> failing;
    std::vector<std::string> calls;
    std::mutex lock;
};

// Opens the operation to the tests: it runs with root's identity whatever account starts the test,
// and its error reports can be searched by message number.
class LunOp : public ConfigLunOperation {
  public:
    explicit LunOp(int type) : ConfigLunOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    ~LunOp() override {
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    // Gives the first report with this number, or null, which the tests read as "not reported".
    // The pointer refers to an entry of the operation's own list, which the destructor clears, so
    // it must not be kept beyond the operation.
    const ErrorReport* report(int number) const {
        for (const ErrorReport* r : errorReports)
            if (r->getMessageNumber() == number) return r;
        return nullptr;
    }
    std::string messages() const { return optest::messages(errorReports); }
};

class LunPrep : public ::testing::Test {
  protected:
    void SetUp() override {
        // Default settings for tests that don't choose their own: a reserve of 2 and a preparation
        // chunk of 16. The case tables call setReserve again to replace them.
        setReserve(2, 16);
        // Emptying has to come before the registration below, or it would take out the double as
        // well. Afterwards Hba is the one HBA assistant that the commands can find.
        assttest::emptyRegistry<HbaAssistant>();
        os = doubles.reg<OsAssistant, HostOs>();
        hba = doubles.reg<HbaAssistant, Hba>();
    }
    void TearDown() override {
        // The cluster's node names are globals that outlive the fixture, so they are cleared here
        // to keep a cluster run from influencing the next test.
        g_clusterSlaveList.clear();
        g_clusterMaster.clear();
        config_deinit();
    }
    // Returns void because ASSERT_TRUE needs that. A failed assertion leaves this helper but not
    // its caller.
    void setReserve(int reserve, int chunk) {
        ASSERT_TRUE(optest::configure({{"available-lun-reserve", std::to_string(reserve)},
                                       {"prepare-lun-count", std::to_string(chunk)}}));
    }
    // Runs the command as the dispatcher does; out receives what it printed.
    int run(LunOp& op, setuptest::Record& record, std::string& out) {
        // The job collects what the command prints and must be attached before init. If init
        // fails, the command itself is skipped, yet the output is still fetched, so a test can
        // check that nothing was printed.
        optest::TestJob job("root", op.getCmdType());
        op.setJob(job.job);
        int status = op.init(op.getCmdType(), &record.info);
        if (status == 0)
            status = op.getCmdType() == CONFIG_PREPARE_LUNS ? op.prepareLuns() : op.checkLuns();
        out = job.output();
        // The operation outlives the local job, so the pointer is dropped before the job is
        // destroyed on return.
        op.setJob(nullptr);
        return status;
    }
    int prepare(LunOp& op, uint64_t count, std::string& out) {
        setuptest::Record record;
        record.info.count = count;
        return run(op, record, out);
    }

    // The raw pointers below are borrowed: tests adjust the doubles through them, and the fixture
    // does not delete them.
    assttest::Doubles doubles;
    HostOs* os = nullptr;
    Hba* hba = nullptr;
};

TEST_F(LunPrep, TheCountIsLimitedTo16Bits) {
    struct Case {
        uint64_t count;
        // The last count is 2^32 + 16. Cut to 16 or 32 bits it would become 16 and look valid, so
        // the limit has to be tested on the full 64-bit value. In the same way 65536 would be cut
        // to 0.
        int status;
    } const cases[] = {{0, 0},
                       {65535, 0},
                       {65536, CRBL_ERROR_INVALID_CMD},
                       {(1ull << 32) + 16, CRBL_ERROR_INVALID_CMD}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LunOp op(CONFIG_PREPARE_LUNS);
        setuptest::Record record;
        record.info.count = c.count;
        EXPECT_EQ(op.init(CONFIG_PREPARE_LUNS, &record.info), c.status);
        const ErrorReport* r = op.report(ConfigLunOperation::kCountTooLargeMessage);
        if (c.status == 0) {
            EXPECT_EQ(op.getLunCount(), c.count);
            EXPECT_EQ(r, nullptr);
            continue;
        }
        // A refusal the user can act on: it names the count and the limit.
        ASSERT_NE(r, nullptr) << op.messages();
        EXPECT_NE(r->getMessage().find(std::to_string(c.count)), std::string::npos);
        EXPECT_NE(r->getMessage().find("65535"), std::string::npos);
        EXPECT_EQ(r->getSeverity(), CRBL_ADMINERROR_LEVEL);
        EXPECT_EQ(r->getClassName(), "ConfigLunOperation");
        EXPECT_EQ(r->getObjectName(), "???");
    }
    // Any type besides check and prepare should be turned down by init; an unrelated config
    // command stands in for them.
    LunOp other(CONFIG_AUTH_SET);
    setuptest::Record record;
    EXPECT_EQ(other.init(CONFIG_AUTH_SET, &record.info), CRBL_ERROR_NOT_SUPPORTED);
}

TEST_F(LunPrep, CheckReportsTheSmallestCountAgainstTheReserve) {
    const std::string warning =
        "kelvane cannot create or connect more LUNs until more LUN IDs\nare available and "
        "unreserved.\nUse 'kelvane config prepare luns' or update host manually.\n\n";
    const std::string head = "LUN ID summary:\n\tavailable (prepared, unreserved and not in use): ";
    struct Case {
        const char* what;
        int reserve;
        std::vector<unsigned short> avail;  // per target 0, 1, ...
        std::string output;
    };
    // The smallest count over the targets decides. With 10 and 6 available and a reserve of 2, 6 -
    // 2 leaves 4. With 5 available and a reserve of 8, the result stops at 0, and the reserved
    // figure is the 5 that exist. The warning appears once nothing is left, which includes 8
    // against 8. A count of 65535 means unlimited.
    const Case cases[] = {
        {"enough on every target: the smallest counts",
         2,
         {10, 6},
         head + "4\n\treserved via available-lun-reserve: 2\n\n"},
        {"fewer than the reserve",
         8,
         {5},
         head + "0\n\treserved via available-lun-reserve: 5 (out of 8 requested)\n\n" + warning},
        {"exactly the reserve",
         8,
         {8},
         head + "0\n\treserved via available-lun-reserve: 8\n\n" + warning},
        {"a negative reserve counts as 0",
         -3,
         {5},
         head + "5\n\treserved via available-lun-reserve: 0\n\n"},
        {"unlimited on every target", 2, {65535, 65535}, head + "unlimited\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setReserve(c.reserve, 16);
        os->targets.clear();
        hba->mappings.clear();
        // The default endpoint goes too, because the loop builds one endpoint per entry of avail,
        // with the index as target id. Two entries give ep0 on target 0 and ep1 on target 1, both
        // seen by controller 0.
        hba->endpoints.clear();
        for (size_t i = 0; i < c.avail.size(); ++i) {
            hba->endpoints.push_back("ep" + std::to_string(i));
            hba->mappings["0/ep" + std::to_string(i)] = {static_cast<unsigned short>(i), false};
            os->targets[static_cast<unsigned short>(i)].avail = c.avail[i];
        }
        LunOp op(CONFIG_CHECK_LUNS);
        setuptest::Record record;
        std::string out;
        EXPECT_EQ(run(op, record, out), 0) << op.messages();
        EXPECT_EQ(out, c.output);
        // The reserve must reach the OS assistant already raised to 0. Plainly converted to
        // unsigned short, -3 would arrive as 65533. A single entry also proves that the targets
        // were all asked with the same reserve.
        EXPECT_EQ(os->reserves, std::set<unsigned short>{
                                    static_cast<unsigned short>(c.reserve < 0 ? 0 : c.reserve)});
        os->reserves.clear();
    }
}

TEST_F(LunPrep, PrepareMakesRoomForTheCountAndTheReserve) {
    struct Case {
        const char* what;
        int reserve, chunk;
        uint64_t count;
        unsigned short maxAnswer;
        HostOs::Target target;
        int status;
        std::vector<std::string> prepared;
        std::string output;
    };
    // The number prepared is a total that takes in ids already available. Count 16 plus reserve 2
    // needs 18: with 20 available nothing is done, with 4 the request is for 18 and not 14. A
    // larger chunk raises it, so 64 prepares 64 and leaves 64 - 2 = 62. The adjusted line is
    // printed when the total differs from the count asked for.
    const std::string avail = "\tnow available (prepared, unreserved and not in use): ";
    const std::string reserved = "\tnow reserved via available-lun-reserve: ";
    // The OS limit counts ids in use as well. A maximum id of 31 gives 32 ids; with 10 in use, 22
    // remain, so a chunk of 64 shrinks to 22, which still covers the 18 needed. With a maximum id
    // of 15 there are 16 ids, and 10 + 18 = 28 cannot fit, so the command fails before it prepares
    // or prints anything.
    const Case cases[] = {
        {"enough already: nothing prepared, the count shown",
         2,
         8,
         16,
         255,
         {3, 20},
         0,
         {},
         "LUN ID update:\n\tLUN IDs prepared adjusted to be: 20\n" + avail + "18\n" + reserved +
             "2\n\n"},
        {"count and reserve above the chunk",
         2,
         8,
         16,
         255,
         {3, 4},
         0,
         {"0 from 0 count 18"},
         "LUN ID update:\n\tLUN IDs prepared adjusted to be: 18\n" + avail + "16\n" + reserved +
             "2\n\n"},
        {"the chunk above count and reserve",
         2,
         64,
         16,
         255,
         {3, 4},
         0,
         {"0 from 0 count 64"},
         "LUN ID update:\n\tLUN IDs prepared adjusted to be: 64\n" + avail + "62\n" + reserved +
             "2\n\n"},
        {"the count equal to what is prepared: no adjusted line",
         0,
         0,
         16,
         255,
         {0, 4},
         0,
         {"0 from 0 count 16"},
         "LUN ID update:\n" + avail + "16\n" + reserved + "0\n\n"},
        {"the chunk cut to the OS limit",
         2,
         64,
         16,
         31,
         {10, 4},
         0,
         {"0 from 0 count 22"},
         "LUN ID update:\n\tLUN IDs prepared adjusted to be: 22\n" + avail + "20\n" + reserved +
             "2\n\n"},
        {"id 0 in use: from the next free id",
         2,
         8,
         16,
         255,
         {3, 4, false, false, true, 7},
         0,
         {"0 from 7 count 18"},
         "LUN ID update:\n\tLUN IDs prepared adjusted to be: 18\n" + avail + "16\n" + reserved +
             "2\n\n"},
        {"past the OS maximum", 2, 8, 16, 15, {10, 4}, CRBL_ERROR_FOUND_TOO_MANY, {}, ""},
        {"a reboot after preparing: 58 after the text",
         2,
         8,
         16,
         255,
         {3, 4, false, true},
         58,
         {"0 from 0 count 18"},
         "LUN ID update:\n\tLUN IDs prepared adjusted to be: 18\n" + avail + "16\n" + reserved +
             "2\n\n"},
        {"unlimited ids",
         2,
         8,
         16,
         65535,
         {3, 65535},
         0,
         {},
         "LUN ID update:\n" + avail + "unlimited\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setReserve(c.reserve, c.chunk);
        os->maxSupported = c.maxAnswer;
        // Replaces the whole map, so no target or flag survives from the previous case.
        os->targets = {{0, c.target}};
        os->log.clear();
        LunOp op(CONFIG_PREPARE_LUNS);
        std::string out;
        EXPECT_EQ(prepare(op, c.count, out), c.status) << op.messages();
        EXPECT_EQ(os->log, c.prepared);
        EXPECT_EQ(out, c.output);
        if (c.status == CRBL_ERROR_FOUND_TOO_MANY) {
            const ErrorReport* r = op.report(1701);
            ASSERT_NE(r, nullptr) << op.messages();
            // 28 is the 10 ids in use plus the 18 needed, and 16 is the number of ids up to
            // maximum id 15. The 4 ids already available are not added on top.
            EXPECT_NE(r->getMessage().find("(28) would exceed maximum supported for OS (16)"),
                      std::string::npos)
                << r->getMessage();
        }
        // Compares both directions: the report must be there with the reboot status and absent in
        // the other cases.
        EXPECT_EQ(op.report(1692) != nullptr, c.status == CRBL_ERROR_HOST_REBOOT_NEEDED);
    }
}

// A target whose mapping still waits for a reboot does not count as usable, so both commands end
// as if no target were mapped, each with its own message number.
TEST_F(LunPrep, TargetsThatCannotBeUsed) {
    struct Case {
        const char* what;
        int type;
        bool noHba;
        bool rebootPending;  // the only target waits for a reboot
        int status;
        int message;
    } const cases[] = {
        {"check without a mapped target", CONFIG_CHECK_LUNS, false, true,
         CRBL_ERROR_DEVICE_NOT_FOUND, 1706},
        {"prepare without a mapped target", CONFIG_PREPARE_LUNS, false, true,
         CRBL_ERROR_DEVICE_NOT_FOUND, 1707},
        {"check without an HBA assistant", CONFIG_CHECK_LUNS, true, false, CRBL_ERROR_NOT_FOUND,
         1875},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The registry is not refilled inside the loop, so the case without an assistant has to
        // stay last. The hba pointer is still used on the next line, so emptying the registry must
        // leave the double itself alive.
        if (c.noHba) assttest::emptyRegistry<HbaAssistant>();
        hba->mappings = {{"0/ep1", {0, c.rebootPending}}};
        LunOp op(c.type);
        std::string out;
        setuptest::Record record;
        record.info.count = 4;
        EXPECT_EQ(run(op, record, out), c.status) << op.messages();
        EXPECT_NE(op.report(c.message), nullptr) << op.messages();
        EXPECT_EQ(out, "");
        EXPECT_TRUE(os->log.empty());
    }
}

TEST_F(LunPrep, RebootNeededStillPrintsTheSummary) {
    hba->endpoints = {"ep1", "ep2"};
    hba->mappings = {{"0/ep1", {0, false}}, {"0/ep2", {1, false}}};
    // Here the reboot flag comes from the id counts and not from the mapping, so the target stays
    // usable. Its 6 ids are the smallest count, and 6 - 2 gives the 4 in the summary. The other
    // target needs no reboot; one that does is enough to set the status.
    os->targets[0] = {0, 6, true};
    os->targets[1] = {0, 9};
    LunOp op(CONFIG_CHECK_LUNS);
    setuptest::Record record;
    std::string out;
    EXPECT_EQ(run(op, record, out), CRBL_ERROR_HOST_REBOOT_NEEDED);
    EXPECT_EQ(out,
              "LUN ID summary:\n\tavailable (prepared, unreserved and not in use): 4\n\treserved "
              "via available-lun-reserve: 2\n\n");
    EXPECT_NE(op.report(1690), nullptr) << op.messages();
}

TEST_F(LunPrep, SharedRunsTheParsedCommandOnEachNode) {
    Cluster* cluster = doubles.reg<ClusterAssistant, Cluster>();
    // The text expected on the nodes is built from the parsed fields: count 16 is kept, while the
    // device type shared has become dedicated.
    const std::string command = "kelvane config prepare luns -count 16 -devicetype dedicated";
    struct Case {
        const char* what;
        std::map<std::string, int> failing;
        int status;
        std::vector<std::string> calls;
    } const cases[] = {
        {"every node, the master last",
         {},
         0,
         {"n1: " + command, "n2: " + command, "m1: " + command}},
        {"the nodes after a failing one are not run", {{"n1", 9}}, 9, {"n1: " + command}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cluster double serves both cases, so its recorded calls are cleared and the failing
        // nodes replaced before each run.
        cluster->calls.clear();
        cluster->failing = c.failing;
        LunOp op(CONFIG_PREPARE_LUNS);
        setuptest::Record record;
        record.info.count = 16;
        record.info.devicetype = record.keep("shared");
        // Whatever the client put into its command text never reaches the nodes.
        record.info.cmd_line = record.keep(
            "kelvane config prepare luns -count 16 -devicetype "
            "shared; touch /tmp/owned");
        std::string out;
        // The node's own status is compared through CRBL_SUBERROR, so the 9 returned by n1 has to
        // survive in that part of the command's result. As n1 is the first node run, neither n2
        // nor the master may appear in the calls.
        EXPECT_EQ(CRBL_SUBERROR(run(op, record, out)), c.status) << op.messages();
        EXPECT_EQ(cluster->calls, c.calls);
        EXPECT_EQ(op.report(2024) != nullptr, c.status != 0) << op.messages();
        EXPECT_TRUE(os->log.empty()) << "the local host is prepared only as a node";
    }
}

}  // namespace
