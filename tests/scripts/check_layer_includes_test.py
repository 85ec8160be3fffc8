#!/usr/bin/env python3
"""The layer check (scripts/check_layer_includes.py) on small source trees:
it passes on this tree, and fails on an include of a higher floor, of another
folder of the same floor, of a higher layer, and on a folder of a layer with
floors that stands on no floor; an include of a lower floor passes.
    tests/scripts/check_layer_includes_test.py
"""
import os, shutil, subprocess, sys, tempfile, unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
CHECK = os.path.join(ROOT, 'scripts', 'check_layer_includes.py')

LAYERS = """
set(QOR_LAYER_low core)
set(QOR_LAYER_ui ui/a ui/b ui/c ui/d)
set(QOR_FLOOR_ui_0 ui/a)
set(QOR_FLOOR_ui_1 ui/b ui/c)
set(QOR_FLOOR_ui_2 ui/d)
set(QOR_LAYERS low ui)
"""


def run(root):
    r = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


class Fixture(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        src = os.path.join(self.root, 'src')
        for folder in ('core', 'ui/a', 'ui/b', 'ui/c', 'ui/d'):
            os.makedirs(os.path.join(src, folder))
            name = os.path.basename(folder)
            self.write('src/%s/%s.h' % (folder, name), '#pragma once\n')
        self.write('src/layers.cmake', LAYERS)
        # every folder uses what is below it
        self.write('src/ui/a/a.cpp', '#include "core/core.h"\n#include "ui/a/a.h"\n')
        self.write('src/ui/b/b.cpp', '#include "ui/a/a.h"\n#include "b.h"\n')
        self.write('src/ui/d/d.cpp', '#include "ui/b/b.h"\n#include "ui/c/c.h"\n#include <vector>\n')

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, rel, text):
        with open(os.path.join(self.root, rel), 'w', encoding='utf-8') as f:
            f.write(text)

    def test_includes_of_lower_floors_and_layers_pass(self):
        code, out = run(self.root)
        self.assertEqual(code, 0, out)

    def test_each_forbidden_include_fails(self):
        cases = [
            ('src/ui/a/up.cpp', '#include "ui/b/b.h"\n', 'ui/a/up.cpp (floor 0) includes ui/b/b.h (floor 1)'),
            ('src/ui/b/side.cpp', '#include "ui/c/c.h"\n', 'ui/b/side.cpp (floor 1) includes ui/c/c.h (floor 1)'),
            ('src/ui/c/rel.h', '#include "../d/d.h"\n', 'ui/c/rel.h (floor 1) includes ui/d/d.h (floor 2)'),
            ('src/core/up.cpp', '#include "ui/a/a.h"\n', 'core/up.cpp (low) includes ui/a/a.h (ui)'),
        ]
        for rel, text, report in cases:
            with self.subTest(rel=rel):
                self.write(rel, text)
                code, out = run(self.root)
                os.remove(os.path.join(self.root, rel))
                self.assertNotEqual(code, 0, out)
                self.assertIn(report, out)

    def test_a_folder_on_no_floor_or_two_fails(self):
        for text, report in [
            (LAYERS.replace('set(QOR_FLOOR_ui_2 ui/d)', ''), 'ui/d (ui) stands on no floor'),
            (LAYERS.replace('set(QOR_FLOOR_ui_2 ui/d)', 'set(QOR_FLOOR_ui_2 ui/d ui/a)'), 'ui/a stands on two floors'),
            (LAYERS.replace('set(QOR_FLOOR_ui_2 ui/d)', 'set(QOR_FLOOR_ui_2 ui/d ui/e)'), 'names ui/e'),
        ]:
            with self.subTest(report=report):
                self.write('src/layers.cmake', text)
                code, out = run(self.root)
                self.assertNotEqual(code, 0, out)
                self.assertIn(report, out)


class ThisTree(unittest.TestCase):
    def test_passes(self):
        code, out = run(ROOT)
        self.assertEqual(code, 0, out)

    def test_an_upward_include_between_interface_folders_fails(self):
        # a copy of the tree's layer file and one file of the drawing floor
        # that includes a header of the views
        root = tempfile.mkdtemp()
        try:
            src = os.path.join(root, 'src')
            shutil.copytree(os.path.join(ROOT, 'src', 'jpatcherlib', 'view'), os.path.join(src, 'jpatcherlib', 'view'))
            os.makedirs(os.path.join(src, 'jpatcherlib', 'drawing'))
            shutil.copy(os.path.join(ROOT, 'src', 'layers.cmake'), src)
            with open(os.path.join(src, 'jpatcherlib', 'drawing', 'up.cpp'), 'w') as f:
                f.write('#include "jpatcherlib/view/PatcherComponent.h"\n')
            code, out = run(root)
            self.assertNotEqual(code, 0, out)
            self.assertIn('jpatcherlib/drawing/up.cpp (floor 1) includes jpatcherlib/view/PatcherComponent.h (floor 3)', out)
        finally:
            shutil.rmtree(root)


if __name__ == '__main__':
    unittest.main()
