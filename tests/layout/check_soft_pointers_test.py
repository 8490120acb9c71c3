#!/usr/bin/env python3
"""The soft-pointer holder check on small trees of its own: what it lets pass and what it names."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'check_soft_pointers.py')

# Each row: the files of a tree, the exit status, texts the output must hold and texts it must
# not hold.
CASES = [
    ('holders and plain values pass',
     {'sbl/a.cpp': 'void f() {\n  SoftPointer* sp = nullptr;\n  make(sp);\n'
                   '  HeldSoftPointer held(sp);\n  SoftPointerList list;\n'
                   '  ErrorReport* report = nullptr;\n  delete report;\n}\n'},
     0, ['0 problem(s)'], []),
    ('a unique_ptr of a soft pointer is named with its file and line',
     {'sbl/a.h': '#include <memory>\nstruct A {\n  std::unique_ptr<SoftPointer> m_sp;\n};\n'},
     1, ['sbl/a.h:3: holds a SoftPointer in std::unique_ptr'], []),
    ('so are a vector of them and make_unique',
     {'cli/b.cpp': 'std::vector<std::unique_ptr<SoftPointer>> all;\n'
                   'auto one = std::make_unique<SoftPointer>("A", "b", "c");\n'},
     1, ['cli/b.cpp:1: holds a SoftPointer', 'cli/b.cpp:2: holds a SoftPointer',
         '2 problem(s)'], []),
    ('a class derived from SoftPointer counts as one',
     {'tools/d.h': 'class NamedPointer : public SoftPointer {};\n',
      'tools/e.cpp': 'std::unique_ptr<NamedPointer> p;\n'},
     1, ['tools/e.cpp:1: holds a NamedPointer in std::unique_ptr'], []),
    ('a delete of a declared soft pointer is named',
     {'sbl/f.cpp': 'int f(SoftPointer*& out) {\n  SoftPointer* sp = nullptr;\n'
                   '  delete sp;\n  delete out;\n  return 0;\n}\n'},
     1, ['sbl/f.cpp:3: deletes the soft pointer "sp" by hand',
         'sbl/f.cpp:4: deletes the soft pointer "out" by hand'], []),
    ('a member declared in an included header is known',
     {'sbl/g.h': 'class G {\n  SoftPointer* m_filerSp = nullptr;\n};\n',
      'sbl/g.cpp': '#include "sbl/g.h"\nG::~G() { delete m_filerSp; }\n'},
     1, ['sbl/g.cpp:2: deletes the soft pointer "m_filerSp"'], []),
    ('entries of a list of them, and what remove hands out, are soft pointers too',
     {'perl/h.cpp': 'void h(std::list<SoftPointer*>& list, const SoftPointer* sp) {\n'
                    '  delete list.front();\n'
                    '  for (std::list<SoftPointer*>::iterator it = list.begin();;) delete *it;\n'
                    '  delete SoftPointer::removeEntry(list, sp);\n'
                    '  for (SoftPointer* each : list) delete each;\n}\n'},
     1, ['perl/h.cpp:2: deletes the soft pointer "list.front()"',
         'perl/h.cpp:3: deletes the soft pointer "*it"',
         'perl/h.cpp:4: deletes the soft pointer "SoftPointer::removeEntry(list, sp)"',
         'perl/h.cpp:5: deletes the soft pointer "each"', '4 problem(s)'], []),
    ('an iterator over a list of them (or a holder of them), and the one after it',
     {'sbl/k.h': 'struct K {\n  SoftPointerList m_links;\n};\n',
      'sbl/k.cpp': '#include "sbl/k.h"\nvoid K::f(std::list<SoftPointer*>& luns) {\n'
                   '  for (auto it = m_links.begin(); it != m_links.end(); ++it) delete *it;\n'
                   '  auto at = luns.begin();\n  auto next = std::next(at);\n  delete *next;\n'
                   '  std::list<ErrorReport*> reports;\n'
                   '  for (auto r = reports.begin(); r != reports.end(); ++r) delete *r;\n}\n'},
     1, ['sbl/k.cpp:3: deletes the soft pointer "*it"', 'sbl/k.cpp:6: deletes the soft pointer '
         '"*next"', '2 problem(s)'], []),
    ('comments and texts are not code',
     {'sbl/i.cpp': '// std::unique_ptr<SoftPointer> was the old way; delete sp;\n'
                   'SoftPointer* sp;\nconst char* t = "delete sp;";\n/* delete sp; */\n'},
     0, ['0 problem(s)'], []),
    ('tests and simulators are not the product\'s',
     {'tests/t.cpp': 'std::unique_ptr<SoftPointer> owned;\n',
      'sim/s.cpp': 'SoftPointer* sp;\nvoid f() { delete sp; }\n'},
     0, ['0 problem(s)'], ['tests/t.cpp', 'sim/s.cpp']),
]


class CheckSoftPointers(unittest.TestCase):
    def run_check(self, files, extra=()):
        with tempfile.TemporaryDirectory(prefix='soft pointers ') as top:
            for rel, text in files.items():
                os.makedirs(os.path.join(top, os.path.dirname(rel)), exist_ok=True)
                with open(os.path.join(top, rel), 'w') as f:
                    f.write(text)
            return subprocess.run([sys.executable, CHECK, '--top', top, *extra],
                                  capture_output=True, text=True, timeout=60)

    def test_cases(self):
        for name, files, status, texts, absent in CASES:
            with self.subTest(name):
                result = self.run_check(files)
                out = result.stdout + result.stderr
                self.assertEqual(result.returncode, status, out)
                for text in texts:
                    self.assertIn(text, out)
                for text in absent:
                    self.assertNotIn(text, out)

    def test_no_list_of_exceptions(self):
        result = self.run_check({}, ['--allow', 'list.txt'])
        self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
        self.assertIn('unrecognized arguments: --allow', result.stderr)

    def test_the_product_holds_its_soft_pointers(self):
        # The real tree.
        result = subprocess.run([sys.executable, CHECK], capture_output=True, text=True,
                                timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == '__main__':
    unittest.main()
