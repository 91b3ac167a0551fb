"""End-to-end tests of registered tests: a program of two files with no main of its
own, a program that registers names twice, and a hand-written table out of order."""

from e2e_support import Checker, run

GATE = {"TESTRUN_UNSTABLE": "1"}

# (case, program, arguments, environment)
CASES = [
    ("registered_one_thread", "registered_fixture", ["--test-threads", "1"], {}),
    ("registered_list", "registered_fixture", ["--list"], {}),
    ("registered_json_list", "registered_fixture", ["-Z", "unstable-options", "--format", "json", "--list"],
     GATE),
    ("registered_exact_case", "registered_fixture", ["--exact", "lengths_below_ten/02", "words_are_short/empty",
                                                     "--test-threads", "1"], {}),
    # The kind chooses the thresholds: this test is an integration test.
    ("registered_kind_integration", "registered_fixture",
     ["-Z", "unstable-options", "--ensure-time", "sleeps", "--test-threads", "1"],
     dict(GATE, TESTRUN_TIME_INTEGRATION="10,20")),
    ("registered_kind_not_unit", "registered_fixture",
     ["-Z", "unstable-options", "--ensure-time", "sleeps", "--test-threads", "1"],
     dict(GATE, TESTRUN_TIME_UNIT="10,20")),
    ("registered_duplicates", "tests/registered_duplicates", [], {}),
    ("registered_duplicates_list", "tests/registered_duplicates", ["--list"], {}),
    ("table_order_list", "tests/table_order_fixture", ["--list"], {}),
    ("table_order_run", "tests/table_order_fixture", ["--test-threads", "1", "--show-output"], {}),
    ("table_order_duplicates", "tests/table_order_fixture", [], {"TABLE_FIXTURE_DUPLICATES": "1"}),
]


def main():
    checker = Checker()
    for case, program, args, env in CASES:
        status, out, err = run(program, args, env)
        checker.expect_golden(case, " ".join([program.split("/")[-1], *args]), status, out, err)
    checker.finish()


if __name__ == "__main__":
    main()
