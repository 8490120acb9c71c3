// Snap rename on storage-sim's sys1: the names it accepts, the refusals (each before the
// storage system is asked to rename), a snapshot of the new name refused, asked about or
// replaced, the fallback snapshot renamed along with the snapshot, and a failing storage call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_types.h"
#include "platform/kvconfig/kvconfig.h"
#include "tests/sbl/snapcmd/snap_command_runner.h"

namespace {

constexpr const char* kVol = "sys1:/vol/vol1";

std::string full(const std::string& name) {
    return std::string(kVol) + ":" + name;
}

std::string renamedLine(const std::string& from, const std::string& to) {
    return "snap rename renamed snapshot " + from + " to new name " + to + "\n";
}

class SnapRenameTest : public snapcmd::SnapCommandTest {};

// Each row starts from its own snapshots and checks the status, the reports, the questions,
// the snapshots there afterwards and whether the storage system was asked to rename at all.
TEST_F(SnapRenameTest, NamesConflictsAndRefusals) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        std::vector<std::string> taken;
        std::string from, to;
        bool force, noprompt;
        std::list<std::string> answers;
        int status;
        const char* numbers;
        const char* printed;  // the rename line, or "" for none
        std::vector<std::string> there, gone;
        int renames;  // snapshot-rename calls
        int asked;
    } cases[] = {
        {"full name to a short name",
         {"n1.a"},
         full("n1.a"),
         "n1.b",
         false,
         false,
         {},
         0,
         "",
         "n1.b",
         {"n1.b"},
         {"n1.a"},
         1,
         0},
        {"full name to a full name of the same volume",
         {"n2.a"},
         full("n2.a"),
         full("n2.b"),
         false,
         false,
         {},
         0,
         "",
         "n2.b",
         {"n2.b"},
         {"n2.a"},
         1,
         0},
        {"to a full name of another volume",
         {"n3.a"},
         full("n3.a"),
         "sys1:/vol/vol2:n3.b",
         false,
         false,
         {},
         -1,
         nullptr,
         "",
         {"n3.a"},
         {},
         0,
         0},
        {"to the same short name",
         {"n4.a"},
         full("n4.a"),
         "n4.a",
         false,
         false,
         {},
         206003,
         "1181",
         "",
         {"n4.a"},
         {},
         0,
         0},
        {"a snapshot that is not there",
         {},
         full("n5.none"),
         "n5.b",
         false,
         false,
         {},
         206006,
         "1092",
         "",
         {},
         {"n5.b"},
         0,
         0},
        {"new name taken, no force",
         {"n6.a", "n6.b"},
         full("n6.a"),
         "n6.b",
         false,
         false,
         {},
         206004,
         "1155",
         "",
         {"n6.a", "n6.b"},
         {},
         0,
         0},
        {"new name taken, force and no",
         {"n7.a", "n7.b"},
         full("n7.a"),
         "n7.b",
         true,
         false,
         {"n"},
         206035,
         "1605",
         "",
         {"n7.a", "n7.b"},
         {},
         0,
         1},
        {"new name taken, force and yes",
         {"n8.a", "n8.b"},
         full("n8.a"),
         "n8.b",
         true,
         false,
         {"y"},
         0,
         "",
         "n8.b",
         {"n8.b"},
         {"n8.a"},
         1,
         1},
        {"new name taken, force and noprompt",
         {"n9.a", "n9.b"},
         full("n9.a"),
         "n9.b",
         true,
         true,
         {},
         0,
         "",
         "n9.b",
         {"n9.b"},
         {"n9.a"},
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : c.taken) takeWithTable(kVol, n);
        alsoDelete(kVol, c.to.substr(c.to.rfind(':') + 1));
        const int renamesBefore = calls("sys1", "snapshot-rename");
        snapcmd::Command command;
        command.type = SNAP_RENAME;
        command.snapNames = {c.from, c.to};
        command.force = c.force;
        command.noprompt = c.noprompt;
        command.answers = c.answers;
        const snapcmd::Outcome out = run(command);
        EXPECT_FALSE(out.initFailed) << out.messages;
        if (c.status == -1) {
            EXPECT_NE(out.status, 0);
        } else {
            EXPECT_EQ(out.status, c.status) << out.messages;
        }
        if (c.numbers != nullptr) {
            EXPECT_EQ(out.numbers, c.numbers) << out.messages;
        }
        const std::string line = *c.printed != '\0' ? renamedLine(c.from, c.to) : "";
        if (line.empty()) {
            EXPECT_EQ(out.output.find("renamed snapshot"), std::string::npos) << out.output;
        } else {
            EXPECT_NE(out.output.find(line), std::string::npos) << out.output;
        }
        EXPECT_EQ(calls("sys1", "snapshot-rename") - renamesBefore, c.renames);
        EXPECT_EQ(out.asked, c.asked);
        for (const std::string& n : c.there) EXPECT_TRUE(present(kVol, n)) << n;
        for (const std::string& n : c.gone) EXPECT_FALSE(present(kVol, n)) << n;
    }
}

// With fallback snapshots in use the fallback of the old name follows the snapshot (both
// renames printed); without one only the snapshot is renamed.
TEST_F(SnapRenameTest, FallbackSnapshotFollows) {
    TOC_WORLD_OR_SKIP();
    g_createVbbsFallbackSnaps = 1;
    takeWithTable(kVol, "fb.a");
    takeWithTable(kVol, "fb.a-kvxvbbsfallback");
    alsoDelete(kVol, "fb.b");
    alsoDelete(kVol, "fb.b-kvxvbbsfallback");
    snapcmd::Command command;
    command.type = SNAP_RENAME;
    command.snapNames = {full("fb.a"), "fb.b"};
    snapcmd::Outcome out = run(command);
    EXPECT_EQ(out.status, 0) << out.messages;
    EXPECT_EQ(out.output, renamedLine(full("fb.a"), "fb.b") +
                              renamedLine(full("fb.a-kvxvbbsfallback"), "fb.b-kvxvbbsfallback"));
    for (const char* n : {"fb.b", "fb.b-kvxvbbsfallback"}) EXPECT_TRUE(present(kVol, n)) << n;
    for (const char* n : {"fb.a", "fb.a-kvxvbbsfallback"}) EXPECT_FALSE(present(kVol, n)) << n;

    takeWithTable(kVol, "fc.a");
    alsoDelete(kVol, "fc.b");
    command.snapNames = {full("fc.a"), "fc.b"};
    out = run(command);
    EXPECT_EQ(out.status, 0) << out.messages;
    EXPECT_EQ(out.output, renamedLine(full("fc.a"), "fc.b"));
    EXPECT_TRUE(present(kVol, "fc.b"));
}

// A failure at each storage call of the rename: the command fails with a report and the
// snapshot keeps its name; a failing rename of the fallback leaves the snapshot renamed and
// answers the fallback's failure.
TEST_F(SnapRenameTest, StorageFailures) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        const char* call;
        const char* pattern;
        std::vector<std::string> there, gone;
    } cases[] = {
        {"the rename", "snapshot-rename", "sf1.a", {"sf1.a"}, {"sf1.b"}},
        {"the snapshot listing", "snapshot-list-info", "*", {"sf2.a"}, {"sf2.b"}},
        {"the fallback's rename",
         "snapshot-rename",
         "sf3.a-kvxvbbsfallback",
         {"sf3.b", "sf3.a-kvxvbbsfallback"},
         {"sf3.a", "sf3.b-kvxvbbsfallback"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string prefix = std::string(c.there.front()).substr(0, 3);
        g_createVbbsFallbackSnaps = 1;
        takeWithTable(kVol, prefix + ".a");
        takeWithTable(kVol, prefix + ".a-kvxvbbsfallback");
        alsoDelete(kVol, prefix + ".b");
        alsoDelete(kVol, prefix + ".b-kvxvbbsfallback");
        fault("sys1", c.call, c.pattern, 0);
        snapcmd::Command command;
        command.type = SNAP_RENAME;
        command.snapNames = {full(prefix + ".a"), prefix + ".b"};
        const snapcmd::Outcome out = run(command);
        toctest::started().world.clearFaults(address("sys1"));
        EXPECT_NE(out.status, 0);
        EXPECT_FALSE(out.numbers.empty());
        for (const std::string& n : c.there) EXPECT_TRUE(present(kVol, n)) << n;
        for (const std::string& n : c.gone) EXPECT_FALSE(present(kVol, n)) << n;
    }
}

// Storage queries whose failure the rename can do without (the system's version, the volume
// list): the rename is done, and it ends in success with no report left over.
TEST_F(SnapRenameTest, QueriesItCanDoWithout) {
    TOC_WORLD_OR_SKIP();
    int row = 0;
    for (const char* call :
         {"system-get-version", "volume-list-info-iter-start", "volume-list-info-iter-next"}) {
        SCOPED_TRACE(call);
        const std::string from = "tq" + std::to_string(row) + ".a";
        const std::string to = "tq" + std::to_string(row++) + ".b";
        takeWithTable(kVol, from);
        alsoDelete(kVol, to);
        fault("sys1", call, "*", 0);
        snapcmd::Command command;
        command.type = SNAP_RENAME;
        command.snapNames = {full(from), to};
        const snapcmd::Outcome out = run(command);
        toctest::started().world.clearFaults(address("sys1"));
        EXPECT_EQ(out.status, 0) << out.messages;
        EXPECT_EQ(out.numbers, "") << out.messages;
        EXPECT_EQ(out.output, renamedLine(full(from), to));
        EXPECT_TRUE(present(kVol, to));
        EXPECT_FALSE(present(kVol, from));
    }
}

}  // namespace
