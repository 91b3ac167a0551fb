"""End-to-end tests of running tests on worker processes (TESTRUN_ISOLATION=worker):
the fixture whose tests crash, exit, hang and write through C stdio, in the four
formats and on two threads; a fixture that shows what a worker keeps from one test
to the next and what ends it, and that a fail-fast stop does not wait for a test
still running on another worker; and runs of the ordinary fixtures, which must print
what thread mode prints. Every run is made with both ways a worker starts."""

import re
import tempfile
from pathlib import Path

from e2e_support import (BUILD_DIR, Checker, leftover_processes, mask, run, run_concurrently, run_mark,
                         sort_result_lines)

WORKER = {"TESTRUN_ISOLATION": "worker"}
GATE = {"TESTRUN_UNSTABLE": "1"}
UNSTABLE = ["-Z", "unstable-options"]
ONE = ["--test-threads", "1"]
TWO = ["--test-threads", "2"]
# Long enough for the crashing tests on a loaded machine or under a sanitizer; the
# hang alone is run with a shorter one.
SLOW = "3"

# (case, program, arguments, environment, whether result lines come in completion order)
CASES = [
    ("worker_pretty", "isolation_fixture", ONE + ["--show-output"], dict(WORKER, TESTRUN_TIMEOUT=SLOW), False),
    ("worker_terse", "isolation_fixture", ONE + ["-q"], dict(WORKER, TESTRUN_TIMEOUT=SLOW), False),
    ("worker_json", "isolation_fixture", ONE + UNSTABLE + ["--format", "json", "--show-output"],
     dict(WORKER, TESTRUN_TIMEOUT=SLOW, **GATE), False),
    ("worker_junit", "isolation_fixture", ONE + UNSTABLE + ["--format", "junit"],
     dict(WORKER, TESTRUN_TIMEOUT=SLOW, **GATE), False),
    ("worker_two_threads", "isolation_fixture", TWO, dict(WORKER, TESTRUN_TIMEOUT=SLOW), True),
    ("worker_timeout", "isolation_fixture", ONE + ["hangs", "passes"], dict(WORKER, TESTRUN_TIMEOUT="1"), False),
    ("worker_no_capture", "isolation_fixture", ONE + ["--no-capture", "passes", "writes_c_stdio"], WORKER, False),
    ("worker_fail_fast", "isolation_fixture", TWO + UNSTABLE + ["--fail-fast", "--exact", "aborts", "hangs"],
     dict(WORKER, **GATE), False),
    ("worker_fixture_pretty", "worker_fixture", ONE + ["--show-output"], dict(WORKER, TESTRUN_TIMEOUT=SLOW), False),
    ("worker_fixture_json", "worker_fixture", ONE + UNSTABLE + ["--format", "json"],
     dict(WORKER, TESTRUN_TIMEOUT=SLOW, **GATE), False),
]

# A test fails while another runs on the other worker, which is stopped with the run:
# the run must not wait until that test gives up (and leaves its mark).
STOP_ARGS = TWO + UNSTABLE + ["--fail-fast", "--include-ignored", "--exact", "h1_fails_while_another_test_runs",
                              "h2_waits_until_stopped"]

# The two ways a worker starts; every run below is made with each, the two at once.
PROCESS_STARTS = ["fork", "spawn"]

# Runs that must print in worker mode what they print in thread mode: (program,
# arguments, environment, whether result lines come in completion order). On several
# threads only the pretty format without successes' output is compared, put in name
# order: other forms show tests in the order they finish.
SAME_AS_THREADS = [
    ("runner_fixture", ONE, {}, False),
    ("runner_fixture", ONE + ["-q"], {}, False),
    ("runner_fixture", ONE + ["--show-output"], {}, False),
    ("runner_fixture", ONE + UNSTABLE + ["--format", "json", "--report-time", "--show-output"], GATE, False),
    ("runner_fixture", ONE + UNSTABLE + ["--format", "junit"], GATE, False),
    ("runner_fixture", ONE + UNSTABLE + ["--ensure-time"], dict(GATE, TESTRUN_TIME_INTEGRATION="10,100"), False),
    ("runner_fixture", ONE + ["--report-time", "-Z", "unstable-options"], GATE, False),
    ("runner_fixture", ONE + UNSTABLE + ["--fail-fast"], GATE, False),
    ("runner_fixture", ONE + UNSTABLE + ["--shuffle-seed", "7"], GATE, False),
    ("runner_fixture", ONE + UNSTABLE + ["--shuffle"], dict(GATE, TESTRUN_SHUFFLE_SEED="12345"), False),
    ("runner_fixture", ONE + ["--include-ignored", "--exact", "ignored_plain", "slow_unit"], {}, False),
    ("runner_fixture", ONE + ["--ignored"], {}, False),
    ("runner_fixture", ONE + ["should", "--skip", "ok"], {}, False),
    ("runner_fixture", ONE, {"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "1"}, False),
    ("runner_fixture", ONE, {"TESTBRIDGE_TEST_ONLY": "fails"}, False),
    ("runner_fixture", TWO, {}, True),
    ("runner_fixture", ["--test-threads", "3"], {}, True),
    ("tests/table_order_fixture", ONE + ["--show-output"], {}, False),
    ("tests/table_order_fixture", TWO, {}, True),
    ("tests/thread_fixture", ONE, {}, False),
    ("cli_parse", ONE, {}, False),
    ("cli_parse", TWO, {}, True),
]

# A run whose document the build system collects must write the same document (on
# several threads, the same test cases in the order they finished).
XML_CASES = [ONE, TWO]

# Times, and the second the run started at: two runs may start in different seconds.
TIME_ATTRIBUTE = re.compile(rb'\b(time|timestamp)="[^"]*"')
HINT = b"note: set `TESTRUN_BACKTRACE=1` to see the calls that led to a failure\\n"
JSON_TIME = re.compile(rb'"(exec_time|total_time|time)": [0-9.e+-]+')
TEST_CASE = re.compile(rb"(?=<testcase )")
# The one-time backtrace hint in a test case's output: on several threads it follows
# whichever failure came first, in thread mode as in worker mode.
HINT_IN_DOCUMENT = re.compile(rb"<!\[CDATA\[note: set `TESTRUN_BACKTRACE=1` to see[^\]]*\]\]>&#xA;")


def comparable(result, completion_order):
    status, out, err = result
    out = mask(out)
    if completion_order:
        out = sort_result_lines(out)
    return status, out, mask(err)


def check_start(checker, start, folder):
    """Every check of worker isolation, with workers started as `start` says, in a
    folder of their own."""
    # Marks these runs: other scripts, and the runs of the other start, may run the
    # same programs meanwhile.
    mark = run_mark(f"worker_isolation_test-{start}")
    folder = folder / start
    folder.mkdir()

    def with_start(env):
        return dict(env, TESTRUN_PROCESS_START=start, **mark)

    for case, program, args, env, completion_order in CASES:
        status, out, err = run("tests/" + program, args, with_start(env))
        if completion_order:
            out = sort_result_lines(mask(out))
        settings = " ".join(f"{k}={v}" for k, v in sorted(env.items()))
        checker.expect_golden(case, f"{settings} {program} {' '.join(args)}", status, out, err,
                              label=f"{case} (started by {start})")
        for name in ("isolation_fixture", "worker_fixture"):
            left = leftover_processes(BUILD_DIR / "tests" / name, mark)
            checker.expect(f"no_process_left {case} ({start})", not left, f"{name} processes left: {left}")

    marks = folder / "marks"
    marks.mkdir()
    env = dict(WORKER, **GATE)
    status, out, err = run("tests/worker_fixture", STOP_ARGS,
                           with_start(dict(env, WORKER_FIXTURE_FOLDER=str(marks))))
    settings = " ".join(f"{k}={v}" for k, v in sorted(env.items()))
    checker.expect_golden("worker_fail_fast_stops_others", f"{settings} worker_fixture {' '.join(STOP_ARGS)}",
                          status, out, err, label=f"worker_fail_fast_stops_others (started by {start})")
    checker.expect(f"stopped_test_never_gave_up ({start})", not (marks / "not_stopped").exists(),
                   "the run waited for the test running on the other worker")
    left = leftover_processes(BUILD_DIR / "tests" / "worker_fixture", mark)
    checker.expect(f"no_process_left worker_fail_fast_stops_others ({start})", not left,
                   f"worker_fixture processes left: {left}")

    for program, args, env, completion_order in SAME_AS_THREADS:
        threads = run(program, args, env)
        workers = run(program, args, with_start(dict(env, **WORKER)))
        checker.expect(f"same_as_threads {program} {' '.join(args)} {env} ({start})",
                       comparable(threads, completion_order) == comparable(workers, completion_order),
                       f"thread mode:\n{threads}\nworker mode:\n{workers}")

    for args in XML_CASES:
        documents = []
        for env in ({}, with_start(WORKER)):
            path = folder / "run.xml"
            run("runner_fixture", args, dict(env, XML_OUTPUT_FILE=str(path)))
            document = TIME_ATTRIBUTE.sub(rb'\1="<time>"', mask(path.read_bytes()))
            path.unlink()
            if args != ONE:
                document = sorted(TEST_CASE.split(HINT_IN_DOCUMENT.sub(b"", document)))
            documents.append(document)
        checker.expect(f"same_document {' '.join(args)} ({start})", documents[0] == documents[1],
                       f"thread mode:\n{documents[0]!r}\nworker mode:\n{documents[1]!r}")

    # The same for the JSON file a run writes beside its report.
    for args in XML_CASES:
        files = []
        for env in ({}, with_start(WORKER)):
            path = folder / "run.json"
            run("runner_fixture", args, dict(env, TESTRUN_JSON=str(path)))
            text = JSON_TIME.sub(rb'"\1": <time>', mask(path.read_bytes()))
            path.unlink()
            if args != ONE:
                # On several threads the backtrace note follows whichever test panics
                # first, in each worker: a test expected to panic may take it, and a
                # passing test's output is not in the file, so even whether it is
                # shown depends on timing. It is left out, as from the JUnit
                # documents above; the one-thread run compares where it stands.
                text = text.replace(HINT, b"")
            files.append(text.splitlines() if args == ONE else sorted(text.splitlines()))
        checker.expect(f"same_json_file {' '.join(args)} ({start})", files[0] == files[1],
                       f"thread mode:\n{files[0]!r}\nworker mode:\n{files[1]!r}")


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as name:
        run_concurrently(lambda start: check_start(checker, start, Path(name)), PROCESS_STARTS)
    checker.finish()


if __name__ == "__main__":
    main()
