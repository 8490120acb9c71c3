// Operation: the transport the HBA assistants offer, the host's initiator ports, the
// multipath assistant by command type, the virtual-guest detection and the checks of a chosen
// volume-manager or file-system assistant, over doubles of the assistant kinds.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "sbl/core/Operation.h"
#include "sbl/core/OperationGuest.h"
#include "sbl/core/command_info.h"
#include "sbl/virt/VirtualInterface.h"
#include "tests/sbl/virt/guest_double.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/operation_test_util.h"

namespace {

using optest::TestOperation;

// Stands in for the OS assistant and answers the two questions these tests depend on. The fields
// are public so that a test can change an answer between two operations without registering the
// double again.
class FakeOs : public OsAssistantDouble {
  public:
    FakeOs() : OsAssistantDouble("solaris") {}
    int hasCapability(OsAssistantCapability cap, bool& has, std::string&) override {
        // On failure `has` is left as the caller set it, so only the returned status carries
        // information.
        if (capabilityStatus != 0) return capabilityStatus;
        // Only the multiple-transports capability can be granted. A question about another
        // capability gets "no" even while `multipleTransports` is true.
        has = cap == eOsCanHandleMultipleTransportsSimultaneously && multipleTransports;
        return 0;
    }
    int getVirtualEnvironment(bool& isVirtual, std::string& type, std::string&, std::string&,
                              std::string&, std::string& error) override {
        // A failing status leaves `isVirtual` and `type` untouched and fills in only the error
        // text.
        if (environmentStatus != 0) {
            error = "prtdiag failed";
            return environmentStatus;
        }
        isVirtual = virtualHost;
        type = environment;
        return 0;
    }
    bool multipleTransports = true;
    int capabilityStatus = 0;
    bool virtualHost = false;
    std::string environment;
    int environmentStatus = 0;
};

// What the HBA double says about one controller number: status 0 delivers the id, another status
// delivers an error text. A number missing from the map is a third outcome, "device not found"
// without a text.
struct Endpoint {
    int status;
    std::string id;
};

// A scripted HBA assistant. Besides giving canned answers it records what it was asked
// (`typeCalls`, `checked`, `asked`, `droppedAsked`), so a test can prove that a question was not
// put at all or was put in a certain order.
class FakeHba : public HbaAssistantDouble {
  public:
    FakeHba(const std::string& name, crbl_hba_type t, unsigned short p)
        : HbaAssistantDouble(name), type(t), ports(p) {}
    int getHbaType(crbl_hba_type& t, unsigned short& p, std::string& error) override {
        // Counted before the status check, so failed calls count too and a value of 0 means the
        // assistant was not reached.
        ++typeCalls;
        if (typeStatus != 0) {
            error = "no adapter answer";
            return typeStatus;
        }
        t = type;
        p = ports;
        return 0;
    }
    int getControllers(StringList& texts, StringList& names, std::string& error) override {
        if (controllersStatus != 0) {
            error = "controller listing failed";
            return controllersStatus;
        }
        texts = controllers;
        // One name is returned however many controller texts there are; the tests here drive the
        // port lists through the texts alone.
        names = {"port"};
        return 0;
    }
    int checkControllers(const StringList& texts, std::string& error) override {
        checked = texts;
        // The text is handed over whatever the status is. The "no match" case needs this, because
        // there the text ends up as a warning in the job output and not as an error report.
        error = checkText;
        return checkStatus;
    }
    int getEndpointId(int controller, std::string& id, std::string& error) override {
        // Recorded before the lookup, so probes of controllers that do not exist show up as well.
        asked.push_back(controller);
        auto found = endpoints.find(controller);
        if (found == endpoints.end()) return CRBL_ERROR_DEVICE_NOT_FOUND;
        if (found->second.status != 0) {
            error = "endpoint " + std::to_string(controller) + " unreadable";
            return found->second.status;
        }
        id = found->second.id;
        return 0;
    }
    int hasCapability(HBAAssistantCapability, bool& has, std::string&) override {
        // The capability asked for is ignored: one flag answers every such question put to this
        // double.
        has = handlesDroppedSessions;
        return 0;
    }
    int areDroppedSessionsPresent(bool& dropped, std::string&) override {
        droppedAsked = true;
        dropped = droppedSessions;
        return 0;
    }
    crbl_hba_type type;
    unsigned short ports;
    int typeStatus = 0;
    int typeCalls = 0;
    // By default the assistant cannot list its controllers. The operation then numbers them
    // itself, trying twice as many as there are ports: two ports give 0 to 3, one port gives 0 and
    // 1.
    int controllersStatus = CRBL_ERROR_NOT_SUPPORTED;
    StringList controllers;
    int checkStatus = 0;
    std::string checkText;
    StringList checked;
    std::map<int, Endpoint> endpoints;
    std::vector<int> asked;
    bool handlesDroppedSessions = true;
    bool droppedSessions = false;
    bool droppedAsked = false;
};

// Each test registers its assistants through `doubles` and then runs a TestOperation over them.
// The OS double is created on demand and shared for the length of the test, while the HBA registry
// may be emptied and refilled for each table row.
class OperationAssistantsTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(optest::configure({{"default-transport", "FCP"}})); }
    void TearDown() override {
        // Both members are static and outlive the test. Tests point `m_VIntf` at a client on their
        // own stack, so without this reset the next test would start with a dangling pointer and
        // in guest mode.
        Operation::m_VIntf = nullptr;
        Operation::m_isVirtual = false;
    }
    FakeOs* os() {
        // Registered once and then reused, so repeated calls change the same double. Emptying the
        // HBA registry does not concern it, which is why the loops below can keep using it.
        if (!osDouble) osDouble = doubles.reg<OsAssistant, FakeOs>();
        return osDouble;
    }
    FakeHba* hba(const char* name, crbl_hba_type type, unsigned short ports = 1) {
        // Makes sure an OS assistant is registered too, because the transport lookup asks the OS
        // whether both transports may run together.
        os();
        return doubles.reg<HbaAssistant, FakeHba>(name, type, ports);
    }
    // Joins errors and warnings with a slash, errors first. A bare "/" therefore means that
    // nothing was reported, and "/1394:...|" means a warning without an error.
    static std::string reports(TestOperation& op) {
        return optest::messages(op.getErrorReports()) + "/" +
               optest::messages(op.getWarningReports());
    }

    assttest::Doubles doubles;
    FakeOs* osDouble = nullptr;
};

TEST_F(OperationAssistantsTest, TransportOfTheHbaAssistants) {
    struct Hba {
        const char* name;
        crbl_hba_type type;
        // Rows that leave out the port count get one port. Zero has to be written out and stands
        // for an assistant without an adapter.
        unsigned short ports = 1;
    };
    struct Case {
        const char* what;
        std::vector<Hba> hbas;
        bool multipleTransports;
        int result;
        const char* transport;
        const char* reports;  // "number:text|" of the error reports
    };
    // The rows separate three outcomes. An adapter that is down or has no ports is skipped without
    // a report of its own, an unknown type is reported and skipped, and two usable transports are
    // refused unless the OS runs both. "No HBAs" appears only when nothing usable is left after
    // the skipping, as in the row with the unknown type alone, which yields both 1390 and 2196.
    const Case cases[] = {
        {"one iSCSI assistant", {{"solarisiscsi", CRBL_HBA_ISCSI}}, false, 0, "iscsi", ""},
        {"both transports where the OS runs both",
         {{"solarisfcp", CRBL_HBA_FCP}, {"solarisiscsi", CRBL_HBA_ISCSI}},
         true,
         0,
         "fcp",
         ""},
        {"both transports where the OS runs one",
         {{"solarisfcp", CRBL_HBA_FCP}, {"solarisiscsi", CRBL_HBA_ISCSI}},
         false,
         1,
         "",
         "2143:Coexistence of solarisfcp solarisiscsi  drivers is not supported.\nPlease ensure "
         "only one of the drivers is loaded in the host and retry.|"},
        {"an adapter that is down",
         {{"solarisfcp", CRBL_HBA_DOWN}},
         true,
         6,
         "",
         "2196:No HBAs on this host.|"},
        {"down, then iSCSI",
         {{"solarisfcp", CRBL_HBA_DOWN}, {"solarisiscsi", CRBL_HBA_ISCSI}},
         true,
         0,
         "iscsi",
         ""},
        {"an iSCSI assistant without an adapter",
         {{"solarishwiscsi", CRBL_HBA_ISCSI, 0}},
         true,
         6,
         "",
         "2196:No HBAs on this host.|"},
        {"an iSCSI assistant without an adapter beside FC ports",
         {{"solarishwiscsi", CRBL_HBA_ISCSI, 0}, {"solarisfcp", CRBL_HBA_FCP, 2}},
         true,
         0,
         "fcp",
         ""},
        {"unknown type after a transport: the transport stands",
         {{"solarisiscsi", CRBL_HBA_ISCSI}, {"odd", static_cast<crbl_hba_type>(5)}},
         true,
         0,
         "iscsi",
         "1390:Unknown HBA type returned by HBA assistant odd: 5|"},
        {"unknown type first",
         {{"odd", static_cast<crbl_hba_type>(5)}},
         true,
         6,
         "",
         "1390:Unknown HBA type returned by HBA assistant odd: 5|2196:No HBAs on this host.|"},
        {"no HBA assistant",
         {},
         true,
         6,
         "",
         "1877:HBA assistant not found. Commands involving LUNs should fail.\n|"},
    };
    for (const Case& c : cases) {
        assttest::emptyRegistry<HbaAssistant>();
        os()->multipleTransports = c.multipleTransports;
        // Registered in row order, which matters for the rows that place an unusable assistant
        // before or after a good one.
        for (const Hba& h : c.hbas) hba(h.name, h.type, h.ports);
        TestOperation op(STORAGE_CREATE);
        // Starts with a value no row expects, so the rows with an empty transport prove that a
        // failing lookup clears the output.
        std::string transport = "stale";
        EXPECT_EQ(op.getTransportType(transport), c.result) << c.what;
        EXPECT_EQ(transport, c.transport) << c.what;
        EXPECT_EQ(optest::messages(op.getErrorReports()), c.reports) << c.what;
        std::string again;
        // The second entry point has to agree with the first in status and transport. The reports
        // were compared before this call, so anything it might add is not covered here.
        EXPECT_EQ(op.getHbaAssistant(again), c.result) << c.what;
        EXPECT_EQ(again, c.transport) << c.what;
    }
}

// Walks one pair of assistants through successive failures. Each step uses a fresh operation, so
// the expected text holds the reports of that step alone.
TEST_F(OperationAssistantsTest, TransportLookupFailures) {
    // The HBA type cannot be had: its report, then no transport.
    FakeHba* first = hba("solarisiscsi", CRBL_HBA_ISCSI);
    // A failed type query does not surface as its own status: it is reported as 1389, the
    // assistant is passed over, and with no other left the result is "not found".
    first->typeStatus = CRBL_ERROR_HBA_ERROR;
    TestOperation op(SNAP_CREATE);
    std::string transport;
    EXPECT_EQ(op.getTransportType(transport), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(optest::messages(op.getErrorReports()),
              "1389:Cannot get HBA type for HBA assistant solarisiscsi|2196:No HBAs on this "
              "host.|");
    first->typeStatus = 0;

    // Dropped sessions end the lookup at once, before the next assistant is asked.
    first->handlesDroppedSessions = false;
    first->droppedSessions = true;
    // Registered after the iSCSI double, so the lookup comes to it second. Its call count of 0
    // further down shows that the lookup stopped at the first assistant.
    FakeHba* second = hba("solarisfcp", CRBL_HBA_FCP);
    TestOperation dropped(SNAP_CREATE);
    EXPECT_EQ(dropped.getTransportType(transport), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(optest::messages(dropped.getErrorReports()),
              "2180:iscsi transport protocol has dropped sessions in the host. Please ensure the "
              "connection and the service in the storage system\n|");
    EXPECT_EQ(second->typeCalls, 0);

    // A flavour that handles dropped sessions is not asked about them.
    first->handlesDroppedSessions = true;
    first->droppedAsked = false;
    TestOperation handled(SNAP_CREATE);
    EXPECT_EQ(handled.getTransportType(transport), 0);
    // iSCSI was registered first, yet the answer is fcp, which is also the default transport that
    // SetUp configures in upper case. Registration order does not decide between two usable
    // transports.
    EXPECT_EQ(transport, "fcp");
    EXPECT_FALSE(first->droppedAsked);

    // The OS cannot say whether it runs both transports: that status, no report for 1.
    os()->capabilityStatus = CRBL_ERROR_NOT_SUPPORTED;
    TestOperation unknown(SNAP_CREATE);
    EXPECT_EQ(unknown.getTransportType(transport), CRBL_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(reports(unknown), "/");
}

TEST_F(OperationAssistantsTest, HostPortLists) {
    // Controllers 0 and 3 carry the same port name in different case, and controller 1 has it with
    // colons. All are brought to lower case with colons, so three endpoints found become two list
    // entries. The count warning compares the three found with the two ports claimed, which means
    // counting happens before duplicates are dropped.
    FakeHba* fcp = hba("solarisfcp", CRBL_HBA_FCP, 2);
    // "Not supported": controllers 0 to 3 for two ports; 11 is passed over silently.
    fcp->endpoints = {{0, {0, "21000024FF3DEA5C"}},
                      {1, {0, "21:00:00:24:FF:3D:EA:5D"}},
                      {3, {0, "21000024ff3dea5c"}}};
    FakeHba* iscsi = hba("solarisiscsi", CRBL_HBA_ISCSI, 1);
    iscsi->controllersStatus = 0;
    // When a listing is available its texts are read as numbers, leading zero included: "07" leads
    // to a question about controller 7 only, without the numbering from 0.
    iscsi->controllers = {"07"};
    iscsi->endpoints = {{7, {0, "IQN.1986-03.com.Example:01:kvhost1"}}};
    // An adapter that is down adds neither ports nor a report as long as others deliver.
    hba("solarishwiscsi", CRBL_HBA_DOWN);

    TestOperation op(STORAGE_CREATE);
    StringList iscsiPorts, fcpPorts;
    ASSERT_EQ(op.getHostPortLists(iscsiPorts, fcpPorts), 0) << reports(op);
    EXPECT_EQ(fcp->asked, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(iscsi->asked, (std::vector<int>{7}));
    EXPECT_EQ(iscsi->checked, (StringList{"07"}));
    EXPECT_EQ(fcpPorts, (StringList{"21:00:00:24:ff:3d:ea:5c", "21:00:00:24:ff:3d:ea:5d"}));
    EXPECT_EQ(iscsiPorts, (StringList{"iqn.1986-03.com.example:01:kvhost1"}));
    // Three endpoints where the assistant said two ports: a warning, nothing more.
    EXPECT_EQ(reports(op),
              "/1394:Endpoints from HBA assistant solarisfcp: assistant reports 2, but Kelvane "
              "found 3|");

    StringList all;
    TestOperation op2(STORAGE_CREATE);
    ASSERT_EQ(op2.getAllHostPorts(all), 0);
    // The combined list puts the iSCSI names before the FC ports, although the FC assistant was
    // registered first.
    EXPECT_EQ(all, (StringList{"iqn.1986-03.com.example:01:kvhost1", "21:00:00:24:ff:3d:ea:5c",
                               "21:00:00:24:ff:3d:ea:5d"}));
}

TEST_F(OperationAssistantsTest, HostPortListFailures) {
    struct Case {
        const char* what;
        crbl_hba_type type;
        // A controllers status of 1 selects the fallback numbering, so with one port both
        // controllers 0 and 1 are asked; 0 uses the listing, which names controller 0 alone.
        int typeStatus, controllersStatus, endpointStatus, checkStatus;
        int result;
        const char* reports;
        const char* output;
    };
    // Failures of the type query, the listing and the controller check end the lookup with the
    // assistant's own status, such as 5 or 9. An unreadable endpoint is only a warning, and the
    // lookup fails because no port is left at the end. A "no match" from the check is milder
    // still: the text goes to the job output and the lookup succeeds.
    const Case cases[] = {
        {"adapter down", CRBL_HBA_DOWN, 0, 1, 0, 0, 206006, "1395:No HBAs on this host!|/", ""},
        {"unknown type", static_cast<crbl_hba_type>(3), 0, 1, 0, 0, 206001,
         "1393:Unknown HBA type returned by HBA assistant solarisiscsi: 3|/", ""},
        {"no type", CRBL_HBA_ISCSI, 5, 1, 0, 0, 5,
         "1392:Cannot get HBA type for HBA assistant solarisiscsi|/", ""},
        {"controller listing fails", CRBL_HBA_ISCSI, 0, 5, 0, 0, 5,
         "/2002:Error from HBA assistant solarisiscsi: 5: controller listing failed\n|", ""},
        {"endpoint unreadable", CRBL_HBA_ISCSI, 0, 1, 28, 0, 206006,
         "1395:No HBAs on this host!|/1643:Error from HBA assistant solarisiscsi: 28: endpoint 0 "
         "unreadable\n|1643:Error from HBA assistant solarisiscsi: 28: endpoint 1 "
         "unreadable\n|1394:Endpoints from HBA assistant solarisiscsi: assistant reports 1, but "
         "Kelvane found 0|",
         ""},
        {"controllers that do not match", CRBL_HBA_ISCSI, 0, 0, 0, CRBL_ERROR_NO_MATCH, 0, "/",
         "WARNING: controller 0 is not configured\n"},
        {"controllers checked with an error", CRBL_HBA_ISCSI, 0, 0, 0, 9, 9,
         "/2002:Error from HBA assistant solarisiscsi: 9: controller 0 is not configured\n|", ""},
    };
    for (const Case& c : cases) {
        assttest::emptyRegistry<HbaAssistant>();
        FakeHba* h = hba("solarisiscsi", c.type, 1);
        h->typeStatus = c.typeStatus;
        h->controllersStatus = c.controllersStatus;
        h->controllers = {"0"};
        h->checkStatus = c.checkStatus;
        h->checkText = "controller 0 is not configured";
        // Both controllers of the fallback numbering are filled, so the unreadable case warns
        // twice, for 0 and for 1. With the listing only controller 0 is read, one endpoint for one
        // port, and therefore no count warning appears.
        h->endpoints = {{0, {c.endpointStatus, "iqn.x"}}, {1, {c.endpointStatus, "iqn.x"}}};
        optest::TestJob job("root");
        TestOperation op(STORAGE_CREATE);
        // The job captures what the operation prints. The "WARNING:" line of the "no match" row
        // can be seen there and not among the reports.
        op.setJob(job.job);
        StringList iscsiPorts, fcpPorts;
        EXPECT_EQ(op.getHostPortLists(iscsiPorts, fcpPorts), c.result) << c.what;
        EXPECT_EQ(reports(op), c.reports) << c.what;
        EXPECT_EQ(job.output(), c.output) << c.what;
    }
}

TEST_F(OperationAssistantsTest, PortListOfTheTransportInUse) {
    struct Case {
        const char* what;
        bool withFcp, withIscsi;
        const char* defaultTransport;
        int result;
        const char* ports;
        const char* reports;
    };
    // The configured transport counts only when both kinds deliver ports: the first two rows
    // configure the opposite transport and still get the ports that exist. The setting is compared
    // without regard to case, and a value naming both is an error that leaves the list empty.
    const Case cases[] = {
        {"only FCP", true, false, "iscsi", 0, "21:00:00:00:00:00:00:01 ", ""},
        {"only iSCSI", false, true, "fcp", 0, "iqn.a ", ""},
        {"both, configured iSCSI", true, true, "ISCSI", 0, "iqn.a ", ""},
        {"both, configured FCP", true, true, "fcp", 0, "21:00:00:00:00:00:00:01 ", ""},
        {"both, configured both", true, true, "fcp+iscsi", 206015, "",
         "1396:Unknown transport type in kelvane.conf: fcp+iscsi|"},
    };
    for (const Case& c : cases) {
        // Replaces the setting made by SetUp, and has to be in place before the operation asks for
        // the ports.
        ASSERT_TRUE(optest::configure({{"default-transport", c.defaultTransport}}));
        assttest::emptyRegistry<HbaAssistant>();
        if (c.withFcp) hba("solarisfcp", CRBL_HBA_FCP)->endpoints = {{0, {0, "2100000000000001"}}};
        if (c.withIscsi) hba("solarisiscsi", CRBL_HBA_ISCSI)->endpoints = {{0, {0, "iqn.a"}}};
        TestOperation op(STORAGE_CREATE);
        StringList ports;
        EXPECT_EQ(op.getHostPortList(ports), c.result) << c.what;
        // Each port is followed by a space, so an empty string stands for an empty list.
        std::string text;
        for (const std::string& p : ports) text += p + " ";
        EXPECT_EQ(text, c.ports) << c.what;
        EXPECT_EQ(optest::messages(op.getErrorReports()), c.reports) << c.what;
    }
}

// In a supported guest the HBA questions go to the virtualization client, the coexistence
// check does not apply and endpoint counts are not compared.
class FakeGuestClient : public GuestDouble {
  public:
    int GetHbaType(crbl_hba_type& type, unsigned short& ports, std::string&) override {
        type = CRBL_HBA_FCP;
        // Claims four ports although the client lists two controllers and only one has an
        // endpoint. On a physical host that difference would bring the count warning.
        ports = 4;
        return 0;
    }
    int GetEndpointId(int controller, std::string& id, std::string&) override {
        // Only controller 0 exists; for others the id is emptied along with the "not found"
        // status.
        id = controller == 0 ? "2100000000000abc" : "";
        return controller == 0 ? 0 : CRBL_ERROR_DEVICE_NOT_FOUND;
    }
    int getControllers(StringList& texts, StringList&, std::string&) override {
        texts = {"0", "1"};
        return 0;
    }
};

TEST_F(OperationAssistantsTest, GuestAnswersThroughItsClient) {
    // With both transports registered and this answer from the OS, a physical host would be
    // refused with report 2143.
    os()->multipleTransports = false;
    // The double's own type is iSCSI while the client says FCP, so the expected "fcp" can only
    // have come from the client.
    FakeHba* first = hba("vmwarefcp", CRBL_HBA_ISCSI);
    first->typeStatus = 5;  // would fail if asked
    hba("solarisiscsi", CRBL_HBA_ISCSI)->typeStatus = 5;
    FakeGuestClient client;
    // The pointer and the flag are set together before the operation is used; this is the state of
    // a guest whose client is loaded.
    Operation::m_VIntf = &client;
    Operation::m_isVirtual = true;
    TestOperation op(STORAGE_CREATE);
    std::string transport;
    EXPECT_EQ(op.getTransportType(transport), 0) << reports(op);
    EXPECT_EQ(transport, "fcp");
    StringList iscsiPorts, fcpPorts;
    EXPECT_EQ(op.getHostPortLists(iscsiPorts, fcpPorts), 0);
    // Two assistants are registered, yet the client's port is listed once.
    EXPECT_EQ(fcpPorts, (StringList{"21:00:00:00:00:00:0a:bc"}));
    EXPECT_EQ(reports(op), "/");
    EXPECT_EQ(op.getVirtualInstance(), &client);
}

// A program that cannot make a guest client has no client table: a client set by hand is then
// never asked (its answers would go through a null table), the assistant answers, and no client
// is loaded.
TEST_F(OperationAssistantsTest, WithoutTheGuestClientTableTheAssistantsAnswer) {
    FakeHba* adapter = hba("solarisiscsi", CRBL_HBA_ISCSI, 2);
    FakeGuestClient client;
    Operation::m_VIntf = &client;
    Operation::m_isVirtual = true;
    // The table is shared by the whole program, so it is put back at the end of the test. The
    // checks in between are EXPECTs, which do not leave the test body when they fail, so the
    // restoring line is still reached.
    set_guest_client_calls({});
    TestOperation op(STORAGE_CREATE);
    // Type and port count start with values that differ from the double's, so the checks below
    // show that both were really written by the assistant.
    crbl_hba_type type = CRBL_HBA_FCP;
    unsigned short ports = 0;
    std::string errorText;
    EXPECT_EQ(op.getHbaType(adapter, type, ports, errorText), 0);
    EXPECT_EQ(type, CRBL_HBA_ISCSI);
    EXPECT_EQ(ports, 2);
    EXPECT_EQ(adapter->typeCalls, 1);
    // Even for a supported guest the load is refused without a table, and the client set by hand
    // is dropped, as the null pointer on the next line shows.
    EXPECT_EQ(op.loadVirtualInstance(true), 1);
    EXPECT_EQ(Operation::m_VIntf, nullptr);
    set_guest_client_calls(guestClientCalls());
}

TEST_F(OperationAssistantsTest, VirtualGuestDetection) {
    struct Case {
        const char* what;
        bool virtualHost;
        const char* environment;
        int status;
        int result;
        bool isVirtual, supported;
    };
    // Being virtual and being supported are separate answers: Xen is recognised as a guest but not
    // supported. A failing OS query becomes status 6 whatever its own value, here 1, and both
    // flags stay false.
    const Case cases[] = {
        {"physical host", false, "", 0, 0, false, false},
        {"VMware guest", true, "VMware", 0, 0, true, true},
        {"other hypervisor", true, "Xen", 0, 0, true, false},
        {"the OS cannot tell", false, "", 1, 6, false, false},
    };
    for (const Case& c : cases) {
        // The OS double is the same in all rows, so every field has to be set again or a row would
        // inherit the previous answer.
        os()->virtualHost = c.virtualHost;
        os()->environment = c.environment;
        os()->environmentStatus = c.status;
        TestOperation op;
        bool isVirtual = false, supported = false;
        EXPECT_EQ(op.isVirtualEnvi(isVirtual, supported), c.result) << c.what;
        EXPECT_EQ(isVirtual, c.isVirtual) << c.what;
        EXPECT_EQ(supported, c.supported) << c.what;
        // Only a supported guest gets a client (its flavour is tested with the client).
        if (!c.supported) {
            EXPECT_EQ(op.loadVirtualInstance(supported), 1) << c.what;
            EXPECT_EQ(op.getVirtualInstance(), nullptr) << c.what;
            // Stays false for the Xen row too, although `isVirtual` is true there: the static flag
            // does not simply mirror the detection.
            EXPECT_FALSE(Operation::m_isVirtual) << c.what;
        }
    }
}

// Passes the flavour name on through the inherited constructors; the test tells the two instances
// apart by their addresses.
class NamedMp : public MpAssistantDouble {
  public:
    using MpAssistantDouble::MpAssistantDouble;
};

// The configured multipath type is mpxio; the volume manager "othervm" goes with none.
const char* const kTwoVmStack =
    "<storagestack><filesystems><component name=\"ufs\" flavour=\"ufs\"/></filesystems>"
    "<volumemanagers><component name=\"svm\" flavour=\"solarissvm\"/>"
    "<component name=\"other\" flavour=\"othervm\"/></volumemanagers>"
    "<multipathing><component name=\"mpxio\" flavour=\"SOLARISMPXIO\"/>"
    "<component name=\"none\" flavour=\"solarisnull\"/></multipathing>"
    "<transports><component name=\"iscsi\"/></transports><stacks>"
    "<stack filesystem=\"ufs\" volumemanager=\"svm\" multipathing=\"mpxio\" transport=\"iscsi\"/>"
    "<stack filesystem=\"ufs\" volumemanager=\"other\" multipathing=\"none\" "
    "transport=\"iscsi\"/></stacks></storagestack>";

TEST_F(OperationAssistantsTest, MultipathAssistantByCommandType) {
    assttest::Description description(kTwoVmStack);
    assttest::everythingAvailable();
    // A precondition for the table: the configured type must be mpxio, or the two possible answers
    // could not be told apart. It is in upper case while the assistant is registered in lower
    // case, so the lookup has to ignore case.
    ASSERT_EQ(StorageInterface::Instance().GetMPType(), "SOLARISMPXIO");
    MpAssistant* mpxio = doubles.reg<MpAssistant, NamedMp>("solarismpxio");
    MpAssistant* none = doubles.reg<MpAssistant, NamedMp>("solarisnull");
    struct Case {
        int type;
        int elementList;  // -1: none
        bool all, devices;
        MpAssistant* expected;  // for the volume manager "othervm"
    };
    // "othervm" belongs to the stack without multipathing, so `none` means the type was taken from
    // the volume manager and `mpxio` means the configured type was used. For some commands the
    // arguments decide: SNAP_SHOW takes the configured type with element list 1 or 11 but not with
    // 2 or without a list, and STORAGE_SHOW turns to the volume manager once `all` is set.
    const Case cases[] = {
        {SNAP_DELETE, -1, false, false, none},
        {SNAP_RESTORE, -1, false, false, none},
        {CONFIG_SHOW, -1, false, false, none},
        {93, -1, false, false, none},
        {CMD_UNKNOWN, -1, false, false, mpxio},
        {SNAP_CREATE, -1, false, false, mpxio},
        {STORAGE_CREATE, -1, false, false, mpxio},
        {INIT_ASSISTANTS, -1, false, false, mpxio},
        {94, -1, false, false, mpxio},
        {SNAP_SHOW, -1, false, false, none},
        {SNAP_SHOW, 1, false, false, mpxio},
        {SNAP_SHOW, 11, false, false, mpxio},
        {SNAP_SHOW, 2, false, false, none},
        {STORAGE_SHOW, -1, false, false, mpxio},
        {STORAGE_SHOW, -1, true, false, none},
        {KVAPI_DISCOVERY_RESOURCE_LIST_INFO, -1, false, true, none},
        {KVAPI_DISCOVERY_FILE_SYSTEM, -1, false, false, mpxio},
    };
    for (const Case& c : cases) {
        // Zeroed, so a row with element list -1 shows no elements at all. The record and the name
        // arrays are declared before the operation and so outlive it.
        command_info record = {};
        char name[] = "x";
        char* names[] = {name};
        if (c.elementList >= 0) {
            record.cmd_elements[c.elementList].count = 1;
            record.cmd_elements[c.elementList].names = names;
        }
        record.all = c.all;
        record.devices = c.devices;
        TestOperation op(c.type);
        ASSERT_EQ(op.initCommand(&record), 0);
        MpAssistant* chosen = nullptr;
        EXPECT_EQ(op.getMpAssistant("othervm", chosen), 0) << c.type;
        EXPECT_EQ(chosen, c.expected) << "type " << c.type << " list " << c.elementList;
    }

    // No multipath type for the volume manager: the stack hint; none registered: 127.
    TestOperation op(SNAP_CREATE);
    // Starts non-null to prove that a failed lookup clears the pointer. "vxvm" is in no stack of
    // the description.
    MpAssistant* chosen = mpxio;
    EXPECT_EQ(op.getMpAssistant("vxvm", chosen), CRBL_ERROR_NOT_FOUND);
    EXPECT_EQ(chosen, nullptr);
    EXPECT_EQ(optest::messages(op.getErrorReports()),
              "2197:Please verify that the appropriate transport protocol, volume manager, file "
              "system and multipathing type are installed and configured in the system. If NFS "
              "is being used, this warning message can be ignored. \n|");
    // Now the volume manager still has a multipath type in the description but no assistant
    // implements it, which gives a different status and no report.
    assttest::emptyRegistry<MpAssistant>();
    TestOperation unregistered(SNAP_CREATE);
    EXPECT_EQ(unregistered.getMpAssistant("solarissvm", chosen), CRBL_ERROR_INTERNAL_ERROR);
    EXPECT_EQ(reports(unregistered), "/");
    // The existing entry shows that the types are appended. The registry is empty at this point,
    // so the answer comes from the description, and this call is given the component name "svm"
    // where the lookup above used the flavour.
    StringList types = {"kept"};
    EXPECT_EQ(unregistered.getAllMpTypes("svm", types), 0);
    EXPECT_EQ(types, (StringList{"kept", "SOLARISMPXIO"}));
}

TEST_F(OperationAssistantsTest, ChosenVolumeManagerAndFileSystem) {
    // Built directly and not registered: the checks are about the pointer they are handed, and a
    // null one is reported and refused.
    VmAssistantDouble vm("solarissvm");
    FsAssistantDouble fs("ufs");
    TestOperation op;
    EXPECT_EQ(op.checkVmAssistant(&vm), 0);
    EXPECT_EQ(op.checkFsAssistant(&fs), 0);
    EXPECT_EQ(reports(op), "/");
    EXPECT_EQ(op.checkVmAssistant(nullptr), 206006);
    EXPECT_EQ(op.checkFsAssistant(nullptr), 206006);
    // Both failures were collected by the same operation, so the reports appear in call order,
    // volume manager first.
    EXPECT_EQ(optest::messages(op.getErrorReports()),
              "2182:Could not select appropriate Volume Manager. Please check the value of vmtype "
              "in config file, and ensure proper volume manager is configured in the system.\n|"
              "2181:Could not select appropriate File System. Please check the value of fstype "
              "in config file, and ensure proper file system is configured in the system.\n|");
}

}  // namespace
