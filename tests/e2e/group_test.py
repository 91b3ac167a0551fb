"""End-to-end tests of test groups and of a test's own hard time-out, on the group
fixture: in each way tests run (threads on lanes, threads the run loop times out,
test processes, workers, one thread), the tests of a group never run beyond its bound
at once, in their order, while tests in no group run around them; the trace and the
page name each test's group; a test's own time-out stops it before the run's, and a
longer own time-out lets a test outlast the run's."""

import json
import re
import tempfile
from pathlib import Path

from e2e_support import Checker, run, run_concurrently, sort_result_lines

FOUR = ["--test-threads", "4"]
HELD_ONLY = ["--skip", "own_timeout", "--skip", "run_timeout"]
GROUPS = {"database": 1, "pair": 2}

# (case, arguments, environment): every way the run loop takes entries.
MODES = [
    ("lanes", FOUR, {}),
    ("threads_timed", FOUR, {"TESTRUN_TIMEOUT": "60"}),
    ("processes", FOUR, {"TESTRUN_ISOLATION": "process"}),
    ("workers", FOUR, {"TESTRUN_ISOLATION": "worker"}),
    ("one_thread", ["--test-threads", "1"], {}),
]


def family(name):
    return name.rsplit("_", 1)[0]


def most_at_once(intervals):
    """The most intervals (start, end) that hold at one moment."""
    points = sorted([(start, 1) for start, _ in intervals] + [(end, -1) for _, end in intervals])
    most = now = 0
    for _, step in points:  # an end sorts before a start at the same moment
        now += step
        most = max(most, now)
    return most


def overlaps(a, b):
    return a[0] < b[1] and b[0] < a[1]


def check_mode(checker, mode):
    case, args, env = mode
    with tempfile.TemporaryDirectory() as temp:
        times = Path(temp) / "times"
        times.mkdir()
        trace = Path(temp) / "trace.json"
        status, out, err = run("tests/group_fixture", args + HELD_ONLY,
                               dict(env, GROUP_FIXTURE_TIMES=str(times), TESTRUN_TRACE=str(trace)))
        checker.expect(case, status == 0, f"status {status}: {out!r} {err!r}")
        held = {p.name: tuple(int(n) for n in p.read_text().split()) for p in times.iterdir()}
        checker.expect(case, len(held) == 16, f"{len(held)} tests recorded their times")
        for group, bound in GROUPS.items():
            members = sorted((name for name in held if family(name) == group), key=lambda n: int(n.rsplit("_")[1]))
            at_once = most_at_once([held[name] for name in members])
            checker.expect(f"{case}_{group}", at_once <= bound, f"{at_once} of `{group}` ran at once, bound {bound}")
        if args != ["--test-threads", "1"]:
            free = [held[name] for name in held if family(name) == "free"]
            database = [held[name] for name in held if family(name) == "database"]
            checker.expect(f"{case}_around", any(overlaps(f, d) for f in free for d in database),
                           "no test in no group ran beside a test of `database`")
        events = [e for e in json.loads(trace.read_text())["traceEvents"] if e.get("cat") == "test"]
        checker.expect(f"{case}_trace", len(events) == 16, f"{len(events)} test events")
        # A group's tests are launched in the run's order (the events' times are launches).
        launched = {event["name"]: event["ts"] for event in events}
        for group in GROUPS:
            members = sorted((n for n in launched if family(n) == group), key=lambda n: int(n.rsplit("_")[1]))
            starts = [launched[name] for name in members]
            checker.expect(f"{case}_{group}_order", starts == sorted(starts), f"launched out of order: {members}")
        for event in events:
            expected = family(event["name"]) if family(event["name"]) in GROUPS else None
            checker.expect(f"{case}_trace", event["args"].get("group") == expected,
                           f"{event['name']}: group {event['args'].get('group')!r}")


def check_page(checker):
    """The page names each test's group beside the test, in the slowest tests."""
    with tempfile.TemporaryDirectory() as temp:
        page = Path(temp) / "run.html"
        status, _, _ = run("tests/group_fixture", FOUR + ["database", "free_1"], {"TESTRUN_HTML": str(page)})
        checker.expect("page", status == 0, f"status {status}")
        html = page.read_text()
        for n in range(1, 6):
            checker.expect("page", f'database_{n} <span class="group">group database</span>' in html,
                           f"database_{n} is not shown with its group")
        checker.expect("page", re.search(r"free_1 <span", html) is None, "free_1 is shown with a group")


# A test's own time-out (0.3 s) below the run's, one (30 s) above it, and a test
# with none under the run's (0.6 s): (case, arguments, environment).
TIMEOUT_ARGS = ["own_timeout_short", "own_timeout_long", "run_timeout_only"]
TIMEOUT_CASES = [
    ("group_fixture_timeout_threads", ["--test-threads", "1"], {"TESTRUN_TIMEOUT": "0.6"}),
    ("group_fixture_timeout_threads", ["--test-threads", "3"], {"TESTRUN_TIMEOUT": "0.6"}),
    ("group_fixture_timeout_processes", ["--test-threads", "1"], {"TESTRUN_ISOLATION": "process",
                                                                  "TESTRUN_TIMEOUT": "0.6"}),
    ("group_fixture_timeout_workers", ["--test-threads", "1"], {"TESTRUN_ISOLATION": "worker",
                                                                "TESTRUN_TIMEOUT": "0.6"}),
    ("group_fixture_timeout_workers", ["--test-threads", "3"], {"TESTRUN_ISOLATION": "worker",
                                                                "TESTRUN_TIMEOUT": "0.6"}),
]


def check_timeout(checker, timeout_case):
    case, args, env = timeout_case
    status, out, err = run("tests/group_fixture", args + TIMEOUT_ARGS, env)
    if args != ["--test-threads", "1"]:
        out = sort_result_lines(out)  # on several threads the same transcript, in name order
    command = " ".join(f"{k}={v}" for k, v in sorted(env.items())) + " group_fixture " + " ".join(args[2:] + TIMEOUT_ARGS)
    checker.expect_golden(case, command, status, out, err, label=f"{case} {' '.join(args)}")


def check_own_timeout_without_the_run_s():
    """With no run time-out at all, a test's own still stops it, on threads too."""
    status, out, _ = run("tests/group_fixture", ["--test-threads", "2", "own_timeout_short"])
    return status == 101 and b"note: timed out after 0.3 s\n" in out


def main():
    checker = Checker()
    run_concurrently(lambda mode: check_mode(checker, mode), MODES, limit=2)
    check_page(checker)
    run_concurrently(lambda c: check_timeout(checker, c), TIMEOUT_CASES, limit=2)
    checker.expect("timeout_without_run_s", check_own_timeout_without_the_run_s(),
                   "a test's own time-out did not stop it on threads without the run's")
    checker.finish()


if __name__ == "__main__":
    main()
