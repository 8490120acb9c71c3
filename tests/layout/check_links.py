#!/usr/bin/env python3
"""Checks that the build's objects link in the order of the source tree's folders.

The include check (check_layers.py) sees what a file names; this one sees what an object calls.
It reads the same order (the section "The order of the folders" of docs/layout.md, through
check_layers), takes every object of the build from its compile_commands.json, gives each the
folder of its source (a source generated into the build tree belongs to the folder the build
tree mirrors it in: BUILD/soap/soapC.cpp to soap) and reads its symbols with nm.

Two rules:
  * a symbol an object uses must be defined at its own folder's level or below: a use that only
    objects of folders above define fails, as does one that only a folder of its level defines
    that stands above it in the level's own order; two folders of one level that the order does
    not rank may link one way, not both (a use in a link cycle fails, use by use);
  * a member function (or static data member) is defined in its class's folder, the folder of
    the header (or source) that defines the class.

Who counts as defining a symbol: an object of the product with a strong definition. Objects of
tests/, sim/ and bench/ never count; a name no object defines comes from a system or platform
library, which stands below every folder; a weak or inline copy (W, V, u in nm) does not count
as the definer above, and a use that a copy of the user's own folder or of one below it meets
(strong or weak) is no use upward. Where a lower folder must reach up, it owns an interface the
higher one fills at start (a function pointer it is handed): the call then links downward.

Every use that breaks a rule fails: there is no list of exceptions. Exit status 0 when every
object keeps the rules, 1 otherwise, 2 for a bad order, a build without objects or one whose
objects are not all built.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402  (the order's one reader)

# Folders whose objects never define a symbol for the product.
NEVER_DEFINERS = ('tests', 'sim', 'bench')
# nm's letters: strong definitions, weak or unique copies, a use.
STRONG = set('TDBRGSCAi')
WEAK = set('WVu')
UNDEFINED = 'U'
HEADERS = ('.h', '.hpp', '.hh', '.ipp', '.inc')
SOURCES = HEADERS + ('.cpp', '.cc', '.c')
# A class (or struct) definition: its name, an optional base clause, then its body.
CLASS_DEF = re.compile(
    r'(?<![\w:])(?<!enum )(?<!enum\s)(?:class|struct)\s+(?:\[\[[^\]]*\]\]\s*)?'
    r'(?:alignas\s*\([^)]*\)\s*)?([A-Za-z_]\w*)\s*(?:final\s*)?'
    r'(?::\s*(?:[^;{}()]|\([^()]*\))*)?\{')
NAMESPACE_DEF = re.compile(r'\bnamespace\s+([A-Za-z_]\w*)\s*\{')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)
# Compiler-made symbols that follow a class or function reported in its own right.
MADE_PREFIXES = ('vtable for ', 'typeinfo for ', 'typeinfo name for ', 'VTT for ',
                 'construction vtable for ', 'virtual thunk to ', 'non-virtual thunk to ',
                 'covariant return thunk to ', 'guard variable for ', 'TLS init function for ',
                 'TLS wrapper function for ', 'reference temporary', 'transaction clone for ')


class LinkError(Exception):
    pass


def object_of(entry):
    """The object file a compile_commands.json entry writes (absolute)."""
    if 'output' in entry:
        out = entry['output']
    else:
        words = entry['arguments'] if 'arguments' in entry else shlex.split(entry['command'])
        out = None
        for i, word in enumerate(words):
            if word == '-o' and i + 1 < len(words):
                out = words[i + 1]
            elif word.startswith('-o') and len(word) > 2:
                out = word[2:]
        if out is None:
            raise LinkError(f'no object named in the compile command of {entry["file"]}')
    return os.path.normpath(os.path.join(entry['directory'], out))


def source_folder(path, top, build):
    """The folder (relative to TOP) that the source PATH belongs to, or None outside the tree."""
    path = os.path.normpath(path)
    for base in (build, top):  # the build tree may lie inside the source tree
        rel = os.path.relpath(path, base)
        if not rel.startswith('..'):
            return os.path.dirname(rel)
    return None


def read_objects(top, build, levels):
    """[(object, source relative to its tree, owning folder)] of the build's compile commands."""
    path = os.path.join(build, 'compile_commands.json')
    try:
        with open(path, encoding='utf-8') as f:
            entries = json.load(f)
    except (OSError, ValueError) as e:
        raise LinkError(f'{path}: {e} (configure with CMAKE_EXPORT_COMPILE_COMMANDS)')
    objects, seen, missing = [], set(), []
    for entry in entries:
        source = os.path.join(entry['directory'], entry['file'])
        folder = source_folder(source, top, build)
        if folder is None:
            continue
        owner = check_layers.owner(folder, levels)
        if owner is None:
            continue
        obj = object_of(entry)
        if obj in seen:
            continue
        seen.add(obj)
        if not os.path.isfile(obj):
            missing.append(obj)
            continue
        objects.append((obj, os.path.join(folder, os.path.basename(source)), owner))
    if missing:
        raise LinkError(f'{len(missing)} object(s) of {path} are not built (the first: '
                        f'{missing[0]}): build every target first')
    if not objects:
        raise LinkError(f'{path} names no object of the tree')
    return objects


def symbols(nm, obj):
    """(defined {name: letter}, used {names}) of one object, names as nm gives them (mangled)."""
    result = subprocess.run([nm, '-P', obj], capture_output=True, text=True)
    if result.returncode != 0:
        raise LinkError(f'{nm} {obj}: {result.stderr.strip()}')
    defined, used = {}, set()
    for line in result.stdout.splitlines():
        words = line.split()
        if len(words) < 2 or line.endswith(':'):
            continue
        name, letter = words[0], words[1]
        if letter == UNDEFINED:
            used.add(name)
        elif letter in STRONG or letter in WEAK:
            # A strong definition beats a weak one of the same object (a section group).
            if defined.get(name) not in STRONG:
                defined[name] = letter
    return defined, used


def demangle(cxxfilt, names):
    """{mangled: readable} for NAMES (one c++filt run)."""
    names = sorted(names)
    if not names:
        return {}
    result = subprocess.run([cxxfilt], input='\n'.join(names) + '\n', capture_output=True,
                            text=True)
    readable = result.stdout.split('\n')
    if result.returncode != 0 or len(readable) < len(names):
        return {name: name for name in names}
    return dict(zip(names, readable))


def strip_operator(text):
    return re.sub(r'operator\s*(?:\(\)|\[\]|[^\w\s(]+|\s\w[\w:<>* ]*?(?=\())', 'operator', text)


def qualified_parts(readable):
    """The scopes and name of a readable function or variable name, template arguments dropped
    (['engine', 'PathManager', 'SetModulePaths']), or None for a made symbol."""
    if readable.startswith(MADE_PREFIXES):
        return None
    text = strip_operator(readable)
    depth, name, i = 0, [], 0
    while i < len(text):
        c = text[i]
        if c == '<':
            depth += 1
        elif c == '>':
            depth -= 1
        elif depth == 0 and c == '(':
            break
        elif depth == 0:
            name.append(c)
        i += 1
    flat = ''.join(name).strip()
    # A return type before the name (a template function): the last word is the name.
    flat = flat.split(' ')[-1]
    parts = [p for p in flat.split('::') if p]
    return parts or None


def class_index(top, build, levels):
    """({class name: {(folder, header)}}, {namespace name: {folder}}): where each class of the
    tree's headers is defined, and which folders open a namespace of the same name."""
    index, spaces = {}, {}
    firsts = sorted({n.split('/')[0] for n in levels} - set(NEVER_DEFINERS))
    roots = [(base, os.path.join(base, name)) for base in (top, build) for name in firsts]
    for base, root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            if base == top and os.path.normpath(dirpath).startswith(os.path.normpath(build)):
                dirnames[:] = []
                continue
            dirnames[:] = sorted(d for d in dirnames if d != 'CMakeFiles')
            for filename in sorted(filenames):
                if not filename.endswith(SOURCES):
                    continue
                path = os.path.join(dirpath, filename)
                folder = source_folder(path, top, build) if base == top else \
                    os.path.dirname(os.path.relpath(path, build))
                owner = check_layers.owner(folder, levels)
                if owner is None or owner.split('/')[0] in NEVER_DEFINERS:
                    continue
                try:
                    with open(path, encoding='utf-8', errors='replace') as f:
                        text = COMMENT.sub(' ', f.read())
                except OSError:
                    continue
                rel = os.path.join(folder, filename)
                # A class of a source file is that file's own: its members are defined there.
                for m in CLASS_DEF.finditer(text) if filename.endswith(HEADERS) else ():
                    index.setdefault(m.group(1), set()).add((owner, rel))
                for m in NAMESPACE_DEF.finditer(text):
                    spaces.setdefault(m.group(1), set()).add(owner)
    return index, spaces


def above(levels, upper, lower):
    return check_layers.stands_above(levels[upper], levels[lower])


def level_text(levels, folder):
    return check_layers.level_text(levels[folder])


def check(top, build, doc, nm='nm', cxxfilt='c++filt', jobs=4):
    levels = check_layers.read_order(doc)
    objects = read_objects(top, build, levels)
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        tables = list(pool.map(lambda o: symbols(nm, o[0]), objects))

    strong, anyone = {}, {}  # name: {folders}
    for (obj, rel, owner), (defined, used) in zip(objects, tables):
        if owner.split('/')[0] in NEVER_DEFINERS:
            continue
        for name, letter in defined.items():
            anyone.setdefault(name, set()).add(owner)
            if letter in STRONG:
                strong.setdefault(name, set()).add(owner)

    findings = []  # (file, symbol, text)
    same_level = []  # (file, symbol, user folder, defining folder)
    for (obj, rel, owner), (defined, used) in zip(objects, tables):
        for name in used:
            if name not in strong:
                continue  # a system library's, or only weak copies above
            if any(f == owner or above(levels, owner, f) for f in anyone.get(name, ())):
                continue
            folders = strong[name]
            peers = [f for f in folders if levels[f][0] == levels[owner][0]
                     and not above(levels, f, owner)]
            if peers:
                same_level.extend((rel, name, owner, f) for f in sorted(peers))
                continue
            findings.append((rel, name, owner, sorted(folders)))

    names = {f[1] for f in findings} | {s[1] for s in same_level}
    members = []  # (file, symbol, folder)
    for (obj, rel, owner), (defined, used) in zip(objects, tables):
        if owner.split('/')[0] in NEVER_DEFINERS:
            continue
        for name, letter in defined.items():
            if letter in STRONG and name.startswith('_Z'):
                members.append((rel, name, owner))
    readable = demangle(cxxfilt, names | {m[1] for m in members})

    problems = []
    for rel, name, owner, folders in findings:
        where = ', '.join(f'{f} (level {level_text(levels, f)})' for f in folders)
        which = 'folder {} which stands' if len(folders) == 1 else 'folders {} which stand'
        problems.append((rel, f'{rel}: uses "{readable[name]}": folder {owner} (level '
                              f'{level_text(levels, owner)}) uses '
                              f'{which.format(where + ",")} above it'))
    rings = check_layers.cycles({(u, d) for _, _, u, d in same_level})
    for rel, name, user, definer in same_level:
        for ring in rings:
            if user in ring and definer in ring:
                problems.append((rel, f'{rel}: uses "{readable[name]}": folder {user} uses '
                                      f'folder {definer}, and they stand in a link cycle '
                                      f'({", ".join(sorted(ring))})'))

    classes, spaces = class_index(top, build, levels)
    for rel, name, owner in members:
        parts = qualified_parts(readable[name])
        if not parts or len(parts) < 2:
            continue
        homes = classes.get(parts[-2])
        # A function of a namespace of the user's folder that a class elsewhere shares a name
        # with is no member.
        if not homes or owner in {h[0] for h in homes} or owner in spaces.get(parts[-2], ()):
            continue
        if any(check_layers.owner(os.path.dirname(h[1]), levels) == owner for h in homes):
            continue
        declared = ', '.join(f'{h[1]}, folder {h[0]}' for h in sorted(homes))
        problems.append((rel, f'{rel}: defines "{readable[name]}": a member of {parts[-2]} '
                              f'({declared}) defined in folder {owner}'))
    return [text for _, text in sorted(set(problems))]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument('--top', default=os.path.normpath(os.path.join(here, '..', '..')))
    parser.add_argument('--build', help='the build tree (default TOP/build)')
    parser.add_argument('--doc', help='the layout document (default TOP/docs/layout.md)')
    parser.add_argument('--nm', default='nm')
    parser.add_argument('--cxxfilt', default='c++filt')
    parser.add_argument('--jobs', type=int, default=4)
    args = parser.parse_args()
    top = os.path.abspath(args.top)
    build = os.path.abspath(args.build or os.path.join(top, 'build'))
    doc = args.doc or os.path.join(top, 'docs', 'layout.md')
    return check_layers.report(
        'check_links', lambda: check(top, build, doc, args.nm, args.cxxfilt, args.jobs),
        (LinkError, check_layers.LayoutError, OSError))


if __name__ == '__main__':
    sys.exit(main())
