// The planning of a dataset restore in place on storage-sim's world: the request's access
// points checked against a snapshot and its table of contents (written as a snap create leaves
// it: disk set with a host volume, file systems on LUNs, a raw LUN, NFS mounts on this and on
// another volume) and folded into restore units; the refusals, among them a table from another
// host's volume manager or operating system.
#include <gtest/gtest.h>

#include <list>
#include <sstream>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/DatasetOperation.h"
#include "sbl/core/SblDataBank.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

constexpr const char* kSnapshot = "rusnap";
constexpr const char* kPlainSnapshot = "ruplain";

// The LUNs a table records by their paths inside vol1 of sys1; raw_l0 holds /mnt/raw,
// dg_l0 and dg_l1 the disk set dg1 whose host volume d10 holds /mnt/dg, bare_l is used raw.
std::string lun(const std::string& name) {
    return "<lun>\n<lun-name> " + name + " </lun-name>\n<lun-serial-number> S" + name +
           " </lun-serial-number>\n<filer-name> sys1 </filer-name>\n"
           "<filervol-name> /vol/vol1 </filervol-name>\n<path-list>  </path-list>\n"
           "<device-config> d </device-config>\n<mptype> solarismpxio </mptype>\n"
           "<data-size> 1048576 </data-size>\n</lun>\n";
}

std::string fs(const std::string& type, const std::string& mount) {
    return "<fs>\n<fs-type> " + type + " </fs-type>\n<fs-mntpt> " + mount +
           " </fs-mntpt>\n<fs-mnt-options> rw </fs-mnt-options>\n<fs-cookie>  </fs-cookie>\n"
           "<has-mnt-entry> yes </has-mnt-entry>\n<fs-mnt-entry-stanza> no "
           "</fs-mnt-entry-stanza>\n</fs>\n";
}

std::string nfs(const std::string& dir, const std::string& mount) {
    return "<nfs>\n<filer-dir>\n" + dir + "</filer-dir>\n" + fs("nfs", mount) + "</nfs>\n";
}

// The table of the snapshot; vmVersion and os as the host that took it had them.
std::string table(const std::string& vmVersion, const std::string& os) {
    return "<?xml version=\"1.0\"?>\n<stoc>\n<general-info>\n<kelvane-version> 5.2 "
           "</kelvane-version>\n<stoc-version> 1.7 </stoc-version>\n<host-name> host1 "
           "</host-name>\n<host-os> " +
           os +
           " </host-os>\n<host-os-version> Generic </host-os-version>\n<host-os-release> 5.10 "
           "</host-os-release>\n<snap-name> " +
           kSnapshot +
           " </snap-name>\n<snap-filervol-name> sys1:/vol/vol1 </snap-filervol-name>\n"
           "<twinvol-type>  </twinvol-type>\n<inconsistent-luns> NO </inconsistent-luns>\n"
           "<snap-creation-date> Thu Mar 14 10:15:30 2013 </snap-creation-date>\n"
           "</general-info>\n<dg-info>\n<dg>\n<vm-name> solarissvm </vm-name>\n<vm-version> " +
           vmVersion +
           " </vm-version>\n<dg-name> dg1 </dg-name>\n<dg-id> 1 </dg-id>\n<dg-type> dedicated "
           "</dg-type>\n<lun-list> /vol/vol1/dg_l0,/vol/vol1/dg_l1 </lun-list>\n"
           "<dg-config-info> cfg </dg-config-info>\n<hv-info>\n<hv>\n<hv-name> d10 </hv-name>\n" +
           fs("ufs", "/mnt/dg") + "</hv>\n</hv-info>\n<lun-info>\n" + lun("dg_l0") + lun("dg_l1") +
           "</lun-info>\n</dg>\n</dg-info>\n<basedevice-info>\n<basedevice>\n" +
           fs("ufs", "/mnt/raw") + "<lun-info>\n" + lun("raw_l0") +
           "</lun-info>\n</basedevice>\n<basedevice>\n<lun-info>\n" + lun("bare_l") +
           "</lun-info>\n</basedevice>\n</basedevice-info>\n<nfs-info>\n" +
           nfs("sys1:/vol/vol1/qt1", "/mnt/nfs") + nfs("sys1:/vol/vol2/docs", "/mnt/docs") +
           "</nfs-info>\n</stoc>\n";
}

// The host: the operating system and the volume-manager version of the table, unless a case
// says otherwise.
class HostOs : public snaphost::MountedOs {
  public:
    int isOsCompatible(const std::string& osName, bool& compatible, std::string& hostOs) override {
        hostOs = "SunOS";
        compatible = osName == hostOs;
        return 0;
    }
};

class HostVm : public setuptest::Vm {
  public:
    HostVm() : setuptest::Vm("solarissvm", "svm") {}
    std::string version = "1.0";
    int getVersion(std::string& out, std::string&, std::string&, std::string&) override {
        out = version;
        return 0;
    }
    // The table's names are the product's own.
    int isDiskGroupNameValid(const std::string&, bool& valid, std::string&) override {
        valid = true;
        return 0;
    }
    int isHostVolNameValid(const std::string&, bool& valid, std::string&) override {
        valid = true;
        return 0;
    }
};

class RestoreOp : public DatasetOperation {
  public:
    RestoreOp() : DatasetOperation(KVAPI_DATASET_RESTORE) {
        uid = 0;
        gid = 0;
        userName = "root";
    }
    ~RestoreOp() override {
        clearErrorReports();
        clearWarningReports();
    }
    // The management server's answer for the snapshots of these cases: the backup holds the
    // snapshot on the primary volume itself, which is the one restored from.
    int getRemoteSnapNameForSnapshot(const std::string& snapName, std::string& remote) override {
        remote = snapName;
        return 0;
    }
};

// A request built from words: "SNAP system volume snapshot" starts a parameter, "NOSNAP" one
// without locator, "NOPOINTS" leaves the parameter's access-point list out, "EMPTY" gives it
// an empty one; "TYPE name [shared]" adds an access point ("-" as the name: none).
struct Request {
    explicit Request(const std::vector<std::string>& lines) : soap(soap_new()) {
        DatasetOperation::DatasetRestoreRequestParam* param = nullptr;
        for (const std::string& line : lines) {
            std::istringstream words(line);
            std::string first;
            words >> first;
            if (first == "SNAP" || first == "NOSNAP") {
                params.emplace_back();
                param = &params.back();
                auto* points = soap_new_KVDataset__ArrayOfRestoreParam(soap);
                param->accessPoints = points;
                if (first == "NOSNAP") continue;
                std::string system, volume, snapshot;
                words >> system >> volume >> snapshot;
                auto* locators = soap_new_KVCommon__ArrayOfSnapshotLocator(soap);
                auto* l = soap_new_KVCommon__SnapshotLocator(soap);
                l->StorageSystemName = soap_strdup(soap, system.c_str());
                l->StorageVolumeName = soap_strdup(soap, volume.c_str());
                l->SnapshotName = soap_strdup(soap, snapshot.c_str());
                locators->SnapshotLocator.push_back(l);
                param->snapshotLocators = locators;
                continue;
            }
            if (first == "NOPOINTS") {
                param->accessPoints = nullptr;
                continue;
            }
            if (first == "EMPTY") continue;
            std::string name, shared;
            words >> name >> shared;
            auto* entry = soap_new_KVDataset__RestoreParam(soap);
            entry->StorageResource = soap_new_KVCommon__KVStorageResource(soap);
            entry->StorageResource->ResourceType = std::stoi(first);
            if (name != "-") entry->StorageResource->ResourceName = soap_strdup(soap, name.c_str());
            if (!shared.empty()) {
                entry->Shared = static_cast<int*>(soap_malloc(soap, sizeof(int)));
                *entry->Shared = shared == "shared" ? 1 : 0;
            }
            const_cast<KVDataset__ArrayOfRestoreParam*>(param->accessPoints)
                ->RestoreParam.push_back(entry);
        }
    }
    ~Request() {
        soap_destroy(soap);
        soap_end(soap);
        soap_free(soap);
    }
    struct soap* soap;
    std::vector<DatasetOperation::DatasetRestoreRequestParam> params;
};

// One unit as a line: "snapshot | kind name, kind name | LUN,LUN | shared".
std::string shown(const std::vector<UniqueRestoreNewPathParam>& units) {
    std::string text;
    for (const UniqueRestoreNewPathParam& u : units) {
        text += u.remoteSnapName + " |";
        for (size_t i = 0; i < u.srcAccessPointNames.size(); ++i)
            text += (i == 0 ? " " : ", ") +
                    (i < u.accessPointTypes.size() ? u.accessPointTypes[i] : "?") + " " +
                    u.srcAccessPointNames[i];
        text += " |";
        for (size_t i = 0; i < u.srcLongLunNames.size(); ++i)
            text += (i == 0 ? " " : ",") + u.srcLongLunNames[i];
        text += u.shared ? " | shared" : "";
        text += u.dstAccessPointNames.empty() && u.destShortLunNames.empty() ? "" : " | dest?";
        text += "\n";
    }
    return text;
}

class RestoreUnitsTest : public snapcmd::SnapCommandTest {
  protected:
    void SetUp() override {
        SnapCommandTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        assttest::emptyRegistry<OsAssistant>();
        os = doubles->reg<OsAssistant, HostOs>();
        assttest::emptyRegistry<VmAssistant>();
        vm = doubles->reg<VmAssistant, HostVm>();
        savedStrict = g_strictVersionChecking;
        g_strictVersionChecking = 1;
        takeWithFile(kSnapshot, table("1.0", "SunOS"));
        takePlain("sys1:/vol/vol1", kPlainSnapshot);
    }
    void TearDown() override {
        g_strictVersionChecking = savedStrict;
        SnapCommandTest::TearDown();
    }

    // A snapshot of vol1 holding text as its table of contents, as a create leaves it.
    void takeWithFile(const std::string& name, const std::string& text) {
        onSys1([&](FilerQuillon* q) {
            ASSERT_EQ(q->ascii_file_write("/vol/vol1/.stoc.xml", text, false), 0);
        });
        takePlain("sys1:/vol/vol1", name);
        onSys1([](FilerQuillon* q) { q->file_delete("/vol/vol1/.stoc.xml", false); });
    }

    struct Planned {
        int status;
        std::string units;
        std::string numbers;
    };
    Planned plan(const std::vector<std::string>& lines) {
        SblDataBank::removeAll();
        Request request(lines);
        RestoreOp op;
        std::vector<UniqueRestoreNewPathParam> units;
        Planned out;
        out.status = op.checkForAndGetUniqueRestoreParams(request.params, units, {});
        out.units = shown(units);
        out.numbers = snapcmd::reportNumbers(op.getErrorReports());
        op.deinit();
        return out;
    }

    HostVm* vm = nullptr;
    int savedStrict = 0;
};

const std::string kSnap = "SNAP sys1 vol1 rusnap";
const std::string kUnitSnap = "sys1:/vol/vol1:rusnap";
const std::string kDgLuns = "sys1:/vol/vol1/dg_l0,sys1:/vol/vol1/dg_l1";
const std::string kRawLun = "sys1:/vol/vol1/raw_l0";

// Access points folded into units: what each kind becomes, which access points restore the
// same LUNs and so add nothing, which take a unit over, and how LUNs and NFS files share one.
TEST_F(RestoreUnitsTest, AccessPointsBecomeUnits) {
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        std::string units;
    };
    const std::vector<Row> rows = {
        {"a host volume is restored as its disk group",
         {kSnap, "5 dg1/d10"},
         kUnitSnap + " | DiskGroup dg1 | " + kDgLuns + "\n"},
        {"file systems on a disk set and on a LUN, a disk group",
         {kSnap, "6 /mnt/raw", "4 dg1"},
         kUnitSnap + " | FileSystem /mnt/raw | " + kRawLun + "\n" + kUnitSnap +
             " | DiskGroup dg1 | " + kDgLuns + "\n"},
        {"LUNs by short and by long name share one unit that lists the first LUN only",
         {kSnap, "12 bare_l", "12 sys1:/vol/vol1/dg_l1"},
         kUnitSnap + " | Viziz bare_l, Viziz sys1:/vol/vol1/dg_l1 | sys1:/vol/vol1/bare_l\n"},
        {"a LUN under a file system given before it adds nothing",
         {kSnap, "6 /mnt/raw", "12 raw_l0"},
         kUnitSnap + " | FileSystem /mnt/raw | " + kRawLun + "\n"},
        {"a file system after the LUN unit that holds its first LUN takes the unit over",
         {kSnap, "12 raw_l0", "6 /mnt/raw"},
         kUnitSnap + " | FileSystem /mnt/raw | " + kRawLun + "\n"},
        {"LUNs the taking-over file system does not lie on stay in a LUN unit of their own",
         {kSnap, "12 raw_l0", "12 bare_l", "12 sys1:/vol/vol1/dg_l1", "6 /mnt/raw"},
         kUnitSnap + " | FileSystem /mnt/raw | " + kRawLun + "\n" + kUnitSnap +
             " | Viziz bare_l, Viziz sys1:/vol/vol1/dg_l1 | sys1:/vol/vol1/bare_l\n"},
        {"a disk group and a file system on it: the first one given is restored",
         {kSnap, "4 dg1", "6 /mnt/dg", "5 dg1/d10"},
         kUnitSnap + " | DiskGroup dg1 | " + kDgLuns + "\n"},
        {"the file system first, then its disk group",
         {kSnap, "6 /mnt/dg", "4 dg1"},
         kUnitSnap + " | FileSystem /mnt/dg | " + kDgLuns + "\n"},
        {"shared access points on other LUNs make units of their own",
         {kSnap, "6 /mnt/dg shared", "12 bare_l", "12 raw_l0 shared"},
         kUnitSnap + " | FileSystem /mnt/dg | " + kDgLuns + " | shared\n" + kUnitSnap +
             " | Viziz bare_l | sys1:/vol/vol1/bare_l\n" + kUnitSnap + " | Viziz raw_l0 | " +
             kRawLun + " | shared\n"},
        {"an NFS file system is restored as its storage directory, not shared",
         {kSnap, "6 /mnt/nfs notshared"},
         kUnitSnap + " | FilerVolume /mnt/nfs |\n"},
        {"NFS files share a unit per volume; one on another volume gets that volume's snapshot",
         {kSnap, "9 /mnt/nfs/a.txt", "9 /mnt/docs/d/b.txt", "9 /mnt/nfs/sub/c.txt"},
         kUnitSnap + " | FilerFile /mnt/nfs/a.txt, FilerFile /mnt/nfs/sub/c.txt |\n" +
             "sys1:/vol/vol2:rusnap | FilerFile /mnt/docs/d/b.txt |\n"},
        {"two parameters: units of both, a LUN of the first not restored again",
         {kSnap, "12 bare_l", kSnap, "12 bare_l", "6 /mnt/raw"},
         kUnitSnap + " | Viziz bare_l | sys1:/vol/vol1/bare_l\n" + kUnitSnap +
             " | FileSystem /mnt/raw | " + kRawLun + "\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Planned got = plan(row.lines);
        EXPECT_EQ(got.status, 0) << got.numbers;
        EXPECT_EQ(got.numbers, "");
        EXPECT_EQ(got.units, row.units);
    }
}

// Every refusal names its message and returns its status; the units built before a refusal
// stay in the output, nothing after it is planned.
TEST_F(RestoreUnitsTest, RefusalsStopThePlanning) {
    struct Row {
        const char* what;
        std::vector<std::string> lines;
        int status;
        std::string numbers;
        std::string units;  // what was planned before the refusal
    };
    const int ds = CRBL_ERROR_DATASET_OPERATION;
    const std::string bare = kUnitSnap + " | Viziz bare_l | sys1:/vol/vol1/bare_l\n";
    const std::vector<Row> rows = {
        {"no locator", {"NOSNAP", "6 /mnt/raw"}, ds, "2561", ""},
        {"no such snapshot", {"SNAP sys1 vol1 nosuch", "6 /mnt/raw"}, ds, "2557", ""},
        {"a snapshot without a table", {"SNAP sys1 vol1 ruplain", "6 /mnt/raw"}, -1, "2559", ""},
        {"no access-point list", {kSnap, "NOPOINTS"}, ds, "2569", ""},
        {"an empty access-point list", {kSnap, "EMPTY"}, ds, "2569", ""},
        {"an access point without a name", {kSnap, "12 bare_l", "6 -"}, ds, "2562", bare},
        {"a host volume without its disk group", {kSnap, "5 d10"}, ds, "2563", ""},
        {"a storage volume", {kSnap, "10 sys1:/vol/vol1"}, ds, "2564", ""},
        {"a file system the table does not hold",
         {kSnap, "12 bare_l", "6 /mnt/none"},
         -1,
         "2808",
         bare},
        {"a shared NFS file system", {kSnap, "6 /mnt/nfs shared"}, ds, "2567", ""},
        {"a shared NFS file", {kSnap, "9 /mnt/nfs/a.txt shared"}, ds, "2567", ""},
        {"a disk group the table does not hold", {kSnap, "4 dg9"}, -1, "2565", ""},
        {"a long LUN name without a path in the volume",
         {kSnap, "12 sys1:/vol/vol1"},
         ds,
         "2566",
         ""},
        {"one LUN shared and not shared",
         {kSnap, "6 /mnt/raw shared", "12 raw_l0"},
         ds,
         "2568",
         kUnitSnap + " | FileSystem /mnt/raw | " + kRawLun + " | shared\n"},
        {"an NFS file under no NFS mount of the table",
         {kSnap, "9 /mnt/raw/f.txt"},
         -1,
         "2861",
         ""},
        {"a second parameter's refusal keeps the first one's units",
         {kSnap, "12 bare_l", "NOSNAP", "6 /mnt/raw"},
         ds,
         "2561",
         bare},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Planned got = plan(row.lines);
        if (row.status == -1)
            EXPECT_NE(got.status, 0);
        else
            EXPECT_EQ(got.status, row.status);
        // The refusal's own report comes last: the steps below may have reported first.
        const std::string last = got.numbers.substr(got.numbers.rfind(' ') + 1);
        EXPECT_EQ(last, row.numbers) << got.numbers;
        EXPECT_EQ(got.units, row.units);
    }
}

// The conflict message names both access points as the user gave them.
TEST_F(RestoreUnitsTest, ConflictNamesBothAccessPoints) {
    SblDataBank::removeAll();
    Request request({kSnap, "4 dg1", "6 /mnt/dg shared"});
    RestoreOp op;
    std::vector<UniqueRestoreNewPathParam> units;
    EXPECT_EQ(op.checkForAndGetUniqueRestoreParams(request.params, units, {}),
              CRBL_ERROR_DATASET_OPERATION);
    EXPECT_EQ(snapcmd::reportMessages(op.getErrorReports()),
              "Conflicting access points specified DiskGroup dg1 and FileSystem /mnt/dg\n|");
    op.deinit();
}

// A table from a host whose volume manager has another version (under strict checking) or
// that runs another operating system is refused before any access point is looked at; with
// strict checking off the volume-manager difference is only a warning.
TEST_F(RestoreUnitsTest, TableOfAnotherHostIsRefused) {
    struct Row {
        const char* what;
        std::string hostVmVersion;
        std::string tableOs;
        int strict;
        std::string numbers;
    };
    const std::vector<Row> rows = {
        {"another volume-manager version", "2.0", "SunOS", 1, "1688 2560"},
        {"another operating system", "1.0", "Linux", 1, "1685 2560"},
        {"another volume-manager version, not strict", "2.0", "SunOS", 0, ""},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string name = "ruhost" + std::to_string(n++);
        std::string text = table("1.0", row.tableOs);
        text.replace(text.find(kSnapshot), std::string(kSnapshot).size(), name);
        takeWithFile(name, text);
        vm->version = row.hostVmVersion;
        g_strictVersionChecking = row.strict;
        const Planned got = plan({"SNAP sys1 vol1 " + name, "6 /mnt/raw"});
        vm->version = "1.0";
        g_strictVersionChecking = 1;
        EXPECT_EQ(got.numbers, row.numbers);
        if (row.numbers.empty()) {
            EXPECT_EQ(got.status, 0);
            EXPECT_EQ(got.units,
                      "sys1:/vol/vol1:" + name + " | FileSystem /mnt/raw | " + kRawLun + "\n");
        } else {
            EXPECT_EQ(got.status, CRBL_ERROR_BAD_STOC);
            EXPECT_EQ(got.units, "");
        }
    }
}

}  // namespace
