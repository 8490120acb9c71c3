// The table-of-contents object itself: its records (deep copies, release of long chains), the
// disk-group and host-volume look-ups, purge, the recorded versions and the strict version
// check, the connected-resource records, the storage paths of the table file and the clean-up
// of what a table put on the live volume (on storage-sim).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assistant_doubles.h"
#include "common/command_types.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillon.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/command_info.h"
#include "sbl/snapshot/Snapshot.h"
#include "sbl/snapshot/SnapshotTOC.h"
#include "sbl/storage/Filer.h"
#include "sbl/storage/FilerVolume.h"
#include "soap/soapH.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/snapshot/toc_world.h"

namespace {

// Status of a look-up on a table that was neither collected nor read. Once either flag is set, a
// name that is missing gives kNotFound, so a caller can tell "no table yet" from "no such entry".
constexpr int kNotInitialized = 225256;
constexpr int kNotFound = 225006;
// The address under which the simulated storage system counts calls and takes faults. The count,
// the fault and the clearing of faults have to name the same one, or a test would look at one
// system while disturbing another.
constexpr const char* kAddress = "127.0.0.2";

// The table's protected state, for filling and inspecting it.
class ObjectTOC : public SnapshotTOC {
  public:
    using SnapshotTOC::m_origSTOCData;
    using SnapshotTOC::m_putFileLockHeld;
    using SnapshotTOC::m_STOC;
    using SnapshotTOC::m_stocAlreadyUpdated;
    using SnapshotTOC::m_stocDataCollected;
    using SnapshotTOC::m_stocRead;
    using SnapshotTOC::m_stocWritten;
    using SnapshotTOC::SnapshotTOC;
};

// Texts in a record belong to the record and are writable (the clone test changes one in place),
// so tests give it a copy and never a literal.
char* text(const char* value) {
    return stocStrdup(value);
}

// Builds one unlinked record that the caller owns until it is appended to a table or released. The
// volume manager name and version are those the HostVm double answers with, so a disk group built
// here passes the strict version check unless a test overwrites them.
STOC_dginfo* diskGroup(const char* name, std::vector<const char*> hostVolumes) {
    auto* dg = new STOC_dginfo;
    dg->dg_name = text(name);
    dg->vm_name = text("solarissvm");
    dg->vm_version = text("1.0");
    for (const char* hv : hostVolumes) {
        auto* rec = new STOC_hvinfo;
        rec->hv_name = text(hv);
        // Appending keeps the order of the argument list, on which tests rely: for {"shared",
        // "hv2"} the record of hv2 is hv_info->next.
        stocAppend(dg->hv_info, rec);
    }
    return dg;
}

// ----- records -------------------------------------------------------------------------------

TEST(StocRecords, CloneIsDeepAndKeepsAbsentTextsApartFromEmptyOnes) {
    STOC_dginfo dg;
    dg.dg_name = text("dg1");
    dg.dg_id = text("");  // empty, not absent
    dg.hv_info = new STOC_hvinfo;
    dg.hv_info->hv_name = text("hv1");
    dg.hv_info->fs_info.fs_mntpt = text("/mnt/a");
    dg.hv_info->fs_info.has_mnt_entry = true;
    dg.lun_info = new STOC_luninfo;
    dg.lun_info->lun_name = text("lun1");
    // A chain is hung on the original so that a copy which followed next would be noticed.
    dg.next = diskGroup("other", {});

    STOC_dginfo* copy = dg.clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->next, nullptr) << "a record's copy never takes its chain";
    ASSERT_NE(copy->dg_id, nullptr);
    EXPECT_STREQ(copy->dg_id, "");
    EXPECT_EQ(copy->dg_type, nullptr);
    EXPECT_EQ(copy->dg_dgcfgbackup_info, nullptr);
    // Changing the original leaves the copy as it was: nothing is shared.
    dg.hv_info->fs_info.fs_mntpt[1] = 'X';
    dg.lun_info->lun_name[0] = 'X';
    ASSERT_NE(copy->hv_info, nullptr);
    EXPECT_STREQ(copy->hv_info->hv_name, "hv1");
    EXPECT_STREQ(copy->hv_info->fs_info.fs_mntpt, "/mnt/a");
    EXPECT_TRUE(copy->hv_info->fs_info.has_mnt_entry);
    EXPECT_EQ(copy->hv_info->fs_info.fs_type, nullptr);
    EXPECT_STREQ(copy->lun_info->lun_name, "lun1");
    // dg itself lives on the stack, so only the chain behind it goes to the list release. That
    // call also sets dg.next to null, so no pointer to released records stays behind in dg.
    stocFreeList(dg.next);
    delete copy;

    // A whole table: its lists in order, the NFS and base-device records with their owned
    // file systems.
    STOC_info info;
    info.stoc_version = text("1.7");
    stocAppend(info.dg_info, diskGroup("a", {"h1"}));
    stocAppend(info.dg_info, diskGroup("b", {}));
    auto* bd = new STOC_basedeviceinfo;
    bd->partition_info = new STOC_partitioninfo;
    bd->partition_info->fs_info.fs_type = text("ufs");
    info.basedevice_info = bd;
    auto* nfs = new STOC_nfsinfo;
    nfs->filerdir_name = text("sys1:/vol/vol1");
    nfs->fsinfo = new STOC_fsinfo;
    nfs->fsinfo->fs_type = text("nfs");
    nfs->qtree_info = new STOC_qtreeinfo;
    nfs->qtree_info->qtree_name = text("qt1");
    info.nfs_info = nfs;
    STOC_info same;
    ASSERT_TRUE(same.copyFrom(info));
    // The source is emptied before the copy is looked at. A text or record shared between the two
    // would be gone by now, so the checks below hold only for a full copy.
    info.clear();
    EXPECT_STREQ(same.stoc_version, "1.7");
    // A text that was never set stays null through the copy of a whole table as well, as it does
    // through the clone of one record.
    EXPECT_EQ(same.host_name, nullptr);
    ASSERT_EQ(stocCount(same.dg_info), 2u);
    EXPECT_STREQ(same.dg_info->dg_name, "a");
    EXPECT_STREQ(same.dg_info->next->dg_name, "b");
    EXPECT_STREQ(same.basedevice_info->partition_info->fs_info.fs_type, "ufs");
    EXPECT_EQ(same.basedevice_info->fsinfo, nullptr);
    EXPECT_STREQ(same.nfs_info->fsinfo->fs_type, "nfs");
    EXPECT_STREQ(same.nfs_info->qtree_info->qtree_name, "qt1");
}

// A table of a large host is released record by record, not by recursion along the chain.
TEST(StocRecords, LongChainsAreReleasedWithoutRecursion) {
    // tail holds the address of the pointer to be filled next: first head, then the next field of
    // the newest record. Each append is then one step, where finding the end from head every time
    // would take about 125 billion steps for 500000 records.
    STOC_luninfo* head = nullptr;
    STOC_luninfo** tail = &head;
    for (int i = 0; i < 500000; ++i) {
        *tail = new STOC_luninfo;
        (*tail)->lun_name = text("lun");
        tail = &(*tail)->next;
    }
    EXPECT_EQ(stocCount(head), 500000u);
    bool ok = false;
    // The copy walks the same long chain. ok starts out false, so a copy that never reports its
    // outcome fails the test.
    STOC_luninfo* copy = stocCopyList(head, ok);
    EXPECT_TRUE(ok);
    // One nested call per record would mean 500000 stack frames: at 48 bytes each that is 24 MB,
    // more than the usual 8 MB stack on Linux. The release takes the pointer by reference and
    // leaves it null.
    stocFreeList(head);
    stocFreeList(copy);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(copy, nullptr);
}

// The short name the table names its snapshot by, known from construction on.
TEST(SnapshotNames, ShortNameOfASnapshotName) {
    struct Case {
        const char* name;
        bool valid;
        const char* shortName;
    };
    // The rows fit one rule: what follows the last colon, or the whole text if there is no colon,
    // may not contain a slash. "st1:/vol/vol1" has a colon, but "/vol/vol1" after it is a path, so
    // the name is refused; "nightly.1" has neither and is its own short name.
    for (const Case& c : std::vector<Case>{{"st1:/vol/vol1:nightly", true, "nightly"},
                                           {"st1:/vol/vol1/qt1:nightly", true, "nightly"},
                                           {"nightly.1", true, "nightly.1"},
                                           {"", true, ""},
                                           {"st1:/vol/vol1", false, ""},
                                           {"st1:/vol/vol1:a/b", false, ""},
                                           {"/vol/vol1/x", false, ""}}) {
        // The stale text shows that the output is overwritten in the refused cases too: they must
        // leave it empty, not untouched.
        std::string shortName = "stale";
        EXPECT_EQ(Snapshot::getSnapshotShortName(c.name, shortName), c.valid) << c.name;
        EXPECT_EQ(shortName, c.shortName) << c.name;
        if (*c.name == '\0') continue;  // an object's canonical name is never empty
        // The constructor accepts a name that does not parse; such an object simply has an empty
        // short name.
        Snapshot snapshot(c.name, "st1");
        EXPECT_EQ(snapshot.getShortName(), c.shortName) << c.name;
    }
}

// ----- the table's look-ups ------------------------------------------------------------------

class TableTest : public ::testing::Test {
  protected:
    // Not linked to its volume: the look-ups need no storage system.
    Snapshot snapshot{"sys1:/vol/vol1:nightly.1", "sys1"};
    // Declared after the snapshot whose address it takes. Members are destroyed in reverse order,
    // so the table goes first and its destructor still finds a living snapshot.
    ObjectTOC toc{&snapshot, ""};
};

TEST_F(TableTest, AFreshTableIsEmptyAndRefusesLookUps) {
    EXPECT_FALSE(toc.isStocDataCollected());
    EXPECT_FALSE(toc.isStocWritten());
    EXPECT_FALSE(toc.isPutFileLockHeld());
    EXPECT_FALSE(toc.isStocRead());
    EXPECT_TRUE(toc.hasRecordedVolumes());
    EXPECT_EQ(toc.getOrigSTOCData(), nullptr);
    EXPECT_FALSE(toc.m_stocAlreadyUpdated);
    EXPECT_STREQ(toc.getSnapName(), "nightly.1");

    STOC_dginfo* dg = nullptr;
    STOC_hvinfo* hv = nullptr;
    EXPECT_EQ(toc.get_dg_info("dg1", dg), kNotInitialized);
    EXPECT_EQ(toc.get_hv_info("hv1", "", hv), kNotInitialized);
    // The state of the table is checked before the arguments: without a disk group this call is
    // refused as not initialized here, while on a table that was read the same call gives
    // kNotFound.
    EXPECT_EQ(toc.get_hv_info(nullptr, "hv1", hv), kNotInitialized);
    EXPECT_EQ(dg, nullptr);
    EXPECT_EQ(hv, nullptr);
    EXPECT_FALSE(toc.diskGroupNameInTOC("dg1"));
    EXPECT_FALSE(toc.hostVolNameInTOC("hv1"));
    // A collected table with no disk group: the look-ups run and find nothing.
    toc.m_stocDataCollected = true;
    // The collected flag alone opens the look-ups, although no file was ever read.
    EXPECT_EQ(toc.get_dg_info("dg1", dg), kNotFound);
    EXPECT_EQ(toc.get_hv_info("hv1", "", hv), kNotFound);
}

TEST_F(TableTest, DiskGroupAndHostVolumeLookUps) {
    stocAppend(toc.m_STOC.dg_info, diskGroup("dg1", {"hv1", "shared"}));
    stocAppend(toc.m_STOC.dg_info, diskGroup("dg2", {"shared", "hv2"}));
    stocAppend(toc.m_STOC.dg_info, diskGroup("dg1", {"late"}));  // a second dg1: never reached
    // The read flag is the other way to open the look-ups; the collected flag stays false
    // throughout this test.
    toc.m_stocRead = true;
    STOC_dginfo* first = toc.m_STOC.dg_info;
    STOC_dginfo* second = first->next;

    struct DgCase {
        const char* name;
        int status;
        STOC_dginfo* found;
    };
    // Names are compared whole and with their case: the prefix "dg", the longer "dg10" and "DG1"
    // all miss. With two records called dg1 the first one is returned, because this look-up stops
    // at its first match.
    for (const DgCase& c : std::vector<DgCase>{{"dg1", 0, first},
                                               {"dg2", 0, second},
                                               {"DG1", kNotFound, nullptr},
                                               {"dg", kNotFound, nullptr},
                                               {"dg10", kNotFound, nullptr},
                                               {"", kNotFound, nullptr}}) {
        STOC_dginfo* dg = nullptr;
        EXPECT_EQ(toc.get_dg_info(c.name, dg), c.status) << c.name;
        EXPECT_EQ(dg, c.found) << c.name;
        EXPECT_EQ(toc.diskGroupNameInTOC(c.name), c.status == 0) << c.name;
        EXPECT_EQ(toc.dgNameInSTOC(c.name), c.status == 0) << c.name;
    }
    // A null name is answered with false, the same as an unknown one.
    EXPECT_FALSE(toc.dgNameInSTOC(nullptr));

    // Two-name form: every matching disk group is visited and the LAST match wins.
    struct HvCase {
        const char* hv;
        const char* dg;
        int status;
        STOC_dginfo* dgFound;
        bool inToc;  // hostVolNameInTOC, which asks every disk group
    };
    // An empty disk-group name means any group. "shared" is met in dg1 and again in dg2, so the
    // second is returned; limited to "dg1" it ends at the first, since the other dg1 holds only
    // "late". That last group is out of reach for get_dg_info but not here. "hv1" with "dg2" finds
    // nothing, although the table does contain hv1.
    for (const HvCase& c : std::vector<HvCase>{{"shared", "", 0, second, true},
                                               {"shared", "dg1", 0, first, true},
                                               {"hv1", "", 0, first, true},
                                               {"late", "", 0, second->next, true},
                                               {"hv1", "dg2", kNotFound, nullptr, true},
                                               {"HV1", "", kNotFound, nullptr, false},
                                               {"hv2", "nosuch", kNotFound, nullptr, true}}) {
        STOC_hvinfo* hv = nullptr;
        STOC_dginfo* dg = nullptr;
        EXPECT_EQ(toc.get_hv_info(c.hv, c.dg, hv, &dg), c.status) << c.hv << "/" << c.dg;
        // In the rows that find nothing the disk-group pointer must still be null, so a failed
        // look-up does not hand out the last group it visited.
        EXPECT_EQ(dg, c.dgFound) << c.hv << "/" << c.dg;
        if (c.status == 0) {
            ASSERT_NE(hv, nullptr);
            EXPECT_STREQ(hv->hv_name, c.hv);
        }
        EXPECT_EQ(toc.hostVolNameInTOC(c.hv), c.inToc) << c.hv;
    }
    STOC_hvinfo* hv = nullptr;
    // The form that takes a record searches that one group and does not go on along the chain: hv2
    // is the second volume of dg2, while hv1 sits in dg1 and is therefore not found from here.
    EXPECT_EQ(toc.get_hv_info(second, "hv2", hv), 0);
    EXPECT_EQ(hv, second->hv_info->next);
    EXPECT_EQ(toc.get_hv_info(second, "hv1", hv), kNotFound);
    EXPECT_EQ(toc.get_hv_info(nullptr, "hv1", hv), kNotFound);
}

// The answer points into the record itself and is no copy, so it lives only as long as the record.
// Of two partitions the first one supplies the file system; a device with neither a file system
// nor a partition gives null, and so does a null device.
TEST_F(TableTest, NodeValueOfABaseDevice) {
    STOC_basedeviceinfo direct, onPartition, raw;
    direct.fsinfo = new STOC_fsinfo;
    onPartition.partition_info = new STOC_partitioninfo;
    onPartition.partition_info->next = new STOC_partitioninfo;
    EXPECT_EQ(SnapshotTOC::getNodeValue(&direct), direct.fsinfo);
    EXPECT_EQ(SnapshotTOC::getNodeValue(&onPartition), &onPartition.partition_info->fs_info);
    EXPECT_EQ(SnapshotTOC::getNodeValue(&raw), nullptr);
    EXPECT_EQ(SnapshotTOC::getNodeValue(nullptr), nullptr);
}

TEST_F(TableTest, PurgeEmptiesEverythingAndMayRunTwice) {
    toc.m_STOC.product_version = text("5.2");
    toc.m_STOC.inconsistent_luns = text("NO");
    ASSERT_EQ(toc.setSnapId("id-42"), 0);
    EXPECT_STREQ(toc.m_STOC.snap_id, "id-42");
    toc.m_STOC.dg_info = diskGroup("dg1", {"hv1"});
    toc.m_STOC.basedevice_info = new STOC_basedeviceinfo;
    toc.m_STOC.basedevice_info->fsinfo = new STOC_fsinfo;
    toc.m_STOC.nfs_info = new STOC_nfsinfo;
    toc.m_STOC.nfs_info->filerdir_name = text("sys1:/vol/vol1");
    // Both flags are set so that the checks can show the difference: the purge takes back the
    // collected flag and leaves the read flag alone.
    toc.m_stocDataCollected = true;
    toc.m_stocRead = true;
    // The second round runs on a table that is already empty. It passes only if the first one left
    // null behind in every released pointer, since releasing one twice is undefined.
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(toc.purgeSTOCInfo(), 0);
        const STOC_info& t = toc.getSTOC();
        // All twelve texts of the table head are looked at, including those this test never
        // filled.
        for (const char* field :
             {t.product_version, t.stoc_version, t.host_name, t.host_os_name, t.host_os_version,
              t.host_os_release, t.snap_name, t.snap_filervol_name, t.twinvol_type, t.snap_id,
              t.snap_date, t.inconsistent_luns})
            EXPECT_EQ(field, nullptr);
        EXPECT_EQ(t.dg_info, nullptr);
        EXPECT_EQ(t.basedevice_info, nullptr);
        EXPECT_EQ(t.nfs_info, nullptr);
        EXPECT_FALSE(toc.isStocDataCollected());
    }
    // Reading is never undone by a purge.
    EXPECT_TRUE(toc.isStocRead());
    // The release takes the list pointer by reference and sets it to null, which is why the second
    // call meets an empty list and still returns 0.
    STOC_luninfo* luns = new STOC_luninfo;
    luns->next = new STOC_luninfo;
    EXPECT_EQ(toc.freeSTOC_luninfo(luns), 0);
    EXPECT_EQ(luns, nullptr);
    EXPECT_EQ(toc.freeSTOC_luninfo(luns), 0);
}

// The kept copy of a table is built from a local file at once; a file that does not parse
// leaves an empty table that is not marked read.
TEST_F(TableTest, TableReadFromALocalFileAtConstruction) {
    // KV_SOURCE_DIR is a string literal that the compiler joins with the one after it, so the path
    // does not depend on the directory the test is started from.
    const std::string example = KV_SOURCE_DIR "/tests/sbl/snapshot/data/worked_example.stoc.xml";
    int status = -1;
    // A constructor has no return value, so its outcome comes back through status. The start value
    // of -1 makes sure that it is really written.
    ObjectTOC kept(&snapshot, "", example.c_str(), status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(kept.isStocRead());
    EXPECT_FALSE(kept.isStocDataCollected());
    EXPECT_STREQ(kept.getSTOC().stoc_version, "1.7");
    EXPECT_STREQ(kept.getSTOC().snap_filervol_name, "sys1:/vol/vol1");
    STOC_hvinfo* hv = nullptr;
    STOC_dginfo* dg = nullptr;
    // The look-ups work on this table through its read flag alone, as the collected flag is false.
    EXPECT_EQ(kept.get_hv_info("hv1", "", hv, &dg), 0);
    ASSERT_NE(dg, nullptr);
    EXPECT_STREQ(dg->dg_name, "dg1");

    // mkstemp overwrites the six X in place, so the path must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/toc-object-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Eleven bytes: the ten characters of the element and the newline. The text is well-formed XML
    // with the wrong root element, so it is the content that gets refused and not the syntax.
    ASSERT_EQ(write(fd, "<notstoc/>\n", 11), 11);
    close(fd);
    status = 0;
    ObjectTOC refused(&snapshot, "", path, status);
    // The file is read within the constructor, so it can be removed here, before the checks.
    unlink(path);
    EXPECT_EQ(status, 225029);
    EXPECT_FALSE(refused.isStocRead());
    EXPECT_EQ(refused.getSTOC().stoc_version, nullptr);
    EXPECT_EQ(refused.getSTOC().dg_info, nullptr);
}

TEST_F(TableTest, RecordedStorageVolumeOfAReadTable) {
    struct Case {
        const char* recorded;
        bool read;
        int status;
        const char* filer;
        const char* volume;
    };
    // The answer comes from the recorded text and not from the snapshot object, which is on vol1
    // while the record says vol0. "sys1:/vol/vol0" is split into "sys1" and "vol0", without the
    // /vol/ prefix. An absent record and one that cannot be split have different statuses, and
    // every failure leaves both outputs empty.
    for (const Case& c : std::vector<Case>{{"sys1:/vol/vol0", true, 0, "sys1", "vol0"},
                                           {"sys1:/vol/vol0", false, kNotInitialized, "", ""},
                                           {nullptr, true, CRBL_ERROR_INTERNAL_ERROR, "", ""},
                                           {"novolume", true, CRBL_ERROR_INVALID_NAME, "", ""}}) {
        stocSetText(toc.m_STOC.snap_filervol_name, c.recorded);
        toc.m_stocRead = c.read;
        toc.m_stocDataCollected = !c.read;  // collected only is not enough
        std::string filer, volume;
        EXPECT_EQ(toc.getSnapshotOrigFilerAndVolNameFromSTOC(filer, volume), c.status)
            << (c.recorded ? c.recorded : "(null)");
        EXPECT_EQ(filer, c.filer);
        EXPECT_EQ(volume, c.volume);
    }
}

TEST_F(TableTest, RecordedVersionsAsNumbers) {
    struct Case {
        const char* text;
        int status;
        int major, minor;
    };
    // Major and minor are the numbers before and after the first dot, and what follows a second
    // dot is ignored: "4.2.1" gives 4 and 2. The minor part is a whole number, so "1.10" gives 10
    // and ranks above "1.7". A part without digits counts as 0, as in "1.x" and ".5". Without any
    // dot the version is refused.
    for (const Case& c : std::vector<Case>{{"1.7", 0, 1, 7},
                                           {"1.10", 0, 1, 10},
                                           {"4.2.1", 0, 4, 2},
                                           {"1.x", 0, 1, 0},
                                           {".5", 0, 0, 5},
                                           {"2", CRBL_ERROR_BAD_STOC, -1, -1},
                                           {"", CRBL_ERROR_BAD_STOC, -1, -1},
                                           {nullptr, CRBL_ERROR_BAD_STOC, -1, -1}}) {
        const char* shown = c.text != nullptr ? c.text : "(null)";
        stocSetText(toc.m_STOC.stoc_version, c.text);
        stocSetText(toc.m_STOC.product_version, c.text);
        // The start value of -1 shows that a refused version leaves the outputs untouched; 0 would
        // look like a parsed number.
        int major = -1, minor = -1;
        EXPECT_EQ(toc.getStocVersion(major, minor), c.status) << shown;
        EXPECT_EQ(major, c.major) << shown;
        EXPECT_EQ(minor, c.minor) << shown;
        // Set back to -1, because the call above has filled both and a second call that wrote
        // nothing would otherwise pass.
        major = minor = -1;
        EXPECT_EQ(toc.getProductVersion(major, minor), c.status) << shown;
        EXPECT_EQ(major, c.major) << shown;
        EXPECT_EQ(minor, c.minor) << shown;
    }
}

// ----- connected-resource records ------------------------------------------------------------

// Without a web-service request the records are plain heap objects; the test releases them.
void releaseRecords(std::vector<KVSnapshotV11__ConnectedResource*>& records) {
    // Texts go to free and objects to delete, matching how each was allocated; mixing the two is
    // undefined. The mapping is deleted only after the parts reached through it. An absent text or
    // flag is null, which both accept, but the two resources are dereferenced and have to be
    // there.
    for (KVSnapshotV11__ConnectedResource* r : records) {
        KVCommonV11__StorageResourceMapping* m = r->StorageResourceMapping;
        free(m->SourceResource->ResourceName);
        free(m->DestinationResource->ResourceName);
        free(m->DestinationDiskGroupName);
        free(m->DestinationHostVolumeName);
        delete m->SourceResource;
        delete m->DestinationResource;
        delete m->Shared;
        delete m;
        delete r;
    }
    // The pointers are dangling by now. Emptying the vector also lets a test fill it again and
    // count from zero.
    records.clear();
}

TEST_F(TableTest, ConnectedResourceRecordsInCallOrder) {
    optest::TestOperation op(KVAPI_SNAPSHOT_CONNECT);
    // The record filler learns the device type from the operation that owns the snapshot, so an
    // owner has to be set before the first record is made.
    ASSERT_EQ(snapshot.setOwnerOperation(&op), 0);
    std::vector<KVSnapshotV11__ConnectedResource*> records;
    // The two empty strings are the disk group and the host volume. They end up as null in the
    // record and not as empty texts, so they are absent from it.
    toc.fillStorageResourceMappingInfo(records, "/mnt/a", "/mnt/a_0", "", "", 6);
    toc.fillStorageResourceMappingInfo(records, "dg1/hv1", "dg1_0/hv1", "dg1_0", "hv1", 5);
    ASSERT_EQ(records.size(), 2u);
    KVCommonV11__StorageResourceMapping* fs = records[0]->StorageResourceMapping;
    ASSERT_NE(fs, nullptr);
    EXPECT_STREQ(fs->SourceResource->ResourceName, "/mnt/a");
    EXPECT_STREQ(fs->DestinationResource->ResourceName, "/mnt/a_0");
    EXPECT_EQ(fs->SourceResource->ResourceType, 6);
    EXPECT_EQ(fs->DestinationResource->ResourceType, 6);
    EXPECT_EQ(fs->DestinationDiskGroupName, nullptr);
    EXPECT_EQ(fs->DestinationHostVolumeName, nullptr);
    EXPECT_EQ(fs->Shared, nullptr) << "dedicated devices leave the flag absent, not false";
    EXPECT_EQ(records[0]->SourceLunConnectInfo, nullptr);
    KVCommonV11__StorageResourceMapping* hv = records[1]->StorageResourceMapping;
    EXPECT_STREQ(hv->DestinationDiskGroupName, "dg1_0");
    EXPECT_STREQ(hv->DestinationHostVolumeName, "hv1");
    EXPECT_EQ(hv->SourceResource->ResourceType, 5);
    releaseRecords(records);

    op.setDeviceType(1);  // "-devicetype shared"
    toc.fillStorageResourceMappingInfo(records, "dg1", "dg1_0", "dg1_0", "", 4);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_NE(records[0]->StorageResourceMapping->Shared, nullptr);
    EXPECT_EQ(*records[0]->StorageResourceMapping->Shared, 1);
    releaseRecords(records);
    // op is local while the snapshot belongs to the fixture and outlives it. Without this the
    // snapshot would keep pointing to an operation that is gone.
    snapshot.unsetOwnerOperation(&op);
}

// ----- strict version check ------------------------------------------------------------------

class HostOs : public OsAssistantDouble {
  public:
    HostOs() : OsAssistantDouble("solaris") {}
    // A mismatch is reported through the flag while the status stays 0, so the error the tests see
    // comes from the table's check and not from a failing question. The counter tells a check that
    // passed from one that was skipped.
    int isOsCompatible(const std::string& osName, bool& compatible, std::string& hostOs) override {
        ++asked;
        hostOs = "SunOS";
        compatible = osName == "SunOS";
        return 0;
    }
    int asked = 0;
};

class HostVm : public VmAssistantDouble {
  public:
    HostVm() : VmAssistantDouble("solarissvm") {}
    // The host runs version 1.0 in every test here, so a case varies only what the table recorded.
    // The other three outputs are left as they came.
    int getVersion(std::string& version, std::string&, std::string&, std::string&) override {
        ++asked;
        version = "1.0";
        return 0;
    }
    int asked = 0;
};

class VersionCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // reg hands back a pointer to the double it registered; the tests use it to read and reset
        // the counters.
        os = doubles.reg<OsAssistant, HostOs>();
        vm = doubles.reg<VmAssistant, HostVm>();
        assttest::everythingAvailable();
        snapshot.setOwnerOperation(&op);
        record = {};
        // The operation keeps the address of the record and not a copy: tests change mntopts in it
        // later, and the check sees the new value.
        op.initCommand(&record);
        // The switch is a global, so its value is kept here and put back in TearDown; otherwise
        // one test would decide how the next one behaves.
        saved = g_strictVersionChecking;
        // Marks the table as read without any file, since the strict check refuses a table that
        // was not.
        toc.m_stocRead = true;
        stocSetText(toc.m_STOC.host_os_name, "SunOS");
    }
    void TearDown() override {
        g_strictVersionChecking = saved;
        snapshot.unsetOwnerOperation(&op);
    }
    // Puts both report lists into one that a case can compare in a single step: errors first, then
    // warnings with their number negated. An expected {-1688} thus means one warning 1688 and no
    // error.
    std::vector<int> messages() {
        std::vector<int> out;
        for (ErrorReport* r : op.errorReports) out.push_back(r->getMessageNumber());
        for (ErrorReport* r : op.warningReports) out.push_back(-r->getMessageNumber());
        return out;
    }
    void clearReports() {
        op.clearErrorReports();
        op.clearWarningReports();
    }

    assttest::Description description{
        "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
        "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/></volumemanagers>"
        "<multipathing><component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
        "<transports><component name=\"iscsi\"/></transports><stacks><stack filesystem=\"ufs\" "
        "volumemanager=\"svm\" multipathing=\"none\" transport=\"iscsi\"/></stacks>"
        "</storagestack>"};
    assttest::Doubles doubles;
    HostOs* os = nullptr;
    HostVm* vm = nullptr;
    optest::TestOperation op{SNAP_CONNECT};
    command_info record{};
    Snapshot snapshot{"sys1:/vol/vol1:nightly.1", "sys1"};
    ObjectTOC toc{&snapshot, ""};
    int saved = 0;
};

// Which sections call for the OS check, and with which message.
TEST_F(VersionCheckTest, OperatingSystemOfTheSnapshot) {
    enum Sections { kNone, kDiskGroup, kFsOnLun, kRawLunOnly, kNfs };
    struct Case {
        const char* name;
        Sections sections;
        const char* tocOs;
        const char* mntopts;
        int status;
        std::vector<int> messages;
        int osAsked;
    };
    // A host with another OS fails whatever the table holds, with 1685, or with 9812 if the table
    // holds NFS. The one exception is NFS with a non-empty -mntopts: there the OS is not even
    // asked about, so the last column is 0. An empty -mntopts counts as none, and an absent OS
    // name as a mismatch.
    const std::vector<Case> cases = {
        {"same OS, disk group", kDiskGroup, "SunOS", nullptr, 0, {}, 1},
        {"other OS, disk group", kDiskGroup, "Linux", nullptr, CRBL_ERROR_BAD_STOC, {1685}, 1},
        {"other OS, file system on a LUN", kFsOnLun, "Linux", nullptr, 30, {1685}, 1},
        {"other OS, raw LUNs only", kRawLunOnly, "Linux", nullptr, 30, {1685}, 1},
        {"other OS, nothing recorded", kNone, "Linux", nullptr, 30, {1685}, 1},
        {"other OS, NFS without -mntopts", kNfs, "Linux", nullptr, 30, {9812}, 1},
        {"other OS, NFS with empty -mntopts", kNfs, "Linux", "", 30, {9812}, 1},
        {"other OS, NFS with -mntopts", kNfs, "Linux", "vers=3", 0, {}, 0},
        {"absent OS name", kRawLunOnly, nullptr, nullptr, 30, {1685}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The purge also drops host_os_name, so it has to run before the name of the case is set.
        // It leaves the read flag alone, without which the check would refuse the table from the
        // second round on.
        toc.purgeSTOCInfo();
        clearReports();
        os->asked = 0;
        vm->asked = 0;
        stocSetText(toc.m_STOC.host_os_name, c.tocOs);
        record.mntopts = const_cast<char*>(c.mntopts);
        if (c.sections == kDiskGroup) toc.m_STOC.dg_info = diskGroup("dg1", {"hv1"});
        if (c.sections == kFsOnLun || c.sections == kRawLunOnly) {
            toc.m_STOC.basedevice_info = new STOC_basedeviceinfo;
            if (c.sections == kFsOnLun) {
                toc.m_STOC.basedevice_info->fsinfo = new STOC_fsinfo;
                toc.m_STOC.basedevice_info->fsinfo->fs_type = text("ufs");
            }
        }
        if (c.sections == kNfs || c.sections == kRawLunOnly) {
            // Raw LUNs with an NFS record fall to the NFS rule; kRawLunOnly keeps none.
            if (c.sections == kNfs) {
                toc.m_STOC.nfs_info = new STOC_nfsinfo;
                toc.m_STOC.nfs_info->fsinfo = new STOC_fsinfo;
                toc.m_STOC.nfs_info->fsinfo->fs_type = text("nfs");
            }
        }
        EXPECT_EQ(toc.strictVersionCheck(&op), c.status);
        EXPECT_EQ(messages(), c.messages);
        // The first row and the row with "vers=3" both return 0 without a message; only this count
        // shows that the first was checked and the other skipped.
        EXPECT_EQ(os->asked, c.osAsked);
        if (c.sections != kDiskGroup) {
            EXPECT_EQ(vm->asked, 0) << "no disk group: no VM question";
        }
    }
    record.mntopts = nullptr;
    ASSERT_FALSE(op.errorReports.empty());
    // Reports are cleared at the start of each round, so those of the last case are still here. It
    // has no OS name, which the message shows as empty brackets.
    EXPECT_EQ(op.errorReports.front()->getMessage(),
              "Host OS (SunOS) does not match OS in snapshot nightly.1 : ().");
}

TEST_F(VersionCheckTest, VolumeManagerOfTheSnapshot) {
    struct Case {
        const char* name;
        const char* tocVm;
        const char* tocVersion;
        int strict;
        int status;
        std::vector<int> messages;  // negative: a warning
    };
    // Manager names are compared without regard to case, versions as whole strings: "1.0.1" does
    // not match the host's "1.0". The global switch decides what a mismatch costs: an error and a
    // failed check when it is 1, a warning and status 0 when it is 0.
    const std::vector<Case> cases = {
        {"same", "solarissvm", "1.0", 1, 0, {}},
        {"name differs in case only", "SolarisSVM", "1.0", 1, 0, {}},
        {"other version, strict", "solarissvm", "2.0", 1, CRBL_ERROR_BAD_STOC, {1688}},
        {"other version, not strict", "solarissvm", "2.0", 0, 0, {-1688}},
        {"other manager, strict", "othervm", "1.0", 1, CRBL_ERROR_BAD_STOC, {1688}},
        {"version a prefix, strict", "solarissvm", "1.0.1", 1, CRBL_ERROR_BAD_STOC, {1688}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toc.purgeSTOCInfo();
        clearReports();
        // The OS has to match in every round, so that the only messages left are those about the
        // volume manager.
        stocSetText(toc.m_STOC.host_os_name, "SunOS");
        toc.m_STOC.dg_info = diskGroup("dg1", {});
        stocSetText(toc.m_STOC.dg_info->vm_name, c.tocVm);
        stocSetText(toc.m_STOC.dg_info->vm_version, c.tocVersion);
        g_strictVersionChecking = c.strict;
        EXPECT_EQ(toc.strictVersionCheck(&op), c.status);
        EXPECT_EQ(messages(), c.messages);
    }
    // Names equal but for case are shown in the snapshot's spelling.
    clearReports();
    toc.purgeSTOCInfo();
    stocSetText(toc.m_STOC.host_os_name, "SunOS");
    toc.m_STOC.dg_info = diskGroup("dg1", {});
    stocSetText(toc.m_STOC.dg_info->vm_name, "SolarisSVM");
    stocSetText(toc.m_STOC.dg_info->vm_version, "0.9");
    g_strictVersionChecking = 1;
    // The host reports 1.0 and the table holds 0.9. With both names in the same spelling, the
    // message shows the version as the only difference, although the double calls itself
    // "solarissvm".
    EXPECT_EQ(toc.strictVersionCheck(&op), CRBL_ERROR_BAD_STOC);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessage(),
              "Host volume manager version (SolarisSVM 1.0) does not match volume manager "
              "version in snapshot nightly.1: (SolarisSVM 0.9)");
    EXPECT_EQ(op.errorReports.front()->getSeverity(), 2);
}

TEST_F(VersionCheckTest, NeedsATableReadFromAFile) {
    toc.m_stocRead = false;
    toc.m_stocDataCollected = true;
    // Collected data is enough for the look-ups but not for this check, and the refusal comes
    // before the host is asked anything.
    EXPECT_EQ(toc.strictVersionCheck(&op), kNotInitialized);
    EXPECT_EQ(os->asked, 0);
}

// ----- paths and clean-up on storage-sim ------------------------------------------------------

// An operation whose dataset answers the test sets.
class DatasetCommand : public toctest::Command {
  public:
    explicit DatasetCommand(int type) : Command(type) {}
    bool isDatasetOperation() override { return dataset; }
    int getRemoteQtreeNameForSnapshot(const std::string& name, std::string& qtree) override {
        askedFor.push_back(name);
        // The qtree is filled in even when the status is a failure, so the table itself has to
        // ignore it then.
        qtree = remoteQtree;
        return remoteStatus;
    }
    int dataset_restore_stoc_to_new_path(std::string&, const std::string& longName,
                                         const std::string& filer, const std::string& volume,
                                         std::string& restored) override {
        // The long name, system and volume are joined into one text, so that a case can state the
        // whole call in one string.
        restoredFor.push_back(longName + " " + filer + " " + volume);
        // Handed out for a failing status as well. The tests that expect an empty path after a
        // failure therefore show that the table drops what it got.
        restored = restoredPath;
        return restoreStatus;
    }
    bool dataset = false;
    std::string remoteQtree;
    int remoteStatus = 0;
    std::vector<std::string> askedFor;
    std::string restoredPath = "/vol/vol1/kvtmp_restore/.stoc.xml";
    int restoreStatus = 0;
    std::vector<std::string> restoredFor;
};

class ObjectOnStorageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Stands first because everything after it needs the simulated storage system; the test is
        // skipped where that could not be started.
        TOC_WORLD_OR_SKIP();
        ASSERT_TRUE(toctest::configureWithCredentials());
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp has skipped the test, and without a simulated
        // system there is nothing to clear.
        if (!toctest::started().error.empty()) return;
        // Faults are cleared before the files are deleted, or one still pending could hit these
        // deletes. The results of the deletes are ignored, as many tests leave none of these files
        // behind. The configuration goes last because the deletes still use the connection to the
        // system.
        toctest::started().world.clearFaults(kAddress);
        onSystem([&](FilerQuillon* q) {
            for (const char* p : {"/vol/vol1/.stoc.xml", "/vol/vol1/.kelvane_lock",
                                  "/vol/vol1/qt1/.stoc.xml", "/vol/vol1/qt1/.kelvane_lock"})
                q->file_delete(p, false);
        });
        SblDataBank::removeAll();
        config_deinit();
    }
    // The snapshot, owned by op until op ends (its deinit gives it back).
    Snapshot* snapshot(Operation* op, const std::string& name, const std::string& qtree = "") {
        current = op;
        SoftPointer* sp = nullptr;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be
        // used in a function that returns one. Callers check the pointer for null themselves.
        EXPECT_EQ(Snapshot::makeCname(op, "sys1:/vol/vol1", qtree, name, sp), 0);
        if (sp == nullptr) return nullptr;
        int status = 0;
        Snapshot* s = Snapshot::acquire(op, status, *sp);
        // The name made by makeCname belongs to the caller. It is needed only for the acquire and
        // is released whether or not that succeeded.
        delete sp;
        EXPECT_NE(s, nullptr) << status;
        return s;
    }
    // Runs body with sys1's adapter, through op (the objects a test holds are op's, and an
    // object serves one operation at a time) or an operation of its own.
    template <class F>
    void onSystem(F body, Operation* op = nullptr) {
        toctest::Command own;
        SoftPointer sp("Filer", "sys1", "sys1");
        int status = 0;
        Filer* f = Filer::acquire(op != nullptr ? op : &own, status, sp);
        // A failure here leaves only this helper: body does not run, and the calling test goes on
        // with its next line.
        ASSERT_NE(f, nullptr) << status;
        // A fatal assertion inside body returns from body alone, so the release below is still
        // reached and the system object is given back.
        body(f->getQuillon());
        Filer::release(f);
    }
    void putRemote(const std::string& path) {
        onSystem([&](FilerQuillon* q) { ASSERT_EQ(q->ascii_file_write(path, "x\n", false), 0); },
                 current);
    }
    bool remoteExists(const std::string& path) {
        bool exists = false;
        onSystem(
            [&](FilerQuillon* q) {
                // A file counts as present when reading its first bytes succeeds, so any other
                // read failure looks like absence too. The buffer is handed over to the caller,
                // who frees it; it stays null if nothing was read.
                int32_t got = 0;
                char* data = nullptr;
                exists = q->ascii_file_read(path, 16, 0, got, data) == 0;
                free(data);
            },
            current);
        return exists;
    }
    // The count runs on from test to test, so tests compare it with a value taken earlier and do
    // not expect a fixed number.
    int calls(const char* call) { return toctest::started().world.calls(kAddress, call); }

    Operation* current = nullptr;  // the operation of the test's objects
};

TEST_F(ObjectOnStorageTest, PathsOfTheTableFile) {
    struct Case {
        const char* name;
        int cmdType;
        bool dataset;
        const char* clone;
        const char* tocQtree;
        const char* remoteQtree;
        const char* written;
        const char* read;
        bool remoteAsked;
    };
    // The table's own qtree comes before the .snapshot directory, a remote one after the
    // snapshot's name: "/vol/vol1/qt1/.snapshot/nightly.1" against
    // "/vol/vol1/.snapshot/nightly.1/rq1". The remote qtree is asked for only in a dataset connect
    // without LUN clones, and it changes only the path that is read, never the one written. In the
    // last row it is asked for, yet "qt1" decides the path.
    const std::vector<Case> cases = {
        {"volume root", SNAP_CONNECT, false, nullptr, "", "", "/vol/vol1/.stoc.xml",
         "/vol/vol1/.snapshot/nightly.1/.stoc.xml", false},
        {"qtree", SNAP_CONNECT, false, nullptr, "qt1", "", "/vol/vol1/qt1/.stoc.xml",
         "/vol/vol1/qt1/.snapshot/nightly.1/.stoc.xml", false},
        {"dataset backup connect", KVAPI_DATASET_BACKUP_CONNECT, true, nullptr, "", "rq1",
         "/vol/vol1/.stoc.xml", "/vol/vol1/.snapshot/nightly.1/rq1/.stoc.xml", true},
        {"dataset snap connect", KVAPI_DATASET_SNAP_CONNECT, true, "optimal", "", "rq1",
         "/vol/vol1/.stoc.xml", "/vol/vol1/.snapshot/nightly.1/rq1/.stoc.xml", true},
        {"dataset snap connect, LUN clones", KVAPI_DATASET_SNAP_CONNECT, true, "lunclone", "",
         "rq1", "/vol/vol1/.stoc.xml", "/vol/vol1/.snapshot/nightly.1/.stoc.xml", false},
        {"backup connect of no dataset", KVAPI_DATASET_BACKUP_CONNECT, false, nullptr, "", "rq1",
         "/vol/vol1/.stoc.xml", "/vol/vol1/.snapshot/nightly.1/.stoc.xml", false},
        {"a table's own qtree wins", KVAPI_DATASET_BACKUP_CONNECT, true, nullptr, "qt1", "rq1",
         "/vol/vol1/qt1/.stoc.xml", "/vol/vol1/qt1/.snapshot/nightly.1/.stoc.xml", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatasetCommand op(c.cmdType);
        command_info record{};
        record.clone = const_cast<char*>(c.clone);
        op.initCommand(&record);
        op.dataset = c.dataset;
        op.remoteQtree = c.remoteQtree;
        Snapshot* s = snapshot(&op, "nightly.1");
        ASSERT_NE(s, nullptr);
        // The cases without a remote qtree expect an empty name afterwards, so the name has to
        // start empty whatever an earlier case left in the object.
        s->setQtreeName("");
        {
            // The inner block ends the table before op.deinit() gives the snapshot back, as the
            // table's destructor still works with that snapshot.
            ObjectTOC toc(s, c.tocQtree);
            std::string path;
            EXPECT_EQ(toc.makeSTOCFilePath(path), 0);
            EXPECT_EQ(path, c.written);
            // This file sits in the root of the volume even when the table has a qtree of its own.
            EXPECT_EQ(toc.makeVolSTOCFilePath(path), 0);
            EXPECT_EQ(path, "/vol/vol1/.kvx-clonestoc.xml");
            EXPECT_EQ(toc.getFilerSTOCFilePath(path), 0);
            EXPECT_EQ(path, c.read);
            EXPECT_EQ(!op.askedFor.empty(), c.remoteAsked);
            if (c.remoteAsked) {
                EXPECT_EQ(op.askedFor.front(), "sys1:/vol/vol1:nightly.1");
                EXPECT_EQ(s->getQtreeName(), c.remoteQtree) << "the snapshot follows the qtree";
            } else {
                EXPECT_EQ(s->getQtreeName(), "");
            }
        }
        // Gives the snapshot back, so that the operation of the next round can acquire the one of
        // the same name.
        op.deinit();
    }

    // A failing remote-qtree question is handed back and no path is made.
    DatasetCommand op(KVAPI_DATASET_BACKUP_CONNECT);
    op.dataset = true;
    op.remoteStatus = 206006;
    Snapshot* s = snapshot(&op, "nightly.1");
    ASSERT_NE(s, nullptr);
    ObjectTOC toc(s, "");
    std::string path = "stale";
    // The status of the question is passed on unchanged, so the caller sees the reason and not a
    // general failure.
    EXPECT_EQ(toc.getFilerSTOCFilePath(path), 206006);
    EXPECT_EQ(path, "");
}

// A snapshot found only as its backup copy is read from where the dataset restored its table,
// whatever qtree the table names; a restore to a new path names the copy by the target system
// and volume the command gives.
TEST_F(ObjectOnStorageTest, PathOfARemoteSnapshotsTable) {
    struct Case {
        const char* name;
        int cmdType;
        const char* clone;
        const char* systemName;
        const char* systemVol;
        const char* tocQtree;
        const char* restoredFor;
    };
    // Only the long name varies; the system and volume after it stay those of the snapshot. A
    // plain restore ignores the target, although the command names sys9 and vol9. The other two
    // commands replace each part on its own: with no system and "vol9" given, the name becomes
    // "sys1:/vol/vol9:nightly.1".
    const std::vector<Case> cases = {
        {"dataset restore", KVAPI_DATASET_RESTORE, nullptr, "sys9", "vol9", "qt1",
         "sys1:/vol/vol1:nightly.1 sys1 vol1"},
        {"restore to a new path", KVAPI_DATASET_RESTORE_NEW_PATH, nullptr, "sys9", "vol9", "",
         "sys9:/vol/vol9:nightly.1 sys1 vol1"},
        {"new path, no target given", KVAPI_DATASET_RESTORE_NEW_PATH, nullptr, nullptr, nullptr, "",
         "sys1:/vol/vol1:nightly.1 sys1 vol1"},
        {"snap connect of LUN clones", KVAPI_DATASET_SNAP_CONNECT, "lunclone", nullptr, "vol9", "",
         "sys1:/vol/vol9:nightly.1 sys1 vol1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatasetCommand op(c.cmdType);
        command_info record{};
        record.clone = const_cast<char*>(c.clone);
        record.systemname = const_cast<char*>(c.systemName);
        record.systemvol = const_cast<char*>(c.systemVol);
        op.initCommand(&record);
        op.dataset = true;
        Snapshot* s = snapshot(&op, "nightly.1");
        ASSERT_NE(s, nullptr);
        s->setRemoteSnapshot(true);
        ObjectTOC toc(s, c.tocQtree);
        std::string path;
        EXPECT_EQ(toc.getFilerSTOCFilePath(path), 0);
        EXPECT_EQ(path, "/vol/vol1/kvtmp_restore/.stoc.xml");
        // Comparing the whole vector also shows that a single call was made.
        EXPECT_EQ(op.restoredFor, std::vector<std::string>{c.restoredFor});
        // The same table is asked again and now has to fail: the path of the first success is not
        // remembered, and each call asks for a restore anew.
        op.restoreStatus = 206006;
        path = "stale";
        EXPECT_EQ(toc.getFilerSTOCFilePath(path), 206006);
        EXPECT_EQ(path, "");
        // A restore that succeeds without a copy (the base operation's answer) is no table.
        op.restoreStatus = 0;
        op.restoredPath.clear();
        EXPECT_EQ(toc.getFilerSTOCFilePath(path), kNotFound);
        EXPECT_EQ(path, "");
        // The mark is on the snapshot and not on the table, so it is taken back before the object
        // is given up and cannot reach the next case.
        s->setRemoteSnapshot(false);
        op.deinit();
    }
}

// Destroying a table that only read: the volume is looked at, nothing deleted or released.
TEST_F(ObjectOnStorageTest, DestroyingAReadTableTouchesNothing) {
    toctest::Command op(SNAP_CONNECT);
    Snapshot* s = snapshot(&op, "nightly.1");
    ASSERT_NE(s, nullptr);
    putRemote("/vol/vol1/.stoc.xml");
    putRemote("/vol/vol1/.kelvane_lock");
    const int deletesBefore = calls("file-delete-file");
    {
        // The block is there for its end: the destructor has to run before the checks below.
        ObjectTOC toc(s, "");
        toc.m_stocRead = true;
    }
    EXPECT_EQ(calls("file-delete-file"), deletesBefore);
    EXPECT_TRUE(remoteExists("/vol/vol1/.stoc.xml"));
    EXPECT_TRUE(remoteExists("/vol/vol1/.kelvane_lock"));
    EXPECT_TRUE(op.errorReports.empty());
}

// A written table with the lock: destruction deletes the file, then releases the lock of the
// qtree the snapshot's table lives under (or of the volume root).
TEST_F(ObjectOnStorageTest, DestroyingAWrittenTableRemovesFileAndLock) {
    for (const std::string qtree : {"", "qt1"}) {
        SCOPED_TRACE("qtree '" + qtree + "'");
        toctest::Command op(SNAP_CREATE);
        Snapshot* s = snapshot(&op, "nightly.1", qtree);
        ASSERT_NE(s, nullptr);
        // The snapshot and the table are both given the qtree, so that the table file and the lock
        // are looked for under the same root.
        s->setQtreeName(qtree);
        const std::string root = qtree.empty() ? "/vol/vol1" : "/vol/vol1/" + qtree;
        putRemote(root + "/.stoc.xml");
        putRemote(root + "/.kelvane_lock");
        if (!qtree.empty()) putRemote("/vol/vol1/.kelvane_lock");  // another holder's
        {
            ObjectTOC toc(s, qtree);
            // Set by hand as if this table had taken the lock and put its file. These two flags
            // are what makes the destructor act; in the test before, with neither set, both files
            // stay.
            toc.m_stocWritten = true;
            toc.m_putFileLockHeld = true;
        }
        EXPECT_FALSE(remoteExists(root + "/.stoc.xml"));
        EXPECT_FALSE(remoteExists(root + "/.kelvane_lock"));
        if (!qtree.empty()) {
            EXPECT_TRUE(remoteExists("/vol/vol1/.kelvane_lock"));
        }
        EXPECT_TRUE(op.errorReports.empty());
        // Removes the root lock that the table rightly left alone.
        onSystem([&](FilerQuillon* q) { q->file_delete("/vol/vol1/.kelvane_lock", false); }, &op);
    }
}

// A table file the storage system refuses to delete: 1066 names file and system, the flag
// stays for a later try, and the lock is released all the same.
TEST_F(ObjectOnStorageTest, AFileThatCannotBeDeletedIsReportedAndTheLockStillGoes) {
    toctest::Command op(SNAP_CREATE);
    Snapshot* s = snapshot(&op, "nightly.1");
    ASSERT_NE(s, nullptr);
    putRemote("/vol/vol1/.stoc.xml");
    putRemote("/vol/vol1/.kelvane_lock");
    // Held through a pointer so that the test can choose the moment of destruction and look at the
    // volume right after it.
    auto toc = std::make_unique<ObjectTOC>(s, "");
    toc->m_stocWritten = true;
    toc->m_putFileLockHeld = true;
    // The last argument limits the fault to one call: the clean-up below fails, and the later try
    // by the destructor goes through.
    ASSERT_FALSE(toctest::started()
                     .world.fault(kAddress, "file-delete-file", "fail", 13002, "refused", 1)
                     .empty());
    const int status = toc->cleanupSTOC(false);
    EXPECT_NE(status, 0);
    // The written flag is what makes the destructor try again, so it may fall only after a delete
    // that succeeded. The lock flag falls at once, as the lock is already released and must not be
    // released a second time.
    EXPECT_TRUE(toc->isStocWritten());
    EXPECT_FALSE(toc->isPutFileLockHeld());
    EXPECT_TRUE(remoteExists("/vol/vol1/.stoc.xml"));
    EXPECT_FALSE(remoteExists("/vol/vol1/.kelvane_lock"));
    bool found = false;
    for (ErrorReport* r : op.errorReports) {
        // Other reports may stand beside the one looked for, so they are passed over and their
        // number is not checked.
        if (r->getMessageNumber() != 1066) continue;
        found = true;
        EXPECT_EQ(r->getCode(), status);
        EXPECT_EQ(r->getSeverity(), 3);
        EXPECT_EQ(r->getObjectName(), "nightly.1");
        EXPECT_EQ(r->getClassName(), "SnapshotTOC");
        EXPECT_EQ(r->getMessage(),
                  "Failed to cleanup STOC from storage system.\nManually delete file "
                  "/vol/vol1/.stoc.xml on storage system sys1.\n");
    }
    EXPECT_TRUE(found);
    // The destructor tries again; this time the delete goes through.
    toc.reset();
    EXPECT_FALSE(remoteExists("/vol/vol1/.stoc.xml"));
}

// With force the delete runs even for a table that never put a file, and its failure reaches
// neither the caller nor the report list. A lock the table never took is another writer's and
// stays.
TEST_F(ObjectOnStorageTest, ForcedCleanUpSwallowsTheDeleteFailure) {
    toctest::Command op(SNAP_CREATE);
    Snapshot* s = snapshot(&op, "nightly.1");
    ASSERT_NE(s, nullptr);
    putRemote("/vol/vol1/.kelvane_lock");
    // The failure of the delete has to vanish from the list without taking along what was reported
    // before. This entry would be missing if the list were simply cleared.
    op.reportError("earlier", "Test", 1, 3, 1, "an earlier report");
    ObjectTOC toc(s, "");
    const int deletesBefore = calls("file-delete-file");
    EXPECT_EQ(toc.cleanupSTOC(true), 0);
    // Shows that the delete was really tried. There is no table file here, so it fails, and
    // without this count a clean-up that did nothing would look the same.
    EXPECT_GT(calls("file-delete-file"), deletesBefore);
    ASSERT_EQ(op.errorReports.size(), 1u);
    EXPECT_EQ(op.errorReports.front()->getMessage(), "an earlier report");
    EXPECT_FALSE(toc.isStocWritten());
    EXPECT_FALSE(toc.isPutFileLockHeld());
    EXPECT_TRUE(remoteExists("/vol/vol1/.kelvane_lock"));
}

// The self-test prints a snapshot's table: the file as the snapshot keeps it, not as the live
// volume holds it now.
TEST_F(ObjectOnStorageTest, TableFileOfASnapshotAsText) {
    toctest::Command op(SNAP_SHOW);
    Snapshot* s = snapshot(&op, "tocobj.1");
    ASSERT_NE(s, nullptr);
    // The order makes the test: write the first text, take the snapshot, then overwrite the live
    // file. The snapshot keeps "kept" while the volume holds "later", so reading the wrong path
    // would show in the text.
    onSystem(
        [&](FilerQuillon* q) {
            ASSERT_EQ(q->ascii_file_write("/vol/vol1/.stoc.xml", "<stoc>kept</stoc>\n", false), 0);
            ASSERT_EQ(q->snapshot_create("tocobj.1", "vol1"), 0);
            ASSERT_EQ(q->ascii_file_write("/vol/vol1/.stoc.xml", "<stoc>later</stoc>\n", false), 0);
        },
        &op);
    ObjectTOC toc(s, "");
    std::string contents;
    EXPECT_EQ(toc.getStocFile(contents), 0);
    EXPECT_EQ(contents, "<stoc>kept</stoc>\n");

    ObjectTOC missing(s, "qt1");  // the qtree holds no table in that snapshot
    contents = "stale";
    EXPECT_NE(missing.getStocFile(contents), 0);
    // TearDown removes files but no snapshots, so the one made here is deleted by the test itself.
    onSystem([&](FilerQuillon* q) { q->snapshot_delete("tocobj.1", "vol1"); }, &op);
}

}  // namespace
