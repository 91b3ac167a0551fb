#include "testrun/check/check.h"

#include <cmath>

#include "testrun/check/failure_report.h"
#include "testrun/check/text_difference.h"

namespace testrun {
namespace {

std::string operand_text(detail::Operand operand) { return operand.describe(operand.value); }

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
  std::string_view left_text;
  std::string_view right_text;
  if (equality && left.text != nullptr && right.text != nullptr && left.text(left.value, left_text) &&
      right.text(right.value, right_text)) {
    std::string pointed = text_difference(left_text, right_text);
    if (!pointed.empty()) return "assertion `" + std::string(expression) + "` failed\n" + pointed;
  }
  const std::string left_description = operand_text(left);
  const std::string right_description = operand_text(right);
  std::string message = two_sided_message(expression, left_description, right_description);
  if (equality && difference != nullptr &&
      (longer_than_a_line(left_description) || longer_than_a_line(right_description))) {
    const std::string first = difference(left.value, right.value);
    if (!first.empty()) message += "\n" + first;
  }
  return message;
}

std::string operation_expression(std::string_view operation) {
  std::string expression = "left ";
  expression += operation;
  expression += " right";
  return expression;
}

// The message of check_near, or nothing when the values are near enough.
std::string near_failure(double left, double right, Tolerance tolerance) {
  const double difference = std::fabs(left - right);
  const double allowed =
      std::fmax(tolerance.absolute, tolerance.relative * std::fmax(std::fabs(left), std::fabs(right)));
  if (left == right || difference <= allowed) return {};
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

void fail_at(std::string message, SourcePosition position) {
  write_failure_report(message, position);
  throw TestFailure{std::move(message), position};
}

std::string equality_message(std::string_view left, std::string_view right) {
  return two_sided_message("left == right", left, right);
}

std::string comparison_message(std::string_view operation, std::string_view left, std::string_view right) {
  return two_sided_message(operation_expression(operation), left, right);
}

namespace detail {

void fail_condition(std::string_view text, SourcePosition where) {
  fail_at("assertion failed: " + std::string(text), where);
}

void fail_comparison(std::string_view operation, Operand left, Operand right, ElementDifference difference,
                     SourcePosition where) {
  fail_at(comparison_text(operation_expression(operation), operation == "==", left, right, difference),
          where);
}

void fail_decomposed(std::string_view text, bool equality, Operand left, Operand right,
                     ElementDifference difference, SourcePosition where) {
  fail_at(comparison_text(text, equality, left, right, difference), where);
}

void expect_condition(std::string_view text, SourcePosition where) {
  expectation_failed("assertion failed: " + std::string(text), where);
}

void expect_comparison(std::string_view operation, Operand left, Operand right, ElementDifference difference,
                       SourcePosition where) {
  expectation_failed(
      comparison_text(operation_expression(operation), operation == "==", left, right, difference), where);
}

void expect_decomposed(std::string_view text, bool equality, Operand left, Operand right,
                       ElementDifference difference, SourcePosition where) {
  expectation_failed(comparison_text(text, equality, left, right, difference), where);
}

std::string element_difference_text(std::size_t index, const std::string* left, const std::string* right) {
  const std::string at = std::to_string(index);
  std::string text = "first difference at index " + at + ": ";
  text += left != nullptr ? "left[" + at + "] = " + *left : "left has " + at + " elements";
  text += ", ";
  text += right != nullptr ? "right[" + at + "] = " + *right : "right has " + at + " elements";
  return text;
}

}  // namespace detail

void check_near(double left, double right, Tolerance tolerance, SourcePosition where) {
  std::string message = near_failure(left, right, tolerance);
  if (!message.empty()) fail_at(std::move(message), where);
}

void expect_near(double left, double right, Tolerance tolerance, SourcePosition where) {
  std::string message = near_failure(left, right, tolerance);
  if (!message.empty()) detail::expectation_failed(std::move(message), where);
}

}  // namespace testrun
