// The management servers the client's tests reach, started once per test process: servers of
// several releases, two that decide access checks by their rules, and the storage systems
// whose objects they know (fs2 is one the rule servers have not looked at yet). The
// benchmark of the checks (bench/owm) uses the same world.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "platform/kvconfig/kvconfig.h"
#include "sbl/core/pwfile.h"
#include "sbl/commands/OWMDataset.h"
#include "sbl/owm/COWMRbac.h"
#include "tests/sbl/storagesim_env.h"

namespace owmtest {

constexpr int kPort = 8088;

// owm1's access rules as the world starts it.
inline const char* const kOwm1Rules = R"xml(
    <rbac admin="*\kvuser" operation="KV.Config.Read" type="filer" resource="fs1" result="allow"/>
    <rbac admin="*\kvuser" operation="KV.Storage.Read" type="volume" resource="fs*:/vol/vol1"
          result="allow"/>
    <rbac admin="*\kvuser" operation="KV.Storage.Write" type="volume" resource="fs1:/vol/vol1"
          result="deny"/>
    <rbac admin="*" operation="KV.Dataset.Read" type="dataset" resource="ds*" result="allow"/>
    <rbac admin="*" operation="KV.SnapShot.Write" type="volume" resource="fs1:/vol/b*"/>
    <unknown system="fs2"/>
)xml";

// owm1, owm2: rule servers (4.1 and 3.7), owm1 with two protection policies; vNNN: one
// server per release text.
inline const std::string kSystems = R"xml(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="simpw">
    <aggregate name="aggr1" size="1t"/>
    <volume name="vol1" size="1g"><qtree name="qt1"/></volume>
    <volume name="vol10" size="1g"/>
    <volume name="b1" size="64m"/><volume name="b2" size="64m"/><volume name="b3" size="64m"/>
    <volume name="b4" size="64m"/><volume name="b5" size="64m"/><volume name="b6" size="64m"/>
    <volume name="b7" size="64m"/><volume name="b8" size="64m"/><volume name="b9" size="64m"/>
    <volume name="b10" size="64m"/>
  </system>
  <system name="fs2" address="127.0.0.3" user="root" password="simpw">
    <volume name="vol1" size="1g"/>
  </system>
  <mgmt-server name="owm1" address="127.0.0.40" user="owmadmin" password="owmpw" version="4.1">
    )xml" + std::string(kOwm1Rules) + R"xml(
    <policy name="Back up" description="Local and remote backups">
      <node name="Primary data" hourly-retention-count="4" daily-retention-count="7"/>
      <node name="Backup" volume="fs2:/vol1" daily-retention-count="14"
            daily-retention-duration="1209600"/>
      <connection type="backup" from="Primary data" to="Backup"/>
    </policy>
    <policy name="Mirror" description="A mirror">
      <node name="Primary data"/><node name="Mirror" volume="fs2:/vol1"/>
      <connection type="mirror" from="Primary data" to="Mirror"/>
    </policy>
  </mgmt-server>
  <mgmt-server name="owm2" address="127.0.0.41" user="owmadmin" password="owmpw" version="3.7"/>
  <mgmt-server name="v3499" address="127.0.0.50" password="pw" version="3.4.9.9"/>
  <mgmt-server name="v35" address="127.0.0.51" password="pw" version="3.5"/>
  <mgmt-server name="v36" address="127.0.0.52" password="pw" version="3.6.1"/>
  <mgmt-server name="v382" address="127.0.0.53" password="pw" version="3.8.2 (build 7)"/>
  <mgmt-server name="v390" address="127.0.0.54" password="pw" version="3.9.0.0"/>
  <mgmt-server name="v3901" address="127.0.0.55" password="pw" version="3.9.0.1"/>
  <mgmt-server name="v40" address="127.0.0.56" password="pw" version="4.0"/>
  <mgmt-server name="vbad" address="127.0.0.57" password="pw" version="release four"/>
</storage-sim>
)xml";

inline const char* const kHosts =
    "127.0.0.2 fs1\n127.0.0.3 fs2\n127.0.0.40 owm1\n127.0.0.41 owm2\n127.0.0.50 v3499\n"
    "127.0.0.51 v35\n127.0.0.52 v36\n127.0.0.53 v382\n127.0.0.54 v390\n127.0.0.55 v3901\n"
    "127.0.0.56 v40\n127.0.0.57 vbad\n127.0.0.9 down1\n";

struct Started {
    simenv::World world;
    credtest::Refusal error;
};

inline Started& started() {
    static Started* s = [] {
        auto* st = new Started;
        st->error = st->world.start(kSystems, kHosts);
        // The access-check cache of these tests is this process's own.
        if (st->error.empty() && unshare(CLONE_NEWIPC) != 0)
            st->error = {credtest::errnoText("unshare(CLONE_NEWIPC)"), errno == EINVAL};
        atexit([] { started().world.stop(); });
        return st;
    }();
    return *s;
}

inline std::string addressOf(const std::string& server) {
    const std::string hosts = kHosts;
    size_t at = hosts.find(" " + server + "\n");
    size_t start = hosts.rfind('\n', at);
    start = start == std::string::npos ? 0 : start + 1;
    return hosts.substr(start, at - start);
}

// The product's configuration (HTTP to the servers, no waits after a refresh unless given)
// and the credential entries of the named servers, in order. The dataset layer and the
// access checks of the process start afresh with it: the objects an earlier case made (their
// connections, whether the checks ask the servers) are not this configuration's.
inline bool configure(const std::vector<std::string>& servers,
                      const credtest::Settings& given = {}) {
    COWMDataset::forgetOWMDataset();  // holds the access checker: ended first
    COWMRbac::forgetOWMRbac();
    credtest::Settings settings = {{"use-https-to-management-server", "off"},
                                   {"owm-rbac-retry-sleep", "0"},
                                   {"rbac-method", "owm"}};
    settings.insert(settings.end(), given.begin(), given.end());
    if (!started().world.configure(settings)) return false;
    unlink(config_get_string("kvx-password-file"));
    for (const std::string& s : servers) {
        const bool rules = s == "owm1" || s == "owm2";
        if (access_set(s.c_str(), rules ? "owmadmin" : "admin", rules ? "owmpw" : "pw", 1) != 0)
            return false;
    }
    return true;
}

// A simulator-only call on a management server.
inline std::string sim(const std::string& server, const std::string& call) {
    return started().world.sim(addressOf(server), call, kPort);
}

// Gives owm1 back the rules the world started it with (a case that set rules of its own).
inline void restoreRules() {
    sim("owm1", std::string("<sim-rbac-set>") + kOwm1Rules + "</sim-rbac-set>");
}

inline std::string fault(const std::string& server, const std::string& call,
                         const std::string& action, long errorNumber, const std::string& reason,
                         int times = 1) {
    return started().world.fault(addressOf(server), call, action, errorNumber, reason, times,
                                 kPort);
}

inline int calls(const std::string& server, const std::string& call) {
    return started().world.calls(addressOf(server), call, kPort);
}

// Fails the test when the world cannot start (skips it only when the test command cannot
// provide what it needs).
#define OWM_WORLD_OR_SKIP() KV_REQUIRE(::owmtest::started().error)

}  // namespace owmtest
