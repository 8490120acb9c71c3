// The classic adapter's snapshot, restore, file and consistency-group operations against a
// simulated system: what each request carries as the system received it and what is read
// back (snapshot records, file contents and attributes, links), the reports of failures and
// the operations that only trace theirs, the volume-restore probe, the deletes that do not
// look at the answer, and the arguments refused before anything is sent.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <functional>
#include <list>
#include <string>

#include "sbl/adapter/FilerQuillonClassic.h"
#include "tests/sbl/adapter/volume_ops_fixture.h"

namespace {

using volops::kBadArgument;
using volops::reports;
using volops::ScriptedSystem;
using volops::SimulatedSystem;

class SnapshotFileOps : public SimulatedSystem {
  protected:
    // The whole file as ascii_file_read hands it over, or "<status>" when the read fails.
    std::string read(const std::string& path, int32_t length = 1024, int32_t offset = 0) {
        int32_t got = -1;
        char* contents = nullptr;
        int status = adapter->ascii_file_read(path, length, offset, got, contents);
        std::string out = status != 0           ? "<" + std::to_string(status) + ">"
                          : contents != nullptr ? std::string(contents, static_cast<size_t>(got))
                                                : "<end>";
        free(contents);
        return out;
    }
    void write(const std::string& path, const std::string& text, bool append = false) {
        ASSERT_EQ(adapter->ascii_file_write(path, text, append), 0) << path;
    }
};

TEST_F(SnapshotFileOps, ASnapshotIsListedRenamedRestoredAndDeleted) {
    write("/vol/vol4/data", "before");
    ASSERT_EQ(adapter->snapshot_create("sn1", "vol4"), 0) << reports(op.errorReports);
    EXPECT_EQ(lastRequest("snapshot-create"),
              "<snapshot-create><snapshot>sn1</snapshot><volume>vol4</volume></snapshot-create>");

    std::list<QuillonSnapshotInfo> snapshots;
    for (bool terse : {true, false}) {
        EXPECT_EQ(adapter->snapshot_list_info(snapshots, terse, "vol4"), 0);
        EXPECT_EQ(lastRequest("snapshot-list-info"),
                  std::string("<snapshot-list-info><terse>") + (terse ? "1" : "0") +
                      "</terse><volume>vol4</volume></snapshot-list-info>");
    }
    // Listed twice without emptying the list in between: held twice.
    ASSERT_EQ(snapshots.size(), 2u);
    const QuillonSnapshotInfo& s = snapshots.front();
    EXPECT_EQ(s.name, "sn1");
    EXPECT_FALSE(s.busy);
    EXPECT_EQ(s.dependency, "");
    EXPECT_LE(std::llabs(s.accessTime - static_cast<int64_t>(time(nullptr))), 120);
    EXPECT_GE(s.cumulativeTotal, s.total);
    EXPECT_EQ(FilerQuillon::freeSnapshotInfoList(snapshots), 0);
    EXPECT_TRUE(snapshots.empty());

    // A clone made from it keeps it busy.
    ASSERT_EQ(adapter->volume_clone_create("vol4", "sn1", "snclone", "", 0), 0);
    EXPECT_EQ(adapter->snapshot_list_info(snapshots, true, "vol4"), 0);
    ASSERT_EQ(snapshots.size(), 1u);
    EXPECT_TRUE(snapshots.front().busy);
    EXPECT_EQ(snapshots.front().dependency, "vclone");
    EXPECT_EQ(adapter->volume_offline("snclone"), 0);
    EXPECT_EQ(adapter->volume_destroy("snclone"), 0);

    EXPECT_EQ(adapter->snapshot_rename("sn1", "sn2", "vol4"), 0);
    EXPECT_EQ(lastRequest("snapshot-rename"),
              "<snapshot-rename><current-name>sn1</current-name><new-name>sn2</new-name><volume>"
              "vol4</volume></snapshot-rename>");
    write("/vol/vol4/data", "after!");
    EXPECT_EQ(adapter->snapshot_restore_volume("sn2", "vol4"), 0);
    EXPECT_EQ(lastRequest("snapshot-restore-volume"),
              "<snapshot-restore-volume><snapshot>sn2</snapshot><volume>vol4</volume>"
              "</snapshot-restore-volume>");
    EXPECT_EQ(read("/vol/vol4/data"), "before");
    EXPECT_EQ(adapter->snapshot_delete("sn2", "vol4"), 0);
    snapshots.clear();
    EXPECT_EQ(adapter->snapshot_list_info(snapshots, true, "vol4"), 0);
    EXPECT_TRUE(snapshots.empty());
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

// A file in a snapshot never changes: each piece is read once per operation, its end
// included, until the process sends a change (a snapshot deleted and made again under its
// name shows the new file). A file outside snapshots is read each time.
TEST_F(SnapshotFileOps, ASnapshotsFileIsReadOncePerOperationUntilAChange) {
    write("/vol/vol4/toc", "first");
    ASSERT_EQ(adapter->snapshot_create("keep1", "vol4"), 0) << reports(op.errorReports);
    const std::string inside = "/vol/vol4/.snapshot/keep1/toc";
    const int before = sent("file-read-file");
    EXPECT_EQ(read(inside, 3), "fir");
    EXPECT_EQ(read(inside, 3), "fir");
    EXPECT_EQ(read(inside, 3, 3), "st");
    EXPECT_EQ(read(inside, 3, 3), "st");
    EXPECT_EQ(read(inside, 3, 5), "<end>");
    EXPECT_EQ(read(inside, 3, 5), "<end>");
    EXPECT_EQ(sent("file-read-file") - before, 3);

    write("/vol/vol4/toc", "second");
    ASSERT_EQ(adapter->snapshot_delete("keep1", "vol4"), 0);
    ASSERT_EQ(adapter->snapshot_create("keep1", "vol4"), 0);
    EXPECT_EQ(read(inside, 3), "sec");
    EXPECT_EQ(sent("file-read-file") - before, 4);

    EXPECT_EQ(read("/vol/vol4/toc", 3), "sec");
    EXPECT_EQ(read("/vol/vol4/toc", 3), "sec");
    EXPECT_EQ(sent("file-read-file") - before, 6);
    EXPECT_EQ(adapter->snapshot_delete("keep1", "vol4"), 0);
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(SnapshotFileOps, SnapshotRecordsWithoutTheirElements) {
    ScriptedSystem fake(&op);
    fake.on("snapshot-list-info",
            {"<snapshots><snapshot-info><total>-2</total><access-time>1700000000</access-time>"
             "</snapshot-info><snapshot-info><name>b</name><busy>true</busy>"
             "<cumulative-total>12</cumulative-total><dependency>LUNs</dependency>"
             "</snapshot-info></snapshots>"});
    std::list<QuillonSnapshotInfo> snapshots;
    ASSERT_EQ(fake.adapter.snapshot_list_info(snapshots, false, "v"), 0);
    ASSERT_EQ(snapshots.size(), 2u);
    const QuillonSnapshotInfo& a = snapshots.front();
    EXPECT_EQ(a.name, "");
    EXPECT_FALSE(a.busy);
    EXPECT_EQ(a.cumulativeTotal, 0);
    EXPECT_EQ(a.total, -2);  // widened with its sign
    EXPECT_EQ(a.accessTime, 1700000000);
    EXPECT_TRUE(snapshots.back().busy);
    EXPECT_EQ(snapshots.back().cumulativeTotal, 12);
    EXPECT_EQ(snapshots.back().dependency, "LUNs");

    // An answer without "snapshots": nothing, and success.
    fake.on("snapshot-list-info", {""});
    EXPECT_EQ(fake.adapter.snapshot_list_info(snapshots, false, "v"), 0);
    EXPECT_EQ(snapshots.size(), 2u);
}

TEST_F(SnapshotFileOps, FailuresAreReportedWithTheSystemsReasonOrOnlyTraced) {
    ASSERT_EQ(adapter->snapshot_create("have", "vol1"), 0);
    ASSERT_EQ(adapter->file_create_directory("/vol/vol1/full", "0755"), 0);
    write("/vol/vol1/full/f", "x");
    struct Case {
        const char* what;
        std::function<int(FilerQuillonClassic&)> run;
        int status;
        std::string report;  // "" when the operation makes none
    };
    std::list<QuillonSnapshotInfo> snapshots;
    QuillonFileInfo info;
    std::string text;
    int32_t id = 0;
    const Case cases[] = {
        {"list of a missing volume",
         [&](auto& f) { return f.snapshot_list_info(snapshots, true, "nosuch"); }, 218006,
         "1122 218006 2 Failed to get snapshot list on storage system avol1 : No volume named "
         "nosuch exists\n|"},
        {"create of an existing snapshot",
         [](auto& f) { return f.snapshot_create("have", "vol1"); }, 218004,
         "1123 218004 2 Failed to create snapshot have on storage system avol1 volume vol1 : "
         "Snapshot have already exists in volume vol1\n|"},
        {"delete of a missing snapshot",
         [](auto& f) { return f.snapshot_delete("nosnap", "vol1"); }, 218006,
         "1124 218006 2 Failed to remove snapshot nosnap on storage system avol1 : Snapshot nosnap "
         "does not exist in volume vol1\n|"},
        {"rename of a missing snapshot",
         [](auto& f) { return f.snapshot_rename("nosnap", "x", "vol1"); }, 218006,
         "1125 218006 2 Failed to rename snapshot nosnap to x on storage system avol1 : Snapshot "
         "nosnap does not exist in volume vol1\n|"},
        {"restore from a missing snapshot",
         [](auto& f) { return f.snapshot_restore_volume("nosnap", "vol1"); }, 218006,
         "1126 218006 2 Failed to restore volume vol1 on storage system avol1 : Snapshot nosnap "
         "does not exist in volume vol1\n|"},
        {"file restore of a file the snapshot lacks",
         [](auto& f) { return f.snapshot_restore_file("/vol/vol1/nofile", "", "have"); }, 218006,
         "1127 218006 2 Failed to restore /vol/vol1/nofile from snapshot have on storage system "
         "avol1 : /vol/vol1/nofile does not exist in snapshot have\n|"},
        {"partial restore from a missing snapshot",
         [](auto& f) { return f.snapshot_partial_restore_file(10, "/vol/vol1/f", "nosnap", 5); },
         218006,
         "2636 218006 2 Failed to restore 10 number of bytes start from byte number 5 in "
         "/vol/vol1/f from snapshot nosnap on storage system avol1 : Snapshot nosnap does not "
         "exist in volume vol1\n|"},
        {"attributes of a missing file",
         [&](auto& f) { return f.file_get_file_info("/vol/vol1/nofile", info); }, 218624,
         "9703 218624 2 Failed to get file type:/vol/vol1/nofile,Reason: /vol/vol1/nofile: No "
         "such file or directory\n|"},
        {"link target of a file",
         [&](auto& f) { return f.file_read_symlink("/vol/vol1/etc/notes", text); }, 218626,
         "9706 218626 2 Failed to get path to symboliclink file /vol/vol1/etc/notes,Reason: "
         "/vol/vol1/etc/notes is not a symbolic link\n|"},
        {"link over a file",
         [](auto& f) { return f.file_create_symlink("/vol/vol1/etc/notes", "x"); }, 218004,
         "9707 218004 2 Failed to create symboliclink file /vol/vol1/etc/notes,link x,Reason: "
         "/vol/vol1/etc/notes already exists\n|"},
        {"delete of a missing file",
         [](auto& f) { return f.file_delete("/vol/vol1/nofile", true); }, 218624,
         "1134 218624 2 Failed to delete file /vol/vol1/nofile on storage system avol1 : "
         "/vol/vol1/nofile: No such file or directory\n|"},
        {"directory that exists",
         [](auto& f) { return f.file_create_directory("/vol/vol1/dir1", "0755"); }, 218004,
         "1868 218004 2 Failed to create directory /vol/vol1/dir1 on storage system avol1 : "
         "/vol/vol1/dir1 already exists\n|"},
        {"delete of a directory that is not empty",
         [](auto& f) { return f.file_delete_dir("/vol/vol1/full", true); }, 218627,
         "1785 218627 2 Failed to delete directory /vol/vol1/full on storage system avol1 : "
         "Directory /vol/vol1/full is not empty\n|"},
        {"consistency point of a missing volume",
         [](auto& f) {
             return f.strafs_sync({"vol1", "nosuch"});
         },
         218006,
         "1907 218006 2 Failed to force Strafs consistancy point on storage system avol1: No "
         "volume named nosuch exists\n|"},
        // An empty list goes as an empty "volumes", which the system refuses.
        {"group without volumes", [&](auto& f) { return f.cg_start("g", "medium", {}, id); },
         218626, "1908 218626 2 Failed to start CG on storage system avol1: No volumes given\n|"},
        {"commit of an unknown group", [](auto& f) { return f.cg_commit(999); }, 218626,
         "1909 218626 2 Failed to commit CG on storage system avol1: No consistency group 999\n|"},
        // These two only trace their failures.
        {"read of a missing file",
         [](auto& f) {
             int32_t length = -1;
             char* contents = nullptr;
             int status = f.ascii_file_read("/vol/vol1/nofile", 10, 0, length, contents);
             EXPECT_EQ(contents, nullptr);
             EXPECT_EQ(length, 0);
             return status;
         },
         218624, ""},
        {"write into a missing directory",
         [](auto& f) { return f.ascii_file_write("/vol/vol1/nodir/f", "x", false); }, 218624, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        EXPECT_EQ(c.run(*adapter), c.status);
        EXPECT_EQ(reports(op.errorReports), c.report);
    }
    EXPECT_NE(lastRequest("cg-start").find("<volumes"), std::string::npos);

    // Failures that keep the caller's values: no report or a fatal one without a reason.
    op.clearErrorReports();
    fault("snapshot-restore-file-info", 13114, "");
    fault("snapshot-partial-restore-file-list-info", 13114, "");
    uint32_t limit = 5, running = 6;
    EXPECT_FALSE(adapter->get_pending_pelt_requests(limit, running));
    EXPECT_EQ(limit, 5u);
    EXPECT_EQ(running, 6u);
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
    uint64_t most = 77;
    EXPECT_EQ(adapter->snapshot_partial_restore_file_list_info(most), 218629);
    EXPECT_EQ(most, 77u);
    EXPECT_EQ(onlyReport(), "2635 218629 1 Failed to get max bytes info for partial restore |");
}

TEST_F(SnapshotFileOps, TheVolumeRestoreProbeOnlyClearsTheFlagForAnUnknownCall) {
    struct Case {
        const char* what;
        long errorNumber;  // of a fault rule, 0: none (the system refuses the empty request)
        const char* reason;
        int status;
        bool exists;
    };
    const Case cases[] = {
        {"the call is known", 0, "", 218626, true},
        {"the call is unknown", 13001, "Unable to find API: snapshot-restore-volume", 218622,
         false},
        {"a failure without reason", 13114, "", 218629, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world().clearFaults(addr);
        if (c.errorNumber != 0) fault("snapshot-restore-volume", c.errorNumber, c.reason);
        bool exists = true;
        EXPECT_EQ(adapter->check_exist_snapshot_restore_volume(exists), c.status);
        EXPECT_EQ(exists, c.exists);
        // Nothing to restore is ever named.
        EXPECT_EQ(lastRequest("snapshot-restore-volume").find("<snapshot>"), std::string::npos);
    }
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(SnapshotFileOps, FilesAreWrittenAndReadAsHexadecimalText) {
    write("/vol/vol3/t.txt", "abc");
    EXPECT_EQ(lastRequest("file-write-file"),
              "<file-write-file><path>/vol/vol3/t.txt</path><data>616263</data><offset>0</offset>"
              "</file-write-file>");
    write("/vol/vol3/t.txt", "def", true);
    EXPECT_NE(lastRequest("file-write-file").find("<offset>-1</offset>"), std::string::npos);
    EXPECT_EQ(read("/vol/vol3/t.txt"), "abcdef");
    EXPECT_EQ(lastRequest("file-read-file"),
              "<file-read-file><length>1024</length><offset>0</offset><path>/vol/vol3/t.txt</path>"
              "</file-read-file>");
    EXPECT_EQ(read("/vol/vol3/t.txt", 2, 2), "cd");
    EXPECT_EQ(read("/vol/vol3/t.txt", 1024, 6), "<end>");
    // Without the append flag the text goes to the start; the bytes beyond it stay.
    write("/vol/vol3/t.txt", "XY");
    EXPECT_EQ(read("/vol/vol3/t.txt"), "XYcdef");

    // An empty text sends nothing.
    int before = sent("file-write-file");
    EXPECT_EQ(adapter->ascii_file_write("/vol/vol3/t.txt", "", true), 0);
    EXPECT_EQ(sent("file-write-file"), before);

    // The contents end at the first NUL byte.
    ScriptedSystem fake(&op);
    fake.on("file-read-file", {"<length>4</length><data>61006200</data>"});
    int32_t length = -1;
    char* contents = nullptr;
    EXPECT_EQ(fake.adapter.ascii_file_read("/vol/v/f", 4, 0, length, contents), 0);
    ASSERT_NE(contents, nullptr);
    EXPECT_STREQ(contents, "a");
    EXPECT_EQ(length, 1);
    free(contents);
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(SnapshotFileOps, DeletesThatDoNotCheckAlwaysSucceedQuietly) {
    struct Case {
        const char* what;
        std::function<int(FilerQuillonClassic&, bool)> remove;
        const char* call;
        int failure;  // of the checked delete of what is missing
        int message;
    };
    const Case cases[] = {
        {"file", [](auto& f, bool check) { return f.file_delete("/vol/vol3/gone", check); },
         "file-delete-file", 218624, 1134},
        {"directory",
         [](auto& f, bool check) { return f.file_delete_dir("/vol/vol3/gone", check); },
         "file-delete-directory", 218624, 1785},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        int before = sent(c.call);
        EXPECT_EQ(c.remove(*adapter, false), 0);
        EXPECT_EQ(sent(c.call) - before, 1);
        EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
        EXPECT_EQ(c.remove(*adapter, true), c.failure);
        ASSERT_EQ(op.errorReports.size(), 1u);
        EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.message);
    }

    // What is there goes.
    ASSERT_EQ(adapter->file_create_directory("/vol/vol3/d1", "0700"), 0);
    EXPECT_EQ(lastRequest("file-create-directory"),
              "<file-create-directory><path>/vol/vol3/d1</path><perm>0700</perm>"
              "</file-create-directory>");
    QuillonFileInfo info;
    EXPECT_EQ(adapter->file_get_file_info("/vol/vol3/d1", info), 0);
    EXPECT_EQ(info.name, "d1");
    EXPECT_EQ(info.fileType, "directory");
    EXPECT_EQ(info.permissions, 700);
    write("/vol/vol3/d1/f", "x");
    EXPECT_EQ(adapter->file_delete("/vol/vol3/d1/f", true), 0);
    EXPECT_EQ(adapter->file_delete_dir("/vol/vol3/d1", true), 0);
    EXPECT_EQ(adapter->file_get_file_info("/vol/vol3/d1", info), 218624);
}

TEST_F(SnapshotFileOps, LinksAndSingleFileRestores) {
    write("/vol/vol3/r.txt", "original");
    ASSERT_EQ(adapter->file_create_symlink("/vol/vol3/ln", "r.txt"), 0);
    EXPECT_EQ(lastRequest("file-create-symlink"),
              "<file-create-symlink><path>/vol/vol3/ln</path><symlink>r.txt</symlink>"
              "</file-create-symlink>");
    std::string target;
    EXPECT_EQ(adapter->file_read_symlink("/vol/vol3/ln", target), 0);
    EXPECT_EQ(target, "r.txt");
    QuillonFileInfo info;
    EXPECT_EQ(adapter->file_get_file_info("/vol/vol3/ln", info), 0);
    EXPECT_EQ(info.fileType, "symlink");

    ASSERT_EQ(adapter->snapshot_create("rsn", "vol3"), 0);
    write("/vol/vol3/r.txt", "CHANGED!");
    uint32_t limit = 0, running = 9;
    EXPECT_TRUE(adapter->get_pending_pelt_requests(limit, running));
    EXPECT_EQ(limit, 8u);
    EXPECT_EQ(running, 0u);

    // In place: no restore path is sent.
    EXPECT_EQ(adapter->snapshot_restore_file("/vol/vol3/r.txt", "", "rsn"), 0);
    EXPECT_EQ(lastRequest("snapshot-restore-file"),
              "<snapshot-restore-file><path>/vol/vol3/r.txt</path><snapshot>rsn</snapshot>"
              "</snapshot-restore-file>");
    EXPECT_EQ(read("/vol/vol3/r.txt"), "original");
    EXPECT_EQ(adapter->snapshot_restore_file("/vol/vol3/r.txt", "/vol/vol3/copy", "rsn"), 0);
    EXPECT_EQ(lastRequest("snapshot-restore-file"),
              "<snapshot-restore-file><path>/vol/vol3/r.txt</path><restore-path>/vol/vol3/copy"
              "</restore-path><snapshot>rsn</snapshot></snapshot-restore-file>");
    EXPECT_EQ(read("/vol/vol3/copy"), "original");

    uint64_t most = 0;
    EXPECT_EQ(adapter->snapshot_partial_restore_file_list_info(most), 0);
    EXPECT_EQ(most, 16u << 20);
    write("/vol/vol3/r.txt", "ORIGINAL");
    EXPECT_EQ(adapter->snapshot_partial_restore_file(4, "/vol/vol3/r.txt", "rsn", 2), 0);
    EXPECT_EQ(lastRequest("snapshot-partial-restore-file"),
              "<snapshot-partial-restore-file><byte-count>4</byte-count><path>/vol/vol3/r.txt"
              "</path><snapshot>rsn</snapshot><start-byte>2</start-byte>"
              "</snapshot-partial-restore-file>");
    EXPECT_EQ(read("/vol/vol3/r.txt"), "ORiginAL");
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(SnapshotFileOps, AConsistencyGroupTakesItsSnapshotsAtTheCommit) {
    struct Version {
        int major, minor;
        bool supported;
    };
    for (const Version& v : {Version{1, 3, false}, Version{1, 5, false}, Version{1, 6, true},
                             Version{1, 10, true}, Version{2, 0, true}}) {
        adapter->setApiVersion(v.major, v.minor);
        EXPECT_EQ(adapter->isCgSupported(), v.supported) << v.major << "." << v.minor;
    }

    EXPECT_EQ(adapter->strafs_sync({}), 0);
    EXPECT_EQ(lastRequest("strafs-sync").find("volumes"), std::string::npos);
    EXPECT_EQ(adapter->strafs_sync({"vol1", "vol2"}), 0);
    EXPECT_NE(lastRequest("strafs-sync")
                  .find("<volumes><volume-name>vol1</volume-name><volume-name>vol2</volume-name>"
                        "</volumes>"),
              std::string::npos);

    int32_t id = 0;
    ASSERT_EQ(adapter->cg_start("cgsnap", "urgent", {"vol1", "vol2"}, id), 0)
        << reports(op.errorReports);
    EXPECT_GT(id, 0);
    EXPECT_EQ(lastRequest("cg-start"),
              "<cg-start><snapshot>cgsnap</snapshot><timeout>urgent</timeout><volumes>"
              "<volume-name>vol1</volume-name><volume-name>vol2</volume-name></volumes>"
              "</cg-start>");
    EXPECT_EQ(state("snapshots").find("cgsnap"), std::string::npos);
    EXPECT_EQ(adapter->cg_commit(id), 0);
    EXPECT_EQ(lastRequest("cg-commit"),
              "<cg-commit><cg-id>" + std::to_string(id) + "</cg-id></cg-commit>");
    std::string snapshots = state("snapshots");
    EXPECT_NE(snapshots.find("<volume>vol1</volume><name>cgsnap</name>"), std::string::npos);
    EXPECT_NE(snapshots.find("<volume>vol2</volume><name>cgsnap</name>"), std::string::npos);
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(SnapshotFileOps, BadArgumentsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        const char* call;  // the call that must not be sent
        std::function<int(FilerQuillonClassic&)> run;
        std::string report;  // "" when the operation makes none
    };
    std::list<QuillonSnapshotInfo> snapshots;
    QuillonFileInfo info;
    std::string text;
    int32_t id = 0, length = 0;
    char* contents = nullptr;
    const Case cases[] = {
        {"list without volume", "snapshot-list-info",
         [&](auto& f) { return f.snapshot_list_info(snapshots, true, ""); },
         "1122 241260 2 Failed to get snapshot list on storage system avol1 : no volume name "
         "given\n|"},
        {"create without name", "snapshot-create",
         [](auto& f) { return f.snapshot_create("", "vol1"); },
         "1123 241260 2 Failed to create snapshot  on storage system avol1 volume vol1 : no "
         "snapshot name given\n|"},
        {"create without volume", "snapshot-create",
         [](auto& f) { return f.snapshot_create("s", ""); },
         "1123 241260 2 Failed to create snapshot s on storage system avol1 volume  : no volume "
         "name given\n|"},
        {"delete without name", "snapshot-delete",
         [](auto& f) { return f.snapshot_delete("", "vol1"); },
         "1124 241260 2 Failed to remove snapshot  on storage system avol1 : no snapshot name "
         "given\n|"},
        {"rename to nothing", "snapshot-rename",
         [](auto& f) { return f.snapshot_rename("s", "", "vol1"); },
         "1125 241260 2 Failed to rename snapshot s to  on storage system avol1 : no new "
         "snapshot name given\n|"},
        {"restore without volume", "snapshot-restore-volume",
         [](auto& f) { return f.snapshot_restore_volume("s", ""); },
         "1126 241260 2 Failed to restore volume  on storage system avol1 : no volume name "
         "given\n|"},
        {"file restore without snapshot", "snapshot-restore-file",
         [](auto& f) { return f.snapshot_restore_file("/vol/vol1/f", "", ""); },
         "1127 241260 2 Failed to restore /vol/vol1/f from snapshot  on storage system avol1 : "
         "no snapshot name given\n|"},
        {"partial restore without path", "snapshot-partial-restore-file",
         [](auto& f) { return f.snapshot_partial_restore_file(1, "", "s", 0); },
         "2636 241260 2 Failed to restore 1 number of bytes start from byte number 0 in  from "
         "snapshot s on storage system avol1 : no path given\n|"},
        {"attributes without path", "file-get-file-info",
         [&](auto& f) { return f.file_get_file_info("", info); },
         "9703 241260 2 Failed to get file type:,Reason: no path given\n|"},
        {"link without target", "file-create-symlink",
         [](auto& f) { return f.file_create_symlink("/vol/vol1/l", ""); },
         "9707 241260 2 Failed to create symboliclink file /vol/vol1/l,link ,Reason: no link "
         "target given\n|"},
        {"directory with a permission that is no mode", "file-create-directory",
         [](auto& f) { return f.file_create_directory("/vol/vol1/d", "rwx"); },
         "1868 241260 2 Failed to create directory /vol/vol1/d on storage system avol1 : "
         "permission is not an octal mode\n|"},
        {"directory without path", "file-create-directory",
         [](auto& f) { return f.file_create_directory("", "0755"); },
         "1868 241260 2 Failed to create directory  on storage system avol1 : no path given\n|"},
        {"checked delete without path", "file-delete-file",
         [](auto& f) { return f.file_delete("", true); },
         "1134 241260 2 Failed to delete file  on storage system avol1 : no path given\n|"},
        {"unchecked delete without path", "file-delete-directory",
         [](auto& f) { return f.file_delete_dir("", false); }, ""},
        {"group of an unknown timeout class", "cg-start",
         [&](auto& f) { return f.cg_start("s", "soon", {"vol1"}, id); },
         "1908 241260 2 Failed to start CG on storage system avol1: unknown timeout class\n|"},
        {"group with an empty volume name", "cg-start",
         [&](auto& f) {
             return f.cg_start("s", "relaxed", {"vol1", ""}, id);
         },
         "1908 241260 2 Failed to start CG on storage system avol1: an empty volume name in the "
         "list\n|"},
        {"consistency point of an empty volume name", "strafs-sync",
         [](auto& f) { return f.strafs_sync({""}); },
         "1907 241260 2 Failed to force Strafs consistancy point on storage system avol1: an "
         "empty volume name in the list\n|"},
        // These two only trace their failures.
        {"read without path", "file-read-file",
         [&](auto& f) { return f.ascii_file_read("", 10, 0, length, contents); }, ""},
        {"read of no bytes", "file-read-file",
         [&](auto& f) { return f.ascii_file_read("/vol/vol1/etc/notes", 0, 0, length, contents); },
         ""},
        {"write without path", "file-write-file",
         [](auto& f) { return f.ascii_file_write("", "x", false); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        int before = sent(c.call);
        EXPECT_EQ(c.run(*adapter), kBadArgument);
        EXPECT_EQ(sent(c.call), before);
        EXPECT_EQ(reports(op.errorReports), c.report);
    }
    EXPECT_EQ(contents, nullptr);
}

}  // namespace
