#pragma once
// Builders of descriptors, finished tests and summaries for the console report tests.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "testrun/check/check.h"
#include "testrun/core/descriptor.h"
#include "testrun/core/io_result.h"
#include "testrun/core/outcome.h"
#include "testrun/reports/report_format.h"

namespace testsupport {

inline testrun::TestDescriptor named(std::string_view name,
                                     testrun::TestKind kind = testrun::TestKind::Integration) {
  testrun::TestDescriptor d;
  d.name = name;
  d.test_kind = kind;
  return d;
}

inline testrun::TestDescriptor ignored_because(std::string_view name, std::string_view message) {
  testrun::TestDescriptor d = named(name);
  d.ignore = true;
  d.ignore_message = message;
  return d;
}

// A descriptor whose name reports fill on the right, as the runner marks benchmarks.
inline testrun::TestDescriptor benchmark(std::string_view name) {
  testrun::TestDescriptor d = named(name);
  d.name_padding = testrun::NamePadding::PadOnRight;
  return d;
}

inline testrun::FinishedTest finished(testrun::TestDescriptor descriptor, testrun::TestOutcome result,
                                      std::string output = "",
                                      std::optional<std::chrono::nanoseconds> exec_time = std::nullopt) {
  testrun::FinishedTest f;
  f.descriptor = descriptor;
  f.outcome = std::move(result);
  f.output = std::move(output);
  f.exec_time = exec_time;
  return f;
}

// A summary of a run of 20 ms in which exactly the given tests failed.
inline testrun::RunSummary failed_summary(std::vector<testrun::TestWithOutput> failures) {
  testrun::RunSummary s;
  s.failed = failures.size();
  s.failures = std::move(failures);
  s.exec_time = std::chrono::milliseconds(20);
  return s;
}

inline void ok(const testrun::IoResult& result) {
  if (!result.ok()) testrun::fail("report write failed: " + result.error().description);
}

// The answer of run_finished; fails the test on an output error.
inline bool answer(const testrun::IoValue<bool>& result) {
  if (const auto* error = std::get_if<testrun::IoError>(&result)) testrun::fail(error->description);
  return std::get<bool>(result);
}

inline const testrun::BenchSamples bench_samples{1234.5, 10, 0, 0};
inline const std::string bench_samples_shown = "      1,234.50 ns/iter (+/- 10.00)";

}  // namespace testsupport
