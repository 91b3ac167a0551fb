// The first file of a program written the registered way: its tests pass, fail,
// are ignored, expect failures and run slowly; the second file adds fixtures and
// tables of cases. No main: testrun_main runs what both files register.
#include <chrono>
#include <iostream>
#include <thread>

#include "testrun/testrun.h"

TESTRUN_TEST(zeta_registered_first) { std::cout << "registered first, runs last\n"; }

TESTRUN_TEST(adds) { testrun::check_eq(1 + 1, 2); }

TESTRUN_TEST(fails_check) {
  std::cout << "before the check\n";
  testrun::check_eq(2 + 2, 5);
}

TESTRUN_TEST(ignored_plain, testrun::ignore) { testrun::fail("an ignored test ran"); }

TESTRUN_TEST(ignored_with_reason, testrun::ignore("not today")) { testrun::fail("an ignored test ran"); }

TESTRUN_TEST(expects_any_failure, testrun::expect_failure) { testrun::fail("failing as expected"); }

TESTRUN_TEST(expects_failure_text, testrun::expect_failure("needle")) { testrun::fail("haystack"); }

TESTRUN_TEST(sleeps_as_integration, testrun::TestKind::Integration) {
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
}
