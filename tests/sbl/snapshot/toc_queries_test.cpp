// Read-only questions on a table of contents built in memory as a read leaves it: file-system
// look-ups, whole-table lists, LUN look-ups across the names of a storage system, device paths,
// the disk-group comparison before a restore, NFS directories and qtrees, LUN sizes and raw
// LUNs. Storage systems and addresses come from the snapshot folder's storage-sim world.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/host/DiskGroup.h"
#include "sbl/host/FileSystem.h"
#include "sbl/host/HostFile.h"
#include "sbl/host/HostVolume.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerFile.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// The not-found answers are not interchangeable. Asking for the storage directory of "/mnt/none",
// which the table does not know, expects kNotFound, while "/mnt/part", which is recorded but not
// as NFS, expects CRBL_ERROR_NOT_FOUND. These are return statuses; the short numbers in the tests,
// such as "1841", are message numbers of error reports and are checked separately.
constexpr int kNotFound = 225006;
constexpr int kInvalidName = 225010;
constexpr int kParseFailed = 225029;
constexpr int kBadStoc = 225030;
constexpr int kLunNotFound = 225046;
constexpr int kDgNotFound = 225851;
constexpr int kChanges = 225852;
constexpr int kNotRead = 225256;

using Names = std::vector<std::string>;

// Opens the protected state of SnapshotTOC so that a test can fill the table by hand, with no file
// behind it. Filling it is not enough: until markRead() has run, the queries answer kNotRead,
// which one test below relies on.
class QueryToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    STOC_info& table() { return m_STOC; }
    // Both versions matter as well as the flag. A test that sets stoc_version to "1.0" makes
    // getPathList refuse, and one that sets product_version to "unknown" makes getLunSizeFromSTOC
    // fail, so the defaults here must stay values that the queries accept.
    void markRead(const char* version = "1.7") {
        m_stocRead = true;
        stocSetText(m_STOC.stoc_version, version);
        stocSetText(m_STOC.product_version, "7.1");
    }
};

// The default "rw" applies only when the argument is left out. An explicit nullptr is passed on to
// stocSetText, which is how tests build a record that has no type or no options.
void setFs(STOC_fsinfo& fs, const char* type, const char* mntpt, const char* options = "rw") {
    stocSetText(fs.fs_type, type);
    stocSetText(fs.fs_mntpt, mntpt);
    stocSetText(fs.fs_mnt_options, options);
}

// Builds a free-standing record that the caller must hang into a disk group or a base device,
// since nothing here keeps it. The queries join its parts into a full name: lun("qt1/lun2",
// "sys2", "/vol/vol2") is listed as "sys2:/vol/vol2/qt1/lun2". Paths and device configuration are
// unset unless given, and the multipath type is "mpxio".
STOC_luninfo* lun(const char* name, const char* filer = "sys1", const char* volume = "/vol/vol1",
                  const char* paths = nullptr, const char* config = nullptr,
                  const char* mptype = "mpxio") {
    auto* rec = new STOC_luninfo;
    stocSetText(rec->lun_name, name);
    stocSetText(rec->filer_name, filer);
    stocSetText(rec->filervol_name, volume);
    stocSetText(rec->path_list, paths);
    stocSetText(rec->device_config, config);
    stocSetText(rec->mptype, mptype);
    return rec;
}

// Appends to the table, so disk groups and their LUNs keep the order in which a test names them;
// tests rely on this when they take dg->lun_info as the first LUN and its next as the second. The
// volume manager is set to "svm", and a test that needs another one overwrites it through the
// returned record.
STOC_dginfo* addDg(STOC_info& t, const char* name, std::vector<STOC_luninfo*> luns = {},
                   const char* type = "dedicated") {
    auto* dg = new STOC_dginfo;
    stocSetText(dg->vm_name, "svm");
    stocSetText(dg->vm_version, "1.0");
    stocSetText(dg->dg_name, name);
    stocSetText(dg->dg_type, type);
    for (STOC_luninfo* l : luns) stocAppend(dg->lun_info, l);
    stocAppend(t.dg_info, dg);
    return dg;
}

// Takes the disk group rather than the table, because host volumes hang below their group and a
// mount point found on one also identifies that group.
STOC_hvinfo* addHv(STOC_dginfo* dg, const char* name, const char* type = nullptr,
                   const char* mntpt = nullptr, const char* options = "rw") {
    auto* hv = new STOC_hvinfo;
    stocSetText(hv->hv_name, name);
    // With neither type nor mount point, fs_info stays as constructed and the options are ignored.
    // That is the shape of a host volume without a file system, which the look-ups have to step
    // over.
    if (type != nullptr || mntpt != nullptr) setFs(hv->fs_info, type, mntpt, options);
    stocAppend(dg->hv_info, hv);
    return hv;
}

// The three shapes a base device can have: no file system at all, a file system directly on the
// device, or one on its first partition. The raw LUN queries list devices of the first shape.
enum BdKind { kRaw, kDirect, kPartition };

// The file system pointers are allocated only for the kind that uses them, so a raw device keeps
// neither, and its mntpt and type arguments have no effect. The record takes over the LUN passed
// in.
STOC_basedeviceinfo* addBd(STOC_info& t, STOC_luninfo* l, BdKind kind = kRaw,
                           const char* mntpt = nullptr, const char* type = "ufs") {
    auto* bd = new STOC_basedeviceinfo;
    if (kind == kDirect) {
        bd->fsinfo = new STOC_fsinfo;
        setFs(*bd->fsinfo, type, mntpt);
    } else if (kind == kPartition) {
        bd->partition_info = new STOC_partitioninfo;
        setFs(bd->partition_info->fs_info, type, mntpt);
    }
    // Assigned, not appended, so the device starts with the one LUN given. A test that wants a
    // second one chains it through lun_info->next.
    bd->lun_info = l;
    stocAppend(t.basedevice_info, bd);
    return bd;
}

// The file system record is created even when type and options are null, so an NFS entry without a
// type can be built. The qtrees are independent of the directory name: a directory may lie below
// qt7 while the record lists no qtree, and tests use that difference.
STOC_nfsinfo* addNfs(STOC_info& t, const char* dir, const char* mntpt, const char* type = "nfs",
                     const char* options = "rw", std::vector<const char*> qtrees = {}) {
    auto* nfs = new STOC_nfsinfo;
    stocSetText(nfs->filerdir_name, dir);
    nfs->fsinfo = new STOC_fsinfo;
    setFs(*nfs->fsinfo, type, mntpt, options);
    for (const char* q : qtrees) {
        auto* rec = new STOC_qtreeinfo;
        stocSetText(rec->qtree_name, q);
        stocAppend(nfs->qtree_info, rec);
    }
    stocAppend(t.nfs_info, nfs);
    return nfs;
}

// Turns each soft pointer into "Class name", for example "Viziz sys1:/vol/vol1/lun1", so that a
// single comparison covers class, name, order and count. The pointers stay with the caller, who
// still has to clear the list.
Names names(const std::list<SoftPointer*>& list) {
    Names out;
    for (const SoftPointer* sp : list) out.push_back(sp->getClassName() + " " + sp->getName());
    return out;
}

// A host with one interface from which every storage system answers.
class HostOs : public dgtest::OsDouble {
  public:
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        addresses.push_back("127.0.0.1");
        interfaces.push_back("lo0");
        return 0;
    }
    int ping(const std::string&, const std::string&, bool& alive, std::string&) override {
        alive = true;
        return 0;
    }
    // NFS mounts: mount point → "<system>:<path>".
    int getFileSystemDevice(const std::string& mount, bool, std::string& device,
                            std::string&) override {
        auto found = nfsMounts.find(mount);
        // The mount point has to match exactly, as a map look-up does; nothing trims a trailing
        // "/" here. With nfsMounts empty, as it is unless a test fills it, every mount point is
        // answered as not found.
        if (found == nfsMounts.end()) return CRBL_ERROR_NOT_FOUND;
        device = found->second;
        return 0;
    }
    std::map<std::string, std::string> nfsMounts;
};

// Owns one operation, one snapshot and two tables of that snapshot. SetUp() installs the doubles
// and calls start(); tests that need an untouched table for each row call start() again, and
// TearDown() goes through the same stop() that start() uses.
class QueriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        // The multipath double is registered under the type that the storage interface reports, so
        // a look-up by that type reaches it. The pointers mp and os are kept because tests script
        // them afterwards, through mp->partitioned and os->nfsMounts.
        mp = doubles.reg<MpAssistant, dgtest::MpDouble>(StorageInterface::Instance().GetMPType());
        doubles.reg<VmAssistant, dgtest::VmDouble>();
        os = doubles.reg<OsAssistant, HostOs>();
        assttest::emptyRegistry<FsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        assttest::emptyRegistry<ClusterAssistant>();
        // Comes last, so that the operation and the snapshot are created with the doubles and the
        // emptied registries already in place.
        start();
    }
    void TearDown() override { stop(); }
    // Undoes start() in reverse: the tables hold the snapshot, and the snapshot was acquired
    // through the operation, so they go in that order. It has to cope with nothing being there,
    // since start() calls it before the first build and TearDown() also runs when SetUp() ended
    // early. Clearing the snapshot pointer keeps a second call from releasing it twice.
    void stop() {
        toc.reset();
        other.reset();
        if (snapshot != nullptr) Snapshot::release(snapshot);
        snapshot = nullptr;
        if (op) op->deinit();
        op.reset();
        SblDataBank::removeAll();
    }
    // A fresh operation and an empty, read table of sys1:/vol/vol1:<snap>.
    void start(const char* snap = "nightly", command_info* info = nullptr) {
        // Tears down the previous round first, which lets a row loop call start() repeatedly.
        // Record pointers taken from an earlier table are dangling after this, so those loops fill
        // the table only once start() has returned.
        stop();
        op = std::make_unique<toctest::Command>(SNAP_RESTORE);
        op->setCaller(0, "root");
        if (info != nullptr) {
            // The fatal assertions in this helper need a function that returns void, which is why
            // the results are left in members instead of being returned.
            ASSERT_EQ(op->initCommand(info), 0);
        }
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", "", snap, sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        // The name is needed only for the acquire. Deleting it before the check below means it is
        // freed even when no snapshot came back.
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        toc = std::make_unique<QueryToc>(snapshot, "");
        toc->markRead();
        // Both tables belong to the same snapshot, so in a comparison the roles of live and
        // snapshot side come from the argument order and not from the objects themselves.
        other = std::make_unique<QueryToc>(snapshot, "");
        other->markRead();
    }
    // Collects message numbers, not status codes, and looks at error reports only, leaving
    // warnings out. They become strings so that they can be compared with a Names literal and
    // print readably on failure.
    Names reportNumbers() {
        Names numbers;
        for (const ErrorReport* r : op->getErrorReports())
            numbers.push_back(std::to_string(r->getMessageNumber()));
        return numbers;
    }
    // Takes the first report with that number. If there is none, the empty text makes the caller's
    // comparison with the expected message fail.
    std::string reportText(int number) {
        for (const ErrorReport* r : op->getErrorReports())
            if (r->getMessageNumber() == number) return r->getMessage();
        return "";
    }

    assttest::Doubles doubles;
    dgtest::MpDouble* mp = nullptr;
    HostOs* os = nullptr;
    std::unique_ptr<toctest::Command> op;
    Snapshot* snapshot = nullptr;
    std::unique_ptr<QueryToc> toc;
    std::unique_ptr<QueryToc> other;  // a second table of the same snapshot
};

// ---- file systems ---------------------------------------------------------------------------

// Where a mount point is found: host volumes first (narrowed by a disk-group name), then base
// devices (their own file system or their first partition's) and NFS, which no disk-group name
// narrows; a trailing "/" on either side does not matter; only the section's out value is set.
TEST_F(QueriesTest, FileSystemLookups) {
    STOC_info& t = toc->table();
    STOC_dginfo* dg1 = addDg(t, "dg1");
    // Placed ahead of the mounted volume, so the search has to pass a record that has no mount
    // point before it reaches the match.
    addHv(dg1, "/dev/md/dg1/dsk/hv0");  // no file system
    // Recorded with a trailing "/" but asked for without one, while the row "/mnt/both/" tests the
    // opposite case.
    STOC_hvinfo* hv1 = addHv(dg1, "/dev/md/dg1/dsk/hv1", "ufs", "/mnt/dg1/");
    STOC_dginfo* dg2 = addDg(t, "dg2");
    STOC_hvinfo* hv2 = addHv(dg2, "/dev/md/dg2/dsk/hv1", "ufs", "/mnt/both");
    addBd(t, lun("raw"));
    // The same mount point as on dg2. Without a disk-group name the host volume wins; with "dg1"
    // the search skips dg2, finds nothing in dg1 and goes on to this base device.
    STOC_basedeviceinfo* direct = addBd(t, lun("lun_d"), kDirect, "/mnt/both");
    STOC_basedeviceinfo* part = addBd(t, lun("lun_p"), kPartition, "/mnt/part");
    STOC_nfsinfo* nfs = addNfs(t, "sys1:/vol/vol2/qt2", "/mnt/nfs", "nfs4");

    enum Section { kNone, kDg, kBd, kNfs };
    struct Row {
        const char* mntPoint;
        const char* dgName;
        int status;
        Section section;
        // An untyped pointer lets one column hold a disk group, a base device or an NFS record;
        // the section column tells which out parameter must equal it.
        const void* record;  // the section's record
        const STOC_fsinfo* fs;
    };
    // The name "nosuchdg" loses "/mnt/dg1", which exists only on a host volume, but not
    // "/mnt/nfs/", because the name does not narrow the NFS section. The last two rows show that a
    // whole mount point has to match: neither the parent "/mnt" nor the path "/mnt/nfs/x" below
    // one is accepted.
    const std::vector<Row> rows = {
        {"/mnt/dg1", "", 0, kDg, dg1, &hv1->fs_info},
        {"/mnt/dg1", "dg1", 0, kDg, dg1, &hv1->fs_info},
        {"/mnt/both/", "", 0, kDg, dg2, &hv2->fs_info},
        {"/mnt/both", "dg1", 0, kBd, direct, direct->fsinfo},
        {"/mnt/part", "", 0, kBd, part, &part->partition_info->fs_info},
        {"/mnt/nfs/", "nosuchdg", 0, kNfs, nfs, nfs->fsinfo},
        {"/mnt/dg1", "nosuchdg", kNotFound, kNone, nullptr, nullptr},
        {"/mnt", "", kNotFound, kNone, nullptr, nullptr},
        {"/mnt/nfs/x", "", kNotFound, kNone, nullptr, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mntPoint) + " dg '" + row.dgName + "'");
        // A marker that is compared but never dereferenced. Unlike null, it tells an out parameter
        // that was left alone from one that was set to null.
        auto* const unset = reinterpret_cast<void*>(1);
        STOC_fsinfo* fs = nullptr;
        auto* dg = static_cast<STOC_dginfo*>(unset);
        auto* bd = static_cast<STOC_basedeviceinfo*>(unset);
        auto* nf = static_cast<STOC_nfsinfo*>(unset);
        EXPECT_EQ(toc->get_fs_info(row.mntPoint, row.dgName, fs, &dg, &bd, &nf), row.status);
        EXPECT_EQ(fs, row.fs);
        EXPECT_EQ(dg, row.section == kDg ? row.record : unset);
        EXPECT_EQ(bd, row.section == kBd ? row.record : unset);
        EXPECT_EQ(nf, row.section == kNfs ? row.record : unset);
        // fileSystemNameInTOC takes no disk-group name, so its answer can be compared with the
        // row's status only where the row does not narrow the search either.
        if (row.dgName[0] == '\0') {
            EXPECT_EQ(toc->fileSystemNameInTOC(row.mntPoint), row.status == 0);
        }
    }

    bool inDg = false;
    EXPECT_EQ(toc->isFileSystemInDgInfo("/mnt/dg1", inDg), 0);
    EXPECT_TRUE(inDg);
    // Finding the file system outside the disk groups is still a success. The status says whether
    // the question could be answered, and the flag, still true from the call before, has to be
    // changed to false.
    EXPECT_EQ(toc->isFileSystemInDgInfo("/mnt/part", inDg), 0);
    EXPECT_FALSE(inDg);
    std::string dir;
    EXPECT_EQ(toc->getFilerDirFullNameFromSTOC("/mnt/nfs", dir), 0);
    EXPECT_EQ(dir, "sys1:/vol/vol2/qt2");
    EXPECT_EQ(toc->getFilerDirFullNameFromSTOC("/mnt/part", dir), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(toc->getFilerDirFullNameFromSTOC("/mnt/none", dir), kNotFound);
}

// A table neither read nor collected answers 225256 and leaves the caller's lists alone.
TEST_F(QueriesTest, QueriesRefuseATableNeitherReadNorCollected) {
    QueryToc fresh(snapshot, "");
    // The table holds the very directory and mount point asked for below, so a refusal cannot be
    // confused with a record that is simply absent.
    addNfs(fresh.table(), "sys1:/vol/vol1/qt1", "/mnt/nfs");
    STOC_fsinfo* fs = nullptr;
    EXPECT_EQ(fresh.get_fs_info("/mnt/nfs", "", fs), kNotRead);
    // A plain bool cannot carry the status, so a table that was not read looks the same here as
    // one without the file system.
    EXPECT_FALSE(fresh.fileSystemNameInTOC("/mnt/nfs"));
    // The list starts with an entry, so a call that cleared it before refusing would be noticed as
    // well as one that added to it.
    Names before = {"kept"};
    std::list<std::string> list(before.begin(), before.end());
    EXPECT_EQ(fresh.getRawLunListFromSTOC(list), kNotRead);
    EXPECT_EQ(fresh.getQtreeListForNFSFromSTOC("sys1:/vol/vol1/qt1", list), kNotRead);
    EXPECT_EQ(Names(list.begin(), list.end()), before);
    STOC_luninfo* rec = nullptr;
    EXPECT_EQ(fresh.get_lun_info("sys1:/vol/vol1/lun1", rec), kNotRead);
    std::list<SoftPointer*> luns;
    SoftPointerList missing;
    EXPECT_EQ(fresh.getRawLunsFromSTOC(luns), kNotRead);
    EXPECT_EQ(fresh.findRawLunsInSTOC(luns, missing, true), kNotRead);
    std::string device = "sys1:/vol/vol1/qt1", type, options;
    EXPECT_EQ(fresh.getFsTypeAndMntOpts(device, type, options), kNotRead);
    // Starts as true because isNfsFileSpec is expected to reset this flag even when it refuses the
    // table. Nothing is expected of supported in that case.
    bool isNfs = true, supported = true;
    EXPECT_EQ(fresh.isNfsFileSpec("/mnt/nfs", isNfs, false, supported), kNotRead);
    EXPECT_FALSE(isNfs);
}

// NFS is any type containing "nfs"; the version check asks the recorded storage system whether
// it still serves the version of the recorded type and options (the simulator serves 3, not
// 4); a directory without a storage-system part is reported.
TEST_F(QueriesTest, NfsFileSpecAndItsVersion) {
    STOC_info& t = toc->table();
    addNfs(t, "sys1:/vol/vol1/a", "/mnt/v4type", "nfs4");
    addNfs(t, "sys1:/vol/vol1/b", "/mnt/v3", "nfs", "rw,vers=3");
    addNfs(t, "sys1:/vol/vol1/c", "/mnt/v4", "nfs", "vers=4");
    addNfs(t, "nocolon", "/mnt/bad", "nfs", "vers=3");
    // An entry in the NFS section without a type. It has to come out as not NFS, which shows that
    // the type text decides and not the section where the record was found.
    addNfs(t, "sys1:/vol/vol1/d", "/mnt/notype", nullptr, nullptr);
    addBd(t, lun("l1"), kDirect, "/mnt/ufs");
    struct Row {
        const char* mntPoint;
        bool check;
        int status;
        bool nfs;
        bool supported;
        Names reports;
    };
    // In the first row no version check is requested, so supported stays false although the file
    // system is NFS. In the last row the type is recognised before the directory name fails to
    // split, so nfs is true together with an error status.
    const std::vector<Row> rows = {
        {"/mnt/v4type", false, 0, true, false, {}},
        {"/mnt/ufs", true, 0, false, false, {}},
        {"/mnt/notype", true, 0, false, false, {}},
        {"/mnt/none", true, kNotFound, false, false, {}},
        {"/mnt/v3", true, 0, true, true, {}},
        {"/mnt/v4", true, 0, true, false, {}},
        {"/mnt/bad", true, CRBL_ERROR_INVALID_NAME, true, false, {"9798"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mntPoint);
        // The operation lives through the whole loop, so without this the reports of earlier rows
        // would be counted against later ones.
        op->clearErrorReports();
        // Both flags start as the opposite of what the row expects, so a call that forgets to set
        // one of them fails.
        bool isNfs = !row.nfs;
        bool supported = !row.supported;
        EXPECT_EQ(toc->isNfsFileSpec(row.mntPoint, isNfs, row.check, supported), row.status);
        EXPECT_EQ(isNfs, row.nfs);
        EXPECT_EQ(supported, row.supported);
        EXPECT_EQ(reportNumbers(), row.reports);
    }
    // The reports are cleared at the start of each row, so this text is still there only because
    // the row with the bad directory is the last one.
    EXPECT_EQ(reportText(9798), "Invalid storage system directory name nocolon\n");
}

// ---- whole-table lists ----------------------------------------------------------------------

TEST_F(QueriesTest, VolumeAndSystemLists) {
    STOC_info& t = toc->table();
    // The third LUN records its volume as "vol1" and the others as "/vol/vol1". Both spellings
    // have to end up as the single entry "sys1:/vol/vol1".
    addDg(t, "dg1", {lun("lun1"), lun("qt1/lun2"), lun("lun3", "sys1", "vol1")});
    addBd(t, lun("lun4", "sys2", "/vol/vol0"));
    addNfs(t, "sys1:/vol/vol2/qt2", "/mnt/nfs");
    addNfs(t, "sys1:/vol/vol1/qt1/dir", "/mnt/nfs2");

    // The list is extended, not replaced: the entry already present stays first, and the NFS
    // directory on the same volume adds no second one. New names follow in the order disk groups,
    // base devices, NFS.
    std::list<std::string> volumes = {"sys1:/vol/vol2"};
    EXPECT_EQ(toc->getFilerVolumeNameListFromStoc(volumes), 0);
    EXPECT_EQ(Names(volumes.begin(), volumes.end()),
              (Names{"sys1:/vol/vol2", "sys1:/vol/vol1", "sys2:/vol/vol0"}));
    std::list<std::string> filers;
    EXPECT_EQ(toc->getFilerNameListFromStoc(filers), 0);
    EXPECT_EQ(Names(filers.begin(), filers.end()), (Names{"sys1", "sys2"}));
    // Unlike the two lists above, this one is expected sorted as a whole, so the caller's
    // "sys9:/vol/z" moves from the front to the end, and the volume given beforehand appears once.
    std::list<std::string> all = {"sys9:/vol/z", "sys1:/vol/vol1"};
    EXPECT_EQ(toc->getAllSnapshotVols(all), 0);
    EXPECT_EQ(Names(all.begin(), all.end()),
              (Names{"sys1:/vol/vol1", "sys1:/vol/vol2", "sys2:/vol/vol0", "sys9:/vol/z"}));

    // An NFS directory that does not split ends the walk; the names found before it stay.
    addNfs(t, "garbage", "/mnt/bad");
    // Stands behind the bad entry, so sys3 showing up in a result would mean that the walk had
    // gone on past the failure.
    addNfs(t, "sys3:/vol/late", "/mnt/late");
    volumes.clear();
    EXPECT_EQ(toc->getFilerVolumeNameListFromStoc(volumes), kInvalidName);
    EXPECT_EQ(Names(volumes.begin(), volumes.end()),
              (Names{"sys1:/vol/vol1", "sys2:/vol/vol0", "sys1:/vol/vol2"}));
    filers.clear();
    EXPECT_EQ(toc->getFilerNameListFromStoc(filers), kInvalidName);
    // The list of systems behaves differently from the list of volumes: after the same bad entry
    // it is left empty, although sys1 and sys2 come earlier in the table.
    EXPECT_TRUE(filers.empty());
    all.clear();
    // This call answers with a status of its own in place of the invalid-name one. The single
    // report expected next also shows that the two failing list calls before it filed none.
    EXPECT_EQ(toc->getAllSnapshotVols(all), kParseFailed);
    EXPECT_EQ(reportNumbers(), Names{"2759"});
    EXPECT_EQ(reportText(2759), "Failed to parse snapshot nightly STOC file\n");
}

// The qtrees of one volume: a LUN's first path component ("-" at the root); an NFS directory,
// recorded under any name of its storage system, counts with its qtree only when the record
// lists that qtree.
TEST_F(QueriesTest, QtreesOfOneVolume) {
    STOC_info& t = toc->table();
    addDg(t, "dg1", {lun("lun1"), lun("qt1/lun2"), lun("qt3/lun5", "sys1", "/vol/vol2")});
    addBd(t, lun("qt4/lun4"));
    addBd(t, lun("qt5/lun6", "sys2"));
    addNfs(t, "sys1-alias:/vol/vol1/qt6/dir", "/mnt/a", "nfs", "rw", {"qt6"});
    // Its volume matches through the address form of the name, but the record lists no qtree, so
    // qt7 must stay out of the result. The entry above, given under an alias and listing qt6, is
    // the counterpart that counts.
    addNfs(t, "127.0.0.2:/vol/vol1/qt7", "/mnt/b");
    addNfs(t, "sys1:/vol/vol2/qt8", "/mnt/c", "nfs", "rw", {"qt8"});
    std::set<std::string> qtrees;
    EXPECT_EQ(toc->getQtreeListForFilerVol("sys1", "/vol/vol1", qtrees), 0);
    EXPECT_EQ(qtrees, (std::set<std::string>{"sys1:/vol/vol1/-", "sys1:/vol/vol1/qt1",
                                             "sys1:/vol/vol1/qt4", "sys1:/vol/vol1/qt6"}));

    // A directory that does not split makes the question fail even though the earlier entries
    // could be answered, and report 2767 is filed.
    addNfs(t, "nocolon", "/mnt/d");
    EXPECT_EQ(toc->getQtreeListForFilerVol("sys1", "/vol/vol1", qtrees), kInvalidName);
    EXPECT_EQ(reportNumbers(), Names{"2767"});
}

// The stack a snapshot was built on: the first mounted host volume's type with its disk
// group's volume manager, else a base device's type; the first LUN's multipath type; the
// outputs start empty.
TEST_F(QueriesTest, StackTypes) {
    // The build column is a plain function pointer, so the lambdas in the rows cannot capture
    // anything and get the table as their argument.
    struct Row {
        const char* what;
        void (*build)(STOC_info&);
        Names expected;  // file system, volume manager, multipath
    };
    const std::vector<Row> rows = {
        {"disk group with a mounted host volume",
         [](STOC_info& t) {
             STOC_dginfo* dg = addDg(t, "dg1", {lun("l1", "sys1", "/vol/vol1", "", "", "mpxio")});
             addHv(dg, "hv0");
             addHv(dg, "hv1", "ufs", "/mnt/a");
             // Carries a competing type and multipath name. Neither may win, because the disk
             // group already supplies "ufs" from its second volume and "mpxio" from its LUN.
             addBd(t, lun("l2", "sys1", "/vol/vol1", "", "", "other"), kDirect, "/mnt/b",
                   "otherfs");
         },
         {"ufs", "svm", "mpxio"}},
        {"raw LUNs only",
         [](STOC_info& t) {
             addBd(t, lun("l1", "sys1", "/vol/vol1", "", "", "mpxio"));
             addBd(t, lun("l2", "sys1", "/vol/vol1", "", "", "none"));
         },
         {"", "", "mpxio"}},
        {"no mounted host volume: the base device's type",
         [](STOC_info& t) {
             // The empty multipath type does not count as an answer, so the search goes on to the
             // base device's LUN and ends with "none".
             STOC_dginfo* dg = addDg(t, "dg1", {lun("l1", "sys1", "/vol/vol1", "", "", "")});
             addHv(dg, "hv0");
             // No host volume in either group is mounted, and the name expected is this group's
             // "othervm", not the "svm" of dg1 listed before it.
             stocSetText(addDg(t, "dg2")->vm_name, "othervm");
             addBd(t, lun("l2", "sys1", "/vol/vol1", "", "", "none"), kPartition, "/mnt/p",
                   "otherfs");
         },
         {"otherfs", "othervm", "none"}},
        {"empty table", [](STOC_info&) {}, {"", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start();
        row.build(toc->table());
        // The outputs start with text, so the empty-table row passes only if the call clears them
        // itself.
        std::string fs = "x", vm = "x", mpType = "x";
        EXPECT_EQ(toc->getStackTypesFromSTOC(fs, vm, mpType), 0);
        EXPECT_EQ((Names{fs, vm, mpType}), row.expected);
    }
}

// NFS records match by address whatever name the caller or the table used; the caller's
// device becomes the address form.
TEST_F(QueriesTest, NfsTypeAndOptionsByAddress) {
    STOC_info& t = toc->table();
    // Names the same directory as the next record but carries nothing useful. The expected "nfs"
    // and "vers=3" show that the search passes over it instead of stopping at the first matching
    // directory.
    addNfs(t, "sys1:/vol/vol1/plain", "/mnt/p", nullptr, nullptr);  // neither type nor options
    addNfs(t, "sys1:/vol/vol1/plain", "/mnt/q", "nfs", "vers=3");
    addNfs(t, "127.0.0.2:/vol/vol1/byaddr", "/mnt/r", "nfs4", nullptr);
    struct Row {
        const char* device;
        int status;
        const char* deviceAfter;
        const char* type;
        const char* options;
    };
    // The device is rewritten to the address form even when no record matches, as the third row
    // shows; only a name that cannot be split is left as given. Missing options come back as an
    // empty text with status 0.
    const std::vector<Row> rows = {
        {"127.0.0.2:/vol/vol1/plain", 0, "127.0.0.2:/vol/vol1/plain", "nfs", "vers=3"},
        {"sys1-alias:/vol/vol1/byaddr", 0, "127.0.0.2:/vol/vol1/byaddr", "nfs4", ""},
        {"sys1:/vol/vol1/other", CRBL_ERROR_NOT_FOUND, "127.0.0.2:/vol/vol1/other", "", ""},
        {"nocolon", CRBL_ERROR_INVALID_NAME, "nocolon", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.device);
        std::string device = row.device, type, options;
        EXPECT_EQ(toc->getFsTypeAndMntOpts(device, type, options), row.status);
        EXPECT_EQ(device, row.deviceAfter);
        EXPECT_EQ(type, row.type);
        EXPECT_EQ(options, row.options);
    }
}

// ---- LUNs and devices -----------------------------------------------------------------------

// A disk group's LUN is found under any name of its storage system, a raw LUN only under the
// recorded one; paths compare exactly.
TEST_F(QueriesTest, LunRecordsAcrossStorageNames) {
    STOC_info& t = toc->table();
    // The first LUN is recorded under the alias and asked for as sys1; the second is recorded as
    // sys1 and asked for by address. Between them they cover both sides of the name matching.
    STOC_dginfo* dg = addDg(t, "dg1", {lun("lun1", "sys1-alias"), lun("qt1/lun2")});
    STOC_basedeviceinfo* raw = addBd(t, lun("raw1"));
    struct Row {
        const char* name;
        int status;
        const STOC_luninfo* record;
    };
    // The row with "LUN1" differs from a recorded path only in case, and the sys2 row only in the
    // storage system; both must miss. The last row shows that a name without a system part is
    // treated as not found and not as invalid.
    const std::vector<Row> rows = {
        {"sys1:/vol/vol1/lun1", 0, dg->lun_info},
        {"127.0.0.2:/vol/vol1/qt1/lun2", 0, dg->lun_info->next},
        {"sys1:/vol/vol1/LUN1", kLunNotFound, nullptr},
        {"sys2:/vol/vol1/lun1", kLunNotFound, nullptr},
        {"sys1:/vol/vol1/raw1", 0, raw->lun_info},
        {"sys1-alias:/vol/vol1/raw1", kLunNotFound, nullptr},
        {"no-colon", kLunNotFound, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        STOC_luninfo* rec = nullptr;
        EXPECT_EQ(toc->get_lun_info(row.name, rec), row.status);
        EXPECT_EQ(rec, row.record);
    }
}

// The name and soft-pointer lists of disk groups and raw LUNs; a table without raw LUNs lists
// its disk-group LUNs and still answers not-found; a LUN whose soft pointer cannot be made
// empties the caller's list, entries it had before included.
TEST_F(QueriesTest, LunListsAndSoftPointers) {
    STOC_info& t = toc->table();
    addDg(t, "dg1", {lun("lun1"), lun("qt1/lun2", "sys2", "/vol/vol2")});
    std::list<std::string> list;
    EXPECT_EQ(toc->getRawLunListFromSTOC(list), kNotFound);
    std::list<SoftPointer*> sps;
    EXPECT_EQ(toc->getRawLunsFromSTOC(sps), kNotFound);
    EXPECT_TRUE(sps.empty());
    // The status reflects the raw LUNs alone, so the list is filled although the answer is
    // kNotFound. A caller that drops the list on that status loses the disk-group LUNs.
    EXPECT_EQ(toc->getAllLunNamesFromSTOC(list), kNotFound);
    EXPECT_EQ(Names(list.begin(), list.end()),
              (Names{"sys1:/vol/vol1/lun1", "sys2:/vol/vol2/qt1/lun2"}));
    list.clear();
    // This list holds paths without the storage system, "/vol/vol1/lun1" instead of
    // "sys1:/vol/vol1/lun1", so entries from two systems cannot be told apart by their text.
    EXPECT_EQ(toc->getLunListForDg("dg1", list), 0);
    EXPECT_EQ(Names(list.begin(), list.end()), (Names{"/vol/vol1/lun1", "/vol/vol2/qt1/lun2"}));
    EXPECT_EQ(toc->getLunListForDg("dg9", list), kNotFound);
    EXPECT_EQ(toc->getVizizSoftPtrsFromDgInfo(t.dg_info, sps), 0);
    EXPECT_EQ(names(sps), (Names{"Viziz sys1:/vol/vol1/lun1", "Viziz sys2:/vol/vol2/qt1/lun2"}));
    // The soft pointers were created for the caller, so the list has to be freed here; clearing
    // also empties it for the calls that follow.
    SoftPointer::clearList(sps);

    // This LUN carries a file system, so it is not raw, and it is absent from the raw list as well
    // as from the list of all LUN names, which joins disk-group and raw LUNs.
    addBd(t, lun("fs_lun"), kDirect, "/mnt/a");
    addBd(t, lun("raw1", "sys2", "/vol/vol1"));
    list.clear();
    EXPECT_EQ(toc->getRawLunListFromSTOC(list), 0);
    EXPECT_EQ(Names(list.begin(), list.end()), Names{"sys2:/vol/vol1/raw1"});
    list.clear();
    EXPECT_EQ(toc->getAllLunNamesFromSTOC(list), 0);
    EXPECT_EQ(Names(list.begin(), list.end()),
              (Names{"sys1:/vol/vol1/lun1", "sys2:/vol/vol2/qt1/lun2", "sys2:/vol/vol1/raw1"}));

    STOC_basedeviceinfo* twoLuns = addBd(t, lun("ok"));
    // A second LUN behind a good one. The walk has already produced an entry when it meets the
    // system that cannot be resolved, so the test sees whether partial results are dropped.
    twoLuns->lun_info->next = lun("bad", "nosuchsystem");
    // Allocated on the heap and not kept in a variable, because the failing call is expected to
    // empty the list with this entry in it.
    sps.push_back(new SoftPointer("Viziz", "sys1:/vol/vol1/before", "sys1"));
    EXPECT_NE(toc->getVizizSpsFromBdInfo(twoLuns, sps), 0);
    EXPECT_TRUE(sps.empty());
    // The whole-table walk meets the same broken device after it has passed "raw1", and it too
    // must hand back an empty list.
    EXPECT_NE(toc->getRawLunsFromSTOC(sps), 0);
    EXPECT_TRUE(sps.empty());

    // A base device without its LUN record is reported, nothing listed.
    auto* empty = new STOC_basedeviceinfo;
    stocAppend(t.basedevice_info, empty);
    op->clearErrorReports();
    list.clear();
    // The gap is reported on the operation but does not fail the call, so the status alone does
    // not tell a caller that the device had no LUN.
    EXPECT_EQ(toc->getLunListFromBdInfo(empty, list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(reportNumbers(), Names{"1265"});
}

// Device configurations in order; the first LUN without one ends the walk with report 1841,
// keeping those found before it.
TEST_F(QueriesTest, DeviceConfigurations) {
    STOC_info& t = toc->table();
    addDg(t, "dg1",
          {lun("lun1", "sys1", "/vol/vol1", "", "config-1"), lun("lun2"),
           lun("lun3", "sys1", "/vol/vol1", "", "config-3")});
    SoftPointer l1("Viziz", "sys1:/vol/vol1/lun1", "sys1");
    SoftPointer l2("Viziz", "sys1:/vol/vol1/lun2", "sys1");
    SoftPointer l3("Viziz", "sys1:/vol/vol1/lun3", "sys1");
    SoftPointer l9("Viziz", "sys1:/vol/vol1/lun9", "sys1");
    struct Row {
        std::list<SoftPointer*> luns;
        int status;
        Names configs;
        Names reports;
    };
    // Results follow the order of the LUNs given. In the third row config-1 is kept, lun2 has no
    // configuration and config-3 is not reached. The last row fails at a LUN that is not recorded:
    // it passes on that look-up's own status, with the same report number.
    const std::vector<Row> rows = {
        {{&l1, &l3}, 0, {"config-1", "config-3"}, {}},
        {{}, 0, {}, {}},
        {{&l1, &l2, &l3}, CRBL_ERROR_NOT_FOUND, {"config-1"}, {"1841"}},
        {{&l9, &l1}, kLunNotFound, {}, {"1841"}},
    };
    for (const Row& row : rows) {
        op->clearErrorReports();
        std::list<std::string> configs;
        EXPECT_EQ(toc->getDeviceConfigInfos(row.luns, configs), row.status);
        EXPECT_EQ(Names(configs.begin(), configs.end()), row.configs);
        EXPECT_EQ(reportNumbers(), row.reports);
    }
}

// Recorded host paths of a disk group's LUN, and whether any of them is a partition device;
// a 1.0 table has no paths and counts as unpartitioned.
TEST_F(QueriesTest, PathListsAndPartitions) {
    STOC_info& t = toc->table();
    // The recorded paths are one text separated by commas. A text of nothing but commas and a
    // missing text both give an empty list with status 0, not an error.
    addDg(t, "dg1",
          {lun("lun1", "sys1", "/vol/vol1", "/dev/rdsk/c1d0s2,/dev/rdsk/c2d0s2"),
           lun("lun2", "sys1", "/vol/vol1", ",,,"), lun("lun3", "sys1", "/vol/vol1", nullptr)});
    struct Row {
        const char* dg;
        const char* lun;
        int status;
        Names paths;
    };
    // An unknown LUN in a known group and an unknown group give different statuses, so the two
    // cases can be told apart.
    const std::vector<Row> rows = {
        {"dg1", "/vol/vol1/lun1", 0, {"/dev/rdsk/c1d0s2", "/dev/rdsk/c2d0s2"}},
        {"dg1", "/vol/vol1/lun2", 0, {}},
        {"dg1", "/vol/vol1/lun3", 0, {}},
        {"dg1", "/vol/vol1/lun9", CRBL_ERROR_NOT_FOUND, {}},
        {"dg9", "/vol/vol1/lun1", kNotFound, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lun);
        std::list<std::string> paths;
        EXPECT_EQ(toc->getPathList(row.dg, row.lun, paths), row.status);
        EXPECT_EQ(Names(paths.begin(), paths.end()), row.paths);
    }

    bool partitioned = true;
    EXPECT_EQ(toc->hasPartionedLuns("dg1", partitioned), 0);
    EXPECT_FALSE(partitioned);
    // The device marked here is the second path of the first LUN. The answer turns true only if
    // the check goes on beyond each LUN's first path.
    mp->partitioned = {"/dev/rdsk/c2d0s2"};
    EXPECT_EQ(toc->hasPartionedLuns("dg1", partitioned), 0);
    EXPECT_TRUE(partitioned);
    EXPECT_EQ(toc->hasPartionedLuns("dg9", partitioned), kNotFound);
    EXPECT_EQ(reportNumbers(), Names{"1659"});

    // Set after the checks above, since it changes how the rest of the test is answered. Asking
    // for the unknown group "dg9" next still gives the version error, so the version is judged
    // before the group is looked up.
    stocSetText(t.stoc_version, "1.0");
    std::list<std::string> paths;
    EXPECT_EQ(toc->getPathList("dg9", "/vol/vol1/lun1", paths), CRBL_ERROR_UNSUPPORTED_VERSION);
    // The counter is compared again below: for a 1.0 table the answer must come without a single
    // call to the multipath double, although a partitioned device is still configured there.
    const int asked = mp->callCount;
    partitioned = true;
    EXPECT_EQ(toc->hasPartionedLuns("dg1", partitioned), 0);
    EXPECT_FALSE(partitioned);
    EXPECT_EQ(mp->callCount, asked);
}

// ---- disk groups ----------------------------------------------------------------------------

// What the comparison of the live table with the snapshot's reports, and the scope it leaves
// on the operation (the last disk group compared decides).
TEST_F(QueriesTest, DiskGroupComparison) {
    // Each row builds two tables, the live one and the snapshot's. The text is the whole expected
    // report message, and deviceType is what the operation holds after the comparison.
    struct Row {
        const char* what;
        void (*live)(STOC_info&);
        void (*snap)(STOC_info&);
        int status;
        const char* text;
        int deviceType;
    };
    auto standard = [](STOC_info& t) {
        STOC_dginfo* dg = addDg(t, "dg1");
        addHv(dg, "hv1", "ufs", "/mnt/a", "rw");
        addHv(dg, "hv2");
        // dg1 is dedicated and this later group is shared, so the expected device type is 1; with
        // the two in the opposite order, the last one compared would leave 0.
        addDg(t, "dg2", {}, "shared");
    };
    const std::vector<Row> rows = {
        {"identical", standard, standard, 0, "", 1},
        {"only mount options changed",
         [](STOC_info& t) { addHv(addDg(t, "dg1"), "hv1", "ufs", "/mnt/a", "rw,logging"); },
         [](STOC_info& t) { addHv(addDg(t, "dg1"), "hv1", "ufs", "/mnt/a", "ro"); }, 0, "", 0},
        {"live disk group missing from the snapshot, listed second",
         [](STOC_info& t) {
             // The new volume on dg1 would count as a change, but the missing dg2 takes over the
             // result: the status is kDgNotFound and the text mentions only dg2.
             addHv(addDg(t, "dg1"), "hvnew");
             addDg(t, "dg2");
         },
         [](STOC_info& t) { addDg(t, "dg1"); }, kDgNotFound,
         "snapshot nightly does not contain volume group dg2\n", 0},
        {"shared then, dedicated now", [](STOC_info& t) { addDg(t, "dg1", {}, "dedicated"); },
         [](STOC_info& t) { addDg(t, "dg1", {}, "shared"); }, kChanges,
         "\n For dg1\n Snapshot was taken in cluster-wide shared scope.\n The disk group is "
         "currently node-local. Restore will do a node-local restore only. \n",
         0},
        {"dedicated then, shared now", [](STOC_info& t) { addDg(t, "dg1", {}, "shared"); },
         [](STOC_info& t) { addDg(t, "dg1", {}, "dedicated"); }, kChanges,
         "\n For dg1\n Snapshot was taken in node-local scope.\n The disk group is currently "
         "cluster-wide shared. \n Restore will do a cluster-wide restore. Other nodes will be "
         "affected. \n",
         1},
        {"host volumes added and removed, file systems moved, added, removed",
         [](STOC_info& t) {
             // The expected text follows the live volumes in order and then adds the volumes found
             // only in the snapshot. Volume lines speak from the live side, so hvnew is "added".
             // File-system lines speak from the snapshot's side: lostfs has a file system only
             // there and reads as "added", while gotfs, mounted only now, reads as "unmounted or
             // removed".
             STOC_dginfo* dg = addDg(t, "dg1");
             addHv(dg, "hvnew");
             addHv(dg, "moved", "ufs", "/mnt/now");
             addHv(dg, "gotfs", "ufs", "/mnt/got");
             addHv(dg, "lostfs");
         },
         [](STOC_info& t) {
             STOC_dginfo* dg = addDg(t, "dg1");
             addHv(dg, "moved", "ufs", "/mnt/then");
             addHv(dg, "gotfs");
             addHv(dg, "lostfs", "ufs", "/mnt/lost");
             addHv(dg, "hvgone");
         },
         kChanges,
         " added hostvol hvnew\n new filesystem /mnt/then (was: /mnt/now) on moved\n unmounted "
         "or removed filesystem from hostvol gotfs\n added filesystem /mnt/lost on hostvol "
         "lostfs\n removed hostvol hvgone\n",
         0},
        {"a disk group only in the snapshot is not reported", [](STOC_info&) {},
         [](STOC_info& t) { addDg(t, "dgold"); }, 0, "", 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start();
        // The value 2 is one that neither scope leaves behind, so it shows whether the comparison
        // touched the operation. In the last row there is no live disk group to compare, and the 2
        // survives.
        op->setDeviceType(2);
        row.live(other->table());
        row.snap(toc->table());
        // The table called other plays the live side and toc the snapshot's. Swapping them would
        // invert the added and removed lines of the report.
        SnapshotTOC* live = other.get();
        SnapshotTOC* snap = toc.get();
        ErrorReport* report = nullptr;
        EXPECT_EQ(SnapshotTOC::compareStocsForDgChanges(live, snap, report), row.status);
        EXPECT_EQ(op->getDeviceType(), row.deviceType);
        // Differences come back through the report parameter alone. The operation gets neither an
        // error nor a warning, so a caller that ignores the report loses them.
        EXPECT_TRUE(op->getErrorReports().empty());
        EXPECT_TRUE(op->getWarningReports().empty());
        if (row.status == 0) {
            EXPECT_EQ(report, nullptr);
            continue;
        }
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->getMessage(), row.text);
        EXPECT_EQ(report->getCode(), row.status);
        EXPECT_EQ(report->getClassName(), "Snapshot");
        EXPECT_EQ(report->getObjectName(), "nightly");
        EXPECT_EQ(report->getMessageNumber(), row.status == kDgNotFound ? 1139 : 1177);
        EXPECT_EQ(report->getSeverity(), row.status == kDgNotFound ? 3 : 4);
        // The report is handed over to the caller, who has to delete it; on status 0 there is
        // none.
        delete report;
    }
}

// Tells a disk group recorded without its configuration text from one that is not recorded at all:
// the first answers kBadStoc, the second kNotFound, each with its own message, and the output
// stays empty in both cases.
TEST_F(QueriesTest, DiskGroupConfigurationText) {
    STOC_info& t = toc->table();
    stocSetText(addDg(t, "dg1")->dg_config_info, "config text");
    addDg(t, "dg2");
    struct Row {
        const char* dg;
        int status;
        const char* config;
        const char* report;
    };
    const std::vector<Row> rows = {
        {"dg1", 0, "config text", ""},
        {"dg2", kBadStoc, "", "snapshot nightly does not have enough information\n"},
        {"dg3", kNotFound, "", "snapshot nightly does not contain volume group dg3 config info\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.dg);
        op->clearErrorReports();
        std::string config;
        EXPECT_EQ(toc->getDgConfigInfo(row.dg, config), row.status);
        EXPECT_EQ(config, row.config);
        const ErrorReportList reports = op->getErrorReports();
        EXPECT_EQ(reports.empty() ? "" : reports.front()->getMessage(), row.report);
    }
}

// ---- NFS directories, LUN names and sizes ---------------------------------------------------

// The qtrees of a recorded storage directory, matched by address; the caller's list is
// replaced.
TEST_F(QueriesTest, QtreesOfAnNfsDirectory) {
    // Recorded by address and asked for as sys1, so the match has to go through the resolved name.
    // A result without "old" shows that the list was replaced.
    addNfs(toc->table(), "127.0.0.2:/vol/vol1/qt1", "/mnt/a", "nfs", "rw", {"qt1", "qt2"});
    std::list<std::string> qtrees = {"old"};
    EXPECT_EQ(toc->getQtreeListForNFSFromSTOC("sys1:/vol/vol1/qt1", qtrees), 0);
    EXPECT_EQ(Names(qtrees.begin(), qtrees.end()), (Names{"qt1", "qt2"}));
    EXPECT_EQ(toc->getQtreeListForNFSFromSTOC("sys1:/vol/vol1/other", qtrees), kNotFound);
    EXPECT_EQ(toc->getQtreeListForNFSFromSTOC("nocolon", qtrees), CRBL_ERROR_INVALID_NAME);
}

// Whether a directory lies on the single qtree of the recorded directory at or above it.
TEST_F(QueriesTest, DirectoryOnQtree) {
    struct Row {
        const char* recorded;
        std::vector<const char*> qtrees;
        const char* asked;
        bool onQtree;
    };
    // The answer needs exactly one listed qtree that also lies on the recorded path. Two qtrees
    // are ambiguous, a recorded whole volume is not itself on qt1, and a path through "other" does
    // not contain qt1. A directory with no record at or above it answers false with status 0.
    const std::vector<Row> rows = {
        {"sys1:/vol/vol1/qt1", {"qt1"}, "sys1:/vol/vol1/qt1/a/b", true},
        {"sys1:/vol/vol1/qt1", {"qt1"}, "sys1-alias:/vol/vol1/qt1", true},
        {"sys1:/vol/vol1/qt1", {"qt1", "qt2"}, "sys1:/vol/vol1/qt1/a/b", false},
        {"sys1:/vol/vol1/qt1", {"qt1"}, "sys1:/vol/vol2/x", false},
        {"sys1:/vol/vol1", {"qt1"}, "sys1:/vol/vol1", false},
        {"sys1:/vol/vol1/other", {"qt1"}, "sys1:/vol/vol1/other/x", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.recorded) + " asked " + row.asked);
        start();
        addNfs(toc->table(), row.recorded, "/mnt/a", "nfs", "rw", row.qtrees);
        bool onQtree = !row.onQtree;
        EXPECT_EQ(toc->isFilerDirectoryOnQtree(row.asked, onQtree), 0);
        EXPECT_EQ(onQtree, row.onQtree);
    }
}

// Finds the NFS mount point at or above a host path and returns the directory recorded for it,
// without the remaining path: "/mnt/nfs1/a/b.txt" gives "sys1:/vol/vol1/qt1". A file on a recorded
// block file system, a relative path and an empty path are answered alike, as not found.
TEST_F(QueriesTest, StorageDirectoryOfAnNfsFile) {
    STOC_info& t = toc->table();
    addNfs(t, "sys1:/vol/vol1/qt1", "/mnt/nfs1");
    addBd(t, lun("l1"), kDirect, "/mnt/ufs");
    struct Row {
        const char* path;
        int status;
        const char* dir;
    };
    const std::vector<Row> rows = {
        {"/mnt/nfs1/a/b.txt", 0, "sys1:/vol/vol1/qt1"}, {"/mnt/nfs1", 0, "sys1:/vol/vol1/qt1"},
        {"/mnt/ufs/f", CRBL_ERROR_NOT_FOUND, ""},       {"/elsewhere/f", CRBL_ERROR_NOT_FOUND, ""},
        {"relative", CRBL_ERROR_NOT_FOUND, ""},         {"", CRBL_ERROR_NOT_FOUND, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        std::string dir;
        EXPECT_EQ(toc->getFilerDirectoryForNFSFile(row.path, dir), row.status);
        EXPECT_EQ(dir, row.dir);
    }
}

// The LUNs behind a named host entity: a host volume's are all of its disk group's.
TEST_F(QueriesTest, LunNamesBehindAFileSpec) {
    STOC_info& t = toc->table();
    STOC_dginfo* dg = addDg(t, "dg1", {lun("lun1"), lun("lun2"), lun("qt1/lun3")});
    addHv(dg, "/dev/md/dg1/dsk/hv1", "ufs", "/mnt/dg");
    addBd(t, lun("lunb", "sys2"), kDirect, "/mnt/bd");
    addNfs(t, "sys1:/vol/vol2", "/mnt/nfs");
    const Names dgLuns = {"sys1:/vol/vol1/lun1", "sys1:/vol/vol1/lun2", "sys1:/vol/vol1/qt1/lun3"};
    struct Row {
        const char* name;
        const char* className;
        int status;
        Names luns;
    };
    // The host volume row returns three LUNs because the table ties LUNs to the group and not to
    // single volumes. NFS is recorded but has no LUNs and therefore fails with another status than
    // an unknown mount point. A class that is not covered, such as HostFile, succeeds with an
    // empty list.
    const std::vector<Row> rows = {
        {"dg1", "DiskGroup", 0, dgLuns},
        {"/dev/md/dg1/dsk/hv1", "HostVolume", 0, dgLuns},
        {"/mnt/dg/", "FileSystem", 0, dgLuns},
        {"/mnt/bd", "FileSystem", 0, {"sys2:/vol/vol1/lunb"}},
        {"/mnt/nfs", "FileSystem", CRBL_ERROR_NOT_FOUND, {}},
        {"/mnt/none", "FileSystem", kNotFound, {}},
        {"dg9", "DiskGroup", kNotFound, {}},
        {"/mnt/dg/file", "HostFile", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.className) + " " + row.name);
        std::list<std::string> luns;
        EXPECT_EQ(toc->getVizizFullNamesFromSTOC(row.name, row.className, luns), row.status);
        EXPECT_EQ(Names(luns.begin(), luns.end()), row.luns);
    }
}

// Sizes are recorded as text and converted on request. 5368709120 does not fit into 32 bits,
// "12ab" must be refused and not read as 12, and a missing size is refused too. On these failures
// the caller's value, here -1, is left as it was.
TEST_F(QueriesTest, LunSizes) {
    STOC_info& t = toc->table();
    auto sized = [](const char* name, const char* size) {
        STOC_luninfo* rec = lun(name);
        stocSetText(rec->data_size, size);
        return rec;
    };
    addDg(t, "dg1", {sized("big", "5368709120"), sized("odd", "12ab"), sized("none", nullptr)});
    struct Row {
        const char* lun;
        int status;
        int64_t size;
    };
    const std::vector<Row> rows = {
        {"sys1:/vol/vol1/big", 0, 5368709120LL},
        {"sys1:/vol/vol1/odd", kBadStoc, -1},
        {"sys1:/vol/vol1/none", kBadStoc, -1},
        {"sys1:/vol/vol1/gone", kLunNotFound, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.lun);
        int64_t size = -1;
        EXPECT_EQ(toc->getLunSizeFromSTOC(row.lun, size), row.status);
        EXPECT_EQ(size, row.size);
    }
    // Asks again for the LUN that was answered a moment ago, so the failure can come only from the
    // product version.
    stocSetText(t.product_version, "unknown");
    int64_t size = -1;
    EXPECT_EQ(toc->getLunSizeFromSTOC("sys1:/vol/vol1/big", size), CRBL_ERROR_BAD_STOC);
}

// Which given LUNs are not raw LUNs of the snapshot (or, searching all, not LUNs of it).
TEST_F(QueriesTest, GivenLunsNotRawInTheSnapshot) {
    STOC_info& t = toc->table();
    addDg(t, "dg1", {lun("dglun")});
    addBd(t, lun("fslun"), kDirect, "/mnt/a");
    addBd(t, lun("raw"));
    SoftPointer raw("Viziz", "sys1:/vol/vol1/raw", "sys1");
    SoftPointer fsLun("Viziz", "sys1:/vol/vol1/fslun", "sys1");
    SoftPointer dgLun("Viziz", "sys1:/vol/vol1/dglun", "sys1");
    SoftPointer stranger("Viziz", "sys1:/vol/vol1/stranger", "sys1");
    struct Row {
        std::list<SoftPointer*> given;
        bool all;
        int status;
        Names missing;
    };
    // The missing LUNs are handed out only when at least one given LUN was found. In the second
    // row neither is raw, so the status is kNotFound and the list stays empty, although both are
    // missing. With the flag set, disk-group and file-system LUNs count as found. An empty input
    // is answered as not found.
    const std::vector<Row> rows = {
        {{&fsLun, &raw, &stranger},
         false,
         0,
         {"Viziz sys1:/vol/vol1/fslun", "Viziz sys1:/vol/vol1/stranger"}},
        {{&fsLun, &dgLun}, false, kNotFound, {}},
        {{&fsLun, &dgLun, &stranger}, true, 0, {"Viziz sys1:/vol/vol1/stranger"}},
        {{}, true, kNotFound, {}},
    };
    for (const Row& row : rows) {
        SoftPointerList missing;
        EXPECT_EQ(toc->findRawLunsInSTOC(row.given, missing, row.all), row.status);
        EXPECT_EQ(names(missing), row.missing);
        missing.clear();
    }
}

// ---- storage-side objects behind host entities --------------------------------------------------

// What a host entity occupied in the snapshot: all LUNs of the disk group behind a disk group,
// host volume or file system on it, a base device's LUN, an NFS file system's directory (not
// with the LUNs-only flag); a host file on a block file system has none.
TEST_F(QueriesTest, StorageObjectsBehindFileSpecs) {
    STOC_info& t = toc->table();
    const std::string vm = StorageInterface::Instance().GetVMType();
    STOC_dginfo* dg = addDg(t, "dg1", {lun("lun1"), lun("lun2"), lun("qt1/lun3")});
    // Replaces the default manager name with the installed one, because the host objects below are
    // created with that type and have to match the recorded group.
    stocSetText(dg->vm_name, vm.c_str());
    addHv(dg, "/dev/md/dg1/dsk/hv1", "ufs", "/mnt/dg");
    addHv(dg, "/dev/md/dg1/dsk/hv2");
    addBd(t, lun("lunb", "sys2"), kDirect, "/mnt/bd");
    addNfs(t, "sys1:/vol/vol2/qt2", "/mnt/nfs");
    // Its first LUN resolves and its second does not, which prepares the check at the end that a
    // failure half-way leaves no partial list.
    STOC_dginfo* broken = addDg(t, "dg2", {lun("lun1"), lun("lun9", "nosuchsystem")});
    addHv(broken, "/dev/md/dg2/dsk/hv1");

    SoftPointer* dgSp = nullptr;
    ASSERT_EQ(DiskGroup::makeSoftPointer(op.get(), vm, "dg1", dgSp), 0);
    int status = 0;
    DiskGroup* diskGroup = DiskGroup::acquire(op.get(), status, *dgSp);
    delete dgSp;
    ASSERT_NE(diskGroup, nullptr) << status;
    HostVolume hv1("/dev/md/dg1/dsk/hv1", vm.c_str());
    HostVolume hv2("/dev/md/dg2/dsk/hv1", vm.c_str());
    FileSystem onDg("/mnt/dg", "");
    FileSystem onBd("/mnt/bd/", "");
    FileSystem nfs("/mnt/nfs", "");
    FileSystem unknown("/mnt/none", "");
    HostFile onBlock("/mnt/bd/a/b.txt");
    HostFile underRoot("/f");
    HostFile nowhere("/mnt/none/f");
    HostFile nfsFile("/mnt/nfs/a/b.txt");
    const Names dgLuns = {"Viziz sys1:/vol/vol1/lun1", "Viziz sys1:/vol/vol1/lun2",
                          "Viziz sys1:/vol/vol1/qt1/lun3"};
    struct Row {
        FileSpec* spec;
        bool lunsOnly;
        int status;
        Names out;
    };
    // NFS with the LUNs-only flag is a success with nothing listed, for the file system as well as
    // for a file on it. A file on a recorded block file system gets CRBL_ERROR_NOT_FOUND, whereas
    // a file whose mount point is not recorded gets kNotFound.
    const std::vector<Row> rows = {
        {diskGroup, true, 0, dgLuns},
        {&hv1, true, 0, dgLuns},
        {&onDg, false, 0, dgLuns},
        {&onBd, true, 0, {"Viziz sys2:/vol/vol1/lunb"}},
        {&nfs, true, 0, {}},
        {&nfs, false, 0, {"FilerDirectory sys1:/vol/vol2/qt2"}},
        {&unknown, false, kNotFound, {}},
        {&onBlock, false, CRBL_ERROR_NOT_FOUND, {}},
        {&underRoot, false, CRBL_ERROR_NOT_FOUND, {}},
        {&nowhere, false, kNotFound, {}},
        {&nfsFile, true, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.spec->getClassName()) + " " + row.spec->getObjectName() +
                     (row.lunsOnly ? " LUNs only" : ""));
        std::list<SoftPointer*> out;
        EXPECT_EQ(toc->getFfileSpsFromSTOC(row.spec, row.lunsOnly, out), row.status);
        EXPECT_EQ(names(out), row.out);
        SoftPointer::clearList(out);
    }
    std::list<SoftPointer*> out;
    // The two shorter calls match the two settings of the flag: the first returns the NFS
    // directory as with lunsOnly false, the second returns nothing for it as with lunsOnly true.
    EXPECT_EQ(toc->getAllFfileSpsFromSTOC(&nfs, out), 0);
    EXPECT_EQ(out.size(), 1u);
    SoftPointer::clearList(out);
    EXPECT_EQ(toc->getVizizSpsFromSTOC(&nfs, out), 0);
    EXPECT_TRUE(out.empty());
    // A LUN soft pointer that cannot be made leaves nothing in the list.
    EXPECT_NE(toc->getFfileSpsFromSTOC(&hv2, false, out), 0);
    EXPECT_TRUE(out.empty());
    // Acquired through the fixture's operation, so it must be given back before TearDown() shuts
    // that operation down. The other host objects live on the stack and need no release.
    DiskGroup::release(diskGroup);
}

// A host file below an NFS mount point is the storage file at its path below the recorded
// mount point; the snapshot's copy of its directory must list it unless the daemon asked for
// itself; the host file and the storage file get the links and the byte ranges.
TEST_F(QueriesTest, HostFileOnNfs) {
    Filer* filer = nullptr;
    {
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        filer = Filer::acquire(op.get(), status, sp);
        ASSERT_NE(filer, nullptr) << status;
    }
    FilerQuillon* q = filer->getQuillon();
    q->file_create_directory("/vol/vol1/qt1/a", "0755");
    ASSERT_EQ(q->ascii_file_write("/vol/vol1/qt1/a/b.txt", "data\n", false), 0);
    // The snapshot is taken between the two writes, so it contains b.txt but not new.txt. The rows
    // below depend on this order.
    ASSERT_EQ(q->snapshot_create("hf.snap", "vol1"), 0);
    ASSERT_EQ(q->ascii_file_write("/vol/vol1/qt1/a/new.txt", "later\n", false), 0);
    // Released before the loop, because the first start() ends the operation through which the
    // storage system was acquired.
    Filer::release(filer);
    os->nfsMounts["/mnt/nfs1"] = "sys1:/vol/vol1/qt1";

    struct Row {
        const char* relPath;  // below the mount point /mnt/nfs1
        bool internal;
        int status;
        Names reports;
    };
    const std::vector<Row> rows = {
        {"a/b.txt", false, 0, {}},
        {"a/new.txt", false, CRBL_ERROR_NOT_FOUND, {"1820"}},
        {"a/new.txt", true, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.relPath) + (row.internal ? " internal" : ""));
        // Zero-initialised, so that dataset_context is the only field in which the rows differ;
        // the value 1 marks a request of the daemon itself, which skips the check in the
        // snapshot's directory.
        command_info info = {};
        info.dataset_context = row.internal ? 1 : 0;
        start("hf.snap", &info);
        addNfs(toc->table(), "sys1:/vol/vol1/qt1", "/mnt/nfs1");
        const std::string path = std::string("/mnt/nfs1/") + row.relPath;
        HostFile file(path.c_str());
        // Two ranges, so that the check on the storage file can tell whether the whole list
        // arrived and in order, and not just its first entry.
        file.m_ranges.push_back(PartialRestoreRange{path, 0, 512});
        file.m_ranges.push_back(PartialRestoreRange{path, 4096, 8192});
        std::list<SoftPointer*> out;
        EXPECT_EQ(toc->getFfileSpsFromSTOC(&file, false, out), row.status);
        EXPECT_EQ(reportNumbers(), row.reports);
        const std::string storageName = std::string("sys1:/vol/vol1/qt1/") + row.relPath;
        if (row.status != 0) {
            EXPECT_TRUE(out.empty());
            // After a failure the host file must not keep a link to a storage file that the
            // snapshot does not contain.
            EXPECT_EQ(file.m_filerFileSoftPtr, nullptr);
            EXPECT_EQ(reportText(1820),
                      std::string("snapshot hf.snap does not contain file ") + row.relPath + "\n");
            continue;
        }
        EXPECT_EQ(names(out), Names{"FilerFile " + storageName});
        ASSERT_NE(file.m_filerFileSoftPtr, nullptr);
        EXPECT_EQ(file.m_filerFileSoftPtr->getName(), storageName);
        // The host file and the list must hold separate objects. The list is cleared below while
        // the host file still owns its own pointer, so a shared object would be freed twice.
        EXPECT_NE(file.m_filerFileSoftPtr.get(), out.front());
        ASSERT_NE(file.m_fsSoftPtr, nullptr);
        EXPECT_EQ(file.m_fsSoftPtr->getName(), "/mnt/nfs1");
        int status = 0;
        // Nothing in this test puts ranges on the storage file. Acquiring it by the returned soft
        // pointer shows that the call has stored them on the object which later steps will obtain
        // under that name.
        FilerFile* storageFile = FilerFile::acquire(op.get(), status, *out.front());
        ASSERT_NE(storageFile, nullptr) << status;
        ASSERT_EQ(storageFile->m_ranges.size(), 2u);
        EXPECT_EQ(storageFile->m_ranges.back().start, 4096u);
        EXPECT_EQ(storageFile->m_ranges.back().end, 8192u);
        FilerFile::release(storageFile);
        SoftPointer::clearList(out);
    }

    // The clean-up needs an operation but no snapshot or tables, so it ends the last round and
    // creates a bare one, which TearDown() then closes. The snapshot and both files are deleted
    // before the directory that held them.
    stop();
    op = std::make_unique<toctest::Command>(SNAP_RESTORE);
    SoftPointer sp("Filer", "sys1", "sys1");
    int status = 0;
    filer = Filer::acquire(op.get(), status, sp);
    ASSERT_NE(filer, nullptr) << status;
    filer->getQuillon()->snapshot_delete("hf.snap", "vol1");
    filer->getQuillon()->file_delete("/vol/vol1/qt1/a/b.txt", false);
    filer->getQuillon()->file_delete("/vol/vol1/qt1/a/new.txt", false);
    filer->getQuillon()->file_delete_dir("/vol/vol1/qt1/a", false);
    Filer::release(filer);
}

// The object standing for a host entity's device in the snapshot.
TEST_F(QueriesTest, DeviceObjectOfAFileSpec) {
    STOC_info& t = toc->table();
    const std::string vm = StorageInterface::Instance().GetVMType();
    STOC_dginfo* dg = addDg(t, "dg1", {lun("lun1")});
    stocSetText(dg->vm_name, vm.c_str());
    addHv(dg, "/dev/md/dg1/dsk/hv1", "ufs", "/mnt/dg");
    addBd(t, lun("lunb"), kPartition, "/mnt/bd");
    addNfs(t, "sys1:/vol/vol2/qt2", "/mnt/nfs");
    HostVolume hv("/dev/md/dg1/dsk/hv1", vm.c_str());
    FileSystem onDg("/mnt/dg", "");
    FileSystem onBd("/mnt/bd", "");
    FileSystem nfs("/mnt/nfs", "");
    FileSystem unknown("/mnt/none", "");
    HostFile file("/mnt/nfs/f");
    struct Row {
        FileSpec* spec;
        int status;
        const char* className;
        const char* name;
        uint32_t protocol;
    };
    // Entities on a disk group are answered with the group under its device name "/dev/md/dg1",
    // not "dg1". File systems outside a group come back as file systems with their protocol set,
    // and a host file stands for itself. A protocol of 0 means that the row does not check it.
    const std::vector<Row> rows = {
        {&hv, 0, "DiskGroup", "/dev/md/dg1", 0},
        {&onDg, 0, "DiskGroup", "/dev/md/dg1", 0},
        {&onBd, 0, "FileSystem", "/mnt/bd", kFsProtocolLun},
        {&nfs, 0, "FileSystem", "/mnt/nfs", kFsProtocolNfs},
        {&unknown, CRBL_ERROR_NOT_FOUND, "", "", 0},
        {&file, 0, "HostFile", "/mnt/nfs/f", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec->getObjectName());
        FileSpec* device = nullptr;
        EXPECT_EQ(toc->getFileSpecDevFromSTOC(row.spec, device), row.status);
        if (row.status != 0) {
            EXPECT_EQ(device, nullptr);
            continue;
        }
        ASSERT_NE(device, nullptr);
        EXPECT_STREQ(device->getClassName(), row.className);
        EXPECT_STREQ(device->getObjectName(), row.name);
        if (row.protocol != 0) {
            // The cast relies on the table: the rows with a protocol are those that expect a
            // FileSystem.
            EXPECT_EQ(static_cast<FileSystem*>(device)->m_protocol, row.protocol);
        }
        // The answer can be the very object passed in, which lives on this test's stack and must
        // not be released; only a different object was acquired for the caller.
        if (device != row.spec) FileSpec::release(device);
    }
}

// The table file a dataset restore put in a temporary directory goes with the restore's symbol
// table; the directory goes too unless something else is left in it.
TEST_F(QueriesTest, RestoredTableFileRemoval) {
    // Runs a body against sys1 under an operation of its own, so files can be prepared and
    // inspected while the fixture has none. The storage system is released before the command goes
    // out of scope. The lambda returns nothing, as the fatal assertion in it requires.
    auto onSys1 = [&](auto body) {
        toctest::Command command(SNAP_RESTORE);
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* filer = Filer::acquire(&command, status, sp);
        ASSERT_NE(filer, nullptr) << status;
        body(filer->getQuillon());
        Filer::release(filer);
    };
    auto listing = [&](const std::string& path) {
        Names entries;
        onSys1([&](FilerQuillon* q) {
            std::list<QuillonFileInfo> files;
            if (q->file_list_directory(path, files) != 0) {
                // Tells a directory that cannot be listed, as after its removal, from one that
                // exists but is empty, which would give no entries at all.
                entries.push_back("(none)");
                return;
            }
            for (const QuillonFileInfo& f : files)
                if (f.name != "." && f.name != "..") entries.push_back(f.name);
        });
        // Sorted so that the comparison does not depend on the order in which the storage system
        // lists its files.
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    for (bool extra : {true, false}) {
        SCOPED_TRACE(extra ? "another file left" : "nothing else");
        stop();  // the system's object is the fixture operation's while it lives
        onSys1([&](FilerQuillon* q) {
            q->file_create_directory("/vol/vol1/rtmp", "0755");
            ASSERT_EQ(q->ascii_file_write("/vol/vol1/rtmp/.stoc.xml", "<stoc/>\n", false), 0);
            ASSERT_EQ(q->ascii_file_write("/vol/vol1/rtmp/restore_symboltable", "x", false), 0);
            if (extra) {
                ASSERT_EQ(q->ascii_file_write("/vol/vol1/rtmp/other", "y", false), 0);
            }
        });
        start();
        // Only the table file is named, yet restore_symboltable next to it has to disappear too.
        // With "other" in the directory the removal still answers 0 and leaves the directory with
        // that one file.
        EXPECT_EQ(toc->deleteRestoredStocFile("sys1:/vol/vol1/rtmp/.stoc.xml"), 0)
            << optest::messages(op->getErrorReports());
        stop();
        EXPECT_EQ(listing("/vol/vol1/rtmp"), extra ? Names{"other"} : Names{"(none)"});
        // The results are ignored because one of the two passes has nothing left to remove. After
        // the pass with the extra file this clears the directory, so that the next pass starts
        // from scratch.
        onSys1([&](FilerQuillon* q) {
            q->file_delete("/vol/vol1/rtmp/other", false);
            q->file_delete_dir("/vol/vol1/rtmp", false);
        });
    }
    start();
    EXPECT_EQ(toc->deleteRestoredStocFile("nodirectory"), CRBL_ERROR_INVALID_NAME);
}

// Whether host entities lie on the snapshot's LUNs: anything but a file system does; a file system
// does when it is recorded under a disk group or on a base device, not on NFS or not at all.
TEST_F(QueriesTest, FileSpecsOnLuns) {
    STOC_info& t = toc->table();
    addHv(addDg(t, "dg1", {lun("lun1")}), "/dev/md/dg1/dsk/hv1", "ufs", "/mnt/dg");
    addBd(t, lun("lunb"), kDirect, "/mnt/bd");
    addNfs(t, "sys1:/vol/vol2", "/mnt/nfs");
    SoftPointer nfs("FileSystem", "/mnt/nfs", "");
    SoftPointer none("FileSystem", "/mnt/none", "");
    SoftPointer onDg("FileSystem", "/mnt/dg", "");
    SoftPointer onBd("FileSystem", "/mnt/bd", "");
    // Names a volume of a disk group that the table does not contain. It still counts as lying on
    // LUNs, since for anything but a file system the class alone decides and the table is not
    // consulted.
    SoftPointer hv("HostVolume", "/dev/md/dg9/dsk/hv9", "");
    struct Row {
        std::list<SoftPointer*> specs;
        bool onLuns;
    };
    // One qualifying entry is enough, and it stands last in the rows that expect true, so the
    // check has to look beyond the first entry. An empty list answers false.
    const std::vector<Row> rows = {
        {{}, false},         {{&nfs, &none}, false}, {{&nfs, &onDg}, true}, {{&none, &onBd}, true},
        {{&nfs, &hv}, true},
    };
    for (const Row& row : rows) {
        Names listed = names(row.specs);
        SCOPED_TRACE(listed.empty() ? "empty list" : listed.back());
        EXPECT_EQ(toc->hasLunBackedFileSystem(row.specs), row.onLuns);
    }
}

}  // namespace
