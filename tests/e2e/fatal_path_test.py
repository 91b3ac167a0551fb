"""End-to-end tests of failures that end the whole process: the failing test's
captured output reaches standard output before the fatal report, and the process
ends with status 101. A stack overflow reaches the report on the main thread too
(a benchmark, or a test run there when no thread can be started), and a test that
calls exit ends the run through the same report instead of as a success."""

from e2e_support import Checker, run

# A stack far larger than any system grants: no test thread can be started, so the
# test runs on the main thread.
ON_MAIN_THREAD = {"TESTRUN_MIN_STACK": "1099511627776"}

CASES = [
    ("fatal_segfault", ["--exact", "raises_segfault"], {}),
    ("fatal_terminate", ["--exact", "throws_through_noexcept"], {}),
    ("fatal_abort", ["--exact", "aborts"], {}),
    ("fatal_segfault_one_thread", ["--exact", "raises_segfault", "passes", "--test-threads", "1"], {}),
    ("fatal_exit", ["--exact", "calls_exit"], {}),
    ("fatal_exit_success_one_thread", ["--exact", "calls_exit_with_success", "passes", "--test-threads", "1"], {}),
    ("fatal_stack_overflow", ["--exact", "overflows_stack"], {}),
    ("fatal_stack_overflow_main_thread", ["--exact", "overflows_stack"], ON_MAIN_THREAD),
    ("fatal_stack_overflow_benchmark", ["--bench", "--exact", "overflows_stack_in_benchmark"], {}),
]


def main():
    checker = Checker()
    for case, args, env in CASES:
        status, out, err = run("tests/crash_fixture", args, env)
        command = " ".join([*(f"{k}={v}" for k, v in env.items()), "crash_fixture", *args])
        checker.expect_golden(case, command, status, out, err)
    checker.finish()


if __name__ == "__main__":
    main()
