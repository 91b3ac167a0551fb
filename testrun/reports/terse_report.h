/*
 * Declares a report that carries little from one event to the next: the results written, the fill
 * of the open line and the size of the run. Everything else it prints comes from the event at hand
 * or from settings fixed at construction.
 */
#pragma once
// IWYU pragma: private
// TerseReport: the quiet console report, one character per passed or ignored test.

#include <cstddef>
#include <cstdint>

#include "testrun/reports/report_format.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

class TerseReport final : public ReportFormat {
 public:
  TerseReport(ReportOutput& output, std::size_t name_width, bool use_colour, bool multithreaded);

  IoResult listing_started() override;
  IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) override;
  IoResult listing_finished(const ListingCounts& counts) override;

  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_started(const TestDescriptor& descriptor) override;
  IoResult test_running_long(const TestDescriptor& descriptor) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;

 private:
  IoResult write_short_result(std::string_view character, unsigned colour);
  IoResult write_failure_line(const TestDescriptor& descriptor);
  IoResult write_bench_line(const FinishedTest& finished, const BenchSamples& samples);
  IoResult write_progress();

  // Held by reference, so the output must outlive the report.
  ReportOutput& output_;
  std::size_t name_width_;
  bool use_colour_;
  // When set, a benchmark's name is printed with its result instead of at its start.
  bool multithreaded_;
  // Short results and failure lines so far, the first number of the progress count.
  std::uint64_t results_written_ = 0;
  std::uint64_t column_ = 0;  // short results on the current line
  // Set by run_started; the second number of the progress count.
  std::uint64_t run_total_ = 0;
};

}  // namespace testrun
