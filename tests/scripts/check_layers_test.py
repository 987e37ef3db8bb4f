#!/usr/bin/env python3
"""The layer check sees every form of an include and no include that a comment holds: each planted
file goes into a tree of its own with the headers it names, and the check runs on that tree.

  check_layers_test.py CHECKER
"""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECKER = None

# Headers the planted files include; they sit in their layers.
HEADERS = ("screens/TForm1.h", "screens/detail/Tabela.h", "crash/engine/EDispatcher.h")

UP = "screens/TForm1.h"

# (planted file, its text, the line the check must name, or None when it must pass)
CASES = [
    ("crash/engine/Angle.cpp", f"#include <{UP}>\n", 1),
    ("crash/engine/InDirective.cpp", f'#include /* x */ "{UP}"\n', 1),
    ("crash/engine/Spaced.cpp", f'#include <vector>\n  #  include "{UP}"\n', 2),
    ("crash/engine/Digraph.cpp", f'%:include "{UP}"\n', 1),
    ("crash/engine/Next.cpp", f"#include_next <{UP}>\n", 1),
    ("crash/engine/Spliced.cpp", f'#inc\\\nlude \\\n"{UP}"\n', 1),
    ("crash/engine/Relative.cpp", f'#include "../../{UP}"\n', 1),
    ("crash/engine/Header.hpp", f'#include "{UP}"\n', 1),
    ("crash/engine/Table.inc", f'#include "{UP}"\n', 1),
    ("crash/engine/detail/Hidden.h", f'#pragma once\n#include "{UP}"\n', 2),
    ("data/Sub.cpp", '#include "screens/detail/Tabela.h"\n', 1),
    ("crash/engine/AfterBlock.cpp", f'/* one\n   two */\n#include "{UP}"\n', 3),
    ("crash/engine/AfterString.cpp", f'const char* s = "/*";\n#include "{UP}"\n// */\n', 2),
    ("crash/engine/AfterApostrophe.cpp", f'#warning a long \\\n  line that won\'t close\n#include "{UP}"\n', 3),
    ("crash/engine/AfterDigits.cpp", f"int n = 1'000;\n#include \"{UP}\"\nchar c = 'x';\n", 2),
    ("crash/engine/BlockComment.cpp", f'/*\n#include "{UP}"\n*/\n', None),
    ("crash/engine/LineComment.cpp", f'// #include "{UP}"\n', None),
    ("crash/engine/SplicedComment.cpp", f'// a comment \\\n#include "{UP}"\n', None),
    ("crash/engine/RawString.cpp", f'auto s = R"(\n#include "{UP}"\n)";\n', None),
    ("screens/Down.cpp", '#include <crash/engine/EDispatcher.h>\n#include <QtWidgets/QWidget>\n'
                         '#include <sys/mman.h>\n#include "TForm1.h"\n', None),
]


def check(tree):
    return subprocess.run([sys.executable, CHECKER, str(tree)], capture_output=True, text=True, timeout=120)


class PlantedIncludes(unittest.TestCase):
    def test_each_planted_case(self):
        for path, text, line in CASES:
            with self.subTest(path=path), tempfile.TemporaryDirectory() as tmp:
                tree = pathlib.Path(tmp)
                for header in HEADERS:
                    (tree / header).parent.mkdir(parents=True, exist_ok=True)
                    (tree / header).write_text("#pragma once\n")
                (tree / path).parent.mkdir(parents=True, exist_ok=True)
                (tree / path).write_text(text)
                result = check(tree)
                if line is None:
                    self.assertEqual((result.returncode, result.stdout), (0, ""))
                else:
                    self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                    faults = [f for f in result.stdout.splitlines() if not f.endswith("(see docs/architecture.md)")]
                    self.assertEqual(len(faults), 1, result.stdout)
                    self.assertTrue(faults[0].startswith(f"{path}:{line}: includes "), faults[0])

    def test_a_folder_of_headers_outside_the_layers(self):
        with tempfile.TemporaryDirectory() as tmp:
            tree = pathlib.Path(tmp)
            (tree / "crash/stray").mkdir(parents=True)
            (tree / "crash/stray/Only.h").write_text("#pragma once\n")
            result = check(tree)
            self.assertEqual(result.returncode, 1)
            self.assertIn("crash/stray holds sources but is in no layer", result.stdout)


if __name__ == "__main__":
    CHECKER = sys.argv.pop(1)
    unittest.main()
