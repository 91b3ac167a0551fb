"""Checks that the names <testrun/testrun.h> puts directly in namespace testrun are
the ones docs/reference.md lists under "What `testrun::` holds", and that the names
<testrun/table.h> adds to them are the ones listed there for the table form: a name
added to a header without the reference, or listed without being there, fails. The names
come from clang's syntax tree of a file that includes only the header (the
declarations directly inside `namespace testrun`, nested namespaces left out); the
test is skipped where clang++ is not installed."""

import json
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import SOURCE_DIR, Checker

SKIPPED = 77


def names_in_header(clang, header):
    with tempfile.TemporaryDirectory() as folder:
        source = Path(folder) / "only_the_header.cpp"
        source.write_text(f'#include "testrun/{header}"\n')
        done = subprocess.run([clang, "-std=c++20", "-fsyntax-only", "-I", str(SOURCE_DIR), "-Xclang",
                               "-ast-dump=json", str(source)], capture_output=True, timeout=300)
    if done.returncode != 0:
        raise SystemExit(f"clang++ could not parse the header:\n{done.stderr.decode(errors='replace')}")
    names = set()
    for node in json.loads(done.stdout).get("inner", []):
        if node.get("kind") == "NamespaceDecl" and node.get("name") == "testrun":
            for declaration in node.get("inner", []):
                if declaration.get("kind") not in ("NamespaceDecl", "UsingDirectiveDecl") and declaration.get("name"):
                    names.add(declaration["name"])
    return names


def names_listed(section):
    """The names in backticks of the list that follows the section's first line."""
    listing = section[section.index("\n- "):]
    return set(re.findall(r"`([A-Za-z_]\w*)`", listing))


def names_in_reference():
    """The names listed for testrun.h, and those listed as table.h's additions."""
    reference = (SOURCE_DIR / "docs" / "reference.md").read_text()
    start = reference.index("### What `testrun::` holds")
    end = reference.index("\n#", start + 1)
    section = reference[start:end]
    table_start = section.index("\n`<testrun/table.h>` adds")
    return names_listed(section[:table_start]), names_listed(section[table_start:])


def main():
    clang = shutil.which("clang++")
    if clang is None:
        print("skipped: no clang++ to read the header's declarations")
        sys.exit(SKIPPED)
    checker = Checker()
    in_header = names_in_header(clang, "testrun.h")
    added_by_table = names_in_header(clang, "table.h") - in_header
    listed, listed_for_table = names_in_reference()
    # A reading that finds next to nothing has lost its way, not the header its names.
    checker.expect("header scan", len(in_header) >= 30, f"found only {sorted(in_header)}")
    checker.expect("table header scan", len(added_by_table) >= 5, f"found only {sorted(added_by_table)}")
    for header, found, named in (("testrun.h", in_header, listed),
                                 ("table.h", added_by_table, listed_for_table - in_header)):
        for name in sorted(found - named):
            checker.expect(f"{header}: {name}", False, "the header puts it in testrun::, the reference does not list it")
        for name in sorted(named - found):
            checker.expect(f"{header}: {name}", False, "the reference lists it, the header does not put it in testrun::")
    checker.finish()


if __name__ == "__main__":
    main()
