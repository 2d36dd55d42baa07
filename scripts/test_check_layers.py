#!/usr/bin/env python3
"""Tests of check_layers.py on small trees made in a temporary folder."""
import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no cache folder in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

RULES = """pair engine platform
engine: platform
platform: engine
core: engine platform
net: engine platform core
ui: engine platform core net
tests: *
"""


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="check_layers_")
        self.rules = os.path.join(self.root, "layers.rules")
        self.write("layers.rules", RULES)
        self.write("engine/log.h", '#include "platform/os/time.h"\n')
        self.write("platform/os/time.h", "")
        self.write("platform/os/time.cpp", '#include "engine/log.h"\n')
        self.write("core/entity.h", '#include "engine/log.h"\n')
        self.write("net/link.cpp", '#include "net/link.h"\n#include "core/entity.h"\n#include <vector>\n')
        self.write("net/link.h", "")
        self.write("ui/view.cpp", '#include "net/link.h"\n')
        self.write("tests/ui/view_test.cpp", '#include "ui/view.h"\n#include "net/link.h"\n')

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def faults(self):
        return check_layers.check(self.root, self.rules)

    def test_a_tree_in_order_passes(self):
        self.assertEqual(self.faults(), [])

    def test_an_include_against_the_order_is_named_with_file_line_and_include(self):
        self.write("net/link.cpp", '#include "net/link.h"\n#include "ui/view.h"\n')
        self.write("ui/view.h", "")
        self.assertEqual(self.faults(), ['net/link.cpp:2: #include "ui/view.h": net/ may not include ui/'])

    def test_the_platform_may_include_no_subsystem(self):
        self.write("platform/os/time.cpp", '#include "engine/log.h"\n#include "core/entity.h"\n')
        self.assertEqual(self.faults(), ['platform/os/time.cpp:2: #include "core/entity.h": platform/ may not include core/'])

    def test_a_folder_without_a_rule_fails(self):
        self.write("audio/mixer.cpp", '#include "engine/log.h"\n')
        self.assertEqual(self.faults(), [f"audio/: no rule in {self.rules}"])

    def test_rules_that_let_two_folders_include_each_other_fail_unless_paired(self):
        self.write("layers.rules", RULES.replace("core: engine platform", "core: engine platform net"))
        self.assertEqual(self.faults(), ["rules: folders may include each other in a circle: core -> net"])

    def test_files_that_include_each_other_fail(self):
        self.write("net/link.h", '#include "net/peer.h"\n')
        self.write("net/peer.h", '#include "net/link.h"\n')
        self.assertEqual(self.faults(), ["files include each other in a circle: net/link.h -> net/peer.h"])

    def test_a_malformed_rule_is_refused(self):
        self.write("layers.rules", "net engine\n")
        with self.assertRaises(ValueError):
            self.faults()

    def test_the_command_exits_1_and_prints_the_fault(self):
        self.write("core/entity.h", '#include "ui/view.h"\n')
        self.write("ui/view.h", "")
        out = os.path.join(self.root, "out.txt")
        saved = sys.stdout
        with open(out, "w", encoding="utf-8") as f:
            sys.stdout = f
            try:
                code = check_layers.main(["--root", self.root, "--rules", self.rules])
            finally:
                sys.stdout = saved
        self.assertEqual(code, 1)
        with open(out, encoding="utf-8") as f:
            self.assertIn('core/entity.h:1: #include "ui/view.h"', f.read())


if __name__ == "__main__":
    unittest.main()
