// Snapshot show on storage-sim: the listing's header and rows for a snapshot with a table of
// contents, one another tool made and one that is gone; the verbose contents; the web-service
// records (made in the request's memory); the table a dataset operation holds; and the rule
// that the failed read's reports are dropped while the earlier ones stay.
#include <gtest/gtest.h>
#include <stdsoap2.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/command_types.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/filespec/FileSpecOperation.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "soap/soapH.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// The table's protected state, for filling it.
class ShowTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::m_stocDataCollected;
    using SnapshotTOC::m_stocRead;
    using SnapshotTOC::SnapshotTOC;
};

char* text(const char* value) {
    return stocStrdup(value);
}

STOC_luninfo* lun(const char* name, const char* paths) {
    auto* l = new STOC_luninfo;
    l->lun_name = text(name);
    l->lun_serial_number = text("SER");
    l->filer_name = text("sys1");
    l->filervol_name = text("/vol/vol1");
    l->path_list = text(paths);
    l->device_config = text("d");
    l->mptype = text("solarismpxio");
    l->data_size = text("1048576");
    return l;
}

// A disk group with one host volume carrying a file system and two LUNs, a raw LUN, a file
// system directly on a LUN and an NFS file system mounted with NFS version 4.
void fillTable(STOC_info& info, const char* snapDate = "Wed Jan 12 14:33:12 2011") {
    info.product_version = text("5.2");
    info.stoc_version = text("1.7");
    info.host_name = text("host1");
    info.host_os_name = text("SunOS");
    info.host_os_version = text("Generic_147148-26");
    info.host_os_release = text("5.10");
    info.snap_filervol_name = text("sys1:/vol/vol1");
    info.twinvol_type = text("");
    info.snap_date = text(snapDate);
    info.inconsistent_luns = text("NO");

    auto* dg = new STOC_dginfo;
    dg->vm_name = text("solarissvm");
    dg->vm_version = text("1.0");
    dg->dg_name = text("dg1");
    dg->dg_id = text("");
    dg->dg_type = text("dedicated");
    dg->lun_list = text("/vol/vol1/lun1,/vol/vol1/lun2");
    dg->dg_config_info = text("cfg");
    dg->hv_info = new STOC_hvinfo;
    dg->hv_info->hv_name = text("/dev/md/dg1/dsk/hv1");
    dg->hv_info->fs_info.fs_type = text("ufs");
    dg->hv_info->fs_info.fs_mntpt = text("/mnt/dgfs");
    dg->hv_info->fs_info.fs_mnt_options = text("rw");
    dg->hv_info->fs_info.fs_cookie = text("");
    dg->lun_info = lun("lun1", "/dev/rdsk/c1t0d0s2");
    dg->lun_info->next = lun("lun2", "/dev/rdsk/c1t1d0s2");
    info.dg_info = dg;

    auto* raw = new STOC_basedeviceinfo;
    raw->lun_info = lun("lun3", "");
    auto* onLun = new STOC_basedeviceinfo;
    onLun->fsinfo = new STOC_fsinfo;
    onLun->fsinfo->fs_type = text("ufs");
    onLun->fsinfo->fs_mntpt = text("/mnt/raw");
    onLun->fsinfo->fs_mnt_options = text("rw");
    onLun->fsinfo->fs_cookie = text("");
    onLun->lun_info = lun("lun4", "/dev/rdsk/c1t3d0s2");
    raw->next = onLun;
    info.basedevice_info = raw;

    auto* nfs = new STOC_nfsinfo;
    nfs->filerdir_name = text("sys1:/vol/vol1/qt1");
    nfs->fsinfo = new STOC_fsinfo;
    nfs->fsinfo->fs_type = text("nfs");
    nfs->fsinfo->fs_mntpt = text("/mnt/nfs");
    nfs->fsinfo->fs_mnt_options = text("rw,vers=4");
    nfs->fsinfo->fs_cookie = text("");
    info.nfs_info = nfs;
}

// A row as the listing prints it.
std::string row(const std::string& a, const std::string& b, const std::string& c,
                const std::string& d) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%-36s %-22s %-12s %s\n", a.c_str(), b.c_str(), c.c_str(),
             d.c_str());
    return buffer;
}

const std::string kHeader =
    "\n" + row("snap name", "host", "date", "snapped") + std::string(80, '-') + "\n";

std::string lunTable(const std::vector<std::pair<const char*, const char*>>& luns) {
    std::string t =
        "\nlun path                        dev paths\n"
        "-------------------------------------------------------\n";
    for (const auto& [name, paths] : luns)
        t += std::string("sys1:/vol/vol1/") + name + "\t" + paths + "\n";
    return t + "\n";
}

// The rows' snapped column of fillTable's table.
const std::string kSnapped = "dg1 sys1:/vol/vol1/lun3 /mnt/raw /mnt/nfs ";

// The verbose part after the row for fillTable's table, snapshot short name shortName.
std::string verboseContents(const std::string& shortName) {
    return "\nhost OS: SunOS Generic_147148-26 5.10\n"
           "\nsnapshot name: " +
           shortName +
           "\n"
           "\nVolume Manager: solarissvm 1.0\n"
           "\ndisk group:     dg1\n"
           "host volume:    hv1\n"
           "file system:    hv1\tfile system type:  ufs\t\tmountpoint: /mnt/dgfs\n" +
           lunTable({{"lun1", "/dev/rdsk/c1t0d0s2"}, {"lun2", "/dev/rdsk/c1t1d0s2"}}) +
           lunTable({{"lun3", ""}}) + "file system:    type:  ufs\t\tmountpoint: /mnt/raw\n" +
           lunTable({{"lun4", "/dev/rdsk/c1t3d0s2"}}) +
           "file system:    type:  nfs4\t\tmountpoint: /mnt/nfs\n"
           "                         \t\tfiler dir: sys1:/vol/vol1/qt1\n"
           "\n";
}

// (type, name) of each resource of a record, and its message.
std::vector<std::pair<int, std::string>> resources(const KVCommon__KVStorageSnapshot* r) {
    std::vector<std::pair<int, std::string>> out;
    if (r->StorageResources == nullptr) return out;
    for (const KVCommon__KVStorageResource* res : r->StorageResources->KVStorageResource)
        out.emplace_back(res->ResourceType, res->ResourceName ? res->ResourceName : "(null)");
    return out;
}

class ShowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        job = std::make_unique<optest::TestJob>("root", SNAP_SHOW);
        op = std::make_unique<toctest::Command>(SNAP_SHOW);
        op->setCaller(0, "root");
        record = {};
        record.output = stdout;
        ASSERT_EQ(op->initCommand(&record), 0);
        op->setJob(job->job);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (Snapshot* s : held) Snapshot::release(s);
        onSystem([&](FilerQuillon* q) {
            for (const std::string& s : taken) q->snapshot_delete(s, "vol1");
            q->file_delete("/vol/vol1/.stoc.xml", false);
            q->file_delete("/vol/vol1/.kelvane_lock", false);
        });
        op.reset();
        job.reset();
        SblDataBank::removeAll();
        config_deinit();
    }

    template <class F>
    void onSystem(F body) {
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    Snapshot* snapshot(Operation* owner, const std::string& name) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(owner, "sys1:/vol/vol1", "", name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(owner, status, *sp);
        delete sp;
        EXPECT_NE(s, nullptr) << status;
        if (s != nullptr) held.push_back(s);
        return s;
    }
    Snapshot* snapshot(const std::string& name) { return snapshot(op.get(), name); }
    // A snapshot another tool took: no table of contents in it.
    void takePlain(const std::string& name) {
        onSystem([&](FilerQuillon* q) { ASSERT_EQ(q->snapshot_create(name, "vol1"), 0); });
        taken.push_back(name);
    }
    // A snapshot holding fillTable's table, taken as a create does: table written, snapshot
    // taken, table removed from the live volume.
    void takeWithTable(const std::string& name) {
        Snapshot* s = snapshot(name);
        ASSERT_NE(s, nullptr);
        ShowTOC toc(s, "");
        fillTable(toc.m_STOC);
        stocSetText(toc.m_STOC.snap_name, name.c_str());
        toc.m_stocDataCollected = true;
        ASSERT_EQ(toc.createSTOC(true), 0);
        takePlain(name);
        ASSERT_EQ(toc.cleanupSTOC(false), 0);
    }

    std::unique_ptr<optest::TestJob> job;
    std::unique_ptr<toctest::Command> op;
    command_info record{};
    std::vector<Snapshot*> held;
    std::vector<std::string> taken;
};

// The listing: the header once before the first row when not verbose, before every snapshot
// when verbose; a row per snapshot with the recorded host, the date cut to the minute and the
// snapped entities; another tool's snapshot and a gone one each get their own row; all 0.
TEST_F(ShowTest, ListingRowsAndHeader) {
    takeWithTable("showA");
    takePlain("showB");
    const std::string rowA = row("sys1:/vol/vol1:showA", "host1", "Jan 12 14:33", kSnapped);
    const std::string rowB = row("sys1:/vol/vol1:showB", "non-kelvane snapshot", "", "");
    const std::string rowC = row("sys1:/vol/vol1:showGone", "not found", "", "");
    struct Case {
        bool verbose;
        std::string expected;
    } cases[] = {
        {false, kHeader + rowA + rowB + rowC},
        {true, kHeader + rowA + verboseContents("showA") + kHeader + rowB + kHeader + rowC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verbose ? "verbose" : "plain");
        record.verbose = c.verbose ? 1 : 0;
        job = std::make_unique<optest::TestJob>("root", SNAP_SHOW);
        op->setJob(job->job);
        std::vector<KVCommon__KVStorageSnapshot*> records;
        bool first = true;
        for (const char* name : {"showA", "showB", "showGone"}) {
            Snapshot* s = snapshot(name);
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->show(stdout, first, records, false), 0) << name;
            first = false;
        }
        EXPECT_EQ(job->output(), c.expected);
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(op->getErrorReports().empty()) << optest::messages(op->getErrorReports());
    }
}

// The web-service records: locator, the resources in the order of the contents, messages for
// the gone and the foreign snapshot; all made in the request's memory; nothing printed but the
// LUN tables' frames.
TEST_F(ShowTest, WebServiceRecords) {
    takeWithTable("showW");
    takePlain("showF");
    std::vector<KVCommon__KVStorageSnapshot*> records;
    for (const char* name : {"showW", "showF", "showGone"}) {
        Snapshot* s = snapshot(name);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->show(stdout, true, records, true), 0) << name;
    }
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::pair<int, std::string>> expected = {
        {4, "dg1"},
        {5, "dg1/hv1"},
        {6, "/mnt/dgfs"},
        {12, "sys1:/vol/vol1/lun1"},
        {12, "sys1:/vol/vol1/lun2"},
        {12, "sys1:/vol/vol1/lun3"},
        {6, "/mnt/raw"},
        {12, "sys1:/vol/vol1/lun4"},
        {6, "/mnt/nfs"},
    };
    EXPECT_EQ(resources(records[0]), expected);
    EXPECT_EQ(records[0]->Message, nullptr);
    struct Expect {
        const char* name;
        const char* message;
    } expects[] = {
        {"showW", nullptr}, {"showF", "non-kelvane snapshot"}, {"showGone", "Snapshot not found"}};
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(expects[i].name);
        const KVCommon__KVStorageSnapshot* r = records[i];
        EXPECT_EQ(r->soap, job->soap);
        ASSERT_NE(r->SnapshotLocator, nullptr);
        EXPECT_STREQ(r->SnapshotLocator->SnapshotName, expects[i].name);
        EXPECT_STREQ(r->SnapshotLocator->StorageSystemName, "sys1");
        EXPECT_STREQ(r->SnapshotLocator->StorageVolumeName, "vol1");
        if (expects[i].message == nullptr) continue;
        EXPECT_EQ(r->StorageResources, nullptr);
        ASSERT_NE(r->Message, nullptr);
        ASSERT_NE(r->Message->severity, nullptr);
        EXPECT_EQ(*r->Message->severity, 3);
        EXPECT_STREQ(r->Message->text, expects[i].message);
    }
    // No rows, no header: only what the LUN tables print.
    EXPECT_EQ(job->output().find("snap name"), std::string::npos);

    // Without a request the record is made on the heap and freed by the class.
    op->setJob(nullptr);
    std::vector<KVCommon__KVStorageSnapshot*> heap;
    ASSERT_EQ(snapshot("showW")->show(stdout, true, heap, true), 0);
    ASSERT_EQ(heap.size(), 1u);
    EXPECT_EQ(heap[0]->soap, nullptr);
    EXPECT_EQ(resources(heap[0]), expected);
    Snapshot::freeShowRecord(heap[0]);
}

// A foreign snapshot's failed read leaves no report of its own; what was reported before
// stays.
TEST_F(ShowTest, ReadFailureReportsDroppedEarlierKept) {
    takePlain("showF");
    op->reportError("SnapOperation", "earlier", 1, 3, 1234, "%s", "an earlier report");
    std::vector<KVCommon__KVStorageSnapshot*> records;
    ASSERT_EQ(snapshot("showF")->show(stdout, true, records, false), 0);
    EXPECT_EQ(optest::messages(op->getErrorReports()), "1234:an earlier report|");
}

// A dataset operation's own table is used as it is (never read from the snapshot, never
// released here); the date column for the forms snap_date may take.
class DatasetShowOp : public FileSpecOperation {
  public:
    DatasetShowOp() : FileSpecOperation(SNAP_SHOW) {}
    ~DatasetShowOp() override {
        m_stoc_p = nullptr;  // the test's
        clearErrorReports();
        deinit();
    }
    bool isDatasetOperation() override { return true; }
};

TEST_F(ShowTest, DatasetTableAndDateColumn) {
    takePlain("showD");  // no table in the snapshot: only the operation's can give the row
    op->deinit();        // the storage objects become free for the dataset operation
    DatasetShowOp dataset;
    dataset.setJob(job->job);
    Snapshot* s = snapshot(&dataset, "showD");
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* snapDate;
        const char* shown;
    } cases[] = {
        {"Wed Jan 12 14:33:12 2011", "Jan 12 14:33"},
        {"Sun Dec  6 09:05:59 2026", "Dec  6 09:05"},
        {"nodate", "--"},
        {nullptr, "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snapDate ? c.snapDate : "(none)");
        auto toc = std::make_unique<ShowTOC>(s, "");
        fillTable(toc->m_STOC, c.snapDate);
        toc->m_stocRead = true;
        dataset.m_stoc_p = toc.get();
        // A job of its own per case (the fixture's stays the operations' until they end).
        auto caseJob = std::make_unique<optest::TestJob>("root", SNAP_SHOW);
        dataset.setJob(caseJob->job);
        std::vector<KVCommon__KVStorageSnapshot*> records;
        ASSERT_EQ(s->show(stdout, true, records, false), 0);
        dataset.setJob(job->job);
        EXPECT_EQ(caseJob->output(),
                  kHeader + row("sys1:/vol/vol1:showD", "host1", c.shown, kSnapped));
        // Still the operation's, intact.
        EXPECT_STREQ(toc->getSTOC().host_name, "host1");
        dataset.m_stoc_p = nullptr;
    }
    Snapshot::release(s);
    held.pop_back();
}

}  // namespace
