"""End-to-end tests of an earlier run's results given back to the next run
(TESTRUN_LAST_RESULTS): its failed tests run first, or alone
(TESTRUN_LAST_FAILED_ONLY), in thread, process and worker mode, from its JSON lines
or its JUnit document; the shards that its times cut; and the errors about a file
that cannot be read as results."""

import json
import re
import tempfile
from pathlib import Path

from e2e_support import Checker, run

ONE_THREAD = ["--test-threads", "1"]
RESULT_LINE = re.compile(rb"^test (.*) \.\.\. (\S+)", re.M)
SUMMARY = re.compile(rb"\d+ passed; \d+ failed; \d+ ignored; \d+ measured; \d+ filtered out")
MODES = ("thread", "process", "worker")


def result_lines(out):
    return [(name.decode(), verdict.decode()) for name, verdict in RESULT_LINE.findall(out)]


def summary(out):
    found = SUMMARY.search(out)
    return found.group(0).decode() if found else None


def check_failed_first(checker, folder):
    for mode in MODES:
        json_file, xml_file = folder / f"{mode}.jsonl", folder / f"{mode}.xml"
        status, out, _ = run("runner_fixture", ONE_THREAD,
                             {"TESTRUN_ISOLATION": mode, "TESTRUN_JSON": str(json_file),
                              "XML_OUTPUT_FILE": str(xml_file)})
        first = result_lines(out)
        failed = [line for line in first if line[1] == "FAILED"]
        checker.expect(f"{mode}: first run", status == 101 and len(failed) == 3 and len(first) == 10,
                       repr((status, first)))
        expected = failed + [line for line in first if line[1] != "FAILED"]
        for results in (json_file, xml_file):
            label = f"{mode} from {results.suffix}"
            status, again, err = run("runner_fixture", ONE_THREAD,
                                     {"TESTRUN_ISOLATION": mode, "TESTRUN_LAST_RESULTS": str(results)})
            checker.expect(label + ": order", result_lines(again) == expected,
                           f"{result_lines(again)} != {expected}")
            checker.expect(label + ": summary", (status, summary(again), err) == (101, summary(out), b""),
                           repr((status, summary(again), err)))
            status, only, err = run("runner_fixture", ONE_THREAD,
                                    {"TESTRUN_ISOLATION": mode, "TESTRUN_LAST_RESULTS": str(results),
                                     "TESTRUN_LAST_FAILED_ONLY": "1"})
            checker.expect(label + ": only failed", result_lines(only) == failed, f"{result_lines(only)}")
            checker.expect(label + ": only failed summary",
                           (status, summary(only)) == (101, "0 passed; 3 failed; 0 ignored; 0 measured; 7 filtered out"),
                           repr((status, summary(only))))
            # `0` turns the switch off: every test runs, failed first.
            _, off, _ = run("runner_fixture", ONE_THREAD,
                            {"TESTRUN_ISOLATION": mode, "TESTRUN_LAST_RESULTS": str(results),
                             "TESTRUN_LAST_FAILED_ONLY": "0"})
            checker.expect(label + ": switch off", result_lines(off) == expected, f"{result_lines(off)}")


def check_one_file_read_then_written(checker, folder):
    """The file of the last run may be the file of this run: it is read before any
    test runs and replaced when the run ends."""
    results = folder / "same.jsonl"
    results.write_text(json.dumps({"type": "test", "name": "slow_unit", "event": "failed"}) + "\n")
    env = {"TESTRUN_LAST_RESULTS": str(results), "TESTRUN_JSON": str(results)}
    _, out, _ = run("runner_fixture", ONE_THREAD, env)
    names = [name for name, _ in result_lines(out)]
    checker.expect("same file: order", names[:1] == ["slow_unit"] and len(names) == 10, repr(names))
    _, again, _ = run("runner_fixture", ONE_THREAD, env)
    first = [name for name, verdict in result_lines(again)][:3]
    checker.expect("same file: the new results count",
                   [n.removesuffix(" - should panic") for n in first] ==
                   ["fails_check", "should_fail_but_passes", "should_fail_wrong_text"], repr(first))


def check_shuffle_keeps_failed_first(checker, folder):
    results = folder / "shuffle.jsonl"
    results.write_text("".join(json.dumps({"type": "test", "name": name, "event": "failed"}) + "\n"
                               for name in ("slow_unit", "Upper_first", "passes_with_output")))
    env = {"TESTRUN_UNSTABLE": "1", "TESTRUN_LAST_RESULTS": str(results)}
    for seed in ("1", "2", "3"):
        _, out, _ = run("runner_fixture", [*ONE_THREAD, "-Z", "unstable-options", "--shuffle-seed", seed], env)
        names = [name for name, _ in result_lines(out)]
        checker.expect(f"shuffle seed {seed}", len(names) == 10 and
                       set(names[:3]) == {"slow_unit", "Upper_first", "passes_with_output"}, repr(names))


def listed(out):
    return [line[:-len(": test")] for line in out.decode().splitlines() if line.endswith(": test")]


def shards_by_time(names, seconds, total):
    """The cut the reference describes: longest first (ties in list order), each to
    the least-loaded shard (ties: the lowest index), unknown times as the median."""
    known = sorted(seconds[name] for name in names if name in seconds)
    median = known[len(known) // 2] if known else 1
    weight = {name: seconds.get(name, median) for name in names}
    load = [0] * total
    shard_of = {}
    for name in sorted(names, key=lambda n: -weight[n]):  # sorted is stable: list order among ties
        least = load.index(min(load))
        shard_of[name] = least
        load[least] += weight[name]
    return [[name for name in names if shard_of[name] == index] for index in range(total)]


def check_shards_by_time(checker, folder):
    _, out, _ = run("runner_fixture", ["--list"])
    names = listed(out)
    # Times in whole milliseconds (exact in nanoseconds), two tests far longer than the
    # rest, one test without a time.
    ms = {"slow_unit": 9000, "fails_check": 8000, "Upper_first": 3, "ignored_plain": 1, "ignored_with_reason": 2,
          "passes_with_output": 5, "should_fail_but_passes": 4, "should_fail_ok": 6, "should_fail_wrong_text": 7}
    results = folder / "times.jsonl"
    results.write_text("".join(json.dumps({"type": "test", "name": name, "event": "ok", "exec_time": t / 1000})
                               + "\n" for name, t in ms.items()))
    for total in (2, 3, 4):
        expected = shards_by_time(names, {n: t * 1000000 for n, t in ms.items()}, total)
        seen = []
        for index in range(total):
            env = {"TEST_TOTAL_SHARDS": str(total), "TEST_SHARD_INDEX": str(index),
                   "TESTRUN_LAST_RESULTS": str(results)}
            _, listing, _ = run("runner_fixture", ["--list"], env)
            _, again, _ = run("runner_fixture", ["--list"], env)
            checker.expect(f"shard {index} of {total}", listed(listing) == expected[index],
                           f"{listed(listing)} != {expected[index]}")
            checker.expect(f"shard {index} of {total} again", again == listing, "a second listing differs")
            seen += listed(listing)
            # The run of the shard runs what the listing lists.
            _, ran, _ = run("runner_fixture", ONE_THREAD, {**env, "TESTRUN_ISOLATION": "worker"})
            ran_names = sorted(n.removesuffix(" - should panic") for n, _ in result_lines(ran))
            checker.expect(f"shard {index} of {total} run", ran_names ==
                           sorted(expected[index]), repr(result_lines(ran)))
        checker.expect(f"{total} shards cover the suite", sorted(seen) == sorted(names), repr(seen))
    # By time, the two long tests never share a shard of two.
    _, first, _ = run("runner_fixture", ["--list"], {"TEST_TOTAL_SHARDS": "2", "TEST_SHARD_INDEX": "0",
                                                      "TESTRUN_LAST_RESULTS": str(results)})
    checker.expect("long tests apart", ("slow_unit" in listed(first)) != ("fails_check" in listed(first)),
                   repr(listed(first)))


def check_errors(checker, folder):
    garbage = folder / "garbage.txt"
    garbage.write_bytes(b"\x00\xffnot results\n")
    cut = folder / "cut.jsonl"
    cut.write_text('{ "type": "test", "name": "fails_check", "ev')
    html = folder / "page.xml"
    html.write_text("<html><body/></html>")
    missing = folder / "missing.jsonl"
    cases = [
        (missing, "cannot be opened (No such file or directory (os error 2))"),
        (folder, "is not a regular file (Is a directory (os error 21))"),
        (garbage, "is neither JSON lines nor a JUnit document"),
        (cut, "holds no JSON lines"),
        (html, "holds no JUnit test suite"),
    ]
    for mode in MODES:
        for path, what in cases:
            for args in (ONE_THREAD, ["--list"]):
                status, out, err = run("runner_fixture", args,
                                       {"TESTRUN_ISOLATION": mode, "TESTRUN_LAST_RESULTS": str(path)})
                expected = f"error: TESTRUN_LAST_RESULTS is `{path}`: {what}\n".encode()
                checker.expect(f"{mode} {path.name} {args[0]}", (status, out, err) == (101, b"", expected),
                               repr((status, out, err)))
    # An empty value names no file: the run is as without the setting.
    _, plain, _ = run("runner_fixture", ONE_THREAD)
    _, empty, _ = run("runner_fixture", ONE_THREAD, {"TESTRUN_LAST_RESULTS": "", "TESTRUN_LAST_FAILED_ONLY": "1"})
    checker.expect("empty value", result_lines(empty) == result_lines(plain), repr(result_lines(empty)))


def main():
    checker = Checker()
    with tempfile.TemporaryDirectory() as name:
        folder = Path(name)
        check_failed_first(checker, folder)
        check_one_file_read_then_written(checker, folder)
        check_shuffle_keeps_failed_first(checker, folder)
        check_shards_by_time(checker, folder)
        check_errors(checker, folder)
    checker.finish()


if __name__ == "__main__":
    main()
