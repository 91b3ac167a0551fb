"""End-to-end test of the `testrun` program on suites nobody here wrote:
GoogleTest's and gMock's own tests as Debian's googletest package ships their
sources (built in bench/gtest_suites), GoogleTest's samples, and bench/'s stand-in
for a multi-program suite whose tests use a fixed name under the temporary folder.
All of them run in one testrun run on four workers, and each program must give the
counts GoogleTest's own serial run of it gives: listed, passed, failed, skipped and
disabled tests. GoogleTest's threadsafe death tests, which start the program again
with the same flags, are among them. Skipped where the suites are not built
(GoogleTest's sources or Google Benchmark missing)."""

import re
import subprocess
import sys

from e2e_support import BUILD_DIR, Checker, clean_environment, leftover_processes, run_mark
from gtest_programs_test import gtest_counts

TESTRUN = BUILD_DIR / "bin" / "testrun"
SUITES = BUILD_DIR / "bench" / "gtest_suites"
STAND_IN = BUILD_DIR / "bench" / "fixed_names"
SAMPLES = BUILD_DIR / "tests" / "gtest" / "samples"
MARK = run_mark("gtest_suites_test")
RESULT = re.compile(rb"^test (\S+?)::(.+) \.\.\. (ok|FAILED|ignored)(?:, .*)?$", re.M)


def programs():
    found = []
    for folder in (SUITES, STAND_IN, SAMPLES):
        if folder.is_dir():
            found += sorted(path for path in folder.iterdir() if path.is_file())
    return found


def testrun(*arguments):
    return subprocess.run([str(TESTRUN), *map(str, arguments)], capture_output=True, stdin=subprocess.DEVNULL,
                          env=clean_environment(MARK), timeout=300, cwd=BUILD_DIR)


def listed(out):
    """Test names per program in a --list output."""
    names = {}
    for line in out.split(b"\n"):
        if line.endswith(b": test"):
            program, _, name = line[:-len(b": test")].decode().partition("::")
            names.setdefault(program, set()).add(name)
    return names


def gtest_listed(program):
    out = subprocess.run([str(program), "--gtest_list_tests"], capture_output=True, stdin=subprocess.DEVNULL,
                         env=clean_environment(), timeout=60, check=True).stdout
    return sum(1 for line in out.split(b"\n") if line.startswith(b"  "))


def main():
    every = programs()
    # With several programs each test's name shows its program, which the counts
    # are taken by.
    if not TESTRUN.exists() or not any(path.parent == SUITES for path in every) or len(every) < 2:
        print("the real suites are not built (GoogleTest's sources or Google Benchmark missing): skipped")
        sys.exit(77)
    checker = Checker()
    run = testrun("--test-threads", "4", *every)
    all_names = listed(testrun("--list", *every).stdout)
    disabled = listed(testrun("--list", "--ignored", *every).stdout)
    verdicts = {}
    for program, name, verdict in RESULT.findall(run.stdout):
        verdicts.setdefault(program.decode(), []).append((name.decode(), verdict))
    for program in every:
        expected = gtest_counts(program)
        expected["listed"] = gtest_listed(program)
        mine = verdicts.get(program.name, [])
        off = disabled.get(program.name, set())
        got = {
            "ran": sum(1 for name, verdict in mine if name not in off),
            "passed": sum(1 for _, verdict in mine if verdict == b"ok"),
            "failed": sum(1 for _, verdict in mine if verdict == b"FAILED"),
            "skipped": sum(1 for name, verdict in mine if verdict == b"ignored" and name not in off),
            "disabled": len(off),
            "listed": len(all_names.get(program.name, set())),
        }
        checker.expect(program.name, got == expected and expected["listed"] > 0,
                       f"GoogleTest's own run gives {expected}, testrun on four workers {got}")
    failed = sum(1 for results in verdicts.values() for _, verdict in results if verdict == b"FAILED")
    checker.expect("exit status", run.returncode == (101 if failed else 0),
                   f"status {run.returncode} with {failed} failed")
    checker.expect("stand-in suite present", any(path.parent == STAND_IN for path in every),
                   f"no program in {STAND_IN}")
    for program in every:
        left = leftover_processes(program, MARK, grace=2.0)
        checker.expect(program.name + ", leftovers", left == [], f"processes left running: {left}")
    checker.finish()


if __name__ == "__main__":
    main()
