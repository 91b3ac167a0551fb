#pragma once
// IWYU pragma: private
// JunitDocumentReport: the JUnit document that a file receives (XML_OUTPUT_FILE), as
// CI dashboards read it: one testsuite named after the program (or, given a
// grouping, one per group of tests), one testcase for every test that ran or was
// ignored, with its time, failure and output, and the facts of the run (start time,
// host, shuffle seed, shard). Written at the end of the run, indented with one
// element a line.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "testrun/reports/run_listener.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// What the document says about the run besides its tests.
struct JunitRunFacts {
  std::string program;    // the suite's name, and the class of tests without a "::" path
  std::string hostname;   // where the run ran
  std::string timestamp;  // local time at the start, "YYYY-MM-DDTHH:MM:SS"
  struct Shard {
    std::size_t index = 0;
    std::size_t total = 1;
  };
  std::optional<Shard> shard;  // the shard of the suite that ran, when sharded
};

// Where a test stands in a grouped document: the suite it is counted in, and its
// class and name there.
struct JunitPlace {
  std::string suite;
  std::string class_name;
  std::string name;
};

// Gives each test its place. Without one, the document has one suite named after the
// program, whose time is the run's, and each test's class is junit_class_name's;
// with one, each suite's time is the sum of its tests' times.
using JunitGrouping = std::function<JunitPlace(const TestDescriptor& descriptor)>;

// The facts of a run that starts now: the host's name and the local time.
JunitRunFacts junit_run_facts_now(std::string program, std::optional<JunitRunFacts::Shard> shard);

// The class a test is grouped in: the program, or for a name with a "::" path the
// program and that path ("runner_fixture.net::http" for "net::http::get").
std::string junit_class_name(std::string_view program, std::string_view test_name);

// A failure's message for a test that failed without one: the message of the first
// failure report in its output ("thread '<name>' (<id>) panicked at <where>:" and the
// lines after it, up to a blank line or a note), or "test failed" when there is none.
std::string failure_message_from_output(std::string_view output);

class JunitDocumentReport final : public RunListener {
 public:
  JunitDocumentReport(ReportOutput& output, JunitRunFacts facts, JunitGrouping grouping = {})
      : output_(output), facts_(std::move(facts)), grouping_(std::move(grouping)) {}

  // A listing writes no document.
  IoResult run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) override;
  IoResult test_started(const TestDescriptor& descriptor) override;
  IoResult test_finished(const FinishedTest& finished, const RunSummary& summary) override;
  IoValue<bool> run_finished(const RunSummary& summary) override;
  // The outputs the document carries are kept at test_finished: it reads no summary outputs.

 private:
  struct Entry {
    std::size_t started = 0;  // the test's place in the order the tests were started
    FinishedTest finished;
    JunitPlace place;
  };

  JunitPlace place_of(const TestDescriptor& descriptor) const;
  std::string suite_element(std::string_view name, const std::vector<const Entry*>& entries,
                            std::chrono::nanoseconds time, bool show_output) const;

  ReportOutput& output_;
  JunitRunFacts facts_;
  JunitGrouping grouping_;
  std::optional<std::uint64_t> shuffle_seed_;
  std::unordered_map<std::string, std::size_t> start_order_;
  std::vector<Entry> entries_;
};

}  // namespace testrun
