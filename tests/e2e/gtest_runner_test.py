"""End-to-end tests of the `testrun` program on GoogleTest programs: the fixture
programs (GoogleTest's main, and a main of their own) and plain programs run as
one test each; every outcome in each console format compared whole with times
masked; the report files; --list, --filter, --exact, --skip, --ignored, shards,
one thread and four; programs that cannot be listed and bad options refused before
any test runs; a crash, an exit and a hang each failing alone, with at most one
more process start each; the JUnit document's suites (GoogleTest's, with their
programs), each test's program and worker in the trace and on the page against the
pid the test printed; an earlier run's failures first, alone, and its shards;
GoogleTest's samples with the counts of GoogleTest's own serial run. Skipped where
GoogleTest is not installed."""

import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
from pathlib import Path
from xml.etree import ElementTree

from gtest_programs_test import gtest_counts, gtest_samples
from e2e_support import (BUILD_DIR, Checker, clean_environment, leftover_processes, mask, mask_document, run_mark,
                          sort_result_lines)
from html_page import read_page

TESTRUN = BUILD_DIR / "bin" / "testrun"
FOLDER = BUILD_DIR / "tests" / "gtest"
FIXTURE = FOLDER / "gtest_fixture"
OWN_MAIN = FOLDER / "gtest_own_main_fixture"
WORKERS = FOLDER / "gtest_worker_fixture"
SCHEMA = Path(__file__).resolve().parents[3] / "shared" / "junit" / "junit-10.xsd"
MARK = run_mark("gtest_runner_test")
# GoogleTest's own times in its console lines, and the trace's and page's numbers.
ELAPSED = re.compile(rb" \(\d+ ms\)")
# Every test but the hanging one (which costs a time-out) and the one that writes
# 10 MB; the death tests stay.
QUICK = "-Ends.Hangs:Ends.WritesALot"
UNSTABLE = ["-Z", "unstable-options"]


def testrun(*arguments, env=None, cwd=None):
    result = subprocess.run([str(TESTRUN), *map(str, arguments)], capture_output=True,
                            env=clean_environment(dict(env or {}, **MARK)), stdin=subprocess.DEVNULL,
                            timeout=180, cwd=cwd or BUILD_DIR)
    return result.returncode, ELAPSED.sub(b" (N ms)", mask(result.stdout)), result.stderr


def result_lines(out):
    """The "test <name> ... <result>" lines of a pretty run, in name order."""
    return sorted(line for line in out.split(b"\n") if line.startswith(b"test ") and b" ... " in line)


def result_order(out):
    """The "test <name> ... <result>" lines of a pretty run, in the order they came."""
    return [line for line in out.split(b"\n") if line.startswith(b"test ") and b" ... " in line]


def listed_names(out):
    return [line[:-len(b": test")].decode() for line in out.split(b"\n") if line.endswith(b": test")]


def check_formats(checker):
    """Every outcome in each console format, with one thread so that the order is
    GoogleTest's; four threads give the same results."""
    for program in (FIXTURE, OWN_MAIN):
        for form in ("pretty", "terse", "json", "junit"):
            extra = UNSTABLE if form in ("json", "junit") else []
            args = ["--test-threads", "1", "--format", form, *extra, "--filter", QUICK, program.relative_to(BUILD_DIR)]
            status, out, err = testrun(*args, env={"TESTRUN_UNSTABLE": "1"} if extra else None)
            checker.expect_golden(f"gtest_runner_{program.name}_{form}", "testrun " + " ".join(map(str, args)),
                                  status, out, err, label=f"{program.name} in {form}")
        status, one, _ = testrun("--test-threads", "1", "--filter", QUICK, program)
        status4, four, _ = testrun("--test-threads", "4", "--filter", QUICK, program)
        checker.expect(f"{program.name}, four threads", status == status4 == 101 and
                       sort_result_lines(one) == sort_result_lines(four),
                       f"one thread:\n{one.decode()}\nfour threads:\n{four.decode()}")


def check_plain_programs(checker):
    with tempfile.TemporaryDirectory() as folder:
        passing, failing = Path(folder) / "passes", Path(folder) / "fails"
        shutil.copy("/bin/true", passing)
        shutil.copy("/bin/false", failing)
        status, out, err = testrun("--test-threads", "1", "--filter", "Basic.Passes", FIXTURE, passing, failing)
        expected = (b"\nrunning 3 tests\ntest gtest_fixture::Basic.Passes ... ok\ntest passes ... ok\n"
                    b"test fails ... FAILED\n\nfailures:\n\n---- fails stdout ----\n"
                    b"note: test process exited with status 1\n\nfailures:\n    fails\n\n"
                    b"test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 22 filtered out; "
                    b"finished in <elapsed>\n\n")
        checker.expect("plain programs among GoogleTest's", (status, out, err) == (101, expected, b""),
                       f"got {status}:\n{out.decode()}\n{err.decode()}")
        status, out, err = testrun("--list", FIXTURE, passing)
        names = listed_names(out)
        checker.expect("a listing of two programs", status == 0 and len(names) == 24 and names[-1] == "passes" and
                       all(name.startswith("gtest_fixture::") for name in names[:-1]) and
                       out.endswith(b"\n24 tests, 0 benchmarks\n"), f"got {status}:\n{out.decode()}")


def check_selection(checker):
    cases = [
        (["--filter", "Basic.*:-*.Fails*"], ["Basic.DISABLED_Disabled ... ignored", "Basic.Passes ... ok",
                                            "Basic.SeesOnlyItsDescriptors ... ok", "Basic.Skips ... ignored, not today",
                                            "Basic.UsesTempDir ... ok"]),
        (["--filter", "Basic.*", "--skip", "Fails", "--skip", "Temp"],
         ["Basic.DISABLED_Disabled ... ignored", "Basic.Passes ... ok", "Basic.SeesOnlyItsDescriptors ... ok",
          "Basic.Skips ... ignored, not today"]),
        (["--filter", "Basic.*", "--exact", "--skip", "Basic.Passes", "--skip", "Fails"],
         ["Basic.DISABLED_Disabled ... ignored", "Basic.FailsAssert ... FAILED", "Basic.FailsExpect ... FAILED",
          "Basic.SeesOnlyItsDescriptors ... ok", "Basic.Skips ... ignored, not today", "Basic.UsesTempDir ... ok"]),
        (["--ignored"], ["Basic.DISABLED_Disabled ... ok"]),
        (["--include-ignored", "--filter", "Basic.DISABLED_*:Basic.Passes"],
         ["Basic.DISABLED_Disabled ... ok", "Basic.Passes ... ok"]),
    ]
    for arguments, expected in cases:
        status, out, err = testrun(*arguments, FIXTURE)
        got = [line[len(b"test "):].decode() for line in result_lines(out)]
        checker.expect("selection " + " ".join(arguments), got == expected and err == b"",
                       f"got {got}, expected {expected}\n{err.decode()}")
    # With fail-fast nothing is reported after the first failure: on one thread the
    # tests are one batch, and what it runs after the failure is not reported.
    status, out, _ = testrun(*UNSTABLE, "--fail-fast", "--test-threads", "1", "--filter", "Basic.*", FIXTURE,
                             env={"TESTRUN_UNSTABLE": "1"})
    got = [line[len(b"test "):].decode() for line in result_lines(out)]
    checker.expect("fail-fast", status == 101 and got == ["Basic.DISABLED_Disabled ... ignored",
                                                          "Basic.FailsExpect ... FAILED", "Basic.Passes ... ok"] and
                   b"1 passed; 1 failed; 1 ignored" in out, f"got {status}: {got}")
    # Each worker's temporary folder is its own, and removed after the run.
    with tempfile.TemporaryDirectory() as folder:
        status, out, _ = testrun("--test-threads", "4", "--filter", "Basic.UsesTempDir:Basic.Passes", FIXTURE,
                                 env={"TMPDIR": folder})
        checker.expect("temporary folders", status == 0 and os.listdir(folder) == [],
                       f"got {status}, left {os.listdir(folder)}:\n{out.decode()}")
    status, whole, _ = testrun("--list", FIXTURE)
    every = listed_names(whole)
    shards = []
    for index in range(3):
        _, out, _ = testrun("--list", FIXTURE, env={"TEST_TOTAL_SHARDS": "3", "TEST_SHARD_INDEX": str(index)})
        shards.append(listed_names(out))
    flat = [name for shard in shards for name in shard]
    checker.expect("three shards", len(every) == 23 and sorted(flat) == sorted(every) and
                   all(shards), f"all: {every}\nshards: {shards}")


def check_errors(checker):
    with tempfile.TemporaryDirectory() as folder:
        not_executable = Path(folder) / "not_executable"
        not_executable.write_text("#!/bin/sh\nexit 0\n")
        crashing = Path(folder) / "crashes_listing"
        crashing.write_text("#!/bin/sh\nkill -SEGV $$\n")
        crashing.chmod(stat.S_IRWXU)
        twice = Path(folder) / "lists_twice"
        twice.write_text('#!/bin/sh\necho "Suite."\necho "  Same"\necho "  Same"\n')
        twice.chmod(stat.S_IRWXU)
        cases = [
            ([twice], "error: test `Suite.Same` is listed twice\n"),
            ([Path(folder) / "missing"], f"error: cannot list the tests of {folder}/missing: No such file or directory\n"),
            ([not_executable], f"error: cannot list the tests of {not_executable}: Permission denied\n"),
            ([crashing], None),
            (["--bogus", FIXTURE], "error: Unrecognized option: 'bogus'\n"),
            ([], "error: no test program given (usage: testrun [OPTIONS] PROGRAM...)\n"),
            (["--filter"], "error: option `--filter` needs a pattern\n"),
            (["--bench", FIXTURE], "error: `--bench` does not apply to test programs\n"),
            ([FIXTURE, FIXTURE], f"error: program `{FIXTURE}` given twice\n"),
        ]
        hanging = Path(folder) / "hangs_listing"
        hanging.write_text("#!/bin/sh\nsleep 30\n")
        hanging.chmod(stat.S_IRWXU)
        cases.append(([hanging], f"error: cannot list the tests of {hanging}: timed out after 1 s while listing\n"))
        for arguments, expected in cases:
            status, out, err = testrun(*arguments, env={"TESTRUN_TIMEOUT": "1"})
            text = err.decode()
            if expected is None:  # the listing's own words name the program and the signal
                ok = text.startswith(f"error: ") and str(crashing) in text and "11" in text and text.count("\n") == 1
            else:
                ok = text == expected
            checker.expect("refused: " + " ".join(map(str, arguments)), status == 101 and out == b"" and ok,
                           f"got {status}, stdout {out!r}, stderr {text!r}")


def check_deaths(checker):
    """A crash, an exit and a hang fail alone; the others pass, and each death costs
    at most one more process start than its batch's first."""
    with tempfile.TemporaryDirectory() as folder:
        starts = Path(folder) / "starts"
        wrapper = Path(folder) / "counted"
        wrapper.write_text(f'#!/bin/sh\necho "$@" >> {starts}\nexec {FIXTURE} "$@"\n')
        wrapper.chmod(stat.S_IRWXU)
        status, out, err = testrun("--test-threads", "1", "--filter", "Basic.Passes:Ends.*:-Ends.WritesALot",
                                   wrapper, env={"TESTRUN_TIMEOUT": "3"})
        lines = result_lines(out)
        expected = [b"test Basic.Passes ... ok", b"test Ends.Crashes ... FAILED", b"test Ends.Exits ... FAILED",
                    b"test Ends.Hangs ... FAILED", b"test Ends.LeavesAChild ... ok"]
        reasons = [b"note: test process ended by signal 11 (SIGSEGV)", b"note: test process exited with status 3",
                   b"note: timed out after 3 s"]
        runs = [line for line in starts.read_text().splitlines() if "--gtest_list_tests" not in line]
        # Five tests on one thread are one batch, in GoogleTest's order: Passes,
        # Crashes, Exits, Hangs, LeavesAChild. The crash, the exit and the hang are
        # each followed by a test of the batch, which starts one more process: four in all.
        checker.expect("a crash, an exit and a hang", status == 101 and lines == expected and
                       all(reason in out for reason in reasons) and len(runs) == 4,
                       f"got {status}, {len(runs)} starts:\n{out.decode()}\n{err.decode()}")
        left = leftover_processes(FIXTURE, MARK)
        checker.expect("no process left", left == [], f"left running: {left}")
        starts.unlink()
        # Eleven tests on one thread: one batch, so the crash and the exit each cost
        # a start only where a test of the batch follows them.
        status, out, _ = testrun("--test-threads", "1", "--filter", "Basic.*:Ends.Crashes:Ends.Exits:Shared.*:Typed*",
                                 wrapper)
        runs = [line for line in starts.read_text().splitlines() if "--gtest_list_tests" not in line]
        failed = [line for line in result_lines(out) if line.endswith(b"FAILED")]
        checker.expect("deaths among others", status == 101 and len(failed) == 4 and 2 <= len(runs) <= 3,
                       f"{len(runs)} starts:\n{out.decode()}")


def check_report_files(checker):
    with tempfile.TemporaryDirectory() as folder:
        xml, js, html, trace = (Path(folder) / name for name in ("run.xml", "run.json", "run.html", "trace.json"))
        status, out, err = testrun("--filter", QUICK, FIXTURE, env={"XML_OUTPUT_FILE": xml, "TESTRUN_JSON": js,
                                                                    "TESTRUN_HTML": html, "TESTRUN_TRACE": trace})
        checker.expect("report files written", status == 101 and all(p.exists() for p in (xml, js, html, trace)),
                       f"got {status}: {os.listdir(folder)}\n{err.decode()}")
        if not xml.exists():
            return
        document = xml.read_text()
        checker.expect("JUnit document", document.count("<testcase ") == 21 and document.count("<skipped") == 2 and
                       document.count("<failure") == 7, document)
        if SCHEMA.exists() and shutil.which("xmllint"):
            valid = subprocess.run(["xmllint", "--noout", "--schema", str(SCHEMA), str(xml)], capture_output=True)
            checker.expect("JUnit document valid", valid.returncode == 0, valid.stderr.decode())
        else:
            print("xmllint or the JUnit schema is missing: the document's validation is skipped")
        events = [json.loads(line) for line in js.read_text().splitlines() if line.strip()]
        finished = [e for e in events if e.get("type") == "test" and e.get("event") in ("ok", "failed", "ignored")]
        checker.expect("JSON report", len(finished) == 21, f"{len(finished)} test events of {len(events)}")
        # Each test that ran is drawn in its worker process, not in the runner's.
        trace_events = json.loads(trace.read_text())["traceEvents"]
        runner_pid = trace_events[0]["pid"]
        ran = [e for e in trace_events if e.get("cat") == "test" and e["args"]["outcome"] != "ignored"]
        checker.expect("trace", len(ran) == 19 and all(e["pid"] != runner_pid for e in ran),
                       f"runner {runner_pid}: {[(e['name'], e['pid']) for e in ran]}")


def validate(checker, case, path):
    if SCHEMA.exists() and shutil.which("xmllint"):
        valid = subprocess.run(["xmllint", "--noout", "--schema", str(SCHEMA), str(path)], capture_output=True)
        checker.expect(case, valid.returncode == 0, valid.stderr.decode())
    else:
        print("xmllint or the JUnit schema is missing: the document's validation is skipped")


def suite_counts(document):
    """Each suite of a JUnit document as (name, tests, failures, skipped, time) as it
    says, and as (name, tests, failures, skipped, sum of times) counted from its test
    cases."""
    root = ElementTree.fromstring(document)
    said, counted = [], []
    for suite in root.findall("testsuite"):
        cases = suite.findall("testcase")
        said.append((suite.get("name"), int(suite.get("tests")), int(suite.get("failures")),
                     int(suite.get("skipped")), float(suite.get("time"))))
        counted.append((suite.get("name"), len(cases), sum(1 for c in cases if c.find("failure") is not None),
                        sum(1 for c in cases if c.find("skipped") is not None),
                        sum(float(c.get("time")) for c in cases)))
    return root, said, counted


def check_junit_suites(checker):
    """XML_OUTPUT_FILE holds one suite per GoogleTest suite (its program's name in
    front where several run), classname the suite and name the test's name in it;
    each suite's counts are its own, and its time the sum of its tests'."""
    runs = [
        ("gtest_runner_junit_one_program", ["--filter", QUICK, FIXTURE.relative_to(BUILD_DIR)]),
        ("gtest_runner_junit_two_programs", ["--filter", "Basic.*:Typed*:Pid.*:Other.Passes:Slow.*", FIXTURE.relative_to(BUILD_DIR),
                                             WORKERS.relative_to(BUILD_DIR)]),
    ]
    with tempfile.TemporaryDirectory() as folder:
        for case, arguments in runs:
            xml = Path(folder) / (case + ".xml")
            args = ["--test-threads", "1", *arguments]
            status, out, err = testrun(*args, env={"XML_OUTPUT_FILE": xml})
            document = xml.read_bytes() if xml.exists() else b""
            checker.expect_golden(case, "XML_OUTPUT_FILE=<file> testrun " + " ".join(map(str, args)) + "; cat <file>",
                                  status, ELAPSED.sub(b" (N ms)", mask_document(document)), err)
            validate(checker, case + " valid", xml)
            root, said, counted = suite_counts(document)
            checker.expect(case + " counts", said and [s[:4] for s in said] == [c[:4] for c in counted] and
                           all(abs(s[4] - c[4]) <= 0.001 * max(1, c[1]) for s, c in zip(said, counted)),
                           f"said {said}\ncounted {counted}")
            ran = len(result_lines(out))
            checker.expect(case + " totals", int(root.get("tests")) == sum(s[1] for s in said) == ran and
                           int(root.get("failures")) == sum(s[2] for s in said) == out.count(b" ... FAILED\n"),
                           f"{root.attrib} {said}, {ran} results")
            # A suite's time is its tests' times: a test that sleeps 300 ms gives at least that.
            slow = [s for s in said if s[0].endswith("::Slow")]
            checker.expect(case + " times", "two" not in case or (len(slow) == 1 and 0.3 <= slow[0][4] < 30),
                           repr(said))
            # Every test case's class and name give back its test's full name.
            names = sorted(f"{c.get('classname')}.{c.get('name')}" for c in root.iter("testcase"))
            shown = sorted(line[len(b"test "):line.index(b" ... ")].decode() for line in result_lines(out))
            checker.expect(case + " names", names == shown, f"{names}\n{shown}")


def check_workers_in_reports(checker):
    """The trace names each test's program and draws it in its worker, whose pid is
    the one the test printed; the page names the program and worker of each failure
    and of each bar; lanes are at most the thread count."""
    with tempfile.TemporaryDirectory() as folder:
        js, html, trace = (Path(folder) / name for name in ("run.json", "run.html", "trace.json"))
        status, out, err = testrun("--test-threads", "2", "--show-output", "--filter", "Basic.Passes:Pid.*:Other.*",
                                   FIXTURE, WORKERS, env={"TESTRUN_JSON": js, "TESTRUN_HTML": html,
                                                          "TESTRUN_TRACE": trace})
        checker.expect("reports of two programs", status == 101 and all(p.exists() for p in (js, html, trace)),
                       f"got {status}:\n{out.decode()}\n{err.decode()}")
        if not all(p.exists() for p in (js, html, trace)):
            return
        printed = {}
        for line in js.read_text().splitlines():
            event = json.loads(line)
            found = re.search(r"^pid (\d+)$", event.get("stdout", ""), re.M)
            if event.get("type") == "test" and found:
                printed[event["name"]] = int(found.group(1))
        expected = {f"gtest_worker_fixture::{name}" for name in
                    ("Pid.First", "Pid.Second", "Pid.Third", "Pid.Fourth", "Other.Passes", "Other.Fails")}
        checker.expect("pids printed", set(printed) == expected, repr(printed))
        events = json.loads(trace.read_text())["traceEvents"]
        runner_pid = events[0]["pid"]
        tests = {e["name"]: e for e in events if e.get("cat") == "test"}
        checker.expect("every test in the trace", set(tests) == expected | {"gtest_fixture::Basic.Passes"},
                       repr(sorted(tests)))
        wrong = [(name, e["pid"], e["tid"], e["args"].get("program")) for name, e in tests.items()
                 if e["args"].get("program") != name.split("::")[0] or e["tid"] not in (0, 1) or
                 e["pid"] == runner_pid or (name in printed and e["pid"] != printed[name])]
        checker.expect("each test's program and worker in the trace", not wrong, f"{wrong}, printed {printed}")
        workers = {e["pid"]: e["args"]["name"] for e in events if e.get("name") == "process_name"}
        named = all(workers.get(e["pid"]) == "testrun: " + e["args"].get("program", "?") for e in tests.values())
        checker.expect("workers named after their programs", named, repr(workers))
        page = read_page(html.read_text())
        failed = [(f.name, f.place) for f in page.failures]
        fails = "gtest_worker_fixture::Other.Fails"
        checker.expect("the page names the failure's worker",
                       failed == [(fails, f"gtest_worker_fixture, worker {printed.get(fails)}")], repr(failed))
        for name, pid in printed.items():
            bar = [b for b in page.bars if b.startswith(name + "\n")]
            checker.expect(f"the bar of {name}", len(bar) == 1 and bar[0].endswith(f"\ngtest_worker_fixture, worker {pid}"),
                           repr(bar))


def check_last_results(checker):
    """An earlier run's JUnit document or JSON lines put its failures first (in
    batches of their own, so first on one thread too), or run only them; shards cut
    by its times split the tests; a missing file is the runner's error."""
    with tempfile.TemporaryDirectory() as folder:
        xml, js = Path(folder) / "last.xml", Path(folder) / "last.json"
        selection = ["--test-threads", "1", "--filter", "Basic.*:Pid.*:Other.*"]
        status, first, _ = testrun(*selection, FIXTURE, WORKERS, env={"XML_OUTPUT_FILE": xml, "TESTRUN_JSON": js})
        failed = [line for line in first.split(b"\n") if line.endswith(b" ... FAILED")]
        checker.expect("an earlier run", status == 101 and len(failed) == 3, first.decode())
        # The programs in the other order: the failures still come first, after the ignored tests.
        for results in (xml, js):
            status, out, _ = testrun(*selection, WORKERS, FIXTURE, env={"TESTRUN_LAST_RESULTS": results})
            lines = result_order(out)
            ignored = [line for line in lines if line.endswith(b"... ignored")]
            checker.expect(f"failures first after {results.name}", status == 101 and
                           lines[:len(ignored) + 3] == ignored + [failed[2], failed[0], failed[1]] and
                           sorted(lines) == sorted(result_order(first)),
                           f"earlier:\n{first.decode()}\nnow:\n{out.decode()}")
        status, out, _ = testrun(*selection, FIXTURE, WORKERS,
                                 env={"TESTRUN_LAST_RESULTS": js, "TESTRUN_LAST_FAILED_ONLY": "1"})
        lines = result_order(out)
        checker.expect("only the failures", status == 101 and lines == failed, out.decode())
        every = set()
        shards = []
        for index in range(2):
            _, out, _ = testrun("--list", "--filter", "Basic.*:Pid.*:Other.*", FIXTURE, WORKERS,
                                env={"TESTRUN_LAST_RESULTS": xml, "TEST_TOTAL_SHARDS": "2", "TEST_SHARD_INDEX": str(index)})
            shards.append(listed_names(out))
        _, whole, _ = testrun("--list", "--filter", "Basic.*:Pid.*:Other.*", FIXTURE, WORKERS)
        every = listed_names(whole)
        checker.expect("shards by time", all(shards) and sorted(shards[0] + shards[1]) == sorted(every) and
                       not set(shards[0]) & set(shards[1]), repr(shards))
        missing = Path(folder) / "missing.xml"
        status, out, err = testrun(FIXTURE, env={"TESTRUN_LAST_RESULTS": missing})
        checker.expect("a missing earlier run", (status, out, err.decode()) == (
            101, b"", f"error: TESTRUN_LAST_RESULTS is `{missing}`: cannot be opened (No such file or directory "
                      "(os error 2))\n"), f"got {status}, {out!r}, {err!r}")


def check_samples(checker):
    for program in gtest_samples():
        expected = gtest_counts(program)
        status, out, err = testrun(program)
        summary = re.search(rb"test result: \w+\. (\d+) passed; (\d+) failed; (\d+) ignored", out)
        got = tuple(int(summary.group(i)) for i in (1, 2, 3)) if summary else None
        wanted = (expected["passed"], expected["failed"], expected["skipped"] + expected["disabled"])
        checker.expect(f"sample {program.name}", status == (0 if wanted[1] == 0 else 101) and got == wanted and
                       expected["ran"] > 0, f"GoogleTest's run {wanted}, ours {got}:\n{out.decode()}\n{err.decode()}")


def main():
    if not TESTRUN.exists() or not FIXTURE.exists():
        print("GoogleTest is not installed: the GoogleTest programs are not built")
        sys.exit(77)
    checker = Checker()
    check_errors(checker)
    check_formats(checker)
    check_plain_programs(checker)
    check_selection(checker)
    check_deaths(checker)
    check_report_files(checker)
    check_junit_suites(checker)
    check_workers_in_reports(checker)
    check_last_results(checker)
    check_samples(checker)
    checker.finish()


if __name__ == "__main__":
    main()
