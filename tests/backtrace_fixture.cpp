// Tests that fail a check, dereference a null pointer and abort three calls deep, for the
// end-to-end tests of backtraces. Built with optimisation and debug information
// (tests/CMakeLists.txt); the helpers are kept out of line and their calls out of
// tail position, so that each call keeps a frame of its own. The end-to-end test
// finds each expected line by the marker comment on it.
#include <cstdlib>

#include "testrun/testrun.h"

namespace {

// Volatile, so that the compiler can neither see that the pointer is null nor drop
// the work after each call.
int* volatile null_pointer = nullptr;
volatile int calls_returned = 0;

[[gnu::noinline]] void check_level_three(int value) {
  testrun::check_eq(value, 0);  // line: check_level_three
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void check_level_two(int value) {
  check_level_three(value + 1);  // line: check_level_two
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void check_level_one(int value) {
  check_level_two(value + 1);  // line: check_level_one
  calls_returned = calls_returned + 1;
}

// A real null dereference; the sanitizers are told to let it reach the signal.
[[gnu::noinline]] __attribute__((no_sanitize("address", "undefined"))) void crash_level_three() {
  *null_pointer = 42;  // NOLINT(clang-analyzer-core.NullDereference)  // line: crash_level_three
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void crash_level_two() {
  crash_level_three();  // line: crash_level_two
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void crash_level_one() {
  crash_level_two();  // line: crash_level_one
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void abort_level_three() {
  if (calls_returned >= 0) std::abort();  // line: abort_level_three
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void abort_level_two() {
  abort_level_three();  // line: abort_level_two
  calls_returned = calls_returned + 1;
}

[[gnu::noinline]] void abort_level_one() {
  abort_level_two();  // line: abort_level_one
  calls_returned = calls_returned + 1;
}

}  // namespace

TESTRUN_TEST(fails_three_calls_deep) {
  check_level_one(calls_returned + 0);  // line: fails_three_calls_deep
  calls_returned = calls_returned + 1;
}

TESTRUN_TEST(crashes_three_calls_deep) {
  crash_level_one();  // line: crashes_three_calls_deep
  calls_returned = calls_returned + 1;
}

TESTRUN_TEST(aborts_three_calls_deep) {
  abort_level_one();  // line: aborts_three_calls_deep
  calls_returned = calls_returned + 1;
}

TESTRUN_TEST(passes) {
  const int returned = calls_returned;
  testrun::check_eq(returned, returned);
}
