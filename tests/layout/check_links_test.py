#!/usr/bin/env python3
"""The link-order check on small builds of its own: objects compiled here, what it lets pass and
what it names."""
import json
import os
import shlex
import subprocess
import sys
import tempfile
import textwrap
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_links.py')
CXX = os.environ.get('KV_CXX', 'c++')
NM = os.environ.get('KV_NM', 'nm')

ORDER = textwrap.dedent("""\
    # Layout

    ## The order of the folders

    1. `low` — the bottom.
    2. `mid`, `side` — one level, no order of its own.
    3. `top` — the top.
        1. `top/base` — the bottom of the top's own order.
        2. `top/app` — above it.
    4. `tests` — the tests.
    """)

# Each row: the sources of a build (a path under build/ is a source generated into the build
# tree), the exit status, texts the output must hold and texts it must not.
CASES = [
    ('a downward use passes',
     {'low/l.cpp': 'int low_work() { return 1; }\n',
      'top/t.cpp': 'int low_work();\nint top_work() { return low_work(); }\n'},
     0, ['0 problem(s)'], []),
    ('a use of what only a folder above defines is named with the symbol, the file and both '
     'folders',
     {'low/bad.cpp': 'int top_work();\nint low_work() { return top_work(); }\n',
      'top/t.cpp': 'int top_work() { return 2; }\n'},
     1, ['low/bad.cpp: uses "top_work()": folder low (level 1) uses folder top (level 3), which '
         'stands above it', '1 problem(s)'], []),
    ('an interface the lower folder owns and the higher fills at start passes',
     {'low/hook.cpp': 'static int (*s_work)() = nullptr;\n'
                      'bool set_work(int (*work)()) { s_work = work; return true; }\n'
                      'int run_work() { return s_work ? s_work() : -1; }\n',
      'top/t.cpp': 'bool set_work(int (*)());\nstatic int work() { return 3; }\n'
                   'static const bool g_set = set_work(work);\n'},
     0, ['0 problem(s)'], []),
    ('inside a level\'s own order a call up is refused',
     {'top/base/b.cpp': 'int app_work();\nint base_work() { return app_work(); }\n',
      'top/app/a.cpp': 'int base_work();\nint app_work() { return 4; }\n'
                       'int app_more() { return base_work(); }\n'},
     1, ['top/base/b.cpp: uses "app_work()": folder top/base (level 3.1) uses folder top/app '
         '(level 3.2), which stands above it', '1 problem(s)'], []),
    ('two folders of one level may link one way',
     {'mid/m.cpp': 'int side_work();\nint mid_work() { return side_work(); }\n',
      'side/s.cpp': 'int side_work() { return 5; }\n'},
     0, ['0 problem(s)'], []),
    ('two folders of one level that link each other are named use by use',
     {'mid/m.cpp': 'int side_work();\nint mid_work() { return side_work(); }\n',
      'side/s.cpp': 'int mid_work();\nint side_work() { return mid_work(); }\n'},
     1, ['mid/m.cpp: uses "side_work()": folder mid uses folder side, and they stand in a link '
         'cycle (mid, side)', 'side/s.cpp: uses "mid_work()": folder side uses folder mid',
         '2 problem(s)'], []),
    ('a weak copy above is not counted as the definer',
     {'low/l.cpp': 'int shared_work();\nint low_work() { return shared_work(); }\n',
      'top/t.cpp': '__attribute__((weak)) int shared_work() { return 6; }\n'},
     0, ['0 problem(s)'], []),
    ('an inline copy of the user\'s own folder meets the use, whoever else defines it',
     {'low/l.cpp': 'int shared_work();\nint low_work() { return shared_work(); }\n',
      'low/copy.cpp': 'inline int shared_work() { return 7; }\n'
                      'int (*g_keep)() = shared_work;\n',
      'top/t.cpp': 'int shared_work() { return 7; }\n'},
     0, ['0 problem(s)'], []),
    ('tests are never definers, and a system library\'s names stand below everything',
     {'low/l.cpp': '#include <cstring>\nint test_work();\n'
                   'int low_work(const char* s) { return test_work() + int(strlen(s)); }\n',
      'tests/t.cpp': 'int test_work() { return 8; }\n'},
     0, ['0 problem(s)'], []),
    ('a source generated into the build tree belongs to the folder the build tree mirrors it in',
     {'build/low/generated.cpp': 'int top_work();\nint gen_work() { return top_work(); }\n',
      'top/t.cpp': 'int top_work() { return 9; }\n'},
     1, ['low/generated.cpp: uses "top_work()": folder low (level 1) uses folder top'], []),
    ('a member defined in a folder above its class\'s is refused; its inline members are not',
     {'low/widget.h': 'class Widget {\npublic:\n    int spin();\n    int size() const;\n'
                      '    int inl() const { return 1; }\n};\n',
      'low/widget.cpp': '#include "low/widget.h"\nint Widget::size() const { return 2; }\n',
      'top/t.cpp': '#include "low/widget.h"\nint Widget::spin() { return inl() + size(); }\n'
                   'int (Widget::*g_keep)() const = &Widget::inl;\n'},
     1, ['top/t.cpp: defines "Widget::spin()": a member of Widget (low/widget.h, folder low) '
         'defined in folder top', '1 problem(s)'], ['Widget::inl', 'Widget::size']),
    ('a function of a namespace that shares a class\'s name is no member',
     {'low/widget.h': 'class Widget {\npublic:\n    int spin();\n};\n',
      'top/space.cpp': 'namespace Widget {\nint spin() { return 3; }\n}\n'},
     0, ['0 problem(s)'], []),
]


def build_tree(top, files):
    """Writes FILES under TOP, compiles every .cpp into TOP/build and writes the build's
    compile_commands.json."""
    build = os.path.join(top, 'build')
    os.makedirs(build, exist_ok=True)
    entries = []
    for rel, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(top, rel)), exist_ok=True)
        with open(os.path.join(top, rel), 'w') as f:
            f.write(text)
    for n, rel in enumerate(sorted(files)):
        path = os.path.join(top, rel)
        if not rel.endswith('.cpp'):
            continue
        obj = os.path.join('objects', f'{n}.o')
        os.makedirs(os.path.join(build, 'objects'), exist_ok=True)
        command = [CXX, '-std=c++17', '-O0', '-I', top, '-c', path, '-o', obj]
        subprocess.run(command, cwd=build, check=True)
        entries.append({'directory': build, 'command': shlex.join(command), 'file': path})
    with open(os.path.join(build, 'compile_commands.json'), 'w') as f:
        json.dump(entries, f)
    return build


class CheckLinks(unittest.TestCase):
    def run_check(self, top, extra=(), doc=ORDER):
        with open(os.path.join(top, 'layout.md'), 'w') as f:
            f.write(doc)
        return subprocess.run(
            [sys.executable, CHECK, '--top', top, '--build', os.path.join(top, 'build'),
             '--doc', os.path.join(top, 'layout.md'), '--nm', NM, *extra],
            capture_output=True, text=True, timeout=120)

    def test_cases(self):
        for name, files, status, texts, absent in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory(prefix='links ') as top:
                build_tree(top, files)
                result = self.run_check(top)
                out = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, out)
                for text in texts:
                    self.assertIn(text, out)
                for text in absent:
                    self.assertNotIn(text, out)

    def test_no_list_of_exceptions_lets_a_use_pass(self):
        with tempfile.TemporaryDirectory(prefix='links ') as top:
            build_tree(top, {'low/bad.cpp': 'int top_work();\nint f() { return top_work(); }\n',
                             'top/t.cpp': 'int top_work() { return 1; }\n'})
            result = self.run_check(top, ['--allow', 'list.txt'])
            self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
            self.assertIn('unrecognized arguments: --allow', result.stderr)

    def test_an_object_not_built_fails_the_check(self):
        # A use in an object that was never built would go unseen.
        with tempfile.TemporaryDirectory(prefix='links ') as top:
            build = build_tree(top, {'low/l.cpp': 'int f() { return 1; }\n',
                                     'top/t.cpp': 'int g() { return 2; }\n'})
            os.remove(os.path.join(build, 'objects', '1.o'))
            result = self.run_check(top)
            self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
            self.assertIn('1 object(s) of', result.stderr)
            self.assertIn('are not built', result.stderr)


if __name__ == '__main__':
    unittest.main()
