// The classic adapter's volume, clone, aggregate and option operations against simulated
// systems: the volume list in pages (and restarted under fault rules without duplicates), what
// each request carries as the system received it and what is read back, the reports of
// failures, the arguments refused before anything is sent, and the clone create's retry while
// the parent is busy. Answers no simulated system gives come from a scripted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/adapter/FilerQuillonClassic.h"
#include "tests/sbl/adapter/volume_ops_fixture.h"

namespace {

using volops::kBadArgument;
using volops::reports;
using volops::ScriptedSystem;
using volops::SimulatedSystem;

// The three calls of one listing: the start answers with a record count and a tag, the next brings
// a page of records, the end closes the iteration. The tests count each by name, so a pass that
// was begun but never ended shows as a missing kEnd.
const char* const kStart = "volume-list-info-iter-start";
const char* const kNext = "volume-list-info-iter-next";
const char* const kEnd = "volume-list-info-iter-end";

// A set drops repeated names, so comparing its size with the list's size is how the tests below
// detect a volume that was listed twice.
std::set<std::string> names(const std::list<QuillonVolumeInfo>& list) {
    std::set<std::string> out;
    for (const auto& v : list) out.insert(v.name);
    return out;
}

// The pointer refers to the record inside the caller's list and stays valid as long as that record
// is in it. With duplicate names the first one wins; null means no record has the name, so callers
// assert on it before reading.
const QuillonVolumeInfo* find(const std::list<QuillonVolumeInfo>& list, const std::string& name) {
    for (const auto& v : list)
        if (v.name == name) return &v;
    return nullptr;
}

// avol1's volumes, or a scripted system.
class VolumeOps : public SimulatedSystem {};

// avol2: vol0 and base, then as many clones of base as a test wants.
class VolumeList : public SimulatedSystem {
  protected:
    // Replaces the base SetUp, which would open avol1. The world check has to come first because
    // open() already works on the simulator. The inherited TearDown gives back whichever system
    // open() stored in addr.
    void SetUp() override {
        ADAPTER_WORLD_OR_SKIP();
        open(volops::kAvol2, "avol2");
    }
    // Clones base until the system has count volumes.
    void fillTo(int count) {
        // Statuses are ignored here and in the loop, since a repeated fill meets names it made
        // before. A create that failed for another reason shows later as a wrong volume count.
        adapter->snapshot_create("s0", "base");  // may exist already
        // vol0 and base count towards the total, hence the minus two: a count of 100 makes c001 to
        // c098, and 101 adds c099. Nothing is removed, so a smaller count after a larger one would
        // leave the system too full.
        for (int i = 1; i <= count - 2; ++i) {
            char name[16];
            // %03d pads to three digits but does not cut longer numbers; the letter, the widest
            // int and the ending zero still fit in 16 bytes.
            snprintf(name, sizeof name, "c%03d", i);
            adapter->volume_clone_create("base", "s0", name, "", 0);  // may exist already
        }
        // Creates refused because the name exists may leave reports in the shared operation; the
        // tests compare its whole list of reports, so these must not reach them.
        op.clearErrorReports();
    }
    // Returns the adapter's status and hands back two results: the records appended to volumes,
    // and in made how often each listing call reached the system during this one run. The counts
    // are differences, so earlier listings on the same system do not disturb them.
    int list(std::list<QuillonVolumeInfo>& volumes, std::map<std::string, int>& made) {
        // One entry is put in beforehand, so that clearing the map shows as well as adding to it.
        QuillonJunctionMap junctions{{"/j", "kept"}};
        int status = 0;
        made = sentDuring({kStart, kNext, kEnd},
                          [&] { status = adapter->volume_list_info(volumes, junctions); });
        EXPECT_EQ(junctions.size(), 1u);  // classic mode leaves the map alone
        return status;
    }
};

TEST_F(VolumeList, EveryVolumeComesOnceInPagesOfAHundred) {
    struct Case {
        int volumes;
        int pages;
    };
    // The cases must stay in rising order because fillTo only adds volumes. 100 records fill
    // exactly one page, and no further page may be asked for to find out that the list is over;
    // record 101 needs a second one.
    for (const Case& c : {Case{100, 1}, Case{101, 2}}) {
        SCOPED_TRACE(c.volumes);
        fillTo(c.volumes);
        // Starts with one record of the caller's, so the expected size is always one more than the
        // number of volumes. A listing that cleared or replaced the list would lose it.
        std::list<QuillonVolumeInfo> volumes(1);
        volumes.front().name = "callers own";
        std::map<std::string, int> made;
        EXPECT_EQ(list(volumes, made), 0) << reports(op.errorReports);
        EXPECT_EQ(made[kStart], 1);
        EXPECT_EQ(made[kNext], c.pages);
        EXPECT_EQ(made[kEnd], 1);
        EXPECT_NE(lastRequest(kNext).find("<maximum>100</maximum>"), std::string::npos);
        // Appended after the caller's own record, each volume once.
        ASSERT_EQ(volumes.size(), static_cast<size_t>(c.volumes) + 1);
        EXPECT_EQ(volumes.front().name, "callers own");
        // The caller's record has a name no volume uses, so it counts as one distinct name: with
        // 100 volumes both sides are 101.
        EXPECT_EQ(names(volumes).size(), volumes.size());
        const QuillonVolumeInfo* clone = find(volumes, "c001");
        const QuillonVolumeInfo* base = find(volumes, "base");
        ASSERT_NE(clone, nullptr);
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(clone->cloneParentVolume, "base");
        EXPECT_EQ(clone->cloneParentSnapshot, "s0");
        // All volumes but vol0 and base are clones of base, so 100 volumes give 98 children. Both
        // directions of the relation are checked: the parent named in the clone and the children
        // named in the parent.
        EXPECT_EQ(base->cloneChildren.size(), static_cast<size_t>(c.volumes) - 2);
        EXPECT_EQ(base->cloneChildren.front(), "c001");
        EXPECT_TRUE(base->cloneParentVolume.empty());
        EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
    }
}

TEST_F(VolumeList, FailedPagesStartTheListOverAndNothingComesTwice) {
    // 101 volumes make two pages, which the case with a failing second page depends on.
    fillTo(101);
    struct Case {
        const char* what;
        const char* call;
        int nth, times;  // fault rule: the nth call fails, and times - 1 after it (0: all)
        int status;
        // Expected numbers of start, next and end calls, over all passes together.
        int starts, pages, ends;
        size_t listed;  // records after the caller's own one
        std::vector<int> messages;
    };
    // In the first case pass one sends a start and two pages, the second of which fails, and pass
    // two sends a start, two pages and the end: 2 starts, 4 pages, 1 end. The failed pass is not
    // ended. A page that keeps failing uses up three passes with one report each, while a failed
    // start is not tried again.
    const Case cases[] = {
        // The second pass reads the list: the failed page is not the caller's news.
        {"second page fails once", kNext, 2, 1, 0, 2, 4, 1, 101, {}},
        {"every page fails", kNext, 1, 0, 218629, 3, 3, 0, 0, {9815, 9815, 9815}},
        {"the start fails", kStart, 1, 1, 218629, 1, 0, 0, 0, {9814}},
        // The list is complete; only the end was refused.
        {"the end fails", kEnd, 1, 1, 218629, 1, 2, 1, 101, {9816}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A rule with times 0 fails calls until it is cleared, so without this the case of the
        // failing pages would spoil those after it.
        world().clearFaults(addr);
        op.clearErrorReports();
        // The system's error 13114 comes back from the adapter as status 218629, the value the
        // failing cases expect.
        fault(c.call, 13114, "", c.times, c.nth);
        // This record has no name, which still counts as one distinct name in the duplicate check
        // below.
        std::list<QuillonVolumeInfo> volumes(1);
        std::map<std::string, int> made;
        EXPECT_EQ(list(volumes, made), c.status);
        EXPECT_EQ(made[kStart], c.starts);
        EXPECT_EQ(made[kNext], c.pages);
        EXPECT_EQ(made[kEnd], c.ends);
        // After a failed start or failed pages the size is 1: the caller's record stays and no
        // part of a broken pass is added. When only the end fails the list holds 102 records
        // although the status is an error.
        EXPECT_EQ(volumes.size(), c.listed + 1);
        EXPECT_EQ(names(volumes).size(), volumes.size());
        std::vector<int> messages;
        // Message numbers are compared in the order they were reported: 9814 belongs to the start,
        // 9815 to a page, 9816 to the end.
        for (const ErrorReport* r : op.errorReports) messages.push_back(r->getMessageNumber());
        EXPECT_EQ(messages, c.messages) << reports(op.errorReports);
    }
}

// Records as avol1 gives them, and the shapes only a scripted system gives.
TEST_F(VolumeOps, VolumeRecordsHoldWhatTheSystemAnswered) {
    std::list<QuillonVolumeInfo> volumes;
    QuillonJunctionMap junctions;
    ASSERT_EQ(adapter->volume_list_info(volumes, junctions), 0) << reports(op.errorReports);
    const QuillonVolumeInfo* vol2 = find(volumes, "vol2");
    ASSERT_NE(vol2, nullptr);
    EXPECT_EQ(vol2->state, "online");
    EXPECT_TRUE(vol2->isFlexible);
    // 2 GiB, that is 2147483648 bytes, already one more than a signed 32-bit number holds.
    EXPECT_EQ(vol2->sizeTotal, 2ull << 30);
    EXPECT_EQ(vol2->sizeUsed + vol2->sizeAvailable, vol2->sizeTotal);
    EXPECT_EQ(vol2->spaceGuarantee, "volume");
    EXPECT_TRUE(vol2->spaceGuaranteeEnabled);
    EXPECT_FALSE(vol2->isInconsistent);
    EXPECT_TRUE(vol2->junctionPath.empty());
    EXPECT_TRUE(junctions.empty());

    // Its adapter works on the same operation as the simulated one, so its reports land in
    // op.errorReports too.
    ScriptedSystem fake(&op);
    // The announced 4 must match the records of the page below; with another number the adapter
    // would ask for more pages or start over, and the call sequence checked at the end would
    // differ. The end call has no script and gets a passed answer without outputs.
    fake.on(kStart, {"<records>4</records><tag>t1</tag>"});
    fake.on(kNext,
            {"<records>4</records><volumes>"
             "<volume-info><name>a</name><type>flex</type>"
             "<snapshot-blocks-reserved>10</snapshot-blocks-reserved>"
             "<size-total>8589934592</size-total></volume-info>"
             "<volume-info><name>b</name><type>trad</type><percentage-used>40</percentage-used>"
             "<is-inconsistent>false</is-inconsistent>"
             "<space-reserve-enabled>false</space-reserve-enabled>"
             "<clone-parent><clone-parent-info><parent-volume-name>a</parent-volume-name>"
             "<parent-snapshot-name>s</parent-snapshot-name></clone-parent-info>"
             "</clone-parent></volume-info>"
             "<volume-info><name>c</name><clone-parent/><clone-children>"
             "<clone-child-info><clone_child-name>x</clone_child-name></clone-child-info>"
             "<clone-child-info><clone-child-name>no</clone-child-name></clone-child-info>"
             "<clone-child-info><clone_child-name>y</clone_child-name></clone-child-info>"
             "</clone-children></volume-info>"
             "<volume-info><name>d</name><type></type></volume-info></volumes>"});
    // A fresh list, so that the four iterators below stand for the scripted records a, b, c and d
    // in the order of the page.
    std::list<QuillonVolumeInfo> got;
    ASSERT_EQ(fake.adapter.volume_list_info(got, junctions), 0) << reports(op.errorReports);
    ASSERT_EQ(got.size(), 4u);
    auto a = got.begin(), b = std::next(a), c = std::next(b), d = std::next(c);
    EXPECT_TRUE(a->isFlexible);
    // The reserve is answered in blocks and kept multiplied by 1024: 10 becomes 10240.
    EXPECT_EQ(a->snapshotReserve, 10240u);
    // 8589934592 bytes, which needs more than 32 bits; a value cut on the way would read 0.
    EXPECT_EQ(a->sizeTotal, 8ull << 30);
    // A number the answer leaves out reads 0, unlike the flags.
    EXPECT_EQ(a->percentUsed, 0);
    // Flags the answer leaves out read true.
    EXPECT_TRUE(a->isInconsistent);
    EXPECT_TRUE(a->spaceGuaranteeEnabled);
    // Only a has the type "flex". The type "trad" and the empty type of d both read as not
    // flexible.
    EXPECT_FALSE(b->isFlexible);
    EXPECT_EQ(b->percentUsed, 40);
    EXPECT_FALSE(b->isInconsistent);
    EXPECT_FALSE(b->spaceGuaranteeEnabled);
    EXPECT_EQ(b->cloneParentVolume, "a");
    EXPECT_EQ(b->cloneParentSnapshot, "s");
    EXPECT_TRUE(c->cloneParentVolume.empty());
    // Children are read from clone_child-name, with an underscore after the first word. The middle
    // record spells it with a hyphen and is passed over without ending the list, so x and y
    // remain.
    EXPECT_EQ(c->cloneChildren, (std::list<std::string>{"x", "y"}));
    EXPECT_FALSE(d->isFlexible);
    EXPECT_TRUE(d->state.empty());
    // One page is enough: it brought the 4 records that were announced.
    EXPECT_EQ(fake.made(), (std::vector<std::string>{kStart, kNext, kEnd}));
}

TEST_F(VolumeOps, AVolumeListThatNeverAddsUpIsReportedOrTakenFromTheLastPass) {
    struct Case {
        const char* what;
        int announced;
        int brought;  // by the first page of each pass; the second brings none
        int pages;    // asked for in all
        int status;
        size_t listed;
        // Zero expects no report; any other value selects the fixed text compared at the end of
        // the loop.
        int message;
    };
    // With 5 announced and 3 brought, a pass asks for a second page, gets none and gives up: 3
    // passes of 2 pages make 6. With 2 announced and 3 brought, the three page requests receive
    // the page, the empty answer and the page again, as the scripted answers take turns. The
    // result is the 3 records of the last answer, not 6 from both pages.
    const Case cases[] = {
        // Missing records: nothing is handed over and the iteration is not ended.
        {"fewer than announced", 5, 3, 6, 12, 0, 9813},
        // More than announced: the last pass is taken, once.
        {"more than announced", 2, 3, 3, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        // A new system for each case starts with an empty call record and with its answers at the
        // first one, which the counts below rely on.
        ScriptedSystem fake(&op);
        std::string page = "<records>" + std::to_string(c.brought) + "</records><volumes>";
        for (int i = 0; i < c.brought; ++i)
            page += "<volume-info><name>v" + std::to_string(i) + "</name></volume-info>";
        page += "</volumes>";
        fake.on(kStart, {"<records>" + std::to_string(c.announced) + "</records><tag>t</tag>"});
        fake.on(kNext, {page, "<records>0</records>"});
        std::list<QuillonVolumeInfo> got;
        QuillonJunctionMap junctions;
        EXPECT_EQ(fake.adapter.volume_list_info(got, junctions), c.status);
        EXPECT_EQ(got.size(), c.listed);
        std::vector<std::string> made = fake.made();
        EXPECT_EQ(std::count(made.begin(), made.end(), kStart), 3);
        EXPECT_EQ(std::count(made.begin(), made.end(), kNext), c.pages);
        // The end is sent once for the pass that is accepted, not for the two given up before it.
        EXPECT_EQ(std::count(made.begin(), made.end(), kEnd), c.status == 0 ? 1 : 0);
        if (c.message == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
        } else {
            EXPECT_EQ(reports(op.errorReports),
                      "9813 12 2 Failed to get volume info for the storage system fake1|");
        }
    }
}

TEST_F(VolumeOps, AnEmptySystemAsksForOnePageAndEndsTheList) {
    ScriptedSystem fake(&op);
    fake.on(kStart, {"<records>0</records><tag>t</tag>"});
    fake.on(kNext, {"<records>0</records>"});
    std::list<QuillonVolumeInfo> got;
    QuillonJunctionMap junctions;
    EXPECT_EQ(fake.adapter.volume_list_info(got, junctions), 0);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(fake.made(), (std::vector<std::string>{kStart, kNext, kEnd}));
    // This goes to the avol1 adapter, not the scripted one: giving back an empty list is accepted.
    EXPECT_EQ(adapter->free_volume_list_info(got, junctions), 0);
}

TEST_F(VolumeOps, AClonesLifeFromCreateToDestroy) {
    // The clone is made from this snapshot, so it has to exist first.
    ASSERT_EQ(adapter->snapshot_create("cs1", "vol1"), 0) << reports(op.errorReports);
    // The path argument does not appear in the request compared below, and the number 2 is sent as
    // the space-reserve "none".
    ASSERT_EQ(adapter->volume_clone_create("vol1", "cs1", "vc1", "/not/used", 2), 0)
        << reports(op.errorReports);
    EXPECT_EQ(lastRequest("volume-clone-create"),
              "<volume-clone-create><parent-volume>vol1</parent-volume><parent-snapshot>cs1"
              "</parent-snapshot><volume>vc1</volume><space-reserve>none</space-reserve>"
              "</volume-clone-create>");
    // Reads the simulator's own state, so it shows what the request did and not merely what was
    // sent. The clone is online, 1 GiB in size and names its parent and snapshot.
    EXPECT_NE(
        state("volumes").find("<name>vc1</name><aggregate>aggr1</aggregate><size>1073741824"
                              "</size><state>online</state><space-reserve>none</space-reserve>"
                              "<clone-parent>vol1</clone-parent><clone-snapshot>cs1"),
        std::string::npos)
        << state("volumes");

    // 1 is no multiple of 4096, so an estimate the adapter never wrote would fail the check on the
    // remainder. Blocks are turned into bytes by that factor.
    uint64_t estimate = 1;
    EXPECT_EQ(adapter->volume_clone_splitestimate("vc1", estimate), 0);
    EXPECT_GT(estimate, 0u);
    EXPECT_EQ(estimate % 4096, 0u);
    // Starting from -1 makes the zeros below prove that the values were written.
    int32_t percent = -1, processed = -1, total = -1;
    EXPECT_EQ(adapter->volume_clone_split_status("vc1", percent, processed, total), 0);
    EXPECT_EQ(percent, 0);
    EXPECT_EQ(processed, 0);
    EXPECT_GT(total, 0);
    // The simulator finishes a split at once, so the next status reads 100 percent with all inodes
    // processed, without waiting.
    EXPECT_EQ(adapter->volume_clone_split("vc1"), 0);
    EXPECT_EQ(adapter->volume_clone_split_status("vc1", percent, processed, total), 0);
    EXPECT_EQ(percent, 100);
    EXPECT_EQ(processed, total);
    // Stopping a split that is already complete is not an error.
    EXPECT_EQ(adapter->volume_clone_split_stop("vc1"), 0);

    std::string aggregate;
    EXPECT_EQ(adapter->volume_container_aggr("vc1", aggregate), 0);
    EXPECT_EQ(aggregate, "aggr1");
    uint64_t available = 0;
    EXPECT_EQ(adapter->aggr_space_info("aggr1", available), 0);
    EXPECT_GT(available, 0u);
    // An upper bound of 100 GiB catches a size scaled by a wrong factor, without fixing the exact
    // free space.
    EXPECT_LT(available, 100ull << 30);
    EXPECT_EQ(lastRequest("aggr-list-info"),
              "<aggr-list-info><aggregate>aggr1</aggregate><verbose>false</verbose>"
              "</aggr-list-info>");

    EXPECT_EQ(adapter->volume_offline("vc1"), 0);
    EXPECT_EQ(lastRequest("volume-offline"), "<volume-offline><name>vc1</name></volume-offline>");
    // Goes online once more to show that the way back works. The second offline is needed because
    // the system refuses to destroy an online volume.
    EXPECT_EQ(adapter->volume_online("vc1"), 0);
    EXPECT_EQ(adapter->volume_offline("vc1"), 0);
    EXPECT_EQ(adapter->volume_destroy("vc1"), 0);
    EXPECT_EQ(state("volumes").find("<name>vc1</name>"), std::string::npos);
    // No report was made since the test began, so this covers each step above at once.
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

TEST_F(VolumeOps, RootVolumeAndOptionsAreReadAndSet) {
    std::string root;
    EXPECT_EQ(adapter->volume_get_root_name(root), 0);
    EXPECT_EQ(root, "vol0");

    EXPECT_EQ(adapter->vol_set_option("vol3", "nosnap", "on"), 0);
    EXPECT_EQ(lastRequest("volume-set-option"),
              "<volume-set-option><option-name>nosnap</option-name><option-value>on"
              "</option-value><volume>vol3</volume></volume-set-option>");
    // nosnap is preset to a wrong value and callers is a key the system does not know: the first
    // must be overwritten, the second left alone. The answer is merged into the map, which is not
    // emptied first.
    std::map<std::string, std::string> options{{"nosnap", "stale"}, {"callers", "own"}};
    EXPECT_EQ(adapter->volume_options_list_info("vol3", options), 0);
    EXPECT_EQ(options, (std::map<std::string, std::string>{{"callers", "own"},
                                                           {"fractional_reserve", "100"},
                                                           {"guarantee", "volume"},
                                                           {"nosnap", "on"}}));
    EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
}

// Passed answers that lack what the operation asked for, or name something else.
TEST_F(VolumeOps, AnswersThatLackWhatWasAskedFor) {
    using Run = std::function<int(volops::TestAdapter&, std::string&)>;
    auto splitStatus = [](volops::TestAdapter& a, std::string& out) {
        // Preset to 7, a value no answer holds, so that "0 0 0" shows the adapter set all three
        // although it found no details.
        int32_t p = 7, q = 7, t = 7;
        int status = a.volume_clone_split_status("vc", p, q, t);
        out = std::to_string(p) + " " + std::to_string(q) + " " + std::to_string(t);
        return status;
    };
    auto estimate = [](volops::TestAdapter& a, std::string& out) {
        // Preset to 1, so a result of "0" means written and not left as it was.
        uint64_t bytes = 1;
        int status = a.volume_clone_splitestimate("vc", bytes);
        out = std::to_string(bytes);
        return status;
    };
    // Each case scripts one answer for one call, runs one operation on it and compares status,
    // reports and the value written, as text.
    struct Case {
        const char* what;
        const char* call;
        const char* outputs;
        Run run;
        int status;
        std::string report;  // every report made
        std::string result;  // what the operation wrote
    };
    // Shared by the two split status cases: details for another volume are treated like none. The
    // 0 and 1 in front are code and severity; the operation itself still returns 0, whereas real
    // failures report severity 2.
    const std::string splitReport =
        "2076 0 1 Failed to get clone split details info for volume vc on storage system fake1 "
        "\n|";
    // Estimates are blocks times 4096. With 3 inside the record and 7 beside it the inner one
    // counts, giving 12288; an inner 0 lets the outer 7 count, giving 28672. Missing names are
    // handled differently from missing numbers: the container and root name operations return
    // 241002, make no report and leave the text as it was.
    const Case cases[] = {
        {"split status of another volume", "volume-clone-split-status",
         "<clone-split-details><clone-split-detail-info><name>other</name>"
         "<inode-percentage-complete>50</inode-percentage-complete></clone-split-detail-info>"
         "</clone-split-details>",
         splitStatus, 0, splitReport, "0 0 0"},
        {"split status without details", "volume-clone-split-status", "", splitStatus, 0,
         splitReport, "0 0 0"},
        {"split status with details", "volume-clone-split-status",
         "<clone-split-details><clone-split-detail-info><name>vc</name>"
         "<inode-percentage-complete>50</inode-percentage-complete>"
         "<inodes-processed>5</inodes-processed></clone-split-detail-info>"
         "</clone-split-details>",
         splitStatus, 0, "", "50 5 0"},
        {"estimate inside its record", "volume-clone-split-estimate",
         "<clone-split-estimate><clone-split-estimate-info><estimate-blocks>3</estimate-blocks>"
         "</clone-split-estimate-info><estimate-blocks>7</estimate-blocks>"
         "</clone-split-estimate>",
         estimate, 0, "", "12288"},
        {"estimate beside an empty record", "volume-clone-split-estimate",
         "<clone-split-estimate><clone-split-estimate-info><estimate-blocks>0</estimate-blocks>"
         "</clone-split-estimate-info><estimate-blocks>7</estimate-blocks>"
         "</clone-split-estimate>",
         estimate, 0, "", "28672"},
        {"no estimate", "volume-clone-split-estimate", "", estimate, 0, "", "0"},
        {"space of another aggregate", "aggr-list-info",
         "<aggregates><aggr-info><name>other</name><size-available>5</size-available>"
         "</aggr-info></aggregates>",
         [](volops::TestAdapter& a, std::string& out) {
             uint64_t bytes = 1;
             int status = a.aggr_space_info("ag", bytes);
             out = std::to_string(bytes);
             return status;
         },
         0, "2074 0 1 Failed to get space info for aggregate ag on storage system fake1 \n|", "0"},
        {"no containing aggregate", "volume-container", "",
         [](volops::TestAdapter& a, std::string& out) {
             // A preset text shows that a failed call does not empty the caller's string.
             out = "kept";
             return a.volume_container_aggr("v", out);
         },
         241002, "", "kept"},
        {"no root volume", "volume-get-root-name", "",
         [](volops::TestAdapter& a, std::string& out) {
             out = "kept";
             return a.volume_get_root_name(out);
         },
         241002, "", "kept"},
        {"an option without a value", "volume-options-list-info",
         "<options><volume-option-info><name>a</name><value>1</value></volume-option-info>"
         "<volume-option-info><name>b</name></volume-option-info>"
         "<volume-option-info><name>c</name><value>3</value></volume-option-info></options>",
         [](volops::TestAdapter& a, std::string& out) {
             // Starts empty and is written out in key order. Option b has no value: it is reported
             // and reading stops there, so c is absent although it has one, and the status is
             // still 0.
             std::map<std::string, std::string> options;
             int status = a.volume_options_list_info("v", options);
             for (const auto& [k, v] : options) out += k + "=" + v + ";";
             return status;
         },
         0, "2718 0 1 Invalid/Empty option value for volume v on storage system fake1 \n|", "a=1;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        // Made anew for each case, so the answer scripted for one case cannot reach another.
        ScriptedSystem fake(&op);
        fake.on(c.call, {c.outputs});
        std::string result;
        EXPECT_EQ(c.run(fake.adapter, result), c.status);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reports(op.errorReports), c.report);
    }
}

TEST_F(VolumeOps, FailuresAreReportedWithTheSystemsReason) {
    struct Case {
        const char* what;
        std::function<int(FilerQuillonClassic&)> run;
        int status;
        std::string report;  // "" when the operation makes none
    };
    // The case functions capture these by reference, so they must be declared before the table and
    // live as long as it. Their values are not checked.
    std::map<std::string, std::string> options;
    std::string text;
    uint64_t bytes = 0;
    int32_t a = 0, b = 0, c = 0;
    // The status depends on the kind of refusal: 218006 where a volume, snapshot or aggregate does
    // not exist, 218004 for a volume already online, 218626 where its state or kind does not allow
    // the call. The system's own reason follows the colon in the report. The refused calls leave
    // vol1 online, which later cases need.
    const Case cases[] = {
        {"offline of a missing volume", [](auto& f) { return f.volume_offline("nosuch"); }, 218006,
         "1784 218006 2 Failed to offline volume nosuch on storage system avol1 : No volume named "
         "nosuch exists\n|"},
        {"online of an online volume", [](auto& f) { return f.volume_online("vol1"); }, 218004,
         "2716 218004 2 Failed to online volume vol1 on storage system avol1 : Volume vol1 is "
         "already online\n|"},
        {"destroy of an online volume", [](auto& f) { return f.volume_destroy("vol1"); }, 218626,
         "1834 218626 2 Failed to destroy volume vol1 on storage system avol1 : Volume vol1 must "
         "be offline\n|"},
        {"clone of a missing snapshot",
         [](auto& f) { return f.volume_clone_create("vol1", "nosnap", "c9", "", 1); }, 218006,
         "2098 218006 2 Failed to create volume clone c9 on storage system avol1 : Snapshot "
         "nosnap does not exist in volume vol1\n|"},
        {"split of no clone", [](auto& f) { return f.volume_clone_split("vol2"); }, 218626,
         "2099 218626 2 Failed to start split of volume clone vol2 on storage system avol1 : "
         "Volume vol2 is not a clone\n|"},
        {"estimate of no clone",
         [&](auto& f) { return f.volume_clone_splitestimate("vol2", bytes); }, 218626,
         "2075 218626 2 Failed to start split of volume clone vol2 on storage system avol1 : "
         "Volume vol2 is not a clone\n|"},
        {"split stop of no clone", [](auto& f) { return f.volume_clone_split_stop("vol2"); },
         218626,
         "3122 218626 2 Failed to stop split of volume clone vol2 on storage system avol1 : "
         "Volume vol2 is not a clone\n|"},
        // No split in progress: 13114, which the client gives as its own status for that.
        {"split status of no clone",
         [&](auto& f) { return f.volume_clone_split_status("vol2", a, b, c); }, 218629,
         "2101 218629 2 Failed to get status of split of volume clone vol2 on storage system "
         "avol1 : No clone split in progress on volume vol2\n|"},
        {"container of a missing volume",
         [&](auto& f) { return f.volume_container_aggr("nosuch", text); }, 218006,
         "2100 218006 2 Failed to get container of volume nosuch on storage system avol1 : No "
         "volume named nosuch exists\n|"},
        {"space of a missing aggregate",
         [&](auto& f) { return f.aggr_space_info("nosuch", bytes); }, 218006,
         "2073 218006 2 Failed to get space info for aggregate nosuch on storage system avol1 : "
         "No aggregate named nosuch exists\n|"},
        {"options of a missing volume",
         [&](auto& f) { return f.volume_options_list_info("nosuch", options); }, 218006,
         "2717 218006 2 Failed to get volume options info for volume nosuch on storage system "
         "avol1 : No volume named nosuch exists\n|"},
        // Its callers report in their own words.
        {"option of a missing volume",
         [](auto& f) { return f.vol_set_option("nosuch", "nosnap", "on"); }, 218006, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        op.clearErrorReports();
        EXPECT_EQ(k.run(*adapter), k.status);
        EXPECT_EQ(reports(op.errorReports), k.report);
    }

    // A failure without a reason reads "Testpoint error".
    op.clearErrorReports();
    // This rule has no limit, so it comes after the table; TearDown clears it.
    fault("volume-get-root-name", 13114, "");
    EXPECT_EQ(adapter->volume_get_root_name(text), 218629);
    EXPECT_EQ(onlyReport(),
              "1720 218629 2 Failed to get root volume name on storage system avol1 : Testpoint "
              "error\n|");
}

TEST_F(VolumeOps, BadVolumeArgumentsAreRefusedBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        const char* call;  // the call that must not be sent
        std::function<int(FilerQuillonClassic&)> run;
        int status;
        std::string report;  // "" when the operation makes none
    };
    // Captured by reference in the table below, so these have to outlive it.
    std::map<std::string, std::string> options;
    std::string text;
    uint64_t bytes = 0;
    int32_t a = 0, b = 0, c = 0;
    // The common end of the reports for a missing volume name. The empty name itself leaves two
    // blanks in the middle of the text, which the expected strings must keep.
    const std::string noVolume = "no volume name given\n|";
    // In the clone cases one argument at a time is bad, so the reason in the report shows which
    // check refused it. Space-reserve 3 is the first value above the 0, 1 and 2 the other tests
    // pass. The two cases that set an option expect the status alone.
    const Case cases[] = {
        {"offline", "volume-offline", [](auto& f) { return f.volume_offline(""); }, kBadArgument,
         "1784 241260 2 Failed to offline volume  on storage system avol1 : " + noVolume},
        {"online", "volume-online", [](auto& f) { return f.volume_online(""); }, kBadArgument,
         "2716 241260 2 Failed to online volume  on storage system avol1 : " + noVolume},
        {"destroy", "volume-destroy", [](auto& f) { return f.volume_destroy(""); }, kBadArgument,
         "1834 241260 2 Failed to destroy volume  on storage system avol1 : " + noVolume},
        {"clone without parent", "volume-clone-create",
         [](auto& f) { return f.volume_clone_create("", "s", "c", "", 0); }, kBadArgument,
         "2098 241260 2 Failed to create volume clone c on storage system avol1 : no parent "
         "volume name given\n|"},
        {"clone without snapshot", "volume-clone-create",
         [](auto& f) { return f.volume_clone_create("vol1", "", "c", "", 0); }, kBadArgument,
         "2098 241260 2 Failed to create volume clone c on storage system avol1 : no parent "
         "snapshot name given\n|"},
        {"clone without name", "volume-clone-create",
         [](auto& f) { return f.volume_clone_create("vol1", "s", "", "", 0); }, kBadArgument,
         "2098 241260 2 Failed to create volume clone  on storage system avol1 : no clone "
         "volume name given\n|"},
        {"clone of an unknown space-reserve type", "volume-clone-create",
         [](auto& f) { return f.volume_clone_create("vol1", "s", "c", "", 3); }, kBadArgument,
         "2098 241260 2 Failed to create volume clone c on storage system avol1 : unknown "
         "space-reserve type\n|"},
        {"split", "volume-clone-split-start", [](auto& f) { return f.volume_clone_split(""); },
         kBadArgument,
         "2099 241260 2 Failed to start split of volume clone  on storage system avol1 : " +
             noVolume},
        {"estimate", "volume-clone-split-estimate",
         [&](auto& f) { return f.volume_clone_splitestimate("", bytes); }, kBadArgument,
         "2075 241260 2 Failed to start split of volume clone  on storage system avol1 : " +
             noVolume},
        {"split stop", "volume-clone-split-stop",
         [](auto& f) { return f.volume_clone_split_stop(""); }, kBadArgument,
         "3122 241260 2 Failed to stop split of volume clone  on storage system avol1 : " +
             noVolume},
        {"split status", "volume-clone-split-status",
         [&](auto& f) { return f.volume_clone_split_status("", a, b, c); }, kBadArgument,
         "2101 241260 2 Failed to get status of split of volume clone  on storage system avol1 "
         ": " +
             noVolume},
        {"container", "volume-container",
         [&](auto& f) { return f.volume_container_aggr("", text); }, kBadArgument,
         "2100 241260 2 Failed to get container of volume  on storage system avol1 : " + noVolume},
        {"aggregate space", "aggr-list-info", [&](auto& f) { return f.aggr_space_info("", bytes); },
         kBadArgument,
         "2073 241260 2 Failed to get space info for aggregate  on storage system avol1 : no "
         "aggregate name given\n|"},
        {"options", "volume-options-list-info",
         [&](auto& f) { return f.volume_options_list_info("", options); }, kBadArgument,
         "2717 241260 2 Failed to get volume options info for volume  on storage system avol1 : " +
             noVolume},
        {"set option without volume", "volume-set-option",
         [](auto& f) { return f.vol_set_option("", "nosnap", "on"); }, kBadArgument, ""},
        {"set option without name", "volume-set-option",
         [](auto& f) { return f.vol_set_option("vol1", "", "on"); }, kBadArgument, ""},
        // The client library refuses a request XML cannot carry; nothing leaves the host.
        {"a name XML cannot carry", "volume-offline",
         [](auto& f) { return f.volume_offline("vol\x01"); }, 218626,
         "1784 218626 2 Failed to offline volume vol\x01 on storage system avol1 : invalid "
         "request: text of name is not UTF-8 or holds a character XML cannot carry\n|"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        op.clearErrorReports();
        // The simulator's count runs on through all cases, so it is read just before the run and
        // must be unchanged after it.
        int before = sent(k.call);
        EXPECT_EQ(k.run(*adapter), k.status);
        EXPECT_EQ(sent(k.call), before);
        EXPECT_EQ(reports(op.errorReports), k.report);
    }
}

// The clone create of a busy parent is sent again as "volume-clone-retry" says.
class CloneRetry : public SimulatedSystem {
  protected:
    // The number is how many times a create may be sent again after the first. The sleep of 0
    // keeps the retries from slowing the test. A failed assertion here leaves this function only;
    // the calling test carries on.
    void configure(const char* retries) {
        ASSERT_TRUE(world().configure(
            {{"volume-clone-retry", retries}, {"volume-clone-retry-sleep", "0"}}));
        // Sets three of the values open() sets once more, after the configuration has been
        // changed.
        g_useHttps = 0;
        g_QuillonNumRetries = 2;
        g_contactHTTP_port = 80;
    }
    // Puts the configuration back and clears vol1's busy state before the base class gives the
    // system back and closes the connection.
    void TearDown() override {
        if (adaptertest::started().error.empty()) {
            world().configure();
            busy(-1);
        }
        SimulatedSystem::TearDown();
    }
    // vol1 answers the clone create as busy that often (0: until cleared, -1: clears).
    void busy(int times) {
        // A negative number is sent as "clear" with times 0, as the request has no place for -1:
        // busy(-1) clears, busy(0) stays busy, busy(1) is busy for one answer.
        std::string state = times < 0 ? "clear" : "busy";
        world().sim(addr, "<sim-volume-set-state><volume>vol1</volume><state>" + state +
                              "</state><times>" + std::to_string(times < 0 ? 0 : times) +
                              "</times></sim-volume-set-state>");
    }
};

TEST_F(CloneRetry, OnlyABusyParentIsTriedAgainAndAsOftenAsConfigured) {
    ASSERT_EQ(adapter->snapshot_create("rs1", "vol1"), 0) << reports(op.errorReports);
    struct Case {
        const char* what;
        const char* retries;
        // Passed to busy() as it stands, so -1 means the parent is not busy at all.
        int busyAnswers;         // 0: always busy
        const char* otherFault;  // a failure for another reason, or null
        int status;
        int sent;
    };
    // With 2 retries a create is sent at most 1 + 2 = 3 times; a parent that is busy once costs 2
    // sends and succeeds. The last case returns the same 218629 as a busy parent but is sent once,
    // so the status alone does not decide whether to try again.
    const Case cases[] = {
        {"no retry configured", "0", 1, nullptr, 218629, 1},
        {"busy throughout", "2", 0, nullptr, 218629, 3},
        {"busy once", "2", 1, nullptr, 0, 2},
        {"another failure", "2", -1, "out of space", 218629, 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        configure(c.retries);
        op.clearErrorReports();
        world().clearFaults(addr);
        busy(c.busyAnswers);
        // Fails one call only: a wrong retry would then succeed and show up both as status 0 and
        // as a second send.
        if (c.otherFault != nullptr) fault("volume-clone-create", 13114, c.otherFault, 1);
        // A new name for each case, rc1 to rc4, because the clone of the case that succeeds stays
        // on the system.
        std::string clone = "rc" + std::to_string(++n);
        int before = sent("volume-clone-create");
        EXPECT_EQ(adapter->volume_clone_create("vol1", "rs1", clone, "", 0), c.status);
        EXPECT_EQ(sent("volume-clone-create") - before, c.sent);
        if (c.status == 0) {
            EXPECT_TRUE(op.errorReports.empty()) << reports(op.errorReports);
        } else {
            // One report, with the last attempt's reason.
            ASSERT_EQ(op.errorReports.size(), 1u) << reports(op.errorReports);
            EXPECT_EQ(op.errorReports.front()->getMessageNumber(), 2098);
        }
        // The parent that is busy throughout stays so until cleared; ending each case this way
        // leaves nothing for the next.
        busy(-1);
    }
}

}  // namespace
