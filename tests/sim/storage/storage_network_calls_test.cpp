// Classic network calls: the interface addresses in the forms the storage OS releases read,
// and the enclaves' network addresses.
#include "SimFixture.h"

using namespace simtest;

namespace {

// The second interface has no v64-address and vf2 has no address at all, so the test sees what is
// answered for a setting that is left out.
const char* kNetwork = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw">
    <interface address="127.0.0.2" v64-address="fd00::2"/>
    <interface address="10.0.0.7"/>
    <enclave name="vf1"><address>127.0.0.12</address><address>127.0.0.13</address></enclave>
    <enclave name="vf2"/>
  </system>
</storage-sim>)";

class Network : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kNetwork);
        start();
    }
};

// The address texts of one address list of every interface, interface after interface.
std::vector<std::string> addresses(const Result& r, const char* form) {
    std::vector<std::string> out;
    const Elem* list = r.child("interface-config-info");
    // A missing list gives an empty vector, so the caller's comparison fails with a readable
    // difference and nothing is dereferenced.
    if (!list) return out;
    // An interface without the asked form adds nothing, but an entry without an address child adds
    // an empty text, which then shows up as a mismatch.
    for (const auto& i : list->children)
        if (const Elem* l = i.child(form))
            for (const auto& a : l->children) out.push_back(a.childText("address").value_or(""));
    return out;
}

TEST_F(Network, InterfacesListTheirAddressesInEveryFormAndEnclavesTheirNetworks) {
    Result r = ok("<net-ifconfig-get/>");
    using Strings = std::vector<std::string>;
    EXPECT_EQ(addresses(r, "primary-address"), (Strings{"127.0.0.2", "10.0.0.7"}));
    EXPECT_EQ(addresses(r, "v4-primary-address"), (Strings{"127.0.0.2", "10.0.0.7"}));
    EXPECT_EQ(addresses(r, "v64-primary-address"), (Strings{"fd00::2"}));

    Result e = ok("<enclave-list-info/>");
    Strings nets;
    for (const auto& v : e.child("enclaves")->children)
        if (const Elem* n = v.child("ecnets"))
            for (const auto& a : n->children) nets.push_back(a.childText("ipaddress").value_or(""));
    // Both addresses come from vf1, in the order of the configuration; vf2 adds none.
    EXPECT_EQ(nets, (Strings{"127.0.0.12", "127.0.0.13"}));
}

}  // namespace
