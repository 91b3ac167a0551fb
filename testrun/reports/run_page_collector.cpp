/*
 * Turns the stream of finished tests into the data for one page. Flaky tests branch off first,
 * passing tests are dropped, and failures are kept as excerpts with their verdicts. Failures and
 * flaky tests have separate lists but draw on one byte budget for output, tracked in
 * `output_kept_`, so tests that finish early can use up the room of later ones. The counts are
 * copied from the final summary, and taking the page moves it out, so that step comes last.
 */
#include "testrun/reports/run_page_collector.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace testrun {
namespace {

// The verdict a failure shows, and its message.
std::pair<std::string_view, std::string_view> verdict_and_message(const TestOutcome& outcome) {
  // Answered before the general mapping, so that this outcome keeps its own wording and an empty
  // message.
  if (std::holds_alternative<outcome::TimeLimitExceeded>(outcome)) return {"time limit exceeded", {}};
  const std::string_view verdict = trace_outcome_word(trace_outcome_of(outcome));
  if (const auto* with_message = std::get_if<outcome::FailedWithMessage>(&outcome)) {
    return {verdict, with_message->message};
  }
  return {verdict, {}};
}

}  // namespace

RunPageCollector::RunPageCollector(RunPageSettings settings, PageLimits limits) : limits_(limits) {
  page_.settings = std::move(settings);
}

IoResult RunPageCollector::run_started(std::uint64_t, std::optional<std::uint64_t> shuffle_seed) {
  page_.settings.shuffle_seed = shuffle_seed;
  return {};
}

IoResult RunPageCollector::test_finished(const FinishedTest& finished, const RunSummary&) {
  if (is_flaky(finished)) return flaky_test(finished);
  if (!is_failure(finished.outcome)) return {};
  if (page_.failures.size() >= limits_.listed_failures) {
    ++page_.failures_not_listed;
    return {};
  }
  const auto [verdict, message] = verdict_and_message(finished.outcome);
  // The subtraction is unsigned, so `output_kept_` must not pass `output_in_all`; this holds while
  // an excerpt shows no more than its room. By default, 64 full excerpts of 32 KiB use up the 2
  // MiB, and later failures are listed with no room for output.
  const std::size_t room = std::min(limits_.output_per_test, limits_.output_in_all - output_kept_);
  PageFailure failure{std::string(finished.descriptor.name), std::string(verdict),
                      excerpt_of(message, limits_.message_per_test),
                      excerpt_of(finished.tries ? output_of_every_try(finished) : finished.output, room)};
  output_kept_ += failure.output.shown_bytes();
  page_.failures.push_back(std::move(failure));
  return {};
}

IoResult RunPageCollector::flaky_test(const FinishedTest& finished) {
  // Flaky tests share the failures' limits: no page grows without bound.
  if (page_.flaky.size() >= limits_.listed_failures) return {};
  // Reads `tries` without a check, so only tests that is_flaky accepted may come here. A count of
  // 2 with 3 allowed gives "passed on try 2 of 3".
  const std::string passed_on = "passed on try " + std::to_string(finished.tries->count()) + " of " +
                                std::to_string(finished.tries->allowed);
  const std::size_t room = std::min(limits_.output_per_test, limits_.output_in_all - output_kept_);
  PageFlaky flaky{std::string(finished.descriptor.name), "flaky",
                  excerpt_of(passed_on, limits_.message_per_test),
                  excerpt_of(output_of_every_try(finished), room)};
  output_kept_ += flaky.output.shown_bytes();
  page_.flaky.push_back(std::move(flaky));
  return {};
}

IoValue<bool> RunPageCollector::run_finished(const RunSummary& summary) {
  page_.counts = RunPageCounts{summary.total,   summary.passed,   summary.failed,
                               summary.ignored, summary.measured, summary.filtered_out};
  return summary.failed == 0;
}

RunPage RunPageCollector::take_page(Timeline timeline) {
  page_.timeline = std::move(timeline);
  return std::move(page_);
}

}  // namespace testrun
