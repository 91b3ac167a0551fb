#!/usr/bin/env python3
"""The runner's cost per test, side by side with its floors and with GoogleTest.

Runs every program below once per round, in an order that rotates from round to
round, and prints medians and per-round ratios, then the table of goals.

    bench/runner_overhead.py [build folder] [--rounds N]

Programs (all in <build>/bench unless noted): thread_floor (1,000 bare threads,
two in flight, default stacks), runner_overhead_bench (the runner on generated
tests: trivial, or the fixed CPU work of bench/cpu_work.h), gtest_cpu_tests (the
same CPU work in GoogleTest, serially and as two shard processes at once),
<build>/cli_parse (the 43-case suite) against gtest_cli_parse (the same 43 case
functions in GoogleTest), one_line (a C++ program that only writes one line), and
grammar_bench (Google Benchmark) for the grammar's parse time; then the peak
memory of passing tests that write 1 MiB each, per report format.
BENCH_WORK_ROUNDS sets the CPU work per test (by default calibrated once to about
2 ms)."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TRIVIAL = 1000
MANY = 10000


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=Path(__file__).resolve().parents[1] / "build", type=Path)
    parser.add_argument("--rounds", type=int, default=7)
    return parser.parse_args()


def programs(build):
    bench = build / "bench"
    runner = str(bench / "runner_overhead_bench")
    gtest = str(bench / "gtest_cpu_tests")
    cpu = {"RUNNER_BENCH_TESTS": str(TRIVIAL), "RUNNER_BENCH_CPU": "1"}
    shard = {"GTEST_BENCH_TESTS": str(TRIVIAL), "GTEST_TOTAL_SHARDS": "2"}
    # name -> processes started together: (argv, extra environment)
    return {
        "floor": [([str(bench / "thread_floor")], {"THREAD_FLOOR_COUNT": str(TRIVIAL)})],
        "trivial_1k": [([runner], {"RUNNER_BENCH_TESTS": str(TRIVIAL)})],
        "trivial_10k": [([runner], {"RUNNER_BENCH_TESTS": str(MANY)})],
        "empty_run": [([runner], {"RUNNER_BENCH_TESTS": "0"})],
        "one_line": [([str(bench / "one_line")], {})],
        "cpu_1_thread": [([runner, "--test-threads", "1"], cpu)],
        "cpu_2_threads": [([runner, "--test-threads", "2"], cpu)],
        "gtest_cpu_serial": [([gtest], {"GTEST_BENCH_TESTS": str(TRIVIAL)})],
        "gtest_cpu_2_shards": [([gtest], dict(shard, GTEST_SHARD_INDEX="0")),
                               ([gtest], dict(shard, GTEST_SHARD_INDEX="1"))],
        "suite_43": [([str(build / "cli_parse")], {})],
        "gtest_suite_43": [([str(bench / "gtest_cli_parse")], {})],
    }


def start(processes, wrap=()):
    return [subprocess.Popen([*wrap, *argv], env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL) for argv, env in processes]


def wait_all(started):
    for process in started:
        if process.wait() != 0:
            sys.exit(f"run failed: {process.args}")


def run_once(processes):
    """Wall time (s) until every process started together has ended."""
    begin = time.perf_counter()
    wait_all(start(processes))
    return time.perf_counter() - begin


def peak_memory(processes):
    """The largest peak resident memory (KiB) of processes started together, as
    /usr/bin/time reports it (a child's own figure: the rusage a Python parent
    sees starts from the parent's size)."""
    with tempfile.TemporaryDirectory() as folder:
        outputs = [Path(folder) / str(i) for i in range(len(processes))]
        started = [start([process], ["/usr/bin/time", "-f", "%M", "-o", str(output)])[0]
                   for process, output in zip(processes, outputs)]
        wait_all(started)
        return max(int(output.read_text().split()[-1]) for output in outputs)


def interleaved(table, rounds):
    names = list(table)
    walls = {name: [] for name in names}
    for round_index in range(rounds):
        shift = round_index % len(names)
        for name in names[shift:] + names[:shift]:
            walls[name].append(run_once(table[name]))
    peaks = {name: statistics.median(peak_memory(table[name]) for _ in range(3)) for name in names}
    return walls, peaks


def output_memory(build):
    """Peak memory of 1,000 passing tests that write 1 MiB each, per report format:
    output of passing tests is not kept once reported (unless --show-output asks for
    it), so it stays near one test's output per running thread."""
    runner = str(build / "bench" / "runner_overhead_bench")
    writing = {"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_OUTPUT_BYTES": str(1 << 20), "TESTRUN_UNSTABLE": "1"}
    for report in ("pretty", "terse", "json", "junit"):
        peak = peak_memory([([runner, "-Z", "unstable-options", "--format", report], writing)])
        print(f"  1000 passing tests writing 1 MiB each, --format {report}: peak memory {peak / 1024:.1f} MiB")


def grammar_parse_times(build):
    result = subprocess.run([str(build / "bench" / "grammar_bench"), "--benchmark_format=json",
                             "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                            capture_output=True, text=True, check=True)
    times = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            times[entry["run_name"]] = entry["cpu_time"]
    return times


def calibrated_rounds(build):
    """Rounds of the CPU work that take about 2 ms here, as the runner's program measures them."""
    calibrate = dict(os.environ, RUNNER_BENCH_CALIBRATE="1")
    out = subprocess.run([str(build / "bench" / "runner_overhead_bench")], env=calibrate,
                         capture_output=True, text=True, check=True)
    return out.stdout.strip()


def ratio_text(walls, top, bottom):
    ratios = [a / b for a, b in zip(walls[top], walls[bottom])]
    return statistics.median(ratios), f"{statistics.median(ratios):.2f}x (rounds {min(ratios):.2f}-{max(ratios):.2f})"


def main():
    arguments = parse_arguments()
    # The runner's program and GoogleTest's run the very same work per test: about
    # 2 ms of it on this machine, calibrated once, unless BENCH_WORK_ROUNDS gives it.
    if "BENCH_WORK_ROUNDS" not in os.environ:
        os.environ["BENCH_WORK_ROUNDS"] = calibrated_rounds(arguments.build)
    print(f"CPU work per test: {os.environ['BENCH_WORK_ROUNDS']} rounds")
    table = programs(arguments.build)
    print(f"{arguments.rounds} interleaved rounds; medians, and per-round ratios with their range\n")
    walls, peaks = interleaved(table, arguments.rounds)
    median = {name: statistics.median(values) for name, values in walls.items()}
    peak = peaks
    spread = {name: (max(values) - min(values)) / statistics.median(values) for name, values in walls.items()}
    print(f"{'program':<20} {'median':>10} {'spread':>8} {'peak memory':>12}")
    for name in table:
        print(f"{name:<20} {median[name] * 1000:>8.1f} ms {spread[name] * 100:>6.0f} % {peak[name] / 1024:>8.1f} MiB")

    startup = median["empty_run"]
    print()
    for name, count in (("floor", TRIVIAL), ("trivial_1k", TRIVIAL), ("trivial_10k", MANY)):
        print(f"{name:<20} {(median[name] - (median['one_line'] if name == 'floor' else startup)) / count * 1e6:6.1f} us per "
              f"thread or test beyond start-up")
    print(f"CPU-bound speed-up from 1 to 2 threads: runner {median['cpu_1_thread'] / median['cpu_2_threads']:.2f}x, "
          f"GoogleTest serial vs 2 shards {median['gtest_cpu_serial'] / median['gtest_cpu_2_shards']:.2f}x")
    print(f"CPU work per test (runner, 1 thread): {(median['cpu_1_thread'] - startup) / TRIVIAL * 1000:.2f} ms")

    grammar = grammar_parse_times(arguments.build)
    print("\ngrammar parse time (Google Benchmark, median of 5):")
    for name, cpu_time in grammar.items():
        print(f"  {name:<32} {cpu_time:8.0f} ns")

    per_test_kib = (peak["trivial_10k"] - peak["empty_run"]) / MANY
    trivial, trivial_text = ratio_text(walls, "trivial_1k", "floor")
    suite, suite_text = ratio_text(walls, "suite_43", "gtest_suite_43")
    cpu, cpu_text = ratio_text(walls, "cpu_2_threads", "gtest_cpu_2_shards")
    start, start_text = ratio_text(walls, "empty_run", "one_line")
    rows = [
        ("1,000 trivial tests vs bare-thread floor", "<= 0.60x", trivial_text, trivial <= 0.60),
        ("43-case suite vs GoogleTest", "<= 0.30x", suite_text, suite <= 0.30),
        ("43-case suite peak memory vs GoogleTest", "<= 1.00x",
         f"{peak['suite_43'] / 1024:.1f} vs {peak['gtest_suite_43'] / 1024:.1f} MiB",
         peak["suite_43"] <= peak["gtest_suite_43"]),
        ("1,000 CPU-bound, 2 threads vs GoogleTest 2 shards", "<= 1.03x", cpu_text, cpu <= 1.03),
        ("peak memory per test (10,000 trivial)", "~1 KiB", f"{per_test_kib:.2f} KiB", per_test_kib <= 1.5),
        ("start-up vs one-line C++ program", "<= 1.15x", start_text, start <= 1.15),
    ]
    print("\npeak memory of passing tests' output:")
    output_memory(arguments.build)

    print("\ngoals:")
    print(f"  {'figure':<52} {'goal':<9} {'measured':<28} met")
    for figure, goal, measured, met in rows:
        print(f"  {figure:<52} {goal:<9} {measured:<28} {'yes' if met else 'NO'}")


if __name__ == "__main__":
    main()
