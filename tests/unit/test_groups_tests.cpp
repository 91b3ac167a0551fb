// Tests of reading the `testrun` program's groups of GoogleTest tests: which group
// each test name falls in, the bound of a group named twice, and what a malformed
// value is told.
#include <string>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/run/entry.h"
#include "testrun/supervisor/test_groups.h"

namespace {

using testrun::check;
using testrun::check_eq;
using testrun::TestGroups;

// "name/k" of the group of `test`, or "none".
std::string group_shown(const TestGroups& groups, const char* test) {
  // The group comes back as an optional index into groups(), not as a group, so the name and the
  // bound are both looked up through it.
  const auto group = groups.group_of(test);
  if (!group) return "none";
  return groups.groups()[*group].name + "/" + std::to_string(groups.groups()[*group].at_once);
}

// The value is a list of `name/K=patterns` entries parted by `;`, with `:` between the patterns of
// one entry. When two groups select a test the earlier one has it: `a=X.*;b=X.*` puts X.Y in a.
void names_fall_in_the_first_group_that_selects_them() {
  struct Case {
    const char* value;
    const char* test;
    const char* expected;
  };
  // Without `/K` the bound is 1. What follows `-` is taken out of the selection, so Net.LocalOnly
  // falls in no group while Net.Bind stays in ports. A trailing `;` adds no entry, and an empty
  // value parses to no groups instead of an error.
  const Case cases[] = {
      {"database=Db*.*:Store.*;ports=Net.*", "DbUsers.Add", "database/1"},
      {"database=Db*.*:Store.*;ports=Net.*", "Store.Get", "database/1"},
      {"database=Db*.*:Store.*;ports=Net.*", "Net.Bind", "ports/1"},
      {"database=Db*.*:Store.*;ports=Net.*", "Math.Add", "none"},
      {"ports/3=Net.*-Net.Local*", "Net.LocalOnly", "none"},
      {"ports/3=Net.*-Net.Local*", "Net.Bind", "ports/3"},
      {"a=X.*;b=X.*", "X.Y", "a/1"},
      {"a/4=X.*;a/2=Y.*", "X.Y", "a/2"},
      {"a/2=X.*;", "X.Y", "a/2"},
      {"", "X.Y", "none"},
  };
  for (const Case& c : cases) {
    const auto parsed = TestGroups::parse(c.value);
    check(std::holds_alternative<TestGroups>(parsed), c.value);
    // Both sides carry the value and the test's name, so a mismatch shows which row of the table
    // it came from.
    check_eq(std::string(c.value) + " " + c.test + ": " + group_shown(std::get<TestGroups>(parsed), c.test),
             std::string(c.value) + " " + c.test + ": " + c.expected);
  }
}

// The entries for db merge even with no order between their bounds: 3 comes first, then the 1
// implied by a missing `/K`, and the smaller is kept. The merged group stays at index 0, so other
// is at index 1.
void a_group_named_twice_is_one_group() {
  const auto parsed = TestGroups::parse("db/3=A.*;db=B.*;other/2=C.*");
  const auto& groups = std::get<TestGroups>(parsed);
  check_eq(groups.groups().size(), std::size_t{2});
  check_eq(groups.groups()[0].at_once, 1U);
  check_eq(groups.groups()[1].at_once, 2U);
}

void malformed_values_say_what_is_wrong() {
  struct Case {
    const char* value;
    const char* problem;
  };
  // A message quotes the entry at fault and not the whole value: `ok=A.*;db=` is told of `db=`
  // alone. The K 99999999999 is beyond an unsigned 32-bit number and gets the same message as 0,
  // so it is neither wrapped nor cut down.
  const Case cases[] = {
      {"db", "`db` has no `=`"},
      {"db/0=A.*", "`db/0=A.*` gives K `0`, should be 1 or more"},
      {"db/=A.*", "`db/=A.*` gives K ``, should be 1 or more"},
      {"db/-1=A.*", "`db/-1=A.*` gives K `-1`, should be 1 or more"},
      {"db/99999999999=A.*", "`db/99999999999=A.*` gives K `99999999999`, should be 1 or more"},
      {"/2=A.*", "`/2=A.*` names no group"},
      {"ok=A.*;db=", "`db=` gives no pattern"},
  };
  for (const Case& c : cases) {
    const auto parsed = TestGroups::parse(c.value);
    const auto* problem = std::get_if<std::string>(&parsed);
    check(problem != nullptr, c.value);
    if (problem != nullptr) check_eq(*problem, std::string(c.problem));
  }
}

const testrun::TestDescriptor registry[] = {
    testrun::test_case("a_group_named_twice_is_one_group", a_group_named_twice_is_one_group),
    testrun::test_case("malformed_values_say_what_is_wrong", malformed_values_say_what_is_wrong),
    testrun::test_case("names_fall_in_the_first_group_that_selects_them",
                       names_fall_in_the_first_group_that_selects_them),
};

}  // namespace

int main() { testrun::run_registry(registry); }
