"""End-to-end tests of running failed tests again (TESTRUN_RETRIES and the
testrun::retries option) with tests/retry_fixture, in thread, process and worker
mode: a test that passes on a later try passes and is named flaky on the console,
in the JUnit document, in the JSON lines and on the HTML page; one that fails every
try fails with each try's output; --fail-fast stops only at a final failure. Each
test of the fixture counts its tries in a file under RETRY_STATE_DIR, which is how
these checks know how many times each one ran."""

import json
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from e2e_support import Checker, run, run_concurrently, sort_result_lines

try:
    import junitparser
except ImportError:  # checked where Debian's python3-junitparser is installed
    junitparser = None

PROGRAM = "tests/retry_fixture"
MODES = ["thread", "process", "worker"]
# The fixture's tests that pass once their failed tries have run again; a crash can
# run again, and a try find a process of its own, only under isolation.
FLAKY = {"fails_on_first_try": 2, "passes_on_third_try_by_its_option": 3}
IN_PROCESSES = {"crashes_on_first_try": 2, "passes_in_a_fresh_process": 2}
SCHEMA = os.environ.get("TOVRA_JUNIT_SCHEMA", "")
# The one-time note about backtraces after the first failure report: not what these
# transcripts are about, and its text is the backtraces' own.
BACKTRACE_NOTE = re.compile(rb"^note: .*TESTRUN_BACKTRACE.*\n", re.M)


def flaky_of(mode):
    return dict(FLAKY, **IN_PROCESSES) if mode != "thread" else dict(FLAKY)


def tries_counted(folder):
    """How many times each test of the fixture ran, from its file of tries."""
    return {path.name: len(path.read_text().splitlines()) for path in Path(folder).iterdir()
            if path.is_file() and path.suffix == ""}


def fixture_run(args, mode, folder, retries="2", extra=None):
    env = {"RETRY_STATE_DIR": str(folder), "TESTRUN_ISOLATION": mode}
    if retries is not None:
        env["TESTRUN_RETRIES"] = retries
    env.update(extra or {})
    return run(PROGRAM, args, env)


def flaky_lines(flaky):
    """What the console writes after its result line for these flaky tests."""
    lines = "".join(f"flaky: {name} (passed on try {tries} of 3)\n" for name, tries in sorted(flaky.items()))
    count = len(flaky)
    return lines + f"{count} flaky test{'' if count == 1 else 's'}\n\n"


def check_flaky_run(checker, mode, threads):
    """Every flaky test of the fixture in one run with all four reports."""
    case = f"flaky_{mode}_j{threads}"
    skips = ["--skip", "never", "--skip", "outlives"] + (["--skip", "crashes", "--skip", "fresh"] if mode == "thread" else [])
    with tempfile.TemporaryDirectory() as folder:
        state = Path(folder) / "state"
        state.mkdir()
        files = {"TESTRUN_JSON": f"{folder}/run.json", "XML_OUTPUT_FILE": f"{folder}/run.xml",
                 "TESTRUN_HTML": f"{folder}/run.html"}
        status, out, err = fixture_run(["--test-threads", str(threads), *skips], mode, state, extra=files)
        flaky = flaky_of(mode)
        checker.expect(case + "_status", status == 0 and err == b"", f"status {status}, stderr {err!r}")
        text = sort_result_lines(out).decode()
        for name in flaky:
            checker.expect(case + "_line", f"test {name} ... ok\n" in text, f"{name} not ok in {text}")
        checker.expect(case + "_result", "\ntest result: ok. " in text, text)
        checker.expect(case + "_flaky_lines", text.endswith(flaky_lines(flaky)), text)
        expected_tries = dict(flaky, passes_every_try=1, expects_its_failure=1)
        checker.expect(case + "_tries", tries_counted(state) == expected_tries, repr(tries_counted(state)))
        check_json(checker, case, Path(files["TESTRUN_JSON"]), flaky)
        check_junit(checker, case, Path(files["XML_OUTPUT_FILE"]), flaky)
        page = Path(files["TESTRUN_HTML"]).read_text()
        section = page[page.find('<section id="flaky">'):]
        section = section[:section.find("</section>")]
        checker.expect(case + "_page", all(f'<span class="test-name">{name}</span><span class="tag tag-flaky">flaky'
                                           f"</span>" in section and f"passed on try {tries} of 3" in section
                                           for name, tries in flaky.items())
                       and "==== try 1 of 3 ====" in section and f'id="count-flaky"><b>{len(flaky)}</b>' in page,
                       section[:2000])


def check_json(checker, case, path, flaky):
    events = [json.loads(line) for line in path.read_text().splitlines()]
    results = {e["name"]: e for e in events if e.get("type") == "test" and e.get("event") != "started"}
    for name, tries in flaky.items():
        event = results.get(name, {})
        checker.expect(case + "_json", (event.get("event"), event.get("tries"), event.get("flaky"))
                       == ("ok", tries, True), repr(event))
    once = results.get("passes_every_try", {})
    checker.expect(case + "_json_once", once.get("event") == "ok" and "tries" not in once and "flaky" not in once,
                   repr(once))
    suite = events[-1]
    checker.expect(case + "_json_suite", (suite.get("event"), suite.get("flaky"), suite.get("failed"))
                   == ("ok", len(flaky), 0), repr(suite))


def check_junit(checker, case, path, flaky):
    if SCHEMA and Path(SCHEMA).is_file():
        valid = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, str(path)], capture_output=True)
        checker.expect(case + "_junit_schema", valid.returncode == 0, valid.stderr.decode())
    root = ET.parse(path).getroot()
    cases = {c.get("name"): c for c in root.iter("testcase")}
    for name, tries in flaky.items():
        element = cases[name]
        retried = element.findall("flakyFailure")
        checker.expect(case + "_junit_flaky", len(retried) == tries - 1 and element.find("failure") is None
                       and all(r.get("type") in ("assert", "") or r.get("message") for r in retried)
                       and all(f"{name}: try {i + 1}" in (r.findtext("system-out") or "")
                               for i, r in enumerate(retried) if name != "crashes_on_first_try"),
                       ET.tostring(element).decode()[:2000])
    checker.expect(case + "_junit_counts", root.get("failures") == "0", root.get("failures"))
    if junitparser is not None:
        suite = next(iter(junitparser.JUnitXml.fromfile(str(path))))
        passed = {c.name for c in suite if c.is_passed}
        checker.expect(case + "_junitparser", set(flaky) <= passed and suite.failures == 0,
                       repr((passed, suite.failures)))


def check_every_try_fails(checker, mode):
    """A test that fails every try fails, with the output of each try; a test whose
    option says it never runs again runs once."""
    case = f"every_try_fails_{mode}"
    with tempfile.TemporaryDirectory() as folder:
        state = Path(folder) / "state"
        state.mkdir()
        files = {"TESTRUN_JSON": f"{folder}/run.json", "XML_OUTPUT_FILE": f"{folder}/run.xml"}
        args = ["--test-threads", "1", "--exact", "never_passes", "never_runs_again_by_its_option"]
        status, out, err = fixture_run(args, mode, state, extra=files)
        checker.expect_golden("retries_" + case, " ".join(["TESTRUN_RETRIES=2", "retry_fixture", *args]),
                              status, BACKTRACE_NOTE.sub(b"", out), err)
        checker.expect(case + "_tries", tries_counted(state) == {"never_passes": 3, "never_runs_again_by_its_option": 1},
                       repr(tries_counted(state)))
        events = [json.loads(line) for line in Path(files["TESTRUN_JSON"]).read_text().splitlines()]
        failed = next(e for e in events if e.get("name") == "never_passes" and e.get("event") == "failed")
        checker.expect(case + "_json", failed.get("tries") == 3 and failed.get("flaky") is False
                       and all(f"==== try {i} of 3 ====\nnever_passes: try {i}\n" in failed.get("stdout", "")
                               for i in (1, 2, 3)), repr(failed))
        path = Path(files["XML_OUTPUT_FILE"])
        if SCHEMA and Path(SCHEMA).is_file():
            valid = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, str(path)], capture_output=True)
            checker.expect(case + "_junit_schema", valid.returncode == 0, valid.stderr.decode())
        element = next(c for c in ET.parse(path).getroot().iter("testcase") if c.get("name") == "never_passes")
        reruns = element.findall("rerunFailure")
        checker.expect(case + "_junit", element.find("failure") is not None
                       and "never_passes: try 1" in (element.findtext("system-out") or "")
                       and [("never_passes: try %d" % i) in (r.findtext("system-out") or "")
                            for i, r in zip((2, 3), reruns)] == [True, True] and len(reruns) == 2,
                       ET.tostring(element).decode()[:2000])


def check_flaky_golden(checker, mode):
    """The whole console transcript of a one-thread run, times masked."""
    skips = ["--skip", "never", "--skip", "outlives"] + (["--skip", "crashes", "--skip", "fresh"] if mode == "thread" else [])
    for case, style in ((f"retries_flaky_{mode}", []), (f"retries_flaky_{mode}_terse", ["-q"])):
        with tempfile.TemporaryDirectory() as state:
            args = ["--test-threads", "1", *style, *skips]
            status, out, err = fixture_run(args, mode, state)
            checker.expect_golden(case, " ".join(["TESTRUN_RETRIES=2", "retry_fixture", *args]), status, out, err)


def check_without_retries(checker):
    """With no setting, a test's own option still runs it again; the others fail
    at their first failure, and the console says nothing of flaky tests."""
    with tempfile.TemporaryDirectory() as state:
        status, out, _ = fixture_run(["--test-threads", "1", "--exact", "fails_on_first_try",
                                      "passes_on_third_try_by_its_option"], "thread", state, retries=None)
        checker.expect("option_alone", status == 101 and b"test fails_on_first_try ... FAILED\n" in out
                       and b"test passes_on_third_try_by_its_option ... ok\n" in out
                       and b"flaky: passes_on_third_try_by_its_option (passed on try 3 of 3)\n1 flaky test\n" in out
                       and tries_counted(state) == {"fails_on_first_try": 1, "passes_on_third_try_by_its_option": 3},
                       out.decode())
    with tempfile.TemporaryDirectory() as state:
        status, out, _ = fixture_run(["--test-threads", "1", "--exact", "fails_on_first_try"], "thread", state,
                                     retries="0")
        checker.expect("retries_off", status == 101 and b"flaky" not in out
                       and tries_counted(state) == {"fails_on_first_try": 1}, out.decode())
    status, out, err = run(PROGRAM, [], {"TESTRUN_RETRIES": "x"})
    checker.expect("bad_setting", (status, out, err) == (
        101, b"", b"fatal error: TESTRUN_RETRIES is `x`, should be a non-negative integer.\n"), repr((status, out, err)))


def check_fail_fast(checker, mode):
    """--fail-fast stops at a final failure only: the flaky test before it does not stop the run."""
    case = f"fail_fast_{mode}"
    with tempfile.TemporaryDirectory() as state:
        args = ["-Z", "unstable-options", "--fail-fast", "--test-threads", "1", "--exact", "fails_on_first_try",
                "never_passes", "passes_every_try"]
        status, out, _ = fixture_run(args, mode, state, extra={"TESTRUN_UNSTABLE": "1"})
        checker.expect(case, status == 101 and b"test fails_on_first_try ... ok\n" in out
                       and b"test never_passes ... FAILED\n" in out and b"passes_every_try" not in out
                       and tries_counted(state) == {"fails_on_first_try": 2, "never_passes": 3},
                       out.decode() + repr(tries_counted(state)))
    with tempfile.TemporaryDirectory() as state:
        status, out, _ = fixture_run(args, mode, state, retries="0", extra={"TESTRUN_UNSTABLE": "1"})
        checker.expect(case + "_without_retries", status == 101 and b"test fails_on_first_try ... FAILED\n" in out
                       and tries_counted(state) == {"fails_on_first_try": 1}, out.decode())


def check_console_junit(checker, mode):
    """--format junit: the flaky tests pass with a flakyFailure per failed try, the one
    that failed every try has a rerunFailure for each try after its first."""
    case = f"console_junit_{mode}"
    skips = ["--skip", "outlives"] + (["--skip", "crashes", "--skip", "fresh"] if mode == "thread" else [])
    with tempfile.TemporaryDirectory() as folder:
        state = Path(folder) / "state"
        state.mkdir()
        status, out, _ = fixture_run(["-Z", "unstable-options", "--format", "junit", "--test-threads", "2", *skips],
                                     mode, state, extra={"TESTRUN_UNSTABLE": "1"})
        path = Path(folder) / "console.xml"
        path.write_bytes(out)
        if SCHEMA and Path(SCHEMA).is_file():
            valid = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, str(path)], capture_output=True)
            checker.expect(case + "_schema", valid.returncode == 0, valid.stderr.decode())
        cases = {c.get("name"): c for c in ET.fromstring(out).iter("testcase")}
        tries = {name: (len(c.findall("flakyFailure")), len(c.findall("rerunFailure")), len(c.findall("failure")))
                 for name, c in cases.items()}
        expected = {name: (count - 1, 0, 0) for name, count in flaky_of(mode).items()}
        expected["never_passes"] = (0, 2, 1)
        checker.expect(case, status == 101 and all(tries.get(n) == t for n, t in expected.items())
                       and tries.get("passes_every_try") == (0, 0, 0), repr(tries))


def check_given_up_try(checker, threads):
    """A try on a thread given up at the hard time-out, whose late record comes while
    the next try runs: the next try's own record decides the test."""
    case = f"given_up_try_j{threads}"
    with tempfile.TemporaryDirectory() as state:
        status, out, _ = fixture_run(["--test-threads", str(threads), "--exact", "outlives_its_time_out_once"],
                                     "thread", state, retries="1", extra={"TESTRUN_TIMEOUT": "2"})
        text = out.decode()
        first, _, second = text.partition("==== try 2 of 2 ====\n")
        checker.expect(case, status == 101 and "==== try 1 of 2 ====\noutlives_its_time_out_once: try 1\n" in first
                       and "\nnote: " in first and "outlives_its_time_out_once: try 2\n" in second
                       and "the second try fails after the first one ended late" in second
                       and "timed out" not in second and (Path(state) / "late.flag").exists()
                       and tries_counted(state) == {"outlives_its_time_out_once": 2}, text)


def main():
    checker = Checker()
    check_without_retries(checker)
    items = [(check, mode) for mode in MODES
             for check in (check_every_try_fails, check_flaky_golden, check_fail_fast, check_console_junit)]
    items += [(check_flaky_run, (mode, threads)) for mode in MODES for threads in (1, 4)]
    items += [(check_given_up_try, (threads,)) for threads in (1, 2)]

    def one(item):
        check, argument = item
        check(checker, *argument) if isinstance(argument, tuple) else check(checker, argument)

    run_concurrently(one, items)
    checker.finish()


if __name__ == "__main__":
    main()
