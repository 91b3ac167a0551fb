// The runner's own cost per test. Registers N generated tests (trivial, about 2 ms
// of fixed CPU work each, or writing RUNNER_BENCH_OUTPUT_BYTES bytes to std::cout
// each; with RUNNER_BENCH_CRASH_EVERY=K every K-th test ends its process with
// SIGSEGV instead; the CPU work is that of bench/cpu_work.h: RUNNER_BENCH_ROUNDS or
// BENCH_WORK_ROUNDS rounds, or calibrated once; RUNNER_BENCH_CALIBRATE prints the
// rounds for about 2 ms here) and runs them through the runner's entry with the
// options given on the command line; or, with RUNNER_BENCH_PROCESS_FLOOR=N, measures
// the floor of a test in a process of its own: starting this program as a child that
// does nothing (RUNNER_BENCH_NOOP) and waiting for it, N times. Driven by
// bench/runner_overhead.py and bench/process_isolation.py, which time the runs and
// take their peak memory.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cpu_work.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

constexpr std::chrono::microseconds cpu_test_length(2000);
std::uint64_t cpu_work_rounds = 0;

void trivial_test() {}

void crashing_test() { std::raise(SIGSEGV); }

void cpu_test() { bench::work_sink = bench::work_sink + bench::spin(cpu_work_rounds); }

// What each test writes in the output mode, made once before the run.
std::string output_block;

void writing_test() {
  std::cout.write(output_block.data(), static_cast<std::streamsize>(output_block.size()));
}

// Rounds of work that take about `target` on this machine.
std::uint64_t calibrate(std::chrono::microseconds target) {
  std::uint64_t rounds = 1000;
  for (;;) {
    const auto start = std::chrono::steady_clock::now();
    bench::work_sink = bench::work_sink + bench::spin(rounds);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed >= std::chrono::milliseconds(20)) {
      return static_cast<std::uint64_t>(static_cast<double>(rounds) * static_cast<double>(target.count()) /
                                        std::chrono::duration<double, std::micro>(elapsed).count());
    }
    rounds *= 2;
  }
}

int measure_process_floor(long count) {
  char program[] = "/proc/self/exe";
  char* argv[] = {program, nullptr};
  char noop[] = "RUNNER_BENCH_NOOP=1";
  char* envp[] = {noop, nullptr};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < count; ++i) {
    pid_t pid = 0;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv, envp) != 0) return 1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || status != 0) return 1;
  }
  const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
  std::printf("%.0f\n", elapsed.count() / static_cast<double>(count));
  return 0;
}

// Builds the generated registry and runs it through the runner's entry.
int run_generated_tests() {
  if (std::getenv("RUNNER_BENCH_NOOP") != nullptr) return 0;
  if (const long floor = bench::count_setting("RUNNER_BENCH_PROCESS_FLOOR", 0); floor > 0)
    return measure_process_floor(floor);
  if (std::getenv("RUNNER_BENCH_CALIBRATE") != nullptr) {
    std::printf("%llu\n", static_cast<unsigned long long>(calibrate(cpu_test_length)));
    return 0;
  }
  const long count = bench::count_setting("RUNNER_BENCH_TESTS", 1000);
  if (count < 0 || count > 999'999) {
    std::fprintf(stderr, "runner_overhead_bench: RUNNER_BENCH_TESTS must be 0 to 999999\n");
    return 1;
  }
  const bool cpu = std::getenv("RUNNER_BENCH_CPU") != nullptr;
  if (cpu) {
    // The work per test is fixed before the run: given by the driver (so that runs
    // it compares do the same work), or else calibrated here once and handed to the
    // test processes of process isolation, which never calibrate.
    // BENCH_WORK_ROUNDS gives the same work as the GoogleTest programs.
    const long rounds = bench::count_setting("RUNNER_BENCH_ROUNDS", 0);
    if (rounds > 0) {
      cpu_work_rounds = static_cast<std::uint64_t>(rounds);
    } else if (std::getenv("BENCH_WORK_ROUNDS") != nullptr) {
      cpu_work_rounds = bench::work_rounds();
    } else {
      cpu_work_rounds = calibrate(cpu_test_length);
    }
    // Before the runner starts any thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    setenv("RUNNER_BENCH_ROUNDS", std::to_string(cpu_work_rounds).c_str(), 1);
  }
  const long crash_every = bench::count_setting("RUNNER_BENCH_CRASH_EVERY", 0);
  const long output_bytes = bench::count_setting("RUNNER_BENCH_OUTPUT_BYTES", 0);
  if (output_bytes > 0) output_block.assign(static_cast<std::size_t>(output_bytes), 'x');

  // The names live in one block, written digit by digit: a child process of process
  // isolation builds the whole table again before it runs its one test, as a real
  // suite's registration does, so the table should cost what a real one costs.
  constexpr std::string_view prefix = "generated_";
  constexpr std::size_t digits = 6;
  const auto tests = static_cast<std::size_t>(count);
  std::string names(tests * (prefix.size() + digits), '0');
  std::vector<testrun::TestDescriptor> registry(tests);
  for (std::size_t i = 0; i < tests; ++i) {
    char* name = names.data() + i * (prefix.size() + digits);
    prefix.copy(name, prefix.size());
    for (std::size_t n = i, at = prefix.size() + digits; n != 0 && at > prefix.size(); n /= 10)
      name[--at] = static_cast<char>('0' + n % 10);
    testrun::TestDescriptor& d = registry[i];
    d.name = std::string_view(name, prefix.size() + digits);
    d.source_path = "bench/runner_overhead_bench.cpp";
    d.test_kind = testrun::TestKind::Unit;
    d.test_fn = cpu ? cpu_test : output_bytes > 0 ? writing_test : trivial_test;
    if (crash_every > 0 &&
        i % static_cast<std::size_t>(crash_every) == static_cast<std::size_t>(crash_every) - 1) {
      d.test_fn = crashing_test;
    }
  }
  testrun::run_registry(registry);
  return 0;
}

}  // namespace

int main() {
  try {
    return run_generated_tests();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "runner_overhead_bench: %s\n", failure.what());
    return 1;
  }
}
