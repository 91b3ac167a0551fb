/*
 * Sorts outcomes into failed or not, and joins the output of a repeated test into one text. A null
 * tries pointer marks a test that ran once; otherwise the failed tries are written in order and
 * the finished record itself supplies the last one.
 */
#include "testrun/core/outcome.h"

#include <string_view>

namespace testrun {

bool is_failure(const TestOutcome& outcome) {
  return std::holds_alternative<outcome::Failed>(outcome) ||
         std::holds_alternative<outcome::FailedWithMessage>(outcome) ||
         std::holds_alternative<outcome::TimeLimitExceeded>(outcome);
}

namespace {

void append_try(std::string& text, std::size_t number, std::size_t of, std::string_view output,
                const TestOutcome& outcome, bool last) {
  text.append("==== try ").append(std::to_string(number)).append(" of ").append(std::to_string(of));
  text.append(" ====\n");
  text.append(output);
  if (last) return;  // the report adds the last try's message as it does for every test
  // Output that ends mid-line is closed first, so that the note starts a line of its own.
  if (!output.empty() && output.back() != '\n') text += '\n';
  if (const auto* with_message = std::get_if<outcome::FailedWithMessage>(&outcome)) {
    text.append("note: ").append(with_message->message).append("\n");
  } else if (std::holds_alternative<outcome::TimeLimitExceeded>(outcome)) {
    text.append("note: time limit exceeded\n");
  }
}

}  // namespace

bool is_flaky(const FinishedTest& finished) {
  return finished.tries != nullptr && std::holds_alternative<outcome::Ok>(finished.outcome);
}

std::string output_of_every_try(const FinishedTest& finished) {
  if (finished.tries == nullptr) return finished.output;
  // The total is the tries allowed, not the tries run: with 3 allowed and a pass on the second,
  // the headings read "try 1 of 3" and "try 2 of 3".
  const std::size_t of = finished.tries->allowed;
  std::string text;
  std::size_t number = 1;
  for (const FailedTry& failed : finished.tries->failed) {
    append_try(text, number++, of, failed.output, failed.outcome, false);
  }
  append_try(text, number, of, finished.output, finished.outcome, true);
  return text;
}

}  // namespace testrun
