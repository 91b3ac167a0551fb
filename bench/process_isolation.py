#!/usr/bin/env python3
"""Measures process isolation (TESTRUN_ISOLATION=process) with
bench/runner_overhead_bench:

- the floor: starting the test program as a child that does nothing and waiting
  for it, one at a time;
- process isolation's own cost per trivial test on one thread, for 1,000 and
  10,000 tests, against that floor, with peak memory (test processes forked by the
  spawner, the default, and for 1,000 tests also spawned from the program file);
- 1,000 trivial tests on two threads against one CTest test per case run by
  `ctest -j2` (each CTest test starts the program for one test);
- 1,000 tests of about 2 ms CPU each on two threads, process against thread mode.

The CPU work of a ~2 ms test is calibrated once, here, and handed to every run
(and through it to every test process), so that both modes do the same work and
no test process calibrates.

Every configuration runs once per round, in an order that rotates from round to
round, and medians over the rounds are reported with their spread and the ratio of
each round, so that load from other programs on the machine falls on all
configurations alike.
Usage: bench/process_isolation.py [build folder] [rounds] [configuration-substring...]
(with substrings, only the matching configurations and the floor run; a run too
long for one sitting can be split this way)."""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

BUILD = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "build").resolve()
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
ONLY = sys.argv[3:]
PROGRAM = BUILD / "bench" / "runner_overhead_bench"
CTEST = shutil.which("ctest")
PROCESS = {"TESTRUN_ISOLATION": "process"}


def environment(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("TESTRUN_", "RUNNER_BENCH_"))}
    env.update(extra)
    return env


def timed(command, env, cwd=None):
    """Wall time (s) and peak resident memory (MiB) of one run; the memory is the
    largest of the process and the children it waited for."""
    start = time.perf_counter()
    process = subprocess.Popen(command, env=environment(env), cwd=cwd,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"run failed: {command} {env}")
    return elapsed, usage.ru_maxrss / 1024


def process_floor(count):
    """Seconds per start and wait of a child that does nothing."""
    out = subprocess.run([str(PROGRAM)], env=environment({"RUNNER_BENCH_PROCESS_FLOOR": str(count)}),
                         capture_output=True, text=True, check=True).stdout
    return int(out) / 1e9


def calibrated_rounds():
    """Rounds of the benchmark's CPU work that take about 2 ms here."""
    out = subprocess.run([str(PROGRAM)], env=environment({"RUNNER_BENCH_CALIBRATE": "1"}),
                         capture_output=True, text=True, check=True).stdout
    return out.strip()


def ctest_folder(count):
    """A CTest folder with one test per generated case."""
    folder = Path(tempfile.mkdtemp(prefix="isolation-bench-"))
    lines = []
    for i in range(count):
        name = f"generated_{i:06d}"
        lines.append(f'add_test({name} "{PROGRAM}" "--exact" "{name}")\n')
        lines.append(f'set_tests_properties({name} PROPERTIES ENVIRONMENT "RUNNER_BENCH_TESTS={count}")\n')
    (folder / "CTestTestfile.cmake").write_text("".join(lines))
    return folder


def main():
    if not PROGRAM.exists():
        sys.exit(f"{PROGRAM} is missing: build the target runner_overhead_bench")
    ctest_name = "1000 trivial, one CTest test each, ctest -j2"
    folder = ctest_folder(1000) if CTEST and (not ONLY or any(o in ctest_name for o in ONLY)) else None
    cpu = calibrated_rounds()
    configs = {
        "empty run, process mode": ([str(PROGRAM)], dict(PROCESS, RUNNER_BENCH_TESTS="0")),
        "1000 trivial, process mode, 1 thread": ([str(PROGRAM), "--test-threads", "1"],
                                                 dict(PROCESS, RUNNER_BENCH_TESTS="1000")),
        "1000 trivial, process mode, 1 thread, spawned": ([str(PROGRAM), "--test-threads", "1"],
                                                          dict(PROCESS, RUNNER_BENCH_TESTS="1000",
                                                               TESTRUN_PROCESS_START="spawn")),
        "10000 trivial, process mode, 1 thread": ([str(PROGRAM), "--test-threads", "1"],
                                                  dict(PROCESS, RUNNER_BENCH_TESTS="10000")),
        "1000 trivial, process mode, 2 threads": ([str(PROGRAM), "--test-threads", "2"],
                                                  dict(PROCESS, RUNNER_BENCH_TESTS="1000")),
        "1000 ~2 ms tests, thread mode, 2 threads": ([str(PROGRAM), "--test-threads", "2"],
                                                     {"RUNNER_BENCH_TESTS": "1000", "RUNNER_BENCH_CPU": "1",
                                                      "RUNNER_BENCH_ROUNDS": cpu}),
        "1000 ~2 ms tests, process mode, 2 threads": ([str(PROGRAM), "--test-threads", "2"],
                                                      dict(PROCESS, RUNNER_BENCH_TESTS="1000",
                                                           RUNNER_BENCH_CPU="1", RUNNER_BENCH_ROUNDS=cpu)),
    }
    if folder:
        configs[ctest_name] = (
            [CTEST, "-j2", "--test-dir", str(folder)], {})
    names = [name for name in configs if not ONLY or any(o in name for o in ONLY)]
    walls = {name: [] for name in names}
    peaks = {name: [] for name in names}
    floors = []
    try:
        for round_number in range(ROUNDS):
            shift = round_number % (len(names) + 1)
            order = (names + ["floor"])[shift:] + (names + ["floor"])[:shift]
            for name in order:
                if name == "floor":
                    floors.append(process_floor(1000))
                    continue
                wall, peak = timed(*configs[name])
                walls[name].append(wall)
                peaks[name].append(peak)
    finally:
        if folder:
            shutil.rmtree(folder, ignore_errors=True)

    def med(name):
        return statistics.median(walls[name])

    def spread(values):
        return f"{min(values):.3f}-{max(values):.3f}"

    def per_round(top, bottom):
        return ", ".join(f"{t / b:.2f}" for t, b in zip(top, bottom))

    floor = statistics.median(floors)
    print(f"{ROUNDS} interleaved rounds; medians, with the spread of the rounds (min-max)")
    print(f"floor: start a do-nothing child and wait: {floor * 1e6:.0f} us "
          f"(rounds {spread([f * 1e6 for f in floors])} us)")
    for name in names:
        print(f"  {name}: {med(name):.3f} s (rounds {spread(walls[name])}), "
              f"peak memory {statistics.median(peaks[name]):.1f} MiB")
    empty_name = "empty run, process mode"
    for count, name in ((1000, "1000 trivial, process mode, 1 thread"),
                        (1000, "1000 trivial, process mode, 1 thread, spawned"),
                        (10000, "10000 trivial, process mode, 1 thread")):
        if name not in walls or empty_name not in walls:
            continue
        costs = [(w - e) / count for w, e in zip(walls[name], walls[empty_name])]
        per_test = (med(name) - med(empty_name)) / count
        print(f"{name}: cost per test {per_test * 1e6:.0f} us "
              f"= {per_test / floor:.2f}x the floor (goal <= 1.3x; rounds {per_round(costs, floors)})")
    two = "1000 trivial, process mode, 2 threads"
    if ctest_name in walls and two in walls:
        ratio = med(ctest_name) / med(two)
        print(f"ctest -j2 with one test per case / process mode on 2 threads: {ratio:.1f}x (goal >= 3x; "
              f"rounds {per_round(walls[ctest_name], walls[two])})")
    process_cpu = "1000 ~2 ms tests, process mode, 2 threads"
    thread_cpu = "1000 ~2 ms tests, thread mode, 2 threads"
    if process_cpu in walls and thread_cpu in walls:
        ratio = med(process_cpu) / med(thread_cpu)
        print(f"1000 tests of ~2 ms CPU, process mode / thread mode: {ratio:.3f} (goal <= 1.1; "
              f"rounds {per_round(walls[process_cpu], walls[thread_cpu])})")


if __name__ == "__main__":
    main()
