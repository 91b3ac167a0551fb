#!/usr/bin/env python3
"""Measures worker isolation (TESTRUN_ISOLATION=worker) with
bench/runner_overhead_bench:

- 1,000 trivial tests and 1,000 tests of about 2 ms CPU each on two threads,
  worker against thread mode;
- 1,000 trivial tests of which every 100th ends its process with SIGSEGV, worker
  mode against process mode, and against the same worker run without crashes; each
  crashing run must end with 10 failures out of 1,000;
- what one crash costs beyond the same run without crashes, on two threads and on
  one, beside what a worker start costs: a worker is a process forked by the
  spawner, as process mode forks one per test, so one start (with the process's
  first test and its end) is measured as process mode's own cost per trivial test
  on one thread (less its empty run).

The CPU work of a ~2 ms test is calibrated once, here, and handed to every run.
Every configuration runs once per round, in an order that rotates from round to
round; medians over the rounds are reported with the ratio of each round, and the
load average before and after, since other programs on the machine weigh on all
configurations alike only when they are interleaved.
Usage: bench/worker_isolation.py [build folder] [rounds] [trivial|cpu|crash...]
(naming parts runs only their configurations, so that a long measurement can be
split)."""

import os
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "build").resolve()
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
PARTS = set(sys.argv[3:]) or {"trivial", "cpu", "crash"}
PROGRAM = BUILD / "bench" / "runner_overhead_bench"
SUMMARY = re.compile(rb"test result: \w+\. (\d+) passed; (\d+) failed;")


def environment(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "RUNNER_BENCH_"))}
    env.update(extra)
    return env


def timed(threads, env, expect):
    """Wall time (s) of one run; `expect` is the (passed, failed) counts it must end with."""
    start = time.perf_counter()
    done = subprocess.run([str(PROGRAM), "--test-threads", str(threads)], env=environment(env),
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=False)
    elapsed = time.perf_counter() - start
    counts = SUMMARY.search(done.stdout)
    got = (int(counts.group(1)), int(counts.group(2))) if counts else None
    if got != expect or done.returncode != (0 if expect[1] == 0 else 101):
        sys.exit(f"run with {env} on {threads} threads ended with {got}, status {done.returncode}; expected {expect}")
    return elapsed


def calibrated_rounds():
    """Rounds of the benchmark's CPU work that take about 2 ms here."""
    out = subprocess.run([str(PROGRAM)], env=environment({"RUNNER_BENCH_CALIBRATE": "1"}),
                         capture_output=True, text=True, check=True).stdout
    return out.strip()


def load_average():
    return Path("/proc/loadavg").read_text().split()[0]


def main():
    if not PROGRAM.exists():
        sys.exit(f"{PROGRAM} is missing: build the target runner_overhead_bench")
    cpu = calibrated_rounds()
    trivial = {"RUNNER_BENCH_TESTS": "1000"}
    cpu_bound = {"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_CPU": "1", "RUNNER_BENCH_ROUNDS": cpu}
    crashing = {"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_CRASH_EVERY": "100"}
    worker = {"TESTRUN_ISOLATION": "worker"}
    process = {"TESTRUN_ISOLATION": "process"}
    all_pass = (1000, 0)
    ten_crash = (990, 10)
    # name: (part, threads, environment, expected counts)
    configs = {
        "trivial, thread mode": ("trivial", 2, trivial, all_pass),
        "trivial, worker mode": ("trivial crash", 2, dict(trivial, **worker), all_pass),
        "~2 ms CPU, thread mode": ("cpu", 2, cpu_bound, all_pass),
        "~2 ms CPU, worker mode": ("cpu", 2, dict(cpu_bound, **worker), all_pass),
        "1 in 100 crashes, worker mode": ("crash", 2, dict(crashing, **worker), ten_crash),
        "1 in 100 crashes, process mode": ("crash", 2, dict(crashing, **process), ten_crash),
        "trivial, worker mode, 1 thread": ("crash", 1, dict(trivial, **worker), all_pass),
        "1 in 100 crashes, worker mode, 1 thread": ("crash", 1, dict(crashing, **worker), ten_crash),
        "trivial, process mode, 1 thread": ("crash", 1, dict(trivial, **process), all_pass),
        "empty run, process mode, 1 thread": ("crash", 1, dict(process, RUNNER_BENCH_TESTS="0"), (0, 0)),
    }
    configs = {name: config[1:] for name, config in configs.items() if PARTS & set(config[0].split())}
    names = list(configs)
    walls = {name: [] for name in names}
    load_before = load_average()
    for round_number in range(ROUNDS):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            walls[name].append(timed(*configs[name]))
    load_after = load_average()

    def med(name):
        return statistics.median(walls[name])

    def ratios(top, bottom):
        values = [t / b for t, b in zip(walls[top], walls[bottom])]
        return statistics.median(values), ", ".join(f"{v:.2f}" for v in values)

    print(f"{ROUNDS} interleaved rounds, CPU work {cpu} rounds per test; load average {load_before} before, "
          f"{load_after} after; medians with the rounds' range")
    for name in names:
        print(f"  {name}: {med(name) * 1e3:.1f} ms ({min(walls[name]) * 1e3:.1f}-{max(walls[name]) * 1e3:.1f})")
    for label, top, bottom, goal in (
            ("1000 trivial tests, 2 threads, worker / thread mode", "trivial, worker mode", "trivial, thread mode",
             "<= 1.5"),
            ("1000 ~2 ms CPU tests, 2 threads, worker / thread mode", "~2 ms CPU, worker mode",
             "~2 ms CPU, thread mode", "<= 1.10"),
            ("1000 tests, 1 in 100 crashing, 2 threads, worker / process mode", "1 in 100 crashes, worker mode",
             "1 in 100 crashes, process mode", "")):
        if top not in walls or bottom not in walls:
            continue
        median, rounds = ratios(top, bottom)
        print(f"{label}: {median:.2f} (goal {goal or 'none'}; rounds {rounds})" if goal else
              f"{label}: {median:.2f} (rounds {rounds})")
    if "crash" not in PARTS:
        return
    # What a worker start costs: a forked test process, started, run and ended.
    starts = [(w - e) / 1000 for w, e in zip(walls["trivial, process mode, 1 thread"],
                                             walls["empty run, process mode, 1 thread"])]
    print(f"one start of a forked process with its first test and its end (process mode, 1 thread): "
          f"{statistics.median(starts) * 1e3:.2f} ms")
    for threads, crashed, clean in ((2, "1 in 100 crashes, worker mode", "trivial, worker mode"),
                                    (1, "1 in 100 crashes, worker mode, 1 thread",
                                     "trivial, worker mode, 1 thread")):
        per_crash = [(c - n) / 10 for c, n in zip(walls[crashed], walls[clean])]
        in_starts = [p / s for p, s in zip(per_crash, starts)]
        print(f"cost of one crash beyond the run without crashes, {threads} thread(s): "
              f"{statistics.median(per_crash) * 1e3:.2f} ms = {statistics.median(in_starts):.2f} starts "
              f"(goal <= 1; rounds {', '.join(f'{v:.2f}' for v in in_starts)})")


if __name__ == "__main__":
    main()
