"""End-to-end tests of failures that end the whole process: the failing test's
captured output reaches standard output before the fatal report, and the process
ends with status 101."""

from e2e_support import Checker, run

CASES = [
    ("fatal_segfault", ["--exact", "raises_segfault"]),
    ("fatal_terminate", ["--exact", "throws_through_noexcept"]),
    ("fatal_abort", ["--exact", "aborts"]),
    ("fatal_segfault_one_thread", ["--exact", "raises_segfault", "passes", "--test-threads", "1"]),
]


def main():
    checker = Checker()
    for case, args in CASES:
        status, out, err = run("tests/crash_fixture", args)
        checker.expect_golden(case, " ".join(["crash_fixture", *args]), status, out, err)
    checker.finish()


if __name__ == "__main__":
    main()
