#pragma once
// IWYU pragma: private
// ReportFormat: the interface every report format implements, and the run counters
// (RunSummary) and listing counters that the run loop hands to it.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/core/io_result.h"
#include "testrun/core/outcome.h"

namespace testrun {

// A finished entry kept by the summary together with its captured output.
struct TestWithOutput {
  TestDescriptor descriptor;
  std::string output;
};

// Median and spread of one measured benchmark, in nanoseconds per iteration.
struct BenchMetric {
  double median = 0;
  double spread = 0;
};

// The run's counters and collections, owned and updated by the run loop only.
struct RunSummary {
  std::uint64_t total = 0;  // selected entries
  std::uint64_t passed = 0;
  std::uint64_t failed = 0;  // Failed, FailedWithMessage and TimeLimitExceeded
  std::uint64_t ignored = 0;
  std::uint64_t measured = 0;
  std::uint64_t filtered_out = 0;
  std::optional<std::chrono::nanoseconds> exec_time;  // wall time of the whole run
  std::vector<TestWithOutput> successes;              // outputs kept only with show_output
  std::vector<TestWithOutput> failures;               // FailedWithMessage outputs end with the note
  std::vector<TestWithOutput> time_failures;
  std::vector<TestWithOutput> ignores;
  std::map<std::string, BenchMetric> metrics;
  bool show_output = false;
};

// Counters of a listing.
struct ListingCounts {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
};

// Each operation writes its part of the report and returns success or the output
// error met while writing. A listing calls 1 to 3; a run calls run_started once,
// the test operations as events happen, then run_finished once.
class ReportFormat {
 public:
  virtual ~ReportFormat() = default;

  // 1. Called once when a listing begins.
  virtual IoResult listing_started() = 0;
  // 2. Called for each selected entry of a listing; kind_word is "test" or "benchmark".
  virtual IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) = 0;
  // 3. Called once when the listing ends.
  virtual IoResult listing_finished(const ListingCounts& counts) = 0;

  // 4. Called once, before the first entry is launched.
  virtual IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) = 0;
  // 5. Called just before an entry is launched (also one that will be ignored).
  virtual IoResult test_started(const TestDescriptor& descriptor) = 0;
  // 6. Called once for a test that has run for 60 seconds (only with several threads).
  virtual IoResult test_running_long(const TestDescriptor& descriptor) = 0;
  // 7. Called when an entry's record arrives; `summary` does not count it yet.
  virtual IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) = 0;
  // 8. Called once after the last event; answers whether the run succeeded
  //    (true exactly when summary.failed is 0).
  virtual IoValue<bool> run_finished(const RunSummary& summary) = 0;

  // Whether run_finished reads the outputs in the summary's lists. When it does not,
  // the run loop keeps no output there (a report that needs outputs takes them at
  // test_finished).
  virtual bool reads_summary_outputs() const { return true; }
};

}  // namespace testrun
