/*
 * Turns finished tests into one JUnit XML document written on a single line. The XML declaration
 * goes out when the run starts, while each test's result is held in entries_ until the run ends,
 * because the suite's opening tag carries totals known only then. run_finished then writes that
 * tag, the elements built for each entry, and the closing tags, and flushes. The first write that
 * fails ends the work and its error is returned.
 */
#include "testrun/reports/junit_report.h"

#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "testrun/reports/json_text.h"
#include "testrun/reports/xml_text.h"

namespace testrun {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view white_space = " \t\n\v\f\r";
  const std::size_t first = text.find_first_not_of(white_space);
  // Text of white space alone has no first character to keep; without this return, substr would
  // throw on npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

JunitNames unit_names(std::string_view name) {
  // Split at every "::" from the left; the last part is the test, the rest its class.
  std::size_t last_separator = std::string_view::npos;
  // Searching on from found + 2 keeps separators from overlapping, which a search from the right
  // would not do: "a:::b" gives class "a" and name ":b". For "a::b::c" the last hit is at 4, so
  // the class is "a::b" and the name "c".
  for (std::size_t found = name.find("::"); found != std::string_view::npos;
       found = name.find("::", found + 2)) {
    last_separator = found;
  }
  if (last_separator == std::string_view::npos) return {"crate", std::string(name)};
  return {std::string(name.substr(0, last_separator)), std::string(name.substr(last_separator + 2))};
}

JunitNames doc_names(std::string_view name) {
  const std::size_t separator = name.find(" - ");
  if (separator == std::string_view::npos) return {"doc", std::string(name)};
  // Only the first " - " divides the name, so later ones stay in the test's part: "lib - add -
  // twice" gives class "lib" and name "add - twice".
  return {std::string(trim(name.substr(0, separator))), std::string(trim(name.substr(separator + 3)))};
}

// The opening of a testcase element, without its closing ">" or "/>".
std::string testcase_start(std::string_view class_name, std::string_view test_name,
                           std::string_view seconds) {
  return "<testcase classname=\"" + xml_attribute(class_name) + "\" name=\"" + xml_attribute(test_name) +
         "\" time=\"" + std::string(seconds) + "\"";
}

std::string system_out(std::string_view output) {
  return "<system-out>" + cdata_text(output) + "</system-out>";
}

// The elements of one failed test: the failure, then its output when there is some.
std::string failed_testcase(std::string_view start, std::string_view failure, std::string_view output) {
  std::string text = std::string(start) + ">" + std::string(failure);
  if (!output.empty()) text += system_out(output);
  return text + "</testcase>";
}

// The failure element of a failed outcome.
std::string failure_element(const TestOutcome& result) {
  // try_element edits this text by position, so each form returned here must begin with "<failure"
  // and end with "/>".
  if (const auto* with_message = std::get_if<outcome::FailedWithMessage>(&result))
    return "<failure message=\"" + xml_attribute(with_message->message) + "\" type=\"assert\"/>";
  if (std::holds_alternative<outcome::TimeLimitExceeded>(result)) return "<failure type=\"timeout\"/>";
  return "<failure type=\"assert\"/>";
}

// Milliseconds as seconds with three decimals, as the schema's try times are.
std::string try_seconds(std::chrono::nanoseconds time) {
  // The cast drops what is below a millisecond, and the fraction is filled with zeros on the left:
  // 1,045,900,000 ns is 1045 ms, whose remainder "45" becomes "045", giving "1.045".
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time).count();
  std::string fraction = std::to_string(millis % 1000);
  fraction.insert(0, 3 - fraction.size(), '0');
  return std::to_string(millis / 1000) + "." + fraction;
}

// One failed try of a test that ran again: `element` is flakyFailure in a test that
// passed at last, rerunFailure in one that did not.
std::string try_element(std::string_view element, const FailedTry& one) {
  std::string text = failure_element(one.outcome);
  // Position 1 skips the "<", so only the element's name changes. With a time of 45 ms, a flaky
  // time limit becomes <flakyFailure type="timeout" time="0.045"/>.
  text.replace(1, std::string_view("failure").size(), element);
  text.insert(text.size() - 2, " time=\"" + try_seconds(one.run_time) + "\"");
  if (one.output.empty()) return text;
  // Removes the slash of "/>", turning the closed element into an opening tag that the end tag
  // below matches.
  text.erase(text.size() - 2, 1);  // the element holds the try's output
  return text + system_out(one.output) + "</" + std::string(element) + ">";
}

// A test that ran more than once. One that passed at last: its failed tries. One
// that failed every try: the first try as its failure, the later ones as reruns.
std::string retried_testcase(const JunitReport::Entry& entry, std::string_view start, bool show_output) {
  const std::vector<FailedTry>& failed = entry.tries->failed;
  std::string text = std::string(start) + ">";
  if (std::holds_alternative<outcome::Ok>(entry.outcome)) {
    // The outputs of failed tries are written whatever show_output says; that setting governs only
    // the output of the passing try.
    for (const FailedTry& one : failed) text += try_element("flakyFailure", one);
    if (show_output && !entry.output.empty()) text += system_out(entry.output);
    return text + "</testcase>";
  }
  // front() needs at least one failed try, which entry_elements checks before it calls this.
  text += failure_element(failed.front().outcome);
  if (!failed.front().output.empty()) text += system_out(failed.front().output);
  for (std::size_t i = 1; i < failed.size(); ++i) text += try_element("rerunFailure", failed[i]);
  // The last try is not in the failed list but in the entry itself, so it is added here. A test
  // that failed three times has two tries in the list and gives one failure and two rerunFailure
  // elements.
  text += try_element("rerunFailure", FailedTry{entry.outcome, entry.output, entry.duration});
  return text + "</testcase>";
}

std::string entry_elements(const JunitReport::Entry& entry, bool show_output) {
  const JunitNames names = junit_names(entry.descriptor);
  const std::string start = testcase_start(names.class_name, names.test_name, json_seconds(entry.duration));
  // This has to come before the visit, which looks only at the final outcome and would lose the
  // earlier tries.
  if (entry.tries && !entry.tries->failed.empty()) return retried_testcase(entry, start, show_output);
  return std::visit(
      [&](const auto& kind) -> std::string {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Ok>) {
          if (show_output && !entry.output.empty()) {
            return start + ">" + system_out(entry.output) + "</testcase>";
          }
          return start + "/>";
        } else if constexpr (std::is_same_v<Kind, outcome::Failed>) {
          return failed_testcase(start, "<failure type=\"assert\"/>", entry.output);
        } else if constexpr (std::is_same_v<Kind, outcome::FailedWithMessage>) {
          return failed_testcase(start,
                                 "<failure message=\"" + xml_attribute(kind.message) + "\" type=\"assert\"/>",
                                 entry.output);
        } else if constexpr (std::is_same_v<Kind, outcome::TimeLimitExceeded>) {
          // No output is written here, in keeping with carries_output, which keeps none for a time
          // limit.
          return start + "><failure type=\"timeout\"/></testcase>";
        } else if constexpr (std::is_same_v<Kind, outcome::Ignored>) {
          return "";  // counted only in "skipped"
        } else {
          // A new kind of outcome stops the build here until it gets a branch of its own.
          static_assert(std::is_same_v<Kind, outcome::Measured>);
          // The opening is built afresh because a benchmark differs in two places: its class gets
          // a prefix, and its time is the sum of its samples instead of the entry's duration.
          return testcase_start("benchmark::" + names.class_name, names.test_name,
                                float_text(kind.samples.sum)) +
                 " />";
        }
      },
      entry.outcome);
}

// Whether the document carries the output of a test with this outcome: a failure
// other than a time limit always, a passing test's only with show_output.
bool carries_output(const TestOutcome& result, bool show_output) {
  // Decides at test_finished what stays in memory until the end of the run. It must agree with the
  // branches of entry_elements: an outcome left out here reaches them with an empty output.
  return std::holds_alternative<outcome::Failed>(result) ||
         std::holds_alternative<outcome::FailedWithMessage>(result) ||
         (show_output && std::holds_alternative<outcome::Ok>(result));
}

}  // namespace

JunitNames junit_names(const TestDescriptor& descriptor) {
  switch (descriptor.test_kind) {
    case TestKind::Integration:
      return {"integration", std::string(descriptor.name)};
    case TestKind::Unit:
      return unit_names(descriptor.name);
    case TestKind::Doc:
      return doc_names(descriptor.name);
    case TestKind::Unclassified:
      break;
  }
  return {"unknown", std::string(descriptor.name)};
}

IoResult JunitReport::run_started(std::uint64_t, std::optional<std::uint64_t>) {
  // No line end follows, so the suite written at the end of the run continues the same line.
  return output_.write(R"(<?xml version="1.0" encoding="UTF-8"?>)");
}

IoResult JunitReport::test_finished(const FinishedTest& finished, const RunSummary& summary) {
  // The descriptor, outcome and output are held by value, but tries is only a pointer, so what it
  // points to must stay alive until run_finished has read it.
  entries_.push_back(Entry{
      finished.descriptor, finished.outcome, finished.exec_time.value_or(std::chrono::nanoseconds::zero()),
      carries_output(finished.outcome, summary.show_output) ? finished.output : std::string(),
      finished.tries});
  return {};
}

std::size_t JunitReport::kept_output_bytes() const {
  std::size_t bytes = 0;
  // Outputs of earlier tries, reached through the tries pointer, are not counted. The sum is zero
  // again once run_finished has taken the entries.
  for (const Entry& entry : entries_) bytes += entry.output.size();
  return bytes;
}

IoValue<bool> JunitReport::run_finished(const RunSummary& summary) {
  // Taking the entries out leaves the report empty even when a write below fails, and their memory
  // is released on return.
  const std::vector<Entry> entries = std::exchange(entries_, {});
  // The counts come from the summary and not from the entries, so ignored tests show in "skipped"
  // although they get no testcase.
  const std::string suite_start =
      "<testsuites><testsuite name=\"test\" package=\"test\" id=\"0\" errors=\"0\" failures=\"" +
      std::to_string(summary.failed) + "\" tests=\"" + std::to_string(summary.total) + "\" skipped=\"" +
      std::to_string(summary.ignored) + "\" >";
  if (IoResult written = output_.write(suite_start); !written.ok()) return written.error();
  for (const Entry& entry : entries) {
    const std::string elements = entry_elements(entry, summary.show_output);
    if (elements.empty()) continue;
    if (IoResult written = output_.write(elements); !written.ok()) return written.error();
  }
  if (IoResult written = output_.write("<system-out/><system-err/></testsuite></testsuites>\n");
      !written.ok()) {
    return written.error();
  }
  // Flushing before the verdict lets an error that shows up only now be returned in place of a
  // result.
  if (IoResult flushed = output_.flush(); !flushed.ok()) return flushed.error();
  return summary.failed == 0;
}

}  // namespace testrun
