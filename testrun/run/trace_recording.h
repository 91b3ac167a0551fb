#pragma once
// IWYU pragma: private
// A run's trace file: checked when the run starts, so that an unwritable path stops
// the run before any test, and written whole when the run ends (a run that stops
// before its end leaves no file).

#include <optional>
#include <string>

#include "testrun/core/run_timeline.h"
#include "testrun/core/setting_path.h"
#include "testrun/options/trace_setting.h"
#include "testrun/reports/report_file.h"

namespace testrun {

class TraceRecording {
 public:
  // Checks that the file can be written and starts the timeline now.
  static SettingFileValue<TraceRecording> start(const TraceTarget& target, std::string process_name);

  // What the run loop feeds.
  RunTimeline& timeline() { return timeline_; }

  // Writes the trace of the run, which has ended with `record`, in the target's form.
  std::optional<SettingFileError> finish(const Timeline& record);

 private:
  TraceRecording(ReportFile file, TraceForm form, RunTimeline timeline)
      : file_(std::move(file)), form_(form), timeline_(std::move(timeline)) {}

  ReportFile file_;
  TraceForm form_;
  RunTimeline timeline_;
};

}  // namespace testrun
