#pragma once
// IWYU pragma: private
// TeeReport: one report made of two, each told every step of a listing or run.

#include "testrun/reports/report_format.h"

namespace testrun {

// Hands every operation to `first`, then to `second`; an output error of either
// stops the operation there. A run succeeds when both reports answer success.
class TeeReport final : public ReportFormat {
 public:
  TeeReport(ReportFormat& first, ReportFormat& second) : first_(first), second_(second) {}

  IoResult listing_started() override;
  IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) override;
  IoResult listing_finished(const ListingCounts& counts) override;
  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_started(const TestDescriptor& descriptor) override;
  IoResult test_running_long(const TestDescriptor& descriptor) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;
  // Outputs are kept in the summary when either report reads them there.
  bool reads_summary_outputs() const override;

 private:
  ReportFormat& first_;
  ReportFormat& second_;
};

}  // namespace testrun
