#!/usr/bin/python3
"""End to end: removal of a LUN on shared storage in a host cluster, inside a simulated host,
against storage-sim.

remote_exec_helper plays a cluster of three nodes with a test cluster flavour (the product's
own flavour runs nothing on other nodes): the other nodes' commands run through /bin/sh with the
kelvane the test puts into the node directory, which records its words. The LUN is disconnected
on every other node, one after another, before it is destroyed; a node that does not answer in
time ends the command with 63, the later node is not asked and the LUN stays.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, REMOTE_EXEC_HELPER. Needs root
and namespaces.
"""

import os
import textwrap
import xml.etree.ElementTree as ET

import kvhost
import sanhost

STORAGE_SIM = os.environ.get("STORAGE_SIM", "")
PWSET_HELPER = os.environ.get("PWSET_HELPER", "")
REMOTE_EXEC_HELPER = os.environ.get("REMOTE_EXEC_HELPER", "")

TOOLS = sanhost.TOOLS
NODES = TOOLS + "/nodes"
LOG = "/tmp/nodes.log"

SYSTEMS = {"fs1": ("127.0.0.2", "root", "fs1 secret")}

SIM_CONFIG = textwrap.dedent("""\
    <storage-sim>
      <system name="fs1" address="127.0.0.2" user="root" password="fs1 secret"
              release="Cadmos Release 8.1.4: Tue Feb 03 10:00:00 PST 2026">
        <volume name="vol1" size="1g"/>
      </system>
    </storage-sim>
    """)

# The kelvane of the other nodes: records who ran it with which words; a node with a
# "slow-NODE" file does not answer in time.
NODE_KELVANE = textwrap.dedent("""\
    #!/bin/sh
    { echo "node=$KV_NODE user=$KV_USER"; for a in "$@"; do echo "arg=$a"; done; } >> /tmp/nodes.log
    if [ -e "/tmp/slow-$KV_NODE" ]; then sleep 20; fi
    echo "disconnected on $KV_NODE"
    """)

SIM_CALL = textwrap.dedent("""\
    import sys, urllib.request
    body = ('<qapi version="1.3">%s</qapi>' % sys.argv[2]).encode()
    req = urllib.request.Request("http://%s/sim" % sys.argv[1], data=body,
                                 headers={"Content-Type": "text/xml"})
    sys.stdout.write(urllib.request.urlopen(req, timeout=10).read().decode())
    """)


class RemoteExecution(sanhost.SanHostCase):
    PREFIX = "e2e-remote-exec-"
    PROGRAMS = (STORAGE_SIM, PWSET_HELPER, REMOTE_EXEC_HELPER)
    SIM_CONFIG = SIM_CONFIG
    SYSTEMS = SYSTEMS

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        nodes = os.path.join(cls.tools, "nodes")
        os.makedirs(nodes)
        path = os.path.join(nodes, "kelvane")
        with open(path, "w") as f:
            f.write(NODE_KELVANE)
        os.chmod(path, 0o755)

    def setUp(self):
        self.root = os.path.join(self.sim, "root")
        for name in ("tmp/nodes.log", "tmp/slow-node2", "tmp/slow-node3"):
            if os.path.exists(os.path.join(self.root, name)):
                os.remove(os.path.join(self.root, name))

    def luns(self):
        res = self.enter("python3", "-c", SIM_CALL, SYSTEMS["fs1"][0], "<sim-state-dump/>")
        self.assertEqual(res.returncode, 0, res.stderr)
        state = ET.fromstring(res.stdout).find("results/state")
        return {r.findtext("path") for r in state.find("luns")}

    def node_log(self):
        path = os.path.join(self.root, LOG.lstrip("/"))
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return f.read().splitlines()

    def helper(self, lun, timeout):
        return self.enter(TOOLS + "/remote_exec_helper", "fs1", lun, str(timeout), NODES,
                          "node2", "node3", timeout=120)

    @staticmethod
    def words(node, lun):
        return ["node=%s user=root" % node, "arg=storage", "arg=disconnect", "arg=-lun",
                "arg=fs1:" + lun]

    def test_every_other_node_disconnects_before_the_lun_is_destroyed(self):
        lun = "/vol/vol1/shared_lun"
        res = self.helper(lun, 30)
        self.assertEqual(res.returncode, 0, res.stdout + res.stderr)
        self.assertEqual(res.stdout,
                         "nodes node1 node2 node3\n"
                         "Disconnecting cluster node: node2\ndisconnected on node2\n"
                         "Disconnecting cluster node: node3\ndisconnected on node3\n"
                         "removed 0\n")
        # One after the other, and the LUN name is one word on each node.
        self.assertEqual(self.node_log(), self.words("node2", lun) + self.words("node3", lun))
        self.assertNotIn(lun, self.luns())

    def test_a_node_that_times_out_ends_the_command_with_63_and_the_lun_stays(self):
        lun = "/vol/vol1/shared_to"
        open(os.path.join(self.root, "tmp", "slow-node2"), "w").close()
        res = self.helper(lun, 1)
        self.assertEqual(res.returncode, 63, res.stdout + res.stderr)
        self.assertIn("job failed 63\nDisconnecting cluster node: node2\n"
                      "Remote Execution of command on slave node node2 timed out.\n", res.stdout)
        self.assertNotIn("removed", res.stdout)
        # node3 was never asked, and nothing destroyed the LUN.
        self.assertEqual(self.node_log(), self.words("node2", lun))
        self.assertIn(lun, self.luns())


if __name__ == "__main__":
    kvhost.main()
