"""End-to-end tests of tests that misbehave towards the runner: tests that leave the
shared standard streams in a failed state (later tests still show their failure
reports and output), and a test that a fail-fast stop leaves running and that
finishes while the process ends (the run still ends with its report and status
101, and under the sanitizers without any finding)."""

import os

from e2e_support import Checker, run

# Sanitizer builds then also catch a detached test reading the run loop's stack.
ASAN = {"ASAN_OPTIONS": ":".join(filter(None, [os.environ.get("ASAN_OPTIONS"), "detect_stack_use_after_return=1"]))}

CASES = [
    ("hostile_broken_streams", "tests/hostile_fixture", ["--test-threads", "1"], {}),
    ("hostile_detached_at_exit", "tests/detached_fixture",
     ["-Z", "unstable-options", "--fail-fast", "--test-threads", "2"], {"TESTRUN_UNSTABLE": "1", **ASAN}),
]


def main():
    checker = Checker()
    for case, program, args, env in CASES:
        status, out, err = run(program, args, env)
        shown = {k: v for k, v in env.items() if k.startswith("TESTRUN_")}
        command = " ".join([*(f"{k}={v}" for k, v in shown.items()), program.split("/")[-1], *args])
        checker.expect_golden(case, command, status, out, err)
    checker.finish()


if __name__ == "__main__":
    main()
