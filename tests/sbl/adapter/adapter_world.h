// The storage systems the adapter tests talk to, started once per test process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/qapi/qapi.h"
#include "tests/sbl/storagesim_env.h"

namespace adaptertest {

// fs1: a classic system on both ports; old1 and ten1: classic systems with an API too old;
// cm1: a clustered system; sec1: HTTPS only; alt1: other ports (8080, 8443).
// avol1: volumes with qtrees and files for the volume, directory, snapshot and file
// operations; avol2: one volume whose clones fill pages of the volume list.
// net1: a classic system with replication and backup relationships, a failover partner,
// igroups, portsets, interfaces, enclaves, NFS exports and CIFS shares.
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
  <system name="net1" address="127.0.0.21" user="root" password="simpw" serial="7000000021"
          iscsi-node-name="iqn.1992-08.com.example:sn.7000000021" fcp="false"
          nfs-drained="true" cifs="started">
    <volume name="vol1" size="1g"><qtree name="q1"/><qtree name="q2"/></volume>
    <volume name="vol2" size="1g"/>
    <volume name="vol3" size="1g"/>
    <igroup name="ig_iscsi" type="iscsi" os-type="solaris" portset="ps1">
      <initiator name="iqn.1986-03.com.example:01:host1"/>
      <initiator name="iqn.1986-03.com.example:01:host2"/>
    </igroup>
    <igroup name="ig_fcp" type="fcp" os-type="linux"/>
    <portset name="ps1" type="mixed" ports="2"/>
    <portset name="ps2" type="iscsi" ports="0"/>
    <interface address="127.0.0.21" v64-address="fd00::21"/>
    <interface address="10.0.0.21"/>
    <enclave name="vf1"><address>127.0.0.22</address><address>127.0.0.23</address></enclave>
    <enclave name="vf2"/>
    <echoline source-location="net1:vol1" destination-location="fs2:vol1_m" state="source"
              status="idle" base-snapshot="fs2_vol1_m.3"/>
    <echoline source-location="net1:/vol/vol1/q1" destination-location="fs2:/vol/m/q1"
              state="source" status="idle" base-snapshot="qs.1"/>
    <echoline source-location="net1:/vol/vol1/q1" destination-location="fs3:/vol/m3/q1"
              state="mirrored" status="idle"/>
    <echoline source-location="fs9:src" destination-location="net1:vol2" state="broken-off"
              status="idle"/>
    <echoline source-location="net1:vol3" destination-location="fs2:vol3_m" state="source"
              status="transferring"/>
    <holdfast source-host="net1" source-path="/vol/vol1/-" destination-host="bk1"
              destination-path="/vol/bk/vol1" state="backed-up" status="quiescing"
              base-snapshot="bk1_bk.2"/>
    <holdfast source-host="net1" source-path="/vol/vol1/q1" destination-host="bk1"
              destination-path="/vol/bk/q1"/>
    <holdfast source-host="bk9" source-path="/vol/x/q" destination-host="net1"
              destination-path="/vol/vol2/q" state="broken-off" status="idle"/>
    <failover partner="net1b" state="CONNECTED"/>
    <option name="nfs.v3.enable" value="ON"/>
    <option name="nfs.v4.enable" value="on"/>
    <export pathname="/vol/vol1" anon="0">
      <read-only name="10.1.0.0/16"/>
      <read-write name="10.1.1.5"/>
      <read-write name="10.1.1.6" negate="true"/>
      <read-write name="10.1.1.0/24"/>
      <root name="10.1.1.5"/>
    </export>
    <export pathname="/vol/vol1/q2">
      <read-write all-hosts="true"/>
      <read-write name="10.9.9.9" negate="true"/>
      <root name="10.9.9.1"/>
    </export>
    <export pathname="/exp/alias" actual-pathname="/vol/vol2" nosuid="true">
      <read-only all-hosts="true"/>
      <read-write name="10.2.2.2"/>
    </export>
    <export pathname="/exp/alias2" actual-pathname="/vol/vol2">
      <read-write name="10.2.2.3"/>
      <read-write all-hosts="true" negate="true"/>
    </export>
    <export pathname="/vol/vol3">
      <read-write name="10.3.3.3"/>
    </export>
    <cifs-share name="s1" mount-point="/vol/vol1"/>
    <cifs-share name="s2" mount-point="/vol/vol1/"/>
    <cifs-share name="s3" mount-point="/vol/vol2" description="two"/>
    <cifs-share name="s4" mount-point="/vol/vol1"/>
  </system>
  <system name="avol1" address="127.0.0.31" user="root" password="simpw" serial="7000000031">
    <aggregate name="aggr1" size="100g"/>
    <volume name="vol1" aggregate="aggr1" size="1g">
      <qtree name="q1"/>
      <file path="etc/notes">first line</file>
      <file path="dir1/a.txt">alpha</file>
      <file path="dir1/b.txt">beta</file>
    </volume>
    <volume name="vol2" aggregate="aggr1" size="2g"><qtree name="q2"/></volume>
    <volume name="vol3" aggregate="aggr1" size="1g"/>
    <volume name="vol4" aggregate="aggr1" size="1g"/>
  </system>
  <system name="avol2" address="127.0.0.32" user="root" password="simpw" serial="7000000032">
    <volume name="base" size="1g"><file path="f">x</file></volume>
  </system>
</storage-sim>
)";

inline const char* const kHosts =
    "127.0.0.2 fs1\n127.0.0.3 old1\n127.0.0.4 ten1\n127.0.0.5 cm1\n127.0.0.6 sec1\n"
    "127.0.0.7 alt1\n127.0.0.9 down1\n127.0.0.21 net1\n127.0.0.31 avol1\n127.0.0.32 avol2\n";

struct Started {
    simenv::World world;
    credtest::Refusal error;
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

// Gives the system at address back, through an adapter initialised on it, the LUNs, snapshots
// and qtrees a case made there since before; the case fails naming what stays.
inline void giveBack(FilerQuillon& adapter, const std::string& address,
                     const simenv::Made& before) {
    const std::string left = simenv::giveBack(started().world, address, before, adapter);
    EXPECT_EQ(left, "") << "made on " << address << " and not given back";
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

// Fails the test when the systems cannot be had, naming why; skips it only when the test
// command cannot provide them (not root).
#define ADAPTER_WORLD_OR_SKIP() KV_REQUIRE(::adaptertest::started().error)

}  // namespace adaptertest
