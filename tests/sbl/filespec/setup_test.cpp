// The set-up of file-spec commands: stack choice and NFS-only mode, the option checks, long
// snapshot names and the restore and connect preparation.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "tests/sbl/filespec/engine_test_util.h"
#include "tests/sbl/filespec/setup_world.h"

namespace {

using enginetest::hasMessage;
using enginetest::messageText;
using setuptest::numbers;
using setuptest::Os;
using setuptest::Record;
using setuptest::SetupOp;
using setuptest::TypedMp;
using setuptest::Vm;

// The expected text of message 2152. It is compared for equality, so the blank before the closing
// line break counts as well.
constexpr const char* kStackHint =
    "Please verify that the appropriate transport protocol, volume manager, file system and "
    "multipathing type are installed and configured in the system. If NFS is being used, this "
    "warning message can be ignored. \n";

// A host without storage-sim: the installed stack description, an OS double and, when asked,
// an iSCSI HBA.
class SetupTest : public ::testing::Test {
  protected:
    // Builds the barest host: default settings, the OS double and empty registries for the other
    // assistants. With no HBA assistant registered a command finds no transport, so a test that
    // needs one calls withTransport() before init. Whether the stack counts as available is also
    // left to the test, through everythingAvailable().
    void SetUp() override {
        settings({});
        doubles = std::make_unique<assttest::Doubles>();
        os = doubles->reg<OsAssistant, Os>();
        assttest::emptyRegistry<HbaAssistant>();
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        assttest::emptyRegistry<FsAssistant>();
        assttest::useInstalledDescription();
    }
    // Undoes SetUp in reverse: the data bank is emptied while the doubles still exist, and the
    // configuration goes last. Several tests call this by hand for each row, so it has to leave a
    // state from which the fixture can be built again; gtest then calls it once more for the last
    // row.
    void TearDown() override {
        SblDataBank::removeAll();
        doubles.reset();
        config_deinit();
    }
    // Drops the loaded configuration first, so it can be called again in the middle of a test with
    // other values. The ASSERT ends only this helper on failure, not the test that called it.
    void settings(const credtest::Settings& values) {
        config_deinit();
        ASSERT_TRUE(optest::configure(values));
    }
    // Registers through doubles, so it must come after doubles has been created, and again each
    // time a test rebuilds it.
    void withTransport() { doubles->reg<HbaAssistant, enginetest::IscsiHba>("solarisiscsi"); }

    std::unique_ptr<assttest::Doubles> doubles;
    // A plain pointer to the double registered last. It has to be assigned anew whenever doubles
    // is rebuilt.
    Os* os = nullptr;
};

// Which stack the command gets, or NFS-only mode with the deferred status and saved reports,
// or a refusal; every row starts from init.
TEST_F(SetupTest, StackChoiceAndNfsOnlyMode) {
    // The status and the mode are separate results. Storage show of a LUN without transport enters
    // NFS-only mode and still returns CRBL_ERROR_NOT_FOUND, while storage delete without a stack
    // is refused without entering the mode at all.
    struct Row {
        const char* label;
        int cmdType;
        // Set apart from the command type because the type alone does not decide:
        // KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO gets NFS-only mode with the flag and is refused with
        // 2152 without it.
        bool snapshotListFlag;
        bool transport;
        bool stackAvailable;
        std::vector<std::pair<int, std::string>> names;
        int status;
        bool nfsOnly;
        // An empty list does not mean success. Snapshot create of /mnt/local fails with no report
        // here, since that path moves the reports into deferredErrorReports.
        std::vector<int> reports;  // message numbers left in the operation, in order
    };
    // clang-format off
    const std::vector<Row> rows = {
        {"no transport, snapshot create, nothing named", SNAP_CREATE, false, false, true, {}, 0,
         true, {}},
        {"no transport, snapshot create of a host volume", SNAP_CREATE, false, false, true,
         {{CMD_ELEMENT_HVOL, "dg1/hv1"}}, CRBL_ERROR_NOT_FOUND, true, {1877}},
        {"no transport, storage show of a LUN", STORAGE_SHOW, false, false, true,
         {{CMD_ELEMENT_LUN, "fs1:/vol/vol1/lun0"}}, CRBL_ERROR_NOT_FOUND, true, {1877}},
        {"no transport, storage create without names", STORAGE_CREATE, false, false, true, {},
         CRBL_ERROR_NOT_FOUND, true, {1877}},
        {"no transport, provisioning create", KVAPI_PROVISION_CREATE_STORAGE, false, false, true,
         {}, CRBL_ERROR_NOT_FOUND, true, {1877}},
        {"no transport, snapshot create of a local file system", SNAP_CREATE, false, false, true,
         {{CMD_ELEMENT_FS, "/mnt/local"}}, CRBL_ERROR_NOT_FOUND, true, {}},
        {"no stack, storage delete", STORAGE_DELETE, false, true, false, {}, CRBL_ERROR_NOT_FOUND,
         false, {2152}},
        {"no stack, host connect", HOST_CONNECT, false, true, false, {}, CRBL_ERROR_NOT_FOUND,
         false, {2152}},
        {"no stack, snapshot show", SNAP_SHOW, false, true, false, {}, 0, true, {}},
        {"no stack, snapshot delete", SNAP_DELETE, false, true, false, {}, 0, true, {}},
        {"no stack, assistant start-up", INIT_ASSISTANTS, false, true, false, {}, 0, true, {}},
        {"no stack, web-service snapshot listing", KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO, true, true,
         false, {}, 0, true, {}},
        {"no stack, snapshot listing type without its flag", KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO,
         false, true, false, {}, CRBL_ERROR_NOT_FOUND, false, {2152}},
        {"no stack, discovery", KVAPI_DISCOVERY_GET_INFO, false, true, false, {},
         CRBL_ERROR_NOT_FOUND, false, {2152}},
        {"no stack, first dataset type", KVAPI_DATASET_BACKUP_ADD, false, true, false, {}, 0, true,
         {}},
        {"no stack, last dataset type", KVAPI_DATASET_SECONDARY_RETENTION_INFO_GET, false, true,
         false, {}, 0, true, {}},
        {"no stack, command-line dataset type", CLI_DATASET_GET_POLICIES, false, true, false, {},
         CRBL_ERROR_NOT_FOUND, false, {2152}},
        {"no stack, phone-home", KVAPI_ADMIN_SEND_HOMECALL, false, true, false, {}, 0, true, {}},
        {"no stack, last clone-split type", KVAPI_CLONE_SPLIT_RESULT, false, true, false, {}, 0,
         true, {}},
        {"no stack, provisioning check", KVAPI_PROVISION_CAN_CREATE_STORAGE, false, true, false,
         {}, CRBL_ERROR_NOT_FOUND, false, {2152}},
        {"no stack, web-service snapshot create naming a disk group", KVAPI_SNAPSHOT_CREATE,
         false, true, false, {{CMD_ELEMENT_DG, "dg1"}}, CRBL_ERROR_NOT_FOUND, true, {}},
        {"stack, storage show", STORAGE_SHOW, false, true, true, {}, 0, false, {}},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // Each row gets a fresh fixture, so an HBA registered or a stack made available for one
        // row cannot change the choice made for the next.
        TearDown();
        SetUp();
        if (row.transport) withTransport();
        if (row.stackAvailable) assttest::everythingAvailable();
        Record record;
        // Names are gathered by type first because Record::names replaces the list of a type: two
        // calls for the same type would keep only the second name.
        std::map<int, std::vector<std::string>> byType;
        for (const auto& [type, name] : row.names) byType[type].push_back(name);
        for (const auto& [type, list] : byType) record.names(type, list);

        SetupOp op(row.cmdType);
        // Must precede init, which makes the stack choice that this flag influences.
        op.setSnapshotListRequest(row.snapshotListFlag);
        EXPECT_EQ(op.init(&record.info), row.status);
        EXPECT_EQ(op.isNfsOnly(), row.nfsOnly);
        EXPECT_EQ(numbers(op.errorReports), row.reports) << optest::messages(op.errorReports);
        // Checked even where init returned 0: the command may go on, but the reason for the mode
        // stays stored for a later step that turns out to need more than NFS.
        if (row.nfsOnly) {
            EXPECT_EQ(op.deferredStatus, CRBL_ERROR_NOT_FOUND);
        }
        // Rows that expect 2152 expect it as their sole report, so front() is that report.
        if (hasMessage(op.errorReports, 2152)) {
            EXPECT_EQ(messageText(op.errorReports, 2152), kStackHint);
            EXPECT_EQ(op.errorReports.front()->getClassName(), "CLASS_FILESPEC_OPERATION,");
            EXPECT_EQ(op.errorReports.front()->getObjectName(), "FileSpecOperation");
        }
    }
}

// In NFS-only mode a snapshot create checks each file system for an NFS mount: all of them
// on NFS go on with no report left; the first local one ends with the deferred status while
// the reports stay aside; an assistant failure is reported.
TEST_F(SetupTest, NfsOnlySnapshotCreateChecksEveryFileSystem) {
    // Filled directly instead of through mount(), so getAllMounts lists nothing; the NFS check
    // needs only the lookup by path. The first two devices contain ":/" and count as NFS, while
    // /dev/dsk/c1t0d0s0 does not.
    os->devices = {{"/mnt/a", "fs1:/vol/vol1/a"},
                   {"/mnt/b", "fs1:/vol/vol2"},
                   {"/mnt/local", "/dev/dsk/c1t0d0s0"}};
    // The saved column counts the reports put aside in deferredErrorReports, and the reports
    // column those still in errorReports. The path /bad/path makes the OS double fail with 5, and
    // that status is expected back unchanged.
    struct Row {
        std::vector<std::string> fileSystems;
        int status;
        std::vector<int> reports;
        size_t saved;
    } rows[] = {
        {{"/mnt/a", "/mnt/b"}, 0, {}, 1},
        {{"/mnt/a", "/mnt/local", "/mnt/b"}, CRBL_ERROR_NOT_FOUND, {}, 1},
        {{"/mnt/a", "/bad/path"}, 5, {2198}, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fileSystems.size());
        Record record;
        record.names(CMD_ELEMENT_FS, row.fileSystems);
        SetupOp op(SNAP_CREATE);
        // attach stands in for init here, so the state that init would leave is built by hand in
        // the next lines and initNfsOnlyMode runs alone.
        op.attach(&record.info);
        // This is the report that must be put aside. It accounts for the saved count of 1 in each
        // row, and in the failing row it must not appear next to 2198.
        op.reportError("???", "Operation", CRBL_ERROR_NOT_FOUND, 2, 1877, "no HBA");
        op.setNfsOnlyFlag(true);
        // The local file system row gets this value back as its status, so it has to be set before
        // the call.
        op.deferredStatus = CRBL_ERROR_NOT_FOUND;
        EXPECT_EQ(op.initNfsOnlyMode(&record.info), row.status);
        EXPECT_EQ(numbers(op.errorReports), row.reports);
        EXPECT_EQ(op.deferredErrorReports.size(), row.saved);
        if (!row.reports.empty()) {
            EXPECT_EQ(messageText(op.errorReports, 2198), "no such path: /bad/path");
        }
    }
}

// The shared-device flag takes only the exact word; the migrate setting counts only when on.
TEST_F(SetupTest, DeviceTypeAndMigrateSetting) {
    // A null devicetype means that the option is not given, and a null migrate that the setting is
    // missing from the configuration. Both "on" and "yes" turn the setting on; "off" and a missing
    // setting leave the flag false.
    struct Row {
        const char* devicetype;
        const char* migrate;
        int deviceType;
        bool migrateFlag;
    } rows[] = {
        {"shared", nullptr, 1, false},
        {"Shared", "on", 0, true},
        {"dedicated", "off", 0, false},
        {nullptr, "yes", 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.devicetype ? row.devicetype : "(none)");
        credtest::Settings values;
        // Added only when the row has a value, which keeps a missing setting distinct from one
        // that says "off".
        if (row.migrate) values.push_back({"enable-migrate-nfs-version", row.migrate});
        // The fixture is rebuilt by hand because SetUp would load empty settings in place of the
        // row's. The settings go in before init, which reads them into the operation.
        TearDown();
        settings(values);
        doubles = std::make_unique<assttest::Doubles>();
        os = doubles->reg<OsAssistant, Os>();
        withTransport();
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        Record record;
        if (row.devicetype) record.info.devicetype = record.keep(row.devicetype);
        SetupOp op(STORAGE_SHOW);
        EXPECT_EQ(op.init(&record.info), 0) << optest::messages(op.errorReports);
        EXPECT_EQ(op.getDeviceType(), row.deviceType);
        EXPECT_EQ(op.isMigrateNfsVersion(), row.migrateFlag);
    }
}

// The fstype and vmtype options: unknown ones refused with the option named, a letter-case
// variant of the configured type taken as it is, and a volume manager named on the command
// line choosing its own multipathing over the configured one.
TEST_F(SetupTest, FsTypeAndVmTypeOptions) {
    // The message column is 0 for rows that are accepted; only those check the selected stack.
    // With vmAssistants false both the volume-manager and the multipath registry stay empty, and
    // the row still expects solarismpxio.
    struct Row {
        const char* label;
        const char* fstype;
        const char* vmtype;
        bool vmAssistants;
        int status;
        int message;
        const char* text;
        const char* selectedMp;
    } rows[] = {
        {"unknown fstype", "zfs", nullptr, true, CRBL_ERROR_NOT_FOUND, 2150,
         "Could not identify the file system type: zfs", ""},
        {"unknown vmtype", nullptr, "lvm", true, CRBL_ERROR_NOT_FOUND, 2151,
         "Could not identify the volume manager type: lvm", ""},
        {"fstype in other letter case", "UFS", nullptr, true, 0, 0, "", "solarisnull"},
        {"no options: the configured multipathing", nullptr, nullptr, true, 0, 0, "",
         "solarisnull"},
        {"vmtype option: its own multipathing", nullptr, "svm", true, 0, 0, "", "solarismpxio"},
        {"vmtype no assistant reports: multipathing left open", nullptr, "SVM", false, 0, 0, "",
         "solarismpxio"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        TearDown();
        // The configuration asks for multipathing "none", which the solarisnull double reports. A
        // row that ends with solarismpxio therefore shows that the vmtype option outweighed this
        // setting.
        settings({{"fstype", "ufs"}, {"multipathing-type", "none"}});
        doubles = std::make_unique<assttest::Doubles>();
        os = doubles->reg<OsAssistant, Os>();
        withTransport();
        // SetUp is not used in this loop, so the two registries are emptied here before the row
        // decides whether to fill them.
        assttest::emptyRegistry<VmAssistant>();
        assttest::emptyRegistry<MpAssistant>();
        if (row.vmAssistants) {
            // The first argument is the flavour, under which the selection is reported; the second
            // is the type that getType answers, which is what options and settings are written in.
            doubles->reg<VmAssistant, Vm>("solarissvm", "svm");
            doubles->reg<MpAssistant, TypedMp>("solarisnull", "none");
            doubles->reg<MpAssistant, TypedMp>("solarismpxio", "mpxio");
        }
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        Record record;
        if (row.fstype) record.info.fstype = record.keep(row.fstype);
        if (row.vmtype) record.info.vmtype = record.keep(row.vmtype);
        SetupOp op(STORAGE_SHOW);
        EXPECT_EQ(op.init(&record.info), row.status);
        if (row.message != 0) {
            EXPECT_EQ(numbers(op.errorReports), std::vector<int>{row.message});
            EXPECT_EQ(messageText(op.errorReports, row.message), row.text);
        } else {
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
            EXPECT_EQ(StorageInterface::Instance().GetMPType(), row.selectedMp);
            // The configured spelling must survive: with "UFS" on the command line the selected
            // type is still "ufs".
            EXPECT_EQ(StorageInterface::Instance().GetFSType(), "ufs");
        }
    }
}

// The input ig2, ig1, ig2 must come out as ig1, ig2. Igroup names go into a list of their own, so
// the element type stays 0, nothing is counted as not existing and no m_stoc_p is set.
TEST_F(SetupTest, IgroupNamesSortedOnce) {
    withTransport();
    assttest::everythingAvailable();
    Record record;
    record.names(CMD_ELEMENT_IGROUP, {"ig2", "ig1", "ig2"});
    SetupOp op(STORAGE_SHOW);
    ASSERT_EQ(op.init(&record.info), 0);
    EXPECT_EQ(op.m_igroupNameList, (std::list<std::string>{"ig1", "ig2"}));
    EXPECT_EQ(op.m_element_type, 0);
    EXPECT_EQ(op.m_notExistingCount, 0);
    EXPECT_EQ(op.m_stoc_p, nullptr);
}

// A control character in any host entity's name is refused at the start of init, before the
// stack is chosen or a name resolved; letters beyond ASCII and blanks are names like any other.
TEST_F(SetupTest, HostEntityNamesWithControlCharacters) {
    withTransport();
    assttest::everythingAvailable();
    // Each control byte is shown as one "?", so "\x01vg" becomes "?vg" and the report itself
    // carries no control character from the name. The byte 0x7f counts as one too, although it
    // lies above the printable range, whereas the bytes 0xc3 and 0xa4 are accepted.
    struct Row {
        int type;
        std::string name;
        const char* shown;  // null: accepted
    };
    // The file system name is written as two literals because a hex escape takes in all hex digits
    // that follow it: "\x1bb" would be read as a single escape, not as 0x1b and the letter b.
    const Row rows[] = {
        {CMD_ELEMENT_DG, "dg\nx", "Invalid disk group name: dg?x\n"},
        {CMD_ELEMENT_VG, "\x01vg", "Invalid disk group name: ?vg\n"},
        {CMD_ELEMENT_HVOL, "dg/h\tv", "Invalid host volume name: dg/h?v\n"},
        {CMD_ELEMENT_LVOL, "dg/lv\x1f", "Invalid host volume name: dg/lv?\n"},
        {CMD_ELEMENT_FS,
         "/mnt/a\x1b"
         "b",
         "Invalid file system name: /mnt/a?b\n"},
        {CMD_ELEMENT_RAW, "/dev/rdsk/c\rt", "Invalid device name: /dev/rdsk/c?t\n"},
        {CMD_ELEMENT_LUN, "sys1:/vol/vol1/l\x7f", "Invalid LUN name: sys1:/vol/vol1/l?\n"},
        {CMD_ELEMENT_IGROUP, "ig\n", "Invalid igroup name: ig?\n"},
        {CMD_ELEMENT_IGROUP, "ig d\xc3\xa4t\xc3\xa4", nullptr},
        {CMD_ELEMENT_FILERVOL, "sys1:/vol/v\n1", nullptr},  // no host entity
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Record record;
        // A good name stands in front, so a check that looked only at the first name of a type
        // would miss the bad one.
        record.names(row.type, {"ok_name", row.name});
        SetupOp op(STORAGE_SHOW);
        const int status = op.init(&record.info);
        // For accepted names the status of init is left out of the test, since init goes on to
        // steps that may fail for other reasons. The byte check is called directly instead. It
        // also returns 0 for the storage volume name with a line break, as that type is not among
        // those it covers.
        if (row.shown == nullptr) {
            EXPECT_EQ(op.checkHostEntityNameBytes(&record.info), 0);
            continue;
        }
        EXPECT_EQ(status, CRBL_LAYERED_CODE(CRBL_SBL, SBL_OPERATION, CRBL_ERROR_INVALID_CMD));
        // Exactly one report is expected: a refused name must not draw further messages from later
        // steps.
        EXPECT_EQ(numbers(op.getErrorReports()), std::vector<int>{2962});
        EXPECT_EQ(messageText(op.getErrorReports(), 2962),
                  std::string(row.shown) +
                      "A name may not hold a control character (shown here as \"?\").\n");
    }
}

// Long snapshot names from the first element that leads to a storage volume, without any
// storage system being asked.
TEST_F(SetupTest, SnapshotLongNames) {
    // The long name keeps the export only up to its volume: fs1:/vol/vol2/export gives
    // fs1:/vol/vol2, and fs1:/vol/a, which has nothing below the volume, is used whole. The local
    // mount inside /mnt/nfs is listed after it, and the file /mnt/nfs/local/f is still expected to
    // lead to vol2.
    os->mount("/mnt/nfs", "fs1:/vol/vol2/export");
    os->mount("/mnt/nfs/local", "/dev/dsk/c1t0d0s0");
    os->mount("/short", "fs1:/vol/a");
    // Entered as a device only, so a lookup of /mnt/fs succeeds while the list of all mounts does
    // not contain it.
    os->devices["/mnt/fs"] = "/dev/dsk/c1t1d0s0";
    // Both managers get the same groups and volumes, so a lookup of "both" or "dgx/hv1" succeeds
    // twice and the name is ambiguous.
    Vm* first = doubles->reg<VmAssistant, Vm>("vmone", "one");
    Vm* second = doubles->reg<VmAssistant, Vm>("vmtwo", "two");
    first->groups = {"both", "dgx"};
    second->groups = {"both", "dgx"};
    first->volumes = {"dgx/hv1"};
    second->volumes = {"dgx/hv1"};
    // clang-format off
    struct Row {
        // Status 1 means that no element led to a volume. In each failing row the name must stay
        // "nightly", so a caller never sees a half-built long name. A failure need not leave a
        // report: a host volume without its disk group gives CRBL_ERROR_HV_TYPE and no message.
        const char* label;
        // The order in which a row lists its elements carries no weight, because the record keeps
        // one slot per element type.
        std::vector<std::pair<int, std::string>> names;
        bool nfsOnly;
        int status;
        const char* longName;
        int report;
    } rows[] = {
        {"LUN long name", {{CMD_ELEMENT_LUN, "fs1:/vol/vol1/lun0"}}, false, 0,
         "fs1:/vol/vol1:nightly", 0},
        {"qtree LUN", {{CMD_ELEMENT_LUN, "fs1:/vol/vol1/q1/lun0"}}, false, 0,
         "fs1:/vol/vol1:nightly", 0},
        {"short LUN name only", {{CMD_ELEMENT_LUN, "lun0"}}, false, 1, "nightly", 0},
        {"unknown disk group passed over for the LUN",
         {{CMD_ELEMENT_DG, "nodg"}, {CMD_ELEMENT_LUN, "fs1:/vol/vol3/l"}}, false, 0,
         "fs1:/vol/vol3:nightly", 0},
        {"disk group on two volume managers", {{CMD_ELEMENT_DG, "both"}}, false,
         CRBL_ERROR_DG_NAME_NOT_UNIQUE, "nightly", 2115},
        {"volume group on two volume managers", {{CMD_ELEMENT_VG, "both"}}, false,
         CRBL_ERROR_DG_NAME_NOT_UNIQUE, "nightly", 2115},
        {"host volume on two volume managers", {{CMD_ELEMENT_HVOL, "dgx/hv1"}}, false,
         CRBL_ERROR_HV_NAME_NOT_UNIQUE, "nightly", 2114},
        {"host volume without disk group", {{CMD_ELEMENT_HVOL, "hv1"}}, false, CRBL_ERROR_HV_TYPE,
         "nightly", 0},
        {"logical volume without disk group", {{CMD_ELEMENT_LVOL, "lv1"}}, false,
         CRBL_ERROR_HV_TYPE, "nightly", 0},
        {"local file system in NFS-only mode",
         {{CMD_ELEMENT_FS, "/mnt/fs"}, {CMD_ELEMENT_LUN, "fs1:/vol/vol1/lun0"}}, true, 1,
         "nightly", 0},
        {"unknown mount point passed over",
         {{CMD_ELEMENT_FS, "/nowhere"}, {CMD_ELEMENT_LUN, "fs1:/vol/vol1/lun0"}}, false, 0,
         "fs1:/vol/vol1:nightly", 0},
        {"host file under a local mount inside an NFS one",
         {{CMD_ELEMENT_FILE, "/mnt/nfs/local/f"}}, false, 0, "fs1:/vol/vol2:nightly", 0},
        {"host file matched by plain prefix", {{CMD_ELEMENT_FILE, "/mnt/nfsother/f"}}, false, 0,
         "fs1:/vol/vol2:nightly", 0},
        {"export without a path below the volume", {{CMD_ELEMENT_FILE, "/short/f"}}, false, 0,
         "fs1:/vol/a:nightly", 0},
        {"host file on no mount point", {{CMD_ELEMENT_FILE, "/elsewhere/f"}}, false, 1, "nightly",
         0},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        std::map<int, std::vector<std::string>> byType;
        for (const auto& [type, name] : row.names) byType[type].push_back(name);
        for (const auto& [type, list] : byType) record.names(type, list);
        SetupOp op(SNAP_RESTORE);
        // Only attached, not initialised: getSnapshotLongName is tested by itself, without the
        // stack choice and the name checks of init.
        op.attach(&record.info);
        // Passed in as the short name and replaced on success. With the LUN fs1:/vol/vol1/q1/lun0
        // it becomes fs1:/vol/vol1:nightly, the qtree being dropped.
        std::string name = "nightly";
        EXPECT_EQ(op.getSnapshotLongName(&record.info, name, row.nfsOnly), row.status);
        EXPECT_EQ(name, row.longName);
        if (row.report != 0) {
            ASSERT_EQ(numbers(op.errorReports), std::vector<int>{row.report});
            EXPECT_EQ(op.errorReports.front()->getObjectName(), "SnapOperation");
            EXPECT_EQ(op.errorReports.front()->getClassName(), "???");
        } else {
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        }
    }
}

// Restore and connect records the preparation refuses before any storage system is asked.
TEST_F(SetupTest, RestorePreparationRefusals) {
    // With a transport and an available stack, init gets past the stack choice, so the refusals
    // below come from the restore preparation.
    withTransport();
    assttest::everythingAvailable();
    // clang-format off
    struct Row {
        // No snapshot name and an empty one are refused alike, with a text that follows the
        // command: "restore" or "connect". The host volume hv1 makes the long-name step fail with
        // CRBL_ERROR_HV_TYPE, but init is expected to return CRBL_ERROR_RESTORE_FAILED, the same
        // as when nothing leads to a volume.
        const char* label;
        int cmdType;
        std::vector<std::string> snapshots;
        std::vector<std::pair<int, std::string>> names;
        int status;
        int report;
        const char* text;
    } rows[] = {
        {"restore without snapshot name", SNAP_RESTORE, {}, {{CMD_ELEMENT_LUN, "fs1:/vol/v/l"}},
         CRBL_ERROR_INVALID_ARGUMENTS, 2113,
         "No snapshot name was given for the snapshot restore.\n"},
        {"connect with an empty snapshot name", KVAPI_SNAPSHOT_CONNECT, {""}, {},
         CRBL_ERROR_INVALID_ARGUMENTS, 2113,
         "No snapshot name was given for the snapshot connect.\n"},
        {"short name, long name fails with its own status", SNAP_RESTORE, {"nightly"},
         {{CMD_ELEMENT_HVOL, "hv1"}}, CRBL_ERROR_RESTORE_FAILED, 2113,
         "Unable to generate long snapshot name through filespec."},
        {"short name, nothing leads to a volume", KVAPI_DATASET_SNAP_RESTORE, {"nightly"},
         {{CMD_ELEMENT_LUN, "lun0"}}, CRBL_ERROR_RESTORE_FAILED, 2113,
         "Unable to generate long snapshot name through filespec."},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        Record record;
        // Without a name the snapshot element is left untouched, which is a different record from
        // one that holds an empty string.
        if (!row.snapshots.empty()) record.names(CMD_ELEMENT_SNAPNAME, row.snapshots);
        std::map<int, std::vector<std::string>> byType;
        for (const auto& [type, name] : row.names) byType[type].push_back(name);
        for (const auto& [type, list] : byType) record.names(type, list);
        SetupOp op(row.cmdType);
        EXPECT_EQ(op.init(&record.info), row.status);
        // An ASSERT, because the lines below call front(), which is undefined on an empty list.
        ASSERT_EQ(numbers(op.errorReports), std::vector<int>{row.report})
            << optest::messages(op.errorReports);
        EXPECT_EQ(op.errorReports.front()->getMessage(), row.text);
        EXPECT_EQ(op.errorReports.front()->getClassName(), "CLASS_FILESPEC_OPERATION,");
        // A refusal must come before file specs are built, so neither list may hold anything
        // afterwards.
        EXPECT_TRUE(op.m_fileSpecList.empty());
        EXPECT_TRUE(op.m_vizizSoftPointerList.empty());
    }
}

}  // namespace
