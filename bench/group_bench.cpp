// A suite with one group among tests in no group, for bench/groups.py: GROUP_BENCH_GROUP
// tests (20 unless given) of GROUP_BENCH_GROUP_MS milliseconds (50) in the group
// "database", and GROUP_BENCH_OTHERS tests (200) of GROUP_BENCH_OTHER_MS (50) in none,
// each a sleep. GROUP_BENCH_PLACE says where the group's tests stand in name order:
// "first", "spread" (evenly among the others, the default) or "last". The tests run
// through the runner's entry with the options given on the command line.
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/run/entry.h"

namespace {

std::chrono::milliseconds group_length{50};
std::chrono::milliseconds other_length{50};

void group_test() { std::this_thread::sleep_for(group_length); }
void other_test() { std::this_thread::sleep_for(other_length); }

std::size_t setting(const char* name, std::size_t fallback) {
  const char* value = std::getenv(name);
  return value == nullptr ? fallback : static_cast<std::size_t>(std::strtoull(value, nullptr, 10));
}

std::string numbered(std::string_view prefix, std::size_t n) {
  std::string digits = std::to_string(n);
  digits.insert(0, 4 - std::min<std::size_t>(4, digits.size()), '0');
  std::string name(prefix);
  name += digits;
  return name;
}

}  // namespace

int main() {
  const std::size_t group_tests = setting("GROUP_BENCH_GROUP", 20);
  const std::size_t other_tests = setting("GROUP_BENCH_OTHERS", 200);
  group_length = std::chrono::milliseconds(setting("GROUP_BENCH_GROUP_MS", 50));
  other_length = std::chrono::milliseconds(setting("GROUP_BENCH_OTHER_MS", 50));
  const char* place_value = std::getenv("GROUP_BENCH_PLACE");
  const std::string_view place = place_value == nullptr ? "spread" : place_value;

  // Names sort in the order the place asks for: "b" (the others) between "a" and "c";
  // spread, each group test shares a number with the other test it follows.
  std::vector<std::string> names;
  names.reserve(group_tests + other_tests);
  const std::size_t step = group_tests == 0 ? 1 : std::max<std::size_t>(1, other_tests / group_tests);
  for (std::size_t i = 0; i < group_tests; ++i) {
    if (place == "first")
      names.push_back(numbered("a_group_", i));
    else if (place == "last")
      names.push_back(numbered("c_group_", i));
    else
      names.push_back(numbered("b_", i * step) + "_group");
  }
  for (std::size_t i = 0; i < other_tests; ++i) names.push_back(numbered("b_", i));

  std::vector<testrun::TestDescriptor> registry;
  registry.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool in_group = i < group_tests;
    testrun::TestDescriptor d = testrun::test_case(names[i], in_group ? group_test : other_test);
    if (in_group) {
      d.group = "database";
      d.group_at_once = 1;
    }
    registry.push_back(d);
  }
  testrun::run_registry(registry);
}
