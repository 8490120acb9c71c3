"""The identical read-only queries one command repeated with nothing changed between, for the
figure scripts: host commands from the simulated host's cmdlog and storage calls from the
storage simulator's journal (STATE/calls.journal, written while that file exists), merged in
the order they were made. A query counts again only when the same words (a host command's
argv, a storage call's whole request) were asked since the last change, a change being any host
command or storage call that is not a read-only query. Disk-set listings asked again so are
the questions whether a name is free or a set or volume exists, which ask each time by rule:
they are counted apart (asked_by_rule).

    marks = Marks(case)        # before the command: the journal on, where the logs stand
    ...run the command...
    print_repeats(marks.since())
"""

import collections
import datetime
import json
import os
import re

# Host programs that only read, and the forms of the others that only read.
READ_ONLY_PROGRAMS = {
    "fstyp", "prtvtoc", "uname", "modinfo", "prtdiag", "pkginfo", "hostname", "domainname",
    "who", "iostat", "smbios", "ypmatch", "kvhu-version", "vmware-checkvm", "metastat",
}


def host_read_only(argv):
    name = os.path.basename(argv[0]) if argv else ""
    args = argv[1:]
    if name in READ_ONLY_PROGRAMS:
        return True
    if name == "metaset":
        return args == [] or (len(args) == 2 and args[0] == "-s")
    if name == "swap":
        return args == ["-l"]
    if name == "luxadm":
        return bool(args) and (args[0] in ("display", "probe")
                               or args[:2] in (["-e", "dump_map"], ["-e", "port"]))
    if name == "cfgadm":
        return bool(args) and args[0] in ("-l", "-al", "-la")
    if name == "iscsiadm":
        return bool(args) and args[0] == "list"
    if name == "iscli":
        return args == ["-i"]
    if name == "ifconfig":
        return args == ["-a"]
    return False


STORAGE_READ_ONLY = re.compile(
    r"(-get-|-get$|-list-info$|-list$|-status$|^file-read-file$|^system-get|-info$)")
# The steps of an iteration: each next answers the next page, so two alike are no repeat, and
# none of them changes anything.
STORAGE_ITERATION = re.compile(r"-iter-(start|next|end)$")


def storage_read_only(call):
    """True for a read-only query, False for a change, None for an iteration's step."""
    if STORAGE_ITERATION.search(call):
        return None
    return bool(STORAGE_READ_ONLY.search(call))


def _cmdlog_path(case):
    return os.path.join(case.sim, "state", "cmdlog")


def _journal_path(case):
    return os.path.join(case.sim, "san", "calls.journal")


def _lines(path):
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


class Marks:
    """Where the host's cmdlog and the storage journal stand; turns the journal on."""

    def __init__(self, case):
        self.case = case
        path = _journal_path(case)
        if not os.path.exists(path):
            open(path, "a").close()
        self.host = len(_lines(_cmdlog_path(case)))
        self.storage = len(_lines(path))

    def since(self, storage=True):
        """The queries and changes made since, in order: (time, read-only, text); the host's
        alone without storage."""
        entries = []
        for e in _lines(_cmdlog_path(self.case))[self.host:]:
            when = datetime.datetime.fromisoformat(e["time"]).timestamp()
            argv = e.get("argv") or [e.get("command", "?")]
            entries.append((when, host_read_only(argv),
                            " ".join([os.path.basename(argv[0])] + argv[1:])))
        for e in (_lines(_journal_path(self.case))[self.storage:] if storage else []):
            entries.append((float(e["time"]), storage_read_only(e["call"]),
                            "%s: %s" % (e["system"], e["request"])))
        entries.sort(key=lambda entry: entry[0])
        return entries


# The listings of disk sets. The product keeps each for the rest of the command while it does
# nothing but ask read-only questions, so one of them asked again with nothing changed between
# is a question whether a set or volume name is free or exists, which asks the host each time
# by rule.
DISK_SET_LISTING = re.compile(r"^(?:metaset|metaset -s \S+|metastat -s \S+)$")


def _again(entries):
    """{text: times asked again} of read-only queries asked again with no change between."""
    seen = set()
    again = collections.Counter()
    for _, read_only, text in entries:
        if read_only is None:
            continue
        if not read_only:
            seen.clear()
        elif text in seen:
            again[text] += 1
        else:
            seen.add(text)
    return again


def repeats(entries):
    """{text: times asked again} of read-only queries asked again with no change between, but
    the disk-set listings asked by rule (asked_by_rule)."""
    return collections.Counter({text: count for text, count in _again(entries).items()
                                if not DISK_SET_LISTING.match(text)})


def asked_by_rule(entries):
    """{text: times asked again} of the disk-set listings asked again with no change between:
    the questions whether a name is free or a set or volume exists."""
    return collections.Counter({text: count for text, count in _again(entries).items()
                                if DISK_SET_LISTING.match(text)})


def _print_counts(title, again, indent):
    print("%s%s: %d" % (indent, title, sum(again.values())))
    for text, count in sorted(again.items(), key=lambda kv: (-kv[1], kv[0])):
        shown = text if len(text) <= 160 else text[:157] + "..."
        print("%s  %d x %s" % (indent, count, shown))


def print_repeats(entries, indent="  "):
    _print_counts("identical read-only queries repeated, nothing changed between",
                  repeats(entries), indent)
    _print_counts("asked again by rule (whether a name is free or a set or volume exists)",
                  asked_by_rule(entries), indent)


# The host questions asked of one device, which a command should ask once per device unless it
# changed the device between.
HOST_QUESTIONS = ("fstyp", "prtvtoc", "luxadm")
# A disk's name within a device path (the slice aside).
DISK = re.compile(r"c\d+t\w+?d\d+")
# A storage call's entry ("SYSTEM: <request>").
STORAGE_ENTRY = re.compile(r"^\S+: <")


def host_questions_again(entries):
    """{(text, changed between): times asked again} of the host questions a command asked more
    than once. changed: a host command that is no read-only query and names the question's
    disk, or names none (a rescan), or a storage change came between the asks."""
    asked = {}
    again = collections.Counter()
    for _, read_only, text in entries:
        words = text.split()
        if not words:
            continue
        if read_only is False:
            # A change of the disks it names, or of any disk when it names none (a rescan,
            # a storage call).
            named = [] if STORAGE_ENTRY.match(text) else DISK.findall(text)
            for key in asked:
                if not named or any(d in key for d in named):
                    asked[key] = True
            continue
        if words[0] not in HOST_QUESTIONS or not DISK.search(text):
            continue
        if text in asked:
            again[(text, asked[text])] += 1
        asked[text] = False
    return again
