"""The check that scripts/bazel-test makes of a sharded Bazel target's reports
(scripts/bazel_shard_results.py), run on the JUnit documents that the fixture's
shards write to XML_OUTPUT_FILE, laid out as Bazel lays out its test logs."""

import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import SOURCE_DIR, Checker, run

SCRIPT = SOURCE_DIR / "scripts" / "bazel_shard_results.py"
FAILING = ["fails_check", "should_fail_but_passes", "should_fail_wrong_text"]
SHARDS = 3


def write_shards(testlogs):
    for index in range(SHARDS):
        document = testlogs / "tests" / "runner_fixture" / f"shard_{index + 1}_of_{SHARDS}" / "test.xml"
        document.parent.mkdir(parents=True)
        run("runner_fixture", [], {"TEST_TOTAL_SHARDS": str(SHARDS), "TEST_SHARD_INDEX": str(index),
                                   "XML_OUTPUT_FILE": str(document)})


def check(testlogs, total, failing):
    done = subprocess.run([sys.executable, str(SCRIPT), str(testlogs), "tests/runner_fixture", str(SHARDS),
                           str(total), *failing], capture_output=True)
    return done.returncode, done.stdout.decode(), done.stderr.decode()


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as folder:
        testlogs = Path(folder)
        write_shards(testlogs)
        # (case, total, expected failures, expected status, text expected in the output)
        cases = [
            ("all shards as expected", 10, FAILING, 0,
             "tests/runner_fixture: 10 tests over 3 shards, each once; failed as expected: " + repr(FAILING)),
            ("a wrong total", 11, FAILING, 1, "the shards ran 10 tests in all, expected 11"),
            ("other failures expected", 10, FAILING[:2], 1, "failed: " + repr(FAILING)),
        ]
        for case, total, failing, status, text in cases:
            result = check(testlogs, total, failing)
            checker.expect(case, result[0] == status and text in result[1] + result[2], repr(result))
        (testlogs / "tests" / "runner_fixture" / "shard_2_of_3" / "test.xml").unlink()
        result = check(testlogs, 10, FAILING)
        checker.expect("a missing shard", result[0] == 1 and "shard_2_of_3/test.xml: missing" in result[2],
                       repr(result))
    checker.finish()


if __name__ == "__main__":
    main()
