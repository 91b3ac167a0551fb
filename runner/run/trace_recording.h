#pragma once
// A run's trace file: created when the run starts, so that an unwritable path stops
// the run before any test, and written whole when the run ends.

#include <string>

#include "runner/core/io_result.h"
#include "runner/options/trace_setting.h"
#include "runner/run/run_timeline.h"

namespace testrun {

class TraceRecording {
 public:
  // Creates the file (or empties it) and starts the timeline now.
  static IoValue<TraceRecording> start(const TraceTarget& target, std::string process_name);

  TraceRecording(TraceRecording&& other) noexcept;
  TraceRecording& operator=(TraceRecording&&) = delete;
  TraceRecording(const TraceRecording&) = delete;
  TraceRecording& operator=(const TraceRecording&) = delete;
  ~TraceRecording();

  // What the run loop feeds.
  RunTimeline& timeline() { return timeline_; }

  // Writes the trace of the run, which ends now, in the target's form and closes the file.
  IoResult finish();

 private:
  TraceRecording(int fd, TraceForm form, RunTimeline timeline);

  int fd_;
  TraceForm form_;
  RunTimeline timeline_;
};

}  // namespace testrun
