#include "testrun/check/check.h"

#include <cmath>

#include "testrun/check/failure_report.h"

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

}  // namespace

void fail_at(std::string message, SourcePosition position) {
  write_failure_report(message, position);
  throw TestFailure{std::move(message), position};
}

std::string equality_message(std::string_view left, std::string_view right) {
  return two_sided_message("left == right", left, right);
}

std::string comparison_message(std::string_view operation, std::string_view left, std::string_view right) {
  std::string expression = "left ";
  expression += operation;
  expression += " right";
  return two_sided_message(expression, left, right);
}

namespace detail {

void fail_condition(std::string_view text, SourcePosition where) {
  fail_at("assertion failed: " + std::string(text), where);
}

void fail_comparison(std::string_view operation, Operand left, Operand right, SourcePosition where) {
  fail_at(comparison_message(operation, operand_text(left), operand_text(right)), where);
}

void fail_decomposed(std::string_view text, Operand left, Operand right, SourcePosition where) {
  fail_at(two_sided_message(text, operand_text(left), operand_text(right)), where);
}

}  // namespace detail

namespace {

// Whether |left - right| <= max(absolute, relative * max(|left|, |right|)), for
// finite values. Where the difference or the tolerance overflows, halves are
// compared: they are exact at such magnitudes and their difference cannot overflow.
bool finite_values_near(double left, double right, Tolerance tolerance, double difference, double allowed) {
  if (std::isfinite(difference) && std::isfinite(allowed)) return difference <= allowed;
  const double half_magnitude = std::fmax(std::fabs(left), std::fabs(right)) / 2;
  return std::fabs(left / 2 - right / 2) <=
         std::fmax(tolerance.absolute / 2, tolerance.relative * half_magnitude);
}

}  // namespace

void check_near(double left, double right, Tolerance tolerance, SourcePosition where) {
  const double difference = std::fabs(left - right);
  const double allowed =
      std::fmax(tolerance.absolute, tolerance.relative * std::fmax(std::fabs(left), std::fabs(right)));
  // Equal values pass, equal infinities included; an infinity is near nothing else,
  // and NaN is near nothing.
  if (left == right) return;
  if (std::isfinite(left) && std::isfinite(right) &&
      finite_values_near(left, right, tolerance, difference, allowed))
    return;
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
  fail_at(std::move(message), where);
}

}  // namespace testrun
