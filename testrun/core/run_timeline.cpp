/*
 * Turns the run's events into a timeline of tests and marks, with times in nanoseconds from one
 * origin. A launch files the test under its id with a lane, and its finish moves that entry into
 * the record. Lanes come either from the lane set, which takes them back at the finish, or from
 * the caller for tests on workers. The final timeline is a sorted copy, so the record itself stays
 * in finishing order.
 */
#include "testrun/core/run_timeline.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

namespace testrun {

std::string_view trace_outcome_word(TraceOutcome outcome) {
  switch (outcome) {
    case TraceOutcome::Passed:
      return "passed";
    case TraceOutcome::Failed:
      return "failed";
    case TraceOutcome::Ignored:
      return "ignored";
    case TraceOutcome::TimedOut:
      return "timed out";
    case TraceOutcome::Measured:
      return "measured";
  }
  return "failed";
}

std::string_view trace_kind_word(const TestDescriptor& descriptor) {
  if (descriptor.is_benchmark()) return "benchmark";
  switch (descriptor.test_kind) {
    case TestKind::Unit:
      return "unit";
    case TestKind::Integration:
      return "integration";
    case TestKind::Doc:
      return "doc";
    case TestKind::Unclassified:
      return "unclassified";
  }
  return "unclassified";
}

TraceOutcome trace_outcome_of(const TestOutcome& outcome) {
  return std::visit(
      [](const auto& kind) {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          return TraceOutcome::Passed;
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          return TraceOutcome::Ignored;
        } else if constexpr (std::is_same_v<Kind, outcome::Measured>) {
          return TraceOutcome::Measured;
        } else if constexpr (std::is_same_v<Kind, outcome::FailedWithMessage>) {
          // The hard time-out's failure message.
          constexpr std::string_view timed_out = "timed out after ";
          // Only the start of the message counts: "timed out after 5 s" gives TimedOut, while a
          // message with those words further on stays Failed.
          return kind.message.compare(0, timed_out.size(), timed_out) == 0 ? TraceOutcome::TimedOut
                                                                           : TraceOutcome::Failed;
        } else {
          return TraceOutcome::Failed;
        }
      },
      outcome);
}

std::size_t LaneSet::take(std::int64_t start) {
  for (auto lane = free_.begin(); lane != free_.end(); ++lane) {
    // A free lane is passed over if its last test ended after this start, since the two would
    // overlap on it. With a lane released at 500, a start of 400 skips it and a start of 500
    // reuses it.
    if (ended_at_[*lane] > start) continue;
    const std::size_t taken = *lane;
    free_.erase(lane);
    return taken;
  }
  // Grows in step with next_, so that the new lane's number is its index here. The value is a
  // placeholder until release() stores a real end.
  ended_at_.push_back(std::numeric_limits<std::int64_t>::min());
  return next_++;
}

void LaneSet::release(std::size_t lane, std::int64_t end) {
  ended_at_[lane] = end;
  free_.insert(lane);
}

RunTimeline::RunTimeline(std::string process_name, std::int64_t pid, Clock::time_point origin)
    : origin_(origin) {
  record_.process_name = std::move(process_name);
  record_.pid = pid;
}

std::int64_t RunTimeline::since_origin(Clock::time_point at) const {
  // A time before the origin counts as 0, so no start or mark is negative.
  return std::max<std::int64_t>(0,
                                std::chrono::duration_cast<std::chrono::nanoseconds>(at - origin_).count());
}

void RunTimeline::launched(std::size_t id, const TestDescriptor& descriptor, std::optional<std::int64_t> pid,
                           Clock::time_point at) {
  running_[id] = Running{std::string(descriptor.name), pid.value_or(record_.pid),
                         lanes_.take(since_origin(at)), since_origin(at)};
}

void RunTimeline::launched_on_worker(std::size_t id, const TestDescriptor& descriptor,
                                     std::string_view program, std::optional<std::int64_t> pid,
                                     std::size_t lane, Clock::time_point at) {
  // Lanes count from 0, so lane 3 means at least 4 lanes. The caller picks the lane here, and the
  // false below keeps finished() from releasing it into a set it never came from.
  worker_lanes_ = std::max(worker_lanes_, lane + 1);
  running_[id] = Running{std::string(descriptor.name),
                         pid.value_or(record_.pid),
                         lane,
                         since_origin(at),
                         std::string(program),
                         false};
}

void RunTimeline::finished(const FinishedTest& finished, Clock::time_point at) {
  const auto found = running_.find(finished.id);
  // An id with no launch on record, or one already finished, is ignored.
  if (found == running_.end()) return;
  Running& test = found->second;
  if (test.lane_from_set) lanes_.release(test.lane, since_origin(at));
  record_.tests.push_back(
      TimelineTest{std::move(test.name), test.pid, test.lane, test.start,
                   std::max<std::int64_t>(0, since_origin(at) - test.start),
                   trace_outcome_of(finished.outcome), std::string(trace_kind_word(finished.descriptor)),
                   finished.output.size(), std::move(test.program), std::string(finished.descriptor.group)});
  // Comes last because `test` refers into this entry, whose strings were moved out above.
  running_.erase(found);
}

void RunTimeline::running_long(std::size_t id, Clock::time_point at) {
  const auto found = running_.find(id);
  if (found == running_.end()) return;
  const Running& test = found->second;
  // The test stays in running_, so its name is copied and its finish is still recorded.
  record_.marks.push_back(
      TimelineMark{MarkKind::RunningLong, test.name, test.pid, test.lane, since_origin(at)});
}

void RunTimeline::stopped_early(Clock::time_point at) {
  TimelineMark stop{MarkKind::FailFastStop, {}, record_.pid, 0, since_origin(at)};
  // The back of the list is the test that finished most recently, which the mark names as the one
  // before the stop. If none has finished, the mark keeps an empty test name and lane 0.
  if (!record_.tests.empty()) {
    stop.test = record_.tests.back().name;
    stop.lane = record_.tests.back().lane;
  }
  record_.marks.push_back(std::move(stop));
}

Timeline RunTimeline::timeline(Clock::time_point end) const {
  Timeline out = record_;
  out.lane_count = std::max(lanes_.used(), worker_lanes_);
  out.length = since_origin(end);
  // The length is stretched to cover a test recorded as ending after `end`: with `end` at 900, a
  // test that starts at 800 and lasts 200 makes it 1000. Tests still running are not in this list
  // and do not count.
  for (const TimelineTest& test : out.tests) out.length = std::max(out.length, test.start + test.duration);
  std::stable_sort(out.tests.begin(), out.tests.end(), [](const TimelineTest& a, const TimelineTest& b) {
    // Equal starts are ordered by lane, and the stable sort leaves any remaining ties in finishing
    // order.
    return a.start != b.start ? a.start < b.start : a.lane < b.lane;
  });
  return out;
}

}  // namespace testrun
