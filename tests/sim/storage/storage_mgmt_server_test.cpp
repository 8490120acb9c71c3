// The servers a host configures beside its storage systems: the management server answers
// owm-about on its own path and ports, to its own credentials only, and decides access checks
// by its rules for the storage objects it knows; the cluster admin server names itself as the
// "admin" entry of holmrack-get-iter asked with no arguments.
#include "SimFixture.h"

using namespace simtest;

namespace {

const char* kServers = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="pw">
    <volume name="vol1" size="1g"><qtree name="qt1"/></volume>
  </system>
  <system name="fs2" address="127.0.0.3" user="root" password="pw"/>
  <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owmpw" version="4.2">
    <rbac admin="dom\kv*" operation="kv.config.read" type="filer" resource="fs*" result="maybe"/>
    <rbac admin="*" operation="KV.Config.Read" type="filer" resource="fs1" result="allow"/>
    <rbac admin="*" operation="KV.Storage.Read" type="volume" resource="fs?:/vol/vol1"/>
    <rbac admin="*" operation="KV.Dataset.Read" type="dataset" resource="ds*"/>
    <unknown system="fs2"/>
  </mgmt-server>
  <mgmt-server name="owm2" address="127.0.0.41" password="pw2" http-port="9090" https-port="0"/>
  <admin-server name="cs1" address="127.0.0.30" user="admin" password="apw"/>
</storage-sim>)";

class Servers : public StorageSim {
  protected:
    // An access check of one filer, volume or dataset: the result word, or "errno N".
    std::string check(const std::string& admin, const std::string& operation,
                      const std::string& resource) {
        Result r = post("127.0.0.40", 8088, "/qapi/mgmt",
                        "<rbac-access-check><admin-name-or-id>" + admin +
                            "</admin-name-or-id><operation>" + operation +
                            "</operation><resource><resource-identifier>" + resource +
                            "</resource-identifier></resource></rbac-access-check>",
                        "owmadmin", "owmpw");
        return r.passed ? r.text("result") : "errno " + std::to_string(r.errnum);
    }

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

std::string filer(const std::string& name) {
    return "<filer><filer-resource><filer-name>" + name + "</filer-name></filer-resource></filer>";
}

std::string volume(const std::string& system, const std::string& name) {
    return "<volume><volume-resource><host-identifier><host-resource><host-name>" + system +
           "</host-name></host-resource></host-identifier><volume-identifier-name-or-id>"
           "<volume-name-or-id><volume-name>" +
           name +
           "</volume-name></volume-name-or-id></volume-identifier-name-or-id></volume-resource>"
           "</volume>";
}

TEST_F(Servers, AccessChecksFollowTheRulesForKnownObjects) {
    const std::string dataset =
        "<dataset><dataset-resource><dataset-name>ds1</dataset-name></dataset-resource></dataset>";
    struct Case {
        const char* admin;
        const char* operation;
        std::string resource;
        const char* answer;
    } cases[] = {
        {"dom\\kvuser", "KV.Config.Read", filer("fs1"), "maybe"},  // the first match wins
        {"host\\kvuser", "KV.Config.Read", filer("fs1"), "allow"},
        {"host\\kvuser", "KV.Config.Write", filer("fs1"), "deny"},  // no rule
        {"host\\kvuser", "KV.Storage.Read", volume("fs1", "vol1"), "allow"},
        {"host\\kvuser", "KV.Storage.Read", volume("fs1", "vol9"), "errno 21041"},
        {"host\\kvuser", "KV.Config.Read", filer("fs9"), "errno 21041"},
        {"host\\kvuser", "KV.Config.Read", filer("fs2"), "errno 21041"},  // not looked at
        {"host\\kvuser", "KV.Dataset.Read", dataset, "allow"},            // by the rules alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(check(c.admin, c.operation, c.resource), c.answer)
            << c.admin << " " << c.operation << " " << c.resource;

    // A refresh makes a system known; one this simulator does not serve is no object.
    auto refresh = [&](const std::string& object) {
        return post("127.0.0.40", 8088, "/qapi/mgmt",
                    "<owm-object-refresh><object-name-or-id>" + object +
                        "</object-name-or-id></owm-object-refresh>",
                    "owmadmin", "owmpw");
    };
    EXPECT_TRUE(refresh("fs2:/vol/vol0").passed);
    EXPECT_EQ(check("h\\u", "KV.Config.Read", filer("fs2")), "deny");
    EXPECT_EQ(refresh("fs9").errnum, 22255);

    // sim-rbac-set replaces the rules (and, when it names any, the unknown systems).
    ASSERT_TRUE(post("127.0.0.40", 8088, "/sim",
                     "<sim-rbac-set><rbac operation=\"KV.Config.Read\" type=\"filer\" "
                     "result=\"allow\"/><unknown system=\"fs1\"/></sim-rbac-set>")
                    .passed);
    EXPECT_EQ(check("h\\u", "KV.Config.Read", filer("fs2")), "allow");
    EXPECT_EQ(check("h\\u", "KV.Config.Read", filer("fs1")), "errno 21041");
    Result about = post("127.0.0.40", 8088, "/qapi/mgmt", "<owm-about/>", "owmadmin", "owmpw");
    EXPECT_EQ(about.text("host-name"), "owm1");
    EXPECT_FALSE(about.text("operating-system").empty());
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
