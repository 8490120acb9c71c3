#!/usr/bin/env python3
"""Figures of the dataset commands (not a test: it prints). In the dataset scenario's host, the
management-server calls by name and the time of a member listing (start, next pages of 100,
end in one helper) over datasets of 10 and 1000 members, and of a backup listing (start, next
pages of 100, end) over 10 and 500 backup versions, each backed up on the primary and the
secondary node, with the ratio per call.

    SIMHOST=... KV_BUILD_DIR=... STORAGE_SIM=... PWSET_HELPER=... DATASET_HELPER=...
    dataset_figures.py
"""
import sys
import time
import xml.etree.ElementTree as ET

import kvhost
import dataset_test as dt

MEMBER = ("[FS]/m%d[/FS][HV]hv%d[/HV][DG]dg%d[/DG][VOL]s:/vol/v[/VOL][LUN]l%d[/LUN]"
          "[VOLPROT][/VOLPROT][QTPROT][/QTPROT][VM_TYPE][/VM_TYPE][FSTYPE]ufs[/FS_TYPE]")


class Figures(dt.Datasets):
    PREFIX = "e2e-dataset-figures-"

    def calls_by_name(self):
        return {name: n for name, n in self.calls().items() if not name.startswith("sim-")}

    def counted(self, steps):
        before = self.calls_by_name()
        started = time.monotonic()
        replies = self.steps(*steps)
        seconds = time.monotonic() - started
        for r in replies:
            self.ok(r)
        after = self.calls_by_name()
        return ({c: n - before.get(c, 0) for c, n in after.items() if n > before.get(c, 0)},
                seconds)

    def members_of(self, name, n):
        """A dataset of n member fields, written in one edit through the helper's metadata set
        (the layer keeps member fields; so they are written as the server keeps them)."""
        self.ok(self.step(67, "dn=" + name))
        fields = "".join('<owm-metadata-field><field-name>__KVX__:%d</field-name>'
                         '<field-value>%s</field-value></owm-metadata-field>'
                         % (i, MEMBER % (i, i, i, i)) for i in range(n))
        # The server's own calls, as the product sends them, over the simulator's raw request.
        lock = self.mgmt("dataset-edit-begin", "<dataset-name-or-id>%s</dataset-name-or-id>"
                         % name).findtext("edit-lock-id")
        self.mgmt("dataset-modify", "<edit-lock-id>%s</edit-lock-id><dataset-metadata>%s"
                  "</dataset-metadata>" % (lock, fields))
        self.mgmt("dataset-edit-commit", "<edit-lock-id>%s</edit-lock-id>" % lock)

    def backups_of(self, name, versions):
        self.ok(self.step(67, "dn=" + name))
        self.ok(self.step(88, "dn=" + name, "pn=pol1"))
        for v in range(1, versions + 1):
            self.mgmt("dp-backup-version-create",
                      "<dataset-name-or-id>%s</dataset-name-or-id><version-timestamp>%d"
                      "</version-timestamp><retention-type>daily</retention-type>" % (name, v))
            job = self.mgmt("dp-backup-start", "<dataset-name-or-id>%s</dataset-name-or-id>"
                            "<retention-type>daily</retention-type>" % name).findtext("job-id")
            self.mgmt("dp-job-list-iter-start", "<job-id>%s</job-id>" % job)

    def mgmt(self, call, children):
        # The children on standard input: a thousand members do not fit an argument list.
        res = self.enter("python3", "-c", MGMT_CALL, dt.OWM[0], dt.OWM[1], dt.OWM[2], call,
                         input=children, timeout=300)
        self.assertEqual(res.returncode, 0, res.stderr)
        results = ET.fromstring(res.stdout).find("results")
        self.assertEqual(results.get("status"), "passed", call + ": " + res.stdout)
        return results

    def test_figures(self):
        rows = []
        for n in (10, 1000):
            name = "fm%d" % n
            self.members_of(name, n)
            pages = [[81, "tag=last", "max=100"] for _ in range((n + 99) // 100)]
            counts, seconds = self.counted([[82, "dn=" + name]] + pages + [[80]])
            rows.append(("list_members", n, counts, seconds))
        for n in (10, 500):
            name = "fb%d" % n
            self.backups_of(name, n)
            pages = [[58, "tag=last", "max=100"] for _ in range((2 * n + 99) // 100)]
            counts, seconds = self.counted([[59, "dn=" + name]] + pages + [[57, "tag=last"]])
            rows.append(("backup_list", n, counts, seconds))
        for what in ("list_members", "backup_list"):
            small, large = [r for r in rows if r[0] == what]
            kvhost.say("%s: %d and %d (%.2f s and %.2f s, ratio %.1f)" % (
                what, small[1], large[1], small[3], large[3], large[3] / max(small[3], 1e-6)))
            for call in sorted(set(small[2]) | set(large[2])):
                a, b = small[2].get(call, 0), large[2].get(call, 0)
                kvhost.say("  %-34s %6d %6d  ratio %s" % (call, a, b,
                                                          "%.1f" % (b / a) if a else "-"))


MGMT_CALL = """\
import base64, sys, urllib.request
address, user, password, call = sys.argv[1:5]
children = sys.stdin.read()
body = ('<qapi version="1.0"><%s>%s</%s></qapi>' % (call, children, call)).encode()
req = urllib.request.Request("http://%s:8088/qapi/mgmt" % address, data=body,
                             headers={"Content-Type": "text/xml"})
req.add_header("Authorization",
               "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode())
print(urllib.request.urlopen(req, timeout=120).read().decode())
"""


if __name__ == "__main__":
    # Only the figures: the scenario's own tests, which Figures inherits, are not run here.
    sys.argv[1:] = ["Figures.test_figures"]
    kvhost.main(bool(dt.HELPER), "needs root, namespaces and DATASET_HELPER; skipped")
