#pragma once
// IWYU pragma: private
// The run's HTML page file: checked when the run starts, so that an unwritable path
// stops the run before any test, and written whole when the run ends (a run that
// stops before its end leaves no file).

#include <memory>
#include <optional>
#include <string>

#include "testrun/core/run_timeline.h"
#include "testrun/core/setting_path.h"
#include "testrun/reports/report_file.h"
#include "testrun/reports/run_page_collector.h"

namespace testrun {

class PageRecording {
 public:
  // Checks that the file can be written; the page will show `settings`.
  static SettingFileValue<PageRecording> start(const std::string& path, RunPageSettings settings);

  // The report to tell of the run, beside the console report.
  ReportFormat& collector() { return *collector_; }

  // Writes the page of the run, which has ended, with its timeline.
  std::optional<SettingFileError> finish(Timeline timeline);

 private:
  PageRecording(ReportFile file, std::unique_ptr<RunPageCollector> collector)
      : file_(std::move(file)), collector_(std::move(collector)) {}

  ReportFile file_;
  std::unique_ptr<RunPageCollector> collector_;
};

}  // namespace testrun
