// Tests with soft checks (expect_*, TESTRUN_EXPECT): each failed expectation writes
// its report and the test goes on, failing when it ends. The end-to-end tests
// compare its reports with golden transcripts, in thread and process isolation.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testrun/testrun.h"

// Both comparisons are false (2 against 3, "left" against "right"), yet all three lines are
// printed, since neither failure leaves the body.
TESTRUN_TEST(two_expectations_fail) {
  std::cout << "before\n";
  testrun::expect_eq(1 + 1, 3);
  std::cout << "between\n";
  testrun::expect_eq(std::string("left"), "right");
  std::cout << "after\n";
}

TESTRUN_TEST(expectations_hold) {
  testrun::expect_eq(1 + 1, 2);
  testrun::expect_ne(1, 2);
  testrun::expect_lt(1, 2);
  testrun::expect_le(2, 2);
  testrun::expect_gt(3, 2);
  testrun::expect_ge(3, 3);
  // In doubles 0.1 + 0.2 misses 0.3 by about 5.6e-17, so an exact comparison would fail here.
  testrun::expect_near(0.1 + 0.2, 0.3, {.relative = 1e-12});
  testrun::expect_contains(std::string("haystack"), "hay");
  testrun::expect_throws<std::runtime_error>([] { throw std::runtime_error("x"); });
  testrun::expect_nothrow([] {});
  TESTRUN_EXPECT(2 * 2 == 4);
  std::cout << "all held\n";
}

TESTRUN_TEST(expectation_then_check) {
  testrun::expect_eq(std::vector<int>{1, 2}.size(), 3u);
  // The size 2 has already missed 3u softly; this hard check then ends the test, so one run gives
  // both kinds of failure.
  testrun::check_lt(2, 1);
  std::cout << "not reached\n";
}

TESTRUN_TEST(expectation_on_a_thread) {
  testrun::thread worker([] {
    testrun::expect_contains(std::string("abc"), "z");
    std::cout << "the thread went on\n";
  });
  // Joining first fixes the output order: the worker's line comes before the test's.
  worker.join();
  std::cout << "the test went on\n";
}

// Only the second failure has 4 on its right side; the first has 2, so matching the first alone
// would not do.
TESTRUN_TEST(second_expectation_expected, testrun::expect_failure("right: 4")) {
  testrun::expect_eq(1, 2);
  testrun::expect_eq(3, 4);
}

// The right sides are 2 and 4, so neither failure supplies the expected text.
TESTRUN_TEST(expectation_not_matching_expected_text, testrun::expect_failure("right: 5")) {
  testrun::expect_eq(1, 2);
  testrun::expect_eq(3, 4);
}

struct Counter {
  // Destructors are noexcept by default; without noexcept(false), an exception leaving this one
  // would call std::terminate.
  ~Counter() noexcept(false) { testrun::expect_eq(count, 0); }
  int count = 0;
};

TESTRUN_FIXTURE_TEST(expectation_in_a_fixture, Counter) {
  // The value 2 fails twice: below 3 in the body, then not 0 in the destructor.
  count = 2;
  testrun::expect_ge(count, 3);
}

struct Sample {
  const char* name;
  int value;
};
constexpr Sample samples[] = {{"small", 1}, {"large", 100}};

// The case with 1 holds and the one with 100 fails.
TESTRUN_CASES(samples_below_ten, samples) { testrun::expect_lt(param.value, 10); }

TESTRUN_TEST(exception_escapes) { throw std::out_of_range("index 7"); }
