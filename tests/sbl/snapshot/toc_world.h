// The storage systems the table-of-contents tests reach, started once per test process (every
// test file of this folder is one program, and a process can hold one private world only), and
// an operation that gives its storage objects back when it ends.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "sbl/core/SblDataBank.h"
#include "sbl/core/pwfile.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace toctest {

// sys1, sys2: classic systems (sys2's vol3 has two qtrees); holm1: clustered.
// rst4, rst0: classic systems without NFS whose partial restores allow 4 and 0 bytes per call.
// vchk: a classic system with CIFS; its volume busy has a replication and a backup
// relationship (base snapshot vv.base), a foreign NFS export and a CIFS share.
inline const char* const kSystems = R"(<storage-sim>
  <system name="sys1" address="127.0.0.2" user="root" password="simpw" serial="7000000001">
    <volume name="vol1" size="1g"><qtree name="qt1"/></volume>
    <volume name="vol2" size="1g"/>
  </system>
  <system name="sys2" address="127.0.0.3" user="root" password="simpw" serial="7000000002">
    <volume name="vol1" size="1g"/>
    <volume name="vol2" size="1g"/>
    <volume name="vol3" size="1g"><qtree name="qa"/><qtree name="qb"/></volume>
  </system>
  <system name="holm1" address="127.0.0.5" mode="cluster" user="root" password="simpw"
          holmrack="vs1" uuid="4f2c8a10-0000-4000-8000-00000000d0c1">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="rst4" address="127.0.0.7" user="root" password="simpw" serial="7000000004"
          partial-restore-max="4" nfs="false">
    <volume name="vol1" size="1g"><qtree name="qt1"/><qtree name="qt2"/></volume>
  </system>
  <system name="rst0" address="127.0.0.8" user="root" password="simpw" serial="7000000005"
          partial-restore-max="0" nfs="false">
    <volume name="vol1" size="1g"><qtree name="qt1"/></volume>
  </system>
  <system name="vchk" address="127.0.0.9" user="root" password="simpw" serial="7000000009"
          cifs="started">
    <volume name="clean" size="1g"/>
    <volume name="busy" size="1g"/>
    <echoline source-location="vchk:busy" destination-location="sys2:busy_m"
              state="broken-off" status="idle" base-snapshot="vv.base"/>
    <holdfast source-host="vchk" source-path="/vol/busy/-" destination-host="bk1"
              destination-path="/vol/bk/busy" base-snapshot="vv.base"/>
    <export pathname="/vol/busy" actual-pathname="" anon="0" nosuid="false">
      <read-only name="10.1.0.0/16"/>
      <read-write name="10.1.1.5"/>
      <read-write name="10.1.1.6" negate="true"/>
      <read-write name="10.1.1.7"/>
      <root all-hosts="true"/>
    </export>
    <cifs-share name="busyshare" mount-point="/vol/busy"/>
  </system>
</storage-sim>
)";

inline const char* const kHosts =
    "127.0.0.2 sys1 sys1-alias\n127.0.0.3 sys2\n127.0.0.5 holm1\n127.0.0.7 rst4\n127.0.0.8 rst0\n"
    "127.0.0.9 vchk\n";

struct Started {
    simenv::World world;
    credtest::Refusal error;
};

inline Started& started() {
    static Started* s = [] {
        auto* st = new Started;
        st->error = st->world.start(kSystems, kHosts);
        atexit([] {
            // The registered storage-system objects go first, with their kept-alive
            // connections, so that the simulator need not wait for them to time out.
            SblDataBank::removeAll();
            started().world.stop();
        });
        return st;
    }();
    return *s;
}

// The world configured afresh, with the credentials of the three systems stored and no
// others (those an earlier case of the process stored are gone); false when that fails.
inline bool configureWithCredentials(const credtest::Settings& settings = {}) {
    if (!started().world.configure(settings)) return false;
    for (const char* key : {"password-file", "kvx-password-file", "vif-password-file"})
        if (unlink(config_get_string(key)) != 0 && errno != ENOENT) return false;
    for (const char* system : {"sys1", "sys2", "holm1"})
        if (access_set(system, "root", "simpw", 0) != 0) return false;
    return true;
}

// An operation of a command type that hands its storage-layer objects back when it ends.
class Command : public optest::TestOperation {
  public:
    explicit Command(int type = 0) : TestOperation(type) {}
    ~Command() override { deinit(); }
};

// Fails the test when the world cannot start (skips it only when the test command cannot
// provide what it needs).
#define TOC_WORLD_OR_SKIP() KV_REQUIRE(::toctest::started().error)

}  // namespace toctest
