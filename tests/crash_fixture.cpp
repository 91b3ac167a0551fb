// Tests that end the whole process instead of failing alone: a fatal signal, an
// exception escaping where it cannot be caught, and an abort. The end-to-end tests
// run each one and check that what it wrote before is not lost.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "runner/core/descriptor.h"
#include "runner/run/entry.h"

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

void passes() { std::cout << "a passing neighbour\n"; }

const testrun::TestDescriptor registry[] = {
    testrun::test_case("aborts", aborts),
    testrun::test_case("passes", passes),
    testrun::test_case("raises_segfault", raises_segfault),
    testrun::test_case("throws_through_noexcept", throws_through_noexcept),
};

}  // namespace

int main() { testrun::run_registry(registry); }
