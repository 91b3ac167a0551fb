#include "testrun/run/page_recording.h"

#include <utility>
#include <variant>

#include "testrun/reports/run_page.h"

namespace testrun {

IoValue<PageRecording> PageRecording::start(const std::string& path, RunPageSettings settings) {
  IoValue<std::unique_ptr<FileOutput>> file = FileOutput::create(path);
  if (auto* error = std::get_if<IoError>(&file)) return std::move(*error);
  return PageRecording(std::get<std::unique_ptr<FileOutput>>(std::move(file)),
                       std::make_unique<RunPageCollector>(std::move(settings)));
}

IoResult PageRecording::finish(Timeline timeline) {
  if (IoResult r = file_->write(run_page_html(collector_->take_page(std::move(timeline)))); !r.ok()) return r;
  return file_->flush();
}

}  // namespace testrun
