/*
 * Turns the text of a GoogleTest listing into tests, or into nothing when the text does not have
 * that shape. Lines are read in order: an unindented name ending in a dot opens a suite, and a
 * name indented by two spaces is a test of the suite last opened. Other text may stand before the
 * first suite and after the last test but not between, and each suite must have a test, so that
 * ordinary output is rarely mistaken for a listing.
 */
#include "testrun/programs/gtest_listing.h"

#include <cstddef>
#include <string>

#include "testrun/programs/gtest_filter.h"

namespace testrun {
namespace {

constexpr std::string_view parameter_mark = "  # ";
constexpr std::string_view disabled_patterns = "DISABLED_*:*/DISABLED_*";

// A name as GoogleTest prints one: no whitespace, no control byte.
bool is_name(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  return true;
}

// Both views point into the listing's text and hold only as long as it does.
struct ListedLine {
  std::string_view name;
  std::string_view parameter;
};

// The name and parameter of a line, the line's leading spaces already removed.
std::optional<ListedLine> split_parameter(std::string_view line) {
  ListedLine listed{line, {}};
  if (const std::size_t mark = line.find(parameter_mark); mark != std::string_view::npos) {
    listed.name = line.substr(0, mark);
    listed.parameter = line.substr(mark + parameter_mark.size());
  }
  if (!is_name(listed.name)) return std::nullopt;
  return listed;
}

std::optional<ListedLine> suite_line(std::string_view line) {
  if (line.empty() || line.front() == ' ') return std::nullopt;
  auto listed = split_parameter(line);
  if (!listed || listed->name.size() < 2 || listed->name.back() != '.') return std::nullopt;
  listed->name.remove_suffix(1);
  return listed;
}

std::optional<ListedLine> test_line(std::string_view line) {
  if (line.size() < 3 || line.substr(0, 2) != "  " || line[2] == ' ') return std::nullopt;
  return split_parameter(line.substr(2));
}

}  // namespace

// Either name is enough to disable a test; the second pattern finds the prefix after a slash, as
// in "Inst/DISABLED_Math".
bool gtest_name_is_disabled(std::string_view suite, std::string_view test) {
  return gtest_any_pattern_matches(disabled_patterns, suite) ||
         gtest_any_pattern_matches(disabled_patterns, test);
}

std::optional<std::vector<ProgramTest>> parse_gtest_listing(std::string_view output) {
  std::vector<ProgramTest> tests;
  std::optional<ListedLine> suite;
  std::string suite_parameter;
  bool suite_has_test = false;
  bool after_listing = false;  // a line that is neither came after tests: only such lines may follow
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto as_suite = suite_line(line);
    const auto as_test = as_suite ? std::nullopt : test_line(line);
    if (!as_suite && !as_test) {
      // Before the first suite: a program's own preamble. After a test: its epilogue.
      if (suite && !suite_has_test) return std::nullopt;
      // From here on a suite or test line refuses the whole listing, so even a blank line between
      // two tests does.
      if (suite) after_listing = true;
      continue;
    }
    if (after_listing) return std::nullopt;
    if (as_suite) {
      if (suite && !suite_has_test) return std::nullopt;
      suite = as_suite;
      suite_has_test = false;
      continue;
    }
    if (!suite) continue;  // an indented line of a preamble
    suite_has_test = true;
    ProgramTest test;
    test.suite = std::string(suite->name);
    test.in_suite = std::string(as_test->name);
    test.name = test.suite + "." + test.in_suite;
    if (!suite->parameter.empty()) test.parameter = std::string(suite->parameter);
    if (!as_test->parameter.empty()) {
      // A suite's "TypeParam = int" and a test's "GetParam() = 1" become "TypeParam = int,
      // GetParam() = 1".
      if (!test.parameter.empty()) test.parameter += ", ";
      test.parameter += as_test->parameter;
    }
    test.ignored = gtest_name_is_disabled(suite->name, as_test->name);
    tests.push_back(std::move(test));
  }
  // The loop notices a suite without tests only when another line follows it; this catches one
  // that ends the text.
  if (tests.empty() || !suite_has_test) return std::nullopt;
  return tests;
}

}  // namespace testrun
