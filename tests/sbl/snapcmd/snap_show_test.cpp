// Snap show on storage-sim's sys1 by snapshot names, wildcard names and storage volumes: the
// heading and rows (each snapshot once), the verbose contents, "no matching snapshots", a
// volume that does not exist printed once with its error, and the web-service snapshot list.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/command_types.h"
#include "platform/kvconfig/kvconfig.h"
#include "soap/soapH.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

constexpr const char* kVol = "sys1:/vol/vol1";

std::string full(const std::string& name) {
    return std::string(kVol) + ":" + name;
}

std::string row(const std::string& a, const std::string& b, const std::string& c,
                const std::string& d) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, "%-36s %-22s %-12s %s\n", a.c_str(), b.c_str(), c.c_str(),
             d.c_str());
    return buffer;
}

const std::string kHeader =
    "\n" + row("snap name", "host", "date", "snapped") + std::string(80, '-') + "\n";

// The row of a snapshot holding the runner's table (host1, nothing snapped).
std::string kelvaneRow(const std::string& name) {
    return row(full(name), "host1", "Jan 12 14:33", "");
}

// Every row of the output, in order, by the snapshot name it starts with.
std::vector<std::string> rowNames(const std::string& output) {
    std::vector<std::string> names;
    const std::string start = std::string(kVol) + ":";
    for (size_t at = output.find("\n" + start); at != std::string::npos;
         at = output.find("\n" + start, at + 1))
        names.push_back(
            output.substr(at + 1 + start.size(), output.find(' ', at + 1) - at - 1 - start.size()));
    return names;
}

class SnapShowTest : public snapcmd::SnapCommandTest {};

TEST_F(SnapShowTest, NamesWildcardsAndVolumes) {
    TOC_WORLD_OR_SKIP();
    takeWithTable(kVol, "sw.a");
    takeWithTable(kVol, "sw.b");
    takePlain(kVol, "sx.c");
    struct Case {
        const char* what;
        std::vector<std::string> names, volumes;
        int wildcards;
        std::vector<std::string> rows;  // in order; empty: "no matching snapshots"
        int headers;
    } cases[] = {
        {"two names", {full("sw.a"), full("sx.c")}, {}, 0, {"sw.a", "sx.c"}, 1},
        {"a name twice, once short",
         {full("sw.b"), "sw.b", full("sw.a")},
         {},
         0,
         {"sw.b", "sw.a"},
         1},
        {"a wildcard name", {full("sw.*")}, {}, 1, {"sw.a", "sw.b"}, 1},
        {"a volume without snapshots", {}, {"sys1:/vol/vol2"}, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_supportWildcardSnapNames = c.wildcards;
        snapcmd::Command command;
        command.snapNames = c.names;
        command.volumeNames = c.volumes;
        const snapcmd::Outcome out = run(command);
        EXPECT_FALSE(out.initFailed) << out.messages;
        EXPECT_EQ(out.status, 0) << out.messages;
        EXPECT_EQ(out.numbers, "");
        if (c.rows.empty()) {
            EXPECT_EQ(out.output, "snap show: no matching snapshots\n");
            continue;
        }
        EXPECT_EQ(rowNames(out.output), c.rows) << out.output;
        size_t headers = 0;
        for (size_t at = out.output.find(kHeader); at != std::string::npos;
             at = out.output.find(kHeader, at + 1))
            ++headers;
        EXPECT_EQ(headers, static_cast<size_t>(c.headers)) << out.output;
        EXPECT_EQ(out.output.find("no matching snapshots"), std::string::npos);
    }
}

// Verbose: a heading before every snapshot and the recorded contents after its row.
TEST_F(SnapShowTest, VerboseShowsTheContents) {
    TOC_WORLD_OR_SKIP();
    takeWithTable(kVol, "sv.a");
    takeWithTable(kVol, "sv.b");
    snapcmd::Command command;
    command.snapNames = {full("sv.a"), full("sv.b")};
    command.verbose = true;
    const snapcmd::Outcome out = run(command);
    EXPECT_EQ(out.status, 0) << out.messages;
    const std::string contents = "\nhost OS: SunOS Generic 5.10\n";
    const size_t a =
        out.output.find(kHeader + kelvaneRow("sv.a") + contents + "\nsnapshot name: sv.a\n");
    const size_t b =
        out.output.find(kHeader + kelvaneRow("sv.b") + contents + "\nsnapshot name: sv.b\n");
    EXPECT_EQ(a, 0u) << out.output;
    EXPECT_NE(b, std::string::npos) << out.output;
    EXPECT_LT(a, b);
}

// A storage volume that does not exist: the listing finds nothing, then the volume's error is
// printed once; no report is left to be printed again, and the command fails.
TEST_F(SnapShowTest, MissingVolumePrintedOnce) {
    TOC_WORLD_OR_SKIP();
    snapcmd::Command command;
    command.volumeNames = {"sys1:/vol/none"};
    const snapcmd::Outcome out = run(command);
    EXPECT_FALSE(out.initFailed) << out.messages;
    EXPECT_NE(out.status, 0);
    EXPECT_EQ(out.output,
              "snap show: no matching snapshots\n"
              "sys1:/vol/none -- Error: storage system volume sys1:/vol/none does not exist\n");
    EXPECT_EQ(out.numbers, "");

    // Next to a volume that exists the good volume's snapshots are listed all the same.
    takeWithTable(kVol, "sm.a");
    command.volumeNames = {"sys1:/vol/none", kVol};
    const snapcmd::Outcome both = run(command);
    EXPECT_NE(both.output.find(kelvaneRow("sm.a")), std::string::npos) << both.output;
    EXPECT_EQ(both.output.find("no matching snapshots"), std::string::npos);
    const std::string error =
        "sys1:/vol/none -- Error: storage system volume sys1:/vol/none does not exist\n";
    EXPECT_EQ(both.output.find(error), both.output.rfind(error));
    EXPECT_NE(both.output.find(error), std::string::npos);
}

// LUNs named on the command: only the snapshots whose table of contents records one of them
// qualify, also among snapshots named with them; another tool's snapshot never does.
TEST_F(SnapShowTest, NamedLunsFilterTheSnapshots) {
    TOC_WORLD_OR_SKIP();
    onSys1([](FilerQuillon* q) {
        for (const char* lun : {"/vol/vol1/sf_lun1", "/vol/vol1/sf_lun2"})
            ASSERT_EQ(q->lun_create_by_size(lun, 8u << 20, false, "solaris"), 0) << lun;
    });
    takeWithTable(kVol, "sf.a", "sf_lun1");
    takeWithTable(kVol, "sf.b");
    takePlain(kVol, "sf.p");
    struct Case {
        const char* what;
        std::vector<std::string> names, luns;
        std::vector<std::string> rows;  // empty: "no matching snapshots"
    } cases[] = {
        {"the LUN alone", {}, {"sys1:/vol/vol1/sf_lun1"}, {"sf.a"}},
        {"the LUN and names",
         {full("sf.b"), full("sf.p"), full("sf.a")},
         {"sys1:/vol/vol1/sf_lun1"},
         {"sf.a"}},
        {"a LUN no snapshot records", {}, {"sys1:/vol/vol1/sf_lun2"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snapcmd::Command command;
        command.snapNames = c.names;
        command.lunNames = c.luns;
        const snapcmd::Outcome out = run(command);
        EXPECT_FALSE(out.initFailed) << out.messages;
        EXPECT_EQ(out.status, 0) << out.messages;
        if (c.rows.empty()) {
            EXPECT_EQ(out.output, "snap show: no matching snapshots\n");
        } else {
            EXPECT_EQ(rowNames(out.output), c.rows) << out.output;
        }
    }
    onSys1([](FilerQuillon* q) {
        for (const char* lun : {"/vol/vol1/sf_lun1", "/vol/vol1/sf_lun2"})
            q->lun_destroy(lun, true);
    });
}

// An NFS file system named on the command: only the snapshots of its volume that record it;
// none of them: "no matching snapshots".
TEST_F(SnapShowTest, FileSystemFiltersTheSnapshots) {
    TOC_WORLD_OR_SKIP();
    onSys1([](FilerQuillon* q) { q->file_create_directory("/vol/vol1/shfs", "0755"); });
    for (const char* mount : {"/mnt/shfs", "/mnt/other"}) {
        os->mounts[mount] = "nfs";
        os->devices[mount] = "sys1:/vol/vol1/shfs";
    }
    takeWithTable(kVol, "sn.a", "", "/mnt/shfs", "shfs");
    takeWithTable(kVol, "sn.b");
    takePlain(kVol, "sn.p");
    struct Case {
        const char* what;
        const char* mount;
        std::vector<std::string> rows;
    } cases[] = {
        {"a file system one snapshot holds", "/mnt/shfs", {"sn.a"}},
        {"a file system no snapshot holds", "/mnt/other", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snapcmd::Command command;
        command.fileSystems = {c.mount};
        const snapcmd::Outcome out = run(command);
        EXPECT_FALSE(out.initFailed) << out.messages;
        EXPECT_EQ(out.status, 0) << out.messages;
        if (c.rows.empty()) {
            EXPECT_EQ(out.output, "snap show: no matching snapshots\n");
        } else {
            EXPECT_EQ(rowNames(out.output), c.rows) << out.output;
        }
    }
}

// A file system that is not on the host: its name and the report's text are printed once at
// the end, and no "no matching snapshots" line.
TEST_F(SnapShowTest, MissingFileSystemPrintedAtTheEnd) {
    TOC_WORLD_OR_SKIP();
    snapcmd::Command command;
    command.fileSystems = {"/mnt/nothere"};
    const snapcmd::Outcome out = run(command);
    EXPECT_FALSE(out.initFailed) << out.messages;
    EXPECT_NE(out.status, 0);
    EXPECT_EQ(out.output,
              "/mnt/nothere -- Error: /mnt/nothere -- corresponding devices not found "
              "or not supported.\n");
    EXPECT_EQ(out.numbers, "");
}

// The web-service snapshot list: one record per snapshot shown, in order, nothing printed.
TEST_F(SnapShowTest, WebServiceListHoldsTheShownSnapshots) {
    TOC_WORLD_OR_SKIP();
    takeWithTable(kVol, "sl.a");
    takePlain(kVol, "sl.p");
    _KVDiscovery__KVDiscoverySnapshotListInfoResponse reply;
    response = &reply;
    std::vector<std::pair<std::string, bool>> seen;  // snapshot name, has a message
    whileRunning = [&] {
        ASSERT_NE(reply.Snapshots, nullptr);
        for (const KVCommon__KVStorageSnapshot* r : reply.Snapshots->KVStorageSnapshot) {
            ASSERT_NE(r->SnapshotLocator, nullptr);
            ASSERT_NE(r->SnapshotLocator->SnapshotName, nullptr);
            EXPECT_STREQ(r->SnapshotLocator->StorageSystemName, "sys1");
            EXPECT_STREQ(r->SnapshotLocator->StorageVolumeName, "vol1");
            seen.emplace_back(r->SnapshotLocator->SnapshotName, r->Message != nullptr);
        }
    };
    snapcmd::Command command;
    command.type = KVAPI_DISCOVERY_SNAPSHOT_LIST_INFO;
    command.snapNames = {full("sl.a"), full("sl.p"), full("sl.a")};
    const snapcmd::Outcome out = run(command);
    response = nullptr;
    whileRunning = nullptr;
    EXPECT_FALSE(out.initFailed) << out.messages;
    EXPECT_EQ(out.status, 0) << out.messages;
    const std::vector<std::pair<std::string, bool>> expected = {{"sl.a", false}, {"sl.p", true}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(out.output.find("snap name"), std::string::npos) << out.output;

    // A name the list cannot be made for: the reply's message carries the report.
    _KVDiscovery__KVDiscoverySnapshotListInfoResponse failed;
    response = &failed;
    std::string text;
    whileRunning = [&] {
        ASSERT_NE(failed.Message, nullptr);
        ASSERT_NE(failed.Message->text, nullptr);
        text = failed.Message->text;
        EXPECT_NE(failed.Message->returnCode, 0);
    };
    command.snapNames = {"sys1:/vol/vol1"};
    const snapcmd::Outcome refused = run(command);
    response = nullptr;
    whileRunning = nullptr;
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(text.find("missing snapshot short name"), std::string::npos) << text;
}

}  // namespace
