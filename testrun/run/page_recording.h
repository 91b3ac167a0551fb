#pragma once
// The run's HTML page file: checked when the run starts, so that an unwritable path
// stops the run before any test, and written whole when the run ends (a run that
// stops before its end leaves no file).

#include <memory>
#include <string>

#include "testrun/core/io_result.h"
#include "testrun/core/run_timeline.h"
#include "testrun/reports/file_output.h"
#include "testrun/reports/run_page_collector.h"

namespace testrun {

class PageRecording {
 public:
  // Checks that the file can be written; the page will show `settings`.
  static IoValue<PageRecording> start(const std::string& path, RunPageSettings settings);

  // The report to tell of the run, beside the console report.
  ReportFormat& collector() { return *collector_; }

  // Writes the page of the run, which has ended, with its timeline.
  IoResult finish(Timeline timeline);

 private:
  PageRecording(std::unique_ptr<FileOutput> file, std::unique_ptr<RunPageCollector> collector)
      : file_(std::move(file)), collector_(std::move(collector)) {}

  std::unique_ptr<FileOutput> file_;
  std::unique_ptr<RunPageCollector> collector_;
};

}  // namespace testrun
