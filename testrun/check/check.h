#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// The check vocabulary that tests use to fail. A failed check writes the failure
// report to the test's captured output and then raises a TestFailure, which ends
// the test at once; the runner catches it and records the test as failed. Each
// check has a soft counterpart, expect_* (and TESTRUN_EXPECT), which writes the
// same report and lets the test go on; the test fails when it ends.
//
// Every check takes the position of its call as a defaulted last argument, and
// shows its operands through describe (see describe.h). Comparisons use the
// operands' own operators, as the same expression written in the test would.
//
// The checks are always inlined: a passing check is then its comparison and a
// branch to a cold failure path. Left to its own limits, g++ stops inlining them
// in a file of many tests and calls an out-of-line copy with every operand and
// position in memory, which costs compile time, code and run time alike.

#include <type_traits>

#include "testrun/check/describe.h"
#include "testrun/check/exception_checks.h"
#include "testrun/check/expression_check.h"
#include "testrun/check/failure.h"
#include "testrun/core/source_position.h"

namespace testrun {
namespace detail {

// Whether `needle` occurs in `haystack`.
bool text_contains(TextView haystack, TextView needle);

template <class T>
TextView text_of(const T& value) {
  TextView text;
  operand_text<T>(&value, text);  // a null C string is taken as empty
  return text;
}

template <class Haystack, class Needle>
bool contains(const Haystack& haystack, const Needle& needle) {
  if constexpr (is_text<Haystack> && is_text<Needle>) {
    return text_contains(text_of(haystack), text_of(needle));
  } else {
    for (const auto& element : haystack) {
      if (element == needle) return true;
    }
    return false;
  }
}

}  // namespace detail

// Fails with "assertion failed: <condition_text>" unless `condition` holds.
[[gnu::always_inline]] inline void check(bool condition, TextView condition_text,
                                         SourcePosition where = SourcePosition::current()) {
  if (!condition) [[unlikely]]
    detail::fail_condition(condition_text, where);
}

// The soft counterpart of check: "assertion failed: <condition_text>", and the test goes on.
[[gnu::always_inline]] inline void expect(bool condition, TextView condition_text,
                                          SourcePosition where = SourcePosition::current()) {
  if (!condition) [[unlikely]]
    detail::expect_condition(condition_text, where);
}

// Comparisons between integers of different signedness behave as the same
// expression written in the test; they are not warned about here, where the
// operands' values are unknown.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif

// Fail with the comparison message unless `left <op> right` holds.
template <class L, class R>
[[gnu::always_inline]] inline void check_eq(const L& left, const R& right,
                                            SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left == right); }) {
    if (!(left == right)) [[unlikely]]
      detail::fail_comparison_of<L, R>("==", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "check_eq(left, right): `left == right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void check_ne(const L& left, const R& right,
                                            SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left != right); }) {
    if (!(left != right)) [[unlikely]]
      detail::fail_comparison_of<L, R>("!=", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "check_ne(left, right): `left != right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void check_lt(const L& left, const R& right,
                                            SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left < right); }) {
    if (!(left < right)) [[unlikely]]
      detail::fail_comparison_of<L, R>("<", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "check_lt(left, right): `left < right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void check_le(const L& left, const R& right,
                                            SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left <= right); }) {
    if (!(left <= right)) [[unlikely]]
      detail::fail_comparison_of<L, R>("<=", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "check_le(left, right): `left <= right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void check_gt(const L& left, const R& right,
                                            SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left > right); }) {
    if (!(left > right)) [[unlikely]]
      detail::fail_comparison_of<L, R>(">", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "check_gt(left, right): `left > right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void check_ge(const L& left, const R& right,
                                            SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left >= right); }) {
    if (!(left >= right)) [[unlikely]]
      detail::fail_comparison_of<L, R>(">=", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "check_ge(left, right): `left >= right` does not compile for these types");
  }
}

// The soft counterparts of the checks above: the same message in the same failure
// report when they fail, but the test goes on; it fails when it ends (see
// expectation_failed in failure.h).
template <class L, class R>
[[gnu::always_inline]] inline void expect_eq(const L& left, const R& right,
                                             SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left == right); }) {
    if (!(left == right)) [[unlikely]]
      detail::expect_comparison_of<L, R>("==", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "expect_eq(left, right): `left == right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void expect_ne(const L& left, const R& right,
                                             SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left != right); }) {
    if (!(left != right)) [[unlikely]]
      detail::expect_comparison_of<L, R>("!=", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "expect_ne(left, right): `left != right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void expect_lt(const L& left, const R& right,
                                             SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left < right); }) {
    if (!(left < right)) [[unlikely]]
      detail::expect_comparison_of<L, R>("<", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "expect_lt(left, right): `left < right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void expect_le(const L& left, const R& right,
                                             SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left <= right); }) {
    if (!(left <= right)) [[unlikely]]
      detail::expect_comparison_of<L, R>("<=", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "expect_le(left, right): `left <= right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void expect_gt(const L& left, const R& right,
                                             SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left > right); }) {
    if (!(left > right)) [[unlikely]]
      detail::expect_comparison_of<L, R>(">", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "expect_gt(left, right): `left > right` does not compile for these types");
  }
}
template <class L, class R>
[[gnu::always_inline]] inline void expect_ge(const L& left, const R& right,
                                             SourcePosition where = SourcePosition::current()) {
  if constexpr (requires { !(left >= right); }) {
    if (!(left >= right)) [[unlikely]]
      detail::expect_comparison_of<L, R>(">=", left, right, where);
  } else {
    static_assert(detail::always_false<L>,
                  "expect_ge(left, right): `left >= right` does not compile for these types");
  }
}

// Fails with "assertion `left contains right` failed" and both operands unless
// `haystack` contains `needle`: a text within a text, or an element equal to
// `needle` within a range.
template <class Haystack, class Needle>
void check_contains(const Haystack& haystack, const Needle& needle,
                    SourcePosition where = SourcePosition::current()) {
  if (!detail::contains(haystack, needle)) [[unlikely]]
    detail::fail_comparison_of<Haystack, Needle>("contains", haystack, needle, where);
}

// The soft counterpart of check_contains.
template <class Haystack, class Needle>
void expect_contains(const Haystack& haystack, const Needle& needle,
                     SourcePosition where = SourcePosition::current()) {
  if (!detail::contains(haystack, needle)) [[unlikely]]
    detail::expect_comparison_of<Haystack, Needle>("contains", haystack, needle, where);
}

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// How far apart two floating-point values may be for check_near: the larger of
// `absolute` and `relative` times the larger magnitude of the two.
struct Tolerance {
  double absolute = 0;
  double relative = 0;
};

// Fails unless |left - right| is within `tolerance` (equal infinities pass, NaN
// never does), with a message showing both values, their difference and the
// tolerance.
void check_near(double left, double right, Tolerance tolerance,
                SourcePosition where = SourcePosition::current());
// The soft counterpart of check_near.
void expect_near(double left, double right, Tolerance tolerance,
                 SourcePosition where = SourcePosition::current());

}  // namespace testrun
