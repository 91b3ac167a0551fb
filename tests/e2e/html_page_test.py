"""The run's HTML page (TESTRUN_HTML) of real runs, read back with Python's
html.parser: the counts, the failures (collapsed, with their messages and output),
the slowest tests, the timeline, the settings, nothing loaded from elsewhere, hostile
names and output shown as text, a huge output cut; the console report unchanged in
every format; the setting's errors. How a browser shows the page is
html_render_test.py."""

import re
import tempfile
from pathlib import Path

from e2e_support import Checker, mask, run, sort_result_lines
from html_page import nanoseconds, outline, outside_references, read_page

GATE = {"TESTRUN_UNSTABLE": "1"}
UNSTABLE = ["-Z", "unstable-options"]
RESULT_LINE = re.compile(rb"test result: \w+\. (\d+) passed; (\d+) failed; (\d+) ignored; (\d+) measured; "
                         rb"(\d+) filtered out")
FIXTURE_FAILURES = ["fails_check", "should_fail_but_passes", "should_fail_wrong_text"]
FIXTURE_TESTS = ["Upper_first", "fails_check", "ignored_plain", "ignored_with_reason", "passes_with_output",
                 "should_fail_but_passes", "should_fail_ok", "should_fail_wrong_text", "slow_unit",
                 'weird "name" \\ here']
FIXTURE_COUNTS = {"total": 10, "passed": 5, "failed": 3, "ignored": 2, "measured": 0, "filtered-out": 0}


def paged_run(checker, case, program, args, path, env=None):
    """Runs with and without the page; the console report must not change. Returns
    the run with the page and the page read back."""
    plain = run(program, args, env)
    paged = run(program, args, dict(env or {}, TESTRUN_HTML=str(path)))
    same = (plain[0], sort_result_lines(mask(plain[1])), plain[2]) == (
        paged[0], sort_result_lines(mask(paged[1])), paged[2])
    checker.expect(case + "_console_unchanged", same, f"{plain!r}\n!=\n{paged!r}")
    if not path.exists():
        checker.expect(case + "_written", False, "no page written")
        return paged, read_page("")
    return paged, read_page(path.read_text(encoding="utf-8"))


def check_page_structure(checker, case, page, counts, failures, ran, all_tests):
    """What every page of a run shows: its counts, each failure collapsed, the
    slowest of the tests that ran, longest first, a bar per test, nothing from
    elsewhere."""
    checker.expect(case + "_counts", page.counts == counts, f"{page.counts!r} != {counts!r}")
    names = [failure.name for failure in page.failures]
    checker.expect(case + "_failures", sorted(names) == sorted(failures), repr(names))
    checker.expect(case + "_collapsed", not any(failure.is_open for failure in page.failures), "a failure is open")
    slowest = [row[1] for row in page.slowest]
    times = [nanoseconds(row[2]) for row in page.slowest]
    checker.expect(case + "_slowest", len(slowest) == min(10, len(ran)) and set(slowest) <= set(ran)
                   and times == sorted(times, reverse=True), repr(page.slowest))
    bars = sorted(title.split("\n")[0] for title in page.bars)
    checker.expect(case + "_timeline", bars == sorted(all_tests), repr(bars))
    outside = outside_references(page)
    checker.expect(case + "_self_contained", not outside, repr(outside))


def console_counts(out):
    """The counts of the console's "test result" line, as the page names them."""
    passed, failed, ignored, measured, filtered = (int(n) for n in RESULT_LINE.search(out).groups())
    return {"total": passed + failed + ignored + measured, "passed": passed, "failed": failed, "ignored": ignored,
            "measured": measured, "filtered-out": filtered}


def check_fixture_page(checker, folder):
    """One thread: the page's text, part by part, as the golden transcript holds it."""
    path = folder / "fixture.html"
    args = ["--test-threads", "1"]
    (status, out, err), page = paged_run(checker, "fixture", "runner_fixture", args, path)
    checker.expect_golden("html_fixture_one_thread", "TESTRUN_HTML=<page> runner_fixture " + " ".join(args), status,
                          outline(page).encode("utf-8"), err)
    checker.expect("fixture_console_counts", console_counts(out) == FIXTURE_COUNTS, repr(out[-200:]))
    ran = [name for name in FIXTURE_TESTS if not name.startswith("ignored")]
    check_page_structure(checker, "fixture", page, FIXTURE_COUNTS, FIXTURE_FAILURES, ran, FIXTURE_TESTS)
    checker.expect("fixture_slowest_first", page.slowest and page.slowest[0][1] == "slow_unit", repr(page.slowest))
    checker.expect("fixture_ends", path.read_bytes().startswith(b"<!DOCTYPE html>\n")
                   and path.read_bytes().endswith(b"</html>\n"), "not a whole page")


def check_formats(checker, folder):
    """Whatever the console format, the page is written whole and the console report
    stays as it is; with the build system's JUnit file and the trace beside it too.
    Formats other than pretty run on one thread, so that their order is fixed."""
    ran = [name for name in FIXTURE_TESTS if not name.startswith("ignored")]
    cases = [
        ("pretty_two_threads", ["--test-threads", "2"], {}),
        ("terse", ["-q", "--test-threads", "1"], {}),
        ("json", UNSTABLE + ["--format", "json", "--test-threads", "1"], GATE),
        ("junit", UNSTABLE + ["--format", "junit", "--test-threads", "1"], GATE),
        ("process", ["--test-threads", "2"], {"TESTRUN_ISOLATION": "process"}),
        ("with_xml_and_trace", ["--test-threads", "2"],
         {"XML_OUTPUT_FILE": str(folder / "run.xml"), "TESTRUN_TRACE": str(folder / "run.svg")}),
    ]
    for case, args, env in cases:
        path = folder / f"{case}.html"
        _, page = paged_run(checker, case, "runner_fixture", args, path, env)
        check_page_structure(checker, case, page, FIXTURE_COUNTS, FIXTURE_FAILURES, ran, FIXTURE_TESTS)
    checker.expect("with_xml_and_trace_files", (folder / "run.xml").stat().st_size > 0
                   and (folder / "run.svg").stat().st_size > 0, "the other files were not written")


def check_settings(checker, folder):
    """The settings the run ran with, as given."""
    path = folder / "settings.html"
    env = dict(GATE, TESTRUN_ISOLATION="process", TESTRUN_PROCESS_START="spawn", TESTRUN_TIMEOUT="30",
               TEST_TOTAL_SHARDS="2", TEST_SHARD_INDEX="1", TESTRUN_HTML=str(path))
    status, out, _ = run("runner_fixture", UNSTABLE + ["--shuffle-seed", "7", "--test-threads", "3", "it's"], env)
    page = read_page(path.read_text(encoding="utf-8"))
    started = page.settings.pop("started", "")
    checker.expect("settings_shown", page.settings == {
        "program": "./runner_fixture", "arguments": "-Z unstable-options --shuffle-seed 7 --test-threads 3 'it'\\''s'",
        "threads": "3", "isolation": "process (spawn)", "time-out": "30 s", "shuffle seed": "7",
        "shard": "index 1 of 2 shards"}, repr(page.settings))
    checker.expect("settings_started", re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC", started) is not None,
                   repr(started))
    checker.expect("settings_counts", page.counts == console_counts(out), f"{page.counts!r}\n{out!r}")


def check_fail_fast(checker, folder):
    """A run stopped after its first failure has a page of what ran."""
    path = folder / "fail_fast.html"
    status, out, _ = run("runner_fixture", UNSTABLE + ["--test-threads", "1", "--fail-fast"],
                         dict(GATE, TESTRUN_HTML=str(path)))
    page = read_page(path.read_text(encoding="utf-8"))
    checker.expect("fail_fast", status == 101 and page.counts["passed"] == 1 and page.counts["failed"] == 1
                   and [f.name for f in page.failures] == ["fails_check"], repr((status, page.counts)))


def check_hostile(checker, folder):
    """Names and output with markup, control characters and bytes that are not
    UTF-8 show as text; a 4 MiB output keeps its two ends and says what was left out."""
    path = folder / "hostile.html"
    _, page = paged_run(checker, "hostile", "tests/html_fixture", ["--test-threads", "1"], path)
    names = [failure.name for failure in page.failures]
    checker.expect("hostile_names", names == ["</summary><script>alert(0)</script>", "bad \ufffd name",
                                              "floods_its_output"], repr(names))
    markup = page.failures[0].output if page.failures else ""
    checker.expect("hostile_output_as_text", markup.startswith(
        "<img src=x onerror=alert(1)>]]></pre></details>\u241b[31mred\u241b[0m \ufffd\ufffd\u2400end\n")
        and "</script><script>alert(2)</script>\n" in markup, repr(markup[:200]))
    bad = page.failures[1].output if len(page.failures) > 1 else ""
    checker.expect("hostile_message_as_text", 'message \ufffd with <b>tags</b> & "quotes"\n' in bad, repr(bad))
    flood = page.failures[2].output if len(page.failures) > 2 else ""
    left_out = re.search(r"\n… (\d+) bytes left out …=", flood)
    checker.expect("hostile_flood_cut", left_out is not None and int(left_out.group(1)) > 4_000_000
                   and flood.startswith("=" * 63 + "\n") and "flooded\n" in flood, repr(flood[-300:]))
    size = path.stat().st_size
    checker.expect("hostile_page_small", size < 100_000, f"{size} bytes")
    tags = {tag for tag, _ in page.elements}
    checker.expect("hostile_no_markup", not tags & {"script", "img"} and not outside_references(page),
                   repr(sorted(tags)))
    checker.expect("hostile_counts", page.counts == {"total": 4, "passed": 1, "failed": 3, "ignored": 0,
                                                     "measured": 0, "filtered-out": 0}, repr(page.counts))


def check_errors(checker, folder):
    (folder / "taken.html").mkdir()
    cases = [
        ("bad_ending", "run.txt",
         b"fatal error: TESTRUN_HTML is `run.txt`, should be a path ending in `.html` or `.htm`.\n"),
        ("upper_case_ending", "run.HTML",
         b"fatal error: TESTRUN_HTML is `run.HTML`, should be a path ending in `.html` or `.htm`.\n"),
        ("missing_folder", str(folder / "missing" / "run.html"),
         b"error: TESTRUN_HTML is `%s`: its folder cannot be opened (No such file or directory (os error 2))\n"
         % str(folder / "missing" / "run.html").encode()),
        ("directory", str(folder / "taken.html"),
         b"error: TESTRUN_HTML is `%s`: is a folder (Is a directory (os error 21))\n" % str(folder / "taken.html").encode()),
    ]
    for case, value, expected_err in cases:
        status, out, err = run("runner_fixture", [], {"TESTRUN_HTML": value})
        checker.expect("error_" + case, (status, out, err) == (101, b"", expected_err), repr((status, out, err)))
    # .htm is taken too; an empty setting asks for no page; a listing runs nothing and writes none.
    short = folder / "short.htm"
    status, _, _ = run("runner_fixture", ["Upper_first"], {"TESTRUN_HTML": str(short)})
    checker.expect("htm_ending", status == 0 and short.stat().st_size > 0, f"status {status}")
    plain = run("runner_fixture", ["--test-threads", "1"])
    empty = run("runner_fixture", ["--test-threads", "1"], {"TESTRUN_HTML": ""})
    checker.expect("empty_setting", (plain[0], mask(plain[1]), plain[2]) == (empty[0], mask(empty[1]), empty[2]),
                   repr(empty))
    listed = folder / "listed.html"
    status, _, _ = run("runner_fixture", ["--list"], {"TESTRUN_HTML": str(listed)})
    checker.expect("listing_writes_none", status == 0 and not listed.exists(), f"status {status}")


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        check_fixture_page(checker, folder)
        check_formats(checker, folder)
        check_settings(checker, folder)
        check_fail_fast(checker, folder)
        check_hostile(checker, folder)
        check_errors(checker, folder)
    checker.finish()


if __name__ == "__main__":
    main()
