#!/usr/bin/env python3
"""Compile time of one translation unit of 1,000 tests, each with three checks (an
equality, an ordering and a checked expression), written four ways: registered with
TESTRUN_TEST, as today's hand-written table of test_case entries, for doctest
(Debian's doctest-dev) and for GoogleTest (libgtest-dev). Each file is compiled with
g++ -O2 under /usr/bin/time -v in interleaved rounds (every form once per round); the
table shows the median seconds, the median peak compiler memory and the object size,
then each round's figures and its ratios. Then the registered program and the table
program are linked against the runner and run in alternation, and their median run
times compared.

Usage: bench/compile_time.py [build folder] [rounds] [--record FILE] [--no-run]

The build folder holds the runner's libraries (cmake --build <build> --target testrun
testrun_main). --record FILE appends each round to FILE (JSON lines) and reports the
median over every round in it, so that rounds taken by separate invocations combine;
--no-run leaves out the run-time comparison."""

import argparse
import json
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TESTS = 1000
COMPILER = ["g++", "-std=c++20", "-O2", "-I", str(ROOT)]

# The value each test checks comes from a function the optimiser does not see through.
INPUT = "[[gnu::noinline]] int input(int value) { return value; }\n"


def test_bodies(write_test):
    return "".join(write_test(i) for i in range(TESTS))


def registered():
    return '#include "testrun/testrun.h"\n\n' + INPUT + test_bodies(lambda i: f"""
TESTRUN_TEST(test_{i:04}) {{
  const int value = input({i});
  testrun::check_eq(value + 1, {i + 1});
  testrun::check_lt(value, {i + 1});
  TESTRUN_CHECK(value * 2 == {2 * i});
}}
""")


def table():
    rows = "".join(f'    testrun::test_case("test_{i:04}", test_{i:04}),\n' for i in range(TESTS))
    return ('#include "testrun/check/check.h"\n#include "testrun/run/entry.h"\n\n' + INPUT +
            test_bodies(lambda i: f"""
void test_{i:04}() {{
  const int value = input({i});
  testrun::check_eq(value + 1, {i + 1});
  testrun::check(value < {i + 1}, "value < {i + 1}");
  testrun::check(value * 2 == {2 * i}, "value * 2 == {2 * i}");
}}
""") + "\nconst testrun::TestDescriptor registry[] = {\n" + rows +
            "};\n\nint main() { testrun::run_registry(registry); }\n")


def doctest():
    return "#include <doctest/doctest.h>\n\n" + INPUT + test_bodies(lambda i: f"""
TEST_CASE("test_{i:04}") {{
  const int value = input({i});
  REQUIRE_EQ(value + 1, {i + 1});
  REQUIRE_LT(value, {i + 1});
  REQUIRE(value * 2 == {2 * i});
}}
""")


def googletest():
    return "#include <gtest/gtest.h>\n\n" + INPUT + test_bodies(lambda i: f"""
TEST(Bench, test_{i:04}) {{
  const int value = input({i});
  ASSERT_EQ(value + 1, {i + 1});
  ASSERT_LT(value, {i + 1});
  ASSERT_TRUE(value * 2 == {2 * i});
}}
""")


FORMS = [("registered (TESTRUN_TEST)", "registered", registered),
         ("table (test_case)", "table", table),
         ("doctest 2.4", "doctest", doctest),
         ("GoogleTest 1.12", "googletest", googletest)]


def compile_once(source, obj):
    """(seconds, peak KiB) of one compilation, from /usr/bin/time -v."""
    done = subprocess.run(["/usr/bin/time", "-v", *COMPILER, "-c", str(source), "-o", str(obj)],
                          capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"compiling {source.name} failed:\n{done.stderr[-4000:]}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", done.stderr)
    hours, minutes, seconds = wall.groups()
    elapsed = int(hours or 0) * 3600 + int(minutes) * 60 + float(seconds)
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr).group(1))
    return elapsed, peak


def run_time(program):
    start = time.perf_counter()
    done = subprocess.run([str(program)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"{program.name} failed with status {done.returncode}")
    return elapsed


def compile_round(sources, work):
    """One round, every form once: form -> [seconds, peak KiB, object bytes], and the
    load average before it."""
    record = {"load": load_average()}
    for _, stem, _ in FORMS:
        obj = work / f"{stem}.o"
        seconds, peak = compile_once(sources[stem], obj)
        record[stem] = [seconds, peak, obj.stat().st_size]
    return record


def load_average():
    with open("/proc/loadavg", encoding="ascii") as loadavg:
        return float(loadavg.read().split()[0])


def report_compile(records):
    print(f"One translation unit of {TESTS} tests x 3 checks, g++ -O2, median of {len(records)} interleaved rounds:")
    print(f"| {'form':<26} | compile s | peak MiB | object KiB |")
    print(f"|{'-' * 28}|-----------|----------|------------|")
    for title, stem, _ in FORMS:
        figures = [record[stem] for record in records]
        print(f"| {title:<26} | {statistics.median(f[0] for f in figures):9.2f} | "
              f"{statistics.median(f[1] for f in figures) / 1024:8.1f} | "
              f"{statistics.median(f[2] for f in figures) / 1024:10.0f} |")
    print("\nEach round (seconds / peak MiB; load average before the round), and the registered form's")
    print("compile time as a share of each other form's:")
    for number, record in enumerate(records, 1):
        figures = "  ".join(f"{stem} {record[stem][0]:.2f} s / {record[stem][1] / 1024:.0f} MiB"
                            for _, stem, _ in FORMS)
        ratios = "  ".join(f"/{stem} {record['registered'][0] / record[stem][0]:.2f}"
                           for _, stem, _ in FORMS if stem != "registered")
        print(f"  round {number} (load {record['load']:.2f}): {figures}")
        print(f"           registered {ratios}")


def report_run_time(work, libraries, runs):
    programs = {}
    for stem, libs in (("registered", libraries), ("table", libraries[1:])):
        programs[stem] = work / stem
        subprocess.run(["g++", "-O2", "-o", str(programs[stem]), str(work / f"{stem}.o"),
                        *map(str, libs), "-pthread"], check=True)
    times = {stem: [] for stem in programs}
    for _ in range(runs):
        for stem, program in programs.items():
            times[stem].append(run_time(program))
    print(f"\nRun time of the {TESTS} tests, default options, median of {runs} interleaved runs:")
    for stem in programs:
        print(f"  {stem:<10} {statistics.median(times[stem]) * 1000:8.1f} ms")
    ratios = [r / t for r, t in zip(times["registered"], times["table"])]
    print(f"  registered / table per pair of runs: median {statistics.median(ratios):.3f}, "
          f"range {min(ratios):.3f} to {max(ratios):.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=str(ROOT / "build"))
    parser.add_argument("rounds", nargs="?", type=int, default=3)
    parser.add_argument("--record", type=Path, help="append the rounds to this file and report all of its rounds")
    parser.add_argument("--no-run", action="store_true", help="leave out the run-time comparison")
    args = parser.parse_args()
    if args.rounds < 1:
        sys.exit("rounds must be at least 1")
    build = Path(args.build).resolve()
    libraries = [build / "testrun" / "libtestrun_main.a", build / "testrun" / "libtestrun.a"]
    for library in libraries:
        if not library.exists():
            sys.exit(f"{library} is missing: cmake --build {build} --target testrun testrun_main")
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        sources = {}
        for _, stem, generate in FORMS:
            sources[stem] = work / f"{stem}.cpp"
            sources[stem].write_text(generate())
        records = [compile_round(sources, work) for _ in range(args.rounds)]
        if args.record:
            with args.record.open("a", encoding="utf-8") as out:
                for record in records:
                    out.write(json.dumps(record) + "\n")
            with args.record.open(encoding="utf-8") as recorded:
                records = [json.loads(line) for line in recorded if line.strip()]
        report_compile(records)
        if not args.no_run:
            report_run_time(work, libraries, max(5, args.rounds * 3))


if __name__ == "__main__":
    main()
