// Snap delete on storage-sim's sys1: what each mix of names, options, answers and storage
// faults deletes, prints and answers; nothing is deleted before every name has passed its
// checks, and a failed deletion does not stop the next one. Also the names snap delete takes
// along: the fallback snapshot of a name and, with rollback removal, its rollback snapshots.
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

std::string deletedLine(const std::string& name) {
    return "snap delete: deleted snapshot " + full(name) + "\n";
}

class SnapDeleteTest : public snapcmd::SnapCommandTest {};

// Each row starts from its own snapshots (kelvane's hold a table of contents, plain ones were
// made by another tool) and checks the status, the reports, the lines printed, the questions
// asked and which snapshots are left.
TEST_F(SnapDeleteTest, NamesOptionsAndFaults) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        std::vector<std::string> kelvane, plain;  // snapshots taken first
        std::vector<std::string> names;           // as typed
        bool force, noprompt;
        std::list<std::string> answers;
        const char* faultOn;  // snapshot whose deletion storage-sim refuses ("" none)
        int status;           // -1: any failure
        const char* numbers;
        std::vector<std::string> deleted;  // in the order printed
        std::vector<std::string> left;
        int asked;
    } cases[] = {
        {"three, the second failing",
         {"d1.a", "d1.b", "d1.c"},
         {},
         {full("d1.a"), full("d1.b"), full("d1.c")},
         false,
         false,
         {},
         "d1.b",
         -1,
         nullptr,
         {"d1.a", "d1.c"},
         {"d1.b"},
         0},
        {"short names follow the volume of the name before",
         {"d2.a", "d2.b"},
         {},
         {full("d2.a"), "d2.b"},
         false,
         false,
         {},
         "",
         0,
         "",
         {"d2.a", "d2.b"},
         {},
         0},
        {"one missing: nothing deleted",
         {"d3.a", "d3.c"},
         {},
         {full("d3.a"), full("d3.none"), full("d3.c")},
         false,
         false,
         {},
         "",
         206006,
         "1616",
         {},
         {"d3.a", "d3.c"},
         0},
        {"the same snapshot twice: nothing deleted",
         {"d4.a"},
         {},
         {full("d4.a"), "d4.a"},
         false,
         false,
         {},
         "",
         206004,
         "1048",
         {},
         {"d4.a"},
         0},
        {"another tool's snapshot without force",
         {"d5.a"},
         {"d5.p"},
         {full("d5.a"), full("d5.p")},
         false,
         false,
         {},
         "",
         206012,
         "1615",
         {},
         {"d5.a", "d5.p"},
         0},
        {"another tool's snapshot, force and noprompt",
         {},
         {"d6.p"},
         {full("d6.p")},
         true,
         true,
         {},
         "",
         0,
         "",
         {"d6.p"},
         {},
         0},
        {"another tool's snapshot, force and yes",
         {},
         {"d7.p"},
         {full("d7.p")},
         true,
         false,
         {"y"},
         "",
         0,
         "",
         {"d7.p"},
         {},
         1},
        {"another tool's snapshot, force and no",
         {"d8.a"},
         {"d8.p"},
         {full("d8.a"), full("d8.p")},
         true,
         false,
         {"n"},
         "",
         206035,
         "1614",
         {},
         {"d8.a", "d8.p"},
         1},
        {"kelvane's snapshots with force are not asked about",
         {"d9.a"},
         {},
         {full("d9.a")},
         true,
         false,
         {},
         "",
         0,
         "",
         {"d9.a"},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& n : c.kelvane) takeWithTable(kVol, n);
        for (const std::string& n : c.plain) takePlain(kVol, n);
        if (*c.faultOn != '\0') fault("sys1", "snapshot-delete", c.faultOn);
        snapcmd::Command command;
        command.type = SNAP_DELETE;
        command.snapNames = c.names;
        command.force = c.force;
        command.noprompt = c.noprompt;
        command.answers = c.answers;
        const snapcmd::Outcome out = run(command);
        EXPECT_FALSE(out.initFailed) << out.messages;
        if (c.status == -1) {
            EXPECT_NE(out.status, 0);
            EXPECT_FALSE(out.numbers.empty());
        } else {
            EXPECT_EQ(out.status, c.status) << out.messages;
        }
        if (c.numbers != nullptr) {
            EXPECT_EQ(out.numbers, c.numbers) << out.messages;
        }
        std::string lines;
        for (const std::string& n : c.deleted) lines += deletedLine(n);
        std::string printed;
        for (size_t at = out.output.find("snap delete: deleted snapshot "); at != std::string::npos;
             at = out.output.find("snap delete: deleted snapshot ", at + 1))
            printed += out.output.substr(at, out.output.find('\n', at) - at + 1);
        EXPECT_EQ(printed, lines) << out.output;
        EXPECT_EQ(out.asked, c.asked);
        for (const std::string& n : c.deleted) EXPECT_FALSE(present(kVol, n)) << n;
        for (const std::string& n : c.left) EXPECT_TRUE(present(kVol, n)) << n;
        toctest::started().world.clearFaults(address("sys1"));
    }
}

// A table of contents that cannot be read is no sign of another tool's snapshot: without force
// the command fails with the read's report and deletes nothing (no advice to force it); with
// force and noprompt the snapshot counts as another tool's, as before, and goes.
TEST_F(SnapDeleteTest, ATableThatCannotBeReadIsNotTakenForAForeignSnapshot) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        bool force;
        bool deleted;
    } cases[] = {{"without force", false, false}, {"with force and noprompt", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = c.force ? "tr.f" : "tr.n";
        takeWithTable(kVol, name);
        takeWithTable(kVol, name + "2");
        fault("sys1", "file-read-file", "*" + name + "/*", 0);
        snapcmd::Command command;
        command.type = SNAP_DELETE;
        command.snapNames = {full(name), name + "2"};
        command.force = c.force;
        command.noprompt = c.force;
        const snapcmd::Outcome out = run(command);
        if (c.deleted) {
            EXPECT_EQ(out.status, 0) << out.messages;
        } else {
            EXPECT_NE(out.status, 0);
            EXPECT_EQ(out.numbers, "1589") << out.messages;
            EXPECT_EQ(out.messages.find("-force"), std::string::npos) << out.messages;
        }
        EXPECT_EQ(present(kVol, name), !c.deleted);
        EXPECT_EQ(present(kVol, name + "2"), !c.deleted);
        toctest::started().world.clearFaults(address("sys1"));
    }
}

// The refusals name what they refuse: the missing snapshots in the not-found report, the
// other tool's snapshots (and only those) in the report and in the question.
TEST_F(SnapDeleteTest, RefusalsListTheSnapshots) {
    TOC_WORLD_OR_SKIP();
    takeWithTable(kVol, "dr.a");
    takePlain(kVol, "dr.p");
    takePlain(kVol, "dr.q");

    snapcmd::Command missing;
    missing.type = SNAP_DELETE;
    missing.snapNames = {full("dr.a"), full("dr.x"), full("dr.y")};
    snapcmd::Outcome out = run(missing);
    EXPECT_EQ(out.messages, "2 snapshot(s) NOT found on storage system:\n\t" + full("dr.x") +
                                "\n\t" + full("dr.y") + "\n\n|");

    snapcmd::Command foreign;
    foreign.type = SNAP_DELETE;
    foreign.snapNames = {full("dr.p"), full("dr.a"), full("dr.q")};
    out = run(foreign);
    EXPECT_NE(
        out.messages.find("The following 2 snapshot(s) NOT created by kelvane:\n\t" + full("dr.p")),
        std::string::npos)
        << out.messages;
    EXPECT_NE(out.messages.find("\t" + full("dr.q")), std::string::npos);
    EXPECT_EQ(out.messages.find(full("dr.a")), std::string::npos) << out.messages;
    EXPECT_NE(out.messages.find("Please use -force option to delete snapshots created by other "
                                "applications\n"),
              std::string::npos);

    foreign.force = true;
    foreign.answers = {"n"};
    out = run(foreign);
    EXPECT_NE(out.output.find(
                  "You requested to delete snapshots which were NOT created by Kelvane:\n \t" +
                  full("dr.p")),
              std::string::npos)
        << out.output;
    EXPECT_NE(out.output.find("\nAre you sure? (y/n) "), std::string::npos);
    EXPECT_EQ(out.messages, "Operation aborted at user request\n|");
    for (const char* n : {"dr.a", "dr.p", "dr.q"}) EXPECT_TRUE(present(kVol, n)) << n;
}

// The names snap delete takes along: the fallback snapshot of a name when fallback snapshots
// are in use (a missing one is passed over without a word), and with rollback removal the
// name's rollback snapshots, whether wildcard names are supported or not.
TEST_F(SnapDeleteTest, FallbackAndRollbackSnapshotsGoToo) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        int fallback, rollback, wildcards;
        std::vector<std::string> taken;  // all with a table of contents
        std::vector<std::string> gone, left;
    } cases[] = {
        {"fallback snapshot present",
         1,
         0,
         0,
         {"f1.a", "f1.a-kvxvbbsfallback"},
         {"f1.a", "f1.a-kvxvbbsfallback"},
         {}},
        {"fallback snapshot absent", 1, 0, 0, {"f2.a"}, {"f2.a"}, {}},
        {"fallback snapshots not in use",
         0,
         0,
         0,
         {"f3.a", "f3.a-kvxvbbsfallback"},
         {"f3.a"},
         {"f3.a-kvxvbbsfallback"}},
        {"rollback removal, wildcard names off",
         0,
         1,
         0,
         {"r1.a", "r1.a.RESTORE_ROLLBACK_12272026_101010_77", "r1.ab"},
         {"r1.a", "r1.a.RESTORE_ROLLBACK_12272026_101010_77"},
         {"r1.ab"}},
        {"rollback removal, wildcard names on",
         0,
         1,
         1,
         {"r2.a", "r2.a.RESTORE_ROLLBACK_12272026_101010_77",
          "r2.a.RESTORE_ROLLBACK_12272026_111111_78"},
         {"r2.a", "r2.a.RESTORE_ROLLBACK_12272026_101010_77",
          "r2.a.RESTORE_ROLLBACK_12272026_111111_78"},
         {}},
        {"rollback removal without rollback snapshots", 0, 1, 0, {"r3.a"}, {"r3.a"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_createVbbsFallbackSnaps = c.fallback;
        g_removeRollbackSnaps = c.rollback;
        g_supportWildcardSnapNames = c.wildcards;
        for (const std::string& n : c.taken) takeWithTable(kVol, n);
        snapcmd::Command command;
        command.type = SNAP_DELETE;
        command.snapNames = {full(c.taken.front())};
        const snapcmd::Outcome out = run(command);
        EXPECT_FALSE(out.initFailed) << out.messages;
        EXPECT_EQ(out.status, 0) << out.messages;
        for (const std::string& n : c.gone) {
            EXPECT_FALSE(present(kVol, n)) << n;
            EXPECT_NE(out.output.find(deletedLine(n)), std::string::npos) << n << out.output;
        }
        for (const std::string& n : c.left) EXPECT_TRUE(present(kVol, n)) << n;
    }
}

// A wildcard name that matches nothing leaves no name to delete: the command says so and
// succeeds; one that matches deletes every match.
TEST_F(SnapDeleteTest, WildcardNames) {
    TOC_WORLD_OR_SKIP();
    g_supportWildcardSnapNames = 1;
    takeWithTable(kVol, "dw.a1");
    takeWithTable(kVol, "dw.a2");
    takeWithTable(kVol, "dw.b");
    snapcmd::Command command;
    command.type = SNAP_DELETE;
    command.snapNames = {full("dw.none*")};
    snapcmd::Outcome out = run(command);
    EXPECT_EQ(out.status, 0) << out.messages;
    EXPECT_EQ(out.output, "snap delete: no matching snapshots\n");

    command.snapNames = {full("dw.a*")};
    out = run(command);
    EXPECT_EQ(out.status, 0) << out.messages;
    EXPECT_EQ(out.output, deletedLine("dw.a1") + deletedLine("dw.a2"));
    EXPECT_TRUE(present(kVol, "dw.b"));
}

// A failure at each storage call of a delete of two snapshots: the listing (whether they
// exist is unknown: the command stops with the listing's report), the read of their tables of
// contents (the command stops with the read's report, without force), and the deletion itself
// (every deletion is tried). Nothing is lost that the command did not delete, and the failure is
// never reported as success.
TEST_F(SnapDeleteTest, StorageFailures) {
    TOC_WORLD_OR_SKIP();
    struct Case {
        const char* what;
        const char* call;
        const char* pattern;
        const char* numbers;  // of the reports left; nullptr: not checked
        int deleteCalls;      // snapshot-delete calls made
    } cases[] = {
        {"the snapshot listing", "snapshot-list-info", "*", "1122", 0},
        {"the tables of contents", "file-read-file", "*stoc*", "1589", 0},
        {"the deletions", "snapshot-delete", "*", nullptr, 2},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string a = "ds" + std::to_string(row) + ".a";
        const std::string b = "ds" + std::to_string(row++) + ".b";
        takeWithTable(kVol, a);
        takeWithTable(kVol, b);
        fault("sys1", c.call, c.pattern, 0);
        const int before = calls("sys1", "snapshot-delete");
        snapcmd::Command command;
        command.type = SNAP_DELETE;
        command.snapNames = {full(a), full(b)};
        const snapcmd::Outcome out = run(command);
        const int deletes = calls("sys1", "snapshot-delete") - before;
        toctest::started().world.clearFaults(address("sys1"));
        EXPECT_NE(out.status, 0);
        EXPECT_FALSE(out.numbers.empty());
        if (c.numbers != nullptr) {
            EXPECT_EQ(out.numbers, c.numbers) << out.messages;
        }
        EXPECT_EQ(deletes, c.deleteCalls);
        EXPECT_EQ(out.output.find("deleted snapshot"), std::string::npos) << out.output;
        EXPECT_TRUE(present(kVol, a));
        EXPECT_TRUE(present(kVol, b));
    }
}

// Storage queries whose failure the delete can do without (the system's version, the volume
// list): the snapshots are deleted, and the delete ends in success with no report left over.
TEST_F(SnapDeleteTest, QueriesItCanDoWithout) {
    TOC_WORLD_OR_SKIP();
    int row = 0;
    for (const char* call :
         {"system-get-version", "volume-list-info-iter-start", "volume-list-info-iter-next"}) {
        SCOPED_TRACE(call);
        const std::string name = "dq" + std::to_string(row++) + ".a";
        takeWithTable(kVol, name);
        fault("sys1", call, "*", 0);
        snapcmd::Command command;
        command.type = SNAP_DELETE;
        command.snapNames = {full(name)};
        const snapcmd::Outcome out = run(command);
        toctest::started().world.clearFaults(address("sys1"));
        EXPECT_EQ(out.status, 0) << out.messages;
        EXPECT_EQ(out.numbers, "") << out.messages;
        EXPECT_EQ(out.output, deletedLine(name));
        EXPECT_FALSE(present(kVol, name));
    }
}

}  // namespace
