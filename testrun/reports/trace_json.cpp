#include "testrun/reports/trace_json.h"

#include <set>
#include <string_view>
#include <utility>

#include "testrun/core/utf8.h"
#include "testrun/reports/json_text.h"

namespace testrun {
namespace {

// Texts are built by appending: g++ 12 at -O3 reports a false -Wrestrict overlap
// for a literal put in front of a temporary string.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  out += json_escape(decode_utf8_lossy(text));
  out += '"';
  return out;
}

// "pid": P, "tid": T
std::string place(std::int64_t pid, std::size_t lane) {
  std::string text = "\"pid\": ";
  text += std::to_string(pid);
  text += ", \"tid\": ";
  text += std::to_string(lane);
  return text;
}

std::string metadata(std::string_view name, std::int64_t pid, std::size_t lane, std::string_view value) {
  std::string text = "{\"name\": \"";
  text += name;
  text += "\", \"ph\": \"M\", ";
  text += place(pid, lane);
  text += ", \"args\": {\"name\": ";
  text += quoted(value);
  text += "}}";
  return text;
}

std::string lane_name(std::size_t lane) {
  std::string text = "lane ";
  text += std::to_string(lane);
  return text;
}

// `, "group": "<name>"` for a test of a group; nothing for one in none.
std::string group_arg(std::string_view group) {
  if (group.empty()) return {};
  std::string text = ", \"group\": ";
  text += quoted(group);
  return text;
}

}  // namespace

std::string trace_microseconds(std::int64_t nanoseconds) {
  const bool negative = nanoseconds < 0;
  // Negation happens after the conversion to unsigned, where it wraps: the smallest int64 value
  // has no positive signed counterpart, and negating it directly would overflow.
  const auto magnitude =
      negative ? -static_cast<std::uint64_t>(nanoseconds) : static_cast<std::uint64_t>(nanoseconds);
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 1000);
  if (const std::uint64_t fraction = magnitude % 1000; fraction != 0) {
    std::string digits = std::to_string(fraction);
    // Leading zeros are restored before trailing ones go: 1050 ns leaves fraction 50, padded to
    // "050" and trimmed to "05", giving "1.05". The fraction is not zero here, so the trimming
    // loop stops at a nonzero digit.
    digits.insert(0, 3 - digits.size(), '0');
    while (digits.back() == '0') digits.pop_back();
    text += '.';
    text += digits;
  }
  return text;
}

std::string trace_json(const Timeline& timeline) {
  std::vector<std::string> events;
  events.reserve(timeline.tests.size() + timeline.marks.size() + timeline.lane_count + 1);

  // Names for the runner and its lanes, then for each child process and the lanes it ran in.
  events.push_back(metadata("process_name", timeline.pid, 0, timeline.process_name));
  for (std::size_t lane = 0; lane < timeline.lane_count; ++lane) {
    events.push_back(metadata("thread_name", timeline.pid, lane, lane_name(lane)));
  }
  std::set<std::pair<std::int64_t, std::size_t>> child_lanes;
  for (const TimelineTest& test : timeline.tests) {
    if (test.pid == timeline.pid || !child_lanes.emplace(test.pid, test.lane).second) continue;
    // A worker of another framework's program runs many tests: it is named after its program.
    const std::string& runs = test.program.empty() ? test.name : test.program;
    events.push_back(metadata("process_name", test.pid, 0, timeline.process_name + ": " + runs));
    events.push_back(metadata("thread_name", test.pid, test.lane, lane_name(test.lane)));
  }

  for (const TimelineTest& test : timeline.tests) {
    events.push_back(std::string("{\"name\": ") + quoted(test.name) +
                     ", \"cat\": \"test\", \"ph\": \"X\", \"ts\": " + trace_microseconds(test.start) +
                     ", \"dur\": " + trace_microseconds(test.duration) + ", " + place(test.pid, test.lane) +
                     ", \"args\": {\"outcome\": \"" + std::string(trace_outcome_word(test.outcome)) +
                     "\", \"kind\": \"" + test.kind +
                     "\", \"output_bytes\": " + std::to_string(test.output_bytes) +
                     (test.program.empty() ? std::string() : ", \"program\": " + quoted(test.program)) +
                     group_arg(test.group) + "}}");
  }
  for (const TimelineMark& mark : timeline.marks) {
    const bool stop = mark.kind == MarkKind::FailFastStop;
    // A stop ends the whole run ("s": "g", global); a warning concerns one lane ("s": "t").
    events.push_back(std::string("{\"name\": \"") + (stop ? "fail-fast stop" : "running long") +
                     "\", \"cat\": \"run\", \"ph\": \"i\", \"s\": \"" + (stop ? "g" : "t") +
                     "\", \"ts\": " + trace_microseconds(mark.at) + ", " + place(mark.pid, mark.lane) +
                     ", \"args\": {\"test\": " + quoted(mark.test) + "}}");
  }

  std::string out = "{\"traceEvents\": [\n";
  for (std::size_t i = 0; i < events.size(); ++i) {
    out += events[i];
    out += i + 1 < events.size() ? ",\n" : "\n";
  }
  out += "],\n\"displayTimeUnit\": \"ms\"}\n";
  return out;
}

}  // namespace testrun
