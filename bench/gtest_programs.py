#!/usr/bin/env python3
"""The `testrun` program on GoogleTest programs, against the ways GoogleTest
programs are run in parallel today.

    bench/gtest_programs.py [build folder] [--rounds N] [--threads 2,4,8] [--tests 1000]
                            [--first-core K] [--only trivial,cpu,crash,suites] [--smoke]

Suites (the programs are built in bench/ where GoogleTest is found):
- trivial: bench/gtest_trivial_tests, 1,000 tests of one check each;
- cpu: bench/gtest_cpu_tests, 1,000 tests of ~2 ms of CPU each (the work calibrated
  once here and handed to every run as BENCH_WORK_ROUNDS);
- crash: bench/gtest_crash_tests, 1,000 tests of which 10 crash (SIGSEGV and abort);
- suites: "gtest-own", GoogleTest's and gMock's own tests and GoogleTest's samples
  as Debian ships their sources (built in bench/gtest_suites and tests/gtest/samples),
  and "fixed-names", our own stand-in (bench/fixed_names_tests.cpp) for a suite of
  two programs whose tests use a fixed name under the temporary folder; serial is
  each program's own run one after another, and the stand-in also runs as 4
  GoogleTest shards per program at once, to show that it fails so.

Contenders, each on N cores (taskset -c K..K+N-1), for N in --threads:
- serial: the program's own run, on one core;
- shards: GoogleTest's sharding, N processes started at once (GTEST_TOTAL_SHARDS,
  GTEST_SHARD_INDEX), the wall time to the last one's end;
- ctest: ctest -jN over a generated CTest project in which gtest_discover_tests
  makes one CTest test of each GoogleTest test;
- testrun: bin/testrun --test-threads N PROGRAM.

Every configuration runs once per round, the order rotating from round to round
(so that each contender meets the machine's other load alike); the medians and the
median of the per-round ratios are reported, with the load average before and after.
Before the timed rounds each configuration runs once with its output read back: the
trivial and CPU-bound runs must pass every test; testrun's crash run must end with
exactly 10 failures, and its process starts (each process of the crash program makes
a file named after its id in BENCH_PROCESS_LOG) at most 10 more than the same run
without crashes (BENCH_CRASHES=0). For the real suites, testrun with 4 workers must
give the counts GoogleTest's own serial runs give (listed, passed, failed, skipped,
disabled). --smoke runs 100 tests and one round, in seconds."""

import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path

PROGRAMS = {"trivial": "gtest_trivial_tests", "cpu": "gtest_cpu_tests", "crash": "gtest_crash_tests"}
CRASHES = 10
SUITE_WORKERS = 4

CALIBRATE_TESTS = 200


def clean_environment(extra=None):
    prefixes = ("TESTRUN_", "GTEST_", "TEST_", "TESTBRIDGE_", "XML_OUTPUT_FILE", "BENCH_")
    env = {k: v for k, v in os.environ.items() if not k.startswith(prefixes)}
    env.update(extra or {})
    return env


def load_average():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def cores(first, count):
    return ["taskset", "-c", f"{first}-{first + count - 1}"]


@dataclass
class Config:
    key: tuple  # (suite, contender, threads)
    processes: list  # [(argv, extra environment)], started together
    walls: list = field(default_factory=list)

    @property
    def label(self):
        suite, contender, threads = self.key
        return f"{suite} {contender}" + (f" {threads}" if threads else "")


def run_together(processes, capture=False):
    """Starts the processes at once and waits for all: (wall s, [(status, output)])."""
    files = [tempfile.TemporaryFile() if capture else subprocess.DEVNULL for _ in processes]
    begin = time.perf_counter()
    started = [subprocess.Popen(argv, env=clean_environment(env), stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL) for (argv, env), out in zip(processes, files)]
    for process in started:
        process.wait()
    wall = time.perf_counter() - begin
    outputs = []
    for process, out in zip(started, files):
        text = b""
        if capture:
            out.seek(0)
            text = out.read()
            out.close()
        outputs.append((process.returncode, text))
    return wall, outputs


# ---------------------------------------------------------------------------
# Counting what each contender reports


def gtest_passed(text):
    found = re.search(rb"^\[  PASSED  \] (\d+) tests?\.", text, re.M)
    return int(found.group(1)) if found else 0


def gtest_ok_lines(text):
    return len(re.findall(rb"^\[       OK \] ", text, re.M))


def testrun_counts(text):
    found = re.search(rb"test result: \w+\. (\d+) passed; (\d+) failed; (\d+) ignored;", text)
    return tuple(map(int, found.groups())) if found else None


def ctest_counts(text):
    found = re.search(rb"(\d+)% tests passed, (\d+) tests? failed out of (\d+)", text)
    return (int(found.group(3)) - int(found.group(2)), int(found.group(2))) if found else None


def verify(config, tests):
    """One run whose output is read back; returns a note on what it reported."""
    suite, contender, _ = config.key
    _, outputs = run_together(config.processes, capture=True)
    expect_failures = CRASHES if suite == "crash" else 0
    if contender == "testrun":
        status, text = outputs[0]
        got = testrun_counts(text)
        if got != (tests - expect_failures, expect_failures, 0) or status != (101 if expect_failures else 0):
            sys.exit(f"{config.label}: expected {tests - expect_failures} passed and {expect_failures} failed, "
                     f"got {got} with status {status}:\n{text[-3000:].decode(errors='replace')}")
        return f"{got[0]} passed, {got[1]} failed"
    if contender == "ctest":
        status, text = outputs[0]
        got = ctest_counts(text)
        if got != (tests - expect_failures, expect_failures):
            sys.exit(f"{config.label}: expected {tests - expect_failures} passed and {expect_failures} failed, "
                     f"got {got}:\n{text[-3000:].decode(errors='replace')}")
        return f"{got[0]} passed, {got[1]} failed"
    # GoogleTest's own runs: a crash ends the process, and the results of the tests
    # after it in that process are lost.
    passed = sum(gtest_passed(text) for _, text in outputs)
    reported = sum(gtest_ok_lines(text) for _, text in outputs)
    if expect_failures == 0 and passed != tests:
        sys.exit(f"{config.label}: expected {tests} passed, counted {passed}")
    if expect_failures:
        died = sum(1 for status, _ in outputs if status != 0)
        return f"{reported} passed before {died} of {len(outputs)} processes died; {tests - reported} not reported"
    return f"{passed} passed"


# ---------------------------------------------------------------------------
# The CTest projects


def ctest_project(build, suite, program, env):
    """A CTest project in <build>/bench/gtest_ctest/<suite> with one CTest test per
    GoogleTest test of `program` (gtest_discover_tests, discovered once, before the
    timed runs)."""
    folder = build / "bench" / "gtest_ctest" / suite
    source = folder / "source"
    binary = folder / "build"
    source.mkdir(parents=True, exist_ok=True)
    text = ("cmake_minimum_required(VERSION 3.18)\nproject(gtest_ctest_bench NONE)\nenable_testing()\n"
            "include(GoogleTest)\nadd_executable(program IMPORTED)\n"
            f'set_target_properties(program PROPERTIES IMPORTED_LOCATION "{program}")\n'
            "gtest_discover_tests(program DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60)\n")
    listing = source / "CMakeLists.txt"
    if not listing.exists() or listing.read_text() != text:
        listing.write_text(text)
        shutil.rmtree(binary, ignore_errors=True)
    subprocess.run(["cmake", "-S", str(source), "-B", str(binary)], check=True, stdout=subprocess.DEVNULL,
                   env=clean_environment(env))
    # Discovery runs at the first ctest; its list is kept while the program is unchanged.
    subprocess.run(["ctest", "--test-dir", str(binary), "-N"], check=True, stdout=subprocess.DEVNULL,
                   env=clean_environment(env))
    return binary


# ---------------------------------------------------------------------------
# The measured runs


def calibrate(build):
    """BENCH_WORK_ROUNDS for ~2 ms of CPU per test, from GoogleTest's own times."""
    program = build / "bench" / PROGRAMS["cpu"]
    rounds = 1_000_000
    env = {"BENCH_GTEST_TESTS": str(CALIBRATE_TESTS), "BENCH_WORK_ROUNDS": str(rounds)}
    best = None
    for _ in range(3):
        begin = time.perf_counter()
        subprocess.run(["taskset", "-c", "0", str(program)], env=clean_environment(env), check=True,
                       stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - begin
        best = elapsed if best is None else min(best, elapsed)
    per_test = best / CALIBRATE_TESTS
    return max(1000, int(rounds * 0.002 / per_test))


def suite_configs(args, build, testrun, suite, env):
    program = build / "bench" / PROGRAMS[suite]
    configs = [Config((suite, "serial", None), [(cores(args.first_core, 1) + [str(program)], env)])]
    for n in args.threads:
        pin = cores(args.first_core, n)
        shards = [(pin + [str(program)], dict(env, GTEST_TOTAL_SHARDS=str(n), GTEST_SHARD_INDEX=str(i)))
                  for i in range(n)]
        configs.append(Config((suite, "shards", n), shards))
        configs.append(Config((suite, "ctest", n), [(pin + ["ctest", "--test-dir", str(args.ctest[suite]),
                                                             f"-j{n}"], env)]))
        configs.append(Config((suite, "testrun", n), [(pin + [str(testrun), "--test-threads", str(n),
                                                               str(program)], env)]))
    return configs


def measure(configs, rounds):
    for round_index in range(rounds):
        shift = round_index % max(1, len(configs))
        for config in configs[shift:] + configs[:shift]:
            wall, _ = run_together(config.processes)
            config.walls.append(wall)
        print(f"  round {round_index + 1} of {rounds} done, load average {load_average()}", flush=True)


def process_starts(args, testrun, n, crashes, env):
    """Processes of the crash program that a testrun run on n workers started."""
    program = args.build / "bench" / PROGRAMS["crash"]
    with tempfile.TemporaryDirectory() as folder:
        extra = dict(env, BENCH_PROCESS_LOG=folder, BENCH_CRASHES="1" if crashes else "0")
        _, outputs = run_together([(cores(args.first_core, n) + [str(testrun), "--test-threads", str(n),
                                                                  str(program)], extra)], capture=True)
        return len(os.listdir(folder)), testrun_counts(outputs[0][1])


# ---------------------------------------------------------------------------
# Real suites


SUMMARY = {
    "ran": re.compile(rb"^\[==========\] (\d+) tests? from \d+ test suites? ran", re.M),
    "passed": re.compile(rb"^\[  PASSED  \] (\d+) tests?\.", re.M),
    "failed": re.compile(rb"^\[  FAILED  \] (\d+) tests?, listed below", re.M),
    "skipped": re.compile(rb"^\[  SKIPPED \] (\d+) tests?, listed below", re.M),
    "disabled": re.compile(rb"^  YOU HAVE (\d+) DISABLED TESTS?", re.M),
}


def gtest_counts(text):
    counts = {}
    for key, pattern in SUMMARY.items():
        found = pattern.search(text)
        counts[key] = int(found.group(1)) if found else 0
    return counts


def suite_programs(build):
    """(label, programs) of the real suites, and of the fixed-name stand-in."""
    def executables(folder):
        return sorted(path for path in folder.glob("*") if path.is_file() and os.access(path, os.X_OK)) \
            if folder.is_dir() else []
    real = executables(build / "bench" / "gtest_suites") + executables(build / "tests" / "gtest" / "samples")
    return [("gtest-own", real), ("fixed-names", executables(build / "bench" / "fixed_names"))]


def count_suite(args, testrun, programs):
    """The counts of GoogleTest's own serial runs, and of one testrun run on 4 workers."""
    oracle = {"listed": 0, "passed": 0, "failed": 0, "skipped": 0, "disabled": 0}
    longest = (0, "")
    for program in programs:
        done = subprocess.run([str(program), "--gtest_color=no"], capture_output=True, env=clean_environment(),
                              stdin=subprocess.DEVNULL, check=False, timeout=600)
        for name, milliseconds in re.findall(rb"^\[       OK \] (\S+) \((\d+) ms\)$", done.stdout, re.M):
            longest = max(longest, (int(milliseconds), f"{program.name}::{name.decode()}"))
        for key, value in gtest_counts(done.stdout).items():
            if key != "ran":
                oracle[key] += value
        listing = subprocess.run([str(program), "--gtest_list_tests"], capture_output=True,
                                 env=clean_environment(), check=True).stdout
        oracle["listed"] += sum(1 for line in listing.splitlines() if line.startswith(b"  "))
    _, outputs = run_together([(cores(args.first_core, SUITE_WORKERS) +
                                [str(testrun), "--test-threads", str(SUITE_WORKERS), *map(str, programs)], {})],
                              capture=True)
    status, text = outputs[0]
    got = testrun_counts(text)
    listing = subprocess.run([str(testrun), "--list", *map(str, programs)], capture_output=True,
                             env=clean_environment(), check=False).stdout
    ignored_listing = subprocess.run([str(testrun), "--list", "--ignored", *map(str, programs)], capture_output=True,
                                     env=clean_environment(), check=False).stdout
    disabled = sum(1 for line in ignored_listing.splitlines() if line.endswith(b": test"))
    counts = {"listed": sum(1 for line in listing.splitlines() if line.endswith(b": test")),
              "passed": got[0] if got else -1, "failed": got[1] if got else -1,
              "skipped": (got[2] if got else -1) - disabled, "disabled": disabled}
    return oracle, counts, status, longest


def shard_failures(args, programs):
    """Failed tests when every program runs as 4 GoogleTest shards, all at once."""
    processes = [(cores(args.first_core, SUITE_WORKERS) + [str(program)],
                  {"GTEST_TOTAL_SHARDS": str(SUITE_WORKERS), "GTEST_SHARD_INDEX": str(i)})
                 for program in programs for i in range(SUITE_WORKERS)]
    _, outputs = run_together(processes, capture=True)
    return sum(gtest_counts(text)["failed"] for _, text in outputs)


def real_suites(args, testrun):
    """Each suite: GoogleTest's own serial runs against testrun on 4 workers, counts
    and times. Returns (goal rows, configs)."""
    rows, configs = [], []
    for label, programs in suite_programs(args.build):
        if not programs:
            print(f"{label}: not built (GoogleTest's sources missing), left out")
            continue
        oracle, counts, status, longest = count_suite(args, testrun, programs)
        print(f"{label}: {len(programs)} programs; GoogleTest's own serial runs {oracle}; testrun on "
              f"{SUITE_WORKERS} workers {counts} (status {status}); its longest test, {longest[1]}, "
              f"takes {longest[0]} ms in GoogleTest's own run")
        if label == "fixed-names":
            print(f"{label}: as {SUITE_WORKERS} GoogleTest shards per program at once, "
                  f"{shard_failures(args, programs)} tests failed")
        rows.append((f"{label}, testrun {SUITE_WORKERS} workers: counts", "= serial",
                     "same" if counts == oracle else "DIFFER", counts == oracle))
        serial = Config((label, "serial", None), [])
        ours = Config((label, "testrun", SUITE_WORKERS),
                      [(cores(args.first_core, SUITE_WORKERS) + [str(testrun), "--test-threads", str(SUITE_WORKERS),
                                                                 *map(str, programs)], {})])
        for round_index in range(args.rounds):
            for config in ([serial, ours] if round_index % 2 == 0 else [ours, serial]):
                if config is serial:
                    begin = time.perf_counter()
                    for program in programs:
                        run_together([(cores(args.first_core, 1) + [str(program)], {})])
                    serial.walls.append(time.perf_counter() - begin)
                else:
                    config.walls.append(run_together(config.processes)[0])
        configs += [serial, ours]
    return rows, configs


# ---------------------------------------------------------------------------
# Report


def ratio(by_key, top, bottom):
    if top not in by_key or bottom not in by_key:
        return None
    return statistics.median(a / b for a, b in zip(by_key[top].walls, by_key[bottom].walls))


def print_table(configs):
    print(f"| {'configuration':<24} | {'median ms':>10} | {'min ms':>9} | {'max ms':>9} |")
    print(f"|{'-' * 26}|{'-' * 12}|{'-' * 11}|{'-' * 11}|")
    for config in configs:
        walls = [wall * 1000 for wall in config.walls]
        print(f"| {config.label:<24} | {statistics.median(walls):10.1f} | {min(walls):9.1f} | {max(walls):9.1f} |")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=Path(__file__).resolve().parents[1] / "build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=lambda text: sorted({int(part) for part in text.split(",")}),
                        default=[2, 4, 8])
    parser.add_argument("--tests", type=int, default=1000)
    parser.add_argument("--first-core", type=int, default=0, help="the first core of every taskset range")
    parser.add_argument("--only", type=lambda text: text.split(","), default=["trivial", "cpu", "crash", "suites"])
    parser.add_argument("--smoke", action="store_true", help="100 tests, one round")
    args = parser.parse_args()
    if args.smoke:
        args.tests, args.rounds = 100, 1
    args.build = args.build.resolve()
    usable = os.sched_getaffinity(0)
    args.threads = [n for n in args.threads if all(core in usable for core in range(args.first_core,
                                                                                      args.first_core + n))]
    if not args.threads:
        sys.exit("no thread count fits the cores this process may use")
    if args.tests < 2 * CRASHES * 10 and "crash" in args.only:
        args.only = [part for part in args.only if part != "crash"]
        print(f"fewer than {2 * CRASHES * 10} tests: the crash suite is left out")
    testrun = args.build / "bin" / "testrun"
    missing = [path for path in [testrun] + [args.build / "bench" / name for name in PROGRAMS.values()]
               if not path.exists()]
    if missing:
        sys.exit(f"missing: {', '.join(map(str, missing))} (build with GoogleTest installed)")

    print(f"{datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC; {os.cpu_count()} processors; cores from "
          f"{args.first_core}; threads {','.join(map(str, args.threads))}; load average before: {load_average()}")
    work = os.environ.get("BENCH_WORK_ROUNDS") or str(calibrate(args.build))
    print(f"CPU-bound tests: {work} rounds of bench/cpu_work.h each (~2 ms)")
    base = {"BENCH_GTEST_TESTS": str(args.tests), "BENCH_WORK_ROUNDS": work}

    configs = []
    args.ctest = {}
    for suite in ("trivial", "cpu", "crash"):
        if suite in args.only:
            args.ctest[suite] = ctest_project(args.build, suite, args.build / "bench" / PROGRAMS[suite], base)
            configs += suite_configs(args, args.build, testrun, suite, base)
    notes = {}
    for config in configs:
        notes[config.key] = verify(config, args.tests)
    goals = []
    starts = {}
    if "crash" in args.only:
        for n in args.threads:
            with_crashes, counts = process_starts(args, testrun, n, True, base)
            without, clean_counts = process_starts(args, testrun, n, False, base)
            starts[n] = (with_crashes, without, counts)
            goals.append((f"crash {args.tests}, {n} workers: failures", f"= {CRASHES}",
                          f"{counts[1] if counts else '?'}", counts is not None and counts[1] == CRASHES))
            goals.append((f"crash {args.tests}, {n} workers: process starts", f"<= {without} + {CRASHES}",
                          f"{with_crashes} (without crashes {without})", with_crashes <= without + CRASHES))
    started = time.perf_counter()
    print(f"{len(configs)} configurations, {args.rounds} interleaved rounds", flush=True)
    measure(configs, args.rounds)
    suite_rows, suite_configs_measured = real_suites(args, testrun) if "suites" in args.only else ([], [])
    print(f"measured in {time.perf_counter() - started:.0f} s; load average after: {load_average()}\n")

    print_table(configs + suite_configs_measured)
    print()
    for key, note in notes.items():
        suite, contender, n = key
        if suite == "crash":
            print(f"crash {contender}{' ' + str(n) if n else ''}: {note}")
    for n, (with_crashes, without, _) in starts.items():
        print(f"crash, testrun {n} workers: {with_crashes} process starts, {without} without the crashes")
    print()

    by_key = {config.key: config for config in configs + suite_configs_measured}

    def add(figure, goal, value):
        goals.append((figure, f"<= {goal:g}x", "not measured" if value is None else f"{value:.3f}x",
                      value is not None and value <= goal))

    if "trivial" in args.only and 4 in args.threads:
        add(f"trivial {args.tests}, testrun 4 workers / serial", 2.0,
            ratio(by_key, ("trivial", "testrun", 4), ("trivial", "serial", None)))
        add(f"trivial {args.tests}, testrun 4 workers / ctest -j4", 0.1,
            ratio(by_key, ("trivial", "testrun", 4), ("trivial", "ctest", 4)))
    if "cpu" in args.only:
        for n in args.threads:
            if n != 4:
                add(f"cpu {args.tests}, testrun {n} workers / {n} shards", 1.05,
                    ratio(by_key, ("cpu", "testrun", n), ("cpu", "shards", n)))
    goals.extend(suite_rows)
    for label, _ in suite_programs(args.build):
        if (label, "serial", None) in by_key:
            add(f"{label}, testrun {SUITE_WORKERS} workers / serial", 0.3,
                ratio(by_key, (label, "testrun", SUITE_WORKERS), (label, "serial", None)))
    print(f"| {'figure':<46} | {'goal':<11} | {'measured':<28} | met |")
    print(f"|{'-' * 48}|{'-' * 13}|{'-' * 30}|-----|")
    for figure, goal, measured, met in goals:
        print(f"| {figure:<46} | {goal:<11} | {measured:<28} | {'yes' if met else 'NO':<3} |")


if __name__ == "__main__":
    main()
