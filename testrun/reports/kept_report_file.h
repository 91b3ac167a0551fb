#pragma once
// IWYU pragma: private
// KeptReportFile: a report that a file receives beside the console, kept in memory
// during the run and written whole when the run ends.

#include <memory>
#include <utility>

#include "testrun/reports/report_file.h"
#include "testrun/reports/run_listener.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

class KeptReportFile final : public RunListener {
 public:
  // `make_report` builds the report that writes into the kept text.
  template <class MakeReport>
  KeptReportFile(ReportFile file, MakeReport make_report)
      : file_(std::move(file)), report_(make_report(static_cast<ReportOutput&>(text_))) {}
  KeptReportFile(const KeptReportFile&) = delete;
  KeptReportFile& operator=(const KeptReportFile&) = delete;

  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override {
    return report_->run_started(test_count, shuffle_seed);
  }
  IoResult test_started(const TestDescriptor& descriptor) override {
    return report_->test_started(descriptor);
  }
  IoResult test_running_long(const TestDescriptor& descriptor) override {
    return report_->test_running_long(descriptor);
  }
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override {
    return report_->test_finished(finished, summary);
  }
  IoValue<bool> run_finished(const RunSummary& summary) override { return report_->run_finished(summary); }
  // Writes the report's text as the file's whole content.
  std::optional<SettingFileError> run_ended() override { return file_.write_whole(text_.text()); }
  bool reads_summary_outputs() const override { return report_->reads_summary_outputs(); }

 private:
  ReportFile file_;
  CollectedText text_;
  std::unique_ptr<RunListener> report_;
};

}  // namespace testrun
