// The admin services: a phone-home request becomes the phone-home command's record or is
// refused in its reply's message; the listing of the web services names the daemon's own
// scheme and port; the operations that are not served answer -1 untouched. Over loopback, in a
// private network namespace, the real serving loop: requests without credentials, with a wrong
// and with the right password against the operations that authenticate and those that do not.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/crbl_errors.h"
#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/ErrorReport.h"
#include "sbl/daemon/Job.h"
#include "sbl/core/command_info.h"
#include "sbl/daemon/daemon_request_limits.h"
#include "sbl/daemon/sblapi.h"
#include "sbl/services/KvapiAdmin.h"
#include "sbl/services/KvapiDataset.h"
#include "soap/soapH.h"
#include "tests/sbl/daemon/service_loop.h"

namespace {

class AdminRecords : public testing::Test {
  public:
    void SetUp() override { s = soap_new(); }
    void TearDown() override {
        soap_destroy(s);
        soap_end(s);
        soap_free(s);
    }
    KVAdmin__HomecallMessage* message(const char* source, const char* version, const char* category,
                                      const char* description) {
        auto* m = soap_new_KVAdmin__HomecallMessage(s);
        m->EventSource = source ? soap_strdup(s, source) : nullptr;
        m->ApplicationVersion = version ? soap_strdup(s, version) : nullptr;
        m->Category = category ? soap_strdup(s, category) : nullptr;
        m->EventDescription = description ? soap_strdup(s, description) : nullptr;
        return m;
    }
    struct soap* s = nullptr;
};

TEST_F(AdminRecords, APhoneHomeRequestBecomesTheCommandRecord) {
    _KVAdmin__KVAdminSendHomecall request;
    request.Message = message("src", "1.0", "cat", "desc");
    request.Message->EventId = 7;
    request.Message->LogLevel = 4;
    request.Message->SendReport = 2;  // any value but 0 asks for the report
    request.StorageControllerName = soap_strdup(s, "sys1");
    command_info* r = nullptr;
    const char* text = nullptr;
    ASSERT_EQ(KvapiAdmin::build_kvapi_create_hcal_command_info(s, &request, &r, &text), 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->cmd_line, "src;1.0;cat;desc");
    EXPECT_STREQ(r->systemname, "sys1");
    EXPECT_EQ(r->pw_uid, 7);
    EXPECT_EQ(r->status, 4);
    EXPECT_EQ(r->resource_type, 1);
    EXPECT_EQ(r->output, stdout);
    EXPECT_EQ(r->errors, stderr);
    EXPECT_EQ(r->version, 0u);
    EXPECT_EQ(r->userid, nullptr);
    EXPECT_EQ(r->request, nullptr);
    request.Message->SendReport = 0;
    ASSERT_EQ(KvapiAdmin::build_kvapi_create_hcal_command_info(s, &request, &r, &text), 0);
    EXPECT_EQ(r->resource_type, 0);
}

TEST_F(AdminRecords, RefusalsComeInTheCheckingOrder) {
    struct Case {
        const char* what;
        bool request;
        const char* controller;
        bool message;
        const char* texts[4];
        int status;
        const char* text;
    } cases[] = {
        {"no request", false, "sys1", true, {"a", "b", "c", "d"}, 260, "ERROR: NULL IN ARG"},
        {"no controller, no message",
         true,
         nullptr,
         false,
         {},
         10,
         "ERROR: Invalid storage controller name"},
        {"empty controller",
         true,
         "",
         true,
         {"a", "b", "c", "d"},
         10,
         "ERROR: Invalid storage controller name"},
        {"no message", true, "sys1", false, {}, 260, "ERROR: Homecall Message cannot be empty"},
        {"no event source",
         true,
         "sys1",
         true,
         {nullptr, "b", "c", "d"},
         10,
         "ERROR: Invalid homecall message parameter"},
        {"no version",
         true,
         "sys1",
         true,
         {"a", nullptr, "c", "d"},
         10,
         "ERROR: Invalid homecall message parameter"},
        {"no category",
         true,
         "sys1",
         true,
         {"a", "b", nullptr, "d"},
         10,
         "ERROR: Invalid homecall message parameter"},
        {"no description",
         true,
         "sys1",
         true,
         {"a", "b", "c", nullptr},
         10,
         "ERROR: Invalid homecall message parameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _KVAdmin__KVAdminSendHomecall request;
        request.StorageControllerName = c.controller ? soap_strdup(s, c.controller) : nullptr;
        if (c.message) request.Message = message(c.texts[0], c.texts[1], c.texts[2], c.texts[3]);
        command_info* r = nullptr;
        const char* text = nullptr;
        EXPECT_EQ(KvapiAdmin::build_kvapi_create_hcal_command_info(
                      s, c.request ? &request : nullptr, &r, &text),
                  c.status);
        EXPECT_EQ(r, nullptr);
        EXPECT_STREQ(text, c.text);
    }
}

// The reply of the listing as the handler makes it, with the daemon's settings as given.
struct Listed {
    int major, minor;
    std::vector<std::string> names, bindings, addresses;
};

Listed listWith(struct soap* s, const char* version, int https, int httpPort, int httpsPort) {
    char* savedVersion = g_productVersion;
    const int saved[] = {g_useHttps_daemon, g_contactHTTP_port_daemon, g_contactHTTPS_port_daemon};
    std::string text = version;
    g_productVersion = text.data();
    g_useHttps_daemon = https;
    g_contactHTTP_port_daemon = httpPort;
    g_contactHTTPS_port_daemon = httpsPort;
    _KVAdmin__KVAdminGetWebServicesInfo request;
    _KVAdmin__KVAdminGetWebServicesInfoResponse reply;
    EXPECT_EQ(__KVAdmin2__KVAdminGetWebServicesInfo(s, &request, reply), 0);
    g_productVersion = savedVersion;
    g_useHttps_daemon = saved[0];
    g_contactHTTP_port_daemon = saved[1];
    g_contactHTTPS_port_daemon = saved[2];
    Listed out{-1, -1, {}, {}, {}};
    if (reply.Version && reply.Version->Major && reply.Version->Minor) {
        out.major = *reply.Version->Major;
        out.minor = *reply.Version->Minor;
    }
    if (!reply.Services) return out;
    for (const KVAdmin__WebServiceInfo* info : reply.Services->WebServiceInfo) {
        out.names.push_back(info->ServiceName);
        EXPECT_NE(info->Interfaces, nullptr);
        if (!info->Interfaces) continue;
        EXPECT_EQ(info->Interfaces->InterfaceInfo.size(), 1u);
        for (const KVAdmin__InterfaceInfo* binding : info->Interfaces->InterfaceInfo) {
            out.bindings.push_back(binding->BindingName);
            EXPECT_EQ(binding->Address.size(), 1u);
            for (const char* address : binding->Address) out.addresses.push_back(address);
        }
    }
    return out;
}

TEST_F(AdminRecords, TheListingNamesSixServicesAtTheDaemonsOwnAddress) {
    const std::vector<std::string> names = {
        "KelvaneAdminService",     "KelvaneDatasetService",    "KelvaneDiscoveryService",
        "KelvaneProvisionService", "KelvaneSnapRemoteService", "KelvaneSnapshotService_1_1"};
    const std::vector<std::string> bindings = {"KVAdminHttp",      "KVDatasetHttp_1_1",
                                               "KVDiscoveryHttp",  "KVProvisionHttp",
                                               "KVSnapRemoteHttp", "KVSnapshotHttp_1_1"};
    const std::vector<std::string> paths = {
        "/Kelvane/KVAdmin/v_10",     "/Kelvane/KVDataset/v_11",    "/Kelvane/KVDiscovery/v_10",
        "/Kelvane/KVProvision/v_10", "/Kelvane/KVSnapRemote/v_10", "/Kelvane/KVSnapshot/v_11"};
    struct Case {
        const char* what;
        const char* version;
        int https;
        int major, minor;
        const char* base;
    } cases[] = {
        {"HTTP", "5.2", 0, 5, 2, "http://localhost:4100"},
        // Nothing listens on the HTTP port of a daemon that serves HTTPS.
        {"HTTPS", "5.2", 1, 5, 2, "https://localhost:4101"},
        {"a version without a dot", "7", 0, 7, 7, "http://localhost:4100"},
        {"a version of three numbers", "6.10.3", 0, 6, 10, "http://localhost:4100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Listed got = listWith(s, c.version, c.https, 4100, 4101);
        EXPECT_EQ(got.major, c.major);
        EXPECT_EQ(got.minor, c.minor);
        EXPECT_EQ(got.names, names);
        EXPECT_EQ(got.bindings, bindings);
        std::vector<std::string> addresses;
        for (const std::string& path : paths) addresses.push_back(c.base + path);
        EXPECT_EQ(got.addresses, addresses);
    }
}

TEST_F(AdminRecords, ReservedOperationsAnswerMinusOneAndLeaveTheResponse) {
    // No caller credentials at all: they are not asked for.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"Http APIProxy",
         [&] {
             _KVAdmin__KVAdminAPIProxy q;
             _KVAdmin__KVAdminAPIProxyResponse r;
             int ret = __KVAdminHttp__KVAdminAPIProxy(s, &q, r);
             return r.Message || r.Response ? 99 : ret;
         }},
        {"NetTcp APIProxy",
         [&] {
             _KVAdmin__KVAdminAPIProxy q;
             _KVAdmin__KVAdminAPIProxyResponse r;
             int ret = __KVAdminNetTcp__KVAdminAPIProxy(s, &q, r);
             return r.Message || r.Response ? 99 : ret;
         }},
#define RESERVED(BINDING, OP)                               \
    {                                                       \
#BINDING " " #OP, [&] {                                   \
         _KVAdmin__##OP q;                                     \
         _KVAdmin__##OP##Response r;                           \
         int ret = __##BINDING##__##OP(s, &q, r);              \
         return r.Message ? 99 : ret;                          \
     } \
    }
        RESERVED(KVAdminHttp, KVAdminProductListInfo),
        RESERVED(KVAdminNetTcp, KVAdminProductListInfo),
        RESERVED(KVAdminHttp, KVAdminProductSetConfig),
        RESERVED(KVAdminNetTcp, KVAdminProductSetConfig),
        RESERVED(KVAdminHttp, KVAdminSetStorageSystemCredentials),
        RESERVED(KVAdminNetTcp, KVAdminSetStorageSystemCredentials),
        RESERVED(KVAdminNetTcp, KVAdminSendHomecall),
#undef RESERVED
    };
    for (const auto& [what, call] : calls) {
        SCOPED_TRACE(what);
        EXPECT_EQ(call(), -1);
        EXPECT_TRUE(kvx_take_not_implemented());
    }
}

// ----- over the wire --------------------------------------------------------------------------

const char* const kPassword = "pw-Admin47";

class AdminService : public testing::Test {
  protected:
    void SetUp() override {
        loop_ = std::make_unique<soaptest::ServiceLoop>(
            kPassword, credtest::Settings{{"daemon-request-max-size", "65536"}});
        KV_REQUIRE(loop_->refusal());
        ASSERT_TRUE(loop_->ok());
    }
    void TearDown() override { loop_.reset(); }
    struct soap* client(const char* password) {
        return loop_->client(password);
    }
    static size_t jobs() {
        Job::lockQueue();
        size_t count = g_JobList.size();
        Job::unlockQueue();
        return count;
    }
    std::unique_ptr<soaptest::ServiceLoop> loop_;
};

TEST_F(AdminService, CredentialsDecideWhoIsAnsweredAndNoRefusalMakesAJob) {
    enum Operation { kHomecallRefused, kListing, kReserved, kCommandStatus };
    struct Case {
        const char* what;
        Operation operation;
        const char* password;
        int soapStatus;
    } cases[] = {
        {"phone-home without credentials", kHomecallRefused, nullptr, 401},
        {"phone-home with a wrong password", kHomecallRefused, "wrong", 401},
        {"phone-home refused in its message", kHomecallRefused, kPassword, SOAP_OK},
        {"listing without credentials", kListing, nullptr, SOAP_OK},
        {"listing with the password", kListing, kPassword, SOAP_OK},
        {"listing with a wrong password", kListing, "wrong", 401},
        {"reserved without credentials", kReserved, nullptr, SOAP_SVR_FAULT},
        {"reserved with the password", kReserved, kPassword, SOAP_SVR_FAULT},
        {"command status without credentials", kCommandStatus, nullptr, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct soap* cl = client(c.password);
        int ret = -2;
        switch (c.operation) {
            case kHomecallRefused: {
                auto* request = soap_new__KVAdmin__KVAdminSendHomecall(cl);
                request->StorageControllerName = soap_strdup(cl, "");
                _KVAdmin__KVAdminSendHomecallResponse reply;
                ret = soap_call___KVAdminHttp__KVAdminSendHomecall(cl, loop_->url(), "", request,
                                                                   reply);
                if (ret != SOAP_OK) break;
                ASSERT_NE(reply.Message, nullptr);
                EXPECT_EQ(reply.Message->returnCode,
                          ErrorReport::exitStatusOfCode(CRBL_ERROR_INVALID_NAME));
                EXPECT_STREQ(reply.Message->text, "ERROR: Invalid storage controller name");
                ASSERT_NE(reply.Message->severity, nullptr);
                EXPECT_EQ(*reply.Message->severity, 3);
                ASSERT_NE(reply.Message->messageNumber, nullptr);
                EXPECT_EQ(*reply.Message->messageNumber, 1);
                EXPECT_STREQ(reply.Message->source, "KVAPI handler");
                EXPECT_EQ(reply.Message->details, nullptr);
                break;
            }
            case kListing: {
                _KVAdmin__KVAdminGetWebServicesInfo request;
                _KVAdmin__KVAdminGetWebServicesInfoResponse reply;
                ret = soap_call___KVAdmin2__KVAdminGetWebServicesInfo(cl, loop_->url(), "",
                                                                      &request, reply);
                if (ret == SOAP_OK) {
                    ASSERT_NE(reply.Services, nullptr);
                    EXPECT_EQ(reply.Services->WebServiceInfo.size(), 6u);
                }
                break;
            }
            case kReserved: {
                _KVAdmin__KVAdminProductListInfo request;
                _KVAdmin__KVAdminProductListInfoResponse reply;
                ret = soap_call___KVAdminHttp__KVAdminProductListInfo(cl, loop_->url(), "",
                                                                      &request, reply);
                const char* why = *soap_faultstring(cl);
                EXPECT_STREQ(why, "Operation not implemented");
                break;
            }
            case kCommandStatus: {
                _KVXCLI__StatusTag request;
                _KVXCLI__KVXCommandStatusOutput reply;
                ret = soap_call___KVXCLI__KVXCommandStatus(cl, loop_->url(), "", &request, reply);
                break;
            }
        }
        EXPECT_EQ(ret, c.soapStatus);
        EXPECT_EQ(jobs(), 0u);
    }
}

}  // namespace
