// Passing tests around one that ends its process with a fatal signal. Run with
// each test in a process of its own, the crash fails that test alone and the
// others pass.
#include <csignal>
#include <iostream>
#include <string>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

void adds() { testrun::check_eq(2 + 2, 4); }

void crashes_with_sigsegv() {
  std::cout << "written before the signal\n";
  std::raise(SIGSEGV);
}

void joins_text() { testrun::check_eq(std::string("a") + "b", std::string("ab")); }

void runs_after_the_crash() { std::cout << "still running\n"; }

void writes_output() { std::cout << "some output\n"; }

const testrun::TestDescriptor registry[] = {
    testrun::test_case("adds", adds),
    testrun::test_case("crashes_with_sigsegv", crashes_with_sigsegv),
    testrun::test_case("joins_text", joins_text),
    testrun::test_case("runs_after_the_crash", runs_after_the_crash),
    testrun::test_case("writes_output", writes_output),
};

}  // namespace

int main() { testrun::run_registry(registry); }
