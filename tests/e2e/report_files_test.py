"""End-to-end tests of the reports that files receive beside the console: the JUnit
document of XML_OUTPUT_FILE, as CI dashboards read it (read back by Debian's
junitparser; junit_schema_test.py checks it against the schema), and the JSON lines
of TESTRUN_JSON. Neither changes a byte of what the console shows."""

import json
import re
import tempfile
from pathlib import Path

import junitparser

from e2e_support import Checker, mask, mask_document, run

GATE = {"TESTRUN_UNSTABLE": "1"}
UNSTABLE = ["-Z", "unstable-options"]
ONE = ["--test-threads", "1"]
CONSOLE_FORMATS = [ONE, ["-q", *ONE], UNSTABLE + ["--format", "json", *ONE], UNSTABLE + ["--format", "junit", *ONE],
                   UNSTABLE + ["--format", "json", "--report-time", *ONE], UNSTABLE + ["--report-time", *ONE]]

# What junitparser reads for each test of the fixture: class, result type and
# message (the times are checked apart).
FIXTURE_READ_BACK = {
    "Upper_first": ("runner_fixture", []),
    "fails_check": ("runner_fixture", [("Failure", "assert", "assertion `left == right` failed\n  left: 2\n right: 3")]),
    "ignored_plain": ("runner_fixture", [("Skipped", None, "ignored")]),
    "ignored_with_reason": ("runner_fixture", [("Skipped", None, "not today")]),
    "passes_with_output": ("runner_fixture", []),
    "should_fail_but_passes": ("runner_fixture", [("Failure", "assert", "test did not panic as expected at "
                                                                        "tests/runner_fixture.cpp:84:20")]),
    "should_fail_ok": ("runner_fixture", []),
    "should_fail_wrong_text": ("runner_fixture", [("Failure", "assert", 'panic did not contain expected string\n'
                                                                        '      panic message: "haystack"\n'
                                                                        ' expected substring: "needle"')]),
    "slow_unit": ("runner_fixture", []),
    'weird "name" \\ here': ("runner_fixture", []),
}


# The backtrace hint in a test's output within a JUnit document.
HINT_IN_DOCUMENT = re.compile(rb"<!\[CDATA\[note: set `TESTRUN_BACKTRACE=1` to see[^\]]*\]\]>&#xA;")


def without_hint(document):
    return HINT_IN_DOCUMENT.sub(b"", document)


def with_file(setting, folder, program, args, env=None):
    """(status, stdout, stderr, the file's bytes) of a run with `setting` naming a file."""
    path = Path(folder) / "report"
    path.unlink(missing_ok=True)
    status, out, err = run(program, args, dict(env or {}, **{setting: str(path)}))
    return status, out, err, path.read_bytes() if path.exists() else None


def check_fixture_document(checker, folder):
    status, out, err, document = with_file("XML_OUTPUT_FILE", folder, "runner_fixture", ONE)
    checker.expect_golden("report_files_fixture_junit", "XML_OUTPUT_FILE=<file> runner_fixture --test-threads 1; "
                          "cat <file>", status, mask_document(document or b""), err)
    path = Path(folder) / "fixture.xml"
    path.write_bytes(document or b"")
    suites = list(junitparser.JUnitXml.fromfile(str(path)))
    suite = suites[0]
    checker.expect("fixture suite", (len(suites), suite.name, suite.tests, suite.failures, suite.errors,
                                     suite.skipped) == (1, "runner_fixture", 10, 3, 0, 2),
                   repr((len(suites), suite.name, suite.tests, suite.failures, suite.skipped)))
    read = {case.name: (case.classname, [(type(r).__name__, r.type, r.message) for r in case.result])
            for case in suite}
    checker.expect("fixture read back", read == FIXTURE_READ_BACK, repr(read))
    times = {case.name: case.time for case in suite}
    checker.expect("fixture times", times["slow_unit"] >= 0.1 and all(t >= 0 for t in times.values())
                   and suite.time >= times["slow_unit"], repr(times))
    outputs = {case.name: case.system_out for case in suite if case.system_out is not None}
    checker.expect("fixture outputs", sorted(outputs) == ["fails_check", "should_fail_wrong_text"]
                   and outputs["fails_check"].startswith("before the check\n\nthread 'fails_check' ("),
                   repr(outputs))

    # Several threads finish in another order: the document still lists the tests in
    # the order they started, and says the same.
    # The one-time backtrace hint follows whichever failure comes first, which on
    # several threads may be another test's: it is left out of the comparison.
    status, _, _, threaded = with_file("XML_OUTPUT_FILE", folder, "runner_fixture", ["--test-threads", "4"])
    checker.expect("fixture on four threads", status == 101 and without_hint(mask_document(threaded or b"")) ==
                   without_hint(mask_document(document or b"")), repr(threaded))


def check_properties(checker, folder):
    _, _, _, shuffled = with_file("XML_OUTPUT_FILE", folder, "runner_fixture",
                                  UNSTABLE + ["--shuffle-seed", "7", *ONE], GATE)
    path = Path(folder) / "shuffled.xml"
    path.write_bytes(shuffled or b"")
    suite = next(iter(junitparser.JUnitXml.fromfile(str(path))))
    properties = [(p.name, p.value) for p in suite.properties()]
    checker.expect("shuffle seed property", properties == [("shuffle_seed", "7")], repr(properties))
    # The shuffled order is the order the console shows.
    _, out, _ = run("runner_fixture", UNSTABLE + ["--shuffle-seed", "7", *ONE], GATE)
    console_order = [name.decode() for name in re.findall(rb"^test (.*?)(?: - should panic)? \.\.\. ", out, re.M)]
    checker.expect("shuffled order", [case.name for case in suite] == console_order,
                   repr(([case.name for case in suite], console_order)))
    shard = {"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": "2"}
    _, _, _, sharded = with_file("XML_OUTPUT_FILE", folder, "runner_fixture", ONE, shard)
    path.write_bytes(sharded or b"")
    suite = next(iter(junitparser.JUnitXml.fromfile(str(path))))
    properties = [(p.name, p.value) for p in suite.properties()]
    checker.expect("shard properties", properties == [("shard_index", "2"), ("total_shards", "3")]
                   and suite.tests == 3, repr((properties, suite.tests)))


def check_console_unchanged(checker, folder):
    """Every console format shows byte for byte what it shows without the files."""
    for args in CONSOLE_FORMATS:
        without = run("runner_fixture", args, GATE)
        for setting in ("XML_OUTPUT_FILE", "TESTRUN_JSON"):
            status, out, err, written = with_file(setting, folder, "runner_fixture", args, GATE)
            checker.expect(f"{setting} console {' '.join(args)}",
                           (status, mask(out), err) == (without[0], mask(without[1]), without[2])
                           and written is not None, repr(((status, out, err), without)))


def check_json_file(checker, folder):
    """The file holds the JSON lines of the console's JSON format with times, with
    no gate, whatever the console shows."""
    _, console, _ = run("runner_fixture", UNSTABLE + ["--format", "json", "--report-time", *ONE], GATE)
    for args in (ONE, ["-q", *ONE]):
        status, _, err, lines = with_file("TESTRUN_JSON", folder, "runner_fixture", args)
        checker.expect("json file " + " ".join(args), (status, err) == (101, b"") and lines is not None
                       and mask(lines) == mask(console), repr((lines, console)))
    events = [json.loads(line) for line in (lines or b"").decode().splitlines()]
    results = {e["name"]: e for e in events if e.get("type") == "test" and e.get("event") not in ("started", None)}
    ran = [name for name, e in results.items() if e["event"] != "ignored"]
    checker.expect("json file times", len(results) == 10 and all("exec_time" in results[n] for n in ran)
                   and all("exec_time" not in e for e in results.values() if e["event"] == "ignored")
                   and results["slow_unit"]["exec_time"] >= 0.1 and "exec_time" in events[-1], repr(results))
    # A listing runs nothing and writes no file.
    _, _, _, listed = with_file("TESTRUN_JSON", folder, "runner_fixture", ["--list"])
    checker.expect("json file listing", listed is None, repr(listed))
    # An empty setting asks for no file.
    status, out, _ = run("runner_fixture", ONE, {"TESTRUN_JSON": ""})
    checker.expect("json file empty setting", status == 101 and mask(out) == mask(run("runner_fixture", ONE)[1]),
                   repr(out))


# A test whose time is known: slow_unit sleeps 150 ms. Its time in both files lies
# between that and a bound no loaded machine reaches, in every isolation mode.
KNOWN_TIME = ("slow_unit", 0.15, 5.0)


def check_times_in_every_mode(checker, folder):
    name, least, most = KNOWN_TIME
    for mode in ("thread", "process", "worker"):
        env = {"TESTRUN_ISOLATION": mode}
        _, _, _, document = with_file("XML_OUTPUT_FILE", folder, "runner_fixture", ["--exact", name], env)
        path = Path(folder) / "timed.xml"
        path.write_bytes(document or b"")
        times = [case.time for suite in junitparser.JUnitXml.fromfile(str(path)) for case in suite]
        checker.expect(f"document time {mode}", len(times) == 1 and least <= times[0] < most, repr(times))
        _, _, _, lines = with_file("TESTRUN_JSON", folder, "runner_fixture", ["--exact", name], env)
        events = [json.loads(line) for line in (lines or b"").decode().splitlines()]
        times = [e.get("exec_time") for e in events if e.get("type") == "test" and e.get("event") == "ok"]
        checker.expect(f"json time {mode}", len(times) == 1 and least <= times[0] < most, repr(events))


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as folder:
        check_fixture_document(checker, folder)
        check_properties(checker, folder)
        check_console_unchanged(checker, folder)
        check_json_file(checker, folder)
        check_times_in_every_mode(checker, folder)
    checker.finish()


if __name__ == "__main__":
    main()
