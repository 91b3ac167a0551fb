#pragma once
// A run's trace file: checked when the run starts, so that an unwritable path stops
// the run before any test, and written whole when the run ends (a run that stops
// before its end leaves no file).

#include <memory>
#include <string>

#include "testrun/core/io_result.h"
#include "testrun/core/run_timeline.h"
#include "testrun/options/trace_setting.h"
#include "testrun/reports/file_output.h"

namespace testrun {

class TraceRecording {
 public:
  // Checks that the file can be written and starts the timeline now.
  static IoValue<TraceRecording> start(const TraceTarget& target, std::string process_name);

  // What the run loop feeds.
  RunTimeline& timeline() { return timeline_; }

  // Writes the trace of the run, which ends now, in the target's form.
  IoResult finish();

 private:
  TraceRecording(std::unique_ptr<FileOutput> file, TraceForm form, RunTimeline timeline)
      : file_(std::move(file)), form_(form), timeline_(std::move(timeline)) {}

  std::unique_ptr<FileOutput> file_;
  TraceForm form_;
  RunTimeline timeline_;
};

}  // namespace testrun
