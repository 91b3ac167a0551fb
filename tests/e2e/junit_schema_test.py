"""The JUnit documents of real runs against the JUnit schema that CI servers read them
with. The schema is not part of the repository: TOVRA_JUNIT_SCHEMA names it, and
where it is missing this test exits with status 77, which CTest reports as skipped."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import Checker
from machine_reports_test import junit_document

SKIPPED = 77

# The documents of the runs that the report checks read back: failing, ignored and
# passing tests, carriage returns, a time limit, an empty selection and the whole suite.
RUNS = [
    ("fixture", "runner_fixture", ["--test-threads", "1"]),
    ("carriage_returns", "tests/hostile_fixture", ["--exact", "writes_carriage_returns"]),
    ("fixture_time_limit", "runner_fixture", ["--ensure-time", "slow_unit"]),
    ("fixture_empty", "runner_fixture", ["--exact", "nothing"]),
    ("suite", "cli_parse", []),
]


def main():
    schema = os.environ.get("TOVRA_JUNIT_SCHEMA", "")
    if not schema or not Path(schema).is_file():
        print(f"JUnit schema not found at '{schema}': skipped (configure with -DTOVRA_JUNIT_SCHEMA=<file>)")
        sys.exit(SKIPPED)
    checker = Checker()
    with tempfile.TemporaryDirectory() as folder:
        for case, program, args in RUNS:
            _, path = junit_document(program, args, folder)
            valid = subprocess.run(["xmllint", "--noout", "--schema", schema, str(path)], capture_output=True)
            checker.expect(case + "_schema", valid.returncode == 0, valid.stderr.decode())
    checker.finish()


if __name__ == "__main__":
    main()
