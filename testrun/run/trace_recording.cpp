/*
 * Opens the report file first and renders the timeline only at the end; the listener is held by
 * reference, so it must outlive the recording.
 */
#include "testrun/run/trace_recording.h"

#include <utility>
#include <variant>

#include "testrun/reports/trace_json.h"
#include "testrun/reports/trace_svg.h"

namespace testrun {

SettingFileValue<TraceRecording> TraceRecording::start(const TraceTarget& target,
                                                       TimelineListener& timeline) {
  SettingFileValue<ReportFile> file = ReportFile::open(env_names::trace, target.path);
  // The error goes back before any recording exists.
  if (auto* error = std::get_if<SettingFileError>(&file)) return std::move(*error);
  return TraceRecording(std::get<ReportFile>(std::move(file)), target.form, timeline);
}

std::optional<SettingFileError> TraceRecording::run_ended() {
  const Timeline& record = timeline_.record();
  // Any form but Json gives SVG.
  return file_.write_whole(form_ == TraceForm::Json ? trace_json(record) : trace_svg(record));
}

}  // namespace testrun
