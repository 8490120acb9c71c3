#include "tests/sblapi/sblapi_fixture.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "log/trace.h"
#include "platform/kvconfig/kvconfig.h"

namespace fs = std::filesystem;

DispatchedCommand g_dispatched;
int g_dispatchStatus = 0;

namespace {

std::string g_dir;

std::optional<std::string> copyText(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

class SblapiEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        char tmpl[] = "/tmp/kvsblapitest.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        g_dir = tmpl;
        std::string xml = "<kvconfig>\n";
        const char* keys[][2] = {{"trace-log-file", "trace.log"},
                                 {"audit-log-file", "audit.log"},
                                 {"recovery-log-file", "recovery.log"},
                                 {"daemon-trace-log-file", "daemon.log"},
                                 {"client-trace-log-file", "client.log"},
                                 {"password-file", "pw0"},
                                 {"kvx-password-file", "pw1"},
                                 {"vif-password-file", "pw2"}};
        for (auto& k : keys)
            xml += std::string("<variable name=\"") + k[0] + "\" type=\"string\" default=\"" +
                   logPath(k[1]) + "\"/>\n";
        xml +=
            "<variable name=\"credential-passphrase\" type=\"string\" default=\"test phrase\"/>\n"
            "<variable name=\"credential-iv\" type=\"string\" default=\"0123456789abcdef\"/>\n"
            "</kvconfig>\n";
        std::ofstream(g_dir + "/desc.xml") << xml;
        std::ofstream(g_dir + "/kelvane.conf") << "";
        ASSERT_TRUE(config_init((g_dir + "/desc.xml").c_str(), (g_dir + "/kelvane.conf").c_str()));
        ASSERT_EQ(CrblTraceInit(), 0);
        CrblCloseLogs();
        g_traceEnabled = 1;
        g_traceLevel = CRBL_DEBUG_LEVEL;
        // Time texts of the tests are those of the epoch in UTC, in the C locale.
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        tzset();
    }

    void TearDown() override {
        CrblCloseLogs();
        config_deinit();
        fs::remove_all(g_dir);
    }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new SblapiEnvironment);

}  // namespace

std::string logPath(const char* name) {
    return g_dir + "/" + name;
}

std::string readLog(const char* name) {
    CrblCloseLogs();
    std::ifstream in(logPath(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void clearLogs() {
    CrblCloseLogs();
    for (const char* name : {"trace.log", "audit.log", "recovery.log"}) fs::remove(logPath(name));
}

// Until the dispatcher is in, the host OS type has no definition of its own.
#if !__has_include("sbl/daemon/sblapi.h")
int g_ostype = 0;
#endif

// The dispatcher as the binding's command entry reaches it: the test program is linked with
// the storage layer's entries wrapped (-Wl,--wrap), so that the binding calls these.
static int sblapiTestDispatch(const char* tag, int type, command_info* info);
extern "C" int __wrap__Z12crbl_commandPKciP12command_info(const char* tag, int type,
                                                          command_info* info) {
    return sblapiTestDispatch(tag, type, info);
}
extern "C" int __wrap_crbl_command(const char* tag, int type, command_info* info) {
    return sblapiTestDispatch(tag, type, info);
}
extern "C" int __wrap__Z9crbl_initv() {
    return 0;
}
extern "C" int __wrap__Z11crbl_deinitv() {
    return 0;
}
extern "C" int __wrap_crbl_init() {
    return 0;
}
extern "C" int __wrap_crbl_deinit() {
    return 0;
}

int sblapiTestDispatch(const char* tag, int type, command_info* info) {
    DispatchedCommand& d = g_dispatched;
    d.calls++;
    d.tag = copyText(tag);
    d.type = type;
    d.record = *info;
    d.texts.clear();
#define KEEP_TEXT(field) d.texts[#field] = copyText(info->field);
    // clang-format off
    KEEP_TEXT(fsopts) KEEP_TEXT(fstype) KEEP_TEXT(vmtype) KEEP_TEXT(password) KEEP_TEXT(cmd_line)
    KEEP_TEXT(dd) KEEP_TEXT(fv) KEEP_TEXT(systemname) KEEP_TEXT(destfv) KEEP_TEXT(userid)
    KEEP_TEXT(cwd) KEEP_TEXT(devicetype)
    // clang-format on
#undef KEEP_TEXT
                d.elements.clear();
    for (int i = 0; i < CMD_ELEMENT_MAXTYPE; i++) {
        DispatchedCommand::Element e;
        e.type = info->cmd_elements[i].type;
        e.count = info->cmd_elements[i].count;
        for (int j = 0; j < e.count && info->cmd_elements[i].names != nullptr; j++)
            e.names.push_back(copyText(info->cmd_elements[i].names[j]));
        d.elements.push_back(e);
    }
    return g_dispatchStatus;
}
