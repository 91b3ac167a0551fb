"""CTest's tests from testrun_discover_tests(): one entry per registered test, named
and run exactly, ignored tests disabled, passed only on the pass mark; the setting
that makes a run of a test that no longer exists fail, and the pass mark's setting;
and CTest's verdicts on tests that end the process behind the runner's back."""

import json
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from e2e_support import BUILD_DIR, SOURCE_DIR, Checker, clean_environment, run

ON = {"TESTRUN_FAIL_IF_NO_TESTS": "1"}

# (case, arguments, environment)
CASES = [
    ("discovery_stale_name", ["--exact", "--", "nosuch"], ON),
    ("discovery_stale_name_empty_setting", ["--exact", "--", "nosuch"], {"TESTRUN_FAIL_IF_NO_TESTS": ""}),
    ("discovery_setting_off", ["--exact", "--", "nosuch"], {"TESTRUN_FAIL_IF_NO_TESTS": "0"}),
    ("discovery_exact_name", ["--exact", "--", 'weird "name" \\ here'], ON),
    ("discovery_ignored_name", ["--exact", "--", "ignored_plain"], ON),
]

# The pass mark follows a run that succeeded, and nothing else; it never reaches a test.
MARK = {"TESTRUN_PASS_MARK": "mark-0_Z"}
# (case, program, arguments, environment)
PASS_MARK_CASES = [
    ("pass_mark_after_success", "runner_fixture", ["--exact", "passes_with_output"], MARK),
    ("pass_mark_not_after_failure", "runner_fixture", ["--test-threads", "1", "--exact", "fails_check",
                                                       "passes_with_output"], MARK),
    ("pass_mark_not_after_listing", "runner_fixture", ["--list", "--exact", "passes_with_output"], MARK),
    ("pass_mark_hidden_from_tests", "tests/hostile_process_fixture",
     ["--show-output", "--exact", "looks_for_the_pass_mark"], MARK),
    ("pass_mark_hidden_from_test_processes", "tests/hostile_process_fixture",
     ["--show-output", "--exact", "looks_for_the_pass_mark"], dict(MARK, TESTRUN_ISOLATION="process")),
]
PASS_MARK_ERRORS = ["", "two words", "x" * 129, "caf\u00e9", "new\nline"]

# What CTest makes of the tests of tests/hostile_process_fixture through
# testrun_discover_tests: whether each passes.
JUDGED = {
    "calls_quick_exit": False,
    "ends_with_underscore_exit_0": False,
    "fakes_the_summary_and_exits": False,
    "keeps_a_running_testrun_thread": False,
    "leaves_a_thread_reading_stdin": True,
    "passes": True,
}

FIXTURE_NAMES = ["Upper_first", "ignored_plain", "ignored_with_reason", "passes_with_output", "slow_unit",
                 'weird "name" \\ here']
SPECIAL_NAMES = ["$HOME ${PATH} $<CONFIG> @VAR@", "-leading dash", "[bracketed] ]==] ]] name",
                 'back\\slash \\n \\" not escapes\\', "ignored; with a semicolon", "quote \"double\" 'single'",
                 "semi;colon;;twice"]


def ctest_entries():
    """CTest's record of every test of the build, by name."""
    shown = subprocess.run(["ctest", "--test-dir", str(BUILD_DIR), "--show-only=json-v1"], capture_output=True,
                           check=True)
    return {test["name"]: test for test in json.loads(shown.stdout)["tests"]}


def properties(entry):
    return {p["name"]: p["value"] for p in entry.get("properties", [])}


def check_entries(checker, entries, program, prefix, suffix, names, ignored, extra, labels):
    found = [name for name in entries if name.startswith(prefix) and name.endswith(suffix)]
    expected = [prefix + name + suffix for name in names]
    checker.expect(program + "_names", found == expected, f"{found!r} != {expected!r}")
    for name in names:
        entry = entries.get(prefix + name + suffix)
        if entry is None:
            continue
        checker.expect(program + "_command_" + name,
                       entry["command"] == [str(BUILD_DIR / program), *extra, "--exact", "--", name],
                       repr(entry["command"]))
        props = properties(entry)
        environment = props.get("ENVIRONMENT_MODIFICATION", [])
        mark = re.fullmatch(r"TESTRUN_PASS_MARK=set:([0-9a-f]{32})", environment[-1] if environment else "")
        checker.expect(program + "_environment_" + name,
                       environment[:1] == ["TESTRUN_FAIL_IF_NO_TESTS=set:1"] and len(environment) == 2 and mark,
                       repr(props))
        checker.expect(program + "_pass_mark_" + name,
                       mark and props.get("PASS_REGULAR_EXPRESSION") == [mark.group(1)], repr(props))
        checker.expect(program + "_disabled_" + name, props.get("DISABLED", False) == (name in ignored), repr(props))
        checker.expect(program + "_labels_" + name, props.get("LABELS") == labels, repr(props))


def ctest_verdicts():
    """Runs CTest on the tests that testrun_discover_tests (discovering before the
    tests run) makes of tests/hostile_process_fixture, in a project of its own;
    returns whether each passed."""
    with tempfile.TemporaryDirectory() as folder:
        project, build, junit = Path(folder) / "project", Path(folder) / "build", Path(folder) / "junit.xml"
        project.mkdir()
        names = " ".join(JUDGED)
        (project / "CMakeLists.txt").write_text(f"""cmake_minimum_required(VERSION 3.25)
project(judged NONE)
include("{SOURCE_DIR}/cmake/TestrunDiscovery.cmake")
enable_testing()
add_executable(hostile IMPORTED)
set_target_properties(hostile PROPERTIES IMPORTED_LOCATION "{BUILD_DIR}/tests/hostile_process_fixture")
testrun_discover_tests(hostile DISCOVERY_MODE PRE_TEST TEST_PREFIX judged. DISCOVERY_EXTRA_ARGS --exact {names})
""")
        env = clean_environment()
        subprocess.run(["cmake", "-S", str(project), "-B", str(build)], env=env, check=True, capture_output=True)
        subprocess.run(["ctest", "--test-dir", str(build), "--timeout", "60", "--output-junit", str(junit)], env=env,
                       capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
        cases = ElementTree.parse(junit).getroot().iter("testcase")
        return {case.get("name").removeprefix("judged."): case.get("status") == "run" for case in cases}


def main():
    checker = Checker()
    for case, program, args, env in PASS_MARK_CASES:
        settings = " ".join(f"{k}={v}" for k, v in sorted(env.items()))
        status, out, err = run(program, args, env)
        checker.expect_golden(case, f"{settings} {program.split('/')[-1]} {' '.join(args)}", status, out, err)
    for value in PASS_MARK_ERRORS:
        status, out, err = run("runner_fixture", ["--exact", "passes_with_output"], {"TESTRUN_PASS_MARK": value})
        expected = (f"fatal error: TESTRUN_PASS_MARK is `{value}`, should be 1 to 128 letters, digits, `-` or `_`.\n"
                    .encode())
        checker.expect(f"pass_mark_error {value!r}", (status, out, err) == (101, b"", expected),
                       f"got status {status}, stdout {out!r}, stderr {err!r}")
    # A leak checker that fails the program as it ends (in a sanitizer build) keeps
    # the mark back: the mark comes exactly when the status is 0.
    status, out, _ = run("tests/hostile_process_fixture", ["--exact", "leaks_memory"], MARK)
    checker.expect("pass_mark_only_with_status_0", (b"\nmark-0_Z\n" in out) == (status == 0),
                   f"status {status} with stdout {out!r}")
    verdicts = ctest_verdicts()
    checker.expect("ctest_verdicts", verdicts == JUDGED, f"{verdicts!r} != {JUDGED!r}")

    for case, args, env in CASES:
        setting = next(iter(env.items()))
        command = f"{setting[0]}={setting[1]} " + " ".join(["runner_fixture", *args])
        status, out, err = run("runner_fixture", args, env)
        checker.expect_golden(case, command, status, out, err)

    entries = ctest_entries()
    check_entries(checker, entries, "runner_fixture", "runner_fixture.", "", FIXTURE_NAMES,
                  {"ignored_plain", "ignored_with_reason"}, [], ["fixture"])
    check_entries(checker, entries, "tests/discovery_fixture", "discovery.", " (fixture)", SPECIAL_NAMES,
                  {"ignored; with a semicolon"}, ["--test-threads", "1"], ["discovery"])
    listed = run("cli_parse", ["--list"])[1].decode().splitlines()
    suite = [line[:-len(": test")] for line in listed if line.endswith(": test")]
    checker.expect("cli_parse_count", len(suite) == 43, f"{len(suite)} cases listed")
    check_entries(checker, entries, "cli_parse", "cli_parse.", "", suite, set(), [], ["suite"])
    checker.finish()


if __name__ == "__main__":
    main()
