// The holmrack adapter's LUN operations: against a simulated holmrack, what each request
// carries as the holmrack received it and what the adapter reads back, and the reports of
// failures; against a server of the test's own, the paged list (several pages, a failing
// later page, broken replies), the record layout, the clone's volume-relative paths, the
// arguments refused before anything is sent and where cluster mode answers differently from
// classic mode.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/qapi/qapi.h"
#include "sbl/adapter/FilerQuillonHolmrack.h"
#include "sbl/core/ErrorReport.h"
#include "tests/sbl/adapter/cluster_ops_fixture.h"

namespace {

using clusterops::FakeHolmrack;
using clusterops::onlyReport;

// The status the adapter itself returns for an argument it refuses. Both refusal tests pair it
// with a request count of zero, which sets it apart from the codes that stand for a holmrack's
// answer.
constexpr int kBadInput = 242260;

// Returns the text between a plain opening tag and its closing tag. The request's first page
// carries no tag element and reads as an empty string here, which the page helpers below take to
// mean the start of the list. A search for "<tag>" does not match inside "<next-tag>".
std::string leaf(const std::string& body, const std::string& name) {
    return simenv::World::between(body, "<" + name + ">", "</" + name + ">");
}

// ---- against the simulated holmrack ----

class ClusterLun : public clusterops::ClusterOps {
  protected:
    // A fatal assertion leaves the test body early, so the records are freed here and not at the
    // end of each test. Both lists own the records their pointers lead to.
    void TearDown() override {
        FilerQuillon::freeLunInfoList(luns);
        FilerQuillon::freeIgroupInfoList(igroups);
        ClusterOps::TearDown();
    }
    // A fatal assertion inside a helper returns from the helper alone: the test is marked failed,
    // but its body carries on. The default size is 1048576 bytes, the figure the create request
    // below is compared with.
    void createLun(const std::string& path, uint64_t size = 1 << 20) {
        ASSERT_EQ(adapter.lun_create_by_size(path, size, true, "solaris"), 0)
            << optest::messages(op.errorReports);
    }
    // With exact false the argument is a volume's name, with exact true it is one LUN's full path.
    // The old records go first because the adapter appends to the list it is given, so a record
    // pointer taken from luns is dead after the next call of this helper.
    std::vector<std::string> listPaths(const std::string& path, bool exact) {
        FilerQuillon::freeLunInfoList(luns);
        EXPECT_EQ(adapter.lun_list_info(path, exact, luns), 0) << optest::messages(op.errorReports);
        std::vector<std::string> out;
        // Building a string from a null pointer is undefined, so a record without a path shows up
        // as "(null)" in the failed comparison instead of crashing the test.
        for (QuillonLunInfo* l : luns) out.push_back(l->path != nullptr ? l->path : "(null)");
        return out;
    }

    std::list<QuillonLunInfo*> luns;
    std::list<QuillonIgroupInfo*> igroups;
};

// One long sequence in which each step works on the state the steps before it left, so the order
// matters. At the end lvol1 holds l1 and the renamed l2b, lvol2 holds nothing, and no step has
// recorded a report.
TEST_F(ClusterLun, ALunsLifeCycleReadsBackWhatTheHolmrackHolds) {
    createLun("/vol/lvol1/l1");
    createLun("/vol/lvol1/l2", 2 << 20);
    createLun("/vol/lvol2/l3");
    // The last create was l3, made with the helper's default size, hence lvol2 and 1048576. The
    // whole request is compared, so a change in the order of its elements fails here too.
    EXPECT_EQ(hr1.lastRequest("lun-create-by-size"),
              "<lun-create-by-size><path>/vol/lvol2/l3</path><ostype>solaris</ostype>"
              "<size>1048576</size><space-reservation-enabled>true</space-reservation-enabled>"
              "</lun-create-by-size>");

    // A volume's list holds that volume's LUNs only, asked for by name.
    EXPECT_EQ(listPaths("lvol1", false),
              (std::vector<std::string>{"/vol/lvol1/l1", "/vol/lvol1/l2"}));
    const std::string asked = hr1.lastRequest("lun-get-iter");
    EXPECT_NE(asked.find("<max-records>10000</max-records>"), std::string::npos) << asked;
    EXPECT_NE(asked.find("<query><lun-info><volume>lvol1</volume></lun-info></query>"),
              std::string::npos)
        << asked;
    // A tag continues an earlier answer, so the first request of a listing must not carry one.
    EXPECT_EQ(asked.find("<tag>"), std::string::npos) << asked;
    // This has to be a fatal assertion: front() on an empty list is undefined, and the next line
    // takes the record from there.
    ASSERT_EQ(listPaths("/vol/lvol1/l2", true), std::vector<std::string>{"/vol/lvol1/l2"});
    QuillonLunInfo* l2 = luns.front();
    EXPECT_EQ(l2->size, 2u << 20);
    EXPECT_TRUE(l2->online);
    EXPECT_FALSE(l2->mapped);
    EXPECT_FALSE(l2->readOnly);
    EXPECT_EQ(l2->backingSnapshot, nullptr);
    // Comparing a std::string with a null char pointer is undefined, so the pointer is checked
    // fatally before the serial number is compared below.
    ASSERT_NE(l2->serialNumber, nullptr);
    std::string serial;
    EXPECT_EQ(adapter.lun_get_serial_number("/vol/lvol1/l2", serial), 0);
    EXPECT_EQ(serial, l2->serialNumber);
    // A LUN that does not exist is no error for an exact listing: the helper expects status 0 and
    // the list comes back empty. The call also frees the record l2 points to, so l2 must not be
    // used from here on.
    EXPECT_TRUE(listPaths("/vol/lvol1/none", true).empty());

    uint64_t actual = 0;
    // The size the LUN ended up with comes back through the last argument. It starts at 0, so the
    // 4194304 checked next can only have been written by the call.
    EXPECT_EQ(adapter.lun_resize("/vol/lvol1/l1", 4 << 20, false, actual), 0);
    EXPECT_EQ(actual, 4u << 20);
    uint64_t occupied = 99;
    EXPECT_EQ(adapter.lun_get_occupied_size("/vol/lvol1/l1", occupied), 0);
    EXPECT_LE(occupied, 4u << 20);

    // Mapped into the igroup with two initiators: each carries the igroup's flags.
    int32_t id = -7;
    // The ID starts at -7, a value the call would not hand over, so the 0 checked next shows that
    // it was written. The igroup's record must later carry the same number as its lunId.
    EXPECT_EQ(adapter.lun_map("/vol/lvol1/l1", "ig_a", id), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(hr1.lastRequest("lun-map"),
              "<lun-map><initiator-group>ig_a</initiator-group><path>/vol/lvol1/l1</path>"
              "</lun-map>");
    // A record is a copy of what the holmrack said at the time of the listing. The LUN has to be
    // listed again before its mapped flag can show the new mapping.
    ASSERT_EQ(listPaths("/vol/lvol1/l1", true).size(), 1u);
    EXPECT_TRUE(luns.front()->mapped);
    // The list passed in must be empty, since the adapter refuses one that is already filled. This
    // is the only call in the test that fills igroups, and TearDown frees what it puts there.
    ASSERT_EQ(adapter.lun_map_list_info("/vol/lvol1/l1", igroups), 0)
        << optest::messages(op.errorReports);
    ASSERT_EQ(igroups.size(), 1u);
    const QuillonIgroupInfo* g = igroups.front();
    EXPECT_EQ(g->name, "ig_a");
    EXPECT_EQ(g->lunId, 0);
    EXPECT_EQ(g->type, "iscsi");
    EXPECT_EQ(g->osType, "solaris");
    std::vector<std::string> names;
    for (const QuillonInitiatorInfo* i : g->initiators) {
        names.push_back(i->name);
        EXPECT_TRUE(i->usePartner) << i->name;
        EXPECT_FALSE(i->vsaEnabled) << i->name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"iqn.1986-03.com.example:01:a1",
                                               "iqn.1986-03.com.example:01:a2"}));
    EXPECT_EQ(adapter.lun_unmap("/vol/lvol1/l1", "ig_a"), 0);

    // Named attributes.
    std::string value = "stale";
    EXPECT_EQ(adapter.lun_set_attrib("/vol/lvol1/l1", "@Corbel@FsConstistant", "yes"), 0);
    EXPECT_EQ(hr1.lastRequest("lun-set-attribute"),
              "<lun-set-attribute><name>@Corbel@FsConstistant</name><path>/vol/lvol1/l1</path>"
              "<value>yes</value></lun-set-attribute>");
    // The string holds "stale" before the call, so reading "yes" proves the value came from the
    // holmrack.
    EXPECT_EQ(adapter.lun_get_attrib("/vol/lvol1/l1", "@Corbel@FsConstistant", value), 0);
    EXPECT_EQ(value, "yes");
    EXPECT_EQ(adapter.lun_unset_attrib("/vol/lvol1/l1", "@Corbel@FsConstistant"), 0);
    // Reading an attribute that has been removed from an existing LUN succeeds and empties the
    // string, so the "yes" of the read before must be gone. A missing LUN is different: the
    // failure table below expects 218046 for it.
    EXPECT_EQ(adapter.lun_get_attrib("/vol/lvol1/l1", "@Corbel@FsConstistant", value), 0);
    EXPECT_EQ(value, "");

    // Space reservation, offline and online, move, destroy.
    bool reserved = false;
    EXPECT_EQ(adapter.lun_set_space_reservation_info("/vol/lvol1/l1", false), 0);
    // createLun reserved the space, and the line above has just turned that off. Presetting the
    // flag to true, the opposite of the expected answer, makes sure the false is really read back.
    reserved = true;
    EXPECT_EQ(adapter.lun_get_space_reservation_info("/vol/lvol1/l1", reserved), 0);
    EXPECT_FALSE(reserved);
    EXPECT_EQ(adapter.lun_offline("/vol/lvol1/l1"), 0);
    ASSERT_EQ(listPaths("/vol/lvol1/l1", true).size(), 1u);
    EXPECT_FALSE(luns.front()->online);
    ErrorReport* report = nullptr;
    // Success must leave the report pointer null, so there is nothing to free here. The failing
    // counterpart further down hands over a report that the caller deletes.
    EXPECT_EQ(adapter.lun_online("/vol/lvol1/l1", report), 0);
    EXPECT_EQ(report, nullptr);
    std::string reason = "untouched";
    // The new path comes first and the old path second: l2 becomes l2b, as the listing below
    // confirms. On success the reason string is left as it was.
    EXPECT_EQ(adapter.lun_move("/vol/lvol1/l2b", "/vol/lvol1/l2", reason), 0);
    EXPECT_EQ(reason, "untouched");
    EXPECT_EQ(adapter.lun_destroy("/vol/lvol2/l3", true), 0);
    EXPECT_EQ(hr1.lastRequest("lun-destroy"),
              "<lun-destroy><force>true</force><path>/vol/lvol2/l3</path></lun-destroy>");
    EXPECT_EQ(listPaths("lvol1", false),
              (std::vector<std::string>{"/vol/lvol1/l1", "/vol/lvol1/l2b"}));
    EXPECT_TRUE(listPaths("lvol2", false).empty());
    // Checked once for the whole sequence, so the calls that found nothing, such as the listing of
    // a missing LUN and the read of a removed attribute, are covered as well: they must not count
    // as failures.
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterLun, FailuresAreReportedInTheOperationsOwnWords) {
    createLun("/vol/lvol1/plain");
    // The table below needs this LUN to exist and to be offline already, so that creating it again
    // and taking it offline again both fail.
    ASSERT_EQ(adapter.lun_offline("/vol/lvol1/plain"), 0);
    uint64_t size = 0;
    int32_t id = 5;
    std::string text;
    // The call is stored as a function, so it runs inside the loop after the old reports are
    // cleared and not while the table is built. The lambdas capture the variables above by
    // reference, which must therefore outlive the table.
    struct Case {
        const char* what;
        std::function<int()> run;
        int status;
        int message;
        const char* report;  // the report's text up to the holmrack's reason
    };
    // Here each call on the missing LUN gives 218046, while a missing igroup and a missing mapping
    // both give 218047. The calls all fail, so they leave "plain" unchanged for the cases after
    // them.
    const std::vector<Case> cases = {
        {"create over an existing LUN",
         [&] { return adapter.lun_create_by_size("/vol/lvol1/plain", 4096, true, "solaris"); },
         218907, 9057, "Failed to create LUN /vol/lvol1/plain on storage system hr1 : "},
        {"destroy a LUN that is not there",
         [&] { return adapter.lun_destroy("/vol/lvol1/gone", true); }, 218046, 9061,
         "Failed to destroy LUN /vol/lvol1/gone on storage system hr1 : "},
        {"resize a LUN that is not there",
         [&] { return adapter.lun_resize("/vol/lvol1/gone", 4096, true, size); }, 218046, 9060,
         "Failed to resize LUN /vol/lvol1/gone on storage system hr1 : "},
        {"offline twice", [&] { return adapter.lun_offline("/vol/lvol1/plain"); }, 218838, 9052,
         "Failed to offline LUN /vol/lvol1/plain on storage system hr1 : "},
        {"occupied size of no LUN",
         [&] { return adapter.lun_get_occupied_size("/vol/lvol1/gone", size); }, 218046, 9059,
         "Failed to get occupied size for /vol/lvol1/gone on storage system hr1 : "},
        {"map to an igroup that is not there",
         [&] { return adapter.lun_map("/vol/lvol1/plain", "nogroup", id); }, 218047, 9038,
         "Failed to map LUN /vol/lvol1/plain to igroup nogroup on storage system hr1 : "},
        {"unmap what is not mapped", [&] { return adapter.lun_unmap("/vol/lvol1/plain", "ig_b"); },
         218047, 9039,
         "Failed to unmap LUN /vol/lvol1/plain from igroup ig_b on storage system hr1 : "},
        {"mappings of no LUN",
         [&] {
             // The mapping call takes only an empty list, so the case brings its own and does not
             // depend on what the fixture's igroups holds.
             std::list<QuillonIgroupInfo*> none;
             return adapter.lun_map_list_info("/vol/lvol1/gone", none);
         },
         218046, 9036, "Failed to get LUN map list on storage system hr1 : "},
        {"set an attribute of no LUN",
         [&] { return adapter.lun_set_attrib("/vol/lvol1/gone", "@a", "1"); }, 218046, 9040,
         "Failed to access LUN /vol/lvol1/gone on storage system hr1 : "},
        {"unset an attribute of no LUN",
         [&] { return adapter.lun_unset_attrib("/vol/lvol1/gone", "@a"); }, 218046, 9041,
         "Failed to access LUN /vol/lvol1/gone on storage system hr1 : "},
        {"read an attribute of no LUN",
         [&] { return adapter.lun_get_attrib("/vol/lvol1/gone", "@a", text); }, 218046, 9042,
         "Failed to access LUN /vol/lvol1/gone on storage system hr1 : "},
        {"serial number of no LUN",
         [&] { return adapter.lun_get_serial_number("/vol/lvol1/gone", text); }, 218046, 9043,
         "Failed to get serial number for LUN /vol/lvol1/gone on storage system hr1 : "},
        {"space reservation of no LUN",
         [&] { return adapter.lun_set_space_reservation_info("/vol/lvol1/gone", true); }, 218046,
         9074,
         "Failed to set space reservation detailsof lun /vol/lvol1/gone on storage system hr1 : "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        EXPECT_EQ(c.run(), c.status);
        // Exactly one report is required: a failure must neither go unrecorded nor be reported
        // twice on its way up. The assertion is fatal because front() follows.
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getMessageNumber(), c.message);
        EXPECT_EQ(r->getCode(), c.status);
        EXPECT_EQ(r->getSeverity(), 2);
        EXPECT_EQ(r->getObjectName(), "hr1");
        // Searching backwards from position 0 can only match at the start, so a result of 0 means
        // that the message begins with the given text. The same idiom is used for the other prefix
        // checks.
        EXPECT_EQ(r->getMessage().rfind(c.report, 0), 0u) << r->getMessage();
        // A report ends in a newline, so a message one character longer than the prefix would hold
        // an empty reason. Demanding more than that proves that some reason text stands between
        // the two.
        EXPECT_GT(r->getMessage().size(), strlen(c.report) + 1) << "the holmrack's reason";
    }
    EXPECT_EQ(id, 5);  // a failed map hands no LUN ID over
    op.clearErrorReports();

    // A failed move hands the holmrack's reason back beside the report naming the LUN.
    std::string reason;
    // The reason string is compared by building the expected report from it: both must carry the
    // same text, with the newline added only in the report.
    EXPECT_EQ(adapter.lun_move("/vol/lvol1/moved", "/vol/lvol1/gone", reason), 218046);
    EXPECT_FALSE(reason.empty());
    // onlyReport puts the message number, the status code and the severity before the text, so
    // "9058 218046 2" stands for message 9058, code 218046 and severity 2.
    EXPECT_EQ(onlyReport(op),
              "9058 218046 2 Failed to move LUN /vol/lvol1/gone on storage system "
              "hr1 : " +
                  reason + "\n");
    op.clearErrorReports();

    // Bringing online what is online hands the report back and records nothing.
    ASSERT_EQ(adapter.lun_create_by_size("/vol/lvol1/on", 1 << 20, true, "solaris"), 0);
    // The pointer holds a made-up address that must not be followed or freed. The adapter has to
    // overwrite it without looking at what it held.
    ErrorReport* report = reinterpret_cast<ErrorReport*>(0x1);  // set to none first
    EXPECT_EQ(adapter.lun_online("/vol/lvol1/on", report), 218843);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessageNumber(), 9053);
    EXPECT_EQ(report->getCode(), 218843);
    // This report opens with the request's name and the quoted path, unlike the "Failed to ..."
    // texts of the table, and does not name the storage system in that opening.
    EXPECT_EQ(report->getMessage().rfind("lun-online(\"/vol/lvol1/on\"): ", 0), 0u)
        << report->getMessage();
    // The report was handed over and not recorded in the operation, so freeing it is the caller's
    // job.
    delete report;

    // A failure without a reason reads as the test point's.
    ASSERT_NE(hr1.fault("lun-get-iter", 13115), "");
    // The injected error 13115 reaches the caller as status 218626, the same pairing the tests
    // against the fake holmrack rely on.
    EXPECT_EQ(adapter.lun_list_info("lvol1", false, luns), 218626);
    EXPECT_TRUE(luns.empty());
    EXPECT_EQ(onlyReport(op),
              "9035 218626 2 Failed to get LUN list on storage system hr1 : Testpoint error\n");
}

TEST_F(ClusterLun, ACloneOfASnapshotsLunIsBackedByIt) {
    // The source LUN must exist before the snapshot is taken, or the snapshot would hold nothing
    // to clone from.
    createLun("/vol/lvol1/qt/src");
    qa_elem_t* snap = qa_elem_new("snapshot-create");
    qa_child_add_string(snap, "snapshot", "nightly");
    qa_child_add_string(snap, "volume", "lvol1");
    // The snapshot is created with a hand-built request over the adapter's own connection, so it
    // lands on the same simulated holmrack. The request and the answer are separate trees and each
    // is freed below.
    qa_elem_t* answer = adapter.getConnection()->invoke(snap);
    ASSERT_EQ(qa_results_status(answer), 1) << FilerQuillon::failureReason(answer);
    qa_elem_free(answer);
    qa_elem_free(snap);

    ASSERT_EQ(adapter.lun_create_from_snapshot(
                  "/vol/lvol1/qt/copy", "/vol/lvol1/.snapshot/nightly/qt/src", true, "solaris"),
              0)
        << optest::messages(op.errorReports);
    // The snapshot path is taken apart: "/vol/lvol1/.snapshot/nightly/qt/src" gives volume lvol1,
    // snapshot nightly and source "qt/src", and the destination loses its "/vol/lvol1/". The
    // reservation flag and the LUN type passed in do not appear in the request.
    EXPECT_EQ(hr1.lastRequest("clone-create"),
              "<clone-create><source-path>qt/src</source-path><destination-path>qt/copy"
              "</destination-path><snapshot-name>nightly</snapshot-name><volume>lvol1</volume>"
              "</clone-create>");
    ASSERT_EQ(listPaths("/vol/lvol1/qt/copy", true),
              std::vector<std::string>{"/vol/lvol1/qt/copy"});
    ASSERT_NE(luns.front()->backingSnapshot, nullptr);
    // The request carried a path relative to the volume, but the record shows the backing LUN by
    // its full path, the same one that was given to the clone call.
    EXPECT_STREQ(luns.front()->backingSnapshot, "/vol/lvol1/.snapshot/nightly/qt/src");

    // A snapshot the volume does not have: the report names the clone inside the volume.
    EXPECT_NE(adapter.lun_create_from_snapshot(
                  "/vol/lvol1/qt/copy2", "/vol/lvol1/.snapshot/weekly/qt/src", true, "solaris"),
              0);
    EXPECT_EQ(optest::messages(op.errorReports)
                  .rfind("3358:Failed to clone LUN qt/copy2 on storage system hr1 : ", 0),
              0u)
        << optest::messages(op.errorReports);
}

TEST_F(ClusterLun, CountersComeFromTheStatisticsListing) {
    createLun("/vol/lvol1/s1");
    createLun("/vol/lvol1/s2");
    // Only s2 gets counters. The two numbers differ from each other, so swapped read and write
    // values would be noticed, and s1 is there as an entry that must not be picked.
    ASSERT_NE(hr1.sim("<sim-lun-add-stats><path>/vol/lvol1/s2</path><read-blocks>17</read-blocks>"
                      "<write-blocks>5</write-blocks></sim-lun-add-stats>"),
              "");
    // The written count comes before the read count in the argument list. The starting values 1
    // and 2 differ from the expected 5 and 17, so both must be overwritten.
    uint64_t written = 1, read = 2;
    EXPECT_EQ(adapter.lun_stats_info("/vol/lvol1/s2", written, read), 0);
    EXPECT_EQ(read, 17u);
    EXPECT_EQ(written, 5u);
    const std::string asked = hr1.lastRequest("lun-stats-get-iter");
    EXPECT_NE(asked.find("<query><lun-stats-info><path>/vol/lvol1/s2</path></lun-stats-info>"
                         "</query>"),
              std::string::npos)
        << asked;
    // The path comes back with the counters: it tells which entry is the LUN's.
    const std::string wanted =
        simenv::World::between(asked, "<desired-attributes>", "</desired-attributes>");
    // "<path" is left open so that it matches an empty element in either spelling, while the two
    // counters are expected with the filler value 1.
    for (const char* field :
         {"<path", "<read-blocks>1</read-blocks>", "<write-blocks>1</write-blocks>"})
        EXPECT_NE(wanted.find(field), std::string::npos) << field << " in " << wanted;

    // A LUN the holmrack does not list leaves the caller's counters alone.
    written = 1;
    read = 2;
    // A LUN missing from the statistics is not a failure either: the status is 0 and no report is
    // recorded. A caller can recognise the case only by its unchanged counters.
    EXPECT_EQ(adapter.lun_stats_info("/vol/lvol1/none", written, read), 0);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(read, 2u);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// ---- against a server of the test's own ----

class ClusterLunFake : public ::testing::Test {
  protected:
    // As in the other fixture, the records are freed here so that a test left early by a fatal
    // assertion does not leak them.
    void TearDown() override { FilerQuillon::freeLunInfoList(luns); }

    // Members are built in the order they are declared and destroyed in reverse. The operation
    // must stay ahead of the fake holmrack, which is given its address.
    optest::TestOperation op{SNAP_CREATE};
    FakeHolmrack fake{&op};
    std::list<QuillonLunInfo*> luns;
};

// One page of a volume of total LUNs "/vol/big/lNNNNN", of as many as asked for (at most
// pageMax when that is given); the tag is the offset of the page.
std::string lunPage(const std::string& body, int total, int pageMax = 0) {
    int max = atoi(leaf(body, "max-records").c_str());
    // pageMax can only make a page smaller than the request allows, never larger, which lets a
    // test get several pages from a handful of LUNs.
    if (pageMax > 0 && pageMax < max) max = pageMax;
    std::string tag = leaf(body, "tag");
    // A tag is the letter "o" followed by an offset, so the number is read from the second
    // character: "o10000" continues at 10000. Without a tag the page starts at 0.
    int from = tag.empty() ? 0 : atoi(tag.c_str() + 1);
    // With 25000 LUNs and pages of 10000 the ranges are 0 to 9999, 10000 to 19999 and 20000 to
    // 24999. The last page reaches the total and gets no next-tag, which is what ends the listing.
    int to = std::min(total, from + max);
    std::string out = "<attributes-list>";
    char path[32];
    for (int i = from; i < to; ++i) {
        // The five padded digits keep the paths the same length up to 99999 and make the expected
        // path easy to rebuild from the index.
        snprintf(path, sizeof path, "/vol/big/l%05d", i);
        out += std::string("<lun-info><path>") + path +
               "</path><size>4096</size>"
               "<online>true</online><mapped>false</mapped><read-only>false</read-only>"
               "<serial-number>S" +
               std::to_string(i) + "</serial-number></lun-info>";
    }
    out += "</attributes-list><num-records>" + std::to_string(to - from) + "</num-records>";
    if (to < total) out += "<next-tag>o" + std::to_string(to) + "</next-tag>";
    return FakeHolmrack::passed(out);
}

TEST_F(ClusterLunFake, AVolumeOfManyLunsIsReadPageByPageInAnswerOrder) {
    fake.answer = [](const std::string&, const std::string& body) { return lunPage(body, 25000); };
    // Records already in the caller's list stay in front.
    auto* mine = static_cast<QuillonLunInfo*>(calloc(1, sizeof(QuillonLunInfo)));
    // The zeroed record has null text pointers and serves only to be recognised by its address.
    // From here on the list owns it, and TearDown frees it along with the records that were read.
    luns.push_back(mine);
    ASSERT_EQ(fake.adapter.lun_list_info("big", false, luns), 0)
        << optest::messages(op.errorReports);
    // The 25000 LUNs read plus the caller's own record.
    ASSERT_EQ(luns.size(), 25001u);
    EXPECT_EQ(luns.front(), mine);
    int i = 0;
    char want[32];
    // Starts behind the caller's record, so that index i matches the LUN number. A page lost,
    // repeated or put in the wrong place shows up at the first path that differs.
    for (auto it = std::next(luns.begin()); it != luns.end(); ++it, ++i) {
        snprintf(want, sizeof want, "/vol/big/l%05d", i);
        ASSERT_STREQ((*it)->path, want);
    }
    const auto asked = fake.requests("lun-get-iter");
    ASSERT_EQ(asked.size(), 3u);
    const char* tags[] = {"", "o10000", "o20000"};
    for (size_t n = 0; n < asked.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(leaf(asked[n], "max-records"), "10000");
        // The tag must be sent back just as the previous answer gave it, so request n carries the
        // next-tag of page n-1, and the first one reads as empty.
        EXPECT_EQ(leaf(asked[n], "tag"), tags[n]);
        EXPECT_NE(asked[n].find("<query><lun-info><volume>big</volume></lun-info></query>"),
                  std::string::npos)
            << asked[n];
        // Only the fields the records are made of are asked for.
        const std::string wanted = leaf(asked[n], "desired-attributes");
        for (const char* field :
             {"<path", "<backing-snapshot", "<serial-number", "<share-state", "<size>1</size>",
              "<read-only>true</read-only>", "<online>true</online>", "<mapped>true</mapped>"})
            EXPECT_NE(wanted.find(field), std::string::npos) << field << " in " << wanted;
        // The volume is used to select the records but is not wanted back. Only the
        // desired-attributes part is searched, since the query does contain a volume element.
        EXPECT_EQ(wanted.find("<volume"), std::string::npos) << wanted;
    }
    EXPECT_EQ(asked[0].find("<tag>"), std::string::npos) << "no tag on the first page";
    EXPECT_TRUE(op.errorReports.empty());
}

TEST_F(ClusterLunFake, ALaterPageFailingKeepsTheEarlierPagesRecords) {
    // The second round fails with an empty reason, for which the report must fall back to
    // "Testpoint error".
    for (const char* reason : {"Invalid tag o2", ""}) {
        SCOPED_TRACE(reason);
        FilerQuillon::freeLunInfoList(luns);
        op.clearErrorReports();
        fake.answer = [&](const std::string&, const std::string& body) {
            // The first answer holds two of five LUNs and the tag "o2". The request that carries
            // this tag is the one that fails.
            if (leaf(body, "tag").empty()) return lunPage(body, 5, 2);
            return FakeHolmrack::failed(13115, reason);
        };
        // The status is that of the failed page although the list has grown, so a caller must not
        // take a filled list for a complete one.
        EXPECT_EQ(fake.adapter.lun_list_info("big", false, luns), 218626);
        ASSERT_EQ(luns.size(), 2u);
        EXPECT_STREQ(luns.front()->path, "/vol/big/l00000");
        EXPECT_STREQ(luns.back()->path, "/vol/big/l00001");
        EXPECT_EQ(onlyReport(op), std::string("9035 218626 2 Failed to get LUN list on storage "
                                              "system fake1 : ") +
                                      (*reason ? reason : "Testpoint error") + "\n");
    }
}

TEST_F(ClusterLunFake, BrokenOrEndingAnswersStopTheListings) {
    struct Case {
        const char* what;
        const char* outputs;  // of every answer
        int status;
        // The number of requests shows whether the adapter went on to another page, which the
        // status alone would not tell.
        size_t requests;
        size_t records;
    };
    // An empty page ends the listing even if it has a tag, and the announced count does not decide
    // whether more is fetched. A repeated tag would loop for ever: the first answer gives a record
    // and "t", the second gives the same again, and the listing stops with 629 after two requests,
    // keeping both records.
    const std::vector<Case> cases = {
        {"no attributes list", "<num-records>1</num-records><next-tag>t</next-tag>", 629, 1, 0},
        {"no attributes list and no records", "<num-records>0</num-records>", 629, 1, 0},
        {"an empty page with a tag",
         "<attributes-list/><num-records>0</num-records>"
         "<next-tag>t</next-tag>",
         0, 1, 0},
        {"records without a tag",
         "<attributes-list><lun-info><path>/vol/v/a</path></lun-info>"
         "</attributes-list><num-records>1</num-records>",
         0, 1, 1},
        {"more records announced than sent",
         "<attributes-list><lun-info><path>/vol/v/a</path></lun-info></attributes-list>"
         "<num-records>3</num-records>",
         0, 1, 1},
        {"the same tag again",
         "<attributes-list><lun-info><path>/vol/v/a</path></lun-info>"
         "</attributes-list><num-records>1</num-records><next-tag>t"
         "</next-tag>",
         629, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new holmrack for each case starts with a request count of zero, so the expected counts
        // need no offset.
        FakeHolmrack own(&op);
        const std::string reply = FakeHolmrack::passed(c.outputs);
        own.answer = [&](const std::string&, const std::string&) { return reply; };
        FilerQuillon::freeLunInfoList(luns);
        op.clearErrorReports();
        // Each case's holmrack answers its own way: no listing an earlier case kept stands.
        FilerQuillon::dropKeptListings();
        EXPECT_EQ(own.adapter.lun_list_info("v", false, luns), c.status);
        // This has to come before the statistics call below, which sends requests of its own to
        // the same holmrack.
        EXPECT_EQ(own.requestCount(), c.requests);
        EXPECT_EQ(luns.size(), c.records);
        // Unlike a failure the holmrack states, status 629 for an unusable answer comes without a
        // report.
        EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);

        // The statistics and mapping listings read their answers alike.
        uint64_t written = 3, read = 4;
        // The LUN asked for appears in none of the replies, so the counters must keep 3 and 4 even
        // in the cases that end with status 0.
        int stats = own.adapter.lun_stats_info("/vol/v/b", written, read);
        EXPECT_EQ(stats, c.status) << "statistics";
        EXPECT_EQ(written, 3u);
        EXPECT_EQ(read, 4u);
    }
    FakeHolmrack own(&op);
    own.answer = [](const std::string&, const std::string&) {
        return FakeHolmrack::passed("<num-records>0</num-records>");
    };
    std::list<QuillonIgroupInfo*> igroups;
    EXPECT_EQ(own.adapter.lun_map_list_info("/vol/v/a", igroups), 629);
    EXPECT_TRUE(igroups.empty());
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterLunFake, ARecordIsOneBlockWithItsTextsBackToBack) {
    fake.answer = [](const std::string&, const std::string&) {
        return FakeHolmrack::passed(
            "<attributes-list><lun-info><path>/vol/v/clone</path><serial-number>SN1</serial-number>"
            "<backing-snapshot>/vol/v/.snapshot/s/base</backing-snapshot>"
            "<share-state>a-share-state-of-25-chars</share-state><size>8589934592</size>"
            "<read-only>true</read-only><online>false</online><mapped>true</mapped></lun-info>"
            "<lun-info><path>/vol/v/bare</path></lun-info></attributes-list>"
            "<num-records>2</num-records>");
    };
    ASSERT_EQ(fake.adapter.lun_list_info("v", false, luns), 0);
    ASSERT_EQ(luns.size(), 2u);
    QuillonLunInfo* clone = luns.front();
    // The texts start at the first byte behind the structure, in the same allocation, so a record
    // is released as a whole and its texts must not be freed on their own.
    EXPECT_EQ(clone->path, reinterpret_cast<char*>(clone + 1));
    EXPECT_STREQ(clone->path, "/vol/v/clone");
    // The path has 12 characters and a terminating zero, so the serial number starts 13 bytes
    // after it. "SN1" with its zero takes 4 bytes, which gives the offset of the backing snapshot
    // below.
    EXPECT_EQ(clone->serialNumber, clone->path + strlen("/vol/v/clone") + 1);
    EXPECT_STREQ(clone->serialNumber, "SN1");
    EXPECT_EQ(clone->backingSnapshot, clone->serialNumber + 4);
    EXPECT_STREQ(clone->backingSnapshot, "/vol/v/.snapshot/s/base");
    // The share state is cut to 16 characters: of the 25 sent, "a-share-state-of" is what remains.
    EXPECT_STREQ(clone->shareState, "a-share-state-of");
    // This is 2 to the power of 33, so a size squeezed through 32 bits anywhere on the way would
    // come out as 0.
    EXPECT_EQ(clone->size, 8589934592u);
    EXPECT_TRUE(clone->readOnly);
    EXPECT_FALSE(clone->online);
    EXPECT_TRUE(clone->mapped);
    QuillonLunInfo* bare = luns.back();
    EXPECT_STREQ(bare->path, "/vol/v/bare");
    // Texts missing from the answer are null pointers, but the share state is an empty string.
    // Code that reads a record has to test the first two for null before using them.
    EXPECT_EQ(bare->serialNumber, nullptr);
    EXPECT_EQ(bare->backingSnapshot, nullptr);
    EXPECT_STREQ(bare->shareState, "");
    EXPECT_EQ(bare->size, 0u);
}

TEST_F(ClusterLunFake, AClonesPathsTravelRelativeToTheSnapshotsVolume) {
    ASSERT_EQ(fake.adapter.lun_create_from_snapshot(
                  "/vol/dbvol/qt/lunB", "/vol/dbvol/.snapshot/nightly/qt/lunA", true, "solaris"),
              0);
    const auto sent = fake.requests("clone-create");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("<clone-create><source-path>qt/lunA</source-path><destination-path>"
                           "qt/lunB</destination-path><snapshot-name>nightly</snapshot-name>"
                           "<volume>dbvol</volume></clone-create>"),
              std::string::npos)
        << sent[0];

    // A failure names the destination inside the volume.
    fake.answer = [](const std::string&, const std::string&) {
        return FakeHolmrack::failed(13115, "Snapshot nightly is gone");
    };
    EXPECT_EQ(fake.adapter.lun_create_from_snapshot(
                  "/vol/dbvol/qt/lunB", "/vol/dbvol/.snapshot/nightly/qt/lunA", false, "solaris"),
              218626);
    EXPECT_EQ(onlyReport(op),
              "3358 218626 2 Failed to clone LUN qt/lunB on storage system fake1 "
              ": Snapshot nightly is gone\n");
}

TEST_F(ClusterLunFake, MalformedClonePathsAreRefusedBeforeAnyRequest) {
    // A well-formed source path, so that in the cases using it only the other arguments can cause
    // the refusal.
    const std::string good = "/vol/dbvol/.snapshot/nightly/qt/lunA";
    struct Case {
        const char* lunPath;
        std::string snapshotPath;
        const char* osType;
        const char* why;  // in the report
    };
    // The first six cases break the snapshot path: no ".snapshot" part, no LUN after the snapshot,
    // an empty LUN, an empty snapshot name, an empty volume, no leading "/vol/". The destination
    // must lie in the snapshot's volume, as the request has room for one volume only.
    const std::vector<Case> cases = {
        {"/vol/dbvol/lunB", "/vol/dbvol/nightly/qt/lunA", "solaris", "is not of the form"},
        {"/vol/dbvol/lunB", "/vol/dbvol/.snapshot/nightly", "solaris", "is not of the form"},
        {"/vol/dbvol/lunB", "/vol/dbvol/.snapshot/nightly/", "solaris", "is not of the form"},
        {"/vol/dbvol/lunB", "/vol/dbvol/.snapshot//lunA", "solaris", "is not of the form"},
        {"/vol/dbvol/lunB", "/vol//.snapshot/nightly/lunA", "solaris", "is not of the form"},
        {"/vol/dbvol/lunB", "dbvol/.snapshot/nightly/lunA", "solaris", "is not of the form"},
        {"dbvol/lunB", good, "solaris", "LUN path is not of the form"},
        {"/vol/dbvol", good, "solaris", "LUN path is not of the form"},
        {"/vol/dbvol/", good, "solaris", "LUN path is not of the form"},
        {"/vol/other/lunB", good, "solaris", "must be in volume dbvol"},
        {"", good, "solaris", "no LUN path given"},
        {"/vol/dbvol/lunB", "", "solaris", "no snapshot LUN path given"},
        {"/vol/dbvol/lunB", good, "", "no LUN type given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lunPath) + " from " + c.snapshotPath);
        op.clearErrorReports();
        EXPECT_EQ(fake.adapter.lun_create_from_snapshot(c.lunPath, c.snapshotPath, true, c.osType),
                  kBadInput);
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        const ErrorReport* r = op.errorReports.front();
        EXPECT_EQ(r->getMessageNumber(), 3358);
        EXPECT_EQ(r->getCode(), kBadInput);
        // Here the report quotes the destination as the caller gave it, while a failure from the
        // holmrack names it relative to the volume, as with "qt/lunB" above.
        EXPECT_EQ(r->getMessage().rfind(std::string("Failed to clone LUN ") + c.lunPath, 0), 0u)
            << r->getMessage();
        EXPECT_NE(r->getMessage().find(c.why), std::string::npos) << r->getMessage();
    }
    // The cases share one fake holmrack, so a single count after the loop covers them all.
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(ClusterLunFake, OtherArgumentsNoRequestMayCarryAreRefused) {
    uint64_t size = 0;
    int32_t id = 0;
    std::string text;
    bool flag = true;
    // The one record makes the list count as already filled. It must still be the only one after
    // the loop, and is then released with freeIgroupInfoList.
    std::list<QuillonIgroupInfo*> full{new QuillonIgroupInfo};
    struct Case {
        const char* what;
        std::function<int()> run;
        int message;
    };
    // A null pointer is refused like an empty string where the argument is a char pointer, as in
    // the map and offline cases. UINT64_MAX stands for the sizes above 9223372036854775807, the
    // largest value a signed 64-bit number holds.
    const std::vector<Case> cases = {
        {"list without a volume", [&] { return fake.adapter.lun_list_info("", false, luns); },
         9035},
        {"create without a path",
         [&] { return fake.adapter.lun_create_by_size("", 1, true, "solaris"); }, 9057},
        {"create without a type",
         [&] { return fake.adapter.lun_create_by_size("/vol/v/l", 1, true, ""); }, 9057},
        {"create beyond 63 bits",
         [&] { return fake.adapter.lun_create_by_size("/vol/v/l", UINT64_MAX, true, "solaris"); },
         9057},
        {"move without a new path", [&] { return fake.adapter.lun_move("", "/vol/v/l", text); },
         9058},
        {"resize without a path", [&] { return fake.adapter.lun_resize("", 1, true, size); }, 9060},
        {"destroy without a path", [&] { return fake.adapter.lun_destroy("", true); }, 9061},
        {"map without an igroup", [&] { return fake.adapter.lun_map("/vol/v/l", nullptr, id); },
         9038},
        {"unmap without a LUN", [&] { return fake.adapter.lun_unmap("", "ig"); }, 9039},
        {"mappings into a list already filled",
         [&] { return fake.adapter.lun_map_list_info("/vol/v/l", full); }, 9036},
        {"offline without a path", [&] { return fake.adapter.lun_offline(nullptr); }, 9052},
        {"attribute without a name",
         [&] { return fake.adapter.lun_set_attrib("/vol/v/l", "", "1"); }, 9040},
        {"serial number without a path",
         [&] { return fake.adapter.lun_get_serial_number("", text); }, 9043},
        {"counters without a path", [&] { return fake.adapter.lun_stats_info("", size, size); },
         9068},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        EXPECT_EQ(c.run(), kBadInput);
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.message);
    }
    EXPECT_EQ(full.size(), 1u);
    FilerQuillon::freeIgroupInfoList(full);
    ErrorReport* report = nullptr;
    // Kept out of the table because the report comes back through the argument and not through the
    // operation, which the loop inspects.
    EXPECT_EQ(fake.adapter.lun_online("", report), kBadInput);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->getMessage(), "lun-online(\"\"): no LUN path given\n");
    delete report;
    EXPECT_EQ(fake.adapter.lun_get_space_reservation_info("", flag), kBadInput);
    EXPECT_TRUE(flag);
    EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(ClusterLunFake, WhereClusterModeAnswersOtherwiseThanClassicMode) {
    // The reservation flag goes as meant on every API version, 1.3 included.
    for (int minor : {3, 21}) {
        for (bool reserve : {true, false}) {
            fake.adapter.setApi(1, minor);
            ASSERT_EQ(fake.adapter.lun_create_by_size("/vol/v/l", 4096, reserve, "vmware"), 0);
            // The requests of the earlier rounds stay in the fake's record, so the last one is the
            // one just sent.
            const std::string sent = fake.requests("lun-create-by-size").back();
            EXPECT_NE(sent.find(std::string("<space-reservation-enabled>") +
                                (reserve ? "true" : "false") + "</space-reservation-enabled>"),
                      std::string::npos)
                << minor << ": " << sent;
            EXPECT_NE(sent.find("<ostype>vmware</ostype><size>4096</size>"), std::string::npos)
                << sent;
        }
    }

    // Calls that fail.
    fake.answer = [](const std::string&, const std::string&) {
        return FakeHolmrack::failed(13115, "refused");
    };
    uint64_t occupied = 77;
    EXPECT_EQ(fake.adapter.lun_get_occupied_size("/vol/v/l", occupied), 218626);
    EXPECT_EQ(occupied, 77u);
    EXPECT_EQ(onlyReport(op),
              "9059 218626 2 Failed to get occupied size for /vol/v/l on storage "
              "system fake1 : refused\n");
    op.clearErrorReports();
    EXPECT_EQ(fake.adapter.lun_set_space_reservation_info("/vol/v/l", true), 218626);
    EXPECT_EQ(onlyReport(op),
              "9074 218626 2 Failed to set space reservation detailsof lun "
              "/vol/v/l on storage system fake1 : refused\n");
    op.clearErrorReports();
    bool enabled = true;
    // A failed read of the reservation records no report, unlike the failed change just above. The
    // caller learns of it from the status alone and finds its flag unchanged.
    EXPECT_EQ(fake.adapter.lun_get_space_reservation_info("/vol/v/l", enabled), 218626);
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    // The count is taken first because the calls above have already sent requests. A single
    // further request shows that the statistics call does not try a second way after the failure.
    const size_t before = fake.requestCount();
    uint64_t written = 8, read = 9;
    EXPECT_EQ(fake.adapter.lun_stats_info("/vol/v/l", written, read), 218626);
    EXPECT_EQ(fake.requestCount(), before + 1) << "no fallback to another call";
    EXPECT_EQ(onlyReport(op),
              "9068 218626 2 Failed to get LUNs stats on storage system fake1 : refused\n");
    EXPECT_EQ(written, 8u);
    EXPECT_EQ(read, 9u);
    op.clearErrorReports();

    // Answered without a call.
    const size_t sent = fake.requestCount();
    int32_t done = 11, total = 12;
    bool running = true;
    char* data = nullptr;
    // The split calls, the raw access and getLunStats answer 1 and leave the output arguments
    // alone. The restore status answers 0 instead and does set its flag, reporting that no restore
    // is running.
    EXPECT_EQ(fake.adapter.lun_clone_split("/vol/v/l"), 1);
    EXPECT_EQ(fake.adapter.lun_clone_split_stop("/vol/v/l"), 1);
    EXPECT_EQ(fake.adapter.lun_clone_split_status("/vol/v/l", done, total), 1);
    EXPECT_EQ(done, 11);
    EXPECT_EQ(total, 12);
    EXPECT_EQ(fake.adapter.lun_restore_status("/vol/v/l", running), 0);
    EXPECT_FALSE(running);
    EXPECT_EQ(fake.adapter.lun_read_raw("/vol/v/l", 0, 4, data), 1);
    // Nothing was allocated for the caller, so there is no buffer to free after the refused read.
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(fake.adapter.lun_write_raw("/vol/v/l", 0, 2, "00"), 1);
    EXPECT_EQ(fake.adapter.getLunStats("/vol/v/l", written, read), 1);
    EXPECT_EQ(fake.requestCount(), sent);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

}  // namespace
