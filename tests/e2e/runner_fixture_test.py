"""End-to-end tests of the runner through its fixture program: every report, option
and outcome as a user sees them."""

import json
import tempfile
from pathlib import Path

from e2e_support import Checker, mask, run, sort_result_lines

GATE = {"TESTRUN_UNSTABLE": "1"}

# (case, arguments, environment, whether result lines come in completion order)
CASES = [
    ("fixture_default", [], {}, True),
    ("fixture_one_thread", ["--test-threads", "1"], {}, False),
    ("fixture_terse", ["-q", "--test-threads", "1"], {}, False),
    ("fixture_list", ["--list"], {}, False),
    ("fixture_list_terse", ["--list", "-q"], {}, False),
    ("fixture_list_filtered_empty", ["--list", "--exact", "should_fail"], {}, False),
    ("fixture_filter", ["should_fail", "--test-threads", "1"], {}, False),
    ("fixture_filter_exact", ["--exact", "should_fail_ok", "Upper_first", "--test-threads", "1"], {}, False),
    ("fixture_skip", ["--skip", "should", "--skip", "fails", "--test-threads", "1"], {}, False),
    ("fixture_ignored_only", ["--ignored", "--test-threads", "1"], {}, False),
    ("fixture_include_ignored", ["--include-ignored", "ignored", "--test-threads", "1"], {}, False),
    ("fixture_show_output", ["--show-output", "passes_with_output", "weird", "--test-threads", "1"], {}, False),
    ("fixture_bench_mode", ["--bench", "--test-threads", "1"], {}, False),
    ("fixture_ensure_time", ["-Z", "unstable-options", "--ensure-time", "slow_unit", "Upper_first",
                             "--test-threads", "1"], GATE, False),
    ("fixture_ensure_time_terse", ["-Z", "unstable-options", "--ensure-time", "-q", "slow_unit",
                                   "--test-threads", "1"], GATE, False),
    ("fixture_report_time", ["-Z", "unstable-options", "--report-time", "slow_unit", "passes",
                             "--test-threads", "1"], GATE, False),
    ("fixture_time_setting", ["-Z", "unstable-options", "--ensure-time", "slow_unit", "--test-threads", "1"],
     dict(GATE, TESTRUN_TIME_UNIT="100,1000"), False),
    ("fixture_fail_fast", ["-Z", "unstable-options", "--fail-fast", "--test-threads", "1"], GATE, False),
    ("fixture_shuffle_seed", ["-Z", "unstable-options", "--shuffle-seed", "7", "--test-threads", "1"],
     GATE, False),
    ("fixture_shuffle_seed_setting", ["-Z", "unstable-options", "--test-threads", "1"],
     dict(GATE, TESTRUN_SHUFFLE_SEED="7"), False),
    ("fixture_no_capture", ["--no-capture", "passes_with_output", "fails_check", "--test-threads", "1"],
     {}, False),
    ("fixture_json_run", ["-Z", "unstable-options", "--format", "json", "--test-threads", "1"], GATE, False),
    ("fixture_json_list", ["-Z", "unstable-options", "--format", "json", "--list"], GATE, False),
    ("fixture_junit_run", ["-Z", "unstable-options", "--format", "junit", "--test-threads", "1"], GATE, False),
    ("fixture_help", ["--help"], {}, False),
    ("fixture_error_unknown_option", ["--help", "--bogus"], {}, False),
    ("fixture_error_repeated", ["-q", "--quiet"], {}, False),
    ("fixture_error_threads_zero", ["--test-threads", "0"], {}, False),
    ("fixture_error_threads_negative", ["--test-threads", "-1"], {}, False),
    ("fixture_error_json_gate", ["--format", "json"], {}, False),
    ("fixture_error_gate_setting", ["-Z", "unstable-options"], {}, False),
    ("fixture_error_color", ["--color", "Always"], {}, False),
    ("fixture_error_exclusive", ["--ignored", "--include-ignored"], {}, False),
    ("fixture_fatal_thread_setting", [], {"TESTRUN_THREADS": "0"}, False),
    ("fixture_fatal_seed_setting", ["-Z", "unstable-options"], dict(GATE, TESTRUN_SHUFFLE_SEED="x"), False),
    ("fixture_fatal_time_setting", ["-Z", "unstable-options", "--report-time"],
     dict(GATE, TESTRUN_TIME_UNIT="500,2000,3000"), False),
    ("fixture_double_dash", ["--test-threads", "1", "--", "--list"], {}, False),
]


def main():
    checker = Checker()
    for case, args, env, completion_order in CASES:
        status, out, err = run("runner_fixture", args, env)
        if completion_order:
            out = sort_result_lines(out)
        checker.expect_golden(case, " ".join(["runner_fixture", *args]), status, out, err)

    # Same seed, same order; the order differs from the registry's.
    seeded = [mask(run("runner_fixture", ["-Z", "unstable-options", "--shuffle-seed", "7", "--test-threads", "1"],
                  GATE)[1]) for _ in range(2)]
    checker.expect("shuffle_repeatable", seeded[0] == seeded[1], "a seed gave two orders")

    # The log file holds one line per finished test, in completion order.
    with tempfile.TemporaryDirectory() as folder:
        log = Path(folder) / "run.log"
        status, out, err = run("runner_fixture", ["--logfile", str(log), "--test-threads", "1"])
        checker.expect_golden("fixture_logfile", "runner_fixture --logfile <log> --test-threads 1",
                              status, out + b"\n--- log file\n" + log.read_bytes(), err)
        status, out, err = run("runner_fixture", ["--logfile", str(log), "--list"])
        checker.expect_golden("fixture_logfile_list", "runner_fixture --logfile <log> --list",
                              status, out + b"\n--- log file\n" + log.read_bytes(), err)
        missing = Path(folder) / "missing" / "run.log"
        status, out, err = run("runner_fixture", ["--logfile", str(missing)])
        checker.expect_golden("fixture_logfile_missing_folder", "runner_fixture --logfile <missing>/run.log",
                              status, out, err)

    # Every JSON line parses, and the events carry the expected values.
    status, out, _ = run("runner_fixture", ["-Z", "unstable-options", "--format", "json", "--show-output"], GATE)
    events = [json.loads(line) for line in out.decode().splitlines()]
    finished = {e["name"]: e for e in events if e.get("type") == "test" and "event" in e
                and e["event"] != "started"}
    checker.expect("json_weird_name", finished['weird "name" \\ here']["stdout"] == "tab\there\x1b\x7f\n",
                   "escaped output did not read back")
    checker.expect("json_counts", events[-1] == {
        "type": "suite", "event": "failed", "passed": 5, "failed": 3, "ignored": 2, "measured": 0,
        "filtered_out": 0, "exec_time": events[-1]["exec_time"]}, "wrong closing line: " + repr(events[-1]))
    checker.finish()


if __name__ == "__main__":
    main()
