#pragma once
// A failed check: the failure value the runner catches, and the out-of-line paths
// that build a check's message and raise it.

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "testrun/check/describe.h"
#include "testrun/check/range_difference.h"
#include "testrun/core/source_position.h"

namespace testrun {

// The failure raised by a check. Deliberately not a std::exception, so that a
// test's own `catch (const std::exception&)` does not swallow it.
struct TestFailure {
  std::string message;
  SourcePosition position;
};

// Writes the failure report for `message` at `position` to the current thread's
// error stream, then raises TestFailure.
[[noreturn]] void fail_at(std::string message, SourcePosition position);

[[noreturn]] inline void fail(std::string message, SourcePosition where = SourcePosition::current()) {
  fail_at(std::move(message), where);
}

namespace detail {

// An operand of a failed check: its address and the functions that describe it and,
// for a text, read it, so that the failing path is compiled once per type rather
// than once per check.
struct Operand {
  const void* value;
  std::string (*describe)(const void*);
  // Null unless the operand is a text; then false only for a null C string.
  bool (*text)(const void*, std::string_view& text);
};

template <class T>
std::string describe_operand(const void* value) {
  return testrun::describe(*static_cast<const T*>(value));
}

template <class T>
bool operand_text(const void* value, std::string_view& text) {
  const T& operand = *static_cast<const T*>(value);
  if constexpr (std::is_array_v<T>) {
    // A character array: its text up to the first NUL, or all of it.
    std::size_t length = 0;
    while (length < std::extent_v<T> && operand[length] != '\0') ++length;
    text = std::string_view(operand, length);
  } else if constexpr (std::is_pointer_v<T>) {
    if (operand == nullptr) return false;
    text = std::string_view(operand);
  } else {
    text = std::string_view(operand);
  }
  return true;
}

template <class T>
constexpr bool (*text_reader())(const void*, std::string_view&) {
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
[[noreturn]] void fail_condition(std::string_view text, SourcePosition where);
// The message of comparison_message with both operands described, and for two long
// texts or ranges compared for equality, where they first differ.
[[noreturn]] void fail_comparison(std::string_view operation, Operand left, Operand right,
                                  ElementDifference difference, SourcePosition where);
// "assertion `<text>` failed" with both sides described; `equality` when the
// expression compares with ==.
[[noreturn]] void fail_decomposed(std::string_view text, bool equality, Operand left, Operand right,
                                  ElementDifference difference, SourcePosition where);

// The same messages for a failed expectation, which records the failure and lets
// the test go on.
void expect_condition(std::string_view text, SourcePosition where);
void expect_comparison(std::string_view operation, Operand left, Operand right, ElementDifference difference,
                       SourcePosition where);
void expect_decomposed(std::string_view text, bool equality, Operand left, Operand right,
                       ElementDifference difference, SourcePosition where);

// Records a failed expectation: writes its failure report like a check and keeps
// its message, so that the test fails when it ends. Outside a test (on a thread
// the runner does not know) it raises the failure as a check does.
void expectation_failed(std::string message, SourcePosition where);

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
[[noreturn, gnu::cold, gnu::noinline]] void fail_comparison_of(std::string_view operation,
                                                               failure_argument_t<L> left,
                                                               failure_argument_t<R> right,
                                                               SourcePosition where) {
  fail_comparison(operation, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}
template <class L, class R>
[[noreturn, gnu::cold, gnu::noinline]] void fail_decomposed_of(std::string_view text, bool equality,
                                                               failure_argument_t<L> left,
                                                               failure_argument_t<R> right,
                                                               SourcePosition where) {
  fail_decomposed(text, equality, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}
template <class L, class R>
[[gnu::cold, gnu::noinline]] void expect_comparison_of(std::string_view operation, failure_argument_t<L> left,
                                                       failure_argument_t<R> right, SourcePosition where) {
  expect_comparison(operation, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}
template <class L, class R>
[[gnu::cold, gnu::noinline]] void expect_decomposed_of(std::string_view text, bool equality,
                                                       failure_argument_t<L> left,
                                                       failure_argument_t<R> right, SourcePosition where) {
  expect_decomposed(text, equality, operand<L>(left), operand<R>(right), element_difference<L, R>(), where);
}

}  // namespace detail

// The three-line message of a failed equality check:
// "assertion `left == right` failed\n  left: <left>\n right: <right>".
std::string equality_message(std::string_view left, std::string_view right);

// The same message for any comparison: `operation` in place of "==".
std::string comparison_message(std::string_view operation, std::string_view left, std::string_view right);

}  // namespace testrun
