"""End-to-end tests of TESTRUN_RETRIES in the testrun program: a failed GoogleTest
test runs again in a batch process of its own; one that passes on a later try passes
and is named flaky on the console, in the JUnit document, the JSON lines and the
page; one that fails every try fails with each try's output. The tests of
tests/gtest/gtest_retry_fixture count their tries in files under RETRY_STATE_DIR.
Skipped where GoogleTest is not installed."""

import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, clean_environment, mask

try:
    import junitparser
except ImportError:  # checked where Debian's python3-junitparser is installed
    junitparser = None

TESTRUN = BUILD_DIR / "bin" / "testrun"
FIXTURE = BUILD_DIR / "tests" / "gtest" / "gtest_retry_fixture"
SCHEMA = os.environ.get("TOVRA_JUNIT_SCHEMA", "")
FLAKY = {"Retry.CrashesOnFirstTry": 2, "Retry.FailsOnFirstTry": 2}


def testrun(args, state, retries="2", extra=None):
    env = {"RETRY_STATE_DIR": str(state)}
    if retries is not None:
        env["TESTRUN_RETRIES"] = retries
    env.update(extra or {})
    result = subprocess.run([str(TESTRUN), *args, str(FIXTURE.relative_to(BUILD_DIR))], capture_output=True,
                            env=clean_environment(env), stdin=subprocess.DEVNULL, timeout=120, cwd=BUILD_DIR)
    return result.returncode, mask(result.stdout).decode(), result.stderr


def tries_counted(folder):
    return {path.name: len(path.read_text().splitlines()) for path in Path(folder).iterdir() if path.suffix == ""}


def check_flaky(checker, threads):
    case = f"gtest_flaky_j{threads}"
    with tempfile.TemporaryDirectory() as folder:
        state = Path(folder) / "state"
        state.mkdir()
        files = {"TESTRUN_JSON": f"{folder}/run.json", "XML_OUTPUT_FILE": f"{folder}/run.xml",
                 "TESTRUN_HTML": f"{folder}/run.html"}
        status, out, err = testrun(["--test-threads", str(threads), "--skip", "NeverPasses"], state, extra=files)
        checker.expect(case + "_status", status == 0 and err == b"", f"status {status}, stderr {err!r}")
        expected = "".join(f"flaky: {name} (passed on try {tries} of 3)\n" for name, tries in sorted(FLAKY.items()))
        checker.expect(case + "_console", out.endswith(expected + "2 flaky tests\n\n")
                       and all(f"test {name} ... ok\n" in out for name in FLAKY), out)
        checker.expect(case + "_tries", tries_counted(state) == {"CrashesOnFirstTry": 2, "FailsOnFirstTry": 2,
                                                                 "PassesEveryTry": 1}, repr(tries_counted(state)))
        events = [json.loads(line) for line in Path(files["TESTRUN_JSON"]).read_text().splitlines()]
        results = {e["name"]: e for e in events if e.get("type") == "test" and e.get("event") != "started"}
        checker.expect(case + "_json", all((results[n]["event"], results[n].get("tries"), results[n].get("flaky"))
                                           == ("ok", t, True) for n, t in FLAKY.items())
                       and "tries" not in results["Retry.PassesEveryTry"] and events[-1].get("flaky") == 2,
                       repr(results))
        path = Path(files["XML_OUTPUT_FILE"])
        if SCHEMA and Path(SCHEMA).is_file():
            valid = subprocess.run(["xmllint", "--noout", "--schema", SCHEMA, str(path)], capture_output=True)
            checker.expect(case + "_junit_schema", valid.returncode == 0, valid.stderr.decode())
        cases = {c.get("name"): c for c in ET.parse(path).getroot().iter("testcase")}
        failing = cases.get("FailsOnFirstTry", cases.get("Retry.FailsOnFirstTry"))
        checker.expect(case + "_junit", failing is not None and len(failing.findall("flakyFailure")) == 1
                       and "FailsOnFirstTry: try 1" in (failing.find("flakyFailure").findtext("system-out") or "")
                       and all(len(c.findall("flakyFailure")) == 1 for c in cases.values() if "OnFirstTry" in
                               c.get("name")), ET.tostring(ET.parse(path).getroot()).decode()[:3000])
        if junitparser is not None:
            suites = list(junitparser.JUnitXml.fromfile(str(path)))
            passed = sum(1 for suite in suites for c in suite if c.is_passed)
            failures = sum(suite.failures for suite in suites)
            checker.expect(case + "_junitparser", (passed, failures) == (3, 0), repr((passed, failures)))
        page = Path(files["TESTRUN_HTML"]).read_text()
        checker.expect(case + "_page", '<section id="flaky">' in page and 'id="count-flaky"><b>2</b>' in page
                       and "passed on try 2 of 3" in page, page[:200])


def check_every_try_fails(checker):
    with tempfile.TemporaryDirectory() as folder:
        state = Path(folder) / "state"
        state.mkdir()
        status, out, _ = testrun(["--test-threads", "2", "--exact", "--skip", "Retry.FailsOnFirstTry",
                                  "--skip", "Retry.CrashesOnFirstTry", "--skip", "Retry.PassesEveryTry"], state)
        checker.expect("gtest_every_try_fails", status == 101 and "test Retry.NeverPasses ... FAILED\n" in out
                       and all(f"==== try {i} of 3 ====\nNeverPasses: try {i}\n" in out for i in (1, 2, 3))
                       and out.endswith("0 flaky tests\n\n") and tries_counted(state) == {"NeverPasses": 3}, out)


def check_without_retries(checker):
    with tempfile.TemporaryDirectory() as state:
        status, out, _ = testrun(["--test-threads", "1", "--skip", "NeverPasses", "--skip", "Crashes"], state,
                                 retries=None)
        checker.expect("gtest_without_retries", status == 101 and "test Retry.FailsOnFirstTry ... FAILED\n" in out
                       and "flaky" not in out and tries_counted(state) == {"FailsOnFirstTry": 1, "PassesEveryTry": 1},
                       out)
    with tempfile.TemporaryDirectory() as state:
        status, out, err = testrun([], state, retries="many")
        checker.expect("gtest_bad_setting", status == 101 and out == ""
                       and b"TESTRUN_RETRIES is `many`, should be a non-negative integer." in err, repr(err))


def main():
    if not FIXTURE.exists() or not TESTRUN.exists():
        print(f"{FIXTURE} not built (GoogleTest missing): skipped")
        sys.exit(77)
    checker = Checker()
    for threads in (1, 4):
        check_flaky(checker, threads)
    check_every_try_fails(checker)
    check_without_retries(checker)
    checker.finish()


if __name__ == "__main__":
    main()
