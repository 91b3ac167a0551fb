// The second file of the registered program: tests sorted among the first file's,
// a fixture, and tables of cases.
#include <iostream>
#include <string_view>
#include <vector>

#include "testrun/testrun.h"

TESTRUN_TEST(between) {}

// A fixture counts what its test did and checks it when torn down.
struct Tally {
  Tally() { std::cout << "set up\n"; }
  ~Tally() noexcept(false) {
    std::cout << "torn down after " << steps << " steps\n";
    testrun::check(steps < 3, "steps < 3");
  }
  Tally(const Tally&) = delete;
  Tally& operator=(const Tally&) = delete;

  int steps = 0;
};

TESTRUN_FIXTURE_TEST(fixture_counts, Tally) {
  ++steps;
  testrun::check_eq(steps, 1);
}

TESTRUN_FIXTURE_TEST(fixture_teardown_fails, Tally) { steps = 5; }

TESTRUN_FIXTURE_TEST(fixture_body_fails_first, Tally) {
  steps = 7;
  testrun::check_eq(steps, 0);
}

const std::vector<int> lengths = {0, 3, 10, 2, 5, 7, 1, 4, 8, 6, 9};

TESTRUN_CASES(lengths_below_ten, lengths) { testrun::check(param < 10, "param < 10"); }

struct Word {
  std::string_view name;
  std::string_view text;
};
constexpr Word words[] = {{"empty", ""}, {"greeting", "hello"}};

TESTRUN_CASES(words_are_short, words, testrun::TestKind::Integration) {
  testrun::check(param.text.size() < 10, "param.text.size() < 10");
}
