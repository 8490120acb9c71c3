// Igroups, portsets, transport services and network addresses in classic mode against a
// simulated system: the requests as the system received them, the results read back from its
// state, and the report (or trace only) of each failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "tests/sbl/adapter/classic_ops_fixture.h"

namespace {

using classicops::ClassicOps;
using classicops::kBadInput;
using Strings = std::vector<std::string>;

using Igroups = ClassicOps;

// Rows of one table of the state dump, each as "field=value,..." of the named fields.
Strings rows(qa_elem_t* table, const Strings& fields) {
    // Each child of the table becomes one text with the fields in the order asked for, so a test
    // can compare a whole row at once. The comma is added from the second field on, because the
    // text is empty only before the first one. A table without children gives an empty vector.
    Strings out;
    qa_elem_iter_t it = qa_child_iterator(table);
    // The iterator signals its end with a null pointer, which is what stops the loop.
    while (qa_elem_t* row = qa_iterator_next(&it)) {
        std::string text;
        for (const std::string& f : fields) {
            // A field the row lacks comes back as null, and appending a null pointer to a
            // std::string is undefined, so it is written as "field=". An absent field and an empty
            // one therefore look the same in the result.
            const char* v = qa_child_get_string(row, f.c_str());
            text += (text.empty() ? "" : ",") + f + "=" + (v != nullptr ? v : "");
        }
        out.push_back(text);
    }
    return out;
}

// Puts name, type, OS type and LUN ID in fixed places, then one word per initiator, with "+p" for
// usePartner and "+v" for vsaEnabled. Empty texts still leave their separating blanks: a record
// with only the name g1 and LUN ID 7 reads "g1", three blanks, "7".
std::string describe(const QuillonIgroupInfo& g) {
    std::string text = g.name + " " + g.type + " " + g.osType + " " + std::to_string(g.lunId);
    for (const QuillonInitiatorInfo* i : g.initiators)
        text += " " + i->name + (i->usePartner ? "+p" : "") + (i->vsaEnabled ? "+v" : "");
    return text;
}

// Keeps the list's order and its duplicates, so comparing two results checks the order and number
// of the records as well as their content.
Strings describe(const std::list<QuillonIgroupInfo*>& igroups) {
    Strings out;
    for (const QuillonIgroupInfo* g : igroups) out.push_back(describe(*g));
    return out;
}

// One igroup goes through its whole life, and each step needs the one before it: there is nothing
// to fill, bind or set until the create has worked. The steps that change the system are therefore
// ASSERTs, which end the test at the first failure.
TEST_F(Igroups, AnIgroupIsMadeFilledBoundSetAndDestroyedAsAsked) {
    ASSERT_EQ(adapter.igroup_create("ig_new", "iscsi", "linux"), 0);
    ASSERT_EQ(adapter.igroup_add("ig_new", "iqn.2000-01.com.example:a", true), 0);
    // Has to be read before the next igroup_add, since only the last request of a call can be
    // asked for.
    EXPECT_EQ(lastRequest("igroup-add"),
              "<igroup-add><force>true</force><initiator>iqn.2000-01.com.example:a</initiator>"
              "<initiator-group-name>ig_new</initiator-group-name></igroup-add>");
    // Adds the second initiator without force. It is checked further down, where the listing must
    // show a and b in the order they were added.
    ASSERT_EQ(adapter.igroup_add("ig_new", "iqn.2000-01.com.example:b", false), 0);
    ASSERT_EQ(adapter.igroup_bind_portset("ig_new", "ps1"), 0);
    ASSERT_EQ(adapter.igroup_set_alua("ig_new", "alua", "yes", true), 0);
    // The value goes as given and classic systems get no force flag.
    EXPECT_EQ(lastRequest("igroup-set-attribute"),
              "<igroup-set-attribute><initiator-group-name>ig_new</initiator-group-name>"
              "<attribute>alua</attribute><value>yes</value></igroup-set-attribute>");
    {
        // The dump must stay alive while rows walks the part taken from it. What rows returns are
        // copies, so they can outlive it.
        auto d = dump();
        const Strings fields = {"name", "type", "os-type", "portset", "alua"};
        // All five fields are joined into one text per igroup, so the search succeeds only if a
        // single row holds all the values together, not if they are spread over several igroups.
        Strings all = rows(part(*d, "igroups"), fields);
        EXPECT_NE(std::find(all.begin(), all.end(),
                            "name=ig_new,type=iscsi,os-type=linux,portset=ps1,alua=1"),
                  all.end())
            << ::testing::PrintToString(all);
    }
    // Starts as the opposite of the expected answer, so a call that returned 0 without setting the
    // flag would be noticed. The second query below works the same way, starting from the true
    // that this one left.
    bool alua = false;
    EXPECT_EQ(adapter.igroup_is_set_alua("ig_new", alua), 0);
    EXPECT_TRUE(alua);
    ASSERT_EQ(adapter.igroup_set_alua("ig_new", "alua", "no", false), 0);
    EXPECT_EQ(adapter.igroup_is_set_alua("ig_new", alua), 0);
    EXPECT_FALSE(alua);

    // The listing appends: twice into one list holds every igroup twice.
    std::list<QuillonIgroupInfo*> igroups;
    ASSERT_EQ(adapter.igroup_list_info(igroups), 0);
    // The first two igroups belong to the simulated system from the start and the third is the one
    // made above. The LUN ID is 0 in all of them, as this listing is not about a mapping.
    const Strings once = {
        "ig_fcp fcp linux 0",
        "ig_iscsi iscsi solaris 0 iqn.1986-03.com.example:01:host1 "
        "iqn.1986-03.com.example:01:host2",
        "ig_new iscsi linux 0 iqn.2000-01.com.example:a iqn.2000-01.com.example:b"};
    EXPECT_EQ(describe(igroups), once);
    ASSERT_EQ(adapter.igroup_list_info(igroups), 0);
    // Three records listed twice must give six, the second three after the first three and in the
    // same order.
    Strings twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(describe(igroups), twice);
    // The records are owned by the list's holder. The call releases them and also empties the
    // list, so no dangling pointers stay behind in it.
    FilerQuillon::freeIgroupInfoList(igroups);
    EXPECT_TRUE(igroups.empty());

    ASSERT_EQ(adapter.igroup_destroy("ig_new"), 0);
    auto d = dump();
    // Asks for the name alone, so each row is exactly "name=" and the igroup's name, and the plain
    // comparison cannot miss the igroup because of its other fields.
    for (const std::string& row : rows(part(*d, "igroups"), {"name"}))
        EXPECT_NE(row, "name=ig_new");
    // Reports are not cleared anywhere in this test, so this covers every call made above.
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Runs a table of failing calls and checks for each the status, the number of requests that
// reached the system and the start of its single report. The number sent separates refusals that
// share a status: 218626 comes with one request when the system refuses the ALUA value, and with
// none when a name holds a control character.
TEST_F(Igroups, FailuresAndBadInputEachLeaveOneReportAndBadInputSendsNothing) {
    struct Case {
        const char* what;
        std::function<int()> run;
        const char* api;  // the call that would carry it
        int status;
        int sent;            // calls that reached the system
        const char* report;  // the one report: "message code severity text"
    };
    // Captured by reference in the cases that query a state, so it has to be declared before the
    // table. It must still be false after all of them have failed.
    bool flag = false;
    // A report text starts with three numbers: "1364 218004 2 Failed..." is message 1364, code
    // 218004, severity 2. Texts that stop after a colon leave the reason that follows unchecked.
    const Case cases[] = {
        {"igroup exists", [&] { return adapter.igroup_create("ig_fcp", "fcp", "linux"); },
         "igroup-create", 218004, 1,
         "1364 218004 2 Failed to create igroup ig_fcp on storage system net1: Initiator group "
         "ig_fcp already exists\n"},
        {"initiator already there",
         [&] { return adapter.igroup_add("ig_iscsi", "iqn.1986-03.com.example:01:host1", false); },
         "igroup-add", 218004, 1,
         "1366 218004 2 Failed to add initiator iqn.1986-03.com.example:01:host1 to igroup "
         "ig_iscsi on storage system net1: "},
        {"unknown portset", [&] { return adapter.igroup_bind_portset("ig_fcp", "ps9"); },
         "igroup-bind-portset", 218006, 1,
         "9169 218006 2 Failed to bind igroup ig_fcp to portset ps9 on storage system net1: "},
        {"unknown igroup", [&] { return adapter.igroup_destroy("ig_none"); }, "igroup-destroy",
         218006, 1, "1365 218006 2 Failed to destroy igroup ig_none on storage system net1: "},
        {"unknown igroup's ALUA", [&] { return adapter.igroup_is_set_alua("ig_none", flag); },
         "igroup-list-info", 218006, 1,
         "2811 218006 2 Failed to get igroup information for igroup ig_none on storage system "
         "net1 : "},
        {"ALUA value refused",
         [&] { return adapter.igroup_set_alua("ig_fcp", "alua", "maybe", false); },
         "igroup-set-attribute", 218626, 1,
         "2810 218626 2 Failed to set ALUA for igroup ig_fcp on storage system net1: "},
        // Bad input: the reason says what is missing and nothing is sent.
        {"no igroup name", [&] { return adapter.igroup_create("", "iscsi", "linux"); },
         "igroup-create", kBadInput, 0,
         "1364 241260 2 Failed to create igroup  on storage system net1: no igroup name given\n"},
        {"no OS type", [&] { return adapter.igroup_create("ig_x", "iscsi", nullptr); },
         "igroup-create", kBadInput, 0,
         "1364 241260 2 Failed to create igroup ig_x on storage system net1: no OS type given\n"},
        {"no initiator", [&] { return adapter.igroup_add("ig_fcp", "", false); }, "igroup-add",
         kBadInput, 0,
         "1366 241260 2 Failed to add initiator  to igroup ig_fcp on storage system net1: no "
         "initiator name given\n"},
        {"no portset name", [&] { return adapter.igroup_bind_portset("ig_fcp", nullptr); },
         "igroup-bind-portset", kBadInput, 0,
         "9169 241260 2 Failed to bind igroup ig_fcp to portset  on storage system net1: no "
         "portset name given\n"},
        {"no igroup to destroy", [&] { return adapter.igroup_destroy(nullptr); }, "igroup-destroy",
         kBadInput, 0,
         "1365 241260 2 Failed to destroy igroup  on storage system net1: no igroup name "
         "given\n"},
        // Without a name the listing would answer every igroup and the last would decide.
        {"ALUA of no igroup", [&] { return adapter.igroup_is_set_alua("", flag); },
         "igroup-list-info", kBadInput, 0,
         "2811 241260 2 Failed to get igroup information for igroup  on storage system net1 : "
         "no igroup name given\n"},
        {"no ALUA value", [&] { return adapter.igroup_set_alua("ig_fcp", "alua", "", false); },
         "igroup-set-attribute", kBadInput, 0,
         "2810 241260 2 Failed to set ALUA for igroup ig_fcp on storage system net1: no "
         "attribute value given\n"},
        {"unknown transport", [&] { return adapter.transportprotocol_service_status("nfs", flag); },
         "nfs-service-status", kBadInput, 0,
         "2178 241260 2 Failed to get nfs service status in storage system: net1 : unknown "
         "transport protocol (fcp or iscsi)\n"},
        // A text XML cannot carry never leaves the client.
        {"control character in a name",
         [&] { return adapter.igroup_create("ig\x01x", "iscsi", "linux"); }, "igroup-create",
         218626, 0, "1364 218626 2 Failed to create igroup ig\x01x on storage system net1: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must begin without reports, because exactly one is expected after it.
        op.clearErrorReports();
        // The system's counters run on through the whole test, so only the difference between
        // before and after belongs to this case.
        const int before = sent(c.api);
        EXPECT_EQ(c.run(), c.status);
        EXPECT_EQ(sent(c.api) - before, c.sent);
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a test for a prefix. The whole report is printed when it differs.
        EXPECT_EQ(onlyReport().rfind(c.report, 0), 0u) << onlyReport();
    }
    EXPECT_FALSE(flag);
}

// Makes each listing or query fail by a fault set on its call, and checks the complete report as
// well as that the caller's variables stay as they were.
TEST_F(Igroups, CallFailuresOfTheListingsAreReportedWithTheirMessages) {
    struct Case {
        const char* api;
        std::function<int()> run;
        const char* report;
    };
    // These values differ from what a call would leave if it cleared its results first: the text
    // is not empty and the flag is true. The checks after the loop depend on that.
    std::string text = "kept";
    std::list<QuillonIgroupInfo*> igroups;
    std::list<std::string> addresses;
    bool flag = true;
    const Case cases[] = {
        {"igroup-list-info", [&] { return adapter.igroup_list_info(igroups); },
         "1261 218629 2 Failed to get igroup list on storage system net1 : Testpoint error\n"},
        {"net-ifconfig-get", [&] { return adapter.net_interface_list(addresses, 8, 1, 2); },
         "9723 218629 2 Failed to get interface list on storage system net1 : Testpoint error\n"},
        {"enclave-list-info", [&] { return adapter.enclave_list_info(addresses); },
         "9781 218629 2 Failed to get enclave info on storage system : Testpoint error\n"},
        // The node name's report carries no reason.
        {"iscsi-node-get-name", [&] { return adapter.get_iscsi_nodename(text); },
         "2177 218629 2 Unable to get iscsi node name for storage system:net1\n"},
        {"iscsi-service-status",
         [&] { return adapter.transportprotocol_service_status("iscsi", flag); },
         "2178 218629 2 Failed to get iscsi service status in storage system: net1 : Testpoint "
         "error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.api);
        op.clearErrorReports();
        // The fault's number 13114 reaches the caller as status 218629, in all five cases.
        fault(c.api, 13114);
        EXPECT_EQ(c.run(), 218629);
        // Compared as a whole and not just as a prefix, so a reason added to the node name's
        // report would be noticed too.
        EXPECT_EQ(onlyReport(), c.report);
        // Removes the fault again so that it cannot act on the calls of the next case.
        world().clearFaults(classicops::kNet1);
    }
    // Nothing was read from a failed call.
    EXPECT_TRUE(igroups.empty());
    EXPECT_TRUE(addresses.empty());
    EXPECT_EQ(text, "kept");
    EXPECT_TRUE(flag);
}

// An empty name asks for all portsets and sends no child element, while a given name is sent as
// the only child. An unknown name gives status 218006 and an empty list, but no report.
TEST_F(Igroups, PortsetsAllOrByNameAndAFailedListingOnlyTraces) {
    struct Case {
        const char* name;
        const char* request;
        int status;
        Strings listed;
    };
    // The listed texts are name, type and number of ports, so "ps1 mixed 2" is portset ps1 of type
    // mixed with two ports.
    const Case cases[] = {
        {"", "<portset-list-info/>", 0, {"ps1 mixed 2", "ps2 iscsi 0"}},
        {"ps2",
         "<portset-list-info><portset-name>ps2</portset-name></portset-list-info>",
         0,
         {"ps2 iscsi 0"}},
        {"ps9",
         "<portset-list-info><portset-name>ps9</portset-name></portset-list-info>",
         218006,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<QuillonPortsetInfo*> portsets;
        EXPECT_EQ(adapter.portset_list_info(c.name, portsets), c.status);
        EXPECT_EQ(lastRequest("portset-list-info"), c.request);
        Strings got;
        for (QuillonPortsetInfo* p : portsets) {
            got.push_back(p->name + " " + p->type + " " + std::to_string(p->portTotal));
            // The records belong to the caller and are deleted one by one as soon as their text is
            // taken. The list still holds the old pointers but is not read again before it goes
            // out of scope.
            delete p;
        }
        EXPECT_EQ(got, c.listed);
    }
    // Checked after the loop without any clearing in between, so it includes the failed listing of
    // ps9.
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

// Both flags start as the opposite of the expected answer. The check for no reports after the
// iscsi query matters for the fcp query as well, whose report must be the only one.
TEST_F(Igroups, TransportServicesAndTheNodeName) {
    bool available = false;
    EXPECT_EQ(adapter.transportprotocol_service_status("iscsi", available), 0);
    EXPECT_TRUE(available);
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
    // A stopped service: 0, the flag false, and one report (status 0) telling why.
    available = true;
    EXPECT_EQ(adapter.transportprotocol_service_status("fcp", available), 0);
    EXPECT_FALSE(available);
    EXPECT_EQ(onlyReport(), "2179 0 2 fcp service not started on the storage system: net1\n");
    EXPECT_EQ(lastRequest("fcp-service-status"), "<fcp-service-status/>");

    std::string node;
    EXPECT_EQ(adapter.get_iscsi_nodename(node), 0);
    EXPECT_EQ(node, "iqn.1992-08.com.example:sn.7000000021");
}

// The same system is asked under four release numbers. 8.0.2 differs from 8.0.1 in the patch
// number alone and already gets the longer answer, so all three numbers must be passed on
// correctly.
TEST_F(Igroups, InterfaceAddressesFollowTheStorageOsRelease) {
    struct Case {
        int major, minor, patch;
        Strings addresses;
    };
    // 8.0.1 reads "primary-address"; every other release the v4 list, then the v64 list.
    const Case cases[] = {
        {8, 0, 1, {"127.0.0.21", "10.0.0.21"}},
        {8, 0, 2, {"127.0.0.21", "fd00::21", "10.0.0.21"}},
        {8, 1, 0, {"127.0.0.21", "fd00::21", "10.0.0.21"}},
        {7, 3, 0, {"127.0.0.21", "fd00::21", "10.0.0.21"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                     std::to_string(c.patch));
        std::list<std::string> addresses = {"given"};
        EXPECT_EQ(adapter.net_interface_list(addresses, c.major, c.minor, c.patch), 0);
        Strings expected = {"given"};
        expected.insert(expected.end(), c.addresses.begin(), c.addresses.end());
        EXPECT_EQ(Strings(addresses.begin(), addresses.end()), expected);
    }
    // Enclaves: every network address; an enclave without networks adds nothing.
    std::list<std::string> enclaves;
    EXPECT_EQ(adapter.enclave_list_info(enclaves), 0);
    // The parentheses around Strings{...} are needed because the preprocessor would otherwise
    // split the macro's arguments at the comma inside the braces.
    EXPECT_EQ(Strings(enclaves.begin(), enclaves.end()), (Strings{"127.0.0.22", "127.0.0.23"}));
}

// Feeds the adapter prepared answers with elements left out, which the simulated system would not
// give in this form, and checks what stands in for each missing one.
TEST_F(Igroups, SparseAnswersReadAsEmptyOrFalse) {
    // Built on the fixture's operation, so reports of this second adapter are found in
    // op.errorReports at the end of the test.
    classicops::FakeSystem fake(&op);
    fake.answer(
        "<initiator-groups><initiator-group-info><initiator-group-name>g1</initiator-group-name>"
        "<lun-id>7</lun-id><initiators><initiator-info><initiator-name>i1</initiator-name>"
        "<initiator-group-use-partner>true</initiator-group-use-partner></initiator-info>"
        "<initiator-info><initiator-name>i2</initiator-name></initiator-info></initiators>"
        "</initiator-group-info><initiator-group-info/></initiator-groups>");
    std::list<QuillonIgroupInfo*> igroups;
    ASSERT_EQ(fake.adapter.igroup_list_info(igroups), 0);
    // The first igroup lacks type and OS type, which leaves three blanks before the 7, and its
    // second initiator has no partner flag, which reads as false. The second igroup has no
    // children at all and still gives a record, with empty texts and LUN ID 0.
    EXPECT_EQ(describe(igroups), (Strings{"g1   7 i1+p i2", "   0"}));
    FilerQuillon::freeIgroupInfoList(igroups);

    // No entry for the igroup: the caller's flag stays; of several, the last decides.
    fake.answer("<initiator-groups/>");
    // Starts as true because false could not be told apart from a missing entry that was read as
    // false.
    bool alua = true;
    EXPECT_EQ(fake.adapter.igroup_is_set_alua("g1", alua), 0);
    EXPECT_TRUE(alua);
    fake.answer(
        "<initiator-groups><initiator-group-info><initiator-group-alua-enabled>false"
        "</initiator-group-alua-enabled></initiator-group-info><initiator-group-info>"
        "<initiator-group-alua-enabled>true</initiator-group-alua-enabled>"
        "</initiator-group-info></initiator-groups>");
    // The answer holds false and then true. Starting from false, the flag ends as true only if the
    // last entry is read as well.
    alua = false;
    EXPECT_EQ(fake.adapter.igroup_is_set_alua("g1", alua), 0);
    EXPECT_TRUE(alua);

    fake.answer(
        "<enclaves><enclave-info><ecnets><ecnet-info><name>x</name></ecnet-info>"
        "<ecnet-info><ipaddress>10.4.4.4</ipaddress></ecnet-info></ecnets></enclave-info>"
        "<enclave-info/></enclaves>");
    std::list<std::string> addresses;
    EXPECT_EQ(fake.adapter.enclave_list_info(addresses), 0);
    // Three things add nothing here: the network that has only a name, the missing address itself,
    // which is not listed as an empty text, and the enclave without networks.
    EXPECT_EQ(Strings(addresses.begin(), addresses.end()), (Strings{"10.4.4.4"}));

    fake.answer(
        "<portset-sets><portset-info><portset-name>p</portset-name></portset-info>"
        "</portset-sets>");
    std::list<QuillonPortsetInfo*> portsets;
    EXPECT_EQ(fake.adapter.portset_list_info("", portsets), 0);
    // An ASSERT, because front() on an empty list is undefined.
    ASSERT_EQ(portsets.size(), 1u);
    EXPECT_EQ(portsets.front()->portTotal, 0);
    EXPECT_EQ(portsets.front()->type, "");
    delete portsets.front();
    EXPECT_TRUE(op.errorReports.empty()) << optest::messages(op.errorReports);
}

}  // namespace
