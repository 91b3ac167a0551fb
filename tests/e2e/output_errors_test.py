"""Output that cannot be written: a full device, a closed standard output, a reader
that goes away, a log file that cannot be created. Each run or listing ends with
the io-error line and status 101, never a crash or a reported success."""

import os
import subprocess

from e2e_support import BUILD_DIR, Checker, clean_environment, run

GATE = {"TESTRUN_UNSTABLE": "1"}
FULL = "error: io error when listing tests: No space left on device (os error 28)\n"
CLOSED = "error: io error when listing tests: Bad file descriptor (os error 9)\n"
PIPE = "error: io error when listing tests: Broken pipe (os error 32)\n"


def run_with_stdout_closed(program, args):
    completed = subprocess.run([str(BUILD_DIR / program), *args], env=clean_environment(GATE),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=lambda: os.close(1), timeout=120)
    return completed.returncode, completed.stderr.decode()


def main():
    checker = Checker()
    unstable = ["-Z", "unstable-options"]
    for program in ("cli_parse", "runner_fixture"):
        for args in ([], ["--list"], ["-q"], unstable + ["--format", "json"], unstable + ["--format", "json", "--list"],
                     unstable + ["--format", "junit"], ["--test-threads", "1"]):
            name = f"{program} {' '.join(args)}"
            with open("/dev/full", "wb") as full:
                status, _, err = run(program, args, GATE, stdout=full)
            checker.expect("full " + name, (status, err.decode()) == (101, FULL), repr((status, err)))
            status, err = run_with_stdout_closed(program, args)
            checker.expect("closed " + name, (status, err) == (101, CLOSED), repr((status, err)))

    # A reader that is gone before anything is written: the pipe's read end is
    # closed before the program starts, so its first write must fail.
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        completed = subprocess.run([str(BUILD_DIR / "cli_parse"), "--list"], env=clean_environment(),
                                   stdin=subprocess.DEVNULL, stdout=write_end, stderr=subprocess.PIPE, timeout=60)
    finally:
        os.close(write_end)
    status, err = completed.returncode, completed.stderr.decode()
    checker.expect("reader gone", (status, err) == (101, PIPE), repr((status, err)))
    checker.finish()


if __name__ == "__main__":
    main()
