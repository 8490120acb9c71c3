// The engine's access checks: the storage systems' access files decide under "native" (one
// report naming the refusing and the unreadable systems, each system asked once), the
// management server's capabilities under "owm" (seen through the access cache's refusals, no
// server being reachable), and the disk group a host device is in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/daemon/sblapi.h"
#include "tests/sbl/filespec/engine_test_util.h"

namespace {

using enginetest::EngineOp;
using enginetest::messageText;
using storagetest::started;

// SetUp makes this the process's host name, so it must agree with the name built into kHostFile;
// change one alone and the checks look for a different file.
constexpr const char* kHost = "kvhost9";
constexpr const char* kDir = "/vol/vol1/kvprbac";
// Comes out as /vol/vol1/kvprbac/kvkvhost9.prbac. The doubled kv is right: the first is the file
// name's prefix, the second belongs to kHost.
const std::string kHostFile = std::string(kDir) + "/kv" + kHost + ".prbac";

class NativeRights : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        // A fatal failure or skip in the base SetUp returns only from that function, so it has to
        // be tested here before the rest relies on a running storage system.
        if (HasFatalFailure() || IsSkipped()) return;
        configure({{"rbac-vol-name", "vol1"}, {"rbac-method", "native"}});
        // The global owns malloc memory: the old value is freed before it is replaced by a strdup
        // copy, and TearDown frees that copy in turn.
        free(g_localHostName);
        g_localHostName = strdup(kHost);
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, and put needs a storage system it
        // can acquire, so the access files are removed only if the simulated storage came up.
        if (started().error.empty()) {
            put("fs1", nullptr);
            put("cm1", nullptr);
        }
        free(g_localHostName);
        // Nulling the pointer after the free keeps later code, including the next SetUp's free,
        // from touching released memory.
        g_localHostName = nullptr;
        EngineWorld::TearDown();
    }
    // The host's access file on the system: its text, or none (null).
    void put(const char* system, const char* text) {
        storagetest::Command op(SNAP_CREATE);
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* f = Filer::acquire(&op, status, sp);
        // A fatal assertion leaves only put, not the calling test, which then goes on with the
        // access file as it was before.
        ASSERT_NE(f, nullptr) << status << optest::messages(op.errorReports);
        FilerQuillon* q = f->getQuillon();
        // The results of both calls are ignored, because the directory may already be there and
        // the file may not. Deleting first means a null text really leaves the system without an
        // access file.
        q->file_create_directory(kDir, "0755");
        q->file_delete(kHostFile, false);
        if (text != nullptr) {
            EXPECT_EQ(q->ascii_file_write(kHostFile, text, false), 0);
        }
        Filer::release(f);
        // Later operations must not work from objects this helper brought into the data bank, so
        // it is emptied after each change of the file.
        SblDataBank::removeAll();
    }
    // The count runs on for the life of the simulated storage, so callers take the difference
    // between two readings.
    int reads(const char* address) { return started().world.calls(address, "file-read-file"); }
};

// Each row writes both access files and then asks for the delete right on the listed systems. The
// refusing systems are gathered into one list in the report, in the order asked, and a refusal
// does not end the round.
TEST_F(NativeRights, EveryStorageSystemIsAskedAndOneReportNamesTheRefusals) {
    struct Case {
        const char* name;
        const char* fs1Text;
        const char* cm1Text;
        std::list<std::string> systems;
        bool readFailure;  // the status is the failed read's, not 206017
        int status;
        std::string report;
    };
    const int kRefused = 206017;
    // A right on snapshots does not carry over to storage: with SNAP ALL on fs1 and STORAGE CREATE
    // DELETE on cm1, only fs1 is named. In the last row fs1 refuses and down1 cannot be read, so
    // one report holds both sentences and the read failure supplies the status. Keywords count in
    // either letter case, as "all access" and "snap use" show.
    const Case cases[] = {
        {"both grant", "STORAGE ALL\n", "all access", {"fs1", "cm1"}, false, 0, ""},
        {"the first refuses",
         "SNAP ALL\n",
         "STORAGE CREATE DELETE",
         {"fs1", "cm1"},
         false,
         kRefused,
         "Insufficient access permission to delete on storage system: fs1 \n"},
        {"both refuse",
         "snap use",
         "NONE",
         {"fs1", "cm1"},
         false,
         kRefused,
         "Insufficient access permission to delete on storage system: fs1 cm1 \n"},
        {"refused, then unreadable",
         "SNAP CREATE",
         nullptr,
         {"fs1", "down1"},
         true,
         0,
         "Insufficient access permission to delete on storage system: fs1 \nFailed to read "
         "access permission on storage system: down1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("fs1", c.fs1Text);
        put("cm1", c.cm1Text);
        EngineOp op(STORAGE_DELETE);
        const int status = op.checkRbacPermsMultiFiler(4, c.systems, "SomeClass", "delete");
        // The failed read's own code is not pinned down; it only has to be an error other than the
        // refusal, which proves that the refusal of fs1 did not override it.
        if (c.readFailure) {
            EXPECT_NE(status, 0);
            EXPECT_NE(status, kRefused);
        } else {
            EXPECT_EQ(status, c.status) << optest::messages(op.errorReports);
        }
        EXPECT_EQ(messageText(op.errorReports, 1509), c.report);
        for (const ErrorReport* r : op.errorReports) {
            if (r->getMessageNumber() != 1509) continue;
            EXPECT_EQ(r->getObjectName(), "-");
            EXPECT_EQ(r->getClassName(), "SomeClass");
            // The report must carry the same code the caller gets back, also in the mixed row
            // where two different failures compete.
            EXPECT_EQ(r->getCode(), status);
        }
    }
}

// Compares the reads needed for one LUN with those for three LUNs on the same system. SNAP ALL
// lacks the delete right, so both checks end in 206017 after having read the file.
TEST_F(NativeRights, TheFilesStorageSystemsAreAskedOnceEach) {
    put("fs1", "SNAP ALL");
    put("cm1", "SNAP ALL");
    for (const char* path : {"/vol/vol1/r1", "/vol/vol1/r2", "/vol/vol1/r3"}) makeLun(path);
    SoftPointer r1 = lunSp("/vol/vol1/r1"), r2 = lunSp("/vol/vol1/r2"), r3 = lunSp("/vol/vol1/r3");
    int before = reads(enginetest::kAddress);
    {
        EngineOp op(STORAGE_DELETE);
        EXPECT_EQ(op.verifyRbacPermsForFfileList(4, {&r1}, "delete"), 206017);
    }
    // The cost of one check is measured, not assumed to be a single read. The assertion that
    // follows stops the later comparison from passing as zero against zero.
    const int oneLun = reads(enginetest::kAddress) - before;
    ASSERT_GT(oneLun, 0);
    // Without this the second check could profit from what the first left behind, and its count
    // would say nothing about how the three LUNs are grouped.
    SblDataBank::removeAll();
    before = reads(enginetest::kAddress);
    {
        EngineOp op(STORAGE_DELETE);
        EXPECT_EQ(op.verifyRbacPermsForFfileList(4, {&r1, &r2, &r3}, "delete"), 206017);
        EXPECT_EQ(messageText(op.errorReports, 1509),
                  "Insufficient access permission to delete on storage system: fs1 \n");
    }
    // Three LUNs on fs1 cost exactly as many reads as one, so the systems are reduced to distinct
    // ones before their access files are read.
    EXPECT_EQ(reads(enginetest::kAddress) - before, oneLun);
    SblDataBank::removeAll();

    // Files that do not exist need no right: the refusing access file is not asked.
    put("fs1", "NONE");
    // This LUN is named but never made. With NONE in force an existing LUN would be refused, so
    // status 0 and an empty report list show that the file's absence decided.
    SoftPointer gone = lunSp("/vol/vol1/never_made");
    {
        EngineOp op(STORAGE_DELETE);
        EXPECT_EQ(op.verifyRbacPermsForFfileList(4, {&gone}, "delete"), 0)
            << optest::messages(op.errorReports);
        EXPECT_TRUE(op.errorReports.empty());
    }
    SblDataBank::removeAll();

    // Another method asks no access file, but a file that cannot be had still fails.
    configure({{"rbac-vol-name", "vol1"}, {"rbac-method", "owm"}});
    SoftPointer unreachable("Viziz", "down1:/vol/vol1/x", "down1");
    // One operation serves the three calls below, so the closing assertion on message 1509 covers
    // them all.
    EngineOp op(STORAGE_DELETE);
    // The access file on fs1 still says NONE, which would give 206017 under "native"; the 0 comes
    // from the changed method alone.
    EXPECT_EQ(op.checkRbacPermsMultiFiler(4, {"fs1"}, "FileSpecOperation", "delete"), 0);
    EXPECT_EQ(op.verifyRbacPermsForFfileList(4, {&r1, &r2}, "delete"), 0);
    // r1 can be had and the second pointer leads to down1, so the failure stems from the lookup of
    // the file and not from a right.
    EXPECT_NE(op.verifyRbacPermsForFfileList(4, {&r1, &unreachable}, "delete"), 0);
    EXPECT_FALSE(enginetest::hasMessage(op.errorReports, 1509));
}

TEST_F(NativeRights, ASnapshotOfLunsNeedsTheSnapCreateRightFirst) {
    put("fs1", "NONE");
    makeLun("/vol/vol1/snaplun");
    SoftPointer lun = lunSp("/vol/vol1/snaplun");
    EngineOp op(SNAP_CREATE);
    // Starts as true so that the false expected below must have been written by the call.
    bool ok = true;
    EXPECT_EQ(op.checkSnapshotLunsOk({&lun}, ok), 206017);
    EXPECT_FALSE(ok);
    EXPECT_EQ(messageText(op.errorReports, 1509),
              "Insufficient access permission to create snapshot on storage system: fs1 \n");
    // The refusal has to stand alone: a 1917 report beside it would mean that the check had gone
    // on past the missing right.
    EXPECT_FALSE(enginetest::hasMessage(op.errorReports, 1917));
}

// Under "owm" with the access cache on and no server reachable every record is refused by
// the cache, whose texts name each capability and resource asked for.
class ServerRights : public enginetest::EngineWorld {
  protected:
    void SetUp() override {
        EngineWorld::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        useSplit("off");
    }
    // Gives all three settings each time, so that a row's split value does not depend on the row
    // before, and then registers the server's access data again. As in put, a failed assertion
    // leaves only this helper.
    void useSplit(const char* split) {
        configure({{"rbac-method", "owm"}, {"rbac-cache", "on"}, {"enable-split-clone", split}});
        ASSERT_EQ(access_set("owm1", "admin", "secret", 1), 0);
    }
    // The capabilities and resources asked for, in the cache's refusal texts.
    static std::string asked(const ErrorReportList& reports) {
        // The texts are joined without a separator, so callers search for a part of the result and
        // do not compare the whole.
        std::string text;
        for (const ErrorReport* r : reports) text += r->getMessage();
        return text;
    }
};

// Runs each removal command against the refusing cache and reads the capability, resource type and
// name back from the refusal text.
TEST_F(ServerRights, TheRemovalCommandsAskForTheirCapabilities) {
    makeLun("/vol/vol1/sr1");
    SoftPointer lun = lunSp("/vol/vol1/sr1");
    SoftPointer inQtree = lunSp("/vol/vol1/qx/srq");
    SoftPointer dir("FilerDirectory", "fs1:/vol/vol1/srdir", "fs1");
    const std::string lunName = "fs1:/vol/vol1/sr1";
    // The cache's report tells the last refused record: with several groups the last group
    // asked (LUNs in volumes, then volumes, then LUNs in qtrees).
    struct Case {
        const char* name;
        int cmdType;
        bool nodelete;
        const char* split;
        std::list<SoftPointer*> files;
        std::string asked;  // "CAPABILITY access on TYPE NAME "
    };
    // For a directory the split setting picks the capability: SnapShot.Clone when off,
    // Storage.Delete when on, both asked on its volume fs1:/vol/vol1. A LUN in a snapshot
    // disconnect needs SnapShot.Clone under either setting. The last two rows list their files in
    // another order than the groups are asked, so the group order, not the list order, decides
    // which record is reported.
    const Case cases[] = {
        {"storage delete",
         STORAGE_DELETE,
         false,
         "off",
         {&lun},
         "KV.Storage.Delete access on lun " + lunName + " "},
        {"storage disconnect",
         STORAGE_DISCONNECT,
         true,
         "off",
         {&lun},
         "KV.Storage.Write access on lun " + lunName + " "},
        {"host disconnect",
         HOST_DISCONNECT,
         true,
         "off",
         {&lun},
         "KV.Config.Write access on volume " + lunName + " "},
        {"snapshot disconnect of a LUN",
         SNAP_DISCONNECT,
         true,
         "off",
         {&lun},
         "KV.SnapShot.Clone access on volume " + lunName + " "},
        {"snapshot disconnect of a LUN in a qtree",
         SNAP_DISCONNECT,
         true,
         "on",
         {&inQtree},
         "KV.SnapShot.Clone access on qtree fs1:/vol/vol1/qx/srq "},
        {"snapshot disconnect of a directory, split off",
         SNAP_DISCONNECT,
         true,
         "off",
         {&dir},
         "KV.SnapShot.Clone access on volume fs1:/vol/vol1 "},
        {"web-service snapshot disconnect of a directory, split on",
         KVAPI_SNAPSHOT_DISCONNECT,
         true,
         "on",
         {&dir},
         "KV.Storage.Delete access on volume fs1:/vol/vol1 "},
        {"volumes after LUNs in volumes",
         SNAP_DISCONNECT,
         true,
         "on",
         {&dir, &lun, &lun},
         "KV.Storage.Delete access on volume fs1:/vol/vol1 "},
        {"LUNs in qtrees last",
         SNAP_DISCONNECT,
         true,
         "on",
         {&inQtree, &dir, &lun},
         "KV.SnapShot.Clone access on qtree fs1:/vol/vol1/qx/srq "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useSplit(c.split);
        EngineOp op(c.cmdType);
        op.setCaller(1001, "kvuser");
        EXPECT_NE(op.checkRbacFileSpecs(c.nodelete, c.files), 0);
        const std::string text = asked(op.errorReports);
        // The trailing space in the expected text closes the resource name: "fs1:/vol/vol1 " does
        // not match a refusal for fs1:/vol/vol1/sr1.
        EXPECT_NE(text.find("Could not check " + c.asked), std::string::npos) << text;
        SblDataBank::removeAll();
    }
    // Other commands, and the "native" method, ask nothing.
    EngineOp show(STORAGE_SHOW);
    EXPECT_EQ(show.checkRbacFileSpecs(true, {&lun}), 0);
    configure({{"rbac-method", "native"}});
    EngineOp del(STORAGE_DELETE);
    EXPECT_EQ(del.checkRbacFileSpecs(false, {&lun}), 0);
    EXPECT_TRUE(del.errorReports.empty());
}

// Volume-manager assistants answering the disk-group question in turn.
class DgVm : public VmAssistantDouble {
  public:
    // The answer has two uses: the disk group's name when status is 0, the error text otherwise.
    DgVm(const std::string& name, int status, std::string answer)
        : VmAssistantDouble(name), status(status), answer(std::move(answer)) {}
    int getDiskDiskGroup(const std::string& device, std::string& dgName,
                         std::string& error) override {
        // Counted before the status is looked at, so a volume manager that fails is counted as
        // asked too.
        ++asked;
        lastDevice = device;
        if (status == 0)
            dgName = answer;
        else
            error = answer;
        return status;
    }
    int status;
    std::string answer;
    int asked = 0;
    std::string lastDevice;
};

// Status 6 passes the question on to the next volume manager, 0 ends the search with a name, and 9
// ends it with an error. For {6, 0 with dg7} both are asked and dg7 comes back; for {9, 0 with
// dg2} the second is never asked.
TEST(DiskGroupOfDevice, TheFirstVolumeManagerThatKnowsTheDeviceAnswers) {
    struct Answer {
        int status;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Answer> answers;
        int status;
        bool inDiskGroup;
        const char* dgName;
        std::vector<int> asked;
        std::string report;
    };
    const Case cases[] = {
        {"no volume manager", {}, 0, false, "", {}, ""},
        {"in none", {{6, ""}, {6, ""}}, 0, false, "", {1, 1}, ""},
        {"in the second one's", {{6, ""}, {0, "dg7"}}, 0, true, "dg7", {1, 1}, ""},
        {"the first answers", {{0, "dg1"}, {0, "dg2"}}, 0, true, "dg1", {1, 0}, ""},
        {"a failure stops",
         {{9, "metaset: no access"}, {0, "dg2"}},
         9,
         false,
         "",
         {1, 0},
         "Volume manager error (9) while checking disk group membership for device(s) "
         "c2t1d0:\nmetaset: no access"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        assttest::Doubles doubles;
        // Emptied for each row, so that only the row's own volume managers answer; they are asked
        // in the order they are registered below.
        assttest::emptyRegistry<VmAssistant>();
        std::vector<DgVm*> vms;
        int n = 0;
        for (const Answer& a : c.answers)
            vms.push_back(
                doubles.reg<VmAssistant, DgVm>("vm" + std::to_string(++n), a.status, a.text));
        EngineOp op(SNAP_CREATE);
        // Both outputs start with wrong values, the opposite flag and a stale name, so the call
        // must set them even if no volume manager is registered or one fails.
        bool in = !c.inDiskGroup;
        std::string dg = "stale";
        EXPECT_EQ(op.getDiskGroupOfDevice("c2t1d0", in, dg), c.status);
        EXPECT_EQ(in, c.inDiskGroup);
        EXPECT_EQ(dg, c.dgName);
        for (size_t i = 0; i < vms.size(); ++i) EXPECT_EQ(vms[i]->asked, c.asked[i]) << i;
        EXPECT_EQ(messageText(op.errorReports, 1480), c.report);
    }
    // Before start-up there is no registry at all.
    assttest::dropRegistry<VmAssistant>();
    EngineOp op(SNAP_CREATE);
    // Again preset to the wrong value: a missing registry must count as "in no disk group", not
    // leave the flag untouched.
    bool in = true;
    std::string dg;
    EXPECT_EQ(op.getDiskGroupOfDevice("c2t1d0", in, dg), 0);
    EXPECT_FALSE(in);
}

}  // namespace
