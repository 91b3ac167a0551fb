#pragma once
// IWYU pragma: private
// GtestFramework: GoogleTest's programs, from release 1.10 on, run unchanged
// through what GoogleTest documents for tools: --gtest_list_tests to list,
// --gtest_filter to choose a batch, --gtest_also_run_disabled_tests for disabled
// tests asked for, --gtest_stream_result_to for the results and --gtest_color=no so
// that its console lines can be read. Its own environment variables (GTEST_*) are
// removed, so that one of the user's (a shard, a repeat, a filter) does not change
// what a batch runs.

#include "testrun/programs/program_framework.h"

namespace testrun {

class GtestFramework final : public ProgramFramework {
 public:
  std::variant<ProgramListing, ListingError> list_tests(const std::string& program,
                                                        std::chrono::milliseconds timeout) const override;
  std::size_t batch_names_limit() const override;
  std::string_view group_of(std::string_view test_name) const override;
  BatchCommand batch_command(const std::string& program, const std::vector<ProgramTest>& tests,
                             std::uint16_t channel_port, bool every_test) const override;
  std::unique_ptr<BatchReader> read_batch(const std::vector<ProgramTest>& tests,
                                          std::function<void()> drain_output,
                                          std::function<void(ProgramTestRecord)> ended) const override;
};

}  // namespace testrun
