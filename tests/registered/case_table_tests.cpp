// Tests of tables of cases: the names each value gets, and that each value runs as
// a test of its own.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/registry/registered_tests.h"
#include "testrun/testrun.h"

namespace {

struct Named {
  std::string_view name;
  int value;
};
constexpr Named named_values[] = {{"one", 1}, {"two", 2}};
constexpr std::array<int, 3> small_numbers = {0, 1, 2};

// The names of the registered tests that begin with `prefix`, in registration order.
std::vector<std::string> registered(std::string_view prefix) {
  const testrun::detail::RegisteredTests tests = testrun::detail::RegisteredTests::gather();
  std::vector<std::string> found;
  for (const testrun::TestDescriptor& d : tests.descriptors()) {
    if (d.name.substr(0, prefix.size()) == prefix) found.emplace_back(d.name);
  }
  return found;
}

}  // namespace

TESTRUN_CASES(numbered_case, small_numbers) { testrun::check(param >= 0 && param < 3, "param in [0, 3)"); }

TESTRUN_CASES(named_case, named_values) { testrun::check(param.value > 0, "param.value > 0"); }

TESTRUN_TEST(cases_are_named_after_their_index_or_their_name) {
  testrun::check_eq(registered("numbered_case/"),
                    std::vector<std::string>{"numbered_case/0", "numbered_case/1", "numbered_case/2"});
  testrun::check_eq(registered("named_case/"), std::vector<std::string>{"named_case/one", "named_case/two"});
}

TESTRUN_TEST(case_indices_are_padded_to_the_widest) {
  struct Case {
    std::size_t index;
    std::size_t count;
    std::string_view expected;
  };
  constexpr Case cases[] = {{0, 1, "0"},    {3, 10, "3"},    {9, 10, "9"},      {3, 11, "03"},
                            {10, 11, "10"}, {7, 101, "007"}, {100, 101, "100"}, {0, 0, "0"}};
  for (const Case& c : cases)
    testrun::check_eq(testrun::detail::case_suffix(c.index, c.count), std::string(c.expected));
}

namespace case_notes {

struct Named {
  std::string_view name;
  int value;
};
struct Unnamed {
  int value;
};
struct Described {
  std::string_view name;
  int value;
};
std::string describe(const Described& d) { return "described " + std::to_string(d.value); }

}  // namespace case_notes

// A failed case's note shows the value's description; a value with none of its own
// but a name shows its type and that name.
TESTRUN_TEST(case_notes_show_a_description_or_the_name) {
  testrun::check_eq(testrun::detail::case_value_description(case_notes::Named{"one", 1}),
                    std::string(R"(<case_notes::Named> named "one")"));
  testrun::check_eq(testrun::detail::case_value_description(case_notes::Unnamed{2}),
                    std::string("<case_notes::Unnamed>"));
  testrun::check_eq(testrun::detail::case_value_description(case_notes::Described{"two", 2}),
                    std::string("described 2"));
  testrun::check_eq(testrun::detail::case_value_description(7), std::string("7"));
}
