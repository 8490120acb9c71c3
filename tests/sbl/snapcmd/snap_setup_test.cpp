// Set-up of the snapshot commands from their command records against storage-sim: what each
// command type refuses before its method runs (status and reports), what it collects, the
// connect input that fits neither a LUN nor a host-entity connect, and the recovery-log record of
// a snap restore, closed also when the restore is refused at its snapshot names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/filespec/setup_world.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/snapshot/snap_host_doubles.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

using setuptest::Record;
using setuptest::TypedFs;
using setuptest::TypedMp;
using setuptest::Vm;

// The status expected wherever init turns down the command's arguments. The restore of an unknown
// snapshot fails later, while resolving its name, and so has a code of its own in its row.
constexpr int kInvalidCmd = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD);

// A table of contents that reads without a file on the snapshot (the set-up only needs it to
// read).
class ReadableToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    // Hands out the address of this object's own member, so the caller must not free it and must
    // not use it after the table of contents is gone. Nothing is read into it first.
    int readSTOC(STOC_info*& stoc) override {
        stoc = &m_STOC;
        return 0;
    }
    // Answers yes to both questions whatever name is asked about, so a file spec is not refused
    // for its snapshot's type or version.
    int isNfsFileSpec(const std::string&, bool& isNfs, bool, bool& versionSupported) override {
        isNfs = true;
        versionSupported = true;
        return 0;
    }
    // Reports success and leaves the three strings as the caller passed them.
    int getStackTypesFromSTOC(std::string&, std::string&, std::string&) override { return 0; }
};

// Has the signature of the FileSpecOperation::s_makeSnapshotTOC hook, which SetUp points here. It
// keeps no reference to the new object, so the pointer returned is the sole handle on it.
SnapshotTOC* makeReadableToc(Snapshot* snapshot, const std::string& qtree) {
    return new ReadableToc(snapshot, qtree);
}

// The command object with its reports in reach; a refused one is destroyed without deinit, as
// the dispatcher does.
class SetupSnapOp : public SnapOperation {
  public:
    // Sets the identity to root in the constructor, so that it is in place before init or a direct
    // call to a check runs.
    explicit SetupSnapOp(int type) : SnapOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    // Clearing the reports here covers the refused commands, which get no deinit. Until then the
    // report pointers stay readable, which the checks made after a failed init rely on.
    ~SetupSnapOp() override {
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
};

// Keeps the order of the reports, so comparing the result with a row checks count, numbers and
// order together: {1089, 2106} does not match {2106, 1089}.
std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

// Joins the report texts, each closed by a bar, for the message of a failed expectation. An empty
// list gives an empty string.
std::string allMessages(const ErrorReportList& reports) {
    std::string text;
    for (const ErrorReport* r : reports) text += r->getMessage() + "|";
    return text;
}

class SnapSetupTest : public ::testing::Test {
  protected:
    // Builds the world in steps that depend on each other: configuration with credentials first,
    // then the doubles, then the snapshot on the simulated filer, which is reached through that
    // configuration. Whatever global state is changed here is saved first, for TearDown to put
    // back.
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        recoveryFile = toctest::started().world.dir + "/snapcmd-setup-recovery.log";
        ASSERT_TRUE(toctest::configureWithCredentials({{"recovery-log-file", recoveryFile}}));
        // These are process-wide globals, so a value left behind by one test would reach the next.
        savedParallel = g_enableParallelOps;
        savedWildcards = g_supportWildcardSnapNames;
        g_enableParallelOps = 0;
        doubles = std::make_unique<assttest::Doubles>();
        // The registries are emptied before the doubles are registered, so that lookups find the
        // doubles and not assistants registered earlier.
        assttest::emptyRegistry<OsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        assttest::emptyRegistry<FsAssistant>();
        // The pointer is kept because the mounts and devices of the host are filled in further
        // down, once the share path is known.
        os = doubles->reg<OsAssistant, snaphost::MountedOs>();
        doubles->reg<HbaAssistant, enginetest::IscsiHba>("solarisiscsi");
        doubles->reg<VmAssistant, Vm>("solarissvm", "svm");
        doubles->reg<MpAssistant, TypedMp>("solarismpxio", "mpxio");
        doubles->reg<FsAssistant, TypedFs>("ufs", "ufs");
        doubles->reg<FsAssistant, TypedFs>("nfs", "nfs");
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        // The hook is a static pointer shared by every file-spec operation in the process, so the
        // old value is saved before it is replaced.
        savedMaker = FileSpecOperation::s_makeSnapshotTOC;
        FileSpecOperation::s_makeSnapshotTOC = makeReadableToc;
        // Makes the snapshot that the accepted restore and the connect rows name. The row for
        // "gone" depends on no snapshot of that name being made.
        onSys1([](FilerQuillon* q) { q->snapshot_create("nightly", "vol1"); });
        // The create checks that the mount point can be reached on the host.
        share = toctest::started().world.dir + "/snapcmd-share";
        // The result is not looked at: TearDown leaves the directory in place, so a later test in
        // the same run finds it already there.
        mkdir(share.c_str(), 0755);
        // Tells the OS double that the share is an NFS mount whose device is a path on vol1, the
        // volume that also holds the nightly snapshot.
        os->mounts[share] = "nfs";
        os->devices[share] = "sys1:/vol/vol1/share";
    }
    // Undoes SetUp roughly in reverse. The snapshot is deleted while the configuration is still
    // loaded, because onSys1 needs it to reach the filer, and config_deinit therefore comes last.
    void TearDown() override {
        // TearDown also runs after a skipped SetUp. When the world did not start, there is nothing
        // to put back.
        if (!toctest::started().error.empty()) return;
        FileSpecOperation::s_makeSnapshotTOC = savedMaker;
        SblDataBank::removeAll();
        onSys1([](FilerQuillon* q) { q->snapshot_delete("nightly", "vol1"); });
        g_enableParallelOps = savedParallel;
        g_supportWildcardSnapNames = savedWildcards;
        // Empties the data bank while the doubles still exist; they are destroyed on the next
        // line.
        SblDataBank::removeAll();
        doubles.reset();
        config_deinit();
    }
    // Runs body on the connection of filer sys1, acquired for a throwaway command. The data bank
    // is emptied afterwards, so the command under test starts without the filer object used here.
    // If the filer cannot be acquired, the assertion leaves this helper without calling body, but
    // the calling function goes on.
    template <class F>
    void onSys1(F body) {
        toctest::Command op(SNAP_CREATE);
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
        SblDataBank::removeAll();
    }
    // Returns the whole recovery log as it stands now. The logs are closed first so that buffered
    // records have reached the file. A file that does not exist yet gives an empty list, so
    // callers can take a count before anything is logged.
    std::vector<std::string> recoveryLines() {
        CrblCloseLogs();
        std::ifstream in(recoveryFile);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Owns the set of doubles for one test; TearDown resets it explicitly, so that this happens
    // before config_deinit and not in the fixture's destructor.
    std::unique_ptr<assttest::Doubles> doubles;
    // Borrowed from the registration in SetUp; the fixture never deletes it.
    snaphost::MountedOs* os = nullptr;
    std::string recoveryFile;
    std::string share;  // an NFS file system the host has mounted
    int savedParallel = 0;
    int savedWildcards = 0;
    SnapshotTOC* (*savedMaker)(Snapshot*, const std::string&) = nullptr;
};

// What each command type refuses in its set-up: the status and the reports left, with the text
// that tells the user what to change.
TEST_F(SnapSetupTest, RefusalsByCommandType) {
    struct Row {
        const char* label;
        int type;
        // Pairs of element type and values, added to the record in this order. An empty list
        // stands for a command given no names.
        std::vector<std::pair<int, std::vector<std::string>>> names;
        int status;
        std::vector<int> reports;
        const char* text;  // part of the last report's text (empty: not checked)
    };
    // This snapshot exists, so a connect row that uses it is refused for its other input and not
    // for an unknown snapshot.
    const std::string full = "sys1:/vol/vol1:nightly";
    // clang-format off
    const std::vector<Row> rows = {
        {"snap show with no names", SNAP_SHOW, {}, kInvalidCmd, {1184},
         "snap show expects at least one snapshot name"},
        {"snap delete with no names", SNAP_DELETE, {}, kInvalidCmd, {1184}, ""},
        {"restore of a snapshot the volume does not have", SNAP_RESTORE,
         {{CMD_ELEMENT_SNAPNAME, {"sys1:/vol/vol1:gone"}}}, 207006, {1089, 2106},
         "Failed to resolve filespec information\n"},
        {"snap rename with no names", SNAP_RENAME, {}, kInvalidCmd, {1184}, ""},
        {"snap create naming nothing", SNAP_CREATE, {{CMD_ELEMENT_SNAPNAME, {"s1"}}},
         kInvalidCmd, {1226}, "'snap create' requires all filespecs to be accessible\n"},
        {"snap create of a file system that is not there", SNAP_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/gone"}}, {CMD_ELEMENT_SNAPNAME, {"s1"}}}, kInvalidCmd, {1226},
         "Please verify the following inaccessible filespec(s):\n\t\t\tFile System: /mnt/gone\n"},
        {"snap create of one file system with two names", SNAP_CREATE,
         {{CMD_ELEMENT_FS, {share}}, {CMD_ELEMENT_SNAPNAME, {"s1", "s2"}}}, kInvalidCmd,
         {1038}, "snap create accepts only one snapshot name"},
        {"web-service create naming nothing", KVAPI_SNAPSHOT_CREATE,
         {{CMD_ELEMENT_SNAPNAME, {"s1"}}}, kInvalidCmd, {1226}, ""},
        {"snap connect naming no LUN and no file spec", SNAP_CONNECT,
         {{CMD_ELEMENT_SNAPNAME, {full}}}, kInvalidCmd, {0}, "needs LUN names or host file specs"},
        {"snap connect with an odd LUN count", SNAP_CONNECT,
         {{CMD_ELEMENT_LUN, {"lun0", "lun0c", "lun1"}}, {CMD_ELEMENT_SNAPNAME, {full}}},
         kInvalidCmd, {0}, "in pairs of source and destination"},
        {"snap connect with one LUN", KVAPI_SNAPSHOT_CONNECT,
         {{CMD_ELEMENT_LUN, {"lun0"}}, {CMD_ELEMENT_SNAPNAME, {full}}}, kInvalidCmd, {0},
         "in pairs"},
        {"snap connect of LUNs and a file system", SNAP_CONNECT,
         {{CMD_ELEMENT_LUN, {"lun0", "lun0c"}}, {CMD_ELEMENT_FS, {share}},
          {CMD_ELEMENT_SNAPNAME, {full}}}, kInvalidCmd, {1801},
         "cannot mix LUN names with other names"},
        {"snap connect -destfs without value", SNAP_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/share", "-destfs"}}, {CMD_ELEMENT_SNAPNAME, {full}}},
         kInvalidCmd, {1444}, "-destfs needs a value"},
        {"snap connect -destdg without value", SNAP_CONNECT,
         {{CMD_ELEMENT_DG, {"dg1", "-destdg"}}, {CMD_ELEMENT_SNAPNAME, {full}}}, kInvalidCmd,
         {1444}, "-destdg needs a value"},
        {"snap connect -destlv followed by another keyword", SNAP_CONNECT,
         {{CMD_ELEMENT_HVOL, {"dg1/hv1", "-destlv", "-destfs", "/mnt/c"}},
          {CMD_ELEMENT_SNAPNAME, {full}}}, kInvalidCmd, {1444}, "-destlv needs a value"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        for (const auto& [type, list] : row.names) record.names(type, list);
        SetupSnapOp op(row.type);
        // The second argument is null in every init call here; the record carries all the input.
        EXPECT_EQ(op.init(&record.info, nullptr), row.status) << allMessages(op.errorReports);
        EXPECT_EQ(numbers(op.errorReports), row.reports) << allMessages(op.errorReports);
        // Only the last report is searched. For the missing snapshot that is 2106, not 1089.
        // Calling back() on an empty list is undefined, hence the guard; a report that failed to
        // appear already shows in the comparison above, since every row expects at least one.
        if (*row.text != '\0' && !op.errorReports.empty()) {
            EXPECT_NE(op.errorReports.back()->getMessage().find(row.text), std::string::npos)
                << op.errorReports.back()->getMessage();
        }
        // Holds even for rows that did supply names: the create with "s1" and "s2" must not leave
        // either of them behind.
        EXPECT_TRUE(op.m_snapNames.empty());
        SblDataBank::removeAll();
    }
}

// What a successful set-up leaves for the command method: the snapshot names as given, the
// web-service flags by type, and no snapshot name for a snap show of host entities.
TEST_F(SnapSetupTest, SuccessfulSetUpCollectsNamesAndFlags) {
    struct Row {
        const char* label;
        int type;
        std::vector<std::pair<int, std::vector<std::string>>> names;
        // A list, like the member it is compared with, so the order counts. In a rename the old
        // name comes first and the new one, "later", stays unqualified.
        std::list<std::string> snapNames;
        bool kvapiCreate;
        bool kvapiList;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"snap create of a file system", SNAP_CREATE,
         {{CMD_ELEMENT_FS, {share}}, {CMD_ELEMENT_SNAPNAME, {"s1"}}}, {"s1"}, false,
         false},
        {"web-service create", KVAPI_SNAPSHOT_CREATE,
         {{CMD_ELEMENT_FS, {share}}, {CMD_ELEMENT_SNAPNAME, {"s1"}}}, {"s1"}, true, false},
        {"snap delete of two names", SNAP_DELETE,
         {{CMD_ELEMENT_SNAPNAME, {"sys1:/vol/vol1:a", "sys1:/vol/vol1:b"}}},
         {"sys1:/vol/vol1:a", "sys1:/vol/vol1:b"}, false, false},
        {"snap rename", SNAP_RENAME,
         {{CMD_ELEMENT_SNAPNAME, {"sys1:/vol/vol1:nightly", "later"}}},
         {"sys1:/vol/vol1:nightly", "later"}, false, false},
        {"snap show of a file system only", SNAP_SHOW, {{CMD_ELEMENT_FS, {share}}}, {},
         false, false},
        {"web-service snapshot list", KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO,
         {{CMD_ELEMENT_SNAPNAME, {"sys1:/vol/vol1:nightly"}}}, {"sys1:/vol/vol1:nightly"}, false,
         true},
        {"snap show of names", SNAP_SHOW, {{CMD_ELEMENT_SNAPNAME, {"sys1:/vol/vol1:nightly"}}},
         {"sys1:/vol/vol1:nightly"}, false, false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        for (const auto& [type, list] : row.names) record.names(type, list);
        SetupSnapOp op(row.type);
        // An assertion rather than an expectation: after a failed init neither the members nor
        // deinit would mean anything, so the test stops here.
        ASSERT_EQ(op.init(&record.info, nullptr), 0) << allMessages(op.errorReports);
        EXPECT_EQ(op.m_snapNames, row.snapNames);
        EXPECT_EQ(op.m_isKvapiSnapCreate, row.kvapiCreate);
        EXPECT_EQ(op.m_isKvapiSnapList, row.kvapiList);
        // The public queries must agree with the flags. The plain create row expects false for
        // both, so the flag follows the web-service type and not the act of creating.
        EXPECT_EQ(op.isSnapshotCreateRequest(), row.kvapiCreate);
        EXPECT_EQ(op.isSnapshotListRequest(), row.kvapiList);
        // These records leave dataset_context unset; DatasetRequests sets it and expects an
        // operation here.
        EXPECT_EQ(op.m_datasetOp, nullptr);
        EXPECT_EQ(op.deinit(), 0);
        // The names collected by init must be gone after deinit.
        EXPECT_TRUE(op.m_snapNames.empty());
        SblDataBank::removeAll();
    }
}

// A snap restore opens its recovery-log record in the set-up and closes it in deinit; a restore
// refused at its snapshot names is destroyed without deinit, so the set-up closes it itself.
TEST_F(SnapSetupTest, RestoreRecoveryRecordIsAlwaysClosed) {
    // regex_match has to cover the whole line, hence the wildcard at the end. END is followed by
    // three blanks, so the text after it lines up with the text after BEGIN.
    const std::string begin = "[0-9]+: BEGIN .*snap restore -snapname sys1:/vol/vol1:nightly.*";
    const std::string end = "[0-9]+: END   .*snap restore -snapname sys1:/vol/vol1:nightly.*";
    struct Row {
        const char* label;
        std::vector<std::string> snapNames;
        bool wildcards;
        int status;
        std::vector<int> reports;
    } rows[] = {
        {"accepted restore, closed by deinit", {"sys1:/vol/vol1:nightly"}, false, 0, {}},
        {"refused at its snapshot names",
         {"sys1:/vol/vol1:nightly", "sys1:/vol/vol1:x*"},
         true,
         CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, 10),
         {1147}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Wildcard support is switched on for the refused row, whose second name ends in an
        // asterisk. TearDown restores the saved value.
        g_supportWildcardSnapNames = row.wildcards ? 1 : 0;
        // The log grows across rows and tests, so positions are taken relative to this count.
        const size_t before = recoveryLines().size();
        Record record;
        record.names(CMD_ELEMENT_SNAPNAME, row.snapNames);
        // This is the text both patterns look for. It is the same in both rows, although the
        // refused one lists two snapshot names.
        record.info.cmd_line = record.keep("snap restore -snapname sys1:/vol/vol1:nightly");
        {
            // The inner scope destroys the command before the final count, so a record closed as
            // late as the destructor would still be seen.
            SetupSnapOp op(SNAP_RESTORE);
            const int status = op.init(&record.info, nullptr);
            EXPECT_EQ(numbers(op.errorReports), row.reports) << allMessages(op.errorReports);
            if (row.status == 0) {
                EXPECT_EQ(status, 0);
                // Between init and deinit exactly one new line may exist, the BEGIN. The size is
                // asserted first because back() needs a line to look at.
                const std::vector<std::string> open = recoveryLines();
                ASSERT_EQ(open.size(), before + 1);
                EXPECT_TRUE(std::regex_match(open.back(), std::regex(begin))) << open.back();
                EXPECT_EQ(op.deinit(), 0);
            } else {
                // No deinit in this branch, so the END line expected below has to come from init
                // or from the destruction of the command.
                EXPECT_NE(status, 0);
            }
        }
        // Both branches meet here: one BEGIN and one END, in that order and nothing more. A record
        // closed twice would make the count before + 3.
        const std::vector<std::string> lines = recoveryLines();
        ASSERT_EQ(lines.size(), before + 2);
        EXPECT_TRUE(std::regex_match(lines[before], std::regex(begin))) << lines[before];
        EXPECT_TRUE(std::regex_match(lines[before + 1], std::regex(end))) << lines[before + 1];
        SblDataBank::removeAll();
    }
}

// A dataset request gets its dataset operation from the set-up, bound to the command; the
// dataset snap restore keeps no recovery-log record of its own.
TEST_F(SnapSetupTest, DatasetRequests) {
    for (int type : {int(SNAP_DELETE), int(KVAPI_DATASET_SNAP_RESTORE)}) {
        SCOPED_TRACE(type);
        const size_t before = recoveryLines().size();
        Record record;
        record.names(CMD_ELEMENT_SNAPNAME, {"sys1:/vol/vol1:nightly"});
        // SNAP_DELETE without this setting, as in the test of successful set-ups, gets no dataset
        // operation.
        record.info.dataset_context = 1;
        record.info.cmd_line = record.keep("dataset request");
        {
            SetupSnapOp op(type);
            ASSERT_EQ(op.init(&record.info, nullptr), 0) << allMessages(op.errorReports);
            ASSERT_NE(op.m_datasetOp, nullptr);
            // Compares addresses: the owner must be this very command object, not a copy.
            EXPECT_EQ(op.m_datasetOp->getOwner(), &op);
            EXPECT_EQ(op.m_snapNames, std::list<std::string>{"sys1:/vol/vol1:nightly"});
            EXPECT_EQ(op.deinit(), 0);
        }
        // Taken after deinit and destruction, so neither an opening nor a closing line may have
        // been written at any stage.
        EXPECT_EQ(recoveryLines().size(), before);
        SblDataBank::removeAll();
    }
}

// A volume manager whose groups can be root or shared, and an OS that names boot and swap
// devices (or fails the question).
class CheckedVm : public dgtest::VmDouble {
  public:
    std::set<std::string> root, shared;
    int isDiskGroupRoot(const std::string& dg, bool& answer, std::string& e) override {
        if (int rc = enter("isDiskGroupRoot", &e)) return rc;
        answer = root.count(dg) != 0;
        return 0;
    }
    int isSharedDiskGroup(const std::string& dg, bool& answer, std::string& e) override {
        if (int rc = enter("isSharedDiskGroup", &e)) return rc;
        answer = shared.count(dg) != 0;
        return 0;
    }
};

// Answers from sets of full device paths. Unlike the volume manager, isBootDev fills in its answer
// even when it returns a failure.
class CheckedOs : public dgtest::OsDouble {
  public:
    std::set<std::string> boot, swap;
    // Returned by every isBootDev call; 0 means the question succeeds.
    int bootStatus = 0;
    int isBootDev(const std::string& device, bool& answer, std::string&) override {
        answer = boot.count(device) != 0;
        return bootStatus;
    }
    int isSwapDev(const std::string& device, bool& answer, std::string&) override {
        answer = swap.count(device) != 0;
        return 0;
    }
};

// The host entities a create or restore refuses: a root disk group (named itself or under a
// host volume), boot and swap devices, shared and dedicated disk groups together (either
// order); the last disk group decides the cluster-wide flag; a failing question ends the check
// with its own report.
TEST(SnapSetupChecks, UnsupportedHostEntities) {
    const std::string kDg1 = dgtest::longDg("dg1");
    const std::string kDg2 = dgtest::longDg("dg2");
    // The path of volume hv1 in group dg1. The boot and swap rows name just the group as entity
    // and mark this path, so the check has to go from a group to its volumes.
    const std::string kHv1 = kDg1 + "/dsk/hv1";
    struct Row {
        const char* label;
        std::vector<std::pair<std::string, std::string>> entities;  // class, object name
        std::set<std::string> root, shared, boot, swap;
        std::map<std::string, int> vmFails;
        int bootStatus;
        int status;
        std::vector<int> reports;
        std::string text;
        // Expected flag: 1 after a shared group, 0 after a dedicated one, 2 if the check ended
        // before deciding. A root group leaves 2, whereas a boot device leaves 0, so sharing is
        // settled after the root question and before the boot question.
        int deviceType;
    };
    const int kUnsupported = CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_NOT_SUPPORTED);
    // The ending common to both root-group reports. What precedes it differs: a group named itself
    // gives the general wording, a host volume is named in the text.
    const std::string tail1 = " on root disk group (" + kDg1 +
                              ").\n Please resubmit your request, leaving out the root disk "
                              "group (" +
                              kDg1 + ").\n";
    // clang-format off
    const std::vector<Row> rows = {
        {"dedicated disk group", {{"DiskGroup", kDg1}}, {}, {}, {}, {}, {}, 0, 0, {}, "", 0},
        {"shared disk group", {{"DiskGroup", kDg1}}, {}, {"dg1"}, {}, {}, {}, 0, 0, {}, "", 1},
        {"a host volume of the same shared group", {{"DiskGroup", kDg1}, {"HostVolume", kHv1}},
         {}, {"dg1"}, {}, {}, {}, 0, 0, {}, "", 1},
        {"root disk group named itself", {{"DiskGroup", kDg1}}, {"dg1"}, {}, {}, {}, {}, 0,
         kUnsupported, {1149}, "Operation is not supported" + tail1, 2},
        {"root disk group under a host volume", {{"HostVolume", kHv1}}, {"dg1"}, {}, {}, {}, {},
         0, kUnsupported, {1149},
         "Operation on host volume " + kHv1 + " requires unsupported operation" + tail1, 2},
        {"boot device", {{"DiskGroup", kDg1}}, {}, {}, {kHv1}, {}, {}, 0, kUnsupported, {1152},
         "Operation is not supported on root file system (" + kHv1 +
             ").\n Please resubmit your request, leaving out the root file system (" + kHv1 +
             ").\n", 0},
        {"swap device", {{"DiskGroup", kDg1}}, {}, {}, {}, {kHv1}, {}, 0, kUnsupported, {1154},
         "Operation is not supported on swap device (" + kHv1 +
             ").\n Please resubmit your request, leaving out the swap device (" + kHv1 + ").\n",
         0},
        {"shared then dedicated", {{"DiskGroup", kDg1}, {"DiskGroup", kDg2}}, {}, {"dg1"}, {},
         {}, {}, 0, kUnsupported, {1980},
         "Operation attempted on both shared dgs:  " + kDg1 + " and dedicated dgs:  " + kDg2 +
             " together.Unsupported operation. Please reissue the command with only shared dgs "
             "oronly dedicated dgs or one dg at a time.", 0},
        {"dedicated then shared", {{"DiskGroup", kDg2}, {"DiskGroup", kDg1}}, {}, {"dg1"}, {},
         {}, {}, 0, kUnsupported, {1980}, "", 1},
        {"root question fails", {{"DiskGroup", kDg1}}, {}, {}, {}, {},
         {{"isDiskGroupRoot", 9}}, 0, 9, {1148},
         std::string(getCommandTypeName(SNAP_CREATE)) + ": unable to check if disk group " + kDg1 +
             " is rootdg\n", 2},
        {"shared question fails", {{"DiskGroup", kDg1}}, {}, {}, {}, {},
         {{"isSharedDiskGroup", 9}}, 0, 9, {1979}, "", 2},
        {"boot question fails", {{"DiskGroup", kDg1}}, {}, {}, {}, {}, {}, 5, 5, {1151}, "", 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // New doubles for each row, so groups, answers and planted failures do not carry over.
        assttest::Doubles doubles;
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        auto* vm = doubles.reg<VmAssistant, CheckedVm>();
        // Registered under the multipath type that StorageInterface reports, not under a fixed
        // name.
        doubles.reg<MpAssistant, dgtest::MpDouble>(StorageInterface::Instance().GetMPType());
        auto* os = doubles.reg<OsAssistant, CheckedOs>();
        assttest::emptyRegistry<ClusterAssistant>();
        // One volume in each group, so that the questions about devices have a device to ask
        // about.
        vm->groups["dg1"].hostVolumes = {"hv1"};
        vm->groups["dg2"].hostVolumes = {"hv2"};
        vm->root = row.root;
        vm->shared = row.shared;
        vm->fail = row.vmFails;
        os->boot = row.boot;
        os->swap = row.swap;
        os->bootStatus = row.bootStatus;
        {
            SetupSnapOp op(SNAP_CREATE);
            // A value the check itself never sets in these rows, which makes an untouched flag
            // distinguishable from 0 and 1.
            op.setDeviceType(2);  // not decided yet
            // Owns the soft pointers, while the list passed to the check holds plain pointers to
            // them. Growth of the vector moves the holders and not the objects, so the pointers
            // already in the list stay valid.
            std::vector<HeldSoftPointer> kept;
            std::list<SoftPointer*> entities;
            for (const auto& [className, name] : row.entities) {
                kept.emplace_back(new SoftPointer(className, name, "solarissvm"));
                entities.push_back(kept.back().get());
            }
            EXPECT_EQ(op.checkForUnsupportedFileSpecs(entities), row.status)
                << allMessages(op.errorReports);
            EXPECT_EQ(numbers(op.errorReports), row.reports) << allMessages(op.errorReports);
            // The whole text is compared here, not a part as in the refusals by command type, so
            // line breaks and blanks count. An empty text means that it is not checked.
            if (!row.text.empty() && !op.errorReports.empty()) {
                EXPECT_EQ(op.errorReports.back()->getMessage(), row.text);
            }
            EXPECT_EQ(op.getDeviceType(), row.deviceType);
            // Comes after the last look at the reports and the device type, and while the soft
            // pointers are still held.
            op.deinit();
        }
        SblDataBank::removeAll();
    }
}

}  // namespace
