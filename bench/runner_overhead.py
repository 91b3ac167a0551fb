#!/usr/bin/env python3
"""Measures the runner's own cost per test with bench/runner_overhead_bench:
wall time and peak memory of runs of N trivial tests against the floor of
spawning and joining one thread, the speed-up of CPU-bound tests on two
threads, and the peak memory of passing tests that write 1 MiB each, per report
format. Usage: bench/runner_overhead.py [build folder]"""

import os
import subprocess
import sys
import time
from pathlib import Path

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "build")
PROGRAM = BUILD / "bench" / "runner_overhead_bench"


def timed(env, args=(), repeats=3):
    """Best wall time (s) and its peak resident memory (KiB) over `repeats` runs."""
    best = None
    for _ in range(repeats):
        start = time.perf_counter()
        process = subprocess.Popen([str(PROGRAM), *args], env=dict(os.environ, **env),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"run failed: {env} {args}")
        if best is None or elapsed < best[0]:
            best = (elapsed, usage.ru_maxrss)
    return best


def main():
    floor = min(int(subprocess.run([str(PROGRAM)], env=dict(os.environ, RUNNER_BENCH_FLOOR="10000"),
                                   capture_output=True, text=True, check=True).stdout) for _ in range(3))
    print(f"thread spawn + join floor: {floor / 1000:.1f} us per thread")
    empty, empty_rss = timed({"RUNNER_BENCH_TESTS": "0"})
    for count in (1000, 10000):
        wall, rss = timed({"RUNNER_BENCH_TESTS": str(count)})
        per_test = (wall - empty) / count * 1e6
        print(f"{count:>6} trivial tests, default options: {wall:.3f} s, {per_test:.1f} us per test "
              f"({per_test / (floor / 1000):.2f}x the floor), peak memory {rss / 1024:.1f} MiB "
              f"(empty run {empty_rss / 1024:.1f} MiB)")
    one, _ = timed({"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_CPU": "1"}, ["--test-threads", "1"], 1)
    two, _ = timed({"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_CPU": "1"}, ["--test-threads", "2"], 1)
    print(f"  1000 tests of ~2 ms CPU work: {one:.2f} s on 1 thread, {two:.2f} s on 2 threads, "
          f"speed-up {one / two:.2f}x")
    # Output of passing tests is not kept once reported (unless --show-output asks
    # for it), so peak memory stays near one test's output per running thread.
    writing = {"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_OUTPUT_BYTES": str(1 << 20), "TESTRUN_UNSTABLE": "1"}
    for report in ("pretty", "terse", "json", "junit"):
        _, rss = timed(writing, ["-Z", "unstable-options", "--format", report], 1)
        print(f"  1000 passing tests writing 1 MiB each, --format {report}: peak memory {rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
