// The guest virtualization client against the simulated plug-in service: the requests and
// their header, the attributes, the guest's adapters and the HBA questions answered from them,
// the attach and detach of pass-through disks with the storage system's maps, the following of
// operations to their end, the time limit and its cancel, and the failures. Every context the
// client makes is released on every path.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <utility>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/SoftPointer.h"
#include "sbl/core/pwfile.h"
#include "sbl/virt/VMwareVirtualization.h"
#include "sbl/virt/VirtualInterface.h"
#include "tests/sbl/assistant_test_util.h"
#include "tests/sbl/storagesim_env.h"
#include "soap/soapH.h"

namespace {

// Runs the real client against a simulated storage system and virtualization server, both
// described by one configuration text. The fixture starts that world, registers an operating
// system double that supplies the guest's identity, and stores the credentials; each test then
// makes its own counting client. Tests steer the service through behaviour settings and fault
// rules, and judge the client by status, message text, requests served and the state dumped from
// both simulators. Settings and request counts last for a whole test, so tests that loop over
// cases clear the settings and compare counts with an earlier reading.
constexpr const char* kGuest = "4c4c4544-0042-3510-8052-b4c04f4e3232";
// This guest has an adapter but no fc-port entry, which gives the test of a guest without Fibre
// Channel ports its empty list.
constexpr const char* kOtherOnly = "564d1234-aaaa-bbbb-cccc-000000000002";
// The part before the colon names the storage system and the rest is the path there. makeLun takes
// the path alone.
constexpr const char* kLun = "sys1:/vol/vol1/lun0";
constexpr int kVirtPort = 8142;
constexpr const char* kVia = "127.0.0.50";
constexpr const char* kSys = "127.0.0.2";

// Several expectations rest on these values: lun-limit 4 is the reserve read when nothing
// overrides it, the three fc-port entries give ports 0 to 2, and polls="1" makes an operation need
// more than one query. The addresses, users and passwords must agree with the constants above and
// with SetUp.
const std::string kConfig = std::string(R"(<storage-sim>
  <system name="sys1" address="127.0.0.2" mode="classic" user="root" password="secret"
          https-port="0">
    <volume name="vol1" size="1g"/>
  </system>
  <virt-server name="via1" address="127.0.0.50" user="administrator" password="vipw"
               version="5.1" http-port="8142" https-port="0" polls="1">
    <guest uuid=")") + kGuest +
                            R"(" lun-limit="4">
      <fc-port wwpn="20:00:00:0c:29:00:00:01"/>
      <fc-port wwpn="20:00:00:0c:29:00:00:02"/>
      <fc-port wwpn="20:00:00:0c:29:00:00:03"/>
      <adapter name="vmhba9" shared="true"/>
      <supported-os name="SunOS"/>
    </guest>
    <guest uuid=")" + kOtherOnly +
                            R"(">
      <adapter name="vmhba1"/>
    </guest>
  </virt-server>
</storage-sim>)";

// Describes the host as a VMware guest. The name SunOS matches the supported-os entry of the first
// guest in kConfig, on which the supported answer of 1 depends.
class UidOs : public OsAssistantDouble {
  public:
    using OsAssistantDouble::OsAssistantDouble;
    // The parameter hides the member of the same name, so this-> is needed to reach the stored
    // value.
    int getOSUID(std::string& uid, std::string&) override {
        uid = this->uid;
        return 0;
    }
    int getVirtualEnvironment(bool& isVirtual, std::string& type, std::string& name,
                              std::string& version, std::string& arch, std::string&) override {
        isVirtual = true;
        type = "VMware";
        name = "SunOS";
        version = "5.10";
        arch = "32";
        return 0;
    }
    // Public so that a test can choose another guest; it does so before making its client.
    std::string uid = kGuest;
};

// Counts the contexts the client makes and releases.
class Client : public VMwareVirtualization {
  public:
    int made = 0, released = 0;

  protected:
    // Counts before calling the base, so a context that could not be made would still count as
    // made, and the balance check would report it.
    struct soap* newContext() override {
        ++made;
        return VMwareVirtualization::newContext();
    }
    // A null context was never handed out, so it is left out of the count, yet it is still passed
    // on to keep the base behaviour unchanged.
    void releaseContext(struct soap* context) override {
        if (context != nullptr) ++released;
        VMwareVirtualization::releaseContext(context);
    }
};

// GoogleTest builds a new fixture object for each test, so the world, the doubles and the
// credentials are set up afresh every time.
class VirtClient : public ::testing::Test {
  protected:
    // The world has to run before it can be configured, and the double and both credentials must
    // be in place before a test makes a client. The ASSERT macros end SetUp at the first failure,
    // and GoogleTest then skips the test body.
    void SetUp() override {
        KV_REQUIRE(world.start(kConfig, "127.0.0.2 sys1\n127.0.0.50 via1\n"));
        ASSERT_TRUE(world.configure({{"use-https-to-virtualization-server", "off"},
                                     {"virtualization-server-port", std::to_string(kVirtPort)},
                                     {"virtualization-operation-timeout", "30"},
                                     {"default-transport", "fcp"}}));
        os = doubles.reg<OsAssistant, UidOs>("solaris");
        ASSERT_EQ(access_set("sys1", "root", "secret", 0), 0);
        ASSERT_EQ(access_set("via1", "administrator", "vipw", 2), 0);
    }
    // GoogleTest calls this even when SetUp or the test body failed, so the world is stopped in
    // those cases too.
    void TearDown() override { world.stop(); }

    std::string virt(const std::string& call) { return world.sim(kVia, call, kVirtPort); }
    // Settings stay in force until a later call clears or replaces them. A failed ASSERT here ends
    // only this helper and marks the test as failed; the calling test carries on.
    void behave(const std::string& children) {
        ASSERT_NE(virt("<sim-virt-set>" + children + "</sim-virt-set>"), "");
    }
    // Gives a running total for one call name, so a test that loops must read it before and after
    // the step it examines.
    int served(const std::string& call) { return world.calls(kVia, call, kVirtPort); }
    // The port follows from comparing the pointer with kVia, not the text, so callers pass the
    // constants kVia or kSys themselves.
    std::string dump(const char* address) {
        return world.sim(address, "<sim-state-dump/>", address == kVia ? kVirtPort : 80);
    }
    // Creates the LUN by posting straight to the storage system, so none of the client's own
    // requests are involved. The size is 20 MiB (20 * 1024 * 1024 = 20971520). The result is
    // tested first because it is empty when no response arrived.
    void makeLun(const std::string& path) {
        httplib::Client c(kSys, 80);
        c.set_basic_auth("root", "secret");
        auto res = c.Post("/qapi/storage",
                          "<qapi version=\"1.15\"><lun-create-by-size><path>" + path +
                              "</path><size>20971520</size></lun-create-by-size></qapi>",
                          "text/xml");
        ASSERT_TRUE(res && res->body.find("passed") != std::string::npos);
    }
    // Requiring more than zero contexts keeps 0 == 0 from passing as balanced. It is called while
    // the client is still alive, so contexts must be released by the operations themselves, not
    // left to the destructor.
    static void expectBalanced(const Client& client, const std::string& what) {
        EXPECT_GT(client.made, 0) << what;
        EXPECT_EQ(client.made, client.released) << what;
    }

    simenv::World world;
    assttest::Doubles doubles;
    UidOs* os = nullptr;
};

// ---- requests, header, attributes ----

TEST_F(VirtClient, SimpleRequestsCarryTheFourHeaderElements) {
    Client client;
    // The host is the name the credentials were stored under, the port comes from the
    // configuration, and the scheme is http because SetUp turns https off.
    EXPECT_EQ(client.getEndpoint(), "http://via1:8142/ostrel/services/hvss");
    std::string major, minor, text;
    EXPECT_EQ(client.GetVersion(major, minor, text), 0) << text;
    EXPECT_EQ(major + "." + minor, "5.1");
    std::string last = virt("<sim-last-request><call>VersionGet</call></sim-last-request>");
    // EXPECT rather than ASSERT lets one run list every missing part. The guest's identity in the
    // list is the one UidOs reports.
    for (const char* part :
         {"<userName>administrator</userName>", "<password>vipw</password>",
          "<clientIdentification>Kelvane.HostClient.unix</clientIdentification>",
          "<identifierType>0</identifierType>", kGuest, "<majorVersion>0</majorVersion>",
          "<minorVersion>0</minorVersion>", "<systemName>"})
        EXPECT_NE(last.find(part), std::string::npos) << part << "\n" << last;

    // Starts at 0 so that the expected 1 can only come from the answer.
    unsigned char supported = 0;
    EXPECT_EQ(client.IsGuestOSSupported(supported, text), 0) << text;
    EXPECT_EQ(supported, 1);
    expectBalanced(client, "simple requests");
}

TEST_F(VirtClient, AttributesAreReadAsTheServiceWritesThem) {
    struct Case {
        const char* what;
        const char* behaviour;
        int32_t reserve;
        bool hot;
    };
    // Numbers are read from their leading digits: "5abc" gives 5, "abc" gives 0, and " -1" keeps
    // its sign after the blank. Only the lower-case word counts as true, so "True" reads as false.
    // Without a list, the reserve keeps the 77 set below.
    const Case cases[] = {
        {"the guest's limit", "<clear>true</clear>", 4, true},
        {"leading digits", "<reserve>5abc</reserve>", 5, true},
        {"no digits", "<reserve>abc</reserve>", 0, true},
        {"negative", "<reserve> -1</reserve>", -1, true},
        {"case matters for true", "<hot-discovery>True</hot-discovery>", 4, false},
        {"no list: unchanged", "<no-attributes>true</no-attributes>", 77, false},
    };
    for (const Case& c : cases) {
        // Clearing first stops a row from inheriting the one before; otherwise the "True" setting
        // would still apply to later rows.
        behave(std::string("<clear>true</clear>") + c.behaviour);
        Client client;
        VIAttributes attributes;
        // No other row expects 77, so finding it afterwards proves that the field was not written.
        attributes.availableLunReserve = 77;
        std::string text;
        EXPECT_EQ(client.GetAttributeList(attributes, text), 0) << c.what;
        EXPECT_EQ(attributes.availableLunReserve, c.reserve) << c.what;
        EXPECT_EQ(attributes.isHotLunDiscoverySupported, c.hot) << c.what;
        expectBalanced(client, c.what);
    }
}

TEST_F(VirtClient, WithoutAServerOrWithWrongCredentialsNothingAnswers) {
    // Covers two different failures: with no stored credentials the client gives up before
    // sending, and with a wrong password the request goes out and is refused.
    ASSERT_EQ(access_delete("via1", 2), 0);
    {
        Client client;
        EXPECT_EQ(client.getEndpoint(), "");
        std::string major, minor, text;
        EXPECT_EQ(client.GetVersion(major, minor, text), CRBL_ERROR_VIRTUAL_API_ERROR);
        EXPECT_EQ(text, "Virtaul Interface admin not configured.");
        StringList controllers, ports;
        EXPECT_EQ(client.getControllers(controllers, ports, text), CRBL_ERROR_VIRTUAL_API_ERROR);
        EXPECT_TRUE(ports.empty());
        EXPECT_EQ(client.ExportLunsToGuest({}, text), 0) << "an empty list sends nothing";
        // The client makes contexts even when it has no server to call, since the check demands at
        // least one.
        expectBalanced(client, "not configured");
    }
    // Zero requests served shows that the errors above arose in the client, not in the service.
    EXPECT_EQ(served("VersionGet") + served("HostBusAdapterList"), 0);

    ASSERT_EQ(access_set("via1", "administrator", "wrong", 2), 0);
    Client client;
    StringList controllers, ports;
    std::string text;
    EXPECT_EQ(client.getControllers(controllers, ports, text), CRBL_ERROR_VIRTUAL_API_ERROR);
    EXPECT_EQ(text, "soap call failed.");
    expectBalanced(client, "refused");
}

// ---- adapters and the HBA questions ----

TEST_F(VirtClient, HbaQuestionsComeFromTheAdaptersOfOneCommand) {
    // The first getControllers call fetches the adapters, and the questions after it are answered
    // from that list until deinit.
    Client client;
    StringList controllers, ports;
    std::string text;
    ASSERT_EQ(client.getControllers(controllers, ports, text), 0) << text;
    EXPECT_EQ(controllers, (StringList{"0", "1", "2"}));
    EXPECT_EQ(ports, (StringList{"20:00:00:0c:29:00:00:01", "20:00:00:0c:29:00:00:02",
                                 "20:00:00:0c:29:00:00:03"}));
    crbl_hba_type type = CRBL_HBA_ISCSI;
    unsigned short count = 0;
    EXPECT_EQ(client.GetHbaType(type, count, text), 0);
    EXPECT_EQ(static_cast<int>(type), 0);
    EXPECT_EQ(count, 3);
    // Ports count from 0, so with three of them 2 is the last and 3 is one past the end. A
    // negative number is rejected with a different status.
    const std::pair<int, int> ends[] = {
        {2, 0}, {3, CRBL_ERROR_DEVICE_NOT_FOUND}, {-1, CRBL_ERROR_INVALID_CMD}};
    for (auto [port, status] : ends) {
        std::string wwpn;
        EXPECT_EQ(client.GetEndpointId(port, wwpn, text), status) << port;
        if (status == 0) {
            EXPECT_EQ(wwpn, "20:00:00:0c:29:00:00:03");
        }
    }
    // The entry with shared="true" in kConfig comes back in the second list with its flag set,
    // apart from the Fibre Channel ports.
    std::list<VIFcAdapter> fc;
    std::list<VIOtherAdapter> other;
    EXPECT_EQ(client.GetControllers(fc, other, text), 0);
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other.front().flag);
    EXPECT_EQ(served("HostBusAdapterList"), 1) << "later questions come from the cache";
    // Ending the command drops the remembered adapters, so the next question raises the count from
    // 1 to 2.
    client.deinit();
    EXPECT_EQ(client.GetHbaType(type, count, text), 0);
    EXPECT_EQ(served("HostBusAdapterList"), 2) << "a new command asks again";
    expectBalanced(client, "adapters");
}

TEST_F(VirtClient, AGuestWithoutFibreChannelPortsAsksEveryTime) {
    // Must precede the client, which is to see this guest from the start.
    os->uid = kOtherOnly;
    Client client;
    std::string text, wwpn;
    // With no ports at all, even port 0 gives the invalid command status, not the "not found"
    // status that a number past the end gives when ports exist.
    EXPECT_EQ(client.GetEndpointId(0, wwpn, text), CRBL_ERROR_INVALID_CMD);
    crbl_hba_type type;
    // Starts at 9 so that the expected 0 has to be written by the call.
    unsigned short count = 9;
    EXPECT_EQ(client.GetHbaType(type, count, text), 0);
    EXPECT_EQ(count, 0);
    // An empty port list does not count as remembered, so two questions cost two requests.
    EXPECT_EQ(served("HostBusAdapterList"), 2);
    expectBalanced(client, "no FC ports");
}

// ---- attach, detach, discovery ----

TEST_F(VirtClient, ALunIsAttachedMappedToTheGuestAndDetachedAgain) {
    makeLun("/vol/vol1/lun0");
    Client client;
    SoftPointer lun("Viziz", kLun, "");
    std::string text;
    ASSERT_EQ(client.ExportLunsToGuest({&lun}, text), 0) << text;
    std::string last =
        virt("<sim-last-request><call>VIzizPassThruCreateAndAttach</call></sim-last-request>");
    // The request carries the system's address instead of the name sys1, and the volume /vol/vol1
    // is taken from the front of the LUN path.
    for (const char* part : {"<storageSystem><name>127.0.0.2</name></storageSystem>",
                             "<name>/vol/vol1</name>", "<path>/vol/vol1/lun0</path>"})
        EXPECT_NE(last.find(part), std::string::npos) << part << "\n" << last;
    // The attributes are read once per attach, because the reserve decides whether a create is
    // sent at all.
    EXPECT_EQ(served("AttributeList"), 1);
    EXPECT_GE(served("OperationQuery"), 2) << "polled until it ended";
    // The map on the storage system is recognised by a name holding the server's name and the
    // first eight digits of the guest's identity.
    std::string sys = dump(kSys);
    EXPECT_NE(sys.find("vi.via1.4c4c4544"), std::string::npos) << sys;
    EXPECT_NE(dump(kVia).find("<path>/vol/vol1/lun0</path>"), std::string::npos);

    // The disk is reported with the name sys1 again, although the attach request carried the
    // address, so the result compares equal to what the caller passed in.
    std::list<std::pair<std::string, std::string>> disks;
    EXPECT_EQ(client.DiscoverLunsForGuest(disks, text), 0) << text;
    EXPECT_EQ(disks,
              (std::list<std::pair<std::string, std::string>>{{"RDM", "sys1:/vol/vol1/lun0"}}));

    // A repeated attach is refused, and the service's reason reaches the caller in the text.
    EXPECT_EQ(client.ExportLunsToGuest({&lun}, text), CRBL_ERROR_VIRTUAL_API_ERROR);
    EXPECT_NE(text.find("already attached"), std::string::npos) << text;

    ASSERT_EQ(client.DeportLunsFromGuest({&lun}, text), 0) << text;
    EXPECT_EQ(dump(kVia).find("<path>/vol/vol1/lun0</path>"), std::string::npos);
    EXPECT_NE(dump(kSys).find("<maps/>"), std::string::npos) << "unmapped";
    // One discovery is the direct call above and the other is made by the successful detach, so
    // this count is read before the second detach is tried.
    EXPECT_EQ(served("VIzizDiscover"), 2) << "the detach lists what is left";
    EXPECT_EQ(client.DeportLunsFromGuest({&lun}, text), CRBL_ERROR_VIRTUAL_API_ERROR);
    EXPECT_NE(text.find("not attached"), std::string::npos) << text;
    expectBalanced(client, "attach and detach");
}

TEST_F(VirtClient, AFailedAttachSaysWhyAndLeavesNothingAttached) {
    makeLun("/vol/vol1/lun0");
    struct Case {
        const char* what;
        const char* behaviour;
        const char* faultCall;  // a fault rule on this service call, or null
        int status;
        const char* text;
        bool attached = false;  // the service attached it all the same
    };
    // The rows fail at successive stages. A reserve of 0 stops the client before the create, a
    // refused AttributeList does so with another message, and the rest fail once the create is
    // sent. A reason from the service is passed on unchanged, while an unwelcome final state
    // without one leaves the text empty. In the "no mapping" row the disk is attached although the
    // client reports failure.
    const Case cases[] = {
        {"no reserve", "<reserve>0</reserve>", nullptr, CRBL_ERROR_VIRTUAL_NO_LUN_RESERVE,
         "Exceeds maximum number of device that can be exported to Guest OS"},
        {"failed with a reason", "<fail-reason>R</fail-reason>", nullptr,
         CRBL_ERROR_VIRTUAL_API_ERROR, "R"},
        {"attributes refused", "", "AttributeList", CRBL_ERROR_VIRTUAL_API_ERROR,
         "Unable to get the LUN attributes"},
        {"no information", "<no-information>true</no-information>", nullptr, -1,
         "No operation information populated from Ostrel Hypervisor Service."},
        {"no mapping", "<no-result>true</no-result>", nullptr, 6,
         "No mapping device information populated from Ostrel Hypervisor Service.", true},
        {"state 4", "<final-state>4</final-state>", nullptr, CRBL_ERROR_VIRTUAL_API_ERROR, ""},
        {"state -1", "<final-state>-1</final-state>", nullptr, CRBL_ERROR_VIRTUAL_API_ERROR, ""},
    };
    SoftPointer lun("Viziz", kLun, "");
    for (const Case& c : cases) {
        // Fault rules are kept apart from behaviour settings, so both are cleared. Otherwise the
        // AttributeList fault could reach the rows after it.
        behave(std::string("<clear>true</clear>") + c.behaviour);
        world.clearFaults(kVia, kVirtPort);
        if (c.faultCall != nullptr) {
            ASSERT_NE(world.fault(kVia, c.faultCall, "fail", 13114, "refused", 1, kVirtPort), "");
        }
        // The total grows from row to row, so the "no create sent" check compares against this
        // reading.
        const int creates = served("VIzizPassThruCreateAndAttach");
        Client client;
        std::string text;
        EXPECT_EQ(client.ExportLunsToGuest({&lun}, text), c.status) << c.what;
        EXPECT_EQ(text, c.text) << c.what;
        if (c.status == CRBL_ERROR_VIRTUAL_NO_LUN_RESERVE) {
            EXPECT_EQ(served("VIzizPassThruCreateAndAttach"), creates) << "no create sent";
            // Calling back() on an empty list is undefined, so the test must stop here if no
            // report was made.
            ASSERT_FALSE(client.getErrorReports().empty());
            EXPECT_EQ(client.getErrorReports().back()->getMessageNumber(), 3002);
        }
        EXPECT_EQ(dump(kVia).find("<path>/vol/vol1/lun0</path>") != std::string::npos, c.attached)
            << c.what;
        // Removes the disk so that the next row does not fail as already attached. The settings go
        // first, because the missing result would otherwise affect the detach as well.
        if (c.attached) {
            behave("<clear>true</clear>");
            EXPECT_EQ(client.DeportLunsFromGuest({&lun}, text), 0) << text;
        }
        expectBalanced(client, c.what);
    }
}

TEST_F(VirtClient, AnOperationThatNeverEndsIsCancelledAtTheTimeLimit) {
    // The shorter limit is in place before any client is made, and it applies to every row.
    ASSERT_TRUE(world.configure({{"use-https-to-virtualization-server", "off"},
                                 {"virtualization-server-port", std::to_string(kVirtPort)},
                                 {"virtualization-operation-timeout", "2"}}));
    makeLun("/vol/vol1/lun0");
    struct Case {
        const char* cancel;
        int status;
        const char* text;
    };
    // The cancel's outcome decides the result. Accepted or answered as already done, the status
    // remains a timeout and only the text differs; when the cancel call itself fails, its SOAP
    // fault replaces the timeout status.
    const Case cases[] = {
        {"ok", CRBL_ERROR_TIMEOUT_EXPIRED,
         "Timed out as no response from the Virtual Interface service. Operation successfully "
         "cancelled"},
        {"done", CRBL_ERROR_TIMEOUT_EXPIRED,
         "Timed out as no response from the Virtual Interface service. Operation Cancel failed"},
        {"fail", SOAP_CLI_FAULT, "Unable to perform Query Cancel"},
    };
    SoftPointer lun("Viziz", kLun, "");
    for (const Case& c : cases) {
        behave(std::string("<clear>true</clear><never-finish>true</never-finish><cancel>") +
               c.cancel + "</cancel>");
        // Read before the attach so that each row can show exactly one cancel of its own.
        const int cancels = served("OperationCancel");
        Client client;
        std::string text;
        EXPECT_EQ(client.ExportLunsToGuest({&lun}, text), c.status) << c.cancel;
        EXPECT_EQ(text, c.text) << c.cancel;
        EXPECT_EQ(served("OperationCancel"), cancels + 1) << c.cancel;
        expectBalanced(client, c.cancel);
    }
}

TEST_F(VirtClient, TimeLimitZeroEndsAfterTheFirstPoll) {
    // A limit of 0 still allows one query. With polls at 0 that query finds the attach finished,
    // so it succeeds; with polls at 5 the detach is still running, so it times out.
    ASSERT_TRUE(world.configure({{"use-https-to-virtualization-server", "off"},
                                 {"virtualization-server-port", std::to_string(kVirtPort)},
                                 {"virtualization-operation-timeout", "0"}}));
    makeLun("/vol/vol1/lun0");
    SoftPointer lun("Viziz", kLun, "");
    Client client;
    std::string text;
    behave("<polls>0</polls>");
    EXPECT_EQ(client.ExportLunsToGuest({&lun}, text), 0) << "finished at the first poll";
    behave("<polls>5</polls>");
    EXPECT_EQ(client.DeportLunsFromGuest({&lun}, text), CRBL_ERROR_TIMEOUT_EXPIRED);
    // The detach and the discovery after it, each cancelled.
    EXPECT_EQ(served("OperationCancel"), 2);
    expectBalanced(client, "limit 0");
}

// The first LUN that fails decides the outcome; the later ones are still tried.
TEST_F(VirtClient, TheFirstFailingLunIsTheResult) {
    // Only lun1 is created, so lun0 fails. The absent one comes first in the list to show that a
    // later success overwrites neither its status nor its text.
    makeLun("/vol/vol1/lun1");
    SoftPointer absent("Viziz", "sys1:/vol/vol1/lun0", "");
    SoftPointer present("Viziz", "sys1:/vol/vol1/lun1", "");
    Client client;
    std::string text;
    EXPECT_EQ(client.ExportLunsToGuest({&absent, &present}, text), CRBL_ERROR_VIRTUAL_API_ERROR);
    EXPECT_NE(text.find("/vol/vol1/lun0 not found"), std::string::npos) << text;
    EXPECT_NE(dump(kVia).find("<path>/vol/vol1/lun1</path>"), std::string::npos);
    expectBalanced(client, "two LUNs");
}

// ---- flavour selection ----

TEST_F(VirtClient, OneInterfacePerProcessUsedOnlyWithFcp) {
    struct Case {
        const char* transport;
        int flavour;
        bool made, isVirtual;
    };
    // Flavour 0 makes no interface, while flavour 1 makes one whatever the transport. The virtual
    // flag is set only for FCP, written here in capitals; iscsi and an empty transport leave it
    // false.
    const Case cases[] = {
        {"fcp", 0, false, false},
        {"iscsi", 1, true, false},
        {"FCP", 1, true, true},
        {"", 1, true, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(world.configure({{"default-transport", c.transport}}));
        // The interface and the flag are static, so each row resets both. The pointer must become
        // null after the delete, or the next call would find the destroyed object, and the flag
        // set by the FCP row would carry over into the last one.
        delete VirtualInterface::m_VIntf;
        VirtualInterface::m_VIntf = nullptr;
        Operation::m_isVirtual = false;
        VirtualInterface* made = GetVirtualInterface(c.flavour);
        EXPECT_EQ(made != nullptr, c.made) << c.transport;
        EXPECT_EQ(Operation::m_isVirtual, c.isVirtual) << c.transport;
        if (made != nullptr) {
            EXPECT_EQ(made->getGuestIdentity(), kGuest);
            // Flavour 0 makes nothing by itself, so getting the same pointer back shows that an
            // existing interface is returned whatever flavour is asked for.
            EXPECT_EQ(GetVirtualInterface(0), made) << "the first one stays";
        }
    }
    // Leaves the process-wide state empty for tests that run later in the same process.
    delete VirtualInterface::m_VIntf;
    VirtualInterface::m_VIntf = nullptr;
    Operation::m_isVirtual = false;
}

}  // namespace
