"""The JSON lines and JUnit documents of real runs, read back by independent
consumers: Python's json module, xmllint and Debian's junitparser. The check against
the JUnit schema that CI servers use is junit_schema_test.py."""

import json
import re
import subprocess
import tempfile
from pathlib import Path

import junitparser

from e2e_support import SOURCE_DIR, Checker, run

GATE = {"TESTRUN_UNSTABLE": "1"}
UNSTABLE = ["-Z", "unstable-options"]
TID = re.compile(r"(thread '(?:[^'\\]|\\.)*' )\(\d+\)")


def json_lines(program, args):
    status, out, err = run(program, UNSTABLE + ["--format", "json"] + args, GATE)
    return status, [json.loads(line) for line in out.decode("utf-8").splitlines()]


def check_json_run(checker):
    status, events = json_lines("runner_fixture", ["--test-threads", "1", "--show-output", "--report-time"])
    checker.expect("json_run_status", status == 101, f"status {status}")
    checker.expect("json_run_first", events[0] == {"type": "suite", "event": "started", "test_count": 10},
                   repr(events[0]))
    results = {e["name"]: e for e in events[1:-1] if "event" in e and e["event"] != "started"}
    started = [e["name"] for e in events[1:-1] if e.get("event") == "started"]
    checker.expect("json_run_started_all", len(started) == 10 and set(started) == set(results), repr(started))
    checker.expect("json_run_outputs",
                   results["passes_with_output"]["stdout"] == "hello from a passing test\n"
                   and results['weird "name" \\ here']["stdout"] == "tab\there\x1b\x7f\n"
                   and results["fails_check"]["stdout"].startswith("before the check\n\nthread 'fails_check' ("),
                   "outputs did not read back")
    checker.expect("json_run_extras",
                   results["ignored_with_reason"] == {"type": "test", "name": "ignored_with_reason",
                                                      "event": "ignored", "message": "not today"}
                   and results["should_fail_but_passes"]["message"].startswith("test did not panic as expected")
                   and "stdout" not in results["should_fail_but_passes"],
                   "extras wrong")
    ran = [name for name, e in results.items() if e["event"] != "ignored"]
    checker.expect("json_run_times", all(isinstance(results[n]["exec_time"], float | int) for n in ran)
                   and all("exec_time" not in results[n] for n in ("ignored_plain", "ignored_with_reason"))
                   and results["slow_unit"]["exec_time"] >= 0.15, "exec_time members wrong")
    checker.expect("json_run_keys", list(results["fails_check"]) == ["type", "name", "event", "exec_time", "stdout"],
                   repr(list(results["fails_check"])))
    last = events[-1]
    checker.expect("json_run_last", {k: v for k, v in last.items() if k != "exec_time"} == {
        "type": "suite", "event": "failed", "passed": 5, "failed": 3, "ignored": 2, "measured": 0,
        "filtered_out": 0} and last["exec_time"] >= 0.15, repr(last))


def check_json_with_logfile(checker):
    """The log-file warning stands on a line of its own: every line after it is JSON."""
    with tempfile.TemporaryDirectory() as folder:
        status, out, _ = run("runner_fixture", UNSTABLE + ["--format", "json", "--logfile", folder + "/log",
                                                           "Upper_first"], GATE)
    lines = out.decode("utf-8").splitlines()
    parsed = [json.loads(line) for line in lines[1:]]
    checker.expect("json_logfile", status == 0 and lines[0] == "warning: `--logfile` is deprecated"
                   and parsed[0] == {"type": "suite", "event": "started", "test_count": 1}, repr(lines[:2]))


def check_json_listing(checker, program, source, expected_count):
    status, events = json_lines(program, ["--list"])
    discovered = [e for e in events if e.get("event") == "discovered"]
    checker.expect(program + "_json_list_status", status == 0 and len(discovered) == expected_count,
                   f"status {status}, {len(discovered)} entries")
    checker.expect(program + "_json_list_completed", events[-1] == {
        "type": "suite", "event": "completed", "tests": expected_count, "benchmarks": 0,
        "total": expected_count, "ignored": sum(e["ignore"] for e in discovered)}, repr(events[-1]))
    # Every recorded position is where the name really stands in the source.
    lines = (SOURCE_DIR / source).read_text().splitlines()
    for e in discovered:
        written = json.dumps(e["name"])[1:-1]  # the name as a C string literal writes it
        line = lines[e["start_line"] - 1]
        checker.expect(program + "_position_" + e["name"],
                       line[e["start_col"] - 1:].startswith(written)
                       and e["end_line"] == e["start_line"] and e["end_col"] == e["start_col"] + len(e["name"]),
                       f"{e['name']} is not at {e['start_line']}:{e['start_col']}: {line!r}")


def junit_document(program, args, folder):
    status, out, _ = run(program, UNSTABLE + ["--format", "junit"] + args, GATE)
    path = Path(folder) / (Path(program).name + ".xml")
    path.write_bytes(out)
    return status, path


def check_wellformed(checker, case, path):
    wellformed = subprocess.run(["xmllint", "--noout", str(path)], capture_output=True)
    checker.expect(case + "_wellformed", wellformed.returncode == 0, wellformed.stderr.decode())


def check_junit(checker, folder):
    status, path = junit_document("runner_fixture", ["--test-threads", "1"], folder)
    check_wellformed(checker, "junit_fixture", path)
    document = path.read_bytes()
    checker.expect("junit_single_line", document.count(b"\n") == 1 and document.endswith(b"\n"), "not one line")
    suites = list(junitparser.JUnitXml.fromfile(str(path)))
    suite = suites[0]
    checker.expect("junit_counts", (status, len(suites), suite.tests, suite.failures, suite.errors, suite.skipped)
                   == (101, 1, 10, 3, 0, 2), repr((status, suite.tests, suite.failures, suite.skipped)))
    cases = {case.name: case for case in suite}
    checker.expect("junit_cases", sorted(cases) == sorted([
        "Upper_first", "fails_check", "passes_with_output", "should_fail_but_passes", "should_fail_ok",
        "should_fail_wrong_text", "slow_unit", 'weird "name" \\ here']), repr(sorted(cases)))
    checker.expect("junit_classes", cases["fails_check"].classname == "crate"
                   and cases["slow_unit"].classname == "crate" and cases["Upper_first"].classname == "integration",
                   "class names wrong")
    failures = {name: [(r.type, r.message) for r in case.result] for name, case in cases.items()}
    checker.expect("junit_failures", failures["fails_check"] == [("assert", None)]
                   and failures["should_fail_but_passes"][0][1].startswith("test did not panic as expected at ")
                   and failures["should_fail_wrong_text"][0][1] == (
                       'panic did not contain expected string\n      panic message: "haystack"\n'
                       ' expected substring: "needle"')
                   and failures["Upper_first"] == [], repr(failures))
    # The output section reads back as exactly what the test wrote (the same run in JSON).
    _, events = json_lines("runner_fixture", ["--test-threads", "1", "fails_check"])
    captured = next(e["stdout"] for e in events if e.get("name") == "fails_check" and "stdout" in e)
    checker.expect("junit_output", TID.sub(r"\1(T)", cases["fails_check"].system_out)
                   == TID.sub(r"\1(T)", captured), repr(cases["fails_check"].system_out))

    # Carriage returns, alone and before line feeds, read back as written.
    _, path = junit_document("tests/hostile_fixture", ["--exact", "writes_carriage_returns"], folder)
    check_wellformed(checker, "junit_carriage_returns", path)
    case = next(iter(next(iter(junitparser.JUnitXml.fromfile(str(path))))))
    _, events = json_lines("tests/hostile_fixture", ["--exact", "writes_carriage_returns"])
    captured = next(e["stdout"] for e in events if "stdout" in e)
    checker.expect("junit_carriage_returns_read_back",
                   captured.startswith("line\r\nbare\rcr\r\n\rend\r\n")
                   and TID.sub(r"\1(T)", case.system_out) == TID.sub(r"\1(T)", captured), repr(case.system_out))

    # Time limits: the failure type is "timeout" and no output is carried.
    _, path = junit_document("runner_fixture", ["--ensure-time", "slow_unit"], folder)
    check_wellformed(checker, "junit_timeout", path)
    case = next(iter(next(iter(junitparser.JUnitXml.fromfile(str(path))))))
    checker.expect("junit_timeout_type", [r.type for r in case.result] == ["timeout"] and case.system_out is None
                   and float(case.time) >= 0.15, repr(case.result))

    # A run with everything filtered out is an empty suite.
    _, path = junit_document("runner_fixture", ["--exact", "nothing"], folder)
    check_wellformed(checker, "junit_empty", path)
    checker.expect("junit_empty_counts", next(iter(junitparser.JUnitXml.fromfile(str(path)))).tests == 0, "")


def check_suite_reports(checker, folder):
    """The 43 cases: every JSON line parses, every case passes, and the JUnit document
    validates with one integration testcase per case."""
    status, events = json_lines("cli_parse", [])
    results = [e for e in events if e["type"] == "test" and e.get("event") not in ("started",)]
    checker.expect("suite_json", status == 0 and len(results) == 43 and all(e["event"] == "ok" for e in results)
                   and events[-1]["passed"] == 43, f"status {status}")
    status, path = junit_document("cli_parse", [], folder)
    check_wellformed(checker, "suite_junit", path)
    suite = next(iter(junitparser.JUnitXml.fromfile(str(path))))
    cases = list(suite)
    checker.expect("suite_junit_cases", (status, suite.tests, suite.failures, len(cases)) == (0, 43, 0, 43)
                   and all(c.classname == "integration" and c.result == [] for c in cases),
                   repr((status, suite.tests, suite.failures, len(cases))))


def main():
    checker = Checker()
    check_json_run(checker)
    check_json_with_logfile(checker)
    check_json_listing(checker, "runner_fixture", "tests/runner_fixture.cpp", 10)
    check_json_listing(checker, "cli_parse", "tests/cli_parse.cpp", 43)
    with tempfile.TemporaryDirectory() as folder:
        check_junit(checker, folder)
        check_suite_reports(checker, folder)
    checker.finish()


if __name__ == "__main__":
    main()
