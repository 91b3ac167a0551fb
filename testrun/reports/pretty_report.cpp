/*
 * Prints a listing or a run for a reader at a console, sending each piece to output_ as events
 * arrive. A test's line is made of its name, its outcome, an optional time and a line end. When
 * tests run one at a time, test_started writes the name and test_finished completes the line; with
 * several at once, test_finished writes all of it. run_finished adds the sections of outputs and
 * the result line, and each step stops at the first failed write.
 */
#include "testrun/reports/pretty_report.h"

#include <string>
#include <type_traits>
#include <variant>

#include "testrun/reports/console_pieces.h"
#include "testrun/reports/report_text.h"

namespace testrun {
namespace {

// "1 test" / "2 tests".
std::string count_phrase(std::uint64_t count, std::string_view word) {
  std::string phrase = std::to_string(count) + " " + std::string(word);
  // Zero takes the plural too: "0 tests".
  if (count != 1) phrase += "s";
  return phrase;
}

}  // namespace

PrettyReport::PrettyReport(ReportOutput& output, std::size_t name_width,
                           std::optional<TimeOptions> time_options, bool use_colour, bool multithreaded)
    : output_(output),
      name_width_(name_width),
      time_options_(time_options),
      use_colour_(use_colour),
      multithreaded_(multithreaded) {}

IoResult PrettyReport::listing_started() { return {}; }

IoResult PrettyReport::test_listed(const TestDescriptor& descriptor, std::string_view kind_word) {
  return write_listed_line(output_, descriptor, kind_word);
}

IoResult PrettyReport::listing_finished(const ListingCounts& counts) {
  // The empty line sets the counts apart from the entries above them, so an empty listing goes
  // without it. Three tests and one benchmark end with "3 tests, 1 benchmark".
  if (counts.tests != 0 || counts.benchmarks != 0) {
    if (IoResult r = write_piece(output_, "\n"); !r.ok()) return r;
  }
  return write_piece(output_, count_phrase(counts.tests, "test") + ", " +
                                  count_phrase(counts.benchmarks, "benchmark") + "\n");
}

IoResult PrettyReport::run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  return write_run_header(output_, test_count, shuffle_seed);
}

IoResult PrettyReport::test_started(const TestDescriptor& descriptor) {
  // Without other tests running, the name stays on screen while the test runs.
  if (multithreaded_) return {};
  // The piece is left without a line end here; test_finished must follow to complete the line.
  return write_piece(output_, test_name_piece(descriptor, name_width_));
}

IoResult PrettyReport::test_running_long(const TestDescriptor& descriptor) {
  return write_running_long(output_, descriptor);
}

IoResult PrettyReport::test_finished(const FinishedTest& finished, const RunSummary&) {
  // On a colour terminal the pieces go straight to output_, one after another, as colour changes
  // between them.
  if (use_colour_ && output_.colour_terminal() != nullptr) return write_test_line(output_, finished);
  // Without colour sequences between its pieces, the line leaves in one write.
  CollectedText line;
  // An error while the line is being collected returns before any of it has reached output_.
  if (IoResult r = write_test_line(line, finished); !r.ok()) return r;
  return write_piece(output_, line.text());
}

IoResult PrettyReport::write_test_line(ReportOutput& output, const FinishedTest& finished) {
  // The reverse of the test in test_started, so the name is written exactly once per test.
  // Changing one condition without the other would print it twice or not at all.
  if (multithreaded_) {
    if (IoResult r = write_piece(output, test_name_piece(finished.descriptor, name_width_)); !r.ok()) {
      return r;
    }
  }
  if (IoResult r = write_outcome(output, finished); !r.ok()) return r;
  if (IoResult r = write_time_annotation(output, finished); !r.ok()) return r;
  return write_piece(output, "\n");
}

IoResult PrettyReport::write_outcome(ReportOutput& output, const FinishedTest& finished) {
  return std::visit(
      [&](const auto& kind) -> IoResult {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          return write_coloured(output, "ok", colour::green, use_colour_);
        } else if constexpr (std::is_same_v<Kind, outcome::Failed> ||
                             std::is_same_v<Kind, outcome::FailedWithMessage>) {
          return write_coloured(output, "FAILED", colour::red, use_colour_);
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          const auto& message = finished.descriptor.ignore_message;
          // An ignore message of "slow" gives "ignored, slow", coloured as a whole.
          const std::string word = message ? "ignored, " + std::string(*message) : "ignored";
          return write_coloured(output, word, colour::yellow, use_colour_);
        } else if constexpr (std::is_same_v<Kind, outcome::TimeLimitExceeded>) {
          return write_coloured(output, "FAILED (time limit exceeded)", colour::red, use_colour_);
        } else {
          static_assert(std::is_same_v<Kind, outcome::Measured>);
          // Only the word is coloured; the samples follow it as plain text.
          if (IoResult r = write_coloured(output, "bench", colour::cyan, use_colour_); !r.ok()) {
            return r;
          }
          return write_piece(output, ": " + samples_text(kind.samples));
        }
      },
      finished.outcome);
}

IoResult PrettyReport::write_time_annotation(ReportOutput& output, const FinishedTest& finished) {
  // Both are needed: the options say that times are reported and hold the thresholds, while a test
  // without a measured time has nothing to show.
  if (!time_options_ || !finished.exec_time) return {};
  const std::chrono::nanoseconds time = *finished.exec_time;
  const std::string annotation = " <" + test_time_text(time) + ">";
  // Limits depend on the kind of test, so the same time may be coloured for one kind and plain for
  // another.
  const TimeThreshold threshold = time_options_->threshold_for(finished.descriptor.test_kind);
  // The critical limit is tried first, since a time beyond it is normally past the warning limit
  // as well and would turn yellow. Reaching a limit counts: with limits of 50 and 100 ms, 100 ms
  // is red, 50 ms yellow and 49 ms plain.
  if (use_colour_ && time >= threshold.critical) {
    return write_coloured(output, annotation, colour::red, use_colour_);
  }
  if (use_colour_ && time >= threshold.warn) {
    return write_coloured(output, annotation, colour::yellow, use_colour_);
  }
  return write_piece(output, annotation);
}

IoValue<bool> PrettyReport::run_finished(const RunSummary& summary) {
  if (summary.show_output) {
    if (IoResult r = write_section(output_, "successes", summary.successes); !r.ok()) {
      return r.error();
    }
  }
  // Tests over the time limit have a section of their own, and each section is left out when its
  // list is empty, so a run can show either one or both.
  if (summary.failed != 0) {
    if (!summary.failures.empty()) {
      if (IoResult r = write_section(output_, "failures", summary.failures); !r.ok()) {
        return r.error();
      }
    }
    if (!summary.time_failures.empty()) {
      if (IoResult r = write_section(output_, "failures (time limit exceeded)", summary.time_failures);
          !r.ok()) {
        return r.error();
      }
    }
  }
  if (IoResult r = write_result_line(output_, summary, use_colour_); !r.ok()) return r.error();
  if (IoResult r = write_flaky_lines(output_, summary); !r.ok()) return r.error();
  // False means that tests failed, while a report that could not be written returns an error
  // instead, so a caller can tell the two apart.
  return summary.failed == 0;
}

}  // namespace testrun
