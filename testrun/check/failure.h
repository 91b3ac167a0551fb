#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// A failed check: the failure value the runner catches, and the out-of-line paths
// that build a check's message and raise it.

#include <cstddef>
#include <iosfwd>
#include <type_traits>

#include "testrun/check/describe.h"
#include "testrun/check/range_difference.h"
#include "testrun/core/source_position.h"
#include "testrun/core/text_view.h"

namespace testrun {

// The failure raised by a check (testrun/check/test_failure.h): deliberately not a
// std::exception, so that a test's own `catch (const std::exception&)` does not
// swallow it.
struct TestFailure;

// Fails the test with `message`: writes the failure report at `where` to the current
// thread's error stream, then raises TestFailure.
[[noreturn]] void fail(TextView message, SourcePosition where = SourcePosition::current());

namespace detail {

// An operand of a failed check: its address and the functions that describe it and,
// for a text, read it, so that the failing path is compiled once per type rather
// than once per check.
struct Operand {
  const void* value;
  void (*describe)(const void*, DescriptionSink&);
  // Null unless the operand is a text; then false only for a null C string.
  bool (*text)(const void*, TextView& text);
};

template <class T>
void describe_operand(const void* value, DescriptionSink& sink) {
  write_description(sink, *static_cast<const T*>(value));
}

template <class T>
bool operand_text(const void* value, TextView& text) {
  const T& operand = *static_cast<const T*>(value);
  if constexpr (std::is_array_v<T>) {
    // A character array: its text up to the first NUL, or all of it.
    std::size_t length = 0;
    while (length < std::extent_v<T> && operand[length] != '\0') ++length;
    text = TextView(operand, length);
  } else if constexpr (std::is_pointer_v<T>) {
    if (operand == nullptr) return false;
    text = TextView(operand);
  } else {
    text = TextView(operand.data(), operand.size());
  }
  return true;
}

template <class T>
constexpr bool (*text_reader())(const void*, TextView&) {
  if constexpr (is_text<T>) {
    return &operand_text<T>;
  } else {
    return nullptr;
  }
}

template <class T>
Operand operand(const T& value) {
  return Operand{&value, &describe_operand<T>, text_reader<T>()};
}

// "assertion failed: <text>".
[[noreturn]] void fail_condition(TextView text, SourcePosition where);
// The message of comparison_message with both operands described, and for two long
// texts or ranges compared for equality, where they first differ.
[[noreturn]] void fail_comparison(TextView operation, Operand left, Operand right,
                                  ElementDifference difference, SourcePosition where);
// "assertion `<text>` failed" with both sides described; `equality` when the
// expression compares with ==.
[[noreturn]] void fail_decomposed(TextView text, bool equality, Operand left, Operand right,
                                  ElementDifference difference, SourcePosition where);

// The same messages for a failed expectation, which records the failure and lets
// the test go on.
void expect_condition(TextView text, SourcePosition where);
void expect_comparison(TextView operation, Operand left, Operand right, ElementDifference difference,
                       SourcePosition where);
void expect_decomposed(TextView text, bool equality, Operand left, Operand right,
                       ElementDifference difference, SourcePosition where);

// How many expectations of the calling thread's test have failed so far.
std::size_t failed_expectation_count();

// How a check hands an operand to its failure path: a scalar by value, so that a
// passing check need not keep it in memory, anything else by reference.
template <class T>
using failure_argument_t = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The failure paths of the two-operand checks and expectations, out of line and
// cold: compiled once per pair of operand types rather than at every check, which
// keeps a passing check to its comparison and a branch.
template <class L, class R>
[[noreturn, gnu::cold, gnu::noinline]] void fail_comparison_of(TextView operation, failure_argument_t<L> left,
                                                               failure_argument_t<R> right,
                                                               SourcePosition where) {
  fail_comparison(operation, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}
template <class L, class R>
[[noreturn, gnu::cold, gnu::noinline]] void fail_decomposed_of(TextView text, bool equality,
                                                               failure_argument_t<L> left,
                                                               failure_argument_t<R> right,
                                                               SourcePosition where) {
  fail_decomposed(text, equality, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}
template <class L, class R>
[[gnu::cold, gnu::noinline]] void expect_comparison_of(TextView operation, failure_argument_t<L> left,
                                                       failure_argument_t<R> right, SourcePosition where) {
  expect_comparison(operation, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}
template <class L, class R>
[[gnu::cold, gnu::noinline]] void expect_decomposed_of(TextView text, bool equality,
                                                       failure_argument_t<L> left,
                                                       failure_argument_t<R> right, SourcePosition where) {
  expect_decomposed(text, equality, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}

// The three-line message of a failed equality check:
// "assertion `left == right` failed\n  left: <left>\n right: <right>".
std::string equality_message(TextView left, TextView right);

// The same message for any comparison: `operation` in place of "==".
std::string comparison_message(TextView operation, TextView left, TextView right);

}  // namespace detail
}  // namespace testrun
