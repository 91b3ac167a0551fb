// Tests of the check vocabulary's messages.
#include <limits>
#include <map>
#include <numbers>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/check/expectation_log.h"
#include "testrun/check/failure_report.h"
#include "testrun/execution/test_owned_thread.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::describe;

// The message of the failure `body` raises, or "<no failure>".
template <class Body>
std::string failure_message_of(const Body& body) {
  // Catches testrun::TestFailure and nothing else, so an exception of another type thrown by
  // `body` leaves this function and reaches the calling test. Being a template, it also takes a
  // lambda with captures, which the function-pointer variant below cannot.
  try {
    body();
  } catch (const testrun::TestFailure& failure) {
    return failure.message;
  }
  return "<no failure>";
}

// Takes a plain function pointer, so test tables can hold captureless lambdas of different closure
// types in one array or vector. A lambda that captures does not convert to this type and has to go
// through failure_message_of.
std::string failure_message(void (*body)()) {
  try {
    body();
  } catch (const testrun::TestFailure& failure) {
    return failure.message;
  }
  return "<no failure>";
}

// One expected failure: a body to run and the complete text it must raise. The text is a
// std::string rather than a literal because several tables build it by concatenating repeated
// characters.
struct MessageCase {
  void (*body)();
  std::string message;
};

// Compares whole messages, spacing and line breaks included. A body that does not fail yields "<no
// failure>", which differs from the expected text and so is reported too. The check_eq here runs
// outside failure_message's try block, so its own failure ends the calling test at the first
// mismatch and later cases are not run.
void check_messages(const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) check_eq(failure_message(c.body), std::string(c.message));
}

// The inverse of check_messages: a body that fails unexpectedly has its message shown as the left
// operand of this comparison, which tells which check went wrong.
void check_passes(const std::vector<void (*)()>& bodies) {
  for (auto* body : bodies) check_eq(failure_message(body), std::string("<no failure>"));
}

void check_describe_renders_values() {
  // The input holds a quote, a backslash and a line feed; each comes back as its two-character
  // escape, within added quotes. The raw literal spells the expected text exactly as it is
  // printed.
  check_eq(describe(std::string("a\"b\\c\n")), std::string(R"("a\"b\\c\n")"));
  check_eq(describe(std::optional<int>()), std::string("None"));
  // The wrapped value is described by its own rule, so the inner string keeps its quotes inside
  // Some(...).
  check_eq(describe(std::optional<std::string>("x")), std::string(R"(Some("x"))"));
  check_eq(describe(std::vector<std::string>{"a", "b"}), std::string(R"(["a", "b"])"));
  // The largest 64-bit unsigned value: a detour through a signed type would lose it and print -1.
  check_eq(describe(std::uint64_t{18446744073709551615u}), std::string("18446744073709551615"));
  // A control character without a short escape is written as its hexadecimal code point in braces,
  // so it cannot act on the terminal that shows the message.
  check_eq(describe(std::string("\x1b")), std::string(R"("\u{1b}")"));
}

void check_failure_report_layout() {
  // The report opens with an empty line and closes with a line feed. Position 3, 7 is printed as
  // line:column after the file name.
  const std::string text =
      testrun::failure_report_text("t", 42, "boom", testrun::SourcePosition{"tests/x.cpp", 3, 7});
  check_eq(text, std::string("\nthread 't' (42) panicked at tests/x.cpp:3:7:\nboom\n"));
}

// Spells out the try and catch instead of using check_messages, because that helper relies on
// check_eq itself. This way the raising of a failure is tested apart from the table machinery.
void check_eq_raises_equality_message() {
  try {
    check_eq(1, 2);
  } catch (const testrun::TestFailure& failure) {
    // A failure raised inside a handler is not caught again by the same try, so a wrong message
    // still fails the test. The extra space before "right" lines up the two colons.
    check_eq(failure.message, std::string("assertion `left == right` failed\n  left: 1\n right: 2"));
    return;
  }
  // Reached when check_eq(1, 2) returns normally. It stands after the try block, so the handler
  // above cannot intercept it.
  testrun::fail("check_eq did not fail");
}

// Operands are shown in their own types: 0.1 + 0.2 prints with all the digits that tell it from
// 0.3, and 2.5 is compared with the integer 1 without either being converted in the message. The
// second table covers the boundaries, such as 2 <= 2 and 2.0 >= 2, where equality must pass.
void comparisons_show_both_operands() {
  check_messages({
      {[] { check_eq(0.1 + 0.2, 0.3); },
       "assertion `left == right` failed\n  left: 0.30000000000000004\n right: 0.3"},
      {[] { testrun::check_ne(std::string("a"), "a"); },
       "assertion `left != right` failed\n  left: \"a\"\n right: \"a\""},
      {[] { testrun::check_lt(2, 1); }, "assertion `left < right` failed\n  left: 2\n right: 1"},
      {[] { testrun::check_le(2.5, 1); }, "assertion `left <= right` failed\n  left: 2.5\n right: 1"},
      {[] {
         // Vectors compare lexicographically, and a proper prefix is the smaller one: [1] is less
         // than [1, 0], so `>` fails.
         testrun::check_gt(std::vector<int>{1}, std::vector<int>{1, 0});
       },
       "assertion `left > right` failed\n  left: [1]\n right: [1, 0]"},
      {[] { testrun::check_ge(std::vector<int>().size(), 1); },
       "assertion `left >= right` failed\n  left: 0\n right: 1"},
      {[] { testrun::check_contains(std::string("hello world"), "word"); },
       "assertion `left contains right` failed\n  left: \"hello world\"\n right: \"word\""},
      {[] {
         // For a vector the right operand is an element, while for a string it is a substring or a
         // single character.
         testrun::check_contains(std::vector<int>{1, 2}, 3);
       },
       "assertion `left contains right` failed\n  left: [1, 2]\n right: 3"},
      {[] {
         // A map is searched for a whole key and value pair. Key 1 is present, but with 'a'
         // instead of 'b', so the check fails. Characters are described in double quotes, like
         // strings.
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
        // The element sought is a string literal while the vector holds std::string, so the two
        // types need not match.
        testrun::check_contains(std::vector<std::string>{"a", "b"}, "b");
      },
  });
}

// A comparison at the top level of the expression is reported with its source text and both
// evaluated sides. Any other expression has no sides to show and gets the shorter "assertion
// failed:" form with the text alone.
void expression_check_keeps_the_text_and_both_sides() {
  check_messages({
      {[] {
         const std::vector<int> v{1, 2};
         // The unqualified size(v) is found through the std::vector argument. The message keeps
         // this spelling and shows the computed 2, not the vector.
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
         // Both sides contain operators of their own: 4 * 2 and 1 << 3 each give 8, and 8 < 8 is
         // false. The expression must be split at `<`, and each side evaluated in full, for the
         // message to show 8 and 8.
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
         // A negation is a single bool, so there is no left or right value to print.
         TESTRUN_CHECK(!v.empty());
       },
       "assertion failed: !v.empty()"},
      {[] {
         const int a = 1;
         // The extra parentheses make the `||` expression one operand for the macro. They are part
         // of the argument and therefore appear in the message as well.
         TESTRUN_CHECK((a == 2 || a == 3));
       },
       "assertion failed: (a == 2 || a == 3)"},
      {[] {
         const std::map<int, int> m;
         // The comma in `std::map<int, int>` is not enclosed in parentheses, so the preprocessor
         // splits the macro call into two arguments there. The expected text shows that they must
         // be joined again, comma included.
         TESTRUN_CHECK(m.count(1) == std::map<int, int>::size_type{1});
       },
       "assertion `m.count(1) == std::map<int, int>::size_type{1}` failed\n  left: 0\n right: 1"},
  });
  check_passes({
      [] {
        // Three checks in one body: each has to return normally for the next one to run, and the
        // first failure would be the message reported.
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
         // A C string pointer is compared and described by the characters it points to, not by its
         // address.
         const char* text = "ab";
         check_eq(text, std::string("ac"));
       },
       "assertion `left == right` failed\n  left: \"ab\"\n right: \"ac\""},
      {[] {
         // The array has four elements because of the terminating null character, which must not
         // show up in the description: the message reads "abc".
         const char text[4] = "abc";
         check_eq(text, std::string("abd"));
       },
       "assertion `left == right` failed\n  left: \"abc\"\n right: \"abd\""},
      {[] {
         // A typed null pointer and the nullptr literal have different types, yet compare equal
         // and are described with the same word.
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
         // Comparing with a bool literal still counts as a comparison, so both sides are printed
         // as true and false rather than as 1 and 0.
         const bool flag = true;
         TESTRUN_CHECK(flag == false);
       },
       "assertion `flag == false` failed\n  left: true\n right: false"},
  });
}

void checks_carry_the_position_of_their_call() {
  // Pairs a failing body with the line it is written on. Each entry has to stay on one source
  // line: if it is wrapped so that the check and `__LINE__` fall on different lines, the recorded
  // number no longer matches the check's position.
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
      // These comparisons run in the handler, so a mismatch they raise leaves the loop instead of
      // being caught by the try above.
      check_eq(failure.position.line, c.line);
      // Wrapping `__FILE__` in a string_view compares the characters of the two file names.
      check_eq(failure.position.file, std::string_view(__FILE__));
    }
  }
}

// The tolerance in force is the larger of the absolute one and the relative one times the larger
// magnitude. For 0.1 and 0.2 that is max(1e-9, 0.2 * 1e-6) = 2e-07; a sum of the two would print
// differently. The message lists both parts as given, with 0 for one left out. With NaN the
// difference is NaN too, and the check fails although the tolerance is 1.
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
  // For 100 and 100.5 a relative tolerance of 0.01 allows 1.005, and the difference is 0.5.
  // Against zero a small relative tolerance is of no use, since it scales with the tiny value
  // itself; the 1e-20 case therefore gives an absolute one.
  check_passes({
      [] { testrun::check_near(0.1 + 0.2, 0.3, {.relative = 1e-12}); },
      [] { testrun::check_near(100.0, 100.5, {.relative = 0.01}); },
      [] { testrun::check_near(1e-20, 0.0, {.absolute = 1e-12}); },
      [] {
        // Equal infinities pass even with a zero tolerance. Subtracting them would give NaN, so a
        // test of the difference alone could not accept this pair.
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
  // The product overflows to infinity at run time, so the row that compares it with 1e300 must
  // fail like any infinity against a finite value.
  const double overflowed = max * std::numbers::e;  // a result too large to represent
  struct NearCase {
    double left;
    double right;
    testrun::Tolerance tolerance;
    bool passes;
  };
  // The rows with max and -max have a true difference of 2 max, which overflows a double, as do
  // 1.5 * max and 1.9999 * max. Comparing the overflowed values would be infinity <= infinity and
  // accept them, yet 1.5 and 1.9999 must be refused and 2 accepted. In the last row the difference
  // and the tolerance are both exactly max / 2, so equality passes.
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
    // The outcome is stored and judged after the try block. A check placed inside it would have
    // its own failure swallowed by the handler.
    bool passed = true;
    try {
      testrun::check_near(c.left, c.right, c.tolerance);
    } catch (const testrun::TestFailure&) {
      passed = false;
    }
    // The message carries the two values because nothing else in the failure would tell which row
    // of the table it came from. It is worded as the statement that should have held.
    testrun::check(passed == c.passes, c.passes
                                           ? "near: " + describe(c.left) + " and " + describe(c.right)
                                           : "not near: " + describe(c.left) + " and " + describe(c.right));
  }
  // Difference and tolerance are both printed as inf, and the pair is still refused. The lambda
  // can name `inf` without a capture because it is constexpr and just its value is used; a capture
  // would prevent the conversion to a function pointer.
  check_messages({
      {[] { testrun::check_near(1.0, inf, {.relative = 1e-6}); },
       "assertion `|left - right| <= tolerance` failed\n"
       "      left: 1\n"
       "     right: inf\n"
       "difference: inf\n"
       " tolerance: inf (absolute 0, relative 1e-06)"},
  });
}

// The thrown type is always named, and what() is added, quoted and escaped, when a standard
// exception was thrown; an int or a char has no text to show. The type is judged before the text:
// std::logic_error("x") fails against std::out_of_range although the substring "x" matches,
// because it is the base class and not a derived one.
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
         // The type is right and the text is not, which gives a different message: it shows the
         // full what() next to the substring that was looked for.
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
        // A derived exception satisfies a check for its base, and the expected text may occur
        // anywhere in what(): "5 of" lies in the middle of "index 5 of 3".
        testrun::check_throws<std::logic_error>([] { throw std::out_of_range("index 5 of 3"); }, "5 of");
      },
      [] { testrun::check_throws<int>([] { throw 7; }); },
      [] { testrun::check_nothrow([] {}); },
  });
}

// The messages of the expectations that `body` failed, kept in a log of its own.
std::vector<std::string> expectation_messages(void (*body)()) {
  // The scope is a named local so that its log stays in force while `body` runs. The returned
  // vector is built before the scope is destroyed. A check that fails hard in `body` leaves
  // through here as an exception, and the messages recorded up to then are lost to the caller.
  const testrun::ExpectationScope scope;
  body();
  return scope.log()->messages();
}

// A check and its soft counterpart, written alike.
struct SoftPair {
  // Raises its failure as an exception.
  void (*check)();
  // Must record the same failure and return normally.
  void (*expect)();
};

// Each pair is compared with itself rather than with literal texts: the message raised by the
// check is the expected content of the log. The exact wording is tested in the other tables, so
// changing it there does not require changes here.
void expectations_fail_with_their_checks_message_and_go_on() {
  const SoftPair pairs[] = {
      {[] { testrun::check(1 > 2, "1 > 2"); }, [] { testrun::expect(1 > 2, "1 > 2"); }},
      {[] { check_eq(1, 2); }, [] { testrun::expect_eq(1, 2); }},
      {[] { testrun::check_ne(std::string("a"), "a"); }, [] { testrun::expect_ne(std::string("a"), "a"); }},
      {[] { testrun::check_lt(2, 1); }, [] { testrun::expect_lt(2, 1); }},
      {[] { testrun::check_le(2.5, 1); }, [] { testrun::expect_le(2.5, 1); }},
      {[] { testrun::check_gt(1u, 2u); }, [] { testrun::expect_gt(1u, 2u); }},
      {[] { testrun::check_ge(std::vector<int>{1}, std::vector<int>{2}); },
       [] { testrun::expect_ge(std::vector<int>{1}, std::vector<int>{2}); }},
      {[] { testrun::check_contains(std::string("abc"), "z"); },
       [] { testrun::expect_contains(std::string("abc"), "z"); }},
      {[] {
         testrun::check_contains(std::vector<int>{1, 2}, 3);
       },
       [] {
         // The bodies with a braced list are written over several lines, but both halves must keep
         // the same operands, or the two messages differ for a reason unrelated to the
         // expectation.
         testrun::expect_contains(std::vector<int>{1, 2}, 3);
       }},
      {[] { testrun::check_near(1.0, 1.5, {.absolute = 0.25}); },
       [] { testrun::expect_near(1.0, 1.5, {.absolute = 0.25}); }},
      {[] { testrun::check_throws<std::out_of_range>([] {}); },
       [] { testrun::expect_throws<std::out_of_range>([] {}); }},
      {[] { testrun::check_throws<std::out_of_range>([] { throw std::logic_error("x"); }); },
       [] { testrun::expect_throws<std::out_of_range>([] { throw std::logic_error("x"); }); }},
      {[] { testrun::check_throws<std::out_of_range>([] { throw std::out_of_range("5"); }, "7"); },
       [] { testrun::expect_throws<std::out_of_range>([] { throw std::out_of_range("5"); }, "7"); }},
      {[] { testrun::check_throws<std::out_of_range>([] { throw 1; }, "7"); },
       [] { testrun::expect_throws<std::out_of_range>([] { throw 1; }, "7"); }},
      {[] { testrun::check_nothrow([] { throw std::runtime_error("boom"); }); },
       [] { testrun::expect_nothrow([] { throw std::runtime_error("boom"); }); }},
      {[] {
         const std::vector<int> v{1, 2};
         TESTRUN_CHECK(size(v) == 3);
       },
       [] {
         const std::vector<int> v{1, 2};
         // The two macros must be given the same expression text, since that text is part of the
         // message being compared.
         TESTRUN_EXPECT(size(v) == 3);
       }},
      {[] {
         const std::vector<int> v;
         TESTRUN_CHECK(!v.empty());
       },
       [] {
         const std::vector<int> v;
         TESTRUN_EXPECT(!v.empty());
       }},
  };
  for (const SoftPair& pair : pairs) {
    const std::string message = failure_message(pair.check);
    // Guards against a pair whose check holds: "<no failure>" would otherwise be taken as the
    // message the expectation has to record.
    check(message != "<no failure>", "the check fails");
    // A vector of exactly one message requires that the failure is recorded once. An expectation
    // that threw instead would leave expectation_messages and end this test.
    check_eq(expectation_messages(pair.expect), std::vector<std::string>{message});
  }
  const std::vector<void (*)()> holding = {
      [] { testrun::expect(true, "true"); },
      [] { testrun::expect_eq(2, 2); },
      [] { testrun::expect_ne(1, 2); },
      [] { testrun::expect_lt(1, 2); },
      [] { testrun::expect_le(2, 2); },
      [] { testrun::expect_gt(3, 2); },
      [] { testrun::expect_ge(3, 3); },
      [] { testrun::expect_contains(std::string("abc"), "b"); },
      [] { testrun::expect_near(0.1 + 0.2, 0.3, {.relative = 1e-12}); },
      [] { testrun::expect_throws<std::logic_error>([] { throw std::out_of_range("index 5"); }, "5"); },
      [] { testrun::expect_nothrow([] {}); },
      [] { TESTRUN_EXPECT(1 + 1 == 2); },
  };
  // An expectation that holds must leave no trace, so the log is compared with an empty vector.
  for (auto* body : holding) check_eq(expectation_messages(body), std::vector<std::string>{});
}

void expectations_keep_every_failure_in_order() {
  // The second and third messages can be in the log only if the body went on after the first
  // failure.
  check_eq(expectation_messages([] {
             testrun::expect_eq(1, 2);
             testrun::expect_lt(3, 1);
             TESTRUN_EXPECT(2 == 5);
           }),
           std::vector<std::string>{"assertion `left == right` failed\n  left: 1\n right: 2",
                                    "assertion `left < right` failed\n  left: 3\n right: 1",
                                    "assertion `2 == 5` failed\n  left: 2\n right: 5"});
  // A thread the test starts records into the test's log.
  check_eq(expectation_messages([] {
             testrun::expect_eq(1, 2);
             // The join makes the thread's record complete before the body returns and the log is
             // read. It runs after the first expectation, so the order of the two messages is
             // fixed.
             testrun::thread([] { testrun::expect_ne(3, 3); }).join();
           }),
           std::vector<std::string>{"assertion `left == right` failed\n  left: 1\n right: 2",
                                    "assertion `left != right` failed\n  left: 3\n right: 3"});
}

// Where no test would fail for it, an expectation fails as its check does; a failed
// check inside expect_throws' callable stays that failure.
void expectations_fail_hard_where_nothing_would_record_them() {
  // A null log hides the one this test itself may run under, for the rest of the function. Without
  // it the expectations below could be recorded there instead of raising the failure that
  // failure_message waits for.
  const testrun::ExpectationScope no_test(nullptr);
  check_messages({
      {[] { testrun::expect_eq(1, 2); }, "assertion `left == right` failed\n  left: 1\n right: 2"},
      {[] { TESTRUN_EXPECT(1 > 2); }, "assertion `1 > 2` failed\n  left: 1\n right: 2"},
  });
  check_eq(failure_message([] {
             // Puts a log in force again inside the lambda, so that expect_throws could record
             // here. The failed check_lt must still come out as an exception, although the
             // callable was expected to throw.
             const testrun::ExpectationScope test;
             testrun::expect_throws<std::exception>([] { testrun::check_lt(2, 1); });
           }),
           std::string("assertion `left < right` failed\n  left: 2\n right: 1"));
}

// The detailed form appears when a text is long or either one has several lines; a single line
// that merely ends in a line feed stays whole. The excerpt runs from 24 bytes before the
// difference to 24 bytes from it, cut at the ends of the text, and "..." marks a side where
// something was left out. The marker's column counts the label, the opening quote and, if present,
// the leading dots.
void long_and_multi_line_texts_point_at_their_first_difference() {
  // Offsets and columns count bytes, the marker counts what is displayed. In the case of a tab, a
  // two-byte character and "z", the difference is at offset 4, column 5, but the marker stands
  // after 13 spaces: 9 for label and quote, 2 for the escaped tab, 1 for the accented letter and 1
  // for "z".
  check_messages({
      // Texts that fit on a line stay whole.
      {[] { check_eq(std::string(30, 'a'), std::string(30, 'b')); },
       "assertion `left == right` failed\n  left: \"" + std::string(30, 'a') + "\"\n right: \"" +
           std::string(30, 'b') + "\""},
      {[] { check_eq(std::string("ab\n"), std::string("ac\n")); },
       "assertion `left == right` failed\n  left: \"ab\\n\"\n right: \"ac\\n\""},
      // A long single line: offset, excerpt and marker.
      {[] {
         // With the difference at 80 the excerpt starts at 80 - 24 = 56 and reaches the end, 44
         // characters. The marker follows 36 spaces: 8 for the label, 3 for the dots, 1 for the
         // quote and 24 for the characters in front of the difference.
         std::string right(100, 'x');
         right[80] = 'y';
         check_eq(std::string(100, 'x'), right);
       },
       "assertion `left == right` failed\n"
       "first difference at offset 80 (left: 100 bytes, right: 100 bytes)\n"
       "  left: ...\"" +
           std::string(44, 'x') +
           "\"\n"
           " right: ...\"" +
           std::string(24, 'x') + "y" + std::string(19, 'x') + "\"\n" + std::string(36, ' ') + "^"},
      // A difference near the start, and one text a prefix of the other.
      {[] { check_eq(std::string(80, 'q'), std::string(81, 'q')); },
       "assertion `left == right` failed\n"
       "first difference at offset 80 (left: 80 bytes, right: 81 bytes)\n"
       "  left: ...\"" +
           std::string(24, 'q') +
           "\"\n"
           " right: ...\"" +
           std::string(25, 'q') + "\"\n" + std::string(36, ' ') + "^"},
      {[] { check_eq(std::string("z").append(80, 'a'), std::string("y").append(80, 'a')); },
       "assertion `left == right` failed\n"
       "first difference at offset 0 (left: 81 bytes, right: 81 bytes)\n"
       "  left: \"z" +
           std::string(23, 'a') +
           "\"...\n"
           " right: \"y" +
           std::string(23, 'a') + "\"...\n" + std::string(9, ' ') + "^"},
      // A marker after escapes and UTF-8 counts what the terminal shows.
      {[] { check_eq("\t\xc3\xa9" + std::string(70, 'a') + "b", "\t\xc3\xa9" + std::string(70, 'a') + "c"); },
       "assertion `left == right` failed\n"
       "first difference at offset 73 (left: 74 bytes, right: 74 bytes)\n"
       "  left: ...\"" +
           std::string(24, 'a') +
           "b\"\n"
           " right: ...\"" +
           std::string(24, 'a') + "c\"\n" + std::string(36, ' ') + "^"},
      {[] { check_eq(std::string("\t\xc3\xa9z"), std::string("\t\xc3\xa9z\nmore")); },
       "assertion `left == right` failed\n"
       "first difference at offset 4, line 1, column 5 (left: 4 bytes, right: 9 bytes)\n"
       "  left: \"\\t\xc3\xa9z\"\n"
       " right: \"\\t\xc3\xa9z\\nmore\"\n" +
           std::string(13, ' ') +
           "^\n"
           "--- left\n+++ right\n@@ -1,1 +1,2 @@\n-\\t\xc3\xa9z\n\\ no line feed at the "
           "end\n+\\t\xc3\xa9z\n+more\n"
           "\\ no line feed at the end"},
      // Several lines: line and column, and a unified diff with two lines of context.
      {[] {
         check_eq(std::string("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\n"),
                  std::string("one\ntwo\nTHREE\nfour\nfive\nsix\nseven\neight\nnine\n"));
       },
       "assertion `left == right` failed\n"
       "first difference at offset 8, line 3, column 1 (left: 40 bytes, right: 45 bytes)\n"
       "  left: \"one\\ntwo\\nthree\\nfour\\nfive\\nsix\\nseve\"...\n"
       " right: \"one\\ntwo\\nTHREE\\nfour\\nfive\\nsix\\nseve\"...\n"
       "                   ^\n"
       "--- left\n+++ right\n"
       "@@ -1,5 +1,5 @@\n one\n two\n-three\n+THREE\n four\n five\n"
       "@@ -7,2 +7,3 @@\n seven\n eight\n+nine"},
      // The checked expression's text stays the first line.
      {[] {
         // Both texts end without a line feed, so the diff says so after each side's last line.
         // These texts are short, but having two lines is enough to bring the detailed form.
         const std::string text = "a\nb";
         TESTRUN_CHECK(text == "a\nc");
       },
       "assertion `text == \"a\\nc\"` failed\n"
       "first difference at offset 2, line 2, column 1 (left: 3 bytes, right: 3 bytes)\n"
       "  left: \"a\\nb\"\n right: \"a\\nc\"\n            ^\n"
       "--- left\n+++ right\n@@ -1,2 +1,2 @@\n a\n-b\n\\ no line feed at the end\n+c\n"
       "\\ no line feed at the end"},
  });
  // Other comparisons of texts stay as they were.
  check_eq(failure_message([] { testrun::check_lt(std::string("b\nc"), std::string("a\nc")); }),
           std::string("assertion `left < right` failed\n  left: \"b\\nc\"\n right: \"a\\nc\""));
}

// The separator is part of `text`, so a caller appends the last element itself, without one. A
// count of 0 gives an empty string.
std::string repeated(std::string_view text, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += text;
  return out;
}

// "<from>, <from + 10>, ..., <to>".
std::string repeated_numbers(int from, int to) {
  std::string out;
  // The separator goes in front of each number but the first. `to` is included when it lies a
  // multiple of 10 from `from`, as 290 does from 20; a `from` above `to` gives an empty string.
  for (int n = from; n <= to; n += 10) out += (n == from ? "" : ", ") + std::to_string(n);
  return out;
}

// "[e, e, ...]": `count` elements described as `element`, with `last` for the last one.
std::string described_list(std::size_t count, const std::string& element, const std::string& last) {
  std::string text = "[";
  // `last` replaces the final element, so with a count of 1 it is the only one shown, and a count
  // of 0 gives "[]". Passing the same text twice describes a uniform list.
  for (std::size_t i = 0; i < count; ++i) text += (i == 0 ? "" : ", ") + (i + 1 == count ? last : element);
  return text + "]";
}

// The index line is added once the described ranges are long. When one range is a prefix of the
// other, the index equals the shorter length, and that side is given by its element count, as it
// has no element there: 30 against 31 elements differ at index 30.
void long_ranges_name_their_first_difference() {
  check_messages({
      // Short ranges stay as they were.
      {[] {
         check_eq(std::vector<int>{1, 2}, std::vector<int>{1, 3});
       },
       "assertion `left == right` failed\n  left: [1, 2]\n right: [1, 3]"},
      {[] {
         std::vector<int> right(30, 5);
         // The changed element has 23 before it and 6 after it. The expected text is put together
         // the same way: 23 fives, the six, 5 fives with separators and a last one without.
         right[23] = 6;
         check_eq(std::vector<int>(30, 5), right);
       },
       "assertion `left == right` failed\n  left: " + described_list(30, "5", "5") + "\n right: [" +
           repeated("5, ", 23) + "6, " + repeated("5, ", 5) +
           "5]\nfirst difference at index 23: left[23] = 5, right[23] = 6"},
      {[] { TESTRUN_CHECK(std::vector<long>(30, 1) == std::vector<long>(31, 1)); },
       "assertion `std::vector<long>(30, 1) == std::vector<long>(31, 1)` failed\n  left: " +
           described_list(30, "1", "1") + "\n right: " + described_list(31, "1", "1") +
           "\nfirst difference at index 30: left has 30 elements, right[30] = 1"},
      {[] {
         // Two and three elements are few, but the 80-character string makes the description long,
         // so the number of elements alone does not decide whether the index is named.
         const std::vector<std::string> right{"a", std::string(80, 'b'), "d"};
         check_eq(std::vector<std::string>{"a", std::string(80, 'b')}, right);
       },
       "assertion `left == right` failed\n  left: [\"a\", \"" + std::string(80, 'b') +
           "\"]\n right: [\"a\", \"" + std::string(80, 'b') +
           "\", \"d\"]\nfirst difference at index 2: left has 2 elements, right[2] = \"d\""},
      {[] {
         std::set<int> right;
         for (int i = 0; i < 30; ++i) right.insert(i * 10);
         std::set<int> left = right;
         // The set keeps its elements sorted, so 5 lands between 0 and 10 and the first difference
         // is at position 1. For a set the index is the position in iteration order.
         left.insert(5);
         check_eq(left, right);
       },
       "assertion `left == right` failed\n  left: {0, 5, 10, " + repeated_numbers(20, 290) +
           "}\n right: {0, 10, " + repeated_numbers(20, 290) +
           "}\nfirst difference at index 1: left[1] = 5, right[1] = 10"},
  });
  // Unordered containers are equal in any order: an index would name nothing.
  std::unordered_set<int> many;
  for (int i = 0; i < 30; ++i) many.insert(i * 1000);
  // The lambda captures `many`, so the template variant is needed here.
  const std::string unordered = failure_message_of([&] { check_eq(many, std::unordered_set<int>{1}); });
  // The iteration order of an unordered set is unspecified, so the complete message cannot be
  // predicted. The test looks for the phrase that must be absent and passes the message on as the
  // text of its own failure.
  check(unordered.find("first difference") == std::string::npos, unordered.c_str());
}

// A test function runs only if it is listed here, and its name is given by hand as a string, so a
// new or renamed test needs both parts of its entry updated. The entries are in alphabetical
// order. The helpers check_messages and check_passes take arguments and are not tests, despite the
// shared prefix.
const testrun::TestDescriptor registry[] = {
    testrun::test_case("check_describe_renders_values", check_describe_renders_values),
    testrun::test_case("check_eq_raises_equality_message", check_eq_raises_equality_message),
    testrun::test_case("check_failure_report_layout", check_failure_report_layout),
    testrun::test_case("checks_carry_the_position_of_their_call", checks_carry_the_position_of_their_call),
    testrun::test_case("comparisons_show_both_operands", comparisons_show_both_operands),
    testrun::test_case("exception_checks_name_what_was_thrown", exception_checks_name_what_was_thrown),
    testrun::test_case("expectations_fail_hard_where_nothing_would_record_them",
                       expectations_fail_hard_where_nothing_would_record_them),
    testrun::test_case("expectations_fail_with_their_checks_message_and_go_on",
                       expectations_fail_with_their_checks_message_and_go_on),
    testrun::test_case("expectations_keep_every_failure_in_order", expectations_keep_every_failure_in_order),
    testrun::test_case("expression_check_keeps_the_text_and_both_sides",
                       expression_check_keeps_the_text_and_both_sides),
    testrun::test_case("long_and_multi_line_texts_point_at_their_first_difference",
                       long_and_multi_line_texts_point_at_their_first_difference),
    testrun::test_case("long_ranges_name_their_first_difference", long_ranges_name_their_first_difference),
    testrun::test_case("near_comparison_of_infinities_and_overflow",
                       near_comparison_of_infinities_and_overflow),
    testrun::test_case("near_comparison_shows_values_difference_and_tolerance",
                       near_comparison_shows_values_difference_and_tolerance),
    testrun::test_case("operands_of_every_kind_reach_the_failure_message",
                       operands_of_every_kind_reach_the_failure_message),
};

}  // namespace

// main returns nothing explicitly, which means status 0 once run_registry returns. Any other exit
// status has to be set from within that call.
int main() { testrun::run_registry(registry); }
