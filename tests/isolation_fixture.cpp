// Tests that end their process in every way a test can (a null dereference, abort,
// std::terminate, std::exit), one that hangs, one that writes through C stdio and
// the raw descriptors, and ordinary passing and failing tests. The end-to-end tests
// run it with each test in a process of its own, and with hard time-outs.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string_view>
#include <thread>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

void aborts() {
  std::cout << "written before abort\n";
  std::abort();
}

void exits_with_status_3() {
  std::cout << "written before exit\n";
  std::exit(3);  // NOLINT(concurrency-mt-unsafe): ending the process is the point
}

int* volatile null_pointer = nullptr;

// A real null dereference; the sanitizers are told to let it reach the signal.
__attribute__((no_sanitize("address", "undefined"))) void dereferences_null() {
  std::cout << "written before the dereference\n";
  *null_pointer = 1;  // NOLINT(clang-analyzer-core.NullDereference)
}

void fails_check() {
  std::cout << "before the check\n";
  testrun::check_eq(2 + 2, 5);
}

// Stopped by the hard time-out; without one it gives up after a while, so that no
// run of this program waits forever.
void hangs() {
  std::cout << "waiting to be stopped\n";
  std::this_thread::sleep_for(std::chrono::seconds(30));
  testrun::fail("was not stopped within 30 s");
}

void passes() { std::cout << "a passing test\n"; }

void terminates() {
  std::cout << "written before terminate\n";
  std::terminate();
}

void crashes_while_expecting_failure() {
  std::cout << "a crash is not the failure expected\n";
  std::abort();
}

void write_raw(int fd, std::string_view text) { static_cast<void>(::write(fd, text.data(), text.size())); }

void writes_c_stdio() {
  std::printf("printf to standard output\n");
  std::fputs("fputs to standard error\n", stderr);
  write_raw(STDOUT_FILENO, "raw write to descriptor 1\n");
  std::cout << "std::cout\n";
  write_raw(STDERR_FILENO, "raw write to descriptor 2\n");
  std::puts("puts, last");
}

testrun::TestDescriptor expecting_failure(testrun::TestDescriptor d) {
  d.expected_failure = testrun::ExpectAnyFailure{};
  return d;
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("aborts", aborts),
    expecting_failure(testrun::test_case("crashes_while_expecting_failure", crashes_while_expecting_failure)),
    testrun::test_case("dereferences_null", dereferences_null),
    testrun::test_case("exits_with_status_3", exits_with_status_3),
    testrun::test_case("fails_check", fails_check),
    testrun::test_case("hangs", hangs),
    testrun::test_case("passes", passes),
    testrun::test_case("terminates", terminates),
    testrun::test_case("writes_c_stdio", writes_c_stdio),
};

}  // namespace

int main() { testrun::run_registry(registry); }
