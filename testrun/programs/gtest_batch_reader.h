#pragma once
// IWYU pragma: private
// GtestBatchReader: one GoogleTest process's result stream and console output read
// into a record per test.
//
// The stream is the outcome's source: TestStart and TestEnd bracket a test,
// TestPartResult gives each failure's file, line and message. The stream says only
// "passed" or not, and a skipped test is not passed, so the console line GoogleTest
// prints at the test's end decides between skipped and failed: "[  SKIPPED ] name"
// or "[  FAILED  ] name". GoogleTest sends TestEnd just before it prints that line
// (its listeners hear of an end in reverse order), and sends every later event only
// after it, so a test that sent TestEnd is ended at the next event or at the
// process's end, the output drained first. Its line is the last that gives its
// time and is followed by a line of GoogleTest's, so that a failing test that prints
// a copy of a skip line is not taken for skipped. Where the console line and the stream disagree, the test
// fails; where there is no such line (a program whose own main replaced
// GoogleTest's printer), a test not passed is failed. The same line marks where the
// test's output ends, so that a next test's output read in the same drain stays its
// own.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "testrun/isolation/bounded_output.h"
#include "testrun/programs/gtest_stream.h"
#include "testrun/programs/program_framework.h"

namespace testrun {

class GtestBatchReader final : public BatchReader {
 public:
  GtestBatchReader(const std::vector<ProgramTest>& tests, std::function<void()> drain_output,
                   std::function<void(ProgramTestRecord)> ended);

  void output(std::string_view bytes) override;
  void channel(std::string_view bytes) override;
  void finish() override;
  std::optional<std::string> running_test() const override;
  std::size_t tests_started() const override { return started_.size(); }
  void fail_running_test(std::string reason) override;

 private:
  struct Running {
    std::string name;
    bool ours = false;  // one of the batch's tests, started for the first time
    std::vector<FailurePart> parts;
    BoundedOutput output;
  };

  struct Ending {
    Running test;
    bool passed = false;
    std::chrono::milliseconds elapsed{0};
  };

  void handle(const StreamEvent& event);
  void start_test(std::string name);
  // Ends the test that sent TestEnd; `next_test` is the test whose start came next.
  void end_test(std::optional<std::string_view> next_test = std::nullopt);

  std::function<void()> drain_output_;
  std::function<void(ProgramTestRecord)> ended_;
  std::unordered_set<std::string> batch_;
  std::unordered_set<std::string> started_;
  StreamLines lines_;
  std::string suite_;
  std::optional<Running> running_;
  std::optional<Ending> ending_;  // sent TestEnd, its end line not yet read
  // What was read since the last test's start or end: pending_output_ from
  // pending_from_ on, the bytes before it consumed.
  std::string_view pending() const { return std::string_view(pending_output_).substr(pending_from_); }
  void consume(std::size_t count);
  std::string pending_output_;
  std::size_t pending_from_ = 0;
};

}  // namespace testrun
