#pragma once
// IWYU pragma: private
// TestOutcome and FinishedTest: how one entry ended, as sent to the run loop.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "testrun/core/descriptor.h"

namespace testrun {

// Statistics of one benchmark, in nanoseconds per iteration.
struct BenchSamples {
  double median = 0;
  double deviation = 0;             // largest minus smallest sample
  double sum = 0;                   // sum of the samples
  std::uint64_t mb_per_second = 0;  // 0 when not measured
};

namespace outcome {
struct Ok {};
struct Failed {};
struct FailedWithMessage {
  std::string message;
};
struct Ignored {};
struct Measured {
  BenchSamples samples;
};
struct TimeLimitExceeded {};
}  // namespace outcome

using TestOutcome = std::variant<outcome::Ok, outcome::Failed, outcome::FailedWithMessage, outcome::Ignored,
                                 outcome::Measured, outcome::TimeLimitExceeded>;

// True for the outcomes that count as failed: Failed, FailedWithMessage, TimeLimitExceeded.
bool is_failure(const TestOutcome& outcome);

// The record a test's thread sends to the run loop when the entry is done.
struct FinishedTest {
  std::size_t id = 0;
  TestDescriptor descriptor;
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> exec_time;  // only with time options, only when run
  std::string output;                                 // captured bytes; empty when not captured or not run
  std::chrono::nanoseconds run_time{0};  // how long it ran, whatever the options; zero when not run
};

}  // namespace testrun
