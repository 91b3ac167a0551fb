#pragma once
// IWYU pragma: private
// A record of when each test of a run started and ended and in which lane it ran,
// kept for the trace written at the end of the run. A lane is one of the at most
// N slots in which tests run at the same time; a launch takes the lowest free one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/core/descriptor.h"
#include "testrun/core/outcome.h"

namespace testrun {

// How a test ended, as the trace shows it.
enum class TraceOutcome { Passed, Failed, Ignored, TimedOut, Measured };

// "passed", "failed", "ignored", "timed out" or "measured".
std::string_view trace_outcome_word(TraceOutcome outcome);

// The trace's word for a test's kind: "unit", "integration", "doc", "unclassified" or
// "benchmark".
std::string_view trace_kind_word(const TestDescriptor& descriptor);

// The trace's outcome for a finished test: hard time-outs ("timed out after …") apart
// from other failures.
TraceOutcome trace_outcome_of(const TestOutcome& outcome);

// One test that ran. Times are nanoseconds from the start of the run.
struct TimelineTest {
  std::string name;
  std::int64_t pid = 0;  // the process the test ran in
  std::size_t lane = 0;
  std::int64_t start = 0;
  std::int64_t duration = 0;
  TraceOutcome outcome = TraceOutcome::Passed;
  std::string kind;
  std::size_t output_bytes = 0;  // size of its captured output
  std::string program = {};      // the other framework's program it belongs to; empty for the runner's own
  std::string group = {};        // the group it ran in; empty: none
};

enum class MarkKind { RunningLong, FailFastStop };

// A moment worth marking: a long-running warning, or the stop after a failure with fail-fast.
struct TimelineMark {
  MarkKind kind = MarkKind::RunningLong;
  std::string test;  // the test it concerns
  std::int64_t pid = 0;
  std::size_t lane = 0;
  std::int64_t at = 0;
};

// The finished record of a run.
struct Timeline {
  std::string process_name;
  std::int64_t pid = 0;             // the runner's own process
  std::size_t lane_count = 0;       // lanes used: highest lane number + 1
  std::int64_t length = 0;          // nanoseconds from the start to the end of the run
  std::vector<TimelineTest> tests;  // in start order
  std::vector<TimelineMark> marks;  // in time order
};

// The lowest-numbered free lane whose last test ended by the new test's start is
// taken first: a test may be heard of after another test's end and still have
// started before it. Lanes are numbered from 0.
class LaneSet {
 public:
  std::size_t take(std::int64_t start = std::numeric_limits<std::int64_t>::max());
  void release(std::size_t lane, std::int64_t end = std::numeric_limits<std::int64_t>::min());
  // Lanes ever taken: highest lane number + 1.
  std::size_t used() const { return next_; }

 private:
  std::set<std::size_t> free_;
  std::vector<std::int64_t> ended_at_;  // per lane: when its last test ended
  std::size_t next_ = 0;
};

// Fed by the run loop as tests start and end; all calls come from the run loop's thread.
class RunTimeline {
 public:
  using Clock = std::chrono::steady_clock;

  RunTimeline(std::string process_name, std::int64_t pid, Clock::time_point origin);

  // A test launched at `at`; `pid` is its child process, or nothing when it runs in this one.
  void launched(std::size_t id, const TestDescriptor& descriptor, std::optional<std::int64_t> pid,
                Clock::time_point at);
  // A test of another framework's `program` ran in process `pid` (nothing: none
  // started), in `lane`, from `at`.
  void launched_on_worker(std::size_t id, const TestDescriptor& descriptor, std::string_view program,
                          std::optional<std::int64_t> pid, std::size_t lane, Clock::time_point at);
  // A launched test's record arrived at `at`; its lane becomes free.
  void finished(const FinishedTest& finished, Clock::time_point at);
  // The long-running warning of a launched test.
  void running_long(std::size_t id, Clock::time_point at);
  // The run stops with fail-fast after the failure of the test that finished last.
  void stopped_early(Clock::time_point at);

  // The record, with the run ending at `end`.
  Timeline timeline(Clock::time_point end) const;

 private:
  struct Running {
    std::string name;
    std::int64_t pid;
    std::size_t lane;
    std::int64_t start;
    std::string program = {};
    bool lane_from_set = true;  // taken from lanes_, so released when the test ends
  };

  std::int64_t since_origin(Clock::time_point at) const;

  Timeline record_;
  Clock::time_point origin_;
  LaneSet lanes_;
  std::size_t worker_lanes_ = 0;  // lanes named by launched_on_worker: highest + 1
  std::map<std::size_t, Running> running_;
};

}  // namespace testrun
