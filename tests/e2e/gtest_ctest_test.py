"""CTest's tests from testrun_add_gtest(), in a generated project that takes the
installed package (installed from this build into a temporary prefix) and builds a
GoogleTest program of its own: one CTest test per program, and one per GoogleTest
test (listed after the build, and before the tests run), each running `testrun` on
the program; the exact verdicts CTest gives (pass, fail, crash, hang, GTEST_SKIP,
DISABLED_), the reasons in the output, and names with brackets, a semicolon and
angle brackets run by their own entry. Skipped where GoogleTest is not installed."""

import json
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from e2e_support import BUILD_DIR, SOURCE_DIR, Checker, clean_environment

FIXTURE_SOURCE = SOURCE_DIR / "tests" / "gtest" / "ctest_consumer_fixture.cpp"
# Built by this build only where GoogleTest is found.
GTEST_FOUND = BUILD_DIR / "tests" / "gtest" / "gtest_fixture"

# The GoogleTest tests of the fixture, in its listing's order, and whether CTest
# passes each (None: disabled, not run).
PER_TEST = {
    "Outcome.Passes": True,
    "Outcome.Fails": False,
    "Outcome.Crashes": False,
    "Outcome.Hangs": False,
    "Outcome.Skips": True,
    "Outcome.DISABLED_Waits": None,
    "Typed/int[2].Holds": True,
    "Typed/a;b.Holds": True,
    "Typed/vector<int>.Holds": True,
    "Small/Values.IsEven/0": True,
    "Small/Values.IsEven/1": True,
}
# Whole-program entries: every test, and the passing ones chosen by a filter.
PER_PROGRAM = {"demo": False, "demo.passing": True}
# What a failed entry's output says about its test.
REASONS = {
    "Outcome.Fails": "arithmetic",
    "Outcome.Crashes": "note: test process ended by signal 11 (SIGSEGV)",
    "Outcome.Hangs": "note: timed out after 3 s",
    "Outcome.Skips": "test Outcome.Skips ... ignored, not here",
}

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
find_package(testrun REQUIRED)
find_package(GTest REQUIRED)
enable_testing()
add_executable(demo "{source}")
target_link_libraries(demo PRIVATE GTest::gtest_main)
set(timeout PROPERTIES ENVIRONMENT TESTRUN_TIMEOUT=3)
testrun_add_gtest(demo ${{timeout}})
testrun_add_gtest(demo TEST_SUFFIX .passing EXTRA_ARGS --filter "Outcome.Passes:Typed/*:Small/*" ${{timeout}})
testrun_add_gtest(demo PER_TEST TEST_PREFIX each. ${{timeout}})
testrun_add_gtest(demo PER_TEST TEST_PREFIX pre_test. DISCOVERY_MODE PRE_TEST
                  DISCOVERY_EXTRA_ARGS --filter "Typed/*" EXTRA_ARGS --test-threads 1 ${{timeout}})
"""


def ctest_results(build, env):
    """CTest's verdict on each test that ran (True: passed), the disabled ones, and
    each test's output, from its JUnit document."""
    junit = build / "ctest.xml"
    subprocess.run(["ctest", "--test-dir", str(build), "-j4", "--timeout", "120", "--output-junit", str(junit)],
                   env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
    verdicts, disabled, outputs = {}, set(), {}
    for case in ElementTree.parse(junit).getroot().iter("testcase"):
        name = case.get("name")
        if case.get("status") == "disabled":
            disabled.add(name)
        else:
            verdicts[name] = case.get("status") == "run"
        output = case.find("system-out")
        outputs[name] = output.text or "" if output is not None else ""
    return verdicts, disabled, outputs


def main():
    if not GTEST_FOUND.exists():
        print("GoogleTest is not installed: nothing to run through testrun_add_gtest")
        sys.exit(77)
    checker = Checker()
    env = clean_environment()
    with tempfile.TemporaryDirectory() as folder:
        prefix, project, build = Path(folder) / "prefix", Path(folder) / "project", Path(folder) / "build"
        subprocess.run(["cmake", "--install", str(BUILD_DIR), "--prefix", str(prefix)], env=env, check=True,
                       capture_output=True)
        project.mkdir()
        (project / "CMakeLists.txt").write_text(PROJECT.format(source=FIXTURE_SOURCE))
        for step in (["cmake", "-S", str(project), "-B", str(build), f"-DCMAKE_PREFIX_PATH={prefix}"],
                     ["cmake", "--build", str(build), "-j2"]):
            done = subprocess.run(step, env=env, capture_output=True)
            if done.returncode != 0:
                checker.expect(" ".join(step[:2]), False, (done.stdout + done.stderr).decode(errors="replace"))
                checker.finish()

        shown = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"], env=env,
                               capture_output=True, check=True)
        entries = {test["name"]: test for test in json.loads(shown.stdout)["tests"]}
        testrun, demo = str(prefix / "bin" / "testrun"), str(build / "demo")
        each = [name for name in entries if name.startswith("each.")]
        checker.expect("per-test names", each == ["each." + name for name in PER_TEST], repr(each))
        for name in PER_TEST:
            entry = entries.get("each." + name, {})
            checker.expect("command " + name, entry.get("command") == [testrun, "--filter", name, "--", demo],
                           repr(entry.get("command")))
        checker.expect("per-program command", entries.get("demo", {}).get("command") == [testrun, "--", demo],
                       repr(entries.get("demo")))
        pre_test = [name for name in entries if name.startswith("pre_test.")]
        typed = ["pre_test." + name for name in PER_TEST if name.startswith("Typed/")]
        checker.expect("pre-test names", pre_test == typed, repr(pre_test))

        verdicts, disabled, outputs = ctest_results(build, env)
        expected = {"each." + name: passes for name, passes in PER_TEST.items() if passes is not None}
        expected.update(PER_PROGRAM)
        expected.update({name: True for name in typed})
        checker.expect("verdicts", verdicts == expected, f"{verdicts!r} != {expected!r}")
        expected_disabled = {"each." + name for name, passes in PER_TEST.items() if passes is None}
        checker.expect("disabled", disabled == expected_disabled, repr(disabled))
        for name, reason in REASONS.items():
            checker.expect("reason " + name, reason in outputs.get("each." + name, ""),
                           repr(outputs.get("each." + name)))
            checker.expect("reason in the whole run " + name, reason in outputs.get("demo", ""),
                           repr(outputs.get("demo")))

        # An entry whose test is gone fails rather than running nothing.
        gone = subprocess.run([testrun, "--filter", "Outcome.Gone", "--", demo], capture_output=True,
                              env=dict(env, TESTRUN_FAIL_IF_NO_TESTS="1"), stdin=subprocess.DEVNULL, timeout=60)
        checker.expect("gone test", gone.returncode == 101 and gone.stderr == (
            b"error: no test matches the filters, and TESTRUN_FAIL_IF_NO_TESTS makes a run without tests a "
            b"failure\n"), repr((gone.returncode, gone.stderr)))
    checker.finish()


if __name__ == "__main__":
    main()
