#pragma once
// IWYU pragma: private
// JunitReport: one JUnit XML document on a single line, written at the end of a run.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testrun/reports/report_format.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// The class and test name under which a test appears in the document.
struct JunitNames {
  std::string class_name;
  std::string test_name;
};

// Class and test name by the descriptor's test kind: integration tests in class
// "integration"; unit tests split at the last of their "::" parts ("crate" when
// there is only one part); doc tests split at the first " - " with surrounding
// white space removed (class "doc" and the whole name when there is none);
// unclassified tests in class "unknown".
JunitNames junit_names(const TestDescriptor& descriptor);

class JunitReport final : public ReportFormat {
 public:
  explicit JunitReport(ReportOutput& output) : output_(output) {}

  // A listing in this format is written by the pretty report.
  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;
  // The outputs the document carries are kept at test_finished.
  bool reads_summary_outputs() const override { return false; }

  // One finished test as kept until the end of the run.
  struct Entry {
    TestDescriptor descriptor;
    TestOutcome outcome;
    std::chrono::nanoseconds duration;  // exec_time, or zero when there was none
    std::string output;                 // only when the document carries it
    const TestTries* tries = nullptr;   // the tries before the last, when it ran again
  };

  // Bytes of output kept so far for the document.
  std::size_t kept_output_bytes() const;

 private:
  ReportOutput& output_;
  std::vector<Entry> entries_;
};

}  // namespace testrun
