#pragma once
// IWYU pragma: private, include "testrun/testrun.h"
// The options a registered test can carry, written after its name:
//
//   TESTRUN_TEST(slow_sync, testrun::ignore("needs the network"), testrun::TestKind::Integration)
//
// `testrun::ignore` or `testrun::ignore("reason")`, `testrun::expect_failure` or
// `testrun::expect_failure("text the failure message contains")`, a TestKind, and
// `testrun::retries(n)`.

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
    Retries
  };
  Sets sets = Sets::Kind;
  TextView text;
  TestKind kind = TestKind::Unit;
  std::uint16_t count = 0;  // of Retries

  constexpr TestOption(Sets what, TextView with_text = {}) : sets(what), text(with_text) {}
  constexpr TestOption(TestKind test_kind) : kind(test_kind) {}
  constexpr TestOption(Sets what, std::uint16_t number) : sets(what), count(number) {}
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
          merged.retries = option.count;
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
    return TestOption(TestOption::Sets::Retries, times);
  }
};
inline constexpr RetriesOption retries{};

}  // namespace testrun
