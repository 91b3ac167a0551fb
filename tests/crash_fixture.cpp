// Tests that end the whole process instead of failing alone: a fatal signal, an
// exception escaping where it cannot be caught, an abort, a call of exit and a
// stack overflow (in a test and in a benchmark, which runs on the main thread).
// The end-to-end tests run each one and check that what it wrote before is not lost.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "testrun/core/bencher.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

void raises_segfault() {
  std::cout << "written before the signal\n";
  std::cerr << "and to the error stream\n";
  std::raise(SIGSEGV);
}

void throw_error() { throw std::runtime_error("escaped a noexcept function"); }

// An exception leaving a noexcept function ends the process through std::terminate, as meant here.
void call_without_exceptions() noexcept { throw_error(); }  // NOLINT(bugprone-exception-escape)

void throws_through_noexcept() {
  std::cout << "written before terminate\n";
  call_without_exceptions();
}

void aborts() {
  std::cout << "written before abort\n";
  std::abort();
}

void calls_exit() {
  std::cout << "written before exit\n";
  std::exit(3);  // NOLINT(concurrency-mt-unsafe): ending the process is what this test does
}

void calls_exit_with_success() {
  std::cout << "written before exit(0)\n";
  std::exit(0);  // NOLINT(concurrency-mt-unsafe): ending the process is what this test does
}

// Recurses until the stack runs out; the frames cannot be optimised away.
volatile bool keep_recursing = true;

int recurse(int depth) {
  if (!keep_recursing) return 0;
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return recurse(depth + 1) + frame[0];
}

// A main thread whose stack limit is raised (or unlimited) would grow far before it
// overflows: keep it at 8 MiB, the usual limit.
void overflow_stack() {
  constexpr rlim_t usual_limit = rlim_t{8} << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_STACK, &limit) == 0 &&
      (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > usual_limit)) {
    limit.rlim_cur = usual_limit;
    setrlimit(RLIMIT_STACK, &limit);
  }
  static_cast<void>(recurse(0));
}

void overflows_stack() {
  std::cout << "written before the overflow\n";
  overflow_stack();
}

testrun::TestResult overflows_stack_in_benchmark(testrun::Bencher&) {
  std::cout << "written by the benchmark before the overflow\n";
  overflow_stack();
  return testrun::TestResult::success();
}

void passes() { std::cout << "a passing neighbour\n"; }

const testrun::TestDescriptor registry[] = {
    testrun::test_case("aborts", aborts),
    testrun::test_case("calls_exit", calls_exit),
    testrun::test_case("calls_exit_with_success", calls_exit_with_success),
    testrun::test_case("overflows_stack", overflows_stack),
    testrun::test_case("overflows_stack_in_benchmark", overflows_stack_in_benchmark),
    testrun::test_case("passes", passes),
    testrun::test_case("raises_segfault", raises_segfault),
    testrun::test_case("throws_through_noexcept", throws_through_noexcept),
};

}  // namespace

int main() { testrun::run_registry(registry); }
