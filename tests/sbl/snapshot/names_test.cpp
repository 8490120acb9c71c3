// The storage names of a table of contents after storage systems were migrated, the snapshot
// was moved by replication, a dataset connect reads it from the backup, or the snapshot's
// volumes were cloned: renames on tables built in memory, the moved-snapshot checks against
// the snapshot's real volume, and the clones' own copy of the table on storage-sim.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/QtreeSnapBackupRecord.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

constexpr int kParseFailed = 225029;
constexpr int kTocNotFound = 225006;

// A table as a read leaves it; tests build its records through table().
class NamesToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    STOC_info& table() { return m_STOC; }
    void markRead() { m_stocRead = true; }
    void keepOriginal(SnapshotTOC* original) {
        delete m_origSTOCData;
        m_origSTOCData = original;
    }
    bool recordedVolumes() const { return m_recordedVolumes; }
};

STOC_luninfo* lun(const char* filer, const char* volume, const char* name) {
    auto* rec = new STOC_luninfo;
    stocSetText(rec->lun_name, name);
    stocSetText(rec->filer_name, filer);
    stocSetText(rec->filervol_name, volume);
    return rec;
}

STOC_dginfo* addDg(STOC_info& t, const char* name, std::vector<STOC_luninfo*> luns) {
    auto* dg = new STOC_dginfo;
    stocSetText(dg->dg_name, name);
    stocSetText(dg->vm_name, "svm");
    for (STOC_luninfo* l : luns) stocAppend(dg->lun_info, l);
    stocAppend(t.dg_info, dg);
    return dg;
}

void addBd(STOC_info& t, STOC_luninfo* l, bool raw = true) {
    auto* bd = new STOC_basedeviceinfo;
    bd->lun_info = l;
    if (!raw) {
        bd->fsinfo = new STOC_fsinfo;
        stocSetText(bd->fsinfo->fs_type, "ufs");
        stocSetText(bd->fsinfo->fs_mntpt, "/mnt/bd");
    }
    stocAppend(t.basedevice_info, bd);
}

void addNfs(STOC_info& t, const char* dir, const char* mntpt = nullptr,
            std::vector<const char*> qtrees = {}) {
    auto* nfs = new STOC_nfsinfo;
    stocSetText(nfs->filerdir_name, dir);
    nfs->fsinfo = new STOC_fsinfo;
    stocSetText(nfs->fsinfo->fs_type, "nfs");
    stocSetText(nfs->fsinfo->fs_mntpt, mntpt != nullptr ? mntpt : "/mnt/nfs");
    for (const char* q : qtrees) {
        auto* rec = new STOC_qtreeinfo;
        stocSetText(rec->qtree_name, q);
        stocAppend(nfs->qtree_info, rec);
    }
    stocAppend(t.nfs_info, nfs);
}

std::string text(const char* value) {
    return value != nullptr ? value : "(null)";
}

// "<filer>:<volume>/<lun>" of every LUN record, disk groups first, in table order.
std::vector<std::string> lunNames(const STOC_info& t) {
    std::vector<std::string> names;
    auto name = [](const STOC_luninfo* l) {
        return text(l->filer_name) + ":" + text(l->filervol_name) + "/" + text(l->lun_name);
    };
    for (const STOC_dginfo* dg = t.dg_info; dg != nullptr; dg = dg->next)
        for (const STOC_luninfo* l = dg->lun_info; l != nullptr; l = l->next)
            names.push_back(name(l));
    for (const STOC_basedeviceinfo* bd = t.basedevice_info; bd != nullptr; bd = bd->next)
        if (bd->lun_info != nullptr) names.push_back(name(bd->lun_info));
    return names;
}

std::vector<std::string> nfsDirs(const STOC_info& t) {
    std::vector<std::string> dirs;
    for (const STOC_nfsinfo* n = t.nfs_info; n != nullptr; n = n->next)
        dirs.push_back(text(n->filerdir_name));
    return dirs;
}

using Names = std::vector<std::string>;

// A dataset command whose backup records and recorded snapshot names the test sees.
class DatasetCommand : public toctest::Command {
  public:
    using toctest::Command::Command;
    int getQtreeSnapBackupInfo(std::list<QtreeSnapBackupRecord>& out) override {
        ++backupQuestions;
        if (backupStatus != 0) return backupStatus;
        out.insert(out.end(), records.begin(), records.end());
        return 0;
    }
    int setSnapNameForFilerFile(const std::string& path, const std::string& snap) override {
        named.emplace_back(path, snap);
        return 0;
    }
    std::list<QtreeSnapBackupRecord> records;
    int backupStatus = 0;
    int backupQuestions = 0;
    std::vector<std::pair<std::string, std::string>> named;
};

class NamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
        g_migratePaths = 0;
        g_echoline_moved_snapshot = 1;
    }
    void TearDown() override { stop(); }
    void stop() {
        toc.reset();
        if (snapshot != nullptr) Snapshot::release(snapshot);
        snapshot = nullptr;
        if (op) op->deinit();
        op.reset();
        SblDataBank::removeAll();
    }

    // The operation and the table of snapshot <volume>:<snap>.
    void start(int cmdType, const char* volume = "sys1:/vol/vol1", const char* snap = "nightly",
               command_info* info = nullptr) {
        stop();
        op = std::make_unique<DatasetCommand>(cmdType);
        op->setCaller(0, "root");
        if (info != nullptr) {
            ASSERT_EQ(op->initCommand(info), 0);
        }
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), volume, "", snap, sp), 0);
        int status = 0;
        snapshot = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        toc = std::make_unique<NamesToc>(snapshot, "");
        toc->markRead();
    }
    // Disk group dg1 on sys1 (vol1, vol2 and a bare volume name), a base device on vol1 and
    // three NFS directories.
    void standardTable() {
        STOC_info& t = toc->table();
        addDg(t, "dg1",
              {lun("sys1", "/vol/vol1", "lun1"), lun("sys1", "/vol/vol2", "lun2"),
               lun("sys1", "vol1", "q/lun3")});
        addBd(t, lun("sys1", "/vol/vol1", "lun4"));
        addNfs(t, "sys1:/vol/vol1/qt1/dir", "/mnt/a");
        addNfs(t, "sys1:/vol/vol1", "/mnt/b");
        addNfs(t, "sys1:/vol/vol2/d", "/mnt/c");
    }
    std::vector<int> reportNumbers() {
        std::vector<int> numbers;
        for (const ErrorReport* r : op->getErrorReports()) numbers.push_back(r->getMessageNumber());
        return numbers;
    }
    std::string reportText(int number) {
        for (const ErrorReport* r : op->getErrorReports())
            if (r->getMessageNumber() == number) return r->getMessage();
        return "";
    }

    std::unique_ptr<DatasetCommand> op;
    Snapshot* snapshot = nullptr;
    std::unique_ptr<NamesToc> toc;
};

// ---- renaming volumes and systems ---------------------------------------------------------

// Which records a volume or system rename touches: LUNs of the matching volume (a bare volume
// name included), NFS directories below it; a system rename moves an NFS directory only when
// it is a volume root; comparisons are exact; an empty old name matches everything.
TEST_F(NamesTest, VolumeAndSystemRenames) {
    struct Case {
        const char* what;
        bool volume;  // replaceFilerVolumeName, else replaceFilerName
        const char* oldName;
        const char* newName;
        Names luns;
        Names dirs;
    };
    const Names allLuns = {"sys1:/vol/vol1/lun1", "sys1:/vol/vol2/lun2", "sys1:vol1/q/lun3",
                           "sys1:/vol/vol1/lun4"};
    const Names allDirs = {"sys1:/vol/vol1/qt1/dir", "sys1:/vol/vol1", "sys1:/vol/vol2/d"};
    const std::vector<Case> cases = {
        {"one volume",
         true,
         "sys1:/vol/vol1",
         "sys2:/vol/volw",
         {"sys2:/vol/volw/lun1", "sys1:/vol/vol2/lun2", "sys2:/vol/volw/q/lun3",
          "sys2:/vol/volw/lun4"},
         {"sys2:/vol/volw/qt1/dir", "sys2:/vol/volw", "sys1:/vol/vol2/d"}},
        {"every volume",
         true,
         "",
         "sys2:/vol/volw",
         {"sys2:/vol/volw/lun1", "sys2:/vol/volw/lun2", "sys2:/vol/volw/q/lun3",
          "sys2:/vol/volw/lun4"},
         {"sys2:/vol/volw/qt1/dir", "sys2:/vol/volw", "sys2:/vol/volw/d"}},
        {"case matters", true, "SYS1:/vol/vol1", "sys2:/vol/volw", allLuns, allDirs},
        {"system",
         false,
         "sys1",
         "sys9",
         {"sys9:/vol/vol1/lun1", "sys9:/vol/vol2/lun2", "sys9:vol1/q/lun3", "sys9:/vol/vol1/lun4"},
         {"sys1:/vol/vol1/qt1/dir", "sys9:/vol/vol1", "sys1:/vol/vol2/d"}},
        {"other system", false, "sys3", "sys9", allLuns, allDirs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(SNAP_CONNECT);
        standardTable();
        const int ret = c.volume ? toc->replaceFilerVolumeName(c.oldName, c.newName)
                                 : toc->replaceFilerName(c.oldName, c.newName);
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(lunNames(toc->table()), c.luns);
        EXPECT_EQ(nfsDirs(toc->table()), c.dirs);
        EXPECT_TRUE(op->getErrorReports().empty());
    }

    // Names that do not split: 10; a bad new name changes nothing.
    start(SNAP_CONNECT);
    standardTable();
    EXPECT_EQ(toc->replaceFilerVolumeName("sys1:/vol/vol1", "sys2"), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(lunNames(toc->table()), allLuns);
    addNfs(toc->table(), "nocolon");
    EXPECT_EQ(toc->replaceFilerName("sys1", "sys9"), CRBL_ERROR_INVALID_NAME);
}

// Lists of pairs are applied in order (a new name equal to a later current name is renamed
// again); a failing pair reports 2246 and gives 225029; the whole-table retarget points every
// volume at the snapshot's own and reports 2679 when the table's volumes cannot be listed.
TEST_F(NamesTest, VolumeListsAndRetarget) {
    start(SNAP_CONNECT);
    standardTable();
    EXPECT_EQ(toc->replaceFilerVolumeNameList({}, {}), 0);
    EXPECT_EQ(toc->replaceFilerVolumeNameList({"sys1:/vol/vol1", "sys2:/vol/volw"},
                                              {"sys2:/vol/volw", "sys2:/vol/volx"}),
              0);
    EXPECT_EQ(lunNames(toc->table()), (Names{"sys2:/vol/volx/lun1", "sys1:/vol/vol2/lun2",
                                             "sys2:/vol/volx/q/lun3", "sys2:/vol/volx/lun4"}));
    EXPECT_EQ(toc->replaceFilerVolumeNameList({"sys1:/vol/vol2"}, {"broken"}), kParseFailed);
    EXPECT_EQ(reportNumbers(), std::vector<int>{2246});
    EXPECT_EQ(reportText(2246),
              "Failed to replace the storage system name from sys1:/vol/vol2 to broken\n");

    start(SNAP_CONNECT, "sys1:/vol/vol2");
    standardTable();
    EXPECT_EQ(toc->replaceAllFilerVolumeNames(), 0);
    EXPECT_EQ(lunNames(toc->table()), (Names{"sys1:/vol/vol2/lun1", "sys1:/vol/vol2/lun2",
                                             "sys1:/vol/vol2/q/lun3", "sys1:/vol/vol2/lun4"}));
    EXPECT_EQ(nfsDirs(toc->table()),
              (Names{"sys1:/vol/vol2/qt1/dir", "sys1:/vol/vol2", "sys1:/vol/vol2/d"}));
    addNfs(toc->table(), "sys1:novolume");
    EXPECT_NE(toc->replaceAllFilerVolumeNames(), 0);
    EXPECT_EQ(reportNumbers(), std::vector<int>{2679});
}

// Storage-system migration entries rename every table on reading: LUNs and the recorded volume
// by the system entry, NFS directories by the data-interface entry; nothing with migration
// paths off or for snap show; "NO" stays "NO"; an NFS directory that does not split gives 10.
TEST_F(NamesTest, MigrationRenamesOnReading) {
    ASSERT_EQ(access_set("__MIGPATH__SYS__sys1", "sys9", "-", 1), 0);
    ASSERT_EQ(access_set("__MIGPATH__INT__sys1", "sys1-alias", "-", 1), 0);
    auto build = [&](const char* inconsistent) {
        STOC_info& t = toc->table();
        stocSetText(t.snap_filervol_name, "sys1:/vol/vol1");
        stocSetText(t.inconsistent_luns, inconsistent);
        addDg(t, "dg1", {lun("sys1", "/vol/vol1", "lun1"), lun("sys2", "/vol/vol1", "lun2")});
        addBd(t, lun("sys1", "/vol/vol1", "lun4"));
        addNfs(t, "sys1:/vol/vol1/qt1");
    };
    const Names recordedLuns = {"sys1:/vol/vol1/lun1", "sys2:/vol/vol1/lun2",
                                "sys1:/vol/vol1/lun4"};
    for (int type : {SNAP_CONNECT, SNAP_SHOW}) {
        for (int migrate : {0, 1}) {
            SCOPED_TRACE(std::to_string(type) + "/" + std::to_string(migrate));
            start(type);
            build("sys1:/vol/vol1/lun1,sys1:/vol/vol1/lun2");
            g_migratePaths = migrate;
            EXPECT_EQ(toc->updateFilerNewSystemName(), 0);
            const bool renamed = migrate == 1 && type == SNAP_CONNECT;
            EXPECT_EQ(text(toc->table().snap_filervol_name),
                      renamed ? "sys9:/vol/vol1" : "sys1:/vol/vol1");
            EXPECT_EQ(text(toc->table().inconsistent_luns),
                      renamed ? "sys9:/vol/vol1/lun1,sys9:/vol/vol1/lun2,"
                              : "sys1:/vol/vol1/lun1,sys1:/vol/vol1/lun2");
            const Names migratedLuns = {"sys9:/vol/vol1/lun1", "sys2:/vol/vol1/lun2",
                                        "sys9:/vol/vol1/lun4"};
            EXPECT_EQ(lunNames(toc->table()), renamed ? migratedLuns : recordedLuns);
            EXPECT_EQ(nfsDirs(toc->table()),
                      Names{renamed ? "sys1-alias:/vol/vol1/qt1" : "sys1:/vol/vol1/qt1"});
        }
    }
    start(SNAP_CONNECT);
    build("NO");
    g_migratePaths = 1;
    EXPECT_EQ(toc->updateFilerNewSystemName(), 0);
    EXPECT_EQ(text(toc->table().inconsistent_luns), "NO");
    addNfs(toc->table(), "nocolon");
    EXPECT_EQ(toc->updateFilerNewSystemName(), CRBL_ERROR_INVALID_NAME);
    g_migratePaths = 0;
    access_delete("__MIGPATH__SYS__sys1", 1);
    access_delete("__MIGPATH__INT__sys1", 1);
}

// The same through a read from a snapshot: the table written before the snapshot names sys1,
// the one read back names the system's new name.
TEST_F(NamesTest, MigrationEntryAppliesToATableReadBack) {
    start(SNAP_CONNECT, "sys1:/vol/vol2", "mig.s");
    STOC_info& t = toc->table();
    stocSetText(t.stoc_version, "1.7");
    stocSetText(t.snap_filervol_name, "sys1:/vol/vol2");
    stocSetText(t.inconsistent_luns, "NO");
    addDg(t, "dg1", {lun("sys1", "/vol/vol2", "a")});
    std::string dir = credtest::makeTempDir("/tmp");
    const std::string local = dir + "/written.stoc.xml";
    ASSERT_EQ(toc->createSTOCFile(local.c_str()), 0);
    SoftPointer filerSp("Filer", "sys1", "sys1");
    int status = 0;
    Filer* filer = Filer::acquire(op.get(), status, filerSp);
    ASSERT_NE(filer, nullptr) << status;
    FilerVolume* volume =
        FilerVolume::acquire(op.get(), status, snapshot->getFilerVolumeSoftPointer());
    ASSERT_NE(volume, nullptr) << status;
    ASSERT_EQ(volume->putFile("/vol/vol2/.stoc.xml", local), 0);
    FilerVolume::release(volume);
    ASSERT_EQ(filer->getQuillon()->snapshot_create("mig.s", "vol2"), 0);
    filer->getQuillon()->file_delete("/vol/vol2/.stoc.xml", true);

    ASSERT_EQ(access_set("__MIGPATH__SYS__sys1", "sys9", "-", 1), 0);
    g_migratePaths = 1;
    NamesToc read(snapshot, "");
    STOC_info* general = nullptr;
    EXPECT_EQ(read.readSTOC(general), 0);
    g_migratePaths = 0;
    access_delete("__MIGPATH__SYS__sys1", 1);
    ASSERT_EQ(general, &read.table());
    EXPECT_EQ(text(general->snap_filervol_name), "sys9:/vol/vol2");
    EXPECT_EQ(lunNames(*general), Names{"sys9:/vol/vol2/a"});

    filer->getQuillon()->snapshot_delete("mig.s", "vol2");
    Filer::release(filer);
    std::filesystem::remove_all(dir);
}

// ---- moved snapshots ------------------------------------------------------------------------

// A table that recorded sys1:/vol/vol1, read from a snapshot that now lies on sys2:/vol/vol2:
// which file specs and LUNs are accepted from the new place, and what the rewrite makes of the
// table's names.
TEST_F(NamesTest, MovedSnapshotChecksAndRewrite) {
    struct Case {
        const char* what;
        std::vector<STOC_luninfo*> (*dgLuns)();
        bool multipleVolumes;  // echoline-dest-multiple-filervolumes-enabled
        bool withLun;          // the command names sys1:/vol/vol1/lunr besides the disk group
        bool dataset;          // a request of the dataset protection commands
        int status;
        int message;  // 0: none
        Names luns;   // after the call
    };
    auto oneVolume = [] { return std::vector<STOC_luninfo*>{lun("sys1", "/vol/vol1", "a")}; };
    auto twoVolumes = [] {
        return std::vector<STOC_luninfo*>{lun("sys1", "/vol/vol1", "a"),
                                          lun("sys1", "/vol/vol2", "b")};
    };
    auto twoSystems = [] {
        return std::vector<STOC_luninfo*>{lun("sys1", "/vol/vol1", "a"),
                                          lun("sys2", "/vol/vol2", "b")};
    };
    const Names rawLun = {"sys1:/vol/vol1/lunr"};
    const std::vector<Case> cases = {
        {"one volume", oneVolume, false, false, false, 0, 0, {"sys2:/vol/vol2/a"}},
        {"two volumes of one system",
         twoVolumes,
         false,
         false,
         false,
         CRBL_ERROR_NOT_SUPPORTED,
         1891,
         {"sys1:/vol/vol1/a", "sys1:/vol/vol2/b"}},
        {"two volumes of one system, setting on",
         twoVolumes,
         true,
         false,
         false,
         CRBL_ERROR_NOT_SUPPORTED,
         1891,
         {"sys1:/vol/vol1/a", "sys1:/vol/vol2/b"}},
        {"two systems",
         twoSystems,
         false,
         false,
         false,
         CRBL_ERROR_NOT_SUPPORTED,
         1890,
         {"sys1:/vol/vol1/a", "sys2:/vol/vol2/b"}},
        // The second system would take the new system's cluster partner; without one (and
        // being the new system itself) it keeps its name.
        {"two systems, setting on",
         twoSystems,
         true,
         false,
         false,
         0,
         0,
         {"sys2:/vol/vol2/a", "sys2:/vol/vol2/b"}},
        {"LUNs of a table with two volumes",
         twoVolumes,
         false,
         true,
         false,
         CRBL_ERROR_NOT_SUPPORTED,
         1889,
         {"sys1:/vol/vol1/a", "sys1:/vol/vol2/b", "sys1:/vol/vol1/lunr"}},
        {"LUNs of a dataset request",
         twoVolumes,
         false,
         true,
         true,
         0,
         0,
         {"sys2:/vol/vol2/a", "sys2:/vol/vol2/b", "sys2:/vol/vol2/lunr"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stop();
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"echoline-dest-multiple-filervolumes-enabled", c.multipleVolumes ? "on" : "off"}}));
        g_echoline_moved_snapshot = 1;
        command_info info = {};
        info.dataset_context = c.dataset ? 1 : 0;
        start(SNAP_CONNECT, "sys2:/vol/vol2", "nightly", &info);
        stocSetText(toc->table().snap_filervol_name, "sys1:/vol/vol1");
        addDg(toc->table(), "dg1", c.dgLuns());
        if (c.withLun) addBd(toc->table(), lun("sys1", "/vol/vol1", "lunr"));
        bool moved = false;
        EXPECT_EQ(toc->isSnapshotMoved(moved), 0);
        EXPECT_TRUE(moved);
        SoftPointer dg("DiskGroup", "dg1", "");
        SoftPointer raw("Viziz", "sys1:/vol/vol1/lunr", "sys1");
        std::list<SoftPointer*> luns;
        if (c.withLun) luns.push_back(&raw);
        EXPECT_EQ(toc->handleMovedSnapshot({&dg}, luns), c.status);
        EXPECT_EQ(reportNumbers(),
                  c.message != 0 ? std::vector<int>{c.message} : std::vector<int>{});
        EXPECT_EQ(lunNames(toc->table()), c.luns);
        if (c.message == 1889) {
            EXPECT_NE(
                reportText(1889).find("'" + std::string(getCommandTypeName(SNAP_CONNECT)) + "'"),
                std::string::npos);
        }
    }
}

// When a snapshot counts as moved: the recorded volume against the snapshot's, old tables by
// their volume list, support switched off; and the refusals of the rewrite itself.
TEST_F(NamesTest, MoveDetectionAndRewriteLimits) {
    // Same volume: not moved, nothing rewritten.
    start(SNAP_CONNECT, "sys1:/vol/vol1");
    stocSetText(toc->table().snap_filervol_name, "sys1:/vol/vol1");
    addDg(toc->table(), "dg1", {lun("sys1", "/vol/vol1", "a")});
    SoftPointer dg("DiskGroup", "dg1", "");
    EXPECT_EQ(toc->handleMovedSnapshot({&dg}, {}), 0);
    EXPECT_EQ(lunNames(toc->table()), Names{"sys1:/vol/vol1/a"});
    EXPECT_TRUE(op->getErrorReports().empty());

    // Support off: a moved snapshot keeps its names.
    start(SNAP_CONNECT, "sys2:/vol/vol1");
    stocSetText(toc->table().snap_filervol_name, "sys1:/vol/vol1");
    addDg(toc->table(), "dg1", {lun("sys1", "/vol/vol1", "a")});
    g_echoline_moved_snapshot = 0;
    EXPECT_EQ(toc->handleMovedSnapshot({&dg}, {}), 0);
    EXPECT_EQ(lunNames(toc->table()), Names{"sys1:/vol/vol1/a"});
    g_echoline_moved_snapshot = 1;

    // Old tables (no recorded volume): moved unless their volumes include the snapshot's.
    struct OldCase {
        std::vector<STOC_luninfo*> luns;
        bool moved;
        int status;   // of replaceFilerVolumeNames
        int message;  // 0: none
        Names after;
    };
    std::vector<OldCase> old;
    old.push_back({{lun("sys2", "/vol/vol1", "a"), lun("sys2", "/vol/vol2", "b")},
                   false,
                   0,
                   0,
                   {"sys2:/vol/vol1/a", "sys2:/vol/vol1/b"}});
    old.push_back({{lun("sys1", "/vol/vol1", "a")}, true, 0, 0, {"sys2:/vol/vol1/a"}});
    old.push_back({{lun("sys1", "/vol/vol1", "a"), lun("holm1", "/vol/vol1", "b")},
                   true,
                   CRBL_ERROR_NOT_SUPPORTED,
                   1894,
                   {"sys1:/vol/vol1/a", "holm1:/vol/vol1/b"}});
    for (OldCase& c : old) {
        start(SNAP_CONNECT, "sys2:/vol/vol1");
        addDg(toc->table(), "dg1", c.luns);
        bool moved = !c.moved;
        EXPECT_EQ(toc->isSnapshotMoved(moved), 0);
        EXPECT_EQ(moved, c.moved);
        EXPECT_EQ(toc->replaceFilerVolumeNames(), c.status);
        EXPECT_EQ(reportNumbers(),
                  c.message != 0 ? std::vector<int>{c.message} : std::vector<int>{});
        // An old table's volume rename takes every record to the snapshot's volume; a refusal
        // leaves the names as they were.
        EXPECT_EQ(lunNames(toc->table()), c.after);
    }

    // Three storage systems cannot be rewritten.
    start(SNAP_CONNECT, "sys2:/vol/vol1");
    stocSetText(toc->table().snap_filervol_name, "sys1:/vol/vol1");
    addDg(toc->table(), "dg1",
          {lun("sys1", "/vol/vol1", "a"), lun("sys2", "/vol/vol2", "b"),
           lun("holm1", "/vol/vol1", "c")});
    EXPECT_EQ(toc->replaceFilerVolumeNames(), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(reportNumbers(), std::vector<int>{1893});
    EXPECT_EQ(lunNames(toc->table()),
              (Names{"sys1:/vol/vol1/a", "sys2:/vol/vol2/b", "holm1:/vol/vol1/c"}));
}

// The file specs' and LUNs' own volumes and systems: sorted and unique volumes (what the list
// held before included), first-seen systems; a LUN not in the table is passed over.
TEST_F(NamesTest, VolumesAndSystemsBehindFileSpecs) {
    start(SNAP_CONNECT);
    STOC_info& t = toc->table();
    addDg(t, "dg1", {lun("sys1", "/vol/b", "l1"), lun("sys1", "/vol/a", "l2")});
    addNfs(t, "sys2:/vol/c/dir", "/mnt/nfs");
    addBd(t, lun("sys2", "/vol/d", "raw1"));
    addDg(t, "dg2", {lun("sys3", "/vol/z", "l9")});
    SoftPointer dg("DiskGroup", "dg1", "");
    SoftPointer fs("FileSystem", "/mnt/nfs", "");
    SoftPointer missing("FileSystem", "/mnt/none", "");
    SoftPointer raw("Viziz", "sys2:/vol/d/raw1", "sys2");
    SoftPointer unknown("Viziz", "sys2:/vol/d/nolun", "sys2");
    std::list<std::string> volumes = {"sys0:/vol/x"};
    EXPECT_EQ(toc->getFilerVolumeNameListFromStoc({&fs, &dg, &missing}, {&unknown, &raw}, volumes),
              0);
    EXPECT_EQ(volumes, (std::list<std::string>{"sys0:/vol/x", "sys1:/vol/a", "sys1:/vol/b",
                                               "sys2:/vol/c", "sys2:/vol/d"}));
    std::list<std::string> systems;
    EXPECT_EQ(toc->getFilerNameListFromStoc({&dg, &fs}, {}, systems), 0);
    EXPECT_EQ(systems, (std::list<std::string>{"sys1", "sys2"}));

    // A storage directory that names no volume ends the list with 225029, still sorted.
    addNfs(t, "sys2:/home/x", "/mnt/bad");
    SoftPointer bad("FileSystem", "/mnt/bad", "");
    volumes = {"sys9:/vol/x", "sys0:/vol/x"};
    EXPECT_EQ(toc->getFilerVolumeNameListFromStoc({&bad}, {}, volumes), kParseFailed);
    EXPECT_EQ(volumes, (std::list<std::string>{"sys0:/vol/x", "sys9:/vol/x"}));
}

// Rewritten LUN names lead back to the recorded ones by position.
TEST_F(NamesTest, OriginalLunNames) {
    start(SNAP_CONNECT);
    std::string original = "x";
    EXPECT_EQ(toc->getOriginalVizizName("DiskGroup", "dg1", "sys2:/vol/w/b", original), 0);
    EXPECT_EQ(original, "sys2:/vol/w/b");  // not rewritten: the name itself

    addDg(toc->table(), "dg1", {lun("sys2", "/vol/w", "a"), lun("sys2", "/vol/w", "b")});
    addBd(toc->table(), lun("sys2", "/vol/w", "fsl"), false);
    addBd(toc->table(), lun("sys2", "/vol/w", "raw"));
    auto* recorded = new NamesToc(snapshot, "");
    recorded->markRead();
    addDg(recorded->table(), "dg1", {lun("sys1", "/vol/v", "qa/a"), lun("sys1", "/vol/v", "b")});
    addBd(recorded->table(), lun("sys1", "/vol/v", "fsl"), false);
    addBd(recorded->table(), lun("sys1", "/vol/v", "raw"));
    toc->keepOriginal(recorded);
    struct Case {
        const char* className;
        const char* spec;
        const char* lunName;
        int status;
        const char* original;
    };
    const Case cases[] = {
        {"DiskGroup", "dg1", "sys2:/vol/w/b", 0, "sys1:/vol/v/b"},
        {"DiskGroup", "dg1", "sys2:/vol/w/a", 0, "sys1:/vol/v/qa/a"},
        {"DiskGroup", "dg1", "sys2:/vol/w/zz", CRBL_ERROR_NOT_FOUND, ""},
        {"FileSystem", "/mnt/bd", "anything", 0, "sys1:/vol/v/fsl"},
        {"Viziz", "", "sys2:/vol/w/raw", 0, "sys1:/vol/v/raw"},
        {"Qtree", "q", "sys2:/vol/w/raw", CRBL_ERROR_INTERNAL_ERROR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.className) + " " + c.lunName);
        original.clear();
        EXPECT_EQ(toc->getOriginalVizizName(c.className, c.spec, c.lunName, original), c.status);
        EXPECT_EQ(original, c.original);
    }
}

// ---- dataset snapshot connect -----------------------------------------------------------------

// One LUN or directory against the backup records: which record matches (qtree path and the
// original snapshot, first in order), in place or moved, and what it becomes.
TEST_F(NamesTest, DatasetRecordsMoveLunsAndDirectories) {
    auto rec = [](const char* primary, const char* secondary, bool inPlace = false,
                  const char* origSnap = "orig") {
        QtreeSnapBackupRecord r;
        r.inPlace = inPlace;
        r.primaryQtreePath = primary;
        r.primarySnapName = origSnap;
        r.secondaryQtreePath = secondary;
        r.secondarySnapName = "bk";
        return r;
    };
    struct LunCase {
        const char* what;
        const char* lunName;
        std::list<QtreeSnapBackupRecord> records;
        const char* after;    // "<filer>:<vol>/<lun>"
        const char* newPath;  // recorded in the operation ("" none)
        const char* newSnap;
    };
    const std::vector<LunCase> lunCases = {
        {"volume root",
         "lun0",
         {rec("sys1:/vol/vol1/-", "sys2:/vol/w/-")},
         "sys2:/vol/w/lun0",
         "sys2:/vol/w/lun0",
         "sys2:/vol/w:bk"},
        {"qtree to qtree",
         "q1/lun0",
         {rec("sys1:/vol/vol1/q1", "sys2:/vol/w/q9")},
         "sys2:/vol/w/q9/lun0",
         "sys2:/vol/w/q9/lun0",
         "sys2:/vol/w:bk"},
        {"qtree to root",
         "q1/lun0",
         {rec("sys1:/vol/vol1/q1", "sys2:/vol/w/-")},
         "sys2:/vol/w/lun0",
         "sys2:/vol/w/lun0",
         "sys2:/vol/w:bk"},
        {"other original snapshot",
         "lun0",
         {rec("sys1:/vol/vol1/-", "sys2:/vol/w/-", false, "other")},
         "sys1:/vol/vol1/lun0",
         "",
         ""},
        {"first record wins",
         "lun0",
         {rec("sys1:/vol/vol1/-", "sys2:/vol/first/-"), rec("sys1:/vol/vol1/-", "sys2:/vol/x/-")},
         "sys2:/vol/first/lun0",
         "sys2:/vol/first/lun0",
         "sys2:/vol/first:bk"},
        {"in place",
         "lun0",
         {rec("sys1:/vol/vol1/-", "sys2:/vol/w/-", true)},
         "sys1:/vol/vol1/lun0",
         "sys1:/vol/vol1/lun0",
         "sys1:/vol/vol1:orig"},
    };
    start(KVAPI_DATASET_SNAP_CONNECT);
    for (const LunCase& c : lunCases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<STOC_luninfo> l(lun("sys1", "/vol/vol1", c.lunName));
        std::string newPath, newSnap;
        EXPECT_EQ(toc->updateLunInfo(l.get(), c.records, "sys1:/vol/vol1:orig", newPath, newSnap),
                  0);
        EXPECT_EQ(text(l->filer_name) + ":" + text(l->filervol_name) + "/" + text(l->lun_name),
                  c.after);
        EXPECT_EQ(newPath, c.newPath);
        EXPECT_EQ(newSnap, c.newSnap);
    }

    struct DirCase {
        const char* what;
        const char* dir;
        std::vector<const char*> qtrees;  // the record's qtree list
        QtreeSnapBackupRecord record;
        const char* after;
    };
    const std::vector<DirCase> dirCases = {
        {"below a qtree",
         "sys1:/vol/vol1/q1/d/e",
         {"q1"},
         rec("sys1:/vol/vol1/q1", "sys2:/vol/w/q9"),
         "sys2:/vol/w/q9/d/e"},
        {"the qtree itself",
         "sys1:/vol/vol1/q1",
         {"q1"},
         rec("sys1:/vol/vol1/q1", "sys2:/vol/w/q9"),
         "sys2:/vol/w/q9"},
        {"one level below a qtree",
         "sys1:/vol/vol1/q1/d",
         {"q1"},
         rec("sys1:/vol/vol1/q1", "sys2:/vol/w/q9"),
         "sys2:/vol/w/q9/d"},
        {"not on a qtree",
         "sys1:/vol/vol1/d/e",
         {"q1", "q2"},
         rec("sys1:/vol/vol1/-", "sys2:/vol/w/-"),
         "sys2:/vol/w/d/e"},
        {"in place",
         "sys1:/vol/vol1/q1/d",
         {"q1"},
         rec("sys1:/vol/vol1/q1", "sys2:/vol/w/q9", true),
         "sys1:/vol/vol1/q1/d"},
    };
    for (const DirCase& c : dirCases) {
        SCOPED_TRACE(c.what);
        start(KVAPI_DATASET_SNAP_CONNECT);
        addNfs(toc->table(), c.dir, "/mnt/n", c.qtrees);
        std::string newDir, newSnap;
        EXPECT_EQ(toc->updateFilerDirectoryInfo(toc->table().nfs_info, {c.record},
                                                "sys1:/vol/vol1:orig", newDir, newSnap),
                  0);
        EXPECT_EQ(nfsDirs(toc->table()), Names{c.after});
        EXPECT_EQ(newDir, c.after);
        EXPECT_EQ(newSnap, c.record.inPlace ? "sys1:/vol/vol1:orig" : "sys2:/vol/w:bk");
    }
}

// The whole dataset update: which connects act at all, the copy as recorded, the names the
// connect finds again, and a failure half way.
TEST_F(NamesTest, DatasetUpdateOfTheTable) {
    char orig[] = "sys1:/vol/vol1:orig";
    char lunclone[] = "lunclone";
    char sysname[] = "sys2";
    std::string dir = credtest::makeTempDir("/tmp");
    const std::string file = dir + "/recorded.stoc.xml";
    auto fill = [&](NamesToc& t) {
        stocSetText(t.table().stoc_version, "1.7");
        stocSetText(t.table().snap_filervol_name, "sys1:/vol/vol1");
        addDg(t.table(), "dg1", {lun("sys1", "/vol/vol1", "a"), lun("sys1", "/vol/vol1", "q1/b")});
        addBd(t.table(), lun("sys1", "/vol/vol1", "raw"));
    };
    auto records = [] {
        QtreeSnapBackupRecord root, q1;
        root.primaryQtreePath = "sys1:/vol/vol1/-";
        root.primarySnapName = "orig";
        root.secondaryQtreePath = "sys2:/vol/vol2/-";
        root.secondarySnapName = "bk";
        q1 = root;
        q1.primaryQtreePath = "sys1:/vol/vol1/q1";
        q1.secondaryQtreePath = "sys2:/vol/vol2/q9";
        return std::list<QtreeSnapBackupRecord>{root, q1};
    };

    // Backup records move every LUN; the recorded copy keeps the file's names.
    {
        command_info info = {};
        info.dataset_snapname = orig;
        start(KVAPI_DATASET_SNAP_CONNECT, "sys2:/vol/vol2", "bk", &info);
        fill(*toc);
        ASSERT_EQ(toc->createSTOCFile(file.c_str()), 0);
        op->records = records();
        EXPECT_EQ(toc->updateStocForDatasetOperation(file.c_str()), 0);
        EXPECT_EQ(text(toc->table().snap_filervol_name), "sys2:/vol/vol2");
        EXPECT_EQ(lunNames(toc->table()),
                  (Names{"sys2:/vol/vol2/a", "sys2:/vol/vol2/q9/b", "sys2:/vol/vol2/raw"}));
        ASSERT_NE(toc->getOrigSTOCData(), nullptr);
        EXPECT_EQ(lunNames(toc->getOrigSTOCData()->getSTOC()),
                  (Names{"sys1:/vol/vol1/a", "sys1:/vol/vol1/q1/b", "sys1:/vol/vol1/raw"}));
        // The snapshots are recorded by the short names the clone calls take.
        EXPECT_EQ(op->named,
                  (std::vector<std::pair<std::string, std::string>>{{"sys2:/vol/vol2/a", "bk"},
                                                                    {"sys2:/vol/vol2/q9/b", "bk"},
                                                                    {"sys2:/vol/vol2/raw", "bk"}}));
        std::string original;
        EXPECT_EQ(toc->getOriginalVizizName("DiskGroup", "dg1", "sys2:/vol/vol2/q9/b", original),
                  0);
        EXPECT_EQ(original, "sys1:/vol/vol1/q1/b");
    }

    // A failure on the second LUN of a disk group: the first stays moved, nothing after it is
    // visited, and the recorded volume already names the snapshot's.
    {
        command_info info = {};
        info.dataset_snapname = orig;
        start(KVAPI_DATASET_SNAP_CONNECT, "sys2:/vol/vol2", "bk", &info);
        fill(*toc);
        op->records = records();
        op->records.back().secondaryQtreePath = "sys2";  // does not split
        EXPECT_EQ(toc->updateStocForDatasetOperation(file.c_str()), CRBL_ERROR_INVALID_NAME);
        EXPECT_EQ(reportNumbers(), std::vector<int>{2843});
        EXPECT_EQ(lunNames(toc->table()),
                  (Names{"sys2:/vol/vol2/a", "sys1:/vol/vol1/q1/b", "sys1:/vol/vol1/raw"}));
        EXPECT_EQ(op->named.size(), 1u);
    }

    // An original snapshot name without its snapshot: 2842, names kept.
    {
        char noSnap[] = "sys1:/vol/vol1";
        command_info info = {};
        info.dataset_snapname = noSnap;
        start(KVAPI_DATASET_SNAP_CONNECT, "sys2:/vol/vol2", "bk", &info);
        fill(*toc);
        op->records = records();
        EXPECT_EQ(toc->updateStocForDatasetOperation(file.c_str()), CRBL_ERROR_INVALID_NAME);
        EXPECT_EQ(reportNumbers(), std::vector<int>{2842});
        EXPECT_EQ(text(toc->table().snap_filervol_name), "sys2:/vol/vol2");
        EXPECT_EQ(lunNames(toc->table()),
                  (Names{"sys1:/vol/vol1/a", "sys1:/vol/vol1/q1/b", "sys1:/vol/vol1/raw"}));
    }

    // A LUN-clone connect without system or volume options: nothing built or changed.
    {
        command_info info = {};
        info.clone = lunclone;
        start(KVAPI_DATASET_SNAP_CONNECT, "sys2:/vol/vol2", "bk", &info);
        fill(*toc);
        EXPECT_EQ(toc->updateStocForDatasetOperation(file.c_str()), 0);
        EXPECT_EQ(toc->getOrigSTOCData(), nullptr);
        EXPECT_EQ(op->backupQuestions, 0);
        EXPECT_EQ(lunNames(toc->table()),
                  (Names{"sys1:/vol/vol1/a", "sys1:/vol/vol1/q1/b", "sys1:/vol/vol1/raw"}));
    }

    // With a system option the volumes become the snapshot's, once per table object.
    {
        command_info info = {};
        info.clone = lunclone;
        info.systemname = sysname;
        start(KVAPI_DATASET_SNAP_CONNECT, "sys2:/vol/vol2", "bk", &info);
        fill(*toc);
        EXPECT_EQ(toc->updateStocForDatasetOperation(file.c_str()), 0);
        ASSERT_NE(toc->getOrigSTOCData(), nullptr);
        EXPECT_FALSE(toc->recordedVolumes());
        EXPECT_EQ(lunNames(toc->table()),
                  (Names{"sys2:/vol/vol2/a", "sys2:/vol/vol2/q1/b", "sys2:/vol/vol2/raw"}));
        // A second read of the same object keeps the table as the file has it.
        toc->purgeSTOCInfo();
        fill(*toc);
        const SnapshotTOC* first = toc->getOrigSTOCData();
        EXPECT_EQ(toc->updateStocForDatasetOperation(file.c_str()), 0);
        EXPECT_EQ(toc->getOrigSTOCData(), first);
        EXPECT_EQ(lunNames(toc->table()),
                  (Names{"sys1:/vol/vol1/a", "sys1:/vol/vol1/q1/b", "sys1:/vol/vol1/raw"}));
        EXPECT_EQ(op->backupQuestions, 0);
    }

    // A file that does not parse keeps the new copy and gives its status.
    {
        command_info info = {};
        info.dataset_snapname = orig;
        start(KVAPI_DATASET_SNAP_CONNECT, "sys2:/vol/vol2", "bk", &info);
        const std::string bad = dir + "/bad.stoc.xml";
        FILE* f = fopen(bad.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("<stoc><general-info>", f);
        fclose(f);
        EXPECT_EQ(toc->updateStocForDatasetOperation(bad.c_str()), kParseFailed);
        EXPECT_NE(toc->getOrigSTOCData(), nullptr);
        EXPECT_EQ(op->backupQuestions, 0);
    }
    std::filesystem::remove_all(dir);
}

// ---- volume clones ----------------------------------------------------------------------------

bool fileExists(FilerQuillon* q, const std::string& path) {
    QuillonFileInfo info;
    return q->file_get_file_info(path, info) == 0;
}

size_t tempFiles() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/tmp")) n += e.is_regular_file();
    return n;
}

// A snapshot's two volume clones swap the table copied from the snapshot for their own copy,
// which names each clone and reads back with the same records; the volume objects then know
// the clones as this product's; the table can be pointed at the clones.
TEST_F(NamesTest, VolumeClonesCarryTheirOwnTable) {
    start(SNAP_CONNECT, "sys1:/vol/vol2", "cl.s");
    SoftPointer filerSp("Filer", "sys1", "sys1");
    int status = 0;
    Filer* filer = Filer::acquire(op.get(), status, filerSp);
    ASSERT_NE(filer, nullptr) << status;
    FilerQuillon* q = filer->getQuillon();
    ASSERT_EQ(q->ascii_file_write("/vol/vol2/.stoc.xml", "<stoc/>\n", false), 0);
    ASSERT_EQ(q->snapshot_create("cl.s", "vol2"), 0);
    ASSERT_EQ(q->file_delete("/vol/vol2/.stoc.xml", true), 0);
    for (const char* clone : {"cl_a", "cl_b"})
        ASSERT_EQ(q->volume_clone_create("vol2", "cl.s", clone, "", 2), 0);
    ASSERT_TRUE(fileExists(q, "/vol/cl_a/.stoc.xml"));

    STOC_info& t = toc->table();
    stocSetText(t.stoc_version, "1.7");
    stocSetText(t.snap_name, "cl.s");
    stocSetText(t.twinvol_type, "restricted");
    stocSetText(t.snap_filervol_name, "sys1:/vol/vol2");
    addDg(t, "dg1", {lun("sys1", "/vol/vol2", "a")});
    addNfs(t, "sys1:/vol/vol2/qt1", "/mnt/n", {"qt1"});
    ASSERT_EQ(toc->moveTOCtoFilerVols({"sys1:/vol/cl_a", "sys1:/vol/cl_b"}), 0);
    EXPECT_TRUE(op->getErrorReports().empty());
    for (const char* clone : {"cl_a", "cl_b"}) {
        SCOPED_TRACE(clone);
        const std::string root = std::string("/vol/") + clone;
        EXPECT_FALSE(fileExists(q, root + "/.stoc.xml"));
        EXPECT_TRUE(fileExists(q, root + "/.kvx-clonestoc.xml"));

        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(op.get(), "sys1:" + root, "", "cl.s", sp), 0);
        Snapshot* cloneSnap = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        ASSERT_NE(cloneSnap, nullptr);
        NamesToc read(cloneSnap, "");
        STOC_info* general = nullptr;
        const size_t before = tempFiles();
        EXPECT_EQ(read.readVolumeTOC(general), 0);
        EXPECT_EQ(tempFiles(), before);
        ASSERT_EQ(general, &read.table());
        EXPECT_TRUE(read.isStocRead());
        EXPECT_EQ(text(general->snap_filervol_name), "sys1:" + root);
        EXPECT_EQ(text(general->twinvol_type), "restricted");
        EXPECT_EQ(lunNames(*general), Names{"sys1:/vol/vol2/a"});
        EXPECT_EQ(nfsDirs(*general), Names{"sys1:/vol/vol2/qt1"});
        Snapshot::release(cloneSnap);

        std::string volumeName = "sys1:" + root;
        SoftPointer* volSp = nullptr;
        ASSERT_EQ(FilerVolume::makeCname(op.get(), volumeName, volSp), 0);
        FilerVolume* volume = FilerVolume::acquire(op.get(), status, *volSp);
        delete volSp;
        ASSERT_NE(volume, nullptr);
        std::string type;
        EXPECT_EQ(volume->getTwinvolType(type), 0);
        EXPECT_EQ(type, "restricted");
        FilerVolume::release(volume);
    }
    // The table follows the last clone, and can be pointed at the clones volume by volume.
    EXPECT_EQ(text(t.snap_filervol_name), "sys1:/vol/cl_b");
    EXPECT_EQ(toc->replaceFilerVolumeNameList({"sys1:/vol/vol2"}, {"sys1:/vol/cl_a"}), 0);
    EXPECT_EQ(lunNames(t), Names{"sys1:/vol/cl_a/a"});
    EXPECT_EQ(nfsDirs(t), Names{"sys1:/vol/cl_a/qt1"});

    // A clone whose copied table is gone already, and whose upload fails: 2245, still 0.
    ASSERT_FALSE(toctest::started()
                     .world.fault("127.0.0.2", "file-write-file", "fail", 13001, "write refused", 1)
                     .empty());
    EXPECT_EQ(toc->moveTOCtoFilerVols({"sys1:/vol/cl_a"}), 0);
    const std::vector<int> numbers = reportNumbers();
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), 2245), numbers.end());
    toctest::started().world.clearFaults("127.0.0.2");

    // A volume that is no clone of ours: 225006, no report, no local file left.
    op->clearErrorReports();
    NamesToc plain(snapshot, "");
    STOC_info* general = &plain.table();
    const size_t filesBefore = tempFiles();
    EXPECT_EQ(plain.readVolumeTOC(general), kTocNotFound);
    EXPECT_EQ(general, nullptr);
    EXPECT_EQ(tempFiles(), filesBefore);
    EXPECT_TRUE(op->getErrorReports().empty());

    // A volume name that does not split ends the whole operation.
    EXPECT_NE(toc->moveTOCtoFilerVols({"cl_a"}), 0);

    for (const char* clone : {"cl_a", "cl_b"}) {
        q->volume_offline(clone);
        q->volume_destroy(clone);
    }
    q->snapshot_delete("cl.s", "vol2");
    Filer::release(filer);
}

}  // namespace
