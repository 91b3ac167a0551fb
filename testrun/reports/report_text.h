#pragma once
// IWYU pragma: private
// Texts shared by the reports: number formats, the test name piece, the samples text
// of a benchmark, and the writing of plain and coloured pieces.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "testrun/core/descriptor.h"
#include "testrun/core/io_result.h"
#include "testrun/core/outcome.h"
#include "testrun/terminal/report_output.h"

namespace testrun {

// A test's execution time in seconds with three decimals: "0.004s".
std::string test_time_text(std::chrono::nanoseconds time);

// The whole run's elapsed time in seconds with two decimals: "0.02s".
std::string suite_time_text(std::chrono::nanoseconds time);

// A non-negative number with thousands groups and two decimals: "1,234,567.89",
// "1,000.00", "5.50".
std::string thousands_text(double value);

// "<median right-aligned in 14> ns/iter (+/- <spread>)", plus " = <n> MB/s" when the
// throughput was measured.
std::string samples_text(const BenchSamples& samples);

// The mode tag shown after a test's name ("should panic", "compile fail", "compile"),
// or empty when the test has none.
std::string_view test_mode(const TestDescriptor& descriptor);

// "test <name> ... " or "test <name> - <mode> ... "; a benchmark name is filled with
// spaces on the right to `name_width` bytes.
std::string test_name_piece(const TestDescriptor& descriptor, std::size_t name_width);

// Writes `piece` whole and flushes it.
IoResult write_piece(ReportOutput& output, std::string_view piece);

// Writes `word` in `colour` (set colour, word, reset, flush) when `use_colour` is set
// and the output can colour; otherwise as a plain piece.
IoResult write_coloured(ReportOutput& output, std::string_view word, unsigned colour, bool use_colour);

}  // namespace testrun
