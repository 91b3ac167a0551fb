// Tests of the rule, on request, that a run selecting no test fails.
#include <optional>
#include <string>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/options/setting_table.h"
#include "testrun/run/empty_selection.h"
#include "testrun/run/entry.h"

namespace {

using testrun::check_eq;
using testrun::TestDescriptor;

TestDescriptor named(std::string_view name, bool ignore = false) {
  TestDescriptor d;
  d.name = name;
  d.ignore = ignore;
  return d;
}

testrun::EnvLookup setting(const std::optional<std::string>& value) {
  return [value](std::string_view name) -> std::optional<std::string> {
    if (name == testrun::env_names::fail_if_no_tests) return value;
    return std::nullopt;
  };
}

const std::string message =
    "no test matches the filters, and TESTRUN_FAIL_IF_NO_TESTS makes a run without tests a failure";

void fails_only_when_on_and_nothing_is_selected() {
  const TestDescriptor registry[] = {named("-dash"), named("alpha"), named("ignored", true),
                                     named("weird \"name\" \\ here")};
  struct Case {
    std::optional<std::string> setting;
    std::vector<std::string> filters;
    bool exact;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      // Off: the runner's default, where an empty selection is a successful run.
      {std::nullopt, {"nosuch"}, true, std::nullopt},
      {"0", {"nosuch"}, true, std::nullopt},
      // On, with any value other than "0", the empty one included.
      {"1", {"nosuch"}, true, message},
      {"", {"nosuch"}, true, message},
      {"yes", {"alph"}, true, message},
      {"\xff", {"nosuch"}, true, std::nullopt},  // not valid text: not present
      // On, with a test selected: exact names, a substring, an ignored test, no filter.
      {"1", {"alpha"}, true, std::nullopt},
      {"1", {"weird \"name\" \\ here"}, true, std::nullopt},
      {"1", {"-dash"}, true, std::nullopt},
      {"1", {"alph"}, false, std::nullopt},
      {"1", {"ignored"}, true, std::nullopt},
      {"1", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    testrun::RunnerOptions options;
    options.filters = c.filters;
    options.exact = c.exact;
    check_eq(testrun::empty_selection_error(registry, options, setting(c.setting)), c.expected);
  }
}

void an_empty_registry_fails_when_on() {
  const std::span<const TestDescriptor> none;
  check_eq(testrun::empty_selection_error(none, testrun::RunnerOptions{}, setting("1")),
           std::optional<std::string>(message));
  check_eq(testrun::empty_selection_error(none, testrun::RunnerOptions{}, setting(std::nullopt)),
           std::optional<std::string>());
}

const TestDescriptor registry[] = {
    testrun::test_case("an_empty_registry_fails_when_on", an_empty_registry_fails_when_on),
    testrun::test_case("fails_only_when_on_and_nothing_is_selected",
                       fails_only_when_on_and_nothing_is_selected),
};

}  // namespace

int main() { testrun::run_registry(registry); }
