#pragma once
// IWYU pragma: private
// TestOutcome and FinishedTest: how one entry ended, as sent to the run loop.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// One try of a test that failed and ran again.
struct FailedTry {
  TestOutcome outcome;
  std::string output;  // captured bytes of this try
  std::chrono::nanoseconds run_time{0};
};

// The tries of a test that ran more than once.
struct TestTries {
  std::vector<FailedTry> failed;  // every try before the last, in order
  std::size_t allowed = 1;        // the most tries the test could have had

  std::size_t count() const { return failed.size() + 1; }  // tries run, the last one included
};

// The record a test's thread sends to the run loop when the entry is done.
struct FinishedTest {
  std::size_t id = 0;
  TestDescriptor descriptor;
  TestOutcome outcome;
  std::optional<std::chrono::nanoseconds> exec_time;  // only with time options, only when run
  std::string output;                                 // captured bytes; empty when not captured or not run
  std::chrono::nanoseconds run_time{0};  // how long it ran, whatever the options; zero when not run
  // The tries before this one, set by the run loop on a test that ran again after
  // failing and kept by the run until it ends; null for every test that ran once (a
  // plain pointer, so that a record moves and ends as cheaply as before).
  const TestTries* tries = nullptr;
};

// True for a test that passed after failing on an earlier try.
bool is_flaky(const FinishedTest& finished);

// The output of every try of a test that ran more than once, each under a line that
// names its try ("==== try 1 of 3 ====") and followed by its failure message when
// it has one; the output alone for a test that ran once.
std::string output_of_every_try(const FinishedTest& finished);

}  // namespace testrun
