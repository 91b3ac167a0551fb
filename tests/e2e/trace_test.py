"""The run's trace (TESTRUN_TRACE) of real runs of the suite and the fixture: the
JSON form read back by Python's json, the SVG form checked by xmllint and read back
by an XML parser, the console report unchanged, and the setting's errors."""

import json
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

from e2e_support import Checker, mask, run, sort_result_lines

SVG = "{http://www.w3.org/2000/svg}"
RESULT = re.compile(rb"^test (.*) \.\.\. (ok|FAILED|ignored)", re.M)
SHOULD_PANIC = " - should panic"
PROCESS = {"TESTRUN_ISOLATION": "process"}
WORKER = {"TESTRUN_ISOLATION": "worker"}


def listed_names(program):
    status, out, _ = run(program, ["--list"])
    assert status == 0, f"{program} --list failed"
    return sorted(line.rsplit(": ", 1)[0] for line in out.decode("utf-8").splitlines() if line.endswith(": test"))


def console_outcomes(out):
    """Outcome word of every "test <name> ... <result>" line of a pretty report."""
    outcomes = {}
    for name, word in RESULT.findall(out):
        name = name.decode("utf-8")
        if name.endswith(SHOULD_PANIC):
            name = name[: -len(SHOULD_PANIC)]
        outcomes[name] = {b"ok": "passed", b"FAILED": "failed", b"ignored": "ignored"}[word]
    return outcomes


def traced_run(checker, case, program, args, path, env=None):
    """Runs with and without the trace; the console report must not change."""
    plain = run(program, args, env)
    traced = run(program, args, dict(env or {}, TESTRUN_TRACE=str(path)))
    same = (plain[0], sort_result_lines(mask(plain[1])), plain[2]) == (
        traced[0], sort_result_lines(mask(traced[1])), traced[2])
    checker.expect(case + "_console_unchanged", same, f"{plain!r}\n!=\n{traced!r}")
    checker.expect(case + "_written", path.exists() and path.stat().st_size > 0, "no trace written")
    return traced


def overlaps(spans):
    """Whether any two (start, end) spans of one lane overlap."""
    spans = sorted(spans)
    return any(later[0] < earlier[1] for earlier, later in zip(spans, spans[1:]))


def check_json_trace(checker, case, path, names, threads, outcomes=None, process_name=None):
    document = json.loads(path.read_bytes())
    checker.expect(case + "_unit", document.get("displayTimeUnit") == "ms", repr(document.get("displayTimeUnit")))
    events = document["traceEvents"]
    complete = [e for e in events if e["ph"] == "X"]
    checker.expect(case + "_one_event_per_test", sorted(e["name"] for e in complete) == names,
                   repr(sorted(e["name"] for e in complete)))
    lanes = {}
    for e in complete:
        lanes.setdefault(e["tid"], []).append((e["ts"], e["ts"] + e["dur"]))
    checker.expect(case + "_lanes_within_threads", all(0 <= lane < threads for lane in lanes), repr(sorted(lanes)))
    checker.expect(case + "_no_overlap", not any(overlaps(spans) for spans in lanes.values()), repr(lanes))
    checker.expect(case + "_args", all(set(e["args"]) == {"outcome", "kind", "output_bytes"} for e in complete),
                   repr(complete[:1]))
    if outcomes is not None:
        traced = {e["name"]: e["args"]["outcome"] for e in complete}
        checker.expect(case + "_outcomes", traced == outcomes, f"{traced!r} != {outcomes!r}")
    named = [e for e in events if e["ph"] == "M" and e["name"] == "process_name"]
    if process_name is not None:
        checker.expect(case + "_process_name", named and named[0]["args"]["name"] == process_name, repr(named))
    thread_names = {e["tid"]: e["args"]["name"] for e in events if e["ph"] == "M" and e["name"] == "thread_name"}
    checker.expect(case + "_lane_names", all(thread_names.get(lane) == f"lane {lane}" for lane in lanes),
                   repr(thread_names))
    return events


def check_svg_trace(checker, case, path, names):
    lint = subprocess.run(["xmllint", "--noout", str(path)], capture_output=True)
    checker.expect(case + "_well_formed", lint.returncode == 0, lint.stderr.decode("utf-8", "replace"))
    root = ElementTree.parse(path).getroot()
    bars = [rect for rect in root.iter(SVG + "rect") if rect.find(SVG + "title") is not None]
    titled = sorted(rect.find(SVG + "title").text.split("\n")[0] for rect in bars)
    checker.expect(case + "_one_bar_per_test", titled == names, repr(titled))


def check_runs(checker, folder):
    for program in ("cli_parse", "runner_fixture"):
        names = listed_names(program)
        for threads in (1, 2):
            case = f"{program}_{threads}"
            args = ["--test-threads", str(threads)]
            path = folder / f"{case}.json"
            status, out, _ = traced_run(checker, case + "_json", program, args, path)
            check_json_trace(checker, case + "_json", path, names, threads, console_outcomes(out), program)
            path = folder / f"{case}.svg"
            traced_run(checker, case + "_svg", program, args, path)
            check_svg_trace(checker, case + "_svg", path, names)


def check_formats(checker, folder):
    """Every report format keeps its output (on one thread, so in a fixed order) and
    gets the trace."""
    names = listed_names("cli_parse")
    for form in ("terse", "json", "junit"):
        path = folder / f"format_{form}.json"
        traced_run(checker, "format_" + form, "cli_parse", ["-Z", "unstable-options", "--format", form, "--test-threads", "1"],
                   path, {"TESTRUN_UNSTABLE": "1"})
        check_json_trace(checker, "format_" + form, path, names, 1)


def check_fail_fast(checker, folder):
    path = folder / "fail_fast.json"
    status, out, _ = run("runner_fixture", ["-Z", "unstable-options", "--test-threads", "1", "--fail-fast"],
                         {"TESTRUN_TRACE": str(path), "TESTRUN_UNSTABLE": "1"})
    events = json.loads(path.read_bytes())["traceEvents"]
    stops = [e for e in events if e["ph"] == "i" and e["name"] == "fail-fast stop"]
    ran = [e["name"] for e in events if e["ph"] == "X"]
    checker.expect("fail_fast_stop", status == 101 and len(stops) == 1 and stops[0]["args"]["test"] == "fails_check"
                   and ran == ["Upper_first", "fails_check"], repr((status, stops, ran)))


def check_errors(checker, folder):
    (folder / "taken.json").mkdir()
    cases = [
        ("bad_ending", "run.txt", 101, b"",
         b"fatal error: TESTRUN_TRACE is `run.txt`, should be a path ending in `.json` or `.svg`.\n"),
        ("upper_case_ending", "run.SVG", 101, b"",
         b"fatal error: TESTRUN_TRACE is `run.SVG`, should be a path ending in `.json` or `.svg`.\n"),
        ("missing_folder", str(folder / "missing" / "run.svg"), 101, b"",
         f"error: TESTRUN_TRACE is `{folder / 'missing' / 'run.svg'}`: its folder cannot be opened "
         "(No such file or directory (os error 2))\n".encode()),
        ("directory", str(folder / "taken.json"), 101, b"",
         f"error: TESTRUN_TRACE is `{folder / 'taken.json'}`: is a folder (Is a directory (os error 21))\n".encode()),
    ]
    for case, value, expected_status, expected_out, expected_err in cases:
        status, out, err = run("runner_fixture", [], {"TESTRUN_TRACE": value})
        checker.expect("error_" + case, (status, out, err) == (expected_status, expected_out, expected_err),
                       repr((status, out, err)))
    # An empty setting asks for no trace; a listing runs nothing and writes none.
    plain = run("cli_parse", ["--test-threads", "1"])
    empty = run("cli_parse", ["--test-threads", "1"], {"TESTRUN_TRACE": ""})
    checker.expect("empty_setting", mask(plain[1]) == mask(empty[1]) and empty[0] == 0, repr(empty))
    listed = folder / "listed.json"
    status, _, _ = run("cli_parse", ["--list"], {"TESTRUN_TRACE": str(listed)})
    checker.expect("listing_writes_none", status == 0 and not listed.exists(), f"status {status}")


def check_process_isolation(checker, folder):
    """With each test in a child process of its own, a test's event carries the
    child's pid; the runner's own pid names the run."""
    for program in ("cli_parse", "runner_fixture"):
        names = listed_names(program)
        case = program + "_process"
        path = folder / f"{case}.json"
        status, out, _ = traced_run(checker, case + "_json", program, ["--test-threads", "2"], path, PROCESS)
        events = check_json_trace(checker, case + "_json", path, names, 2, console_outcomes(out), program)
        runner = next(e["pid"] for e in events if e["ph"] == "M" and e["name"] == "process_name")
        pids = [e["pid"] for e in events if e["ph"] == "X" and e["args"]["outcome"] != "ignored"]
        checker.expect(case + "_child_pids", pids and runner not in pids and len(set(pids)) == len(pids),
                       repr((runner, pids)))
        path = folder / f"{case}.svg"
        traced_run(checker, case + "_svg", program, ["--test-threads", "2"], path, PROCESS)
        check_svg_trace(checker, case + "_svg", path, names)


def check_worker_isolation(checker, folder):
    """With worker processes, a test's event carries its worker's pid: one per lane
    while no test ends its worker, and a new one after each test that does."""
    for program in ("cli_parse", "runner_fixture"):
        names = listed_names(program)
        case = program + "_worker"
        path = folder / f"{case}.json"
        status, out, _ = traced_run(checker, case + "_json", program, ["--test-threads", "2"], path, WORKER)
        events = check_json_trace(checker, case + "_json", path, names, 2, console_outcomes(out), program)
        runner = next(e["pid"] for e in events if e["ph"] == "M" and e["name"] == "process_name")
        pids = {e["pid"] for e in events if e["ph"] == "X" and e["args"]["outcome"] != "ignored"}
        checker.expect(case + "_worker_pids", pids and runner not in pids and len(pids) <= 2, repr((runner, pids)))
    # In name order on one thread, the tests that end their worker each start a new one.
    path = folder / "crashes_worker.json"
    run("tests/isolation_fixture", ["--test-threads", "1"], dict(WORKER, TESTRUN_TIMEOUT="3", TESTRUN_TRACE=str(path)))
    events = sorted((e for e in json.loads(path.read_bytes())["traceEvents"] if e["ph"] == "X"),
                    key=lambda e: e["ts"])
    groups = []
    for e in events:
        if groups and groups[-1][0] == e["pid"]:
            groups[-1][1].append(e["name"])
        else:
            groups.append((e["pid"], [e["name"]]))
    expected = [["aborts"], ["crashes_while_expecting_failure"], ["dereferences_null"], ["exits_with_status_3"],
                ["fails_check", "hangs"], ["passes", "terminates"], ["writes_c_stdio"]]
    checker.expect("crashes_worker_pids", [names for _, names in groups] == expected
                   and len({pid for pid, _ in groups}) == len(expected), repr(groups))


def check_timeouts(checker, folder):
    """A test past the hard time-out is "timed out", in any isolation."""
    for name, env in (("process", dict(PROCESS, TESTRUN_TIMEOUT="1")), ("thread", {"TESTRUN_TIMEOUT": "1"}),
                      ("worker", dict(WORKER, TESTRUN_TIMEOUT="1"))):
        path = folder / f"timeout_{name}.json"
        run("tests/isolation_fixture", ["--test-threads", "1", "hangs", "passes"], dict(env, TESTRUN_TRACE=str(path)))
        outcomes = {e["name"]: e["args"]["outcome"] for e in json.loads(path.read_bytes())["traceEvents"]
                    if e["ph"] == "X"}
        checker.expect(f"timeout_{name}_json", outcomes == {"hangs": "timed out", "passes": "passed"},
                       repr(outcomes))
        path = folder / f"timeout_{name}.svg"
        run("tests/isolation_fixture", ["--test-threads", "1", "hangs", "passes"], dict(env, TESTRUN_TRACE=str(path)))
        bars = {rect.find(SVG + "title").text.split("\n")[0]: rect.get("class")
                for rect in ElementTree.parse(path).getroot().iter(SVG + "rect") if rect.find(SVG + "title") is not None}
        checker.expect(f"timeout_{name}_svg", bars == {"hangs": "t", "passes": "p"}, repr(bars))


# Where the page and the picture label the run's duration.
PAGE_DURATION = re.compile(r'<p class="when">Ran [^<]* for ([^<]*) on ')
PICTURE_DURATION = re.compile(r">\d+ tests? on \d+ lanes? in ([^<]*)</text>")
UNITS = {"ns": 1e-9, "\u00b5s": 1e-6, "ms": 1e-3, "s": 1.0}


def check_one_duration(checker, folder):
    """A run with both the page and the SVG trace: its header, the page's timeline and
    the trace label one duration, that of a run of a test that sleeps 150 ms."""
    page, picture = folder / "duration.html", folder / "duration.svg"
    for mode in ("thread", "process", "worker"):
        run("runner_fixture", ["--exact", "slow_unit"],
            {"TESTRUN_HTML": str(page), "TESTRUN_TRACE": str(picture), "TESTRUN_ISOLATION": mode})
        html = page.read_text(errors="replace") if page.exists() else ""
        svg = picture.read_text(errors="replace") if picture.exists() else ""
        labels = PAGE_DURATION.findall(html) + PICTURE_DURATION.findall(html) + PICTURE_DURATION.findall(svg)
        value, _, unit = labels[0].partition(" ") if labels else ("0", "", "s")
        seconds = float(value) * UNITS.get(unit, 0)
        checker.expect(f"one_duration_{mode}", len(labels) == 3 and len(set(labels)) == 1
                       and 0.15 <= seconds < 5, repr(labels))


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        check_runs(checker, folder)
        check_formats(checker, folder)
        check_fail_fast(checker, folder)
        check_errors(checker, folder)
        check_process_isolation(checker, folder)
        check_worker_isolation(checker, folder)
        check_timeouts(checker, folder)
        check_one_duration(checker, folder)
    checker.finish()


if __name__ == "__main__":
    main()
