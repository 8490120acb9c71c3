// The classic adapter's directory listing and qtree operations against a simulated system:
// the listing's start, pages and end as the system saw them, a directory that changes under a
// listing and pages that fail (the listing starts over and hands each entry over once), the
// page whose count is wrong, a volume's qtrees, the lookup of a path's qtree in its own
// volume, and qtree creation.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sbl/adapter/FilerQuillonClassic.h"
#include "tests/sbl/adapter/volume_ops_fixture.h"

namespace {

using volops::kBadArgument;
using volops::reports;
using volops::ScriptedSystem;
using volops::SimulatedSystem;

const char* const kStart = "file-list-directory-iter-start";
const char* const kNext = "file-list-directory-iter-next";
const char* const kEnd = "file-list-directory-iter-end";

std::vector<std::string> entryNames(const std::list<QuillonFileInfo>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f.name);
    return out;
}

// An adapter that adds a file to the directory right after each of the first `changes`
// listing starts, as another user of the storage system would.
class ChangingAdapter : public volops::TestAdapter {
  public:
    ChangingAdapter() : TestAdapter("avol1") {}
    int file_list_directory_iter_start(const std::string& path, int32_t& records,
                                       std::string& tag) override {
        int status = FilerQuillonClassic::file_list_directory_iter_start(path, records, tag);
        if (changes > 0) {
            --changes;
            ascii_file_write(path + "/added" + std::to_string(++added), "x", false);
        }
        return status;
    }
    int changes = 0;
    int added = 0;
};

class DirectoryOps : public SimulatedSystem {
  protected:
    // A directory of its own for a case: /vol/vol1/NAME holding one file.
    std::string freshDirectory(const std::string& name) {
        std::string path = "/vol/vol1/" + name;
        EXPECT_EQ(adapter->file_create_directory(path, "0755"), 0) << reports(op.errorReports);
        EXPECT_EQ(adapter->ascii_file_write(path + "/one", "1", false), 0);
        return path;
    }
};

TEST_F(DirectoryOps, AListingHandsOverEveryEntryOnceAfterTheCallersOwn) {
    std::list<QuillonFileInfo> files(1);
    files.front().name = "callers own";
    int status = -1;
    auto made = sentDuring({kStart, kNext, kEnd},
                           [&] { status = adapter->file_list_directory("/vol/vol1/dir1", files); });
    EXPECT_EQ(status, 0) << reports(op.errorReports);
    EXPECT_EQ(entryNames(files),
              (std::vector<std::string>{"callers own", ".", "..", "a.txt", "b.txt"}));
    // The first page asks for the whole directory; the second finds nothing more.
    EXPECT_EQ(made, (std::map<std::string, int>{{kStart, 1}, {kNext, 2}, {kEnd, 1}}));
    EXPECT_EQ(lastRequest(kStart),
              "<file-list-directory-iter-start><path>/vol/vol1/dir1</path>"
              "</file-list-directory-iter-start>");
    EXPECT_NE(lastRequest(kNext).find("<maximum>4</maximum>"), std::string::npos);
    const QuillonFileInfo& a = *std::next(files.begin(), 3);
    EXPECT_EQ(a.fileType, "file");
    EXPECT_EQ(a.permissions, 644);
    EXPECT_GT(a.modifiedTime, 0);
    EXPECT_EQ(std::next(files.begin())->fileType, "directory");
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(DirectoryOps, ADirectoryThatChangesUnderTheListingIsListedAgain) {
    struct Case {
        const char* what;
        int changes;  // passes after whose start a file is added
        int status;
        size_t entries;  // handed over after the caller's own one
        int starts, ends;
    };
    const Case cases[] = {
        // ".", "..", "one" and the file added during the first pass, each once.
        {"changed during the first pass", 1, 0, 4, 2, 1},
        {"changed during every pass", 3, 12, 0, 3, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = freshDirectory("changing" + std::to_string(++n));
        ChangingAdapter changing;
        op.clearErrorReports();
        ASSERT_EQ(changing.init(&op, "avol1", "root", "simpw", server), 0);
        changing.changes = c.changes;
        std::list<QuillonFileInfo> files(1);
        int status = -1;
        auto made =
            sentDuring({kStart, kEnd}, [&] { status = changing.file_list_directory(path, files); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(files.size(), c.entries + 1);
        std::vector<std::string> names = entryNames(files);
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
        EXPECT_EQ(made[kStart], c.starts);
        EXPECT_EQ(made[kEnd], c.ends);
        if (c.status == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
        } else {
            EXPECT_EQ(reports(op.errorReports),
                      "1770 12 2 Inconsistent number of files returned when listing contents of " +
                          path +
                          " on storage system avol1.\nCheck that directory contents are not "
                          "being modified by another user or process.|");
        }
    }
}

TEST_F(DirectoryOps, FailedCallsStartTheListingOverOrEndIt) {
    struct Case {
        const char* what;
        const char* call;
        int nth, times;  // fault rule: the nth call fails, and times - 1 after it (0: all)
        const char* path;
        int status;
        int starts, pages, ends;
        size_t entries;
        std::string report;  // the last report; none when the listing succeeded
    };
    const Case cases[] = {
        // The pass that failed is no failure of the listing: its report goes.
        {"second page fails once", kNext, 2, 1, "/vol/vol1/dir1", 0, 2, 4, 1, 4, ""},
        {"every page fails", kNext, 1, 0, "/vol/vol1/dir1", 218629, 3, 3, 0, 0,
         "1772 218629 2 Failed to continue file list iteration on storage system avol1 : "
         "Testpoint error\n|"},
        {"the end fails", kEnd, 1, 1, "/vol/vol1/dir1", 218629, 1, 2, 1, 4,
         "1773 218629 2 Failed to end file list iteration on storage system avol1 : Testpoint "
         "error\n|"},
        // No retry for a directory that is not there: errno 2 reads 218624.
        {"a missing directory", nullptr, 0, 0, "/vol/vol1/nosuch", 218624, 1, 0, 0, 0,
         "1771 218624 2 Failed to start file list iteration on storage system avol1 : "
         "/vol/vol1/nosuch: No such file or directory\n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world().clearFaults(addr);
        op.clearErrorReports();
        if (c.call != nullptr) fault(c.call, 13114, "", c.times, c.nth);
        std::list<QuillonFileInfo> files(1);
        int status = -1;
        auto made = sentDuring({kStart, kNext, kEnd},
                               [&] { status = adapter->file_list_directory(c.path, files); });
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(made, (std::map<std::string, int>{
                            {kStart, c.starts}, {kNext, c.pages}, {kEnd, c.ends}}));
        EXPECT_EQ(files.size(), c.entries + 1);
        if (c.report.empty()) {
            EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
            continue;
        }
        ASSERT_FALSE(op.errorReports.empty());
        EXPECT_EQ(reports(ErrorReportList{op.errorReports.back()}), c.report);
    }
}

TEST_F(DirectoryOps, PagesWhoseCountIsWrongAndEmptyDirectories) {
    ScriptedSystem fake(&op);
    const std::string threeOfFour =
        "<records>4</records><files><file-info><name>a</name><perm>755</perm></file-info>"
        "<file-info><name>b</name><owner-id>7</owner-id></file-info><file-info><name>c</name>"
        "</file-info></files>";
    fake.on(kNext, {threeOfFour});
    // One page alone: what it brought stays, and it answers 628 with a report of 622.
    std::list<QuillonFileInfo> files;
    int32_t count = -1;
    EXPECT_EQ(fake.adapter.file_list_directory_iter_next(4, "t", files, count), 628);
    EXPECT_EQ(entryNames(files), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(files.front().permissions, 755);
    EXPECT_EQ(std::next(files.begin())->ownerId, 7);
    EXPECT_EQ(reports(op.errorReports),
              "2117 622 2 Failed to obtain file list on storage system fake1.Please verify storage "
              "system configuration\n|");

    // In a listing such a page starts it over; after three passes nothing is handed over.
    op.clearErrorReports();
    fake.on(kStart, {"<records>4</records><tag>t</tag>"});
    std::list<QuillonFileInfo> listed;
    EXPECT_EQ(fake.adapter.file_list_directory("/vol/v/d", listed), 628);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(op.errorReports.size(), 3u);

    // An empty directory: one page asking for 0 entries, then the end, whose status counts.
    ScriptedSystem empty(&op);
    empty.on(kStart, {"<records>0</records><tag>t0</tag>"});
    empty.on(kNext, {"<records>0</records>"});
    EXPECT_EQ(empty.adapter.file_list_directory("/vol/v/e", listed), 0);
    EXPECT_TRUE(listed.empty());
    EXPECT_EQ(empty.made(), (std::vector<std::string>{kStart, kNext, kEnd}));
    EXPECT_NE(empty.fake.seen()[1].body.find("<maximum>0</maximum>"), std::string::npos);
}

TEST_F(DirectoryOps, AVolumesQtreesWithAndWithoutTheirStatus) {
    struct Case {
        const char* volume;
        bool withStatus;
        int status;
        std::list<std::string> names;
        size_t statusRecords;  // after the caller's own one
    };
    const Case cases[] = {
        {"vol1", true, 0, {"q1"}, 1},
        {"vol1", false, 0, {"q1"}, 0},
        {"vol3", true, 0, {}, 0},  // only the volume's own entry
        {"nosuch", true, 218006, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.volume) + (c.withStatus ? " with status" : ""));
        std::list<std::string> names;
        std::list<QuillonQtreeStatus> status(1);
        EXPECT_EQ(adapter->get_qtree_list(c.volume, names, status, c.withStatus), c.status);
        EXPECT_EQ(names, c.names);
        ASSERT_EQ(status.size(), c.statusRecords + 1);
        if (c.statusRecords > 0) {
            EXPECT_EQ(status.back().qtree, "q1");
            EXPECT_EQ(status.back().status, "normal");
        }
        EXPECT_EQ(lastRequest("qtree-list"),
                  std::string("<qtree-list><volume>") + c.volume + "</volume></qtree-list>");
    }
    // Its callers report its failures.
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(DirectoryOps, APathsQtreeIsLookedUpInItsOwnVolume) {
    struct Case {
        const char* path;
        bool found;
        int asked;  // qtree-list requests
        const char* volume;
    };
    const Case cases[] = {
        // No qtree component: nothing is asked.
        {"avol1:/vol/vol1/lun0", false, 0, ""},
        {"/vol/vol1", false, 0, ""},
        {"/vol/vol1/q1/lun0", true, 1, "vol1"},
        {"avol1:/vol/vol1/q1/lun0", true, 1, "vol1"},
        {"/vol/vol2/q2/lun0", true, 1, "vol2"},
        // q1 is a qtree of vol1 only.
        {"/vol/vol2/q1/lun0", false, 1, "vol2"},
        {"/vol/vol1/nosuch/lun0", false, 1, "vol1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        bool found = !c.found;
        int before = sent("qtree-list");
        EXPECT_EQ(adapter->find_in_qtree(c.path, found), 0);
        EXPECT_EQ(found, c.found);
        EXPECT_EQ(sent("qtree-list") - before, c.asked);
        if (c.asked > 0) {
            EXPECT_EQ(lastRequest("qtree-list"),
                      std::string("<qtree-list><volume>") + c.volume + "</volume></qtree-list>");
        }
    }
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);

    // Asked three times in all; only the third failure is reported.
    struct Failing {
        int failures;
        int status;
        bool found;
    };
    for (const Failing& f : {Failing{2, 0, true}, Failing{3, 218629, false}}) {
        SCOPED_TRACE(f.failures);
        world().clearFaults(addr);
        op.clearErrorReports();
        fault("qtree-list", 13114, "", f.failures);
        bool found = true;
        int before = sent("qtree-list");
        EXPECT_EQ(adapter->find_in_qtree("/vol/vol1/q1/lun0", found), f.status);
        EXPECT_EQ(found, f.found);
        EXPECT_EQ(sent("qtree-list") - before, 3);
        EXPECT_EQ(reports(op.errorReports),
                  f.status == 0 ? ""
                                : "2334 218629 2 Failed to get qtree list on storage system avol1 "
                                  ": Testpoint error\n|");
    }
}

TEST_F(DirectoryOps, AQtreeIsCreatedOnceAndBadArgumentsAreNotSent) {
    EXPECT_EQ(adapter->file_create_qtree("newq", "vol3"), 0) << reports(op.errorReports);
    EXPECT_EQ(lastRequest("qtree-create"),
              "<qtree-create><qtree>newq</qtree><volume>vol3</volume></qtree-create>");
    EXPECT_NE(state("qtrees").find("<volume>vol3</volume><name>newq</name>"), std::string::npos);
    EXPECT_EQ(adapter->file_create_qtree("newq", "vol3"), 218004);
    EXPECT_EQ(onlyReport(),
              "3128 218004 2 Failed to create qtree newq on storage system avol1 : Qtree newq "
              "already exists in volume vol3\n|");

    struct Case {
        const char* what;
        const char* call;
        std::function<int(FilerQuillonClassic&)> run;
        std::string report;
    };
    std::list<QuillonFileInfo> files;
    std::list<std::string> names;
    std::list<QuillonQtreeStatus> status;
    const Case cases[] = {
        {"qtree without name", "qtree-create",
         [](auto& f) { return f.file_create_qtree("", "vol3"); },
         "3128 241260 2 Failed to create qtree  on storage system avol1 : no qtree name given\n|"},
        {"qtree without volume", "qtree-create",
         [](auto& f) { return f.file_create_qtree("q9", ""); },
         "3128 241260 2 Failed to create qtree q9 on storage system avol1 : no volume name "
         "given\n|"},
        {"listing without path", kStart, [&](auto& f) { return f.file_list_directory("", files); },
         "1771 241260 2 Failed to start file list iteration on storage system avol1 : no "
         "directory path given\n|"},
        {"page without tag", kNext,
         [&](auto& f) {
             int32_t count = 0;
             return f.file_list_directory_iter_next(5, "", files, count);
         },
         "1772 241260 2 Failed to continue file list iteration on storage system avol1 : no "
         "iteration tag given\n|"},
        {"end without tag", kEnd, [](auto& f) { return f.file_list_directory_iter_end(""); },
         "1773 241260 2 Failed to end file list iteration on storage system avol1 : no "
         "iteration tag given\n|"},
        // Its callers report its failures.
        {"qtree list without volume", "qtree-list",
         [&](auto& f) { return f.get_qtree_list("", names, status, true); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        int before = sent(c.call);
        EXPECT_EQ(c.run(*adapter), kBadArgument);
        EXPECT_EQ(sent(c.call), before);
        EXPECT_EQ(reports(op.errorReports), c.report);
    }
}

TEST_F(DirectoryOps, JunctionsAreNoClassicModeQuestion) {
    for (bool preset : {true, false}) {
        bool flag = preset;
        EXPECT_EQ(adapter->checkIfOnlyJunctionsExists("/vol/vol1", flag), 1);
        EXPECT_EQ(flag, preset);
    }
}

}  // namespace
