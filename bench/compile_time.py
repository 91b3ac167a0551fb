#!/usr/bin/env python3
"""Compile time of one translation unit of 1,000 tests, each with three checks (an
equality, an ordering and a checked expression), written four ways: registered with
TESTRUN_TEST, as today's hand-written table of test_case entries, for doctest
(Debian's doctest-dev) and for GoogleTest (libgtest-dev). Then the small files that
users compile most often: a file that only includes the public header, and a file of
10 such tests, for the runner, doctest and GoogleTest (each framework's test file
as a project compiles it: doctest's and GoogleTest's own main and implementation are
compiled once elsewhere, as the runner's testrun_main is). Each file is compiled with
g++ -O2 under /usr/bin/time -v in interleaved rounds (every form once per round); the
tables show the median seconds, the median peak compiler memory and the object size
(and, for the small files, the preprocessed line count), then each round's figures
and its ratios. Then the registered program and the table program are linked against
the runner and run in alternation, and their median run times compared.

Usage: bench/compile_time.py [build folder] [rounds] [--record FILE] [--no-run] [--only large|small]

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


def test_bodies(write_test, count=TESTS):
    return "".join(write_test(i) for i in range(count))


def registered(count=TESTS):
    return '#include "testrun/testrun.h"\n\n' + INPUT + test_bodies(lambda i: f"""
TESTRUN_TEST(test_{i:04}) {{
  const int value = input({i});
  testrun::check_eq(value + 1, {i + 1});
  testrun::check_lt(value, {i + 1});
  TESTRUN_CHECK(value * 2 == {2 * i});
}}
""", count)


def table():
    rows = "".join(f'    testrun::test_case("test_{i:04}", test_{i:04}),\n' for i in range(TESTS))
    return ('#include "testrun/table.h"\n\n' + INPUT +
            test_bodies(lambda i: f"""
void test_{i:04}() {{
  const int value = input({i});
  testrun::check_eq(value + 1, {i + 1});
  testrun::check(value < {i + 1}, "value < {i + 1}");
  testrun::check(value * 2 == {2 * i}, "value * 2 == {2 * i}");
}}
""") + "\nconst testrun::TestDescriptor registry[] = {\n" + rows +
            "};\n\nint main() { testrun::run_registry(registry); }\n")


def doctest(count=TESTS):
    return "#include <doctest/doctest.h>\n\n" + INPUT + test_bodies(lambda i: f"""
TEST_CASE("test_{i:04}") {{
  const int value = input({i});
  REQUIRE_EQ(value + 1, {i + 1});
  REQUIRE_LT(value, {i + 1});
  REQUIRE(value * 2 == {2 * i});
}}
""", count)


def googletest(count=TESTS):
    return "#include <gtest/gtest.h>\n\n" + INPUT + test_bodies(lambda i: f"""
TEST(Bench, test_{i:04}) {{
  const int value = input({i});
  ASSERT_EQ(value + 1, {i + 1});
  ASSERT_LT(value, {i + 1});
  ASSERT_TRUE(value * 2 == {2 * i});
}}
""", count)


SMALL_TESTS = 10

LARGE_FORMS = [("registered (TESTRUN_TEST)", "registered", registered),
               ("table (test_case)", "table", table),
               ("doctest 2.4", "doctest", doctest),
               ("GoogleTest 1.12", "googletest", googletest)]

SMALL_FORMS = [("public header only", "header", lambda: '#include "testrun/testrun.h"\n'),
               ("doctest header only", "doctest_header", lambda: "#include <doctest/doctest.h>\n"),
               ("GoogleTest header only", "googletest_header", lambda: "#include <gtest/gtest.h>\n"),
               (f"{SMALL_TESTS} tests, registered", "registered_small", lambda: registered(SMALL_TESTS)),
               (f"{SMALL_TESTS} tests, doctest", "doctest_small", lambda: doctest(SMALL_TESTS)),
               (f"{SMALL_TESTS} tests, GoogleTest", "googletest_small", lambda: googletest(SMALL_TESTS))]

# Per round, the runner's form as a share of each other framework's (numerator, denominators).
LARGE_RATIOS = ("registered", ["table", "doctest", "googletest"])
SMALL_RATIOS = [("header", ["doctest_header", "googletest_header"]),
                ("registered_small", ["doctest_small", "googletest_small"])]

FORMS = LARGE_FORMS + SMALL_FORMS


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


def compile_round(sources, work, forms):
    """One round, every form once: form -> [seconds, peak KiB, object bytes], and the
    load average before it."""
    record = {"load": load_average()}
    for _, stem, _ in forms:
        obj = work / f"{stem}.o"
        seconds, peak = compile_once(sources[stem], obj)
        record[stem] = [seconds, peak, obj.stat().st_size]
    return record


def load_average():
    with open("/proc/loadavg", encoding="ascii") as loadavg:
        return float(loadavg.read().split()[0])


def preprocessed_lines(source):
    done = subprocess.run([*COMPILER, "-E", str(source)], capture_output=True, text=True, check=True)
    return done.stdout.count("\n")


def report_compile(records, forms, ratios, heading, lines=None):
    records = [record for record in records if all(stem in record for _, stem, _ in forms)]
    if not records:
        return
    print(f"{heading}, g++ -O2, median of {len(records)} interleaved rounds:")
    extra = " | lines" if lines else ""
    print(f"| {'form':<26} | compile s | peak MiB | object KiB{extra} |")
    print(f"|{'-' * 28}|-----------|----------|------------{'|-------' if lines else ''}|")
    for title, stem, _ in forms:
        figures = [record[stem] for record in records]
        row = (f"| {title:<26} | {statistics.median(f[0] for f in figures):9.2f} | "
               f"{statistics.median(f[1] for f in figures) / 1024:8.1f} | "
               f"{statistics.median(f[2] for f in figures) / 1024:10.0f}")
        if lines:
            row += f" | {lines[stem]:>5}"
        print(row + " |")
    print("\nEach round (seconds / peak MiB; load average before the round), and the runner's")
    print("compile time as a share of each other form's:")
    for number, record in enumerate(records, 1):
        figures = "  ".join(f"{stem} {record[stem][0]:.2f} s / {record[stem][1] / 1024:.0f} MiB"
                            for _, stem, _ in forms)
        print(f"  round {number} (load {record['load']:.2f}): {figures}")
        for numerator, denominators in ratios:
            shares = "  ".join(f"/{stem} {record[numerator][0] / record[stem][0]:.2f}" for stem in denominators)
            print(f"           {numerator} {shares}")
    print()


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
    parser.add_argument("--only", choices=["large", "small"], help="compile only the large or the small files")
    args = parser.parse_args()
    if args.rounds < 1:
        sys.exit("rounds must be at least 1")
    build = Path(args.build).resolve()
    libraries = [build / "testrun" / "libtestrun_main.a", build / "testrun" / "libtestrun.a"]
    for library in libraries:
        if not library.exists():
            sys.exit(f"{library} is missing: cmake --build {build} --target testrun testrun_main")
    forms = {"large": LARGE_FORMS, "small": SMALL_FORMS}.get(args.only, FORMS)
    with tempfile.TemporaryDirectory() as folder:
        work = Path(folder)
        sources = {}
        for _, stem, generate in forms:
            sources[stem] = work / f"{stem}.cpp"
            sources[stem].write_text(generate())
        records = [compile_round(sources, work, forms) for _ in range(args.rounds)]
        if args.record:
            with args.record.open("a", encoding="utf-8") as out:
                for record in records:
                    out.write(json.dumps(record) + "\n")
            with args.record.open(encoding="utf-8") as recorded:
                records = [json.loads(line) for line in recorded if line.strip()]
        if args.only != "small":
            report_compile(records, LARGE_FORMS, [LARGE_RATIOS],
                           f"One translation unit of {TESTS} tests x 3 checks")
        if args.only != "large":
            lines = {stem: preprocessed_lines(sources[stem]) for _, stem, _ in SMALL_FORMS}
            report_compile(records, SMALL_FORMS, SMALL_RATIOS,
                           f"The public header alone and {SMALL_TESTS} tests x 3 checks", lines)
        if not args.no_run and args.only != "small":
            report_run_time(work, libraries, max(5, args.rounds * 3))


if __name__ == "__main__":
    main()
