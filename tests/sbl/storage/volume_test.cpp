// The storage volume object against simulated systems of both dialects: its names and life
// cycle, its snapshot cache, its LUN cache, and the storage system's cached volume list and
// clone volumes that the volume objects rely on.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <list>
#include <set>
#include <string>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/Rbac.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/LunOccupiedSizes.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

struct Dialect {
    const char* system;
    const char* address;
    bool cluster;
};
const Dialect kDialects[] = {{"fs1", "127.0.0.2", false}, {"cm1", "127.0.0.5", true}};

class Volume : public ::testing::TestWithParam<Dialect> {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure({{"storage-api-attempts", "1"}}));
        storagetest::forgetCredentials();
        ASSERT_EQ(access_set(GetParam().system, "root", "simpw", 0), 0);
        held.start(GetParam().system, GetParam().address);
    }
    void TearDown() override {
        if (!started().error.empty()) return;
        started().world.clearFaults(GetParam().address);
        held.giveBack();
        config_deinit();
    }
    storagetest::Kept held;

    std::string name(const std::string& volume = "vol1") const {
        return std::string(GetParam().system) + ":/vol/" + volume;
    }

    FilerVolume* acquire(Command& op, const std::string& volume = "vol1") {
        std::string n = name(volume);
        SoftPointer* sp = nullptr;
        EXPECT_EQ(FilerVolume::makeCname(&op, n, sp), 0) << optest::messages(op.errorReports);
        if (sp == nullptr) return nullptr;
        int status = -1;
        FilerVolume* fv = FilerVolume::acquire(&op, status, *sp);
        EXPECT_EQ(status, 0) << optest::messages(op.errorReports);
        delete sp;
        return fv;
    }

    // The storage system behind a volume, for set-up and checks through the adapter.
    static FilerQuillon* adapter(Command& op, FilerVolume* fv, Filer*& filer) {
        int status = 0;
        filer = Filer::acquire(&op, status, *fv->getFilerSoftPtr());
        return filer != nullptr ? filer->getQuillon() : nullptr;
    }

    static SoftPointer lunPointer(FilerVolume* fv, const std::string& lun) {
        return SoftPointer("Viziz",
                           fv->getFilerSoftPtr()->getName() + ":" + fv->getShortName() + "/" + lun,
                           fv->getFilerSoftPtr()->getContext());
    }
};

INSTANTIATE_TEST_SUITE_P(Dialects, Volume, ::testing::ValuesIn(kDialects),
                         [](const auto& info) { return std::string(info.param.system); });

// ---- names and life cycle ---------------------------------------------------------------------

TEST_P(Volume, NamesAndLifeCycle) {
    // A listing command: acquiring the volume reads no LUNs, so the cache starts empty.
    Command op(STORAGE_SHOW);
    // One trailing "/" goes, in the caller's text too.
    std::string typed = name() + "/";
    SoftPointer* sp = nullptr;
    ASSERT_EQ(FilerVolume::makeCname(&op, typed, sp), 0);
    EXPECT_EQ(typed, name());
    EXPECT_EQ(sp->getName(), name());
    EXPECT_EQ(sp->getClassName(), "FilerVolume");
    delete sp;

    // A name that does not split: the parser's status and report 1241, nothing made.
    std::string bad = "no-colon-here";
    sp = nullptr;
    EXPECT_NE(FilerVolume::makeCname(&op, bad, sp), 0);
    EXPECT_EQ(sp, nullptr);
    EXPECT_NE(optest::messages(op.errorReports).find("Invalid storage system volume name"),
              std::string::npos);
    op.clearErrorReports();

    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_TRUE(fv->exists());
    EXPECT_EQ(fv->getShortName(), "/vol/vol1");
    EXPECT_EQ(fv->getVolumeName(), "vol1");
    EXPECT_EQ(fv->getLongName(), name());
    EXPECT_EQ(fv->dump(), "FilerVolume: " + name() + "\n");
    // The junction path is a cluster-mode fact only.
    EXPECT_EQ(fv->getJunctionPath().empty(), !GetParam().cluster) << fv->getJunctionPath();
    FilerVolume::release(fv);

    // A volume the system does not have initialises, counts as missing, and is not removed.
    FilerVolume* missing = acquire(op, "novol");
    ASSERT_NE(missing, nullptr);
    EXPECT_FALSE(missing->exists());
    const int offlines = started().world.calls(GetParam().address, "volume-offline");
    EXPECT_EQ(missing->remove(), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(started().world.calls(GetParam().address, "volume-offline"), offlines);
    FilerVolume::release(missing);

    bool same = false;
    EXPECT_EQ(FilerVolume::compareFilerVols(&op, name(), name(), same), 0);
    EXPECT_TRUE(same);
    EXPECT_EQ(FilerVolume::compareVolumes(&op, name(), name("other"), same), 0);
    EXPECT_FALSE(same);
    std::string serialForm;
    ASSERT_EQ(FilerVolume::getFilerVolWithFilerSerialNumber(&op, name(), serialForm), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(serialForm.substr(serialForm.find(':')), ":/vol/vol1");
    EXPECT_GT(serialForm.find(':'), 0u);
}

TEST_P(Volume, AListIsAcquiredWholeOrNotAtAll) {
    Command op(SNAP_CREATE);
    std::string good = name();
    SoftPointer* first = nullptr;
    ASSERT_EQ(FilerVolume::makeCname(&op, good, first), 0);
    // A volume on a storage system that cannot be reached does not initialise.
    SoftPointer unreachable("FilerVolume", "down1:/vol/vol1", "down1");
    std::list<SoftPointer*> pointers = {first, &unreachable, first};
    HeldList<FilerVolume> volumes;
    EXPECT_NE(FilerVolume::acquireList(&op, pointers, volumes), 0);
    // The first volume was given back: its only holder now is a fresh acquisition.
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(fv->destroy(&op), 0) << "a reference was kept";
    op.clearErrorReports();
    HeldList<FilerVolume> none;
    EXPECT_EQ(FilerVolume::acquireList(&op, {}, none), 0);
    EXPECT_TRUE(none.empty());
    delete first;
}

// Classic mode keeps the system's LUN listing for the rest of the operation, so the second
// look asks nothing; cluster mode asks each time.
TEST_P(Volume, AVolumeWithoutLunsIsLookedAtAgainEachTime) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op, "vol0");
    ASSERT_NE(fv, nullptr);
    const char* listing = GetParam().cluster ? "lun-get-iter" : "lun-list-info";
    FilerQuillon::dropKeptListings();
    const int before = started().world.calls(GetParam().address, listing);
    std::list<SoftPointer*> luns = {nullptr};
    EXPECT_EQ(fv->getVizizSoftPtrList(luns), 0);
    EXPECT_TRUE(luns.empty());
    EXPECT_EQ(fv->getVizizSoftPtrList(luns), 0);
    // Both adapters keep a listing while this process sends no change: the second question
    // is answered from it.
    EXPECT_EQ(started().world.calls(GetParam().address, listing), before + 1);
    // Nothing of the volume is cached: the record question says so with 46.
    QuillonLunInfo* record = reinterpret_cast<QuillonLunInfo*>(1);
    EXPECT_EQ(fv->getLunInfo(lunPointer(fv, "l"), record), CRBL_ERROR_LUN_NOT_FOUND);
    EXPECT_EQ(record, nullptr);
    FilerVolume::release(fv);
}

// ---- snapshots ------------------------------------------------------------------------------

TEST_P(Volume, SnapshotsAndTheirCache) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    const std::string a = "s16snap_a", b = "s16snap_b", c = "s16snap_c";

    ASSERT_EQ(fv->takeSnapshot(a), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(fv->hasSnapshot(a));  // empty cache: read now
    ASSERT_EQ(fv->takeSnapshot(b), 0);
    EXPECT_FALSE(fv->hasSnapshot(b));  // a filled cache is not read again
    ASSERT_EQ(fv->refreshSnapshotList(), 0);
    EXPECT_TRUE(fv->hasSnapshot(b));

    // Newer than a: b (same second or later), never a itself.
    std::list<QuillonSnapshotInfo> newer;
    int64_t when = -1;
    ASSERT_EQ(fv->getNewerSnapshots(a, newer, when), 0);
    EXPECT_GT(when, 0);
    bool sawB = false;
    for (const auto& s : newer) {
        EXPECT_NE(s.name, a);
        sawB = sawB || s.name == b;
    }
    EXPECT_TRUE(sawB);

    std::string at;
    ASSERT_EQ(fv->getSnapshotAccessTime(a, at), 0);
    EXPECT_EQ(at, std::to_string(when));
    EXPECT_EQ(fv->getSnapshotAccessTime("s16snap_none", at), CRBL_ERROR_NOT_FOUND);
    EXPECT_NE(optest::messages(op.errorReports).find("Could not find the snapshot s16snap_none"),
              std::string::npos);
    op.clearErrorReports();

    bool busy = false;
    EXPECT_EQ(fv->isSnapshotBusy(a, busy), 0);
    EXPECT_FALSE(busy);
    EXPECT_EQ(fv->isSnapshotBusy("s16snap_none", busy), CRBL_ERROR_NOT_FOUND);
    busy = true;  // only ever set
    EXPECT_EQ(fv->hasBusySnapshot(busy), 0);
    EXPECT_TRUE(busy);
    std::string dependency = "x";
    EXPECT_EQ(fv->snapshotDependency(a, dependency), 0);
    EXPECT_EQ(dependency, "");

    ASSERT_EQ(fv->renameSnapshot(b, c), 0);
    std::list<std::string> names;
    ASSERT_EQ(fv->getSnapshotNames(names), 0);
    EXPECT_NE(std::find(names.begin(), names.end(), c), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), b), names.end());

    // Storage failures come back unchanged, with the adapter's report.
    ASSERT_FALSE(started()
                     .world.fault(GetParam().address, "snapshot-create", "fail", 13114, "full")
                     .empty());
    EXPECT_NE(fv->takeSnapshot("s16snap_f"), 0);
    EXPECT_FALSE(op.errorReports.empty());
    started().world.clearFaults(GetParam().address);
    op.clearErrorReports();

    // No clone table of contents at the root: any snapshot is newer.
    bool anyNewer = false;
    EXPECT_EQ(fv->checkForNewerSnapshots(anyNewer), 0);
    EXPECT_TRUE(anyNewer);

    // The whole volume back to the last snapshot (nothing changed since, nothing is lost).
    ASSERT_EQ(fv->takeSnapshot("s16snap_r"), 0);
    EXPECT_EQ(fv->restoreSnapshot("s16snap_r"), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(fv->deleteSnapshot("s16snap_r"), 0);

    EXPECT_EQ(fv->deleteSnapshot(a), 0);
    EXPECT_EQ(fv->deleteSnapshot(c), 0);
    ASSERT_EQ(fv->refreshSnapshotList(), 0);
    EXPECT_FALSE(fv->isSnapshotInList(a));
    EXPECT_FALSE(fv->isSnapshotInList(c));
    FilerVolume::release(fv);
}

// A create with fallback snapshots takes "<name>-kvxvbbsfallback" just before "<name>": in the
// same whole second it is still the older one (a restore to the snapshot keeps it), while
// another snapshot of that second is newer. Snapshots are taken again until all three share
// their second.
// An empty snapshot list is an answer too: the queries that read the list only when it is
// empty read it again only once a change was sent.
TEST_P(Volume, AnEmptySnapshotListStandsUntilAChangeIsSent) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op, "vol0");
    ASSERT_NE(fv, nullptr);
    const std::string snap = "s16empty";
    auto listings = [] { return started().world.calls(GetParam().address, "snapshot-list-info"); };
    const int before = listings();
    EXPECT_FALSE(fv->hasSnapshot(snap));
    const int once = listings();
    EXPECT_GT(once, before);
    bool present = true;
    EXPECT_EQ(fv->hasSnapshot(snap, present), 0);
    EXPECT_FALSE(present);
    std::string at;
    EXPECT_EQ(fv->getSnapshotAccessTime(snap, at), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(listings(), once);

    ASSERT_EQ(fv->takeSnapshot(snap), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(fv->hasSnapshot(snap));
    EXPECT_GT(listings(), once);
    EXPECT_EQ(fv->deleteSnapshot(snap), 0);
    op.clearErrorReports();
    FilerVolume::release(fv);
}

TEST_P(Volume, OwnFallbackOfTheSameSecondIsNotNewer) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    const std::string snap = "s16fb", fallback = snap + FilerVolume::kVbbsFallbackSuffix,
                      other = "s16fb_other";
    const std::string names[] = {fallback, snap, other};
    auto newerThan = [&](const std::string& name) {
        std::list<QuillonSnapshotInfo> newer;
        int64_t when = 0;
        EXPECT_EQ(fv->getNewerSnapshots(name, newer, when), 0);
        // Among this case's three: earlier cases of the program may have left snapshots of
        // their own on the volume.
        std::set<std::string> found;
        for (const QuillonSnapshotInfo& s : newer)
            if (std::find(std::begin(names), std::end(names), s.name) != std::end(names))
                found.insert(s.name);
        return found;
    };
    bool oneSecond = false;
    for (int attempt = 0; attempt < 20 && !oneSecond; ++attempt) {
        for (const std::string& name : names) fv->deleteSnapshot(name);
        op.clearErrorReports();
        for (const std::string& name : names)
            ASSERT_EQ(fv->takeSnapshot(name), 0) << optest::messages(op.errorReports);
        ASSERT_EQ(fv->refreshSnapshotList(), 0);
        std::set<std::string> times;
        for (const std::string& name : names) {
            std::string at;
            ASSERT_EQ(fv->getSnapshotAccessTime(name, at), 0);
            times.insert(at);
        }
        oneSecond = times.size() == 1;
    }
    ASSERT_TRUE(oneSecond) << "three snapshots never shared a second in 20 attempts";
    EXPECT_EQ(newerThan(snap), std::set<std::string>{other});
    // The fallback snapshot itself: the snapshot taken after it is newer.
    EXPECT_EQ(newerThan(fallback), (std::set<std::string>{snap, other}));
    for (const std::string& name : names) EXPECT_EQ(fv->deleteSnapshot(name), 0);
    FilerVolume::release(fv);
}

// ---- the LUN cache ----------------------------------------------------------------------------

TEST_P(Volume, LunCacheAnswersFromMemoryUntilRefreshed) {
    // A listing command: acquiring a volume not registered yet reads no LUNs, so the cache
    // starts empty.
    SblDataBank::removeAll();
    Command op(STORAGE_SHOW);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    Filer* filer = nullptr;
    FilerQuillon* q = adapter(op, fv, filer);
    ASSERT_NE(q, nullptr);
    const std::string l1 = "/vol/vol1/s16lun1", l2 = "/vol/vol1/s16lun2", l3 = "/vol/vol1/s16lun3";
    ASSERT_EQ(q->lun_create_by_size(l1, 8 << 20, false, "solaris"), 0)
        << optest::messages(op.errorReports);
    ASSERT_EQ(q->lun_create_by_size(l2, 8 << 20, false, "solaris"), 0);

    std::list<SoftPointer*> luns;
    ASSERT_EQ(fv->getVizizSoftPtrList(luns), 0);
    const SoftPointer p1 = lunPointer(fv, "s16lun1"), p2 = lunPointer(fv, "s16lun2"),
                      p3 = lunPointer(fv, "s16lun3");
    EXPECT_TRUE(fv->isLinked(p1));
    EXPECT_TRUE(fv->isLinked(p2));
    QuillonLunInfo* record = nullptr;
    ASSERT_EQ(fv->getLunInfo(p1, record), 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(std::string(record->path), l1);
    // Not cached, but the cache holds other LUNs of the volume: 0 with no record.
    EXPECT_EQ(fv->getLunInfo(p3, record), 0);
    EXPECT_EQ(record, nullptr);

    // A new LUN shows only after its own refresh.
    ASSERT_EQ(q->lun_create_by_size(l3, 8 << 20, false, "solaris"), 0);
    ASSERT_EQ(fv->getVizizSoftPtrList(luns), 0);
    EXPECT_FALSE(fv->isLinked(p3));
    bool present = false;
    EXPECT_EQ(fv->hasViziz(p3, present, false), 0);
    EXPECT_TRUE(present);  // the miss asked the storage system
    EXPECT_TRUE(fv->isLinked(p3));

    // A destroyed LUN: the cache still says yes; a refresh says no and drops both sides.
    ASSERT_EQ(q->lun_destroy(l2, true), 0);
    EXPECT_EQ(fv->hasViziz(p2, present, false), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(fv->hasViziz(p2, present, true), 0);
    EXPECT_FALSE(present);
    EXPECT_FALSE(fv->isLinked(p2));
    EXPECT_FALSE(fv->hasLunInfo(p2));

    // Linking a name twice is refused and leaves the list as it was.
    const size_t linked = fv->getVizizSoftPtrList(luns) == 0 ? luns.size() : 0;
    auto* again = new SoftPointer(p1);
    EXPECT_EQ(fv->linkViziz(again), 220004);
    delete again;
    ASSERT_EQ(fv->getVizizSoftPtrList(luns), 0);
    EXPECT_EQ(luns.size(), linked);
    EXPECT_EQ(fv->eraseVizizData("/vol/vol1/s16lun_not_there"), 0);
    EXPECT_EQ(fv->dump().find("\t\t\t" + p1.getName() + "\n") != std::string::npos, true);

    // A forced reload reads the volume's LUNs afresh.
    ASSERT_EQ(fv->reloadVizizCache(true), 0);
    EXPECT_TRUE(fv->isLinked(p1));
    EXPECT_TRUE(fv->isLinked(p3));
    EXPECT_FALSE(fv->isLinked(p2));

    EXPECT_EQ(q->lun_destroy(l1, true), 0);
    EXPECT_EQ(q->lun_destroy(l3, true), 0);
    EXPECT_EQ(fv->reloadVizizCache(true), 0);
    EXPECT_FALSE(fv->isLinked(p1));
    Filer::release(filer);
    FilerVolume::release(fv);
}

TEST_P(Volume, DuplicateRecordsStopTheAddAndFreeTheRest) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    // One allocation per record, its texts inside it, as the adapter makes them.
    auto record = [](const char* path) {
        const size_t size = sizeof(QuillonLunInfo) + strlen(path) + 1;
        auto* r = static_cast<QuillonLunInfo*>(calloc(1, size));
        r->path = reinterpret_cast<char*>(r + 1);
        memcpy(r->path, path, strlen(path) + 1);
        return r;
    };
    // The object outlives operations, so the cache may hold LUNs of earlier work.
    const size_t before = fv->getLunInfoList().size();
    std::list<QuillonLunInfo*> records = {record("/vol/vol1/d1"), record("/vol/other/x"),
                                          record("/vol/vol1/d1"), record("/vol/vol1/d2")};
    EXPECT_EQ(fv->addVizizSoftPtrList(records), 220004);
    EXPECT_TRUE(records.empty());  // kept or freed, none left to the caller
    EXPECT_TRUE(fv->isLinked(lunPointer(fv, "d1")));
    EXPECT_FALSE(fv->isLinked(lunPointer(fv, "d2")));
    ASSERT_EQ(fv->getLunInfoList().size(), before + 2);  // the duplicate stays as a record
    EXPECT_EQ(fv->eraseVizizData("/vol/vol1/d1"), 0);
    EXPECT_FALSE(fv->isLinked(lunPointer(fv, "d1")));
    // The duplicate's record, which has no link of its own, goes by a second erase.
    EXPECT_EQ(fv->getLunInfoList().size(), before + 1);
    EXPECT_EQ(fv->eraseVizizData("/vol/vol1/d1"), 0);
    EXPECT_EQ(fv->getLunInfoList().size(), before);
    FilerVolume::release(fv);
}

// The root volume's name (for the access file's path as for the root-volume checks) and a
// LUN's occupied size are asked once per operation until the process sends a change.
TEST_P(Volume, RootNameAndOccupiedSizeStandUntilAChangeIsSent) {
    Command op(SNAP_RESTORE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    Filer* filer = nullptr;
    ASSERT_NE(adapter(op, fv, filer), nullptr);
    const std::string lun = "/vol/vol1/s16occ";
    ASSERT_EQ(filer->getQuillon()->lun_create_by_size(lun, 8 << 20, false, "solaris"), 0)
        << optest::messages(op.errorReports);
    auto asked = [](const char* call) { return started().world.calls(GetParam().address, call); };
    const int roots = asked("volume-get-root-name"), sizes = asked("lun-get-occupied-size");
    std::string accessFile;
    ASSERT_EQ(Rbac::getRbacFullFileName(filer->getObjectName(), &op, accessFile, "h1"), 0)
        << optest::messages(op.errorReports);
    const std::string rootPath = accessFile.substr(0, accessFile.find('/', 5));
    EXPECT_TRUE(filer->checkRootVolume(rootPath)) << accessFile;
    uint64_t occupied = 1, again = 2;
    ASSERT_EQ(LunOccupiedSizes::get(filer, lun, occupied), 0) << optest::messages(op.errorReports);
    EXPECT_TRUE(filer->checkRootVolume(rootPath));
    EXPECT_FALSE(filer->checkRootVolume("/vol/vol1"));
    ASSERT_EQ(LunOccupiedSizes::get(filer, lun, again), 0);
    EXPECT_EQ(again, occupied);
    EXPECT_EQ(asked("volume-get-root-name"), roots + 1);
    EXPECT_EQ(asked("lun-get-occupied-size"), sizes + 1);

    ASSERT_EQ(fv->takeSnapshot("s16occ"), 0);
    EXPECT_TRUE(filer->checkRootVolume(rootPath));
    ASSERT_EQ(LunOccupiedSizes::get(filer, lun, again), 0);
    EXPECT_EQ(asked("volume-get-root-name"), roots + 2);
    EXPECT_EQ(asked("lun-get-occupied-size"), sizes + 2);
    EXPECT_EQ(fv->deleteSnapshot("s16occ"), 0);
    EXPECT_EQ(filer->getQuillon()->lun_destroy(lun, true), 0);
    Filer::release(filer);
    FilerVolume::release(fv);
}

// ---- the storage system's volume list and clones ---------------------------------------------

TEST_P(Volume, VolumeListLookupsAndSpace) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    Filer* filer = nullptr;
    ASSERT_NE(adapter(op, fv, filer), nullptr);
    SoftPointer vol("FilerVolume", fv->getObjectName(), fv->getContext());
    SoftPointer none("FilerVolume", std::string(filer->getObjectName()) + ":/vol/novol",
                     fv->getContext());
    bool exists = false;
    ASSERT_EQ(filer->volumeExists(vol, exists), 0);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(filer->isFilerVolumeLinked(vol));
    EXPECT_EQ(filer->volumeExists(none, exists), 0);
    EXPECT_FALSE(exists);
    EXPECT_TRUE(filer->isVolumeOnline(vol));
    const uint64_t unknown = std::numeric_limits<uint64_t>::max();
    EXPECT_NE(filer->getTotalVolumeSize(vol), unknown);
    EXPECT_EQ(filer->getTotalVolumeSize(none), unknown);
    EXPECT_EQ(filer->getAvailableSpace(none), unknown);
    EXPECT_EQ(filer->getVolumeSpaceGuarantee(none), "");

    // Asked while the volume's object is held, as the volume itself asks.
    uint64_t minimum = 1, maximum = 1;
    ASSERT_EQ(filer->getSupportedLunSizeRange(vol, false, minimum, maximum), 0);
    EXPECT_EQ(minimum, 4194304u);
    EXPECT_EQ(maximum, filer->getAvailableSpace(vol));
    EXPECT_EQ(filer->getSupportedLunSizeRange(none, false, minimum, maximum), CRBL_ERROR_NO_SPACE);

    auto* twice = new SoftPointer(vol);
    EXPECT_EQ(filer->linkFilerVolume(twice), 217004);
    delete twice;

    if (GetParam().cluster) {
        const std::string junction = fv->getJunctionPath();
        ASSERT_FALSE(junction.empty());
        EXPECT_EQ(filer->getVolNameFromJunctionPath(junction + "/d/f"), "/vol/vol1/d/f");
        const std::string fresh = filer->getNewJunctionPathForClone("vol1");
        EXPECT_FALSE(fresh.empty());
        EXPECT_NE(fresh, junction);
    } else {
        EXPECT_EQ(filer->getNewJunctionPathForClone("vol1"), "");
    }
    // No junction covers it in classic mode; in cluster mode the root volume sits at "/".
    const std::string rooted = filer->getVolNameFromJunctionPath("/nowhere/x");
    if (GetParam().cluster) {
        EXPECT_EQ(rooted.rfind("/vol/", 0), 0u) << rooted;
        EXPECT_EQ(rooted.substr(rooted.size() - 10), "/nowhere/x");
        EXPECT_NE(rooted, "/nowhere/x");
    } else {
        EXPECT_EQ(rooted, "/nowhere/x");
    }
    Filer::release(filer);
    FilerVolume::release(fv);
}

// A snapshot that caught no lock file (another tool's, or one whose lock sat in a qtree) still
// clones cleanly: the missing file leaves no report that would fail the caller's command.
TEST_P(Volume, CloneOfASnapshotWithoutLockFileLeavesNoReport) {
    Command op(SNAP_CONNECT);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    ASSERT_EQ(fv->takeSnapshot("s16nolock_base"), 0) << optest::messages(op.errorReports);
    Filer* filer = nullptr;
    ASSERT_NE(adapter(op, fv, filer), nullptr);
    FilerVolume::release(fv);
    const std::string junction =
        GetParam().cluster ? filer->getNewJunctionPathForClone("vol1") : "";
    ASSERT_EQ(filer->cloneVolume("vol1", "s16nolock", junction, "s16nolock_base", 2), 0)
        << optest::messages(op.errorReports);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    FilerVolume* clone = acquire(op, "s16nolock");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->remove(), 0) << optest::messages(op.errorReports);
    FilerVolume::release(clone);
    fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    fv->deleteSnapshot("s16nolock_base");
    FilerVolume::release(fv);
}

TEST_P(Volume, CloneFromSnapshotAndSplitIt) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    // The snapshot carries the snapshot-creation lock file; a clone made of it must not.
    ASSERT_EQ(fv->acquirePutFileLock(), 0) << optest::messages(op.errorReports);
    ASSERT_EQ(fv->takeSnapshot("s16clone_base"), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(fv->releasePutFileLock(nullptr), 0);
    Filer* filer = nullptr;
    ASSERT_NE(adapter(op, fv, filer), nullptr);
    FilerVolume::release(fv);

    const std::string junction =
        GetParam().cluster ? filer->getNewJunctionPathForClone("vol1") : "";
    ASSERT_EQ(filer->cloneVolume("vol1", "s16clone", junction, "s16clone_base", 2), 0)
        << optest::messages(op.errorReports);
    {
        FilerVolume* clone = acquire(op, "s16clone");
        ASSERT_NE(clone, nullptr);
        EXPECT_TRUE(clone->exists());
        EXPECT_EQ(clone->getCloneParentVolume(), "vol1");
        EXPECT_EQ(clone->getCloneParentSnapshot(), "s16clone_base");
        if (GetParam().cluster) {
            EXPECT_EQ(clone->getJunctionPath(), junction);
        }
        FilerVolume::release(clone);
    }
    std::list<QuillonFileInfo> files;
    ASSERT_EQ(filer->file_list_directory("/vol/s16clone", files), 0);
    for (const QuillonFileInfo& f : files) EXPECT_NE(f.name, ".kelvane_lock");
    bool newer = false;
    EXPECT_EQ(filer->compareFilerVolumeSnapshots("vol1", "s16clone", newer), 0);
    int64_t lacking = -1;
    ASSERT_EQ(filer->canSplitCloneVolume("s16clone", lacking), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(lacking, 0);  // the aggregate has room
    // The aggregate's free space cannot be read: the status and report 2069, naming both.
    const char* spaceCall = GetParam().cluster ? "holmrack-get" : "aggr-list-info";
    ASSERT_FALSE(
        started().world.fault(GetParam().address, spaceCall, "fail", 13001, "no aggr").empty());
    EXPECT_NE(filer->canSplitCloneVolume("s16clone", lacking), 0);
    EXPECT_NE(optest::messages(op.errorReports).find("Cannot split volume s16clone"),
              std::string::npos)
        << optest::messages(op.errorReports);
    started().world.clearFaults(GetParam().address);
    op.clearErrorReports();
    EXPECT_EQ(filer->volume_clone_split("s16clone"), 0) << optest::messages(op.errorReports);
    op.clearErrorReports();

    FilerVolume* clone = acquire(op, "s16clone");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->remove(), 0) << optest::messages(op.errorReports);
    EXPECT_FALSE(clone->exists());
    FilerVolume::release(clone);
    Filer::release(filer);
    FilerVolume* back = acquire(op);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->deleteSnapshot("s16clone_base"), 0);
    FilerVolume::release(back);
}

// A dataset operation whose snapshot has no qtree it can name.
class DatasetCommand : public Command {
  public:
    DatasetCommand() : Command(SNAP_CREATE) {}
    bool isDatasetContext() override { return true; }
    int getRemoteQtreeNameForSnapshot(const std::string&, std::string&) override {
        return CRBL_ERROR_NOT_FOUND;
    }
};

TEST_P(Volume, ADatasetCloneWhoseQtreeIsUnknownStaysOnTheSystem) {
    {
        Command op(SNAP_CREATE);
        FilerVolume* fv = acquire(op);
        ASSERT_NE(fv, nullptr);
        ASSERT_EQ(fv->takeSnapshot("s16ds_base"), 0) << optest::messages(op.errorReports);
        FilerVolume::release(fv);
    }
    DatasetCommand op;
    SoftPointer sp("Filer", GetParam().system, GetParam().system);
    int status = 0;
    Filer* filer = Filer::acquire(&op, status, sp);
    ASSERT_NE(filer, nullptr) << status;
    const std::string junction =
        GetParam().cluster ? filer->getNewJunctionPathForClone("vol1") : "";
    EXPECT_EQ(filer->cloneVolume("vol1", "s16ds", junction, "s16ds_base", 2), CRBL_ERROR_NOT_FOUND);
    SoftPointer clonePtr("FilerVolume", std::string(filer->getObjectName()) + ":/vol/s16ds",
                         GetParam().system);
    bool found = false;
    EXPECT_EQ(filer->refreshAndFindVolume(clonePtr, found), 0);
    EXPECT_TRUE(found);
    Filer::release(filer);

    FilerVolume* clone = acquire(op, "s16ds");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->remove(), 0) << optest::messages(op.errorReports);
    FilerVolume::release(clone);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(fv->deleteSnapshot("s16ds_base"), 0);
    FilerVolume::release(fv);
}

TEST_P(Volume, ASanCloneComesWithItsLunsAndIsRemembered) {
    Command op(SNAP_CREATE);
    FilerVolume* fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    Filer* filer = nullptr;
    FilerQuillon* q = adapter(op, fv, filer);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->lun_create_by_size("/vol/vol1/s16san_l1", 8 << 20, false, "solaris"), 0);
    ASSERT_EQ(fv->takeSnapshot("s16san_base"), 0);
    FilerVolume::release(fv);

    const std::string junction =
        GetParam().cluster ? filer->getNewJunctionPathForClone("vol1") : "";
    ASSERT_EQ(
        filer->createSANCloneVolume("vol1", "s16san", junction, "s16san_base", 2,
                                    {std::string(filer->getObjectName()) + ":/vol/vol1/s16san_l1"}),
        0)
        << optest::messages(op.errorReports);
    const std::string cloneName = std::string(filer->getObjectName()) + ":/vol/s16san";
    auto remembered = [&] {
        int n = 0;
        for (SoftPointer* sp : filer->getTwinvolList()) n += sp->getName() == cloneName;
        return n;
    };
    EXPECT_EQ(remembered(), 1);
    // Refreshing the list never makes a clone appear twice.
    filer->updateTwinvolList();
    filer->updateTwinvolList();
    EXPECT_EQ(remembered(), 1);

    FilerVolume* clone = acquire(op, "s16san");
    ASSERT_NE(clone, nullptr);
    std::list<SoftPointer*> luns;
    ASSERT_EQ(clone->getVizizSoftPtrList(luns), 0);
    EXPECT_TRUE(clone->isLinked(lunPointer(clone, "s16san_l1")));
    EXPECT_EQ(q->lun_destroy("/vol/s16san/s16san_l1", true), 0);
    EXPECT_EQ(clone->remove(), 0) << optest::messages(op.errorReports);
    FilerVolume::release(clone);
    EXPECT_EQ(q->lun_destroy("/vol/vol1/s16san_l1", true), 0);
    Filer::release(filer);
    fv = acquire(op);
    ASSERT_NE(fv, nullptr);
    EXPECT_EQ(fv->deleteSnapshot("s16san_base"), 0);
    EXPECT_EQ(fv->reloadVizizCache(true), 0);
    FilerVolume::release(fv);
}

}  // namespace
