// CIFS shares in classic mode against a simulated system: the service state (a system without
// CIFS is no failure), the shares of a mount point through the three-step listing, each step's
// failure, and the listing always ended on the storage system.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "tests/sbl/adapter/classic_ops_fixture.h"

namespace {

using classicops::ClassicOps;
using classicops::kBadInput;
using Strings = std::vector<std::string>;

using Cifs = ClassicOps;

TEST_F(Cifs, TheServiceStateIsTheSystemsWordAndNoCifsIsNoFailure) {
    std::string status = "unset";
    EXPECT_EQ(adapter.cifs_status(status), 0);
    EXPECT_EQ(status, "started");

    // fs1 has no CIFS calls at all: 630, no report, the text untouched.
    qa_server_t* fs1 = adaptertest::openHandle("127.0.0.2", false, 80);
    FilerQuillonClassic other("fs1", "FilerQuillonClassic");
    ASSERT_EQ(other.init(&op, "fs1", "root", "simpw", fs1), 0);
    status = "unset";
    EXPECT_EQ(other.cifs_status(status), 630);
    EXPECT_EQ(status, "unset");
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    qa_server_close(fs1);

    // Any other failure is one.
    fault("cifs-status", 13114, "service restarting");
    EXPECT_EQ(adapter.cifs_status(status), 218629);
    EXPECT_EQ(status, "unset");
    EXPECT_EQ(onlyReport(),
              "2322 218629 2 Failed to check CIFS status on storage system net1 : service "
              "restarting\n");
}

TEST_F(Cifs, SharesOfAMountPointAreAppendedAndTheListingIsEnded) {
    struct Case {
        const char* mountPoint;
        Strings shares;
    };
    const Case cases[] = {
        {"/vol/vol1", {"s1", "s4"}},  // s2's mount point has a trailing "/": not this one
        {"/vol/vol1/", {"s2"}},
        {"/vol/vol2", {"s3"}},
        {"/vol/vol9", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mountPoint);
        const int started = sent("cifs-share-list-iter-start");
        const int ended = sent("cifs-share-list-iter-end");
        std::list<std::string> shares = {"given"};
        EXPECT_EQ(adapter.cifs_share_list(c.mountPoint, shares), 0);
        Strings expected = {"given"};
        expected.insert(expected.end(), c.shares.begin(), c.shares.end());
        EXPECT_EQ(Strings(shares.begin(), shares.end()), expected);
        // The whole announced count in one batch.
        EXPECT_NE(lastRequest("cifs-share-list-iter-next").find("<maximum>4</maximum>"),
                  std::string::npos)
            << lastRequest("cifs-share-list-iter-next");
        EXPECT_EQ(sent("cifs-share-list-iter-start") - started, 1);
        EXPECT_EQ(sent("cifs-share-list-iter-end") - ended, 1);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(Cifs, EachStepsFailureEndsTheListingWithItsOwnReport) {
    struct Case {
        const char* failing;
        int ends;  // end calls that reached the system
        Strings appended;
        const char* report;
    };
    const Case cases[] = {
        {"cifs-share-list-iter-start",
         0,
         {},
         "2307 218629 2 Failed to start cifs share list on  storage system net1 : Testpoint "
         "error\n"},
        // A failed batch appends nothing; the listing is still ended, quietly.
        {"cifs-share-list-iter-next",
         1,
         {},
         "2323 218629 2 Failed to continue cifs share list iteration on storage system net1 : "
         "Testpoint error\n"},
        // The end's failure is the result; the names read stay.
        {"cifs-share-list-iter-end",
         1,
         {"s1", "s4"},
         "2325 218629 2 Failed to end cifs share list iteration on storage system net1 : "
         "Testpoint error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        op.clearErrorReports();
        fault(c.failing, 13114);
        const int ends = sent("cifs-share-list-iter-end");
        std::list<std::string> shares;
        EXPECT_EQ(adapter.cifs_share_list("/vol/vol1", shares), 218629);
        EXPECT_EQ(Strings(shares.begin(), shares.end()), c.appended);
        EXPECT_EQ(sent("cifs-share-list-iter-end") - ends, c.ends);
        EXPECT_EQ(onlyReport(), c.report);
        world().clearFaults(classicops::kNet1);
    }
    // A batch whose end fails too still reports only the batch.
    op.clearErrorReports();
    fault("cifs-share-list-iter-next", 13114);
    fault("cifs-share-list-iter-end", 13114);
    std::list<std::string> shares;
    EXPECT_EQ(adapter.cifs_share_list("/vol/vol1", shares), 218629);
    EXPECT_EQ(onlyReport().rfind("2323 ", 0), 0u) << onlyReport();
}

TEST_F(Cifs, TheStepsOneByOneAndWhatTheyRefuse) {
    int32_t records = -1;
    std::string tag;
    ASSERT_EQ(adapter.cifs_share_list_iter_start(records, tag), 0);
    EXPECT_EQ(records, 4);
    EXPECT_FALSE(tag.empty());
    std::list<std::string> shares;
    // Batches of two: the listing goes on where the last batch ended.
    EXPECT_EQ(adapter.cifs_share_list_iter_next("/vol/vol1", 2, tag, shares), 0);
    EXPECT_EQ(adapter.cifs_share_list_iter_next("/vol/vol1", 2, tag, shares), 0);
    EXPECT_EQ(Strings(shares.begin(), shares.end()), (Strings{"s1", "s4"}));
    EXPECT_EQ(adapter.cifs_share_list_iter_end(tag), 0);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    struct Case {
        const char* what;
        std::function<int()> run;
        const char* api;
        const char* report;
    };
    const Case cases[] = {
        {"no mount point", [&] { return adapter.cifs_share_list("", shares); },
         "cifs-share-list-iter-start",
         "2307 241260 2 Failed to start cifs share list on  storage system net1 : no mount point "
         "given\n"},
        {"no tag", [&] { return adapter.cifs_share_list_iter_next("/vol/vol1", 2, "", shares); },
         "cifs-share-list-iter-next",
         "2323 241260 2 Failed to continue cifs share list iteration on storage system net1 : "
         "no iteration tag given\n"},
        {"negative maximum",
         [&] { return adapter.cifs_share_list_iter_next("/vol/vol1", -1, "t", shares); },
         "cifs-share-list-iter-next",
         "2323 241260 2 Failed to continue cifs share list iteration on storage system net1 : "
         "negative maximum\n"},
        {"no tag to end", [&] { return adapter.cifs_share_list_iter_end(""); },
         "cifs-share-list-iter-end",
         "2325 241260 2 Failed to end cifs share list iteration on storage system net1 : no "
         "iteration tag given\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        const int before = sent(c.api);
        EXPECT_EQ(c.run(), kBadInput);
        EXPECT_EQ(sent(c.api), before);
        EXPECT_EQ(onlyReport(), c.report);
    }
}

TEST_F(Cifs, ABatchThatDisagreesWithItsCountOrStartWithoutATag) {
    classicops::FakeSystem fake(&op);
    // Three announced, two given, one of them nameless: the named one stays appended.
    fake.answer(
        "<records>3</records><cifs-shares><cifs-share-info><share-name>a</share-name>"
        "<mount-point>/vol/v</mount-point></cifs-share-info><cifs-share-info>"
        "<mount-point>/vol/v</mount-point></cifs-share-info></cifs-shares>");
    std::list<std::string> shares;
    EXPECT_EQ(fake.adapter.cifs_share_list_iter_next("/vol/v", 3, "t1", shares), 628);
    EXPECT_EQ(Strings(shares.begin(), shares.end()), (Strings{"a"}));
    EXPECT_EQ(onlyReport(),
              "2324 622 2 Failed to obtain cifs shares on storage system fake1.Please verify "
              "storage system configuration\n");

    // Nameless shares count against the records.
    op.clearErrorReports();
    fake.answer(
        "<records>1</records><cifs-shares><cifs-share-info><mount-point>/vol/v"
        "</mount-point></cifs-share-info></cifs-shares>");
    EXPECT_EQ(fake.adapter.cifs_share_list_iter_next("/vol/v", 1, "t1", shares), 0);
    EXPECT_EQ(shares.size(), 1u);

    // Zero records and nothing else: an empty batch.
    fake.answer("");
    EXPECT_EQ(fake.adapter.cifs_share_list_iter_next("/vol/v", 0, "t1", shares), 0);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

    // A start without a tag cannot be continued.
    fake.answer("<records>2</records>");
    int32_t records = -1;
    std::string tag = "kept";
    EXPECT_EQ(fake.adapter.cifs_share_list_iter_start(records, tag), 241622);
    EXPECT_EQ(tag, "kept");
    EXPECT_EQ(records, -1);
    EXPECT_EQ(onlyReport(),
              "2307 241622 2 Failed to start cifs share list on  storage system fake1 : the answer "
              "carries no iteration tag\n");
}

}  // namespace
