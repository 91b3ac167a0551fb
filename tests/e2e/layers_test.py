"""Checks scripts/check-layers: it passes on this tree, and on a copy of the tree
with one fault planted it fails, naming the file, the line and the two folders.
"""

import re
import shutil
import subprocess
import tempfile
from pathlib import Path

from e2e_support import SOURCE_DIR, Checker

CHECK = SOURCE_DIR / "scripts" / "check-layers"


def plant_include(header, included):
    """A fault planted by appending an include line to `header` (under testrun/)."""
    def plant(root):
        path = root / "testrun" / header
        lines = path.read_text().splitlines()
        path.write_text("\n".join(lines + [f'#include "testrun/{included}"']) + "\n")
        return f"testrun/{header}:{len(lines) + 1}"
    return plant


def plant_folder(root):
    """A folder that the layer table does not name."""
    (root / "testrun" / "extra").mkdir()
    (root / "testrun" / "extra" / "extra.h").write_text('#pragma once\n#include "testrun/core/outcome.h"\n')
    return "testrun/extra/extra.h:2"


def plant_table_row(unit, includes_from):
    """A fault planted in the layer table itself: the row of `unit` given another
    "includes from" cell."""
    def plant(root):
        design = root / "docs" / "design.md"
        row = re.compile(r"^(\| `" + re.escape(unit) + r"` \|.*\|) [^|]* \|$", re.M)
        text, count = row.subn(lambda m: f"{m.group(1)} {includes_from} |", design.read_text(), count=1)
        assert count == 1, unit
        design.write_text(text)
        return None
    return plant


# (case, how to plant the fault, the check's output with {where} for the planted line)
CASES = [
    ("upward include", plant_include("reports/report_file.h", "run/entry.h"),
     "{where}: reports/ includes run/ (testrun/run/entry.h), which the layer table does not allow\n"
     "testrun/: the includes go round among reports/, run/\n"
     "check-layers: 2 faults\n"),
    ("sideways include", plant_include("execution/capture.h", "reports/report_file.h"),
     "{where}: execution/ includes reports/ (testrun/reports/report_file.h), which the layer table does not allow\n"
     "check-layers: 1 fault\n"),
    ("top-level header from a folder", plant_include("main/testrun_main.cpp", "table.h"),
     "{where}: main/ includes table.h (testrun/table.h), which the layer table does not allow\n"
     "check-layers: 1 fault\n"),
    ("folder not in the table", plant_folder,
     "{where}: extra/ is not in the layer table (it includes testrun/core/outcome.h)\n"
     "check-layers: 1 fault\n"),
    ("cycle in the table", plant_table_row("registry/", "`core/`, `check/`, `run/`, `main/`"),
     "docs/design.md: the layer table goes round among main/, registry/\n"
     "check-layers: 1 fault\n"),
    ("table names a folder without a row", plant_table_row("main/", "`registry/`, `mian/`"),
     "docs/design.md: the row of main/ names mian/, which has no row of its own\n"
     "check-layers: 1 fault\n"),
]


def run_check(root):
    result = subprocess.run([str(CHECK), str(root)], capture_output=True, text=True, timeout=60)
    return result.returncode, result.stdout + result.stderr


def copy_of_tree(folder):
    root = Path(folder)
    shutil.copytree(SOURCE_DIR / "testrun", root / "testrun")
    (root / "docs").mkdir()
    shutil.copy(SOURCE_DIR / "docs" / "design.md", root / "docs" / "design.md")
    return root


def main():
    checker = Checker()
    status, output = run_check(SOURCE_DIR)
    checker.expect("this tree", (status, output) == (0, "check-layers: 0 faults\n"), f"status {status}:\n{output}")
    for case, plant, expected in CASES:
        with tempfile.TemporaryDirectory() as folder:
            root = copy_of_tree(folder)
            where = plant(root)
            status, output = run_check(root)
            expected = expected.format(where=where)
            checker.expect(case, (status, output) == (1, expected),
                           f"status {status}, output:\n{output}expected:\n{expected}")
    checker.finish()


if __name__ == "__main__":
    main()
