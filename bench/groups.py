#!/usr/bin/env python3
"""Measures a run with one group among tests in no group (bench/group_bench): 20 tests
of 50 ms in the group "database" and 200 others (50 ms unless --other-ms) on 8
threads, in thread, worker and process mode, with the group's tests first, spread
among the others or last in name order. For each run it reads the trace
(TESTRUN_TRACE): whether any two of the group's tests overlapped, and the run's
length (from the first launch to the last end) beside the longer of the group's
serial time (20 x 50 ms) and the rest's parallel time (200 x other / 8), and beside
the floor no schedule can beat (the longer of the group's serial time and all the
work spread over the threads); the median of the rounds is shown with its ratios.
Usage: bench/groups.py [build folder] [--rounds N] [--other-ms MS] [--threads N]"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

GROUP_TESTS = 20
GROUP_MS = 50
OTHERS = 200
MODES = ["thread", "worker", "process"]
PLACES = ["first", "spread", "last"]


def one_run(program, mode, place, other_ms, threads, folder):
    trace = Path(folder) / "run.json"
    env = {k: v for k, v in os.environ.items() if not k.startswith("TESTRUN_")}
    env.update(TESTRUN_ISOLATION=mode, TESTRUN_TRACE=str(trace), GROUP_BENCH_PLACE=place,
               GROUP_BENCH_GROUP=str(GROUP_TESTS), GROUP_BENCH_GROUP_MS=str(GROUP_MS),
               GROUP_BENCH_OTHERS=str(OTHERS), GROUP_BENCH_OTHER_MS=str(other_ms))
    completed = subprocess.run([str(program), "--test-threads", str(threads)], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if completed.returncode != 0:
        sys.exit(f"run failed ({mode}, {place}): {completed.stderr.decode(errors='replace')}")
    events = [e for e in json.loads(trace.read_text())["traceEvents"] if e.get("cat") == "test"]
    grouped = sorted((e["ts"], e["ts"] + e["dur"]) for e in events if e["args"].get("group") == "database")
    overlapped = any(later[0] < earlier[1] for earlier, later in zip(grouped, grouped[1:]))
    span = (max(e["ts"] + e["dur"] for e in events) - min(e["ts"] for e in events)) / 1e6
    return span, overlapped, len(grouped)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(Path(__file__).resolve().parents[1] / "build"))
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--other-ms", type=int, default=50)
    parser.add_argument("--threads", type=int, default=8)
    args = parser.parse_args()
    program = Path(args.build) / "bench" / "group_bench"
    serial = GROUP_TESTS * GROUP_MS / 1000
    parallel = OTHERS * args.other_ms / args.threads / 1000
    bound = max(serial, parallel)
    floor = max(serial, (GROUP_TESTS * GROUP_MS + OTHERS * args.other_ms) / args.threads / 1000)
    print(f"{GROUP_TESTS} grouped tests of {GROUP_MS} ms among {OTHERS} of {args.other_ms} ms on "
          f"{args.threads} threads: group serial {serial:.3f} s, rest parallel {parallel:.3f} s, "
          f"floor {floor:.3f} s; median of {args.rounds} rounds")
    print(f"{'mode':8} {'group':7} {'run s':>7} {'/ bound':>8} {'/ floor':>8}  overlap")
    worst = 0.0
    any_overlap = False
    with tempfile.TemporaryDirectory() as folder:
        for mode in MODES:
            for place in PLACES:
                spans = []
                overlapped = False
                for _ in range(args.rounds):
                    span, overlap, count = one_run(program, mode, place, args.other_ms, args.threads, folder)
                    if count != GROUP_TESTS:
                        sys.exit(f"the trace holds {count} grouped tests")
                    spans.append(span)
                    overlapped = overlapped or overlap
                median = statistics.median(spans)
                worst = max(worst, median / bound)
                any_overlap = any_overlap or overlapped
                print(f"{mode:8} {place:7} {median:7.3f} {median / bound:8.3f} {median / floor:8.3f}  "
                      f"{'YES' if overlapped else 'none'}")
    print(f"worst ratio {worst:.3f} (goal: at most 1.10); grouped tests overlapped: {'yes' if any_overlap else 'never'}")


if __name__ == "__main__":
    main()
