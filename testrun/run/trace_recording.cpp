#include "testrun/run/trace_recording.h"

#include <unistd.h>

#include <utility>
#include <variant>

#include "testrun/reports/trace_json.h"
#include "testrun/reports/trace_svg.h"

namespace testrun {

SettingFileValue<TraceRecording> TraceRecording::start(const TraceTarget& target, std::string process_name) {
  SettingFileValue<ReportFile> file = ReportFile::open(env_names::trace, target.path);
  if (auto* error = std::get_if<SettingFileError>(&file)) return std::move(*error);
  return TraceRecording(std::get<ReportFile>(std::move(file)), target.form,
                        RunTimeline(std::move(process_name), ::getpid(), RunTimeline::Clock::now()));
}

std::optional<SettingFileError> TraceRecording::finish(const Timeline& record) {
  return file_.write_whole(form_ == TraceForm::Json ? trace_json(record) : trace_svg(record));
}

}  // namespace testrun
