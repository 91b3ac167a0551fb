#!/usr/bin/env python3
"""How the runner scales with the number of tests and of cores, side by side with
GoogleTest, doctest and Catch2 and with the floors under one thread or one process
per test.

    bench/scale.py [build folder] [--rounds N] [--sizes 1000,10000,100000]
                   [--cpu-sizes 1000] [--threads 2,8,15] [--only FAMILY,...] [--no-peers]
                   [--smoke]

It generates the suites (trivial tests of one check each, and CPU-bound tests that
run the ~2 ms of bench/cpu_work.h before their check, named case_000000 on), splits
each into files of 2,000 tests, compiles them in parallel with the build's compiler
against the build's libraries (testrun, testrun_main) and caches objects and programs
by content hash in <build>/bench/scale. Then it runs every configuration once per
round, in an order that rotates from round to round, and prints medians: wall time,
wall time per test, CPU time per test (user + system of the run and every process it
waited for, divided by the tests), and peak memory (ru_maxrss of the run, from
os.wait4), then the goals table from the per-round ratios.

Families (--only narrows to some): testrun-thread, testrun-worker, testrun-process
(TESTRUN_ISOLATION), gtest (serial), gtest-shards (N shards at once through
GTEST_TOTAL_SHARDS/GTEST_SHARD_INDEX), doctest, catch2 (serial), thread-floor (a
thread start and join per test, N in flight), spawn-floor (fork + exec of a program
that exits at once, N in flight), list (each framework lists the largest suite) and
select (the smallest size's worth of tests chosen by a name filter from the largest
program, against the same from the smallest program). Thread counts above the
processors this process may use (os.sched_getaffinity) are dropped. Process mode and
the fork+exec floor run at most --process-max tests (100,000 test processes take
minutes). Before the timed rounds every configuration runs once with its output read
back, and must report every one of its tests passed (a listing: every test listed).
--smoke runs the smallest sizes once, in seconds, to show that every configuration
runs."""

import argparse
import concurrent.futures
import hashlib
import os
import re
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from datetime import datetime, timezone
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
TESTS_PER_FILE = 2000
NAME_DIGITS = 6
FLAGS = ["-std=c++20", "-O2", "-I", str(ROOT)]

FAMILIES = ["testrun-thread", "testrun-worker", "testrun-process", "gtest", "gtest-shards", "doctest", "catch2",
            "thread-floor", "spawn-floor", "list", "select"]
LAUNCHER_PATH = ""  # set once the launcher is built
MODES = {"testrun-thread": "thread", "testrun-worker": "worker", "testrun-process": "process"}


# ---------------------------------------------------------------------------
# The generated suites


def test_name(index):
    return f"case_{index:0{NAME_DIGITS}}"


def body(kind, index):
    work = "bench::work_sink = bench::work_sink + bench::spin(scale_rounds); " if kind == "cpu" else ""
    return f"{work}{{check}}(scale_input({index}) == {index});"


# framework -> (header, how one test reads, the check macro, what the support file adds)
FRAMEWORKS = {
    "testrun": ('#include "testrun/testrun.h"', "TESTRUN_TEST({name})", "TESTRUN_CHECK", ""),
    "gtest": ("#include <gtest/gtest.h>", "TEST(Scale, {name})", "ASSERT_TRUE", ""),
    "doctest": ("#include <doctest/doctest.h>", 'TEST_CASE("{name}")', "REQUIRE",
                "#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN\n#include <doctest/doctest.h>\n"),
    "catch2": ("#include <catch2/catch.hpp>", 'TEST_CASE("{name}")', "REQUIRE",
               "#define CATCH_CONFIG_MAIN\n#include <catch2/catch.hpp>\n"),
}

DECLARATIONS = """#include <cstdint>

#include "bench/cpu_work.h"

int scale_input(int value);
extern const std::uint64_t scale_rounds;
"""


def support_source(framework):
    """The definitions every test file uses (in a file of their own, so that the
    optimiser does not see through scale_input) and, for doctest and Catch2, main."""
    return (FRAMEWORKS[framework][3] + DECLARATIONS +
            "\n[[gnu::noinline]] int scale_input(int value) { return value; }\n"
            "const std::uint64_t scale_rounds = bench::work_rounds();\n")


def suite_sources(framework, kind, tests):
    header, test, check, _ = FRAMEWORKS[framework]
    sources = [support_source(framework)]
    for first in range(0, tests, TESTS_PER_FILE):
        lines = [header, DECLARATIONS]
        for index in range(first, min(tests, first + TESTS_PER_FILE)):
            lines.append(test.format(name=test_name(index)) + " { " + body(kind, index).format(check=check) + " }")
        sources.append("\n".join(lines) + "\n")
    return sources


CALIBRATE = """#include <chrono>
#include <cstdio>

#include "bench/cpu_work.h"

// Rounds of bench::spin that take about 1.8 ms here.
int main() {
  for (std::uint64_t rounds = 1000;; rounds *= 2) {
    const auto start = std::chrono::steady_clock::now();
    bench::work_sink = bench::work_sink + bench::spin(rounds);
    const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() >= 50000) {
      std::printf("%llu\\n", static_cast<unsigned long long>(static_cast<double>(rounds) * 1800 / elapsed.count()));
      return 0;
    }
  }
}
"""


# Runs a command and writes its status and rusage to a file. A process that Python
# starts carries Python's own peak memory in its ru_maxrss (the figure survives fork
# and exec); this small program's children start from its own few hundred KiB.
LAUNCHER = """#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

// launcher RESULT-FILE PROGRAM [ARGUMENTS...]
int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 125;
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) return 125;
  std::fprintf(result, "%d %ld %ld %ld\\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
               usage.ru_utime.tv_sec * 1000000L + usage.ru_utime.tv_usec,
               usage.ru_stime.tv_sec * 1000000L + usage.ru_stime.tv_usec, usage.ru_maxrss);
  return std::fclose(result) == 0 ? 0 : 125;
}
"""


class Builder:
    """Compiles sources and links programs, caching both by content hash."""

    def __init__(self, build, jobs):
        self.cache = build / "bench" / "scale"
        self.cache.mkdir(parents=True, exist_ok=True)
        self.compiler = build_compiler(build)
        self.jobs = jobs
        self.libraries = [build / "testrun" / "libtestrun_main.a", build / "testrun" / "libtestrun.a"]
        self.link_flags = {"testrun": [*map(str, self.libraries), "-pthread"],
                           "gtest": ["-lgtest_main", "-lgtest", "-pthread"],
                           "doctest": [], "catch2": [], "plain": ["-pthread"]}
        stamp = "".join(f"{library.stat().st_mtime_ns}:{library.stat().st_size};" for library in self.libraries)
        self.library_stamp = stamp

    def digest(self, *parts):
        return hashlib.sha256("\0".join([self.compiler, *FLAGS, *parts]).encode()).hexdigest()[:20]

    def compile(self, source):
        obj = self.cache / f"{self.digest(source)}.o"
        if not obj.exists():
            path = obj.with_suffix(".cpp")
            path.write_text(source)
            partial = obj.with_suffix(".o.partial")
            done = subprocess.run([self.compiler, *FLAGS, "-c", str(path), "-o", str(partial)],
                                  capture_output=True, text=True)
            if done.returncode != 0:
                sys.exit(f"compiling {path} failed:\n{done.stderr[-4000:]}")
            partial.rename(obj)
            path.unlink()
        return obj

    def programs(self, wanted):
        """wanted: name -> (link kind, [sources]); returns name -> program path."""
        with concurrent.futures.ThreadPoolExecutor(self.jobs) as pool:
            unique = {source: None for _, sources in wanted.values() for source in sources}
            compiled = {source: pool.submit(self.compile, source) for source in unique}
            objects = {name: [compiled[source] for source in sources] for name, (_, sources) in wanted.items()}
            objects = {name: [future.result() for future in futures] for name, futures in objects.items()}
        paths = {}
        for name, (link, _) in wanted.items():
            stamp = self.library_stamp if link == "testrun" else ""
            program = self.cache / f"{name}-{self.digest(link, stamp, *map(str, objects[name]))}"
            if not program.exists():
                partial = program.with_name(program.name + ".partial")
                subprocess.run([self.compiler, "-o", str(partial), *map(str, objects[name]), *self.link_flags[link]],
                               check=True)
                partial.rename(program)
            paths[name] = program
        return paths


def build_compiler(build):
    cache = build / "CMakeCache.txt"
    if cache.exists():
        found = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.+)$", cache.read_text(), re.M)
        if found:
            return found.group(1).strip()
    return "c++"


# ---------------------------------------------------------------------------
# Configurations and runs


@dataclass
class Config:
    key: tuple  # (suite, tests, family, threads); suite: trivial, cpu, list or select
    processes: list  # [(argv, extra environment)], started together
    expect: int  # tests each run must report passed (or listed), summed over its processes
    counter: str  # how the verification pass counts them: a framework name, or floor
    any_status: bool = False  # Catch2's listing exits with the number of tests listed
    walls: list = field(default_factory=list)
    cpus: list = field(default_factory=list)
    peaks: list = field(default_factory=list)

    @property
    def label(self):
        suite, tests, family, threads = self.key
        return f"{suite} {tests} {family}" + (f" {threads}" if threads else "")


def clean_environment(extra):
    prefixes = ("TESTRUN_", "GTEST_", "TEST_", "TESTBRIDGE_", "XML_OUTPUT_FILE", "THREAD_FLOOR_", "SPAWN_FLOOR_")
    env = {k: v for k, v in os.environ.items() if not k.startswith(prefixes)}
    env.update(extra)
    return env


def run_together(processes, capture=False, any_status=False):
    """Starts the processes at once, each under the launcher, and waits for all:
    (wall s, CPU s, peak KiB, outputs). The CPU and the peak are each process's own
    rusage, which holds the processes it waited for."""
    files = [tempfile.TemporaryFile() if capture else subprocess.DEVNULL for _ in processes]
    results = [tempfile.NamedTemporaryFile(prefix="scale-rusage-", delete=False) for _ in processes]
    for result in results:
        result.close()
    begin = time.perf_counter()
    started = [subprocess.Popen([LAUNCHER_PATH, result.name, *argv], env=clean_environment(env), stdout=out,
                                stderr=subprocess.STDOUT)
               for (argv, env), out, result in zip(processes, files, results)]
    for process in started:
        process.wait()
    wall = time.perf_counter() - begin
    cpu, peak = 0.0, 0
    for process, result in zip(started, results):
        text = Path(result.name).read_text()
        os.unlink(result.name)
        if process.returncode != 0 or not text:
            sys.exit(f"{shlex.join(process.args[2:])}: the launcher ended with status {process.returncode}")
        status, user, system, maxrss = map(int, text.split())
        if status != 0 and not any_status:
            sys.exit(f"{shlex.join(process.args[2:])} ended with status {status}")
        cpu += (user + system) / 1e6
        peak = max(peak, maxrss)
    outputs = []
    for out in files:
        if capture:
            out.seek(0)
            outputs.append(out.read())
            out.close()
    return wall, cpu, peak, outputs


COUNTERS = {
    "testrun": re.compile(rb"test result: ok\. (\d+) passed; 0 failed;"),
    "gtest": re.compile(rb"\[  PASSED  \] (\d+) tests?\."),
    "doctest": re.compile(rb"test cases:\s*\d+ \|\s*(\d+) passed \|\s*0 failed"),
    "catch2": re.compile(rb"All tests passed \(\d+ assertions? in (\d+) test cases?\)"),
    "list": re.compile(rb"case_\d{%d}" % NAME_DIGITS),
}


def verify(config):
    """One run whose output is read back: every test must have passed (or been listed)."""
    *_, outputs = run_together(config.processes, capture=True, any_status=config.any_status)
    if config.counter == "floor":
        counted = config.expect if all(b"done" in out for out in outputs) else -1
    elif config.counter == "list":
        counted = sum(len(COUNTERS["list"].findall(out)) for out in outputs)
    else:
        counted = 0
        for out in outputs:
            found = COUNTERS[config.counter].search(out)
            counted += int(found.group(1)) if found else -10**9
    if counted != config.expect:
        sys.exit(f"{config.label}: expected {config.expect} tests, counted {counted}:\n" +
                 b"\n".join(out[-2000:] for out in outputs).decode(errors="replace"))


def testrun_config(key, program, mode, threads, expect, arguments=(), extra=None):
    env = {"TESTRUN_ISOLATION": mode, **(extra or {})}
    return Config(key, [([str(program), "--test-threads", str(threads), *arguments], env)], expect, "testrun")


def built(args, framework, tests):
    """Catch2 compiles about ten times slower than the others: its largest suites are
    left out unless --catch2-max lets them in; --no-peers leaves out every framework
    but testrun."""
    if args.no_peers and framework != "testrun":
        return False
    return framework != "catch2" or tests <= args.catch2_max


def configurations(args, programs, threads):
    configs = []
    suites = [("trivial", n) for n in args.sizes] + [("cpu", n) for n in args.cpu_sizes]
    for suite, n in suites:
        name = f"{suite}_{n}"
        for t in threads:
            for family, mode in MODES.items():
                if mode != "process" or n <= args.process_max:
                    configs.append(testrun_config((suite, n, family, t), programs[f"testrun_{name}"], mode, t, n))
            if built(args, "gtest", n):
                shards = [([str(programs[f"gtest_{name}"])],
                           {"GTEST_TOTAL_SHARDS": str(t), "GTEST_SHARD_INDEX": str(i)}) for i in range(t)]
                configs.append(Config((suite, n, "gtest-shards", t), shards, n, "gtest"))
            if suite == "trivial":
                configs.append(Config((suite, n, "thread-floor", t), [
                    ([str(programs["thread_floor"])], {"THREAD_FLOOR_COUNT": str(n), "THREAD_FLOOR_IN_FLIGHT": str(t)})],
                    n, "floor"))
                if n <= args.process_max:
                    configs.append(Config((suite, n, "spawn-floor", t), [
                        ([str(programs["spawn_floor"])], {"SPAWN_FLOOR_COUNT": str(n), "SPAWN_FLOOR_IN_FLIGHT": str(t)})],
                        n, "floor"))
        for family in ("gtest", "doctest", "catch2"):
            if built(args, family, n):
                configs.append(Config((suite, n, family, None), [([str(programs[f"{family}_{name}"])], {})], n, family))

    largest, smallest = max(args.sizes), min(args.sizes)
    top = threads[-1]
    listing = {"testrun": ["--list"], "gtest": ["--gtest_list_tests"], "doctest": ["--list-test-cases"],
               "catch2": ["--list-tests"]}
    for family, arguments in listing.items():
        if built(args, family, largest):
            configs.append(Config(("list", largest, family, None),
                                  [([str(programs[f"{family}_trivial_{largest}"]), *arguments], {})], largest, "list",
                                  any_status=family == "catch2"))

    # The smallest size's worth of tests chosen by a name prefix, from the largest
    # program and from the smallest (where the same prefix chooses every test).
    digits = len(str(smallest)) - 1
    if smallest != largest and str(smallest) == "1" + "0" * digits:
        prefix = "case_" + "0" * (NAME_DIGITS - digits)
        for total in (largest, smallest):
            program = programs[f"testrun_trivial_{total}"]
            for family, mode in MODES.items():
                if mode != "process" or smallest <= args.process_max:
                    configs.append(testrun_config((f"select-of-{total}", smallest, family, top), program, mode, top,
                                                  smallest, [prefix]))
            peers = {"gtest": [f"--gtest_filter=Scale.{prefix}*"], "doctest": [f"--test-case={prefix}*"],
                     "catch2": [f"{prefix}*"]}
            for family, arguments in peers.items():
                if built(args, family, total):
                    configs.append(Config((f"select-of-{total}", smallest, family, None),
                                          [([str(programs[f"{family}_trivial_{total}"]), *arguments], {})],
                                          smallest, family))
    wanted = set(args.only or FAMILIES)
    return [c for c in configs if (c.key[2] in wanted and not c.key[0].startswith(("list", "select")))
            or (c.key[0] == "list" and "list" in wanted) or (c.key[0].startswith("select") and "select" in wanted)]


def measure(configs, rounds):
    for config in configs:
        verify(config)
    for round_index in range(rounds):
        shift = round_index * len(configs) // rounds
        for config in configs[shift:] + configs[:shift]:
            wall, cpu, peak, _ = run_together(config.processes, any_status=config.any_status)
            config.walls.append(wall)
            config.cpus.append(cpu)
            config.peaks.append(peak)
        print(f"  round {round_index + 1} of {rounds} done, load average {load_average()}", flush=True)


# ---------------------------------------------------------------------------
# Report


def load_average():
    return " ".join(Path("/proc/loadavg").read_text().split()[:3])


def package_version(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", name], capture_output=True, text=True)
    return done.stdout.strip() or "?"


def print_table(configs):
    print(f"| {'configuration':<40} | {'median ms':>10} | {'spread':>6} | {'us/test':>8} | {'CPU us/test':>11} | "
          f"{'peak MiB':>8} |")
    print(f"|{'-' * 42}|{'-' * 12}|{'-' * 8}|{'-' * 10}|{'-' * 13}|{'-' * 10}|")
    for config in configs:
        tests = config.key[1]
        wall = statistics.median(config.walls)
        spread = (max(config.walls) - min(config.walls)) / wall * 100
        print(f"| {config.label:<40} | {wall * 1000:10.1f} | {spread:5.0f}% | {wall / tests * 1e6:8.1f} | "
              f"{statistics.median(config.cpus) / tests * 1e6:11.1f} | {statistics.median(config.peaks) / 1024:8.1f} |")


class Goals:
    def __init__(self, configs):
        self.by_key = {config.key: config for config in configs}
        self.rows = []

    def ratio(self, top, bottom):
        """Median of the per-round ratios top/bottom, or None when either is missing."""
        if top not in self.by_key or bottom not in self.by_key:
            return None
        return statistics.median(a / b for a, b in zip(self.by_key[top].walls, self.by_key[bottom].walls))

    def cpu_per_test(self, key):
        return statistics.median(self.by_key[key].cpus) / key[1] if key in self.by_key else None

    def add(self, figure, goal, value, text=None):
        if value is None:
            self.rows.append((figure, f"<= {goal}", "not measured", "-"))
        else:
            self.rows.append((figure, f"<= {goal}", text or f"{value:.2f}x", "yes" if value <= goal else "NO"))

    def print(self):
        print(f"| {'figure':<66} | {'goal':<8} | {'measured':<26} | met |")
        print(f"|{'-' * 68}|{'-' * 10}|{'-' * 28}|-----|")
        for figure, goal, measured, met in self.rows:
            print(f"| {figure:<66} | {goal:<8} | {measured:<26} | {met:<3} |")


def goals(configs, args, threads):
    g = Goals(configs)
    top = threads[-1]
    for n, goal in ((1000, 2.0), (10000, 1.5), (100000, 1.5)):
        g.add(f"trivial {n}, thread mode {top} threads / GoogleTest serial", goal,
              g.ratio(("trivial", n, "testrun-thread", top), ("trivial", n, "gtest", None)))
    for n in (10000, 100000):
        for peer in ("doctest", "catch2"):
            g.add(f"trivial {n}, thread mode {top} threads / {peer} serial", 1.0,
                  g.ratio(("trivial", n, "testrun-thread", top), ("trivial", n, peer, None)))
    if 8 in threads and top > 8:
        g.add(f"trivial 10000, thread mode {top} threads / 8 threads", 1.0,
              g.ratio(("trivial", 10000, "testrun-thread", top), ("trivial", 10000, "testrun-thread", 8)))
    n_cpu = 10000 if 10000 in args.sizes else max(args.sizes)
    low = threads[0]
    if top > low:
        high_cpu = g.cpu_per_test(("trivial", n_cpu, "testrun-thread", top))
        low_cpu = g.cpu_per_test(("trivial", n_cpu, "testrun-thread", low))
        value = high_cpu / low_cpu if high_cpu and low_cpu else None
        text = f"{value:.2f}x ({high_cpu * 1e6:.0f} / {low_cpu * 1e6:.0f} us)" if value else None
        g.add(f"CPU per trivial test ({n_cpu}, thread mode), {top} threads / {low}", 1.5, value, text)
    for n in args.cpu_sizes:
        g.add(f"cpu {n}, process mode / thread mode, {top} threads", 1.5,
              g.ratio(("cpu", n, "testrun-process", top), ("cpu", n, "testrun-thread", top)))
    for n in args.sizes:
        if n <= args.process_max:
            g.add(f"trivial {n}, process mode / fork+exec floor, {top} at once", 2.0,
                  g.ratio(("trivial", n, "testrun-process", top), ("trivial", n, "spawn-floor", top)))
    largest, smallest = max(args.sizes), min(args.sizes)
    for family in ("testrun-process", "testrun-worker"):
        g.add(f"{smallest} selected of {largest} / of {smallest}, {family.split('-')[1]} mode, {top} threads", 1.2,
              g.ratio((f"select-of-{largest}", smallest, family, top),
                      (f"select-of-{smallest}", smallest, family, top)))
    worst = None
    for key in g.by_key:
        suite, n, family, t = key
        if family == "testrun-worker" and suite in ("trivial", "cpu"):
            value = g.ratio(key, (suite, n, "testrun-thread", t))
            if value is not None and (worst is None or value > worst[0]):
                worst = (value, f"{suite} {n}, {t} threads")
    g.add("worker mode / thread mode, worst size and thread count", 1.5, worst and worst[0],
          worst and f"{worst[0]:.2f}x ({worst[1]})")
    peak = ("trivial", largest, "testrun-thread", top)
    if peak in g.by_key:
        mib = statistics.median(g.by_key[peak].peaks) / 1024
        g.add(f"peak memory, {largest} tests run (thread mode, {top} threads), MiB", 80, mib, f"{mib:.1f} MiB")
    lower = ("trivial", 10000, "testrun-thread", top)
    if peak in g.by_key and lower in g.by_key and largest > 10000:
        kib = (statistics.median(g.by_key[peak].peaks) - statistics.median(g.by_key[lower].peaks)) / (largest - 10000)
        g.add(f"peak memory per test from 10000 to {largest}, KiB", 0.8, kib, f"{kib:.2f} KiB")
    listed = ("list", largest, "testrun", None)
    if listed in g.by_key:
        mib = statistics.median(g.by_key[listed].peaks) / 1024
        g.add(f"peak memory, listing {largest} tests (registry, no test run), MiB", 80, mib, f"{mib:.1f} MiB")
    if largest > 10000:
        for peer in ("gtest", "doctest", "catch2"):
            high, low = ("trivial", largest, peer, None), ("trivial", 10000, peer, None)
            if high in g.by_key and low in g.by_key:
                kib = (statistics.median(g.by_key[high].peaks) - statistics.median(g.by_key[low].peaks)) / (
                    largest - 10000)
                g.rows.append((f"  beside it: {peer}, serial, per test from 10000 to {largest}", "-", f"{kib:.2f} KiB",
                               "-"))
    # What is ahead stays ahead.
    for n in args.cpu_sizes:
        g.add(f"cpu {n}, thread mode {top} threads / GoogleTest {top} shards", 1.0,
              g.ratio(("cpu", n, "testrun-thread", top), ("cpu", n, "gtest-shards", top)))
        if top > 1:
            speedup = g.ratio(("cpu", n, "gtest", None), ("cpu", n, "testrun-thread", top))
            g.rows.append((f"cpu {n}, speed-up of thread mode {top} threads over GoogleTest serial", "-",
                           f"{speedup:.1f}x" if speedup else "not measured", "-"))
    best_list = [g.ratio(("list", largest, "testrun", None), ("list", largest, peer, None))
                 for peer in ("gtest", "doctest", "catch2")]
    best_list = [value for value in best_list if value is not None]
    g.add(f"listing {largest} tests / the best peer", 1.0, min(best_list) if best_list else None)
    best_select = [g.ratio((f"select-of-{largest}", smallest, "testrun-thread", top),
                           (f"select-of-{largest}", smallest, peer, None)) for peer in ("gtest", "doctest", "catch2")]
    best_select = [value for value in best_select if value is not None]
    g.add(f"{smallest} selected of {largest}, thread mode / the best peer", 1.0,
          min(best_select) if best_select else None)
    g.print()


# ---------------------------------------------------------------------------


def number_list(text):
    return sorted({int(part) for part in text.split(",") if part.strip()})


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build", nargs="?", default=ROOT / "build", type=Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--sizes", type=number_list, default=[1000, 10000, 100000], help="trivial suites' sizes")
    parser.add_argument("--cpu-sizes", type=number_list, default=[1000], help="CPU-bound suites' sizes")
    parser.add_argument("--threads", type=number_list, default=[2, 8, 15])
    parser.add_argument("--process-max", type=int, default=10000,
                        help="the largest suite run in process mode and by the fork+exec floor")
    parser.add_argument("--catch2-max", type=int, default=10000,
                        help="the largest suite built for Catch2 (100,000 tests take half an hour of CPU to compile)")
    parser.add_argument("--only", type=lambda text: text.split(","), help=f"families: {','.join(FAMILIES)}")
    parser.add_argument("--no-peers", action="store_true",
                        help="build and run only testrun and the floors (no GoogleTest, doctest or Catch2)")
    parser.add_argument("--jobs", type=int, default=6, help="compilations at once")
    parser.add_argument("--smoke", action="store_true", help="the smallest sizes, one round")
    args = parser.parse_args()
    if args.smoke:
        args.sizes, args.cpu_sizes, args.threads, args.rounds, args.process_max = [10, 100], [10], [2], 1, 100
    if args.only and set(args.only) - set(FAMILIES):
        parser.error(f"unknown families: {','.join(sorted(set(args.only) - set(FAMILIES)))}")
    if args.rounds < 1 or not args.sizes or min(args.sizes + args.cpu_sizes + args.threads) < 1:
        parser.error("rounds, sizes and threads must be positive")
    if max(args.sizes + args.cpu_sizes) >= 10 ** NAME_DIGITS:
        parser.error(f"sizes must be below {10 ** NAME_DIGITS}")
    args.build = args.build.resolve()
    return args


def main():
    args = parse_arguments()
    for library in ("libtestrun.a", "libtestrun_main.a"):
        if not (args.build / "testrun" / library).exists():
            sys.exit(f"{args.build / 'testrun' / library} is missing: cmake --build {args.build} "
                     "--target testrun testrun_main")
    processors = len(os.sched_getaffinity(0))
    threads = [t for t in args.threads if t <= processors] or [processors]
    builder = Builder(args.build, args.jobs)
    print(f"{datetime.now(timezone.utc):%Y-%m-%d %H:%M} UTC; {os.cpu_count()} processors, {processors} usable here; "
          f"threads {','.join(map(str, threads))}; load average before: {load_average()}")
    print(f"{builder.compiler} {' '.join(FLAGS[:2])}; GoogleTest {package_version('libgtest-dev')}, "
          f"doctest {package_version('doctest-dev')}, Catch2 {package_version('catch2')}")

    started = time.perf_counter()
    wanted = {"calibrate": ("plain", [CALIBRATE]), "launcher": ("plain", [LAUNCHER])}
    for name in ("thread_floor", "spawn_floor"):
        wanted[name] = ("plain", [(ROOT / "bench" / f"{name}.cpp").read_text()])
    for suite, sizes in (("trivial", args.sizes), ("cpu", args.cpu_sizes)):
        for n in sizes:
            for framework in filter(lambda framework: built(args, framework, n), FRAMEWORKS):
                wanted[f"{framework}_{suite}_{n}"] = (framework, suite_sources(framework, suite, n))
    programs = builder.programs(wanted)
    print(f"built (or found in {builder.cache}) in {time.perf_counter() - started:.0f} s")
    global LAUNCHER_PATH
    LAUNCHER_PATH = str(programs["launcher"])
    if "BENCH_WORK_ROUNDS" not in os.environ:
        calibrated = subprocess.run([str(programs["calibrate"])], capture_output=True, text=True, check=True)
        os.environ["BENCH_WORK_ROUNDS"] = calibrated.stdout.strip()
    print(f"CPU-bound tests: {os.environ['BENCH_WORK_ROUNDS']} rounds of bench/cpu_work.h each")

    configs = configurations(args, programs, threads)
    print(f"{len(configs)} configurations, {args.rounds} interleaved rounds", flush=True)
    started = time.perf_counter()
    measure(configs, args.rounds)
    print(f"measured in {time.perf_counter() - started:.0f} s; load average after: {load_average()}\n")
    print_table(configs)
    print()
    goals(configs, args, threads)


if __name__ == "__main__":
    main()
