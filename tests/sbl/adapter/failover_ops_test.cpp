// Failover state and phone-home events in classic mode against a simulated system: the pair's
// states read through the state table, the partner and cf mode, each failure's report (or
// none), and phone-home events as the system recorded them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/sbl/adapter/classic_ops_fixture.h"

namespace {

using classicops::ClassicOps;
using classicops::kBadInput;

class Failover : public ClassicOps {
  protected:
    void TearDown() override {
        // The pair as configured, for whatever runs next in this process.
        if (adaptertest::started().error.empty())
            setPair(
                "<enabled>true</enabled><partner>net1b</partner><state>CONNECTED</state>"
                "<cfmode>single_image</cfmode>");
        ClassicOps::TearDown();
    }
    void setPair(const std::string& children) {
        ASSERT_FALSE(
            world()
                .sim(classicops::kNet1, "<sim-failover-set>" + children + "</sim-failover-set>")
                .empty());
    }
};

TEST_F(Failover, ThePairsStateReadsThroughTheStateTable) {
    struct Case {
        const char* set;  // sim-failover-set children
        bool enabled;
        const char* partner;
        int state;
    };
    const Case cases[] = {
        {"", true, "net1b", 1},
        {"<state>WAITING</state>", true, "net1b", 8},
        {"<state>TAKEN OVER</state>", true, "net1b", 5},
        {"<state>connected</state>", true, "net1b", 0},  // names compare with case
        {"<state></state>", true, "net1b", 9},           // no state in the answer
        {"<state>ERROR</state><partner></partner>", true, "", 7},
        // Not enabled: state 0 whatever the system says, and still the partner it names.
        {"<enabled>false</enabled><state>TAKEOVER</state><partner>p2</partner>", false, "p2", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        if (*c.set != '\0') setPair(c.set);
        QuillonCfStatus status;
        status.state = -1;
        status.partner = "before";
        EXPECT_EQ(adapter.get_cf_status(status), 0);
        EXPECT_EQ(status.enabled, c.enabled);
        EXPECT_EQ(status.partner, c.partner);
        EXPECT_EQ(status.state, c.state);
        bool enabled = !c.enabled;
        EXPECT_EQ(adapter.get_cfstatus(enabled), 0);
        EXPECT_EQ(enabled, c.enabled);
    }
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(Failover, PartnerAndCfMode) {
    std::string partner, mode;
    EXPECT_EQ(adapter.cf_get_partner(partner), 0);
    EXPECT_EQ(partner, "net1b");
    EXPECT_EQ(adapter.get_cfmode(mode), 0);
    EXPECT_EQ(mode, "single_image");
    setPair("<cfmode>standby</cfmode><partner></partner>");
    EXPECT_EQ(adapter.get_cfmode(mode), 0);
    EXPECT_EQ(mode, "standby");
    // A passed answer without a partner: 241002, no report, the text as it was.
    partner = "kept";
    EXPECT_EQ(adapter.cf_get_partner(partner), 241002);
    EXPECT_EQ(partner, "kept");
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(Failover, FailedCallsReportWithTheirMessagesExceptTheEnabledCheck) {
    struct Case {
        const char* api;
        std::function<int()> run;
        const char* report;  // null: no report
    };
    QuillonCfStatus status;
    status.partner = "kept";
    std::string text = "kept";
    bool enabled = true;
    const Case cases[] = {
        {"cf-status", [&] { return adapter.get_cf_status(status); },
         "1205 218629 2 Failed to get cluster failover status on storage system net1 : pair "
         "busy\n"},
        {"cf-status", [&] { return adapter.get_cfstatus(enabled); }, nullptr},
        {"cf-get-partner", [&] { return adapter.cf_get_partner(text); },
         "1897 218629 2 Failed to get partner storage system for net1 : pair busy\n"},
        {"fcp-get-cfmode", [&] { return adapter.get_cfmode(text); },
         "2812 218629 2 Failed to get cfmode on storage system net1 : pair busy\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api);
        op.clearErrorReports();
        fault(c.api, 13114, "pair busy");
        EXPECT_EQ(c.run(), 218629);
        if (c.report != nullptr)
            EXPECT_EQ(onlyReport(), c.report);
        else
            EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
        world().clearFaults(classicops::kNet1);
    }
    EXPECT_EQ(status.partner, "kept");
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(enabled);
}

TEST(FailoverStateTable, NamesAndCodesBothWays) {
    FilerQuillonClassic adapter("t1", "FilerQuillonClassic");
    const struct {
        const char* name;
        int code;
    } codes[] = {{"?", 0},
                 {"CONNECTED", 1},
                 {"TAKEOVER SCHEDULED", 2},
                 {"TAKEOVER", 4},
                 {"TAKEN OVER", 5},
                 {"GIVEBACK STARTED", 6},
                 {"WAITING", 8},
                 {"", 9},
                 {"connected", 0},
                 {"TAKEOVER ", 0},
                 {"UNKNOWN STATE", 0}};
    for (const auto& c : codes) EXPECT_EQ(adapter.getCfStateCode(c.name), c.code) << c.name;
    for (int code = 0; code < QUILLON_CF_STATE_COUNT; ++code)
        EXPECT_EQ(adapter.getCfStateCode(adapter.getCfStateName(code)), code);
    // Outside the table: the unknown state, never a read past its end.
    for (int code : {-1, 10, 1000000}) EXPECT_EQ(adapter.getCfStateName(code), "?") << code;
}

TEST_F(Failover, PhoneHomeEventsArriveWithEveryFieldAndADescriptionOnOneLine) {
    QuillonHcalMessage message = {
        "7.1.0", true,      "backup", "host1.example", "Snapshot\tcreated\non vol1\r\nby\tkv",
        4711,    "kelvane", 4};
    ASSERT_EQ(adapter.homecall_send(&message), 0);
    QuillonHcalMessage bare = {nullptr, false, nullptr, nullptr, nullptr, -3, nullptr, 0};
    ASSERT_EQ(adapter.homecall_send(&bare), 0);
    auto d = dump();
    qa_elem_iter_t it = qa_child_iterator(part(*d, "homecall-events"));
    std::vector<std::string> events;
    while (qa_elem_t* row = qa_iterator_next(&it)) {
        std::string text;
        for (const char* field : {"app-version", "home-call", "category", "computer-name",
                                  "event-description", "event-id", "event-source", "log-level"}) {
            const char* v = qa_child_get_string(row, field);
            text += std::string(v != nullptr ? v : "<none>") + "|";
        }
        events.push_back(text);
    }
    // Tabs and newlines go and their neighbours join; the carriage return stays.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "7.1.0|true|backup|host1.example|Snapshotcreatedon vol1\rbykv|4711|"
                          "kelvane|4|",
                          "|false||||-3||0|"}));
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(Failover, APhoneHomeFailureOrNoEventIsReported) {
    fault("ems-homecall-log", 13114, "event log full");
    QuillonHcalMessage message = {"1", false, "c", "h", "d", 1, "s", 1};
    EXPECT_EQ(adapter.homecall_send(&message), 218629);
    EXPECT_EQ(onlyReport(),
              "1130 218629 2 Failed to send home-call message to net1 : event log "
              "full\n");
    op.clearErrorReports();
    const int before = sent("ems-homecall-log");
    EXPECT_EQ(adapter.homecall_send(nullptr), kBadInput);
    EXPECT_EQ(sent("ems-homecall-log"), before);
    EXPECT_EQ(onlyReport(),
              "1130 241260 2 Failed to send home-call message to net1 : no event given\n");
}

}  // namespace
