/*
 * Decides whether a test name passes a filter: the filter is cut at its first '-', each side is
 * walked one ':'-separated pattern at a time, and each pattern is matched as a glob against the
 * whole name.
 */
#include "testrun/programs/gtest_filter.h"

#include <cstddef>

namespace testrun {

bool gtest_pattern_matches(std::string_view pattern, std::string_view name) {
  // Iterative glob matching with one backtrack point: linear in practice, and never
  // exponential whatever the pattern.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_name = n;
    } else if (star != std::string_view::npos) {
      // Nothing fits here, so the latest star takes one more character and matching resumes just
      // after it: "*ab" on "aab" fails at the second 'a', then matches with the star holding the
      // first.
      p = star + 1;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool gtest_any_pattern_matches(std::string_view patterns, std::string_view name) {
  while (true) {
    const std::size_t colon = patterns.find(':');
    if (gtest_pattern_matches(patterns.substr(0, colon), name)) return true;
    if (colon == std::string_view::npos) return false;
    patterns.remove_prefix(colon + 1);
  }
}

bool gtest_filter_selects(std::string_view filter, std::string_view name) {
  const std::size_t dash = filter.find('-');
  std::string_view positive = filter.substr(0, dash);
  const std::string_view negative =
      dash == std::string_view::npos ? std::string_view() : filter.substr(dash + 1);
  // A filter of "-*.Slow" has nothing before the dash; left empty, the positive list would match
  // no test's name.
  if (positive.empty()) positive = "*";
  if (!gtest_any_pattern_matches(positive, name)) return false;
  return negative.empty() || !gtest_any_pattern_matches(negative, name);
}

}  // namespace testrun
