/*
 * Builds the console text in strings and hands it to write_piece, with write_coloured for the one
 * word that may carry colour. The functions keep no state between calls: what they print comes
 * from their arguments, and the caller decides the order of the pieces. A function that writes
 * several pieces stops at the first failed write and returns that result, so the text before it
 * may already be out.
 */
#include "testrun/reports/console_pieces.h"

#include <algorithm>
#include <string>
#include <vector>

#include "testrun/core/utf8.h"
#include "testrun/reports/report_text.h"

namespace testrun {

IoResult write_listed_line(ReportOutput& output, const TestDescriptor& descriptor,
                           std::string_view kind_word) {
  return write_piece(output, std::string(descriptor.name) + ": " + std::string(kind_word) + "\n");
}

IoResult write_run_header(ReportOutput& output, std::uint64_t test_count,
                          std::optional<std::uint64_t> shuffle_seed) {
  // Only a count of exactly 1 takes the singular, so 0 reads "0 tests". One test with seed 7 gives
  // "running 1 test (shuffle seed: 7)".
  std::string header = "\nrunning " + std::to_string(test_count) + (test_count == 1 ? " test" : " tests");
  if (shuffle_seed) header += " (shuffle seed: " + std::to_string(*shuffle_seed) + ")";
  return write_piece(output, header + "\n");
}

IoResult write_running_long(ReportOutput& output, const TestDescriptor& descriptor) {
  return write_piece(output,
                     "test " + std::string(descriptor.name) + " has been running for over 60 seconds\n");
}

IoResult write_section(ReportOutput& output, std::string_view title, std::span<const TestWithOutput> tests) {
  // Appended piece by piece: `"literal" + std::string&&` inserts at the front, which
  // g++ 12 at -O3 misreads as an overlapping copy (-Wrestrict).
  std::string title_line = "\n";
  title_line.append(title).append(":\n");
  if (IoResult r = write_piece(output, title_line); !r.ok()) return r;

  // Views of the descriptors' names, good only while tests stays alive. They are sorted further
  // down, while the outputs keep the order of the span.
  std::vector<std::string_view> names;
  std::string block;
  for (const TestWithOutput& test : tests) {
    names.push_back(test.descriptor.name);
    if (test.output.empty()) continue;
    block += "---- " + std::string(test.descriptor.name) + " stdout ----\n";
    block += decode_utf8_lossy(test.output);
    block += "\n";
  }
  // When no test printed anything, the blank line and the block are both left out, and the second
  // title follows the first directly.
  if (!block.empty()) {
    if (IoResult r = write_piece(output, "\n"); !r.ok()) return r;
    if (IoResult r = write_piece(output, block); !r.ok()) return r;
  }

  if (IoResult r = write_piece(output, title_line); !r.ok()) return r;
  // string_view compares bytes as unsigned char, so the order is byte-wise.
  std::sort(names.begin(), names.end());
  for (std::string_view name : names) {
    if (IoResult r = write_piece(output, "    " + std::string(name) + "\n"); !r.ok()) return r;
  }
  return {};
}

IoResult write_result_line(ReportOutput& output, const RunSummary& summary, bool use_colour) {
  if (IoResult r = write_piece(output, "\ntest result: "); !r.ok()) return r;
  // The failed count alone decides the word, so a run with no tests, or with nothing but ignored
  // ones, reads ok.
  IoResult word = summary.failed == 0 ? write_coloured(output, "ok", colour::green, use_colour)
                                      : write_coloured(output, "FAILED", colour::red, use_colour);
  if (!word.ok()) return word;
  const std::string counters =
      ". " + std::to_string(summary.passed) + " passed; " + std::to_string(summary.failed) + " failed; " +
      std::to_string(summary.ignored) + " ignored; " + std::to_string(summary.measured) + " measured; " +
      std::to_string(summary.filtered_out) + " filtered out";
  if (IoResult r = write_piece(output, counters); !r.ok()) return r;
  if (summary.exec_time) {
    if (IoResult r = write_piece(output, "; finished in " + suite_time_text(*summary.exec_time)); !r.ok()) {
      return r;
    }
  }
  return write_piece(output, "\n\n");
}

IoResult write_flaky_lines(ReportOutput& output, const RunSummary& summary) {
  if (!summary.retries_on) return {};
  // Sorting pointers puts the lines in name order without copying the entries or changing the
  // const summary.
  std::vector<const FlakyTest*> flaky;
  flaky.reserve(summary.flaky.size());
  for (const FlakyTest& test : summary.flaky) flaky.push_back(&test);
  std::sort(flaky.begin(), flaky.end(),
            [](const FlakyTest* a, const FlakyTest* b) { return a->name < b->name; });
  std::string text;
  for (const FlakyTest* test : flaky) {
    text.append("flaky: ").append(test->name).append(" (passed on try ");
    text.append(std::to_string(test->passed_on_try))
        .append(" of ")
        .append(std::to_string(test->tries_allowed));
    text.append(")\n");
  }
  // The count is written even when the list is empty, as "0 flaky tests", so a run with retries on
  // still gets its closing line.
  text.append(std::to_string(flaky.size()))
      .append(flaky.size() == 1 ? " flaky test\n\n" : " flaky tests\n\n");
  return write_piece(output, text);
}

}  // namespace testrun
