// The storage files linked to a snapshot and the filespec lists derived from them, and what
// the snapshot's table of contents answers about them. Host objects come from the assistant
// and SCSI doubles of the translation tests; the storage systems are storage-sim's.
#include <gtest/gtest.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/HeldObject.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/filespec/translate_world.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

using Names = std::vector<std::string>;

// A table the test fills by hand and marks read.
class FilesToc : public SnapshotTOC {
  public:
    using SnapshotTOC::SnapshotTOC;
    STOC_info& table() { return m_STOC; }
    void markRead() {
        m_stocRead = true;
        stocSetText(m_STOC.stoc_version, "1.7");
        stocSetText(m_STOC.product_version, "7.1");
    }
    // A file system mounted at mntpt straight on LUN <volume>/<lun> of sys1.
    void addRawFs(const char* volume, const char* lun, const char* mntpt) {
        auto* rec = new STOC_luninfo;
        stocSetText(rec->lun_name, lun);
        stocSetText(rec->filer_name, "sys1");
        stocSetText(rec->filervol_name, volume);
        auto* bd = new STOC_basedeviceinfo;
        bd->fsinfo = new STOC_fsinfo;
        stocSetText(bd->fsinfo->fs_type, "ufs");
        stocSetText(bd->fsinfo->fs_mntpt, mntpt);
        stocSetText(bd->fsinfo->fs_mnt_options, "rw");
        bd->lun_info = rec;
        stocAppend(m_STOC.basedevice_info, bd);
    }
};

Names names(const std::list<SoftPointer*>& list) {
    Names out;
    for (const SoftPointer* sp : list) out.push_back(sp->getClassName() + " " + sp->getName());
    return out;
}

class Os : public trtest::Os {
  public:
    using trtest::Os::Os;
    int getOsInfo(std::string& name, std::string& version, std::string& release) override {
        name = "SunOS";
        version = "Generic_147148-26";
        release = "5.10";
        return 0;
    }
};

class SnapFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TOC_WORLD_OR_SKIP();
        // Objects an earlier test left registered would answer from their old listings.
        SblDataBank::removeAll();
        ASSERT_TRUE(toctest::configureWithCredentials());
        assttest::useInstalledDescription();
        assttest::everythingAvailable();
        doubles.reg<VmAssistant, trtest::Vm>(calls);
        doubles.reg<MpAssistant, trtest::Mp>(StorageInterface::Instance().GetMPType(), calls);
        os = doubles.reg<OsAssistant, Os>(calls);
        doubles.reg<FsAssistant, trtest::Fs>("ufs", calls);
        doubles.reg<FsAssistant, trtest::Fs>("nfs", calls);
        assttest::emptyRegistry<ClusterAssistant>();
        doubles.reg<HbaAssistant, assttest::IscsiHba>("solarisiscsi");
        op = std::make_unique<trtest::EngineOp>(SNAP_CREATE);
        snapshot = acquire("sys1:/vol/vol1", "snapF");
        ASSERT_NE(snapshot, nullptr);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        for (Snapshot* s : held) Snapshot::release(s);
        if (!madeLuns.empty())
            onSystem([&](FilerQuillon* q) {
                for (const std::string& path : madeLuns) q->lun_destroy(path, true);
            });
        if (madeDir)
            onSystem([](FilerQuillon* q) { q->file_delete_dir("/vol/vol2/plain", false); });
        op.reset();
        ScsiDevice::enableScsiCache();
        SblDataBank::removeAll();
        config_deinit();
    }

    Snapshot* acquire(const std::string& volume, const std::string& name) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op.get(), volume, "", name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op.get(), status, *sp);
        delete sp;
        EXPECT_NE(s, nullptr) << status << op->reports();
        if (s != nullptr) held.push_back(s);
        return s;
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
    void makeLun(const std::string& path) {
        onSystem([&](FilerQuillon* q) {
            q->lun_destroy(path, true);
            ASSERT_EQ(q->lun_create_by_size(path, 8u << 20, false, "solaris"), 0) << path;
        });
        madeLuns.push_back(path);
    }
    // A file system mounted from LUN "lun-<disk>" of sys1's vol1, seen through a device node.
    SoftPointer* rawFs(const std::string& mountPoint, const std::string& disk) {
        devtest::NodeAnswer a;
        a.lunPath = "/vol/vol1/lun-" + disk;
        a.filer = "sys1";
        scsi.set(dgtest::MpDouble::path(disk, 0), a);
        os->mounted[mountPoint] = {dgtest::MpDouble::path(disk, 0), "ufs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* nfsFs(const std::string& mountPoint, const std::string& exported) {
        os->mounted[mountPoint] = {exported, "nfs"};
        return keep(new SoftPointer("FileSystem", mountPoint, ""));
    }
    SoftPointer* sp(const char* className, const std::string& name, const char* context = "sys1") {
        return keep(new SoftPointer(className, name, context));
    }
    SoftPointer* keep(SoftPointer* p) {
        kept.emplace_back(p);
        return p;
    }
    void translate(const std::list<SoftPointer*>& specs) {
        std::list<SoftPointer*> files, volumes;
        SoftPointerList metaDevs;
        ASSERT_EQ(op->translateAll(specs, metaDevs, files, volumes), 0) << op->reports();
        // The storage files and volumes stay the host objects' (as in the collection tests).
        metaDevs.clear();
        op->clearErrorReports();
    }

    trtest::Calls calls;
    devtest::ScsiDouble scsi;
    assttest::Doubles doubles;
    Os* os = nullptr;
    std::unique_ptr<trtest::EngineOp> op;
    Snapshot* snapshot = nullptr;
    std::vector<Snapshot*> held;
    std::vector<HeldSoftPointer> kept;
    std::vector<std::string> madeLuns;
    bool madeDir = false;
};

// Linking by object name: once per name, the caller keeping a refused pointer; unlinking what
// is not linked changes nothing; the LUN list holds the snapshot's own entries in link order.
TEST_F(SnapFilesTest, LinkAndUnlinkByName) {
    TOC_WORLD_OR_SKIP();
    auto* lunA = new SoftPointer("Viziz", "sys1:/vol/vol1/la", "sys1");
    auto* dir = new SoftPointer("FilerDirectory", "sys1:/vol/vol1/d", "sys1");
    auto* lunB = new SoftPointer("Viziz", "sys1:/vol/vol1/lb", "sys1");
    for (SoftPointer* p : {lunA, dir, lunB}) ASSERT_EQ(snapshot->linkFfile(op.get(), p), 0);

    HeldSoftPointer again(new SoftPointer("FilerDirectory", "sys1:/vol/vol1/la", "x"));
    EXPECT_EQ(snapshot->linkFfile(op.get(), again.get()), 207004);
    EXPECT_TRUE(snapshot->isFfileLinked(*again));
    EXPECT_FALSE(snapshot->isFfileLinked(SoftPointer("Viziz", "sys1:/vol/vol1/lc", "sys1")));

    EXPECT_EQ(snapshot->getVizizSoftPtrs(), (std::list<SoftPointer*>{lunA, lunB}));
    EXPECT_EQ(snapshot->unlinkFfile(op.get(), SoftPointer("Viziz", "sys1:/vol/vol1/lc", "")), 0);
    EXPECT_EQ(snapshot->getFfileSoftPtrList().size(), 3u);
    EXPECT_EQ(snapshot->unlinkFfile(op.get(), SoftPointer("Viziz", "sys1:/vol/vol1/la", "")), 0);
    EXPECT_EQ(names(snapshot->getFfileSoftPtrList()),
              (Names{"FilerDirectory sys1:/vol/vol1/d", "Viziz sys1:/vol/vol1/lb"}));
    EXPECT_TRUE(op->getErrorReports().empty());
}

// A storage file belongs to the snapshot when it lies on the same storage system, known by its
// own system name and serial number under any name, and on a volume of the same name.
TEST_F(SnapFilesTest, LinkFilesOfTheSnapshotsVolume) {
    TOC_WORLD_OR_SKIP();
    const std::list<SoftPointer*> files = {
        sp("Viziz", "sys1:/vol/vol1/la"),
        sp("Viziz", "sys1:/vol/vol1/la"),
        sp("Viziz", "sys1-alias:/vol/vol1/lb", "sys1-alias"),
        sp("Viziz", "127.0.0.2:/vol/vol1/lc", "127.0.0.2"),
        sp("FilerDirectory", "sys1:/vol/vol1/qt1"),
        sp("Viziz", "sys1:/vol/vol2/ld"),
        sp("Viziz", "sys2:/vol/vol1/le", "sys2"),
    };
    ASSERT_EQ(snapshot->linkFfiles(files), 0) << op->reports();
    EXPECT_EQ(names(snapshot->getFfileSoftPtrList()),
              (Names{"Viziz sys1:/vol/vol1/la", "Viziz sys1-alias:/vol/vol1/lb",
                     "Viziz 127.0.0.2:/vol/vol1/lc", "FilerDirectory sys1:/vol/vol1/qt1"}));
    // Copies: the caller's list stays the caller's.
    EXPECT_NE(snapshot->getFfileSoftPtrList().front(), files.front());

    // A storage system that cannot be reached ends the linking with its failure.
    Snapshot* other = acquire("sys1:/vol/vol2", "snapF");
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->linkFfiles({sp("Viziz", "nosuchsys:/vol/vol2/lx", "nosuchsys"),
                                 sp("Viziz", "sys1:/vol/vol2/ld")}),
              0);
    EXPECT_TRUE(other->getFfileSoftPtrList().empty());
}

// Every snapshot of a command links from the command's whole file list; the storage systems'
// identities were learnt when the snapshots and files were made, and no snapshot or file asks
// them again, however many there are.
TEST_F(SnapFilesTest, LinkingAsksNoSystemItsIdentityAgain) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        int files;      // spread round the snapshots' volumes
        int snapshots;  // on sys1 vol1, sys2 vol1, sys1 vol2, sys2 vol2, in that order
        bool alias;     // every other sys1 file names the system "sys1-alias"
        int sys1;       // identity queries expected on sys1, on sys2
        int sys2;
    };
    const std::vector<Case> cases = {
        {1, 1, false, 0, 0}, {6, 1, false, 0, 0},  {8, 2, false, 0, 0},
        {8, 4, false, 0, 0}, {12, 4, false, 0, 0}, {6, 1, true, 0, 0},
    };
    const char* volumes[][2] = {
        {"sys1", "vol1"}, {"sys2", "vol1"}, {"sys1", "vol2"}, {"sys2", "vol2"}};
    const char* identityCalls[] = {"system-get-info", "system-get-version",
                                   "system-get-cadmosi-version"};
    simenv::World& world = toctest::started().world;
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " files, " << c.snapshots << " snapshots"
                                        << (c.alias ? ", alias" : ""));
        ++round;
        std::list<SoftPointer*> files;
        std::vector<size_t> onVolume(c.snapshots, 0);
        int sys1Files = 0;
        for (int k = 0; k < c.files; ++k) {
            const std::string system = volumes[k % c.snapshots][0];
            std::string given = system;
            if (system == "sys1" && c.alias && sys1Files++ % 2 == 1) given = "sys1-alias";
            files.push_back(sp("Viziz",
                               given + ":/vol/" + volumes[k % c.snapshots][1] + "/cnt" +
                                   std::to_string(round) + "-" + std::to_string(k),
                               given == "sys1-alias" ? "sys1-alias" : system.c_str()));
            ++onVolume[k % c.snapshots];
        }
        std::vector<Snapshot*> snaps;
        for (int m = 0; m < c.snapshots; ++m) {
            snaps.push_back(acquire(std::string(volumes[m][0]) + ":/vol/" + volumes[m][1],
                                    "cnt" + std::to_string(round)));
            ASSERT_NE(snaps.back(), nullptr);
        }
        // The storage file objects are made (and their systems connected) before counting.
        Snapshot* warm = acquire("sys1:/vol/vol1", "warm" + std::to_string(round));
        ASSERT_NE(warm, nullptr);
        ASSERT_EQ(warm->linkFfiles(files), 0) << op->reports();

        std::map<std::string, int> before;
        for (const char* address : {"127.0.0.2", "127.0.0.3"})
            for (const char* call : identityCalls)
                before[std::string(address) + call] = world.calls(address, call);
        for (int m = 0; m < c.snapshots; ++m) {
            ASSERT_EQ(snaps[m]->linkFfiles(files), 0) << op->reports();
            EXPECT_EQ(snaps[m]->getFfileSoftPtrList().size(), onVolume[m]) << m;
        }
        for (const char* call : identityCalls) {
            EXPECT_EQ(world.calls("127.0.0.2", call) - before[std::string("127.0.0.2") + call],
                      c.sys1)
                << call;
            EXPECT_EQ(world.calls("127.0.0.3", call) - before[std::string("127.0.0.3") + call],
                      c.sys2)
                << call;
        }
    }
}

// Storage directories inside another linked storage file are redundant; LUNs never are, and
// a name that only begins like another's is not inside it.
TEST_F(SnapFilesTest, RedundantDirectories) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        Names linked;  // "<class> <name>"
        Names kept;
    };
    const std::vector<Case> cases = {
        {"subdirectory",
         {"FilerDirectory sys1:/vol/vol1/dir1", "FilerDirectory sys1:/vol/vol1/dir1/sub"},
         {"FilerDirectory sys1:/vol/vol1/dir1"}},
        {"inner listed first",
         {"FilerDirectory sys1:/vol/vol1/dir1/sub/x", "FilerDirectory sys1:/vol/vol1/dir1"},
         {"FilerDirectory sys1:/vol/vol1/dir1"}},
        {"same prefix, other name",
         {"FilerDirectory sys1:/vol/vol1/dir1", "FilerDirectory sys1:/vol/vol1/dir10"},
         {"FilerDirectory sys1:/vol/vol1/dir1", "FilerDirectory sys1:/vol/vol1/dir10"}},
        {"LUN below a directory",
         {"FilerDirectory sys1:/vol/vol1/dir1", "Viziz sys1:/vol/vol1/dir1/lun0"},
         {"FilerDirectory sys1:/vol/vol1/dir1", "Viziz sys1:/vol/vol1/dir1/lun0"}},
        {"directory below the volume",
         {"FilerDirectory sys1:/vol/vol1/q/d", "FilerVolume sys1:/vol/vol1"},
         {"FilerVolume sys1:/vol/vol1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& entry : c.linked) {
            const size_t blank = entry.find(' ');
            ASSERT_EQ(
                snapshot->linkFfile(op.get(), new SoftPointer(entry.substr(0, blank),
                                                              entry.substr(blank + 1), "sys1")),
                0);
        }
        snapshot->removeRedundantFileSpecs();
        EXPECT_EQ(names(snapshot->getFfileSoftPtrList()), c.kept);
        for (const std::string& name : names(snapshot->getFfileSoftPtrList()))
            snapshot->unlinkFfile(op.get(), SoftPointer("", name.substr(name.find(' ') + 1), ""));
    }
}

// The filespec device list: copies without duplicates, replaced by each call.
TEST_F(SnapFilesTest, FileSpecDeviceListHasNoDuplicates) {
    TOC_WORLD_OR_SKIP();
    SoftPointer* fs = sp("FileSystem", "/mnt/a", "");
    ASSERT_EQ(
        snapshot->setFilespecDevList({fs, sp("DiskGroup", "/mnt/a", "vm"),
                                      sp("FileSystem", "/mnt/a", ""), sp("HostFile", "/f", "")}),
        0);
    EXPECT_EQ(names(snapshot->getFileSpecDevSoftPtrList()),
              (Names{"FileSystem /mnt/a", "DiskGroup /mnt/a", "HostFile /f"}));
    EXPECT_NE(snapshot->getFileSpecDevSoftPtrList().front(), fs);
    ASSERT_EQ(snapshot->setFilespecDevList({sp("FileSystem", "/mnt/b", "")}), 0);
    EXPECT_EQ(names(snapshot->getFileSpecDevSoftPtrList()), (Names{"FileSystem /mnt/b"}));
}

// The filespecs to freeze come from the linked storage files that the host uses and from the
// command's NFS file systems; every snapshot of a command adds to one accumulated list, which
// keeps each filespec once, while each snapshot keeps its own base filespecs.
TEST_F(SnapFilesTest, FileSpecDeviceListFromLinkedFiles) {
    TOC_WORLD_OR_SKIP();
    makeLun("/vol/vol1/lun-a");
    SoftPointer* raw = rawFs("/mnt/r1", "a");
    SoftPointer* nfs = nfsFs("/mnt/n1", "sys1:/vol/vol1/qt1");
    const std::list<SoftPointer*> specs = {raw, nfs};
    translate(specs);

    ASSERT_EQ(snapshot->linkFfiles(
                  {sp("Viziz", "sys1:/vol/vol1/lun-a"), sp("Viziz", "sys1:/vol/vol1/lun-never")}),
              0);
    SoftPointerList accumulated;
    ASSERT_EQ(snapshot->createFilespecDevList(specs, accumulated), 0) << op->reports();
    EXPECT_EQ(names(accumulated), (Names{"FileSystem /mnt/r1", "FileSystem /mnt/n1"}));
    EXPECT_EQ(names(snapshot->getBaseFileSpecSoftPtrList()),
              (Names{"FileSystem /mnt/r1", "FileSystem /mnt/n1"}));

    Snapshot* second = acquire("sys1:/vol/vol2", "snapF");
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(second->createFilespecDevList(specs, accumulated), 0) << op->reports();
    EXPECT_EQ(names(accumulated), (Names{"FileSystem /mnt/r1", "FileSystem /mnt/n1"}));
    EXPECT_TRUE(second->getBaseFileSpecSoftPtrList().empty());

    for (Snapshot* s : {snapshot, second}) ASSERT_EQ(s->setFilespecDevList(accumulated), 0);
    EXPECT_EQ(names(second->getFileSpecDevSoftPtrList()), names(accumulated));
    accumulated.clear();
    EXPECT_TRUE(op->getErrorReports().empty()) << op->reports();
}

// Linked storage files the host does not use: a LUN not discovered is reported (1232) and ends
// the walk, a directory without a mount ends it without a report; the command's NFS file
// systems are added in either case.
TEST_F(SnapFilesTest, FileSpecDeviceListRefusals) {
    TOC_WORLD_OR_SKIP();
    makeLun("/vol/vol1/lun-hidden");
    // On vol2, whose volume object is first made (and lists its root) after the directory.
    onSystem(
        [](FilerQuillon* q) { ASSERT_EQ(q->file_create_directory("/vol/vol2/plain", "0755"), 0); });
    madeDir = true;
    SoftPointer* nfs = nfsFs("/mnt/n1", "sys1:/vol/vol1/qt1");
    translate({nfs});
    struct Case {
        const char* volume;
        const char* linked;
        const char* className;
        int status;
        std::vector<int> reports;
    };
    const std::vector<Case> cases = {
        {"sys1:/vol/vol1", "sys1:/vol/vol1/lun-hidden", "Viziz", 207840, {1232}},
        {"sys1:/vol/vol2", "sys1:/vol/vol2/plain", "FilerDirectory", 207006, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linked);
        op->clearErrorReports();
        Snapshot* s = acquire(c.volume, "snapR");
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->linkFfile(op.get(), new SoftPointer(c.className, c.linked, "sys1")), 0);
        SoftPointerList accumulated;
        EXPECT_EQ(s->createFilespecDevList({nfs}, accumulated), c.status);
        EXPECT_EQ(op->numbers(), c.reports) << op->reports();
        EXPECT_EQ(names(accumulated), (Names{"FileSystem /mnt/n1"}));
        if (!c.reports.empty()) {
            EXPECT_EQ(op->getErrorReports().front()->getMessage(),
                      std::string("Snapshot ") + s->getObjectName() + " refers to LUN " + c.linked +
                          " which is not discovered on a host\n");
        }
        accumulated.clear();
    }
}

// Without a table of contents: the storage-file query finds none (206006) and keeps none, the
// qtree question is an internal error, and no file system counts as on LUNs.
TEST_F(SnapFilesTest, TableQueriesWithoutATable) {
    TOC_WORLD_OR_SKIP();
    SoftPointer* raw = rawFs("/mnt/r1", "a");
    std::list<SoftPointer*> out;
    EXPECT_EQ(snapshot->getFfileSpsFromSTOC({raw}, {}, out), 206006);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(snapshot->getStoc(), nullptr);
    SoftPointerList related;
    EXPECT_EQ(snapshot->getRelatedSnapshotSps({}, {raw}, related), 206006);
    EXPECT_TRUE(related.empty());
    bool onQtree = true;
    EXPECT_EQ(snapshot->isFilerDirectoryOnQtree("sys1:/vol/vol1/qt1", onQtree),
              CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_FALSE(snapshot->hasLunBackedFileSystem({raw}));
}

// With the table held by the snapshot: the storage files of the filespecs come from it, and
// the snapshots of the same name on the other volumes those files lie on, once per volume.
TEST_F(SnapFilesTest, StorageFilesAndRelatedSnapshotsFromTheTable) {
    TOC_WORLD_OR_SKIP();
    SoftPointer* r1 = rawFs("/mnt/r1", "a");
    SoftPointer* r2 = rawFs("/mnt/r2", "b");
    SoftPointer* r3 = rawFs("/mnt/r3", "c");
    auto* toc = new FilesToc(snapshot, "");
    toc->markRead();
    toc->addRawFs("/vol/vol1", "lun-a", "/mnt/r1");
    toc->addRawFs("/vol/vol2", "lun-b", "/mnt/r2");
    toc->addRawFs("/vol/vol2", "lun-c", "/mnt/r3");
    snapshot->setStoc(toc, true);

    std::list<SoftPointer*> files;
    ASSERT_EQ(snapshot->getFfileSpsFromSTOC({r1, r2}, {}, files), 0) << op->reports();
    EXPECT_EQ(names(files), (Names{"Viziz sys1:/vol/vol1/lun-a", "Viziz sys1:/vol/vol2/lun-b"}));
    EXPECT_EQ(snapshot->getStoc(), toc) << "a table held already is neither read nor replaced";
    SoftPointer::clearList(files);

    struct Case {
        std::list<SoftPointer*> fileSpecs;
        Names related;
    };
    const std::vector<Case> cases = {
        {{r1}, {}},
        {{r1, r2}, {"Snapshot sys1:/vol/vol2:snapF"}},
        {{r2, r1, r3}, {"Snapshot sys1:/vol/vol2:snapF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileSpecs.size());
        SoftPointerList related;
        ASSERT_EQ(snapshot->getRelatedSnapshotSps({}, c.fileSpecs, related), 0) << op->reports();
        EXPECT_EQ(names(related), c.related);
        if (!related.empty()) {
            EXPECT_EQ(related.front()->getContext(), "sys1");
        }
        related.clear();
    }
    EXPECT_TRUE(snapshot->hasLunBackedFileSystem({r1}));
}

}  // namespace
