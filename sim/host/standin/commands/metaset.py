"""metaset: the volume manager's disk sets.

Forms:
- metaset: every set this host knows, one block after another.
- metaset -s SET: the set's block; a set this host does not know fails (exit status 1).
- metaset -s SET -a -h HOST...: creates the set with these hosts (the local host among them),
  or adds hosts to it.
- metaset -s SET -a DRIVE...: adds drives (cXtYdZ in upper-case hexadecimal, or their /dev/dsk
  paths); the host owns the set from its first drive. A drive gets slice 7 for the replica and
  slice 0 for the rest unless its label has them so already.
- metaset -s SET -A enable|disable: automatic take-over at boot (one host only).
- metaset -s SET -d [-f] -h HOST...: removes hosts; the last host only from a set without
  drives, unless -f, which removes the set with its drives.
- metaset -s SET -d [-f] DRIVE...: removes drives no metadevice uses; the last ones only with -f.
- metaset -s SET -r: releases the set (not while auto-take is on or a metadevice is open).
- metaset -s SET -P: purges a set this host does not own from the host; its drives keep it.
"""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402
import _svm as svm  # noqa: E402

USAGE = ("usage:\tmetaset -s setname -a [-A enable | disable] -h hostname ...\n"
         "\tmetaset -s setname -a [-l length] [-L] drivename ...\n"
         "\tmetaset -s setname -A enable | disable\n"
         "\tmetaset -s setname -d [-f] -h hostname ...\n"
         "\tmetaset -s setname -d [-f] drivename ...\n"
         "\tmetaset [-s setname] -r\n"
         "\tmetaset -s setname -P\n"
         "\tmetaset [-s setname]\n")
MAX_HOSTS = 4


def listing(s, name):
    if name is None:
        return "".join(svm.set_listing(s, n, s.sets[n]) for n in
                       sorted(s.sets, key=lambda n: s.sets[n]["number"]))
    return svm.set_listing(s, name, s.need_set(name))


def add_hosts(s, name, hosts):
    for host in hosts:
        if not svm.HOST_RE.fullmatch(host):
            raise svm.SvmError("%s: invalid host name" % host)
        if hosts.count(host) > 1:
            raise svm.SvmError("%s: host named more than once" % host)
    rec = s.sets.get(name)
    if rec is None:
        svm.check_set_name(name)
        if s.host not in hosts:
            raise svm.SvmError("%s: the local host %s must be one of the hosts of the set"
                               % (name, s.host))
        rec = svm.new_record(svm.free_number(s.sets), [])
    elif rec["drives"] and not svm.owns(rec):
        raise svm.SvmError("%s: must be owner of the set for this command" % name)
    for host in hosts:
        if host in rec["hosts"]:
            raise svm.SvmError("%s: %s is already a host of the set" % (name, host))
    if len(rec["hosts"]) + len(hosts) > MAX_HOSTS:
        raise svm.SvmError("%s: a set has at most %d hosts" % (name, MAX_HOSTS))
    if rec.get("auto") and len(rec["hosts"]) + len(hosts) > 1:
        raise svm.SvmError("%s: auto-take is enabled: the set has one host only" % name)
    rec["hosts"] = rec["hosts"] + hosts
    s.sets[name] = rec
    s.write_replicas(name, rec)


def add_drives(s, name, words):
    rec = s.need_set(name)
    if s.host not in rec["hosts"]:
        raise svm.SvmError("%s: %s is not a host of the set" % (name, s.host))
    if rec["drives"] and not svm.owns(rec):
        raise svm.SvmError("%s: must be owner of the set for this command" % name)
    swaps = {(disks.parse_node(p) or (None, None))[1] for p in disks.swap_devices(s.profile)}
    chosen = []
    for word in words:
        d = s.disk(word)
        if any(c["name"] == d["name"] for c in chosen):
            raise svm.SvmError("%s: drive named more than once" % word)
        other, _ = s.set_of_disk(d)
        if other is not None:
            raise svm.SvmError("%s: drive is in use in set %s" % (d["name"], other))
        mounted = disks.mounted_slices(s.h, d["name"])
        if mounted:
            raise svm.SvmError("%s is mounted on %s" % (mounted[0][0], mounted[0][1]))
        if d["name"] in swaps:
            raise svm.SvmError("%s: drive holds a swap device" % d["name"])
        if disks.sectors_of(d) < 4 * svm.REPLICA_BLOCKS:
            raise svm.SvmError("%s: drive is too small for a disk set" % d["name"])
        chosen.append(d)
    for d in chosen:
        svm.prepare_drive(s, d)
        system, serial = svm.identity(d)
        rec["drives"].append({"key": rec["next_key"], "system": system, "serial": serial,
                              "name": d["name"]})
        rec["next_key"] += 1
    rec["owner"] = True
    s.write_replicas(name, rec)


def set_auto(s, name, value):
    rec = s.need_set(name)
    if value not in ("enable", "disable"):
        raise svm.SvmError("%s: -A takes enable or disable" % name)
    if rec["drives"] and not svm.owns(rec):
        raise svm.SvmError("%s: must be owner of the set for this command" % name)
    if value == "enable" and len(rec["hosts"]) > 1:
        raise svm.SvmError("%s: auto-take needs a set with one host" % name)
    rec["auto"] = value == "enable"
    s.write_replicas(name, rec)


def delete_hosts(s, name, hosts, force):
    rec = s.need_set(name)
    for host in hosts:
        if host not in rec["hosts"]:
            raise svm.SvmError("%s: %s is not a host of the set" % (name, host))
    if rec["drives"] and not svm.owns(rec) and not force:
        raise svm.SvmError("%s: must be owner of the set for this command" % name)
    remaining = [h for h in rec["hosts"] if h not in hosts]
    if not remaining:
        if rec["drives"] and not force:
            raise svm.SvmError("%s: the set has drives: remove them first" % name)
        if s.mounted_metadevices(name):
            raise svm.SvmError("%s: %s: metadevice is open"
                               % (name, s.mounted_metadevices(name)[0][0]))
        for drive in rec["drives"]:
            d = s.disk_of(drive)
            if d is not None:
                s.drop_replica(d)
        del s.sets[name]
        return
    rec["hosts"] = remaining
    s.write_replicas(name, rec)
    if s.host not in remaining:
        del s.sets[name]


def delete_drives(s, name, words, force):
    rec = s.need_set(name, owned=True)
    gone = []
    for word in words:
        m = svm.DRIVE_RE.fullmatch(word)
        if not m:
            raise svm.SvmError("%s: No such file or directory" % word)
        drive = next((dr for dr in rec["drives"] if s.drive_name(dr) == m.group(1)), None)
        if drive is None:
            raise svm.SvmError("%s: drive is not in set %s" % (m.group(1), name))
        for unit, md in sorted(rec["metadevices"].items()):
            if any(c["drive"] == drive["key"] for st in md["stripes"]
                   for c in st["components"]):
                raise svm.SvmError("%s: drive is in use by %s/%s" % (m.group(1), name, unit))
        if drive not in gone:
            gone.append(drive)
    if len(gone) == len(rec["drives"]) and not force:
        raise svm.SvmError("%s: these are the last drives of the set, holding its state "
                           "database replicas: use -f" % name)
    for drive in gone:
        d = s.disk_of(drive)
        if d is not None:
            s.drop_replica(d)
    rec["drives"] = [dr for dr in rec["drives"] if dr not in gone]
    if not rec["drives"]:
        rec["owner"] = False
    s.write_replicas(name, rec)


def release(s, name):
    rec = s.need_set(name, owned=True)
    if rec.get("auto"):
        raise svm.SvmError("%s: auto-take is enabled: the set cannot be released" % name)
    opened = s.mounted_metadevices(name)
    if opened:
        raise svm.SvmError("%s: metadevice is open" % opened[0][0])
    rec["owner"] = False


def purge(s, name):
    rec = s.need_set(name)
    if svm.owns(rec):
        raise svm.SvmError("%s: the set is owned by this host: release it first" % name)
    del s.sets[name]


def run(ctx):
    try:
        opts, operands = getopt.getopt(ctx.args, "s:adfhA:rP")
    except getopt.GetoptError as e:
        if e.opt and e.opt in "CMjlLoqtuwx":
            return ctx.not_simulated("option -%s" % e.opt)
        return ctx.usage(USAGE)
    flags = [o for o, _ in opts]
    name = next((v for o, v in opts if o == "-s"), None)
    actions = [o for o in flags if o in ("-a", "-d", "-A", "-r", "-P")]
    force, hosts = "-f" in flags, "-h" in flags
    if len(actions) > 1 or (hosts and actions not in (["-a"], ["-d"])) or \
            (force and actions != ["-d"]) or (actions and name is None) or \
            (operands and actions not in (["-a"], ["-d"])) or \
            (actions in (["-a"], ["-d"]) and not operands):
        return ctx.usage(USAGE)
    action = actions[0] if actions else None

    def body(s):
        if action is None:
            ctx.out(listing(s, name))
        elif action == "-a":
            (add_hosts if hosts else add_drives)(s, name, operands)
        elif action == "-d":
            if hosts:
                delete_hosts(s, name, operands, force)
            else:
                delete_drives(s, name, operands, force)
        elif action == "-A":
            set_auto(s, name, next(v for o, v in opts if o == "-A"))
        elif action == "-r":
            release(s, name)
        else:
            purge(s, name)

    return svm.main(ctx, "metaset", body)
