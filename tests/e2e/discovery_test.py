"""CTest's tests from testrun_discover_tests(): one entry per registered test, named
and run exactly, ignored tests disabled, passed only on the pass mark; and the
setting that makes a run of a test that no longer exists fail."""

import json
import re
import subprocess

from e2e_support import BUILD_DIR, Checker, run

ON = {"TESTRUN_FAIL_IF_NO_TESTS": "1"}

# (case, arguments, environment)
CASES = [
    ("discovery_stale_name", ["--exact", "--", "nosuch"], ON),
    ("discovery_stale_name_empty_setting", ["--exact", "--", "nosuch"], {"TESTRUN_FAIL_IF_NO_TESTS": ""}),
    ("discovery_setting_off", ["--exact", "--", "nosuch"], {"TESTRUN_FAIL_IF_NO_TESTS": "0"}),
    ("discovery_exact_name", ["--exact", "--", 'weird "name" \\ here'], ON),
    ("discovery_ignored_name", ["--exact", "--", "ignored_plain"], ON),
]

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


def main():
    checker = Checker()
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
