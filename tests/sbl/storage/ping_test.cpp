// Which host interfaces reach a storage system: the OS assistant is a double that knows the
// host's addresses and which of them a ping from answers.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "assistant/i86pc/SolarisOsAssistant.h"
#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/command_info.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/storage/storage_world.h"

namespace {

using storagetest::Command;
using storagetest::started;

// The host's addresses, and per address whether a ping from it answers (absent: the ping
// fails with sub-error 6).
class HostDouble : public SolarisOsAssistant {
  public:
    // The two lists run in parallel: the n-th interface belongs to the n-th address. The test
    // below relies on that pairing when it joins them again.
    int getHostNetworkAddresses(StringList& addresses, StringList& interfaces,
                                std::string&) override {
        for (const auto& [address, interface] : host) {
            addresses.push_back(address);
            interfaces.push_back(interface);
        }
        return 0;
    }
    // The attempt is logged before the lookup, so a failing ping shows up in pinged too. alive is
    // written just for a source that has an entry in answers; on the error path it stays as the
    // caller had it.
    int ping(const std::string& source, const std::string& dest, bool& alive,
             std::string& error) override {
        pinged += source + ">" + dest + " ";
        auto it = answers.find(source);
        if (it == answers.end()) {
            error = "no route";
            return CRBL_ERROR_NOT_FOUND;
        }
        alive = it->second;
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> host;
    std::map<std::string, bool> answers;
    std::string pinged;
};

// Puts a fresh assistant list with the double on it in place of the global one, so that a ping
// made by the storage system ends up in HostDouble.
class Ping : public ::testing::Test {
  protected:
    void SetUp() override {
        STORAGE_WORLD_OR_SKIP();
        ASSERT_TRUE(started().world.configure());
        storagetest::forgetCredentials();
        OsAssistant::assistantList = new std::list<OsAssistant*>;
        OsAssistant::addAssistant(&os);
    }
    void TearDown() override {
        // With a start error SetUp ended at its first macro, so there is no list to take down.
        if (!started().error.empty()) return;
        // The double is a member of the fixture and the list holds a plain pointer to it, so it is
        // taken off first and deleting the list does not delete it.
        OsAssistant::removeAssistant(&os);
        delete OsAssistant::assistantList;
        OsAssistant::assistantList = nullptr;
        config_deinit();
    }
    HostDouble os;
};

TEST_F(Ping, TheInterfacesThatReachTheSystemAreKept) {
    struct Case {
        const char* what;
        bool pingOn, sameNetwork;
        std::vector<std::pair<std::string, std::string>> host;
        std::map<std::string, bool> answers;
        int status;
        std::string kept;    // addresses kept, each followed by its interface
        std::string pinged;  // the pings made
        std::vector<int> messages;
    };
    const std::vector<std::pair<std::string, std::string>> three = {
        {"10.0.0.5", "net0"}, {"127.0.0.7", "net1"}, {"127.0.0.8", "net2"}};
    const Case cases[] = {
        {"without pings every interface counts",
         false,
         false,
         three,
         {},
         0,
         "10.0.0.5/net0 127.0.0.7/net1 127.0.0.8/net2 ",
         "",
         {}},
        {"answering, silent and failing pings",
         true,
         false,
         three,
         {{"10.0.0.5", true}, {"127.0.0.7", false}},
         CRBL_ERROR_FILER_CONNECTION,
         "10.0.0.5/net0 ",
         "10.0.0.5>127.0.0.2 127.0.0.7>127.0.0.2 127.0.0.8>127.0.0.2 ",
         {1854}},
        {"only the system's network",
         true,
         true,
         three,
         {{"127.0.0.7", true}, {"127.0.0.8", true}},
         0,
         "127.0.0.7/net1 127.0.0.8/net2 ",
         "127.0.0.7>127.0.0.2 127.0.0.8>127.0.0.2 ",
         {}},
        {"no interface in the system's network: all are tried",
         true,
         true,
         {{"10.0.0.5", "net0"}},
         {{"10.0.0.5", true}},
         0,
         "10.0.0.5/net0 ",
         "10.0.0.5>127.0.0.2 ",
         {}},
        {"nobody answers",
         true,
         false,
         {{"10.0.0.5", "net0"}},
         {{"10.0.0.5", false}},
         CRBL_ERROR_FILER_CONNECTION,
         "",
         "10.0.0.5>127.0.0.2 ",
         {1855}},
        {"a host without addresses",
         true,
         false,
         {},
         {},
         CRBL_ERROR_FILER_CONNECTION,
         "",
         "",
         {1853}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(started().world.configure(
            {{"enable-ping-to-check-filer-reachability", c.pingOn ? "on" : "off"},
             {"ping-interfaces-with-same-octet", c.sameNetwork ? "on" : "off"}}));
        os.host = c.host;
        os.answers = c.answers;
        // The double lives through the whole loop, so without this the pings of earlier cases
        // would be counted in this one.
        os.pinged.clear();
        // A new operation per case starts with no error reports, which lets the messages be
        // compared as a complete list.
        Command op(SNAP_CREATE);
        Filer filer("fs1", "127.0.0.2");
        // The messages checked below are read from op, so the system has to be tied to it before
        // the ping.
        filer.setOwnerOperation(&op);
        EXPECT_EQ(filer.ping(), c.status);
        std::string kept;
        // One iterator moves along with the address loop, which needs as many interfaces as
        // addresses. An address kept without its interface, or in another order, would spoil the
        // comparison.
        auto interface = filer.getHostInterfaces().begin();
        for (const std::string& address : filer.getHostAddresses())
            kept += address + "/" + *interface++ + " ";
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(os.pinged, c.pinged);
        std::vector<int> messages;
        for (const ErrorReport* r : op.errorReports) messages.push_back(r->getMessageNumber());
        EXPECT_EQ(messages, c.messages) << optest::messages(op.errorReports);
        filer.unsetOwnerOperation(&op);
    }
}

}  // namespace
