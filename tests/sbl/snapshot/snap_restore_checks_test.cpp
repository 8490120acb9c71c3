// The checks a restore runs before touching anything and the preparation of the storage
// directories, on storage-sim: the root-volume restore refused, confirmed through the user's
// answers or let through with force and no prompting; storage directories on systems without
// NFS named in one report; the restricted-clone question; the removal before a file restore
// and the refresh from the snapshot that dataset operations skip.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "common/process.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/pwfile.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/snapshot/Snapshot.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/snap_restore_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

using namespace snaprestore;

// A restore command with the record the test fills; dataset says whether it serves a dataset
// operation.
class ChecksOp : public toctest::Command {
  public:
    explicit ChecksOp(int type) : Command(type) {
        info = {};
        cmdInfo = &info;
    }
    bool isDatasetOperation() override { return dataset; }
    command_info info;
    bool dataset = false;
};

// The host's side of reaching a storage system: one network address.
class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses.push_back("127.0.0.1");
        interfaces.push_back("lo0");
        return 0;
    }
};

void answerPrompts(Job* job, const std::vector<std::string>& answers,
                   std::vector<std::string>* asked) {
    for (const std::string& answer : answers) {
        for (;;) {
            KVXCLI__KVXCommandStatusOutput status;
            job->status(&status);
            if (status.status == JOB_STATUS_WAITING_INPUT) {
                asked->push_back(status.output);
                KVXCLI__KVXCommandUserInputOutput reply;
                job->setUserInput(answer.c_str(), &reply);
                break;
            }
            std::this_thread::yield();
        }
    }
}

class ChecksTest : public ::testing::Test, protected StorageSteps {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        for (const char* s : {"rst4", "rst0"}) ASSERT_EQ(access_set(s, "root", "simpw", 0), 0);
        savedNoprompt = g_noprompt;
        doubles.reg<OsAssistant, HostOs>();
        newCommand(SNAP_RESTORE);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        g_noprompt = savedNoprompt;
        releaseHeld();
        cleanStorage();
        op.reset();
        SblDataBank::removeAll();
        config_deinit();
    }
    Operation* stepsOperation() override { return op.get(); }
    void newCommand(int type) {
        releaseHeld();
        op.reset();
        SblDataBank::removeAll();
        op = std::make_unique<ChecksOp>(type);
    }

    assttest::Doubles doubles;
    std::unique_ptr<ChecksOp> op;
    int savedNoprompt = 0;
};

// Without force the root-volume restore is refused; with force it is asked (until the answer
// is yes or no) unless prompting is off, where force alone lets it through.
TEST_F(ChecksTest, RootVolumeRestore) {
    struct Case {
        const char* name;
        bool force, noprompt, configNoprompt, withJob;
        std::vector<std::string> answers;
        int status;
        int report;  // message number, 0 for none
    } cases[] = {
        {"no force", false, false, false, true, {}, 207001, 2148},
        {"no force, noprompt", false, true, false, true, {}, 207001, 2148},
        {"force, noprompt", true, true, false, true, {}, 0, 0},
        {"force, configured noprompt", true, false, true, true, {}, 0, 0},
        {"force, yes", true, false, false, true, {"y"}, 0, 0},
        {"force, no", true, false, false, true, {"n"}, 207035, 2149},
        {"force, asked again", true, false, false, true, {"maybe", "no"}, 207035, 2149},
        {"force, nobody to ask",
         true,
         false,
         false,
         false,
         {},
         206000 + CRBL_ERROR_NOT_SUPPORTED,
         1187},
    };
    daemonMaster = 0;  // a prompting command runs in its job's child daemon
    takeSnapshot("rst4", "snapRoot");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCommand(SNAP_RESTORE);
        Snapshot* s = snapshot("rst4", "snapRoot");
        ASSERT_NE(s, nullptr);
        op->info.force = c.force;
        op->info.noprompt = c.noprompt;
        g_noprompt = c.configNoprompt;
        std::unique_ptr<optest::TestJob> job;
        if (c.withJob) {
            job = std::make_unique<optest::TestJob>("root");
            op->setJob(job->job);
        }
        std::vector<std::string> asked;
        kvtest::BoundedThread client;
        if (!c.answers.empty())
            client = kvtest::BoundedThread([&] { answerPrompts(job->job, c.answers, &asked); });
        EXPECT_EQ(s->checkRootVolRestore(op.get(), "vol0", "/mnt/data"), c.status);
        if (client.joinable()) client.join("the thread answering the prompts");
        op->setJob(nullptr);
        EXPECT_EQ(asked.size(), c.answers.size());
        for (const std::string& q : asked) {
            EXPECT_EQ(q.rfind("You requested to override restoration involving storage system "
                              "root volume vol0\n",
                              0),
                      0u)
                << q;
            EXPECT_EQ(q.substr(q.size() - 6), "(y/n) ");
        }
        EXPECT_EQ(numbers(op->errorReports),
                  c.report != 0 ? std::vector<int>{c.report} : std::vector<int>{});
        if (c.report == 2148) {
            EXPECT_EQ(op->errorReports.front()->getMessage(),
                      "Restoration of /mnt/data fs involves storage system root volume vol0.\nThe "
                      "storage system root volume holds the configuration data and hence "
                      "\nattempting to restore the same is not supported.\nPlease use '-f' "
                      "(force) flag to override error and continue restore.");
        }
    }
}

// Storage directories on systems without NFS give one report naming every such system once;
// LUNs and volumes are not asked about; a failing NFS question is report 1864.
TEST_F(ChecksTest, DirectoriesNeedNfs) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // class, name
        bool failQuestion;
        int status;
        int report;
        const char* message;
    } cases[] = {
        {"one system",
         {{"FilerDirectory", "rst4:/vol/vol1/qt1"}},
         false,
         CRBL_ERROR_SERVICE_NOT_RUNNING,
         1865,
         "NFS service is not running on storage system rst4."},
        {"two systems, one named twice",
         {{"FilerDirectory", "rst4:/vol/vol1/qt1"},
          {"FilerDirectory", "rst4:/vol/vol1/qt2"},
          {"FilerDirectory", "rst0:/vol/vol1/qt1"}},
         false,
         CRBL_ERROR_SERVICE_NOT_RUNNING,
         1865,
         "NFS service is not running on storage systems rst4, rst0."},
        {"LUN and volume skipped",
         {{"Viziz", "rst4:/vol/vol1/lunN"}, {"FilerVolume", "rst4:/vol/vol1"}},
         false,
         0,
         0,
         nullptr},
        {"question fails",
         {{"FilerDirectory", "rst4:/vol/vol1/qt1"}},
         true,
         -1,
         1864,
         "Unable to check if NFS is enabled on storage system rst4"},
    };
    makeLun("rst4", "/vol/vol1/lunN", "data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCommand(SNAP_RESTORE);
        toctest::started().world.clearFaults(address("rst4"));
        Snapshot* s = snapshot("rst4", "snapN");
        ASSERT_NE(s, nullptr);
        std::list<SoftPointer*> list;
        for (auto [cls, name] : c.files) {
            const std::string n = name;
            list.push_back(new SoftPointer(cls, n, n.substr(0, n.find(':'))));
        }
        if (c.failQuestion) failCall("rst4", "nfs-status", "");
        const int status = s->restoreVerifyDirectories(list);
        if (c.status >= 0) {
            EXPECT_EQ(status, c.status);
        } else {
            EXPECT_NE(status, 0);
        }
        SoftPointer::clearList(list);
        // The storage call's own report, when one failed, comes before the check's.
        if (c.report == 0) {
            EXPECT_TRUE(op->errorReports.empty());
        } else {
            ASSERT_FALSE(op->errorReports.empty());
            const ErrorReport* r = op->errorReports.back();
            EXPECT_EQ(r->getMessageNumber(), c.report);
            EXPECT_EQ(r->getMessage(), c.message);
            EXPECT_EQ(r->getObjectName(), "SnapOperation");
            EXPECT_EQ(r->getClassName(), "???");
            EXPECT_EQ(op->errorReports.size(), c.failQuestion ? 2u : 1u);
        }
    }
}

// An ordinary volume is no restricted clone.
TEST_F(ChecksTest, OrdinaryVolumeIsNoRestrictedClone) {
    takeSnapshot("rst4", "snapC");
    Snapshot* s = snapshot("rst4", "snapC");
    ASSERT_NE(s, nullptr);
    bool restricted = true;
    EXPECT_EQ(s->isOnRestrictedClone(restricted), 0);
    EXPECT_FALSE(restricted);
}

// Before a file restore the linked directories lose everything but their LUNs and plain files
// go; a dataset operation does not refresh the directories from the snapshot (a failing read
// of the snapshot's copy would show it) and answers 0 even when a removal failed; otherwise the
// refresh reads the snapshot's copy and a failure there is answered.
TEST_F(ChecksTest, PrepareRemovesAndRefreshes) {
    struct Case {
        const char* name;
        bool dataset;
        bool failRemoval;
        bool failSnapshotListing;
        bool expectOk;
        bool removed;  // the plain files are gone afterwards
    } cases[] = {
        {"command", false, false, false, true, true},
        {"dataset", true, false, true, true, true},
        {"dataset, removal fails", true, true, true, true, false},
        {"command, refresh fails", false, false, true, false, true},
    };
    makeLun("rst4", "/vol/vol1/qt1/lunP", "data");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        newCommand(SNAP_RESTORE);
        toctest::started().world.clearFaults(address("rst4"));
        op->dataset = c.dataset;
        putFile("rst4", "/vol/vol1/qt1/f1", "one");
        putFile("rst4", "/vol/vol1/plain2", "two");
        const std::string snapName = "snapPrep" + std::to_string(n++);
        takeSnapshot("rst4", snapName);
        Snapshot* s = snapshot("rst4", snapName);
        ASSERT_NE(s, nullptr);
        for (auto [cls, name] : std::vector<std::pair<const char*, const char*>>{
                 {"FilerDirectory", "rst4:/vol/vol1/qt1"},
                 {"FilerFile", "rst4:/vol/vol1/plain2"},
                 {"Viziz", "rst4:/vol/vol1/qt1/lunP"}})
            ASSERT_EQ(s->linkFfile(op.get(), new SoftPointer(cls, name, "rst4")), 0);
        if (c.failRemoval) failCall("rst4", "file-delete-file", "");
        if (c.failSnapshotListing)
            failCall("rst4", "file-list-directory-iter-start", "*.snapshot*");
        const int status = s->restorePrepare();
        if (c.expectOk) {
            EXPECT_EQ(status, 0);
        } else {
            EXPECT_NE(status, 0);
        }
        if (c.removed) {
            EXPECT_FALSE(fileExists("rst4", "/vol/vol1/qt1/f1"));
            EXPECT_FALSE(fileExists("rst4", "/vol/vol1/plain2"));
        }
        EXPECT_EQ(lunData("rst4", "/vol/vol1/qt1/lunP", 4), "data");
        toctest::started().world.clearFaults(address("rst4"));
        deleteFile("rst4", "/vol/vol1/qt1/f1");
        deleteFile("rst4", "/vol/vol1/plain2");
    }
}

// The volume manager of the host checks: which groups are shared, whether it wants the paths
// of its groups compared with the snapshot's.
class HostVm : public dgtest::VmDouble {
  public:
    int isSharedDiskGroup(const std::string& dg, bool& shared, std::string& e) override {
        if (int rc = enter("isSharedDiskGroup", &e)) return rc;
        shared = sharedGroups.count(dg) > 0;
        return 0;
    }
    int isPathNamesCheckNeeded(bool& answer) override {
        enter("isPathNamesCheckNeeded");
        answer = pathCheck;
        return 0;
    }
    std::set<std::string> sharedGroups;
    bool pathCheck = true;
};

// The cluster: names taken in it, or a question that fails.
class Cluster : public ClusterAssistantDouble {
  public:
    Cluster() : ClusterAssistantDouble("cluster1") {}
    int isNameAvailableInCluster(const std::string& type, const std::string& name, bool& avail,
                                 std::string& error) override {
        asked.push_back(type + " " + name);
        if (status != 0) {
            error = "cluster unreachable";
            return status;
        }
        avail = taken.count(name) == 0;
        return 0;
    }
    std::set<std::string> taken;
    std::vector<std::string> asked;
    int status = 0;
};

// Disk groups of the host (through the volume-manager and multipath doubles) beside the
// snapshot of rst4 whose checks are run.
class HostChecksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        ASSERT_EQ(access_set("rst4", "root", "simpw", 0), 0);
        world = std::make_unique<dgtest::World>(SNAP_RESTORE);
        assttest::emptyRegistry<VmAssistant>();
        vm = world->doubles.reg<VmAssistant, HostVm>();
        world->vm = vm;
        world->mp->ports = 2;
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(&world->op, "rst4:/vol/vol1", "", "snapH", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(&world->op, status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (SoftPointer* sp : specs) delete sp;
        if (snapshot != nullptr) Snapshot::release(snapshot);
        world.reset();
        SblDataBank::removeAll();
        config_deinit();
    }
    // A group the host has, on LUN devices seen through two paths each.
    void group(const std::string& name, const std::vector<std::string>& disks) {
        for (const std::string& d : disks) {
            world->addLun(d);
            vm->groups[name].disks.push_back("mplu:" + d);
        }
    }
    std::list<SoftPointer*> fileSpecs(std::vector<std::pair<const char*, std::string>> list) {
        std::list<SoftPointer*> out;
        for (auto& [cls, name] : list) {
            specs.push_back(
                new SoftPointer(cls, name, std::string(cls) == "DiskGroup" ? "solarissvm" : ""));
            out.push_back(specs.back());
        }
        return out;
    }
    // A read table whose disk groups record LUNs with the given path lists.
    void table(const std::vector<std::pair<std::string, std::vector<const char*>>>& groups) {
        auto* toc = new GeneralTOC(snapshot, "");
        toc->m_STOC.stoc_version = stocStrdup("1.7");
        STOC_dginfo** next = &toc->m_STOC.dg_info;
        for (const auto& [name, paths] : groups) {
            auto* dg = new STOC_dginfo;
            dg->dg_name = stocStrdup(name.c_str());
            dg->vm_name = stocStrdup("solarissvm");
            STOC_luninfo** lun = &dg->lun_info;
            int n = 0;
            for (const char* p : paths) {
                *lun = new STOC_luninfo;
                (*lun)->lun_name = stocStrdup(("lun" + std::to_string(n++)).c_str());
                (*lun)->filer_name = stocStrdup("rst4");
                (*lun)->filervol_name = stocStrdup("/vol/vol1");
                (*lun)->path_list = stocStrdup(p);
                lun = &(*lun)->next;
            }
            *next = dg;
            next = &dg->next;
        }
        toc->m_stocRead = true;
        snapshot->setStoc(toc, true);
    }

    std::unique_ptr<dgtest::World> world;
    HostVm* vm = nullptr;
    Snapshot* snapshot = nullptr;
    std::vector<SoftPointer*> specs;
};

// A shared restore needs every disk group of the snapshot shared (or, when the host lacks it,
// its name free in the cluster) and every missing file system's name free there; exactly one
// cluster assistant must be registered.
TEST_F(HostChecksTest, ClusterPathNames) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> specs;
        std::set<std::string> shared;
        std::set<std::string> taken;
        int clusterStatus;
        int sharedStatus;  // isSharedDiskGroup's failure, 0 for none
        int status;
        int report;
    } cases[] = {
        {"shared group", {{"DiskGroup", dgtest::longDg("acct")}}, {"acct"}, {}, 0, 0, 0, 0},
        {"dedicated group", {{"DiskGroup", dgtest::longDg("acct")}}, {}, {}, 0, 0, 1, 1963},
        {"shared question fails", {{"DiskGroup", dgtest::longDg("acct")}}, {}, {}, 0, 7, 7, 1962},
        {"missing group, name free", {{"DiskGroup", dgtest::longDg("gone")}}, {}, {}, 0, 0, 0, 0},
        {"missing group, name taken",
         {{"DiskGroup", dgtest::longDg("gone")}},
         {},
         {"gone"},
         0,
         0,
         1,
         1961},
        {"missing group, cluster fails",
         {{"DiskGroup", dgtest::longDg("gone")}},
         {},
         {},
         5,
         0,
         1,
         1961},
    };
    group("acct", {"lunA"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->op.clearErrorReports();
        assttest::emptyRegistry<ClusterAssistant>();
        Cluster* cluster = world->doubles.reg<ClusterAssistant, Cluster>();
        cluster->taken = c.taken;
        cluster->status = c.clusterStatus;
        vm->sharedGroups = c.shared;
        vm->fail.clear();
        if (c.sharedStatus != 0) vm->fail["isSharedDiskGroup"] = c.sharedStatus;
        EXPECT_EQ(snapshot->checkClusterPathNames(fileSpecs(c.specs)), c.status);
        const std::vector<int> expected =
            c.report != 0 ? std::vector<int>{c.report} : std::vector<int>{};
        EXPECT_EQ(world->reportNumbers(), expected);
    }
    vm->fail.clear();
    assttest::emptyRegistry<ClusterAssistant>();
    EXPECT_EQ(snapshot->checkClusterPathNames(fileSpecs({{"DiskGroup", dgtest::longDg("acct")}})),
              CRBL_ERROR_INTERNAL_ERROR);
}

// The live paths of a disk group against the paths the snapshot recorded for its LUNs: equal
// counts pass silently; the first group that differs clears the command's error reports,
// leaves warning 1207 and ends the check (a second differing group is not looked at); a group
// the table lacks is report 1206; a volume manager that does not ask is not checked.
TEST_F(HostChecksTest, DiskGroupPathCounts) {
    group("acct", {"lunA", "lunB"});  // four live paths
    group("sales", {"lunC"});         // two
    const auto both = [&] {
        return fileSpecs(
            {{"DiskGroup", dgtest::longDg("acct")}, {"DiskGroup", dgtest::longDg("sales")}});
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::vector<const char*>>> recorded;
        bool pathCheck;
        int status;
        std::vector<int> reports;  // errors, then warnings
    } cases[] = {
        {"same counts", {{"acct", {"a,b", "c,d"}}, {"sales", {"e,f"}}}, true, 0, {}},
        {"first differs", {{"acct", {"a,b", "c"}}, {"sales", {"e"}}}, true, 0, {1207}},
        {"second differs", {{"acct", {"a,b", "c,d"}}, {"sales", {"e"}}}, true, 0, {1207}},
        {"group not recorded", {{"acct", {"a,b", "c,d"}}}, true, 225006, {1206}},
        {"not asked for", {{"acct", {"a"}}}, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world->op.clearErrorReports();
        world->op.clearWarningReports();
        world->op.reportError("Earlier", "???", 1, CRBL_ADMINERROR_LEVEL, 1, "earlier");
        vm->pathCheck = c.pathCheck;
        table(c.recorded);
        EXPECT_EQ(snapshot->checkDgPathNames(both()), c.status);
        std::vector<int> expected = c.reports;
        if (c.reports.empty() || c.reports.front() != 1207)
            expected.insert(expected.begin(), 1);  // the earlier report stays
        EXPECT_EQ(world->reportNumbers(), expected);
        if (!c.reports.empty() && c.reports.front() == 1207) {
            const ErrorReport* w = world->op.getWarningReports().front();
            EXPECT_EQ(w->getCode(), 207258);
            EXPECT_NE(
                w->getMessage().find(c.name == std::string("first differs") ? "acct" : "sales"),
                std::string::npos);
        }
    }
}

// A file system that moved between a disk group and a raw device since the snapshot: now raw
// but recorded on a disk group, or the reverse, is 851 with the advice that fits; a file system
// where the snapshot had it passes; one the table does not know is not found.
TEST_F(HostChecksTest, FileSystemLayoutMismatch) {
    world->doubles.reg<FsAssistant, dgtest::UfsTypeOnly>();
    world->os->mounts["/dev/md/acct/dsk/hv1"] = "/mnt/a";
    world->os->mounts["/dev/dsk/c1t0d0s6"] = "/mnt/b";
    world->os->mounts["/dev/dsk/c1t1d0s6"] = "/mnt/c";
    group("acct", {"lunA"});
    table({{"acct", {"a"}}});
    {
        // /mnt/a on the group's host volume, /mnt/b on a LUN of its own.
        SnapshotTOC* toc = snapshot->getStoc();
        auto* general = static_cast<GeneralTOC*>(toc);
        auto* hv = new STOC_hvinfo;
        hv->hv_name = stocStrdup("hv1");
        hv->fs_info.fs_type = stocStrdup("ufs");
        hv->fs_info.fs_mntpt = stocStrdup("/mnt/a");
        general->m_STOC.dg_info->hv_info = hv;
        auto* bd = new STOC_basedeviceinfo;
        bd->fsinfo = new STOC_fsinfo;
        bd->fsinfo->fs_type = stocStrdup("ufs");
        bd->fsinfo->fs_mntpt = stocStrdup("/mnt/b");
        bd->lun_info = new STOC_luninfo;
        bd->lun_info->lun_name = stocStrdup("lunB");
        bd->lun_info->filer_name = stocStrdup("rst4");
        bd->lun_info->filervol_name = stocStrdup("/vol/vol1");
        general->m_STOC.basedevice_info = bd;
    }
    std::map<std::string, FileSystem*> live;
    for (const char* mp : {"/mnt/a", "/mnt/b", "/mnt/c"}) {
        SoftPointer* sp = nullptr;
        ASSERT_EQ(FileSystem::makeCname(&world->op, mp, sp), 0);
        int status = 0;
        live[mp] = FileSystem::acquire(&world->op, status, *sp);
        delete sp;
        ASSERT_NE(live[mp], nullptr) << mp << " " << status;
    }
    const SoftPointer nfsDir("FilerDirectory", "rst4:/vol/vol1/qt1", "rst4");
    // Where the live file system lies now: on a host volume, or not.
    auto place = [&](const char* mp, bool onHostVolume) {
        live[mp]->setHostVolumeSoftPtr(
            onHostVolume ? new SoftPointer("HostVolume", "/dev/md/acct/dsk/hv1", "solarissvm")
                         : nullptr);
        live[mp]->setFilerDirSoftPtr(onHostVolume ? nullptr : &nfsDir);
    };
    struct Case {
        const char* mountPoint;
        bool nowOnHostVolume;
        int status;
        int report;
        const char* message;
    } cases[] = {
        {"/mnt/a", false, CRBL_ERROR_DG_NOT_FOUND, 1932,
         "Please unmount /mnt/a and re-run the command."},
        {"/mnt/a", true, 0, 0, nullptr},
        {"/mnt/b", true, CRBL_ERROR_DG_NOT_FOUND, 1933,
         "Kelvane cannot restore /mnt/b.\nPlease run: kelvane storage delete -fs /mnt/b \nand "
         "rerun the command."},
        {"/mnt/b", false, 0, 0, nullptr},
        {"/mnt/c", false, CRBL_ERROR_NOT_FOUND, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mountPoint) + (c.nowOnHostVolume ? " on hv" : " raw"));
        world->op.clearErrorReports();
        place(c.mountPoint, c.nowOnHostVolume);
        const std::list<SoftPointer*> specs = fileSpecs({{"FileSystem", c.mountPoint}});
        EXPECT_EQ(snapshot->checkMismatch(snapshot->getStoc(), specs, specs), c.status);
        const std::vector<int> expected =
            c.report != 0 ? std::vector<int>{c.report} : std::vector<int>{};
        EXPECT_EQ(world->reportNumbers(), expected);
        if (c.message != nullptr && !world->op.getErrorReports().empty()) {
            EXPECT_EQ(world->op.getErrorReports().front()->getMessage(), c.message);
        }
    }
    for (auto& [mp, fs] : live) {
        fs->setHostVolumeSoftPtr(nullptr);
        fs->setFilerDirSoftPtr(nullptr);
        FileSystem::release(fs);
    }
}

}  // namespace
