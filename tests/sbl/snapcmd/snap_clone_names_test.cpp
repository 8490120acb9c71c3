// Snap connect's volume clones on storage-sim's sys1: their names (prefix, index suffix,
// removed characters, a name handed out once per source volume), the reuse of a clone an
// earlier connect made (never below release 7.2), the web-service description of a copy, the
// access checks the clones need, and the splits of LUN and volume clones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/adapter/FilerIdentity.h"
#include "sbl/commands/SnapConnectUnit.h"
#include "sbl/core/NameGenerator.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/storage/FilerVolume.h"
#include "sbl/storage/Viziz.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

// Calls the clone-handling methods of a connect command directly on the simulated system sys1,
// without running a whole connect. The fixture puts a LUN into vol2 before it takes a snapshot, so
// a volume clone made from that snapshot holds the LUN as well. The tests then arrange clones,
// releases, settings or faults, call a method of a CloneOp and compare its status, its reports and
// what it collected. SblDataBank keeps objects between operations, so it is emptied wherever a
// changed setting or storage state has to be read anew. TearDown undoes the storage changes, with
// the clones going before the snapshot they came from.
constexpr const char* kVolume = "sys1:/vol/vol2";
constexpr const char* kSnap = "cn_rs1";
constexpr const char* kLun = "/vol/vol2/cn_lun";
// The clone an earlier connect made of kVolume from kSnap, with its table of contents.
constexpr const char* kClone = "sys1:/vol/cn_clone";
// A clone another tool made: no table of contents, so of no known type.
constexpr const char* kPlainClone = "sys1:/vol/dev_cnx";
constexpr const char* kDefaultRelease = "Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST 2026";

// A connect operation whose options the test writes straight into its own record instead of
// passing them through init. The record is a member and so is destroyed before the base class
// part. The destructor therefore runs deinit while the record still exists and then clears
// cmdInfo, which leaves the base destructors no pointer into it.
class CloneOp : public snapcmd::RootSnapOperation {
  public:
    CloneOp() : RootSnapOperation(SNAP_CONNECT) { cmdInfo = &record; }
    ~CloneOp() override {
        deinit();
        cmdInfo = nullptr;
    }
    std::string numbers() { return snapcmd::reportNumbers(getErrorReports()); }
    std::string messages() { return snapcmd::reportMessages(getErrorReports()); }
    command_info record{};
};

class CloneNamesTest : public snapcmd::SnapCommandTest {
  protected:
    void SetUp() override {
        SnapCommandTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function. Without
        // this check the set-up would go on with no world or helper to work on.
        if (HasFatalFailure() || IsSkipped()) return;
        // The LUN has to exist before the snapshot is taken: the snapshot freezes the volume's
        // content, and the tests rely on finding cn_lun in the clones. Its size is 4 << 20 bytes,
        // that is 4 MiB.
        onSys1([](FilerQuillon* q) {
            ASSERT_EQ(q->lun_create_by_size(kLun, 4u << 20, false, "solaris"), 0);
        });
        takePlain(kVolume, kSnap);
    }
    void TearDown() override {
        if (!toctest::started().error.empty()) return;
        // The default release comes back first, because the clean-up below and the following test
        // expect it. The call also supplies a fresh helper for the calls that follow.
        setRelease(kDefaultRelease);
        // Clones are removed before the base TearDown deletes the snapshots, since a snapshot that
        // still backs a volume clone cannot be deleted. A volume must be offline before it can be
        // destroyed. The results are ignored, so a clone that was never made does no harm here.
        for (const std::string& clone : clones) {
            const std::string bare = clone.substr(clone.rfind('/') + 1);
            onSys1([&](FilerQuillon* q) {
                q->volume_offline(bare);
                q->volume_destroy(bare);
            });
        }
        clones.clear();
        for (const std::string& lun : luns)
            onSys1([&](FilerQuillon* q) { q->lun_destroy(lun, true); });
        luns.clear();
        onSys1([](FilerQuillon* q) { q->lun_destroy(kLun, true); });
        SnapCommandTest::TearDown();
    }

    // Changes the release the simulator reports and drops what was remembered under the old one:
    // the cached objects, the filer's identity and the helper that acquired them. If one of these
    // stayed, a later command could still decide by the previous release.
    void setRelease(const std::string& release) {
        toctest::started().world.sim(
            address("sys1"), "<sim-system-set><release>" + release + "</release></sim-system-set>");
        // The next command starts afresh, as in a child daemon of its own.
        SblDataBank::removeAll();
        FilerIdentity::forget();
        helper = std::make_unique<snapcmd::RootSnapOperation>(SNAP_SHOW);
    }
    // A volume clone of kVolume from kSnap; withTable: as a connect leaves it, with its own
    // table of contents naming it and its type.
    void makeClone(const std::string& clone, const std::string& type, bool withTable) {
        // The storage call takes the volume's bare name: "sys1:/vol/cn_clone" becomes "cn_clone",
        // the text after the last slash.
        const std::string bare = clone.substr(clone.rfind('/') + 1);
        onSys1([&](FilerQuillon* q) {
            ASSERT_EQ(q->volume_clone_create("vol2", kSnap, bare, "", 1), 0) << clone;
        });
        // Recorded before the table of contents is written, so that a failing assertion further
        // down still leaves the clone on TearDown's list. The assertion in the lambda above leaves
        // only the lambda, so this line is reached in that case too.
        clones.push_back(clone);
        if (!withTable) return;
        SoftPointer* sp = nullptr;
        ASSERT_EQ(Snapshot::makeCname(helper.get(), kVolume, "", kSnap, sp), 0);
        int status = 0;
        Snapshot* snapshot = Snapshot::acquire(helper.get(), status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr) << status;
        {
            // The table is built on the snapshot object, hence the inner block: it ends the
            // table's life before the snapshot is released.
            snapcmd::FilledTOC toc(snapshot, "");
            STOC_info& info = toc.m_STOC;
            info.product_version = stocStrdup("5.2");
            info.stoc_version = stocStrdup("1.7");
            info.host_name = stocStrdup("host1");
            info.host_os_name = stocStrdup("SunOS");
            info.host_os_version = stocStrdup("Generic");
            info.host_os_release = stocStrdup("5.10");
            // This names the clone and not the source volume. The type on the next line is what
            // the reuse test matches against the type asked for, and what the web-service test
            // expects to read back when the caller gives none.
            info.snap_filervol_name = stocStrdup(clone.c_str());
            info.twinvol_type = stocStrdup(type.c_str());
            info.snap_date = stocStrdup("Wed Jan 12 14:33:12 2011");
            info.inconsistent_luns = stocStrdup("NO");
            stocSetText(info.snap_name, kSnap);
            // The record was filled by hand rather than collected from a host, so the flag that
            // marks it as collected is set by hand as well before the table is moved to the clone.
            toc.m_stocDataCollected = true;
            EXPECT_EQ(toc.moveTOCtoFilerVols({clone}), 0);
        }
        Snapshot::release(snapshot);
        // Objects cached during this set-up, and the helper they were acquired with, are dropped
        // so that the operation under test looks the new clone up itself.
        SblDataBank::removeAll();
        helper = std::make_unique<snapcmd::RootSnapOperation>(SNAP_SHOW);
    }
    // The caller owns the returned pointer and frees it with delete, through clearList or by
    // handing it to an owning list. A failed lookup is only reported here, and the function still
    // returns whatever sp holds.
    SoftPointer* lunSp(Operation* op, const std::string& path) {
        SoftPointer filer("Filer", "sys1", "sys1");
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Viziz::makeCname(op, filer, path, sp), 0) << path;
        return sp;
    }
    SoftPointer* snapSp(Operation* op, const std::string& volume, const std::string& name) {
        SoftPointer* sp = nullptr;
        EXPECT_EQ(Snapshot::makeCname(op, volume, "", name, sp), 0);
        return sp;
    }
    long storageCalls() {
        return simenv::productCallCount(
            toctest::started().world.sim(address("sys1"), "<sim-state-dump/>"));
    }
    // Volume clones are kept by full name with the system in front, LUNs by plain path such as
    // "/vol/vol1/cn_v", because TearDown passes the latter to lun_destroy unchanged.
    std::vector<std::string> clones;
    std::vector<std::string> luns;
};

TEST_F(CloneNamesTest, VolumeCloneNamesByPrefixSnapshotAndIndex) {
    // Occupies the name dev_cnx, which prefix "dev" and base "cnx" produce in the last two cases.
    // It forces the choice between failing and moving on to an index.
    makeClone(kPlainClone, "", false);
    struct Case {
        const char* what;
        std::string base;      // what the caller's generator is made on
        std::string snapshot;  // short name
        const char* prefixfv;  // null: not given
        std::string configPrefix;
        bool autorename;
        int status;
        std::string name;
        std::string numbers;
    };
    // The default form joins base and snapshot, so "db_vol" and "nightly.0" give
    // Kelvane_db_vol_volume_clone_from_nightly0_snapshot, without the point. With a prefix the
    // snapshot's name is left out: "dev" and "db-vol" give dev_dbvol. Underscores stay. When
    // dev_cnx is taken, autorename tries index 0 first and gets dev_cnx_0; without autorename the
    // call returns 3, leaves the name empty and reports 2256.
    const std::vector<Case> cases = {
        {"default form, the point removed", "db_vol", "nightly.0", nullptr, "", false, 0,
         "sys1:/vol/Kelvane_db_vol_volume_clone_from_nightly0_snapshot", ""},
        {"given prefix, the hyphen removed", "db-vol", kSnap, "dev", "", false, 0,
         "sys1:/vol/dev_dbvol", ""},
        {"configured prefix", "db_vol", kSnap, nullptr, "cfgp", false, 0, "sys1:/vol/cfgp_db_vol",
         ""},
        {"an empty given prefix takes the configured one", "db_vol", kSnap, "", "cfgp", false, 0,
         "sys1:/vol/cfgp_db_vol", ""},
        {"taken, no autorename", "cnx", kSnap, "dev", "", false, 3, "", "2256"},
        {"taken, autorename: the next index", "cnx", kSnap, "dev", "", true, 0,
         "sys1:/vol/dev_cnx_0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"rbac-vol-name", "vol1"}, {"prefix-clone-name", c.configPrefix}}));
        SblDataBank::removeAll();
        CloneOp op;
        std::string prefix = c.prefixfv != nullptr ? c.prefixfv : "";
        // Null means that no prefix was given, while an empty string is a prefix given without
        // text. Both are passed on as they are, because the cases expect both to fall back to the
        // configured prefix.
        op.record.prefixfv = c.prefixfv != nullptr ? prefix.data() : nullptr;
        op.record.autorename = c.autorename ? 1 : 0;
        SoftPointer volumeSp("FilerVolume", kVolume, "sys1");
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(&op, status, volumeSp);
        ASSERT_NE(volume, nullptr);
        SoftPointer* sp = snapSp(&op, kVolume, c.snapshot);
        Snapshot* snapshot = Snapshot::acquire(&op, status, *sp);
        delete sp;
        ASSERT_NE(snapshot, nullptr);
        NameGenerator generator(c.base, -1);
        std::list<std::pair<std::string, std::string>> generated;
        std::string name;
        EXPECT_EQ(op.generateTwinvolName(generator, generated, volume, snapshot, name), c.status)
            << op.messages();
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(op.numbers(), c.numbers);
        if (c.status == 0) {
            ASSERT_EQ(generated.size(), 1u);
            EXPECT_EQ(generated.front(), std::make_pair(std::string(kVolume), c.name));
            // A later unit of the command gets the same clone without the storage system
            // being asked again.
            const long before = storageCalls();
            // The second generator has another base on purpose. Had the method used it, the name
            // would contain "something_else", so getting the first name again shows that it came
            // from the generated list.
            NameGenerator other("something_else", -1);
            std::string again;
            EXPECT_EQ(op.generateTwinvolName(other, generated, volume, snapshot, again), 0);
            EXPECT_EQ(again, c.name);
            EXPECT_EQ(storageCalls(), before);
            EXPECT_EQ(generated.size(), 1u);
        } else {
            // A failed call must leave no pair behind, or a later unit with the same source volume
            // would be handed a name that was never settled.
            EXPECT_TRUE(generated.empty());
        }
        Snapshot::release(snapshot);
        FilerVolume::release(volume);
    }
}

TEST_F(CloneNamesTest, ADatasetRequestNamesEveryCloneAfresh) {
    SblDataBank::removeAll();
    CloneOp op;
    op.record.dataset_context = 1;
    SoftPointer volumeSp("FilerVolume", kVolume, "sys1");
    int status = 0;
    FilerVolume* volume = FilerVolume::acquire(&op, status, volumeSp);
    ASSERT_NE(volume, nullptr);
    SoftPointer* sp = snapSp(&op, kVolume, kSnap);
    Snapshot* snapshot = Snapshot::acquire(&op, status, *sp);
    delete sp;
    ASSERT_NE(snapshot, nullptr);
    // The list already holds a clone for this source volume, which an ordinary request would
    // return as it stands. With dataset_context set, the method has to pass over it, build a new
    // name and append a second pair, hence the size of 2 below.
    std::list<std::pair<std::string, std::string>> generated = {
        {kVolume, "sys1:/vol/from_an_earlier_unit"}};
    NameGenerator generator("vol2", -1);
    std::string name;
    EXPECT_EQ(op.generateTwinvolName(generator, generated, volume, snapshot, name), 0);
    EXPECT_EQ(name, "sys1:/vol/Kelvane_vol2_volume_clone_from_cn_rs1_snapshot");
    EXPECT_EQ(generated.size(), 2u);
    Snapshot::release(snapshot);
    FilerVolume::release(volume);
}

TEST_F(CloneNamesTest, AnUnchangedCloneOfTheSnapshotIsReusedFromRelease72On) {
    makeClone(kClone, "restricted", true);
    struct Case {
        const char* what;
        std::string release;
        std::string cloneType;
        std::string relatedSnapshot;
        bool reused;
    };
    // The clone on the system stays the same in every row: restricted and made from cn_rs1. Only
    // the release or the request changes. Releases 7.2.1 and 7.1 lie on either side of the limit,
    // and a release text without a recognisable version counts as too old.
    const std::vector<Case> cases = {
        {"8.1, the snapshot's restricted clone", kDefaultRelease, "restricted", kSnap, true},
        {"7.2 is searched", "Cadmos Release 7.2.1: Mon Jan 12 10:00:00 PST 2026", "restricted",
         kSnap, true},
        {"never on 7.1", "Cadmos Release 7.1: Mon Jan 12 10:00:00 PST 2026", "restricted", kSnap,
         false},
        {"never on 7.0", "Cadmos Release 7.0.6: Mon Jan 12 10:00:00 PST 2026", "restricted", kSnap,
         false},
        {"an unknown version", "Unnamed build", "restricted", kSnap, false},
        {"another clone type", kDefaultRelease, "unrestricted", kSnap, false},
        {"cloned from another snapshot", kDefaultRelease, "restricted", "other_snap", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setRelease(c.release);
        CloneOp op;
        std::list<SoftPointer*> sources = {lunSp(&op, kLun)};
        std::list<SoftPointer*> related = {snapSp(&op, kVolume, c.relatedSnapshot)};
        SnapConnectUnit unit("cn", UNIT_RAW_LUN);
        // Finding nothing to reuse is no error: the status is 0 in every row, and the answer lies
        // only in the unit's list of source and clone pairs.
        EXPECT_EQ(op.getReusableTwinvols(sources, &unit, related, c.cloneType), 0) << op.messages();
        std::list<std::pair<std::string, std::string>> expected;
        if (c.reused) expected.emplace_back(kVolume, kClone);
        EXPECT_EQ(unit.reusableClones, expected);
        SoftPointer::clearList(sources);
        SoftPointer::clearList(related);
    }

    // A clone whose LUN is mapped is in use: not reused.
    setRelease(kDefaultRelease);
    // The request that follows is that of the first row, which did reuse the clone. The mapping is
    // the only difference, so an empty list can only be due to it.
    onSys1([](FilerQuillon* q) {
        ASSERT_EQ(q->igroup_create("cn_ig", "iscsi", "solaris"), 0);
        int32_t lunId = -1;
        ASSERT_EQ(q->lun_map("/vol/cn_clone/cn_lun", "cn_ig", lunId), 0);
    });
    // Emptied once more after the mapping, so that the check sees the LUN as it is now and not as
    // an earlier operation found it.
    SblDataBank::removeAll();
    {
        CloneOp op;
        std::list<SoftPointer*> sources = {lunSp(&op, kLun)};
        std::list<SoftPointer*> related = {snapSp(&op, kVolume, kSnap)};
        SnapConnectUnit unit("cn", UNIT_RAW_LUN);
        EXPECT_EQ(op.getReusableTwinvols(sources, &unit, related, "restricted"), 0);
        EXPECT_TRUE(unit.reusableClones.empty());
        SoftPointer::clearList(sources);
        SoftPointer::clearList(related);
    }
    SblDataBank::removeAll();
    // The map goes before the igroup it refers to, and both go before TearDown destroys the clone
    // that holds the LUN.
    onSys1([](FilerQuillon* q) {
        q->lun_unmap("/vol/cn_clone/cn_lun", "cn_ig");
        q->igroup_destroy("cn_ig");
    });
}

TEST_F(CloneNamesTest, TheWebServiceRecordDescribesTheCopy) {
    makeClone(kClone, "restricted", true);
    makeClone(kPlainClone, "", false);
    struct Case {
        const char* what;
        std::string lun;
        bool volumeClone;
        std::string cloneType;
        bool reused;
        std::string cloneVolume;
        std::string lunPath;
        std::string lunCloneName;  // LUN clones
        std::string volumeName;    // volume clones
        int unrestricted;
        std::string typeAfter;
    };
    // The LUN path is given relative to its volume: "sys1:/vol/vol1/qt1/lun0" yields system "sys1"
    // and path "qt1/lun0". A volume clone is named without system and "/vol/". An empty type is
    // looked up in the clone's own table of contents, so cn_clone turns it into "restricted",
    // while dev_cnx has no table and leaves it empty with status 0.
    const std::vector<Case> cases = {
        {"LUN clone in a qtree", "sys1:/vol/vol1/qt1/lun0", false, "optimal", false, "", "qt1/lun0",
         "lun0_0", "", 0, "optimal"},
        {"restricted volume clone, reused", "sys1:/vol/vol2/lun0", true, "restricted", true,
         "sys1:/vol/Kelvane_x", "lun0", "", "Kelvane_x", 0, "restricted"},
        {"unrestricted volume clone", "sys1:/vol/vol2/lun0", true, "unrestricted", false,
         "sys1:/vol/Kelvane_x", "lun0", "", "Kelvane_x", 1, "unrestricted"},
        {"type read from the clone", "sys1:/vol/vol2/cn_lun", true, "", true, kClone, "cn_lun", "",
         "cn_clone", 0, "restricted"},
        {"a clone of no known type", "sys1:/vol/vol2/cn_lun", true, "", true, kPlainClone, "cn_lun",
         "", "dev_cnx", 0, ""},
    };
    SblDataBank::removeAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloneOp op;
        KVCommon__SourceLunConnectInfo record;
        std::string lun = c.lun;
        // A copy, because the method may write to it: an empty type comes back filled in when the
        // clone's table names one, which typeAfter checks.
        std::string type = c.cloneType;
        EXPECT_EQ(op.getClonedStorageEntityInfo(lun, c.volumeClone, type, c.reused, c.cloneVolume,
                                                c.lunCloneName, UNIT_RAW_LUN, c.lun, &record),
                  0)
            << op.messages();
        EXPECT_EQ(type, c.typeAfter);
        ASSERT_NE(record.StorageSystemName, nullptr);
        EXPECT_STREQ(record.StorageSystemName, "sys1");
        ASSERT_NE(record.LunPath, nullptr);
        EXPECT_EQ(std::string(record.LunPath), c.lunPath);
        ASSERT_NE(record.CloneInfo, nullptr);
        KVCommon__CloneInfo* info = record.CloneInfo;
        if (!c.volumeClone) {
            ASSERT_NE(info->LunCloneName, nullptr);
            EXPECT_EQ(std::string(info->LunCloneName), c.lunCloneName);
            EXPECT_EQ(info->ClonedStorageVolume, nullptr);
        } else {
            ASSERT_NE(info->ClonedStorageVolume, nullptr);
            KVCommon__ClonedStorageVolume* volume = info->ClonedStorageVolume;
            EXPECT_STREQ(volume->StorageSystemName, "sys1");
            EXPECT_EQ(std::string(volume->StorageVolumeName), c.volumeName);
            EXPECT_EQ(volume->Unrestricted, c.unrestricted);
            EXPECT_EQ(volume->Reused, c.reused);
            free(volume->StorageSystemName);
            free(volume->StorageVolumeName);
            delete volume;
        }
        // The strings are released with free and the structures with delete, matching how each was
        // allocated. LunCloneName is freed for both kinds of clone, since free accepts a null
        // pointer.
        free(info->LunCloneName);
        delete info;
        free(record.StorageSystemName);
        free(record.LunPath);
    }
}

TEST_F(CloneNamesTest, AccessChecksAskForCloneAndWriteRightsByMethodAndSplit) {
    using R = RbacResource;
    const std::string q = "sys1:/vol/vol1/qt1/cn_q";
    const std::string v = "sys1:/vol/vol1/cn_v";
    const std::string vol = "sys1:/vol/vol1";
    // One LUN lies in a qtree and one directly in the volume. For LUN clones the first is expected
    // with type 4 and the second with type 3.
    for (const char* path : {"/vol/vol1/qt1/cn_q", "/vol/vol1/cn_v"}) {
        onSys1([&](FilerQuillon* fq) {
            ASSERT_EQ(fq->lun_create_by_size(path, 4u << 20, false, "solaris"), 0);
        });
        luns.push_back(path);
    }
    struct Case {
        const char* what;
        const char* method;
        std::string split;  // configured; "cmdline" for the split option
        std::vector<R> san;
        std::vector<std::string> nfsCapabilities;
    };
    // LUN clones need a record per LUN, and a split adds a write record straight after the clone
    // record of the same LUN. Volume clones are checked per volume, so the two LUNs of vol1 share
    // one record. In these rows the split option also adds the write right for NFS, while the
    // configured synchronous split does not.
    const std::vector<Case> cases = {
        {"LUN clones, no split",
         "lunclone",
         "off",
         {{q, "KV.SnapShot.Clone", 4}, {v, "KV.SnapShot.Clone", 3}},
         {"KV.SnapShot.Clone"}},
        {"LUN clones, split option",
         "lunclone",
         "cmdline",
         {{q, "KV.SnapShot.Clone", 4},
          {q, "KV.Storage.Write", 4},
          {v, "KV.SnapShot.Clone", 3},
          {v, "KV.Storage.Write", 3}},
         {"KV.SnapShot.Clone", "KV.Storage.Write"}},
        {"optimal: one record per volume",
         "optimal",
         "off",
         {{vol, "KV.SnapShot.Clone", 3}},
         {"KV.SnapShot.Clone"}},
        {"unrestricted, sync split: write for LUNs, not for NFS",
         "unrestricted",
         "sync",
         {{vol, "KV.SnapShot.UnrestrictedClone", 3}, {vol, "KV.Storage.Write", 3}},
         {"KV.SnapShot.Clone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"rbac-vol-name", "vol1"},
             {"enable-split-clone", c.split == "cmdline" ? "off" : c.split}}));
        SblDataBank::removeAll();
        CloneOp op;
        std::string method = c.method;
        op.record.clone = method.data();
        op.record.split = c.split == "cmdline" ? 1 : 0;
        std::list<SoftPointer*> sources = {lunSp(&op, "/vol/vol1/qt1/cn_q"),
                                           lunSp(&op, "/vol/vol1/cn_v")};
        RbacResourceList resources;
        EXPECT_EQ(op.collectSanCloneRbacResources(sources, resources), 0) << op.messages();
        std::vector<R> got(resources.begin(), resources.end());
        ASSERT_EQ(got.size(), c.san.size());
        // Compared position by position, so the order in which the resources are collected is part
        // of what is checked, not just their content.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, c.san[i].name) << i;
            EXPECT_EQ(got[i].capability, c.san[i].capability) << i;
            EXPECT_EQ(got[i].type, c.san[i].type) << i;
        }

        // Three units name only two volumes, with sys2 first and sys1 twice. Each group must list
        // a volume once and in sorted order, so it holds sys1 and then sys2.
        std::list<SnapConnectNfsUnit> units(3);
        auto unit = units.begin();
        (unit++)->filerVolName = "sys2:/vol/vol1";
        (unit++)->filerVolName = "sys1:/vol/vol1";
        unit->filerVolName = "sys1:/vol/vol1";
        std::list<Operation::RbacNameGroup> groups;
        EXPECT_EQ(op.collectNfsCloneRbacGroups(units, groups), 0);
        std::vector<std::string> capabilities;
        for (const auto& g : groups) {
            capabilities.push_back(g.capability);
            EXPECT_EQ(g.type, 3);
            EXPECT_EQ(g.names, (std::list<std::string>{"sys1:/vol/vol1", "sys2:/vol/vol1"}));
        }
        EXPECT_EQ(capabilities, c.nfsCapabilities);
        op.record.readonly = 1;
        groups.clear();
        EXPECT_EQ(op.collectNfsCloneRbacGroups(units, groups), 0);
        EXPECT_TRUE(groups.empty()) << "a read-only connect makes no clone";
        SoftPointer::clearList(sources);
        // The method string was declared after op and is destroyed before it, so the record must
        // not point to it when op's destructor runs.
        op.record.clone = nullptr;
    }

    // Whether the management server is asked at all: only with "rbac-method" "owm" (this build
    // reaches no server, so asking fails), and never for a read-only NFS connect.
    for (const char* rbac : {"native", "owm"}) {
        SCOPED_TRACE(rbac);
        ASSERT_TRUE(
            toctest::configureWithCredentials({{"rbac-vol-name", "vol1"}, {"rbac-method", rbac}}));
        SblDataBank::removeAll();
        CloneOp op;
        std::string method = "optimal";
        op.record.clone = method.data();
        std::list<SoftPointer*> sources = {lunSp(&op, "/vol/vol1/cn_v")};
        std::list<SnapConnectNfsUnit> units(1);
        units.front().filerVolName = vol;
        const bool asked = std::string(rbac) == "owm";
        EXPECT_EQ(op.checkRbacSanClones(sources) != 0, asked);
        EXPECT_EQ(op.checkRbacNfsClones(units) != 0, asked);
        // The checks above may have left reports when the server was asked. They are cleared so
        // that the empty list expected below speaks for the read-only call alone.
        op.clearErrorReports();
        op.record.readonly = 1;
        EXPECT_EQ(op.checkRbacNfsClones(units), 0);
        EXPECT_EQ(op.numbers(), "");
        SoftPointer::clearList(sources);
        op.record.clone = nullptr;
    }
}

TEST_F(CloneNamesTest, ALunCloneSplitHandsOnOnlyTheLunsSplitOrBeingSplit) {
    struct Case {
        const char* what;
        std::string mode;
        bool fault;
        int status;
        bool handedOn;
        std::string numbers;  // reports left (a report made before the split: 9999)
    };
    // A finished synchronous split also clears the report planted beforehand, whereas an
    // asynchronous one keeps it. When the start fails, 1817 and 2080 are added after 9999 and
    // nothing is handed on. Of the status only zero or non-zero is compared, so 13001 stands for
    // any failure.
    const std::vector<Case> cases = {
        {"asynchronous", "on", false, 0, true, "9999"},
        {"synchronous: finished, the earlier reports are gone", "sync", false, 0, true, ""},
        {"the split does not start", "on", true, 13001, false, "9999 1817 2080"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = "/vol/vol2/cn_split" + std::to_string(n++);
        onSys1([&](FilerQuillon* q) {
            // The LUN clone is made from the copy of cn_lun inside the snapshot, reached through
            // the volume's .snapshot directory. The counter in the path gives each case a LUN of
            // its own, since the earlier ones stay until TearDown.
            ASSERT_EQ(q->lun_create_from_snapshot(
                          path, "/vol/vol2/.snapshot/" + std::string(kSnap) + "/cn_lun", false,
                          "solaris"),
                      0);
        });
        luns.push_back(path);
        SblDataBank::removeAll();
        if (c.fault) fault("sys1", "lun-clone-split-start", "*cn_split*", 1);
        CloneOp op;
        op.reportError("SnapOperation", "earlier", 5, 2, 9999, "an earlier step's report");
        SoftPointer* newLun = lunSp(&op, path);
        SoftPointer volumeSp("FilerVolume", kVolume, "sys1");
        int status = 0;
        FilerVolume* volume = FilerVolume::acquire(&op, status, volumeSp);
        ASSERT_NE(volume, nullptr);
        SoftPointer* snapshotSp = snapSp(&op, kVolume, kSnap);
        Snapshot* snapshot = Snapshot::acquire(&op, status, *snapshotSp);
        delete snapshotSp;
        SoftPointerList split;
        status = op.splitLunClone(volume, newLun, split, snapshot, c.mode);
        EXPECT_EQ(status != 0, c.status != 0) << op.messages();
        EXPECT_EQ(split.size(), c.handedOn ? 1u : 0u);
        if (!split.empty()) {
            // The very pointer passed in must be in the list, not a copy, because that decides who
            // deletes it at the end of the case.
            EXPECT_EQ(split.front(), newLun);
        }
        EXPECT_EQ(op.numbers(), c.numbers) << op.messages();
        if (snapshot != nullptr) Snapshot::release(snapshot);
        if (split.empty()) delete newLun;  // one handed on belongs to the list
    }
}

// A connect command with a job that collects what it prints.
class PrintingCloneOp : public CloneOp {
  public:
    PrintingCloneOp() : job("root", SNAP_CONNECT) { setJob(job.job); }
    // The job is a member and is gone by the time CloneOp's destructor runs deinit. So deinit is
    // called here first, while there is still a job to print to, and the job is then detached for
    // the second call.
    ~PrintingCloneOp() override {
        deinit();
        setJob(nullptr);
    }
    optest::TestJob job;
};

TEST_F(CloneNamesTest, VolumeClonesOfTheNewLunsAreSplitAndTheListEmptied) {
    struct Case {
        const char* what;
        std::string mode;
        std::string faultCall;  // a fault on the first volume's clone
        bool failed;
        std::string numbers;
        std::vector<std::string> printed;
        int started;  // split starts asked for
    };
    // The expected lines contain the counter that the loop puts into the clone names: the second
    // row uses cn_sa1 and cn_sb1, the third cn_sa2 and cn_sb2. Moving or inserting a row therefore
    // means changing these texts too.
    const std::vector<Case> cases = {
        {"the first split does not start: the loop ends there",
         "on",
         "volume-clone-split-start",
         true,
         "2099 2258",
         {},
         1},
        {"asynchronous, verbose",
         "on",
         "",
         false,
         "",
         {"Split initiated for sys1:/vol/cn_sa1\n", "Split initiated for sys1:/vol/cn_sb1\n"},
         2},
        // Followed to their end, the splits leave no report behind, not even an earlier one.
        {"synchronous",
         "sync",
         "",
         false,
         "",
         {"Split for volume sys1:/vol/cn_sa2 successful\n",
          "Split for volume sys1:/vol/cn_sb2 successful\n"},
         2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = "sys1:/vol/cn_sa" + std::to_string(n);
        const std::string b = "sys1:/vol/cn_sb" + std::to_string(n);
        ++n;
        makeClone(a, "", false);
        makeClone(b, "", false);
        ASSERT_TRUE(toctest::configureWithCredentials(
            {{"rbac-vol-name", "vol1"}, {"enable-split-clone", c.mode}}));
        SblDataBank::removeAll();
        // The pattern matches only the first clone of the pair, so the second could still be
        // split. That just one start is counted shows that the loop stopped and did not go on to
        // it.
        if (!c.faultCall.empty()) fault("sys1", c.faultCall, "*cn_sa*", 50);
        // The simulator's count runs on from case to case, so only the difference from this
        // reading is compared.
        const int before = calls("sys1", "volume-clone-split-start");
        PrintingCloneOp op;
        op.record.verbose = 1;
        if (c.mode == "sync")
            op.reportError("SnapOperation", "earlier", 5, 2, 9999, "an earlier step's report");
        // The LUN is addressed inside the clone: "sys1:/vol/cn_sa0" gives "/vol/cn_sa0/cn_lun",
        // which exists there because the snapshot contained it.
        SoftPointer* first = lunSp(&op, "/vol/" + a.substr(a.rfind('/') + 1) + "/cn_lun");
        SoftPointer* second = lunSp(&op, "/vol/" + b.substr(b.rfind('/') + 1) + "/cn_lun");
        SoftPointerList newLuns;
        newLuns.push_back(first);
        newLuns.push_back(second);
        const int status = op.splitTwinvol(newLuns);
        EXPECT_EQ(status != 0, c.failed) << op.messages();
        EXPECT_EQ(op.numbers(), c.numbers);
        // The list must be empty after a failure too, including the second LUN whose split was
        // never started. Both pointers were handed to the list, so the test does not delete them.
        EXPECT_TRUE(newLuns.empty());
        EXPECT_EQ(calls("sys1", "volume-clone-split-start"), before + c.started);
        const std::string output = op.job.output();
        for (const std::string& line : c.printed)
            EXPECT_NE(output.find(line), std::string::npos) << line << " in " << output;
        if (c.printed.empty()) {
            EXPECT_EQ(output.find("Split"), std::string::npos) << output;
        }
        // The rule was added for up to 50 matches and its pattern fits the first clone of every
        // case, so left in place it would make the following cases fail as well.
        toctest::started().world.clearFaults(address("sys1"));
    }
}

}  // namespace
