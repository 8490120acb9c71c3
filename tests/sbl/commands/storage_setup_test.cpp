// The storage command object's set-up: every refusal of init with its status, report and what
// it leaves in the members; the resize size checks; wildcard LUN names on a simulated storage
// system; the cluster-wide question; LUN sizes for a new disk group; last path components.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "sbl/core/command_info.h"
#include "sbl/host/PhysicalDevice.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/filespec/setup_world.h"
#include "tests/sbl/filespec/translate_world.h"

namespace {

using setuptest::Record;

constexpr int kInvalidCommand = 206003;
// The 64-bit type makes products such as 100 * kMiB 64-bit as well. That product is 104857600, the
// figure spelt out in the expected resize messages, so the sizes and those texts have to change
// together.
constexpr unsigned long long kMiB = 1ull << 20;

// The command object with a root caller; its reports and objects go with it.
class Op : public StorageOperation {
  public:
    // The caller's identity is set here, before a test can call init, because init checks who is
    // asking. Starting as root keeps permission refusals out of the cases that are about something
    // else.
    explicit Op(int type) : StorageOperation(type) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    // Cleanup runs at the end of each case's scope. Tests that pass a Record declare it before the
    // Op, so the Op is destroyed first and deinit() still finds the record that cmdInfo may point
    // to.
    ~Op() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
    }
    using Operation::errorReports;
    using Operation::warningReports;
    // Hands over the command record without running init, for a test that calls a later step on
    // its own. Only the pointer is kept, so the record must outlive this object.
    void attach(command_info* info) { cmdInfo = info; }
    // Call this before init, since the constructor has already made the caller root. The group id
    // stays 0, so only the user id and the name differ from a root caller.
    void setCaller(int callerUid, const std::string& name) {
        uid = callerUid;
        userName = name;
    }
    // Flattens the error reports into one line for failure output, each as number/code:message and
    // a closing bar, for instance "1418/206003:You cannot specify a lunsize of zero...|". Warnings
    // are left out, so a case that expects one has to look at warningReports itself.
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : errorReports)
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        return text;
    }
};

// A file-system double that can create and connect the types it is told to.
class CapableFs : public FsAssistantDouble {
  public:
    // The parameters hide the members of the same names. In the initialiser list type(type)
    // therefore copies the parameter into the member, and the base class also receives the
    // parameter, not the member that is still unset at that point.
    CapableFs(const std::string& type, bool create, bool connect)
        : FsAssistantDouble(type), type(type), create(create), connect(connect) {}
    int getType(std::string& out) override {
        out = type;
        return 0;
    }
    // The answer travels in has, while the return value stays 0 even for a missing ability. A
    // refusal seen in a test thus comes from the "no" itself and not from a failed question.
    // Capabilities other than create and connect are answered with false.
    int hasCapability(FsAssistantCapability cap, bool& has, std::string&) override {
        has = (cap == eFsCanCreate && create) || (cap == eFsCanConnect && connect);
        return 0;
    }
    std::string type;
    bool create, connect;
};

// The translation tests' host (storage-sim, SCSI double, assistant doubles) with a UFS
// assistant whose abilities a case chooses.
class StorageSetup : public ::testing::Test {
  protected:
    // The world must be up without an error before the assistant is swapped, because useFs reads
    // world->nfs and registers through world->doubles. The default assistant can both create and
    // connect, so tests that don't choose abilities aren't stopped by the file-system type.
    void SetUp() override {
        world = std::make_unique<trtest::World>();
        KV_REQUIRE(world->error);
        useFs(true, true);
    }
    void TearDown() override { world.reset(); }
    // Removes the file-system assistants except the world's NFS one, then registers a new "ufs"
    // with the chosen abilities. Removing first matters when a test calls this once per row:
    // otherwise the assistant of the previous row, with other abilities, would still be registered
    // beside the new one.
    void useFs(bool create, bool connect) {
        for (FsAssistant* fs : FsAssistant::getAssistants())
            if (fs != world->nfs) FsAssistant::removeAssistant(fs);
        ufs = world->doubles.reg<FsAssistant, CapableFs>("ufs", create, connect);
    }

    std::unique_ptr<trtest::World> world;
    // Refers to the assistant registered last. Each useFs call replaces it, so a copy taken before
    // the call refers to an assistant that is no longer registered.
    CapableFs* ufs = nullptr;
};

// One element type with the names given for it. A row holds a list of these because a command can
// name several kinds at once, such as a file system together with the storage volume beneath it.
struct Names {
    int type;
    std::vector<std::string> names;
};

// The field message chooses what is checked: with a number, the last report is compared and the
// fields from elementType on are ignored; with 0, those fields are compared with the members.
// Their defaults let a refusal row stop after text.
struct InitRow {
    const char* label;
    int cmdType;
    std::vector<Names> names;
    bool nolvm;
    unsigned long long dgsize, lunsize;
    int status;
    int message;       // the report init leaves (0: none)
    const char* text;  // part of its text
    // After a successful init:
    int elementType = 0;
    const char* dg = "";
    const char* hv = "";
    const char* fs = "";
    unsigned long long size = 0;
};

// Copies the row into the command record, names first and then the switch and the two sizes. A
// size of 0 stands for one that was not given, which is how the rows about missing sizes are
// written.
void fill(Record& record, const InitRow& row) {
    for (const Names& n : row.names) record.names(n.type, n.names);
    record.info.nolvm = row.nolvm;
    record.info.dgsize = row.dgsize;
    record.info.lunsize = row.lunsize;
}

// Record to status, report and members, for storage create and the connects.
TEST_F(StorageSetup, CreateAndConnectChecks) {
    // Only these two mount points exist, so they trigger the "already in use" refusal. The other
    // rows name mount points such as /mnt/raw or /mnt/db that aren't set up here and so get past
    // that check.
    world->rawFs("/mnt/used", "d1");
    world->rawFs("/mnt/used2", "d2");
    const std::string vol = "fs1:/vol/vol1";
    const std::string lun = "fs1:/vol/vol1/lunA";
    // clang-format off
    const std::vector<InitRow> rows = {
        {"create: a mount point in use", STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/used"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, false, 100 * kMiB, 0,
         kInvalidCommand, 1417,
         "The following names are already in use: /mnt/used. Please specify other names.\n"},
        {"create: two in use, listed together", STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/used", "/mnt/used2"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, false,
         100 * kMiB, 0, kInvalidCommand, 1417, "in use: /mnt/used, /mnt/used2. Please"},
        {"create: LUN names with lunsize 0", STORAGE_CREATE, {{CMD_ELEMENT_LUN, {lun}}}, false,
         100 * kMiB, 0, kInvalidCommand, 1418,
         "You cannot specify a lunsize of zero for lun or volume manager object creation.\n"},
        {"create: volume, dgsize 0", STORAGE_CREATE, {{CMD_ELEMENT_FILERVOL, {vol}}}, false, 0,
         50 * kMiB, kInvalidCommand, 1418, "specify a dgsize of zero"},
        {"create -nolvm: dgsize without lunsize", STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/raw"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, true, 100 * kMiB, 0,
         CRBL_ERROR_INVALID_CMD, 1766, "-dgsize cannot be given with -nolvm"},
        {"create -nolvm: both sizes, lunsize taken", STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/raw"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, true, 100 * kMiB,
         50 * kMiB, 0, 0, "", CMD_ELEMENT_FS, "", "", "/mnt/raw", 50 * kMiB},
        {"create: long host-volume name split", STORAGE_CREATE,
         {{CMD_ELEMENT_HVOL, {"dbdg/dbhv"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, false, 100 * kMiB, 0,
         0, 0, "", CMD_ELEMENT_HVOL, "dbdg", "dbhv", "", 100 * kMiB},
        {"create: long host-volume name and -dg", STORAGE_CREATE,
         {{CMD_ELEMENT_HVOL, {"dbdg/dbhv"}}, {CMD_ELEMENT_DG, {"otherdg"}},
          {CMD_ELEMENT_FILERVOL, {vol}}}, false, 100 * kMiB, 0, kInvalidCommand, 1430,
         "You cannot specify both -dg/vg otherdg and -lvol/hostvol dbdg/dbhv"},
        {"create: file system on a new disk group", STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/db"}}, {CMD_ELEMENT_VG, {"dbvg"}}, {CMD_ELEMENT_LUN, {lun}}},
         false, 0, 30 * kMiB, 0, 0, "", CMD_ELEMENT_FS, "dbvg", "", "/mnt/db", 30 * kMiB},
        {"create: two file systems", STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/a", "/mnt/b"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, false,
         100 * kMiB, 0, kInvalidCommand, 2911, "Storage create makes one file system: 2 were given"},
        {"create: a host volume and a logical volume", STORAGE_CREATE,
         {{CMD_ELEMENT_HVOL, {"dg/a"}}, {CMD_ELEMENT_LVOL, {"dg/b"}}, {CMD_ELEMENT_FILERVOL, {vol}}},
         false, 100 * kMiB, 0, kInvalidCommand, 2911, "one host volume: 2 were given"},
        {"create: two disk groups", STORAGE_CREATE,
         {{CMD_ELEMENT_DG, {"dga", "dgb"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, false, 100 * kMiB, 0,
         kInvalidCommand, 2911, "one disk group: 2 were given"},
        {"web-service create: the same checks", KVAPI_PROVISION_CREATE_STORAGE,
         {{CMD_ELEMENT_LUN, {lun}}}, false, 0, 0, kInvalidCommand, 1418, "lunsize"},

        {"connect: no LUN", STORAGE_CONNECT, {{CMD_ELEMENT_FS, {"/mnt/a", "/mnt/b"}}}, false, 0, 0,
         CRBL_ERROR_INVALID_CMD, 1883, "Must specify LUN with -lun\n"},
        {"connect: two file systems", STORAGE_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a", "/mnt/b"}}, {CMD_ELEMENT_LUN, {lun}}}, false, 0, 0,
         CRBL_ERROR_INVALID_CMD, 1840, "Only one file system can be specified in this command\n"},
        {"connect: short host-volume name", STORAGE_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_HVOL, {"dbhv"}}, {CMD_ELEMENT_LUN, {lun}}},
         false, 0, 0, CRBL_ERROR_INVALID_CMD, 1797,
         "Long hostvolume name <dg/vg> is required for storage connect"},
        {"connect: empty disk-group part", STORAGE_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_HVOL, {"/dbhv"}}, {CMD_ELEMENT_LUN, {lun}}},
         false, 0, 0, CRBL_ERROR_INVALID_NAME, 1797, "Long hostvolume name <dg/vg> is required"},
        {"connect: empty host-volume part", HOST_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_LVOL, {"dbdg/"}}, {CMD_ELEMENT_LUN, {lun}}},
         false, 0, 0, CRBL_ERROR_INVALID_NAME, 1797, "Long hostvolume name <dg/vg> is required"},
        {"connect -nolvm: two LUNs", STORAGE_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_LUN, {lun, "fs1:/vol/vol1/lunB"}}}, true, 0,
         0, CRBL_ERROR_INVALID_CMD, 1796, "More than one lun name cannot be specified with -nolvm"},
        {"connect: file system on a host volume", STORAGE_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_HVOL, {"dbdg/dbhv"}}, {CMD_ELEMENT_LUN, {lun}}},
         false, 0, 0, 0, 0, "", CMD_ELEMENT_FS, "dbdg", "dbhv", "/mnt/a", 0},
        {"host connect: LUNs only", HOST_CONNECT, {{CMD_ELEMENT_LUN, {lun}}}, false, 0, 0, 0, 0,
         "", CMD_ELEMENT_LUN, "", "", "", 0},
    };
    // clang-format on
    for (const InitRow& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        fill(record, row);
        // Declared after record so that it is destroyed before it. A fresh object for each row
        // also means that no member or report of an earlier row can satisfy a check.
        Op op(row.cmdType);
        EXPECT_EQ(op.init(&record.info), row.status) << op.reports();
        if (row.message != 0) {
            ASSERT_FALSE(op.errorReports.empty());
            // Only the last report is pinned, because a check may add its report on top of earlier
            // ones. Its code must equal the status init returned, so the caller and the report
            // tell the same story.
            const ErrorReport* last = op.errorReports.back();
            EXPECT_EQ(last->getMessageNumber(), row.message) << op.reports();
            EXPECT_EQ(last->getCode(), row.status);
            EXPECT_EQ(last->getObjectName(), "StorageOperation");
            EXPECT_NE(last->getMessage().find(row.text), std::string::npos) << last->getMessage();
        } else {
            EXPECT_TRUE(op.errorReports.empty()) << op.reports();
            EXPECT_EQ(op.m_element_type, row.elementType);
            // A long host-volume name is split at the slash: "dbdg/dbhv" must leave "dbdg" as the
            // disk group and "dbhv" as the host volume. Without a host volume, the disk group
            // comes from its own option, as "dbvg" does.
            EXPECT_EQ(op.m_dg_name, row.dg);
            EXPECT_EQ(op.m_hv_name, row.hv);
            EXPECT_EQ(op.m_fs_name, row.fs);
            // Which size ends up here depends on the command. A create on a storage volume takes
            // dgsize (100 MiB); with -nolvm it takes lunsize (50 MiB) although dgsize is 100 MiB;
            // a create on named LUNs takes lunsize (30 MiB). The connect rows give no size and
            // expect 0.
            EXPECT_EQ(op.m_size, row.size);
            EXPECT_EQ(op.m_kvapiProvisionCreate, row.cmdType == KVAPI_PROVISION_CREATE_STORAGE);
        }
        // The data bank is shared by the whole process and isn't tied to op. Emptying it keeps
        // objects looked up for this row from being found again by the next one, which may expect
        // a different outcome for the same names.
        SblDataBank::removeAll();
    }
}

// The file-system type of the host: create or connect refused for a type the assistant cannot
// make or mount; create without -fs only warns and goes on.
TEST_F(StorageSetup, FileSystemTypeAbilities) {
    const std::string vol = "fs1:/vol/vol1";
    const std::string lun = "fs1:/vol/vol1/lunA";
    // The flag warning selects the list to inspect. The row that sets it expects status 0 together
    // with a report, so a non-zero message number doesn't mean a refusal here, unlike in InitRow.
    struct Row {
        const char* label;
        bool create, connect;
        int cmdType;
        std::vector<Names> names;
        int status;
        int message;
        const char* text;
        bool warning;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"create -fs, type not creatable", false, true, STORAGE_CREATE,
         {{CMD_ELEMENT_FS, {"/mnt/db"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, 1, 1539,
         "Kelvane cannot create a file system of type ufs\n", false},
        {"create without -fs, type not creatable: a warning", false, true, STORAGE_CREATE,
         {{CMD_ELEMENT_DG, {"dbdg"}}, {CMD_ELEMENT_FILERVOL, {vol}}}, 0, 2142,
         "Kelvane does not support file system of type ufs\n", true},
        {"storage connect -fs, type not connectable", true, false, STORAGE_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_HVOL, {"dg/hv"}}, {CMD_ELEMENT_LUN, {lun}}},
         1, 1798, "Supported types for storage connect are: ", false},
        {"host connect -fs, type not connectable", true, false, HOST_CONNECT,
         {{CMD_ELEMENT_FS, {"/mnt/a"}}, {CMD_ELEMENT_HVOL, {"dg/hv"}}, {CMD_ELEMENT_LUN, {lun}}},
         1, 1798, "Supported types for host connect are: ", false},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Must come before init, which asks the registered assistant what it can do. Each row
        // turns off just one ability, so the refusal can be traced to that one.
        useFs(row.create, row.connect);
        Record record;
        for (const Names& n : row.names) record.names(n.type, n.names);
        // Needed by the create rows: with a storage volume named and a dgsize of 0, init would
        // refuse with 1418 and the file-system type would not be what the row tests.
        record.info.dgsize = 100 * kMiB;
        Op op(row.cmdType);
        EXPECT_EQ(op.init(&record.info), row.status) << op.reports();
        const ErrorReportList& list = row.warning ? op.warningReports : op.errorReports;
        ASSERT_FALSE(list.empty()) << op.reports();
        EXPECT_EQ(list.back()->getMessageNumber(), row.message);
        // A warning has severity 4 and an error 3. Checking the severity as well as the list shows
        // that the report was raised as the right kind, not merely stored in the right place.
        EXPECT_EQ(list.back()->getSeverity(), row.warning ? 4 : 3);
        EXPECT_NE(list.back()->getMessage().find(row.text), std::string::npos)
            << list.back()->getMessage();
        // The type is expected even in the refused rows, so init must store it before it asks
        // about the abilities.
        EXPECT_EQ(op.m_fstype, "ufs");
        SblDataBank::removeAll();
    }
}

// A root-only command from another user with native access checks: refused before anything
// is resolved, by the check's own report.
TEST_F(StorageSetup, NonRootCallerRefused) {
    Record record;
    record.names(CMD_ELEMENT_LUN, {"fs1:/vol/vol1/lunA"});
    Op op(HOST_CONNECT);
    op.setCaller(100, "alice");
    EXPECT_EQ(op.init(&record.info), CRBL_ERROR_NO_PERMISSION);
    // Exactly one report: the permission check explains the refusal, and init must not add a
    // second, more general one. The empty soft-pointer list below shows that the LUN name, though
    // valid in form, was not turned into an object.
    ASSERT_EQ(op.errorReports.size(), 1u) << op.reports();
    EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2721);
    EXPECT_TRUE(op.m_vizizSoftPointerList.empty());
}

// Disconnect and delete: names that do not exist are listed with their type word; existing
// ones set the element type, the last applicable kind winning.
TEST_F(StorageSetup, RemovalNamesMustExist) {
    world->rawFs("/mnt/here", "d1");
    {
        Record record;
        // One missing and one existing name in the same command. The message must list /mnt/gone
        // and leave out /mnt/here, which shows that the names are checked one by one and that a
        // single missing name is enough to refuse the whole command.
        record.names(CMD_ELEMENT_FS, {"/mnt/gone", "/mnt/here"});
        Op op(STORAGE_DELETE);
        EXPECT_EQ(op.init(&record.info), CRBL_ERROR_NOT_FOUND) << op.reports();
        ASSERT_FALSE(op.errorReports.empty());
        EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 1465);
        EXPECT_NE(op.errorReports.back()->getMessage().find(
                      "The following filespecs do not exist and cannot be deleted: \n\t"),
                  std::string::npos)
            << op.reports();
        EXPECT_NE(op.errorReports.back()->getMessage().find(": /mnt/gone\n"), std::string::npos);
        EXPECT_EQ(op.errorReports.back()->getMessage().find("/mnt/here"), std::string::npos);
    }
    // The first command has looked up /mnt/here too. Without this the second block could be
    // answered from what the first left in the data bank instead of from the host.
    SblDataBank::removeAll();
    {
        Record record;
        record.names(CMD_ELEMENT_FS, {"/mnt/here"});
        Op op(STORAGE_DISCONNECT);
        EXPECT_EQ(op.init(&record.info), 0) << op.reports();
        EXPECT_EQ(op.m_element_type, CMD_ELEMENT_FS);
        EXPECT_EQ(op.m_fs_name, "/mnt/here");
    }
}

// Resize: the growth from -growby or -growto against the disk group's present size, and the
// volume manager's ability to grow it that way.
TEST_F(StorageSetup, ResizeSizes) {
    world->diskGroup("dbdg", {"d1"}, {"hv1"});
    world->node("d1", 0, "lun-d1");
    // The present size that -growto is measured against. The rows are built around it: 100 MiB is
    // equal, 50 MiB is smaller and 150 MiB is larger.
    world->vm->groupSize = 100 * kMiB;
    // delta stands for -growby and dgsize for -growto, with 0 meaning not given. growth is the
    // increase init must work out, and is read only in rows without a message. With addlun the
    // group grows by new LUNs, otherwise by enlarging the ones it has.
    struct Row {
        const char* label;
        const char* dg;
        unsigned long long delta, dgsize;
        bool addlun;
        int status;
        int message;
        const char* text;
        unsigned long long growth;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"neither size", "dbdg", 0, 0, true, CRBL_ERROR_INVALID_CMD, 1547,
         "A non-zero size must be specified for either -growby or -growto.", 0},
        {"-growto the present size", "dbdg", 0, 100 * kMiB, true, CRBL_ERROR_INVALID_CMD, 1572,
         "Disk group dbdg is already of size 104857600", 0},
        {"-growto below: shrinking", "dbdg", 0, 50 * kMiB, true, 1, 1571,
         "Shrinking of disk group dbdg (from size 104857600 to size 52428800) is not supported", 0},
        {"-growto above: the difference", "dbdg", 0, 150 * kMiB, true, 0, 0, "", 50 * kMiB},
        {"-growby wins over -growto", "dbdg", 20 * kMiB, 50 * kMiB, true, 0, 0, "", 20 * kMiB},
        {"growing the LUNs: not supported by this volume manager", "dbdg", 20 * kMiB, 0, false, 1,
         1574, "VmAssistant solarissvm does not support resizing LUNs in disk groups", 0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        record.names(CMD_ELEMENT_DG, {row.dg});
        record.info.delta = row.delta;
        record.info.dgsize = row.dgsize;
        record.info.addlun = row.addlun;
        Op op(STORAGE_RESIZE);
        EXPECT_EQ(op.init(&record.info), row.status) << op.reports();
        if (row.message != 0) {
            ASSERT_FALSE(op.errorReports.empty());
            EXPECT_EQ(op.errorReports.back()->getMessageNumber(), row.message) << op.reports();
            EXPECT_EQ(op.errorReports.back()->getMessage(), row.text);
        } else {
            // m_delta holds the increase, not the target: -growto 150 MiB on a group of 100 MiB
            // gives 50 MiB. When -growby is given it is used as it stands, so 20 MiB is accepted
            // even beside a -growto of 50 MiB that would be refused as shrinking on its own.
            EXPECT_EQ(op.m_delta, row.growth);
            EXPECT_EQ(op.m_element_type, CMD_ELEMENT_DG);
            EXPECT_EQ(op.m_dg_name, row.dg);
            EXPECT_EQ(op.m_vmAssistant, world->vm);
            EXPECT_EQ(op.m_addLunP, row.addlun);
        }
        SblDataBank::removeAll();
    }
}

// A disk group the volume manager does not know is refused by the lookup or with 1570.
TEST_F(StorageSetup, ResizeOfAnUnknownDiskGroup) {
    Record record;
    record.names(CMD_ELEMENT_VG, {"nosuchdg"});
    record.info.delta = kMiB;
    Op op(STORAGE_RESIZE);
    const int status = op.init(&record.info);
    // The exact status is left open because either of two checks may refuse first. What has to
    // hold is that init fails, leaves a report and doesn't take over the requested growth of 1
    // MiB.
    EXPECT_NE(status, 0);
    EXPECT_EQ(op.m_delta, 0u);
    EXPECT_FALSE(op.errorReports.empty());
}

// Show: the last applicable element type wins; -all lists every mount of the host as a file
// spec; storage volumes and systems named become soft pointers of their own.
TEST_F(StorageSetup, ShowElementTypes) {
    world->rawFs("/mnt/one", "d1");
    world->nfsFs("/mnt/two", "fs1:/vol/vol1/exp");
    struct Row {
        const char* label;
        std::vector<Names> names;
        bool all, devices;
        int elementType;
        bool showAll;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"-filervol and -lun: the LUN", {{CMD_ELEMENT_FILERVOL, {"fs1:/vol/vol1"}},
         {CMD_ELEMENT_LUN, {"fs1:/vol/vol1/lunA"}}}, false, false, CMD_ELEMENT_LUN, false},
        {"-filervol, -lun and -hostvol: the host volume", {{CMD_ELEMENT_FILERVOL, {"fs1:/vol/vol1"}},
         {CMD_ELEMENT_LUN, {"fs1:/vol/vol1/lunA"}}, {CMD_ELEMENT_HVOL, {"dbdg/hv1"}}}, false,
         false, CMD_ELEMENT_HVOL, false},
        {"-filer", {{CMD_ELEMENT_FILER, {"fs1"}}}, false, false, CMD_ELEMENT_FILER, false},
        {"-devices", {}, false, true, CMD_ELEMENT_RAW, false},
        {"-all -devices: -all wins", {}, true, true, CMD_ELEMENT_LUN, true},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        for (const Names& n : row.names) record.names(n.type, n.names);
        record.info.all = row.all;
        record.info.devices = row.devices;
        // An arbitrary small value that is easy to recognise. Only the host-volume row may carry
        // it into m_size; the others must leave m_size at 0, so a size copied without regard to
        // the element type would show up.
        record.info.dgsize = 7;
        Op op(STORAGE_SHOW);
        world->mp->all.clear();
        EXPECT_EQ(op.init(&record.info), 0) << op.reports();
        EXPECT_EQ(op.m_element_type, row.elementType);
        EXPECT_EQ(op.m_showAll, row.showAll);
        EXPECT_EQ(op.wantsFullHostInfo(), row.showAll);
        EXPECT_EQ(op.m_size, row.elementType == CMD_ELEMENT_HVOL ? 7u : 0u);
        // The expected counts come from the names in the row. A storage volume named beside a LUN
        // still gets its soft pointer although the LUN decides the element type, so the kind that
        // loses is kept and not dropped.
        size_t volumes = 0, systems = 0;
        for (const Names& n : row.names) {
            if (n.type == CMD_ELEMENT_FILERVOL) volumes += n.names.size();
            if (n.type == CMD_ELEMENT_FILER) systems += n.names.size();
        }
        EXPECT_EQ(op.m_filerVolSoftPtrList.size(), volumes);
        EXPECT_EQ(op.m_filerSoftPtrList.size(), systems);
        SblDataBank::removeAll();
    }
}

// LUNs on two storage volumes under one volume-manager object: refused while the switch is
// off, accepted with it on; LUNs alone are never checked.
TEST_F(StorageSetup, OneStorageVolumePerVolumeManagerObject) {
    // The switch is a global that the loop rewrites for each row. The value found here is put back
    // after the loop so that later tests run with the setting they expect.
    const int saved = g_storageMultipleFilerVolumesEnabled;
    // The LUN names below are on s1, not on fs1 as in most other tests, so access to s1 has to be
    // set up before init resolves them.
    ASSERT_EQ(access_set("s1", "root", "simpw", 0), 0);
    struct Row {
        const char* label;
        bool enabled;
        bool withFs;
        int status;
    } rows[] = {
        {"switch off, file system named", false, true, CRBL_ERROR_NOT_SUPPORTED},
        {"switch on, file system named", true, true, 0},
        {"switch off, LUNs only", false, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        g_storageMultipleFilerVolumesEnabled = row.enabled ? 1 : 0;
        Record record;
        // Both LUNs are on the same storage system but in different volumes, dbvol and logvol.
        // That is the one condition the switch governs; the file system and host volume added
        // below supply the volume-manager object that makes it matter.
        record.names(CMD_ELEMENT_LUN, {"s1:/vol/dbvol/lunA", "s1:/vol/logvol/lunB"});
        if (row.withFs) {
            record.names(CMD_ELEMENT_FS, {"/mnt/new"});
            record.names(CMD_ELEMENT_HVOL, {"dbdg/dbhv"});
        }
        Op op(STORAGE_CONNECT);
        EXPECT_EQ(op.init(&record.info), row.status) << op.reports();
        if (row.status != 0) {
            ASSERT_FALSE(op.errorReports.empty());
            EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 1557) << op.reports();
        }
        SblDataBank::removeAll();
    }
    g_storageMultipleFilerVolumesEnabled = saved;
}

// The LUN size of a new disk group comes from the volume manager, except with -nolvm.
class SizingVm : public trtest::Vm {
  public:
    explicit SizingVm(trtest::Calls& calls) : Vm(calls) {}
    // The call is recorded before the refusal, so a refused request still counts as one call. A
    // refusal returns without touching lunSize. Otherwise the size is an equal share plus 4 MiB:
    // 100 MiB over one LUN gives 104 MiB, a figure that can't be mistaken for the unchanged input.
    int lunSizeForDgCreation(unsigned long long dgSize, unsigned int luns,
                             unsigned long long& lunSize) override {
        VmDouble::calls.push_back("lunSizeForDgCreation");
        if (refuse) return CRBL_ERROR_VOLUME_MGR_ERROR;
        lunSize = dgSize / luns + 4 * kMiB;
        return 0;
    }
    bool refuse = false;
};

TEST_F(StorageSetup, LunSizeForANewDiskGroup) {
    // The world's own volume manager has to go first; with both registered, the question might
    // reach the one that doesn't give the answers this test sets.
    VmAssistant::removeAssistant(world->vm);
    SizingVm* vm = world->doubles.reg<VmAssistant, SizingVm>(world->calls);
    struct Row {
        const char* label;
        bool nolvm, refuse;
        int status;
        unsigned long long size;
        int calls;
    } rows[] = {
        {"-nolvm: the LUN is the object", true, false, 0, 100 * kMiB, 0},
        {"disk group: the volume manager's answer", false, false, 0, 104 * kMiB, 1},
        {"refused: size unchanged", false, true, CRBL_ERROR_VOLUME_MGR_ERROR, 100 * kMiB, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        vm->VmDouble::calls.clear();
        vm->refuse = row.refuse;
        Record record;
        record.info.nolvm = row.nolvm;
        Op op(STORAGE_CREATE);
        // init is not run here. The step under test needs only the record, for the nolvm switch,
        // and a size to adjust, so both are supplied by hand and none of init's other checks can
        // interfere.
        op.attach(&record.info);
        op.m_size = 100 * kMiB;
        EXPECT_EQ(op.adjustLunSizeForDgCreation(), row.status);
        // With -nolvm the size stays at 100 MiB and the volume manager isn't asked. After a
        // refusal the size must also still be 100 MiB, so a failed question can't leave a
        // half-adjusted value behind.
        EXPECT_EQ(op.m_size, row.size);
        EXPECT_EQ(vm->count("lunSizeForDgCreation"), row.calls);
    }
    // No LUN to prepare: nothing asked of the volume manager, but it must be there.
    {
        Op op(STORAGE_CREATE);
        std::string error;
        EXPECT_EQ(op.vmInitLuns("", error), 0);
    }
    // Kept until last because the rows above need this assistant. The same call as before must now
    // fail, which shows that the missing volume manager is the cause.
    VmAssistant::removeAssistant(vm);
    {
        Op op(STORAGE_CREATE);
        std::string error;
        EXPECT_NE(op.vmInitLuns("", error), 0);
    }
}

// A cluster assistant whose master has what the test says.
class Master : public ClusterAssistantDouble {
  public:
    Master() : ClusterAssistantDouble("testcluster") {}
    // Stores the question as "fs|hv|dg" so that a test can compare the three names, and their
    // order, in one string. The error text is filled in only when the status set by the test is
    // non-zero.
    int checkFilespecOnMaster(const std::string& fs, const std::string& hv, const std::string& dg,
                              bool& present, std::string& error) override {
        asked = fs + "|" + hv + "|" + dg;
        present = fsOnMaster;
        if (fsStatus != 0) error = "master unreachable";
        return fsStatus;
    }
    // Keeps the LUN list and the user it was asked about, then answers as the test has set it. The
    // first argument is not recorded.
    int checkLunsOnMaster(const std::string&, const StringList& luns, const std::string& user,
                          bool& present, std::string&) override {
        lunsAsked = luns;
        userAsked = user;
        present = lunsOnMaster;
        return lunStatus;
    }
    bool fsOnMaster = false, lunsOnMaster = false;
    int fsStatus = 0, lunStatus = 0;
    std::string asked, userAsked;
    StringList lunsAsked;
};

TEST_F(StorageSetup, ClusterWideQuestion) {
    Master* master = world->doubles.reg<ClusterAssistant, Master>();
    // The rows follow the decision: a file system absent from the master means running
    // cluster-wide; one that is present with the same LUNs means this host only; one that is
    // present with other LUNs is an error. A failed question returns the master's own status, 5 or
    // 7, with a report that tells which question failed.
    struct Row {
        const char* label;
        int elementType;
        bool fsOnMaster, lunsOnMaster;
        int fsStatus, lunStatus;
        int status;
        bool clusterWide;
        int message;
    } rows[] = {
        {"LUNs only: cluster-wide", CMD_ELEMENT_LUN, true, true, 0, 0, 0, true, 0},
        {"file system not on the master: cluster-wide", CMD_ELEMENT_FS, false, true, 0, 0, 0, true,
         0},
        {"file system and LUNs on the master: here only", CMD_ELEMENT_FS, true, true, 0, 0, 0,
         false, 0},
        {"LUNs differ", CMD_ELEMENT_FS, true, false, 0, 0, CRBL_ERROR_NO_MATCH, false, 1974},
        {"file-system question fails", CMD_ELEMENT_FS, true, true, 5, 0, 5, false, 1972},
        {"LUN question fails", CMD_ELEMENT_FS, true, true, 0, 7, 7, false, 1973},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // One Master serves all rows, so what it recorded has to be wiped. Otherwise the names
        // left by an earlier row could pass for a question that this row failed to ask.
        master->asked.clear();
        master->userAsked.clear();
        master->lunsAsked.clear();
        master->fsOnMaster = row.fsOnMaster;
        master->lunsOnMaster = row.lunsOnMaster;
        master->fsStatus = row.fsStatus;
        master->lunStatus = row.lunStatus;
        Op op(STORAGE_CONNECT);
        op.m_element_type = row.elementType;
        op.m_fs_name = "/mnt/db";
        op.m_hv_name = "hv1";
        op.m_dg_name = "dg1";
        op.m_vizizSoftPointerList.push_back(new SoftPointer("Viziz", "fs1:/vol/vol1/l1", "fs1"));
        // Starts as the opposite of the expected answer, so a call that returns 0 but forgets to
        // set the flag fails the check. When the status is an error the flag isn't examined.
        bool clusterWide = !row.clusterWide;
        EXPECT_EQ(op.needsClusterWideExecution(clusterWide), row.status) << op.reports();
        if (row.status == 0) {
            EXPECT_EQ(clusterWide, row.clusterWide);
        }
        if (row.message != 0) {
            ASSERT_FALSE(op.errorReports.empty());
            EXPECT_EQ(op.errorReports.back()->getMessageNumber(), row.message);
        } else {
            EXPECT_TRUE(op.errorReports.empty()) << op.reports();
        }
        if (row.elementType == CMD_ELEMENT_FS) {
            EXPECT_EQ(master->asked, "/mnt/db|hv1|dg1");
        }
        if (row.message == 1974) {
            EXPECT_EQ(master->lunsAsked, StringList{"fs1:/vol/vol1/l1"});
            EXPECT_EQ(master->userAsked, "root");
            EXPECT_EQ(op.errorReports.back()->getMessage(),
                      "The luns do not uniformly correspond to the hostvol hv1.\n");
        }
    }
}

// Wildcard LUN names against the LUNs of their storage volume.
class WildcardNames : public StorageSetup {
  protected:
    // The names are chosen for the patterns: wclun1 and wclun22 share a prefix, wcdb_a_log has a
    // prefix and a suffix around one letter, and wcx is shorter than the prefix and suffix of one
    // pattern together. Adding a LUN that starts with "wc" can change what the rows must expect.
    void SetUp() override {
        StorageSetup::SetUp();
        // The base set-up can skip the test, and returning from it doesn't stop this function.
        // Without the check, LUNs would be created in a world that did not come up.
        if (IsSkipped()) return;
        for (const char* name : {"wclun1", "wclun22", "wcdb_a_log", "wcdata", "wcx"})
            makeLun(std::string("/vol/vol1/") + name);
    }
    // The LUNs live on the simulated storage system and not in this object, so they are destroyed
    // here while the world still exists; the base class drops it at the end. The igroup is
    // destroyed in any case, though only one test creates it.
    void TearDown() override {
        if (world && world->error.empty()) {
            storagetest::Command op(STORAGE_DELETE);
            SoftPointer sp("Filer", "fs1", "fs1");
            int status = 0;
            Filer* f = Filer::acquire(&op, status, sp);
            if (f != nullptr) {
                for (const std::string& path : made) f->getQuillon()->lun_destroy(path, true);
                f->getQuillon()->igroup_destroy("wcig");
                Filer::release(f);
            }
            SblDataBank::removeAll();
        }
        StorageSetup::TearDown();
    }
    void makeLun(const std::string& path) {
        storagetest::Command op(STORAGE_CREATE);
        SoftPointer sp("Filer", "fs1", "fs1");
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status;
        // Clears a LUN that an interrupted earlier run may have left at this path, which would
        // make the creation below fail. The result is ignored because normally there is nothing to
        // destroy.
        f->getQuillon()->lun_destroy(path, true);
        ASSERT_EQ(f->getQuillon()->lun_create_by_size(path, 8u << 20, false, "solaris"), 0);
        Filer::release(f);
        SblDataBank::removeAll();
        // Recorded only after the creation has succeeded, so TearDown destroys just the LUNs this
        // test really made.
        made.push_back(path);
    }
    // Maps the LUN to a new iSCSI igroup.
    void mapIscsi(const std::string& path) {
        storagetest::Command op(STORAGE_CREATE);
        SoftPointer sp("Filer", "fs1", "fs1");
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status;
        // The igroup name is fixed, so this removes a leftover from an earlier run and also the
        // mapping of a previous call. Only one LUN at a time can be mapped through this helper.
        f->getQuillon()->igroup_destroy("wcig");
        ASSERT_EQ(f->getQuillon()->igroup_create("wcig", "iscsi", "solaris"), 0);
        int32_t id = -1;
        ASSERT_EQ(f->getQuillon()->lun_map(path.c_str(), "wcig", id), 0);
        Filer::release(f);
        SblDataBank::removeAll();
    }
    std::vector<std::string> made;
};

// The transports behind host devices: a local disk is skipped and leaves no report; an iSCSI
// LUN sets the iSCSI flag only.
TEST_F(WildcardNames, TransportsOfHostDevices) {
    mapIscsi("/vol/vol1/wclun1");
    world->node("d5", 0, "wclun1");
    world->silent("d6", 0);
    Op op(STORAGE_SHOW);
    std::list<SoftPointer*> devices;
    // The local disk d6 comes first on purpose: skipping it must not end the walk, or the iSCSI
    // LUN behind d5 would not be reached and its flag would stay 0.
    for (const char* disk : {"d6", "d5"}) {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(PhysicalDevice::makeCname(&op, dgtest::MpDouble::path(disk, 0), sp), 0)
            << op.reports();
        devices.push_back(sp);
    }
    int flags[3] = {0, 0, 0};
    EXPECT_EQ(op.addProtoToArr(devices, flags), 0) << op.reports();
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(flags[2], 0);
    // The local disk can't be traced to a LUN, and that is no error here. A report from
    // PhysicalDevice left behind would show the user a failure for a command that succeeded.
    for (const ErrorReport* r : op.errorReports) EXPECT_NE(r->getClassName(), "PhysicalDevice");
    for (SoftPointer* sp : devices) delete sp;
}

TEST_F(WildcardNames, PatternsMatchTheVolumesLuns) {
    const std::string vol = "fs1:/vol/vol1/";
    // specsLeft tells whether the input list was emptied. Without a wildcard the pointers move to
    // matches and 0 remain; with one the input list is left as it was. In the row wcx*wcx the LUN
    // wcx both starts and ends with "wcx", but its 3 characters can't hold a prefix and a suffix
    // of 3 each, so it must not match.
    struct Row {
        const char* label;
        std::vector<std::string> names;
        int elementType;
        int status;
        std::vector<std::string> matches;  // sorted
        size_t specsLeft;
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"no wildcard: moved over", {vol + "wcdata", vol + "wcx"}, CMD_ELEMENT_LUN, 0,
         {vol + "wcdata", vol + "wcx"}, 0},
        {"prefix", {vol + "wclun*"}, CMD_ELEMENT_LUN, 0, {vol + "wclun1", vol + "wclun22"}, 1},
        {"prefix and suffix", {vol + "wcdb_*_log"}, CMD_ELEMENT_LUN, 0, {vol + "wcdb_a_log"}, 1},
        {"candidate shorter than prefix and suffix", {vol + "wcx*wcx"}, CMD_ELEMENT_LUN, 0, {}, 1},
        {"plain name beside a pattern", {vol + "wcdata", vol + "wclun2*"}, CMD_ELEMENT_LUN, 0,
         {vol + "wcdata", vol + "wclun22"}, 2},
        {"two wildcards", {vol + "wcl*n*"}, CMD_ELEMENT_LUN, CRBL_ERROR_INVALID_NAME, {}, 1},
        {"other element type: the pattern matches nothing", {vol + "wclun*", vol + "wcdata"},
         CMD_ELEMENT_DG, 0, {vol + "wcdata"}, 2},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Op op(STORAGE_SHOW);
        std::list<SoftPointer*> specs;
        for (const std::string& n : row.names) specs.push_back(new SoftPointer("Viziz", n, "fs1"));
        // A copy of the pointers taken before the call, which may move them from specs to matches.
        // Deleting through this copy frees the ones made above exactly once, whichever list holds
        // them afterwards.
        std::list<SoftPointer*> owned = specs;
        std::list<SoftPointer*> matches;
        EXPECT_EQ(op.getMatchingSpecs(specs, row.elementType, matches), row.status) << op.reports();
        std::vector<std::string> got;
        for (const SoftPointer* sp : matches) got.push_back(sp->getName());
        // Sorted because the order in which the storage system lists its LUNs is no part of what
        // is tested. The matches in each row must therefore be written in sorted order too.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, row.matches);
        EXPECT_EQ(specs.size(), row.specsLeft);
        if (row.status == CRBL_ERROR_INVALID_NAME) {
            ASSERT_FALSE(op.errorReports.empty());
            EXPECT_EQ(op.errorReports.back()->getMessageNumber(), 1934);
            EXPECT_EQ(
                op.errorReports.back()->getMessage(),
                "Invalid name: " + vol + "wcl*n*. Please use only one wild card in the name.\n");
        }
        for (SoftPointer* sp : owned) delete sp;
        SblDataBank::removeAll();
    }
}

TEST(LastPathComponent, TrailingSlashesIgnored) {
    // All slashes at the end are dropped before the last part is taken, so "a/b//" gives "b" and
    // not an empty name. A name without a slash comes back whole, and "/" has nothing left and
    // gives an empty string.
    const std::pair<const char*, const char*> rows[] = {
        {"a/b", "b"},     {"a/b/", "b"},     {"a/b//", "b"}, {"/", ""},
        {"name", "name"}, {"/mnt/db", "db"}, {"", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(getLastPathComponent(in), out) << in;
}

}  // namespace
