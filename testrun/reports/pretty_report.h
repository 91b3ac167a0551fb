#pragma once
// IWYU pragma: private
// PrettyReport: the default console report, one line per test.

#include <cstddef>
#include <optional>

#include "testrun/options/runner_options.h"
#include "testrun/reports/report_format.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

class PrettyReport final : public ReportFormat {
 public:
  // `name_width`: the width benchmark names are filled to; `time_options`: present
  // when execution times are reported; `multithreaded`: several tests run at once, so
  // each result line is written whole when the test finishes.
  PrettyReport(ReportOutput& output, std::size_t name_width, std::optional<TimeOptions> time_options,
               bool use_colour, bool multithreaded);

  IoResult listing_started() override;
  IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) override;
  IoResult listing_finished(const ListingCounts& counts) override;

  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_started(const TestDescriptor& descriptor) override;
  IoResult test_running_long(const TestDescriptor& descriptor) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;

 private:
  IoResult write_test_line(ReportOutput& output, const FinishedTest& finished);
  IoResult write_outcome(ReportOutput& output, const FinishedTest& finished);
  IoResult write_time_annotation(ReportOutput& output, const FinishedTest& finished);

  ReportOutput& output_;
  std::size_t name_width_;
  std::optional<TimeOptions> time_options_;
  bool use_colour_;
  bool multithreaded_;
};

}  // namespace testrun
