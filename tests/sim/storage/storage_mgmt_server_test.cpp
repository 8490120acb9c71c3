// The servers a host configures beside its storage systems: the management server answers
// owm-about on its own path and ports, to its own credentials only; the cluster admin server
// names itself as the "admin" entry of holmrack-get-iter asked with no arguments.
#include "SimFixture.h"

using namespace simtest;

namespace {

const char* kServers = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw"/>
  <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owmpw" version="4.2"/>
  <mgmt-server name="owm2" address="127.0.0.41" password="pw2" http-port="9090" https-port="0"/>
  <admin-server name="cs1" address="127.0.0.30" user="admin" password="apw"/>
</storage-sim>)";

class Servers : public StorageSim {
  protected:
    void SetUp() override {
        StorageSim::SetUp();
        writeConfig(kServers);
        start();
    }
    static std::string at10(const std::string& call) {
        return "<qapi version=\"1.0\">" + call + "</qapi>";
    }
    Result https(const std::string& addr, int port, const std::string& path,
                 const std::string& user, const std::string& pass) {
        httplib::SSLClient cli(addr, port);
        cli.set_ca_cert_path((dir / "state" / "ca" / "ca.crt").c_str());
        cli.enable_server_certificate_verification(true);
        cli.set_basic_auth(user.c_str(), pass.c_str());
        auto res = cli.Post(path.c_str(), at10("<owm-about/>"), "text/xml");
        if (!res) return Result{};
        return parseResult(res->status, res->body);
    }
};

TEST_F(Servers, TheManagementServerAnswersOnItsOwnPathPortsAndCredentials) {
    Result plain = post("127.0.0.40", 8088, "/qapi/mgmt", "<owm-about/>", "owmadmin", "owmpw");
    ASSERT_TRUE(plain.passed) << plain.http << " " << plain.reason;
    EXPECT_EQ(plain.text("version"), "4.2");
    EXPECT_EQ(plain.text("server-name"), "owm1");
    EXPECT_TRUE(https("127.0.0.40", 8488, "/qapi/mgmt", "owmadmin", "owmpw").passed);

    struct Case {
        const char* what;
        std::string addr;
        int port;
        std::string path, user, pass;
        int http;
    } refused[] = {
        {"wrong password", "127.0.0.40", 8088, "/qapi/mgmt", "owmadmin", "nope", 401},
        {"a storage system's login", "127.0.0.40", 8088, "/qapi/mgmt", "root", "pw", 401},
        {"the storage path", "127.0.0.40", 8088, "/qapi/storage", "owmadmin", "owmpw", 404},
        {"a storage system's management path", "127.0.0.2", 80, "/qapi/mgmt", "root", "pw", 404},
    };
    for (const Case& c : refused)
        EXPECT_EQ(post(c.addr, c.port, c.path, "<owm-about/>", c.user, c.pass).http, c.http)
            << c.what;
    EXPECT_EQ(https("127.0.0.40", 8488, "/qapi/mgmt", "owmadmin", "bad").http, 401);

    // Its own ports: the default user "admin", HTTP only on 9090.
    EXPECT_TRUE(post("127.0.0.41", 9090, "/qapi/mgmt", "<owm-about/>", "admin", "pw2").passed);
    EXPECT_FALSE(https("127.0.0.41", 8488, "/qapi/mgmt", "admin", "pw2").http == 200);
    // Storage calls are not the management server's.
    EXPECT_EQ(
        post("127.0.0.40", 8088, "/qapi/mgmt", "<system-get-version/>", "owmadmin", "owmpw").errnum,
        13001);
}

TEST_F(Servers, TheAdminServerListsItselfAsAdminWhenAskedWithNoArguments) {
    httplib::Client cli("127.0.0.30", 80);
    cli.set_basic_auth("admin", "apw");
    auto res = cli.Post("/qapi/storage", at10("<holmrack-get-iter/>"), "text/xml");
    ASSERT_TRUE(res);
    Result r = parseResult(res->status, res->body);
    ASSERT_TRUE(r.passed) << r.reason;
    const Elem* list = r.child("attributes-list");
    ASSERT_NE(list, nullptr);
    std::string admins;
    for (const auto& e : list->children)
        if (e.childText("holmrack-type").value_or("") == "admin")
            admins += e.childText("holmrack-name").value_or("?") + " ";
    EXPECT_EQ(admins, "cs1 ");
}

}  // namespace
