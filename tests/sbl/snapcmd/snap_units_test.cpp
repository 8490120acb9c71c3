// Snap connect's host-entity sets and units: the sets read from the command's element lists, the
// records' copies and look-ups, the units grouped from a table of contents built in memory as
// a read leaves it (disk groups, file systems on LUNs, raw-LUN pairs, NFS directories), the
// storage-file to snapshot-name map and the clean-up of volume clones on storage-sim.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/storagestack/storagestack.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/host/FileSpecSet.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/commands/SnapOperation.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/host/dg_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kInvalidCmd = 206003;
constexpr int kNotSupported = 206001;

using Names = std::vector<std::string>;

// ---- records --------------------------------------------------------------------------------

FileSpecSet* makeSet(const char* cls, const char* src, const char* dg = "", const char* lv = "",
                     const char* fs = "") {
    // The set and its soft pointer come from new, and whoever receives the set owns both. The
    // pointer's name is the source path, so a test can recognise a copied pointer by comparing
    // getName() with src. Destinations left out stay empty strings.
    auto* set = new FileSpecSet(cls, src);
    set->destdg = dg;
    set->destlv = lv;
    set->destfs = fs;
    set->softPtr.reset(new SoftPointer(cls, src, ""));
    return set;
}

// The first set of the list whose destination of the class is the name, by source; with and
// without the class filter. The answer is a copy the caller owns.
TEST(FileSpecSetRecords, FindByDestination) {
    // The list holds owning raw pointers until deleteFileSpecSets frees them. Its order matters:
    // the first and fourth sets share destfs /mnt/x, and the first and second share destdg dgx, so
    // the result shows which one the search reached first.
    std::list<FileSpecSet*> sets = {
        makeSet(CLASS_FS, "/mnt/a", "dgx", "lvx", "/mnt/x"),
        makeSet(CLASS_DG, "dg1", "dgx"),
        makeSet(CLASS_HV, "dg2/hv2", "dg2", "hvy"),
        makeSet(CLASS_FS, "/mnt/b", "", "", "/mnt/x"),
        makeSet(CLASS_DG, "dg3", ""),
    };
    struct Row {
        const char* cls;
        const char* name;
        bool matchClass;
        const char* found;  // src, or null for none
    };
    // The same name, dgx, gives /mnt/a without the class filter, because the file system's set
    // comes first in the list, and dg1 with it. The class still picks the field compared: CLASS_HV
    // looks at destlv, so lvx with the filter finds nothing, as only a file system's set carries
    // it.
    const std::vector<Row> rows = {
        {CLASS_DG, "dgx", false, "/mnt/a"},  // a file system's set counts without the filter
        {CLASS_DG, "dgx", true, "dg1"},
        {CLASS_HV, "hvy", false, "dg2/hv2"},
        {CLASS_HV, "lvx", true, nullptr},
        {CLASS_FS, "/mnt/x", true, "/mnt/a"},  // the first of two in list order
        {CLASS_DG, "", false, nullptr},        // empty destinations never match
        {CLASS_FS, "/mnt/none", false, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.cls) + " " + row.name + (row.matchClass ? " class" : ""));
        // The answer goes straight into a unique_ptr because the caller must delete it.
        std::unique_ptr<FileSpecSet> found(
            findFileSpecSetByDest(sets, row.cls, row.name, row.matchClass));
        if (row.found == nullptr) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->src, row.found);
        // If the search handed back an element of the list instead of a copy, both the unique_ptr
        // and deleteFileSpecSets would free it. The soft pointer is checked next because the copy
        // has to bring one of its own.
        for (const FileSpecSet* s : sets) EXPECT_NE(found.get(), s);
        ASSERT_NE(found->softPtr, nullptr);
        EXPECT_EQ(found->softPtr->getName(), row.found);
    }
    EXPECT_EQ(sets.front()->toString(),
              " FileSpecSet: class: FileSystem src: /mnt/a destdg: dgx destlv: lvx destfs: /mnt/x");
    // Deletes the sets and also empties the list, so no dangling pointers stay behind in it.
    deleteFileSpecSets(sets);
    EXPECT_TRUE(sets.empty());
}

// A unit owns its sets and soft pointers: a copy has its own, so changing or destroying one
// leaves the other whole; a moved unit hands them over.
TEST(SnapConnectUnitRecords, CopiesOwnTheirSetsAndPointers) {
    // A std::list keeps the reference taken below valid when a second unit is added later; a
    // vector could move its elements on growth and leave the reference dangling.
    std::list<SnapConnectUnit> units;
    units.emplace_back("dg1", UNIT_DG);
    SnapConnectUnit& unit = units.back();
    EXPECT_EQ(unit.kind, UNIT_DG);
    EXPECT_EQ(unit.connectInfo, nullptr);
    EXPECT_EQ(unit.baseSoftPtr, nullptr);
    EXPECT_EQ(unit.nameIndex, 0);
    EXPECT_EQ(unit.cloneSpace, 0u);
    // The unit takes over each raw pointer pushed into its lists and frees it when destroyed, so
    // nothing here deletes them.
    unit.fileSpecSets.push_back(makeSet(CLASS_FS, "/mnt/a", "dg1"));
    unit.lunSoftPtrs.push_back(new SoftPointer("Viziz", "sys1:/vol/vol1/l1", "sys1"));
    unit.destBaseSoftPtr.reset(new SoftPointer("DiskGroup", "/dev/md/dg9", ""));

    // The copy lives on the heap so that it can be destroyed in the middle of the test while the
    // original is still in use. Each pointer is compared with the original's, down to the soft
    // pointer inside the set; one shared pointer at any level would be freed twice.
    auto copy = std::make_unique<SnapConnectUnit>(unit);
    ASSERT_EQ(copy->fileSpecSets.size(), 1u);
    EXPECT_NE(copy->fileSpecSets.front(), unit.fileSpecSets.front());
    EXPECT_NE(copy->fileSpecSets.front()->softPtr.get(), unit.fileSpecSets.front()->softPtr.get());
    EXPECT_NE(copy->lunSoftPtrs.front(), unit.lunSoftPtrs.front());
    EXPECT_NE(copy->destBaseSoftPtr.get(), unit.destBaseSoftPtr.get());
    // The copy is first changed and then destroyed. A shared set would show "changed" below, or be
    // read after it was freed.
    copy->fileSpecSets.front()->destdg = "changed";
    copy.reset();
    EXPECT_EQ(unit.fileSpecSets.front()->destdg, "dg1");
    EXPECT_EQ(unit.lunSoftPtrs.front()->getName(), "sys1:/vol/vol1/l1");

    // After this the list has two units: the front one is moved-from, with no sets and a null
    // destination pointer, and the back one holds everything. Both destructors run at the end of
    // the test, so a move that left pointers behind would free them twice.
    units.push_back(std::move(unit));  // the moved-from unit is destroyed with the list
    EXPECT_TRUE(units.front().fileSpecSets.empty());
    EXPECT_EQ(units.front().destBaseSoftPtr, nullptr);
    EXPECT_EQ(units.back().fileSpecSets.size(), 1u);
    EXPECT_EQ(units.back().destBaseSoftPtr->getName(), "/dev/md/dg9");

    // The NFS unit has its own lists of raw pointers, so its copy constructor needs the same deep
    // copy as the disk-group unit's.
    SnapConnectNfsUnit nfs;
    nfs.filerVolName = "sys1:/vol/vol1";
    nfs.fileSpecSets.push_back(makeSet(CLASS_FS, "/mnt/n"));
    nfs.filerDirSoftPtrs.push_back(new SoftPointer("FilerVolume", "sys1:/vol/vol1", "sys1"));
    SnapConnectNfsUnit nfsCopy(nfs);
    EXPECT_NE(nfsCopy.fileSpecSets.front(), nfs.fileSpecSets.front());
    EXPECT_NE(nfsCopy.filerDirSoftPtrs.front(), nfs.filerDirSoftPtrs.front());
    EXPECT_EQ(nfsCopy.filerDirSoftPtrs.front()->getName(), "sys1:/vol/vol1");
}

// ---- the operation --------------------------------------------------------------------------

// A zero-filled command record with the element lists given by type.
class Record {
  public:
    // The record is a chain of pointers: info_ points into the vectors of pointers_, and these
    // point into the strings of lists_. The loop therefore walks the member lists_, not the
    // parameter, whose strings die with the constructor. A copied Record would still point into
    // the first one, so it is built once and handed on by unique_ptr.
    Record(std::vector<std::pair<int, Names>> lists, bool autorename = false) : lists_(lists) {
        // Zeroing gives each element type that is not listed a count of 0 and null names, so an
        // empty list of types makes a command without elements.
        std::memset(&info_, 0, sizeof(info_));
        info_.autorename = autorename ? 1 : 0;
        for (auto& [type, names] : lists_) {
            auto& ptrs = pointers_[type];
            for (std::string& n : names) ptrs.push_back(n.data());
            // The element type is also the index into cmd_elements. The order in which a test
            // writes its lists is therefore lost, and code walking the array sees them by type
            // number.
            info_.cmd_elements[type].type = type;
            info_.cmd_elements[type].count = static_cast<int32_t>(ptrs.size());
            info_.cmd_elements[type].names = ptrs.data();
        }
    }
    // The pointer is valid only as long as this Record lives; the fixture keeps the record until
    // the operation using it is gone.
    command_info* get() { return &info_; }

  private:
    std::vector<std::pair<int, Names>> lists_;
    // A map keeps its nodes in place when more types are added, so the names pointers already
    // stored in info_ stay good.
    std::map<int, std::vector<char*>> pointers_;
    command_info info_;
};

// An operation that tests can fill directly: it makes the raw-LUN pointer list public, and on
// destruction frees the pointers put there and drops the reports that expected refusals leave
// behind.
class UnitsOp : public SnapOperation {
  public:
    explicit UnitsOp(int type = SNAP_CONNECT) : SnapOperation(type) {}
    ~UnitsOp() override {
        SoftPointer::clearList(m_vizizSoftPointerList);
        clearErrorReports();
        clearWarningReports();
    }
    using FileSpecOperation::m_vizizSoftPointerList;
};

// A read table whose NFS version check answers from a list instead of asking the system.
class UnitsToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    // Gives the tests the table itself, so that fillTable can build it in memory.
    STOC_info& table() { return m_STOC; }
    void markRead() {
        // Sets by hand what a read would leave, the flag and the two version texts, because the
        // table is filled in memory and no read takes place.
        m_stocRead = true;
        stocSetText(m_STOC.stoc_version, "1.7");
        stocSetText(m_STOC.product_version, "7.1");
    }
    // Every mount point counts as NFS here. The version is refused only when a check is asked for
    // and the mount point is in unsupported: with /mnt/nfs3 listed, checkVersion true gives false
    // and checkVersion false gives true. Each call is counted, so a test can tell a check that was
    // skipped from one that passed.
    int isNfsFileSpec(const std::string& mntPoint, bool& isNfs, bool checkVersion,
                      bool& versionSupported) override {
        ++versionChecks;
        isNfs = true;
        versionSupported = !checkVersion || unsupported.count(mntPoint) == 0;
        return 0;
    }
    std::set<std::string> unsupported;
    int versionChecks = 0;
};

// Returns a record from new that passes to the table it is put in. Filer, volume and name together
// make the path the raw-LUN tests use: sys1, /vol/vol1 and raw1 are looked up as
// sys1:/vol/vol1/raw1.
STOC_luninfo* lun(const char* name, const char* filer = "sys1", const char* volume = "/vol/vol1") {
    auto* rec = new STOC_luninfo;
    stocSetText(rec->lun_name, name);
    stocSetText(rec->filer_name, filer);
    stocSetText(rec->filervol_name, volume);
    stocSetText(rec->mptype, "mpxio");
    return rec;
}

// Takes a reference so that it serves both the fs_info embedded in a host volume and the
// separately allocated fsinfo of base devices and NFS entries.
void setFs(STOC_fsinfo& fs, const char* type, const char* mntpt) {
    stocSetText(fs.fs_type, type);
    stocSetText(fs.fs_mntpt, mntpt);
    stocSetText(fs.fs_mnt_options, "rw");
}

// The table every unit case reads: dg1 (hv1 with /mnt/dg, hv2 with /mnt/dg2), file systems
// directly on LUNs at /mnt/bd and /mnt/bd2, a raw LUN raw1, and NFS directories: a qtree and
// the whole of sys1:/vol/vol1, a qtree of sys2:/vol/vol3.
void fillTable(STOC_info& t) {
    // The volume manager's name is asked of StorageInterface, not written out, so the disk group
    // in the table belongs to the manager type in use where the test runs.
    const std::string vm = StorageInterface::Instance().GetVMType();
    auto* dg = new STOC_dginfo;
    stocSetText(dg->vm_name, vm.c_str());
    stocSetText(dg->vm_version, "1.0");
    stocSetText(dg->dg_name, "dg1");
    stocSetText(dg->dg_type, "dedicated");
    stocAppend(dg->lun_info, lun("lun1"));
    // The table holds device paths while the command line says dg1/hv2, so the cases also cover
    // matching the short form to /dev/md/dg1/dsk/hv2.
    for (auto [hvName, mnt] : {std::pair{"/dev/md/dg1/dsk/hv1", "/mnt/dg"},
                               std::pair{"/dev/md/dg1/dsk/hv2", "/mnt/dg2"}}) {
        auto* hv = new STOC_hvinfo;
        stocSetText(hv->hv_name, hvName);
        setFs(hv->fs_info, "ufs", mnt);
        stocAppend(dg->hv_info, hv);
    }
    stocAppend(t.dg_info, dg);
    // The null needs its cast: a plain nullptr would make the third pair a different type, and the
    // braced list could no longer be deduced as a list of one type.
    for (auto [lunName, mnt] : {std::pair{"lunb", "/mnt/bd"}, std::pair{"lunc", "/mnt/bd2"},
                                std::pair{"raw1", static_cast<const char*>(nullptr)}}) {
        auto* bd = new STOC_basedeviceinfo;
        // The missing fsinfo is what sets raw1 apart from lunb and lunc. RawLunPairs depends on
        // it: raw1 is found as a raw LUN, while lunb, though in the table, is reported as not
        // found.
        if (mnt != nullptr) {
            bd->fsinfo = new STOC_fsinfo;
            setFs(*bd->fsinfo, "ufs", mnt);
        }
        bd->lun_info = lun(lunName);
        stocAppend(t.basedevice_info, bd);
    }
    // Two directories lie in sys1:/vol/vol1 and one on another system, which gives the grouping
    // cases two volumes. A path that is just the volume is expected as a FilerVolume pointer and a
    // deeper one, such as qt1, as a FilerDirectory.
    for (auto [dir, mnt] :
         {std::pair{"sys1:/vol/vol1/qt1", "/mnt/nfs1"}, std::pair{"sys1:/vol/vol1", "/mnt/nfs2"},
          std::pair{"sys2:/vol/vol3/qa", "/mnt/nfs3"}}) {
        auto* nfs = new STOC_nfsinfo;
        stocSetText(nfs->filerdir_name, dir);
        nfs->fsinfo = new STOC_fsinfo;
        setFs(*nfs->fsinfo, "nfs", mnt);
        stocAppend(t.nfs_info, nfs);
    }
}

// Holds one operation at a time with the objects it needs. start() builds them in the order
// record, operation, snapshot, table, and stop() takes them down in reverse, so a test can call
// start() for each row and meet no reports, sets or units of the row before.
class UnitsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        // Doubles stand in for three kinds of assistant, and the registries of the other three are
        // emptied, so look-ups do not reach assistants registered for a real host.
        doubles.reg<MpAssistant, dgtest::MpDouble>(StorageInterface::Instance().GetMPType());
        doubles.reg<VmAssistant, dgtest::VmDouble>();
        doubles.reg<OsAssistant, dgtest::OsDouble>();
        assttest::emptyRegistry<FsAssistant>();
        assttest::emptyRegistry<HbaAssistant>();
        assttest::emptyRegistry<ClusterAssistant>();
    }
    void TearDown() override { stop(); }
    // The order follows who uses whom: the table was built over the snapshot, the snapshot was
    // acquired through the operation, and the operation was initialised with a pointer into the
    // record. Every step copes with nothing being there, since start() calls this before the first
    // set-up and TearDown also runs when SetUp ended early.
    void stop() {
        toc.reset();
        if (snapshot != nullptr) Snapshot::release(snapshot);
        snapshot = nullptr;
        if (op) op->deinit();
        op.reset();
        record.reset();
        SblDataBank::removeAll();
    }
    // A fresh connect operation over the record and, with a table, the filled table of
    // sys1:/vol/vol1:nightly.
    void start(std::unique_ptr<Record> rec, bool withTable = false) {
        // Clears the previous round first; assigning the new record earlier would destroy the old
        // one while the old operation still exists.
        stop();
        record = std::move(rec);
        op = std::make_unique<UnitsOp>();
        ASSERT_EQ(op->initCommand(record->get()), 0);
        // Without a table, snapshot and toc stay null, which is enough for tests that only read
        // element lists or work on the storage system.
        if (!withTable) return;
        // makeCname hands back a soft pointer the caller owns. It is needed only to acquire the
        // snapshot and is deleted right after; the snapshot itself is given back in stop().
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:/vol/vol1", "", "nightly", sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        toc = std::make_unique<UnitsToc>(snapshot, "");
        toc->markRead();
        fillTable(toc->table());
    }
    // The number of the newest report, or 0 when there is none; the row tables use 0 in the same
    // sense.
    int lastMessage() {
        const ErrorReportList reports = op->getErrorReports();
        return reports.empty() ? 0 : reports.back()->getMessageNumber();
    }
    std::string lastText() {
        const ErrorReportList reports = op->getErrorReports();
        return reports.empty() ? "" : reports.back()->getMessage();
    }
    // One line per set with all three destinations written out even when empty, so "dg= lv= fs="
    // shows that nothing was derived.
    static std::string describe(const FileSpecSet* s) {
        return s->className + " " + s->src + " dg=" + s->destdg + " lv=" + s->destlv +
               " fs=" + s->destfs;
    }
    // Keeps the list's order, so comparing the result also checks the order of the sets.
    Names setsOf(const std::list<FileSpecSet*>& sets) {
        Names out;
        for (const FileSpecSet* s : sets) out.push_back(describe(s));
        return out;
    }

    assttest::Doubles doubles;
    std::unique_ptr<Record> record;
    std::unique_ptr<UnitsOp> op;
    Snapshot* snapshot = nullptr;
    std::unique_ptr<UnitsToc> toc;
};

using Lists = std::vector<std::pair<int, Names>>;

// Element lists to host-entity sets: grouping by class in element order, the keyword pairs, the
// derived destinations, and each refusal with its status and message.
TEST_F(UnitsTest, FileSpecSetsFromTheElementLists) {
    // sets is what the command's list holds afterwards, for refused rows too. A message of 0 on a
    // refused row means that only the status is checked.
    struct Row {
        const char* what;
        Lists lists;
        bool autorename;
        int status;
        int message;
        Names sets;
    };
    const int FS = CMD_ELEMENT_FS, DG = CMD_ELEMENT_DG, HV = CMD_ELEMENT_HVOL;
    const int VG = CMD_ELEMENT_VG, LV = CMD_ELEMENT_LVOL;
    // A host volume's destination is derived by splitting its name: dg1/hv1 gives dg=dg1 and
    // lv=hv1, and -destdg dg2 then replaces only the group. In the grouping row the host volume is
    // written first but expected third, because sets follow the element type; volume groups become
    // DiskGroup sets and logical volumes HostVolume sets. A duplicate source leaves the first set
    // in the list, whereas two contradicting destinations leave none.
    const std::vector<Row> rows = {
        {"destfs pair, then an implicit one",
         {{FS, {"/mnt/a", "-destfs", "/mnt/b", "/mnt/c"}}},
         false,
         0,
         0,
         {"FileSystem /mnt/a dg= lv= fs=/mnt/b", "FileSystem /mnt/c dg= lv= fs=/mnt/c"}},
        {"grouped by element type",
         {{HV, {"dg1/hv1"}}, {FS, {"/mnt/a"}}, {DG, {"dg2"}}, {VG, {"vg3"}}, {LV, {"dg4/lv4"}}},
         false,
         0,
         0,
         {"DiskGroup dg2 dg=dg2 lv= fs=", "FileSystem /mnt/a dg= lv= fs=/mnt/a",
          "HostVolume dg1/hv1 dg=dg1 lv=hv1 fs=", "HostVolume dg4/lv4 dg=dg4 lv=lv4 fs=",
          "DiskGroup vg3 dg=vg3 lv= fs="}},
        {"autorename leaves destinations empty",
         {{DG, {"dg1"}}, {FS, {"/mnt/a"}}, {HV, {"dg1/hv1"}}},
         true,
         0,
         0,
         {"DiskGroup dg1 dg= lv= fs=", "FileSystem /mnt/a dg= lv= fs=",
          "HostVolume dg1/hv1 dg= lv= fs="}},
        {"same destdg twice",
         {{DG, {"dg1", "-destdg", "dg2", "-destdg", "dg2"}}},
         false,
         0,
         0,
         {"DiskGroup dg1 dg=dg2 lv= fs="}},
        {"last destfs wins",
         {{FS, {"/mnt/a", "-destfs", "/mnt/b", "-destfs", "/mnt/c"}}},
         false,
         0,
         0,
         {"FileSystem /mnt/a dg= lv= fs=/mnt/c"}},
        {"host volume with destdg only",
         {{HV, {"dg1/hv1", "-destdg", "dg2"}}},
         false,
         0,
         0,
         {"HostVolume dg1/hv1 dg=dg2 lv=hv1 fs="}},
        {"file system with destlv",
         {{FS, {"/mnt/a", "-destlv", "dg2/lv2"}}},
         false,
         0,
         0,
         {"FileSystem /mnt/a dg=dg2 lv=lv2 fs=/mnt/a"}},
        {"trailing slash is the same source",
         {{FS, {"/mnt/a", "/mnt/a/"}}},
         false,
         kInvalidCmd,
         1443,
         {"FileSystem /mnt/a dg= lv= fs=/mnt/a"}},
        {"disk group and volume group of one name",
         {{DG, {"dg1"}}, {VG, {"dg1"}}},
         false,
         kInvalidCmd,
         1443,
         {"DiskGroup dg1 dg=dg1 lv= fs="}},
        {"two destdg values",
         {{DG, {"dg1", "-destdg", "dg2", "-destdg", "dg3"}}},
         false,
         CRBL_ERROR_INVALID_CMD,
         1721,
         {}},
        {"two destlv values",
         {{HV, {"dg1/hv1", "-destlv", "dg1/a", "-destlv", "dg1/b"}}},
         false,
         CRBL_ERROR_INVALID_CMD,
         1722,
         {}},
        {"host volume destdg against destlv",
         {{HV, {"dg1/hv1", "-destdg", "dg2", "-destlv", "dg3/hv3"}}},
         false,
         CRBL_ERROR_INVALID_CMD,
         1504,
         {}},
        {"file system destlv against destdg",
         {{FS, {"/mnt/a", "-destlv", "dg2/lv2", "-destdg", "dg9"}}},
         false,
         CRBL_ERROR_INVALID_CMD,
         1506,
         {}},
        {"destlv that does not split",
         {{FS, {"/mnt/a", "-destlv", "lvonly"}}},
         false,
         211010,
         0,
         {}},
        // A keyword ending its list (or followed by another keyword) has no value.
        {"destfs without value", {{FS, {"/mnt/a", "-destfs"}}}, false, kInvalidCmd, 1444, {}},
        {"destdg followed by destlv",
         {{DG, {"dg1", "-destdg", "-destlv", "dg1/x"}}},
         false,
         kInvalidCmd,
         1444,
         {}},
        {"keyword without a source", {{DG, {"-destdg", "dg2"}}}, false, kInvalidCmd, 1444, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        start(std::make_unique<Record>(row.lists, row.autorename));
        EXPECT_EQ(op->createFileSpecSetList(record->get()->cmd_elements), row.status);
        // Compared before looking at the status, so a refusal must also leave exactly the sets the
        // row names, for example the one for /mnt/a when /mnt/a/ repeats it.
        EXPECT_EQ(setsOf(op->m_cliFileSpecSetList), row.sets);
        if (row.status == 0) {
            EXPECT_TRUE(op->getErrorReports().empty());
            // The lists hold pointers, so equality means the very same set objects, not sets with
            // equal contents. After a refusal getFileSpecSetList() must be empty even where the
            // command's own list still has a set.
            EXPECT_EQ(op->getFileSpecSetList(), op->m_cliFileSpecSetList);
            for (const FileSpecSet* s : op->m_cliFileSpecSetList) {
                ASSERT_NE(s->softPtr, nullptr);
                EXPECT_EQ(s->softPtr->getClassName(), s->className);
            }
        } else {
            EXPECT_TRUE(op->getFileSpecSetList().empty());
            if (row.message != 0) {
                EXPECT_EQ(lastMessage(), row.message);
            }
        }
    }
    // The status was covered by the rows above; here only the wording counts. A missing value
    // names the keyword and its source, and a duplicate shows both spellings as typed, /mnt/a and
    // /mnt/a/, although they count as one source.
    start(std::make_unique<Record>(Lists{{FS, {"/mnt/a", "-destfs"}}}));
    op->createFileSpecSetList(record->get()->cmd_elements);
    EXPECT_EQ(lastText(), "invalid command line -- -destfs needs a value for source /mnt/a\n");
    start(std::make_unique<Record>(Lists{{FS, {"/mnt/a", "/mnt/a/"}}}));
    op->createFileSpecSetList(record->get()->cmd_elements);
    EXPECT_EQ(lastText(),
              "invalid command line -- duplicate source filespecs: /mnt/a and /mnt/a/\n");
}

// Describes a unit: kind, base, destination, the sets' sources and destination disk groups.
std::string describeUnit(const SnapConnectUnit& u) {
    // For example "0 dg1 -> dgn [ /mnt/dg:dgn /mnt/dg2:dg1 ]" is a disk-group unit going to dgn
    // with two sets. The leading digit is the numeric value of kind: 0 for disk groups, 1 for file
    // systems on LUNs and 2 for raw LUNs in the expected texts, so renumbering the kinds changes
    // them all.
    std::string text = std::to_string(u.kind) + " " + u.baseName + " -> " + u.destName + " [";
    for (const FileSpecSet* s : u.fileSpecSets) text += " " + s->src + ":" + s->destdg;
    text += " ]";
    for (const std::string& n : u.snapLunNames) text += " lun " + n;
    return text;
}

std::string describeNfsUnit(const SnapConnectNfsUnit& u) {
    // Leaves out the unit's snapshot name; the dataset case further down, where that name decides
    // the grouping, builds its own text.
    std::string text = u.filerVolName + " [";
    for (const FileSpecSet* s : u.fileSpecSets) text += " " + s->src;
    text += " ]";
    for (const SoftPointer* sp : u.filerDirSoftPtrs)
        text += " " + sp->getClassName() + ":" + sp->getName();
    return text;
}

// Sets to units: a disk group's host entities share one unit, file systems on LUNs each have
// one, NFS file systems go to a unit per storage volume; each refusal with its status and
// message, and the NFS version check only when neither mount options nor the migrate setting
// say otherwise.
TEST_F(UnitsTest, UnitsFromSetsAndTable) {
    const int FS = CMD_ELEMENT_FS, HV = CMD_ELEMENT_HVOL;
    // units and nfsUnits are what is left after a refusal as well. The last two members have
    // defaults so that most rows can leave them out.
    struct Row {
        const char* what;
        Lists lists;
        int status;
        int message;
        Names units;
        Names nfsUnits;
        bool autorename = false;
        const char* unsupportedNfs = nullptr;
    };
    // When only one host entity names a destination disk group, the unit takes it: /mnt/dg asks
    // for dgn, so the unit goes to dgn although the set of /mnt/dg2 is filled in with its base
    // group dg1. Two different requests, dgx and dgy, are refused, and the unit keeps just the
    // first set. With autorename, nothing is filled in and the unit's destination stays empty.
    const std::vector<Row> rows = {
        {"file system and host volume of one disk group",
         {{FS, {"/mnt/dg"}}, {HV, {"dg1/hv2"}}},
         0,
         0,
         {"0 dg1 -> dg1 [ /mnt/dg:dg1 dg1/hv2:dg1 ]"},
         {}},
        {"autorename keeps the destination disk group open",
         {{FS, {"/mnt/dg", "/mnt/dg2"}}},
         0,
         0,
         {"0 dg1 ->  [ /mnt/dg: /mnt/dg2: ]"},
         {},
         true},
        {"one destination disk group given once",
         {{FS, {"/mnt/dg", "-destdg", "dgn", "/mnt/dg2"}}},
         0,
         0,
         {"0 dg1 -> dgn [ /mnt/dg:dgn /mnt/dg2:dg1 ]"},
         {}},
        {"two destination disk groups for one base",
         {{FS, {"/mnt/dg", "-destdg", "dgx"}}, {HV, {"dg1/hv2", "-destdg", "dgy"}}},
         kNotSupported,
         1442,
         {"0 dg1 -> dgx [ /mnt/dg:dgx ]"},
         {}},
        {"file systems on LUNs",
         {{FS, {"/mnt/bd", "-destfs", "/mnt/new", "/mnt/bd2"}}},
         0,
         0,
         {"1 /mnt/bd -> /mnt/bd [ /mnt/bd:/mnt/bd ]",
          "1 /mnt/bd2 -> /mnt/bd2 [ /mnt/bd2:/mnt/bd2 ]"},
         {}},
        {"destlv for a file system without volume manager",
         {{FS, {"/mnt/bd", "-destlv", "dg2/lv2"}}},
         kInvalidCmd,
         1765,
         {},
         {}},
        {"not in the snapshot", {{FS, {"/mnt/none"}}}, CRBL_ERROR_NOT_FOUND, 1440, {}, {}},
        {"NFS directories of one volume share a unit",
         {{FS, {"/mnt/nfs1", "/mnt/nfs2", "/mnt/nfs3"}}},
         0,
         0,
         {},
         {"sys1:/vol/vol1 [ /mnt/nfs1 /mnt/nfs2 ] FilerDirectory:sys1:/vol/vol1/qt1 "
          "FilerVolume:sys1:/vol/vol1",
          "sys2:/vol/vol3 [ /mnt/nfs3 ] FilerDirectory:sys2:/vol/vol3/qa"}},
        {"LUN-based and NFS file systems together",
         {{FS, {"/mnt/bd", "/mnt/nfs1"}}},
         0,
         0,
         {"1 /mnt/bd -> /mnt/bd [ /mnt/bd:/mnt/bd ]"},
         {"sys1:/vol/vol1 [ /mnt/nfs1 ] FilerDirectory:sys1:/vol/vol1/qt1"}},
        {"one destination for an NFS and a LUN-based file system",
         {{FS, {"/mnt/bd", "-destfs", "/mnt/x", "/mnt/nfs1", "-destfs", "/mnt/x"}}},
         kInvalidCmd,
         1446,
         {"1 /mnt/bd -> /mnt/bd [ /mnt/bd:/mnt/bd ]"},
         {}},
        {"one destination for two NFS file systems",
         {{FS, {"/mnt/nfs1", "-destfs", "/mnt/x", "/mnt/nfs3", "-destfs", "/mnt/x"}}},
         kInvalidCmd,
         1789,
         {},
         {"sys1:/vol/vol1 [ /mnt/nfs1 ] FilerDirectory:sys1:/vol/vol1/qt1"}},
        {"destdg for an NFS file system",
         {{FS, {"/mnt/nfs1", "-destdg", "dg9"}}},
         kInvalidCmd,
         1787,
         {},
         {}},
        {"NFS version the system no longer serves",
         {{FS, {"/mnt/nfs3"}}},
         CRBL_ERROR_NOT_SUPPORTED,
         9800,
         {},
         {},
         false,
         "/mnt/nfs3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a freshly filled table along with its operation, so no row can see changes
        // made by another.
        start(std::make_unique<Record>(row.lists, row.autorename), true);
        ASSERT_EQ(op->createFileSpecSetList(record->get()->cmd_elements), 0);
        // Has to come after start(), which replaces toc with a new one whose unsupported set is
        // empty.
        if (row.unsupportedNfs != nullptr) toc->unsupported.insert(row.unsupportedNfs);
        std::list<SnapConnectUnit> units;
        std::list<SnapConnectNfsUnit> nfsUnits;
        // The NFS step runs only if the first step succeeded, and it is given the units made
        // there. That is how /mnt/x, asked for by both /mnt/bd and /mnt/nfs1, is refused in the
        // second step: the LUN-based unit is already complete, and the NFS list stays empty.
        int status = op->createSnapConnectUnitList(units, toc.get());
        if (status == 0) status = op->createSnapConnectNfsUnitList(units, nfsUnits, toc.get());
        EXPECT_EQ(status, row.status);
        Names got, gotNfs;
        for (const SnapConnectUnit& u : units) got.push_back(describeUnit(u));
        for (const SnapConnectNfsUnit& u : nfsUnits) gotNfs.push_back(describeNfsUnit(u));
        EXPECT_EQ(got, row.units);
        EXPECT_EQ(gotNfs, row.nfsUnits);
        if (row.status != 0) {
            EXPECT_EQ(lastMessage(), row.message);
        } else {
            EXPECT_TRUE(op->getErrorReports().empty());
        }
        // The units hold copies: the command's sets are other objects.
        for (const SnapConnectUnit& u : units)
            for (const FileSpecSet* s : u.fileSpecSets)
                for (const FileSpecSet* c : op->m_cliFileSpecSetList) EXPECT_NE(s, c);
    }

    start(std::make_unique<Record>(Lists{{FS, {"/mnt/none"}}}), true);
    ASSERT_EQ(op->createFileSpecSetList(record->get()->cmd_elements), 0);
    std::list<SnapConnectUnit> units;
    op->createSnapConnectUnitList(units, toc.get());
    EXPECT_EQ(lastText(), "snapshot nightly does not contain file system '/mnt/none'\n");

    // For a dataset request the directories of one volume share a unit only when the snapshot
    // recorded for them is the same.
    {
        // dataset_context is set before start(), since start() takes over the record and passes it
        // to initCommand.
        auto rec = std::make_unique<Record>(Lists{{FS, {"/mnt/nfs1", "/mnt/nfs2"}}});
        rec->get()->dataset_context = 1;
        start(std::move(rec), true);
        // The keys are the directory names as the table spells them, and they must be recorded
        // before the units are made. In the rows above these two directories share one unit of
        // sys1:/vol/vol1; here backup.1 and backup.2 differ, so two units for that volume are
        // expected.
        op->setSnapNameForFilerFile("sys1:/vol/vol1/qt1", "backup.1");
        op->setSnapNameForFilerFile("sys1:/vol/vol1", "backup.2");
        ASSERT_EQ(op->createFileSpecSetList(record->get()->cmd_elements), 0);
        std::list<SnapConnectUnit> lunUnits;
        std::list<SnapConnectNfsUnit> nfsUnits;
        ASSERT_EQ(op->createSnapConnectNfsUnitList(lunUnits, nfsUnits, toc.get()), 0);
        Names got;
        for (const SnapConnectNfsUnit& u : nfsUnits)
            got.push_back(u.snapName + " " + u.filerVolName);
        EXPECT_EQ(got, (Names{"backup.1 sys1:/vol/vol1", "backup.2 sys1:/vol/vol1"}));
    }

    // Mount options, or the migrate setting, skip the version check.
    for (bool migrate : {false, true}) {
        // Both passes list /mnt/nfs3 as unsupported, so the migrate setting alone decides between
        // success and refusal.
        start(std::make_unique<Record>(Lists{{FS, {"/mnt/nfs3"}}}), true);
        toc->unsupported.insert("/mnt/nfs3");
        op->setMigrateNfsVersion(migrate);
        ASSERT_EQ(op->createFileSpecSetList(record->get()->cmd_elements), 0);
        std::list<SnapConnectUnit> lunUnits;
        std::list<SnapConnectNfsUnit> nfsUnits;
        EXPECT_EQ(op->createSnapConnectNfsUnitList(lunUnits, nfsUnits, toc.get()),
                  migrate ? 0 : CRBL_ERROR_NOT_SUPPORTED);
        // The table is new in each pass, so the count starts at 0. With the migrate setting it
        // must stay there: the check is not made at all, rather than made and its answer ignored.
        EXPECT_EQ(toc->versionChecks, migrate ? 0 : 1);
    }
}

// Raw-LUN pairs to units, each refusal naming the LUN by its path in the volume; LUNs the
// snapshot does not hold as raw LUNs are listed once.
TEST_F(UnitsTest, RawLunPairs) {
    // The pointers come from new and go into the operation's list, which UnitsOp clears when it is
    // destroyed.
    auto sp = [](const char* name) {
        return new SoftPointer("Viziz", std::string("sys1:/vol/vol1/") + name, "sys1");
    };
    // Each pair is a source LUN and the name of its destination.
    struct Row {
        std::vector<std::pair<const char*, const char*>> pairs;
        int status;
        int message;
        const char* text;
        Names units;
    };
    // The duplicate-name rows use LUNs a, b and c that the table does not hold, yet expect the
    // duplicate message, so names are checked against each other before the snapshot is consulted.
    // In {a,b},{b,c} the first pair makes a unit and the second is refused because b is already a
    // destination. The not-found check comes after every pair has its unit, which is why those
    // rows list a unit for the missing LUNs too.
    const std::vector<Row> rows = {
        {{{"raw1", "new1"}}, 0, 0, nullptr, {"2 sys1:/vol/vol1/raw1 ->  [ ] lun new1"}},
        {{{"raw1", "b"}, {"raw1", "c"}},
         CRBL_ERROR_INVALID_CMD,
         1809,
         "Invalid command line -- duplicate source LUN name: raw1\n",
         {"2 sys1:/vol/vol1/raw1 ->  [ ] lun b"}},
        {{{"a", "b"}, {"c", "b"}},
         CRBL_ERROR_INVALID_CMD,
         1810,
         "Invalid command line -- duplicate destination LUN name: b\n",
         {"2 sys1:/vol/vol1/a ->  [ ] lun b"}},
        {{{"a", "b"}, {"b", "c"}},
         CRBL_ERROR_INVALID_CMD,
         1811,
         "Invalid command line -- LUN name provided as both a source and a destination: b\n",
         {"2 sys1:/vol/vol1/a ->  [ ] lun b"}},
        {{{"raw1", "n1"}, {"lunb", "n2"}, {"nolun", "n3"}},
         CRBL_ERROR_NOT_FOUND,
         1812,
         "The following LUNs were not found in snapshot nightly:\n\t\tsys1:/vol/vol1/lunb\n\t\t"
         "sys1:/vol/vol1/nolun\n\n ",
         {"2 sys1:/vol/vol1/raw1 ->  [ ] lun n1", "2 sys1:/vol/vol1/lunb ->  [ ] lun n2",
          "2 sys1:/vol/vol1/nolun ->  [ ] lun n3"}},
        // None of them a raw LUN of the snapshot: the query fails and every source is listed.
        {{{"lunb", "n2"}},
         CRBL_ERROR_NOT_FOUND,
         1812,
         "The following LUNs were not found in snapshot nightly:\n\t\tsys1:/vol/vol1/lunb\n\n ",
         {"2 sys1:/vol/vol1/lunb ->  [ ] lun n2"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.pairs.front().first + std::string(" ") + row.pairs.back().second);
        // With no element lists there are no host-entity sets, so the units can come only from the
        // raw-LUN pointers added below.
        start(std::make_unique<Record>(Lists{}), true);
        for (auto [src, dest] : row.pairs) {
            // Source and destination go in one after the other, and the list is read as
            // consecutive pairs; a pointer added alone would shift all the roles after it.
            op->m_vizizSoftPointerList.push_back(sp(src));
            op->m_vizizSoftPointerList.push_back(sp(dest));
        }
        std::list<SnapConnectUnit> units;
        EXPECT_EQ(op->createSnapConnectUnitList(units, toc.get()), row.status);
        Names got;
        for (const SnapConnectUnit& u : units) {
            got.push_back(describeUnit(u));
            // The unit carries a soft pointer for the source only, under the same name as its
            // base. The destination is kept as a short name in snapLunNames, shown as "lun new1".
            ASSERT_EQ(u.lunSoftPtrs.size(), 1u);
            EXPECT_EQ(u.lunSoftPtrs.front()->getName(), u.baseName);
        }
        EXPECT_EQ(got, row.units);
        if (row.status != 0) {
            EXPECT_EQ(lastMessage(), row.message);
            EXPECT_EQ(lastText(), row.text);
        }
    }
}

// The per-file snapshot names: the last name set wins; an unknown file answers the empty name
// and is then in the map with it.
TEST_F(UnitsTest, SnapshotNamesPerStorageFile) {
    start(std::make_unique<Record>(Lists{}));
    // The calls go through the base class, as code that knows only an Operation would make them,
    // while the map is inspected on the derived object.
    Operation* base = op.get();
    EXPECT_EQ(base->getSnapNameForFilerFile("sys1:/vol/vol1/lun1"), "");
    ASSERT_EQ(op->m_filerFileSnapNames.count("sys1:/vol/vol1/lun1"), 1u);
    EXPECT_EQ(base->setSnapNameForFilerFile("sys1:/vol/vol1/lun1", "s1"), 0);
    EXPECT_EQ(base->setSnapNameForFilerFile("sys1:/vol/vol1/lun1", "s2"), 0);
    EXPECT_EQ(base->setSnapNameForFilerFile("sys1:/vol/vol2/qt", "s3"), 0);
    EXPECT_EQ(base->getSnapNameForFilerFile("sys1:/vol/vol1/lun1"), "s2");
    EXPECT_EQ(base->getSnapNameForFilerFile("sys1:/vol/vol2/qt"), "s3");
    // Two entries: the look-up of lun1 put it there with an empty name, s1 and then s2 replaced
    // that name in place, and qt added the second.
    EXPECT_EQ(op->m_filerFileSnapNames.size(), 2u);
}

// Three volume clones, the second of which is gone: "done", "*failed*", "done" and the
// failure's status; a name that is no volume name stops at once.
TEST_F(UnitsTest, VolumeCloneCleanUp) {
    start(std::make_unique<Record>(Lists{}));
    SoftPointer filerSp("Filer", "sys1", "sys1");
    int status = 0;
    Filer* filer = Filer::acquire(op.get(), status, filerSp);
    ASSERT_NE(filer, nullptr) << status;
    // A volume clone is made from a snapshot of its parent, so cl.base has to exist first.
    ASSERT_EQ(filer->getQuillon()->snapshot_create("cl.base", "vol2"), 0);
    // Only cl_a and cl_c are made; cl_gone is named in the clean-up without ever existing, and
    // that gives the failure in the middle.
    for (const char* clone : {"cl_a", "cl_c"})
        ASSERT_EQ(filer->getQuillon()->volume_clone_create("vol2", "cl.base", clone, "", 2), 0)
            << clone;
    Filer::release(filer);

    // The job collects what the operation prints. It is a local while the operation lives until
    // TearDown, so it is detached again with setJob(nullptr) once its output has been read.
    optest::TestJob job("root");
    op->setJob(job.job);
    status = SnapOperation::cleanupVolumeClones(
        op.get(), {"sys1:/vol/cl_a", "sys1:/vol/cl_gone", "sys1:/vol/cl_c"});
    // The last clone is cleaned up successfully, yet the answer is still the failure of the
    // second: a later success must not cover an earlier error, and an error must not keep the
    // remaining clones from being handled.
    EXPECT_EQ(status, CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(job.output(),
              "\t - cleaning up volume clone ... sys1:/vol/cl_a  done\n"
              "\t - cleaning up volume clone ... sys1:/vol/cl_gone  *failed*\n"
              "\t - cleaning up volume clone ... sys1:/vol/cl_c  done\n");
    op->setJob(nullptr);

    // The clones are gone from the system.
    SblDataBank::removeAll();
    filer = Filer::acquire(op.get(), status, filerSp);
    ASSERT_NE(filer, nullptr);
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    ASSERT_EQ(filer->getQuillon()->volume_list_info(volumes, junctions), 0);
    // rfind with position 0 can match only at the very start, so this tests for the prefix cl_ and
    // a name with cl_ further along would not count.
    for (const QuillonVolumeInfo& v : volumes)
        EXPECT_EQ(v.name.rfind("cl_", 0), std::string::npos) << v.name;
    // The filled list and map must be given back through the same interface. Both variables are
    // used again for the second listing below.
    filer->getQuillon()->free_volume_list_info(volumes, junctions);
    // Removes the snapshot so that the next part can create one of the same name on vol2.
    filer->getQuillon()->snapshot_delete("cl.base", "vol2");
    Filer::release(filer);

    // A clone the system refuses to destroy stays, and its status is the answer.
    filer = Filer::acquire(op.get(), status, filerSp);
    ASSERT_NE(filer, nullptr);
    ASSERT_EQ(filer->getQuillon()->snapshot_create("cl.base", "vol2"), 0);
    ASSERT_EQ(filer->getQuillon()->volume_clone_create("vol2", "cl.base", "cl_kept", "", 2), 0);
    Filer::release(filer);
    SblDataBank::removeAll();
    auto& world = toctest::started().world;
    // The fault is planted once the clone exists and only on destroying volumes, so setting up is
    // not affected. A non-empty answer is what shows that the fault was accepted.
    ASSERT_NE(world.fault("127.0.0.2", "volume-destroy", "fail", 13001, "refused", 1), "");
    optest::TestJob second("root");
    op->setJob(second.job);
    EXPECT_NE(SnapOperation::cleanupVolumeClones(op.get(), {"sys1:/vol/cl_kept"}), 0);
    op->setJob(nullptr);
    // The fault has to go before the test removes the clone itself, or its own volume_destroy
    // could be refused as well.
    world.clearFaults("127.0.0.2");
    EXPECT_EQ(second.output(), "\t - cleaning up volume clone ... sys1:/vol/cl_kept  *failed*\n");
    SblDataBank::removeAll();
    filer = Filer::acquire(op.get(), status, filerSp);
    ASSERT_NE(filer, nullptr);
    bool kept = false;
    ASSERT_EQ(filer->getQuillon()->volume_list_info(volumes, junctions), 0);
    // Collects over the whole list and is checked only after the list is freed, so a failed
    // expectation does not skip the release.
    for (const QuillonVolumeInfo& v : volumes) kept = kept || v.name == "cl_kept";
    filer->getQuillon()->free_volume_list_info(volumes, junctions);
    EXPECT_TRUE(kept);
    // A volume must be offline before it can be destroyed. Going online first makes the sequence
    // work from either state the refused clean-up may have left. The snapshot is deleted last
    // because the clone depends on it.
    filer->getQuillon()->volume_online("cl_kept");
    filer->getQuillon()->volume_offline("cl_kept");
    filer->getQuillon()->volume_destroy("cl_kept");
    filer->getQuillon()->snapshot_delete("cl.base", "vol2");
    Filer::release(filer);

    // A name that is no volume name stops the clean-up before the next one is looked at.
    optest::TestJob third("root");
    op->setJob(third.job);
    // vol2 is a real volume placed second on purpose: a loop that carried on past the bad name
    // would turn to it next. The progress line is printed for each clone attempted, so empty
    // output shows that neither name got that far.
    EXPECT_NE(SnapOperation::cleanupVolumeClones(op.get(), {"no-volume-name", "sys1:/vol/vol2"}),
              0);
    op->setJob(nullptr);
    EXPECT_EQ(third.output(), "");
}

}  // namespace
