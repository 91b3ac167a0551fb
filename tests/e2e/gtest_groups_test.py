"""End-to-end tests of the `testrun` program's groups of GoogleTest tests
(TESTRUN_GROUPS): on four threads the tests a group's patterns select never run
beyond its bound at once, across suites, while the rest run beside them; the trace
names each test's group; one thread runs them all; a malformed value is an `error: `
line naming the setting, before any test runs. Skipped where GoogleTest is not
installed."""

import json
import subprocess
import sys
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment
from group_test import most_at_once, overlaps

TESTRUN = BUILD_DIR / "bin" / "testrun"
FIXTURE = BUILD_DIR / "tests" / "gtest" / "gtest_group_fixture"
GROUPS = "database=Db.*:Store.*;ports/2=Net.*-Net.Local"
BOUNDS = {"database": 1, "ports": 2}


def group_of(name):
    suite = name.split(".")[0]
    if suite in ("Db", "Store"):
        return "database"
    if suite == "Net" and name != "Net.Local":
        return "ports"
    return None


def testrun(arguments, env):
    result = subprocess.run([str(TESTRUN), *arguments], capture_output=True, env=clean_environment(env),
                            stdin=subprocess.DEVNULL, timeout=120, cwd=BUILD_DIR)
    return result.returncode, result.stdout, result.stderr


def check_bounds(checker, threads):
    case = f"threads_{threads}"
    with tempfile.TemporaryDirectory() as temp:
        times = Path(temp) / "times"
        times.mkdir()
        trace = Path(temp) / "trace.json"
        status, out, err = testrun(["--test-threads", str(threads), str(FIXTURE)],
                                   {"TESTRUN_GROUPS": GROUPS, "GROUP_FIXTURE_TIMES": str(times),
                                    "TESTRUN_TRACE": str(trace)})
        checker.expect(case, status == 0, f"status {status}: {out!r} {err!r}")
        held = {p.name: tuple(int(n) for n in p.read_text().split()) for p in times.iterdir()}
        checker.expect(case, len(held) == 17, f"{len(held)} tests recorded their times")
        for group, bound in BOUNDS.items():
            at_once = most_at_once([times for name, times in held.items() if group_of(name) == group])
            checker.expect(f"{case}_{group}", at_once <= bound, f"{at_once} of `{group}` ran at once, bound {bound}")
        if threads > 1:
            free = [times for name, times in held.items() if group_of(name) is None]
            database = [times for name, times in held.items() if group_of(name) == "database"]
            checker.expect(f"{case}_around", any(overlaps(f, d) for f in free for d in database),
                           "no test in no group ran beside a test of `database`")
        events = [e for e in json.loads(trace.read_text())["traceEvents"] if e.get("cat") == "test"]
        checker.expect(f"{case}_trace", len(events) == 17, f"{len(events)} test events")
        for event in events:
            checker.expect(f"{case}_trace", event["args"].get("group") == group_of(event["name"]),
                           f"{event['name']}: group {event['args'].get('group')!r}")


SUFFIX = " (groups are NAME=PATTERNS or NAME/K=PATTERNS, separated by `;`)\n"
# (value, what the error line says after "TESTRUN_GROUPS is `<value>`: ").
MALFORMED = [
    ("db", "`db` has no `=`"),
    ("db/0=Db.*", "`db/0=Db.*` gives K `0`, should be 1 or more"),
    ("db/x=Db.*;ok=Net.*", "`db/x=Db.*` gives K `x`, should be 1 or more"),
    ("=Db.*", "`=Db.*` names no group"),
    ("ok=Net.*;db=", "`db=` gives no pattern"),
]


def check_malformed(checker):
    for value, problem in MALFORMED:
        status, out, err = testrun([str(FIXTURE)], {"TESTRUN_GROUPS": value})
        expected = f"error: TESTRUN_GROUPS is `{value}`: {problem}{SUFFIX}".encode()
        checker.expect(f"malformed {value}", (status, out, err) == (101, b"", expected),
                       f"{(status, out, err)} != {(101, b'', expected)}")
    # No group at all: an empty value, or only separators.
    for value in ("", ";;"):
        status, out, _ = testrun(["--test-threads", "1", str(FIXTURE), "--filter", "Free.A"], {"TESTRUN_GROUPS": value})
        checker.expect(f"empty {value!r}", status == 0 and b"1 passed" in out, f"status {status}: {out!r}")


def main():
    if not FIXTURE.exists():
        print("GoogleTest is not installed: the group fixture was not built")
        sys.exit(77)
    checker = Checker()
    check_bounds(checker, 4)
    check_bounds(checker, 1)
    check_malformed(checker)
    checker.finish()


if __name__ == "__main__":
    main()
