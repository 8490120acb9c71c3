// Cluster-mode volume, clone, aggregate, option, directory and qtree operations against a
// simulated holmrack, and against a server of the test's own for long listings and replies no
// holmrack gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/sbl/adapter/cluster_vol_fixture.h"

using namespace clustervol;
using clusterops::onlyReport;

namespace {

constexpr int kBadInput = 242260;
constexpr int kInternal = 629;

std::vector<std::string> names(const std::list<QuillonVolumeInfo>& volumes) {
    std::vector<std::string> out;
    for (const auto& v : volumes) out.push_back(v.name);
    return out;
}

std::vector<std::string> names(const std::list<QuillonFileInfo>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    return out;
}

const QuillonVolumeInfo* find(const std::list<QuillonVolumeInfo>& volumes, const std::string& n) {
    for (const auto& v : volumes)
        if (v.name == n) return &v;
    return nullptr;
}

std::string volumeRecord(const std::string& name, const std::string& junction,
                         const std::string& type = "rw") {
    return "<volume-attributes><volume-id-attributes><volume-id-attributes><name>" + name +
           "</name><type>" + type + "</type><junction-path>" + junction +
           "</junction-path></volume-id-attributes></volume-id-attributes></volume-attributes>";
}

std::string fileRecord(const std::string& name, bool junction, const std::string& perm = "755") {
    return "<file-info><name>" + name + "</name><file-type>directory</file-type><perm>" + perm +
           "</perm><is-junction>" + (junction ? "true" : "false") + "</is-junction></file-info>";
}

}  // namespace

// ---- against the simulated holmrack ----

TEST_F(VolOps, VolumeListGivesJunctionsPoliciesAndSkipsTransientVolumes) {
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    ASSERT_EQ(adapter.volume_list_info(volumes, junctions), 0) << onlyReport(op);
    std::vector<std::string> got = names(volumes);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"loose", "vol0", "vol1", "vol2", "vol3"}));
    EXPECT_EQ(junctions,
              (QuillonJunctionMap{
                  {"/", "vol0"}, {"/vol1", "vol1"}, {"/vol1/vol2", "vol2"}, {"/vol3", "vol3"}}));
    const QuillonVolumeInfo* vol3 = find(volumes, "vol3");
    ASSERT_NE(vol3, nullptr);
    EXPECT_EQ(vol3->exportPolicy, "pol1");
    EXPECT_EQ(vol3->state, "online");
    EXPECT_EQ(vol3->sizeTotal, 1ull << 30);
    EXPECT_TRUE(vol3->cloneParentVolume.empty());
    const QuillonVolumeInfo* loose = find(volumes, "loose");
    ASSERT_NE(loose, nullptr);
    EXPECT_TRUE(loose->junctionPath.empty());
    for (const auto& v : volumes) {
        EXPECT_TRUE(v.isFlexible) << v.name;
        EXPECT_TRUE(v.cloneChildren.empty()) << v.name;
    }
    std::string sent = hv1.lastRequest("volume-get-iter");
    EXPECT_TRUE(has(sent, "<max-records>10000</max-records>")) << sent;
    EXPECT_FALSE(has(sent, "<tag>")) << sent;
    EXPECT_TRUE(has(sent, "<volume-export-attributes>")) << sent;
}

TEST_F(VolOps, CloneMountedAtItsJunctionThenUnmountedOfflineAndDestroyed) {
    ASSERT_EQ(adapter.snapshot_create("base", "vol1"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.volume_clone_create("vol1", "base", "c1", "/c1", 2), 0) << onlyReport(op);
    std::string sent = hv1.lastRequest("volume-clone-create");
    EXPECT_TRUE(has(sent, "<junction-path>/c1</junction-path>")) << sent;
    EXPECT_TRUE(has(sent, "<junction-active>true</junction-active>")) << sent;
    EXPECT_TRUE(has(sent, "<space-reserve>none</space-reserve>")) << sent;

    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    ASSERT_EQ(adapter.volume_list_info(volumes, junctions), 0) << onlyReport(op);
    const QuillonVolumeInfo* c1 = find(volumes, "c1");
    ASSERT_NE(c1, nullptr);
    EXPECT_EQ(c1->cloneParentVolume, "vol1");
    EXPECT_EQ(c1->cloneParentSnapshot, "base");
    EXPECT_EQ(junctions["/c1"], "c1");
    ASSERT_EQ(adapter.free_volume_list_info(volumes, junctions), 0);
    EXPECT_TRUE(volumes.empty() && junctions.empty());

    // Without a junction path the clone is not mounted: neither field is sent.
    ASSERT_EQ(adapter.volume_clone_create("vol1", "base", "c2", "", 0), 0) << onlyReport(op);
    sent = hv1.lastRequest("volume-clone-create");
    EXPECT_FALSE(has(sent, "junction")) << sent;

    ASSERT_EQ(adapter.volume_offline("c1"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.volume_list_info(volumes, junctions), 0);
    ASSERT_NE(find(volumes, "c1"), nullptr);
    EXPECT_EQ(find(volumes, "c1")->state, "offline");
    EXPECT_TRUE(find(volumes, "c1")->junctionPath.empty());
    EXPECT_EQ(junctions.count("/c1"), 0u);
    sent = hv1.lastRequest("volume-unmount");
    EXPECT_TRUE(has(sent, "<volume-name>c1</volume-name>") && has(sent, "<force>true</force>"))
        << sent;
    ASSERT_EQ(adapter.volume_online("c1"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.volume_offline("c1"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.volume_destroy("c1"), 0) << onlyReport(op);
    adapter.free_volume_list_info(volumes, junctions);
    ASSERT_EQ(adapter.volume_list_info(volumes, junctions), 0);
    EXPECT_EQ(find(volumes, "c1"), nullptr);
}

TEST_F(VolOps, FailedUnmountNeverSendsTheOffline) {
    // A failure without a reason is reported as a test point's.
    for (std::string reason : {"Volume vol3 is busy", ""}) {
        SCOPED_TRACE(reason);
        op.clearErrorReports();
        hv1.clearFaults();
        ASSERT_FALSE(hv1.fault("volume-unmount", 13115, reason).empty());
        const int offlines = hv1.calls("volume-offline");
        EXPECT_EQ(adapter.volume_offline("vol3"), 218626) << "13115 is an invalid argument";
        EXPECT_EQ(hv1.calls("volume-offline"), offlines);
        EXPECT_EQ(onlyReport(op),
                  "9077 218626 2 Failed to unmount volume vol3 on storage system "
                  "hv1 : " +
                      (reason.empty() ? "Testpoint error" : reason) + "\n");
    }
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    ASSERT_EQ(adapter.volume_list_info(volumes, junctions), 0);
    ASSERT_NE(find(volumes, "vol3"), nullptr);
    EXPECT_EQ(find(volumes, "vol3")->state, "online");
    EXPECT_EQ(junctions["/vol3"], "vol3");
}

// "Volume in use." is another operation on the parent: the create is sent again.
TEST_F(VolOps, CloneCreateRetriesOnlyWhileTheVolumeIsInUse) {
    // The settings go back to the world's own whatever the outcome.
    struct Restore {
        ~Restore() { adaptertest::started().world.configure(); }
    } restore;
    ASSERT_TRUE(adaptertest::started().world.configure(
        {{"volume-clone-retry", "2"}, {"volume-clone-retry-sleep", "0"}}));
    ASSERT_EQ(adapter.snapshot_create("r", "vol3"), 0) << onlyReport(op);
    struct Case {
        const char* reason;
        int faults;  // failing answers before the call passes
        int status;
        int sent;
    } cases[] = {
        {"Volume in use. Try again later", 1, 0, 2},
        {"Volume in use.", 2, 0, 3},
        {"Volume in use.", 3, 218629, 3},  // the limit of 2 retries is reached
        {"No space left in the aggregate", 1, 218629, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reason) + " x" + std::to_string(c.faults));
        hv1.clearFaults();
        op.clearErrorReports();
        ASSERT_FALSE(hv1.fault("volume-clone-create", 13114, c.reason, 1, c.faults).empty());
        const int before = hv1.calls("volume-clone-create");
        std::string clone = "rc" + std::to_string(n++);
        EXPECT_EQ(adapter.volume_clone_create("vol3", "r", clone, "", 1), c.status);
        EXPECT_EQ(hv1.calls("volume-clone-create") - before, c.sent);
        if (c.status == 0)
            EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
        else
            EXPECT_TRUE(has(onlyReport(op), "9019 218629 2 Failed to create volume clone " + clone +
                                                " on storage system hv1 : " + c.reason))
                << onlyReport(op);
    }
}

TEST_F(VolOps, ContainerAggregateSpaceRootAndOptions) {
    std::string aggregate;
    ASSERT_EQ(adapter.volume_container_aggr("vol1", aggregate), 0) << onlyReport(op);
    EXPECT_EQ(aggregate, "aggr1");
    uint64_t available = 7;
    ASSERT_EQ(adapter.aggr_space_info("aggr1", available), 0) << onlyReport(op);
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, 100ull << 30);
    // An aggregate not assigned to the holmrack leaves the caller's value.
    available = 7;
    EXPECT_EQ(adapter.aggr_space_info("aggr9", available), 0);
    EXPECT_EQ(available, 7u);
    std::string root;
    ASSERT_EQ(adapter.volume_get_root_name(root), 0) << onlyReport(op);
    EXPECT_EQ(root, "vol0");
    ASSERT_EQ(adapter.vol_set_option("vol1", "nosnap", "on"), 0);
    std::map<std::string, std::string> options;
    ASSERT_EQ(adapter.volume_options_list_info("vol1", options), 0) << onlyReport(op);
    EXPECT_EQ(options["nosnap"], "on");
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);

    // A failed option is only traced; a failed container lookup is reported.
    EXPECT_NE(adapter.vol_set_option("nosuchvol", "nosnap", "on"), 0);
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
    EXPECT_EQ(adapter.volume_container_aggr("nosuchvol", aggregate), 218006);
    EXPECT_TRUE(has(onlyReport(op), "9021 ")) << onlyReport(op);
}

TEST_F(VolOps, DirectoryListingLeavesOutJunctionsAndTheSnapshotDirectory) {
    std::list<QuillonFileInfo> files;
    ASSERT_EQ(adapter.file_list_directory("/vol/vol1", files), 0) << onlyReport(op);
    // The qtrees are directories of the volume; vol2, mounted inside it, is a junction.
    EXPECT_EQ(names(files), (std::vector<std::string>{".", "..", "dir1", "etc", "q1", "q2"}));
    for (const auto& f : files) EXPECT_EQ(f.fileType, "directory") << f.name;
    bool only = true;
    ASSERT_EQ(adapter.checkIfOnlyJunctionsExists("/vol/vol1", only), 0);
    EXPECT_FALSE(only);

    files.clear();
    ASSERT_EQ(adapter.file_list_directory("/vol/vol1/dir1", files), 0) << onlyReport(op);
    ASSERT_EQ(names(files), (std::vector<std::string>{".", "..", "a.txt"}));
    EXPECT_EQ(files.back().fileType, "file");

    // A missing directory fails with its report; the junction check only traces.
    files.clear();
    EXPECT_NE(adapter.file_list_directory("/vol/vol1/none", files), 0);
    EXPECT_TRUE(has(onlyReport(op), "9071 ")) << onlyReport(op);
    op.clearErrorReports();
    only = false;
    EXPECT_NE(adapter.checkIfOnlyJunctionsExists("/vol/vol1/none", only), 0);
    EXPECT_FALSE(only);
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
}

TEST_F(VolOps, QtreesOfAVolumeWithAndWithoutStatus) {
    ASSERT_EQ(adapter.file_create_qtree("q3", "vol1"), 0) << onlyReport(op);
    std::list<std::string> qtrees;
    std::list<QuillonQtreeStatus> status;
    ASSERT_EQ(adapter.get_qtree_list("vol1", qtrees, status, true), 0);
    EXPECT_EQ(qtrees, (std::list<std::string>{"q1", "q2", "q3"}));
    ASSERT_EQ(status.size(), 3u);
    EXPECT_EQ(status.front().qtree, "q1");
    EXPECT_EQ(status.front().status, "normal");
    EXPECT_TRUE(has(hv1.lastRequest("qtree-list-iter"), "<status")) << "status asked for";

    qtrees.clear();
    status.clear();
    ASSERT_EQ(adapter.get_qtree_list("vol3", qtrees, status, false), 0);
    EXPECT_TRUE(qtrees.empty());
    EXPECT_FALSE(has(hv1.lastRequest("qtree-list-iter"), "<status")) << "no status asked for";

    EXPECT_NE(adapter.file_create_qtree("q1", "vol1"), 0);
    EXPECT_TRUE(has(onlyReport(op), "9055 218") &&
                has(onlyReport(op), "Failed to create qtree vol1/q1 on storage system hv1 : "))
        << onlyReport(op);
}

// ---- against a server of the test's own ----

TEST(ClusterVolumePages, SecondPageCarriesTheTagAndItsOutcomeDecides) {
    struct Case {
        const char* name;
        std::string second;  // the second page's answer
        int status;
        size_t listed;
        const char* report;  // expected report's beginning, or empty
    } cases[] = {
        {"last page", iterPage({volumeRecord("v3", "/v3")}, ""), 0, 3, ""},
        {"failure keeps the first page", FakeHv::failed(13115, "bad tag"), 218626, 2,
         "9017 218626 2 Failed to get volume list on storage system fake1 : bad tag"},
        {"records without entries",
         FakeHv::passed("<num-records>4</num-records><next-tag>t9</next-tag>"), kInternal, 2, ""},
        {"the same tag again", iterPage({volumeRecord("v3", "/v3")}, "t1"), kInternal, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        optest::TestOperation op{SNAP_CREATE};
        FakeHv hv(&op);
        hv.answer = [&](const std::string&, const std::string& body) {
            if (field(body, "tag").empty())
                return iterPage({volumeRecord("v1", "/v1"), volumeRecord("v2", "", "tmp"),
                                 volumeRecord("v2", "")},
                                "t1");
            return c.second;
        };
        std::list<QuillonVolumeInfo> volumes;
        QuillonJunctionMap junctions;
        EXPECT_EQ(hv.adapter.volume_list_info(volumes, junctions), c.status);
        EXPECT_EQ(volumes.size(), c.listed);
        std::vector<std::string> sent = hv.requests("volume-get-iter");
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(field(sent[1], "tag"), "t1");
        EXPECT_EQ(junctions.count("/v1"), 1u);
        if (*c.report)
            EXPECT_TRUE(has(onlyReport(op), c.report)) << onlyReport(op);
        else
            EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
    }
}

TEST(ClusterVolumeReplies, SplitEstimateStatusAndContainerAnswers) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    std::string reply;
    hv.answer = [&](const std::string&, const std::string&) { return reply; };

    uint64_t bytes = 11;
    reply = FakeHv::passed(
        "<clone-split-estimate><clone-split-estimate-info><estimate-blocks>5"
        "</estimate-blocks></clone-split-estimate-info></clone-split-estimate>");
    EXPECT_EQ(hv.adapter.volume_clone_splitestimate("c1", bytes), 0);
    EXPECT_EQ(bytes, 20480u);
    bytes = 11;
    reply = FakeHv::passed("<clone-split-estimate></clone-split-estimate>");
    EXPECT_EQ(hv.adapter.volume_clone_splitestimate("c1", bytes), kInternal);
    EXPECT_EQ(bytes, 11u);

    int32_t pct = -1, done = -1, total = -1;
    reply = FakeHv::passed(
        "<clone-split-details><clone-split-detail-info><name>other</name>"
        "<inode-percentage-complete>40</inode-percentage-complete>"
        "<inodes-processed>4</inodes-processed><inodes-total>10</inodes-total>"
        "</clone-split-detail-info></clone-split-details>");
    EXPECT_EQ(hv.adapter.volume_clone_split_status("c1", pct, done, total), 0);
    EXPECT_EQ(pct, 40);
    EXPECT_EQ(done, 4);
    EXPECT_EQ(total, 10);
    reply = FakeHv::passed("");
    EXPECT_EQ(hv.adapter.volume_clone_split_status("c1", pct, done, total), kInternal);
    EXPECT_EQ(pct, 40);

    std::string aggregate;
    reply = FakeHv::passed("<containing-aggregate></containing-aggregate>");
    EXPECT_EQ(hv.adapter.volume_container_aggr("c1", aggregate), 242002);
    reply = FakeHv::passed("<options></options>");
    std::map<std::string, std::string> options;
    EXPECT_EQ(hv.adapter.volume_options_list_info("c1", options), kInternal);
    // The root volume may come back empty: that is no failure here.
    std::string root = "x";
    reply = FakeHv::passed("");
    EXPECT_EQ(hv.adapter.volume_get_root_name(root), 0);
    EXPECT_EQ(root, "");
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
}

TEST(ClusterDirectoryReplies, JunctionsOnlyAndPermissions) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    std::string first, second;
    hv.answer = [&](const std::string&, const std::string& body) {
        return field(body, "tag").empty() ? first : second;
    };
    // ".", "..", ".snapshot" and two junctions on two pages.
    first =
        iterPage({fileRecord(".", false), fileRecord("..", false), fileRecord("j1", true)}, "p2");
    second = iterPage({fileRecord(".snapshot", false), fileRecord("j2", true)}, "");
    bool only = false;
    EXPECT_EQ(hv.adapter.checkIfOnlyJunctionsExists("/vol/v/d", only), 0);
    EXPECT_TRUE(only);
    std::list<QuillonFileInfo> files;
    EXPECT_EQ(hv.adapter.file_list_directory("/vol/v/d", files), 0);
    EXPECT_EQ(names(files), (std::vector<std::string>{".", ".."}));
    EXPECT_EQ(field(hv.requests("file-list-directory-iter")[1], "tag"), "p2");

    // A plain entry among junctions ends the check at once.
    first = iterPage({fileRecord("j1", true), fileRecord("plain", false)}, "p2");
    const size_t before = hv.requestCount();
    only = true;
    EXPECT_EQ(hv.adapter.checkIfOnlyJunctionsExists("/vol/v/d", only), 0);
    EXPECT_FALSE(only);
    EXPECT_EQ(hv.requestCount() - before, 1u);

    struct Perm {
        const char* text;
        int32_t value;
    } perms[] = {{"755", 755}, {"", 0}, {"0644", 644}, {"7x5", 7}, {"abc", 0}};
    for (const Perm& p : perms) {
        first = iterPage({fileRecord("f", false, p.text)}, "");
        files.clear();
        ASSERT_EQ(hv.adapter.file_list_directory("/vol/v/d", files), 0);
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files.front().permissions, p.value) << p.text;
    }

    // A page without its entries ends each listing with 629.
    first = FakeHv::passed("<num-records>0</num-records>");
    files.clear();
    EXPECT_EQ(hv.adapter.file_list_directory("/vol/v/d", files), kInternal);
    EXPECT_EQ(hv.adapter.checkIfOnlyJunctionsExists("/vol/v/d", only), kInternal);
    std::list<std::string> qtrees;
    std::list<QuillonQtreeStatus> status;
    EXPECT_EQ(hv.adapter.get_qtree_list("v", qtrees, status, false), kInternal);
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
}

// Arguments no request may be sent with are refused with a report, and nothing is sent.
TEST(ClusterVolumeInput, RefusedBeforeAnyRequest) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    FilerQuillonHolmrack& a = hv.adapter;
    uint64_t bytes = 0;
    int32_t x = 0;
    std::string text;
    std::list<QuillonFileInfo> files;
    std::list<std::string> qtrees;
    std::list<QuillonQtreeStatus> status;
    std::map<std::string, std::string> options;
    bool flag = true;
    struct Case {
        const char* name;
        std::function<int()> call;
        int32_t message;  // 0: no report
    } cases[] = {
        {"clone without parent", [&] { return a.volume_clone_create("", "s", "c", "", 0); }, 9019},
        {"clone without snapshot", [&] { return a.volume_clone_create("p", "", "c", "", 0); },
         9019},
        {"clone without name", [&] { return a.volume_clone_create("p", "s", "", "", 0); }, 9019},
        {"clone of unknown reserve", [&] { return a.volume_clone_create("p", "s", "c", "", 3); },
         9019},
        {"split", [&] { return a.volume_clone_split(""); }, 9020},
        {"estimate", [&] { return a.volume_clone_splitestimate("", bytes); }, 9024},
        {"split status", [&] { return a.volume_clone_split_status("", x, x, x); }, 9025},
        {"offline", [&] { return a.volume_offline(""); }, 9026},
        {"online", [&] { return a.volume_online(""); }, 9027},
        {"destroy", [&] { return a.volume_destroy(""); }, 9028},
        {"container", [&] { return a.volume_container_aggr("", text); }, 9021},
        {"aggregate", [&] { return a.aggr_space_info("", bytes); }, 9022},
        {"options", [&] { return a.volume_options_list_info("", options); }, 9076},
        {"option without value", [&] { return a.vol_set_option("v", "o", ""); }, 0},
        {"listing", [&] { return a.file_list_directory("", files); }, 9071},
        {"junction check", [&] { return a.checkIfOnlyJunctionsExists("", flag); }, 0},
        {"qtree list", [&] { return a.get_qtree_list("", qtrees, status, true); }, 0},
        {"qtree create", [&] { return a.file_create_qtree("", "v"); }, 9055},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op.clearErrorReports();
        EXPECT_EQ(c.call(), kBadInput);
        if (c.message != 0)
            EXPECT_TRUE(has(onlyReport(op), std::to_string(c.message) + " 242260 2 "))
                << onlyReport(op);
        else
            EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
    }
    EXPECT_EQ(hv.requestCount(), 0u);
}

TEST(ClusterDirectoryConstants, AnsweredWithoutARequest) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    int32_t records = 0, count = 0;
    std::string tag;
    std::list<QuillonFileInfo> files;
    EXPECT_EQ(hv.adapter.file_list_directory_iter_start("/vol/v", records, tag), 1);
    EXPECT_EQ(hv.adapter.file_list_directory_iter_next(10, "t", files, count), 1);
    EXPECT_EQ(hv.adapter.file_list_directory_iter_end("t"), 1);
    for (bool preset : {false, true}) {
        bool found = preset;
        EXPECT_EQ(hv.adapter.find_in_qtree("/vol/v/q/f", found), 0);
        EXPECT_EQ(found, preset);
    }
    EXPECT_EQ(hv.requestCount(), 0u);
    EXPECT_TRUE(op.errorReports.empty());
}
