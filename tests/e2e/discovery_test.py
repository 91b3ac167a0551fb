"""CTest's tests from testrun_discover_tests(): one entry per registered test, named
and run exactly, ignored tests disabled, each run in a test process of its own and
judged by the exit status; the setting that makes a run of a test that no longer
exists fail; and CTest's verdicts on tests that end the process behind the runner's
back, crash, or print every setting they can read."""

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

# What CTest makes of the tests of tests/hostile_process_fixture through
# testrun_discover_tests: whether each passes.
JUDGED = {
    "calls_quick_exit": False,
    "crashes": False,
    "ends_with_underscore_exit_0": False,
    "fails_printing_the_environment": False,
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
        checker.expect(program + "_environment_" + name,
                       props.get("ENVIRONMENT_MODIFICATION") == ["TESTRUN_FAIL_IF_NO_TESTS=set:1",
                                                                 "TESTRUN_ISOLATION=set:process"]
                       and "PASS_REGULAR_EXPRESSION" not in props, repr(props))
        checker.expect(program + "_disabled_" + name, props.get("DISABLED", False) == (name in ignored), repr(props))
        checker.expect(program + "_labels_" + name, props.get("LABELS") == labels, repr(props))


# The ways the tests are discovered: a CTest name prefix and the call's further
# arguments. A user's own isolation, given as a property, yields to the discovery's.
DISCOVERIES = [
    ("judged.", ""),
    ("judged_shown.", "EXTRA_ARGS --show-output"),
    ("judged_worker.", "PROPERTIES ENVIRONMENT TESTRUN_ISOLATION=worker"),
    ("judged_thread.", "PROPERTIES ENVIRONMENT_MODIFICATION TESTRUN_ISOLATION=set:thread"),
]


def ctest_verdicts():
    """Runs CTest on the tests that testrun_discover_tests (discovering before the
    tests run) makes of tests/hostile_process_fixture, in a project of its own, once
    per discovery; returns whether each test passed, by discovery, and CTest's
    output."""
    with tempfile.TemporaryDirectory() as folder:
        project, build, junit = Path(folder) / "project", Path(folder) / "build", Path(folder) / "junit.xml"
        project.mkdir()
        names = " ".join(JUDGED)
        calls = "".join(f"testrun_discover_tests(hostile DISCOVERY_MODE PRE_TEST TEST_PREFIX {prefix} "
                        f"DISCOVERY_EXTRA_ARGS --exact {names} {more})\n" for prefix, more in DISCOVERIES)
        (project / "CMakeLists.txt").write_text(f"""cmake_minimum_required(VERSION 3.25)
project(judged NONE)
include("{SOURCE_DIR}/cmake/TestrunDiscovery.cmake")
enable_testing()
add_executable(hostile IMPORTED)
set_target_properties(hostile PROPERTIES IMPORTED_LOCATION "{BUILD_DIR}/tests/hostile_process_fixture")
{calls}""")
        env = clean_environment()
        subprocess.run(["cmake", "-S", str(project), "-B", str(build)], env=env, check=True, capture_output=True)
        ran = subprocess.run(["ctest", "--test-dir", str(build), "--timeout", "60", "--output-junit", str(junit)],
                             env=env, capture_output=True, stdin=subprocess.DEVNULL, timeout=600)
        verdicts = {prefix: {} for prefix, _ in DISCOVERIES}
        for case in ElementTree.parse(junit).getroot().iter("testcase"):
            prefix, name = case.get("name").split(".", 1)
            verdicts[prefix + "."][name] = case.get("status") == "run"
        return verdicts, ran.stdout.decode(errors="replace")


def main():
    checker = Checker()
    verdicts, shown = ctest_verdicts()
    for prefix, _ in DISCOVERIES:
        checker.expect("ctest_verdicts " + prefix, verdicts[prefix] == JUDGED, f"{verdicts[prefix]!r} != {JUDGED!r}")
    # A failure reads as one, not as output that lacks a pattern.
    checker.expect("ctest_verdict_lines", "Required regular expression" not in shown
                   and re.search(r"judged\.crashes \.+\*\*\*Failed", shown), shown)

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
