/*
 * Turns failed checks into messages and passes each on in one of two ways. The fail functions go
 * through fail_at, which reports and throws, while the expect functions hand the same text to
 * expectation_failed, so a hard check and its soft counterpart read alike. Comparisons arrive
 * already decided, with operands reduced to a value pointer and functions that read it;
 * comparison_text picks the form of the message. The near checks are decided here, by
 * near_failure, whose empty result means a pass.
 */
#include "testrun/check/check.h"

#include <cmath>
#include <string>
#include <string_view>

#include "testrun/check/failure_report.h"
#include "testrun/check/test_failure.h"
#include "testrun/check/text_difference.h"

namespace testrun {
namespace {

// The operand carries its value untyped, so only its own describe function can read it; the sink
// gathers what that writes.
std::string operand_text(detail::Operand operand) {
  detail::DescriptionSink sink;
  operand.describe(operand.value, sink);
  std::string text;
  sink.give_to(&text);
  return text;
}

// Borrows the characters of `text`, so the result must not outlive them.
std::string_view view(TextView text) { return {text.data(), text.size()}; }

// "assertion `<expression>` failed\n  left: <left>\n right: <right>".
std::string two_sided_message(std::string_view expression, std::string_view left, std::string_view right) {
  std::string message = "assertion `";
  message += expression;
  message += "` failed\n  left: ";
  message += left;
  message += "\n right: ";
  message += right;
  return message;
}

// The message of a failed comparison. For an equality of two texts that do not fit
// on a line or span several, it points at their first difference in place of the
// two values; for two long ranges it adds the index of their first difference.
std::string comparison_text(std::string_view expression, bool equality, detail::Operand left,
                            detail::Operand right, detail::ElementDifference difference) {
  TextView left_text;
  TextView right_text;
  // Both operands have to yield a text. A missing text function or a false return falls through to
  // the descriptions below.
  if (equality && left.text != nullptr && right.text != nullptr && left.text(left.value, left_text) &&
      right.text(right.value, right_text)) {
    std::string pointed = text_difference(view(left_text), view(right_text));
    // An empty result means there is nothing to point at, and the message shows both values
    // instead.
    if (!pointed.empty()) return "assertion `" + std::string(expression) + "` failed\n" + pointed;
  }
  const std::string left_description = operand_text(left);
  const std::string right_description = operand_text(right);
  std::string message = two_sided_message(expression, left_description, right_description);
  // One long description is enough. Short ones are left alone, since the difference is easy to see
  // in them.
  if (equality && difference != nullptr &&
      (longer_than_a_line(left_description) || longer_than_a_line(right_description))) {
    detail::DescriptionSink first;
    // Reads the original values again, not their descriptions. If it writes nothing, the message
    // stays as it is.
    difference(left.value, right.value, first);
    if (!first.text().empty()) {
      message += '\n';
      message += view(first.text());
    }
  }
  return message;
}

// For example, "<" becomes "left < right".
std::string operation_expression(std::string_view operation) {
  std::string expression = "left ";
  expression += operation;
  expression += " right";
  return expression;
}

// Whether |left - right| <= max(absolute, relative * max(|left|, |right|)), for
// finite values. Where the difference or the tolerance overflows, halves are
// compared: they are exact at such magnitudes and their difference cannot overflow.
bool finite_values_near(double left, double right, Tolerance tolerance, double difference, double allowed) {
  // With 1e308, -1e308 and a relative tolerance of 2, difference and tolerance both overflow to
  // infinity. Halved, they are 1e308 <= 2 * 5e307, which holds, as 2e308 <= 2e308 would without a
  // range limit.
  if (std::isfinite(difference) && std::isfinite(allowed)) return difference <= allowed;
  const double half_magnitude = std::fmax(std::fabs(left), std::fabs(right)) / 2;
  return std::fabs(left / 2 - right / 2) <=
         std::fmax(tolerance.absolute / 2, tolerance.relative * half_magnitude);
}

// The message of check_near, or nothing when the values are near enough.
std::string near_failure(double left, double right, Tolerance tolerance) {
  // Both are worked out before any test because the message shows them too. For 100 and 101 with
  // absolute 0.5 and relative 0.01, the difference is 1 and the allowed 1.01, so the values pass.
  const double difference = std::fabs(left - right);
  const double allowed =
      std::fmax(tolerance.absolute, tolerance.relative * std::fmax(std::fabs(left), std::fabs(right)));
  // Equal values pass, equal infinities included; an infinity is near nothing else,
  // and NaN is near nothing.
  if (left == right) return {};
  // The finite test has to come first: with an infinity and a relative tolerance above zero, both
  // sides of the comparison would be infinite and it would hold.
  if (std::isfinite(left) && std::isfinite(right) &&
      finite_values_near(left, right, tolerance, difference, allowed))
    return {};
  // The labels are padded to ten characters so that the colons line up. The tolerance shown is the
  // one that applied, followed by the two settings it came from.
  std::string message = "assertion `|left - right| <= tolerance` failed\n      left: ";
  message += describe(left);
  message += "\n     right: ";
  message += describe(right);
  message += "\ndifference: ";
  message += describe(difference);
  message += "\n tolerance: ";
  message += describe(allowed);
  message += " (absolute ";
  message += describe(tolerance.absolute);
  message += ", relative ";
  message += describe(tolerance.relative);
  message += ')';
  return message;
}

}  // namespace

// Never returns normally. The report must be written before the throw, which moves the message
// away.
void fail_at(std::string message, SourcePosition position) {
  write_check_failure_report(message, position);
  throw TestFailure{std::move(message), position};
}

void fail(TextView message, SourcePosition where) { fail_at(std::string(view(message)), where); }

// Takes operands that are already described, so no difference is looked for here.
std::string detail::equality_message(TextView left, TextView right) {
  return two_sided_message("left == right", view(left), view(right));
}

std::string detail::comparison_message(TextView operation, TextView left, TextView right) {
  return two_sided_message(operation_expression(view(operation)), view(left), view(right));
}

namespace detail {

// An empty needle occurs in every haystack, even an empty one.
bool text_contains(TextView haystack, TextView needle) {
  return view(haystack).find(view(needle)) != std::string_view::npos;
}

void fail_condition(TextView text, SourcePosition where) {
  fail_at("assertion failed: " + std::string(view(text)), where);
}

// Only the exact operation "==" turns on the search for a difference; "!=", "<" or "contains"
// shows just the two values.
void fail_comparison(TextView operation, Operand left, Operand right, ElementDifference difference,
                     SourcePosition where) {
  fail_at(comparison_text(operation_expression(view(operation)), view(operation) == "==", left, right,
                          difference),
          where);
}

// The expression is shown as given, so the caller has to say whether it is an equality.
void fail_decomposed(TextView text, bool equality, Operand left, Operand right, ElementDifference difference,
                     SourcePosition where) {
  fail_at(comparison_text(view(text), equality, left, right, difference), where);
}

// Unlike fail_condition, this does not go through fail_at and its throw; the wording is the same.
void expect_condition(TextView text, SourcePosition where) {
  expectation_failed("assertion failed: " + std::string(view(text)), where);
}

void expect_comparison(TextView operation, Operand left, Operand right, ElementDifference difference,
                       SourcePosition where) {
  expectation_failed(comparison_text(operation_expression(view(operation)), view(operation) == "==", left,
                                     right, difference),
                     where);
}

void expect_decomposed(TextView text, bool equality, Operand left, Operand right,
                       ElementDifference difference, SourcePosition where) {
  expectation_failed(comparison_text(view(text), equality, left, right, difference), where);
}

// Leaves the line open after the colon for the two sides to follow.
void write_difference_start(DescriptionSink& sink, std::size_t index) {
  sink.append("first difference at index ");
  sink.append_unsigned(index);
  sink.append(": ");
}

// With side "left" and index 3 this writes "left has 3 elements" if that side ended, which is true
// only when the index equals its length. Otherwise it writes "left[3] = " and the element's
// description has to be appended next.
void write_difference_side(DescriptionSink& sink, TextView side, std::size_t index, bool ended) {
  sink.append(side);
  if (ended) {
    sink.append(" has ");
    sink.append_unsigned(index);
    sink.append(" elements");
  } else {
    sink.append("[");
    sink.append_unsigned(index);
    sink.append("] = ");
  }
}

}  // namespace detail

// The message doubles as the verdict, so it must be tested before it is moved.
void check_near(double left, double right, Tolerance tolerance, SourcePosition where) {
  std::string message = near_failure(left, right, tolerance);
  if (!message.empty()) fail_at(std::move(message), where);
}

void expect_near(double left, double right, Tolerance tolerance, SourcePosition where) {
  std::string message = near_failure(left, right, tolerance);
  if (!message.empty()) detail::expectation_failed(std::move(message), where);
}

}  // namespace testrun
