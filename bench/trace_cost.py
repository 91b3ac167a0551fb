#!/usr/bin/env python3
"""Measures what the run's trace (TESTRUN_TRACE) costs on a run of N trivial tests of
bench/runner_overhead_bench: the wall time added by the JSON and the SVG forms and
the size of each file. Rounds interleave the three kinds of run and the medians are
shown, so that a busy machine disturbs each kind alike.
Usage: bench/trace_cost.py [build folder] [tests, default 10000] [rounds, default 7]"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "build")
TESTS = sys.argv[2] if len(sys.argv) > 2 else "10000"
ROUNDS = int(sys.argv[3]) if len(sys.argv) > 3 else 7
PROGRAM = BUILD / "bench" / "runner_overhead_bench"


def measured(extra):
    """Wall time and CPU time (user + system) of one run, in seconds."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("TESTRUN_")}
    env.update(extra, RUNNER_BENCH_TESTS=TESTS)
    start = time.perf_counter()
    process = subprocess.Popen([str(PROGRAM)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"run failed: {extra}")
    return elapsed, usage.ru_utime + usage.ru_stime


def main():
    with tempfile.TemporaryDirectory() as folder:
        kinds = {"no trace": {}, "json": {"TESTRUN_TRACE": f"{folder}/run.json"},
                 "svg": {"TESTRUN_TRACE": f"{folder}/run.svg"}}
        walls = {name: [] for name in kinds}
        cpus = {name: [] for name in kinds}
        for _ in range(ROUNDS):
            for name, extra in kinds.items():
                elapsed, cpu = measured(extra)
                walls[name].append(elapsed)
                cpus[name].append(cpu)
        base, base_cpu = statistics.median(walls["no trace"]), statistics.median(cpus["no trace"])
        print(f"{TESTS} trivial tests, medians of {ROUNDS} interleaved rounds:")
        print(f"  no trace: wall {base:.3f} s, cpu {base_cpu:.3f} s")
        for name in ("json", "svg"):
            median, cpu = statistics.median(walls[name]), statistics.median(cpus[name])
            size = Path(kinds[name]["TESTRUN_TRACE"]).stat().st_size
            print(f"  {name:>8}: wall {median:.3f} s ({(median - base) * 1000:+.0f} ms), "
                  f"cpu {cpu:.3f} s ({(cpu - base_cpu) * 1000:+.0f} ms), file {size / 1e6:.2f} MB")


if __name__ == "__main__":
    main()
