"""format: the disk listing and the labelling dialogue.

Forms:
- format (input from a file or pipe): searches the disks, lists them with their types (a disk
  without a label shows "<drive type unknown>", one whose LUN is gone "<drive not available>")
  and asks for a disk; an answer that is not a disk number ends it, as the end of input does.
- format [-e] [-s] -d DISK: the menus for one disk, answered from the input. -e (expert) offers
  the EFI label, -s keeps format silent. Simulated: type (0 is Auto configure), label,
  partition with modify (base 0 current table or 1 All Free Hog), print, name, label and quit,
  current, verify, inquiry, quit. An SMI free hog table is labelled after its name; an EFI one
  as soon as it is made current. A disk whose slices are mounted is not labelled (exit status
  1); the end of input ends the dialogue.
"""

import copy
import os
import re
import sys

sys.path.append(os.path.dirname(os.path.abspath(__file__)))
import _disks as disks  # noqa: E402

STDIN = "read"

MAIN = ["disk", "type", "partition", "current", "format", "fdisk", "repair", "label", "analyze",
        "defect", "backup", "verify", "save", "inquiry", "volname", "quit"]
EXPERT = ["scsi", "cache"]
PARTITION = ["0", "1", "2", "3", "4", "5", "6", "7", "select", "modify", "name", "print",
             "label", "quit"]
MAIN_MENU = """
FORMAT MENU:
        disk       - select a disk
        type       - select (define) a disk type
        partition  - select (define) a partition table
        current    - describe the current disk
        format     - format and analyze the disk
        fdisk      - run the fdisk program
        repair     - repair a defective sector
        label      - write label to the disk
        analyze    - surface analysis
        defect     - defect list management
        backup     - search for backup labels
        verify     - read and display labels
        save       - save new disk/partition definitions
        inquiry    - show vendor, product and revision
%s        volname    - set 8-character volume name
        !<cmd>     - execute <cmd>, then return
        quit
"""
EXPERT_MENU = ("        scsi       - independent SCSI mode selects\n"
               "        cache      - enable, disable or query SCSI disk cache\n")
PARTITION_MENU = """
PARTITION MENU:
        0      - change `0' partition
        1      - change `1' partition
        2      - change `2' partition
        3      - change `3' partition
        4      - change `4' partition
        5      - change `5' partition
        6      - change `6' partition
        7      - change `7' partition
        select - select a predefined table
        modify - modify a predefined partition table
        name   - name the current table
        print  - display the current table
        label  - write partition map and label to the disk
        !<cmd> - execute <cmd>, then return
        quit
"""


VENDOR = "TESSALY-LUN-1.0"  # what the simulated storage answers to an inquiry


def disk_type_text(d, label):
    if label is None:
        return "<drive type unknown>" if d.get("visible") else "<drive not available>"
    if label["type"] == "efi":
        return "<%s-%s>" % (VENDOR if d["transport"] != "local" else "DEFAULT",
                            size_text(label["sectors"] * disks.SECTOR))
    return "<%s cyl %d alt %d hd %d sec %d>" % (
        VENDOR if d["transport"] != "local" else "DEFAULT", label["ncyl"], label["acyl"],
        label["heads"], label["nsect"])


def size_text(n):
    for unit, scale in (("TB", 1 << 40), ("GB", 1 << 30), ("MB", 1 << 20)):
        if n >= scale:
            return "%.2f%s" % (n / scale, unit)
    return "%.2fKB" % (n / 1024)


class EndOfInput(Exception):
    pass


def choose(word, commands):
    """The command a word names (a unique prefix), or None; "" for an ambiguous one."""
    if word in commands:
        return word
    found = [c for c in commands if c.startswith(word)]
    return found[0] if len(found) == 1 else ("" if found else None)


def parse_size(text, default, spc, end_base=None):
    """Sectors from a size answer: blocks (b), cylinders (c), mb, gb, tb, or an end sector (e)."""
    text = text.strip().lower()
    if not text:
        return default
    m = re.match(r"^(\d+(?:\.\d+)?)(b|c|mb|gb|tb|e)?$", text)
    if not m:
        return None
    value, unit = float(m.group(1)), m.group(2) or "b"
    if unit == "e":
        return None if end_base is None else max(int(value) - end_base + 1, 0)
    scale = {"b": 1, "c": spc or 1, "mb": 2048, "gb": 2048 * 1024, "tb": 2048 * 1024 * 1024}
    return int(value * scale[unit])


class Format:
    def __init__(self, ctx, st, answers, expert, silent):
        self.ctx, self.st, self.h = ctx, st, st.h
        self.answers = answers
        self.expert, self.silent = expert, silent
        self.failed = False

    def say(self, text):
        if not self.silent:
            self.ctx.out(text)

    def ask(self, prompt):
        self.say(prompt)
        if not self.answers:
            raise EndOfInput()
        return self.answers.pop(0).strip()

    def complain(self, text):
        self.ctx.err(text)
        self.failed = True

    # -- listing ------------------------------------------------------------------------------

    def listing(self):
        shown = [d for d in self.st.sorted_disks() if d.get("nodes")]
        self.ctx.out("Searching for disks...done\n\n\nAVAILABLE DISK SELECTIONS:\n")
        for i, d in enumerate(shown):
            label = disks.read_label(disks.content_dir(self.h, d)) if d.get("visible") else None
            self.ctx.out("%8d. %s %s\n          %s\n"
                         % (i, d["name"], disk_type_text(d, label),
                            d["phys"][len("/devices"):]))
        while True:
            self.ctx.out("Specify disk (enter its number): ")
            if not self.answers:
                self.ctx.out("\n")
                return 0
            answer = self.answers.pop(0).strip()
            if not answer.isdigit():
                self.ctx.out("\n")
                return 0
            if int(answer) < len(shown):
                return self.dialogue(shown[int(answer)])
            self.ctx.out("`%s' is out of range.\n" % answer)

    # -- one disk -----------------------------------------------------------------------------

    def dialogue(self, d):
        self.d = d
        self.cdir = disks.content_dir(self.h, d)
        self.sectors = disks.sectors_of(d)
        self.label = disks.read_label(self.cdir)
        self.work = copy.deepcopy(self.label)
        self.work_type = self.label["type"] if self.label else "smi"
        self.say("selecting %s\n[disk formatted]\n" % d["name"])
        try:
            self.main_menu()
        except EndOfInput:
            self.say("\n")
        return 1 if self.failed else 0

    def main_menu(self):
        commands = MAIN + (EXPERT if self.expert else [])
        self.say(MAIN_MENU % (EXPERT_MENU if self.expert else ""))
        while True:
            word = self.ask("format> ")
            if not word:
                continue
            cmd = choose(word, commands)
            if cmd == "quit":
                return
            elif cmd == "type":
                self.type()
            elif cmd == "partition":
                self.partition_menu()
            elif cmd == "label":
                self.write_label()
            elif cmd == "current":
                self.say("Current Disk = %s\n%s\n%s\n\n" % (
                    self.d["name"], disk_type_text(self.d, self.label),
                    self.d["phys"][len("/devices"):]))
            elif cmd == "verify":
                self.print_table(self.label, "Primary label contents:")
            elif cmd == "inquiry":
                vendor, product, rev = VENDOR.split("-")
                self.say("Vendor:   %s\nProduct:  %s\nRevision: %s\n" % (vendor, product, rev))
            elif cmd == "":
                self.say("`%s' is ambiguous.\n" % word)
            elif cmd is None:
                self.say("`%s' is not expected.\n" % word)
            else:
                self.ctx.err("format: %s: not simulated by the simulated host\n" % cmd)

    def type(self):
        answer = self.ask("\n\nAVAILABLE DRIVE TYPES:\n        0. Auto configure\n"
                          "        1. other\nSpecify disk type (enter its number)[1]: ")
        if answer != "0":
            if answer not in ("", "1"):
                self.say("`%s' is out of range.\n" % answer)
            return
        self.work = disks.smi_label(self.sectors)
        self.work_type = "smi"
        self.say("%s: configured with capacity of %s\n%s\nselecting %s\n[disk formatted]\n"
                 % (self.d["name"], size_text(self.sectors * disks.SECTOR),
                    disk_type_text(self.d, self.work), self.d["name"]))

    def default_table(self, kind):
        return disks.efi_label(self.sectors) if kind == "efi" else disks.smi_label(self.sectors)

    def write_label(self):
        if self.expert:
            current = 1 if self.work_type == "efi" else 0
            answer = self.ask("[0] SMI Label\n[1] EFI Label\nSpecify Label type[%d]: " % current)
            if answer not in ("", "0", "1"):
                self.say("`%s' is not expected.\n" % answer)
                return
            kind = ["smi", "efi"][int(answer or current)]
            if kind != self.work_type:
                self.work, self.work_type = None, kind
        if self.in_use():
            return
        if self.ask("Ready to label disk, continue? ").lower() in ("y", "yes"):
            self.commit(self.work or self.default_table(self.work_type))

    def in_use(self):
        if disks.mounted_slices(self.h, self.d["name"]):
            self.complain("Warning: Current Disk has mounted partitions.\n"
                          "Cannot label disk when partitions are in use as described.\n")
            return True
        return False

    def commit(self, label):
        label = copy.deepcopy(label)
        disks.write_content(self.cdir, "label.json", label)
        table = disks.read_json(os.path.join(self.cdir, "fdisk.json"))
        if label["type"] == "efi":
            disks.write_content(self.cdir, "fdisk.json", [{"type": "EFI", "active": False}])
        elif not isinstance(table, list) or not table or table[0].get("type") == "EFI":
            disks.write_content(self.cdir, "fdisk.json", [{"type": "SOLARIS2", "active": True}])
        self.label, self.work, self.work_type = label, copy.deepcopy(label), label["type"]
        # Every node of the host on these contents now reads.
        for other in self.st.disks.values():
            if other.get("nodes") and other.get("content") == self.d.get("content"):
                disks.refresh_nodes(self.h, other)

    # -- partition menu -----------------------------------------------------------------------

    def partition_menu(self):
        if self.work is None:
            self.work = self.default_table(self.work_type)
        self.say(PARTITION_MENU)
        while True:
            word = self.ask("partition> ")
            if not word:
                continue
            cmd = choose(word, PARTITION)
            if cmd == "quit":
                return
            elif cmd == "modify":
                self.modify()
            elif cmd == "print":
                self.print_table(self.work, "Current partition table (%s):"
                                 % (self.work.get("name") or "unnamed"))
            elif cmd == "name":
                self.work["name"] = self.ask("Enter table name (remember quotes): ").strip('"')
            elif cmd == "label":
                self.write_label()
            elif cmd is None or cmd == "":
                self.say("`%s' is not expected.\n" % word)
            else:
                self.ctx.err("format: partition %s: not simulated by the simulated host\n" % cmd)

    def modify(self):
        base = self.ask("Select partitioning base:\n\t0. Current partition table (original)\n"
                        "\t1. All Free Hog\nChoose base (enter number) [0]? ")
        if base not in ("", "0", "1"):
            self.say("`%s' is not expected.\n" % base)
            return
        efi = self.work_type == "efi"
        start = self.default_table(self.work_type) if base == "1" else self.work
        current = {s["slice"]: s["count"] for s in start["slices"]
                   if s["slice"] not in (2, 8) or (efi and s["slice"] == 2)}
        if base == "1":
            current = {}
            self.print_table(disks.efi_label(self.sectors, 6, {}) if efi else
                             disks.smi_label(self.sectors, 6, {}), "Part table (all free):")
        if self.ask("\nDo you wish to continue creating a new partition\n"
                    "table based on above table[yes]? ").lower() not in ("", "y", "yes"):
            return
        hog_text = self.ask("Free Hog partition[6]? ") or "6"
        if not hog_text.isdigit() or int(hog_text) > 7 or (not efi and int(hog_text) == 2):
            self.say("`%s' is not expected.\n" % hog_text)
            return
        hog = int(hog_text)
        spc = 0 if efi else self.default_table("smi")["heads"] * self.default_table("smi")["nsect"]
        sizes = {}
        for n in range(8):
            if n == hog or (not efi and n == 2):
                continue
            if efi:
                prompt = "Enter size of partition %d [0b, 34e, 0mb, 0gb, 0tb]: " % n
            else:
                prompt = "Enter size of partition '%d' [0b, 0c, 0.00mb, 0.00gb]: " % n
            size = parse_size(self.ask(prompt), current.get(n, 0), spc,
                              disks.EFI_FIRST if efi else None)
            if size is None:
                self.say("`%s' is not expected.\n" % "size")
                return
            sizes[n] = size
        table = (disks.efi_label(self.sectors, hog, sizes) if efi
                 else disks.smi_label(self.sectors, hog, sizes))
        self.print_table(table, "Current partition table:")
        if self.ask("Okay to make this the current partition table[yes]? ").lower() not in (
                "", "y", "yes"):
            return
        if efi:
            if not self.in_use():
                self.commit(table)
            return
        table["name"] = self.ask("Enter table name (remember quotes): ").strip('"')
        self.work = table
        if self.in_use():
            return
        if self.ask("Ready to label disk, continue? ").lower() in ("y", "yes"):
            self.commit(table)

    def print_table(self, label, title):
        if label is None:
            self.say("Warning: Could not read primary label.\n")
            return
        self.say("%s\n" % title)
        if label["type"] == "smi":
            self.say("Total disk cylinders available: %d + %d (reserved cylinders)\n\n"
                     % (label["ncyl"], label["acyl"]))
        self.say("Part      Tag    Flag     First Sector        Size        Last Sector\n")
        for s in label["slices"]:
            tag = disks.TAG_NAMES.get(s["tag"], str(s["tag"]))
            flag = "wu" if s["flags"] & 1 else "wm"
            self.say("%3d %12s    %s    %12d %12s %12d\n"
                     % (s["slice"], tag, flag, s["first"],
                        size_text(s["count"] * disks.SECTOR),
                        s["first"] + s["count"] - 1 if s["count"] else 0))
        self.say("\n")


def run(ctx):
    args = list(ctx.args)
    expert = silent = False
    disk = None
    while args:
        opt = args.pop(0)
        if opt == "-e":
            expert = True
        elif opt == "-s":
            silent = True
        elif opt == "-d" and args:
            disk = args.pop(0)
        elif opt.startswith("-d") and len(opt) > 2:
            disk = opt[2:]
        else:
            return ctx.not_simulated()
    answers = (ctx.stdin or b"").decode("utf-8", "replace").splitlines()
    h = disks.Host.of(ctx)
    with disks.State(h) as st:
        disks.sync(st, ctx.profile())
        f = Format(ctx, st, answers, expert, silent)
        if disk is None:
            return f.listing()
        d = st.disks.get(disk) if disks.DISK_RE.fullmatch(disk) else None
        if d is None or not d.get("nodes"):
            ctx.err("%s: No such disk\n" % disk)
            return 1
        if not d.get("visible"):
            ctx.err("%s: drive not available\n" % disk)
            return 1
        return f.dialogue(d)
