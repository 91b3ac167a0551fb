#pragma once
// IWYU pragma: private
// Lines that the pretty and terse console reports share: the listing line, the run
// header, the running-long warning, the output sections and the result line.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "testrun/core/descriptor.h"
#include "testrun/core/io_result.h"
#include "testrun/reports/report_format.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// "<name>: <kind_word>\n".
IoResult write_listed_line(ReportOutput& output, const TestDescriptor& descriptor,
                           std::string_view kind_word);

// "\nrunning <count> test(s)[ (shuffle seed: <seed>)]\n".
IoResult write_run_header(ReportOutput& output, std::uint64_t test_count,
                          std::optional<std::uint64_t> shuffle_seed);

// "test <name> has been running for over 60 seconds\n".
IoResult write_running_long(ReportOutput& output, const TestDescriptor& descriptor);

// A titled section: the tests' outputs (decoded lossily), then their names sorted
// byte-wise, each under a repeat of the title.
IoResult write_section(ReportOutput& output, std::string_view title, std::span<const TestWithOutput> tests);

// "\ntest result: ok|FAILED. <counters>; finished in <time>\n\n".
IoResult write_result_line(ReportOutput& output, const RunSummary& summary, bool use_colour);

// Only in a run where failed tests may run again: "flaky: <name> (passed on try <k>
// of <n>)\n" for each test that passed after failing, by name, then "<count> flaky
// test(s)\n\n".
IoResult write_flaky_lines(ReportOutput& output, const RunSummary& summary);

}  // namespace testrun
