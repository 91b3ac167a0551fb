"""End-to-end tests of the settings through which build systems drive a test program:
shards (TEST_TOTAL_SHARDS, TEST_SHARD_INDEX), the file that says the program shards
(TEST_SHARD_STATUS_FILE), a JUnit copy of the run (XML_OUTPUT_FILE), one more name
filter (TESTBRIDGE_TEST_ONLY) and the file that a crash leaves behind
(TEST_PREMATURE_EXIT_FILE)."""

import re
import tempfile
from pathlib import Path

from e2e_support import BUILD_DIR, Checker, mask, mask_document, run

GATE = {"TESTRUN_UNSTABLE": "1"}
# The fixture of process isolation and hard time-outs comes with that feature; the
# cases that need it run where it is built.
HAS_ISOLATION_FIXTURE = (BUILD_DIR / "tests" / "isolation_fixture").exists()
ONE_THREAD = ["--test-threads", "1"]
RESULT_LINE = re.compile(rb"^test (.*) \.\.\. (\S+)", re.M)
SUMMARY = re.compile(rb"(\d+) passed; (\d+) failed; (\d+) ignored; (\d+) measured; (\d+) filtered out")


def shard(index, total):
    return {"TEST_TOTAL_SHARDS": str(total), "TEST_SHARD_INDEX": str(index)}


def command_text(program, args, env):
    return " ".join([f"{name}={value}" for name, value in env.items()] + [program, *args])


# (case, program, arguments, environment): runs compared with golden transcripts.
GOLDEN_CASES = [
    ("fixture_shard_0_of_3", "runner_fixture", ONE_THREAD, shard(0, 3)),
    ("fixture_shard_1_of_3", "runner_fixture", ONE_THREAD, shard(1, 3)),
    ("fixture_shard_2_of_3", "runner_fixture", ONE_THREAD, shard(2, 3)),
    ("fixture_list_shard_1_of_3", "runner_fixture", ["--list"], shard(1, 3)),
    # Sharding comes after the filter: 15 tests match, shard 0 of 2 runs 8 of them.
    ("cli_parse_filter_live_shard_0_of_2", "cli_parse", ["parse_live", *ONE_THREAD], shard(0, 2)),
    ("fixture_shard_more_shards_than_tests", "runner_fixture", ONE_THREAD, shard(11, 12)),
]

NOT_BOTH = "TEST_{} is set without TEST_{}; set both or neither.\n"
# (environment, message after "fatal error: "): settings that stop the program.
FATAL_CASES = [
    ({"TEST_TOTAL_SHARDS": "4"}, NOT_BOTH.format("TOTAL_SHARDS", "SHARD_INDEX")),
    ({"TEST_SHARD_INDEX": "0"}, NOT_BOTH.format("SHARD_INDEX", "TOTAL_SHARDS")),
    (shard(0, 0), "TEST_TOTAL_SHARDS is `0`, should be a positive integer.\n"),
    ({"TEST_TOTAL_SHARDS": "many", "TEST_SHARD_INDEX": "0"},
     "TEST_TOTAL_SHARDS is `many`, should be a positive integer.\n"),
    ({"TEST_TOTAL_SHARDS": "4", "TEST_SHARD_INDEX": "first"},
     "TEST_SHARD_INDEX is `first`, should be a non-negative integer.\n"),
    (shard(4, 4), "TEST_SHARD_INDEX is `4`, should be less than TEST_TOTAL_SHARDS (4).\n"),
]


def no_folder_error(setting, path):
    """What a setting whose file's folder is missing gets, before any test runs."""
    return (f"error: {setting} is `{path}`: its folder cannot be opened "
            "(No such file or directory (os error 2))\n").encode()


def result_names(out):
    return [name for name, _ in RESULT_LINE.findall(out)]


def check_shards_cover_the_suite(checker):
    """The 43 cases in four shards: each case runs in exactly one shard, the shards
    hold 11, 11, 11 and 10 cases, and each counts the others' cases as filtered out."""
    _, whole, _ = run("cli_parse", ONE_THREAD)
    everything = result_names(whole)
    seen = []
    for index in range(4):
        status, out, err = run("cli_parse", ONE_THREAD, shard(index, 4))
        names = result_names(out)
        seen += names
        expected_size = 11 if index < 3 else 10
        summary = SUMMARY.search(out)
        checker.expect(f"shard {index} of 4", (status, err, len(names)) == (0, b"", expected_size),
                       repr((status, err, names)))
        checker.expect(f"shard {index} of 4 summary",
                       summary is not None and summary.groups() == (str(expected_size).encode(), b"0", b"0", b"0",
                                                                    str(43 - expected_size).encode()),
                       repr(summary and summary.group(0)))
        checker.expect(f"shard {index} of 4 positions", names == everything[index::4], repr(names))
    checker.expect("four shards run every case once", sorted(seen) == sorted(everything) and len(everything) == 43,
                   repr(seen))


def check_shuffle_comes_after_sharding(checker):
    """A shuffled shard runs the same cases as the unshuffled shard, in another order."""
    args = ["-Z", "unstable-options", "--shuffle-seed", "7", *ONE_THREAD]
    plain = result_names(run("cli_parse", ONE_THREAD, shard(1, 4))[1])
    shuffled = result_names(run("cli_parse", args, dict(GATE, **shard(1, 4)))[1])
    checker.expect("shuffled shard", sorted(shuffled) == sorted(plain) and shuffled != plain,
                   repr((plain, shuffled)))


def check_fatal_settings(checker):
    for env, message in FATAL_CASES:
        for program, args in (("runner_fixture", []), ("runner_fixture", ["--list"]), ("cli_parse", [])):
            status, out, err = run(program, args, env)
            checker.expect(command_text(program, args, env), (status, out, err.decode()) ==
                           (101, b"", "fatal error: " + message), repr((status, out, err)))
    # Help comes before the settings are read.
    status, out, _ = run("runner_fixture", ["--help"], shard(4, 4))
    checker.expect("help with a bad shard", status == 0 and out.startswith(b"Usage: "), repr((status, out[:40])))


def check_test_only_filter(checker):
    """TESTBRIDGE_TEST_ONLY is one more name filter, exactly as on the command line."""
    cases = [
        ({"TESTBRIDGE_TEST_ONLY": "should_fail"}, ONE_THREAD, ["should_fail", *ONE_THREAD]),
        ({"TESTBRIDGE_TEST_ONLY": "should_fail_ok"}, ["--exact", *ONE_THREAD],
         ["--exact", "should_fail_ok", *ONE_THREAD]),
        ({"TESTBRIDGE_TEST_ONLY": "slow"}, ["Upper", *ONE_THREAD], ["Upper", "slow", *ONE_THREAD]),
        ({"TESTBRIDGE_TEST_ONLY": "nothing_matches"}, ONE_THREAD, ["nothing_matches", *ONE_THREAD]),
        ({"TESTBRIDGE_TEST_ONLY": "should"}, ["--list"], ["--list", "should"]),
    ]
    for env, args, same_as in cases:
        by_setting = run("runner_fixture", args, env)
        by_arguments = run("runner_fixture", same_as)
        checker.expect(command_text("runner_fixture", args, env),
                       mask(by_setting[1]) == mask(by_arguments[1]) and by_setting[0] == by_arguments[0]
                       and by_setting[2] == by_arguments[2], repr((by_setting, by_arguments)))


def check_xml_output_file(checker, folder):
    """The run's JUnit document goes to XML_OUTPUT_FILE whatever the console shows
    (the same document for every console format), and the console shows exactly what
    it shows without the setting."""
    xml = folder / "test.xml"
    documents = []
    for args in (ONE_THREAD, ["-q", *ONE_THREAD], ["-Z", "unstable-options", "--format", "json", *ONE_THREAD],
                 ["-Z", "unstable-options", "--format", "junit", *ONE_THREAD]):
        xml.write_bytes(b"an older document that is longer than the new one" * 100)
        with_file = run("runner_fixture", args, dict(GATE, XML_OUTPUT_FILE=str(xml)))
        without = run("runner_fixture", args, GATE)
        case = command_text("runner_fixture", args, {"XML_OUTPUT_FILE": "<file>"})
        checker.expect(case + " console", (with_file[0], mask(with_file[1]), with_file[2]) ==
                       (without[0], mask(without[1]), without[2]), repr((with_file, without)))
        documents.append(mask_document(xml.read_bytes()))
        checker.expect(case + " document", documents[-1] == documents[0] and b"<testsuite " in documents[-1],
                       repr((documents[-1], documents[0])))

    # A shard's document holds that shard's tests only.
    status, out, err = run("runner_fixture", ONE_THREAD, dict(shard(0, 3), XML_OUTPUT_FILE=str(xml)))
    checker.expect_golden("fixture_shard_0_of_3_xml", "TEST_TOTAL_SHARDS=3 TEST_SHARD_INDEX=0 "
                          "XML_OUTPUT_FILE=<file> runner_fixture --test-threads 1; cat <file>",
                          status, out + b"\n--- file\n" + mask_document(xml.read_bytes()), err)

    # A listing writes no document.
    listed = folder / "listed.xml"
    status, out, err = run("runner_fixture", ["--list"], {"XML_OUTPUT_FILE": str(listed)})
    checker.expect("listing without document", status == 0 and not listed.exists(), repr((status, err)))

    # A run that crashes writes no document (nor half of one): the build system then
    # records the crash itself. An older document is left as it was.
    xml.write_bytes(b"<older/>")
    status, _, _ = run("tests/crash_fixture", ["raises_segfault"], {"XML_OUTPUT_FILE": str(xml)})
    checker.expect("crash without document", status == 101 and xml.read_bytes() == b"<older/>"
                   and sorted(p.name for p in folder.iterdir()) == ["test.xml"], f"status {status}")

    # With each test in a process of its own, the crash is in the document.
    if HAS_ISOLATION_FIXTURE:
        status, _, _ = run("tests/isolation_fixture", ["--exact", "dereferences_null", "passes"],
                           {"TESTRUN_ISOLATION": "process", "XML_OUTPUT_FILE": str(xml)})
        document = xml.read_bytes() if xml.exists() else b""
        checker.expect("process crash in the document", status == 101 and
                       b'<failure message="test process ended by signal 11 (SIGSEGV)"' in document and
                       re.search(rb'name="passes" time="[0-9.]+"/>', document), repr((status, document)))

    missing = folder / "no" / "such" / "folder.xml"
    for program, args in (("runner_fixture", ONE_THREAD), ("cli_parse", [])):
        status, out, err = run(program, args, {"XML_OUTPUT_FILE": str(missing)})
        checker.expect(f"{program} with an unwritable XML_OUTPUT_FILE", (status, out, err) ==
                       (101, b"", no_folder_error("XML_OUTPUT_FILE", missing)), repr((status, out, err)))


def check_marker_files(checker, folder):
    marker = folder / "premature_exit"
    # (program, arguments, environment, whether the file stays): a run that ends with
    # failed tests ends normally; a crash, a fatal setting and a usage error do not.
    cases = [
        ("cli_parse", [], {}, False),
        ("runner_fixture", [], {}, False),
        ("runner_fixture", ["--list"], {}, False),
        ("runner_fixture", ["--help"], {}, False),
        ("runner_fixture", ["should_fail_ok"], shard(0, 2), False),
        ("tests/crash_fixture", ["raises_segfault"], {}, True),
        ("tests/crash_fixture", ["aborts"], {}, True),
        ("runner_fixture", [], {"TESTRUN_THREADS": "0"}, True),
        ("runner_fixture", [], {"TEST_TOTAL_SHARDS": "2"}, True),
        ("runner_fixture", ["--bogus"], {}, True),
    ]
    if HAS_ISOLATION_FIXTURE:
        cases += [
            # A crash in a test's own process is that test's result; on a test thread
            # it ends the program. A thread past the hard time-out is a result too.
            ("tests/isolation_fixture", ["--exact", "dereferences_null"], {"TESTRUN_ISOLATION": "process"}, False),
            ("tests/isolation_fixture", ["--exact", "dereferences_null"], {}, True),
            ("tests/isolation_fixture", ["--exact", "hangs"], {"TESTRUN_TIMEOUT": "1"}, False),
        ]
    for program, args, env, stays in cases:
        marker.unlink(missing_ok=True)
        status, _, _ = run(program, args, dict(env, TEST_PREMATURE_EXIT_FILE=str(marker)))
        checker.expect(command_text(program, args, env) + " premature exit file",
                       marker.exists() == stays, f"status {status}, file there: {marker.exists()}")

    status, out, err = run("runner_fixture", [], {"TEST_PREMATURE_EXIT_FILE": str(folder / "no" / "marker")})
    checker.expect("unwritable premature exit file", (status, out, err) ==
                   (101, b"", no_folder_error("TEST_PREMATURE_EXIT_FILE", folder / "no" / "marker")),
                   repr((status, out, err)))

    status_file = folder / "shard_status"
    for env in ({}, shard(0, 2)):
        status_file.unlink(missing_ok=True)
        status, _, _ = run("cli_parse", [], dict(env, TEST_SHARD_STATUS_FILE=str(status_file)))
        checker.expect(command_text("cli_parse", [], env) + " shard status file",
                       status == 0 and status_file.exists() and status_file.read_bytes() == b"",
                       f"status {status}, file there: {status_file.exists()}")
    status, out, err = run("cli_parse", [], {"TEST_SHARD_STATUS_FILE": str(folder / "no" / "status")})
    checker.expect("unwritable shard status file", (status, out, err) ==
                   (101, b"", no_folder_error("TEST_SHARD_STATUS_FILE", folder / "no" / "status")),
                   repr((status, out, err)))


def main():
    checker = Checker()
    for case, program, args, env in GOLDEN_CASES:
        status, out, err = run(program, args, env)
        checker.expect_golden(case, command_text(program, args, env), status, out, err)
    check_shards_cover_the_suite(checker)
    check_shuffle_comes_after_sharding(checker)
    check_fatal_settings(checker)
    check_test_only_filter(checker)
    with tempfile.TemporaryDirectory() as folder:
        check_xml_output_file(checker, Path(folder))
        check_marker_files(checker, Path(folder))
    checker.finish()


if __name__ == "__main__":
    main()
