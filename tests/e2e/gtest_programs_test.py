"""End-to-end tests of supervising GoogleTest programs' tests: the fixture programs
(GoogleTest's main, and a main of their own with an environment) run through the
supervisor as one worker, each test's outcome, failure parts and output compared
whole; a crash, an exit and a hang each fail one test and cost one process start;
disabled tests run when asked for; programs that cannot be listed are errors that
name them; the worker's temporary folder is removed. GoogleTest's own samples, as
Debian ships them, give the counts GoogleTest's own serial run gives. Skipped where
GoogleTest is not installed (the programs are then not built)."""

import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment, leftover_processes, run_concurrently, run_mark

FOLDER = BUILD_DIR / "tests" / "gtest"
DRIVER = FOLDER / "supervise_program"
# Long enough for a loaded machine; the hanging test costs this much once.
TIMEOUT_MS = "5000"
ELAPSED = re.compile(rb" \(\d+ ms\)")
# A shown output's length varies with the times in it; the output itself is compared.
LENGTH = re.compile(rb"^output: \d+ bytes$", re.M)
MARK = run_mark("gtest_programs_test")


def supervise(program, *tests, env=None, timeout_ms=TIMEOUT_MS):
    result = subprocess.run([str(DRIVER), timeout_ms, str(program), *tests], capture_output=True,
                            env=clean_environment(dict(env or {}, **MARK)), stdin=subprocess.DEVNULL, timeout=120, cwd=BUILD_DIR)
    return result.returncode, LENGTH.sub(b"output: <n> bytes", ELAPSED.sub(b" (N ms)", result.stdout)), result.stderr


def check_fixture(checker, program, label):
    with tempfile.TemporaryDirectory() as folder:
        status, out, err = supervise(FOLDER / program, env={"TMPDIR": folder, "GTEST_FILTER": "Basic.*"})
        checker.expect_golden(program + "_supervised", f"supervise_program {TIMEOUT_MS} {program}", status, out,
                              err, label=label)
        checker.expect(label + ", temporary folder", os.listdir(folder) == [],
                       f"the worker's temporary folder is left: {os.listdir(folder)}")
        left = leftover_processes(FOLDER / program, MARK)
        checker.expect(label + ", leftovers", left == [], f"processes left running: {left}")


def check_end_between_tests(checker):
    status, out, _ = supervise(FOLDER / "gtest_fixture", "Leaving.First", "Small/Values.IsEven/0",
                               env={"FIXTURE_LEAVE_AFTER_SUITE": "1"})
    expected = (b"listed: 23 tests, 1 ignored\n"
                b"== Leaving.First: passed\noutput: <n> bytes\n[       OK ] Leaving.First (N ms)\n"
                b"-- process exited with status 5, 1 of its tests started\n"
                b"== Small/Values.IsEven/0: passed\noutput: <n> bytes\n[       OK ] Small/Values.IsEven/0 (N ms)\n"
                b"-- process exited with status 0, 1 of its tests started\n"
                b"processes started: 2\n")
    checker.expect("a process that ends between tests", status == 0 and out == expected,
                   f"got status {status}:\n{out!r}")


def check_disabled(checker):
    status, out, _ = supervise(FOLDER / "gtest_fixture", "Basic.DISABLED_Disabled", "Basic.Passes")
    expected = (b"listed: 23 tests, 1 ignored\n"
                b"== Basic.Passes: passed\noutput: <n> bytes\npassing output\n[       OK ] Basic.Passes (N ms)\n"
                b"== Basic.DISABLED_Disabled: passed\noutput: <n> bytes\ndisabled ran\n"
                b"[       OK ] Basic.DISABLED_Disabled (N ms)\n"
                b"-- process exited with status 0, 2 of its tests started\nprocesses started: 1\n")
    checker.expect("disabled test asked for", status == 0 and out == expected, f"got status {status}:\n{out!r}")


def check_listing_errors(checker):
    with tempfile.TemporaryDirectory() as folder:
        scripts = {
            "crashes": "#!/bin/sh\nkill -SEGV $$\n",
            "hangs": "#!/bin/sh\nexec sleep 100\n",
            "fails": "#!/bin/sh\necho 'Suite.'\necho '  Test'\nexit 4\n",
            "plain": "#!/bin/sh\necho all tests passed\n",
            "not_executable": "#!/bin/sh\n",
        }
        for name, text in scripts.items():
            path = Path(folder) / name
            path.write_text(text)
            path.chmod(0o644 if name == "not_executable" else 0o755)
        cases = [
            ("missing", f"error: cannot list the tests of {folder}/missing: No such file or directory\n"),
            ("not_executable", f"error: cannot list the tests of {folder}/not_executable: Permission denied\n"),
            ("crashes", f"error: cannot list the tests of {folder}/crashes: ended by signal 11 (SIGSEGV) while listing\n"),
            ("hangs", f"error: cannot list the tests of {folder}/hangs: timed out after 1 s while listing\n"),
            ("fails", f"error: cannot list the tests of {folder}/fails: exited with status 4 while listing\n"),
            ("plain", "not a GoogleTest listing\n"),
        ]
        for name, expected in cases:
            status, out, _ = supervise(Path(folder) / name, timeout_ms="1000")
            checker.expect(f"listing {name}", out == expected.encode(), f"got status {status}:\n{out!r}")


def check_processes_that_start_no_test(checker):
    """A program that lists tests but runs none of them: every test fails with why,
    after one process, and the run ends."""
    with tempfile.TemporaryDirectory() as folder:
        cases = [
            ("exits", "exit 7", "test process exited with status 7 before reporting a result", ""),
            ("hangs", "exec sleep 100", "timed out after 1 s", " for a time-out"),
        ]
        for name, action, reason, timed_out in cases:
            path = Path(folder) / name
            path.write_text('#!/bin/sh\nif [ "$1" = --gtest_list_tests ]; then printf \'S.\\n  A\\n  B\\n\'; exit 0; fi\n'
                            + action + "\n")
            path.chmod(0o755)
            status, out, _ = supervise(path, timeout_ms="1000")
            signal_line = b"ended by signal 15" if timed_out else b"exited with status 7"
            expected = (b"listed: 2 tests, 0 ignored\n-- process " + signal_line + timed_out.encode()
                        + b", 0 of its tests started\n"
                        + b"".join(b"== S." + test + b": failed\nreason: test process started none of the tests it "
                                   b"was given: " + reason.encode() + b"\noutput: <n> bytes\n" for test in (b"A", b"B"))
                        + b"processes started: 1\n")
            checker.expect(f"a program that {name} instead of running tests", status == 0 and out == expected,
                           f"got status {status}:\n{out.decode(errors='replace')}")


SUMMARY = {
    "ran": re.compile(rb"^\[==========\] (\d+) tests? from \d+ test suites? ran", re.M),
    "passed": re.compile(rb"^\[  PASSED  \] (\d+) tests?\.", re.M),
    "failed": re.compile(rb"^\[  FAILED  \] (\d+) tests?, listed below", re.M),
    "skipped": re.compile(rb"^\[  SKIPPED \] (\d+) tests?, listed below", re.M),
    "disabled": re.compile(rb"^  YOU HAVE (\d+) DISABLED TESTS?", re.M),
}


def gtest_counts(program):
    """The counts GoogleTest's own serial run of `program` gives: the oracle."""
    result = subprocess.run([str(program), "--gtest_color=no"], capture_output=True, stdin=subprocess.DEVNULL,
                            env=clean_environment(), timeout=120)
    counts = {}
    for key, pattern in SUMMARY.items():
        found = pattern.search(result.stdout)
        counts[key] = int(found.group(1)) if found else 0
    return counts


def supervised_counts(program):
    status, out, _ = supervise(program)
    verdicts = re.findall(rb"^== .*: (passed|failed|skipped)$", out, re.M)
    listed = re.search(rb"^listed: (\d+) tests, (\d+) ignored$", out, re.M)
    return status, {
        "ran": len(verdicts),
        "passed": verdicts.count(b"passed"),
        "failed": verdicts.count(b"failed"),
        "skipped": verdicts.count(b"skipped"),
        "disabled": int(listed.group(2)) if listed else -1,
    }


def gtest_samples():
    """GoogleTest's samples as built here from Debian's googletest package; none (and a
    note saying their check is skipped) where that package is not installed."""
    samples = sorted((FOLDER / "samples").glob("gtest_sample*_unittest"))
    if not samples:
        print("GoogleTest's samples are not installed: their check is skipped")
    return samples


def check_samples(checker):
    for program in gtest_samples():
        expected = gtest_counts(program)
        status, counts = supervised_counts(program)
        checker.expect(program.name, status == 0 and counts == expected and expected["ran"] > 0,
                       f"GoogleTest's own run gives {expected}, the supervisor {counts} (status {status})")


def main():
    if not DRIVER.exists():
        print("GoogleTest is not installed: the supervisor's programs are not built")
        sys.exit(77)
    checker = Checker()
    # Both wait out a hanging test's time-out: they run at once (each program's
    # leftovers are told apart by the program they run).
    run_concurrently(lambda case: check_fixture(checker, *case),
                     [("gtest_fixture", "GoogleTest's main"), ("gtest_own_main_fixture", "a main of its own")], 2)
    check_disabled(checker)
    check_end_between_tests(checker)
    check_listing_errors(checker)
    check_processes_that_start_no_test(checker)
    check_samples(checker)
    checker.finish()


if __name__ == "__main__":
    main()
