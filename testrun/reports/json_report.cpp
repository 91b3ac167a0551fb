/*
 * Turns each event of a listing or run into the members of one JSON object and passes them to
 * write_line, which adds the braces, writes and flushes. Strings from outside go through quoted,
 * which keeps line feeds escaped and so each object on a single line. No results are stored
 * between events: the totals in the closing lines come from the counts and the summary that the
 * caller passes in. A failed write comes back as the result of the event that caused it.
 */
#include "testrun/reports/json_report.h"

#include <string>
#include <type_traits>
#include <variant>

#include "testrun/core/utf8.h"
#include "testrun/reports/json_text.h"

namespace testrun {
namespace {

// A JSON string value: the text decoded as UTF-8 (invalid sequences become U+FFFD,
// so every line stays valid UTF-8), then escaped and quoted.
std::string quoted(std::string_view text) { return '"' + json_escape(decode_utf8_lossy(text)) + '"'; }

// Integers do not go through float_text, which takes a double and would round values above 2^53.
std::string number(std::uint64_t value) { return std::to_string(value); }

const char* boolean(bool value) { return value ? "true" : "false"; }

// The event word and the extra members of a test result line, by outcome.
struct ResultWords {
  // Written between quotation marks without escaping, so it has to stay a plain word.
  std::string event;
  // A member here brings its own leading comma, so that test_finished can append the text as it
  // is.
  std::string extra;
};

// The static_assert in the last branch turns a newly added outcome kind into a compile error
// instead of a line with a wrong event. Three kinds share the event "failed"; the message or
// reason member tells them apart.
ResultWords result_words(const TestOutcome& outcome, const TestDescriptor& descriptor) {
  return std::visit(
      [&](const auto& kind) -> ResultWords {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          return {"ok", ""};
        } else if constexpr (std::is_same_v<Kind, outcome::Failed>) {
          return {"failed", ""};
        } else if constexpr (std::is_same_v<Kind, outcome::FailedWithMessage>) {
          return {"failed", ", \"message\": " + quoted(kind.message)};
        } else if constexpr (std::is_same_v<Kind, outcome::TimeLimitExceeded>) {
          return {"failed", ", \"reason\": \"time limit exceeded\""};
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          if (descriptor.ignore_message)
            return {"ignored", ", \"message\": " + quoted(*descriptor.ignore_message)};
          return {"ignored", ""};
        } else {
          static_assert(std::is_same_v<Kind, outcome::Measured>);
          return {"", ""};  // written as a bench line instead
        }
      },
      outcome);
}

// A throughput of 0 counts as none and its member is left out, while the median and the deviation
// are written even when they are 0.
std::string bench_members(std::string_view name, const BenchSamples& samples) {
  std::string members = "\"type\": \"bench\", \"name\": " + quoted(name) +
                        ", \"median\": " + float_text(samples.median) +
                        ", \"deviation\": " + float_text(samples.deviation);
  if (samples.mb_per_second != 0) members += ", \"mib_per_second\": " + number(samples.mb_per_second);
  return members;
}

}  // namespace

IoResult JsonReport::write_line(std::string_view members) {
  std::string line;
  // The 5 extra bytes are "{ " and " }\n", so the line is built without growing the string.
  line.reserve(members.size() + 5);
  line += "{ ";
  line += members;
  line += " }\n";
  // Flushing after each line lets a reader follow the run while it goes on; after a failed write
  // the flush is skipped.
  if (IoResult written = output_.write(line); !written.ok()) return written;
  return output_.flush();
}

IoResult JsonReport::listing_started() { return write_line(R"("type": "suite", "event": "discovery")"); }

// The member ignore_message is present for each listed test, through the fallback of value_or. A
// result line differs: it carries a message for an ignored test only when the descriptor has one.
IoResult JsonReport::test_listed(const TestDescriptor& descriptor, std::string_view kind_word) {
  return write_line(
      "\"type\": " + quoted(kind_word) + ", \"event\": \"discovered\", \"name\": " + quoted(descriptor.name) +
      ", \"ignore\": " + boolean(descriptor.ignore) +
      ", \"ignore_message\": " + quoted(descriptor.ignore_message.value_or("")) + ", \"source_path\": " +
      quoted(descriptor.source_path) + ", \"start_line\": " + number(descriptor.start_line) +
      ", \"start_col\": " + number(descriptor.start_col) + ", \"end_line\": " + number(descriptor.end_line) +
      ", \"end_col\": " + number(descriptor.end_col));
}

// The total is worked out here: 3 tests and 2 benchmarks give 5. The ignored count is reported
// beside it and not added.
IoResult JsonReport::listing_finished(const ListingCounts& counts) {
  return write_line("\"type\": \"suite\", \"event\": \"completed\", \"tests\": " + number(counts.tests) +
                    ", \"benchmarks\": " + number(counts.benchmarks) + ", \"total\": " +
                    number(counts.tests + counts.benchmarks) + ", \"ignored\": " + number(counts.ignored));
}

IoResult JsonReport::run_started(std::uint64_t test_count, std::optional<std::uint64_t> shuffle_seed) {
  std::string members = "\"type\": \"suite\", \"event\": \"started\", \"test_count\": " + number(test_count);
  if (shuffle_seed) members += ", \"shuffle_seed\": " + number(*shuffle_seed);
  return write_line(members);
}

IoResult JsonReport::test_started(const TestDescriptor& descriptor) {
  return write_line("\"type\": \"test\", \"event\": \"started\", \"name\": " + quoted(descriptor.name));
}

// The event "timeout" is not a result. A test that ends as TimeLimitExceeded is written by
// test_finished with the event "failed" and a reason.
IoResult JsonReport::test_running_long(const TestDescriptor& descriptor) {
  return write_line("\"type\": \"test\", \"event\": \"timeout\", \"name\": " + quoted(descriptor.name));
}

IoResult JsonReport::test_finished(const FinishedTest& finished, const RunSummary& summary) {
  // Measured has to be taken out first, since result_words has no event word for it. A bench line
  // carries no exec_time, stdout or tries.
  if (const auto* measured = std::get_if<outcome::Measured>(&finished.outcome)) {
    return write_line(bench_members(finished.descriptor.name, measured->samples));
  }
  const ResultWords words = result_words(finished.outcome, finished.descriptor);
  std::string members = "\"type\": \"test\", \"name\": " + quoted(finished.descriptor.name) +
                        ", \"event\": \"" + words.event + "\"";
  // A time that the options asked for wins. Otherwise EveryTest falls back to run_time, except for
  // an ignored test.
  if (finished.exec_time) {
    members += ", \"exec_time\": " + json_seconds(*finished.exec_time);
  } else if (times_ == JsonTimes::EveryTest && !std::holds_alternative<outcome::Ignored>(finished.outcome)) {
    members += ", \"exec_time\": " + json_seconds(finished.run_time);
  }
  // Only Ok counts as passed, so the output of any other outcome is written without show_output
  // being set.
  const bool passed = std::holds_alternative<outcome::Ok>(finished.outcome);
  if (finished.tries && !passed) {
    // A test that failed every try: the output of each, marked by its try.
    members += ", \"stdout\": " + quoted(output_of_every_try(finished));
  } else if (!finished.output.empty() && (!passed || summary.show_output)) {
    members += ", \"stdout\": " + quoted(finished.output);
  }
  members += words.extra;
  if (finished.tries) {
    // A test that has tries and ended Ok is flaky: with a count of 3 the line gets "tries": 3,
    // "flaky": true. One that failed each time gets false.
    members += ", \"tries\": " + number(finished.tries->count());
    // The std::string is needed because boolean returns a char pointer, and two pointers cannot be
    // added.
    members += std::string(", \"flaky\": ") + boolean(passed);
  }
  return write_line(members);
}

IoValue<bool> JsonReport::run_finished(const RunSummary& summary) {
  // Both the event word and the returned value come from this flag. A returned false means that
  // tests failed; a failed write comes back as an error instead.
  const bool success = summary.failed == 0;
  std::string members =
      std::string("\"type\": \"suite\", \"event\": \"") + (success ? "ok" : "failed") +
      "\", \"passed\": " + number(summary.passed) + ", \"failed\": " + number(summary.failed) +
      ", \"ignored\": " + number(summary.ignored) + ", \"measured\": " + number(summary.measured) +
      ", \"filtered_out\": " + number(summary.filtered_out);
  if (summary.exec_time) members += ", \"exec_time\": " + json_seconds(*summary.exec_time);
  // With retries on, the member is written even for a count of 0, which tells such a run from one
  // without retries.
  if (summary.retries_on) members += ", \"flaky\": " + number(summary.flaky.size());
  if (IoResult written = write_line(members); !written.ok()) return written.error();
  return success;
}

}  // namespace testrun
