#pragma once
// IWYU pragma: private
// TimelineListener: keeps the run's timeline from its events, for the trace and the page.

#include <optional>
#include <string>

#include "testrun/core/run_timeline.h"
#include "testrun/reports/run_listener.h"

namespace testrun {

class TimelineListener final : public RunListener {
 public:
  // The timeline of `process_name` (process `pid`) starts at `origin`.
  TimelineListener(std::string process_name, std::int64_t pid, Clock::time_point origin)
      : timeline_(std::move(process_name), pid, origin) {}

  void test_launched(std::size_t id, const TestDescriptor& descriptor, std::optional<std::int64_t> pid,
                     Clock::time_point at) override {
    timeline_.launched(id, descriptor, pid, at);
  }
  void test_launched_on_worker(std::size_t id, const TestDescriptor& descriptor, const WorkerPlace& place,
                               Clock::time_point at) override {
    timeline_.launched_on_worker(id, descriptor, place.program, place.pid, place.lane, at);
  }
  void test_marked_running_long(std::size_t id, Clock::time_point at) override {
    timeline_.running_long(id, at);
  }
  IoResult test_ended(const FinishedTest& finished, Clock::time_point at) override {
    timeline_.finished(finished, at);
    return {};
  }
  void run_stopped_early(Clock::time_point at) override { timeline_.stopped_early(at); }

  // The record of the run, which has ended: made once, the first time it is asked
  // for, so that every file drawn from it labels the same duration.
  const Timeline& record() {
    if (!record_) record_ = timeline_.timeline(Clock::now());
    return *record_;
  }

 private:
  RunTimeline timeline_;
  std::optional<Timeline> record_;
};

}  // namespace testrun
