// The snapshots of a dataset backup without a management server: the internal creates sent
// per snapshot group (against a stand-in of the daemon), the grouping of members and access
// points into snapshot groups, and the grouping of qtree paths by storage volume.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/commands/DatasetOperation.h"
#include "soap/soapH.h"
#include "tests/platform/qapi/FakeQapiServer.h"
#include "tests/sbl/commands/fake_loopback_daemon.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using Texts = std::vector<std::string>;
using Resources = std::vector<std::pair<int, std::string>>;

// Makes the error reports of an operation comparable as one string: number, colon, text and a
// closing bar for each report, as in "2545:Error - Soap Interface has failed|". The destructor
// clears the reports, since several cases end with some on purpose.
class TestDatasetOp : public DatasetOperation {
  public:
    // The snapshot and grouping tests rely on the default type; the qtree test passes
    // KVAPI_DATASET_BACKUP_ADD.
    explicit TestDatasetOp(int type = KVAPI_DATASET_BACKUP_SNAPSHOT_CREATE)
        : DatasetOperation(type) {}
    ~TestDatasetOp() override { clearErrorReports(); }
    std::string reports() { return optest::messages(getErrorReports()); }
};

// The four lists share one type, so swapped arguments still compile: the order is file systems,
// host volumes, disk groups, LUNs. lunPaths and protectionObjects stay empty.
SnapshotGroupParams group(const char* name, Texts fs, Texts hv, Texts dg, Texts luns) {
    SnapshotGroupParams g;
    g.snapshotName = name;
    g.fileSystems = fs;
    g.hostVolumes = hv;
    g.diskGroups = dg;
    g.luns = luns;
    return g;
}

// A daemon stand-in on a private loopback, reached as the dataset command reaches its daemon.
class SnapshotCreates : public testing::Test {
  protected:
    // A failed ASSERT here makes gtest skip the test body, so no request is sent from outside the
    // private network or to a port that was never opened.
    void SetUp() override {
        ASSERT_EQ(getuid(), 0u) << "needs root for a private network namespace";
        ASSERT_EQ(qapitest::enterPrivateNetwork(), "");
        ASSERT_TRUE(optest::configure({}));
        daemon_ = std::make_unique<loopbacktest::FakeLoopbackDaemon>();
        ASSERT_GT(daemon_->port(), 0);
        // The command finds its daemon through these globals, so they must be set before an
        // operation sends anything. They outlive the test, which is why each SetUp sets them
        // again.
        g_useHttps_daemon = 0;
        g_contactHTTP_port_daemon = daemon_->port();
        request_ = soap_new();
        // These credentials must turn up in the requests the daemon receives; the first test
        // compares them.
        request_->userid = "root";
        request_->passwd = "pw";
    }
    void TearDown() override { soap_free(request_); }

    std::unique_ptr<loopbacktest::FakeLoopbackDaemon> daemon_;
    struct soap* request_ = nullptr;
};

TEST_F(SnapshotCreates, OneRequestPerGroupWithOnlyItsEntities) {
    struct Case {
        const char* fsType;
        const char* vmType;
        bool consistency;
        // In the three optional fields, nullopt means that the request must not carry the element
        // at all, which differs from carrying a false or a zero.
        std::optional<int> fsCode;
        std::optional<std::string> vmSent;
        std::optional<bool> consistencySent;
    };
    // An empty type is left out of the request. "ufs" travels as the code 5 and "ext4" as 6, while
    // the volume manager type travels as text. Consistency is sent when it is false and left out
    // when it is true.
    const Case cases[] = {
        {"", "", true, std::nullopt, std::nullopt, std::nullopt},
        {"ufs", "svm", false, 5, std::string("svm"), false},
        {"ext4", "", true, 6, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fsType);
        // A new daemon for each case hides the fixture's one, so seen() starts empty and the count
        // of two holds per case. The port global has to follow it.
        loopbacktest::FakeLoopbackDaemon daemon;
        g_contactHTTP_port_daemon = daemon.port();
        TestDatasetOp op;
        // The second group holds one LUN and nothing else, so an entity carried over from the
        // first group would show up in its request.
        std::vector<SnapshotGroupParams> groups = {
            group("s1", {"/mnt/a", "/mnt/b"}, {"dg1/hv1"}, {"dg1"}, {"sys1:/vol/v1/l1"}),
            group("s2", {}, {}, {}, {"sys1:/vol/v2/q/l2"})};
        EXPECT_EQ(op.createSnapshots(groups, c.fsType, c.vmType, c.consistency, request_), 0)
            << op.reports();
        auto seen = daemon.seen();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].snapshotName, "s1");
        // The resources follow a fixed order: file systems (6), host volumes (5), disk groups (4),
        // LUNs (12). These are resource types; the 5 and 6 in fsCode are a separate numbering.
        EXPECT_EQ(seen[0].resources, (Resources{{6, "/mnt/a"},
                                                {6, "/mnt/b"},
                                                {5, "dg1/hv1"},
                                                {4, "dg1"},
                                                {12, "sys1:/vol/v1/l1"}}));
        EXPECT_EQ(seen[1].snapshotName, "s2");
        EXPECT_EQ(seen[1].resources, (Resources{{12, "sys1:/vol/v2/q/l2"}}));
        // The file system type, volume manager type and consistency are arguments of the whole
        // call, so both requests must repeat them. Force and the dataset mark are sent whatever
        // the case asks for.
        for (const auto& s : seen) {
            EXPECT_EQ(s.fileSystemType, c.fsCode);
            EXPECT_EQ(s.volumeManagerType, c.vmSent);
            EXPECT_EQ(s.consistencyGroup, c.consistencySent);
            EXPECT_EQ(s.force, std::optional<bool>(true));
            EXPECT_TRUE(s.dataset);
            EXPECT_EQ(s.user, "root");
            EXPECT_EQ(s.password, "pw");
        }
    }
}

TEST_F(SnapshotCreates, ARefusedGroupFailsTheCallAfterAllWereTried) {
    // One reply per group, taken in order: a refusal, an answer with a text, and a default one.
    daemon_->setReplies({{2, "snapshot s1 refused"}, {5, "done"}, {}});
    TestDatasetOp op;
    std::vector<SnapshotGroupParams> groups = {group("s1", {"/mnt/a"}, {}, {}, {}),
                                               group("s2", {"/mnt/b"}, {}, {}, {}),
                                               group("s3", {"/mnt/c"}, {}, {}, {})};
    EXPECT_EQ(op.createSnapshots(groups, "", "", true, request_), CRBL_ERROR_DATASET_OPERATION);
    // Three requests show that the refusal of s1 did not stop s2 and s3.
    EXPECT_EQ(daemon_->seen().size(), 3u);
    // All replies end in one report, each text followed by a newline: "snapshot s1 refused\n",
    // "done\n", and a bare "\n" for the third reply, which has no text.
    EXPECT_EQ(op.reports(), "2546:snapshot s1 refused\ndone\n\n|");
}

TEST_F(SnapshotCreates, RefusalsBeforeAnyRequestAndAFailedCall) {
    struct Case {
        const char* fsType;
        const char* vmType;
        bool daemonUp;
        const char* reports;
        size_t requests;
    };
    // Both types are checked before anything is sent, so a bad one leaves the daemon without a
    // request. The case with the daemon down yields a single report although two groups were
    // passed.
    const Case cases[] = {
        {"zfs", "", true, "2542:Error - unknown fstype specified |", 0},
        {"", "veritas", true, "2543:Error - unknown vmtype specified |", 0},
        {"", "", false, "2545:Error - Soap Interface has failed|", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reports);
        // The port stays at 1 for the rest of the loop, so a case that needs the daemon must stand
        // before this one.
        if (!c.daemonUp) g_contactHTTP_port_daemon = 1;  // nothing listens there
        TestDatasetOp op;
        std::vector<SnapshotGroupParams> groups = {group("s1", {"/mnt/a"}, {}, {}, {}),
                                                   group("s2", {"/mnt/b"}, {}, {}, {})};
        EXPECT_EQ(op.createSnapshots(groups, c.fsType, c.vmType, true, request_),
                  CRBL_ERROR_DATASET_OPERATION);
        EXPECT_EQ(op.reports(), c.reports);
        // The fixture's daemon is shared by the cases and its count adds up, so the expected
        // number is the total so far, not that of one case.
        EXPECT_EQ(daemon_->seen().size(), c.requests);
    }
}

// ----- grouping ------------------------------------------------------------------------------

std::string member(const std::string& body, const char* vm, const char* fs,
                   const char* volProt = "sys1:/vol/vol1", const char* qtProt = "") {
    // The body goes first and the protection, volume manager and file system tags follow, so a
    // record's entities can vary while its tail keeps one shape.
    return body + "[VOLPROT]" + volProt + "[/VOLPROT][QTPROT]" + qtProt + "[/QTPROT][VM_TYPE]" +
           vm + "[/VM_TYPE][FSTYPE]" + fs + "[/FS_TYPE]";
}

// VOL and LUN tags pair up by position: l1 lies directly in vol1 and l2 in its qtree qt1. That
// gives the LUN paths sys1:/vol/vol1/l1 and sys1:/vol/vol1/qt1/l2, and the protection objects
// sys1:/vol/vol1/- and sys1:/vol/vol1/qt1, where "-" takes the place of a qtree.
const std::string kDiskGroupMember = member(
    "[FS]/mnt/db[/FS][HV]dg1/hv1[/HV][FS][/FS][HV]dg1/hv2[/HV][DG]dg1[/DG]"
    "[VOL]sys1:/vol/vol1[/VOL][LUN]l1[/LUN][VOL]sys1:/vol/vol1/qt1[/VOL][LUN]l2[/LUN]",
    "solarissvm", "ufs");
// A file system straight on a LUN: with no host volume and no disk group, the snapshot has to name
// the file system itself.
const std::string kRawMember =
    member("[FS]/mnt/raw[/FS][HV][/HV][VOL]sys1:/vol/vol2[/VOL][LUN]lr[/LUN]", "", "ufs",
           "sys1:/vol/vol2");
// An NFS file system has no LUN, so the storage path sys1:/vol/nfsv/qtn itself serves as its LUN
// path and as its protection object.
const std::string kNfsMember =
    member("[FS]/mnt/nfs[/FS][HV][/HV][VOL]sys1:/vol/nfsv/qtn[/VOL][LUN][/LUN]", "", "nfs",
           "sys1:/vol/nfsv", "qtn");
// A LUN without a file system, and so without either type; a filter on a type leaves it out. It
// shares vol2 with kRawMember, which lets the tests see a protection object that two members have
// in common.
const std::string kLunMember =
    member("[VOL]sys1:/vol/vol2[/VOL][LUN]lunX[/LUN]", "", "", "sys1:/vol/vol2");

TEST(SnapshotGroups, AllMembersByTypeAndKind) {
    ASSERT_TRUE(optest::configure({}));
    const Texts members = {kDiskGroupMember, kRawMember, kNfsMember, kLunMember};
    struct Case {
        const char* fsType;
        const char* vmType;
        // luns holds the LUNs that are dataset members themselves, while lunPaths also holds those
        // beneath file systems and disk groups.
        Texts fileSystems, diskGroups, luns, lunPaths, objects;
    };
    // Without a filter, dg1 covers /mnt/db, which is therefore not listed as a file system.
    // lunPaths keeps the order of the members, but the objects come sorted and without repeats:
    // sys1:/vol/vol2/- appears once although kRawMember and kLunMember both lie there.
    const Case cases[] = {
        {"",
         "",
         {"/mnt/raw", "/mnt/nfs"},
         {"dg1"},
         {"sys1:/vol/vol2/lunX"},
         {"sys1:/vol/vol1/l1", "sys1:/vol/vol1/qt1/l2", "sys1:/vol/vol2/lr", "sys1:/vol/nfsv/qtn",
          "sys1:/vol/vol2/lunX"},
         {"sys1:/vol/nfsv/qtn", "sys1:/vol/vol1/-", "sys1:/vol/vol1/qt1", "sys1:/vol/vol2/-"}},
        // letter case ignored for the file-system type; a member without one is skipped
        {"UFS",
         "",
         {"/mnt/raw"},
         {"dg1"},
         {},
         {"sys1:/vol/vol1/l1", "sys1:/vol/vol1/qt1/l2", "sys1:/vol/vol2/lr"},
         {"sys1:/vol/vol1/-", "sys1:/vol/vol1/qt1", "sys1:/vol/vol2/-"}},
        // a disk group whose type matches only without letter case adds its LUNs, no group
        {"",
         "SolarisSVM",
         {},
         {},
         {},
         {"sys1:/vol/vol1/l1", "sys1:/vol/vol1/qt1/l2"},
         {"sys1:/vol/vol1/-", "sys1:/vol/vol1/qt1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fsType) + "/" + c.vmType);
        TestDatasetOp op;
        SnapshotGroupParams g;
        ASSERT_EQ(op.buildAllMembersGroup(members, c.fsType, c.vmType, g), 0) << op.reports();
        EXPECT_EQ(g.fileSystems, c.fileSystems);
        // Host volumes stay empty even for the member with hv1 and hv2, because its disk group is
        // snapshot as a whole.
        EXPECT_EQ(g.hostVolumes, Texts{});
        EXPECT_EQ(g.diskGroups, c.diskGroups);
        EXPECT_EQ(g.luns, c.luns);
        EXPECT_EQ(g.lunPaths, c.lunPaths);
        EXPECT_EQ(g.protectionObjects, c.objects);
    }
}

// A member whose storage cannot be named fails the all-members snapshot with a report instead
// of coming back as a success without one.
TEST(SnapshotGroups, AllMembersFailOnAMemberWithoutStorage) {
    ASSERT_TRUE(optest::configure({}));
    TestDatasetOp op;
    SnapshotGroupParams g;
    // The VOL tag holds a system name without a volume path, so no storage path can be formed for
    // the LUN.
    const std::string broken = member("[VOL]sys1[/VOL][LUN]l[/LUN]", "", "", "");
    // The valid member comes first, so the call must fail even after it has already handled one
    // successfully.
    EXPECT_EQ(op.buildAllMembersGroup({kRawMember, broken}, "", "", g), CRBL_ERROR_INVALID_NAME);
    EXPECT_EQ(op.reports(), "2783:Internal Error|");
}

// Each missing argument leaves its pointer null: a null snap gives no snapshot name, type 0 no
// resource, a null name a resource without a name. The strings and objects belong to the context s
// and must not be used after it is cleaned up.
KVCommon__SnapshotLocator* locator(struct soap* s, const char* snap, int type, const char* name) {
    auto* l = soap_new_KVCommon__SnapshotLocator(s);
    l->SnapshotName = snap ? soap_strdup(s, snap) : nullptr;
    if (type != 0) {
        l->StorageResource = soap_new_KVCommon__KVStorageResource(s);
        l->StorageResource->ResourceType = type;
        l->StorageResource->ResourceName = name ? soap_strdup(s, name) : nullptr;
    }
    return l;
}

TEST(SnapshotGroups, AccessPointsGroupedByTheNameInForce) {
    ASSERT_TRUE(optest::configure({}));
    struct soap* s = soap_new();
    const Texts members = {kDiskGroupMember, kRawMember, kNfsMember, kLunMember};
    KVCommon__ArrayOfSnapshotLocator list;
    // The second locator has no name and takes s1 from the one before it. The fourth returns to s1
    // after s2 and must join the first group, so four access points give two groups.
    list.SnapshotLocator = {locator(s, "s1", 6, "/mnt/raw"), locator(s, nullptr, 4, "dg1"),
                            locator(s, "s2", 12, "sys1:/vol/vol2/lunX"),
                            locator(s, "s1", 6, "/mnt/nfs")};
    TestDatasetOp op;
    std::vector<SnapshotGroupParams> groups;
    ASSERT_EQ(op.buildAccessPointGroups(list, members, "", groups), 0) << op.reports();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].snapshotName, "s1");
    EXPECT_EQ(groups[0].fileSystems, (Texts{"/mnt/raw", "/mnt/nfs"}));
    EXPECT_EQ(groups[0].diskGroups, (Texts{"dg1"}));
    // Here the objects follow the order of the access points and are not sorted across them:
    // /mnt/raw gives vol2, dg1 gives vol1 and qt1, and /mnt/nfs gives qtn last.
    EXPECT_EQ(groups[0].protectionObjects, (Texts{"sys1:/vol/vol2/-", "sys1:/vol/vol1/-",
                                                  "sys1:/vol/vol1/qt1", "sys1:/vol/nfsv/qtn"}));
    EXPECT_EQ(groups[1].snapshotName, "s2");
    EXPECT_EQ(groups[1].luns, (Texts{"sys1:/vol/vol2/lunX"}));
    EXPECT_EQ(groups[1].lunPaths, (Texts{"sys1:/vol/vol2/lunX"}));
    // Objects go first, then the strings, then the context; after soap_free the first two calls
    // would have no context to work on.
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

TEST(SnapshotGroups, AccessPointRefusals) {
    ASSERT_TRUE(optest::configure({}));
    struct soap* s = soap_new();
    struct Case {
        KVCommon__SnapshotLocator* locator;
        const char* reports;
    };
    // Each locator gets one step further than the one before: no resource, a resource without a
    // name, a LUN name without system and volume, and a well-formed name that no member has.
    const Case cases[] = {
        {locator(s, "s1", 0, nullptr), "2534:Access point not specified\n|"},
        {locator(s, "s1", 6, nullptr), "2535:Access point name not specified\n|"},
        {locator(s, "s1", 12, "lun1"), "2536:Error: provide long lun name\n|"},
        {locator(s, "s1", 6, "/mnt/none"),
         "2537:Access point /mnt/none is not found in the dataset. Make sure to add them to the "
         "dataset\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reports);
        KVCommon__ArrayOfSnapshotLocator list;
        list.SnapshotLocator = {c.locator};
        TestDatasetOp op;
        std::vector<SnapshotGroupParams> groups;
        EXPECT_EQ(op.buildAccessPointGroups(list, {kRawMember}, "", groups),
                  CRBL_ERROR_DATASET_OPERATION);
        EXPECT_EQ(op.reports(), c.reports);
    }
    // The cases hold pointers into this context, so it can be released only after the loop.
    soap_destroy(s);
    soap_end(s);
    soap_free(s);
}

TEST(SnapshotGroups, GroupIndexAppendsAnEmptyGroupForANewName) {
    std::vector<SnapshotGroupParams> groups(2);
    groups[0].snapshotName = "a";
    groups[1].snapshotName = "b";
    // Neither lookup may leave this 9 in place, so an index that was not written would be noticed.
    size_t index = 9;
    EXPECT_EQ(DatasetOperation::getSnapshotGroupIndex(groups, "b", index), 0);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(DatasetOperation::getSnapshotGroupIndex(groups, "c", index), 0);
    EXPECT_EQ(index, 2u);
    ASSERT_EQ(groups.size(), 3u);
    // The appended group has no name yet. The caller has to set it, or a later lookup of "c" would
    // not find the group.
    EXPECT_EQ(groups[2].snapshotName, "");
    // Every entry is preceded by a space, so a list that is not empty begins with one.
    EXPECT_EQ(DatasetOperation::listToString({"x", "y"}), " x y");
    EXPECT_EQ(DatasetOperation::listToString({}), "");
}

TEST(BackupVersionMembers, QtreePathsGroupedByTheVolumeTheyBeginWith) {
    using Groups = DatasetOperation::QtreeVolumeGroups;
    struct Case {
        std::list<std::string> paths;
        Groups groups;
    };
    // Volumes come in the order of their first path and keep their remainders in input order,
    // slash included: sys1:/vol/volA/qt1 and sys1:/vol/volA/- give volA with "/qt1" and "/-".
    const Case cases[] = {
        {{"sys1:/vol/volA/qt1", "sys1:/vol/volB/qt2", "sys1:/vol/volA/-"},
         {{"sys1:/vol/volA", {"/qt1", "/-"}}, {"sys1:/vol/volB", {"/qt2"}}}},
        // another system whose name ends in this one's, and a volume named with this one's
        // name as prefix, are volumes of their own
        {{"sys1:/vol/vol1/q1", "xsys1:/vol/vol1/q2", "sys1:/vol/vol10/q3", "sys1:/vol/vol1/q4"},
         {{"sys1:/vol/vol1", {"/q1", "/q4"}},
          {"xsys1:/vol/vol1", {"/q2"}},
          {"sys1:/vol/vol10", {"/q3"}}}},
        // the volume path alone
        {{"sys1:/vol/volA", "sys1:/vol/volA/qt1"}, {{"sys1:/vol/volA", {"", "/qt1"}}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The call takes the grouped paths out of the list it is given, so it gets a copy and the
        // constant case stays whole.
        std::list<std::string> paths = c.paths;
        Groups groups;
        int message = 0;
        EXPECT_EQ(DatasetOperation::groupQtreesByVolume(paths, groups, message), 0);
        EXPECT_EQ(groups, c.groups);
        EXPECT_TRUE(paths.empty());
    }
    std::list<std::string> bad = {"sys1:/vol/volA/qt1", "noslash"};
    Groups groups;
    int message = 0;
    // the second path's volume is looked for only after the first volume is taken out
    EXPECT_EQ(DatasetOperation::groupQtreesByVolume(bad, groups, message), CRBL_ERROR_INVALID_NAME);
    // The function is static and has no operation to report to, so the message number comes back
    // through the argument.
    EXPECT_EQ(message, 2775);
}

}  // namespace

namespace {

TEST(BackupQtrees, TheFirstMemberNamingTheAccessPointGivesItsQtrees) {
    ASSERT_TRUE(optest::configure({}));
    // The same mount point as in kRawMember but on vol3. It stands after kRawMember in the list,
    // so its qtree must not appear in the result.
    const std::string otherRaw =
        member("[FS]/mnt/raw[/FS][HV][/HV][VOL]sys1:/vol/vol3/q[/VOL][LUN]lr[/LUN]", "", "ufs",
               "sys1:/vol/vol3");
    const Texts members = {kDiskGroupMember, kRawMember, otherRaw, kNfsMember};
    struct Case {
        int type;
        const char* name;
        int status;
        std::list<std::string> qtrees;
        const char* reports;
    };
    // A name must match as a whole: /mnt/nfs/file is not found although its file system /mnt/nfs
    // is a member. The disk group gives both of its storage places.
    const Case cases[] = {
        {4, "dg1", 0, {"sys1:/vol/vol1/-", "sys1:/vol/vol1/qt1"}, ""},
        // two records name /mnt/raw: the first one counts
        {6, "/mnt/raw", 0, {"sys1:/vol/vol2/-"}, ""},
        {10, "sys1:/vol/nfsv/qtn", 0, {"sys1:/vol/nfsv/qtn"}, ""},
        {9,
         "/mnt/nfs/file",
         CRBL_ERROR_DATASET_OPERATION,
         {},
         "2486:File Spec: /mnt/nfs/file not found in dataset.|"},
        {6,
         "/mnt/none",
         CRBL_ERROR_DATASET_OPERATION,
         {},
         "2486:File Spec: /mnt/none not found in dataset.|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KVCommon__KVStorageResource point;
        point.ResourceType = c.type;
        // ResourceName is a plain char pointer while the cases hold literals, so the call must not
        // write through it.
        point.ResourceName = const_cast<char*>(c.name);
        TestDatasetOp op(KVAPI_DATASET_BACKUP_ADD);
        std::list<std::string> qtrees;
        EXPECT_EQ(op.getQtreesForAccessPoints(point, members, qtrees), c.status);
        // A failed lookup must also leave the list empty, not half filled.
        EXPECT_EQ(qtrees, c.qtrees);
        EXPECT_EQ(op.reports(), c.reports);
    }
}

}  // namespace
