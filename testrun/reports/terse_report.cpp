/*
 * Prints a run as a compact stream: single characters for passed and ignored tests, whole lines
 * for failures and benchmarks, then the closing sections and the result line. The outcome's type
 * picks the writer. Short results advance `column_`, and write_progress ends the line and resets
 * it, either when the line is full or when a failure needs a fresh one. run_started has to come
 * before the results, because the progress count prints the total it stores. Writers return at the
 * first output error and leave the rest unwritten.
 */
#include "testrun/reports/terse_report.h"

#include <string>
#include <type_traits>
#include <variant>

#include "testrun/reports/console_pieces.h"
#include "testrun/reports/report_text.h"

namespace testrun {
namespace {

// A line holds this many result characters before the progress count ends it.
constexpr std::uint64_t results_per_line = 87;

}  // namespace

TerseReport::TerseReport(ReportOutput& output, std::size_t name_width, bool use_colour, bool multithreaded)
    : output_(output), name_width_(name_width), use_colour_(use_colour), multithreaded_(multithreaded) {}

IoResult TerseReport::listing_started() { return {}; }

IoResult TerseReport::test_listed(const TestDescriptor& descriptor, std::string_view kind_word) {
  return write_listed_line(output_, descriptor, kind_word);
}

IoResult TerseReport::listing_finished(const ListingCounts&) { return {}; }

IoResult TerseReport::run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  run_total_ = test_count;
  return write_run_header(output_, test_count, shuffle_seed);
}

// With several threads, other results could land between a benchmark's name and its measurement,
// so the name is held back here and write_bench_line prints both together.
IoResult TerseReport::test_started(const TestDescriptor& descriptor) {
  // Only a benchmark's name is shown, so that its measurement line is labelled.
  if (multithreaded_ || descriptor.name_padding != NamePadding::PadOnRight) return {};
  return write_piece(output_, test_name_piece(descriptor, name_width_));
}

IoResult TerseReport::test_running_long(const TestDescriptor& descriptor) {
  return write_running_long(output_, descriptor);
}

IoResult TerseReport::test_finished(const FinishedTest& finished, const RunSummary&) {
  return std::visit(
      [&](const auto& kind) -> IoResult {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          return write_short_result(".", colour::green);
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          return write_short_result("i", colour::yellow);
        } else if constexpr (std::is_same_v<Kind, outcome::Measured>) {
          return write_bench_line(finished, kind.samples);
        } else {
          // Takes the outcomes not named above, so an outcome type added later is reported as
          // FAILED until it gets its own branch.
          return write_failure_line(finished.descriptor);
        }
      },
      finished.outcome);
}

IoResult TerseReport::write_short_result(std::string_view character, unsigned colour) {
  if (IoResult r = write_coloured(output_, character, colour, use_colour_); !r.ok()) return r;
  ++results_written_;
  ++column_;
  // The column restarts at 0 after each progress count, so the 87th short result ends the line: 87
  // % 88 is 87. In a run of 200 passing tests, the first line ends with " 87/200".
  if (column_ % (results_per_line + 1) == results_per_line) return write_progress();
  return {};
}

IoResult TerseReport::write_failure_line(const TestDescriptor& descriptor) {
  // Closes a partly filled line, so that the failure starts on its own line; at column 0 there is
  // nothing to close. The failure is counted only afterwards: following 5 passes in a run of 10,
  // the closed line ends with " 5/10".
  if (column_ != 0) {
    if (IoResult r = write_progress(); !r.ok()) return r;
  }
  ++results_written_;
  if (IoResult r = write_piece(output_, std::string(descriptor.name) + " --- "); !r.ok()) return r;
  if (IoResult r = write_coloured(output_, "FAILED", colour::red, use_colour_); !r.ok()) return r;
  return write_piece(output_, "\n");
}

IoResult TerseReport::write_bench_line(const FinishedTest& finished, const BenchSamples& samples) {
  if (multithreaded_) {
    if (IoResult r = write_piece(output_, test_name_piece(finished.descriptor, name_width_)); !r.ok()) {
      return r;
    }
  }
  if (IoResult r = write_coloured(output_, "bench", colour::cyan, use_colour_); !r.ok()) return r;
  return write_piece(output_, ": " + samples_text(samples) + "\n");
}

IoResult TerseReport::write_progress() {
  // Reset before the write, because the text ends in a newline and the next short result opens a
  // new line.
  column_ = 0;
  // Appended piece by piece, as in write_section: no insert at the front.
  std::string progress = " ";
  progress.append(std::to_string(results_written_))
      .append("/")
      .append(std::to_string(run_total_))
      .append("\n");
  return write_piece(output_, progress);
}

IoValue<bool> TerseReport::run_finished(const RunSummary& summary) {
  if (summary.show_output) {
    if (IoResult r = write_section(output_, "successes", summary.successes); !r.ok()) {
      return r.error();
    }
  }
  // Time-limit failures are counted and shown by their failure line, not listed here.
  if (summary.failed != 0) {
    if (IoResult r = write_section(output_, "failures", summary.failures); !r.ok()) {
      return r.error();
    }
  }
  if (IoResult r = write_result_line(output_, summary, use_colour_); !r.ok()) return r.error();
  if (IoResult r = write_flaky_lines(output_, summary); !r.ok()) return r.error();

  // A run of one ignored test repeats why it was ignored.
  if (run_total_ == 1 && summary.ignores.size() == 1) {
    const TestDescriptor& ignored = summary.ignores.front().descriptor;
    if (ignored.ignore_message) {
      const std::string line = "test: " + std::string(ignored.name) +
                               ", ignore_message: " + std::string(*ignored.ignore_message) + "\n\n";
      if (IoResult r = write_piece(output_, line); !r.ok()) return r.error();
    }
  }
  // Success rests on the failed count alone. An output error returns earlier and gives no verdict.
  return summary.failed == 0;
}

}  // namespace testrun
