/*
 * Collects the finished tests of a run in memory and writes them as one JUnit XML document when
 * the run ends. The suite elements carry counts in their opening tags, so nothing can be written
 * before the last result is in. test_started numbers the tests, test_finished stores an entry with
 * that number and its place, and run_finished sorts the entries, groups them into suites and makes
 * the only write. The free functions above the class's methods build the text from the inside out:
 * attributes, failure and try elements, then whole test cases.
 */
#include "testrun/reports/junit_document.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>

#include "testrun/reports/xml_text.h"

namespace testrun {
namespace {

// A duration as seconds with `decimals` digits after the point, rounded to nearest.
std::string seconds_text(std::chrono::nanoseconds duration, int decimals) {
  // The nanoseconds in one unit of the last decimal: 3 decimals give 1,000,000. The value of
  // decimals has to lie between 1 and 9, as a tenth division would leave 0 to divide by.
  std::int64_t unit = 1'000'000'000;
  for (int i = 0; i < decimals; ++i) unit /= 10;
  // A negative duration is written as zero.
  const std::int64_t nanos = std::max<std::int64_t>(duration.count(), 0);
  // Rounding comes before the split into seconds and fraction, so a carry reaches the seconds:
  // 999,999,600 ns with 3 decimals is 1000 units and gives "1.000", not "0.1000".
  const std::int64_t units = (nanos + unit / 2) / unit;
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::string fraction = std::to_string(units % scale);
  // Leading zeros are put back, as 5 ms with 3 decimals leaves the fraction "5", which has to read
  // "005".
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  return std::to_string(units / scale) + "." + fraction;
}

// Test times keep microseconds; the suite's time has the three decimals the schema allows.
std::string test_seconds(std::chrono::nanoseconds duration) { return seconds_text(duration, 6); }
std::string suite_seconds(std::chrono::nanoseconds duration) { return seconds_text(duration, 3); }

// The leading space lets calls be chained straight after an element's name. The value is passed
// through xml_attribute, but the name is written as it is and has to be a valid XML name.
std::string attribute(std::string_view name, std::string_view value) {
  std::string text = " ";
  text += name;
  text += "=\"";
  text += xml_attribute(value);
  text += '"';
  return text;
}

std::string property(std::string_view name, std::string_view value) {
  return "      <property" + attribute("name", name) + attribute("value", value) + "/>\n";
}

// The message and type attributes of a failed outcome, or nothing for one that did not fail.
std::optional<std::string> failure_attributes(const TestOutcome& outcome, std::string_view output) {
  // An outcome of kind Failed carries no message of its own, so one is searched for in the output.
  // The last branch takes in each kind not named above it, so a new kind of failure needs its own
  // branch here or it is treated as not failed.
  return std::visit(
      [&](const auto& kind) -> std::optional<std::string> {
        using Kind = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<Kind, outcome::Failed>) {
          return attribute("message", failure_message_from_output(output)) + attribute("type", "assert");
        } else if constexpr (std::is_same_v<Kind, outcome::FailedWithMessage>) {
          return attribute("message", kind.message) + attribute("type", "assert");
        } else if constexpr (std::is_same_v<Kind, outcome::TimeLimitExceeded>) {
          return attribute("message", "time limit exceeded") + attribute("type", "timeout");
        } else {
          return std::nullopt;
        }
      },
      outcome);
}

// The failure element of a failed outcome, or nothing for one that did not fail.
std::optional<std::string> failure_element(const TestOutcome& outcome, std::string_view output) {
  std::optional<std::string> attributes = failure_attributes(outcome, output);
  if (!attributes) return std::nullopt;
  return "<failure" + *attributes + "/>";
}

// One failed try of a test that ran again, as CI servers read it: `element` is
// flakyFailure in a test that passed at last, rerunFailure in one that did not.
std::string try_element(std::string_view element, const TestOutcome& outcome, std::string_view output,
                        std::chrono::nanoseconds run_time) {
  // The time of a single try has three decimals, unlike the six of the test case around it.
  std::string text = "<" + std::string(element) + failure_attributes(outcome, output).value_or("") +
                     attribute("time", suite_seconds(run_time));
  if (output.empty()) return text + "/>";
  return text + ">\n        <system-out>" + cdata_text(output) + "</system-out>\n      </" +
         std::string(element) + ">";
}

// A test that ran more than once. One that passed at last: its failed tries. One
// that failed every try: the first try as its failure, the later ones as reruns.
void add_tries(std::vector<std::string>& children, const FinishedTest& finished) {
  // The caller has checked that tries is set and that failed is not empty; the dereference here
  // and front() below depend on it.
  const std::vector<FailedTry>& failed = finished.tries->failed;
  if (!is_failure(finished.outcome)) {
    for (const FailedTry& one : failed)
      children.push_back(try_element("flakyFailure", one.outcome, one.output, one.run_time));
    return;
  }
  const FailedTry& first = failed.front();
  // The dereference holds only because an entry of failed has a failed outcome; for any other,
  // failure_element returns nothing.
  children.push_back(*failure_element(first.outcome, first.output));
  if (!first.output.empty()) children.push_back("<system-out>" + cdata_text(first.output) + "</system-out>");
  for (std::size_t i = 1; i < failed.size(); ++i)
    children.push_back(try_element("rerunFailure", failed[i].outcome, failed[i].output, failed[i].run_time));
  // The last try is not in the failed list but in finished itself. A test that failed three times
  // has two entries there and gives one failure, then a rerunFailure for the second try and one
  // for the third.
  children.push_back(try_element("rerunFailure", finished.outcome, finished.output, finished.run_time));
}

std::string testcase_elements(const FinishedTest& finished, const JunitPlace& place, bool show_output) {
  std::string text = "    <testcase" + attribute("classname", place.class_name) +
                     attribute("name", place.name) + attribute("time", test_seconds(finished.run_time));
  // The children are gathered before the opening tag is closed, because a test case without any
  // ends in "/>".
  std::vector<std::string> children;
  if (std::holds_alternative<outcome::Ignored>(finished.outcome)) {
    children.push_back("<skipped" +
                       attribute("message", finished.descriptor.ignore_message.value_or("ignored")) + "/>");
  }
  // Describes the last try only. It is also what decides passed below, so it is worked out even
  // when add_tries writes the elements.
  const std::optional<std::string> failure = failure_element(finished.outcome, finished.output);
  if (finished.tries && !finished.tries->failed.empty()) {
    add_tries(children, finished);
  } else if (failure) {
    children.push_back(*failure);
  }
  // A measured benchmark counts as passed here, as it neither failed nor was ignored.
  const bool passed = !failure && !std::holds_alternative<outcome::Ignored>(finished.outcome);
  // A test that failed every try carries each try's output in its try's element.
  const bool carries_output = finished.tries ? passed && show_output : failure || (passed && show_output);
  if (!finished.output.empty() && carries_output) {
    children.push_back("<system-out>" + cdata_text(finished.output) + "</system-out>");
  }
  if (children.empty()) return text + "/>\n";
  text += ">\n";
  for (const std::string& child : children) text += "      " + child + "\n";
  return text + "    </testcase>\n";
}

bool is_failed(const FinishedTest& finished) { return is_failure(finished.outcome); }

}  // namespace

// The timestamp is the moment of this call, in local time and without a zone offset.
JunitRunFacts junit_run_facts_now(std::string program, std::optional<JunitRunFacts::Shard> shard) {
  JunitRunFacts facts;
  facts.program = std::move(program);
  // The buffer starts as zeros and its last byte is kept from gethostname, so the name is
  // terminated even when it had to be cut. If the call fails, hostname keeps its default.
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0) facts.hostname = host;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char stamp[32] = {};
  // If the local time cannot be worked out, stamp keeps its zeros and the timestamp becomes an
  // empty string.
  if (::localtime_r(&now, &local) != nullptr) std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
  facts.timestamp = stamp;
  facts.shard = shard;
  return facts;
}

// Joins the program and the module path with a dot: "demo" and "net::tcp::connects" give
// "demo.net::tcp". A name without "::", or with its only "::" at the very start, gives the program
// alone.
std::string junit_class_name(std::string_view program, std::string_view test_name) {
  const std::size_t last_separator = test_name.rfind("::");
  if (last_separator == std::string_view::npos || last_separator == 0) return std::string(program);
  return std::string(program) + "." + std::string(test_name.substr(0, last_separator));
}

// Takes the lines after the first panic header, up to a blank line or one starting with "note: ".
// A header line ending in ") panicked at a.rs:3:5:", then "left != right", then "note: more" gives
// "left != right". With no header, no line feed after it or no text below it, the result is "test
// failed".
std::string failure_message_from_output(std::string_view output) {
  constexpr std::string_view marker = ") panicked at ";
  const std::size_t found = output.find(marker);
  const std::size_t header_end = found == std::string_view::npos ? found : output.find('\n', found);
  if (header_end == std::string_view::npos) return "test failed";
  std::string_view rest = output.substr(header_end + 1);
  std::string message;
  while (!rest.empty()) {
    // The last line may lack a line feed; find then returns npos, and min cuts it to the length of
    // the rest.
    const std::size_t line_end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = rest.substr(0, line_end);
    if (line.empty() || line.starts_with("note: ")) break;
    if (!message.empty()) message += '\n';
    message += line;
    // Skips the line and its line feed. The bound matters on a last line without one, where
    // removing more than is left would be undefined.
    rest.remove_prefix(std::min(line_end + 1, rest.size()));
  }
  return message.empty() ? "test failed" : message;
}

// The announced count is ignored, as the document counts the entries it received. The seed is kept
// for the properties that suite_element writes.
IoResult JunitDocumentReport::run_started(std::uint64_t, std::optional<std::uint64_t> shuffle_seed) {
  shuffle_seed_ = shuffle_seed;
  return {};
}

IoResult JunitDocumentReport::test_started(const TestDescriptor& descriptor) {
  // The size before the insertion is the test's number, so the first gets 0. A name that starts
  // again keeps its first number, as emplace does not replace an entry.
  start_order_.emplace(std::string(descriptor.name), start_order_.size());
  return {};
}

IoResult JunitDocumentReport::test_finished(const FinishedTest& finished, const RunSummary& summary) {
  const auto started = start_order_.find(std::string(finished.descriptor.name));
  // A test with no recorded start is numbered past those started so far: with 3 started and 2
  // entries stored it gets 5.
  Entry entry{started != start_order_.end() ? started->second : start_order_.size() + entries_.size(),
              finished, place_of(finished.descriptor)};
  // Only the outputs that the document carries are kept.
  const bool carried =
      is_failed(finished) || (summary.show_output && std::holds_alternative<outcome::Ok>(finished.outcome));
  // This clears the entry's own copy. The outputs inside tries are left alone, as add_tries writes
  // them whether or not show_output is set.
  if (!carried) entry.finished.output.clear();
  entries_.push_back(std::move(entry));
  return {};
}

JunitPlace JunitDocumentReport::place_of(const TestDescriptor& descriptor) const {
  // A grouping function, when set, decides suite, class and name together. Without one, each test
  // falls into the suite named after the program.
  if (grouping_) return grouping_(descriptor);
  return JunitPlace{facts_.program, junit_class_name(facts_.program, descriptor.name),
                    std::string(descriptor.name)};
}

std::string JunitDocumentReport::suite_element(std::string_view name,
                                               const std::vector<const Entry*>& entries,
                                               std::chrono::nanoseconds time, bool show_output) const {
  // Counted from the entries of this suite, so the attributes agree with the test cases written
  // below them.
  std::uint64_t failures = 0;
  std::uint64_t skipped = 0;
  for (const Entry* entry : entries) {
    if (is_failed(entry->finished)) ++failures;
    if (std::holds_alternative<outcome::Ignored>(entry->finished.outcome)) ++skipped;
  }
  std::string text =
      "  <testsuite" + attribute("name", name) + attribute("tests", std::to_string(entries.size())) +
      attribute("failures", std::to_string(failures)) + attribute("errors", "0") +
      attribute("skipped", std::to_string(skipped)) + attribute("time", suite_seconds(time)) +
      attribute("timestamp", facts_.timestamp) + attribute("hostname", facts_.hostname) + ">\n";
  // The properties element is written only when it would hold something. In a document with
  // several suites, each one repeats the same seed and shard.
  if (shuffle_seed_ || facts_.shard) {
    text += "    <properties>\n";
    if (shuffle_seed_) text += property("shuffle_seed", std::to_string(*shuffle_seed_));
    if (facts_.shard) {
      text += property("shard_index", std::to_string(facts_.shard->index));
      text += property("total_shards", std::to_string(facts_.shard->total));
    }
    text += "    </properties>\n";
  }
  for (const Entry* entry : entries) text += testcase_elements(entry->finished, entry->place, show_output);
  return text + "  </testsuite>\n";
}

IoValue<bool> JunitDocumentReport::run_finished(const RunSummary& summary) {
  // Takes the entries out of the member, so the report holds none once the document is built.
  std::vector<Entry> entries = std::exchange(entries_, {});
  // A stable sort keeps entries with equal numbers, such as two results under one name, in the
  // order they finished.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.started < b.started; });
  std::uint64_t failures = 0;
  for (const Entry& entry : entries) {
    if (is_failed(entry.finished)) ++failures;
  }
  // A run without a measured time is written as "0.000".
  const std::chrono::nanoseconds run_time = summary.exec_time.value_or(std::chrono::nanoseconds::zero());
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  text += "<testsuites" + attribute("name", facts_.program) +
          attribute("tests", std::to_string(entries.size())) +
          attribute("failures", std::to_string(failures)) + attribute("errors", "0") +
          attribute("time", suite_seconds(run_time)) + ">\n";
  // A run without entries takes this branch even with grouping, so the document still holds one
  // suite, with tests="0".
  if (!grouping_ || entries.empty()) {
    // One suite, named after the program, that took the run's time.
    std::vector<const Entry*> all;
    all.reserve(entries.size());
    for (const Entry& entry : entries) all.push_back(&entry);
    text += suite_element(facts_.program, all, run_time, summary.show_output);
  } else {
    // The suites in the order their first tests started, each with its tests in start order.
    std::vector<std::vector<const Entry*>> suites;
    // The keys are views of the suite names inside entries, which therefore must not be changed or
    // moved while the map is in use.
    std::unordered_map<std::string_view, std::size_t> suite_of_name;
    for (const Entry& entry : entries) {
      // The index offered is that of the next new suite and is kept only for a name not seen
      // before. Tests of suites a, b, a get the indices 0, 1 and 0.
      const auto [found, added] = suite_of_name.emplace(entry.place.suite, suites.size());
      if (added) suites.emplace_back();
      suites[found->second].push_back(&entry);
    }
    for (const std::vector<const Entry*>& suite : suites) {
      // A suite has no measured time of its own, so its tests' times are added up; for tests that
      // overlapped, the sum can exceed the run's time.
      std::chrono::nanoseconds time{0};
      for (const Entry* entry : suite)
        time += std::max(entry->finished.run_time, std::chrono::nanoseconds{0});
      // Calling front() is valid because a suite is created only together with its first test.
      text += suite_element(suite.front()->place.suite, suite, time, summary.show_output);
    }
  }
  text += "</testsuites>\n";
  // The document goes out in one write. The flush is needed as well, since a FileOutput creates
  // its file only then.
  if (IoResult written = output_.write(text); !written.ok()) return written.error();
  if (IoResult flushed = output_.flush(); !flushed.ok()) return flushed.error();
  return summary.failed == 0;
}

}  // namespace testrun
