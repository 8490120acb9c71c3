#!/usr/bin/env python3
"""Checks that the product holds the soft pointers it makes in one holder.

A soft pointer the code makes is held in `HeldSoftPointer`, a list of them in `SoftPointerList`
(sbl/core/HeldObject.h): the holder deletes it on every way out. Two things break that rule in
the product's folders (sbl/, cli/, perl/, tools/):
  * a `std::unique_ptr` of `SoftPointer` (or of a class derived from it), a second holder of the
    same kind;
  * a hand `delete` of a soft pointer: of a name the file (or a header it includes from the
    tree) declares as a `SoftPointer*`, of an entry of a list of them (`*it`, `list.front()`),
    or of what `SoftPointer::remove`/`removeEntry` hand out.

The types are read from declarations, not from a compiler: a name declared as a soft pointer
anywhere in the file (or in the headers it includes) counts as one wherever it is deleted.
Comments and string literals are not read. Every break is named with its file and line; there
is no list of exceptions.

Exit status 0 when the folders keep the rule, 1 otherwise.
"""
import argparse
import os
import re
import sys

SOURCES = ('.c', '.cc', '.cpp', '.h', '.hpp', '.ipp', '.inc', '.xs')
PRODUCT = ('sbl', 'cli', 'perl', 'tools')
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
DERIVED = re.compile(r'\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:[^{;]*\bSoftPointer\b')
DELETE = re.compile(r'\bdelete\s+([^;]+);')


def strip(text):
    """TEXT with comments and string and character literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            j = min(j + 1, n)
            out.append(c + ' ' * max(0, j - i - 2) + (c if j - i >= 2 else ''))
            i = j
        else:
            out.append(c)
            i += 1
    return ''.join(out)


class Tree:
    def __init__(self, top, folders):
        self.top = top
        self.files = []
        for folder in folders:
            for root, dirs, names in os.walk(os.path.join(top, folder)):
                dirs.sort()
                for name in sorted(names):
                    if name.endswith(SOURCES):
                        self.files.append(os.path.relpath(os.path.join(root, name), top))
        self.raw = {}
        self.texts = {}

    def raw_text(self, rel):
        if rel not in self.raw:
            try:
                with open(os.path.join(self.top, rel), encoding='utf-8', errors='replace') as f:
                    self.raw[rel] = f.read()
            except OSError:
                self.raw[rel] = ''
        return self.raw[rel]

    def text(self, rel):
        """REL without its comments and literals."""
        if rel not in self.texts:
            self.texts[rel] = strip(self.raw_text(rel))
        return self.texts[rel]

    def resolve(self, rel, name):
        for candidate in (name, os.path.join(os.path.dirname(rel), name)):
            candidate = os.path.normpath(candidate)
            if os.path.isfile(os.path.join(self.top, candidate)):
                return candidate
        return None

    def included(self, rel):
        """The tree's headers that REL includes, directly."""
        found = []
        for name in INCLUDE.findall(self.raw_text(rel)):
            header = self.resolve(rel, name)
            if header is not None:
                found.append(header)
        return found


def soft_classes(tree):
    classes = {'SoftPointer'}
    changed = True
    while changed:
        changed = False
        for rel in tree.files:
            for m in DERIVED.finditer(tree.text(rel)):
                bases = tree.text(rel)[m.start():m.end()]
                if m.group(1) not in classes and re.search(
                        r'\b(?:' + '|'.join(sorted(classes)) + r')\b', bases.split(':', 1)[1]):
                    classes.add(m.group(1))
                    changed = True
    return classes


def declared(text, kind, members_only=False):
    """Names that TEXT declares as pointers to KIND, and as lists of (or iterators over) them;
    with MEMBERS_ONLY only those declared as variables (not as parameters), as a header's
    declarations reach the files that include it."""
    end = r'(?=\s*[;={])' if members_only else ''
    pointers = set(re.findall(r'\b(?:' + kind + r')\s*\*\s*&?\s*(?:const\s+)?(\w+)' + end,
                              text))
    lists = set(re.findall(r'<\s*(?:const\s+)?(?:' + kind + r')\s*\*\s*>\s*[&*]?\s*(\w+)', text))
    lists |= set(re.findall(r'\bSoftPointerList\s*[&*]?\s*(\w+)' + end, text))
    iterators = set(re.findall(r'<\s*(?:const\s+)?(?:' + kind + r')\s*\*\s*>\s*::\s*'
                               r'(?:const_|reverse_)?iterator\s+(\w+)', text))
    return pointers, lists, iterators


def walked(text, lists, iterators):
    """ITERATORS with those that TEXT sets going over one of LISTS (auto it = list.begin(),
    auto next = std::next(it))."""
    found = set(iterators)
    for name, over in re.findall(r'\bauto\s+(\w+)\s*=\s*(?:(?:\w+\s*(?:\.|->)\s*)*?)(\w+)'
                                 r'(?:\s*\.\s*items)?\s*\.\s*r?begin\s*\(', text):
        if over in lists:
            found.add(name)
    for name, base in re.findall(r'\bauto\s+(\w+)\s*=\s*std\s*::\s*next\s*\(\s*(\w+)', text):
        if base in found:
            found.add(name)
    return found


def deleted_soft_pointer(expr, pointers, lists, iterators):
    expr = expr.strip()
    while expr.startswith('(') and expr.endswith(')'):
        expr = expr[1:-1].strip()
    if re.match(r'SoftPointer\s*::\s*(?:remove|removeEntry)\s*\(', expr):
        return True
    m = re.fullmatch(r'\*\s*(\w+)', expr)
    if m:
        return m.group(1) in iterators
    m = re.fullmatch(r'(?:\w+\s*(?:\.|->)\s*)*(\w+)\s*(?:\.|->)\s*(?:front|back)\s*\(\s*\)', expr)
    if m:
        return m.group(1) in lists
    m = re.fullmatch(r'(?:\w+\s*(?:\.|->)\s*)*(\w+)', expr)
    return bool(m) and m.group(1) in pointers


def check(tree):
    classes = soft_classes(tree)
    kind = '|'.join(sorted(classes))
    unique = re.compile(r'\b(?:unique_ptr|make_unique)\s*<\s*(?:const\s+)?(' + kind + r')\s*[>,]')
    problems = []
    for rel in tree.files:
        text = tree.text(rel)
        pointers, lists, iterators = declared(text, kind)
        for header in tree.included(rel):
            p, l, i = declared(tree.text(header), kind, members_only=True)
            pointers |= p
            lists |= l
            iterators |= i
        iterators = walked(text, lists, iterators)
        for m in unique.finditer(text):
            line = text.count('\n', 0, m.start()) + 1
            problems.append(f'{rel}:{line}: holds a {m.group(1)} in std::unique_ptr; '
                            'hold it in HeldSoftPointer')
        for m in DELETE.finditer(text):
            if deleted_soft_pointer(m.group(1), pointers, lists, iterators):
                line = text.count('\n', 0, m.start()) + 1
                problems.append(f'{rel}:{line}: deletes the soft pointer "{m.group(1).strip()}" '
                                'by hand; hold it in HeldSoftPointer')
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split('\n', 1)[0])
    parser.add_argument('--top', default=os.path.normpath(os.path.join(here, '..', '..')))
    parser.add_argument('folders', nargs='*', default=list(PRODUCT))
    args = parser.parse_args()
    problems = check(Tree(args.top, args.folders))
    for problem in problems:
        print(problem)
    print(f'{len(problems)} problem(s)')
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
