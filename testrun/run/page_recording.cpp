/*
 * Opens the file before building the recording, so a failure returns as an error with nothing
 * recorded. At the end the collected results are joined with the record of a timeline held by
 * reference, which must still be alive then.
 */
#include "testrun/run/page_recording.h"

#include <utility>
#include <variant>

#include "testrun/options/html_setting.h"
#include "testrun/reports/run_page.h"

namespace testrun {

SettingFileValue<PageRecording> PageRecording::start(const std::string& path, RunPageSettings settings,
                                                     TimelineListener& timeline) {
  SettingFileValue<ReportFile> file = ReportFile::open(env_names::html, path);
  if (auto* error = std::get_if<SettingFileError>(&file)) return std::move(*error);
  return PageRecording(std::get<ReportFile>(std::move(file)), std::move(settings), timeline);
}

std::optional<SettingFileError> PageRecording::run_ended() {
  return file_.write_whole(run_page_html(collector_.take_page(timeline_.record())));
}

}  // namespace testrun
