// Cluster-mode snapshot, file, consistency-group and replication operations against a
// simulated holmrack, and against a server of the test's own where a holmrack's answer must be
// of the test's choosing (paging, storage OS releases).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

#include "tests/sbl/adapter/cluster_vol_fixture.h"

using namespace clustervol;
using clusterops::onlyReport;

namespace {

// Status the adapter returns when it refuses the arguments itself. The tests that use it also
// check that the fake server got no request for the refused call.
constexpr int kBadInput = 242260;

// Keeps the order of the listing and any duplicates; the other fields are dropped because most
// checks here only ask whether a name is present.
std::vector<std::string> names(const std::list<QuillonSnapshotInfo>& snapshots) {
    std::vector<std::string> out;
    for (const auto& s : snapshots) out.push_back(s.name);
    return out;
}

// Matches whole names, so "s1" is not found in a list that holds only "s10". Testing for
// membership lets the checks pass whatever other snapshots the volume holds.
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// Folds a read's three outcomes into one comparable text: "failed 218624" for a non-zero status,
// "none" for success without a buffer, and otherwise the text, a bar and the reported length. Text
// "first" of five bytes gives "first|5", and an empty piece gives "|0". Because the length starts
// at -1, a call that sets the buffer but not the length shows up as "|-1".
std::string read(FilerQuillonHolmrack& adapter, const std::string& path, int32_t offset = 0) {
    char* data = nullptr;
    int32_t length = -1;
    int status = adapter.ascii_file_read(path, 4096, offset, length, data);
    std::string out = status != 0       ? "failed " + std::to_string(status)
                      : data == nullptr ? "none"
                                        : std::string(data) + "|" + std::to_string(length);
    // The text has been copied into out by now. The buffer is the caller's to release, and it must
    // come from malloc or its kin; after a failure or "none" the pointer may still be null, which
    // free accepts.
    free(data);
    return out;
}

// Builds one relationship record for a fake reply. Locations are written as system:volume, so
// "fake1:v1" fills source-location whole and source-volume with "v1". The values go in unescaped
// and must therefore hold no markup characters.
std::string echolineRecord(const std::string& source, const std::string& destination,
                           const std::string& state = "mirrored",
                           const std::string& status = "idle") {
    // Takes what follows the first colon. Without a colon, find gives npos, npos + 1 wraps to 0
    // and the whole text is returned.
    auto volume = [](const std::string& location) {
        return location.substr(location.find(':') + 1);
    };
    return "<echoline-info><source-location>" + source + "</source-location><source-volume>" +
           volume(source) + "</source-volume><destination-location>" + destination +
           "</destination-location><destination-volume>" + volume(destination) +
           "</destination-volume><mirror-state>" + state + "</mirror-state><relationship-status>" +
           status + "</relationship-status></echoline-info>";
}

}  // namespace

// ---- snapshots and files on the simulated holmrack ----

TEST_F(VolOps, SnapshotsCreatedRenamedListedAndDeleted) {
    ASSERT_EQ(adapter.snapshot_create("s1", "vol3"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.snapshot_create("s2", "vol3"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.snapshot_rename("s2", "s3", "vol3"), 0) << onlyReport(op);
    std::list<QuillonSnapshotInfo> snapshots;
    ASSERT_EQ(adapter.snapshot_list_info(snapshots, false, "vol3"), 0) << onlyReport(op);
    std::vector<std::string> listed = names(snapshots);
    // The old name must be gone as well as the new one present, which tells a rename from a copy.
    EXPECT_TRUE(contains(listed, "s1") && contains(listed, "s3") && !contains(listed, "s2"));
    for (const auto& s : snapshots) {
        EXPECT_GT(s.accessTime, 0) << s.name;
        EXPECT_FALSE(s.busy) << s.name;
    }
    ASSERT_EQ(adapter.snapshot_delete("s1", "vol3"), 0) << onlyReport(op);
    // Emptied before reuse so that entries of the first listing, s1 among them, cannot be taken
    // for part of the second answer.
    snapshots.clear();
    ASSERT_EQ(adapter.snapshot_list_info(snapshots, true, "vol3"), 0);
    EXPECT_FALSE(contains(names(snapshots), "s1"));
    EXPECT_TRUE(contains(names(snapshots), "s3"));

    // Renaming a snapshot that does not exist must fail, and the report names the old name only;
    // the wanted new name s9 must not appear in it.
    EXPECT_NE(adapter.snapshot_rename("gone", "s9", "vol3"), 0);
    EXPECT_TRUE(has(onlyReport(op), "9047 ") &&
                has(onlyReport(op), "Failed to rename snapshot gone on storage system hv1 : ") &&
                !has(onlyReport(op), "s9"))
        << onlyReport(op);
}

TEST_F(VolOps, FilesWrittenReadRestoredAndDeleted) {
    const std::string path = "/vol/vol3/notes.txt";
    // The last argument chooses between replacing (false) and appending (true): four bytes
    // replaced, then four appended, make the eight that the next read expects.
    ASSERT_EQ(adapter.ascii_file_write(path, "one\n", false), 0);
    ASSERT_EQ(adapter.ascii_file_write(path, "two\n", true), 0);
    EXPECT_EQ(read(adapter, path), "one\ntwo\n|8");
    // At the end of the file the caller gets an empty text, not none.
    EXPECT_EQ(read(adapter, path, 8), "|0");
    // The flag asks for replacement, yet an empty text must leave the file alone. The snapshot
    // taken next relies on that, since restoring from it has to bring back the same eight bytes.
    EXPECT_EQ(adapter.ascii_file_write(path, "", false), 0) << "nothing to write";

    ASSERT_EQ(adapter.snapshot_create("before", "vol3"), 0);
    // Replaces the content after the snapshot, so the old text can only come back through the
    // restore.
    ASSERT_EQ(adapter.ascii_file_write(path, "changed", false), 0);
    ASSERT_EQ(adapter.snapshot_restore_file(path, "", "before"), 0) << onlyReport(op);
    EXPECT_EQ(read(adapter, path), "one\ntwo\n|8");
    // An empty restore path means restoring in place, and the element must then be left out of the
    // request altogether, not sent empty.
    EXPECT_FALSE(has(hv1.lastRequest("snapshot-restore-file"), "restore-path"));

    // The mode is a text of octal digits; the refused-arguments test at the end shows that "rwx"
    // is not accepted.
    ASSERT_EQ(adapter.file_create_directory("/vol/vol3/d1", "0755"), 0) << onlyReport(op);
    ASSERT_EQ(adapter.file_delete_dir("/vol/vol3/d1", true), 0) << onlyReport(op);
    ASSERT_EQ(adapter.file_delete(path, true), 0) << onlyReport(op);
    EXPECT_EQ(read(adapter, path), "failed 218624") << "a missing file is errno 2";
    EXPECT_TRUE(op.errorReports.empty()) << "reading only traces: " << onlyReport(op);
}

// As in classic mode, a piece of a file in a snapshot is read once per operation until the
// process sends a change (the snapshot deleted and made again under its name shows the new
// file); a live file is read each time.
TEST_F(VolOps, ASnapshotsFileIsReadOncePerOperationUntilAChange) {
    const std::string live = "/vol/vol3/keep.txt";
    const std::string inside = "/vol/vol3/.snapshot/keep1/keep.txt";
    ASSERT_EQ(adapter.ascii_file_write(live, "first", false), 0);
    ASSERT_EQ(adapter.snapshot_create("keep1", "vol3"), 0) << onlyReport(op);
    // The checks use differences from this count, so reads that the simulator served earlier do
    // not matter.
    const int before = hv1.calls("file-read-file");
    EXPECT_EQ(read(adapter, inside), "first|5");
    EXPECT_EQ(read(adapter, inside), "first|5");
    EXPECT_EQ(read(adapter, inside, 5), "|0");
    EXPECT_EQ(read(adapter, inside, 5), "|0");
    // Four reads cost two requests: one for the piece at offset 0 and one for the piece at offset
    // 5. The offset is thus part of what identifies a kept piece, and the empty answer at the end
    // of the file is kept like any other.
    EXPECT_EQ(hv1.calls("file-read-file") - before, 2);

    // The live file gets new text before the snapshot is remade, so a stale kept piece would show
    // as "first|5" under the unchanged snapshot path.
    ASSERT_EQ(adapter.ascii_file_write(live, "second", false), 0);
    ASSERT_EQ(adapter.snapshot_delete("keep1", "vol3"), 0);
    ASSERT_EQ(adapter.snapshot_create("keep1", "vol3"), 0);
    EXPECT_EQ(read(adapter, inside), "second|6");
    EXPECT_EQ(read(adapter, live), "second|6");
    EXPECT_EQ(read(adapter, live), "second|6");
    // The two requests from before, one for the remade snapshot's file and two for the live file,
    // which is fetched again even though nothing changed between its two reads.
    EXPECT_EQ(hv1.calls("file-read-file") - before, 5);
    EXPECT_EQ(adapter.snapshot_delete("keep1", "vol3"), 0);
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
}

// Removing what may not be there: the call is made and its status answered either way; only
// the check decides whether the failure is reported.
TEST_F(VolOps, MissingFileDeleteAnswersTheFailureAndReportsOnlyWhenChecked) {
    // Covers both kinds of target with the check on and off. An empty report text means that no
    // report is expected.
    struct Case {
        bool directory, check;
        const char* report;
    } cases[] = {
        {false, false, ""},
        {false, true,
         "9054 218624 2 Failed to delete file /vol/vol3/none on storage system hv1 : "},
        {true, false, ""},
        {true, true,
         "9056 218624 2 Failed to delete directory /vol/vol3/none on storage system hv1 : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.directory ? "directory" : "file") + (c.check ? " checked" : ""));
        // Reports pile up in the operation, and onlyReport gives the numbered form only when there
        // is exactly one, so each round starts with none.
        op.clearErrorReports();
        const char* call = c.directory ? "file-delete-directory" : "file-delete-file";
        const int before = hv1.calls(call);
        int status = c.directory ? adapter.file_delete_dir("/vol/vol3/none", c.check)
                                 : adapter.file_delete("/vol/vol3/none", c.check);
        EXPECT_EQ(status, 218624);
        // Exactly one request shows that the call is neither skipped when unchecked nor repeated
        // after the failure.
        EXPECT_EQ(hv1.calls(call) - before, 1);
        if (*c.report)
            EXPECT_TRUE(has(onlyReport(op), c.report)) << onlyReport(op);
        else
            EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
    }
}

TEST_F(VolOps, ConsistencyGroupSnapshotsEveryVolumeAtOnce) {
    int32_t id = -1;
    ASSERT_EQ(adapter.cg_start("cg1", "relaxed", {"vol1", "vol3"}, id), 0) << onlyReport(op);
    std::string sent = hv1.lastRequest("cg-start");
    EXPECT_TRUE(has(sent, "vol1") && has(sent, "vol3")) << sent;
    // The start hands out the id and the commit closes the group. Only after the commit are the
    // volumes searched for the snapshot, which carries the same name, cg1, in each of them.
    ASSERT_EQ(adapter.cg_commit(id), 0) << onlyReport(op);
    for (const char* volume : {"vol1", "vol3"}) {
        std::list<QuillonSnapshotInfo> snapshots;
        ASSERT_EQ(adapter.snapshot_list_info(snapshots, true, volume), 0);
        EXPECT_TRUE(contains(names(snapshots), "cg1")) << volume;
    }
    EXPECT_NE(adapter.cg_commit(id), 0) << "a committed group is gone";
    // Comparing the start of the text also proves that this is the only report: with none or
    // several, onlyReport begins with "reports:" instead.
    EXPECT_EQ(onlyReport(op).substr(0, 5), "9805 ");
    EXPECT_TRUE(has(onlyReport(op),
                    "Failed to commit CG " + std::to_string(id) + " on storage system hv1:"))
        << onlyReport(op);

    op.clearErrorReports();
    ASSERT_EQ(adapter.strafs_sync({"vol1"}), 0) << onlyReport(op);
    ASSERT_EQ(adapter.strafs_sync({}), 0) << onlyReport(op);
    // The missing closing bracket is deliberate in effect: "<volumes" matches an open element as
    // well as a self-closed one.
    EXPECT_TRUE(has(hv1.lastRequest("strafs-sync"), "<volumes")) << "an empty list is sent";
}

// ---- replication on the simulated holmrack ----

TEST_F(VolOps, RelationshipsOfAVolumeOrALocation) {
    // By volume name, a relationship is found from either end: vol1 is the source of its one, vol3
    // the destination of its one. By location, the full system:volume text is needed. Finding
    // nothing is still status 0.
    struct Case {
        const char* asked;
        bool byLocation;
        std::vector<std::string> sources;
    } cases[] = {
        {"vol1", false, {"hv1:vol1"}},
        {"vol3", false, {"hv8:src"}},
        {"hv1:vol3", true, {"hv8:src"}},
        {"vol3", true, {}},  // a volume name is no location
        {"vol2", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.asked) + (c.byLocation ? " by location" : ""));
        std::list<EcholineStatusInfo> relationships;
        ASSERT_EQ(adapter.echoline_get_status(c.asked, relationships, c.byLocation), 0)
            << onlyReport(op);
        std::vector<std::string> sources;
        for (const auto& r : relationships) sources.push_back(r.source);
        // Compares the whole list, so an extra, missing or repeated relationship fails too.
        EXPECT_EQ(sources, c.sources);
    }
    std::list<EcholineStatusInfo> relationships;
    ASSERT_EQ(adapter.echoline_get_status("vol1", relationships, false), 0);
    ASSERT_EQ(relationships.size(), 1u);
    EXPECT_EQ(relationships.front().destination, "hv9:vol1_m");
    EXPECT_EQ(relationships.front().baseSnapshot, "hv9_vol1_m.1");
    EXPECT_EQ(relationships.front().state, "mirrored");
    EXPECT_EQ(relationships.front().status, "idle");

    // Source, broken and moving start as the opposite of what is expected, so a flag the call did
    // not write would fail the checks.
    bool destination = true, source = true, broken = false, moving = true;
    ASSERT_EQ(adapter.echoline_volume_status("vol3", destination, source, broken, moving), 0);
    EXPECT_TRUE(destination);
    EXPECT_FALSE(source);
    EXPECT_TRUE(broken);
    EXPECT_FALSE(moving);
    // The flags are passed on with vol3's answers in them, destination and broken still true. A
    // volume without relationships must clear them, not leave the previous volume's values.
    ASSERT_EQ(adapter.echoline_volume_status("vol2", destination, source, broken, moving), 0);
    EXPECT_FALSE(destination || source || broken || moving);
}

// ---- against a server of the test's own ----

// Releases before 8.2 keep no relationship list; later ones are asked, 9.0 and 10.1 too.
TEST(ClusterReplication, ReleasesComparedAsVersions) {
    // The pairs catch a comparison that takes the numbers separately: 7.3 has a minor above 2 but
    // is too old, while 9.0 and 10.1 have a minor below 2 and are new enough.
    struct Case {
        int major, minor;
        bool asked;
    } cases[] = {{8, 1, false}, {7, 3, false}, {8, 2, true},
                 {9, 0, true},  {9, 1, true},  {10, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        optest::TestOperation op{SNAP_CREATE};
        FakeHv hv(&op);
        hv.adapter.setRelease(c.major, c.minor);
        hv.answer = [](const std::string&, const std::string&) {
            return iterPage({echolineRecord("fake1:v1", "far:v1_m", "broken-off", "transferring")},
                            "");
        };
        std::list<EcholineStatusInfo> relationships;
        EXPECT_EQ(hv.adapter.echoline_get_status("v1", relationships, false), 0);
        // Each flag starts opposite to what the record above would give (not the destination, but
        // source, broken and moving), so the checks below can tell written flags from untouched
        // ones.
        bool destination = true, source = false, broken = false, moving = false;
        EXPECT_EQ(hv.adapter.echoline_volume_status("v1", destination, source, broken, moving), 0);
        // One request for each of the two adapter calls; the empty tag in the reply ends the
        // paging. An old release still answers 0 to both calls, but without sending anything.
        EXPECT_EQ(hv.requests("echoline-get-iter").size(), c.asked ? 2u : 0u);
        EXPECT_EQ(relationships.size(), c.asked ? 1u : 0u);
        // Not asked: the caller's flags stay as they were.
        EXPECT_EQ(destination, !c.asked);
        EXPECT_EQ(source, c.asked);
        EXPECT_EQ(broken, c.asked);
        EXPECT_EQ(moving, c.asked);
    }
}

TEST(ClusterReplication, PagesOfRelationships) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    std::string second;
    // A request without a tag gets the first page and the tag e2; one with a tag gets whatever
    // second holds at that moment. It is captured by reference, so the test changes the later page
    // by assigning to it.
    hv.answer = [&](const std::string&, const std::string& body) {
        if (field(body, "tag").empty())
            return iterPage(
                {echolineRecord("fake1:v1", "far:a"), echolineRecord("fake1:v9", "far:b"),
                 echolineRecord("near:x", "fake1:v1")},
                "e2");
        return second;
    };
    // Both pages' records of the volume are taken.
    second = iterPage({echolineRecord("fake1:v1", "far:c")}, "");
    std::list<EcholineStatusInfo> relationships;
    EXPECT_EQ(hv.adapter.echoline_get_status("v1", relationships, false), 0);
    // Two from the first page, where v1 is once the source and once the destination, and one from
    // the second. The record of fake1:v9 is left out.
    EXPECT_EQ(relationships.size(), 3u);
    EXPECT_EQ(field(hv.requests("echoline-get-iter")[1], "tag"), "e2");

    // A failing second page keeps the first page's records and is reported.
    second = FakeHv::failed(13115, "tag expired");
    relationships.clear();
    // The caller gets the adapter's status 218626, not the server's 13115, and still finds two
    // usable records in the list. A non-zero status therefore does not mean an empty list.
    EXPECT_EQ(hv.adapter.echoline_get_status("v1", relationships, false), 218626);
    EXPECT_EQ(relationships.size(), 2u);
    EXPECT_TRUE(has(onlyReport(op),
                    "9810 218626 2 Failed to get echoline list on storage system "
                    "fake1 for volume v1 : tag expired"))
        << onlyReport(op);

    // The first record naming the volume decides and no further page is read.
    const size_t before = hv.requestCount();
    bool destination = true, source = false, broken = true, moving = true;
    EXPECT_EQ(hv.adapter.echoline_volume_status("v1", destination, source, broken, moving), 0);
    // The first page also holds a record with v1 as destination, but the one before it, with v1 as
    // source, has already decided. The second page would still fail if it were asked for.
    EXPECT_FALSE(destination);
    EXPECT_TRUE(source);
    EXPECT_FALSE(broken || moving);
    EXPECT_EQ(hv.requestCount() - before, 1u);

    std::list<HoldfastStatusInfo> backups;
    std::string reason = "kept";
    // No Holdfast on a cluster: said as a classic system without the call says it.
    EXPECT_NE(hv.adapter.holdfast_primary_get_status("/vol/v1", backups, reason), 0);
    EXPECT_NE(reason.find("Unable to find API"), std::string::npos) << reason;
    // Set again because the primary call has overwritten it. The secondary call behaves
    // differently: it succeeds with an empty list and leaves the reason as it was.
    reason = "kept";
    EXPECT_EQ(hv.adapter.holdfast_secondary_get_status("/vol/v1", backups, reason), 0);
    EXPECT_TRUE(backups.empty());
    EXPECT_EQ(reason, "kept");
}

TEST(ClusterSnapshotReplies, RestoreLimitsAndPartialRestores) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    std::string reply;
    hv.answer = [&](const std::string&, const std::string&) { return reply; };
    // The nines are markers: a successful reply must replace both, and a failed one must leave
    // both alone.
    uint32_t limit = 9, running = 9;
    reply = FakeHv::passed(
        "<max-pelt-limit>16</max-pelt-limit><pelt-in-progress>3"
        "</pelt-in-progress>");
    EXPECT_TRUE(hv.adapter.get_pending_pelt_requests(limit, running));
    EXPECT_EQ(limit, 16u);
    EXPECT_EQ(running, 3u);
    limit = running = 9;
    reply = FakeHv::failed(13001, "Unable to find API: snapshot-restore-file-info");
    // Failure is told by the return value alone; unlike most failing calls here, it leaves no
    // report.
    EXPECT_FALSE(hv.adapter.get_pending_pelt_requests(limit, running));
    EXPECT_EQ(limit, 9u);
    EXPECT_EQ(running, 9u);
    EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);

    uint64_t most = 0;
    reply = FakeHv::passed("<max-byte-count>1048576</max-byte-count>");
    EXPECT_EQ(hv.adapter.snapshot_partial_restore_file_list_info(most), 0);
    EXPECT_EQ(most, 1048576u);
    reply = FakeHv::failed(13001, "Unable to find API");
    // The same error number that the previous query passed over in silence is reported here, with
    // severity 1 where the other reports checked in these tests have 2.
    EXPECT_NE(hv.adapter.snapshot_partial_restore_file_list_info(most), 0);
    EXPECT_TRUE(has(onlyReport(op),
                    "9050 218622 1 Failed to get max bytes info for partial "
                    "restore"))
        << onlyReport(op);
    op.clearErrorReports();

    reply = FakeHv::passed("");
    // The byte count comes first and the start byte last. The two values differ so that swapping
    // them would show in the request.
    EXPECT_EQ(hv.adapter.snapshot_partial_restore_file(4096, "/vol/v/f", "s", 8192), 0);
    std::string sent = hv.requests("snapshot-partial-restore-file").back();
    EXPECT_EQ(field(sent, "byte-count"), "4096");
    EXPECT_EQ(field(sent, "start-byte"), "8192");
    // A range beyond what the wire carries is refused, not sent as a negative one.
    EXPECT_EQ(hv.adapter.snapshot_partial_restore_file(UINT64_MAX, "/vol/v/f", "s", 0), kBadInput);
    // Still the one request from the valid call above, so the refused range never reached the
    // server.
    EXPECT_EQ(hv.requests("snapshot-partial-restore-file").size(), 1u);

    // An empty snapshot list is no failure.
    std::list<QuillonSnapshotInfo> snapshots;
    reply = FakeHv::passed("<snapshots></snapshots>");
    EXPECT_EQ(hv.adapter.snapshot_list_info(snapshots, true, "v"), 0);
    EXPECT_TRUE(snapshots.empty());
}

TEST(ClusterSnapshotInput, ConstantsAndRefusedArgumentsSendNothing) {
    optest::TestOperation op{SNAP_CREATE};
    FakeHv hv(&op);
    FilerQuillonHolmrack& a = hv.adapter;
    bool exists = true;
    EXPECT_EQ(a.check_exist_snapshot_restore_volume(exists), 0);
    EXPECT_TRUE(exists);
    EXPECT_TRUE(a.isCgSupported());
    QuillonFileInfo info;
    info.name = "kept";
    std::string target = "kept";
    // These three file calls answer a plain 1, which is neither success nor the refused-input
    // status. They leave the output arguments untouched, add no report and send nothing.
    EXPECT_EQ(a.file_get_file_info("/vol/v/f", info), 1);
    EXPECT_EQ(a.file_read_symlink("/vol/v/l", target), 1);
    EXPECT_EQ(a.file_create_symlink("/vol/v/l", "f"), 1);
    EXPECT_EQ(info.name, "kept");
    EXPECT_EQ(target, "kept");
    EXPECT_TRUE(op.errorReports.empty());

    std::list<QuillonSnapshotInfo> snapshots;
    int32_t id = 0;
    // Each entry wraps one call with a single unacceptable argument, the others being usable, so
    // the refusal can be traced to that argument. The lambdas capture by reference, and everything
    // they use outlives the loop.
    struct Case {
        const char* name;
        std::function<int()> call;
        int32_t message;  // 0: only traced
    } cases[] = {
        {"list", [&] { return a.snapshot_list_info(snapshots, true, ""); }, 9044},
        {"create", [&] { return a.snapshot_create("", "v"); }, 9045},
        {"create on no volume", [&] { return a.snapshot_create("s", ""); }, 9045},
        {"delete", [&] { return a.snapshot_delete("s", ""); }, 9046},
        {"rename", [&] { return a.snapshot_rename("s", "", "v"); }, 9047},
        {"restore volume", [&] { return a.snapshot_restore_volume("", "v"); }, 9048},
        {"restore file", [&] { return a.snapshot_restore_file("", "", "s"); }, 9049},
        {"directory mode", [&] { return a.file_create_directory("/vol/v/d", "rwx"); }, 9155},
        {"delete checked", [&] { return a.file_delete("", true); }, 9054},
        {"delete unchecked", [&] { return a.file_delete_dir("", false); }, 0},
        {"read",
         [&] {
             // The path is fine here; what is refused is the request for 0 bytes.
             char* data = nullptr;
             int32_t length = 0;
             return a.ascii_file_read("/vol/v/f", 0, 0, length, data);
         },
         0},
        {"write", [&] { return a.ascii_file_write("", "text", false); }, 0},
        {"sync",
         [&] {
             // One empty name spoils the whole list, although an entirely empty list is accepted
             // and sent.
             return a.strafs_sync({"v", ""});
         },
         9073},
        {"group timeout", [&] { return a.cg_start("s", "soon", {"v"}, id); }, 9804},
        {"group snapshot", [&] { return a.cg_start("", "urgent", {"v"}, id); }, 9804},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        op.clearErrorReports();
        // All cases share one status; the message number tells which operation refused, and it is
        // checked together with severity 2.
        EXPECT_EQ(c.call(), kBadInput);
        if (c.message != 0)
            EXPECT_TRUE(has(onlyReport(op), std::to_string(c.message) + " 242260 2 "))
                << onlyReport(op);
        else
            EXPECT_TRUE(op.errorReports.empty()) << onlyReport(op);
    }
    // Counts over the whole test, so it covers the constant answers at the top as well as the
    // refused calls.
    EXPECT_EQ(hv.requestCount(), 0u);
}
