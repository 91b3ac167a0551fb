#pragma once
// IWYU pragma: private
// The run's HTML page file: checked when the run starts, so that an unwritable path
// stops the run before any test, and written whole when the run ends (a run that
// stops before its end leaves no file).

#include <optional>
#include <string>

#include "testrun/core/setting_path.h"
#include "testrun/reports/report_file.h"
#include "testrun/reports/run_page_collector.h"
#include "testrun/reports/timeline_listener.h"

namespace testrun {

class PageRecording final : public RunListener {
 public:
  // Checks that the file can be written; the page will show `settings` and draw `timeline`.
  static SettingFileValue<PageRecording> start(const std::string& path, RunPageSettings settings,
                                               TimelineListener& timeline);

  // What the page shows is gathered from these.
  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
    return collector_.run_started(test_count, shuffle_seed);
  }
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override {
    return collector_.test_finished(finished, summary);
  }
  IoValue<bool> run_finished(const RunSummary& summary) override { return collector_.run_finished(summary); }

  // Writes the page of the run, which has ended, with its timeline.
  std::optional<SettingFileError> run_ended() override;

 private:
  PageRecording(ReportFile file, RunPageSettings settings, TimelineListener& timeline)
      : file_(std::move(file)), collector_(std::move(settings)), timeline_(timeline) {}

  ReportFile file_;
  RunPageCollector collector_;
  TimelineListener& timeline_;
};

}  // namespace testrun
