// The assistant start-up of the master daemon over doubles of the kinds: the tolerated
// initialisation failures, the version checks with their ignore switches, the cluster
// coexistence refusal, the storage-API start, the test point that disables the volume
// managers, the virtual FC HBA flavour, and the reports that reach the job.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "common/process.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/virt/VirtualInterface.h"
#include "platform/testpoint/testpoint.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/sbl_init.h"
#include "sbl/daemon/sblapi.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/daemon/jobs_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

// One assistant as a test plans it. The defaults describe a flavour whose version check succeeds,
// and the constructor is not explicit, so a list such as {{"nfs4"}, {"ufs"}} is enough where
// versions do not matter.
struct Flavour {
    Flavour(const char* n, int status = 0, bool okay = true)
        : name(n), versionStatus(status), versionOkay(okay) {}
    std::string name;
    int versionStatus;  // what isVersionOkay returns
    // Reaches the caller only when versionStatus is 0; Versioned::isVersionOkay returns before
    // using it otherwise.
    bool versionOkay;
    std::string errorText;  // handed back when versionStatus is not 0
};

// What one kind's fake initialiser does. Status and flavours are independent: fakeInit registers
// the flavours even when the status is a failure, so a test that wants an empty registry has to
// clear the list as well.
struct KindPlan {
    int status = 0;  // what the kind's initialisation answers
    std::vector<Flavour> flavours;
};

// The host the fake initialisers build.
struct World {
    // The defaults form a host whose start-up succeeds. Tests change single members after reset()
    // and before run(), because the doubles are built from these plans during the run. The order
    // of the flavours is the order in which DefaultHostInitialisesInOrder expects their version
    // checks.
    KindPlan vm{0, {{"solarissvm"}}};
    KindPlan fs{0, {{"nfs4"}, {"ufs"}, {"nfs"}}};
    KindPlan os{0, {{"solaris"}}};
    // No cluster software is the normal case: the run tolerates this status, so the default host
    // still starts with result 0.
    KindPlan cluster{CRBL_ERROR_NOT_FOUND, {}};
    KindPlan mp{0, {{"solarisnull"}, {"solarismpxio"}}};
    KindPlan hba{0, {{"solarishwiscsi"}, {"solarisiscsi"}}};
    bool vmwareGuest = false;
    int storageApiStatus = 0;
    int storageApiCalls = 0;
    // Names in call order, including the call that failed or refused. That lets a test see both
    // the order of the checks and where they stopped.
    std::vector<std::string> versionCalls;
    std::vector<std::string> initCalls;
};
// Global because the fake steps receive nothing but the Operation: the plans go in and the
// recorded calls come out through here.
World g_world;
// Alias of the fixture's doubles for the free functions below. reset() has to set it again
// whenever it replaces the object, or fakeInit would add to a deleted one.
assttest::Doubles* g_doubles = nullptr;

// Puts a planned version answer on top of any kind's double. The Flavour is copied at
// construction, so changing g_world after the initialisers ran no longer alters the answers.
template <class Double>
class Versioned : public Double {
  public:
    explicit Versioned(const Flavour& f) : Double(f.name), plan(f) {}
    int isVersionOkay(bool& okp, std::string& error) override {
        // Recorded before the answer is chosen, so a flavour that stops the run is the last entry;
        // VersionChecks relies on that.
        g_world.versionCalls.push_back(this->getName());
        // A failing call leaves okp untouched. The trace lines expected in VersionChecks depend on
        // it: when ufs fails after nfs4 was accepted the line says versionok=true, while a failure
        // on the very first call says versionok=false.
        if (plan.versionStatus != 0) {
            error = plan.errorText;
            return plan.versionStatus;
        }
        okp = plan.versionOkay;
        return 0;
    }
    Flavour plan;
};

// The OS kind also has to say whether the host is a guest, which the plain version wrapper cannot
// do. The answer follows g_world.vmwareGuest at the time of the call, not at construction.
class VersionedOs : public Versioned<OsAssistantDouble> {
  public:
    using Versioned::Versioned;
    int getVirtualEnvironment(bool& isVirtual, std::string& type, std::string&, std::string&,
                              std::string&, std::string&) override {
        isVirtual = g_world.vmwareGuest;
        type = g_world.vmwareGuest ? "VMware" : "";
        return 0;
    }
};

// As a kind's initAssistants: the registry once, the planned flavours, the planned status
// with a report (and, for the HBA kind, a warning too).
template <class Kind, class Double>
int fakeInit(Operation* op, const KindPlan& plan, const char* kind) {
    g_world.initCalls.push_back(kind);
    // A registry left by an earlier run makes the step fail. This is what
    // StorageApiThatDoesNotStart meets on its second run, and why the cases that run several times
    // call reset() in between.
    if (Kind::assistantList != nullptr) return CRBL_ERROR_EALREADY;
    // Made even when no flavour is planned, so that "initialised but empty" differs from "never
    // initialised"; flavours() shows the first as "" and the second as "(none)".
    Kind::assistantList = new std::list<Kind*>;
    for (const Flavour& f : plan.flavours) Kind::addAssistant(g_doubles->add<Double>(f));
    // Both reports go to the operation for a tolerated status too. The tests that expect an empty
    // job text therefore prove that the run drops them, not that none were made.
    if (plan.status != 0) {
        // The second %s is followed by a literal s: kind "FsAssistant" gives "No FsAssistants
        // found", and number 1084 appears in the job's text as 0001-084.
        op->reportError(kind, kind, plan.status, CRBL_FATALERROR_LEVEL, 1084, "No %ss found", kind);
        op->reportError(kind, kind, plan.status, CRBL_WARNING_LEVEL, 1082, "%s warning", kind);
    }
    return plan.status;
}

int initVm(Operation* op) {
    return fakeInit<VmAssistant, Versioned<VmAssistantDouble>>(op, g_world.vm, "VmAssistant");
}
int initFs(Operation* op) {
    return fakeInit<FsAssistant, Versioned<FsAssistantDouble>>(op, g_world.fs, "FsAssistant");
}
int initOs(Operation* op) {
    return fakeInit<OsAssistant, VersionedOs>(op, g_world.os, "OsAssistant");
}
int initCluster(Operation* op) {
    return fakeInit<ClusterAssistant, Versioned<ClusterAssistantDouble>>(op, g_world.cluster,
                                                                         "ClusterAssistant");
}
int initMp(Operation* op) {
    return fakeInit<MpAssistant, Versioned<MpAssistantDouble>>(op, g_world.mp, "MpAssistant");
}
int initHba(Operation* op) {
    return fakeInit<HbaAssistant, Versioned<HbaAssistantDouble>>(op, g_world.hba, "HbaAssistant");
}
int startStorageApi(Operation* op) {
    // Counted before the status is looked at, so a failed start counts as a call as well.
    ++g_world.storageApiCalls;
    // The format ends in a newline and the report adds its own, hence the two newlines at the end
    // of the text expected in StorageApiThatDoesNotStart.
    if (g_world.storageApiStatus != 0)
        op->reportError("Quillon", "Quillon", g_world.storageApiStatus, CRBL_FATALERROR_LEVEL, 1105,
                        "%s: %s\n", "qa_startup", "no transport library");
    return g_world.storageApiStatus;
}

// The seven functions share one signature, so only the position in this list ties each to its
// step; keep it in the order of the members of SblInitSteps.
const SblInitSteps kFakeSteps = {initVm, initFs,  initOs,         initCluster,
                                 initMp, initHba, startStorageApi};

// Each name is followed by a space, the last one too: two volume managers give "solarissvm othervm
// ". Expected strings have to carry that trailing space.
template <class Kind>
std::string flavours() {
    if (Kind::assistantList == nullptr) return "(none)";
    std::string names;
    for (Kind* a : Kind::getAssistants()) names += a->getName() + " ";
    return names;
}

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// search in the test, not as an error here.
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Start-up works on process-wide state: registries, switches, the initialised flag, the emergency
// report. The fixture puts all of it back before and after each test, and tests with several runs
// call reset() themselves.
class SblInitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // One trace log for the process: the log keeps the file it opened first.
        static const std::string processDir = credtest::makeTempDir();
        dir = processDir;
        // A failure here ends SetUp before reset() has run and the test body is skipped; TearDown
        // still runs, which is fine because doubles starts as a null pointer.
        ASSERT_TRUE(jobtest::loadConfig(dir));
        // The logs another fixture's case left open go: the lines go to this directory.
        CrblCloseLogs();
        // Keeps the ordinary tests off the host-wide locks; RecordThatCannotBeAttached turns it on
        // for its single run.
        g_enableParallelOps = 0;
        jobtest::initLocks();
        reset();
    }
    void TearDown() override {
        reset();
        jobtest::clearQueue();
    }
    // A fresh process as far as the run is concerned.
    void reset() {
        // Nothing else in this method touches the kinds' registries, so replacing the doubles is
        // what lets the next run find none.
        delete doubles;
        doubles = new assttest::Doubles;
        g_doubles = doubles;
        g_world = World();
        // While this is true a run returns 0 without doing anything, so a forgotten reset would
        // make later runs look successful.
        g_sblInitialized = false;
        for (int* ignore : {&g_ignore_vmversion_error, &g_ignore_fsversion_error,
                            &g_ignore_mpversion_error, &g_ignore_clusterversion_error,
                            &g_ignore_osversion_error, &g_ignore_hbaversion_error})
            *ignore = 0;
        testpoint_disarm_all();
        // Set back to null after the delete, because VersionChecks reads a null pointer as proof
        // that the run stopped before the report was made.
        delete g_emergencyErrorReport;
        g_emergencyErrorReport = nullptr;
        // Only the pointer held by VirtualInterface is deleted below; the one in Operation is
        // merely cleared, so that it cannot outlive the object of a previous run.
        Operation::m_VIntf = nullptr;
        Operation::m_isVirtual = false;
        delete VirtualInterface::m_VIntf;
        VirtualInterface::m_VIntf = nullptr;
    }
    // One run with a job of its own: the status and the job's error text.
    int run(std::string* errors = nullptr) {
        optest::TestJob job("root", KVAPI_DISCOVERY_RESOURCE_LIST_INFO);
        command_info record = {};
        record.output = stdout;
        record.errors = stderr;
        int rc = sbl_init_steps(kFakeSteps, &record, job.job);
        // Copied out here because the job ends with this function. The string is replaced, not
        // appended to, so one variable can serve several runs.
        if (errors) *errors = job.errors();
        return rc;
    }
    // The whole log, which all tests of the process share and which grows from run to run. A test
    // that expects a line to be absent has to note the size first and search from there.
    std::string trace() { return readFile(dir + "/trace.log"); }

    std::string dir;
    assttest::Doubles* doubles = nullptr;
};

// Initialisation and version checks follow different orders, so they are recorded and compared
// separately: the OS kind is initialised third but its version is checked after multipathing.
TEST_F(SblInitTest, DefaultHostInitialisesInOrder) {
    std::string errors;
    ASSERT_EQ(run(&errors), 0) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_TRUE(g_sblInitialized);
    EXPECT_EQ(g_world.initCalls,
              (std::vector<std::string>{"VmAssistant", "FsAssistant", "OsAssistant",
                                        "ClusterAssistant", "MpAssistant", "HbaAssistant"}));
    // Versions in their own order: volume manager, file systems, multipathing, OS, HBA.
    EXPECT_EQ(
        g_world.versionCalls,
        (std::vector<std::string>{"solarissvm", "nfs4", "ufs", "nfs", "solarisnull", "solarismpxio",
                                  "solaris", "solarishwiscsi", "solarisiscsi"}));
    EXPECT_EQ(g_world.storageApiCalls, 1);
    EXPECT_NE(g_emergencyErrorReport, nullptr);
    EXPECT_EQ(g_emergencyErrorReport->getObjectName(), "Emergency");
    EXPECT_EQ(g_emergencyErrorReport->getMessageNumber(), 1249);
    EXPECT_EQ(flavours<ClusterAssistant>(), "") << "no cluster software: empty, not absent";

    const std::string log = trace();
    const char* progress[] = {"\"-Initializing VM Assistants\n\"",
                              "sbl_init:VmAssistant::initAssistants 0\n",
                              "\"-Initializing File System Assistants\n\"",
                              "\"-Initializing OS Assistants\n\"",
                              "\"-Initializing Host Cluster Assistants\n\"",
                              "\"-Initializing Multipathing Assistants\n\"",
                              "\"-Initializing HBA Assistants\n\"",
                              "\"-Verifying VM Assistant versions\n\"",
                              "\"-Verifying File System Assistant version\n\"",
                              "\"-Verifying Multipathing Assistant version\n\"",
                              "\"-Verifying Host Cluster Assistant version\n\"",
                              "\"-Verifying OS Assistant version\n\"",
                              "\"-Verifying HBA Assistant version\n\"",
                              "\"-Initializing CadmosI\n\"",
                              "\"Running in a non-virtual environment\n\"",
                              "\"Virtual FC HBA not loaded\n\"",
                              "\"-Initialization complete\n\"",
                              "\"\n\""};
    size_t at = 0;
    // Each search starts where the previous text was found, which turns a set of searches into an
    // order check. A missing text leaves the position alone, so the later ones are still judged.
    for (const char* text : progress) {
        size_t found = log.find(text, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << text;
        if (found != std::string::npos) at = found;
    }

    // A second run in the process does nothing at all.
    size_t traced = log.size();
    g_world.initCalls.clear();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(g_world.initCalls.empty());
    EXPECT_EQ(trace().size(), traced);
}

// The result depends on kind and status together: CRBL_ERROR_NOT_FOUND is tolerated for volume
// managers and clusters but ends the run for file systems, OS and multipathing, and the HBA kind
// may fail with CRBL_ERROR_NO_MEMORY although the volume managers may not.
TEST_F(SblInitTest, KindInitialisationFailures) {
    struct Case {
        const char* what;
        // A pointer to member, since the World it applies to is replaced by reset() at the start
        // of each case.
        KindPlan World::*kind;
        int status;
        int result;
        const char* errors;  // part of the job's error text ("" : none at all)
    };
    const Case cases[] = {
        {"no volume manager", &World::vm, CRBL_ERROR_NOT_FOUND, 0, ""},
        {"no cluster software", &World::cluster, CRBL_ERROR_NOT_FOUND, 0, ""},
        {"any HBA failure", &World::hba, CRBL_ERROR_NO_MEMORY, 0, ""},
        {"volume manager fails otherwise", &World::vm, CRBL_ERROR_NO_MEMORY, 13,
         "0001-084 FATAL error: No VmAssistants found\n"},
        {"no file system", &World::fs, CRBL_ERROR_NOT_FOUND, 13,
         "0001-084 FATAL error: No FsAssistants found\n"},
        {"no OS", &World::os, CRBL_ERROR_NOT_FOUND, 13,
         "0001-084 FATAL error: No OsAssistants found\n"},
        {"no multipathing", &World::mp, CRBL_ERROR_NOT_FOUND, 13,
         "0001-084 FATAL error: No MpAssistants found\n"},
    };
    for (const Case& c : cases) {
        reset();
        (g_world.*c.kind).status = c.status;
        (g_world.*c.kind).flavours.clear();
        std::string errors;
        EXPECT_EQ(run(&errors), c.result) << c.what;
        EXPECT_EQ(g_sblInitialized, c.result == 0) << c.what;
        // An empty expectation means exactly no text. Otherwise a part is searched for, because
        // fakeInit's warning may follow the fatal report.
        if (*c.errors == '\0') {
            EXPECT_EQ(errors, "") << c.what;
        } else {
            EXPECT_NE(errors.find(c.errors), std::string::npos) << c.what << ": " << errors;
        }
        // The storage API comes after all kinds, so it is started once on success and not at all
        // when a kind ended the run.
        EXPECT_EQ(g_world.storageApiCalls, c.result == 0 ? 1 : 0) << c.what;
    }
}

TEST_F(SblInitTest, VersionChecks) {
    struct Case {
        const char* what;
        KindPlan World::*kind;
        // Index into the default flavours of World: for the file systems 1 is ufs, between nfs4
        // and nfs, so one flavour is accepted before it and one must stay unchecked after it.
        size_t flavour;
        int versionStatus;
        bool versionOkay;
        int* ignoreSwitch;
        // Only the value 1 ignores a failure; the cases with 2 and -1 keep the test from being a
        // mere non-zero check.
        int ignoreValue;
        int result;
        const char* report;  // the job's error text
        const char* traceLine;
    };
    // A refusal is status 0 with versionOkay false, a failing call is a non-zero status. Both give
    // result 13 and the same message number for the kind; only the text after "check : " differs.
    const Case cases[] = {
        {"refused file system", &World::fs, 1, 0, false, &g_ignore_fsversion_error, 0, 13,
         "0001-172 Admin error: Failed File System ufs version check : \n",
         "sbl_init: fs assist ufs initialization ret = 0, versionok=false"},
        {"failing call after an accepted flavour", &World::fs, 1, 28, true,
         &g_ignore_fsversion_error, 0, 13,
         "0001-172 Admin error: Failed File System ufs version check : pkginfo failed\n",
         "sbl_init: fs assist ufs initialization ret = 28, versionok=true"},
        {"failing first call", &World::vm, 0, 28, true, &g_ignore_vmversion_error, 0, 13,
         "0001-171 Admin error: Failed Volume Manager solarissvm version check : pkginfo "
         "failed\n",
         "sbl_init: vm assist solarissvm initialization ret = 28, versionok=false"},
        {"refused OS release", &World::os, 0, 0, false, &g_ignore_osversion_error, 0, 13,
         "0001-175 Admin error: Failed OS solaris version check : \n",
         "sbl_init: os assist solaris initialization ret = 0, versionok=false"},
        {"refused multipathing", &World::mp, 1, 0, false, &g_ignore_mpversion_error, 0, 13,
         "0001-173 Admin error: Failed Multipath Manager solarismpxio version check : \n",
         "sbl_init: mp assist solarismpxio initialization ret = 0, versionok=false"},
        {"refused HBA", &World::hba, 0, 0, false, &g_ignore_hbaversion_error, 0, 13,
         "0001-357 Admin error: Failed HBA assistant solarishwiscsi version check : \n",
         "sbl_init: hba assist solarishwiscsi initialization ret = 0, versionok=false"},
        {"ignored failure", &World::os, 0, 28, false, &g_ignore_osversion_error, 1, 0, "", ""},
        {"ignored refusal", &World::hba, 1, 0, false, &g_ignore_hbaversion_error, 1, 0, "", ""},
        {"switch 2 does not ignore", &World::os, 0, 0, false, &g_ignore_osversion_error, 2, 13,
         "0001-175 Admin error: Failed OS solaris version check : \n", ""},
        {"switch -1 does not ignore", &World::os, 0, 0, false, &g_ignore_osversion_error, -1, 13,
         "0001-175 Admin error: Failed OS solaris version check : \n", ""},
        {"another kind's switch does not ignore", &World::os, 0, 0, false,
         &g_ignore_fsversion_error, 1, 13,
         "0001-175 Admin error: Failed OS solaris version check : \n", ""},
    };
    for (const Case& c : cases) {
        reset();
        // Taken after reset(), which replaces g_world; a reference from before it would dangle.
        Flavour& f = (g_world.*c.kind).flavours.at(c.flavour);
        f.versionStatus = c.versionStatus;
        f.versionOkay = c.versionOkay;
        // Set in each case but handed over only with a non-zero status. That is why the refusals
        // expect nothing after "check : " and the failing calls expect "pkginfo failed".
        f.errorText = "pkginfo failed";
        *c.ignoreSwitch = c.ignoreValue;
        std::string errors;
        EXPECT_EQ(run(&errors), c.result) << c.what;
        EXPECT_EQ(errors, c.report) << c.what;
        if (*c.traceLine) {
            EXPECT_NE(trace().find(c.traceLine), std::string::npos) << c.what;
        }
        // A refused version stops the run: no later kind is checked, nothing is started.
        if (c.result != 0) {
            EXPECT_EQ(g_world.versionCalls.back(), f.name) << c.what;
            EXPECT_EQ(g_world.storageApiCalls, 0) << c.what;
            EXPECT_EQ(g_emergencyErrorReport, nullptr) << c.what;
        }
    }
}

// With all six ignore switches at 1 the run still ends with 13: the refusal counts the registered
// cluster flavours and no switch covers it.
TEST_F(SblInitTest, TwoClusterFlavoursAreRefused) {
    g_world.cluster = {0, {{"sun"}, {"other"}}};
    for (int* ignore :
         {&g_ignore_vmversion_error, &g_ignore_fsversion_error, &g_ignore_mpversion_error,
          &g_ignore_clusterversion_error, &g_ignore_osversion_error, &g_ignore_hbaversion_error})
        *ignore = 1;
    std::string errors;
    EXPECT_EQ(run(&errors), 13);
    EXPECT_EQ(errors,
              "0002-012 Admin error: Coexistence of multiple clustering software is not "
              "supported.Ensure that only one is present.\n");
    // The count is judged before any cluster version is asked for, so neither flavour may appear
    // among the calls.
    for (const std::string& called : g_world.versionCalls)
        EXPECT_TRUE(called != "sun" && called != "other") << called;
    EXPECT_NE(trace().find("sbl_init: Number of cluster assistants = 2, ret = 1"),
              std::string::npos);

    // One cluster flavour is checked like the others.
    reset();
    // reset() has put the switches back to 0, so this refused version counts again.
    g_world.cluster = {0, {{"sun", 0, false}}};
    EXPECT_EQ(run(&errors), 13);
    EXPECT_EQ(errors, "0001-174 Admin error: Failed Cluster Manager sun version check : \n");
}

TEST_F(SblInitTest, StorageApiThatDoesNotStart) {
    // The status of the start is not passed on: the run answers 13, as for the other failures.
    g_world.storageApiStatus = 218620;
    std::string errors;
    EXPECT_EQ(run(&errors), 13);
    EXPECT_EQ(errors, "0001-105 FATAL error: qa_startup: no transport library\n\n");
    EXPECT_FALSE(g_sblInitialized);
    // Nothing is rolled back, so a second run finds its registries made and fails too.
    EXPECT_EQ(run(&errors), 13);
    EXPECT_EQ(g_world.storageApiCalls, 1);
}

TEST_F(SblInitTest, RecordThatCannotBeAttached) {
    // The host-wide locks cannot be opened: reported on the record's error stream. An IPC
    // namespace of the test's own holds none of them, whatever the host has.
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a private IPC namespace";
    // The calling thread stays in the new namespace after this test; unshare has no way back by
    // itself.
    ASSERT_EQ(unshare(CLONE_NEWIPC), 0) << "unshare(CLONE_NEWIPC): " << strerror(errno);
    g_enableParallelOps = 1;
    daemonMaster = 0;
    char* text = nullptr;
    size_t size = 0;
    // The buffer and its size are only valid once the stream is flushed or closed, so the text is
    // read after fclose. It belongs to the caller, who frees it.
    FILE* errorStream = open_memstream(&text, &size);
    optest::TestJob job("root");
    command_info record = {};
    record.errors = errorStream;
    // Called directly instead of through run(), whose record sends its errors to stderr where they
    // could not be compared.
    int rc = sbl_init_steps(kFakeSteps, &record, job.job);
    fclose(errorStream);
    std::string written = text ? text : "";
    free(text);
    g_enableParallelOps = 0;
    EXPECT_EQ(rc, 13);
    EXPECT_EQ(written, "ERROR: failed to initialize kelvane: 127");
    // Attaching comes before the first kind, so no initialiser may have been entered.
    EXPECT_TRUE(g_world.initCalls.empty());
}

TEST_F(SblInitTest, TestPointDisablesTheVolumeManagers) {
    // Has to follow reset(), which disarms all test points; the second part arms it again for the
    // same reason.
    testpoint_arm("sblapi", "disableVmAsstant", 1);
    g_world.vm.flavours = {{"solarissvm"}, {"othervm"}};
    ASSERT_EQ(run(), 0);
    // Empty rather than "(none)": the volume managers are taken out of the registry, but the
    // registry itself remains.
    EXPECT_EQ(flavours<VmAssistant>(), "");
    EXPECT_NE(trace().find("\"-Disable VM Assistant: solarissvm othervm \n\""), std::string::npos);

    // Armed with an empty registry: no text.
    reset();
    testpoint_arm("sblapi", "disableVmAsstant", 1);
    g_world.vm = {CRBL_ERROR_NOT_FOUND, {}};
    // The first part has already written such a line to the shared log, so the search below starts
    // at this offset.
    size_t before = trace().size();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(trace().find("-Disable VM Assistant", before), std::string::npos);

    // Not armed: the volume managers stay.
    reset();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(flavours<VmAssistant>(), "solarissvm ");
}

TEST_F(SblInitTest, VirtualFcHbaLeavesAHostThatIsNoSupportedGuest) {
    for (bool guest : {false, true}) {
        reset();
        // Read by VersionedOs::getVirtualEnvironment, which then names the type "VMware".
        g_world.vmwareGuest = guest;
        // Both flavours are registered and only vmwarefcp may go, so the test also shows that the
        // other HBA assistant is left alone.
        g_world.hba.flavours = {{"solarisiscsi"}, {"vmwarefcp"}};
        size_t before = trace().size();
        ASSERT_EQ(run(), 0);
        // A VMware guest gets its client, but with the configured transport iSCSI it is not
        // used: the guest is no supported one.
        EXPECT_EQ(flavours<HbaAssistant>(), "solarisiscsi ") << guest;
        // Cut to this run's part; otherwise the lines of the first pass would satisfy the searches
        // of the second.
        std::string log = trace().substr(before);
        EXPECT_NE(log.find("\"Running in a non-virtual environment\n\""), std::string::npos);
        EXPECT_NE(log.find("\"Virtual FC HBA not loaded\n\""), std::string::npos);
        EXPECT_EQ(log.find("Running in a Guest OS"), std::string::npos);
    }
}

}  // namespace
