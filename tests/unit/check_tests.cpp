// Tests of the check vocabulary's messages.
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/check/failure_report.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check_eq;
using testrun::describe;

// The message of the failure `body` raises, or "<no failure>".
std::string failure_message(void (*body)()) {
  try {
    body();
  } catch (const testrun::TestFailure& failure) {
    return failure.message;
  }
  return "<no failure>";
}

struct MessageCase {
  void (*body)();
  std::string_view message;
};

void check_messages(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) check_eq(failure_message(c.body), std::string(c.message));
}

void check_passes(const std::vector<void (*)()>& bodies) {
  for (auto* body : bodies) check_eq(failure_message(body), std::string("<no failure>"));
}

void check_describe_renders_values() {
  check_eq(describe(std::string("a\"b\\c\n")), std::string(R"("a\"b\\c\n")"));
  check_eq(describe(std::optional<int>()), std::string("None"));
  check_eq(describe(std::optional<std::string>("x")), std::string(R"(Some("x"))"));
  check_eq(describe(std::vector<std::string>{"a", "b"}), std::string(R"(["a", "b"])"));
  check_eq(describe(std::uint64_t{18446744073709551615u}), std::string("18446744073709551615"));
  check_eq(describe(std::string("\x1b")), std::string(R"("\u{1b}")"));
}

void check_failure_report_layout() {
  const std::string text =
      testrun::failure_report_text("t", 42, "boom", testrun::SourcePosition{"tests/x.cpp", 3, 7});
  check_eq(text, std::string("\nthread 't' (42) panicked at tests/x.cpp:3:7:\nboom\n"));
}

void check_eq_raises_equality_message() {
  try {
    check_eq(1, 2);
  } catch (const testrun::TestFailure& failure) {
    check_eq(failure.message, std::string("assertion `left == right` failed\n  left: 1\n right: 2"));
    return;
  }
  testrun::fail("check_eq did not fail");
}

void comparisons_show_both_operands() {
  check_messages({
      {[] { check_eq(0.1 + 0.2, 0.3); },
       "assertion `left == right` failed\n  left: 0.30000000000000004\n right: 0.3"},
      {[] { testrun::check_ne(std::string("a"), "a"); },
       "assertion `left != right` failed\n  left: \"a\"\n right: \"a\""},
      {[] { testrun::check_lt(2, 1); }, "assertion `left < right` failed\n  left: 2\n right: 1"},
      {[] { testrun::check_le(2.5, 1); }, "assertion `left <= right` failed\n  left: 2.5\n right: 1"},
      {[] {
         testrun::check_gt(std::vector<int>{1}, std::vector<int>{1, 0});
       },
       "assertion `left > right` failed\n  left: [1]\n right: [1, 0]"},
      {[] { testrun::check_ge(std::vector<int>().size(), 1); },
       "assertion `left >= right` failed\n  left: 0\n right: 1"},
      {[] { testrun::check_contains(std::string("hello world"), "word"); },
       "assertion `left contains right` failed\n  left: \"hello world\"\n right: \"word\""},
      {[] {
         testrun::check_contains(std::vector<int>{1, 2}, 3);
       },
       "assertion `left contains right` failed\n  left: [1, 2]\n right: 3"},
      {[] {
         testrun::check_contains(std::map<int, char>{{1, 'a'}}, std::pair<const int, char>(1, 'b'));
       },
       "assertion `left contains right` failed\n  left: {1: \"a\"}\n right: (1, \"b\")"},
      {[] { testrun::check(1 > 2, "1 > 2"); }, "assertion failed: 1 > 2"},
  });
  check_passes({
      [] { testrun::check_ne(1, 2); },
      [] { testrun::check_lt(1, 2); },
      [] { testrun::check_le(2, 2); },
      [] { testrun::check_gt(3U, 2); },
      [] { testrun::check_ge(2.0, 2); },
      [] { testrun::check_contains(std::string_view("hello"), "ell"); },
      [] { testrun::check_contains(std::string("hello"), 'l'); },
      [] {
        testrun::check_contains(std::vector<std::string>{"a", "b"}, "b");
      },
  });
}

void expression_check_keeps_the_text_and_both_sides() {
  check_messages({
      {[] {
         const std::vector<int> v{1, 2};
         TESTRUN_CHECK(size(v) == 3);
       },
       "assertion `size(v) == 3` failed\n  left: 2\n right: 3"},
      {[] {
         const std::string name = "ab";
         TESTRUN_CHECK(name != "ab");
       },
       "assertion `name != \"ab\"` failed\n  left: \"ab\"\n right: \"ab\""},
      {[] {
         const int a = 4;
         TESTRUN_CHECK(a * 2 < 1 << 3);
       },
       "assertion `a * 2 < 1 << 3` failed\n  left: 8\n right: 8"},
      {[] {
         const double x = 0.5;
         TESTRUN_CHECK(x + 1 <= 1);
       },
       "assertion `x + 1 <= 1` failed\n  left: 1.5\n right: 1"},
      {[] {
         const int a = 1;
         TESTRUN_CHECK(a > 1);
       },
       "assertion `a > 1` failed\n  left: 1\n right: 1"},
      {[] {
         const int a = 1;
         TESTRUN_CHECK(a >= 2);
       },
       "assertion `a >= 2` failed\n  left: 1\n right: 2"},
      {[] {
         const std::vector<int> v;
         TESTRUN_CHECK(!v.empty());
       },
       "assertion failed: !v.empty()"},
      {[] {
         const int a = 1;
         TESTRUN_CHECK((a == 2 || a == 3));
       },
       "assertion failed: (a == 2 || a == 3)"},
      {[] {
         const std::map<int, int> m;
         TESTRUN_CHECK(m.count(1) == std::map<int, int>::size_type{1});
       },
       "assertion `m.count(1) == std::map<int, int>::size_type{1}` failed\n  left: 0\n right: 1"},
  });
  check_passes({
      [] {
        const std::vector<int> v{1, 2, 3};
        TESTRUN_CHECK(v.size() == 3);
        TESTRUN_CHECK(v[0] < v[1]);
        TESTRUN_CHECK(!v.empty());
      },
  });
}

// Scalars reach the failure path by value, arrays and class types by reference;
// every kind is described as it was written.
void operands_of_every_kind_reach_the_failure_message() {
  check_messages({
      {[] { check_eq(true, false); }, "assertion `left == right` failed\n  left: true\n right: false"},
      {[] { testrun::check_ne('x', 'x'); }, "assertion `left != right` failed\n  left: \"x\"\n right: \"x\""},
      {[] { testrun::check_lt(7u, 3u); }, "assertion `left < right` failed\n  left: 7\n right: 3"},
      {[] {
         const char* text = "ab";
         check_eq(text, std::string("ac"));
       },
       "assertion `left == right` failed\n  left: \"ab\"\n right: \"ac\""},
      {[] {
         const char text[4] = "abc";
         check_eq(text, std::string("abd"));
       },
       "assertion `left == right` failed\n  left: \"abc\"\n right: \"abd\""},
      {[] {
         const int* none = nullptr;
         testrun::check_ne(none, nullptr);
       },
       "assertion `left != right` failed\n  left: nullptr\n right: nullptr"},
      {[] { testrun::check_contains(std::string("abc"), 'z'); },
       "assertion `left contains right` failed\n  left: \"abc\"\n right: \"z\""},
      {[] {
         const char* text = "ab";
         TESTRUN_CHECK(text == std::string("ac"));
       },
       "assertion `text == std::string(\"ac\")` failed\n  left: \"ab\"\n right: \"ac\""},
      {[] {
         const bool flag = true;
         TESTRUN_CHECK(flag == false);
       },
       "assertion `flag == false` failed\n  left: true\n right: false"},
  });
}

void checks_carry_the_position_of_their_call() {
  struct Positioned {
    void (*body)();
    std::uint_least32_t line;
  };
  const Positioned cases[] = {
      {[] { check_eq(1, 2); }, __LINE__},
      {[] { testrun::check_lt(2, 1); }, __LINE__},
      {[] { TESTRUN_CHECK(1 == 2); }, __LINE__},
      {[] { testrun::check_near(1.0, 2.0, {}); }, __LINE__},
      {[] { testrun::check_throws<std::exception>([] {}); }, __LINE__},
      {[] { testrun::check_nothrow([] { throw 1; }); }, __LINE__},
  };
  for (const Positioned& c : cases) {
    try {
      c.body();
      testrun::fail("the check did not fail");
    } catch (const testrun::TestFailure& failure) {
      check_eq(failure.position.line, c.line);
      check_eq(failure.position.file, std::string_view(__FILE__));
    }
  }
}

void near_comparison_shows_values_difference_and_tolerance() {
  check_messages({
      {[] { testrun::check_near(0.1, 0.2, {.absolute = 1e-9, .relative = 1e-6}); },
       "assertion `|left - right| <= tolerance` failed\n"
       "      left: 0.1\n"
       "     right: 0.2\n"
       "difference: 0.1\n"
       " tolerance: 2e-07 (absolute 1e-09, relative 1e-06)"},
      {[] { testrun::check_near(1.0, 1.5, {.absolute = 0.25}); },
       "assertion `|left - right| <= tolerance` failed\n"
       "      left: 1\n"
       "     right: 1.5\n"
       "difference: 0.5\n"
       " tolerance: 0.25 (absolute 0.25, relative 0)"},
      {[] { testrun::check_near(std::numeric_limits<double>::quiet_NaN(), 0.0, {.absolute = 1}); },
       "assertion `|left - right| <= tolerance` failed\n"
       "      left: nan\n"
       "     right: 0\n"
       "difference: nan\n"
       " tolerance: 1 (absolute 1, relative 0)"},
  });
  check_passes({
      [] { testrun::check_near(0.1 + 0.2, 0.3, {.relative = 1e-12}); },
      [] { testrun::check_near(100.0, 100.5, {.relative = 0.01}); },
      [] { testrun::check_near(1e-20, 0.0, {.absolute = 1e-12}); },
      [] {
        testrun::check_near(std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                            {});
      },
  });
}

// An infinity is near only the same infinity, whatever the tolerance (a relative
// tolerance times an infinite magnitude is infinite too); NaN is near nothing; a
// difference of finite values too large to represent is still compared exactly.
void near_comparison_of_infinities_and_overflow() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double max = std::numeric_limits<double>::max();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  const double overflowed = max * std::numbers::e;  // a result too large to represent
  struct NearCase {
    double left;
    double right;
    testrun::Tolerance tolerance;
    bool passes;
  };
  const NearCase cases[] = {
      {inf, inf, {.relative = 1e-6}, true},
      {-inf, -inf, {}, true},
      {1.0, inf, {.relative = 1e-6}, false},
      {inf, 1.0, {.absolute = 1, .relative = 0.5}, false},
      {overflowed, 1e300, {.relative = 1e-3}, false},
      {-inf, inf, {.relative = 1e-6}, false},
      {inf, -inf, {.absolute = inf}, false},
      {inf, 5.0, {.absolute = inf}, false},
      {nan, nan, {.absolute = inf, .relative = 1}, false},
      {nan, inf, {.relative = 1}, false},
      {1.0, 2.0, {.absolute = inf}, true},  // an infinite tolerance takes any finite pair
      {max, -max, {.relative = 2}, true},   // |difference| is 2 max, exactly the tolerance
      {max, -max, {.relative = 1.5}, false},
      {max, -max, {.relative = 1.9999}, false},
      {max, max / 2, {.relative = 0.5}, true},
  };
  for (const NearCase& c : cases) {
    bool passed = true;
    try {
      testrun::check_near(c.left, c.right, c.tolerance);
    } catch (const testrun::TestFailure&) {
      passed = false;
    }
    testrun::check(passed == c.passes, c.passes
                                           ? "near: " + describe(c.left) + " and " + describe(c.right)
                                           : "not near: " + describe(c.left) + " and " + describe(c.right));
  }
  check_messages({
      {[] { testrun::check_near(1.0, inf, {.relative = 1e-6}); },
       "assertion `|left - right| <= tolerance` failed\n"
       "      left: 1\n"
       "     right: inf\n"
       "difference: inf\n"
       " tolerance: inf (absolute 0, relative 1e-06)"},
  });
}

void exception_checks_name_what_was_thrown() {
  check_messages({
      {[] { testrun::check_throws<std::out_of_range>([] {}); },
       "expected an exception of type `std::out_of_range`, but none was thrown"},
      {[] { testrun::check_throws<std::out_of_range>([] { throw std::invalid_argument("bad \"input\""); }); },
       "expected an exception of type `std::out_of_range`, but `std::invalid_argument` was thrown: "
       "\"bad \\\"input\\\"\""},
      {[] { testrun::check_throws<std::out_of_range>([] { throw 42; }); },
       "expected an exception of type `std::out_of_range`, but `int` was thrown"},
      {[] {
         testrun::check_throws<std::out_of_range>([] { throw std::out_of_range("index 5"); }, "index 7");
       },
       "exception message did not contain expected string\n"
       "     exception type: `std::out_of_range`\n"
       "             what(): \"index 5\"\n"
       " expected substring: \"index 7\""},
      {[] { testrun::check_throws<std::out_of_range>([] { throw std::logic_error("x"); }, "x"); },
       "expected an exception of type `std::out_of_range`, but `std::logic_error` was thrown: \"x\""},
      {[] { testrun::check_nothrow([] { throw std::runtime_error("boom"); }); },
       "expected no exception, but `std::runtime_error` was thrown: \"boom\""},
      {[] { testrun::check_nothrow([] { throw 'c'; }); }, "expected no exception, but `char` was thrown"},
      // A failed check inside the callable stays that failure.
      {[] { testrun::check_throws<std::exception>([] { check_eq(1, 2); }); },
       "assertion `left == right` failed\n  left: 1\n right: 2"},
      {[] { testrun::check_nothrow([] { testrun::check_lt(2, 1); }); },
       "assertion `left < right` failed\n  left: 2\n right: 1"},
  });
  check_passes({
      [] { testrun::check_throws<std::out_of_range>([] { throw std::out_of_range("x"); }); },
      [] {
        testrun::check_throws<std::logic_error>([] { throw std::out_of_range("index 5 of 3"); }, "5 of");
      },
      [] { testrun::check_throws<int>([] { throw 7; }); },
      [] { testrun::check_nothrow([] {}); },
  });
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("check_describe_renders_values", check_describe_renders_values),
    testrun::test_case("check_eq_raises_equality_message", check_eq_raises_equality_message),
    testrun::test_case("check_failure_report_layout", check_failure_report_layout),
    testrun::test_case("checks_carry_the_position_of_their_call", checks_carry_the_position_of_their_call),
    testrun::test_case("comparisons_show_both_operands", comparisons_show_both_operands),
    testrun::test_case("exception_checks_name_what_was_thrown", exception_checks_name_what_was_thrown),
    testrun::test_case("expression_check_keeps_the_text_and_both_sides",
                       expression_check_keeps_the_text_and_both_sides),
    testrun::test_case("near_comparison_of_infinities_and_overflow",
                       near_comparison_of_infinities_and_overflow),
    testrun::test_case("near_comparison_shows_values_difference_and_tolerance",
                       near_comparison_shows_values_difference_and_tolerance),
    testrun::test_case("operands_of_every_kind_reach_the_failure_message",
                       operands_of_every_kind_reach_the_failure_message),
};

}  // namespace

int main() { testrun::run_registry(registry); }
