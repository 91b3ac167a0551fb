// A test that a fail-fast stop leaves running and that finishes while the process
// is ending. The failing test leaves bytes in a C stdio stream whose writes are
// slow: the runner's final flush of C stdio then waits, and the test still running
// is released right at that moment, so it finishes (and sends its record) inside
// that window every time. Run with `-Z unstable-options --fail-fast --test-threads 2`.
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <thread>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

using namespace std::chrono_literals;

std::promise<void> exit_started;

// The write function of the slow stream: releases the waiting test, then takes its
// time so that the test finishes before the process ends.
ssize_t slow_write(void*, const char*, std::size_t size) {
  static bool released = false;
  if (!released) {
    released = true;
    exit_started.set_value();
    std::this_thread::sleep_for(500ms);
  }
  return static_cast<ssize_t>(size);
}

void fails_at_once() {
  std::cout << "failing first\n";
  cookie_io_functions_t functions{};
  functions.write = slow_write;
  // Left open on purpose: the process's final flush writes its byte.
  std::FILE* slow = fopencookie(nullptr, "w", functions);
  if (slow == nullptr) testrun::fail("fopencookie failed");
  std::fputc('x', slow);
  testrun::fail("the first failure stops the run");
}

// Waits (at most a while) until the process has begun to end, then finishes.
void finishes_while_the_process_ends() {
  std::cout << "still running\n";
  static_cast<void>(exit_started.get_future().wait_for(10s));
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("fails_at_once", fails_at_once),
    testrun::test_case("finishes_while_the_process_ends", finishes_while_the_process_ends),
};

}  // namespace

int main() { testrun::run_registry(registry); }
