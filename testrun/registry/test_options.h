#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// The options a registered test can carry, written after its name:
//
//   TESTRUN_TEST(slow_sync, testrun::ignore("needs the network"), testrun::TestKind::Integration)
//
// `testrun::ignore` or `testrun::ignore("reason")`, `testrun::expect_failure` or
// `testrun::expect_failure("text the failure message contains")`, a TestKind,
// `testrun::retries(n)`, `testrun::group("database")` or `testrun::group("database", 2)`
// (tests of one group run at most that many at once, 1 unless given) and
// `testrun::timeout_ms(5000)` (the test's own hard time-out, over the run's).

#include <cstdint>
#include <initializer_list>

#include "testrun/core/test_kind.h"
#include "testrun/core/text_view.h"

namespace testrun {

struct TestDescriptor;

// One option as written.
struct TestOption {
  enum class Sets : unsigned char {
    Ignore,
    IgnoreWithReason,
    ExpectFailure,
    ExpectFailureContaining,
    Kind,
    Retries,
    Group,
    Timeout
  };
  Sets sets = Sets::Kind;
  TextView text;
  TestKind kind = TestKind::Unit;
  unsigned number = 0;  // a retry count, a group's tests at once, or a time-out in milliseconds

  constexpr TestOption(Sets what, TextView with_text = {}, unsigned with_number = 0)
      : sets(what), text(with_text), number(with_number) {}
  constexpr TestOption(TestKind test_kind) : kind(test_kind) {}
};

// All options of one test, merged.
struct TestOptions {
  bool ignore = false;
  bool has_ignore_message = false;
  TextView ignore_message;
  bool expects_failure = false;
  bool has_expected_text = false;
  TextView expected_text;
  TestKind kind = TestKind::Unit;
  bool has_retries = false;
  std::uint16_t retries = 0;
  TextView group;              // empty: in no group
  unsigned group_at_once = 0;  // with a group: its tests that may run at once (at least 1)
  unsigned timeout_ms = 0;     // 0: the run's hard time-out

  // Later options win over earlier ones of the same sort.
  static constexpr TestOptions of(std::initializer_list<TestOption> options) {
    TestOptions merged;
    for (const TestOption& option : options) {
      switch (option.sets) {
        case TestOption::Sets::Ignore:
        case TestOption::Sets::IgnoreWithReason:
          merged.ignore = true;
          merged.has_ignore_message = option.sets == TestOption::Sets::IgnoreWithReason;
          merged.ignore_message = option.text;
          break;
        case TestOption::Sets::ExpectFailure:
        case TestOption::Sets::ExpectFailureContaining:
          merged.expects_failure = true;
          merged.has_expected_text = option.sets == TestOption::Sets::ExpectFailureContaining;
          merged.expected_text = option.text;
          break;
        case TestOption::Sets::Kind:
          merged.kind = option.kind;
          break;
        case TestOption::Sets::Retries:
          merged.has_retries = true;
          merged.retries = static_cast<std::uint16_t>(option.number);
          break;
        case TestOption::Sets::Group:
          merged.group = option.text;
          merged.group_at_once = option.number;
          break;
        case TestOption::Sets::Timeout:
          merged.timeout_ms = option.number;
          break;
      }
    }
    return merged;
  }

  // Writes these options into `d`.
  void apply_to(TestDescriptor& d) const;
};

// `testrun::ignore`: the test is not run unless ignored tests are asked for.
struct IgnoreOption {
  constexpr operator TestOption() const { return TestOption(TestOption::Sets::Ignore); }
  constexpr TestOption operator()(TextView reason) const {
    return TestOption(TestOption::Sets::IgnoreWithReason, reason);
  }
};
inline constexpr IgnoreOption ignore{};

// `testrun::expect_failure`: the test passes only when it fails (and, given a text,
// only when its failure message contains that text).
struct ExpectFailureOption {
  constexpr operator TestOption() const { return TestOption(TestOption::Sets::ExpectFailure); }
  constexpr TestOption operator()(TextView text) const {
    return TestOption(TestOption::Sets::ExpectFailureContaining, text);
  }
};
inline constexpr ExpectFailureOption expect_failure{};

// `testrun::retries(n)`: after a failed try the test runs again, up to `n` more
// times (at most 65535), whatever the run's setting says; `retries(0)` never runs it
// again.
struct RetriesOption {
  constexpr TestOption operator()(std::uint16_t times) const {
    return TestOption(TestOption::Sets::Retries, {}, times);
  }
};
inline constexpr RetriesOption retries{};
namespace detail {
// Not constexpr: reached while a test's options are made at compile time, it stops
// the build there.
void group_must_have_a_name();
void group_must_allow_a_test_at_once();
void timeout_must_be_positive();
}  // namespace detail

// `testrun::group("name")`: the test never runs at the same time as another test of
// the group; `testrun::group("name", k)`: at most k of them run at once (k >= 1).
// Where tests of one group give different k, the smallest holds for the group.
struct GroupOption {
  constexpr TestOption operator()(TextView name, unsigned at_once = 1) const {
    if (name.empty()) detail::group_must_have_a_name();
    if (at_once == 0) detail::group_must_allow_a_test_at_once();
    return TestOption(TestOption::Sets::Group, name, at_once);
  }
};
inline constexpr GroupOption group{};

// `testrun::timeout_ms(n)`: the test's own hard time-out, n milliseconds (n >= 1),
// in place of the run's (TESTRUN_TIMEOUT) for this test.
struct TimeoutOption {
  constexpr TestOption operator()(unsigned milliseconds) const {
    if (milliseconds == 0) detail::timeout_must_be_positive();
    return TestOption(TestOption::Sets::Timeout, {}, milliseconds);
  }
};
inline constexpr TimeoutOption timeout_ms{};

}  // namespace testrun
