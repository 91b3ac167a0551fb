#pragma once
// IWYU pragma: private
// JsonReport: one JSON object per line for every event of a run or listing, written
// as the event happens.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "testrun/reports/report_format.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// Which test results carry their exec_time: those the time options ask for (the
// console), or every test that ran (a file, which always has the times).
enum class JsonTimes { AsOptionsAsk, EveryTest };

class JsonReport final : public ReportFormat {
 public:
  explicit JsonReport(ReportOutput& output, JsonTimes times = JsonTimes::AsOptionsAsk)
      : output_(output), times_(times) {}

  IoResult listing_started() override;
  IoResult test_listed(const TestDescriptor& descriptor, std::string_view kind_word) override;
  IoResult listing_finished(const ListingCounts& counts) override;

  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_started(const TestDescriptor& descriptor) override;
  IoResult test_running_long(const TestDescriptor& descriptor) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;
  // Outputs are written at test_finished.
  bool reads_summary_outputs() const override { return false; }

 private:
  // Writes "{ <members> }" and its line feed in one write, then flushes.
  IoResult write_line(std::string_view members);

  ReportOutput& output_;
  JsonTimes times_;
};

}  // namespace testrun
