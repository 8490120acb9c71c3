// The storage systems the storage-system object's tests reach, started once per test process,
// and an operation that gives its objects back when it ends.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sbl/adapter/FilerIdentity.h"
#include "sbl/core/SblDataBank.h"
#include "sbl/core/pwfile.h"
#include "sbl/storage/Filer.h"
#include "tests/sbl/operation_test_util.h"
#include "tests/sbl/storagesim_env.h"

namespace storagetest {

// fs1: a classic system; fs21: another one whose address begins with fs1's; bad1: a system
// whose stored password is wrong; cm1: clustered; sec1: HTTPS only; fs72: an older release
// with replication and backup relationships; fs720, fs721: the releases either side of the
// first that takes EFI disk labels; s1, s2: systems of the LUN-name cases (two volumes, one);
// dp1 (classic), dp2 (clustered): a second interface each for data; owm1: a management
// server; cs1, cs2: cluster admin servers (cs2 HTTPS only).
inline const char* const kSystems = R"(<storage-sim>
  <system name="fs1" address="127.0.0.2" user="root" password="simpw" api="1.15"
          release="Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST 2026" serial="7123456789">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="fs21" address="127.0.0.21" user="root" password="pw21" serial="7000000021"/>
  <system name="bad1" address="127.0.0.3" user="root" password="simpw" serial="7000000003"/>
  <system name="cm1" address="127.0.0.5" mode="cluster" user="root" password="simpw"
          holmrack="vs1" uuid="4f2c8a10-0000-4000-8000-00000000c0de">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="fs72" address="127.0.0.14" user="root" password="simpw" api="1.7"
          release="Cadmos Release 7.2.4: Mon Jan 12 10:00:00 PST 2026" serial="7000000011">
    <volume name="vol1" size="1g"><qtree name="qa"/><qtree name="qb"/></volume>
    <volume name="vol2" size="1g"/>
    <volume name="vol3" size="1g"/>
    <echoline source-location="fs9:vol9" destination-location="fs72:vol2"/>
    <echoline source-location="fs9:vol8" destination-location="fs72:vol3" state="broken-off"/>
    <echoline source-location="fs72:vol1" destination-location="fs9:vol10"/>
    <echoline source-location="fs72:/vol/vol1/qa" destination-location="fs9:/vol/m/qa"/>
    <holdfast source-host="fs72" source-path="/vol/vol2/-" destination-host="bk1"
              destination-path="/vol/bk/vol2"/>
  </system>
  <system name="fs720" address="127.0.0.15" user="root" password="simpw"
          release="Cadmos Release 7.2: Mon Jan 12 10:00:00 PST 2026" serial="7000000015">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="fs721" address="127.0.0.16" user="root" password="simpw"
          release="Cadmos Release 7.2.1: Mon Jan 12 10:00:00 PST 2026" serial="7000000016">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="s1" address="127.0.0.41" user="root" password="simpw" serial="7000000041">
    <volume name="dbvol" size="1g"/>
    <volume name="logvol" size="1g"/>
  </system>
  <system name="s2" address="127.0.0.42" user="root" password="simpw" serial="7000000042">
    <volume name="vol1" size="1g"/>
  </system>
  <system name="sec1" address="127.0.0.6" user="root" password="simpw" http-port="0"
          https-port="443" release="Cadmos Release 8.2.1: Mon Jan 12 10:00:00 PST 2026"
          serial="7000000006"/>
  <system name="dp1" address="127.0.0.61" user="root" password="simpw" serial="7000000061">
    <interface address="127.0.0.61"/><interface address="127.0.0.62"/>
  </system>
  <system name="dp2" address="127.0.0.63" mode="cluster" user="root" password="simpw"
          holmrack="dp2" uuid="4f2c8a10-0000-4000-8000-0000000000d2">
    <interface address="127.0.0.63"/><interface address="127.0.0.64"/>
  </system>
  <mgmt-server name="owm1" address="127.0.0.65" user="owmadmin" password="owmpw"/>
  <admin-server name="cs1" address="127.0.0.66" user="csadmin" password="cspw"/>
  <admin-server name="cs2" address="127.0.0.67" user="csadmin" password="cspw" http-port="0"/>
</storage-sim>
)";

inline const char* const kHosts =
    "127.0.0.2 fs1.lab.example fs1\n127.0.0.21 fs21\n127.0.0.3 bad1\n127.0.0.5 cm1\n"
    "127.0.0.6 sec1\n127.0.0.14 fs72\n127.0.0.15 fs720\n127.0.0.16 fs721\n127.0.0.41 "
    "s1\n127.0.0.42 s2\n127.0.0.9 down1\n127.0.0.22 fs1-data\n127.0.0.61 dp1\n127.0.0.62 "
    "dp1-data\n127.0.0.63 dp2\n127.0.0.64 dp2-data\n127.0.0.65 owm1\n127.0.0.66 cs1\n127.0.0.67 "
    "cs2\n";

// fs1's release text as the systems above give it.
inline const char* const kFs1Release = "Cadmos Release 8.1.2: Mon Jan 12 10:00:00 PST 2026";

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

// fs1 says its own release again, after a case made it say another (also when the case
// stopped half-way).
inline void putBackFs1Release() {
    started().world.sim("127.0.0.2", std::string("<sim-system-set><release>") + kFs1Release +
                                         "</release></sim-system-set>");
}

// Every stored credential goes: the files are removed (a missing file holds no entry).
inline void forgetCredentials() {
    for (const char* key : {"password-file", "kvx-password-file"}) unlink(config_get_string(key));
}

// An operation of a command type that hands its storage-layer objects back when it ends.
class Command : public optest::TestOperation {
  public:
    // A command runs in a child daemon of its own, which knows nothing of the systems yet.
    explicit Command(int type) : TestOperation(type) { FilerIdentity::forget(); }
    ~Command() override { deinit(); }
};

// What a system held when a case began, given back when it ends: the LUNs, igroups, clones,
// snapshots, qtrees and export rules the case made or changed there (simenv::giveBack),
// through the system's object, while the case's credentials are stored still. The case fails
// naming what stays.
class Kept {
  public:
    void start(const char* systemName, const char* systemAddress) {
        system = systemName;
        address = systemAddress;
        held = simenv::madeOf(started().world.sim(address, "<sim-state-dump/>"));
    }
    void giveBack() {
        if (system.empty()) return;
        Command op(STORAGE_DELETE);
        SoftPointer sp("Filer", system, system);
        int status = 0;
        Filer* filer = Filer::acquire(&op, status, sp);
        ASSERT_NE(filer, nullptr) << status;
        const std::string left =
            simenv::giveBack(started().world, address, held, *filer->getQuillon());
        Filer::release(filer);
        // The objects go with the case, as they go with a daemon's command.
        SblDataBank::removeAll();
        EXPECT_EQ(left, "") << "made on " << system << " and not given back";
        system.clear();
    }

  private:
    std::string system, address;
    simenv::Made held;
};

// Fails the test when the world cannot start (skips it only when the test command cannot
// provide what it needs).
#define STORAGE_WORLD_OR_SKIP() KV_REQUIRE(::storagetest::started().error)

}  // namespace storagetest
