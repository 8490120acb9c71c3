#!/usr/bin/python3
"""End to end: storage create, snap create, snap connect, snap restore, clone split start and
dataset restore failed at each of their storage calls in turn (fault_sweep.py), on a classic
system and on a holmrack (dataset restore on the classic system only: the management server is
reached from the classic host), each table a scenario of its own (named on the command line,
"snap_restore.cluster").

The hosts are the scenarios' own: storage create on the storage commands' host
(storage_commands_test: a file system on a disk group of 100 MB on vol1), the snapshot commands
on the snapshot commands' host (snap_commands_test: snap create of the UFS on a LUN, snap connect
of its snapshot under a new mount point, snap restore of the file system on a disk set, whose
three files are read after each row), the volume restore (-vbbs execute) of two file systems
made by storage create on vol1 and vol2 on the storage commands' host, clone split on the connect
host (a copy snap connect made of snap1 or hsnap1 before each row), dataset restore on the
dataset restore scenarios' host (dataset_restore_test: /mnt/db on disk set dg1 restored from
backup version V of ds1) and on a host of its kind whose /mnt/db storage create made.

Every row must fail with a numbered report and leave both sides as they were, or succeed with
the command's effect in place; a clone split failure gives the daemon's text (it has no
number), a dataset restore's is the job's result text. The table, with the figures (rows with
leftovers, rows that exit 0 wrongly, rows without a message), is printed.

Environment: SIMHOST, KV_BUILD_DIR, STORAGE_SIM, PWSET_HELPER, FILE_SYSTEMS_HELPER,
KVXCLI_CLIENT, DATASET_HELPER, and fault_sweep.py's KV_SWEEP_HOSTS and KV_SWEEP_ROWS. Needs
root and namespaces.
"""

import os
import re
import sys
import time

import clone_split_test as cst
import dataset_restore_test as drt
import fault_sweep
import kvhost
import snap_commands_test as sct
import snap_connect_test as sconn
import snap_restore_test as srt
import storage_commands_test as stc

# One attempt per storage call, so that a fault fails the call it is put on.
ONE_ATTEMPT = ('storage-api-attempts="1"', 'storage-api-retry-sleep="0"',
               'storage-api-retry-sleep-long="0"')

# The options the simulated host's mount table shows for a UFS mounted without any (its "dev="
# aside).
MOUNTED_UFS_OPTIONS = ("rw", "intr", "largefiles", "logging", "xattr", "onerror=panic")
# The LUN attribute a single-file restore of a LUN writes when it starts (name, value).
PELT_MARKER = ("@Ferrule@PeltOnline", "yes")


def without_host_igroups(diff, initiators, side="added"):
    """The difference without the igroups it adds that hold the host's initiators alone and no
    map: a complete igroup of the host stays, as after storage delete -full. With side "gone",
    without those it takes away: a complete igroup of the host may go as well."""
    other = "gone" if side == "added" else "added"
    out = dict(diff)
    for key in [k for k in diff if k.endswith(" igroups")]:
        system = key[:-len(" igroups")]
        members = {}
        for igroup, name in diff.get(system + " initiators", {}).get(side, []):
            members.setdefault(igroup, set()).add(name.lower())
        mapped = ({ig for _, ig in diff.get(system + " maps", {}).get("added", [])}
                  if side == "added" else set())
        kept = {ig[0] for ig in diff[key][side]
                if members.get(ig[0]) == initiators and ig[0] not in mapped}
        for kind in ("igroups", "initiators"):
            k = "%s %s" % (system, kind)
            if k not in out:
                continue
            entry = out.pop(k)
            rest = [e for e in entry[side] if e[0] not in kept]
            if rest or entry[other]:
                out[k] = {side: rest, other: entry[other]}
    return out


def drop_new_igroups(host):
    """Igroups made since the host came up, taken away for the next row."""
    state, _ = host.state()
    for system, kinds in state["storage"].items():
        old = {ig[0] for ig in host.baseline["storage"][system]["igroups"]}
        for name, *_ in kinds["igroups"]:
            if name not in old:
                host.api(system, "igroup-destroy", initiator_group_name=name)


# ----- storage create ---------------------------------------------------------------------------

class CreateHost(stc.StorageHost):
    PREFIX = "e2e-sweep-create-"
    SETTINGS = ONE_ATTEMPT


class StorageCreate(fault_sweep.Sweep):
    success = "file system /mnt/db created"

    def __init__(self, dialect):
        system = "sys1" if dialect == "classic" else "hr1"
        systems = {"sys1": stc.SYSTEMS["sys1"], "hr1": stc.SYSTEMS["hr1"],
                   "cl1": ("127.0.0.30:8080",) + stc.ADMIN[1:]}
        super().__init__("storage_create." + dialect, CreateHost, systems)
        self.system = system
        self.words = lambda tag: ["storage", "create", "-fs", "/mnt/db", "-filervol",
                                  system + ":/vol/vol1", "-dgsize", "100m"]

    def verify(self, host, tag, res):
        state, _ = host.state()
        wrong = []
        if self.success not in res.stdout:
            wrong.append("no success line")
        if not any(m.split("\t")[1] == "/mnt/db" for m in state["host"]["mnttab"]):
            wrong.append("/mnt/db not mounted")
        if not any(p.endswith("/db_KvLun") for p, _ in state["storage"][self.system]["maps"]):
            wrong.append("no LUN db_KvLun mapped")
        return wrong

    def undo(self, host, tag, res):
        host.enter(self.program, "storage", "delete", "-fs", "/mnt/db", "-full", timeout=600)

    def tolerate(self, diff, failed, tag):
        return without_host_igroups(diff, {stc.IQN.lower()})

    def tidy(self, host, tag):
        drop_new_igroups(host)


# ----- the snapshot commands ---------------------------------------------------------------------

class SnapSweep(fault_sweep.Sweep):
    conf = ()

    def __init__(self, command, dialect, host_class):
        super().__init__("%s.%s" % (command, dialect), host_class, dict(sct.SYSTEMS))
        self.dialect = dialect
        self.system = "sys1" if dialect == "classic" else "holm1"
        self.volume = "vol1" if dialect == "classic" else "hvol1"

    def tolerate(self, diff, failed, tag):
        # A consistency group whose commit failed stays open: the storage system ends it.
        diff = without_host_igroups(diff, {p.lower() for p in sct.FC_PORTS})
        return {k: v for k, v in diff.items()
                if not (k.endswith(" consistency groups") and not v["gone"])}

    def tidy(self, host, tag):
        drop_new_igroups(host)

    def drop(self, host, *names):
        for system, volume, snap in self.snapshots(host):
            if any(snap == n or snap.startswith(n + ".") or snap.startswith(n + sct.FALLBACK)
                   for n in names):
                host.api(system, "snapshot-delete", volume=volume, snapshot=snap)

    def snapshots(self, host):
        state, _ = host.state()
        return [(s, v, n) for s in state["storage"]
                for v, n in state["storage"][s]["snapshots"]]


class SnapCreate(SnapSweep):
    success = "Successfully created snapshot"

    def __init__(self, dialect):
        super().__init__("snap_create", dialect, sct.SnapHost)
        self.outputs = {}
        mount = "/mnt/acct" if dialect == "classic" else "/mnt/hacct"
        self.words = lambda tag: ["snap", "create", "-fs", mount, "-snapname", tag]

    def verify(self, host, tag, res):
        wrong = []
        if "%s %s on %s:/vol/%s" % (self.success, tag, self.system, self.volume) \
                not in res.stdout:
            wrong.append("no success line")
        if (self.system, self.volume, tag) not in self.snapshots(host):
            wrong.append("no snapshot %s" % tag)
        elif not os.path.exists(host.case.volume_file(self.system, self.volume, ".stoc.xml",
                                                      tag)):
            wrong.append("no table of contents in snapshot %s" % tag)
        return wrong

    def undo(self, host, tag, res):
        self.drop(host, tag)

    def failed(self, host, tag, res):
        # Rows run side by side: what each printed is kept by its tag.
        self.outputs[tag] = res.stdout + res.stderr
        return []

    def tolerate(self, diff, failed, tag):
        # A table or lock file whose deletion the storage system refused stays with the report
        # that asks for it to be deleted by hand, and so does the snapshot it was taken for.
        diff = super().tolerate(diff, failed, tag)
        output = self.outputs.get(tag, "")
        if not failed or not any(sct.message(n) in output for n in sct.LEFT_TABLE_REPORTS):
            return diff
        out = {}
        for key, entry in diff.items():
            if key.endswith(" files"):
                added = [f for f in entry["added"]
                         if f.split(":", 1)[1] not in (".stoc.xml", ".kelvane_lock")]
            elif key.endswith(" snapshots"):
                added = [sn for sn in entry["added"] if sn[1] != tag]
            else:
                added = entry["added"]
            if added or entry["gone"]:
                out[key] = {"added": added, "gone": entry["gone"]}
        return out

    def tidy(self, host, tag):
        super().tidy(host, tag)
        self.drop(host, tag)
        state, _ = host.state()
        for entry in state["storage"][self.system]["files"]:
            volume, name = entry.split(":", 1)
            if name in (".stoc.xml", ".kelvane_lock"):
                host.api(self.system, "file-delete-file", path="/vol/%s/%s" % (volume, name))


class ConnectHost(sconn.ConnectHost):
    """The connect scenarios' host with a snapshot of the holmrack's file system too."""
    PREFIX = "e2e-sweep-connect-"

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", sct.KELVANE, "snap", "create",
                         "-fs", "/mnt/hacct", "-snapname", "hsnap1", timeout=600)
        if res.returncode != 0:
            raise RuntimeError("snap create hsnap1: " + res.stdout + res.stderr)
        cls.baseline = cls.world()


class SnapConnect(SnapSweep):
    success = "Successfully connected to snapshot"
    conf = ('san-clone-method="optimal"', 'cleanup-on-failure="on"')

    def __init__(self, dialect):
        super().__init__("snap_connect", dialect, ConnectHost)
        self.systems = dict(sconn.SYSTEMS)
        if dialect == "classic":
            self.mount, snap, self.data = "/mnt/acct", sconn.SNAP1, sconn.SNAPSHOT_DATA
        else:
            self.mount, snap, self.data = ("/mnt/hacct", "holm1:/vol/hvol1:hsnap1",
                                           "rows of /mnt/hacct\n")
        self.words = lambda tag: ["snap", "connect", "-fs", self.mount, self.mount + "_sw",
                                  "-snapname", snap]

    def verify(self, host, tag, res):
        wrong = []
        if self.success not in res.stdout:
            wrong.append("no success line")
        got = host.read(self.mount + "_sw/table.dat")
        if got != self.data:
            wrong.append("the copy holds %r" % got)
        return wrong

    def undo(self, host, tag, res):
        host.case.put_back()


class SnapRestore(SnapSweep):
    success = "Successfully restored snapshot"
    prepares = True
    FILES = ("table.dat", "index.dat", "log.dat")

    def __init__(self, dialect):
        super().__init__("snap_restore", dialect, srt.RestoreHost)
        self.mount = "/mnt/data" if dialect == "classic" else "/mnt/hdata"
        self.words = lambda tag: ["snap", "restore", "-fs", self.mount, "-snapname", tag]

    def write(self, host, text):
        res = host.enter("/bin/sh", "-c", 'for f in %s; do echo "%s $f" > "%s/$f"; done'
                         % (" ".join(self.FILES), text, self.mount))
        if res.returncode != 0:
            raise kvhost.Failure("writing %s: %s" % (self.mount, res.stderr))

    def read(self, host):
        return {f: host.read("%s/%s" % (self.mount, f)) for f in self.FILES}

    def expect(self, text):
        return {f: "%s %s\n" % (text, f) for f in self.FILES}

    def prepare(self, host, tag):
        self.write(host, "as in " + tag)
        res = host.enter(self.program, "snap", "create", "-fs", self.mount, "-snapname", tag,
                         timeout=600)
        if res.returncode != 0:
            raise kvhost.Failure("snap create %s: %s%s" % (tag, res.stdout, res.stderr))
        self.write(host, "changed after " + tag)

    def verify(self, host, tag, res):
        wrong = []
        if "%s %s on %s:/vol/%s" % (self.success, tag, self.system, self.volume) \
                not in res.stdout:
            wrong.append("no success line")
        if self.read(host) != self.expect("as in " + tag):
            wrong.append("the files hold %r" % self.read(host))
        return wrong

    def failed(self, host, tag, res):
        data = self.read(host)
        return [] if data == self.expect("changed after " + tag) else [
            "the files hold %r after the failure" % data]

    def same_entry(self, old, new):
        return self.same_entry_of(self.mount, old, new)

    @staticmethod
    def same_entry_of(mount, old, new):
        """Whether new is old's vfstab entry of the restored mount point written again with
        the mount options the snapshot recorded (those the mount table showed) in place of
        "-": the activation that mounts it again writes the entry that way, with the same
        effect at the next boot."""
        old, new = old.split("\t"), new.split("\t")
        return len(old) == len(new) == 7 and old[:6] == new[:6] and old[2] == mount \
            and old[6] == "-" and new[6] == ",".join(MOUNTED_UFS_OPTIONS)

    def tolerate(self, diff, failed, tag):
        diff = super().tolerate(diff, failed, tag)
        entry = diff.get("host vfstab")
        if entry and len(entry["gone"]) == len(entry["added"]) == 1 and \
                self.same_entry(entry["gone"][0], entry["added"][0]):
            diff = {k: v for k, v in diff.items() if k != "host vfstab"}
        # The marker a single-file restore writes on the live LUN as it starts stays when the
        # restore call itself is refused: no call of the product takes it away again.
        key = "%s lun attributes" % self.system
        if failed and key in diff:
            entry = diff.pop(key)
            added = [a for a in entry["added"] if tuple(a[1:]) != PELT_MARKER]
            if added or entry["gone"]:
                diff[key] = {"added": added, "gone": entry["gone"]}
        # A failed restore keeps its rollback snapshot; so does a restore that succeeded when
        # the snapshot's deletion failed (the recovery log names it).
        key = "%s snapshots" % self.system
        if key not in diff:
            return diff
        out = dict(diff)
        entry = out.pop(key)
        rest = [s for s in entry["added"] if not srt.ROLLBACK.search(s[1][len(tag):]) or
                not s[1].startswith(tag)]
        if rest or entry["gone"]:
            out[key] = {"added": rest, "gone": entry["gone"]}
        return out

    def tidy(self, host, tag):
        super().tidy(host, tag)
        self.drop(host, tag)


class TwoVolumeHost(CreateHost):
    """The storage commands' host with vol2 beside vol1 on the classic system and the holmrack,
    and on each a file system made by storage create on either volume: /mnt/db and /mnt/db2
    (sys1), /mnt/hdb and /mnt/hdb2 (hr1)."""
    PREFIX = "e2e-sweep-vbbs-"
    SIM_CONFIG = stc.SIM_CONFIG.replace('<volume name="vol1" size="8g"/>',
                                        '<volume name="vol1" size="8g"/>'
                                        '<volume name="vol2" size="8g"/>')
    MOUNTS = {"sys1": ("/mnt/db", "/mnt/db2"), "hr1": ("/mnt/hdb", "/mnt/hdb2")}

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        for system, mounts in cls.MOUNTS.items():
            for mount, volume in zip(mounts, ("vol1", "vol2")):
                res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KELVANE, "storage",
                                 "create", "-fs", mount, "-filervol",
                                 "%s:/vol/%s" % (system, volume), "-dgsize", "16m",
                                 timeout=600)
                if res.returncode != 0:
                    raise RuntimeError("storage create %s: %s%s" % (mount, res.stdout,
                                                                      res.stderr))


# What a volume restore that failed after it changed a volume names to finish: the restore by
# LUN after a stop part way, the same restore again after a revert whose host entities did not
# all come up.
VBBS_FINISH = re.compile(r"^\tTo finish, (?:restore by LUN|run the restore again):\n"
                         r"\t\t(kelvane .*)$", re.M)


class VolumeRestoreSweep(SnapSweep):
    """snap restore -vbbs execute of two file systems on two volumes of one system, each made
    by storage create. A failure either leaves the data and the host as they were, or names
    what it left (the volumes restored, the host entities off line) with the command that
    finishes, which the row runs: then the data is the snapshot's and every file system is
    mounted. Of the rollback snapshots only one whose deletion failed may stay, named with
    the command that deletes it."""
    success = "Successfully restored snapshot"
    prepares = True

    def __init__(self, dialect):
        fault_sweep.Sweep.__init__(self, "snap_restore_vbbs." + dialect, TwoVolumeHost,
                                   {"sys1": stc.SYSTEMS["sys1"], "hr1": stc.SYSTEMS["hr1"]})
        self.dialect = dialect
        self.system = "sys1" if dialect == "classic" else "hr1"
        self.mounts = TwoVolumeHost.MOUNTS[self.system]
        self.words = lambda tag: ["snap", "restore", "-fs", *self.mounts, "-snapname",
                                  "%s:/vol/vol1:%s" % (self.system, tag), "-vbbs", "execute",
                                  "-force", "-noprompt"]
        # What each row printed, by its tag (rows run side by side).
        self.outputs = {}

    def write(self, host, text):
        for m in self.mounts:
            res = host.cls.relay.run(["/bin/sh", "-c", 'echo "$1" > "$2/table.dat"', "sh",
                                      text, m])
            if res.returncode != 0:
                raise kvhost.Failure("writing %s: %s" % (m, res.stdout + res.stderr))

    def data(self, host):
        return {m: host.read(m + "/table.dat") for m in self.mounts}

    def mounted(self, host):
        state, _ = host.state()
        on = {m.split("\t")[1] for m in state["host"]["mnttab"]}
        return [m for m in self.mounts if m in on]

    def prepare(self, host, tag):
        self.write(host, "as in " + tag)
        res = host.enter(self.program, "snap", "create", "-fs", *self.mounts, "-snapname", tag,
                         timeout=600)
        if res.returncode != 0:
            raise kvhost.Failure("snap create %s: %s%s" % (tag, res.stdout, res.stderr))
        self.write(host, "changed after " + tag)

    def restored(self, host, tag):
        wrong = []
        if self.data(host) != {m: "as in %s\n" % tag for m in self.mounts}:
            wrong.append("the files hold %r" % self.data(host))
        if self.mounted(host) != list(self.mounts):
            wrong.append("mounted: %s" % self.mounted(host))
        return wrong

    def verify(self, host, tag, res):
        self.outputs[tag] = res.stdout + res.stderr
        wrong = [] if "%s %s on 2 filer volumes" % (self.success, tag) in res.stdout else [
            "no success line"]
        return wrong + self.restored(host, tag)

    def failed(self, host, tag, res):
        out = res.stdout + res.stderr
        self.outputs[tag] = out
        wrong = []
        # The rollback snapshots: one stays only when its deletion failed, and is named.
        for system, volume, snap in self.snapshots(host):
            if snap.startswith(tag) and srt.ROLLBACK.search(snap[len(tag):]):
                name = "%s:/vol/%s:%s" % (system, volume, snap)
                if "snap delete " + name not in out:
                    wrong.append("rollback snapshot %s left unnamed" % name)
                elif getattr(res, "fault_call", "") != "snapshot-delete":
                    wrong.append("rollback snapshot %s kept" % name)
        finish = VBBS_FINISH.search(res.stdout)
        if finish is None:
            if self.data(host) != {m: "changed after %s\n" % tag for m in self.mounts}:
                wrong.append("the files hold %r after the failure" % self.data(host))
            if self.mounted(host) != list(self.mounts):
                wrong.append("left off line unnamed: mounted %s" % self.mounted(host))
            return wrong
        # Each entity off line is named as it is.
        on = self.mounted(host)
        for m in self.mounts:
            if ("\t\tfile system %s\n" % m in res.stdout) == (m in on):
                wrong.append("%s %s, named so or not" % (m, "mounted" if m in on else
                                                         "not mounted"))
        words = finish.group(1).split()[1:]
        done = host.enter(self.program, *words, timeout=900)
        if done.returncode != 0:
            return wrong + ["%r failed: %s" % (finish.group(1),
                                               (done.stdout + done.stderr)[-300:])]
        return wrong + ["once finished: " + w for w in self.restored(host, tag)]

    def tolerate(self, diff, failed, tag):
        # The rollback snapshots are judged by failed. A complete igroup of the host may stay,
        # and so may a consistency group whose commit failed (the storage system ends it).
        diff = without_host_igroups(diff, {stc.IQN.lower()})
        diff = {k: v for k, v in diff.items()
                if not (k.endswith(" consistency groups") and not v["gone"])}
        # A table of contents the restore brought back and could not delete stays on the live
        # volume with the warning that asks for its deletion by hand.
        output = self.outputs.get(tag, "")
        out = {}
        for key, entry in diff.items():
            if key.endswith(" snapshots"):
                added = [sn for sn in entry["added"] if not sn[1].startswith(tag)]
            elif key.endswith(" files"):
                system = key[:-len(" files")]
                added = [f for f in entry["added"] if not (
                    f.split(":", 1)[1] == ".stoc.xml" and
                    "Could not delete .stoc.xml from %s:/vol/%s." % (system, f.split(":")[0])
                    in output)]
            else:
                added = entry["added"]
            if added or entry["gone"]:
                out[key] = {"added": added, "gone": entry["gone"]}
        # A vfstab entry written again with the options the mount table showed (as in the
        # one-volume table).
        entry = out.get("host vfstab")
        if entry:
            by_mount = lambda lines: {l.split("\t")[2]: l for l in lines if l.count("\t") == 6}
            gone, added = by_mount(entry["gone"]), by_mount(entry["added"])
            if len(gone) == len(entry["gone"]) and set(gone) == set(added) and all(
                    SnapRestore.same_entry_of(m, gone[m], added[m]) for m in gone):
                out.pop("host vfstab")
        return out

    def tidy(self, host, tag):
        super().tidy(host, tag)
        self.drop(host, tag)
        state, _ = host.state()
        for entry in state["storage"][self.system]["files"]:
            volume, name = entry.split(":", 1)
            if name == ".stoc.xml" and entry not in host.baseline["storage"][self.system]["files"]:
                host.api(self.system, "file-delete-file", path="/vol/%s/%s" % (volume, name))


class SnapRestoreFile(SnapRestore):
    """snap restore -file of a file on an NFS mount (the qtree sys1:/vol/nfsv/qtn at /mnt/nfs,
    named by the snapshot's full name; the holmrack's holm1:/hnfs/hq at /mnt/hnfs, by its short
    name, which the restore finds through the volume behind the junction path). A failure
    leaves the file as it was and names each rollback snapshot it keeps with the command that
    deletes it, which the row runs; a success brings back the snapshot's text."""

    def __init__(self, dialect):
        SnapSweep.__init__(self, "snap_restore_file", dialect, srt.RestoreHost)
        self.mount = "/mnt/nfs" if dialect == "classic" else "/mnt/hnfs"
        self.system, self.volume = sct.NFS[self.mount][:2]
        self.file = self.mount + "/rb.txt"
        prefix = "%s:/vol/%s:" % (self.system, self.volume) if dialect == "classic" else ""
        self.words = lambda tag: ["snap", "restore", "-file", self.file, "-snapname",
                                  prefix + tag]

    def write(self, host, text):
        res = host.enter("/bin/sh", "-c", 'echo "$1" > "$2"', "sh", text, self.file)
        if res.returncode != 0:
            raise kvhost.Failure("writing %s: %s" % (self.file, res.stderr))

    def prepare(self, host, tag):
        self.write(host, "as in " + tag)
        res = host.enter(self.program, "snap", "create", "-fs", self.mount, "-snapname", tag,
                         timeout=600)
        if res.returncode != 0:
            raise kvhost.Failure("snap create %s: %s%s" % (tag, res.stdout, res.stderr))
        self.write(host, "changed after " + tag)

    def verify(self, host, tag, res):
        wrong = []
        if "%s %s on %s:/vol/%s" % (self.success, tag, self.system, self.volume) \
                not in res.stdout:
            wrong.append("no success line")
        if host.read(self.file) != "as in %s\n" % tag:
            wrong.append("the file holds %r" % host.read(self.file))
        return wrong + self.finish(host, res)

    def failed(self, host, tag, res):
        data = host.read(self.file)
        wrong = [] if data == "changed after %s\n" % tag else [
            "the file holds %r after the failure" % data]
        return wrong + self.finish(host, res)

    def finish(self, host, res):
        """The rollback snapshots the restore kept, each named with the command that deletes
        it: the row runs those commands, which must work; a rollback snapshot left unnamed
        stays for the row's comparison to find."""
        wrong = []
        for words in fault_sweep.FINISH.findall(res.stdout + res.stderr):
            done = host.enter(self.program, *words.split(), timeout=600)
            if done.returncode != 0:
                wrong.append("%r failed: %s" % (words, (done.stdout + done.stderr)[-300:]))
        return wrong

    def tolerate(self, diff, failed, tag):
        # A success may keep its rollback snapshot as the snap restore table allows (its
        # deletion failed; the recovery log names it); a failure must name what it keeps (see
        # finish).
        if failed:
            return SnapSweep.tolerate(self, diff, failed, tag)
        return super().tolerate(diff, failed, tag)


# ----- dataset restore and clone split ----------------------------------------------------------

class CloneSplitHost(ConnectHost):
    """The connect sweeps' host with the daemon password stored for kelvane clone split."""
    PREFIX = "e2e-sweep-split-"

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        cls.must(cls.SIMHOST, "enter", cls.sim, "--", sct.TOOLS + "/pwset_helper",
                 "KVX_DAEMON", "kvx-daemon", "1", input=cst.DAEMON_PASSWORD + "\n")
        # The daemon reads its password at its start.
        kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", sct.KVD, "stop", timeout=300)
        res = cls.must(cls.SIMHOST, "enter", cls.sim, "--", sct.KVD, "start")
        if "Successfully started daemon\n" not in res.stdout:
            raise RuntimeError("kelvaned start: " + res.stdout + res.stderr)


class DatasetRestoreHost(drt.RestoreHost):
    """The dataset restore scenarios' host after one restore of /mnt/db: the first restore maps
    the restored LUNs to an igroup of the host's own and writes the file system's vfstab entry
    with its mount options, which every later restore keeps as they are."""
    PREFIX = "e2e-sweep-dsrestore-"

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        res = drt.kelvane_restore(lambda *words, **kw: kvhost.run(
            cls.SIMHOST, "enter", cls.sim, "--", *words, **kw), cls.version)
        if res.returncode != 0 or "[completed]" not in res.stderr:
            raise RuntimeError("dataset restore: " + res.stdout + res.stderr)
        cls.write("/mnt/db", DatasetRestoreSweep.CHANGED)


class CreatedFileSystemHost(drt.RestoreHost):
    """The dataset restore scenarios' host with /mnt/db made by storage create instead (the disk
    set db_KvDg on the LUN db_KvLun of vol1), the only member of ds1 (added through the
    product), backed up as version V, the data changed after."""

    @classmethod
    def _bring_up(cls):
        super(drt.RestoreHost, cls)._bring_up()
        enter = (cls.SIMHOST, "enter", cls.sim, "--")
        cls.must(*enter, "/bin/sh", "-c", 'printf "$1" >> /etc/hosts', "sh",
                 "%s\towm1\n" % drt.OWM[0])
        cls.must(*enter, drt.TOOLS + "/pwset_helper", "owm1", drt.OWM[1], "1",
                 input=drt.OWM[2] + "\n")
        cls.must(*enter, drt.TOOLS + "/pwset_helper", "KVX_DAEMON", "kvx-daemon", "1",
                 input=drt.DAEMON_PASSWORD + "\n")
        cls.conf = os.path.join(cls.sim, "root", drt.CONF.lstrip("/"))
        with open(cls.conf) as f:
            cls.conf_text = f.read()
        cls.conf_now = None
        cls.configure()
        cls.daemon = True
        res = kvhost.run(*enter, drt.KELVANE, "storage", "create", "-fs", "/mnt/db",
                         "-filervol", "sys1:/vol/vol1", "-dgsize", "16m", timeout=600)
        if res.returncode != 0:
            raise RuntimeError("storage create: " + res.stdout + res.stderr)
        cls.must_ok(cls.step_of(83, "dn=ds1", "ap=6:/mnt/db"))
        cls.write("/mnt/db", DatasetRestoreSweep.BACKUP)
        time.sleep(1.1)  # a version is the host time in seconds
        start = cls.step_of(52, "dn=ds1", "rt=1")
        cls.must_ok(start)
        cls.version = int(start.texts("BackupVersion")[0])
        cls.must_ok(cls.step_of(64, "dn=ds1", "bv=%d" % cls.version))
        cls.write("/mnt/db", DatasetRestoreSweep.CHANGED)


class CreatedDatasetRestoreHost(DatasetRestoreHost, CreatedFileSystemHost):
    """The host above after one restore of /mnt/db, as DatasetRestoreHost."""
    PREFIX = "e2e-sweep-dscreated-"


class DatasetRestoreSweep(fault_sweep.Sweep):
    """dataset restore of /mnt/db in place from vol1's backup snapshot, judged at the job's
    end: the command answers with the job's tag at once; the row's outcome is what
    `dataset job_status -result` gives once the job has ended."""
    success = "The operation completed successfully."
    BACKUP, CHANGED = "as in the backup", "changed after the backup"

    def __init__(self, name="dataset_restore.classic", host_class=DatasetRestoreHost):
        super().__init__(name, host_class, {"sys1": drt.RestoreHost.SYSTEMS["sys1"]})
        self.words = lambda tag: None

    def run_command(self, host, tag):
        return drt.kelvane_restore(host.enter, host.case.version)

    def message_given(self, res):
        # The job's failure text, as the restore's report wrote it, on standard error.
        return bool(res.stderr.split("]\n", 1)[-1].strip())

    def prepare(self, host, tag):
        host.case.write("/mnt/db", self.CHANGED)

    def mounted(self, host):
        return "/mnt/db" in host.case.mounted()

    def verify(self, host, tag, res):
        wrong = []
        if self.success not in res.stdout:
            wrong.append("no success line")
        if "[completed]" not in res.stderr:
            wrong.append("the job %s" % res.stderr.strip())
        if not self.mounted(host):
            wrong.append("/mnt/db not mounted")
        elif host.case.read("/mnt/db") != self.BACKUP:
            wrong.append("/mnt/db holds %r" % host.case.read("/mnt/db"))
        return wrong

    def failed(self, host, tag, res):
        if not self.mounted(host):
            return ["/mnt/db not mounted"]
        wrong = []
        # A failed job leaves the data as it was: the backup's data under a failure is a
        # restore that went through, reported as failed.
        data = host.case.read("/mnt/db")
        if data != self.CHANGED:
            wrong.append("failed, yet /mnt/db holds %r" % data)
        # A failure that left the data as it was needs no rollback snapshot: one stays only
        # when its deletion failed, named with the command that deletes it.
        state, _ = host.state()
        old = set(host.baseline["storage"]["sys1"]["snapshots"])
        out = res.stdout + res.stderr
        for volume, snap in state["storage"]["sys1"]["snapshots"]:
            name = "sys1:/vol/%s:%s" % (volume, snap)
            if (volume, snap) in old or not srt.ROLLBACK.search(snap):
                continue
            if "snap delete " + name not in out:
                wrong.append("rollback snapshot %s left unnamed" % name)
            elif getattr(res, "fault_call", "") != "snapshot-delete":
                wrong.append("rollback snapshot %s kept" % name)
        return wrong

    def undo(self, host, tag, res):
        self.prepare(host, tag)

    def tolerate(self, diff, failed, tag):
        # An igroup of the host's own may stay, and so may a consistency group whose commit
        # failed (the storage system ends it), as in the snapshot tables.
        diff = without_host_igroups(diff, {p.lower() for p in sct.FC_PORTS})
        diff = {k: v for k, v in diff.items()
                if not (k.endswith(" consistency groups") and not v["gone"])}
        # A restore keeps its rollback snapshot when it cannot delete it (a failure names it:
        # see failed).
        key = "sys1 snapshots"
        if key not in diff:
            return diff
        out = dict(diff)
        entry = out.pop(key)
        rest = [s for s in entry["added"] if not srt.ROLLBACK.search(s[1])]
        if rest or entry["gone"]:
            out[key] = {"added": rest, "gone": entry["gone"]}
        return out

    def tidy(self, host, tag):
        drop_new_igroups(host)
        state, _ = host.state()
        old = set(host.baseline["storage"]["sys1"]["snapshots"])
        for volume, snap in state["storage"]["sys1"]["snapshots"]:
            if (volume, snap) not in old and srt.ROLLBACK.search(snap):
                host.api("sys1", "snapshot-delete", volume=volume, snapshot=snap)


class CloneSplitSweep(SnapSweep):
    """clone split start -f of the copy snap connect made of a snapshot: a LUN clone on the
    classic system, a volume clone on the holmrack (which refuses to split LUN clones). A
    failure prints the daemon's text for its step and no "is started" line, and the copy
    stays a clone; a success splits it."""
    success = "is started"
    prepares = True

    def __init__(self, dialect):
        super().__init__("clone_split", dialect, CloneSplitHost)
        self.systems = dict(sconn.SYSTEMS)
        if dialect == "classic":
            self.source, self.snap, self.method = "/mnt/acct", sconn.SNAP1, "lunclone"
        else:
            self.source, self.snap, self.method = ("/mnt/hacct", "holm1:/vol/hvol1:hsnap1",
                                                   "optimal")
        self.copy = self.source + "_cs"
        self.words = lambda tag: ["clone", "split", "start", "-fs", self.copy, "-f"]

    def prepare(self, host, tag):
        host.case.configure('san-clone-method="%s"' % self.method, *cst.SPLIT_OFF)
        res = host.enter(self.program, "snap", "connect", "-fs", self.source, self.copy,
                         "-snapname", self.snap, timeout=600)
        if res.returncode != 0:
            raise kvhost.Failure("snap connect %s: %s%s" % (self.copy, res.stdout, res.stderr))

    def clones(self, host):
        """The copy's clones: LUNs with a backing snapshot, volumes with a parent."""
        state = host.sim_call(self.system, "<sim-state-dump/>").find("state")
        luns = [r.findtext("path") for r in state.find("luns")
                if not r.findtext("snapshot") and r.findtext("backing-snapshot") and
                r.findtext("path") not in host.case.baseline["storage"][self.system]["luns"]]
        volumes = [r.findtext("name") for r in state.find("volumes")
                   if r.findtext("clone-parent") and r.findtext("name") not in
                   host.case.baseline["storage"][self.system]["volumes"]]
        return luns + volumes

    def verify(self, host, tag, res):
        wrong = []
        if '\tClone-Split for "%s" is started\n' % self.copy not in res.stdout:
            wrong.append("no start line")
        deadline = time.monotonic() + 120
        while self.clones(host) and time.monotonic() < deadline:
            time.sleep(1)
        if self.clones(host):
            wrong.append("still clones: %s" % self.clones(host))
        return wrong

    def message_given(self, res):
        # The daemon's text alone, without a number (the client prints it as it is).
        text = "\n".join(l for l in (res.stdout + res.stderr).splitlines()
                          if l.strip() and not l.startswith("Job ID: "))
        return bool(text.strip())

    def failed(self, host, tag, res):
        return [] if self.clones(host) else ["the copy was split"]

    def undo(self, host, tag, res):
        # A split cannot be taken back: the row's state began with an unsplit copy, so the
        # split one makes way for another.
        host.case.put_back()
        self.prepare(host, tag)

    def tidy(self, host, tag):
        super().tidy(host, tag)
        host.case.put_back()


# ----- the removals, storage connect and snap delete ---------------------------------------------

KELVANE = "/opt/TSLYkelvane/bin/kelvane"


class DbHost(CreateHost):
    """The storage commands' host with /mnt/db made (storage create on vol1 of the classic
    system and of the holmrack) and a snapshot "base" of each."""
    PREFIX = "e2e-sweep-removal-"

    @classmethod
    def _bring_up(cls):
        super()._bring_up()
        for system in ("sys1", "hr1"):
            mount = "/mnt/db" if system == "sys1" else "/mnt/hdb"
            for words in (["storage", "create", "-fs", mount, "-filervol", system + ":/vol/vol1",
                           "-dgsize", "100m"],
                          ["snap", "create", "-fs", mount, "-snapname", "base"]):
                res = kvhost.run(cls.SIMHOST, "enter", cls.sim, "--", KELVANE, *words,
                                 timeout=600)
                if res.returncode != 0:
                    raise RuntimeError(" ".join(words) + ": " + res.stdout + res.stderr)


class RemovalSweep(fault_sweep.Sweep):
    """A command that takes storage away from the host, judged by its clean run. The host
    starts without /mnt/db; prepare makes what the row takes away."""
    removal = True
    prepares = True
    host = CreateHost
    # The numbered reports a success prints by design.
    warnings = set()

    def __init__(self, command, dialect):
        systems = {"sys1": stc.SYSTEMS["sys1"], "hr1": stc.SYSTEMS["hr1"]}
        super().__init__("%s.%s" % (command, dialect), self.host, systems)
        self.system = "sys1" if dialect == "classic" else "hr1"
        self.lun = self.system + ":/vol/vol1/db_KvLun"

    def kv(self, host, *words, check=True):
        res = host.enter(self.program, *words, timeout=600)
        if check and res.returncode != 0:
            raise kvhost.Failure("%s: %s%s" % (" ".join(words), res.stdout, res.stderr))
        return res

    def create(self, host, mount="/mnt/db"):
        self.kv(host, "storage", "create", "-fs", mount, "-filervol", self.system + ":/vol/vol1",
                "-dgsize", "100m")

    def success_line(self, tag):
        return self.success

    def verify(self, host, tag, res):
        wrong = []
        if self.success_line(tag) not in res.stdout:
            wrong.append("no success line")
        reports = set(fault_sweep.NUMBERED.findall(res.stdout + res.stderr)) - self.warnings
        if reports:
            wrong.append("reports on a success: " + " ".join(sorted(reports)))
        return wrong

    def tolerate(self, diff, failed, tag):
        # A complete igroup of the host may stay or go (its destroy is housekeeping).
        diff = without_host_igroups(diff, {stc.IQN.lower()})
        return without_host_igroups(diff, {stc.IQN.lower()}, side="gone")

    def tidy(self, host, tag):
        """Back to the host's bring-up: what the row's set-up made goes too."""
        state, _ = host.state()
        mounted = {m.split("\t")[1] for m in state["host"]["mnttab"]}
        for mount in sorted(mounted - {m.split("\t")[1]
                                       for m in host.baseline["host"]["mnttab"]}):
            words = ["snap", "disconnect"] if mount.endswith("_c") else ["storage", "delete"]
            self.kv(host, *words, "-fs", mount, "-full", check=False)
        state, _ = host.state()
        for system, kinds in state["storage"].items():
            base = host.baseline["storage"][system]
            for path, igroup in sorted(set(kinds["maps"]) - set(base["maps"])):
                host.api(system, "lun-unmap", path=path, initiator_group=igroup)
            for path, *_ in sorted(set(kinds["luns"]) - set(base["luns"])):
                host.api(system, "lun-destroy", path=path, force="true")
            for name, *_ in sorted(set(kinds["volumes"]) - set(base["volumes"])):
                host.api(system, "volume-offline", name=name)
                host.api(system, "volume-destroy", name=name)
            for volume, snap in sorted(set(kinds["snapshots"]) - set(base["snapshots"])):
                host.api(system, "snapshot-delete", volume=volume, snapshot=snap)
        drop_new_igroups(host)
        state, _ = host.state()
        if state["host"]["disk sets"] != host.baseline["host"]["disk sets"] or \
                state["host"]["files"] != host.baseline["host"]["files"]:
            host.cls.relay.run(["devfsadm", "-C"], timeout=120)


class StorageDelete(RemovalSweep):
    def __init__(self, dialect):
        super().__init__("storage_delete", dialect)
        self.success = "LUN %s ... deleted" % self.lun
        self.words = lambda tag: ["storage", "delete", "-fs", "/mnt/db", "-full"]

    def prepare(self, host, tag):
        self.create(host)


class StorageDisconnect(RemovalSweep):
    # "Please save information provided by this command."
    warnings = {"0001-669"}

    def __init__(self, dialect):
        super().__init__("storage_disconnect", dialect)
        self.success = "LUN %s ... disconnected" % self.lun
        self.words = lambda tag: ["storage", "disconnect", "-fs", "/mnt/db"]

    def prepare(self, host, tag):
        self.create(host)


class StorageConnect(RemovalSweep):
    """storage connect of /mnt/db after its disconnect: the LUN the user kept comes back."""
    removal = False

    def __init__(self, dialect):
        super().__init__("storage_connect", dialect)
        self.success = "LUN %s connected" % self.lun
        self.words = lambda tag: ["storage", "connect", "-fs", "/mnt/db", "-hostvol",
                                  "db_KvDg/d0", "-lun", self.lun]

    def prepare(self, host, tag):
        self.create(host)
        self.kv(host, "storage", "disconnect", "-fs", "/mnt/db")

    def verify(self, host, tag, res):
        wrong = super().verify(host, tag, res)
        state, _ = host.state()
        if not any(m.split("\t")[1] == "/mnt/db" for m in state["host"]["mnttab"]):
            wrong.append("/mnt/db not mounted")
        return wrong

    def undo(self, host, tag, res):
        self.kv(host, "storage", "disconnect", "-fs", "/mnt/db")


class SnapDisconnect(RemovalSweep):
    """snap disconnect of the copy that snap connect made of /mnt/db from its snapshot."""
    host = DbHost

    def __init__(self, dialect):
        super().__init__("snap_disconnect", dialect)
        self.mount = "/mnt/db" if dialect == "classic" else "/mnt/hdb"
        # The copy's LUN clone goes last.
        self.success = "%s_KvLun_0 ... deleted" % self.mount[len("/mnt/"):]
        self.words = lambda tag: ["snap", "disconnect", "-fs", self.mount + "_c"]

    def prepare(self, host, tag):
        self.kv(host, "snap", "connect", "-fs", self.mount, self.mount + "_c", "-snapname",
                self.system + ":/vol/vol1:base", "-autorename")


class SnapDisconnectVolumeClone(RemovalSweep):
    """snap disconnect of the copy that snap connect made of /mnt/db from its snapshot through a
    volume clone: the copy's LUN goes with the clone, the clone last, on both dialects. A failed
    destroy of the clone, a failed check before it or a failed read of its table of contents
    leaves it with its LUN, named with the snap disconnect -lun that removes both."""
    host = DbHost

    def __init__(self, dialect):
        super().__init__("snap_disconnect_vclone", dialect)
        self.mount = "/mnt/db" if dialect == "classic" else "/mnt/hdb"
        self.success = "\t - deleting volume clone ... %s:/vol/%s  done\n" % (
            self.system, "Kelvane_vol1_volume_clone_from_base_snapshot")
        self.words = lambda tag: ["snap", "disconnect", "-fs", self.mount + "_c"]

    def prepare(self, host, tag):
        self.kv(host, "snap", "connect", "-fs", self.mount, self.mount + "_c", "-snapname",
                self.system + ":/vol/vol1:base", "-autorename", "-clone", "optimal")


class SnapDelete(RemovalSweep):
    """snap delete of two snapshots of /mnt/db, the second named short."""
    host = DbHost

    def __init__(self, dialect):
        super().__init__("snap_delete", dialect)
        self.mount = "/mnt/db" if dialect == "classic" else "/mnt/hdb"
        self.words = lambda tag: ["snap", "delete", self.system + ":/vol/vol1:" + tag + "a",
                                  tag + "b"]

    def prepare(self, host, tag):
        for name in (tag + "a", tag + "b"):
            self.kv(host, "snap", "create", "-fs", self.mount, "-snapname", name)

    def success_line(self, tag):
        # Each snapshot's line: a failed deletion does not stop the next one, so a failure may
        # print the other's line.
        return "deleted snapshot %s:/vol/vol1:%sb" % (self.system, tag)

    def verify(self, host, tag, res):
        wrong = super().verify(host, tag, res)
        if "deleted snapshot %s:/vol/vol1:%sa" % (self.system, tag) not in res.stdout:
            wrong.append("no line for the first snapshot")
        return wrong


SWEEPS = {
    "storage_create.classic": lambda: StorageCreate("classic"),
    "storage_create.cluster": lambda: StorageCreate("cluster"),
    "snap_create.classic": lambda: SnapCreate("classic"),
    "snap_create.cluster": lambda: SnapCreate("cluster"),
    "snap_connect.classic": lambda: SnapConnect("classic"),
    "snap_connect.cluster": lambda: SnapConnect("cluster"),
    "snap_restore.classic": lambda: SnapRestore("classic"),
    "snap_restore.cluster": lambda: SnapRestore("cluster"),
    "snap_restore_file.classic": lambda: SnapRestoreFile("classic"),
    "snap_restore_file.cluster": lambda: SnapRestoreFile("cluster"),
    "snap_restore_vbbs.classic": lambda: VolumeRestoreSweep("classic"),
    "snap_restore_vbbs.cluster": lambda: VolumeRestoreSweep("cluster"),
    # dataset restore and clone split
    "dataset_restore.classic": DatasetRestoreSweep,
    "dataset_restore_created.classic": lambda: DatasetRestoreSweep(
        "dataset_restore_created.classic", CreatedDatasetRestoreHost),
    "clone_split.classic": lambda: CloneSplitSweep("classic"),
    "clone_split.cluster": lambda: CloneSplitSweep("cluster"),
    # The removals, storage connect after a disconnect, and snap delete.
    "storage_delete.classic": lambda: StorageDelete("classic"),
    "storage_delete.cluster": lambda: StorageDelete("cluster"),
    "storage_disconnect.classic": lambda: StorageDisconnect("classic"),
    "storage_disconnect.cluster": lambda: StorageDisconnect("cluster"),
    "storage_connect.classic": lambda: StorageConnect("classic"),
    "storage_connect.cluster": lambda: StorageConnect("cluster"),
    "snap_disconnect.classic": lambda: SnapDisconnect("classic"),
    "snap_disconnect.cluster": lambda: SnapDisconnect("cluster"),
    "snap_disconnect_vclone.classic": lambda: SnapDisconnectVolumeClone("classic"),
    "snap_disconnect_vclone.cluster": lambda: SnapDisconnectVolumeClone("cluster"),
    "snap_delete.classic": lambda: SnapDelete("classic"),
    "snap_delete.cluster": lambda: SnapDelete("cluster"),
}


# "snap_restore.classic:2/3": the second third of that table's rows, so that one table can
# run as several test entries side by side.
PART = re.compile(r"^([a-z_]+\.[a-z]+):([1-9][0-9]*)/([1-9][0-9]*)$")


def scenario(name):
    part = PART.match(name)
    table = part.group(1) if part else name

    def run():
        sweep = SWEEPS[table]()
        if part:
            sweep.part = (int(part.group(2)), int(part.group(3)))
        rows, seconds = sweep.run()
        kvhost.say(fault_sweep.report(name, rows, seconds))
        bad = [r for r in rows if r.problems]
        kvhost.check(not bad, "%s: %d of %d rows fail" % (name, len(bad), len(rows)),
                     *(str(r) for r in bad))
    return run


if __name__ == "__main__":
    ready = all((sct.STORAGE_SIM, sct.PWSET_HELPER, sct.FS_HELPER, stc.KVXCLI_CLIENT,
                 drt.HELPER)) and \
        kvhost.usable()
    parts = [m for m in map(PART.match, sys.argv[1:]) if m and m.group(1) in SWEEPS and
             int(m.group(2)) <= int(m.group(3))]
    names = list(SWEEPS) + [m.group(0) for m in parts]
    sys.exit(kvhost.run_scenarios({n: scenario(n) for n in names}, ready,
                                  "fault sweeps need root, namespaces and the test programs; "
                                  "skipped"))
