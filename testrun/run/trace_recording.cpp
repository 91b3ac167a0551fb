#include "testrun/run/trace_recording.h"

#include <unistd.h>

#include <utility>
#include <variant>

#include "testrun/reports/trace_json.h"
#include "testrun/reports/trace_svg.h"

namespace testrun {

IoValue<TraceRecording> TraceRecording::start(const TraceTarget& target, std::string process_name) {
  IoValue<std::unique_ptr<FileOutput>> file = FileOutput::create(target.path);
  if (auto* error = std::get_if<IoError>(&file)) return std::move(*error);
  return TraceRecording(std::get<std::unique_ptr<FileOutput>>(std::move(file)), target.form,
                        RunTimeline(std::move(process_name), ::getpid(), RunTimeline::Clock::now()));
}

IoResult TraceRecording::finish() {
  const Timeline record = timeline_.timeline(RunTimeline::Clock::now());
  if (IoResult r = file_->write(form_ == TraceForm::Json ? trace_json(record) : trace_svg(record)); !r.ok()) {
    return r;
  }
  return file_->flush();
}

}  // namespace testrun
