"""metaimport: imports a disk set from drives that carry it but that no set of this host has.

Forms:
- metaimport -r [DRIVE...]: reports the sets that can be imported, each with its drives ("Drives
  in regular diskset including disk DRIVE:"), from the drives named or from every disk.
- metaimport -s SET DRIVE: imports the set the drive carries under the name SET, with its
  metadevices: every drive of it must be seen. The set gets a new identity and this host as its
  only host and owner, so the LUNs it was copied from stay a set of their own.
-n and -v are not simulated."""

import getopt
import os
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _svm as svm  # noqa: E402

USAGE = ("usage:\tmetaimport -s setname [-n] [-f] [-v] [drive...]\n"
         "\tmetaimport -r [-v] [drive...]\n")


def unconfigured(s, d):
    """The set record disk `d` carries when no set of this host has it as a drive."""
    if s.set_of_disk(d)[0] is not None:
        return None
    return s.replica(d)


def is_copy(d, rec):
    """Whether disk `d` is a copy (a snapshot's clone) of the drive its replica names."""
    me = next(dr for dr in rec["drives"] if dr["key"] == rec["self"])
    return svm.identity(d) != (me["system"], me["serial"])


def members(s, d, rec):
    """[(drive key, disk or None)] of the set disk `d` carries, in the set's drive order. Where
    the drives and copies of them are seen alike, the drives go with `d`: copies with a copy,
    the drives themselves with a drive, and from its storage system first."""
    copy, found = is_copy(d, rec), []
    for drive in rec["drives"]:
        key = drive["key"]
        if key == rec["self"]:
            found.append((key, d))
            continue
        choices = []
        for other in s.st.sorted_disks():
            if other is d or not other.get("visible") or not other.get("nodes"):
                continue
            r = unconfigured(s, other)
            if r is not None and r["id"] == rec["id"] and r["self"] == key:
                choices.append((is_copy(other, r) != copy, other.get("system") != d.get("system"),
                                len(choices), other))
        found.append((key, min(choices)[3] if choices else None))
    return found


def report(s, words, ctx):
    if words:
        candidates = [s.disk(w) for w in words]
    else:
        candidates = [d for d in s.st.sorted_disks() if d.get("visible") and d.get("nodes")]
    shown, any_set = set(), False
    for d in candidates:
        rec = unconfigured(s, d)
        if rec is None:
            if words:
                raise svm.SvmError("%s: no unconfigured disk set on the drive" % d["name"])
            continue
        found = members(s, d, rec)
        names = tuple(disk["name"] if disk else "(missing drive)" for _, disk in found)
        if (rec["id"], frozenset(names)) in shown:
            continue
        shown.add((rec["id"], frozenset(names)))
        any_set = True
        ctx.out("Drives in regular diskset including disk %s:\n" % d["name"])
        for name in names:
            ctx.out("  %s\n" % name)
        ctx.out("More info:\n  metaimport -r -v %s\n" % d["name"])
    if not any_set:
        raise svm.SvmError("no unconfigured disk sets found")


def import_set(s, name, word):
    svm.check_set_name(name)
    if name in s.sets:
        raise svm.SvmError("%s: set name is in use" % name)
    d = s.disk(word)
    rec = unconfigured(s, d)
    if rec is None:
        raise svm.SvmError("%s: no unconfigured disk set on the drive" % d["name"])
    found = members(s, d, rec)
    missing = [k for k, disk in found if disk is None]
    if missing:
        raise svm.SvmError("%s: %d of the %d drives of the set are not available"
                           % (d["name"], len(missing), len(found)))
    drives = []
    for key, disk in found:
        system, serial = svm.identity(disk)
        drives.append({"key": key, "system": system, "serial": serial, "name": disk["name"]})
    new = svm.new_record(svm.free_number(s.sets), [s.host])
    new.update(owner=True, drives=drives,
               next_key=max([rec.get("next_key", 1)] + [k + 1 for k, _ in found]),
               metadevices=rec["metadevices"])
    s.sets[name] = new
    s.write_replicas(name, new)


def run(ctx):
    try:
        opts, words = getopt.getopt(ctx.args, "rs:")
    except getopt.GetoptError as e:
        return ctx.not_simulated("option -%s" % e.opt)
    flags = [o for o, _ in opts]
    name = next((v for o, v in opts if o == "-s"), None)
    if ("-r" in flags) == (name is not None):
        return ctx.usage(USAGE)
    if name is not None and len(words) != 1:
        if not words:
            return ctx.not_simulated("an import without a drive")
        return ctx.usage(USAGE)

    def body(s):
        if name is None:
            report(s, words, ctx)
        else:
            import_set(s, name, words[0])

    return svm.main(ctx, "metaimport", body)
