#pragma once
// IWYU pragma: private
// A run's trace file: checked when the run starts, so that an unwritable path stops
// the run before any test, and written whole when the run ends (a run that stops
// before its end leaves no file).

#include <optional>

#include "testrun/core/setting_path.h"
#include "testrun/options/trace_setting.h"
#include "testrun/reports/report_file.h"
#include "testrun/reports/timeline_listener.h"

namespace testrun {

class TraceRecording final : public RunListener {
 public:
  // Checks that the file can be written; the trace will draw `timeline`.
  static SettingFileValue<TraceRecording> start(const TraceTarget& target, TimelineListener& timeline);

  // Writes the trace of the run, which has ended, in the target's form.
  std::optional<SettingFileError> run_ended() override;

 private:
  TraceRecording(ReportFile file, TraceForm form, TimelineListener& timeline)
      : file_(std::move(file)), form_(form), timeline_(timeline) {}

  ReportFile file_;
  TraceForm form_;
  TimelineListener& timeline_;
};

}  // namespace testrun
