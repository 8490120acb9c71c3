// The table's storage on the volume and its read-back from the snapshot, on storage-sim: the
// file under the put-file lock at the volume root (without it at a qtree root), kept by the
// snapshot and gone from the live volume after the clean-up; a failed upload, a lock held
// elsewhere, a missing or refused file each leave nothing behind; the disk-group section read.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/core/command_info.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "tests/bounded_wait.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kNotInitialized = 225256;
constexpr int kNotFound = 225006;
constexpr int kParseFailed = 225029;
constexpr const char* kAddress = "127.0.0.2";

// The table's protected state, for filling and inspecting it.
class StoreTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_snapname;
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::m_stocDataCollected;
    using SnapshotTOC::SnapshotTOC;
    void setSnapName(const char* name) {
        stocFreeText(m_snapname);
        m_snapname = stocStrdup(name);
    }
};

char* text(const char* value) {
    return stocStrdup(value);
}

// A table as collection leaves it: general information, a disk group with a host volume and
// its LUN, a file system on a LUN, an NFS directory with a qtree. Texts with "&", "<" and
// inner blanks; configPadding makes the file as long as the test needs.
void fillTable(STOC_info& info, size_t configPadding = 0) {
    info.product_version = text("5.2");
    info.stoc_version = text("1.7");
    info.host_name = text("host1");
    info.host_os_name = text("SunOS");
    info.host_os_version = text("Generic_147148-26");
    info.host_os_release = text("5.10");
    info.snap_name = text("snapA");
    info.snap_filervol_name = text("sys1:/vol/vol1");
    info.twinvol_type = text("");
    info.snap_date = text("Sun Dec 27 10:15:30 2026");
    info.inconsistent_luns = text("sys1:/vol/vol1/other,");

    auto* dg = new STOC_dginfo;
    dg->vm_name = text("solarissvm");
    dg->vm_version = text("1.0");
    dg->dg_name = text("dg1");
    dg->dg_id = text("1234567");
    dg->dg_type = text("dedicated");
    dg->lun_list = text("/vol/vol1/lun1");
    const std::string config =
        "set a&b <c>" + (configPadding > 0 ? " " + std::string(configPadding, 'x') : "");
    dg->dg_config_info = text(config.c_str());
    dg->hv_info = new STOC_hvinfo;
    dg->hv_info->hv_name = text("hv1");
    dg->hv_info->fs_info.fs_type = text("ufs");
    dg->hv_info->fs_info.fs_mntpt = text("/mnt/on hv");
    dg->hv_info->fs_info.fs_mnt_options = text("rw,logging");
    dg->hv_info->fs_info.fs_cookie = text("");
    dg->hv_info->fs_info.has_mnt_entry = true;
    dg->lun_info = new STOC_luninfo;
    dg->lun_info->lun_name = text("lun1");
    dg->lun_info->lun_serial_number = text("SER1");
    dg->lun_info->filer_name = text("sys1");
    dg->lun_info->filervol_name = text("/vol/vol1");
    dg->lun_info->path_list = text("/dev/rdsk/c1t0d0s2,/dev/rdsk/c2t0d0s2");
    dg->lun_info->device_config = text("d1");
    dg->lun_info->mptype = text("solarismpxio");
    dg->lun_info->data_size = text("1048576");
    info.dg_info = dg;

    auto* bd = new STOC_basedeviceinfo;
    bd->fsinfo = new STOC_fsinfo;
    bd->fsinfo->fs_type = text("ufs");
    bd->fsinfo->fs_mntpt = text("/mnt/raw");
    bd->fsinfo->fs_mnt_options = text("rw");
    bd->fsinfo->fs_cookie = text("cookie-1");
    bd->lun_info = new STOC_luninfo;
    bd->lun_info->lun_name = text("lun2");
    bd->lun_info->lun_serial_number = text("SER2");
    bd->lun_info->filer_name = text("sys1");
    bd->lun_info->filervol_name = text("/vol/vol1");
    bd->lun_info->path_list = text("/dev/rdsk/c1t1d0s2");
    bd->lun_info->device_config = text("d2");
    bd->lun_info->mptype = text("solarismpxio");
    bd->lun_info->data_size = text("2097152");
    info.basedevice_info = bd;

    auto* nfs = new STOC_nfsinfo;
    nfs->qtree_info = new STOC_qtreeinfo;
    nfs->qtree_info->qtree_name = text("qt1");
    nfs->filerdir_name = text("sys1:/vol/vol1/qt1");
    nfs->fsinfo = new STOC_fsinfo;
    nfs->fsinfo->fs_type = text("nfs");
    nfs->fsinfo->fs_mntpt = text("/mnt/nfs");
    nfs->fsinfo->fs_mnt_options = text("vers=3");
    nfs->fsinfo->fs_cookie = text("");
    info.nfs_info = nfs;
}

// Every field of the table, for comparing a written table with the one read back.
std::string dump(const STOC_info& info) {
    std::ostringstream o;
    auto t = [&](const char* v) { o << (v != nullptr ? v : "(null)") << "|"; };
    auto fs = [&](const STOC_fsinfo* f) {
        if (f == nullptr) return;
        t(f->fs_type);
        t(f->fs_mntpt);
        t(f->fs_mnt_options);
        t(f->fs_cookie);
        o << f->has_mnt_entry << f->fs_mnt_entry_stanza << "|";
    };
    auto luns = [&](const STOC_luninfo* l) {
        for (; l != nullptr; l = l->next) {
            t(l->lun_name);
            t(l->lun_serial_number);
            t(l->filer_name);
            t(l->filervol_name);
            t(l->path_list);
            t(l->device_config);
            t(l->mptype);
            t(l->data_size);
        }
    };
    for (const char* v :
         {info.product_version, info.stoc_version, info.host_name, info.host_os_name,
          info.host_os_version, info.host_os_release, info.snap_name, info.snap_filervol_name,
          info.twinvol_type, info.snap_id, info.snap_date, info.inconsistent_luns})
        t(v);
    for (const STOC_dginfo* d = info.dg_info; d != nullptr; d = d->next) {
        o << "\ndg:";
        for (const char* v : {d->vm_name, d->vm_version, d->dg_name, d->dg_id, d->dg_type,
                              d->lun_list, d->dg_config_info, d->dg_dgcfgbackup_info})
            t(v);
        for (const STOC_hvinfo* h = d->hv_info; h != nullptr; h = h->next) {
            t(h->hv_name);
            fs(&h->fs_info);
        }
        luns(d->lun_info);
    }
    for (const STOC_basedeviceinfo* b = info.basedevice_info; b != nullptr; b = b->next) {
        o << "\nbd:";
        fs(b->fsinfo);
        for (const STOC_partitioninfo* p = b->partition_info; p != nullptr; p = p->next)
            fs(&p->fs_info);
        luns(b->lun_info);
    }
    for (const STOC_nfsinfo* n = info.nfs_info; n != nullptr; n = n->next) {
        o << "\nnfs:";
        for (const STOC_qtreeinfo* q = n->qtree_info; q != nullptr; q = q->next) t(q->qtree_name);
        t(n->filerdir_name);
        fs(n->fsinfo);
    }
    return o.str();
}

std::string readLocal(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The table files this process left in the temporary directory.
std::set<std::string> localTableFiles() {
    std::set<std::string> names;
    if (DIR* d = opendir(P_tmpdir)) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).rfind("kvstoc", 0) == 0) names.insert(e->d_name);
        closedir(d);
    }
    return names;
}

std::vector<int> numbers(const ErrorReportList& reports) {
    std::vector<int> out;
    for (const ErrorReport* r : reports) out.push_back(r->getMessageNumber());
    return out;
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials({{"delete-stoc-temp-file", "on"}}));
        savedParallel = g_enableParallelOps;
        savedRetries = g_QuillonNumRetries;
        savedSleep = g_QuillonRetrySleep;
        op = std::make_unique<toctest::Command>(SNAP_CREATE);
        tableFilesBefore = localTableFiles();
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        toctest::started().world.clearFaults(kAddress);
        for (const char* name : {"sys1", "holm1"}) {
            system = name;
            onSystem([&](FilerQuillon* q) {
                for (const std::string& s : snapshots) q->snapshot_delete(s, "vol1");
                for (const char* p : {"/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock",
                                      "/vol/vol1/qt1/.stoc.xml", "/vol/vol1/qt1/.kelvane_lock"})
                    q->file_delete(p, false);
            });
        }
        for (Snapshot* s : held) Snapshot::release(s);
        op.reset();
        g_enableParallelOps = savedParallel;
        g_QuillonNumRetries = savedRetries;
        g_QuillonRetrySleep = savedSleep;
        SblDataBank::removeAll();
        config_deinit();
    }

    Snapshot* snapshot(const std::string& name, const std::string& qtree = "") {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op.get(), system + ":/vol/vol1", qtree, name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        EXPECT_NE(s, nullptr) << status;
        if (s != nullptr) held.push_back(s);
        return s;
    }
    // Runs body with the adapter of the system the case works on.
    template <class F>
    void onSystem(F body) {
        // Through the test's operation: the storage-system object is the table's as well.
        SoftPointer sp("Filer", system.c_str(), system.c_str());
        int status = 0;
        Filer* f = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(f, nullptr) << status;
        body(f->getQuillon());
        Filer::release(f);
    }
    // The storage file's text; exists false when the storage system has none.
    std::string remote(const std::string& path, bool& exists) {
        std::string all;
        exists = false;
        onSystem([&](FilerQuillon* q) {
            for (int32_t offset = 0;;) {
                int32_t got = 0;
                char* data = nullptr;
                int rc = q->ascii_file_read(path, 4096, offset, got, data);
                if (rc == 0) exists = true;
                if (rc != 0 || got <= 0 || data == nullptr) {
                    free(data);
                    break;
                }
                all.append(data, got);
                offset += got;
                free(data);
            }
        });
        return all;
    }
    bool remoteExists(const std::string& path) {
        bool exists = false;
        remote(path, exists);
        return exists;
    }
    void takeSnapshot(const std::string& name) {
        onSystem([&](FilerQuillon* q) { ASSERT_EQ(q->snapshot_create(name, "vol1"), 0); });
        snapshots.push_back(name);
    }
    void putRemote(const std::string& path, const std::string& content) {
        onSystem([&](FilerQuillon* q) { ASSERT_EQ(q->ascii_file_write(path, content, false), 0); });
    }
    // The file the writer makes of the table, as the storage volume should hold it.
    std::string expectedFile(StoreTOC& toc) {
        char path[] = "/tmp/expected-stoc-XXXXXX";
        int fd = mkstemp(path);
        close(fd);
        EXPECT_EQ(toc.createSTOCFile(path), 0);
        std::string content = readLocal(path);
        unlink(path);
        return content;
    }

    std::unique_ptr<toctest::Command> op;
    std::string system = "sys1";  // the storage system the snapshots and files are on
    std::vector<Snapshot*> held;
    std::vector<std::string> snapshots;
    std::set<std::string> tableFilesBefore;
    int savedParallel = 0, savedRetries = 0, savedSleep = 0;
};

// A volume's table is written under the put-file lock, a qtree's without it; the snapshot
// keeps the file, the clean-up removes file and lock from the live volume, and the table
// read back from the snapshot holds the same records.
TEST_F(StoreTest, WrittenBeforeTheSnapshotKeptByItAndReadBack) {
    struct Case {
        const char* system;
        const char* qtree;
        bool takeLock;
        const char* live;
        const char* lock;
        const char* inSnapshot;
    } cases[] = {
        {"sys1", "", true, "/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock",
         "/vol/vol1/.snapshot/snapA/.stoc.xml"},
        {"sys1", "qt1", false, "/vol/vol1/qt1/.stoc.xml", "/vol/vol1/.kelvane_lock",
         "/vol/vol1/qt1/.snapshot/snapA/.stoc.xml"},
        {"holm1", "", true, "/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock",
         "/vol/vol1/.snapshot/snapA/.stoc.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.system) + c.live);
        system = c.system;
        Snapshot* snap = snapshot("snapA", c.qtree);
        ASSERT_NE(snap, nullptr);
        auto toc = std::make_unique<StoreTOC>(snap, c.qtree);
        fillTable(toc->m_STOC);
        toc->m_stocDataCollected = true;
        const std::string written = expectedFile(*toc);

        ASSERT_EQ(toc->createSTOC(c.takeLock), 0) << optest::messages(op->getErrorReports());
        EXPECT_TRUE(toc->isStocWritten());
        EXPECT_EQ(toc->isPutFileLockHeld(), c.takeLock);
        bool exists = false;
        EXPECT_EQ(remote(c.live, exists), written);
        EXPECT_EQ(remoteExists(c.lock), c.takeLock);
        EXPECT_EQ(localTableFiles(), tableFilesBefore);

        takeSnapshot("snapA");
        EXPECT_EQ(toc->cleanupSTOC(false), 0) << optest::messages(op->getErrorReports());
        EXPECT_FALSE(remoteExists(c.live));
        EXPECT_FALSE(remoteExists(c.lock));
        EXPECT_EQ(remote(c.inSnapshot, exists), written);

        StoreTOC back(snap, c.qtree);
        STOC_info* read = nullptr;
        ASSERT_EQ(back.readSTOC(read), 0) << optest::messages(op->getErrorReports());
        EXPECT_EQ(read, &back.getSTOC());
        EXPECT_TRUE(back.isStocRead());
        EXPECT_EQ(dump(back.getSTOC()), dump(toc->getSTOC()));
        EXPECT_EQ(localTableFiles(), tableFilesBefore);
        EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{});

        toc.reset();
        onSystem([](FilerQuillon* q) { q->snapshot_delete("snapA", "vol1"); });
        snapshots.clear();
    }
}

// An upload that fails on its third piece leaves no table on the volume and reports 1065
// with the path; the lock stays for the clean-up, which frees it.
TEST_F(StoreTest, UploadFailingOnPieceThreeLeavesNothing) {
    Snapshot* snap = snapshot("snapB");
    ASSERT_NE(snap, nullptr);
    StoreTOC toc(snap, "");
    fillTable(toc.m_STOC, 3000);
    toc.m_stocDataCollected = true;
    ASSERT_GT(expectedFile(toc).size(), 2048u);
    const std::string rule =
        "<sim-fault-add><call>file-write-file</call><pattern>*/.stoc.xml</pattern><nth>3</nth>"
        "<times>1</times><errno>13001</errno><reason>disk quota exceeded</reason>"
        "</sim-fault-add>";
    ASSERT_NE(toctest::started().world.sim(kAddress, rule), "");

    EXPECT_NE(toc.createSTOC(true), 0);
    EXPECT_FALSE(toc.isStocWritten());
    EXPECT_FALSE(remoteExists("/vol/vol1/.stoc.xml"));
    const std::vector<int> got = numbers(op->getErrorReports());
    ASSERT_EQ(got, std::vector<int>{1065});
    EXPECT_NE(op->getErrorReports().front()->getMessage().find("/vol/vol1/.stoc.xml"),
              std::string::npos);
    EXPECT_TRUE(toc.isPutFileLockHeld());
    EXPECT_TRUE(remoteExists("/vol/vol1/.kelvane_lock"));
    EXPECT_EQ(localTableFiles(), tableFilesBefore);

    EXPECT_EQ(toc.cleanupSTOC(false), 0);
    EXPECT_FALSE(toc.isPutFileLockHeld());
    EXPECT_FALSE(remoteExists("/vol/vol1/.kelvane_lock"));
}

// A lock held by another writer: without parallel operations the writer fails at once (one
// attempt, the busy report kept); with them it backs off, and once the other writer lets go it
// takes the lock and writes, leaving no report of the failed attempt.
TEST_F(StoreTest, LockHeldElsewhere) {
    Snapshot* snap = snapshot("snapC");
    ASSERT_NE(snap, nullptr);
    auto& world = toctest::started().world;

    {
        SCOPED_TRACE("parallel operations off");
        g_enableParallelOps = 0;
        putRemote("/vol/vol1/.kelvane_lock", "otherhost_4242 ");
        const int writesBefore = world.calls(kAddress, "file-write-file");
        StoreTOC toc(snap, "");
        fillTable(toc.m_STOC);
        toc.m_stocDataCollected = true;
        EXPECT_EQ(toc.createSTOC(true),
                  CRBL_LAYERED_CODE(CRBL_SBL, SBL_FILERVOLUME, CRBL_ERROR_BUSY));
        EXPECT_EQ(world.calls(kAddress, "file-write-file") - writesBefore, 1);
        EXPECT_FALSE(toc.isPutFileLockHeld());
        EXPECT_FALSE(remoteExists("/vol/vol1/.stoc.xml"));
        EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{1016});
        op->clearErrorReports();
    }
    {
        SCOPED_TRACE("parallel operations on");
        g_enableParallelOps = 1;
        g_QuillonNumRetries = 1;
        g_QuillonRetrySleep = 1;
        putRemote("/vol/vol1/.kelvane_lock", "otherhost_4242 ");
        // The other writer finishes while this one waits: once this one has read the lock file
        // back and found it held, the other deletes it.
        const int readsBefore = world.calls(kAddress, "file-read-file");
        std::thread other([&world, readsBefore] {
            kvtest::WaitUntil(
                [&] { return world.calls(kAddress, "file-read-file") > readsBefore; },
                "the writer reading the held lock file back");
            httplib::Client client(kAddress, 80);
            client.set_basic_auth("root", "simpw");
            client.Post("/qapi/storage",
                        "<qapi version=\"1.15\"><file-delete-file><path>/vol/vol1/.kelvane_lock"
                        "</path></file-delete-file></qapi>",
                        "text/xml");
        });
        StoreTOC toc(snap, "");
        fillTable(toc.m_STOC);
        toc.m_stocDataCollected = true;
        const int status = toc.createSTOC(true);
        other.join();
        EXPECT_EQ(status, 0) << optest::messages(op->getErrorReports());
        EXPECT_TRUE(toc.isPutFileLockHeld());
        EXPECT_TRUE(remoteExists("/vol/vol1/.stoc.xml"));
        EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{});
        EXPECT_EQ(toc.cleanupSTOC(false), 0);
    }
}

// Nothing collected, nothing written; a snapshot without a table, or with a file that is no
// table, reads as an empty table with its reports, and no local file stays behind.
TEST_F(StoreTest, FailuresLeaveNothingBehind) {
    Snapshot* snap = snapshot("snapD");
    ASSERT_NE(snap, nullptr);
    {
        StoreTOC toc(snap, "");
        fillTable(toc.m_STOC);
        EXPECT_EQ(toc.createSTOC(true), kNotInitialized);
        EXPECT_FALSE(remoteExists("/vol/vol1/.kelvane_lock"));
        EXPECT_FALSE(remoteExists("/vol/vol1/.stoc.xml"));
    }
    takeSnapshot("snapD");
    {
        StoreTOC toc(snap, "");
        STOC_info stale;
        STOC_info* read = &stale;
        EXPECT_EQ(toc.readSTOC(read), kNotFound);
        EXPECT_EQ(read, nullptr);
        EXPECT_FALSE(toc.isStocRead());
        EXPECT_EQ(numbers(op->getErrorReports()), std::vector<int>{1067});
        EXPECT_EQ(localTableFiles(), tableFilesBefore);
        op->clearErrorReports();
    }
    putRemote("/vol/vol1/.stoc.xml", "<?xml version=\"1.0\"?>\n<table/>\n");
    takeSnapshot("snapE");
    Snapshot* refused = snapshot("snapE");
    ASSERT_NE(refused, nullptr);
    {
        StoreTOC toc(refused, "");
        STOC_info* read = nullptr;
        EXPECT_EQ(toc.readSTOC(read), kParseFailed);
        EXPECT_EQ(read, nullptr);
        EXPECT_FALSE(toc.isStocRead());
        EXPECT_EQ(numbers(op->getErrorReports()), (std::vector<int>{1081, 2827}));
        EXPECT_EQ(localTableFiles(), tableFilesBefore);
    }
}

// Local files are private: mode 0600, empty, a new name each time.
TEST(StocTempFile, PrivateAndUnique) {
    std::string a, b;
    ASSERT_EQ(SnapshotTOC::makeStocTempFile(a), 0);
    ASSERT_EQ(SnapshotTOC::makeStocTempFile(b), 0);
    EXPECT_NE(a, b);
    for (const std::string& path : {a, b}) {
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
        unlink(path.c_str());
    }
}

}  // namespace

namespace {

// The disk groups of a table, one line each: the texts, then the LUN records as storage system,
// volume and LUN name.
std::string dumpDiskGroups(const STOC_info& info) {
    std::string out;
    auto t = [&](const char* v) { out += std::string(v != nullptr ? v : "(null)") + "|"; };
    for (const STOC_dginfo* d = info.dg_info; d != nullptr; d = d->next) {
        for (const char* v : {d->dg_name, d->dg_id, d->dg_type, d->lun_list, d->dg_config_info})
            t(v);
        for (const STOC_luninfo* l = d->lun_info; l != nullptr; l = l->next)
            out += std::string(l->filer_name) + ":" + l->filervol_name + "/" + l->lun_name + ";";
        out += "\n";
    }
    return out;
}

// The disk-group section: defaults for an absent id and type, the older name of the
// configuration text, the version 1.0 LUN list (only when the general information before it
// says 1.0), file order.
TEST_F(StoreTest, DiskGroupSectionRead) {
    Snapshot* snap = snapshot("snapF");
    ASSERT_NE(snap, nullptr);
    auto general = [](const char* version) {
        return std::string("<general-info><stoc-version> ") + version +
               " </stoc-version></general-info>";
    };
    const std::string lunList = "<lun-list> /vol/vol1/lun1,/vol/vol1/qt1/lun2, </lun-list>";
    struct Case {
        const char* name;
        std::string body;
        const char* expected;
    } cases[] = {
        {"defaults", general("1.7") + "<dg-info><dg><dg-name> dg1 </dg-name></dg></dg-info>",
         "dg1||dedicated|(null)|(null)|\n"},
        {"older configuration name",
         general("1.7") +
             "<dg-info><dg><dg-name>dg1</dg-name><dg-consistency-cookie> c1 "
             "</dg-consistency-cookie></dg><dg><dg-name>dg2</dg-name><dg-config-info>c2"
             "</dg-config-info><dg-consistency-cookie>c3</dg-consistency-cookie><dg-type>"
             "shared</dg-type><dg-id>77</dg-id></dg></dg-info>",
         "dg1||dedicated|(null)|c1|\ndg2|77|shared|(null)|c3|\n"},
        {"version 1.0 LUN list",
         general("1.0") + "<dg-info><dg><dg-name>dg1</dg-name>" + lunList + "</dg></dg-info>",
         "dg1||dedicated|/vol/vol1/lun1,/vol/vol1/qt1/lun2,|(null)|sys1:/vol/vol1/lun1;"
         "sys1:/vol/vol1/qt1/lun2;\n"},
        {"version 1.7 LUN list",
         general("1.7") + "<dg-info><dg><dg-name>dg1</dg-name>" + lunList + "</dg></dg-info>",
         "dg1||dedicated|/vol/vol1/lun1,/vol/vol1/qt1/lun2,|(null)|\n"},
        {"disk groups before the version",
         "<dg-info><dg><dg-name>dg1</dg-name>" + lunList + "</dg></dg-info>" + general("1.0"),
         "dg1||dedicated|/vol/vol1/lun1,/vol/vol1/qt1/lun2,|(null)|\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ASSERT_EQ(SnapshotTOC::makeStocTempFile(path), 0);
        {
            std::ofstream out(path);
            out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<stoc>" << c.body << "</stoc>\n";
        }
        StoreTOC toc(snap, "");
        EXPECT_EQ(toc.parseSTOCFile(path.c_str()), 0) << optest::messages(op->getErrorReports());
        EXPECT_EQ(dumpDiskGroups(toc.getSTOC()), c.expected);
        unlink(path.c_str());
    }
    // A version 1.0 list with an empty entry cannot be read.
    std::string path;
    ASSERT_EQ(SnapshotTOC::makeStocTempFile(path), 0);
    {
        std::ofstream out(path);
        out << "<stoc>" << general("1.0")
            << "<dg-info><dg><dg-name>dg1</dg-name><lun-list>/vol/vol1/lun1,,/vol/vol1/lun2"
               "</lun-list></dg></dg-info></stoc>\n";
    }
    StoreTOC toc(snap, "");
    EXPECT_NE(toc.parseSTOCFile(path.c_str()), 0);
    EXPECT_EQ(toc.getSTOC().dg_info, nullptr);
    unlink(path.c_str());
}

// The names a command takes from the table: LUNs as storage names that no program reads as an
// option, mount points absolute. The disk-group and host-volume names need their volume
// manager, which this world has not got (the scenarios of snap restore show them).
TEST_F(StoreTest, NamesOfTheTableChecked) {
    Snapshot* snap = snapshot("snapN");
    ASSERT_NE(snap, nullptr);
    auto lun = [](const char* filer, const char* volume, const char* name) {
        return std::string("<lun-info><lun><lun-name> ") + name + " </lun-name><filer-name> " +
               filer + " </filer-name><filervol-name> " + volume +
               " </filervol-name></lun></lun-info>";
    };
    auto fs = [](const char* mountPoint) {
        return std::string("<fs><fs-type> ufs </fs-type><fs-mntpt> ") + mountPoint +
               " </fs-mntpt></fs>";
    };
    auto device = [](const std::string& body) {
        return "<basedevice-info><basedevice>" + body + "</basedevice></basedevice-info>";
    };
    struct Case {
        const char* name;
        std::string body;
        const char* refused;  // null: the table passes
    } cases[] = {
        {"as collected", device(lun("sys1", "/vol/vol1", "lun1") + fs("/mnt/raw data")), nullptr},
        {"LUN in a qtree", device(lun("sys1", "/vol/vol1", "qt1/lun-1")), nullptr},
        {"LUN read as an option", device(lun("sys1", "/vol/vol1", "-rf")), "sys1:/vol/vol1/-rf"},
        {"LUN without its system", device(lun("", "/vol/vol1", "lun1")), ":/vol/vol1/lun1"},
        {"LUN outside /vol", device(lun("sys1", "/etc", "lun1")), "sys1:/etc/lun1"},
        {"LUN without a name", device(lun("sys1", "/vol/vol1", "")), "sys1:/vol/vol1/"},
        {"disk-group LUN",
         "<dg-info><dg><dg-name> dg1 </dg-name>" + lun("sys1", "/vol/vol1", "-x") +
             "</dg></dg-info>",
         "sys1:/vol/vol1/-x"},
        {"relative mount point", device(lun("sys1", "/vol/vol1", "lun1") + fs("mnt/raw")),
         "mnt/raw"},
        {"empty mount point", device(fs("")), "\"\""},
        {"partition mount point",
         device("<partition-info><partition>" + fs("-r") + "</partition></partition-info>"),
         "\"-r\""},
        {"NFS mount point", "<nfs-info><nfs>" + fs("x\ty") + "</nfs></nfs-info>", "x?y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        ASSERT_EQ(SnapshotTOC::makeStocTempFile(path), 0);
        {
            std::ofstream out(path);
            out << "<stoc><general-info><stoc-version> 1.7 </stoc-version></general-info>" << c.body
                << "</stoc>\n";
        }
        op->clearErrorReports();
        StoreTOC toc(snap, "");
        ASSERT_EQ(toc.parseSTOCFile(path.c_str()), 0) << optest::messages(op->getErrorReports());
        const int status = toc.checkSTOCNames();
        const std::string reports = optest::messages(op->getErrorReports());
        if (c.refused == nullptr) {
            EXPECT_EQ(status, 0) << reports;
            EXPECT_TRUE(op->getErrorReports().empty()) << reports;
        } else {
            EXPECT_EQ(status, 225010);
            ASSERT_EQ(op->getErrorReports().size(), 1u) << reports;
            EXPECT_EQ(op->getErrorReports().front()->getMessageNumber(), 1090);
            EXPECT_NE(reports.find(c.refused), std::string::npos) << reports;
        }
        unlink(path.c_str());
    }
    op->clearErrorReports();
}

// Files that are already local: a dataset restore's own table file, and in debug mode the test
// source named after the snapshot and its volume. Each is parsed where it lies, nothing is
// fetched, and the file stays.
TEST_F(StoreTest, LocalSourcesAreReadInPlace) {
    struct Case {
        const char* name;
        int cmdType;
        bool debugSource;
        std::string path;
    } cases[] = {
        {"dataset snapshot restore", KVAPI_DATASET_SNAP_RESTORE, false, ""},
        {"debug source", SNAP_CONNECT, true, "/tmp/stoc_snapH.sys1_vol1"},
    };
    const int savedDebug = g_DebugModeEnabled;
    const int savedLocal = g_testonly_read_local_stoc_file;
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_deleteStocTempFile = 1;
        toctest::Command command(c.cmdType);
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(&command, "sys1:/vol/vol1", "", "snapH", sp), 0);
        int status = 0;
        Snapshot* snap = Snapshot::acquire(&command, status, *sp);
        delete sp;
        ASSERT_NE(snap, nullptr) << status;
        {
            StoreTOC written(snap, "");
            fillTable(written.m_STOC);
            if (c.path.empty()) {
                ASSERT_EQ(SnapshotTOC::makeStocTempFile(c.path), 0);
            }
            ASSERT_EQ(written.createSTOCFile(c.path.c_str()), 0);
        }
        if (c.debugSource) {
            g_DebugModeEnabled = 1;
            g_testonly_read_local_stoc_file = 1;
        } else {
            command.setStocFilePath(c.path);
        }
        const int readsBefore = toctest::started().world.calls(kAddress, "file-read-file");
        StoreTOC toc(snap, "");
        STOC_info* read = nullptr;
        EXPECT_EQ(toc.readSTOC(read), 0) << optest::messages(command.getErrorReports());
        g_DebugModeEnabled = savedDebug;
        g_testonly_read_local_stoc_file = savedLocal;
        EXPECT_EQ(read, &toc.getSTOC());
        EXPECT_STREQ(toc.getSTOC().host_os_version, "Generic_147148-26");
        EXPECT_EQ(toctest::started().world.calls(kAddress, "file-read-file"), readsBefore);
        EXPECT_EQ(access(c.path.c_str(), F_OK), 0);
        // The debug source is never to be removed, for the rest of the process.
        if (c.debugSource) {
            EXPECT_EQ(g_deleteStocTempFile, 0);
        }
        unlink(c.path.c_str());
        Snapshot::release(snap);
    }
    g_deleteStocTempFile = 1;
}

// The debug source names one file beside its prefix: a snapshot name with a "/" cannot make it
// read a file elsewhere.
TEST_F(StoreTest, DebugSourceStaysBesideItsPrefix) {
    const int savedDebug = g_DebugModeEnabled;
    const int savedLocal = g_testonly_read_local_stoc_file;
    toctest::Command command(SNAP_CONNECT);
    SoftPointer* sp = nullptr;
    ASSERT_EQ(Snapshot::makeCname(&command, "sys1:/vol/vol1", "", "kvx/../kvtoc-outside", sp), 0);
    int status = 0;
    // The snapshot object already refuses a name whose short name holds a "/"; the table's
    // own guard is checked with such a name set on a table of a valid snapshot.
    EXPECT_EQ(Snapshot::acquire(&command, status, *sp), nullptr);
    EXPECT_EQ(status, 207010);
    delete sp;
    command.clearErrorReports();
    ASSERT_EQ(Snapshot::makeCname(&command, "sys1:/vol/vol1", "", "kvtoc-outside", sp), 0);
    Snapshot* snap = Snapshot::acquire(&command, status, *sp);
    delete sp;
    ASSERT_NE(snap, nullptr) << status;
    // A readable table where the name would lead, outside the prefix.
    const std::string prefixDir =
        std::string(config_get_string("testonly-local-stoc-file-prefix")) + "kvx";
    mkdir(prefixDir.c_str(), 0700);
    const std::string outside = prefixDir + "/../kvtoc-outside.sys1_vol1";
    {
        StoreTOC written(snap, "");
        fillTable(written.m_STOC);
        ASSERT_EQ(written.createSTOCFile(outside.c_str()), 0);
    }
    g_DebugModeEnabled = 1;
    g_testonly_read_local_stoc_file = 1;
    StoreTOC toc(snap, "");
    toc.setSnapName("kvx/../kvtoc-outside");
    STOC_info* read = nullptr;
    EXPECT_NE(toc.readSTOC(read), 0);
    g_DebugModeEnabled = savedDebug;
    g_testonly_read_local_stoc_file = savedLocal;
    EXPECT_EQ(read, nullptr);
    EXPECT_NE(optest::messages(command.getErrorReports()).find("1067:"), std::string::npos)
        << optest::messages(command.getErrorReports());
    g_deleteStocTempFile = 1;
    unlink(outside.c_str());
    rmdir(prefixDir.c_str());
    Snapshot::release(snap);
}

// A dataset restore fetches the snapshot's table into a file it hands to its operation, which
// keeps it for the restore's later steps.
TEST_F(StoreTest, DatasetRestoreKeepsTheFetchedFile) {
    op = std::make_unique<toctest::Command>(KVAPI_DATASET_RESTORE);
    Snapshot* snap = snapshot("snapI");
    ASSERT_NE(snap, nullptr);
    {
        StoreTOC toc(snap, "");
        fillTable(toc.m_STOC);
        toc.m_stocDataCollected = true;
        ASSERT_EQ(toc.createSTOC(false), 0) << optest::messages(op->getErrorReports());
        takeSnapshot("snapI");
        ASSERT_EQ(toc.cleanupSTOC(false), 0);
    }
    StoreTOC back(snap, "");
    STOC_info* read = nullptr;
    ASSERT_EQ(back.readSTOC(read), 0) << optest::messages(op->getErrorReports());
    const std::string kept = op->getStocFilePath();
    ASSERT_FALSE(kept.empty());
    EXPECT_NE(readLocal(kept).find("<stoc>"), std::string::npos);
    EXPECT_STREQ(back.getSTOC().snap_name, "snapA");
    unlink(kept.c_str());
}

}  // namespace
