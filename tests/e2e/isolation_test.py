"""End-to-end tests of running each test in a process of its own
(TESTRUN_ISOLATION=process) and of hard time-outs (TESTRUN_TIMEOUT), through a
fixture whose tests crash, exit, hang and write through C stdio."""

import resource

from e2e_support import (BUILD_DIR, Checker, leftover_processes, mask, run, run_concurrently, run_mark,
                         sort_result_lines)

PROGRAM = "tests/isolation_fixture"
PROCESS = {"TESTRUN_ISOLATION": "process"}
GATE = {"TESTRUN_UNSTABLE": "1"}
UNSTABLE = ["-Z", "unstable-options"]
ONE = ["--test-threads", "1"]
TWO = ["--test-threads", "2"]
# The tests a thread can survive: no crash, no exit.
THREAD_SAFE = ["fails_check", "hangs", "passes"]

# The runs of every test allow a time-out long enough for the crashing tests on a
# loaded machine (or under a sanitizer's checks at exit); the hang alone is run with
# shorter ones.
SLOW = "3"

# (case, arguments, environment, whether result lines come in completion order)
CASES = [
    ("isolation_pretty", ONE + ["--show-output"], dict(PROCESS, TESTRUN_TIMEOUT=SLOW), False),
    ("isolation_terse", ONE + ["-q"], dict(PROCESS, TESTRUN_TIMEOUT=SLOW), False),
    ("isolation_json", ONE + UNSTABLE + ["--format", "json", "--show-output"],
     dict(PROCESS, TESTRUN_TIMEOUT=SLOW, **GATE), False),
    ("isolation_junit", ONE + UNSTABLE + ["--format", "junit"], dict(PROCESS, TESTRUN_TIMEOUT=SLOW, **GATE), False),
    ("isolation_two_threads", TWO, dict(PROCESS, TESTRUN_TIMEOUT=SLOW), True),
    ("isolation_process_timeout", ONE + ["hangs", "passes"], dict(PROCESS, TESTRUN_TIMEOUT="1"), False),
    ("isolation_no_capture", ONE + ["--no-capture", "passes", "writes_c_stdio"], PROCESS, False),
    ("isolation_fail_fast", TWO + UNSTABLE + ["--fail-fast", "--exact", "aborts", "hangs"],
     dict(PROCESS, **GATE), False),
    ("isolation_thread_timeout", ONE + THREAD_SAFE, {"TESTRUN_TIMEOUT": "1"}, False),
    ("isolation_thread_timeout_two_threads", TWO + THREAD_SAFE, {"TESTRUN_TIMEOUT": "0.5"}, True),
    ("isolation_process_timeout_fraction", ONE + ["hangs"], dict(PROCESS, TESTRUN_TIMEOUT="1.50"), False),
]

# The two ways a test process starts; every run below is made with each, the two at
# once.
PROCESS_STARTS = ["fork", "spawn"]

# Invalid settings end the run before any test starts.
SETTING_ERRORS = [
    ({"TESTRUN_ISOLATION": "processes"}, "TESTRUN_ISOLATION is `processes`, should be `thread`, `process` or `worker`."),
    ({"TESTRUN_ISOLATION": ""}, "TESTRUN_ISOLATION is ``, should be `thread`, `process` or `worker`."),
    ({"TESTRUN_TIMEOUT": "0"}, "TESTRUN_TIMEOUT is `0`, should be a positive number of seconds (at most 86400)."),
    ({"TESTRUN_TIMEOUT": "-1"}, "TESTRUN_TIMEOUT is `-1`, should be a positive number of seconds (at most 86400)."),
    ({"TESTRUN_TIMEOUT": "1s"}, "TESTRUN_TIMEOUT is `1s`, should be a positive number of seconds (at most 86400)."),
    (dict(PROCESS, TESTRUN_TIMEOUT="86401"),
     "TESTRUN_TIMEOUT is `86401`, should be a positive number of seconds (at most 86400)."),
    # The bound is exact, also past the nanoseconds the limit keeps.
    (dict(PROCESS, TESTRUN_TIMEOUT="86400.0000000001"),
     "TESTRUN_TIMEOUT is `86400.0000000001`, should be a positive number of seconds (at most 86400)."),
    (dict(PROCESS, TESTRUN_PROCESS_START="exec"), "TESTRUN_PROCESS_START is `exec`, should be `fork` or `spawn`."),
    ({"TESTRUN_PROCESS_START": ""}, "TESTRUN_PROCESS_START is ``, should be `fork` or `spawn`."),
    # A time-out in error is reported before the start setting.
    (dict(PROCESS, TESTRUN_TIMEOUT="0", TESTRUN_PROCESS_START="x"),
     "TESTRUN_TIMEOUT is `0`, should be a positive number of seconds (at most 86400)."),
]

# Runs of the ordinary fixture whose output must not depend on where tests run.
SAME_IN_BOTH_MODES = [
    ONE,
    ONE + ["-q"],
    ONE + ["--show-output"],
    ONE + UNSTABLE + ["--format", "json", "--report-time"],
    ONE + UNSTABLE + ["--format", "junit"],
    ONE + UNSTABLE + ["--ensure-time"],
    ONE + UNSTABLE + ["--fail-fast"],
    ONE + UNSTABLE + ["--shuffle-seed", "7"],
    ["--test-threads", "1", "--include-ignored", "--exact", "ignored_plain", "slow_unit"],
]


# A table out of name order: each test process finds its test in the table as given.
UNSORTED_TABLE = [["--test-threads", "1", "--show-output"], ["--test-threads", "2", "-q"]]

# A stack larger than the main thread's may grow to: the test process runs its test
# on a thread of its own instead of its main thread; nothing else changes.
def larger_than_main_stack():
    """TESTRUN_MIN_STACK just past the stack limit that test processes inherit, or
    nothing when the limit is unlimited."""
    soft, _ = resource.getrlimit(resource.RLIMIT_STACK)
    return None if soft == resource.RLIM_INFINITY else {"TESTRUN_MIN_STACK": str(soft + (1 << 20))}


STACK_CASES = ["fails_check", "passes", "writes_c_stdio"]


def check_process_start(checker, start):
    """Every check of process isolation, with test processes started as `start` says."""
    # Marks these runs: other scripts, and the runs of the other start, may run the
    # same programs meanwhile.
    mark = run_mark(f"isolation_test-{start}")

    def run_started(program, args, env=None):
        return run(program, args, dict(env or {}, TESTRUN_PROCESS_START=start, **mark))

    for case, args, env, completion_order in CASES:
        status, out, err = run_started(PROGRAM, args, env)
        if completion_order:
            out = sort_result_lines(mask(out))
        settings = " ".join(f"{k}={v}" for k, v in sorted(env.items()))
        checker.expect_golden(case, f"{settings} isolation_fixture {' '.join(args)}", status, out, err,
                              label=f"{case} (started by {start})")
    checker.expect(f"no_child_left_after_fail_fast ({start})", not leftover_processes(BUILD_DIR / PROGRAM, mark),
                   "a test process outlived the run")

    for args in SAME_IN_BOTH_MODES:
        threads = run("runner_fixture", args, GATE)
        processes = run_started("runner_fixture", args, dict(PROCESS, **GATE))
        checker.expect(f"same_in_both_modes {' '.join(args)} ({start})",
                       (threads[0], mask(threads[1]), mask(threads[2]))
                       == (processes[0], mask(processes[1]), mask(processes[2])),
                       f"thread mode:\n{threads}\nprocess mode:\n{processes}")

    for args in UNSORTED_TABLE:
        threads = run("tests/table_order_fixture", args)
        processes = run_started("tests/table_order_fixture", args, PROCESS)
        checker.expect(f"unsorted_table_in_processes {' '.join(args)} ({start})",
                       (threads[0], mask(threads[1]), threads[2]) == (processes[0], mask(processes[1]), processes[2]),
                       f"thread mode:\n{threads}\nprocess mode:\n{processes}")

    large_stack = larger_than_main_stack()
    if large_stack is not None:
        main_thread = run_started(PROGRAM, ONE + ["--exact"] + STACK_CASES, PROCESS)
        own_thread = run_started(PROGRAM, ONE + ["--exact"] + STACK_CASES, dict(PROCESS, **large_stack))
        checker.expect(f"large_stack_in_processes ({start})",
                       (main_thread[0], mask(main_thread[1]), main_thread[2])
                       == (own_thread[0], mask(own_thread[1]), own_thread[2]) and main_thread[0] == 101,
                       f"default stack:\n{main_thread}\nlarge stack:\n{own_thread}")
    else:
        print("note: the stack limit is unlimited; test processes never need a thread of their own")


def main():
    checker = Checker()
    run_concurrently(lambda start: check_process_start(checker, start), PROCESS_STARTS)

    for env, message in SETTING_ERRORS:
        status, out, err = run(PROGRAM, ONE + ["passes"], env)
        checker.expect(f"setting_error {env}", (status, out, err) == (101, b"", f"fatal error: {message}\n".encode()),
                       f"got status {status}, stdout {out!r}, stderr {err!r}")

    # A test process started by hand, without its runner's process id, still runs
    # its test and hands the result to the descriptor it is given.
    status, out, err = run(PROGRAM, [], {"TESTRUN_ISOLATED_TEST": "passes", "TESTRUN_ISOLATED_RESULT_FD": "2"})
    checker.expect("test_process_without_parent_setting", (status, out) == (0, b"a passing test\n") and err,
                   f"got status {status}, stdout {out!r}, stderr {err!r}")
    checker.finish()


if __name__ == "__main__":
    main()
