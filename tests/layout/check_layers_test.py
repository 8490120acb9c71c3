#!/usr/bin/env python3
"""The include-order check on small trees of its own: what it lets pass and what it names."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_layers.py')

ORDER = textwrap.dedent("""\
    # Layout

    ## The order of the folders

    1. `low` — the bottom.
    2. `mid`, `side` — one level.
    3. `top` — the top.
        1. `top/base` — the bottom of the top's own order.
        2. `top/app` — above it.

    ## Afterwards
    4. `ignored` — not in the section.
    """)

# Each row: the files of a tree (beside low/base.h and mid/m.h, which are always there), extra
# arguments of the check, the exit status, and texts the output must hold.
CASES = [
    ('downward includes pass',
     {'top/t.cpp': '#include "mid/m.h"\n#include "low/base.h"\n'}, [], 0, ['0 problem(s)']),
    ('an upward include is named with its file, line and both folders',
     {'low/bad.cpp': '// a comment\n#include "top/t.h"\n', 'top/t.h': ''}, [], 1,
     ['low/bad.cpp:2: includes "top/t.h": folder low (level 1) includes folder top (level 3)']),
    ('a relative include is resolved from the including folder',
     {'mid/up.cpp': '#include "../top/t.h"\n', 'top/t.h': ''}, [], 1,
     ['mid/up.cpp:1: includes "../top/t.h": folder mid (level 2) includes folder top']),
    ('a generated header counts for the folder it names',
     {'low/gen.cpp': '#include "top/generated.h"\n', 'top/t.h': ''}, [], 1,
     ['low/gen.cpp:1: includes "top/generated.h"']),
    ('a cycle on one level is named include by include',
     {'mid/a.cpp': '#include "side/s.h"\n', 'side/s.h': '#include "mid/m.h"\n'}, [], 1,
     ['mid/a.cpp:1: includes "side/s.h": folder mid includes folder side, and they stand in '
      'an include cycle (mid, side)',
      'side/s.h:1: includes "mid/m.h": folder side includes folder mid']),
    ('a sub-folder takes its parent\'s level, and a cycle with it is found',
     {'mid/sub/x.h': '#include "mid/m.h"\n', 'mid/y.cpp': '#include "mid/sub/x.h"\n',
      'mid/m.h': '#include "mid/sub/x.h"\n'}, [], 1, ['(mid, mid/sub)']),
    ('system headers and unknown folders are not the check\'s',
     {'low/sys.cpp': '#include <vector>\n#include "gtest/gtest.h"\n'}, [], 0, ['0 problem(s)']),
    ('inside a level\'s own order an include down passes, one up is named with both levels',
     {'top/app/a.cpp': '#include "top/base/b.h"\n', 'top/base/b.h': '',
      'top/base/up.cpp': '#include "top/app/a.h"\n', 'top/app/a.h': ''}, [], 1,
     ['top/base/up.cpp:1: includes "top/app/a.h": folder top/base (level 3.1) includes folder '
      'top/app (level 3.2), which stands above it', '1 problem(s)']),
    ('a cycle through a folder the level\'s own order does not name is found',
     {'top/base/b.h': '#include "top/other/o.h"\n', 'top/other/o.h': '#include "top/app/a.h"\n',
      'top/app/a.h': '#include "top/base/b.h"\n'}, [], 1,
     ['top/base/b.h:1: includes "top/other/o.h": folder top/base includes folder top/other, and '
      'they stand in an include cycle (top/app, top/base, top/other)',
      'top/other/o.h:1: includes "top/app/a.h"', '2 problem(s)']),
    ('no list of exceptions lets an upward include pass',
     {'low/bad.cpp': '#include "top/t.h"\n', 'top/t.h': ''}, ['--allow', 'list.txt'], 2,
     ['unrecognized arguments: --allow']),
]


class CheckLayers(unittest.TestCase):
    def run_check(self, files, extra=(), doc=ORDER):
        with tempfile.TemporaryDirectory(prefix='layers ') as top:
            tree = {'low/base.h': '', 'mid/m.h': '#include "low/base.h"\n'}
            tree.update(files)
            for rel, text in tree.items():
                os.makedirs(os.path.join(top, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(top, rel), 'w') as f:
                    f.write(text)
            with open(os.path.join(top, 'layout.md'), 'w') as f:
                f.write(doc)
            return subprocess.run(
                [sys.executable, CHECK, '--top', top, '--doc', os.path.join(top, 'layout.md'),
                 *extra],
                capture_output=True, text=True, timeout=60)

    def test_cases(self):
        for name, files, extra, status, texts in CASES:
            with self.subTest(name):
                result = self.run_check(files, extra)
                out = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, out)
                for text in texts:
                    self.assertIn(text, out)

    def test_an_order_without_levels_is_refused(self):
        result = self.run_check({}, doc='# Layout\n\nNo order here.\n')
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn('no section "The order of the folders"', result.stderr)

    def test_an_own_order_outside_its_level_is_refused(self):
        doc = ORDER.replace('2. `top/app`', '2. `mid/app`')
        result = self.run_check({}, doc=doc)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn('level 3.2: folder mid/app lies in no folder of level 3', result.stderr)

    def test_a_level_may_order_the_folders_of_its_own_line(self):
        doc = ORDER.replace('2. `mid`, `side` — one level.\n',
                            '2. `mid`, `side` — one level.\n    1. `side` — below.\n'
                            '    2. `mid` — above.\n')
        result = self.run_check({'side/up.cpp': '#include "mid/m.h"\n',
                                 'mid/down.cpp': '#include "side/s.h"\n', 'side/s.h': ''},
                                doc=doc)
        out = result.stdout + result.stderr
        self.assertEqual(result.returncode, 1, out)
        self.assertIn('side/up.cpp:1: includes "mid/m.h": folder side (level 2.1) includes folder '
                      'mid (level 2.2), which stands above it', out)
        self.assertIn('1 problem(s)', out)
        twice = doc.replace('    2. `mid` — above.\n', '    2. `mid`, `side` — above.\n')
        result = self.run_check({}, doc=twice)
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn('folder side stands on two levels', result.stderr)

    def test_the_tree_keeps_its_order(self):
        # The real tree against docs/layout.md.
        result = subprocess.run([sys.executable, CHECK], capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()
