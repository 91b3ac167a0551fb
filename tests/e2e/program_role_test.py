"""End-to-end tests of how a test program learns its role from the runner's settings
to its children: with none it runs its tests; as a test process it runs its one test
and hands the result to its result descriptor, printing nothing of a run; a child
whose settings name no test it has, no usable descriptor or another parent ends at
once with status 101 and its reason on standard error (none when its parent is gone)."""

import os
import subprocess

from e2e_support import BUILD_DIR, Checker, clean_environment

FIXTURE = BUILD_DIR / "tests" / "setting_files_fixture"
TIME_LIMIT = 60
# The descriptor on which a child started from the program file finds its result pipe.
RESULT_FD = "3"

# (case, settings, (status, stdout, stderr) expected)
REFUSED = [
    ("no such test", {"TESTRUN_ISOLATED_TEST": "no_such_test", "TESTRUN_ISOLATED_RESULT_FD": RESULT_FD},
     (101, b"", b"error: test process: no test is named `no_such_test`\n")),
    ("a test without a result descriptor", {"TESTRUN_ISOLATED_TEST": "passes"},
     (101, b"", b"error: test process: no result descriptor\n")),
    ("a result descriptor out of range", {"TESTRUN_ISOLATED_TEST": "passes", "TESTRUN_ISOLATED_RESULT_FD": "2000"},
     (101, b"", b"error: test process: no result descriptor\n")),
    ("a worker whose descriptor is no number", {"TESTRUN_ISOLATED_RESULT_FD": "three"},
     (101, b"", b"error: test process: no result descriptor\n")),
    ("a spawner whose socket is no number", {"TESTRUN_ISOLATED_SPAWNER": "x"},
     (101, b"", b"error: test process: no spawner socket\n")),
    ("a test process whose parent is another",
     {"TESTRUN_ISOLATED_TEST": "passes", "TESTRUN_ISOLATED_RESULT_FD": RESULT_FD, "TESTRUN_ISOLATED_PARENT": "1"},
     (101, b"", b"")),
]


def run(settings, arguments=()):
    """Runs the fixture with `settings` and a pipe on descriptor 3; answers its status,
    output, error output and what it wrote into the pipe."""
    read_end, write_end = os.pipe()
    try:
        # The pipe's write end stays open in the child (close_fds=False) where the
        # runner would put it.
        def on_three():
            os.dup2(write_end, 3)

        with subprocess.Popen([str(FIXTURE), *arguments], env=clean_environment(settings), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, close_fds=False,
                              preexec_fn=on_three) as child:
            os.close(write_end)
            write_end = -1
            out, err = child.communicate(timeout=TIME_LIMIT)
        written = b""
        while chunk := os.read(read_end, 65536):
            written += chunk
        return child.returncode, out, err, written
    finally:
        os.close(read_end)
        if write_end >= 0:
            os.close(write_end)


def main():
    checker = Checker()
    for case, settings, expected in REFUSED:
        status, out, err, written = run(settings)
        checker.expect(case, (status, out, err) == expected, f"{(status, out, err)} != {expected}")
        checker.expect(case + ": no result", written == b"", f"wrote {written!r}")

    status, out, err, written = run({"TESTRUN_ISOLATED_TEST": "passes", "TESTRUN_ISOLATED_RESULT_FD": RESULT_FD})
    checker.expect("a test process", (status, out, err) == (0, b"", b""), f"{(status, out, err)}")
    checker.expect("a test process: its result", written != b"", "wrote no result")

    status, out, err, written = run({}, ["--exact", "passes"])
    checker.expect("the runner", status == 0 and b"running 1 test\n" in out and err == b"",
                   f"{(status, out, err)}")
    checker.expect("the runner: nothing on descriptor 3", written == b"", f"wrote {written!r}")
    checker.finish()


if __name__ == "__main__":
    main()
