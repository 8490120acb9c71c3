// The checks a restore runs on each snapshot before it changes anything, on storage-sim's sys1
// with a host of assistant doubles: existence, which table of contents is used and who keeps
// it, the filespecs and the LUNs the command names against the table (refused, confirmed by
// the user's answer, or passed with force), the disk-group configuration on the host now, and
// the LUN lists of each filespec.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "common/process.h"
#include "platform/kvconfig/kvconfig.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/MetaDevice.h"
#include "sbl/host/PhysicalDevice.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr const char* kSnap = "vfy";
constexpr const char* kSnapName = "sys1:/vol/vol1:vfy";
constexpr int kSnapNotFound = 207006;
constexpr int kUserAborted = 207035;
constexpr int kPromptFailed = 206000 + CRBL_ERROR_NOT_SUPPORTED;
constexpr int kTocNotFound = 225006;
// The LUN under the live disk group.
constexpr const char* kLunPath = "/vol/vol1/g0";

using Names = std::vector<std::string>;

// A table as a read leaves it, filled by the test.
class VerifyToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    ~VerifyToc() override {
        if (deleted != nullptr) *deleted = true;
    }
    bool* deleted = nullptr;  // set when the table is deleted
    STOC_info& table() { return m_STOC; }
    void markRead() {
        m_stocRead = true;
        stocSetText(m_STOC.stoc_version, "1.7");
        stocSetText(m_STOC.product_version, "7.1");
        stocSetText(m_STOC.host_name, "host1");
        stocSetText(m_STOC.host_os_name, "SunOS");
        stocSetText(m_STOC.snap_name, kSnap);
    }
};

STOC_luninfo* lun(const char* name, const char* paths = nullptr, const char* volume = "/vol/vol1") {
    auto* rec = new STOC_luninfo;
    stocSetText(rec->lun_name, name);
    stocSetText(rec->filer_name, "sys1");
    stocSetText(rec->filervol_name, volume);
    stocSetText(rec->path_list, paths);
    stocSetText(rec->mptype, "mpxio");
    return rec;
}

STOC_dginfo* addDg(STOC_info& t, const char* name, std::vector<STOC_luninfo*> luns) {
    auto* dg = new STOC_dginfo;
    stocSetText(dg->vm_name, StorageInterface::Instance().GetVMType().c_str());
    stocSetText(dg->vm_version, "1.0");
    stocSetText(dg->dg_name, name);
    stocSetText(dg->dg_type, "dedicated");
    for (STOC_luninfo* l : luns) stocAppend(dg->lun_info, l);
    stocAppend(t.dg_info, dg);
    return dg;
}

void addHvFs(STOC_dginfo* dg, const char* hv, const char* mntpt) {
    auto* rec = new STOC_hvinfo;
    stocSetText(rec->hv_name, hv);
    stocSetText(rec->fs_info.fs_type, "ufs");
    stocSetText(rec->fs_info.fs_mntpt, mntpt);
    stocAppend(dg->hv_info, rec);
}

// A LUN used directly, or with a file system of its own at mntpt.
void addBd(STOC_info& t, STOC_luninfo* l, const char* mntpt = nullptr) {
    auto* bd = new STOC_basedeviceinfo;
    if (mntpt != nullptr) {
        bd->fsinfo = new STOC_fsinfo;
        stocSetText(bd->fsinfo->fs_type, "ufs");
        stocSetText(bd->fsinfo->fs_mntpt, mntpt);
    }
    bd->lun_info = l;
    stocAppend(t.basedevice_info, bd);
}

void addNfs(STOC_info& t, const char* dir, const char* mntpt) {
    auto* nfs = new STOC_nfsinfo;
    stocSetText(nfs->filerdir_name, dir);
    nfs->fsinfo = new STOC_fsinfo;
    stocSetText(nfs->fsinfo->fs_type, "nfs");
    stocSetText(nfs->fsinfo->fs_mntpt, mntpt);
    stocAppend(t.nfs_info, nfs);
}

Names names(const std::list<SoftPointer*>& list) {
    Names out;
    for (const SoftPointer* sp : list) out.push_back(sp->getClassName() + " " + sp->getName());
    return out;
}

// The host of the restore: the table's OS is this host's, and the volume manager is the
// version the tables record.
class HostOs : public dgtest::OsDouble {
  public:
    int isOsCompatible(const std::string&, bool& compatible, std::string& hostOs) override {
        compatible = true;
        hostOs = "SunOS";
        return 0;
    }
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic";
        release = "5.10";
        return 0;
    }
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses.push_back("127.0.0.1");
        interfaces.push_back("lo0");
        return 0;
    }
    // NFS mounts: mount point → "<system>:<path>".
    int getFileSystemDevice(const std::string& mount, bool, std::string& device,
                            std::string&) override {
        auto found = nfsMounts.find(mount);
        if (found == nfsMounts.end()) return CRBL_ERROR_NOT_FOUND;
        device = found->second;
        return 0;
    }
    std::map<std::string, std::string> nfsMounts;
};

class HostVm : public dgtest::VmDouble {
  public:
    int getDeviceConfigInfo(const std::string&, std::string& text, std::string&) override {
        text = "config";
        return 0;
    }
    int getVersion(std::string& version, std::string&, std::string&, std::string&) override {
        version = "1.0";
        return 0;
    }
};

// Answers each prompt of the job with the next answer, recording the questions.
void answerPrompts(Job* job, const std::vector<std::string>& answers, Names* asked) {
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

class VerifyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        mp = doubles.reg<MpAssistant, dgtest::MpDouble>(StorageInterface::Instance().GetMPType());
        vm = doubles.reg<VmAssistant, HostVm>();
        os = doubles.reg<OsAssistant, HostOs>();
        assttest::emptyRegistry<FsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        assttest::emptyRegistry<ClusterAssistant>();
        savedNoprompt = g_noprompt;
        g_noprompt = 0;
        daemonMaster = 0;  // a prompting command runs in its job's child daemon
        onSys1([](FilerQuillon* q) {
            q->lun_destroy(kLunPath, true);
            ASSERT_EQ(q->lun_create_by_size(kLunPath, 8u << 20, false, "solaris"), 0);
            ASSERT_EQ(q->snapshot_create(kSnap, "vol1"), 0);
        });
    }
    void TearDown() override {
        stop();
        g_noprompt = savedNoprompt;
        if (!toctest::started().error.empty()) return;
        onSys1([](FilerQuillon* q) {
            q->snapshot_delete(kSnap, "vol1");
            q->lun_destroy(kLunPath, true);
            q->file_delete("/vol/vol1/.stoc.xml", false);
        });
        SblDataBank::removeAll();
    }
    void stop() {
        if (snapshot != nullptr) Snapshot::release(snapshot);
        snapshot = nullptr;
        if (op) op->deinit();
        op.reset();
        job.reset();
        SblDataBank::removeAll();
    }
    void onSys1(const std::function<void(FilerQuillon*)>& body) {
        // The storage system belongs to the test's operation once it has one.
        toctest::Command command(SNAP_RESTORE);
        Operation* owner = op ? static_cast<Operation*>(op.get()) : &command;
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* filer = Filer::acquire(owner, status, sp);
        ASSERT_NE(filer, nullptr) << status;
        body(filer->getQuillon());
        Filer::release(filer);
    }
    // A fresh restore operation (force, noprompt; a job to answer prompts when withJob) and
    // the snapshot named snap of sys1:/vol/vol1.
    void start(bool force = false, bool noprompt = false, bool withJob = false,
               const char* snap = kSnap) {
        stop();
        info = command_info{};
        info.force = force ? 1 : 0;
        info.noprompt = noprompt ? 1 : 0;
        op = std::make_unique<toctest::Command>(SNAP_RESTORE);
        op->setCaller(0, "root");
        ASSERT_EQ(op->initCommand(&info), 0);
        if (withJob) {
            job = std::make_unique<optest::TestJob>("root");
            op->setJob(job->job);
        }
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", "", snap, sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
    }
    // A read table handed to the snapshot (which then owns it).
    VerifyToc* giveTable() {
        auto* toc = new VerifyToc(snapshot, "");
        toc->markRead();
        snapshot->setStoc(toc, true);
        return toc;
    }
    // A named LUN of sys1:/vol/vol1, as the command resolves it (typed: carrying the name the
    // user typed).
    SoftPointer* namedLun(const std::string& lunName, bool typed = true) {
        const std::string name = "sys1:/vol/vol1/" + lunName;
        owned.emplace_back(new SoftPointer("Viziz", name, "sys1"));
        int status = 0;
        Viziz* object = Viziz::acquire(op.get(), status, *owned.back());
        EXPECT_NE(object, nullptr) << status;
        if (object != nullptr) {
            if (typed) object->m_givenName = name;
            Viziz::release(object);
        }
        return owned.back().get();
    }
    // A LUN device of sys1:/vol/<volume> as discovery leaves it (one path), which the volume
    // manager double names "mplu:<disk>".
    void addLunDevice(const std::string& disk, const std::string& volume = "vol1") {
        const std::string name = "sys1:/vol/" + volume + "/" + disk;
        int status = 0;
        auto* md = static_cast<MetaDevice*>(
            SblCommon::initialize(new MetaDevice(name.c_str(), "sys1"), op.get(), &status));
        ASSERT_NE(md, nullptr) << status;
        SoftPointer mdSp(md);
        const std::string path = dgtest::MpDouble::path(disk, 0);
        auto* pd = new PhysicalDevice(path.c_str());
        pd->memorize();
        pd->setOwnerOperation(op.get());
        pd->setExists(true);
        pd->setMetaDeviceSoftPtr(mdSp);
        md->addPhysicalDevice(new SoftPointer(pd));
        md->makeMpluCookie();
    }
    // What the command's set-up does to a disk group: its devices linked.
    void linkDevices(const SoftPointer& dgSp) {
        int status = 0;
        DiskGroup* dg = DiskGroup::acquire(op.get(), status, dgSp);
        ASSERT_NE(dg, nullptr) << status;
        EXPECT_EQ(dg->translate(), 0) << optest::messages(op->getErrorReports());
        EXPECT_EQ(dg->linkMetaDevices(), 0) << optest::messages(op->getErrorReports());
        DiskGroup::release(dg);
    }
    SoftPointer* fileSystem(const std::string& mntpt) {
        owned.emplace_back(new SoftPointer("FileSystem", mntpt, ""));
        return owned.back().get();
    }
    SoftPointer* diskGroup(const std::string& dg) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(
            DiskGroup::makeSoftPointer(op.get(), StorageInterface::Instance().GetVMType(), dg, sp),
            0);
        owned.emplace_back(sp);
        return sp;
    }
    // restoreVerify, answering prompts from another thread when answers are given.
    int verify(const std::list<SoftPointer*>& fileSpecs, const std::list<SoftPointer*>& luns,
               const std::vector<std::string>& answers = {}) {
        kvtest::BoundedThread client;
        if (!answers.empty())
            client = kvtest::BoundedThread([&] { answerPrompts(job->job, answers, &asked); });
        stocSnapName.clear();
        const int status = snapshot->restoreVerify(op.get(), fileSpecs, luns, stocSnapName);
        if (client.joinable()) client.join("the thread answering the prompts");
        return status;
    }
    Names reports() {
        Names out;
        for (const ErrorReport* r : op->getErrorReports())
            out.push_back(std::to_string(r->getMessageNumber()));
        for (const ErrorReport* r : op->getWarningReports())
            out.push_back(std::to_string(r->getMessageNumber()));
        return out;
    }
    std::string reportText(int number) {
        for (const ErrorReport* r : op->getErrorReports())
            if (r->getMessageNumber() == number) return r->getMessage();
        for (const ErrorReport* r : op->getWarningReports())
            if (r->getMessageNumber() == number) return r->getMessage();
        return "";
    }

    assttest::Doubles doubles;
    dgtest::MpDouble* mp = nullptr;
    HostVm* vm = nullptr;
    HostOs* os = nullptr;
    int savedNoprompt = 0;
    command_info info{};
    std::unique_ptr<toctest::Command> op;
    std::unique_ptr<optest::TestJob> job;
    Snapshot* snapshot = nullptr;
    std::vector<HeldSoftPointer> owned;
    std::string stocSnapName;
    Names asked;
};

// ---- existence and the table --------------------------------------------------------------

// A snapshot missing from its volume fails before any table is read; a table without the
// snapshot's name fails with 6 and no report of its own; a passing verification marks the
// snapshot and hands back the recorded name.
TEST_F(VerifyTest, ExistenceAndRecordedName) {
    start(false, false, false, "absent");
    EXPECT_EQ(snapshot->checkExistence(), kSnapNotFound);
    EXPECT_EQ(reportText(1089),
              "snapshot absent doesn't exist on a storage system volume "
              "sys1:/vol/vol1\n");
    op->clearErrorReports();
    EXPECT_EQ(verify({}, {}), kSnapNotFound);
    EXPECT_EQ(reports(), Names{"1089"});
    EXPECT_EQ(snapshot->getStoc(), nullptr);

    start();
    EXPECT_EQ(snapshot->checkExistence(), 0);
    VerifyToc* toc = giveTable();
    stocFreeText(toc->table().snap_name);
    EXPECT_EQ(verify({}, {}), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(reports(), Names{});
    EXPECT_FALSE(snapshot->isVerified());
    EXPECT_EQ(snapshot->getStoc(), toc);  // the snapshot's own table stays

    stocSetText(toc->table().snap_name, "recorded.name");
    EXPECT_EQ(verify({}, {}), 0) << optest::messages(op->getErrorReports());
    EXPECT_EQ(stocSnapName, "recorded.name");
    EXPECT_TRUE(snapshot->isVerified());
    EXPECT_EQ(snapshot->getStoc(), toc);
}

// Without a table of its own the snapshot's file is read from the snapshot: a verification
// that passes keeps it, one that fails leaves none; a snapshot holding no file fails with
// 207006.
TEST_F(VerifyTest, TableReadFromTheSnapshotKeptOnlyOnSuccess) {
    start();
    EXPECT_EQ(verify({}, {}), kSnapNotFound);
    EXPECT_EQ(snapshot->getStoc(), nullptr);
    EXPECT_FALSE(snapshot->isVerified());

    // The snapshot again, now holding the table file.
    onSys1([](FilerQuillon* q) { q->snapshot_delete(kSnap, "vol1"); });
    {
        start();
        VerifyToc written(snapshot, "");
        written.markRead();
        addBd(written.table(), lun("lun1"));
        char path[] = "/tmp/snap-verify-stoc-XXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        ASSERT_EQ(written.createSTOCFile(path), 0);
        std::string content;
        {
            FILE* f = fopen(path, "r");
            ASSERT_NE(f, nullptr);
            char buffer[4096];
            size_t n = 0;
            while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
            fclose(f);
        }
        unlink(path);
        onSys1([&](FilerQuillon* q) {
            ASSERT_EQ(q->ascii_file_write("/vol/vol1/.stoc.xml", content, false), 0);
            ASSERT_EQ(q->snapshot_create(kSnap, "vol1"), 0);
            q->file_delete("/vol/vol1/.stoc.xml", false);
        });
    }

    start();
    EXPECT_EQ(verify({}, {namedLun("lun9")}), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(reports(), Names{"1808"});
    EXPECT_EQ(snapshot->getStoc(), nullptr);

    start();
    EXPECT_EQ(verify({}, {namedLun("lun1")}), 0) << optest::messages(op->getErrorReports());
    ASSERT_NE(snapshot->getStoc(), nullptr);
    EXPECT_TRUE(snapshot->getStoc()->isStocRead());
    EXPECT_EQ(stocSnapName, kSnap);
    EXPECT_EQ(names(snapshot->getFfileSoftPtrList()), Names{"Viziz sys1:/vol/vol1/lun1"});
}

// ---- named LUNs ---------------------------------------------------------------------------

// LUNs the user names must be in the snapshot (whatever the options); LUNs of a disk group
// are refused without force, confirmed by the user with force, and passed unasked with force
// and noprompt. Only LUNs carrying the typed name take part.
TEST_F(VerifyTest, NamedLunsByOptionsAndAnswers) {
    struct Row {
        const char* what;
        Names luns;  // "name" typed, "-name" resolved without a typed name
        bool force, noprompt, withJob;
        std::vector<std::string> answers;
        int status;
        Names reports;
        Names linked;
    };
    const Names none;
    const std::vector<Row> rows = {
        {"raw LUN", {"raw1"}, false, false, false, {}, 0, none, {"Viziz sys1:/vol/vol1/raw1"}},
        {"not in the snapshot, even forced",
         {"raw1", "lun9"},
         true,
         true,
         false,
         {},
         CRBL_ERROR_NOT_FOUND,
         {"1808"},
         none},
        {"disk-group LUN without force",
         {"dglun"},
         false,
         false,
         false,
         {},
         CRBL_ERROR_NOT_FOUND,
         {"1862"},
         none},
        {"disk-group LUN, force and noprompt",
         {"dglun"},
         true,
         true,
         false,
         {},
         0,
         none,
         {"Viziz sys1:/vol/vol1/dglun"}},
        {"disk-group LUN, force, user says no",
         {"dglun"},
         true,
         false,
         true,
         {"n"},
         kUserAborted,
         {"1863"},
         none},
        {"disk-group LUN, force, user says yes at last",
         {"raw1", "dglun"},
         true,
         false,
         true,
         {"maybe", "y"},
         0,
         none,
         {"Viziz sys1:/vol/vol1/raw1", "Viziz sys1:/vol/vol1/dglun"}},
        {"disk-group LUN, force, nobody to ask",
         {"dglun"},
         true,
         false,
         false,
         {},
         kPromptFailed,
         {"1187"},
         none},
        {"untyped LUNs are not checked",
         {"-lun9", "-dglun"},
         false,
         false,
         false,
         {},
         0,
         none,
         none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(row.force, row.noprompt, row.withJob);
        VerifyToc* toc = giveTable();
        addBd(toc->table(), lun("raw1"));
        addBd(toc->table(), lun("withfs"), "/mnt/raw");
        addDg(toc->table(), "dg1", {lun("dglun")});
        std::list<SoftPointer*> luns;
        for (const std::string& n : row.luns)
            luns.push_back(n[0] == '-' ? namedLun(n.substr(1), false) : namedLun(n));
        asked.clear();
        EXPECT_EQ(verify({}, luns, row.answers), row.status);
        EXPECT_EQ(reports(), row.reports) << optest::messages(op->getErrorReports());
        EXPECT_EQ(names(snapshot->getFfileSoftPtrList()), row.linked);
        EXPECT_EQ(snapshot->isVerified(), row.status == 0);
        EXPECT_EQ(snapshot->getStoc(), toc);
        EXPECT_EQ(asked.size(), row.answers.size());
    }

    // The texts.
    start(true, false, true);
    addDg(giveTable()->table(), "dg1", {lun("dglun")});
    asked.clear();
    EXPECT_EQ(verify({}, {namedLun("dglun")}, {"n"}), kUserAborted);
    const std::string entities =
        "The following LUNs belong to host entities: \n\t\tsys1:/vol/vol1/dglun\nRestoring them "
        "separately from these entities may lead to data corruption. \nPlease retry this "
        "command with one or more of the following options: -dg, -hostvol, -fs\n";
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front(), entities + "\nDo you want to continue? (y/n) ");
    EXPECT_EQ(reportText(1863), "Operation aborted at user request\n");

    start();
    addDg(giveTable()->table(), "dg1", {lun("dglun")});
    EXPECT_EQ(verify({}, {namedLun("dglun")}), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(reportText(1862), entities +
                                    "\nPlease use '-f' (force) flag to override warning "
                                    "and complete restore\n");

    start(true, true);
    giveTable();
    EXPECT_EQ(verify({}, {namedLun("lun%s9"), namedLun("lun8")}), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(reportText(1808), std::string("snapshot ") + kSnapName +
                                    " does not contain the following LUN(s):\n"
                                    "\t\tsys1:/vol/vol1/lun%s9\n\t\tsys1:/vol/vol1/lun8\n\n");
}

// ---- filespecs ---------------------------------------------------------------------------

// Each filespec must be in the table; its base filespec is kept once however many filespecs
// reach it, and its LUNs are linked; partitioned disk-group LUNs and NFS with shared devices
// are refused whatever the options.
TEST_F(VerifyTest, FileSpecsAgainstTheTable) {
    struct Row {
        const char* what;
        Names fileSpecs;  // "dg:<name>" or a mount point
        bool partitioned, shared, force;
        int status;
        Names reports;
        Names bases;
        Names linked;
    };
    const Names none;
    const std::string longDg = dgtest::longDg("dg1");
    const Names dgLuns = {"Viziz sys1:/vol/vol1/lun1", "Viziz sys1:/vol/vol1/lun2"};
    const std::vector<Row> rows = {
        {"a disk group", {"dg:dg1"}, false, false, false, 0, none, {"DiskGroup " + longDg}, dgLuns},
        {"a disk group and a file system on it",
         {"dg:dg1", "/mnt/dg"},
         false,
         false,
         false,
         0,
         none,
         {"DiskGroup " + longDg},
         dgLuns},
        {"a file system on its own LUN",
         {"/mnt/raw"},
         false,
         false,
         false,
         0,
         none,
         {"FileSystem /mnt/raw"},
         {"Viziz sys1:/vol/vol1/lun3"}},
        {"partitioned LUNs, even forced",
         {"dg:dg1"},
         true,
         false,
         true,
         CRBL_ERROR_NOT_SUPPORTED,
         {"1661"},
         none,
         none},
        {"a file system the snapshot lacks",
         {"/mnt/raw", "/mnt/none"},
         false,
         false,
         false,
         kTocNotFound,
         {"1233"},
         {"FileSystem /mnt/raw"},
         {"Viziz sys1:/vol/vol1/lun3"}},
        {"NFS with shared devices", {"/mnt/nfs"}, false, true, true, 206001, {"1959"}, none, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(row.force, true);
        if (row.shared) op->setDeviceType(1);
        mp->partitioned.clear();
        if (row.partitioned) mp->partitioned = {"/dev/rdsk/c2d0s2"};
        VerifyToc* toc = giveTable();
        STOC_dginfo* dg = addDg(toc->table(), "dg1",
                                {lun("lun1", "/dev/rdsk/c1d0s2"), lun("lun2", "/dev/rdsk/c2d0s2")});
        addHvFs(dg, "/dev/md/dg1/dsk/hv1", "/mnt/dg");
        addBd(toc->table(), lun("lun3"), "/mnt/raw");
        addNfs(toc->table(), "sys1:/vol/vol2/qt2", "/mnt/nfs");
        std::list<SoftPointer*> specs;
        for (const std::string& s : row.fileSpecs)
            specs.push_back(s.rfind("dg:", 0) == 0 ? diskGroup(s.substr(3)) : fileSystem(s));
        EXPECT_EQ(verify(specs, {}), row.status);
        EXPECT_EQ(reports(), row.reports) << optest::messages(op->getErrorReports());
        EXPECT_EQ(names(snapshot->getFileSpecDevSoftPtrList()), row.bases);
        EXPECT_EQ(names(snapshot->getFfileSoftPtrList()), row.linked);
    }

    start();
    giveTable();
    EXPECT_EQ(verify({fileSystem("/mnt/none")}, {}), kTocNotFound);
    EXPECT_EQ(reportText(1233),
              std::string("snapshot ") + kSnapName + " does not contain file system /mnt/none\n");
    start(true, true);
    addDg(giveTable()->table(), "dg1", {lun("lun1", "/dev/rdsk/c2d0s2")});
    mp->partitioned = {"/dev/rdsk/c2d0s2"};
    EXPECT_EQ(verify({diskGroup("dg1")}, {}), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(reportText(1661),
              "Snapshot created on an unsupported configuration.\nDisk partitions have been "
              "detected in disk group dg1.  Snapshot will not be\nrestored.  If it is absolutely "
              "necessary to restore information from this\nsnapshot, contact Tessaly technical "
              "support for assistance.");
    EXPECT_EQ(op->getErrorReports().front()->getSeverity(), CRBL_ADMINERROR_LEVEL);
}

// ---- the live configuration -----------------------------------------------------------------

// Only NFS filespecs, or file systems on raw devices that are gone: nothing to compare.
TEST_F(VerifyTest, LiveFileSpecsWithoutSanSpecs) {
    start();
    VerifyToc* toc = giveTable();
    addNfs(toc->table(), "sys1:/vol/vol2/qt2", "/mnt/nfs");
    addBd(toc->table(), lun("lun3"), "/mnt/raw");
    EXPECT_EQ(snapshot->restoreVerifyLiveFileSpecs(
                  op.get(), {fileSystem("/mnt/nfs"), fileSystem("/mnt/raw")}),
              0);
    EXPECT_EQ(reports(), Names{});
    EXPECT_EQ(snapshot->getStoc(), toc);
    // A filespec the table lacks ends the check with the table's status.
    EXPECT_EQ(snapshot->restoreVerifyLiveFileSpecs(op.get(), {fileSystem("/mnt/none")}),
              CRBL_ERROR_NOT_FOUND);
}

}  // namespace

namespace {

// A disk-group configuration changed since the snapshot refuses the restore without force (with
// the force hint); with force the user confirms it, or, without
// prompting, it becomes warning 1178. A refusal drops the table and the verified mark.
TEST_F(VerifyTest, LiveDiskGroupConfigurationByOptionsAndAnswers) {
    const std::string refused = std::string("diskgroup configuration has changed since snapshot") +
                                kSnapName + " was taken.\n added hostvol hvnew\n";
    const std::string hint =
        "Please use '-f' (force) flag to override warning and complete restore\n";
    const std::string forced =
        std::string("\ndiskgroup configuration has changed since snapshot ") + kSnapName +
        " was taken:\n added hostvol hvnew\n";
    const std::string question = forced + "\nDo you want to continue? (y/n) ";
    struct Row {
        const char* what;
        std::vector<std::string> liveHostVolumes;  // of dg1; the snapshot recorded hv1
        bool force, noprompt, withJob;
        std::vector<std::string> answers;
        int status;
        Names reports;
        std::string text;  // of the one report
    };
    const std::vector<Row> rows = {
        // what, live host volumes, force, noprompt, job, answers, status, reports, text
        {"unchanged", {"hv1"}, false, false, false, {}, 0, {}, ""},
        {"changed, no force",
         {"hv1", "hvnew"},
         false,
         false,
         false,
         {},
         225852,
         {"1158"},
         refused + hint},
        {"changed, force and noprompt",
         {"hv1", "hvnew"},
         true,
         true,
         false,
         {},
         0,
         {"1178"},
         forced},
        {"changed, force, user says no",
         {"hv1", "hvnew"},
         true,
         false,
         true,
         {"n"},
         kUserAborted,
         {"1599"},
         "Operation aborted at user request\n"},
        {"changed, force, user says yes", {"hv1", "hvnew"}, true, false, true, {"y"}, 0, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(row.force, row.noprompt, row.withJob);
        vm->groups.clear();
        addLunDevice("g0");
        vm->groups["dg1"].hostVolumes = row.liveHostVolumes;
        vm->groups["dg1"].disks = {"mplu:g0"};
        VerifyToc* toc = giveTable();
        STOC_dginfo* dg = addDg(toc->table(), "dg1", {});
        auto* hv = new STOC_hvinfo;
        stocSetText(hv->hv_name, "hv1");
        stocAppend(dg->hv_info, hv);
        const std::list<SoftPointer*> specs = {diskGroup("dg1")};
        linkDevices(*specs.front());
        ASSERT_EQ(snapshot->setFilespecDevList(specs), 0);
        asked.clear();
        kvtest::BoundedThread client;
        if (!row.answers.empty())
            client = kvtest::BoundedThread([&] { answerPrompts(job->job, row.answers, &asked); });
        EXPECT_EQ(snapshot->restoreVerifyLiveFileSpecs(op.get(), specs), row.status);
        if (client.joinable()) client.join("the thread answering the prompts");
        EXPECT_EQ(reports(), row.reports) << optest::messages(op->getErrorReports());
        if (!row.reports.empty()) {
            EXPECT_EQ(reportText(std::stoi(row.reports.front())), row.text);
        }
        EXPECT_EQ(asked, Names(row.answers.size(), question));
        EXPECT_EQ(snapshot->isVerified(), row.status == 0);
        EXPECT_EQ(snapshot->getStoc(), row.status == 0 ? toc : nullptr);
    }
}

// ---- LUN lists -----------------------------------------------------------------------------

// The LUNs a disk group uses now against those the snapshot records, on the snapshot's volume
// only: one report for every difference, handed back and not added to the operation; the
// LUNs added since the snapshot are unlinked from it.
TEST_F(VerifyTest, LiveAndRecordedLunLists) {
    const std::string dgLong = dgtest::longDg("dg1");
    struct Row {
        const char* what;
        Names liveDisks;  // of dg1, on vol1 unless "vol2:<disk>"
        Names recorded;   // LUNs of dg1 in the table, on vol1 unless "vol2:<lun>"
        int status;
        std::string text;   // of the report handed back; empty: none
        Names linkedAfter;  // of g0 and g1, linked before the call
    };
    const Names both = {"Viziz sys1:/vol/vol1/g0", "Viziz sys1:/vol/vol1/g1"};
    const std::string head = "LUNs currently in " + dgLong +
                             " do not match\nwith corresponding LUNs in snapshot, " + kSnapName +
                             ",";
    const std::vector<Row> rows = {
        {"the same LUNs", {"g0", "g1"}, {"g0", "g1"}, 0, "", both},
        {"LUNs of other volumes do not count",
         {"g0", "g1", "vol2:o1"},
         {"g0", "g1", "vol2:o2"},
         0,
         "",
         both},
        {"one LUN added",
         {"g0", "g1"},
         {"g0"},
         CRBL_ERROR_NO_MATCH,
         head + "\n1 LUN(s):\n\tsys1:/vol/vol1/g1\nadded to " + dgLong +
             " since snapshot was taken.\n",
         {"Viziz sys1:/vol/vol1/g0"}},
        {"one added, two removed",
         {"g0", "g1"},
         {"g0", "r1", "r2"},
         CRBL_ERROR_NO_MATCH,
         head + "\n1 LUN(s):\n\tsys1:/vol/vol1/g1\nadded to " + dgLong +
             "\n2 LUN(s):\n\tsys1:/vol/vol1/r1\n\tsys1:/vol/vol1/r2\nremoved from " + dgLong +
             " since snapshot was taken.\n",
         {"Viziz sys1:/vol/vol1/g0"}},
    };
    auto split = [](const std::string& entry, std::string& volume, std::string& name) {
        const size_t colon = entry.find(':');
        volume = colon == std::string::npos ? "vol1" : entry.substr(0, colon);
        name = colon == std::string::npos ? entry : entry.substr(colon + 1);
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start();
        vm->groups.clear();
        for (const std::string& d : row.liveDisks) {
            std::string volume, disk;
            split(d, volume, disk);
            addLunDevice(disk, volume);
            vm->groups["dg1"].disks.push_back("mplu:" + disk);
        }
        VerifyToc* toc = giveTable();
        std::vector<STOC_luninfo*> luns;
        std::vector<std::string> volumes;
        for (const std::string& r : row.recorded) {
            std::string volume, name;
            split(r, volume, name);
            volumes.push_back("/vol/" + volume);
            luns.push_back(lun(name.c_str(), nullptr, volumes.back().c_str()));
        }
        addDg(toc->table(), "dg1", luns);
        const std::list<SoftPointer*> specs = {diskGroup("dg1")};
        linkDevices(*specs.front());
        for (const char* l : {"g0", "g1"})
            ASSERT_EQ(
                snapshot->linkFfile(
                    op.get(), new SoftPointer("Viziz", std::string("sys1:/vol/vol1/") + l, "sys1")),
                0);
        op->clearErrorReports();
        ErrorReport* report = nullptr;
        EXPECT_EQ(snapshot->matchLiveAndStocLunLists(specs, &report), row.status);
        EXPECT_EQ(reports(), Names{});
        EXPECT_EQ(names(snapshot->getFfileSoftPtrList()), row.linkedAfter);
        if (row.text.empty()) {
            EXPECT_EQ(report, nullptr);
            continue;
        }
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->getMessage(), row.text);
        EXPECT_EQ(report->getMessageNumber(), 1719);
        EXPECT_EQ(report->getCode(), CRBL_ERROR_NO_MATCH);
        EXPECT_EQ(report->getSeverity(), CRBL_COMMANDERROR_LEVEL);
        delete report;
    }

    // A disk group the table does not record.
    start();
    vm->groups.clear();
    addLunDevice("g0");
    vm->groups["dg9"].disks = {"mplu:g0"};
    giveTable();
    const std::list<SoftPointer*> specs = {diskGroup("dg9")};
    linkDevices(*specs.front());
    op->clearErrorReports();
    ErrorReport* report = nullptr;
    EXPECT_EQ(snapshot->matchLiveAndStocLunLists(specs, &report), kTocNotFound);
    EXPECT_EQ(reports(), Names{});
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessageNumber(), 1094);
    EXPECT_EQ(report->getMessage(), std::string("snapshot ") + kSnapName +
                                        " does not contain disk group " + dgtest::longDg("dg9") +
                                        "\n");
    delete report;
}

// A mounted NFS file system uses no LUNs: its live and recorded lists are both empty and
// match, with no failure and nothing handed back.
TEST_F(VerifyTest, AMountedNfsFileSystemHasNoLunsToCompare) {
    start();
    os->nfsMounts["/mnt/nfs"] = "sys1:/vol/vol1/qt1";
    addNfs(giveTable()->table(), "sys1:/vol/vol1/qt1", "/mnt/nfs");
    auto* mounted = new FileSystem("/mnt/nfs", "");
    mounted->memorize();
    mounted->setOwnerOperation(op.get());
    mounted->setExists(true);
    ErrorReport* report = nullptr;
    EXPECT_EQ(snapshot->matchLiveAndStocLunLists({fileSystem("/mnt/nfs")}, &report), 0)
        << optest::messages(op->getErrorReports());
    EXPECT_EQ(report, nullptr);
    delete report;
    EXPECT_EQ(mounted->getProtocol(), kFsProtocolNfs);
    EXPECT_EQ(reports(), Names{});
}

// ---- a dataset operation's table ----------------------------------------------------------

// The command of a dataset restore, holding the snapshot's table itself.
class DatasetRestore : public FileSpecOperation {
  public:
    explicit DatasetRestore(command_info* info) : FileSpecOperation(SNAP_RESTORE) {
        setDeviceType(0);
        cmdInfo = info;
    }
    ~DatasetRestore() override {
        FileSpecOperation::deinit();
        clearErrorReports();
        clearWarningReports();
    }
};

// A dataset operation's table is used and kept by the snapshot, but stays the operation's: a
// failing verification does not delete it, nor does the snapshot when it goes.
TEST_F(VerifyTest, DatasetOperationsTableStaysTheOperations) {
    command_info record{};
    record.dataset_context = 1;
    record.force = 1;
    record.noprompt = 1;
    bool deleted = false;  // outlives the operation, which frees the table when it ends
    DatasetRestore dataset(&record);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(Snapshot::makeCname(&dataset, "sys1:/vol/vol1", "", kSnap, sp), 0);
    int status = 0;
    Snapshot* snap = Snapshot::acquire(&dataset, status, *sp);
    delete sp;
    ASSERT_NE(snap, nullptr) << status;
    ASSERT_TRUE(snap->exists());
    auto* toc = new VerifyToc(snap, "");
    toc->deleted = &deleted;
    toc->markRead();
    addBd(toc->table(), lun("raw1"));
    dataset.m_stoc_p = toc;

    auto lunSp = [&](const char* name) {
        owned.emplace_back(new SoftPointer("Viziz", std::string("sys1:/vol/vol1/") + name, "sys1"));
        Viziz* object = Viziz::acquire(&dataset, status, *owned.back());
        EXPECT_NE(object, nullptr) << status;
        if (object != nullptr) {
            object->m_givenName = name;
            Viziz::release(object);
        }
        return owned.back().get();
    };
    std::string recorded;
    EXPECT_EQ(snap->restoreVerify(&dataset, {}, {lunSp("lun9")}, recorded), CRBL_ERROR_NOT_FOUND);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(snap->getStoc(), nullptr);
    EXPECT_EQ(snap->restoreVerify(&dataset, {}, {lunSp("raw1")}, recorded), 0)
        << optest::messages(dataset.getErrorReports());
    EXPECT_EQ(snap->getStoc(), toc);
    EXPECT_EQ(recorded, kSnap);

    Snapshot::release(snap);
    dataset.deinit();
    SblDataBank::removeAll();  // the snapshot object goes; the table is the operation's
    EXPECT_FALSE(deleted);
}

}  // namespace
