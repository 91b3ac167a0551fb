"""The JUnit documents of real runs (the console's and the one XML_OUTPUT_FILE
receives) against the JUnit schema that CI servers read them with. The schema is not part of the repository: TOVRA_JUNIT_SCHEMA names it, and
where it is missing this test exits with status 77, which CTest reports as skipped."""

import os
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, run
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

# The documents that XML_OUTPUT_FILE receives: the same runs, and a sharded and
# shuffled one, and one with a crash in a test process where that fixture is built.
FILE_RUNS = [
    ("file_fixture", "runner_fixture", ["--test-threads", "1"], {}),
    ("file_carriage_returns", "tests/hostile_fixture", ["--exact", "writes_carriage_returns"], {}),
    ("file_fixture_time_limit", "runner_fixture", ["-Z", "unstable-options", "--ensure-time", "slow_unit"],
     {"TESTRUN_UNSTABLE": "1"}),
    ("file_fixture_empty", "runner_fixture", ["--exact", "nothing"], {}),
    ("file_shard_shuffled", "runner_fixture", ["-Z", "unstable-options", "--shuffle-seed", "3"],
     {"TESTRUN_UNSTABLE": "1", "TEST_TOTAL_SHARDS": "2", "TEST_SHARD_INDEX": "1"}),
    ("file_suite", "cli_parse", [], {}),
]
if (BUILD_DIR / "tests" / "isolation_fixture").exists():
    FILE_RUNS.append(("file_process_crash", "tests/isolation_fixture", ["--exact", "dereferences_null", "passes"],
                      {"TESTRUN_ISOLATION": "process"}))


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
        for case, program, args, env in FILE_RUNS:
            path = Path(folder) / (case + ".xml")
            run(program, args, dict(env, XML_OUTPUT_FILE=str(path)))
            valid = subprocess.run(["xmllint", "--noout", "--schema", schema, str(path)], capture_output=True)
            checker.expect(case + "_schema", path.exists() and valid.returncode == 0, valid.stderr.decode())
    checker.finish()


if __name__ == "__main__":
    main()
