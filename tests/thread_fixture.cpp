// Tests that start threads of their own with testrun::thread: what those threads
// write belongs to the test's output, and their failures fail the test. The
// end-to-end tests compare its reports with golden transcripts.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/execution/test_owned_thread.h"
#include "testrun/run/entry.h"

namespace {

void fails_on_its_thread() {
  std::cout << "before the thread\n";
  testrun::thread worker([] {
    std::cout << "on the thread\n";
    std::cerr << "to the error stream\n";
    testrun::check_eq(1 + 1, 3);
  });
  worker.join();
  std::cout << "not reached\n";
}

void fails_on_an_unjoined_thread() {
  {
    testrun::thread worker([] { testrun::check_lt(2, 1); });
  }
  std::cout << "after the thread's scope\n";
}

void exception_escapes_its_thread() {
  testrun::thread worker([] { throw std::runtime_error("escaped the thread"); });
  worker.join();
}

// Several threads writing many lines at once.
void passes_with_writing_threads() {
  constexpr int writer_count = 4;
  std::vector<testrun::thread> writers;
  writers.reserve(writer_count);
  for (int w = 0; w < writer_count; ++w) {
    writers.emplace_back([w] {
      for (int i = 0; i < 100; ++i)
        std::cout << "writer " + std::to_string(w) + " line " + std::to_string(i) + "\n";
    });
  }
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("exception_escapes_its_thread", exception_escapes_its_thread),
    testrun::test_case("fails_on_an_unjoined_thread", fails_on_an_unjoined_thread),
    testrun::test_case("fails_on_its_thread", fails_on_its_thread),
    testrun::test_case("passes_with_writing_threads", passes_with_writing_threads),
};

}  // namespace

int main() { testrun::run_registry(registry); }
