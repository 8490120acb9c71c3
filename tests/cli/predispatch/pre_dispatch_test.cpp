// The pre-dispatcher: routing and its texts, the required and invalid-switch checks, the
// alias rewrites and the record handed back to main, on command lines that ask the daemon
// nothing (detection_test.cpp has those that do).
#include "cli/predispatch/pre_dispatch.h"

#include "tests/cli/predispatch/host_double.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the pre-dispatcher on a command line written without the program path.
pdtest::Dispatched run(const std::string& line) {
    return pdtest::dispatch(line);
}

}  // namespace

TEST(PreDispatch, RoutesCommandLines) {
    struct Case {
        const char* line;
        int status;
        const char* rewritten;
    } cases[] = {
        // Short lines and commands without a list go to the parser unchanged.
        {"snap list", 304, ""},
        {"snap show -h", 304, ""},
        {"storage delete -help", 304, ""},
        {"storage show -all -vg dg1", 304, ""},
        {"config list -mgmtpath", 304, ""},
        {"clone split bogus -x", 304, ""},
        {"snap wizard bogus", 304, ""},
        // A long snapshot name given untyped to snap list.
        {"snap list sys1:/vol/vol1:snap1", 304, ""},
        // The aliases are replaced although nothing is detected.
        {"snap create -vg dg1 -snapname s1", 301, "snap create -dg dg1 -snapname s1"},
        {"snap restore -hostvol dg1/hv1 -snapname s1 -vbbs", 301,
         "snap restore -lvol dg1/hv1 -snapname s1 -vbbs"},
        // Values of switches are not file specs: nothing is asked.
        {"snap list -snapname a b c", 301, "snap list -snapname a b c"},
        {"clone split estimate -fs /mnt/a -lunclone", 301,
         "clone split estimate -fs /mnt/a -lunclone"},
        // snap connect: the source and destination of a typed pair are copied unchanged; a
        // switch met where a value should be is passed over, not rewritten.
        {"snap connect -vg vg1 -vg -snapname s", 301, "snap connect -dg vg1 -dg -snapname s"},
        {"snap create -snapname -vg x", 301, "snap create -snapname -vg x"},
        {"snap connect -fs /a -destfv s:/vol/v1 -vg -snapname s", 301,
         "snap connect -fs /a -destfv s:/vol/v1 -vg -snapname s"},
        // A wizard with a fifth word runs as an ordinary line with no valid switch.
        {"snap wizard connect extra -fs", 1, ""},
    };
    for (const Case& c : cases) {
        pdtest::Dispatched o = run(c.line);
        EXPECT_EQ(o.status, c.status) << c.line << "\n" << o.err;
        EXPECT_EQ(o.rewritten, c.rewritten) << c.line;
    }
}

TEST(PreDispatch, SwitchChecksReportOnStandardError) {
    struct Case {
        const char* line;
        int status;
        const char* err;
    } cases[] = {
        {"snap create -fs /mnt/a -snapname s1 -xyz", 1,
         "9000-124 Command error: Invalid keyword -xyz\n"},
        {"clone split start -help", 1, "9000-124 Command error: Invalid keyword -help\n"},
        {"storage resize -dg dg1 -growby 10m -growto 20m", 302,
         "9000-21 Command error: Exactly one of -growby or -growto should be given.\n"},
        {"storage resize -dg dg1", 302,
         "9000-21 Command error: Exactly one of -growby or -growto should be given.\n"},
        {"storage resize -dg dg1 -growto 20m", 301, ""},
        // The required check runs first and reports only the missing switch.
        {"snap create -fs /mnt/data -xyz", 302,
         "9000-57 Command error: Required -snapname argument missing.\n"},
        {"snap connect -fs /a /b", 302,
         "9000-57 Command error: Required -snapname argument missing.\n"},
        {"clone split estimate -lun l1", 301, ""},
        // A lone dash and a negative number are switches for the check.
        {"snap disconnect -fs /a -", 1, "9000-124 Command error: Invalid keyword -\n"},
        {"storage delete -lun l1 -5", 1, "9000-124 Command error: Invalid keyword -5\n"},
    };
    for (const Case& c : cases) {
        pdtest::Dispatched o = run(c.line);
        EXPECT_EQ(o.status, c.status) << c.line;
        EXPECT_EQ(o.err, c.err) << c.line;
        EXPECT_EQ(o.out, "") << c.line;
    }
}

TEST(PreDispatch, WizardTextsEndTheRun) {
    struct Case {
        const char* line;
        const char* start;
    } cases[] = {
        {"snap wizard",
         "These wizards help you manage data in Snapshot copies taken by \nKelvane."},
        {"storage wizard", "Create a filesystem if you want to store files"},
        {"snap wizard restore help", "\nThis wizard helps you to restore a host entity"},
        {"snap wizard connect ?", "\nThis wizard helps you to connect a snapshot copy."},
        {"snap wizard disconnect help", "\nThis command will take you through disconnecting"},
        {"storage wizard create ?", "\nThis wizard helps you create a Tessaly LUN"},
        {"storage wizard delete help", "\nThis wizard guides you through the process of deleting"},
    };
    for (const Case& c : cases) {
        pdtest::Dispatched o = run(c.line);
        EXPECT_EQ(o.status, 302) << c.line;
        EXPECT_EQ(o.out.rfind(c.start, 0), 0u) << c.line << "\n" << o.out;
        EXPECT_EQ(o.err, "");
    }
}

TEST(PreDispatch, ValidSwitchListsKeepTheirShape) {
    // What the scan relies on: no switch twice, aliases with their target's count, the
    // required entries only where the commands need them.
    struct List {
        const SwitchEntry* entries;
        int count;
        int expected;
        const char* required;
    } lists[] = {
        {arr_snap_create_Switches, arr_snap_create_Switches_count, 18, "-snapname"},
        {arr_snap_connect_Switches, arr_snap_connect_Switches_count, 30, "-snapname"},
        {arr_snap_disconnect_Switches, arr_snap_disconnect_Switches_count, 13, ""},
        {arr_snap_restore_Switches, arr_snap_restore_Switches_count, 22, "-snapname"},
        {arr_snap_list_Switches, arr_snap_list_Switches_count, 15, ""},
        {arr_storage_delete_Switches, arr_storage_delete_Switches_count, 12, ""},
        {arr_storage_resize_Switches, arr_storage_resize_Switches_count, 10, "-growby -growto"},
        {arr_clone_split_start_Switches, arr_clone_split_start_Switches_count, 12, ""},
        {arr_clone_split_stop_Switches, arr_clone_split_stop_Switches_count, 7, ""},
        {arr_clone_split_status_Switches, arr_clone_split_status_Switches_count, 8, ""},
        {arr_clone_split_result_Switches, arr_clone_split_result_Switches_count, 7, ""},
        {arr_clone_split_estimate_Switches, arr_clone_split_estimate_Switches_count, 13, ""},
    };
    for (const List& l : lists) {
        EXPECT_EQ(l.count, l.expected);
        ValidSwitchMap map;
        EXPECT_EQ(AddValidSwitches(l.entries, l.count, map), 301);
        EXPECT_EQ(static_cast<int>(map.size()), l.count) << l.entries[0].name;
        std::string required;
        for (int i = 0; i < l.count; ++i)
            if (l.entries[i].required)
                required += (required.empty() ? "" : " ") + l.entries[i].name;
        EXPECT_EQ(required, l.required);
        for (auto [alias, target] : {std::pair{"-vg", "-dg"}, std::pair{"-hostvol", "-lvol"}})
            if (map.count(alias) && map.count(target)) {
                EXPECT_EQ(map[alias], map[target]);
            }
    }
    ValidSwitchMap map{{"-fs", 7}};
    AddValidSwitches(arr_snap_create_Switches, arr_snap_create_Switches_count, map);
    EXPECT_EQ(map["-fs"], 7);  // a name already present keeps its count
    EXPECT_TRUE(CheckRequiredSwitches({"x"}, arr_snap_create_Switches, 0));
}

TEST(PreDispatch, ReportCommandErrorRefusesOverlongTexts) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReportCommandError(27, " Command error: %s\n", "x"), 301);
    std::string longWord(5000, 'a');
    EXPECT_EQ(ReportCommandError(124, " Command error: Invalid keyword %s\n", longWord.c_str()), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "9000-27 Command error: x\n");

    // The pre-dispatcher's result does not change when its message cannot be printed.
    pdtest::Dispatched o = run("snap create -snapname s -" + longWord);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "");
}

TEST(PreDispatch, ArgumentVectorAndRecord) {
    std::vector<std::string> list;
    EXPECT_EQ(MakeArgumentVector(2, nullptr, list), 101);
    char a[] = "p";
    char* argv[] = {a};
    EXPECT_EQ(MakeArgumentVector(0, argv, list), 301);
    EXPECT_TRUE(list.empty());

    cli_argument_vector record{};
    EXPECT_EQ(MakeArgumentRecord({"p", "", "x y"}, &record), 301);
    ASSERT_EQ(record.count, 3);
    EXPECT_STREQ(record.vector[1], "");
    EXPECT_STREQ(record.vector[2], "x y");
    for (int i = 0; i < record.count; ++i) free(record.vector[i]);
    free(record.vector);
}

// The storage wizards are reached through the pre-dispatcher: their dialogues run on the
// terminal (storage_wizard_test.cpp has them against the discovery double).
class StorageWizardRouting : public pdtest::DetectionTest {
  protected:
    int dispatchWithInput(const std::string& line, const std::string& input) {
        words_ = {"/opt/TSLYkelvane/bin/kelvane"};
        std::istringstream in(line);
        for (std::string w; in >> w;) words_.push_back(w);
        argv_.clear();
        for (std::string& w : words_) argv_.push_back(w.data());
        cstest::Outcome o = cstest::capturedWithInput(input, [&] {
            return cli_pre_dispatch(static_cast<int>(argv_.size()), argv_.data(), &record_);
        });
        out_ = o.out;
        return o.status;
    }
    std::vector<std::string> words_;
    std::vector<char*> argv_;
    cli_argument_vector record_{};
    std::string out_;
};

TEST_F(StorageWizardRouting, CreateRunsItsDialogue) {
    EXPECT_EQ(dispatchWithInput("storage wizard create", "bogus\nn\n"), 0);
    EXPECT_NE(out_.find("\nThis wizard helps you create a Tessaly LUN"), std::string::npos);
    EXPECT_NE(out_.find("Invalid storage entity entered.\n"), std::string::npos) << out_;
}

// Runs the delete wizard on the typed answers with its output on standard error.
static void runDeleteWizardOnStandardError(const char* input) {
    FILE* in = tmpfile();
    fputs(input, in);
    fflush(in);
    rewind(in);
    dup2(fileno(in), 0);
    dup2(2, 1);
    // The wizard ends the process; the double's thread would hold the end up.
    atexit([] { cstest::ServiceDouble::instance().stop(); });
    std::vector<std::string> words{"kelvane", "storage", "wizard", "delete"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    cli_argument_vector record{};
    cli_pre_dispatch(static_cast<int>(argv.size()), argv.data(), &record);
    exit(0);
}

TEST_F(StorageWizardRouting, DeleteRunsItsDialogue) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // A "no" asks for the names again; the input has ended there, which ends the wizard.
    EXPECT_EXIT(runDeleteWizardOnStandardError("bogus\nlun\nn\n"), testing::ExitedWithCode(1),
                "Auto detection failed for the entity bogus");
}
