/*
 * Opens the page's file up front, lets a collector gather the run, then renders what it gathered,
 * with the timeline, in one write.
 */
#include "testrun/run/page_recording.h"

#include <utility>
#include <variant>

#include "testrun/options/html_setting.h"
#include "testrun/reports/run_page.h"

namespace testrun {

SettingFileValue<PageRecording> PageRecording::start(const std::string& path, RunPageSettings settings) {
  SettingFileValue<ReportFile> file = ReportFile::open(env_names::html, path);
  // Returning here leaves `settings` unmoved and builds no collector for a file that cannot be
  // used.
  if (auto* error = std::get_if<SettingFileError>(&file)) return std::move(*error);
  return PageRecording(std::get<ReportFile>(std::move(file)),
                       std::make_unique<RunPageCollector>(std::move(settings)));
}

std::optional<SettingFileError> PageRecording::finish(Timeline timeline) {
  return file_.write_whole(run_page_html(collector_->take_page(std::move(timeline))));
}

}  // namespace testrun
