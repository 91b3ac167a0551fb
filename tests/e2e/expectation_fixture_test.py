"""End-to-end tests of soft checks: a failed expectation writes its report where it
failed, the test goes on (what it writes after is there) and fails when it ends,
alike in thread and process isolation."""

from e2e_support import Checker, run

PROGRAM = "tests/expectation_fixture"
ONE = ["--test-threads", "1"]
GOLDEN_CASES = [
    ("expectation_fixture_threads", ONE + ["--show-output"], {}),
    ("expectation_fixture_processes", ONE + ["--show-output"], {"TESTRUN_ISOLATION": "process"}),
]


def main():
    checker = Checker()
    for case, args, env in GOLDEN_CASES:
        status, out, err = run(PROGRAM, args, env)
        checker.expect_golden(case, " ".join(["expectation_fixture", *args]), status, out, err)
    checker.finish()


if __name__ == "__main__":
    main()
