// The holmrack adapter's igroup, portset, network, transport-service and phone-home operations:
// against a simulated holmrack, what each request carries and what comes back, the reports of
// failures and of a service that is down; against a server of the test's own, listings of
// several pages, a failing later page, broken replies, the event text passed through unchanged,
// and the answers cluster mode gives without a call.
#include <gtest/gtest.h>

#include <stdio.h>

#include <algorithm>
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

// The tag must match exactly, without attributes. Callers below read an empty result as the
// element being absent, as on the first request of a listing, which has no tag.
std::string leaf(const std::string& body, const std::string& name) {
    return simenv::World::between(body, "<" + name + ">", "</" + name + ">");
}

// igroup_list_info leaves its records to the caller. Holding the list here frees them through the
// adapter's own release function, also when an ASSERT leaves the test early.
struct IgroupList {
    ~IgroupList() { FilerQuillon::freeIgroupInfoList(list); }
    // Gives null for a name not in the list, so a caller must check before it reads through the
    // pointer. The record still belongs to the list.
    const QuillonIgroupInfo* find(const std::string& name) const {
        for (const QuillonIgroupInfo* g : list)
            if (g->name == name) return g;
        return nullptr;
    }
    std::list<QuillonIgroupInfo*> list;
};

struct PortsetList {
    ~PortsetList() { clear(); }
    // Empties the list after deleting the records, so the holder can be filled again and the
    // destructor does not delete anything twice.
    void clear() {
        for (QuillonPortsetInfo* p : list) delete p;
        list.clear();
    }
    std::list<QuillonPortsetInfo*> list;
};

// Keeps the order of the record's own list, so comparing the result with a vector checks order as
// well as content.
std::vector<std::string> initiatorNames(const QuillonIgroupInfo* g) {
    std::vector<std::string> out;
    for (const QuillonInitiatorInfo* i : g->initiators) out.push_back(i->name);
    return out;
}

// ---- against the simulated holmrack ----

class ClusterIgroup : public clusterops::ClusterOps {};

TEST_F(ClusterIgroup, AnIgroupsLifeCycleReadsBackWhatTheHolmrackHolds) {
    ASSERT_EQ(adapter.igroup_create("ig_new", "iscsi", "solaris"), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(hr1.lastRequest("igroup-create"),
              "<igroup-create><initiator-group-name>ig_new</initiator-group-name>"
              "<initiator-group-type>iscsi</initiator-group-type><os-type>solaris</os-type>"
              "</igroup-create>");
    // The force argument is true here and must show in the request. The failure table further down
    // passes false.
    ASSERT_EQ(adapter.igroup_add("ig_new", "iqn.1986-03.com.example:01:n1", true), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(hr1.lastRequest("igroup-add"),
              "<igroup-add><initiator-group-name>ig_new</initiator-group-name><initiator>"
              "iqn.1986-03.com.example:01:n1</initiator><force>true</force></igroup-add>");
    ASSERT_EQ(adapter.igroup_bind_portset("ig_new", "ps2"), 0) << optest::messages(op.errorReports);
    EXPECT_EQ(hr1.lastRequest("igroup-bind-portset"),
              "<igroup-bind-portset><initiator-group-name>ig_new</initiator-group-name>"
              "<portset-name>ps2</portset-name></igroup-bind-portset>");

    IgroupList igroups;
    ASSERT_EQ(adapter.igroup_list_info(igroups.list), 0) << optest::messages(op.errorReports);
    // Copied before any other check, because the record holds just the latest request of this
    // name.
    const std::string asked = hr1.lastRequest("igroup-get-iter");
    EXPECT_NE(asked.find("<max-records>10000</max-records>"), std::string::npos) << asked;
    // The searched text stops before the closing bracket of the last tag, so it matches whether
    // the field is asked for with an empty element or an open and close pair.
    EXPECT_NE(asked.find("<initiators><initiator-info><initiator-name"), std::string::npos)
        << asked;
    // The simulated holmrack starts with ig_a and ig_b, and the group created above makes three.
    ASSERT_EQ(igroups.list.size(), 3u);
    const QuillonIgroupInfo* a = igroups.find("ig_a");
    const QuillonIgroupInfo* b = igroups.find("ig_b");
    const QuillonIgroupInfo* n = igroups.find("ig_new");
    // A fatal check, as the lines below read through all three pointers.
    ASSERT_TRUE(a && b && n);
    EXPECT_EQ(a->type, "iscsi");
    EXPECT_EQ(a->osType, "solaris");
    EXPECT_EQ(initiatorNames(a), (std::vector<std::string>{"iqn.1986-03.com.example:01:a1",
                                                           "iqn.1986-03.com.example:01:a2"}));
    // Both initiators of ig_a use their partner, while the one added above does not, so the flag
    // is seen with both values.
    for (const QuillonInitiatorInfo* i : a->initiators) {
        EXPECT_TRUE(i->usePartner) << i->name;
        EXPECT_FALSE(i->vsaEnabled) << i->name;
    }
    EXPECT_EQ(b->type, "fcp");
    EXPECT_EQ(b->osType, "linux");
    EXPECT_TRUE(b->initiators.empty());
    EXPECT_EQ(initiatorNames(n), std::vector<std::string>{"iqn.1986-03.com.example:01:n1"});
    EXPECT_FALSE(n->initiators.front()->usePartner);
    for (const QuillonIgroupInfo* g : igroups.list) EXPECT_EQ(g->lunId, 0) << g->name;

    ASSERT_EQ(adapter.igroup_destroy("ig_new"), 0) << optest::messages(op.errorReports);
    // A second holder keeps the pointers taken from the first list valid and makes the count below
    // speak for this listing alone.
    IgroupList after;
    ASSERT_EQ(adapter.igroup_list_info(after.list), 0);
    EXPECT_EQ(after.find("ig_new"), nullptr);
    EXPECT_EQ(after.list.size(), 2u);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterIgroup, AluaIsSetWithTheHolmracksTruthWords) {
    struct Case {
        const char* value;
        const char* sent;
    };
    // Only the exact word "yes" is sent as true. "Yes", "YES", the empty value and even "true" all
    // go out as false, so a caller must pass the lower-case word.
    for (const Case& c : {Case{"yes", "true"}, Case{"no", "false"}, Case{"Yes", "false"},
                          Case{"YES", "false"}, Case{"true", "false"}, Case{"", "false"}}) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(adapter.igroup_set_alua("ig_b", "alua", c.value, false), 0)
            << optest::messages(op.errorReports);
        EXPECT_EQ(hr1.lastRequest("igroup-set-attribute"),
                  std::string("<igroup-set-attribute><initiator-group-name>ig_b"
                              "</initiator-group-name><force>false</force><value>") +
                      c.sent + "</value><attribute>alua</attribute></igroup-set-attribute>");
    }
    // Cluster-mode igroups always report ALUA, whatever the name, without a call.
    const int asked = hr1.calls("igroup-get-iter");
    // Starts false, so the true checked below has to come from the adapter.
    bool enabled = false;
    EXPECT_EQ(adapter.igroup_is_set_alua("no_such_igroup", enabled), 0);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(hr1.calls("igroup-get-iter"), asked);
}

TEST_F(ClusterIgroup, PortsetsInterfacesAndTheNodeNameAreTheHolmracks) {
    PortsetList portsets;
    ASSERT_EQ(adapter.portset_list_info("", portsets.list), 0) << optest::messages(op.errorReports);
    // An empty name means every portset, and the request then carries no query at all.
    EXPECT_EQ(hr1.lastRequest("portset-get-iter").find("<query>"), std::string::npos);
    ASSERT_EQ(portsets.list.size(), 2u);
    EXPECT_EQ(portsets.list.front()->name, "ps1");
    EXPECT_EQ(portsets.list.front()->type, "iscsi");
    EXPECT_EQ(portsets.list.front()->portTotal, 2);
    EXPECT_EQ(portsets.list.back()->name, "ps2");
    EXPECT_EQ(portsets.list.back()->type, "mixed");
    EXPECT_EQ(portsets.list.back()->portTotal, 0);
    // Empties the holder so that the size and first entry checked next belong to the filtered
    // listing.
    portsets.clear();
    ASSERT_EQ(adapter.portset_list_info("ps2", portsets.list), 0);
    EXPECT_NE(hr1.lastRequest("portset-get-iter")
                  .find("<query><portset-info><portset-name>ps2</portset-name></portset-info>"
                        "</query>"),
              std::string::npos);
    ASSERT_EQ(portsets.list.size(), 1u);
    EXPECT_EQ(portsets.list.front()->name, "ps2");
    portsets.clear();
    // A name that matches nothing is not an error: the status is 0 and the list stays empty. The
    // caller has to look at the list to tell.
    EXPECT_EQ(adapter.portset_list_info("ps9", portsets.list), 0);
    EXPECT_TRUE(portsets.list.empty());

    // Every interface address in the holmrack's order, whatever release the caller names.
    std::list<std::string> addresses{"kept"};
    // The list goes in with one entry already in it. It must still be first afterwards, as the
    // adapter appends to the caller's list and does not clear it.
    ASSERT_EQ(adapter.net_interface_list(addresses, 8, 0, 1), 0)
        << optest::messages(op.errorReports);
    EXPECT_EQ(addresses, (std::list<std::string>{"kept", "127.0.0.41", "10.0.4.1"}));
    const std::string asked = hr1.lastRequest("net-interface-get-iter");
    EXPECT_EQ(asked.find("<query>"), std::string::npos) << asked;
    // These are the fields asked for of each interface. The names are searched without their
    // closing bracket, so either way of writing an empty element matches.
    for (const char* field : {"<address", "<holmrack", "<firewall-policy", "<current-node"})
        EXPECT_NE(asked.find(field), std::string::npos) << field << " in " << asked;

    std::string node;
    ASSERT_EQ(adapter.get_iscsi_nodename(node), 0);
    EXPECT_EQ(node, "iqn.1992-08.com.example:sn.hr1");
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterIgroup, AServiceThatIsDownIsReportedBesideTheStatus) {
    // preset is the value of the caller's flag before the call and available the value after it.
    // The flag matters because some paths leave it alone, and the report of a stopped service
    // follows from its final value.
    struct Case {
        const char* protocol;
        bool preset;
        const char* fault;  // service call that fails, or none
        int status;
        bool available;
        const char* reports;
    };
    // For nvme no service is asked, so the caller's flag decides: false gives report 8994, true
    // gives none. When the status call fails the flag is also kept. The iscsi row starts at false
    // and gets both the failure and the "not started" report, while the fcp row starts at true and
    // gets the failure alone.
    const std::vector<Case> cases = {
        {"iscsi", false, nullptr, 0, true, ""},
        {"fcp", true, nullptr, 0, false,
         "8994:fcp service not started on the storage system: hr1\n|"},
        {"nvme", false, nullptr, 0, false,
         "8994:nvme service not started on the storage system: hr1\n|"},
        {"nvme", true, nullptr, 0, true, ""},
        {"iscsi", false, "iscsi-service-status", 218626, false,
         "9063:Failed to get iscsi service status in storage system: hr1 : \n|8994:iscsi service "
         "not started on the storage system: hr1\n|"},
        {"fcp", true, "fcp-service-status", 218626, true,
         "9062:Failed to get fcp service status in storage system: hr1 : \n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.protocol) + (c.fault ? " failing" : ""));
        op.clearErrorReports();
        // Faults stay in force until cleared, so one left from an earlier row would fail this
        // row's call too.
        hr1.clearFaults();
        if (c.fault != nullptr) {
            ASSERT_NE(hr1.fault(c.fault, 13115), "");
        }
        // The two counts are added up, so the difference taken after the call also shows a request
        // sent to the wrong service.
        const int before = hr1.calls("fcp-service-status") + hr1.calls("iscsi-service-status");
        bool available = c.preset;
        EXPECT_EQ(adapter.transportprotocol_service_status(c.protocol, available), c.status);
        EXPECT_EQ(available, c.available);
        EXPECT_EQ(optest::messages(op.errorReports), c.reports);
        for (const ErrorReport* r : op.errorReports) {
            if (r->getMessageNumber() == 8994) {
                // The "not started" report carries the status the method returns: 0 when the
                // service answered that it is down, 218626 when the status call itself failed.
                EXPECT_EQ(r->getCode(), c.status);
            }
        }
        const int after = hr1.calls("fcp-service-status") + hr1.calls("iscsi-service-status");
        const bool known = std::string(c.protocol) == "fcp" || std::string(c.protocol) == "iscsi";
        // One request for fcp or iscsi, even when it fails, and none for any other protocol.
        EXPECT_EQ(after - before, known ? 1 : 0);
    }
}

TEST_F(ClusterIgroup, FailuresAreReportedInTheOperationsOwnWords) {
    // The results the failing calls could fill. They stand outside the table because its functions
    // capture them by reference, and they are checked once at the end.
    std::string node;
    IgroupList igroups;
    PortsetList portsets;
    std::list<std::string> addresses;
    // Rows without a fault rely on what the simulator holds: creating ig_a again gives 218004, and
    // naming a group or portset it does not have gives 218006. The other rows force error 13115,
    // which comes back as 218626.
    struct Case {
        const char* what;
        const char* fault;  // call made to fail without a reason, or none
        std::function<int()> run;
        int status;
        const char* report;  // "message:text" up to the holmrack's reason
    };
    const std::vector<Case> cases = {
        {"create an igroup that exists", nullptr,
         [&] { return adapter.igroup_create("ig_a", "iscsi", "solaris"); }, 218004,
         "9065:Failed to create igroup ig_a on storage system hr1: "},
        {"bind to a portset that is not there", nullptr,
         [&] { return adapter.igroup_bind_portset("ig_b", "ps9"); }, 218006,
         "9168:Failed to bind igroup ig_b to portset ps9 on storage system hr1: "},
        {"destroy an igroup that is not there", nullptr,
         [&] { return adapter.igroup_destroy("ig_none"); }, 218006,
         "9066:Failed to destroy igroup ig_none on storage system hr1: "},
        {"add to an igroup that is not there", nullptr,
         [&] { return adapter.igroup_add("ig_none", "iqn.1986-03.com.example:01:x", false); },
         218006,
         "9067:Failed to add initiator iqn.1986-03.com.example:01:x to igroup ig_none on "
         "storage system hr1: "},
        {"set ALUA on an igroup that is not there", nullptr,
         [&] { return adapter.igroup_set_alua("ig_none", "alua", "yes", false); }, 218006,
         "9075:Failed to set ALUA for igroup ig_none on storage system hr1: "},
        {"node name", "iscsi-node-get-name", [&] { return adapter.get_iscsi_nodename(node); },
         218626, "9018:Unable to get iscsi node name for storage system:hr1\n|"},
        {"igroup list", "igroup-get-iter", [&] { return adapter.igroup_list_info(igroups.list); },
         218626, "9164:Failed to get igroup list on storage system hr1 : \n|"},
        {"portset list", "portset-get-iter",
         [&] { return adapter.portset_list_info("", portsets.list); }, 218626,
         "9064:Failed to get portset list on storage system hr1 : \n|"},
        {"interface list", "net-interface-get-iter",
         [&] { return adapter.net_interface_list(addresses, 0, 0, 0); }, 218626,
         "9721:Failed to get interfaces on storage system hr1 : \n|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        hr1.clearFaults();
        if (c.fault != nullptr) {
            // The rule must have been accepted, or the row would go on to test a call that passes.
            ASSERT_NE(hr1.fault(c.fault, 13115), "");
        }
        EXPECT_EQ(c.run(), c.status);
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        EXPECT_EQ(op.errorReports.front()->getCode(), c.status);
        EXPECT_EQ(op.errorReports.front()->getSeverity(), 2);
        // rfind with position 0 can match at the start alone, so this is a prefix test. It leaves
        // the holmrack's own reason, which follows the colon, out of the comparison.
        EXPECT_EQ(optest::messages(op.errorReports).rfind(c.report, 0), 0u)
            << optest::messages(op.errorReports);
    }
    // None of the failing listings or lookups may leave anything behind in the caller's variables.
    EXPECT_TRUE(igroups.list.empty());
    EXPECT_TRUE(portsets.list.empty());
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(node, "");
}

// ---- against a server of the test's own ----

class ClusterIgroupFake : public ::testing::Test {
  protected:
    // Declared before fake, whose initialiser takes its address.
    optest::TestOperation op{SNAP_CREATE};
    FakeHolmrack fake{&op};
};

// A page of total igroups "igNNNNN" with two initiators each; every third uses its partner,
// every fifth has VSA on; the tag is the offset of the page.
std::string igroupPage(const std::string& body, int total) {
    int max = atoi(leaf(body, "max-records").c_str());
    std::string tag = leaf(body, "tag");
    // The tag is one letter followed by the offset, so the number is read from the second
    // character: "o10000" gives 10000. No tag means the first page.
    int from = tag.empty() ? 0 : atoi(tag.c_str() + 1);
    // With 10003 groups and a limit of 10000, the first page covers 0 to 9999 and the second, from
    // 10000, stops at min(10003, 20000) = 10003, which makes 3 records.
    int to = std::min(total, from + max);
    std::string out = "<attributes-list>";
    char name[32];
    for (int i = from; i < to; ++i) {
        snprintf(name, sizeof name, "ig%05d", i);
        // Every entry also carries a LUN id of 7, which the listing test uses to show that the
        // adapter does not take it over.
        out += std::string("<initiator-group-info><initiator-group-name>") + name +
               "</initiator-group-name><initiator-group-type>fcp</initiator-group-type>"
               "<initiator-group-os-type>solaris</initiator-group-os-type>"
               "<initiator-group-use-partner>" +
               (i % 3 == 0 ? "true" : "false") +
               "</initiator-group-use-partner><initiator-group-vsa-enabled>" +
               (i % 5 == 0 ? "true" : "false") +
               "</initiator-group-vsa-enabled><lun-id>7</lun-id><initiators><initiator-info>"
               "<initiator-name>" +
               name +
               "-a</initiator-name></initiator-info><initiator-info>"
               "<initiator-name>" +
               name +
               "-b</initiator-name></initiator-info></initiators>"
               "</initiator-group-info>";
    }
    out += "</attributes-list><num-records>" + std::to_string(to - from) + "</num-records>";
    // A tag is sent only while groups remain, so its absence marks the last page.
    if (to < total) out += "<next-tag>o" + std::to_string(to) + "</next-tag>";
    return FakeHolmrack::passed(out);
}

TEST_F(ClusterIgroupFake, MoreIgroupsThanAPageHoldAreReadInOrder) {
    fake.answer = [](const std::string&, const std::string& body) {
        // Three more than the page size of 10000, the smallest kind of listing that needs a second
        // request while still giving that page several entries.
        return igroupPage(body, 10003);
    };
    IgroupList igroups;
    ASSERT_EQ(fake.adapter.igroup_list_info(igroups.list), 0) << optest::messages(op.errorReports);
    ASSERT_EQ(igroups.list.size(), 10003u);
    int i = 0;
    char name[32];
    for (const QuillonIgroupInfo* g : igroups.list) {
        snprintf(name, sizeof name, "ig%05d", i);
        // Names are numbered in the order they are served, so comparing each with its position
        // finds a lost, repeated or swapped record, also across the page border.
        ASSERT_EQ(g->name, name);
        // The page said 7, yet the record must hold 0: an igroup listing gives no LUN id.
        EXPECT_EQ(g->lunId, 0) << name;
        ASSERT_EQ(initiatorNames(g),
                  (std::vector<std::string>{std::string(name) + "-a", std::string(name) + "-b"}));
        for (const QuillonInitiatorInfo* m : g->initiators) {
            // The two flags follow different periods so that a mix-up shows: group 3 has the
            // partner flag alone, group 5 VSA alone, and group 15 both.
            ASSERT_EQ(m->usePartner, i % 3 == 0) << m->name;
            ASSERT_EQ(m->vsaEnabled, i % 5 == 0) << m->name;
        }
        ++i;
    }
    const auto asked = fake.requests("igroup-get-iter");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].find("<tag>"), std::string::npos);
    // The tag goes back just as the first answer gave it, and the limit of 10000 is repeated with
    // it.
    EXPECT_EQ(leaf(asked[1], "tag"), "o10000");
    for (const std::string& r : asked) EXPECT_EQ(leaf(r, "max-records"), "10000");
}

TEST_F(ClusterIgroupFake, ListingsStopOnBrokenOrLastAnswersAndKeepEarlierPages) {
    // The entry of each listing, for the pages of the table below.
    struct Listing {
        const char* name;
        const char* entry;
        // Returns the adapter's status and hands the number of records out through the last
        // argument. The count has to be taken inside, because the list is gone when the function
        // returns.
        std::function<int(Operation&, FakeHolmrack&, size_t&)> run;  // records appended
        int message;
    };
    const std::vector<Listing> listings = {
        {"igroups",
         "<initiator-group-info><initiator-group-name>g</initiator-group-name>"
         "</initiator-group-info>",
         [](Operation&, FakeHolmrack& f, size_t& n) {
             IgroupList l;
             int s = f.adapter.igroup_list_info(l.list);
             n = l.list.size();
             return s;
         },
         9164},
        {"portsets", "<portset-info><portset-name>p</portset-name></portset-info>",
         [](Operation&, FakeHolmrack& f, size_t& n) {
             PortsetList l;
             int s = f.adapter.portset_list_info("", l.list);
             n = l.list.size();
             return s;
         },
         9064},
        {"interfaces", "<net-interface-info><address>10.1.1.1</address></net-interface-info>",
         [](Operation&, FakeHolmrack& f, size_t& n) {
             std::list<std::string> l;
             int s = f.adapter.net_interface_list(l, 0, 0, 0);
             n = l.size();
             return s;
         },
         9721},
    };
    // Status 629 stands for a passed answer without its list element, and it is returned without a
    // report; a failed call gives 218626 and one report. Records read from an earlier page stay in
    // the caller's list either way, so a failing status does not mean an empty list.
    struct Page {
        const char* what;
        // Outputs of the first answer (ENTRY stands for one record) and of every later one
        // (empty: the call fails).
        std::string first, later;
        int status;
        size_t requests, records;
        bool reported;
    };
    // In the row of an empty page with a tag, a count of 0 ends the listing after one request
    // despite the tag. Following it could otherwise go on for as long as the server kept sending
    // tags.
    const std::vector<Page> pages = {
        {"no attributes list", "<num-records>1</num-records><next-tag>t</next-tag>", "", 629, 1, 0,
         false},
        {"no attributes list, no records", "<num-records>0</num-records>", "", 629, 1, 0, false},
        {"an empty page with a tag",
         "<attributes-list/><num-records>0</num-records><next-tag>t</next-tag>", "", 0, 1, 0,
         false},
        {"the last page", "<attributes-list>ENTRY</attributes-list><num-records>1</num-records>",
         "", 0, 1, 1, false},
        {"a failing second page",
         "<attributes-list>ENTRY</attributes-list><num-records>1</num-records><next-tag>t2"
         "</next-tag>",
         "", 218626, 2, 1, true},
        {"a second page without a list",
         "<attributes-list>ENTRY</attributes-list><num-records>1</num-records><next-tag>t2"
         "</next-tag>",
         "<num-records>1</num-records>", 629, 2, 1, false},
    };
    for (const Listing& l : listings) {
        for (const Page& p : pages) {
            SCOPED_TRACE(std::string(l.name) + ": " + p.what);
            std::string first = p.first;
            size_t at = first.find("ENTRY");
            // Pages without a record have no placeholder and are left as they are. Otherwise the
            // five letters of ENTRY are replaced by the entry that fits this listing.
            if (at != std::string::npos) first.replace(at, 5, l.entry);
            // A new server for each pair of listing and page, so its request count starts at 0. It
            // still reports into the shared op, which is why the reports are cleared below.
            FakeHolmrack own(&op);
            own.answer = [&](const std::string&, const std::string& body) {
                // A request without a tag is the first one. Any other is a later page, which fails
                // if the row gives no outputs for it.
                if (leaf(body, "tag").empty()) return FakeHolmrack::passed(first);
                if (p.later.empty()) return FakeHolmrack::failed(13115, "page t2 is gone");
                return FakeHolmrack::passed(p.later);
            };
            op.clearErrorReports();
            // A value no row expects, so a function that forgot to set the count would be noticed.
            size_t records = 99;
            EXPECT_EQ(l.run(op, own, records), p.status);
            EXPECT_EQ(records, p.records);
            EXPECT_EQ(own.requestCount(), p.requests);
            if (p.reported) {
                ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
                // Each listing has its own message number, and the text must end with the system's
                // name and the reason it gave for the second page.
                EXPECT_EQ(op.errorReports.front()->getMessageNumber(), l.message);
                EXPECT_NE(op.errorReports.front()->getMessage().find("fake1 : page t2 is gone\n"),
                          std::string::npos)
                    << op.errorReports.front()->getMessage();
            } else {
                EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
            }
        }
    }
}

TEST_F(ClusterIgroupFake, APhoneHomeEventTravelsAsWritten) {
    // The text mixes a line feed, a tab and a carriage return with line feed, characters that are
    // easily changed on the way through XML.
    QuillonHcalMessage event{"7.1.0", true,      "backup", "host1", "line one\n\tline two\r\nend",
                             4711,    "kelvane", 6};
    ASSERT_EQ(fake.adapter.homecall_send(&event), 0);
    const auto sent = fake.requests("ems-homecall-log");
    ASSERT_EQ(sent.size(), 1u);
    // The request is checked in two halves around the event text, since how its special characters
    // are written out is not fixed here.
    EXPECT_NE(sent[0].find("<ems-homecall-log><app-version>7.1.0</app-version><home-call>true"
                           "</home-call><category>backup</category><computer-name>host1"
                           "</computer-name><event-description>"),
              std::string::npos)
        << sent[0];
    EXPECT_NE(sent[0].find("</event-description><event-id>4711</event-id><event-source>kelvane"
                           "</event-source><log-level>6</log-level></ems-homecall-log>"),
              std::string::npos)
        << sent[0];
    // Reading the request back with the parser undoes any escaping, so the comparison is with the
    // text a receiver would see. By the XML rules a bare carriage return and line feed would be
    // read as a line feed alone.
    qa_elem_t* call = qa_qapi_get_elem_from_raw_xmlinput(sent[0].c_str());
    ASSERT_NE(call, nullptr);
    EXPECT_STREQ(qa_child_get_string(call, "event-description"), "line one\n\tline two\r\nend");
    qa_elem_free(call);

    // A failure is only traced.
    fake.answer = [](const std::string&, const std::string&) {
        return FakeHolmrack::failed(13115, "no such node");
    };
    // The caller still gets the translated status, so it can tell that the event was not taken,
    // but the operation gets no report.
    EXPECT_EQ(fake.adapter.homecall_send(&event), 218626);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterIgroupFake, FailoverAndEnclaveQueriesAreAnsweredWithoutACall) {
    // Each result starts with a value that can be recognised, so the checks below show that a
    // refused query leaves the caller's variable untouched.
    std::string partner = "keep", mode = "keep";
    QuillonCfStatus status;
    status.partner = "keep";
    status.state = 4;
    bool enabled = true, alua = false;
    std::list<std::string> addresses{"keep"};
    // These queries have no answer in cluster mode and return 1. ALUA is the exception among them:
    // it succeeds and sets its flag to true.
    EXPECT_EQ(fake.adapter.cf_get_partner(partner), 1);
    EXPECT_EQ(fake.adapter.get_cf_status(status), 1);
    EXPECT_EQ(fake.adapter.get_cfmode(mode), 1);
    EXPECT_EQ(fake.adapter.get_cfstatus(enabled), 1);
    EXPECT_EQ(fake.adapter.enclave_list_info(addresses), 1);
    EXPECT_EQ(fake.adapter.igroup_is_set_alua("any", alua), 0);
    EXPECT_TRUE(alua);
    // The state translations have no error status to give; an unknown name comes back as empty
    // text and an unknown code as 0.
    EXPECT_EQ(fake.adapter.getCfStateName(3), "");
    EXPECT_EQ(fake.adapter.getCfStateCode("TAKEOVER"), 0);
    EXPECT_EQ(partner, "keep");
    EXPECT_EQ(mode, "keep");
    EXPECT_EQ(status.partner, "keep");
    EXPECT_EQ(status.state, 4);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(addresses, std::list<std::string>{"keep"});
    EXPECT_EQ(fake.requestCount(), 0u);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

TEST_F(ClusterIgroupFake, ArgumentsNoRequestMayCarryAreRefused) {
    struct Case {
        const char* what;
        std::function<int()> run;
        int message;
    };
    // Null and empty strings are both refused, and each row leaves out one argument while the
    // others are usable.
    const std::vector<Case> cases = {
        {"create without a name",
         [&] { return fake.adapter.igroup_create("", "iscsi", "solaris"); }, 9065},
        {"create without an OS type",
         [&] { return fake.adapter.igroup_create("g", "iscsi", nullptr); }, 9065},
        {"bind without a portset", [&] { return fake.adapter.igroup_bind_portset("g", ""); }, 9168},
        {"destroy without a name", [&] { return fake.adapter.igroup_destroy(nullptr); }, 9066},
        {"add without an initiator", [&] { return fake.adapter.igroup_add("g", "", false); }, 9067},
        {"ALUA without an attribute",
         [&] { return fake.adapter.igroup_set_alua("g", "", "yes", false); }, 9075},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        op.clearErrorReports();
        // The status is the same for each operation, so the message number is what tells which of
        // them refused its arguments.
        EXPECT_EQ(c.run(), 242260);
        ASSERT_EQ(op.errorReports.size(), 1u) << optest::messages(op.errorReports);
        EXPECT_EQ(op.errorReports.front()->getMessageNumber(), c.message);
    }
    // Checked once after the loop, so it covers every row: the refusal comes before any request
    // goes out.
    EXPECT_EQ(fake.requestCount(), 0u);
}

}  // namespace
