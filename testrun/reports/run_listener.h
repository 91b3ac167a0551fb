#pragma once
// IWYU pragma: private
// RunListener: what hears of a listing or a run, event by event, with the run
// counters (RunSummary) and listing counters that come with the events. Every event
// does nothing unless a listener overrides it.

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
#include "testrun/core/setting_path.h"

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

// A test that passed after failing on an earlier try.
struct FlakyTest {
  std::string name;
  std::size_t passed_on_try = 0;
  std::size_t tries_allowed = 0;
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
  bool retries_on = false;       // whether a failed test may run again in this run
  std::vector<FlakyTest> flaky;  // in the order they finished
};

// Where a test of another framework's program ran.
struct WorkerPlace {
  std::string_view program;         // the program, as the test's name shows it
  std::optional<std::int64_t> pid;  // its worker process, when one started
  std::size_t lane = 0;             // the run's lane (one per runner thread) of that worker, from 0
};

// Counters of a listing.
struct ListingCounts {
  std::uint64_t tests = 0;
  std::uint64_t benchmarks = 0;
  std::uint64_t ignored = 0;
};

// A listing tells listing_started, test_listed for each entry, then listing_finished.
// A run tells run_started once, the test events as they happen (from one thread at
// a time), run_finished once, then run_ended once. An event that writes answers
// success or the output error met while writing.
class RunListener {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~RunListener() = default;

  // Once, when a listing begins.
  virtual IoResult listing_started() { return {}; }
  // For each selected entry of a listing; kind_word is "test" or "benchmark".
  virtual IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word);
  // Once, when the listing ends.
  virtual IoResult listing_finished(const ListingCounts& counts);

  // Once, before the first entry is launched.
  virtual IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed);
  // Just before an entry is launched (also one that will be ignored).
  virtual IoResult test_started(const TestDescriptor& descriptor);
  // Just after entry `id` was launched at `at`; `pid` is the process it runs in when
  // that is not this one (its test process, or its worker).
  virtual void test_launched(std::size_t id, const TestDescriptor& descriptor,
                             std::optional<std::int64_t> pid, Clock::time_point at);
  // Once for a test that has run for 60 seconds (only with several threads).
  // In place of test_launched, for a test of another framework's program: it ran in
  // `place`. Unless overridden, it is test_launched with the worker's pid.
  virtual void test_launched_on_worker(std::size_t id, const TestDescriptor& descriptor,
                                       const WorkerPlace& place, Clock::time_point at);
  virtual IoResult test_running_long(const TestDescriptor& descriptor);
  // After every listener has heard test_running_long of entry `id`, at `at`.
  virtual void test_marked_running_long(std::size_t id, Clock::time_point at);
  // When entry `id`'s record arrives at `at`, before test_finished: the run's records
  // (the timeline, the log file) take it first.
  virtual IoResult test_ended(const FinishedTest& finished, Clock::time_point at);
  // When an entry's record arrives, after test_ended; `summary` does not count it yet.
  virtual IoResult test_finished(const FinishedTest& finished, const RunSummary& summary);
  // When the run stops at `at` after a failure, with fail-fast: no test is reported after it.
  virtual void run_stopped_early(Clock::time_point at);
  // Once after the last test event; answers whether the run succeeded (true exactly
  // when summary.failed is 0).
  virtual IoValue<bool> run_finished(const RunSummary& summary);
  // Once, after run_finished, when the run's record is complete: a report kept in
  // memory writes its file whole.
  virtual std::optional<SettingFileError> run_ended() { return std::nullopt; }

  // Whether run_finished reads the outputs in the summary's lists. When no listener
  // does, the run loop keeps no output there (a listener that needs outputs takes
  // them at test_finished).
  virtual bool reads_summary_outputs() const { return false; }
};

inline IoResult RunListener::test_listed(const TestDescriptor&, std::string_view) { return {}; }
inline IoResult RunListener::listing_finished(const ListingCounts&) { return {}; }
inline IoResult RunListener::run_started(std::uint64_t, std::optional<std::uint64_t>) { return {}; }
inline IoResult RunListener::test_started(const TestDescriptor&) { return {}; }
inline void RunListener::test_launched(std::size_t, const TestDescriptor&, std::optional<std::int64_t>,
                                       Clock::time_point) {}
inline void RunListener::test_launched_on_worker(std::size_t id, const TestDescriptor& descriptor,
                                                 const WorkerPlace& place, Clock::time_point at) {
  test_launched(id, descriptor, place.pid, at);
}
inline IoResult RunListener::test_running_long(const TestDescriptor&) { return {}; }
inline void RunListener::test_marked_running_long(std::size_t, Clock::time_point) {}
inline IoResult RunListener::test_ended(const FinishedTest&, Clock::time_point) { return {}; }
inline IoResult RunListener::test_finished(const FinishedTest&, const RunSummary&) { return {}; }
inline void RunListener::run_stopped_early(Clock::time_point) {}
inline IoValue<bool> RunListener::run_finished(const RunSummary& summary) { return summary.failed == 0; }

}  // namespace testrun
