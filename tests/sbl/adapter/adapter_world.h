// The storage systems the adapter tests talk to, started once per test process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/qapi/qapi.h"
#include "tests/sbl/storagesim_env.h"

namespace adaptertest {

// fs1: a classic system on both ports; old1 and ten1: classic systems with an API too old;
// cm1: a clustered system; sec1: HTTPS only; alt1: other ports (8080, 8443).
inline const char* const kSystems = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="simpw" api="1.15"
          release="Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST 2026" serial="7123456789">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="old1" address="127.0.0.3" user="root" password="simpw" api="1.2"
          release="Cadmos Release 6.4.1: Mon Jan 12 10:00:00 PST 2026" serial="7000000003"/>
  <system name="ten1" address="127.0.0.4" user="root" password="simpw" api="1.2"
          release="Cadmos Release 7.2.1 Tenantry: Mon Jan 12 10:00:00 PST 2026" serial="7000000004"/>
  <system name="cm1" address="127.0.0.5" mode="cluster" user="root" password="simpw" api="1.21"
          holmrack="vs1" uuid="4f2c8a10-0000-4000-8000-00000000c0de"/>
  <system name="sec1" address="127.0.0.6" user="root" password="simpw" http-port="0"
          https-port="443" serial="7000000006"/>
  <system name="alt1" address="127.0.0.7" user="root" password="simpw" http-port="8080"
          https-port="8443" serial="7000000007"/>
</storage-sim>
)";

inline const char* const kHosts =
    "127.0.0.2 fs1\n127.0.0.3 old1\n127.0.0.4 ten1\n127.0.0.5 cm1\n127.0.0.6 sec1\n"
    "127.0.0.7 alt1\n127.0.0.9 down1\n";

struct Started {
    simenv::World world;
    std::string error;
};

inline Started& started() {
    static Started* s = [] {
        auto* st = new Started;
        st->error = st->world.start(kSystems, kHosts);
        atexit([] { started().world.stop(); });
        if (st->error.empty() && !st->world.configure()) st->error = "configuration not loaded";
        return st;
    }();
    return *s;
}

// A handle as the adapter opens one, to an address, over HTTP or HTTPS.
inline qa_server_t* openHandle(const char* host, bool https, int port,
                               const char* password = "simpw") {
    qa_server_t* s = qa_server_open(host, 1, 3);
    if (https) qa_server_set_transport_type(s, QA_TRANSPORT_HTTPS, 0);
    qa_server_set_port(s, port);
    qa_server_set_style(s, QA_STYLE_LOGIN_PASSWORD);
    qa_server_set_server_type(s, QA_SERVER_TYPE_STORAGE);
    qa_server_set_admin_user(s, "root", password);
    return s;
}

// Skips the test when the systems cannot be had (no root, simulator not built).
#define ADAPTER_WORLD_OR_SKIP()                             \
    do {                                                    \
        if (!::adaptertest::started().error.empty())        \
            GTEST_SKIP() << ::adaptertest::started().error; \
    } while (0)

}  // namespace adaptertest
