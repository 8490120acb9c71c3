// The member add, removal and refresh of datasets as worked out from the metadata alone: which
// records are built, kept, replaced or dropped, which storage members the one edit adds and
// removes, and what stops a request before anything is sent.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "sbl/commands/DatasetOperation.h"

namespace {

using Fields = std::list<OwmMetadataField>;
using Names = std::list<std::string>;

// Builds the closing part shared by the member records in this test. The arguments go in as
// protected volume, protected qtree, volume manager type and file system type, and an empty one
// still gets its pair of tags. The plans are compared as whole texts, so the order of the tags
// matters as much as the values.
std::string tail(const std::string& vp, const std::string& qt, const std::string& vm,
                 const std::string& fs) {
    return "[VOLPROT]" + vp + "[/VOLPROT][QTPROT]" + qt + "[/QTPROT][VM_TYPE]" + vm +
           "[/VM_TYPE][FSTYPE]" + fs + "[/FS_TYPE]";
}

// dg1 with hv1 (UFS /mnt/db) and hv2 on lun1 of vol1 and lun2 of qtree qt1.
const std::string kDg1 =
    "[FS]/mnt/db[/FS][HV]hv1[/HV][FS][/FS][HV]hv2[/HV][DG]dg1[/DG]"
    "[VOL]sys1:/vol/vol1[/VOL][LUN]lun1[/LUN]"
    "[VOL]sys1:/vol/vol1/qt1[/VOL][LUN]lun2[/LUN]" +
    tail("", "", "solarissvm", "ufs");
// The record expected for a raw file system: the host volume tags are present but empty, there is
// no disk group tag, and only the file system type is set in the tail.
const std::string kRaw =
    "[FS]/mnt/raw[/FS][HV][/HV][VOL]sys1:/vol/vol2[/VOL][LUN]lr[/LUN]" + tail("", "", "", "ufs");
// An NFS record has no LUN, so the tail carries what is protected: volume sys1:/vol/nfsv and qtree
// qtn. In an edit plan that pair appears as sys1:/nfsv/qtn.
const std::string kNfs = "[FS]/mnt/nfs[/FS][HV][/HV][VOL]sys1:/vol/nfsv/qtn[/VOL][LUN][/LUN]" +
                         tail("sys1:/vol/nfsv", "qtn", "", "");
// A plain LUN record has no file system or host volume tags at all, unlike kRaw, where the host
// volume pair is there but empty.
const std::string kLunX = "[VOL]sys1:/vol/vol2[/VOL][LUN]lunX[/LUN]" + tail("", "", "", "");

// The mount point and host volumes are the same for each group made here, whatever its name. With
// the name dg1 and the LUNs lun1 and lun2 the entity yields kDg1; with another name it still
// claims /mnt/db, which is how the dgx row runs into the recorded dg1.
MemberAddEntity diskGroup(const std::string& name, Names luns) {
    MemberAddEntity e;
    e.kind = MemberAddEntity::kDiskGroup;
    e.name = name;
    e.hostVolumes = {{"/mnt/db", "hv1"}, {"", "hv2"}};
    e.fileSystemNames = {"/mnt/db"};
    e.luns.assign(luns.begin(), luns.end());
    return e;
}

// Unlike a disk group, this entity brings its own file system type. It can collide in two ways, by
// its mount point or by its LUN, and the refusal names whichever one is already recorded.
MemberAddEntity rawFs(const std::string& mount, const std::string& lun) {
    MemberAddEntity e;
    e.kind = MemberAddEntity::kRawFileSystem;
    e.name = mount;
    e.luns = {lun};
    e.fsType = "ufs";
    return e;
}

// The directory must contain a colon, because the part from the colon on is put behind sys1:
// sys1:/vol/nfsv/qtn gives :/vol/nfsv/qtn and so the same path again. Without a colon, substr
// would throw.
MemberAddEntity nfsFs(const std::string& mount, const std::string& dir) {
    MemberAddEntity e;
    e.kind = MemberAddEntity::kNfsFileSystem;
    e.name = mount;
    e.directory = dir;
    e.ownSystem = "sys1";
    e.systemDirectory = "sys1" + dir.substr(dir.find(':'));
    return e;
}

// The name is the full storage path, and the volume and LUN tags of the record come from splitting
// it: sys1:/vol/vol2/lunX becomes volume sys1:/vol/vol2 and LUN lunX.
MemberAddEntity lun(const std::string& path) {
    MemberAddEntity e;
    e.kind = MemberAddEntity::kLun;
    e.name = path;
    return e;
}

// Puts the foreign fields first and numbers the member texts from 0, so app with kRaw and kDg1
// gives app, __KVX__:0 and __KVX__:1. Used as an expected value, it also checks that a plan closes
// the gaps in the numbering it was given.
Fields members(const Fields& front, const Names& texts) {
    Fields out = front;
    int i = 0;
    for (const std::string& t : texts) out.push_back({"__KVX__:" + std::to_string(i++), t});
    return out;
}

// Turns the fields into one text with a line for each, so that one comparison covers names, values
// and order, and a failure prints both lists readably.
std::string dump(const Fields& fields) {
    std::string out;
    for (const OwmMetadataField& f : fields) out += f.name + "=" + f.value + "\n";
    return out;
}

// The qtree lookup of the host side: qtn is a qtree of nfsv, nothing else is.
int qtreeOf(const std::string& volume, const std::string& dir, std::string& qtree) {
    // An empty qtree with status 0 is a valid answer: the directory lies in no qtree, which the
    // plan records as "-".
    qtree = volume == "sys1:/vol/nfsv" && dir.find("/qtn") != std::string::npos ? "qtn" : "";
    // The failing volume lets a row check that the lookup's own status, 72, comes through the plan
    // unchanged.
    return volume == "sys1:/vol/broken" ? 72 : 0;
}

// Each row runs planMemberAdd on its own metadata, with no daemon involved. Storage members are
// written without the /vol part and end in the qtree, or in "-" for data outside a qtree: LUN
// sys1:/vol/vol1/lun1 needs sys1:/vol1/-, and sys1:/vol/vol1/qt1/lun2 needs sys1:/vol1/qt1.
TEST(DatasetMemberAdd, RecordsDuplicatesAndServerMembers) {
    // A field without the __KVX__ prefix is no member record. It has to survive each edit
    // untouched and ends up ahead of the members.
    const OwmMetadataField app{"app", "db"};
    struct Case {
        const char* what;
        Fields metadata;
        std::list<MemberAddEntity> entities;
        int status;
        int messageNumber;
        std::string report;  // for a refusal
        Fields written;
        Names toAdd, toRemove;
    } cases[] = {
        {"a disk group is recorded whole, its qtrees added",
         {app},
         {diskGroup("dg1", {"sys1:/vol/vol1/lun1", "sys1:/vol/vol1/qt1/lun2"})},
         0,
         0,
         "",
         members({app}, {kDg1}),
         {"sys1:/vol1/-", "sys1:/vol1/qt1"},
         {}},
        {"a disk group added again is rebuilt last; what only its old record needed leaves",
         members({app}, {"[FS]/mnt/db[/FS][HV]hv1[/HV][DG]dg1[/DG][VOL]sys1:/vol/vol3[/VOL]"
                         "[LUN]old[/LUN]" +
                             tail("", "", "solarissvm", "ufs"),
                         kRaw}),
         {diskGroup("dg1", {"sys1:/vol/vol1/lun1", "sys1:/vol/vol1/qt1/lun2"})},
         0,
         0,
         "",
         members({app}, {kRaw, kDg1}),
         {"sys1:/vol1/-", "sys1:/vol1/qt1"},
         {"sys1:/vol3/-"}},
        {"raw and NFS file systems and a LUN, the NFS qtree looked up",
         {},
         {rawFs("/mnt/raw", "sys1:/vol/vol2/lr"), nfsFs("/mnt/nfs", "sys1:/vol/nfsv/qtn"),
          lun("sys1:/vol/vol2/lunX")},
         0,
         0,
         "",
         members({}, {kRaw, kNfs, kLunX}),
         {"sys1:/nfsv/qtn", "sys1:/vol2/-"},
         {}},
        {"an NFS directory in no qtree protects the volume's own data",
         {},
         {nfsFs("/mnt/n2", "sys1:/vol/nfsv")},
         0,
         0,
         "",
         members({}, {"[FS]/mnt/n2[/FS][HV][/HV][VOL]sys1:/vol/nfsv[/VOL][LUN][/LUN]" +
                      tail("sys1:/vol/nfsv", "-", "", "")}),
         {"sys1:/nfsv/-"},
         {}},
        {"a LUN named beside the raw file system that records it is a duplicate",
         {{"__KVX__:7", kRaw}, app, {"__KVX__:3", kNfs}},
         {rawFs("/mnt/raw", "sys1:/vol/vol2/lr"), nfsFs("/mnt/nfs", "sys1:/vol/nfsv/qtn"),
          lun("sys1:/vol/vol2/lr")},
         CRBL_ERROR_DATASET_OPERATION,
         2419,
         "The access points: sys1:/vol/vol2/lr  already exist in the dataset.",
         {},
         {},
         {}},
        {"the same raw file system and NFS mount again: nothing new",
         {{"__KVX__:7", kRaw}, app, {"__KVX__:3", kNfs}},
         {rawFs("/mnt/raw", "sys1:/vol/vol2/lr"), nfsFs("/mnt/nfs", "sys1:/vol/nfsv/qtn")},
         0,
         0,
         "",
         members({app}, {kRaw, kNfs}),
         {},
         {}},
        {"a disk group whose file system another member records, and a LUN of a recorded disk "
         "group: both named in one refusal",
         members({}, {kDg1}),
         {diskGroup("dgx", {"sys1:/vol/vol9/l"}), lun("sys1:/vol/vol1/qt1/lun2")},
         CRBL_ERROR_DATASET_OPERATION,
         2419,
         "The access points: /mnt/db sys1:/vol/vol1/qt1/lun2  already exist in the dataset.",
         {},
         {},
         {}},
        {"a raw file system whose LUN another member holds, one whose mount point another holds",
         members({}, {kLunX, kNfs}),
         {rawFs("/mnt/r", "sys1:/vol/vol2/lunX"), rawFs("/mnt/nfs", "sys1:/vol/vol2/q")},
         CRBL_ERROR_DATASET_OPERATION,
         2419,
         "The access points: sys1:/vol/vol2/lunX /mnt/nfs  already exist in the dataset.",
         {},
         {},
         {}},
        {"a value holding a tag would be stored broken: refused, naming the access point",
         {},
         {rawFs("/mnt/a[FS]b", "sys1:/vol/vol2/lr"), lun("sys1:/vol/vol2/x[/LUN]y"),
          lun("sys1:/vol/vol2/plain[x]")},
         CRBL_ERROR_DATASET_OPERATION,
         2418,
         "The access points: /mnt/a[FS]b sys1:/vol/vol2/x[/LUN]y  have a name that holds a tag "
         "of the dataset metadata.",
         {},
         {},
         {}},
        {"an existing record that cannot be parsed",
         members({}, {"[VOL]bad[/VOL][LUN]l[/LUN]" + tail("", "", "", "")}),
         {lun("sys1:/vol/vol2/lunX")},
         CRBL_ERROR_INVALID_NAME,
         2770,
         "Internal Error.",
         {},
         {},
         {}},
        {"a failing qtree lookup is returned as it came, without a report of its own",
         {},
         {nfsFs("/mnt/b", "sys1:/vol/broken/q")},
         72,
         0,
         "",
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two type names end up in the tail of a disk group's record, since diskGroup sets
        // neither of them; kDg1 therefore expects solarissvm and ufs.
        const MemberEditPlan plan =
            DatasetOperation::planMemberAdd(c.metadata, c.entities, "solarissvm", "ufs", qtreeOf);
        EXPECT_EQ(plan.status, c.status);
        EXPECT_EQ(plan.messageNumber, c.messageNumber);
        // For a refused request only the status, message number and report count; the empty lists
        // in such a row are not compared with the plan.
        if (c.status != 0) {
            EXPECT_EQ(plan.report, c.report);
            continue;
        }
        EXPECT_EQ(dump(plan.metadata), dump(c.written));
        // The order of the list counts too: sys1:/nfsv/qtn is expected before sys1:/vol2/-,
        // although the raw file system on vol2 is the first entity of that row.
        EXPECT_EQ(plan.toAdd, c.toAdd);
        EXPECT_EQ(plan.toRemove, c.toRemove);
    }
}

// A storage member may leave only when no remaining record needs it. With b and c both in qt1,
// removing c leaves the qtree in place; removing b when it is the only one there gives up
// sys1:/vol1/qt1, while vol1 stays for LUN a.
TEST(DatasetMemberRemove, SelectionServerMembersAndRenumbering) {
    const std::string inVol1 = "[VOL]sys1:/vol/vol1[/VOL][LUN]a[/LUN]" + tail("", "", "", "");
    const std::string inQt1 = "[VOL]sys1:/vol/vol1/qt1[/VOL][LUN]b[/LUN]" + tail("", "", "", "");
    const std::string inQt1b = "[VOL]sys1:/vol/vol1/qt1[/VOL][LUN]c[/LUN]" + tail("", "", "", "");
    // Shares the group name dg1 with kDg1 but has another volume manager and file system type, so
    // a request for dg1 under solarissvm must not find it.
    const std::string vxDg =
        "[FS]/mnt/v[/FS][HV]h[/HV][DG]dg1[/DG][VOL]sys1:/vol/vol4[/VOL]"
        "[LUN]d[/LUN]" +
        tail("", "", "vxvm", "vxfs");
    using Points = std::list<std::pair<int, std::string>>;
    // A point pairs an access point type number with a name. In the rows 12 goes with a LUN path,
    // 10 with a storage directory, 6 with a mount point and 5 with a disk group and host volume
    // joined by a slash.
    struct Case {
        const char* what;
        Fields metadata;
        Points points;
        // Left empty, these do not narrow the selection: /mnt/db finds kDg1 without them. When
        // given, they must fit the record, yet kRaw, which has no volume manager, is still found
        // under solarissvm by its mount point and ufs.
        std::string vm, fs;
        int status;
        std::string report;
        Fields written;
        Names toRemove;
    } cases[] = {
        {"the only member of qt1 leaves with its qtree; vol1 stays; foreign fields first",
         {{"__KVX__:0", inQt1}, {"app", "db"}, {"__KVX__:1", inVol1}},
         {{12, "sys1:/vol/vol1/qt1/b"}},
         "",
         "",
         0,
         "",
         members({{"app", "db"}}, {inVol1}),
         {"sys1:/vol1/qt1"}},
        {"two members in one qtree, one removed: only the metadata shrinks",
         members({}, {inQt1, inQt1b}),
         {{12, "sys1:/vol/vol1/qt1/c"}},
         "",
         "",
         0,
         "",
         members({}, {inQt1}),
         {}},
        {"two fields with the same text leave together; a disk group by its file system",
         members({}, {kRaw, kDg1, kRaw}),
         {{12, "sys1:/vol/vol2/lr"}, {6, "/mnt/db"}},
         "",
         "",
         0,
         "",
         {},
         {"sys1:/vol1/-", "sys1:/vol1/qt1", "sys1:/vol2/-"}},
        {"an NFS member by its storage directory",
         members({}, {kNfs, kLunX}),
         {{10, "sys1:/vol/nfsv/qtn"}},
         "",
         "",
         0,
         "",
         members({}, {kLunX}),
         {"sys1:/nfsv/qtn"}},
        {"a host volume with its volume manager given, and a raw file system of that fs type",
         members({}, {kDg1, kRaw}),
         {{5, "dg1/hv2"}, {6, "/mnt/raw"}},
         "solarissvm",
         "ufs",
         0,
         "",
         {},
         {"sys1:/vol1/-", "sys1:/vol1/qt1", "sys1:/vol2/-"}},
        {"not present: another volume manager, another fs type, a LUN member's directory as "
         "type 10, an unknown type",
         members({}, {vxDg, kRaw, kLunX}),
         {{4, "dg1"}, {6, "/mnt/raw"}, {10, "sys1:/vol/vol2"}, {7, "sys1:/vol/vol2/lunX"}},
         "solarissvm",
         "vxfs",
         CRBL_ERROR_DATASET_OPERATION,
         "The access points: dg1 /mnt/raw sys1:/vol/vol2 sys1:/vol/vol2/lunX  not present in "
         "the dataset ds1.",
         {},
         {}},
        {"a remaining record that cannot be parsed",
         members({}, {kLunX, "[VOL]bad[/VOL][LUN]l[/LUN]" + tail("", "", "", "")}),
         {{12, "sys1:/vol/vol2/lunX"}},
         "",
         "",
         CRBL_ERROR_INVALID_NAME,
         "Internal Error.",
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the dataset name, which is needed only for the text of the refusal.
        const MemberEditPlan plan =
            DatasetOperation::planMemberRemoval(c.metadata, c.points, c.vm, c.fs, "ds1");
        EXPECT_EQ(plan.status, c.status);
        if (c.status != 0) {
            EXPECT_EQ(plan.report, c.report);
            continue;
        }
        EXPECT_EQ(dump(plan.metadata), dump(c.written));
        EXPECT_EQ(plan.toRemove, c.toRemove);
        // A removal never brings in storage members, even when records stay behind and are
        // renumbered.
        EXPECT_TRUE(plan.toAdd.empty());
    }
}

TEST(DatasetMemberRefresh, OnlyDiskGroupsOfThisHostsFlavoursAreReAdded) {
    // Listing nfs here does not make kNfs a target, because its record names no disk group.
    const Names vm = {"solarissvm"}, fs = {"ufs", "nfs"};
    const std::string vx = "[DG]dgv[/DG]" + tail("", "", "vxvm", "vxfs");
    // The group name is stored with a path in front, and the target is expected to carry only the
    // last part, dg2.
    const std::string pathDg = "[DG]x/dg2[/DG]" + tail("", "", "solarissvm", "ufs");
    // Both types fit this host, so the missing disk group alone keeps this record out.
    const std::string noDg = "[FS]/m[/FS][HV][/HV]" + tail("", "", "solarissvm", "ufs");
    // The text of kDg1 stands under app as well as __KVX__:2, yet dg1 is expected once. The last
    // field is empty and must be passed over without stopping the scan.
    const Fields metadata = {{"__KVX__:0", kNfs}, {"app", kDg1},         {"__KVX__:1", vx},
                             {"__KVX__:2", kDg1}, {"__KVX__:3", pathDg}, {"__KVX__:4", kRaw},
                             {"__KVX__:5", noDg}, {"__KVX__:6", ""}};
    std::string got;
    // Joining the targets into one string checks their number, order and content together.
    for (const auto& t : DatasetOperation::refreshTargets(metadata, vm, fs))
        got += t.vmType + "," + t.fsType + "," + t.diskGroup + ";";
    EXPECT_EQ(got, "solarissvm,ufs,dg1;solarissvm,ufs,dg2;");
    EXPECT_TRUE(DatasetOperation::refreshTargets({{"__KVX__:0", kNfs}}, vm, fs).empty());
}

}  // namespace
