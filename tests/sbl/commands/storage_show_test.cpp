// Storage show against storage-sim and assistant doubles: the LUN and device listings' columns,
// the sections a show prints for the names it was given and the result it ends with, and the
// host-entity blocks (disk groups with their host volumes and file systems, file systems on a
// LUN, NFS file systems) with the persistence of their mounts. Listing changes nothing, so the
// cases share LUNs made once per case on fs1's vol1.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/commands/StorageOperation.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/sbl/filespec/translate_world.h"

namespace {

using storagetest::started;

// The system part of each LUN and volume name here: a LUN "sl_a" of vol1 is named
// "fs1:/vol/vol1/sl_a". SetUp stores root's credentials under this name before any command opens
// the system.
constexpr const char* kSystem = "fs1";
// Used to clear the simulator's faults, and in one case as the device prefix of an NFS mount entry
// made by address instead of by name.
constexpr const char* kAddress = "127.0.0.2";
// 8 * 2^20 bytes, which the listings print as "8m"; the expected rows depend on this value.
constexpr uint64_t kLunSize = 8u << 20;
// SetUp puts this host's own iSCSI port in this igroup and another host's initiator in
// kForeignIgroup, so the igroup a LUN is mapped to decides whether the listing calls it dedicated
// or shared.
constexpr const char* kLocalIgroup = "show_local";
constexpr const char* kForeignIgroup = "show_foreign";
constexpr const char* kHost = "kvshowhost";
constexpr const char* kRbacDir = "/vol/vol1/kvprbac";
// Works out to /vol/vol1/kvprbac/kvkvshowhost.prbac: the "kv" prefix is added although kHost
// starts with it too. The host part must equal the g_localHostName that SetUp installs, and the
// volume must match the rbac-vol-name it configures.
const std::string kRbacFile = std::string(kRbacDir) + "/kv" + kHost + ".prbac";

// The host's mount table as the OS assistant reads it, with the persistent entries of its
// mount file.
class ShowOs : public trtest::Os {
  public:
    explicit ShowOs(trtest::Calls& calls) : Os(calls) {}
    struct Entry {
        std::string device;
        bool persistent = true;
    };
    // Keyed by mount point. A case that leaves it empty makes each lookup answer
    // CRBL_ERROR_NOT_FOUND, which the show prints as "(non-persistent)" and does not report as an
    // error.
    std::map<std::string, Entry> entries;
    // On a miss only the error text is set; device and persistent keep whatever the caller had in
    // them.
    int getFileSystemMountEntryDevice(const std::string& mp, bool, std::string& device,
                                      bool& persistent, std::string& error) override {
        auto it = entries.find(mp);
        if (it == entries.end()) {
            error = "no entry";
            return CRBL_ERROR_NOT_FOUND;
        }
        device = it->second.device;
        persistent = it->second.persistent;
        return 0;
    }
};

// The volume manager: the solarissvm double, of type "svm", whose groups are shared when a
// case says so.
class ShowVm : public trtest::Vm {
  public:
    explicit ShowVm(trtest::Calls& calls) : Vm(calls) {}
    int getType(std::string& type) override {
        type = "svm";
        return 0;
    }
    int isSharedDiskGroup(const std::string&, bool& answer, std::string& e) override {
        // A non-zero result from enter is passed on before answer is written, so the caller gets a
        // sharing state only together with a zero return.
        if (int rc = enter("isSharedDiskGroup", &e)) return rc;
        answer = shared;
        return 0;
    }
    bool shared = false;
};

// An operation that a case can drive without the command-line front end: it brings its own job and
// a zeroed command record, and gives access to the collected output and error reports. Each case
// or loop pass makes a new one, so options, names and reports do not carry over.
class ShowOp : public StorageOperation {
  public:
    // A web-service query gets its reply record in the job.
    explicit ShowOp(int type = STORAGE_SHOW, void* reply = nullptr) : StorageOperation(type) {
        // The reply pointer goes into the job's input before the job is handed to the operation.
        // It stays null for a command-line show; a query case passes a record it declares before
        // the operation, so that the record outlives it.
        job.job->m_input.out_arg = reply;
        setJob(job.job);
        cmdInfo = &record;
    }
    ~ShowOp() override {
        deinit();
        clearErrorReports();
        clearWarningReports();
        // The job member goes before the base: the base must not reach it then.
        setJob(nullptr);
    }
    std::string output() { return job.output(); }
    // Joins the error reports as "number/code:message|", for instance "1185/206006:...|". An empty
    // string means no errors; warnings are not included and need getWarningReports.
    std::string reports() {
        std::string text;
        for (const ErrorReport* r : getErrorReports())
            text += std::to_string(r->getMessageNumber()) + "/" + std::to_string(r->getCode()) +
                    ":" + r->getMessage() + "|";
        return text;
    }
    // Adds the paths as soft pointers to the operation's own list and sets the element type to
    // LUN, even when paths is empty. A case that shows something else must therefore set
    // m_element_type after this call.
    void luns(const std::vector<std::string>& paths) {
        m_element_type = CMD_ELEMENT_LUN;
        for (const std::string& p : paths)
            m_vizizSoftPointerList.push_back(
                new SoftPointer("Viziz", std::string(kSystem) + ":" + p, kSystem));
    }
    using Operation::accessDeniedMessages;
    optest::TestJob job{"root"};
    // Value-initialized, so each option is off or null until a case sets it; cmdInfo points here
    // for the operation's whole life.
    command_info record{};
};

// Blanks.
std::string b(int n) {
    return std::string(n, ' ');
}

// Builds the simulated host around each case and removes it again. The LUNs and igroups live on
// the storage system, not in this object, which is why they are recorded and destroyed explicitly.
class StorageShow : public ::testing::Test {
  protected:
    void SetUp() override {
        // Comes first so that a skipped case leaves world null, which TearDown checks before it
        // touches anything.
        STORAGE_WORLD_OR_SKIP();
        world = std::make_unique<trtest::World>();
        KV_REQUIRE(world->error);
        ASSERT_TRUE(started().world.configure(
            {{"storage-api-attempts", "1"}, {"rbac-vol-name", "vol1"}, {"rbac-method", "native"}}));
        // Credentials left by earlier tests are dropped before root's are set, so the commands log
        // in with the ones given here.
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(kSystem, "root", "simpw", 0), 0);
        // The registry is emptied before the double is added, so the show does not pick up an
        // assistant registered earlier; the volume manager below is handled the same way.
        assttest::emptyRegistry<OsAssistant>();
        os = world->doubles.reg<OsAssistant, ShowOs>(world->calls);
        world->os = os;
        assttest::emptyRegistry<VmAssistant>();
        vm = world->doubles.reg<VmAssistant, ShowVm>(world->calls);
        world->vm = vm;
        savedHost = g_localHostName;
        // A heap copy, because TearDown frees g_localHostName before it puts the saved pointer
        // back; a string literal must not be assigned here.
        g_localHostName = strdup(kHost);
        accessFile("all access\n");
        onSystem([&](FilerQuillon* q) {
            // Results of the two destroys are ignored: normally the igroups do not exist, but
            // leftovers of an aborted run would make the creates below fail.
            q->igroup_destroy(kLocalIgroup);
            q->igroup_destroy(kForeignIgroup);
            EXPECT_EQ(q->igroup_create(kLocalIgroup, "iscsi", "solaris"), 0);
            EXPECT_EQ(q->igroup_add(kLocalIgroup, assttest::IscsiHba::kPort, false), 0);
            EXPECT_EQ(q->igroup_create(kForeignIgroup, "iscsi", "solaris"), 0);
            EXPECT_EQ(q->igroup_add(kForeignIgroup, "iqn.2026-01.com.example:otherhost", false), 0);
        });
    }
    void TearDown() override {
        if (!world || !world->error.empty()) return;
        // Faults are cleared before the cleanup, since the destroys below have to reach the
        // storage system.
        started().world.clearFaults(kAddress);
        SblDataBank::removeAll();
        onSystem([&](FilerQuillon* q) {
            // Goes through every path that lun() recorded, including one whose creation failed;
            // the result is ignored for that reason.
            for (const std::string& path : made) q->lun_destroy(path, true);
            q->igroup_destroy(kLocalIgroup);
            q->igroup_destroy(kForeignIgroup);
        });
        accessFile(nullptr);
        free(g_localHostName);
        g_localHostName = savedHost;
        world.reset();
    }
    // Replaces the host's access file with text, or just deletes it when text is null. The
    // directory may already exist and the file may be absent, so those two results are not
    // checked; a failed write is.
    void accessFile(const char* text) {
        onSystem([&](FilerQuillon* q) {
            q->file_create_directory(kRbacDir, "0755");
            q->file_delete(kRbacFile.c_str(), false);
            if (text != nullptr) {
                EXPECT_EQ(q->ascii_file_write(kRbacFile.c_str(), text, false), 0);
            }
        });
    }
    // Opens fs1 through a throwaway command, runs body on its connection and then empties the data
    // bank. If the system cannot be acquired, the ASSERT leaves only this helper: body does not
    // run and the caller carries on. Because of the emptying, anything a case changes in a cached
    // object must be done after its last call to this helper or to lun().
    template <class F>
    void onSystem(F body) {
        storagetest::Command op(STORAGE_SHOW);
        SoftPointer sp("Filer", kSystem, kSystem);
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
        SblDataBank::removeAll();
    }
    // A LUN of vol1, mapped to the igroup given (none: not mapped).
    void lun(const std::string& name, uint64_t size = kLunSize, const char* igroup = kLocalIgroup,
             bool online = true) {
        const std::string path = "/vol/vol1/" + name;
        onSystem([&](FilerQuillon* q) {
            // Removes a LUN of the same name left by an earlier run, since the create below is
            // expected to succeed.
            q->lun_destroy(path, true);
            // A failed ASSERT returns from the lambda only, so the mapping and offline steps are
            // skipped but the path is still recorded below.
            ASSERT_EQ(q->lun_create_by_size(path, size, false, "solaris"), 0) << path;
            int32_t id = -1;
            if (igroup != nullptr) {
                EXPECT_EQ(q->lun_map(path.c_str(), igroup, id), 0);
            }
            if (!online) {
                EXPECT_EQ(q->lun_offline(path.c_str()), 0);
            }
        });
        made.push_back(path);
    }
    // A LUN of vol1 the host sees through disk d's node.
    void connected(const std::string& name, const std::string& disk) {
        // The default igroup is the local one, so the LUN is mapped to this host before a device
        // node for it appears. The node is on path 0, the same path deviceSp names.
        lun(name);
        world->node(disk, 0, name);
    }
    // For cases that call showLuns directly with a list of their own. The pointer goes through
    // world->keep, whereas those made by ShowOp::luns go into the operation's list.
    SoftPointer* lunSp(const std::string& name) {
        return world->keep(
            new SoftPointer("Viziz", std::string(kSystem) + ":/vol/vol1/" + name, kSystem));
    }
    SoftPointer* deviceSp(const std::string& disk) {
        return world->keep(new SoftPointer("PhysicalDevice", dgtest::MpDouble::path(disk, 0), ""));
    }

    std::unique_ptr<trtest::World> world;
    ShowOs* os = nullptr;
    ShowVm* vm = nullptr;
    // Full paths of the LUNs lun() was asked to make, for TearDown to destroy.
    std::vector<std::string> made;
    char* savedHost = nullptr;
};

// Both lines put "size" at offset 48: 9 characters of " lun path" plus 39 blanks, and 1 + 29
// dashes + 18 blanks. "state" follows at 55. Rows are laid out as a blank, the path padded to 47,
// a blank, the size padded to 5, a blank and the state padded to 8, so a size value starts one
// position right of its heading.
const std::string kLunHead = " lun path" + b(39) + "size" + b(3) + "state\n" + " " +
                             std::string(29, '-') + b(18) + "------ ------\n";
// The header with the extra column, expected when a device type is named or verbose is set; the
// rows then end in a tab and Yes or No.
const std::string kLunHeadShared = " lun path" + b(39) + "size" + b(3) + "state" + b(4) +
                                   "shared\n" + " " + std::string(29, '-') + b(18) +
                                   "------ ------" + b(4) + "------\n";

// ----- LUN listing ---------------------------------------------------------------------------

TEST_F(StorageShow, LunListingColumnsAndFilters) {
    // 14 + 40 = 54 characters against a column of 47: the path must come out whole, followed by a
    // single blank, with the rest of the row shifted right.
    const std::string longName(40, 'x');  // "fs1:/vol/vol1/" + 40: past the path column
    lun("sl_a");
    lun(longName);
    // 11010048 / 1048576 = 10.5, and "10.5m" fills all five positions of the size column, leaving
    // one blank before the state.
    lun("sl_big", 11010048);  // "10.5m": as wide as the size column
    lun("sl_off", kLunSize, kLocalIgroup, false);
    lun("sl_shared", kLunSize, kForeignIgroup);
    lun("sl_nosize");
    {
        // A LUN whose size the storage system did not give.
        storagetest::Command op(STORAGE_SHOW);
        int status = 0;
        Viziz* v = Viziz::acquire(&op, status, *lunSp("sl_nosize"));
        ASSERT_NE(v, nullptr) << status;
        // The all-ones value stands for an unknown size and is printed as "?". It is set on the
        // cached object, which the listing below finds again, so this block must stay after the
        // last lun() call: that helper empties the data bank and the change would be lost.
        v->m_size = static_cast<uint64_t>(-1);
        Viziz::release(v);
    }
    // "fs1:/vol/vol1/sl_a" has 18 characters, so 29 blanks fill the path column to 47. The row has
    // no line end, because a case may continue it with the shared column.
    const std::string rowA = " fs1:/vol/vol1/sl_a" + b(29) + " 8m    online  ";
    const std::string rowShared = " fs1:/vol/vol1/sl_shared" + b(24) + " 8m    online  ";
    // The text is compared in full, so each case also proves which LUNs are left out: with
    // "dedicated" the sl_shared row must be missing, with "shared" the sl_a row.
    struct Case {
        const char* name;
        std::vector<std::string> luns;
        const char* devicetype;
        bool verbose, status;
        std::string text;
    } cases[] = {
        {"columns", {"sl_a"}, nullptr, false, false, kLunHead + rowA + "\n"},
        {"path past its column",
         {longName},
         nullptr,
         false,
         false,
         kLunHead + " fs1:/vol/vol1/" + longName + " 8m    online  \n"},
        {"size as wide as its column",
         {"sl_big"},
         nullptr,
         false,
         false,
         kLunHead + " fs1:/vol/vol1/sl_big" + b(27) + " 10.5m online  \n"},
        {"no size",
         {"sl_nosize"},
         nullptr,
         false,
         false,
         kLunHead + " fs1:/vol/vol1/sl_nosize" + b(24) + " ?     online  \n"},
        {"offline",
         {"sl_off"},
         nullptr,
         false,
         false,
         kLunHead + " fs1:/vol/vol1/sl_off" + b(27) + " 8m    offline \n"},
        {"dedicated: no foreign igroup",
         {"sl_a", "sl_shared"},
         "dedicated",
         false,
         false,
         kLunHeadShared + rowA + "\tNo\n"},
        {"shared: foreign igroup only",
         {"sl_a", "sl_shared"},
         "shared",
         false,
         false,
         kLunHeadShared + rowShared + "\tYes\n"},
        {"verbose: both, with the column",
         {"sl_a", "sl_shared"},
         nullptr,
         true,
         false,
         kLunHeadShared + rowA + "\tNo\n" + rowShared + "\tYes\n"},
        {"status", {"sl_a"}, nullptr, false, true, kLunHead + rowA + "\nClone: NO \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowOp op;
        op.record.devicetype = const_cast<char*>(c.devicetype);
        op.record.verbose = c.verbose;
        op.record.status = c.status;
        std::list<SoftPointer*> sps;
        for (const std::string& name : c.luns) sps.push_back(lunSp(name));
        std::string text;
        // Calls the listing step directly, without show(), so text holds just the table and none
        // of the section headings.
        EXPECT_EQ(op.showLuns(sps, text), 0);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(op.reports(), "");
    }
}

// ----- device listing --------------------------------------------------------------------------

TEST_F(StorageShow, DeviceListingRowsAndFallbacks) {
    // The four devices cover a normal row, a node name wider than its column, a LUN whose storage
    // system is unreachable and a node that gives no answer.
    connected("sd_a", "sd0");
    const std::string longDisk = "averyveryverylongdisk";  // its node name passes 23 characters
    connected("sd_b", longDisk);
    // A node whose storage system cannot be reached, and one that does not answer at all.
    devtest::NodeAnswer away;
    away.filer = "down1";
    away.lunPath = "/vol/vol1/gone";
    world->scsi.set(dgtest::MpDouble::path("sd9", 0), away);
    world->silent("sdx", 0);

    ShowOp op;
    std::string text;
    const int status =
        op.showDevices({deviceSp("sd0"), deviceSp(longDisk), deviceSp("sd9"), deviceSp("sdx")},
                       false, nullptr, text);
    const std::string node0 = dgtest::MpDouble::path("sd0", 0);
    const std::string nodeLong = dgtest::MpDouble::path(longDisk, 0);
    // The node name is padded to 23, the size to 8 and the LUN path to 32 (18 characters plus 14
    // blanks). The subtraction 23 - node0.size() is unsigned and holds only for names of at most
    // 23 characters, so the long name is checked without padding.
    const std::string row0 = node0 + b(23 - node0.size()) + "\t  -  \tP    \t8m" + b(6) +
                             "iscsi\tonline\tNo         fs1:/vol/vol1/sd_a" + b(14) + "   -   \n";
    EXPECT_NE(text.find(row0), std::string::npos) << text;
    EXPECT_NE(text.find(nodeLong + "\t  -  \tP    \t8m"), std::string::npos) << text;
    EXPECT_NE(text.find(dgtest::MpDouble::path("sdx", 0) + b(6) +
                        "\tinformation not available -- LUN may be offline\n"),
              std::string::npos)
        << text;
    // The LUN's name is still known from the node's own answer, so the row can print
    // down1:/vol/vol1/gone although that system cannot be asked about it.
    const std::string node9 = dgtest::MpDouble::path("sd9", 0);
    EXPECT_NE(text.find(node9 + b(23 - node9.size()) +
                        "\tLUN information not accessible  down1:/vol/vol1/gone\n"),
              std::string::npos)
        << text;
    // The storage system's failure is what the listing lacks: incomplete, not failed.
    EXPECT_EQ(status, CRBL_ERROR_INCOMPLETE_INFO) << op.reports();
}

// ----- sections and result of a show -----------------------------------------------------------

TEST_F(StorageShow, SectionsByNamesAndTheResult) {
    // Neither mapped nor given a device node, so it exists on the storage system but belongs in
    // the section of LUNs not connected to this host.
    lun("ss_free", kLunSize, nullptr);
    // Each of the pieces must occur somewhere in the output, in no checked order; report is
    // compared as a prefix of the joined error reports.
    struct Case {
        const char* name;
        std::vector<std::string> luns;
        std::vector<std::string> volumes;
        bool status;
        int expected;
        std::vector<std::string> pieces;
        std::string report;
    } cases[] = {
        {"missing LUN",
         {"/vol/vol1/ss_nope"},
         {},
         false,
         206006,
         {"LUNs not found:\n fs1:/vol/vol1/ss_nope\n\n\n"},
         "1185/206006:storage show failed: no TESSALY devices to show or add the host"},
        {"LUN not connected",
         {"/vol/vol1/ss_free"},
         {},
         false,
         0,
         {"\nLUNs not connected to this host:\n\n" + kLunHead + " fs1:/vol/vol1/ss_free" + b(26) +
          " 8m    online  \n\n"},
         ""},
        {"missing volume",
         {},
         {"fs1:/vol/nosuch"},
         false,
         206006,
         {"Filer volumes not found:\n fs1:/vol/nosuch\n\n"},
         "1185/206006:"},
        {"volume with its status",
         {},
         {"fs1:/vol/vol1"},
         true,
         0,
         {"\n Filer volume: fs1:/vol/vol1\n", " Clone: NO \n",
          "LUNs not connected to this host:", " fs1:/vol/vol1/ss_free"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowOp op;
        op.record.status = c.status;
        op.luns(c.luns);
        for (const std::string& v : c.volumes) {
            std::string name = v;
            SoftPointer* sp = nullptr;
            ASSERT_EQ(FilerVolume::makeCname(&op, name, sp), 0);
            op.m_filerVolSoftPtrList.push_back(sp);
            // Has to come after op.luns above, which sets the LUN type even for its empty list.
            op.m_element_type = CMD_ELEMENT_FILERVOL;
        }
        EXPECT_EQ(op.show(), c.expected) << op.reports();
        const std::string out = op.output();
        for (const std::string& piece : c.pieces) {
            EXPECT_NE(out.find(piece), std::string::npos) << piece << "\nin:\n" << out;
        }
        EXPECT_EQ(op.reports().substr(0, c.report.size()), c.report);
        // An empty report matches any text in the prefix comparison, so a successful case needs
        // this separate check that nothing was reported.
        if (c.expected == 0) {
            EXPECT_EQ(op.reports(), "");
        }
    }
}

// The names the command gave stay the operation's: a show neither deletes nor drops them,
// with or without a wildcard, and two "*" are refused.
TEST_F(StorageShow, NamedLunsStayTheOperations) {
    lun("sk_a1", kLunSize, nullptr);
    lun("sk_a2", kLunSize, nullptr);
    for (const char* name : {"/vol/vol1/sk_a1", "/vol/vol1/sk_a*"}) {
        SCOPED_TRACE(name);
        ShowOp op;
        op.luns({name});
        // Kept to compare addresses afterwards: an equal name would not show that the object
        // itself stayed in the list.
        SoftPointer* given = op.m_vizizSoftPointerList.front();
        EXPECT_EQ(op.show(), 0) << op.reports();
        ASSERT_EQ(op.m_vizizSoftPointerList.size(), 1u);
        EXPECT_EQ(op.m_vizizSoftPointerList.front(), given);
        // For the wildcard the name must still read "fs1:/vol/vol1/sk_a*": the matching LUNs are
        // printed but not written back into what the command gave.
        EXPECT_EQ(given->getName(), std::string("fs1:") + name);
        EXPECT_NE(op.output().find(" fs1:/vol/vol1/sk_a1"), std::string::npos) << op.output();
    }
    ShowOp op;
    op.luns({"/vol/vol1/sk_*a*"});
    EXPECT_EQ(op.show(), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(op.reports().substr(0, 5), "1934/");
}

// "-all" lists every LUN the host sees; the operation's list of them must not take the
// multipath devices' own soft pointers, which the devices free themselves.
TEST_F(StorageShow, AllLunsTheHostSees) {
    connected("al_a", "al0");
    // The multipath double reports this node when asked for all devices; it is the single source
    // of the one LUN that initShow is expected to find.
    world->mp->all = {dgtest::MpDouble::path("al0", 0)};
    {
        ShowOp op;
        op.record.all = 1;
        ASSERT_EQ(op.initShow(&op.record, os), 0) << op.reports();
        ASSERT_EQ(op.m_vizizSoftPointerList.size(), 1u);
        EXPECT_EQ(op.show(), 0) << op.reports();
        const std::string out = op.output();
        // Position 0, not merely found: the warning must precede all other output.
        EXPECT_EQ(out.find("\n WARNING: This operation can take several minutes\n"), 0u) << out;
        EXPECT_NE(out.find("Connected LUNs and devices:"), std::string::npos) << out;
        EXPECT_NE(out.find("fs1:/vol/vol1/al_a"), std::string::npos) << out;
    }
    // The devices go with the registry after the operation: each soft pointer freed once.
    SblDataBank::removeAll();
}

// ----- host entities ---------------------------------------------------------------------------

TEST_F(StorageShow, DiskGroupBlockAndMountPersistence) {
    for (const char* disk : {"g0", "g1"}) connected(std::string("lun-") + disk, disk);
    // "(persistent)" needs all three: an entry for the mount point, a device equal to the mounted
    // host volume, and the persistent flag. The first case meets them; each other case breaks one,
    // such as hv9 in the entry while hv0 is mounted.
    struct Case {
        const char* name;
        bool entry;
        std::string device;
        bool persistent;
        const char* word;
    } cases[] = {
        {"entry naming the host volume", true, "/dev/md/dg1/dsk/hv0", true, "(persistent)"},
        {"entry naming another device", true, "/dev/md/dg1/dsk/hv9", true, "(non-persistent)"},
        {"entry not persistent", true, "/dev/md/dg1/dsk/hv0", false, "(non-persistent)"},
        {"no entry", false, "", false, "(non-persistent)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftPointer* dg = world->diskGroup("dg1", {"g0", "g1"}, {"hv0", "hv1"});
        // Only hv0 carries a file system, so hv1 must appear as "NOT MOUNTED" in the same block.
        world->fsOnHv("/mnt/db", "dg1", "hv0");
        os->entries.clear();
        if (c.entry) os->entries["/mnt/db"] = {c.device, c.persistent};
        ShowOp op;
        op.m_element_type = CMD_ELEMENT_DG;
        // The list gets a copy, so the operation's pointer and the one the world returned are
        // separate objects.
        op.m_fileSpecList.push_back(new SoftPointer(*dg));
        EXPECT_EQ(op.show(), 0) << op.reports();
        const std::string out = op.output();
        // Matched as one run of text, which fixes the order of group, host volumes and file
        // systems. The tail of the string also requires the device table to follow after exactly
        // one blank line.
        const std::string block =
            "\ndg: dg1\t\tdgtype " + std::string("svm") +
            "\nhostvol: /dev/md/dg1/dsk/hv0\tstate: AVAIL\nhostvol: /dev/md/dg1/dsk/hv1\tstate: "
            "AVAIL\nfs: /dev/md/dg1/dsk/hv0\tmount point: /mnt/db " +
            c.word +
            " fstype ufs\nfs: /dev/md/dg1/dsk/hv1\tmount point: NOT MOUNTED\n\n device filename";
        EXPECT_NE(out.find(block), std::string::npos) << out;
        // No earlier section: no heading.
        EXPECT_EQ(out.find("Host devices and file systems:"), std::string::npos);
        EXPECT_NE(out.find("fs1:/vol/vol1/lun-g0"), std::string::npos) << out;
        SblDataBank::removeAll();
    }
}

TEST_F(StorageShow, DiskGroupFiltersAndStates) {
    connected("lun-g0", "g0");
    // An empty expected string means that no "dg: " line may appear. The filtered group ends in
    // 206006 like a show that found nothing, while the refused device type ends in 1 with its own
    // report.
    struct Case {
        const char* name;
        const char* devicetype;
        bool verbose, shared, disabled;
        int status;
        std::string expected;  // "": no disk-group line
        std::string report;
    } cases[] = {
        {"dedicated skips a shared group", "dedicated", false, true, false, 206006, "", "1185/"},
        {"dedicated keeps a dedicated one", "dedicated", false, false, false, 0,
         "\ndg: dg1\t\tdgtype svm\nhostvol: ", ""},
        {"verbose marks a shared group", nullptr, true, true, false, 0,
         "\ndg: dg1\t\tdgtype svm\tshared\nhostvol: ", ""},
        {"disabled: one line", nullptr, false, false, true, 0,
         "dg: dg1 (state : disabled)\t\tdgtype svm\n", ""},
        // Shared work needs an OS that runs a cluster: refused before anything is listed.
        {"shared on a host without cluster support", "shared", false, true, false, 1, "",
         "9726/1:Host OS is not supported for -devicetype shared operations.\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SoftPointer* dg = world->diskGroup("dg1", {"g0"}, {"hv0"});
        vm->disabled = c.disabled;
        vm->shared = c.shared;
        ShowOp op;
        op.record.devicetype = const_cast<char*>(c.devicetype);
        op.record.verbose = c.verbose;
        op.m_element_type = CMD_ELEMENT_DG;
        op.m_fileSpecList.push_back(new SoftPointer(*dg));
        EXPECT_EQ(op.show(), c.status) << op.reports();
        const std::string out = op.output();
        // Needs its own branch, because searching for an empty string succeeds at position 0 and
        // would prove nothing.
        if (c.expected.empty()) {
            EXPECT_EQ(out.find("dg: "), std::string::npos) << out;
        } else {
            EXPECT_NE(out.find(c.expected), std::string::npos) << out;
        }
        EXPECT_EQ(op.reports().substr(0, c.report.size()), c.report);
        if (c.disabled) {
            EXPECT_EQ(out.find("hostvol: "), std::string::npos) << out;
        }
        vm->disabled = false;
        SblDataBank::removeAll();
    }
}

// A disk-group query answers with the groups' records; one that finds none fails with 1185
// naming the command and says so in its message record.
TEST_F(StorageShow, DiskGroupQueryResultAndEmptyAnswer) {
    connected("lun-g0", "g0");
    for (bool withGroup : {true, false}) {
        SCOPED_TRACE(withGroup ? "a disk group" : "none");
        _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse reply;
        ShowOp op(KVAPI_DISCOVERY_DISK_GROUP, &reply);
        // A query is set up by this call before show() runs; the command-line cases do without it.
        ASSERT_EQ(op.initDiscoverySpecifics(), 0);
        op.m_element_type = CMD_ELEMENT_DG;
        if (withGroup)
            op.m_fileSpecList.push_back(new SoftPointer(*world->diskGroup("dg1", {"g0"}, {"hv0"})));
        const int status = op.show();
        if (withGroup) {
            EXPECT_EQ(status, 0) << op.reports();
            ASSERT_NE(reply.DiskGroups, nullptr);
            EXPECT_EQ(reply.DiskGroups->KVDiskGroup.size(), 1u);
            continue;
        }
        EXPECT_EQ(status, 206006);
        const std::string report =
            "1185/206006:" + std::string(getCommandTypeName(KVAPI_DISCOVERY_DISK_GROUP)) +
            " failed: no TESSALY devices to show";
        // A prefix comparison: the message may go on after these words.
        EXPECT_EQ(op.reports().substr(0, report.size()), report);
        ASSERT_NE(reply.Message, nullptr);
        EXPECT_STREQ(reply.Message->text, "API execution failed");
        ASSERT_NE(reply.Message->messageNumber, nullptr);
        EXPECT_EQ(*reply.Message->messageNumber, 206006);
        // The two numbers differ in kind: messageNumber carries the full code 206006, returnCode
        // the exit status derived from it.
        EXPECT_EQ(reply.Message->returnCode, ErrorReport::exitStatusOfCode(206006));
        SblDataBank::removeAll();
    }
}

// Access checks refused along the way leave their texts: once listing is done they become one
// report with the distinct texts in order, replacing the others — a warning when something was
// listed, an error when a query found nothing.
TEST_F(StorageShow, RefusedAccessBecomesOneReport) {
    connected("lun-r0", "r0");
    SoftPointer* raw = world->rawFs("/mnt/raw", "r0");
    for (bool query : {false, true}) {
        SCOPED_TRACE(query ? "empty query" : "command line");
        _KVDiscovery__KVDiscoveryDiskGroupListInfoResponse reply;
        // The casts give both arms of the conditional the int type that the constructor takes.
        ShowOp op(
            query ? static_cast<int>(KVAPI_DISCOVERY_DISK_GROUP) : static_cast<int>(STORAGE_SHOW),
            query ? &reply : nullptr);
        if (query) {
            ASSERT_EQ(op.initDiscoverySpecifics(), 0);
        }
        op.m_element_type = CMD_ELEMENT_FS;
        op.m_fileSpecList.push_back(new SoftPointer(*raw));
        // Three texts, one of them twice and vol2 first. The single report must read vol1 then
        // vol2, so the texts are sorted and the duplicate dropped, not kept in order of arrival.
        op.accessDeniedMessages = {"no read on vol2. ", "no read on vol1. ", "no read on vol2. "};
        const int status = op.show();
        // The raw file system is enough for the command line to succeed, but a disk-group query
        // has no group to return and fails. Its usual 1185 report must then give way to the access
        // report, hence exactly one report in either pass.
        EXPECT_EQ(status, query ? 206006 : 0);
        const ErrorReportList reports = query ? op.getErrorReports() : op.getWarningReports();
        ASSERT_EQ(reports.size(), 1u) << op.reports();
        EXPECT_EQ(reports.front()->getMessageNumber(), query ? 2732 : 2719);
        EXPECT_EQ(reports.front()->getCode(), CRBL_ERROR_NO_PERMISSION);
        EXPECT_EQ(reports.front()->getMessage(), "no read on vol1. no read on vol2. ");
        if (!query) {
            EXPECT_EQ(op.reports(), "");
        }
        SblDataBank::removeAll();
    }
}

// As a "-all" show lists them: a LUN section first, so the entity section gets its heading; an
// NFS file system alone makes the show succeed, without any device listing.
TEST_F(StorageShow, EntityHeadingAfterAnEarlierSection) {
    SoftPointer* nfs = world->nfsFs("/mnt/n1", "fs1:/vol/vol1");
    for (bool lunSection : {true, false}) {
        SCOPED_TRACE(lunSection ? "after a LUN section" : "alone");
        ShowOp op;
        if (lunSection)
            op.luns({"/vol/vol1/eh_nope"});
        else
            op.m_element_type = CMD_ELEMENT_FS;
        op.m_fileSpecList.push_back(new SoftPointer(*nfs));
        // Zero in both passes: the missing LUN is printed, but the file system that was listed
        // keeps the show from failing.
        EXPECT_EQ(op.show(), 0) << op.reports();
        const std::string out = op.output();
        const std::string block =
            "NFS device: fs1:/vol/vol1\tmount point: /mnt/n1 (non-persistent)\n\n";
        if (lunSection)
            EXPECT_NE(out.find("LUNs not found:\n fs1:/vol/vol1/eh_nope\n\n\nHost devices and file "
                               "systems:\n" +
                               block),
                      std::string::npos)
                << out;
        else
            EXPECT_EQ(out, block);
        EXPECT_EQ(out.find(" device filename"), std::string::npos);
        SblDataBank::removeAll();
    }
}

TEST_F(StorageShow, RawAndNfsFileSystems) {
    connected("lun-r0", "r0");
    SoftPointer* raw = world->rawFs("/mnt/raw", "r0");
    SoftPointer* nfs = world->nfsFs("/mnt/n1", "fs1:/vol/vol1");
    // Mounted by the storage system's address, with a persistent entry so.
    os->entries["/mnt/n1"] = {std::string(kAddress) + ":/vol/vol1", true};
    ShowOp op;
    op.record.verbose = true;
    op.m_element_type = CMD_ELEMENT_FS;
    op.m_fileSpecList = {new SoftPointer(*raw), new SoftPointer(*nfs)};
    EXPECT_EQ(op.show(), 0) << op.reports();
    const std::string out = op.output();
    // No entry exists for /mnt/raw, so it is non-persistent; the Protocol line is the part that
    // verbose adds.
    EXPECT_NE(out.find("raw device: " + dgtest::MpDouble::path("r0", 0) +
                       "\tmount point: /mnt/raw (non-persistent) fstype ufs\nProtocol: SCSI\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("NFS device: fs1:/vol/vol1\tmount point: /mnt/n1 (persistent)\nProtocol: "
                       "NFS\tActual Path: "),
              std::string::npos)
        << out;
}

}  // namespace
