#pragma once
// A failed check: the failure value the runner catches, and the out-of-line paths
// that build a check's message and raise it.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "testrun/check/describe.h"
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

// An operand of a failed check: its address and the function that describes it,
// so that the failing path is compiled once per type rather than once per check.
struct Operand {
  const void* value;
  std::string (*describe)(const void*);
};

template <class T>
std::string describe_operand(const void* value) {
  return testrun::describe(*static_cast<const T*>(value));
}

template <class T>
Operand operand(const T& value) {
  return Operand{&value, &describe_operand<T>};
}

// "assertion failed: <text>".
[[noreturn]] void fail_condition(std::string_view text, SourcePosition where);
// The message of comparison_message with both operands described.
[[noreturn]] void fail_comparison(std::string_view operation, Operand left, Operand right,
                                  SourcePosition where);
// "assertion `<text>` failed" with both sides described.
[[noreturn]] void fail_decomposed(std::string_view text, Operand left, Operand right, SourcePosition where);

// How a check hands an operand to its failure path: a scalar by value, so that a
// passing check need not keep it in memory, anything else by reference.
template <class T>
using failure_argument_t = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

// The failure paths of the two-operand checks, out of line and cold: compiled once
// per pair of operand types rather than at every check, which keeps a passing
// check to its comparison and a branch.
template <class L, class R>
[[noreturn, gnu::cold, gnu::noinline]] void fail_comparison_of(std::string_view operation,
                                                               failure_argument_t<L> left,
                                                               failure_argument_t<R> right,
                                                               SourcePosition where) {
  fail_comparison(operation, operand(left), operand(right), where);
}
template <class L, class R>
[[noreturn, gnu::cold, gnu::noinline]] void fail_decomposed_of(std::string_view text,
                                                               failure_argument_t<L> left,
                                                               failure_argument_t<R> right,
                                                               SourcePosition where) {
  fail_decomposed(text, operand(left), operand(right), where);
}

}  // namespace detail

// The three-line message of a failed equality check:
// "assertion `left == right` failed\n  left: <left>\n right: <right>".
std::string equality_message(std::string_view left, std::string_view right);

// The same message for any comparison: `operation` in place of "==".
std::string comparison_message(std::string_view operation, std::string_view left, std::string_view right);

}  // namespace testrun
