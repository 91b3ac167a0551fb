/*
 * Copies the registry entries that pass the name, skip, expected-failure and ignore checks into a
 * new vector, leaving the registry itself unchanged.
 */
#include "testrun/run/selection.h"

#include <algorithm>
#include <string_view>

namespace testrun {
namespace {

bool filter_matches(std::string_view filter, std::string_view name, bool exact) {
  // An empty filter is a substring of every name, but with `exact` it matches only an empty name.
  return exact ? name == filter : name.find(filter) != std::string_view::npos;
}

bool any_matches(const std::vector<std::string>& filters, std::string_view name, bool exact) {
  return std::any_of(filters.begin(), filters.end(),
                     [&](const std::string& f) { return filter_matches(f, name, exact); });
}

bool expects_no_failure(const TestDescriptor& d) {
  return std::holds_alternative<ExpectNoFailure>(d.expected_failure);
}

}  // namespace

std::vector<TestDescriptor> select_tests(std::span<const TestDescriptor> registry,
                                         const RunnerOptions& options) {
  std::vector<TestDescriptor> selected;
  selected.reserve(registry.size());
  for (const TestDescriptor& d : registry) {
    // any_matches is false for an empty list, so the emptiness check is what lets a run without
    // filters keep every name.
    if (!options.filters.empty() && !any_matches(options.filters, d.name, options.exact)) continue;
    if (any_matches(options.skip, d.name, options.exact)) continue;
    if (options.exclude_expected_failure && !expects_no_failure(d)) continue;
    if (options.ignored_tests == IgnoredTests::Only && !d.ignore) continue;
    selected.push_back(d);
    // Clears the mark on the copy just pushed; in Skip mode marked entries are still returned,
    // with their mark.
    if (options.ignored_tests != IgnoredTests::Skip) selected.back().ignore = false;
  }
  return selected;
}

}  // namespace testrun
