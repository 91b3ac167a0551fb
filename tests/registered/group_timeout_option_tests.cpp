// The group and time-out options: how they merge with each other and the rest, what
// they write into a test's descriptor, and the time-out text a test's own limit gives.
#include <string>

#include "testrun/options/isolation_settings.h"
#include "testrun/registry/registered_tests.h"
#include "testrun/testrun.h"

namespace {

// Being constexpr, this merges its list at compile time. It names no count, and its row in the
// table below expects 1 at once.
constexpr auto options_in_a_group = testrun::TestOptions::of({testrun::group("database")});

// Registered with the options under test: its descriptor carries them.
TESTRUN_TEST(registered_in_a_group_with_a_time_out, testrun::group("ports", 3), testrun::timeout_ms(2500)) {}

}  // namespace

TESTRUN_TEST(group_and_time_out_options_merge_in_order) {
  struct Case {
    testrun::TestOptions options;
    std::string expected;
  };
  // "<group>/<at once>|<time-out ms>|<ignored>"
  const auto shown = [](const testrun::TestOptions& options) {
    // A fresh descriptor for each call, so nothing carries over from one case to the next.
    // Whatever the options leave alone shows the descriptor's own defaults, as the row with no
    // options does: "none/0|0|run".
    testrun::TestDescriptor d;
    options.apply_to(d);
    std::string text = d.group.empty() ? "none" : std::string(d.group);
    text += '/' + std::to_string(d.group_at_once) + '|' + std::to_string(d.timeout_ms);
    text += d.ignore ? "|ignored" : "|run";
    return text;
  };
  using testrun::group;
  using testrun::TestOptions;
  using testrun::timeout_ms;
  // Of two options of one kind the later replaces the earlier whole: after group("a", 2),
  // group("b") gives "b/1", not "b/2", and 300 ms followed by 70 ms gives 70. Options of different
  // kinds all take effect, and a count of 100000 is held to 65535.
  const Case cases[] = {
      {TestOptions::of({}), "none/0|0|run"},
      {options_in_a_group, "database/1|0|run"},
      {TestOptions::of({group("database", 4)}), "database/4|0|run"},
      {TestOptions::of({group("a", 2), group("b")}), "b/1|0|run"},
      {TestOptions::of({group("many", 100000)}), "many/65535|0|run"},
      {TestOptions::of({timeout_ms(300)}), "none/0|300|run"},
      {TestOptions::of({timeout_ms(300), timeout_ms(70)}), "none/0|70|run"},
      {TestOptions::of({testrun::ignore, group("g", 2), timeout_ms(5), testrun::TestKind::Integration}),
       "g/2|5|ignored"},
  };
  for (const Case& c : cases) testrun::check_eq(shown(c.options), c.expected);
}

TESTRUN_TEST(a_registered_test_carries_its_group_and_time_out) {
  const auto tests = testrun::detail::RegisteredTests::gather();
  // Without this flag the test would pass with nothing checked if no descriptor had the name.
  bool found = false;
  for (const testrun::TestDescriptor& d : tests.descriptors()) {
    if (d.name != "registered_in_a_group_with_a_time_out") continue;
    found = true;
    testrun::check_eq(std::string(d.group), std::string("ports"));
    testrun::check_eq(d.group_at_once, 3U);
    testrun::check_eq(d.timeout_ms, 2500U);
  }
  testrun::check(found, "the test is registered");
}

TESTRUN_TEST(a_test_s_own_time_out_is_shown_in_seconds) {
  struct Case {
    unsigned milliseconds;
    std::string expected;
  };
  // The fraction has no trailing zeros: 61020 ms reads 61.02, and 1000 ms reads 1 with no decimal
  // point.
  const Case cases[] = {
      {300, "timed out after 0.3 s"},  {1, "timed out after 0.001 s"},     {1000, "timed out after 1 s"},
      {2500, "timed out after 2.5 s"}, {61020, "timed out after 61.02 s"},
  };
  for (const Case& c : cases) {
    const testrun::HardTimeout own = testrun::timeout_of_milliseconds(c.milliseconds);
    testrun::check_eq(own.failure_message(), c.expected);
    testrun::check(own.limit == std::chrono::milliseconds(c.milliseconds),
                   "the limit is the milliseconds given");
  }
}

TESTRUN_TEST(a_test_s_own_time_out_holds_over_the_run_s) {
  const std::optional<testrun::HardTimeout> run = testrun::parse_timeout_seconds("10");
  // Left empty, this stands for a run without a time-out.
  const std::optional<testrun::HardTimeout> none;
  testrun::check(testrun::test_timeout_limit(run, 300) == std::chrono::nanoseconds(300'000'000),
                 "own over run");
  // A test's own 0 means that it sets no limit, so the run's 10 s holds; it does not mean stopping
  // at once.
  testrun::check(testrun::test_timeout_limit(run, 0) == std::chrono::nanoseconds(10'000'000'000), "run's");
  testrun::check(testrun::test_timeout_limit(none, 20'000) == std::chrono::nanoseconds(20'000'000'000),
                 "own");
  // With neither limit the result is empty, which differs from a limit of zero length.
  testrun::check(!testrun::test_timeout_limit(none, 0), "no time-out at all");
  // The message must follow the same choice as the limit: 300 ms of the test's own gives 0.3 s,
  // and 0 falls back to the run's 10 s.
  testrun::check_eq(testrun::test_timeout_message(run, 300), std::string("timed out after 0.3 s"));
  testrun::check_eq(testrun::test_timeout_message(run, 0), std::string("timed out after 10 s"));
}
