#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// TESTRUN_CHECK(expression): fails unless the expression holds, with the
// expression's text in the message. When the expression is a comparison
// (==, !=, <, <=, >, >=), the message also shows both sides:
//
//   TESTRUN_CHECK(size(v) == 3)   fails with   assertion `size(v) == 3` failed
//                                                left: 2
//                                               right: 3
//
// Any other expression fails with "assertion failed: <expression>". The left
// side is taken by `<=`, which binds before == and != and, being left-associative,
// before the other comparisons; an expression joined by && or || must be put in
// parentheses (it then shows no sides).

#include "testrun/check/failure.h"
#include "testrun/core/source_position.h"
#include "testrun/core/text_view.h"

namespace testrun::detail {

template <class>
inline constexpr bool always_false = false;

// A comparison that has been evaluated, with both of its sides.
template <class L, class R>
struct DecomposedComparison {
  const L& left;
  const R& right;
  bool holds;
  bool equality;  // the comparison is ==
};

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif

// The left side of a checked expression, before its comparison (if any).
template <class L>
struct ExpressionLeft {
  const L& value;

  template <class R>
  [[gnu::always_inline]] DecomposedComparison<L, R> operator==(const R& right) const {
    return {value, right, static_cast<bool>(value == right), true};
  }
  template <class R>
  [[gnu::always_inline]] DecomposedComparison<L, R> operator!=(const R& right) const {
    return {value, right, static_cast<bool>(value != right), false};
  }
  template <class R>
  [[gnu::always_inline]] DecomposedComparison<L, R> operator<(const R& right) const {
    return {value, right, static_cast<bool>(value < right), false};
  }
  template <class R>
  [[gnu::always_inline]] DecomposedComparison<L, R> operator<=(const R& right) const {
    return {value, right, static_cast<bool>(value <= right), false};
  }
  template <class R>
  [[gnu::always_inline]] DecomposedComparison<L, R> operator>(const R& right) const {
    return {value, right, static_cast<bool>(value > right), false};
  }
  template <class R>
  [[gnu::always_inline]] DecomposedComparison<L, R> operator>=(const R& right) const {
    return {value, right, static_cast<bool>(value >= right), false};
  }
  template <class R>
  void operator&&(const R&) const {
    static_assert(always_false<R>, "TESTRUN_CHECK: put an expression joined by && in parentheses");
  }
  template <class R>
  void operator||(const R&) const {
    static_assert(always_false<R>, "TESTRUN_CHECK: put an expression joined by || in parentheses");
  }
};

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

struct ExpressionStart {
  template <class L>
  [[gnu::always_inline]] ExpressionLeft<L> operator<=(const L& left) const {
    return {left};
  }
};

template <class L>
[[gnu::always_inline]] inline void check_expression(const ExpressionLeft<L>& expression, TextView text,
                                                    SourcePosition where = SourcePosition::current()) {
  if (!static_cast<bool>(expression.value)) [[unlikely]]
    fail_condition(text, where);
}

template <class L, class R>
[[gnu::always_inline]] inline void check_expression(const DecomposedComparison<L, R>& comparison,
                                                    TextView text,
                                                    SourcePosition where = SourcePosition::current()) {
  if (!comparison.holds) [[unlikely]]
    fail_decomposed_of<L, R>(text, comparison.equality, comparison.left, comparison.right, where);
}

// The same for TESTRUN_EXPECT: the failure is recorded and the test goes on.
template <class L>
[[gnu::always_inline]] inline void expect_expression(const ExpressionLeft<L>& expression, TextView text,
                                                     SourcePosition where = SourcePosition::current()) {
  if (!static_cast<bool>(expression.value)) [[unlikely]]
    expect_condition(text, where);
}

template <class L, class R>
[[gnu::always_inline]] inline void expect_expression(const DecomposedComparison<L, R>& comparison,
                                                     TextView text,
                                                     SourcePosition where = SourcePosition::current()) {
  if (!comparison.holds) [[unlikely]]
    expect_decomposed_of<L, R>(text, comparison.equality, comparison.left, comparison.right, where);
}

}  // namespace testrun::detail

// A statement; `text` is the expression as written, stringified by the outer macro
// before its arguments are expanded. The operands cannot be put in parentheses: the decomposition relies
// on the expression's own operator precedence, which g++ would otherwise question.
#define TESTRUN_DETAIL_EXPRESSION(judge, text, ...) \
  ::testrun::detail::judge(::testrun::detail::ExpressionStart{} <= __VA_ARGS__, text)
#if defined(__GNUC__) && !defined(__clang__)
// clang-format off
#define TESTRUN_DETAIL_STATEMENT(judge, text, ...)                                              \
  do {                                                                                      \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wparentheses\"")      \
    TESTRUN_DETAIL_EXPRESSION(judge, text, __VA_ARGS__);                                    \
    _Pragma("GCC diagnostic pop")                                                           \
  } while (false)
// clang-format on
#else
#define TESTRUN_DETAIL_STATEMENT(judge, text, ...)       \
  do {                                                   \
    TESTRUN_DETAIL_EXPRESSION(judge, text, __VA_ARGS__); \
  } while (false)
#endif
#define TESTRUN_CHECK(...) TESTRUN_DETAIL_STATEMENT(check_expression, #__VA_ARGS__, __VA_ARGS__)
// TESTRUN_EXPECT(expression): the same message as TESTRUN_CHECK, but the test goes
// on after it fails (and fails when it ends).
#define TESTRUN_EXPECT(...) TESTRUN_DETAIL_STATEMENT(expect_expression, #__VA_ARGS__, __VA_ARGS__)
