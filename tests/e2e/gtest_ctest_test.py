"""CTest's tests from testrun_add_gtest(), in a generated project that takes the
installed package (installed from this build into a temporary prefix), builds a
GoogleTest program of its own and calls the function as docs/gtest.md shows, and in
more ways: one CTest test per program, and one per GoogleTest
test (listed after the build, and before the tests run), each running `testrun` on
the program; the exact verdicts CTest gives (pass, fail, crash, hang, GTEST_SKIP,
DISABLED_), the reasons in the output, and names with brackets, a semicolon and
angle brackets run by their own entry. Skipped where GoogleTest is not installed."""

import json
import re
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
PER_PROGRAM = {"math_test": False, "math_test.passing": True}
# What a failed entry's output says about its test.
REASONS = {
    "Outcome.Fails": "arithmetic",
    "Outcome.Crashes": "note: test process ended by signal 11 (SIGSEGV)",
    "Outcome.Hangs": "note: timed out after 3 s",
    "Outcome.Skips": "test Outcome.Skips ... ignored, not here",
}

# The documents' calls, as written, then more: a filter for the whole program, and
# the listing when ctest starts, of the typed tests only.
PROJECT = """cmake_minimum_required(VERSION 3.25)
project(consumer CXX)
find_package(testrun REQUIRED)
find_package(GTest REQUIRED)
enable_testing()
add_executable(math_test "{source}")
target_link_libraries(math_test PRIVATE GTest::gtest_main)
{snippet}
testrun_add_gtest(math_test TEST_SUFFIX .passing EXTRA_ARGS --filter "Outcome.Passes:Typed/*:Small/*")
testrun_add_gtest(math_test PER_TEST TEST_PREFIX pre_test. DISCOVERY_MODE PRE_TEST
                  DISCOVERY_EXTRA_ARGS --filter "Typed/*" EXTRA_ARGS --test-threads 1)
"""
DOCUMENT = SOURCE_DIR / "docs" / "gtest.md"
SNIPPET = re.compile(r"<!-- snippet: gtest/CMakeLists.txt -->\n```cmake\n(.*?)```", re.S)


def ctest_results(build, env):
    """CTest's verdict on each test that ran (True: passed), the disabled ones, and
    each test's output, from its JUnit document."""
    junit = build / "ctest.xml"
    # A hang costs its tests three seconds, not testrun's 60.
    subprocess.run(["ctest", "--test-dir", str(build), "-j4", "--timeout", "120", "--output-junit", str(junit)],
                   env=dict(env, TESTRUN_TIMEOUT="3"), capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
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
        snippet = SNIPPET.search(DOCUMENT.read_text())
        checker.expect("snippet", snippet is not None, f"no gtest/CMakeLists.txt snippet in {DOCUMENT}")
        (project / "CMakeLists.txt").write_text(
            PROJECT.format(source=FIXTURE_SOURCE, snippet=snippet.group(1) if snippet else ""))
        for step in (["cmake", "-S", str(project), "-B", str(build), f"-DCMAKE_PREFIX_PATH={prefix}"],
                     ["cmake", "--build", str(build), "-j2"]):
            done = subprocess.run(step, env=env, capture_output=True)
            if done.returncode != 0:
                checker.expect(" ".join(step[:2]), False, (done.stdout + done.stderr).decode(errors="replace"))
                checker.finish()

        shown = subprocess.run(["ctest", "--test-dir", str(build), "--show-only=json-v1"], env=env,
                               capture_output=True, check=True)
        entries = {test["name"]: test for test in json.loads(shown.stdout)["tests"]}
        testrun, demo = str(prefix / "bin" / "testrun"), str(build / "math_test")
        each = [name for name in entries if name.startswith("math.")]
        checker.expect("per-test names", each == ["math." + name for name in PER_TEST], repr(each))
        for name in PER_TEST:
            entry = entries.get("math." + name, {})
            checker.expect("command " + name, entry.get("command") == [testrun, "--filter", name, "--", demo],
                           repr(entry.get("command")))
        checker.expect("per-program command", entries.get("math_test", {}).get("command") == [testrun, "--", demo],
                       repr(entries.get("math_test")))
        pre_test = [name for name in entries if name.startswith("pre_test.")]
        typed = ["pre_test." + name for name in PER_TEST if name.startswith("Typed/")]
        checker.expect("pre-test names", pre_test == typed, repr(pre_test))

        verdicts, disabled, outputs = ctest_results(build, env)
        expected = {"math." + name: passes for name, passes in PER_TEST.items() if passes is not None}
        expected.update(PER_PROGRAM)
        expected.update({name: True for name in typed})
        checker.expect("verdicts", verdicts == expected, f"{verdicts!r} != {expected!r}")
        expected_disabled = {"math." + name for name, passes in PER_TEST.items() if passes is None}
        checker.expect("disabled", disabled == expected_disabled, repr(disabled))
        for name, reason in REASONS.items():
            checker.expect("reason " + name, reason in outputs.get("math." + name, ""),
                           repr(outputs.get("math." + name)))
            checker.expect("reason in the whole run " + name, reason in outputs.get("math_test", ""),
                           repr(outputs.get("math_test")))

        # An entry whose test is gone fails rather than running nothing.
        gone = subprocess.run([testrun, "--filter", "Outcome.Gone", "--", demo], capture_output=True,
                              env=dict(env, TESTRUN_FAIL_IF_NO_TESTS="1"), stdin=subprocess.DEVNULL, timeout=60)
        checker.expect("gone test", gone.returncode == 101 and gone.stderr == (
            b"error: no test matches the filters, and TESTRUN_FAIL_IF_NO_TESTS makes a run without tests a "
            b"failure\n"), repr((gone.returncode, gone.stderr)))
    checker.finish()


if __name__ == "__main__":
    main()
