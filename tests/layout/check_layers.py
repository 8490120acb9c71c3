#!/usr/bin/env python3
"""Checks that the source tree's includes follow the order of its folders.

The order is read from the section "The order of the folders" of docs/layout.md, so that the
document and the check cannot disagree: each numbered line there is one level, bottom up, and
names its folders in backquotes. A level may give folders inside its own an order of their own:
indented numbered lines under it, bottom up, each naming folders that lie inside one of the
level's (level 17's `confchecker/executor` … `confchecker/main`, levels 17.1 to 17.4) or folders
of the level's own line, which then stand in that order. A file
belongs to the deepest folder named in the order that holds it; a folder not named takes the
level of the nearest named folder above it.

Two rules:
  * an include never goes up: a file may include only files of its own level or below; inside
    one level, a folder of its own order may include only folders of its own sub-level or below
    (and those of the level that the order does not name);
  * no two folders of the product (or of sim/) include each other, directly or round a longer
    loop: a loop across levels holds an upward include, reported as such; a loop among folders
    of one level is reported include by include.

Every include that breaks a rule fails: there is no list of exceptions. Where a lower folder
must reach up, it does so through an interface of its own (docs/layout.md names them).

Includes are read with their quotes ("..."); angle-bracket includes are system and third-party
headers. A quoted include is resolved against the top of the tree, then against the including
file's folder; one that names a folder of the tree but no file in it is a generated header of
that folder (soap/soapH.h, generated into the build tree), and any other is a third-party
header the build finds elsewhere.

Exit status 0 when every include keeps the rules, 1 otherwise, 2 for a bad order.
"""
import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.ipp', '.inc', '.xs', '.y', '.l')
ORDER_HEADING = re.compile(r'^#+\s+The order of the folders\s*$')
LEVEL_LINE = re.compile(r'^(\d+)\.\s+(.*)$')
SUB_LEVEL_LINE = re.compile(r'^\s+(\d+)\.\s+(.*)$')
FOLDER = re.compile(r'`([^`]+)`')
# Folders whose own folders are checked for cycles among themselves: the product and the
# simulators. The test and benchmark folders share fixtures freely; for them only the order holds.
CYCLE_FREE_EXCEPT = ('tests', 'bench')


class LayoutError(Exception):
    pass


def folder_names(text):
    """The folders in backquotes before the first dash of a level's line."""
    # Only the folder list before the first dash: the rest of the line says why.
    return [name.strip('/') for name in
            FOLDER.findall(re.split(r'\s[-—]\s', text, maxsplit=1)[0])]


def read_order(doc):
    """Returns {folder: (level, sub-level)} from the numbered lines of the order section of DOC.

    The sub-level is 0 for a folder of a level's own line, n for one of the level's order of
    its own (its indented numbered lines)."""
    levels = {}
    in_section = False
    level = None
    with open(doc, encoding='utf-8') as f:
        for line in f:
            if ORDER_HEADING.match(line):
                in_section = True
                continue
            if in_section and line.startswith('#'):
                break
            if not in_section:
                continue
            sub = SUB_LEVEL_LINE.match(line.rstrip('\n'))
            m = None if sub else LEVEL_LINE.match(line.strip())
            if sub:
                if level is None:
                    raise LayoutError(f'{doc}: an indented level stands under no level')
                number = int(sub.group(1))
                names = folder_names(sub.group(2))
                where = f'level {level}.{number}'
                parents = [name for name, (lv, sl) in levels.items() if lv == level and sl == 0]
                for name in names:
                    if name in levels and levels[name][1] > 0:
                        raise LayoutError(f'{doc}: folder {name} stands on two levels')
                    if name in parents:
                        # A folder of the level's own line takes its place in the order.
                        del levels[name]
                    elif not any(name.startswith(parent + '/') for parent in parents):
                        raise LayoutError(f'{doc}: {where}: folder {name} lies in no folder of '
                                          f'level {level}')
            elif m:
                level = int(m.group(1))
                number = 0
                names = folder_names(m.group(2))
                where = f'level {level}'
            else:
                continue
            if not names:
                raise LayoutError(f'{doc}: {where} names no folder')
            for name in names:
                if name in levels:
                    raise LayoutError(f'{doc}: folder {name} stands on two levels')
                levels[name] = (level, number)
    if not levels:
        raise LayoutError(f'{doc}: no section "The order of the folders" with numbered levels')
    return levels


def level_text(level):
    return str(level[0]) if level[1] == 0 else f'{level[0]}.{level[1]}'


def stands_above(upper, lower):
    """Whether a folder of level UPPER stands above one of level LOWER."""
    if upper[0] != lower[0]:
        return upper[0] > lower[0]
    return upper[1] > 0 and lower[1] > 0 and upper[1] > lower[1]


def ordered_apart(one, other):
    """Whether two folders of one level stand on different levels of its own order."""
    return one[1] > 0 and other[1] > 0 and one[1] != other[1]


def owner(folder, levels):
    """The named folder that FOLDER belongs to (itself or the nearest named one above)."""
    probe = folder
    while probe:
        if probe in levels:
            return probe
        probe = os.path.dirname(probe)
    return None


def resolve(top, including, name):
    """Returns the folder (relative to TOP) of the file NAME that INCLUDING includes, or None."""
    for base in (top, os.path.join(top, os.path.dirname(including))):
        path = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(path):
            rel = os.path.relpath(path, top)
            return None if rel.startswith('..') else os.path.dirname(rel)
    first = os.path.normpath(name).split(os.sep)[0]
    if os.path.dirname(name) and os.path.isdir(os.path.join(top, first)):
        return os.path.dirname(os.path.normpath(name))
    return None


def scan(top, levels):
    """Yields (file, line, included, from_folder, to_folder) for includes across folders."""
    tops = sorted({name.split('/')[0] for name in levels})
    for root in tops:
        for dirpath, dirnames, filenames in os.walk(os.path.join(top, root)):
            dirnames.sort()
            for filename in sorted(filenames):
                if not filename.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, filename)
                rel = os.path.relpath(path, top)
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, text in enumerate(f, 1):
                        m = INCLUDE.match(text)
                        if not m:
                            continue
                        to = resolve(top, rel, m.group(1))
                        if to is None or to == os.path.dirname(rel):
                            continue
                        yield rel, number, m.group(1), os.path.dirname(rel), to


def cycles(edges):
    """Strongly connected folders of EDGES ({(a, b)}) with more than one member (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
        graph.setdefault(b, set())
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        # Iterative, so a deep chain of folders cannot reach the recursion limit.
        work = [(v, iter(sorted(graph[v])))]
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        while work:
            node, children = work[-1]
            advanced = False
            for w in children:
                if w not in index:
                    index[w] = low[w] = counter[0]
                    counter[0] += 1
                    stack.append(w)
                    on_stack.add(w)
                    work.append((w, iter(sorted(graph[w]))))
                    advanced = True
                    break
                if w in on_stack:
                    low[node] = min(low[node], index[w])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = set()
                while True:
                    w = stack.pop()
                    on_stack.discard(w)
                    members.add(w)
                    if w == node:
                        break
                if len(members) > 1:
                    result.append(members)

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return result


def check(top, doc):
    levels = read_order(doc)
    problems = []  # (file, line, included, text)
    cross = []
    upward = set()
    for rel, number, name, src, dst in scan(top, levels):
        a, b = owner(src, levels), owner(dst, levels)
        if a is None or b is None:
            continue
        cross.append((rel, number, name, src, dst))
        if stands_above(levels[b], levels[a]):
            upward.add((rel, number, name))
            problems.append((rel, number, name,
                             f'folder {src} (level {level_text(levels[a])}) includes folder '
                             f'{dst} (level {level_text(levels[b])}), which stands above it'))
    # A loop through folders of different levels has an upward include in it, reported above;
    # what is left to find are the loops among folders of one level. Inside a level, a loop may
    # pass through a folder that its own order does not name, so every include of the level is
    # followed; an include down its own order is not reported as part of a loop.
    checked = [c for c in cross
               if c[3].split('/')[0] not in CYCLE_FREE_EXCEPT
               and c[4].split('/')[0] not in CYCLE_FREE_EXCEPT
               and levels[owner(c[3], levels)][0] == levels[owner(c[4], levels)][0]]
    for members in cycles({(c[3], c[4]) for c in checked}):
        ring = ', '.join(sorted(members))
        for rel, number, name, src, dst in checked:
            if src in members and dst in members and (rel, number, name) not in upward \
                    and not ordered_apart(levels[owner(src, levels)], levels[owner(dst, levels)]):
                problems.append((rel, number, name,
                                 f'folder {src} includes folder {dst}, and they stand in an '
                                 f'include cycle ({ring})'))
    return [f'{rel}:{number}: includes "{name}": {text}' for rel, number, name, text in problems]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    parser.add_argument('--top', default=os.path.normpath(os.path.join(
        os.path.dirname(os.path.abspath(__file__)), '..', '..')))
    parser.add_argument('--doc', help='the layout document (default TOP/docs/layout.md)')
    args = parser.parse_args()
    doc = args.doc or os.path.join(args.top, 'docs', 'layout.md')
    return report('check_layers', lambda: check(args.top, doc), (LayoutError, OSError))


def report(tool, run, errors):
    """Prints what RUN finds, one problem a line, and returns the exit status: 0 for none, 1
    for some, 2 when RUN fails with one of ERRORS."""
    try:
        failures = run()
    except errors as e:
        print(f'{tool}: {e}', file=sys.stderr)
        return 2
    for line in failures:
        print(line)
    print(f'{tool}: {len(failures)} problem(s)')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
